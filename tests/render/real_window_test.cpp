// The renderer in a real X window: the test starts its own Xvfb server, draws a frame into the
// screen texture, presents it, and takes a screenshot of the server's root window with xwd. The
// present is the one place rows are flipped, so this is where a wrong flip would show.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "host/sdl_video.h"
#include "host/window.h"
#include "render/display.h"
#include "support/gpu_fixture.h"
#include "support/xvfb_server.h"

namespace real_window_test {

namespace {

using test::Screenshot;
using test::XvfbServer;

TEST(RealWindow, AQuadDrawnTopLeftShowsTopLeftOnScreen) {
  XvfbServer server;
  ASSERT_TRUE(server.Running()) << "Xvfb could not be started";
  server.UseAsDisplay();
  unsetenv("SDL_VIDEODRIVER");
  CreateMainWindow(64, 64);
  ASSERT_NE(g_MainWindow, nullptr);
  ASSERT_STREQ(SdlVideo_DriverName(), "x11");
  SDL_SetWindowPosition(g_MainWindow, 0, 0);
  ASSERT_TRUE(GR_D3D_InitDevice(g_MainWindow, 64, 64, 0x4000));
  for (int frame = 0; frame < 3; ++frame) {
    GR_D3D_StartFrame();
    GR_D3D_SetViewport(0, 0, 64, 64);
    float m[16];
    test::PixelProjection(m, 64, 64);
    GR_D3D_SetMatrix(1, m);
    GR_D3D_Clear(0xFF000000u, 1.0f, 3);
    auto* v = static_cast<test::ColourVertex*>(GR_Batch_AllocVerts(kPrimTriangleStrip, nullptr, 16, 4));
    v[0] = {0, 0, 0, 0xFF0000FFu};
    v[1] = {32, 0, 0, 0xFF0000FFu};
    v[2] = {0, 32, 0, 0xFF0000FFu};
    v[3] = {32, 32, 0, 0xFF0000FFu};
    GR_D3D_FinishFrame();
    ASSERT_TRUE(GR_D3D_Present());
  }
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(g_MainWindow, &wx, &wy);
  Screenshot shot;
  std::string error;
  ASSERT_TRUE(test::TakeScreenshot(server.Display(), &shot, &error)) << error;
  ASSERT_GE(shot.width, wx + 64);
  ASSERT_GE(shot.height, wy + 64);
  const test::Rgba red{255, 0, 0, 255}, black{0, 0, 0, 255};
  int wrong = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      test::Rgba expected = (x < 32 && y < 32) ? red : black;
      if (!(shot.At(wx + x, wy + y) == expected) && wrong++ < 5) {
        ADD_FAILURE() << "screen pixel (" << x << ", " << y << ") is " << shot.At(wx + x, wy + y);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  GR_D3D_Shutdown();
  DestroyMainWindow();
  SdlVideo_Shutdown();
  SDL_Quit();
}

}  // namespace

}  // namespace real_window_test
