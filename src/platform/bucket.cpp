// Chunk carving and free-list validation shared by every cell pool.
#include "platform/bucket.h"

#include <cstdio>
#include <cstdlib>

int64_t g_MemoryValidatedCells = 0;
bool g_MemoryPoolCorrupt = false;

void CBucketBase::Reset() {
  m_pChunks = nullptr;
  m_pFreeList = nullptr;
  m_inUse = 0;
}

void CBucketBase::CarveChunk(uint8_t* chunk, uint32_t cellSize, uint32_t payloadBytes,
                             CBucketBase* owner) {
  const uint64_t chunkBytes = uint64_t{payloadBytes} + cellSize + 16;
  memset(chunk + 16, 0x78, chunkBytes - 16);
  memcpy(chunk, &m_pChunks, sizeof(void*));
  memcpy(chunk + 8, &owner, sizeof(void*));
  m_pChunks = chunk;

  const uintptr_t first = (reinterpret_cast<uintptr_t>(chunk) + 16 + cellSize) & ~uintptr_t{cellSize - 1};
  const uint32_t cells = payloadBytes / cellSize - 1;
  uint8_t* cell = reinterpret_cast<uint8_t*>(first);
  for (uint32_t i = 0; i < cells; ++i, cell += cellSize) {
    memcpy(cell, &m_pFreeList, sizeof(void*));
    m_pFreeList = cell;
  }
  m_free += static_cast<int32_t>(cells);
}

bool CBucketBase::ChunksContain(const void* cell, uint32_t payloadBytes) const {
  const auto addr = reinterpret_cast<uintptr_t>(cell);
  const uint8_t* chunk = m_pChunks;
  while (chunk != nullptr) {
    const auto area = reinterpret_cast<uintptr_t>(chunk) + 16;
    if (addr >= area && addr < area + payloadBytes) return true;
    memcpy(&chunk, chunk, sizeof(void*));
  }
  return false;
}

void CBucketBase::ValidateFreeListWith(uint32_t payloadBytes) {
  for (void* cell = m_pFreeList; cell != nullptr; memcpy(&cell, cell, sizeof(void*))) {
    ++g_MemoryValidatedCells;
    if (!ChunksContain(cell, payloadBytes)) {
      g_MemoryPoolCorrupt = true;
      fprintf(stderr, "MemoryManager: free list of the %u-byte pool is corrupt (cell %p)\n",
              GetCellSize(), cell);
      abort();
    }
  }
}
