// The pushes of string constants (push.s) and their widening to string values (conv.s.v) that
// the pre-decoder gives handlers of their own must behave as the general handlers: each program
// runs through the decoded handlers and through the debug loop, with the same result text,
// error text and string counts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/assembler.h"
#include "support/vm_world.h"
#include "value/ref_string.h"
#include "value/rvalue.h"
#include "vm/code.h"
#include "vm/interpreter.h"
#include "vm/string_table.h"

namespace string_constant_fast_test {

namespace {

const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

struct TextOutcome {
  bool threw = false;
  std::string error;
  uint32_t kind = 0;
  std::string text;
  int32_t tableRefs = -1;  // references of string constant 0's record after the run
};

TextOutcome RunRecorded(CCode* code, bool general) {
  TextOutcome o;
  RValue result;
  RValue_SetUndefined(&result);
  o.threw = test::RunCodeOneWay(code, general, nullptr, &result, 0, nullptr, &o.error);
  o.kind = result.Kind();
  if (o.kind == kKindString && result.pRefString != nullptr && result.pRefString->text != nullptr) {
    o.text = result.pRefString->text;
  }
  RValue_Free(&result);
  if (GameFile_StringCount() > 0) {
    RefString* record = GameFile_StringRecord(0);
    o.tableRefs = record->refs - 1;  // less the one just taken
    RValue released{};
    released.pRefString = record;
    released.kind = kKindString;
    RValue_Free(&released);
  }
  return o;
}

class StringConstantFastTest : public ::testing::Test {
 protected:
  void SetUp() override { test::StartVMWorld(); }
  void TearDown() override {
    EXPECT_EQ(VM_CurrentFrame, nullptr);
    test::StopVMWorld();
  }
};

TEST_F(StringConstantFastTest, PushesAndWideningsMatchTheGeneralHandlers) {
  const struct {
    const char* name;
    const char* program;
    bool threw;
    const char* text;  // the result's text when it runs through
  } rows[] = {
      {"one push returned", "push.s \"ab\"\nret.s\n", false, "ab"},
      {"a constant pushed twice", "push.s \"ab\"\npush.s \"ab\"\nadd.s.s\nret.s\n", false, "abab"},
      {"widened, stored and read back",
       "push.s \"ab\"\nconv.s.v\npop.v.v local.a\npush.s \"cd\"\nconv.s.v\npushlocal.v local.a\n"
       "add.v.v\nret.v\n",
       false, "cdab"},
      {"pushed in a loop", "pushint.e 0\npop.v.i local.i\npush.s \"\"\nconv.s.v\npop.v.v local.t\n"
                           "top:\npushlocal.v local.i\npushint.e 3\nset.i.v lt\nbf done\n"
                           "pushlocal.v local.t\npush.s \"ab\"\nconv.s.v\nadd.v.v\npop.v.v local.t\n"
                           "pushlocal.v local.i\npushint.e 1\nadd.i.v\npop.v.v local.i\nb top\n"
                           "done:\npushlocal.v local.t\nret.v\n",
       false, "ababab"},
      {"a constant on the left of joins stored over a local",
       "pushint.e 0\npop.v.i local.i\npush.s \"\"\nconv.s.v\npop.v.v local.t\n"
       "top:\npushlocal.v local.i\npushint.e 3\nset.i.v lt\nbf done\n"
       "push.s \"ab\"\npushlocal.v local.t\nadd.v.s\npop.v.v local.t\n"
       "pushlocal.v local.i\npushint.e 1\nadd.i.v\npop.v.v local.i\nb top\n"
       "done:\npushlocal.v local.t\nret.v\n",
       false, "ababab"},
      {"a widened constant dropped", "push.s \"ab\"\nconv.s.v\npopz.v\npush.s \"ab\"\nret.s\n", false,
       "ab"},
      {"an index past the table", "push.s \"ab\"\nconv.s.v\npopz.v\n.word 0xC0060000\n.word 7\nret.s\n", true,
       ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    test::AsmCode code;
    ASSERT_TRUE(code.Load(r.program, 8, 0)) << code.error();
    // Twice each way: the first push of a constant makes its record, later ones share it.
    for (int pass = 0; pass < 2; ++pass) {
      const TextOutcome fast = RunRecorded(code.code(), false);
      const TextOutcome general = RunRecorded(code.code(), true);
      EXPECT_EQ(fast.threw, r.threw) << fast.error;
      EXPECT_EQ(fast.threw, general.threw);
      EXPECT_EQ(fast.error, general.error);
      EXPECT_EQ(fast.kind, general.kind);
      EXPECT_EQ(fast.text, general.text);
      if (!r.threw) {
        EXPECT_EQ(fast.text, r.text);
      }
      // Only the table holds the constant's record once the run is over.
      EXPECT_EQ(fast.tableRefs, 1);
      EXPECT_EQ(general.tableRefs, 1);
    }
    if (r.threw) {
      const TextOutcome o = RunRecorded(code.code(), false);
      EXPECT_EQ(o.error.rfind("Push :: string index 7 outside the string table (", 0), 0u) << o.error;
    }
  }
}

// A constant's record is marked as the table's while the table holds it; a value that holds it
// on once the table is replaced holds a record like any other.
TEST_F(StringConstantFastTest, TheTableMarksItsRecordsOnlyWhileItHoldsThem) {
  test::AsmCode code;
  ASSERT_TRUE(code.Load("push.s \"ab\"\nret.s\n", 8, 0)) << code.error();
  RefString* record = GameFile_StringRecord(0);
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(RefString_IsConstant(record));
  EXPECT_EQ(record->refs, 2);
  GameFile_SetStringTable(nullptr, nullptr, 0);
  EXPECT_FALSE(RefString_IsConstant(record));
  EXPECT_EQ(record->refs, 1);
  EXPECT_STREQ(record->text, "ab");
  RefString_Release(record);
}

}  // namespace

}  // namespace string_constant_fast_test
