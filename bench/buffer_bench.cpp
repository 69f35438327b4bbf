// Byte buffer throughput through the built-ins as the interpreter calls them: buffer_write and
// buffer_read of 10 million u32 values into and out of a buffer_fixed, and buffer_md5 and
// buffer_crc32 over a 64 MiB buffer. Python 3 does the same work on the same data in the same
// run (struct.Struct('<I').pack_into / unpack_from in a loop, hashlib.md5, zlib.crc32; timed
// with time.perf_counter, best of three), reported as "python_ms" and "ours_over_python" (our
// time over Python's: above 1 means slower). Each benchmark checks its answer against Python's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "data/buffer_builtins.h"
#include "data/buffer_table.h"
#include "python_anchor.h"
#include "script_game.h"
#include "vm/builtins.h"

namespace {

// Calls four buffer built-ins through their handler pointers with hand-built RValue arguments, and
// sets the mean time of a pass beside Python's. Each benchmark looks up its handler, prepares a
// buffer, sums steady_clock time around the calls alone, then passes seconds per iteration and an
// integer answer to ReportPython. The Python script runs once, when its figures are first asked
// for, and later reports reuse them. Python and the digest buffers get the same block of bytes,
// and the u32 benchmarks use the same formula as the script.
constexpr int32_t kValues = 10'000'000;
constexpr uint32_t kBlockBytes = 64u << 20;

// The product wraps modulo 2^32, which the script copies with & 0xFFFFFFFF: i = 2 gives 5308871522
// - 4294967296 = 1013904226 on both sides.
uint32_t ValueAt(uint32_t i) { return i * 2654435761u; }

// xorshift32 from a fixed seed, the block the hash benchmark uses.
const std::string& Block() {
  static const std::string block = [] {
    std::string bytes(kBlockBytes, '\0');
    // The seed must not be zero, since xorshift would then yield zero for ever.
    uint32_t x = 0x2545F491u;
    for (auto& b : bytes) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      // Keeps the low 8 bits of the state, so each byte costs one full xorshift step.
      b = static_cast<char>(x);
    }
    return bytes;
  }();
  return block;
}

// Each printed line holds a name, seconds and an integer; the names are the keys ReportPython
// looks up. read() must run after write(), which fills the buf it sums. The CRC is the complement
// of zlib's, so that is the form buffer_crc32's answer is compared with.
constexpr const char* kPythonSource = R"(
import sys, time, struct, hashlib, zlib
data = open(sys.argv[1], 'rb').read()
def best(f):
    b = None
    for rep in range(3):
        t = time.perf_counter()
        r = f()
        t = time.perf_counter() - t
        b = t if b is None or t < b else b
    return b, r
n = 10000000
buf = bytearray(4 * n)
s = struct.Struct('<I')
def write():
    pack = s.pack_into
    for i in range(n):
        pack(buf, 4 * i, (i * 2654435761) & 0xFFFFFFFF)
    return n
def read():
    unpack = s.unpack_from
    total = 0
    for i in range(n):
        total += unpack(buf, 4 * i)[0]
    return total & 0xFFFFFFFF
t, r = best(write)
print('write', repr(t), r)
t, r = best(read)
print('read', repr(t), r)
t, r = best(lambda: int(hashlib.md5(data).hexdigest()[:8], 16))
print('md5', repr(t), r)
t, r = best(lambda: zlib.crc32(data) ^ 0xFFFFFFFF)
print('crc32', repr(t), r)
)";

const std::map<std::string, bench::PythonFigure>& PythonFigures() {
  static const std::map<std::string, bench::PythonFigure> figures =
      bench::RunPythonFigures(kPythonSource, "block.bin", Block());
  return figures;
}

// Takes seconds for one iteration, not the whole run. A missing figure or a time of zero only sets
// a label, which also avoids dividing by zero; the answer is then not compared. With a figure, a
// differing answer stops the ratio from being reported. 0.5 s against Python's 0.25 s gives 2.
void ReportPython(benchmark::State& state, const char* name, double seconds, int64_t result) {
  auto python = PythonFigures().find(name);
  if (python == PythonFigures().end() || python->second.seconds <= 0) {
    state.SetLabel("python n/a");
    return;
  }
  if (python->second.result != result) {
    state.SkipWithError("the answer differs from Python's");
    return;
  }
  state.counters["python_ms"] = python->second.seconds * 1e3;
  state.counters["ours_over_python"] = seconds / python->second.seconds;
}

BuiltinHandler Handler(const char* name) {
  // The static makes value setup and registration happen once, in that order, and before the first
  // lookup by name.
  static const bool registered = [] {
    bench::InitValuesOnce();
    Buffer_RegisterBuiltins();
    return true;
  }();
  (void)registered;
  int32_t id = -1;
  if (!CodeFindFunctionId(name, &id) || CodeBuiltinEntry(id) == nullptr) return nullptr;
  return CodeBuiltinEntry(id)->handler;
}

RValue Real(double d) {
  RValue v;
  RValue_SetReal(&v, d);
  return v;
}

// Call it after the benchmark loop, so that the iteration count matches the summed time.
double Seconds(std::chrono::steady_clock::duration d, benchmark::State& state) {
  return std::chrono::duration<double>(d).count() / static_cast<double>(state.iterations());
}

