// The game, script, input and environment built-in variables end to end: games that write and
// read them from their events and log what they see, judged by the output log of the real
// runner. Expected dates and directories are worked out here, from the C library and the paths
// the harness chose.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace game_variables_test {

namespace {

using e2e::Describe;
using e2e::GameEnd;
using e2e::Log;
using e2e::Logged;
using test::DataFileWriter;
using test::GameHarness;
using test::GameRunOptions;
using test::GameRunResult;

constexpr int32_t kCreate = 0;
constexpr int32_t kAlarm = 2;
constexpr int32_t kStep = 3;
constexpr int32_t kOther = 7;
constexpr const char* kNotProvided =
    "illegal access of argument, argument is not provided to script";

// Logs variable 'ref' (scope.name, e.g. builtin.score).
std::string Show(const std::string& ref) {
  return "push.v " + ref + "\ncall.i show_debug_message 1\npopz.v\n";
}
std::string ShowAt(const std::string& ref, int32_t index) {
  return "push.i " + std::to_string(index) + "\npush.v " + ref +
         "[]\ncall.i show_debug_message 1\npopz.v\n";
}
// Writes the real 'value' to 'ref'.
std::string Set(const std::string& ref, const std::string& value) {
  return "push.d " + value + "\nconv.d.v\npop.v.v " + ref + "\n";
}
std::string SetAt(const std::string& ref, int32_t index, const std::string& value) {
  return "push.d " + value + "\nconv.d.v\npush.i " + std::to_string(index) + "\npop.v.v " + ref +
         "[]\n";
}
std::string SetText(const std::string& ref, const std::string& text) {
  return "push.s \"" + text + "\"\nconv.s.v\npop.v.v " + ref + "\n";
}
// Calls script 'name' with the reals 'args' (argument0 first) and drops its result.
std::string Call(const std::string& name, const std::vector<std::string>& args) {
  std::string code;
  for (auto a = args.rbegin(); a != args.rend(); ++a) code += "push.d " + *a + "\nconv.d.v\n";
  return code + "call.i " + name + " " + std::to_string(args.size()) + "\npopz.v\n";
}

struct ScriptDef {
  std::string name;
  std::string code;
};
struct ExtraEvent {
  int32_t type;
  uint32_t subtype;
  std::string code;
};
struct GameDef {
  std::string create;                // between the "begin" and "end" markers
  std::vector<ExtraEvent> events;    // more events of the probe object
  std::vector<ScriptDef> scripts;
  bool endInCreate = true;           // false: the events end the game themselves
  uint8_t debugDisabled = 1;
  uint32_t gameId = 0;
  std::string displayName = "Test Game";
};

struct GameRun {
  GameHarness harness;
  GameRunResult result;
};

// Runs a one-instance game of object obj_probe (object index 0) in room rm_main.
void RunGame(const GameDef& def, GameRun* run, const GameRunOptions& options = {}) {
  DataFileWriter w;
  for (const ScriptDef& s : def.scripts) {
    const int32_t code = w.AddCode("gml_Script_" + s.name, s.code);
    ASSERT_GE(code, 0) << w.error();
    w.AddScript(s.name, code);
  }
  test::ObjectDef object;
  object.name = "obj_probe";
  const std::string create =
      Log("begin") + def.create + Log("end") + (def.endInCreate ? GameEnd() : "") + "exit.i\n";
  const int32_t entry = w.AddCode("gml_Object_obj_probe_0_0", create);
  ASSERT_GE(entry, 0) << w.error();
  object.events.push_back({kCreate, 0, entry});
  for (const ExtraEvent& e : def.events) {
    const int32_t code =
        w.AddCode("gml_Object_obj_probe_" + std::to_string(e.type) + "_" +
                      std::to_string(e.subtype),
                  e.code + "exit.i\n");
    ASSERT_GE(code, 0) << w.error();
    object.events.push_back({e.type, e.subtype, code});
  }
  const int32_t objectIndex = w.AddObject(object);
  test::RoomDef room;
  room.name = "rm_main";
  w.AddOnlyRoomWithOneInstance(room, objectIndex, 10, 20);
  w.gen8().debugDisabled = def.debugDisabled;
  w.gen8().gameId = def.gameId;
  w.gen8().displayName = def.displayName;
  ASSERT_TRUE(run->harness.Write(w)) << w.error();
  run->result = run->harness.Run(options);
}


std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// ---- Arguments ----

// A script called with two arguments: argumentK past the count reads undefined, argument[n]
// with n outside 0..15 writes argument 0, and argument_count is the call's count.
TEST(GameVariablesE2E, ArgumentsOfAScriptCall) {
  GameDef def;
  def.scripts = {{"scr_args", Show("builtin.argument0") + Show("builtin.argument1") +
                                  Show("builtin.argument2") + Show("builtin.argument15") +
                                  Show("builtin.argument_count") + ShowAt("builtin.argument", 1) +
                                  SetAt("builtin.argument", 20, "1") + Show("builtin.argument0") +
                                  SetAt("builtin.argument", -3, "2") + Show("builtin.argument0") +
                                  Set("builtin.argument1", "7") + Show("builtin.argument1") +
                                  Show("builtin.argument_relative") + "exit.i\n"}};
  def.create = Call("scr_args", {"10", "20"}) + Log("after");
  GameRun run;
  RunGame(def, &run);
  const GameRunResult& r = run.result;
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), "10\n20\nundefined\nundefined\n2\n20\n1\n2\n7\n0\nafter\n") << Describe(r);
}

