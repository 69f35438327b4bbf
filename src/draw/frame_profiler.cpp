// The frame profiler's records: one fixed array of scopes per frame and a stack of indices into
// it. The renderer's counters are read as differences from their values at the frame's start, so
// the renderer never needs to know about frames of the profiler.
#include "draw/frame_profiler.h"

#include <algorithm>
#include <array>

#include "platform/timing.h"
#include "render/vertex_batch.h"

float FrameProfiler_RealFps = 0.0f;

namespace {

struct ProfilerState {
  bool open = false;
  int64_t frameStartUs = 0;
  std::array<FrameProfilerScope, kFrameProfilerMaxScopes> scopes{};
  int32_t count = 0;
  std::array<int32_t, kFrameProfilerMaxDepth> stack{};
  int32_t depth = 0;
  // Opens refused for the limits, still to be matched by their ends. A refused open is always
  // the innermost (every open after it is refused too), so its end must close nothing: else a
  // frame with more than the limit of scopes would end "Draw" and "Total" early.
  int32_t refused = 0;
  int64_t bindsAtStart = 0;
  int64_t drawsAtStart = 0;
  int64_t (*now)() = Timing_Time;
};

ProfilerState& P() {
  static ProfilerState state;
  return state;
}

void Open(uint32_t colour, const char* name) {
  ProfilerState& p = P();
  if (p.count >= kFrameProfilerMaxScopes || p.depth >= kFrameProfilerMaxDepth) {
    ++p.refused;
    return;
  }
  FrameProfilerScope& s = p.scopes[p.count];
  s = FrameProfilerScope{p.now(), 0, colour, name};
  p.stack[p.depth++] = p.count++;
}

}  // namespace

void FrameProfiler_NewFrame() {
  ProfilerState& p = P();
  p.open = true;
  p.depth = 0;
  p.refused = 0;
  p.frameStartUs = p.now();
  p.count = 0;
  p.bindsAtStart = g_GRBatchCounters.textureBinds;
  p.drawsAtStart = g_GRBatchCounters.drawCalls;
  Open(kFrameProfilerTotalColour, "Total");
}

void FrameProfiler_Begin(uint32_t colour, const char* name) {
  if (!P().open) FrameProfiler_NewFrame();
  Open(colour, name);
}

void FrameProfiler_End() {
  ProfilerState& p = P();
  if (p.refused > 0) {
    --p.refused;
    return;
  }
  if (p.depth <= 0) return;
  p.scopes[p.stack[--p.depth]].endUs = p.now();
}

int64_t FrameProfiler_EndFrame() {
  ProfilerState& p = P();
  if (!p.open) FrameProfiler_NewFrame();
  // Normally only "Total" is still open; scopes a frame left open end here with it.
  p.refused = 0;
  while (p.depth > 0) FrameProfiler_End();
  const FrameProfilerScope& total = p.scopes[0];
  // A frame shorter than the clock's resolution counts as 1 us rather than dividing by zero.
  const int64_t lengthUs = std::max<int64_t>(1, total.endUs - total.startUs);
  FrameProfiler_RealFps = 1'000'000.0f / static_cast<float>(lengthUs);
  return lengthUs;
}

void FrameProfiler_CloseFrame() { P().open = false; }

bool FrameProfiler_FrameOpen() { return P().open; }
int32_t FrameProfiler_Depth() { return P().depth; }
int64_t FrameProfiler_FrameStart() { return P().frameStartUs; }
int32_t FrameProfiler_ScopeCount() { return P().count; }

const FrameProfilerScope* FrameProfiler_Scope(int32_t i) {
  const ProfilerState& p = P();
  return i >= 0 && i < p.count ? &p.scopes[i] : nullptr;
}

int32_t FrameProfiler_TextureBinds() {
  return static_cast<int32_t>(g_GRBatchCounters.textureBinds - P().bindsAtStart);
}
int32_t FrameProfiler_DrawCalls() {
  return static_cast<int32_t>(g_GRBatchCounters.drawCalls - P().drawsAtStart);
}

void FrameProfiler_SetClock(int64_t (*nowUs)()) {
  P().now = nowUs != nullptr ? nowUs : Timing_Time;
}
