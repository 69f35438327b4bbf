// The memory manager: every allocation of the runner goes through it, the global allocation
// operators included. Requests of 1..512 bytes and of exactly 16384 bytes come from eight size-class
// pools (see bucket.h); every other request is a heap block behind a 32-byte header that release
// recognises by its two magic words. One recursive lock serialises all of it. Nothing is thrown:
// a failed request gives null, after a report when a failure callback is installed.
// Before Init every request is a heap block; such blocks stay valid after the pools start.
#pragma once

#include <cstddef>
#include <cstdint>

class CBucketBase;
class Mutex;

// Installed by runner start-up: receives the failure text and true.
using MemoryFailureCallback = void (*)(const char* message, bool fatal);
// ReportTotals' receiver of named figures ("totalUsed").
using MemoryReportCallback = void (*)(void* user, const char* name, int64_t value);

// Figures kept under the manager's lock.
struct MemoryManagerStats {
  int64_t heapBytes = 0;       // bytes of live heap blocks (two 64-bit and one 32-bit total move together)
  int64_t heapBytesGraph = 0;
  int32_t heapBytes32 = 0;
  int32_t heapBlocks = 0;      // live heap blocks
  int32_t frame = 0;           // NextFrame calls
  int64_t validatedCells = 0;  // free cells checked by ValidateFreeLists
  bool poolCorrupt = false;
};

struct MemoryManager {
  // A block of at least 'size' bytes, cleared when 'zero' is set; null for 0 bytes and on failure.
  // 'file' and 'line' name the caller; they are not stored.
  static void* Alloc(uint64_t size, const char* file, uint32_t line, bool zero);
  // A block whose address is a multiple of 'alignment' (a power of two); null for 0 bytes, a bad
  // alignment or failure. Always a heap block, never a pool cell.
  static void* AllocAligned(uint64_t size, int32_t alignment, const char* file, uint32_t line, bool zero);
  // Releases a pool cell, heap block or aligned block; null is ignored; anything else goes to free().
  static void Free(void* p);
  // Resizes: null 'p' allocates (zeroed); size 0 frees and gives null; the same size gives 'p';
  // otherwise a new block (grown bytes zeroed) with the contents copied. On failure null, 'p' kept.
  // The result of an aligned block is not aligned. A foreign 'p' ends the program.
  static void* ReAlloc(void* p, uint64_t size, const char* file, uint32_t line);
  // ReAlloc without clearing the grown bytes, for callers that write them before reading them:
  // growing a block then touches each new page only when it is first written.
  static void* ReAllocUncleared(void* p, uint64_t size, const char* file, uint32_t line);
  // ReAlloc of '*pp', storing the result back. On failure '*pp' keeps its block.
  static void* ReAllocInPlace(void** pp, uint64_t size, const char* file, uint32_t line);
  // Takes up to 'count' pool cells that serve requests of 'size' bytes into 'cells', under one
  // lock, and returns how many it took: 0 when no pool serves 'size', before Init, or when memory
  // runs out. For callers that keep cells of one size at hand (a cache of small records).
  static int32_t AllocCells(uint64_t size, void** cells, int32_t count);
  // Gives back 'count' cells taken with AllocCells for the same 'size', under one lock.
  static void FreeCells(uint64_t size, void* const* cells, int32_t count);
  // Header size of a heap block, top bit cleared (meaningful for heap blocks only).
  static uint32_t GetSize(void* p);
  // True for heap blocks and aligned blocks; false for null, pool cells and foreign memory.
  static bool IsAllocated(void* p);

  // Enables the pools and makes the lock.
  static void Init();
  // Prints "Total memory used = ..." to the output console and passes "totalUsed" to 'callback'.
  static void ReportTotals(MemoryReportCallback callback, void* user);
  // Bytes held in free pool cells: the eight classes and the interpreter's stack pool.
  static int64_t GetBinTotal();
  // Once per main-loop frame.
  static void NextFrame();
  // Phase markers for callers; they do nothing.
  static void Checkpoint() {}
  static void PushContext(const char* /*label*/) {}
  static void PopContext() {}
  static void NoteLargeAlloc(int64_t /*bytes*/) {}

  // Runner start-up installs the callback that turns a failure into a run-time error.
  static void SetFailureCallback(MemoryFailureCallback callback);
  // Requests of more than 'bytes' (pool cells, heap blocks and growth alike) fail as when memory
  // runs out, so tests can reach the failure paths of their callers; UINT64_MAX lifts the limit.
  static void SetRequestLimit(uint64_t bytes);
  // The interpreter's 32768-byte stack pool, counted by GetBinTotal; null removes it.
  static void SetStackPool(CBucketBase* pool);
  // The pool serving a request of 'size' bytes, or null when such a request is a heap block.
  static const CBucketBase* GetPoolForSize(uint64_t size);
  // Walks the free lists of all eight classes; a corrupt list ends the program.
  static void ValidateFreeLists();
  static MemoryManagerStats GetStats();
};

// Makes the string lock ("MemoryManagerMutex", separate from the manager's own lock) once.
void MemoryManager_CreateMutex();
extern Mutex* g_pMemoryManagerStringMutex;

// Allocation functions in the shape the JSON library's allocator hooks expect.
extern "C" {
void* qb_malloc(size_t size);
void* qb_calloc(size_t count, size_t size);
void* qb_realloc(void* p, size_t size);
void qb_free(void* p);
char* qb_strdup(const char* text);
}
