// Scheduler resolution: the period state machine, its console lines and the sleep margin.
#include "host/scheduler_resolution.h"

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/timing.h"
#include "support/capture_console.h"

namespace scheduler_resolution_test {

namespace {

// Puts scheduler periods in force, replaces them and releases them, then reads back the period,
// the sleep margin and the console text. The margin outlives a single test, so SetUp starts each
// one from 10, and TearDown releases whatever period a test left in force.
struct SchedulerFixture : ::testing::Test {
  void SetUp() override {
    Timing_SetSleepMargin(10);
  }
  void TearDown() override {
    ReleaseSchedulerResolution();
  }
  test::ConsoleCapture console{g_pRuntimeConsole};
};

}  // namespace

TEST_F(SchedulerFixture, SetClampsToDeviceLimitsAndLowersTheMargin) {
  struct Case {
    int32_t request;
    int32_t inForce;  // -1: none
    int32_t margin;
  };
  // The expected margin is the smaller of 10 and the period in force: 5 gives 5, while 25 leaves
  // 10. Zero and negative requests put nothing in force.
  const Case cases[] = {
      {1, 1, 1}, {5, 5, 5}, {10, 10, 10}, {25, 25, 10}, {2000000, 1000000, 10},
      {0, -1, 10}, {-3, -1, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    SetSchedulerResolution(c.request);
    EXPECT_EQ(GetSchedulerResolution(), c.inForce);
    EXPECT_EQ(Timing_GetSleepMargin(), c.margin);
    ReleaseSchedulerResolution();
    EXPECT_EQ(Timing_GetSleepMargin(), 10);
  }
}

TEST_F(SchedulerFixture, ReplacingAndReleasingWriteTheLinesAndRestoreTheMargin) {
  SetSchedulerResolution(1);
  SetSchedulerResolution(4);
  // Replacing restores the saved 10 before applying 4; lowering from the previous margin of 1
  // would leave 1 here.
  EXPECT_EQ(Timing_GetSleepMargin(), 4);
  SetSchedulerResolution(0);
  EXPECT_EQ(GetSchedulerResolution(), -1);
  EXPECT_EQ(Timing_GetSleepMargin(), 10);
  SetSchedulerResolution(0);  // nothing in force: no line
  EXPECT_EQ(console.text,
            "Setting scheduler resolution to 1\n"
            "Unsetting previous scheduler resolution of 1\n"
            "Setting scheduler resolution to 4\n"
            "Unsetting previous scheduler resolution of 4\n");
}

TEST_F(SchedulerFixture, MarginChangedWhileInForceIsStillRestoredToTheSavedOne) {
  SetSchedulerResolution(2);
  // The release overwrites this 7 with the saved 10.
  Timing_SetSleepMargin(7);
  ReleaseSchedulerResolution();
  EXPECT_EQ(Timing_GetSleepMargin(), 10);
}

}  // namespace scheduler_resolution_test
