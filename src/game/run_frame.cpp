// One frame: the frame delta, the update stages in their fixed order with a flush of the
// frame's pending lists after each marked stage, the room draw, background scroll and a
// collection step. A game-state request written by any stage ends the update at the next flush
// and skips the draw; the main loop applies it after the frame. The rollback library may take
// the frame over through the frame hook and call the phases below itself.
#include <cstdint>

#include "audio/video_player.h"
#include "draw/frame_profiler.h"
#include "draw/gpu_state.h"
#include "draw/particle_system.h"
#include "game/data_file.h"
#include "game/game_commands.h"
#include "game/main_loop.h"
#include "instance/collision_upkeep.h"
#include "instance/event_dispatch.h"
#include "instance/instance_registry.h"
#include "game/options.h"
#include "game/os_builtins.h"
#include "game/run_flow.h"
#include "game/run_input_events.h"
#include "game/runner_startup.h"
#include "game/saved_game.h"
#include "host/sdl_video.h"
#include "host/window.h"
#include "input/io_main.h"
#include "instance/instance_bookkeeping.h"
#include "instance/instance_state.h"
#include "instance/instance_walk.h"
#include "platform/timing.h"
#include "room/effects.h"
#include "room/layer.h"
#include "room/particle_layers.h"
#include "room/room.h"
#include "room/room_draw.h"
#include "room/room_list.h"
#include "value/gc.h"
#include "value/instance.h"
#include "vm/errors.h"

int64_t g_LastFrameTime = 0;
int64_t g_FrameDelta = 0;

namespace {

struct RollbackValues {
  int64_t frame = 0;
  int64_t frameLimit = 0;
  int32_t active = 0;
};
RollbackValues g_Rollback;

RunFrameHook g_FrameHook = nullptr;
// Handed to the frame hook; its content is the rollback library's.
alignas(16) unsigned char g_FrameState[256];

bool RequestPending() { return GameStateRequest != kGameStateRunning; }

// The flush between stages: the frame's pending lists, then the room's due destroys. True when
// a state request is pending and the update must stop.
bool FlushStage() {
  Run_FlushPendingChanges();
  if (CRoom* room = Room_Current()) room->ProcessPendingInstances(false);
  return RequestPending();
}

// Stage 1: previous positions and animation, noting running timelines.
void StorePreviousAndAnimate(CRoom* room, bool* anyTimeline) {
  AnimationFacts facts;
  ActiveList_Walk(room->ActiveList(), [&](CInstance* i) {
    i->xprevious = i->x;
    i->yprevious = i->y;
    if (i->pathTimeline != nullptr) {
      CInstance_SetPathPositionPrevious(i, i->pathTimeline->pathPosition);
    }
    if ((i->instanceFlags & kInstanceFlagTimelineRunning) != 0) *anyTimeline = true;
    CInstance_AdvanceAnimation(i, &facts);
  });
}

// Stage 13, motion: friction and gravity, the path step with End Of Path, then the move by
// hspeed and vspeed, for every active instance in list order.
void MoveInstances(CRoom* room) {
  const int64_t pass = Run_NewEventPass();
  ActiveList_Walk(room->ActiveList(), [pass](CInstance* i) {
    CInstance_ApplyFrictionGravity(i);
    if (CInstance_StepPath(i) && Run_InstanceTakesPass(i, pass)) {
      PerformEventSafe(i, i, kEventOther, 8);
    }
    CInstance_SetPosition(i, i->x + i->hspeed, i->y + i->vspeed);
  });
}

}  // namespace

// ---- The update ----

// The stages in their order, each followed by its flush. The stages this runner has nothing to
// run for (the network poll) keeps its flush: the due destroys of one flush run events that may
// leave work for the next.
void Run_Update() {
  CRoom* room = Room_Current();
  if (room == nullptr) return;
  bool anyTimeline = false;
  StorePreviousAndAnimate(room, &anyTimeline);
  room->UpdateLayers();
  EffectsStepLayers(room);
  Run_ProcessStepEvents(1);
  if (FlushStage()) return;
  if (FlushStage()) return;  // network poll
  if (anyTimeline) {
    Run_ProcessTimelines();
    if (FlushStage()) return;
  }
  Run_UpdateTimeSources();
  if (FlushStage()) return;
  Run_ProcessAlarms();
  if (FlushStage()) return;
  Keyboard_ProcessEvents();
  if (FlushStage()) return;
  Joystick_ProcessEvents();
  if (FlushStage()) return;
  Mouse_ProcessEvents();
  if (FlushStage()) return;
  Run_ProcessStepEvents(0);
  if (FlushStage()) return;
  MoveInstances(room);
  if (FlushStage()) return;
  Run_ProcessBoundaryEvents();
  if (FlushStage()) return;
  Run_ProcessAsyncQueues();
  if (FlushStage()) return;
  // Rooms have no physics world in this runner, so every room runs the collision event pass.
  Collision_ProcessEvents();
  if (FlushStage()) return;
  Run_ProcessStepEvents(2);
  if (FlushStage()) return;
  ParticleSystem_UpdateAll();
}

