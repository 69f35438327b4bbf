// The memory manager: eight size-class pools, heap blocks with a magic header, aligned blocks,
// the statistics, the failure report and the global allocation operators. A pool allocation is
// a free-list pop and a release a chunk-map lookup and a push, both under one recursive lock.
// Every piece of state here is constant-initialised and trivially destructible, so allocation and
// release work from the first static constructor to the last static destructor.
#include "platform/memory_manager.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <malloc.h>
#include <unistd.h>

#include "platform/bucket.h"
#include "platform/console.h"
#include "platform/memory_usage.h"
#include "platform/mutex.h"

#if defined(__SANITIZE_ADDRESS__)
#define KR_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KR_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(KR_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

Mutex* g_pMemoryManagerStringMutex = nullptr;

namespace {

// Heap block header, the 32 bytes before the address handed out. The size keeps all 64 bits: the
// low half where readers of the header expect it, the high half in the spare words. The spare
// words are zeroed so an aligned marker can never be mistaken for a header or the reverse.
struct HeapHeader {
  uint32_t zero[2];
  uint32_t sizeLow;
  uint32_t magic1;
  uint32_t magic2;
  uint32_t sizeHigh;
  uint32_t spare[2];
};
static_assert(sizeof(HeapHeader) == 32);

constexpr uint32_t kHeapMagic1 = 0xDEADC0DE;
constexpr uint32_t kHeapMagic2 = 0xBAADB00B;
constexpr uint32_t kAlignedMagic = 0x1234ABCD;
constexpr uint32_t kAlignedDistanceFlag = 0x80000000;
constexpr uint64_t kHeaderBytes = sizeof(HeapHeader);
// glibc refuses anything larger; refusing it here keeps the failure path the same everywhere.
constexpr uint64_t kMaxRequestBytes = PTRDIFF_MAX - kHeaderBytes;
constexpr int kClassCount = 8;
constexpr uint32_t kChunkTableStartPairs = 16;
// Arenas of the standard heap for the whole process (see Init).
constexpr int kHeapArenaCount = 4;

constinit CBucket<8, 131072, 1> s_pool8;
constinit CBucket<16, 262144, 1> s_pool16;
constinit CBucket<32, 262144, 1> s_pool32;
constinit CBucket<64, 524288, 1> s_pool64;
constinit CBucket<128, 524288, 1> s_pool128;
constinit CBucket<256, 1048576, 1> s_pool256;
constinit CBucket<512, 2097152, 1> s_pool512;
constinit CBucket<16384, 262144, 1> s_pool16384;

struct SizeClass {
  CBucketBase* pool;
  uint32_t cellSize;
  uint32_t payloadBytes;
};
constinit const SizeClass s_classes[kClassCount] = {
    {&s_pool8, 8, 131072},       {&s_pool16, 16, 262144},    {&s_pool32, 32, 262144},
    {&s_pool64, 64, 524288},     {&s_pool128, 128, 524288},  {&s_pool256, 256, 1048576},
    {&s_pool512, 512, 2097152},  {&s_pool16384, 16384, 262144},
};

constinit std::atomic<Mutex*> s_lock{nullptr};
constinit std::atomic<MemoryFailureCallback> s_failureCallback{nullptr};
constinit CBucketBase* s_pStackPool = nullptr;

// The largest request served (SetRequestLimit), read and written under the lock.
uint64_t s_requestLimit = kMaxRequestBytes;
bool s_poolsDisabled = false;  // never set; consulted first
bool s_poolsEnabled = false;
bool s_poolsInitialised = false;

// Ascending (first byte, last byte) address pairs, one per pool chunk, from the standard heap.
uintptr_t* s_chunkTable = nullptr;
uint32_t s_chunkCount = 0;
uint32_t s_chunkCapacity = 0;

// The chunk map answers "which chunk holds p" in two loads, where a search of the chunk table
// costs a mispredicted branch per step. Addresses are cut into 128 KiB granules; every chunk is
// larger than a granule (the smallest request is 131096 bytes), so at most two chunks meet in one
// granule: one crossing its lower edge, one its upper. A root of 2^14 leaves of 2^16 granules
// covers the 47-bit user address space; leaves come zeroed from the standard heap as chunks need
// them. A chunk beyond 47 bits is left to the chunk table, and the map then defers to it.
constexpr unsigned kGranuleShift = 17;
constexpr unsigned kLeafBits = 16;
constexpr unsigned kMappedAddressBits = 47;
constexpr uintptr_t kLeafMask = (uintptr_t{1} << kLeafBits) - 1;
constexpr size_t kRootEntries = size_t{1} << (kMappedAddressBits - kGranuleShift - kLeafBits);

struct ChunkSpan {
  uintptr_t first;  // first byte, 0 in an empty slot
  uintptr_t last;   // last byte
};
struct Granule {
  ChunkSpan span[2];
};

constinit Granule* s_chunkMap[kRootEntries] = {};
bool s_chunkMapPartial = false;  // some chunk lies outside the map

MemoryManagerStats s_stats;

// ---------------------------------------------------------------------------------------------
// The lock

// Made on first use from the standard heap; never destroyed.
Mutex* MakeLock() {
  void* storage = malloc(sizeof(Mutex));
  if (storage == nullptr) {
    fputs("MemoryManager: out of memory for the lock\n", stderr);
    abort();
  }
  Mutex* made = new (storage) Mutex("MemoryManagerMutex");
  Mutex* expected = nullptr;
  if (s_lock.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return made;
  made->~Mutex();
  free(storage);
  return expected;
}

Mutex& Lock() {
  Mutex* lock = s_lock.load(std::memory_order_acquire);
  return lock != nullptr ? *lock : *MakeLock();
}

// ---------------------------------------------------------------------------------------------
// Reading headers in front of pointers that may not be ours

// Under AddressSanitizer the bytes in front of foreign memory are poisoned; asking first keeps
// the header probe from being reported as an overflow.
bool Readable(const void* p, size_t n) {
#if defined(KR_ADDRESS_SANITIZER)
  return __asan_region_is_poisoned(const_cast<void*>(p), n) == nullptr;
#else
  (void)p;
  (void)n;
  return true;
#endif
}

bool ReadHeapHeader(const void* p, HeapHeader* header) {
  const auto addr = reinterpret_cast<uintptr_t>(p);
  if (addr < kHeaderBytes) return false;
  const auto* h = static_cast<const uint8_t*>(p) - kHeaderBytes;
  if (!Readable(h, kHeaderBytes)) return false;
  memcpy(header, h, kHeaderBytes);
  return header->magic1 == kHeapMagic1 && header->magic2 == kHeapMagic2;
}

uint64_t HeapBlockSize(const HeapHeader& h) {
  return (uint64_t{h.sizeHigh} << 32) | h.sizeLow;
}

// For an aligned block: the raw heap block behind it and that block's header.
bool ReadAlignedMarker(const void* p, uint8_t** raw, HeapHeader* header) {
  const auto addr = reinterpret_cast<uintptr_t>(p);
  if (addr < 2 * sizeof(uint32_t)) return false;
  const auto* marker = static_cast<const uint8_t*>(p) - 2 * sizeof(uint32_t);
  if (!Readable(marker, 2 * sizeof(uint32_t))) return false;
  uint32_t words[2];
  memcpy(words, marker, sizeof words);
  if (words[0] != kAlignedMagic || (words[1] & kAlignedDistanceFlag) == 0) return false;
  const uint32_t distance = words[1] & ~kAlignedDistanceFlag;
  if (distance < 2 * sizeof(uint32_t) || distance > addr) return false;
  uint8_t* block = const_cast<uint8_t*>(static_cast<const uint8_t*>(p)) - distance;
  if (!ReadHeapHeader(block, header) || HeapBlockSize(*header) < distance) return false;
  *raw = block;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Heap blocks

void* HeapAllocLocked(uint64_t size, bool zero) {
  if (size > s_requestLimit) return nullptr;
  const size_t total = static_cast<size_t>(size + kHeaderBytes);
  auto* raw = static_cast<uint8_t*>(zero ? calloc(1, total) : malloc(total));
  if (raw == nullptr) return nullptr;
  const HeapHeader header = {{0, 0}, static_cast<uint32_t>(size), kHeapMagic1, kHeapMagic2,
                             static_cast<uint32_t>(size >> 32), {0, 0}};
  memcpy(raw, &header, kHeaderBytes);
  s_stats.heapBytes += static_cast<int64_t>(size);
  s_stats.heapBytesGraph += static_cast<int64_t>(size);
  s_stats.heapBytes32 = static_cast<int32_t>(static_cast<uint32_t>(s_stats.heapBytes32) + static_cast<uint32_t>(size));
  ++s_stats.heapBlocks;
  return raw + kHeaderBytes;
}

// Resizes the heap block 'p' of 'oldSize' bytes to 'size' bytes through the standard heap, which
// may grow or shrink it where it lies: the header and the totals follow, the grown bytes are
// cleared when 'clear' is set. Null on failure, 'p' kept.
void* HeapReAllocLocked(uint8_t* p, uint64_t oldSize, uint64_t size, bool clear) {
  if (size > s_requestLimit) return nullptr;
  auto* raw = static_cast<uint8_t*>(realloc(p - kHeaderBytes, static_cast<size_t>(size + kHeaderBytes)));
  if (raw == nullptr) return nullptr;
  HeapHeader header;
  memcpy(&header, raw, kHeaderBytes);
  header.sizeLow = static_cast<uint32_t>(size);
  header.sizeHigh = static_cast<uint32_t>(size >> 32);
  memcpy(raw, &header, kHeaderBytes);
  const int64_t change = static_cast<int64_t>(size) - static_cast<int64_t>(oldSize);
  s_stats.heapBytes += change;
  s_stats.heapBytesGraph += change;
  s_stats.heapBytes32 = static_cast<int32_t>(static_cast<uint32_t>(s_stats.heapBytes32) + static_cast<uint32_t>(change));
  if (clear && size > oldSize) memset(raw + kHeaderBytes + oldSize, 0, static_cast<size_t>(size - oldSize));
  return raw + kHeaderBytes;
}

void HeapFreeLocked(uint8_t* block, const HeapHeader& header) {
  const uint64_t size = HeapBlockSize(header);
  s_stats.heapBytes -= static_cast<int64_t>(size);
  s_stats.heapBytesGraph -= static_cast<int64_t>(size);
  s_stats.heapBytes32 = static_cast<int32_t>(static_cast<uint32_t>(s_stats.heapBytes32) - static_cast<uint32_t>(size));
  --s_stats.heapBlocks;
  free(block - kHeaderBytes);
}

// Releases what is not a pool cell: a heap block, an aligned block or foreign memory.
void FreeBlockLocked(void* p) {
  HeapHeader header;
  if (ReadHeapHeader(p, &header)) {
    HeapFreeLocked(static_cast<uint8_t*>(p), header);
    return;
  }
  uint8_t* raw;
  if (ReadAlignedMarker(p, &raw, &header)) {
    HeapFreeLocked(raw, header);
    return;
  }
  free(p);
}

// ---------------------------------------------------------------------------------------------
// Pools and the chunk table

int ClassOf(uint64_t size) {
  if (size == 0 || size > 512) return size == 16384 ? kClassCount - 1 : -1;
  const int width = std::bit_width(size - 1);  // 1..8 -> 0..3, 257..512 -> 9
  return width <= 3 ? 0 : width - 3;
}

[[gnu::noinline]] bool InitPoolsLocked() {
  s_chunkTable = static_cast<uintptr_t*>(malloc(2 * kChunkTableStartPairs * sizeof(uintptr_t)));
  if (s_chunkTable == nullptr) return false;
  s_chunkCapacity = kChunkTableStartPairs;
  s_chunkCount = 0;
  for (const SizeClass& c : s_classes) {
    c.pool->Reset();
    c.pool->m_free = 0;
  }
  s_poolsInitialised = true;
  return true;
}

bool GrowChunkTableLocked() {
  const uint32_t capacity = s_chunkCapacity * 3 / 2;
  void* grown = realloc(s_chunkTable, 2 * size_t{capacity} * sizeof(uintptr_t));
  if (grown == nullptr) return false;
  s_chunkTable = static_cast<uintptr_t*>(grown);
  s_chunkCapacity = capacity;
  return true;
}

void InsertChunkLocked(uintptr_t first, uintptr_t last) {
  uintptr_t* pairs = s_chunkTable;
  uint32_t at = 0;
  while (at < s_chunkCount && pairs[2 * at] < first) ++at;
  memmove(pairs + 2 * (at + 1), pairs + 2 * at, 2 * size_t{s_chunkCount - at} * sizeof(uintptr_t));
  pairs[2 * at] = first;
  pairs[2 * at + 1] = last;
  ++s_chunkCount;
}

CBucketBase* OwnerOfChunk(uintptr_t first) {
  CBucketBase* owner;
  memcpy(&owner, reinterpret_cast<const uint8_t*>(first) + 8, sizeof owner);
  return owner;
}

// Binary search of the table seen as one ascending run of addresses: p lies in a chunk when the
// first address not below it is a chunk's last byte (an odd position).
CBucketBase* FindPoolInTableLocked(uintptr_t addr) {
  if (s_chunkCount == 0) return nullptr;
  const uintptr_t* begin = s_chunkTable;
  const uintptr_t* end = begin + 2 * size_t{s_chunkCount};
  const uintptr_t* it = std::lower_bound(begin, end, addr);
  if (it == end || ((it - begin) & 1) == 0) return nullptr;
  return OwnerOfChunk(it[-1]);
}

// The pool whose chunk holds 'p' (not null), or null when 'p' is no pool cell.
CBucketBase* FindPoolLocked(const void* p) {
  const auto addr = reinterpret_cast<uintptr_t>(p);
  if ((addr >> kMappedAddressBits) == 0) [[likely]] {
    if (const Granule* leaf = s_chunkMap[addr >> (kGranuleShift + kLeafBits)]) {
      const Granule& g = leaf[(addr >> kGranuleShift) & kLeafMask];
      // An empty slot spans only address 0, which is never looked up. Which of the two slots
      // holds p is a coin toss, so the choice is made without a branch.
      const bool inLow = addr - g.span[0].first <= g.span[0].last - g.span[0].first;
      const bool inHigh = addr - g.span[1].first <= g.span[1].last - g.span[1].first;
      if (inLow | inHigh) return OwnerOfChunk(inLow ? g.span[0].first : g.span[1].first);
    }
    if (!s_chunkMapPartial) return nullptr;
  }
  return FindPoolInTableLocked(addr);
}

// Makes sure every leaf the chunk [first, last] touches exists; false when one cannot be made.
bool ReserveChunkMapLocked(uintptr_t first, uintptr_t last) {
  if ((last >> kMappedAddressBits) != 0) return true;  // left to the chunk table
  for (uintptr_t root = first >> (kGranuleShift + kLeafBits); root <= last >> (kGranuleShift + kLeafBits); ++root) {
    if (s_chunkMap[root] != nullptr) continue;
    s_chunkMap[root] = static_cast<Granule*>(calloc(kLeafMask + 1, sizeof(Granule)));
    if (s_chunkMap[root] == nullptr) return false;
  }
  return true;
}

void MapChunkLocked(uintptr_t first, uintptr_t last) {
  if ((last >> kMappedAddressBits) != 0) {
    s_chunkMapPartial = true;
    return;
  }
  for (uintptr_t g = first >> kGranuleShift; g <= last >> kGranuleShift; ++g) {
    Granule& granule = s_chunkMap[g >> kLeafBits][g & kLeafMask];
    ChunkSpan& slot = granule.span[0].first == 0 ? granule.span[0] : granule.span[1];
    assert(slot.first == 0 && "a granule meets at most two chunks");
    slot = {first, last};
  }
}

// A fresh chunk for class 'index', taken as a heap block and entered in the chunk table.
bool AddChunkLocked(int index) {
  const SizeClass& c = s_classes[index];
  if (s_chunkCount + 1 >= s_chunkCapacity && !GrowChunkTableLocked()) return false;
  const uint64_t request = uint64_t{c.payloadBytes} + c.cellSize + 16;
  auto* chunk = static_cast<uint8_t*>(HeapAllocLocked(request, false));
  if (chunk == nullptr) return false;
  const auto first = reinterpret_cast<uintptr_t>(chunk);
  if (!ReserveChunkMapLocked(first, first + request - 1)) {
    HeapFreeLocked(chunk, HeapHeader{{0, 0}, static_cast<uint32_t>(request), kHeapMagic1, kHeapMagic2, 0, {0, 0}});
    return false;
  }
  c.pool->CarveChunk(chunk, c.cellSize, c.payloadBytes, c.pool);
  InsertChunkLocked(first, first + request - 1);
  MapChunkLocked(first, first + request - 1);
  return true;
}

// A cell of class 'index' once its free list has run dry: the newest chunk's next fresh cell,
// after a new chunk when that one is used up.
[[gnu::noinline]] void* PoolRefillLocked(int index) {
  const SizeClass& c = s_classes[index];
  if (c.pool->m_fresh == 0 && !AddChunkLocked(index)) return nullptr;
  return c.pool->TakeFreshCell(c.cellSize);
}

// The hot path: a pop from the class's free list. First use and refills are kept out of line,
// so this stays a leaf that needs no stack frame.
void* PoolAllocLocked(uint64_t size, bool zero) {
  if (s_poolsDisabled || !s_poolsEnabled) [[unlikely]] return nullptr;
  if (!s_poolsInitialised && !InitPoolsLocked()) [[unlikely]] return nullptr;
  const int index = ClassOf(size);
  if (index < 0) return nullptr;
  const SizeClass& c = s_classes[index];
  void* cell = c.pool->m_pFreeList != nullptr ? c.pool->PopCell() : PoolRefillLocked(index);
  if (zero && cell != nullptr) memset(cell, 0, c.cellSize);
  return cell;
}

// ---------------------------------------------------------------------------------------------
// Reports

void PrintTotalUsed(uint32_t inUse) {
  if (g_pOutputConsole == nullptr) return;
  const float megabytes = static_cast<float>(inUse) * (1.0f / 1024.0f) * (1.0f / 1024.0f);
  g_pOutputConsole->Output("Total memory used = %lld(0x%08llx) bytes %.2fMB\n",
                           static_cast<long long>(inUse), static_cast<unsigned long long>(inUse),
                           static_cast<double>(megabytes));
}

// The size of the failed request whose report runs on this thread, 0 while none does.
constinit thread_local uint64_t t_reportedSize = 0;

// Writes the decimal digits of 'value' at 'out' and returns the byte after them.
char* WriteDecimal(char* out, uint64_t value) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

// A request failed while this thread was reporting an earlier failure: the report ran out of
// memory itself, and reporting again would only fail again, deeper each time. The first
// failure's text is put together in a fixed buffer and written straight to standard error, and
// the process ends with exit code 1. Nothing here allocates.
[[noreturn]] void StopAfterFailedReport(uint64_t size) {
  static constexpr char kHead[] = "Memory allocation failed: Attempting to allocate ";
  static constexpr char kTail[] = " bytes\n";
  char text[sizeof kHead + 20 + sizeof kTail];
  char* end = std::copy(kHead, kHead + sizeof kHead - 1, text);
  end = WriteDecimal(end, size);
  end = std::copy(kTail, kTail + sizeof kTail - 1, end);
  std::fflush(nullptr);
  for (const char* p = text; p < end;) {
    const ssize_t n = write(STDERR_FILENO, p, static_cast<size_t>(end - p));
    if (n <= 0) break;
    p += n;
  }
  _exit(1);
}

// Marks the thread as reporting a failure of 'size' bytes for the scope's lifetime (the
// callback may leave by an exception).
class FailureReportScope {
 public:
  explicit FailureReportScope(uint64_t size) { t_reportedSize = size; }
  ~FailureReportScope() { t_reportedSize = 0; }
  FailureReportScope(const FailureReportScope&) = delete;
  FailureReportScope& operator=(const FailureReportScope&) = delete;
};

void ReportFailure(uint64_t size) {
  const MemoryFailureCallback callback = s_failureCallback.load(std::memory_order_acquire);
  if (callback == nullptr) return;
  if (t_reportedSize != 0) StopAfterFailedReport(t_reportedSize);
  const FailureReportScope reporting(size);
  {
    MutexLock lock(Lock());
    uint32_t inUse = 0;
    uint64_t other = 0;
    Debug_GetMemoryUsage(&inUse, &other);
    PrintTotalUsed(inUse);
  }
  char text[1024];
  snprintf(text, sizeof text, "Memory allocation failed: Attempting to allocate %llu bytes\n",
           static_cast<unsigned long long>(size));
  callback(text, true);
}

[[noreturn]] void ForeignReAlloc() {
  if (g_pRuntimeConsole != nullptr) {
    g_pRuntimeConsole->Output("Why are we reallocing a block that we didn't alloc?!\n");
  }
  abort();
}

// ReAlloc, with the grown bytes cleared only when 'clear' is set.
void* ReAllocLocked(void* p, uint64_t size, const char* file, uint32_t line, bool clear) {
  uint64_t oldSize;
  HeapHeader header;
  uint8_t* raw;
  if (const CBucketBase* pool = FindPoolLocked(p)) {
    oldSize = pool->GetCellSize();
  } else if (ReadHeapHeader(p, &header)) {
    oldSize = HeapBlockSize(header);
    // A heap block whose new size no pool serves stays a heap block: the standard heap resizes
    // it, often without a copy.
    if (size != oldSize && size != 0 && ClassOf(size) < 0) {
      return HeapReAllocLocked(static_cast<uint8_t*>(p), oldSize, size, clear);
    }
  } else if (ReadAlignedMarker(p, &raw, &header)) {
    oldSize = HeapBlockSize(header) - static_cast<uint64_t>(static_cast<uint8_t*>(p) - raw);
  } else {
    ForeignReAlloc();
  }
  if (size == oldSize) return p;
  if (size == 0) {
    MemoryManager::Free(p);
    return nullptr;
  }
  // Cleared, when asked, so the bytes past the old size are zero.
  void* grown = MemoryManager::Alloc(size, file, line, clear);
  if (grown == nullptr) return nullptr;
  memcpy(grown, p, static_cast<size_t>(std::min(oldSize, size)));
  MemoryManager::Free(p);
  return grown;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// MemoryManager

void* MemoryManager::Alloc(uint64_t size, const char* /*file*/, uint32_t /*line*/, bool zero) {
  if (size == 0) return nullptr;
  void* p = nullptr;
  {
    MutexLock lock(Lock());
    if (size <= s_requestLimit) [[likely]] {
      p = PoolAllocLocked(size, zero);
      if (p == nullptr) p = HeapAllocLocked(size, zero);
    }
  }
  if (p == nullptr) ReportFailure(size);
  return p;
}

int32_t MemoryManager::AllocCells(uint64_t size, void** cells, int32_t count) {
  MutexLock lock(Lock());
  if (s_poolsDisabled || !s_poolsEnabled || size > s_requestLimit) return 0;
  if (!s_poolsInitialised && !InitPoolsLocked()) return 0;
  const int index = ClassOf(size);
  if (index < 0) return 0;
  const SizeClass& c = s_classes[index];
  int32_t taken = 0;
  while (taken < count) {
    void* cell = c.pool->m_pFreeList != nullptr ? c.pool->PopCell() : PoolRefillLocked(index);
    if (cell == nullptr) break;
    cells[taken++] = cell;
  }
  return taken;
}

void MemoryManager::FreeCells(uint64_t size, void* const* cells, int32_t count) {
  if (count <= 0) return;
  const int index = ClassOf(size);
  assert(index >= 0 && "cells of a size no pool serves");
  CBucketBase* pool = s_classes[index].pool;
  MutexLock lock(Lock());
  for (int32_t i = 0; i < count; ++i) {
    assert(FindPoolLocked(cells[i]) == pool && "not a cell of this size");
    pool->PushCell(cells[i]);
  }
}

// The raw block is always a heap block: a pool cell released through its aligned address would
// be pushed on the free list at the wrong place.
void* MemoryManager::AllocAligned(uint64_t size, int32_t alignment, const char* /*file*/,
                                  uint32_t /*line*/, bool zero) {
  if (size == 0 || alignment <= 0 || !std::has_single_bit(static_cast<uint32_t>(alignment))) return nullptr;
  const uint64_t pad = static_cast<uint64_t>(alignment) - 1;
  if (size > kMaxRequestBytes - pad) return nullptr;
  uint8_t* aligned;
  {
    MutexLock lock(Lock());
    auto* raw = static_cast<uint8_t*>(HeapAllocLocked(size + pad, false));
    if (raw == nullptr) return nullptr;
    const auto addr = reinterpret_cast<uintptr_t>(raw);
    aligned = raw + (((addr + pad) & ~uintptr_t{pad}) - addr);
    if (aligned != raw) {
      // Heap blocks are 16-byte aligned, so a moved address has at least 16 bytes in front of it.
      memset(raw, 0, static_cast<size_t>(aligned - raw));
      const uint32_t marker[2] = {kAlignedMagic, static_cast<uint32_t>(aligned - raw) | kAlignedDistanceFlag};
      memcpy(aligned - sizeof marker, marker, sizeof marker);
    }
  }
  if (zero) memset(aligned, 0, static_cast<size_t>(size));
  return aligned;
}

void MemoryManager::Free(void* p) {
  if (p == nullptr) return;
  MutexLock lock(Lock());
  if (CBucketBase* pool = FindPoolLocked(p)) [[likely]] {
    assert(reinterpret_cast<uintptr_t>(p) % pool->GetCellSize() == 0 && "not the start of a cell");
    pool->PushCell(p);  // the manager's pools trust the caller, so their release always succeeds
    return;
  }
  FreeBlockLocked(p);
}

void* MemoryManager::ReAlloc(void* p, uint64_t size, const char* file, uint32_t line) {
  if (p == nullptr) return Alloc(size, file, line, true);
  MutexLock lock(Lock());
  return ReAllocLocked(p, size, file, line, true);
}

void* MemoryManager::ReAllocUncleared(void* p, uint64_t size, const char* file, uint32_t line) {
  if (p == nullptr) return Alloc(size, file, line, false);
  MutexLock lock(Lock());
  return ReAllocLocked(p, size, file, line, false);
}

void* MemoryManager::ReAllocInPlace(void** pp, uint64_t size, const char* file, uint32_t line) {
  void* result = ReAlloc(*pp, size, file, line);
  if (result != nullptr || size == 0) *pp = result;
  return result;
}

uint32_t MemoryManager::GetSize(void* p) {
  MutexLock lock(Lock());
  HeapHeader header;
  if (!ReadHeapHeader(p, &header)) return 0;
  return header.sizeLow & 0x7FFFFFFF;
}

bool MemoryManager::IsAllocated(void* p) {
  if (p == nullptr) return false;
  MutexLock lock(Lock());
  if (FindPoolLocked(p) != nullptr) return false;
  HeapHeader header;
  uint8_t* raw;
  return ReadHeapHeader(p, &header) || ReadAlignedMarker(p, &raw, &header);
}

void MemoryManager::Init() {
  MutexLock lock(Lock());
  s_poolsEnabled = true;
  // Large blocks freed by us or by the software rasteriser stay in the heap for the next
  // allocation instead of going back to the system at once: handing them back and faulting the
  // pages in again cost about 50 us per draw call, twelve times the frame of a game that draws
  // many small mixed primitives.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  // The standard heap gives every thread that allocates its own arena, each reserving 64 MiB of
  // address space, up to eight per core: the graphics driver's worker threads alone took 31 of
  // them (about 2 GB reserved for some 100 MB in use), so a game failed to start in an address
  // space of 2 GB. Our own requests are serialised by the lock and gain nothing from more.
  mallopt(M_ARENA_MAX, kHeapArenaCount);
}

void MemoryManager::ReportTotals(MemoryReportCallback callback, void* user) {
  MutexLock lock(Lock());
  uint32_t inUse = 0;
  uint64_t other = 0;
  Debug_GetMemoryUsage(&inUse, &other);
  if (callback != nullptr) callback(user, "totalUsed", inUse);
  PrintTotalUsed(inUse);
}

int64_t MemoryManager::GetBinTotal() {
  MutexLock lock(Lock());
  int64_t total = 0;
  for (const SizeClass& c : s_classes) total += c.pool->GetFreeBytes();
  if (s_pStackPool != nullptr) total += s_pStackPool->GetFreeBytes();
  return total;
}

void MemoryManager::NextFrame() {
  MutexLock lock(Lock());
  ++s_stats.frame;
}

void MemoryManager::SetFailureCallback(MemoryFailureCallback callback) {
  s_failureCallback.store(callback, std::memory_order_release);
}

void MemoryManager::SetRequestLimit(uint64_t bytes) {
  MutexLock lock(Lock());
  s_requestLimit = std::min(bytes, kMaxRequestBytes);
}

void MemoryManager::SetStackPool(CBucketBase* pool) {
  MutexLock lock(Lock());
  s_pStackPool = pool;
}

const CBucketBase* MemoryManager::GetPoolForSize(uint64_t size) {
  const int index = ClassOf(size);
  return index < 0 ? nullptr : s_classes[index].pool;
}

void MemoryManager::ValidateFreeLists() {
  MutexLock lock(Lock());
  for (const SizeClass& c : s_classes) c.pool->ValidateFreeList();
}

MemoryManagerStats MemoryManager::GetStats() {
  MutexLock lock(Lock());
  MemoryManagerStats stats = s_stats;
  stats.validatedCells = g_MemoryValidatedCells;
  stats.poolCorrupt = g_MemoryPoolCorrupt;
  return stats;
}

void MemoryManager_CreateMutex() { Mutex::Init(&g_pMemoryManagerStringMutex, "MemoryManagerMutex"); }

// ---------------------------------------------------------------------------------------------
// Allocator hooks for the JSON library

void* qb_malloc(size_t size) { return MemoryManager::Alloc(size, __FILE__, __LINE__, false); }

void* qb_calloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  return MemoryManager::Alloc(uint64_t{count} * size, __FILE__, __LINE__, true);
}

void* qb_realloc(void* p, size_t size) { return MemoryManager::ReAlloc(p, size, __FILE__, __LINE__); }

void qb_free(void* p) { MemoryManager::Free(p); }

char* qb_strdup(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t n = strlen(text) + 1;
  auto* copy = static_cast<char*>(MemoryManager::Alloc(n, __FILE__, __LINE__, true));
  if (copy != nullptr) memcpy(copy, text, n);
  return copy;
}

// ---------------------------------------------------------------------------------------------
// Global allocation operators: every object allocated with them starts zeroed. A request of 0
// bytes takes 1, since these must hand out distinct addresses; the throwing forms throw on
// failure, as their callers rely on never seeing null.

namespace {

void* OperatorNew(size_t size) {
  return MemoryManager::Alloc(size != 0 ? size : 1, __FILE__, __LINE__, true);
}

void* OperatorNewAligned(size_t size, std::align_val_t alignment) {
  return MemoryManager::AllocAligned(size != 0 ? size : 1, static_cast<int32_t>(alignment), __FILE__,
                                     __LINE__, true);
}

}  // namespace

void* operator new(size_t size) {
  void* p = OperatorNew(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t size) {
  void* p = OperatorNew(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return OperatorNew(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return OperatorNew(size); }
void* operator new(size_t size, std::align_val_t alignment) {
  void* p = OperatorNewAligned(size, alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t size, std::align_val_t alignment) {
  void* p = OperatorNewAligned(size, alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return OperatorNewAligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return OperatorNewAligned(size, alignment);
}

void operator delete(void* p) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, size_t) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, size_t) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }
