// The built-in variable table (order, name map, limits) and variable access by id on objects,
// targets, globals and the global scope chain, with the legacy global block of saved games.
#include "value/builtin_variables.h"

#include <gtest/gtest.h>

#include <string>

#include "data/globals_legacy.h"
#include "data/ibuffer.h"
#include "data/value_serialise.h"
#include "instance/instance_registry.h"
#include "instance/instance_variables.h"
#include "platform/thread.h"
#include "support/object_types.h"
#include "support/test_room.h"
#include "support/values.h"
#include "value/array.h"
#include "value/gc.h"
#include "value/gc_slot_table.h"
#include "value/gc_test_object.h"
#include "value/instance.h"
#include "value/object.h"
#include "value/variable_names.h"
#include "vm/array_element.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/value_text.h"
#include "vm/world_hooks.h"

namespace builtin_variables_test {

namespace {

using test::ErrorOf;
using test::Real;
using test::Unset;

// Only its registration under a name matters; the tests look at the function object made for it
// and do not call it.
void F_Stub(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { result = Real(1); }

// Gives each test freshly made variable tables, instance accessors, global flags and an empty
// registry. The state is global to the process, so whatever a test adds must be undone in TearDown
// or it would leak into the next test.
class BuiltinVariablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Thread_MarkMainThread();
    GC_Init();
    g_SuppressErrors = false;
    VariableTablesInit(8, 8);
    // The built-in table is made before the instance variables are registered, so their accessors
    // land on entries that already exist.
    InitBuiltinVariables();
    Instance_RegisterVariables();
    GlobalFlags_Init();
    InstanceRegistry_Clear();
  }
  void TearDown() override {
    InstanceRegistry_Clear();
    room_.DeleteInstances();  // before the collector frees them
    Global_Forget();
    BuiltinVariables_Free();
    VariableTablesFree();
    CodeClearBuiltins();
    g_SuppressErrors = false;
    // Runs last, once the room's instances and the global object have been let go, and fails the
    // test if the collector's cleanup does not come back with 0.
    EXPECT_EQ(gctest::FreeEverything(), 0);
  }
  // The room takes charge of the instance and TearDown deletes it through the room, so a test must
  // not delete it. The ids used start at 100001, well clear of the small object indices that share
  // the target number space.
  CInstance* NewInstance(int32_t id, int32_t objectIndex) {
    auto* instance = new CInstance(0, 0, id, objectIndex, false);
    room_.Add(instance);
    return instance;
  }
  test::TestRoom room_{false};
};

// ---- The table ----

TEST_F(BuiltinVariablesTest, RegistrationOrderFixesTheIds) {
  struct Row {
    const char* name;
    int32_t id;
  };
  // The rows sit at the edges of runs, where an inserted or dropped entry would show: argument0 at
  // 92 and argument15 at 107 pin the sixteen arguments, and the two spellings of the background
  // colour are separate entries with ids of their own.
  const Row rows[] = {{"x", 0},           {"y", 1},         {"object_index", 14},
                      {"id", 15},         {"alarm", 16},    {"sequence_instance", 89},
                      {"argument_relative", 90}, {"argument", 91}, {"argument0", 92},
                      {"argument15", 107}, {"argument_count", 108}, {"background_color", 137},
                      {"background_colour", 139}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(BuiltinVariable_FindIndex(row.name), row.id);
    EXPECT_STREQ(BuiltinVariable_Name(row.id), row.name);
  }
  // Ids 0 to 89 are the instance variables, so sequence_instance is the last of them and
  // argument_relative at 90 the first id past them.
  EXPECT_EQ(g_InstanceBuiltinVariableCount, 90);
  EXPECT_STREQ(BuiltinVariable_Name(g_BuiltinVariableCount - 1), "font_texture_page_size");
  EXPECT_EQ(BuiltinVariable_ArgumentId(), 91);
  EXPECT_EQ(BuiltinVariable_Argument0Id(), 92);
}

// This getter and the setter below serve as recognisable addresses: the test compares pointers and
// does not call them.
bool GetSeven(CInstance*, int32_t, RValue* r) {
  *r = Real(7);
  return true;
}
bool SetNothing(CInstance*, int32_t, RValue*) { return true; }

// An owner's rows reach the entries of their names whether given before or after the table is
// made, leave the ids alone, and survive a new InitBuiltinVariables.
TEST_F(BuiltinVariablesTest, OwnerRowsGiveAccessorsByName) {
  // The second row names a variable the table lacks, to show that such a row adds no entry but can
  // still be looked up by name.
  static constexpr BuiltinVariableDef kRows[] = {{"score", GetSeven, SetNothing},
                                                 {"no_such_variable", GetSeven, nullptr}};
  const int32_t scoreId = BuiltinVariable_FindIndex("score");
  ASSERT_GE(scoreId, 0);
  // Checked first, so that the getter found later can only have come from the rows added here.
  EXPECT_EQ(g_BuiltinVariables[scoreId].getter, nullptr);
  const int32_t count = g_BuiltinVariableCount;
  BuiltinVariables_AddAccessors(kRows, 2);
  // Given twice on purpose: repeating the rows must neither add entries nor disturb the accessors.
  BuiltinVariables_AddAccessors(kRows, 2);
  EXPECT_EQ(g_BuiltinVariableCount, count);
  EXPECT_EQ(BuiltinVariable_FindIndex("no_such_variable"), -1);
  EXPECT_EQ(g_BuiltinVariables[scoreId].getter, &GetSeven);
  EXPECT_EQ(g_BuiltinVariables[scoreId].settable, 1);
  // Remakes the table from scratch; the accessors seen afterwards must have been applied again
  // from the kept rows.
  InitBuiltinVariables();
  EXPECT_EQ(BuiltinVariable_FindIndex("score"), scoreId);
  EXPECT_EQ(g_BuiltinVariables[scoreId].getter, &GetSeven);
  EXPECT_EQ(g_BuiltinVariables[scoreId].setter, &SetNothing);
  BuiltinVariableGetter getter = nullptr;
  BuiltinVariableSetter setter = nullptr;
  // This lookup goes to the kept rows rather than the table, so it finds the name that has no id.
  BuiltinVariables_FindAccessors("no_such_variable", &getter, &setter);
  EXPECT_EQ(getter, &GetSeven);
  EXPECT_EQ(setter, nullptr);
  // The instance rows the fixture gave are kept too.
  EXPECT_NE(g_BuiltinVariables[BuiltinVariable_FindIndex("x")].setter, nullptr);
}

TEST_F(BuiltinVariablesTest, EveryNameIsFoundThroughTheGrownMap) {
  // The map starts at 128 entries; the table holds more, so it has grown and re-inserted.
  ASSERT_GT(g_BuiltinVariableCount, 128);
  // Going from id to name and back must end at the same id, which also proves that no two entries
  // share a name.
  for (int32_t i = 0; i < g_BuiltinVariableCount; ++i) {
    SCOPED_TRACE(g_BuiltinVariables[i].name);
    EXPECT_EQ(BuiltinVariable_FindIndex(g_BuiltinVariables[i].name), i);
  }
  // Near misses of real names: wrong case, one past argument15, a doubled letter and a name cut by
  // its last letter. A map that compared hashes or prefixes alone could accept one of them.
  for (const char* missing : {"", "X", "argument16", "xx", "font_texture_page_siz"}) {
    SCOPED_TRACE(missing);
    EXPECT_EQ(BuiltinVariable_FindIndex(missing), -1);
  }
  // One id below the table and one just past its end: both give the placeholder text instead of
  // reading outside the entries.
  EXPECT_STREQ(BuiltinVariable_Name(-1), "<unknown built-in variable>");
  EXPECT_STREQ(BuiltinVariable_Name(g_BuiltinVariableCount), "<unknown built-in variable>");
}

TEST_F(BuiltinVariablesTest, The501stRegistrationIsRefused) {
  char name[32];
  // Fills the table from its present count up to capacity. Each name carries the id it should
  // receive, so the last one can be checked by number.
  for (int32_t i = g_BuiltinVariableCount; i < kBuiltinVariableCapacity; ++i) {
    std::snprintf(name, sizeof(name), "extra_%d", i);
    AddBuiltinVariable(name, nullptr, nullptr);
  }
  ASSERT_EQ(g_BuiltinVariableCount, kBuiltinVariableCapacity);
  AddBuiltinVariable("one_too_many", nullptr, nullptr);
  EXPECT_EQ(g_BuiltinVariableCount, kBuiltinVariableCapacity);
  EXPECT_EQ(BuiltinVariable_FindIndex("one_too_many"), -1);
  // With a capacity of 500 the ids run from 0 to 499, so this is the last registration that fitted
  // and the refused one has not disturbed it.
  EXPECT_EQ(BuiltinVariable_FindIndex("extra_499"), 499);
}

// ---- Objects ----

TEST_F(BuiltinVariablesTest, InstanceVariablesApplyToInstancesOnly) {
  CInstance* instance = NewInstance(100001, 0);
  const int32_t x = BuiltinVariable_FindIndex("x");
  RValue five = Real(5);
  // INT32_MIN as the index stands for the variable as a whole; a real index, such as the 2 used
  // for an array further down, addresses one element.
  ASSERT_TRUE(Variable_SetOnObject(instance, x, INT32_MIN, &five));
  // The write went through the built-in setter into the instance's own float field.
  EXPECT_EQ(instance->x, 5.0f);
  RValue out = Unset();
  ASSERT_TRUE(Variable_GetOnObject(instance, x, INT32_MIN, &out, false, false));
  EXPECT_EQ(out.val, 5.0);

  // A struct written with the same id gets an ordinary member.
  QBObjectBase* s = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  // A value other than 5, so that a write reaching the instance instead of the struct would show
  // in the last check.
  RValue seven = Real(7);
  ASSERT_TRUE(Variable_SetOnObject(s, x, INT32_MIN, &seven));
  ASSERT_TRUE(s->varMap.HasBlock());
  ASSERT_NE(s->FindSlot(x), nullptr);
  EXPECT_EQ(s->FindSlot(x)->val, 7.0);
  EXPECT_EQ(instance->x, 5.0f);
}

// A variable without a usable setter is refused in two ways: as a reported error naming the
// variable, or, with errors suppressed, as a plain false. The object index must keep its 3 after
// the attempt.
TEST_F(BuiltinVariablesTest, ReadOnlyInstanceVariableReportsItsName) {
  CInstance* instance = NewInstance(100001, 3);
  RValue one = Real(1);
  EXPECT_EQ(ErrorOf([&] {
              Variable_SetOnObject(instance, BuiltinVariable_FindIndex("object_index"), INT32_MIN,
                                   &one);
            }),
            "unable to set built in variable object_index\n");
  EXPECT_EQ(instance->objectIndex, 3);
  // Lets the refusal come back as a return value; TearDown switches errors on again.
  g_SuppressErrors = true;
  EXPECT_FALSE(Variable_SetOnObject(instance, BuiltinVariable_FindIndex("id"), INT32_MIN, &one));
}

TEST_F(BuiltinVariablesTest, MissingVariableFallsBackToPrototypeThenFailsOrMakesAnArray) {
  const int32_t id = VariableFindOrAddId("speedy");
  QBObjectBase* proto = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  QBObjectBase* s = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  RValue out = Unset();
  EXPECT_FALSE(Variable_GetOnObject(s, id, INT32_MIN, &out, false, false));
  // A failed read leaves the result unset.
  EXPECT_EQ(out.Kind(), kKindUnset);

  RValue three = Real(3);
  // The value is stored on the prototype alone, so the 3 read from s can only have come through
  // the prototype link.
  ASSERT_TRUE(Variable_SetOnObject(proto, id, INT32_MIN, &three));
  s->prototype = proto;
  ASSERT_TRUE(Variable_GetOnObject(s, id, INT32_MIN, &out, false, false));
  EXPECT_EQ(out.val, 3.0);
  // Unlinked again so that the lookup of the next name concerns s alone.
  s->prototype = nullptr;

  // With the create-array flag a missing variable becomes an empty array, read in write mode.
  const int32_t other = VariableFindOrAddId("grid");
  RValue element = Unset();
  // Index 2 needs three items, hence the length of 3 checked below. The result is a pointer kind
  // rather than a plain value, since the element is being fetched in order to be written.
  ASSERT_TRUE(Variable_GetOnObject(s, other, 2, &element, true, true));
  EXPECT_EQ(element.Kind(), kKindPtr);
  ASSERT_NE(s->FindSlot(other), nullptr);
  ASSERT_EQ(s->FindSlot(other)->Kind(), kKindArray);
  EXPECT_EQ(s->FindSlot(other)->pArray->length, 3);
}

// ---- Targets ----

TEST_F(BuiltinVariablesTest, TargetReadsFindTheFirstLiveInstance) {
  Room_SetCurrent(0, &room_.room);  // -3 names the active instances of the current room
  // Both instances are of type 3, whose parent is 2, so target 2 finds them only by way of
  // inheritance.
  test::DefineObjectType(2, "obj_parent", -1);
  test::DefineObjectType(3, "obj_child", 2);
  const int32_t hp = VariableFindOrAddId("hp");
  // Made first and given no hp: a search that stopped at the destroyed instance would fail to read
  // the variable.
  CInstance* dead = NewInstance(100001, 3);
  CInstance* live = NewInstance(100002, 3);
  dead->instanceFlags = kInstanceFlagDestroyed;
  RValue ten = Real(10);
  ASSERT_TRUE(Variable_SetOnObject(live, hp, INT32_MIN, &ten));
  RValue out = Unset();
  // The same instance by parent type, own type, all instances and instance id.
  for (int32_t target : {2, 3, kTargetAll, 100002}) {
    SCOPED_TRACE(target);
    ASSERT_TRUE(Variable_GetOnTarget(target, hp, INT32_MIN, &out, false, false));
    EXPECT_EQ(out.val, 10.0);
    EXPECT_FALSE(g_VariableTargetNotFound);
  }
  // An undefined type, the destroyed instance, an id nobody has and a negative target that matches
  // no instance. The flag tells a missing target from a target that merely lacks the variable.
  for (int32_t target : {4, 100001, 100009, -4}) {
    SCOPED_TRACE(target);
    EXPECT_FALSE(Variable_GetOnTarget(target, hp, INT32_MIN, &out, false, false));
    EXPECT_TRUE(g_VariableTargetNotFound);
  }
}

TEST_F(BuiltinVariablesTest, TargetWritesReachEveryInstanceOrReport) {
  test::DefineObjectType(3, "obj_enemy", -1);
  const int32_t hp = VariableFindOrAddId("hp");
  CInstance* a = NewInstance(100001, 3);
  CInstance* b = NewInstance(100002, 3);
  RValue five = Real(5);
  // Unlike a read, which takes the first live instance, a write by type goes to both instances.
  ASSERT_TRUE(Variable_SetOnTarget(3, hp, INT32_MIN, &five));
  EXPECT_EQ(a->FindSlot(hp)->val, 5.0);
  EXPECT_EQ(b->FindSlot(hp)->val, 5.0);

  struct Row {
    int32_t target;
    const char* error;
  };
  // An object index gets its type name in the message, here '(null)' because type 4 is not
  // defined; a number in the instance id range is reported without a name.
  const Row rows[] = {
      {4, "Unable to find any instance for object index '4' name '(null)'"},
      {100007, "Unable to find any instance for object index '100007'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    EXPECT_EQ(ErrorOf([&] { Variable_SetOnTarget(row.target, hp, INT32_MIN, &five); }),
              row.error);
  }
  // All instances: silent without a room, reported in a room with no instances.
  room_.room.DeleteActiveInstances();
  EXPECT_FALSE(Variable_SetOnTarget(kTargetAll, hp, INT32_MIN, &five));
  Room_SetCurrent(0, &room_.room);
  EXPECT_EQ(ErrorOf([&] { Variable_SetOnTarget(kTargetAll, hp, INT32_MIN, &five); }),
            "Unable to find any instance for object index '-3'");
}

// With the world's table empty the script core finds no instance, walks nothing and names no
// type, even while the instances exist.
TEST_F(BuiltinVariablesTest, EmptyWorldHooksFindNothing) {
  test::DefineObjectType(3, "obj_enemy", -1);
  CInstance* a = NewInstance(100001, 3);
  Room_SetCurrent(0, &room_.room);
  const int32_t hp = VariableFindOrAddId("hp");
  // The hooks are global and TearDown does not restore them, so the test keeps a copy.
  const VMWorldHooks saved = g_VMWorldHooks;
  g_VMWorldHooks = VMWorldHooks{};
  RValue five = Real(5);
  RValue read = Real(1);
  EXPECT_FALSE(Variable_GetOnTarget(100001, hp, INT32_MIN, &read, false, false));
  EXPECT_TRUE(g_VariableTargetNotFound);
  // Type 3 is defined, yet its name reads '(null)': names too are fetched through the hooks.
  EXPECT_EQ(ErrorOf([&] { Variable_SetOnTarget(3, hp, INT32_MIN, &five); }),
            "Unable to find any instance for object index '3' name '(null)'");
  EXPECT_EQ(ErrorOf([&] { Variable_SetOnTarget(100001, hp, INT32_MIN, &five); }),
            "Unable to find any instance for object index '100001'");
  // No room is current to the script core: writing to every instance is silent.
  EXPECT_EQ(ErrorOf([&] { EXPECT_FALSE(Variable_SetOnTarget(kTargetAll, hp, INT32_MIN, &five)); }),
            "");
  // None of the writes above reached the instance, which never got the variable.
  EXPECT_EQ(a->FindSlot(hp), nullptr);
  bool notFound = false;
  EXPECT_STREQ(Script_DescribeObject(100001, nullptr, nullptr, &notFound), "<unknown_object>");
  EXPECT_TRUE(notFound);
  // Put back before the last writes, which show that the instance was there all along. The checks
  // since the swap are EXPECTs, so a failure among them cannot return early and leave the empty
  // hooks to later tests.
  g_VMWorldHooks = saved;
  ASSERT_TRUE(Variable_SetOnTarget(100001, hp, INT32_MIN, &five));
  EXPECT_EQ(a->FindSlot(hp)->val, 5.0);
}

TEST_F(BuiltinVariablesTest, DescribeNamesWhatATargetDenotes) {
  test::DefineObjectType(3, "obj_enemy", -1);
  CInstance* a = NewInstance(100001, 3);
  QBObjectBase* s = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  // A generated name like this is described simply as "struct", while the script prefix of the
  // second name is stripped to leave "Vector".
  s->SetClassName("___struct___12");
  QBObjectBase* t = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  t->SetClassName("kxl_Script_Vector");
  bool notFound = false;
  EXPECT_STREQ(Script_DescribeObject(100001, nullptr, nullptr, &notFound), "obj_enemy");
  EXPECT_FALSE(notFound);
  // Target -1 selects the first object passed and -2 the second. The other argument is the
  // instance, so picking the wrong one would answer "obj_enemy".
  EXPECT_STREQ(Script_DescribeObject(-1, reinterpret_cast<CInstance*>(s), a, &notFound), "struct");
  EXPECT_STREQ(Script_DescribeObject(-2, a, reinterpret_cast<CInstance*>(t), &notFound), "Vector");
  EXPECT_STREQ(Script_DescribeObject(100005, nullptr, nullptr, &notFound), "<unknown_object>");
  EXPECT_TRUE(notFound);
}

// ---- Globals and the scope chain ----

TEST_F(BuiltinVariablesTest, GlobalWrittenByAssignmentIsConfigurableAndUnsettable) {
  const int32_t g = VariableFindOrAddGlobalId("lives_left");
  // The global object has 8 slots and a global's id is its slot index, so valid ids are 0 to 7.
  Global_Create(8);
  RValue three = Real(3);
  ASSERT_TRUE(Global_SetVariable(g, INT32_MIN, &three));
  EXPECT_EQ(g_pGlobalObject->slots[g].flags, kFlagsAllMember);
  RValue out = Unset();
  ASSERT_TRUE(ScopeChain_GetVariable(g, INT32_MIN, &out));
  EXPECT_EQ(out.val, 3.0);
  EXPECT_TRUE(ScopeChain_UnsetVariable(g, INT32_MIN));
  // Unsetting empties the slot but leaves it in place, so the id stays usable for the next write.
  EXPECT_EQ(g_pGlobalObject->slots[g].Kind(), kKindUnset);

  // A cell without the configurable bit stays.
  ASSERT_TRUE(ScopeChain_SetVariable(g, INT32_MIN, &three));
  // Only the writable bit is left, so the value may still be changed but not unset.
  g_pGlobalObject->slots[g].flags = kFlagWritable;
  EXPECT_FALSE(ScopeChain_UnsetVariable(g, INT32_MIN));
  // Ids outside the global object's slots are refused, not read.
  EXPECT_FALSE(Global_GetVariable(8, INT32_MIN, &out, false, false));
  EXPECT_FALSE(Global_SetVariable(-1, INT32_MIN, &three));
}

TEST_F(BuiltinVariablesTest, GlobalObjectIsARootUntilForgotten) {
  QBObjectBase* global = Global_Create(8);
  ASSERT_NE(global, nullptr);
  // Noted while the object is alive: after the last collection only its table slot may be looked
  // at, and the old pointer compared but not followed.
  const int32_t index = global->tableIndex;
  ASSERT_GE(index, 0);
  GC_Collect();
  EXPECT_EQ(g_GCSlotTable.slots[static_cast<size_t>(index)], global) << "a live game keeps its globals";
  // A restart forgets the old game's global object; the next full collection frees it (it must
  // not stay in the root set, neither kept alive nor read after being freed).
  Global_Forget();
  // The oldest generation's set must have dropped the object before the collection runs, otherwise
  // it would still be treated as a root.
  EXPECT_FALSE(g_GCGenerations[kGCGenerationCount - 1].set.Contains(global));
  GC_Collect();
  EXPECT_NE(g_GCSlotTable.slots[static_cast<size_t>(index)], global);
}

TEST_F(BuiltinVariablesTest, UnsetGlobalNamedLikeABuiltinFunctionIsAMethod) {
  // The function is registered under the very name the global takes next; plain_global has no such
  // function and serves as the contrast.
  CodeRegisterBuiltin("stub_function", &F_Stub, 0, false);
  const int32_t g = VariableFindOrAddGlobalId("stub_function");
  const int32_t plain = VariableFindOrAddGlobalId("plain_global");
  Global_Create(8);
  RValue out = Unset();
  // Nothing was ever assigned to this global, so the function object comes from the name alone.
  ASSERT_TRUE(Global_GetVariable(g, INT32_MIN, &out, false, false));
  ASSERT_EQ(out.Kind(), kKindObject);
  ASSERT_EQ(out.pObj->objectKind, kObjectKindFunction);
  RValue out2 = Unset();
  Global_GetVariable(plain, INT32_MIN, &out2, false, false);
  EXPECT_EQ(out2.Kind(), kKindUnset);
}

TEST_F(BuiltinVariablesTest, GlobalFlagBytesAreBoundsChecked) {
  // The ids straddle 100000 and 110000 on both sides and add a negative one, zero and the largest
  // int. Each must read as 0.
  for (int32_t id : {-5, 0, 99999, 100000, 109999, 110000, INT32_MAX}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(GlobalFlag_Get(id), 0);
  }
}

// ---- Legacy global block ----

TEST_F(BuiltinVariablesTest, LegacyGlobalBlockRoundTripsAndRefusesOtherLayouts) {
  const int32_t a = VariableFindOrAddGlobalId("a");
  const int32_t b = VariableFindOrAddGlobalId("b");
  // Four slots for two globals leave room for the third one added near the end.
  Global_Create(4);
  RValue one = Real(1.5);
  RValue two = Real(-2);
  Global_SetVariable(a, INT32_MIN, &one);
  Global_SetVariable(b, INT32_MIN, &two);
  IBuffer saved;
  Globals_SaveLegacy(&saved);

  // Changed after saving, so that the 1.5 seen later must come from the block.
  RValue zero = Real(0);
  Global_SetVariable(a, INT32_MIN, &zero);
  // Saving left the buffer's position at the end; loading has to start from the beginning.
  saved.Seek(0, 0);
  ASSERT_TRUE(Globals_LoadLegacy(&saved));
  EXPECT_EQ(g_pGlobalObject->slots[a].val, 1.5);
  EXPECT_EQ(g_pGlobalObject->slots[b].val, -2.0);
  EXPECT_EQ(GlobalFlag_Get(100000), 0);

  // A block saved with another number of globals changes nothing.
  VariableFindOrAddGlobalId("c");
  // Zeroed again so that a partial load would show as 1.5.
  Global_SetVariable(a, INT32_MIN, &zero);
  saved.Seek(0, 0);
  EXPECT_EQ(ErrorOf([&] { Globals_LoadLegacy(&saved); }), "Save game format has changed");
  EXPECT_EQ(g_pGlobalObject->slots[a].val, 0.0);
}

// Builds the block by hand in the order the loader reads it: the number of globals, one serialised
// value for each, then the number of flags.
TEST_F(BuiltinVariablesTest, LegacyBlockWithHostileFlagCountIsRefused) {
  VariableFindOrAddGlobalId("a");
  Global_Create(2);
  IBuffer block;
  RValue v = Real(1);
  block.Write(kBufferS32, &v);  // one global
  RValue undefined;
  RValue_SetUndefined(&undefined);
  RValueSerialise(&undefined, &block);
  RValue huge = Real(2000000000);
  // No flag bytes follow, so the loader has to turn the count down instead of reading that many.
  block.Write(kBufferS32, &huge);  // flag count far beyond the data
  block.Seek(0, 0);
  // With errors suppressed the refusal arrives as false, and the flag checked last is still 0.
  g_SuppressErrors = true;
  EXPECT_FALSE(Globals_LoadLegacy(&block));
  EXPECT_EQ(GlobalFlag_Get(100000), 0);
}

}  // namespace

}  // namespace builtin_variables_test
