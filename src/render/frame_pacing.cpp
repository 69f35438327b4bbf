// The pacing wait before a present, the present's sync interval and the refresh-rate tracking.
// Times are microseconds of the pacing clock (Timing_Time unless a test replaces it).
#include "render/frame_pacing.h"

#include <SDL.h>

#include <algorithm>

#include "host/window.h"
#include "platform/console.h"
#include "platform/timing.h"
#include "render/display.h"
#include "render/render_hooks.h"

namespace {

GRPacingState g_pacing;

// A wait longer than this many refresh periods counts as late.
constexpr float kLateWaitFactor = 1.1f;
// Longest sleep before a frame.
constexpr int64_t kMaxPacingSleepUs = 1'000'000;
// A display rate differing from the pacing rate by more than this ratio replaces it.
constexpr float kRateChangeRatio = 1.01f;

// No output of this system can be waited on for its vertical blank.
bool NoVBlankWait() { return false; }

int32_t WindowDisplay() {
  if (g_GRDisplay.window == nullptr) return -1;
  return SDL_GetWindowDisplayIndex(g_GRDisplay.window);
}

int32_t DisplayRefreshRate(int32_t display) {
  SDL_DisplayMode mode;
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return 0;
  return mode.refresh_rate;
}

int32_t CompositorRate() { return DisplayRefreshRate(WindowDisplay()); }

int32_t TargetFrameRate() {
  int32_t fps = g_RenderHooks.targetFrameRate != nullptr ? g_RenderHooks.targetFrameRate() : 60;
  return std::max(fps, 1);
}

float PacingRate() { return g_DisplayRefreshRate > 0.0f ? g_DisplayRefreshRate : 60.0f; }

void ForgetWaits() {
  g_pacing.lateCount = 0;
  g_pacing.writeIndex = 0;
  g_pacing.readIndex = 0;
}

void FallBackToSleep(const char* why) {
  g_pRuntimeConsole->Output("%s", why);
  g_VBlankWaitFailed = true;
  ForgetWaits();
}

// Sleeps until kVBlankSleepLeadUs before the frame is due, freeing queued objects first within
// that time.
void SleepUntilAlmostDue(int64_t now, int64_t framePeriodUs) {
  const GRPacingState& p = g_pacing;
  const float s = static_cast<float>(framePeriodUs) - static_cast<float>(kVBlankSleepLeadUs) -
                  static_cast<float>(now - p.lastEndUs) + static_cast<float>(p.driftCarryUs);
  const int64_t budget = std::clamp<int64_t>(static_cast<int64_t>(s), 0, kMaxPacingSleepUs);
  const int64_t left =
      g_RenderHooks.deferredFree != nullptr ? g_RenderHooks.deferredFree(budget) : budget;
  g_GRPacingCalls.sleep(left, true);
}

// Waits for the vertical blank and keeps the wait in the ring; too many long waits among the
// kept ones, or an output that can't be waited on, give up pacing on the vertical blank.
void WaitOnOutput(float refreshPeriodUs) {
  GRPacingState& p = g_pacing;
  const int64_t t0 = g_GRPacingCalls.now();
  if (!g_GRPacingCalls.waitForVBlank()) {
    FallBackToSleep(
        "Vsync timing not supported in this output configuration - reverting to sleep-based "
        "timing\n");
    return;
  }
  const int64_t d = g_GRPacingCalls.now() - t0;
  const float threshold = refreshPeriodUs * kLateWaitFactor;
  const int32_t next = (p.writeIndex + 1) % kVBlankWaitRing;
  if (next == p.readIndex) {  // full: the oldest wait leaves
    if (static_cast<float>(p.waitsUs[p.readIndex]) > threshold) --p.lateCount;
    p.readIndex = (p.readIndex + 1) % kVBlankWaitRing;
  }
  p.waitsUs[p.writeIndex] = d;
  if (static_cast<float>(d) > threshold) ++p.lateCount;
  p.writeIndex = next;
  if (p.lateCount >= kVBlankLateLimit) {
    FallBackToSleep("Vsync wait times out of bounds - reverting to sleep based timing\n");
  }
}

}  // namespace

