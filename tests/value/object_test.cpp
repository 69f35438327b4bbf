// Objects: the variable map, prototype reads and writes, setters, pooling and the dispose call.
#include "value/object.h"

#include <gtest/gtest.h>

#include "value/value_cell_pool.h"
#include "value/script_ref.h"
#include "value/value_services.h"
#include "value/var_map.h"
#include "var_map_cells.h"
#include "value/variable_names.h"

namespace object_test {

namespace {

class ObjectTest : public ::testing::Test {
 protected:
  void TearDown() override {
    QBObjectBase_DrainPools();
    VariableTablesFree();
  }
  QBObjectBase* NewStruct() { return QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false); }
};

TEST_F(ObjectTest, VarMapGrowsFromEightToSixteenAtTheSixthEntry) {
  CObjectVarMap map;
  RValue cells[6]{};
  for (int32_t i = 0; i < 5; ++i) ASSERT_TRUE(test::PutCell(map, 100000 + i, &cells[i]));
  EXPECT_EQ(map.Capacity(), 8);
  ASSERT_TRUE(test::PutCell(map, 100005, &cells[5]));
  EXPECT_EQ(map.Capacity(), 16);
  EXPECT_EQ(map.Threshold(), 9);
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(test::CellOf(map.Find(100000 + i)), &cells[i]);
  EXPECT_EQ(map.Find(99), nullptr);
  EXPECT_EQ(CObjectVarMap::HashOf(0x7174D0AF), 1);  // the id whose hash would read as empty
}

TEST_F(ObjectTest, PrototypeIsReadOneLevelAndNeverWritten) {
  QBObjectBase* grand = NewStruct();
  QBObjectBase* proto = NewStruct();
  QBObjectBase* object = NewStruct();
  proto->prototype = grand;
  object->prototype = proto;
  proto->AddRealMember("speed", 3.0, kFlagsAllMember);
  grand->AddRealMember("deep", 1.0, kFlagsAllMember);
  const int32_t speed = VariableIdByName("speed");
  const int32_t deep = VariableIdByName("deep");

  EXPECT_EQ(object->GetSlotForRead(speed)->val, 3.0);
  EXPECT_EQ(object->GetSlotForRead(deep)->Kind(), kKindUnset);  // grandparent not consulted
  RValue* missing = object->GetSlotForRead(VariableIdByNameOrAdd("nothing"));
  EXPECT_EQ(missing->Kind(), kKindUnset);
  EXPECT_EQ(object->GetSlotForRead(VariableIdByName("nothing")), missing);  // same own cell

  RValue* own = object->GetSlotForWrite(speed);
  EXPECT_EQ(own->val, 3.0);
  own->val = 8.0;
  EXPECT_EQ(proto->GetSlotForRead(speed)->val, 3.0);
  EXPECT_EQ(object->GetSlotForRead(speed)->val, 8.0);
  object->Free(true);
  proto->Free(true);
  grand->Free(true);
}

TEST_F(ObjectTest, SettersDoNothingOnANonExtensibleObject) {
  QBObjectBase* object = NewStruct();
  object->flags &= ~kObjectFlagExtensible;
  object->AddStringMember("name", "x", kFlagsAllMember);
  object->AddRealMember("n", 1.0, kFlagsAllMember);
  EXPECT_FALSE(object->HasMember("name"));
  EXPECT_FALSE(object->HasMember("n"));
  object->flags |= kObjectFlagExtensible;
  object->AddStringMember("name", "first", kFlagWritable);
  object->AddStringMember("name", "second", kFlagsAllMember);  // releases the first string
  bool found = false;
  RValue* cell = Object_GetMemberIfExists(object, "name", &found);
  ASSERT_TRUE(found);
  EXPECT_STREQ(cell->pRefString->text, "second");
  EXPECT_EQ(cell->flags, kFlagsAllMember);
  object->Free(true);
}

TEST_F(ObjectTest, PooledStructKeepsItsSmallMapAndComesBackEmpty) {
  QBObjectBase* object = NewStruct();
  object->AddRealMember("a", 1.0, kFlagsAllMember);
  RValue text{};
  text.kind = kKindString;
  text.pRefString = RefString_Create("text", 4);
  object->AddValueMember("b", &text, kFlagsAllMember);
  CObjectVarMap* map = &object->varMap;
  const void* block = map->BlockAddress();
  ASSERT_EQ(text.pRefString->refs, 2);
  object->Free(true);
  EXPECT_EQ(text.pRefString->refs, 1) << "the member's value was not released";
  EXPECT_EQ(map->Count(), 0);
  RValue_Free(&text);
  EXPECT_EQ(QBObjectBase_PoolCount(kObjectKindStruct), 1);
  QBObjectBase* again = NewStruct();
  EXPECT_EQ(again, object);
  EXPECT_EQ(again->varMap.BlockAddress(), block);
  EXPECT_EQ(again->varMap.Count(), 0);
  EXPECT_FALSE(again->HasMember("a"));
  EXPECT_EQ(again->flags, kObjectFlagExtensible);
  again->Free(false);  // without keep, the map goes
  EXPECT_FALSE(again->varMap.HasBlock());
}

// A dispose method that counts its calls.
int g_disposeCalls = 0;
void CountingDispose(RValue&, CInstance*, CInstance*, int32_t, RValue*) { ++g_disposeCalls; }

QBObjectBase* NewCountingFunction() {
  QBObjectBase* function = QBObjectBase_Alloc(0, kKindUnset, kObjectKindFunction, false);
  static_cast<CScriptRef*>(function)->nativeFunction = &CountingDispose;
  return function;
}

TEST_F(ObjectTest, DisposeRunsOnceAndLeavesTheObjectLiveUntilTheNextFree) {
  g_disposeCalls = 0;
  QBObjectBase* function = NewCountingFunction();
  QBObjectBase* object = NewStruct();
  object->AddObjectMember("dispose", function, kFlagsAllMember);
  const int32_t index = object->tableIndex;

  object->Free(true);
  EXPECT_EQ(g_disposeCalls, 1);
  EXPECT_EQ(object->tableIndex, index);  // still live: the method may have kept it
  EXPECT_NE(object->flags & kObjectFlagDisposed, 0u);
  EXPECT_EQ(QBObjectBase_PoolCount(kObjectKindStruct), 0);
  EXPECT_TRUE(object->HasMember("dispose"));

  object->Free(true);  // found dead again: freed without a second call
  EXPECT_EQ(g_disposeCalls, 1);
  EXPECT_EQ(QBObjectBase_PoolCount(kObjectKindStruct), 1);

  QBObjectBase* reused = NewStruct();  // the pooled object, no dispose member any more
  EXPECT_EQ(reused, object);
  reused->Free(true);
  EXPECT_EQ(g_disposeCalls, 1);
  function->Free(true);
}

// The collector's sweep frees with the dispose bit set (its dispose pass ran the methods while
// every object was whole): no script code runs then, and the struct is pooled at once.
TEST_F(ObjectTest, FreeWithTheDisposeBitSetRunsNoScript) {
  g_disposeCalls = 0;
  QBObjectBase* function = NewCountingFunction();
  QBObjectBase* object = NewStruct();
  object->AddObjectMember("dispose", function, kFlagsAllMember);
  object->flags |= kObjectFlagDisposed;
  function->Free(true);  // as a sweep may free it first: the struct must not read it
  object->Free(true);
  EXPECT_EQ(g_disposeCalls, 0);
  EXPECT_EQ(object->tableIndex, -1);
  EXPECT_EQ(QBObjectBase_PoolCount(kObjectKindStruct), 1);
  EXPECT_EQ(object->flags, kObjectFlagExtensible);
}

TEST_F(ObjectTest, DenseObjectsTakeRunTimeNamesInTheMap) {
  QBObjectBase* object = QBObjectBase_Alloc(4, kKindUndefined, kObjectKindStruct, true);
  ASSERT_NE(object->slots, nullptr);
  object->GetSlot(2)->val = 6.0;
  object->AddRealMember("late", 2.0, kFlagsAllMember);  // id >= 100000, past the slots
  EXPECT_EQ(object->GetSlot(2)->val, 6.0);
  EXPECT_EQ(object->FindMemberByName("late")->val, 2.0);
  object->Free(true);
}

// A dense array keeps its room in a header before the first cell: a pooled record handed out
// again with more slots gets an array of that many, every cell of the default kind and writable
// (AddressSanitizer reports a write past a short array).
TEST_F(ObjectTest, DenseArrayRoomFollowsTheSlotCountAcrossThePool) {
  QBObjectBase* small = QBObjectBase_Alloc(2, kKindUnset, kObjectKindStruct, true);
  ASSERT_NE(small->slots, nullptr);
  EXPECT_EQ(small->DenseCapacity(), 2u);
  small->GetSlot(1)->val = 3.0;
  small->Free(false);
  QBObjectBase* large = QBObjectBase_Alloc(6, kKindUnset, kObjectKindStruct, true);
  EXPECT_EQ(large, small) << "the pool hands the record out again";
  ASSERT_NE(large->slots, nullptr);
  EXPECT_EQ(large->SlotCount(), 6u);
  EXPECT_GE(large->DenseCapacity(), 6u);
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(large->slots[i].kind, kKindUnset) << i;
    large->slots[i].val = i;
  }
  EXPECT_EQ(large->GetSlot(5)->val, 5.0);
  large->Free(false);
  QBObjectBase* none = NewStruct();
  EXPECT_EQ(none->slots, nullptr);
  EXPECT_EQ(none->DenseCapacity(), 0u);
  none->Free(false);
}

