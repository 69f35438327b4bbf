// One iteration of the game loop and its frame timing: feed the time sources, choose the target
// frame rate, wait out the rest of the frame period (freeing pooled objects while waiting, or
// letting the display's swap interval pace the frame), then run one frame under "g_pBufferMutex"
// and apply the game-state request.
// Main thread only.
#pragma once

#include <cstdint>

#include "draw/frame_profiler.h"  // FrameProfiler_RealFps, read by fps_real
#include "platform/timing.h"

class Mutex;

// ---- Timing state (microseconds of Timing_Time) ----
extern int64_t g_LastLoopTime;       // the clock at the previous iteration
extern int64_t g_FrameStartTime;     // when the current frame began
extern int64_t g_SecondStartTime;    // start of the second the fps counter is counting
extern int32_t g_FramesThisSecond;
extern int32_t g_Fps;                // `fps`: frames counted in the last whole second
extern int32_t g_TargetFrameRate;    // published for the renderer's vertical-blank wait
extern int64_t g_FrameCounter;       // frames run that did not end the game
extern int64_t g_WallClockTime;      // time(NULL) of the current iteration
// The game-speed timer (game_set_speed); with the newer header behaviour it sets the frame rate.
extern CFrameTimer g_GameTimer;
// Cleared by the debugger link to run frames back to back.
extern bool g_FrameTimingEnabled;
// While set the loop runs no frames (waiting for, or paused by, the debugger).
extern bool g_DebuggerPause;
// Held for the audio tick and the whole frame; other threads reach buffers between frames.
extern Mutex* g_pBufferMutex;

// ---- The loop ----
// One iteration; returns the target frame rate (60 when the game was found stopped).
int32_t Run_MainLoop();
// Called first by PrepareGame: game speed, draw colour and the run-state counters.
void Run_ResetTiming();
// Sets the timing base of the first frame (Run_Start).
void Run_InitFrameTiming();
// Deletes pooled objects until 'budgetUs' is used; returns what is left of it (never negative).
int64_t Run_DeferredFree(int64_t budgetUs);

// ---- Pure rules of the loop (exposed for tests) ----
// Microseconds to wait: 1,000,000 / target - elapsed in single precision, clamped to 0..1,000,000.
int64_t MainLoop_WaitMicroseconds(int32_t target, int64_t elapsedUs);
// The swap-interval rule: when refresh / target lies within 0.1 of a whole number t below 5, the
// swap interval becomes the larger of 'interval' and t and the loop does not sleep ('*noSleep').
// Otherwise 'interval' is returned unchanged.
int32_t MainLoop_SwapInterval(float refreshRate, int32_t target, int32_t interval, bool* noSleep);
