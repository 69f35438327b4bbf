// json_stringify and json_parse on a ~10 MB document (records of numbers, strings, nested structs
// and arrays), and json_decode and json_encode on the same document as nested maps and lists,
// called as the interpreter calls them, against Python 3's json module on the same document in
// the same run (python3 -c, timed inside with time.perf_counter, best of five). Each
// of our runs carries "ours_over_python" (our time over Python's: above 1 means slower) and the
// text sizes. Without python3 the Python figures are skipped as "n/a".
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "script_game.h"
#include "data/ds_handles.h"
#include "data/json_map.h"
#include "data/json_value.h"
#include "python_anchor.h"
#include "platform/memory_manager.h"
#include "platform/thread.h"
#include "support/temp_dir.h"
#include "value/gc.h"
#include "value/rvalue.h"
#include "value/variable_names.h"

namespace {

// Sets the text size linearly: at roughly 350 bytes a record it comes to about 10 MB. Both sides
// read the same text, so changing it keeps the ratio comparable.
constexpr int32_t kRecords = 28'500;

// The document as compact JSON text: a struct holding an array of records.
const std::string& DocumentText() {
  // Built on the first call and kept for the process. The benchmarks fetch it before they start
  // their clocks, so building it is not measured.
  static const std::string text = [] {
    std::string s = "{\"title\":\"bench\",\"records\":[";
    char buffer[512];
    for (int32_t i = 0; i < kRecords; ++i) {
      if (i > 0) s += ',';
      std::snprintf(buffer, sizeof buffer,
                    "{\"id\":%d,\"name\":\"item caf\\u00e9 %d\",\"score\":%.17g,\"alive\":%s,"
                    "\"pos\":{\"x\":%.17g,\"y\":%.17g,\"layer\":\"front\"},\"tags\":[\"a\",\"bb\","
                    "\"ccc\"],\"hist\":[",
                    i, i, i * 0.37, i % 2 == 0 ? "true" : "false", i * 1.5, i / 7.0);
      s += buffer;
      for (int32_t k = 0; k < 12; ++k) {
        // The comma goes before each number but the first, so the array has no trailing comma,
        // which JSON forbids.
        std::snprintf(buffer, sizeof buffer, "%s%.17g", k > 0 ? "," : "", (i + k) * 0.001);
        s += buffer;
      }
      s += "]}";
    }
    return s + "]}";
  }();
  return text;
}

// The document is loaded once outside the timer, and best keeps the fastest of its five runs. The
// first word of each printed line is the key ReportPython looks up, so "stringify" and "parse"
// must match the names the benchmarks pass.
constexpr const char* kPythonSource = R"(
import sys, time, json
text = open(sys.argv[1], encoding='utf-8').read()
value = json.loads(text)
def best(f):
    b = None
    for rep in range(5):
        t = time.perf_counter()
        r = f()
        t = time.perf_counter() - t
        b = t if b is None or t < b else b
    return b, r
t, out = best(lambda: json.dumps(value))
print('stringify', repr(t), len(out))
t, v = best(lambda: json.loads(text))
print('parse', repr(t), len(v['records']))
)";

using bench::PythonFigure;

// Runs python3 once; empty when it is missing or failed.
const std::map<std::string, PythonFigure>& PythonFigures() {
  // The first lookup comes from ReportPython, after a benchmark's loop has ended, so the wait for
  // Python is not in the measured time. Later benchmarks reuse the same figures.
  static const std::map<std::string, PythonFigure> figures =
      bench::RunPythonFigures(kPythonSource, "doc.json", DocumentText());
  return figures;
}

// Making the string argument is part of this call, so BM_JsonParse counts it in the parse time.
void Parse(RValue* result, const std::string& text) {
  ScopedRValue arg;
  arg.v.pRefString = RefString_Create(text.data(), static_cast<int32_t>(text.size()));
  arg.v.kind = kKindString;
  F_JsonParse(*result, nullptr, nullptr, 1, &arg.v);
}

// Takes seconds per run: 0.12 s against Python's 0.10 s gives python_ms 100 and a ratio of 1.2.
// The check for a positive figure also keeps the division from meeting zero.
void ReportPython(benchmark::State& state, const char* name, double seconds) {
  auto python = PythonFigures().find(name);
  if (python != PythonFigures().end() && python->second.seconds > 0) {
    state.counters["python_ms"] = python->second.seconds * 1e3;
    state.counters["ours_over_python"] = seconds / python->second.seconds;
  } else {
    state.SetLabel("python n/a");
  }
}

