// The primitives seen in the vertices the device draws: which primitive type and vertex format
// each shape uses, where its vertices lie (with the pixel offset on the edges the shape names),
// the colours with the draw alpha, the circle table, and the colour helpers.
#include "draw/draw_primitives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "draw/draw_colour.h"
#include "draw/draw_depth.h"
#include "draw/draw_hooks.h"
#include "platform/memory_manager.h"
#include "support/recorded_draws.h"

namespace draw_primitives_test {

namespace {

using test::DrawnCall;
using test::DrawnVertex;

constexpr float kDepth = 5.0f;

class DrawPrimitivesTest : public test::RecordedDrawsFixture {
 protected:
  void SetUp() override {
    RecordedDrawsFixture::SetUp();
    Draw_InitCircleTable();
    Draw_SetDepth(kDepth);
    Draw_SetAlpha(1.0f);
    Draw_SetColour(0x123456);
    // The batch array grown once, so whether a shape joins the open batch depends on the kinds
    // of primitive alone, not on how much room a fresh array happens to have.
    GR_Batch_AllocVerts(kPrimPointList, nullptr, 24, 1000);
    Calls();
  }
  void TearDown() override {
    g_DrawHooks = DrawHooks{};
    RecordedDrawsFixture::TearDown();
  }
};

// The distinct (x, y) positions of a call's vertices, in first-seen order.
std::vector<std::pair<float, float>> Positions(const DrawnCall& call) {
  std::vector<std::pair<float, float>> out;
  for (const DrawnVertex& v : call.vertices) {
    const std::pair<float, float> p{v.x, v.y};
    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
  }
  return out;
}

TEST(CirclePrecision, IsLimitedAndRoundedDownToAMultipleOfFour) {
  const int32_t cases[][2] = {{2, 4}, {-7, 4}, {4, 4}, {30, 28}, {31, 28}, {64, 64}, {65, 64},
                              {1000, 64}, {24, 24}};
  for (const auto& c : cases) {
    Draw_SetCirclePrecision(c[0]);
    EXPECT_EQ(Draw_GetCirclePrecision(), c[1]) << c[0];
  }
}

TEST(CirclePrecision, TheTableHoldsCosinesAndSinesOfEveryStepAroundTheCircle) {
  for (const int32_t n : {4, 24, 64}) {
    Draw_SetCirclePrecision(n);
    for (int32_t i = 0; i <= n; ++i) {
      const double angle = 2.0 * i * M_PI / n;
      EXPECT_NEAR(Draw_CircleCos(i), std::cos(angle), 1e-5) << n << " " << i;
      EXPECT_NEAR(Draw_CircleSin(i), std::sin(angle), 1e-5) << n << " " << i;
    }
  }
  Draw_InitCircleTable();
  EXPECT_EQ(Draw_GetCirclePrecision(), 24);
}

TEST(ColourWords, PackMergeAndByteConversions) {
  EXPECT_EQ(MakeColour(255, 0, 0), 255u);
  EXPECT_EQ(MakeColour(0x1FF, 0x102, -1), 0xFF02FFu);  // each component keeps its low byte
  EXPECT_EQ(Colour_Pack(0x11, 0x22, 0x33, 0x80), 0x80112233u);
  EXPECT_EQ(Colour_Pack(0x111, 0x222, 0x333, 0), 0x112233u);
  EXPECT_EQ(Colour_SetAlpha(0xAB123456, 0x7F), 0x7F123456u);
  EXPECT_EQ(Colour_ReplaceAlpha(0x00FFFFFF, 0), 0x00FFFFFFu);
  const std::pair<float, int> bytes[] = {{-1.0f, 0}, {0.0f, 0}, {0.5f, 127}, {0.999f, 254},
                                         {1.0f, 255}, {3.0f, 255}, {NAN, 0}};
  for (const auto& [x, byte] : bytes) EXPECT_EQ(Colour_FloatToByte(x), byte) << x;
  // 127.5 goes to the even 128; the top byte of the result is always 0.
  EXPECT_EQ(Colour_Merge(0x000000, 0xFFFFFF, 0.5f), 0x808080u);
  EXPECT_EQ(Colour_Merge(0xFF0000FF, 0xFF00FF00, 0.25f), 0x0040BFu);
}

TEST(ColourWords, TheDrawColourAlwaysCarriesTheDrawAlpha) {
  Draw_SetAlpha(0.5f);
  Draw_SetColour(0xFF00FF00);
  EXPECT_EQ(Draw_GetColour(), 0x7F00FF00u);
  Draw_SetAlpha(1.0f);
  EXPECT_EQ(Draw_GetColour(), 0xFF00FF00u);
  EXPECT_EQ(Draw_GetAlphaByte(), 255);
}

// Switching corner ids between two calls with the same white colour and alpha changes the
// words at once: nothing computed for the other setting is reused.
TEST(ColourWords, SwitchingCornerIdsChangesTheNextWhiteCorners) {
  const uint32_t plain[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  const uint32_t ids[4] = {0xFFFEFFFE, 0xFFFEFFFF, 0xFFFFFFFE, 0xFFFFFFFF};
  for (const bool on : {false, true, false, true, false}) {
    Draw_SetCornerIds(on);
    const uint32_t* words = Draw_GetVertexColours(0xFFFFFF, 1.0f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(words[i], on ? ids[i] : plain[i]) << on << " " << i;
  }
}

TEST_F(DrawPrimitivesTest, EachShapeUsesItsPrimitiveTypeFormatAndVertexCount) {
  struct Case {
    const char* what;
    std::function<void()> draw;
    std::vector<std::array<int32_t, 3>> calls;  // topology, stride, vertices drawn
  };
  // Fans reach the device as triangle lists of 3 (n - 2) vertices; quads are written as the two
  // triangles of their fan, so runs of them batch into one draw.
  const Case cases[] = {
      {"point", [] { Draw_Point(1, 2); }, {{1, 16, 1}}},
      {"line", [] { Draw_Line(1, 2, 3, 4); }, {{2, 16, 2}}},
      {"thick line", [] { Draw_LineWidth(1, 2, 30, 4, 3); }, {{4, 16, 6}}},
      {"zero-length thick line", [] { Draw_LineWidth(5, 5, 5, 5, 3); }, {}},
      {"filled rectangle", [] { Draw_Rectangle(1, 2, 3, 4, 0); }, {{4, 24, 6}}},
      {"two filled rectangles",
       [] { Draw_Rectangle(1, 2, 3, 4, 0); Draw_Rectangle(5, 6, 7, 8, 0); }, {{4, 24, 12}}},
      {"outline rectangle", [] { Draw_Rectangle(1, 2, 3, 4, 1); }, {{3, 24, 5}, {1, 16, 4}}},
      // Any other non-zero byte draws the filled form and still lights the corners.
      {"rectangle with outline byte 2", [] { Draw_Rectangle(1, 2, 3, 4, 2); },
       {{4, 24, 6}, {1, 16, 4}}},
      {"filled triangle", [] { Draw_Triangle(0, 0, 9, 0, 0, 9, 0); }, {{4, 24, 3}}},
      {"outline triangle", [] { Draw_Triangle(0, 0, 9, 0, 0, 9, 1); }, {{3, 24, 4}}},
      {"filled circle", [] { Draw_Circle(20, 20, 8, 0); }, {{4, 16, 72}}},
      {"outline circle", [] { Draw_Circle(20, 20, 8, 1); }, {{3, 16, 25}}},
      {"filled ellipse, precision 8",
       [] { Draw_SetCirclePrecision(8); Draw_Ellipse(0, 0, 20, 10, 0); }, {{4, 16, 24}}},
      {"filled round rectangle", [] { Draw_RoundRect(0, 0, 40, 30, 10, 10, 0); },
       {{4, 24, 3 * (24 + 6 - 2)}}},
      {"outline round rectangle", [] { Draw_RoundRect(0, 0, 40, 30, 10, 10, 1); },
       {{3, 24, 24 + 6}}},
      {"arrow", [] { Draw_Arrow(0, 0, 20, 0, 5); }, {{2, 16, 2}, {4, 24, 3}}},
      {"zero-length arrow", [] { Draw_Arrow(3, 3, 3, 3, 5); }, {}},
      {"button", [] { Draw_Button(0, 0, 20, 20, true); }, {{4, 24, 12}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Draw_InitCircleTable();
    c.draw();
    const std::vector<DrawnCall> calls = Calls();
    ASSERT_EQ(calls.size(), c.calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].topology, c.calls[i][0]) << "call " << i;
      EXPECT_EQ(calls[i].stride, c.calls[i][1]) << "call " << i;
      EXPECT_EQ(calls[i].vertices.size(), static_cast<size_t>(c.calls[i][2])) << "call " << i;
      for (const DrawnVertex& v : calls[i].vertices) EXPECT_EQ(v.z, kDepth);
    }
  }
}

// Only the right and bottom edges get the pixel offset; a whole edge is nudged by 0.01; the
// corners are ordered whichever way they are given.
TEST_F(DrawPrimitivesTest, RectanglesSpanFromTheirLeftTopToOnePixelPastTheirRightBottom) {
  struct Case {
    float x1, y1, x2, y2;
    float left, top, right, bottom;
  };
  const Case cases[] = {
      {0, 0, 10, 10, 0, 0, 11.01f, 11.01f},
      {10, 10, 0, 0, 0, 0, 11.01f, 11.01f},  // the same rectangle given the other way round
      {10, 10, 20, 20, 10, 10, 21.01f, 21.01f},
      {2.5f, 3, 7.5f, 9.25f, 2.5f, 3, 8.5f, 10.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
    Draw_Rectangle(c.x1, c.y1, c.x2, c.y2, 1);
    const std::vector<DrawnCall> calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    const std::pair<float, float> corners[4] = {
        {c.left, c.top}, {c.right, c.top}, {c.right, c.bottom}, {c.left, c.bottom}};
    ASSERT_EQ(calls[0].vertices.size(), 5u);
    for (int i = 0; i < 5; ++i) {
      EXPECT_FLOAT_EQ(calls[0].vertices[i].x, corners[i % 4].first) << i;
      EXPECT_FLOAT_EQ(calls[0].vertices[i].y, corners[i % 4].second) << i;
    }
    ASSERT_EQ(calls[1].vertices.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(calls[1].vertices[i].x, corners[i].first) << "point " << i;
      EXPECT_FLOAT_EQ(calls[1].vertices[i].y, corners[i].second) << "point " << i;
    }
  }
}

TEST_F(DrawPrimitivesTest, GivenColoursTakeTheDrawAlphaAndThePlainFormsTheDrawColour) {
  Draw_SetAlpha(0.5f);
  Draw_RectangleColour(0, 0, 4, 4, 0xFF000001, 0x02, 0x03, 0x04, 1);
  Draw_LineColour(0, 0, 5, 5, 0x0A, 0xFF00000B);
  Draw_Point(1, 1);
  Draw_CircleColour(10, 10, 3, 0x11, 0x22, 1);
  const std::vector<DrawnCall> calls = Calls();
  ASSERT_EQ(calls.size(), 5u);
  const uint32_t rect[5] = {0x7F000001, 0x7F000002, 0x7F000003, 0x7F000004, 0x7F000001};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(calls[0].vertices[i].colour, rect[i]) << i;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(calls[1].vertices[i].colour, rect[i]) << "point " << i;
  EXPECT_EQ(calls[2].vertices[0].colour, 0x7F00000Au);
  EXPECT_EQ(calls[2].vertices[1].colour, 0x7F00000Bu);
  EXPECT_EQ(calls[3].vertices[0].colour, 0x7F123456u);
  for (const DrawnVertex& v : calls[4].vertices) EXPECT_EQ(v.colour, 0x7F000022u);
}

TEST_F(DrawPrimitivesTest, PointsLinesAndTrianglesAreOffsetByOnePixel) {
  Draw_Point(3, 4);
  Draw_Line(1, 2, 7, 9);
  Draw_Triangle(0, 0, 10, 0, 0, 6, 1);
  const std::vector<DrawnCall> calls = Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(Positions(calls[0]), (std::vector<std::pair<float, float>>{{4, 5}}));
  EXPECT_EQ(Positions(calls[1]), (std::vector<std::pair<float, float>>{{2, 3}, {8, 10}}));
  ASSERT_EQ(calls[2].vertices.size(), 4u);
  EXPECT_EQ(Positions(calls[2]), (std::vector<std::pair<float, float>>{{1, 1}, {11, 1}, {1, 7}}));
  EXPECT_EQ(calls[2].vertices[3].x, calls[2].vertices[0].x);  // the outline closes
}

// A horizontal thick line: its quad is 'width' tall around the offset line, the colour of each
// end on its two corners.
TEST_F(DrawPrimitivesTest, AThickLineIsAQuadAroundTheLine) {
  Draw_LineWidthColour(0, 10, 20, 10, 4, 0x01, 0x02);
  const std::vector<DrawnCall> calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  float minY = 1e9f, maxY = -1e9f;
  for (const DrawnVertex& v : calls[0].vertices) {
    minY = std::min(minY, v.y);
    maxY = std::max(maxY, v.y);
    EXPECT_EQ(v.colour & 0xFF, v.x < 10 ? 0x01u : 0x02u) << v.x;
    EXPECT_TRUE(v.x == 1.0f || v.x == 21.0f) << v.x;
  }
  EXPECT_FLOAT_EQ(minY, 9.0f);
  EXPECT_FLOAT_EQ(maxY, 13.0f);
}

// Every edge vertex of a circle lies on it (centre and radius after the offset); the filled
// form fans from the centre in the centre colour.
TEST_F(DrawPrimitivesTest, CircleAndEllipseVerticesLieOnTheShape) {
  Draw_CircleColour(30, 20, 8, 0x0C, 0x0E, 0);
  Draw_Ellipse(0, 0, 20, 10, 1);
  const std::vector<DrawnCall> calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  ASSERT_EQ(calls[0].vertices.size(), 72u);
  for (size_t i = 0; i < 72; ++i) {
    const DrawnVertex& v = calls[0].vertices[i];
    if (i % 3 == 0) {
      EXPECT_EQ(v.x, 31.0f);
      EXPECT_EQ(v.y, 21.0f);
      EXPECT_EQ(v.colour & 0xFF, 0x0Cu);
    } else {
      EXPECT_NEAR(std::hypot(v.x - 31.0f, v.y - 21.0f), 8.0f, 1e-4) << i;
      EXPECT_EQ(v.colour & 0xFF, 0x0Eu);
    }
  }
  // The outline's first and last vertices are the same angle.
  const std::vector<DrawnVertex>& e = calls[1].vertices;
  ASSERT_EQ(e.size(), 25u);
  EXPECT_NEAR(e.front().x, e.back().x, 1e-4);
  EXPECT_NEAR(e.front().y, e.back().y, 1e-4);
  for (const DrawnVertex& v : e) {
    const float dx = (v.x - 11.0f) / 10.0f, dy = (v.y - 6.0f) / 5.0f;
    EXPECT_NEAR(dx * dx + dy * dy, 1.0f, 1e-4);
  }
}

// The outline of a rounded rectangle follows its edge only: vertex 0 is a copy of vertex 1,
// not the centre; every vertex lies inside the offset box.
TEST_F(DrawPrimitivesTest, RoundRectanglesStayInsideTheirBox) {
  for (const uint8_t outline : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(outline));
    Draw_RoundRect(10, 20, 50, 40, 12, 8, outline);
    const std::vector<DrawnCall> calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    for (const DrawnVertex& v : calls[0].vertices) {
      EXPECT_GE(v.x, 11.0f - 1e-4);
      EXPECT_LE(v.x, 51.01f + 1e-4);
      EXPECT_GE(v.y, 21.0f - 1e-4);
      EXPECT_LE(v.y, 41.01f + 1e-4);
    }
    if (outline == 1) {
      EXPECT_EQ(calls[0].vertices[0].x, calls[0].vertices[1].x);
      EXPECT_EQ(calls[0].vertices[0].x, calls[0].vertices.back().x);
    } else {
      EXPECT_FLOAT_EQ(calls[0].vertices[0].x, (11.0f + 51.01f) / 2);  // the fan's centre
    }
  }
}

TEST_F(DrawPrimitivesTest, HealthbarsShortenTowardsTheirDirectionInTheMergedColour) {
  struct Case {
    float amount;
    int32_t direction;
    float left, top, right, bottom;  // the bar before the offset
    uint32_t colour;
  };
  const uint32_t min = 0x0000FF, mid = 0x00FFFF, max = 0x00FF00;
  const Case cases[] = {
      {50, 0, 0, 0, 50, 10, mid},     {100, 0, 0, 0, 100, 10, max},
      {25, 1, 75, 0, 100, 10, Colour_Merge(min, mid, 0.5f)},
      {50, 2, 0, 0, 100, 5, mid},     {50, 3, 0, 5, 100, 10, mid},
      {250, 7, 0, 0, 100, 10, max},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.amount << " dir " << c.direction);
    Draw_Healthbar(0, 0, 100, 10, c.amount, 0x111111, min, mid, max, c.direction, false, false);
    const std::vector<DrawnCall> calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    const DrawnVertex* v = calls[0].vertices.data();
    EXPECT_EQ(v[0].colour, 0xFF000000u | c.colour);
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    for (const DrawnVertex& p : calls[0].vertices) {
      left = std::min(left, p.x);
      right = std::max(right, p.x);
      top = std::min(top, p.y);
      bottom = std::max(bottom, p.y);
    }
    EXPECT_FLOAT_EQ(left, c.left);
    EXPECT_FLOAT_EQ(top, c.top);
    EXPECT_FLOAT_EQ(right, c.right + 1.01f);
    EXPECT_FLOAT_EQ(bottom, c.bottom + 1.01f);
  }
  // Nothing to show: the background and its border only.
  Draw_Healthbar(0, 0, 100, 10, 0, 0x111111, min, mid, max, 0, true, true);
  const std::vector<DrawnCall> calls = Calls();
  ASSERT_EQ(calls.size(), 3u);  // the back, the border strip, its corner points
  EXPECT_EQ(calls[0].vertices[0].colour, 0xFF111111u);
  EXPECT_EQ(calls[1].vertices[0].colour, 0xFF000000u);
}

// The path hook gives a straight path 40 long from (5, 6): ten vertices, one per fraction 1/10.
TEST_F(DrawPrimitivesTest, PathsAreDrawnAsStripsAtTheirOwnPlaceOrMoved) {
  g_DrawHooks.pathPosition = [](int32_t path, float t, float* x, float* y, float* length) {
    if (path != 3) return false;
    *x = 5.0f + 40.0f * t;
    *y = 6.0f;
    *length = 40.0f;
    return true;
  };
  EXPECT_FALSE(Draw_Path(4, 0, 0, true));
  EXPECT_TRUE(Calls().empty());
  struct Case {
    float x, y;
    bool absolute;
    float startX, startY;
  };
  for (const Case& c : {Case{0, 0, true, 5, 6}, Case{100, 200, false, 100, 200}}) {
    SCOPED_TRACE(c.absolute);
    ASSERT_TRUE(Draw_Path(3, c.x, c.y, c.absolute));
    const std::vector<DrawnCall> calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].topology, 3);
    ASSERT_EQ(calls[0].vertices.size(), 10u);
    for (size_t k = 0; k < 10; ++k) {
      EXPECT_NEAR(calls[0].vertices[k].x, c.startX + 4.0f * k, 1e-3) << k;
      EXPECT_EQ(calls[0].vertices[k].y, c.startY);
    }
  }
}

// A path of length 10 gives round(2.5) = 2 vertices (ties to even), a closed one a third; a path
// of length 1 draws nothing.
TEST_F(DrawPrimitivesTest, ClosedPathsGetOneVertexMore) {
  g_DrawHooks.pathPosition = [](int32_t path, float t, float* x, float* y, float* length) {
    *length = path == 1 ? 1.0f : 10.0f;
    *x = *length * t;
    *y = 0.0f;
    return true;
  };
  g_DrawHooks.pathClosed = [](int32_t path) { return path == 2; };
  struct Case {
    int32_t path;
    size_t vertices;
  };
  for (const Case& c : {Case{0, 2}, Case{2, 3}, Case{1, 0}}) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(Draw_Path(c.path, 0, 0, true));
    const std::vector<DrawnCall> calls = Calls();
    if (c.vertices == 0) {
      EXPECT_TRUE(calls.empty());
      continue;
    }
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].vertices.size(), c.vertices);
    // Fractions step by 1/v: the last vertex lies short of the path's end.
    EXPECT_NEAR(calls[0].vertices.back().x, 10.0f * (c.vertices - 1) / c.vertices, 1e-4);
  }
  g_DrawHooks.pathClosed = nullptr;
}

