// The demo game takes input: played from raw frames, Escape ends it in its first room, before the
// ticker would move on; the arrow keys and a click on the way change nothing of that.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/io_state.h"
#include "support/game_harness.h"
#include "support/input_frames.h"
#include "support/temp_dir.h"

namespace demo_input_test {

namespace {

TEST(DemoInputE2E, ArrowsClickAndEscapeReachTheDemo) {
  std::ifstream in(KR_DEMO_GAME_PATH, std::ios::binary);
  const std::string demo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(demo.empty()) << "no demo game at " << KR_DEMO_GAME_PATH;
  test::GameHarness h;
  h.WriteBytes(demo);
  std::vector<InputState> frames(20, test::KeyState({}));
  for (int32_t i = 0; i < 10; ++i) frames.push_back(test::KeyState({39, 40}));  // right and down
  InputState click = test::KeyState({});
  click.rawMouseX = 100;
  click.rawMouseY = 120;
  click.mouseReleased[0][0] = 1;
  frames.push_back(click);
  frames.push_back(test::KeyState({27}, {27}));
  const std::string file = h.dir() + "/input.raw";
  test::WriteFile(file, test::RawInputFile(frames));
  test::GameRunOptions options;
  options.extraArgs = {"-playback", file};
  const test::GameRunResult r = h.Run(options, "kestrum_demo");
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(test::GameRunResult::MissingInOrder(
                r.log, {"Demo: entered the first room", "Demo: Escape pressed, the end"}),
            "")
      << r.log;
  EXPECT_EQ(r.log.find("Demo: going to the next room"), std::string::npos) << r.log;
}

}  // namespace

}  // namespace demo_input_test
