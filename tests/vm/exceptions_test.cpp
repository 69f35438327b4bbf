// Script exceptions as assembled programs see them: try/catch/finally through the try hooks,
// throws of any value, run-time errors caught as error structs (also from called scripts and
// through native code that runs script code), rethrow from finally, unwinding across a grown
// value stack, and the uncaught-exception handler with its report and exit code.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdarg>
#include <cctype>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "support/assembler.h"
#include "support/capture_console.h"
#include "support/script_game.h"
#include "support/vm_environment.h"
#include "support/vm_world.h"
#include "value/array.h"
#include "value/builtin_variables.h"
#include "value/gc_slot_table.h"
#include "value/internal_builtins.h"
#include "value/object.h"
#include "value/property.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/exceptions.h"
#include "vm/interpreter.h"
#include "vm/scripts.h"

namespace exceptions_test {

namespace {

// ---- A game of scripts from one assembled text ----

using test::ScriptDef;
using Game = test::ScriptGame;

using Outcome = test::RunOutcome;
constexpr auto Text = test::StringText;

Outcome RunMain(CCode* code) { return test::RunCode(code); }

const RValue* Member(const RValue& v, const char* name) {
  if (v.Kind() != kKindObject || v.pObj == nullptr) return nullptr;
  bool found = false;
  RValue* cell = Object_GetMemberIfExists(v.pObj, name, &found);
  return found ? cell : nullptr;
}

// ---- Probes ----

test::CaptureConsole g_runtime;
std::vector<bool> g_activeTry;
Game* g_game = nullptr;
bool g_afterNestedRun = false;

// hasTry(): records whether some frame could catch now.
void F_HasTry(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  g_activeTry.push_back(VM_HasActiveTry());
  RValue_SetUndefined(&result);
}

// nested(i): runs script i's code in a VM_RunCode of its own, as a built-in that calls back
// into script code does; marks when it gets control back.
void F_Nested(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  const int32_t i = ArgGetInt32(argc, args, 0);
  RValue inner;
  RValue_SetUndefined(&inner);
  VM_RunCode(g_game->entry(static_cast<size_t>(i)), self, other, &inner, nullptr, 0, nullptr);
  g_afterNestedRun = true;
  result = inner;
}

// arg(i): the calling script's argument i.
void F_Arg(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t i = ArgGetInt32(argc, args, 0);
  if (i >= 0 && i < VM_ArgCount) RValue_Assign(&result, &VM_Args[i]);
}

// dec(x): x - 1.
void F_Dec(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  result.kind = kKindReal;
  result.val = ArgGetReal(argc, args, 0) - 1;
}

// held(): a new reference to the string value g_held.
RValue g_held{};
void F_Held(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_Assign(&result, &g_held);
}

const BuiltinDef kProbes[] = {{"hasTry", F_HasTry, 0}, {"nested", F_Nested, 1},
                              {"arg", F_Arg, 1}, {"dec", F_Dec, 1}, {"held", F_Held, 0}};

const auto* const g_freeAtExit = test::AddFreeObjectsAtExit();

class ExceptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_SuppressErrors = false;
    g_ErrorRaised = false;
    g_VMMaxLocals = 4;
    g_runtime.text.clear();
    g_pRuntimeConsole = &g_runtime;
    g_activeTry.clear();
    g_afterNestedRun = false;
    CodeClearBuiltins();
    RegisterVMInternalBuiltins();
    CodeRegisterBuiltins(kProbes, sizeof(kProbes) / sizeof(kProbes[0]));
  }
  void TearDown() override {
    test::ExpectRunsLeftNothing();
    g_pRuntimeConsole = nullptr;
    CodeClearBuiltins();
    g_game = nullptr;
  }

  Outcome RunGame(const std::vector<ScriptDef>& scripts, const std::string& text) {
    game_ = std::make_unique<Game>();
    g_game = game_.get();
    if (!game_->Load(scripts, text)) {
      ADD_FAILURE() << "load failed: " << game_->error();
      return Outcome{};
    }
    return RunMain(game_->main());
  }

  std::unique_ptr<Game> game_;
};

// The try prologue: catch at %catchLabel (or -1), finally at %finallyLabel (or -1).
std::string TryHook(const std::string& catchPos, const std::string& finallyPos) {
  return "push.i " + finallyPos + "\nconv.i.v\npush.i " + catchPos +
         "\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n";
}

