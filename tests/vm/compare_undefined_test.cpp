// Comparisons with undefined, whose push a comparison step reads as a constant of its own: each
// program runs through the decoded handlers (with their steps) and through the debug loop, and
// everything it does must match (support/step_diff_runner.h), over every comparison, both
// orders, each place the other operand is read from, each kind of value it holds and each way
// the truth is used. In a census build the steps must also have taken the comparisons, and
// handed over the ones whose instruction raises. A push of undefined that no comparison takes
// is a constant push step, checked the same way.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/step_diff_runner.h"
#include "support/values.h"
#include "vm/step_census.h"

namespace compare_undefined_test {

namespace {

const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

int RowNamed(const char* name) {
  for (int row = 0; row < VM_StepFormCount(); ++row) {
    if (std::strcmp(VM_StepFormName(row), name) == 0) return row;
  }
  return -1;
}

// The value the other operand holds, stored into local l0; 'raises': comparing it raises.
struct Seed {
  const char* what;
  std::string store;
  bool raises;
};

// Puts local l0's value where the way named reads it: a struct's member or a script argument
// (nothing for the ways that read the local itself).
std::string PlaceOther(int way) {
  switch (way) {
    case 2:
      return "call.i @@NewObject@@ 0\npop.v.v local.l1\npushlocal.v local.l0\n"
             "pushlocal.v local.l1\npop.v.v stacktop.m\n";
    case 3: return "pushlocal.v local.l0\npop.v.v argument.argument0\n";
    default: return "";
  }
}

// Pushes local l0's value in the way named: pushlocal, push.v of a local (both read in place), as
// a struct's member (a stack item a member read leaves), or as a script argument.
std::string PushOther(int way) {
  switch (way) {
    case 0: return "pushlocal.v local.l0\n";
    case 1: return "push.v local.l0\n";
    case 2: return "pushlocal.v local.l1\npush.v stacktop.m\n";
    default: return "push.v argument.argument0\n";
  }
}

// The comparison of the other operand and undefined ('undefinedFirst': undefined is the left
// operand), and what is done with its truth: branched on by bt or bf, or kept as a bool.
std::string Program(const Seed& seed, int way, bool undefinedFirst, const char* comparison,
                    int tail) {
  std::string text = seed.store + PlaceOther(way);
  if (undefinedFirst) text += "pushbuiltin.v builtin.undefined\n" + PushOther(way);
  else text += PushOther(way) + "pushbuiltin.v builtin.undefined\n";
  text += std::string("set.v.v ") + comparison + "\n";
  if (tail == 2) return text + "conv.b.v\nret.v\n";
  text += tail == 0 ? "bt yes\n" : "bf yes\n";
  return text + "push.d 0\nconv.d.v\nret.v\nyes:\npush.d 1\nconv.d.v\nret.v\n";
}

TEST(CompareUndefinedTest, EveryComparisonRunsAsTheInstructionRunsIt) {
  const std::string array = "push.d 1\nconv.d.v\ncall.i @@NewKXLArray@@ 1\n";
  const std::vector<Seed> seeds = {
      {"undefined", "pushbuiltin.v builtin.undefined\npop.v.v local.l0\n", false},
      {"an argument past the count", "push.v argument.argument9\npop.v.v local.l0\n", false},
      {"a real", "push.d 0\nconv.d.v\npop.v.v local.l0\n", false},
      {"a bool", "push.b true\nconv.b.v\npop.v.v local.l0\n", false},
      {"an int64", "push.l 5\nconv.l.v\npop.v.v local.l0\n", false},
      {"a string", "push.s \"undefined\"\nconv.s.v\npop.v.v local.l0\n", false},
      {"a struct", "call.i @@NewObject@@ 0\npop.v.v local.l0\n", false},
      {"an array", array + "pop.v.v local.l0\n", false},
      {"an unset local", "", true},
  };
  const char* comparisons[] = {"eq", "ne", "lt", "le", "ge", "gt"};
  const bool census = VM_StepCensusEnabled();
  const int row = RowNamed("CompareUndefined");
  ASSERT_GE(row, 0);
  for (const Seed& seed : seeds) {
    for (int way = 0; way < 4; ++way) {
      // An unset value reaches no member and no argument without a raise of its own.
      if (seed.raises && way >= 2) continue;
      for (const bool undefinedFirst : {false, true}) {
        for (const char* comparison : comparisons) {
          for (int tail = 0; tail < 3; ++tail) {
            const std::string text = Program(seed, way, undefinedFirst, comparison, tail);
            SCOPED_TRACE(std::string(seed.what) + ", way " + std::to_string(way) + ":\n" + text);
            VM_StepCensusReset();
            std::string report;
            bool completed = false;
            ASSERT_EQ(test::CheckStepProgram(text, 2, &report, &completed, true),
                      test::StepDiffVerdict::kSame)
                << report;
            // An array ordered against undefined raises only with undefined on its left.
            const bool arrayError = std::strcmp(seed.what, "an array") == 0 && undefinedFirst &&
                                    std::strcmp(comparison, "eq") != 0 &&
                                    std::strcmp(comparison, "ne") != 0;
            EXPECT_EQ(completed, !seed.raises && !arrayError);
            if (census) {
              // A raising read may fail the step's checks before its form is entered.
              if (!seed.raises) {
                EXPECT_GT(VM_StepCensusEntries(row), 0u) << "the comparison ran as no step";
              }
              const bool ordersArray = std::strcmp(seed.what, "an array") == 0 &&
                                       std::strcmp(comparison, "eq") != 0 &&
                                       std::strcmp(comparison, "ne") != 0;
              if (seed.raises || ordersArray) {
                EXPECT_GT(VM_StepCensusDeclines(row), 0u);
              } else {
                EXPECT_EQ(VM_StepCensusDeclines(row), 0u);
              }
            }
          }
        }
      }
    }
  }
}

// The truths themselves, through the steps and through the general handlers alike: undefined
// equals undefined and nothing else, and is neither below nor above anything but undefined. A
// program whose comparison gives another truth reads an unset local, which raises.
TEST(CompareUndefinedTest, TruthsAreTheLanguagesOwn) {
  struct Case {
    std::string store;
    const char* comparison;
    bool truth;
  };
  const std::string undefinedV = "pushbuiltin.v builtin.undefined\npop.v.v local.l0\n";
  const std::string zero = "push.d 0\nconv.d.v\npop.v.v local.l0\n";
  const std::string text = "push.s \"\"\nconv.s.v\npop.v.v local.l0\n";
  const std::string object = "call.i @@NewObject@@ 0\npop.v.v local.l0\n";
  const std::vector<Case> cases = {
      {undefinedV, "eq", true}, {undefinedV, "ne", false}, {undefinedV, "le", true},
      {undefinedV, "lt", false}, {zero, "eq", false},      {zero, "ne", true},
      {zero, "le", false},      {zero, "ge", false},       {text, "eq", false},
      {text, "ne", true},       {object, "eq", false},     {object, "gt", false},
  };
  for (const Case& c : cases) {
    for (int tail = 0; tail < 2; ++tail) {
      std::string program = c.store + "pushlocal.v local.l0\npushbuiltin.v builtin.undefined\n" +
                            "set.v.v " + c.comparison + "\n";
      // bt to 'yes' or bf to 'no': the label reached must be the truth's.
      const bool jumpsWhenTrue = tail == 0;
      program += jumpsWhenTrue ? "bt taken\n" : "bf taken\n";
      const bool takenIsRight = jumpsWhenTrue == c.truth;
      const std::string wrong = "pushlocal.v local.l5\nret.v\n";
      const std::string right = "push.d 1\nconv.d.v\nret.v\n";
      program += (takenIsRight ? wrong : right) + "taken:\n" + (takenIsRight ? right : wrong);
      SCOPED_TRACE(program);
      std::string report;
      bool completed = false;
      ASSERT_EQ(test::CheckStepProgram(program, 2, &report, &completed),
                test::StepDiffVerdict::kSame)
          << report;
      EXPECT_TRUE(completed) << "the comparison gave the other truth";
    }
  }
}

// undefined pushed where no comparison reads it: stored, passed, returned, joined into
// arithmetic (which raises), each as the push's own handler leaves it.
TEST(CompareUndefinedTest, UndefinedPushedAsAValueIsTheHandlersValue) {
  const std::vector<std::string> programs = {
      "pushbuiltin.v builtin.undefined\nret.v\n",
      "pushbuiltin.v builtin.undefined\npop.v.v local.l0\npushlocal.v local.l0\nret.v\n",
      "pushbuiltin.v builtin.undefined\npop.v.v self.m0\npush.v self.m0\nret.v\n",
      "pushbuiltin.v builtin.undefined\ncall.i is_undefined 1\nret.v\n",
      "pushbuiltin.v builtin.undefined\npushbuiltin.v builtin.undefined\n"
      "call.i @@NewKXLArray@@ 2\npop.v.v local.l0\npushint.e 1\npush.v local.l0[]\n"
      "call.i is_undefined 1\nret.v\n",
      "pushbuiltin.v builtin.undefined\npush.d 1\nadd.d.v\nret.v\n",
  };
  const int row = RowNamed("PushConstant");
  ASSERT_GE(row, 0);
  uint64_t pushed = 0;
  for (const std::string& text : programs) {
    SCOPED_TRACE(text);
    VM_StepCensusReset();
    std::string report;
    ASSERT_EQ(test::CheckStepProgram(text, 2, &report, nullptr, true), test::StepDiffVerdict::kSame)
        << report;
    pushed += VM_StepCensusEntries(row);
  }
  if (VM_StepCensusEnabled()) EXPECT_GT(pushed, 0u) << "no undefined was a constant push step";
}

}  // namespace

}  // namespace compare_undefined_test
