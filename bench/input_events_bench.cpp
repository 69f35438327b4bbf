// One input step with 10,000 instances of 20 objects that all handle Keyboard and Mouse events:
// IO_Update turns the window events of the step into its state, then the keyboard and mouse
// stages raise the events (every instance gets Keyboard, Key Press and the global held-button
// event, the instances under the pointer the held event, every instance the enter-and-leave
// test). The events run empty code, so the time is the input's and the dispatch's own. The game
// is written by the test data-file writer and loaded in-process by the real loader. Beside the
// time, the counter "io_update_allocations" counts the allocations IO_Update asked of the memory
// manager over all iterations (it must ask none): while it runs every request is refused and
// counted.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "bench_room.h"
#include "game/run_input_events.h"
#include "game/runner_startup.h"
#include "host/io_state.h"
#include "input/io_main.h"
#include "platform/memory_manager.h"
#include "platform/thread.h"
#include "value/gc.h"

namespace {

int64_t g_refused = 0;

// IO_Update with every memory request refused; answers the requests it made.
int64_t GuardedIoUpdate() {
  const int64_t before = g_refused;
  MemoryManager::SetFailureCallback([](const char*, bool) { ++g_refused; });
  MemoryManager::SetRequestLimit(0);
  IO_Update();
  MemoryManager::SetRequestLimit(UINT64_MAX);
  MemoryManager::SetFailureCallback(nullptr);
  return g_refused - before;
}

constexpr int32_t kWorld = 2048;
constexpr int32_t kSize = 16;
constexpr int32_t kObjects = 20;
constexpr int32_t kInstances = 10000;
constexpr int32_t kKeyboard = 5, kMouse = 6, kKeyPress = 9;

void WriteGame(test::DataFileWriter& w) {
  const int32_t sprite = Bench_AddBoxSprite(w, kSize);
  const int32_t event = w.AddCode("gml_Object_obj_Input", "exit.i\n");
  for (int32_t k = 0; k < kObjects; ++k) {
    test::ObjectDef def;
    def.name = "obj_" + std::to_string(k);
    def.sprite = sprite;
    def.events = {{kKeyboard, 65, event}, {kKeyPress, 65, event}, {kKeyboard, 1, event},
                  {kMouse, 0, event},     {kMouse, 50, event},    {kMouse, 10, event},
                  {kMouse, 11, event}};
    w.AddObject(def);
  }
  test::RoomDef room;
  room.name = "rm_crowd";
  room.width = kWorld;
  room.height = kWorld;
  std::mt19937 rng(2048);
  std::uniform_int_distribution<int32_t> place(0, kWorld - kSize - 1);
  for (int32_t i = 0; i < kInstances; ++i) {
    room.instances.push_back(
        {.x = place(rng), .y = place(rng), .object = i % kObjects, .id = 100001 + i});
  }
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
  w.gen8().lastInstanceId = 100000 + kInstances;
}

// Loaded once for the process, as a game keeps its room for many steps.
const std::string& LoadScene() {
  static const std::string error = [] {
    std::string e;
    Thread_MarkMainThread();
    MemoryManager::Init();
    GC_Init();
    g_GCCycle.multithreaded = g_GCCycle.multithreadedRequested = false;
    Runner_InstallHooks();
    IO_Init();
    test::DataFileWriter w;
    WriteGame(w);
    Bench_StartGame(w, [] { return std::string(); }, &e);
    return e;
  }();
  return error;
}

// The window events of one step: A goes down on even steps and up on odd ones, the left button
// is held throughout, and the pointer moves across the room.
void FeedWindowEvents(int64_t step) {
  if (step % 2 == 0) {
    IO_OnKeyDown(65, false);
  } else {
    IO_OnKeyUp(65);
  }
  if (step == 0) IO_OnMouseButtonDown(1, 0, 0);
  IO_OnMouseMove(static_cast<int32_t>((step * 37) % kWorld), static_cast<int32_t>((step * 53) % kWorld));
}

void BM_InputStep(benchmark::State& state) {
  if (!LoadScene().empty()) {
    state.SkipWithError(LoadScene().c_str());
    return;
  }
  int64_t step = 0;
  int64_t updateAllocations = 0;
  for (auto _ : state) {
    FeedWindowEvents(step++);
    updateAllocations += GuardedIoUpdate();
    Keyboard_ProcessEvents();
    Mouse_ProcessEvents();
  }
  state.counters["instances"] = kInstances;
  state.counters["io_update_allocations"] = static_cast<double>(updateAllocations);
  if (updateAllocations != 0) state.SkipWithError("IO_Update allocated");
}
BENCHMARK(BM_InputStep)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// IO_Update alone: the pending copy into the step's state (with the guard's two settings).
void BM_IoUpdate(benchmark::State& state) {
  if (!LoadScene().empty()) {
    state.SkipWithError(LoadScene().c_str());
    return;
  }
  int64_t step = 0;
  int64_t allocations = 0;
  for (auto _ : state) {
    FeedWindowEvents(step++);
    allocations += GuardedIoUpdate();
  }
  state.counters["io_update_allocations"] = static_cast<double>(allocations);
  if (allocations != 0) state.SkipWithError("IO_Update allocated");
}
BENCHMARK(BM_IoUpdate)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
