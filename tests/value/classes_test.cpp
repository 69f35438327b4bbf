// The object classes seen through the collector: weak references are cleared when (and only when)
// their target is collected, containers, function objects and instances keep what they refer to
// alive, and every class frees cleanly on the main thread, through the batch freed at hand-over,
// and on the real collector thread. Also: calling function objects, argument padding, the "ref"
// property, the container's shrink rule and the instance helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gc_test_object.h"
#include "platform/thread.h"
#include "support/values.h"
#include "value/array.h"
#include "value/gc.h"
#include "value/gc_slot_table.h"
#include "value/gc_thread.h"
#include "value/instance.h"
#include "value/object.h"
#include "value/object_container.h"
#include "value/property.h"
#include "value/script_ref.h"
#include "value/value_services.h"
#include "value/variable_names.h"
#include "value/weak_ref.h"
#include "vm/errors.h"

namespace classes_test {

namespace {

using gctest::TestObject;

// SetUp turns the parameter into collector state: kMainThread clears the multithreaded flags,
// kBatch sets them without starting a thread, and kThread sets them and also starts the real
// collector thread.
enum class FreePath { kMainThread, kBatch, kThread };

// Hook records: which instance resources were released, and on which thread.
struct HookLog {
  int pendingLists = 0;
  int collision = 0;
  int objectType = 0;
  int physics = 0;
  int skeleton = 0;
  // Counted by Note() in the hooks below, so a release made on the collector thread shows up as a
  // nonzero value at the end of the instance test.
  int offMainThread = 0;
};
HookLog g_hooks;

// The comparison adds 0 or 1. The hooks can run in the middle of a collection, where a counter
// checked later is simpler than an assertion on a possibly foreign thread.
void Note() { g_hooks.offMainThread += Thread_GetMarker() != 1; }
void OnPendingLists(CInstance*) { ++g_hooks.pendingLists, Note(); }
void OnCollision(CInstance*) { ++g_hooks.collision, Note(); }
void OnObjectType(CObjectType*, CInstance*) { ++g_hooks.objectType, Note(); }
void OnPhysics(CPhysicsObject*) { ++g_hooks.physics, Note(); }
void OnSkeleton(CSkeletonInstance*) { ++g_hooks.skeleton, Note(); }

// Stand-ins for records of other subsystems; only their addresses are used.
int g_fakeType;
int g_fakePhysics;
int g_fakeSkeleton;

// The new struct has no slots and nothing refers to it, so a test that collects must hold it
// before the next collection if it is to survive. Tests without a collection leave it for
// FreeTable().
QBObjectBase* NewStruct() { return QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false); }

// Frees every object in the table directly, empties the pools and forgets the prototypes made
// on demand, which were among them (tests without a collection).
void FreeTable() {
  // The objects go first, because the live count can reach 0 only after that, and the prototype
  // pointer is forgotten once the object it named is gone. Leaving that pointer set would hand a
  // dead prototype to the next test's instances.
  test::FreeCollectableObjects();
  EXPECT_EQ(g_GCSlotTable.liveCount, 0);
  CInstance_ForgetPrototype();
  VariableTablesFree();
}

// A watcher: a weak reference held by the global object, so that it outlives its target.
class ClassesTest : public testing::TestWithParam<FreePath> {
 protected:
  void SetUp() override {
    Thread_MarkMainThread();
    GC_Init();
    if (GetParam() == FreePath::kThread) {
      // A fatal failure here ends SetUp, and gtest then skips the test body, so no kThread case
      // runs without its thread.
      ASSERT_TRUE(GC_StartThread());
    }
    g_GCCycle.multithreaded = g_GCCycle.multithreadedRequested = GetParam() != FreePath::kMainThread;
    global = gctest::MakeGlobal();
    // Generation 4 makes the container old from the start. The birth generation must go back to 0
    // right after, or the objects made by the test would be old too and young cycles would pass
    // them by.
    GC_SetBirthGeneration(4);
    g_pGCObjectContainer = new GCObjectContainer();
    GC_SetBirthGeneration(0);
    // This is the first Hold, so the container becomes global->refs[0]. Tests that erase
    // refs.begin() + 1 rely on it: that position is the first object they held themselves.
    global->Hold(g_pGCObjectContainer);
    g_hooks = HookLog{};
    // Starting from a default table clears hooks left by an earlier test. The five set below are
    // the ones that g_hooks counts.
    g_CInstanceHooks = CInstanceHooks{};
    g_CInstanceHooks.removeFromPendingLists = &OnPendingLists;
    g_CInstanceHooks.removeFromCollision = &OnCollision;
    g_CInstanceHooks.removeFromObjectType = &OnObjectType;
    g_CInstanceHooks.destroyPhysicsObject = &OnPhysics;
    g_CInstanceHooks.destroySkeleton = &OnSkeleton;
  }
  void TearDown() override {
    EXPECT_TRUE(GC_Validate());
    // Everything is freed while the counting hooks are still installed, and the prototype and hook
    // tables are reset afterwards. Swapping the order would let objects die against tables that
    // have already been cleared.
    EXPECT_EQ(gctest::FreeEverything(), 0);
    EXPECT_EQ(g_pGCObjectContainer, nullptr);  // the container forgets itself when it dies
    CInstance_ForgetPrototype();
    g_CInstanceHooks = CInstanceHooks{};
    g_ScriptFunctionHooks = ScriptFunctionHooks{};
    Script_ResetFunctionObjectCache();
    VariableTablesFree();
  }

