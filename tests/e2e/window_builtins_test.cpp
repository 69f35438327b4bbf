// The window and display built-ins seen from a game run by the real runner on SDL's off-screen
// driver: the timing method keeps to 0 and 1, the caption comes back as set, one display gives
// one eight-number record, settings without a counterpart answer as documented, a size request
// shows only once the frame loop resized the window, display_reset with its one argument
// rebuilds the output next frame, and fullscreen is reported as soon as it is asked for.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/data_file_writer.h"
#include "support/game_harness.h"

namespace window_builtins_test {

namespace {

using e2e::Call;
using e2e::Drop;
using e2e::I32;
using e2e::Log;
using e2e::Show;
using e2e::Str;
using e2e::Var;

// Runs 'then' on step 'frame' (self.frames counts the steps from 1).
std::string OnFrame(int32_t frame, const std::string& then) {
  const std::string skip = "skip" + std::to_string(frame);
  return "push.v self.frames\npush.i " + std::to_string(frame) + "\nset.i.v eq\nbf " + skip +
         "\n" + then + skip + ":\n";
}

std::string Get(const char* name) { return Call(name); }

// A 320 x 240 game at 60 frames per second with one instance running 'create' and 'step'.
test::GameRunResult RunWindowGame(const std::string& create, const std::string& step) {
  test::GameHarness h;
  test::DataFileWriter w;
  w.gen8().gameSpeed = 60.0f;
  w.gen8().windowWidth = 320;
  w.gen8().windowHeight = 240;
  test::ObjectDef object;
  object.name = "obj_probe";
  const int32_t createCode = w.AddCode("gml_Object_obj_probe_0_0", create + "exit.i\n");
  const int32_t stepCode = w.AddCode("gml_Object_obj_probe_3_0", step + "exit.i\n");
  EXPECT_GE(createCode, 0) << w.error();
  EXPECT_GE(stepCode, 0) << w.error();
  object.events.push_back({e2e::kCreate, 0, createCode});
  object.events.push_back({e2e::kStep, 0, stepCode});
  test::RoomDef room;
  room.name = "rm_main";
  room.speed = 60;
  w.AddOnlyRoomWithOneInstance(room, w.AddObject(object), 0, 0);
  EXPECT_TRUE(h.Write(w)) << w.error();
  test::GameRunOptions options;
  options.videoDriver = "offscreen";
  return h.Run(options);
}

// The lines of 'text' from the line "# what" up to the next "# " line or "frame" line.
std::vector<std::string> Section(const std::string& text, const std::string& what) {
  std::vector<std::string> lines;
  std::istringstream in(text.substr(std::min(text.size(), text.find("# " + what + "\n"))));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line) && line.rfind("# ", 0) != 0 && line != "frame") {
    // The frame pacing says so when it gives up on vertical-sync timing, which a loaded machine
    // makes it do at any frame: not a line of the game's.
    if (line.rfind("Vsync timing not supported", 0) == 0) continue;
    lines.push_back(line);
  }
  return lines;
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(WindowBuiltinsE2E, AGameReadsAndChangesItsWindow) {
  const std::string create =
      Log("# timing method") + Show(Get("display_get_timing_method")) +
      Drop(Call("display_set_timing_method", {I32(2)})) + Show(Get("display_get_timing_method")) +
      Log("# caption") + Drop(Call("window_set_caption", {Str("Probe \xC3\xBC")})) +
      Show(Get("window_get_caption")) +
      Log("# visible rects") +
      e2e::Store("rects", Call("window_get_visible_rects", {I32(10), I32(20), I32(50), I32(60)})) +
      Show(Call("array_length", {Var("rects")})) + Show(Var("rects")) +
      Log("# no effect") + Show(Call("display_set_ui_visibility", {I32(1)})) +
      Show(Call("display_set_windows_alternate_sync", {I32(1)})) +
      Drop(Call("window_set_visible", {I32(0)})) + Show(Get("window_get_visible")) +
      Drop(Call("window_set_showborder", {I32(1)})) + Show(Get("window_get_showborder")) +
      Drop(Call("window_set_sizeable", {I32(1)})) + Show(Get("window_get_sizeable")) +
      Log("# size") + Show(Get("window_get_width")) +
      Drop(Call("window_set_size", {I32(800), I32(600)})) + Show(Get("window_get_width")) +
      Show(Get("window_get_height")) + Log("# created") + e2e::Store("frames", I32(0));
  const std::string step =
      "push.v self.frames\npush.i 1\nadd.i.v\npop.v.v self.frames\n" + Log("frame") +
      Show(Get("window_get_width")) +
      OnFrame(20, Log("# reset") + Drop(Call("display_reset", {I32(0)}))) +
      OnFrame(30, Log("# fullscreen") + Show(Get("window_get_fullscreen")) +
                      Drop(Call("window_set_fullscreen", {e2e::Bool(true)})) +
                      Show(Get("window_get_fullscreen"))) +
      OnFrame(50, e2e::GameEnd());
  const test::GameRunResult r = RunWindowGame(create, step);
  const std::string& out = r.out;
  ASSERT_FALSE(r.timedOut) << out;
  ASSERT_EQ(r.exitCode, 0) << out << r.err;

  EXPECT_EQ(Section(out, "timing method"), (Lines{"1", "1"}));
  EXPECT_EQ(Section(out, "caption"), (Lines{"Probe \xC3\xBC"}));
  const Lines rects = Section(out, "visible rects");
  ASSERT_EQ(rects.size(), 2u) << out;
  EXPECT_EQ(rects[0], "8");
  EXPECT_EQ(rects[1].rfind("[ 10,20,50,60,0,0,", 0), 0u) << rects[1];
  EXPECT_EQ(Section(out, "no effect"), (Lines{"0", "0", "1", "0", "0"}));
  EXPECT_EQ(Section(out, "size"), (Lines{"320", "320", "240"}));

  // Per frame the width: 320 until the frame loop took the request (the window takes the
  // pending size on the frames before the output is rebuilt), then 800 up to the fullscreen
  // switch.
  std::vector<int> widths;
  for (size_t at = out.find("frame\n"); at != std::string::npos; at = out.find("frame\n", at + 1)) {
    widths.push_back(std::stoi(out.substr(at + 6)));
  }
  ASSERT_EQ(widths.size(), 50u) << out;
  for (size_t i = 0; i < 30; ++i) {
    EXPECT_TRUE(widths[i] == 320 || widths[i] == 800) << "frame " << i + 1 << ": " << widths[i];
    if (i > 0 && widths[i - 1] == 800) {
      EXPECT_EQ(widths[i], 800) << "frame " << i + 1 << ": the width went back";
    }
  }
  // The X server takes the new size in its own time: on a loaded machine some frames later.
  EXPECT_EQ(widths[29], 800) << "resized before the fullscreen switch";

  // display_reset(level) rebuilds the output before the next frame's step.
  const size_t reset = out.find("# reset\n");
  ASSERT_NE(reset, std::string::npos) << out;
  const size_t rebuilt = out.find("Resizing swap chain...\n", reset);
  EXPECT_LT(rebuilt, out.find("frame\n", reset)) << out.substr(reset, 400);

  // Fullscreen: 0, then 1 at once; the switch itself comes ten frames later at the display's
  // width.
  EXPECT_EQ(Section(out, "fullscreen"), (Lines{"0", "1"}));
  EXPECT_EQ(widths[30], 800);
  EXPECT_NE(widths[49], 800) << "the output became fullscreen";
}

}  // namespace window_builtins_test
