// Frame pacing on a fake clock: the sleep before a frame, the drift carry, the ring of
// vertical-blank waits and its fallback, the present's sync interval and the refresh-rate
// tracking. The fake output's wait moves the clock by a chosen time, or reports that the output
// can't be waited on, as every output of this system does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/window.h"
#include "platform/console.h"
#include "render/frame_pacing.h"
#include "render/render_hooks.h"
#include "render/window_resize.h"
#include "support/capture_console.h"

namespace frame_pacing_test {

namespace {

// 1,000,000 / 60 in single precision, truncated.
constexpr int64_t kPeriod60 = 16666;
constexpr const char* kNotSupported =
    "Vsync timing not supported in this output configuration - reverting to sleep-based timing\n";
constexpr const char* kOutOfBounds =
    "Vsync wait times out of bounds - reverting to sleep based timing\n";

struct Fake {
  int64_t now = 1'000'000;
  bool outputWorks = true;
  int64_t waitUs = 1500;  // how long the next vertical-blank wait takes
  int64_t freeUs = 0;     // how much of its budget the deferred free uses
  std::vector<int64_t> sleeps;
  std::vector<int64_t> budgets;
  int32_t waits = 0;
  int32_t display = 0;
  int32_t displayRate = 60;
  int32_t compositor = 60;
};
Fake* g_fake = nullptr;

class FramePacing : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake = &fake_;
    saved_ = g_GRPacingCalls;
    savedHooks_ = g_RenderHooks;
    g_GRPacingCalls = {
        [] { return g_fake->now; },
        [](int64_t us, bool precise) {
          EXPECT_TRUE(precise);
          g_fake->sleeps.push_back(us);
          if (us > 0) g_fake->now += us;
        },
        [] {
          if (!g_fake->outputWorks) return false;
          ++g_fake->waits;
          g_fake->now += g_fake->waitUs;
          return true;
        },
        [] { return g_fake->display; },
        [](int32_t) { return g_fake->displayRate; },
        [] { return g_fake->compositor; }};
    g_RenderHooks.targetFrameRate = [] { return 60; };
    g_RenderHooks.deferredFree = [](int64_t budget) {
      g_fake->budgets.push_back(budget);
      g_fake->now += g_fake->freeUs;
      return budget - g_fake->freeUs;
    };
    GR_D3D_ResetPacing();
    g_TimingMethodFlag = false;
    g_VSyncFlag = true;
    g_SwapInterval = 1;
    g_WindowRestoreCountdown = 0;
  }
  void TearDown() override {
    g_GRPacingCalls = saved_;
    g_RenderHooks = savedHooks_;  // as start-up installed them, for the tests after this one
    GR_D3D_ResetPacing();
    g_fake = nullptr;
  }

  // Runs 'us' of frame work, then the pacing wait; its result.
  bool FrameThenWait(int64_t us) {
    fake_.now += us;
    return GR_D3D_WaitVSync();
  }

  Fake fake_;
  GRPacingCalls saved_{};
  RenderHooks savedHooks_;
  test::ConsoleCapture console_{g_pRuntimeConsole};
};

// The first wait has no previous end: it sleeps the whole period less the lead (the deferred
// free taking its share of the budget first) and leaves the drift carry at 0. Without an output
// to wait on it reverts to sleep-based timing, logged once, and reports that it didn't wait.
TEST_F(FramePacing, TheFirstWaitSleepsToJustBeforeTheFrameAndFallsBackWithoutAnOutput) {
  fake_.outputWorks = false;
  fake_.freeUs = 400;
  const int64_t start = fake_.now;
  EXPECT_FALSE(GR_D3D_WaitVSync());
  EXPECT_EQ(fake_.budgets, (std::vector<int64_t>{kPeriod60 - kVBlankSleepLeadUs}));
  EXPECT_EQ(fake_.sleeps, (std::vector<int64_t>{kPeriod60 - kVBlankSleepLeadUs - 400}));
  EXPECT_EQ(fake_.now - start, kPeriod60 - kVBlankSleepLeadUs);
  EXPECT_EQ(GR_D3D_PacingState().driftCarryUs, 0);
  EXPECT_EQ(GR_D3D_PacingState().lastEndUs, fake_.now);
  EXPECT_TRUE(g_VBlankWaitFailed);
  EXPECT_EQ(console_.text, kNotSupported);
  // From now on the present doesn't wait and the interval follows the vsync flag.
  for (bool vsync : {true, false}) {
    g_VSyncFlag = vsync;
    EXPECT_EQ(GR_D3D_ChooseSyncInterval(), vsync ? 1 : 0);
  }
  EXPECT_EQ(fake_.sleeps.size(), 1u);
  EXPECT_EQ(console_.text, kNotSupported);
}

