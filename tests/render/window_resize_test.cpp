// The output resize on a window of SDL's off-screen driver with the no-device GPU device: what
// is logged, the render size and the window's size after each kind of request, the size kept
// while the countdown runs, and the first present's fallback to sleep-based timing.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/window.h"
#include "platform/console.h"
#include "render/display.h"
#include "render/frame_pacing.h"
#include "render/render_hooks.h"
#include "render/window_resize.h"
#include "support/capture_console.h"
#include "support/null_device_fixture.h"

namespace window_resize_test {

namespace {

std::vector<std::pair<int32_t, int32_t>> g_renderSizes;

class WindowResize : public test::NullDeviceFixture {
 protected:
  void SetUp() override {
    test::NullDeviceFixture::SetUp();
    g_RenderHooks.setRenderSize = [](int32_t w, int32_t h) { g_renderSizes.emplace_back(w, h); };
    g_renderSizes.clear();
    GR_D3D_ResetPacing();
    g_WindowFullscreenRequested = false;
    g_WindowRestoreWidth = g_WindowRestoreHeight = -1;
    g_WindowPendingWidth = g_WindowPendingHeight = -1;
    g_WindowSkipPlacement = false;
    g_WindowRestoreCountdown = 0;
  }
  void TearDown() override {
    g_WindowFullscreenRequested = false;
    GR_D3D_ResetPacing();
    test::NullDeviceFixture::TearDown();
  }
  std::pair<int32_t, int32_t> WindowSize() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    return {w, h};
  }
  std::pair<int32_t, int32_t> RenderSize() const {
    return {g_GRDisplay.renderWidth, g_GRDisplay.renderHeight};
  }
};

// Each kind of request, from a 64 x 64 windowed output: the log line only when the window is
// placed by the resize, the render size, and the pending size dropped.
TEST_F(WindowResize, EachRequestLogsPlacesAndSizesAsItShould) {
  int32_t mw = 0, mh = 0;
  GR_Display_GetMonitorRect(&mw, &mh);
  ASSERT_GT(mw, 0);
  ASSERT_GT(mh, 0);
  const std::pair<int32_t, int32_t> monitor{mw, mh};
  struct Case {
    const char* what;
    bool fullscreen;
    int32_t pendingW, pendingH;
    bool userSized;          // the window system reported the size: the skip flag is set
    int32_t restoreW, restoreH;
    const char* logged;      // the placement line, "" for none
    std::pair<int32_t, int32_t> render;  // {0, 0}: the monitor's size
  };
  const Case cases[] = {
      {"a game's size", false, 100, 80, false, -1, -1, "Resizing window...", {100, 80}},
      {"the user's size", false, 90, 70, true, -1, -1, "", {90, 70}},
      {"the current size", false, 64, 64, false, -1, -1, "", {64, 64}},
      {"nothing pending", false, -1, -1, false, -1, -1, "", {64, 64}},
      {"fullscreen, nothing pending", true, -1, -1, false, -1, -1, "", {0, 0}},
      {"fullscreen with a size", true, 100, 80, false, -1, -1, "Resizing fullscreen window...",
       {0, 0}},
      {"leaving fullscreen", false, -1, -1, false, 64, 64, "Resizing window...", {64, 64}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Leaving fullscreen starts from a fullscreen output; the others from the windowed 64 x 64.
    if (c.restoreW > 0) {
      g_WindowFullscreenRequested = true;
      GR_Window_Resize();
      g_WindowFullscreenRequested = false;
    } else {
      GR_D3D_ResizeSwapChain(window_, 64, 64, 0);
    }
    g_renderSizes.clear();
    g_WindowFullscreenRequested = c.fullscreen;
    g_WindowPendingWidth = c.pendingW;
    g_WindowPendingHeight = c.pendingH;
    g_WindowSkipPlacement = c.userSized;
    g_WindowRestoreWidth = c.restoreW;
    g_WindowRestoreHeight = c.restoreH;
    g_VBlankWaitFailed = true;
    test::ConsoleCapture console(g_pRuntimeConsole);
    EXPECT_TRUE(GR_Window_Resize());
    const std::pair<int32_t, int32_t> render = c.render.first == 0 ? monitor : c.render;
    EXPECT_EQ(RenderSize(), render);
    EXPECT_EQ(std::make_pair(g_WindowClientWidth, g_WindowClientHeight), render);
    EXPECT_EQ(g_renderSizes, (std::vector<std::pair<int32_t, int32_t>>{render}));
    const bool placed = c.logged[0] != '\0';
    for (const char* line : {"Resizing window...", "Resizing fullscreen window..."}) {
      EXPECT_EQ(console.text.find(line) != std::string::npos, std::string(line) == c.logged)
          << console.text;
    }
    if (placed && !c.fullscreen) {
      EXPECT_EQ(WindowSize(), render);
    }
    EXPECT_NE(console.text.find("Resizing swap chain...\n"), std::string::npos);
    EXPECT_EQ(g_WindowPendingWidth, -1);
    EXPECT_EQ(g_WindowPendingHeight, -1);
    EXPECT_FALSE(g_WindowSkipPlacement);
    EXPECT_EQ(g_WindowRestoreWidth, -1);
    EXPECT_FALSE(g_VBlankWaitFailed);  // a new output is paced on the vertical blank again
  }
}

// A resize the window itself asked for is not moved: its position stays.
TEST_F(WindowResize, TheUsersWindowKeepsItsPlace) {
  SDL_SetWindowPosition(window_, 13, 17);
  SDL_SetWindowSize(window_, 90, 70);
  g_WindowPendingWidth = 90;
  g_WindowPendingHeight = 70;
  g_WindowSkipPlacement = true;
  GR_Window_Resize();
  int x = 0, y = 0;
  SDL_GetWindowPosition(window_, &x, &y);
  EXPECT_EQ(x, 13);
  EXPECT_EQ(y, 17);
  EXPECT_EQ(RenderSize(), std::make_pair(90, 70));
}

// While the countdown runs the window is held at the pending size and the graphics layer told
// of it; not in fullscreen and not without a pending size.
TEST_F(WindowResize, TheSavedSizeIsAppliedOnlyToAWindowedPendingSize) {
  struct Case {
    const char* what;
    bool fullscreen;
    int32_t pendingW, pendingH;
    std::pair<int32_t, int32_t> window;
    bool told;
  };
  const Case cases[] = {{"windowed", false, 120, 90, {120, 90}, true},
                        {"fullscreen", true, 120, 90, {64, 64}, false},
                        {"nothing pending", false, -1, -1, {64, 64}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SDL_SetWindowSize(window_, 64, 64);
    g_renderSizes.clear();
    g_WindowFullscreenRequested = c.fullscreen;
    g_WindowPendingWidth = c.pendingW;
    g_WindowPendingHeight = c.pendingH;
    GR_Window_ApplySavedSize();
    EXPECT_EQ(WindowSize(), c.window);
    EXPECT_EQ(g_renderSizes.size(), c.told ? 1u : 0u);
    if (c.told) {
      EXPECT_EQ(g_renderSizes[0], c.window);
    }
    EXPECT_EQ(g_WindowPendingWidth, c.pendingW);  // the resize drops it, not this
  }
}

// The present paces the frame: the first present of a frame loop that wants one frame per
// vertical blank finds no output to wait on, says so once and falls back to sleeping; later
// presents don't wait. The resize frame isn't presented and takes no wait.
TEST_F(WindowResize, TheFirstPresentFallsBackToSleepingOnce) {
  g_SwapInterval = 1;
  g_VSyncFlag = true;
  test::ConsoleCapture console(g_pRuntimeConsole);
  ASSERT_TRUE(GR_D3D_Present());
  EXPECT_TRUE(g_VBlankWaitFailed);
  EXPECT_GT(GR_D3D_LastVSyncWait(), 10'000);  // slept most of a 60 Hz frame first
  ASSERT_TRUE(GR_D3D_Present());
  EXPECT_EQ(GR_D3D_LastVSyncWait(), 0);
  g_WindowRestoreCountdown = 1;
  ASSERT_TRUE(GR_D3D_Present());
  EXPECT_EQ(GR_D3D_LastVSyncWait(), 0);
  g_WindowRestoreCountdown = 0;
  EXPECT_EQ(console.text,
            "Vsync timing not supported in this output configuration - reverting to sleep-based "
            "timing\n");
  g_SwapInterval = 0;
}

// Without a device nothing is presented and nothing waits on the display: a resize leaves the
// frame loop pacing by sleeping, and the render size still follows the request.
TEST(WindowResizeNoDevice, ResizingWithoutADeviceKeepsSleepBasedTiming) {
  ASSERT_EQ(GR_D3D_Device, nullptr);
  g_VBlankWaitFailed = true;
  g_WindowPendingWidth = 320;
  g_WindowPendingHeight = 200;
  test::ConsoleCapture console(g_pRuntimeConsole);
  EXPECT_TRUE(GR_Window_Resize());
  EXPECT_TRUE(g_VBlankWaitFailed);
  EXPECT_EQ(g_GRDisplay.renderWidth, 320);
  EXPECT_EQ(g_GRDisplay.renderHeight, 200);
  EXPECT_EQ(g_WindowPendingWidth, -1);
  g_VBlankWaitFailed = false;
}

}  // namespace

}  // namespace window_resize_test
