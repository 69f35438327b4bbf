// Division, real remainder (mod) and whole division (rem) inside script loops, end to end: the
// operands read where they live (locals, arguments, int32 and real constants), the result stored
// into a local, into the dividend's own local or left on the stack, for every pair of operand
// kinds a game gives them (real, int64, bool, string, undefined). Results (value and kind) must
// be what the instructions one by one give, and every error its own text, naming the script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace division_steps_test {

namespace {

using namespace e2e;

std::string Arg(int n) { return "push.v argument.argument" + std::to_string(n) + "\n"; }
std::string ShowLocal(const std::string& name) {
  return "pushlocal.v local." + name + "\ncall.i show_debug_message 1\npopz.v\n";
}
std::string ShowKind(const std::string& name) {
  return "pushlocal.v local." + name + "\ncall.i typeof 1\ncall.i show_debug_message 1\npopz.v\n";
}

// <op>s(a, b): three passes of q = x op y (x, y locals copied from a and b), g = a op b (the
// arguments themselves) and w = x; w = w op y; then shows q, its kind, g and w.
std::string OpLoop(const std::string& op) {
  return Arg(0) + "pop.v.v local.x\n" + Arg(1) +
         "pop.v.v local.y\npushint.e 0\npop.v.i local.k\ntop:\npushlocal.v local.k\npushint.e 3\n"
         "set.i.v lt\nbf done\npushlocal.v local.x\npushlocal.v local.y\n" + op +
         ".v.v\npop.v.v local.q\n" + Arg(0) + Arg(1) + op +
         ".v.v\npop.v.v local.g\npushlocal.v local.x\npop.v.v local.w\npushlocal.v local.w\n"
         "pushlocal.v local.y\n" + op +
         ".v.v\npop.v.v local.w\npushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\n"
         "b top\ndone:\n" + ShowLocal("q") + ShowKind("q") + ShowLocal("g") + ShowLocal("w") + "exit.i\n";
}

// consts(x): three passes of x div 4, x mod 2.5, x mod 7, an int32 dividend -2147483648 div x
// (divided in 32 bits) and the constant 7 made a value div x; then shows each.
const std::string kConsts =
    Arg(0) + "pop.v.v local.x\npushint.e 0\npop.v.i local.k\ntop:\npushlocal.v local.k\n"
             "pushint.e 3\nset.i.v lt\nbf done\n"
             "pushlocal.v local.x\npushint.e 4\nrem.i.v\npop.v.v local.a\n"
             "pushlocal.v local.x\npush.d 2.5\nmod.d.v\npop.v.v local.b\n"
             "pushlocal.v local.x\npushint.e 7\nmod.i.v\npop.v.v local.c\n"
             "push.i -2147483648\npushlocal.v local.x\nrem.v.i\npop.v.v local.d\n"
             "push.i 7\nconv.i.v\npushlocal.v local.x\nrem.v.v\npop.v.v local.e\n"
             "pushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\nb top\ndone:\n" +
    ShowLocal("a") + ShowLocal("b") + ShowLocal("c") + ShowLocal("d") + ShowLocal("e") + "exit.i\n";

const std::vector<ScriptDef> kScripts = {{"kxl_Script_rems", OpLoop("rem"), false, 2},
                                         {"kxl_Script_mods", OpLoop("mod"), false, 2},
                                         {"kxl_Script_divs", OpLoop("div"), false, 2},
                                         {"kxl_Script_consts", kConsts, false, 1}};

std::string Ops(const std::string& op, const std::string& a, const std::string& b) {
  return Drop(Call("kxl_Script_" + op + "s", {a, b}));
}

// The caught error's message and the script it names.
std::string CaughtWhere(const std::string& code) {
  return Caught(code) + Show(Member(Var("err"), "script"));
}

TEST(DivisionStepsE2E, EveryOperandKindPairGivesTheInstructionsResult) {
  const std::vector<Case> cases = {
      {"reals: whole division truncates both, mod keeps the fraction",
       Ops("rem", Real("17.25"), Real("7.5")) + Ops("mod", Real("17.25"), Real("7.5")) +
           Ops("div", Real("17.25"), Real("7.5")),
       "2\nnumber\n2\n2\n2.25\nnumber\n2.25\n2.25\n2.30\nnumber\n2.30\n2.30\n"},
      {"negative dividends keep their sign",
       Ops("rem", Real("-17"), Real("5")) + Ops("mod", Real("-17"), Real("7.5")) +
           Ops("div", Real("-17"), Real("5")),
       "-3\nnumber\n-3\n-3\n-2\nnumber\n-2\n-2\n-3.40\nnumber\n-3.40\n-3.40\n"},
      {"a real dividend divides as a 64-bit integer",
       Ops("rem", Real("-2147483648"), Real("-1")) + Ops("rem", Real("7.9"), Real("-2.5")),
       "2147483648\nnumber\n2147483648\n2147483648\n-3\nnumber\n-3\n-3\n"},
      {"int64 against a real computes in reals",
       Ops("rem", I64(-17), Real("5")) + Ops("mod", I64(-17), Real("5")) +
           Ops("div", I64(-17), Real("5")),
       "-3\nnumber\n-3\n-3\n-2\nnumber\n-2\n-2\n-3.40\nnumber\n-3.40\n-3.40\n"},
      {"two int64s stay int64, division included",
       Ops("rem", I64(-17), I64(5)) + Ops("mod", I64(-17), I64(5)) + Ops("div", I64(-17), I64(5)),
       "-3\nint64\n-3\n-3\n-2\nint64\n-2\n-2\n-3\nint64\n-3\n-3\n"},
      {"a real against an int64 divisor",
       Ops("rem", Real("7.5"), I64(2)) + Ops("mod", Real("7.5"), I64(2)) +
           Ops("div", Real("7.5"), I64(2)),
       "3\nnumber\n3\n3\n1.50\nnumber\n1.50\n1.50\n3.75\nnumber\n3.75\n3.75\n"},
      {"a string and a bool take part as their numbers",
       Ops("rem", Str("9"), Real("2")) + Ops("mod", Str("9"), Real("2")) +
           Ops("div", Bool(true), Real("2")) + Ops("rem", Real("9"), Bool(true)),
       "4\nnumber\n4\n4\n1\nnumber\n1\n1\n0.50\nnumber\n0.50\n0.50\n9\nnumber\n9\n9\n"},
      {"constants: int32 and real divisors, int32 and folded dividends",
       Drop(Call("kxl_Script_consts", {Real("17.25")})) +
           Drop(Call("kxl_Script_consts", {Real("-1")})),
       "4\n2.25\n3.25\n-126322567\n0\n0\n-1\n-1\n-2147483648\n-7\n"},
      {"whole division by a divisor below one names its script",
       CaughtWhere(Ops("rem", Real("5"), Real("0.5"))) +
           CaughtWhere(Ops("rem", Real("5"), Real("-0.99"))),
       "DoRem :: Divide by zero\nkxl_Script_rems\nDoRem :: Divide by zero\nkxl_Script_rems\n"},
      {"mod by a divisor near zero names its script",
       CaughtWhere(Ops("mod", Real("5"), Real("1e-11"))) +
           CaughtWhere(Ops("mod", Real("5"), I64(0))),
       "DoMod :: Divide by zero\nkxl_Script_mods\nDoMod :: Divide by zero\nkxl_Script_mods\n"},
      {"int64 division by zero names its script",
       CaughtWhere(Ops("div", I64(5), I64(0))) + CaughtWhere(Ops("rem", I64(5), I64(0))),
       "DoDiv :: Divide by zero\nkxl_Script_divs\nDoRem :: Divide by zero\nkxl_Script_rems\n"},
      {"a real divided by a real zero is infinite",
       Ops("div", Real("5"), Real("0")), "inf\nnumber\ninf\ninf\n"},
  };
  ExpectCases("", cases, kScripts, 0);
}

}  // namespace

}  // namespace division_steps_test
