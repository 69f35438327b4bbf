// The struct record pools: the two record pools and the sized pools, behind one spin lock.
#include "value/object_block_pool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <new>
#include <utility>

#include "platform/memory_manager.h"

#if defined(__SANITIZE_ADDRESS__)
#define KR_OBJECT_BLOCK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KR_OBJECT_BLOCK_ASAN 1
#endif
#endif
#if defined(KR_OBJECT_BLOCK_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr size_t kChunkBytes = 1 << 20;
// A pool that has taken this many chunks is making records by the hundred thousand (a program
// that builds millions of structs in one event): its further chunks are faulted in whole, in one
// call, as they are taken. Touching the fresh pages one fault at a time was a third of such a
// program's time; small programs, whose pools stay below the count, keep their pages untouched
// until used.
constexpr int64_t kPopulateAfterChunks = 4;

// Makes the whole pages of [start, start + bytes) resident and writable at once (nothing
// happens where the kernel cannot).
void PopulatePages(uint8_t* start, size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t from = (reinterpret_cast<uintptr_t>(start) + page - 1) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(page - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)start;
  (void)bytes;
#endif
}

// One pool of cells of one size: a free list of released cells and the uncut rest of the newest
// chunk, so a chunk's memory is first touched when its cells are handed out. A free cell keeps
// the link to the next free cell in its last word, so the first words (a released object's
// virtual table pointer above all) can stay poisoned under AddressSanitizer. Chunks are linked
// through their first word; their cells start at the first multiple of the cell size past it and
// are cut from the top down.
struct CellPool {
  size_t cellSize;
  uint8_t* chunks = nullptr;
  int64_t chunkCount = 0;
  uint8_t* freeHead = nullptr;
  uint8_t* uncutNext = nullptr;  // next cell to cut from the newest chunk
  int64_t uncut = 0;             // cells of the newest chunk not cut yet
  int64_t inUse = 0;
  int64_t free = 0;  // released cells and uncut cells

  uint8_t*& LinkOf(uint8_t* cell) const {
    return *reinterpret_cast<uint8_t**>(cell + cellSize - sizeof(void*));
  }

  // Chunks are taken without clearing: every cell is written by its user before it is read.
  // Every cell starts at a multiple of its size: a power-of-two cell never straddles more cache
  // lines than it must, and any other is aligned to the largest power of two dividing its size.
  bool AddChunk() {
    auto* chunk = static_cast<uint8_t*>(MemoryManager::Alloc(kChunkBytes, __FILE__, __LINE__, false));
    if (chunk == nullptr) return false;
    if (chunkCount >= kPopulateAfterChunks) PopulatePages(chunk, kChunkBytes);
    *reinterpret_cast<uint8_t**>(chunk) = chunks;
    chunks = chunk;
    ++chunkCount;
    const uintptr_t start = reinterpret_cast<uintptr_t>(chunk);
    const uintptr_t first = (start + sizeof(void*) + cellSize - 1) / cellSize * cellSize;
    const uintptr_t last = (start + kChunkBytes - cellSize) / cellSize * cellSize;
    uncutNext = reinterpret_cast<uint8_t*>(last);
    uncut = static_cast<int64_t>((last - first) / cellSize + 1);
    free += uncut;
    return true;
  }

  void Push(uint8_t* cell) {
    LinkOf(cell) = freeHead;
    freeHead = cell;
    ++free;
    PoisonReleased(cell);
  }

  uint8_t* Pop() {
    uint8_t* cell;
    if (freeHead != nullptr) {
      cell = freeHead;
      Unpoison(cell);
      freeHead = LinkOf(cell);
    } else {
      if (uncut == 0 && !AddChunk()) return nullptr;
      cell = uncutNext;
      if (--uncut > 0) uncutNext -= cellSize;
      Unpoison(cell);
    }
    --free;
    ++inUse;
    return cell;
  }

