// The monotonic microsecond clock, plain and precise sleeps (the precise one spins through the
// pump hook so the window stays live), and the frame timer that paces frames.
#include "platform/timing.h"

#include <cerrno>
#include <cmath>
#include <ctime>

#include <algorithm>
#include <atomic>

#include "platform/platform_hooks.h"

namespace {

// The clock is CLOCK_MONOTONIC read in nanoseconds; microseconds are the nanoseconds since the
// start divided by 1000, which can't overflow for the ~292 years an int64 of nanoseconds holds.
constexpr int64_t kNsPerUs = 1000;
constexpr int64_t kNsPerSecond = 1'000'000'000;

// A nominal frame longer than this (about 11.6 days) is cut to it, so a tiny fps can't push the
// boundary arithmetic out of the int64 range.
constexpr double kMaxFrameUs = 1e12;

int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

std::atomic<int64_t> g_startNs{MonotonicNs()};
std::atomic<int32_t> g_sleepMarginMs{10};

// Blocks on the system timer for 'us' microseconds, resuming after signals until the deadline.
void TimerWait(int64_t us) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  int64_t ns = deadline.tv_nsec + us * kNsPerUs;
  deadline.tv_sec += static_cast<time_t>(ns / kNsPerSecond);
  deadline.tv_nsec = static_cast<long>(ns % kNsPerSecond);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

}  // namespace

void Timing_Init() { g_startNs.store(MonotonicNs(), std::memory_order_relaxed); }

int64_t Timing_Time() {
  return (MonotonicNs() - g_startNs.load(std::memory_order_relaxed)) / kNsPerUs;
}

int64_t Timing_StartValue() { return g_startNs.load(std::memory_order_relaxed); }

void Timing_SetSleepMargin(int32_t marginMs) {
  g_sleepMarginMs.store(marginMs, std::memory_order_relaxed);
}

int32_t Timing_GetSleepMargin() { return g_sleepMarginMs.load(std::memory_order_relaxed); }

int64_t Timing_ClampSleep(int64_t us) {
  if (us <= 0) return 0;
  return std::min(us, kMaxSleepUs);
}

int64_t Timing_PreciseWaitMs(int64_t us, int32_t marginMs) {
  int64_t ms = (us - static_cast<int64_t>(marginMs) * 1000) / 1000;
  // A negative margin would otherwise wait longer than the request.
  return std::clamp<int64_t>(ms, 0, us / 1000);
}

void Timing_Sleep(int64_t us, bool precise) {
  us = Timing_ClampSleep(us);
  if (us == 0) return;
  if (!precise) {
    TimerWait(us);
    return;
  }
  int64_t start = Timing_Time();
  int64_t end = start + us;
  int64_t ms = Timing_PreciseWaitMs(us, Timing_GetSleepMargin());
  if (ms > 0) TimerWait(ms * 1000);
  int64_t now;
  do {
    Platform_PumpMessages();
    now = Timing_Time();
  } while (now >= start && now < end);
}

void Timing_SleepWrap(int64_t us, bool precise) { Timing_Sleep(us, precise); }

double FrameTimer_GetFPS(const CFrameTimer* timer) {
  if (timer->fps > 0) return timer->fps;
  if (timer->delta > 0) return 1'000'000.0 / static_cast<double>(timer->delta);
  return 30.0;
}

int64_t FrameTimer_Reset(CFrameTimer* timer) {
  timer->total = 0;
  timer->last = timer->fps > 0 ? Timing_Time() : 0;
  timer->delta = 0;
  timer->paused = false;
  return timer->last;
}

int64_t FrameTimer_SetFPS(CFrameTimer* timer, double fps) {
  timer->fps = fps;
  return FrameTimer_Reset(timer);
}

// With a target rate the boundary moves by trunc(1,000,000 / fps), computed as
// last - trunc((-1 / fps) * 1,000,000) in double precision.
void FrameTimer_Advance(CFrameTimer* timer) {
  int64_t next;
  if (timer->fps > 0) {
    double negFrameUs = std::max((-1.0 / timer->fps) * 1'000'000.0, -kMaxFrameUs);
    next = timer->last - static_cast<int64_t>(std::trunc(negFrameUs));
  } else {
    next = Timing_Time();
  }
  timer->delta = next - timer->last;
  timer->last = next;
  if (!timer->paused) timer->total += timer->delta;
}
