// The "GC Thread" and the deferred-free batch. The sweep hands the objects it found dead to the
// thread in one batch per cycle; the thread releases their members and records in GCDeferredFrees
// what only the main thread may do (string and array counts, deleting arrays, refilling the cell
// free list and the object pools), which the main thread carries out at its next safe point.
// Hand-over invariant: the main thread writes the batch before it bumps 'requested' (release);
// the thread reads it only after seeing the new count (acquire), and publishes its writes to
// GCDeferredFrees before it bumps 'done' (release), which the main thread reads (acquire) before
// touching them. At most one batch is in flight. When no thread runs (not started yet, or it
// could not be started), the batch is freed on the main thread at hand-over instead.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "value/object.h"
#include "value/rvalue.h"

class RefDynamicArrayOfRValue;
struct Thread;

// What the thread leaves for the main thread. One global record, written by the thread (or by a
// main-thread fallback free) and read at the safe point while the thread is idle.
struct GCDeferredFrees {
  struct DecRef {
    RValue* cell;    // the cell still holding a string or array
    uint8_t flag;    // 1: return the cell to the cell pool afterwards
  };
  struct KindList {
    QBObjectBase* head = nullptr;
    QBObjectBase* tail = nullptr;
    int32_t count = 0;  // objects on the list, so the splice need not walk it
  };

  // Freed value cells for the cell free list, chained through their payload as the free list
  // chains them (the newest first), so that the main thread returns them all in one splice.
  RValue* cellHead = nullptr;
  RValue* cellTail = nullptr;
  int64_t cellCount = 0;
  std::vector<DecRef> decRefs;
  std::vector<RValue> decRefValues;  // copies of values whose cell is freed on the thread
  std::vector<QBObjectBase*> arrays; // arrays to delete on the main thread
  KindList kinds[kObjectKindCount];  // freed objects of the pooled kinds, linked by prototype

  // Empties every list and keeps the capacity (no allocation on the next batch).
  void Clear();
  bool Empty() const;
};

// The sweep's batch of dead objects and the count handed to the thread.
struct GCFreeBatch {
  std::vector<QBObjectBase*> objects;  // append count is size()
  uint32_t batchSize = 0;              // objects handed over with the last request
};

// A string or array value held in storage the thread frees (a dense slot): the value is copied
// and released on the main thread, so counts of shared strings and arrays never change on two
// threads at once.
void GCDeferredFrees_AddDecRefValue(GCDeferredFrees* batch, const RValue* value);

// Starts the thread unless its record already exists (once per process). False when the thread
// could not be started; batches are then freed on the main thread.
bool GC_StartThread();
// The thread body.
uint32_t GC_ThreadMain(Thread* record);
// Blocks until the thread has freed every batch handed to it (woken when it reports one done).
void GC_WaitForThread();
// True while a batch is handed over and not yet freed.
bool GC_ThreadBusy();
// Carries out the deferred frees (main thread, thread idle only).
void GC_ProcessDecRefList();

// Main-thread side of the sweep: append a dead object, then hand the batch over (or, when the
// sweep found nothing, set the collection time to 0).
void GC_AppendToBatch(QBObjectBase* object);
void GC_HandOverBatch();

// The target frame rate the thread paces itself to (the game's frame timer). Default 30.
void GC_SetThreadFrameRate(double fps);
// Microseconds the thread spent in its last pass (statistics).
int32_t GC_GetCollectionTime();

// The one deferred-free record and batch of the process.
extern GCDeferredFrees g_GCDeferredFrees;
extern GCFreeBatch g_GCFreeBatch;
