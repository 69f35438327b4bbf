// The collector's core: generations and their remembered sets, the write barrier, the context
// stack, the mark queue and bitmap, the incremental marking step, the dispose pass, the sweep,
// promotion with compaction, and the rule that picks the next cycle's depth.
// A cycle with top generation G collects generations 0..G over the table range [lo, hi) fixed
// when it starts; its roots are gen[G]'s remembered set and the engine's held instances.
#include "value/gc.h"

#include <algorithm>
#include <cstring>

#include "platform/console.h"
#include "platform/timing.h"
#include "value/array.h"
#include "value/gc_slot_table.h"
#include "value/gc_state.h"
#include "value/gc_thread.h"
#include "value/object.h"
#include "value/rvalue.h"
#include "value/value_services.h"
#include "value/variable_names.h"

GCCycleState g_GCCycle;
GCGeneration g_GCGenerations[kGCGenerationCount];
uint32_t g_GCMarkStamp = 1;
GCContextStack g_GCContextStack;

namespace {

constexpr int32_t kMaxEngineRoots = 8;

struct MarkEntry {
  QBObjectBase* object;
  bool root;
};

bool g_rootFlag = false;
std::vector<QBObjectBase*> g_contextStorage;  // the holder stack's entries (g_GCContextStack)
std::vector<MarkEntry> g_markQueue;
size_t g_markProcessed = 0;
std::vector<uint32_t> g_markBits;
GCEngineRootsFn g_engineRoots = nullptr;
GCDisposeCallFn g_disposeCaller = nullptr;

bool InRange(int32_t index) { return index >= g_GCCycle.lo && index < g_GCCycle.hi; }

bool IsMarked(const QBObjectBase* o) { return o->markStamp >= g_GCMarkStamp; }

// Queues 'o' when a marking cycle would have to reach it: in the cycle's range, not yet marked,
// and of a generation the cycle collects.
bool NeedsMarking(const QBObjectBase* o) {
  return g_GCCycle.phase == 1 && InRange(o->tableIndex) && !IsMarked(o) &&
         o->generation <= g_GCCycle.top;
}

// Empties the mark queue, clearing the queued bit of every entry not yet processed.
void DropMarkQueue() {
  for (size_t i = g_markProcessed; i < g_markQueue.size(); ++i) {
    g_markQueue[i].object->flags &= ~kGCFlagQueued;
  }
  g_markQueue.clear();
  g_markProcessed = 0;
}

void SizeMarkBits(bool clearAll) {
  size_t words = (static_cast<size_t>(g_GCSlotTable.Capacity()) + 31) / 32;
  if (g_markBits.size() != words) g_markBits.resize(words, 0);  // added words start clear
  if (clearAll && !g_markBits.empty()) {
    std::memset(g_markBits.data(), 0, g_markBits.size() * sizeof(uint32_t));
  }
}

bool BitSet(int32_t index) {
  return (g_markBits[static_cast<size_t>(index) >> 5] >> (index & 31)) & 1u;
}

void ShrinkSetsBelow(int32_t top) {
  for (int32_t g = 0; g < std::min(top, kGCGenerationCount); ++g) g_GCGenerations[g].set.ShrinkIfSparse();
}

// ---- Starting a cycle and marking ----

void StartCycle(int32_t top) {
  GCCycleState& c = g_GCCycle;
  ++g_GCMarkStamp;
  c.top = top;
  g_GCGenerations[top].timeUs = 0;
  int32_t lo = kGCNoLowIndex;
  int32_t hi = -1;
  for (int32_t g = 0; g <= top; ++g) {
    lo = std::min(lo, g_GCGenerations[g].lowestIndex);
    hi = std::max(hi, g_GCGenerations[g].highestIndex);
  }
  c.lo = hi >= lo ? lo : 0;
  c.hi = hi >= lo ? hi + 1 : 0;
  DropMarkQueue();
  c.phase = 1;
  c.touched = 0;
  c.generationLimit = top;
  g_GCGenerations[top].set.ForEach([](QBObjectBase* o) { ObjectMarkReferenced(o, true); });
}

void QueueEngineRoots(int32_t top) {
  std::vector<QBObjectBase*>& roots = g_GCGenerations[top].roots;
  roots.clear();
  if (g_engineRoots == nullptr) return;
  QBObjectBase* found[kMaxEngineRoots] = {};
  int32_t n = std::clamp(g_engineRoots(found, kMaxEngineRoots), 0, kMaxEngineRoots);
  for (int32_t i = 0; i < n; ++i) {
    if (found[i] == nullptr) continue;
    roots.push_back(found[i]);
    ObjectMarkReferenced(found[i], true);
  }
}

int32_t UpdateObjectBudget() {
  GCCycleState& c = g_GCCycle;
  int32_t live = g_GCSlotTable.liveCount;
  int32_t p = 0;
  if (c.previousLiveCount >= 0) {
    float growth = static_cast<float>(std::max(0, live - c.previousLiveCount));
    c.objectBudget = (1.0f - kGCBudgetSmoothing) * c.objectBudget + kGCBudgetGain * kGCBudgetSmoothing * growth;
    p = static_cast<int32_t>(c.objectBudget);
  }
  c.previousLiveCount = live;
  return p;
}

// Processes the queue; false when the step's deadline passed first.
bool DrainMarkQueue(bool forced, int32_t minEntries, int64_t deadline) {
  int64_t k = 0;
  while (g_markProcessed < g_markQueue.size()) {
    MarkEntry e = g_markQueue[g_markProcessed++];
    g_rootFlag = e.root;
    e.object->MarkForGC(g_markBits.data(), g_GCSlotTable.Capacity());
    g_rootFlag = false;
    e.object->flags &= ~kGCFlagQueued;
    ++k;
    if (!forced && k >= minEntries && k % kGCClockPeriod == 0 && Timing_Time() > deadline) return false;
  }
  g_markQueue.clear();
  g_markProcessed = 0;
  return true;
}

// ---- Dispose pass, sweep, ageing, promotion ----

void EndCycle() {
  g_GCCycle.phase = 0;
  g_GCCycle.lo = 0;
  g_GCCycle.hi = 0;
}

// Calls 'o's "@@Dispose@@" method when it has one; true when it did.
bool CallDisposeMethod(QBObjectBase* o) {
  if (g_disposeCaller == nullptr) return false;
  RValue method;
  RValue_SetUndefined(&method);
  method.kind = kKindUnset;
  o->GetDisposeMethod(&method);
  const bool has = method.Kind() != kKindUnset;
  if (has) {
    o->flags |= kGCFlagDisposed;  // first, so that a method that throws is not called again
    g_disposeCaller(o, &method);
  }
  RValue_Free(&method);
  return has;
}

// Runs the dispose methods of every unreached object of the cycle that has not had them run in
// this death: its "@@Dispose@@" method and, for a struct while the game runs, its callable
// "dispose" member. Nothing of the cycle has been freed yet, so a method may read any object,
// even one this cycle found dead, and may store 'self'. True when any ran: the caller then
// ends the cycle without sweeping, and the next cycle decides afresh. A name that no variable
// has ever had cannot be a member, so the "dispose" lookups are skipped while it is unknown.
bool DisposePass(int32_t top) {
  const bool structDispose = g_GameRunning && VariableIdByName("dispose") != kNoVariableId;
  // With no caller and no struct "dispose" there is nothing to run: the walk, which reads
  // every dead object, is skipped.
  if (g_disposeCaller == nullptr && !structDispose) return false;
  bool called = false;
  try {
    for (int32_t i = g_GCCycle.lo; i < g_GCCycle.hi; ++i) {
      QBObjectBase* o = g_GCSlotTable.slots[static_cast<size_t>(i)];  // re-read: a method may grow the table
      if (o == nullptr || BitSet(i) || o->generation > top || (o->flags & kGCFlagDisposed) != 0) continue;
      called |= CallDisposeMethod(o);
      if (structDispose && o->objectKind == kObjectKindStruct) called |= QBObjectBase_RunDisposeMember(o);
    }
  } catch (...) {
    EndCycle();  // a script exception leaves the pass: never sweep after a partial pass
    throw;
  }
  return called;
}

// Frees one dead object of the sweep. Other dead objects of the same sweep may still refer to
// it, so a free here touches nothing another dead object owns: the dispose pass already ran
// the methods (Free runs no script code), and an array freed on the main thread goes through
// the deferred-free record as on the thread: the values that refer to it are released while it
// still exists, and it is deleted with the others once the sweep is over.
void SweepObject(QBObjectBase* o, int32_t slot, int32_t top) {
  if (o->tableIndex != slot) {
    g_pRuntimeConsole->Output("Entry in wrong slot - entry = %d, actual = %d\n", o->tableIndex, slot);
  }
  if ((o->flags & kGCFlagRemembered) != 0) {
    for (int32_t g = 0; g <= top; ++g) g_GCGenerations[g].set.Erase(o);
  }
  const bool onMainThread = o->objectKind == kObjectKindFunction || !g_GCCycle.multithreaded;
  if (onMainThread && o->objectKind != kObjectKindArray) {
    if (o->tableIndex != slot) {
      // Free releases the table entry by the object's own index; make it this slot's.
      o->tableIndex = slot;
    }
    o->flags |= kGCFlagDisposed;  // the dispose pass ran this death's methods
    o->Free(true);
  } else {
    o->ClearWeakRefs();
    g_GCSlotTable.Remove(slot);
    o->tableIndex = -1;
    if (onMainThread) {
      QBObjectBase_FreeOnGCThread(o, true, &g_GCDeferredFrees);  // deleted after the sweep
    } else {
      GC_AppendToBatch(o);
    }
  }
  ++g_GCGenerations[top].freed;
}

void Sweep(int32_t top, int32_t liveAtStart) {
  g_GCGenerations[top].freed = 0;
  const int32_t lo = g_GCCycle.lo;
  const int32_t hi = std::min(g_GCCycle.hi, g_GCSlotTable.Capacity());
  int64_t visited = 0;
  int32_t i = lo;
  while (i < hi && visited < liveAtStart) {
    if ((i & 31) == 0 && i + 32 <= hi && g_markBits[static_cast<size_t>(i) >> 5] == 0xFFFFFFFFu) {
      visited += 32;
      i += 32;
      continue;
    }
    QBObjectBase* o = g_GCSlotTable.slots[static_cast<size_t>(i)];
    if (BitSet(i)) {
      ++visited;
    } else if (o != nullptr) {
      ++visited;
      if (o->generation <= top) SweepObject(o, i, top);
    }
    ++i;
  }
}

// Moves the remembered entries of generations 0..top-2 one generation up, with their objects.
void AgeRememberedSets(int32_t top) {
  for (int32_t k = top - 2; k >= 0; --k) {
    CGCObjectSet& older = g_GCGenerations[k + 1].set;
    g_GCGenerations[k].set.ForEach([&older](QBObjectBase* o) { older.Insert(o); });
    g_GCGenerations[k].set.Clear();
  }
}

// Promotes survivors of generations 0..top-2 and slides every object of the collected range
// down into the holes the sweep left; the generation ranges of 0..top are recomputed.
void PromoteAndCompact(int32_t top) {
  int32_t m = kGCNoLowIndex;
  int32_t M = -1;
  for (int32_t g = 0; g <= top; ++g) {
    m = std::min(m, g_GCGenerations[g].lowestIndex);
    M = std::max(M, g_GCGenerations[g].highestIndex);
    g_GCGenerations[g].lowestIndex = kGCNoLowIndex;
    g_GCGenerations[g].highestIndex = -1;
  }
  auto& slots = g_GCSlotTable.slots;
  M = std::min(M, g_GCSlotTable.Capacity() - 1);
  int32_t c = m - 1;
  for (int32_t l = m; l <= M; ++l) {
    QBObjectBase* o = slots[static_cast<size_t>(l)];
    if (o == nullptr) continue;
    if (o->generation < top - 1) ++o->generation;
    ++c;
    while (c < l && slots[static_cast<size_t>(c)] != nullptr) ++c;
    if (c < l) {
      slots[static_cast<size_t>(c)] = o;
      slots[static_cast<size_t>(l)] = nullptr;
      o->tableIndex = c;
    }
    GCGeneration_IncludeIndex(o->generation, o->tableIndex);
  }
  g_GCSlotTable.ForgetFreeIndices();
  g_GCSlotTable.scanStart = std::min(g_GCSlotTable.scanStart, std::max(c + 1, 0));
}

void RecordCycleStatistics(int32_t top, int32_t cycleNumber, int64_t t0) {
  GCGeneration& gen = g_GCGenerations[top];
  int32_t touched = g_GCCycle.touched;
  if (gen.lastCycle == -1) {
    gen.referenceFreed = gen.freed;
    gen.referenceTouched = touched;
  } else if (cycleNumber > gen.lastCycle + 1) {
    bool olderRanSince = false;
    for (int32_t g = top + 1; g < kGCGenerationCount; ++g) {
      if (g_GCGenerations[g].lastCycle > gen.lastCycle) olderRanSince = true;
    }
    if (olderRanSince) {
      gen.referenceTouched = touched;
      gen.referenceRatio =
          touched == 0 ? kGCEmptyRatio : static_cast<float>(gen.freed) / static_cast<float>(touched);
    }
  }
  gen.lastCycle = cycleNumber;
  gen.touched = touched;
  gen.timeUs += Timing_Time() - t0;
}

// ---- Next top ----

void Deepen(int32_t top) {
  int32_t next = top + 1;
  if (next >= 4) {
    next = 3;
    g_GCGenerations[3].referenceTouched = g_GCGenerations[3].touched;
  }
  g_GCCycle.nextTop = next;
}

void DecideNextTop(int32_t top) {
  GCCycleState& c = g_GCCycle;
  c.nextTop = 0;
  if (top < 0 || top >= kGCGenerationCount) return;
  GCGeneration& gen = g_GCGenerations[top];
  int32_t a = gen.referenceTouched;
  int32_t b = gen.referenceFreed;
  int32_t touched = gen.touched;
  int32_t freed = gen.freed;
  if (a == 0) return;
  if (touched <= kGCSmallCycleTouched && gen.timeUs <= kGCSmallCycleUs) return;
  float growth = a - b > 0 ? static_cast<float>(touched - freed) / static_cast<float>(a - b) : 0.0f;
  if (growth > kGCSurvivorGrowthLimit) return Deepen(top);
  if (top < 3 && touched > 0) {
    float& ratio = gen.referenceRatio;
    if (ratio == 0.0f) return Deepen(top);
    if (ratio > 0.0f) {
      float x = static_cast<float>(freed) / static_cast<float>(touched);
      bool deepen = x < kGCFreedPerTouchedCap && x / ratio < kGCRatioDrop;
      ratio *= kGCRatioDecay;
      if (deepen) return Deepen(top);
    }
  }
  if ((top == 1 || top == 2) && g_GCGenerations[top - 1].timeUs > 0) {
    double q = static_cast<double>(gen.timeUs) / static_cast<double>(g_GCGenerations[top - 1].timeUs);
    if (static_cast<float>(q) > kGCTimeGrowthLimit) return Deepen(top);
  }
}

}  // namespace

