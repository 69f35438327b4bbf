// Try records on every way out of a try statement: a raise in the try body, in the catch or the
// finally block (before their unhook too), nested tries, raises through several script frames
// and out of a nested run, a raise caught inside a called script, and return or exit from inside
// try, catch and finally. Each program runs through the register steps and through the general
// handlers; its log shows the catch and finally blocks in the order they ran and how many
// records the frame holds at chosen points, and its runs leave no heap block behind.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/memory_manager.h"
#include "support/capture_console.h"
#include "support/object_cleanup.h"
#include "support/script_game.h"
#include "support/vm_environment.h"
#include "support/vm_world.h"
#include "value/internal_builtins.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/exceptions.h"
#include "vm/interpreter.h"

namespace try_records_test {

namespace {

using test::ScriptDef;

const auto* const g_freeAtExit = test::AddFreeObjectsAtExit();

test::CaptureConsole g_log;
test::ScriptGame* g_game = nullptr;

int32_t HeapBlocks() { return MemoryManager::GetStats().heapBlocks; }

// tries(): logs "[n]", the number of try records the running script's frame holds.
void F_Tries(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  int n = 0;
  for (const TryRecord* t = VM_CurrentFrame->header->tryRecord; t != nullptr; t = t->next) ++n;
  g_log.text += "[" + std::to_string(n) + "]";
  RValue_SetUndefined(&result);
}

// nested(i): runs the code of script i in a VM_RunCode of its own, as native code that calls
// back into scripts does.
void F_Nested(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  const int32_t i = ArgGetInt32(argc, args, 0);
  VM_RunCode(g_game->entry(static_cast<size_t>(i)), self, other, &result, nullptr, 0, nullptr);
  g_log.text += "back in native code;";
}

const BuiltinDef kProbes[] = {{"tries", F_Tries, 0}, {"nested", F_Nested, 1}};

// The try prologue: catch at 'catchPos', finally at 'finallyPos' ("-1" for none).
std::string Try(const std::string& catchPos, const std::string& finallyPos) {
  return "push.i " + finallyPos + "\nconv.i.v\npush.i " + catchPos +
         "\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n";
}
std::string Print(const std::string& s) {
  return "push.s \"" + s + "\"\nconv.s.v\ncall.i $PRINT 1\npopz.v\n";
}
std::string Throw(const std::string& s) {
  return "push.s \"" + s + "\"\nconv.s.v\ncall.i @@throw@@ 1\npopz.v\n";
}
const std::string kUnhook = "call.i @@try_unhook@@ 0\npopz.v\n";
const std::string kFinishCatch = "call.i @@finish_catch@@ 0\npopz.v\n";
const std::string kFinishFinally = "call.i @@finish_finally@@ 0\npopz.v\n";
const std::string kPrintTop = "call.i $PRINT 1\npopz.v\n";  // prints the caught value
const std::string kTries = "call.i tries 0\npopz.v\n";
const std::string kReturn0 = "push.i 0\nconv.i.v\nret.v\n";
// A catch's start as the code generator writes it, printing the caught value.
const std::string kCatchPrint = kUnhook + kFinishCatch + kPrintTop;

// try { try { throw "first" } catch { throw "second" } } catch (e) { print(e) } with the inner
// catch raising before its unhook; labels end in 'n'. The frame's records are logged after it.
std::string RethrowBeforeUnhook(const std::string& n) {
  return Try("%o" + n, "-1") + Try("%c" + n, "-1") + Throw("first") + kUnhook + "b e" + n + "\n" +
         "c" + n + ":\npopz.v\n" + Throw("second") + kUnhook + kFinishCatch + "b e" + n + "\n" +
         "o" + n + ":\n" + kCatchPrint + "e" + n + ":\n" + kTries;
}

struct Case {
  const char* name;
  std::vector<ScriptDef> scripts;
  std::string text;
  std::string log;       // what the run printed and logged
  bool threw = false;    // the run raised
  std::string outcome;   // the message of what it raised or returned ("" for a number)
};

class TryRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_SuppressErrors = false;
    g_ErrorRaised = false;
    g_VMMaxLocals = 4;
    g_pRuntimeConsole = &g_log;
    CodeClearBuiltins();
    RegisterVMInternalBuiltins();
    CodeRegisterBuiltins(kProbes, sizeof(kProbes) / sizeof(kProbes[0]));
  }
  void TearDown() override {
    test::ExpectRunsLeftNothing();
    g_pRuntimeConsole = nullptr;
    g_game = nullptr;
    CodeClearBuiltins();
  }
};

