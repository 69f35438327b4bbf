// A call step keeps the code of the script it calls between runs. Whatever happens to the script
// list or the codes after that (every code made anew, a slot bound to another script's code, to
// code that needs a locals object, to no code at all, built-ins added), the next call runs what
// the slot names now, as the general loop does, and never the code that was freed. A call that
// goes straight into the callee's first step finds the room that step needs first, and a return
// the room of the step the caller goes on with.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/script_game.h"
#include "support/vm_environment.h"
#include "support/vm_world.h"
#include "value/rvalue.h"
#include "vm/builtins.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/exceptions.h"
#include "vm/interpreter.h"
#include "vm/scripts.h"
#include "vm/steps/step_record.h"
#include "vm/vm_buffer.h"

namespace kept_callee_test {

namespace {

// f(x) = x + 1, g(x) = x * 10, h(x) = x + 100 through a local of its own; main sums f(1) .. f(5).
const char* const kProgram =
    "pushint.e 0\npop.v.i local.s\npushint.e 1\npop.v.i local.i\n"
    "top:\npushlocal.v local.i\npush.i 5\nset.i.v le\nbf done\n"
    "pushlocal.v local.s\npushlocal.v local.i\ncall.i f 1\nadd.v.v\npop.v.v local.s\n"
    "pushlocal.v local.i\npushint.e 1\nadd.i.v\npop.v.v local.i\nb top\n"
    "done:\npushlocal.v local.s\nret.v\n"
    "f:\n push.v argument.argument0\n pushint.e 1\n add.i.v\n ret.v\n"
    "g:\n push.v argument.argument0\n pushint.e 10\n mul.i.v\n ret.v\n"
    "h:\n push.v argument.argument0\n pushint.e 100\n add.i.v\n pop.v.v local.t\n"
    " push.v local.t\n ret.v\n";

const std::vector<test::ScriptDef> kScripts = {{"f", "f", 1}, {"g", "g", 1}, {"h", "h", 1}};

// What one run gave.
struct Outcome {
  bool threw = false;
  std::string message;
  uint32_t kind = 0;
  double number = 0;
};

Outcome RunMain(test::ScriptGame& game, bool general) {
  g_VMDebuggerConnected = general;
  test::RunOutcome run = test::RunCode(game.main());
  g_VMDebuggerConnected = false;
  Outcome o;
  o.threw = run.threw;
  if (run.threw) o.message = Exception_MessageText(&run.thrown);
  o.kind = run.value.Kind();
  if (o.kind == kKindReal) o.number = run.value.val;
  return o;
}

void NoBuiltin(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetUndefined(&result);
}

class KeptCalleeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_ErrorRaised = false;
    test::StartVMWorld(4);
  }
  void TearDown() override {
    test::ExpectRunsLeftNothing();
    EXPECT_EQ(VM_ArgCount, 0);
    CodeClearBuiltins();
    test::StopVMWorld();
  }
};

CScript* ScriptNamed(const test::ScriptGame& game, const char* name) {
  return Script_Get(game.Id(name) - kFunctionIdScriptBase);
}

// f's slot bound to script 'other''s code entry, every script's code made anew.
void BindTo(const test::ScriptGame& game, const char* other) {
  ScriptNamed(game, "f")->codeIndex = ScriptNamed(game, other)->codeIndex;
  Script_Prepare();
}

