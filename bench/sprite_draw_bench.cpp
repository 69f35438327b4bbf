// Sprites per frame from a script: an assembled script calls draw_sprite 10,000 or 50,000 times
// with a 26 x 37 sprite at spread positions over an 800 x 600 screen texture on OpenGL (Mesa's
// software rasteriser on SDL's off-screen driver); the frame is presented and read back. Two
// shapes of the loop: "simple" calls draw_sprite, "ext" calls draw_sprite_ext with scale 1,
// angle 0, white and alpha 1 (the transformed path). Each frame is timed whole: script, culling,
// vertex writing, rasterising. The "_tiny_viewport" runs draw the same calls into a 1 x 1
// viewport, so that almost nothing is rasterised: what remains is the script, the sprite
// drawing, the vertex upload and the device's vertex work.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "draw/cull_rect.h"
#include "draw/sprite_draw_builtins.h"
#include "host/gpu_device.h"
#include "platform/memory_manager.h"
#include "render/clear_read_back.h"
#include "render/display.h"
#include "render/render_states.h"
#include "render/textures.h"
#include "render/vertex_batch.h"
#include "gl_frame.h"
#include "script_game.h"
#include "sprite/sprite.h"
#include "sprite/sprite_list.h"
#include "sprite/texture_table.h"

namespace {

constexpr int32_t kWidth = 800, kHeight = 600;
constexpr int32_t kSpriteW = 26, kSpriteH = 37;

// for (i = 0; i < count; i++) body, with local.i the counter.
std::string Loop(const std::string& label, int32_t count, const std::string& body) {
  return "pushint.e 0\npop.v.i local.i\n" + label + "_test:\npushlocal.v local.i\npush.i " +
         std::to_string(count) + "\nset.i.v lt\nbf " + label + "_done\n" + body +
         "pushlocal.v local.i\npushint.e 1\nadd.i.v\npop.v.v local.i\nb " + label + "_test\n" +
         label + "_done:\n";
}

// (i * k) mod m as a value on the stack.
std::string Spread(int32_t k, int32_t m) {
  return "pushlocal.v local.i\npush.i " + std::to_string(k) + "\nmul.i.v\npush.i " +
         std::to_string(m) + "\nmod.i.v\n";
}

// draw_sprite(0, 0, x, y); arguments pushed last first.
std::string Simple() {
  return Spread(53, kHeight - kSpriteH) + Spread(37, kWidth - kSpriteW) +
         "push.i 0\nconv.i.v\npush.i 0\nconv.i.v\ncall.i draw_sprite 4\npopz.v\n";
}
// draw_sprite_ext(0, 0, x, y, 1, 1, 0, c_white, 1).
std::string Ext() {
  return "push.i 1\nconv.i.v\npush.i 16777215\nconv.i.v\npush.i 0\nconv.i.v\npush.i 1\n"
         "conv.i.v\npush.i 1\nconv.i.v\n" +
         Spread(53, kHeight - kSpriteH) + Spread(37, kWidth - kSpriteW) +
         "push.i 0\nconv.i.v\npush.i 0\nconv.i.v\ncall.i draw_sprite_ext 9\npopz.v\n";
}

std::string Program() {
  return "exit.i\nsimple10k:\n" + Loop("s10", 10000, Simple()) + "exit.i\nsimple50k:\n" +
         Loop("s50", 50000, Simple()) + "exit.i\next10k:\n" + Loop("e10", 10000, Ext()) +
         "exit.i\next50k:\n" + Loop("e50", 50000, Ext()) + "exit.i\n";
}

struct Scene {
  bench::GlFrame frame;

  bool Start() {
    if (!frame.Start(kWidth, kHeight)) return false;
    // Sprite 0: 26 x 37, opaque with a transparent margin, one frame of its own texture.
    std::vector<uint32_t> pixels(kSpriteW * kSpriteH, 0xFF80C0FFu);
    for (int32_t x = 0; x < kSpriteW; ++x) pixels[x] = 0;
    if (Sprite_AddEmpty() != 0) return false;
    CSprite* s = Sprite_Get(0);
    if (s == nullptr ||
        !s->LoadFromPixels(pixels.data(), kSpriteW, kSpriteH, 1, false, true, false, 0, 0, true)) {
      return false;
    }
    Graphics_SetCullRect(0, 0, kWidth, kHeight, 0);
    Graphics_InvalidateCullRect();
    return true;
  }

  void BeginFrame(bool tinyViewport) { tinyViewport ? frame.Begin(1, 1) : frame.Begin(); }
  void EndFrame() { frame.End(); }

  void Stop() {
    Sprite_Get(0)->Free();
    Texture_FreeAll();
    frame.Stop();
  }
};

bench::ScriptGame& TheGame() {
  static bench::ScriptGame game({{"simple10k"}, {"simple50k"}, {"ext10k"}, {"ext50k"}},
                                Sprite_RegisterDrawBuiltins, Program);
  return game;
}

void Run(benchmark::State& state, const char* script, bool tinyViewport = false) {
  bench::ScriptGame& game = TheGame();
  if (!game.error().empty()) {
    state.SkipWithError(game.error().c_str());
    return;
  }
  static Scene scene;
  static const bool started = scene.Start();
  if (!started) {
    state.SkipWithError("no device or sprite");
    return;
  }
  RValue result{};
  auto frame = [&] {
    scene.BeginFrame(tinyViewport);
    const bool ok = game.Run(script, &result);
    scene.EndFrame();
    return ok;
  };
  if (!frame()) {  // first frame: device objects made
    state.SkipWithError(game.error().c_str());
    return;
  }
  const int64_t draws = g_GRBatchCounters.drawCalls;
  frame();
  state.counters["draw_calls_per_frame"] = static_cast<double>(g_GRBatchCounters.drawCalls - draws);
  const double cpuStart = bench::ProcessCpuMs();
  for (auto _ : state) frame();
  // The rasteriser's threads included: the work a frame costs, whatever else the machine runs.
  state.counters["process_cpu_ms_per_frame"] =
      (bench::ProcessCpuMs() - cpuStart) / static_cast<double>(state.iterations());
  RValue_Free(&result);
}

void BM_DrawSprite10k(benchmark::State& state) { Run(state, "simple10k"); }
void BM_DrawSprite50k(benchmark::State& state) { Run(state, "simple50k"); }
void BM_DrawSpriteExt10k(benchmark::State& state) { Run(state, "ext10k"); }
void BM_DrawSpriteExt50k(benchmark::State& state) { Run(state, "ext50k"); }

void BM_DrawSprite10k_tiny_viewport(benchmark::State& state) { Run(state, "simple10k", true); }
void BM_DrawSprite50k_tiny_viewport(benchmark::State& state) { Run(state, "simple50k", true); }

BENCHMARK(BM_DrawSprite10k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawSprite50k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawSpriteExt10k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawSpriteExt50k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawSprite10k_tiny_viewport)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawSprite50k_tiny_viewport)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
