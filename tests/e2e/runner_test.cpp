// The runner end to end: games written by the test writer, run by the real executable, judged by
// their console logs, exit codes and timing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/data_file_writer.h"
#include "support/game_harness.h"
#include "support/temp_dir.h"

namespace runner_test {

namespace {

using test::DataFileWriter;
using test::GameHarness;
using test::GameRunOptions;
using test::GameRunResult;

// Event numbers of the object table.
constexpr int32_t kCreate = 0;
constexpr int32_t kAlarm = 2;
constexpr int32_t kStep = 3;
constexpr int32_t kOther = 7;
// These subtypes tell the three step stages apart. They also end up in the code names, so a normal
// step of the probe is "gml_Object_obj_probe_3_0".
constexpr uint32_t kStepNormal = 0, kStepBegin = 1, kStepEnd = 2;
constexpr uint32_t kOtherGameStart = 2, kOtherRoomStart = 4;

// Code that writes 'text' with show_debug_message.
std::string Log(const std::string& text) {
  // The text is pasted in without escaping, so it can't hold quotes. It comes out as a line of its
  // own, which is why the checks look for it with "\n" at the end.
  return "push.s \"" + text + "\"\nconv.s.v\ncall.i show_debug_message 1\npopz.v\n";
}

// Code that counts self.frames up by one and, when it reaches 'frame', runs 'then'.
std::string OnFrame(int32_t frame, const std::string& then) {
  // The comparison is for equality, so 'then' runs on one frame only. self.frames must be set
  // beforehand, since reading an unset variable is a run-time error, and the snippet may run only
  // once a frame or it counts too fast. The label carries the frame number, skip3 for frame 3, so
  // two uses in one event need different numbers.
  return "push.v self.frames\npush.i 1\nadd.i.v\npop.v.v self.frames\n"
         "push.v self.frames\npush.i " + std::to_string(frame) + "\nset.i.v eq\nbf skip" +
         std::to_string(frame) + "\n" + then + "skip" + std::to_string(frame) + ":\n";
}

std::string GameEnd(int32_t code) {
  // The argument becomes the runner's exit code and also shows in the log, as "###game_end###7"
  // for 7. Tests use different codes to tell which branch ended the game.
  return "push.i " + std::to_string(code) + "\nconv.i.v\ncall.i game_end 1\npopz.v\n";
}

// A one-room game whose single instance runs 'events' (type, subtype, code).
struct EventCode {
  int32_t type;
  // For an alarm event this is the alarm number; for step and other events it is one of the
  // constants above.
  uint32_t subtype;
  // Written without a closing exit.i, which AddProbeObject appends.
  std::string code;
};

// Adds the object "obj_probe" that runs 'events'; '*index' gets its index (left as it is when a
// code could not be added).
void AddProbeObject(DataFileWriter& w, const std::vector<EventCode>& events, int32_t* index) {
  // The index comes back through a pointer because ASSERT needs a function that returns void. A
  // failed ASSERT leaves only this function, so callers preset the index to -1 and check it
  // afterwards.
  test::ObjectDef object;
  object.name = "obj_probe";
  for (const EventCode& e : events) {
    // The name is made from type and subtype alone, so a list should hold an event once. The crash
    // report test looks for this name in the output.
    const std::string name = "gml_Object_obj_probe_" + std::to_string(e.type) + "_" + std::to_string(e.subtype);
    const int32_t code = w.AddCode(name, e.code + "exit.i\n");
    ASSERT_GE(code, 0) << w.error();
    object.events.push_back({e.type, e.subtype, code});
  }
  *index = w.AddObject(object);
}

void AddGame(DataFileWriter& w, const std::vector<EventCode>& events, int32_t roomSpeed = 60) {
  int32_t objectIndex = -1;
  AddProbeObject(w, events, &objectIndex);
  ASSERT_GE(objectIndex, 0);
  test::RoomDef room;
  room.name = "rm_main";
  // The speed is in frames a second; the pacing test depends on it.
  room.speed = roomSpeed;
  w.AddOnlyRoomWithOneInstance(room, objectIndex, 10, 10);
}

// What every failed run should show when a check fails.
std::string Describe(const GameRunResult& r) {
  // The log is given whole, since most checks read it, while standard output and error are cut to
  // their first 4000 characters.
  return "exit " + std::to_string(r.exitCode) + (r.timedOut ? " (timed out)" : "") + " signal " +
         std::to_string(r.termSignal) + "\n--- log ---\n" + r.log + "--- stdout ---\n" +
         r.out.substr(0, 4000) + "--- stderr ---\n" + r.err.substr(0, 4000);
}

TEST(RunnerE2E, StartUpStepsAreLoggedInOrder) {
  GameHarness h;
  DataFileWriter w;
  // The game ends in its first step, so the run covers start-up and little else.
  AddGame(w, {{kStep, kStepNormal, GameEnd(0)}});
  ASSERT_TRUE(h.Write(w)) << w.error();
  GameRunOptions options;
  // The start-up lines are read from the debug log, a separate text from the output log, so the
  // run has to ask for it.
  options.debugOutput = true;
  const GameRunResult r = h.Run(options);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  // An empty result means that the pieces were found in the order given. They needn't be adjacent:
  // "RunnerLoadGame: " is only the start of a line.
  EXPECT_EQ(GameRunResult::MissingInOrder(
                r.debugLog,
                {"Create Error Form\n", "RunnerLoadGame: ", "Get Resolution\n", "HighScore..",
                 "Game..", "Math..", "Graphic..", "Action..", "File..", "Resource..",
                 "Interaction..", "3D..", "Particle..", "Misc..", "Time..", "DS..", "Sound..",
                 "Physics..", "Gamepad..", "Buffers..", "Networking..", "Shaders..", "Quibo..",
                 "Multiplayer..", "Fini\n", "Create Window\n", "Init Graphics\n", "GR_D3D_Init()\n",
                 "Background_InitTextures()\n", "Sprite_InitTextures()\n", "IO Init\n",
                 "Process Messages\n", "Splash!\n", "Start Frame\n", "Part Create Textures\n",
                 "Debug Init Remote Interface\n", "VM Init\n", "Create Load Form\n", "Do The Work\n",
                 "PrepareGame()\n", "Extension_Prepare() \n", "Script_Prepare() \n",
                 "TimeLine_Prepare() \n", "Object_Prepare() \n", "Room_Prepare() \n",
                 "InitGraphics() \n", "Finished PrepareGame() \n", "Run_Start\n"}),
            "")
      << r.debugLog;
  EXPECT_EQ(GameRunResult::MissingInOrder(r.log, {"**********************************.\n",
                                                  "Entering main loop.\n",
                                                  "**********************************.\n",
                                                  "###game_end###0\n"}),
            "")
      << Describe(r);
  // The debug console writes nothing to the output log.
  EXPECT_EQ(r.log.find("Create Error Form"), std::string::npos);
}

TEST(RunnerE2E, EventsRunFrameByFrameInOrderAndGameEndSetsTheExitCode) {
  GameHarness h;
  DataFileWriter w;
  // The create event pushes the value 2 and then the index 0, so alarm[0] is 2. It counts to 1 in
  // the first frame and to 0 in the second, where it fires between begin step and step. The step
  // event logs before it counts, so the third frame still logs "step" ahead of the end.
  AddGame(w, {
                 {kCreate, 0, Log("create") + "push.i 0\nconv.i.v\npop.v.v self.frames\n"
                                               "push.i 2\npush.i 0\npop.v.i self.alarm[]\n"},
                 {kOther, kOtherGameStart, Log("game start")},
                 {kOther, kOtherRoomStart, Log("room start")},
                 {kStep, kStepBegin, Log("begin step")},
                 {kAlarm, 0, Log("alarm 0")},
                 {kStep, kStepNormal, Log("step") + OnFrame(3, GameEnd(7))},
                 {kStep, kStepEnd, Log("end step")},
             });
  ASSERT_TRUE(h.Write(w)) << w.error();
  const GameRunResult r = h.Run();
  ASSERT_FALSE(r.timedOut) << Describe(r);
  // A code other than 0 shows that the argument of game_end reaches the process and isn't just the
  // normal exit value.
  EXPECT_EQ(r.exitCode, 7) << Describe(r);
  const size_t start = r.log.find("Entering main loop.\n");
  ASSERT_NE(start, std::string::npos) << Describe(r);
  // Creation runs before the main loop; the frames follow it.
  EXPECT_EQ(GameRunResult::MissingInOrder(r.log, {"create\n", "game start\n", "room start\n",
                                                  "Entering main loop.\n"}),
            "")
      << Describe(r);
  // The text is cut just behind the "Entering main loop." line, so it starts with the row of stars
  // that closes the banner.
  const std::string frames = r.log.substr(start + std::string("Entering main loop.\n").size());
  const std::string expected =
      "**********************************.\n"
      "begin step\nstep\nend step\n"
      "begin step\nalarm 0\nstep\nend step\n"
      "begin step\nstep\n###game_end###7\n";
  // Only the beginning is compared, because the runner may log more while shutting down. The next
  // check covers that remainder for the one line that must not be there.
  EXPECT_EQ(frames.substr(0, expected.size()), expected) << Describe(r);
  EXPECT_EQ(frames.find("end step", expected.size()), std::string::npos)
      << "no stage runs after the frame that ended the game\n" << Describe(r);
}

// Alarms set by instance creation code count down once a frame and fire at 0; one alarm event
// that sets alarms of other instances, later in the same walk or for a later alarm number, has
// them fire in the same frame. Alarm 0 set to 0 ends without an event.
TEST(RunnerE2E, AlarmsFireOnTheFrameTheirCountersReachZero) {
  GameHarness h;
  DataFileWriter w;
  // The value goes on the stack before the alarm number. The scope is "self" or a single instance
  // written as "id:3", which stands for instance 100003.
  const auto setAlarm = [](const std::string& scope, int32_t n, int32_t v) {
    return "push.i " + std::to_string(v) + "\npush.i " + std::to_string(n) + "\npop.v.i " + scope +
           ".alarm[]\n";
  };
  // Writes three lines: the alarm's name, the instance as "ref 100001", and the frame number.
  const auto logSelf = [](const std::string& what) {
    return Log(what) + "push.v builtin.id\ncall.i show_debug_message 1\npopz.v\n"
                       "push.v self.frames\ncall.i show_debug_message 1\npopz.v\n";
  };
  // Instance 100001's alarm 0 sets alarm 0 of 100003 (after it in the walk) and alarm 1 of 100002.
  const std::string armOthers = "push.v builtin.id\npush.i 100001\nset.i.v eq\nbf not_first\n" +
                                setAlarm("id:3", 0, 1) + setAlarm("id:2", 1, 1) + "not_first:\n";
  // Frames are counted in begin step, ahead of the alarms, so an alarm in frame 2 logs 2. The game
  // runs on to frame 5 so that an alarm firing late would still be logged. The id test in the
  // alarm 0 event matters because the three instances share that event: without it 100003 would
  // set its own alarm again and fire once more in the next frame.
  const std::vector<EventCode> events = {
      {kCreate, 0, "push.i 0\nconv.i.v\npop.v.v self.frames\n"},
      {kStep, kStepBegin, "push.v self.frames\npush.i 1\nadd.i.v\npop.v.v self.frames\n"},
      {kStep, kStepNormal, "push.v self.frames\npush.i 5\nset.i.v eq\nbf go_on\n" + GameEnd(0) +
                               "go_on:\n"},
      {kAlarm, 0, logSelf("alarm 0") + armOthers},
      {kAlarm, 1, logSelf("alarm 1")},
  };
  int32_t objectIndex = -1;
  AddProbeObject(w, events, &objectIndex);
  ASSERT_GE(objectIndex, 0);
  // The two creation codes differ only in the counter: 2 fires in the second frame, and 0 must not
  // fire at all.
  const int32_t twoFrames = w.AddCode("gml_RoomCC_first", setAlarm("self", 0, 2) + "exit.i\n");
  const int32_t zero = w.AddCode("gml_RoomCC_second", setAlarm("self", 0, 0) + "exit.i\n");
  ASSERT_GE(twoFrames, 0) << w.error();
  ASSERT_GE(zero, 0) << w.error();
  test::RoomDef room;
  room.name = "rm_main";
  test::RoomLayerDef layer;
  layer.name = "Instances";
  // -1 means no creation code, so the third instance starts with no alarm set and gets one only
  // from the first instance's event.
  const int32_t creationCodes[] = {twoFrames, zero, -1};
  for (int32_t k = 0; k < 3; ++k) {
    room.instances.push_back(
        {.object = objectIndex, .id = 100001 + k, .creationCode = creationCodes[k]});
    layer.instanceIds.push_back(100001 + k);
  }
  room.layers.push_back(layer);
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
  ASSERT_TRUE(h.Write(w)) << w.error();
  const GameRunResult r = h.Run();
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  const size_t start = r.log.find("Entering main loop.\n");
  ASSERT_NE(start, std::string::npos) << Describe(r);
  // Each alarm event logs its instance and the frame; nothing else runs until the game ends.
  const size_t first = r.log.find("alarm", start);
  const size_t end = r.log.find("###game_end###0\n", start);
  ASSERT_NE(first, std::string::npos) << Describe(r);
  ASSERT_NE(end, std::string::npos) << Describe(r);
  // The whole stretch is compared, so an extra alarm fails the test as well as a missing one. In
  // frame 2 instance 100001 fires and sets two counters to 1. The walk then reaches 100003, whose
  // alarm 0 drops to 0 and fires, and the pass for alarm 1 does the same for 100002.
  EXPECT_EQ(r.log.substr(first, end - first),
            "alarm 0\nref 100001\n2\nalarm 0\nref 100003\n2\nalarm 1\nref 100002\n2\n")
      << Describe(r);
}

// A run-time error names the event it happened in, whichever events ran before it in the frame.
TEST(RunnerE2E, AnErrorNamesTheEventItHappensIn) {
  // Reading a variable that was never set is the run-time error; popz.v is there to drop the value
  // that the read would leave.
  const std::string fail = "push.v self.never_set\npopz.v\n";
  // Both rows fail in frame 2, the alarm because its counter starts at 2 and the end step through
  // OnFrame(2). By then a full frame of other events has run, so a stale event name would be
  // noticed.
  struct Row {
    EventCode failing;
    const char* name;
  } rows[] = {
      {{kAlarm, 0, fail}, "Alarm Event for alarm 0"},
      {{kStep, kStepEnd, OnFrame(2, fail)}, " Step Event2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    GameHarness h;
    DataFileWriter w;
    std::vector<EventCode> events = {
        {kCreate, 0, "push.i 0\nconv.i.v\npop.v.v self.frames\npush.i 2\npush.i 0\n"
                     "pop.v.i self.alarm[]\n"},
        {kStep, kStepBegin, Log("begin step")},
        {kStep, kStepNormal, Log("step")},
        row.failing};
    // The logging end step is left out when the row supplies that event itself, otherwise the
    // object would have two end step events under one code name.
    if (row.failing.type != kStep || row.failing.subtype != kStepEnd) {
      events.push_back({kStep, kStepEnd, Log("end step")});
    }
    AddGame(w, events);
    ASSERT_TRUE(h.Write(w)) << w.error();
    test::GameRunOptions options;
    options.videoDriver = "offscreen";
    const GameRunResult r = h.Run(options);
    ASSERT_FALSE(r.timedOut) << Describe(r);
    // The three outputs are searched together, as the test is about the wording and not about
    // where it is printed.
    const std::string all = r.log + r.out + r.err;
    // "of " in front and the line break behind pin the whole name, so "Step Event2" can't be
    // matched by a longer one. The step name starts with a space of its own, which gives two
    // spaces after "of".
    EXPECT_NE(all.find(std::string("of ") + row.name + "\n"), std::string::npos) << Describe(r);
  }
}

TEST(RunnerE2E, GameRestartStartsTheGameAgain) {
  GameHarness h;
  DataFileWriter w;
  // The counter is set in global init code and not in the create event, because create runs again
  // after a restart and would put it back to 0. The test relies on the restart leaving this global
  // alone.
  const int32_t init = w.AddCode("gml_init", "push.i 0\nconv.i.v\npop.v.v global.restarts\nexit.i\n");
  ASSERT_GE(init, 0) << w.error();
  w.AddGlobalInit(init);
  // The counter is set to 1 before game_restart is called, so the second run takes the other
  // branch and ends with 3. If the value were lost, the game would restart again and again until
  // the time limit.
  const std::string restartOrEnd =
      "push.v global.restarts\npush.i 0\nset.i.v eq\nbf second\n" + Log("restart") +
      "push.i 1\nconv.i.v\npop.v.v global.restarts\ncall.i game_restart 0\npopz.v\nb out\nsecond:\n" +
      GameEnd(3) + "out:\n";
  // Create puts self.frames back to 0, so the second run also reaches its frame 2 and comes to the
  // branch again.
  AddGame(w, {
                 {kCreate, 0, Log("create") + "push.i 0\nconv.i.v\npop.v.v self.frames\n"},
                 {kOther, kOtherGameStart, Log("game start")},
                 {kStep, kStepNormal, OnFrame(2, restartOrEnd)},
             });
  ASSERT_TRUE(h.Write(w)) << w.error();
  const GameRunResult r = h.Run();
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 3) << Describe(r);
  EXPECT_EQ(GameRunResult::MissingInOrder(r.log, {"create\n", "game start\n", "restart\n", "create\n",
                                                  "game start\n", "###game_end###3\n"}),
            "")
      << Describe(r);
}

TEST(RunnerE2E, ExitSwitchRunsTheNextGameInTheSameProcess) {
  GameHarness h;
  DataFileWriter first;
  AddGame(first, {{kStep, kStepNormal, Log("first game") + GameEnd(0)}});
  ASSERT_TRUE(h.Write(first)) << first.error();
  DataFileWriter second;
  AddGame(second, {{kStep, kStepNormal, Log("second game") + GameEnd(5)}});
  // The space in the file name checks that the path arrives as one argument.
  const std::string secondPath = h.dir() + "/second game.win";
  ASSERT_TRUE(h.Write(second, secondPath)) << second.error();
  GameRunOptions options;
  options.extraArgs = {"-exit", secondPath};
  const GameRunResult r = h.Run(options);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  // The first game ends with 0 and the second with 5, so 5 shows that the process reports the code
  // of the last game it ran.
  EXPECT_EQ(r.exitCode, 5) << Describe(r);
  EXPECT_EQ(GameRunResult::MissingInOrder(r.log, {"first game\n", "###game_end###0\n", "Entering main loop.\n",
                                                  "second game\n", "###game_end###5\n"}),
            "")
      << Describe(r);
  // The second game was started without "-exit": it ran once.
  EXPECT_EQ(r.log.find("first game", r.log.find("second game")), std::string::npos) << Describe(r);
}

// Room speed 60 and 120 frames: about two seconds, paced by the loop's wait.
TEST(RunnerE2E, FramesArePacedByTheRoomSpeed) {
  GameHarness h;
  DataFileWriter w;
  // At 60 frames a second, 120 frames take 120 / 60 = 2 seconds.
  AddGame(w, {{kCreate, 0, "push.i 0\nconv.i.v\npop.v.v self.frames\n"},
              {kOther, kOtherRoomStart, Log("first frame next")},
              {kStep, kStepNormal, OnFrame(120, GameEnd(0))}},
          60);
  ASSERT_TRUE(h.Write(w)) << w.error();
  // The steady clock can't jump when the system time is changed. It spans the whole run, start-up
  // and shut-down included.
  const auto start = std::chrono::steady_clock::now();
  const GameRunResult r = h.Run();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  // The lower bound is a tenth under the expected 2 seconds; a loop that doesn't wait would finish
  // well before it. The upper bound is wide because start-up and a busy machine add to the time.
  EXPECT_GE(seconds, 1.8) << "frames ran faster than the room speed";
  EXPECT_LE(seconds, 12.0);
}

TEST(RunnerE2E, DebugBuildWaitsForTheDebuggerAndEndsCleanlyOnSigterm) {
  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
    GameHarness h;
    DataFileWriter w;
    // With 0 here the game counts as a debug build and waits for a debugger before its first
    // frame.
    w.gen8().debugDisabled = 0;
    w.gen8().debuggerPort = 0;  // any free port
    // The game has no game_end, so only the signal can end it, and its one log line would show
    // that a frame had run.
    AddGame(w, {{kStep, kStepNormal, Log("frame ran")}});
    ASSERT_TRUE(h.Write(w)) << w.error();
    GameRunOptions options;
    // The signal is held back until this line is in the log, so it arrives during the wait and not
    // during start-up.
    options.signalWhenLogHas = "...Waiting for debugger to connect...\n";
    options.signal = sig;
    options.timeoutMs = 30'000;
    const GameRunResult r = h.Run(options);
    ASSERT_FALSE(r.timedOut) << Describe(r);
    EXPECT_TRUE(r.signalSent) << Describe(r);
    // No terminating signal together with exit code 0 means that the runner caught the signal and
    // shut down by itself. A process killed by SIGTERM would report that signal here.
    EXPECT_EQ(r.termSignal, 0) << Describe(r);
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(GameRunResult::MissingInOrder(r.log, {"Start debug server2\n", "Entering main loop.\n",
                                                    "...Waiting for debugger to connect...\n"}),
              "")
        << Describe(r);
    EXPECT_EQ(r.log.find("frame ran"), std::string::npos) << "no frame runs while waiting\n" << Describe(r);
  }
}

TEST(RunnerE2E, BadGameFilesEndWithTheirMessageAndExitCode) {
  struct Case {
    const char* name;
    // When false, no file is written at all, which is a different case from an empty one.
    bool write;
    std::string bytes;
    std::string message;  // in standard error or output
  };
  // The sizes in the messages are the byte counts of the contents: the sentence has 30 characters
  // and the bare header 8. The header's string is built with an explicit length because it holds
  // zero bytes, at the first of which a plain literal would end. Its size field says 16, though
  // nothing follows it.
  const Case cases[] = {
      {"missing file", false, "", "Unable to find game!!: "},
      {"not a FORM file", true, "this is not a game file at all", "Error attempting to load wad file with unexpected size 30"},
      {"FORM size wrong", true, std::string("FORM\x10\x00\x00\x00", 8), "Error attempting to load wad file with unexpected size 8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameHarness h;
    if (c.write) h.WriteBytes(c.bytes);
    GameRunOptions options;
    options.timeoutMs = 30'000;
    const GameRunResult r = h.Run(options);
    ASSERT_FALSE(r.timedOut) << Describe(r);
    // A bad file must lead to an orderly exit with code 1. A crash would show up as a signal
    // instead.
    EXPECT_EQ(r.termSignal, 0) << Describe(r);
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE((r.err + r.out).find(c.message), std::string::npos) << Describe(r);
    // The main loop must not be reached, so the file is turned down while loading.
    EXPECT_EQ(r.log.find("Entering main loop."), std::string::npos) << Describe(r);
  }
}

// An argument longer than the command-line token buffer is refused with a message, not cut.
TEST(RunnerE2E, OverlongArgumentIsRefused) {
  GameHarness h;
  GameRunOptions options;
  // 5000 bytes is clearly over the limit of 4095, and the message must give both numbers. No game
  // file is written, since the refusal comes before one is needed.
  options.rawArgs = {"-game", std::string(5000, 'g')};
  const GameRunResult r = h.Run(options);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.termSignal, 0) << Describe(r);
  EXPECT_EQ(r.exitCode, 1) << Describe(r);
  EXPECT_NE(r.err.find("Command line refused: an argument of 5000 bytes is longer than the 4095 bytes allowed"),
            std::string::npos)
      << Describe(r);
}

// Writing the built-in variable room asks for a room change: the room is read as its index, still
// the old one for the rest of the frame, and the new room starts with the next frame.
TEST(RunnerE2E, RoomVariableReadsTheCurrentRoomAndWritingItChangesRoom) {
  GameHarness h;
  DataFileWriter w;
  const std::string logRoom = "pushbuiltin.v builtin.room\ncall.i show_debug_message 1\npopz.v\n";
  // Both rooms hold the same object, so the step code branches on the current room. In room 0 it
  // asks for room 1 and logs the variable right after the write, which must still give 0. In room
  // 1 it ends the game with 4.
  const std::string step =
      "pushbuiltin.v builtin.room\npush.i 0\nset.i.v eq\nbf second\n" + Log("leaving") +
      "push.i 1\nconv.i.v\npop.v.v builtin.room\n" + logRoom + "b out\nsecond:\n" + GameEnd(4) +
      "out:\n";
  test::ObjectDef object;
  object.name = "obj_probe";
  for (const EventCode& e : {EventCode{kOther, kOtherRoomStart, Log("room start") + logRoom},
                             EventCode{kStep, kStepNormal, step}}) {
    const int32_t code = w.AddCode("gml_Object_obj_probe_" + std::to_string(e.type) + "_" +
                                       std::to_string(e.subtype),
                                   e.code + "exit.i\n");
    ASSERT_GE(code, 0) << w.error();
    object.events.push_back({e.type, e.subtype, code});
  }
  const int32_t objectIndex = w.AddObject(object);
  std::vector<uint32_t> order;
  for (int32_t i = 0; i < 2; ++i) {
    test::RoomDef room;
    room.name = "rm_" + std::to_string(i);
    // The ids have to differ between the rooms too: room 0 gets instance 100001 and room 1 gets
    // 100002.
    room.instances.push_back({.x = 10, .y = 10, .object = objectIndex, .id = 100001 + i});
    test::RoomLayerDef layer;
    layer.name = "Instances";
    layer.instanceIds = {100001 + i};
    room.layers.push_back(layer);
    order.push_back(static_cast<uint32_t>(w.AddRoom(room)));
  }
  w.gen8().roomOrder = order;
  ASSERT_TRUE(h.Write(w)) << w.error();
  const GameRunResult r = h.Run();
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 4) << Describe(r);
  // "leaving" followed directly by 0 is the point of the test, as the write has already happened
  // by then. The next room start logs 1.
  EXPECT_EQ(GameRunResult::MissingInOrder(r.log, {"room start\n0\n", "leaving\n0\n", "room start\n1\n",
                                                  "###game_end###4\n"}),
            "")
      << Describe(r);
  // The change is asked for once, so "leaving" must not come back after room 1 has started. This
  // counts only along with the check above, which shows that the room 1 line is there at all.
  EXPECT_EQ(r.log.find("leaving", r.log.find("room start\n1\n")), std::string::npos) << Describe(r);
}

