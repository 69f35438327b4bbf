// Cell pools for the small records every struct is made of: the object record itself (48 bytes)
// and a 24-byte record pool beside it, and, apart from those two, sized pools of every multiple of
// 16 bytes up to 256 for the records whose size varies: a small map's block (sized to its
// members), a function object. Cells are cut, as they are needed, from 1 MiB chunks taken from the
// memory manager (from a pool's fifth chunk on, a chunk's pages are made resident in one call as
// it is taken, not faulted in one by one), each at a multiple of its size: a record never
// straddles more cache lines than it must, and an object and its map's block made one after the
// other sit side by side. Released cells go back on a free list and are handed out again first;
// chunks are never given back. The pools are guarded by a small lock of their own: the collector
// thread may release a record. Each thread keeps a few cells of every pool of its own, taken from
// the pools and given back a batch at a time under the lock, so a struct's record and map block
// are taken with no lock; the last cell a thread released is the next it is handed. The
// statistics count a thread's kept cells as free. Under AddressSanitizer a released cell is
// poisoned (up to its last word, the free-list link, in a pool; whole in a thread's cache), so a
// use after release is still reported.
#pragma once

#include <cstddef>
#include <cstdint>

// Cell sizes the two record pools serve.
inline constexpr size_t kObjectBlockSmall = 24;
inline constexpr size_t kObjectBlockLarge = 48;
// The sized pools: cells of every multiple of kObjectBlockGrain up to kObjectBlockSizedMax bytes.
inline constexpr size_t kObjectBlockGrain = 16;
inline constexpr size_t kObjectBlockSizedMax = 256;

// The cell size of the sized pool serving 'size' bytes (rounded up to the grain), or 0 when no
// sized pool serves it (0 bytes, or more than kObjectBlockSizedMax).
constexpr size_t ObjectBlock_SizedCellFor(size_t size) {
  return size == 0 || size > kObjectBlockSizedMax
             ? 0
             : (size + kObjectBlockGrain - 1) / kObjectBlockGrain * kObjectBlockGrain;
}

// A cell of exactly 'size' bytes (kObjectBlockSmall or kObjectBlockLarge), contents not set;
// null for any other size or when memory runs out.
void* ObjectBlock_Alloc(size_t size);
// Returns a cell taken with ObjectBlock_Alloc of the same size; null is ignored.
void ObjectBlock_Free(void* cell, size_t size);
// A small and a large cell taken together under one lock, contents not set; false, with both
// null, when memory runs out.
bool ObjectBlock_AllocPair(void** small, void** large);

// A cell of the sized pool serving 'size' bytes (ObjectBlock_SizedCellFor), contents not set; null
// when no sized pool serves it or memory runs out. Cells of a power-of-two size are aligned to it,
// the others to the grain and to a multiple of their size.
void* ObjectBlock_AllocSizedCell(size_t size);
// Returns a cell taken with ObjectBlock_AllocSizedCell of the same size; null is ignored.
void ObjectBlock_FreeSizedCell(void* cell, size_t size);

// Figures for tests and statistics: cells handed out and not returned, and free cells, of the
// two record pools; and over every pool, the bytes of the cells handed out and of the chunks.
struct ObjectBlockStats {
  int64_t smallInUse = 0;
  int64_t smallFree = 0;
  int64_t largeInUse = 0;
  int64_t largeFree = 0;
  int64_t bytesInUse = 0;
  int64_t chunkBytes = 0;
};
ObjectBlockStats ObjectBlock_GetStats();
