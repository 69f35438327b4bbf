// Costs of the walks every frame makes over a room's instances: an event pass that skips gone
// instances by their flags, and the motion step that reads each instance's speeds, friction and
// gravity. Both walk the published active list of the current room from the tail, as the event
// passes and the step do; the per-instance cost is what changes with where the fields live.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "instance/instance_list.h"
#include "instance/instance_state.h"
#include "platform/thread.h"
#include "value/gc.h"
#include "value/instance.h"

namespace {

// A room's worth of instances, linked into one list made current. Made once per size and kept
// for the process, as a room keeps its instances for many frames.
ActiveInstanceList* RoomOf(int32_t count) {
  static std::vector<std::pair<int32_t, std::unique_ptr<ActiveInstanceList>>> rooms;
  for (auto& [n, list] : rooms) {
    if (n == count) return list.get();
  }
  static bool ready = false;
  if (!ready) {
    Thread_MarkMainThread();
    GC_Init();
    ready = true;
  }
  auto owned = std::make_unique<ActiveInstanceList>();
  ActiveInstanceList* list = owned.get();
  for (int32_t i = 0; i < count; ++i) {
    auto* instance = new CInstance(static_cast<float>(i % 640), static_cast<float>(i / 640),
                                   100000 + i, -1, false);
    CInstance_SetDirection(instance, 0.0f);  // its motion set, as every created instance has
    ActiveList_Append(list, instance);
  }
  rooms.emplace_back(count, std::move(owned));
  return list;
}

// An event pass: every instance not gone is visited (here: counted).
void BM_EventPassSkipTest(benchmark::State& state) {
  ActiveInstanceList* list = RoomOf(static_cast<int32_t>(state.range(0)));
  ActiveList_SetCurrent(list);
  for (auto _ : state) {
    int64_t visited = 0;
    for (CInstance* i = ActiveList_Current()->tail; i != nullptr; i = i->listPrev) {
      if (!CInstance_IsGone(i)) ++visited;
    }
    benchmark::DoNotOptimize(visited);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  ActiveList_SetCurrent(nullptr);
}
BENCHMARK(BM_EventPassSkipTest)->Arg(1000)->Arg(10000)->Arg(100000);

// The motion step of instances at rest (no friction, no gravity, no speed): the common case,
// where the cost is reading the fields.
void BM_MotionStepAtRest(benchmark::State& state) {
  ActiveInstanceList* list = RoomOf(static_cast<int32_t>(state.range(0)));
  ActiveList_SetCurrent(list);
  for (auto _ : state) {
    for (CInstance* i = ActiveList_Current()->tail; i != nullptr; i = i->listPrev) {
      if (CInstance_IsGone(i)) continue;
      CInstance_ApplyFrictionGravity(i);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  ActiveList_SetCurrent(nullptr);
}
BENCHMARK(BM_MotionStepAtRest)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace
