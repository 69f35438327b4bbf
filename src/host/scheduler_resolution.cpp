// Scheduler resolution bookkeeping and its effect on the sleep margin.
#include "host/scheduler_resolution.h"

#include <algorithm>

#include "platform/console.h"
#include "platform/timing.h"

namespace {

bool g_inForce = false;
uint32_t g_periodMs = 0;
// The margin from before the period was set; meaningful only while g_inForce is true.
int32_t g_savedMarginMs = 0;

}  // namespace

void ReleaseSchedulerResolution() {
  if (!g_inForce) return;
  g_pRuntimeConsole->Output("Unsetting previous scheduler resolution of %d\n",
                            static_cast<int32_t>(g_periodMs));
  g_inForce = false;
  Timing_SetSleepMargin(g_savedMarginMs);
}

void SetSchedulerResolution(int32_t periodMs) {
  // Releasing first restores the original margin, so the save below never records a lowered one.
  // With a margin of 10, asking for 5 and then 20 goes 10, 5, back to 10, and stays 10.
  ReleaseSchedulerResolution();
  if (periodMs <= 0) return;
  uint32_t p = std::max(std::min(static_cast<uint32_t>(periodMs), kSchedulerMaxPeriodMs),
                        kSchedulerMinPeriodMs);
  g_periodMs = p;
  g_inForce = true;
  g_pRuntimeConsole->Output("Setting scheduler resolution to %d\n", static_cast<int32_t>(p));
  g_savedMarginMs = Timing_GetSleepMargin();
  int32_t margin = g_savedMarginMs;
  // The comparison is made in 64 bits so that a negative margin isn't converted to a large
  // unsigned value.
  if (static_cast<int64_t>(p) < margin) margin = static_cast<int32_t>(p);
  Timing_SetSleepMargin(margin);
}

int32_t GetSchedulerResolution() { return g_inForce ? static_cast<int32_t>(g_periodMs) : -1; }
