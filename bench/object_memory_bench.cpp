// Memory and time of programs that make many objects in one event, played by the real runner
// headless (so no frame ends and nothing is collected while they run): a loop making 3 million
// two-member struct literals, and binary trees of depth 14 built from constructor nodes with two
// child members (3.2 million nodes in all). Each game is written by the test data-file writer,
// run three times, checked against the answer it must log, and reported as the fastest wall time
// and the largest peak resident memory of the runs.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "support/data_file_writer.h"
#include "support/game_harness.h"


namespace {

constexpr int kRuns = 3;
constexpr int32_t kScriptBase = 100000;

const char* const kGameEnd = "push.i 0\nconv.i.v\ncall.i game_end 1\npopz.v\nexit.i\n";
const char* const kShow = "call.i show_debug_message 1\npopz.v\n";

// s = 0; for k < 3000000: p = {px: k, py: k * 2}; s += p.px. Logs s.
std::string StructLoop() {
  return std::string(
             "pushint.e 0\npop.v.i local.k\npush.d 0\npop.v.d local.s\n"
             "top:\npushlocal.v local.k\npush.i 3000000\nset.i.v lt\nbf done\n"
             "pushlocal.v local.k\npushint.e 2\nmul.i.v\npush.s \"py\"\nconv.s.v\n"
             "pushlocal.v local.k\npush.s \"px\"\nconv.s.v\ncall.i @@NewObject@@ 4\n"
             "pop.v.v local.p\npushlocal.v local.s\npushlocal.v local.p\npush.v stacktop.px\n"
             "add.v.v\npop.v.v local.s\n"
             "pushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\nb top\n"
             "done:\npushlocal.v local.s\n") +
         kShow + kGameEnd;
}

// Node(l, r): left = l, right = r. bottomUp(d): new Node(bottomUp(d - 1), bottomUp(d - 1)) for
// d > 0, else new Node(undefined, undefined). check(t): 1 for a leaf, else 1 + check(left) +
// check(right).
const std::string kNode = std::to_string(kScriptBase + 1);  // the first script added
const char* const kNodeCode =
    "push.v argument.argument0\npop.v.v self.left\npush.v argument.argument1\n"
    "pop.v.v self.right\nexit.i\n";
const std::string kBottomUpCode =
    "push.v argument.argument0\npushint.e 0\nset.i.v gt\nbf leaf\n"
    "push.v argument.argument0\npushint.e 1\nsub.i.v\ncall.i kxl_Script_bottomUp 1\n"
    "push.v argument.argument0\npushint.e 1\nsub.i.v\ncall.i kxl_Script_bottomUp 1\n"
    "push.i " + kNode + "\nconv.i.v\ncall.i @@NewKXLObject@@ 3\nret.v\n"
    "leaf:\npushbuiltin.v builtin.undefined\npushbuiltin.v builtin.undefined\n"
    "push.i " + kNode + "\nconv.i.v\ncall.i @@NewKXLObject@@ 3\nret.v\n";
const char* const kCheckCode =
    "push.v argument.argument0\npush.v stacktop.left\npushbuiltin.v builtin.undefined\n"
    "set.v.v eq\nbf inner\npush.i 1\nconv.i.v\nret.v\n"
    "inner:\npush.v argument.argument0\npush.v stacktop.left\ncall.i kxl_Script_check 1\n"
    "push.v argument.argument0\npush.v stacktop.right\ncall.i kxl_Script_check 1\n"
    "add.v.v\npushint.e 1\nadd.i.v\nret.v\n";

// The classic driver at depth 14: a stretch tree of depth 15, a long-lived tree of depth 14, then
// for d = 4, 6, .. 14, 2^(18 - d) trees of depth d; logs each check sum.
std::string BinaryTrees() {
  return std::string(
             "push.i 15\nconv.i.v\ncall.i kxl_Script_bottomUp 1\ncall.i kxl_Script_check 1\n") +
         kShow +
         "push.i 14\nconv.i.v\ncall.i kxl_Script_bottomUp 1\npop.v.v local.long\n"
         "pushint.e 4\npop.v.i local.d\npush.i 16384\nconv.i.v\npop.v.v local.n\n"
         "dtop:\npushlocal.v local.d\npushint.e 14\nset.i.v le\nbf ddone\n"
         "push.d 0\npop.v.d local.sum\npushint.e 0\npop.v.i local.i\n"
         "itop:\npushlocal.v local.i\npushlocal.v local.n\nset.v.v lt\nbf idone\n"
         "pushlocal.v local.sum\npushlocal.v local.d\ncall.i kxl_Script_bottomUp 1\n"
         "call.i kxl_Script_check 1\nadd.v.v\npop.v.v local.sum\n"
         "pushlocal.v local.i\npushint.e 1\nadd.i.v\npop.v.v local.i\nb itop\n"
         "idone:\npushlocal.v local.sum\n" +
         kShow +
         "pushlocal.v local.d\npushint.e 2\nadd.i.v\npop.v.v local.d\n"
         "pushlocal.v local.n\npushint.e 4\ndiv.i.v\npop.v.v local.n\nb dtop\n"
         "ddone:\npushlocal.v local.long\ncall.i kxl_Script_check 1\n" +
         kShow + kGameEnd;
}

struct Program {
  const char* name;
  std::string create;
  bool trees;            // adds the node scripts
  const char* expected;  // the log lines between "Entering main loop." and the end
};

bool WriteGame(test::GameHarness& harness, const Program& p) {
  test::DataFileWriter w;
  w.AddScript("kxl_Script____struct___1", w.AddCode("kxl_Script____struct___1", "exit.i\n"), true);
  if (p.trees) {
    w.AddScript("kxl_Script_Node", w.AddCode("kxl_Script_Node", kNodeCode, 2), true);
    w.AddScript("kxl_Script_bottomUp", w.AddCode("kxl_Script_bottomUp", kBottomUpCode, 1), false);
    w.AddScript("kxl_Script_check", w.AddCode("kxl_Script_check", kCheckCode, 1), false);
  }
  test::ObjectDef object;
  object.name = "obj_alloc";
  const int32_t create = w.AddCode("gml_Object_obj_alloc_Create_0", p.create);
  if (create < 0) return false;
  object.events.push_back({0, 0, create});
  test::RoomDef room;
  room.name = "rm_alloc";
  w.AddOnlyRoomWithOneInstance(room, w.AddObject(object), 0, 0);
  return harness.Write(w);
}

struct RunFigures {
  double wallMs = -1;  // negative when the run failed
  long peakKiB = 0;
};

RunFigures RunOnce(const std::string& runner, const std::string& game, const std::string& log) {
  const bench::ChildRun run = bench::RunChild({runner, "-game", game, "-headless", "-output", log});
  if (!run.ok) return {};
  return {run.wallMs, run.peakKiB};
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// Usage: object_memory_bench [--runner PATH]: another runner executable on the same games (for
// before and after figures).
int main(int argc, char** argv) {
  const std::string runner =
      argc == 3 && std::string(argv[1]) == "--runner" ? argv[2] : test::GameHarness::RunnerPath();
  const std::vector<Program> programs = {
      {"struct literals, 3 M of two members", StructLoop(), false, "4499998500000\n"},
      {"binary trees, depth 14", BinaryTrees(), true,
       "65535\n507904\n520192\n523264\n524032\n524224\n524272\n32767\n"},
  };
  for (const Program& p : programs) {
    test::GameHarness harness;
    if (!WriteGame(harness, p)) {
      std::fprintf(stderr, "object_memory_bench: %s was not written\n", p.name);
      return 1;
    }
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::string log = harness.dir() + "/out.log";
    double fastest = 1e300;
    long peak = 0;
    for (int i = 0; i < kRuns; ++i) {
      std::remove(log.c_str());
      const RunFigures f = RunOnce(runner, harness.GamePath(), log);
      const std::string out = ReadFile(log);
      if (f.wallMs < 0 || out.find(p.expected) == std::string::npos) {
        std::fprintf(stderr, "object_memory_bench: %s failed or logged the wrong answer:\n%s\n",
                     p.name, out.substr(0, 2000).c_str());
        return 1;
      }
      fastest = std::min(fastest, f.wallMs);
      peak = std::max(peak, f.peakKiB);
    }
    std::printf("%-40s wall %8.1f ms (fastest of %d)   peak RSS %8.1f MB\n", p.name, fastest,
                kRuns, static_cast<double>(peak) / 1024.0);
  }
  return 0;
}
