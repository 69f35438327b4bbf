/*
 * Checks the microsecond clock, the plain and precise sleeps and the frame timer built on that
 * clock. Pure calculations are compared exactly through tables, while real sleeps get a strict
 * lower bound and a loose upper one, so a busy machine does not fail them. The clock origin, the
 * sleep margin and the platform hooks are shared by the whole process, so tests that need a known
 * origin call Timing_Init first, and those that change the margin or hooks put them back.
 */
#include "platform/timing.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "platform/platform_hooks.h"

namespace timing_test {

namespace {

// Runs 'fn' and returns the microseconds it took on the runner's clock.
template <typename Fn>
int64_t Elapsed(Fn fn) {
  int64_t t0 = Timing_Time();
  fn();
  return Timing_Time() - t0;
}

TEST(Timing, ClockStartsAtInitAndAdvances) {
  Timing_Init();
  int64_t t0 = Timing_Time();
  EXPECT_GE(t0, 0);
  // Right after Timing_Init the clock must read close to zero; a raw system clock value would
  // normally be far above one second.
  EXPECT_LT(t0, 1'000'000);
  Timing_Sleep(20'000, false);
  int64_t t1 = Timing_Time();
  EXPECT_GE(t1 - t0, 20'000);
  EXPECT_LT(t1 - t0, 1'000'000);
}

TEST(Timing, ClampSleepCutsToThreeSecondsAndDropsNonPositive) {
  struct Row {
    int64_t request;
    int64_t slept;
  } rows[] = {
      {0, 0},
      {-1, 0},
      {std::numeric_limits<int64_t>::min(), 0},
      {1, 1},
      {2'999'999, 2'999'999},
      {3'000'000, 3'000'000},
      {3'000'001, 3'000'000},
      {10'000'000, 3'000'000},
      {std::numeric_limits<int64_t>::max(), 3'000'000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.request);
    // Requests up to 3'000'000 pass unchanged, larger ones become 3'000'000, and zero or negative
    // ones become 0, including both ends of the 64-bit range.
    EXPECT_EQ(Timing_ClampSleep(r.request), r.slept);
  }
}

TEST(Timing, PreciseWaitSplitsOffTheMargin) {
  struct Row {
    int64_t us;
    int32_t marginMs;
    int64_t waitMs;
  } rows[] = {
      {12'000, 10, 2},         // 2 ms on the timer, the rest spun
      {12'000, 20, 0},         // margin larger than the request: spin only
      {10'999, 10, 0},         // 999 us beyond the margin is no whole millisecond
      {25'500, 10, 15},        // truncated toward zero
      {3'000'000, 10, 2'990},  // the capped maximum
      {12'000, 0, 12},
      {12'000, -5, 12},        // a negative margin never waits past the request
      {500, -5, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.us << " us, margin " << r.marginMs);
    // The margin is taken off in microseconds before dividing: 25'500 - 10'000 = 15'500, which
    // gives 15 whole milliseconds.
    EXPECT_EQ(Timing_PreciseWaitMs(r.us, r.marginMs), r.waitMs);
  }
}

TEST(Timing, SleepMarginDefaultsToTenAndIsSettable) {
  EXPECT_EQ(Timing_GetSleepMargin(), 10);
  Timing_SetSleepMargin(25);
  EXPECT_EQ(Timing_GetSleepMargin(), 25);
  // Restores the default, on which the first check here and the precise sleeps of other tests
  // depend.
  Timing_SetSleepMargin(10);
}

TEST(Timing, SleepOfZeroOrLessReturnsAtOnce) {
  Timing_Init();
  for (int64_t us : {int64_t{0}, int64_t{-1}, int64_t{-5'000'000}}) {
    for (bool precise : {false, true}) {
      // The largest negative request is five seconds long, so code that used its magnitude would
      // exceed the 100 ms bound.
      SCOPED_TRACE(testing::Message() << us << (precise ? " precise" : " plain"));
      EXPECT_LT(Elapsed([&] { Timing_Sleep(us, precise); }), 100'000);
    }
  }
}

TEST(Timing, SleepWrapAndBothModesSleepAtLeastTheRequest) {
  Timing_Init();
  struct Row {
    int64_t us;
    bool precise;
    int32_t marginMs;
  } rows[] = {
      {15'000, false, 10},
      {12'000, true, 10},  // timer for 2 ms, then a spin
      {12'000, true, 20},  // spin only
      {30'000, true, 10},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.us << (r.precise ? " precise, margin " : " plain, margin ")
                                    << r.marginMs);
    Timing_SetSleepMargin(r.marginMs);
    int64_t took = Elapsed([&] { Timing_SleepWrap(r.us, r.precise); });
    // Sleeping short is an error in either mode, whereas the half second of slack above the
    // request absorbs scheduling delays.
    EXPECT_GE(took, r.us);
    EXPECT_LT(took, r.us + 500'000);
  }
  Timing_SetSleepMargin(10);
}

TEST(Timing, TenSecondRequestSleepsThreeSeconds) {
  Timing_Init();
  int64_t took = Elapsed([] { Timing_Sleep(10'000'000, false); });
  EXPECT_GE(took, 3'000'000);
  // The upper bound separates a capped sleep of three seconds from the ten that were requested.
  EXPECT_LT(took, 6'000'000);
}

TEST(FrameTimer, FixedRateAdvancesByTruncatedFrameLength) {
  Timing_Init();
  // The frame length is 1'000'000 / fps with the fraction dropped: 60 gives 16'666 and 59.94 gives
  // 16'683. At 3e6 the length is below one microsecond and becomes 0.
  struct Row {
    double fps;
    int64_t frameUs;
  } rows[] = {
      {60.0, 16'666}, {30.0, 33'333}, {144.0, 6'944}, {59.94, 16'683}, {1.0, 1'000'000},
      {0.5, 2'000'000}, {3e6, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.fps);
    CFrameTimer timer;
    int64_t start = FrameTimer_SetFPS(&timer, r.fps);
    EXPECT_EQ(timer.last, start);
    for (int i = 1; i <= 3; ++i) {
      FrameTimer_Advance(&timer);
      // With a fixed rate the boundary moves by exact frame lengths from the start, however late
      // Advance is called. Three steps at 60 fps add 49'998.
      EXPECT_EQ(timer.last, start + i * r.frameUs);
      EXPECT_EQ(timer.delta, r.frameUs);
      EXPECT_EQ(timer.total, i * r.frameUs);
    }
  }
}

TEST(FrameTimer, PausedTimerMovesBoundaryButNotTotal) {
  CFrameTimer timer;
  int64_t start = FrameTimer_SetFPS(&timer, 60.0);
  FrameTimer_Advance(&timer);
  timer.paused = true;
  FrameTimer_Advance(&timer);
  FrameTimer_Advance(&timer);
  EXPECT_EQ(timer.total, 16'666);
  // All three advances move the boundary, but only the one before the pause counts towards the
  // total.
  EXPECT_EQ(timer.last, start + 3 * 16'666);
  EXPECT_EQ(timer.delta, 16'666);
}

TEST(FrameTimer, ResetClearsStateAndFollowsClockOnlyWithARate) {
  Timing_Init();
  // Every field but the rate starts with a leftover value, so the checks below show that the reset
  // really cleared it.
  CFrameTimer timer{.total = 5, .last = 7, .paused = true, .fps = 0.0, .delta = 9};
  EXPECT_EQ(FrameTimer_Reset(&timer), 0);
  EXPECT_EQ(timer.last, 0);
  EXPECT_EQ(timer.total, 0);
  EXPECT_EQ(timer.delta, 0);
  EXPECT_FALSE(timer.paused);

  // Moves the clock clearly off zero, so a boundary taken from it cannot be confused with the 0
  // that a timer without a rate gets.
  Timing_Sleep(5'000, false);
  int64_t before = Timing_Time();
  int64_t last = FrameTimer_SetFPS(&timer, 60.0);
  EXPECT_GE(last, before);
  EXPECT_LT(last, before + 1'000'000);
}

TEST(FrameTimer, FreeRunningFirstAdvanceGivesWholeClockValue) {
  Timing_Init();
  Timing_Sleep(5'000, false);
  CFrameTimer timer;
  FrameTimer_SetFPS(&timer, 0.0);
  // The two clock readings bracket the one taken inside Advance. As the boundary starts at 0
  // without a rate, the first delta is the entire clock value.
  int64_t before = Timing_Time();
  FrameTimer_Advance(&timer);
  int64_t after = Timing_Time();
  EXPECT_GE(timer.delta, before);
  EXPECT_LE(timer.delta, after);
  EXPECT_EQ(timer.last, timer.delta);
  EXPECT_EQ(timer.total, timer.delta);
}

// A rate above 0 is returned whatever the delta is. Otherwise a positive delta is converted, so
// 20'000 us gives 50, and a zero or negative delta falls back to 30.
TEST(FrameTimer, GetFPS) {
  struct Row {
    double fps;
    int64_t delta;
    double expected;
  } rows[] = {
      {60.0, 0, 60.0},      {60.0, 20'000, 60.0}, {0.0, 20'000, 50.0},
      {0.0, 0, 30.0},       {-5.0, 0, 30.0},      {-5.0, 1'000'000, 1.0},
      {0.0, -10, 30.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "fps " << r.fps << ", delta " << r.delta);
    CFrameTimer timer{.fps = r.fps, .delta = r.delta};
    EXPECT_DOUBLE_EQ(FrameTimer_GetFPS(&timer), r.expected);
  }
}

TEST(FrameTimer, ExtremeRatesStayInRange) {
  CFrameTimer timer;
  FrameTimer_SetFPS(&timer, 1e-300);  // a frame of ~1e306 us is cut, not converted out of range
  FrameTimer_Advance(&timer);
  EXPECT_EQ(timer.delta, 1'000'000'000'000);

  // An infinite rate gives a frame of length 0, so advancing leaves the boundary where it was.
  FrameTimer_SetFPS(&timer, std::numeric_limits<double>::infinity());
  int64_t last = timer.last;
  FrameTimer_Advance(&timer);
  EXPECT_EQ(timer.delta, 0);
  EXPECT_EQ(timer.last, last);

  FrameTimer_SetFPS(&timer, std::nan(""));  // not above 0: follows the clock
  EXPECT_EQ(timer.last, 0);
  FrameTimer_Advance(&timer);
  EXPECT_GE(timer.delta, 0);
  EXPECT_DOUBLE_EQ(FrameTimer_GetFPS(&timer),
                   timer.delta > 0 ? 1'000'000.0 / static_cast<double>(timer.delta) : 30.0);
}

// A precise sleep spins through the pump hook so the window stays live; a plain one never does.
int g_pumps = 0;

TEST(Timing, PreciseSleepRunsThePumpHookAndPlainSleepDoesNot) {
  g_pumps = 0;
  g_PlatformHooks.pumpMessages = [] { ++g_pumps; };
  Timing_Sleep(2'000, false);
  EXPECT_EQ(g_pumps, 0);
  Timing_Sleep(2'000, true);
  // The count is already taken, so the hooks can be reset before the check. This also sets up the
  // last sleep, which must work with no hook installed.
  g_PlatformHooks = PlatformHooks{};
  EXPECT_GT(g_pumps, 0);
  Timing_Sleep(2'000, true);  // without a hook the spin simply waits
}

}  // namespace

}  // namespace timing_test
