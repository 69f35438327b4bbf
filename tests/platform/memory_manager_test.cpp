/*
 * Tests the memory manager's two sources of memory: pools that hand out fixed-size cells carved
 * from large chunks, and heap blocks with a 32-byte header in front. Many tests read the manager's
 * figures, allocate, write, check and release, and then expect the figures to be back where they
 * began. Counters and pools belong to the whole process, so such checks compare differences, and
 * chunks, which stay for good, are taken out of the heap figures where they could disturb them.
 * Failure reports, the global allocation operators, the qb_ functions, free-standing pools and
 * threads follow, and the memory log comes last.
 */
#include "platform/memory_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/bucket.h"
#include "platform/console.h"
#include "support/capture_console.h"
#include "platform/memory_log.h"
#include "support/temp_dir.h"

namespace memory_manager_test {

namespace {

// __FILE__ and __LINE__ expand here, so requests made through this helper carry this line and not
// the caller's.
void* Alloc(uint64_t size, bool zero = false) { return MemoryManager::Alloc(size, __FILE__, __LINE__, zero); }

bool AllBytes(const void* p, size_t n, uint8_t value) {
  const auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) {
    if (b[i] != value) return false;
  }
  return true;
}

using test::CaptureConsole;
using test::ConsoleCapture;

// Death tests match what the child process writes to standard error, so console text has to be
// sent there to be seen.
struct StderrConsole : tagIConsole {
  void Output(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
  }
};

// Takes every free cell of the pool serving 'size', so that the next request carves a fresh chunk.
std::vector<void*> DrainPool(uint64_t size) {
  // A size that no pool serves would give null here, so callers must pass one that has a pool.
  const CBucketBase* pool = MemoryManager::GetPoolForSize(size);
  std::vector<void*> cells;
  // 20,000 pointers take 160,000 bytes, far above the largest cell of 16,384.
  cells.reserve(20000);  // a heap block, so draining never touches the pool being drained
  while (pool->m_free > 0) cells.push_back(Alloc(size));
  return cells;
}

void FreeAll(std::vector<void*>& blocks) {
  for (void* p : blocks) MemoryManager::Free(p);
  blocks.clear();
}

// Heap blocks and bytes other than the pools' chunks, which are heap blocks kept for good.
struct LiveHeap {
  int64_t blocks = 0;
  int64_t bytes = 0;
  bool operator==(const LiveHeap&) const = default;
};

LiveHeap LiveHeapOutsidePools() {
  const MemoryManagerStats stats = MemoryManager::GetStats();
  // Starts from all heap blocks; the loop below then takes off each chunk of each pool, so a chunk
  // made during a test does not count as a leak.
  LiveHeap live{stats.heapBlocks, stats.heapBytes};
  const struct {
    uint32_t cell;
    uint64_t payload;
  } classes[] = {{8, 131072},   {16, 262144},   {32, 262144},    {64, 524288},
                 {128, 524288}, {256, 1048576}, {512, 2097152}, {16384, 262144}};
  for (const auto& [cell, payload] : classes) {
    const CBucketBase* pool = MemoryManager::GetPoolForSize(cell);
    // The first 8 bytes of a chunk hold the address of the next one, and null ends the chain.
    // memcpy copies that address out of the raw bytes.
    for (const uint8_t* chunk = pool->m_pChunks; chunk != nullptr; memcpy(&chunk, chunk, sizeof(const uint8_t*))) {
      live.blocks -= 1;
      // A chunk is its payload plus one cell to allow for alignment plus a 16-byte header: 131,072
      // + 8 + 16 = 131,096 bytes for the 8-byte pool.
      live.bytes -= static_cast<int64_t>(payload + cell + 16);
    }
  }
  return live;
}

std::ostream& operator<<(std::ostream& out, const LiveHeap& live) {
  return out << live.blocks << " blocks, " << live.bytes << " bytes";
}

int64_t PoolCellsInUse() {
  int64_t total = 0;
  for (uint64_t size : {8, 16, 32, 64, 128, 256, 512, 16384}) total += MemoryManager::GetPoolForSize(size)->m_inUse;
  return total;
}

// Made while the program starts, before main: earlier than any test of this process can call
// Init, whichever tests run and in whatever order.
void* const g_blockMadeAtStartUp = Alloc(16);

TEST(MemoryManagerBeforeInit, HeapBlockMadeBeforeInitIsFreedAfterIt) {
  void* early = g_blockMadeAtStartUp;
  ASSERT_TRUE(MemoryManager::IsAllocated(early)) << "a request before Init must be a heap block";
  EXPECT_EQ(MemoryManager::GetSize(early), 16u);
  MemoryManager::Init();
  EXPECT_FALSE(MemoryManager::IsAllocated(Alloc(16))) << "after Init 16 bytes come from a pool";
  const MemoryManagerStats before = MemoryManager::GetStats();
  // Free must not go by the size: 16 bytes now belong to a pool, but this block came from the
  // heap.
  MemoryManager::Free(early);
  const MemoryManagerStats after = MemoryManager::GetStats();
  EXPECT_EQ(after.heapBlocks, before.heapBlocks - 1);
  EXPECT_EQ(after.heapBytes, before.heapBytes - 16);
}

class MemoryManagerTest : public ::testing::Test {
 protected:
  // Init runs again before each test, so the tests rely on a repeated call leaving live blocks and
  // pools alone.
  void SetUp() override { MemoryManager::Init(); }
};

TEST_F(MemoryManagerTest, AllocOfZeroBytesIsNullAndChangesNothing) {
  const MemoryManagerStats before = MemoryManager::GetStats();
  const int64_t bins = MemoryManager::GetBinTotal();
  EXPECT_EQ(Alloc(0, false), nullptr);
  EXPECT_EQ(Alloc(0, true), nullptr);
  EXPECT_EQ(MemoryManager::AllocAligned(0, 64, __FILE__, __LINE__, true), nullptr);
  const MemoryManagerStats after = MemoryManager::GetStats();
  EXPECT_EQ(after.heapBlocks, before.heapBlocks);
  EXPECT_EQ(after.heapBytes, before.heapBytes);
  EXPECT_EQ(after.heapBytes32, before.heapBytes32);
  EXPECT_EQ(MemoryManager::GetBinTotal(), bins);
}

TEST_F(MemoryManagerTest, RequestSizePicksPoolOrHeapBlock) {
  struct Row {
    uint64_t size;
    uint32_t cell;  // 0: a heap block
  };
  // The small classes round up: 9 goes to 16, 100 to 128, 257 to 512. Above 512 only a request for
  // exactly 16384 gets a cell; 16383 and 16385 take heap blocks.
  const Row rows[] = {{1, 8},       {8, 8},       {9, 16},   {100, 128},   {257, 512},
                      {512, 512},   {513, 0},     {16383, 0}, {16384, 16384}, {16385, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size);
    const CBucketBase* pool = MemoryManager::GetPoolForSize(row.size);
    // Taken without chunks, since a request may have to carve a new one, which is itself a heap
    // block.
    const LiveHeap before = LiveHeapOutsidePools();
    const MemoryManagerStats beforeStats = MemoryManager::GetStats();
    if (row.cell == 0) {
      EXPECT_EQ(pool, nullptr);
      void* p = Alloc(row.size);
      ASSERT_NE(p, nullptr);
      EXPECT_TRUE(MemoryManager::IsAllocated(p));
      EXPECT_EQ(MemoryManager::GetSize(p), row.size);
      // The header is the 32 bytes before the address handed out. Its third word repeats the
      // requested size, and the next two are fixed marks.
      uint8_t header[32];
      memcpy(header, static_cast<uint8_t*>(p) - 32, sizeof header);
      uint32_t words[5];
      memcpy(words, header, sizeof words);
      EXPECT_EQ(words[0], 0u);
      EXPECT_EQ(words[1], 0u);
      EXPECT_EQ(words[2], row.size);
      EXPECT_EQ(words[3], 0xDEADC0DEu);
      EXPECT_EQ(words[4], 0xBAADB00Bu);
      EXPECT_EQ(MemoryManager::GetStats().heapBlocks, beforeStats.heapBlocks + 1);
      // heapBytes counts the bytes asked for, without the 32-byte header.
      EXPECT_EQ(MemoryManager::GetStats().heapBytes, beforeStats.heapBytes + static_cast<int64_t>(row.size));
      MemoryManager::Free(p);
    } else {
      ASSERT_NE(pool, nullptr);
      EXPECT_EQ(pool->GetCellSize(), row.cell);
      void* p = Alloc(row.size);
      ASSERT_NE(p, nullptr);
      const int32_t inUse = pool->m_inUse;
      EXPECT_FALSE(MemoryManager::IsAllocated(p));
      // Cells are aligned to their own size, so a 128-byte cell starts at a multiple of 128.
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % row.cell, 0u);
      memset(p, 0x5A, row.size);
      MemoryManager::Free(p);
      EXPECT_EQ(pool->m_inUse, inUse - 1);
    }
    EXPECT_EQ(LiveHeapOutsidePools(), before);
  }
  MemoryManager::ValidateFreeLists();
}

