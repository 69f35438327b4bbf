// Fills the script core's world table (g_VMWorldHooks, vm/world_hooks.h) with this subsystem's
// target walks, id map, object names and the current room.
#pragma once

// Installs every entry of g_VMWorldHooks; done at start-up and by fixtures that run scripts over
// instances.
void World_InstallHooks();
