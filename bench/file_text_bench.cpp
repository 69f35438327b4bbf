// Reading files as games do: file_text_readln over a 100 MB text file, line by line until
// file_text_eof, and load_csv of a 20 MB CSV file (quoted fields, doubled quotes, commas inside
// quotes) into a grid; the built-ins are called as the interpreter calls them. Python 3 reads the
// same files in the same run (line iteration of a text file opened with newline='' so line ends
// are kept, and csv.reader into a list of rows; best of three, timed inside with
// time.perf_counter). Each run checks the line count or the grid's shape and carries "MB_per_s"
// and "ours_over_python" (our time over Python's: above 1 means slower).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "data/ds_grid.h"
#include "data/ds_handles.h"
#include "data/file_builtins.h"
#include "platform/console.h"
#include "platform/sandbox.h"
#include "python_anchor.h"
#include "script_game.h"
#include "support/temp_dir.h"
#include "value/rvalue.h"
#include "vm/builtins.h"
#include "vm/method_calls.h"

namespace {

constexpr size_t kTextBytes = 100u << 20;
constexpr size_t kCsvBytes = 20u << 20;

struct Inputs {
  test::TempDir dir;
  std::string textPath, csvPath;
  int64_t lines = 0, csvRows = 0;
  size_t textBytes = 0, csvBytes = 0;
  int32_t csvColumns = 8;
};

// The two files, made once with fixed contents: lines of 10 to 109 characters, and rows of eight
// fields of which every third is quoted (some with a comma, some with a doubled quote).
void MakeInputs(Inputs* in) {
  in->textPath = in->dir.File("big.txt");
  in->csvPath = in->dir.File("big.csv");
  std::string text;
  text.reserve(kTextBytes + 256);
  uint32_t seed = 12345;
  while (text.size() < kTextBytes) {
    seed = seed * 1103515245u + 12345u;
    const size_t length = 10 + (seed >> 16) % 100;
    for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + (i + seed) % 26);
    text += (seed & 1) ? "\r\n" : "\n";
    ++in->lines;
  }
  std::ofstream(in->textPath, std::ios::binary) << text;
  in->textBytes = text.size();
  std::string csv;
  csv.reserve(kCsvBytes + 256);
  char field[64];
  while (csv.size() < kCsvBytes) {
    for (int32_t c = 0; c < in->csvColumns; ++c) {
      if (c > 0) csv += ',';
      const long v = static_cast<long>(in->csvRows * 31 + c);
      if (c % 3 == 0) {
        std::snprintf(field, sizeof field, "\"name %ld, \"\"q\"\" %d\"", v, c);
      } else {
        std::snprintf(field, sizeof field, "%ld.%d", v, c);
      }
      csv += field;
    }
    csv += "\r\n";
    ++in->csvRows;
  }
  std::ofstream(in->csvPath, std::ios::binary) << csv;
  in->csvBytes = csv.size();
}

const Inputs& Files() {
  static Inputs inputs;
  static const bool made = (MakeInputs(&inputs), true);
  (void)made;
  return inputs;
}

constexpr const char* kPythonSource = R"(
import sys, time, csv
text_path, csv_path = open(sys.argv[1]).read().split('\n')[:2]
def best(f):
    b = None
    for rep in range(3):
        t = time.perf_counter()
        r = f()
        t = time.perf_counter() - t
        b = t if b is None or t < b else b
    return b, r
def read_lines():
    n = 0
    with open(text_path, encoding='utf-8', newline='') as f:
        for line in f:
            n += 1
    return n
def read_csv():
    with open(csv_path, encoding='utf-8', newline='') as f:
        return len(list(csv.reader(f)))
t, n = best(read_lines)
print('readln', repr(t), n)
t, n = best(read_csv)
print('load_csv', repr(t), n)
)";

const std::map<std::string, bench::PythonFigure>& PythonFigures() {
  static const std::map<std::string, bench::PythonFigure> figures = bench::RunPythonFigures(
      kPythonSource, "paths.txt", Files().textPath + "\n" + Files().csvPath + "\n");
  return figures;
}

