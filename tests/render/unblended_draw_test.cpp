// Draws at full vertex alpha of textures whose texels all have alpha 0 or 255 go without blending
// under the normal blend, sampled nearest: a texel of alpha 0 is discarded, any other written as
// it is (times the vertex colour when tinted).
// The pixels must be those of the blended draw, to the bit, in every case the path takes, and
// the cases it must not take must blend.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "render/clear_read_back.h"
#include "support/gpu_fixture.h"

namespace unblended_draw_test {

namespace {

using test::GpuFixture;
using test::Rgba;

// A 16 x 16 texture of varied colours, a third of its texels of alpha 0 (with colours of their
// own, which blending ignores) and the rest of alpha 255.
std::vector<uint32_t> CutoutPixels() {
  std::vector<uint32_t> p;
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 0; x < 16; ++x) {
      const uint32_t colour = ((x * 37u + y * 91u) * 2654435761u) & 0xFFFFFFu;
      p.push_back(((x + y) % 3 == 0 ? 0x00000000u : 0xFF000000u) | colour);
    }
  }
  return p;
}

TEST_F(GpuFixture, OnlyTexturesOfAlphaZeroAndFullAreMarkedBinary) {
  struct Case {
    const char* name;
    uint32_t odd;  // one texel among opaque ones
    bool binary;
  };
  const Case cases[] = {{"alpha 0", 0x00123456u, true},   {"alpha 255", 0xFF123456u, true},
                        {"alpha 1", 0x01123456u, false},  {"alpha 128", 0x80123456u, false},
                        {"alpha 254", 0xFE123456u, false}};
  for (const Case& c : cases) {
    std::vector<uint32_t> pixels(64, 0xFF808080u);
    pixels[37] = c.odd;
    GRTexture* t = MakeTexture(pixels, 8, 8);
    GR_Texture_EnsureGPU(t, true, -1);
    ASSERT_NE(t->gpu, nullptr) << c.name;
    EXPECT_EQ(t->gpu->binaryAlpha, c.binary) << c.name;
  }
  // Pixels written into a binary texture may have any alpha: it is no longer marked.
  GRTexture* t = MakeTexture(CutoutPixels(), 16, 16);
  GR_Texture_EnsureGPU(t, true, -1);
  ASSERT_TRUE(t->gpu->binaryAlpha);
  const uint32_t half = 0x80FFFFFFu;
  GR_Texture_WritePixels(reinterpret_cast<const uint8_t*>(&half), t, 3, 3, 1, 1);
  EXPECT_FALSE(t->gpu->binaryAlpha);
}

