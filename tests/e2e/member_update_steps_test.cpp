// Member updates (x.m = x.m op v) inside script loops, end to end: a struct's member through the
// local that holds it, in both orders of value and target, an instance's own and built-in
// variables through self, and string members, judged by the output log of the real runner. The
// store of such an update writes what the instructions one by one write: the member of the object
// the local holds when the store runs, through a built-in variable's setter, and a new value
// wherever the read left the member.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace {

using namespace e2e;

std::string Arg(int n) { return "push.v argument.argument" + std::to_string(n) + "\n"; }

// The loop head and tail around 'body': for k < argument1 (argument0 for 'selfLoop').
std::string Loop(const std::string& body, int boundArg) {
  return "pushint.e 0\npop.v.i local.k\ntop:\npushlocal.v local.k\n" + Arg(boundArg) +
         "set.v.v lt\nbf done\n" + body +
         "pushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\nb top\ndone:\n";
}

// total(p, n): for k < n: p.total = p.total + k (the target pushed before the store); returns
// p.total.
const std::string kTotal =
    Arg(0) + "pop.v.v local.p\n" +
    Loop("pushlocal.v local.p\npush.v stacktop.total\npushlocal.v local.k\nadd.v.v\n"
         "pushlocal.v local.p\npop.v.v stacktop.total\n",
         1) +
    "pushlocal.v local.p\npush.v stacktop.total\nret.v\n";

// totaldup(p, n): for k < n: p.total += k + 1 through dup.v of the target and a value-first
// store; returns p.total.
const std::string kTotalDup =
    Arg(0) + "pop.v.v local.p\n" +
    Loop("pushlocal.v local.p\ndup.v 0\npush.v stacktop.total\npushlocal.v local.k\nadd.v.v\n"
         "pushint.e 1\nadd.i.v\npop.i.v stacktop.total\n",
         1) +
    "pushlocal.v local.p\npush.v stacktop.total\nret.v\n";

// moveto(p, q): p.total read, then p = q, then p.total = what was read + 1.
const std::string kMoveTo =
    Arg(0) + "pop.v.v local.p\npushlocal.v local.p\npush.v stacktop.total\n" + Arg(1) +
    "pop.v.v local.p\npushint.e 1\nadd.i.v\npushlocal.v local.p\npop.v.v stacktop.total\n"
    "exit.i\n";

// selfloop(n): for k < n: self.total = self.total + k; self.x = self.x + 1.
const std::string kSelfLoop =
    Loop("push.v self.total\npushlocal.v local.k\nadd.v.v\npop.v.v self.total\n"
         "push.v self.x\npushint.e 1\nadd.i.v\npop.v.v self.x\n",
         0) +
    "exit.i\n";

// named(p, n): for k < n: p.name = p.name + "x"; returns p.name.
const std::string kNamed =
    Arg(0) + "pop.v.v local.p\n" +
    Loop("pushlocal.v local.p\npush.v stacktop.name\npush.s \"x\"\nadd.s.v\n"
         "pushlocal.v local.p\npop.v.v stacktop.name\n",
         1) +
    "pushlocal.v local.p\npush.v stacktop.name\nret.v\n";

const std::vector<ScriptDef> kScripts = {
    {"kxl_Script_total", kTotal, false, 2},   {"kxl_Script_totaldup", kTotalDup, false, 2},
    {"kxl_Script_moveto", kMoveTo, false, 2}, {"kxl_Script_selfloop", kSelfLoop, false, 1},
    {"kxl_Script_named", kNamed, false, 2}};

// A struct in self.<name> whose member 'member' holds 'value'.
std::string StructWith(const std::string& name, const std::string& member,
                       const std::string& value) {
  return Store(name, NewStruct()) + value + Var(name) + "pop.v.v stacktop." + member + "\n";
}

TEST(MemberUpdateStepsE2E, UpdatesWriteTheMemberTheInstructionsWrite) {
  const std::vector<Case> cases = {
      // 7 + (0 + 1 + ... + 99).
      {"a hundred updates of a struct member through a local",
       StructWith("a", "total", I32(7)) + Show(Call("kxl_Script_total", {Var("a"), I32(100)})) +
           Show(Member(Var("a"), "total")),
       "4957\n4957\n"},
      {"updates through dup of the target and a value-first store",
       StructWith("a", "total", I32(0)) + Show(Call("kxl_Script_totaldup", {Var("a"), I32(10)})),
       "55\n"},
      {"the local holding the struct changes between the read and the store",
       StructWith("a", "total", I32(5)) + StructWith("b", "total", I32(100)) +
           Drop(Call("kxl_Script_moveto", {Var("a"), Var("b")})) +
           Show(Member(Var("a"), "total")) + Show(Member(Var("b"), "total")),
       "5\n6\n"},
      // The probe instance starts at x = 10; x goes through its setter.
      {"updates of an instance's own variable and of its built-in x through self",
       Store("total", I32(1)) + Drop(Call("kxl_Script_selfloop", {I32(4)})) +
           Show(Var("total")) + Show(Var("x")),
       "7\n14\n"},
      {"updates of a string member",
       StructWith("a", "name", Str("ab")) + Show(Call("kxl_Script_named", {Var("a"), I32(3)})),
       "abxxx\n"},
  };
  ExpectCases("", cases, kScripts, 0);
}

}  // namespace