// The scope link and slot count live in the dense array's header: an object without one has no
// slots, and linking it makes an empty array (no cells a member id could reach). Freed objects
// link their pool through the prototype field, so each one handed out again, with others still
// pooled behind it, starts without a prototype, a scope link or slots.
TEST_F(ObjectTest, ScopeLinkAndPoolLinkLeaveNothingBehind) {
  QBObjectBase* scope = NewStruct();
  QBObjectBase* bare = NewStruct();
  QBObjectBase* dense = QBObjectBase_Alloc(3, kKindUnset, kObjectKindStruct, true);
  ASSERT_NE(dense->slots, nullptr);
  EXPECT_EQ(bare->ScopeLink(), nullptr);
  EXPECT_EQ(bare->SlotCount(), 0u);

  dense->GetSlot(2)->val = 4.0;
  ASSERT_TRUE(dense->SetScopeLink(scope));
  ASSERT_TRUE(bare->SetScopeLink(scope));
  EXPECT_EQ(dense->ScopeLink(), scope);
  EXPECT_EQ(bare->ScopeLink(), scope);
  EXPECT_EQ(dense->SlotCount(), 3u);
  EXPECT_EQ(dense->GetSlot(2)->val, 4.0) << "the link overwrote a slot";
  EXPECT_EQ(bare->SlotCount(), 0u);
  EXPECT_EQ(bare->DenseCapacity(), 0u);
  EXPECT_EQ(Object_FindOwnCell(bare, 0), nullptr) << "an empty array has no cell 0";
  ASSERT_TRUE(bare->SetScopeLink(nullptr));
  EXPECT_EQ(bare->ScopeLink(), nullptr);

  const int32_t pooledBefore = QBObjectBase_PoolCount(kObjectKindStruct);
  for (QBObjectBase* o : {bare, dense, scope}) o->Free(false);
  ASSERT_EQ(QBObjectBase_PoolCount(kObjectKindStruct), pooledBefore + 3);
  QBObjectBase* taken[3] = {};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    QBObjectBase* again = taken[i] = NewStruct();
    EXPECT_EQ(again->prototype, nullptr) << "the pool's link was left in the record";
    EXPECT_EQ(again->ScopeLink(), nullptr);
    EXPECT_EQ(again->SlotCount(), 0u);
    EXPECT_EQ(again->slots, nullptr);
    EXPECT_EQ(again->ClassName(), nullptr);
  }
  EXPECT_EQ(QBObjectBase_PoolCount(kObjectKindStruct), pooledBefore);
  for (QBObjectBase* o : taken) o->Free(false);
}