void BM_BufferWriteU32(benchmark::State& state) {
  const BuiltinHandler write = Handler("buffer_write");
  const int32_t handle = BufferCreate(4 * kValues, kBufferFixed, 4);
  IBuffer* b = BufferGet(handle);
  RValue args[3] = {Real(handle), Real(kBufferU32), Real(0)};
  std::chrono::steady_clock::duration elapsed{};
  for (auto _ : state) {
    // Each pass fills the fixed buffer exactly, so the next must start again from the front. The
    // seek stays outside the timed span.
    b->Seek(kBufferSeekStart, 0);
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < kValues; ++i) {
      // Only the number changes; the kind set by Real(0) stays. A double holds every u32 exactly.
      args[2].val = ValueAt(static_cast<uint32_t>(i));
      RValue result;
      write(result, nullptr, nullptr, 3, args);
    }
    elapsed += std::chrono::steady_clock::now() - start;
  }
  uint32_t check = 0;
  for (int32_t i = 0; i < kValues; ++i) {
    uint32_t v;
    std::memcpy(&v, b->data + 4 * i, 4);
    // Once set to 1, check stays 1, so one mismatch anywhere is enough. This loop tests the stored
    // bytes, as the answer given to ReportPython is just the count.
    check = v == ValueAt(static_cast<uint32_t>(i)) ? check : 1;
  }
  if (check != 0) state.SkipWithError("a value was not written");
  state.SetItemsProcessed(int64_t{kValues} * state.iterations());
  ReportPython(state, "write", Seconds(elapsed, state), kValues);
  BufferDeleteAt(handle);
}

void BM_BufferReadU32(benchmark::State& state) {
  const BuiltinHandler read = Handler("buffer_read");
  const int32_t handle = BufferCreate(4 * kValues, kBufferFixed, 4);
  IBuffer* b = BufferGet(handle);
  for (int32_t i = 0; i < kValues; ++i) {
    const uint32_t v = ValueAt(static_cast<uint32_t>(i));
    // Filled directly, so the read figure does not depend on buffer_write.
    std::memcpy(b->data + 4 * i, &v, 4);
  }
  RValue args[2] = {Real(handle), Real(kBufferU32)};
  std::chrono::steady_clock::duration elapsed{};
  uint64_t total = 0;
  for (auto _ : state) {
    b->Seek(kBufferSeekStart, 0);
    // Reset so that the answer is one pass's sum, however many iterations run. Ten million u32
    // values stay below 2^56, so the total cannot wrap before it is masked to 32 bits.
    total = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < kValues; ++i) {
      RValue result;
      RValue_SetUndefined(&result);
      read(result, nullptr, nullptr, 2, args);
      total += static_cast<uint64_t>(result.v64);  // u32 reads give int64 values
    }
    elapsed += std::chrono::steady_clock::now() - start;
  }
  state.SetItemsProcessed(int64_t{kValues} * state.iterations());
  ReportPython(state, "read", Seconds(elapsed, state), static_cast<int64_t>(total & 0xFFFFFFFFu));
  BufferDeleteAt(handle);
}

// A 64 MiB buffer holding the block, for the digests.
int32_t BlockBuffer() {
  const int32_t handle = BufferCreate(static_cast<int32_t>(kBlockBytes), kBufferFixed, 1);
  BufferGet(handle)->WriteArray(kBufferU8, reinterpret_cast<const uint8_t*>(Block().data()),
                                static_cast<int32_t>(kBlockBytes));
  return handle;
}

void BM_BufferMd5(benchmark::State& state) {
  const BuiltinHandler md5 = Handler("buffer_md5");
  const int32_t handle = BlockBuffer();
  // Offset 0 and size -1 have to cover the whole buffer, because the answer is compared with
  // Python's digest of the whole block.
  RValue args[3] = {Real(handle), Real(0), Real(-1)};
  std::string digest;
  std::chrono::steady_clock::duration elapsed{};
  for (auto _ : state) {
    ScopedRValue result;
    const auto start = std::chrono::steady_clock::now();
    md5(result.v, nullptr, nullptr, 3, args);
    elapsed += std::chrono::steady_clock::now() - start;
    // Copied out before result goes out of scope, and after the clock has been read.
    digest = result->pRefString != nullptr ? result->pRefString->text : "";
  }
  state.SetBytesProcessed(int64_t{kBlockBytes} * state.iterations());
  // The first 8 hex digits are 32 bits, as in the script: "000000ff" would give 255. An empty
  // digest gives 0.
  ReportPython(state, "md5", Seconds(elapsed, state), std::strtoll(digest.substr(0, 8).c_str(), nullptr, 16));
  BufferDeleteAt(handle);
}

void BM_BufferCrc32(benchmark::State& state) {
  const BuiltinHandler crc = Handler("buffer_crc32");
  const int32_t handle = BlockBuffer();
  RValue args[3] = {Real(handle), Real(0), Real(-1)};
  double value = 0;
  std::chrono::steady_clock::duration elapsed{};
  for (auto _ : state) {
    RValue result;
    RValue_SetUndefined(&result);
    const auto start = std::chrono::steady_clock::now();
    crc(result, nullptr, nullptr, 3, args);
    elapsed += std::chrono::steady_clock::now() - start;
    // A 32-bit checksum is exact in a double, so the later cast to int64_t loses nothing.
    value = result.val;
  }
  state.SetBytesProcessed(int64_t{kBlockBytes} * state.iterations());
  ReportPython(state, "crc32", Seconds(elapsed, state), static_cast<int64_t>(value));
  BufferDeleteAt(handle);
}

// The Time column also includes the untimed work inside the loop, such as the seek;
// ours_over_python rests on elapsed alone.
BENCHMARK(BM_BufferWriteU32)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BufferReadU32)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BufferMd5)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BufferCrc32)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
