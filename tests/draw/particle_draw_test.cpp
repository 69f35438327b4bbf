// Drawing particles on a device that records its draws: shape particles go into the batch as
// six vertices about their whole-pixel centre with the particle's colour and alpha, and the
// blend mode changes only between particles of different blending, so two additive particles
// around a normal one make three draws, and the normal mode is wanted again afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>
#include <vector>

#include "draw/gpu_state.h"
#include "draw/particle_system.h"
#include "draw/particle_types.h"
#include "render/render_hooks.h"
#include "sprite/program_images.h"
#include "support/recorded_draws.h"

namespace particle_draw_test {

namespace {

class ParticleDraw : public test::RecordedDrawsFixture {
 protected:
  void SetUp() override {
    RecordedDrawsFixture::SetUp();
    savedHooks_ = g_RenderHooks;
    g_RenderHooks.gpuStateFlush = GPUState_Flush;
    g_RenderHooks.gpuStateAnyDirty = GPUState_AnyDirty;
    GPUState_SetDefaults();
    GPUState_ApplyAll();
    EmbeddedImage_SetTable(kProgramImageBlock, kProgramImageBlockBytes);
    Particle_Init();
    Particle_CreateTextures();
    ps_ = ParticleSystem_Create(-1, true);
    Calls();
  }
  void TearDown() override {
    Particle_FreeAll();
    g_RenderHooks = savedHooks_;  // as start-up installed them, for the tests after this one
    RecordedDrawsFixture::TearDown();
  }
  int32_t Type(bool additive) {
    const int32_t t = ParticleType_Create();
    ParticleType_SetSize(t, 0.5f, 0.5f, 0, 0);
    ParticleType_SetBlend(t, additive);
    ParticleType_SetAlpha1(t, 0.5f);
    ParticleType_SetColour1(t, 0x123456);
    return t;
  }
  int32_t ps_ = -1;
  RenderHooks savedHooks_;
};

TEST_F(ParticleDraw, ShapeParticlesAreSixVerticesAboutTheirWholePixelCentre) {
  ParticleSystem_CreateParticles(ps_, 10.7f, 20.2f, Type(false), 1);
  ParticleSystem_SetPosition(ps_, 5, 0);
  ParticleSystem_DrawIt(ps_);
  const std::vector<test::DrawnCall> calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].vertices.size(), 6u);
  // Corners (u, v) at centre (15, 20) +- 16: (0,0), (1,0), (1,1), (1,1), (0,1), (0,0).
  const float want[6][4] = {{0, 0, -1, -1}, {1, 0, 1, -1}, {1, 1, 1, 1},
                            {1, 1, 1, 1},   {0, 1, -1, 1}, {0, 0, -1, -1}};
  for (int k = 0; k < 6; ++k) {
    const test::DrawnVertex& v = calls[0].vertices[static_cast<size_t>(k)];
    EXPECT_EQ(v.u, want[k][0]) << k;
    EXPECT_EQ(v.v, want[k][1]) << k;
    EXPECT_EQ(v.x, 15 + 16 * want[k][2]) << k;
    EXPECT_EQ(v.y, 20 + 16 * want[k][3]) << k;
    EXPECT_EQ(v.colour, 0x7F123456u) << k;  // alpha 0.5 as byte 127
  }
}

TEST_F(ParticleDraw, BlendModeChangesOnlyBetweenDifferentBlending) {
  uint8_t before[140], after[140];
  GPUState_WriteRenderStates(before);
  const int32_t glow = Type(true), plain = Type(false);
  ParticleSystem_CreateParticles(ps_, 10, 10, glow, 1);
  ParticleSystem_CreateParticles(ps_, 20, 10, plain, 1);
  ParticleSystem_CreateParticles(ps_, 30, 10, glow, 1);
  ParticleSystem_DrawIt(ps_);
  EXPECT_EQ(Calls().size(), 3u);
  GPUState_WriteRenderStates(after);
  EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);  // normal blending again
  // Two additive particles next to each other share one draw.
  ParticleSystem_ClearParticles(ps_);
  ParticleSystem_CreateParticles(ps_, 10, 10, glow, 2);
  ParticleSystem_CreateParticles(ps_, 20, 10, plain, 1);
  ParticleSystem_DrawIt(ps_);
  EXPECT_EQ(Calls().size(), 2u);
}

// Alphas past 0..1, however far, give the byte's ends.
TEST_F(ParticleDraw, AlphaBytesAreClampedForAnyAlpha) {
  const float alphas[] = {1e30f, -1e30f, 2.0f, -0.5f, std::nanf("")};
  const uint32_t bytes[] = {255, 0, 255, 0, 0};
  const int32_t t = Type(false);
  for (size_t i = 0; i < std::size(alphas); ++i) {
    SCOPED_TRACE(alphas[i]);
    ParticleSystem_ClearParticles(ps_);
    ParticleType_SetAlpha1(t, alphas[i]);
    ParticleSystem_CreateParticles(ps_, 10, 10, t, 1);
    ParticleSystem_DrawIt(ps_);
    const std::vector<test::DrawnCall> calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].vertices[0].colour >> 24, bytes[i]);
  }
}

}  // namespace

}  // namespace particle_draw_test
