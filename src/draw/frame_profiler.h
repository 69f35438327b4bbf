// The frame profiler: named, coloured time scopes opened and closed during a frame, recorded in
// opening order under the "Total" scope that spans the whole frame. The debug overlay draws them
// as bars and ends the profiler frame (debug_overlay.h). Records are preallocated and reused
// every frame. Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kFrameProfilerMaxScopes = 1024;  // recorded per frame; later ones are dropped
constexpr int32_t kFrameProfilerMaxDepth = 21;     // open at once; deeper opens are dropped
constexpr uint32_t kFrameProfilerTotalColour = 0xFF000080u;

struct FrameProfilerScope {
  int64_t startUs = 0;
  int64_t endUs = 0;
  uint32_t colour = 0;  // red in the low byte
  const char* name = nullptr;
};

// `fps_real`: 1,000,000 over the last finished frame's "Total" scope in microseconds; 0 until a
// frame has finished.
extern float FrameProfiler_RealFps;

// Starts a profiler frame: no scopes, zeroed counters, then "Total" opened as the bottom scope.
void FrameProfiler_NewFrame();
// Opens a scope (starting a frame first when none is open). Dropped past kMaxScopes or
// kMaxDepth; its matching end then closes nothing.
void FrameProfiler_Begin(uint32_t colour, const char* name);
// Closes the innermost open scope; nothing when none is open.
void FrameProfiler_End();
// Closes whatever scope is still open (starting a frame first when none is open) and sets
// FrameProfiler_RealFps from the "Total" scope; that scope's length in microseconds (at least
// 1). The records stay readable until the next frame begins.
int64_t FrameProfiler_EndFrame();
// Marks the profiler frame closed: the next scope opened starts a new one.
void FrameProfiler_CloseFrame();

// ---- What the overlay reads ----
bool FrameProfiler_FrameOpen();
int32_t FrameProfiler_Depth();
int64_t FrameProfiler_FrameStart();
int32_t FrameProfiler_ScopeCount();
const FrameProfilerScope* FrameProfiler_Scope(int32_t i);  // null out of range
// Texture binds and draw calls of the renderer since the profiler frame began.
int32_t FrameProfiler_TextureBinds();
int32_t FrameProfiler_DrawCalls();

// The clock the scopes read (Timing_Time unless a test puts its own).
void FrameProfiler_SetClock(int64_t (*nowUs)());
