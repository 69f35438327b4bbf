// The frame-timing rules of the main loop.
#include <gtest/gtest.h>

#include "game/main_loop.h"
#include "platform/timing.h"

namespace runner_main_loop_test {

namespace {

TEST(MainLoopTiming, WaitIsThePeriodLessTheElapsedTimeClamped) {
  struct Case {
    int32_t target;
    int64_t elapsedUs;
    int64_t wait;
  };
  const Case cases[] = {
      {30, 10'000, 23'333},
      {60, 0, 16'666},
      {60, 20'000, 0},       // the frame took longer than the period
      {1, 0, 1'000'000},
      {0, 0, 1'000'000},     // a target below 1 counts as 1
      {60, -5'000, 21'666},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.target << " fps, " << c.elapsedUs << " us");
    EXPECT_EQ(MainLoop_WaitMicroseconds(c.target, c.elapsedUs), c.wait);
  }
}

TEST(MainLoopTiming, SwapIntervalRule) {
  struct Case {
    float refresh;
    int32_t target;
    int32_t interval;  // expected
    bool noSleep;
  };
  const Case cases[] = {
      {60.0f, 60, 1, true},  {60.0f, 30, 2, true},   {60.0f, 50, 1, false},
      {60.0f, 20, 3, true},  {60.0f, 10, 1, false},  {144.0f, 60, 1, false},
      {119.9f, 60, 2, true}, {60.0f, 120, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "refresh " << c.refresh << " target " << c.target);
    bool noSleep = !c.noSleep;
    EXPECT_EQ(MainLoop_SwapInterval(c.refresh, c.target, 1, &noSleep), c.interval);
    EXPECT_EQ(noSleep, c.noSleep);
  }
  // Vertical sync off starts from 0; the rule still raises it to the whole ratio.
  bool noSleep = false;
  EXPECT_EQ(MainLoop_SwapInterval(60.0f, 30, 0, &noSleep), 2);
  // An interval already above the ratio is kept.
  EXPECT_EQ(MainLoop_SwapInterval(60.0f, 60, 3, &noSleep), 3);
}

}  // namespace

}  // namespace runner_main_loop_test