// ---- State read by the object code ----

uint32_t GCMarkStampCounter() { return g_GCMarkStamp; }
int32_t GCGenerationLimit() { return g_GCCycle.generationLimit; }
bool GCRootFlag() { return g_rootFlag; }
void GCClearRootFlag() { g_rootFlag = false; }
void GCCountTouched() { ++g_GCCycle.touched; }
uint32_t GCCycleCounter() { return g_GCMarkStamp; }
bool GCIsEnabled() { return kGCPresent; }

void GCGeneration_IncludeIndex(int32_t generation, int32_t index) {
  if (generation < 0 || generation >= kGCGenerationCount || index < 0) return;
  GCGeneration& g = g_GCGenerations[generation];
  g.lowestIndex = std::min(g.lowestIndex, index);
  g.highestIndex = std::max(g.highestIndex, index);
}

// ---- Lifecycle ----

void GC_Init() {
  for (int32_t g = 0; g < kGCGenerationCount; ++g) g_GCGenerations[g].number = g;
}

void GC_Fini() {
  if (g_GCCycle.multithreaded) {
    GC_WaitForThread();
    GC_ProcessDecRefList();
  }
  g_GCCycle.nextTop = 0;
  g_GCCycle.cycleNumber = 0;
  for (GCGeneration& g : g_GCGenerations) {
    g.roots.clear();
    g.set.Clear();
    g.lowestIndex = kGCNoLowIndex;
    g.highestIndex = -1;
    g.lastCycle = -1;
    g.referenceTouched = 0;
    g.referenceFreed = 0;
    g.touched = 0;
    g.freed = 0;
    g.referenceRatio = kGCEmptyRatio;
  }
}

