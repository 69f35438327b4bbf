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

namespace member_update_steps_test {

namespace {

using namespace e2e;

// total(p, n): for k < n: p.total = p.total + k (the target pushed before the store); returns
// p.total.
const std::string kTotal =
    ArgumentPush(0) + "pop.v.v local.p\n" +
    ArgumentLoop("pushlocal.v local.p\npush.v stacktop.total\npushlocal.v local.k\nadd.v.v\n"
         "pushlocal.v local.p\npop.v.v stacktop.total\n",
         1) +
    "pushlocal.v local.p\npush.v stacktop.total\nret.v\n";

// totaldup(p, n): for k < n: p.total += k + 1 through dup.v of the target and a value-first
// store; returns p.total.
const std::string kTotalDup =
    ArgumentPush(0) + "pop.v.v local.p\n" +
    ArgumentLoop("pushlocal.v local.p\ndup.v 0\npush.v stacktop.total\npushlocal.v local.k\nadd.v.v\n"
         "pushint.e 1\nadd.i.v\npop.i.v stacktop.total\n",
         1) +
    "pushlocal.v local.p\npush.v stacktop.total\nret.v\n";

// moveto(p, q): p.total read, then p = q, then p.total = what was read + 1.
const std::string kMoveTo =
    ArgumentPush(0) + "pop.v.v local.p\npushlocal.v local.p\npush.v stacktop.total\n" + ArgumentPush(1) +
    "pop.v.v local.p\npushint.e 1\nadd.i.v\npushlocal.v local.p\npop.v.v stacktop.total\n"
    "exit.i\n";

// selfloop(n): for k < n: self.total = self.total + k; self.x = self.x + 1.
const std::string kSelfLoop =
    ArgumentLoop("push.v self.total\npushlocal.v local.k\nadd.v.v\npop.v.v self.total\n"
         "push.v self.x\npushint.e 1\nadd.i.v\npop.v.v self.x\n",
         0) +
    "exit.i\n";

// named(p, n): for k < n: p.name = p.name + "x"; returns p.name.
const std::string kNamed =
    ArgumentPush(0) + "pop.v.v local.p\n" +
    ArgumentLoop("pushlocal.v local.p\npush.v stacktop.name\npush.s \"x\"\nadd.s.v\n"
         "pushlocal.v local.p\npop.v.v stacktop.name\n",
         1) +
    "pushlocal.v local.p\npush.v stacktop.name\nret.v\n";

// scale(p, n): for k < n: p.total = p.total * 2, then p.total = p.total - 1; returns p.total.
const std::string kScale =
    ArgumentPush(0) + "pop.v.v local.p\n" +
    ArgumentLoop("pushlocal.v local.p\npush.v stacktop.total\npushint.e 2\nmul.i.v\n"
         "pushlocal.v local.p\npop.v.v stacktop.total\npushlocal.v local.p\n"
         "push.v stacktop.total\npush.d 1\nsub.d.v\npushlocal.v local.p\npop.v.v stacktop.total\n",
         1) +
    "pushlocal.v local.p\npush.v stacktop.total\nret.v\n";

// The global update g = g op v as its two pushes of g: pushglobal.v and push.v.
std::string GlobalUpdate(const std::string& name, const std::string& push, const std::string& by,
                         const std::string& op, const std::string& into = "") {
  const std::string read = push == "pushglobal" ? "pushglobal.v global." : "push.v global.";
  return read + name + "\n" + by + op + "\npop.v.v global." + (into.empty() ? name : into) + "\n";
}

// globals(n): for k < n: gt += k, gp += k (push.v of both), gm *= 2, gd -= 3, gq /= 2 and
// ga = gb + k, a different global stored than read.
const std::string kGlobals =
    ArgumentLoop(GlobalUpdate("gt", "pushglobal", "pushlocal.v local.k\n", "add.v.v") +
             GlobalUpdate("gp", "push", "push.v local.k\n", "add.v.v") +
             GlobalUpdate("gm", "pushglobal", "pushint.e 2\n", "mul.i.v") +
             GlobalUpdate("gd", "push", "push.i 3\n", "sub.i.v") +
             GlobalUpdate("gq", "pushglobal", "push.d 2\n", "div.d.v") +
             GlobalUpdate("gb", "pushglobal", "pushlocal.v local.k\n", "add.v.v", "ga"),
         0) +
    "exit.i\n";

// gbump(n) and gnew(n): for k < n: gu += k (gn += k), where gu may hold anything and gn is
// never set.
std::string GlobalBump(const std::string& name) {
  return ArgumentLoop(GlobalUpdate(name, "pushglobal", "pushlocal.v local.k\n", "add.v.v"), 0) +
         "exit.i\n";
}

// gbyz(n): for k < n: gt += z, with z a local never set.
const std::string kGlobalByUnset =
    ArgumentLoop(GlobalUpdate("gt", "push", "pushlocal.v local.z\n", "add.v.v"), 0) + "exit.i\n";

// reversed(p, n): for k < n, with the read value as the right operand: gr = k - gr,
// gv = 8 / gv and p.total = k - p.total; returns p.total.
const std::string kReversed =
    ArgumentPush(0) + "pop.v.v local.p\n" +
    ArgumentLoop("pushlocal.v local.k\npush.v global.gr\nsub.v.v\npop.v.v global.gr\n"
         "push.d 8\npushglobal.v global.gv\ndiv.v.d\npop.v.v global.gv\n"
         "pushlocal.v local.k\npushlocal.v local.p\npush.v stacktop.total\nsub.v.v\n"
         "pushlocal.v local.p\npop.v.v stacktop.total\n",
         1) +
    "pushlocal.v local.p\npush.v stacktop.total\nret.v\n";

// exprs(p, n): for k < n, updates by an expression's result or another member: ge = ge + k * 2,
// gf = k * 3 - gf, p.px = p.px + p.vx, p.py = p.vy - p.py and self.total = self.total + k * k;
// returns p.px.
const std::string kExprs =
    ArgumentPush(0) + "pop.v.v local.p\n" +
    ArgumentLoop("pushglobal.v global.ge\npushlocal.v local.k\npushint.e 2\nmul.i.v\nadd.v.v\n"
         "pop.v.v global.ge\n"
         "pushlocal.v local.k\npushint.e 3\nmul.i.v\npush.v global.gf\nsub.v.v\n"
         "pop.v.v global.gf\n"
         "pushlocal.v local.p\npush.v stacktop.px\npushlocal.v local.p\npush.v stacktop.vx\n"
         "add.v.v\npushlocal.v local.p\npop.v.v stacktop.px\n"
         "pushlocal.v local.p\npush.v stacktop.vy\npushlocal.v local.p\npush.v stacktop.py\n"
         "sub.v.v\npushlocal.v local.p\npop.v.v stacktop.py\n"
         "push.v self.total\npushlocal.v local.k\npushlocal.v local.k\nmul.v.v\nadd.v.v\n"
         "pop.v.v self.total\n",
         1) +
    "pushlocal.v local.p\npush.v stacktop.px\nret.v\n";

// aliased(p, q, n): for k < n, the variable is written between its read and the update's store:
// gz = gz + (gz = 5, k * 2) and p.px = p.px + (q.px = 5, k * 2), q being p; returns p.px.
const std::string kAliased =
    ArgumentPush(0) + "pop.v.v local.p\n" + ArgumentPush(1) + "pop.v.v local.q\n" +
    ArgumentLoop("pushglobal.v global.gz\npushint.e 5\nconv.i.v\npop.v.v global.gz\n"
         "pushlocal.v local.k\npushint.e 2\nmul.i.v\nadd.v.v\npop.v.v global.gz\n"
         "pushlocal.v local.p\npush.v stacktop.px\npushint.e 5\nconv.i.v\npushlocal.v local.q\n"
         "pop.v.v stacktop.px\npushlocal.v local.k\npushint.e 2\nmul.i.v\nadd.v.v\n"
         "pushlocal.v local.p\npop.v.v stacktop.px\n",
         2) +
    "pushlocal.v local.p\npush.v stacktop.px\nret.v\n";

// movebox(n): for k < n: x = x + 2; y = y - k; total = total + bbox_left + bbox_top; then
// x = x + dx; total = total + bbox_right (the box read right after each move).
const std::string kMoveBox =
    ArgumentLoop("push.v self.x\npushint.e 2\nadd.i.v\npop.v.v self.x\n"
         "push.v self.y\npushlocal.v local.k\nsub.v.v\npop.v.v self.y\n"
         "push.v self.total\npush.v self.bbox_left\nadd.v.v\npush.v self.bbox_top\nadd.v.v\n"
         "pop.v.v self.total\n"
         "push.v self.x\npush.v self.dx\nadd.v.v\npop.v.v self.x\n"
         "push.v self.total\npush.v self.bbox_right\nadd.v.v\npop.v.v self.total\n",
         0) +
    "exit.i\n";

// bump(n): for k < n: image_speed = image_speed + 1; friction = friction * 0.5;
// hspeed = hspeed + 2; x = k + x.
const std::string kBump =
    ArgumentLoop("push.v self.image_speed\npushint.e 1\nadd.i.v\npop.v.v self.image_speed\n"
         "push.v self.friction\npush.d 0.5\nmul.d.v\npop.v.v self.friction\n"
         "push.v self.hspeed\npushint.e 2\nadd.i.v\npop.v.v self.hspeed\n"
         "pushlocal.v local.k\npush.v self.x\nadd.v.v\npop.v.v self.x\n",
         0) +
    "exit.i\n";

// xby(n): z = "ab"; for k < n: x = x + z.
const std::string kXByString =
    "push.s \"ab\"\nconv.s.v\npop.v.v local.z\n" +
    ArgumentLoop("push.v self.x\npushlocal.v local.z\nadd.v.v\npop.v.v self.x\n", 0) + "exit.i\n";

// totalx(p, n): for k < n: p.x = p.x + k (a struct's own member named as a built-in variable);
// returns p.x.
const std::string kTotalX =
    ArgumentPush(0) + "pop.v.v local.p\n" +
    ArgumentLoop("pushlocal.v local.p\npush.v stacktop.x\npushlocal.v local.k\nadd.v.v\n"
         "pushlocal.v local.p\npop.v.v stacktop.x\n",
         1) +
    "pushlocal.v local.p\npush.v stacktop.x\nret.v\n";

// stepx(n): for k < n: x = x + 2; x = x + dx, on whatever self is.
const std::string kStepX =
    ArgumentLoop("push.v self.x\npushint.e 2\nadd.i.v\npop.v.v self.x\n"
         "push.v self.x\npush.v self.dx\nadd.v.v\npop.v.v self.x\n",
         0) +
    "exit.i\n";

const std::vector<ScriptDef> kScripts = {
    {"kxl_Script_total", kTotal, false, 2},   {"kxl_Script_totaldup", kTotalDup, false, 2},
    {"kxl_Script_moveto", kMoveTo, false, 2}, {"kxl_Script_selfloop", kSelfLoop, false, 1},
    {"kxl_Script_named", kNamed, false, 2},   {"kxl_Script_globals", kGlobals, false, 1},
    {"kxl_Script_gbump", GlobalBump("gu"), false, 1},
    {"kxl_Script_gnew", GlobalBump("gn"), false, 1}, {"kxl_Script_gbyz", kGlobalByUnset, false, 1},
    {"kxl_Script_scale", kScale, false, 2},   {"kxl_Script_reversed", kReversed, false, 2},
    {"kxl_Script_exprs", kExprs, false, 2},   {"kxl_Script_aliased", kAliased, false, 3},
    {"kxl_Script_movebox", kMoveBox, false, 1}, {"kxl_Script_bump", kBump, false, 1},
    {"kxl_Script_xby", kXByString, false, 1},   {"kxl_Script_totalx", kTotalX, false, 2},
    {"kxl_Script_stepx", kStepX, false, 1}};

// The caught error's message, the script and the line it names.
std::string CaughtWhere(const std::string& code) {
  return Caught(code) + Show(Member(Var("err"), "script")) + Show(Member(Var("err"), "line"));
}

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
      // 3 -> 5 -> 9 -> 17 -> 33.
      {"updates of a struct member by constants",
       StructWith("a", "total", I32(3)) + Show(Call("kxl_Script_scale", {Var("a"), I32(4)})),
       "33\n"},
      {"an update of a member the struct lacks raises in its script",
       StructWith("a", "other", I32(3)) +
           CaughtWhere(Show(Call("kxl_Script_total", {Var("a"), I32(2)}))),
       "Variable stacktop.total(100000, -2147483648) not set before reading it.\n"
       "kxl_Script_total\n-1\n"},
      {"an update of a member of a number raises in its script",
       Store("a", I32(4)) + CaughtWhere(Show(Call("kxl_Script_total", {Var("a"), I32(2)}))),
       "Unable to find instance for object index 4\nkxl_Script_total\n-1\n"},
      {"an update of a string member by a number raises in its script",
       StructWith("a", "total", Str("ab")) +
           CaughtWhere(Show(Call("kxl_Script_total", {Var("a"), I32(2)}))) +
           Show(Member(Var("a"), "total")),
       "DoAdd :: Execution Error\nkxl_Script_total\n-1\nab\n"},
      {"updates of a string member",
       StructWith("a", "name", Str("ab")) + Show(Call("kxl_Script_named", {Var("a"), I32(3)})),
       "abxxx\n"},
  };
  ExpectCases("", cases, kScripts, 0);
}

