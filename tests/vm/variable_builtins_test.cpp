// The variable and struct built-ins on states scripts cannot reach directly: a member whose cell
// was made by a read and left unset, members a struct inherits from its prototype, and the
// cell pool after removals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/thread.h"
#include "support/values.h"
#include "support/vm_environment.h"
#include "value/array.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/variable_names.h"
#include "vm/errors.h"
#include "vm/variable_builtins.h"

namespace variable_builtins_test {

namespace {

const auto* const g_freeAtExit = test::AddFreeObjectsAtExit();

class VariableBuiltinsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Thread_MarkMainThread();
    GC_Init();
    VariableTablesInit(8, 8);
    InitBuiltinVariables();
    g_SuppressErrors = false;
  }
  void TearDown() override {
    BuiltinVariables_Free();
    VariableTablesFree();
  }

  // Calls 'handler' with the object value and the name; the result as a real (bools too).
  double Call(BuiltinHandler handler, QBObjectBase* object, const char* name) {
    test::Str text(name);
    std::vector<RValue> args = {test::Object(object), text.v};
    RValue result;
    RValue_SetUndefined(&result);
    handler(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    const double value = result.Kind() == kKindUndefined ? -99 : result.val;
    RValue_Free(&result);
    return value;
  }
};

QBObjectBase* NewStruct() { return QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false); }

TEST_F(VariableBuiltinsTest, AnUnsetMemberExistsIsListedAndReadsUndefinedUntilRemoved) {
  QBObjectBase* s = NewStruct();
  s->GetSlot(VariableIdByNameOrAdd("ghost"));  // what a read of a missing member leaves
  EXPECT_EQ(Call(F_VariableStructExists, s, "ghost"), 1);
  EXPECT_EQ(Call(F_VariableStructGet, s, "ghost"), -99);  // undefined

  RValue subject = test::Object(s);
  RValue names;
  RValue_SetUndefined(&names);
  F_VariableStructGetNames(names, nullptr, nullptr, 1, &subject);
  ASSERT_EQ(names.Kind(), kKindArray);
  ASSERT_EQ(names.pArray->length, 1);
  EXPECT_STREQ(names.pArray->Item(0)->pRefString->text, "ghost");
  RValue_Free(&names);

  ASSERT_EQ(s->varMap.Count(), 1);
  Call(F_VariableStructRemove, s, "ghost");
  EXPECT_EQ(s->varMap.Count(), 0);  // the entry went out of the map
  EXPECT_EQ(Call(F_VariableStructExists, s, "ghost"), 0);
  RValue count;
  F_VariableStructNamesCount(count, nullptr, nullptr, 1, &subject);
  EXPECT_EQ(count.val, 0);
}

// "speed" is also a built-in instance variable: a member added by name is still found.
TEST_F(VariableBuiltinsTest, InheritedMembersExistAndReadButAreNotOwnNames) {
  QBObjectBase* proto = NewStruct();
  QBObjectBase* s = NewStruct();
  s->prototype = proto;
  proto->AddRealMember("speed", 4, kFlagsAllMember);
  EXPECT_EQ(Call(F_VariableStructExists, s, "speed"), 1);
  EXPECT_EQ(Call(F_VariableStructGet, s, "speed"), 4);
  RValue subject = test::Object(s);
  RValue count;
  F_VariableStructNamesCount(count, nullptr, nullptr, 1, &subject);
  EXPECT_EQ(count.val, 0);
  // Removing from the struct leaves the prototype's member alone.
  Call(F_VariableStructRemove, s, "speed");
  EXPECT_EQ(Call(F_VariableStructGet, s, "speed"), 4);
  EXPECT_TRUE(Object_VariableExists(proto, "speed"));
  EXPECT_FALSE(Object_VariableExists(nullptr, "speed"));
  EXPECT_FALSE(Object_VariableExists(s, nullptr));
}

TEST_F(VariableBuiltinsTest, SuppressedInternalNameErrorLetsTheSetGoOn) {
  QBObjectBase* s = NewStruct();
  g_SuppressErrors = true;
  test::Str name("@@inner");
  std::vector<RValue> args = {test::Object(s), name.v, test::Real(6)};
  RValue result;
  RValue_SetUndefined(&result);
  F_VariableStructSetPre(result, nullptr, nullptr, 3, args.data());
  EXPECT_EQ(result.val, 6);
  EXPECT_EQ(Call(F_VariableStructGet, s, "@@inner"), 6);
  g_SuppressErrors = false;
}

}  // namespace

}  // namespace variable_builtins_test
