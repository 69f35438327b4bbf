// The tile data word, tilemap, tile element and tile set built-ins: tile_* take a 32-bit tile
// word apart and put it together; tilemap_* and layer_tilemap_* read, write, resize and draw
// tilemap elements; layer_tile_* act on single tile elements; draw_tile and draw_tilemap draw at
// once; tileset_get_uvs and tileset_get_texture read a tile set's texture.
// Tile word: bits 0-18 the tile index (0 is empty), bit 28 mirror, 29 flip, 30 rotate; the other
// bits are carried unchanged. Every cell write stores the whole word; the element's mask and the
// global tile mask apply only to drawing and to the tile-index checks.
#pragma once

#include <cstdint>

struct CLayerTilemapElement;

// Largest number of cells a tilemap may hold (1 GiB of words): larger or negative sizes are
// refused, so a cell index never leaves its block.
constexpr int64_t kTilemapMaxCells = int64_t{1} << 28;

// Resizes a tilemap, keeping the cells at the same (x, y) that both sizes hold and clearing the
// new ones; a size below 2 becomes 1; the same size does nothing. False, with the map unchanged,
// when the new size is too large or memory runs out.
bool TilemapElement_Resize(CLayerTilemapElement* element, int32_t width, int32_t height);

// Registers the tile word, tilemap, draw and tile set handlers, and the tile element handlers.
void Tilemap_RegisterBuiltins();
void TileElement_RegisterBuiltins();
