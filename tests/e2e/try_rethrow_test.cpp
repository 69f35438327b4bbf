// A game that raises out of a catch block in every step, end to end: the step event calls a
// script whose inner catch raises again before its unhook, the enclosing try of the script
// catches that and runs its finally once, and a later raise of the script reaches the step
// event's catch. After 300 steps the counts are logged and the game ends; the sanitized runner
// leaves nothing for the leak checker at its exit.
#include <gtest/gtest.h>

#include <string>

#include "e2e/builtin_game.h"

namespace try_rethrow_test {

namespace {

using namespace e2e;

std::string Try(const std::string& catchPos, const std::string& finallyPos) {
  return "push.i " + finallyPos + "\nconv.i.v\npush.i " + catchPos +
         "\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n";
}
std::string Throw(const std::string& text) { return Str(text) + "call.i @@throw@@ 1\npopz.v\n"; }
std::string AddToGlobal(const std::string& name, int n) {
  return StoreGlobal(name, GlobalVar(name) + I32(n) + "add.v.v\n");
}
const std::string kUnhook = "call.i @@try_unhook@@ 0\npopz.v\n";
const std::string kFinishCatch = "call.i @@finish_catch@@ 0\npopz.v\n";

// try { try { throw "first" } catch { throw "again" } } catch { caught += 1 }
// finally { finallies += 1 }; throw "later". The inner catch raises before its unhook.
const std::string kRethrow =
    Try("%o", "%of") + Try("%c", "-1") + Throw("first") + "c:\npopz.v\n" + Throw("again") +
    "o:\n" + kUnhook + kFinishCatch + "popz.v\n" + AddToGlobal("caught", 1) +
    AddToGlobal("finallies", 1) + "b after\n" +
    "of:\npopz.v\n" + kUnhook + AddToGlobal("finallies", 1) +
    "call.i @@finish_finally@@ 0\npopz.v\n" +
    "after:\n" + Throw("later") + "exit.i\n";

TEST(TryRethrowE2E, ARaiseOutOfACatchInEveryStepRunsEachFinallyOnceAndLeaksNothing) {
  Game game;
  game.create = StoreGlobal("frames", I32(0)) + StoreGlobal("caught", I32(0)) +
                StoreGlobal("finallies", I32(0)) + "exit.i\n";
  game.step = Try("%sc", "-1") + Drop(Call("kxl_Script_rethrow")) + kUnhook +
              Log("not reached") + "b counted\n" +
              "sc:\n" + kUnhook + kFinishCatch + Store("last", "") +
              "counted:\n" + AddToGlobal("frames", 1) +
              GlobalVar("frames") + I32(300) + "set.v.v eq\nbf next\n" + Log("begin") +
              Show(GlobalVar("caught")) + Show(GlobalVar("finallies")) + Show(Var("last")) +
              Log("end") + GameEnd() + "next:\nexit.i\n";
  game.scripts = {{"kxl_Script_rethrow", kRethrow}};
  const test::GameRunResult r = RunGame(game);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), "300\n300\nlater\n") << Describe(r);
  EXPECT_EQ(r.err.find("LeakSanitizer"), std::string::npos) << Describe(r);
}

}  // namespace

}  // namespace try_rethrow_test