// The drift carry: a frame on time leaves it at 0, a frame that ran long shortens the next sleep
// by what it overran, and it never exceeds one refresh period either way.
TEST_F(FramePacing, TheDriftCarryEvensOutFrameLengthsWithinOneRefreshPeriod) {
  struct Step {
    const char* what;
    int64_t workUs;        // frame work before the wait
    bool late;             // the wait's result: no vertical-blank wait took place
    int64_t sleepUs;       // the sleep it took, -1 for none
    int64_t driftAfterUs;
  };
  const Step steps[] = {
      {"first frame", 0, false, kPeriod60 - 1500, 0},
      {"on time", 5000, false, kPeriod60 - 1500 - 5000, 0},
      {"ran long by 3334", 20000, true, -1, -3334},
      {"next sleep shorter", 1000, false, kPeriod60 - 1500 - 1000 - 3334, 0},
      {"far too long: clamped", 100000, true, -1, -kPeriod60},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    fake_.sleeps.clear();
    EXPECT_EQ(FrameThenWait(s.workUs), s.late);
    if (s.sleepUs < 0) {
      EXPECT_TRUE(fake_.sleeps.empty());
    } else {
      EXPECT_EQ(fake_.sleeps, (std::vector<int64_t>{s.sleepUs}));
    }
    EXPECT_EQ(GR_D3D_PacingState().driftCarryUs, s.driftAfterUs);
  }
  // Frames ending back to back (no swap interval: no sleep) run short: the carry grows by a
  // period each time and stops at one refresh period.
  g_SwapInterval = 0;
  EXPECT_TRUE(FrameThenWait(0));
  EXPECT_EQ(GR_D3D_PacingState().driftCarryUs, 0);
  EXPECT_TRUE(FrameThenWait(0));
  EXPECT_EQ(GR_D3D_PacingState().driftCarryUs, kPeriod60);
  g_DisplayRefreshRate = 144.0f;  // 6944.44 us: the clamp follows the pacing rate
  EXPECT_TRUE(FrameThenWait(0));
  EXPECT_EQ(GR_D3D_PacingState().driftCarryUs, 6944);
  EXPECT_EQ(fake_.waits, 3);
}

// The sleep is kept within 0 and one second: at 1 frame per second a frame after a short one
// would sleep longer than a second, and a frame almost due would sleep less than nothing.
TEST_F(FramePacing, TheSleepIsClampedBetweenNothingAndOneSecond) {
  g_RenderHooks.targetFrameRate = [] { return 1; };
  ASSERT_FALSE(FrameThenWait(0));
  g_SwapInterval = 0;
  ASSERT_TRUE(FrameThenWait(0));  // a frame shown at once: the carry becomes +1 refresh period
  EXPECT_EQ(GR_D3D_PacingState().driftCarryUs, kPeriod60);
  g_SwapInterval = 1;
  ASSERT_FALSE(FrameThenWait(0));  // would sleep 1,015,166
  EXPECT_EQ(GR_D3D_PacingState().driftCarryUs, 15166);
  ASSERT_FALSE(FrameThenWait(1'014'000));  // 334 us too late to sleep, not yet late
  EXPECT_EQ(fake_.sleeps, (std::vector<int64_t>{1'000'000 - 1500, 1'000'000, 0}));
}

