// The "GC Thread": frees one batch of dead objects at a time and paces itself to the frame rate.
// The two counters carry the data between it and the main thread; each is written by one side
// only, with release stores and acquire loads (see gc_thread.h for the invariant). A hand-over
// wakes the sleeping thread at once, and a main-thread wait sleeps on 'done' until the thread
// bumps it, instead of either side waiting out a sleep or spinning.
#include "value/gc_thread.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "platform/console.h"
#include "platform/mutex.h"
#include "platform/thread.h"
#include "platform/timing.h"
#include "value/array.h"
#include "value/gc_state.h"
#include "value/value_cell_pool.h"

GCDeferredFrees g_GCDeferredFrees;
GCFreeBatch g_GCFreeBatch;

namespace {

constexpr int64_t kMaxPassUs = 40000;  // the thread wakes at least every 40 ms
constexpr double kSleepDropFactor = 0.7;
constexpr double kSleepTrackGain = 0.02;

std::atomic<uint32_t> g_requested{0};  // main thread writes
std::atomic<uint32_t> g_done{0};       // collector thread (or the main-thread fallback) writes
std::atomic<int32_t> g_collectionTimeUs{0};
std::atomic<int32_t> g_threadFps{30};

// The thread record lives for the whole process; the thread is never stopped.
Thread* g_pThread = nullptr;
std::atomic<bool> g_threadRunning{false};

bool ThreadBusyAcquire() {
  return g_done.load(std::memory_order_acquire) < g_requested.load(std::memory_order_relaxed);
}

// Frees the handed-over batch into the deferred-free record. Runs on the thread, or on the main
// thread when no thread runs.
void FreeBatch() {
  const uint32_t n = g_GCFreeBatch.batchSize;
  QBObjectBase** objects = g_GCFreeBatch.objects.data();
  for (uint32_t i = 0; i < n; ++i) {
    QBObjectBase_FreeOnGCThread(objects[i], true, &g_GCDeferredFrees);
  }
}

// One pass's sleep: follows the time left to the deadline by 2 % of the difference, but drops at
// once to 70 % of it when it would overshoot.
int64_t NextSleep(int64_t sleepUs, int64_t remainingUs, bool first) {
  if (first) return 0;
  double y = static_cast<double>(remainingUs) * kSleepDropFactor;
  if (static_cast<double>(sleepUs) > y) {
    sleepUs = static_cast<int64_t>(y);
  } else {
    sleepUs += static_cast<int64_t>(static_cast<double>(remainingUs - sleepUs) * kSleepTrackGain);
  }
  return std::max<int64_t>(sleepUs, 0);
}

// The thread's pause between passes: 'us' microseconds, or less when a batch is handed over (the
// wait ends as soon as 'requested' moves past the value seen here).
void SleepUnlessHandedOver(int64_t us) {
  const uint32_t requested = g_requested.load(std::memory_order_acquire);
  if (us <= 0 || g_done.load(std::memory_order_relaxed) < requested) return;
  Thread_WaitWhileEqual(&g_requested, requested, us);
}

}  // namespace

// ---- Deferred-free record ----

void GCDeferredFrees::Clear() {
  cellHead = cellTail = nullptr;
  cellCount = 0;
  decRefs.clear();
  decRefValues.clear();
  arrays.clear();
  for (KindList& k : kinds) k = KindList{};
}

bool GCDeferredFrees::Empty() const {
  for (const KindList& k : kinds) {
    if (k.head != nullptr) return false;
  }
  return cellHead == nullptr && decRefs.empty() && decRefValues.empty() && arrays.empty();
}

void GCDeferredFrees_AddCell(GCDeferredFrees* batch, RValue* cell) {
  if (cell == nullptr) return;
  cell->ptr = batch->cellHead;
  if (batch->cellHead == nullptr) batch->cellTail = cell;
  batch->cellHead = cell;
  ++batch->cellCount;
}

void GCDeferredFrees_AddDecRef(GCDeferredFrees* batch, RValue* cell, uint8_t returnCellToPool) {
  if (cell != nullptr) batch->decRefs.push_back({cell, returnCellToPool});
}

void GCDeferredFrees_AddDecRefValue(GCDeferredFrees* batch, const RValue* value) {
  RValue copy;
  std::memcpy(static_cast<void*>(&copy), value, sizeof(RValue));
  batch->decRefValues.push_back(copy);
}

void GCDeferredFrees_AddArray(GCDeferredFrees* batch, RefDynamicArrayOfRValue* array) {
  batch->arrays.push_back(array);
}

void GCDeferredFrees_AddPooled(GCDeferredFrees* batch, int32_t objectKind, QBObjectBase* object) {
  if (object == nullptr || objectKind < 0 || objectKind >= kObjectKindCount) return;
  GCDeferredFrees::KindList& list = batch->kinds[objectKind];
  object->prototype = list.head;
  if (list.head == nullptr) list.tail = object;
  list.head = object;
  ++list.count;
}

// ---- Main thread ----

void GC_SetThreadFrameRate(double fps) {
  int32_t whole = fps >= 1.0 && fps < 1e9 ? static_cast<int32_t>(fps) : 1;
  g_threadFps.store(whole, std::memory_order_relaxed);
}

int32_t GC_GetCollectionTime() { return g_collectionTimeUs.load(std::memory_order_relaxed); }

