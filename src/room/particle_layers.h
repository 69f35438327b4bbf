// Particle systems on room layers. In games of the newer format each system is one layer
// element (kind 6) of the current room, drawn when the room draw reaches it. Systems outlive
// rooms: at room end each leaves the room's layers, remembering its layer's name, and at the
// next room start it returns to the layer of that name (made at the system's depth when the room
// has none). Depth changes move the element at the next flush, once per system however often
// the depth changed. Older games keep no elements: their room draw asks for systems by depth.
// Main thread only.
#pragma once

#include <cstdint>

// Fills the particle systems' layer hooks and the room draw's particle hooks (start-up).
void ParticleLayer_InstallHooks();
// Room end and room start of the game loop (newer-format games; otherwise nothing).
void Particle_RoomEnd();
void Particle_RoomStart();
// The flush of pending changes: every system whose depth changed gets its element again at its
// depth, in the order of the changes; the list is emptied.
void ParticleLayer_FlushPending();
// The id of the layer holding the system's element in the current room, or -1.
int32_t ParticleSystem_GetLayer(int32_t ind);
// Moves the system to the layer of that id in the target room (newer-format games).
void ParticleSystem_SetLayer(int32_t ind, int32_t layerId);
// Destroys the system's element and adds a new one at its depth on a dynamic layer.
void ParticleSystem_AddToLayer(int32_t ind);
// part_system_create_layer, part_system_get_layer and part_system_layer (newer-format games).
void ParticleLayer_RegisterBuiltins();
