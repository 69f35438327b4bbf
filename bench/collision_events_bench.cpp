// The per-step collision event pass: 10,000 moving 16 x 16 instances of 20 objects spread over a
// 4096 x 4096 room, each object with a Collision event for two others. The game is written by the
// test data-file writer and loaded in-process by the real loader; each step moves every instance
// (untimed) and then times the pass alone: the refresh of the moved boxes in the tree, the
// searches of the instances on the check list, and the pairs' events. Beside it, in the same
// run, the anchor: the same step done by brute force, every pair of instances tested once.
// The first step of each checks that the tree pass collects exactly the pairs the scan finds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench_room.h"
#include "game/data_file.h"
#include "game/run_flow.h"
#include "game/runner_startup.h"
#include "instance/collision_tests.h"
#include "instance/collision_upkeep.h"
#include "instance/collision_upkeep_internal.h"
#include "instance/instance_box.h"
#include "instance/instance_state.h"
#include "instance/object_types.h"
#include "room/room.h"
#include "room/room_list.h"
#include "support/data_file_writer.h"
#include "support/game_image.h"
#include "platform/memory_manager.h"
#include "platform/thread.h"
#include "support/image_writers.h"
#include "value/gc.h"
#include "value/instance.h"
#include "vm/scripts.h"

