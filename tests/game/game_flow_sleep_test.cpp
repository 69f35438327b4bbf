// The sleep built-in: milliseconds become a plain sleep of that many thousand microseconds, cut
// to three seconds. The cut is checked through the duration the sleep routine computes for the
// built-in's request, so no test has to sleep for three seconds.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "game/runner_builtins.h"
#include "platform/timing.h"
#include "support/values.h"
#include "vm/builtins.h"

namespace game_flow_sleep_test {

namespace {

class SleepBuiltinTest : public ::testing::Test {
 protected:
  void SetUp() override { RunnerBuiltins_RegisterGame(); }
  void TearDown() override { CodeClearBuiltins(); }

  // Calls sleep(ms) and answers the microseconds it took.
  static int64_t TimedSleep(double ms) {
    int32_t id = -1;
    EXPECT_TRUE(CodeFindFunctionId("sleep", &id));
    const BuiltinFunctionEntry* entry = CodeBuiltinEntry(id);
    if (entry == nullptr) return -1;
    RValue args[1] = {test::Real(ms)};
    RValue result = test::Undefined();
    const int64_t start = Timing_Time();
    entry->handler(result, nullptr, nullptr, 1, args);
    return Timing_Time() - start;
  }
};

// The microseconds the built-in asks of the sleep routine for 'ms', as the routine cuts them.
int64_t SleptFor(int32_t ms) { return Timing_ClampSleep(static_cast<int64_t>(ms) * 1000); }

TEST_F(SleepBuiltinTest, MillisecondsBecomeMicrosecondsCutAtThreeSeconds) {
  struct Row {
    int32_t ms;
    int64_t us;
  } rows[] = {
      {5, 5'000},
      {3'000, 3'000'000},
      {3'001, 3'000'000},
      {std::numeric_limits<int32_t>::max(), 3'000'000},  // no overflow on the way to microseconds
      {0, 0},
      {-20, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.ms);
    EXPECT_EQ(SleptFor(r.ms), r.us);
  }
  // The built-in itself: 5 ms sleeps at least 5,000 microseconds; a negative time not at all.
  EXPECT_GE(TimedSleep(5), 5'000);
  EXPECT_LT(TimedSleep(-1'000'000), 500'000);
}

}  // namespace

}  // namespace game_flow_sleep_test
