// Walks over many instances that keep their memory ahead of them. A room's instances are
// records of about 450 bytes spread over tens of megabytes, so a walk that reads a few fields of
// each spends most of its time waiting for each record to arrive from memory. These walks ask
// for the records some places ahead while they work on the current one. A prefetch is only a
// hint: a wrong address costs bandwidth, never a fault, so the order a walk follows and every
// effect it has stay those of the plain walk. The prefetch helpers are always inlined: GCC takes
// a function that only prefetches for one without effect and drops the calls to it.
#pragma once

#include <cstddef>
#include <vector>

#include "instance/instance_list.h"
#include "value/instance.h"
#include "value/var_map.h"

// How many instances ahead a walk asks for memory: enough to cover a memory access at the few
// nanoseconds a light walk spends on each instance (chosen by measuring the bunnymark's walks).
constexpr size_t kInstancePrefetchAhead = 8;

// Asks for the cache lines of the fields the per-frame walks read, which CInstance keeps
// together from 'x' to 'imageBlend' (two lines).
[[gnu::always_inline]] inline void Instance_PrefetchWalkFields(const CInstance* i) {
  __builtin_prefetch(&i->x);
  __builtin_prefetch(&i->imageBlend);
}

// Calls fn(instance) for each instance of 'list' in list order (tail to head), taking the next
// instance before the call, as a walk that survives fn unlinking the current instance does.
// While the list is unchanged since the last complete walk, the hint it left gives the
// instances ahead to prefetch; otherwise this walk records the hint for the next.
template <typename Fn>
void ActiveList_Walk(ActiveInstanceList* list, Fn&& fn) {
  std::vector<CInstance*>& hint = list->walkHint;
  const uint64_t start = list->changes;
  const bool hinted = list->hintChanges == start;
  if (!hinted) hint.clear();
  size_t k = 0;
  for (CInstance* i = list->tail; i != nullptr; ++k) {
    if (!hinted) {
      hint.push_back(i);
    } else if (k + kInstancePrefetchAhead < hint.size() && list->changes == start) {
      Instance_PrefetchWalkFields(hint[k + kInstancePrefetchAhead]);
    }
    CInstance* next = i->listPrev;
    fn(i);
    i = next;
  }
  // Marked with the count at the start: a change during the walk leaves the hint stale.
  if (!hinted) list->hintChanges = start;
}

// Before instance k of 'targets' runs its event: asks for the records of later targets and,
// in stages as those arrive, for their variable maps and the maps' entries, which the event's
// reads of its own variables go through. Targets the pass will skip are left alone.
[[gnu::always_inline]] inline void Instance_PrefetchEventTargets(
    const std::vector<CInstance*>& targets, size_t k) {
  const size_t n = targets.size();
  if (k + kInstancePrefetchAhead < n) {
    const CInstance* i = targets[k + kInstancePrefetchAhead];
    __builtin_prefetch(i);
    __builtin_prefetch(&i->instanceFlags);
  }
  const size_t half = kInstancePrefetchAhead / 2;
  if (k + half < n) {
    const CInstance* i = targets[k + half];
    if ((i->instanceFlags & kInstanceFlagsSkipped) == 0 && i->varMap.HasBlock()) {
      __builtin_prefetch(i->varMap.BlockAddress());
    }
  }
  if (k + half / 2 < n) {
    const CInstance* i = targets[k + half / 2];
    if ((i->instanceFlags & kInstanceFlagsSkipped) == 0 && i->varMap.HasBlock()) {
      // Entries 0 and 4 (taken modulo the capacity): the two lines of an initial map.
      const CObjectVarMap::Entry* e = i->varMap.EntryAt(0);
      if (e != nullptr) {
        __builtin_prefetch(e);
        __builtin_prefetch(i->varMap.EntryAt(4));
      }
    }
  }
}
