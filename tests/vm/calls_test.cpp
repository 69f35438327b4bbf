// Calls as assembled programs see them: script-to-script calls with arguments and results, the
// id-on-the-stack form, built-in calls, value calls of methods (binding, "this", "length"
// padding, native methods, constructors), CallMethod from native code, and the limits and
// argument ownership that keep bad calls from corrupting memory.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "support/assembler.h"
#include "support/script_game.h"
#include "support/capture_console.h"
#include "support/vm_environment.h"
#include "value/gc.h"
#include "value/gc_slot_table.h"
#include "value/object.h"
#include "value/property.h"
#include "value/builtin_variables.h"
#include "value/rvalue.h"
#include "value/variable_names.h"
#include "value/script_ref.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/method_binding.h"
#include "vm/method_calls.h"
#include "vm/scripts.h"

namespace calls_test {

namespace {

// ---- Probe built-ins: what the calling script sees ----

struct Probe {
  int32_t argCount = -1;
  std::vector<uint32_t> kinds;
  CInstance* self = nullptr;
  QBObjectBase* selfPrototype = nullptr;
  std::string builtinName;
};
Probe g_probe;
RValue g_storedMethod{};
RValue g_reenterTarget{};

// probe(): records the calling script's arguments and self; returns the argument count.
void F_Probe(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  g_probe.argCount = VM_ArgCount;
  g_probe.kinds.clear();
  for (int32_t i = 0; i < VM_ArgCount; ++i) g_probe.kinds.push_back(VM_Args[i].Kind());
  g_probe.self = self;
  g_probe.selfPrototype = self != nullptr ? reinterpret_cast<QBObjectBase*>(self)->prototype : nullptr;
  g_probe.builtinName = CodeCurrentBuiltinName();
  result.kind = kKindReal;
  result.val = VM_ArgCount;
}

// arg(i): the calling script's argument i.
void F_Arg(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  const int32_t i = ArgGetInt32(argc, args, 0);
  if (i >= 0 && i < VM_ArgCount) RValue_Assign(&result, &VM_Args[i]);
}

// sub(a, b): a - b, so argument order shows.
void F_Sub(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  result.kind = kKindReal;
  result.val = ArgGetReal(argc, args, 0) - ArgGetReal(argc, args, 1);
}

void F_Boom(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  ReportError("boom");
}

// replace_arg0(): the calling script's argument 0 becomes a new string.
void F_ReplaceArg0(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  if (VM_ArgCount > 0) RValueSetRefString(&VM_Args[0], "replaced");
}

// write_arg(n): stores 1 into the calling script's argument n; returns whether it could.
void F_WriteArg(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  RValue* slot = VM_ArgumentSlot(ArgGetInt32(argc, args, 0));
  if (slot != nullptr) {
    RValue one{};
    one.val = 1;
    one.kind = kKindReal;
    RValue_Assign(slot, &one);
  }
  result.kind = kKindBool;
  result.val = slot != nullptr ? 1.0 : 0.0;
}

void F_GetMethod(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  result = g_storedMethod;
}

// reenter(): runs the stored target from native code (which calls reenter again).
void F_Reenter(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  CallMethod(self, other, &result, 0, &g_reenterTarget, nullptr);
}

// A native method: records its self and returns its argument count.
void NativeMethod(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  g_probe.self = self;
  g_probe.argCount = argc;
  result.kind = kKindReal;
  result.val = argc;
}

constexpr BuiltinDef kProbes[] = {
    {"probe", F_Probe, -1},         {"arg", F_Arg, 1},
    {"sub", F_Sub, 2},              {"boom", F_Boom, 0},
    {"replace_arg0", F_ReplaceArg0, 0}, {"get_method", F_GetMethod, 0},
    {"reenter", F_Reenter, 0},      {"write_arg", F_WriteArg, 1},
};

// ---- A game of scripts in one assembled program ----

using test::ScriptDef;
using test::ScriptGame;

struct Outcome {
  bool threw = false;
  std::string error;
  RValue value{};
};

// The message a raised error carries: a string, or the "message" member of an error struct.
std::string ExceptionText(const RValue& v) {
  const RValue* text = &v;
  if (v.Kind() == kKindObject && v.pObj != nullptr) {
    bool found = false;
    text = Object_GetMemberIfExists(v.pObj, "message", &found);
    if (!found || text == nullptr) return "<no message>";
  }
  if (text->Kind() == kKindString && text->pRefString != nullptr && text->pRefString->text != nullptr) {
    return text->pRefString->text;
  }
  return "<not a string>";
}

Outcome RunCode(CCode* code, CInstance* self = nullptr) {
  Outcome o;
  RValue_SetUndefined(&o.value);
  try {
    VM_RunCode(code, self, self, &o.value, nullptr, 0, nullptr);
  } catch (QBKXLException& e) {
    o.threw = true;
    o.error = ExceptionText(e.value);
    RValue_Free(&e.value);
  }
  return o;
}

RValue Real(double d) {
  RValue v{};
  v.val = d;
  v.kind = kKindReal;
  return v;
}

QBObjectBase* NewStruct() {
  RValue v;
  return RValueSetNewStruct(&v);
}

const auto* const g_freeAtExit = test::AddFreeObjectsAtExit();

// The built-in variables (argument0 and its kin) for one test, freed at its end.
struct BuiltinVariablesScope {
  BuiltinVariablesScope() {
    VariableTablesInit(8, 8);
    InitBuiltinVariables();
  }
  ~BuiltinVariablesScope() {
    BuiltinVariables_Free();
    VariableTablesFree();
  }
  BuiltinVariablesScope(const BuiltinVariablesScope&) = delete;
  BuiltinVariablesScope& operator=(const BuiltinVariablesScope&) = delete;
};

class CallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_SuppressErrors = false;
    g_ErrorRaised = false;
    g_VMMaxLocals = 4;
    g_probe = Probe{};
    RValue_SetUndefined(&g_storedMethod);
    RValue_SetUndefined(&g_reenterTarget);
    CodeClearBuiltins();
    CodeRegisterBuiltins(kProbes, sizeof(kProbes) / sizeof(kProbes[0]));
  }
  void TearDown() override {
    g_VMTrace = false;
    EXPECT_EQ(VM_CurrentFrame, nullptr);
    EXPECT_EQ(VMStackPool_CellsInUse(), 0);
    EXPECT_EQ(VM_ArgCount, 0);
    EXPECT_EQ(VM_Args, nullptr);
    CodeClearBuiltins();
  }
};

