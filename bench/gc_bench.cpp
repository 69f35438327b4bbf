// Collector costs at one million objects: allocating and releasing small structs that die
// young, a full collection of a live heap, and the longest single incremental step of a cycle at
// the default 100 us budget. The live objects are plain structs held by a root struct through
// arrays of dense slots, as a game's data would be.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/timing.h"
#include "value/gc.h"
#include "value/gc_slot_table.h"
#include "value/gc_thread.h"
#include "value/object.h"
#include "value/rvalue.h"
#include "value/value_memory.h"
#include "value/value_services.h"
#include "value/variable_names.h"

namespace {

constexpr int32_t kLiveObjects = 1'000'000;
constexpr uint32_t kFanOut = 1000;  // children per holder
constexpr int32_t kSmallStructs = 1'000'000;

// Sets member 'id' of 's' to a number, as a struct literal's field stores do.
void SetReal(QBObjectBase* s, int32_t id, double value) {
  RValue* cell = s->GetSlotForWrite(id);
  cell->kind = kKindReal;
  cell->flags = kFlagsAllMember;
  cell->val = value;
}

// One million structs of two numbers each, made and dropped, then a young-generation cycle
// frees them while the game runs. Argument 0 frees on the main thread, 1 hands the batch to the
// collector thread; both count until the freed structs are back in the pools for reuse. The
// counter 'collect_ms' is the main thread's collection step alone, the pause a frame would see.
// The first iteration fills the pools; later ones reuse them, as a game in its stride does.
void BM_SmallStructsAllocRelease1M(benchmark::State& state) {
  const bool threaded = state.range(0) == 1;
  if (threaded) GC_StartThread();
  GC_Init();
  g_GCCycle.multithreaded = g_GCCycle.multithreadedRequested = threaded;
  const bool wasRunning = g_GameRunning;
  g_GameRunning = true;
  const int32_t idX = VariableIdByNameOrAdd("x");
  const int32_t idY = VariableIdByNameOrAdd("y");
  const int32_t liveBefore = g_GCSlotTable.liveCount;
  bool checked = false;
  int64_t collectUs = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < kSmallStructs; ++i) {
      QBObjectBase* s = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
      SetReal(s, idX, i);
      SetReal(s, idY, -i);
    }
    const int64_t t = Timing_Time();
    GC_CollectStep(0);
    collectUs += Timing_Time() - t;
    if (threaded) {
      GC_WaitForThread();
      GC_ProcessDecRefList();
    }
    if (!checked) {
      checked = true;
      if (!g_GCCycle.finished || g_GCSlotTable.liveCount != liveBefore ||
          QBObjectBase_PoolCount(kObjectKindStruct) < kSmallStructs) {
        std::fprintf(stderr, "gc_bench: %d live, %d pooled after release; expected %d live, %d pooled\n",
                     g_GCSlotTable.liveCount, QBObjectBase_PoolCount(kObjectKindStruct), liveBefore,
                     kSmallStructs);
      }
    }
  }
  g_GameRunning = wasRunning;
  state.counters["collect_ms"] =
      benchmark::Counter(static_cast<double>(collectUs) / 1000.0, benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations() * kSmallStructs);
}
BENCHMARK(BM_SmallStructsAllocRelease1M)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)
    ->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);

// The global object (generation 4, in generation 4's set) holding kLiveObjects structs.
QBObjectBase* BuildHeap() {
  static QBObjectBase* root = nullptr;
  if (root != nullptr) return root;
  GC_Init();
  GC_SetBirthGeneration(4);
  root = QBObjectBase_Alloc(kLiveObjects / kFanOut, kKindUndefined, kObjectKindStruct, true);
  GC_SetBirthGeneration(0);
  g_GCGenerations[4].set.Insert(root);
  int32_t made = 0;
  for (uint32_t h = 0; h < kLiveObjects / kFanOut; ++h) {
    QBObjectBase* holder = QBObjectBase_Alloc(kFanOut - 1, kKindUndefined, kObjectKindStruct, true);
    ++made;
    RValue v{};
    v.kind = kKindObject;
    v.pObj = holder;
    PushContextStack(root);
    RValue_Assign(&root->slots[h], &v);
    PopContextStack(1);
    PushContextStack(holder);
    for (uint32_t c = 0; c + 1 < kFanOut; ++c) {
      v.pObj = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
      RValue_Assign(&holder->slots[c], &v);
      ++made;
    }
    PopContextStack(1);
  }
  g_GCCycle.multithreaded = g_GCCycle.multithreadedRequested = false;
  GC_Collect();  // settle generations before measuring
  if (g_GCSlotTable.liveCount != made + 1) {
    std::fprintf(stderr, "gc_bench: %d live objects after a collection, expected %d\n",
                 g_GCSlotTable.liveCount, made + 1);
  }
  return root;
}

void BM_FullCollection1M(benchmark::State& state) {
  BuildHeap();
  for (auto _ : state) {
    GC_Collect();
    benchmark::DoNotOptimize(g_GCSlotTable.liveCount);
  }
  state.counters["live"] = g_GCSlotTable.liveCount;
  state.SetItemsProcessed(state.iterations() * g_GCSlotTable.liveCount);
}
BENCHMARK(BM_FullCollection1M)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_LongestIncrementalStep1M(benchmark::State& state) {
  BuildHeap();
  g_GCCycle.stepBudgetUs = kGCStepBudgetUs;
  for (auto _ : state) {
    int64_t longest = 0;
    int32_t steps = 0;
    g_GCCycle.nextTop = 4;
    do {
      int64_t t = Timing_Time();
      GC_CollectStep(-1);
      longest = std::max(longest, Timing_Time() - t);
      ++steps;
    } while (!g_GCCycle.finished);
    state.SetIterationTime(static_cast<double>(longest) / 1e6);
    state.counters["steps"] = steps;
  }
}
BENCHMARK(BM_LongestIncrementalStep1M)->UseManualTime()->Unit(benchmark::kMicrosecond)
    ->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);

// What a two-member struct costs in memory, all told (record, map, entry array, value cells; its
// table slot aside): 100,000 made as the first benchmark makes them, read off the value layer's
// counters, then freed again. The counter 'bytes_per_object' is the figure; the time is the
// making and the freeing.
void BM_SmallStructBytes(benchmark::State& state) {
  GC_Init();
  g_GCCycle.multithreaded = g_GCCycle.multithreadedRequested = false;
  const int32_t idX = VariableIdByNameOrAdd("x");
  const int32_t idY = VariableIdByNameOrAdd("y");
  constexpr int32_t kStructs = 100'000;
  std::vector<QBObjectBase*> made(kStructs);
  double bytes = 0;
  for (auto _ : state) {
    const int64_t before = ValueMemory_BytesInUse();
    for (int32_t i = 0; i < kStructs; ++i) {
      made[static_cast<size_t>(i)] = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
      SetReal(made[static_cast<size_t>(i)], idX, i);
      SetReal(made[static_cast<size_t>(i)], idY, -i);
    }
    bytes = static_cast<double>(ValueMemory_BytesInUse() - before) / kStructs;
    for (QBObjectBase* s : made) s->Free(false);
    QBObjectBase_DrainPools();
  }
  if (bytes <= 0) state.SkipWithError("the structs were not counted");
  state.counters["bytes_per_object"] = bytes;
  state.SetItemsProcessed(state.iterations() * kStructs);
}
BENCHMARK(BM_SmallStructBytes)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