const char* const kPrint = "conv.s.v\ncall.i $PRINT 1\npopz.v\n";

// ---- Catching ----

TEST_F(ExceptionsTest, ThrownValueOfAnyKindReachesTheCatch) {
  const struct {
    const char* name;
    const char* push;  // pushes one variable value
    uint32_t kind;
  } rows[] = {
      {"string", "push.s \"boom\"\nconv.s.v", kKindString},
      {"number", "push.d 42.5\nconv.d.v", kKindReal},
      {"undefined", "call.i hasTry 0", kKindUndefined},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string text = TryHook("%catch", "-1") + r.push +
                             "\ncall.i @@throw@@ 1\npopz.v\n"
                             "push.s \"after the throw\"\n" + kPrint +
                             "push.i 0\nconv.i.v\nret.v\n"
                             "catch:\n"
                             "call.i @@try_unhook@@ 0\npopz.v\n"
                             "call.i @@finish_catch@@ 0\npopz.v\n"
                             "ret.v\n";
    Outcome o = RunGame({}, text);
    ASSERT_FALSE(o.threw) << Exception_MessageText(&o.thrown);
    EXPECT_EQ(o.value.Kind(), r.kind);
    if (r.kind == kKindString) {
      EXPECT_EQ(Text(o.value), "boom");
    } else if (r.kind == kKindReal) {
      EXPECT_EQ(o.value.val, 42.5);
    }
    EXPECT_EQ(g_runtime.text, "");  // the code after the throw did not run
    EXPECT_FALSE(g_ExceptionState.pending);
    RValue_Free(&o.value);
  }
}

// A main program that calls 'call' (which calls the script "inner") inside a try and returns
// the caught value; the code of "inner" follows.
std::string CallInnerCatching(const std::string& call) {
  return TryHook("%catch", "-1") + call +
         "push.i 0\nconv.i.v\nret.v\n"
         "catch:\n"
         "call.i @@try_unhook@@ 0\npopz.v\n"
         "call.i @@finish_catch@@ 0\npopz.v\n"
         "ret.v\n"
         "inner:\n";
}

// The caught error names the script "inner", called from the main program.
void ExpectRaisedInInner(const RValue& error) {
  EXPECT_EQ(Text(*Member(error, "script")), "inner");
  const RValue* trace = Member(error, "stacktrace");
  ASSERT_NE(trace, nullptr);
  ASSERT_EQ(trace->Kind(), kKindArray);
  ASSERT_EQ(trace->pArray->length, 2);
  EXPECT_EQ(Text(*trace->pArray->Item(0)), "inner (line -1)");  // innermost first
  EXPECT_EQ(Text(*trace->pArray->Item(1)), "main");
}

TEST_F(ExceptionsTest, RunTimeErrorInACalledScriptIsCaughtAsAnErrorStruct) {
  const std::string text = CallInnerCatching("call.i inner 0\npopz.v\n") +
                           "push.s \"it broke\"\nconv.s.v\ncall.i $FAIL 1\npopz.v\n"
                           "push.i 1\nconv.i.v\nret.v\n";
  test::CaptureConsole output;
  g_pOutputConsole = &output;
  Outcome o = RunGame({{"inner", "inner"}}, text);
  g_pOutputConsole = nullptr;
  ASSERT_FALSE(o.threw) << Exception_MessageText(&o.thrown);
  ASSERT_TRUE(Exception_IsErrorStruct(&o.value));
  EXPECT_EQ(Text(*Member(o.value, "message")), "it broke");
  ExpectRaisedInInner(o.value);
  const RValue* line = Member(o.value, "line");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->Kind(), kKindReal);
  EXPECT_EQ(line->val, -1.0);
  EXPECT_EQ(Text(*Member(o.value, "longMessage")),
            "ERROR in\naction number 1\nof \nfor object :\n\n\nit broke\nat inner\n");
  EXPECT_EQ(output.text, "");  // caught: nothing is logged
  EXPECT_FALSE(g_FatalErrorShown);
}