// Cells taken in a batch are distinct cells of the pool serving the size, usable to its cell
// size, and all go back to it in a batch; a size no pool serves gives none.
TEST_F(MemoryManagerTest, CellsTakenAndGivenBackInBatches) {
  struct Row {
    uint64_t size;
    int32_t count;
    uint32_t cell;  // 0: no pool serves the size
  };
  const Row rows[] = {{8, 5, 8}, {64, 16, 64}, {100, 40, 128}, {512, 3, 512},
                      {16384, 2, 16384}, {513, 4, 0}, {0, 4, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size);
    const CBucketBase* pool = MemoryManager::GetPoolForSize(row.size);
    std::vector<void*> again;
    again.reserve(static_cast<size_t>(row.count));  // made first, so it takes none of the cells
    const int64_t inUse = PoolCellsInUse();
    const LiveHeap heap = LiveHeapOutsidePools();
    void* cells[64] = {};
    const int32_t taken = MemoryManager::AllocCells(row.size, cells, row.count);
    if (row.cell == 0) {
      EXPECT_EQ(taken, 0);
      continue;
    }
    ASSERT_EQ(taken, row.count);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->GetCellSize(), row.cell);
    EXPECT_EQ(PoolCellsInUse(), inUse + row.count);
    for (int32_t i = 0; i < taken; ++i) {
      EXPECT_FALSE(MemoryManager::IsAllocated(cells[i])) << "a pool cell, not a heap block";
      // Each cell gets its own pattern over its full cell size and not just the requested one. All
      // are written before any is checked, so that a later write into an earlier cell shows.
      memset(cells[i], 0x40 + i, row.cell);
    }
    for (int32_t i = 0; i < taken; ++i) {
      EXPECT_TRUE(AllBytes(cells[i], row.cell, static_cast<uint8_t>(0x40 + i))) << "cells overlap";
    }
    // The size must be the one used for taking, since it picks the pool the cells go back to.
    MemoryManager::FreeCells(row.size, cells, taken);
    EXPECT_EQ(PoolCellsInUse(), inUse);
    EXPECT_EQ(LiveHeapOutsidePools(), heap);
    // Given back to the free list: the next requests of the size get them again.
    for (int32_t i = 0; i < taken; ++i) again.push_back(Alloc(row.size));
    for (int32_t i = 0; i < taken; ++i) {
      EXPECT_NE(std::find(again.begin(), again.end(), cells[i]), again.end());
    }
    FreeAll(again);
  }
}

