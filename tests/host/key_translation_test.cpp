// The key events of the message pump in the script's virtual-key numbers: the scancode table,
// the sided Shift state the input asks for, the control characters keys type, and Alt+F4 left to
// the window manager.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "host/input_events.h"
#include "host/message_pump.h"
#include "host/process_state.h"
#include "host/sdl_video.h"
#include "host/window.h"

namespace key_translation_test {

namespace {

TEST(KeyTranslation, ScancodesGiveTheScriptKeyCodes) {
  const struct {
    SDL_Scancode scancode;
    int32_t key;
    int32_t sided;
  } cases[] = {
      {SDL_SCANCODE_LEFT, 37, 0},   {SDL_SCANCODE_UP, 38, 0},      {SDL_SCANCODE_A, 65, 0},
      {SDL_SCANCODE_Z, 90, 0},      {SDL_SCANCODE_0, 48, 0},       {SDL_SCANCODE_9, 57, 0},
      {SDL_SCANCODE_F1, 112, 0},    {SDL_SCANCODE_F24, 135, 0},    {SDL_SCANCODE_KP_0, 96, 0},
      {SDL_SCANCODE_KP_9, 105, 0},  {SDL_SCANCODE_KP_ENTER, 13, 0}, {SDL_SCANCODE_LSHIFT, 16, 160},
      {SDL_SCANCODE_RSHIFT, 16, 161}, {SDL_SCANCODE_LCTRL, 17, 162}, {SDL_SCANCODE_RCTRL, 17, 163},
      {SDL_SCANCODE_LALT, 18, 164}, {SDL_SCANCODE_RALT, 18, 165},  {SDL_SCANCODE_LGUI, 91, 0},
      {SDL_SCANCODE_SLEEP, 95, 0},  {SDL_SCANCODE_CLEAR, 12, 0},   {SDL_SCANCODE_MUTE, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(SDL_GetScancodeName(c.scancode));
    EXPECT_EQ(ScancodeToVirtualKey(c.scancode), c.key);
    EXPECT_EQ(ScancodeToSidedVirtualKey(c.scancode), c.sided);
  }
  EXPECT_EQ(ScancodeToVirtualKey(-1), 0);
  EXPECT_EQ(ScancodeToVirtualKey(SDL_NUM_SCANCODES), 0);
}

std::vector<InputEvent> g_events;

struct KeyPump : ::testing::Test {
  void SetUp() override {
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    CreateMainWindow(200, 100);
    ASSERT_NE(g_MainWindow, nullptr) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    g_RunningFlag = true;
    g_events.clear();
    g_InputEventHook = [](const InputEvent& e) { g_events.push_back(e); };
  }
  void TearDown() override {
    g_InputEventHook = nullptr;
    DestroyMainWindow();
    SdlVideo_Shutdown();
    SDL_Quit();
  }
  static void Key(SDL_Scancode scancode, bool down, uint16_t mod = 0) {
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = scancode;
    e.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
};

// Ctrl with a letter types its control character (1 to 26) after the key; Ctrl with a digit types
// nothing; Alt+F4 reaches no game key, F4 alone does.
TEST_F(KeyPump, ControlCharactersAndAltF4) {
  Key(SDL_SCANCODE_A, true, KMOD_LCTRL);
  Key(SDL_SCANCODE_Z, true, KMOD_RCTRL);
  Key(SDL_SCANCODE_5, true, KMOD_LCTRL);
  Key(SDL_SCANCODE_ESCAPE, true);
  Key(SDL_SCANCODE_F4, true, KMOD_LALT);
  Key(SDL_SCANCODE_F4, true);
  PumpMessages();
  using K = InputEventKind;
  const struct {
    K kind;
    int32_t value;  // key, or character for Char
  } expected[] = {{K::KeyDown, 65}, {K::Char, 1},  {K::KeyDown, 90}, {K::Char, 26},
                  {K::KeyDown, 53}, {K::KeyDown, 27}, {K::Char, 27},  {K::KeyDown, 115}};
  ASSERT_EQ(g_events.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g_events[i].kind, expected[i].kind);
    EXPECT_EQ(expected[i].kind == K::Char ? static_cast<int32_t>(g_events[i].character)
                                          : g_events[i].key,
              expected[i].value);
  }
}

// The sided Shift state follows the events of each side and is dropped with the focus.
TEST_F(KeyPump, ShiftSidesFollowTheirKeys) {
  Key(SDL_SCANCODE_RSHIFT, true, KMOD_RSHIFT);
  PumpMessages();
  EXPECT_FALSE(InputEvents_ShiftSideDown(160));
  EXPECT_TRUE(InputEvents_ShiftSideDown(161));
  EXPECT_FALSE(InputEvents_ShiftSideDown(16));
  Key(SDL_SCANCODE_LSHIFT, true, KMOD_SHIFT);
  Key(SDL_SCANCODE_RSHIFT, false, KMOD_LSHIFT);
  PumpMessages();
  EXPECT_TRUE(InputEvents_ShiftSideDown(160));
  EXPECT_FALSE(InputEvents_ShiftSideDown(161));
  SDL_Event focus = {};
  focus.type = SDL_WINDOWEVENT;
  focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  ASSERT_EQ(SDL_PushEvent(&focus), 1);
  PumpMessages();
  EXPECT_FALSE(InputEvents_ShiftSideDown(160));
}

}  // namespace

}  // namespace key_translation_test
