// tilemap_set and tilemap_get through their built-in handlers, as a script calls them: a loaded
// game's first room holds a 256 x 256 tilemap on a tile set of 64 tiles, and every call names the
// map by id, so each one pays the element lookup, the count and kind checks and (for the store)
// the tile-index check. Each run sweeps the whole map and checks what it read or wrote.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_room.h"
#include "game/runner_startup.h"
#include "platform/console.h"
#include "room/layer.h"
#include "room/room.h"
#include "support/capture_console.h"
#include "support/data_file_writer.h"
#include "support/loaded_game.h"
#include "vm/builtins.h"

namespace {

// Times two script built-ins by calling their handler pointers directly, with no script or
// interpreter in between. Both benchmarks share one lazily built world: the first to ask for it
// loads the generated game, finds the map's id and looks up the handlers, and later calls reuse
// the result. The store sweep is registered first and writes non-zero tile indices into the same
// map that the read sweep then sums. The hooks must be installed before the first load, and
// unloading waits until both have run.
constexpr int32_t kMap = 256;
// Cells handled per sweep, 256 * 256 = 65536; widened to 64 bits before multiplying because it
// scales the item counts.
constexpr int64_t kCells = int64_t{kMap} * kMap;

struct World {
  bool ready = false;
  std::string error;
  int32_t mapId = -1;
  BuiltinHandler set = nullptr, get = nullptr;
};

// Resolves a built-in's name to its id, then to its entry in the function table; an unknown name
// or an id outside the table gives null, which Load turns into an error.
BuiltinHandler Handler(const char* name) {
  int32_t id = -1;
  if (!CodeFindFunctionId(name, &id) || id < 0 || id >= g_BuiltinCount) return nullptr;
  return g_BuiltinFunctions[id].handler;
}

bool Load(World* world) {
  // The captures must outlive Bench_StartGame, since the lambda passed to it reads their text.
  test::ConsoleCapture debug(g_pDebugConsole), runtime(g_pRuntimeConsole), output(g_pOutputConsole);
  test::DataFileWriter w;
  w.AddScript("kxl_Script____struct___1", w.AddCode("kxl_Script____struct___1", "exit.i\n"), true);
  w.gen8().projectVersion = 2;
  w.AddTexture({.blob = test::RawTextureBlob(128, 128, std::vector<uint32_t>(128 * 128, ~0u))});
  w.AddTexturePage({.width = 128, .height = 128, .cropWidth = 128, .cropHeight = 128,
                    .originalWidth = 128, .originalHeight = 128, .texture = 0});
  // Each tile maps to the frame of its own number; 8 columns over 128 pixels make 16-pixel tiles,
  // and 64 of them fill 8 rows.
  std::vector<uint32_t> frames(64);
  for (uint32_t t = 0; t < 64; ++t) frames[t] = t;
  w.AddBackground({.name = "ts_bench", .page = 0, .tileColumns = 8, .tileCount = 64,
                   .tileFrames = frames});
  test::RoomDef room{.name = "rm_bench", .width = kMap * 16, .height = kMap * 16};
  test::RoomLayerDef map{.name = "Tiles", .id = 1, .type = 4, .depth = 100};
  map.tileset = 0;
  map.tilemapWidth = map.tilemapHeight = kMap;
  room.layers = {map};
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
  const auto consoles = [&] { return debug.text + runtime.text + output.text; };
  CRoom* current = Bench_StartGame(w, consoles, &world->error);
  if (current == nullptr) return false;
  // The id is taken from the loaded room's elements, because the handlers look the map up by that
  // element id and not by the layer's.
  for (CLayer* l = current->layers.first; l != nullptr; l = l->next) {
    for (CLayerElement* e = l->elements.first; e != nullptr; e = e->next) {
      if (e->kind == LayerElementKind::Tilemap) world->mapId = e->id;
    }
  }
  world->set = Handler("tilemap_set");
  world->get = Handler("tilemap_get");
  if (world->mapId < 0 || world->set == nullptr || world->get == nullptr) {
    world->error = "no tilemap or no handlers";
    return false;
  }
  return true;
}

World& TheWorld() {
  static World world;
  // A load that failed with an error text is not repeated, so each benchmark reports the same
  // error.
  if (!world.ready && world.error.empty()) world.ready = Load(&world);
  return world;
}

// Fills args from the front in the order given; the array must have room for every value.
void Args(RValue* args, std::initializer_list<double> values) {
  int i = 0;
  for (double v : values) RValue_SetReal(&args[i++], v);
}

void BM_TilemapSet(benchmark::State& state) {
  World& world = TheWorld();
  if (!world.ready) {
    state.SkipWithError(world.error.c_str());
    return;
  }
  RValue args[4], result;
  int64_t stored = 0;
  for (auto _ : state) {
    // Restarted for each sweep, so the check after the loop covers the last sweep alone.
    stored = 0;
    for (int32_t y = 0; y < kMap; ++y) {
      for (int32_t x = 0; x < kMap; ++x) {
        // The index stays within 1 to 63, below the tile count of 64 and never the empty 0: x = y
        // = 255 gives 1 + 510 % 63 = 7.
        Args(args, {static_cast<double>(world.mapId), static_cast<double>(1 + (x + y) % 63),
                    static_cast<double>(x), static_cast<double>(y)});
        world.set(result, nullptr, nullptr, 4, args);
        stored += result.val != 0.0;
      }
    }
  }
  if (stored != kCells) state.SkipWithError("a store was refused");
  state.SetItemsProcessed(state.iterations() * kCells);
}

void BM_TilemapGet(benchmark::State& state) {
  World& world = TheWorld();
  if (!world.ready) {
    state.SkipWithError(world.error.c_str());
    return;
  }
  RValue args[3], result;
  double sum = 0;
  for (auto _ : state) {
    sum = 0;
    for (int32_t y = 0; y < kMap; ++y) {
      for (int32_t x = 0; x < kMap; ++x) {
        Args(args, {static_cast<double>(world.mapId), static_cast<double>(x),
                    static_cast<double>(y)});
        world.get(result, nullptr, nullptr, 3, args);
        sum += result.val;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  // Written as a negation so that a NaN sum fails too.
  if (!(sum > 0)) state.SkipWithError("nothing read");
  state.SetItemsProcessed(state.iterations() * kCells);
}

BENCHMARK(BM_TilemapSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TilemapGet)->Unit(benchmark::kMillisecond);

}  // namespace

// The hooks are filled first; the game is unloaded after the runs.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Runner_InstallHooks();
  benchmark::RunSpecifiedBenchmarks();
  // When no benchmark has asked for the world, this call itself loads it.
  if (TheWorld().ready) {
    test::ConsoleCapture debug(g_pDebugConsole), runtime(g_pRuntimeConsole), output(g_pOutputConsole);
    test::EndAndUnloadGame();
  }
  benchmark::Shutdown();
  return 0;
}