// An error raised where a decoded handler hands an instruction to the general one names the
// called script and its callers as any other run-time error does.
TEST_F(ExceptionsTest, ErrorsOfDecodedVariableAccessNameTheRunningScript) {
  const char* const failing[] = {
      "push.v global.never\n",
      "pushglobal.v global.never\n",
      "push.v other.never\n",
      "push.s \"s\"\nconv.s.v\npop.v.v other.never\npush.i 0\nconv.i.v\n",
  };
  for (const char* instruction : failing) {
    SCOPED_TRACE(instruction);
    const std::string text = CallInnerCatching("call.i inner 0\npopz.v\n") + instruction +
                             "popz.v\n"
                             "push.i 1\nconv.i.v\nret.v\n";
    Outcome o = RunGame({{"inner", "inner"}}, text);
    ASSERT_FALSE(o.threw) << Exception_MessageText(&o.thrown);
    ASSERT_TRUE(Exception_IsErrorStruct(&o.value));
    EXPECT_NE(Text(*Member(o.value, "message")), "");
    ExpectRaisedInInner(o.value);
  }
}

// A value pushed and not yet consumed when an instruction raises is released as the stack is
// dropped, once: uncaught, caught in the same script, caught by the caller of the script that
// raised; a value pushed before the try stays on the stack for the catch. Through the decoded
// handlers and their steps as through the debug loop.
TEST_F(ExceptionsTest, ValuesLeftOnTheStackByARaiseAreReleasedOnce) {
  const std::string raise = "call.i held 0\npush.v global.never\nadd.v.v\nret.v\n";
  const std::string catchAndReturnTop = "catch:\n"
                                        "call.i @@try_unhook@@ 0\npopz.v\n"
                                        "call.i @@finish_catch@@ 0\npopz.v\n"
                                        "popz.v\nret.v\n";
  const struct {
    const char* name;
    std::string text;
    bool threw;
    bool returnsHeld;  // the value pushed before the try is the result
  } rows[] = {
      {"uncaught", raise, true, false},
      {"caught in the same script", TryHook("%catch", "-1") + raise +
                                        "catch:\ncall.i @@try_unhook@@ 0\npopz.v\n"
                                        "call.i @@finish_catch@@ 0\npopz.v\nret.v\n",
       false, false},
      {"value under the try kept", "call.i held 0\n" + TryHook("%catch", "-1") + raise +
                                       catchAndReturnTop, false, true},
      {"raised in a called script", CallInnerCatching("call.i inner 0\npopz.v\n") + raise,
       false, false},
  };
  g_held.pRefString = RefString_Create("held", 4);
  g_held.flags = 0;
  g_held.kind = kKindString;
  RefString* record = g_held.pRefString;
  for (const auto& r : rows) {
    for (const bool general : {false, true}) {
      SCOPED_TRACE(std::string(r.name) + (general ? ", general" : ", decoded"));
      g_VMDebuggerConnected = general;
      const bool calls = r.text.find("inner:") != std::string::npos;
      Outcome o = RunGame(calls ? std::vector<ScriptDef>{{"inner", "inner"}} : std::vector<ScriptDef>{},
                          r.text);
      g_VMDebuggerConnected = false;
      EXPECT_EQ(o.threw, r.threw) << Exception_MessageText(&o.thrown);
      if (r.returnsHeld) {
        ASSERT_EQ(o.value.Kind(), kKindString);
        EXPECT_EQ(o.value.pRefString, record);
        EXPECT_EQ(record->refs, 2);  // the test's and the result's
      }
      RValue_Free(&o.value);
      EXPECT_EQ(record->refs, 1);
    }
  }
  RValue_Free(&g_held);
}

// A store into an argument the call did not provide fails in the called script, through the
// decoded argument store as through the general one (the debug loop).
TEST_F(ExceptionsTest, StoreIntoAMissingArgumentNamesTheRunningScript) {
  const std::string text = CallInnerCatching("push.d 1\nconv.d.v\ncall.i inner 1\npopz.v\n") +
                           "push.d 2\nconv.d.v\npop.v.v argument.argument0\n"
                           "push.d 3\nconv.d.v\npop.v.v argument.argument1\n"
                           "push.i 1\nconv.i.v\nret.v\n";
  InitBuiltinVariables();  // argument0 and argument1 name the arguments only as built-ins
  for (const bool general : {false, true}) {
    SCOPED_TRACE(general ? "general" : "decoded");
    g_VMDebuggerConnected = general;
    Outcome o = RunGame({{"inner", "inner", 1}}, text);
    g_VMDebuggerConnected = false;
    ASSERT_FALSE(o.threw) << Exception_MessageText(&o.thrown);
    ASSERT_TRUE(Exception_IsErrorStruct(&o.value));
    EXPECT_EQ(Text(*Member(o.value, "message")),
              "Pop :: Execution Error - Variable set failed argument1 - read only variable?");
    const RValue* line = Member(o.value, "line");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->val, -1.0);  // the assembled code carries no line table
    ExpectRaisedInInner(o.value);
  }
  BuiltinVariables_Free();
}

