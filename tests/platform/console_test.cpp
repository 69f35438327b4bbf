/*
 * Checks where console text ends up: stdout, a log file per console and the debugger's text block.
 * The fixture swaps the global output state for a fresh one whose two log files lie in a temporary
 * directory, and puts the saved state back afterwards. Tests capture stdout around the Output
 * calls, then compare the destinations, which may differ in cutting and line endings.
 * Debug_TakeConsoleOutput hands over the collected debugger text.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>

#include "net/debug_console.h"
#include "platform/platform_hooks.h"
#include "support/temp_dir.h"

namespace console_test {

namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = g_ConsoleOutput;
    g_ConsoleOutput = ConsoleOutputState{};
    g_ConsoleOutput.outputFileEnabled = true;
    g_ConsoleOutput.outputFileName = dir_.File("output.log");
    g_ConsoleOutput.debugOutputFileEnabled = true;
    g_ConsoleOutput.debugOutputFileName = dir_.File("debug.log");
    // Empties the debugger block, so text left by earlier output can't appear in this test's
    // comparison.
    Debug_TakeConsoleOutput();
    Net_InstallHooks();
  }
  void TearDown() override {
    // The hooks go back to their defaults rather than to a saved copy, unlike the output state.
    g_ConsoleOutput = saved_;
    g_PlatformHooks = PlatformHooks{};
  }

  // As a fixture member it is created anew for each test and outlives TearDown, so the log paths
  // stay valid while the globals still name them.
  test::TempDir dir_;
  ConsoleOutputState saved_;
};

TEST_F(ConsoleTest, LongLineIsCutForTheLogAndDebuggerButNotForStdout) {
  g_ConsoleOutput.debuggerForwarding = true;
  const std::string text(5000, 'x');
  testing::internal::CaptureStdout();
  g_pOutputConsole->Output("%s", text.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), text);
  EXPECT_EQ(test::ReadFile(dir_.File("output.log")), std::string(4095, 'x'));
  EXPECT_EQ(Debug_TakeConsoleOutput(), std::string(4095, 'x'));
}

TEST_F(ConsoleTest, ForwardingWithoutASinkStillWritesStdoutAndTheLog) {
  // SetUp has just installed the hooks, so the sink has to be removed here, after it.
  g_PlatformHooks.consoleSink = nullptr;
  g_ConsoleOutput.debuggerForwarding = true;
  testing::internal::CaptureStdout();
  g_pOutputConsole->Output("line\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "line\n");
  EXPECT_EQ(test::ReadFile(dir_.File("output.log")), "line\n");
  EXPECT_EQ(Debug_TakeConsoleOutput(), "") << "no sink installed: nothing reaches the debugger";
}

TEST_F(ConsoleTest, HeaderVersionFlagFoldsLineEndingPairsOnStdout) {
  g_ConsoleOutput.headerVersionFlag = true;
  testing::internal::CaptureStdout();
  // Both "\r\n" and "\n\r" count as one line ending and become "\n"; the lone "\r" before 'd' has
  // no partner and stays.
  g_pRuntimeConsole->Output("a\r\nb\n\rc\rd");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "a\nb\nc\rd");
  // The log file keeps the text exactly as formatted.
  EXPECT_EQ(test::ReadFile(dir_.File("debug.log")), "a\r\nb\n\rc\rd");
}

TEST_F(ConsoleTest, EachLineIsAppendedToItsConsolesFile) {
  testing::internal::CaptureStdout();
  g_pOutputConsole->Output("%d%%\n", 100);
  g_pOutputConsole->Output("second\n");
  g_pRuntimeConsole->Output("runtime\n");
  // The text itself is not needed; the call ends the capture.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(test::ReadFile(dir_.File("output.log")), "100%\nsecond\n");
  EXPECT_EQ(test::ReadFile(dir_.File("debug.log")), "runtime\n");
}

TEST_F(ConsoleTest, NullFormatWritesNothing) {
  testing::internal::CaptureStdout();
  g_pOutputConsole->Output(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(test::ReadFile(dir_.File("output.log")), "");
}

TEST_F(ConsoleTest, DebuggerBlockDropsLinesPastItsLimit) {
  g_ConsoleOutput.debuggerForwarding = true;
  // At 4000 bytes a line stays below the 4095-byte cut, so only the limit of the whole block is at
  // work.
  const std::string chunk(4000, 'y');
  testing::internal::CaptureStdout();
  for (int i = 0; i < 9; ++i) g_pOutputConsole->Output("%s", chunk.c_str());
  g_pOutputConsole->Output("tail");
  testing::internal::GetCapturedStdout();
  // Eight 4000-byte lines fit under 32,766 bytes; the ninth does not, "tail" still does.
  EXPECT_EQ(Debug_TakeConsoleOutput(), std::string(32000, 'y') + "tail");
}

// ctest runs every test in a process of its own, so switching the debug console on stays here.
TEST_F(ConsoleTest, DebugConsoleIsSilentUntilDebugOutputIsGiven) {
  testing::internal::CaptureStdout();
  g_pDebugConsole->Output("hidden\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(test::ReadFile(dir_.File("debug.log")), "");

  // This is the file the fixture already uses, so the checks before and after switching on look at
  // the same log.
  Console_EnableDebugOutput(dir_.File("debug.log").c_str());
  testing::internal::CaptureStdout();
  g_pDebugConsole->Output("shown\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "shown\n");
  // Only the second line is there: text given while the console was silent is dropped, not held
  // back for later.
  EXPECT_EQ(test::ReadFile(dir_.File("debug.log")), "shown\n");
}

}  // namespace

}  // namespace console_test
