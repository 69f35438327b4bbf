// 'new' of constructor scripts end to end: the first 'new' of a constructor runs it through the
// 'new' built-in, every later one in a frame of the running code. A game's create event makes
// each 'new' twice or more and logs what the constructor saw (its call stack), what it made and
// the error it raised (message, script and stack lines), judged by the output log of the real
// runner: every 'new' of the same constructor must log the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace constructor_calls_test {

namespace {

using namespace e2e;

constexpr int32_t kPoint = kScriptBase + 1;  // the first script the game adds
constexpr int32_t kFails = kScriptBase + 2;
constexpr int32_t kOuter = kScriptBase + 3;
constexpr int32_t kHolds = kScriptBase + 4;
constexpr int32_t kBump = kScriptBase + 5;
constexpr int32_t kKinds = kScriptBase + 6;
constexpr int32_t kChain = kScriptBase + 7;
constexpr int32_t kEarly = kScriptBase + 8;
constexpr int32_t kPlain = kScriptBase + 9;
constexpr int32_t kOther = kScriptBase + 10;
constexpr int32_t kCounted = kScriptBase + 11;

std::string Arg(int n) { return "push.v argument.argument" + std::to_string(n) + "\n"; }

// new <id>(<argument expressions>).
std::string New(int32_t id, const std::vector<std::string>& args = {}) {
  std::vector<std::string> all = {I32(id)};
  all.insert(all.end(), args.begin(), args.end());
  return Call("@@NewKXLObject@@", all);
}

// Point(a, b): logs its call stack, px = a, py = b.
const std::string kPointCode = Show(Call("debug_get_callstack")) + Arg(0) +
                               "pop.v.v self.px\n" + Arg(1) + "pop.v.v self.py\nexit.i\n";
// Fails(a): reads a variable never set when a >= 7.
const std::string kFailsCode = Arg(0) + "pushint.e 7\nset.i.v ge\nbf failsdone\n" +
                               Var("never_set") + "pop.v.v self.copy\nfailsdone:\nexit.i\n";
// Outer(): inner = new Point(3, 4).
const std::string kOuterCode = New(kPoint, {I32(3), I32(4)}) + "pop.v.v self.inner\nexit.i\n";

// Holds(a, b): a = a, b = b (structs, strings ... as they come).
const std::string kHoldsCode = Arg(0) + "pop.v.v self.a\n" + Arg(1) + "pop.v.v self.b\nexit.i\n";
// Bump(v), a plain script: total += v on its self.
const std::string kBumpCode = Var("total") + Arg(0) + "add.v.v\npop.v.v self.total\nexit.i\n";

// Kinds(a): a = a, and the caller's seen counts the call (other is the caller).
const std::string kKindsCode = Arg(0) + "pop.v.v self.a\npush.v other.seen\npushint.e 1\n"
                               "add.i.v\npop.v.v other.seen\nexit.i\n";
// Chain(n): n = n; depth 0, or next = new Chain(n - 1) and depth = next.depth + 1.
const std::string kChainCode =
    Arg(0) + "pop.v.v self.n\n" + Arg(0) + "pushint.e 0\nset.i.v gt\nbt chainmore\n" +
    "pushint.e 0\npop.v.i self.depth\nexit.i\nchainmore:\n" +
    New(kChain, {Arg(0) + "pushint.e 1\nsub.i.v\n"}) + "pop.v.v self.next\n" +
    Member(Var("next"), "depth") + "pushint.e 1\nadd.i.v\npop.v.v self.depth\nexit.i\n";
// Early(a): a = a, then returns a value of its own, which 'new' drops for the struct.
const std::string kEarlyCode = Arg(0) + "pop.v.v self.a\n" + Str("dropped") + "ret.v\n";

const std::vector<ScriptDef> kScripts = {{"kxl_Script_Point", kPointCode, true, 2},
                                         {"kxl_Script_Fails", kFailsCode, true, 1},
                                         {"kxl_Script_Outer", kOuterCode, true, 0},
                                         {"kxl_Script_Holds", kHoldsCode, true, 2},
                                         {"kxl_Script_Bump", kBumpCode, false, 1},
                                         {"kxl_Script_Kinds", kKindsCode, true, 1},
                                         {"kxl_Script_Chain", kChainCode, true, 1},
                                         {"kxl_Script_Early", kEarlyCode, true, 1},
                                         {"kxl_Script_Plain", Arg(0) + "pop.v.v self.px\nexit.i\n",
                                          true, 1},
                                         {"kxl_Script_Other", Arg(0) + "pop.v.v self.qx\nexit.i\n",
                                          true, 1},
                                         {"kxl_Script_Counted",
                                          Builtin("argument_count") + "pop.v.v self.n\nexit.i\n",
                                          true, 1}};

// Runs 'code' inside a try and logs the caught error's message, script and stack lines.
std::string CaughtError(const std::string& code) {
  static int next = 0;
  const std::string label = "failed" + std::to_string(next++);
  return "push.i -1\nconv.i.v\npush.i %" + label + "\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n" +
         code + "call.i @@try_unhook@@ 0\npopz.v\n" + Log("no error") + "b " + label + "_end\n" +
         label + ":\ncall.i @@try_unhook@@ 0\npopz.v\ncall.i @@finish_catch@@ 0\npopz.v\n" +
         "pop.v.v self.err\n" + Show(Member(Var("err"), "message")) +
         Show(Member(Var("err"), "script")) + Show(Member(Var("err"), "stacktrace")) + label +
         "_end:\n";
}

TEST(ConstructorCallsE2E, EveryNewOfAConstructorLogsTheSameStackResultAndError) {
  const std::string pointStack = "[ \"kxl_Script_Point\",\"gml_Object_obj_probe_Create_0\",0 ]\n";
  const std::string outerStack =
      "[ \"kxl_Script_Point\",\"kxl_Script_Outer\",\"gml_Object_obj_probe_Create_0\",0 ]\n";
  const std::string failed =
      "Variable Fails.never_set(100002, -2147483648) not set before reading it.\n"
      "kxl_Script_Fails\n"
      "[ \"kxl_Script_Fails (line -1)\",\"gml_Object_obj_probe_Create_0 (line -1)\" ]\n";
  const std::vector<Case> cases = {
      {"a constructor's call stack and the struct it makes",
       Show(Member(New(kPoint, {I32(1), I32(2)}), "px")) +
           Show(Member(New(kPoint, {I32(5), I32(6)}), "py")) +
           Show(Member(New(kPoint, {I32(7), I32(8)}), "px")),
       pointStack + "1\n" + pointStack + "6\n" + pointStack + "7\n"},
      {"a new inside a constructor",
       Show(Member(Member(New(kOuter), "inner"), "py")) +
           Show(Member(Member(New(kOuter), "inner"), "py")),
       outerStack + "4\n" + outerStack + "4\n"},
      {"an error in a constructor names it, caught by the caller",
       CaughtError(Drop(New(kFails, {I32(8)}))) + CaughtError(Drop(New(kFails, {I32(9)}))) +
           CaughtError(Drop(New(kFails, {I32(1)}))),
       failed + failed + "no error\n"},
  };
  ExpectCases("", cases, kScripts);
}

// Arguments that hold references (a struct, a string, an array another value shares) reach the
// constructor the same in every 'new'; and a script id kept in a struct's member, called as a
// method, runs with that struct as self each time.
TEST(ConstructorCallsE2E, ArgumentsHoldingReferencesAndScriptIdMembers) {
  const std::string setup = Store("q", NewStruct()) + Real("5") + Var("q") +
                            "pop.v.v stacktop.n\n" + Store("l", Array({Real("8")})) +
                            Store("o", NewStruct()) + Real("0") + Var("o") +
                            "pop.v.v stacktop.total\n" + I32(kBump) + Var("o") +
                            "pop.v.v stacktop.f\n";
  const auto thrice = [](const std::string& code) { return code + code + code; };
  const std::string bump = Real("2") + Var("o") + "dup.v 0\npush.v stacktop.f\ncallv.v 1\npopz.v\n";
  const std::vector<Case> cases = {
      {"a struct and a string",
       thrice(Show(Member(Member(New(kHolds, {Var("q"), Str("t")}), "a"), "n")) +
              Show(Member(New(kHolds, {Var("q"), Str("t")}), "b"))),
       thrice(std::string("5\nt\n"))},
      {"a shared array", thrice(Show(Member(New(kHolds, {Var("l"), Var("l")}), "b"))),
       thrice(std::string("[ 8 ]\n"))},
      {"a script id in a member", thrice(bump) + Show(Member(Var("o"), "total")), "6\n"},
  };
  ExpectCases(setup, cases, kScripts);
}

// Three passes of 'body' in the create event, k counting them ('name' labels the loop): the
// first 'new' of a constructor keeps it, the later ones enter its frame from the loop's steps.
std::string ThreeTimes(const std::string& name, const std::string& body) {
  return "pushint.e 0\npop.v.i local.k\n" + name + ":\npushlocal.v local.k\npushint.e 3\n"
         "set.i.v lt\nbf " + name + "_done\n" + body +
         "pushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\nb " + name + "\n" + name +
         "_done:\n";
}

// 'new' made again and again from a loop: an argument of every kind reaches the constructor as
// it was given, the constructor's other is the caller and the caller's self is back after each
// return, a constructor's own return value gives way to the struct, and constructors that make
// their own structs nest two hundred deep.
TEST(ConstructorCallsE2E, NewFromALoopTakesEveryKindAndPutsTheCallerBack) {
  const std::string setup = Store("q", NewStruct()) + Real("5") + Var("q") +
                            "pop.v.v stacktop.n\n" + Store("tag", I32(9)) +
                            Store("seen", I32(0));
  struct Kind {
    const char* name;
    std::string value;
    std::string shown;  // what show_debug_message logs of the member the constructor set
  };
  const std::vector<Kind> kinds = {
      {"number", Real("2.5"), "2.50"},
      {"number", I32(7), "7"},  // an int32 is a number to typeof
      {"int64", I64(1099511627776), "1099511627776"},
      {"bool", Bool(true), "1"},
      {"string", Str("t"), "t"},
      {"array", Array({Real("8")}), "[ 8 ]"},
      {"struct", Var("q"), "{ n : 5 }"},
      {"undefined", Undef(), "undefined"},
  };
  std::string code;
  std::string expected;
  int n = 0;
  for (const Kind& kind : kinds) {
    const std::string made = "made" + std::to_string(n);
    code += ThreeTimes("kind" + std::to_string(n++),
                       Store(made, New(kKinds, {kind.value})) +
                           Show(Call("typeof", {Member(Var(made), "a")})) +
                           Show(Member(Var(made), "a")) + Show(Var("tag")));
    for (int pass = 0; pass < 3; ++pass) {
      expected += std::string(kind.name) + "\n" + kind.shown + "\n9\n";
    }
  }
  const std::vector<Case> cases = {
      {"every kind of argument, and the caller's self after each return", code, expected},
      {"the constructor's other is the caller", Show(Var("seen")), "24\n"},
      {"a method", ThreeTimes("method", Show(Call("typeof", {Member(New(kKinds, {Call("method",
                                                 {Undef(), I32(kBump)})}), "a")}))),
       "method\nmethod\nmethod\n"},
      {"a constructor's own return value",
       ThreeTimes("early", Store("e", New(kEarly, {I32(4)})) +
                               Show(Call("typeof", {Var("e")})) + Show(Member(Var("e"), "a"))),
       "struct\n4\nstruct\n4\nstruct\n4\n"},
      {"constructors nested two hundred deep",
       ThreeTimes("chain", Show(Member(New(kChain, {I32(200)}), "depth")) + Show(Var("tag"))),
       "200\n9\n200\n9\n200\n9\n"},
  };
  ExpectCases(setup, cases, kScripts);
}

// 'new Plain' calls whatever function object the global object's member of that name holds
// (made by the first 'new'), and each 'new' in a frame of the running code finds the same one
// the built-in would after every write a game can make between them: a store through the global
// object's member, a store with the global object as self (with), and the name-based and
// compiled global stores of the name, which write the global variable of that name, another cell
// (the member stays as it was); and a "length" given to the constructor, a name the game had not
// used before, pads its arguments. Each write is followed by three passes of a loop, so the
// later 'new's run from the loop's steps with whatever they kept from the pass before.
TEST(ConstructorCallsE2E, NewCallsWhatTheGlobalMemberHoldsAfterEveryWrite) {
  const std::string global = Call("@@Global@@");
  const auto methodOf = [](int32_t id) { return Call("method", {Undef(), I32(id)}); };
  int loops = 0;
  // Three 'new Plain(k)', each logging its class and its members' names.
  const auto thrice = [&] {
    return ThreeTimes("global" + std::to_string(loops++),
                      Store("m", New(kPlain, {"pushlocal.v local.k\n"})) +
                          Show(Call("instanceof", {Var("m")})) +
                          Show(Call("variable_struct_get_names", {Var("m")})));
  };
  const auto times3 = [](const std::string& lines) { return lines + lines + lines; };
  const std::string plain = times3("Plain\n[ \"px\" ]\n");
  const std::string other = times3("Other\n[ \"qx\" ]\n");
  const std::string withGlobal = global + "push.i -9\npushenv wend_global\nwbody_global:\n" +
                                 methodOf(kPlain) + "pop.v.v self.Plain\n" +
                                 "wend_global:\npopenv wbody_global\n";
  const std::vector<Case> cases = {
      {"nothing written", thrice(), plain},
      {"another constructor stored through the global object's member",
       methodOf(kOther) + global + "pop.v.v stacktop.Plain\n" + thrice(), other},
      {"variable_global_set and variable_struct_set of the name",
       Drop(Call("variable_global_set", {Str("Plain"), methodOf(kPlain)})) + thrice() +
           Drop(Call("variable_struct_set", {global, Str("Plain"), methodOf(kPlain)})) + thrice(),
       other + other},
      {"a compiled global store of the name", StoreGlobal("Plain", methodOf(kPlain)) + thrice(),
       other},
      {"a store with the global object as self", withGlobal + thrice(), plain},
      {"a length given to the constructor",
       ThreeTimes("counted0", Show(Member(New(kCounted, {I32(1)}), "n"))) +
           Drop(Call("variable_struct_set", {Member(global, "Counted"), Str("length"), I32(3)})) +
           ThreeTimes("counted1", Show(Member(New(kCounted, {I32(1)}), "n"))),
       "1\n1\n1\n3\n3\n3\n"},
      {"the member set to a number: not a constructor",
       I32(4) + global + "pop.v.v stacktop.Plain\n" + Caught(Drop(New(kPlain, {I32(1)}))) +
           Caught(Drop(New(kPlain, {I32(1)}))),
       "Trying to construct something that isn't a function\n"
       "Trying to construct something that isn't a function\n"},
  };
  ExpectCases("", cases, kScripts);
}

}  // namespace

}  // namespace constructor_calls_test