  // The watcher is appended to global->refs, so it sits behind whatever was held earlier and does
  // not shift those positions. The reference from the watcher to its target is weak, so watching
  // an object does not keep it alive.
  CWeakRef* Watch(QBObjectBase* target) {
    auto* w = new CWeakRef();
    CWeakRef_SetTarget(w, target);
    global->Hold(w);
    return w;
  }

  // The root of reachability in these tests: an object survives a collection when a path of strong
  // references leads to it from here. The order of its refs matters, since tests drop entries by
  // position.
  TestObject* global = nullptr;
};

// Gives the suffix of the test name, as in FreePaths/ClassesTest.<test>/Batch. gtest wants these
// suffixes unique and made of letters, digits and underscores.
std::string FreePathName(const testing::TestParamInfo<FreePath>& info) {
  switch (info.param) {
    case FreePath::kMainThread: return "MainThread";
    case FreePath::kBatch: return "Batch";
    case FreePath::kThread: return "Thread";
  }
  return "Unknown";
}

// Every TEST_P of ClassesTest runs three times, once for each way of freeing, so its expectations
// must hold for all three.
INSTANTIATE_TEST_SUITE_P(FreePaths, ClassesTest,
                         testing::Values(FreePath::kMainThread, FreePath::kBatch, FreePath::kThread),
                         FreePathName);

// ======================================================================= weak references

TEST_P(ClassesTest, WeakRefIsClearedWhenItsTargetIsCollectedAndNotBefore) {
  struct Row {
    const char* name;
    QBObjectBase* (*make)();
  };
  // Lambdas without captures convert to the plain function pointer in Row. Those that create a
  // derived class spell out the return type, as the deduced one would be the derived pointer and
  // would not convert.
  const Row rows[] = {
      {"struct", [] { return NewStruct(); }},
      {"instance", []() -> QBObjectBase* { return new CInstance(0, 0, 100001, 0, false); }},
      {"container", []() -> QBObjectBase* { return new GCObjectContainer(); }},
      {"function", []() -> QBObjectBase* { return new CScriptRef(0, kKindUnset); }},
      {"weak reference", []() -> QBObjectBase* { return new CWeakRef(); }},
      {"array", []() -> QBObjectBase* { return ArrayCreate(); }},
  };
  int holderId = 1000;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The holder adds one step to the path global -> holder -> target. Clearing its refs later
    // cuts off the target alone, while the watcher stays reachable through the global object.
    TestObject* holder = gctest::Make(holderId++);
    global->Hold(holder);
    QBObjectBase* target = row.make();
    holder->Hold(target);
    CWeakRef* w = Watch(target);

    GC_Collect();
    EXPECT_EQ(w->target, target) << "a reachable target keeps its weak reference pointing at it";
    ASSERT_EQ(target->WeakRefCount(), 1u);

    holder->refs.clear();  // now only the weak reference names it
    // With no time budget a step stops as early as it can, so marking is spread over several calls
    // and the loop can look at the weak reference in between. nextTop = 4 makes the cycle cover
    // the old generations as well.
    g_GCCycle.stepBudgetUs = 0;
    g_GCCycle.nextTop = 4;
    GC_CollectStep(-1);
    // Phase 1 is marking. The bound on i keeps a cycle that makes no progress from hanging the
    // test, and the loop ends as soon as the phase moves on.
    for (int i = 0; i < 100000 && g_GCCycle.phase == 1; ++i) {
      EXPECT_EQ(w->target, target) << "cleared while the cycle was still marking";
      GC_CollectStep(-1);
    }
    // The normal budget is restored before GC_Collect(), so that neither this collection nor the
    // following rows run with a budget of zero.
    g_GCCycle.stepBudgetUs = kGCStepBudgetUs;
    GC_Collect();
    EXPECT_EQ(w->target, nullptr);
    // The watcher was the last object held, so pop_back() drops exactly it. The emptied holder
    // stays in refs, which is harmless because the next row appends behind it.
    global->refs.pop_back();  // the watcher
  }
}

TEST_P(ClassesTest, WeakRefThatDiesFirstLeavesItsTargetsList) {
  GC_SetBirthGeneration(4);
  QBObjectBase* target = NewStruct();  // old: a young cycle does not look at it
  GC_SetBirthGeneration(0);
  global->Hold(target);
  auto* w = new CWeakRef();  // young and unreachable
  CWeakRef_SetTarget(w, target);
  ASSERT_EQ(target->WeakRefCount(), 1u);
  // A cycle with top 0 collects the young weak reference and leaves the old target alone, so the
  // target's list has to shrink through the death of the reference and not through its own.
  GC_CollectStep(0);
  // The order matters on the thread path: first the collector thread must be done, then the main
  // thread works off what was handed back. The count is checked only after both.
  GC_WaitForThread();
  GC_ProcessDecRefList();
  EXPECT_EQ(target->WeakRefCount(), 0u);
  // The target's own death must not touch the freed weak reference (AddressSanitizer watches).
  global->refs.clear();
  // Clearing refs also dropped the global container, so this collection takes both it and the
  // target. TearDown accepts that, as it expects the container pointer to be null in the end.
  GC_Collect();
}

