// The message pump: quits from SDL, the window and signals, the main-thread rule, headless runs,
// and the input events handed to the hook.
#include "host/message_pump.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/input_events.h"
#include "host/platform_init.h"
#include "host/process_state.h"
#include "host/sdl_video.h"
#include "host/window.h"
#include "platform/console.h"
#include "support/capture_console.h"

namespace message_pump_test {

namespace {

// Queues hand-made SDL events or raises signals, runs PumpMessages, and then compares the quit
// flags, the console text and the events the hook collected. The pump reports through the globals
// g_RunningFlag and g_QuitRequested, so the fixture resets them before each test, and tests that
// pump several times reset them in between. Events land in g_events in the order of delivery,
// which the tables rely on. The last test needs no window and checks the two input blocks alone.
std::vector<InputEvent> g_events;

// Stores a copy, because the tests read the events after the pump has returned.
void Collect(const InputEvent& e) { g_events.push_back(e); }

struct PumpFixture : ::testing::Test {
  void SetUp() override {
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    PlatformInit();
    CreateMainWindow(200, 100);
    ASSERT_NE(g_MainWindow, nullptr) << SDL_GetError();
    // Creating the window may queue events of its own; dropping them leaves just what the test
    // pushes.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    g_RunningFlag = true;
    g_QuitRequested = false;
    g_HeadlessFlag = false;
    g_events.clear();
    g_InputEventHook = Collect;
  }
  void TearDown() override {
    g_InputEventHook = nullptr;
    DestroyMainWindow();
    SdlVideo_Shutdown();
    SDL_Quit();
  }
  // ASSERT_EQ needs a void function, and when it fails it leaves this helper, not the calling
  // test. The event is copied into the queue, so callers may change theirs and push it again.
  void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }
  // With no buffer given, SDL only counts the matching events and leaves them queued.
  int Queued(uint32_t type) { return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, type, type); }
  void PushKey(uint32_t type, SDL_Scancode scancode, uint16_t mod, uint8_t repeat = 0) {
    SDL_Event e = {};
    e.type = type;
    e.key.keysym.scancode = scancode;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    Push(e);
  }
  // Built anew with the fixture for each test, so its text starts empty.
  test::ConsoleCapture output{g_pOutputConsole};
};

SDL_Event Quit() {
  SDL_Event e = {};
  e.type = SDL_QUIT;
  return e;
}

}  // namespace

TEST_F(PumpFixture, QuitEndsThePumpAtOnceAndLeavesLaterEventsQueued) {
  Push(Quit());
  // Queued behind the quit: finding it still there afterwards shows that the pump returned at the
  // quit instead of draining the queue.
  PushKey(SDL_KEYDOWN, SDL_SCANCODE_A, 0);
  PumpMessages();
  EXPECT_FALSE(g_RunningFlag);
  EXPECT_TRUE(g_QuitRequested);
  EXPECT_EQ(Queued(SDL_KEYDOWN), 1);
  EXPECT_TRUE(g_events.empty());
  EXPECT_EQ(output.text, "");
}

TEST_F(PumpFixture, WindowCloseWritesTheGameEndMarkerAndQuits) {
  SDL_Event close = {};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  close.window.windowID = SDL_GetWindowID(g_MainWindow);
  Push(close);
  Push(Quit());  // SDL follows the close of the last window with a quit
  PumpMessages();
  EXPECT_EQ(output.text, "###game_end###254\n");
  EXPECT_FALSE(g_RunningFlag);
  EXPECT_TRUE(g_QuitRequested);

  // A restart destroys and re-creates the window; the old window's quit must not end the new run.
  DestroyMainWindow();
  CreateMainWindow(200, 100);
  // The close changed both flags, so they are set back by hand; from here only a quit left over in
  // the queue could change them again.
  g_RunningFlag = true;
  g_QuitRequested = false;
  PumpMessages();
  EXPECT_TRUE(g_RunningFlag);
  EXPECT_FALSE(g_QuitRequested);
}

