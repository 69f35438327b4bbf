// Fills the script core's world table (g_VMWorldHooks, vm/world_hooks.h) with this subsystem's
// target walks, id map, object names and pending lists (the room layer fills the current room).
#pragma once

// Installs the world's entries of g_VMWorldHooks and the instance hooks of g_CInstanceHooks
// (object types, pending lists, collision); once at start-up, and by the test programs.
void World_InstallHooks();
