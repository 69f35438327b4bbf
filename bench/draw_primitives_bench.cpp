// Primitives per frame from a script: an assembled script draws 10,000 filled rectangles,
// 10,000 lines and 1,000 filled circles through draw_rectangle, draw_line and draw_circle into
// an 800 x 600 screen texture on OpenGL (Mesa's software rasteriser on SDL's off-screen
// driver), and the frame is presented and read back. Two shapes of the same loop: "mixed" draws
// the three kinds in one loop (the batch changes primitive type on every call), "grouped" draws
// each kind in a loop of its own (runs of one type batch together). "draw_calls_per_frame" says
// how many batches reached the device.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "draw/draw_builtins.h"
#include "draw/draw_primitives.h"
#include "draw/graphics_state.h"
#include "render/vertex_batch.h"
#include "gl_frame.h"
#include "script_game.h"
#include "sprite/texture_table.h"

namespace {

constexpr int32_t kWidth = 800, kHeight = 600;

// for (i = 0; i < count; i++) body, with local.i the counter.
std::string Loop(const std::string& label, int32_t count, const std::string& body) {
  return "pushint.e 0\npop.v.i local.i\n" + label + "_test:\npushlocal.v local.i\npush.i " +
         std::to_string(count) + "\nset.i.v lt\nbf " + label + "_done\n" + body +
         "pushlocal.v local.i\npushint.e 1\nadd.i.v\npop.v.v local.i\nb " + label + "_test\n" +
         label + "_done:\n";
}

// (i * k) mod m, plus 'plus', as a value on the stack.
std::string Spread(int32_t k, int32_t m, int32_t plus) {
  return "pushlocal.v local.i\npush.i " + std::to_string(k) + "\nmul.i.v\npush.i " +
         std::to_string(m) + "\nmod.i.v\npush.i " + std::to_string(plus) + "\nadd.i.v\n";
}

// draw_rectangle(x, y, x + 20, y + 15, false) at a spread position; arguments pushed last first.
std::string Rectangle() {
  return "push.i 0\nconv.i.v\n" + Spread(53, 580, 15) + Spread(37, 780, 20) + Spread(53, 580, 0) +
         Spread(37, 780, 0) + "call.i draw_rectangle 5\npopz.v\n";
}
std::string Line() {
  return Spread(29, 590, 0) + Spread(41, 790, 0) + Spread(31, 590, 0) + Spread(43, 790, 0) +
         "call.i draw_line 4\npopz.v\n";
}
std::string Circle() {
  return "push.i 0\nconv.i.v\npush.i 12\nconv.i.v\n" + Spread(47, 560, 20) + Spread(59, 760, 20) +
         "call.i draw_circle 4\npopz.v\n";
}

// The mixed loop counts to 10,000 and draws a circle on every tenth pass.
std::string Program() {
  const std::string everyTenth = "pushlocal.v local.i\npush.i 10\nmod.i.v\npushint.e 0\n"
                                 "set.i.v eq\nbf mixed_no_circle\n" + Circle() +
                                 "mixed_no_circle:\n";
  return "exit.i\nmixed:\n" + Loop("mixed", 10000, Rectangle() + Line() + everyTenth) +
         "exit.i\ngrouped:\n" + Loop("rects", 10000, Rectangle()) +
         Loop("lines", 10000, Line()) + Loop("circles", 1000, Circle()) + "exit.i\n";
}

struct Scene {
  bench::GlFrame frame;

  bool Start() {
    if (!frame.Start(kWidth, kHeight)) return false;
    // The white texture untextured primitives draw with, as the graphics start-up makes it.
    const uint32_t white = 0xFFFFFFFFu;
    GraphicsState& g = g_GraphicsState;
    g.whiteTexture = Texture_Create(1, 1, &white, sizeof white);
    g.whiteTextureEntry = Texture_GetRecord(g.whiteTexture);
    Draw_InitCircleTable();
    return g.whiteTextureEntry != nullptr;
  }

  void BeginFrame() { frame.Begin(); }
  void EndFrame() { frame.End(); }

  void Stop() {
    Texture_FreeAll();
    g_GraphicsState.whiteTexture = -1;
    g_GraphicsState.whiteTextureEntry = nullptr;
    frame.Stop();
  }
};

bench::ScriptGame& TheGame() {
  static bench::ScriptGame game({{"mixed"}, {"grouped"}}, Draw_RegisterColourBuiltins, Program);
  return game;
}

void Run(benchmark::State& state, const char* script) {
  bench::ScriptGame& game = TheGame();
  if (!game.error().empty()) {
    state.SkipWithError(game.error().c_str());
    return;
  }
  Scene scene;
  if (!scene.Start()) {
    state.SkipWithError("no device");
    return;
  }
  RValue result{};
  auto frame = [&] {
    scene.BeginFrame();
    const bool ok = game.Run(script, &result);
    scene.EndFrame();
    return ok;
  };
  if (!frame()) {  // first frame: device objects made
    state.SkipWithError(game.error().c_str());
    scene.Stop();
    return;
  }
  const int64_t draws = g_GRBatchCounters.drawCalls;
  frame();
  state.counters["draw_calls_per_frame"] =
      static_cast<double>(g_GRBatchCounters.drawCalls - draws);
  for (auto _ : state) frame();
  RValue_Free(&result);
  scene.Stop();
}

void BM_Mixed(benchmark::State& state) { Run(state, "mixed"); }
void BM_Grouped(benchmark::State& state) { Run(state, "grouped"); }

BENCHMARK(BM_Mixed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Grouped)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
