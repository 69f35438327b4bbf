// The runner's start and exit end to end, where they leave work out: the controller devices,
// started only when a game first asks about the pads on a machine where none can be attached,
// answer the create event's and the first frame's questions as a start with them does; on a
// machine without a card or a sound server the sound start does not run the sound-card library;
// and a process that ends without its static destructors keeps everything the game wrote just
// before its end, and its exit code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "e2e/builtin_game.h"
#include "host/audio_output.h"

namespace start_and_exit_test {

namespace {

using namespace e2e;

std::string PadAnswers() {
  return Show(Call("gamepad_is_supported")) + Show(Call("gamepad_get_device_count")) +
         Show(Call("gamepad_is_connected", {I32(0)})) +
         Show(Call("gamepad_get_description", {I32(0)}));
}

TEST(StartAndExitE2E, PadQuestionsInTheCreateEventAndTheFirstFrame) {
  struct Case {
    const char* name;
    std::string create;
    std::string step;
  };
  const std::string end = Log("end") + GameEnd() + "exit.i\n";
  const Case cases[] = {
      {"asked in the create event", Log("begin") + PadAnswers() + end, ""},
      {"first asked in the first step", Log("begin") + "exit.i\n", PadAnswers() + end},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Game game;
    game.create = c.create;
    game.step = c.step;
    const test::GameRunResult r = RunGame(game);
    ASSERT_FALSE(r.timedOut) << Describe(r);
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(Logged(r), "1\n12\n0\n\n") << Describe(r);
  }
}

TEST(StartAndExitE2E, NoSoundCardLibraryWithoutACardOrAServer) {
  if (AudioHost_SoundCardMayPlay("", "", "") ||
      AudioHost_SndioServerMayRun("", static_cast<uint32_t>(getuid()), "")) {
    GTEST_SKIP() << "this machine may play through the sound card or a sndio server";
  }
  test::GameRunOptions options;
  // SDL's own choice of driver, as a player's run has it.
  options.environment = {{"SDL_AUDIODRIVER", ""}, {"ALSA_CONFIG_PATH", ""}, {"AUDIODEVICE", ""}};
  Game game;
  game.create = Log("begin") + Log("end") + GameEnd() + "exit.i\n";
  const test::GameRunResult r = RunGame(game, options);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), "") << Describe(r);
  EXPECT_EQ(r.err.find("ALSA lib"), std::string::npos) << Describe(r);
}

TEST(StartAndExitE2E, WhatTheGameWroteJustBeforeItsEndIsKept) {
  Game game;
  game.create = Log("begin") +
                Store("f", Call("file_text_open_write", {Str("left_open.txt")})) +
                Drop(Call("file_text_write_string", {Var("f"), Str("never closed")})) +
                Drop(Call("ini_open", {Str("closed.ini")})) +
                Drop(Call("ini_write_real", {Str("s"), Str("k"), I32(5)})) +
                Drop(Call("ini_close")) + Log("end") + Log("the last line") +
                Drop(Call("game_end", {I32(3)})) + "exit.i\n";
  const test::GameRunResult r = RunGame(game);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 3) << Describe(r);
  EXPECT_NE(r.log.find("end\nthe last line\n"), std::string::npos) << Describe(r);
  EXPECT_NE(r.out.find("the last line\n"), std::string::npos) << Describe(r);
  ASSERT_EQ(r.savedFiles.count("left_open.txt"), 1u) << Describe(r);
  EXPECT_EQ(r.savedFiles.at("left_open.txt"), "never closed");
  ASSERT_EQ(r.savedFiles.count("closed.ini"), 1u) << Describe(r);
  EXPECT_EQ(r.savedFiles.at("closed.ini"), "[s]\r\nk=\"5.000000\"\r\n");
}

}  // namespace

}  // namespace start_and_exit_test
