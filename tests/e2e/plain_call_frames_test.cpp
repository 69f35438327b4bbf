// Calls of scripts that run without a locals object, end to end: the call that goes straight to
// the callee's frame and the return that puts the caller back. Every kind of value goes through
// such a call and back unchanged, typeof and argument_count read inside the callee see what the
// caller passed, the nesting limit stops a recursion of such calls with its error (after which
// calls run as before), and the caller's self and other are its own again after every return.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace plain_call_frames_test {

namespace {

using namespace e2e;

std::string Arg(int n) { return "push.v argument.argument" + std::to_string(n) + "\n"; }

// ident(x): x. kind(x): typeof(x) + " " + string(argument_count). plaindeep(n): plaindeep(n + 1),
// nesting until the limit stops it. selfk(v): self.k + v. None of them has a locals object.
const std::vector<ScriptDef> kScripts = {
    {"kxl_Script_ident", Arg(0) + "ret.v\n", false, 1},
    {"kxl_Script_kind",
     Call("typeof", {Arg(0)}) + Str(" ") + "add.v.v\n" +
         Call("string", {Builtin("argument_count")}) + "add.v.v\nret.v\n",
     false, 1},
    {"kxl_Script_plaindeep", Arg(0) + "pushint.e 1\nadd.i.v\ncall.i kxl_Script_plaindeep 1\nret.v\n",
     false, 1},
    {"kxl_Script_selfk", "push.v self.k\n" + Arg(0) + "add.v.v\nret.v\n", false, 1},
};
constexpr int32_t kSelfK = kScriptBase + 4;

// s.m(v) through dup, stacktop and callv, as compiled method calls read.
std::string MethodCall(const std::string& object, const std::string& member,
                       const std::string& argument) {
  return argument + Var(object) + "dup.v 0\npush.v stacktop." + member + "\ncallv.v 1\n";
}

// typeof(ident(v)), then what kind(v) sees.
std::string ThroughCalls(const std::string& value) {
  return Show(Call("typeof", {Call("kxl_Script_ident", {value})})) +
         Show(Call("kxl_Script_kind", {value}));
}

TEST(PlainCallFramesE2E, ValuesSelfAndOtherComeBackFromCallsWithoutLocals) {
  const std::string setup = Store("k", I32(100)) + Store("pt", NewStruct()) + I32(3) +
                            "push.v self.pt\npop.v.v stacktop.k\n" + I32(kSelfK) + Var("pt") +
                            "call.i method 2\npush.v self.pt\npop.v.v stacktop.selfk\n";
  const std::vector<Case> cases = {
      {"every kind of value through a call and back, and as the callee sees it",
       ThroughCalls(I32(7)) + ThroughCalls(Real("2.5")) + ThroughCalls(I64(1099511627776)) +
           ThroughCalls(Str("text")) + ThroughCalls(Bool(true)) + ThroughCalls(Undef()) +
           ThroughCalls(Array({I32(1), I32(2)})) + ThroughCalls(NewStruct()) +
           ThroughCalls(Var("pt") + "push.v stacktop.selfk\n"),
       "number\nnumber 1\nnumber\nnumber 1\nint64\nint64 1\nstring\nstring 1\nbool\nbool 1\n"
       "undefined\nundefined 1\narray\narray 1\nstruct\nstruct 1\nmethod\nmethod 1\n"},
      {"the values themselves come back unchanged",
       Show(Call("kxl_Script_ident", {Str("text")})) +
           Show(Call("kxl_Script_ident", {I64(1099511627776)})) +
           Show(Call("kxl_Script_ident", {Real("2.5")})) +
           Show(Call("array_length", {Call("kxl_Script_ident", {Array({I32(1), I32(2)})})})) +
           Show(Call("kxl_Script_ident", {Var("pt")}) + "push.v stacktop.k\n"),
       "text\n1099511627776\n2.50\n2\n3\n"},
      {"a recursion of such calls past the nesting limit stops with its error, and calls go on",
       Caught(Show(Call("kxl_Script_plaindeep", {I32(0)}))) +
           Show(Call("kxl_Script_ident", {I32(5)})) +
           Caught(Show(Call("kxl_Script_plaindeep", {I32(0)}))),
       "Interpreter: script calls nested deeper than 8192 (kxl_Script_plaindeep)\n5\n"
       "Interpreter: script calls nested deeper than 8192 (kxl_Script_plaindeep)\n"},
      {"a method call runs with the struct as self; the caller's self and other come back",
       Show(MethodCall("pt", "selfk", I32(1))) + Show(Var("k")) + Show("push.v other.k\n") +
           Show(Call("kxl_Script_selfk", {I32(1)})) + Show(Var("k")) +
           Show(MethodCall("pt", "selfk", I32(2))) + Show("push.v other.k\n"),
       "4\n100\n100\n101\n100\n5\n100\n"},
  };
  ExpectCases(setup, cases, kScripts);
}

}  // namespace

}  // namespace plain_call_frames_test