// Keeps its own clock around Parse alone, because the ratio must leave out the cleanup that the
// library's own timing of the loop includes.
void BM_JsonParse(benchmark::State& state) {
  bench::InitValuesOnce();
  const std::string& text = DocumentText();
  std::chrono::steady_clock::duration elapsed{};
  for (auto _ : state) {
    ScopedRValue result;
    const auto start = std::chrono::steady_clock::now();
    Parse(&result.v, text);
    elapsed += std::chrono::steady_clock::now() - start;
    if (result.v.Kind() != kKindObject) {
      state.SkipWithError("the document did not parse");
      return;
    }
    // The value lets go of the document before the collector step, so this result no longer holds
    // it when the step runs. Both come after the clock is read.
    RValue_Free(&result.v);
    GC_CollectStep(0);
  }
  state.counters["input_MB"] = static_cast<double>(text.size()) / 1e6;
  // The mean per run: 2.4 s over 20 iterations is reported as 0.12 s.
  ReportPython(state, "parse",
               std::chrono::duration<double>(elapsed).count() / static_cast<double>(state.iterations()));
}

// Parses the document once, untimed, then writes that same value out in each iteration.
void BM_JsonStringify(benchmark::State& state) {
  bench::InitValuesOnce();
  ScopedRValue doc;
  Parse(&doc.v, DocumentText());
  if (doc.v.Kind() != kKindObject) {
    state.SkipWithError("the document did not parse");
    return;
  }
  std::chrono::steady_clock::duration elapsed{};
  size_t size = 0;
  for (auto _ : state) {
    ScopedRValue result;
    const auto start = std::chrono::steady_clock::now();
    F_JsonStringify(result.v, nullptr, nullptr, 1, &doc.v);
    elapsed += std::chrono::steady_clock::now() - start;
    // The pointer is tested as well as the kind because the size is read through it below.
    if (result.v.Kind() != kKindString || result.v.pRefString == nullptr) {
      state.SkipWithError("no text came out");
      return;
    }
    size = static_cast<size_t>(result.v.pRefString->size);
  }
  state.counters["output_MB"] = static_cast<double>(size) / 1e6;
  ReportPython(state, "stringify",
               std::chrono::duration<double>(elapsed).count() / static_cast<double>(state.iterations()));
}

// json_decode: the document as a map of nested maps and lists (destroyed after each run).
double Decode(const std::string& text) {
  ScopedRValue arg;
  arg.v.pRefString = RefString_Create(text.data(), static_cast<int32_t>(text.size()));
  arg.v.kind = kKindString;
  ScopedRValue result;
  F_JsonDecode(result.v, nullptr, nullptr, 1, &arg.v);
  // The map comes back as a numeric handle, so -1 can stand for failure and handle 0 still counts
  // as success. The caller has to destroy the map.
  return result.v.Kind() == kKindReal ? result.v.val : -1.0;
}

void BM_JsonDecode(benchmark::State& state) {
  bench::InitValuesOnce();
  const std::string& text = DocumentText();
  std::chrono::steady_clock::duration elapsed{};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double map = Decode(text);
    elapsed += std::chrono::steady_clock::now() - start;
    if (map < 0) {
      state.SkipWithError("the document did not decode");
      return;
    }
    // The handle is a plain number that frees nothing when it goes out of scope, so each run's map
    // is destroyed here, outside the measured time.
    DsMap_DestroyHandle(static_cast<int32_t>(map));
  }
  state.counters["input_MB"] = static_cast<double>(text.size()) / 1e6;
  // Compared with json.loads, which likewise builds nested dictionaries and lists.
  ReportPython(state, "parse",
               std::chrono::duration<double>(elapsed).count() / static_cast<double>(state.iterations()));
}

void BM_JsonEncode(benchmark::State& state) {
  bench::InitValuesOnce();
  const double map = Decode(DocumentText());
  if (map < 0) {
    state.SkipWithError("the document did not decode");
    return;
  }
  ScopedRValue arg;
  // Encoding takes the handle as a real, the same form in which decoding returned it.
  RValue_SetReal(&arg.v, map);
  std::chrono::steady_clock::duration elapsed{};
  size_t size = 0;
  for (auto _ : state) {
    ScopedRValue result;
    const auto start = std::chrono::steady_clock::now();
    F_JsonEncode(result.v, nullptr, nullptr, 1, &arg.v);
    elapsed += std::chrono::steady_clock::now() - start;
    if (result.v.Kind() != kKindString || result.v.pRefString == nullptr) {
      state.SkipWithError("no text came out");
      return;
    }
    size = static_cast<size_t>(result.v.pRefString->size);
  }
  // Only after the loop, since every iteration encodes this one map.
  DsMap_DestroyHandle(static_cast<int32_t>(map));
  state.counters["output_MB"] = static_cast<double>(size) / 1e6;
  ReportPython(state, "stringify",
               std::chrono::duration<double>(elapsed).count() / static_cast<double>(state.iterations()));
}

// Asks for at least two seconds of running, so the mean covers several slow passes. The library
// may call the function more than once to settle the iteration count, which repeats its setup but
// not the static text or Python figures.
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_JsonStringify)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_JsonDecode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_JsonEncode)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