// The flush of the frame's pending lists. The depth-and-object list moves each instance to its
// current object's lists and re-sorts it by depth (and, where instances sit on layers, redoes its
// layer placement), so both effects of a depth or object change land in one place.
void Run_FlushPendingChanges() {
  CRoom* room = Room_Current();
  if (InstanceRegistry_PendingActivationCount() > 0) {
    if (room != nullptr) room->ApplyActivationChanges();
    InstanceRegistry_ClearPendingActivations();
  }
  const int32_t changes = InstanceRegistry_PendingChangeCount();
  for (int32_t n = 0; n < changes; ++n) {
    CInstance* i = InstanceRegistry_PendingChangeAt(n);
    if (i == nullptr) continue;
    CInstance_ApplyObjectAndDepthChange(i);
    if (room != nullptr && g_GameFile.header.newBehaviour) Layer_UpdateInstanceDepth(room, i);
    i->instanceFlags &= ~kInstanceFlagChangePending;
  }
  if (changes > 0) InstanceRegistry_ClearPendingChanges();
  ParticleLayer_FlushPending();
  // Created instances were put into the active list by depth when they were made.
  InstanceRegistry_ClearCreated();
}

// ---- The frame ----

void Run_FrameStart() {
  const int64_t now = Timing_Time();
  g_FrameDelta = now - g_LastFrameTime;
  g_LastFrameTime = now;
  GPUState_ApplyAll();  // every frame starts from the whole block
}

void Run_UpdateHook() { Run_Update(); }

void Run_Draw() {
  if (RequestPending()) return;
  CRoom* room = Room_Current();
  if (room != nullptr) room->ProcessPendingInstances(false);
  // Frames drawn and the draw-events switch are the run state's, which Run_ResetTiming resets and
  // saved games carry.
  if (g_RunState.drawEventsEnabled && room != nullptr) Room_Draw();
  if (room != nullptr) room->ScrollBackgrounds();
  Video_Update();
  ++g_CursorFrame;
  ++g_RunState.framesDrawn;
}

void Run_GarbageCollect() {
  if (!RequestPending()) GC_CollectStep(-1);
}

void Run_Frame() {
  if (g_FrameHook != nullptr) {
    g_FrameHook(g_FrameState);
    return;
  }
  Run_FrameStart();
  // A load queued by the previous frame: this frame runs in the restored state.
  Run_ApplyQueuedLoad();
  // "Stop when inactive" asks the window; without a real display no other window can be active.
  if (g_GameOptions.Get(kOptnFreezeWhenInactive) && SdlVideo_HasRealDisplay() &&
      !Window_IsActive()) {
    return;
  }
  FrameProfiler_Begin(0xFF00FF00u, "IO&Quibo");
  IO_Update();
  PauseEvent_Update();
  FrameProfiler_End();
  FrameProfiler_Begin(0xFF0000FFu, "Update");
  Run_Update();
  FrameProfiler_End();
  if (RequestPending()) return;
  FrameProfiler_Begin(0xFF00FFFFu, "Draw");
  Run_Draw();
  FrameProfiler_End();
  FrameProfiler_Begin(0xFFFF0000u, "Garbage Collector");
  Run_GarbageCollect();
  FrameProfiler_End();
}

// ---- Rollback entries ----

void Run_SetFrameHook(RunFrameHook hook) { g_FrameHook = hook; }
void* Run_GetFrameState() { return g_FrameState; }
bool Run_StateRequestHook() { return Run_ProcessStateRequest(); }
void Run_SetRollbackFrame(int64_t frame) { g_Rollback.frame = frame; }
int64_t Run_GetRollbackFrame() { return g_Rollback.frame; }
void Run_SetRollbackFrameLimit(int64_t frame) { g_Rollback.frameLimit = frame; }
int64_t Run_GetRollbackFrameLimit() { return g_Rollback.frameLimit; }
void Run_SetRollbackActive(int32_t active) { g_Rollback.active = active; }
int32_t Run_IsRollbackActive() { return g_Rollback.active; }

void Run_InstallRoomHooks() {
  g_RoomHooks.rollbackActive = &Run_IsRollbackActive;
  g_RoomHooks.rollbackFrame = &Run_GetRollbackFrame;
  g_RoomHooks.rollbackFrameLimit = &Run_GetRollbackFrameLimit;
  g_RoomHooks.roomGoto = &Command_RoomGoto;
  g_RoomHooks.transitionKind = [] { return g_RunState.transitionKind; };
  g_RoomHooks.setTransitionKind = [](int32_t kind) { g_RunState.transitionKind = kind; };
  g_RoomHooks.gameSpeedTimer = [] { return &g_GameTimer; };
}
