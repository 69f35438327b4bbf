// String hot paths as games write them, run as assembled bytecode by the interpreter with the
// real string built-ins, against Python 3's str methods on the same text in the same run: two
// concatenation loops (s = s + "x", s += string(i)), and on a ~1 MB text of mixed 1- to 3-byte
// characters: string_pos, string_count, string_replace_all, string_upper and a string_copy loop.
// Python runs once (python3 -c, timed inside with time.perf_counter, best of five); each of our
// runs carries "ours_over_python" (our time over Python's: above 1 means slower). Without
// python3 the Python figures are skipped as "n/a".
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "python_anchor.h"
#include "script_game.h"
#include "platform/memory_manager.h"
#include "platform/thread.h"
#include "support/assembler.h"
#include "support/temp_dir.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/internal_builtins.h"
#include "value/object.h"
#include "value/rvalue.h"
#include "value/value_services.h"
#include "value/variable_names.h"
#include "vm/builtins.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/interpreter.h"
#include "vm/language_builtins.h"
#include "vm/scripts.h"

namespace {

constexpr int32_t kConcatChars = 50'000;    // s = s + "x"
constexpr int32_t kConcatNumbers = 20'000;  // s += string(i)
constexpr int32_t kPosCalls = 100;
constexpr int32_t kCountCalls = 100;
constexpr int32_t kReplaceCalls = 10;
constexpr int32_t kUpperCalls = 10;
constexpr int32_t kCopyCalls = 900;  // chunks of 1000 characters from the front on
constexpr int32_t kCopyChunk = 1000;

// ---- The text: a 56-character line with é and € repeated past 1 MB, then "needle" ----

const std::string& BigText() {
  static const std::string text = [] {
    const std::string line = "lorem ipsum dolor sit amet, caf\xC3\xA9 au lait 5\xE2\x82\xAC or more;\n";
    std::string s;
    while (s.size() < 1'000'000) s += line;
    return s + "needle";
  }();
  return text;
}

// Characters before the first byte 'offset' (bytes that are not continuation bytes).
int64_t CharsBefore(const std::string& s, size_t offset) {
  int64_t n = 0;
  for (size_t i = 0; i < offset; ++i) n += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
  return n;
}

int64_t CountOf(const std::string& s, const std::string& sub) {
  int64_t n = 0;
  for (size_t at = s.find(sub); at != std::string::npos; at = s.find(sub, at + 1)) ++n;
  return n;
}

std::string Digits(int32_t n) {
  std::string s;
  for (int32_t i = 0; i < n; ++i) s += std::to_string(i);
  return s;
}

// The text of characters [from, from + count) of 'text' (UTF-8, counted by lead bytes).
std::string CharSlice(const std::string& text, int64_t from, int64_t count) {
  size_t i = 0;
  int64_t c = 0;
  auto lead = [&](size_t k) { return (static_cast<unsigned char>(text[k]) & 0xC0) != 0x80; };
  while (i < text.size() && c < from) {
    ++i;
    while (i < text.size() && !lead(i)) ++i;
    ++c;
  }
  size_t j = i;
  c = 0;
  while (j < text.size() && c < count) {
    ++j;
    while (j < text.size() && !lead(j)) ++j;
    ++c;
  }
  return text.substr(i, j - i);
}

// ---- Python side: one run of python3 gives seconds per workload ----

constexpr const char* kPythonSource = R"(
import sys, time
text = open(sys.argv[1], encoding='utf-8').read()
def concat_x():
    s = ''
    for i in range(50000):
        s = s + 'x'
    return len(s)
def concat_num():
    s = ''
    for i in range(20000):
        s += str(i)
    return len(s)
def pos():
    r = 0
    for k in range(100):
        r = text.find('needle') + 1
    return r
def count():
    r = 0
    for k in range(100):
        r = text.count('or')
    return r
def replace_all():
    r = ''
    for k in range(10):
        r = text.replace('dolor', 'DOLOR!')
    return len(r)
def upper():
    r = ''
    for k in range(10):
        r = text.upper()
    return len(r)
def copy():
    r = ''
    for i in range(900):
        r = text[i * 1000:i * 1000 + 1000]
    return len(r)
for f in (concat_x, concat_num, pos, count, replace_all, upper, copy):
    best = None
    for rep in range(5):
        t = time.perf_counter()
        result = f()
        t = time.perf_counter() - t
        best = t if best is None or t < best else best
    print(f.__name__, repr(best), result)
)";

using bench::PythonFigure;

// Runs python3 once; empty when it is missing or failed.
const std::map<std::string, PythonFigure>& PythonFigures() {
  static const std::map<std::string, PythonFigure> figures =
      bench::RunPythonFigures(kPythonSource, "text.txt", BigText());
  return figures;
}

// ---- Our side ----