TEST_F(TryRecordsTest, EveryWayOutOfATryLeavesNoRecordAndKeepsTheBlocksOrder) {
  const std::string nestedCatch =
      "inner:\n" + Try("%ic", "-1") + Throw("first") + kReturn0 + "ic:\npopz.v\n" +
      Throw("second") + kReturn0;
  const Case cases[] = {
      {"a raise in the try body goes to its catch", {},
       Try("%c", "-1") + Throw("a") + Print("not reached") + "c:\n" + kCatchPrint + kTries +
           kReturn0,
       "a[0]", false, ""},
      // Each statement leaves the frame as it found it, however often it runs.
      {"a raise in the catch before its unhook goes to the enclosing try of the frame", {},
       RethrowBeforeUnhook("1") + RethrowBeforeUnhook("2") + RethrowBeforeUnhook("3") + kReturn0,
       "second[0]second[0]second[0]", false, ""},
      {"a raise in the finally before its unhook goes to the enclosing try of the frame", {},
       Try("%o", "-1") + Try("-1", "%f") + Throw("first") + "f:\npopz.v\n" + Throw("second") +
           kUnhook + kFinishFinally + "o:\n" + kCatchPrint + kTries + kReturn0,
       "second[0]", false, ""},
      // The enclosing try's catch ran and its block ends with the finally's code; its finally
      // position is not taken again by a later raise of the same script.
      {"the enclosing try's finally runs once; a later raise of its script goes to the caller",
       {{"s", "s"}},
       Try("%mc", "-1") + "call.i s 0\npopz.v\n" + kReturn0 + "mc:\n" + kCatchPrint + kTries +
           kReturn0 +
           "s:\n" + Try("%o", "%of") + Try("%c", "-1") + Throw("first") + "c:\npopz.v\n" +
           Throw("second") + "o:\n" + kCatchPrint + Print(";finally;") + "b after\n" +
           "of:\npopz.v\n" + kUnhook + Print(";finally;") + kFinishFinally +
           "after:\n" + kTries + Throw("later") + kReturn0,
       "second;finally;[0]later[0]", false, ""},
      {"nested tries: the inner finally rethrows to the outer catch, then the outer finally", {},
       Try("%oc", "%of") + Try("-1", "%if") + Throw("x") + "if:\npopz.v\n" + kUnhook +
           Print("inner finally;") + kFinishFinally + Print("not reached") +
           "oc:\n" + kCatchPrint + kTries + Print(";outer finally;") + kReturn0 +
           "of:\npopz.v\n" + Print("outer finally taken by the raise;") + kReturn0,
       "inner finally;x[0];outer finally;", false, ""},
      {"a raise through several frames runs each frame's finally, innermost first",
       {{"a", "a"}, {"b", "b"}},
       Try("%mc", "-1") + "call.i a 0\npopz.v\n" + kReturn0 + "mc:\n" + kCatchPrint + kTries +
           kReturn0 +
           "a:\n" + Try("-1", "%af") + "call.i b 0\npopz.v\n" + kReturn0 + "af:\npopz.v\n" +
           kUnhook + Print("a finally;") + kFinishFinally + kReturn0 +
           "b:\n" + Try("-1", "%bf") + Throw("deep") + kReturn0 + "bf:\npopz.v\n" + kUnhook +
           Print("b finally;") + kFinishFinally + kReturn0,
       "b finally;a finally;deep[0]", false, ""},
      {"a raise caught inside a called script", {{"s", "s"}},
       kTries + "call.i s 0\n" + kPrintTop + kTries + kReturn0 +
           "s:\n" + Try("%c", "-1") + Throw("inside") + kReturn0 + "c:\n" + kUnhook +
           kFinishCatch + kTries + "ret.v\n",
       "[0][0]inside[0]", false, ""},
      // The caller's own try stays open across the calls: its one record is all it holds.
      {"return and exit from inside try, catch and finally of called scripts",
       {{"inTry", "inTry"}, {"inCatch", "inCatch"}, {"inFinally", "inFinally"}},
       Try("%mc", "-1") + "call.i inTry 0\npopz.v\ncall.i inCatch 0\npopz.v\n"
           "call.i inFinally 0\npopz.v\n" + kTries + kUnhook + kTries + kReturn0 +
           "mc:\n" + kCatchPrint + kReturn0 +
           "inTry:\n" + Try("%tc", "%tf") + Try("%tc", "-1") + kReturn0 + "tc:\n" + kReturn0 +
           "tf:\n" + kReturn0 +
           "inCatch:\n" + Try("%cc", "%cf") + Throw("c") + kReturn0 + "cc:\npopz.v\nexit.i\n" +
           "cf:\n" + kReturn0 +
           "inFinally:\n" + Try("-1", "%ff") + Throw("f") + kReturn0 + "ff:\npopz.v\n" +
           Print("finally;") + kReturn0,
       "finally;[1][0]", false, ""},
      {"a raise in the catch before its unhook with no try left leaves the run", {},
       Try("%c", "-1") + Throw("first") + kReturn0 + "c:\npopz.v\n" + Print("in catch;") +
           Throw("second") + kReturn0,
       "in catch;", true, "second"},
      {"a run-time error in the catch before its unhook goes to the enclosing try", {},
       Try("%o", "-1") + Try("%c", "-1") + Throw("first") + kReturn0 + "c:\npopz.v\n" +
           "push.s \"failed in catch\"\nconv.s.v\ncall.i $FAIL 1\npopz.v\n" + kReturn0 + "o:\n" +
           kUnhook + kFinishCatch + kTries + "ret.v\n",
       "[0]", false, "failed in catch"},
      {"a nested run's catch raises before its unhook; the caller's run catches",
       {{"inner", "inner"}},
       Try("%mc", "-1") + "push.i 0\nconv.i.v\ncall.i nested 1\npopz.v\n" +
           Print("not reached") + kReturn0 + "mc:\n" + kCatchPrint + kTries + kReturn0 +
           nestedCatch,
       "second[0]", false, ""},
  };
  for (const Case& c : cases) {
    for (const bool general : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (general ? ", general handlers" : ", register steps"));
      test::ScriptGame game;
      g_game = &game;
      ASSERT_TRUE(game.Load(c.scripts, c.text)) << game.error();
      g_VMDebuggerConnected = general;
      int32_t before = 0;
      // The first run makes what runs keep (the stack block, decoded code); the others add
      // nothing.
      for (int run = 0; run < 3; ++run) {
        if (run == 1) before = HeapBlocks();
        g_log.text.clear();
        {
          test::RunOutcome o = test::RunCode(game.main());
          EXPECT_EQ(g_log.text, c.log);
          EXPECT_EQ(o.threw, c.threw);
          const RValue& v = o.threw ? o.thrown : o.value;
          EXPECT_EQ(v.Kind() == kKindReal ? "" : Exception_MessageText(&v), c.outcome);
        }
        Exception_Reset();
        // Error structs belong to the collector, which does not run here.
        test::FreeCollectableObjects();
      }
      g_VMDebuggerConnected = false;
      EXPECT_EQ(HeapBlocks(), before);
      g_game = nullptr;
    }
  }
}

}  // namespace

}  // namespace try_records_test
