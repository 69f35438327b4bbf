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
// Set when the last room start finished its Room Start events.
extern bool g_RoomStarted;

// ---- One frame ----
void Run_Frame();
void Run_Update();
void Run_FlushPendingChanges();

// ---- Event passes ----
// Takes the stamp of a new event pass. An instance constructed after this call has a newer
// creation stamp, so the pass skips it (an instance never gets an event in the pass that made it).
int64_t Run_NewEventPass();
// Whether an instance takes part in the pass 'pass': not destroyed, deactivated or
// destroy-deferred, and made before the pass began.
bool Run_InstanceTakesPass(const CInstance* instance, int64_t pass);
// One pass of event (type, subtype) over the objects of its event list, each object's own
// instances in list order, with PerformEventSafe.
void Run_EventPass(int32_t type, int32_t subtype);

// ---- Per-step instance processing ----
// What the animation step and the boundary events read of a sprite.
struct RunSpriteInfo {
  int32_t frameCount = 0;
  float playbackSpeed = 1.0f;  // frames per game frame (speed type 1) or per second (type 0)
  int32_t speedType = 1;
};
// What advancing an animation reads besides the instance: its sprite's facts and the game speed.
// A stage that advances many instances keeps them from one instance to the next (most share a
// sprite); they are forgotten whenever an event or a sequence runs, since a script may change them.
struct AnimationFacts {
  int32_t sprite = -1;
  bool known = false;     // 'hasSprite' and 'info' belong to 'sprite'
  bool hasSprite = false;
  RunSpriteInfo info;
  bool fpsKnown = false;
  double fps = 0.0;
};
void CInstance_AdvanceAnimation(CInstance* instance);
// The same with the facts kept in 'facts' between calls.
void CInstance_AdvanceAnimation(CInstance* instance, AnimationFacts* facts);
void Run_ProcessStepEvents(int32_t kind);  // 0 normal, 1 begin, 2 end
void Run_ProcessAlarms();
void Run_ProcessTimelines();
void Run_UpdateTimeSources();
void Run_ProcessBoundaryEvents();
// The asynchronous stage: each complete request raises its asynchronous Other event.
void Run_ProcessAsyncQueues();
// Runs the asynchronous Other event 'kind' (60 to 75, never 65) on every instance that handles
// it; other kinds do nothing.
void Run_ProcessAsyncEvent(int32_t kind);

// ---- Rollback hook entries ----
// The frame hook replaces the whole frame while set; it gets the frame-state block.
using RunFrameHook = void (*)(void* frameState);
void Run_SetFrameHook(RunFrameHook hook);
void* Run_GetFrameState();
void Run_FrameStart();   // frame delta, the collector scope, GPU states re-sent
void Run_UpdateHook();   // Run_Update
void Run_Draw();         // draw and scroll, only while no state request is pending
void Run_GarbageCollect();  // one collection step, only while no state request is pending
bool Run_StateRequestHook();  // Run_ProcessStateRequest
void Run_SetRollbackFrame(int64_t frame);
int64_t Run_GetRollbackFrame();
void Run_SetRollbackFrameLimit(int64_t frame);
int64_t Run_GetRollbackFrameLimit();
void Run_SetRollbackActive(int32_t active);
int32_t Run_IsRollbackActive();
// Fills g_RoomHooks with the three rollback readers above, the room change request, the
// transition kind and the game-speed timer (start-up and test fixtures).
void Run_InstallRoomHooks();

// ---- Game-state requests (GameStateRequest lives with the run-time error reporter) ----
constexpr int32_t kGameStateRunning = -1;
constexpr int32_t kGameStateEnd = -100;
constexpr int32_t kGameStateRestart = -200;
constexpr int32_t kGameStateLoad = -300;
constexpr int32_t kGameStateQuit = -400;

// Applies the request after a frame; true when the game was ended or quit.
bool Run_ProcessStateRequest();
void Run_StartGame();
void Run_SwitchRoom(int32_t index);
void Run_RoomEnd(bool gameEnd);
void Run_RoomStart(int32_t index, bool gameStart);
void Run_EndGame();
void Run_FreeAllInstances();
