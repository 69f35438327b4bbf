// The frame body, the update stages and the game-state requests: what the main loop calls once
// per frame and what start-up and shut-down call to enter and leave the game.
// Main thread only, under "g_pBufferMutex".
#pragma once

#include <cstdint>

class CRoom;
class CInstance;

// Clock (microseconds) of the previous frame; the base of the next frame delta.
extern int64_t g_LastFrameTime;
// Frame delta of the current frame in microseconds.
extern int64_t g_FrameDelta;

// ---- One frame ----
void Run_Frame();
void Run_Update();
void Run_FlushPendingChanges();

// ---- Game-state requests (GameStateRequest lives with the run-time error reporter) ----
// Applies the request after a frame; true when the game was ended or quit.
bool Run_ProcessStateRequest();
void Run_StartGame();
void Run_SwitchRoom(int32_t index);
void Run_RoomEnd(bool gameEnd);
void Run_RoomStart(int32_t index, bool gameStart);
void Run_EndGame();
void Run_FreeAllInstances();

// The current room (null before the first room and after the game ended) and its index.
CRoom* Run_CurrentRoom();
int32_t Run_CurrentRoomIndex();