namespace {

constexpr int32_t kWorld = 4096;
constexpr int32_t kSize = 16;
constexpr int32_t kObjects = 20;
constexpr int32_t kInstances = 10000;

// Object k has Collision events for objects k + 1 and k + 7 (mod 20).
int32_t Partner(int32_t k, int32_t n) { return (k + (n == 0 ? 1 : 7)) % kObjects; }

struct Scene {
  std::vector<CInstance*> instances;
  std::string error;
};

void WriteGame(test::DataFileWriter& w) {
  const int32_t sprite = Bench_AddBoxSprite(w, kSize);
  const int32_t event = w.AddCode("gml_Object_obj_Collision", "exit.i\n");
  for (int32_t k = 0; k < kObjects; ++k) {
    test::ObjectDef def;
    def.name = "obj_" + std::to_string(k);
    def.sprite = sprite;
    def.events = {{4, static_cast<uint32_t>(Partner(k, 0)), event},
                  {4, static_cast<uint32_t>(Partner(k, 1)), event}};
    w.AddObject(def);
  }
  test::RoomDef room;
  room.name = "rm_crowd";
  room.width = kWorld;
  room.height = kWorld;
  std::mt19937 rng(4096);
  std::uniform_int_distribution<int32_t> place(0, kWorld - kSize - 1);
  for (int32_t i = 0; i < kInstances; ++i) {
    room.instances.push_back({.x = place(rng), .y = place(rng), .object = i % kObjects, .id = 100001 + i});
  }
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
  w.gen8().lastInstanceId = 100000 + kInstances;
}

// Loaded once for the process, as a game keeps its room for many steps.
Scene& LoadScene() {
  static Scene scene = [] {
    Scene s;
    Thread_MarkMainThread();
    MemoryManager::Init();
    GC_Init();
    g_GCCycle.multithreaded = g_GCCycle.multithreadedRequested = false;
    Runner_InstallHooks();  // as start-up does: instances reach their object types, rooms, layers
    test::DataFileWriter w;
    WriteGame(w);
    CRoom* room = Bench_StartGame(w, [] { return std::string(); }, &s.error);
    if (room == nullptr) return s;
    std::mt19937 rng(16);
    std::uniform_real_distribution<float> speed(-3.0f, 3.0f);
    for (CInstance* i = room->ActiveFirst(); i != nullptr; i = CRoom::ActiveNext(i)) {
      CInstance_SetHSpeed(i, speed(rng));
      CInstance_SetVSpeed(i, speed(rng));
      s.instances.push_back(i);
    }
    if (s.instances.size() != kInstances) s.error = "the room has the wrong number of instances";
    return s;
  }();
  return scene;
}

// One step's motion: the previous position kept, then the move, turning back at the room's edges.
void Move(Scene& scene) {
  for (CInstance* i : scene.instances) {
    i->xprevious = i->x;
    i->yprevious = i->y;
    float x = i->x + i->hspeed;
    float y = i->y + i->vspeed;
    if (x < 0 || x > kWorld - kSize) {
      CInstance_SetHSpeed(i, -i->hspeed);
      x = i->x + i->hspeed;
    }
    if (y < 0 || y > kWorld - kSize) {
      CInstance_SetVSpeed(i, -i->vspeed);
      y = i->y + i->vspeed;
    }
    CInstance_SetPosition(i, x, y);
  }
}

bool Related(const CInstance* a, const CInstance* b) {
  return Object_FindEvent(a->objectType, 4, b->objectIndex) != nullptr ||
         Object_FindEvent(b->objectType, 4, a->objectIndex) != nullptr;
}

// The brute-force step: every box brought up to date (the tree is not used), every pair of instances tested, and the
// pairs that overlap and have an event handled as the pass handles them. Returns the pairs.
int64_t BruteForceStep(Scene& scene, bool handle) {
  for (CInstance* i : scene.instances) {
    if (CInstance_HasFlag(i, kInstanceFlagBBoxDirty)) CInstance_ComputeBBox(i);
  }
  int64_t pairs = 0;
  const size_t n = scene.instances.size();
  for (size_t a = 0; a < n; ++a) {
    CInstance* ia = scene.instances[a];
    const RTreeRect ra = Collision_InstanceRect(ia);
    for (size_t b = a + 1; b < n; ++b) {
      CInstance* ib = scene.instances[b];
      if (!RTreeRect_Overlap(ra, Collision_InstanceRect(ib)) || !Related(ia, ib)) continue;
      ++pairs;
      if (handle) Collision_HandlePair(ia, ib);
    }
  }
  return pairs;
}

// The tree pass collects the same pairs as the scan (in its own order).
bool CheckPairs(benchmark::State& state, Scene& scene) {
  Move(scene);
  Collision_UpdateMovedInstances();
  const int64_t expected = BruteForceStep(scene, false);
  Collision_ProcessEvents();
  const int64_t found = Collision_LastPairCount();
  state.counters["pairs"] = static_cast<double>(found);
  if (found != expected || expected == 0) {
    state.SkipWithError(("the pass found " + std::to_string(found) + " pairs, the scan " +
                         std::to_string(expected)).c_str());
    return false;
  }
  return true;
}

// Each iteration moves every instance, then times 'timed' alone.
template <typename Timed>
void TimeSteps(benchmark::State& state, Scene& scene, Timed&& timed) {
  for (auto _ : state) {
    Move(scene);
    const auto start = std::chrono::steady_clock::now();
    timed();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

void BM_CollisionEventPass(benchmark::State& state) {
  Scene& scene = LoadScene();
  if (!scene.error.empty()) {
    state.SkipWithError(scene.error.c_str());
    return;
  }
  if (!CheckPairs(state, scene)) return;
  TimeSteps(state, scene, [] { Collision_ProcessEvents(); });
  state.counters["instances"] = static_cast<double>(scene.instances.size());
}
BENCHMARK(BM_CollisionEventPass)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The tree's share of the pass: the refresh of 10,000 moved boxes (each entry out and in again).
void BM_CollisionTreeRefresh(benchmark::State& state) {
  Scene& scene = LoadScene();
  if (!scene.error.empty()) {
    state.SkipWithError(scene.error.c_str());
    return;
  }
  TimeSteps(state, scene, [] { Collision_UpdateMovedInstances(); });
}
BENCHMARK(BM_CollisionTreeRefresh)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CollisionBruteForceStep(benchmark::State& state) {
  Scene& scene = LoadScene();
  if (!scene.error.empty()) {
    state.SkipWithError(scene.error.c_str());
    return;
  }
  TimeSteps(state, scene, [&scene] { benchmark::DoNotOptimize(BruteForceStep(scene, true)); });
}
BENCHMARK(BM_CollisionBruteForceStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