// A headless pump leaves the SDL queue alone, as the next test shows, so in that mode the signal
// has to reach the pump by another way than a queued SDL_QUIT.
TEST_F(PumpFixture, QuitSignalsEndTheRunEvenHeadless) {
  for (int sig : {SIGINT, SIGTERM}) {
    for (bool headless : {false, true}) {
      SCOPED_TRACE(std::to_string(sig) + (headless ? " headless" : " windowed"));
      g_RunningFlag = true;
      g_QuitRequested = false;
      g_HeadlessFlag = headless;
      ASSERT_EQ(raise(sig), 0);  // handled: the process goes on
      PumpMessages();
      EXPECT_FALSE(g_RunningFlag);
      EXPECT_TRUE(g_QuitRequested);
      g_RunningFlag = true;  // taken once: the next pump doesn't quit again
      PumpMessages();
      EXPECT_TRUE(g_RunningFlag);
    }
  }
}

// One queued quit serves all three attempts: the headless pump and the one on another thread must
// leave it in place, and the last pump, on the main thread with headless off, takes it.
TEST_F(PumpFixture, HeadlessAndOtherThreadsLeaveTheQueueAlone) {
  Push(Quit());
  g_HeadlessFlag = true;
  PumpMessages();
  EXPECT_TRUE(g_RunningFlag);
  g_HeadlessFlag = false;
  std::thread([] { PumpMessages(); }).join();
  EXPECT_TRUE(g_RunningFlag);
  EXPECT_EQ(Queued(SDL_QUIT), 1);
  PumpMessages();
  EXPECT_FALSE(g_RunningFlag);
}

// With a window the call only queues the quit, so the run goes on until the next pump. Without one
// the flags change at once, with no pump needed.
TEST_F(PumpFixture, PostQuitGoesThroughTheQueueOnlyWhenAWindowExists) {
  PostQuitToMainWindow();
  EXPECT_TRUE(g_RunningFlag);
  PumpMessages();
  EXPECT_FALSE(g_RunningFlag);
  EXPECT_TRUE(g_QuitRequested);

  DestroyMainWindow();
  g_RunningFlag = true;
  g_QuitRequested = false;
  PostQuitToMainWindow();
  EXPECT_FALSE(g_RunningFlag);
  EXPECT_TRUE(g_QuitRequested);
}

