// Keyboard and mouse input of a loaded game: SDL events pushed into the real message pump reach
// the step's state through the window-event hook and IO_Update, frame by frame, and raise the
// instance input events. Each test steps whole frames (Run_Frame) of a written game.
#include "input/io_main.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "game/run_flow.h"
#include "game/run_input_events.h"
#include "host/input_events.h"
#include "host/io_state.h"
#include "host/joysticks.h"
#include "host/message_pump.h"
#include "host/platform_init.h"
#include "host/process_state.h"
#include "host/sdl_video.h"
#include "host/window.h"
#include "input/gesture.h"
#include "support/loaded_game.h"
#include "support/object_cleanup.h"
#include "support/values.h"
#include "vm/builtins.h"
#include "vm/errors.h"

namespace input_state_game_test {

namespace {

const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

using e2e::Call;
using e2e::Drop;
using e2e::I32;
using e2e::Show;
using e2e::Str;
using test::EventDef;

constexpr int32_t kKeyboard = 5, kMouse = 6, kKeyPress = 9, kKeyRelease = 10, kStep = 3;
constexpr int32_t kCreate = 0;
constexpr int32_t kBox = 16;  // the box sprite's size

class InputGameTest : public test::LoadedGameTest {
 protected:
  void SetUp() override {
    LoadedGameTest::SetUp();
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    CreateMainWindow(200, 100);
    ASSERT_NE(g_MainWindow, nullptr) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    g_RunningFlag = true;
    g_QuitRequested = false;
    InputEvents_Reset();
    IO_Init();
  }
  void TearDown() override {
    IO_Shutdown();
    LoadedGameTest::TearDown();
    DestroyMainWindow();
    SdlVideo_Shutdown();
    SDL_Quit();
  }

  // An object whose listed events each log their text.
  int32_t Object(const std::vector<std::pair<std::pair<int32_t, int32_t>, std::string>>& events,
                 int32_t sprite = -1) {
    test::ObjectDef o;
    o.name = "obj" + std::to_string(objects_++);
    o.sprite = sprite;
    for (const auto& [event, code] : events) {
      const int32_t c = w_.AddCode("gml_ev" + std::to_string(codes_++),
                                   e2e::Resolve(code + "exit.i\n"));
      EXPECT_GE(c, 0) << w_.error();
      o.events.push_back(EventDef{event.first, static_cast<uint32_t>(event.second), c});
    }
    return w_.AddObject(o);
  }
  // A 16 x 16 box sprite.
  int32_t BoxSprite() {
    w_.AddTexture({.blob = test::RawTextureBlob(kBox, kBox,
                                                std::vector<uint32_t>(kBox * kBox, 0xFFFFFFFFu))});
    const int32_t frame = w_.AddTexturePage({.width = kBox, .height = kBox, .cropWidth = kBox,
                                             .cropHeight = kBox, .originalWidth = kBox,
                                             .originalHeight = kBox, .texture = 0});
    return w_.AddSprite({.name = "spr_box", .width = kBox, .height = kBox,
                         .bboxRight = kBox - 1, .bboxBottom = kBox - 1, .collisionKind = 0,
                         .frames = {frame}});
  }
  // Starts a room the window's size holding one instance of each object at (x, y).
  void StartRoom(const std::vector<std::pair<int32_t, std::pair<int32_t, int32_t>>>& placed) {
    test::RoomDef r;
    r.name = "rm";
    r.width = 200;
    r.height = 100;
    int32_t id = 100001;
    for (const auto& [object, at] : placed) {
      r.instances.push_back({.x = at.first, .y = at.second, .object = object, .id = id++});
    }
    w_.gen8().roomOrder.push_back(static_cast<uint32_t>(w_.AddRoom(r)));
    Start();
  }
  void StartEmpty() { StartRoom({}); }