// ---- Script calls ----

TEST_F(CallsTest, ScriptCallPassesArgumentsInOrderAndReturnsItsResult) {
  ScriptGame game;
  ASSERT_TRUE(game.Load({{"minus", "minus", 2}}, R"(
    push.d 3
    conv.d.v
    push.d 10
    conv.d.v
    call.i minus 2
    ret.v
  minus:
    push.i 1
    conv.i.v
    call.i arg 1
    push.i 0
    conv.i.v
    call.i arg 1
    call.i sub 2
    ret.v
  )")) << game.error();
  Outcome o = RunCode(game.main());
  ASSERT_FALSE(o.threw) << o.error;
  ASSERT_EQ(o.value.Kind(), kKindReal);
  EXPECT_EQ(o.value.val, 7.0);  // 10 - 3: argument 0 is the last value pushed
}

TEST_F(CallsTest, ArgumentCountIsPaddedToTheDeclaredCountAndExtrasAreKept) {
  struct Row {
    const char* name;
    uint16_t declared;
    int given;
    std::vector<uint32_t> kinds;
  };
  const Row rows[] = {
      {"declared 3 given 1", 3, 1, {kKindReal, kKindUndefined, kKindUndefined}},
      {"declared 1 given 3", 1, 3, {kKindReal, kKindReal, kKindReal}},
      {"declared 2 given 0", 2, 0, {kKindUndefined, kKindUndefined}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string text;
    for (int i = 0; i < r.given; ++i) text += "push.d 1\nconv.d.v\n";
    text += "call.i callee " + std::to_string(r.given) + "\nret.v\ncallee:\ncall.i probe 0\nret.v\n";
    ScriptGame game;
    ASSERT_TRUE(game.Load({{"callee", "callee", r.declared}}, text)) << game.error();
    Outcome o = RunCode(game.main());
    ASSERT_FALSE(o.threw) << o.error;
    EXPECT_EQ(g_probe.argCount, static_cast<int32_t>(r.kinds.size()));
    EXPECT_EQ(g_probe.kinds, r.kinds);
    EXPECT_EQ(o.value.val, static_cast<double>(r.kinds.size()));
  }
}

// A callee that has already been called with all its arguments (and so takes the direct call
// path from then on) still gets its missing arguments padded when a later call gives fewer.
TEST_F(CallsTest, PaddingHoldsAfterACallWithEveryArgument) {
  struct Row {
    const char* name;
    uint16_t declared;
    std::vector<int> given;  // argument counts of the calls, in order
    std::vector<uint32_t> kinds;  // what the last call's callee sees
  };
  const Row rows[] = {
      {"2 then 0", 2, {2, 0}, {kKindUndefined, kKindUndefined}},
      {"1 then 1 then 0", 1, {1, 1, 0}, {kKindUndefined}},
      {"3 then 1", 3, {3, 1}, {kKindReal, kKindUndefined, kKindUndefined}},
      {"0 then 2 then 1", 2, {0, 2, 1}, {kKindReal, kKindUndefined}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string text;
    for (size_t c = 0; c < r.given.size(); ++c) {
      for (int i = 0; i < r.given[c]; ++i) text += "push.d 1\nconv.d.v\n";
      text += "call.i callee " + std::to_string(r.given[c]) + "\n";
      text += c + 1 < r.given.size() ? "popz.v\n" : "ret.v\n";
    }
    text += "callee:\ncall.i probe 0\nret.v\n";
    ScriptGame game;
    ASSERT_TRUE(game.Load({{"callee", "callee", r.declared}}, text)) << game.error();
    Outcome o = RunCode(game.main());
    ASSERT_FALSE(o.threw) << o.error;
    EXPECT_EQ(g_probe.argCount, static_cast<int32_t>(r.kinds.size()));
    EXPECT_EQ(g_probe.kinds, r.kinds);
  }
}

// A whole value handed back through script frames, and a return with nothing to return, give the
// same outcome in the decoded loop and in the debug loop (which runs the general return).
TEST_F(CallsTest, WholeValueReturnsMatchInBothLoops) {
  struct Row {
    const char* name;
    const char* callee;
    bool threw;
    const char* text;  // the result's text, or the start of the error
  };
  const Row rows[] = {
      {"a string through two frames",
       "call.i leaf 0\nret.v\nleaf:\npush.s \"kept\"\nconv.s.v\nret.v\n", false, "kept"},
      {"nothing on the callee's stack", "ret.v\nleaf:\nret.v\n", true,
       "Interpreter: value stack underflow"},
      // The instruction before a ret.v returns with it; its general path must too.
      {"an argument returned as it is pushed",
       "push.s \"arg\"\nconv.s.v\ncall.i leaf 1\nret.v\nleaf:\npush.v argument.argument0\nret.v\n",
       false, "arg"},
      {"a sum returned as it is made",
       "push.s \"ab\"\nconv.s.v\ncall.i leaf 1\nret.v\nleaf:\npush.v argument.argument0\n"
       "push.v argument.argument0\nadd.v.v\nret.v\n",
       false, "abab"},
      {"a jump onto the ret after a push",
       "call.i leaf 0\nret.v\nleaf:\npush.s \"jumped\"\nconv.s.v\nb at_ret\n"
       "push.v argument.argument0\nat_ret:\nret.v\n",
       false, "jumped"},
  };
  const BuiltinVariablesScope variables;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string text = std::string("call.i callee 0\nret.v\ncallee:\n") + r.callee;
    ScriptGame game;
    ASSERT_TRUE(game.Load({{"callee", "callee", 0}, {"leaf", "leaf", 0}}, text)) << game.error();
    std::string seen[2];
    for (const bool debugLoop : {false, true}) {
      g_VMDebuggerConnected = debugLoop;
      Outcome o = RunCode(game.main());
      g_VMDebuggerConnected = false;
      EXPECT_EQ(o.threw, r.threw);
      if (o.threw) {
        seen[debugLoop] = o.error;
      } else {
        ASSERT_EQ(o.value.Kind(), kKindString);
        seen[debugLoop] = o.value.pRefString->text;
      }
      RValue_Free(&o.value);
      EXPECT_EQ(seen[debugLoop].rfind(r.text, 0), 0u) << seen[debugLoop];
    }
    EXPECT_EQ(seen[0], seen[1]);
  }
}

// A callee whose start is not an instruction refuses the call with the decoder's text in both
// loops (the decoded call checks the start itself before it falls back to the full check); the
// callee, which would hand back its argument, never runs.
TEST_F(CallsTest, ACalleeWhoseStartIsNotAnInstructionRefusesTheCall) {
  ScriptGame game;
  ASSERT_TRUE(game.Load({{"callee", "callee", 1}},
                        "push.v argument.argument0\ncall.i callee 1\nret.v\n"
                        "callee:\npush.v argument.argument0\nret.v\n"))
      << game.error();
  CScript* callee = Script_Get(game.Id("callee") - kFunctionIdScriptBase);
  ASSERT_NE(callee, nullptr);
  ASSERT_NE(callee->code, nullptr);
  callee->code->startOffset += 2;  // inside an instruction word
  RValue arg{};
  arg.pRefString = RefString_Create("held", 4);
  arg.kind = kKindString;
  for (const bool debugLoop : {false, true}) {
    SCOPED_TRACE(debugLoop ? "debug loop" : "decoded loop");
    RValue result;
    RValue_SetUndefined(&result);
    std::string error;
    g_VMDebuggerConnected = debugLoop;
    try {
      VM_RunCode(game.main(), nullptr, nullptr, &result, nullptr, 1, &arg);
    } catch (QBKXLException& e) {
      error = ExceptionText(e.value);
      RValue_Free(&e.value);
    }
    g_VMDebuggerConnected = false;
    EXPECT_EQ(result.Kind(), kKindUndefined);
    RValue_Free(&result);
    EXPECT_EQ(error, "Bytecode: start offset " + std::to_string(callee->code->startOffset) +
                         " is not an instruction in callee");
  }
  RValue_Free(&arg);
  callee->code->startOffset -= 2;
}

TEST_F(CallsTest, HowAScriptEndsDecidesItsResult) {
  struct Row {
    const char* name;
    const char* body;
    uint32_t kind;
    double value;
  };
  const Row rows[] = {
      {"runs off its end", "push.i 4\npopz.i\n", kKindReal, 0.0},
      {"exit", "exit.i\n", kKindUndefined, 0.0},
      {"ret of a value", "push.d 2.5\nconv.d.v\nret.v\n", kKindReal, 2.5},
      {"ret of an int32", "push.i 9\nret.i\n", kKindInt32, 9.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The caller pushes and drops a value after the call: the frame it returns to is whole.
    std::string text = std::string("call.i callee 0\npush.i 1\nconv.i.v\npopz.v\nret.v\ncallee:\n") + r.body;
    ScriptGame game;
    ASSERT_TRUE(game.Load({{"callee", "callee", 0}}, text)) << game.error();
    Outcome o = RunCode(game.main());
    ASSERT_FALSE(o.threw) << o.error;
    ASSERT_EQ(o.value.Kind(), r.kind);
    if (r.kind == kKindReal) {
      EXPECT_EQ(o.value.val, r.value);
    } else if (r.kind == kKindInt32) {
      EXPECT_EQ(o.value.v32, static_cast<int32_t>(r.value));
    }
  }
}

TEST_F(CallsTest, ScriptIdTakenFromTheStack) {
  ScriptGame game;
  ASSERT_TRUE(game.Load({{"other", "other", 0}, {"callee", "callee", 0}}, R"(
    push.d 5
    conv.d.v
    push.i 100001
    conv.i.v
    call.i 499999 2
    ret.v
  other:
    push.d -1
    conv.d.v
    ret.v
  callee:
    call.i probe 0
    ret.v
  )")) << game.error();
  Outcome o = RunCode(game.main());
  ASSERT_FALSE(o.threw) << o.error;
  EXPECT_EQ(g_probe.kinds, (std::vector<uint32_t>{kKindReal}));
  EXPECT_EQ(o.value.val, 1.0);
}

TEST_F(CallsTest, RecursionUnwindsFramesInOrder) {
  // fact(n) = n <= 1 ? 1 : n * fact(n - 1), with the argument read back through arg().
  ScriptGame game;
  ASSERT_TRUE(game.Load({{"fact", "fact", 1}}, R"(
    push.d 10
    conv.d.v
    call.i fact 1
    ret.v
  fact:
    push.i 0
    conv.i.v
    call.i arg 1
    push.d 1
    set.d.v le
    bf recurse
    push.d 1
    conv.d.v
    ret.v
  recurse:
    push.d 1
    conv.d.v
    push.i 0
    conv.i.v
    call.i arg 1
    call.i sub 2
    call.i fact 1
    push.i 0
    conv.i.v
    call.i arg 1
    mul.v.v
    ret.v
  )")) << game.error();
  Outcome o = RunCode(game.main());
  ASSERT_FALSE(o.threw) << o.error;
  EXPECT_EQ(o.value.val, 3628800.0);
}

TEST_F(CallsTest, DeepRecursionGrowsTheStackAndReturns) {
  // 2,000 nested calls need far more than one 32 KB block.
  ScriptGame game;
  ASSERT_TRUE(game.Load({{"down", "down", 1}}, R"(
    push.d 2000
    conv.d.v
    call.i down 1
    ret.v
  down:
    push.i 0
    conv.i.v
    call.i arg 1
    push.d 0
    set.d.v le
    bf more
    push.d 0
    conv.d.v
    ret.v
  more:
    push.d 1
    conv.d.v
    push.i 0
    conv.i.v
    call.i arg 1
    call.i sub 2
    call.i down 1
    push.d 1
    conv.d.v
    add.v.v
    ret.v
  )")) << game.error();
  Outcome o = RunCode(game.main());
  ASSERT_FALSE(o.threw) << o.error;
  EXPECT_EQ(o.value.val, 2000.0);
}

// Arguments computed just before a call (the call then runs from the computing handler), in deep
// and in branching recursion, in both loops: fib(15), and 2,000 nested calls that grow the stack
// past its first block while each call's argument is made.
TEST_F(CallsTest, RecursionThroughComputedArgumentsMatchesInBothLoops) {
  const BuiltinVariablesScope variables;
  struct Row {
    const char* name;
    const char* text;
    double expected;
  };
  const Row rows[] = {
      {"fib", R"(
    pushint.e 15
    conv.i.v
    call.i fib 1
    ret.v
  fib:
    push.v argument.argument0
    pushint.e 2
    set.i.v lt
    bf fib_more
    push.v argument.argument0
    ret.v
  fib_more:
    push.v argument.argument0
    pushint.e 1
    sub.i.v
    call.i fib 1
    push.v argument.argument0
    pushint.e 2
    sub.i.v
    call.i fib 1
    add.v.v
    ret.v
  )", 610},
      {"deep", R"(
    push.i 2000
    conv.i.v
    call.i fib 1
    ret.v
  fib:
    push.v argument.argument0
    pushint.e 0
    set.i.v le
    bf down_more
    push.v argument.argument0
    ret.v
  down_more:
    push.v argument.argument0
    pushint.e 1
    sub.i.v
    call.i fib 1
    pushint.e 1
    add.i.v
    ret.v
  )", 2000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ScriptGame game;
    ASSERT_TRUE(game.Load({{"fib", "fib", 1}}, r.text)) << game.error();
    for (const bool debugLoop : {false, true}) {
      SCOPED_TRACE(debugLoop ? "debug loop" : "decoded loop");
      g_VMDebuggerConnected = debugLoop;
      Outcome o = RunCode(game.main());
      g_VMDebuggerConnected = false;
      ASSERT_FALSE(o.threw) << o.error;
      EXPECT_EQ(o.value.Kind(), kKindReal);
      EXPECT_EQ(o.value.val, r.expected);
    }
  }
}

TEST_F(CallsTest, RunawayRecursionIsACleanError) {
  ScriptGame game;
  ASSERT_TRUE(game.Load({{"forever", "forever", 0}}, R"(
    call.i forever 0
    ret.v
  forever:
    push.s "held"
    conv.s.v
    call.i forever 1
    ret.v
  )")) << game.error();
  Outcome o = RunCode(game.main());
  ASSERT_TRUE(o.threw);
  EXPECT_EQ(o.error, "Interpreter: script calls nested deeper than 8192 (forever)");
}

TEST_F(CallsTest, RunawayNativeReentryIsACleanError) {
  // A script that calls a built-in that runs the script again from native code.
  ScriptGame game;
  ASSERT_TRUE(game.Load({{"again", "again", 0}}, R"(
    call.i again 0
    ret.v
  again:
    call.i reenter 0
    ret.v
  )")) << game.error();
  g_reenterTarget = Real(game.Id("again"));
  Outcome o = RunCode(game.main());
  ASSERT_TRUE(o.threw);
  EXPECT_EQ(o.error.rfind("Interpreter: code runs nested deeper than 256", 0), 0u) << o.error;
}

TEST_F(CallsTest, BadCallTargetsReportTheirErrors) {
  struct Row {
    const char* name;
    const char* text;
    const char* error;
  };
  const Row rows[] = {
      {"missing script id", "call.i 100050 0\nret.v\n", "call to non-existent script\n"},
      {"id on the stack names nothing", "push.i 7\nconv.i.v\ncall.i 499999 1\nret.v\n",
       "call to non-existent script\n"},
      {"value call of a string", "push.i -1\nconv.i.v\npush.s \"f\"\nconv.s.v\ncallv.v 0\nret.v\n",
       "Invalid callv target #2"},
      {"value call of a number that is no function",
       "push.i -1\nconv.i.v\npush.d 77777\nconv.d.v\ncallv.v 0\nret.v\n",
       "attempting to call invalid function with script index 77777"},
      {"arguments above the frame", "call.i sub 2\nret.v\n",
       "Interpreter: value stack underflow (offset 0)"},
      {"value call without this", "push.i 1\nconv.i.v\ncallv.v 0\nret.v\n",
       "Interpreter: value stack underflow (offset 12)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ScriptGame game;
    ASSERT_TRUE(game.Load({}, r.text)) << game.error();
    Outcome o = RunCode(game.main());
    EXPECT_TRUE(o.threw);
    EXPECT_EQ(o.error, r.error);
  }
}

// ret.v with nothing on its frame's stack stops the code with the underflow error naming the
// ret's own offset, outermost or inside a called script (call.i takes 8 bytes, ret.v 4).
TEST_F(CallsTest, ReturnWithoutAValueReportsUnderflow) {
  struct Row {
    const char* name;
    const char* text;
    const char* error;
  };
  const Row rows[] = {
      {"outermost", "ret.v\n", "Interpreter: value stack underflow (offset 0)"},
      {"called script", "call.i none 0\nret.v\n", "Interpreter: value stack underflow (offset 12)"},
      {"called script with an argument", "push.i 1\nconv.i.v\ncall.i none1 1\nret.v\n",
       "Interpreter: value stack underflow (offset 28)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ScriptGame game;
    // Both scripts follow the main code: "none" at its end, "none1" 4 bytes further.
    const std::string text = std::string(r.text) + "none:\nret.v\nnone1:\nret.v\n";
    ASSERT_TRUE(game.Load({{"none", "none", 0}, {"none1", "none1", 1}}, text)) << game.error();
    Outcome o = RunCode(game.main());
    EXPECT_TRUE(o.threw);
    EXPECT_EQ(o.error, r.error);
  }
}

TEST_F(CallsTest, BuiltinCallSetsTheCurrentBuiltinAndRestoresIt) {
  ScriptGame game;
  ASSERT_TRUE(game.Load({}, "call.i probe 0\nret.v\n")) << game.error();
  Outcome o = RunCode(game.main());
  ASSERT_FALSE(o.threw) << o.error;
  EXPECT_EQ(g_probe.builtinName, "probe");
  EXPECT_EQ(g_pCurrentBuiltin, nullptr);
}

TEST_F(CallsTest, ExtensionCallReturnsUndefinedInPlaceOfItsArguments) {
  ScriptGame game;
  ASSERT_TRUE(game.Load({}, "push.s \"x\"\nconv.s.v\ncall.i 500003 1\nret.v\n")) << game.error();
  Outcome o = RunCode(game.main());
  ASSERT_FALSE(o.threw) << o.error;
  EXPECT_EQ(o.value.Kind(), kKindUndefined);
}

TEST_F(CallsTest, TraceNamesEveryScriptCall) {
  ScriptGame game;
  ASSERT_TRUE(game.Load({{"traced", "traced", 0}}, "call.i traced 0\nret.v\ntraced:\nexit.i\n"))
      << game.error();
  test::ConsoleCapture console{g_pRuntimeConsole};
  g_VMTrace = true;
  RunCode(game.main());
  EXPECT_EQ(console.text, "script = main\nscript call = traced\n");
}

TEST_F(CallsTest, ArgumentsAreWrittenOnlyInsideTheArgumentArea) {
  // The callee has 2 arguments; writes to 1 land, writes to 2, 5 and -1 are refused.
  ScriptGame game;
  ASSERT_TRUE(game.Load({{"callee", "callee", 2}}, R"(
    push.s "a"
    conv.s.v
    push.s "b"
    conv.s.v
    call.i callee 2
    ret.v
  callee:
    push.i 1
    conv.i.v
    call.i write_arg 1
    popz.v
    push.i 2
    conv.i.v
    call.i write_arg 1
    popz.v
    push.i 5
    conv.i.v
    call.i write_arg 1
    popz.v
    push.i -1
    conv.i.v
    call.i write_arg 1
    popz.v
    call.i probe 0
    popz.v
    push.i 1
    conv.i.v
    call.i arg 1
    ret.v
  )")) << game.error();
  Outcome o = RunCode(game.main());
  ASSERT_FALSE(o.threw) << o.error;
  EXPECT_EQ(g_probe.kinds, (std::vector<uint32_t>{kKindString, kKindReal}));
  ASSERT_EQ(o.value.Kind(), kKindReal);
  EXPECT_EQ(o.value.val, 1.0);
}

// ---- Value calls and binding ----

TEST_F(CallsTest, ValueCallOfAScriptNumberRunsWithSelfFromThis) {
  ScriptGame game;
  ASSERT_TRUE(game.Load({{"callee", "callee", 0}}, R"(
    push.d 4
    conv.d.v
    push.i -1
    conv.i.v
    push.i 100000
    conv.i.v
    callv.v 1
    ret.v
  callee:
    call.i probe 0
    ret.v
  )")) << game.error();
  QBObjectBase* self = NewStruct();
  Outcome o = RunCode(game.main(), reinterpret_cast<CInstance*>(self));
  ASSERT_FALSE(o.threw) << o.error;
  EXPECT_EQ(g_probe.self, reinterpret_cast<CInstance*>(self));
  EXPECT_EQ(g_probe.kinds, (std::vector<uint32_t>{kKindReal}));
  EXPECT_EQ(o.value.val, 1.0);
}

TEST_F(CallsTest, ValueCallOfABoundMethodRunsWithItsBoundSelfAndPadsToItsLength) {
  ScriptGame game;
  ASSERT_TRUE(game.Load({{"callee", "callee", 0}}, R"(
    push.i -1
    conv.i.v
    call.i get_method 0
    callv.v 0
    ret.v
  callee:
    call.i probe 0
    ret.v
  )")) << game.error();
  QBObjectBase* caller = NewStruct();
  QBObjectBase* bound = NewStruct();
  RValue boundValue{};
  boundValue.pObj = bound;
  boundValue.kind = kKindObject;
  Method_Bind(&g_storedMethod, &boundValue, game.Id("callee"), nullptr, nullptr);
  ASSERT_EQ(g_storedMethod.Kind(), kKindObject);
  g_storedMethod.pObj->AddRealMember("length", 2, 0);
  Outcome o = RunCode(game.main(), reinterpret_cast<CInstance*>(caller));
  ASSERT_FALSE(o.threw) << o.error;
  EXPECT_EQ(g_probe.self, reinterpret_cast<CInstance*>(bound));
  EXPECT_EQ(g_probe.kinds, (std::vector<uint32_t>{kKindUndefined, kKindUndefined}));
}

TEST_F(CallsTest, ValueCallOfANativeMethodGetsItsArgumentsAndBoundSelf) {
  ScriptGame game;
  ASSERT_TRUE(game.Load({}, R"(
    push.d 1
    conv.d.v
    push.d 2
    conv.d.v
    push.i -1
    conv.i.v
    call.i get_method 0
    callv.v 2
    push.d 10
    conv.d.v
    add.v.v
    ret.v
  )")) << game.error();
  RValueSetNewScriptRef(&g_storedMethod);
  auto* method = static_cast<CScriptRef*>(g_storedMethod.pObj);
  method->nativeFunction = NativeMethod;
  QBObjectBase* bound = NewStruct();
  RValue boundValue{};
  boundValue.pObj = bound;
  boundValue.kind = kKindObject;
  method->SetBoundSelf(&boundValue);
  Outcome o = RunCode(game.main(), reinterpret_cast<CInstance*>(NewStruct()));
  ASSERT_FALSE(o.threw) << o.error;
  EXPECT_EQ(g_probe.self, reinterpret_cast<CInstance*>(bound));
  EXPECT_EQ(g_probe.argCount, 2);
  EXPECT_EQ(o.value.val, 12.0);  // the result took the place of the call's values
}

TEST_F(CallsTest, ConstructorCodeSeesItsPrototypeOnlyWhileItRuns) {
  ScriptGame game;
  ASSERT_TRUE(game.Load({{"Point", "point", 0, true}}, R"(
    push.i -1
    conv.i.v
    push.i 100000
    conv.i.v
    callv.v 0
    ret.v
  point:
    call.i probe 0
    exit.i
  )")) << game.error();
  QBObjectBase* self = NewStruct();
  QBObjectBase* before = self->prototype;
  Outcome o = RunCode(game.main(), reinterpret_cast<CInstance*>(self));
  ASSERT_FALSE(o.threw) << o.error;
  CScript* point = Script_Get(0);
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(g_probe.selfPrototype, CodeGetMethodObject(point->code));
  EXPECT_NE(g_probe.selfPrototype, nullptr);
  EXPECT_EQ(self->prototype, before);
}

// ---- CallMethod from native code ----

TEST_F(CallsTest, CallMethodTakesNumbersAndMethodsAndRefusesOtherValues) {
  ScriptGame game;
  ASSERT_TRUE(game.Load({{"callee", "callee", 0}}, "ret.e\ncallee:\ncall.i probe 0\nret.v\n"))
      << game.error();
  RValue a = Real(5);
  RValue* args[] = {&a};
  RValue result;
  RValue_SetUndefined(&result);

  // A script id as a real number.
  RValue id = Real(game.Id("callee"));
  CallMethod(nullptr, nullptr, &result, 1, &id, args);
  EXPECT_EQ(result.val, 1.0);
  EXPECT_EQ(g_probe.kinds, (std::vector<uint32_t>{kKindReal}));

  // A built-in index: the built-in runs through a function object.
  int32_t subId = -1;
  ASSERT_TRUE(CodeFindFunctionId("sub", &subId));
  RValue b = Real(2);
  RValue* two[] = {&a, &b};
  RValue builtin = Real(subId);
  CallMethod(nullptr, nullptr, &result, 2, &builtin, two);
  EXPECT_EQ(result.val, 3.0);

  // A string is refused and the result is left alone.
  RValue text;
  RValueSetString(&text, "not a method");
  bool threw = false;
  try {
    CallMethod(nullptr, nullptr, &result, 0, &text, nullptr);
  } catch (QBKXLException& e) {
    threw = true;
    EXPECT_EQ(ExceptionText(e.value), "argument is not a method, unable to call");
    RValue_Free(&e.value);
  }
  EXPECT_TRUE(threw);
  EXPECT_EQ(result.val, 3.0);
  RValue_Free(&text);
  RValue_Free(&result);
}

TEST_F(CallsTest, CallMethodGivesANativeMethodItsBoundSelf) {
  RValue method;
  RValueSetNewScriptRef(&method);
  auto* ref = static_cast<CScriptRef*>(method.pObj);
  ref->nativeFunction = NativeMethod;
  QBObjectBase* bound = NewStruct();
  RValue boundValue{};
  boundValue.pObj = bound;
  boundValue.kind = kKindObject;
  ref->SetBoundSelf(&boundValue);
  RValue result;
  RValue_SetUndefined(&result);
  CallMethod(reinterpret_cast<CInstance*>(NewStruct()), nullptr, &result, 0, &method, nullptr);
  EXPECT_EQ(g_probe.self, reinterpret_cast<CInstance*>(bound));
}

// ---- Argument ownership across a raised error ----

TEST_F(CallsTest, ArgumentReplacedBeforeARaiseIsReleasedExactlyOnce) {
  // The callee replaces its argument 0 (dropping the caller's reference) and then raises.
  ScriptGame game;
  ASSERT_TRUE(game.Load({{"callee", "callee", 1}},
                        "ret.e\ncallee:\ncall.i replace_arg0 0\ncall.i boom 0\nret.v\n"))
      << game.error();
  RefString* held = RefString_Create("held", 4);  // the test's own reference

  // Through CallMethod: its copies are released once after the run.
  RValue arg{};
  arg.pRefString = held;
  arg.kind = kKindString;
  ++held->refs;
  RValue* args[] = {&arg};
  RValue id = Real(game.Id("callee"));
  RValue result;
  RValue_SetUndefined(&result);
  EXPECT_THROW(CallMethod(nullptr, nullptr, &result, 1, &id, args), QBKXLException);
  EXPECT_EQ(held->refs, 2);  // the caller's argument still holds its reference
  RValue_Free(&arg);
  EXPECT_EQ(held->refs, 1);

  // Through Script_Execute: the consumed block is released once.
  RValue block[1];
  block[0].pRefString = held;
  block[0].flags = 0;
  block[0].kind = kKindString;
  ++held->refs;
  ScriptArguments arguments{1, block};
  EXPECT_THROW(Script_Execute(game.Id("callee"), nullptr, nullptr, 1, &result, &arguments),
               QBKXLException);
  EXPECT_EQ(block[0].Kind(), kKindUndefined);
  EXPECT_EQ(held->refs, 1);
  RefString_Release(held);
}

TEST_F(CallsTest, ArgumentReplacedByTheCalleeReachesTheNativeCaller) {
  ScriptGame game;
  ASSERT_TRUE(game.Load({{"callee", "callee", 1}}, "ret.e\ncallee:\ncall.i replace_arg0 0\nexit.i\n"))
      << game.error();
  RValue args[1];
  RValueSetString(&args[0], "original");
  VM_RunCode(Script_Get(0)->code, nullptr, nullptr, nullptr, nullptr, 1, args);
  ASSERT_EQ(args[0].Kind(), kKindString);
  EXPECT_STREQ(args[0].pRefString->text, "replaced");
  RValue_Free(&args[0]);
}

}  // namespace

}  // namespace calls_test
