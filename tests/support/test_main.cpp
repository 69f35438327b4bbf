// The main of every test program: fills each layer's hooks tables as the runner's start-up does,
// then runs the tests. A test that needs a table empty or different sets it itself.
#include <gtest/gtest.h>

#include "game/runner_startup.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  Runner_InstallHooks();
  return RUN_ALL_TESTS();
}