// Updates of built-in instance variables run their setters' effects: a move marks the box out of
// date, a float field keeps single precision, a setter that does more runs, and anything but a
// real operand takes the instructions' own error.
TEST(MemberUpdateStepsE2E, BuiltinUpdatesDoWhatTheSettersDo) {
  const std::vector<Case> cases = {
      // The probe starts at 10, 20: x 12 then 13, 15 then 16, 18 then 19 and y 20, 19, 17, so
      // the box (a point without a sprite) adds 32 + 13, 34 + 16 and 35 + 19.
      {"a box read right after each move sees the new position",
       Store("total", I32(0)) + Store("dx", Real("1")) +
           Drop(Call("kxl_Script_movebox", {I32(3)})) + Show(Var("x")) + Show(Var("y")) +
           Show(Var("total")) + Show(Var("bbox_right")) + Show(Var("bbox_bottom")) +
           Store("x", Real("10")),
       "19\n17\n149\n19\n17\n"},
      // 2^24 + 1 is 2^24 in single precision; friction 8 -> 1; hspeed 0 -> 6 moves speed along;
      // x 2^24 + 0 + 1 + 2 is 2^24 + 2 one step at a time.
      {"float fields keep single precision and a fuller setter runs",
       Store("image_speed", Real("16777216")) + Store("friction", Real("8")) +
           Store("x", Real("16777216")) + Drop(Call("kxl_Script_bump", {I32(3)})) +
           Show(Var("image_speed")) + Show(Var("friction")) + Show(Var("hspeed")) +
           Show(Var("speed")) + Show(Var("x")) + Store("x", Real("10")),
       "16777216\n1\n6\n6\n16777218\n"},
      {"an update of x by a string raises in its script and leaves x",
       CaughtWhere(Drop(Call("kxl_Script_xby", {I32(2)}))) + Show(Var("x")),
       "unable to convert string \"ab\" to float\nkxl_Script_xby\n-1\n10\n"},
      // 5 + (0 + 1 + 2 + 3).
      {"a struct member named as a built-in variable is the struct's own",
       StructWith("a", "x", I32(5)) + Show(Call("kxl_Script_totalx", {Var("a"), I32(4)})) +
           Show(Var("x")),
       "11\n10\n"},
      // The instance's x 10 -> 16, then inside with (a) the same code's x is a's member: 5 -> 14.
      {"the same updates on an instance and then on a struct as self",
       Drop(Call("kxl_Script_stepx", {I32(2)})) + StructWith("a", "x", I32(5)) +
           Real("1") + Var("a") + "pop.v.v stacktop.dx\n" +
           "push.v self.a\npush.i -9\npushenv with_end\nwith_body:\n" +
           Drop(Call("kxl_Script_stepx", {I32(3)})) + "with_end:\npopenv with_body\n" +
           Show(Member(Var("a"), "x")) + Show(Var("x")) + Store("x", Real("10")),
       "14\n16\n"},
  };
  ExpectCases("", cases, kScripts, 0);
}