// Reading argument[n] past the count, or writing an argument the call did not provide (by
// argumentK or argument[n]), is reported and stops the game; nothing past the call's argument
// area is written.
TEST(GameVariablesE2E, ArgumentsTheCallDidNotProvideAreAnError) {
  const struct {
    const char* what;
    std::string script;
  } cases[] = {
      {"read argument[2]", ShowAt("builtin.argument", 2)},
      {"read argument[-1]", ShowAt("builtin.argument", -1)},
      {"write argument5", Set("builtin.argument5", "9")},
      {"write argument2 element", SetAt("builtin.argument2", 0, "9")},
      {"write argument[7]", SetAt("builtin.argument", 7, "9")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GameDef def;
    def.scripts = {{"scr_args", Log("in script") + c.script + Log("not reached") + "exit.i\n"}};
    def.create = Call("scr_args", {"10", "20"});
    GameRun run;
    RunGame(def, &run);
    const GameRunResult& r = run.result;
    ASSERT_FALSE(r.timedOut) << Describe(r);
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.log.find("in script\n"), std::string::npos) << Describe(r);
    EXPECT_EQ(r.log.find("not reached"), std::string::npos) << Describe(r);
    EXPECT_NE((r.log + r.out + r.err).find(kNotProvided), std::string::npos) << Describe(r);
  }
}

// ---- Score, lives, health ----

// Lives and health run their Other event on every active instance only when a write crosses
// from positive to not positive; score is rounded to even; the show flags need a rounded value
// above one half; captions keep the string written.
TEST(GameVariablesE2E, ScoreLivesAndHealth) {
  GameDef def;
  def.endInCreate = false;
  def.events = {
      {kOther, 6, Log("no more lives") + Show("builtin.lives") + Show("builtin.event_type") +
                      Show("builtin.event_number")},
      {kOther, 9, Log("no more health") + Show("builtin.health") + Show("builtin.event_number")},
      {kStep, 0,
       Log("step") + Set("builtin.lives", "3") + Set("builtin.lives", "0.4") +
           Show("builtin.lives") + Log("again") + Set("builtin.lives", "0") +
           Set("builtin.lives", "-2") + Log("health") + Set("builtin.health", "10") +
           Set("builtin.health", "0") + Log("below") + Set("builtin.health", "-5") +
           Show("builtin.health") + Set("builtin.health", "0.5") + Set("builtin.health", "0.25") +
           Log("positive") + Set("builtin.health", "0") + Log("last") + GameEnd()},
  };
  // Every run starts from score 0, lives -1, health 100 and show_score on.
  def.create = Show("builtin.score") + Show("builtin.lives") + Show("builtin.health") +
               Show("builtin.show_score") + Show("builtin.show_lives") +
               Set("builtin.score", "2.5") + Show("builtin.score") + Set("builtin.score", "3.5") +
               Show("builtin.score") + Set("builtin.score", "-7.6") + Show("builtin.score") +
               Set("builtin.show_score", "0.5") + Show("builtin.show_score") +
               Set("builtin.show_score", "0.6") + Show("builtin.show_score") +
               Set("builtin.show_lives", "2") + Show("builtin.show_lives") +
               Set("builtin.show_health", "-1") + Show("builtin.show_health") +
               Show("builtin.caption_score") + SetText("builtin.caption_score", "Points: ") +
               Show("builtin.caption_score") + SetText("builtin.caption_health", "HP") +
               SetText("builtin.caption_health", "Life") + Show("builtin.caption_health") +
               Set("builtin.caption_health", "5") + Show("builtin.caption_health");
  GameRun run;
  RunGame(def, &run);
  const GameRunResult& r = run.result;
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), "0\n-1\n100\n1\n0\n2\n4\n-8\n0\n1\n1\n0\nScore: '\nPoints: \nLife\nLife\n") << Describe(r);
  const size_t step = r.log.find("step\n");
  const size_t last = r.log.find("last\n", step);
  ASSERT_NE(last, std::string::npos) << Describe(r);
  EXPECT_EQ(r.log.substr(step, last + 5 - step),
            "step\nno more lives\n0\n7\n6\n0\nagain\nhealth\nno more health\n0\n9\nbelow\n-5\n"
            "positive\nno more health\n0\n9\nlast\n")
      << Describe(r);
}

