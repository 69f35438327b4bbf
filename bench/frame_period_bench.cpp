// Frame pacing of the runner: a game at 60 frames a second logs delta_time (the microseconds
// since the previous frame) on each of 600 frames; the benchmark prints the median, the 99th
// percentile and the largest deviation from the 16,667 us period. The anchor is the loop a
// plain game writes in the same run: sleep_until on a steady clock at the same period.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/data_file_writer.h"
#include "support/game_harness.h"

namespace {

constexpr int kFrames = 600;
constexpr double kPeriodUs = 1'000'000.0 / 60.0;

void Print(const char* what, std::vector<double> deviations) {
  if (deviations.empty()) {
    std::printf("%-30s no frames measured\n", what);
    return;
  }
  std::sort(deviations.begin(), deviations.end());
  const auto at = [&](double q) {
    return deviations[std::min(deviations.size() - 1, static_cast<size_t>(q * deviations.size()))];
  };
  std::printf("%-30s deviation from 16,667 us: median %6.0f us   p99 %6.0f us   max %6.0f us   (%zu frames)\n",
              what, at(0.5), at(0.99), deviations.back(), deviations.size());
}

// The runner: one instance whose step event shows delta_time, and ends the game after kFrames
// frames (the first frame's delta, measured from start-up, is left out).
std::vector<double> RunnerDeviations() {
  test::DataFileWriter w;
  w.AddScript("kxl_Script____struct___1", w.AddCode("kxl_Script____struct___1", "exit.i\n"), true);
  test::ObjectDef object;
  object.name = "obj_pace";
  const int32_t create = w.AddCode("gml_Object_obj_pace_Create_0",
                                   "push.i 0\nconv.i.v\npop.v.v self.frames\nexit.i\n");
  const std::string step =
      "push.v builtin.delta_time\ncall.i show_debug_message 1\npopz.v\n"
      "push.v self.frames\npush.i 1\nadd.i.v\npop.v.v self.frames\n"
      "push.v self.frames\npush.i " + std::to_string(kFrames + 1) + "\nset.i.v ge\nbf go_on\n"
      "push.i 0\nconv.i.v\ncall.i game_end 1\npopz.v\ngo_on:\nexit.i\n";
  const int32_t stepCode = w.AddCode("gml_Object_obj_pace_Step_0", step);
  if (create < 0 || stepCode < 0) {
    std::fprintf(stderr, "frame_period_bench: %s\n", w.error().c_str());
    return {};
  }
  object.events.push_back({0, 0, create});
  object.events.push_back({3, 0, stepCode});
  const int32_t objectIndex = w.AddObject(object);
  test::RoomDef room;
  room.name = "rm_pace";
  room.speed = 60;
  w.AddOnlyRoomWithOneInstance(room, objectIndex, 0, 0);
  test::GameHarness harness;
  if (!harness.Write(w)) {
    std::fprintf(stderr, "frame_period_bench: %s\n", w.error().c_str());
    return {};
  }
  test::GameRunOptions options;
  options.timeoutMs = 60'000;
  const test::GameRunResult r = harness.Run(options);
  if (r.exitCode != 0) {
    std::fprintf(stderr, "frame_period_bench: the runner failed (exit %d)\n%s\n", r.exitCode,
                 r.err.c_str());
    return {};
  }
  std::vector<double> deviations;
  std::istringstream lines(r.out);
  std::string line;
  bool first = true;
  while (std::getline(lines, line)) {
    char* end = nullptr;
    const double delta = std::strtod(line.c_str(), &end);
    if (end == line.c_str() || *end != '\0') continue;
    if (first) {
      first = false;
      continue;
    }
    deviations.push_back(std::fabs(delta - kPeriodUs));
  }
  return deviations;
}

// The anchor: kFrames periods of sleep_until on the steady clock, measured the same way.
std::vector<double> SleepLoopDeviations() {
  using Clock = std::chrono::steady_clock;
  const auto period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double, std::micro>(kPeriodUs));
  std::vector<double> deviations;
  auto due = Clock::now() + period;
  auto last = Clock::now();
  for (int i = 0; i < kFrames; ++i) {
    std::this_thread::sleep_until(due);
    const auto now = Clock::now();
    deviations.push_back(
        std::fabs(std::chrono::duration<double, std::micro>(now - last).count() - kPeriodUs));
    last = now;
    due += period;
  }
  return deviations;
}

}  // namespace

int main() {
  Print("runner at 60 fps", RunnerDeviations());
  Print("anchor: sleep_until loop", SleepLoopDeviations());
  return 0;
}
