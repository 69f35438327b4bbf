// Dialog child processes: the answer and exit code come back whole, a poll never waits for a
// child still running, and a child dropped unanswered is ended rather than left behind.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>

#include "host/dialog_process.h"

namespace dialog_process_test {

namespace {

TEST(DialogChild, AnswersAndExitCodesComeBackWhole) {
  const struct {
    const char* script;
    std::string answer;
    int exitCode;
  } kCases[] = {
      {"printf 'hello world\\n'", "hello world", 0},
      {"printf 'bob|secret\\n'; exit 0", "bob|secret", 0},
      {"exit 1", "", 1},
      {"printf 'no line feed'", "no line feed", 0},
      // More than a pipe holds: the reader keeps draining while it waits.
      {"head -c 200000 /dev/zero | tr '\\0' x", std::string(200000, 'x'), 0},
  };
  for (const auto& c : kCases) {
    DialogChild child;
    ASSERT_TRUE(DialogChild_Start(&child, {"sh", "-c", c.script})) << c.script;
    EXPECT_TRUE(DialogChild_Poll(&child, true)) << c.script;
    EXPECT_EQ(child.exitCode, c.exitCode) << c.script;
    EXPECT_EQ(DialogChild_Answer(child), c.answer) << c.script;
  }
}

TEST(DialogChild, PollingDoesNotWaitAndADroppedChildIsEnded) {
  pid_t pid = -1;
  {
    DialogChild child;
    ASSERT_TRUE(DialogChild_Start(&child, {"sleep", "30"}));
    pid = child.pid;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(DialogChild_Poll(&child, false));
    EXPECT_FALSE(DialogChild_Poll(&child, false));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(child.exitCode, -1);
  }
  // Reaped by the destructor: the id no longer names a process of ours.
  EXPECT_EQ(kill(pid, 0), -1);
}

TEST(DialogChild, AMissingProgramDoesNotStart) {
  DialogChild child;
  EXPECT_FALSE(DialogChild_Start(&child, {"/nonexistent/dialog-program"}));
  EXPECT_FALSE(DialogChild_Start(&child, {}));
}

}  // namespace

}  // namespace dialog_process_test