void GC_SetBirthGeneration(int32_t generation) {
  g_GCCycle.birthGeneration = std::clamp(generation, 0, kGCGenerationCount - 1);
}

int32_t GCCurrentGeneration() { return g_GCCycle.birthGeneration; }

// ---- Object table ----

int32_t GCSlotTable_Add(QBObjectBase* object) {
  const GCCycleState& c = g_GCCycle;
  return c.phase == 1 ? g_GCSlotTable.Add(object, c.lo, c.hi) : g_GCSlotTable.AddUnprotected(object);
}

void GCSlotTable_Remove(QBObjectBase* object) {
  if (object == nullptr) return;
  int32_t i = object->tableIndex;
  if (i >= 0 && i < g_GCSlotTable.Capacity() && g_GCSlotTable.slots[static_cast<size_t>(i)] == object) {
    g_GCSlotTable.Remove(i);
  }
  object->tableIndex = -1;
}

void GC_RemoveFromRememberedSets(QBObjectBase* object) {
  if (!kGCPresent || object == nullptr || (object->flags & kGCFlagRemembered) == 0) return;
  int32_t top = std::clamp<int32_t>(object->generation, 0, kGCGenerationCount - 1);
  for (int32_t g = 0; g <= top; ++g) g_GCGenerations[g].set.Erase(object);
}

