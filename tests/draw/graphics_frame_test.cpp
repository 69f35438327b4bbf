// The frame layer: opening the renderer (render size, viewport, 2D view, world matrix, the white
// texture), the render-size rule, the 2D view's cull rectangle and matrices (also as pixels on
// the software GPU), ending frames with and without a present, and the no-device answers.
#include "draw/graphics_frame.h"

#include <gtest/gtest.h>

#include "draw/cull_rect.h"
#include "draw/graphics_state.h"
#include "platform/matrix.h"
#include "render/display.h"
#include "render/render_states.h"
#include "render/vertex_batch.h"
#include "sprite/texture_table.h"
#include "support/gpu_fixture.h"
#include "support/null_device_fixture.h"

namespace graphics_frame_test {

namespace {

using test::GpuFixture;
using test::NullDeviceFixture;
using test::Rgba;

const GraphicsState& State() { return g_GraphicsState; }

void ExpectViewport(int32_t x, int32_t y, int32_t w, int32_t h) {
  const int32_t* v = State().viewport;
  EXPECT_EQ(v[0], x);
  EXPECT_EQ(v[1], y);
  EXPECT_EQ(v[2], w);
  EXPECT_EQ(v[3], h);
  // The renderer was given the same rectangle.
  const int32_t* r = g_GRDisplay.viewport;
  EXPECT_EQ(r[0], x);
  EXPECT_EQ(r[1], y);
  EXPECT_EQ(r[2], w);
  EXPECT_EQ(r[3], h);
}

void ExpectViewArea(float x, float y, float w, float h, float angle) {
  const float* a = State().viewArea;
  EXPECT_EQ(a[0], x);
  EXPECT_EQ(a[1], y);
  EXPECT_EQ(a[2], w);
  EXPECT_EQ(a[3], h);
  EXPECT_EQ(State().viewAngle, angle);
}

// Where the room point (x, y) lands in normalised device coordinates under the current view and
// projection matrices (row vectors).
struct Ndc {
  float x, y;
};
Ndc Project(float x, float y) {
  Matrix44 view, projection, both;
  GR_D3D_GetMatrix(0, view.m);
  GR_D3D_GetMatrix(1, projection.m);
  Matrix_Multiply(both, view, projection);
  const float cx = x * both.At(0, 0) + y * both.At(1, 0) + both.At(3, 0);
  const float cy = x * both.At(0, 1) + y * both.At(1, 1) + both.At(3, 1);
  const float cw = x * both.At(0, 3) + y * both.At(1, 3) + both.At(3, 3);
  return {cx / cw, cy / cw};
}

// Opening on the 64 x 64 window: the sizes, the viewport and view over the window, the identity
// world matrix (so the world bounds are the cull rectangle truncated toward zero), the white
// texture. A size larger than the window is cut to the window.
TEST_F(NullDeviceFixture, InitSetsTheFrameUpOverTheWindow) {
  const float scaled[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 7, 9, 0, 1};
  GR_D3D_SetMatrix(2, scaled);
  ASSERT_TRUE(Graphics_Init(window_, 200, 40, 0));
  int32_t w = 0, h = 0;
  Graphics_GetRenderSize(&w, &h);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 40);
  ExpectViewport(0, 0, 64, 40);
  ExpectViewArea(0, 0, 64, 40, 0);
  Graphics_InvalidateCullRect();
  Graphics_UpdateCullRect();
  const WorldBounds& b = Graphics_GetWorldBounds();
  // The cull rectangle (-0.999, -0.999, 64.999, 40.999) through the identity.
  EXPECT_EQ(b.minX, 0);
  EXPECT_EQ(b.minY, 0);
  EXPECT_EQ(b.maxX, 64);
  EXPECT_EQ(b.maxY, 40);
  ASSERT_TRUE(Texture_Exists(State().whiteTexture));
  EXPECT_EQ(State().whiteTextureEntry, Texture_GetRecord(State().whiteTexture));
  EXPECT_EQ(State().whiteTextureEntry->width, 1);
  EXPECT_EQ(State().whiteTextureEntry->height, 1);
  Graphics_Shutdown();
  EXPECT_EQ(State().whiteTexture, -1);
  EXPECT_EQ(State().whiteTextureEntry, nullptr);
  EXPECT_EQ(GR_D3D_Device, nullptr);
}

// A second start of the renderer keeps the white texture it has rather than making another; the
// index and entry it keeps are those of the table in use.
TEST_F(NullDeviceFixture, InitKeepsAnExistingWhiteTexture) {
  ASSERT_TRUE(Graphics_Init(window_, 64, 64, 0));
  GRTexture* white = Texture_Get(State().whiteTexture);
  ASSERT_NE(white, nullptr);
  ASSERT_TRUE(Graphics_Init(window_, 64, 64, 0));
  EXPECT_EQ(Texture_Get(State().whiteTexture), white);
  EXPECT_EQ(State().whiteTextureEntry, Texture_GetRecord(State().whiteTexture));
  EXPECT_EQ(Texture_Count(), 1);
  Graphics_Shutdown();
}

TEST_F(NullDeviceFixture, RenderSizeIsClampedAndTheSameSizeChangesNothing) {
  ASSERT_TRUE(Graphics_Init(window_, 64, 64, 0));
  struct Case {
    const char* what;
    int32_t width, height;
    int32_t expectedWidth, expectedHeight;
  };
  const Case cases[] = {
      {"smaller", 32, 16, 32, 16},
      {"wider than the back buffer", 500, 20, 64, 20},
      {"both larger", 100, 100, 64, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Graphics_SetRenderSize(c.width, c.height);
    int32_t w = 0, h = 0;
    Graphics_GetRenderSize(&w, &h);
    EXPECT_EQ(w, c.expectedWidth);
    EXPECT_EQ(h, c.expectedHeight);
    ExpectViewport(0, 0, c.expectedWidth, c.expectedHeight);
    ExpectViewArea(0, 0, static_cast<float>(c.expectedWidth), static_cast<float>(c.expectedHeight), 0);
  }
  // The stored size again (here through a clamp) neither draws the open batch nor touches the
  // viewport or the view.
  Graphics_SetViewport(1, 2, 3, 4);
  Graphics_SetViewArea(5, 6, 7, 8, 9);
  GR_Batch_AllocVerts(kPrimTriangleList, nullptr, 16, 3);
  Graphics_SetRenderSize(80, 64);
  EXPECT_EQ(GR_Batch_Info().prim, kPrimTriangleList);
  ExpectViewport(1, 2, 3, 4);
  ExpectViewArea(5, 6, 7, 8, 9);
  // A new size draws it first.
  Graphics_SetRenderSize(10, 10);
  EXPECT_EQ(GR_Batch_Info().prim, -1);
  Graphics_Shutdown();
}

// The view's cull rectangle: unrotated (tiny angles included) grown by 0.999 on every side; a
// quarter turn exchanges width and height about the same centre. The matrices map the view's
// corners onto the corners of the target with y downward, and its centre onto the middle.
TEST_F(NullDeviceFixture, ViewAreaSetsTheCullRectangleAndTheMatrices) {
  struct Case {
    const char* what;
    float x, y, w, h, angle;
    CullRect cull;
  };
  const Case cases[] = {
      {"unrotated", 10, 20, 100, 50, 0, {9.001f, 19.001f, 110.999f, 70.999f}},
      {"tiny angle", 10, 20, 100, 50, 0.0005f, {9.001f, 19.001f, 110.999f, 70.999f}},
      {"quarter turn", 10, 20, 100, 50, 90, {35, -5, 85, 95}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Graphics_SetViewArea(c.x, c.y, c.w, c.h, c.angle);
    ExpectViewArea(c.x, c.y, c.w, c.h, c.angle);
    const CullRect& r = Graphics_GetCullRect();
    EXPECT_NEAR(r.left, c.cull.left, 1e-3);
    EXPECT_NEAR(r.top, c.cull.top, 1e-3);
    EXPECT_NEAR(r.right, c.cull.right, 1e-3);
    EXPECT_NEAR(r.bottom, c.cull.bottom, 1e-3);
    const Ndc centre = Project(c.x + c.w / 2, c.y + c.h / 2);
    EXPECT_NEAR(centre.x, 0, 1e-4);
    EXPECT_NEAR(centre.y, 0, 1e-4);
  }
  Graphics_SetViewArea(10, 20, 100, 50, 0);
  const Ndc topLeft = Project(10, 20), bottomRight = Project(110, 70);
  EXPECT_NEAR(topLeft.x, -1, 1e-4);
  EXPECT_NEAR(topLeft.y, 1, 1e-4);
  EXPECT_NEAR(bottomRight.x, 1, 1e-4);
  EXPECT_NEAR(bottomRight.y, -1, 1e-4);
  // Setting a view leaves the world bounds alone until the caller marks them stale.
  Graphics_UpdateCullRect();
  const WorldBounds before = Graphics_GetWorldBounds();
  Graphics_SetViewArea(0, 0, 500, 500, 0);
  Graphics_UpdateCullRect();
  EXPECT_EQ(Graphics_GetWorldBounds().maxX, before.maxX);
}

// A frame that is shown records how long the present took; one that is not shown presents
// nothing and records 0.
TEST_F(NullDeviceFixture, EndSceneWithoutPresentShowsNothingAndRecordsNoPresentTime) {
  ASSERT_TRUE(Graphics_Init(window_, 64, 64, 0));
  g_GraphicsState.presentTimeUs = 12345;
  ASSERT_TRUE(Graphics_BeginScene());
  EXPECT_EQ(g_GRDisplay.frameDepth, 1);
  ASSERT_TRUE(Graphics_EndScene(false));
  EXPECT_EQ(g_GRDisplay.frameDepth, 0);
  EXPECT_EQ(State().presentTimeUs, 0);
  EXPECT_TRUE(g_GRDisplay.showWindowPending);  // the first present shows the window
  ASSERT_TRUE(Graphics_BeginScene());
  ASSERT_TRUE(Graphics_EndScene(true));
  EXPECT_FALSE(g_GRDisplay.showWindowPending);
  EXPECT_GE(State().presentTimeUs, 0);
  Graphics_Shutdown();
}

// Without a device the frame calls answer false and leave everything as it was; the render size
// is still kept, with no viewport.
TEST(GraphicsFrameNoDevice, FrameCallsDoNothing) {
  ASSERT_EQ(GR_D3D_Device, nullptr);
  // The frame layer and renderer as the program starts them: earlier tests in this process
  // opened and shut them, which leaves their last render size and viewport.
  g_GRDisplay = GRDisplayState{};
  g_GraphicsState = GraphicsState{};
  g_GraphicsState.presentTimeUs = 77;
  EXPECT_FALSE(Graphics_BeginScene());
  EXPECT_FALSE(Graphics_EndScene(true));
  EXPECT_FALSE(Graphics_EndScene(false));
  EXPECT_EQ(State().presentTimeUs, 77);
  Graphics_SetViewport(1, 2, 3, 4);
  Graphics_ResetStates();
  EXPECT_EQ(State().viewport[0], -1);
  EXPECT_EQ(g_GRDisplay.viewport[2], 0);
  Graphics_SetRenderSize(320, 200);
  int32_t w = 0, h = 0;
  Graphics_GetRenderSize(&w, &h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);
  EXPECT_EQ(State().viewport[2], -1);
  ExpectViewArea(0, 0, 320, 200, 0);
  EXPECT_EQ(Graphics_ReadScreenPixel(0, 0), 0u);
}

// On the software GPU: the 2D view decides where room coordinates land in the screen texture,
// rotated views included, and a screen pixel reads back as drawn.
TEST_F(GpuFixture, ViewAreaPlacesRoomCoordinatesOnScreen) {
  ASSERT_TRUE(Graphics_Init(window_, kSize, kSize, 0));
  struct Case {
    const char* what;
    float x, y, w, h, angle;
    int32_t insideX, insideY;    // a screen pixel the room square (0..32, 0..32) covers
    int32_t outsideX, outsideY;  // one it doesn't
  };
  const Case cases[] = {
      {"whole window", 0, 0, 64, 64, 0, 8, 8, 40, 40},
      {"zoomed in", 0, 0, 32, 32, 0, 60, 60, -1, -1},
      {"scrolled", 16, 16, 64, 64, 0, 8, 8, 24, 24},
      // Turning the view a quarter turn brings the room's top left to the screen's bottom left.
      {"quarter turn", 0, 0, 64, 64, 90, 8, 56, 56, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Graphics_BeginScene());
    GR_D3D_Clear(0xFF000000u, 1.0f, 3);
    Graphics_SetViewArea(c.x, c.y, c.w, c.h, c.angle);
    Rect(0, 0, 32, 32, 0xFF00FF00u);
    EXPECT_EQ(Graphics_ReadScreenPixel(c.insideX, c.insideY), 0xFF00FF00u);
    if (c.outsideX >= 0) {
      EXPECT_EQ(Graphics_ReadScreenPixel(c.outsideX, c.outsideY), 0xFF000000u);
    }
    ASSERT_TRUE(Graphics_EndScene(false));
  }
  Graphics_Shutdown();
}

}  // namespace

}  // namespace graphics_frame_test
