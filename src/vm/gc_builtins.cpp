// The collector built-ins: a script asks for a complete collection, switches the per-frame steps
// off and on, sets the marking step's time budget and reads the statistics of the last completed
// cycle and the number of objects in each generation of the object table.
#include "vm/gc_builtins.h"

#include <algorithm>
#include <cstdint>

#include "value/gc.h"
#include "value/gc_slot_table.h"
#include "value/gc_thread.h"
#include "value/object.h"
#include "value/property.h"
#include "vm/arguments.h"
#include "vm/array_builtins.h"
#include "vm/method_calls.h"

namespace {

// gc_collect's cycle covers generations 0 to this one.
constexpr int32_t kCollectTop = 3;

// The number of objects of each generation in the object table.
void CountGenerations(double counts[kGCGenerationCount]) {
  std::fill(counts, counts + kGCGenerationCount, 0.0);
  const GCSlotTable& table = g_GCSlotTable;
  int32_t seen = 0;
  for (int32_t i = 0; i < table.Capacity() && seen < table.liveCount; ++i) {
    const QBObjectBase* object = table.slots[static_cast<size_t>(i)];
    if (object == nullptr) continue;
    ++seen;
    if (object->generation >= 0 && object->generation < kGCGenerationCount) {
      counts[object->generation] += 1.0;
    }
  }
}

}  // namespace

void F_GcCollect(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
  g_GCCycle.requested = true;
  g_GCCycle.nextTop = kCollectTop;
}

void F_GcEnable(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  g_GCCycle.automatic = ArgGetBool(argc, args, 0);
}

void F_GcIsEnabled(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, g_GCCycle.automatic ? 1.0 : 0.0);
}

void F_GcGetStats(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  const GCCycleState& cycle = g_GCCycle;
  double touched = 0;
  double freed = 0;
  double timeUs = 0;
  // The cycle figures describe a cycle only between the step that completed it and the next.
  if (cycle.finished && cycle.lastTop >= 0 && cycle.lastTop < kGCGenerationCount) {
    const GCGeneration& generation = g_GCGenerations[cycle.lastTop];
    touched = generation.touched;
    freed = generation.freed;
    timeUs = static_cast<double>(generation.timeUs);
  }
  double counts[kGCGenerationCount];
  CountGenerations(counts);

  RValue_Free(&result);
  QBObjectBase* stats = RValueSetNewStruct(&result);
  if (stats == nullptr) return;
  Object_SetupPrototype(stats);
  stats->AddRealMember("objects_touched", touched, kFlagsAllMember);
  stats->AddRealMember("objects_collected", freed, kFlagsAllMember);
  stats->AddRealMember("traversal_time", timeUs, kFlagsAllMember);
  stats->AddRealMember("collection_time", GC_GetCollectionTime(), kFlagsAllMember);
  stats->AddRealMember("gc_frame", cycle.cycleNumber, kFlagsAllMember);
  stats->AddRealMember("generation_collected", cycle.lastTop, kFlagsAllMember);
  stats->AddRealMember("num_generations", kGCGenerationCount, kFlagsAllMember);
  ScopedRValue perGeneration;
  RValue_CreateRealArray(&perGeneration.v, kGCGenerationCount, counts[0], counts[1], counts[2],
                         counts[3], counts[4]);
  stats->AddValueMember("num_objects_in_generation", &perGeneration.v, kFlagsAllMember);
}

void F_GcTargetFrameTime(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  g_GCCycle.stepBudgetUs = std::max<int64_t>(0, ArgGetInt64(argc, args, 0));
}

void F_GcGetTargetFrameTime(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  result.v64 = g_GCCycle.stepBudgetUs;
  result.flags = 0;
  result.kind = kKindInt64;
}
