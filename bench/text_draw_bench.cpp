// Text per frame: draw_text_ext's path (Text_Draw with a wrap width) over a 10,000-character
// paragraph of words of 2 to 9 letters, in a page font of the data file's kind (glyph records on
// a texture-page entry, 8 x 12 glyphs advancing 9), wrapped at 600 pixels on an 800 x 600 screen
// on OpenGL (Mesa's software rasteriser on SDL's off-screen driver). Each iteration is one whole
// frame: splitting, measuring each line, writing the glyph quads and rasterising. The
// "_tiny_viewport" run draws into a 1 x 1 viewport, leaving the text code and the vertex work.
// The answer is checked once: every character left on a line became one quad of six vertices.
// Items are those glyph quads; the anchor writes as many plain quads straight into the batch.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "draw/draw_hooks.h"
#include "draw/font.h"
#include "draw/font_list.h"
#include "draw/text_draw.h"
#include "gl_frame.h"
#include "render/vertex_batch.h"
#include "sprite/texture_table.h"

namespace {

constexpr int32_t kWidth = 800, kHeight = 600;
constexpr int32_t kWrap = 600;
constexpr int32_t kChars = 10000;

// Words of 2..9 letters from a fixed sequence, one space apart, exactly kChars characters.
std::string Paragraph(int32_t* letters) {
  std::string text;
  uint32_t seed = 12345;
  *letters = 0;
  while (static_cast<int32_t>(text.size()) < kChars) {
    seed = seed * 1103515245u + 12345u;
    const int32_t n = 2 + static_cast<int32_t>((seed >> 16) % 8);
    for (int32_t i = 0; i < n && static_cast<int32_t>(text.size()) < kChars; ++i) {
      text += static_cast<char>('a' + (seed >> (i + 3)) % 26);
      ++*letters;
    }
    if (static_cast<int32_t>(text.size()) < kChars) text += ' ';
  }
  return text;
}

struct Scene {
  bench::GlFrame frame;
  TexturePageEntry page{};
  std::string text;
  int32_t letters = 0;
  int32_t quads = kChars;  // the anchor's quads a frame: about what the paragraph draws

