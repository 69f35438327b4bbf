// The debug overlay on a recording device: the profiler bars against the 1/15 s scale, fps_real
// from the "Total" scope and the fps line of the next frame, read back from the glyph quads; the
// font's tab stops, widths and quads; the click sequences that open the about panel and its
// options menu, and what the panel draws.
#include "draw/debug_overlay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw/frame_profiler.h"
#include "host/window.h"
#include "render/textures.h"
#include "sprite/program_images.h"
#include "support/recorded_draws.h"
#include "support/values.h"
#include "vm/builtins.h"

namespace debug_overlay_test {

namespace {

using test::DrawnCall;
using test::DrawnVertex;

int64_t g_nowUs = 0;
int64_t FakeClock() { return g_nowUs; }

// A drawn glyph: its character (found from its texture corner) and its left edge.
struct ReadGlyph {
  char c;
  float x;
};

class DebugOverlayTest : public test::RecordedDrawsFixture {
 protected:
  void SetUp() override {
    RecordedDrawsFixture::SetUp();
    EmbeddedImage_SetTable(kProgramImageBlock, kProgramImageBlockBytes);
    savedWidth_ = Window_GetBaseWidth();
    savedHeight_ = Window_GetBaseHeight();
    Window_SetBaseSize(640, 480);
    FrameProfiler_SetClock(FakeClock);
    g_nowUs = 0;
    Overlay_Flags = 0;
    g_OverlayHooks = OverlayHooks{};
    Overlay_Init();
    Calls();
  }
  void TearDown() override {
    Overlay_Fini();
    g_OverlayHooks = OverlayHooks{};
    Overlay_Flags = 0;
    FrameProfiler_SetClock(nullptr);
    Window_SetBaseSize(savedWidth_, savedHeight_);
    RecordedDrawsFixture::TearDown();
  }

  // One frame: opened at 'startUs', the overlay drawn at 'endUs'; what the overlay drew.
  static std::vector<DrawnCall> Frame(int64_t startUs, int64_t endUs) {
    g_nowUs = startUs;
    FrameProfiler_NewFrame();
    g_nowUs = endUs;
    Overlay_DrawFps();
    return Calls();
  }

  // The glyphs of colour 'colour' in the calls, in drawing order.
  static std::vector<ReadGlyph> Glyphs(const std::vector<DrawnCall>& calls, uint32_t colour) {
    std::vector<ReadGlyph> out;
    for (const DrawnCall& call : calls) {
      for (size_t i = 0; i + 6 <= call.vertices.size(); i += 6) {
        const DrawnVertex& v = call.vertices[i];
        if (call.stride != 24 || v.z != 0.7f || v.colour != colour) continue;
        for (int32_t k = 0; k < kOverlayGlyphCount; ++k) {
          const uint8_t* g = Overlay_GlyphTable[k];
          if (v.u == g[0] / 256.0f && v.v == g[1] / 128.0f) {
            out.push_back({static_cast<char>(kOverlayFirstChar + k), v.x});
            break;
          }
        }
      }
    }
    return out;
  }
  static std::string Text(const std::vector<ReadGlyph>& glyphs) {
    std::string s;
    for (const ReadGlyph& g : glyphs) s += g.c;
    return s;
  }
  // The untextured quads at depth 0.5 (the profiler bars): left and right edges and colour.
  static std::vector<DrawnVertex> BarCorners(const std::vector<DrawnCall>& calls) {
    std::vector<DrawnVertex> out;
    for (const DrawnCall& call : calls) {
      for (size_t i = 0; i + 6 <= call.vertices.size(); i += 6) {
        if (call.vertices[i].z == 0.5f) {
          out.push_back(call.vertices[i]);      // top left
          out.push_back(call.vertices[i + 2]);  // bottom right
        }
      }
    }
    return out;
  }

  // Clicks the centre of cell (cx, cy) of the 10 x 10 grid over the 640 x 480 base window.
  static void ClickCell(int32_t cx, int32_t cy) { Click(cx * 64 + 32, cy * 48 + 24); }
  static void Click(int32_t x, int32_t y) {
    clickX_ = x;
    clickY_ = y;
    g_OverlayHooks.mouseReleased = [] { return true; };
    g_OverlayHooks.pointer = [](int32_t* px, int32_t* py) {
      *px = clickX_;
      *py = clickY_;
    };
    Frame(0, 16000);
    g_OverlayHooks.mouseReleased = nullptr;
  }
  static void Sequence(int32_t sequence) {
    for (int32_t i = 0; i < Overlay_GestureLength(sequence); ++i) {
      const uint32_t e = Overlay_GestureEntry(sequence, i);
      ClickCell(static_cast<int32_t>(e & 0xFF), static_cast<int32_t>(e >> 8 & 0xFF));
    }
  }

