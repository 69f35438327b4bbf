// The texture copy drawn as a quad: the copied pixels land where the arithmetic puts them, and
// matrices, viewport and scissor are as before afterwards; the 2-D view it stands on.
#include "render/texture_copy.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/gpu_device.h"
#include "support/gpu_fixture.h"

namespace texture_copy_test {

namespace {

using test::GpuFixture;
using test::Rgba;

constexpr uint32_t kClear = 0xFF402010u;  // (16, 32, 64, 255)
const Rgba kClearRgba{16, 32, 64, 255};

// Source texel (i, j): red 12 i, green 12 j, blue 200, opaque; every texel differs.
uint32_t SourceTexel(int32_t i, int32_t j) {
  return 0xFF000000u | (200u << 16) | static_cast<uint32_t>(j * 12) << 8 |
         static_cast<uint32_t>(i * 12);
}

std::vector<uint32_t> SourcePixels() {
  std::vector<uint32_t> pixels;
  for (int32_t j = 0; j < 16; ++j) {
    for (int32_t i = 0; i < 16; ++i) pixels.push_back(SourceTexel(i, j));
  }
  return pixels;
}

// Rectangles of the 16 x 16 source copied into a 32 x 32 target: each texel lands on one pixel,
// so every pixel is exact; the rest of the target keeps its clear colour.
TEST_F(GpuFixture, ACopiedRectangleLandsPixelForPixel) {
  struct Case {
    const char* name;
    int32_t x, y, sourceX, sourceY, w, h;
  };
  const Case cases[] = {
      {"inner part", 10, 20, 4, 2, 6, 5},
      {"whole source at the origin", 0, 0, 0, 0, 16, 16},
      {"last row and column to the far corner", 31, 31, 15, 15, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GRTexture* source = MakeTexture(SourcePixels(), 16, 16);
    GRTexture* target = BindTarget(32, 32, kClear);
    GR_Texture_Copy(target, c.x, c.y, source, c.sourceX, c.sourceY, c.w, c.h);
    std::vector<Rgba> pixels = ReadAll(target);
    ASSERT_EQ(pixels.size(), 32u * 32u);
    int32_t wrong = 0;
    for (int32_t py = 0; py < 32; ++py) {
      for (int32_t px = 0; px < 32; ++px) {
        bool inside = px >= c.x && px < c.x + c.w && py >= c.y && py < c.y + c.h;
        Rgba expected = inside ? test::FromWord(SourceTexel(px - c.x + c.sourceX,
                                                            py - c.y + c.sourceY))
                               : kClearRgba;
        if (pixels[py * 32 + px] != expected && ++wrong <= 3) {
          ADD_FAILURE() << "pixel (" << px << ", " << py << ") is " << pixels[py * 32 + px]
                        << ", expected " << expected;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// The copy sets its own view over the destination whatever view is current, and gives back
// view, projection and world: the stored matrices and those the next draw uses.
TEST_F(GpuFixture, TheCopyGivesTheMatricesBack) {
  GRTexture* source = MakeTexture(std::vector<uint32_t>(16 * 16, 0xFF0000FFu), 16, 16);
  GRTexture* target = BindTarget(32, 32, kClear);
  const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1};  // 3 pixels right
  const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0.5f, 1};
  GR_D3D_SetMatrix(0, view);
  GR_D3D_SetMatrix(2, world);
  float before[3][16];
  for (int32_t id = 0; id < 3; ++id) GR_D3D_GetMatrix(id, before[id]);

  GR_Texture_Copy(target, 8, 8, source, 0, 0, 4, 4);
  EXPECT_EQ(ReadOne(target, 8, 8), (Rgba{255, 0, 0, 255}));  // not moved by the 3-pixel view
  EXPECT_EQ(ReadOne(target, 11, 11), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(ReadOne(target, 12, 8), kClearRgba);
  for (int32_t id = 0; id < 3; ++id) {
    SCOPED_TRACE(id);
    float after[16];
    GR_D3D_GetMatrix(id, after);
    for (int32_t k = 0; k < 16; ++k) EXPECT_EQ(after[k], before[id][k]) << "element " << k;
  }
  Rect(0, 0, 2, 2, 0xFFFFFFFFu);  // drawn through the restored view: pixels 3 and 4
  EXPECT_EQ(ReadOne(target, 3, 1), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(ReadOne(target, 4, 1), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(ReadOne(target, 2, 1), kClearRgba);
  EXPECT_EQ(ReadOne(target, 5, 1), kClearRgba);
}

// Viewport and scissor come back as last given to the renderer, even when the device's were
// changed behind its back before the copy.
TEST_F(GpuFixture, TheCopyRestoresTheViewportLastSet) {
  GRTexture* source = MakeTexture(std::vector<uint32_t>(16 * 16, 0xFF00FF00u), 16, 16);
  GRTexture* target = BindTarget(32, 32, kClear);
  GR_D3D_Context->SetViewport(0, 0, 8, 8);
  GR_D3D_Context->SetScissor(0, 0, 8, 8);
  GR_Texture_Copy(target, 0, 0, source, 0, 0, 16, 16);
  EXPECT_EQ(g_GRDisplay.viewport[2], 32);
  EXPECT_EQ(g_GRDisplay.viewport[3], 32);
  Rect(0, 0, 32, 32, 0xFFFFFFFFu);
  EXPECT_EQ(ReadOne(target, 31, 31), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(ReadOne(target, 12, 20), (Rgba{255, 255, 255, 255}));
}

// The view over a rectangle maps its top-left corner to the target's top-left corner and its
// size onto the whole target, y downward.
TEST_F(GpuFixture, TheViewDegreesCoversTheTargetWithItsRectangle) {
  GRTexture* target = BindTarget(32, 32, kClear);
  Graphics_SetViewDegrees(8.0f, 4.0f, 16.0f, 8.0f, 0.0f);
  Rect(8, 4, 16, 8, 0xFFFFFFFFu);  // the top-left quarter of the rectangle
  EXPECT_EQ(ReadOne(target, 0, 0), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(ReadOne(target, 15, 15), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(ReadOne(target, 16, 15), kClearRgba);
  EXPECT_EQ(ReadOne(target, 15, 16), kClearRgba);
}

// Textures that cannot be copied leave target and matrices alone.
TEST_F(GpuFixture, ACopyWithoutASourceDoesNothing) {
  GRTexture* target = BindTarget(16, 16, kClear);
  GRTexture* empty = GR_Texture_Create(0, 0, 0, 0, 6);
  textures_.push_back(empty);
  float before[16];
  GR_D3D_GetMatrix(1, before);
  GR_Texture_Copy(target, 0, 0, nullptr, 0, 0, 16, 16);
  GR_Texture_Copy(target, 0, 0, empty, 0, 0, 16, 16);
  GR_Texture_Copy(nullptr, 0, 0, target, 0, 0, 16, 16);
  float after[16];
  GR_D3D_GetMatrix(1, after);
  for (int32_t k = 0; k < 16; ++k) EXPECT_EQ(after[k], before[k]) << "element " << k;
  EXPECT_EQ(ReadOne(target, 8, 8), kClearRgba);
  EXPECT_EQ(GR_Batch_Info().count, 0);
}

}  // namespace

}  // namespace texture_copy_test