// A room value that fits no room index (far out of range) is reported as a room that doesn't
// exist and ends the game, instead of being cut into some other index.
TEST(RunnerE2E, RoomVariableOutOfRangeIsReportedAsNoRoom) {
  GameHarness h;
  DataFileWriter w;
  // 1e20 is far beyond a 32-bit integer. The message must show -1 and not whatever is left after
  // cutting the number down.
  AddGame(w, {{kStep, kStepNormal, "push.d 1e20\nconv.d.v\npop.v.v builtin.room\n"}});
  ASSERT_TRUE(h.Write(w)) << w.error();
  const GameRunResult r = h.Run();
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.termSignal, 0) << Describe(r);
  EXPECT_NE((r.log + r.out + r.err).find("Unexisting room number: -1"), std::string::npos)
      << Describe(r);
}

// "@"-flattened files beside the game are moved into their folders at start; a file with "@" in
// the folder the runner was started from belongs to the user and stays where it is.
TEST(RunnerE2E, AtNamedFilesMoveInTheGameFolderOnly) {
  GameHarness h;
  DataFileWriter w;
  AddGame(w, {{kStep, kStepNormal, GameEnd(0)}});
  ASSERT_TRUE(h.Write(w)) << w.error();
  // An "@" stands for a folder separator, so this file should end up as levels/one/map under the
  // game's folder.
  test::WriteFile(h.dir() + "/levels@one@map", "map");
  test::TempDir user;
  test::WriteFile(user.File("notes@draft.txt"), "mine");
  // The working directory belongs to the whole test process, and the runner inherits it when
  // started. It is put back straight after the run, before the checks on the result, so that a
  // failed check can't leave later tests in a folder that is about to be removed.
  const std::string saved = std::filesystem::current_path().string();
  ASSERT_EQ(chdir(user.path().c_str()), 0);
  const GameRunResult r = h.Run();
  ASSERT_EQ(chdir(saved.c_str()), 0);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(test::ReadFile(h.dir() + "/levels/one/map"), "map");
  EXPECT_FALSE(std::filesystem::exists(h.dir() + "/levels@one@map"));
  EXPECT_EQ(test::ReadFile(user.File("notes@draft.txt")), "mine");
  // Had the runner moved the user's file, a folder "notes" would have been made for it.
  EXPECT_FALSE(std::filesystem::exists(user.File("notes")));
}

