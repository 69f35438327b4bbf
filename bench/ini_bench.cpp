// The INI built-ins on a file of 10,000 keys (100 sections of 100): ini_open of the file, and
// 100,000 ini_read_real calls spread over its keys, called as the interpreter calls them, against
// Python 3's configparser reading the same file and the same keys in the same run (python3 -c,
// timed inside with time.perf_counter, best of five). Each run carries "ours_over_python" (our
// time over Python's: above 1 means slower). Every pass checks the sum of the values it read.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "data/ini_builtins.h"
#include "platform/sandbox.h"
#include "python_anchor.h"
#include "script_game.h"
#include "support/temp_dir.h"
#include "value/rvalue.h"
#include "vm/builtins.h"

namespace {

constexpr int32_t kSections = 100;
constexpr int32_t kKeysPerSection = 100;
constexpr int32_t kReads = 100'000;

// Value of key k of section s: k + s / 100, so every key reads a different number.
const std::string& FileText() {
  static const std::string text = [] {
    std::string t;
    char line[96];
    for (int32_t s = 0; s < kSections; ++s) {
      std::snprintf(line, sizeof line, "[section%d]\n", s);
      t += line;
      for (int32_t k = 0; k < kKeysPerSection; ++k) {
        std::snprintf(line, sizeof line, "key%d = %d.%02d\n", k, k, s);
        t += line;
      }
    }
    return t;
  }();
  return text;
}

// The i-th read: section and key stepping by primes, so the reads wander over the whole file.
int32_t SectionOf(int32_t i) { return (i * 7) % kSections; }
int32_t KeyOf(int32_t i) { return (i * 13) % kKeysPerSection; }

double ExpectedSum() {
  double sum = 0;
  for (int32_t i = 0; i < kReads; ++i) sum += KeyOf(i) + SectionOf(i) / 100.0;
  return sum;
}

constexpr const char* kPythonSource = R"(
import sys, time, configparser
path = sys.argv[1]
def best(f):
    b = None
    for rep in range(5):
        t = time.perf_counter()
        r = f()
        t = time.perf_counter() - t
        b = t if b is None or t < b else b
    return b, r
def load():
    cp = configparser.RawConfigParser()
    cp.optionxform = str
    cp.read(path)
    return cp
t, cp = best(load)
print('open', repr(t), len(cp.sections()))
names = [('section%d' % ((i * 7) % 100), 'key%d' % ((i * 13) % 100)) for i in range(100000)]
def reads():
    s = 0.0
    for sec, key in names:
        s += cp.getfloat(sec, key)
    return int(s)
t, total = best(reads)
print('read_real', repr(t), total)
)";

const std::map<std::string, bench::PythonFigure>& PythonFigures() {
  static const std::map<std::string, bench::PythonFigure> figures =
      bench::RunPythonFigures(kPythonSource, "bench.ini", FileText());
  return figures;
}

void ReportPython(benchmark::State& state, const char* name, double seconds) {
  auto python = PythonFigures().find(name);
  if (python != PythonFigures().end() && python->second.seconds > 0) {
    state.counters["python_ms"] = python->second.seconds * 1e3;
    state.counters["ours_over_python"] = seconds / python->second.seconds;
  } else {
    state.SetLabel("python n/a");
  }
}

// The handlers as the INI module offers them, and a save folder holding the file.
struct IniBench {
  BuiltinHandler open = nullptr, close = nullptr, readReal = nullptr;
  test::TempDir dir;
  IniBench() {
    bench::InitValuesOnce();
    Ini_RegisterBuiltins();
    for (auto& [name, offer] : CodeTakeOffers()) {
      if (name == "ini_open") open = offer.handler;
      if (name == "ini_close") close = offer.handler;
      if (name == "ini_read_real") readReal = offer.handler;
    }
    Sandbox_SetSaveDirectory(dir.path().c_str());
    std::ofstream(dir.File("bench.ini"), std::ios::binary) << FileText();
  }
};

IniBench& Bench() {
  static IniBench b;
  return b;
}

RValue Text(const char* text) {
  RValue v{};
  v.pRefString = RefString_Create(text, static_cast<int32_t>(std::strlen(text)));
  v.kind = kKindString;
  return v;
}

void Open(IniBench& b) {
  ScopedRValue name;
  name.v = Text("bench.ini");
  ScopedRValue result;
  b.open(result.v, nullptr, nullptr, 1, &name.v);
}

void Close(IniBench& b) {
  ScopedRValue result;
  b.close(result.v, nullptr, nullptr, 0, nullptr);
}

void BM_IniOpen(benchmark::State& state) {
  IniBench& b = Bench();
  std::chrono::steady_clock::duration elapsed{};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Open(b);
    elapsed += std::chrono::steady_clock::now() - start;
    Close(b);
  }
  state.counters["file_KB"] = static_cast<double>(FileText().size()) / 1e3;
  ReportPython(state, "open",
               std::chrono::duration<double>(elapsed).count() / static_cast<double>(state.iterations()));
}

void BM_IniReadReal100k(benchmark::State& state) {
  IniBench& b = Bench();
  Open(b);
  // The arguments, made once as a script's constants would be.
  std::vector<RValue> args(static_cast<size_t>(kReads) * 3);
  char text[32];
  for (int32_t i = 0; i < kReads; ++i) {
    std::snprintf(text, sizeof text, "section%d", SectionOf(i));
    args[i * 3] = Text(text);
    std::snprintf(text, sizeof text, "key%d", KeyOf(i));
    args[i * 3 + 1] = Text(text);
    RValue_SetReal(&args[i * 3 + 2], -1e9);
  }
  const double expected = ExpectedSum();
  std::chrono::steady_clock::duration elapsed{};
  for (auto _ : state) {
    double sum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < kReads; ++i) {
      RValue result{};
      b.readReal(result, nullptr, nullptr, 3, &args[i * 3]);
      sum += result.val;
    }
    elapsed += std::chrono::steady_clock::now() - start;
    if (std::fabs(sum - expected) > 1e-3) {
      state.SkipWithError("the reads summed to the wrong total");
      break;
    }
  }
  for (RValue& v : args) RValue_Free(&v);
  Close(b);
  state.SetItemsProcessed(state.iterations() * kReads);
  ReportPython(state, "read_real",
               std::chrono::duration<double>(elapsed).count() / static_cast<double>(state.iterations()));
}

BENCHMARK(BM_IniOpen)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_IniReadReal100k)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
