// The start-up splash seen from outside: a game with "splash.png" beside it, run by the real
// runner in a window on a private X server. While it starts, screenshots of the server show the
// image letterboxed in the window, and the run goes on for at least two seconds after its first
// frame (a wait between each two of its five frames). With "-headless" there is no splash.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "e2e/builtin_game.h"
#include "support/data_file_writer.h"
#include "support/game_harness.h"
#include "support/image_writers.h"
#include "support/temp_dir.h"
#include "support/xvfb_server.h"

namespace splash_screen_test {

namespace {

using test::DataFileWriter;
using test::GameHarness;
using test::GameRunOptions;
using test::GameRunResult;
using test::Rgba;
using test::Screenshot;
using test::XvfbServer;

constexpr int kWindowSize = 64;
// The splash image: 40 x 20, its left half red and its right half blue. In a square window it
// keeps its 2:1 shape: the whole width, half the height, centred between two black bands.
constexpr int kImageWidth = 40;
constexpr int kImageHeight = 20;

std::string SplashPng() {
  test::PngDescription d;
  d.width = kImageWidth;
  d.height = kImageHeight;
  d.colourType = 2;
  for (int y = 0; y < kImageHeight; ++y) {
    for (int x = 0; x < kImageWidth; ++x) {
      const bool left = x < kImageWidth / 2;
      d.samples.insert(d.samples.end(), {static_cast<uint16_t>(left ? 255 : 0), 0,
                                         static_cast<uint16_t>(left ? 0 : 255)});
    }
  }
  const std::vector<uint8_t> bytes = test::WritePng(d);
  return std::string(bytes.begin(), bytes.end());
}

// A game with a 64 x 64 window whose only object ends it with exit code 3 in its first step.
void AddEndingGame(DataFileWriter& w) {
  w.gen8().windowWidth = kWindowSize;
  w.gen8().windowHeight = kWindowSize;
  e2e::AddEndingGame(w);
}

bool IsRed(const Rgba& c) { return c.r > 200 && c.g < 60 && c.b < 60; }
bool IsBlue(const Rgba& c) { return c.b > 200 && c.r < 60 && c.g < 60; }
bool IsBlack(const Rgba& c) { return c.r < 20 && c.g < 20 && c.b < 20; }

// What a screenshot shows of the splash: the box around its red and blue pixels, and whether the
// window around it is letterboxed as expected. The window is found by the image itself, so its
// position on the screen does not matter.
struct SplashLook {
  bool anyImage = false;
  bool letterboxed = false;
  std::string why;
};

// What a splash should look like: which pixels belong to the image, its drawn height in the
// window, and whether its left half is red and its right half blue.
struct SplashShape {
  bool (*inImage)(const Rgba&);
  int height;
  bool redAndBlueHalves;
};

// The image stored in the program: a gradient from deep blue to teal, 1920 x 1080, drawn
// 64 x 36 in the square window.
bool IsProgramSplash(const Rgba& c) { return c.b > c.r + 30 && c.b >= 50; }
bool IsRedOrBlue(const Rgba& c) { return IsRed(c) || IsBlue(c); }

const SplashShape kPngSplash{IsRedOrBlue, kWindowSize / 2, true};
const SplashShape kProgramSplash{IsProgramSplash, kWindowSize * 1080 / 1920, false};

SplashLook Inspect(const Screenshot& shot, const SplashShape& shape) {
  SplashLook look;
  int left = shot.width, top = shot.height, right = -1, bottom = -1;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const Rgba c = shot.At(x, y);
      if (!shape.inImage(c)) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) {
    look.why = "no splash colours on the screen";
    return look;
  }
  look.anyImage = true;
  const int width = right - left + 1, height = bottom - top + 1;
  // The image spans the window's width and its share of the height (filtering may blur one edge
  // row).
  if (width != kWindowSize || height < shape.height - 1 || height > shape.height + 1) {
    look.why = "image box " + std::to_string(width) + " x " + std::to_string(height);
    return look;
  }
  const int bandHeight = (kWindowSize - shape.height) / 2;
  const int windowTop = top - bandHeight;
  if (windowTop < 0 || windowTop + kWindowSize > shot.height) {
    look.why = "no room for the bands";
    return look;
  }
  for (int x = left; x <= right; ++x) {
    for (int b = 1; b < bandHeight - 1; ++b) {
      if (!IsBlack(shot.At(x, top - 1 - b)) || !IsBlack(shot.At(x, bottom + 1 + b))) {
        look.why = "band pixel not black at column " + std::to_string(x - left);
        return look;
      }
    }
  }
  const int middle = top + height / 2;
  for (int x = 0; x < kWindowSize && !shape.redAndBlueHalves; ++x) {
    if (!shape.inImage(shot.At(left + x, top + 2)) || !shape.inImage(shot.At(left + x, bottom - 2))) {
      look.why = "image edge rows broken at column " + std::to_string(x);
      return look;
    }
  }
  for (int x = 2; x < kWindowSize / 2 - 2 && shape.redAndBlueHalves; ++x) {
    if (!IsRed(shot.At(left + x, middle)) || !IsBlue(shot.At(right - x, middle))) {
      look.why = "image halves wrong at column " + std::to_string(x);
      return look;
    }
  }
  look.letterboxed = true;
  return look;
}

struct WatchedRun {
  GameRunResult result;
  double imageToEndSeconds = 0;  // from the first screenshot showing the image to the end
  bool sawImage = false;
  bool sawLetterbox = false;
  std::string lastWhy;
};

// Runs the game in the X server's window, taking screenshots until the runner ends.
WatchedRun RunWatched(GameHarness& h, const XvfbServer& server,
                      const std::vector<std::string>& extraArgs, const SplashShape& shape) {
  WatchedRun run;
  GameRunOptions options;
  options.videoDriver = "x11";
  options.extraArgs = extraArgs;
  std::atomic<bool> done{false};
  const auto t0 = std::chrono::steady_clock::now();
  auto firstImage = t0;
  std::thread runner([&] {
    run.result = h.Run(options);
    done = true;
  });
  while (!done) {
    Screenshot shot;
    std::string error;
    if (test::TakeScreenshot(server.Display(), &shot, &error)) {
      const SplashLook look = Inspect(shot, shape);
      if (look.anyImage && !run.sawImage) firstImage = std::chrono::steady_clock::now();
      run.sawImage = run.sawImage || look.anyImage;
      run.sawLetterbox = run.sawLetterbox || look.letterboxed;
      if (look.anyImage && !look.letterboxed) run.lastWhy = look.why;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  runner.join();
  const auto end = std::chrono::steady_clock::now();
  if (run.sawImage) run.imageToEndSeconds = std::chrono::duration<double>(end - firstImage).count();
  return run;
}

// RunWatched for a run that should show the splash, made a second time when no screenshot saw
// any of it: on a machine busy with other tests the screenshots (each a process of its own) can
// fall behind the two seconds the splash stays. A runner that never shows it fails both runs.
WatchedRun RunWatchedSplash(GameHarness& h, const XvfbServer& server, const SplashShape& shape) {
  WatchedRun run = RunWatched(h, server, {}, shape);
  if (!run.sawImage && !run.result.timedOut) run = RunWatched(h, server, {}, shape);
  return run;
}

TEST(SplashScreenE2E, ASplashPngShowsLetterboxedForFiveFramesUnlessHeadless) {
  XvfbServer server;
  ASSERT_TRUE(server.Running()) << "Xvfb could not be started";
  server.UseAsDisplay();

  DataFileWriter w;
  AddEndingGame(w);
  GameHarness withSplash;
  ASSERT_TRUE(withSplash.Write(w)) << w.error();
  test::WriteFile(withSplash.dir() + "/splash.png", SplashPng());
  const WatchedRun splash = RunWatchedSplash(withSplash, server, kPngSplash);
  ASSERT_FALSE(splash.result.timedOut) << e2e::Describe(splash.result) << splash.result.out;
  EXPECT_EQ(splash.result.exitCode, 3) << splash.result.out << splash.result.err;
  EXPECT_TRUE(splash.sawLetterbox)
      << (splash.sawImage ? splash.lastWhy : "the splash never showed: " + splash.result.err);
  // Four waits of 500 ms between the five frames, all after the first frame was shown: at least
  // two seconds from the first screenshot with the image to the end of the run (the screenshots
  // may see that frame a little late; a busy machine only makes the rest longer). Whole runs are
  // not compared: on a loaded machine their times vary by seconds.
  EXPECT_GE(splash.imageToEndSeconds, 1.9);

  const WatchedRun headless = RunWatched(withSplash, server, {"-headless"}, kPngSplash);
  ASSERT_FALSE(headless.result.timedOut)
      << e2e::Describe(headless.result) << headless.result.out;
  EXPECT_NE(headless.result.log.find("Entering main loop.\n"), std::string::npos) << headless.result.log;
  EXPECT_FALSE(headless.sawImage);
}

// With the header's splash flag and no "splash.png", the image stored in the program shows,
// letterboxed to its 16:9 shape, for the same five frames.
TEST(SplashScreenE2E, TheHeaderFlagShowsTheImageStoredInTheProgram) {
  XvfbServer server;
  ASSERT_TRUE(server.Running()) << "Xvfb could not be started";
  server.UseAsDisplay();

  DataFileWriter w;
  AddEndingGame(w);
  w.gen8().infoFlags |= 0x10000;
  GameHarness h;
  ASSERT_TRUE(h.Write(w)) << w.error();
  const WatchedRun run = RunWatchedSplash(h, server, kProgramSplash);
  ASSERT_FALSE(run.result.timedOut) << e2e::Describe(run.result) << run.result.out;
  EXPECT_EQ(run.result.exitCode, 3) << run.result.out << run.result.err;
  EXPECT_TRUE(run.sawLetterbox)
      << (run.sawImage ? run.lastWhy : "the splash never showed: " + run.result.err);
  EXPECT_GE(run.imageToEndSeconds, 1.9);
}

}  // namespace

}  // namespace splash_screen_test
