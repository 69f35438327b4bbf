// The generational garbage collector: five generations (0 youngest, 4 oldest), per-generation
// remembered sets kept up by a write barrier, incremental marking in time-budgeted steps, a sweep
// of the cycle's table range, promotion and compaction, and a rule that picks the next cycle's depth.
// Invariant: every reference an object comes to hold passes GCWriteBarrier with that object as the
// holder; value copies take the holder from the top of the context stack. Hence, while a cycle
// marks, a marked holder (or one outside the cycle's range) never refers to an unqueued, unmarked
// object inside the range, and an object of an older generation that refers to a younger one is in
// a remembered set that every cycle over the younger generation treats as roots.
// Everything here runs on the main thread; only the freeing of swept objects runs on the
// "GC Thread" (gc_thread.h).
#pragma once

#include <cstdint>
#include <vector>

#include "value/gc_object_set.h"
#include "value/gc_slot_table.h"
#include "value/gc_state.h"
#include "value/object.h"

class QBObjectBase;
struct RValue;

// ---- Tuning ----
inline constexpr int32_t kGCGenerationCount = 5;
inline constexpr int64_t kGCStepBudgetUs = 100;      // default deadline of a marking step
inline constexpr int32_t kGCClockPeriod = 32;        // entries between clock reads in a step
inline constexpr float kGCBudgetGain = 3.0f;         // times the growth of the live count
inline constexpr float kGCBudgetSmoothing = 0.02f;   // weight of the newest growth
inline constexpr float kGCSurvivorGrowthLimit = 2.0f;
inline constexpr int32_t kGCSmallCycleTouched = 200; // cycles this small never deepen...
inline constexpr int64_t kGCSmallCycleUs = 500;      // ...nor this short
inline constexpr float kGCFreedPerTouchedCap = 4.0f;
inline constexpr float kGCRatioDrop = 0.5f;
inline constexpr float kGCRatioDecay = 1.1f;
inline constexpr float kGCTimeGrowthLimit = 2.0f;
inline constexpr float kGCEmptyRatio = 4096.0f;      // reference ratio when nothing was touched
inline constexpr int32_t kGCNoLowIndex = 2147483647;

// Object flag bits the collector owns.
inline constexpr uint32_t kGCFlagDisposed = 0x2;  // dispose methods ran for this death
inline constexpr uint32_t kGCFlagQueued = 0x10;   // in the mark queue
// Put in a remembered set at some time: only such an object may have to be erased from the sets
// when it is freed. The bit stays for the object's lifetime and through its pooled lives.
inline constexpr uint32_t kGCFlagRemembered = 0x20;

// ---- Generations ----
struct GCGeneration {
  CGCObjectSet set{CGCObjectSet::kMinCapacity};  // remembered set
  std::vector<QBObjectBase*> roots;        // engine roots of a cycle with this top
  int32_t number = 0;                      // own index 0..4
  int32_t lowestIndex = kGCNoLowIndex;     // lowest table index of an object of this generation
  int32_t highestIndex = -1;               // highest such index
  int32_t lastCycle = -1;                  // cycle number when last the top of a completed cycle
  int32_t referenceTouched = 0;
  int32_t referenceFreed = 0;
  int32_t touched = 0;                     // objects marked in the last completed cycle of this top
  int32_t freed = 0;                       // objects freed in that cycle
  float referenceRatio = kGCEmptyRatio;    // freed per touched at the reference cycle
  int64_t timeUs = 0;                      // marking steps and sweep of the last cycle of this top
};

// ---- Cycle state ----
struct GCCycleState {
  int32_t phase = 0;             // 0 idle, 1 marking
  int32_t top = 0;               // top generation of the running cycle
  int32_t lo = 0;                // table range of the running cycle, hi exclusive
  int32_t hi = 0;
  float objectBudget = 0.0f;     // smoothed entries a step processes before reading the clock
  int32_t previousLiveCount = -1;
  int32_t generationLimit = 5;   // oldest generation marked without the root flag
  int32_t touched = 0;           // objects marked in the running cycle
  int32_t nextTop = 0;
  int32_t lastTop = 0;
  int32_t cycleNumber = 0;       // completed cycles
  bool finished = false;         // the current step completed a cycle
  bool requested = false;        // a script asked for a collection
  bool automatic = true;         // steps run on their own
  bool headless = false;         // full collections do nothing
  bool multithreaded = true;
  bool multithreadedRequested = true;
  int32_t birthGeneration = 0;
  int64_t stepBudgetUs = kGCStepBudgetUs;
};

extern GCCycleState g_GCCycle;
extern GCGeneration g_GCGenerations[kGCGenerationCount];
extern uint32_t g_GCMarkStamp;  // 1 at start, +1 when a cycle starts

// The collector is present in this system; with it absent every operation here does nothing.
inline constexpr bool kGCPresent = true;

// ---- Lifecycle ----

// Sets up the generations (numbers, sets of capacity 16). Called at the start of the chunk pass;
// calling it again after GC_Fini starts over.
void GC_Init();
// Shut-down: waits for and processes the collector thread's batch, resets next top and cycle
// number, and clears the five generations.
void GC_Fini();
// Birth generation of new objects: 4 while the game data loads, 0 afterwards.
void GC_SetBirthGeneration(int32_t generation);

// ---- Object code: allocation, freeing and marking ----