TEST_F(MemoryManagerTest, FreshChunkIsFilledAndHandsOutItsHighestCellFirst) {
  struct Row {
    uint64_t size;
    uint32_t cell;
    int32_t cellsPerChunk;
  };
  // A chunk gives one cell fewer than its payload would hold: 131072 / 8 - 1 = 16383, 524288 / 64
  // - 1 = 8191, 262144 / 16384 - 1 = 15.
  const Row rows[] = {{8, 8, 16383}, {64, 64, 8191}, {16384, 16384, 15}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size);
    // With no free cell left, the next request has to carve a chunk, and that chunk is then the
    // head of m_pChunks.
    std::vector<void*> drained = DrainPool(row.size);
    const CBucketBase* pool = MemoryManager::GetPoolForSize(row.size);
    auto* first = static_cast<uint8_t*>(Alloc(row.size));
    auto* second = static_cast<uint8_t*>(Alloc(row.size));
    const auto chunk = reinterpret_cast<uintptr_t>(pool->m_pChunks);
    // The first cell starts at a multiple of the cell size past the 16-byte header. For 64-byte
    // cells and a chunk address ending in 10 hex, 10 + 10 + 40 = 60 hex rounds down to 40. If
    // chunk + 16 is a multiple already, a whole cell is skipped.
    const uintptr_t lowest = (chunk + 16 + row.cell) & ~uintptr_t{row.cell - 1};
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first), lowest + uintptr_t{row.cell} * (row.cellsPerChunk - 1));
    EXPECT_EQ(second, first - row.cell);
    // Two cells are out; the rest of the chunk counts as free although none of it has been handed
    // out yet.
    EXPECT_EQ(pool->m_free, row.cellsPerChunk - 2);
    // The first 8 bytes of a cell are left out of the fill check; for 8-byte cells that leaves
    // nothing to compare.
    EXPECT_TRUE(AllBytes(first + 8, row.cell - 8, 0x78));
    EXPECT_TRUE(AllBytes(reinterpret_cast<const uint8_t*>(chunk) + 16, lowest - chunk - 16, 0x78));
    MemoryManager::Free(first);
    MemoryManager::Free(second);
    FreeAll(drained);
  }
  MemoryManager::ValidateFreeLists();
}

// A chunk's cells are handed out one by one as they are needed: released cells go out first, then
// the chunk goes on from where it stopped, each fresh cell filled as a freshly made chunk's are.
// Validation counts the cells not handed out yet among the free ones.
TEST_F(MemoryManagerTest, ReleasedCellsGoOutBeforeTheRestOfAFreshChunk) {
  for (const uint64_t size : {uint64_t{32}, uint64_t{16384}}) {
    SCOPED_TRACE(size);
    std::vector<void*> drained = DrainPool(size);
    const CBucketBase* pool = MemoryManager::GetPoolForSize(size);
    const auto cell = static_cast<ptrdiff_t>(pool->GetCellSize());
    auto* a = static_cast<uint8_t*>(Alloc(size));
    auto* b = static_cast<uint8_t*>(Alloc(size));
    ASSERT_EQ(b, a - cell);
    memset(a, 0x11, size);
    MemoryManager::Free(a);
    auto* again = static_cast<uint8_t*>(Alloc(size));
    EXPECT_EQ(again, a);
    auto* fresh = static_cast<uint8_t*>(Alloc(size));
    // The released cell came back first; only now does the chunk go on, from just below b.
    EXPECT_EQ(fresh, b - cell);
    EXPECT_TRUE(AllBytes(fresh + 8, cell - 8, 0x78));
    const int64_t validated = MemoryManager::GetStats().validatedCells;
    MemoryManager::ValidateFreeLists();
    int64_t freeCells = 0;
    // ValidateFreeLists goes over all pools, so its count is compared with the free cells of all
    // of them and not just of the one under test.
    for (const uint64_t s : {8, 16, 32, 64, 128, 256, 512, 16384}) {
      freeCells += MemoryManager::GetPoolForSize(s)->m_free;
    }
    EXPECT_EQ(MemoryManager::GetStats().validatedCells - validated, freeCells);
    for (void* p : {static_cast<void*>(again), static_cast<void*>(b), static_cast<void*>(fresh)}) {
      MemoryManager::Free(p);
    }
    FreeAll(drained);
  }
}

TEST_F(MemoryManagerTest, FirstCellOfAFreshEightByteChunkLeavesTheRestInTheBinTotal) {
  std::vector<void*> drained = DrainPool(8);
  const int64_t before = MemoryManager::GetBinTotal();
  void* p = Alloc(8);
  // The new chunk holds 16,383 cells; one is out, so the free bytes grow by 16382 * 8 = 131,056.
  EXPECT_EQ(MemoryManager::GetBinTotal() - before, 16382 * 8);
  MemoryManager::Free(p);
  EXPECT_EQ(MemoryManager::GetBinTotal() - before, 16383 * 8);
  FreeAll(drained);
}

TEST_F(MemoryManagerTest, ZeroFlagClearsReusedCellsAndHeapBlocks) {
  // 24, 300 and 16384 take pool cells of 32, 512 and 16384 bytes; 2000 and 70000 take heap blocks.
  for (uint64_t size : {24u, 300u, 16384u, 2000u, 70000u}) {
    SCOPED_TRACE(size);
    void* dirty = Alloc(size);
    // Without this dirt, memory that happened to be zero already would pass even if the flag did
    // nothing.
    memset(dirty, 0xAB, size);
    MemoryManager::Free(dirty);
    void* clean = Alloc(size, true);
    if (MemoryManager::GetPoolForSize(size) != nullptr) {
      EXPECT_EQ(clean, dirty) << "a pool hands back its last released cell first";
    }
    EXPECT_TRUE(AllBytes(clean, size, 0));
    MemoryManager::Free(clean);
  }
}

