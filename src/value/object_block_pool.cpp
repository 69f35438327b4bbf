// The struct record pools: the two record pools and the sized pools, behind one spin lock, and
// each thread's cache of their cells, taken and returned without it.
#include "value/object_block_pool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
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

// Every pool by number: the small record pool, the large one, then the sized pools in order.
constexpr int kSmallPool = 0;
constexpr int kLargePool = 1;
constexpr int kFirstSizedPool = 2;
constexpr int kPoolCount = kFirstSizedPool + static_cast<int>(kSizedPoolCount);

CellPool& PoolAt(int p) {
  if (p == kSmallPool) return s_small;
  if (p == kLargePool) return s_large;
  return s_sized[static_cast<size_t>(p - kFirstSizedPool)];
}

// ---- Per-thread caches ----
//
// Each thread that takes or returns cells keeps some of every pool's cells of its own, so that
// making a struct (its record, then its map's block) takes no lock: the cells it released last
// (handed out again first), and a run of uncut cells taken from the pool's newest chunk in one
// step, cut from the top down as the pool cuts them. Under the lock a thread takes a batch of a
// pool's released cells, or a run when the pool has none, and gives released cells back a batch
// at a time when its list is full, and everything when it ends. The pools count a thread's kept
// cells as handed out; the statistics count them as free (every open cache is listed for them).
// Under AddressSanitizer a kept released cell is poisoned whole until it is handed out.
constexpr int32_t kCacheDepth = 32;
constexpr int32_t kCacheBatch = 16;
constexpr int64_t kRunCells = 128;
constexpr int kMaxCaches = 64;

enum class CacheState : uint8_t {
  kUnopened,  // never used: opens on the first take or return
  kOpen,      // listed; given back when its thread ends
  kClosed,    // no room in the list, or the thread is ending: every call takes the lock
};

// One pool's cells kept by one thread. The counts are written by that thread alone and read by
// the statistics under the lock.
struct CachedCells {
  std::atomic<int32_t> count;    // released cells in 'cells', the last released on top
  std::atomic<int32_t> runLeft;  // uncut cells of the run, from 'runNext' down
  uint8_t* runNext;
  uint8_t* cells[kCacheDepth];
};

struct CellCache {
  CachedCells pools[kPoolCount];
  CacheState state;
};

constinit thread_local CellCache t_cache{};
// The open caches (under the lock).
constinit CellCache* s_caches[kMaxCaches] = {};
constinit int s_cacheCount = 0;

void PoisonWhole(uint8_t* cell, size_t size) {
#if defined(KR_OBJECT_BLOCK_ASAN)
  ASAN_POISON_MEMORY_REGION(cell, size);
#else
  (void)cell;
  (void)size;
#endif
}

void UnpoisonWhole(uint8_t* cell, size_t size) {
#if defined(KR_OBJECT_BLOCK_ASAN)
  ASAN_UNPOISON_MEMORY_REGION(cell, size);
#else
  (void)cell;
  (void)size;
#endif
}

// Returns the first 'n' released cells of pool 'p' a cache keeps to the pool and moves the
// rest down (the lock is held).
void GiveBackLocked(CachedCells& kept, int p, int32_t n) {
  CellPool& pool = PoolAt(p);
  const int32_t count = kept.count.load(std::memory_order_relaxed);
  for (int32_t i = 0; i < n; ++i) {
    UnpoisonWhole(kept.cells[i], pool.cellSize);
    --pool.inUse;
    pool.Push(kept.cells[i]);
  }
  std::copy(kept.cells + n, kept.cells + count, kept.cells);
  kept.count.store(count - n, std::memory_order_relaxed);
}

// Gives this thread's cache back as the thread ends. Its destructor is registered the first time
// it is reached, when the cache opens.
struct CellCacheCloser {
  CellCache* cache = nullptr;

