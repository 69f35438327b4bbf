// Stores of an int32 or double constant into a member (`state = 1`, `x = 0`: pop.v.i, pop.v.d),
// which the member store step makes as a store of the real the constant stands for: through the
// decoded handlers (with their steps) and through the debug loop alike
// (support/step_diff_runner.h), into self's, other's and the global object's members, new and
// existing, built-in instance variables among them (a plain field, the position, a read-only
// one whose store raises), each read back. In a census build the stores must have been steps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/step_diff_runner.h"
#include "support/values.h"
#include "vm/step_census.h"

namespace typed_member_store_test {

namespace {

const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

int RowNamed(const char* name) {
  for (int row = 0; row < VM_StepFormCount(); ++row) {
    if (std::strcmp(VM_StepFormName(row), name) == 0) return row;
  }
  return -1;
}

TEST(TypedMemberStoreTest, ConstantsStoreAsTheirReals) {
  struct Target {
    const char* member;  // owner.name
    bool builtIn;        // a built-in instance variable, which takes no string
    bool raises;
  };
  const std::vector<Target> targets = {
      {"self.hp", false, false}, {"other.hp", false, false},        {"global.g", false, false},
      {"self.x", true, false},   {"other.y", true, false},          {"self.image_alpha", true, false},
      {"self.depth", true, false}, {"self.id", true, true},
  };
  struct Constant {
    const char* push;
    const char* type;
  };
  const std::vector<Constant> constants = {
      {"pushint.e 7", "i"}, {"push.i 100000", "i"}, {"pushint.e -3", "i"},
      {"push.d 2.75", "d"}, {"push.d -0.5", "d"},   {"pushint.e 4\nconv.i.d", "d"},
  };
  const bool census = VM_StepCensusEnabled();
  const int row = RowNamed("MemberStore");
  ASSERT_GE(row, 0);
  uint64_t entered = 0;
  for (const Target& t : targets) {
    for (const Constant& c : constants) {
      // Twice: over a member that may not exist yet, then over the value the first store left;
      // the member read back; and once over a string stored first (but into a built-in).
      for (const bool overString : {false, true}) {
        std::string text;
        if (overString && t.builtIn) continue;
        if (overString) {
          text += std::string("push.s \"s\"\nconv.s.v\npop.v.v ") + t.member + "\n";
        }
        const std::string store =
            std::string(c.push) + "\npop.v." + c.type + " " + t.member + "\n";
        text += store + store + "push.v " + t.member + "\nret.v\n";
        SCOPED_TRACE(text);
        VM_StepCensusReset();
        std::string report;
        bool completed = false;
        ASSERT_EQ(test::CheckStepProgram(text, 2, &report, &completed, true),
                  test::StepDiffVerdict::kSame)
            << report;
        EXPECT_EQ(completed, !t.raises) << report;
        entered += VM_StepCensusEntries(row);
      }
    }
  }
  if (census) EXPECT_GT(entered, 0u) << "no store ran as a member store step";
}

// The constant a store takes is the one just pushed: the same stores with other items below
// and above it in the stretch (a pending local, a call's result, arithmetic of constants) keep
// every item where the general handlers leave it.
TEST(TypedMemberStoreTest, ItemsAroundTheStoreStayInPlace) {
  const std::vector<std::string> programs = {
      "push.d 1.5\npop.v.d local.l2\npushlocal.v local.l2\npushint.e 3\npop.v.i self.hp\n"
      "pop.v.v self.mp\npush.v self.hp\npush.v self.mp\nadd.v.v\nret.v\n",
      "call.i @@NewObject@@ 0\npushint.e 9\npop.v.i global.g\npop.v.v local.l1\n"
      "push.v global.g\nret.v\n",
      "pushint.e 2\npushint.e 3\nadd.i.i\npop.v.i self.hp\npush.v self.hp\nret.v\n",
      "push.d 4\npush.d 0.5\nmul.d.d\npop.v.d other.hp\npush.v self.hp\nret.v\n",
      "pushint.e 5\nconv.i.d\npop.v.d self.x\npush.v self.x\npushint.e 1\npop.v.i self.x\n"
      "push.v self.x\nadd.v.v\nret.v\n",
  };
  for (const std::string& text : programs) {
    SCOPED_TRACE(text);
    std::string report;
    bool completed = false;
    ASSERT_EQ(test::CheckStepProgram(text, 2, &report, &completed), test::StepDiffVerdict::kSame)
        << report;
    EXPECT_TRUE(completed) << report;
  }
}

}  // namespace

}  // namespace typed_member_store_test
