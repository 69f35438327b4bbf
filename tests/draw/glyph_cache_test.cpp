// The glyph cache page of a TrueType font, checked on a face of DejaVu Sans opened here: cell
// sizes and places, the least-recently-used reuse with its per-frame flush, cell pixels against
// FreeType's own rendering of the glyph, and the clipping of bitmaps to their cell.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "draw/glyph_cache.h"
#include "render/textures.h"
#include "render/vertex_batch.h"
#include "support/recorded_draws.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace glyph_cache_test {

namespace {

constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr uint32_t kEmpty = 0x00FFFFFFu;

int32_t Ceil26(FT_Pos v) { return static_cast<int32_t>((v + 63) >> 6); }

class GlyphCacheTest : public test::RecordedDrawsFixture {
 protected:
  void SetUp() override {
    RecordedDrawsFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(FT_Init_FreeType(&library_), 0);
    ASSERT_EQ(FT_New_Face(library_, kDejaVuSans, 0, &face_), 0) << kDejaVuSans;
    SetSize(12.0f);
  }
  void TearDown() override {
    cache_.FreeSlots();
    cache_.FreePage();
    if (face_ != nullptr) FT_Done_Face(face_);
    if (library_ != nullptr) FT_Done_FreeType(library_);
    RecordedDrawsFixture::TearDown();
  }

  void SetSize(float points) {
    ASSERT_EQ(FT_Set_Char_Size(face_, 0, static_cast<FT_F26Dot6>(points * 64), 96, 96), 0);
  }

  // Glyph records of the characters of 'text', uncached.
  void MakeGlyphs(const char* text) {
    glyphs_.clear();
    for (const char* p = text; *p != '\0'; ++p) {
      FontGlyph g{};
      g.ch = static_cast<uint8_t>(*p);
      g.x = g.y = -1;
      glyphs_.push_back(g);
    }
  }