// The default kind is kept in a byte: every kind, the unset one among them, comes back whole,
// and a missing member's new cell takes it.
TEST_F(ObjectTest, DefaultKindSurvivesItsByte) {
  const int32_t id = VariableFindOrAddId("fresh");
  for (uint32_t kind : {kKindUnset, kKindUndefined, kKindReal, kKindRef}) {
    SCOPED_TRACE(kind);
    QBObjectBase* object = QBObjectBase_Alloc(0, kind, kObjectKindStruct, false);
    EXPECT_EQ(object->DefaultKind(), kind);
    RValue* cell = object->GetSlotRef(id);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->kind, kind);
    object->Free(false);
  }
}

TEST_F(ObjectTest, CellPoolReusesReturnedCellsFirst) {
  RValue* a = AllocRValueCell();
  RValue* b = AllocRValueCell();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(b, a + 1);  // carved in order from the block
  const int64_t freeBytes = ValueCellPool_FreeBytes();
  FreeRValueCell(a, nullptr);
  EXPECT_EQ(ValueCellPool_FreeBytes(), freeBytes + 16);
  EXPECT_EQ(AllocRValueCell(), a);
  FreeRValueCell(a, nullptr);
  FreeRValueCell(b, nullptr);
}

TEST_F(ObjectTest, DisposeMethodIsUnsetUnlessTheGameRuns) {
  QBObjectBase* object = NewStruct();
  object->AddRealMember("@@Dispose@@", 1.0, kFlagsAllMember);
  RValue out{};
  g_GameRunning = false;
  object->GetDisposeMethod(&out);
  EXPECT_EQ(out.Kind(), kKindUnset);
  g_GameRunning = true;
  object->GetDisposeMethod(&out);
  EXPECT_EQ(out.Kind(), kKindReal);
  g_GameRunning = false;
  object->Free(true);
}

}  // namespace