TEST_F(ExceptionsTest, ActiveTryIsSeenFromCalledScriptsOnlyInsideTheTry) {
  const std::string text = "call.i hasTry 0\npopz.v\n" + TryHook("%catch", "-1") +
                           "call.i probe 0\npopz.v\n"
                           "call.i @@try_unhook@@ 0\npopz.v\n"
                           "call.i hasTry 0\npopz.v\n"
                           "push.i 0\nconv.i.v\nret.v\n"
                           "catch:\nret.v\n"
                           "probe:\ncall.i hasTry 0\npopz.v\npush.i 0\nconv.i.v\nret.v\n";
  Outcome o = RunGame({{"probe", "probe"}}, text);
  ASSERT_FALSE(o.threw);
  EXPECT_EQ(g_activeTry, (std::vector<bool>{false, true, false}));
}

// ---- finally and rethrow ----

TEST_F(ExceptionsTest, FinallyRunsAndFinishFinallyRethrowsToTheEnclosingTry) {
  // outer try { inner try { throw 7 } finally { print } } catch (e) { return e }
  const std::string text = TryHook("%outerCatch", "-1") + TryHook("-1", "%innerFinally") +
                           "push.d 7\nconv.d.v\ncall.i @@throw@@ 1\npopz.v\n"
                           "push.s \"not reached\"\n" + kPrint +
                           "innerFinally:\n"
                           "popz.v\n"  // the thrown value the finally block does not use
                           "call.i @@try_unhook@@ 0\npopz.v\n"
                           "push.s \"finally ran;\"\n" + kPrint +
                           "call.i @@finish_finally@@ 0\npopz.v\n"
                           "push.s \"after finally\"\n" + kPrint +
                           "push.i 0\nconv.i.v\nret.v\n"
                           "outerCatch:\n"
                           "call.i @@try_unhook@@ 0\npopz.v\n"
                           "call.i @@finish_catch@@ 0\npopz.v\n"
                           "ret.v\n";
  Outcome o = RunGame({}, text);
  ASSERT_FALSE(o.threw) << Exception_MessageText(&o.thrown);
  EXPECT_EQ(g_runtime.text, "finally ran;");
  ASSERT_EQ(o.value.Kind(), kKindReal);
  EXPECT_EQ(o.value.val, 7.0);
}

TEST_F(ExceptionsTest, ThrowInsideTheCatchGoesOutwardNotBackIntoIt) {
  // A catch block that never unhooks its record and throws again: the spent catch position is
  // not taken a second time, so the throw leaves the code instead of looping. The catch takes
  // its value off the stack first, as `catch (e)` does.
  const std::string text = TryHook("%catch", "-1") +
                           "push.s \"first\"\nconv.s.v\ncall.i @@throw@@ 1\npopz.v\n"
                           "catch:\n"
                           "pop.v.v local.e\n"
                           "push.s \"in catch;\"\n" + kPrint +
                           "push.s \"second\"\nconv.s.v\ncall.i @@throw@@ 1\npopz.v\n"
                           "push.i 0\nconv.i.v\nret.v\n";
  Outcome o = RunGame({}, text);
  ASSERT_TRUE(o.threw);
  EXPECT_EQ(Text(o.thrown), "second");
  EXPECT_EQ(g_runtime.text, "in catch;");
  RValue_Free(&o.thrown);
}

// ---- Unwinding across stack growth and native code ----

