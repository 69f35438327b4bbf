// Texture and texture-page drawing seen in the vertices the device draws: where each shape puts
// its corners and texture coordinates, the vertex orders and corner colours, clipping of parts,
// the turn thresholds, tiling steps and reservations, and the sources that are refused.
#include "draw/texture_draw.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "draw/cull_rect.h"
#include "draw/draw_colour.h"
#include "draw/draw_depth.h"
#include "draw/draw_hooks.h"
#include "host/sdl_video.h"
#include "platform/memory_manager.h"
#include "render/display.h"
#include "render/render_hooks.h"
#include "render/textures.h"
#include "render/vertex_batch.h"
#include "sprite/texture_table.h"
#include "support/faulty_device.h"
#include "support/recorded_draws.h"

namespace texture_draw_test {

namespace {

using Vertex = GRTexturedVertex;

struct Point {
  float x, y;
};

enum Corner { kTL, kTR, kBR, kBL };
const int kOrderA[6] = {kTL, kTR, kBR, kBR, kBL, kTL};
const int kOrderB[6] = {kTL, kTR, kBL, kTR, kBR, kBL};
const int kOrderC[6] = {kBL, kTL, kTR, kTR, kBR, kBL};
const int kColourOfVertex[6] = {0, 1, 2, 2, 3, 0};

constexpr float kDepth = 7.0f;
constexpr float kHalfTurn = 3.14159265f;

// The renderer on a device that records every draw's vertices; drawing state at known values.
class TextureDrawTest : public test::RecordedDrawsFixture {
 protected:
  void SetUp() override {
    RecordedDrawsFixture::SetUp();
    if (HasFatalFailure()) return;
    Draw_SetDepth(kDepth);
    Draw_SetAlpha(1.0f);
    Draw_SetCornerIds(false);
    savedHooks_ = g_RenderHooks;
    // A 64 x 32 texture: texture coordinates are texels / 64 and / 32, exact in floats.
    texture_ = Texture_CreateEmpty(64, 32, false, 0, 0);
    ASSERT_GE(texture_, 0);
    ASSERT_EQ(Texture_GetRecord(texture_)->uScale, 1.0f / 64);
    ASSERT_EQ(Texture_GetRecord(texture_)->vScale, 1.0f / 32);
    entry_ = {32, 0, 10, 12, 3, 5, 10, 12, 20, 24, static_cast<int16_t>(texture_)};
    Drawn();  // whatever start-up drew
  }

  void TearDown() override {
    g_RenderHooks = savedHooks_;
    g_DrawHooks = DrawHooks{};
    RecordedDrawsFixture::TearDown();
  }

  // Every vertex drawn since the last call, in drawing order (the open batch drawn first).
  static std::vector<Vertex> Drawn() {
    std::vector<Vertex> result;
    for (const test::DrawnCall& call : Calls()) {
      EXPECT_EQ(call.stride, 24);
      EXPECT_EQ(call.topology, kGpuTopologyTriangleList);
      for (const test::DrawnVertex& v : call.vertices) {
        result.push_back({v.u, v.v, v.colour, v.x, v.y, v.z});
      }
    }
    return result;
  }

  static int32_t DrawCalls() {
    GR_Batch_Flush();
    return static_cast<int32_t>(test::RecordingDevice()->drawn.size());
  }