// ---- Barrier and holder stack ----

void GCWriteBarrier_Hold(QBObjectBase* holder, QBObjectBase* stored) {
  bool queued = false;
  if (NeedsMarking(stored) && (IsMarked(holder) || !InRange(holder->tableIndex))) {
    ObjectMarkReferenced(stored, false);
    queued = true;
  }
  const int32_t hg = std::clamp<int32_t>(holder->generation, 0, kGCGenerationCount - 1);
  const int32_t sg = std::clamp<int32_t>(stored->generation, 0, kGCGenerationCount - 1);
  if (hg <= sg) return;
  GC_Remember(sg, stored);
  if (!queued && NeedsMarking(stored)) ObjectMarkReferenced(stored, false);
  for (int32_t g = sg + 1; g < hg; ++g) GC_Remember(g, holder);
}

void GC_Remember(int32_t generation, QBObjectBase* object) {
  if (object == nullptr || generation < 0 || generation >= kGCGenerationCount) return;
  object->flags |= kGCFlagRemembered;
  g_GCGenerations[generation].set.Insert(object);
}

void GCContextStack_Grow() {
  g_contextStorage.resize(std::max<size_t>(g_contextStorage.size() * 2, 16));
  g_GCContextStack.items = g_contextStorage.data();
  g_GCContextStack.capacity = static_cast<uint32_t>(g_contextStorage.size());
}