TEST_F(ExceptionsTest, CatchResumesCorrectlyAfterTheValueStackGrew) {
  // deep(n) recurses 400 times (far more than one 32 KB block holds) and throws at the bottom;
  // the catch in main must find its stack position in the moved block, with the value pushed
  // before the try still under the caught one.
  const std::string text = "push.d 1000\nconv.d.v\n" + TryHook("%catch", "-1") +
                           "push.d 400\nconv.d.v\ncall.i deep 1\npopz.v\n"
                           "push.i 0\nconv.i.v\nret.v\n"
                           "catch:\n"
                           "call.i @@try_unhook@@ 0\npopz.v\n"
                           "call.i @@finish_catch@@ 0\npopz.v\n"
                           "add.v.v\n"  // caught + the value under it
                           "ret.v\n"
                           "deep:\n"
                           "push.i 0\nconv.i.v\ncall.i arg 1\n"
                           "push.d 0\nset.d.v le\nbf recurse\n"
                           "push.d 99\nconv.d.v\ncall.i @@throw@@ 1\npopz.v\n"
                           "recurse:\n"
                           "push.i 0\nconv.i.v\ncall.i arg 1\ncall.i dec 1\n"
                           "call.i deep 1\nret.v\n";
  Outcome o = RunGame({{"deep", "deep", 1}}, text);
  ASSERT_FALSE(o.threw) << Exception_MessageText(&o.thrown);
  ASSERT_EQ(o.value.Kind(), kKindReal);
  EXPECT_EQ(o.value.val, 1099.0);
}

// A catch in a called script gives it back its own arguments, however many the script that
// threw was given: outer(7, 5) catches what thrower(9) throws and adds its two arguments to it.
TEST_F(ExceptionsTest, CatchInACalledScriptRestoresItsArguments) {
  const std::string text = "push.d 5\nconv.d.v\npush.d 7\nconv.d.v\ncall.i outer 2\nret.v\n"
                           "outer:\n" + TryHook("%ocatch", "-1") +
                           "push.d 9\nconv.d.v\ncall.i thrower 1\npopz.v\n"
                           "push.i 0\nconv.i.v\nret.v\n"
                           "ocatch:\n"
                           "call.i @@try_unhook@@ 0\npopz.v\n"
                           "call.i @@finish_catch@@ 0\npopz.v\n"
                           "push.i 0\nconv.i.v\ncall.i arg 1\nadd.v.v\n"
                           "push.i 1\nconv.i.v\ncall.i arg 1\nadd.v.v\n"
                           "ret.v\n"
                           "thrower:\n"
                           "push.d 3\nconv.d.v\ncall.i @@throw@@ 1\npopz.v\n"
                           "push.i 0\nconv.i.v\nret.v\n";
  Outcome o = RunGame({{"outer", "outer", 2}, {"thrower", "thrower", 1}}, text);
  ASSERT_FALSE(o.threw) << Exception_MessageText(&o.thrown);
  ASSERT_EQ(o.value.Kind(), kKindReal);
  EXPECT_EQ(o.value.val, 3.0 + 7.0 + 5.0);
}

TEST_F(ExceptionsTest, ExceptionFromANestedRunSkipsTheNativeCodeInBetween) {
  const std::string text = TryHook("%catch", "-1") +
                           "push.i 0\nconv.i.v\ncall.i nested 1\npopz.v\n"
                           "push.s \"not reached\"\n" + kPrint +
                           "push.i 0\nconv.i.v\nret.v\n"
                           "catch:\n"
                           "call.i @@try_unhook@@ 0\npopz.v\n"
                           "call.i @@finish_catch@@ 0\npopz.v\n"
                           "ret.v\n"
                           "thrower:\n"
                           "push.s \"from inside\"\nconv.s.v\ncall.i @@throw@@ 1\npopz.v\n"
                           "push.i 0\nconv.i.v\nret.v\n";
  Outcome o = RunGame({{"thrower", "thrower"}}, text);
  ASSERT_FALSE(o.threw) << Exception_MessageText(&o.thrown);
  EXPECT_FALSE(g_afterNestedRun);
  EXPECT_EQ(Text(o.value), "from inside");
  EXPECT_EQ(g_runtime.text, "");
  RValue_Free(&o.value);
}

TEST_F(ExceptionsTest, ThrowWithNoTryLeavesTheRunAsTheValueItself) {
  const std::string text = "call.i inner 0\npopz.v\npush.i 0\nconv.i.v\nret.v\n"
                           "inner:\npush.s \"loose\"\nconv.s.v\ncall.i @@throw@@ 1\npopz.v\n"
                           "push.i 0\nconv.i.v\nret.v\n";
  Outcome o = RunGame({{"inner", "inner"}}, text);
  ASSERT_TRUE(o.threw);
  EXPECT_EQ(Text(o.thrown), "loose");
  RValue_Free(&o.thrown);
}

