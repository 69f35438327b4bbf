// Frame pacing and the output resize, seen from outside the real runner: 60 frames of a 30
// frames-per-second game take two seconds, with the renderer presenting them and without a
// device; and a window that the user resizes (xdotool, on an Xvfb server of the test's own)
// gets its output rebuilt at the new size.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <functional>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/data_file_writer.h"
#include "support/game_harness.h"
#include "support/xvfb_server.h"

namespace frame_pacing_test {

namespace {

using test::DataFileWriter;
using test::GameHarness;
using test::GameRunOptions;
using test::GameRunResult;

constexpr int32_t kCreate = 0;
constexpr int32_t kStep = 3;
constexpr const char* kNotSupported =
    "Vsync timing not supported in this output configuration - reverting to sleep-based timing\n";

using e2e::GameEnd;
using e2e::Log;
using e2e::Show;

// Counts self.frames up by one each step and runs 'then' on frame 'frame'.
std::string OnFrame(int32_t frame, const std::string& then) {
  const std::string skip = "skip" + std::to_string(frame);
  return "push.v self.frames\npush.i " + std::to_string(frame) + "\nset.i.v eq\nbf " + skip +
         "\n" + then + skip + ":\n";
}
std::string CountFrame() {
  return "push.v self.frames\npush.i 1\nadd.i.v\npop.v.v self.frames\n";
}

// A one-room game at 'fps' frames per second whose single instance runs 'step' every frame.
void AddGame(DataFileWriter& w, const std::string& step, uint32_t infoFlags = 0, int32_t fps = 60) {
  w.gen8().gameSpeed = static_cast<float>(fps);
  w.gen8().infoFlags = infoFlags;
  w.gen8().windowWidth = 320;
  w.gen8().windowHeight = 240;
  test::ObjectDef object;
  object.name = "obj_probe";
  const int32_t create =
      w.AddCode("gml_Object_obj_probe_0_0", "push.i 0\nconv.i.v\npop.v.v self.frames\nexit.i\n");
  const int32_t stepCode = w.AddCode("gml_Object_obj_probe_3_0", step + "exit.i\n");
  ASSERT_GE(create, 0) << w.error();
  ASSERT_GE(stepCode, 0) << w.error();
  object.events.push_back({kCreate, 0, create});
  object.events.push_back({kStep, 0, stepCode});
  test::RoomDef room;
  room.name = "rm_main";
  room.speed = fps;
  w.AddOnlyRoomWithOneInstance(room, w.AddObject(object), 0, 0);
}

// The run as text, with the standard output the game's lines go to.
std::string DescribeOut(const GameRunResult& r) {
  return "exit " + std::to_string(r.exitCode) + (r.timedOut ? " (timed out)" : "") +
         "\n--- stdout ---\n" + r.out.substr(0, 6000) + "--- stderr ---\n" + r.err.substr(0, 4000);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Frames 11 to 71 are 60 frame periods apart (the first frames pay once for showing the window
// and the device's first use, which no pacing wins back). With a device the first present finds
// no output to wait on, says so once and the frame loop sleeps from then on; without a device
// the loop sleeps from the start. Either way the game keeps its speed. The loop wins back a late
// start of less than a period; a busy machine can stall a frame for longer, so the game runs at
// 30 frames per second and the best of three runs counts.
TEST(FramePacingE2E, SixtyFramesAtThirtyTakeTwoSeconds) {
  struct Case {
    const char* driver;
    size_t fallbackLines;
  };
  const Case cases[] = {{"offscreen", 1}, {"dummy", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver);
    GameHarness h;
    DataFileWriter w;
    AddGame(w, CountFrame() + OnFrame(11, Log("frame 11")) +
                   OnFrame(71, Log("frame 71") + GameEnd()), 0, 30);
    ASSERT_TRUE(h.Write(w)) << w.error();
    GameRunOptions options;
    options.videoDriver = c.driver;
    options.timeLogTexts = {"frame 11\n", "frame 71\n"};
    double best = 0.0;
    for (int32_t run = 0; run < 3 && !(std::fabs(best - 2.0) <= 0.1); ++run) {
      const GameRunResult r = h.Run(options);
      ASSERT_FALSE(r.timedOut) << DescribeOut(r);
      EXPECT_EQ(r.exitCode, 0) << DescribeOut(r);
      ASSERT_GE(r.logTextTimesUs[0], 0) << DescribeOut(r);
      ASSERT_GE(r.logTextTimesUs[1], 0) << DescribeOut(r);
      EXPECT_EQ(Count(r.out, kNotSupported), c.fallbackLines) << DescribeOut(r);
      const double seconds = static_cast<double>(r.logTextTimesUs[1] - r.logTextTimesUs[0]) / 1e6;
      std::printf("[ %s ] 60 frames at 30 fps: %.4f s\n", c.driver, seconds);
      if (run == 0 || std::fabs(seconds - 2.0) < std::fabs(best - 2.0)) best = seconds;
    }
    EXPECT_NEAR(best, 2.0, 0.1);
  }
}

// The id of the runner's shown window on 'display' (found by its class, the program's name), ""
// for none.
std::string FindWindow(const std::string& display) {
  const std::string command =
      "DISPLAY=" + display + " xdotool search --onlyvisible --class kestrum-runner 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  char line[64] = {};
  std::string id;
  if (std::fgets(line, sizeof line, pipe) != nullptr) id = line;
  pclose(pipe);
  while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
  return id;
}

// Runs a 320 x 240 game at 'fps' in a window on 'x' that logs "ready" on frame 20, then "frame"
// and the window's size on every frame, and ends on frame 'endFrame'. Once "ready" is logged,
// 'act' runs with the window's id; the run fails the test unless it found the window and 'act'
// succeeded.
GameRunResult RunWindowGame(const test::XvfbServer& x, int32_t endFrame, uint32_t infoFlags,
                            int32_t fps, const std::function<bool(const std::string& id)>& act) {
  GameHarness h;
  DataFileWriter w;
  const std::string size = Show("call.i window_get_width 0\n") + Show("call.i window_get_height 0\n");
  AddGame(w, CountFrame() + OnFrame(20, Log("ready")) + Log("frame") + size +
                 OnFrame(endFrame, GameEnd()),
          infoFlags, fps);
  EXPECT_TRUE(h.Write(w)) << w.error();
  setenv("DISPLAY", x.Display().c_str(), 1);
  GameRunOptions options;
  options.videoDriver = "x11";
  options.actWhenLogHas = "ready\n";
  bool acted = false;
  options.action = [&] {
    const std::string id = FindWindow(x.Display());
    EXPECT_FALSE(id.empty()) << "no window found";
    acted = !id.empty() && act(id);
  };
  const GameRunResult r = h.Run(options);
  unsetenv("DISPLAY");
  EXPECT_FALSE(r.timedOut) << DescribeOut(r);
  EXPECT_EQ(r.exitCode, 0) << DescribeOut(r);
  EXPECT_TRUE(acted) << DescribeOut(r);
  return r;
}

// The user resizes the game's window from 320 x 240 to 400 x 300. The request waits out its
// countdown, then the output is rebuilt at the new size where the user left the window (it is
// not placed again, so "Resizing window..." is not logged); the frames after it see the new size.
// Pacing on the output is tried again after the rebuild, and only a frame that is not late tries
// it: at 30 frames per second a busy machine still leaves such frames.
TEST(FramePacingE2E, AUserResizeRebuildsTheOutputAtTheNewSize) {
  test::XvfbServer x(640, 480);
  ASSERT_TRUE(x.Running()) << "Xvfb could not be started";
  const GameRunResult r = RunWindowGame(x, 75, 0x40 /* sizeable */, 30, [&](const std::string& id) {
    const std::string resize = "DISPLAY=" + x.Display() + " xdotool windowsize " + id + " 400 300";
    return std::system(resize.c_str()) == 0;
  });
  const std::string& out = r.out;
  const size_t ready = out.find("ready\n");
  ASSERT_NE(ready, std::string::npos) << DescribeOut(r);
  EXPECT_EQ(out.find("frame\n320\n240\n"), out.find("frame\n")) << DescribeOut(r);
  const size_t rebuilt = out.find("Resizing swap chain...\n", ready);
  ASSERT_NE(rebuilt, std::string::npos) << DescribeOut(r);
  EXPECT_EQ(Count(out.substr(ready), "Resizing swap chain...\n"), 1u) << DescribeOut(r);
  EXPECT_EQ(out.find("Resizing window..."), std::string::npos) << DescribeOut(r);
  // The first frame after the rebuild, and every later one, has the new size.
  const size_t next = out.find("frame\n", rebuilt);
  ASSERT_NE(next, std::string::npos) << DescribeOut(r);
  EXPECT_EQ(out.compare(next, 14, "frame\n400\n300\n"), 0) << out.substr(next, 40);
  EXPECT_EQ(Count(out.substr(next), "frame\n400\n300\n"), Count(out.substr(next), "frame\n"));
  EXPECT_EQ(Count(out, kNotSupported), 2u) << "once at start, once after the resize";
}

// Alt+Enter twice: the game goes fullscreen (at its own size: the window isn't placed, nothing
// logged) and back; leaving fullscreen restores the windowed size, and that resize places the
// window, logging "Resizing window..." once.
TEST(FramePacingE2E, LeavingFullscreenPlacesTheWindowAtItsWindowedSize) {
  test::XvfbServer x(640, 480);
  ASSERT_TRUE(x.Running()) << "Xvfb could not be started";
  const GameRunResult r = RunWindowGame(x, 90, 0, 60, [&](const std::string& id) {
    const std::string altEnter =
        "DISPLAY=" + x.Display() + " xdotool windowfocus --sync " + id + " key alt+Return";
    return std::system(altEnter.c_str()) == 0 && std::system("sleep 0.5") == 0 &&
           std::system(altEnter.c_str()) == 0;
  });
  const std::string& out = r.out;
  const size_t ready = out.find("ready\n");
  ASSERT_NE(ready, std::string::npos) << DescribeOut(r);
  EXPECT_EQ(Count(out.substr(ready), "Resizing swap chain...\n"), 2u) << DescribeOut(r);
  EXPECT_EQ(Count(out, "Resizing window..."), 1u) << DescribeOut(r);
  EXPECT_EQ(Count(out, "Resizing fullscreen window..."), 0u) << DescribeOut(r);
  // Fullscreen frames have the screen's size; the frames after leaving have the window's again.
  const size_t placed = out.find("Resizing window...");
  ASSERT_NE(placed, std::string::npos) << DescribeOut(r);
  EXPECT_NE(out.find("frame\n640\n480\n", ready), std::string::npos) << DescribeOut(r);
  const size_t next = out.find("frame\n", placed);
  ASSERT_NE(next, std::string::npos) << DescribeOut(r);
  EXPECT_EQ(out.compare(next, 14, "frame\n320\n240\n"), 0) << out.substr(next, 40);
}

}  // namespace

}  // namespace frame_pacing_test
