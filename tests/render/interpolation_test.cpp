// Interpolation of the built-in shaders' varyings: linear in screen space while the projection
// gives every vertex w = 1, perspective-correct otherwise. Both must give the pixels of
// perspective-correct interpolation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "render/render_states.h"
#include "support/gpu_fixture.h"

namespace interpolation_test {

namespace {

using test::GpuFixture;
using test::Rgba;

TEST_F(GpuFixture, OnlyAProjectionThatKeepsWAtOneIsAffine) {
  float pixels[16];
  test::PixelProjection(pixels, kSize, kSize);
  struct Case {
    const char* name;
    int32_t matrix;  // 0 view, 1 projection, 2 world
    int32_t item;    // the item changed from the pixel projection (-1: none)
    float value;
    bool affine;
  };
  const Case cases[] = {
      {"pixel projection", 1, -1, 0.0f, true},
      {"w scaled by 2", 1, 15, 2.0f, false},
      {"w from z (perspective)", 1, 11, 1.0f, false},
      {"w from x", 1, 3, 0.5f, false},
      {"w from y", 1, 7, -0.5f, false},
      {"a view that moves w", 0, 3, 0.25f, false},
      {"a world that moves w", 2, 11, 1.0f, false},
      {"a world that only moves x", 2, 12, 40.0f, true},
  };
  for (const Case& c : cases) {
    for (int32_t id = 0; id < 3; ++id) {
      float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
      if (id == 1) std::memcpy(m, pixels, sizeof m);
      if (id == c.matrix && c.item >= 0) m[c.item] = c.value;
      GR_D3D_SetMatrix(id, m);
    }
    EXPECT_EQ(GR_D3D_ProjectionAffine(), c.affine) << c.name;
  }
}

// Under a perspective projection a texture is mapped perspective-correctly: a quad whose left
// edge has w = 1 and right edge w = 3 reaches u = 1/4 at the middle of the screen, not 1/2.
TEST_F(GpuFixture, APerspectiveProjectionInterpolatesPerspectiveCorrectly) {
  // A 64 x 1 ramp whose texel i has red 4i, sampled nearest: a pixel's red names the texel.
  std::vector<uint32_t> ramp;
  for (uint32_t i = 0; i < 64; ++i) ramp.push_back(0xFF000000u | (4 * i));
  GRTexture* texture = MakeTexture(ramp, 64, 1);
  for (int32_t id : {kSSMagFilter, kSSMinFilter, kSSMipFilter}) GR_D3D_SetSamplerState(0, id, 0);
  GRTexture* target = BindTarget();
  // clip = (2x/W - z, -2y/H + z, z/2, z) for a vertex (x, y, z): a vertex (X z, Y z, z) lands on
  // pixel (X, Y) at depth 1/2 with w = z.
  const float s = 2.0f / kSize;
  const float m[16] = {s, 0, 0, 0, 0, -s, 0, 0, -1, 1, 0.5f, 1, 0, 0, 0, 0};
  GR_D3D_SetMatrix(1, m);
  ASSERT_FALSE(GR_D3D_ProjectionAffine());
  auto* v = static_cast<test::TexturedVertex*>(
      GR_Batch_AllocVerts(kPrimTriangleList, texture, 24, 6));
  const float k = kSize;
  const float l = 1.0f, r = 3.0f;  // w of the left and right edges
  v[0] = {0, 0, 0xFFFFFFFFu, 0 * l, 0 * l, l};
  v[1] = {1, 0, 0xFFFFFFFFu, k * r, 0 * r, r};
  v[2] = {0, 1, 0xFFFFFFFFu, 0 * l, k * l, l};
  v[3] = {1, 0, 0xFFFFFFFFu, k * r, 0 * r, r};
  v[4] = {1, 1, 0xFFFFFFFFu, k * r, k * r, r};
  v[5] = {0, 1, 0xFFFFFFFFu, 0 * l, k * l, l};
  GR_Batch_Flush();
  const std::vector<Rgba> all = ReadAll(target);
  ASSERT_EQ(all.size(), static_cast<size_t>(kSize * kSize));
  for (int32_t x = 2; x < kSize; x += 4) {
    const double f = (x + 0.5) / kSize;       // the pixel centre's share of the way across
    const double u = (f / r) / ((1 - f) / l + f / r);
    const int expected = 4 * static_cast<int>(u * 64);
    const Rgba got = all[static_cast<size_t>(kSize / 2) * kSize + x];
    EXPECT_NEAR(got.r, expected, 4) << "column " << x << " (affine would give "
                                    << 4 * static_cast<int>(f * 64) << ")";
  }
}

// The same scene (tinted and untinted textured quads at odd angles, vertex-colour gradients)
// drawn with a projection that keeps w = 1, which interpolates linearly, and with the same
// projection times two, which interpolates perspective-correctly with w = 2 everywhere: both land
// every vertex on the same point and give every pixel the same value, to the bit.
TEST_F(GpuFixture, AffineAndPerspectiveInterpolationGiveTheSamePixels) {
  std::vector<uint32_t> pattern;
  for (uint32_t i = 0; i < 16 * 16; ++i) pattern.push_back(0xFF000000u | (i * 2654435761u));
  GRTexture* texture = MakeTexture(pattern, 16, 16);
  GR_D3D_SetSamplerState(0, kSSMagFilter, 1);
  GR_D3D_SetSamplerState(0, kSSMinFilter, 1);
  auto draw = [&](float scale) {
    GRTexture* target = BindTarget(kSize, kSize, 0xFF203040u);
    float m[16];
    test::PixelProjection(m, kSize, kSize);
    for (float& item : m) item *= scale;
    GR_D3D_SetMatrix(1, m);
    EXPECT_EQ(GR_D3D_ProjectionAffine(), scale == 1.0f);
    GR_D3D_SetRenderState(kRSAlphaBlendEnable, 1);
    GR_D3D_SetRenderState(kRSSrcBlend, 5);
    GR_D3D_SetRenderState(kRSDestBlend, 6);
    // The first triangle is a draw of its own, untinted; the other two share a tinted draw.
    const uint32_t tints[] = {0xC080FF40u, 0x7F10A0F0u, 0xFFFFFFFFu};
    for (int32_t q = 0; q < 3; ++q) {
      auto* v = static_cast<test::TexturedVertex*>(
          GR_Batch_AllocVerts(kPrimTriangleList, texture, 24, 3));
      const float o = 5.3f * q;
      const auto tint = [&](int32_t i) { return q == 0 ? 0xFFFFFFFFu : tints[(q + i) % 3]; };
      v[0] = {-0.2f, 0.1f, tint(0), 3.7f + o, 1.1f + o, 0};
      v[1] = {1.3f, -0.4f, tint(1), 61.2f - o, 9.9f + o, 0};
      v[2] = {0.4f, 1.7f, tint(2), 17.5f + o, 62.6f - o, 0};
      if (q == 0) GR_Batch_Flush();
    }
    GR_Batch_Flush();
    auto* c = static_cast<test::ColourVertex*>(
        GR_Batch_AllocVerts(kPrimTriangleList, nullptr, 16, 3));
    c[0] = {40.3f, 2.2f, 0, 0x80FF0000u};
    c[1] = {63.1f, 50.7f, 0, 0xFF00FF00u};
    c[2] = {30.9f, 44.4f, 0, 0x400000FFu};
    GR_Batch_Flush();
    return ReadAll(target);
  };
  const std::vector<Rgba> affine = draw(1.0f);
  const std::vector<Rgba> perspective = draw(2.0f);
  ASSERT_EQ(affine.size(), static_cast<size_t>(kSize * kSize));
  ASSERT_EQ(perspective.size(), affine.size());
  int32_t differing = 0, drawn = 0;
  for (size_t i = 0; i < affine.size(); ++i) {
    differing += !(affine[i] == perspective[i]);
    drawn += !(affine[i] == Rgba{0x40, 0x30, 0x20, 0xFF});
  }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(drawn, kSize * kSize / 4) << "the scene covers a good part of the target";
}

}  // namespace

}  // namespace interpolation_test