// Generation new objects are born into.
int32_t GCCurrentGeneration();
// Object table: a slot for a new object (returns its index; the caller stores it in the object),
// and release of the object's slot (its index becomes -1).
int32_t GCSlotTable_Add(QBObjectBase* object);
void GCSlotTable_Remove(QBObjectBase* object);
// Erases an object freed outside a cycle from the remembered sets of generations 0 to its own.
void GC_RemoveFromRememberedSets(QBObjectBase* object);
// Adds 'object' to generation 'generation's remembered set and marks it kGCFlagRemembered.
void GC_Remember(int32_t generation, QBObjectBase* object);

// A new object's table slot, birth generation and creation stamp, set as QBObjectBase_Alloc sets
// them (GCSlotTable_Add, GCCurrentGeneration, GCCycleCounter, GCGeneration_IncludeIndex), inline:
// every struct made passes here.
[[gnu::always_inline]] inline void GCRegisterNewObject(QBObjectBase* object) {
  const GCCycleState& c = g_GCCycle;
  const int32_t index = c.phase == 1 ? g_GCSlotTable.Add(object, c.lo, c.hi)
                                     : g_GCSlotTable.AddUnprotected(object);
  object->tableIndex = index;
  object->generation = c.birthGeneration;
  if (kGCPresent && index >= 0 && c.birthGeneration >= 0 &&
      c.birthGeneration < kGCGenerationCount) {
    GCGeneration& g = g_GCGenerations[c.birthGeneration];
    if (index < g.lowestIndex) g.lowestIndex = index;
    if (index > g.highestIndex) g.highestIndex = index;
  }
}

// The mark state objects read (stamp, generation limit, root flag, touched count) and the
// deferred-free batch API are declared in gc_state.h.

// ---- Barrier and holder stack ----

// Write barrier: 'holder' now references 'stored' (either may be null). The null test runs
// inline: copies made under a null holder (operand stack, temporaries) are the common case. So
// does the test that makes the barrier a no-op: no cycle marking and a holder no older than what
// it stores (a new struct taking its prototype, a local taking a new struct).
void GCWriteBarrier_Hold(QBObjectBase* holder, QBObjectBase* stored);
// Whether the barrier has work to do (its out-of-line part), for callers that put that part
// behind a call of their own.
[[gnu::always_inline]] inline bool GCWriteBarrierNeeded(QBObjectBase* holder, QBObjectBase* stored) {
  return kGCPresent && holder != nullptr && stored != nullptr &&
         (g_GCCycle.phase == 1 || holder->generation > stored->generation);
}
[[gnu::always_inline]] inline void GCWriteBarrier(QBObjectBase* holder, QBObjectBase* stored) {
  if (GCWriteBarrierNeeded(holder, stored)) GCWriteBarrier_Hold(holder, stored);
}

// The holder stack for value copies: its top (null allowed) is the holder every value copy names
// to the write barrier. Push and pop run inline: every built-in call pushes a null holder.
struct GCContextStack {
  QBObjectBase** items = nullptr;  // 'capacity' entries, the first 'count' in use
  uint32_t count = 0;
  uint32_t capacity = 0;
};
extern GCContextStack g_GCContextStack;
// Doubles the holder stack's room (from 16 entries).
void GCContextStack_Grow();
inline void PushContextStack(QBObjectBase* object) {
  if (!kGCPresent) return;
  GCContextStack& stack = g_GCContextStack;
  if (stack.count == stack.capacity) [[unlikely]] GCContextStack_Grow();
  stack.items[stack.count++] = object;
}
// Removes 'n' entries; the count never goes below 0.
inline void PopContextStack(int32_t n) {
  if (n <= 0) return;
  uint32_t& count = g_GCContextStack.count;
  count = static_cast<uint32_t>(n) < count ? count - static_cast<uint32_t>(n) : 0;
}
[[gnu::always_inline]] inline QBObjectBase* ContextStackTop() {
  const GCContextStack& stack = g_GCContextStack;
  return stack.count == 0 ? nullptr : stack.items[stack.count - 1];
}
// Keeps 'holder' on the holder stack for a scope, also when a script exception unwinds it.
class ContextStackScope {
 public:
  explicit ContextStackScope(QBObjectBase* holder) { PushContextStack(holder); }
  ~ContextStackScope() { PopContextStack(1); }
  ContextStackScope(const ContextStackScope&) = delete;
  ContextStackScope& operator=(const ContextStackScope&) = delete;
};

// Marking: queue an object (root: start of a mark), or the object a value refers to.
void ObjectMarkReferenced(QBObjectBase* object, bool root);
void ValueMarkReferenced(const RValue* value);

// ---- Collection ----

// One step: n = -1 continues or starts an ordinary cycle; n >= 0 forces a complete cycle with
// top generation n.
void GC_CollectStep(int32_t n);
// The marking and sweeping core of a step.
void GC_MarkSweep(int32_t top, int32_t cycleNumber, bool forced);
// A complete collection of all five generations (nothing under "-headless").
void GC_Collect();

// ---- Engine hooks ----

// Fills 'out' with up to 'max' engine-held instances (layer script and callback instances, the
// debugger's evaluation instance) when a room is current; returns how many. Null: none.
using GCEngineRootsFn = int32_t (*)(QBObjectBase** out, int32_t max);
void GC_SetEngineRoots(GCEngineRootsFn fn);
// Calls an object's "@@Dispose@@" method ('method') with the object as self, no other and no
// arguments. Null: "@@Dispose@@" methods are not called (a struct's "dispose" member, being a
// function object, still is).
using GCDisposeCallFn = void (*)(QBObjectBase* self, RValue* method);
void GC_SetDisposeCaller(GCDisposeCallFn fn);

// Test builds: checks the table, the generation ranges and the sets; false when broken.
bool GC_Validate();
