// Fixed-size cell pools. A pool carves chunks into cells of one size and keeps the free cells
// on a list threaded through their first word, so taking and returning a cell is a pop and a push.
// Chunk layout: word 0 links to the pool's next chunk, word 1 names the owning pool (memory-manager
// pools only), every later byte reads as 0x78, and the cells begin at (chunk + 16 + cell size)
// rounded down to a multiple of the cell size. Chunks are never given back. A fresh chunk's cells
// are handed out from the highest down once the free list is empty, each filled as it is handed
// out, so a page of a chunk is first touched when a cell on it is.
// A pool is not thread-safe: the memory manager guards its own pools, other owners guard theirs.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

class CBucketBase {
 public:
  constexpr CBucketBase() = default;

  // Forgets the chunks, the free list and the in-use count (the free count and chunks stay as they are).
  virtual void Reset();
  // Checks that every free cell lies in one of the pool's chunks; ends the program when one does not.
  virtual void ValidateFreeList() = 0;
  virtual uint32_t GetCellSize() const = 0;
  // Pushes 'cell' on the free list. A checking pool first makes sure the cell is one of its own
  // and answers false, changing nothing, when it is not.
  virtual bool ReleaseCell(void* cell) = 0;

  // Free cells × cell size.
  int64_t GetFreeBytes() const { return static_cast<int64_t>(m_free) * GetCellSize(); }

  uint8_t* m_pChunks = nullptr;  // newest chunk; word 0 of each chunk links to the next
  void* m_pFreeList = nullptr;   // word 0 of each free cell links to the next
  int32_t m_inUse = 0;
  int32_t m_free = 0;            // cells on the free list and fresh cells not handed out yet
  uint8_t* m_pFresh = nullptr;   // the newest chunk's highest cell not handed out yet
  int32_t m_fresh = 0;           // cells of the newest chunk not handed out yet

  // Takes the free-list head, or null when the list is empty (fresh cells are not on it).
  void* PopCell() {
    void* cell = m_pFreeList;
    if (cell == nullptr) return nullptr;
    memcpy(&m_pFreeList, cell, sizeof(void*));
    ++m_inUse;
    --m_free;
    return cell;
  }
  void PushCell(void* cell) {
    memcpy(cell, &m_pFreeList, sizeof(void*));
    m_pFreeList = cell;
    ++m_free;
    --m_inUse;
  }
  // Takes the newest chunk's highest fresh cell, or null when none is left. The cell reads as a
  // freshly carved one: 0x78 after its first word, which links to the next lower fresh cell.
  void* TakeFreshCell(uint32_t cellSize) {
    if (m_fresh == 0) return nullptr;
    uint8_t* cell = m_pFresh;
    --m_fresh;
    m_pFresh = m_fresh > 0 ? cell - cellSize : nullptr;
    memcpy(cell, &m_pFresh, sizeof(void*));
    memset(cell + sizeof(void*), 0x78, cellSize - sizeof(void*));
    ++m_inUse;
    --m_free;
    return cell;
  }
  // Links a new chunk of payload + cell size + 16 bytes and makes its cells the fresh ones; only
  // the bytes in front of the first cell are written now. Called when no fresh cell is left.
  void CarveChunk(uint8_t* chunk, uint32_t cellSize, uint32_t payloadBytes, CBucketBase* owner);
  // True when 'cell' lies in the cell area (chunk + 16 up to chunk + 16 + payload) of one of the chunks.
  bool ChunksContain(const void* cell, uint32_t payloadBytes) const;
  void ValidateFreeListWith(uint32_t payloadBytes);

 protected:
  ~CBucketBase() = default;
};

// Validation counters shared by every pool: cells checked, and the flag set by a corrupt list.
extern int64_t g_MemoryValidatedCells;
extern bool g_MemoryPoolCorrupt;

// 'kChecking' 1: a memory-manager pool, whose chunks come from the manager and carry an owner word;
// release trusts the caller. 'kChecking' 0: a free-standing pool whose chunks come from the global
// allocation operator; release refuses cells that are not its own.
template <uint32_t kCellSize, uint32_t kPayloadBytes, int kChecking>
class CBucket final : public CBucketBase {
  static_assert(kCellSize >= sizeof(void*) && (kCellSize & (kCellSize - 1)) == 0,
                "cells hold a link word and are aligned to their size");
  static_assert(kPayloadBytes / kCellSize >= 2, "a chunk makes at least one cell");

 public:
  static constexpr uint64_t kChunkBytes = uint64_t{kPayloadBytes} + kCellSize + 16;
  static constexpr int32_t kCellsPerChunk = static_cast<int32_t>(kPayloadBytes / kCellSize - 1);

  constexpr CBucket() = default;

  void ValidateFreeList() override { ValidateFreeListWith(kPayloadBytes); }
  uint32_t GetCellSize() const override { return kCellSize; }
  bool ReleaseCell(void* cell) override {
    if constexpr (kChecking == 0) {
      if (!ChunksContain(cell, kPayloadBytes)) return false;
    }
    PushCell(cell);
    return true;
  }

  // Free-standing pools only: a cell, growing by one chunk from the global allocation operator
  // when the free list and the fresh cells are used up. Null when that allocation fails.
  void* Alloc() {
    static_assert(kChecking == 0, "memory-manager pools grow through MemoryManager::Alloc");
    if (m_pFreeList != nullptr) return PopCell();
    if (m_fresh == 0) {
      auto* chunk = static_cast<uint8_t*>(::operator new(kChunkBytes, std::nothrow));
      if (chunk == nullptr) return nullptr;
      CarveChunk(chunk, kCellSize, kPayloadBytes, nullptr);
    }
    return TakeFreshCell(kCellSize);
  }
  // Free-standing pools only: returns a cell taken with Alloc.
  bool Free(void* cell) { return ReleaseCell(cell); }
};
