// Built-in calls inside script loops, end to end: array_push, array_length, sqrt, floor and abs
// called many times over on arguments held in locals (of every kind, and never set), in the
// script's arguments (passed or not) and computed on the stack, with results dropped, pushed or
// stored into locals (the argument's own among them), and then failing in the middle of such a
// loop. Every result must be what the instructions one by one give, and every error
// must carry its own text and name the script it happened in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace builtin_calls_in_loops_test {

namespace {

using namespace e2e;

// pushes(n, a): b = a; for k < n: array_push(b, k); returns b.
const std::string kPushes = ArgumentPush(1) + "pop.v.v local.b\n" + kArgumentLoopHead +
                            "pushlocal.v local.k\npushlocal.v local.b\ncall.i array_push 2\n"
                            "popz.v\n" + kArgumentLoopTail + "done:\npushlocal.v local.b\nret.v\n";

// appends(n): a = []; for k < n: a[array_length(a)] = k; s = array_length(argument1) summed
// alongside (the array the caller passed, read where the argument lives); returns a with s
// appended.
const std::string kAppends =
    "call.i @@NewKXLArray@@ 0\npop.v.v local.a\npush.d 0\npop.v.d local.s\n" + kArgumentLoopHead +
    "pushlocal.v local.k\npushlocal.v local.a\ncall.i array_length 1\nconv.v.i\n"
    "pop.v.v local.a[]\npushlocal.v local.s\n" + ArgumentPush(1) + "call.i array_length 1\nadd.v.v\n"
    "pop.v.v local.s\n" + kArgumentLoopTail +
    "done:\npushlocal.v local.s\npushlocal.v local.a\ncall.i array_push 2\npopz.v\n"
    "pushlocal.v local.a\nret.v\n";

// roots(n, d): t = "text"; s = 0; for k < n: t = sqrt(d - k); s = s + floor(t) + abs(d);
// returns s. The first store into t replaces a string.
const std::string kRoots =
    "push.s \"text\"\nconv.s.v\npop.v.v local.t\npush.d 0\npop.v.d local.s\n" + kArgumentLoopHead + ArgumentPush(1) +
    "pushlocal.v local.k\nsub.v.v\ncall.i sqrt 1\npop.v.v local.t\npushlocal.v local.s\n"
    "pushlocal.v local.t\ncall.i floor 1\nadd.v.v\n" + ArgumentPush(1) +
    "call.i abs 1\nadd.v.v\npop.v.v local.s\n" + kArgumentLoopTail + "done:\npushlocal.v local.s\nret.v\n";

// falls(n, d): t = d; s = 0; for k < n: s = s + sqrt(t); t = t - 1; returns s. sqrt takes the
// local straight from its push.
const std::string kFalls =
    ArgumentPush(1) + "pop.v.v local.t\npush.d 0\npop.v.d local.s\n" + kArgumentLoopHead +
    "pushlocal.v local.s\npushlocal.v local.t\ncall.i sqrt 1\nadd.v.v\npop.v.v local.s\n"
    "pushlocal.v local.t\npushint.e 1\nsub.i.v\npop.v.v local.t\n" + kArgumentLoopTail +
    "done:\npushlocal.v local.s\nret.v\n";

// lengths(n, x): t = x; for k < n: r = array_length(t) (push.v of the local); returns r.
const std::string kLengths = ArgumentPush(1) + "pop.v.v local.t\n" + kArgumentLoopHead +
                             "push.v local.t\ncall.i array_length 1\npop.v.v local.r\n" +
                             kArgumentLoopTail + "done:\npushlocal.v local.r\nret.v\n";

// unset(n): for k < n: array_length(u) of a local u never set.
const std::string kUnset = kArgumentLoopHead + "pushlocal.v local.u\ncall.i array_length 1\npopz.v\n" +
                           kArgumentLoopTail + "done:\npushint.e 0\nret.v\n";

// steps(n, d): t = d; for k < n: t = t - 3; t = abs(t); returns t. abs reads the local it
// stores its result into.
const std::string kSteps = ArgumentPush(1) + "pop.v.v local.t\n" + kArgumentLoopHead +
                           "pushlocal.v local.t\npushint.e 3\nsub.i.v\npop.v.v local.t\n"
                           "pushlocal.v local.t\ncall.i abs 1\npop.v.v local.t\n" + kArgumentLoopTail +
                           "done:\npushlocal.v local.t\nret.v\n";

// floors(n, x): r = [0]; for k < n: r = floor(x) (an argument, into a local that held an array
// on the first pass); returns r.
const std::string kFloors = "pushint.e 0\nconv.i.v\npushint.e 0\npop.v.v local.r[]\n" + kArgumentLoopHead +
                            ArgumentPush(1) + "call.i floor 1\npop.v.v local.r\n" + kArgumentLoopTail +
                            "done:\npushlocal.v local.r\nret.v\n";

// beneath(): built-in calls whose arguments lie above a whole-number item, off the alignment of a
// value: r = abs(-2.5) over a 3; then string_repeat("ab", 2) and max(3, -2.5) over a 4; returns
// 3 + r + the 4 + the length of the text + the max.
const std::string kBeneath =
    "push.i 3\npush.d -2.5\nconv.d.v\ncall.i abs 1\npop.v.v local.r\nconv.i.v\n"
    "pushlocal.v local.r\nadd.v.v\npush.i 4\npush.i 2\nconv.i.v\npush.s \"ab\"\nconv.s.v\n"
    "call.i string_repeat 2\ncall.i string_length 1\npop.v.v local.t\nconv.i.v\nadd.v.v\n"
    "pushlocal.v local.t\nadd.v.v\npush.i 5\npush.d -2.5\nconv.d.v\npush.i 3\nconv.i.v\n"
    "call.i max 2\npop.v.v local.m\npopz.i\npushlocal.v local.m\nadd.v.v\nret.v\n";

const std::vector<ScriptDef> kScripts = {{"kxl_Script_pushes", kPushes, false, 2},
                                         {"kxl_Script_appends", kAppends, false, 2},
                                         {"kxl_Script_roots", kRoots, false, 2},
                                         {"kxl_Script_falls", kFalls, false, 2},
                                         {"kxl_Script_lengths", kLengths, false, 2},
                                         {"kxl_Script_unset", kUnset, false, 1},
                                         {"kxl_Script_steps", kSteps, false, 2},
                                         {"kxl_Script_floors", kFloors, false, 2},
                                         {"kxl_Script_beneath", kBeneath, false, 0}};

std::string Item(const std::string& array, int index) {
  return "pushint.e " + std::to_string(index) + "\npush.v self." + array + "[]\n";
}

// The caught error's message and the script it names.
std::string CaughtWhere(const std::string& code) {
  return Caught(code) + Show(Member(Var("err"), "script"));
}

TEST(BuiltinCallsInLoopsE2E, LoopsOfBuiltinCallsGiveTheInstructionsResultsAndErrors) {
  const std::vector<Case> cases = {
      {"a thousand pushes onto an array held in a local",
       Store("q", Call("kxl_Script_pushes", {I32(1000), Array({I32(7)})})) +
           Show(Item("q", 0)) + Show(Item("q", 1000)) + Show(Call("array_length", {Var("q")})),
       "7\n999\n1001\n"},
      // The caller's array grows too: a push never copies.
      {"pushes reach the caller's array",
       Store("c", Array({I32(1), I32(2)})) +
           Drop(Call("kxl_Script_pushes", {I32(3), Var("c")})) + Show(Var("c")),
       "[ 1,2,0,1,2 ]\n"},
      // Five hundred appends at the length, and the passed array's length 2 read each pass.
      {"appends at the length with array_length of a local and of an argument",
       Store("p", Call("kxl_Script_appends", {I32(500), Array({I32(1), I32(2)})})) +
           Show(Item("p", 0)) + Show(Item("p", 499)) + Show(Item("p", 500)) +
           Show(Call("array_length", {Var("p")})),
       "0\n499\n1000\n501\n"},
      // floor(sqrt(3 - k)) for k < 4 is 1, 1, 1, 0; abs(3) adds 3 each pass.
      {"sqrt of a computed value into a local, floor of a local, abs of an argument",
       Show(Call("kxl_Script_roots", {I32(4), I32(3)})), "15\n"},
      {"sqrt of a negative number on the fifth pass names its script",
       CaughtWhere(Show(Call("kxl_Script_roots", {I32(10), I32(3)}))),
       "Cannot apply sqrt to negative number.\nkxl_Script_roots\n"},
      // sqrt(3) + sqrt(2) + sqrt(1) + sqrt(0), then sqrt(-1) on the fifth pass.
      {"sqrt of a local on each pass",
       Show(Call("kxl_Script_falls", {I32(4), I32(3)})), "4.15\n"},
      {"sqrt of a local that turned negative names its script",
       CaughtWhere(Show(Call("kxl_Script_falls", {I32(6), I32(3)}))),
       "Cannot apply sqrt to negative number.\nkxl_Script_falls\n"},
      // array_length of a local holding an array, a number, a string and a struct.
      {"array_length of a local, whatever it holds",
       Show(Call("kxl_Script_lengths", {I32(50), Array({I32(1), I32(2), I32(3)})})) +
           Show(Call("kxl_Script_lengths", {I32(3), I32(7)})) +
           Show(Call("kxl_Script_lengths", {I32(3), Str("abc")})) +
           Show(Call("kxl_Script_lengths", {I32(3), NewStruct()})),
       "3\nundefined\nundefined\nundefined\n"},
      {"array_length of a local never set names its script",
       CaughtWhere(Drop(Call("kxl_Script_unset", {I32(3)}))),
       "local variable <local>(1) not set before reading it.\nkxl_Script_unset\n"},
      // 10 - 3 = 7, 4, 1, then abs(-2) = 2 and abs(-1) = 1.
      {"abs of a local stored back into it",
       Show(Call("kxl_Script_steps", {I32(5), I32(10)})), "1\n"},
      {"floor of an argument into a local that held an array",
       Show(Call("kxl_Script_floors", {I32(4), Real("2.75")})), "2\n"},
      {"floor of an argument never passed names its script",
       CaughtWhere(Show(Call("kxl_Script_floors", {I32(4)}))),
       "floor argument 1 incorrect type (undefined) expecting a Number (QBGR)\n"
       "kxl_Script_floors\n"},
      {"floor of an argument holding text names its script",
       CaughtWhere(Show(Call("kxl_Script_floors", {I32(4), Str("ab")}))),
       "floor argument 1 incorrect type (string) expecting a Number (QBGR)\n"
       "kxl_Script_floors\n"},
      // 3 + 2.5 + 4 + 4 + 3.
      {"built-ins whose arguments lie above a whole-number item",
       Show(Call("kxl_Script_beneath")), "16.50\n"},
      {"a push onto a number names its script",
       CaughtWhere(Drop(Call("kxl_Script_pushes", {I32(3), I32(5)}))),
       "array_push :: argument 0 is not an array\nkxl_Script_pushes\n"},
  };
  ExpectCases("", cases, kScripts);
}

}  // namespace

}  // namespace builtin_calls_in_loops_test
