// A built-in instance variable read and compared at once (`if (x > limit)`), as the member
// compare step runs it: through the decoded handlers (with their steps) and through the debug
// loop alike (support/step_diff_runner.h), over the owners the step reads (self, other, an
// instance id in a local), both orders, the comparisons and both branches, a limit that is a
// constant, a local or an argument, and a value the comparison must hand over (a NaN limit). In
// a census build the step must have taken the comparisons once its read's cache was filled.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/step_diff_runner.h"
#include "support/values.h"
#include "vm/step_census.h"

namespace builtin_compare_test {

namespace {

const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

int RowNamed(const char* name) {
  for (int row = 0; row < VM_StepFormCount(); ++row) {
    if (std::strcmp(VM_StepFormName(row), name) == 0) return row;
  }
  return -1;
}

// The read of built-in variable 'name' of the owner named: self, other, or the instance whose
// id local l1 holds (the runner's self is an instance of object 3, whose id is read first).
std::string ReadOf(int owner, const char* name) {
  switch (owner) {
    case 0: return std::string("push.v self.") + name + "\n";
    case 1: return std::string("push.v other.") + name + "\n";
    default: return std::string("pushlocal.v local.l1\npush.v stacktop.") + name + "\n";
  }
}

// The limit the member is compared with: a constant, a local or an argument (both 3.5).
std::string LimitOf(int way) {
  switch (way) {
    case 0: return "push.d 3.5\n";
    case 1: return "pushlocal.v local.l2\n";
    default: return "push.v argument.argument0\n";
  }
}

TEST(BuiltinCompareTest, BuiltInVariablesCompareAsTheirReadsAndComparisonsDo) {
  const char* comparisons[] = {"lt", "le", "eq", "ne", "ge", "gt"};
  const char* members[] = {"x", "y", "image_alpha"};
  const bool census = VM_StepCensusEnabled();
  const int row = RowNamed("MemberCompare");
  ASSERT_GE(row, 0);
  uint64_t entered = 0, declined = 0;
  for (const char* member : members) {
    for (int owner = 0; owner < 3; ++owner) {
      for (int way = 0; way < 3; ++way) {
        for (const bool memberFirst : {true, false}) {
          for (const char* comparison : comparisons) {
            for (const bool bt : {true, false}) {
              // Self's member set to 3.5 or 2, so that each comparison goes both ways.
              for (const char* value : {"3.5", "2"}) {
                std::string text = "push.d " + std::string(value) + "\npop.v.d self." + member +
                                   "\npush.v self.id\npop.v.v local.l1\npush.d 3.5\n"
                                   "pop.v.d local.l2\npush.d 3.5\nconv.d.v\n"
                                   "pop.v.v argument.argument0\n";
                // Three times round a loop, counting in r the times the branch was taken: the
                // first read fills its cache. set.<top>.<below>: a constant limit is a double
                // item, the rest values.
                text += "push.d 0\npop.v.d local.l3\npush.d 0\npop.v.d local.l4\nloop:\n";
                const char* limitType = way == 0 ? "d" : "v";
                text += memberFirst ? ReadOf(owner, member) + LimitOf(way)
                                    : LimitOf(way) + ReadOf(owner, member);
                text += std::string("set.") + (memberFirst ? limitType : "v") + "." +
                        (memberFirst ? "v" : limitType) + " " + comparison + "\n";
                text += std::string(bt ? "bt" : "bf") +
                        " yes\nb next\nyes:\npushlocal.v local.l3\npush.d 1\nadd.d.v\n"
                        "pop.v.v local.l3\nnext:\npushlocal.v local.l4\npush.d 1\nadd.d.v\n"
                        "pop.v.v local.l4\npushlocal.v local.l4\npush.d 3\nset.d.v lt\nbt loop\n"
                        "pushlocal.v local.l3\nret.v\n";
                SCOPED_TRACE(text);
                VM_StepCensusReset();
                std::string report;
                bool completed = false;
                ASSERT_EQ(test::CheckStepProgram(text, 3, &report, &completed),
                          test::StepDiffVerdict::kSame)
                    << report;
                EXPECT_TRUE(completed) << report;
                entered += VM_StepCensusEntries(row);
                declined += VM_StepCensusDeclines(row);
              }
            }
          }
        }
      }
    }
  }
  // Once their reads' caches were filled, the comparisons were the step's own.
  if (census) EXPECT_GT(entered, 2 * declined);
}

// A comparison the step cannot answer hands over, and the instruction's rules decide: a NaN
// limit, a limit that is a string (which the comparison converts or reports), undefined.
TEST(BuiltinCompareTest, LimitsTheStepCannotCompareHandOver) {
  const std::vector<std::string> limits = {
      "push.d 0\npush.d 0\ndiv.d.d\nconv.d.v\n",
      "push.s \"3.5\"\nconv.s.v\n",
      "push.s \"abc\"\nconv.s.v\n",
      "pushbuiltin.v builtin.undefined\n",
  };
  for (const std::string& limit : limits) {
    for (const char* comparison : {"lt", "eq", "ne"}) {
      const std::string text = "push.d 2\npop.v.d self.x\npush.v self.x\n" + limit +
                               "set.v.v " + comparison +
                               "\nbt yes\npush.d 0\nconv.d.v\nret.v\nyes:\npush.d 1\nconv.d.v\n"
                               "ret.v\n";
      SCOPED_TRACE(text);
      std::string report;
      ASSERT_EQ(test::CheckStepProgram(text, 3, &report, nullptr, true),
                test::StepDiffVerdict::kSame)
          << report;
    }
  }
}

}  // namespace

}  // namespace builtin_compare_test
