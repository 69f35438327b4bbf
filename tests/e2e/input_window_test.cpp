// Keyboard and mouse input of a real window: the runner plays a game in a window of a private X
// server while xdotool presses a key, types text and clicks, as a player would. Skipped with the
// reason when Xvfb, xdotool or setxkbmap is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "e2e/builtin_game.h"
#include "support/game_harness.h"
#include "support/xvfb_server.h"

namespace input_window_test {

namespace {

using e2e::Call;
using e2e::Describe;
using e2e::GameEnd;
using e2e::I32;
using e2e::Log;
using e2e::Logged;
using e2e::Resolve;
using e2e::Show;

constexpr int32_t kCreate = 0, kStep = 3;

bool HaveProgram(const char* name) {
  const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Runs 'script' with sh against 'display', with $W naming the runner's window: the one visible
// window besides the root (it has no title yet when made, so it is found by being there). False
// when no window shows within five seconds or a command fails.
bool XdotoolOnWindow(const std::string& display, const std::string& script) {
  const std::string command =
      "export DISPLAY=" + display + "; W=; for i in $(seq 50); do "
      "W=$(xdotool search --onlyvisible --name '' 2>/dev/null | tail -n +2 | head -n1); "
      "[ -n \"$W\" ] && break; sleep 0.1; done; [ -n \"$W\" ] || exit 1; " + script;
  return std::system(command.c_str()) == 0;
}

// A window of 200 x 100 showing view 0 of a 400 x 200 room (the whole room, at half size). The
// probe logs "ready" at step 10, "left" when vk_left (37) is pressed, and when the left button is
// released (a quick click between two steps reads as released only) the room position and the
// typed text, then ends; step 900 ends it in any case.
void WriteWindowGame(test::DataFileWriter& w) {
  w.gen8().windowWidth = 200;
  w.gen8().windowHeight = 100;
  test::ObjectDef probe;
  probe.name = "obj_probe";
  const int32_t create = w.AddCode("gml_Object_obj_probe_Create_0",
                                   Resolve(Log("begin") + "push.i 0\nconv.i.v\npop.v.v global.step\nexit.i\n"));
  const std::string step =
      "push.v global.step\npush.i 1\nadd.i.v\npop.v.v global.step\n"
      "push.v global.step\npush.i 10\nset.i.v eq\nbf notready\n" + Log("ready") + "notready:\n" +
      Call("keyboard_check_pressed", {I32(37)}) + "conv.v.b\nbf noleft\n" + Log("left") +
      "noleft:\n" + Call("mouse_check_button_released", {I32(1)}) + "conv.v.b\nbf noclick\n" +
      Show(e2e::Builtin("mouse_x")) + Show(e2e::Builtin("mouse_y")) +
      Show(e2e::Builtin("keyboard_string")) + Log("end") + GameEnd() + "noclick:\n" +
      "push.v global.step\npush.i 900\nset.i.v eq\nbf going\n" + Log("end") + GameEnd() +
      "going:\nexit.i\n";
  const int32_t stepCode = w.AddCode("gml_Object_obj_probe_Step_0", Resolve(step));
  ASSERT_GE(create, 0) << w.error();
  ASSERT_GE(stepCode, 0) << w.error();
  probe.events = {{kCreate, 0, create}, {kStep, 0, stepCode}};
  const int32_t object = w.AddObject(probe);
  test::RoomDef room;
  room.name = "rm_main";
  room.width = 400;
  room.height = 200;
  room.flags = 1;  // views on
  room.views.push_back({.visible = true, .viewX = 0, .viewY = 0, .viewWidth = 400,
                        .viewHeight = 200, .portX = 0, .portY = 0, .portWidth = 200,
                        .portHeight = 100});
  room.instances.push_back({.x = 0, .y = 0, .object = object, .id = e2e::kProbeId});
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
}

// vk_left and typed UTF-8 text reach the game (the server's keyboard takes a French layout first,
// so "é" has a key of its own: characters xdotool must map a spare key for get lost on the way); a click at window pixel (60, 40) reads as room
// position (120, 80) through the view that shows the room at half size.
TEST(InputWindowE2E, KeysTextAndAClickReachTheGame) {
  if (!HaveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  if (!HaveProgram("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  if (!HaveProgram("setxkbmap")) GTEST_SKIP() << "setxkbmap is not installed";
  test::XvfbServer server(640, 480);
  ASSERT_TRUE(server.Running()) << "Xvfb could not be started";
  server.UseAsDisplay();
  test::GameHarness h;
  test::DataFileWriter w;
  WriteWindowGame(w);
  ASSERT_TRUE(h.Write(w)) << w.error();
  bool acted = false;
  test::GameRunOptions options;
  options.videoDriver = "x11";
  options.actWhenLogHas = "ready\n";
  options.action = [&] {
    // No window manager runs: the window is given the focus directly.
    acted = XdotoolOnWindow(server.Display(),
                            "xdotool windowfocus $W && xdotool mousemove --window $W 60 40 && "
                            "sleep 0.2 && xdotool key --delay 30 Left && "
                            "setxkbmap fr && sleep 0.3 && xdotool type --delay 30 'h\xC3\xA9llo' && sleep 0.3 && "
                            "xdotool click 1");
  };
  const test::GameRunResult r = h.Run(options);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_TRUE(acted) << "xdotool failed";
  EXPECT_EQ(Logged(r), "ready\nleft\n120\n80\nh\xC3\xA9llo\n") << Describe(r);
}

}  // namespace

}  // namespace input_window_test