// A loop script: r = <body>, 'times' times with the pass number in local.i and the text
// (argument 0) in local.t; returns r. 'body' leaves one value on the stack.
std::string LoopScript(const std::string& label, int32_t times, const std::string& body) {
  return label + ":\n  push.v argument.argument0\n  pop.v.v local.t\n  pushint.e 0\n"
         "  pop.v.i local.r\n  pushint.e 0\n  pop.v.i local.i\n" +
         label + "_test:\n  pushlocal.v local.i\n  push.i " + std::to_string(times) +
         "\n  set.i.v lt\n  bf " + label + "_done\n" + body + "  pop.v.v local.r\n" +
         "  pushlocal.v local.i\n  pushint.e 1\n  add.i.v\n  pop.v.v local.i\n  b " + label +
         "_test\n" + label + "_done:\n  pushlocal.v local.r\n  ret.v\n";
}

// An append loop: s = ""; for i < times: s = s + <piece>; returns s. 'piece' leaves one value.
std::string AppendScript(const std::string& label, int32_t times, const std::string& piece) {
  return label + ":\n  push.s \"\"\n  pop.v.s local.s\n  pushint.e 0\n  pop.v.i local.i\n" + label +
         "_test:\n  pushlocal.v local.i\n  push.i " + std::to_string(times) + "\n  set.i.v lt\n  bf " +
         label + "_done\n  pushlocal.v local.s\n" + piece + "  add.v.v\n  pop.v.v local.s\n" +
         "  pushlocal.v local.i\n  pushint.e 1\n  add.i.v\n  pop.v.v local.i\n  b " + label +
         "_test\n" + label + "_done:\n  pushlocal.v local.s\n  ret.v\n";
}

std::string Str(const std::string& s) { return "  push.s \"" + s + "\"\n  conv.s.v\n"; }
const std::string kText = "  pushlocal.v local.t\n";

std::string Program() {
  return "exit.i\n" +
         AppendScript("concat_x", kConcatChars, Str("x")) +
         AppendScript("concat_num", kConcatNumbers, "  pushlocal.v local.i\n  call.i string 1\n") +
         // Arguments are pushed last to first.
         LoopScript("pos", kPosCalls, kText + Str("needle") + "  call.i string_pos 2\n") +
         LoopScript("count", kCountCalls, kText + Str("or") + "  call.i string_count 2\n") +
         LoopScript("replace_all", kReplaceCalls,
                    Str("DOLOR!") + Str("dolor") + kText + "  call.i string_replace_all 3\n") +
         LoopScript("upper", kUpperCalls, kText + "  call.i string_upper 1\n") +
         LoopScript("copy", kCopyCalls,
                    "  push.i " + std::to_string(kCopyChunk) + "\n  conv.i.v\n" +
                        "  pushlocal.v local.i\n  push.i 1000\n  mul.i.v\n  pushint.e 1\n"
                        "  add.i.v\n" + kText + "  call.i string_copy 3\n");
}

// The interpreter with the language built-ins and the scripts, each taking the text.
bench::ScriptGame& TheGame() {
  static bench::ScriptGame game({{"concat_x", 1},
                                 {"concat_num", 1},
                                 {"pos", 1},
                                 {"count", 1},
                                 {"replace_all", 1},
                                 {"upper", 1},
                                 {"copy", 1}},
                                RegisterMathBuiltins, Program);
  return game;
}

// What a workload's result must be: a number or a text.
struct Expected {
  bool isText = false;
  double number = 0;
  std::string text;
};

std::string Check(const RValue& v, const Expected& e) {
  if (e.isText) {
    if (v.Kind() != kKindString || v.pRefString == nullptr) return "the result is not a string";
    if (std::string(v.pRefString->text, static_cast<size_t>(v.pRefString->size)) != e.text) {
      return "the result text differs (length " + std::to_string(v.pRefString->size) + ")";
    }
    return "";
  }
  if (v.Kind() != kKindReal || v.val != e.number) {
    return "wrong result: kind " + std::to_string(v.Kind()) + " value " + std::to_string(v.val) +
           ", expected " + std::to_string(e.number);
  }
  return "";
}

// Checks one run, then times the runs; the result of every run is checked.
void RunOurs(benchmark::State& state, const char* name, const Expected& expected) {
  bench::ScriptGame& game = TheGame();
  if (!game.error().empty()) {
    state.SkipWithError(game.error().c_str());
    return;
  }
  ScopedRValue result;
  ScopedRValue text;
  text.v.pRefString = RefString_Create(BigText().data(), static_cast<int32_t>(BigText().size()));
  text.v.kind = kKindString;
  auto run = [&] {
    RValue arg;
    RValue_SetUndefined(&arg);
    RValue_Assign(&arg, &text.v);
    const bool ok = game.Run(name, &result.v, 1, &arg);
    RValue_Free(&arg);
    return ok;
  };
  if (!run()) {
    state.SkipWithError(("our script raised: " + game.error()).c_str());
    return;
  }
  const std::string wrong = Check(result.v, expected);
  if (!wrong.empty()) {
    state.SkipWithError(wrong.c_str());
    return;
  }
  std::chrono::steady_clock::duration elapsed{};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = run();
    elapsed += std::chrono::steady_clock::now() - start;
    if (!ok || !Check(result.v, expected).empty()) {
      state.SkipWithError("a repeated run went wrong");
      break;
    }
    RValue_Free(&result.v);
    RValue_SetUndefined(&result.v);
    GC_CollectStep(0);
  }
  if (state.iterations() == 0) return;
  const double seconds = std::chrono::duration<double>(elapsed).count() / static_cast<double>(state.iterations());
  auto python = PythonFigures().find(name);
  if (python != PythonFigures().end() && python->second.seconds > 0) {
    state.counters["python_ms"] = python->second.seconds * 1e3;
    state.counters["ours_over_python"] = seconds / python->second.seconds;
  }
}

