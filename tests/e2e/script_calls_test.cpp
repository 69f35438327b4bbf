// Script calls whose callees keep values in locals of their own, end to end: a game whose create
// event calls such scripts directly, recursively, as struct methods, past the nesting limit and
// across thrown exceptions, and scripts with fewer arguments than they declare, and logs what
// each call gave (or the error a try block caught), judged by the output log of the real runner.
// Every call must see locals of its own that start unset, whatever the calls before it left in
// theirs, and the arguments it was not given undefined.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace script_calls_test {

namespace {

using namespace e2e;

constexpr int32_t kSumDown = kScriptBase + 1;  // the first script the game adds

std::string Local(const std::string& name) { return "push.v local." + name + "\n"; }
std::string SetLocal(const std::string& name, const std::string& expr) {
  return expr + "pop.v.v local." + name + "\n";
}
std::string Arg(int n) { return "push.v argument.argument" + std::to_string(n) + "\n"; }

// sumdown(n): t = n; when n > 0 the result is sumdown(n - 1) + t, read after the deeper calls
// returned, else t. Each level must find its own t.
const std::string kSumDownCode =
    SetLocal("t", Arg(0)) + Arg(0) + "pushint.e 0\nset.i.v gt\nbf sumdone\n" + Arg(0) +
    "pushint.e 1\nsub.i.v\ncall.i kxl_Script_sumdown 1\n" + Local("t") + "add.v.v\nret.v\n" +
    "sumdone:\n" + Local("t") + "ret.v\n";

// keep(v): t = v and u = v + v; returns t. peek(): returns its own t, never set.
const std::string kKeepCode = SetLocal("t", Arg(0)) + SetLocal("u", Arg(0) + Arg(0) + "add.v.v\n") +
                              Local("t") + "ret.v\n";
const std::string kPeekCode = Local("t") + "ret.v\n";

// deep(n): t = n + 1, then deep(t): nests until the limit stops it.
const std::string kDeepCode = SetLocal("t", Arg(0) + "pushint.e 1\nadd.i.v\n") + Local("t") +
                              "call.i kxl_Script_deep 1\nret.v\n";

// thrower(n): t = "held " + n as text; throws t when n >= 3, else calls thrower(n + 1) and
// returns its result.
const std::string kThrowerCode =
    SetLocal("t", Str("held") + Call("string", {Arg(0)}) + "add.v.v\n") + Arg(0) +
    "pushint.e 3\nset.i.v ge\nbf thrownext\n" + Local("t") + "call.i @@throw@@ 1\npopz.v\n" +
    "thrownext:\n" + Arg(0) + "pushint.e 1\nadd.i.v\ncall.i kxl_Script_thrower 1\nret.v\n";

// scale(v): a method: t = v * self.k; returns t.
const std::string kScaleCode =
    SetLocal("t", Arg(0) + "push.v self.k\nmul.v.v\n") + Local("t") + "ret.v\n";

// pad(a, b, c): logs its argument count and returns b.
const std::string kPadCode = Show(Builtin("argument_count")) + Arg(1) + "ret.v\n";

// inc(v): v + 1. check(v): v * 2 while v < 3, else a read of a variable never set. via(v):
// check(v) + 0. None of them has a locals object.
const std::string kIncCode = Arg(0) + "pushint.e 1\nadd.i.v\nret.v\n";
const std::string kCheckCode = Arg(0) + "pushint.e 3\nset.i.v lt\nbf checkfails\n" + Arg(0) +
                               "pushint.e 2\nmul.i.v\nret.v\ncheckfails:\n" +
                               Var("never_set") + "ret.v\n";
const std::string kViaCode = Arg(0) + "call.i kxl_Script_check 1\npushint.e 0\nadd.i.v\nret.v\n";

// bump(v): a method without locals: self.k = self.k + v; returns self.k.
const std::string kBumpCode =
    "push.v self.k\n" + Arg(0) + "add.v.v\npop.v.v self.k\npush.v self.k\nret.v\n";

// mix(a, b, c): a * b + c, the arguments read where they lie.
const std::string kMixCode = Arg(0) + Arg(1) + "mul.v.v\n" + Arg(2) + "add.v.v\nret.v\n";

// past(v): logs argument3, never given, then returns argument3 + 1. pastfirst(v): starts with
// argument3 + (v + 1), the read of argument3 made first. after(v): inc(v) + (t + (v + 1)), t a
// local never set, its read made straight after the call.
const std::string kPastCode = Show(Arg(3)) + Arg(3) + "pushint.e 1\nadd.i.v\nret.v\n";
const std::string kPastFirstCode = Arg(3) + Arg(0) + "pushint.e 1\nadd.i.v\nadd.v.v\nret.v\n";
const std::string kAfterCode = Arg(0) + "call.i kxl_Script_inc 1\n" + Local("t") + Arg(0) +
                               "pushint.e 1\nadd.i.v\nadd.v.v\nadd.v.v\nret.v\n";

// pick(a, b): logs argument[1], argument[5], a[1], "argument" without index and abs(b), then
// returns a[9].
std::string ArgumentAt(int k) {
  return "pushint.e " + std::to_string(k) + "\npush.v argument.argument[]\n";
}
const std::string kPickCode = Show(ArgumentAt(1)) + Show(ArgumentAt(5)) +
                              Show("pushint.e 1\npush.v argument.argument0[]\n") +
                              Show("push.v argument.argument\n") +
                              Show(Arg(1) + "call.i abs 1\n") +
                              "pushint.e 9\npush.v argument.argument0[]\nret.v\n";

const std::vector<ScriptDef> kScripts = {
    {"kxl_Script_sumdown", kSumDownCode, false, 1}, {"kxl_Script_keep", kKeepCode, false, 1},
    {"kxl_Script_peek", kPeekCode, false, 0},       {"kxl_Script_deep", kDeepCode, false, 1},
    {"kxl_Script_thrower", kThrowerCode, false, 1}, {"kxl_Script_scale", kScaleCode, false, 1},
    {"kxl_Script_pad", kPadCode, false, 3},        {"kxl_Script_inc", kIncCode, false, 1},
    {"kxl_Script_check", kCheckCode, false, 1},     {"kxl_Script_via", kViaCode, false, 1},
    {"kxl_Script_bump", kBumpCode, false, 1},       {"kxl_Script_mix", kMixCode, false, 3},
    {"kxl_Script_past", kPastCode, false, 1},       {"kxl_Script_pick", kPickCode, false, 2},
    {"kxl_Script_pastfirst", kPastFirstCode, false, 1}, {"kxl_Script_after", kAfterCode, false, 1}};
constexpr int32_t kThrower = kSumDown + 4;
constexpr int32_t kScale = kSumDown + 5;
constexpr int32_t kPad = kSumDown + 6;
constexpr int32_t kCheck = kSumDown + 8;
constexpr int32_t kBump = kSumDown + 10;

// s.m(v) through dup, stacktop and callv, as compiled method calls read.
std::string MethodCall(const std::string& object, const std::string& member,
                       const std::string& argument) {
  return argument + Var(object) + "dup.v 0\npush.v stacktop." + member + "\ncallv.v 1\n";
}

TEST(ScriptCallsE2E, CalleesSeeTheirOwnLocalsAndArgumentsHoweverTheyAreCalled) {
  // What reading a local never set gives (the test writer's games name no locals).
  const std::string unset = "Variable local.<local>(0, -2147483648) not set before reading it.\n";
  const std::string setup =
      Store("pt", Call("@@NewKXLObject@@", {I32(kScriptBase)})) + I32(3) +
      "push.v self.pt\npop.v.v stacktop.k\n" +
      I32(kScale) + Var("pt") + "call.i method 2\n" +
      "push.v self.pt\npop.v.v stacktop.scale\n" + I32(kPad) + Var("pt") + "call.i method 2\n" +
      "push.v self.pt\npop.v.v stacktop.pad\n";
  const std::vector<Case> cases = {
      {"recursion forty deep: each level reads its own local after the deeper calls",
       Show(Call("kxl_Script_sumdown", {I32(40)})) + Show(Call("kxl_Script_sumdown", {I32(3)})),
       "820\n6\n"},
      {"a local set by earlier calls is unset in the next callee's own locals",
       Show(Call("kxl_Script_keep", {Str("first")})) +
           Show(Call("kxl_Script_keep", {I32(12)})) + Caught(Show(Call("kxl_Script_peek"))),
       "first\n12\n" + unset},
      {"a struct method with locals runs with its self, called many times",
       Show(MethodCall("pt", "scale", I32(5))) + Show(MethodCall("pt", "scale", Real("0.5"))) +
           Caught(Show(Call("kxl_Script_peek"))),
       "15\n1.50\n" + unset},
      {"nesting past the limit stops with its error, and calls go on as before",
       Caught(Show(Call("kxl_Script_deep", {I32(0)}))) +
           Show(Call("kxl_Script_sumdown", {I32(40)})) + Caught(Show(Call("kxl_Script_peek"))),
       "Interpreter: script calls nested deeper than 8192 (kxl_Script_deep)\n820\n" + unset},
      {"a script given fewer arguments than it declares has the rest undefined",
       Show(Call("kxl_Script_pad", {I32(1), I32(2)})) + Show(Call("kxl_Script_pad", {I32(1)})) +
           Show(Call("kxl_Script_pad", {I32(1)})) + Show(Call("kxl_Script_pad")),
       "3\n2\n3\nundefined\n3\nundefined\n3\nundefined\n"},
      {"so has a method",
       Show(MethodCall("pt", "pad", I32(1))) + Show(MethodCall("pt", "pad", I32(1))),
       "3\nundefined\n3\nundefined\n"},
      {"an exception thrown three callees down leaves through their locals",
       Caught(Show(Call("kxl_Script_thrower", {I32(0)})), false) +
           Show(Call("kxl_Script_sumdown", {I32(4)})) + Caught(Show(Call("kxl_Script_peek"))),
       "held3\n10\n" + unset},
  };
  ExpectCases(setup, cases, kScripts);
}

// Runs 'code' inside a try and logs the caught error's script and stack lines.
std::string CaughtStack(const std::string& code) {
  static int next = 0;
  const std::string label = "stackof" + std::to_string(next++);
  return "push.i -1\nconv.i.v\npush.i %" + label + "\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n" +
         code + "call.i @@try_unhook@@ 0\npopz.v\n" + Log("no error") + "b " + label + "_end\n" +
         label + ":\ncall.i @@try_unhook@@ 0\npopz.v\ncall.i @@finish_catch@@ 0\npopz.v\n" +
         "pop.v.v self.err\n" + Show(Var("err") + "push.v stacktop.script\n") +
         Show(Var("err") + "push.v stacktop.stacktrace\n") + label + "_end:\n";
}

// Scripts without locals called over and over: the caller goes on with what follows each call
// (a store of the result, arithmetic on it), and an error raised in a callee after calls of it
// that returned names that callee and every caller, in order.
TEST(ScriptCallsE2E, CallersGoOnAfterEachCallAndErrorsNameEveryFrame) {
  // s = 0; for (i = 0; i < 5; i++) { r = inc(i); s += r }, its labels ending in 'n'.
  const auto loop = [](const std::string& n) {
    return I32(0) + "pop.v.v self.i\n" + I32(0) + "pop.v.v self.s\nincloop" + n + ":\n" +
           Var("i") + "pushint.e 5\nset.i.v lt\nbf incdone" + n + "\n" + Var("i") +
           "call.i kxl_Script_inc 1\npop.v.v self.r\n" + Var("s") + Var("r") +
           "add.v.v\npop.v.v self.s\n" + Var("i") + "pushint.e 1\nadd.i.v\npop.v.v self.i\n" +
           "b incloop" + n + "\nincdone" + n + ":\n" + Show(Var("s"));
  };
  const std::string event = "gml_Object_obj_probe_Create_0";
  const std::vector<Case> cases = {
      {"results stored and added up after each call", loop("a") + loop("b"), "15\n15\n"},
      {"arithmetic on the result of a call of a call",
       Show(Call("kxl_Script_via", {I32(2)}) + "pushint.e 10\nmul.i.v\n"), "40\n"},
      {"an error in a callee called before names it and its caller",
       CaughtStack(Show(Call("kxl_Script_check", {I32(1)})) +
                   Show(Call("kxl_Script_check", {I32(2)})) +
                   Show(Call("kxl_Script_check", {I32(7)}))),
       "2\n4\nkxl_Script_check\n[ \"kxl_Script_check (line -1)\",\"" + event + "\" ]\n"},
      {"two calls down",
       CaughtStack(Show(Call("kxl_Script_via", {I32(1)})) +
                   Show(Call("kxl_Script_via", {I32(9)}))),
       "2\nkxl_Script_check\n[ \"kxl_Script_check (line -1)\",\"kxl_Script_via\",\"" + event +
           "\" ]\n"},
  };
  ExpectCases("", cases, kScripts);
}

// Reads of a script's arguments where they lie (arithmetic, element reads, a built-in's
// argument) over calls made again and again: each read gives what the general read gives for
// the arguments given, missing ones (undefined, also read first thing in the callee),
// argument[k] (past the count too) and an index past an array's end; a local never set read
// straight after a call raises its error, and an error names the script with several arguments
// and its caller.
TEST(ScriptCallsE2E, ArgumentReadsGiveWhatTheGeneralReadGives) {
  const std::string event = "gml_Object_obj_probe_Create_0";
  const std::string unset = "Variable local.<local>(0, -2147483648) not set before reading it.\n";
  const std::string picked = Array({I32(10), I32(20), I32(30)});
  const std::string pastEnd =
      "Push :: Execution Error - Variable Index [9] out of range [3] - -15.argument0(92,9)\n";
  // s = 0; for (i = 0; i < 4; i++) s += mix(i, 3, 1); its labels end in 'n'.
  const auto loop = [](const std::string& n) {
    return I32(0) + "pop.v.v self.i\n" + I32(0) + "pop.v.v self.s\nmixloop" + n + ":\n" +
           Var("i") + "pushint.e 4\nset.i.v lt\nbf mixdone" + n + "\n" + Var("s") +
           Call("kxl_Script_mix", {Var("i"), I32(3), I32(1)}) + "add.v.v\npop.v.v self.s\n" +
           Var("i") + "pushint.e 1\nadd.i.v\npop.v.v self.i\nb mixloop" + n + "\nmixdone" + n +
           ":\n" + Show(Var("s"));
  };
  const std::vector<Case> cases = {
      {"several arguments read in place, call after call", loop("a") + loop("b"), "22\n22\n"},
      {"an argument not given reads undefined",
       Caught(Show(Call("kxl_Script_mix", {I32(2), I32(3)}))) +
           Caught(Show(Call("kxl_Script_past", {I32(1)}))) +
           Caught(Show(Call("kxl_Script_pastfirst", {I32(1)}))) +
           Caught(Show(Call("kxl_Script_pastfirst", {I32(1)}))),
       "DoAdd :1: undefined value\nundefined\nDoAdd :2: undefined value\n"
       "DoAdd :2: undefined value\nDoAdd :2: undefined value\n"},
      {"a local never set read straight after a call",
       Caught(Show(Call("kxl_Script_after", {I32(1)}))) +
           Caught(Show(Call("kxl_Script_after", {I32(1)}))),
       unset + unset},
      {"argument[k], past the count, an element and the name without index",
       Caught(Show(Call("kxl_Script_pick", {picked, I32(-5)}))) +
           Caught(Show(Call("kxl_Script_pick", {picked, I32(-5)}))),
       "-5\nundefined\n20\n[ 10,20,30 ]\n5\n" + pastEnd + "-5\nundefined\n20\n[ 10,20,30 ]\n5\n" +
           pastEnd},
      {"an error inside a script of three arguments names it and its caller",
       CaughtStack(Show(Call("kxl_Script_mix", {I32(1), I32(2), I32(3)})) +
                   Show(Call("kxl_Script_mix", {I32(1), I32(2), Str("x")}))),
       "5\nkxl_Script_mix\n[ \"kxl_Script_mix (line -1)\",\"" + event + "\" ]\n"},
  };
  ExpectCases("", cases, kScripts);
}

// Method calls p.m(v) made over and over, whose read of the method and call run as one: the
// callee runs with the struct as self (or the struct it is bound to), and the caller goes on with
// its result; a member that is missing or not a function, an error inside the method and a throw
// out of it give what the read and the call one by one give, also when the member stops being a
// function between two passes of a loop.
TEST(ScriptCallsE2E, MethodCallsOfStructMembersInLoops) {
  const auto setMember = [](const std::string& object, const std::string& member,
                            const std::string& value) {
    return value + Var(object) + "pop.v.v stacktop." + member + "\n";
  };
  const auto bindTo = [&](const std::string& object, const std::string& member, int32_t script,
                          const std::string& boundTo) {
    return setMember(object, member, I32(script) + Var(boundTo) + "call.i method 2\n");
  };
  const std::string setup =
      Store("pt", Call("@@NewKXLObject@@", {I32(kScriptBase)})) +
      Store("q", Call("@@NewKXLObject@@", {I32(kScriptBase)})) + setMember("pt", "k", I32(3)) +
      setMember("q", "k", I32(100)) + bindTo("pt", "bump", kBump, "pt") +
      bindTo("pt", "check", kCheck, "pt") + bindTo("pt", "thrower", kThrower, "pt") +
      bindTo("pt", "other", kBump, "q") + bindTo("pt", "fn", kBump, "pt") +
      setMember("pt", "name", Str("abc"));
  // s = 0; for (i = 0; i < n; i++) { 'before'; s += pt.'member'(i) }; its labels end in 'tag'.
  const auto loop = [](const std::string& tag, int n, const std::string& member,
                       const std::string& before = "") {
    return I32(0) + "pop.v.v self.i\n" + I32(0) + "pop.v.v self.s\nmloop" + tag + ":\n" +
           Var("i") + "pushint.e " + std::to_string(n) + "\nset.i.v lt\nbf mdone" + tag + "\n" +
           before + Var("s") + MethodCall("pt", member, Var("i")) + "add.v.v\npop.v.v self.s\n" +
           Var("i") + "pushint.e 1\nadd.i.v\npop.v.v self.i\nb mloop" + tag + "\nmdone" + tag +
           ":\n";
  };
  // pt.fn = "abc" when i == 2.
  const std::string spoil = Var("i") + "pushint.e 2\nset.i.v eq\nbf keepfn\n" +
                            setMember("pt", "fn", Str("abc")) + "keepfn:\n";
  const std::string event = "gml_Object_obj_probe_Create_0";
  const std::vector<Case> cases = {
      {"results added up, the method's self the struct",
       loop("a", 5, "bump") + Show(Var("s")) + Show(Member(Var("pt"), "k")), "35\n13\n"},
      {"a method bound to another struct runs with that struct as self",
       Show(MethodCall("pt", "other", I32(5))) + Show(Member(Var("q"), "k")) + Show(Member(Var("pt"), "k")),
       "105\n105\n13\n"},
      {"a member that is not a function",
       Caught(Show(MethodCall("pt", "name", I32(1)))) + Show(MethodCall("pt", "bump", I32(0))),
       "Invalid callv target #2\n13\n"},
      {"a member that is missing", Caught(Show(MethodCall("pt", "nothing", I32(1)))),
       "Variable stacktop.nothing(100014, -2147483648) not set before reading it.\n"},
      {"a member that stops being a function inside the loop",
       Caught(loop("b", 4, "fn", spoil)) + Show(Var("s")) + Show(Member(Var("pt"), "k")),
       "Invalid callv target #2\n27\n14\n"},
      {"an error inside the method names it and its caller",
       CaughtStack(Show(MethodCall("pt", "check", I32(1))) +
                   Show(MethodCall("pt", "check", I32(7)))),
       "2\nkxl_Script_check\n[ \"kxl_Script_check (line -1)\",\"" + event + "\" ]\n"},
      {"a throw out of the method caught by its caller, and calls after it",
       Caught(Show(MethodCall("pt", "thrower", I32(0))), false) +
           Show(MethodCall("pt", "bump", I32(1))),
       "held3\n15\n"},
  };
  ExpectCases(setup, cases, kScripts);
}

}  // namespace

}  // namespace script_calls_test