// The same scene (axis-aligned, scaled and rotated quads of the binary texture over a target of
// alpha below 255) drawn as the states and the texture's mark choose, and with the mark cleared,
// which always blends: the pixels must agree in every case, and only the cases the path may take
// go without blending.
TEST_F(GpuFixture, UnblendedDrawsGiveThePixelsOfBlendedOnes) {
  struct Case {
    const char* name;
    std::function<void()> states;  // after the normal blend, nearest filtering, no depth test
    uint32_t colour;               // every vertex's colour
    int32_t unblended;             // of the two groups (rectangles, turned quad), those unblended
    uint32_t corner = 0;           // when not 0: the colour of one corner of the turned quad
  };
  const Case cases[] = {
      {"normal blend, nearest", [] {}, 0xFFFFFFFFu, 2},
      {"source alpha factor one", [] { GR_D3D_SetRenderState(kRSSrcBlendAlpha, 2); },
       0xFFFFFFFFu, 2},
      {"depth test without depth writes",
       [] {
         GR_D3D_SetRenderState(kRSZEnable, 1);
         GR_D3D_SetRenderState(kRSZWriteEnable, 0);
         GR_D3D_SetRenderState(kRSZFunc, 4);
       },
       0xFFFFFFFFu, 2},
      {"tinted", [] {}, 0xFF80C0FFu, 2},
      {"tinted per vertex", [] {}, 0xFF3060F0u, 2, 0xFFF0A010u},
      {"half vertex alpha", [] {}, 0x80FFFFFFu, 0},
      {"tinted, one corner at alpha 254", [] {}, 0xFF80C0FFu, 1, 0xFE80C0FFu},
      {"linear filtering",
       [] {
         GR_D3D_SetSamplerState(0, kSSMagFilter, 1);
         GR_D3D_SetSamplerState(0, kSSMinFilter, 1);
       },
       0xFFFFFFFFu, 0},
      {"additive blend", [] { GR_D3D_SetRenderState(kRSDestBlend, 2); }, 0xFFFFFFFFu, 0},
      {"depth written", [] {
         GR_D3D_SetRenderState(kRSZEnable, 1);
         GR_D3D_SetRenderState(kRSZWriteEnable, 1);
         GR_D3D_SetRenderState(kRSZFunc, 2);
       },
       0xFFFFFFFFu, 0},
  };
  GRTexture* texture = MakeTexture(CutoutPixels(), 16, 16);
  GR_Texture_EnsureGPU(texture, true, -1);
  ASSERT_NE(texture->gpu, nullptr);
  ASSERT_TRUE(texture->gpu->binaryAlpha);
  auto draw = [&](const Case& c, bool marked, int32_t* unblended) {
    GRTexture* target = BindTarget(kSize, kSize, 0x40203040u);
    texture->gpu->binaryAlpha = marked;
    NormalBlendStates();
    c.states();
    const int64_t before = g_GRBatchCounters.unblendedDraws;
    TexturedRect(texture, 3.3f, 5.6f, 19.3f, 21.6f, 0, 0, 1, 1, c.colour);        // 1:1
    TexturedRect(texture, 20.7f, 2.2f, 61.9f, 30.1f, 0, 0, 1, 1, c.colour);       // scaled
    TexturedRect(texture, 40.0f, 20.0f, 28.0f, 44.0f, 0.1f, 0, 0.9f, 1, c.colour);  // mirrored
    GR_Batch_Flush();
    const int64_t afterRects = g_GRBatchCounters.unblendedDraws;
    // A quad turned by about 30 degrees and scaled by 2.5, over the others.
    auto* v = static_cast<test::TexturedVertex*>(
        GR_Batch_AllocVerts(kPrimTriangleList, texture, 24, 6));
    const test::TexturedVertex a{0, 0, c.colour, 12.0f, 30.0f, 0.25f};
    const test::TexturedVertex b{1, 0, c.colour, 46.6f, 50.0f, 0.25f};
    const test::TexturedVertex d{1, 1, c.corner != 0 ? c.corner : c.colour, 26.6f, 84.6f, 0.25f};
    const test::TexturedVertex e{0, 1, c.colour, -8.0f, 64.6f, 0.25f};
    v[0] = a, v[1] = b, v[2] = d, v[3] = d, v[4] = e, v[5] = a;
    GR_Batch_Flush();
    // Under depth writes, a red square behind the quads: it shows wherever they wrote no depth.
    if (g_GRStates.depthWrite && g_GRStates.render[kRSZEnable] != 0) {
      Rect(0.0f, 0.0f, kSize, kSize, 0xFF0000FFu, 0.5f);
      GR_Batch_Flush();
    }
    *unblended = (afterRects > before) + (g_GRBatchCounters.unblendedDraws > afterRects);
    return ReadAll(target);
  };
  for (const Case& c : cases) {
    int32_t unblended = 0, blended = 0;
    const std::vector<Rgba> fast = draw(c, true, &unblended);
    const std::vector<Rgba> general = draw(c, false, &blended);
    ASSERT_EQ(fast.size(), static_cast<size_t>(kSize * kSize)) << c.name;
    ASSERT_EQ(general.size(), fast.size()) << c.name;
    int32_t differing = 0;
    for (size_t i = 0; i < fast.size(); ++i) differing += !(fast[i] == general[i]);
    EXPECT_EQ(differing, 0) << c.name;
    EXPECT_EQ(unblended, c.unblended) << c.name;
    EXPECT_EQ(blended, 0) << c.name;
  }
}

}  // namespace

}  // namespace unblended_draw_test
