// TrueType fonts built from Debian's DejaVu faces: metrics and glyph records against a face
// opened here, kerning pairs, the page size, the file search order, FreeType's refusals of
// corrupt files (made here: truncated, zeroed, random, no Unicode map, an impossible size), and
// glyph rendering on lookup. A refused font holds nothing afterwards; LeakSanitizer checks that
// nothing was lost on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "draw/draw_hooks.h"
#include "draw/font.h"
#include "draw/font_list.h"
#include "draw/glyph_cache.h"
#include "draw/system_fonts.h"
#include "draw/truetype_font.h"
#include "render/textures.h"
#include "platform/sandbox.h"
#include "sprite/texture_table.h"
#include "support/capture_console.h"
#include "support/recorded_draws.h"
#include "support/temp_dir.h"
#include "vm/environment_variables.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace truetype_font_test {

namespace {

constexpr const char* kDejaVuDir = "/usr/share/fonts/truetype/dejavu";
const std::string kSans = std::string(kDejaVuDir) + "/DejaVuSans.ttf";

int32_t Ceil26(FT_Pos v) { return static_cast<int32_t>((v + 63) >> 6); }

int32_t g_Frame = 0;

std::pair<int32_t, int32_t> Cell(const FontGlyph* g) { return {g->x, g->y}; }

// An independent FreeType face of a file at a size, for the expected values.
class ReferenceFace {
 public:
  ReferenceFace(const std::string& path, float points) {
    FT_Init_FreeType(&library_);
    FT_New_Face(library_, path.c_str(), 0, &face_);
    FT_Set_Char_Size(face_, 0, static_cast<FT_F26Dot6>(points * 64), 96, 96);
    FT_Select_Charmap(face_, FT_ENCODING_UNICODE);
  }
  ~ReferenceFace() {
    FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  FT_Face operator->() const { return face_; }
  FT_Face get() const { return face_; }
  // Every (code, glyph index) of the Unicode map, in its order.
  std::vector<std::pair<FT_ULong, FT_UInt>> Codes() const {
    std::vector<std::pair<FT_ULong, FT_UInt>> out;
    FT_UInt index = 0;
    for (FT_ULong c = FT_Get_First_Char(face_, &index); index != 0; c = FT_Get_Next_Char(face_, c, &index)) {
      out.emplace_back(c, index);
    }
    return out;
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

class TrueTypeFontTest : public test::RecordedDrawsFixture {
 protected:
  void SetUp() override {
    RecordedDrawsFixture::SetUp();
    if (HasFatalFailure()) return;
    Font_Init();
    Font_SetAddAA(true);
    savedPage_ = Font_TexturePageSize;
    savedHooks_ = g_DrawHooks;
    g_DrawHooks.frameNumber = [] { return g_Frame; };
    g_Frame = 1;
    std::filesystem::create_directories(dir_.File("game"));
    std::filesystem::create_directories(dir_.File("save"));
    std::filesystem::create_directories(dir_.File("fonts/sub"));
    Sandbox_SetGameDirectory(dir_.File("game").c_str());
    Sandbox_SetSaveDirectory(dir_.File("save").c_str());
    Font_SetSystemFontFolders({dir_.File("fonts"), kDejaVuDir});
  }
  void TearDown() override {
    Font_Shutdown();
    Font_SetSystemFontFolders({});
    Font_TexturePageSize = savedPage_;
    g_DrawHooks = savedHooks_;
    RecordedDrawsFixture::TearDown();
  }

  static std::string SansBytes() { return test::ReadFile(kSans); }

  const FontGlyph* Glyph(const CFontKX& f, uint16_t ch) {
    for (const FontGlyph* g : f.glyphs) {
      if (g->ch == ch) return g;
    }
    return nullptr;
  }

  test::TempDir dir_;
  int32_t savedPage_ = 1024;
  DrawHooks savedHooks_;
};

TEST_F(TrueTypeFontTest, MetricsAndGlyphRecordsComeFromTheFace) {
  for (const float points : {8.0f, 12.0f, 24.5f}) {
    SCOPED_TRACE(points);
    std::unique_ptr<CFontKX> f = Font_CreateFromFile("DejaVuSans.ttf", points, true, false, -5, 300);
    ASSERT_EQ(f->valid, 1);
    const ReferenceFace ref(kSans, points);
    const auto codes = ref.Codes();
    const int32_t below = static_cast<int32_t>(std::count_if(
        codes.begin(), codes.end(), [](const auto& c) { return c.first < 0x10000; }));

    EXPECT_EQ(f->name, "DejaVuSans.ttf");
    EXPECT_EQ(f->size, points);
    EXPECT_EQ(f->bold, 1);
    EXPECT_EQ(f->italic, 0);
    EXPECT_EQ(f->first, 0);
    EXPECT_EQ(f->last, 255);
    EXPECT_EQ(f->charset, 0);
    EXPECT_EQ(f->antialias, 3);
    EXPECT_EQ(f->filesize, static_cast<int32_t>(SansBytes().size()));
    EXPECT_EQ(f->line_height, Ceil26(ref->size->metrics.height));
    ASSERT_EQ(f->glyph_count, 1 + below);
    ASSERT_EQ(f->glyphs.size(), static_cast<size_t>(1 + below));
    EXPECT_TRUE(std::is_sorted(f->glyphs.begin(), f->glyphs.end(),
                               [](const FontGlyph* a, const FontGlyph* b) { return a->ch < b->ch; }));
    // The added space and the face's own.
    EXPECT_EQ(std::count_if(f->glyphs.begin(), f->glyphs.end(), [](const FontGlyph* g) { return g->ch == 32; }), 2);

    for (const uint16_t ch : {uint16_t{'A'}, uint16_t{'g'}, uint16_t{0x416}}) {
      SCOPED_TRACE(ch);
      const FontGlyph* g = Glyph(*f, ch);
      ASSERT_NE(g, nullptr);
      ASSERT_EQ(FT_Load_Char(ref.get(), ch, FT_LOAD_DEFAULT), 0);
      const FT_Glyph_Metrics& m = ref->glyph->metrics;
      EXPECT_EQ(g->x, -1);
      EXPECT_EQ(g->y, -1);
      EXPECT_EQ(g->w, Ceil26(m.width));
      EXPECT_EQ(g->h, Ceil26(ref->size->metrics.ascender + m.height - m.horiBearingY));
      EXPECT_EQ(g->shift, Ceil26(m.horiAdvance));
      EXPECT_EQ(g->offset, Ceil26(m.horiBearingX));
    }

    ASSERT_NE(f->cache, nullptr);
    EXPECT_GE(f->texture, 0);
    EXPECT_EQ(f->texture, f->cache->page_texture);
    EXPECT_EQ(f->border, 0.0f);
    EXPECT_EQ(f->cacheslots.size(), f->glyphs.size());
    EXPECT_EQ(f->cache->slot_count,
              std::min<int32_t>(static_cast<int32_t>(codes.size()) + 1,
                                ((f->cache->page_height - 4) / (f->cache->cell_height + 2)) *
                                    ((f->cache->page_width - 4) / (f->cache->cell_width + 2))));
  }
}

TEST_F(TrueTypeFontTest, PageSizeHalvesWhileItHoldsMoreThanFourCellsPerCode) {
  struct Case {
    int32_t start, cellWidth, cellHeight, codes, page;
  } cases[] = {
      {1024, 14, 16, 101, 256},     // 4681 > 404, 1170 > 404, 292 <= 404
      {1024, 14, 16, 1200, 1024},   // 4681 <= 4800: no halving
      {1024, 14, 16, 1170, 512},    // 4681 > 4680, then 1170 <= 4680
      {1024, 0, 0, 10, 4},          // an empty cell counts as one pixel: no division by 0
      {0, 14, 16, 101, 0},          // a page size of 0 stays 0 (no page can be made)
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Font_TrueTypePageSize(c.start, c.cellWidth, c.cellHeight, c.codes), c.page)
        << c.start << " " << c.cellWidth << "x" << c.cellHeight << " " << c.codes;
  }

  // A real face at 6 points on a 4096 page: halved to the first size at most four cells a code.
  Font_TexturePageSize = 4096;
  std::unique_ptr<CFontKX> f = Font_CreateFromFile("DejaVuSans.ttf", 6.0f, false, false, 32, 127);
  ASSERT_EQ(f->valid, 1);
  const ReferenceFace ref(kSans, 6.0f);
  const int64_t cell = static_cast<int64_t>(Ceil26(ref->size->metrics.max_advance) + 4) *
                       (Ceil26(ref->size->metrics.height) + 4);
  const int64_t limit = 4 * (static_cast<int64_t>(ref.Codes().size()) + 1);
  const int64_t p = f->cache->page_width;
  EXPECT_LT(p, 4096);
  EXPECT_LE(p * p / cell, limit);
  EXPECT_GT(4 * p * p / cell, limit);
  EXPECT_EQ(f->cache->page_height, p);
}

TEST_F(TrueTypeFontTest, KerningPairsHoldTheAdvanceAfterEachCodeOfTheRange) {
  std::unique_ptr<CFontKX> f = Font_CreateFromFile("DejaVuSans", 12.0f, false, false, 32, 126);
  ASSERT_EQ(f->valid, 1);
  const ReferenceFace ref(kSans, 12.0f);
  int32_t withPairs = 0;
  for (const FontGlyph* g : f->glyphs) {
    const FontKerningPair* pairs = g->Pairs();
    if (g->kerning_count > 0) ++withPairs;
    if (g->ch < 32 || g->ch > 126) {
      EXPECT_EQ(g->kerning_count, 0) << "outside the range: " << g->ch;
      continue;
    }
    if (g->ch == 32 && g->kerning_count == 0) continue;  // the added space has none
    // Every code o of the range with a kerning of g after it, in code order.
    std::vector<std::pair<int16_t, int16_t>> want;
    for (uint32_t o = 32; o <= 126; ++o) {
      FT_Vector v{};
      const FT_UInt left = FT_Get_Char_Index(ref.get(), o);
      if (left == 0) continue;
      if (FT_Get_Kerning(ref.get(), left, FT_Get_Char_Index(ref.get(), g->ch), FT_KERNING_DEFAULT, &v) == 0 && v.x != 0) {
        want.emplace_back(static_cast<int16_t>(o), static_cast<int16_t>(Ceil26(v.x)));
      }
    }
    std::vector<std::pair<int16_t, int16_t>> got;
    for (int32_t i = 0; i < g->kerning_count; ++i) got.emplace_back(pairs[i].other, pairs[i].amount);
    ASSERT_EQ(got, want) << "glyph " << g->ch;
  }
  EXPECT_GT(withPairs, 10);
  const FontGlyph* v = Glyph(*f, 'V');
  ASSERT_NE(v, nullptr);
  ASSERT_NE(CFontKX::FindKerning('A', v), nullptr);
  EXPECT_LT(CFontKX::FindKerning('A', v)->amount, 0);

  // A range that holds no code, and a face without a kerning table: no pairs at all.
  for (const auto& [file, first, last] : {std::tuple{"DejaVuSans.ttf", 300, 200},
                                          std::tuple{"DejaVuSansMono.ttf", 0, 255}}) {
    std::unique_ptr<CFontKX> none = Font_CreateFromFile(file, 12.0f, false, false, first, last);
    ASSERT_EQ(none->valid, 1) << file;
    EXPECT_GT(none->glyph_count, 100) << file;
    for (const FontGlyph* g : none->glyphs) ASSERT_EQ(g->kerning_count, 0) << file << " " << g->ch;
  }
}

// The write sandbox first, then the read sandbox, then the system folders; a bare name is
// tried with ".ttf" appended. A corrupt copy found first is what gets used (and refused).
TEST_F(TrueTypeFontTest, FilesAreFoundInTheSandboxesBeforeTheSystemFolders) {
  const std::string good = SansBytes();
  const std::string corrupt(2000, '\x5A');
  test::WriteFile(dir_.File("save/order.ttf"), good);
  test::WriteFile(dir_.File("game/order.ttf"), corrupt);
  test::WriteFile(dir_.File("fonts/sub/order.ttf"), corrupt);
  EXPECT_EQ(Font_CreateFromFile("order.ttf", 10.0f, false, false, 32, 127)->valid, 1);

  std::filesystem::remove(dir_.File("save/order.ttf"));
  test::WriteFile(dir_.File("fonts/sub/order.ttf"), good);
  {
    test::ConsoleCapture console(g_pRuntimeConsole);
    EXPECT_EQ(Font_CreateFromFile("order.ttf", 10.0f, false, false, 32, 127)->valid, 0);
    EXPECT_NE(console.text.find(":: Unable to open font file order.ttf\n"), std::string::npos)
        << console.text;
  }
  std::filesystem::remove(dir_.File("game/order.ttf"));
  EXPECT_EQ(Font_CreateFromFile("order.ttf", 10.0f, false, false, 32, 127)->valid, 1);
  // The bare face name: neither sandbox has "order", the system folder has "order.ttf".
  std::unique_ptr<CFontKX> bare = Font_CreateFromFile("order", 10.0f, false, false, 32, 127);
  EXPECT_EQ(bare->valid, 1);
  EXPECT_EQ(bare->filesize, static_cast<int32_t>(good.size()));
}

// The cmap table's subtables renamed to a platform FreeType maps to no encoding, and the post
// table hidden (from its glyph names FreeType would make a Unicode map of its own).
std::string WithoutUnicodeMap(std::string font) {
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(font[at]) << 8 | static_cast<uint8_t>(font[at + 1])); };
  auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
  const uint32_t tables = u16(4);
  for (uint32_t i = 0; i < tables; ++i) {
    const size_t record = 12 + 16 * i;
    if (font.compare(record, 4, "post") == 0) font.replace(record, 4, "tsop");
    if (font.compare(record, 4, "cmap") != 0) continue;
    const size_t cmap = u32(record + 8);
    const uint32_t subtables = u16(cmap + 2);
    for (uint32_t s = 0; s < subtables; ++s) {
      font[cmap + 4 + 8 * s] = 0;
      font[cmap + 4 + 8 * s + 1] = 4;  // platform 4: custom
    }
  }
  return font;
}

TEST_F(TrueTypeFontTest, RefusedFilesPrintFreeTypesReasonAndHoldNothing) {
  const std::string good = SansBytes();
  std::mt19937 random(54);
  std::string noise(30000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const std::regex openError(
      "FreeType :: error = ([0-9a-f]{8})\\(([0-9]+)\\) :: Unable to open font file (.*)\n");
  const std::regex sizeError("FreeType :: error = ([0-9a-f]{8})\\(([0-9]+)\\) :: Unable to set font pixel size\n");
  const std::regex mapError(
      "FreeType :: error = ([0-9a-f]{8})\\(([0-9]+)\\) :: Unable to select unicode font character map\n");
  struct Case {
    const char* name;
    std::string bytes;  // written to the read sandbox; empty: no file
    float size;
    const std::regex* line;
  } cases[] = {
      {"truncated.ttf", good.substr(0, 1000), 12.0f, &openError},
      {"zeroed.ttf", std::string(4096, '\0'), 12.0f, &openError},
      {"random.ttf", noise, 12.0f, &openError},
      {"nomap.ttf", WithoutUnicodeMap(good), 12.0f, &mapError},
      {"huge.ttf", good, 49152.0f, &sizeError},  // 65,536 pixels: no size FreeType can hold
      {"missing.ttf", "", 12.0f, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.bytes.empty()) test::WriteFile(dir_.File(std::string("game/") + c.name), c.bytes);
    test::ConsoleCapture console(g_pRuntimeConsole);
    const int32_t before = Font_Count();
    std::unique_ptr<CFontKX> f = Font_CreateFromFile(c.name, c.size, false, false, 32, 127);
    EXPECT_EQ(f->valid, 0);
    EXPECT_EQ(f->face, nullptr);
    EXPECT_TRUE(f->filedata.empty());
    EXPECT_TRUE(f->glyphs.empty());
    EXPECT_EQ(f->cache, nullptr);
    EXPECT_EQ(f->texture, -1);
    if (c.line == nullptr) {
      EXPECT_EQ(console.text, std::string("FreeType :: unable to find font file ") + c.name + "\n");
    } else {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(console.text, m, *c.line)) << console.text;
      EXPECT_EQ(std::stoul(m[1].str(), nullptr, 16), std::stoul(m[2].str()));
      EXPECT_NE(std::stoul(m[2].str()), 0u);
      if (c.line == &openError) EXPECT_EQ(m[3].str(), c.name);
    }
    EXPECT_EQ(Font_AddFromFile(c.name, c.size, false, false, 32, 127), -1);
    EXPECT_EQ(Font_Count(), before);
  }
}

// Looking a glyph up renders it into a cell of the page and stamps the cell with the frame; a
// later lookup stamps it again without rendering anew.
TEST_F(TrueTypeFontTest, LookupRendersIntoTheCacheAndStampsTheFrame) {
  std::unique_ptr<CFontKX> f = Font_CreateFromFile("DejaVuSans.ttf", 16.0f, false, false, 32, 127);
  ASSERT_EQ(f->valid, 1);
  g_Frame = 41;
  // The slots made last are taken first.
  FontCacheSlot* const last = f->cache->lru;
  FontCacheSlot* const beforeLast = last->prev;
  FontGlyph* a = f->GetGlyph('A');
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Cell(a), std::make_pair(last->cell_x, last->cell_y));
  const size_t index = std::find(f->glyphs.begin(), f->glyphs.end(), a) - f->glyphs.begin();
  FontCacheSlot* slot = f->cacheslots[index];
  ASSERT_EQ(slot, last);
  EXPECT_EQ(slot->glyph, a);
  EXPECT_EQ(slot->last_frame, 41);
  const GRTexture* page = Texture_Get(f->texture);
  ASSERT_NE(page, nullptr);
  int32_t ink = 0;
  for (int32_t y = 0; y < f->cache->cell_height; ++y) {
    for (int32_t x = 0; x < f->cache->cell_width; ++x) {
      ink += (page->pixels[(slot->cell_y + y) * page->width + slot->cell_x + x] >> 24) != 0;
    }
  }
  EXPECT_GT(ink, 20);