  bool Start() {
    if (!frame.Start(kWidth, kHeight)) return false;
    g_DrawHooks.newBehaviour = [] { return true; };
    Font_Init();
    // A 256 x 64 texture of white glyph blocks, one 8 x 12 cell per letter.
    std::vector<uint32_t> pixels(256 * 64, 0xFFFFFFFFu);
    const int32_t texture = Texture_Create(256, 64, pixels.data(), 256 * 64 * 4);
    if (texture < 0) return false;
    page = {0, 0, 256, 64, 0, 0, 256, 64, 256, 64, static_cast<int16_t>(texture)};
    auto font = std::make_unique<CFontKX>();
    font->glyphStore.assign(27 * sizeof(FontGlyph), 0);
    auto* records = reinterpret_cast<FontGlyph*>(font->glyphStore.data());
    records[0] = {32, 0, 0, 1, 12, 9, 0, 0};
    for (int16_t i = 0; i < 26; ++i) {
      records[i + 1] = {static_cast<uint16_t>('a' + i), static_cast<int16_t>(1 + (i % 25) * 10),
                        static_cast<int16_t>(1 + (i / 25) * 14), 8, 12, 9, 0, 0};
    }
    for (int32_t i = 0; i < 27; ++i) font->glyphs.push_back(records + i);
    font->glyph_count = 27;
    font->SetLineHeightFromGlyphs();
    font->tpe = &page;
    const int32_t index = Font_AddFont(std::move(font));
    if (index < 0) return false;
    Text_SetFont(index);
    text = Paragraph(&letters);
    return true;
  }
};

// The one scene of the process (one device), started on first use; null when it cannot start.
Scene* TheScene() {
  static Scene scene;
  static const bool started = scene.Start();
  return started ? &scene : nullptr;
}

void Run(benchmark::State& state, bool tinyViewport) {
  if (TheScene() == nullptr) {
    state.SkipWithError("no device");
    return;
  }
  Scene& scene = *TheScene();
  auto draw = [&] {
    tinyViewport ? scene.frame.Begin(1, 1) : scene.frame.Begin();
    Text_Draw(0, 0, scene.text.c_str(), 14, kWrap);
    scene.frame.End();
  };
  draw();  // first frame: device objects made
  // Check: one quad a letter, and the paragraph wraps into lines no wider than the wrap width.
  const int64_t allocs = g_GRBatchCounters.allocCalls;
  draw();
  const int64_t quads = g_GRBatchCounters.allocCalls - allocs;
  // Every character left on a line is a quad, spaces included (the trimmed ends are not).
  TextLineList split;
  Text_SelectFont();
  Text_SplitLines(scene.text.c_str(), kWrap, &split);
  int64_t glyphs = 0;
  for (const TextLine* l = split.head; l != nullptr; l = l->next) glyphs += Utf32_Length(l->text);
  if (quads < glyphs || quads > glyphs + 16) {
    state.SkipWithError("not one quad a letter");
    return;
  }
  const int32_t lines = Text_StringHeight(scene.text.c_str(), 14, kWrap) / 14 + 1;
  if (lines < kChars * 9 / kWrap || Text_StringWidth(scene.text.c_str(), kWrap) > kWrap) {
    state.SkipWithError("the paragraph did not wrap as expected");
    return;
  }
  for (auto _ : state) draw();
  state.SetItemsProcessed(state.iterations() * glyphs);
  state.counters["lines"] = lines;
  state.counters["glyphs_per_frame"] = static_cast<double>(glyphs);
}

// The anchor: as many glyph-sized quads written straight into the batch in rows of 66, laid out
// as the paragraph's lines are (most of them below the screen): the floor any text drawing
// stands on, without splitting, lookup or measuring.
void Plain(benchmark::State& state, bool tinyViewport) {
  if (TheScene() == nullptr) {
    state.SkipWithError("no device");
    return;
  }
  Scene& scene = *TheScene();
  GRTexture* texture = Texture_Get(scene.page.texture);
  auto draw = [&] {
    tinyViewport ? scene.frame.Begin(1, 1) : scene.frame.Begin();
    for (int32_t i = 0; i < scene.quads; ++i) {
      auto* v = static_cast<GRTexturedVertex*>(GR_Batch_AllocVerts(kPrimTriangleList, texture, 24, 6));
      if (v == nullptr) break;
      const float x = static_cast<float>((i % 66) * 9), y = static_cast<float>((i / 66) * 14);
      const float l = x - 1, r = x + 9, t = y - 1, b = y + 13;
      v[0] = {0.0f, 0.0f, 0xFFFFFFFFu, l, t, 0};
      v[1] = {0.04f, 0.0f, 0xFFFFFFFFu, r, t, 0};
      v[2] = {0.04f, 0.2f, 0xFFFFFFFFu, r, b, 0};
      v[3] = v[2];
      v[4] = {0.0f, 0.2f, 0xFFFFFFFFu, l, b, 0};
      v[5] = v[0];
    }
    scene.frame.End();
  };
  draw();
  for (auto _ : state) draw();
  state.SetItemsProcessed(state.iterations() * scene.quads);
}

void BM_PlainGlyphQuads(benchmark::State& state) { Plain(state, false); }
void BM_PlainGlyphQuads_tiny_viewport(benchmark::State& state) { Plain(state, true); }
void BM_DrawTextExtParagraph(benchmark::State& state) { Run(state, false); }
void BM_DrawTextExtParagraph_tiny_viewport(benchmark::State& state) { Run(state, true); }

BENCHMARK(BM_PlainGlyphQuads)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainGlyphQuads_tiny_viewport)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_DrawTextExtParagraph)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_DrawTextExtParagraph_tiny_viewport)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
