// The built-ins of buffer sounds, play queues and recording.
#pragma once

void AudioBufferSound_RegisterBuiltins();