  ~CellCacheCloser() {
    if (cache == nullptr) return;
    SpinLock lock;
    cache->state = CacheState::kClosed;
    for (int p = 0; p < kPoolCount; ++p) {
      CachedCells& kept = cache->pools[p];
      GiveBackLocked(kept, p, kept.count.load(std::memory_order_relaxed));
      CellPool& pool = PoolAt(p);
      for (int32_t left = kept.runLeft.load(std::memory_order_relaxed); left > 0; --left) {
        --pool.inUse;
        pool.Push(kept.runNext);
        kept.runNext -= pool.cellSize;
      }
      kept.runLeft.store(0, std::memory_order_relaxed);
    }
    for (int i = 0; i < s_cacheCount; ++i) {
      if (s_caches[i] == cache) {
        s_caches[i] = s_caches[--s_cacheCount];
        break;
      }
    }
  }
};

thread_local CellCacheCloser t_cacheCloser;

// Opens this thread's cache: true when it is open.
[[gnu::noinline]] bool OpenCache() {
  CellCache& cache = t_cache;
  if (cache.state != CacheState::kUnopened) return cache.state == CacheState::kOpen;
  SpinLock lock;
  if (s_cacheCount == kMaxCaches) {
    cache.state = CacheState::kClosed;
    return false;
  }
  s_caches[s_cacheCount++] = &cache;
  cache.state = CacheState::kOpen;
  t_cacheCloser.cache = &cache;
  return true;
}

// A cell of pool 'p' once this thread has none of it: a batch of the pool's released cells, else
// a run of its uncut ones (from a new chunk only when the pool has no cell left); with no open
// cache one cell under the lock.
[[gnu::noinline]] uint8_t* TakeCellSlow(int p) {
  CellPool& pool = PoolAt(p);
  if (!OpenCache()) {
    SpinLock lock;
    return pool.Pop();
  }
  CachedCells& kept = t_cache.pools[p];
  SpinLock lock;
  if (pool.freeHead == nullptr) {
    if (pool.uncut == 0 && !pool.AddChunk()) return nullptr;
    const int64_t run = std::min(pool.uncut, kRunCells);
    uint8_t* first = pool.uncutNext;
    pool.uncut -= run;
    if (pool.uncut > 0) pool.uncutNext -= static_cast<size_t>(run) * pool.cellSize;
    pool.free -= run;
    pool.inUse += run;
    UnpoisonWhole(first, pool.cellSize);
    kept.runNext = first - pool.cellSize;
    kept.runLeft.store(static_cast<int32_t>(run - 1), std::memory_order_relaxed);
    return first;
  }
  uint8_t* taken[kCacheBatch];
  int32_t n = 0;
  while (n < kCacheBatch && pool.freeHead != nullptr) taken[n++] = pool.Pop();
  // The first taken is handed out now, the next one next.
  for (int32_t i = 1; i < n; ++i) {
    PoisonWhole(taken[i], pool.cellSize);
    kept.cells[n - 1 - i] = taken[i];
  }
  kept.count.store(n - 1, std::memory_order_relaxed);
  return taken[0];
}

[[gnu::always_inline]] inline uint8_t* TakeCell(int p, size_t size) {
  CachedCells& kept = t_cache.pools[p];
  const int32_t n = kept.count.load(std::memory_order_relaxed);
  if (n > 0) {
    uint8_t* cell = kept.cells[n - 1];
    kept.count.store(n - 1, std::memory_order_relaxed);
    UnpoisonWhole(cell, size);
    return cell;
  }
  const int32_t left = kept.runLeft.load(std::memory_order_relaxed);
  if (left == 0) [[unlikely]] return TakeCellSlow(p);
  uint8_t* cell = kept.runNext;
  kept.runNext = cell - size;
  kept.runLeft.store(left - 1, std::memory_order_relaxed);
  return cell;
}