// With crash handling on, a fatal signal while a script runs prints the script's call stack and
// the failing code, and writes the report into the game's save folder.
TEST(RunnerE2E, FatalSignalReportsTheScriptStackAndWritesTheReportToTheSaveFolder) {
  GameHarness h;
  DataFileWriter w;
  // The script logs once and then loops forever, so the signal sent after that line is sure to
  // arrive while script code is running.
  AddGame(w, {{kStep, kStepNormal, Log("spinning") + "spin:\nb spin\n"}});
  ASSERT_TRUE(h.Write(w)) << w.error();
  GameRunOptions options;
  // This switch turns crash handling on; without it the signal would not be expected to give a
  // report.
  options.extraArgs = {"-minidump"};
  options.signalWhenLogHas = "spinning\n";
  options.signal = SIGSEGV;
  options.timeoutMs = 30'000;
  const GameRunResult r = h.Run(options);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_TRUE(r.signalSent) << Describe(r);
  // The handler writes its report and exits with 1, so the parent sees a normal exit and not a
  // death by SIGSEGV.
  EXPECT_EQ(r.termSignal, 0) << Describe(r);
  EXPECT_EQ(r.exitCode, 1) << Describe(r);
  EXPECT_NE(r.out.find("Exception detected during headless!\nKXL stack frame is!\n"
                       "gml_Object_obj_probe_3_0:-1\n"
                       "Failing function is\ngml_Object_obj_probe_3_0\n"
                       "CreateMiniDump called...\n"),
            std::string::npos)
      << Describe(r);
  // This has to be a fatal check because the next line reads the first entry. It also shows that
  // the crash leaves exactly one file in the save folder.
  ASSERT_EQ(r.savedFiles.size(), 1u) << Describe(r);
  const auto& [name, report] = *r.savedFiles.begin();
  EXPECT_EQ(name.substr(name.size() - 4), ".dmp");
  // The printed path must lead to the file that was really written, so it is put together from the
  // save folder and the name found there.
  EXPECT_NE(r.out.find("Minidump filepath is " + h.SaveDirectory("test_game") + "/" + name + ".\n"),
            std::string::npos)
      << Describe(r);
  EXPECT_NE(report.find("\nScript call stack:\ngml_Object_obj_probe_3_0:-1\n"), std::string::npos)
      << report;
}

}  // namespace

