// Counted loops whose count stays on the stack, end to end: the count made an int32 from any
// number, stepped down by one at the end of each pass, the loop left by the count reaching 0, by
// a break or by a return from inside; loops inside loops each keep their own count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace repeat_loops_test {

namespace {

using namespace e2e;

// The loop's head and tail around 'body' as counted loops compile: the count (an int32 item
// left by 'count') tested once, then stepped down and tested after each pass. 'name' makes the
// labels unique: '<name>top' is the pass's start and '<name>done' pops the count.
std::string Counted(const std::string& name, const std::string& count, const std::string& body) {
  return count + "dup.i 0\npushint.e 0\nset.i.i le\nbt " + name + "done\n" + name + "top:\n" +
         body + "pushint.e 1\nsub.i.i\ndup.i 0\nconv.i.b\nbt " + name + "top\n" + name +
         "done:\npopz.i\n";
}

// rep(n, stop): s = 0; repeat (n) { s += 1; if (s == stop) break; } return s.
const std::string kRep =
    "pushint.e 0\npop.v.i local.s\n" +
    Counted("r", "push.v argument.argument0\nconv.v.i\n",
            "pushlocal.v local.s\npushint.e 1\nadd.i.v\npop.v.v local.s\n"
            "pushlocal.v local.s\npush.v argument.argument1\nset.v.v eq\nbf rnext\nb rdone\n"
            "rnext:\n") +
    "pushlocal.v local.s\nret.v\n";

// repexit(n, stop): s = 0; repeat (n) { s += 1; if (s == stop) return s * 100; } return s: the
// return leaves the count on the stack.
const std::string kRepExit =
    "pushint.e 0\npop.v.i local.s\n" +
    Counted("x", "push.v argument.argument0\nconv.v.i\n",
            "pushlocal.v local.s\npushint.e 1\nadd.i.v\npop.v.v local.s\n"
            "pushlocal.v local.s\npush.v argument.argument1\nset.v.v eq\nbf xnext\n"
            "pushlocal.v local.s\npushint.e 100\nmul.i.v\nret.v\nxnext:\n") +
    "pushlocal.v local.s\nret.v\n";

// nest(a, b): s = 0; repeat (a) { s += 1000; repeat (b) s += 1; } return s.
const std::string kNest =
    "pushint.e 0\npop.v.i local.s\n" +
    Counted("o", "push.v argument.argument0\nconv.v.i\n",
            "pushlocal.v local.s\npush.i 1000\nadd.i.v\npop.v.v local.s\n" +
                Counted("i", "push.v argument.argument1\nconv.v.i\n",
                        "pushlocal.v local.s\npushint.e 1\nadd.i.v\npop.v.v local.s\n")) +
    "pushlocal.v local.s\nret.v\n";

const std::vector<ScriptDef> kScripts = {{"kxl_Script_rep", kRep, false, 2},
                                         {"kxl_Script_repexit", kRepExit, false, 2},
                                         {"kxl_Script_nest", kNest, false, 2}};

std::string Rep(const std::string& script, const std::string& n, const std::string& stop) {
  return Show(Call("kxl_Script_" + script, {n, stop}));
}

TEST(RepeatLoopsE2E, CountsStopsAndNesting) {
  const std::vector<Case> cases = {
      // Counts of 5, 0, -3 and 2.75 are the condition tests' (condition_truth_test.cpp).
      {"the smallest int32 count runs no pass, a count of 1 one pass",
       Rep("rep", I64(-2147483648LL), I32(-1)) + Rep("rep", I32(1), I32(-1)),
       "0\n1\n"},
      {"real counts between -2 and 1 run no pass",
       Rep("rep", Real("0.9"), I32(-1)) + Rep("rep", Real("-1.5"), I32(-1)), "0\n0\n"},
      {"the largest count left by a break, and a break on the first and the last pass",
       Rep("rep", I32(2147483647), I32(100000)) + Rep("rep", I32(5), I32(1)) +
           Rep("rep", I32(5), I32(5)),
       "100000\n1\n5\n"},
      {"a return from inside the loop, and the loop running out first",
       Rep("repexit", I32(9), I32(4)) + Rep("repexit", I32(3), I32(4)) +
           Rep("repexit", I32(2147483647), I32(30000)),
       "400\n3\n3000000\n"},
      {"each loop of a nest keeps its own count",
       Rep("nest", I32(3), I32(4)) + Rep("nest", I32(2), I32(0)) + Rep("nest", I32(0), I32(5)) +
           Rep("nest", Real("2.5"), I32(-2)),
       "3012\n2000\n0\n2000\n"},
  };
  ExpectCases("", cases, kScripts, 0);
}

}  // namespace

}  // namespace repeat_loops_test
