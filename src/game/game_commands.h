// The room and game commands: what scripts (and the debugger link) call to change room, restart
// or end the game. None of them acts at once: they write the game-state request, which the main
// loop applies after the frame (Run_ProcessStateRequest).
// Main thread only.
#pragma once

#include <cstdint>

// Set while the game-end code entries run; game_end does nothing meanwhile.
extern bool g_GameEnding;
// Set while the debugger link carries out a restart it asked for; Command_GameEnd then does
// nothing.
extern bool g_DebuggerRestartFlag;

// Runs the game-end code entries of the data file once, then requests the end (-100).
void Command_GameEnd();
// Requests a restart (-200).
void Command_GameRestart();
// Requests room 'room' and clears the legacy transition kind (g_RunState.transitionKind);
// refused while the game is ending or quitting; a room that does not exist is reported and
// requests quit (-400).
void Command_RoomGoto(int32_t room);
void Command_RoomGotoNext();
void Command_RoomGotoPrevious();
void Command_RoomRestart();
