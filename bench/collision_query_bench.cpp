// Collision queries against a crowded room: 10,000 instances of 50 objects at fixed random
// places over 4096 x 4096, each a 16 x 16 box, and one probe instance that asks. place_meeting
// moves the probe to a trial place and asks the collision tree; collision_rectangle asks the
// tree about a 32 x 32 rectangle. Each runs against a plain loop over the same instances with
// the same per-instance test, in the same run, so the table shows what the tree saves. The
// game is written by the test-support writer and loaded through the real passes; every query
// set is checked once against the loop before it is timed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench_room.h"
#include "game/data_file.h"
#include "game/run_flow.h"
#include "game/runner_startup.h"
#include "host/process_state.h"
#include "instance/collision_queries.h"
#include "instance/collision_tests.h"
#include "instance/instance_state.h"
#include "instance/object_types.h"
#include "room/room.h"
#include "room/room_list.h"
#include "support/capture_console.h"
#include "support/data_file_writer.h"
#include "support/game_image.h"
#include "support/loaded_game.h"
#include "support/texture_blob_encoder.h"
#include "platform/console.h"
#include "value/instance.h"
#include "vm/errors.h"
#include "vm/scripts.h"

namespace {

constexpr int32_t kInstances = 10000;
constexpr int32_t kObjects = 50;
constexpr int32_t kRoomSize = 4096;
constexpr int32_t kBox = 16;
constexpr int32_t kQueries = 1024;   // trial places, cycled through
constexpr float kRectSize = 32.0f;   // collision_rectangle's query square
constexpr int32_t kTargetAll = -3;

struct Query {
  float x, y;
  int32_t target;
};

// The loaded room and its probe; made once for the process.
struct World {
  bool ready = false;
  std::string error;
  CInstance* probe = nullptr;
  std::vector<Query> queries;
};

bool Load(World* world) {
  test::ConsoleCapture debug(g_pDebugConsole), runtime(g_pRuntimeConsole), output(g_pOutputConsole);
  GameStateRequest = kGameStateRunning;
  g_RunningFlag = true;
  test::DataFileWriter w;
  w.AddScript("kxl_Script____struct___1", w.AddCode("kxl_Script____struct___1", "exit.i\n"), true);
  const int32_t box = Bench_AddBoxSprite(w, kBox);
  for (int32_t k = 0; k < kObjects; ++k) {
    w.AddObject({.name = "obj_" + std::to_string(k), .sprite = box});
  }
  const int32_t probeObject = w.AddObject({.name = "obj_probe", .sprite = box});
  test::RoomDef room;
  room.name = "rm_crowd";
  room.width = room.height = kRoomSize;
  test::RoomLayerDef layer;
  layer.name = "Instances";
  std::mt19937 rng(4096);
  std::uniform_int_distribution<int32_t> place(0, kRoomSize - kBox);
  room.instances.push_back({.x = 0, .y = 0, .object = probeObject, .id = 100000});
  layer.instanceIds.push_back(100000);
  for (int32_t i = 0; i < kInstances; ++i) {
    const int32_t id = 100001 + i;
    room.instances.push_back({.x = place(rng), .y = place(rng), .object = i % kObjects, .id = id});
    layer.instanceIds.push_back(id);
  }
  room.layers.push_back(layer);
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
  const auto consoles = [&] { return debug.text + runtime.text + output.text; };
  world->probe = Bench_StartFirstRoom(w, 100000, consoles, &world->error);
  if (world->probe == nullptr) return false;
  std::uniform_real_distribution<float> at(0.0f, static_cast<float>(kRoomSize - kBox));
  for (int32_t q = 0; q < kQueries; ++q) {
    // Half the queries ask about all instances, half about one object (200 instances).
    world->queries.push_back({at(rng), at(rng), q % 2 == 0 ? kTargetAll : (q / 2) % kObjects});
  }
  return true;
}

World& TheWorld() {
  static World world;
  if (!world.ready && world.error.empty()) world.ready = Load(&world);
  return world;
}

// The plain loop: every instance of the target, tested one by one.
template <typename Test>
bool AnyOf(int32_t target, Test&& test) {
  if (target == kTargetAll) {
    for (CInstance* i = Room_Current()->ActiveFirst(); i != nullptr; i = CRoom::ActiveNext(i)) {
      if ((i->instanceFlags & kInstanceFlagsSkipped) == 0 && test(i)) return true;
    }
    return false;
  }
  for (auto* node = Object_Get(target)->allInstances.First(); node != nullptr && node->item != nullptr;
       node = node->next) {
    if ((node->item->instanceFlags & kInstanceFlagsSkipped) == 0 && test(node->item)) return true;
  }
  return false;
}

bool PlaceMeetingByLoop(CInstance* probe, const Query& q) {
  const float x = probe->x, y = probe->y;
  CInstance_SetPosition(probe, q.x, q.y);
  const bool met = AnyOf(q.target, [&](CInstance* i) { return CInstance_CollideInstance(i, probe, true); });
  CInstance_SetPosition(probe, x, y);
  return met;
}

bool RectangleByLoop(CInstance* probe, const Query& q) {
  return AnyOf(q.target, [&](CInstance* i) {
    return i != probe && CInstance_CollideRect(i, q.x, q.y, q.x + kRectSize, q.y + kRectSize, false);
  });
}

bool PlaceMeetingByTree(CInstance* probe, const Query& q) {
  return Command_PlaceMeeting(probe, q.target, q.x, q.y);
}

bool RectangleByTree(CInstance* probe, const Query& q) {
  return Command_CollisionRectangle(probe, q.x, q.y, q.x + kRectSize, q.y + kRectSize, q.target,
                                    false, true, nullptr) != nullptr;
}

using Ask = bool (*)(CInstance*, const Query&);

// Checks the query set against the loop once, then times 'ask' over it: items are queries.
// Argument 0 takes the queries about all instances, 1 those about one object.
void RunQueries(benchmark::State& state, Ask ask, Ask loop) {
  World& world = TheWorld();
  if (!world.ready) {
    state.SkipWithError(world.error.c_str());
    return;
  }
  std::vector<Query> queries;
  for (const Query& q : world.queries) {
    if ((q.target == kTargetAll) == (state.range(0) == 0)) queries.push_back(q);
  }
  int32_t hits = 0;
  for (const Query& q : queries) {
    const bool got = ask(world.probe, q);
    if (got != loop(world.probe, q)) {
      state.SkipWithError("an answer differs from the plain loop's");
      return;
    }
    hits += got;
  }
  size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ask(world.probe, queries[k]));
    k = (k + 1) % queries.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(queries.size());
}

