// One main-loop iteration, its frame timing and the deferred freeing of pooled objects.
#include "game/main_loop.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "audio/audio_tick.h"
#include "draw/debug_overlay.h"
#include "draw/draw_colour.h"
#include "draw/graphics_frame.h"
#include "game/data_file.h"
#include "game/options.h"
#include "game/run_flow.h"
#include "game/runner_startup.h"
#include "host/gpu_device.h"
#include "host/process_state.h"
#include "host/window.h"
#include "input/platform_hooks.h"
#include "input/virtual_key.h"
#include "instance/score_variables.h"
#include "platform/memory_manager.h"
#include "platform/mutex.h"
#include "render/display.h"
#include "render/vertex_batch.h"
#include "room/room.h"
#include "room/room_list.h"
#include "room/window_views.h"
#include "value/object.h"
#include "value/value_services.h"
#include "vm/environment_variables.h"
#include "vm/errors.h"
#include "vm/time_source.h"

int64_t g_LastLoopTime = 0;
int64_t g_FrameStartTime = 0;
int64_t g_SecondStartTime = 0;
int32_t g_FramesThisSecond = 0;
int32_t g_Fps = 0;
int32_t g_TargetFrameRate = 60;
int64_t g_FrameCounter = 0;
int64_t g_WallClockTime = 0;
CFrameTimer g_GameTimer;
bool g_FrameTimingEnabled = true;
bool g_DebuggerPause = false;
Mutex* g_pBufferMutex = nullptr;

namespace {

// Pooled objects deleted between two looks at the clock.
constexpr int32_t kDeferredFreeCheckEvery = 8;

// Deletes pooled objects kind by kind until 'budgetUs' has passed since 't0' (looked at after
// every eighth deletion of a kind); the rest stays pooled for a later wait.
void FreePooledObjects(int64_t t0, int64_t budgetUs) {
  for (int32_t kind = 0; kind < kObjectKindCount; ++kind) {
    int32_t deleted = 0;
    while (QBObjectBase_PoolDeleteOne(kind)) {
      if (++deleted % kDeferredFreeCheckEvery == 0 && Timing_Time() - t0 > budgetUs) return;
    }
  }
}

// The shown virtual keys as plain white rectangles over the frame. The GUI is the window's
// client area, placed like the application surface inside it.
void DrawVirtualKeys() {
  const int32_t shown = IO_VisibleVirtualKeyCount();
  if (shown == 0) return;
  const auto cw = static_cast<float>(Window_GetClientWidth());
  const auto ch = static_cast<float>(Window_GetClientHeight());
  if (cw <= 0.0f || ch <= 0.0f) return;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  Window_GetAppSurfaceRect(&left, &top, &right, &bottom);
  const auto ox = static_cast<float>(left), oy = static_cast<float>(top);
  Overlay_BeginDraw();
  auto* v = static_cast<GRTexturedVertex*>(
      GR_Batch_AllocVerts(kPrimTriangleList, nullptr, 24, 6 * shown));
  if (v != nullptr) {
    for (const VirtualKey& key : g_VirtualKeys.keys) {
      if ((key.keyFlags & kVirtualKeyVisible) == 0) continue;
      const float x1 = static_cast<float>(key.left) / cw * (cw - 2.0f * ox) + ox;
      const float y1 = static_cast<float>(key.top) / ch * (ch - 2.0f * oy) + oy;
      const float x2 = static_cast<float>(key.right) / cw * (cw - 2.0f * ox) + ox;
      const float y2 = static_cast<float>(key.bottom) / ch * (ch - 2.0f * oy) + oy;
      const float corners[6][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x2, y2}, {x1, y2}, {x1, y1}};
      for (const auto& c : corners) *v++ = {0.0f, 0.0f, 0xFFFFFFFFu, c[0], c[1], 0.5f};
    }
  }
  Overlay_EndDraw();
}
// The debugger link's per-frame service: nothing to poll until the link exists.
void ServiceDebuggerLink() {}

// Target rate and whether the loop may wait and apply the swap-interval rule.
struct TargetRate {
  int32_t fps = 60;
  bool wait = true;
};

TargetRate ChooseTargetRate() {
  if (g_GameFile.header.newBehaviour) {
    FrameTimer_Advance(&g_GameTimer);
    if (g_GameTimer.fps > 0.0) return {static_cast<int32_t>(FrameTimer_GetFPS(&g_GameTimer)), true};
    return {60, false};
  }
  CRoom* room = Room_Current();
  if (room == nullptr) return {60, true};
  if (room->speed < 1) room->speed = 1;
  return {room->speed, true};
}

void CountFrame(int64_t now) {
  if (g_SecondStartTime > now) g_SecondStartTime = now;
  if (now / 1'000'000 != g_SecondStartTime / 1'000'000) {
    g_Fps = g_FramesThisSecond;
    g_SecondStartTime = now;
    g_FramesThisSecond = 0;
  }
  ++g_FramesThisSecond;
}

}  // namespace

int64_t MainLoop_WaitMicroseconds(int32_t target, int64_t elapsedUs) {
  if (target < 1) target = 1;
  float wait = 1'000'000.0f / static_cast<float>(target) - static_cast<float>(elapsedUs);
  if (!(wait > 0.0f)) wait = 0.0f;
  const auto us = static_cast<int64_t>(wait);
  return std::min<int64_t>(us, 1'000'000);
}

