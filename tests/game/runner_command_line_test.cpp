// The command-line tokenizer and switch parser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/runner_command_line.h"
#include "game/runner_startup.h"
#include "platform/program_paths.h"
#include "platform/console.h"
#include "platform/timing.h"

namespace runner_command_line_test {

namespace {

// Feeds literal command lines to the tokenizer and switch parser, then reads the outcome from
// global state: the stored argument list, g_RunnerFlags and g_ConsoleOutput. The parser writes
// into those globals, so the fixture gives each test default flags and afterwards puts back both
// the flags and the console output settings. A parse lays its switches over whatever the flags
// already hold, so a test that checks flags after more than one parse resets them in between.
class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_RunnerFlags = RunnerStartupFlags{};
    savedOutput_ = g_ConsoleOutput;
  }
  void TearDown() override {
    g_ConsoleOutput = savedOutput_;
    g_RunnerFlags = RunnerStartupFlags{};
  }
  ConsoleOutputState savedOutput_;
};

TEST_F(CommandLineTest, TokensSplitOnBlanksAndControlBytesAndQuotesGroup) {
  struct Case {
    const char* line;
    std::vector<std::string> tokens;
  };
  // Quotes group text without ending a token, so a"b c"d joins into the single token "ab cd", and
  // a bare "" still yields an empty token. The UTF-8 row guards against bytes above 0x7F being
  // taken for control bytes where char is signed.
  const Case cases[] = {
      {"run -game \"a b.win\" -debugoutput log.txt", {"run", "-game", "a b.win", "-debugoutput", "log.txt"}},
      {"  run\t\t-x\r\n-y  ", {"run", "-x", "-y"}},
      {"run a\"b c\"d", {"run", "ab cd"}},
      {"run \"\" x", {"run", "", "x"}},
      {"run \xC3\xA9t\xC3\xA9", {"run", "\xC3\xA9t\xC3\xA9"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(CommandLineParse(c.line));
    // Each parse replaces the previous list, which is why the final empty line must give no
    // tokens.
    EXPECT_EQ(CommandLine_Arguments(), c.tokens);
  }
}

TEST_F(CommandLineTest, TokenAtTheEndOrOfNullTextIsEmpty) {
  EXPECT_EQ(CommandLineNextToken(0, nullptr), 0);
  EXPECT_STREQ(CommandLine_Token(), "");
  EXPECT_EQ(CommandLineNextToken(3, "abc"), 3);
  EXPECT_STREQ(CommandLine_Token(), "");
  // The result is the offset just past the token: "ab" ends at 2, and resuming there skips two
  // blanks, reads "cd" and returns 6, the length of the text.
  EXPECT_EQ(CommandLineNextToken(0, "ab  cd"), 2);
  EXPECT_STREQ(CommandLine_Token(), "ab");
  EXPECT_EQ(CommandLineNextToken(2, "ab  cd"), 6);
  EXPECT_STREQ(CommandLine_Token(), "cd");
}

TEST_F(CommandLineTest, SwitchesWithValuesAndFlags) {
  // -profiledump takes two values, a file and a number of seconds. The unrecognised switch sits
  // before -steam and -output to show that parsing carries on past it.
  ASSERT_TRUE(CommandLineParse(
      "run -game \"my game.win\" -exit next.win -noaudio -inawindow -minidumpdir /tmp/d "
      "-record in.rec -profiledump prof.txt 15 -audiodebug -unknown -steam -output out.log"));
  const RunnerStartupFlags& f = g_RunnerFlags;
  EXPECT_EQ(f.gamePath, "my game.win");
  EXPECT_EQ(f.exitGamePath, "next.win");
  EXPECT_TRUE(f.noAudio);
  EXPECT_TRUE(f.inAWindow);
  EXPECT_EQ(f.dumpDirectory, "/tmp/d");
  EXPECT_TRUE(f.record);
  EXPECT_EQ(f.inputFile, "in.rec");
  EXPECT_EQ(f.profileDumpFile, "prof.txt");
  EXPECT_EQ(f.profileDumpSeconds, 15);
  EXPECT_EQ(f.debugOverlayFlags, 0x10);
  EXPECT_TRUE(f.storePlatform);
  EXPECT_TRUE(g_ConsoleOutput.outputFileEnabled);
  EXPECT_EQ(g_ConsoleOutput.outputFileName, "out.log");
}

TEST_F(CommandLineTest, OnlyTheProgramPathLeavesTheDefaults) {
  ASSERT_TRUE(CommandLineParse("/usr/bin/kestrum-runner"));
  // Comparing with a fresh struct keeps the test valid when a default changes.
  const RunnerStartupFlags defaults;
  const RunnerStartupFlags& f = g_RunnerFlags;
  EXPECT_EQ(f.gamePath, defaults.gamePath);
  EXPECT_EQ(f.headless, defaults.headless);
  EXPECT_EQ(f.debug, defaults.debug);
  EXPECT_EQ(f.collectionEnabled, defaults.collectionEnabled);
  EXPECT_EQ(f.newInterpreter, defaults.newInterpreter);
  EXPECT_EQ(CommandLine_Arguments(), std::vector<std::string>{"/usr/bin/kestrum-runner"});
}

TEST_F(CommandLineTest, ASwitchValueMissingAtTheEndReadsEmpty) {
  // Starts non-empty so that an empty result proves the switch stored something.
  g_RunnerFlags.exitGamePath = "before";
  ASSERT_TRUE(CommandLineParse("run -exit"));
  EXPECT_EQ(g_RunnerFlags.exitGamePath, "");
}

// "-debug" switches debug mode on unless this command line chose the game before it; a default
// game file found beside the executable does not count as chosen.
TEST_F(CommandLineTest, DebugIsIgnoredOnlyAfterGame) {
  struct Case {
    const char* line;
    const char* defaultGame;
    bool debug;
  };
  const Case cases[] = {
      {"run -debug", "", true},
      {"run -debug", "/opt/game/data.win", true},
      {"run -game g.win -debug", "", false},
      {"run -debug -game g.win", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " default=" + c.defaultGame);
    // The reset must come before the default game is set, since it clears gamePath too; without
    // it, debug would stay on from an earlier row.
    g_RunnerFlags = RunnerStartupFlags{};
    g_RunnerFlags.gamePath = c.defaultGame;
    ASSERT_TRUE(CommandLineParse(c.line));
    EXPECT_EQ(g_RunnerFlags.debug, c.debug);
    EXPECT_EQ(g_RunnerFlags.debugOverlayFlags, c.debug ? 2 : 0);
  }
}

TEST_F(CommandLineTest, SleepMarginSwitchAllowsZero) {
  // The margin lives in the timing module, outside what the fixture restores, so the test puts it
  // back itself.
  const int32_t saved = Timing_GetSleepMargin();
  ASSERT_TRUE(CommandLineParse("run -sleepmargin 0"));
  EXPECT_EQ(Timing_GetSleepMargin(), 0);
  // Zero is a legal margin, so a separate flag records that the switch was given.
  EXPECT_TRUE(g_RunnerFlags.sleepMarginSwitch);
  Timing_SetSleepMargin(saved);
}

TEST_F(CommandLineTest, HeadlessTurnsOffDialogsSplashAndCollection) {
  ASSERT_TRUE(CommandLineParse("run -headless"));
  const RunnerStartupFlags& f = g_RunnerFlags;
  EXPECT_TRUE(f.headless);
  EXPECT_TRUE(f.noSplash);
  EXPECT_TRUE(f.noFileDialog);
  EXPECT_TRUE(f.crashHandling);
  EXPECT_FALSE(f.fullDump);
  EXPECT_FALSE(f.collectionEnabled);
}

// A token longer than the 4,096-byte buffer refuses the command line rather than cutting the
// value or writing past the buffer; one that just fits is taken whole.
TEST_F(CommandLineTest, OverlongTokenRefusesTheCommandLine) {
  // One byte is left for the terminator: 4,095 characters fill the buffer exactly.
  const std::string fits(kCommandLineTokenBytes - 1, 'a');
  ASSERT_TRUE(CommandLineParse(("run -game " + fits).c_str()));
  EXPECT_EQ(g_RunnerFlags.gamePath, fits);

  // Clears the path stored by the first parse, which would otherwise fail the empty check below.
  g_RunnerFlags = RunnerStartupFlags{};
  const std::string tooLong(kCommandLineTokenBytes, 'b');
  EXPECT_FALSE(CommandLineParse(("run -game \"" + tooLong + "\" -noaudio").c_str()));
  EXPECT_TRUE(g_RunnerFlags.gamePath.empty());
  // Parsing stops at the refused token, so the switch after it has no effect.
  EXPECT_FALSE(g_RunnerFlags.noAudio);
}

TEST_F(CommandLineTest, ManyTokensAllKept) {
  std::string line = "run";
  for (int i = 0; i < 250; ++i) line += " t" + std::to_string(i);
  ASSERT_TRUE(CommandLineParse(line.c_str()));
  // The program name plus t0 to t249 makes 251.
  ASSERT_EQ(CommandLine_Arguments().size(), 251u);
  EXPECT_EQ(CommandLine_Arguments().back(), "t249");
}

// The executable's argv goes through CommandLineFromArgs and back through the tokenizer: every
// argument, whatever blanks or control bytes it holds, comes back unchanged.
TEST_F(CommandLineTest, JoinedArgvParsesBackToTheSameArguments) {
  const char* argv[] = {"/bin/run", "-game", "/tmp/my game/data.win", "", "-x", "two\nlines",
                        "tab\there", "\x01ctl"};
  const std::string line = CommandLineFromArgs(8, argv);
  // Only arguments that are empty or hold blanks gain quotes here; the arguments with control
  // bytes are checked by the round trip instead.
  const std::string head = "/bin/run -game \"/tmp/my game/data.win\" \"\" -x ";
  EXPECT_EQ(line.substr(0, head.size()), head);
  ASSERT_TRUE(CommandLineParse(line.c_str()));
  EXPECT_EQ(CommandLine_Arguments(),
            (std::vector<std::string>{"/bin/run", "-game", "/tmp/my game/data.win", "", "-x",
                                      "two\nlines", "tab\there", "\x01ctl"}));
  EXPECT_EQ(g_RunnerFlags.gamePath, "/tmp/my game/data.win");
}

}  // namespace

}  // namespace runner_command_line_test
