// Where drawing lands: top-left origin with y down, rows read back top first, and the clockwise
// front-face rule of culling.
#include <gtest/gtest.h>

#include "support/gpu_fixture.h"

namespace orientation_test {

namespace {

using test::GpuFixture;
using test::Rgba;

TEST_F(GpuFixture, QuadInTheTopLeftQuarterReadsBackInRowsAndColumns0To31) {
  GRTexture* target = BindTarget();
  Rect(0, 0, 32, 32, 0xFF0000FFu);  // opaque red
  std::vector<Rgba> pixels = ReadAll(target);
  ASSERT_EQ(pixels.size(), 64u * 64u);
  int wrong = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      Rgba expected = (x < 32 && y < 32) ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 0, 255};
      if (!(pixels[y * 64 + x] == expected) && wrong++ < 5) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << pixels[y * 64 + x];
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// A triangle listed clockwise on screen is a front face: cull mode 1 removes it, 2 keeps it; a
// counter-clockwise one the other way round; cull mode 0 keeps both.
TEST_F(GpuFixture, CullingFollowsTheClockwiseFrontRule) {
  struct Case {
    int32_t cullMode;
    bool clockwise;
    bool drawn;
  };
  const Case cases[] = {{0, true, true},  {0, false, true}, {1, true, false},
                        {1, false, true}, {2, true, true},  {2, false, false}};
  for (const Case& c : cases) {
    GRTexture* target = BindTarget();
    GR_D3D_SetRenderState(kRSCullMode, c.cullMode);
    auto* v = static_cast<test::ColourVertex*>(GR_Batch_AllocVerts(kPrimTriangleList, nullptr, 16, 3));
    // Clockwise on screen (y down): top-left, top-right, bottom-left.
    v[0] = {0, 0, 0, 0xFF00FF00u};
    v[1] = c.clockwise ? test::ColourVertex{64, 0, 0, 0xFF00FF00u} : test::ColourVertex{0, 64, 0, 0xFF00FF00u};
    v[2] = c.clockwise ? test::ColourVertex{0, 64, 0, 0xFF00FF00u} : test::ColourVertex{64, 0, 0, 0xFF00FF00u};
    Rgba pixel = ReadOne(target, 8, 8);
    EXPECT_EQ(pixel, c.drawn ? (Rgba{0, 255, 0, 255}) : (Rgba{0, 0, 0, 255}))
        << "cull " << c.cullMode << (c.clockwise ? " clockwise" : " counter-clockwise");
  }
}

}  // namespace

}  // namespace orientation_test
