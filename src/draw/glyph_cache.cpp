// The TrueType glyph cache page: cell sizing, the least-recently-used slot list and the rendering
// of one glyph into its cell. Rendered bitmaps are clipped to their cell, whatever FreeType gives.
#include "draw/glyph_cache.h"

#include <algorithm>

#include "platform/memory_manager.h"
#include "render/textures.h"
#include "render/vertex_batch.h"
#include "sprite/texture_table.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

constexpr uint32_t kEmptyPixel = 0x00FFFFFFu;

// Whole pixels of a 26.6 value, rounded up (arithmetic shift keeps the sign).
int32_t Ceil26(FT_Pos v) { return static_cast<int32_t>((v + 63) >> 6); }

int16_t ToInt16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

// Alpha of pixel j of one bitmap row; -1 for a pixel mode the page cannot take.
int32_t CoverageAt(const uint8_t* row, int32_t j, unsigned char mode) {
  switch (mode) {
    case FT_PIXEL_MODE_MONO: return (row[j >> 3] & (0x80 >> (j & 7))) != 0 ? 255 : 0;
    case FT_PIXEL_MODE_GRAY:
    case FT_PIXEL_MODE_LCD:
    case FT_PIXEL_MODE_LCD_V: return row[j];
    case FT_PIXEL_MODE_GRAY2: return ((row[j >> 2] >> (6 - 2 * (j & 3))) & 3) * 85;
    case FT_PIXEL_MODE_GRAY4: return ((row[j >> 1] >> (4 - 4 * (j & 1))) & 15) * 17;
    default: return -1;
  }
}

}  // namespace

bool FontGlyphCache::Init(int32_t width, int32_t height, FT_FaceRec_* f, int32_t count) {
  face = f;
  gap_x = gap_y = 2;
  const FT_Size_Metrics& m = face->size->metrics;
  // A broken face may give no or negative sizes; a cell is at least one pixel.
  cell_width = std::max(Ceil26(m.max_advance), 1);
  cell_height = std::max(Ceil26(m.height * 9 / 8), 1);
  const int64_t across = (width - 4) / (cell_width + 2);
  const int64_t down = (height - 4) / (cell_height + 2);
  int64_t n = std::min<int64_t>(across * down, count);
  slot_count = n <= 0 ? 1 : static_cast<int32_t>(n);
  page_width = width;
  page_height = height;
  if (width <= 0 || height <= 0) return false;  // no page of that size

  page_texture = Texture_CreateEmpty(width, height, false, 0, 4);
  page = Texture_Get(page_texture);
  if (page == nullptr || page->pixels == nullptr) {
    FreePage();
    return false;
  }
  std::fill_n(page->pixels.get(), static_cast<size_t>(page->width) * page->height, kEmptyPixel);

  int32_t x = gap_x, y = gap_y;
  for (int32_t i = 0; i < slot_count; ++i) {
    auto* slot = static_cast<FontCacheSlot*>(
        MemoryManager::Alloc(sizeof(FontCacheSlot), __FILE__, __LINE__, true));
    if (slot == nullptr) {
      FreeSlots();
      FreePage();
      return false;
    }
    slot->cell_x = x;
    slot->cell_y = y;
    slot->prev = lru;
    if (lru != nullptr) lru->next = slot; else mru = slot;
    lru = slot;
    x += cell_width + 2;
    if (x > page->width - cell_width) {
      x = 2;
      y += cell_height + 2;
    }
  }
  return true;
}

FontCacheSlot* FontGlyphCache::CacheGlyph(FontGlyph* glyph, int32_t frame, bool antialiased) {
  FontCacheSlot* slot = lru;
  if (slot == nullptr || page == nullptr || page->pixels == nullptr) return nullptr;
  if (slot != mru) {
    lru = slot->prev;
    lru->next = nullptr;
    slot->prev = nullptr;
    slot->next = mru;
    mru->prev = slot;
    mru = slot;
  }
  if (slot->glyph != nullptr) {
    if (slot->last_frame == frame) GR_Batch_Flush();
    slot->glyph->x = -1;
    slot->glyph->y = -1;
  }
  slot->glyph = glyph;
  glyph->x = ToInt16(slot->cell_x);
  glyph->y = ToInt16(slot->cell_y);

  // The part of the cell that lies on the page; nothing is written outside it.
  uint32_t* pixels = page->pixels.get();
  const int32_t stride = page->width;
  const int32_t right = std::min(slot->cell_x + cell_width, page->width);
  const int32_t bottom = std::min(slot->cell_y + cell_height, page->height);
  for (int32_t py = slot->cell_y; py < bottom; ++py) {
    for (int32_t px = slot->cell_x; px < right; ++px) pixels[static_cast<size_t>(py) * stride + px] = kEmptyPixel;
  }

  const FT_UInt index = FT_Get_Char_Index(face, glyph->ch);
  const bool rendered =
      FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0 &&
      FT_Render_Glyph(face->glyph, antialiased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0;
  if (rendered) {
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& bitmap = g->bitmap;
    const int32_t top = std::max(Ceil26(face->size->metrics.ascender - g->metrics.horiBearingY), 0);
    // The drawn quad covers what the cell holds: a bitmap larger than the cell (or than the part
    // of the cell on the page) is cut at its edge.
    const int32_t cellW = std::max(right - slot->cell_x, 0);
    const int32_t cellH = std::max(bottom - slot->cell_y, 0);
    const int32_t columns = std::min(static_cast<int32_t>(bitmap.width), cellW);
    const int32_t rows = std::clamp(cellH - top, 0, static_cast<int32_t>(bitmap.rows));
    glyph->w = ToInt16(columns);
    glyph->shift = ToInt16(Ceil26(g->metrics.horiAdvance));
    glyph->offset = ToInt16(Ceil26(g->metrics.horiBearingX));
    glyph->h = ToInt16(std::min(top + static_cast<int32_t>(bitmap.rows), cellH));
    // With a negative pitch the rows lie bottom row first; the top row is the last in memory.
    const uint8_t* topRow = bitmap.buffer;
    if (bitmap.pitch < 0 && topRow != nullptr) {
      topRow -= static_cast<ptrdiff_t>(bitmap.pitch) * (static_cast<int32_t>(bitmap.rows) - 1);
    }
    for (int32_t r = 0; r < rows && topRow != nullptr; ++r) {
      const int32_t py = slot->cell_y + top + r;
      const uint8_t* row = topRow + static_cast<ptrdiff_t>(r) * bitmap.pitch;
      for (int32_t j = 0; j < columns; ++j) {
        const int32_t alpha = CoverageAt(row, j, bitmap.pixel_mode);
        if (alpha < 0) break;
        pixels[static_cast<size_t>(py) * stride + slot->cell_x + j] =
            kEmptyPixel | static_cast<uint32_t>(alpha) << 24;
      }
    }
  }
  GR_Texture_UpdateRect(page, slot->cell_x, slot->cell_y, cell_width, cell_height);
  return slot;
}

void FontGlyphCache::FreeSlots() {
  FontCacheSlot* slot = mru;
  while (slot != nullptr) {
    FontCacheSlot* next = slot->next;
    MemoryManager::Free(slot);
    slot = next;
  }
  mru = lru = nullptr;
}

void FontGlyphCache::FreePage() {
  if (page_texture >= 0) Texture_Free(page_texture);
  page_texture = -1;
  page = nullptr;
}
