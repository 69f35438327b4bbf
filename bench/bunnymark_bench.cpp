// The bunnymark through the real runner: each shape's game (bunnymark_game.h) is written to a
// temporary folder and played by the kestrum-runner executable in a window of a private X server
// (Xvfb; OpenGL on Mesa's llvmpipe), and the game's own mean frame time over frames 30 to 150,
// timed with current_time, is the figure. Beside the default-draw rows the Love2D bunnymark
// (bunnymark_love/) runs the same scene under the same X server, when `love` is installed.
// Each run checks its answer once: the frame time was logged, and a screenshot of the window
// taken after it holds the bunny's colour (for the shapes that draw).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "bunnymark_game.h"
#include "support/data_file_writer.h"
#include "support/game_harness.h"
#include "support/xvfb_server.h"

namespace {

struct Figure {
  double frameMs = -1;
  std::string error;  // empty when the run gave a checked figure
};

test::XvfbServer& Server() {
  static test::XvfbServer server(1024, 768);
  return server;
}

// The number logged on the line after "bunnymark:", or -1.
double LoggedFrameMs(const std::string& log) {
  const std::string marker = "bunnymark:";
  const size_t at = log.find(marker);
  if (at == std::string::npos) return -1;
  return std::strtod(log.c_str() + at + marker.size(), nullptr);
}

// Pixels of the screenshot that are exactly the body colour of sprite 0.
int64_t BodyPixels(const test::Screenshot& shot) {
  int64_t n = 0;
  for (const test::Rgba& p : shot.pixels) {
    n += p.r == (bench::kBunnyBody & 0xFF) && p.g == ((bench::kBunnyBody >> 8) & 0xFF) &&
         p.b == ((bench::kBunnyBody >> 16) & 0xFF);
  }
  return n;
}

Figure RunOurs(bench::BunnyShape shape, int32_t count) {
  Figure f;
  test::XvfbServer& server = Server();
  if (!server.Running()) return {.error = "Xvfb could not be started"};
  setenv("DISPLAY", server.Display().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  test::GameHarness h;
  test::DataFileWriter w;
  if (!bench::BuildBunnymark(w, shape, count) || !h.Write(w)) return {.error = w.error()};
  test::GameRunOptions options;
  options.videoDriver = "x11";
  options.timeoutMs = 600'000;
  test::Screenshot shot;
  std::string shotError;
  options.actWhenLogHas = "bunnymark:";
  options.action = [&] { test::TakeScreenshot(server.Display(), &shot, &shotError); };
  const test::GameRunResult r = h.Run(options, "bunnymark");
  f.frameMs = LoggedFrameMs(r.log);
  if (r.timedOut || r.exitCode != 0 || f.frameMs <= 0) {
    f.error = "the game gave no frame time (exit " + std::to_string(r.exitCode) + "): " +
              r.log.substr(0, 400) + r.err.substr(0, 400);
  } else if (shape != bench::BunnyShape::kStepOnly && BodyPixels(shot) == 0) {
    f.error = "no bunny in the window " + shotError;
  }
  return f;
}

// The Love2D anchor on the same X server; an error when love is missing or gave no figure.
Figure RunLove(int32_t count) {
  test::XvfbServer& server = Server();
  if (!server.Running()) return {.error = "Xvfb could not be started"};
  const std::string command = "DISPLAY=" + server.Display() + " love " KR_BENCH_SOURCE_DIR
                              "/bunnymark_love " + std::to_string(count) + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return {.error = "love could not be started"};
  std::string out;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  const int status = pclose(p);
  Figure f;
  f.frameMs = LoggedFrameMs(out);
  if (status != 0 || f.frameMs <= 0) f.error = "love gave no frame time: " + out.substr(0, 300);
  return f;
}

// One run a row: the Time column is the game's mean frame time.
void Bunnymark(benchmark::State& state, bench::BunnyShape shape, bool withLove) {
  const auto count = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    const Figure ours = RunOurs(shape, count);
    if (!ours.error.empty()) {
      state.SkipWithError(ours.error.c_str());
      return;
    }
    state.SetIterationTime(ours.frameMs / 1000.0);
    state.counters["frame_ms"] = ours.frameMs;
    if (withLove) {
      const Figure love = RunLove(count);
      if (love.error.empty()) {
        state.counters["love_frame_ms"] = love.frameMs;
        state.counters["ours_over_love"] = ours.frameMs / love.frameMs;
      } else {
        state.SetLabel(love.error.substr(0, 120));
      }
    }
  }
}

void BM_Bunnymark_DefaultDraw(benchmark::State& s) {
  Bunnymark(s, bench::BunnyShape::kDefaultDraw, true);
}
void BM_Bunnymark_DrawSprite(benchmark::State& s) {
  Bunnymark(s, bench::BunnyShape::kDrawSprite, false);
}
void BM_Bunnymark_DrawSpriteExt(benchmark::State& s) {
  Bunnymark(s, bench::BunnyShape::kDrawSpriteExt, false);
}
void BM_Bunnymark_FourSprites(benchmark::State& s) {
  Bunnymark(s, bench::BunnyShape::kManySprites, false);
}
void BM_Bunnymark_StepOnly(benchmark::State& s) {
  Bunnymark(s, bench::BunnyShape::kStepOnly, false);
}
void BM_Bunnymark_ScriptLoop(benchmark::State& s) {
  Bunnymark(s, bench::BunnyShape::kScriptLoop, false);
}

#define BUNNY_ROW(f) \
  BENCHMARK(f)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond)
BUNNY_ROW(BM_Bunnymark_DefaultDraw)->Arg(10)->Arg(2000)->Arg(10000)->Arg(50000);
BUNNY_ROW(BM_Bunnymark_DrawSprite)->Arg(10000);
BUNNY_ROW(BM_Bunnymark_DrawSpriteExt)->Arg(10000);
BUNNY_ROW(BM_Bunnymark_FourSprites)->Arg(10000);
BUNNY_ROW(BM_Bunnymark_StepOnly)->Arg(10000)->Arg(50000);
BUNNY_ROW(BM_Bunnymark_ScriptLoop)->Arg(10000)->Arg(50000);

}  // namespace