// A room of 5,000 placed instances, each with creation code of its own (as a large level is),
// plays to its end and the runner exits cleanly: shut-down frees the code and its decoded form
// in order, never in whatever order the C library's exit handlers pick.
TEST(RunnerE2E, ManyPlacedInstancesWithCreationCodeExitCleanly) {
  constexpr int32_t kInstances = 5000;
  GameHarness h;
  DataFileWriter w;
  test::ObjectDef object;
  object.name = "obj_placed";
  const int32_t objectIndex = w.AddObject(object);
  test::ObjectDef ender;
  ender.name = "obj_ender";
  // The step counts nothing itself but compares the global with 5000. One creation code run too
  // few or too often leads to the "bad" branch and exit code 9. The exit.i before the label keeps
  // the good branch from falling into it.
  const int32_t step = w.AddCode("gml_Object_obj_ender_3_0",
                                 "push.v global.created\npush.i " + std::to_string(kInstances) +
                                     "\nset.i.v eq\nbf bad\n" + Log("all created") + GameEnd(0) +
                                     "exit.i\nbad:\n" + GameEnd(9) + "exit.i\n");
  ASSERT_GE(step, 0) << w.error();
  ender.events.push_back({kStep, kStepNormal, step});
  const int32_t enderIndex = w.AddObject(ender);
  // The counter must exist before the first creation code adds to it, so it is set in global init
  // code.
  const int32_t init = w.AddCode("gml_init", "push.i 0\nconv.i.v\npop.v.v global.created\nexit.i\n");
  ASSERT_GE(init, 0) << w.error();
  w.AddGlobalInit(init);
  test::RoomDef room;
  room.name = "rm_big";
  test::RoomLayerDef layer;
  layer.name = "Instances";
  for (int32_t i = 0; i < kInstances; ++i) {
    const int32_t id = 100001 + i;
    // The codes have the same body but are added as 5000 separate entries, since the test is about
    // freeing many of them.
    const int32_t code = w.AddCode("gml_RoomCC_rm_big_" + std::to_string(i) + "_Create",
                                   "push.v global.created\npush.i 1\nadd.i.v\n"
                                   "pop.v.v global.created\nexit.i\n");
    ASSERT_GE(code, 0) << w.error();
    // The instances are laid out in rows of 100: number 250 goes to x 50, y 2.
    room.instances.push_back({.x = i % 100, .y = i / 100, .object = objectIndex, .id = id,
                              .creationCode = code});
    layer.instanceIds.push_back(id);
  }
  // The ender is placed after the others and takes the next free id, 105001.
  room.instances.push_back({.object = enderIndex, .id = 100001 + kInstances});
  layer.instanceIds.push_back(100001 + kInstances);
  room.layers.push_back(layer);
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
  ASSERT_TRUE(h.Write(w)) << w.error();
  const GameRunResult r = h.Run();
  ASSERT_FALSE(r.timedOut) << Describe(r);
  // The log is complete before shut-down begins, so a crash while freeing the code would show only
  // here and in the exit code.
  EXPECT_EQ(r.termSignal, 0) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(GameRunResult::MissingInOrder(r.log, {"all created\n", "###game_end###0\n"}), "")
      << Describe(r);
}

}  // namespace runner_test
