// The breakpoint table and the break instruction's stop: recording, removing, lifting and
// re-arming breakpoints in a code block, and a stop that waits for a connected debugger, runs
// the instruction it replaced exactly once and arms the breakpoints again; conditions decide
// whether a stop waits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/assembler.h"
#include "support/values.h"
#include "value/rvalue.h"
#include "vm/breakpoints.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/exceptions.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/vm_buffer.h"

namespace breakpoints_test {

namespace {

// Set up during static initialisation so that the environment is registered before the tests run.
// The framework takes ownership of the object, so nothing deletes it here.
const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

uint64_t AddressOf(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Copies the bytes instead of casting the pointer, which keeps the read valid whatever the
// alignment.
uint32_t WordAt(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// What the hooks saw during a run.
struct Seen {
  int pauses = 0;
  std::vector<uint32_t> wordsWhilePaused;  // the word under the breakpoint at each pause
  // While this is null, pauses are counted but no word is recorded.
  const uint8_t* watched = nullptr;
  double conditionResult = 0;
  // What the evaluator returns; false plays the part of a condition that raised.
  bool conditionEvaluates = true;
  int evaluations = 0;
  bool suspended = false;
};
// The hooks capture nothing, so a global is how they get their settings from a test and report
// back to it.
Seen g_seen;

class BreakpointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VM_Init();
    g_seen = Seen{};
    // Returns at once, so a stop that waits shows up as a count and does not block the test.
    g_BreakpointHooks.pauseLoop = [](VMFrame*) {
      ++g_seen.pauses;
      if (g_seen.watched != nullptr) g_seen.wordsWhilePaused.push_back(WordAt(g_seen.watched));
    };
    g_BreakpointHooks.suspended = [] { return g_seen.suspended; };
    g_BreakpointHooks.evaluateCondition = [](const uint8_t*, int32_t, double* result) {
      ++g_seen.evaluations;
      *result = g_seen.conditionResult;
      return g_seen.conditionEvaluates;
    };
  }
  void TearDown() override {
    VM_Init();
    g_BreakpointHooks = BreakpointHooks{};
    g_BreakpointConditionsApply = false;
    g_VMDebuggerConnected = false;
  }
};

// Runs 'code' and returns its result as a number (NaN when it threw).
double RunNumber(CCode* code, std::string* error = nullptr) {
  RValue out;
  RValue_SetUndefined(&out);
  try {
    VM_RunCode(code, nullptr, nullptr, &out, nullptr, 0, nullptr);
  } catch (QBKXLException& e) {
    if (error != nullptr) *error = test::ErrorMessage(e.value);
    // The handler has to release the thrown value itself, and the message must be read from it
    // before that.
    RValue_Release(&e.value);
    // -1 marks a run that threw and, below, -2 a result that is not a real. The programs that
    // finish here give 6.5, so neither can be mistaken for a result.
    return -1;
  }
  const double v = out.Kind() == kKindReal ? out.val : -2;
  RValue_Free(&out);
  return v;
}

TEST_F(BreakpointTest, TheTableRecordsRemovesLiftsAndRearms) {
  std::vector<uint32_t> words = {0x11111111, 0x22222222, 0x33333333};
  const uint8_t condition[3] = {7, 8, 9};
  // Adding records the address and the word found there but does not write the break word; that
  // waits until the breakpoints are reapplied.
  BreakpointAdd(AddressOf(&words[0]), 0, nullptr);
  BreakpointAdd(AddressOf(&words[2]), 3, condition);
  BreakpointAdd(AddressOf(&words[2]), 0, nullptr);  // already there: nothing changes
  EXPECT_EQ(BreakpointAt(0).address, AddressOf(&words[0]));
  EXPECT_EQ(BreakpointAt(0).savedWord, 0x11111111u);
  EXPECT_EQ(BreakpointAt(0).conditionSize, 0);
  EXPECT_EQ(BreakpointAt(1).savedWord, 0x33333333u);
  // Still 3 bytes although the same address was added again without a condition: a duplicate does
  // not replace the first entry.
  ASSERT_EQ(BreakpointAt(1).conditionSize, 3);
  EXPECT_EQ(std::vector<uint8_t>(BreakpointAt(1).condition.get(), BreakpointAt(1).condition.get() + 3),
            std::vector<uint8_t>({7, 8, 9}));
  EXPECT_EQ(BreakpointAt(2).address, kBreakpointFree);

  BreakpointsReapply();
  EXPECT_EQ(words, std::vector<uint32_t>({kBreakpointWord, 0x22222222, kBreakpointWord}));
  BreakpointsRestoreAll();
  EXPECT_EQ(words, std::vector<uint32_t>({0x11111111, 0x22222222, 0x33333333}));

  g_seen.suspended = true;
  BreakpointsReapply();
  EXPECT_EQ(words[0], 0x11111111u) << "suspended breakpoints are not written";
  g_seen.suspended = false;

  // Armed again first, because the next step is to show what removal does to a break word that is
  // in the code.
  BreakpointsReapply();
  // Removal clears the entry together with its saved word, after which the table can no longer put
  // the original back. Code that needs it has to restore the breakpoints before removing one.
  BreakpointRemove(AddressOf(&words[0]));
  EXPECT_EQ(BreakpointAt(0).address, kBreakpointFree);
  EXPECT_EQ(BreakpointAt(0).savedWord, 0u);
  EXPECT_EQ(words[0], kBreakpointWord) << "removal leaves the code as it is";
  BreakpointsRestoreAll();
  EXPECT_EQ(words[0], kBreakpointWord) << "a removed entry is not restored";
  EXPECT_EQ(words[2], 0x33333333u);
}

TEST_F(BreakpointTest, AFullTableIgnoresAFurtherBreakpoint) {
  // One word more than the table has slots. The vector is not resized afterwards, so the recorded
  // addresses stay valid.
  std::vector<uint32_t> words(kBreakpointSlots + 1, 0x9E050000);
  for (uint32_t& w : words) BreakpointAdd(AddressOf(&w), 0, nullptr);
  for (int32_t i = 0; i < kBreakpointSlots; ++i) EXPECT_EQ(BreakpointAt(i).address, AddressOf(&words[i]));
  BreakpointsReapply();
  EXPECT_EQ(words[kBreakpointSlots - 1], kBreakpointWord);
  EXPECT_EQ(words[kBreakpointSlots], 0x9E050000u);
  // A freed entry takes the next breakpoint.
  BreakpointRemove(AddressOf(&words[5]));
  BreakpointAdd(AddressOf(&words[kBreakpointSlots]), 0, nullptr);
  // The new breakpoint lands in slot 5, the one just freed, so a slot's position says nothing
  // about the order in which breakpoints were added.
  EXPECT_EQ(BreakpointAt(5).address, AddressOf(&words[kBreakpointSlots]));
}

// x = 2.5 (an 8-byte operand) + 4, returned.
const char* const kProgram = "push.d 2.5\npush.d 4\nadd.d.d\nconv.d.v\nret.v\n";

TEST_F(BreakpointTest, AStopWaitsThenRunsItsInstructionOnceAndRearms) {
  test::AsmCode code;
  ASSERT_TRUE(code.Load(kProgram)) << code.error();
  // Decodes the block before the breakpoint goes in, so here the break word is written over code
  // that is already decoded. The next test leaves this call out.
  ASSERT_TRUE(VM_PreDecode(code.code()->code));
  // The first push.d is a word and an 8-byte operand, so the second one starts at byte 12.
  uint8_t* second = code.code()->code->code + 12;  // push.d 4
  const uint32_t original = WordAt(second);
  g_seen.watched = second;
  BreakpointAdd(AddressOf(second), 0, nullptr);
  BreakpointsReapply();
  g_VMDebuggerConnected = true;
  // The second run depends on the stop of the first having armed the word again; otherwise the
  // count would stay at 1.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    // Running push.d 4 twice would leave 2.5, 4 and 4 on the stack, and the add would give 8, so
    // 6.5 rules that out.
    EXPECT_EQ(RunNumber(code.code()), 6.5) << "the replaced instruction ran once, operand whole";
    EXPECT_EQ(g_seen.pauses, run);
    EXPECT_EQ(g_seen.wordsWhilePaused.back(), original) << "the code is whole while paused";
    EXPECT_EQ(WordAt(second), kBreakpointWord) << "armed again after the stop";
  }
  // Without a debugger a stop does not wait, and the instruction still runs.
  g_VMDebuggerConnected = false;
  g_seen.pauses = 0;
  EXPECT_EQ(RunNumber(code.code()), 6.5);
  EXPECT_EQ(g_seen.pauses, 0);
}

TEST_F(BreakpointTest, ABreakpointWrittenBeforeTheFirstRunStopsThePlainLoopToo) {
  test::AsmCode code;
  ASSERT_TRUE(code.Load(kProgram)) << code.error();
  // Two push.d of 12 bytes come before it.
  uint8_t* add = code.code()->code->code + 24;  // add.d.d, no operand
  BreakpointAdd(AddressOf(add), 0, nullptr);
  BreakpointsReapply();
  g_seen.suspended = false;
  EXPECT_EQ(RunNumber(code.code()), 6.5);
  EXPECT_EQ(RunNumber(code.code()), 6.5);
  // No debugger is connected in this test, so the stops pass without waiting.
  EXPECT_EQ(g_seen.pauses, 0);
  EXPECT_EQ(WordAt(add), kBreakpointWord);
  // Suspended: the stop lifts the break word and leaves it lifted.
  g_seen.suspended = true;
  EXPECT_EQ(RunNumber(code.code()), 6.5);
  // To run the add, the stop has to put the original word back, and while suspended the reapplying
  // that follows writes nothing.
  EXPECT_NE(WordAt(add), kBreakpointWord);
}

TEST_F(BreakpointTest, ConditionsDecideWhetherAStopWaits) {
  struct Row {
    const char* what;
    bool conditionsApply;
    bool withCondition;
    bool evaluator;
    bool evaluates;
    double result;
    int pauses;
  };
  // The 0.4 and 0.6 rows sit on either side of the limit at which a result counts as true. When a
  // condition gives no usable answer, the stop waits.
  const Row rows[] = {
      {"a condition giving 0.4 does not stop", true, true, true, true, 0.4, 0},
      {"a condition giving 0.6 stops", true, true, true, true, 0.6, 1},
      {"a condition that raises stops", true, true, true, false, 0.0, 1},
      {"a condition that cannot be evaluated stops", true, true, false, true, 0.0, 1},
      {"without the new behaviour the condition is not looked at", false, true, true, true, 0.4, 1},
      {"no condition stops", true, false, true, true, 0.0, 1},
  };
  const uint8_t condition[4] = {1, 2, 3, 4};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Called by hand so that a row starts with fresh hooks and counters; the row without an
    // evaluator sets that hook to null, and the rows after it need it back.
    SetUp();
    test::AsmCode code;
    ASSERT_TRUE(code.Load(kProgram)) << code.error();
    ASSERT_TRUE(VM_PreDecode(code.code()->code));
    uint8_t* first = code.code()->code->code;
    BreakpointAdd(AddressOf(first), r.withCondition ? 4 : 0, r.withCondition ? condition : nullptr);
    BreakpointsReapply();
    g_BreakpointConditionsApply = r.conditionsApply;
    if (!r.evaluator) g_BreakpointHooks.evaluateCondition = nullptr;
    g_seen.conditionEvaluates = r.evaluates;
    g_seen.conditionResult = r.result;
    g_ErrorRaised = false;
    g_VMDebuggerConnected = true;
    EXPECT_EQ(RunNumber(code.code()), 6.5);
    EXPECT_EQ(g_seen.pauses, r.pauses);
    // The evaluator runs once when conditions apply, the breakpoint has one and the hook is set,
    // and not at all if one of these is missing.
    EXPECT_EQ(g_seen.evaluations, r.conditionsApply && r.withCondition && r.evaluator ? 1 : 0);
    // Holds for the row that did not wait too: skipping the pause must not skip the arming.
    EXPECT_EQ(WordAt(first), kBreakpointWord);
    g_VMDebuggerConnected = false;
    // Resets the table while the code of this row still exists, since its entry holds an address
    // inside that code.
    VM_Init();
  }
}

TEST_F(BreakpointTest, AStopOverAnInstructionThatRaisesStillRearms) {
  test::AsmCode code;
  // push.d leaves a bare double on the stack, and popz.v takes a whole value, which is larger, so
  // the instruction under the breakpoint raises.
  ASSERT_TRUE(code.Load("push.d 1\npopz.v\nret.e\n")) << code.error();
  ASSERT_TRUE(VM_PreDecode(code.code()->code));
  uint8_t* popz = code.code()->code->code + 12;
  BreakpointAdd(AddressOf(popz), 0, nullptr);
  BreakpointsReapply();
  g_VMDebuggerConnected = true;
  std::string error;
  EXPECT_EQ(RunNumber(code.code(), &error), -1);
  // Matches the start of the message, so whatever text follows is free to change.
  EXPECT_EQ(error.rfind("Interpreter: value stack underflow", 0), 0u) << error;
  EXPECT_EQ(g_seen.pauses, 1);
  // The raise leaves the stop early, and the break word must still be written back on that way
  // out, or the breakpoint would be lost after the first error.
  EXPECT_EQ(WordAt(popz), kBreakpointWord);
}

}  // namespace

}  // namespace breakpoints_test
