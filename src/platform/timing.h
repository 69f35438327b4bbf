// The microsecond clock every timing decision reads, the sleep routine (plain, or precise while
// keeping the window responsive), and the frame timer that paces frames.
#pragma once

#include <cstdint>

// Longest single sleep: longer requests are cut to three seconds.
inline constexpr int64_t kMaxSleepUs = 3'000'000;

// Starts the clock: Timing_Time counts from here. Called once in early start-up.
void Timing_Init();

// Microseconds since Timing_Init, from a monotonic clock.
int64_t Timing_Time();

// The raw clock reading Timing_Init took (monotonic nanoseconds), the start of Timing_Time.
int64_t Timing_StartValue();

// Sleeps 'us' microseconds (nothing for 0 or less, at most kMaxSleepUs). Plain mode blocks on a
// system timer. Precise mode blocks for the whole milliseconds left after the sleep margin, then
// spins to the end, running the pump hook (g_PlatformHooks), so the wake-up is on time and the
// window stays live.
void Timing_Sleep(int64_t us, bool precise);
// Forwards to Timing_Sleep.
void Timing_SleepWrap(int64_t us, bool precise);

// The sleep margin of precise mode, in milliseconds (default 10).
void Timing_SetSleepMargin(int32_t marginMs);
int32_t Timing_GetSleepMargin();

// The duration Timing_Sleep actually sleeps for a request: 0 for 0 or less, else capped.
int64_t Timing_ClampSleep(int64_t us);
// The whole milliseconds precise mode spends on the timer for a (clamped) request of 'us' with
// the given margin: (us - margin) in whole milliseconds, never below 0 and never more than the
// request itself holds.
int64_t Timing_PreciseWaitMs(int64_t us, int32_t marginMs);

// Paces frames. With fps above 0 each Advance moves the boundary by the nominal frame length
// whatever the real time is; otherwise it follows the clock.
struct CFrameTimer {
  int64_t total = 0;   // sum of frame deltas while not paused, microseconds
  int64_t last = 0;    // clock value of the current frame boundary, microseconds
  bool paused = false;
  double fps = 0.0;    // target frame rate; 0 or less follows the clock
  int64_t delta = 0;   // length of the last frame, microseconds
};

// fps when above 0; else 1,000,000 / delta when delta is above 0; else 30.
double FrameTimer_GetFPS(const CFrameTimer* timer);
// Clears total, delta and paused; last = Timing_Time when fps is above 0, else 0. Returns last.
int64_t FrameTimer_Reset(CFrameTimer* timer);
// Stores fps, then resets. Returns last.
int64_t FrameTimer_SetFPS(CFrameTimer* timer, double fps);
// Moves the frame boundary and records the frame's delta.
void FrameTimer_Advance(CFrameTimer* timer);