  RenderHooks savedHooks_;
  int32_t texture_ = -1;
  // Source (32, 0) 10 x 12 on the texture; the trimmed image at (3, 5) of a 20 x 24 frame.
  TexturePageEntry entry_{};
};

// Checks a quad of six vertices: positions and texture coordinates per corner in 'order', depth.
void ExpectQuad(const Vertex* v, const int (&order)[6], const Point (&corners)[4], float uL, float vT,
                float uR, float vB) {
  const float u[4] = {uL, uR, uR, uL};
  const float t[4] = {vT, vT, vB, vB};
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    const int c = order[k];
    EXPECT_NEAR(v[k].x, corners[c].x, 1e-4);
    EXPECT_NEAR(v[k].y, corners[c].y, 1e-4);
    EXPECT_FLOAT_EQ(v[k].u, u[c]);
    EXPECT_FLOAT_EQ(v[k].v, t[c]);
    EXPECT_EQ(v[k].z, kDepth);
  }
}

// An axis-aligned rectangle's corners.
void Box(float left, float top, float right, float bottom, Point (&out)[4]) {
  out[kTL] = {left, top};
  out[kTR] = {right, top};
  out[kBR] = {right, bottom};
  out[kBL] = {left, bottom};
}

TEST_F(TextureDrawTest, EachShapePutsItsQuadWhereItsArgumentsSay) {
  struct Case {
    const char* what;
    std::function<bool(TexturePageEntry*)> draw;
    const int (*order)[6];
    float left, top, right, bottom;  // the unrotated quad
    float uL, vT, uR, vB;            // in texels
  };
  const int32_t t = texture_;
  const Case cases[] = {
      {"page entry at its offsets", [](TexturePageEntry* e) {
         return TPE_Draw(e, 0, 0, 100, 100, 1, 1, 0, 0xFFFFFF, 1); },
       &kOrderA, 103, 105, 113, 117, 32, 0, 42, 12},
      {"page entry, origin and scale", [](TexturePageEntry* e) {
         return TPE_Draw(e, 4, 2, 100, 100, 2, 2, 0, 0xFFFFFF, 1); },
       &kOrderA, 98, 106, 118, 130, 32, 0, 42, 12},
      {"whole texture, origin and scale", [t](TexturePageEntry*) {
         return Texture_Draw(t, 8, 4, 50, 60, 2, 0.5f, 0, 0xFFFFFF, 1); },
       &kOrderA, 34, 58, 162, 74, 0, 0, 64, 32},
      {"texel part, scaled, unclipped", [t](TexturePageEntry*) {
         return Texture_DrawPart(t, 4, 8, 16, 8, 10, 20, 2, 2, 0, 0xFFFFFF, 1); },
       &kOrderA, 10, 20, 42, 36, 4, 8, 20, 16},
      {"general texel part", [t](TexturePageEntry*) {
         return Texture_DrawGeneral(t, 4, 8, 16, 8, 10, 20, 2, 2, 0, 1, 2, 3, 4, 1); },
       &kOrderA, 10, 20, 42, 36, 4, 8, 20, 16},
      // The frame part (0, 0, 8, 8) loses 3 columns and 5 rows to the offsets.
      {"frame part clipped at the offsets", [](TexturePageEntry* e) {
         return TPE_DrawPart(e, 0, 0, 8, 8, 50, 50, 1, 1, 0, 0xFFFFFF, 1); },
       &kOrderB, 53, 55, 58, 58, 32, 0, 37, 3},
      {"frame part clipped at the crop size", [](TexturePageEntry* e) {
         return TPE_DrawPart(e, 5, 7, 20, 20, 50, 50, 2, 1, 0, 0xFFFFFF, 1); },
       &kOrderB, 50, 50, 66, 60, 34, 2, 42, 12},
      {"general frame part", [](TexturePageEntry* e) {
         return TPE_DrawGeneral(e, 0, 0, 8, 8, 50, 50, 1, 1, 0, 1, 2, 3, 4, 1); },
       &kOrderA, 53, 55, 58, 58, 32, 0, 37, 3},
      {"simple texture", [t](TexturePageEntry*) { return Texture_DrawSimple(t, 5, 6); },
       &kOrderA, 5, 6, 69, 38, 0, 0, 64, 32},
      {"simple page entry", [](TexturePageEntry* e) { return TPE_DrawSimple(e, 5, 6); },
       &kOrderA, 8, 11, 18, 23, 32, 0, 42, 12},
      {"stretched onto four points", [](TexturePageEntry* e) {
         return TPE_DrawPos(e, 1, 2, 30, 2, 30, 40, 1, 40, 0xFFFFFF, 1); },
       &kOrderA, 1, 2, 30, 40, 32, 0, 42, 12},
      {"any GPU texture", [t](TexturePageEntry*) {
         Texture_DrawQuad(Texture_Get(t), 1, 2, 30, 2, 30, 40, 1, 40, 0.25f, 0.5f, 0.75f, 1.0f,
                          1, 2, 3, 4);
         return true; },
       &kOrderA, 1, 2, 30, 40, 16, 16, 48, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TexturePageEntry e = entry_;
    ASSERT_TRUE(c.draw(&e));
    const std::vector<Vertex> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    Point corners[4];
    Box(c.left, c.top, c.right, c.bottom, corners);
    ExpectQuad(v.data(), *c.order, corners, c.uL / 64, c.vT / 32, c.uR / 64, c.vB / 32);
  }
}

// Frame pixels map onto source texels: a page stored at half scale (source 20 wide for a crop of
// 40) samples from source x + 5 for a part starting 10 frame pixels into the trimmed image.
TEST_F(TextureDrawTest, FramePartsOfAPageStoredAtHalfScaleSampleHalfAsFar) {
  TexturePageEntry e{8, 4, 20, 10, 0, 0, 40, 20, 40, 20, static_cast<int16_t>(texture_)};
  ASSERT_TRUE(TPE_DrawPart(&e, 10, 4, 10, 6, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
  const std::vector<Vertex> v = Drawn();
  ASSERT_EQ(v.size(), 6u);
  Point corners[4];
  Box(0, 0, 10, 6, corners);
  ExpectQuad(v.data(), kOrderB, corners, 13.0f / 64, 6.0f / 32, 18.0f / 64, 9.0f / 32);
}

TEST_F(TextureDrawTest, PartsClippedToNothingDrawNothingButSucceed) {
  struct Case {
    const char* what;
    float left, top, width, height;
  };
  const Case cases[] = {
      {"left of an x offset of 6", 0, 0, 4, 4},
      {"above a y offset of 6", 6, 0, 4, 4},
      {"right of the crop width", 16, 6, 4, 4},
      {"below the crop height", 6, 18, 4, 4},
      {"no width", 6, 6, 0, 4},
  };
  TexturePageEntry e{0, 0, 10, 12, 6, 6, 10, 12, 20, 20, static_cast<int16_t>(texture_)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(TPE_DrawPart(&e, c.left, c.top, c.width, c.height, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_TRUE(TPE_DrawGeneral(&e, c.left, c.top, c.width, c.height, 0, 0, 1, 1, 0, 1, 2, 3, 4, 1));
    EXPECT_EQ(Drawn().size(), 0u);
  }
}

// A texture of height 0 becomes an 8 x 8 one before it is drawn; a crop size of 0 becomes 1.
TEST_F(TextureDrawTest, ZeroSizesAreMendedInTheEntryBeforeDrawing) {
  const int32_t t = Texture_CreateEmpty(16, 16, false, 0, 0);
  TextureSlot* slot = Texture_GetRecord(t);
  ASSERT_NE(slot, nullptr);
  slot->height = 0;
  ASSERT_TRUE(Texture_Draw(t, 0, 0, 10, 10, 1, 1, 0, 0xFFFFFF, 1));
  EXPECT_EQ(slot->width, 8);
  EXPECT_EQ(slot->height, 8);
  EXPECT_EQ(slot->uScale, 0.125f);
  EXPECT_EQ(slot->vScale, 0.125f);
  std::vector<Vertex> v = Drawn();
  ASSERT_EQ(v.size(), 6u);
  Point corners[4];
  Box(10, 10, 18, 18, corners);
  ExpectQuad(v.data(), kOrderA, corners, 0, 0, 1, 1);

  TexturePageEntry e = entry_;
  e.cropWidth = 0;
  e.cropHeight = 0;
  ASSERT_TRUE(TPE_DrawSimple(&e, 0, 0));
  EXPECT_EQ(e.cropWidth, 1);
  EXPECT_EQ(e.cropHeight, 1);
  v = Drawn();
  ASSERT_EQ(v.size(), 6u);
  Box(3, 5, 4, 6, corners);
  ExpectQuad(v.data(), kOrderA, corners, 32.0f / 64, 0, 42.0f / 64, 12.0f / 32);
}

TEST_F(TextureDrawTest, BadSourcesAreRefusedWithoutDrawing) {
  const int32_t freed = Texture_CreateEmpty(8, 8, false, 0, 0);
  Texture_Free(freed);
  TexturePageEntry onFreed = entry_;
  onFreed.texture = static_cast<int16_t>(freed);
  using DrawIndex = std::function<bool(int32_t)>;
  using DrawEntry = std::function<bool(TexturePageEntry*)>;
  const DrawIndex byIndex[] = {
      [](int32_t i) { return Texture_Draw(i, 0, 0, 0, 0, 1, 1, 0, 0, 1); },
      [](int32_t i) { return Texture_DrawPart(i, 0, 0, 4, 4, 0, 0, 1, 1, 0, 0, 1); },
      [](int32_t i) { return Texture_DrawGeneral(i, 0, 0, 4, 4, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1); },
      [](int32_t i) { return Texture_DrawSimple(i, 0, 0); },
      [](int32_t i) { return Texture_DrawTiled(i, 0, 0, 0, 0, 1, 1, true, true, 0, 0, 64, 64, 0, 1); },
  };
  const DrawEntry byEntry[] = {
      [](TexturePageEntry* e) { return TPE_Draw(e, 0, 0, 0, 0, 1, 1, 0, 0, 1); },
      [](TexturePageEntry* e) { return TPE_DrawPart(e, 0, 0, 4, 4, 0, 0, 1, 1, 0, 0, 1); },
      [](TexturePageEntry* e) { return TPE_DrawGeneral(e, 0, 0, 4, 4, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1); },
      [](TexturePageEntry* e) { return TPE_DrawPos(e, 0, 0, 1, 0, 1, 1, 0, 1, 0, 1); },
      [](TexturePageEntry* e) { return TPE_DrawSimple(e, 0, 0); },
      [](TexturePageEntry* e) { return TPE_DrawTiled(e, 0, 0, 0, 0, 1, 1, true, true, 0, 0, 0, 0, 0, 1); },
  };
  for (int32_t index : {-1, freed, Texture_Count()}) {
    for (size_t k = 0; k < std::size(byIndex); ++k) {
      EXPECT_FALSE(byIndex[k](index)) << "index " << index << ", operation " << k;
    }
  }
  for (TexturePageEntry* e : {static_cast<TexturePageEntry*>(nullptr), &onFreed}) {
    for (size_t k = 0; k < std::size(byEntry); ++k) {
      EXPECT_FALSE(byEntry[k](e)) << (e == nullptr ? "null" : "freed") << ", operation " << k;
    }
  }
  EXPECT_EQ(Drawn().size(), 0u);
}

// Plain and part shapes turn from 0.001 radians, general ones from 0.0001, in either direction.
TEST_F(TextureDrawTest, QuadsTurnOnlyFromTheirShapesThreshold) {
  struct Case {
    const char* what;
    std::function<bool(TexturePageEntry*, float)> draw;
    float angle;
    bool turns;
  };
  const int32_t t = texture_;
  auto plain = [t](TexturePageEntry*, float a) { return Texture_Draw(t, 0, 0, 0, 0, 1, 1, a, 0, 1); };
  auto general = [t](TexturePageEntry*, float a) {
    return Texture_DrawGeneral(t, 0, 0, 8, 8, 0, 0, 1, 1, a, 0, 0, 0, 0, 1);
  };
  auto page = [](TexturePageEntry* e, float a) { return TPE_Draw(e, 0, 0, 0, 0, 1, 1, a, 0, 1); };
  auto part = [t](TexturePageEntry*, float a) {
    return Texture_DrawPart(t, 0, 0, 8, 8, 0, 0, 1, 1, a, 0, 1);
  };
  auto pagePart = [](TexturePageEntry* e, float a) {
    return TPE_DrawPart(e, 3, 5, 8, 8, 0, 0, 1, 1, a, 0, 1);
  };
  auto pageGeneral = [](TexturePageEntry* e, float a) {
    return TPE_DrawGeneral(e, 3, 5, 8, 8, 0, 0, 1, 1, a, 0, 0, 0, 0, 1);
  };
  const Case cases[] = {
      {"plain below", plain, 0.0005f, false},      {"plain at", plain, 0.001f, true},
      {"plain negative", plain, -0.001f, true},    {"general above", general, 0.0005f, true},
      {"general below", general, 0.00005f, false}, {"general at", general, -0.0001f, true},
      {"page below", page, 0.0005f, false},        {"page at", page, 0.001f, true},
      {"part below", part, -0.0005f, false},       {"part at", part, 0.001f, true},
      {"page part below", pagePart, 0.0005f, false}, {"page part at", pagePart, 0.001f, true},
      {"page general above", pageGeneral, 0.0005f, true},
      {"page general below", pageGeneral, 0.00005f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TexturePageEntry e = entry_;
    ASSERT_TRUE(c.draw(&e, c.angle));
    const std::vector<Vertex> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    // Vertices 0 and 1 are TL and TR in both orders used here: level exactly unless turned.
    EXPECT_EQ(v[0].y != v[1].y, c.turns);
    EXPECT_EQ(v[0].x != v[4].x && v[0].x != v[2].x, c.turns);
  }
}

// A quarter turn counter-clockwise on screen (y down): the top edge points up.
TEST_F(TextureDrawTest, AQuarterTurnTurnsCounterClockwiseAboutThePivot) {
  ASSERT_TRUE(Texture_Draw(texture_, 0, 0, 100, 100, 1, 1, kHalfTurn / 2, 0xFFFFFF, 1));
  const std::vector<Vertex> v = Drawn();
  ASSERT_EQ(v.size(), 6u);
  const Point corners[4] = {{100, 100}, {100, 36}, {132, 36}, {132, 100}};
  ExpectQuad(v.data(), kOrderA, corners, 0, 0, 1, 1);
}

// Clipped edges move the pivot along the turned axes: turned a quarter, cutting 3 columns moves
// it 3 up and cutting 5 rows moves it 5 right.
TEST_F(TextureDrawTest, ClippingATurnedPartMovesThePivotAlongTheTurnedAxes) {
  TexturePageEntry e = entry_;
  ASSERT_TRUE(TPE_DrawPart(&e, 0, 0, 8, 8, 50, 50, 1, 1, kHalfTurn / 2, 0xFFFFFF, 1));
  const std::vector<Vertex> v = Drawn();
  ASSERT_EQ(v.size(), 6u);
  // The clipped part is 5 x 3 about the pivot (55, 47).
  const Point corners[4] = {{55, 47}, {55, 42}, {58, 42}, {58, 47}};
  ExpectQuad(v.data(), kOrderB, corners, 32.0f / 64, 0, 37.0f / 64, 3.0f / 32);
}

// Each vertex takes corner colour {0, 1, 2, 2, 3, 0}[k] of its shape's colours, with the alpha
// byte truncated or rounded as the shape says (0.5 gives 127 truncated, 128 rounded to even).
TEST_F(TextureDrawTest, VertexColoursFollowTheShapesColoursAndAlphaByte) {
  struct Case {
    const char* what;
    std::function<bool(TexturePageEntry*)> draw;
    uint32_t colours[4];
  };
  const int32_t t = texture_;
  const Case cases[] = {
      {"plain, truncated", [t](TexturePageEntry*) {
         return Texture_Draw(t, 0, 0, 0, 0, 1, 1, 0, 0xAB123456, 0.5f); },
       {0x7F123456, 0x7F123456, 0x7F123456, 0x7F123456}},
      {"page, truncated", [](TexturePageEntry* e) {
         return TPE_Draw(e, 0, 0, 0, 0, 1, 1, 0, 0x123456, 0.5f); },
       {0x7F123456, 0x7F123456, 0x7F123456, 0x7F123456}},
      {"page part, alpha above 1", [](TexturePageEntry* e) {
         return TPE_DrawPart(e, 3, 5, 4, 4, 0, 0, 1, 1, 0, 0x123456, 1.5f); },
       {0xFF123456, 0xFF123456, 0xFF123456, 0xFF123456}},
      {"general, truncated", [t](TexturePageEntry*) {
         return Texture_DrawGeneral(t, 0, 0, 8, 8, 0, 0, 1, 1, 0, 0x01, 0x02, 0x03, 0xFF000004, 0.5f); },
       {0x7F000001, 0x7F000002, 0x7F000003, 0x7F000004}},
      {"page general, rounded", [](TexturePageEntry* e) {
         return TPE_DrawGeneral(e, 3, 5, 4, 4, 0, 0, 1, 1, 0, 0x10, 0x20, 0x30, 0x40, 0.5f); },
       {0x80000010, 0x80000020, 0x80000030, 0x80000040}},
      {"page general, negative alpha", [](TexturePageEntry* e) {
         return TPE_DrawGeneral(e, 3, 5, 4, 4, 0, 0, 1, 1, 0, 0x10, 0x20, 0x30, 0x40, -1); },
       {0x10, 0x20, 0x30, 0x40}},
      {"stretched", [](TexturePageEntry* e) {
         return TPE_DrawPos(e, 0, 0, 1, 0, 1, 1, 0, 1, 0x654321, 0.25f); },
       {0x3F654321, 0x3F654321, 0x3F654321, 0x3F654321}},
      {"simple, the draw alpha", [t](TexturePageEntry*) {
         Draw_SetAlpha(0.5f);
         return Texture_DrawSimple(t, 0, 0); },
       {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}},
      {"simple page, the draw alpha", [](TexturePageEntry* e) {
         Draw_SetAlpha(0.2f);
         return TPE_DrawSimple(e, 0, 0); },
       {0x33FFFFFF, 0x33FFFFFF, 0x33FFFFFF, 0x33FFFFFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TexturePageEntry e = entry_;
    ASSERT_TRUE(c.draw(&e));
    const std::vector<Vertex> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(v[k].colour, c.colours[kColourOfVertex[k]]) << k;
  }
}

// With corner ids on, the four-colour shapes mark their corners in the low bits of red and
// blue: c1 both clear, c2 red, c3 blue, c4 both; single-colour texture draws stay unmarked.
TEST_F(TextureDrawTest, CornerIdsMarkTheCornersOfFourColourShapes) {
  Draw_SetCornerIds(true);
  TexturePageEntry e = entry_;
  ASSERT_TRUE(TPE_Draw(&e, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
  std::vector<Vertex> v = Drawn();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[1].colour, 0xFFFEFFFFu) << "TR: red bit set, blue bit clear";
  const uint32_t marked[4] = {0xFFFEFFFE, 0xFFFEFFFF, 0xFFFFFFFE, 0xFFFFFFFF};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(v[k].colour, marked[kColourOfVertex[k]]) << k;

  ASSERT_TRUE(TPE_DrawGeneral(&e, 3, 5, 4, 4, 0, 0, 1, 1, 0, 0x010101, 0x010101, 0x020202,
                              0x020202, 1));
  v = Drawn();
  ASSERT_EQ(v.size(), 6u);
  const uint32_t general[4] = {0xFF000100, 0xFF000101, 0xFF030202, 0xFF030203};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(v[k].colour, general[kColourOfVertex[k]]) << k;

  ASSERT_TRUE(Texture_Draw(texture_, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
  for (const Vertex& x : Drawn()) EXPECT_EQ(x.colour, 0xFFFFFFFFu);
}

// ---- Tiling ----

// The quads of a whole-texture tiling: each tile is a fan of its own (one draw each), drawn as
// triangles TL, TR, BR and TL, BR, BL; returns TL and BR of each tile in drawing order.
struct Tile {
  float left, top, right, bottom;
  uint32_t colour;
};
std::vector<Tile> TilesDrawn(int32_t draws, const std::vector<Vertex>& v) {
  std::vector<Tile> tiles;
  EXPECT_EQ(v.size(), static_cast<size_t>(draws) * 6);
  for (size_t i = 0; i + 6 <= v.size(); i += 6) {
    EXPECT_EQ(v[i + 3].x, v[i].x);
    EXPECT_EQ(v[i + 4].x, v[i + 2].x);
    EXPECT_EQ(v[i + 5].y, v[i + 2].y);
    tiles.push_back({v[i].x, v[i].y, v[i + 2].x, v[i + 2].y, v[i].colour});
  }
  return tiles;
}

TEST_F(TextureDrawTest, TexturesTileInWholePixelStepsColumnByColumn) {
  struct Case {
    const char* what;
    float xorig, x, y, scale;
    bool htiled, vtiled;
    float areaX, areaY, areaW, areaH;
    std::vector<Point> starts;  // top-left of each tile in drawing order
    float size;                 // each quad's width and height
  };
  const Case cases[] = {
      // 10 x 10 at 0.95: steps of 9 pixels, quads 9.5 wide.
      {"scaled, across", 0, 0, 0, 0.95f, true, false, 0, 0, 40, 10,
       {{0, 0}, {9, 0}, {18, 0}, {27, 0}, {36, 0}}, 9.5f},
      {"start moved back to the area", 0, 23.4f, 2, 1, true, false, 5, 0, 30, 10,
       {{3, 2}, {13, 2}, {23, 2}, {33, 2}}, 10},
      {"area far to the right", 0, 0, 0, 1, true, false, 100, 0, 20, 10,
       {{90, 0}, {100, 0}, {110, 0}}, 10},
      {"negative start", 0, -23, 0, 1, true, false, 5, 0, 30, 10,
       {{-3, 0}, {7, 0}, {17, 0}, {27, 0}}, 10},
      {"both ways, columns first", 0, 0, 0, 1, true, true, 0, 0, 20, 20,
       {{0, 0}, {0, 10}, {10, 0}, {10, 10}}, 10},
      {"down only, rounded start", 0, 4.6f, 2.4f, 1, false, true, 0, 0, 20, 15,
       {{5, -8}, {5, 2}, {5, 12}}, 10},
      {"origin shifts every tile", 2, 0, 0, 1, true, false, 0, 0, 20, 10,
       {{-2, 0}, {8, 0}}, 10},
      {"untiled past the area", 0, 50, 0, 1, false, false, 0, 0, 40, 40, {}, 10},
  };
  const int32_t t = Texture_CreateEmpty(10, 10, false, 0, 0);
  ASSERT_GE(t, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Texture_DrawTiled(t, c.xorig, 0, c.x, c.y, c.scale, c.scale, c.htiled, c.vtiled,
                                  c.areaX, c.areaY, c.areaW, c.areaH, 0xFFFFFF, 1));
    const int32_t draws = DrawCalls();
    const std::vector<Tile> tiles = TilesDrawn(draws, Drawn());
    ASSERT_EQ(tiles.size(), c.starts.size());
    for (size_t i = 0; i < tiles.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_FLOAT_EQ(tiles[i].left, c.starts[i].x);
      EXPECT_FLOAT_EQ(tiles[i].top, c.starts[i].y);
      EXPECT_FLOAT_EQ(tiles[i].right, c.starts[i].x + c.size);
      EXPECT_FLOAT_EQ(tiles[i].bottom, c.starts[i].y + c.size);
    }
  }
  // Smaller than a pixel: no tile size.
  EXPECT_FALSE(Texture_DrawTiled(t, 0, 0, 0, 0, 0.09f, 1, true, true, 0, 0, 40, 40, 0, 1));
  EXPECT_EQ(Drawn().size(), 0u);
}

TEST_F(TextureDrawTest, TiledTexturesTakeTheColourWithARoundedAlpha) {
  ASSERT_TRUE(Texture_DrawTiled(texture_, 0, 0, 0, 0, 1, 1, true, true, 0, 0, 100, 40, 0x0000FF, 1));
  std::vector<Vertex> v = Drawn();
  ASSERT_EQ(v.size(), 2u * 2u * 6u);
  for (const Vertex& x : v) EXPECT_EQ(x.colour, 0xFF0000FFu);
  ASSERT_TRUE(Texture_DrawTiled(texture_, 0, 0, 0, 0, 1, 1, false, false, 0, 0, 1, 1, 0x0000FF, 0.5f));
  v = Drawn();
  ASSERT_EQ(v.size(), 6u);
  for (const Vertex& x : v) EXPECT_EQ(x.colour, 0x800000FFu);
  EXPECT_FLOAT_EQ(v[2].u, 1.0f);
  EXPECT_FLOAT_EQ(v[2].v, 1.0f);
}

// Page entries tile the cull rectangle by the scaled untrimmed frame, row by row, each tile the
// trimmed image at its offsets in order C; the area arguments play no part.
TEST_F(TextureDrawTest, PageEntriesTileTheCullRectangleRowByRow) {
  Graphics_SetCullRect(0, 0, 100, 50, 0);  // -0.999 .. 100.999 by -0.999 .. 50.999
  TexturePageEntry e = entry_;
  // Across: 8 columns from x = -15 (5 moved back by whole tiles of 20 past the left edge).
  ASSERT_TRUE(TPE_DrawTiled(&e, 9, 9, 5, 7, 1, 1, true, false, 1000, 1000, 1, 1, 0xFFFFFF, 1));
  std::vector<Vertex> v = Drawn();
  ASSERT_EQ(v.size(), 8u * 6u);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    Point corners[4];
    Box(-12.0f + 20 * i, 12, -2.0f + 20 * i, 24, corners);
    ExpectQuad(&v[6 * i], kOrderC, corners, 32.0f / 64, 0, 42.0f / 64, 12.0f / 32);
  }
  // Both ways at scale 2: tiles 40 x 48, 5 columns from x = -40 and 4 rows from y = -48, the
  // rows one after the other.
  e = entry_;
  ASSERT_TRUE(TPE_DrawTiled(&e, 0, 0, 0, 0, 2, 2, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
  v = Drawn();
  ASSERT_EQ(v.size(), 5u * 4u * 6u);
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(testing::Message() << "column " << i << ", row " << j);
      const Vertex* q = &v[6 * (5 * j + i)];
      EXPECT_NEAR(q[1].x, -40 + 6 + 40 * i, 1e-3);  // TL: the tile start plus the scaled offset
      EXPECT_NEAR(q[1].y, -48 + 10 + 48 * j, 1e-3);
      EXPECT_NEAR(q[4].x - q[1].x, 20, 1e-3);  // BR: the scaled crop size
      EXPECT_NEAR(q[4].y - q[1].y, 24, 1e-3);
    }
  }
}

// Thousands of tiles go into the batch in blocks of whole quads no larger than the batch.
TEST_F(TextureDrawTest, ManyPageTilesAreReservedInLargeBlocks) {
  Graphics_SetCullRect(0, 0, 100, 50, 0);
  TexturePageEntry e{0, 0, 1, 1, 0, 0, 1, 1, 1, 1, static_cast<int16_t>(texture_)};
  const int64_t callsBefore = g_GRBatchCounters.allocCalls;
  ASSERT_TRUE(TPE_DrawTiled(&e, 0, 0, 0, 0, 1, 1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
  EXPECT_EQ(g_GRBatchCounters.allocCalls - callsBefore, 2);
  // 103 columns by 53 rows; the first block holds 16,380 vertices (2,730 quads).
  const std::vector<Vertex> v = Drawn();
  ASSERT_EQ(v.size(), 103u * 53u * 6u);
  const size_t quads[] = {0, 102, 103, 2729, 2730, 103 * 53 - 1};
  for (size_t k : quads) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(v[6 * k + 1].x, -1.0f + static_cast<float>(k % 103), 1e-3);
    EXPECT_NEAR(v[6 * k + 1].y, -1.0f + static_cast<float>(k / 103), 1e-3);
  }
}

// A newer-behaviour game viewing through a 3-D camera draws the entry once, as does a call that
// tiles in neither direction; scales below 0.0001 draw nothing.
TEST_F(TextureDrawTest, PageTilingFallsBackToOneQuad) {
  Graphics_SetCullRect(0, 0, 100, 50, 0);
  static bool newer = false, camera3D = false;
  g_RenderHooks.newerBehaviour = [] { return newer; };
  g_DrawHooks.activeCameraIs3D = [] { return camera3D; };
  struct Case {
    bool newer, camera3D, htiled, vtiled;
    size_t quads;
  };
  const Case cases[] = {
      {true, true, true, true, 1},    {true, false, true, true, 20},
      {false, true, true, true, 20},  {false, false, false, false, 1},
      {true, true, true, false, 1},   {false, false, true, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.newer << c.camera3D << c.htiled << c.vtiled);
    newer = c.newer;
    camera3D = c.camera3D;
    TexturePageEntry e = entry_;
    ASSERT_TRUE(TPE_DrawTiled(&e, 0, 0, 100, 100, 2, 2, c.htiled, c.vtiled, 0, 0, 0, 0, 0xFFFFFF, 1));
    const std::vector<Vertex> v = Drawn();
    ASSERT_EQ(v.size(), c.quads * 6);
    if (c.quads == 1) {
      Point corners[4];
      Box(106, 110, 126, 134, corners);  // TPE_Draw: order A at the scaled offsets
      ExpectQuad(v.data(), kOrderA, corners, 32.0f / 64, 0, 42.0f / 64, 12.0f / 32);
    }
  }
  TexturePageEntry e = entry_;
  EXPECT_FALSE(TPE_DrawTiled(&e, 0, 0, 0, 0, 0.00009f, 1, false, false, 0, 0, 0, 0, 0, 1));
  EXPECT_FALSE(TPE_DrawTiled(&e, 0, 0, 0, 0, 1, -1, true, true, 0, 0, 0, 0, 0, 1));
  EXPECT_EQ(Drawn().size(), 0u);
}

// A draw whose vertices find no memory draws nothing and still succeeds; the same draw draws
// once memory returns. Quads of four vertices, of six, fans and blocks of tiles each take
// their own path.
TEST_F(TextureDrawTest, ADrawWithoutMemoryDrawsNothingAndLaterDraws) {
  Graphics_SetCullRect(0, 0, 100, 50, 0);
  const int32_t t = texture_;
  struct Case {
    const char* what;
    std::function<bool(TexturePageEntry*)> draw;
  };
  const Case cases[] = {
      {"page entry, four vertices", [](TexturePageEntry* e) {
         return TPE_Draw(e, 0, 0, 100, 100, 1, 1, 0, 0xFFFFFF, 1); }},
      {"frame part, six vertices", [](TexturePageEntry* e) {
         return TPE_DrawPart(e, 0, 0, 8, 8, 50, 50, 1, 1, 0, 0xFFFFFF, 1); }},
      {"tiled texture, fans", [t](TexturePageEntry*) {
         return Texture_DrawTiled(t, 0, 0, 0, 0, 1, 1, true, true, 0, 0, 100, 40, 0xFFFFFF, 1); }},
      {"tiled page entry, blocks of quads", [](TexturePageEntry* e) {
         return TPE_DrawTiled(e, 0, 0, 0, 0, 1, 1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TexturePageEntry e = entry_;
    Calls();
    GR_Batch_FreeArray();
    MemoryManager::SetRequestLimit(0);
    const bool drawn = c.draw(&e);
    MemoryManager::SetRequestLimit(UINT64_MAX);
    EXPECT_TRUE(drawn);
    EXPECT_TRUE(Drawn().empty());
    EXPECT_TRUE(c.draw(&e));
    EXPECT_FALSE(Drawn().empty());
  }
}

}  // namespace

}  // namespace texture_draw_test
