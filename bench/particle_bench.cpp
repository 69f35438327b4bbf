// Particles through the real runner: a game of one particle system holding N live particles
// (the disk shape at size 0.25, spread over an 800 x 600 room by a burst, each moving at up to
// one pixel a step in a random direction and living longer than the run), updated and drawn
// every frame, played by the kestrum-runner executable in a window of a private X server
// (Xvfb; OpenGL on Mesa's llvmpipe). Beside it the Love2D anchor (particles_love/: one
// ParticleSystem of the same count, image, size and life) runs under the same server when
// `love` is installed. Both are timed from outside: the time between the lines each prints in
// frames 30 and 150, over 120 frames. Each run checks its answer once: the game logs its
// particle count, which must be N.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bunnymark_game.h"
#include "child_process.h"
#include "support/data_file_writer.h"
#include "support/game_harness.h"
#include "support/xvfb_server.h"

namespace {

using namespace bench::bunny_detail;

constexpr const char* kStartText = "bunnymark start";
constexpr const char* kEndText = "bunnymark:";
constexpr double kTimedFrames = 120.0;

test::XvfbServer& Server() {
  static test::XvfbServer server(1024, 768);
  return server;
}

double OutsideFrameMs(int64_t startUs, int64_t endUs) {
  if (startUs < 0 || endUs <= startUs) return -1;
  return static_cast<double>(endUs - startUs) / 1000.0 / kTimedFrames;
}

// The controller makes the system in its Create event and logs "particles <count>" first.
bool BuildParticleGame(test::DataFileWriter& w, int32_t count) {
  w.gen8().windowWidth = 800;
  w.gen8().windowHeight = 600;
  w.gen8().infoFlags = 0;
  w.gen8().projectName = "particles";
  w.gen8().gameSpeed = 1000.0f;
  auto call = [](const std::string& f, const std::vector<std::string>& a) { return Drop(Call(f, a)); };
  const std::string t = Self("t"), ps = Self("ps"), e = Self("e");
  const std::string create =
      call("random_set_seed", {Int(1)}) + "push.i 0\nconv.i.v\npop.v.v global.frame\n" +
      SetSelf("ps", Call("part_system_create", {})) + SetSelf("t", Call("part_type_create", {})) +
      call("part_type_shape", {t, Int(1)}) +
      call("part_type_size", {t, Num(0.25), Num(0.25), Num(0), Num(0)}) +
      call("part_type_life", {t, Int(100000), Int(100000)}) +
      call("part_type_speed", {t, Num(0), Num(1), Num(0), Num(0)}) +
      call("part_type_direction", {t, Num(0), Num(360), Num(0), Num(0)}) +
      SetSelf("e", Call("part_emitter_create", {ps})) +
      call("part_emitter_region", {ps, e, Num(0), Num(800), Num(0), Num(600), Int(0), Int(0)}) +
      call("part_emitter_burst", {ps, e, t, Int(count)}) +
      call("show_debug_message",
           {"push.s \"particles \"\nconv.s.v\n" +
            Call("string", {Call("part_particles_count", {ps})}) + "add.v.v\n"}) +
      "exit.i\n";
  const int32_t createCode = w.AddCode("gml_Object_obj_controller_Create_0", create);
  const int32_t stepCode = w.AddCode("gml_Object_obj_controller_Step_0", ControllerStep() + "exit.i\n");
  if (createCode < 0 || stepCode < 0) return false;
  test::ObjectDef controller{.name = "obj_controller"};
  controller.events = {{0, 0, createCode}, {3, 0, stepCode}};
  test::RoomDef room;
  room.name = "rm_particles";
  room.width = 800;
  room.height = 600;
  room.speed = 1000;
  room.instances.push_back({.x = 0, .y = 0, .object = w.AddObject(controller), .id = 100001});
  test::RoomLayerDef layer;
  layer.name = "Instances";
  layer.instanceIds = {100001};
  room.layers.push_back(layer);
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
  return true;
}

void BM_Particles(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    test::XvfbServer& server = Server();
    if (!server.Running()) {
      state.SkipWithError("Xvfb could not be started");
      return;
    }
    setenv("DISPLAY", server.Display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    test::GameHarness h;
    test::DataFileWriter w;
    if (!BuildParticleGame(w, count) || !h.Write(w)) {
      state.SkipWithError(w.error().c_str());
      return;
    }
    test::GameRunOptions options;
    options.videoDriver = "x11";
    options.timeoutMs = 600'000;
    options.timeLogTexts = {kStartText, kEndText};
    const test::GameRunResult r = h.Run(options, "particles");
    const double ours = OutsideFrameMs(r.logTextTimesUs[0], r.logTextTimesUs[1]);
    if (r.timedOut || r.exitCode != 0 || ours <= 0 ||
        r.log.find("particles " + std::to_string(count) + "\n") == std::string::npos) {
      state.SkipWithError(("no checked frame time: " + r.log.substr(0, 300)).c_str());
      return;
    }
    state.SetIterationTime(ours / 1000.0);
    state.counters["frame_ms"] = ours;
    std::string out;
    std::vector<int64_t> seen;
    const int status = bench::RunTimed({"love", KR_BENCH_SOURCE_DIR "/particles_love",
                                 std::to_string(count)},
                                {kStartText, kEndText}, 600'000, &out, &seen);
    const double love = OutsideFrameMs(seen[0], seen[1]);
    if (status == 0 && love > 0) {
      state.counters["love_frame_ms"] = love;
      state.counters["ours_over_love"] = ours / love;
    } else {
      state.SetLabel(("love gave no frame time: " + out.substr(0, 100)).c_str());
    }
  }
}

BENCHMARK(BM_Particles)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Arg(10000)->Arg(100000);

}  // namespace