void BM_PlaceMeetingTree(benchmark::State& state) {
  RunQueries(state, PlaceMeetingByTree, PlaceMeetingByLoop);
}
void BM_PlaceMeetingLoop(benchmark::State& state) {
  RunQueries(state, PlaceMeetingByLoop, PlaceMeetingByTree);
}
void BM_CollisionRectangleTree(benchmark::State& state) {
  RunQueries(state, RectangleByTree, RectangleByLoop);
}
void BM_CollisionRectangleLoop(benchmark::State& state) {
  RunQueries(state, RectangleByLoop, RectangleByTree);
}

BENCHMARK(BM_PlaceMeetingTree)->ArgName("one_object")->Arg(0)->Arg(1);
BENCHMARK(BM_PlaceMeetingLoop)->ArgName("one_object")->Arg(0)->Arg(1);
BENCHMARK(BM_CollisionRectangleTree)->ArgName("one_object")->Arg(0)->Arg(1);
BENCHMARK(BM_CollisionRectangleLoop)->ArgName("one_object")->Arg(0)->Arg(1);

}  // namespace

// The hooks are filled first; the game is unloaded after the runs, so nothing of it is left for the static destructors.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Runner_InstallHooks();  // the layers' hooks tables, as the runner's start-up fills them
  benchmark::RunSpecifiedBenchmarks();
  if (TheWorld().ready) {
    test::ConsoleCapture debug(g_pDebugConsole), runtime(g_pRuntimeConsole), output(g_pOutputConsole);
    test::EndAndUnloadGame();
  }
  benchmark::Shutdown();
  return 0;
}