// ---- Marking ----

void ObjectMarkReferenced(QBObjectBase* object, bool root) {
  if (object == nullptr) return;
  if ((object->flags & kGCFlagQueued) != 0 || object->markStamp == g_GCMarkStamp) return;
  if (!root && object->generation > g_GCCycle.generationLimit) return;
  object->flags |= kGCFlagQueued;
  g_markQueue.push_back(MarkEntry{object, root});
}

void ValueMarkReferenced(const RValue* value) {
  if (value == nullptr) return;
  uint32_t kind = value->Kind();
  if ((kind == kKindArray || kind == kKindObject || kind == kKindAccessor) && value->ptr != nullptr) {
    QBObjectBase* object = kind == kKindArray ? value->pArray : value->pObj;
    ObjectMarkReferenced(object, false);
  }
}

// ---- Collection ----

void GC_MarkSweep(int32_t top, int32_t cycleNumber, bool forced) {
  GCCycleState& c = g_GCCycle;
  const int32_t liveAtStart = g_GCSlotTable.liveCount;
  SizeMarkBits(c.phase == 0);
  if (c.phase == 0) {
    if (top < 0 || top >= kGCGenerationCount) return;
    StartCycle(top);
  } else {
    top = c.top;
  }
  const int64_t t0 = Timing_Time();
  const int64_t deadline = t0 + c.stepBudgetUs;
  GCGeneration& gen = g_GCGenerations[top];

  QueueEngineRoots(top);
  int32_t minEntries = UpdateObjectBudget();
  if (!DrainMarkQueue(forced, minEntries, deadline)) {
    gen.timeUs += Timing_Time() - t0;
    return;
  }

  // Safe point: marking is complete; the previous batch must be freed before this sweep.
  if (GC_ThreadBusy()) {
    if (!forced) {
      gen.timeUs += Timing_Time() - t0;
      return;
    }
    GC_WaitForThread();
  }
  GC_ProcessDecRefList();
  c.multithreaded = c.multithreadedRequested;
  c.generationLimit = kGCGenerationCount;

  if (DisposePass(top)) {
    EndCycle();
    return;
  }
  Sweep(top, liveAtStart);
  if (c.multithreaded) {
    GC_HandOverBatch();
  } else {
    GC_ProcessDecRefList();  // the arrays this sweep freed on the main thread (thread idle)
  }
  AgeRememberedSets(top);
  if (top >= 2) PromoteAndCompact(top);
  RecordCycleStatistics(top, cycleNumber, t0);
  EndCycle();
  c.finished = true;
}