TEST(WeakRefTarget, RetargetingKeepsExactlyOneEntryOnTheCurrentTarget) {
  Thread_MarkMainThread();
  QBObjectBase* a = NewStruct();
  QBObjectBase* b = NewStruct();
  auto* w = new CWeakRef();
  CWeakRef_SetTarget(w, a);
  // Setting the same target again must not add a second entry, or a would keep a stale one after
  // the move to b below.
  CWeakRef_SetTarget(w, a);
  EXPECT_EQ(a->WeakRefCount(), 1u);
  CWeakRef_SetTarget(w, b);
  EXPECT_EQ(a->WeakRefCount(), 0u);
  ASSERT_EQ(b->WeakRefCount(), 1u);
  EXPECT_EQ(b->WeakRefAt(0), w);
  EXPECT_EQ(w->target, b);
  // With w at place 0 and w2 behind it, removing w leaves a gap at the front. This is the case
  // where the remaining entry has to move, from place 1 to place 0.
  auto* w2 = new CWeakRef();
  CWeakRef_SetTarget(w2, b);
  CWeakRef_SetTarget(w, nullptr);  // the last entry moves into the freed place
  ASSERT_EQ(b->WeakRefCount(), 1u);
  EXPECT_EQ(b->WeakRefAt(0), w2);
  EXPECT_EQ(w->target, nullptr);
  b->Free(false);  // the main-thread free clears every weak reference to it
  EXPECT_EQ(w2->target, nullptr);
  FreeTable();
}

// The list of weak references is made for the first one only, and goes with the target's free:
// the pooled record handed out again starts without one, so a new weak reference to it is the
// only entry and a later free clears that one alone.
TEST(WeakRefTarget, TheTargetListIsMadeOnDemandAndGoesWithTheFree) {
  Thread_MarkMainThread();
  QBObjectBase* target = NewStruct();
  EXPECT_EQ(target->WeakRefs(), nullptr);
  auto* first = new CWeakRef();
  auto* second = new CWeakRef();
  CWeakRef_SetTarget(first, target);
  CWeakRef_SetTarget(second, target);
  ASSERT_NE(target->WeakRefs(), nullptr);
  ASSERT_EQ(target->WeakRefCount(), 2u);
  target->Free(false);
  EXPECT_EQ(first->target, nullptr);
  EXPECT_EQ(second->target, nullptr);
  // Nothing is allocated between the free and this call, which is why the pool can be expected to
  // return the same record. The reused address is the point of the test: a list looked up by
  // address and not dropped would reappear here.
  QBObjectBase* again = NewStruct();
  ASSERT_EQ(again, target) << "the pool hands the record out again";
  EXPECT_EQ(again->WeakRefs(), nullptr);
  EXPECT_EQ(again->WeakRefCount(), 0u);
  auto* third = new CWeakRef();
  CWeakRef_SetTarget(third, again);
  ASSERT_EQ(again->WeakRefCount(), 1u);
  EXPECT_EQ(again->WeakRefAt(0), third);
  CWeakRef_SetTarget(first, nullptr);  // no longer on any list: nothing changes
  EXPECT_EQ(again->WeakRefCount(), 1u);
  again->Free(false);
  EXPECT_EQ(third->target, nullptr);
  FreeTable();
}

// The lists are kept apart from the records, one per target: a free clears the references to
// that target alone, for a pooled struct and for a function object, which is deleted.
TEST(WeakRefTarget, EachTargetKeepsItsOwnListAndAFreeClearsOnlyIts) {
  Thread_MarkMainThread();
  QBObjectBase* a = NewStruct();
  QBObjectBase* b = NewStruct();
  // The function object covers the other way of freeing: its memory is deleted, whereas the
  // structs go back to a pool. Its list must go with it just the same.
  QBObjectBase* function = QBObjectBase_Alloc(0, kKindUnset, kObjectKindFunction, false);
  auto* toA = new CWeakRef();
  auto* toB = new CWeakRef();
  auto* toB2 = new CWeakRef();
  auto* toFunction = new CWeakRef();
  CWeakRef_SetTarget(toA, a);
  CWeakRef_SetTarget(toB, b);
  CWeakRef_SetTarget(toB2, b);
  CWeakRef_SetTarget(toFunction, function);
  EXPECT_EQ(a->WeakRefCount(), 1u);
  EXPECT_EQ(b->WeakRefCount(), 2u);
  EXPECT_EQ(function->WeakRefCount(), 1u);
  // The counts before this are 1 for a, 2 for b and 1 for the function. After a is freed only toA
  // may change, then only toFunction, and last both references to b together.
  a->Free(false);
  EXPECT_EQ(toA->target, nullptr);
  EXPECT_EQ(toB->target, b);
  EXPECT_EQ(toB2->target, b);
  EXPECT_EQ(toFunction->target, function);
  EXPECT_EQ(b->WeakRefCount(), 2u);
  function->Free(false);
  EXPECT_EQ(toFunction->target, nullptr);
  EXPECT_EQ(toB->target, b);
  b->Free(false);
  EXPECT_EQ(toB->target, nullptr);
  EXPECT_EQ(toB2->target, nullptr);
  FreeTable();
}