TEST_F(PumpFixture, KeyEventsFollowTheWindowsKeyMessages) {
  struct Expected {
    InputEventKind kind;
    // The virtual key for KeyDown and KeyUp, the character code for Char.
    int32_t keyOrChar;
    // A sum of bits: Shift 1, Alt 2, Ctrl 4. Shift with Alt on Enter gives 3 for the key, while
    // the Char that follows carries 0.
    int32_t modifiers;
    bool repeat;
  };
  struct Case {
    const char* name;
    uint32_t type;
    SDL_Scancode scancode;
    uint16_t mod;
    uint8_t repeat;
    std::vector<Expected> expected;
  };
  using K = InputEventKind;
  // Ctrl and Alt send the general key first and the sided one second, so right Ctrl gives 17 and
  // then 163. Shift sends 16 alone, and a key without a script number sends nothing.
  const Case cases[] = {
      {"letter", SDL_KEYDOWN, SDL_SCANCODE_A, 0, 0, {{K::KeyDown, 65, 0, false}}},
      {"repeat", SDL_KEYDOWN, SDL_SCANCODE_LEFT, 0, 1, {{K::KeyDown, 37, 0, true}}},
      {"right ctrl", SDL_KEYDOWN, SDL_SCANCODE_RCTRL, KMOD_RCTRL, 0,
       {{K::KeyDown, 17, 4, false}, {K::KeyDown, 163, 4, false}}},
      {"left alt up", SDL_KEYUP, SDL_SCANCODE_LALT, 0, 0,
       {{K::KeyUp, 18, 0, false}, {K::KeyUp, 164, 0, false}}},
      {"shift only generic", SDL_KEYDOWN, SDL_SCANCODE_RSHIFT, KMOD_RSHIFT, 0,
       {{K::KeyDown, 16, 1, false}}},
      {"enter types 13", SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_LSHIFT | KMOD_LALT, 0,
       {{K::KeyDown, 13, 3, false}, {K::Char, 13, 0, false}}},
      {"backspace up types nothing", SDL_KEYUP, SDL_SCANCODE_BACKSPACE, 0, 0,
       {{K::KeyUp, 8, 0, false}}},
      {"no script key", SDL_KEYDOWN, SDL_SCANCODE_MUTE, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_events.clear();
    PushKey(c.type, c.scancode, c.mod, c.repeat);
    PumpMessages();
    // Stops here on a mismatch, since the loop below indexes g_events by the expected count.
    ASSERT_EQ(g_events.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      const InputEvent& e = g_events[i];
      const Expected& x = c.expected[i];
      EXPECT_EQ(e.kind, x.kind);
      EXPECT_EQ(x.kind == K::Char ? static_cast<int32_t>(e.character) : e.key, x.keyOrChar);
      EXPECT_EQ(e.modifiers, x.modifiers);
      EXPECT_EQ(e.repeat, x.repeat);
    }
  }
}

// A single pump delivers all the queued events in the order they were pushed, and one text event
// can become several Char events.
TEST_F(PumpFixture, TextMouseAndFocusEvents) {
  SDL_Event text = {};
  text.type = SDL_TEXTINPUT;
  std::strcpy(text.text.text, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xC3");  // a é € 😀, cut-off byte
  Push(text);
  SDL_Event down = {};
  down.type = SDL_MOUSEBUTTONDOWN;
  down.button.button = SDL_BUTTON_RIGHT;
  down.button.x = 10;
  down.button.y = 20;
  Push(down);
  // The copy keeps the position, so the release is also expected at 10, 20; only type and button
  // change.
  SDL_Event up = down;
  up.type = SDL_MOUSEBUTTONUP;
  up.button.button = SDL_BUTTON_X2;
  Push(up);
  SDL_Event move = {};
  move.type = SDL_MOUSEMOTION;
  move.motion.x = 7;
  move.motion.y = 9;
  Push(move);
  SDL_Event wheel = {};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = -1;
  wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;  // flipped: a negative step scrolls up
  wheel.wheel.mouseX = 3;
  wheel.wheel.mouseY = 4;
  Push(wheel);
  // Two steps in one event still give a single WheelDown, and without the flip a negative step
  // scrolls down.
  wheel.wheel.y = -2;
  wheel.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  Push(wheel);
  SDL_Event focus = {};
  focus.type = SDL_WINDOWEVENT;
  focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  Push(focus);
  PumpMessages();

  using K = InputEventKind;
  const struct {
    K kind;
    uint32_t character;
    int32_t button, x, y;
  } expected[] = {
      {K::Char, 'a', 0, 0, 0},       {K::Char, 0xE9, 0, 0, 0},    {K::Char, 0x20AC, 0, 0, 0},
      {K::Char, 0x1F600, 0, 0, 0},   {K::MouseDown, 0, 2, 10, 20}, {K::MouseUp, 0, 5, 10, 20},
      {K::MouseMove, 0, 0, 7, 9},    {K::WheelUp, 0, 0, 3, 4},     {K::WheelDown, 0, 0, 3, 4},
      {K::FocusLost, 0, 0, 0, 0},
  };
  ASSERT_EQ(g_events.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g_events[i].kind, expected[i].kind);
    EXPECT_EQ(g_events[i].character, expected[i].character);
    EXPECT_EQ(g_events[i].button, expected[i].button);
    EXPECT_EQ(g_events[i].x, expected[i].x);
    EXPECT_EQ(g_events[i].y, expected[i].y);
  }
  EXPECT_TRUE(g_RunningFlag);
}

// The blocks start with different fill bytes, so the test can tell which one PlatformInit touched:
// the pending block turns to zero, while the current one keeps 0x11 until the copy.
TEST(PlatformInit, ZeroesThePendingBlockAndTheCopyHandsItOver) {
  std::memset(g_PendingInputBlock, 0xAB, sizeof g_PendingInputBlock);
  std::memset(g_CurrentInputBlock, 0x11, sizeof g_CurrentInputBlock);
  PlatformInit();
  for (uint8_t b : g_PendingInputBlock) ASSERT_EQ(b, 0);
  EXPECT_EQ(g_CurrentInputBlock[0], 0x11);
  g_PendingInputBlock[0] = 1;
  // Marks at the first and last byte make a copy that stops short show up in the comparison.
  g_PendingInputBlock[kInputBlockBytes - 1] = 2;
  CopyPendingInputBlock();
  EXPECT_EQ(std::memcmp(g_CurrentInputBlock, g_PendingInputBlock, kInputBlockBytes), 0);
}

}  // namespace message_pump_test