int32_t MainLoop_SwapInterval(float refreshRate, int32_t target, int32_t interval, bool* noSleep) {
  *noSleep = false;
  if (target < 1) return interval;
  const float m = refreshRate / static_cast<float>(target);
  float t = std::floor(m);
  float f = m - t;
  if (f > 1.0f - f) {
    t = std::ceil(m);
    f = 1.0f - f;
  }
  const auto whole = static_cast<int32_t>(t);
  if (f < 0.1f && whole < 5) {
    *noSleep = true;
    return std::max(interval, whole);
  }
  return interval;
}

void Run_InitFrameTiming() {
  const int64_t now = Timing_Time();
  g_DebuggerPause = false;
  g_FrameStartTime = now;
  g_Fps = 0;
  g_FramesThisSecond = 0;
  g_SecondStartTime = now;
  g_LastLoopTime = now;
}

void Run_ResetTiming() {
  if (g_GameFile.header.newBehaviour) {
    Draw_SetColour(Draw_GetDefaultColour());
    FrameTimer_SetFPS(&g_GameTimer, g_GameFile.header.hasGameSpeed ? g_GameFile.header.gameSpeed : 0.0);
  }
  g_Lives = -1;
  g_Score = 0;
  g_RunState.framesDrawn = 0;
  g_RunState.transitionKind = 0;
  g_CursorSprite = -1;
  Window_SetCursor(g_GameOptions.Get(kOptnShowCursor) ? 0 : -1);
}

int64_t Run_DeferredFree(int64_t budgetUs) {
  const int64_t t0 = Timing_Time();
  FreePooledObjects(t0, budgetUs);
  return std::max<int64_t>(0, budgetUs - (Timing_Time() - t0));
}

int32_t Run_MainLoop() {
  ScratchTextReset();
  Platform_FrameHook();
  MemoryManager::NextFrame();

  const int64_t now = Timing_Time();
  TimeSource_AddGlobalTime(now - g_LastLoopTime);
  g_LastLoopTime = now;
  g_FrameStartTime = std::min(g_FrameStartTime, now);

  const TargetRate rate = ChooseTargetRate();
  g_TargetFrameRate = rate.fps;
  g_WallClockTime = static_cast<int64_t>(std::time(nullptr));

  const int64_t elapsed = now - g_FrameStartTime;
  int64_t wait = rate.wait ? MainLoop_WaitMicroseconds(rate.fps, elapsed) : 0;

  const int64_t periodUs = 1'000'000 / std::max(rate.fps, 1);
  int64_t frameDue = -1;  // when this frame was due, while the loop paces frames; else -1
  if (g_FrameTimingEnabled) {
    bool noSleep = false;
    if (!g_TimingMethodFlag && !g_VBlankWaitFailed) {
      g_SwapInterval = g_VSyncFlag ? 1 : 0;
      if (rate.wait) {
        g_SwapInterval = MainLoop_SwapInterval(g_DisplayRefreshRate, rate.fps, g_SwapInterval, &noSleep);
        if (noSleep) wait = 0;
      }
    }
    if (rate.wait && !noSleep) frameDue = g_FrameStartTime + periodUs;
    if (wait > 0) {
      // A frame presented without vertical sync is shown when the next command reaches the
      // device; the loop is about to wait anyway, so it is shown now. Showing it and the pooled
      // frees come out of the wait, so the frame still ends when it is due.
      const int64_t t0 = Timing_Time();
      if (GR_D3D_Context != nullptr) GR_D3D_Context->Flush();
      FreePooledObjects(t0, wait);
      wait = std::max<int64_t>(0, wait - (Timing_Time() - t0));
    }
    Timing_Sleep(wait, true);
  }

  if (!g_RunningFlag) return 60;

  // The frame starts after the wait, so the next iteration's elapsed time is the frame's own work.
  // Starting it at the clock read before the wait would count this wait into the next frame,
  // whose wait would then come out 0, and the game would run two frames per period.
  // A frame that starts late (a wake-up or a frame that overran on a busy machine) counts as
  // started when it was due, if it is less than a frame period late, so the next wait wins the
  // time back and late starts don't add up and slow the game down.
  const int64_t frameStart = Timing_Time();
  const int64_t late = frameDue < 0 ? 0 : std::clamp<int64_t>(frameStart - frameDue, 0, periodUs);
  g_FrameStartTime = frameStart - late;
  CountFrame(frameStart);

  Mutex::Init(&g_pBufferMutex, "g_pBufferMutex");
  g_pBufferMutex->Lock();
  Audio_Tick();
  if (!g_DebuggerPause) {
    int32_t& countdown = g_WindowRestoreCountdown;
    if (countdown > 1) {
      Graphics_ApplySavedWindowSize();
      --countdown;
    } else if (countdown == 1) {
      Graphics_ResizeAndRestore();
      countdown = 0;
    }
    const int32_t overlayFrames = Overlay_FrameCounter;
    Graphics_BeginScene();
    Run_Frame();
    DrawVirtualKeys();
    Graphics_EndScene(GameStateRequest < 0 && g_RunState.drawEventsEnabled);
    // The overlay measures fps_real from the profiler's "Total" scope; without a device no
    // profiler frame runs, and the frame's work time stands in for it.
    if (Overlay_FrameCounter == overlayFrames) {
      const int64_t frameWork = std::max<int64_t>(1, Timing_Time() - frameStart);
      FrameProfiler_RealFps = 1'000'000.0f / static_cast<float>(frameWork);
    }
    if (Run_ProcessStateRequest()) {
      g_pBufferMutex->Unlock();
      return rate.fps;
    }
  }
  ServiceDebuggerLink();
  g_pBufferMutex->Unlock();
  ++g_FrameCounter;
  return rate.fps;
}
