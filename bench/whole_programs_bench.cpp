// Whole programs as whole processes: each program of support/whole_programs.h is written into a
// game data file and played by the real runner, and its Lua 5.4 twin (bench/whole/<name>.lua) is
// run by the lua5.4 interpreter, each as a process of its own. The two printed results must agree
// (a mismatch is an error row); then both are timed over several runs, alternating, and each row
// gives the medians of wall time, CPU time (user + system) and peak resident memory of the child
// on both sides, and the ratio of the wall times ours / Lua; the geometric mean and the worst
// ratio close the table. Without lua5.4 the Lua columns read "missing".
//
// Usage: whole_programs_bench [--runs N] [--test-sizes] [--write-only DIR] [part of a name]
//   --write-only DIR  writes DIR/<name>.win for every program and times nothing
//   --test-sizes      uses the small sizes of the end-to-end test
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "support/game_harness.h"
#include "support/temp_dir.h"
#include "support/whole_programs.h"

namespace {

struct Sample {
  double wallMs = 0;
  double cpuMs = 0;
  double peakMb = 0;
};

struct ProcessResult {
  bool started = false;
  int status = 0;
  Sample sample;
  std::string out;  // standard output
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs 'args' (args[0] looked up in PATH) with standard output into 'outPath', standard error
// into 'errPath', and measures it.
ProcessResult RunProcess(const std::vector<std::string>& args, const std::string& outPath,
                         const std::string& errPath) {
  const bench::ChildRun run = bench::RunChild(args, outPath, errPath);
  ProcessResult r;
  r.started = run.started;
  r.status = run.status;
  r.sample.wallMs = run.wallMs;
  r.sample.cpuMs = run.cpuMs;
  r.sample.peakMb = run.peakKiB / 1024.0;
  if (run.started) r.out = ReadFile(outPath);
  return r;
}

bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

Sample MedianOf(const std::vector<Sample>& samples) {
  std::vector<double> wall, cpu, peak;
  for (const Sample& s : samples) {
    wall.push_back(s.wallMs);
    cpu.push_back(s.cpuMs);
    peak.push_back(s.peakMb);
  }
  return {Median(wall), Median(cpu), Median(peak)};
}

// The first line of 'text', for error rows.
std::string FirstLine(const std::string& text) {
  const std::string line = text.substr(0, text.find('\n'));
  return line.size() > 100 ? line.substr(0, 100) + "..." : line;
}

// Plays the game at 'game' in the real runner, headless; the log goes to 'dir'/log.txt.
ProcessResult RunOurs(const std::string& game, const test::TempDir& dir, std::string* shown) {
  const std::string log = dir.File("log.txt");
  unlink(log.c_str());  // the runner appends to its log
  ProcessResult r = RunProcess({test::GameHarness::RunnerPath(), "-game", game, "-output", log,
                                "-headless"},
                               dir.File("ours.out"), dir.File("ours.err"));
  *shown = test::WholeProgramOutput(ReadFile(log));
  return r;
}

ProcessResult RunLua(const std::string& script, int64_t size, const test::TempDir& dir) {
  return RunProcess({"lua5.4", script, std::to_string(size)}, dir.File("lua.out"),
                    dir.File("lua.err"));
}

bool Succeeded(const ProcessResult& r) {
  return r.started && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0;
}

int WriteOnly(const std::string& dir, bool testSizes) {
  mkdir(dir.c_str(), 0755);
  int failures = 0;
  for (const test::WholeProgram& p : test::WholePrograms()) {
    std::string error;
    const std::string path = dir + "/" + p.name + ".win";
    if (!test::WriteWholeProgram(p.name, testSizes ? p.testSize : p.benchSize, path, &error)) {
      std::fprintf(stderr, "whole_programs_bench: %s: %s\n", p.name, error.c_str());
      ++failures;
      continue;
    }
    std::printf("%s\n", path.c_str());
  }
  return failures == 0 ? 0 : 1;
}

int Run(int runs, bool testSizes, const std::string& filter) {
  const bool haveLua = OnPath("lua5.4");
  const std::string luaDir = std::string(KR_BENCH_SOURCE_DIR) + "/whole/";
  test::TempDir dir;
  std::printf("%-16s %9s %9s %8s | %9s %9s %8s | %6s\n", "program", "ours ms", "ours cpu",
              "ours MB", "Lua ms", "Lua cpu", "Lua MB", "ratio");
  double logSum = 0;
  int ratios = 0;
  double worst = 0;
  std::string worstName;
  int failures = 0;
  for (const test::WholeProgram& p : test::WholePrograms()) {
    if (std::string(p.name).find(filter) == std::string::npos) continue;
    const int64_t size = testSizes ? p.testSize : p.benchSize;
    const std::string game = dir.File(std::string(p.name) + ".win");
    std::string error;
    if (!test::WriteWholeProgram(p.name, size, game, &error)) {
      std::printf("%-16s ERROR writing the game: %s\n", p.name, error.c_str());
      ++failures;
      continue;
    }
    // A first run of each side gives the results compared; the timed runs alternate the sides.
    std::string shown;
    ProcessResult first = RunOurs(game, dir, &shown);
    if (!Succeeded(first) || shown == "<markers missing>") {
      std::printf("%-16s ERROR ours (status %d): %s\n", p.name, first.status,
                  FirstLine(ReadFile(dir.File("ours.err")) + ReadFile(dir.File("log.txt")))
                      .c_str());
      ++failures;
      continue;
    }
    const std::string script = luaDir + p.name + ".lua";
    if (haveLua) {
      const ProcessResult lua = RunLua(script, size, dir);
      if (!Succeeded(lua)) {
        std::printf("%-16s ERROR Lua: %s\n", p.name, FirstLine(ReadFile(dir.File("lua.err"))).c_str());
        ++failures;
        continue;
      }
      if (lua.out != shown) {
        std::printf("%-16s ERROR results differ: ours \"%s\", Lua \"%s\"\n", p.name,
                    FirstLine(shown).c_str(), FirstLine(lua.out).c_str());
        ++failures;
        continue;
      }
    }
    std::vector<Sample> ours, theirs;
    bool failed = false;
    for (int i = 0; i < runs && !failed; ++i) {
      const ProcessResult o = RunOurs(game, dir, &shown);
      failed = !Succeeded(o);
      ours.push_back(o.sample);
      if (haveLua) {
        const ProcessResult l = RunLua(script, size, dir);
        failed = failed || !Succeeded(l);
        theirs.push_back(l.sample);
      }
    }
    if (failed) {
      std::printf("%-16s ERROR in a repeated run\n", p.name);
      ++failures;
      continue;
    }
    const Sample o = MedianOf(ours);
    if (!haveLua) {
      std::printf("%-16s %9.1f %9.1f %8.1f | %9s %9s %8s | %6s\n", p.name, o.wallMs, o.cpuMs,
                  o.peakMb, "missing", "missing", "missing", "-");
      continue;
    }
    const Sample l = MedianOf(theirs);
    const double ratio = o.wallMs / l.wallMs;
    logSum += std::log(ratio);
    ++ratios;
    if (ratio > worst) {
      worst = ratio;
      worstName = p.name;
    }
    std::printf("%-16s %9.1f %9.1f %8.1f | %9.1f %9.1f %8.1f | %6.2f\n", p.name, o.wallMs,
                o.cpuMs, o.peakMb, l.wallMs, l.cpuMs, l.peakMb, ratio);
    std::fflush(stdout);
  }
  if (ratios > 0) {
    std::printf("\ngeometric mean of ours / Lua (wall) over %d programs: %.2f\n", ratios,
                std::exp(logSum / ratios));
    std::printf("worst: %s %.2f\n", worstName.c_str(), worst);
  } else if (!haveLua) {
    std::printf("\nlua5.4 is missing: no ratios\n");
  }
  std::printf("medians of %d runs; wall and CPU in ms, peak resident memory in MB\n", runs);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The runner without OpenGL, as the end-to-end tests play games that draw nothing: with a
  // video driver that has it, even a headless run starts a GPU device (about 0.5 s and 90 MB).
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  int runs = 5;
  bool testSizes = false;
  std::string writeDir;
  std::string filter;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--write-only" && i + 1 < argc) {
      writeDir = argv[++i];
    } else if (a == "--test-sizes") {
      testSizes = true;
    } else {
      filter = a;
    }
  }
  if (!writeDir.empty()) return WriteOnly(writeDir, testSizes);
  return Run(runs, testSizes, filter);
}
