// Keyboard and mouse input played by the real runner: games written by the test writer, fed
// step by step from a "-playback" file of raw frames (or by keys the game itself injects), log
// the instance input events and built-in answers each step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "host/io_state.h"
#include "support/game_harness.h"
#include "support/input_frames.h"
#include "support/temp_dir.h"

namespace input_events_test {

namespace {

using e2e::Call;
using e2e::Describe;
using e2e::GameEnd;
using e2e::I32;
using e2e::Log;
using e2e::Logged;
using e2e::Resolve;
using e2e::Show;

constexpr int32_t kCreate = 0, kStep = 3, kKeyboard = 5, kMouse = 6, kKeyPress = 9,
                  kKeyRelease = 10;
constexpr int32_t kBox = 16;

struct InputEvent {
  int32_t type, subtype;
  std::string code;
};

struct InputGame {
  std::vector<InputEvent> events;  // events of the probe, a 16 x 16 box at (40, 40)
  std::string step;                // code of the probe's Step event before the step count
  int32_t steps = 1;               // the game ends in the End Step of this step
  std::vector<InputState> frames;  // the "-playback" file, none when empty
};

// Each step's log starts with "step N"; the game ends after the last step's events.
test::GameRunResult Play(const InputGame& game) {
  test::GameHarness h;
  test::DataFileWriter w;
  w.AddTexture({.blob = test::RawTextureBlob(kBox, kBox,
                                             std::vector<uint32_t>(kBox * kBox, 0xFFFFFFFFu))});
  const int32_t frame = w.AddTexturePage({.width = kBox, .height = kBox, .cropWidth = kBox,
                                          .cropHeight = kBox, .originalWidth = kBox,
                                          .originalHeight = kBox, .texture = 0});
  const int32_t sprite = w.AddSprite({.name = "spr_box", .width = kBox, .height = kBox,
                                      .bboxRight = kBox - 1, .bboxBottom = kBox - 1,
                                      .collisionKind = 0, .frames = {frame}});
  test::ObjectDef probe;
  probe.name = "obj_probe";
  probe.sprite = sprite;
  auto add = [&](int32_t type, int32_t subtype, const std::string& code) {
    const int32_t c = w.AddCode("gml_Object_obj_probe_" + std::to_string(type) + "_" +
                                    std::to_string(subtype),
                                Resolve(code + "exit.i\n"));
    EXPECT_GE(c, 0) << w.error();
    probe.events.push_back({type, static_cast<uint32_t>(subtype), c});
  };
  add(kCreate, 0, Log("begin") + "push.i 0\nconv.i.v\npop.v.v global.step\n");
  add(kStep, 1,
      "push.v global.step\npush.i 1\nadd.i.v\npop.v.v global.step\n" +
          Show(Call("string", {"push.v global.step\n"})));
  add(kStep, 0, game.step);
  add(kStep, 2,
      "push.v global.step\npush.i " + std::to_string(game.steps) +
          "\nset.i.v eq\nbf going\n" + Log("end") + GameEnd() + "going:\n");
  for (const InputEvent& e : game.events) add(e.type, e.subtype, e.code);
  const int32_t object = w.AddObject(probe);
  test::RoomDef room;
  room.name = "rm_main";
  // The room fills the window: room and window pixels are the same.
  room.width = 800;
  room.height = 480;
  room.instances.push_back({.x = 40, .y = 40, .object = object, .id = e2e::kProbeId});
  test::RoomLayerDef layer;
  layer.name = "Instances";
  layer.instanceIds = {e2e::kProbeId};
  room.layers.push_back(layer);
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
  EXPECT_TRUE(h.Write(w)) << w.error();
  test::GameRunOptions options;
  if (!game.frames.empty()) {
    const std::string file = h.dir() + "/input.raw";
    test::WriteFile(file, test::RawInputFile(game.frames));
    options.extraArgs = {"-playback", file};
  }
  return h.Run(options);
}

InputState MouseAt(int32_t x, int32_t y) {
  InputState s;
  s.rawMouseX = x;
  s.rawMouseY = y;
  return s;
}

// The key events of one key and of no key / any key, each logging its name.
std::vector<InputEvent> KeyEventsOf(int32_t key) {
  const std::string k = std::to_string(key);
  return {{kKeyboard, key, Log("Keyboard " + k)},    {kKeyPress, key, Log("Key Press " + k)},
          {kKeyRelease, key, Log("Key Release " + k)}, {kKeyboard, 0, Log("Keyboard 0")},
          {kKeyboard, 1, Log("Keyboard 1")},         {kKeyPress, 0, Log("Key Press 0")},
          {kKeyPress, 1, Log("Key Press 1")},        {kKeyRelease, 0, Log("Key Release 0")},
          {kKeyRelease, 1, Log("Key Release 1")}};
}

// With no key the three no-key events run; a key tapped between two steps runs its Keyboard, Key
// Press and Key Release events in that order, then the any-key event of each; a held key only
// its Keyboard event. The played frames say what each step holds.
TEST(InputEventsE2E, KeyboardEventsOfPlayedFrames) {
  InputGame game;
  game.events = KeyEventsOf(65);
  game.steps = 4;
  game.frames = {test::KeyState({}), test::KeyState({}, {65}, {65}), test::KeyState({65}, {65}),
                 test::KeyState({65})};
  const test::GameRunResult r = Play(game);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r),
            "1\nKeyboard 0\nKey Press 0\nKey Release 0\n"
            "2\nKeyboard 65\nKey Press 65\nKey Release 65\nKeyboard 1\nKey Press 1\nKey Release 1\n"
            "3\nKeyboard 65\nKey Press 65\nKeyboard 1\nKey Press 1\nKey Release 0\n"
            "4\nKeyboard 65\nKeyboard 1\nKey Press 0\nKey Release 0\n")
      << Describe(r);
}