  void PoisonReleased(uint8_t* cell) const {
#if defined(KR_OBJECT_BLOCK_ASAN)
    ASAN_POISON_MEMORY_REGION(cell, cellSize - sizeof(void*));
#else
    (void)cell;
#endif
  }

  void Unpoison(uint8_t* cell) const {
#if defined(KR_OBJECT_BLOCK_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(cell, cellSize);
#else
    (void)cell;
#endif
  }
};

constinit CellPool s_small{kObjectBlockSmall};
constinit CellPool s_large{kObjectBlockLarge};
constexpr size_t kSizedPoolCount = kObjectBlockSizedMax / kObjectBlockGrain;

// Sized pool i serves cells of (i + 1) * kObjectBlockGrain bytes.
template <size_t... I>
constexpr std::array<CellPool, sizeof...(I)> MakeSizedPools(std::index_sequence<I...>) {
  return {CellPool{(I + 1) * kObjectBlockGrain}...};
}
constinit std::array<CellPool, kSizedPoolCount> s_sized =
    MakeSizedPools(std::make_index_sequence<kSizedPoolCount>{});
constinit std::atomic_flag s_busy = ATOMIC_FLAG_INIT;

// Held for a handful of instructions; contention (the collector thread releasing while the main
// thread allocates) is rare and short.
class SpinLock {
 public:
  SpinLock() {
    while (s_busy.test_and_set(std::memory_order_acquire)) {
      while (s_busy.test(std::memory_order_relaxed)) {
      }
    }
  }
  ~SpinLock() { s_busy.clear(std::memory_order_release); }
  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;
};

CellPool* PoolFor(size_t size) {
  if (size == kObjectBlockLarge) return &s_large;
  if (size == kObjectBlockSmall) return &s_small;
  return nullptr;
}

}  // namespace

void* ObjectBlock_Alloc(size_t size) {
  CellPool* pool = PoolFor(size);
  if (pool == nullptr) return nullptr;
  SpinLock lock;
  return pool->Pop();
}

bool ObjectBlock_AllocPair(void** small, void** large) {
  SpinLock lock;
  uint8_t* first = s_small.Pop();
  uint8_t* second = first != nullptr ? s_large.Pop() : nullptr;
  if (second == nullptr && first != nullptr) {
    --s_small.inUse;
    s_small.Push(first);
    first = nullptr;
  }
  *small = first;
  *large = second;
  return first != nullptr;
}

void ObjectBlock_Free(void* cell, size_t size) {
  CellPool* pool = PoolFor(size);
  if (cell == nullptr || pool == nullptr) return;
  SpinLock lock;
  --pool->inUse;
  pool->Push(static_cast<uint8_t*>(cell));
}

void* ObjectBlock_AllocSizedCell(size_t size) {
  const size_t cellSize = ObjectBlock_SizedCellFor(size);
  if (cellSize == 0) return nullptr;
  SpinLock lock;
  return s_sized[cellSize / kObjectBlockGrain - 1].Pop();
}

void ObjectBlock_FreeSizedCell(void* cell, size_t size) {
  const size_t cellSize = ObjectBlock_SizedCellFor(size);
  if (cell == nullptr || cellSize == 0) return;
  SpinLock lock;
  CellPool& pool = s_sized[cellSize / kObjectBlockGrain - 1];
  --pool.inUse;
  pool.Push(static_cast<uint8_t*>(cell));
}

ObjectBlockStats ObjectBlock_GetStats() {
  SpinLock lock;
  ObjectBlockStats stats;
  stats.smallInUse = s_small.inUse;
  stats.smallFree = s_small.free;
  stats.largeInUse = s_large.inUse;
  stats.largeFree = s_large.free;
  auto add = [&stats](const CellPool& pool) {
    stats.bytesInUse += pool.inUse * static_cast<int64_t>(pool.cellSize);
    stats.chunkBytes += pool.chunkCount * static_cast<int64_t>(kChunkBytes);
  };
  add(s_small);
  add(s_large);
  for (const CellPool& pool : s_sized) add(pool);
  return stats;
}
