// The bunnymark through the real runner: each shape's game (bunnymark_game.h) is written to a
// temporary folder and played by the kestrum-runner executable in a window of a private X server
// (Xvfb; OpenGL on Mesa's llvmpipe). The figure is the mean frame time over frames 30 to 150
// timed from outside: the time between the arrivals of the line the game logs in frame 30 and
// the one it logs in frame 150, over 120 frames. Beside the default-draw rows the Love2D
// bunnymark (bunnymark_love/) runs the same scene under the same X server, when `love` is
// installed, and is timed the same way from the lines it prints. Each program's own figure is
// kept beside it (inside_ms). Each run checks its answer once: both lines were seen, and a
// screenshot of the window taken after them holds the bunny's colour (for the shapes that draw).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bunnymark_game.h"
#include "child_process.h"
#include "support/data_file_writer.h"
#include "support/game_harness.h"
#include "support/xvfb_server.h"

namespace {

struct Figure {
  double frameMs = -1;   // timed from outside
  double insideMs = -1;  // the program's own timing of the same frames
  std::string error;     // empty when the run gave a checked figure
};

// The texts that open and close the timed frames in both programs' output.
constexpr const char* kStartText = "bunnymark start";
constexpr const char* kEndText = "bunnymark:";
constexpr double kTimedFrames = 120.0;

// The mean frame time from the microseconds at which the start and end texts were seen; -1 when
// either was not seen.
double OutsideFrameMs(int64_t startUs, int64_t endUs) {
  if (startUs < 0 || endUs <= startUs) return -1;
  return static_cast<double>(endUs - startUs) / 1000.0 / kTimedFrames;
}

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

Figure RunOurs(bench::BunnyShape shape, int32_t count, int32_t voices = -1) {
  Figure f;
  test::XvfbServer& server = Server();
  if (!server.Running()) return {.error = "Xvfb could not be started"};
  setenv("DISPLAY", server.Display().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  test::GameHarness h;
  test::DataFileWriter w;
  if (!bench::BuildBunnymark(w, shape, count, voices) || !h.Write(w)) return {.error = w.error()};
  test::GameRunOptions options;
  // The voice rows (voices >= 0; 0 is their baseline, the engine on and silent) mix through
  // SDL's dummy device, which takes blocks at the real-time rate as a sound card would.
  if (voices >= 0) options.environment = {{"SDL_AUDIODRIVER", "dummy"}};
  options.videoDriver = "x11";
  options.timeoutMs = 600'000;
  test::Screenshot shot;
  std::string shotError;
  options.timeLogTexts = {kStartText, kEndText};
  options.actWhenLogHas = kEndText;
  options.action = [&] { test::TakeScreenshot(server.Display(), &shot, &shotError); };
  const test::GameRunResult r = h.Run(options, "bunnymark");
  f.frameMs = OutsideFrameMs(r.logTextTimesUs[0], r.logTextTimesUs[1]);
  f.insideMs = LoggedFrameMs(r.log);
  if (r.timedOut || r.exitCode != 0 || f.frameMs <= 0) {
    f.error = "the game gave no frame time (exit " + std::to_string(r.exitCode) + "): " +
              r.log.substr(0, 400) + r.err.substr(0, 400);
  } else if (voices >= 0 && r.log.find(voices > 0 ? "bunnymark voices\n1\n"
                                                   : "bunnymark voices\n0\n") == std::string::npos) {
    f.error = "the game's voices are not as asked: " + r.log.substr(0, 400);
  } else if (shape != bench::BunnyShape::kStepOnly && BodyPixels(shot) == 0) {
    f.error = "no bunny in the window " + shotError;
  }
  return f;
}

// The Love2D anchor on the same X server; an error when love is missing or gave no figure.
Figure RunLove(int32_t count) {
  test::XvfbServer& server = Server();
  if (!server.Running()) return {.error = "Xvfb could not be started"};
  setenv("DISPLAY", server.Display().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  std::string out;
  std::vector<int64_t> seen;
  const int status = bench::RunTimed({"love", KR_BENCH_SOURCE_DIR "/bunnymark_love", std::to_string(count)},
                              {kStartText, kEndText}, 600'000, &out, &seen);
  Figure f;
  f.frameMs = OutsideFrameMs(seen[0], seen[1]);
  f.insideMs = LoggedFrameMs(out);
  if (status != 0 || f.frameMs <= 0) f.error = "love gave no frame time: " + out.substr(0, 300);
  return f;
}

// One run a row: the Time column is the game's mean frame time, timed from outside.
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
    state.counters["inside_ms"] = ours.insideMs;
    if (withLove) {
      const Figure love = RunLove(count);
      if (love.error.empty()) {
        state.counters["love_frame_ms"] = love.frameMs;
        state.counters["love_inside_ms"] = love.insideMs;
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

// The audio thread's share of a frame: the same default-draw game with its audio engine
// playing 32 looping voices, and with the engine on and none playing.
void BM_Bunnymark_Voices(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  const auto voices = static_cast<int32_t>(state.range(1));
  for (auto _ : state) {
    const Figure ours = RunOurs(bench::BunnyShape::kDefaultDraw, count, voices);
    if (!ours.error.empty()) {
      state.SkipWithError(ours.error.c_str());
      return;
    }
    state.SetIterationTime(ours.frameMs / 1000.0);
    state.counters["frame_ms"] = ours.frameMs;
    state.counters["inside_ms"] = ours.insideMs;
  }
}

#define BUNNY_ROW(f) \
  BENCHMARK(f)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond)
BUNNY_ROW(BM_Bunnymark_DefaultDraw)->Arg(10)->Arg(2000)->Arg(10000)->Arg(50000);
BUNNY_ROW(BM_Bunnymark_DrawSprite)->Arg(10000);
BUNNY_ROW(BM_Bunnymark_DrawSpriteExt)->Arg(10000);
BUNNY_ROW(BM_Bunnymark_FourSprites)->Arg(10000);
BUNNY_ROW(BM_Bunnymark_StepOnly)->Arg(10000)->Arg(50000);
BUNNY_ROW(BM_Bunnymark_ScriptLoop)->Arg(10000)->Arg(50000);

BUNNY_ROW(BM_Bunnymark_Voices)
    ->Args({2000, 0})
    ->Args({2000, 32})
    ->Args({10000, 0})
    ->Args({10000, 32});

}  // namespace