GRPacingCalls g_GRPacingCalls = {Timing_Time, Timing_SleepWrap, NoVBlankWait, WindowDisplay,
                                 DisplayRefreshRate, CompositorRate};

const GRPacingState& GR_D3D_PacingState() { return g_pacing; }

void GR_D3D_ResetPacing() {
  g_pacing = GRPacingState{};
  g_VBlankWaitFailed = false;
  g_DisplayRefreshRate = 60.0f;
}

void GR_D3D_RetryVBlankPacing() {
  g_VBlankWaitFailed = false;
  ForgetWaits();
}

bool GR_D3D_WaitVSync() {
  GRPacingState& p = g_pacing;
  p.previousEndUs = p.lastEndUs;
  const int64_t now = g_GRPacingCalls.now();
  if (p.lastEndUs == -1) p.lastEndUs = now;
  const auto framePeriodUs =
      static_cast<int64_t>(1'000'000.0f / static_cast<float>(TargetFrameRate()));
  const float refreshPeriodUs = 1'000'000.0f / PacingRate();

  bool noWait = false;
  if (g_WindowRestoreCountdown == 1) {
    noWait = false;  // the resize frame is not presented
  } else if (g_SwapInterval <= 0) {
    noWait = true;
  } else if (now - p.lastEndUs - p.driftCarryUs >= framePeriodUs) {
    noWait = true;  // late: show it at once
  } else {
    SleepUntilAlmostDue(now, framePeriodUs);
    WaitOnOutput(refreshPeriodUs);
  }

  const int64_t end = g_GRPacingCalls.now();
  p.lastEndUs = end;
  if (p.previousEndUs != -1) {
    const auto limit = static_cast<int64_t>(refreshPeriodUs);
    p.driftCarryUs =
        std::clamp<int64_t>(p.previousEndUs + p.driftCarryUs - end + framePeriodUs, -limit, limit);
  }
  return noWait;
}

int64_t GR_D3D_LastVSyncWait() { return g_pacing.lastWaitUs; }

void GR_D3D_ResetLastVSyncWait() { g_pacing.lastWaitUs = 0; }

int32_t GR_D3D_ChooseSyncInterval() {
  if (g_TimingMethodFlag || g_VBlankWaitFailed) return g_VSyncFlag ? 1 : 0;
  const int64_t t0 = g_GRPacingCalls.now();
  const bool noWait = GR_D3D_WaitVSync();
  g_pacing.lastWaitUs = g_GRPacingCalls.now() - t0;
  if (!noWait) return 1;
  return g_SwapInterval != 0 ? 1 : 0;
}

void GR_D3D_TrackRefreshRate() {
  GRPacingState& p = g_pacing;
  const int32_t compositor = g_GRPacingCalls.compositorRate();
  if (compositor > 0) {
    p.compositorRate = static_cast<float>(compositor);
    g_DisplayRefreshRate = p.compositorRate;
  }
  const int32_t display = g_GRPacingCalls.windowDisplay();
  if (display >= 0) {
    // The first look only learns where the window is; a later change of display is a move.
    if (display != p.monitor) {
      if (p.monitor != -1) GR_D3D_RetryVBlankPacing();
      p.monitor = display;
    }
    const auto f = static_cast<float>(g_GRPacingCalls.displayRefreshRate(display));
    const float rate = PacingRate();
    if (f > 0.0f && std::max(f, rate) / std::min(f, rate) > kRateChangeRatio) {
      g_DisplayRefreshRate = f;
    }
  }
  if (p.compositorRate <= g_DisplayRefreshRate) g_DisplayRefreshRate = p.compositorRate;
}