namespace {

void HookGetA(QBObjectBase*, RValue*, const char*) {}
void HookGetB(QBObjectBase*, RValue*, const char*) {}
void HookDel(QBObjectBase*, RValue*, const char*, bool) {}
int32_t HookDef(QBObjectBase*, const char*, RValue*, bool) { return 1; }

// Objects of one class name and hooks share one class record; each setter changes only its own
// field, so the order in which a maker sets them does not matter; a freed struct forgets its
// name but keeps its hooks, as it always has.
TEST_F(ObjectTest, ClassNameAndHooksAreSharedAndEachSetterKeepsTheOthers) {
  const char* const name = "Widget";  // one pointer: names are compared by address
  QBObjectBase* a = NewStruct();
  QBObjectBase* b = NewStruct();
  EXPECT_EQ(a->Class(), &kObjectClassPlain);
  EXPECT_EQ(a->ClassName(), nullptr);

  a->SetClassName(name);
  a->SetHooks(&HookGetA, &HookDel, &HookDef);
  b->SetDefineHook(&HookDef);
  b->SetGetOwnHook(&HookGetA);
  b->SetDeleteHook(&HookDel);
  b->SetClassName(name);
  EXPECT_EQ(a->Class(), b->Class()) << "one record for the same four fields";
  EXPECT_EQ(a->Class(), ObjectClass_Intern(name, &HookGetA, &HookDel, &HookDef));
  EXPECT_EQ(a->Class()->unnamed, ObjectClass_Intern(nullptr, &HookGetA, &HookDel, &HookDef))
      << "a named class keeps its nameless twin";
  EXPECT_EQ(a->Class()->unnamed->unnamed, a->Class()->unnamed);
  const char* const other = "Other";
  EXPECT_EQ(ObjectClass_Renamed(a->Class(), other),
            ObjectClass_Intern(other, &HookGetA, &HookDel, &HookDef));

  struct Fields {
    const char* name;
    GetOwnHook getOwnHook;
    DeleteHook deleteHook;
    DefineHook defineHook;
  };
  struct Change {
    const char* what;
    void (*apply)(QBObjectBase*);
    Fields expected;
  };
  const Change changes[] = {
      {"name", [](QBObjectBase* o) { o->SetClassName("Other"); },
       {"Other", &HookGetA, &HookDel, &HookDef}},
      {"get-own hook", [](QBObjectBase* o) { o->SetGetOwnHook(&HookGetB); },
       {"Widget", &HookGetB, &HookDel, &HookDef}},
      {"delete hook", [](QBObjectBase* o) { o->SetDeleteHook(nullptr); },
       {"Widget", &HookGetA, nullptr, &HookDef}},
      {"define hook", [](QBObjectBase* o) { o->SetDefineHook(nullptr); },
       {"Widget", &HookGetA, &HookDel, nullptr}},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    b->SetClass(name, &HookGetA, &HookDel, &HookDef);
    change.apply(b);
    EXPECT_STREQ(b->ClassName(), change.expected.name);
    EXPECT_EQ(b->HookGetOwn(), change.expected.getOwnHook);
    EXPECT_EQ(b->HookDelete(), change.expected.deleteHook);
    EXPECT_EQ(b->HookDefine(), change.expected.defineHook);
    EXPECT_EQ(a->ClassName(), name) << "the other object's class is untouched";
    EXPECT_EQ(a->HookGetOwn(), &HookGetA);
  }
  b->SetClass(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(b->Class(), &kObjectClassPlain);

  a->Free(false);
  QBObjectBase* again = NewStruct();
  ASSERT_EQ(again, a);
  EXPECT_EQ(again->ClassName(), nullptr);
  EXPECT_EQ(again->HookGetOwn(), &HookGetA);
  EXPECT_EQ(again->HookDelete(), &HookDel);
  EXPECT_EQ(again->HookDefine(), &HookDef);
  again->Free(false);
  b->Free(false);
}

// An object holds its class as an index into a table of fixed chunks: classes interned past the
// first chunk's room (several thousand distinct names, each a name pointer of its own) come back
// from their index whole, and each name keeps its own entry and its nameless twin.
TEST_F(ObjectTest, ClassIndicesReachPastTheFirstChunk) {
  constexpr uint32_t kNames = kObjectClassChunkSize + 100;
  static char names[kNames];  // each byte's address is a distinct name
  QBObjectBase* object = NewStruct();
  const ObjectClass* previous = nullptr;
  for (uint32_t i = 0; i < kNames; ++i) {
    object->SetClassName(&names[i]);
    object->SetGetOwnHook(&HookGetB);
    const ObjectClass* c = object->Class();
    ASSERT_EQ(c->name, &names[i]) << i;
    ASSERT_EQ(ObjectClass_At(c->index), c) << i;
    ASSERT_NE(c, previous) << i;
    ASSERT_EQ(c->unnamed, ObjectClass_Intern(nullptr, &HookGetB, nullptr, nullptr)) << i;
    previous = c;
  }
  EXPECT_GE(static_cast<uint32_t>(object->classIndex), kObjectClassChunkSize)
      << "the table never left its first chunk";
  object->SetClassName(&names[7]);
  EXPECT_EQ(object->ClassName(), &names[7]);
  EXPECT_EQ(object->HookGetOwn(), &HookGetB);
  object->Free(false);
}

}  // namespace

}  // namespace object_test