// A built-in update that first meets a struct as self becomes the member update; the same code
// run on the instance after that still moves it through its setter. x 10 + 2 * (2 + 1) and the
// struct's 5 + 3 * (2 + 1); bbox_right follows x (a point without a sprite).
TEST(MemberUpdateStepsE2E, BuiltinUpdateOnAStructFirstThenOnTheInstance) {
  const std::vector<Case> cases = {
      {"the struct's own x, then the instance's x through its setter",
       Store("dx", Real("1")) + StructWith("a", "x", I32(5)) + Real("1") + Var("a") +
           "pop.v.v stacktop.dx\n" + "push.v self.a\npush.i -9\npushenv with_end\nwith_body:\n" +
           Drop(Call("kxl_Script_stepx", {I32(3)})) + "with_end:\npopenv with_body\n" +
           Drop(Call("kxl_Script_stepx", {I32(2)})) + Show(Member(Var("a"), "x")) +
           Show(Var("x")) + Show(Var("bbox_right")),
       "14\n16\n16\n"},
  };
  ExpectCases("", cases, kScripts, 0);
}

TEST(MemberUpdateStepsE2E, GlobalUpdatesWriteWhatTheInstructionsWrite) {
  const std::string setup =
      StoreGlobal("gt", I32(7)) + StoreGlobal("gp", Real("0")) + StoreGlobal("gm", Real("1")) +
      StoreGlobal("gd", I32(100)) + StoreGlobal("gq", Real("1024")) + StoreGlobal("ga", I32(0)) +
      StoreGlobal("gb", Real("5"));
  const std::vector<Case> cases = {
      // gt starts as an int32: its first update is the instructions', the rest in place.
      {"ten passes of updates of six globals by locals and constants",
       setup + Drop(Call("kxl_Script_globals", {I32(10)})) + Show(GlobalVar("gt")) +
           Show(GlobalVar("gp")) + Show(GlobalVar("gm")) + Show(GlobalVar("gd")) +
           Show(GlobalVar("gq")) + Show(GlobalVar("ga")) + Show(GlobalVar("gb")),
       "52\n45\n1024\n70\n1\n14\n5\n"},
      // gr and p.total: 0 -> 0 -> 1 -> 1 -> 2 -> 2 (k - g, not g - k); gv: 2 -> 4 -> 2 -> 4 -> 2
      // -> 4 (8 / g, not g / 8).
      {"updates with the read value as the right operand keep the operands' order",
       StoreGlobal("gr", Real("0")) + StoreGlobal("gv", Real("2")) +
           StructWith("a", "total", Real("0")) +
           Show(Call("kxl_Script_reversed", {Var("a"), I32(5)})) + Show(GlobalVar("gr")) +
           Show(GlobalVar("gv")),
       "2\n2\n4\n"},
      {"a global that holds a string takes the general addition, which refuses a number",
       StoreGlobal("gu", Str("ab")) + CaughtWhere(Drop(Call("kxl_Script_gbump", {I32(2)}))) +
           Show(GlobalVar("gu")),
       "DoAdd :: Execution Error\nkxl_Script_gbump\n-1\nab\n"},
      {"a global never set raises in its script",
       CaughtWhere(Drop(Call("kxl_Script_gnew", {I32(3)}))),
       "global variable name 'gn' index (8) not set before reading it.\nkxl_Script_gnew\n-1\n"},
      {"a local never set raises where it is read, after the global was read",
       StoreGlobal("gt", Real("2")) + CaughtWhere(Drop(Call("kxl_Script_gbyz", {I32(3)}))) +
           Show(GlobalVar("gt")),
       "local variable <local>(1) not set before reading it.\nkxl_Script_gbyz\n-1\n2\n"},
  };
  ExpectCases("", cases, kScripts, 0);
}

