// The game-flow commands in process: game_restart's request and its "Game restarted" debugger
// event, queued only for newer-format games whose header's first byte is zero.
#include <gtest/gtest.h>

#include "game/data_file.h"
#include "game/game_commands.h"
#include "platform/debug_events.h"
#include "vm/errors.h"

namespace game_commands_test {

namespace {

TEST(GameCommands, RestartQueuesItsDebuggerEventOnlyForNewerLoudGames) {
  struct Row {
    bool newer;
    uint8_t firstByte;
    bool queued;
  };
  const GameFileHeader saved = g_GameFile.header;
  const int32_t savedRequest = GameStateRequest;
  for (const Row& row : {Row{true, 0, true}, Row{true, 1, false}, Row{false, 0, false}}) {
    SCOPED_TRACE(testing::Message() << "newer " << row.newer << " byte " << int{row.firstByte});
    Debug_ClearEvents();
    g_GameFile.header.newBehaviour = row.newer;
    g_GameFile.header.debuggingDisabledByte = row.firstByte;
    GameStateRequest = 0;
    Command_GameRestart();
    EXPECT_EQ(GameStateRequest, -200);
    ASSERT_EQ(Debug_EventCount(), row.queued ? 1u : 0u);
    if (row.queued) {
      EXPECT_EQ(Debug_EventAt(0)->category, 2);
      EXPECT_EQ(Debug_EventAt(0)->text, "Game restarted");
    }
  }
  Debug_ClearEvents();
  g_GameFile.header = saved;
  GameStateRequest = savedRequest;
}

}  // namespace

}  // namespace game_commands_test
