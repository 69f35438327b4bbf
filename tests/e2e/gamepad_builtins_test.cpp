// The gamepad built-ins end to end, with no controller attached: slot counts with and without
// the generic slots, the texts of pads without identifier or mapping, the range checks of the
// setters, test mappings and the hardware mapping database.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace gamepad_builtins_test {

namespace {

using namespace e2e;

std::string On(const char* function, const std::string& a) { return Show(Call(function, {a})); }
std::string Two(const char* function, const std::string& a, const std::string& b) {
  return Show(Call(function, {a, b}));
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

constexpr const char* kLine =
    "0912a0b2000000000000504944564944,Script Pad,x:b2,a:b0,leftx:-a0~,lefttrigger:+a4,"
    "dpup:h0.1,back:b8,";
constexpr const char* kText =
    "0912a0b2000000000000504944564944,Script Pad,platform:Windows,a:b0,x:b2,lefttrigger:a4,"
    "dpup:h0.1,leftx:a0,back:b8,";

TEST(GamepadBuiltinsE2E, SlotsTextsAndSetters) {
  ExpectCases(
      "",
      {
          {"twelve slots, none connected",
           Show(Call("gamepad_get_device_count")) + On("gamepad_is_connected", I32(0)) +
               On("gamepad_is_connected", I32(12)) + On("gamepad_button_count", I32(4)) +
               On("gamepad_get_description", I32(0)) + On("gamepad_get_description", I32(40)),
           "12\n0\n0\n0\n\n\n"},
          {"identifier and mapping texts",
           On("gamepad_get_guid", I32(0)) + On("gamepad_get_guid", I32(99)) +
               On("gamepad_get_mapping", I32(4)) + On("gamepad_get_mapping", I32(-1)),
           "none\ndevice index out of range\nno mapping\ndevice index out of range\n"},
          {"the dead zone's range",
           Caught(Drop(Call("gamepad_set_axis_deadzone", {I32(0), Real("1.5")}))) +
               On("gamepad_get_axis_deadzone", I32(0)) +
               Drop(Call("gamepad_set_axis_deadzone", {I32(0), Real("0.25")})) +
               On("gamepad_get_axis_deadzone", I32(0)) + On("gamepad_get_axis_deadzone", I32(77)),
           "Axis dead zone is outside the accepted range\n0\n0.25\n0\n"},
          {"the threshold's range",
           On("gamepad_get_button_threshold", I32(1)) +
               Caught(Drop(Call("gamepad_set_button_threshold", {I32(1), Real("-0.1")}))) +
               On("gamepad_get_button_threshold", I32(1)),
           "0.50\nButton threshold is outside the accepted range\n0.50\n"},
          {"a test mapping comes back in slot order without modifiers",
           Drop(Call("gamepad_test_mapping", {I32(4), Str(kLine)})) +
               On("gamepad_get_mapping", I32(4)) +
               Drop(Call("gamepad_remove_mapping", {I32(4)})) + On("gamepad_get_mapping", I32(4)) +
               Drop(Call("gamepad_test_mapping", {I32(5), Str("nocommas")})) +
               On("gamepad_get_mapping", I32(5)),
           std::string(kText) + "\nno mapping\nno mapping\n"},
          {"queries of pads that read nothing",
           Two("gamepad_button_check", I32(0), I32(32769)) +
               Two("gamepad_axis_value", I32(4), I32(32785)) +
               Two("gamepad_hat_value", I32(4), I32(0)) +
               Two("gamepad_button_value", I32(30), I32(1)),
           "0\n0\n0\n0\n"},
      });
}

// A line added by a script is the newest of the database; a line that does not parse is
// reported on the output log.
TEST(GamepadBuiltinsE2E, HardwareMappingsFromStrings) {
  const std::string create =
      Log("begin") + Drop(Call("gamepad_add_hardware_mapping_from_string", {Str(kLine)})) +
      Drop(Call("gamepad_add_hardware_mapping_from_string", {Str("just one field")})) +
      Store("all", Call("gamepad_get_hardware_mappings")) +
      Show(Call("string_pos", {Str("Script Pad,platform"), Var("all")})) +
      Show(Call("string_pos", {Str("Logitech F710 Gamepad"), Var("all")})) + Log("end") +
      GameEnd() + "exit.i\n";
  const test::GameRunResult r = RunGame({.create = create});
  ASSERT_FALSE(r.timedOut) << Describe(r);
  // The message comes first; the script's line leads the database (after its 32-digit
  // identifier and comma) and the built-in ones follow.
  const std::string logged = Logged(r);
  const std::string head = "Unable to parse mapping string - just one field\n34\n";
  ASSERT_EQ(logged.rfind(head, 0), 0u) << Describe(r);
  EXPECT_GT(std::stoi(logged.substr(head.size())), 34) << Describe(r);
}

// At load the database takes the built-in lines, then "gamecontrollerdb.txt" beside the game,
// then the environment's line, newest first; a script adds a file's lines and gets their count.
TEST(GamepadBuiltinsE2E, DatabaseSourcesAtLoadAndFromFiles) {
  e2e::Game game;
  game.create = Log("begin") + Show(Call("gamepad_add_hardware_mapping_from_file", {Str("extra.txt")})) +
                Show(Call("gamepad_add_hardware_mapping_from_file", {Str("missing.txt")})) +
                Store("all", Call("gamepad_get_hardware_mappings")) +
                Show(Call("string_pos", {Str("From Extra B"), Var("all")})) +
                Show(Call("string_pos", {Str("From Extra A"), Var("all")})) +
                Show(Call("string_pos", {Str("From Env"), Var("all")})) +
                Show(Call("string_pos", {Str("From File"), Var("all")})) +
                Show(Call("string_pos", {Str("Logitech F710"), Var("all")})) + Log("end") +
                GameEnd() + "exit.i\n";
  game.files = [](test::GameHarness& h) {
    WriteText(h.dir() + "/gamecontrollerdb.txt",
              "# mine\n0912a0b3000000000000504944564944,From File,a:b3,\n");
    WriteText(h.dir() + "/extra.txt",
              "0912a0b4000000000000504944564944,From Extra A,\r\n"
              "0912a0b5000000000000504944564944,From Extra B,b:b1,\r\n# end\r\n");
  };
  setenv("SDL_GAMECONTROLLERCONFIG", "0912a0b6000000000000504944564944,From Env,a:b4,", 1);
  const test::GameRunResult r = RunGame(game);
  unsetenv("SDL_GAMECONTROLLERCONFIG");
  ASSERT_FALSE(r.timedOut) << Describe(r);
  std::vector<int> at;
  std::istringstream lines(Logged(r));
  for (std::string line; std::getline(lines, line);) at.push_back(std::stoi(line));
  ASSERT_EQ(at.size(), 7u) << Describe(r);
  EXPECT_EQ(at[0], 2);
  EXPECT_EQ(at[1], 0);
  EXPECT_EQ(at[2], 34);  // the newest line leads
  for (size_t i = 3; i < at.size(); ++i) EXPECT_GT(at[i], at[i - 1]) << i << Describe(r);
}

// "-nodirectinput" leaves the four Xbox-kind slots.
TEST(GamepadBuiltinsE2E, NoDirectInputLeavesFourSlots) {
  const std::string create = Log("begin") + Show(Call("gamepad_get_device_count")) +
                             On("gamepad_get_guid", I32(4)) + Log("end") + GameEnd() +
                             "exit.i\n";
  test::GameRunOptions options;
  options.extraArgs = {"-nodirectinput"};
  const test::GameRunResult r = RunGame({.create = create}, options);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(Logged(r), "4\ndevice index out of range\n") << Describe(r);
}

}  // namespace

}  // namespace gamepad_builtins_test