  static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }
  static void Key(SDL_Scancode scancode, bool down, uint8_t repeat = 0, uint16_t mod = 0) {
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = scancode;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    Push(e);
  }
  static void Button(uint8_t sdlButton, bool down, int32_t x = 0, int32_t y = 0) {
    SDL_Event e = {};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = sdlButton;
    e.button.x = x;
    e.button.y = y;
    Push(e);
  }
  static void Move(int32_t x, int32_t y) {
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    Push(e);
  }
  static void Text(const char* utf8) {
    SDL_Event e = {};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    Push(e);
  }
  static void Focus(bool gained) {
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    Push(e);
  }
  // The window events waiting, then one frame, as the main loop does them.
  void Step() {
    PumpMessages();
    Run_Frame();
  }
  // "down pressed released" of a key, as three digits.
  static std::string KeyFlags(int32_t key) {
    return std::to_string(IO_KeyDown(key)) + std::to_string(IO_KeyPressed(key)) +
           std::to_string(IO_KeyReleased(key));
  }
  static std::string ButtonFlags(int32_t button) {
    return std::to_string(IO_MouseButtonDown(button, 0)) +
           std::to_string(IO_MouseButtonPressed(button, 0)) +
           std::to_string(IO_MouseButtonReleased(button, 0));
  }

  // The text without the loader's timing lines.
  static std::string Lines(const std::string& text) {
    std::string out;
    size_t from = 0;
    while (from < text.size()) {
      size_t end = text.find('\n', from);
      if (end == std::string::npos) end = text.size() - 1;
      const std::string line = text.substr(from, end + 1 - from);
      if (line.rfind("Collision Event time", 0) != 0 && line.rfind("CreateColPairs", 0) != 0) {
        out += line;
      }
      from = end + 1;
    }
    return out;
  }