void GC_CollectStep(int32_t n) {
  GCCycleState& c = g_GCCycle;
  c.finished = false;
  if (!kGCPresent) return;
  if (!c.automatic && !c.requested) return;
  const bool forced = c.requested || n >= 0;
  if (forced) c.phase = 0;
  c.requested = false;
  if (c.phase == 0) {
    if (n >= 0) c.nextTop = n;
    ShrinkSetsBelow(c.nextTop);
  }
  GC_MarkSweep(c.nextTop, c.cycleNumber, forced);
  if (c.phase != 0) return;
  c.lastTop = c.nextTop;
  DecideNextTop(c.lastTop);
  ++c.cycleNumber;
}

void GC_Collect() {
  GCCycleState& c = g_GCCycle;
  if (!kGCPresent || c.headless) return;
  bool automatic = c.automatic;
  c.automatic = true;
  GC_CollectStep(4);
  if (c.multithreaded) {
    GC_WaitForThread();
    GC_ProcessDecRefList();
  }
  c.automatic = automatic;
}

// ---- Hooks and checks ----

void GC_SetEngineRoots(GCEngineRootsFn fn) { g_engineRoots = fn; }
void GC_SetDisposeCaller(GCDisposeCallFn fn) { g_disposeCaller = fn; }

bool GC_Validate() {
  const GCSlotTable& t = g_GCSlotTable;
  int32_t live = 0;
  for (int32_t i = 0; i < t.Capacity(); ++i) {
    QBObjectBase* o = t.slots[static_cast<size_t>(i)];
    if (o == nullptr) continue;
    ++live;
    if (o->tableIndex != i) return false;
    if (o->generation < 0 || o->generation >= kGCGenerationCount) return false;
    const GCGeneration& g = g_GCGenerations[o->generation];
    if (i < g.lowestIndex || i > g.highestIndex) return false;
  }
  if (live != t.liveCount) return false;
  for (const GCGeneration& g : g_GCGenerations) {
    if (!g.set.Validate()) return false;
  }
  return true;
}
