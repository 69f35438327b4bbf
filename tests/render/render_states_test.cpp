// The state setters on the no-device implementation: value maps, which ids mark which group,
// the depth-write rule of older games, sampler marking, the saved copy and the matrix block.
#include "render/render_states.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/null_device_fixture.h"

namespace render_states_test {

namespace {

using test::NullDeviceFixture;

// Blend and stencil values outside their tables map to 1, and compare values to 8. The alpha blend
// map differs from the colour one only at 3, 4, 9 and 10, which become 5, 6, 7 and 8: a colour
// factor is replaced by the alpha factor of the same source or destination.
TEST(RenderStateMaps, ValuesOutsideTheTablesFallBack) {
  struct Case {
    int32_t value, blend, blendAlpha, compare, stencilOp;
  };
  const Case cases[] = {{0, 1, 1, 8, 1},   {1, 1, 1, 1, 1},   {2, 2, 2, 2, 2},  {3, 3, 5, 3, 3},
                        {4, 4, 6, 4, 4},   {7, 7, 7, 7, 7},   {8, 8, 8, 8, 8},  {9, 9, 7, 8, 1},
                        {10, 10, 8, 8, 1}, {11, 11, 11, 8, 1}, {12, 1, 1, 8, 1}, {14, 14, 14, 8, 1},
                        {15, 15, 15, 8, 1}, {16, 1, 1, 8, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(GR_BlendToD3D(c.value), c.blend) << c.value;
    EXPECT_EQ(GR_BlendAlphaToD3D(c.value), c.blendAlpha) << c.value;
    EXPECT_EQ(GR_CompareToD3D(c.value), c.compare) << c.value;
    EXPECT_EQ(GR_StencilOpToD3D(c.value), c.stencilOp) << c.value;
  }
}

// The whole mask is compared, so an extra group fails as surely as a missing one. Id 13 is the
// case here that marks two groups at once.
TEST_F(NullDeviceFixture, EachRenderStateMarksItsGroupAndIdsWithoutEffectMarkNothing) {
  struct Case {
    int32_t id;
    uint32_t group;
  };
  const Case cases[] = {{1, kDirtyDepthStencil},  {2, kDirtyRasterizer},   {4, kDirtyDepthStencil},
                        {5, kDirtyPixelMaterial}, {6, kDirtyBlend},        {8, kDirtyRasterizer},
                        {10, kDirtyPixelMaterial}, {12, kDirtyBlend},
                        {13, kDirtyPixelMaterial | kDirtyVertexMaterial}, {15, kDirtyPixelMaterial},
                        {17, kDirtyVertexMaterial}, {21, kDirtyVertexMaterial}, {24, kDirtyBlend},
                        {30, kDirtyDepthStencil}, {35, kDirtyBlend},
                        {0, 0}, {3, 0}, {11, 0}, {14, 0}, {16, 0}, {19, 0}, {20, 0}, {22, 0},
                        {23, 0}, {33, 0}, {36, 0}, {-1, 0}};
  for (const Case& c : cases) {
    // Cleared for each id, so the comparison sees only what this one call marks.
    g_GRStateDirty = 0;
    GR_D3D_SetRenderState(c.id, 7);
    EXPECT_EQ(g_GRStateDirty, c.group) << "id " << c.id;
  }
}

TEST_F(NullDeviceFixture, DepthTestSetsDepthWriteOnlyInOlderGames) {
  // Static because the hook's lambda captures nothing and could not read an ordinary local.
  static bool newer;
  g_RenderHooks.newerBehaviour = [] { return newer; };
  for (bool isNewer : {false, true}) {
    newer = isNewer;
    // Depth write is turned off first, so its value after the next call shows whether enabling the
    // depth test switched it on: true for older games, still false for newer ones.
    GR_D3D_SetRenderState(kRSZWriteEnable, 0);
    GR_D3D_SetRenderState(kRSZEnable, 1);
    EXPECT_EQ(g_GRStates.depthWrite, !isNewer) << (isNewer ? "newer" : "older");
  }
}

TEST_F(NullDeviceFixture, SamplerStatesMarkOnlyStagesWithATexture) {
  GRTexture* t = GR_Texture_Create(4, 4, 0, 0, 6);
  g_GRStateDirty = 0;
  // Stage 2 holds no texture yet, so the value is stored but no sampler bit is marked; the bind
  // below marks it instead.
  GR_D3D_SetSamplerState(2, kSSAddressU, 0);
  EXPECT_EQ(g_GRStateDirty, 0u);
  EXPECT_EQ(g_GRStates.sampler[2][kSSAddressU], 0u);
  GR_Texture_Bind(2, t);  // a stage that held nothing marks its sampler when it gets one
  EXPECT_EQ(g_GRStateDirty, kDirtySampler0 << 2);
  g_GRStateDirty = 0;
  GR_D3D_SetSamplerState(2, kSSAddressV, 0);
  EXPECT_EQ(g_GRStateDirty, kDirtySampler0 << 2);
  g_GRStateDirty = 0;
  GR_D3D_SetSamplerState(8, kSSAddressV, 0);
  GR_D3D_SetSamplerState(0, 9, 0);
  EXPECT_EQ(g_GRStateDirty, 0u);
  // Unbound before the destroy, so stage 2 does not go on holding a texture that is gone.
  GR_Texture_Bind(2, nullptr);
  GR_Texture_Destroy(t);
}

TEST_F(NullDeviceFixture, TheSavedCopyRestoresEveryRenderState) {
  GR_D3D_SetRenderState(kRSSrcBlend, 2);
  GR_D3D_SetRenderState(kRSCullMode, 2);
  GR_D3D_SaveRenderStates();
  GR_D3D_SetRenderState(kRSSrcBlend, 9);
  GR_D3D_SetRenderState(kRSCullMode, 1);
  // Cleared after the changes, so the full mask must come from the restore, which marks every
  // group and not just the two whose values differ.
  g_GRStateDirty = 0;
  GR_D3D_RestoreRenderStates();
  EXPECT_EQ(g_GRStates.render[kRSSrcBlend], 2);
  EXPECT_EQ(g_GRStates.render[kRSCullMode], 2);
  EXPECT_EQ(g_GRStateDirty, kDirtyAllGroups);
}

// World-view is world x view and world-view-projection adds the projection, for row vectors;
// setting the projection recomputes both.
TEST_F(NullDeviceFixture, DerivedMatricesFollowEachChange) {
  // Row-vector layout keeps the translation in elements 12 to 14: this scales by 2, then moves by
  // (1, 2, 3).
  float world[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
  float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
  float projection[16] = {0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  GR_D3D_SetMatrix(2, world);
  GR_D3D_SetMatrix(0, view);
  g_GRStateDirty = 0;
  GR_D3D_SetMatrix(1, projection);
  EXPECT_EQ(g_GRStateDirty, kDirtyMatrices);
  float wv[16], wvp[16];
  GR_D3D_GetMatrix(3, wv);
  GR_D3D_GetMatrix(4, wvp);
  // The point (1, 1, 1): world gives (3, 4, 5), view (13, 24, 35), projection (6.5, 6, 35).
  const float p[4] = {1, 1, 1, 1};
  float a[4] = {}, b[4] = {};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      // Component r of the point scales row r. For a[0] that is 1 x 2 from the scale plus 1 x 11
      // from the combined translation (1 + 10), giving 13; multiplying view x world instead would
      // give 23.
      a[c] += p[r] * wv[4 * r + c];
      b[c] += p[r] * wvp[4 * r + c];
    }
  }
  EXPECT_FLOAT_EQ(a[0], 13.0f);
  EXPECT_FLOAT_EQ(a[1], 24.0f);
  EXPECT_FLOAT_EQ(a[2], 35.0f);
  EXPECT_FLOAT_EQ(b[0], 6.5f);
  EXPECT_FLOAT_EQ(b[1], 6.0f);
  EXPECT_FLOAT_EQ(b[2], 35.0f);
}

}  // namespace

}  // namespace render_states_test
