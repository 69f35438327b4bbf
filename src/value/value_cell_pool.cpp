// The value-cell pool: a free list of returned cells (linked through their payload) and the
// uncarved rest of the newest block. A block's cells are filled as they are carved, so a page of
// a block is first touched when a cell on it is handed out.
#include "value/value_cell_pool.h"

#include <cstring>

#include "platform/memory_manager.h"
#include "value/gc_state.h"
#include "value/rvalue.h"

namespace {

constexpr uint64_t kBlockBytes = 0x100020;
constexpr int64_t kCellsPerBlock = 65535;
constexpr uint64_t kFirstCellOffset = 32;
constexpr uint64_t kFillOffset = 16;
constexpr unsigned char kFillByte = 0x78;

struct CellPool {
  void* newestBlock = nullptr;  // each block's first 8 bytes link to the previous one
  RValue* nextUncarved = nullptr;
  int64_t uncarved = 0;
  RValue* freeHead = nullptr;
  int64_t freeCount = 0;
  int64_t inUse = 0;
  int64_t blocks = 0;
};

CellPool g_cellPool;

bool AddBlock(CellPool& pool) {
  auto* block = static_cast<unsigned char*>(MemoryManager::Alloc(kBlockBytes, __FILE__, __LINE__, true));
  if (block == nullptr) return false;
  std::memcpy(block, &pool.newestBlock, sizeof(void*));
  std::memset(block + kFillOffset, kFillByte, kFirstCellOffset - kFillOffset);
  pool.newestBlock = block;
  ++pool.blocks;
  pool.nextUncarved = reinterpret_cast<RValue*>(block + kFirstCellOffset);
  pool.uncarved = kCellsPerBlock;
  return true;
}

}  // namespace

RValue* AllocRValueCell() {
  CellPool& pool = g_cellPool;
  RValue* cell;
  if (pool.freeHead != nullptr) {
    cell = pool.freeHead;
    pool.freeHead = static_cast<RValue*>(cell->ptr);
    --pool.freeCount;
  } else {
    if (pool.uncarved == 0 && !AddBlock(pool)) return nullptr;
    cell = pool.nextUncarved++;
    --pool.uncarved;
    std::memset(static_cast<void*>(cell), kFillByte, sizeof(RValue));  // as a fresh block's cells read
  }
  ++pool.inUse;
  return cell;
}

void FreeRValueCell(RValue* cell, GCDeferredFrees* batch) {
  if (cell == nullptr) return;
  if (batch != nullptr) {  // collector thread: the main thread frees it later, without a batch
    GCDeferredFrees_AddCell(batch, cell);
    return;
  }
  --g_cellPool.inUse;
  cell->ptr = g_cellPool.freeHead;
  g_cellPool.freeHead = cell;
  ++g_cellPool.freeCount;
}

void ValueCellPool_ReturnChain(RValue* head, RValue* tail, int64_t count) {
  if (head == nullptr || tail == nullptr) return;
  tail->ptr = g_cellPool.freeHead;
  g_cellPool.freeHead = head;
  g_cellPool.freeCount += count;
  g_cellPool.inUse -= count;
}

int64_t ValueCellPool_FreeBytes() { return (g_cellPool.uncarved + g_cellPool.freeCount) * 16; }

int64_t ValueCellPool_CellsInUse() { return g_cellPool.inUse; }

int64_t ValueCellPool_BlockBytes() { return g_cellPool.blocks * static_cast<int64_t>(kBlockBytes); }