// Paths that neither sleep nor wait: the frame a resize is due (not presented: "waited"), no
// swap interval, a late frame. The interval of the present follows from the result.
TEST_F(FramePacing, ResizeFramesNoSwapIntervalAndLateFramesSkipTheWait) {
  struct Case {
    const char* what;
    int32_t countdown;
    int32_t swapInterval;
    int64_t workUs;
    bool result;
    int32_t interval;
  };
  const Case cases[] = {
      {"countdown 1", 1, 1, 0, false, 1},
      {"countdown 1 wins over swap interval 0", 1, 0, 0, false, 1},
      {"swap interval 0", 0, 0, 0, true, 0},
      {"swap interval -1", 0, -1, 0, true, 1},
      {"late frame", 0, 1, kPeriod60, true, 1},
      {"late frame, swap interval 2", 0, 2, kPeriod60 + 1, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GR_D3D_ResetPacing();
    ASSERT_FALSE(FrameThenWait(0));  // the first wait sets the last end
    fake_.sleeps.clear();
    const int32_t waits = fake_.waits;
    g_WindowRestoreCountdown = c.countdown;
    g_SwapInterval = c.swapInterval;
    fake_.now += c.workUs;
    EXPECT_EQ(GR_D3D_ChooseSyncInterval(), c.interval);
    EXPECT_TRUE(fake_.sleeps.empty());
    EXPECT_EQ(fake_.waits, waits);
    EXPECT_EQ(GR_D3D_LastVSyncWait(), 0);
    g_WindowRestoreCountdown = 0;
    g_SwapInterval = 1;
  }
  EXPECT_TRUE(console_.text.empty()) << console_.text;
}

// Pacing on the vertical blank: sleep, wait, interval 1; the time spent is the last wait
// duration. The timing-method flag or the fallback flag skip the wait and follow the vsync flag.
TEST_F(FramePacing, TheSyncIntervalFollowsWhoPacesTheFrame) {
  fake_.waitUs = 700;
  fake_.now += 3000;
  EXPECT_EQ(GR_D3D_ChooseSyncInterval(), 1);
  EXPECT_EQ(fake_.waits, 1);
  EXPECT_EQ(GR_D3D_LastVSyncWait(), kPeriod60 - 1500 + 700);
  struct Case {
    bool timingMethod, fallback, vsync;
    int32_t interval;
  };
  const Case cases[] = {{true, false, true, 1}, {true, false, false, 0},
                        {false, true, true, 1}, {false, true, false, 0}};
  for (const Case& c : cases) {
    g_TimingMethodFlag = c.timingMethod;
    g_VBlankWaitFailed = c.fallback;
    g_VSyncFlag = c.vsync;
    GR_D3D_ResetLastVSyncWait();
    EXPECT_EQ(GR_D3D_ChooseSyncInterval(), c.interval)
        << c.timingMethod << c.fallback << c.vsync;
    EXPECT_EQ(GR_D3D_LastVSyncWait(), 0);
  }
  EXPECT_EQ(fake_.waits, 1);
  EXPECT_EQ(fake_.sleeps.size(), 1u);
}

// Ten long waits among the kept ones give up vertical-blank pacing, logged once. Waits leave the
// ring as new ones come, taking their count of long waits with them.
TEST_F(FramePacing, TenLongWaitsAmongTheLastOnesRevertToSleeping) {
  g_DisplayRefreshRate = 144.0f;  // long means above 7,638 us
  auto waits = [&](int32_t n, int64_t us) {
    fake_.waitUs = us;
    for (int32_t i = 0; i < n; ++i) ASSERT_FALSE(GR_D3D_WaitVSync());
  };
  waits(9, 8000);
  EXPECT_EQ(GR_D3D_PacingState().lateCount, 9);
  waits(50, 1000);
  EXPECT_EQ(GR_D3D_PacingState().lateCount, 9);
  waits(9, 1000);  // the nine long ones have left the ring
  EXPECT_EQ(GR_D3D_PacingState().lateCount, 0);
  waits(9, 7700);
  EXPECT_FALSE(g_VBlankWaitFailed);
  EXPECT_TRUE(console_.text.empty()) << console_.text;
  waits(1, 7700);
  EXPECT_TRUE(g_VBlankWaitFailed);
  EXPECT_EQ(console_.text, kOutOfBounds);
  EXPECT_EQ(GR_D3D_PacingState().lateCount, 0);
  EXPECT_EQ(GR_D3D_PacingState().writeIndex, 0);
  EXPECT_EQ(GR_D3D_PacingState().readIndex, 0);
  // A resize tries the vertical blank again from an empty ring.
  GR_D3D_RetryVBlankPacing();
  EXPECT_FALSE(g_VBlankWaitFailed);
  EXPECT_EQ(GR_D3D_ChooseSyncInterval(), 1);
  EXPECT_EQ(GR_D3D_PacingState().writeIndex, 1);
}

// The pacing rate follows the display and never goes above the compositor's; moving to another
// display tries the vertical blank again, the first look at the window's display doesn't.
TEST_F(FramePacing, TheRefreshRateFollowsTheDisplayUnderTheCompositor) {
  struct Step {
    const char* what;
    int32_t display, displayRate, compositor;
    bool fallbackBefore;
    float rate;
    bool fallbackAfter;
  };
  const Step steps[] = {
      {"first look keeps the fallback", 0, 60, 60, true, 60.0f, true},
      {"144 Hz display, compositor 60", 0, 144, 60, true, 60.0f, true},
      {"compositor 144 too", 0, 144, 144, true, 144.0f, true},
      {"within 1%: no change", 0, 145, 144, false, 144.0f, false},
      {"move to a 75 Hz display", 1, 75, 0, true, 75.0f, false},
      {"compositor reports 60", 1, 75, 60, false, 60.0f, false},
      {"display unknown", -1, 75, 0, true, 60.0f, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    fake_.display = s.display;
    fake_.displayRate = s.displayRate;
    fake_.compositor = s.compositor;
    g_VBlankWaitFailed = s.fallbackBefore;
    GR_D3D_TrackRefreshRate();
    EXPECT_FLOAT_EQ(g_DisplayRefreshRate, s.rate);
    EXPECT_EQ(g_VBlankWaitFailed, s.fallbackAfter);
  }
}

}  // namespace

}  // namespace frame_pacing_test