// Reports Python's best time for the workload as the manual time of each iteration, after
// checking that Python computed the same answer.
void RunPython(benchmark::State& state, const char* name, int64_t expected) {
  auto it = PythonFigures().find(name);
  if (it == PythonFigures().end()) {
    state.SkipWithError("n/a (python3 not found or failed)");
    return;
  }
  if (it->second.result != expected) {
    state.SkipWithError(("Python's result " + std::to_string(it->second.result) + " differs from " +
                         std::to_string(expected)).c_str());
    return;
  }
  for (auto _ : state) state.SetIterationTime(it->second.seconds);
}

// ---- The workloads ----

Expected Number(double n) { return {false, n, ""}; }
Expected Text(std::string s) { return {true, 0, std::move(s)}; }

void BM_ConcatChar_Ours(benchmark::State& state) {
  RunOurs(state, "concat_x", Text(std::string(kConcatChars, 'x')));
}
void BM_ConcatChar_Python(benchmark::State& state) { RunPython(state, "concat_x", kConcatChars); }

void BM_ConcatNumbers_Ours(benchmark::State& state) {
  RunOurs(state, "concat_num", Text(Digits(kConcatNumbers)));
}
void BM_ConcatNumbers_Python(benchmark::State& state) {
  RunPython(state, "concat_num", static_cast<int64_t>(Digits(kConcatNumbers).size()));
}

int64_t NeedlePosition() { return CharsBefore(BigText(), BigText().find("needle")) + 1; }
void BM_Pos1MB_Ours(benchmark::State& state) {
  RunOurs(state, "pos", Number(static_cast<double>(NeedlePosition())));
}
void BM_Pos1MB_Python(benchmark::State& state) { RunPython(state, "pos", NeedlePosition()); }

void BM_Count1MB_Ours(benchmark::State& state) {
  RunOurs(state, "count", Number(static_cast<double>(CountOf(BigText(), "or"))));
}
void BM_Count1MB_Python(benchmark::State& state) { RunPython(state, "count", CountOf(BigText(), "or")); }

std::string Replaced() {
  std::string s = BigText();
  for (size_t at = s.find("dolor"); at != std::string::npos; at = s.find("dolor", at + 6)) {
    s.replace(at, 5, "DOLOR!");
  }
  return s;
}
void BM_ReplaceAll1MB_Ours(benchmark::State& state) { RunOurs(state, "replace_all", Text(Replaced())); }
void BM_ReplaceAll1MB_Python(benchmark::State& state) {
  RunPython(state, "replace_all", CharsBefore(Replaced(), Replaced().size()));
}

std::string Upper() {
  std::string s = BigText();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] >= 'a' && s[i] <= 'z') s[i] = static_cast<char>(s[i] - 32);
    if (s.compare(i, 2, "\xC3\xA9") == 0) s[i + 1] = '\x89';  // é to É
  }
  return s;
}
void BM_Upper1MB_Ours(benchmark::State& state) { RunOurs(state, "upper", Text(Upper())); }
void BM_Upper1MB_Python(benchmark::State& state) {
  RunPython(state, "upper", CharsBefore(BigText(), BigText().size()));
}

std::string LastChunk() {
  return CharSlice(BigText(), int64_t{kCopyCalls - 1} * kCopyChunk, kCopyChunk);
}
void BM_CopyLoop1MB_Ours(benchmark::State& state) { RunOurs(state, "copy", Text(LastChunk())); }
void BM_CopyLoop1MB_Python(benchmark::State& state) {
  RunPython(state, "copy", CharsBefore(LastChunk(), LastChunk().size()));
}

}  // namespace

BENCHMARK(BM_ConcatChar_Python)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConcatChar_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConcatNumbers_Python)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConcatNumbers_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pos1MB_Python)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pos1MB_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Count1MB_Python)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Count1MB_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceAll1MB_Python)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceAll1MB_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Upper1MB_Python)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Upper1MB_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyLoop1MB_Python)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyLoop1MB_Ours)->Unit(benchmark::kMillisecond);
