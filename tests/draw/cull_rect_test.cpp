// The cull rectangle of unrotated and rotated views, and the world bounds: the rectangle mapped
// through the inverse world matrix, truncated, rebuilt only when marked stale, and never garbage
// for a world matrix without an inverse.
#include "draw/cull_rect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "draw/graphics_state.h"
#include "support/null_device_fixture.h"

namespace cull_rect_test {

namespace {

using test::NullDeviceFixture;

constexpr float kMax = std::numeric_limits<float>::max();

struct Rect {
  float left, top, right, bottom;
};

TEST(CullRect, ViewsGiveTheBoxAroundTheirRotatedRectangle) {
  struct Case {
    const char* what;
    float x, y, w, h, angle;
    Rect expected;
  };
  const Case cases[] = {
      {"unrotated", 10, 20, 100, 50, 0, {9.001f, 19.001f, 110.999f, 70.999f}},
      {"tiny angle counts as unrotated", 10, 20, 100, 50, 0.0009f, {9.001f, 19.001f, 110.999f, 70.999f}},
      {"tiny negative angle", 10, 20, 100, 50, -0.0009f, {9.001f, 19.001f, 110.999f, 70.999f}},
      // Width and height exchanged about the centre (60, 45).
      {"quarter turn", 10, 20, 100, 50, 90, {35, -5, 85, 95}},
      {"quarter turn back", 10, 20, 100, 50, -90, {35, -5, 85, 95}},
      {"half turn", 10, 20, 100, 50, 180, {10, 20, 110, 70}},
      // A square turned 45 degrees: its diagonal, 100·√2, centred on (50, 50).
      {"eighth turn", 0, 0, 100, 100, 45, {-20.710678f, -20.710678f, 120.710678f, 120.710678f}},
  };
  for (const Case& c : cases) {
    Graphics_SetCullRect(c.x, c.y, c.w, c.h, c.angle);
    const CullRect& r = Graphics_GetCullRect();
    EXPECT_NEAR(r.left, c.expected.left, 1e-3) << c.what;
    EXPECT_NEAR(r.top, c.expected.top, 1e-3) << c.what;
    EXPECT_NEAR(r.right, c.expected.right, 1e-3) << c.what;
    EXPECT_NEAR(r.bottom, c.expected.bottom, 1e-3) << c.what;
  }
}

// Row-vector matrices: scale (sx, sy), then translation (tx, ty) in the last row.
struct World {
  float m[16];
};
World ScaleTranslate(float sx, float sy, float tx, float ty) {
  return {{sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, 1, 0, tx, ty, 0, 1}};
}

TEST_F(NullDeviceFixture, WorldBoundsMapTheCullRectThroughTheInverseWorldMatrix) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  World singular = ScaleTranslate(0, 1, 0, 0);
  World zero{};
  World tiny = ScaleTranslate(1e-20f, 1e-20f, 0, 0);  // inverse overflows
  World notANumber = ScaleTranslate(1, 1, nan, 0);
  struct Case {
    const char* what;
    World world;
    Rect expected;
  };
  const Case cases[] = {
      // The rectangle (-0.999, -0.999, 100.999, 50.999) truncated toward zero.
      {"identity", ScaleTranslate(1, 1, 0, 0), {0, 0, 100, 50}},
      {"translation", ScaleTranslate(1, 1, 10, -20), {-10, 19, 90, 70}},
      {"scale by 2", ScaleTranslate(2, 2, 0, 0), {0, 0, 50, 25}},
      {"mirrored", ScaleTranslate(-1, 1, 0, 0), {-100, 0, 0, 50}},
      {"zero scale", singular, {-kMax, -kMax, kMax, kMax}},
      {"all zero", zero, {-kMax, -kMax, kMax, kMax}},
      {"nearly singular", tiny, {-kMax, -kMax, kMax, kMax}},
      {"not a number", notANumber, {-kMax, -kMax, kMax, kMax}},
      {"identity again", ScaleTranslate(1, 1, 0, 0), {0, 0, 100, 50}},
  };
  Graphics_SetCullRect(0, 0, 100, 50, 0);
  for (const Case& c : cases) {
    // The renderer's matrix setter marks the bounds stale through its hooks table.
    GR_D3D_SetMatrixAndInvalidateCull(2, c.world.m);
    Graphics_UpdateCullRect();
    const WorldBounds& b = Graphics_GetWorldBounds();
    EXPECT_EQ(b.minX, c.expected.left) << c.what;
    EXPECT_EQ(b.minY, c.expected.top) << c.what;
    EXPECT_EQ(b.maxX, c.expected.right) << c.what;
    EXPECT_EQ(b.maxY, c.expected.bottom) << c.what;
  }
}

// Bounds far beyond the int range stay whole numbers without overflowing a conversion.
TEST_F(NullDeviceFixture, HugeWorldBoundsAreTruncatedAsFloats) {
  World shrink = ScaleTranslate(1e-12f, 1e-12f, 0, 0);
  GR_D3D_SetMatrixAndInvalidateCull(2, shrink.m);
  Graphics_SetCullRect(0, 0, 10, 10, 0);
  Graphics_UpdateCullRect();
  const WorldBounds& b = Graphics_GetWorldBounds();
  EXPECT_GT(b.maxX, 1e12f);
  EXPECT_LT(b.minX, -1e11f);
  EXPECT_EQ(b.maxX, std::trunc(b.maxX));
  EXPECT_EQ(b.minY, std::trunc(b.minY));
}

// The bounds are rebuilt once after a change, not on every use.
TEST_F(NullDeviceFixture, WorldBoundsAreRebuiltOnlyWhenStale) {
  Graphics_SetCullRect(0, 0, 100, 50, 0);
  Graphics_InvalidateCullRect();
  Graphics_UpdateCullRect();
  EXPECT_EQ(Graphics_GetWorldBounds().maxX, 100);
  Graphics_SetCullRect(0, 0, 300, 50, 0);
  World moved = ScaleTranslate(1, 1, 5, 0);
  GR_D3D_SetMatrix(2, moved.m);  // the plain setter leaves invalidating to its caller
  Graphics_UpdateCullRect();
  EXPECT_EQ(Graphics_GetWorldBounds().maxX, 100);
  Graphics_InvalidateCullRect();
  Graphics_UpdateCullRect();
  EXPECT_EQ(Graphics_GetWorldBounds().maxX, 295);
  EXPECT_FALSE(g_GraphicsState.worldBoundsStale);
}

}  // namespace

}  // namespace cull_rect_test