  static inline int32_t clickX_ = 0, clickY_ = 0;
  int32_t savedWidth_ = 0, savedHeight_ = 0;
};

TEST_F(DebugOverlayTest, BarsFollowTheFrameScaleAndFpsRealComesFromTotal) {
  Overlay_Flags = kOverlayFps;
  g_nowUs = 0;
  FrameProfiler_NewFrame();
  g_nowUs = 1000;
  FrameProfiler_Begin(0xFF0000FFu, "Update");
  g_nowUs = 5000;
  FrameProfiler_End();
  g_nowUs = 16667;
  Overlay_DrawFps();
  const std::vector<DrawnVertex> bars = BarCorners(Calls());
  ASSERT_EQ(bars.size(), 4u);
  // "Total" first, across a quarter of the 640-pixel width; "Update" over it.
  EXPECT_FLOAT_EQ(bars[0].x, 0.0f);
  EXPECT_NEAR(bars[1].x, 160.0f, 0.01f);
  EXPECT_EQ(bars[0].y, 10.0f);
  EXPECT_EQ(bars[1].y, 20.0f);
  EXPECT_EQ(bars[0].colour, kFrameProfilerTotalColour);
  EXPECT_NEAR(bars[2].x, 9.6f, 0.01f);
  EXPECT_NEAR(bars[3].x, 48.0f, 0.01f);
  EXPECT_EQ(bars[2].colour, 0xFF0000FFu);
  EXPECT_FALSE(FrameProfiler_FrameOpen());

  // A frame of 20,000 us: fps_real 50 at once, shown by the fps line of the next frame.
  Frame(20000, 40000);
  EXPECT_FLOAT_EQ(FrameProfiler_RealFps, 50.0f);
  g_nowUs = 40000;
  FrameProfiler_NewFrame();
  for (int k = 0; k < 2; ++k) {  // two draw calls, counted by the next line
    GR_Batch_AllocVerts(kPrimTriangleList, nullptr, 16, 3);
    GR_Batch_Flush();
  }
  GRTexture* texture = GR_Texture_Create(8, 8, 0, 2, 6);
  GR_Texture_Bind(1, texture);  // one texture bind
  GR_Texture_Bind(1, nullptr);
  Calls();
  g_nowUs = 60000;
  Overlay_DrawFps();
  const std::vector<ReadGlyph> line = Glyphs(Calls(), 0xFFFFFFFFu);
  EXPECT_EQ(Text(line), "50fps(1)(2)");
  ASSERT_GE(line.size(), 6u);
  EXPECT_EQ(line[0].x, 0.0f);
  EXPECT_EQ(line[5].x, 64.0f);  // the first tab reaches 64, where the second one stays
  GR_Texture_Destroy(texture);
}

TEST_F(DebugOverlayTest, ScopesPastTheLimitsAreDroppedAndEndsWithNothingOpenDoNothing) {
  g_nowUs = 0;
  FrameProfiler_NewFrame();
  for (int32_t i = 0; i < kFrameProfilerMaxDepth + 5; ++i) FrameProfiler_Begin(1, "deep");
  EXPECT_EQ(FrameProfiler_Depth(), kFrameProfilerMaxDepth);
  // The ends of the refused opens close nothing: "Total" stays open under the deep ones.
  for (int32_t i = 0; i < kFrameProfilerMaxDepth + 5; ++i) FrameProfiler_End();
  EXPECT_EQ(FrameProfiler_Depth(), 1);
  FrameProfiler_Begin(2, "Draw");
  for (int32_t i = 0; i < kFrameProfilerMaxScopes + 10; ++i) {
    FrameProfiler_Begin(1, "many");
    FrameProfiler_End();
  }
  EXPECT_EQ(FrameProfiler_ScopeCount(), kFrameProfilerMaxScopes);
  // Past the scope limit, a scope's begin and end leave the enclosing "Draw" open.
  EXPECT_EQ(FrameProfiler_Depth(), 2);
  FrameProfiler_End();
  EXPECT_EQ(FrameProfiler_Depth(), 1);
  // A zero-length frame counts as 1 us rather than dividing by zero.
  g_nowUs = 0;
  EXPECT_EQ(FrameProfiler_EndFrame(), 1);
  EXPECT_FLOAT_EQ(FrameProfiler_RealFps, 1'000'000.0f);
  FrameProfiler_CloseFrame();
}

TEST_F(DebugOverlayTest, GlyphAdvancesTabStopsAndQuads) {
  EXPECT_EQ(Overlay_LineHeight, 15.0f);
  EXPECT_EQ(Overlay_TextWidth("0 0", 3), 29);
  EXPECT_EQ(Overlay_TextWidth("0 0", 1), 11);
  struct Row {
    const char* text;
    float x;
    int32_t advance;
    size_t glyphs;
  };
  const Row rows[] = {
      {"\t", 10, 54, 0},      // to 64
      {"\t", 64, 0, 0},       // already on a stop
      {" ", 0, 7, 0},         // an advance, no glyph
      {"A", 3.7f, 11, 1},     // the pen starts at the whole pixel
      {"\x01\x90", 0, 0, 0},  // outside the table: nothing
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Overlay_DrawGlyphs(row.x, 5.5f, 1, 1, 0xFF00FF00u, row.text, 8), row.advance);
    const std::vector<DrawnCall> calls = Calls();
    size_t vertices = 0;
    for (const DrawnCall& c : calls) vertices += c.vertices.size();
    EXPECT_EQ(vertices, 6 * row.glyphs);
  }
  Overlay_DrawGlyphs(10, 20, 2, 1, 0xFF00FF00u, "A", 1);
  const std::vector<DrawnCall> calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].vertices.size(), 6u);
  const DrawnVertex& tl = calls[0].vertices[0];
  const DrawnVertex& br = calls[0].vertices[2];
  EXPECT_EQ(tl.x, 10.0f);
  EXPECT_EQ(tl.y, 20.0f);
  EXPECT_EQ(br.x, 32.0f);  // width 11, x scale 2
  EXPECT_EQ(br.y, 33.0f);
  EXPECT_FLOAT_EQ(tl.u, 14 / 256.0f);
  EXPECT_FLOAT_EQ(tl.v, 32 / 128.0f);
  EXPECT_FLOAT_EQ(br.u, 25 / 256.0f);
  EXPECT_FLOAT_EQ(br.v, 45 / 128.0f);
  EXPECT_EQ(tl.colour, 0xFF00FF00u);
}

