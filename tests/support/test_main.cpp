// The main of every test program: fills each layer's hooks tables as the runner's start-up does,
// then runs the tests. A test that needs a table empty or different sets it itself.
#include <gtest/gtest.h>

#include "game/runner_startup.h"

// Exit status of a run whose selected cases were all skipped (ctest's SKIP_RETURN_CODE).
constexpr int kAllSkippedStatus = 77;

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  Runner_InstallHooks();
  const int status = RUN_ALL_TESTS();
  const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
  if (status == 0 && run.successful_test_count() == 0 && run.skipped_test_count() > 0) {
    return kAllSkippedStatus;
  }
  return status;
}
