// Nine-slice drawing seen in the vertices the device draws: the all-stretch grid (sizes below the
// borders, mirrored sizes, origin, turn, trimmed frames, colour), the cached tile modes (repeat,
// mirror, one copy, hidden), agreement of the two paths on stretched regions, when the cache is
// rebuilt, and replays larger than one batch reservation.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "draw/textured_draws.h"
#include "sprite/nine_slice.h"
#include "sprite/sprite.h"
#include "support/vm_environment.h"

namespace nine_slice_draw_test {

namespace {

// Nine-slice objects belong to the collector: whatever a test leaves is freed at exit.
[[maybe_unused]] ::testing::Environment* const kFreeObjects = test::AddFreeObjectsAtExit();

using Vertex = test::DrawnVertex;
constexpr float kTexels = 64.0f;  // the texture is 64 x 64: texture coordinates are texels / 64

// One quad of a region as two triangles: its top-left and bottom-right corners, with their
// texture coordinates in texels.
struct Quad {
  float l, t, r, b, uL, vT, uR, vB;
};

// A 30 x 30 frame at (0, 0) of its texture, borders left 5, top 6, right 10, bottom 4: the
// centre is 15 x 20.
class NineSliceDrawTest : public test::TexturedDrawTest {
 protected:
  void SetUp() override {
    TexturedDrawTest::SetUp();
    if (HasFatalFailure()) return;
    texture_ = Texture_CreateEmpty(64, 64, false, 0, 0);
    ASSERT_GE(texture_, 0);
    entries_[0] = {0, 0, 30, 30, 0, 0, 30, 30, 30, 30, static_cast<int16_t>(texture_)};
    entries_[1] = {32, 32, 30, 30, 0, 0, 30, 30, 30, 30, static_cast<int16_t>(texture_)};
    sprite_.name = "spr_panel";
    sprite_.width = 30;
    sprite_.height = 30;
    sprite_.num_subimages = 2;
    sprite_.has_frames = true;
    sprite_.frames = {&entries_[0], &entries_[1]};
    CNineSliceData* d = NineSlice_Create();
    d->left = 5;
    d->top = 6;
    d->right = 10;
    d->bottom = 4;
    d->enabled = true;
    sprite_.SetNineSlice(d);
  }

  CNineSliceData& Slices() { return *sprite_.nineslice; }

  void Draw(float w, float h, float angle = 0, uint32_t colour = 0xFFFFFF, float alpha = 1,
            int32_t frame = 0, bool ignoreOrigin = false) {
    Slices().Draw(100, 200, w, h, angle, colour, alpha, frame, &sprite_, ignoreOrigin);
  }

  int32_t texture_ = -1;
  TexturePageEntry entries_[2]{};
  CSprite sprite_;
};

enum Corner { kTL, kTR, kBL, kBR };
constexpr int kSame[6] = {kTL, kTR, kBL, kBL, kTR, kBR};
constexpr int kMirrored[6] = {kBL, kTR, kTL, kBR, kTR, kBL};

// The 54 vertices of a 4 x 4 grid (positions relative to (100, 200), texels), regions row by row.
void ExpectGrid(const std::vector<Vertex>& v, const float (&X)[4], const float (&Y)[4],
                const float (&U)[4], const float (&V)[4], bool mirrored) {
  ASSERT_EQ(v.size(), 54u);
  const int* order = mirrored ? kMirrored : kSame;
  size_t k = 0;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      for (int i = 0; i < 6; ++i, ++k) {
        SCOPED_TRACE(testing::Message() << "region " << r << "," << c << " vertex " << i);
        const int col = c + (order[i] == kTR || order[i] == kBR ? 1 : 0);
        const int row = r + (order[i] == kBL || order[i] == kBR ? 1 : 0);
        EXPECT_NEAR(v[k].x, 100 + X[col], 1e-4);
        EXPECT_NEAR(v[k].y, 200 + Y[row], 1e-4);
        EXPECT_NEAR(v[k].u * kTexels, U[col], 1e-4);
        EXPECT_NEAR(v[k].v * kTexels, V[row], 1e-4);
        EXPECT_EQ(v[k].z, test::kRecordedDepth);
      }
    }
  }
}