// A shape whose vertices find no memory draws nothing, none of itself, and draws once memory
// returns. An array holding the arrow's shaft but not its head gives the shaft back.
TEST_F(DrawPrimitivesTest, AShapeWithoutMemoryDrawsNothingAndLaterDraws) {
  struct Case {
    const char* name;
    int32_t roomVerts;  // untextured vertices the array holds beforehand (0: a fresh array)
    std::function<void()> draw;
  };
  const Case cases[] = {
      {"point", 0, [] { Draw_Point(1, 2); }},
      {"line", 0, [] { Draw_Line(1, 2, 30, 40); }},
      {"thick line", 0, [] { Draw_LineWidth(1, 2, 30, 40, 3); }},
      {"filled rectangle", 0, [] { Draw_Rectangle(1, 2, 30, 40, 0); }},
      {"outlined rectangle", 0, [] { Draw_Rectangle(1, 2, 30, 40, 1); }},
      {"triangle", 0, [] { Draw_Triangle(1, 2, 30, 2, 1, 40, 0); }},
      {"outlined triangle", 0, [] { Draw_Triangle(1, 2, 30, 2, 1, 40, 1); }},
      {"filled ellipse", 0, [] { Draw_Ellipse(1, 2, 30, 40, 0); }},
      {"outlined ellipse", 0, [] { Draw_Ellipse(1, 2, 30, 40, 1); }},
      {"round rectangle", 0, [] { Draw_RoundRect(1, 2, 30, 40, 5, 5, 0); }},
      {"arrow", 0, [] { Draw_Arrow(1, 2, 30, 40, 5); }},
      {"arrow whose head finds no room", 2, [] { Draw_Arrow(1, 2, 30, 40, 5); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Calls();
    GR_Batch_FreeArray();
    if (c.roomVerts > 0) GR_Batch_AllocVerts(kPrimPointList, nullptr, 16, c.roomVerts);
    Calls();
    MemoryManager::SetRequestLimit(0);
    c.draw();
    MemoryManager::SetRequestLimit(UINT64_MAX);
    EXPECT_TRUE(Calls().empty());
    c.draw();
    EXPECT_FALSE(Calls().empty());
  }
}

}  // namespace

}  // namespace draw_primitives_test
