// Small-block throughput: a window of live blocks of mixed sizes (16..512 bytes, fixed seed) is
// churned, one release and one allocation per item, through the memory manager and through the
// standard malloc/free in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "platform/memory_manager.h"

namespace {

constexpr size_t kLive = 4096;
constexpr size_t kSizes = 1 << 16;

const std::vector<uint32_t>& Sizes() {
  static const std::vector<uint32_t> sizes = [] {
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<uint32_t> pick(16, 512);
    std::vector<uint32_t> s(kSizes);
    for (uint32_t& size : s) size = pick(rng);
    return s;
  }();
  return sizes;
}

struct ManagerHeap {
  static void* Alloc(size_t n) { return MemoryManager::Alloc(n, __FILE__, __LINE__, false); }
  static void Free(void* p) { MemoryManager::Free(p); }
};

struct StandardHeap {
  static void* Alloc(size_t n) { return malloc(n); }
  static void Free(void* p) { free(p); }
};

template <typename Heap>
void BM_SmallBlockChurn(benchmark::State& state) {
  MemoryManager::Init();
  const std::vector<uint32_t>& sizes = Sizes();
  std::vector<void*> live(kLive, nullptr);
  std::vector<uint32_t> liveSizes(kLive, 0);
  size_t next = 0;
  size_t failures = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < kLive; ++i) {
      Heap::Free(live[i]);
      const uint32_t size = sizes[next++ % kSizes];
      void* p = Heap::Alloc(size);
      if (p == nullptr) {
        ++failures;
        live[i] = nullptr;
        continue;
      }
      static_cast<uint8_t*>(p)[size - 1] = static_cast<uint8_t>(size);  // touch the block's last byte
      live[i] = p;
      liveSizes[i] = size;
    }
    benchmark::DoNotOptimize(live.data());
  }
  // The answer: every live block still holds the mark written at its end.
  for (size_t i = 0; i < kLive; ++i) {
    if (live[i] != nullptr && static_cast<uint8_t*>(live[i])[liveSizes[i] - 1] != static_cast<uint8_t>(liveSizes[i])) {
      ++failures;
    }
    Heap::Free(live[i]);
  }
  if (failures != 0) state.SkipWithError("a block was not handed out or lost its contents");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLive));
}

BENCHMARK_TEMPLATE(BM_SmallBlockChurn, ManagerHeap)->Name("MemoryManager/SmallBlockChurn")->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK_TEMPLATE(BM_SmallBlockChurn, StandardHeap)->Name("Malloc/SmallBlockChurn")->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
