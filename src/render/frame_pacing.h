// Frame pacing of the present: how long to wait before a frame is shown and with which sync
// interval, and which refresh rate frames are paced at. The renderer sleeps until shortly before
// a frame is due and then waits for the vertical blank of the window's output, unless it has
// fallen back to the frame loop's sleep-based timing (g_VBlankWaitFailed) or the game chose
// sleep-based timing (g_TimingMethodFlag). This system's outputs can't be waited on, so the
// first wait falls back, logs why once and the frame loop paces by sleeping from then on.
// Main thread only.
#pragma once

#include <cstdint>

// Vertical-blank waits kept to judge whether the output's waits run long.
constexpr int32_t kVBlankWaitRing = 60;
// Long waits among the kept ones that make the renderer give up pacing on the vertical blank.
constexpr int32_t kVBlankLateLimit = 10;
// The sleep before a frame ends this long before the frame is due; the vertical-blank wait
// takes the rest.
constexpr int64_t kVBlankSleepLeadUs = 1500;

// The pacing wait before a present; true when no vertical-blank wait took place in this call.
bool GR_D3D_WaitVSync();
// How long the last present waited in GR_D3D_WaitVSync, in microseconds.
int64_t GR_D3D_LastVSyncWait();

// The pacing state, process-wide. The sleep-fallback flag, the timing-method flag and the pacing
// refresh rate are the window globals g_VBlankWaitFailed, g_TimingMethodFlag and
// g_DisplayRefreshRate, which the frame loop reads too.
struct GRPacingState {
  int64_t lastEndUs = -1;      // when the previous pacing wait ended; -1 before the first
  int64_t previousEndUs = -1;  // the one before that
  // Frames that ran short lengthen the next sleep and frames that ran long shorten it, by at
  // most one refresh period either way.
  int64_t driftCarryUs = 0;
  int64_t waitsUs[kVBlankWaitRing] = {};  // the last vertical-blank waits
  int32_t writeIndex = 0, readIndex = 0;
  int32_t lateCount = 0;         // kept waits longer than 1.1 refresh periods
  int64_t lastWaitUs = 0;        // time the last present spent in GR_D3D_WaitVSync
  int32_t monitor = -1;          // display the window was last seen on; -1 before the first look
  float compositorRate = 60.0f;  // Hz; the pacing rate never goes above it
};

// The clock, the sleep and the output the pacing wait uses; tests put fakes in their place.
struct GRPacingCalls {
  int64_t (*now)();                         // microseconds (Timing_Time)
  void (*sleep)(int64_t us, bool precise);  // Timing_SleepWrap
  // Waits for the next vertical blank of the output showing the window. False when the window's
  // output can't be waited on, which is always so here: the frame loop's sleep paces frames.
  bool (*waitForVBlank)();
  // The display the window is on (-1 when unknown) and that display's refresh rate in Hz (0 when
  // not reported).
  int32_t (*windowDisplay)();
  int32_t (*displayRefreshRate)(int32_t display);
  // The compositor's refresh rate in Hz, 0 when not reported. Without compositor timing to ask,
  // the rate of the window's display stands for it.
  int32_t (*compositorRate)();
};
extern GRPacingCalls g_GRPacingCalls;

// The pacing state (for the display built-ins and tests).
const GRPacingState& GR_D3D_PacingState();
// Puts the pacing state back to its start values, with the sleep-fallback flag clear and the
// pacing rate 60 Hz.
void GR_D3D_ResetPacing();
// Zeroes the last wait duration: the present starts with no wait taken.
void GR_D3D_ResetLastVSyncWait();
// The sync interval of this frame's present (0 or 1), after the pacing wait when the renderer
// paces frames itself.
int32_t GR_D3D_ChooseSyncInterval();
// Follows the refresh rate of the window's display after every present attempt; a move to
// another display tries pacing on the vertical blank again.
void GR_D3D_TrackRefreshRate();
// Drops the record of long waits so pacing on the vertical blank is tried afresh, and clears the
// sleep-fallback flag.
void GR_D3D_RetryVBlankPacing();
