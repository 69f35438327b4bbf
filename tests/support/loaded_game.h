// A fixture for tests that run whole games in-process: the game is written with the data-file
// writer, loaded by the real header and chunk passes, prepared and started in its first room;
// the consoles are captured; everything is unloaded after the test. Event code can append to the
// global string "log" (LogCode), which the test reads back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/console.h"
#include "support/capture_console.h"
#include "support/data_file_writer.h"

class CInstance;

namespace test {

// Assembler text that appends 'text' to global.log.
std::string LogCode(const std::string& text);

// Ends the loaded game and unloads it (instances, rooms, objects, timelines, code), so nothing of
// it is left for the next game or the static destructors at exit.
void EndAndUnloadGame();

class LoadedGameTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Loads the game written into w_ and starts it. 'betweenPasses' runs after the header pass
  // (which registers the built-ins), for example to add a test built-in.
  void Start(void (*betweenPasses)() = nullptr);

  // The text of global.log; TakeLog also empties it.
  std::string GlobalLog();
  std::string TakeLog();
  // The first active instance of 'object' in the current room, or null.
  static CInstance* InstanceOf(int32_t object);
  // Ids of the current room's active instances in list order (ascending depth).
  static std::vector<int32_t> ActiveIds();

  DataFileWriter w_;
  bool loaded_ = false;
  ConsoleCapture debug_{g_pDebugConsole}, runtime_{g_pRuntimeConsole}, output_{g_pOutputConsole};
};

}  // namespace test
