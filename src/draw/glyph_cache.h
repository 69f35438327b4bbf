// The glyph cache page of a TrueType font: one texture divided into equal cells, each holding one
// rendered glyph until the least recently used cell is needed for another. The slots form one
// list from the most recently used (mru) to the least recently used (lru). A cached glyph's x and
// y are its cell's top-left pixel; an uncached glyph's are -1. A cell stamped with the current
// frame is rewritten only after the vertex batch is flushed, so vertices queued in this frame
// never sample a rewritten cell. Every pixel write stays inside the glyph's cell.
// Main thread only.
#pragma once

#include <cstdint>

#include "draw/font.h"

struct FT_FaceRec_;
struct GRTexture;

struct FontCacheSlot {
  FontCacheSlot* next;  // towards the least recently used end
  FontCacheSlot* prev;  // towards the most recently used end
  FontGlyph* glyph;     // the glyph in the cell, or null
  int32_t cell_x;       // the cell's top-left pixel on the page
  int32_t cell_y;
  int32_t last_frame;   // frame number of the cell's last use
};

struct FontGlyphCache {
  FontCacheSlot* mru = nullptr;
  FontCacheSlot* lru = nullptr;
  GRTexture* page = nullptr;   // the page texture, whose CPU copy the cache writes
  FT_FaceRec_* face = nullptr; // not owned: the font closes it
  int32_t page_texture = -1;   // texture-table index of the page
  int32_t slot_count = 0;
  int32_t cell_width = 0;
  int32_t cell_height = 0;
  int32_t page_width = 0;      // the page size asked for
  int32_t page_height = 0;
  int32_t gap_x = 2;           // pixels between cells and at the page's left and top edges
  int32_t gap_y = 2;

  // Sizes the cells from the face's size metrics, makes the page (every pixel 0x00FFFFFF) and
  // links at most 'count' slots (at least one). False when the page texture or a slot record
  // cannot be made; what was made is then freed again.
  bool Init(int32_t width, int32_t height, FT_FaceRec_* face, int32_t count);
  // Renders the glyph into the least recently used cell, which becomes the most recently used,
  // and returns that slot. 'frame' is the current frame number; 'antialiased' chooses 8-bit
  // coverage over 1-bit. A glyph FreeType cannot load or render keeps an empty cell.
  FontCacheSlot* CacheGlyph(FontGlyph* glyph, int32_t frame, bool antialiased);
  // Frees every slot record and empties the list. The glyphs are not touched (they may be freed
  // already).
  void FreeSlots();
  // Frees the page texture (the texture-table entry); the slots stay.
  void FreePage();
};