  g_Frame = 42;
  EXPECT_EQ(f->GetGlyph('A'), a);
  EXPECT_EQ(slot->last_frame, 42);
  EXPECT_EQ(f->cache->mru, slot);
  FontGlyph* b = f->GetGlyph('B');
  EXPECT_EQ(Cell(b),
            std::make_pair(beforeLast->cell_x, beforeLast->cell_y));
  EXPECT_EQ(f->cache->mru, beforeLast);
}

}  // namespace

namespace {

// On a page of one cell, drawing "AB" in one frame must draw A's queued quad before B takes the
// cell; in the next frame the cell is taken again without a flush of its own.
TEST_F(TrueTypeFontTest, DrawingMoreGlyphsThanCellsInOneFrameFlushesBeforeReuse) {
  Font_TexturePageSize = 32;
  std::unique_ptr<CFontKX> f = Font_CreateFromFile("DejaVuSans.ttf", 12.0f, false, false, 32, 127);
  ASSERT_EQ(f->valid, 1);
  ASSERT_EQ(f->cache->slot_count, 1);
  const uint32_t ab[] = {'A', 'B', 0};
  g_Frame = 5;
  Calls();
  f->DrawText(0, 0, ab, 0xFFFFFF, 1.0f);
  EXPECT_EQ(test::RecordingDevice()->drawn.size(), 1u) << "A was drawn before B took its cell";
  const std::vector<test::DrawnCall> calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_FALSE(calls[0].vertices.empty());
  EXPECT_FALSE(calls[1].vertices.empty());
  EXPECT_EQ(f->GetGlyph('A')->x, f->cache->mru->cell_x);  // A took the cell back (frame 5 again)
  g_Frame = 6;
  const uint32_t b[] = {'B', 0};
  f->DrawText(0, 0, b, 0xFFFFFF, 1.0f);
  EXPECT_TRUE(test::RecordingDevice()->drawn.empty()) << "the cell was last used in frame 5";
  EXPECT_EQ(Calls().size(), 1u);
}

}  // namespace