// Each change comes after main has run three times (its call step has kept f's code); main's
// next run, through the steps, must give what the general loop gives for the changed game, and
// the answer expected of it.
TEST_F(KeptCalleeTest, ACallStepRunsWhatTheSlotNamesAfterTheScriptsChange) {
  struct Case {
    const char* name;
    std::function<void(test::ScriptGame&)> change;
    bool threw;
    double result;
  };
  const Case cases[] = {
      {"nothing changed", [](test::ScriptGame&) {}, false, 20},
      {"every code made anew", [](test::ScriptGame&) { Script_Prepare(); }, false, 20},
      {"bound to another script's code", [](test::ScriptGame& g) { BindTo(g, "g"); }, false,
       150},
      {"bound to code that needs a locals object",
       [](test::ScriptGame& g) {
         BindTo(g, "h");
         ScriptNamed(g, "f")->code->locals = 4;
       },
       false, 515},
      {"bound to no code", [](test::ScriptGame& g) {
         ScriptNamed(g, "f")->codeIndex = 1000;
         Script_Prepare();
       },
       true, 0},
      {"built-ins added",
       [](test::ScriptGame&) {
         for (int i = 0; i < 3; ++i) CodeRegisterBuiltin("kept_callee_probe", NoBuiltin, 0, false);
       },
       false, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScriptGame game;
    ASSERT_TRUE(game.Load(kScripts, kProgram)) << game.error();
    for (int round = 0; round < 3; ++round) {
      const Outcome before = RunMain(game, false);
      ASSERT_FALSE(before.threw) << before.message;
      EXPECT_EQ(before.number, 20);
    }
    const uint64_t generation = g_VMCodeGeneration;
    c.change(game);
    if (&c != &cases[0]) EXPECT_NE(g_VMCodeGeneration, generation);
    const Outcome fast = RunMain(game, false);
    const Outcome slow = RunMain(game, true);
    EXPECT_EQ(fast.threw, c.threw) << fast.message;
    EXPECT_EQ(fast.threw, slow.threw);
    EXPECT_EQ(fast.message, slow.message);
    if (!c.threw) {
      EXPECT_EQ(fast.kind, kKindReal);
      EXPECT_EQ(fast.number, c.result);
      EXPECT_EQ(slow.number, c.result);
    }
    // Kept again after the change: a further run gives the same.
    const Outcome again = RunMain(game, false);
    EXPECT_EQ(again.threw, c.threw);
    EXPECT_EQ(again.number, fast.number);
    g_ErrorRaised = false;
  }
}

// r(n) = r(n - 1) + m (n + 1) for n > 0, else 0, with 'm' = 'nextCopies': r's first stretch sums
// 'firstCopies' values n + 1 into one before it compares it (only n itself when none), and the
// stretch after its call sums 'nextCopies' of them; main calls r(depth). Each value is a step's
// result, so a stretch needs 16 bytes of room for each.
std::string RecursionProgram(int firstCopies, int nextCopies, int depth) {
  auto sum = [](int copies) {
    std::string text;
    for (int i = 0; i < copies; ++i) text += " push.v argument.argument0\n pushint.e 1\n add.i.v\n";
    for (int i = 1; i < copies; ++i) text += " add.v.v\n";
    return text;
  };
  const std::string first =
      firstCopies > 0 ? sum(firstCopies) + " pushint.e " + std::to_string(firstCopies) + "\n"
                      : " push.v argument.argument0\n pushint.e 0\n";
  return "push.d " + std::to_string(depth) + "\nconv.d.v\ncall.i r 1\nret.v\n" + "r:\n" + first +
         " set.i.v le\n bf rcall\n pushint.e 0\n conv.i.v\n ret.v\n" +
         "rcall:\n push.v argument.argument0\n pushint.e 1\n sub.i.v\n call.i r 1\n" +
         sum(nextCopies) + " add.v.v\n ret.v\n";
}

// The most room any step of 'code' needs.
int32_t MostRoomOf(const CCode* code) {
  int32_t most = 0;
  const VMBuffer* buffer = code->code;
  for (int32_t i = 0; buffer->regSteps != nullptr && i < buffer->instructionCount; ++i) {
    if (buffer->regSteps[i] != nullptr) most = std::max(most, buffer->regSteps[i]->roomNeeded);
  }
  return most;
}

// A stretch that needs more room than the stack's reserve, first in the callee or next in the
// caller after the call, in recursions deep enough to move the stack to a larger block once or
// twice: over the depths, the calls and returns meet the end of a block at every offset, and
// each stretch must still find its room before it runs.
TEST_F(KeptCalleeTest, CallsAndReturnsFindTheRoomOfTheStretchesTheyGoOnWith) {
  struct Case {
    const char* name;
    int firstCopies;
    int nextCopies;
  };
  const Case cases[] = {
      {"the callee's first stretch", 72, 1},
      {"the caller's stretch after the call", 0, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int depth = 200; depth <= 500; depth += 4) {
      SCOPED_TRACE(depth);
      test::ScriptGame game;
      ASSERT_TRUE(game.Load({{"r", "r", 1}}, RecursionProgram(c.firstCopies, c.nextCopies, depth)))
          << game.error();
      const double expected = c.nextCopies * (depth * (depth + 1) / 2.0 + depth);
      // The first run keeps the callee in the call step; the next one enters it straight.
      for (int round = 0; round < 2; ++round) {
        const Outcome fast = RunMain(game, false);
        ASSERT_FALSE(fast.threw) << fast.message;
        EXPECT_EQ(fast.kind, kKindReal);
        EXPECT_EQ(fast.number, expected);
      }
      // What the case rests on: the callee's first step, or one after its call, needs more room
      // than the reserve.
      const CCode* code = ScriptNamed(game, "r")->code;
      ASSERT_NE(code->entryStep, nullptr);
      EXPECT_EQ(code->entryStep->roomNeeded > kVMStackReserve, c.firstCopies > 0);
      EXPECT_GT(MostRoomOf(code), kVMStackReserve);
      if (depth == 200) {
        const Outcome slow = RunMain(game, true);
        ASSERT_FALSE(slow.threw) << slow.message;
        EXPECT_EQ(slow.number, expected);
      }
    }
  }
}

}  // namespace

}  // namespace kept_callee_test
