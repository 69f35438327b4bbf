// Members and globals holding a struct, a string or an array, read inside script loops, end to
// end: self.p.total += k with p a struct in an instance variable or a global, strings and arrays
// read into locals and onto the stack, and such values pushed and dropped. Each read copies the
// value as the instructions one by one do (a string or an array takes a reference), so the
// values the game holds come out whole after thousands of passes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace held_member_steps_test {

namespace {

using namespace e2e;

// The loop head and tail around 'body': for k < argument0.
std::string Loop(const std::string& body) {
  return "pushint.e 0\npop.v.i local.k\ntop:\npushlocal.v local.k\npush.v argument.argument0\n"
         "set.v.v lt\nbf done\n" + body +
         "pushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\nb top\ndone:\n";
}

// selfsum(n): for k < n: self.p.total = self.p.total + k; returns self.p.total.
const std::string kSelfSum =
    Loop("push.v self.p\npush.v stacktop.total\npushlocal.v local.k\nadd.v.v\n"
         "push.v self.p\npop.v.v stacktop.total\n") +
    "push.v self.p\npush.v stacktop.total\nret.v\n";

// globalsum(n): the same through global.p, read by both spellings of a global read.
const std::string kGlobalSum =
    Loop("pushglobal.v global.p\npush.v stacktop.total\npushlocal.v local.k\nadd.v.v\n"
         "push.v global.p\npop.v.v stacktop.total\n") +
    "pushglobal.v global.p\npush.v stacktop.total\nret.v\n";

// joins(n): for k < n: t = self.name; self.joined = self.joined + t; q = self.p;
// q.count = k; returns self.joined.
const std::string kJoins =
    Loop("push.v self.name\npop.v.v local.t\npush.v self.joined\npushlocal.v local.t\nadd.v.v\n"
         "pop.v.v self.joined\npush.v self.p\npop.v.v local.q\npushlocal.v local.k\n"
         "pushlocal.v local.q\npop.v.v stacktop.count\n") +
    "push.v self.joined\nret.v\n";

// arrays(n): for k < n: a = self.arr; s = s + a[k & 1]; b = global.list; s = s + b[0];
// returns s.
const std::string kArrays =
    "push.d 0\npop.v.d local.s\n" +
    Loop("push.v self.arr\npop.v.v local.a\npushlocal.v local.s\npushlocal.v local.k\n"
         "pushint.e 1\nand.i.v\nconv.v.i\npush.v local.a[]\nadd.v.v\npop.v.v local.s\n"
         "pushglobal.v global.list\npop.v.v local.b\npushlocal.v local.s\npushint.e 0\n"
         "push.v local.b[]\nadd.v.v\npop.v.v local.s\n") +
    "pushlocal.v local.s\nret.v\n";

// drops(n): for k < n: the struct, the string and the array pushed and dropped unused.
const std::string kDrops =
    Loop("push.v self.p\npopz.v\npush.v self.name\npopz.v\npush.v self.arr\npopz.v\n"
         "pushglobal.v global.list\npopz.v\n") +
    "pushlocal.v local.k\nret.v\n";

// grow(n): for k < n: self.name = self.name + "x" (a read paired with a store of the same
// member); returns string_length(self.name).
const std::string kGrow =
    Loop("push.v self.name\npush.s \"x\"\nadd.s.v\npop.v.v self.name\n") +
    "push.v self.name\ncall.i string_length 1\nret.v\n";

const std::vector<ScriptDef> kScripts = {
    {"kxl_Script_selfsum", kSelfSum, false, 1}, {"kxl_Script_globalsum", kGlobalSum, false, 1},
    {"kxl_Script_joins", kJoins, false, 1},     {"kxl_Script_arrays", kArrays, false, 1},
    {"kxl_Script_drops", kDrops, false, 1},     {"kxl_Script_grow", kGrow, false, 1}};

TEST(HeldMemberStepsE2E, StructsStringsAndArraysReadFromMembersStayWhole) {
  const std::string setup =
      Store("p", NewStruct()) + I32(5) + Var("p") +
      "pop.v.v stacktop.total\n" + StoreGlobal("p", NewStruct()) + I32(1) + GlobalVar("p") +
      "pop.v.v stacktop.total\n" + Store("name", Str("ab")) + Store("joined", Str("")) +
      Store("arr", Array({I32(3), I32(4)})) + StoreGlobal("list", Array({I32(10)}));
  const std::vector<Case> cases = {
      // 5 + (0 + 1 + ... + 999).
      {"a struct in an instance variable updated a thousand times",
       Show(Call("kxl_Script_selfsum", {I32(1000)})) + Show(Member(Var("p"), "total")),
       "499505\n499505\n"},
      // 1 + (0 + 1 + ... + 99).
      {"a struct in a global updated a hundred times",
       Show(Call("kxl_Script_globalsum", {I32(100)})) + Show(Member(GlobalVar("p"), "total")),
       "4951\n4951\n"},
      {"a string read into a local and joined, a struct into a local and written",
       Show(Call("kxl_Script_joins", {I32(3)})) + Show(Var("name")) +
           Show(Member(Var("p"), "count")),
       "ababab\nab\n2\n"},
      // 50 passes of 3 and 50 of 4, each with 10 from the global's array.
      {"arrays read into locals from an instance variable and a global",
       Show(Call("kxl_Script_arrays", {I32(100)})) + Show(Var("arr")) + Show(GlobalVar("list")),
       "1350\n[ 3,4 ]\n[ 10 ]\n"},
      {"held values pushed and dropped a thousand times",
       Show(Call("kxl_Script_drops", {I32(1000)})) + Show(Var("name")) + Show(Var("arr")) +
           Show(GlobalVar("list")) + Show(Member(Var("p"), "total")),
       "1000\nab\n[ 3,4 ]\n[ 10 ]\n499505\n"},
      {"a string member grown by a paired read and store",
       Show(Call("kxl_Script_grow", {I32(200)})), "202\n"},
  };
  ExpectCases(setup, cases, kScripts, 0);
}

}  // namespace

}  // namespace held_member_steps_test
