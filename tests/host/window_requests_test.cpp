// Size and fullscreen requests of the main window: user resizes become one pending request per
// drag, Alt+Enter switches only when the game allows it, and repeated requests arm once.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "host/input_events.h"
#include "host/message_pump.h"
#include "host/pause_event.h"
#include "host/platform_init.h"
#include "host/process_state.h"
#include "host/sdl_video.h"
#include "host/window.h"
#include "platform/console.h"
#include "support/capture_console.h"

namespace window_requests_test {

namespace {

struct RequestFixture : ::testing::Test {
  void SetUp() override {
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    PlatformInit();
    CreateMainWindow(200, 100);
    ASSERT_NE(g_MainWindow, nullptr) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    g_RunningFlag = true;
    g_HeadlessFlag = false;
    g_WindowRestoreCountdown = 0;
    g_WindowFullscreenRequested = false;
    g_WindowFullscreenInEffect = false;
    g_WindowFullscreenSwitching = true;
    g_WindowPendingWidth = g_WindowPendingHeight = -1;
    PauseEvent_TakeRequest();
  }
  void TearDown() override {
    g_WindowSystemCalls = savedCalls;
    DestroyMainWindow();
    SdlVideo_Shutdown();
    SDL_Quit();
  }
  static void PushResize(int32_t w, int32_t h) {
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    e.window.data1 = w;
    e.window.data2 = h;
    SDL_PushEvent(&e);
  }
  static void PushFocus(uint8_t change) {
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = change;
    SDL_PushEvent(&e);
  }
  static void PushAltEnter(uint16_t mod, uint8_t repeat = 0) {
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_RETURN;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    SDL_PushEvent(&e);
  }
  // Tests that record the window-system calls put SDL's back here.
  const WindowSystemCalls savedCalls = g_WindowSystemCalls;
};

// The first size change after creation is the window system's own; the changes of one drag arm
// one request whose size is where the drag ended.
TEST_F(RequestFixture, ADragMakesOneRequestForItsLastSize) {
  PushResize(200, 100);
  PumpMessages();
  EXPECT_EQ(g_WindowRestoreCountdown, 0);
  for (int32_t w = 210; w <= 300; w += 10) PushResize(w, 150);
  PumpMessages();
  EXPECT_EQ(g_WindowRestoreCountdown, 10);
  EXPECT_EQ(g_WindowPendingWidth, 300);
  EXPECT_EQ(g_WindowPendingHeight, 150);
  EXPECT_TRUE(g_WindowSkipPlacement);
  // A counting-down request is not re-armed by a late change of the same drag.
  g_WindowRestoreCountdown = 4;
  PushResize(310, 150);
  PumpMessages();
  EXPECT_EQ(g_WindowRestoreCountdown, 4);
  EXPECT_EQ(g_WindowPendingWidth, 310);
  // A size of zero (minimised) leaves no usable pending size.
  g_WindowRestoreCountdown = 0;
  PushResize(0, 0);
  PumpMessages();
  EXPECT_EQ(g_WindowPendingWidth, -1);
  EXPECT_EQ(g_WindowRestoreCountdown, 10);
}

// The window system reports the renderer's own placement after the resize has finished: a size
// the output already has asks for nothing, unless a request is counting down (the drag then ends
// where it began).
TEST_F(RequestFixture, TheOutputsOwnSizeAsksForNothing) {
  PushResize(200, 100);
  PumpMessages();
  g_WindowClientWidth = 300;
  g_WindowClientHeight = 150;
  PushResize(300, 150);
  PumpMessages();
  EXPECT_EQ(g_WindowRestoreCountdown, 0);
  EXPECT_EQ(g_WindowPendingWidth, -1);
  PushResize(300, 151);
  PumpMessages();
  EXPECT_EQ(g_WindowRestoreCountdown, 10);
  PushResize(300, 150);
  PumpMessages();
  EXPECT_EQ(g_WindowPendingHeight, 150);
}

TEST_F(RequestFixture, ResizesWhileFullscreenIsRequestedAreIgnored) {
  PushResize(200, 100);
  PumpMessages();
  g_WindowFullscreenRequested = true;
  PushResize(640, 480);
  PumpMessages();
  EXPECT_EQ(g_WindowRestoreCountdown, 0);
  EXPECT_EQ(g_WindowPendingWidth, -1);
}

TEST_F(RequestFixture, AltEnterSwitchesOnlyWithTheOption) {
  struct Case {
    bool option;
    uint16_t mod;
    uint8_t repeat;
    bool switched;
  };
  const Case cases[] = {{true, KMOD_LALT, 0, true},  {true, KMOD_RALT, 0, true},
                        {false, KMOD_LALT, 0, false}, {true, KMOD_NONE, 0, false},
                        {true, KMOD_LALT, 1, false}};
  for (const Case& c : cases) {
    g_WindowFullscreenRequested = false;
    g_WindowRestoreCountdown = 0;
    g_WindowFullscreenSwitching = c.option;
    PushAltEnter(c.mod, c.repeat);
    PumpMessages();
    EXPECT_EQ(g_WindowFullscreenRequested, c.switched) << "option " << c.option << " mod " << c.mod;
    EXPECT_EQ(g_WindowRestoreCountdown, c.switched ? 10 : 0);
  }
}

TEST_F(RequestFixture, FullscreenRequestsArmOncePerChangeAndRememberTheWindowedSize) {
  Window_SetFullscreen(true);
  EXPECT_EQ(g_WindowRestoreCountdown, 10);
  EXPECT_EQ(g_WindowRestoreWidth, 200);
  EXPECT_EQ(g_WindowRestoreHeight, 100);
  g_WindowRestoreCountdown = 3;
  Window_SetFullscreen(true);
  EXPECT_EQ(g_WindowRestoreCountdown, 3);
  Window_SetFullscreen(false);
  EXPECT_FALSE(g_WindowFullscreenRequested);
  EXPECT_EQ(g_WindowRestoreCountdown, 10);
}

// Becoming active again retries a fullscreen switch the renderer could not make; every other
// combination leaves the countdown alone.
TEST_F(RequestFixture, ActivationRetriesAFullscreenThatDidNotTakeEffect) {
  const struct {
    bool requested, inEffect;
    bool retried;
  } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}, {false, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "requested " << c.requested << " in effect " << c.inEffect);
    test::ConsoleCapture runtime{g_pRuntimeConsole};
    g_WindowFullscreenRequested = c.requested;
    g_WindowFullscreenInEffect = c.inEffect;
    g_WindowRestoreCountdown = 0;
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&e);
    PumpMessages();
    EXPECT_EQ(g_WindowRestoreCountdown, 0) << "losing focus retries nothing";
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&e);
    PumpMessages();
    EXPECT_EQ(g_WindowRestoreCountdown, c.retried ? 10 : 0);
    EXPECT_EQ(runtime.text,
              c.retried ? "Trying to reset display as we're not in fullscreen\n" : "");
  }
}