  int32_t objects_ = 0;
  int32_t codes_ = 0;
};

// ---- State rules ----

// What one step sees of the events that came since the previous one: a key tapped between two
// steps is pressed and released but not down, a click is released only, the sided codes follow
// the generic ones, repeats press nothing new.
TEST_F(InputGameTest, OneStepSeesTheEventsSinceThePreviousStep) {
  StartEmpty();
  Step();  // the first step of the run drops what came before it
  struct Case {
    const char* name;
    void (*events)();
    int32_t key;       // key to look at, or 0 for mouse button 1
    const char* flags;  // down, pressed, released
  };
  const Case cases[] = {
      {"tapped key", [] { Key(SDL_SCANCODE_A, true), Key(SDL_SCANCODE_A, false); }, 65, "011"},
      {"pressed key", [] { Key(SDL_SCANCODE_A, true); }, 65, "110"},
      {"held key", [] {}, 65, "100"},
      {"auto-repeat", [] { Key(SDL_SCANCODE_A, true, 1); }, 65, "100"},
      {"released key", [] { Key(SDL_SCANCODE_A, false); }, 65, "001"},
      {"nothing", [] {}, 65, "000"},
      {"click", [] { Button(SDL_BUTTON_LEFT, true), Button(SDL_BUTTON_LEFT, false); }, 0, "001"},
      {"button down", [] { Button(SDL_BUTTON_LEFT, true); }, 0, "110"},
      {"button held", [] {}, 0, "100"},
      {"button up", [] { Button(SDL_BUTTON_LEFT, false); }, 0, "001"},
      {"right ctrl generic", [] { Key(SDL_SCANCODE_RCTRL, true, 0, KMOD_RCTRL); }, 17, "110"},
      {"right ctrl side", [] {}, 163, "100"},
      {"left ctrl untouched", [] {}, 162, "000"},
      {"left shift side", [] { Key(SDL_SCANCODE_LSHIFT, true, 0, KMOD_LSHIFT); }, 160, "110"},
      {"left shift generic", [] {}, 16, "100"},
      {"left shift up", [] { Key(SDL_SCANCODE_LSHIFT, false); }, 160, "001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.events();
    Step();
    EXPECT_EQ(c.key == 0 ? ButtonFlags(1) : KeyFlags(c.key), c.flags);
  }
  // Right Ctrl came as 17 and then 163: the last key is the sided one.
  Key(SDL_SCANCODE_RCTRL, false, 0, 0);
  Key(SDL_SCANCODE_RCTRL, true, 0, KMOD_RCTRL);
  Step();
  EXPECT_EQ(IO_GetLastKey(), 163);
}

// keyboard_key follows the latest key still held: A, B, release B gives A; release A gives 0.
TEST_F(InputGameTest, HeldKeyFallsBackToTheEarlierKey) {
  StartEmpty();
  Step();
  Key(SDL_SCANCODE_A, true);
  Key(SDL_SCANCODE_B, true);
  Step();
  EXPECT_EQ(IO_GetKeyboardKey(), 66);
  Key(SDL_SCANCODE_B, false);
  Step();
  EXPECT_EQ(IO_GetKeyboardKey(), 65);
  Key(SDL_SCANCODE_A, false);
  Step();
  EXPECT_EQ(IO_GetKeyboardKey(), 0);
  EXPECT_EQ(IO_GetLastKey(), 66);
}

// Keys, text and buttons that came before the run's first step are dropped; the mouse position
// is kept.
TEST_F(InputGameTest, InputBeforeTheFirstStepIsDroppedButThePosition) {
  StartEmpty();
  Key(SDL_SCANCODE_A, true);
  Text("hi");
  Button(SDL_BUTTON_RIGHT, true, 50, 60);
  Move(50, 60);
  Step();
  EXPECT_EQ(KeyFlags(65), "000");
  EXPECT_EQ(ButtonFlags(2), "000");
  EXPECT_STREQ(IO_GetKeyboardString(), "");
  EXPECT_EQ(g_InputState.deviceX[0], 50);
  EXPECT_EQ(g_InputState.deviceY[0], 60);
  EXPECT_EQ(Window_ViewsMouseGetX(0), 50);
  EXPECT_EQ(Window_ViewsMouseGetY(0), 60);
  // From then on input arrives.
  Key(SDL_SCANCODE_A, true);
  Step();
  EXPECT_EQ(KeyFlags(65), "110");
}

// Losing the focus clears every key and button of the keyboard and mouse, current and waiting,
// and keeps the typed text.
TEST_F(InputGameTest, FocusLossClearsKeysAndButtonsAndKeepsTheText) {
  StartEmpty();
  Step();
  Text("hi");
  Key(SDL_SCANCODE_A, true);
  Button(SDL_BUTTON_LEFT, true);
  Step();
  ASSERT_EQ(KeyFlags(65), "110");
  ASSERT_EQ(ButtonFlags(1), "110");
  Key(SDL_SCANCODE_B, true);  // waiting when the focus goes
  Focus(false);
  Step();
  EXPECT_EQ(KeyFlags(65), "000");
  EXPECT_EQ(KeyFlags(66), "000");
  EXPECT_EQ(ButtonFlags(1), "000");
  EXPECT_EQ(IO_GetKeyboardKey(), 0);
  EXPECT_EQ(IO_GetMouseButton(0), 0);
  EXPECT_STREQ(IO_GetKeyboardString(), "hi");
}

// The run-time error dialog clears keys, buttons and text: what was held when it took the focus
// never gets its release.
TEST_F(InputGameTest, ErrorDialogClearsTheInput) {
  StartEmpty();
  Step();
  Text("ab");
  Key(SDL_SCANCODE_A, true);
  Button(SDL_BUTTON_LEFT, true);
  Step();
  ASSERT_EQ(KeyFlags(65), "110");
  ErrorFormatForDialog("a run-time error", false);  // no display: answered at once
  EXPECT_EQ(KeyFlags(65), "000");
  EXPECT_EQ(ButtonFlags(1), "000");
  EXPECT_STREQ(IO_GetKeyboardString(), "");
  Step();
  EXPECT_EQ(KeyFlags(65), "000");
}

// Typed text: control characters, backspace (also on an empty text), UTF-8 of every length,
// code points past U+FFFF stored as two UTF-16 units that read back as one character, and the
// restart after 1,023 characters.
TEST_F(InputGameTest, TypedTextFollowsTheCharacterRules) {
  StartEmpty();
  Step();
  Key(SDL_SCANCODE_BACKSPACE, true);  // on an empty text: only the last character changes
  Step();
  EXPECT_STREQ(IO_GetKeyboardString(), "");
  EXPECT_EQ(IO_GetLastChar(), 8);
  Text("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  Key(SDL_SCANCODE_TAB, true);  // a control character: stored nowhere
  Step();
  EXPECT_STREQ(IO_GetKeyboardString(), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(g_InputState.keyboardStringLength, 5);  // the emoji is two units
  EXPECT_EQ(IO_GetLastChar(), 9);
  Key(SDL_SCANCODE_BACKSPACE, true, 1);  // a repeat still types
  Key(SDL_SCANCODE_A, true, 0, KMOD_LCTRL);  // Ctrl+A types 1, which is not stored
  Step();
  // One unit erased: the lone high half is left out of the text.
  EXPECT_STREQ(IO_GetKeyboardString(), "a\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(IO_GetLastChar(), 1);

  IO_SetKeyboardString("");
  for (int32_t i = 0; i < 1023; ++i) {
    SDL_Event e = {};
    e.type = SDL_TEXTINPUT;
    e.text.text[0] = static_cast<char>('a' + i % 26);
    Push(e);
    if (i % 200 == 199) PumpMessages();  // the SDL queue holds fewer events than that
  }
  Step();
  EXPECT_EQ(g_InputState.keyboardStringLength, 1023);
  Text("Z");
  Step();
  // 1,023 characters and one more: the last one typed before, then the new one.
  EXPECT_STREQ(IO_GetKeyboardString(), std::string(1, static_cast<char>('a' + 1022 % 26)).append("Z").c_str());
}

// A key map entry names the key a message is processed as; entries outside 0..255 drop the key
// rather than index outside the tables.
TEST_F(InputGameTest, MappedKeysOutsideTheTablesAreDropped) {
  StartEmpty();
  Step();
  const struct {
    int32_t mapped;
    int32_t expectedKey;  // the key that goes down, 0 for none
  } cases[] = {{66, 66}, {-5, 0}, {256, 0}, {300, 0}, {-2147483647 - 1, 0}, {65, 65}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mapped);
    IO_SetKeyMap(65, c.mapped);
    IO_SetLastKey(0);
    Key(SDL_SCANCODE_A, true);
    Step();
    for (int32_t k = 0; k < kKeyCount; ++k) {
      EXPECT_EQ(IO_KeyDown(k), c.expectedKey != 0 && k == c.expectedKey ? 1 : 0) << k;
    }
    EXPECT_EQ(IO_GetLastKey(), c.expectedKey);
    Key(SDL_SCANCODE_A, false);
    Step();
    EXPECT_EQ(IO_KeyDown(c.expectedKey), 0);
  }
  IO_ResetKeyboardMap();
}

// The typed text set by a script is capped at 1,024 code points; a character written to
// keyboard_lastchar reads back as that character, and a lone byte of 0x80 or more as the code
// point of that byte, never as a negative code.
TEST_F(InputGameTest, ScriptWrittenTextAndLastCharacter) {
  const std::string create =
      "push.s \"" + std::string(2000, 'x') + "\"\nconv.s.v\npop.v.v builtin.keyboard_string\n" +
      Show(Call("string_length", {"pushbuiltin.v builtin.keyboard_string\n"})) +
      Str("\xC3\xA9t\xC3\xA9") + "pop.v.v builtin.keyboard_lastchar\n" +
      Show("pushbuiltin.v builtin.keyboard_lastchar\n") + Str("\xC3") +
      "pop.v.v builtin.keyboard_lastchar\n" + Show("pushbuiltin.v builtin.keyboard_lastchar\n") +
      Str("\xFF") + "pop.v.v builtin.keyboard_lastchar\n" +
      Show("pushbuiltin.v builtin.keyboard_lastchar\n") + Str("\xF0\x9F\x98\x80") +
      "pop.v.v builtin.keyboard_lastchar\n" + Show("pushbuiltin.v builtin.keyboard_lastchar\n");
  const int32_t probe = Object({{{kCreate, 0}, create}});
  output_.text.clear();
  StartRoom({{probe, {0, 0}}});
  EXPECT_EQ(Lines(output_.text), "1024\n\xC3\xA9\n\xC3\x83\n\xC3\xBF\n\xF0\x9F\x98\x80\n");
  EXPECT_EQ(IO_GetLastChar(), 0x1F600);
}

// ---- Instance events ----

// Keyboard events: with no key, subtype 0 of each kind; with a key tapped between two steps, its
// Keyboard, Key Press and Key Release events in that order, then subtype 1 of each. Keys 0 to 7
// raise no events of their own.
TEST_F(InputGameTest, KeyboardEventsRunInTheirOrder) {
  using test::LogCode;
  const int32_t probe = Object({{{kKeyboard, 65}, LogCode("K")},
                                {{kKeyPress, 65}, LogCode("P")},
                                {{kKeyRelease, 65}, LogCode("R")},
                                {{kKeyboard, 0}, LogCode("k0")},
                                {{kKeyboard, 1}, LogCode("k1")},
                                {{kKeyPress, 0}, LogCode("p0")},
                                {{kKeyPress, 1}, LogCode("p1")},
                                {{kKeyRelease, 0}, LogCode("r0")},
                                {{kKeyRelease, 1}, LogCode("r1")},
                                {{kKeyboard, 8}, LogCode("B")}});
  StartRoom({{probe, {0, 0}}});
  Step();
  EXPECT_EQ(TakeLog(), "k0p0r0");
  Key(SDL_SCANCODE_A, true);
  Key(SDL_SCANCODE_A, false);
  Step();
  EXPECT_EQ(TakeLog(), "KPRk1p1r1");
  Key(SDL_SCANCODE_A, true);
  Step();
  EXPECT_EQ(TakeLog(), "KPk1p1r0");
  Step();
  EXPECT_EQ(TakeLog(), "Kk1p0r0");
  Key(SDL_SCANCODE_A, false);
  Key(SDL_SCANCODE_BACKSPACE, true);  // key 8: the lowest key with events
  Step();
  EXPECT_EQ(TakeLog(), "BRk1p1r1");
  // keyboard_set_map(65, 66) makes A raise B's events; unsetting the map gives A back.
  IO_SetKeyMap(65, 8);
  Key(SDL_SCANCODE_BACKSPACE, false);
  Key(SDL_SCANCODE_A, true);
  Step();
  EXPECT_EQ(TakeLog(), "Bk1p1r1");
  IO_ResetKeyboardMap();
}

// Mouse events of a box under the pointer and of all instances: held, pressed, released, the
// global press once per button, enter and leave once each, the wheel.
TEST_F(InputGameTest, MouseEventsFollowThePointerAndTheButtons) {
  using test::LogCode;
  const int32_t sprite = BoxSprite();
  const int32_t box = Object({{{kMouse, 0}, LogCode("h")},
                              {{kMouse, 3}, LogCode("n")},
                              {{kMouse, 4}, LogCode("p")},
                              {{kMouse, 7}, LogCode("r")},
                              {{kMouse, 10}, LogCode("E")},
                              {{kMouse, 11}, LogCode("L")},
                              {{kMouse, 12}, LogCode("G")},
                              {{kMouse, 13}, LogCode("U")},
                              {{kMouse, 50}, LogCode("H")},
                              {{kMouse, 60}, LogCode("W")},
                              {{kMouse, 61}, LogCode("w")}},
                             sprite);
  StartRoom({{box, {40, 40}}});
  Move(5, 5);
  Step();
  EXPECT_EQ(TakeLog(), "");  // outside from the start: no leave
  Move(45, 45);
  Step();
  EXPECT_EQ(TakeLog(), "nE");
  Step();
  EXPECT_EQ(TakeLog(), "n");
  Button(SDL_BUTTON_LEFT, true, 45, 45);
  Button(SDL_BUTTON_RIGHT, true, 45, 45);
  Step();
  // Newer games run the held pass after the pressed one; two buttons pressed: the global press
  // twice.
  EXPECT_EQ(TakeLog(), "pGGhH");
  Button(SDL_BUTTON_LEFT, false, 45, 45);
  Step();
  EXPECT_EQ(TakeLog(), "rU");  // the right button alone is held: no left-button events
  Button(SDL_BUTTON_RIGHT, false, 45, 45);
  Move(100, 90);
  SDL_Event wheel = {};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = 1;
  Push(wheel);
  Step();
  EXPECT_EQ(TakeLog(), "ULW");
  Step();
  EXPECT_EQ(TakeLog(), "");
}

// mouse_clear in the step of a press takes the press away for the rest of the step, and it does
// not come back in the next one; keyboard_check(0) is 1 while nothing is held.
TEST_F(InputGameTest, ClearingBuiltinsActAtOnceAndForGood) {
  const std::string step =
      Show(Call("mouse_check_button_pressed", {I32(1)})) + Call("mouse_clear", {I32(1)}) +
      "popz.v\n" + Show(Call("mouse_check_button_pressed", {I32(1)})) +
      Show(Call("mouse_check_button", {I32(0)})) + Show(Call("keyboard_check", {I32(0)}));
  const int32_t probe = Object({{{kStep, 0}, step}});
  StartRoom({{probe, {0, 0}}});
  output_.text.clear();
  Step();
  EXPECT_EQ(output_.text, "0\n0\n1\n1\n");
  output_.text.clear();
  Button(SDL_BUTTON_LEFT, true);
  Key(SDL_SCANCODE_A, true);
  Step();
  EXPECT_EQ(output_.text, "1\n0\n1\n0\n");
  output_.text.clear();
  Step();
  EXPECT_EQ(output_.text, "0\n0\n1\n0\n");
  EXPECT_EQ(ButtonFlags(1), "000");
}

// Joystick 1 held right with button 2 down raises subtypes 17 and 22 in every step, and no other
// joystick subtype; a virtual SDL joystick stands in for the device.
TEST_F(InputGameTest, FirstJoystickRaisesItsDirectionAndButtonEvents) {
  using test::LogCode;
  // The window of these tests never has the focus; the joystick reads don't need it.
  JoystickReading idle;
  EXPECT_FALSE(Joystick_Read(0, &idle));  // none attached yet
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
  const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 8, 0);
  ASSERT_GE(device, 0) << SDL_GetError();
  SDL_Joystick* stick = SDL_JoystickOpen(device);
  ASSERT_NE(stick, nullptr) << SDL_GetError();
  ASSERT_EQ(SDL_JoystickSetVirtualAxis(stick, 0, 32767), 0);
  ASSERT_EQ(SDL_JoystickSetVirtualButton(stick, 1, SDL_PRESSED), 0);
  std::vector<std::pair<std::pair<int32_t, int32_t>, std::string>> events;
  for (int32_t subtype : {16, 17, 18, 19, 21, 22, 23, 28, 31, 32, 37}) {
    events.push_back({{kMouse, subtype}, LogCode("j" + std::to_string(subtype) + " ")});
  }
  const int32_t probe = Object(events);
  StartRoom({{probe, {0, 0}}});
  JoystickReading reading;
  ASSERT_TRUE(Joystick_IsPresent(0));
  ASSERT_TRUE(Joystick_Read(0, &reading));
  EXPECT_EQ(reading.x, 65535);
  EXPECT_EQ(reading.buttons, 2u);
  Step();
  EXPECT_EQ(TakeLog(), "j17 j22 ");
  Step();
  EXPECT_EQ(TakeLog(), "j17 j22 ");
  ASSERT_EQ(SDL_JoystickSetVirtualAxis(stick, 0, 0), 0);
  ASSERT_EQ(SDL_JoystickSetVirtualAxis(stick, 1, -32768), 0);
  ASSERT_EQ(SDL_JoystickSetVirtualButton(stick, 1, SDL_RELEASED), 0);
  Step();
  EXPECT_EQ(TakeLog(), "j18 ");  // centred across, pushed up
  SDL_JoystickClose(stick);
  SDL_JoystickDetachVirtual(device);
  Joystick_Shutdown();
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

}  // namespace

// keyboard_key_press and keyboard_key_release inject keys that come back through the window
// events like real ones, seen by the next step; keyboard_set_numlock sends Num Lock (144) only
// when the state changes.
TEST_F(InputGameTest, InjectedKeysComeBackThroughTheWindowEvents) {
  const std::string step =
      Show(Call("keyboard_check_pressed", {I32(65)})) + Show(Call("keyboard_check", {I32(65)})) +
      Show(Call("keyboard_check_released", {I32(65)})) +
      Show(Call("keyboard_check_pressed", {I32(144)})) + Show(Call("keyboard_get_numlock", {}));
  const int32_t probe = Object({{{kStep, 0}, step}});
  StartRoom({{probe, {0, 0}}});
  Step();
  // Calls built-in 'name' with one real argument, as a script would, then steps once.
  const auto stepAfter = [&](const char* name, double argument) {
    int32_t id = -1;
    EXPECT_TRUE(CodeFindFunctionId(name, &id)) << name;
    const BuiltinFunctionEntry* entry = CodeBuiltinEntry(id);
    EXPECT_NE(entry, nullptr) << name;
    if (entry == nullptr) return std::string();
    RValue result = test::Real(0), args[1] = {test::Real(argument)};
    entry->handler(result, nullptr, nullptr, 1, args);
    output_.text.clear();
    Step();
    return output_.text;
  };
  const bool numLockAtStart = InputEvents_NumLockOn();
  EXPECT_EQ(stepAfter("keyboard_key_press", 65), std::string("1\n1\n0\n0\n") +
                                                      (numLockAtStart ? "1" : "0") + "\n");
  EXPECT_EQ(stepAfter("keyboard_key_release", 65).substr(0, 8), "0\n0\n1\n0\n");
  // A change presses Num Lock; asking for the state it already has sends nothing.
  EXPECT_EQ(stepAfter("keyboard_set_numlock", numLockAtStart ? 0 : 1).substr(0, 8),
            "0\n0\n0\n1\n");
  EXPECT_EQ(InputEvents_NumLockOn(), !numLockAtStart);
  EXPECT_EQ(stepAfter("keyboard_set_numlock", numLockAtStart ? 0 : 1).substr(0, 8),
            "0\n0\n0\n0\n");
  EXPECT_EQ(InputEvents_NumLockOn(), !numLockAtStart);
}

// ---- Touch gestures and virtual keys through the frame loop ----

constexpr int32_t kGesture = 13;

// A click is a tap: the instance under it gets the instance event and every instance the global
// one, with event_data holding the gesture's map only while they run.
TEST_F(InputGameTest, AClickRaisesTapEventsWithTheirMap) {
  using test::LogCode;
  const std::string tapcount =
      Show(Call("ds_map_find_value", {"pushbuiltin.v builtin.event_data\n", Str("tapcount")}));
  const int32_t sprite = BoxSprite();
  const int32_t box = Object({{{kGesture, 0}, LogCode("t") + tapcount},
                              {{kGesture, 64}, LogCode("T")},
                              {{kStep, 0}, Show("pushbuiltin.v builtin.event_data\n")}},
                             sprite);
  StartRoom({{box, {40, 40}}});
  // The steps run on the real clock: a slow machine must not turn the press into a drag.
  g_GestureThresholds.dragTime = 60000000;
  Move(45, 45);
  Step();
  output_.text.clear();
  Button(SDL_BUTTON_LEFT, true, 45, 45);
  Step();
  EXPECT_EQ(TakeLog(), "");
  Button(SDL_BUTTON_LEFT, false, 45, 45);
  Step();
  EXPECT_EQ(TakeLog(), "tT") << "the instance event, then the global one";
  EXPECT_EQ(Lines(output_.text), "-1\n1\n-1\n") << "tapcount 1; event_data -1 in the step events";
  Step();
  Move(5, 5);
  Button(SDL_BUTTON_LEFT, true, 5, 5);
  Step();
  Button(SDL_BUTTON_LEFT, false, 5, 5);
  Step();
  EXPECT_EQ(TakeLog(), "T") << "away from the instance: only the global event";
  g_GestureThresholds = GestureThresholds{};
}

// A press over a key bound to 65 acts as key 65: pressed in the first step, down from the next,
// released after the button goes up.
TEST_F(InputGameTest, APressOverAVirtualKeyActsAsItsKey) {
  const int32_t ctl = Object({{{kCreate, 0},
                               Drop(Call("virtual_key_add",
                                         {I32(0), I32(0), I32(50), I32(50), I32(65)}))}});
  StartRoom({{ctl, {0, 0}}});
  Step();
  const char* expected[] = {"010", "100", "100", "001", "000"};
  Button(SDL_BUTTON_LEFT, true, 10, 10);
  for (int32_t n = 0; n < 5; ++n) {
    SCOPED_TRACE(n);
    if (n == 3) Button(SDL_BUTTON_LEFT, false, 10, 10);
    PumpMessages();
    CopyPendingInputBlock();
    Run_Frame();
    EXPECT_EQ(KeyFlags(65), expected[n]);
  }
}

}  // namespace input_state_game_test
