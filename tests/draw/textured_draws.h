// The recording renderer of the support fixture with the 2-D drawing state at known values (depth
// 7, draw alpha 1, corner ids off) and the textured vertices drawn, in order, for tests of sprite
// and nine-slice drawing. The render and draw hooks and the cull switch are put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "draw/cull_rect.h"
#include "draw/draw_colour.h"
#include "draw/draw_depth.h"
#include "draw/draw_hooks.h"
#include "render/render_hooks.h"
#include "support/recorded_draws.h"

namespace test {

constexpr float kRecordedDepth = 7.0f;

class TexturedDrawTest : public RecordedDrawsFixture {
 protected:
  static constexpr float kDepth = kRecordedDepth;

  void SetUp() override {
    RecordedDrawsFixture::SetUp();
    if (HasFatalFailure()) return;
    Draw_SetDepth(kDepth);
    Draw_SetAlpha(1.0f);
    Draw_SetCornerIds(false);
    savedRender_ = g_RenderHooks;
    savedDraw_ = g_DrawHooks;
  }

  void TearDown() override {
    g_RenderHooks = savedRender_;
    g_DrawHooks = savedDraw_;
    Graphics_NoCull = false;
    RecordedDrawsFixture::TearDown();
  }

  // Every vertex drawn since the last call, in drawing order; each draw a textured triangle list.
  static std::vector<DrawnVertex> Drawn() {
    std::vector<DrawnVertex> all;
    for (const DrawnCall& call : Calls()) {
      EXPECT_EQ(call.stride, 24);
      EXPECT_EQ(call.topology, kGpuTopologyTriangleList);
      all.insert(all.end(), call.vertices.begin(), call.vertices.end());
    }
    return all;
  }

 private:
  RenderHooks savedRender_;
  DrawHooks savedDraw_;
};

}  // namespace test
