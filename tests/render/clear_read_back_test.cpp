// Clears, read-back and write-back: clipping to the texture, partial clears through the
// viewport, and failures that give nothing back.
#include "render/clear_read_back.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/gpu_fixture.h"
#include "support/null_device_fixture.h"

namespace clear_read_back_test {

namespace {

using test::GpuFixture;
using test::NullDeviceFixture;
using test::Rgba;

Rgba At(const uint8_t* p, int32_t w, int32_t x, int32_t y) {
  const uint8_t* q = p + (static_cast<size_t>(y) * w + x) * 4;
  return {q[0], q[1], q[2], q[3]};
}

// Rectangles partly or wholly outside a 64 x 64 target: pixels outside read 0, pixels inside
// read the target, and a rectangle that misses it gives nothing.
TEST_F(GpuFixture, ReadBackIsClippedToTheTexture) {
  GRTexture* target = BindTarget(64, 64, 0xFF336699u);
  const Rgba inside{0x99, 0x66, 0x33, 0xFF}, outside{0, 0, 0, 0};
  struct Case {
    int32_t x, y, w, h;
    bool empty;
  };
  const Case cases[] = {{-5, -5, 10, 10, false}, {60, 58, 10, 10, false}, {0, 0, 64, 64, false},
                        {-20, 10, 30, 2, false}, {64, 0, 4, 4, true},     {-10, -10, 10, 10, true},
                        {0, 0, 0, 5, true}};
  for (const Case& c : cases) {
    uint8_t* p = GR_Texture_ReadPixels(target, c.x, c.y, c.w, c.h);
    if (c.empty) {
      EXPECT_EQ(p, nullptr) << c.x << ", " << c.y;
      continue;
    }
    ASSERT_NE(p, nullptr);
    int wrong = 0;
    for (int32_t y = 0; y < c.h; ++y) {
      for (int32_t x = 0; x < c.w; ++x) {
        int32_t tx = c.x + x, ty = c.y + y;
        bool in = tx >= 0 && ty >= 0 && tx < 64 && ty < 64;
        if (!(At(p, c.w, x, y) == (in ? inside : outside))) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << "rectangle at " << c.x << ", " << c.y << " size " << c.w << " x " << c.h;
    MemoryManager::Free(p);
  }
}

TEST_F(GpuFixture, WriteBackChangesExactlyTheClippedBlock) {
  struct Case {
    int32_t x, y, w, h;
  };
  const Case cases[] = {{10, 10, 20, 20}, {-5, -5, 20, 20}, {90, 95, 20, 20}};
  for (const Case& c : cases) {
    GRTexture* target = BindTarget(100, 100, 0xFF000000u);
    std::vector<uint8_t> block(static_cast<size_t>(c.w) * c.h * 4);
    for (int32_t y = 0; y < c.h; ++y) {
      for (int32_t x = 0; x < c.w; ++x) {
        uint8_t* q = &block[(static_cast<size_t>(y) * c.w + x) * 4];
        q[0] = static_cast<uint8_t>(x * 10);
        q[1] = static_cast<uint8_t>(y * 10);
        q[2] = 7;
        q[3] = 255;
      }
    }
    GR_Texture_WritePixels(block.data(), target, c.x, c.y, c.w, c.h);
    std::vector<Rgba> all = ReadAll(target);
    ASSERT_EQ(all.size(), 10000u);
    int wrong = 0;
    for (int32_t y = 0; y < 100; ++y) {
      for (int32_t x = 0; x < 100; ++x) {
        int32_t bx = x - c.x, by = y - c.y;
        bool in = bx >= 0 && by >= 0 && bx < c.w && by < c.h;
        Rgba expected = in ? Rgba{bx * 10, by * 10, 7, 255} : Rgba{0, 0, 0, 255};
        if (!(all[y * 100 + x] == expected)) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << "block at " << c.x << ", " << c.y;
  }
}

// With the viewport on a sub-rectangle the clear is drawn: only that rectangle changes, to the
// colour a whole-target clear gives (red stays red), and with depth it takes the given depth
// there (a later draw at a depth between passes outside only).
TEST_F(GpuFixture, AClearInsideASmallerViewportChangesOnlyThatRectangle) {
  GRTexture* target = BindTarget(32, 32, 0xFF0000FFu);
  GR_D3D_SetViewport(8, 8, 16, 16);
  GR_D3D_Clear(0xFF00FF00u, 0.25f, 3);
  GR_D3D_SetViewport(0, 0, 32, 32);
  std::vector<Rgba> all = ReadAll(target);
  ASSERT_EQ(all.size(), 1024u);
  int wrong = 0;
  for (int32_t y = 0; y < 32; ++y) {
    for (int32_t x = 0; x < 32; ++x) {
      bool in = x >= 8 && x < 24 && y >= 8 && y < 24;
      if (!(all[y * 32 + x] == (in ? Rgba{0, 255, 0, 255} : Rgba{255, 0, 0, 255}))) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  // Red and a blue-green mix, drawn inside the viewport, read back as a whole clear does.
  for (const uint32_t colour : {0xFF0000FFu, 0xFF804020u}) {
    SCOPED_TRACE(colour);
    GR_D3D_SetViewport(4, 4, 4, 4);
    GR_D3D_Clear(colour, 1.0f, 1);
    GR_D3D_SetViewport(0, 0, 32, 32);
    const Rgba expected{static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                        static_cast<int>((colour >> 16) & 0xFF), 255};
    EXPECT_EQ(ReadOne(target, 5, 5), expected);
    EXPECT_EQ(ReadOne(target, 2, 2), (Rgba{255, 0, 0, 255}));
  }
  GR_D3D_SetRenderState(kRSAlphaBlendEnable, 0);
  GR_D3D_SetRenderState(kRSZEnable, 1);
  GR_D3D_SetRenderState(kRSZFunc, 2);
  Rect(0, 0, 32, 32, 0xFFFF0000u, 0.5f);  // blue where depth 0.5 < stored depth
  EXPECT_EQ(ReadOne(target, 12, 12), (Rgba{0, 255, 0, 255}));  // depth 0.25 kept it
  EXPECT_EQ(ReadOne(target, 2, 2), (Rgba{0, 0, 255, 255}));    // depth 1.0 let it through
}

// A whole-target clear clears every colour target bound, whichever slots hold them (target 0 is
// cleared through the draw framebuffer, the others apart), and leaves alone a texture that is not
// bound; a draw after it lands in target 0 over the cleared colour.
TEST_F(GpuFixture, AWholeTargetClearClearsEachBoundColourTarget) {
  struct Case {
    const char* name;
    bool slot0, slot1;
  };
  const Case cases[] = {{"target 0", true, false},
                        {"targets 0 and 1", true, true},
                        {"target 1 only", false, true}};
  const std::vector<uint8_t> red = [] {
    std::vector<uint8_t> p;
    for (int32_t i = 0; i < 16 * 16; ++i) p.insert(p.end(), {255, 0, 0, 255});
    return p;
  }();
  const Rgba green{0, 255, 0, 255}, blue{0, 0, 255, 255}, redPixel{255, 0, 0, 255};
  GR_D3D_SetRenderState(kRSAlphaBlendEnable, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GRTexture* t[3];
    for (GRTexture*& texture : t) {
      texture = BindTarget(16, 16);
      GR_Texture_WritePixels(red.data(), texture, 0, 0, 16, 16);
    }
    GR_Surface_SetTarget(0, c.slot0 ? t[0] : nullptr);
    GR_Surface_SetTarget(1, c.slot1 ? t[1] : nullptr);
    GR_D3D_SetViewport(0, 0, 16, 16);
    GR_D3D_Clear(0xFF00FF00u, 1.0f, 1);
    if (c.slot0 && !c.slot1) {
      Rect(0, 0, 4, 4, 0xFFFF0000u);
      GR_Batch_Flush();
    }
    GR_Surface_SetTarget(1, nullptr);
    GR_Surface_SetTarget(0, t[2]);
    for (int32_t i = 0; i < 3; ++i) {
      const bool cleared = (i == 0 && c.slot0) || (i == 1 && c.slot1);
      const std::vector<Rgba> all = ReadAll(t[i]);
      ASSERT_EQ(all.size(), 256u);
      int32_t wrong = 0;
      for (int32_t p = 0; p < 256; ++p) {
        const bool drawn = i == 0 && c.slot0 && !c.slot1 && p % 16 < 4 && p / 16 < 4;
        wrong += !(all[p] == (drawn ? blue : cleared ? green : redPixel));
      }
      EXPECT_EQ(wrong, 0) << "texture " << i;
    }
  }
}

// A texture whose device objects cannot be made reads back as nothing, without touching memory.
// Render targets, single-sampled or drawn into samples and resolved, give back each channel in
// its place: the clear, an opaque draw and written pixels.
TEST_F(GpuFixture, RenderTargetsKeepEachChannelInItsPlace) {
  for (int32_t aa : {0, 4}) {
    SCOPED_TRACE(aa);
    GR_D3D_SetAALevel(aa);
    ASSERT_EQ(g_GRDisplay.aaLevel, aa);
    GRTexture* target = BindTarget(kSize, kSize, 0x80402010u);
    Rect(8.0f, 8.0f, 24.0f, 24.0f, 0xFF306090u);
    GR_Batch_Flush();
    const uint32_t written[4] = {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u};
    GR_Texture_WritePixels(reinterpret_cast<const uint8_t*>(written), target, 40, 40, 2, 2);
    EXPECT_EQ(ReadOne(target, 2, 2), (Rgba{0x10, 0x20, 0x40, 0x80}));
    EXPECT_EQ(ReadOne(target, 12, 12), (Rgba{0x90, 0x60, 0x30, 0xFF}));
    EXPECT_EQ(ReadOne(target, 40, 40), (Rgba{0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(ReadOne(target, 41, 41), (Rgba{0x00, 0xFF, 0xEE, 0xDD}));
  }
}

TEST_F(NullDeviceFixture, ReadBackOfATextureWithoutDeviceObjectsGivesNothing) {
  GRTexture* t = GR_Texture_Create(20000, 8, 0, 2, 6);
  ::testing::internal::CaptureStderr();
  uint8_t* p = GR_Texture_ReadPixels(t, 0, 0, 4, 4);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(p, nullptr);
  GR_Texture_Destroy(t);
}

}  // namespace

}  // namespace clear_read_back_test
