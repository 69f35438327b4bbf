// md5_file and sha1_file over a 256 MiB file in the save area, through the built-ins as the
// interpreter calls them, against md5sum and sha1sum on the same file in the same run (best of
// three each, counters "tool_mb_s" and "ours_over_tool": our time over the tool's, above 1 means
// slower). Each benchmark checks its digest against the tool's. The file is written once, warm
// in the page cache for both.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "data/text_hash_builtins.h"
#include "platform/sandbox.h"
#include "script_game.h"
#include "vm/builtins.h"
#include "vm/method_calls.h"

namespace {

constexpr size_t kFileBytes = size_t{256} << 20;
constexpr const char* kFileName = "digest.bin";

// The first call makes the folder, named with the process id so that runs side by side don't share
// it, and writes the file; later calls return the stored path.
const std::string& Folder() {
  static const std::string folder = [] {
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("kr_digest_bench_" + std::to_string(getpid())))
            .string();
    std::filesystem::create_directories(dir);
    std::vector<char> block(1 << 20);
    // Xorshift state: the fixed seed gives the same bytes on every run. It must not be zero, since
    // shifts and xors would then keep it at zero and fill the file with zero bytes.
    uint32_t x = 0x2545F491u;
    std::ofstream out(dir + "/" + kFileName, std::ios::binary);
    // 256 blocks of 1 MiB. kFileBytes must stay a multiple of the block size, or the file would be
    // longer than the size the speed figures use.
    for (size_t written = 0; written < kFileBytes; written += block.size()) {
      for (char& b : block) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<char>(x);
      }
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    return dir;
  }();
  return folder;
}

struct RemoveFolder {
  ~RemoveFolder() {
    std::error_code error;
    if (!Folder().empty()) std::filesystem::remove_all(Folder(), error);
  }
};

// Seconds of the best of three runs of "<tool> <file>", and its digest.
double ToolSeconds(const char* tool, std::string* digest) {
  const std::string command = std::string(tool) + " '" + Folder() + "/" + kFileName + "'";
  double best = 0;
  for (int i = 0; i < 3; ++i) {
    // The time includes starting the shell and the tool, and reading the output.
    const auto start = std::chrono::steady_clock::now();
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return 0;
    // The digest stands before the first space of the line, so a long path cut off by the buffer
    // does no harm.
    char line[256] = "";
    if (fgets(line, sizeof line, pipe) == nullptr) line[0] = '\0';
    const int status = pclose(pipe);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A tool that isn't installed ends here, through the shell's non-zero status; the 0 tells
    // DigestFile there is no figure to compare.
    if (status != 0) return 0;
    *digest = std::string(line).substr(0, std::string(line).find(' '));
    if (i == 0 || s < best) best = s;
  }
  return best;
}

// Registration runs once, before the first lookup by name; an unknown name gives nullptr.
BuiltinHandler Handler(const char* name) {
  static const bool registered = [] {
    bench::InitValuesOnce();
    TextHash_RegisterBuiltins();
    return true;
  }();
  (void)registered;
  int32_t id = -1;
  if (!CodeFindFunctionId(name, &id) || CodeBuiltinEntry(id) == nullptr) return nullptr;
  return CodeBuiltinEntry(id)->handler;
}

void DigestFile(benchmark::State& state, const char* builtin, const char* tool) {
  static RemoveFolder cleanup;
  // The first Folder() call comes here at the latest, which keeps writing the file out of the
  // timed loop.
  Sandbox_SetSaveDirectory(Folder().c_str());
  Sandbox_SetGameDirectory(Folder().c_str());
  const BuiltinHandler handler = Handler(builtin);
  if (handler == nullptr) {
    state.SkipWithError("no such built-in");
    return;
  }
  RValue arg;
  RValue_SetUndefined(&arg);
  RValueSetRefString(&arg, kFileName);
  std::string digest;
  double best = 0;
  for (auto _ : state) {
    ScopedRValue result;
    // This clock covers the handler call alone, leaving out the copy of the digest below.
    const auto start = std::chrono::steady_clock::now();
    handler(result.v, nullptr, nullptr, 1, &arg);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Zero means no run has been timed yet.
    if (best == 0 || s < best) best = s;
    // A result without a string leaves the digest empty, which then fails the comparison with the
    // tool's.
    digest = result->pRefString != nullptr ? result->pRefString->text : "";
  }
  RValue_Free(&arg);
  state.SetBytesProcessed(static_cast<int64_t>(kFileBytes) * state.iterations());
  // Decimal megabytes, about 268.4 for this file: a best run of 0.5 s gives about 537 MB/s.
  const double mb = static_cast<double>(kFileBytes) / 1e6;
  state.counters["ours_mb_s"] = mb / best;
  std::string expected;
  const double toolSeconds = ToolSeconds(tool, &expected);
  if (toolSeconds <= 0) {
    state.SetLabel(std::string(tool) + " n/a");
    return;
  }
  if (expected != digest) {
    state.SkipWithError("the digest differs from the tool's");
    return;
  }
  state.counters["tool_mb_s"] = mb / toolSeconds;
  // For example, 0.6 s against the tool's 0.5 s gives 1.2.
  state.counters["ours_over_tool"] = best / toolSeconds;
}

void BM_Md5File(benchmark::State& state) { DigestFile(state, "md5_file", "md5sum"); }
void BM_Sha1File(benchmark::State& state) { DigestFile(state, "sha1_file", "sha1sum"); }

// Three fixed iterations match the tool's three runs, so both sides take the best of the same
// number.
BENCHMARK(BM_Md5File)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Sha1File)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
