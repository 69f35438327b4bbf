// Throughput of the digest routines over a 64 MiB block, reported as bytes per second.
// Each benchmark checks its digest once before timing: the CRC against zlib's (complemented,
// as this runner never inverts the register), MD5 and SHA-1 against digests of the same
// generated block taken with md5sum and sha1sum.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/hash.h"

namespace {

constexpr uint32_t kBlockBytes = 64u << 20;
constexpr const char* kBlockMd5 = "0bb682b6bdc6ff5dd3b44a71cbb641aa";
constexpr const char* kBlockSha1 = "7fe2b1faf4b50fa5612ea459cc114a54e605799d";

// xorshift32 from a fixed seed: the same block on every run and machine.
const std::vector<uint8_t>& Block() {
  static const std::vector<uint8_t> block = [] {
    std::vector<uint8_t> bytes(kBlockBytes);
    uint32_t x = 0x2545F491u;
    for (auto& b : bytes) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = static_cast<uint8_t>(x);
    }
    return bytes;
  }();
  return block;
}

std::string Md5Hex(const MD5Context& ctx) {
  char hex[33];
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", ctx.digest[i]);
  return hex;
}

std::string Sha1Hex(const SHA1Context& ctx) {
  char hex[41];
  for (int i = 0; i < 5; ++i) std::snprintf(hex + 8 * i, 9, "%08x", ctx.intermediateHash[i]);
  return hex;
}

void Md5Block(MD5Context* ctx) {
  MD5Init(ctx);
  MD5Update(ctx, Block().data(), kBlockBytes);
  MD5Final(ctx);
}

void Sha1Block(SHA1Context* ctx) {
  SHA1Reset(ctx);
  SHA1Input(ctx, Block().data(), kBlockBytes);
  SHA1Result(ctx);
}

void BM_Crc32Block(benchmark::State& state) {
  const auto& data = Block();
  const uint32_t expected = ~static_cast<uint32_t>(crc32(0L, data.data(), kBlockBytes));
  if (Crc32_Block(data.data(), kBlockBytes) != expected) {
    state.SkipWithError("CRC-32 differs from the complement of zlib's");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(Crc32_Block(data.data(), kBlockBytes));
  state.SetBytesProcessed(int64_t{kBlockBytes} * state.iterations());
}

void BM_Md5(benchmark::State& state) {
  MD5Context ctx;
  Md5Block(&ctx);
  if (Md5Hex(ctx) != kBlockMd5) {
    state.SkipWithError("MD5 of the block is wrong");
    return;
  }
  for (auto _ : state) {
    Md5Block(&ctx);
    benchmark::DoNotOptimize(ctx.digest);
  }
  state.SetBytesProcessed(int64_t{kBlockBytes} * state.iterations());
}

void BM_Sha1(benchmark::State& state) {
  SHA1Context ctx;
  Sha1Block(&ctx);
  if (Sha1Hex(ctx) != kBlockSha1) {
    state.SkipWithError("SHA-1 of the block is wrong");
    return;
  }
  for (auto _ : state) {
    Sha1Block(&ctx);
    benchmark::DoNotOptimize(ctx.intermediateHash);
  }
  state.SetBytesProcessed(int64_t{kBlockBytes} * state.iterations());
}

}  // namespace

BENCHMARK(BM_Crc32Block)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Md5)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Sha1)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
