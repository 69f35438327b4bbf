// The demo game of `make run`, as the build writes it, played in a window of a private X server
// and watched through screenshots: the first room shows its tiled background with balls and
// bunnies that move from one screenshot to the next, the second room its own background and its
// bunnies, which bounce off the room's blocks, and the ticker's console lines come in order before
// the game ends by itself.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "support/game_harness.h"
#include "support/xvfb_server.h"

namespace demo_game_test {

namespace {

using test::Rgba;
using test::Screenshot;

// Colours the demo paints (make_demo_game.cpp): the light squares of each room's tile, and the
// bunny's fur.
const Rgba kFirstTile{70, 110, 160, 255};
const Rgba kSecondTile{120, 160, 90, 255};
const Rgba kFur{245, 240, 235, 255};

struct Look {
  int64_t firstTile = 0, secondTile = 0, fur = 0, red = 0;
  int64_t redPlaces = 0;  // the sum of the red pixels' indices: where the red balls are
};

Look Inspect(const Screenshot& shot) {
  Look look;
  for (size_t i = 0; i < shot.pixels.size(); ++i) {
    const Rgba& p = shot.pixels[i];
    look.firstTile += p == kFirstTile;
    look.secondTile += p == kSecondTile;
    look.fur += p == kFur;
    const bool red = p.r > 150 && p.g < 100 && p.b < 100;  // the red balls, shaded
    look.red += red;
    look.redPlaces += red ? static_cast<int64_t>(i) : 0;
  }
  return look;
}

TEST(DemoGameE2E, BothRoomsShowMovingSpritesOverTheirBackgroundsAndTheGameEnds) {
  std::ifstream in(KR_DEMO_GAME_PATH, std::ios::binary);
  const std::string demo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(demo.empty()) << "no demo game at " << KR_DEMO_GAME_PATH;
  test::XvfbServer server(1024, 768);
  ASSERT_TRUE(server.Running()) << "Xvfb could not be started";
  server.UseAsDisplay();

  test::GameHarness h;
  h.WriteBytes(demo);
  test::GameRunOptions options;
  options.videoDriver = "x11";
  options.timeoutMs = 120'000;
  std::atomic<bool> done{false};
  test::GameRunResult result;
  std::thread runner([&] {
    result = h.Run(options, "kestrum_demo");
    done = true;
  });
  // Screenshots until the game ends: the first and the last of the first room (as far apart as
  // the room lasts, so a machine under load still shows the balls moved), the last of the second.
  Screenshot firstRoom[2], secondRoom;
  int firstShots = 0;
  bool sawSecond = false;
  while (!done) {
    Screenshot shot;
    std::string error;
    if (test::TakeScreenshot(server.Display(), &shot, &error)) {
      const Look look = Inspect(shot);
      if (look.firstTile > 1000 && look.secondTile == 0) {
        firstRoom[firstShots == 0 ? 0 : 1] = std::move(shot);
        ++firstShots;
      } else if (look.secondTile > 1000 && look.firstTile == 0) {
        secondRoom = std::move(shot);
        sawSecond = true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  runner.join();

  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(test::GameRunResult::MissingInOrder(
                result.log, {"Demo: the ticker is created", "Demo: entered the first room",
                             "Demo: going to the next room", "Demo: entered the second room",
                             "Demo: a bunny bounced off a block", "Demo: the end"}),
            "")
      << result.log;
  ASSERT_GE(firstShots, 2) << "the first room was not seen twice";
  const Look first = Inspect(firstRoom[0]);
  EXPECT_GT(first.red, 100) << "no red ball in the first room";
  EXPECT_GT(first.fur, 100) << "no bunny in the first room";
  EXPECT_NE(first.redPlaces, Inspect(firstRoom[1]).redPlaces) << "the balls did not move";
  ASSERT_TRUE(sawSecond) << "the second room was never seen";
  const Look second = Inspect(secondRoom);
  EXPECT_GT(second.fur, 1000) << "too few bunnies in the second room";
  EXPECT_EQ(second.red, 0) << "a ball in the second room";
}

}  // namespace

}  // namespace demo_game_test
