// Input recording and replay in real runs: "-playback" of a raw frame file written by the test
// support writer reaches the game's input variables step by step and holds the last state past
// the end; "-record" writes frames that "-playback" plays back to the same log, for input set by
// the game's own setters and for a player's keys, text and click in a real window; a replay
// recorded and played back with the vnx_ built-ins gives the same random numbers and ends with
// the ReplayPlaybackStopped event; a refused replay file is said on the console and ends
// playback; a cut or corrupt raw file ends playback without harm.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "builtin_game.h"
#include "support/data_file_writer.h"
#include "support/game_harness.h"
#include "support/input_frames.h"
#include "support/xvfb_server.h"

namespace input_playback_test {

namespace {

using namespace e2e;
using test::GameHarness;
using test::GameRunOptions;
using test::GameRunResult;

constexpr int32_t kEventOther = 7;
constexpr int32_t kOtherSystemEvent = 75;

// A game of one probe instance whose Create runs 'create' and whose Step counts the steps in
// global.n, logs "step <n>", runs 'step', and ends the game after 'steps' steps. Further events
// of the probe are 'events'.
struct InputGame {
  std::string create;
  std::string step;
  int32_t steps = 5;
  std::vector<Game::Event> events;
};

GameRunResult Play(GameHarness& h, const InputGame& game, GameRunOptions options) {
  test::DataFileWriter w;
  test::ObjectDef object;
  object.name = "obj_probe";
  const int32_t create = w.AddCode("gml_Object_obj_probe_Create_0",
                                   Resolve(StoreGlobal("n", I32(0)) + game.create + Log("begin") + "exit.i\n"));
  const std::string count = "pushglobal.v global.n\npush.i 1\nadd.i.v\npop.v.v global.n\n";
  const std::string end = "pushglobal.v global.n\npush.i " + std::to_string(game.steps) +
                          "\nset.i.v eq\nbf going\n" + Log("end") + GameEnd() + "going:\n";
  const int32_t step =
      w.AddCode("gml_Object_obj_probe_Step_0",
                Resolve(count + Show(Call("string", {GlobalVar("n")})) + game.step + end +
                        "exit.i\n"));
  EXPECT_GE(create, 0) << w.error();
  EXPECT_GE(step, 0) << w.error();
  object.events = {{kCreate, 0, create}, {kStep, 0, step}};
  for (const Game::Event& e : game.events) {
    const int32_t code = w.AddCode("gml_Object_obj_probe_" + std::to_string(e.type) + "_" +
                                       std::to_string(e.subtype),
                                   Resolve(e.code + "exit.i\n"));
    EXPECT_GE(code, 0) << w.error();
    object.events.push_back({e.type, static_cast<uint32_t>(e.subtype), code});
  }
  const int32_t objectIndex = w.AddObject(object);
  test::RoomDef room;
  room.name = "rm_main";
  room.instances.push_back({.x = 10, .y = 20, .object = objectIndex, .id = kProbeId});
  test::RoomLayerDef layer;
  layer.name = "Instances";
  layer.instanceIds = {kProbeId};
  room.layers.push_back(layer);
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
  EXPECT_TRUE(h.Write(w)) << w.error();
  options.debugOutput = true;
  return h.Run(options);
}

GameRunResult Play(GameHarness& h, const InputGame& game, const std::vector<std::string>& args) {
  GameRunOptions options;
  options.extraArgs = args;
  return Play(h, game, options);
}

// What the game logged from its first step up to its "end" line.
std::string Steps(const GameRunResult& r) { return Logged(r); }

// Logs keyboard_key, keyboard_lastkey, keyboard_string and mouse_button on one line each.
const std::string kLogInput = Show(Builtin("keyboard_key")) + Show(Builtin("keyboard_lastkey")) +
                              Show(Builtin("keyboard_string")) + Show(Builtin("mouse_button"));

InputState Typed(uint32_t key, int32_t lastKey, const std::u32string& text, uint32_t button) {
  InputState s = test::KeyState({static_cast<int32_t>(key)}, {static_cast<int32_t>(key)}, {}, key);
  s.keyboardLastKey = lastKey;
  for (size_t i = 0; i < text.size(); ++i) s.keyboardString[i] = text[i];
  s.mouseButton[0] = button;
  s.mouseDown[0][0] = button == 1;
  return s;
}

TEST(InputPlayback, RawFramesReachTheGameAndTheLastStateStays) {
  GameHarness h;
  const std::string file = h.dir() + "/input.raw";
  test::WriteFile(file, test::RawInputFile({Typed(65, 65, U"a", 1), Typed(66, 66, U"ab\u00e9", 0),
                                            Typed(37, 37, U"ab\u00e9\U0001F600", 3)}));
  const GameRunResult r = Play(h, {.step = kLogInput}, {"-playback", file});
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  const std::string last = "37\n37\nab\u00e9\U0001F600\n3\n";
  EXPECT_EQ(Steps(r), "1\n65\n65\na\n1\n2\n66\n66\nab\u00e9\n0\n3\n" + last + "4\n" + last + "5\n" +
                          last)
      << Describe(r);
}

// Truncated and corrupt raw files: a partial frame is never applied and values out of range
// come out in range, so each run reads the whole frames and then holds the last one.
TEST(InputPlayback, CutAndCorruptRawFilesEndCleanly) {
  const std::string good = test::RawInputFrameBytes(Typed(65, 65, U"a", 1));
  std::string corrupt = good;
  corrupt[4108] = '\x2C';  // keyboard_key 300
  corrupt[4109] = '\x01';
  corrupt[4920] = '\x09';  // mouse_button 9
  std::string unterminated = good;
  for (size_t i = 4; i < 4104; i += 4) unterminated[i] = 'z';
  struct Row {
    const char* name;
    std::string file;
    std::string firstStep;  // what step 1 logs after its number
  };
  const std::vector<Row> rows = {
      {"empty file", "", "0\n0\n\n0\n"},
      {"shorter than a frame", good.substr(0, 5000), "0\n0\n\n0\n"},
      {"a frame and a part", good + good.substr(0, 100), "65\n65\na\n1\n"},
      {"values out of range", corrupt, "0\n65\na\n0\n"},
      {"text without its end", unterminated, "65\n65\n" + std::string(1024, 'z') + "\n1\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    GameHarness h;
    const std::string file = h.dir() + "/input.raw";
    test::WriteFile(file, row.file);
    const GameRunResult r = Play(h, {.step = kLogInput, .steps = 2}, {"-playback", file});
    ASSERT_FALSE(r.timedOut) << Describe(r);
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(Steps(r), "1\n" + row.firstStep + "2\n" + row.firstStep) << Describe(r);
  }
}

// A game that logs its input and then changes it through the variables' setters: recorded, the
// frames hold what each step saw, and played back they give the same log.
TEST(InputPlayback, RecordedFramesPlayBackToTheSameLog) {
  GameHarness h;
  const std::string file = h.dir() + "/recorded.raw";
  const std::string change =
      "pushglobal.v global.n\npush.i 7\nmul.i.v\npop.v.v builtin.keyboard_lastkey\n" +
      Call("string", {GlobalVar("n")}) + "pop.v.v builtin.keyboard_string\n";
  const InputGame game{.step = kLogInput + change, .steps = 6};
  const GameRunResult recorded = Play(h, game, {"-record", file});
  ASSERT_FALSE(recorded.timedOut) << Describe(recorded);
  EXPECT_EQ(recorded.exitCode, 0) << Describe(recorded);
  const std::string frames = test::ReadFile(file);
  EXPECT_EQ(frames.size(), 6 * test::kRawFrameBytes);
  const GameRunResult played = Play(h, game, {"-playback", file});
  ASSERT_FALSE(played.timedOut) << Describe(played);
  EXPECT_EQ(Steps(played), Steps(recorded)) << Describe(played);
  // The setters' values did reach the frames (step 3 saw what step 2 set).
  EXPECT_NE(Steps(recorded).find("3\n0\n14\n2\n0\n"), std::string::npos) << Describe(recorded);
  // Both switches: the file is read and left as it was.
  const GameRunResult both = Play(h, game, {"-record", file, "-playback", file});
  EXPECT_EQ(Steps(both), Steps(recorded)) << Describe(both);
  EXPECT_EQ(test::ReadFile(file), frames);
}

bool HaveProgram(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

bool Xdotool(const std::string& display, const std::string& arguments) {
  const std::string command =
      "DISPLAY=" + display + " timeout 10 xdotool " + arguments + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// A player's input in a real window, recorded with "-record": each step logs what the game sees
// (held key, left arrow down and pressed, typed text, left button pressed) and the click ends the
// game. Played back with "-playback" and no window input at all, the log is the same, step for
// step, and it holds what the player did.
TEST(InputPlayback, WindowInputRecordedPlaysBackToTheSameLog) {
  if (!HaveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  if (!HaveProgram("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  test::XvfbServer server(640, 480);
  ASSERT_TRUE(server.Running()) << "Xvfb could not be started";
  server.UseAsDisplay();
  GameHarness h;
  const std::string file = h.dir() + "/window.raw";
  const std::string clicked = Call("mouse_check_button_pressed", {I32(1)});
  InputGame game;
  game.step = Show(Builtin("keyboard_key")) + Show(Call("keyboard_check", {I32(37)})) +
              Show(Call("keyboard_check_pressed", {I32(37)})) + Show(Builtin("keyboard_string")) +
              Show(clicked) + "pushglobal.v global.n\npush.i 10\nset.i.v eq\nbf notready\n" +
              Log("ready") + "notready:\n" + clicked + "conv.v.b\nbf noclick\n" + Log("end") +
              GameEnd() + "noclick:\n";
  game.steps = 600;
  bool acted = false;
  GameRunOptions options;
  options.videoDriver = "x11";
  options.actWhenLogHas = "ready\n";
  options.extraArgs = {"-record", file};
  options.action = [&] {
    const std::string& d = server.Display();
    // No window manager runs: the window is found by its class and given the focus directly.
    const std::string window = "$(DISPLAY=" + d +
                               " timeout 10 xdotool search --sync --onlyvisible --class "
                               "kestrum-runner | head -n1)";
    acted = Xdotool(d, "windowfocus --sync " + window) &&
            Xdotool(d, "mousemove --window " + window + " --sync 30 20") &&
            Xdotool(d, "keydown Left") && usleep(100'000) == 0 && Xdotool(d, "keyup Left") &&
            Xdotool(d, "type --delay 30 ok");
    usleep(200'000);
    // Held across a step: a press and release between two steps reads as released only.
    acted = acted && Xdotool(d, "mousedown 1") && usleep(100'000) == 0 && Xdotool(d, "mouseup 1");
  };
  const GameRunResult recorded = Play(h, game, options);
  ASSERT_FALSE(recorded.timedOut) << Describe(recorded);
  EXPECT_TRUE(acted) << "xdotool failed";
  const std::string log = Steps(recorded);
  // The player's input is in the log: the arrow held and pressed, the text, the click.
  EXPECT_NE(log.find("37\n1\n1\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\nok\n"), std::string::npos) << log;
  EXPECT_EQ(log.substr(log.size() - 3), "\n1\n") << log;  // the last step saw the press
  const GameRunResult played = Play(h, game, {"-playback", file});
  ASSERT_FALSE(played.timedOut) << Describe(played);
  EXPECT_EQ(Steps(played), log) << Describe(played);
}

// Steps 1 to 3 are recorded with the keyboard; step 3 saves the replay and step 4 loads it and
// starts playback, so steps 5 to 7 replay the three frames and draw the numbers steps 1 to 3
// drew. The end of the buffer in step 8 raises the System event, which ends the game.
TEST(InputPlayback, ReplayGivesBackTheRandomSequenceAndEndsWithTheEvent) {
  GameHarness h;
  auto atStep = [](int32_t n, const std::string& code) {
    const std::string label = "not" + std::to_string(n);
    return "pushglobal.v global.n\npush.i " + std::to_string(n) + "\nset.i.v eq\nbf " + label +
           "\n" + code + label + ":\n";
  };
  const std::string draw = Show(Call("irandom", {I32(1000000)}));
  InputGame game;
  game.create = Drop(Call("random_set_seed", {I32(12345)})) +
                Drop(Call("vnx_record_input_playback", {I32(4)}));
  game.step = draw + atStep(3, Drop(Call("vnx_save_input_playback", {Str("replay.rec")}))) +
              atStep(4, Drop(Call("vnx_input_playback", {Str("replay.rec")})));
  game.steps = 20;  // the event ends it first
  // The audio status at game start is a System event too: only the replay's end ends the game.
  game.events = {{kEventOther, kOtherSystemEvent,
                  Call("ds_map_find_value", {Builtin("async_load"), Str("event_type")}) +
                      "push.s \"audio_system_status\"\nset.s.v eq\nbt status\n" +
                      Show(Call("ds_map_find_value", {Builtin("async_load"), Str("type")})) +
                      Log("end") + GameEnd() + "status:\n"}};
  const GameRunResult r = Play(h, game, GameRunOptions{});
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  const std::string steps = Steps(r);
  std::vector<std::string> lines;
  for (size_t at = 0, next; (next = steps.find('\n', at)) != std::string::npos; at = next + 1) {
    lines.push_back(steps.substr(at, next - at));
  }
  // The step's number and its draw for each of 8 steps, then the event's line.
  ASSERT_EQ(lines.size(), 17u) << Describe(r);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[2 * i + 1], lines[2 * (i + 4) + 1]);  // step i+1 against step i+5
  }
  EXPECT_NE(lines[1], lines[3]);  // the draws are not one number repeated
  EXPECT_EQ(lines[16], "ReplayPlaybackStopped");
  EXPECT_NE(r.debugLog.find("Found input playback of 3 frames \n"), std::string::npos)
      << r.debugLog;
  const std::string ending = "Ending playback as we have reached the end of the buffer ";
  EXPECT_NE(r.debugLog.find(ending + std::to_string(90 + 3 * 3092) + "\n"), std::string::npos)
      << r.debugLog;
  EXPECT_TRUE(r.savedFiles.count("replay.rec") == 1) << Describe(r);
}

// Replays the game's own files hold, each refused or ended at its break without stopping the game.
TEST(InputPlayback, RefusedReplaysAreSaidAndTheGameRunsOn) {
  test::ReplayBufferDef otherVersion;
  otherVersion.version = 20900;
  test::ReplayBufferDef cut;
  cut.frames = {test::KeyState({65}, {65}, {}, 65), test::KeyState({65})};
  const std::string cutPlain = test::ReplayBufferBytes(cut);
  struct Row {
    const char* name;
    std::string file;
    std::string line;   // what the debug console says
    std::string steps;  // each step's number and keyboard_key
  };
  const std::vector<Row> rows = {
      {"other version", test::Compressed(test::ReplayBufferBytes(otherVersion)),
       "Version mismatch in input playback 20900 to 20817 \n", "1\n0\n2\n0\n3\n0\n"},
      {"not compressed", "plain bytes", "Input playback: unable to decompress replay.rec\n",
       "1\n0\n2\n0\n3\n0\n"},
      {"second frame cut", test::Compressed(cutPlain.substr(0, cutPlain.size() - 10)),
       "Ending playback as we have reached the end of the buffer " +
           std::to_string(cutPlain.size() - 10) + "\n",
       "1\n65\n2\n0\n3\n0\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    GameHarness h;
    test::WriteFile(h.dir() + "/replay.rec", row.file);
    InputGame game;
    game.create = Drop(Call("vnx_input_playback", {Str("replay.rec")}));
    game.step = Show(Builtin("keyboard_key"));
    game.steps = 3;
    const GameRunResult r = Play(h, game, GameRunOptions{});
    ASSERT_FALSE(r.timedOut) << Describe(r);
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_NE(r.debugLog.find(row.line), std::string::npos) << r.debugLog;
    EXPECT_EQ(Steps(r), row.steps) << Describe(r);
  }
}

}  // namespace

}  // namespace input_playback_test
