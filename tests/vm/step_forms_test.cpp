// The forms' table read as data: each row names a known family and a shape, and the rows' labels
// tile the dispatch label numbers in order, so a form number finds its row and a row its first
// label (the number its steps hold).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "vm/step_census.h"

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

}  // namespace