TEST(MemberUpdateStepsE2E, UpdatesByAnExpressionWriteWhatTheInstructionsWrite) {
  const std::string point = Store("a", NewStruct()) + Real("1") + Var("a") +
                            "pop.v.v stacktop.px\n" + Real("0.5") + Var("a") +
                            "pop.v.v stacktop.vx\n" + Real("3") + Var("a") +
                            "pop.v.v stacktop.py\n" + Real("10") + Var("a") +
                            "pop.v.v stacktop.vy\n";
  const std::vector<Case> cases = {
      // ge: 1 + 0 + 2 + 4; gf: -2, 5, 1 (k * 3 - gf, not gf - k * 3); px: 1 + 3 * 0.5;
      // py: 7, 3, 7 (vy - py); total: 0 + 0 + 1 + 4.
      {"three passes of updates by expressions and by other members",
       StoreGlobal("ge", Real("1")) + StoreGlobal("gf", Real("2")) + Store("total", Real("0")) +
           point + Show(Call("kxl_Script_exprs", {Var("a"), I32(3)})) + Show(GlobalVar("ge")) +
           Show(GlobalVar("gf")) + Show(Member(Var("a"), "py")) + Show(Var("total")),
       "2.50\n7\n1\n7\n5\n"},
      // Each pass's store writes what was read plus k * 2: the 5 written between is lost.
      // gz: 1, 3, 7; px: 1, 3, 7.
      {"a variable written between its read and the store gets the value read plus the rest",
       StoreGlobal("gz", Real("1")) + point +
           Show(Call("kxl_Script_aliased", {Var("a"), Var("a"), I32(3)})) + Show(GlobalVar("gz")),
       "7\n7\n"},
      {"an update of a string global by a number raises in its script",
       StoreGlobal("ge", Str("ab")) + StoreGlobal("gf", Real("2")) + point +
           CaughtWhere(Drop(Call("kxl_Script_exprs", {Var("a"), I32(3)}))) +
           Show(GlobalVar("ge")),
       "DoAdd :: Execution Error\nkxl_Script_exprs\n-1\nab\n"},
      // The first pass adds to a whole number as the instructions do; the rest to the real sum.
      {"a global holding a 64-bit whole number is updated from what its read pushed",
       StoreGlobal("ge", I64(1)) + StoreGlobal("gf", Real("2")) + point +
           Drop(Call("kxl_Script_exprs", {Var("a"), I32(3)})) + Show(GlobalVar("ge")),
       "7\n"},
  };
  ExpectCases("", cases, kScripts, 0);
}

}  // namespace

}  // namespace member_update_steps_test
