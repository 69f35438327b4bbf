// Start-up and shut-down cost of the runner: an empty game (one instance whose create event calls
// game_end) written by the test data-file writer and played by the real runner, 50 times in a row;
// prints the median, fastest and mean wall time of a whole run. An empty Lua and an empty Python
// run, when those programs are on the path, are timed the same way as yardsticks.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "support/data_file_writer.h"
#include "support/game_harness.h"

namespace {

constexpr int kRuns = 50;

void Print(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const double mean = std::accumulate(ms.begin(), ms.end(), 0.0) / static_cast<double>(ms.size());
  std::printf("%-28s median %7.2f ms   fastest %7.2f ms   mean %7.2f ms   (%zu runs)\n", what,
              ms[ms.size() / 2], ms.front(), mean, ms.size());
}

// The game: the anonymous-struct constructor every game has, one object whose create event ends
// the game, one room holding one instance of it. Written to 'path' (default: the harness's game).
bool WriteEmptyGame(test::GameHarness& harness, const std::string& path = "") {
  test::DataFileWriter w;
  w.AddScript("kxl_Script____struct___1", w.AddCode("kxl_Script____struct___1", "exit.i\n"), true);
  test::ObjectDef object;
  object.name = "obj_empty";
  const int32_t create = w.AddCode("gml_Object_obj_empty_Create_0",
                                   "push.i 0\nconv.i.v\ncall.i game_end 1\npopz.v\nexit.i\n");
  if (create < 0) return false;
  object.events.push_back({0, 0, create});
  const int32_t objectIndex = w.AddObject(object);
  test::RoomDef room;
  room.name = "rm_empty";
  w.AddOnlyRoomWithOneInstance(room, objectIndex, 0, 0);
  return harness.Write(w, path);
}

struct RunTime {
  double wallMs = -1;  // negative when the run failed
  double cpuMs = 0;    // user + system time of the process and its threads
};

// One run of 'args' with its output thrown away.
RunTime TimeProcess(const std::vector<std::string>& args) {
  const bench::ChildRun run = bench::RunChild(args);
  if (!run.ok) return {};
  return {run.wallMs, run.cpuMs};
}

}  // namespace

// Usage: startup_bench [--write FILE | --runner PATH]
//   --write: only write the empty game to FILE (for profiling);
//   --runner: time another runner executable on the same game (for before/after figures).
int main(int argc, char** argv) {
  test::GameHarness harness;
  const std::string option = argc == 3 ? argv[1] : "";
  if (option == "--write") return WriteEmptyGame(harness, argv[2]) ? 0 : 1;
  const std::string runner = option == "--runner" ? argv[2] : test::GameHarness::RunnerPath();
  if (!WriteEmptyGame(harness)) {
    std::fprintf(stderr, "startup_bench: the game was not written\n");
    return 1;
  }
  // The first run checks that the game ends by itself, as game_end asks.
  const test::GameRunResult first = harness.Run();
  if (first.timedOut || first.exitCode != 0) {
    std::fprintf(stderr, "startup_bench: the empty game did not end cleanly (exit %d)\n%s\n",
                 first.exitCode, first.err.substr(0, 2000).c_str());
    return 1;
  }
  // The timed runs: the runner spawned directly, in the surroundings the harness gives it.
  const std::string home = harness.dir() + "/home";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::vector<double> wall, cpu;
  for (int i = 0; i < kRuns; ++i) {
    const RunTime t = TimeProcess({runner, "-game", harness.GamePath(), "-output",
                                   harness.dir() + "/timed.log"});
    if (t.wallMs < 0) {
      std::fprintf(stderr, "startup_bench: run %d failed\n", i);
      return 1;
    }
    wall.push_back(t.wallMs);
    cpu.push_back(t.cpuMs);
  }
  Print("empty game, wall time", wall);
  Print("empty game, CPU time", cpu);
  // Yardsticks timed the same way, each when its program is on the path.
  const std::vector<std::pair<const char*, std::vector<std::string>>> yardsticks = {
      {"lua5.4 -e \"\", wall time", {"lua5.4", "-e", ""}},
      {"python3 -c \"\", wall time", {"python3", "-c", ""}},
  };
  for (const auto& [what, args] : yardsticks) {
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
      const RunTime t = TimeProcess(args);
      if (t.wallMs < 0) break;
      times.push_back(t.wallMs);
    }
    if (!times.empty()) Print(what, times);
  }
  return 0;
}
