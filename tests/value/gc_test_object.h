// A collectable object for collector tests: holds references to other objects in a plain list,
// records when and on which thread it is destroyed, and may carry a "@@Dispose@@" method.
#pragma once

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include "platform/thread.h"
#include "value/gc.h"
#include "value/gc_slot_table.h"
#include "value/gc_thread.h"
#include "value/instance.h"
#include "value/object.h"
#include "value/property.h"

namespace gctest {

struct Log {
  std::mutex lock;
  std::set<int> destroyed;
  std::atomic<int> destroyedOffMain{0};
  std::atomic<int> weakRefClears{0};
};
inline Log& TheLog() {
  static Log log;
  return log;
}

// Empties the log, for a test that reads it: the tests run before it in this process destroyed
// objects with the same ids.
inline void ClearLog() {
  Log& log = TheLog();
  std::lock_guard<std::mutex> hold(log.lock);
  log.destroyed.clear();
  log.destroyedOffMain = 0;
  log.weakRefClears = 0;
}

class TestObject : public QBObjectBase {
 public:
  explicit TestObject(int id) : QBObjectBase(0, kKindUnset), id(id) { objectKind = kObjectKindContainer; }
  ~TestObject() override {
    Log& log = TheLog();
    if (Thread_GetMarker() != 1) ++log.destroyedOffMain;
    std::lock_guard<std::mutex> hold(log.lock);
    log.destroyed.insert(id);
  }

  // Stores a reference, passing the write barrier as every holder must.
  void Hold(QBObjectBase* target) {
    refs.push_back(target);
    GCWriteBarrier(this, target);
  }

  bool MarkForGC(uint32_t* bits, int32_t count) override {
    if (!QBObjectBase::MarkForGC(bits, count)) return false;
    for (QBObjectBase* r : refs) ObjectMarkReferenced(r, false);
    return true;
  }
  void ClearWeakRefs() override {
    ++TheLog().weakRefClears;
    QBObjectBase::ClearWeakRefs();
  }
  void FreeInternal(bool keepSmallMap) override {
    QBObjectBase::FreeInternal(keepSmallMap);
    delete this;  // not a pooled kind: the free deletes it
  }
  void FreeVariablesDeferred(bool keepSmallMap, GCDeferredFrees* batch) override {
    QBObjectBase::FreeVariablesDeferred(keepSmallMap, batch);
    delete this;
  }
  void GetDisposeMethod(RValue* out) override {
    RValue_SetUndefined(out);
    out->kind = kKindUnset;
    if (hasDispose) {
      out->kind = kKindObject;
      out->pObj = this;
    }
  }

  int id;
  bool hasDispose = false;
  std::vector<QBObjectBase*> refs;
};

// A new test object in 'generation', registered in the object table as the allocator does.
inline TestObject* Make(int id, int32_t generation = 0) {
  GC_SetBirthGeneration(generation);
  TestObject* o = new TestObject(id);
  o->tableIndex = GCSlotTable_Add(o);
  o->generation = GCCurrentGeneration();
  GCGeneration_IncludeIndex(o->generation, o->tableIndex);
  GC_SetBirthGeneration(0);
  return o;
}

inline bool Freed(int id) {
  std::lock_guard<std::mutex> hold(TheLog().lock);
  return TheLog().destroyed.count(id) == 1;
}

// The global object: generation 4, in generation 4's remembered set, so every top-4 cycle
// starts from it.
inline TestObject* MakeGlobal() {
  TestObject* g = Make(0, 4);
  GC_Remember(4, g);
  return g;
}

// Runs ordinary steps until a cycle completes; false when none did within 'maxSteps'.
inline bool RunCycle(int maxSteps = 100000) {
  for (int i = 0; i < maxSteps; ++i) {
    GC_CollectStep(-1);
    if (g_GCCycle.finished) return true;
  }
  return false;
}

// Shut-down as the runner does it: the roots go, a full collection frees everything, the
// generations are cleared and the pools drained. Returns the objects left in the table.
inline int32_t FreeEverything() {
  for (GCGeneration& g : g_GCGenerations) g.set.Clear();
  GC_SetDisposeCaller(nullptr);
  g_GCCycle.headless = false;
  GC_Collect();
  GC_Fini();
  QBObjectBase_DrainPools();
  Object_ForgetPrototypes();  // the shared prototypes were freed with everything else
  CInstance_ForgetPrototype();
  return g_GCSlotTable.liveCount;
}

}  // namespace gctest