TEST(WeakRefTarget, RefPropertyReadsTheTargetAndRefusesAnIndex) {
  Thread_MarkMainThread();
  auto* w = new CWeakRef();
  EXPECT_STREQ(w->ClassName(), "WeakRef");
  RValue* ref = w->FindMemberByName("ref");
  ASSERT_NE(ref, nullptr);
  ASSERT_EQ(ref->Kind(), kKindObject);
  QBObjectBase* property = ref->pObj;
  EXPECT_EQ(property->objectKind, kObjectKindProperty);
  EXPECT_EQ(ref->flags, 0u);
  EXPECT_EQ(property->GetSlot(0)->ptr, w);  // the store
  EXPECT_EQ(property->GetSlot(1)->ptr, reinterpret_cast<void*>(&CWeakRef_RefGetter));
  EXPECT_EQ(property->GetSlot(2)->ptr, nullptr);

  QBObjectBase* target = NewStruct();
  CWeakRef_SetTarget(w, target);
  // The getter takes its self as a CInstance pointer although a weak reference is not an instance.
  // The static_cast first yields the QBObjectBase address, and the getter must treat what it
  // receives as that base object.
  auto* self = reinterpret_cast<CInstance*>(static_cast<QBObjectBase*>(w));
  struct Row {
    int64_t index;
    bool accepted;
  };
  // INT32_MIN and 0x80000000 differ as 64-bit numbers but share the low 32 bits 0x80000000, and
  // both count as "no index". Every other index here is refused, including 0 and -1.
  const Row rows[] = {{INT32_MIN, true}, {0x80000000LL, true}, {0, false}, {5, false}, {-1, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    RValue index{};
    index.v64 = row.index;
    index.kind = kKindInt64;
    RValue result{};
    // The result starts as the real number 42 so that both outcomes are visible: an accepted call
    // overwrites it with the target, and a refused one must leave kind and value as they were.
    result.val = 42.0;
    result.kind = kKindReal;
    if (row.accepted) {
      CWeakRef_RefGetter(result, self, nullptr, 1, &index);
      EXPECT_EQ(result.Kind(), kKindObject);
      EXPECT_EQ(result.pObj, target);
      EXPECT_EQ(result.flags, 0u);
    } else {
      try {
        CWeakRef_RefGetter(result, self, nullptr, 1, &index);
        ADD_FAILURE() << "no error reported";
      } catch (QBKXLException& e) {
        EXPECT_EQ(test::ErrorMessage(e.value), "trying to index a property which is not an array");
        // The handler owns the value carried by the exception, so it has to release the message
        // once it has been compared.
        RValue_Free(&e.value);
      }
      EXPECT_EQ(result.Kind(), kKindReal);  // left alone
      EXPECT_EQ(result.val, 42.0);
    }
  }
  // Freeing the target clears w->target, so the getter below has to report undefined and not a
  // dead object.
  target->Free(false);
  RValue result{};
  CWeakRef_RefGetter(result, self, nullptr, 0, nullptr);  // no argument: no index
  EXPECT_EQ(result.Kind(), kKindUndefined);
  FreeTable();
}

// ======================================================================= containers

TEST_P(ClassesTest, ContainerKeepsItsMembersAliveUntilItDies) {
  // An old container with young members is the hard case. A young cycle does not examine the
  // container itself, yet it must still learn that the members are referenced from it.
  GC_SetBirthGeneration(4);
  auto* container = new GCObjectContainer();  // older than its members
  GC_SetBirthGeneration(0);
  global->Hold(container);
  std::vector<QBObjectBase*> members;
  std::vector<CWeakRef*> watchers;
  for (int i = 0; i < 3; ++i) {
    members.push_back(NewStruct());
    container->Add(members.back());
    watchers.push_back(Watch(members.back()));
  }
  EXPECT_FALSE(container->Contains(nullptr));
  // Top 0 is the young cycle, in which the members depend on a reference from an older generation.
  // Top 4 covers the container too, and there they are found by marking through it.
  for (int32_t top : {0, 4}) {
    GC_CollectStep(top);
    GC_WaitForThread();
    GC_ProcessDecRefList();
    for (CWeakRef* w : watchers) EXPECT_NE(w->target, nullptr) << "top " << top;
  }
  // After this, members[1] is named by its watcher alone, so the next collection takes it while
  // its two neighbours stay. The pointer in members must not be followed after that collection.
  container->Remove(members[1]);
  EXPECT_FALSE(container->Contains(members[1]));
  GC_Collect();
  EXPECT_EQ(watchers[1]->target, nullptr);
  EXPECT_NE(watchers[0]->target, nullptr);
  EXPECT_NE(watchers[2]->target, nullptr);

  CWeakRef* containerWatcher = Watch(container);
  global->refs.erase(global->refs.begin() + 1);  // the container ('refs[0]' is the global container)
  // The remaining members had no holder but the container, so a single collection must take the
  // container and both of them, whichever of them is freed first.
  GC_Collect();
  EXPECT_EQ(containerWatcher->target, nullptr);
  EXPECT_EQ(watchers[0]->target, nullptr);
  EXPECT_EQ(watchers[2]->target, nullptr);
}

TEST(ContainerShrink, ShrinksToAPowerOfTwoAboveFiveThirdsOfTheCount) {
  Thread_MarkMainThread();
  struct Row {
    uint32_t grownTo;    // capacity reached by adding
    uint32_t keep;       // entries left after removing
    uint32_t expected;   // capacity afterwards
  };
  const Row rows[] = {
      {64, 16, 64},  // 16 * 4 is not below 64: no shrink yet
      {64, 15, 32},  // int(15 * 1.6666666f) = 25 -> 24 -> 32
      {64, 1, 8},    // below 9 -> 7 -> 8
      {16, 5, 16},   // 5 * 4 = 20 is not below 16
      {16, 3, 8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.grownTo << " keep " << row.keep);
    auto* container = new GCObjectContainer();
    std::vector<QBObjectBase*> objects;
    // Capacity is reached by adding until it shows, so grownTo must be a size that growth actually
    // passes through. The assertion after the loop catches a value that is skipped.
    while (container->Capacity() < row.grownTo) {
      objects.push_back(NewStruct());
      container->Add(objects.back());
    }
    ASSERT_EQ(container->Capacity(), row.grownTo);
    // Shrinking is checked on the way down, not just at the end. For {64, 1, 8} the capacity falls
    // from 64 to 32 at 15 entries, to 16 at 7 (28 is below 32; 11 -> 10 -> 16) and to 8 at 3.
    while (container->Count() > row.keep) {
      container->Remove(objects.back());
      objects.pop_back();
    }
    EXPECT_EQ(container->Capacity(), row.expected);
    // The entries are moved when the capacity changes, so those that remain must still be found
    // afterwards.
    for (QBObjectBase* o : objects) EXPECT_TRUE(container->Contains(o));
  }
  FreeTable();
}

// ======================================================================= function objects

TEST_P(ClassesTest, FunctionObjectKeepsItsBoundValuesAndMethodObjectAlive) {
  // The three structs below are strongly reachable through this function object alone. They
  // therefore show whether marking follows the bound self, the bound static and the method object.
  auto* f = new CScriptRef(0, kKindUnset);
  global->Hold(f);
  QBObjectBase* self = NewStruct();
  QBObjectBase* statics = NewStruct();
  QBObjectBase* method = NewStruct();
  RValue v{};
  v.kind = kKindObject;
  v.pObj = self;
  f->SetBoundSelf(&v);
  v.pObj = statics;
  f->SetBoundStatic(&v);
  f->SetMethodObject(method);
  // The watchers are appended after f, so f is still at refs.begin() + 1 when it is erased below.
  CWeakRef* watchers[] = {Watch(self), Watch(statics), Watch(method)};
  GC_Collect();
  for (CWeakRef* w : watchers) EXPECT_NE(w->target, nullptr);

  CWeakRef* functionWatcher = Watch(f);
  global->refs.erase(global->refs.begin() + 1);  // the function object
  GC_Collect();
  EXPECT_EQ(functionWatcher->target, nullptr);
  for (CWeakRef* w : watchers) EXPECT_EQ(w->target, nullptr);
}

// ======================================================================= instances

TEST_P(ClassesTest, InstanceMarksItsAttachedObjectAndReleasesItsResourcesOnceOnTheMainThread) {
  auto* instance = new CInstance(1.0f, 2.0f, 100000, 3, true);
  EXPECT_EQ(instance->objectKind, kObjectKindInstance);
  ASSERT_NE(instance->prototype, nullptr);
  EXPECT_STREQ(instance->prototype->ClassName(), "[[Instance]]");
  auto* second = new CInstance(0, 0, 100001, 3, true);
  EXPECT_EQ(second->prototype, instance->prototype);  // one shared prototype
  global->Hold(instance);
  // Nothing but the instance refers to this struct, so it lives exactly as long as marking reaches
  // it through the instance.
  QBObjectBase* attached = NewStruct();
  instance->SetAttachedObject(attached);
  // The instance gets a non-null object type, physics object and skeleton, while 'second' keeps
  // none. That difference lets the hook counts tell an unconditional release step from one that
  // depends on a resource.
  instance->objectType = reinterpret_cast<CObjectType*>(&g_fakeType);
  instance->physicsObject = reinterpret_cast<CPhysicsObject*>(&g_fakePhysics);
  instance->skeleton = reinterpret_cast<CSkeletonInstance*>(&g_fakeSkeleton);
  instance->pathTimeline = std::make_unique<CPathTimelineState>();
  CWeakRef* attachedWatcher = Watch(attached);
  CWeakRef* secondWatcher = Watch(second);

  GC_Collect();  // 'second' is garbage, with nothing to release
  EXPECT_NE(attachedWatcher->target, nullptr);
  EXPECT_EQ(secondWatcher->target, nullptr);
  EXPECT_EQ(g_hooks.physics + g_hooks.objectType + g_hooks.skeleton, 0);

  CWeakRef* instanceWatcher = Watch(instance);
  global->refs.erase(global->refs.begin() + 1);  // the instance
  GC_Collect();
  EXPECT_EQ(instanceWatcher->target, nullptr);
  EXPECT_EQ(attachedWatcher->target, nullptr);
  // Both instances have died by now, so the steps that run even without resources count 1 + 1 = 2
  // here and 2 + 2 = 4 for collision. The three below stay at 1, as only the first instance had
  // something to release.
  EXPECT_EQ(g_hooks.pendingLists, 2);  // once per instance
  EXPECT_EQ(g_hooks.collision, 4);     // twice per instance
  EXPECT_EQ(g_hooks.objectType, 1);
  EXPECT_EQ(g_hooks.physics, 1);
  EXPECT_EQ(g_hooks.skeleton, 1);
  // This holds for the kThread case too: the collector thread may free memory, but the resources
  // of an instance are released on the main thread.
  EXPECT_EQ(g_hooks.offMainThread, 0);
}

TEST(InstanceHelpers, AlarmsDepthAndPhysicsRemoval) {
  Thread_MarkMainThread();
  auto* instance = new CInstance(0, 0, 100000, 0, false);
  instance->alarm[0] = 7;
  instance->alarm[11] = 9;
  // Valid alarm numbers run from 0 to 11. The values -1 and 12 lie just outside and give -1, the
  // same answer as alarm 5, which has not been set.
  const std::pair<int32_t, int32_t> alarms[] = {{-1, -1}, {0, 7}, {5, -1}, {11, 9}, {12, -1}};
  for (const auto& [n, expected] : alarms) EXPECT_EQ(instance->GetAlarm(n), expected) << n;

  // The fraction is cut off towards zero, so -3.7 gives -3 and not -4. NaN becomes 0 and values
  // outside the 32-bit range stop at its limits, cases in which a bare cast would be undefined in
  // C++.
  const std::pair<float, int32_t> depths[] = {
      {-3.7f, -3}, {3.7f, 3}, {NAN, 0}, {1e20f, INT32_MAX}, {-1e20f, INT32_MIN}};
  for (const auto& [depth, expected] : depths) {
    instance->depth = depth;
    EXPECT_EQ(GetObjectDepth(instance), expected) << depth;
  }
  QBObjectBase* plain = NewStruct();
  // An object that is not an instance has no depth of its own. The answer is 0 without a
  // currentDrawDepth hook and otherwise the hook's value, cut off in the same way.
  EXPECT_EQ(GetObjectDepth(plain), 0);
  g_CInstanceHooks.currentDrawDepth = [] { return -12.9f; };
  EXPECT_EQ(GetObjectDepth(plain), -12);

  // Static, because the hook is a plain function pointer and the lambda assigned to it cannot
  // capture a local variable.
  static int physicsDestroyed = 0;
  g_CInstanceHooks.destroyPhysicsObject = [](CPhysicsObject*) { ++physicsDestroyed; };
  instance->physicsObject = reinterpret_cast<CPhysicsObject*>(&g_fakePhysics);
  GCGlobalContainer_Remove(instance);  // no global container: only the physics object goes
  EXPECT_EQ(physicsDestroyed, 1);
  EXPECT_EQ(instance->physicsObject, nullptr);
  // The hooks are global and one of them is specific to this test, so they are reset before
  // FreeTable() frees the instance.
  g_CInstanceHooks = CInstanceHooks{};
  FreeTable();
}

// ======================================================================= allocation by kind

TEST(AllocByKind, KindsWithAClassAreBuiltAsThatClassWithOneTableEntry) {
  Thread_MarkMainThread();
  Object_StructPrototype();  // shared by every plain struct and made on first use: not counted
  for (int32_t kind : {kObjectKindInstance, kObjectKindFunction, kObjectKindWeakRef, kObjectKindContainer}) {
    SCOPED_TRACE(kind);
    // Taken afresh for each kind, so that whatever the previous kind left in the table does not
    // enter the difference.
    const int32_t liveBefore = g_GCSlotTable.liveCount;
    QBObjectBase* o = QBObjectBase_Alloc(2, kKindUnset, kind, false);
    EXPECT_EQ(o->objectKind, kind);
    EXPECT_EQ(o->SlotCount(), 2u);
    ASSERT_GE(o->tableIndex, 0);
    EXPECT_EQ(g_GCSlotTable.slots[static_cast<size_t>(o->tableIndex)], o);
    // The kind tag alone would not prove the class. The dynamic_cast checks that an object of the
    // matching C++ type was really built behind the base pointer.
    switch (kind) {
      case kObjectKindInstance: EXPECT_NE(dynamic_cast<CInstance*>(o), nullptr); break;
      case kObjectKindFunction: EXPECT_NE(dynamic_cast<CScriptRef*>(o), nullptr); break;
      case kObjectKindWeakRef: EXPECT_NE(dynamic_cast<CWeakRef*>(o), nullptr); break;
      default: EXPECT_NE(dynamic_cast<GCObjectContainer*>(o), nullptr); break;
    }
    // A weak reference also makes its "ref" property object.
    EXPECT_EQ(g_GCSlotTable.liveCount - liveBefore, kind == kObjectKindWeakRef ? 2 : 1);
    o->Free(false);
  }
  FreeTable();
}

// ======================================================================= calls

struct SeenCall {
  QBObjectBase* self = nullptr;
  QBObjectBase* other = nullptr;
  // -1 means that no runner was called since the last reset, which differs from a call with 0
  // arguments.
  int32_t argc = -1;
  std::vector<uint32_t> kinds;
  // Only the address seen during the call. The argument block may be a padded temporary, so the
  // pointer must not be followed once the call has returned.
  RValue* args = nullptr;
};
SeenCall g_seen;

// The argument kinds are copied while the call is running, since padded arguments do not outlive
// it. The result 1.0 lets a test see that the runner's value reached the caller.
void RecordingRunner(CScriptRef*, QBObjectBase* self, QBObjectBase* other, RValue* result,
                     int32_t argc, RValue* args) {
  g_seen.self = self;
  g_seen.other = other;
  g_seen.argc = argc;
  g_seen.args = args;
  g_seen.kinds.clear();
  for (int32_t i = 0; i < argc; ++i) g_seen.kinds.push_back(args[i].Kind());
  result->kind = kKindReal;
  result->val = 1.0;
}

class FunctionCall : public testing::Test {
 protected:
  void SetUp() override {
    Thread_MarkMainThread();
    g_seen = SeenCall{};
    // The hooks are saved before the table is emptied, so that TearDown can put back exactly what
    // was there.
    savedHooks_ = g_ScriptFunctionHooks;
    g_ScriptFunctionHooks = ScriptFunctionHooks{};
    g_ScriptFunctionHooks.runScript = &RecordingRunner;
    // Nothing holds this function object. That is fine because these tests run no collection, and
    // FreeTable() in TearDown frees it.
    function = new CScriptRef(0, kKindUnset);
    // A non-null script sends the call to runScript, and RecordingRunner does not look at the
    // script, so the address is enough. Tests of native functions set it back to null first.
    function->script = reinterpret_cast<CScript*>(&g_fakeType);
  }
  void TearDown() override {
    g_ScriptFunctionHooks = savedHooks_;  // as start-up installed them, for the tests after this one
    Script_ResetFunctionObjectCache();
    FreeTable();
  }
  CScriptRef* function = nullptr;
  ScriptFunctionHooks savedHooks_;
};

TEST_F(FunctionCall, ScriptArgumentsArePaddedWithUndefinedUpToLength) {
  struct Row {
    const char* name;
    RValue length;  // kind kKindUnset: no "length" member
    int32_t seenArgc;
  };
  auto real = [](double d) { RValue v{}; v.val = d; v.kind = kKindReal; return v; };
  RValue int32Three{};
  int32Three.v32 = 3;
  int32Three.kind = kKindInt32;
  RValue none{};
  none.kind = kKindUnset;
  // One argument is passed in every row, and "length" can only add to it: 0, -2 and 1 leave one.
  // 3.9 counts as 3, so two undefined values are added, while NaN and 1e12, which fit no 32-bit
  // count, add none.
  const Row rows[] = {
      {"no length", none, 1},       {"length 3", real(3), 3},         {"int32 3", int32Three, 3},
      {"length 1", real(1), 1},     {"length 0", real(0), 1},         {"length -2", real(-2), 1},
      {"NaN", real(NAN), 1},        {"3.9", real(3.9), 3},            {"huge", real(1e12), 1},
      {"40 (past the inline buffer)", real(40), 40},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.length.Kind() != kKindUnset) function->AddValueMember("length", &row.length, 0);
    RValue arg{};
    RValueSetString(&arg, "kept");
    // Kept to compare after the call: the caller's argument must still name the same string with
    // the same count, although a padded call ran on a copy of it.
    RefString* text = arg.pRefString;
    RValue result{};
    result.kind = kKindUndefined;
    EXPECT_EQ(Script_CallFunctionObject(nullptr, nullptr, &result, function, 1, &arg), 0);
    EXPECT_EQ(result.val, 1.0);
    // Fatal, because the lines below index g_seen.kinds by this count.
    ASSERT_EQ(g_seen.argc, row.seenArgc);
    EXPECT_EQ(g_seen.kinds[0], kKindString);
    for (int32_t i = 1; i < g_seen.argc; ++i) EXPECT_EQ(g_seen.kinds[static_cast<size_t>(i)], kKindUndefined);
    EXPECT_EQ(arg.pRefString, text);
    EXPECT_EQ(text->refs, 1);  // bit copies: no count changed
    RValue_Free(&arg);
    RValue_Free(function->GetMemberByName("length"));
  }
}

