// Render and sampler states seen in pixels: each case draws through GR_Batch_AllocVerts into a
// target and reads it back; the expected colour is computed from the state's definition (blend
// equation, comparison, fog and lighting formulas, filtering), exact on flat areas and within 1
// where blending or filtering rounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "support/gpu_fixture.h"

namespace pixel_states_test {

namespace {

using test::GpuFixture;
using test::Rgba;

uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

int Byte(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

bool Near(const Rgba& a, const Rgba& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

// One blend factor of the renderer's numbering for channel value s (source), d (destination)
// with source alpha sa and destination alpha da.
double Factor(int32_t f, double s, double d, double sa, double da, bool alphaChannel) {
  switch (f) {
    case 2: return 1.0;
    case 3: return s;
    case 4: return 1.0 - s;
    case 5: return sa;
    case 6: return 1.0 - sa;
    case 7: return da;
    case 8: return 1.0 - da;
    case 9: return d;
    case 10: return 1.0 - d;
    case 11: return alphaChannel ? 1.0 : std::min(sa, 1.0 - da);
    default: return 0.0;  // 1 zero, and whatever the maps turn into zero
  }
}

TEST_F(GpuFixture, BlendFactorsFollowTheBlendEquation) {
  struct Case {
    int32_t src, dest, srcAlpha, destAlpha;
  };
  // Source and destination colours as bytes (red, green, blue, alpha).
  const double s[4] = {200 / 255.0, 100 / 255.0, 40 / 255.0, 128 / 255.0};
  const double d[4] = {60 / 255.0, 180 / 255.0, 240 / 255.0, 64 / 255.0};
  const uint32_t sWord = 0x802864C8u;
  const uint32_t dWord = 0x40F0B43Cu;
  const Case cases[] = {{5, 6, 5, 6}, {2, 2, 2, 2},  {9, 1, 9, 1},  {7, 8, 7, 8},
                        {4, 10, 4, 10}, {11, 2, 11, 2}, {12, 2, 12, 2}, {3, 4, 3, 4},
                        {2, 1, 1, 2}};
  for (const Case& c : cases) {
    GRTexture* target = BindTarget(16, 16, dWord);
    GR_D3D_SetRenderState(kRSAlphaBlendEnable, 1);
    GR_D3D_SetRenderState(kRSSrcBlend, c.src);
    GR_D3D_SetRenderState(kRSDestBlend, c.dest);
    GR_D3D_SetRenderState(kRSSrcBlendAlpha, c.srcAlpha);
    GR_D3D_SetRenderState(kRSDestBlendAlpha, c.destAlpha);
    Rect(0, 0, 16, 16, sWord);
    int32_t src = GR_BlendToD3D(c.src), dest = GR_BlendToD3D(c.dest);
    int32_t srcA = GR_BlendAlphaToD3D(c.srcAlpha), destA = GR_BlendAlphaToD3D(c.destAlpha);
    double out[4];
    for (int i = 0; i < 3; ++i) {
      out[i] = s[i] * Factor(src, s[i], d[i], s[3], d[3], false) +
               d[i] * Factor(dest, s[i], d[i], s[3], d[3], false);
    }
    out[3] = s[3] * Factor(srcA, s[3], d[3], s[3], d[3], true) +
             d[3] * Factor(destA, s[3], d[3], s[3], d[3], true);
    Rgba expected{Byte(out[0]), Byte(out[1]), Byte(out[2]), Byte(out[3])};
    Rgba got = ReadOne(target, 8, 8);
    EXPECT_TRUE(Near(got, expected, 1))
        << "factors " << c.src << ", " << c.dest << " / " << c.srcAlpha << ", " << c.destAlpha
        << ": got " << got << ", expected " << expected;
  }
  // Blending off writes the source as it is.
  GRTexture* target = BindTarget(16, 16, dWord);
  GR_D3D_SetRenderState(kRSAlphaBlendEnable, 0);
  Rect(0, 0, 16, 16, sWord);
  EXPECT_EQ(ReadOne(target, 8, 8), (Rgba{200, 100, 40, 128}));
}

// Textured quads batched together: all untinted (opaque white), then one quad of the batch
// tinted in alpha only, then one tinted in colour. Each pixel is the texel times the quad's colour
// blended over the target, whichever pixel shader the batch's colours select.
TEST_F(GpuFixture, TexturedQuadsMultiplyByTheirOwnVertexColourInAnyBatch) {
  const uint32_t texel = 0x80285AC8u;  // r 200, g 90, b 40, a 128
  const uint32_t background = 0xFF3C78F0u;
  GRTexture* texture = MakeTexture({texel}, 1, 1);
  const std::vector<std::vector<uint32_t>> batches = {
      {0xFFFFFFFFu, 0xFFFFFFFFu},
      {0xFFFFFFFFu, 0x40FFFFFFu},
      {0xFFFFFFFFu, 0xFF4080FFu},
  };
  for (const auto& colours : batches) {
    GRTexture* target = BindTarget(32, 8, background);
    GR_D3D_SetRenderState(kRSAlphaBlendEnable, 1);
    GR_D3D_SetRenderState(kRSSrcBlend, 5);
    GR_D3D_SetRenderState(kRSDestBlend, 6);
    GR_D3D_SetRenderState(kRSSrcBlendAlpha, 5);
    GR_D3D_SetRenderState(kRSDestBlendAlpha, 6);
    for (size_t q = 0; q < colours.size(); ++q) {
      TexturedRect(texture, 16.0f * q, 0, 16.0f * (q + 1), 8, 0, 0, 1, 1, colours[q]);
    }
    std::vector<Rgba> pixels = ReadAll(target);
    ASSERT_EQ(pixels.size(), 32u * 8u);
    for (size_t q = 0; q < colours.size(); ++q) {
      double s[4], d[4];
      for (int i = 0; i < 4; ++i) {
        s[i] = ((texel >> (8 * i)) & 0xFF) / 255.0 * ((colours[q] >> (8 * i)) & 0xFF) / 255.0;
        d[i] = ((background >> (8 * i)) & 0xFF) / 255.0;
      }
      int out[4];
      for (int i = 0; i < 4; ++i) {
        double blended = i < 3 ? s[i] * s[3] + d[i] * (1 - s[3]) : s[3] * s[3] + d[3] * (1 - s[3]);
        out[i] = Byte(blended);
      }
      Rgba expected{out[0], out[1], out[2], out[3]};
      Rgba got = pixels[4 * 32 + 16 * q + 8];
      EXPECT_TRUE(Near(got, expected, 1))
          << "quad " << q << " colour " << std::hex << colours[q] << ": got " << got
          << ", expected " << expected;
    }
  }
}

TEST_F(GpuFixture, ColourWriteMaskKeepsMaskedChannels) {
  for (int32_t mask = 0; mask < 16; ++mask) {
    GRTexture* target = BindTarget(8, 8, 0x40302010u);
    GR_D3D_SetRenderState(kRSAlphaBlendEnable, 0);
    GR_D3D_SetRenderState(kRSColourWriteEnable, mask);
    Rect(0, 0, 8, 8, 0xF0E0D0C0u);
    Rgba expected{(mask & 1) ? 0xC0 : 0x10, (mask & 2) ? 0xD0 : 0x20, (mask & 4) ? 0xE0 : 0x30,
                  (mask & 8) ? 0xF0 : 0x40};
    EXPECT_EQ(ReadOne(target, 4, 4), expected) << "mask " << mask;
    GR_D3D_SetRenderState(kRSColourWriteEnable, 15);
  }
}

// A first rectangle at depth 0.5, then a second at depth z with the comparison under test.
TEST_F(GpuFixture, DepthComparisonsAndDepthWrites) {
  struct Case {
    int32_t func;
    float z;
    bool firstWritesDepth;
    bool secondDrawn;
  };
  const Case cases[] = {{2, 0.3f, true, true},  {2, 0.7f, true, false}, {5, 0.7f, true, true},
                        {5, 0.3f, true, false}, {3, 0.5f, true, true},  {1, 0.3f, true, false},
                        {8, 0.9f, true, true},  {2, 0.7f, false, true}, {0, 0.9f, true, true}};
  const uint32_t first = 0xFF0000FFu, second = 0xFF00FF00u;
  for (const Case& c : cases) {
    GRTexture* target = BindTarget(8, 8);
    GR_D3D_SetRenderState(kRSAlphaBlendEnable, 0);
    GR_D3D_SetRenderState(kRSZEnable, 1);
    GR_D3D_SetRenderState(kRSZWriteEnable, c.firstWritesDepth ? 1 : 0);
    GR_D3D_SetRenderState(kRSZFunc, 8);
    Rect(0, 0, 8, 8, first, 0.5f);
    GR_Batch_Flush();
    GR_D3D_SetRenderState(kRSZFunc, c.func);
    Rect(0, 0, 8, 8, second, c.z);
    Rgba expected = test::FromWord(c.secondDrawn ? second : first);
    EXPECT_EQ(ReadOne(target, 4, 4), expected)
        << "func " << c.func << " z " << c.z << (c.firstWritesDepth ? "" : " (no depth write)");
    GR_D3D_SetRenderState(kRSZEnable, 0);
  }
}

// Depth written by one draw holds through draws that neither test nor write depth (which the
// device may make without the depth target attached) and is tested again afterwards.
TEST_F(GpuFixture, DepthHoldsThroughDrawsWithoutTheDepthTest) {
  const uint32_t first = 0xFF0000FFu, plain = 0xFF00FF00u, last = 0xFFFF0000u;
  GRTexture* target = BindTarget(8, 8);
  GR_D3D_SetRenderState(kRSAlphaBlendEnable, 0);
  GR_D3D_SetRenderState(kRSZEnable, 1);
  GR_D3D_SetRenderState(kRSZWriteEnable, 1);
  GR_D3D_SetRenderState(kRSZFunc, 8);
  Rect(0, 0, 4, 8, first, 0.3f);  // left half at depth 0.3
  GR_Batch_Flush();
  GR_D3D_SetRenderState(kRSZEnable, 0);
  Rect(0, 0, 8, 8, plain, 0.9f);  // everywhere, no test: depth stays 0.3 left, 1 right
  GR_Batch_Flush();
  EXPECT_EQ(ReadOne(target, 2, 4), test::FromWord(plain));
  GR_D3D_SetRenderState(kRSZEnable, 1);
  GR_D3D_SetRenderState(kRSZFunc, 2);  // less
  Rect(0, 0, 8, 8, last, 0.5f);
  EXPECT_EQ(ReadOne(target, 2, 4), test::FromWord(plain)) << "behind the first draw's depth";
  EXPECT_EQ(ReadOne(target, 6, 4), test::FromWord(last)) << "in front of the cleared depth";
  GR_D3D_SetRenderState(kRSZEnable, 0);
}

// The left half is marked in the stencil buffer; the second draw passes where the comparison
// of the reference with the mark holds.
TEST_F(GpuFixture, StencilMarksAndComparisons) {
  struct Case {
    int32_t func;
    int32_t ref;
    bool leftDrawn, rightDrawn;
  };
  const Case cases[] = {{3, 3, true, false}, {6, 3, false, true}, {8, 0, true, true},
                        {1, 3, false, false}, {2, 2, true, false}};
  for (const Case& c : cases) {
    GRTexture* target = BindTarget(8, 8);
    GR_D3D_SetRenderState(kRSAlphaBlendEnable, 0);
    GR_D3D_SetRenderState(kRSStencilEnable, 1);
    GR_D3D_SetRenderState(kRSStencilFunc, 8);
    GR_D3D_SetRenderState(kRSStencilPass, 3);  // replace
    GR_D3D_SetRenderState(kRSStencilRef, 3);
    GR_D3D_SetRenderState(kRSColourWriteEnable, 0);
    Rect(0, 0, 4, 8, 0xFFFFFFFFu);
    GR_Batch_Flush();
    GR_D3D_SetRenderState(kRSColourWriteEnable, 15);
    GR_D3D_SetRenderState(kRSStencilPass, 1);  // keep
    GR_D3D_SetRenderState(kRSStencilFunc, c.func);
    GR_D3D_SetRenderState(kRSStencilRef, c.ref);
    Rect(0, 0, 8, 8, 0xFF00FF00u);
    Rgba green{0, 255, 0, 255}, black{0, 0, 0, 255};
    EXPECT_EQ(ReadOne(target, 1, 4), c.leftDrawn ? green : black) << "func " << c.func;
    EXPECT_EQ(ReadOne(target, 6, 4), c.rightDrawn ? green : black) << "func " << c.func;
    GR_D3D_SetRenderState(kRSStencilEnable, 0);
  }
}

// Pixels survive the alpha test only with alpha above the reference.
TEST_F(GpuFixture, AlphaTestKeepsAlphaAboveTheReference) {
  struct Case {
    int alpha, ref;
    bool kept;
  };
  const Case cases[] = {{128, 127, true}, {128, 128, false}, {255, 254, true}, {0, 0, false}};
  for (const Case& c : cases) {
    GRTexture* target = BindTarget(8, 8);
    GR_D3D_SetRenderState(kRSAlphaBlendEnable, 0);
    GR_D3D_SetRenderState(kRSAlphaTestEnable, 1);
    GR_D3D_SetRenderState(kRSAlphaRef, c.ref);
    uint32_t colour = (static_cast<uint32_t>(c.alpha) << 24) | 0x0000FF00u;
    Rect(0, 0, 8, 8, colour);
    Rgba expected = c.kept ? Rgba{0, 255, 0, c.alpha} : Rgba{0, 0, 0, 255};
    EXPECT_EQ(ReadOne(target, 4, 4), expected) << "alpha " << c.alpha << " ref " << c.ref;
  }
}

// Fog amount = (view depth - start) / (end - start), clamped, mixing the colour toward the fog
// colour; an empty range counts as a range of 1.
TEST_F(GpuFixture, FogMixesTowardTheFogColourByDepth) {
  struct Case {
    float start, end, z;
  };
  const Case cases[] = {{0.0f, 1.0f, 0.25f}, {0.0f, 1.0f, 0.5f}, {0.2f, 0.6f, 0.5f},
                        {0.5f, 0.5f, 0.75f}, {0.0f, 0.25f, 0.9f}};
  const double colour[3] = {1.0, 0.0, 0.0}, fog[3] = {0.0, 0.0, 1.0};
  for (const Case& c : cases) {
    GRTexture* target = BindTarget(8, 8);
    GR_D3D_SetRenderState(kRSAlphaBlendEnable, 0);
    GR_D3D_SetRenderState(kRSFogEnable, 1);
    GR_D3D_SetRenderState(kRSFogColour, 0xFF0000);
    GR_D3D_SetRenderState(kRSFogStart, static_cast<int32_t>(Bits(c.start)));
    GR_D3D_SetRenderState(kRSFogEnd, static_cast<int32_t>(Bits(c.end)));
    Rect(0, 0, 8, 8, 0xFF0000FFu, c.z);
    double rcp = c.end > c.start ? 1.0 / (c.end - c.start) : 1.0;
    double f = std::clamp((c.z - c.start) * rcp, 0.0, 1.0);
    Rgba expected{Byte(colour[0] + f * (fog[0] - colour[0])), Byte(colour[1] + f * (fog[1] - colour[1])),
                  Byte(colour[2] + f * (fog[2] - colour[2])), 255};
    Rgba got = ReadOne(target, 4, 4);
    EXPECT_TRUE(Near(got, expected, 1)) << "fog " << c.start << ".." << c.end << " at " << c.z
                                        << ": got " << got << ", expected " << expected;
  }
}

// Lit 3-D vertices: the sum of the enabled lights' colours by the facing term, times the vertex
// colour, plus the ambient colour, at most 1.
TEST_F(GpuFixture, LightingSumsDirectionalAndPointLightsWithAmbient) {
  struct Vertex {
    float x, y, z, nx, ny, nz;
    uint32_t colour;
    float u, v;
  };
  struct Case {
    const char* what;
    bool directional, point;
    float pointRange;
    Rgba expected;
  };
  // Directional light (0, 0, 1) of red 0x80 on normal (0, 0, -1): facing 1, red 128/255.
  // Point light of green 0x40 far in front of the surface at (4, 4, -1000): facing within
  // 0.00002 of 1 at every vertex when the range reaches them, nothing when it does not.
  // Ambient blue 0x20 on every case.
  const Case cases[] = {
      {"directional", true, false, 0.0f, {128, 0, 32, 255}},
      {"point in range", false, true, 2000.0f, {0, 64, 32, 255}},
      {"point out of range", false, true, 500.0f, {0, 0, 32, 255}},
      {"both", true, true, 2000.0f, {128, 64, 32, 255}},
  };
  for (const Case& c : cases) {
    GRTexture* target = BindTarget(8, 8);
    GR_D3D_SetRenderState(kRSAlphaBlendEnable, 0);
    GR_D3D_SetRenderState(kRSLighting, 1);
    GR_Light_SetAmbient(0x200000);
    GR_Light_DefineDirection(0, 0.0f, 0.0f, 1.0f, 0x000080);
    GR_Light_Enable(0, c.directional);
    GR_Light_DefinePoint(1, 4.0f, 4.0f, -1000.0f, c.pointRange, 0x004000);
    GR_Light_Enable(1, c.point);
    auto* v = static_cast<Vertex*>(GR_Batch_AllocVerts(kPrimTriangleList, nullptr, 36, 6));
    const float corners[6][2] = {{0, 0}, {8, 0}, {0, 8}, {8, 0}, {8, 8}, {0, 8}};
    for (int i = 0; i < 6; ++i) {
      v[i] = {corners[i][0], corners[i][1], 0.0f, 0.0f, 0.0f, -1.0f, 0xFFFFFFFFu, 0.0f, 0.0f};
    }
    Rgba got = ReadOne(target, 4, 4);
    EXPECT_TRUE(Near(got, c.expected, 1)) << c.what << ": got " << got;
  }
}

// A 2 x 1 texture, black then white, stretched over 64 pixels: point sampling switches at the
// middle, linear sampling ramps between texel centres; wrap repeats it, clamp holds the edge.
TEST_F(GpuFixture, SamplerFilterAndAddressModes) {
  GRTexture* texture = MakeTexture({0xFF000000u, 0xFFFFFFFFu}, 2, 1);
  struct Case {
    bool linear;
    bool clamp;
    float u1;  // u at the right edge
  };
  const Case cases[] = {{false, true, 1.0f}, {true, true, 1.0f}, {false, false, 2.0f},
                        {false, true, 2.0f}};
  for (const Case& c : cases) {
    GRTexture* target = BindTarget(64, 4);
    GR_D3D_SetRenderState(kRSAlphaBlendEnable, 0);
    for (int32_t id : {kSSMagFilter, kSSMinFilter}) GR_D3D_SetSamplerState(0, id, c.linear ? 1 : 0);
    GR_D3D_SetSamplerState(0, kSSMipFilter, 0);
    GR_D3D_SetSamplerState(0, kSSAddressU, c.clamp ? 1 : 0);
    GR_D3D_SetSamplerState(0, kSSAddressV, c.clamp ? 1 : 0);
    TexturedRect(texture, 0, 0, 64, 4, 0.0f, 0.0f, c.u1, 1.0f);
    std::vector<Rgba> row = ReadAll(target);
    ASSERT_EQ(row.size(), 256u);
    for (int x = 0; x < 64; ++x) {
      double u = (x + 0.5) / 64.0 * c.u1;
      double value;
      if (c.linear) {
        double t = std::clamp(u * 2.0 - 0.5, 0.0, 1.0);
        value = t;
      } else {
        double wrapped = c.clamp ? std::min(u, 0.999999) : u - std::floor(u);
        value = wrapped < 0.5 ? 0.0 : 1.0;
      }
      int expected = Byte(value);
      EXPECT_NEAR(row[64 + x].r, expected, c.linear ? 2 : 0)
          << (c.linear ? "linear" : "point") << (c.clamp ? " clamp" : " wrap") << " u1 " << c.u1
          << " at x " << x;
    }
  }
}

// A texture of one level drawn smaller than it is, with every mip filter: the minifying filter
// alone decides (a 2 x 1 texture, black then white, into one pixel whose centre samples u 0.5:
// point gives the white texel, linear the middle grey; the anisotropic mip filter, 2, filters
// linearly whatever the other two say).
TEST_F(GpuFixture, SingleLevelTextureMinifiesWithTheMinFilterWhateverTheMipFilter) {
  GRTexture* texture = MakeTexture({0xFF000000u, 0xFFFFFFFFu}, 2, 1);
  for (int32_t mip : {0, 1, 2}) {
    for (bool linear : {false, true}) {
      GRTexture* target = BindTarget(1, 1);
      GR_D3D_SetRenderState(kRSAlphaBlendEnable, 0);
      for (int32_t id : {kSSMagFilter, kSSMinFilter}) GR_D3D_SetSamplerState(0, id, linear ? 1 : 0);
      GR_D3D_SetSamplerState(0, kSSMipFilter, mip);
      TexturedRect(texture, 0, 0, 1, 1, 0.0f, 0.0f, 1.0f, 1.0f);
      const bool filtered = linear || mip == 2;
      EXPECT_NEAR(ReadOne(target, 0, 0).r, filtered ? 128 : 255, filtered ? 1 : 0)
          << "mip filter " << mip << (linear ? " linear" : " point");
    }
  }
  GR_D3D_SetSamplerState(0, kSSMipFilter, 0);
}

// Mip level 1 made in memory: each pixel the truncated average of a 2 x 2 block, or of a pair
// when the level above is one pixel wide. Sampled alone (both LOD limits 1, point filtering).
TEST_F(GpuFixture, MipLevelsAverageTheLevelAbove) {
  struct Case {
    int32_t w, h;
    std::vector<uint32_t> pixels;
  };
  const Case cases[] = {
      {4, 2, {0xFF000010u, 0xFF000021u, 0xFF0000F0u, 0xFF0000F3u,
              0x80000030u, 0xFF000041u, 0xFF0000F0u, 0xFF0000F1u}},
      {1, 4, {0xFF000001u, 0xFF000004u, 0x40100000u, 0x40200001u}},
  };
  for (const Case& c : cases) {
    GRTexture* texture = MakeTexture(c.pixels, c.w, c.h);
    GR_SetSamplerMipEnable(0, 1);
    int32_t lw = c.w > 1 ? c.w / 2 : 1, lh = c.h > 1 ? c.h / 2 : 1;
    GRTexture* target = BindTarget(lw, lh);
    GR_D3D_SetRenderState(kRSAlphaBlendEnable, 0);
    for (int32_t id : {kSSMagFilter, kSSMinFilter, kSSMipFilter}) GR_D3D_SetSamplerState(0, id, 0);
    GR_D3D_SetSamplerState(0, kSSMinMip, static_cast<int32_t>(Bits(1.0f)));
    GR_D3D_SetSamplerState(0, kSSMaxMip, static_cast<int32_t>(Bits(1.0f)));
    TexturedRect(texture, 0, 0, static_cast<float>(lw), static_cast<float>(lh), 0, 0, 1, 1);
    for (int32_t y = 0; y < lh; ++y) {
      for (int32_t x = 0; x < lw; ++x) {
        std::vector<uint32_t> block;
        if (c.w == 1) {
          block = {c.pixels[2 * y], c.pixels[2 * y + 1]};
        } else {
          for (int dy = 0; dy < 2; ++dy) {
            for (int dx = 0; dx < 2; ++dx) block.push_back(c.pixels[(2 * y + dy) * c.w + 2 * x + dx]);
          }
        }
        int sums[4] = {0, 0, 0, 0};
        for (uint32_t p : block) {
          for (int b = 0; b < 4; ++b) sums[b] += static_cast<int>((p >> (8 * b)) & 0xFF);
        }
        int n = static_cast<int>(block.size());
        Rgba expected{sums[0] / n, sums[1] / n, sums[2] / n, sums[3] / n};
        EXPECT_EQ(ReadOne(target, x, y), expected) << c.w << " x " << c.h << " at " << x << ", " << y;
      }
    }
  }
}

}  // namespace

}  // namespace pixel_states_test
