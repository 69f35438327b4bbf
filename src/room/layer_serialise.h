// The layer record of saved games: a layer's settings, then its background, tilemap, sprite and
// tile elements, each group after its count. Instance elements are not written (instances are
// saved with the room and find their layers by id); old tilemaps, particle systems and
// sequences are not written either.
#pragma once

#include "room/layer.h"

class IBuffer;

// Writes one layer record at the buffer's position.
void Layer_Serialise(const CLayer* layer, IBuffer* buffer);
// Writes one background record (13 values).
void LayerBackgroundData_Serialise(const LayerBackgroundData* data, IBuffer* buffer);
// Reads one layer record into 'room' (linked by depth, keeping its saved id). Its elements get new
// element ids; each group goes to the front of the layer in its saved order, so the groups end up
// as tiles, sprites, tilemaps, backgrounds from the front and a second save writes the same. With
// 'isCurrentRoom' the background, sprite and tilemap elements are set up. The buffer is untrusted:
// a record that runs short, names a layer id the room already has, or holds a tilemap whose cells
// the bytes left cannot hold gives false, with the room holding only what was complete (the
// caller discards the room then).
bool Layer_Deserialise(RoomLayers* room, IBuffer* buffer, bool isCurrentRoom);