TEST_F(NineSliceDrawTest, AllStretchWritesTheGridDirectly) {
  struct Case {
    const char* what;
    float w, h;
    float X[4], Y[4], U[4], V[4];
    bool mirrored;
  };
  const Case cases[] = {
      {"larger", 50, 40, {0, 5, 40, 50}, {0, 6, 36, 40}, {0, 5, 20, 30}, {0, 6, 26, 30}, false},
      {"frame size", 30, 30, {0, 5, 20, 30}, {0, 6, 26, 30}, {0, 5, 20, 30}, {0, 6, 26, 30}, false},
      // Narrower than the left border: only the left column, cut to the width.
      {"under left", 3, 40, {0, 3, 3, 3}, {0, 6, 36, 40}, {0, 3, 18, 18}, {0, 6, 26, 30}, false},
      // Narrower than both borders: the left column whole, the right one cut, no centre.
      {"under both", 12, 8, {0, 5, 5, 12}, {0, 6, 6, 8}, {0, 5, 20, 27}, {0, 6, 26, 28}, false},
      {"mirrored across",
       -50,
       40,
       {0, -5, -40, -50},
       {0, 6, 36, 40},
       {0, 5, 20, 30},
       {0, 6, 26, 30},
       true},
      {"mirrored down",
       50,
       -40,
       {0, 5, 40, 50},
       {0, -6, -36, -40},
       {0, 5, 20, 30},
       {0, 6, 26, 30},
       true},
      {"mirrored both",
       -50,
       -40,
       {0, -5, -40, -50},
       {0, -6, -36, -40},
       {0, 5, 20, 30},
       {0, 6, 26, 30},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t before = g_GRBatchCounters.allocCalls;
    Draw(c.w, c.h);
    EXPECT_EQ(g_GRBatchCounters.allocCalls - before, 1) << "one reservation";
    ExpectGrid(Drawn(), c.X, c.Y, c.U, c.V, c.mirrored);
  }
  EXPECT_EQ(Slices().cache_rebuilds, 0) << "the direct path leaves the cache alone";
}

TEST_F(NineSliceDrawTest, OriginScalesWithTheDrawAndCanBeIgnored) {
  sprite_.xoffset = 6;
  sprite_.yoffset = 3;
  // 50 / 30 x 6 = 10 across, 40 / 30 x 3 = 4 down.
  Draw(50, 40);
  ExpectGrid(Drawn(), {-10, -5, 30, 40}, {-4, 2, 32, 36}, {0, 5, 20, 30}, {0, 6, 26, 30}, false);
  // Mirrored, the origin is mirrored with the grid.
  Draw(-50, 40);
  ExpectGrid(Drawn(), {10, 5, -30, -40}, {-4, 2, 32, 36}, {0, 5, 20, 30}, {0, 6, 26, 30}, true);
  Draw(50, 40, 0, 0xFFFFFF, 1, 0, true);
  ExpectGrid(Drawn(), {0, 5, 40, 50}, {0, 6, 36, 40}, {0, 5, 20, 30}, {0, 6, 26, 30}, false);
}

TEST_F(NineSliceDrawTest, TurnsAboutThePositionCounterClockwise) {
  Draw(50, 40, 90);
  const auto v = Drawn();
  ASSERT_EQ(v.size(), 54u);
  // Region (0, 0)'s top-left is the pivot; region (0, 2)'s top-right (50, 0) turns to (0, -50);
  // region (2, 0)'s bottom-left (0, 40) to (40, 0).
  EXPECT_NEAR(v[0].x, 100, 1e-3);
  EXPECT_NEAR(v[0].y, 200, 1e-3);
  EXPECT_NEAR(v[2 * 6 + 1].x, 100, 1e-3);
  EXPECT_NEAR(v[2 * 6 + 1].y, 150, 1e-3);
  EXPECT_NEAR(v[6 * 6 + 2].x, 140, 1e-3);
  EXPECT_NEAR(v[6 * 6 + 2].y, 200, 1e-3);
}

TEST_F(NineSliceDrawTest, ColourWordCarriesTheTruncatedAlpha) {
  const struct {
    uint32_t colour;
    float alpha;
    uint32_t word;
  } cases[] = {{0x112233, 0.5f, 0x7F112233},
               {0xFF123456, 1.0f, 0xFF123456},
               {0xABCDEF, 2.0f, 0xFFABCDEF},
               {0xABCDEF, -1.0f, 0x00ABCDEF}};
  for (const auto& c : cases) {
    Draw(50, 40, 0, c.colour, c.alpha);
    for (const Vertex& v : Drawn()) ASSERT_EQ(v.colour, c.word) << std::hex << c.word;
  }
}

// A frame trimmed on its page: 2 pixels cut on the left and on the right.
TEST_F(NineSliceDrawTest, TrimmedFramesLoseTheirCutBorders) {
  entries_[0] = {0, 0, 26, 30, 2, 0, 26, 30, 30, 30, static_cast<int16_t>(texture_)};
  Draw(50, 40);
  ExpectGrid(Drawn(), {2, 5, 40, 48}, {0, 6, 36, 40}, {0, 3, 18, 26}, {0, 6, 26, 30}, false);
}

// The quads of region (1, 1) in a cached draw of 50 x 40: the eight other regions come first
// (four, 24 vertices) and last (four).
std::vector<Quad> CentreQuads(const std::vector<Vertex>& v) {
  std::vector<Quad> quads;
  if (v.size() < 48) return quads;
  for (size_t k = 24; k + 24 < v.size(); k += 6) {
    quads.push_back({v[k].x - 100, v[k].y - 200, v[k + 5].x - 100, v[k + 5].y - 200,
                     v[k].u * kTexels, v[k].v * kTexels, v[k + 5].u * kTexels,
                     v[k + 5].v * kTexels});
  }
  return quads;
}

TEST_F(NineSliceDrawTest, CentreTileModes) {
  struct Case {
    const char* what;
    int32_t mode;
    std::vector<Quad> quads;
  };
  // Centre source (5, 6)-(20, 26), 15 x 20; its region (5, 6)-(40, 36), 35 x 30.
  const Case cases[] = {
      {"repeat",
       1,
       {{5, 6, 20, 26, 5, 6, 20, 26},
        {20, 6, 35, 26, 5, 6, 20, 26},
        {35, 6, 40, 26, 5, 6, 10, 26},
        {5, 26, 20, 36, 5, 6, 20, 16},
        {20, 26, 35, 36, 5, 6, 20, 16},
        {35, 26, 40, 36, 5, 6, 10, 16}}},
      {"mirror",
       2,
       {{5, 6, 20, 26, 5, 6, 20, 26},
        {20, 6, 35, 26, 20, 6, 5, 26},
        {35, 6, 40, 26, 5, 6, 10, 26},
        {5, 26, 20, 36, 5, 26, 20, 16},
        {20, 26, 35, 36, 20, 26, 5, 16},
        {35, 26, 40, 36, 5, 26, 10, 16}}},
      {"one copy", 3, {{5, 6, 20, 26, 5, 6, 20, 26}}},
      {"unknown value, as one copy", 7, {{5, 6, 20, 26, 5, 6, 20, 26}}},
      {"hidden", 4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Slices().tilemode[4] = c.mode;
    Slices().cache_dirty = true;
    Draw(50, 40);
    const auto v = Drawn();
    EXPECT_EQ(v.size(), 48 + 6 * c.quads.size());
    const auto quads = CentreQuads(v);
    ASSERT_EQ(quads.size(), c.quads.size());
    for (size_t i = 0; i < quads.size(); ++i) {
      SCOPED_TRACE(i);
      const Quad& a = quads[i];
      const Quad& e = c.quads[i];
      EXPECT_NEAR(a.l, e.l, 1e-4);
      EXPECT_NEAR(a.t, e.t, 1e-4);
      EXPECT_NEAR(a.r, e.r, 1e-4);
      EXPECT_NEAR(a.b, e.b, 1e-4);
      EXPECT_NEAR(a.uL, e.uL, 1e-4);
      EXPECT_NEAR(a.vT, e.vT, 1e-4);
      EXPECT_NEAR(a.uR, e.uR, 1e-4);
      EXPECT_NEAR(a.vB, e.vB, 1e-4);
    }
  }
}

// With the centre hidden, the cached draw is the direct draw without its centre region: the same
// positions, texture coordinates and triangle orders, turned, mirrored and moved by the origin.
TEST_F(NineSliceDrawTest, CachedStretchRegionsMatchTheDirectPath) {
  sprite_.xoffset = 7;
  sprite_.yoffset = 2;
  const struct {
    float w, h, angle;
    bool ignoreOrigin;
  } cases[] = {{50, 40, 0, false},
               {-50, 40, 0, false},
               {50, -40, 30, false},
               {-50, -40, 200, false},
               {70, 33, 45, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " angle " << c.angle);
    Slices().tilemode[4] = 0;
    Draw(c.w, c.h, c.angle, 0x336699, 0.5f, 0, c.ignoreOrigin);
    auto direct = Drawn();
    ASSERT_EQ(direct.size(), 54u);
    direct.erase(direct.begin() + 24, direct.begin() + 30);
    Slices().tilemode[4] = 4;
    Draw(c.w, c.h, c.angle, 0x336699, 0.5f, 0, c.ignoreOrigin);
    const auto cached = Drawn();
    ASSERT_EQ(cached.size(), direct.size());
    for (size_t k = 0; k < cached.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_NEAR(cached[k].x, direct[k].x, 1e-3);
      EXPECT_NEAR(cached[k].y, direct[k].y, 1e-3);
      EXPECT_FLOAT_EQ(cached[k].u, direct[k].u);
      EXPECT_FLOAT_EQ(cached[k].v, direct[k].v);
      EXPECT_EQ(cached[k].colour, direct[k].colour);
    }
  }
}

// Regions inside the trimmed margin are skipped; the centre's tile starts at the trim.
TEST_F(NineSliceDrawTest, CachedRegionsInsideTheTrimAreSkipped) {
  entries_[0] = {0, 0, 24, 30, 6, 0, 24, 30, 30, 30, static_cast<int16_t>(texture_)};
  Slices().tilemode[4] = 3;
  Draw(50, 40);
  const auto v = Drawn();
  // Left column (source 0..5) lies inside the 6-pixel trim: 3 regions fewer.
  ASSERT_EQ(v.size(), 6u * 6u);
  // The centre, the third quad drawn: x from 5 + 1 to 20, u from the trim edge, 0 to 14.
  const Vertex* q = &v[2 * 6];
  EXPECT_NEAR(q[0].x, 106, 1e-4);
  EXPECT_NEAR(q[5].x, 120, 1e-4);
  EXPECT_NEAR(q[0].u * kTexels, 0, 1e-4);
  EXPECT_NEAR(q[5].u * kTexels, 14, 1e-4);
}

TEST_F(NineSliceDrawTest, CacheIsRebuiltOnlyForANewSizeFrameOrSprite) {
  Slices().tilemode[1] = 1;
  struct Step {
    const char* what;
    std::function<void()> act;
    int32_t rebuilds;
  };
  const Step steps[] = {
      {"first draw", [this] { Draw(50, 40); }, 1},
      {"moved, turned, coloured",
       [this] {
         Slices().Draw(-300, 7, 50, 40, 33, 0x123, 0.2f, 0, &sprite_, false);
         Slices().Draw(5, 5, 50, 40, 270, 0xFFFFFF, 1, 2, &sprite_, true);
       },
       1},
      {"new width", [this] { Draw(51, 40); }, 2},
      {"mirrored width", [this] { Draw(-51, 40); }, 3},
      {"same again", [this] { Draw(-51, 40); }, 3},
      {"new frame", [this] { Draw(-51, 40, 0, 0xFFFFFF, 1, 1); }, 4},
      {"frame 3 wraps to 1", [this] { Draw(-51, 40, 0, 0xFFFFFF, 1, 3); }, 4},
      {"another sprite",
       [this] {
         const int32_t saved = sprite_.index;
         sprite_.index = 9;
         Draw(-51, 40, 0, 0xFFFFFF, 1, 1);
         sprite_.index = saved;
       },
       5},
      {"a border changed",
       [this] {
         Slices().cache_dirty = true;
         Draw(-51, 40, 0, 0xFFFFFF, 1, 1);
       },
       6},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_FALSE(Drawn().empty());
    EXPECT_EQ(Slices().cache_rebuilds, s.rebuilds);
  }
}

TEST_F(NineSliceDrawTest, LargeReplaysAreReservedInWholeTriangleChunks) {
  Slices().tilemode[4] = 1;
  const int64_t before = g_GRBatchCounters.allocCalls;
  Draw(1000, 1000);
  // Centre 985 x 990 in 15 x 20 tiles: 66 x 50; eight other regions. 19,848 vertices go out as
  // 5,461 triangles and the rest.
  EXPECT_EQ(g_GRBatchCounters.allocCalls - before, 2);
  EXPECT_EQ(Drawn().size(), (66u * 50u + 8u) * 6u);
}

TEST_F(NineSliceDrawTest, UnusableFramesAndSpritesDrawNothing) {
  Slices().tilemode[4] = 1;
  entries_[1].texture = 50;  // no such texture
  Draw(50, 40, 0, 0xFFFFFF, 1, 1);
  EXPECT_TRUE(Drawn().empty());
  Slices().tilemode[4] = 0;
  Draw(50, 40, 0, 0xFFFFFF, 1, 1);
  EXPECT_TRUE(Drawn().empty());
  sprite_.type = kSpriteTypeVector;
  Draw(50, 40);
  EXPECT_TRUE(Drawn().empty());
  sprite_.type = kSpriteTypeBitmap;
  sprite_.num_subimages = 0;
  Draw(50, 40);
  EXPECT_TRUE(Drawn().empty());
  Slices().Draw(0, 0, 50, 40, 0, 0xFFFFFF, 1, 0, nullptr, false);
  EXPECT_TRUE(Drawn().empty());
}

// Sprite draws that pass no colour draw nine-slice sprites white and opaque, whatever the draw
// alpha; the transformed draw uses its own colour and alpha.
TEST_F(NineSliceDrawTest, SimpleDrawsIgnoreTheDrawAlpha) {
  sprite_.radius = 50;
  Graphics_SetCullRect(0, 0, 1000, 1000, 0);
  Graphics_InvalidateCullRect();
  Draw_SetAlpha(0.25f);
  sprite_.DrawSimple(0, 100, 100);
  auto v = Drawn();
  ASSERT_EQ(v.size(), 54u);
  for (const Vertex& x : v) EXPECT_EQ(x.colour, 0xFFFFFFFFu);
  sprite_.Draw(0, 100, 100, 1, 1, 0, 0x00FF00, 0.5f);
  v = Drawn();
  ASSERT_EQ(v.size(), 54u);
  for (const Vertex& x : v) EXPECT_EQ(x.colour, 0x7F00FF00u);
}

}  // namespace

}  // namespace nine_slice_draw_test