namespace {

// "AV" drawn: V's quad starts at A's advance plus the pair's amount (negative in DejaVu Sans)
// plus V's offset, one texel to the left; both quads take the cached glyphs' sizes.
TEST_F(TrueTypeFontTest, DrawnLinesApplyTheKerningPairs) {
  std::unique_ptr<CFontKX> f = Font_CreateFromFile("DejaVuSans.ttf", 24.0f, false, false, 32, 127);
  ASSERT_EQ(f->valid, 1);
  const uint32_t av[] = {'A', 'V', 0};
  Calls();
  f->DrawText(100, 50, av, 0xFFFFFF, 1.0f);
  const std::vector<test::DrawnCall> calls = Calls();
  std::vector<test::DrawnVertex> v;
  for (const auto& c : calls) v.insert(v.end(), c.vertices.begin(), c.vertices.end());
  ASSERT_GE(v.size(), 8u);
  const FontGlyph* a = f->GetGlyph('A');
  const FontGlyph* g = f->GetGlyph('V');
  const FontKerningPair* pair = CFontKX::FindKerning('A', g);
  ASSERT_NE(pair, nullptr);
  ASSERT_LT(pair->amount, 0);
  float lefts[2] = {1e9f, 1e9f}, rights[2] = {-1e9f, -1e9f};
  const size_t perQuad = v.size() / 2;
  for (size_t i = 0; i < v.size(); ++i) {
    lefts[i / perQuad] = std::min(lefts[i / perQuad], v[i].x);
    rights[i / perQuad] = std::max(rights[i / perQuad], v[i].x);
  }
  EXPECT_EQ(lefts[0], 100.0f + a->offset - 1);
  EXPECT_EQ(rights[0], 100.0f + a->offset - 1 + a->w + 2);
  EXPECT_EQ(lefts[1], 100.0f + a->shift + pair->amount + g->offset - 1);
  EXPECT_EQ(rights[1], lefts[1] + g->w + 2);
}

}  // namespace

}  // namespace truetype_font_test
