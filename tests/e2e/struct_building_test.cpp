// Structs made in script loops, end to end: constructors that fill new structs member by member
// (two members, and twelve, past the first map's room), structs given back to the collector
// and made again from its pools, members removed and stored again while the constructor runs,
// and member reads through the same instructions over every struct made. Each store of a new
// member takes the path of a missing member, each read finds the member wherever the struct at
// hand keeps it, and a struct without it raises the read's own error in its script; judged by
// the output log of the real runner.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace struct_building_test {

namespace {

using namespace e2e;

constexpr int32_t kPair = kScriptBase + 1;  // the first script the game adds
constexpr int32_t kWide = kScriptBase + 2;
constexpr int32_t kAgain = kScriptBase + 3;
constexpr int32_t kCollide = kScriptBase + 4;
constexpr int32_t kWideMembers = 12;

std::string Arg(int n) { return "push.v argument.argument" + std::to_string(n) + "\n"; }

// new <id>(<argument expressions>).
std::string New(int32_t id, const std::vector<std::string>& args = {}) {
  std::vector<std::string> all = {I32(id)};
  all.insert(all.end(), args.begin(), args.end());
  return Call("@@NewKXLObject@@", all);
}

// Pair(a, b): px = a, py = b.
const std::string kPairCode = Arg(0) + "pop.v.v self.px\n" + Arg(1) + "pop.v.v self.py\nexit.i\n";

// Wide(a): m<k> = a + k for k < 12, so that the map grows while the constructor runs.
std::string WideCode() {
  std::string code;
  for (int k = 0; k < kWideMembers; ++k) {
    code += Arg(0) + "pushint.e " + std::to_string(k) + "\nadd.i.v\npop.v.v self.m" +
            std::to_string(k) + "\n";
  }
  return code + "exit.i\n";
}

// Collide(a): m<k> = a + k for k = 0, 8, 1, 9: ids eight apart (the names come in order) share
// their home entry in a first map, so two of them sit one entry on from their homes, where the
// wide struct keeps other members.
std::string CollideCode() {
  std::string code;
  for (int k : {0, 8, 1, 9}) {
    code += Arg(0) + "pushint.e " + std::to_string(k) + "\nadd.i.v\npop.v.v self.m" +
            std::to_string(k) + "\n";
  }
  return code + "exit.i\n";
}

// Again(a): px = a; py = 1; px removed; px = a + 10 (stored again after its entry emptied);
// pz = px + py.
const std::string kAgainCode =
    Arg(0) + "pop.v.v self.px\npushint.e 1\nconv.i.v\npop.v.v self.py\n" + Str("px") +
    "call.i @@This@@ 0\ncall.i variable_struct_remove 2\npopz.v\n" + Arg(0) +
    "pushint.e 10\nadd.i.v\npop.v.v self.px\npush.v self.px\npush.v self.py\nadd.v.v\n"
    "pop.v.v self.pz\nexit.i\n";

// build(n): for k < n: p = new Pair(k, k * 2); s += p.px + p.py; q = new Wide(k);
// s += q.m0 + q.m7 + q.m11; r = new Again(k); s += r.px + r.pz; c = new Collide(k); t is q on
// odd passes and c on even ones: s += t.m0 + t.m8 + t.m1 + t.m9 (one read instruction per
// member over both layouts); every eighth pass the collector runs, so that later structs come
// from its pools. Returns s.
const std::string kBuild =
    "push.d 0\npop.v.d local.s\npushint.e 0\npop.v.i local.k\ntop:\npushlocal.v local.k\n" +
    Arg(0) + "set.v.v lt\nbf done\n" +
    New(kPair, {"pushlocal.v local.k\n", "pushlocal.v local.k\npushint.e 2\nmul.i.v\n"}) +
    "pop.v.v local.p\npushlocal.v local.s\npushlocal.v local.p\npush.v stacktop.px\nadd.v.v\n"
    "pushlocal.v local.p\npush.v stacktop.py\nadd.v.v\npop.v.v local.s\n" +
    New(kWide, {"pushlocal.v local.k\n"}) +
    "pop.v.v local.q\npushlocal.v local.s\npushlocal.v local.q\npush.v stacktop.m0\nadd.v.v\n"
    "pushlocal.v local.q\npush.v stacktop.m7\nadd.v.v\npushlocal.v local.q\n"
    "push.v stacktop.m11\nadd.v.v\npop.v.v local.s\n" +
    New(kAgain, {"pushlocal.v local.k\n"}) +
    "pop.v.v local.r\npushlocal.v local.s\npushlocal.v local.r\npush.v stacktop.px\nadd.v.v\n"
    "pushlocal.v local.r\npush.v stacktop.pz\nadd.v.v\npop.v.v local.s\n" +
    New(kCollide, {"pushlocal.v local.k\n"}) +
    "pop.v.v local.c\npushlocal.v local.k\npushint.e 1\nand.i.v\npushint.e 0\nset.i.v eq\n"
    "bf useq\npushlocal.v local.c\npop.v.v local.t\nb picked\nuseq:\npushlocal.v local.q\n"
    "pop.v.v local.t\npicked:\npushlocal.v local.s\npushlocal.v local.t\npush.v stacktop.m0\n"
    "add.v.v\npushlocal.v local.t\npush.v stacktop.m8\nadd.v.v\npushlocal.v local.t\n"
    "push.v stacktop.m1\nadd.v.v\npushlocal.v local.t\npush.v stacktop.m9\nadd.v.v\n"
    "pop.v.v local.s\n"
    "pushlocal.v local.k\npushint.e 7\nand.i.v\npushint.e 7\nset.i.v eq\nbf nogc\n"
    "call.i gc_collect 0\npopz.v\nnogc:\n"
    "pushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\nb top\ndone:\n"
    "pushlocal.v local.s\nret.v\n";

// readall(n): q = new Wide(n); logs every member in order, then the member count.
std::string ReadAll() {
  std::string code = New(kWide, {Arg(0)}) + "pop.v.v local.q\n";
  for (int k = 0; k < kWideMembers; ++k) {
    code += Show("pushlocal.v local.q\npush.v stacktop.m" + std::to_string(k) + "\n");
  }
  return code + Show(Call("variable_struct_names_count", {"pushlocal.v local.q\n"})) + "exit.i\n";
}

// readm8(t): returns t.m8, through one read instruction whatever struct t is.
const std::string kReadM8 = Arg(0) + "pop.v.v local.t\npushlocal.v local.t\npush.v stacktop.m8\nret.v\n";

// The caught error's message, the script and the line it names.
std::string CaughtWhere(const std::string& code) {
  return Caught(code) + Show(Member(Var("err"), "script")) + Show(Member(Var("err"), "line"));
}

const std::vector<ScriptDef> kScripts = {
    {"kxl_Script_Pair", kPairCode, true, 2}, {"kxl_Script_Wide", WideCode(), true, 1},
    {"kxl_Script_Again", kAgainCode, true, 1}, {"kxl_Script_Collide", CollideCode(), true, 1},
    {"kxl_Script_build", kBuild, false, 1},
    {"kxl_Script_readall", ReadAll(), false, 1}, {"kxl_Script_readm8", kReadM8, false, 1}};

// What build(n) returns: per pass 3k from the pair, 3k + 18 from the wide struct,
// (k + 10) + (k + 11) from the third and 4k + 18 from either of the last two.
double BuildSum(int n) {
  double s = 0;
  for (int k = 0; k < n; ++k) s += 3.0 * k + (3.0 * k + 18) + (2.0 * k + 21) + (4.0 * k + 18);
  return s;
}

std::string Number(double v) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.0f", v);
  return text;
}