TEST_F(DebugOverlayTest, ClickSequencesOpenThePanelAndTheMenuWhoseButtonsSwitchFlags) {
  auto clickEntries = [](int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i) {
      const uint32_t e = Overlay_GestureEntry(0, i);
      ClickCell(static_cast<int32_t>(e & 0xFF), static_cast<int32_t>(e >> 8 & 0xFF));
    }
  };
  const int32_t length = Overlay_GestureLength(0);
  ASSERT_EQ(length, 7);
  // Clicks off the grid leave the progress where it was.
  clickEntries(0, 1);
  Click(-40, 10);
  Click(700, 10);
  clickEntries(1, length);
  EXPECT_EQ(Overlay_Flags, kOverlayAboutPanel);
  Overlay_Flags = 0;
  // A cell that does not continue the sequence starts it again.
  clickEntries(0, 2);
  ClickCell(5, 5);
  clickEntries(2, length);
  EXPECT_EQ(Overlay_Flags, 0u);

  Sequence(0);
  EXPECT_EQ(Overlay_Flags, kOverlayAboutPanel);
  Sequence(1);
  EXPECT_EQ(Overlay_Flags, kOverlayAboutPanel | kOverlayOptionsMenu);
  Click(20, 15);  // FPS
  EXPECT_NE(Overlay_Flags & kOverlayFps, 0u);
  Click(20, 35);  // AUDIO
  EXPECT_NE(Overlay_Flags & kOverlayAudioDebug, 0u);
  Click(20, 15);
  EXPECT_EQ(Overlay_Flags & kOverlayFps, 0u);

  // The panel: band, banner, game line, CLOSE and the menu's two lines.
  g_OverlayHooks.gameInfo = [](const char** name, int32_t* major, int32_t* minor) {
    *name = "Demo";
    *major = 1;
    *minor = 2;
    return true;
  };
  const std::vector<DrawnCall> calls = Frame(0, 16000);
  std::string text;
  for (const ReadGlyph& g : Glyphs(calls, 0xFFFFFFFFu)) text += g.c;
  EXPECT_EQ(text, "kestrum-runnerGame:Demov1.2CLOSEFPS:OFFAUDIO:ON");
  bool band = false;
  for (const DrawnCall& c : calls) {
    band |= c.topology == kPrimTriangleStrip && c.vertices.size() == 4 &&
            c.vertices[0].colour == 0xC0000000u && c.vertices[2].x == 640.0f &&
            c.vertices[0].y == 100.0f;
  }
  EXPECT_TRUE(band);

  Click(600, 88);  // CLOSE
  EXPECT_EQ(Overlay_Flags, kOverlayAudioDebug);
}

TEST_F(DebugOverlayTest, ShowDebugOverlaySwitchesTheFpsLine) {
  Overlay_RegisterBuiltins();
  int32_t id = -1;
  ASSERT_TRUE(CodeFindFunctionId("show_debug_overlay", &id));
  Overlay_Flags = kOverlayAboutPanel;
  for (const bool on : {true, false}) {
    RValue arg = test::Bool(on);
    RValue result = test::Undefined();
    CodeBuiltinEntry(id)->handler(result, nullptr, nullptr, 1, &arg);
    EXPECT_EQ(Overlay_Flags, on ? kOverlayAboutPanel | kOverlayFps : kOverlayAboutPanel);
  }
  CodeClearBuiltins();
}

}  // namespace

}  // namespace debug_overlay_test