// What the window asked the window system to do with it, instead of doing it: off-screen
// windows can't be minimised, and without a window manager neither can real ones.
struct ShowCalls {
  std::vector<SDL_Window*> minimized, restored;
};
ShowCalls g_showCalls;

void RecordShowCalls() {
  g_showCalls = {};
  g_WindowSystemCalls.minimize = [](SDL_Window* w) { g_showCalls.minimized.push_back(w); };
  g_WindowSystemCalls.restore = [](SDL_Window* w) { g_showCalls.restored.push_back(w); };
}

// Losing the focus to another application raises the pause event once, however many focus
// losses the frame saw; in fullscreen it also minimises the window, and getting the focus back
// restores it. A windowed game is neither minimised nor restored.
TEST_F(RequestFixture, LosingFocusPausesAndMinimisesAFullscreenWindow) {
  for (bool fullscreen : {false, true}) {
    SCOPED_TRACE(testing::Message() << "fullscreen " << fullscreen);
    RecordShowCalls();
    g_WindowFullscreenRequested = fullscreen;
    g_WindowFullscreenInEffect = fullscreen;
    PushFocus(SDL_WINDOWEVENT_FOCUS_LOST);
    PushFocus(SDL_WINDOWEVENT_FOCUS_LOST);
    PumpMessages();
    EXPECT_TRUE(PauseEvent_TakeRequest());
    EXPECT_FALSE(PauseEvent_TakeRequest()) << "one request for the frame";
    const std::vector<SDL_Window*> none, once{g_MainWindow}, twice{g_MainWindow, g_MainWindow};
    EXPECT_EQ(g_showCalls.minimized, fullscreen ? twice : none);
    EXPECT_TRUE(g_showCalls.restored.empty());
    PushFocus(SDL_WINDOWEVENT_FOCUS_GAINED);
    PumpMessages();
    EXPECT_FALSE(PauseEvent_TakeRequest()) << "getting the focus back pauses nothing";
    EXPECT_EQ(g_showCalls.restored, fullscreen ? once : none);
  }
}

// Only a switch to another application pauses: the focus going to another window of ours
// doesn't, though a fullscreen window still makes way for it.
TEST_F(RequestFixture, FocusMovingToAnotherWindowOfOursDoesNotPause) {
  SDL_Window* other = SDL_CreateWindow("other", 0, 0, 32, 32, SDL_WINDOW_HIDDEN);
  ASSERT_NE(other, nullptr) << SDL_GetError();
  RecordShowCalls();
  g_WindowFullscreenRequested = true;
  const struct {
    SDL_Window* focusedNow;
    bool paused;
  } cases[] = {{nullptr, true}, {g_MainWindow, true}, {other, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.focusedNow == other ? "our other window" : "no window of ours");
    g_showCalls.minimized.clear();
    Window_OnDeactivated(c.focusedNow);
    EXPECT_EQ(PauseEvent_TakeRequest(), c.paused);
    EXPECT_EQ(g_showCalls.minimized.size(), 1u);
  }
  SDL_DestroyWindow(other);
}

// A button pressed inside and released outside the window (left of and above it) reports
// negative client coordinates, not large unsigned ones.
TEST_F(RequestFixture, ButtonCoordinatesOutsideTheWindowStaySigned) {
  static std::vector<InputEvent> events;
  events.clear();
  g_InputEventHook = [](const InputEvent& e) { events.push_back(e); };
  SDL_Event e = {};
  e.type = SDL_MOUSEBUTTONUP;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = -7;
  e.button.y = -3;
  SDL_PushEvent(&e);
  PumpMessages();
  g_InputEventHook = nullptr;
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, InputEventKind::MouseUp);
  EXPECT_EQ(events[0].x, -7);
  EXPECT_EQ(events[0].y, -3);
}

}  // namespace

}  // namespace window_requests_test
