// The layer built-ins and the background and sprite element built-ins.
#pragma once

#include <cstdint>

struct RoomLayers;

// A layer made by script: linked into 'room' by depth, named 'name' or, when null, "_layer_"
// and its id in lower-case hex. Without a room the id is used up and the record goes straight
// back to the pool, since nothing could find the layer again. Returns the id.
int32_t Layer_CreateNamed(RoomLayers* room, int32_t depth, const char* name);

// Registers the layer, background-element and sprite-element built-ins.
void Layer_RegisterBuiltins();