void ReportPython(benchmark::State& state, const char* name, double seconds, int64_t expected) {
  const auto python = PythonFigures().find(name);
  if (python != PythonFigures().end() && python->second.seconds > 0 && python->second.result == expected) {
    state.counters["python_ms"] = python->second.seconds * 1e3;
    state.counters["ours_over_python"] = seconds / python->second.seconds;
  } else {
    state.SetLabel("python n/a");
  }
}

BuiltinHandler Handler(const char* name) {
  for (int32_t i = 0; i < g_BuiltinCount; ++i) {
    if (std::strcmp(g_BuiltinFunctions[i].name, name) == 0) return g_BuiltinFunctions[i].handler;
  }
  return nullptr;
}

void SetUpOnce() {
  static const bool done = [] {
    bench::InitValuesOnce();
    static DummyConsole quiet;
    g_pRuntimeConsole = &quiet;
    Sandbox_SetGameDirectory(Files().dir.path().c_str());
    Sandbox_SetSaveDirectory(Files().dir.path().c_str());
    File_RegisterBuiltins();
    return true;
  }();
  (void)done;
}

struct Call {
  BuiltinHandler handler;
  RValue* args;
  int32_t argc;
  double Real() {
    ScopedRValue result;
    handler(result.v, nullptr, nullptr, argc, args);
    return result.v.Kind() == kKindReal ? result.v.val : -1;
  }
};

void BM_FileTextReadln(benchmark::State& state) {
  SetUpOnce();
  const BuiltinHandler open = Handler("file_text_open_read"), readln = Handler("file_text_readln"),
                       eof = Handler("file_text_eof"), close = Handler("file_text_close");
  ScopedRValue path;
  RValueSetString(&path.v, Files().textPath.c_str());
  std::chrono::steady_clock::duration elapsed{};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ScopedRValue file;
    RValue_SetReal(&file.v, Call{open, &path.v, 1}.Real());
    int64_t lines = 0;
    for (;;) {
      ScopedRValue atEnd;
      eof(atEnd.v, nullptr, nullptr, 1, &file.v);
      if (atEnd.v.val > 0.5) break;
      ScopedRValue line;
      readln(line.v, nullptr, nullptr, 1, &file.v);
      ++lines;
    }
    ScopedRValue none;
    close(none.v, nullptr, nullptr, 1, &file.v);
    elapsed += std::chrono::steady_clock::now() - start;
    if (lines != Files().lines) {
      state.SkipWithError("the line count is wrong");
      return;
    }
  }
  const double seconds = std::chrono::duration<double>(elapsed).count() / static_cast<double>(state.iterations());
  state.counters["MB_per_s"] = static_cast<double>(Files().textBytes) / 1e6 / seconds;
  ReportPython(state, "readln", seconds, Files().lines);
}

void BM_LoadCsv(benchmark::State& state) {
  SetUpOnce();
  const BuiltinHandler load = Handler("load_csv");
  ScopedRValue path;
  RValueSetString(&path.v, Files().csvPath.c_str());
  std::chrono::steady_clock::duration elapsed{};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double grid = Call{load, &path.v, 1}.Real();
    elapsed += std::chrono::steady_clock::now() - start;
    const CDS_Grid* g = grid >= 0 ? g_DsGrids.Get(static_cast<int32_t>(grid)) : nullptr;
    if (g == nullptr || g->Height() != Files().csvRows || g->Width() != Files().csvColumns) {
      state.SkipWithError("the grid has the wrong shape");
      return;
    }
    DsGrid_DestroyHandle(static_cast<int32_t>(grid));
  }
  const double seconds = std::chrono::duration<double>(elapsed).count() / static_cast<double>(state.iterations());
  state.counters["MB_per_s"] = static_cast<double>(Files().csvBytes) / 1e6 / seconds;
  ReportPython(state, "load_csv", seconds, Files().csvRows);
}

}  // namespace

BENCHMARK(BM_FileTextReadln)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadCsv)->Unit(benchmark::kMillisecond)->Iterations(3);
