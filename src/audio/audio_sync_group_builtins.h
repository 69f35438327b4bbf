// The sync-group built-ins in their table places.
#pragma once

void AudioSyncGroup_RegisterBuiltins();
