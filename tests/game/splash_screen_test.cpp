// The splash's frames without a device: a "splash.png" beside the game makes it available, every
// frame after the first waits 500 ms, the count restarts once the splash is let go, and without
// an image (or with the no-splash switch) nothing is drawn and nothing waits.
#include "game/splash_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/game_image.h"
#include "game/runner_startup.h"
#include "platform/sandbox.h"
#include "platform/timing.h"
#include "support/image_writers.h"
#include "support/temp_dir.h"

namespace splash_screen_test {

namespace {

constexpr int64_t kWaitUs = 500'000;

class SplashTest : public ::testing::Test {
 protected:
  void SetUp() override { Sandbox_SetGameDirectory(dir_.path().c_str()); }
  void TearDown() override {
    DrawSplashScreen(-1);
    g_RunnerFlags = RunnerStartupFlags{};
  }

  void WriteSplash() {
    test::PngDescription d;
    d.width = 4;
    d.height = 2;
    d.samples.assign(4 * 2 * 3, 200);
    const std::vector<uint8_t> png = test::WritePng(d);
    test::WriteFile(dir_.File("splash.png"), std::string(png.begin(), png.end()));
  }

  // Draws one splash frame; its answer and how long it took.
  static int32_t TimedFrame(int32_t frame, int64_t* us) {
    const int64_t t0 = Timing_Time();
    const int32_t count = DrawSplashScreen(frame);
    *us = Timing_Time() - t0;
    return count;
  }

  test::TempDir dir_;
};

TEST_F(SplashTest, FramesAfterTheFirstWaitHalfASecondAndTheCountRestartsAfterRelease) {
  ASSERT_EQ(g_GameFile.header.infoFlags & 0x10000u, 0u);
  EXPECT_FALSE(SplashAvailable());
  WriteSplash();
  EXPECT_TRUE(SplashAvailable());
  for (int32_t pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "first splash" : "after release");
    int64_t us = 0;
    EXPECT_EQ(TimedFrame(0, &us), 1);
    EXPECT_LT(us, kWaitUs / 2);
    for (int32_t frame = 1; frame < 3; ++frame) {
      EXPECT_EQ(TimedFrame(frame, &us), frame + 1);
      EXPECT_GE(us, kWaitUs);
    }
    EXPECT_EQ(DrawSplashScreen(-1), 0);
  }
}

TEST_F(SplashTest, WithoutAnImageOrWithTheSwitchNothingIsShown) {
  int64_t us = 0;
  EXPECT_EQ(TimedFrame(0, &us), 0);
  EXPECT_EQ(TimedFrame(1, &us), 0);  // no image: no wait either
  EXPECT_LT(us, kWaitUs / 2);
  // "-headless" turns the splash off even with an image beside the game.
  WriteSplash();
  g_RunnerFlags.noSplash = true;
  const int64_t t0 = Timing_Time();
  ShowSplashScreen();
  EXPECT_LT(Timing_Time() - t0, kWaitUs / 2);
  EXPECT_EQ(TimedFrame(0, &us), 1);  // nothing was left counted
}

}  // namespace

}  // namespace splash_screen_test