// ---- Game, time, events, input and the display values ----

TEST(GameVariablesE2E, GameEventInputAndDisplayValues) {
  GameDef def;
  def.gameId = 4242;
  def.displayName = "";  // no display name in the file
  def.create =
      Show("builtin.game_id") + Show("builtin.game_display_name") +
      Show("builtin.game_project_name") + Show("builtin.event_type") +
      Show("builtin.event_number") + Show("builtin.event_object") +
      Show("builtin.event_action") + Show("builtin.argument_relative") +
      Show("builtin.font_texture_page_size") + Set("builtin.font_texture_page_size", "2048.7") +
      Show("builtin.font_texture_page_size") + Show("builtin.application_surface") +
      Show("self.display_aa") + Show("self.webgl_enabled") + Show("self.async_load") +
      Show("self.event_data") + Show("self.iap_data") + Show("builtin.cursor_sprite") +
      Set("builtin.cursor_sprite", "3.5") + Show("builtin.cursor_sprite") +
      SetText("builtin.keyboard_lastchar", "xy") + Show("builtin.keyboard_lastchar") +
      Set("builtin.keyboard_lastchar", "65") + Show("builtin.keyboard_lastchar") +
      SetText("builtin.keyboard_string", "h\xC3\xA9llo") + Show("builtin.keyboard_string") +
      Set("builtin.keyboard_string", "5") + Show("builtin.keyboard_string") +
      Set("builtin.keyboard_key", "65.4") + Show("builtin.keyboard_key") +
      Set("builtin.keyboard_key", "300") + Show("builtin.keyboard_key") +
      Set("builtin.keyboard_lastkey", "40") + Show("builtin.keyboard_lastkey") +
      Show("builtin.keyboard_key") + Set("builtin.mouse_button", "2") +
      Show("builtin.mouse_button") + Set("builtin.mouse_button", "7") +
      Show("builtin.mouse_button") + Set("builtin.mouse_lastbutton", "0.6") +
      Show("builtin.mouse_lastbutton") + Show("builtin.mouse_x") + Show("builtin.mouse_y");
  GameRun run;
  RunGame(def, &run);
  const GameRunResult& r = run.result;
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  // Until the renderer makes the application surface its id is the unset marker 0xFEEEDEAD.
  EXPECT_EQ(Logged(r),
            "4242\nMade with Kestrum\ntest_game\n0\n0\n0\n0\n0\n"
            "1024\n2048\n-17899859\n0\n1\n-1\n-1\n-1\n-1\n4\n"
            "x\nx\nh\xC3\xA9llo\n\n65\n65\n40\n0\n2\n2\n1\n0\n0\n")
      << Describe(r);
}

