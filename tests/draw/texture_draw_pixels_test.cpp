// Texture drawing seen in pixels on the software OpenGL device: a turned texture, a clipped frame
// part of a page entry and a tiled texture land texel for texel where the arithmetic puts them.
// Every texel lands on one pixel centre, so filtering cannot blur the result.
#include <gtest/gtest.h>

#include <vector>

#include "draw/draw_colour.h"
#include "draw/draw_depth.h"
#include "draw/texture_draw.h"
#include "sprite/texture_table.h"
#include "support/gpu_fixture.h"

namespace texture_draw_pixels_test {

namespace {

using test::Rgba;

constexpr uint32_t kClear = 0xFF402010u;  // (16, 32, 64, 255)
const Rgba kClearRgba{16, 32, 64, 255};
constexpr float kQuarterTurn = 1.5707964f;

// Texel (i, j): red 12 i + 20, green 12 j + 20, blue 200, opaque; every texel differs.
uint32_t Texel(int32_t i, int32_t j) {
  return 0xFF000000u | (200u << 16) | static_cast<uint32_t>(j * 12 + 20) << 8 |
         static_cast<uint32_t>(i * 12 + 20);
}

class TextureDrawPixels : public test::GpuFixture {
 protected:
  void SetUp() override {
    GpuFixture::SetUp();
    Draw_SetDepth(0.0f);
    Draw_SetCornerIds(false);
  }
  void TearDown() override {
    Texture_FreeAll();
    GpuFixture::TearDown();
  }

  // A w x h texture-table entry of Texel (i, j).
  static int32_t MakeEntry(int32_t w, int32_t h) {
    std::vector<uint32_t> pixels;
    for (int32_t j = 0; j < h; ++j) {
      for (int32_t i = 0; i < w; ++i) pixels.push_back(Texel(i, j));
    }
    return Texture_Create(w, h, pixels.data(), static_cast<uint32_t>(pixels.size() * 4));
  }

  // Compares every pixel of the 32 x 32 target with 'expected' (x, y) → colour word or 0 for
  // the clear colour; reports the first few that differ.
  template <typename Expected>
  void ExpectPixels(GRTexture* target, Expected expected) {
    GR_Batch_Flush();
    const std::vector<Rgba> pixels = ReadAll(target);
    ASSERT_EQ(pixels.size(), 32u * 32u);
    int32_t wrong = 0;
    for (int32_t y = 0; y < 32; ++y) {
      for (int32_t x = 0; x < 32; ++x) {
        const uint32_t word = expected(x, y);
        const Rgba want = word != 0 ? test::FromWord(word) : kClearRgba;
        if (pixels[y * 32 + x] != want && ++wrong <= 4) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << pixels[y * 32 + x]
                        << ", expected " << want;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
};

// A quarter turn counter-clockwise about (10, 20): texel (i, j) lands on pixel (10 + j, 19 - i).
TEST_F(TextureDrawPixels, AQuarterTurnStandsTheImageOnItsLeftEdge) {
  const int32_t t = MakeEntry(4, 4);
  ASSERT_GE(t, 0);
  GRTexture* target = BindTarget(32, 32, kClear);
  ASSERT_TRUE(Texture_Draw(t, 0, 0, 10, 20, 1, 1, kQuarterTurn, 0xFFFFFF, 1));
  ExpectPixels(target, [](int32_t x, int32_t y) -> uint32_t {
    const int32_t i = 19 - y, j = x - 10;
    return i >= 0 && i < 4 && j >= 0 && j < 4 ? Texel(i, j) : 0;
  });
}

// The page entry's trimmed image is texels (2, 1)..(5, 4) of an 8 x 8 texture, at (1, 2) in its
// frame. The frame part (0, 0, 3, 4) drawn at (10, 10) keeps frame pixels (1..2, 2..3): texels
// (2..3, 1..2) on pixels (11..12, 12..13).
TEST_F(TextureDrawPixels, AFramePartShowsOnlyTheTrimmedImageInsideIt) {
  const int32_t t = MakeEntry(8, 8);
  ASSERT_GE(t, 0);
  TexturePageEntry e{2, 1, 4, 4, 1, 2, 4, 4, 8, 8, static_cast<int16_t>(t)};
  GRTexture* target = BindTarget(32, 32, kClear);
  ASSERT_TRUE(TPE_DrawPart(&e, 0, 0, 3, 4, 10, 10, 1, 1, 0, 0xFFFFFF, 1));
  ExpectPixels(target, [](int32_t x, int32_t y) -> uint32_t {
    return x >= 11 && x <= 12 && y >= 12 && y <= 13 ? Texel(x - 11 + 2, y - 12 + 1) : 0;
  });
}

// A 4 x 4 texture tiled both ways from (2, 1) over the whole target: pixel (x, y) shows texel
// ((x + 2) mod 4, (y + 3) mod 4).
TEST_F(TextureDrawPixels, ATiledTextureCoversTheAreaSeamlessly) {
  const int32_t t = MakeEntry(4, 4);
  ASSERT_GE(t, 0);
  GRTexture* target = BindTarget(32, 32, kClear);
  ASSERT_TRUE(Texture_DrawTiled(t, 0, 0, 2, 1, 1, 1, true, true, 0, 0, 32, 32, 0xFFFFFF, 1));
  ExpectPixels(target, [](int32_t x, int32_t y) { return Texel((x + 2) % 4, (y + 3) % 4); });
}

}  // namespace

}  // namespace texture_draw_pixels_test