bool GC_ThreadBusy() { return ThreadBusyAcquire(); }

void GC_WaitForThread() {
  for (;;) {
    const uint32_t done = g_done.load(std::memory_order_acquire);
    if (done >= g_requested.load(std::memory_order_relaxed)) return;
    Thread_WaitWhileEqual(&g_done, done, -1);  // the thread wakes us when it bumps 'done'
  }
}

void GC_AppendToBatch(QBObjectBase* object) { g_GCFreeBatch.objects.push_back(object); }

void GC_HandOverBatch() {
  if (g_GCFreeBatch.objects.empty()) {
    g_collectionTimeUs.store(0, std::memory_order_relaxed);
    return;
  }
  g_GCFreeBatch.batchSize = static_cast<uint32_t>(g_GCFreeBatch.objects.size());
  if (!g_threadRunning.load(std::memory_order_acquire)) {
    // No thread to hand over to: free here, so 'done' still catches up with 'requested'.
    int64_t start = Timing_Time();
    FreeBatch();
    g_collectionTimeUs.store(static_cast<int32_t>(Timing_Time() - start), std::memory_order_relaxed);
    g_requested.fetch_add(1, std::memory_order_relaxed);
    g_done.fetch_add(1, std::memory_order_release);
    return;
  }
  g_requested.fetch_add(1, std::memory_order_release);
  Thread_WakeAll(&g_requested);
}

void GC_ProcessDecRefList() {
  GCDeferredFrees& d = g_GCDeferredFrees;
  for (int32_t kind = 0; kind < kObjectKindCount; ++kind) {
    GCDeferredFrees::KindList& list = d.kinds[kind];
    if (list.head != nullptr && list.tail != nullptr) {
      QBObjectBase_PoolSplice(kind, list.head, list.tail, list.count);
    }
    list = GCDeferredFrees::KindList{};
  }
  for (size_t i = d.decRefs.size(); i-- > 0;) {
    RValue* cell = d.decRefs[i].cell;
    uint32_t kind = cell->Kind();
    if (kind == kKindString || kind == kKindArray) {
      RValue_Release(cell);
    } else {
      g_pRuntimeConsole->Output("Invalid rval found in decref list\n");
    }
    cell->v64 = 0;
    cell->flags = 0;
    cell->kind = kKindUnset;
    if (d.decRefs[i].flag == 1) GCDeferredFrees_AddCell(&d, cell);
  }
  for (size_t i = d.decRefValues.size(); i-- > 0;) {
    RValue& v = d.decRefValues[i];
    uint32_t kind = v.Kind();
    if (kind == kKindString || kind == kKindArray) {
      RValue_Release(&v);
    } else {
      g_pRuntimeConsole->Output("Invalid rval found in decref list\n");
    }
  }
  for (size_t i = d.arrays.size(); i-- > 0;) {
    QBObjectBase* array = d.arrays[i];
    if (array == nullptr) {
      g_pRuntimeConsole->Output("NULL array found in free list\n");
      continue;
    }
    std::unique_ptr<CInstanceBase> owned(array);  // the collector owns dead arrays
  }
  ValueCellPool_ReturnChain(d.cellHead, d.cellTail, d.cellCount);
  g_GCFreeBatch.objects.clear();
  g_GCFreeBatch.batchSize = 0;
  d.Clear();
}

// ---- The thread ----

uint32_t GC_ThreadMain(Thread* record) {
  int64_t previousStart = -1;
  int64_t deadline = -1;
  int64_t sleepUs = -1;
  while (!record->IsStopRequested()) {
    int64_t start = Timing_Time();
    bool busy = g_done.load(std::memory_order_relaxed) < g_requested.load(std::memory_order_acquire);
    if (previousStart >= 0) {
      int64_t period = 1000000 / std::max(g_threadFps.load(std::memory_order_relaxed), 1);
      int64_t x = busy ? start - previousStart : period;
      deadline = start + std::min({x, period, kMaxPassUs});
    }
    previousStart = start;
    if (busy) {
      FreeBatch();
      g_done.fetch_add(1, std::memory_order_release);
      Thread_WakeAll(&g_done);
    }
    if (deadline >= 0) {
      int64_t t = Timing_Time();
      if (busy) g_collectionTimeUs.store(static_cast<int32_t>(t - start), std::memory_order_relaxed);
      int64_t remaining = deadline - t;
      sleepUs = NextSleep(sleepUs, remaining, sleepUs < 0);
      sleepUs = std::min(sleepUs, std::max<int64_t>(remaining, 0));
      SleepUnlessHandedOver(Timing_ClampSleep(sleepUs));
    }
  }
  return 0;
}

bool GC_StartThread() {
  if (g_pThread != nullptr) return g_threadRunning.load(std::memory_order_acquire);
  // Made once and kept for the life of the process, as the thread is never stopped.
  g_pThread = new Thread();
  g_pThread->m_pMutex = new Mutex("TermMutex");
  bool started = g_pThread->Start(GC_ThreadMain, nullptr, "GC Thread", 1);
  if (started) {
    g_threadRunning.store(true, std::memory_order_release);
  } else {
    g_pRuntimeConsole->Output("GC: could not start the collector thread (error %d); freeing on the main thread\n",
                              g_pThread->m_lastError);
  }
  return started;
}
