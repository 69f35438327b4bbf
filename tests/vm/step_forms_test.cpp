// The forms' table read as data: each row names a known family and a shape, and the rows' labels
// tile the dispatch label numbers in order, so a form number finds its row and a row its first
// label (the number its steps hold).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "support/assembler.h"
#include "support/vm_world.h"
#include "value/rvalue.h"
#include "vm/code.h"
#include "vm/interpreter.h"
#include "vm/step_census.h"

namespace step_forms_test {

namespace {

TEST(StepFormsTest, EveryRowNamesAKnownFamilyAndAShape) {
  std::set<std::string> families;
  for (int f = 0; f < VM_StepFamilyCount(); ++f) families.insert(VM_StepFamilyName(f));
  ASSERT_EQ(families.size(), static_cast<size_t>(VM_StepFamilyCount())) << "a family twice";
  ASSERT_GT(VM_StepFormCount(), 0);
  for (int row = 0; row < VM_StepFormCount(); ++row) {
    SCOPED_TRACE(VM_StepFormName(row));
    ASSERT_NE(VM_StepFormFamily(row), nullptr);
    EXPECT_EQ(families.count(VM_StepFormFamily(row)), 1u) << VM_StepFormFamily(row);
    ASSERT_NE(VM_StepFormShape(row), nullptr);
    EXPECT_GT(std::strlen(VM_StepFormShape(row)), 0u);
  }
  EXPECT_EQ(VM_StepFormName(VM_StepFormCount()), nullptr);
  EXPECT_EQ(VM_StepFormFamily(-1), nullptr);
  EXPECT_EQ(VM_StepFamilyName(VM_StepFamilyCount()), nullptr);
}

TEST(StepFormsTest, RowsTileTheLabelNumbersInOrder) {
  int next = 0;
  for (int row = 0; row < VM_StepFormCount(); ++row) {
    SCOPED_TRACE(VM_StepFormName(row));
    ASSERT_GE(VM_StepFormLabels(row), 1);
    ASSERT_EQ(VM_StepFormFirstLabel(row), next);
    for (int n = 0; n < VM_StepFormLabels(row); ++n) {
      ASSERT_EQ(VM_StepFormRowOfLabel(next + n), row) << "label " << next + n;
    }
    next += VM_StepFormLabels(row);
  }
  EXPECT_EQ(next, VM_StepFormLabelCount());
  EXPECT_EQ(VM_StepFormRowOfLabel(-1), -1);
  EXPECT_EQ(VM_StepFormRowOfLabel(VM_StepFormLabelCount()), -1);
}

// The census (a build with KR_STEP_CENSUS): a loop's steps are counted where they enter their
// forms, a fast form whose guard fails counts a decline, and only rows marked as declining do.
class StepCensusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!VM_StepCensusEnabled()) GTEST_SKIP() << "built without KR_STEP_CENSUS";
    test::StartVMWorld();
    VM_StepCensusReset();
  }
  void TearDown() override {
    if (VM_StepCensusEnabled()) test::StopVMWorld();
  }
  static int RowNamed(const char* name) {
    for (int row = 0; row < VM_StepFormCount(); ++row) {
      if (std::strcmp(VM_StepFormName(row), name) == 0) return row;
    }
    return -1;
  }
  static RValue Run(const std::string& text) {
    test::AsmCode code;
    EXPECT_TRUE(code.Load(text, 4, 0)) << code.error();
    RValue result;
    RValue_SetUndefined(&result);
    VM_RunCode(code.code(), nullptr, nullptr, &result, nullptr, 0, nullptr);
    return result;
  }
};

TEST_F(StepCensusTest, CountsEntriesAndDeclinesByRow) {
  // s += i for i below 100: the sum is two locals' real addition into a local.
  const RValue sum = Run(
      "push.d 0\npop.v.d local.s\npush.d 0\npop.v.d local.i\n"
      "loop:\npushlocal.v local.s\npushlocal.v local.i\nadd.v.v\npop.v.v local.s\n"
      "pushlocal.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\n"
      "pushlocal.v local.i\npush.d 100\nset.d.v lt\nbt loop\n"
      "pushlocal.v local.s\nret.v\n");
  ASSERT_EQ(sum.Kind(), kKindReal);
  EXPECT_EQ(sum.val, 4950.0);
  const int binary = RowNamed("BinaryFast");
  ASSERT_GE(binary, 0);
  EXPECT_GE(VM_StepCensusEntries(binary), 100u);
  uint64_t entries = 0;
  for (int row = 0; row < VM_StepFormCount(); ++row) entries += VM_StepCensusEntries(row);
  EXPECT_GE(VM_StepCensusSteps(), 100u);
  EXPECT_GE(entries, VM_StepCensusSteps());

  // Two strings added: the real-only forms decline and the general handler concatenates.
  RValue text = Run(
      "push.s \"ab\"\npop.v.s local.a\npush.s \"cd\"\npop.v.s local.b\n"
      "pushlocal.v local.a\npushlocal.v local.b\nadd.v.v\nret.v\n");
  ASSERT_EQ(text.Kind(), kKindString);
  EXPECT_STREQ(text.pRefString->text, "abcd");
  uint64_t declines = 0;
  for (int row = 0; row < VM_StepFormCount(); ++row) {
    declines += VM_StepCensusDeclines(row);
    if (VM_StepCensusDeclines(row) > 0) {
      EXPECT_TRUE(VM_StepFormDeclines(row)) << VM_StepFormName(row) << " declined";
    }
  }
  EXPECT_GE(declines, 1u);
  RValue_Free(&text);

  VM_StepCensusReset();
  EXPECT_EQ(VM_StepCensusSteps(), 0u);
  EXPECT_EQ(VM_StepCensusEntries(binary), 0u);
}

}  // namespace

}  // namespace step_forms_test
