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
  m_pFresh = nullptr;  // the forgotten chunks' fresh cells go with them
  m_fresh = 0;
}

void CBucketBase::CarveChunk(uint8_t* chunk, uint32_t cellSize, uint32_t payloadBytes,
                             CBucketBase* owner) {
  memcpy(chunk, &m_pChunks, sizeof(void*));
  memcpy(chunk + 8, &owner, sizeof(void*));
  m_pChunks = chunk;

  // The cells are filled as they are handed out (TakeFreshCell), so an untouched page of a large
  // chunk costs nothing; the few bytes in front of the first cell are filled now.
  const uintptr_t first = (reinterpret_cast<uintptr_t>(chunk) + 16 + cellSize) & ~uintptr_t{cellSize - 1};
  memset(chunk + 16, 0x78, first - reinterpret_cast<uintptr_t>(chunk) - 16);
  const uint32_t cells = payloadBytes / cellSize - 1;
  m_pFresh = reinterpret_cast<uint8_t*>(first + uintptr_t{cellSize} * (cells - 1));
  m_fresh = static_cast<int32_t>(cells);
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
  auto check = [this, payloadBytes](const void* cell) {
    ++g_MemoryValidatedCells;
    if (!ChunksContain(cell, payloadBytes)) {
      g_MemoryPoolCorrupt = true;
      fprintf(stderr, "MemoryManager: free list of the %u-byte pool is corrupt (cell %p)\n",
              GetCellSize(), cell);
      abort();
    }
  };
  for (void* cell = m_pFreeList; cell != nullptr; memcpy(&cell, cell, sizeof(void*))) check(cell);
  // The fresh cells are free cells too: a run from the newest chunk's highest one down.
  if (m_fresh > 0) {
    check(m_pFresh - uint64_t{GetCellSize()} * (m_fresh - 1));
    g_MemoryValidatedCells += m_fresh - 2;
    check(m_pFresh);
  }
}