// The pointer moving onto the box runs Mouse Enter once, staying runs nothing more, leaving runs
// Mouse Leave once; a press and release over it run the box's and the global button events.
TEST(InputEventsE2E, MouseEnterLeaveAndButtonsOfPlayedFrames) {
  InputGame game;
  game.events = {{kMouse, 10, Log("enter")},  {kMouse, 11, Log("leave")},
                 {kMouse, 4, Log("left pressed")}, {kMouse, 7, Log("left released")},
                 {kMouse, 12, Log("global pressed")}, {kMouse, 56, Log("global left released")}};
  game.steps = 6;
  InputState press = MouseAt(45, 50);
  press.mouseDown[0][0] = press.mousePressed[0][0] = 1;
  InputState release = MouseAt(45, 50);
  release.mouseReleased[0][0] = 1;
  game.frames = {MouseAt(5, 5), MouseAt(45, 50), MouseAt(50, 52), press, release, MouseAt(300, 5)};
  game.step = Show(e2e::Builtin("mouse_x")) + Show(e2e::Builtin("mouse_y"));
  const test::GameRunResult r = Play(game);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(Logged(r),
            "1\n5\n5\n2\nenter\n45\n50\n3\n50\n52\n"
            "4\nleft pressed\nglobal pressed\n45\n50\n"
            "5\nleft released\nglobal left released\n45\n50\n"
            "6\nleave\n300\n5\n")
      << Describe(r);
}

// mouse_clear(1) in the step of a press makes the press read 0 at once (the right button, held
// alone then, still counts as any button); keyboard_check(0) is 1 while nothing is held and 0
// while a key is; out-of-range keys, devices and map entries.
TEST(InputEventsE2E, BuiltinsAnswerFromThePlayedState) {
  InputGame game;
  game.steps = 3;
  InputState press = test::KeyState({70}, {70});
  press.mouseDown[0][1] = 1;  // the right button held
  press.mouseDown[0][0] = press.mousePressed[0][0] = 1;
  InputState after = test::KeyState({});
  game.frames = {test::KeyState({}), press, after};
  game.step = Show(Call("keyboard_check", {I32(0)})) +
              Show(Call("keyboard_check", {I32(1)})) +
              Show(Call("keyboard_check_pressed", {I32(70)})) +
              Show(Call("mouse_check_button", {I32(0)})) +
              Show(Call("mouse_check_button_pressed", {I32(1)})) +
              e2e::Drop(Call("mouse_clear", {I32(1)})) +
              Show(Call("mouse_check_button_pressed", {I32(1)})) +
              Show(Call("mouse_check_button", {I32(-1)})) +
              Show(Call("device_mouse_check_button", {I32(12), I32(0)})) +
              Show(Call("device_mouse_check_button", {I32(12), I32(1)})) +
              Show(Call("keyboard_check", {I32(300)})) + Show(Call("keyboard_get_map", {I32(500)}));
  const test::GameRunResult r = Play(game);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(Logged(r),
            "1\n1\n0\n0\n1\n0\n0\n0\n1\n0\n0\n500\n"
            "2\n0\n1\n1\n0\n1\n0\n1\n1\n0\n0\n500\n"
            "3\n1\n0\n0\n1\n0\n0\n0\n1\n0\n0\n500\n")
      << Describe(r);
}

// keyboard_set_map(65, 66) makes a key press of A, injected by the game and read back through the
// window's events, raise B's events and flags; keyboard_unset_map gives A back.
TEST(InputEventsE2E, KeyMapTurnsAnInjectedKeyIntoAnother) {
  InputGame game;
  game.events = {{kKeyPress, 65, Log("press A")}, {kKeyPress, 66, Log("press B")},
                 {kKeyRelease, 65, Log("release A")}, {kKeyRelease, 66, Log("release B")}};
  game.steps = 5;
  // Step 1 maps and presses A; step 2 sees it as B and releases it; step 4 presses A unmapped.
  game.step =
      "push.v global.step\npush.i 1\nset.i.v eq\nbf s2\n" +
      e2e::Drop(Call("keyboard_set_map", {I32(65), I32(66)})) +
      e2e::Drop(Call("keyboard_key_press", {I32(65)})) + "s2:\n" +
      "push.v global.step\npush.i 2\nset.i.v eq\nbf s3\n" +
      Show(Call("keyboard_check", {I32(66)})) + Show(Call("keyboard_check", {I32(65)})) +
      e2e::Drop(Call("keyboard_key_release", {I32(65)})) + "s3:\n" +
      "push.v global.step\npush.i 3\nset.i.v eq\nbf s4\n" +
      e2e::Drop(Call("keyboard_unset_map")) + e2e::Drop(Call("keyboard_key_press", {I32(65)})) +
      "s4:\n";
  const test::GameRunResult r = Play(game);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(Logged(r), "1\n2\npress B\n1\n0\n3\nrelease B\n4\npress A\n5\n") << Describe(r);
}

}  // namespace

}  // namespace input_events_test