// "length" is found among other members wherever it sits in the map (at its home place or
// pushed further on, in a compact map or a full table), on the function or on its prototype.
TEST_F(FunctionCall, LengthAmongOtherMembersStillPads) {
  struct Row {
    const char* name;
    int32_t before;    // members added before "length"
    int32_t after;     // members added after it
    bool onPrototype;  // "length" (and the others) on the prototype, none on the function
  };
  const Row rows[] = {
      {"alone", 0, 0, false},          {"compact, last", 4, 0, false},
      {"compact, first", 0, 4, false}, {"full table, middle", 12, 12, false},
      {"large table", 60, 3, false},   {"prototype, compact", 3, 1, true},
      {"prototype, full table", 20, 20, true},
  };
  int32_t serial = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Made for every row, even when "length" goes on the function itself. An unused holder simply
    // waits in the table for FreeTable().
    auto* holder = new CScriptRef(0, kKindUnset);
    QBObjectBase* target = function;
    if (row.onPrototype) {
      function->prototype = holder;
      target = holder;
    }
    // The running serial number keeps the names unique across all rows, so each call really adds n
    // members and the map grows to the size that the row describes.
    auto filler = [&](int32_t n) {
      for (int32_t i = 0; i < n; ++i) {
        target->AddRealMember(("filler_" + std::to_string(serial++)).c_str(), 1, 0);
      }
    };
    filler(row.before);
    target->AddRealMember("length", 4, 0);
    filler(row.after);
    RValue arg{};
    arg.val = 7;
    arg.kind = kKindReal;
    RValue result{};
    result.kind = kKindUndefined;
    EXPECT_EQ(Script_CallFunctionObject(nullptr, nullptr, &result, function, 1, &arg), 0);
    // One argument is passed and "length" is 4, so the script must see 4: the given number
    // followed by three undefined values. Finding the wrong member would give 1, since the fillers
    // hold 1.
    ASSERT_EQ(g_seen.argc, 4);
    EXPECT_EQ(g_seen.kinds[0], kKindReal);
    for (int32_t i = 1; i < 4; ++i) EXPECT_EQ(g_seen.kinds[static_cast<size_t>(i)], kKindUndefined);
    // The next row starts from a function without members or prototype.
    function->prototype = nullptr;
    function = new CScriptRef(0, kKindUnset);
    function->script = reinterpret_cast<CScript*>(&g_fakeType);
  }
}

