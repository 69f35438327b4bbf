// Quads reserved as four vertices go to the device with indices. On the real device they must give
// the pixels of the same quads written as six vertices of a triangle list, to the bit, whatever
// the states, colours and shapes, and mixed with other triangles in one batch.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "support/gpu_fixture.h"

namespace indexed_quads_test {

namespace {

using test::GpuFixture;
using test::Rgba;
using test::TexturedVertex;

constexpr int32_t kWidth = 150, kHeight = 90;  // more than one of the rasteriser's 64-pixel tiles

// A 16 x 16 texture of varied colours: a third of the texels transparent, a few half so.
std::vector<uint32_t> QuadTexture(bool binary) {
  std::vector<uint32_t> p;
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 0; x < 16; ++x) {
      const uint32_t colour = ((x * 37u + y * 91u) * 2654435761u) & 0xFFFFFFu;
      uint32_t alpha = (x + y) % 3 == 0 ? 0x00u : 0xFFu;
      if (!binary && (x * y) % 5 == 1) alpha = 0x80u;
      p.push_back(alpha << 24 | colour);
    }
  }
  return p;
}

struct Quad {
  TexturedVertex corner[4];  // drawn as triangles (0, 1, 2) and (2, 3, 0)
};

// The scene's quads: 1:1 at a fractional position, scaled and mirrored, turned with a colour per
// corner, running off the target, and smaller than a pixel.
std::vector<Quad> Scene(uint32_t colour, uint32_t corner) {
  auto rect = [&](float x0, float y0, float x1, float y1, float u0, float u1, float z) {
    return Quad{{{u0, 0, colour, x0, y0, z},
                 {u1, 0, colour, x1, y0, z},
                 {u1, 1, colour, x1, y1, z},
                 {u0, 1, colour, x0, y1, z}}};
  };
  std::vector<Quad> quads = {rect(3.3f, 5.6f, 19.3f, 21.6f, 0, 1, 0.5f),
                             rect(60.7f, 2.2f, 20.9f, 40.1f, 0.1f, 0.9f, 0.5f),
                             rect(120.5f, 60.5f, 170.0f, 120.0f, 0, 1, 0.5f),
                             rect(90.2f, 10.2f, 90.7f, 10.9f, 0, 1, 0.5f)};
  quads.push_back({{{0, 0, colour, 42.0f, 30.0f, 0.25f},
                    {1, 0, corner, 96.6f, 50.0f, 0.25f},
                    {1, 1, colour ^ 0x00406080u, 76.6f, 104.6f, 0.25f},
                    {0, 1, corner ^ 0x00201000u, 22.0f, 84.6f, 0.25f}}});
  return quads;
}

class IndexedQuads : public GpuFixture {
 protected:
  // Draws the scene into a new target, each quad as four vertices or as six, with a triangle of
  // the same texture between the first quads and the rest, and reads the target back.
  std::vector<Rgba> DrawScene(GRTexture* texture, const std::vector<Quad>& quads, bool asQuads) {
    GRTexture* target = BindTarget(kWidth, kHeight, 0x40203040u);
    auto triangle = [&] {
      auto* v = static_cast<TexturedVertex*>(GR_Batch_AllocVerts(kPrimTriangleList, texture, 24, 3));
      v[0] = {0, 0, 0xFFFFFFFFu, 100.0f, 4.0f, 0.75f};
      v[1] = {1, 0, 0xFFFFFFFFu, 140.0f, 30.0f, 0.75f};
      v[2] = {0, 1, 0xFFFFFFFFu, 104.0f, 50.0f, 0.75f};
    };
    for (size_t i = 0; i < quads.size(); ++i) {
      if (i == 2) triangle();
      const TexturedVertex* c = quads[i].corner;
      if (asQuads) {
        TexturedVertex* v = GR_Batch_AllocQuads(texture, 1);
        for (int32_t k = 0; k < 4; ++k) v[k] = c[k];
      } else {
        auto* v = static_cast<TexturedVertex*>(GR_Batch_AllocVerts(kPrimTriangleList, texture, 24, 6));
        v[0] = c[0], v[1] = c[1], v[2] = c[2], v[3] = c[2], v[4] = c[3], v[5] = c[0];
      }
    }
    GR_Batch_Flush();
    return ReadAll(target);
  }
};

TEST_F(IndexedQuads, GiveThePixelsOfSixVertexQuads) {
  struct Case {
    const char* name;
    std::function<void()> states;  // after the normal blend, nearest filtering, no depth test
    bool binary;                   // texels of alpha 0 and 255 only (the unblended path)
    uint32_t colour;
    uint32_t corner;  // one corner of the turned quad
  };
  const Case cases[] = {
      {"normal blend, nearest", [] {}, false, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {"unblended cutout", [] {}, true, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {"tinted per corner", [] {}, true, 0xFF80C0FFu, 0xFF3060F0u},
      {"half alpha", [] {}, false, 0x80FFFFFFu, 0x40FFA0FFu},
      {"linear filtering",
       [] {
         GR_D3D_SetSamplerState(0, kSSMagFilter, 1);
         GR_D3D_SetSamplerState(0, kSSMinFilter, 1);
       },
       false, 0xFFFFFFFFu, 0xFF80FF80u},
      {"additive blend", [] { GR_D3D_SetRenderState(kRSDestBlend, 2); }, false, 0xC0FFFFFFu,
       0xFFFFFFFFu},
      {"depth tested and written",
       [] {
         GR_D3D_SetRenderState(kRSZEnable, 1);
         GR_D3D_SetRenderState(kRSZWriteEnable, 1);
         GR_D3D_SetRenderState(kRSZFunc, 4);
       },
       true, 0xFFFFFFFFu, 0xFFFFFFFFu},
  };
  GRTexture* textures[2] = {MakeTexture(QuadTexture(false), 16, 16),
                            MakeTexture(QuadTexture(true), 16, 16)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NormalBlendStates();
    c.states();
    const std::vector<Quad> quads = Scene(c.colour, c.corner);
    GRTexture* texture = textures[c.binary ? 1 : 0];
    const std::vector<Rgba> general = DrawScene(texture, quads, false);
    const std::vector<Rgba> indexed = DrawScene(texture, quads, true);
    ASSERT_EQ(general.size(), static_cast<size_t>(kWidth * kHeight));
    ASSERT_EQ(indexed.size(), general.size());
    int32_t drawn = 0, differing = 0;
    for (size_t i = 0; i < general.size(); ++i) {
      drawn += !(general[i] == general[0]);  // (0, 0) keeps the clear colour
      differing += !(indexed[i] == general[i]);
    }
    EXPECT_GT(drawn, kWidth * kHeight / 5);
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace

}  // namespace indexed_quads_test
