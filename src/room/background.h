// Backgrounds: the game's background images read from the BGND chunk, each named and addressed by
// its index. In newer-behaviour games a background is a tile set: an image with a tile grid, an
// output border around every tile and a tile frame table that animates tiles. Invariant: a loaded
// background's page entry and tile frame table lie wholly inside the game data image (checked by
// BGND_Load), and its table holds tileCount x framesPerTile words; a background without a tile
// grid has tileCount 0 and no table. Backgrounds live until Background_FreeAll. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/chunk_reader.h"
#include "sprite/bitmap32.h"
#include "sprite/texture_table.h"

struct CBackground {
  int32_t width = 0, height = 0;               // the page entry's untrimmed size; 0 without one
  bool transparent = false, smooth = false, preload = false;
  int32_t textureId = -1;                      // texture-table index of its own texture, or -1
  std::unique_ptr<CBitmap32> bitmap;           // null for every background of the data file
  TexturePageEntry* texturePageEntry = nullptr;  // in the data image, or 'ownedEntry'
  std::unique_ptr<TexturePageEntry> ownedEntry;  // set when the background owns its entry
  // ---- Tile set ----
  int32_t tileWidth = 0, tileHeight = 0;       // pixels
  int32_t outputBorderX = 0, outputBorderY = 0;  // pixels of margin around every tile
  int32_t tileColumns = 0;                     // tiles per texture row
  int32_t framesPerTile = 0;
  int32_t tileCount = 0;
  int64_t frameLength = 0;                     // microseconds per animation frame
  const uint8_t* tileFrameTable = nullptr;     // tileCount x framesPerTile u32, in the data image
};

// ---- The list ----
// The BGND chunk loader. An entry that does not fit the data file (its record, its page entry or
// its tile frame table), or that gives a negative tile count, frames per tile or column count, is
// refused with a console message and leaves its index empty. A table count that runs past the
// chunk is a load error (reported, false, nothing loaded).
bool BGND_Load(const GameChunk& chunk);
// Deletes every background and empties the list (the chunk pass's reset).
void Background_ClearAll();
// After the graphics device exists: textures made again from bitmaps (data file backgrounds
// have none and keep their page entries).
void Background_InitTextures();
// Shut-down: releases every texture, background and name.
void Background_FreeAll();

// ---- Lookups ----
CBackground* Background_Get(int32_t index);   // null for a bad index or an empty slot
bool Background_Exists(int32_t index);
int32_t Background_Count();
// Lowest index whose name equals 'name' byte for byte, else -1.
int32_t Background_FindByName(const char* name);
// The name of an existing background, else "<undefined>".
const char* Background_GetName(int32_t index);
int32_t Background_GetWidth(const CBackground* background);    // 0 for null
int32_t Background_GetHeight(const CBackground* background);
// The background's texture as a script texture value holds it: its page entry when it has one,
// else its texture index as a pointer-sized integer.
intptr_t Background_GetTexture(const CBackground* background);

// The tile a tile set shows for 'tileIndex' at animation frame 'frame': its frame table entry,
// 0 (nothing) when the tile index or frame lies outside the table.
inline uint32_t Background_TileFrame(const CBackground* set, uint32_t tileIndex, int32_t frame) {
  if (tileIndex >= static_cast<uint32_t>(set->tileCount) || frame < 0 ||
      frame >= set->framesPerTile) {
    return 0;
  }
  const uint64_t entry = uint64_t{tileIndex} * static_cast<uint64_t>(set->framesPerTile) +
                         static_cast<uint64_t>(frame);
  return ReadLE32(set->tileFrameTable + entry * 4);
}

// ---- Drawing: through the page entry when there is one, else through the texture id ----
// Colours are 0xBBGGRR words, alpha 0..1. Nothing for a null background.
// A part with x and y scale, rotation in degrees (counter-clockwise) and four corner colours.
void Background_DrawGeneral(const CBackground* background, float left, float top, float width,
                            float height, float x, float y, float xscale, float yscale,
                            float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                            float alpha);
// A rectangle of the background with its top-left at (x, y), scaled.
void Background_DrawPart(const CBackground* background, float left, float top, float width,
                         float height, float x, float y, float xscale, float yscale,
                         uint32_t colour, float alpha);
// The background at (x, y) scaled, repeated as the tiling flags ask across the region.
void Background_DrawStretched(const CBackground* background, float x, float y, float xscale,
                              float yscale, bool htiled, bool vtiled, float regionLeft,
                              float regionTop, float regionWidth, float regionHeight,
                              uint32_t colour, float alpha);

// ---- Tests ----
// Puts 'background' at 'index' named 'name' (growing the list), replacing what was there.
void Background_SetForTest(int32_t index, std::unique_ptr<CBackground> background,
                           const char* name);
