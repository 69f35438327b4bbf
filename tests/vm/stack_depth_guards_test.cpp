// The guards the stack's depth makes needless: a step that reads items its stretch did not push
// loses its stack-bound check only where every way into its first instruction brings at least
// those items (fall-through and jumps from points of known depth); an entry the bytecode does
// not show (a with's body and end, a catch, a code's start) keeps the check, and an entry made
// with fewer items than a left-out check relied on puts every check back. Each program also
// runs alike through the steps and through the general handlers.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/assembler.h"
#include "support/step_diff_runner.h"
#include "support/values.h"
#include "value/rvalue.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/interpreter.h"
#include "vm/register_code.h"
#include "vm/step_census.h"
#include "vm/vm_buffer.h"

namespace stack_depth_guards_test {

namespace {

const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

// The name of the form of the step at label 'label' of the decoded 'code' ("" for no step).
std::string FormAt(const test::AsmCode& code, const std::string& label) {
  const VMBuffer* buffer = code.code()->code;
  const uint32_t offset = code.program().labels.at(label);
  const VMRegStep* step = buffer->regSteps[buffer->offsetIndex[offset / 4]];
  if (step == nullptr) return "";
  const char* name = VM_StepFormName(VM_StepFormRowOfLabel(step->form));
  return name != nullptr ? name : "?";
}

// 'text' with each "%label" replaced by the label's byte offset (a try's catch position).
std::string WithLabelOffsets(const std::string& text) {
  std::map<std::string, uint32_t> labels;
  std::string error;
  if (!test::AssembleLabels(text, &labels, &error)) {
    ADD_FAILURE() << error;
    return text;
  }
  std::string out = text;
  for (const auto& [name, offset] : labels) {
    const std::string mark = "%" + name;
    for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at)) {
      out.replace(at, mark.size(), std::to_string(offset));
    }
  }
  return out;
}

int32_t IndexAt(const test::AsmCode& code, const std::string& label) {
  return code.code()->code->offsetIndex[code.program().labels.at(label) / 4];
}

// A switch over a value left on the stack: every case jumps to the drop at 'cend' with it.
const char* const kSwitch =
    "push.d 2\nconv.d.v\n"
    "dup.v 0\npush.d 1\nconv.d.v\nset.v.v eq\nbt c1\n"
    "dup.v 0\npush.d 2\nconv.d.v\nset.v.v eq\nbt c2\n"
    "b cend\n"
    "c1:\npush.d 5\npop.v.d local.l1\nb cend\n"
    "c2:\npush.d 6\npop.v.d local.l1\nb cend\n"
    "cend:\npopz.v\npushlocal.v local.l1\nret.v\n";

struct Case {
  const char* name;
  std::string text;
  const char* label;  // the step looked at
  const char* form;   // its form: "Guard" where the check stays
  bool completes = true;  // false: the run raises (alike both ways)
};