TEST(StructBuildingE2E, ConstructorsFillEveryNewStructAndReadsFindItsMembers) {
  std::string wide;
  for (int k = 0; k < kWideMembers; ++k) wide += std::to_string(5 + k) + "\n";
  const std::vector<Case> cases = {
      {"three hundred passes of three constructors, the collector running between",
       Show(Call("kxl_Script_build", {I32(300)})), Number(BuildSum(300)) + "\n"},
      {"every member of a struct made after those", Drop(Call("kxl_Script_readall", {I32(5)})),
       wide + std::to_string(kWideMembers) + "\n"},
      {"a member removed in its constructor and stored again",
       Store("a", New(kAgain, {I32(4)})) + Show(Member(Var("a"), "px")) +
           Show(Member(Var("a"), "pz")) +
           Show(Call("variable_struct_names_count", {Var("a")})),
       "14\n15\n3\n"},
      // The read's cache names where m8 sat in the last struct read: a struct keeping another
      // member there, or none, is no hit. Ids come in order of first use: px, py, m0 .. m11.
      {"one read of a member over structs that keep it elsewhere or lack it",
       Show(Call("kxl_Script_readm8", {New(kWide, {I32(1)})})) +
           Show(Call("kxl_Script_readm8", {New(kCollide, {I32(2)})})) +
           Show(Call("kxl_Script_readm8", {New(kWide, {I32(3)})})) +
           CaughtWhere(Show(Call("kxl_Script_readm8", {New(kPair, {I32(1), I32(2)})}))),
       "9\n10\n11\nVariable stacktop.m8(100010, -2147483648) not set before reading it.\n"
       "kxl_Script_readm8\n-1\n"},
  };
  ExpectCases("", cases, kScripts, 0);
}

}  // namespace

}  // namespace struct_building_test
