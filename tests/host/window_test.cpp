// The main window over SDL2 without a display: the off-screen fallback, creation failure, the
// icons, the caption, the cursor constants and destruction.
#include "host/window.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "host/dialog.h"
#include "host/sdl_video.h"
#include "platform/console.h"
#include "support/capture_console.h"

namespace window_test {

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

// The icon image: transparent outside its disc, a light rim, a dark body and a white centre,
// at both sizes.
TEST(WindowIcon, IconIsADiscWithARimAndACentreMark) {
  for (int32_t size : {kWindowIconSize, kWindowSmallIconSize}) {
    SCOPED_TRACE(size);
    SDL_Surface* icon = Window_MakeIcon(size);
    ASSERT_NE(icon, nullptr) << SDL_GetError();
    ASSERT_EQ(icon->w, size);
    ASSERT_EQ(icon->h, size);
    ASSERT_EQ(icon->format->format, static_cast<uint32_t>(SDL_PIXELFORMAT_RGBA32));
    auto pixel = [icon](int x, int y) {
      const auto* p = static_cast<const uint8_t*>(icon->pixels) + y * icon->pitch + x * 4;
      return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    const int last = size - 1, mid = size / 2;
    for (auto [x, y] : {std::pair{0, 0}, {last, 0}, {0, last}, {last, last}}) {
      EXPECT_EQ(pixel(x, y)[3], 0) << "corner " << x << "," << y;
    }
    EXPECT_EQ(pixel(mid, mid), (std::vector<int>{0xFF, 0xFF, 0xFF, 0xFF})) << "centre mark";
    EXPECT_EQ(pixel(mid, 0), (std::vector<int>{0x4F, 0xC3, 0xF7, 0xFF})) << "rim at the top";
    EXPECT_EQ(pixel(size * 35 / 200, mid), (std::vector<int>{0x1A, 0x23, 0x40, 0xFF})) << "body";
    SDL_FreeSurface(icon);
  }
  EXPECT_EQ(Window_MakeIcon(0), nullptr);
  EXPECT_EQ(Window_MakeIcon(-16), nullptr);
}

// Which icon sizes the maker refuses, and what the window then shows.
namespace {
struct IconRecord {
  int32_t failSizes[2] = {};
  std::vector<int> shownSizes;  // side of each icon handed to the window
};
IconRecord g_icons;
}  // namespace

TEST_F(WindowFixture, WindowGetsItsIconAndAMissingIconIsLoggedNotFatal) {
  const WindowSystemCalls saved = g_WindowSystemCalls;
  g_WindowSystemCalls.makeIcon = [](int32_t size) -> SDL_Surface* {
    for (int32_t fail : g_icons.failSizes) {
      if (fail == size) return nullptr;
    }
    return Window_MakeIcon(size);
  };
  g_WindowSystemCalls.setIcon = [](SDL_Window* w, SDL_Surface* icon) {
    EXPECT_EQ(w, g_MainWindow);
    g_icons.shownSizes.push_back(icon->w);
    SDL_SetWindowIcon(w, icon);
  };
  const struct {
    int32_t failBig, failSmall;
    const char* logged;
    std::vector<int> shown;
  } cases[] = {
      {0, 0, "", {kWindowIconSize}},
      {kWindowIconSize, 0, "Unable to load icon\n", {kWindowSmallIconSize}},
      {0, kWindowSmallIconSize, "Unable to load small icon\n", {kWindowIconSize}},
      {kWindowIconSize, kWindowSmallIconSize, "Unable to load icon\nUnable to load small icon\n",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "failing " << c.failBig << " " << c.failSmall);
    g_icons = {{c.failBig, c.failSmall}, {}};
    output.text.clear();
    CreateMainWindow(64, 48);
    EXPECT_NE(g_MainWindow, nullptr) << "a missing icon never stops the window";
    EXPECT_EQ(output.text, c.logged);
    EXPECT_EQ(g_icons.shownSizes, c.shown);
    DestroyMainWindow();
  }
  g_WindowSystemCalls = saved;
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

// The screen fit of a new window, from the fitting rule on a 1024 x 768 screen.
TEST(WindowFitToScreen, ShrinksTooLargeWindowsToTheScreen) {
  const int32_t kDecorated = 768 - kWindowFrameAllowance;  // height left for a decorated client
  const struct {
    int32_t w, h;
    uint32_t flags;
    int32_t fitW, fitH;
  } cases[] = {
      {800, 600, 0, 800, 600},                                     // fits: unchanged
      {1024, kDecorated, 0, 1024, kDecorated},                     // exactly fits
      {2048, 600, 0, 1024, 600},                                   // too wide, aspect dropped
      {2048, 600, kWindowFlagKeepAspect, 1024, 300},               // too wide, 1024/2048 of 600
      {800, 1000, 0, 800, kDecorated},                             // too tall
      {800, 1000, kWindowFlagBorderless, 800, 768},                // borderless: no frame
      {1000, 2 * kDecorated, kWindowFlagKeepAspect, 500, kDecorated},  // half as tall: half as wide
      {800, 1000, kWindowFlagKeepAspect | kWindowFlagBorderless, 614, 768},  // 768/1000*800
      // Both sides too big: the width fit shrinks the height first, which then still fits.
      {4096, 2048, kWindowFlagKeepAspect, 1024, 512},
      // Width fit without aspect leaves the height too tall for the second step.
      {3000, 3000, 0, 1024, kDecorated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " flags 0x" << std::hex << c.flags);
    int32_t w = c.w, h = c.h;
    Window_FitToScreen(1024, 768, c.flags, &w, &h);
    EXPECT_EQ(w, c.fitW);
    EXPECT_EQ(h, c.fitH);
  }
}

TEST_F(WindowFixture, CreationFitsTheWindowToTheScreenAndTakesItsStyle) {
  ASSERT_TRUE(SdlVideo_Init());
  SDL_DisplayMode screen;
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &screen), 0) << SDL_GetError();
  const int32_t tall = screen.h - kWindowFrameAllowance;
  CreateMainWindow(screen.w * 2, 100, kWindowFlagKeepAspect | kWindowFlagSizeable);
  ASSERT_NE(g_MainWindow, nullptr);
  int w = 0, h = 0;
  SDL_GetWindowSize(g_MainWindow, &w, &h);
  EXPECT_EQ(w, screen.w);
  EXPECT_EQ(h, 50);
  EXPECT_NE(SDL_GetWindowFlags(g_MainWindow) & SDL_WINDOW_RESIZABLE, 0u);
  EXPECT_EQ(SDL_GetWindowFlags(g_MainWindow) & SDL_WINDOW_BORDERLESS, 0u);
  DestroyMainWindow();

  CreateMainWindow(100, screen.h + 500, 0);
  ASSERT_NE(g_MainWindow, nullptr);
  SDL_GetWindowSize(g_MainWindow, &w, &h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, tall);
  EXPECT_EQ(SDL_GetWindowFlags(g_MainWindow) & SDL_WINDOW_RESIZABLE, 0u);
  DestroyMainWindow();

  CreateMainWindow(100, screen.h + 500, kWindowFlagBorderless | kWindowFlagSizeable);
  ASSERT_NE(g_MainWindow, nullptr);
  SDL_GetWindowSize(g_MainWindow, &w, &h);
  EXPECT_EQ(h, screen.h);
  EXPECT_NE(SDL_GetWindowFlags(g_MainWindow) & SDL_WINDOW_BORDERLESS, 0u);
  EXPECT_EQ(SDL_GetWindowFlags(g_MainWindow) & SDL_WINDOW_RESIZABLE, 0u);
}

// The user can't drag the client area past a limit; a limit of -1 (or less) holds nothing back.
TEST_F(WindowFixture, SizeLimitsHoldTheClientAreaWhenResized) {
  struct Limits {
    int32_t minW, maxW, minH, maxH;
  };
  const struct {
    Limits limits;
    int askW, askH;
    int gotW, gotH;
  } cases[] = {
      {{300, -1, -1, -1}, 100, 100, 300, 100},
      {{-1, -1, -1, -1}, 100, 100, 100, 100},
      {{-5, -1, 50, -1}, 20, 20, 20, 50},
      {{-1, 400, -1, 250}, 900, 900, 400, 250},
      {{300, 400, 200, 250}, 350, 10, 350, 200},
      {{-1, -1, -1, -1}, 900, 900, 900, 900},  // cleared limits release the maximum again
      {{500, 300, -1, -1}, 100, 100, 500, 100},  // a minimum above the maximum wins
  };
  CreateMainWindow(320, 240);
  ASSERT_NE(g_MainWindow, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.limits.minW << " " << c.limits.maxW << " "
                                    << c.limits.minH << " " << c.limits.maxH);
    Window_SetMinWidth(c.limits.minW);
    Window_SetMaxWidth(c.limits.maxW);
    Window_SetMinHeight(c.limits.minH);
    Window_SetMaxHeight(c.limits.maxH);
    SDL_SetWindowSize(g_MainWindow, c.askW, c.askH);
    int w = 0, h = 0;
    SDL_GetWindowSize(g_MainWindow, &w, &h);
    EXPECT_EQ(w, c.gotW);
    EXPECT_EQ(h, c.gotH);
  }
  // Limits set with no window hold for the next one.
  DestroyMainWindow();
  Window_SetMinWidth(-1);
  Window_SetMaxWidth(150);
  Window_SetMinHeight(-1);
  Window_SetMaxHeight(-1);
  CreateMainWindow(320, 240);
  ASSERT_NE(g_MainWindow, nullptr);
  int w = 0, h = 0;
  SDL_GetWindowSize(g_MainWindow, &w, &h);
  EXPECT_EQ(w, 150);
  EXPECT_EQ(h, 240);
  Window_SetMaxWidth(-1);
}

TEST(WindowColour, StoredOpaqueAndReturnedAsItsColourPart) {
  const struct {
    uint32_t set, got;
  } cases[] = {{0x123456u, 0x123456u}, {0x7F00FF00u, 0x00FF00u}, {0u, 0u}, {0xFFFFFFFFu, 0xFFFFFFu}};
  for (const auto& c : cases) {
    Window_SetColour(c.set);
    EXPECT_EQ(Window_GetColour(), c.got) << std::hex << c.set;
  }
}

}  // namespace window_test
