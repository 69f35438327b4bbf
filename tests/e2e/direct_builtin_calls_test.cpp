// Numeric built-ins of none to four arguments called in script loops, end to end: on plain
// numbers (real, int32, int64, bool) each pass gives the built-in's value; an argument of any
// other kind (a string, undefined, an array), passed in or turning so in the middle of the loop,
// gives the built-in's own conversion or error naming the script; an error the built-in reports
// on plain numbers raises from its call. Loops bounded by array_length whose array grows,
// shrinks or is replaced in the body (by the body itself or by a script it calls) run the
// passes the instructions one by one run. Container built-ins (lists, maps, grids) called so
// give the general call's values and errors, and keep their own reference of a text a local
// lends them. Judged by the output log of the real runner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace direct_builtin_calls_test {

namespace {

using namespace e2e;

const std::string kK = "pushlocal.v local.k\n";
const std::string kA = ArgumentPush(1);

// f(n, a): s = 0; for k < n: s = s + <expr>; returns s.
std::string SumScript(const std::string& expr) {
  return "push.d 0\nconv.d.v\npop.v.v local.s\n" + kArgumentLoopHead + "pushlocal.v local.s\n" +
         expr + "add.v.v\npop.v.v local.s\n" + kArgumentLoopTail +
         "done:\npushlocal.v local.s\nret.v\n";
}

// A built-in call summed over the loop and what it gives for k and the script's argument a.
struct Shape {
  const char* what;
  std::string expr;
  std::function<double(double k, double a)> value;
};

const std::vector<Shape> kShapes = {
    {"no arguments: round(math_get_epsilon() * 100000)",
     Call("round", {Call("math_get_epsilon") + Real("100000") + "mul.v.v\n"}),
     [](double, double) { return 1.0; }},
    {"one argument: sign(k - a)", Call("sign", {kK + kA + "sub.v.v\n"}),
     [](double k, double a) { return k > a ? 1.0 : k < a ? -1.0 : 0.0; }},
    {"one argument: round(sin(k) * 1000)",
     Call("round", {Call("sin", {kK}) + Real("1000") + "mul.v.v\n"}),
     [](double k, double) { return std::round(std::sin(k) * 1000); }},
    {"two arguments: max(k, a)", Call("max", {kK, kA}),
     [](double k, double a) { return std::max(k, a); }},
    {"two arguments: min(a, k)", Call("min", {kA, kK}),
     [](double k, double a) { return std::min(k, a); }},
    {"two arguments: power(k, 2)", Call("power", {kK, I32(2)}),
     [](double k, double) { return k * k; }},
    {"three arguments: clamp(k, 2, a)", Call("clamp", {kK, I32(2), kA}),
     [](double k, double a) { return std::min(std::max(k, 2.0), a); }},
    {"three arguments: lerp(a, k, 1)", Call("lerp", {kA, kK, Real("1")}),
     [](double k, double) { return k; }},
    {"four arguments: point_distance(0, 0, k, 0)",
     Call("point_distance", {I32(0), I32(0), kK, I32(0)}), [](double k, double) { return k; }},
    {"four arguments: dot_product(k, 1, 1, a)",
     Call("dot_product", {kK, I32(1), I32(1), kA}), [](double k, double a) { return k + a; }},
    {"a nested call: max(min(k, 5), a)", Call("max", {Call("min", {kK, I32(5)}), kA}),
     [](double k, double a) { return std::max(std::min(k, 5.0), a); }},
    // The last three arguments wait while the first is computed.
    {"four arguments, the first computed: dot_product(k * 2, a, 1, k)",
     Call("dot_product", {kK + I32(2) + "mul.v.v\n", kA, I32(1), kK}),
     [](double k, double a) { return 2 * k + a * k; }},
    {"a 64-bit whole number: max(k, int64 5)", Call("max", {kK, I64(5)}),
     [](double k, double) { return std::max(k, 5.0); }},
    {"a bool: max(k, true)", Call("max", {kK, Bool(true)}),
     [](double k, double) { return std::max(k, 1.0); }},
    {"a string that reads as a number: power(k, the text 2)", Call("power", {kK, Str("2")}),
     [](double k, double) { return k * k; }},
    // A new string each pass, which the call releases.
    {"a string made each pass: power(k, string_repeat of the text 2)",
     Call("power", {kK, Call("string_repeat", {Str("2"), I32(1)})}),
     [](double k, double) { return k * k; }},
    {"two arguments: lengthdir_x(k, 0)", Call("lengthdir_x", {kK, I32(0)}),
     [](double k, double) { return k; }},
    {"two arguments: lengthdir_y(a, 90)", Call("lengthdir_y", {kA, Real("90")}),
     [](double, double a) { return -a; }},
    // Arguments pushed above a whole-number item, off a value's alignment.
    {"arguments above an int32 item: max(k, a)",
     "push.i 7\n" + Call("max", {kK, kA}) + "pop.v.v local.m\npopz.i\npushlocal.v local.m\n",
     [](double k, double a) { return std::max(k, a); }},
};

// The number as show_debug_message writes a whole one.
std::string Line(double v) { return std::to_string(static_cast<long long>(v)) + "\n"; }

// Sums each shape's expression over 'passes' passes of a script "kxl_Script_<prefix><n>" whose
// argument is 'argument', against the sum of its value. What an expression holds up to a
// "filled:" label is set-up, run once before the sum's loop.
void ExpectShapeSums(const std::vector<Shape>& shapes, const std::string& prefix, int passes,
                     double argument) {
  std::vector<ScriptDef> scripts;
  std::vector<Case> cases;
  for (size_t n = 0; n < shapes.size(); ++n) {
    const std::string name = "kxl_Script_" + prefix + std::to_string(n);
    const std::string& expr = shapes[n].expr;
    const size_t filled = expr.find("filled:\n");
    const size_t split = filled == std::string::npos ? 0 : filled + 8;
    scripts.push_back({name, expr.substr(0, split) + SumScript(expr.substr(split)), false, 2});
    double sum = 0;
    for (int k = 0; k < passes; ++k) sum += shapes[n].value(k, argument);
    cases.push_back({shapes[n].what, Show(Call(name, {I32(passes), Real(std::to_string(argument))})),
                     Line(sum)});
  }
  ExpectCases("", cases, scripts);
}

TEST(DirectBuiltinCallsE2E, BuiltinsOfNoneToFourArgumentsGiveTheirValueEveryPass) {
  ExpectShapeSums(kShapes, "shape", 40, 9);
}

// The caught error's message, the script it names and the call stack.
std::string CaughtWhere(const std::string& code) {
  return Caught(code) + Show(Member(Var("err"), "script")) +
         Show(Member(Var("err"), "stacktrace"));
}

// What CaughtWhere logs after the message for an error in 'script' called from the create event.
std::string In(const std::string& script) {
  return script + "\n[ \"" + script + " (line -1)\",\"gml_Object_obj_probe_Create_0\" ]\n";
}

// turns(n): t = 1; s = 0; for k < n: s = s + clamp(k, t, 30); if k == 3: t = <value>;
// returns s.
std::string TurnsScript(const std::string& value) {
  return I32(1) + "pop.v.v local.t\npush.d 0\nconv.d.v\npop.v.v local.s\n" + kArgumentLoopHead +
         "pushlocal.v local.s\n" + Call("clamp", {kK, "pushlocal.v local.t\n", I32(30)}) +
         "add.v.v\npop.v.v local.s\npushlocal.v local.k\npushint.e 3\nset.i.v eq\nbf next\n" +
         value + "pop.v.v local.t\nnext:\n" + kArgumentLoopTail +
         "done:\npushlocal.v local.s\nret.v\n";
}

const std::vector<ScriptDef> kErrorScripts = {
    {"kxl_Script_maxarg", SumScript(Call("max", {kK, kA})), false, 2},
    {"kxl_Script_turnstring", TurnsScript(Str("ab")), false, 1},
    {"kxl_Script_turnundefined", TurnsScript(Undef()), false, 1},
    {"kxl_Script_turnarray", TurnsScript(Array({I32(1)})), false, 1},
    // arcsin(k): out of its range from k = 2 on.
    {"kxl_Script_arcsin", SumScript(Call("arcsin", {kK})), false, 1},
    // power(k) with its second argument missing.
    {"kxl_Script_powerone", SumScript(Call("power", {kK})), false, 1},
    // irandom(a) and irandom_range(k, a): draws read in place, but for what is no number (the
    // whole-number accessor's text names no class).
    {"kxl_Script_irandomarg", SumScript(Call("irandom", {kA})), false, 2},
    {"kxl_Script_irandomrange", SumScript(Call("irandom_range", {kK, kA})), false, 2},
    // A local the script never sets, read by the call's first, second and third argument.
    {"kxl_Script_unsetfirst", SumScript(Call("irandom", {"pushlocal.v local.z\n"})), false, 1},
    {"kxl_Script_unsetsecond", SumScript(Call("max", {kK, "pushlocal.v local.z\n"})), false, 1},
    {"kxl_Script_unsetthird", SumScript(Call("clamp", {kK, I32(2), "pushlocal.v local.z\n"})),
     false, 1},
};

TEST(DirectBuiltinCallsE2E, ArgumentsThatAreNotPlainNumbersGiveTheBuiltinsOwnErrors) {
  const std::string kUnsetZ = "local variable <local>(2) not set before reading it.\n";
  const auto maxOf = [](const std::string& a) {
    return CaughtWhere(Show(Call("kxl_Script_maxarg", {I32(5), a})));
  };
  const std::vector<Case> cases = {
      {"a string argument", maxOf(Str("ab")),
       "max argument 2 incorrect type (string) expecting a Number (QBGR)\n" +
           In("kxl_Script_maxarg")},
      {"an argument never passed", CaughtWhere(Show(Call("kxl_Script_maxarg", {I32(5)}))),
       "max argument 2 incorrect type (undefined) expecting a Number (QBGR)\n" +
           In("kxl_Script_maxarg")},
      {"an array argument", maxOf(Array({I32(1), I32(2)})),
       "max argument 2 incorrect type (array) expecting a Number (QBGR)\n" +
           In("kxl_Script_maxarg")},
      // Passes 0 to 3 sum 1 + 1 + 2 + 3 before the argument turns.
      {"a local that turns into a string in the loop",
       CaughtWhere(Show(Call("kxl_Script_turnstring", {I32(10)}))),
       "clamp argument 2 incorrect type (string) expecting a Number (QBGR)\n" +
           In("kxl_Script_turnstring")},
      {"a local that turns undefined in the loop",
       CaughtWhere(Show(Call("kxl_Script_turnundefined", {I32(10)}))),
       "clamp argument 2 incorrect type (undefined) expecting a Number (QBGR)\n" +
           In("kxl_Script_turnundefined")},
      {"a local that turns into an array in the loop",
       CaughtWhere(Show(Call("kxl_Script_turnarray", {I32(10)}))),
       "clamp argument 2 incorrect type (array) expecting a Number (QBGR)\n" +
           In("kxl_Script_turnarray")},
      // The same loops ended before the argument turns: 1 + 1 + 2 + 3.
      {"a local that turns after the last pass",
       Show(Call("kxl_Script_turnstring", {I32(4)})) +
           Show(Call("kxl_Script_turnarray", {I32(4)})),
       "7\n7\n"},
      {"an error the built-in reports on plain numbers",
       CaughtWhere(Show(Call("kxl_Script_arcsin", {I32(5)}))),
       "Error in function arcsin().\n" +
           In("kxl_Script_arcsin")},
      {"a missing argument", CaughtWhere(Show(Call("kxl_Script_powerone", {I32(5)}))),
       "power argument 2 incorrect type (undefined) expecting a Number (QBGR)\n" +
           In("kxl_Script_powerone")},
      {"a random draw of a string, an array and a missing argument",
       CaughtWhere(Show(Call("kxl_Script_irandomarg", {I32(5), Str("ab")}))) +
           CaughtWhere(Show(Call("kxl_Script_irandomrange", {I32(5), Array({I32(1)})}))) +
           CaughtWhere(Show(Call("kxl_Script_irandomarg", {I32(5)}))),
       "irandom argument 1 incorrect type (string) expecting a Number\n" +
           In("kxl_Script_irandomarg") +
           "irandom_range argument 2 incorrect type (array) expecting a Number\n" +
           In("kxl_Script_irandomrange") +
           "irandom argument 1 incorrect type (undefined) expecting a Number\n" +
           In("kxl_Script_irandomarg")},
      {"a local never set",
       CaughtWhere(Show(Call("kxl_Script_unsetfirst", {I32(5)}))) +
           CaughtWhere(Show(Call("kxl_Script_unsetsecond", {I32(5)}))) +
           CaughtWhere(Show(Call("kxl_Script_unsetthird", {I32(5)}))),
       kUnsetZ + In("kxl_Script_unsetfirst") + kUnsetZ + In("kxl_Script_unsetsecond") + kUnsetZ +
           In("kxl_Script_unsetthird")},
  };
  ExpectCases("", cases, kErrorScripts);
}

// texts(n): s = 0; c = 0; for k < n: <prep>; s = s + real(<arg>); t = s * 2; if (t > 40)
// c = c + 1; returns s + c * 1000. The steps after the call (a store into a local, a branch)
// run in the same block whether or not the call's step ran its instructions one by one.
std::string TextScript(const std::string& setup, const std::string& prep, const std::string& arg) {
  return setup + "push.d 0\nconv.d.v\npop.v.v local.s\npush.d 0\nconv.d.v\npop.v.v local.c\n" +
         kArgumentLoopHead + prep + "pushlocal.v local.s\n" + Call("real", {arg}) +
         "add.v.v\npop.v.v local.s\npushlocal.v local.s\npushint.e 2\nmul.i.v\npop.v.v local.t\n"
         "pushlocal.v local.t\npushint.e 40\nset.i.v gt\nbf next\npushlocal.v local.c\n"
         "pushint.e 1\nadd.i.v\npop.v.v local.c\nnext:\n" + kArgumentLoopTail +
         "done:\npushlocal.v local.s\npushlocal.v local.c\npush.i 1000\nmul.i.v\nadd.v.v\nret.v\n";
}

const std::string kU = "pushlocal.v local.u\n";
// u + <text>: a string made each pass, held by the stack item the call reads.
std::string UPlus(const std::string& text) { return kU + "push.s \"" + text + "\"\nadd.s.v\n"; }
// On even passes v = <even> (and w = <evenW>), on odd ones v = <odd> (and w = <oddW>).
std::string ByTurns(const std::string& even, const std::string& odd, const std::string& evenW = "",
                    const std::string& oddW = "") {
  const auto w = [](const std::string& x) { return x.empty() ? "" : x + "pop.v.v local.w\n"; };
  return "pushlocal.v local.k\npushint.e 2\nmod.i.v\npushint.e 0\nset.i.v eq\nbf odd\n" + even +
         "pop.v.v local.v\n" + w(evenW) + "b turned\nodd:\n" + odd + "pop.v.v local.v\n" + w(oddW) +
         "turned:\n";
}
const std::string kV = "pushlocal.v local.v\n";
const std::string kNumericU = Str("12") + "pop.v.v local.u\n";

const std::vector<ScriptDef> kTextScripts = {
    {"kxl_Script_lent", TextScript(kNumericU, "", kU), false, 1},
    {"kxl_Script_made", TextScript(Str("1") + "pop.v.v local.u\n", "", UPlus("2")), false, 1},
    // The text turns into a number in its own local, through the call's store.
    {"kxl_Script_ownlocal", TextScript(kNumericU, Call("real", {kU}) + "pop.v.v local.u\n", kU),
     false, 1},
    // v + w: 1 + 2 on even passes, "1" + "2" on odd ones, so the addition's step runs its
    // instructions one by one every other pass.
    {"kxl_Script_sumturns",
     TextScript("", ByTurns(I32(1), Str("1"), I32(2), Str("2")), kV + "pushlocal.v local.w\n" +
                "add.v.v\n"), false, 1},
    // choose(v) leaves 3 or the text 7 on the stack by turns: the call of real reads it there.
    {"kxl_Script_callturns", TextScript("", ByTurns(I32(3), Str("7")), Call("choose", {kV})),
     false, 1},
    // if (v == w) s = s + 100 with w the text 7: a comparison that branches, run one by one.
    {"kxl_Script_branchturns",
     TextScript(Str("7") + "pop.v.v local.w\n", ByTurns(I32(3), Str("7")) + kV +
                "pushlocal.v local.w\nset.v.v eq\nbf plain\n"
                "pushlocal.v local.s\npush.i 100\nadd.i.v\npop.v.v local.s\nplain:\n", kV),
     false, 1},
    {"kxl_Script_lentword", TextScript(Str("ab") + "pop.v.v local.u\n", "", kU), false, 1},
    {"kxl_Script_madeword", TextScript(Str("a") + "pop.v.v local.u\n", "", UPlus("b")), false, 1},
    // u turns into a word after three passes.
    {"kxl_Script_turnword",
     TextScript(kNumericU, "pushlocal.v local.k\npushint.e 3\nset.i.v eq\nbf same\n" + Str("ab") +
                "pop.v.v local.u\nsame:\n", kU), false, 1},
};

// What a text script returns after n passes adding 'value(k)'.
std::string TextSum(int n, const std::function<double(int k)>& value) {
  double s = 0;
  int c = 0;
  for (int k = 0; k < n; ++k) {
    s += value(k);
    if (s * 2 > 40) ++c;
  }
  return Line(s + c * 1000);
}

TEST(DirectBuiltinCallsE2E, TextArgumentsGiveTheGeneralCallsResultsAndErrors) {
  const auto run = [](const char* script) { return Show(Call(script, {I32(6)})); };
  const auto caught = [](const char* script) {
    return CaughtWhere(Show(Call(script, {I32(6)})));
  };
  const auto twelve = [](int) { return 12.0; };
  const std::string notNumber = "unable to convert string \"ab\" to number\n";
  const std::vector<Case> cases = {
      {"a local's numeric text", run("kxl_Script_lent"), TextSum(6, twelve)},
      {"a numeric text made each pass", run("kxl_Script_made"), TextSum(6, twelve)},
      {"a text stored back as a number into its own local", run("kxl_Script_ownlocal"),
       TextSum(6, twelve)},
      {"an addition of numbers and of texts by turns", run("kxl_Script_sumturns"),
       TextSum(6, [](int k) { return k % 2 == 0 ? 3.0 : 12.0; })},
      {"an argument that is a number and a text by turns", run("kxl_Script_callturns"),
       TextSum(6, [](int k) { return k % 2 == 0 ? 3.0 : 7.0; })},
      {"a comparison of a number and of a text by turns", run("kxl_Script_branchturns"),
       TextSum(6, [](int k) { return k % 2 == 0 ? 3.0 : 107.0; })},
      {"a local's word", caught("kxl_Script_lentword"), notNumber + In("kxl_Script_lentword")},
      {"a word made each pass", caught("kxl_Script_madeword"),
       notNumber + In("kxl_Script_madeword")},
      {"a local that turns into a word in the loop", caught("kxl_Script_turnword"),
       notNumber + In("kxl_Script_turnword")},
  };
  ExpectCases("", cases, kTextScripts);
}

// pick(x0 .. xn-1): copies its arguments into locals and returns 'function' of them (more than
// a call step reads where they lie: of the arguments themselves).
std::string PickScript(const std::string& function, int n) {
  std::string code, args;
  std::vector<std::string> operands;
  for (int a = 0; a < n; ++a) {
    const std::string local = "local.x" + std::to_string(a);
    code += ArgumentPush(a) + "pop.v.v " + local + "\n";
    operands.push_back(n > 4 ? ArgumentPush(a) : "pushlocal.v " + local + "\n");
  }
  return code + Call(function, operands) + "ret.v\n";
}

const std::vector<ScriptDef> kPickScripts = {
    {"kxl_Script_max1", PickScript("max", 1), false, 1},
    {"kxl_Script_max2", PickScript("max", 2), false, 2},
    {"kxl_Script_min2", PickScript("min", 2), false, 2},
    {"kxl_Script_max3", PickScript("max", 3), false, 3},
    {"kxl_Script_min5", PickScript("min", 5), false, 5},
};

// max and min of plain numbers pick the argument the general call picks: the first that no
// later one beats, NaN never beaten nor beating (arctan2(x, -1) tells -0 from 0); any other
// argument gives the general call's error. One, two and three arguments are read where they
// lie, five pushed.
TEST(DirectBuiltinCallsE2E, MaxAndMinPickTheArgumentOfTheGeneralCall) {
  const std::string nan = Builtin("NaN"), zero = Real("0"), minusZero = Real("-0.0");
  const auto picks = [](const char* script, const std::vector<std::string>& args) {
    return Show(Call(script, args)) + Show(Call("arctan2", {Call(script, args), Real("-1")}));
  };
  const std::vector<Case> cases = {
      {"max of -0 and 0 keeps the earlier", picks("kxl_Script_max2", {minusZero, zero}),
       "0\n-3.14\n"},
      {"max of 0 and -0 keeps the earlier", picks("kxl_Script_max2", {zero, minusZero}),
       "0\n3.14\n"},
      {"min of -0 and 0 keeps the earlier", picks("kxl_Script_min2", {minusZero, zero}),
       "0\n-3.14\n"},
      {"max of 1.5 and 3", picks("kxl_Script_max2", {Real("1.5"), I32(3)}), "3\n1.89\n"},
      {"min of -1 and 0.5", picks("kxl_Script_min2", {I32(-1), Real("0.5")}), "-1\n-2.36\n"},
      {"max of NaN and 1 keeps the NaN", picks("kxl_Script_max2", {nan, Real("1")}),
       "NaN\nNaN\n"},
      {"max of 1 and NaN keeps the 1", picks("kxl_Script_max2", {Real("1"), nan}),
       "1\n2.36\n"},
      {"min of NaN and 1 keeps the NaN", picks("kxl_Script_min2", {nan, Real("1")}),
       "NaN\nNaN\n"},
      {"max of one argument", picks("kxl_Script_max1", {Real("-4")}), "-4\n-1.82\n"},
      {"max of -0, 0, -1", picks("kxl_Script_max3", {minusZero, zero, Real("-1")}),
       "0\n-3.14\n"},
      {"min of 5, 4, 0, 2, -0",
       picks("kxl_Script_min5", {Real("5"), Real("4"), zero, Real("2"), minusZero}),
       "0\n3.14\n"},
      {"max of undefined and 1", CaughtWhere(Show(Call("kxl_Script_max2", {Undef(), Real("1")}))),
       "max argument 1 incorrect type (undefined) expecting a Number (QBGR)\n" +
           In("kxl_Script_max2")},
      {"max of one string", CaughtWhere(Show(Call("kxl_Script_max1", {Str("ab")}))),
       "max argument 1 incorrect type (string) expecting a Number (QBGR)\n" +
           In("kxl_Script_max1")},
      {"min of five with a string third",
       CaughtWhere(Show(
           Call("kxl_Script_min5", {Real("5"), Real("4"), Str("ab"), Real("2"), Real("1")}))),
       "min argument 3 incorrect type (string) expecting a Number (QBGR)\n" +
           In("kxl_Script_min5")},
  };
  ExpectCases("", cases, kPickScripts);
}

// for (i = 0; i < array_length(a); i += 1) { s += i; if (i == 2) <change> } returns s, with a
// made by 'set'.
std::string LengthLoop(const std::string& set, const std::string& change) {
  return set + "push.d 0\nconv.d.v\npop.v.v local.i\npush.d 0\nconv.d.v\npop.v.v local.s\ntop:\n"
         "pushlocal.v local.i\npushlocal.v local.a\ncall.i array_length 1\nset.v.v lt\nbf done\n"
         "pushlocal.v local.s\npushlocal.v local.i\nadd.v.v\npop.v.v local.s\n"
         "pushlocal.v local.i\npushint.e 2\nset.i.v eq\nbf next\n" + change + "next:\n"
         "pushlocal.v local.i\npushint.e 1\nadd.i.v\npop.v.v local.i\nb top\ndone:\n"
         "pushlocal.v local.s\nret.v\n";
}

const std::string kFive = Call("array_create", {I32(5)}) + "pop.v.v local.a\n";

const std::vector<ScriptDef> kLengthScripts = {
    {"kxl_Script_resized",
     LengthLoop(kFive, I32(9) + "pushlocal.v local.a\ncall.i array_resize 2\npopz.v\n"),
     false, 0},
    {"kxl_Script_shrunk",
     LengthLoop(kFive, I32(3) + "pushlocal.v local.a\ncall.i array_resize 2\npopz.v\n"),
     false, 0},
    {"kxl_Script_replaced",
     LengthLoop(kFive, Call("array_create", {I32(8)}) + "pop.v.v local.a\n"), false, 0},
    {"kxl_Script_pushed",
     LengthLoop(kFive, I32(0) + "pushlocal.v local.a\ncall.i array_push 2\npopz.v\n"), false, 0},
    // A script called in the body pushes onto the array the loop measures.
    {"kxl_Script_grow",
     ArgumentPush(1) + ArgumentPush(0) + "call.i array_push 2\npopz.v\n" + I32(0) + "ret.v\n",
     false, 2},
    {"kxl_Script_grown",
     LengthLoop(kFive, I32(1) + "pushlocal.v local.a\ncall.i kxl_Script_grow 2\npopz.v\n"), false,
     0},
};

TEST(DirectBuiltinCallsE2E, ALengthBoundFollowsItsArrayChangedInTheLoop) {
  // Sums of 0 .. m - 1 for the length m the array has after the third pass.
  const std::vector<Case> cases = {
      {"resized larger", Show(Call("kxl_Script_resized")), "36\n"},
      {"resized smaller", Show(Call("kxl_Script_shrunk")), "3\n"},
      {"replaced by a longer array", Show(Call("kxl_Script_replaced")), "28\n"},
      {"pushed onto", Show(Call("kxl_Script_pushed")), "15\n"},
      {"pushed onto by a script the body calls", Show(Call("kxl_Script_grown")), "15\n"},
  };
  ExpectCases("", cases, kLengthScripts);
}

// ---- Container built-ins ----

const std::string kL = "pushlocal.v local.l\n";
// 'setup' makes the container into local l; then 'fill' runs for k < n (labels of its own).
std::string Filled(const std::string& setup, const std::string& fill) {
  return setup + "pop.v.v local.l\npushint.e 0\npop.v.i local.k\nfill:\npushlocal.v local.k\n" +
         ArgumentPush(0) + "set.v.v lt\nbf filled\n" + fill +
         "pushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\nb fill\nfilled:\n";
}
const std::string kList = Call("ds_list_create");
const std::string kK3 = kK + I32(3) + "mul.v.v\n";
const std::string kKK = kK + kK + "mul.v.v\n";

// Container reads and stores whose arguments are locals, script arguments, constants and
// computed items; 'value(k)' is what a pass adds.
const std::vector<Shape> kContainerShapes = {
    {"ds_list_find_value of a list ds_list_set filled with 3k",
     Filled(kList, Drop(Call("ds_list_set", {kL, kK, kK3}))) +
         Call("ds_list_find_value", {kL, kK}),
     [](double k, double) { return 3 * k; }},
    {"ds_list_find_value at a computed position, ds_list_size",
     Filled(kList, Drop(Call("ds_list_add", {kL, kK}))) +
         Call("ds_list_find_value", {kL, kK + I32(1) + "add.v.v\n" + kA + "mod.v.v\n"}) +
         Call("ds_list_size", {kL}) + "add.v.v\n",
     [](double k, double a) { return std::fmod(k + 1, a) + 8; }},
    {"ds_map_find_value of a map ds_map_set filled with k * k",
     Filled(Call("ds_map_create"), Drop(Call("ds_map_set", {kL, kK, kKK}))) +
         Call("ds_map_find_value", {kL, kK}),
     [](double k, double) { return k * k; }},
    {"ds_map_set and ds_map_find_value under a string constant key",
     Filled(Call("ds_map_create"), "") + Drop(Call("ds_map_set", {kL, Str("a"), kK3})) +
         Call("ds_map_find_value", {kL, Str("a")}),
     [](double k, double) { return 3 * k; }},
    {"ds_grid_get of a grid ds_grid_set filled with k + a",
     Filled(Call("ds_grid_create", {ArgumentPush(0), I32(2)}),
            Drop(Call("ds_grid_set", {kL, kK, I32(1), kK + kA + "add.v.v\n"}))) +
         Call("ds_grid_get", {kL, kK, I32(1)}),
     [](double k, double a) { return k + a; }},
    // The list keeps each text the local held after the local moves on to a longer one: the
    // first item stays "ab", the k-th is "ab" and k times "c".
    {"ds_list_add of a local's text, then string_length of the first and the k-th item",
     Str("ab") + "pop.v.v local.u\n" + Filled(kList, "") +
         Drop(Call("ds_list_add", {kL, kU})) + UPlus("c") + "pop.v.v local.u\n" +
         Call("string_length", {Call("ds_list_find_value", {kL, I32(0)})}) +
         Call("string_length", {Call("ds_list_find_value", {kL, kK})}) + I32(100) +
         "mul.v.v\nadd.v.v\n",
     [](double k, double) { return 2 + 100 * (2 + k); }},
    // Items that are arrays: read into a local and on the stack.
    {"ds_list_find_value of arrays, into a local and passed on",
     Filled(kList, Drop(Call("ds_list_add", {kL, Array({kK})}))) +
         Call("ds_list_find_value", {kL, kK}) + "pop.v.v local.r\n" +
         Call("array_get", {"pushlocal.v local.r\n", I32(0)}) +
         Call("array_length", {Call("ds_list_find_value", {kL, kK})}) + "add.v.v\n",
     [](double k, double) { return k + 1; }},
    // Stores inside the list, then item k and item 0 (3k since pass 1, 0 at pass 0).
    {"ds_list_set and ds_list_replace inside the list, read back",
     Filled(kList, Drop(Call("ds_list_add", {kL, kK}))) +
         Drop(Call("ds_list_set", {kL, kK, kKK})) +
         Drop(Call("ds_list_replace", {kL, I32(0), kK3})) +
         Call("ds_list_find_value", {kL, kK}) + Call("ds_list_find_value", {kL, I32(0)}) +
         "add.v.v\n",
     [](double k, double) { return k * k + 3 * k; }},
    // A text over a number, then a number over the text.
    {"ds_list_set of a text and back to a number",
     Filled(kList, Drop(Call("ds_list_add", {kL, kK}))) +
         Drop(Call("ds_list_set", {kL, kK, Str("abc")})) +
         Call("string_length", {Call("ds_list_find_value", {kL, kK})}) +
         Drop(Call("ds_list_set", {kL, kK, kK})) + Call("ds_list_find_value", {kL, kK}) +
         "add.v.v\n",
     [](double k, double) { return 3 + k; }},
    // Keys equal in value: text keys of other records (a local's, one made on the stack) and k
    // as a real; ds_map_size counts the n number keys and "abab".
    {"ds_map_exists, ds_map_size and keys equal in value to the stored ones",
     Call("string_repeat", {Str("ab"), I32(2)}) + "pop.v.v local.u\n" +
         Filled(Call("ds_map_create"), Drop(Call("ds_map_set", {kL, kK, kKK}))) +
         Drop(Call("ds_map_set", {kL, Str("abab"), kK3})) + Call("ds_map_exists", {kL, kK}) +
         Call("ds_map_size", {kL}) + "add.v.v\n" + Call("ds_map_find_value", {kL, kU}) +
         "add.v.v\n" +
         Call("ds_map_find_value", {kL, Call("string_repeat", {Str("ab"), I32(2)})}) + "add.v.v\n" +
         Call("ds_map_find_value", {kL, kK + Real("0") + "add.v.v\n"}) + "add.v.v\n" +
         Call("ds_map_exists", {kL, Str("zz")}) + "add.v.v\n",
     [](double k, double) { return 1 + 9 + 6 * k + k * k; }},
    {"ds_grid_set of a text, ds_grid_get of it and of a number",
     Filled(Call("ds_grid_create", {ArgumentPush(0), I32(2)}),
            Drop(Call("ds_grid_set", {kL, kK, I32(1), kK}))) +
         Drop(Call("ds_grid_set", {kL, kK, I32(0), Str("xy")})) +
         Call("string_length", {Call("ds_grid_get", {kL, kK, I32(0)})}) +
         Call("ds_grid_get", {kL, kK, I32(1)}) + "add.v.v\n",
     [](double k, double) { return 2 + k; }},
};

TEST(DirectBuiltinCallsE2E, ContainerBuiltinsGiveTheirValueEveryPass) {
  ExpectShapeSums(kContainerShapes, "ds", 8, 5);
}

// listread(n, a, i): l = a list of 0 .. 4; s = s + ds_list_find_value(a, i) for k < n, where
// a and i are the script's arguments (a == -1: the list l) and the list is destroyed after
// pass 2 when n is above 5.
const std::string kListOrA =
    ArgumentPush(1) + "push.i -1\nconv.i.v\nset.v.v eq\nbf given\n" + kL + "pop.v.v local.h\n"
    "b chosen\ngiven:\n" + ArgumentPush(1) + "pop.v.v local.h\nchosen:\n";
const std::vector<ScriptDef> kContainerErrorScripts = {
    {"kxl_Script_listread",
     "pushint.e 5\nconv.i.v\npop.v.v local.c\n" +
         Filled(kList, Drop(Call("ds_list_add", {kL, kK}))) + kListOrA +
         SumScript(Call("ds_list_find_value", {"pushlocal.v local.h\n", ArgumentPush(2)}) +
                   ArgumentPush(0) + "pushint.e 5\nset.i.v gt\nbf kept\npushlocal.v local.k\n"
                   "pushint.e 2\nset.i.v eq\nbf kept\n" +
                   Drop(Call("ds_list_destroy", {kL})) + "kept:\n"),
     false, 3},
};

TEST(DirectBuiltinCallsE2E, ContainerBuiltinsGiveTheGeneralCallsErrors) {
  const auto read = [](const std::string& handle, const std::vector<std::string>& more) {
    std::vector<std::string> args = {I32(4), handle};
    args.insert(args.end(), more.begin(), more.end());
    return CaughtWhere(Show(Call("kxl_Script_listread", args)));
  };
  const std::string where = In("kxl_Script_listread");
  const std::vector<Case> cases = {
      {"the script's own list",
       Show(Call("kxl_Script_listread", {I32(4), I32(-1), I32(3)})), "12\n"},
      {"a list id that does not exist", read(I32(99), {I32(3)}),
       "Data structure with index does not exist.\n" + where},
      {"a text as the list id", read(Str("ab"), {I32(3)}),
       "ds_list_find_value argument 1 incorrect type (string) expecting a Number (QBGI32)\n" +
           where},
      {"a position never passed", read(I32(-1), {}),
       "ds_list_find_value argument 2 incorrect type (undefined) expecting a Number (QBGI32)\n" +
           where},
      {"an array as the position", read(I32(-1), {Array({I32(1)})}),
       "ds_list_find_value argument 2 incorrect type (array) expecting a Number (QBGI32)\n" +
           where},
      // Passes 0 to 2 add 3 each before the list goes.
      {"the list destroyed in the loop",
       CaughtWhere(Show(Call("kxl_Script_listread", {I32(8), I32(-1), I32(3)}))),
       "Data structure with index does not exist.\n" + where},
  };
  ExpectCases("", cases, kContainerErrorScripts);
}

// Each container built-in called in a loop on the handle the script's argument 1 names: a bad
// one raises the handler's error from the script. edges(n): a list and a 2 x 1 grid; each pass
// sets list item k - 1 (negative at pass 0, one past the end after) and reads grid cell (k, 0)
// (outside from pass 2); returns the sum of the list sizes.
TEST(DirectBuiltinCallsE2E, ContainerBuiltinsLeaveBadHandlesAndPositionsToTheirHandlers) {
  const std::string kH = ArgumentPush(1);
  // Each call as its script's name ends, the expression a pass adds.
  const std::vector<Case> calls = {
      {"ds_list_size", Call("ds_list_size", {kH})},
      {"ds_list_add", Drop(Call("ds_list_add", {kH, kK})) + kK},
      {"ds_list_set", Drop(Call("ds_list_set", {kH, I32(0), kK})) + kK},
      {"ds_list_replace", Drop(Call("ds_list_replace", {kH, I32(0), kK})) + kK},
      {"ds_map_set", Drop(Call("ds_map_set", {kH, kK, kK})) + kK},
      {"ds_map_find_value", Call("ds_map_find_value", {kH, Str("a")})},
      {"ds_map_exists", Call("ds_map_exists", {kH, kK})},
      {"ds_map_size", Call("ds_map_size", {kH})},
      {"ds_grid_get", Call("ds_grid_get", {kH, I32(0), I32(0)})},
      {"ds_grid_set", Drop(Call("ds_grid_set", {kH, I32(0), I32(0), kK})) + kK},
  };
  std::vector<ScriptDef> scripts = {
      {"kxl_Script_edges",
       kList + "pop.v.v local.l\n" + Call("ds_grid_create", {I32(2), I32(1)}) +
           "pop.v.v local.g\n" +
           SumScript(Drop(Call("ds_list_set", {kL, kK + I32(1) + "sub.v.v\n", kK})) +
                     Drop(Call("ds_grid_get", {"pushlocal.v local.g\n", kK, I32(0)})) +
                     Call("ds_list_size", {kL})),
       false, 1},
  };
  std::vector<Case> cases = {
      {"positions the handler prints", Show(Call("kxl_Script_edges", {I32(3)})),
       "LIST 0 index is negative (-1)\nGrid 0, index out of bounds writing [2,0] - size is "
       "[2,1]\n3\n"},
  };
  for (const Case& call : calls) {
    const std::string script = std::string("kxl_Script_bad_") + call.what;
    scripts.push_back({script, SumScript(call.code), false, 2});
    cases.push_back({call.what, CaughtWhere(Show(Call(script, {I32(3), I32(99)}))),
                     "Data structure with index does not exist.\n" + In(script)});
  }
  ExpectCases("", cases, scripts);
}

// A handle or position that is a real or another number kind reads as the handler's whole
// number: truncated toward zero, and the low 32 bits of the truncation where it lies outside the
// int32 range. at(n, h, i): a list of 10 .. 10 + n - 1, its handle plus h; r = the item at i, read
// each pass into a local. gridsum(n, x, y): an n x 2 grid whose cell (k, 1) holds 10 + k; the sum
// of cell (x, y) over n passes.
TEST(DirectBuiltinCallsE2E, ContainerHandlesAndPositionsReadAsTheHandlersWholeNumbers) {
  const std::vector<ScriptDef> scripts = {
      {"kxl_Script_at",
       Filled(kList, Drop(Call("ds_list_add", {kL, kK + I32(10) + "add.v.v\n"}))) + kL +
           ArgumentPush(1) + "add.v.v\npop.v.v local.h\n" + Undef() + "pop.v.v local.r\n" +
           ArgumentLoop(Call("ds_list_find_value", {"pushlocal.v local.h\n", ArgumentPush(2)}) +
                            "pop.v.v local.r\n",
                        0) +
           "pushlocal.v local.r\nret.v\n",
       false, 3},
      {"kxl_Script_gridsum",
       Filled(Call("ds_grid_create", {ArgumentPush(0), I32(2)}),
              Drop(Call("ds_grid_set", {kL, kK, I32(1), kK + I32(10) + "add.v.v\n"}))) +
           SumScript(Call("ds_grid_get", {kL, ArgumentPush(1), ArgumentPush(2)})),
       false, 3},
  };
  const auto at = [](const std::string& handle, const std::string& position) {
    return Show(Call("kxl_Script_at", {I32(5), handle, position}));
  };
  const auto gridsum = [](const std::string& x, const std::string& y) {
    return Show(Call("kxl_Script_gridsum", {I32(5), x, y}));
  };
  const std::string k0 = Real("0");
  const std::vector<Case> cases = {
      {"whole positions", at(k0, Real("2")) + at(k0, I32(4)), "12\n14\n"},
      {"fractions truncated toward zero", at(k0, Real("2.7")) + at(k0, Real("-0.5")),
       "12\n10\n"},
      {"a 64-bit whole number and a bool", at(k0, I64(3)) + at(k0, Bool(true)), "13\n11\n"},
      {"positions at and past the int32 range's ends",
       at(k0, Real("2147483648")) + at(k0, Real("-2147483648")) + at(k0, Real("4294967298")) +
           at(k0, Real("-4294967294")),
       "undefined\nundefined\n12\n12\n"},
      {"past the list's end", at(k0, Real("5")) + at(k0, Real("-1")), "undefined\nundefined\n"},
      {"a fractional handle and one 2^32 past the list's",
       at(Real("0.5"), Real("1")) + at(Real("4294967296"), Real("3")), "11\n13\n"},
      {"grid cells at fractions and past the int32 range",
       gridsum(Real("2.7"), Real("1.9")) + gridsum(Real("4294967298"), I32(1)) +
           gridsum(Real("3"), Real("-0.5")),
       "60\n60\n0\n"},
  };
  ExpectCases("", cases, scripts);
}

}  // namespace

}  // namespace direct_builtin_calls_test