// debug_mode is 1 unless bit 0 of the header's first byte is set.
TEST(GameVariablesE2E, DebugModeFollowsBitZeroOfTheHeaderByte) {
  const struct {
    uint8_t byte;
    const char* expected;
  } cases[] = {{1, "0\n"}, {3, "0\n"}, {2, "1\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    GameDef def;
    def.debugDisabled = c.byte;
    def.create = Show("builtin.debug_mode");
    GameRun run;
    RunGame(def, &run);
    ASSERT_FALSE(run.result.timedOut) << Describe(run.result);
    EXPECT_EQ(Logged(run.result), c.expected) << Describe(run.result);
  }
}

// The date fields match the C library's local time, the clock counts milliseconds since the
// start, and every directory ends in a separator; the working directory is announced on the
// debug console when the game file is opened.
TEST(GameVariablesE2E, DateClockAndDirectories) {
  GameDef def;
  def.create = Show("builtin.current_year") + Show("builtin.current_month") +
               Show("builtin.current_day") + Show("builtin.current_weekday") +
               Show("builtin.current_time") + Show("builtin.working_directory") +
               Show("builtin.program_directory") + Show("builtin.temp_directory") +
               Show("builtin.game_save_id");
  GameRunOptions options;
  options.debugOutput = true;
  GameRun run;
  const std::time_t before = std::time(nullptr);
  RunGame(def, &run, options);
  const std::time_t after = std::time(nullptr);
  const GameRunResult& r = run.result;
  ASSERT_FALSE(r.timedOut) << Describe(r);
  const std::vector<std::string> lines = Lines(Logged(r));
  ASSERT_EQ(lines.size(), 9u) << Describe(r);

  // The run may straddle midnight: the date is that of either end.
  const auto date = [](std::time_t t) {
    std::tm parts{};
    localtime_r(&t, &parts);
    return std::to_string(parts.tm_year + 1900) + " " + std::to_string(parts.tm_mon + 1) + " " +
           std::to_string(parts.tm_mday) + " " + std::to_string(parts.tm_wday);
  };
  const std::string seen = lines[0] + " " + lines[1] + " " + lines[2] + " " + lines[3];
  EXPECT_TRUE(seen == date(before) || seen == date(after)) << seen << " vs " << date(before);
  const int month = std::atoi(lines[1].c_str());
  EXPECT_GE(month, 1);
  EXPECT_LE(month, 12);

  // Whole milliseconds since start-up: an integer below the run's length.
  EXPECT_EQ(lines[4].find_first_not_of("0123456789"), std::string::npos) << lines[4];
  EXPECT_LT(std::atoll(lines[4].c_str()), (after - before + 1) * 1000);

  const std::string workingDirectory = run.harness.dir() + "/";
  EXPECT_EQ(lines[5], workingDirectory);
  const std::string runner = GameHarness::RunnerPath();
  EXPECT_EQ(lines[6], runner.substr(0, runner.rfind('/') + 1));
  std::string temp = "/tmp";
  for (const char* name : {"TMPDIR", "TEMP", "TMP"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') {
      temp = value;
      break;
    }
  }
  if (temp.back() != '/' && temp.back() != '\\') temp += '/';
  EXPECT_EQ(lines[7], temp);
  EXPECT_EQ(lines[8], run.harness.SaveDirectory("test_game") + "/");

  const std::string hashes(73, '#');
  EXPECT_NE(r.debugLog.find(hashes + "\n####!!!!$$$$$$ pwd - " + workingDirectory + "\n" + hashes +
                            "\n"),
            std::string::npos)
      << r.debugLog.substr(0, 4000);
}

// After a few frames delta_time holds the last frame's length in microseconds and fps_real the
// rate the last frame's work would allow: both positive. fps counts whole seconds only.
TEST(GameVariablesE2E, FrameStatistics) {
  GameDef def;
  def.endInCreate = false;
  def.create = SetAt("self.alarm", 0, "3") + Show("builtin.fps_real");
  def.events = {{kAlarm, 0,
                 Log("alarm") + Show("builtin.delta_time") + Show("builtin.fps_real") +
                     Show("builtin.fps") + Log("done") + GameEnd()}};
  GameRun run;
  RunGame(def, &run);
  const GameRunResult& r = run.result;
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(Logged(r), "0\n") << Describe(r);
  const size_t alarm = r.log.find("alarm\n");
  const size_t done = r.log.find("done\n", alarm);
  ASSERT_NE(done, std::string::npos) << Describe(r);
  const std::vector<std::string> lines = Lines(r.log.substr(alarm + 6, done - alarm - 6));
  ASSERT_EQ(lines.size(), 3u) << Describe(r);
  EXPECT_GT(std::atof(lines[0].c_str()), 0.0) << lines[0];
  EXPECT_GT(std::atof(lines[1].c_str()), 0.0) << lines[1];
  EXPECT_EQ(lines[2].find_first_not_of("0123456789"), std::string::npos) << lines[2];
}

}  // namespace

}  // namespace game_variables_test