TEST_F(MemoryManagerTest, ReAllocFollowsItsRules) {
  // Null grows into zeroed bytes, even when the cell it gets was dirty.
  void* dirty = Alloc(40);
  memset(dirty, 0xCD, 40);
  MemoryManager::Free(dirty);
  void* fresh = MemoryManager::ReAlloc(nullptr, 40, __FILE__, __LINE__);
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(AllBytes(fresh, 40, 0));
  EXPECT_EQ(MemoryManager::ReAlloc(fresh, 0, __FILE__, __LINE__), nullptr);

  // A 16-byte cell stays for 16 and moves for any other size, keeping its bytes.
  auto* cell = static_cast<uint8_t*>(Alloc(10));
  for (int i = 0; i < 10; ++i) cell[i] = static_cast<uint8_t>(i + 1);
  // For a pool cell, "same size" means the cell's size and not the size first asked for: 10 bytes
  // got a 16-byte cell, so 16 stays. 12 would fit too, but it moves.
  EXPECT_EQ(MemoryManager::ReAlloc(cell, 16, __FILE__, __LINE__), cell);
  auto* moved = static_cast<uint8_t*>(MemoryManager::ReAlloc(cell, 12, __FILE__, __LINE__));
  EXPECT_NE(moved, cell);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(moved[i], i + 1);

  // A heap block grows with its new bytes zeroed and shrinks keeping its head.
  const MemoryManagerStats before = MemoryManager::GetStats();
  auto* block = static_cast<uint8_t*>(Alloc(1000));
  memset(block, 0x11, 1000);
  EXPECT_EQ(MemoryManager::ReAlloc(block, 1000, __FILE__, __LINE__), block);
  auto* grown = static_cast<uint8_t*>(MemoryManager::ReAlloc(block, 2000, __FILE__, __LINE__));
  ASSERT_NE(grown, nullptr);
  EXPECT_TRUE(AllBytes(grown, 1000, 0x11));
  EXPECT_TRUE(AllBytes(grown + 1000, 1000, 0));
  auto* shrunk = static_cast<uint8_t*>(MemoryManager::ReAlloc(grown, 600, __FILE__, __LINE__));
  EXPECT_TRUE(AllBytes(shrunk, 600, 0x11));
  EXPECT_EQ(MemoryManager::GetStats().heapBytes, before.heapBytes + 600);

  // A pool cell that grows into a heap block keeps its whole cell.
  auto* bigger = static_cast<uint8_t*>(MemoryManager::ReAlloc(moved, 5000, __FILE__, __LINE__));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(bigger[i], i + 1);
  // All 16 bytes of the old cell are copied, so zeroed bytes are sure only from byte 16 on.
  EXPECT_TRUE(AllBytes(bigger + 16, 5000 - 16, 0));
  MemoryManager::Free(bigger);
  MemoryManager::Free(shrunk);
  EXPECT_EQ(MemoryManager::GetStats().heapBlocks, before.heapBlocks);
  MemoryManager::ValidateFreeLists();
}