TEST_F(FunctionCall, ArgumentReplacedByAPaddedScriptMovesBackToTheCaller) {
  // Length 2 with one argument passed forces a padded block, so the script works on a copy of the
  // caller's argument and not on the argument itself.
  function->AddRealMember("length", 2, 0);
  g_ScriptFunctionHooks.runScript = [](CScriptRef*, QBObjectBase*, QBObjectBase*, RValue*, int32_t argc,
                                       RValue* args) {
    ASSERT_EQ(argc, 2);
    // This releases the string that the caller's arg still points to. The new value must be moved
    // back after the call, or arg would be left with a freed string and "new" would leak.
    RValue_Free(&args[0]);  // what a store into argument0 does
    RValueSetString(&args[0], "new");
    RValueSetString(&args[1], "padding");  // released with the padded block
  };
  RValue arg{};
  RValueSetString(&arg, "old");
  RValue result{};
  result.kind = kKindUndefined;
  Script_CallFunctionObject(nullptr, nullptr, &result, function, 1, &arg);
  ASSERT_EQ(arg.Kind(), kKindString);
  EXPECT_STREQ(arg.pRefString->text, "new");
  RValue_Free(&arg);  // AddressSanitizer and LeakSanitizer judge the rest
}

void NativeRecorder(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  g_seen.self = reinterpret_cast<QBObjectBase*>(self);
  g_seen.other = reinterpret_cast<QBObjectBase*>(other);
  g_seen.argc = argc;
  g_seen.args = args;
  // Checked inside the function, because the entry exists only for the duration of the call:
  // BoundSelfWinsOverTheCallersSelf expects an empty stack again afterwards.
  EXPECT_EQ(ContextStackTop(), g_seen.self);  // the holder for what the function stores
  result.kind = kKindReal;
  result.val = 2.0;
}

