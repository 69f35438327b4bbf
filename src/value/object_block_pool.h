// Cell pools for the small records every struct is made of: the object record itself (128 bytes),
// its variable map record (32 bytes) and the map's first entry array (8 entries, 128 bytes).
// Cells are cut, as they are needed, from 1 MiB chunks taken from the memory manager, aligned to
// their size: a record never straddles more cache lines than it must, and an object and its
// entry array made one after the other sit side by side. Released cells go back on a free list
// and are handed out again first; chunks are never given back. The pools are guarded by a small
// lock of their own: the collector thread may release a record. Under AddressSanitizer a released
// cell is poisoned up to its last word (the free-list link), so a use after release is still
// reported.
#pragma once

#include <cstddef>
#include <cstdint>

// Cell sizes the pools serve.
inline constexpr size_t kObjectBlockSmall = 32;
inline constexpr size_t kObjectBlockLarge = 128;

// A cell of exactly 'size' bytes (kObjectBlockSmall or kObjectBlockLarge), contents not set;
// null for any other size or when memory runs out.
void* ObjectBlock_Alloc(size_t size);
// Returns a cell taken with ObjectBlock_Alloc of the same size; null is ignored.
void ObjectBlock_Free(void* cell, size_t size);
// A small and a large cell taken together under one lock (a variable map record and its first
// entry array), contents not set; false, with both null, when memory runs out.
bool ObjectBlock_AllocPair(void** small, void** large);

// A block of 'size' bytes for a record whose usual size is the pool's 'cellSize': a pool cell
// (contents not set) when 'size' is 'cellSize', else a zeroed block from the memory manager.
// Null when memory runs out.
void* ObjectBlock_AllocSized(size_t size, size_t cellSize);
// Returns a block taken with ObjectBlock_AllocSized with the same sizes; null is ignored.
void ObjectBlock_FreeSized(void* block, size_t size, size_t cellSize);

// Figures for tests and statistics: cells handed out and not returned, and free cells, per size.
struct ObjectBlockStats {
  int64_t smallInUse = 0;
  int64_t smallFree = 0;
  int64_t largeInUse = 0;
  int64_t largeFree = 0;
};
ObjectBlockStats ObjectBlock_GetStats();
