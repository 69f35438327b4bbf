// Load time of a generated ~100 MB game data file: the header and chunk passes over an image
// already in memory, against reading the same file from disk into memory. The file is written
// once by the test data-file writer: many code entries (each with string constants and variable
// references, so STRG, CODE and the VARI chains are large) and objects with events.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/data_file.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "support/data_file_writer.h"
#include "support/object_cleanup.h"
#include "vm/errors.h"

namespace {

constexpr int kCodeEntries = 45'000;
constexpr int kObjects = 2'000;

DummyConsole g_quiet;

// One code entry of about 1.6 KB: a run of string constants and variable reads and writes.
std::string EntryAssembly(int n) {
  std::string text;
  for (int i = 0; i < 40; ++i) {
    text += "push.s \"text " + std::to_string(n) + "_" + std::to_string(i) + "\"\n";
    text += "pop.v.s self.field" + std::to_string(i % 50) + "\n";
    text += "push.v self.field" + std::to_string((i + 7) % 50) + "\n";
    text += "pop.v.v global.g" + std::to_string(i % 20) + "\n";
  }
  return text + "exit.i\n";
}

const std::string& DataFilePath() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() / "kr_load_bench.win").string();
    test::DataFileWriter w;
    for (int n = 0; n < kCodeEntries; ++n) w.AddCode("gml_Script_s" + std::to_string(n), EntryAssembly(n));
    for (int n = 0; n < kObjects; ++n) {
      test::ObjectDef def;
      def.name = "obj" + std::to_string(n);
      def.events = {{0, 0, n}, {3, 0, n + 1}};
      w.AddObject(def);
    }
    if (!w.WriteFile(p)) std::fprintf(stderr, "load_bench: %s\n", w.error().c_str());
    return p;
  }();
  return path;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> bytes(std::filesystem::file_size(path));
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return {};
  const size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  bytes.resize(n);
  return bytes;
}

void BM_ReadFile(benchmark::State& state) {
  const std::string& path = DataFilePath();
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<uint8_t> data = ReadAll(path);
    bytes = data.size();
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

void BM_LoadPasses(benchmark::State& state) {
  g_pDebugConsole = &g_quiet;
  g_pRuntimeConsole = &g_quiet;
  g_pOutputConsole = &g_quiet;
  const std::vector<uint8_t> file = ReadAll(DataFilePath());
  std::filesystem::remove(DataFilePath());  // the last benchmark to need it
  bool checked = false;
  for (auto _ : state) {
    state.PauseTiming();
    auto* image = static_cast<uint8_t*>(MemoryManager::Alloc(file.size() + 1, __FILE__, __LINE__, false));
    std::memcpy(image, file.data(), file.size());
    image[file.size()] = 0;
    GameFile_SetImage(image, file.size());
    state.ResumeTiming();
    const bool ok = GameFile_ReadHeader(image, file.size()) && GameFile_ProcessChunks(image, file.size());
    state.PauseTiming();
    if (!checked) {
      if (!ok) state.SkipWithError("the generated file did not load");
      checked = true;
    }
    test::UnloadGame();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(file.size()) * state.iterations());
  state.counters["MB"] = static_cast<double>(file.size()) / 1e6;
}

}  // namespace

BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadPasses)->Unit(benchmark::kMillisecond)->Iterations(3);