TEST_F(FunctionCall, BoundSelfWinsOverTheCallersSelf) {
  // The script has to be cleared for the call to take the native path.
  function->script = nullptr;
  function->nativeFunction = &NativeRecorder;
  QBObjectBase* caller = NewStruct();
  QBObjectBase* other = NewStruct();
  QBObjectBase* bound = NewStruct();
  RValue result{};
  result.kind = kKindUndefined;
  // The first call has nothing bound and serves as the baseline, with the caller as self. The same
  // call after SetBoundSelf must change self and leave other as it was.
  Script_CallFunctionObject(caller, other, &result, function, 0, nullptr);
  EXPECT_EQ(g_seen.self, caller);
  RValue v{};
  v.kind = kKindObject;
  v.pObj = bound;
  function->SetBoundSelf(&v);
  Script_CallFunctionObject(caller, other, &result, function, 0, nullptr);
  EXPECT_EQ(g_seen.self, bound);
  EXPECT_EQ(g_seen.other, other);
  EXPECT_EQ(result.val, 2.0);
  EXPECT_EQ(ContextStackTop(), nullptr);
}

TEST_F(FunctionCall, VectorFunctionGetsPointersToTheArguments) {
  function->script = nullptr;
  function->nativeVectorFunction = [](CInstance*, CInstance*, RValue& result, int32_t argc, RValue** args) {
    result.kind = kKindReal;
    result.val = 0;
    for (int32_t i = 0; i < argc; ++i) result.val += args[i]->val;
  };
  std::vector<RValue> args(20);
  for (size_t i = 0; i < args.size(); ++i) {
    args[i].val = static_cast<double>(i);
    args[i].kind = kKindReal;
  }
  for (int32_t argc : {0, 3, 20}) {
    RValue result{};
    result.kind = kKindUndefined;
    EXPECT_EQ(Script_CallFunctionObject(nullptr, nullptr, &result, function, argc, args.data()), 0);
    // The arguments are 0, 1, 2 and so on, so the sum is argc * (argc - 1) / 2: 0 for none, 3 for
    // three and 190 for twenty. A wrong or missing pointer would change it.
    EXPECT_EQ(result.val, argc * (argc - 1) / 2) << argc;
  }
}

