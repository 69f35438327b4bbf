// The main window over SDL2 without a display: the off-screen fallback, creation failure, the
// caption, the cursor constants and destruction.
#include "host/window.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "host/dialog.h"
#include "host/sdl_video.h"
#include "platform/console.h"
#include "support/capture_console.h"

namespace {

struct WindowFixture : ::testing::Test {
  void SetUp() override {
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
  }
  void TearDown() override {
    DestroyMainWindow();
    SdlVideo_Shutdown();
    SDL_Quit();
    Dialog_RemoveBackend();
  }
  test::ConsoleCapture output{g_pOutputConsole};
};

}  // namespace

TEST_F(WindowFixture, WithoutDisplayTheWindowLivesOffScreen) {
  CreateMainWindow(320, 240);
  ASSERT_NE(g_MainWindow, nullptr) << SDL_GetError();
  EXPECT_STREQ(SdlVideo_DriverName(), "offscreen");
  EXPECT_FALSE(SdlVideo_HasRealDisplay());
  int w = 0, h = 0;
  SDL_GetWindowSize(g_MainWindow, &w, &h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_GT(g_DisplayRefreshRate, 0.0f);
  EXPECT_FALSE(g_WindowDestroyed);
  // Nobody can answer a box off-screen: dialogs keep the non-blocking console path.
  EXPECT_EQ(g_DialogBackend.errorDialog, nullptr);
  EXPECT_EQ(g_DialogBackend.messageBox, nullptr);
  EXPECT_EQ(output.text, "");

  DestroyMainWindow();
  EXPECT_EQ(g_MainWindow, nullptr);
  EXPECT_TRUE(g_WindowDestroyed);
  EXPECT_FALSE(Window_IsActive());
}

TEST_F(WindowFixture, UnreachableDisplayFallsBackToOffScreen) {
  setenv("DISPLAY", ":4242", 1);
#if defined(__SANITIZE_ADDRESS__)
  // The failed attempt on the system driver leaves a block inside libdbus that only the process
  // exit frees; it is the system library's, not ours.
  __lsan_disable();
#endif
  CreateMainWindow(64, 48);
#if defined(__SANITIZE_ADDRESS__)
  __lsan_enable();
#endif
  ASSERT_NE(g_MainWindow, nullptr) << SDL_GetError();
  EXPECT_STREQ(SdlVideo_DriverName(), "offscreen");
}

TEST_F(WindowFixture, ChosenDriverIsKeptAndItsFailureIsLogged) {
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  CreateMainWindow(64, 48);
  EXPECT_EQ(g_MainWindow, nullptr);
  EXPECT_EQ(output.text, "Failed to create mainwindow\n");
  EXPECT_FALSE(SdlVideo_IsRunning());
  EXPECT_FALSE(Window_IsActive());
}

TEST_F(WindowFixture, CaptionIsKeptAcrossCreationAndSharedWithMessageBoxes) {
  Window_SetCaption("Space Game");
  CreateMainWindow(64, 48);
  ASSERT_NE(g_MainWindow, nullptr);
  EXPECT_STREQ(SDL_GetWindowTitle(g_MainWindow), "Space Game");
  Window_SetCaption("Level 2 \xC3\xA9");
  EXPECT_STREQ(SDL_GetWindowTitle(g_MainWindow), "Level 2 \xC3\xA9");
  EXPECT_STREQ(Window_GetCaption(), "Level 2 \xC3\xA9");
  EXPECT_STREQ(g_DialogCaption, "Level 2 \xC3\xA9");
  Window_SetCaption(nullptr);
  EXPECT_STREQ(Window_GetCaption(), "");
  EXPECT_STREQ(SDL_GetWindowTitle(g_MainWindow), "");
}

TEST_F(WindowFixture, CursorConstantsShowHideOrOnlyStore) {
  CreateMainWindow(64, 48);
  ASSERT_NE(g_MainWindow, nullptr);
  const struct {
    int32_t constant;
    int shown;  // SDL_ENABLE / SDL_DISABLE after the call
  } cases[] = {
      {-1, SDL_DISABLE}, {0, SDL_ENABLE}, {-5, SDL_DISABLE}, {-20, SDL_DISABLE},  // -20 unknown
      {-3, SDL_ENABLE},  {7, SDL_ENABLE},  {-23, SDL_ENABLE},  {-22, SDL_ENABLE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.constant);
    Window_SetCursor(c.constant);
    EXPECT_EQ(Window_GetCursor(), c.constant);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), c.shown);
  }
}
