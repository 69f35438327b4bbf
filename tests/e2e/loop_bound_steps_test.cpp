// Loops whose bound is read every pass from a global, an instance's own variable (self and
// other), a struct's member, array_length of a local's, an argument's, a global's or self's
// array or abs of a local, end to end: for every comparison and both operand orders the loop
// runs the passes the instructions one by one run, a bound changed in the body is read again on
// the next pass, and a bound that goes missing or stops being a number gives what the plain
// instructions give. Judged by the output log of the real runner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace loop_bound_steps_test {

namespace {

using namespace e2e;

std::string Arg(int n) { return "push.v argument.argument" + std::to_string(n) + "\n"; }

// Where a loop's bound lives: how the script sets it from argument1, pushes it, and lowers it
// by one in the loop's body.
struct BoundPlace {
  const char* name;
  std::string set;
  std::string push;
  std::string lower;
};

const std::vector<BoundPlace> kPlaces = {
    {"global", Arg(1) + "pop.v.v global.n\n", "push.v global.n\n",
     "push.v global.n\npush.d 1\nsub.d.v\npop.v.v global.n\n"},
    {"pushglobal", Arg(1) + "pop.v.v global.n\n", "pushglobal.v global.n\n",
     "pushglobal.v global.n\npush.d 1\nsub.d.v\npop.v.v global.n\n"},
    {"self", Arg(1) + "pop.v.v self.n\n", "push.v self.n\n",
     "push.v self.n\npush.d 1\nsub.d.v\npop.v.v self.n\n"},
    {"other", Arg(1) + "pop.v.v other.n\n", "push.v other.n\n",
     "push.v other.n\npush.d 1\nsub.d.v\npop.v.v other.n\n"},
    {"struct",
     NewStruct() + "pop.v.v local.o\n" + Arg(1) + "pushlocal.v local.o\npop.v.v stacktop.n\n",
     "pushlocal.v local.o\npush.v stacktop.n\n",
     "pushlocal.v local.o\npush.v stacktop.n\npush.d 1\nsub.d.v\npushlocal.v local.o\n"
     "pop.v.v stacktop.n\n"},
    {"array", Call("array_create", {Arg(1)}) + "pop.v.v local.a\n",
     "pushlocal.v local.a\ncall.i array_length 1\n",
     "pushlocal.v local.a\ncall.i array_pop 1\npopz.v\n"},
    // array_length of an array the script's argument holds, read in the argument's cell.
    {"argarray", Call("array_create", {Arg(1)}) + "pop.v.v argument.argument1\n",
     Arg(1) + "call.i array_length 1\n", Arg(1) + "call.i array_pop 1\npopz.v\n"},
    // array_length of a global's array and of self's, read in the variable's cell.
    {"globalarray", Call("array_create", {Arg(1)}) + "pop.v.v global.ga\n",
     "pushglobal.v global.ga\ncall.i array_length 1\n",
     "pushglobal.v global.ga\ncall.i array_pop 1\npopz.v\n"},
    {"selfarray", Call("array_create", {Arg(1)}) + "pop.v.v self.sa\n",
     "push.v self.sa\ncall.i array_length 1\n", "push.v self.sa\ncall.i array_pop 1\npopz.v\n"},
    // A built-in of a plain number that only reads it: abs(b).
    {"abs", Arg(1) + "pop.v.v local.b\n", "pushlocal.v local.b\ncall.i abs 1\n",
     "pushlocal.v local.b\npush.d 1\nsub.d.v\npop.v.v local.b\n"},
};

// A loop's test: the comparison, whether the bound is its left operand, and whether i counts up
// (from 0 to a bound of 8; eq from 8) or down (from 10 to a bound of 3).
struct LoopTest {
  const char* cmp;
  bool boundFirst;
  bool up;
};

const std::vector<LoopTest> kTests = {
    {"lt", false, true},  {"le", false, true},  {"gt", true, true},   {"ge", true, true},
    {"ne", false, true},  {"eq", false, true},  {"ne", true, true},   {"gt", false, false},
    {"ge", false, false}, {"lt", true, false},  {"le", true, false},  {"ne", false, false},
};

// s = 0; for (i = argument0; <test>; i += 1 or -= 1) { s += i; <extra> } return s, with the
// bound set from argument1 first.
std::string LoopScript(const BoundPlace& p, const LoopTest& t, const std::string& extra) {
  const std::string i = "pushlocal.v local.i\n";
  return p.set + Arg(0) + "pop.v.v local.i\npush.d 0\nconv.d.v\npop.v.v local.s\ntop:\n" +
         (t.boundFirst ? p.push + i : i + p.push) + "set.v.v " + t.cmp + "\nbf done\n" +
         "pushlocal.v local.s\npushlocal.v local.i\nadd.v.v\npop.v.v local.s\n" + extra + i +
         "pushint.e 1\n" + (t.up ? "add.i.v\n" : "sub.i.v\n") +
         "pop.v.v local.i\nb top\ndone:\npushlocal.v local.s\nret.v\n";
}

// What such a loop sums, worked out here: the bound lowered by 'lower' each pass.
double ExpectedSum(const LoopTest& t, double start, double bound, double lower) {
  const std::string op = t.cmp;
  const auto cmp = [&op](double a, double b) {
    return op == "lt" ? a < b : op == "le" ? a <= b : op == "gt" ? a > b : op == "ge" ? a >= b
         : op == "ne" ? a != b : a == b;
  };
  double s = 0;
  int passes = 0;
  for (double i = start; t.boundFirst ? cmp(bound, i) : cmp(i, bound); i += t.up ? 1 : -1) {
    s += i;
    bound -= lower;
    if (++passes > 100) {
      ADD_FAILURE() << "the loop of " << t.cmp << " does not end";
      break;
    }
  }
  return s;
}

std::string ScriptName(const BoundPlace& p, size_t test, bool lowered) {
  return std::string("kxl_Script_") + p.name + "_" + std::to_string(test) +
         (lowered ? "_low" : "");
}

// The number as show_debug_message writes a whole one.
std::string Line(double v) { return std::to_string(static_cast<long long>(v)) + "\n"; }

// 'body' run with a new struct in self.o as self, so that the probe instance is other; 'n'
// names its labels.
std::string WithStruct(const std::string& body, int n) {
  const std::string end = "with_end" + std::to_string(n), start = "with_body" + std::to_string(n);
  return Store("o", NewStruct()) + "push.v self.o\npush.i -9\npushenv " + end + "\n" + start +
         ":\n" + body + end + ":\npopenv " + start + "\n";
}

TEST(LoopBoundStepsE2E, EveryComparisonOfEveryBoundRunsThePassesOfTheInstructions) {
  std::vector<ScriptDef> scripts;
  std::vector<Case> cases;
  std::vector<std::string> whats;  // the cases' names, which 'cases' points at
  whats.reserve(kPlaces.size() * kTests.size() * 2);
  int label = 0;
  for (const BoundPlace& p : kPlaces) {
    for (size_t n = 0; n < kTests.size(); ++n) {
      const LoopTest& t = kTests[n];
      for (bool lowered : {false, true}) {
        // A bound lowered each pass while i counts down never ends the loop.
        if (lowered && !t.up) continue;
        const std::string name = ScriptName(p, n, lowered);
        scripts.push_back({name, LoopScript(p, t, lowered ? p.lower : ""), false, 2});
        const double bound = t.up ? 8 : 3;
        const double start = std::string(t.cmp) == "eq" ? bound : t.up ? 0 : 10;
        std::string call =
            Show(Call(name, {Real(std::to_string(start)), Real(std::to_string(bound))}));
        if (std::string(p.name) == "other") call = WithStruct(call, label++);
        whats.push_back(std::string(p.name) + " " + (t.boundFirst ? "n " : "i ") + t.cmp +
                        (t.boundFirst ? " i" : " n") + (t.up ? " up" : " down") +
                        (lowered ? ", n lowered each pass" : ""));
        cases.push_back({whats.back().c_str(), call,
                         Line(ExpectedSum(t, start, bound, lowered ? 1 : 0))});
      }
    }
  }
  ExpectCases("", cases, scripts, 0);
}

// The caught error's message, the script and the line it names.
std::string CaughtWhere(const std::string& code) {
  return Caught(code) + Show(Member(Var("err"), "script")) + Show(Member(Var("err"), "line"));
}

// for (i = 0; i < <bound>; i += 1) { s += i; if (i == 2) <change> } return s.
std::string ChangedAtTwo(const std::string& set, const std::string& push,
                         const std::string& change) {
  return set + "push.d 0\nconv.d.v\npop.v.v local.i\npush.d 0\nconv.d.v\npop.v.v local.s\ntop:\n"
         "pushlocal.v local.i\n" + push + "set.v.v lt\nbf done\n"
         "pushlocal.v local.s\npushlocal.v local.i\nadd.v.v\npop.v.v local.s\n"
         "pushlocal.v local.i\npushint.e 2\nset.i.v eq\nbf next\n" + change + "next:\n"
         "pushlocal.v local.i\npushint.e 1\nadd.i.v\npop.v.v local.i\nb top\ndone:\n"
         "pushlocal.v local.s\nret.v\n";
}

const std::string kStructSet =
    NewStruct() + "pop.v.v local.o\n" + Real("8") + "pushlocal.v local.o\npop.v.v stacktop.n\n";
const std::string kStructBound = "pushlocal.v local.o\npush.v stacktop.n\n";

// for (i = 0, k = 0; <test of i against global n = 5>; ) { s += i; i += 1; k += 2 }; return s.
std::string OtherLocalLast(const std::string& test) {
  return Real("5") + "pop.v.v global.n\npush.d 0\nconv.d.v\npop.v.v local.i\npush.d 0\nconv.d.v\n"
         "pop.v.v local.k\npush.d 0\nconv.d.v\npop.v.v local.s\ntop:\n" + test + "bf done\n"
         "pushlocal.v local.s\npushlocal.v local.i\nadd.v.v\npop.v.v local.s\n"
         "pushlocal.v local.i\npushint.e 1\nadd.i.v\npop.v.v local.i\n"
         "pushlocal.v local.k\npushint.e 2\nadd.i.v\npop.v.v local.k\nb top\ndone:\n"
         "pushlocal.v local.s\nret.v\n";
}

const std::vector<ScriptDef> kChangeScripts = {
    // The struct loses its member after the third pass.
    {"kxl_Script_removed",
     ChangedAtTwo(kStructSet, kStructBound,
                  Str("n") + "pushlocal.v local.o\ncall.i variable_struct_remove 2\npopz.v\n"),
     false, 0},
    // The global bound becomes a string, a whole number, an int32, a larger real.
    {"kxl_Script_gstring",
     ChangedAtTwo(Real("8") + "pop.v.v global.n\n", "push.v global.n\n",
                  Str("ab") + "pop.v.v global.n\n"),
     false, 0},
    {"kxl_Script_gwhole",
     ChangedAtTwo(Real("8") + "pop.v.v global.n\n", "pushglobal.v global.n\n",
                  I64(5) + "pop.v.v global.n\n"),
     false, 0},
    {"kxl_Script_gint",
     ChangedAtTwo(Real("8") + "pop.v.v global.n\n", "pushglobal.v global.n\n",
                  "pushint.e 4\npop.v.i global.n\n"),
     false, 0},
    {"kxl_Script_sraised",
     ChangedAtTwo(Real("3") + "pop.v.v self.n\n", "push.v self.n\n",
                  Real("6") + "pop.v.v self.n\n"),
     false, 0},
    // The self bound becomes a string; then a struct member that becomes undefined.
    {"kxl_Script_sstring",
     ChangedAtTwo(Real("8") + "pop.v.v self.n\n", "push.v self.n\n",
                  Str("ab") + "pop.v.v self.n\n"),
     false, 0},
    {"kxl_Script_undef",
     ChangedAtTwo(kStructSet, kStructBound,
                  Undef() + "pushlocal.v local.o\npop.v.v stacktop.n\n"),
     false, 0},
    // Bounds the step leaves to the read: a global never set, a built-in instance variable.
    {"kxl_Script_gnever",
     ChangedAtTwo("", "push.v global.gnever\n", ""), false, 0},
    {"kxl_Script_bx", ChangedAtTwo("", "push.v self.x\n", ""), false, 0},
    {"kxl_Script_snever", ChangedAtTwo("", "push.v self.snever\n", ""), false, 0},
    // array_length of what stops being an array.
    {"kxl_Script_notarray",
     ChangedAtTwo(Call("array_create", {Real("8")}) + "pop.v.v local.a\n",
                  "pushlocal.v local.a\ncall.i array_length 1\n", Real("5") + "pop.v.v local.a\n"),
     false, 0},
    // for (i = 10; i > array_length(a); i -= 1) { s += i; if (i == 8) a = 5 }.
    {"kxl_Script_notarraydown",
     Call("array_create", {Real("3")}) + "pop.v.v local.a\npush.d 10\nconv.d.v\npop.v.v local.i\n"
     "push.d 0\nconv.d.v\npop.v.v local.s\ntop:\npushlocal.v local.i\npushlocal.v local.a\n"
     "call.i array_length 1\nset.v.v gt\nbf done\n"
     "pushlocal.v local.s\npushlocal.v local.i\nadd.v.v\npop.v.v local.s\n"
     "pushlocal.v local.i\npushint.e 8\nset.i.v eq\nbf next\n" + Real("5") +
     "pop.v.v local.a\nnext:\npushlocal.v local.i\npushint.e 1\nsub.i.v\npop.v.v local.i\n"
     "b top\ndone:\npushlocal.v local.s\nret.v\n",
     false, 0},
    // array_length of an array grown, replaced by a longer one, or replaced by a struct.
    {"kxl_Script_agrown",
     ChangedAtTwo(Call("array_create", {Real("3")}) + "pop.v.v local.a\n",
                  "pushlocal.v local.a\ncall.i array_length 1\n",
                  Drop(Call("array_push", {"pushlocal.v local.a\n", Real("1"), Real("2")}))),
     false, 0},
    {"kxl_Script_areplaced",
     ChangedAtTwo(Call("array_create", {Real("3")}) + "pop.v.v local.a\n",
                  "pushlocal.v local.a\ncall.i array_length 1\n",
                  Call("array_create", {Real("6")}) + "pop.v.v local.a\n"),
     false, 0},
    {"kxl_Script_astruct",
     ChangedAtTwo(Call("array_create", {Real("8")}) + "pop.v.v local.a\n",
                  "pushlocal.v local.a\ncall.i array_length 1\n",
                  NewStruct() + "pop.v.v local.a\n"),
     false, 0},
    // array_length of a global's array grown, replaced by a longer one or by a struct; of a
    // global and a member of self never set.
    {"kxl_Script_ggrown",
     ChangedAtTwo(Call("array_create", {Real("3")}) + "pop.v.v global.ga\n",
                  "pushglobal.v global.ga\ncall.i array_length 1\n",
                  Drop(Call("array_push", {"pushglobal.v global.ga\n", Real("1"), Real("2")}))),
     false, 0},
    {"kxl_Script_greplaced",
     ChangedAtTwo(Call("array_create", {Real("3")}) + "pop.v.v global.ga\n",
                  "push.v global.ga\ncall.i array_length 1\n",
                  Call("array_create", {Real("6")}) + "pop.v.v global.ga\n"),
     false, 0},
    {"kxl_Script_gstruct",
     ChangedAtTwo(Call("array_create", {Real("8")}) + "pop.v.v global.ga\n",
                  "pushglobal.v global.ga\ncall.i array_length 1\n",
                  NewStruct() + "pop.v.v global.ga\n"),
     false, 0},
    {"kxl_Script_gneverarray",
     ChangedAtTwo("", "pushglobal.v global.gnone\ncall.i array_length 1\n", ""), false, 0},
    {"kxl_Script_sneverarray",
     ChangedAtTwo("", "push.v self.snone\ncall.i array_length 1\n", ""), false, 0},
    // abs of a local that becomes a string: the call raises where the next test makes it.
    {"kxl_Script_absstring",
     ChangedAtTwo(Real("-8") + "pop.v.v local.b\n", "pushlocal.v local.b\ncall.i abs 1\n",
                  Str("ab") + "pop.v.v local.b\n"),
     false, 0},
    // for (i = 0, k = 0; i < n; ) { s += i; i += 1; k += 2 }, and the same with n > i: the
    // local updated last is not the one compared.
    {"kxl_Script_otherlocal", OtherLocalLast("pushlocal.v local.i\npush.v global.n\nset.v.v lt\n"),
     false, 0},
    {"kxl_Script_otherlocal2",
     OtherLocalLast("push.v global.n\npushlocal.v local.i\nset.v.v gt\n"), false, 0},
};

// s = 0; for (i = 0; i <= <bound>; i += 1) { s += 1; if (i == 2) <change>; if (s >= 6) break }
// returns s. 'apart': a statement between the update and the test, so that the two are not
// one latch.
std::string NotFiniteLoop(const std::string& set, const std::string& bound,
                          const std::string& change, bool apart) {
  return set + "push.d 0\nconv.d.v\npop.v.v local.i\npush.d 0\nconv.d.v\npop.v.v local.s\ntop:\n" +
         (apart ? "pushlocal.v local.s\npopz.v\n" : "") + "pushlocal.v local.i\n" + bound +
         "set.v.v le\nbf done\npushlocal.v local.s\npushint.e 1\nadd.i.v\npop.v.v local.s\n"
         "pushlocal.v local.i\npushint.e 2\nset.i.v eq\nbf next\n" + change + "next:\n"
         "pushlocal.v local.s\npushint.e 6\nset.i.v ge\nbt done\n"
         "pushlocal.v local.i\npushint.e 1\nadd.i.v\npop.v.v local.i\n"
         "b top\ndone:\npushlocal.v local.s\nret.v\n";
}

const std::string kLength = "pushlocal.v local.a\ncall.i array_length 1\n";
const std::string kAbs = "pushlocal.v local.b\ncall.i abs 1\n";
const std::string kFiveItems = Call("array_create", {Real("5")}) + "pop.v.v local.a\n";
const std::string kHuge = Call("power", {Real("10"), Real("400")});

// Each loop twice: as one latch, and with its update and test apart.
std::vector<ScriptDef> NotFiniteScripts() {
  const struct {
    const char* name;
    std::string set, bound, change;
  } loops[] = {
      {"nan", kFiveItems, kLength, Builtin("NaN") + "pop.v.v local.i\n"},
      {"inf", kFiveItems, kLength, kHuge + "pop.v.v local.i\n"},
      {"bothinf", Real("5") + "pop.v.v local.b\n", kAbs,
       kHuge + "pop.v.v local.i\n" + kHuge + "pop.v.v local.b\n"},
  };
  std::vector<ScriptDef> scripts;
  for (const auto& l : loops) {
    for (const bool apart : {false, true}) {
      scripts.push_back({std::string("kxl_Script_") + l.name + (apart ? "_apart" : ""),
                         NotFiniteLoop(l.set, l.bound, l.change, apart), false, 0});
    }
  }
  return scripts;
}

// A call's bound against a local that is NaN or infinite (the difference NaN or infinite): the
// latch gives the passes the instructions give with the update and the test apart.
TEST(LoopBoundStepsE2E, ACallsBoundAgainstANonFiniteLocalDoesWhatTheInstructionsDo) {
  const auto both = [](const std::string& name) {
    return Show(Call("kxl_Script_" + name)) + Show(Call("kxl_Script_" + name + "_apart"));
  };
  // Three passes, then the test is false for a NaN i and for an infinite one against 5; an
  // infinite i is at most an infinite bound, so the loop runs on to its sixth pass.
  const std::vector<Case> cases = {
      {"array_length against a NaN local", both("nan"), "3\n3\n"},
      {"array_length against an infinite local", both("inf"), "3\n3\n"},
      {"abs of an infinite bound against an infinite local", both("bothinf"), "6\n6\n"},
  };
  ExpectCases("", cases, NotFiniteScripts(), 0);
}

TEST(LoopBoundStepsE2E, ABoundChangedMissingOrNotANumberDoesWhatTheInstructionsDo) {
  const auto runs = [](const char* script) { return Caught(Show(Call(script))); };
  const std::vector<Case> cases = {
      {"a struct member removed in the body raises where the next test reads it",
       CaughtWhere(Show(Call("kxl_Script_removed"))),
       "Variable stacktop.n(100000, -2147483648) not set before reading it.\n"
       "kxl_Script_removed\n-1\n"},
      {"a global bound that becomes a string", CaughtWhere(Show(Call("kxl_Script_gstring"))),
       "unable to convert string \"ab\" to float\nkxl_Script_gstring\n-1\n"},
      {"a self bound that becomes a string", CaughtWhere(Show(Call("kxl_Script_sstring"))),
       "unable to convert string \"ab\" to float\nkxl_Script_sstring\n-1\n"},
      {"a global never set", CaughtWhere(Show(Call("kxl_Script_gnever"))),
       "Variable global.gnever(1, -2147483648) not set before reading it.\n"
       "kxl_Script_gnever\n-1\n"},
      {"an instance variable never set", CaughtWhere(Show(Call("kxl_Script_snever"))),
       "Variable obj_probe.snever(100001, -2147483648) not set before reading it.\n"
       "kxl_Script_snever\n-1\n"},
      // 0 + 1 + 2 + 3 + 4 (i < 5 after the third pass).
      {"a global bound that becomes a 64-bit whole number", runs("kxl_Script_gwhole"),
       "10\nno error\n"},
      // 0 + 1 + 2 + 3 (i < 4).
      {"a global bound that becomes an int32", runs("kxl_Script_gint"), "6\nno error\n"},
      // 0 + ... + 5 (3 raised to 6 in the third pass).
      {"a self bound raised in the body", runs("kxl_Script_sraised"), "15\nno error\n"},
      // 0 + 1 + 2: a number is not less than undefined.
      {"a struct bound that becomes undefined", runs("kxl_Script_undef"), "3\nno error\n"},
      // The probe instance is at x = 10: 0 + ... + 9.
      {"a built-in instance variable", runs("kxl_Script_bx"), "45\nno error\n"},
      // array_length of a number is undefined.
      {"array_length of what stops being an array", runs("kxl_Script_notarray"),
       "3\nno error\n"},
      // 10 + 9 + 8: a number is not greater than undefined.
      {"array_length of what stops being an array, counting down", runs("kxl_Script_notarraydown"),
       "27\nno error\n"},
      // 0 + 1 + 2 + 3 + 4 (two items pushed in the third pass).
      {"array_length of an array grown in the body", runs("kxl_Script_agrown"), "10\nno error\n"},
      // 0 + ... + 5.
      {"array_length of an array replaced by a longer one", runs("kxl_Script_areplaced"),
       "15\nno error\n"},
      // 0 + 1 + 2: array_length of a struct is undefined.
      {"array_length of an array replaced by a struct", runs("kxl_Script_astruct"),
       "3\nno error\n"},
      // 0 + 1 + 2 + 3 + 4 (two items pushed in the third pass).
      {"array_length of a global's array grown in the body", runs("kxl_Script_ggrown"),
       "10\nno error\n"},
      // 0 + ... + 5.
      {"array_length of a global's array replaced by a longer one", runs("kxl_Script_greplaced"),
       "15\nno error\n"},
      // 0 + 1 + 2: array_length of a struct is undefined.
      {"array_length of a global's array replaced by a struct", runs("kxl_Script_gstruct"),
       "3\nno error\n"},
      {"array_length of a global never set", CaughtWhere(Show(Call("kxl_Script_gneverarray"))),
       "global variable name 'gnone' index (3) not set before reading it.\n"
       "kxl_Script_gneverarray\n-1\n"},
      {"array_length of an instance variable never set",
       CaughtWhere(Show(Call("kxl_Script_sneverarray"))),
       "Variable obj_probe.snone(100002, -2147483648) not set before reading it.\n"
       "kxl_Script_sneverarray\n-1\n"},
      {"abs of a bound that becomes a string", CaughtWhere(Show(Call("kxl_Script_absstring"))),
       "abs argument 1 incorrect type (string) expecting a Number (QBGR)\n"
       "kxl_Script_absstring\n-1\n"},
      // 0 + 1 + 2 + 3 + 4.
      {"the local the loop updates last is not the one compared", runs("kxl_Script_otherlocal"),
       "10\nno error\n"},
      {"the local the loop updates last is not the one compared, the bound first",
       runs("kxl_Script_otherlocal2"), "10\nno error\n"},
  };
  ExpectCases("", cases, kChangeScripts, 0);
}

// s = 0; for (i = 0; i < 20; i = i + d) { s += i; <change> } returns s, with d = 3 at the start:
// a counter stepped by another local, one latch a pass.
std::string SteppedByLocal(const std::string& change) {
  return "push.d 3\nconv.d.v\npop.v.v local.d\npush.d 0\nconv.d.v\npop.v.v local.i\n"
         "push.d 0\nconv.d.v\npop.v.v local.s\ntop:\npushlocal.v local.i\npush.i 20\n"
         "set.i.v lt\nbf done\npushlocal.v local.s\npushlocal.v local.i\nadd.v.v\n"
         "pop.v.v local.s\n" + change + "pushlocal.v local.i\npushlocal.v local.d\nadd.v.v\n"
         "pop.v.v local.i\nb top\ndone:\npushlocal.v local.s\nret.v\n";
}

TEST(LoopBoundStepsE2E, ACounterSteppedByALocalDoesWhatTheInstructionsDo) {
  const std::vector<ScriptDef> scripts = {
      {"kxl_Script_byd", SteppedByLocal(""), false, 0},
      // d grows by one each pass: i runs 0, 4, 9, 15.
      {"kxl_Script_bygrowing",
       SteppedByLocal("pushlocal.v local.d\npushint.e 1\nadd.i.v\npop.v.v local.d\n"), false, 0},
      // d becomes a string at i = 6: the next update raises the add's own error.
      {"kxl_Script_bytext",
       SteppedByLocal("pushlocal.v local.i\npush.i 6\nset.i.v eq\nbf keep\n" + Str("ab") +
                      "pop.v.v local.d\nkeep:\n"),
       false, 0},
      // for (i = 0; i > -20; i = i + d) s += i, with d = -3.
      {"kxl_Script_bynegative",
       "push.d -3\nconv.d.v\npop.v.v local.d\npush.d 0\nconv.d.v\npop.v.v local.i\n"
       "push.d 0\nconv.d.v\npop.v.v local.s\ntop:\npushlocal.v local.i\npush.i -20\n"
       "set.i.v gt\nbf done\npushlocal.v local.s\npushlocal.v local.i\nadd.v.v\n"
       "pop.v.v local.s\npushlocal.v local.i\npushlocal.v local.d\nadd.v.v\npop.v.v local.i\n"
       "b top\ndone:\npushlocal.v local.s\nret.v\n",
       false, 0},
  };
  const std::vector<Case> cases = {
      // 0 + 3 + ... + 18.
      {"a counter stepped by a local", Caught(Show(Call("kxl_Script_byd"))), "63\nno error\n"},
      {"a step that grows in the body", Caught(Show(Call("kxl_Script_bygrowing"))),
       "28\nno error\n"},
      {"a step made a string in the body", CaughtWhere(Show(Call("kxl_Script_bytext"))),
       "unable to convert string \"ab\" to float\nkxl_Script_bytext\n-1\n"},
      // 0 - 3 - ... - 18.
      {"a counter stepped down by a local", Caught(Show(Call("kxl_Script_bynegative"))),
       "-63\nno error\n"},
  };
  ExpectCases("", cases, scripts, 0);
}

}  // namespace

}  // namespace loop_bound_steps_test
