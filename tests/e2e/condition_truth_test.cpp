// The truth a condition tests (conv to bool before bt/bf), end to end: repeat (n) keeps its count
// as an int32 item and tests it each pass, and if (v) converts a value of any kind. A number is
// true above 0.5 (an int32 above 0), a bool as itself; other kinds take the general conversion,
// whose answers and errors (in the script that converts) stay what they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace condition_truth_test {

namespace {

using namespace e2e;

// counted(n, v): c = 0; repeat (n) { c += 1; if (v) c += 10 }; returns c.
const std::string kCounted =
    "pushint.e 0\npop.v.i local.c\n"
    "push.v argument.argument0\nconv.v.i\ndup.i 0\npushint.e 0\nset.i.i le\nbt end\n"
    "loop:\npushlocal.v local.c\npushint.e 1\nadd.i.v\npop.v.v local.c\n"
    "push.v argument.argument1\nconv.v.b\nbf next\n"
    "pushlocal.v local.c\npushint.e 10\nadd.i.v\npop.v.v local.c\n"
    "next:\npushint.e 1\nsub.i.i\ndup.i 0\nconv.i.b\nbt loop\n"
    "end:\npopz.i\npushlocal.v local.c\nret.v\n";

const std::vector<ScriptDef> kScripts = {{"kxl_Script_counted", kCounted, false, 2}};

std::string Counted(const std::string& n, const std::string& v) {
  return Show(Call("kxl_Script_counted", {n, v}));
}

// The caught error's message, the script and the line it names.
std::string CaughtWhere(const std::string& code) {
  return Caught(code) + Show(Member(Var("err"), "script")) + Show(Member(Var("err"), "line"));
}

TEST(ConditionTruthE2E, RepeatCountsAndConditionsOfEveryKind) {
  const std::vector<Case> cases = {
      {"repeat counts of 5, 0, -3 and 2.75",
       Counted(I32(5), Bool(false)) + Counted(I32(0), Bool(true)) +
           Counted(I32(-3), Bool(true)) + Counted(Real("2.75"), Bool(false)),
       "5\n0\n0\n2\n"},
      {"bools and numbers around the threshold",
       Counted(I32(2), Bool(true)) + Counted(I32(2), Real("0.5")) +
           Counted(I32(2), Real("0.51")) + Counted(I32(2), I32(1)) + Counted(I32(2), I32(0)) +
           Counted(I32(2), I32(-1)) + Counted(I32(2), I64(3)) + Counted(I32(2), Real("-7")),
       "22\n2\n22\n22\n2\n2\n22\n2\n"},
      {"strings and undefined take the general conversion",
       Counted(I32(2), Str("true")) + Counted(I32(2), Str("0")) + Counted(I32(2), Undef()),
       "22\n2\n2\n"},
      {"an array raises in the script that converts it",
       CaughtWhere(Counted(I32(2), Array({I32(1)}))),
       "DoConv :1: illegal array use\nkxl_Script_counted\n-1\n"},
  };
  ExpectCases("", cases, kScripts, 0);
}

}  // namespace

}  // namespace condition_truth_test
