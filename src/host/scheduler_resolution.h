// The scheduler ("multimedia timer") resolution a game asks for. Linux has no such setting, so
// only its bookkeeping is kept: the period in force, the device limits (1 to 1,000,000 ms), the
// console lines, and the sleep margin, which follows the period while one is in force and is
// restored when it is released. Main thread only.
#pragma once

#include <cstdint>

// The device limits of the period, in milliseconds.
constexpr uint32_t kSchedulerMinPeriodMs = 1;
constexpr uint32_t kSchedulerMaxPeriodMs = 1000000;

// Releases the period in force (writing "Unsetting previous scheduler resolution of %d\n" and
// restoring the sleep margin); then, for a period above 0, sets the period clamped to the device
// limits, writes "Setting scheduler resolution to %d\n", saves the sleep margin and lowers it to
// the period when that is smaller. Lines go to the runtime console.
void SetSchedulerResolution(int32_t periodMs);
// The period in force, or -1 when none is.
int32_t GetSchedulerResolution();
// Releases the period in force, if any (the runner's exit path); same as SetSchedulerResolution(0).
void ReleaseSchedulerResolution();