// The uncleared form moves and resizes as ReAlloc does: the kept bytes, the same-size and
// zero-size rules and the heap figures are the same; only the grown bytes are left unwritten.
TEST_F(MemoryManagerTest, ReAllocUnclearedKeepsBytesAndFigures) {
  struct Case {
    uint64_t from, to;
  };
  const Case cases[] = {
      {24, 200},        // pool cell to a larger class
      {100, 3000},      // pool cell to a heap block
      {3000, 70000},    // heap block grown by the standard heap
      {70000, 5000},    // heap block shrunk
      {5000, 300},      // heap block to a pool cell
      {16384, 40000},   // the 16384-byte class to a heap block
      {2048, 2048},     // the same size: the same block
  };
  for (const Case& c : cases) {  // every pool the cases use holds a carved chunk first
    // A chunk carved later would add a heap block between the two readings and upset the sums
    // below.
    MemoryManager::Free(Alloc(c.from));
    MemoryManager::Free(Alloc(c.to));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    const MemoryManagerStats before = MemoryManager::GetStats();
    auto* p = static_cast<uint8_t*>(Alloc(c.from));
    ASSERT_NE(p, nullptr);
    memset(p, 0x5A, c.from);
    auto* q = static_cast<uint8_t*>(MemoryManager::ReAllocUncleared(p, c.to, __FILE__, __LINE__));
    ASSERT_NE(q, nullptr);
    if (c.from == c.to) {
      EXPECT_EQ(q, p);
    }
    // Growing keeps all the old bytes and shrinking keeps the head, so the smaller size bounds
    // what must survive.
    EXPECT_TRUE(AllBytes(q, std::min(c.from, c.to), 0x5A));
    memset(q, 0x33, c.to);  // the whole new size is writable
    const bool heap = MemoryManager::GetPoolForSize(c.to) == nullptr;
    // Only the new block counts, and only if it is a heap block: 100 to 3000 adds 3000 bytes and
    // one block, 5000 to 300 adds nothing.
    EXPECT_EQ(MemoryManager::GetStats().heapBytes,
              before.heapBytes + (heap ? static_cast<int64_t>(c.to) : 0));
    EXPECT_EQ(MemoryManager::GetStats().heapBlocks, before.heapBlocks + (heap ? 1 : 0));
    MemoryManager::Free(q);
    EXPECT_EQ(MemoryManager::GetStats().heapBytes, before.heapBytes);
    EXPECT_EQ(MemoryManager::GetStats().heapBlocks, before.heapBlocks);
  }
  void* fresh = MemoryManager::ReAllocUncleared(nullptr, 700, __FILE__, __LINE__);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(MemoryManager::ReAllocUncleared(fresh, 0, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(MemoryManager::ReAllocUncleared(Alloc(64), UINT64_MAX, __FILE__, __LINE__), nullptr);
  MemoryManager::ValidateFreeLists();
}

TEST_F(MemoryManagerTest, FailedReAllocInPlaceKeepsTheBlock) {
  void* p = Alloc(3000);
  memset(p, 0x42, 3000);
  // ReAllocInPlace takes the address of the pointer and leaves it unchanged when the request
  // fails, so a failure cannot lose the block.
  void* variable = p;
  // Adding the 32-byte header to this size overflows 64 bits, so the request cannot be served on
  // any machine.
  EXPECT_EQ(MemoryManager::ReAllocInPlace(&variable, UINT64_MAX - 4, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(variable, p);
  EXPECT_TRUE(AllBytes(variable, 3000, 0x42));
  EXPECT_NE(MemoryManager::ReAllocInPlace(&variable, 4000, __FILE__, __LINE__), nullptr);
  EXPECT_TRUE(AllBytes(variable, 3000, 0x42));
  EXPECT_EQ(MemoryManager::ReAllocInPlace(&variable, 0, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(variable, nullptr);
}

// A lowered limit refuses every kind of request above it as running out of memory does,
// leaving a block that was to grow as it was; lifted, the same requests are served. A free
// 512-byte cell is kept at hand, so a pool request is refused for its size, not for want of a
// fresh chunk.
TEST_F(MemoryManagerTest, RequestLimitRefusesEveryKindOfRequestAboveIt) {
  constexpr uint64_t kLimit = 300;
  struct Case {
    const char* name;
    uint64_t sourceBytes;  // a block made before the request, which it grows (0: none)
    void* (*request)(void* source);
  };
  const Case cases[] = {
      {"heap block", 0, [](void*) { return Alloc(1000); }},
      {"pool cell", 0, [](void*) { return Alloc(512); }},
      {"pool cell grown", 64,
       [](void* p) { return MemoryManager::ReAlloc(p, 1000, __FILE__, __LINE__); }},
      {"heap block grown where it lies", 600,
       [](void* p) { return MemoryManager::ReAllocUncleared(p, 1000, __FILE__, __LINE__); }},
      {"aligned block", 0,
       [](void*) { return MemoryManager::AllocAligned(1000, 64, __FILE__, __LINE__, false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* source = c.sourceBytes > 0 ? Alloc(c.sourceBytes) : nullptr;
    if (source != nullptr) memset(source, 0x5A, c.sourceBytes);
    MemoryManager::Free(Alloc(512));
    MemoryManager::SetRequestLimit(kLimit);
    void* refused = c.request(source);
    // The limit is lifted before any check, because the test framework allocates through the same
    // manager and could be refused too.
    MemoryManager::SetRequestLimit(UINT64_MAX);
    EXPECT_EQ(refused, nullptr);
    if (source != nullptr) EXPECT_TRUE(AllBytes(source, c.sourceBytes, 0x5A));
    void* served = c.request(source);
    EXPECT_NE(served, nullptr);
    MemoryManager::Free(refused);
    MemoryManager::Free(served);
  }
  MemoryManager::Free(Alloc(512));
  MemoryManager::SetRequestLimit(kLimit);
  // 300 bytes take a 512-byte cell and are still served at a limit of 300: the limit looks at the
  // size asked for, and a size equal to it passes.
  void* atLimit = Alloc(kLimit);
  void* cells[2] = {};
  const int32_t taken = MemoryManager::AllocCells(16384, cells, 2);
  MemoryManager::SetRequestLimit(UINT64_MAX);
  EXPECT_NE(atLimit, nullptr);
  EXPECT_EQ(taken, 0);
  MemoryManager::Free(atLimit);
  MemoryManager::FreeCells(16384, cells, taken);
}

TEST_F(MemoryManagerTest, ReAllocOfForeignMemoryEndsTheProgram) {
  // The threadsafe style starts the test program afresh for the child, so the child does not
  // depend on threads or locks copied by a fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // foreign + 32 leaves 32 bytes of the array in front of the pointer, so looking for a header
  // there stays inside it.
  EXPECT_DEATH(
      {
        StderrConsole console;
        g_pRuntimeConsole = &console;
        alignas(16) uint8_t foreign[64] = {};
        MemoryManager::ReAlloc(foreign + 32, 10, __FILE__, __LINE__);
      },
      "Why are we reallocing a block that we didn't alloc\\?!");
}

TEST_F(MemoryManagerTest, IsAllocatedKnowsOnlyHeapAndAlignedBlocks) {
  void* cell = Alloc(100);
  void* block = Alloc(1000);
  void* aligned = MemoryManager::AllocAligned(300, 128, __FILE__, __LINE__, false);
  void* foreign = malloc(64);
  alignas(16) uint8_t stack[96] = {};
  struct Row {
    const char* name;
    void* p;
    bool expected;
  };
  const Row rows[] = {{"null", nullptr, false},   {"pool cell", cell, false},  {"heap block", block, true},
                      {"aligned", aligned, true}, {"malloc", foreign, false}, {"stack", stack + 64, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(MemoryManager::IsAllocated(row.p), row.expected);
  }
  // Foreign memory goes back to the standard free (a leak here would fail the leak check).
  MemoryManager::Free(foreign);
  MemoryManager::Free(aligned);
  MemoryManager::Free(block);
  MemoryManager::Free(cell);
}

TEST_F(MemoryManagerTest, AlignedBlocksNeverTakePoolCellsAndReleaseWhole) {
  struct Row {
    uint64_t size;
    int32_t alignment;
  };
  // 385 + 127 = 512 and 16257 + 127 = 16384: padded sizes that match a pool class.
  const Row rows[] = {{1, 16}, {8, 32}, {100, 64}, {385, 128}, {8, 128}, {16257, 128}, {5000, 4096}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.size << " aligned to " << row.alignment);
    const MemoryManagerStats before = MemoryManager::GetStats();
    const int64_t cellsBefore = PoolCellsInUse();
    auto* p = static_cast<uint8_t*>(MemoryManager::AllocAligned(row.size, row.alignment, __FILE__, __LINE__, true));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % static_cast<uintptr_t>(row.alignment), 0u);
    EXPECT_TRUE(AllBytes(p, row.size, 0));
    memset(p, 0xEE, row.size);
    EXPECT_TRUE(MemoryManager::IsAllocated(p));
    // Rows such as 385 aligned to 128 would match a pool class once padded; an unchanged count
    // shows they went to the heap all the same.
    EXPECT_EQ(PoolCellsInUse(), cellsBefore);
    uint32_t marker[2];
    memcpy(marker, p - 8, sizeof marker);
    // The words just before p are checked only where this mark is found. The second word then has
    // its top bit set, and the bits below hold a number smaller than the alignment.
    if (marker[0] == 0x1234ABCD) {
      EXPECT_NE(marker[1] & 0x80000000u, 0u);
      EXPECT_LT(marker[1] & 0x7FFFFFFFu, static_cast<uint32_t>(row.alignment));
    }
    MemoryManager::Free(p);
    // Free gets the aligned address, yet the padding has to be released and taken off the figures
    // with the block.
    EXPECT_EQ(MemoryManager::GetStats().heapBlocks, before.heapBlocks);
    EXPECT_EQ(MemoryManager::GetStats().heapBytes, before.heapBytes);
  }
  for (int32_t bad : {0, -8, 3, 48}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(MemoryManager::AllocAligned(64, bad, __FILE__, __LINE__, false), nullptr);
  }
  MemoryManager::ValidateFreeLists();
}

TEST_F(MemoryManagerTest, ReAllocOfAnAlignedBlockKeepsItsBytes) {
  const MemoryManagerStats before = MemoryManager::GetStats();
  auto* p = static_cast<uint8_t*>(MemoryManager::AllocAligned(300, 128, __FILE__, __LINE__, false));
  // Multiplying by 7 gives 256 different bytes before the pattern repeats, so bytes copied from a
  // shifted position show.
  for (int i = 0; i < 300; ++i) p[i] = static_cast<uint8_t>(i * 7);
  auto* q = static_cast<uint8_t*>(MemoryManager::ReAlloc(p, 600, __FILE__, __LINE__));
  ASSERT_NE(q, nullptr);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(q[i], static_cast<uint8_t>(i * 7)) << i;
  MemoryManager::Free(q);
  EXPECT_EQ(MemoryManager::GetStats().heapBlocks, before.heapBlocks);
  EXPECT_EQ(MemoryManager::GetStats().heapBytes, before.heapBytes);
}

// The "Total memory used" line: the figure twice (decimal, hex) and in megabytes.
void ExpectTotalUsedLine(const std::string& text, int64_t* figure) {
  long long decimal = -1;
  unsigned long long hex = 0;
  char megabytes[32] = {};
  // %n stores how many characters were read and does not count in sscanf's result, hence the 3. If
  // end equals the text's length, nothing follows the line.
  int end = 0;
  ASSERT_EQ(sscanf(text.c_str(), "Total memory used = %lld(0x%llx) bytes %31[0-9.]MB\n%n", &decimal, &hex,
                   megabytes, &end), 3) << text;
  EXPECT_EQ(static_cast<size_t>(end), text.size()) << text;
  EXPECT_EQ(hex, static_cast<unsigned long long>(decimal));
  EXPECT_GE(text.find("(0x") + 3 + 8, text.find(") bytes")) << "at least 8 hex digits";
  const char* point = strchr(megabytes, '.');
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(strlen(point), 3u) << "two decimals";
  // Rounding to two decimals moves the figure by at most 0.005, so 0.006 is just wide enough.
  EXPECT_NEAR(atof(megabytes), decimal / 1048576.0, 0.006);
  *figure = decimal;
}

struct FailureRecord {
  int calls = 0;
  std::string text;
  bool flag = false;
};
// A global, because the failure callback gets only the text and a flag and no pointer to the test.
FailureRecord g_failure;

void RecordFailure(const char* message, bool flag) {
  ++g_failure.calls;
  g_failure.text = message;
  g_failure.flag = flag;
}

class MemoryManagerReportTest : public MemoryManagerTest {
 protected:
  void SetUp() override {
    MemoryManagerTest::SetUp();
    g_failure = FailureRecord{};
  }
  void TearDown() override {
    // The callback is set for the whole process and would otherwise stay for the tests that
    // follow.
    MemoryManager::SetFailureCallback(nullptr);
  }
  ConsoleCapture console_{g_pOutputConsole};
};

TEST_F(MemoryManagerReportTest, FailureWithACallbackPrintsTotalsAndPassesTheText) {
  MemoryManager::SetFailureCallback(RecordFailure);
  EXPECT_EQ(Alloc(UINT64_MAX - 8), nullptr);  // size + 32 overflows
  EXPECT_EQ(g_failure.calls, 1);
  EXPECT_EQ(g_failure.text, "Memory allocation failed: Attempting to allocate 18446744073709551607 bytes\n");
  EXPECT_TRUE(g_failure.flag);
  int64_t figure = 0;
  ExpectTotalUsedLine(console_.text, &figure);

  console_.text.clear();
  // 2^63 plus the header still fits in 64 bits, so here the heap itself has to refuse.
  EXPECT_EQ(Alloc(uint64_t{1} << 63), nullptr);  // more than the heap can ever give
  EXPECT_EQ(g_failure.text, "Memory allocation failed: Attempting to allocate 9223372036854775808 bytes\n");
  EXPECT_EQ(g_failure.calls, 2);
}

TEST_F(MemoryManagerReportTest, FailureWithoutACallbackIsSilent) {
  EXPECT_EQ(Alloc(UINT64_MAX), nullptr);
  EXPECT_EQ(MemoryManager::ReAlloc(Alloc(64), UINT64_MAX, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(console_.text, "");
  // With a callback set, the silence that follows is down to the aligned request and not to a
  // missing callback.
  MemoryManager::SetFailureCallback(RecordFailure);
  EXPECT_EQ(MemoryManager::AllocAligned(UINT64_MAX - 8, 64, __FILE__, __LINE__, false), nullptr);
  EXPECT_EQ(g_failure.calls, 0) << "aligned requests are not reported";
  EXPECT_EQ(console_.text, "");
}

// A failure callback that itself allocates, as the runner's does (an error text, an exception):
// with every request over the limit failing, its own requests fail too.
void AllocatingFailureCallback(const char* message, bool flag) {
  RecordFailure(message, flag);
  // 4,096 bytes lie above the limit of 1,024 used in the child process and below the 100,000 used
  // afterwards, so the same callback covers both cases.
  void* p = MemoryManager::Alloc(4096, __FILE__, __LINE__, false);
  MemoryManager::Free(p);
}

// A request that fails while its failure is being reported does not report again (which would
// fail again, without end): the first failure's text goes to standard error and the process
// ends with exit code 1. A report whose own requests succeed returns null as before, and the
// next failure is reported normally.
TEST_F(MemoryManagerReportTest, FailureInsideTheFailureReportStopsTheProcess) {
  const auto failInsideReport = [] {
    MemoryManager::SetFailureCallback(AllocatingFailureCallback);
    MemoryManager::SetRequestLimit(1024);
    Alloc(300000);
    // Reached only if the report returns; the extra text and exit code 0 would then both miss the
    // expectation.
    fputs("the failure report returned\n", stderr);
    std::exit(0);
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(failInsideReport(), ::testing::ExitedWithCode(1),
              "^Memory allocation failed: Attempting to allocate 300000 bytes\n$");

  MemoryManager::SetFailureCallback(AllocatingFailureCallback);
  MemoryManager::SetRequestLimit(100000);
  EXPECT_EQ(Alloc(300000), nullptr);
  // The second failure must be reported like the first, which shows that the state kept during a
  // report is reset when it ends.
  EXPECT_EQ(Alloc(200000), nullptr);
  MemoryManager::SetRequestLimit(UINT64_MAX);
  EXPECT_EQ(g_failure.calls, 2);
  EXPECT_EQ(g_failure.text, "Memory allocation failed: Attempting to allocate 200000 bytes\n");
}

TEST_F(MemoryManagerReportTest, ReportTotalsPassesTotalUsedToTheCallback) {
  struct Seen {
    std::string name;
    int64_t value = -1;
  } seen;
  MemoryManager::ReportTotals(
      [](void* user, const char* name, int64_t value) {
        auto* s = static_cast<Seen*>(user);
        s->name = name;
        s->value = value;
      },
      &seen);
  int64_t figure = 0;
  ExpectTotalUsedLine(console_.text, &figure);
  EXPECT_EQ(seen.name, "totalUsed");
  EXPECT_EQ(seen.value, figure);
}

TEST_F(MemoryManagerTest, GlobalAllocationOperatorsHandOutZeroedMemory) {
  auto* a = new uint8_t[300];
  // Saved as a number because the pointer itself may not be used after delete.
  const auto addressA = reinterpret_cast<uintptr_t>(a);
  memset(a, 0xAB, 300);
  delete[] a;
  auto* b = new uint8_t[300];
  // 300 bytes take a 512-byte cell, and the last one released goes out first. It was filled with
  // 0xAB, so the zeros checked below come from the operator.
  ASSERT_EQ(reinterpret_cast<uintptr_t>(b), addressA) << "the same cell comes back";
  EXPECT_TRUE(AllBytes(b, 300, 0));
  delete[] b;

  // An alignment of 256 is above what plain new promises, so the compiler calls the aligned
  // operator, whose memory is a heap block.
  struct alignas(256) Wide {
    uint8_t bytes[600];
  };
  auto* w = new Wide;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 256, 0u);
  EXPECT_TRUE(AllBytes(w->bytes, sizeof w->bytes, 0));
  EXPECT_TRUE(MemoryManager::IsAllocated(w));
  delete w;

  // The language asks for a distinct non-null address even for an empty array, although Alloc(0)
  // gives null.
  char* empty1 = new char[0];
  char* empty2 = new (std::nothrow) char[0];
  EXPECT_NE(empty1, nullptr);
  EXPECT_NE(empty1, empty2);
  delete[] empty1;
  delete[] empty2;
}

TEST_F(MemoryManagerTest, JsonHooksAllocateThroughTheManager) {
  EXPECT_EQ(qb_malloc(0), nullptr);
  auto* zeroed = static_cast<uint8_t*>(qb_calloc(3, 5));
  ASSERT_NE(zeroed, nullptr);
  EXPECT_TRUE(AllBytes(zeroed, 15, 0));
  EXPECT_EQ(qb_calloc(SIZE_MAX / 2, 3), nullptr);  // count × size overflows
  char* copy = qb_strdup("h\xC3\xA9llo");
  EXPECT_STREQ(copy, "h\xC3\xA9llo");
  EXPECT_EQ(qb_strdup(nullptr), nullptr);
  copy = static_cast<char*>(qb_realloc(copy, 2000));
  EXPECT_STREQ(copy, "h\xC3\xA9llo");
  EXPECT_TRUE(MemoryManager::IsAllocated(copy));
  qb_free(copy);
  qb_free(zeroed);
}

TEST_F(MemoryManagerTest, NextFrameCountsFrames) {
  const int32_t frame = MemoryManager::GetStats().frame;
  MemoryManager::NextFrame();
  MemoryManager::NextFrame();
  EXPECT_EQ(MemoryManager::GetStats().frame, frame + 2);
}

// Free-standing pools: chunks from the global allocation operator, release checks ownership.
// Static, so their chunks stay reachable for the leak check.
constinit CBucket<32, 4096, 0> s_checkingPool;
constinit CBucket<32768, 1048576, 0> s_stackPool;

TEST_F(MemoryManagerTest, CheckingPoolRefusesCellsThatAreNotItsOwn) {
  auto* a = static_cast<uint8_t*>(s_checkingPool.Alloc());
  auto* b = static_cast<uint8_t*>(s_checkingPool.Alloc());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(b, a - 32);
  EXPECT_TRUE(AllBytes(b + 8, 24, 0x78));
  // One chunk holds 4096 / 32 - 1 = 127 cells, and two are out. The number holds only while this
  // pool has made just one chunk.
  EXPECT_EQ(s_checkingPool.m_free, (4096 / 32 - 1) - 2);
  EXPECT_FALSE(MemoryManager::IsAllocated(a)) << "not a heap block";

  // Aligned like a real cell, so it is refused for not belonging to the pool and not for its
  // address being uneven.
  alignas(32) uint8_t elsewhere[64];
  void* heapBlock = Alloc(32);
  for (void* stranger : {static_cast<void*>(elsewhere), heapBlock}) {
    EXPECT_FALSE(s_checkingPool.Free(stranger));
  }
  EXPECT_EQ(s_checkingPool.m_free, (4096 / 32 - 1) - 2);
  EXPECT_EQ(s_checkingPool.m_inUse, 2);
  EXPECT_TRUE(s_checkingPool.Free(a));
  EXPECT_TRUE(s_checkingPool.Free(b));
  EXPECT_EQ(s_checkingPool.m_inUse, 0);
  MemoryManager::Free(heapBlock);

  const int64_t validated = MemoryManager::GetStats().validatedCells;
  s_checkingPool.ValidateFreeList();
  EXPECT_EQ(MemoryManager::GetStats().validatedCells - validated, s_checkingPool.m_free);
}

TEST_F(MemoryManagerTest, StackPoolCountsInTheBinTotal) {
  EXPECT_EQ(decltype(s_stackPool)::kCellsPerChunk, 31);
  // 1,048,576 of payload + 32,768 for alignment + a 16-byte header.
  EXPECT_EQ(decltype(s_stackPool)::kChunkBytes, 1081360u);
  const int64_t before = MemoryManager::GetBinTotal();
  // A pool with no chunks adds nothing yet; its 31 cells enter the total with the first Alloc,
  // less the one handed out.
  MemoryManager::SetStackPool(&s_stackPool);
  void* block = s_stackPool.Alloc();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32768, 0u);
  EXPECT_EQ(MemoryManager::GetBinTotal() - before, 30 * 32768);
  s_stackPool.Free(block);
  EXPECT_EQ(MemoryManager::GetBinTotal() - before, 31 * 32768);
  MemoryManager::SetStackPool(nullptr);
  EXPECT_EQ(MemoryManager::GetBinTotal(), before);
}

TEST_F(MemoryManagerTest, CorruptFreeListEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // PushCell puts the stray cell on the list without the ownership check that Free makes. The
  // damage stays in the child process and does not reach the pool in this one.
  EXPECT_DEATH(
      {
        s_checkingPool.Free(s_checkingPool.Alloc());
        alignas(32) uint8_t stray[32];
        s_checkingPool.PushCell(stray);  // a cell outside every chunk
        s_checkingPool.ValidateFreeList();
      },
      "free list of the 32-byte pool is corrupt");
}

// Threads allocating, resizing and releasing at once; every block carries its owner's pattern,
// checked before release, so a cell handed out twice or a torn free list shows up.
TEST_F(MemoryManagerTest, ConcurrentUseKeepsEveryBlockIntact) {
  std::thread([] {}).join();  // the runtime's one-time thread set-up stays out of the figures
  constexpr int kThreads = 8;
  constexpr int kSteps = 20000;
  constexpr int kSlots = 64;
  // Each thread writes only its own element, so no lock is needed, and the expectations are left
  // to the main thread after the joins.
  std::vector<int> errors(kThreads, 0);
  const LiveHeap before = LiveHeapOutsidePools();
  const int64_t cellsBefore = PoolCellsInUse();
  auto worker = [&errors](int id) {
    struct Slot {
      uint8_t* p = nullptr;
      uint64_t size = 0;
      uint8_t fill = 0;
    };
    Slot slots[kSlots];
    // Fixed seeds give each thread the same steps in each run; only the way they interleave
    // changes.
    std::mt19937 rng(1234 + id);
    const uint64_t odd[] = {16384, 16385, 513, 40000};
    auto check = [&](const Slot& s) {
      if (s.p != nullptr && !AllBytes(s.p, s.size, s.fill)) ++errors[id];
    };
    for (int step = 0; step < kSteps; ++step) {
      Slot& s = slots[rng() % kSlots];
      check(s);
      const uint32_t action = rng() % 8;
      // About one request in 16 takes a size at or beyond the edges of the pools; the others lie
      // from 1 to 600. None is zero, so no slot becomes null for that reason.
      const uint64_t size = (rng() % 16 == 0) ? odd[rng() % 4] : 1 + rng() % 600;
      if (action == 0 && s.p != nullptr) {
        s.p = static_cast<uint8_t*>(MemoryManager::ReAlloc(s.p, size, __FILE__, __LINE__));
        // After a resize the slot tracks the smaller size: 100 bytes grown to 500 are still
        // written and checked as 100.
        s.size = std::min(s.size, size);
      } else {
        if (action == 1) {
          MemoryManager::Free(s.p);
          s.p = static_cast<uint8_t*>(MemoryManager::AllocAligned(size, 64, __FILE__, __LINE__, false));
        } else {
          MemoryManager::Free(s.p);
          s.p = static_cast<uint8_t*>(Alloc(size, action == 2));
        }
        s.size = size;
      }
      s.fill = static_cast<uint8_t>(id * 31 + step);
      memset(s.p, s.fill, s.size);
    }
    for (Slot& s : slots) {
      check(s);
      MemoryManager::Free(s.p);
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back(worker, i);
  for (std::thread& t : threads) t.join();
  // clear() keeps the vector's buffer; shrink_to_fit gives it back, or it would show in the
  // figures compared below.
  threads.clear();
  threads.shrink_to_fit();

  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(errors[i], 0) << "thread " << i;
  MemoryManager::ValidateFreeLists();
  EXPECT_EQ(PoolCellsInUse(), cellsBefore);
  EXPECT_EQ(LiveHeapOutsidePools(), before);
}

// ---------------------------------------------------------------------------------------------
// Memory log

std::string Record(const char* tag, const std::string& payload) {
  // A record is a 4-byte tag, the payload's length in 4 bytes with the lowest first, and the
  // payload: for the text "first" the length bytes are 05 00 00 00.
  std::string r(tag, 4);
  const auto n = static_cast<uint32_t>(payload.size());
  r += static_cast<char>(n & 0xFF);
  r += static_cast<char>((n >> 8) & 0xFF);
  r += static_cast<char>((n >> 16) & 0xFF);
  r += static_cast<char>(n >> 24);
  return r + payload;
}

TEST(MemoryLogTest, EventsAndNamesBecomeRecordsOnlyWhileOpen) {
  test::TempDir dir;
  const std::string file = dir.File("memory.log");
  // Before the log is open an event leaves no trace and a name gets -1.
  MemoryLog_Event("SwitchRoom to %s", "rm_closed");
  EXPECT_EQ(MemoryLog_RegisterName("closed"), -1);

  ASSERT_TRUE(MemoryLog_Open(file.c_str(), 0));
  MemoryLog_Event("SwitchRoom to %s", "rm_a");
  // Names are numbered from 0 in order of first use. A repeated name gets its old number back and
  // makes no second record.
  EXPECT_EQ(MemoryLog_RegisterName("WAD file"), 0);
  EXPECT_EQ(MemoryLog_RegisterName("string copy"), 1);
  EXPECT_EQ(MemoryLog_RegisterName("WAD file"), 0);
  MemoryLog_Event("%s", std::string(600, 'e').c_str());
  MemoryLog_Close();
  MemoryLog_Event("after close");

  EXPECT_EQ(test::ReadFile(file), Record("EVNT", "SwitchRoom to rm_a") + Record("NAME", "WAD file") +
                                      Record("NAME", "string copy") + Record("EVNT", std::string(511, 'e')));
}

TEST(MemoryLogTest, BufferedLogWritesWhenFullAndOnClose) {
  test::TempDir dir;
  const std::string file = dir.File("memory.log");
  ASSERT_TRUE(MemoryLog_Open(file.c_str(), 64));
  MemoryLog_Event("first");
  EXPECT_EQ(test::ReadFile(file), "") << "held in the buffer";
  // The first record is 8 + 5 = 13 bytes long. The second one's 8-byte head brings that to 21, and
  // 60 more would pass 64, so those 21 bytes are written and the payload waits for
  // MemoryLog_Close.
  MemoryLog_Event("%s", std::string(60, 's').c_str());  // would fill the buffer: the first goes out
  EXPECT_EQ(test::ReadFile(file), Record("EVNT", "first") + Record("EVNT", std::string(60, 's')).substr(0, 8));
  MemoryLog_Close();
  EXPECT_EQ(test::ReadFile(file), Record("EVNT", "first") + Record("EVNT", std::string(60, 's')));
}

}  // namespace

}  // namespace memory_manager_test
