// The program-wide pool of 16-byte value cells that object variable maps keep their variables in.
// Cells are carved from 1 MiB blocks (0x100020 bytes: an 8-byte link to the previous block, bytes
// 16 onward filled with 0x78, 65,535 cells from byte 32) and returned to a free list; they are
// never given back to the allocator. Main thread only: the collector thread returns cells through
// its deferred-free batch.
#pragma once

#include <cstdint>

struct GCDeferredFrees;
struct RValue;

// A cell from the free list, else the next uncarved cell, else a new block; null when memory
// runs out. The cell's contents are not set.
RValue* AllocRValueCell();
// Returns a cell: to 'batch's cell chain when given (collector thread; the main thread later
// returns those cells here without a batch), else to the free list.
void FreeRValueCell(RValue* cell, GCDeferredFrees* batch);
// Returns 'count' cells chained through their payload from 'head' to 'tail' (the last one's link
// is overwritten) in one splice, as FreeRValueCell of each from the tail to the head would.
void ValueCellPool_ReturnChain(RValue* head, RValue* tail, int64_t count);
// (uncarved + free) * 16.
int64_t ValueCellPool_FreeBytes();
// Cells handed out and not returned.
int64_t ValueCellPool_CellsInUse();
// Bytes of the blocks the cells are carved from (all of them, used or not).
int64_t ValueCellPool_BlockBytes();
