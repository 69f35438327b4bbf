// Arithmetic taking a global as an operand in script loops, end to end: x = g + k through both
// spellings of the global's push, on either side, beside a member of a local's struct. When the
// global changes kind between passes, is set by another script each pass or by a call inside
// the expression, or was never set, the sums and errors are those of the instructions one by
// one. Judged by the output log of the real runner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace global_operand_steps_test {

namespace {

using namespace e2e;

const std::string kG = "pushglobal.v global.g\n";
const std::string kK = "pushlocal.v local.k\n";
// s += x, the body's result.
const std::string kAddX = "pushlocal.v local.s\npushlocal.v local.x\nadd.v.v\npop.v.v local.s\n";

// A loop's body and the change made to the global after its pass at k = 1; globals<i>(n)
// returns s after n passes.
struct GlobalCase {
  const char* what;
  std::string body;
  std::string change;
  std::string expected;  // s, or the error, its script and line
};

// The caught error's message, the script and the line it names.
std::string CaughtWhere(const std::string& code) {
  return Caught(code) + Show(Member(Var("err"), "script")) + Show(Member(Var("err"), "line"));
}

TEST(GlobalOperandStepsE2E, GlobalOperandsFollowWhatTheGlobalHolds) {
  const std::string gPlusK = kG + kK + "add.v.v\npop.v.v local.x\n" + kAddX;
  const std::string intoG = "pop.v.v global.g\n";
  // g = 1.5 and p = {px: 2} before the loop; six passes, k from 0.
  const std::vector<GlobalCase> globals = {
      // 1.5 + 2.5, then (7 + 2) + ... + (7 + 5).
      {"x = g + k, the global made an int32", gPlusK, I32(7) + intoG, "46\n"},
      // The same with g spelled push.v global.g and on the right: k - g.
      {"x = k - g through push.v, the global made a real of another value",
       kK + "push.v global.g\nsub.v.v\npop.v.v local.x\n" + kAddX, Real("0.5") + intoG,
       "10\n"},
      {"x = g + k, the global made a string", gPlusK, Str("ab") + intoG,
       "DoAdd :: Execution Error\nkxl_Script_globals2\n-1\n"},
      {"x = g + k, the global made an array", gPlusK, Array({I32(1)}) + intoG,
       "DoAdd :2: illegal array use\nkxl_Script_globals3\n-1\n"},
      // s += g * p.px: two operands read in their cells; 3 twice, then 2.5 * 2 four times.
      {"s += g * p.px, the global changed", "pushlocal.v local.s\n" + kG +
           "pushlocal.v local.p\npush.v stacktop.px\nmul.v.v\nadd.v.v\npop.v.v local.s\n",
       Real("2.5") + intoG, "26\n"},
      // bump() adds 1 to g at the start of every pass: (2.5 + 0) + (3.5 + 1) + ... + (7.5 + 5).
      {"x = g + k, the global set by another script each pass",
       Drop(Call("kxl_Script_bump")) + gPlusK, "", "45\n"},
      // x = g + bumped(k): g is read before the call sets it, (1.5 + 0) + ... + (6.5 + 5).
      {"x = g + a call's result, the call setting the global",
       kG + Call("kxl_Script_bumped", {kK}) + "add.v.v\npop.v.v local.x\n" + kAddX, "", "39\n"},
  };
  const std::string bump = kG + "pushint.e 1\nadd.i.v\n" + intoG;
  std::vector<ScriptDef> scripts = {
      {"kxl_Script_bump", bump + "exit.i\n", false, 0},
      {"kxl_Script_bumped", bump + ArgumentPush(0) + "ret.v\n", false, 1}};
  std::vector<Case> cases;
  for (size_t n = 0; n < globals.size(); ++n) {
    const GlobalCase& c = globals[n];
    const std::string name = "kxl_Script_globals" + std::to_string(n);
    const std::string body = c.body + kK + "pushint.e 1\nset.i.v eq\nbf same\n" + c.change +
                             "same:\n";
    scripts.push_back({name,
                       Real("1.5") + intoG + NewStruct() + "pop.v.v local.p\n" + I32(2) +
                           "pushlocal.v local.p\npop.v.v stacktop.px\npush.d 0\n"
                           "pop.v.d local.s\n" + ArgumentLoop(body, 0) + "pushlocal.v local.s\nret.v\n",
                       false, 1});
    const std::string run = Show(Call(name, {I32(6)}));
    const bool raises = c.expected.find(name) != std::string::npos;
    cases.push_back({c.what, raises ? CaughtWhere(run) : run, c.expected});
  }
  // A global never set: its read's error, named in the script that reads it.
  scripts.push_back({"kxl_Script_unset",
                     "push.d 0\npop.v.d local.s\n" +
                         ArgumentLoop("pushglobal.v global.never\n" + kK +
                                          "add.v.v\npop.v.v local.x\n" + kAddX,
                                      0) +
                         "pushlocal.v local.s\nret.v\n",
                     false, 1});
  cases.push_back({"x = g + k, the global never set",
                   CaughtWhere(Show(Call("kxl_Script_unset", {I32(3)}))),
                   "global variable name 'never' index (1) not set before reading it.\n"
                   "kxl_Script_unset\n-1\n"});
  ExpectCases("", cases, scripts, 0);
}

}  // namespace

}  // namespace global_operand_steps_test
