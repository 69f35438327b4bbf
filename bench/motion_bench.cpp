// move_contact_solid among 1,000 solid instances: 16 x 16 boxes at fixed random places over a
// 1024 x 1024 room, and one probe that starts from free places in random directions. Each call
// steps one pixel at a time asking the collision tree whether the next place is free, so the
// time per call grows with the distance travelled: the counters give the mean steps per call.
// The anchor is the same contact stepped with a plain loop over the instances as its free
// test. Every start is checked once before timing: the probe ends where the loop's contact
// ends, free, with the next step blocked or after the full step count. The game is written by the test-support writer and loaded
// through the real passes.
#include <benchmark/benchmark.h>

#include <cmath>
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
#include "instance/motion_commands.h"
#include "instance/object_types.h"
#include "platform/console.h"
#include "room/room.h"
#include "room/room_list.h"
#include "support/capture_console.h"
#include "support/data_file_writer.h"
#include "support/game_image.h"
#include "support/loaded_game.h"
#include "support/texture_blob_encoder.h"
#include "value/instance.h"
#include "vm/errors.h"
#include "vm/scripts.h"

namespace {

constexpr int32_t kSolids = 1000;
constexpr int32_t kRoomSize = 1024;
constexpr int32_t kBox = 16;
constexpr int32_t kStarts = 512;

struct Start {
  float x, y, direction;
};

struct World {
  bool ready = false;
  std::string error;
  CInstance* probe = nullptr;
  std::vector<Start> starts;
};

bool Load(World* world) {
  test::ConsoleCapture debug(g_pDebugConsole), runtime(g_pRuntimeConsole), output(g_pOutputConsole);
  GameStateRequest = kGameStateRunning;
  g_RunningFlag = true;
  test::DataFileWriter w;
  w.AddScript("kxl_Script____struct___1", w.AddCode("kxl_Script____struct___1", "exit.i\n"), true);
  const int32_t box = Bench_AddBoxSprite(w, kBox);
  const int32_t solid = w.AddObject({.name = "obj_wall", .sprite = box, .solid = true});
  const int32_t probeObject = w.AddObject({.name = "obj_probe", .sprite = box});
  test::RoomDef room;
  room.name = "rm_walls";
  room.width = room.height = kRoomSize;
  test::RoomLayerDef layer;
  layer.name = "Instances";
  std::mt19937 rng(1000);
  std::uniform_int_distribution<int32_t> place(0, kRoomSize - kBox);
  room.instances.push_back({.x = 0, .y = 0, .object = probeObject, .id = 100000});
  layer.instanceIds.push_back(100000);
  for (int32_t i = 0; i < kSolids; ++i) {
    const int32_t id = 100001 + i;
    room.instances.push_back({.x = place(rng), .y = place(rng), .object = solid, .id = id});
    layer.instanceIds.push_back(id);
  }
  room.layers.push_back(layer);
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
  const auto consoles = [&] { return debug.text + runtime.text + output.text; };
  world->probe = Bench_StartFirstRoom(w, 100000, consoles, &world->error);
  if (world->probe == nullptr) return false;
  std::uniform_real_distribution<float> at(0.0f, static_cast<float>(kRoomSize - kBox));
  std::uniform_real_distribution<float> turn(0.0f, 360.0f);
  while (static_cast<int32_t>(world->starts.size()) < kStarts) {
    const Start s{std::floor(at(rng)), std::floor(at(rng)), turn(rng)};
    if (Command_PlaceFree(world->probe, s.x, s.y)) world->starts.push_back(s);
  }
  return true;
}

World& TheWorld() {
  static World world;
  if (!world.ready && world.error.empty()) world.ready = Load(&world);
  return world;
}

// The plain loop's free test: self at (x, y) meets no solid instance.
bool FreeByLoop(CInstance* probe, float x, float y) {
  const float ox = probe->x, oy = probe->y;
  CInstance_SetPosition(probe, x, y);
  bool met = false;
  for (CInstance* i = Room_Current()->ActiveFirst(); i != nullptr && !met;
       i = CRoom::ActiveNext(i)) {
    met = i != probe && (i->instanceFlags & kInstanceFlagsSkipped) == 0 &&
          CInstance_HasFlag(i, kInstanceFlagSolid) && CInstance_CollideInstance(i, probe, true);
  }
  CInstance_SetPosition(probe, ox, oy);
  return !met;
}

// The contact stepped with the plain loop (the steps of Command_MoveContact).
void ContactByLoop(CInstance* probe, float direction, float maxdist) {
  const float r = direction * 3.1415927f / 180.0f;
  const float dx = std::cos(r), dy = -std::sin(r);
  if (!FreeByLoop(probe, probe->x, probe->y)) return;
  const int32_t n = maxdist <= 0 ? 1000 : static_cast<int32_t>(std::nearbyint(maxdist));
  for (int32_t i = 0; i < n; ++i) {
    const float nx = probe->x + dx, ny = probe->y + dy;
    if (!FreeByLoop(probe, nx, ny)) return;
    CInstance_SetPosition(probe, nx, ny);
  }
}

// Runs the contact from every start once: false when one ends overlapping, or short of its
// steps with the next step free. 'steps' gets the pixels moved in all.
bool CheckContacts(World& world, float maxdist, double* steps) {
  CInstance* p = world.probe;
  *steps = 0;
  for (const Start& s : world.starts) {
    CInstance_SetPosition(p, s.x, s.y);
    ContactByLoop(p, s.direction, maxdist);
    const float loopX = p->x, loopY = p->y;
    CInstance_SetPosition(p, s.x, s.y);
    Command_MoveContact(p, s.direction, maxdist, false);
    if (p->x != loopX || p->y != loopY) return false;
    const double moved = std::hypot(p->x - s.x, p->y - s.y);
    *steps += std::round(moved);
    const float r = s.direction * 3.1415927f / 180.0f;
    const bool full = std::round(moved) >= (maxdist <= 0 ? 1000.0 : maxdist);
    if (!Command_PlaceFree(p, p->x, p->y)) return false;
    if (!full && Command_PlaceFree(p, p->x + std::cos(r), p->y - std::sin(r))) return false;
  }
  return true;
}

using Contact = void (*)(CInstance* probe, float direction, float maxdist);

void ContactByCommand(CInstance* probe, float direction, float maxdist) {
  Command_MoveContact(probe, direction, maxdist, false);
}

// Argument: maxdist (0 for the default limit of 1000 steps).
void RunContacts(benchmark::State& state, Contact contact) {
  World& world = TheWorld();
  if (!world.ready) {
    state.SkipWithError(world.error.c_str());
    return;
  }
  const auto maxdist = static_cast<float>(state.range(0));
  double steps = 0;
  if (!CheckContacts(world, maxdist, &steps)) {
    state.SkipWithError("a contact differs from the loop's, ends overlapping or stops early");
    return;
  }
  CInstance* p = world.probe;
  size_t k = 0;
  for (auto _ : state) {
    const Start& s = world.starts[k];
    CInstance_SetPosition(p, s.x, s.y);
    contact(p, s.direction, maxdist);
    benchmark::DoNotOptimize(p->x);
    k = (k + 1) % world.starts.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["steps_per_call"] = steps / static_cast<double>(world.starts.size());
}

void BM_MoveContactSolid(benchmark::State& state) { RunContacts(state, ContactByCommand); }
void BM_MoveContactLoop(benchmark::State& state) { RunContacts(state, ContactByLoop); }

BENCHMARK(BM_MoveContactSolid)->ArgName("maxdist")->Arg(0)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoveContactLoop)->ArgName("maxdist")->Arg(0)->Arg(32)->Unit(benchmark::kMicrosecond);

}  // namespace

// The hooks are filled first; the game is unloaded after the runs, so nothing of it is left for
// the static destructors.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Runner_InstallHooks();
  benchmark::RunSpecifiedBenchmarks();
  if (TheWorld().ready) {
    test::ConsoleCapture debug(g_pDebugConsole), runtime(g_pRuntimeConsole), output(g_pOutputConsole);
    test::EndAndUnloadGame();
  }
  benchmark::Shutdown();
  return 0;
}
