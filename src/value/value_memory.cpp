// ValueMemory_BytesInUse: the memory manager's figures with the value layer's own pools opened up.
#include "value/value_memory.h"

#include "platform/bucket.h"
#include "platform/memory_manager.h"
#include "value/object_block_pool.h"
#include "value/value_cell_pool.h"

namespace {

// A request size of each of the memory manager's eight pools.
constexpr uint64_t kPoolSizes[] = {8, 16, 32, 64, 128, 256, 512, 16384};

// The memory manager's pool cells handed out, times their size.
int64_t PoolBytesInUse() {
  int64_t bytes = 0;
  for (const uint64_t size : kPoolSizes) {
    const CBucketBase* pool = MemoryManager::GetPoolForSize(size);
    if (pool != nullptr) bytes += int64_t{pool->m_inUse} * pool->GetCellSize();
  }
  return bytes;
}

}  // namespace

int64_t ValueMemory_BytesInUse() {
  const ObjectBlockStats records = ObjectBlock_GetStats();
  return PoolBytesInUse() + MemoryManager::GetStats().heapBytes - records.chunkBytes -
         ValueCellPool_BlockBytes() + records.bytesInUse + ValueCellPool_CellsInUse() * 16;
}