TEST_F(ExceptionsTest, TryHookRefusesAHandlerOutsideTheCode) {
  Outcome o = RunGame({}, TryHook("6", "-1") + "push.i 0\nconv.i.v\nret.v\n");
  ASSERT_TRUE(o.threw);
  EXPECT_EQ(Exception_MessageText(&o.thrown),
            "Exceptions: try handler offset 6 is not an instruction of main");
}

// ---- The uncaught-exception handler ----

// Writes to standard error, where death tests look.
struct StderrConsole : tagIConsole {
  void Output(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
  }
};

RValue StringValue(const char* text) {
  RValue v{};
  v.pRefString = RefString_Create(text, static_cast<int32_t>(std::strlen(text)));
  v.kind = kKindString;
  return v;
}

class UncaughtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_SuppressErrors = false;
    g_FatalErrorShown = false;
    g_ShowErrorDialogs = true;
    g_ErrorHeadless = false;
    GameStateRequest = -1;
    RValue_SetUndefined(&g_UnhandledExceptionHandler);
    g_pOutputConsole = &output_;
  }
  void TearDown() override {
    g_pOutputConsole = nullptr;
    g_FatalErrorShown = false;
    g_SuppressErrors = false;
    RValue_SetUndefined(&g_UnhandledExceptionHandler);
  }
  test::CaptureConsole output_;
};

TEST_F(UncaughtTest, PlainValueIsShownAsItsTextWithoutRules) {
  g_ShowErrorDialogs = false;
  RValue v = StringValue("oops");
  EXPECT_EQ(UncaughtExceptionReport(&v), 1);
  EXPECT_EQ(output_.text, "ERROR!!! :: oops\n\n");
  EXPECT_EQ(GameStateRequest, -400);
  ASSERT_NE(g_ErrorLast, nullptr);
  EXPECT_STREQ(g_ErrorLast->text, "oops\n");
  RValue_Free(&v);
}

TEST_F(UncaughtTest, ErrorStructIsFramedByRulesAndFollowedByItsStackLines) {
  g_ShowErrorDialogs = false;
  RValue error{};
  ExceptionObjectCreate(&error, nullptr, nullptr, "msg", "the long message\n", "s", 4,
                        {"inner (line 4)", "main"});
  EXPECT_EQ(UncaughtExceptionReport(&error), 1);
  const std::string rule(92, '#');
  EXPECT_EQ(output_.text,
            "ERROR!!! :: " + rule + "\nthe long message\n" + rule + "\ninner (line 4)\nmain\n\n");
}

// A native unhandled-exception handler that returns 3.
void F_HandlerReturns3(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  std::fprintf(stderr, "handler got %s\n", Exception_MessageText(ArgGet(argc, args, 0)).c_str());
  result.kind = kKindReal;
  result.val = 3;
}

TEST_F(UncaughtTest, ScriptHandlerDecidesTheExitCodeAndNoDialogIsShown) {
  RValue handler{};
  handler.kind = kKindObject;
  handler.pObj = JS_NewFunctionObject(F_HandlerReturns3, 1, false);
  g_UnhandledExceptionHandler = handler;
  RValue v = StringValue("caught late");
  EXPECT_EXIT(HandleUncaughtException(&v), ::testing::ExitedWithCode(3),
              "handler got caught late");
  EXPECT_EQ(UncaughtExceptionReport(&v), 3);
  EXPECT_TRUE(g_SuppressErrors);  // errors are suppressed from the handler on
  EXPECT_EQ(output_.text, "");
  RValue_Free(&v);
}

// Exiting runs no static destructor while other threads still use what they would free: this
// one would turn the exit code into 99.
struct ExitWatch {
  std::atomic<int> touches{0};
  ~ExitWatch() { std::_Exit(99); }
};

TEST_F(UncaughtTest, ExitLeavesStaticsAloneWhileOtherThreadsRun) {
  g_pOutputConsole = nullptr;
  EXPECT_EXIT(
      {
        static ExitWatch watch;
        std::thread worker([] {
          for (;;) watch.touches.fetch_add(1);
        });
        worker.detach();
        StderrConsole err;
        g_pOutputConsole = &err;
        RValue v = StringValue("fatal");
        HandleUncaughtException(&v);
      },
      ::testing::ExitedWithCode(1), "Code Error.*ERROR!!! :: fatal");
}

}  // namespace

}  // namespace exceptions_test
