// TrueType text: draw_text_ext's path (Text_Draw) of a 10,000-character paragraph wrapped at
// 780 pixels in DejaVu Sans 12 into an 800 x 600 screen texture on OpenGL (Mesa's software
// rasteriser on SDL's off-screen driver), presented and read back: "glyphs_per_second" counts the
// characters drawn. The glyph cache fill renders glyphs that are never in the cache (1,000 codes
// of the face cycled through a 256-pixel page), against a plain FreeType loop that loads and
// renders the same codes on a face of the same size: both as glyphs per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "draw/draw_hooks.h"
#include "draw/font.h"
#include "draw/font_list.h"
#include "draw/glyph_cache.h"
#include "draw/text_draw.h"
#include "draw/truetype_font.h"
#include "gl_frame.h"
#include "vm/environment_variables.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

constexpr const char* kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kFaceName = "DejaVuSans.ttf";  // found in the system font folders
constexpr int32_t kChars = 10000;
constexpr int32_t kFillCodes = 1000;

int32_t g_BenchFrame = 0;

// Words of 2 to 9 letters cycling through the printable ASCII letters and digits.
std::string Paragraph() {
  std::string text;
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,;";
  for (uint32_t i = 0; text.size() < kChars; ++i) {
    const uint32_t n = 2 + i * 7 % 8;
    for (uint32_t k = 0; k < n && text.size() < kChars - 1; ++k) text += letters[(i * 13 + k) % letters.size()];
    text += ' ';
  }
  text.resize(kChars);
  return text;
}

// The first kFillCodes codes of the face's Unicode map, in map order.
std::vector<uint32_t> FaceCodes(FT_Face face) {
  std::vector<uint32_t> codes;
  FT_UInt index = 0;
  for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0 && codes.size() < kFillCodes;
       c = FT_Get_Next_Char(face, c, &index)) {
    if (c >= 33 && c < 0x10000) codes.push_back(static_cast<uint32_t>(c));
  }
  return codes;
}

void BM_DrawTextExtTrueType(benchmark::State& state) {
  bench::GlFrame frame;
  if (!frame.Start(800, 600)) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  Font_Init();
  g_DrawHooks.frameNumber = [] { return g_BenchFrame; };
  const int32_t font = Font_AddFromFile(kFaceName, 12.0f, false, false, 32, 127);
  if (font < 0) {
    state.SkipWithError("font_add failed");
    frame.Stop();
    return;
  }
  Text_SetFont(font);
  const std::string text = Paragraph();
  for (auto _ : state) {
    frame.Begin();
    Text_Draw(10, 10, text.c_str(), -1, 780);
    frame.End();
    ++g_BenchFrame;
  }
  state.counters["glyphs_per_second"] =
      benchmark::Counter(static_cast<double>(kChars) * state.iterations(), benchmark::Counter::kIsRate);
  Text_Shutdown();
  Font_Shutdown();
  frame.Stop();
}

void BM_GlyphCacheFill(benchmark::State& state) {
  bench::GlFrame frame;
  if (!frame.Start(64, 64)) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  Font_Init();
  g_DrawHooks.frameNumber = [] { return g_BenchFrame; };
  const int32_t savedPage = Font_TexturePageSize;
  Font_TexturePageSize = 256;  // far fewer cells than codes: every lookup renders
  std::unique_ptr<CFontKX> font = Font_CreateFromFile(kFaceName, 12.0f, false, false, 32, 127);
  Font_TexturePageSize = savedPage;
  if (font->valid == 0) {
    state.SkipWithError("font_add failed");
    frame.Stop();
    return;
  }
  const std::vector<uint32_t> codes = FaceCodes(font->face);
  int64_t rendered = 0;
  for (auto _ : state) {
    for (const uint32_t c : codes) benchmark::DoNotOptimize(font->GetGlyph(c));
    rendered += static_cast<int64_t>(codes.size());
    ++g_BenchFrame;
  }
  state.counters["glyphs_per_second"] =
      benchmark::Counter(static_cast<double>(rendered), benchmark::Counter::kIsRate);
  state.counters["cells"] = font->cache->slot_count;
  font.reset();
  Font_Shutdown();
  frame.Stop();
}

void BM_FreeTypeLoadRender(benchmark::State& state) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kFace, 0, &face) != 0) {
    state.SkipWithError("FreeType refused the face");
    return;
  }
  FT_Set_Char_Size(face, 0, 12 * 64, 96, 96);
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  const std::vector<uint32_t> codes = FaceCodes(face);
  int64_t rendered = 0;
  for (auto _ : state) {
    for (const uint32_t c : codes) {
      FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_DEFAULT);
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
      benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
    rendered += static_cast<int64_t>(codes.size());
  }
  state.counters["glyphs_per_second"] =
      benchmark::Counter(static_cast<double>(rendered), benchmark::Counter::kIsRate);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

}  // namespace

BENCHMARK(BM_DrawTextExtTrueType)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GlyphCacheFill)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FreeTypeLoadRender)->Unit(benchmark::kMillisecond)->UseRealTime();
