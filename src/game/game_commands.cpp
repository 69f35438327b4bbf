// The room and game commands. Each writes GameStateRequest; the main loop applies it.
#include "game/game_commands.h"

#include <cstring>
#include <memory>

#include "game/data_file.h"
#include "game/run_flow.h"
#include "game/runner_startup.h"
#include "platform/console.h"
#include "platform/debug_events.h"
#include "room/room_list.h"
#include "value/builtin_variables.h"
#include "value/instance.h"
#include "value/rvalue.h"
#include "vm/code.h"
#include "vm/errors.h"

bool g_GameEnding = false;
bool g_DebuggerRestartFlag = false;

namespace {

// The code index of game-end entry i, or -1 when the table is not there.
int32_t GameEndCodeIndex(uint32_t i) {
  if (g_GameFile.kxen == nullptr || i >= g_GameFile.kxenCount) return -1;
  return static_cast<int32_t>(ReadLE32(g_GameFile.kxen + 4 + 4 * static_cast<size_t>(i)));
}

void RunGameEndEntries() {
  const uint32_t count = g_GameFile.kxenCount;
  auto* global = reinterpret_cast<CInstance*>(g_pGlobalObject);
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t index = GameEndCodeIndex(i);
    if (index < 0 || !Code_HasChunk() || index >= Code_EntryCount()) continue;
    auto code = std::make_unique<CCode>(index);
    RValue result{{0}, 0, kKindUndefined};
    CodeExecuteOrReport(global, global, code.get(), &result, false);
    RValue_Release(&result);
  }
  // The list runs once per data file.
  g_GameFile.kxen = nullptr;
  g_GameFile.kxenCount = 0;
}

}  // namespace

void Command_GameEnd() {
  if (g_DebuggerRestartFlag) return;
  g_GameEnding = true;
  struct EndingGuard {
    ~EndingGuard() { g_GameEnding = false; }
  } guard;
  RunGameEndEntries();
  GameStateRequest = kGameStateEnd;
}

void Command_GameRestart() {
  GameStateRequest = kGameStateRestart;
  // The header's first byte doubles as the quiet switch of debugger events.
  if (g_GameFile.header.newBehaviour && g_GameFile.header.debuggingDisabledByte == 0) {
    Debug_AddEvent(2, "Game restarted");
  }
}

void Command_RoomGoto(int32_t room) {
  if (GameStateRequest == kGameStateQuit || GameStateRequest == kGameStateEnd) {
    g_pRuntimeConsole->Output("Unable to change room when exiting the game\n");
    return;
  }
  g_RunState.transitionKind = 0;
  GameStateRequest = room;
  // The quit request is written before the report: the report raises a script exception, and a
  // script that catches it must not leave a request for a room that does not exist.
  if (!Room_Exists(room)) {
    GameStateRequest = kGameStateQuit;
    ReportError("Unexisting room number: %d", room);
  }
}

void Command_RoomGotoNext() {
  const int32_t current = Room_CurrentIndex();
  if (current != Room_Last()) {
    Command_RoomGoto(Room_Next(current));
    return;
  }
  // Quit is requested before the report raises its exception (see Command_RoomGoto).
  GameStateRequest = kGameStateQuit;
  ReportError("Moving to next room after the last room.");
}

void Command_RoomGotoPrevious() {
  const int32_t current = Room_CurrentIndex();
  if (current != Room_First()) {
    Command_RoomGoto(Room_Previous(current));
    return;
  }
  GameStateRequest = kGameStateQuit;
  ReportError("Moving to previous room before the first room.");
}

void Command_RoomRestart() { Command_RoomGoto(Room_CurrentIndex()); }