TEST_F(FunctionCall, NothingToRunReturnsZeroAndUnwindingReturnsTwo) {
  function->script = nullptr;
  RValue result{};
  result.kind = kKindUndefined;
  // With no script, native function or vector function there is nothing to run. This counts as
  // success, and the caller's result stays undefined.
  EXPECT_EQ(Script_CallFunctionObject(nullptr, nullptr, &result, function, 0, nullptr), 0);
  EXPECT_EQ(result.Kind(), kKindUndefined);
  // The unwinding hook decides the return value even here, where nothing ran: 2 tells the caller
  // to stop, not that the function failed to be found.
  g_ScriptFunctionHooks.unwinding = [] { return true; };
  EXPECT_EQ(Script_CallFunctionObject(nullptr, nullptr, &result, function, 0, nullptr), 2);
}

TEST_F(FunctionCall, ThrowingNativeFunctionLeavesTheContextStackBalanced) {
  function->script = nullptr;
  function->nativeFunction = [](RValue&, CInstance*, CInstance*, int32_t, RValue*) {
    ReportError("boom %d", 1);
  };
  QBObjectBase* self = NewStruct();
  RValue result{};
  result.kind = kKindUndefined;
  // The top is compared with its value before the call. Entering the native function pushes self,
  // and the exception leaves by a path that skips the normal return, so the entry must be removed
  // during unwinding.
  QBObjectBase* before = ContextStackTop();
  try {
    Script_CallFunctionObject(self, self, &result, function, 0, nullptr);
    ADD_FAILURE() << "the exception did not pass through";
  } catch (QBKXLException& e) {
    EXPECT_EQ(test::ErrorMessage(e.value), "boom 1");
    RValue_Free(&e.value);
  }
  EXPECT_EQ(ContextStackTop(), before);
}

TEST_F(FunctionCall, CallIfFunctionObjectCallsOnlyFunctionObjects) {
  function->script = nullptr;
  function->nativeFunction = &NativeRecorder;
  QBObjectBase* self = NewStruct();
  QBObjectBase* other = NewStruct();
  RValue notFunction{};
  notFunction.kind = kKindObject;
  notFunction.pObj = self;
  RValue number{};
  number.kind = kKindReal;
  // The return value 1 means "not called", both for an object of another kind and for a value that
  // is no object at all. The recorder's argc of -1 below confirms that nothing ran.
  EXPECT_EQ(Script_CallIfFunctionObject(self, other, &notFunction, 0, nullptr), 1);
  EXPECT_EQ(Script_CallIfFunctionObject(self, other, &number, 0, nullptr), 1);
  EXPECT_EQ(g_seen.argc, -1);
  RValue fn{};
  fn.kind = kKindObject;
  fn.pObj = function;
  EXPECT_EQ(Script_CallIfFunctionObject(self, other, &fn, 0, nullptr), 0);
  EXPECT_EQ(g_seen.self, self);
  EXPECT_EQ(g_seen.other, self);  // self serves as other too
}

}  // namespace

}  // namespace classes_test
