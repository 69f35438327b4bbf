// The built-in table: registration order and growth, lookup priority (script, extension,
// built-in), duplicates, handler swaps, long names and clearing.
#include "vm/builtins.h"

#include <gtest/gtest.h>

#include <string>

#include "vm/extension_functions.h"
#include "vm/scripts.h"

namespace builtins_test {

namespace {

// Handlers A and B are told apart by address alone. No test in this suite calls them, so storing a
// number without setting the result's kind is enough.
void HandlerA(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { result.val = 1; }
void HandlerB(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { result.val = 2; }

// The built-in table, the script list and the extension list are process-wide. Emptying them
// before and after each test is what lets the tests expect exact ids such as 0 or 100001.
class BuiltinsTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    CodeClearBuiltins();
    Script_Init();
    Extension_Clear();
  }
};

TEST_F(BuiltinsTest, EntriesKeepTheirFieldsAndIndexIsTheFunctionId) {
  CodeRegisterBuiltin("draw_sprite", HandlerA, 4, true);
  CodeRegisterBuiltin("random", HandlerB, -1, false);
  ASSERT_EQ(g_BuiltinCount, 2);
  const BuiltinFunctionEntry& e = g_BuiltinFunctions[1];
  EXPECT_STREQ(e.name, "random");
  EXPECT_EQ(e.handler, HandlerB);
  EXPECT_EQ(e.argc, -1);
  // The reserved field is -1 whatever the last argument of the registration was: it is false here,
  // and true for the entries checked in the growth test.
  EXPECT_EQ(e.reserved, -1);

  int32_t id = -1;
  EXPECT_TRUE(CodeFindFunctionId("draw_sprite", &id));
  EXPECT_EQ(id, 0);
  EXPECT_TRUE(CodeFindFunctionId("random", &id));
  EXPECT_EQ(id, 1);
  EXPECT_EQ(CodeBuiltinEntry(1), &g_BuiltinFunctions[1]);
  // Index 2 equals the count, so it is the first one past the end. Both it and a negative index
  // give null.
  EXPECT_EQ(CodeBuiltinEntry(2), nullptr);
  EXPECT_EQ(CodeBuiltinEntry(-1), nullptr);
}

TEST_F(BuiltinsTest, UnknownNullAndEmptyNamesGiveFalseAndMinusOne) {
  CodeRegisterBuiltin("abs", HandlerA, 1, true);
  // The last three names show that matching is exact: case counts, a prefix does not match and a
  // trailing space is not trimmed.
  for (const char* name : {static_cast<const char*>(nullptr), "", "ABS", "ab", "abs "}) {
    SCOPED_TRACE(name != nullptr ? name : "(null)");
    // Starting at 7 proves that a failed lookup writes -1 itself and does not just leave the
    // output alone.
    int32_t id = 7;
    EXPECT_FALSE(CodeFindFunctionId(name, &id));
    EXPECT_EQ(id, -1);
  }
}

TEST_F(BuiltinsTest, ScriptShadowsExtensionWhichShadowsBuiltin) {
  // Fillers in each list keep the expected ids distinct. "shared" is built-in 1, extension
  // function 1 and script 2, so a wrong priority would give 1 or 500001 instead of 100002.
  CodeRegisterBuiltin("filler", HandlerA, 0, true);
  CodeRegisterBuiltin("shared", HandlerA, 0, true);
  CodeRegisterBuiltin("ext_and_builtin", HandlerA, 0, true);
  Extension_DefineFunction("other_ext");
  Extension_DefineFunction("shared");
  Extension_DefineFunction("ext_and_builtin");
  Script_Add("first");
  // The empty slot still takes an index, which is why "shared" becomes script 2 and not 1.
  Script_Add(nullptr);  // an empty slot
  Script_Add("shared");

  int32_t id = -1;
  EXPECT_TRUE(CodeFindFunctionId("shared", &id));
  EXPECT_EQ(id, 100000 + 2);
  EXPECT_TRUE(CodeFindFunctionId("ext_and_builtin", &id));
  EXPECT_EQ(id, 500000 + 2);
  EXPECT_TRUE(CodeFindFunctionId("filler", &id));
  EXPECT_EQ(id, 0);
}

TEST_F(BuiltinsTest, TwoScriptsOfOneNameResolveToTheLater) {
  Script_Add("dup");
  Script_Add("dup");
  int32_t id = -1;
  EXPECT_TRUE(CodeFindFunctionId("dup", &id));
  // Scripts differ from built-ins here: of two equal script names the later wins, of two equal
  // built-in names the first.
  EXPECT_EQ(id, 100001);
}

TEST_F(BuiltinsTest, SecondRegistrationOfANameIsNeverFoundButKeepsItsIndex) {
  CodeRegisterBuiltin("twice", HandlerA, 1, true);
  CodeRegisterBuiltin("twice", HandlerB, 2, true);
  int32_t id = -1;
  EXPECT_TRUE(CodeFindFunctionId("twice", &id));
  EXPECT_EQ(id, 0);
  const char* name = nullptr;
  BuiltinHandler handler = nullptr;
  int32_t argc = 0;
  CodeGetBuiltinInfo(1, &name, &handler, &argc);
  EXPECT_STREQ(name, "twice");
  EXPECT_EQ(handler, HandlerB);
  EXPECT_EQ(argc, 2);
}

TEST_F(BuiltinsTest, TableGrowsBy500AndKeepsEarlierEntries) {
  for (int i = 0; i < 500; ++i) {
    // The name is a temporary that dies at the end of this statement, so the table has to hold its
    // own copy for the later comparisons to work. The argument count doubles as a tag for the
    // entry.
    CodeRegisterBuiltin(("f" + std::to_string(i)).c_str(), i % 2 ? HandlerA : HandlerB, i, true);
  }
  EXPECT_EQ(g_BuiltinCapacity, 500);
  CodeRegisterBuiltin("f500", HandlerA, 500, true);
  EXPECT_EQ(g_BuiltinCapacity, 1000);
  ASSERT_EQ(g_BuiltinCount, 501);
  // Steps of 50 visit 11 entries, from 0 up to 500, the entry whose registration made the table
  // grow.
  for (int i = 0; i <= 500; i += 50) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(g_BuiltinFunctions[i].name, ("f" + std::to_string(i)).c_str());
    EXPECT_EQ(g_BuiltinFunctions[i].argc, i);
    EXPECT_EQ(g_BuiltinFunctions[i].reserved, -1);
    int32_t id = -1;
    EXPECT_TRUE(CodeFindFunctionId(g_BuiltinFunctions[i].name, &id));
    EXPECT_EQ(id, i);
  }
}

TEST_F(BuiltinsTest, GetBuiltinInfoLeavesOutputsAloneForABadIndex) {
  CodeRegisterBuiltin("only", HandlerA, 3, true);
  // With one entry only index 0 is valid, so these are one below, one past the end and far
  // outside.
  for (int32_t index : {-1, 1, 100000}) {
    SCOPED_TRACE(index);
    const char* name = "unchanged";
    BuiltinHandler handler = HandlerB;
    int32_t argc = 42;
    CodeGetBuiltinInfo(index, &name, &handler, &argc);
    EXPECT_STREQ(name, "unchanged");
    EXPECT_EQ(handler, HandlerB);
    EXPECT_EQ(argc, 42);
  }
}

TEST_F(BuiltinsTest, SetHandlerReplacesTheFirstMatchOnly) {
  CodeRegisterBuiltin("ds_grid_get", HandlerA, 3, true);
  CodeRegisterBuiltin("ds_grid_get", HandlerA, 3, true);
  CodeSetBuiltinHandler("ds_grid_get", HandlerB);
  EXPECT_EQ(g_BuiltinFunctions[0].handler, HandlerB);
  EXPECT_EQ(g_BuiltinFunctions[1].handler, HandlerA);
  // A name that is not registered and a null name both change nothing.
  CodeSetBuiltinHandler("missing", HandlerB);
  CodeSetBuiltinHandler(nullptr, HandlerB);
  EXPECT_EQ(g_BuiltinFunctions[1].handler, HandlerA);
}

// A 64-character name does not fit the 64-byte field with its terminator: the field keeps 63
// characters and a terminator, and the whole name still resolves and is reported whole.
TEST_F(BuiltinsTest, NameLongerThanTheFieldIsCutInTheFieldButFoundWhole) {
  const std::string longName = "switch_irsensor_moment_config_set_preprocess_intensity_threshold";
  ASSERT_EQ(longName.size(), 64u);
  CodeRegisterBuiltin("before", HandlerA, 0, true);
  CodeRegisterBuiltin(longName.c_str(), HandlerB, 2, true);
  // This third entry equals the cut text of entry 1. A lookup that compared the 64-byte field
  // would stop at index 1 for the short name instead of reaching index 2.
  CodeRegisterBuiltin(longName.substr(0, 63).c_str(), HandlerA, 1, true);

  EXPECT_EQ(std::string(g_BuiltinFunctions[1].name), longName.substr(0, 63));
  int32_t id = -1;
  EXPECT_TRUE(CodeFindFunctionId(longName.c_str(), &id));
  EXPECT_EQ(id, 1);
  // The cut text is a different name: it finds the entry registered under it.
  EXPECT_TRUE(CodeFindFunctionId(longName.substr(0, 63).c_str(), &id));
  EXPECT_EQ(id, 2);

  const char* name = nullptr;
  BuiltinHandler handler = nullptr;
  int32_t argc = 0;
  CodeGetBuiltinInfo(1, &name, &handler, &argc);
  EXPECT_EQ(std::string(name), longName);

  g_pCurrentBuiltin = &g_BuiltinFunctions[1];
  EXPECT_EQ(std::string(CodeCurrentBuiltinName()), longName);
  g_pCurrentBuiltin = &g_BuiltinFunctions[0];
  EXPECT_STREQ(CodeCurrentBuiltinName(), "before");
  // The pointer aims into the table that TearDown clears, so it must not stay set after the test.
  // Null also gives an empty name rather than a null one.
  g_pCurrentBuiltin = nullptr;
  EXPECT_STREQ(CodeCurrentBuiltinName(), "");
}

TEST_F(BuiltinsTest, ClearEmptiesTheTableAndRegistrationStartsAgainAtZero) {
  const BuiltinDef group[] = {{"a", HandlerA, 1}, {"b", HandlerB, 2}, {"c", HandlerA, -1}};
  CodeRegisterBuiltins(group, 3);
  ASSERT_EQ(g_BuiltinCount, 3);
  EXPECT_STREQ(g_BuiltinFunctions[2].name, "c");
  EXPECT_EQ(g_BuiltinFunctions[2].argc, -1);
  CodeClearBuiltins();
  EXPECT_EQ(g_BuiltinFunctions, nullptr);
  EXPECT_EQ(g_BuiltinCount, 0);
  EXPECT_EQ(g_BuiltinCapacity, 0);
  int32_t id = 0;
  EXPECT_FALSE(CodeFindFunctionId("a", &id));
  CodeRegisterBuiltin("b", HandlerB, 2, true);
  EXPECT_TRUE(CodeFindFunctionId("b", &id));
  // "b" had index 1 before the clear and gets 0 now, so neither the old count nor the old name
  // lookup survives.
  EXPECT_EQ(id, 0);
}

}  // namespace

}  // namespace builtins_test