  uint32_t Pixel(int32_t x, int32_t y) const {
    return cache_.page->pixels[static_cast<size_t>(y) * cache_.page->width + x];
  }

  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  FontGlyphCache cache_;
  std::vector<FontGlyph> glyphs_;
};

TEST_F(GlyphCacheTest, CellsAreSizedFromTheFaceAndPlacedFromTwoTwoWithTwoPixelGaps) {
  for (const float points : {8.0f, 12.0f, 30.0f}) {
    SCOPED_TRACE(points);
    SetSize(points);
    FontGlyphCache cache;
    ASSERT_TRUE(cache.Init(256, 256, face_, 100000));
    const FT_Size_Metrics& m = face_->size->metrics;
    EXPECT_EQ(cache.cell_width, Ceil26(m.max_advance));
    EXPECT_EQ(cache.cell_height, Ceil26(m.height * 9 / 8));
    EXPECT_EQ(cache.slot_count, (252 / (cache.cell_height + 2)) * (252 / (cache.cell_width + 2)));
    EXPECT_EQ(cache.page->width, 256);
    // Every pixel starts white with alpha 0.
    for (int32_t i = 0; i < 256 * 256; ++i) ASSERT_EQ(cache.page->pixels[i], kEmpty) << i;

    // Slots from mru to lru run along rows: (2, 2), then right by cell + 2, wrapping to x 2.
    int32_t n = 0, x = 2, y = 2;
    const FontCacheSlot* prev = nullptr;
    for (const FontCacheSlot* s = cache.mru; s != nullptr; prev = s, s = s->next, ++n) {
      ASSERT_EQ(s->prev, prev);
      ASSERT_EQ(std::make_pair(s->cell_x, s->cell_y), std::make_pair(x, y)) << "slot " << n;
      ASSERT_LE(s->cell_x + cache.cell_width, 256);
      x += cache.cell_width + 2;
      if (x > 256 - cache.cell_width) {
        x = 2;
        y += cache.cell_height + 2;
      }
    }
    EXPECT_EQ(prev, cache.lru);
    EXPECT_EQ(n, cache.slot_count);
    cache.FreeSlots();
    cache.FreePage();
  }
}

TEST_F(GlyphCacheTest, SlotCountIsCappedByTheGlyphCountAndIsNeverZero) {
  FontGlyphCache few;
  ASSERT_TRUE(few.Init(256, 256, face_, 3));
  EXPECT_EQ(few.slot_count, 3);
  few.FreeSlots();
  few.FreePage();
  FontGlyphCache tiny;  // a page smaller than one cell still has one slot
  ASSERT_TRUE(tiny.Init(8, 8, face_, 50));
  EXPECT_EQ(tiny.slot_count, 1);
  EXPECT_EQ(tiny.mru, tiny.lru);
  tiny.FreeSlots();
  tiny.FreePage();
}

// The cell holds FreeType's own rendering of the glyph, white with the coverage as alpha, placed
// 'top' rows down; the rest of the cell is empty. Mono mode gives alphas 0 and 255 only.
TEST_F(GlyphCacheTest, CellPixelsAreFreeTypesRenderingOfTheGlyph) {
  for (const bool aa : {true, false}) {
    SCOPED_TRACE(aa ? "anti-aliased" : "monochrome");
    ASSERT_TRUE(cache_.Init(256, 256, face_, 10));
    MakeGlyphs("g@");
    for (FontGlyph& glyph : glyphs_) {
      const FontCacheSlot* slot = cache_.CacheGlyph(&glyph, 1, aa);
      ASSERT_NE(slot, nullptr);
      EXPECT_EQ(glyph.x, slot->cell_x);
      EXPECT_EQ(glyph.y, slot->cell_y);

      ASSERT_EQ(FT_Load_Char(face_, glyph.ch, FT_LOAD_DEFAULT), 0);
      ASSERT_EQ(FT_Render_Glyph(face_->glyph, aa ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO), 0);
      const FT_Bitmap& b = face_->glyph->bitmap;
      const int32_t top =
          std::max(Ceil26(face_->size->metrics.ascender - face_->glyph->metrics.horiBearingY), 0);
      EXPECT_EQ(glyph.w, static_cast<int32_t>(b.width));
      EXPECT_EQ(glyph.h, top + static_cast<int32_t>(b.rows));
      EXPECT_EQ(glyph.shift, Ceil26(face_->glyph->metrics.horiAdvance));
      EXPECT_EQ(glyph.offset, Ceil26(face_->glyph->metrics.horiBearingX));
      int32_t inked = 0;
      for (int32_t y = 0; y < cache_.cell_height; ++y) {
        for (int32_t x = 0; x < cache_.cell_width; ++x) {
          uint32_t alpha = 0;
          const int32_t r = y - top;
          if (r >= 0 && r < static_cast<int32_t>(b.rows) && x < static_cast<int32_t>(b.width)) {
            const uint8_t* row = b.buffer + r * b.pitch;
            alpha = aa ? row[x] : ((row[x >> 3] >> (7 - (x & 7))) & 1) * 255u;
          }
          inked += alpha != 0;
          ASSERT_EQ(Pixel(slot->cell_x + x, slot->cell_y + y), kEmpty | alpha << 24)
              << "glyph " << glyph.ch << " at cell pixel (" << x << ", " << y << ")";
        }
      }
      EXPECT_GT(inked, 20);
    }
    cache_.FreeSlots();
    cache_.FreePage();
  }
}

// Three cells, four glyphs: the fourth takes the least recently used cell (the first glyph's),
// which becomes uncached; the cell's old pixels are gone.
TEST_F(GlyphCacheTest, TheLeastRecentlyUsedCellIsReusedAndItsGlyphUncached) {
  ASSERT_TRUE(cache_.Init(256, 256, face_, 3));
  MakeGlyphs("ABCD");
  std::set<std::pair<int32_t, int32_t>> cells;
  for (int32_t i = 0; i < 3; ++i) {
    FontCacheSlot* s = cache_.CacheGlyph(&glyphs_[i], 1, true);
    s->last_frame = 1;
    cells.insert({s->cell_x, s->cell_y});
  }
  EXPECT_EQ(cells.size(), 3u);
  const int16_t ax = glyphs_[0].x, ay = glyphs_[0].y;
  FontCacheSlot* d = cache_.CacheGlyph(&glyphs_[3], 2, true);
  EXPECT_EQ(cache_.mru, d);
  EXPECT_EQ(d->glyph, &glyphs_[3]);
  EXPECT_EQ(std::make_pair(glyphs_[3].x, glyphs_[3].y), std::make_pair(ax, ay));
  EXPECT_EQ(std::make_pair(glyphs_[0].x, glyphs_[0].y), std::make_pair(int16_t{-1}, int16_t{-1}));
  EXPECT_NE(glyphs_[1].x, -1);
  EXPECT_NE(glyphs_[2].x, -1);
  // The next to go is B's cell (C's after that): the list runs D, C, B.
  EXPECT_EQ(cache_.lru->glyph, &glyphs_[1]);
  EXPECT_EQ(cache_.lru->prev->glyph, &glyphs_[2]);
  EXPECT_EQ(cache_.lru->prev->prev, d);
  EXPECT_EQ(d->prev, nullptr);
}

// A cell used in this frame may still be sampled by queued vertices: taking it flushes the batch
// first. A cell last used in an earlier frame is taken without a flush.
TEST_F(GlyphCacheTest, ReusingACellOfTheCurrentFrameFlushesTheBatchFirst) {
  ASSERT_TRUE(cache_.Init(256, 256, face_, 3));
  MakeGlyphs("ABCDE");
  for (int32_t i = 0; i < 3; ++i) cache_.CacheGlyph(&glyphs_[i], 7, true)->last_frame = 7;
  ASSERT_NE(GR_Batch_AllocQuads(cache_.page, 3), nullptr);
  ASSERT_TRUE(test::RecordingDevice()->drawn.empty());
  cache_.CacheGlyph(&glyphs_[3], 7, true)->last_frame = 7;  // evicts A, stamped 7
  EXPECT_EQ(test::RecordingDevice()->drawn.size(), 1u) << "the queued quads were drawn first";

  ASSERT_NE(GR_Batch_AllocQuads(cache_.page, 1), nullptr);
  cache_.CacheGlyph(&glyphs_[4], 8, true);  // evicts B, stamped 7: an earlier frame
  EXPECT_EQ(test::RecordingDevice()->drawn.size(), 1u) << "no flush for an older cell";
  EXPECT_EQ(Calls().size(), 2u);
}

// A bitmap larger than the cell is cut at the cell's edges: no pixel outside the cell changes,
// and the glyph's size stays inside the cell. On a page smaller than its one cell, nothing is
// written outside the page (AddressSanitizer watches the page's pixels).
TEST_F(GlyphCacheTest, BitmapsAreClippedToTheirCellAndThePage) {
  SetSize(40.0f);
  ASSERT_TRUE(cache_.Init(512, 512, face_, 4));
  cache_.cell_width = 9;  // narrower and lower than the glyph "W" at 40 points (top 11, 39 rows)
  cache_.cell_height = 20;
  MakeGlyphs("WW");
  FontCacheSlot* s = cache_.CacheGlyph(&glyphs_[0], 1, true);
  EXPECT_LE(glyphs_[0].w, 9);
  EXPECT_LE(glyphs_[0].h, 20);
  int32_t inked = 0;
  for (int32_t y = 0; y < cache_.page->height; ++y) {
    for (int32_t x = 0; x < cache_.page->width; ++x) {
      const bool inside = x >= s->cell_x && x < s->cell_x + 9 && y >= s->cell_y && y < s->cell_y + 20;
      if (!inside) ASSERT_EQ(Pixel(x, y), kEmpty) << x << ", " << y;
      inked += inside && Pixel(x, y) != kEmpty;
    }
  }
  EXPECT_GT(inked, 0);
  cache_.FreeSlots();
  cache_.FreePage();

  SetSize(8.0f);  // "W" starts 2 rows down and is wider than the 6 columns left of the page
  ASSERT_TRUE(cache_.Init(8, 8, face_, 4));
  ASSERT_EQ(cache_.slot_count, 1);
  ASSERT_NE(cache_.CacheGlyph(&glyphs_[1], 1, true), nullptr);
  EXPECT_LE(glyphs_[1].x + glyphs_[1].w, cache_.page->width);
  EXPECT_LE(glyphs_[1].y + glyphs_[1].h, cache_.page->height);
  int32_t ink = 0;
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      if (x < 2 || y < 2) EXPECT_EQ(Pixel(x, y), kEmpty) << x << ", " << y;
      ink += Pixel(x, y) != kEmpty;
    }
  }
  EXPECT_GT(ink, 0);
}

}  // namespace

}  // namespace glyph_cache_test