// Returns a cell to pool 'p' when this thread's cache cannot keep it.
[[gnu::noinline]] void ReturnCellSlow(int p, uint8_t* cell) {
  CellPool& pool = PoolAt(p);
  if (!OpenCache()) {
    SpinLock lock;
    --pool.inUse;
    pool.Push(cell);
    return;
  }
  CachedCells& kept = t_cache.pools[p];
  if (kept.count.load(std::memory_order_relaxed) == kCacheDepth) {
    SpinLock lock;
    GiveBackLocked(kept, p, kCacheBatch);  // the oldest half
  }
  const int32_t n = kept.count.load(std::memory_order_relaxed);
  PoisonWhole(cell, pool.cellSize);
  kept.cells[n] = cell;
  kept.count.store(n + 1, std::memory_order_relaxed);
}

[[gnu::always_inline]] inline void ReturnCell(int p, uint8_t* cell, size_t size) {
  CachedCells& kept = t_cache.pools[p];
  const int32_t n = kept.count.load(std::memory_order_relaxed);
  if (t_cache.state != CacheState::kOpen || n == kCacheDepth) [[unlikely]] {
    ReturnCellSlow(p, cell);
    return;
  }
  PoisonWhole(cell, size);
  kept.cells[n] = cell;
  kept.count.store(n + 1, std::memory_order_relaxed);
}

int RecordPoolFor(size_t size) {
  if (size == kObjectBlockLarge) return kLargePool;
  if (size == kObjectBlockSmall) return kSmallPool;
  return -1;
}

}  // namespace

void* ObjectBlock_Alloc(size_t size) {
  const int p = RecordPoolFor(size);
  if (p < 0) return nullptr;
  return TakeCell(p, size);
}

bool ObjectBlock_AllocPair(void** small, void** large) {
  uint8_t* first = TakeCell(kSmallPool, kObjectBlockSmall);
  uint8_t* second = first != nullptr ? TakeCell(kLargePool, kObjectBlockLarge) : nullptr;
  if (second == nullptr && first != nullptr) {
    ReturnCell(kSmallPool, first, kObjectBlockSmall);
    first = nullptr;
  }
  *small = first;
  *large = second;
  return first != nullptr;
}

void ObjectBlock_Free(void* cell, size_t size) {
  const int p = RecordPoolFor(size);
  if (cell == nullptr || p < 0) return;
  ReturnCell(p, static_cast<uint8_t*>(cell), size);
}

void* ObjectBlock_AllocSizedCell(size_t size) {
  const size_t cellSize = ObjectBlock_SizedCellFor(size);
  if (cellSize == 0) return nullptr;
  return TakeCell(kFirstSizedPool + static_cast<int>(cellSize / kObjectBlockGrain) - 1, cellSize);
}

void ObjectBlock_FreeSizedCell(void* cell, size_t size) {
  const size_t cellSize = ObjectBlock_SizedCellFor(size);
  if (cell == nullptr || cellSize == 0) return;
  ReturnCell(kFirstSizedPool + static_cast<int>(cellSize / kObjectBlockGrain) - 1,
             static_cast<uint8_t*>(cell), cellSize);
}

ObjectBlockStats ObjectBlock_GetStats() {
  SpinLock lock;
  // A cached cell is counted by its pool as handed out: it is free.
  int64_t cached[kPoolCount] = {};
  for (int i = 0; i < s_cacheCount; ++i) {
    for (int p = 0; p < kPoolCount; ++p) {
      const CachedCells& kept = s_caches[i]->pools[p];
      cached[p] += kept.count.load(std::memory_order_relaxed) +
                   kept.runLeft.load(std::memory_order_relaxed);
    }
  }
  ObjectBlockStats stats;
  stats.smallInUse = s_small.inUse - cached[kSmallPool];
  stats.smallFree = s_small.free + cached[kSmallPool];
  stats.largeInUse = s_large.inUse - cached[kLargePool];
  stats.largeFree = s_large.free + cached[kLargePool];
  for (int p = 0; p < kPoolCount; ++p) {
    const CellPool& pool = PoolAt(p);
    stats.bytesInUse += (pool.inUse - cached[p]) * static_cast<int64_t>(pool.cellSize);
    stats.chunkBytes += pool.chunkCount * static_cast<int64_t>(kChunkBytes);
  }
  return stats;
}
