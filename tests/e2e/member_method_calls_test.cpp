// Method calls through a member (o.m(v), compiled as dup, stacktop and callv) made again and again
// at one call site, end to end: the member changed between calls to another method, a plain
// script id, a method bound to another struct or an instance, or an unbound method; every kind of
// argument; the struct called through freed and a new one made; self and other inside the callee
// and the caller's own after each return.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace member_method_calls_test {

namespace {

using namespace e2e;

std::string Arg(int n) { return "push.v argument.argument" + std::to_string(n) + "\n"; }
std::string Text(const std::string& value) { return Call("string", {value}); }
// a + " " + b, for values already on the stack as strings.
std::string Joined(const std::string& a, const std::string& b) {
  return a + Str(" ") + "add.v.v\n" + b + "add.v.v\n";
}

constexpr int32_t kTag = kScriptBase + 1;
constexpr int32_t kOtherTag = kScriptBase + 2;
constexpr int32_t kBump = kScriptBase + 3;

// tag(v): self.name + " " + typeof(v) + " " + string(v). othertag(v): "other " + self.name + " "
// + string(v). Neither has a locals object. drive(o, list): for k < array_length(list):
// show(o.m(list[k])); then o.m = next[k] when argument 2 is an array; after the loop, the
// caller's self.iname and other.iname.
const std::vector<ScriptDef> kScripts = {
    {"kxl_Script_tag",
     Joined(Joined(Var("name"), Call("typeof", {Arg(0)})), Text(Arg(0))) + "ret.v\n", false, 1},
    {"kxl_Script_othertag", Joined(Joined(Str("other"), Var("name")), Text(Arg(0))) + "ret.v\n",
     false, 1},
    {"kxl_Script_bump", "push.v self.n\npushint.e 1\nadd.i.v\npop.v.v self.n\nexit.i\n", false,
     0},
    {"kxl_Script_stmtdeep",
     "push.v self.depth\npushint.e 1\nadd.i.v\npop.v.v self.depth\n"
     "call.i kxl_Script_stmtdeep 0\npopz.v\nexit.i\n",
     false, 0},
    {"kxl_Script_drive",
     Arg(1) + "pop.v.v local.list\n" + Arg(2) + "pop.v.v local.next\n" +
         "pushint.e 0\npop.v.i local.k\ntop:\npushlocal.v local.k\n" +
         Call("array_length", {"pushlocal.v local.list\n"}) + "set.v.v lt\nbf done\n" +
         // show(o.m(list[k]))
         "pushlocal.v local.k\nconv.v.i\npush.v local.list[]\n" + Arg(0) +
         "dup.v 0\npush.v stacktop.m\ncallv.v 1\ncall.i show_debug_message 1\npopz.v\n" +
         // o.m = next[k] where a next array is given
         Call("is_array", {"pushlocal.v local.next\n"}) + "conv.v.b\nbf kept\n" +
         "pushlocal.v local.k\nconv.v.i\npush.v local.next[]\n" + Arg(0) +
         "pop.v.v stacktop.m\nkept:\n" + kArgumentLoopTail + "done:\n" +
         Show("push.v self.iname\n") + Show("push.v other.iname\n") + Undef() + "ret.v\n",
     false, 3},
};

std::string Drive(const std::string& object, const std::string& list, const std::string& next) {
  return Drop(Call("kxl_Script_drive", {Var(object), list, next}));
}
// A struct with name 'name' in self.'var', and its member m set to 'method'.
std::string Named(const std::string& var, const std::string& name) {
  return Store(var, NewStruct()) + Str(name) + Var(var) + "pop.v.v stacktop.name\n";
}
std::string SetM(const std::string& var, const std::string& value) {
  return value + Var(var) + "pop.v.v stacktop.m\n";
}
std::string Method(const std::string& self, int32_t script) {
  return Call("method", {self, I32(script)});
}
const std::string kCounts = Array({I32(0), I32(1), I32(2), I32(3)});

TEST(MemberMethodCallsE2E, TheMemberIsReadAtEveryCallAndTheCalleeSelfIsWhatItNames) {
  const std::string setup =
      Store("iname", Str("inst")) + Store("name", Str("inst")) + Named("a", "a") + Named("b", "b");
  const std::vector<Case> cases = {
      {"a bound method, then another method, a plain script id, one bound to another struct",
       SetM("a", Method(Var("a"), kTag)) +
           Drive("a", kCounts,
                 Array({Method(Var("a"), kOtherTag), I32(kTag), Method(Var("b"), kTag),
                        I32(kOtherTag)})),
       "a number 0\nother a 1\na number 2\nb number 3\ninst\ninst\n"},
      {"a script id as a real and an unbound method take the struct called through as self",
       SetM("a", Real("100002")) +
           Drive("a", kCounts,
                 Array({Method(Undef(), kTag), Method(Var("b"), kOtherTag),
                        Method(Undef(), kOtherTag), I32(0)})),
       "other a 0\na number 1\nother b 2\nother a 3\ninst\ninst\n"},
      {"a method bound to the instance runs with the instance as self",
       SetM("a", Method("push.i 100001\nconv.i.v\n", kOtherTag)) +
           Drive("a", Array({I32(5), I32(6)}), Undef()),
       "other inst 5\nother inst 6\ninst\ninst\n"},
  };
  ExpectCases(setup, cases, kScripts);
}

TEST(MemberMethodCallsE2E, ArgumentsOfEveryKindReachTheMethodUnchanged) {
  const std::string setup = Store("iname", Str("inst")) + Named("a", "a") +
                            SetM("a", Method(Var("a"), kTag)) + Named("b", "b");
  const std::vector<Case> cases = {
      {"every kind of value as the argument of a bound method and of a script id",
       Drive("a",
             Array({I32(7), Real("2.5"), I64(1099511627776), Str("text"), Bool(true), Undef(),
                    Array({I32(1), I32(2)})}),
             Undef()) +
           SetM("a", I32(kTag)) + Drive("a", Array({Str("text"), Bool(false)}), Undef()),
       "a number 7\na number 2.50\na int64 1099511627776\na string text\na bool 1\n"
       "a undefined undefined\na array [ 1,2 ]\ninst\ninst\na string text\na bool 0\n"
       "inst\ninst\n"},
      {"a struct and a method as the argument",
       SetM("a", Method(Var("a"), kOtherTag)) +
           Drive("a", Array({Var("b"), Method(Var("b"), kTag)}), Undef()) +
           Show(Call("typeof", {Var("a") + "push.v stacktop.m\n"})),
       "other a { name : \"b\" }\nother a function tag\ninst\ninst\nmethod\n"},
  };
  ExpectCases(setup, cases, kScripts);
}

TEST(MemberMethodCallsE2E, AStructFreedAndRemadeIsCalledThroughItsOwnMember) {
  // Each new struct is built with its members in another order, so the call site's member cache
  // meets another layout every time; the struct before it is unreachable and collected.
  const std::string first = Store("c", NewStruct()) + SetM("c", Method(Var("c"), kTag)) +
                            Str("c1") + Var("c") + "pop.v.v stacktop.name\n";
  const std::string second = Store("c", NewStruct()) + Str("c2") + Var("c") +
                             "pop.v.v stacktop.name\n" + Store("junk", I32(0)) +
                             SetM("c", Method(Var("c"), kOtherTag));
  const std::string third = Store("c", NewStruct()) + Str("x") + Var("c") +
                            "pop.v.v stacktop.pad\n" + SetM("c", I32(kTag)) + Str("c3") +
                            Var("c") + "pop.v.v stacktop.name\n";
  const std::vector<Case> cases = {
      {"each struct's own method, its self the struct called through",
       first + Drive("c", Array({I32(1)}), Undef()) + second + Drop(Call("gc_collect")) +
           Drive("c", Array({I32(2), I32(3)}), Undef()) + third + Drop(Call("gc_collect")) +
           Drive("c", Array({I32(4)}), Undef()),
       "c1 number 1\ninst\ninst\nother c2 2\nother c2 3\ninst\ninst\nc3 number 4\ninst\ninst\n"},
  };
  ExpectCases(Store("iname", Str("inst")), cases, kScripts);
}

// for k < 'n': o.m() as a statement (its result dropped), then show(k) and the local t, which
// the loop adds k to after the call.
std::string StatementLoop(const std::string& object, int n) {
  const std::string top = "st" + std::to_string(n), done = "sd" + std::to_string(n);
  return "pushint.e 0\npop.v.i local.t\npushint.e 0\npop.v.i local.k\n" + top +
         ":\npushlocal.v local.k\npushint.e " + std::to_string(n) + "\nset.i.v lt\nbf " + done +
         "\n" + Var(object) +
         "dup.v 0\npush.v stacktop.m\ncallv.v 0\npopz.v\npushlocal.v local.t\n"
         "pushlocal.v local.k\nadd.v.v\npop.v.v local.t\n"
         "pushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\nb " + top + "\n" + done +
         ":\n" + Show("pushlocal.v local.t\n");
}

TEST(MemberMethodCallsE2E, ACallMadeAsAStatementDropsItsResultAndTheCallerGoesOn) {
  const std::string setup = Store("iname", Str("inst")) + Named("a", "a") + Store("depth", I32(0));
  const std::vector<Case> cases = {
      {"a method that ends without a value, called as a statement in a loop",
       I32(0) + Var("a") + "pop.v.v stacktop.n\n" + SetM("a", Method(Var("a"), kBump)) +
           StatementLoop("a", 5) + Show(Var("a") + "push.v stacktop.n\n") +
           SetM("a", I32(kBump)) + StatementLoop("a", 3) +
           Show(Var("a") + "push.v stacktop.n\n"),
       "10\n5\n3\n8\n"},
      {"statement calls nested to the limit stop with its error, and calls go on",
       Caught(Drop(Call("kxl_Script_stmtdeep"))) + Show(Var("depth")) +
           Store("depth", I32(0)) + Caught(Drop(Call("kxl_Script_stmtdeep"))) +
           Show(Var("depth")),
       "Interpreter: script calls nested deeper than 8192 (kxl_Script_stmtdeep)\n8192\n"
       "Interpreter: script calls nested deeper than 8192 (kxl_Script_stmtdeep)\n8192\n"},
  };
  ExpectCases(setup, cases, kScripts);
}

}  // namespace

}  // namespace member_method_calls_test
