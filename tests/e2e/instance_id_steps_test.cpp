// Member reads, stores and updates through a local holding an instance id (o.m = o.m op v with o
// an instance's id as a reference, a whole number or a real) inside script loops, end to end:
// they reach the instance the id names, as the instructions one by one do, and an id no instance
// has raises the instructions' own error in the script that used it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace instance_id_steps_test {

namespace {

using namespace e2e;

std::string Arg(int n) { return "push.v argument.argument" + std::to_string(n) + "\n"; }

// The loop head and tail around 'body': for k < argument1.
std::string Loop(const std::string& body) {
  return "pushint.e 0\npop.v.i local.k\ntop:\npushlocal.v local.k\n" + Arg(1) +
         "set.v.v lt\nbf done\n" + body +
         "pushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\nb top\ndone:\n";
}

// total(o, n): for k < n: o.total = o.total + k; returns o.total.
const std::string kTotal =
    Arg(0) + "pop.v.v local.o\n" +
    Loop("pushlocal.v local.o\npush.v stacktop.total\npushlocal.v local.k\nadd.v.v\n"
         "pushlocal.v local.o\npop.v.v stacktop.total\n") +
    "pushlocal.v local.o\npush.v stacktop.total\nret.v\n";

// twice(o, n): for k < n: o.total = o.total + k * 2; o.count = k; returns o.total.
const std::string kTwice =
    Arg(0) + "pop.v.v local.o\n" +
    Loop("pushlocal.v local.o\npush.v stacktop.total\npushlocal.v local.k\npushint.e 2\n"
         "mul.i.v\nadd.v.v\npushlocal.v local.o\npop.v.v stacktop.total\n"
         "pushlocal.v local.k\npushlocal.v local.o\npop.v.v stacktop.count\n") +
    "pushlocal.v local.o\npush.v stacktop.total\nret.v\n";

// walk(o, n): for k < n: o.x = o.x + 1 (a built-in variable through the id); returns o.x.
const std::string kWalk =
    Arg(0) + "pop.v.v local.o\n" +
    Loop("pushlocal.v local.o\npush.v stacktop.x\npushint.e 1\nadd.i.v\n"
         "pushlocal.v local.o\npop.v.v stacktop.x\n") +
    "pushlocal.v local.o\npush.v stacktop.x\nret.v\n";

// look(o, n): for k < n: s = s + o.x; t = o.y (built-in variables read through the id, onto
// the stack and into a local); returns s + t * 1000.
const std::string kLook =
    Arg(0) + "pop.v.v local.o\npushint.e 0\npop.v.i local.s\n" +
    Loop("pushlocal.v local.s\npushlocal.v local.o\npush.v stacktop.x\nadd.v.v\n"
         "pop.v.v local.s\npushlocal.v local.o\npush.v stacktop.y\npop.v.v local.t\n") +
    "pushlocal.v local.s\npushlocal.v local.t\npush.i 1000\nmul.i.v\nadd.v.v\nret.v\n";

const std::vector<ScriptDef> kScripts = {{"kxl_Script_total", kTotal, false, 2},
                                         {"kxl_Script_twice", kTwice, false, 2},
                                         {"kxl_Script_walk", kWalk, false, 2},
                                         {"kxl_Script_look", kLook, false, 2}};

// The caught error's message, the script and the line it names.
std::string CaughtWhere(const std::string& code) {
  return Caught(code) + Show(Member(Var("err"), "script")) + Show(Member(Var("err"), "line"));
}

TEST(InstanceIdStepsE2E, UpdatesThroughAnIdReachTheInstanceItNames) {
  const std::vector<Case> cases = {
      {"a member the instance lacks raises in its script",
       CaughtWhere(Show(Call("kxl_Script_total", {Var("id"), I32(2)}))),
       "Variable stacktop.total(100000, -2147483648) not set before reading it.\n"
       "kxl_Script_total\n-1\n"},
      // 7 + (0 + 1 + ... + 99).
      {"a hundred updates through the instance's id as a reference",
       Store("total", I32(7)) + Show(Call("kxl_Script_total", {Var("id"), I32(100)})) +
           Show(Var("total")),
       "4957\n4957\n"},
      {"the same id as a whole number and as a real",
       Store("total", I32(0)) + Show(Call("kxl_Script_total", {I32(kProbeId), I32(10)})) +
           Show(Call("kxl_Script_total", {Real("100001"), I32(10)})) + Show(Var("total")),
       "45\n90\n90\n"},
      // 1 + 2 * (0 + 1 + 2 + 3); count ends at 3.
      {"an update by an expression and a store of another member",
       Store("total", I32(1)) + Show(Call("kxl_Script_twice", {Var("id"), I32(4)})) +
           Show(Var("count")),
       "13\n3\n"},
      // The probe starts at x = 10.
      {"a built-in variable through the id goes through its setter",
       Show(Call("kxl_Script_walk", {Var("id"), I32(5)})) + Show(Var("x")) +
           Store("x", Real("10")),
       "15\n15\n"},
      // The probe at x = 10, y = 3.
      {"built-in variables read through the id",
       Store("y", Real("3")) + Show(Call("kxl_Script_look", {Var("id"), I32(4)})),
       "3040\n"},
      {"a read through an id no instance has raises in its script",
       CaughtWhere(Show(Call("kxl_Script_look", {I32(kProbeId + 4), I32(3)}))),
       "Unable to find instance for object index 100005\nkxl_Script_look\n-1\n"},
      {"an id no instance has raises in its script",
       Store("total", I32(0)) +
           CaughtWhere(Show(Call("kxl_Script_total", {I32(kProbeId + 4), I32(3)}))) +
           Show(Var("total")),
       "Unable to find instance for object index 100005\nkxl_Script_total\n-1\n0\n"},
  };
  ExpectCases("", cases, kScripts, 0);
}

}  // namespace

}  // namespace instance_id_steps_test