TEST(StackDepthGuards, ChecksLeftOutOnlyWhereEveryEntryBringsTheItems) {
  const Case cases[] = {
      {"switch: the cases' jumps bring the value to the drop", kSwitch, "cend", "Drop"},
      {"a call made as a statement: its result falls through to the drop",
       "call.i @@NewObject@@ 0\nat:\npopz.v\npush.d 1\nconv.d.v\nret.v\n", "at", "Drop"},
      // A loop that keeps its count on the stack: the head is reached by fall-through and by
      // the continue's jump with it, the break's jump brings it to the drop.
      {"loop with break and continue: the drop after it",
       "push.d 0\npop.v.d local.l1\npush.d 3\nconv.d.v\n"
       "head:\ndup.v 0\npush.d 0\nconv.d.v\nset.v.v gt\nbf done\n"
       "pushlocal.v local.l1\npush.d 1\nadd.d.v\npop.v.v local.l1\n"
       "pushlocal.v local.l1\npush.d 2\nconv.d.v\nset.v.v eq\nbt done\n"
       "push.d 1\nsub.d.v\nb head\n"
       "done:\npopz.v\npushlocal.v local.l1\nret.v\n",
       "done", "Drop"},
      // One way into the join brings nothing: the check stays, and the drop taken that way
      // reports the underflow.
      {"a jump that brings fewer items than the fall-through",
       "push.d 1\nconv.d.v\nconv.v.b\nbt skip\npush.d 2\nconv.d.v\njoin:\npopz.v\n"
       "push.d 0\nconv.d.v\nret.v\nskip:\nb join\n",
       "join", "Guard", false},
      // The with's end is reached from pushenv and popenv, whose stack the walk does not follow.
      {"a with's end keeps its check",
       "push.d 7\nconv.d.v\npush.i -1\npushenv wend\nwbody:\npush.d 1\npop.v.d local.l1\n"
       "popenv wbody\nwend:\npopz.v\npushlocal.v local.l1\nret.v\n",
       "wend", "Guard"},
      // A catch is entered by the exception with the caught value pushed; no instruction leads
      // there, so its first step keeps its check.
      {"a catch keeps its check",
       "push.i -1\nconv.i.v\npush.i %catch\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n"
       "push.d 4\nconv.d.v\ncall.i @@throw@@ 1\npopz.v\npush.d 0\nconv.d.v\nret.v\n"
       "catch:\npopz.v\ncall.i @@try_unhook@@ 0\npopz.v\ncall.i @@finish_catch@@ 0\npopz.v\n"
       "push.d 9\nconv.d.v\nret.v\n",
       "catch", "Guard"},
      // Both arms of c ? a : b bring their value to the drop after the join.
      {"conditional expression: the join's drop",
       "push.d 1\nconv.d.v\nconv.v.b\nbf other\npush.d 2\nconv.d.v\nb join\n"
       "other:\npush.d 3\nconv.d.v\njoin:\npopz.v\npush.d 0\nconv.d.v\nret.v\n",
       "join", "Drop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = WithLabelOffsets(c.text);
    test::AsmCode code;
    ASSERT_TRUE(code.Load(text, 12)) << code.error();
    ASSERT_TRUE(VM_PreDecode(code.code()->code));
    EXPECT_EQ(FormAt(code, c.label), c.form);
    std::string report;
    bool ran = false;
    EXPECT_EQ(test::CheckStepProgram(text, 2, &report, &ran), test::StepDiffVerdict::kSame)
        << report;
    EXPECT_EQ(ran, c.completes) << report;
  }
}

// An entry with fewer items than the left-out check relied on puts every left-out check back;
// one with enough leaves them out.
TEST(StackDepthGuards, AnEntryWithFewerItemsPutsTheChecksBack) {
  const struct {
    const char* name;
    int64_t depth;
    const char* form;
  } rows[] = {
      {"the value the cases bring", 16, "Drop"},
      {"more than they bring", 48, "Drop"},
      {"nothing", 0, "Guard"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    test::AsmCode code;
    ASSERT_TRUE(code.Load(kSwitch, 12)) << code.error();
    ASSERT_TRUE(VM_PreDecode(code.code()->code));
    ASSERT_EQ(FormAt(code, "cend"), "Drop");
    VM_RegStepsEnteredAt(code.code()->code, IndexAt(code, "cend"), r.depth);
    EXPECT_EQ(FormAt(code, "cend"), r.form);
  }
}

// Entries the bytecode does not show, made with fewer items than the walk found there: a code
// whose start lies on the switch's drop (a second entry into the same bytecode, with an empty
// stack), and a catch that a push before it falls into (the exception brings only the caught
// value). The left-out checks are back before the drops run, and each run reports the underflow
// as the general handlers do, reading nothing above the frame.
TEST(StackDepthGuards, AnEntryWithFewerItemsThanTheWalkRaisesTheUnderflow) {
  const struct {
    const char* name;
    std::string text;
    const char* label;  // the drop that underflows
    const char* start;  // the code's start label, or null for the block's start
  } rows[] = {
      {"a code starting on the drop", kSwitch, "cend", "cend"},
      {"a catch entered with fewer items",
       "push.i -1\nconv.i.v\npush.i %catch\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n"
       "push.d 4\nconv.d.v\ncall.i @@throw@@ 1\npopz.v\npush.d 0\nconv.d.v\nret.v\n"
       "pre:\npush.d 1\nconv.d.v\npush.d 2\nconv.d.v\n"
       "catch:\ncall.i @@try_unhook@@ 0\npopz.v\npopz.v\nsecond:\npopz.v\n"
       "push.d 9\nconv.d.v\nret.v\n",
       "second", nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string text = WithLabelOffsets(r.text);
    test::AsmCode code;
    ASSERT_TRUE(code.Load(text, 12)) << code.error();
    ASSERT_TRUE(VM_PreDecode(code.code()->code));
    ASSERT_EQ(FormAt(code, r.label), "Drop");
    if (r.start != nullptr) {
      code.code()->startOffset = static_cast<int32_t>(code.program().labels.at(r.start));
    }
    g_SuppressErrors = false;
    std::string error;
    RValue result;
    RValue_SetUndefined(&result);
    try {
      VM_RunCode(code.code(), nullptr, nullptr, &result, nullptr, 0, nullptr);
    } catch (QBKXLException& e) {
      error = test::ErrorMessage(e.value);
      RValue_Release(&e.value);
    }
    RValue_Release(&result);
    EXPECT_EQ(FormAt(code, r.label), "Guard");
    EXPECT_EQ(error.rfind("Interpreter: value stack underflow", 0), 0u) << error;
    if (r.start == nullptr) {
      std::string report;
      EXPECT_EQ(test::CheckStepProgram(text, 2, &report, nullptr, true),
                test::StepDiffVerdict::kSame)
          << report;
    }
  }
}

}  // namespace

}  // namespace stack_depth_guards_test
