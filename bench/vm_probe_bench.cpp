// Instruction-count probe for the interpreter: runs one loop of PROBE_N passes whose body is the
// shape PROBE_SHAPE (a global or instance accumulator, a three-operand expression, a script call,
// an array store ...) once and exits, so that two callgrind runs with different PROBE_N give the
// machine instructions one pass costs, free of the timing noise of a shared machine:
//   PROBE_SHAPE=global PROBE_N=20000 valgrind --tool=callgrind vm_probe_bench --benchmark_filter=Probe
// Without the two variables it does nothing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "data/ds_builtins.h"
#include "instance/instance_registry.h"
#include "instance/instance_variables.h"
#include "instance/world_hooks.h"
#include "platform/memory_manager.h"
#include "support/object_types.h"
#include "support/script_game.h"
#include "support/test_room.h"
#include "support/vm_world.h"
#include "value/gc.h"
#include "value/object.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/exceptions.h"
#include "vm/interpreter.h"
#include "vm/language_builtins.h"
#include "vm/scripts.h"

namespace {

const char* kHead = "pushint.e 0\n pop.v.i local.i\n push.d 0\n pop.v.d local.s\n"
                    " push.d 0\n pop.v.d global.g\n push.d 0\n pop.v.d self.s\n"
                    " pushint.e 0\n pop.v.i local.z\n"
                    "top:\n pushlocal.v local.i\n push.i N\n set.i.v lt\n bf done\n";
const char* kTail = " pushlocal.v local.i\n pushint.e 1\n add.i.v\n pop.v.v local.i\n b top\n"
                    "done:\n pushlocal.v local.s\n ret.v\n"
                    "leaf:\n push.v argument.argument0\n pushint.e 1\n add.i.v\n ret.v\n"
                    "adder:\n push.v self.total\n push.v argument.argument0\n add.v.v\n"
                    " pop.v.v self.total\n exit.i\n"
                    "argdown:\n push.v argument.argument0\n pushint.e 0\n set.i.v gt\n bf argdone\n"
                    " push.v argument.argument0\n pushint.e 1\n sub.i.v\n pop.v.v argument.argument0\n"
                    " b argdown\nargdone:\n push.v argument.argument0\n ret.v\n"
                    "argread:\n push.v argument.argument1\n pushint.e 7\n and.i.v\n conv.v.i\n"
                    " push.v argument.argument0[]\n ret.v\n"
                    "leaflocal:\n push.v argument.argument0\n pop.v.v local.t\n push.v local.t\n"
                    " pushint.e 1\n add.i.v\n ret.v\n"
                    "adderlocal:\n push.v argument.argument0\n pop.v.v local.t\n push.v self.total\n"
                    " push.v local.t\n add.v.v\n pop.v.v self.total\n exit.i\n"
                    "add2:\n push.v argument.argument0\n push.v argument.argument1\n add.v.v\n ret.v\n"
                    "add4:\n push.v argument.argument0\n push.v argument.argument1\n add.v.v\n"
                    " push.v argument.argument2\n add.v.v\n push.v argument.argument3\n add.v.v\n"
                    " ret.v\n"
                    "ctorxy:\n push.v argument.argument0\n pop.v.v self.px\n"
                    " push.v argument.argument1\n pop.v.v self.py\n exit.i\n"
                    "fib:\n push.v argument.argument0\n pushint.e 1\n set.i.v le\n bf fibmore\n"
                    " push.v argument.argument0\n ret.v\nfibmore:\n push.v argument.argument0\n"
                    " pushint.e 1\n sub.i.v\n call.i fib 1\n push.v argument.argument0\n"
                    " pushint.e 2\n sub.i.v\n call.i fib 1\n add.v.v\n ret.v\n"
                    "argloop:\n push.d 0\n pop.v.d local.s\n pushint.e 0\n pop.v.i local.k\n"
                    "aloop:\n pushlocal.v local.k\n push.v argument.argument1\n set.v.v lt\n"
                    " bf aend\n pushlocal.v local.s\n pushlocal.v local.k\n pushint.e 7\n and.i.v\n"
                    " conv.v.i\n push.v argument.argument0[]\n add.v.v\n pop.v.v local.s\n"
                    " pushlocal.v local.k\n pushint.e 1\n add.i.v\n pop.v.v local.k\n b aloop\n"
                    "aend:\n pushlocal.v local.s\n ret.v\n"
                    "argbound:\n push.d 0\n pop.v.d local.s\n pushint.e 0\n pop.v.i local.i\n"
                    "btop:\n pushlocal.v local.i\n push.v argument.argument0\n set.v.v lt\n"
                    " bf bend\n pushlocal.v local.s\n pushlocal.v local.i\n add.v.v\n"
                    " pop.v.v local.s\n pushlocal.v local.i\n pushint.e 1\n add.i.v\n"
                    " pop.v.v local.i\n b btop\nbend:\n pushlocal.v local.s\n ret.v\n"
                    "getpx:\n push.v argument.argument0\n push.v stacktop.px\n ret.v\n"
                    "arglen:\n push.d 0\n pop.v.d local.s\n pushint.e 0\n pop.v.i local.i\n"
                    "ltop:\n pushlocal.v local.i\n push.v argument.argument0\n"
                    " call.i array_length 1\n set.v.v lt\n bf lend\n pushlocal.v local.s\n"
                    " pushlocal.v local.i\n add.v.v\n pop.v.v local.s\n pushlocal.v local.i\n"
                    " pushint.e 1\n add.i.v\n pop.v.v local.i\n b ltop\nlend:\n"
                    " pushlocal.v local.s\n ret.v\n"
                    "outer:\n push.v argument.argument0\n call.i leaf 1\n ret.v\n"
                    "mkpx:\n push.v argument.argument0\n push.s \"px\"\n conv.s.v\n"
                    " call.i @@NewObject@@ 2\n ret.v\n"
                    "early:\n push.v argument.argument0\n pushint.e 0\n set.i.v ge\n bf e1\n"
                    " exit.i\ne1:\n push.v argument.argument0\n pop.v.v self.total\n exit.i\n";

std::map<std::string, std::string> Bodies() {
  return {
      {"empty", ""},
      {"dup", " pushlocal.v local.i\n dup.v 0\n add.v.v\n pop.v.v local.s\n"},
      {"struct", " pushlocal.v local.p\n push.v stacktop.total\n pushlocal.v local.i\n add.v.v\n"
                 " pushlocal.v local.p\n pop.v.v stacktop.total\n"},
      {"vlocal", " push.v local.s\n push.v local.i\n add.v.v\n pop.v.v local.s\n"},
      {"local", " pushlocal.v local.s\n pushlocal.v local.i\n add.v.v\n pop.v.v local.s\n"},
      {"global", " push.v global.g\n pushlocal.v local.i\n add.v.v\n pop.v.v global.g\n"},
      {"globalg", " pushglobal.v global.g\n pushlocal.v local.i\n add.v.v\n pop.v.v global.g\n"},
      // The same updates with the variable as the right operand: g = i + g, self.s = i + self.s.
      // g = g + i * 2: the other operand an expression.
      {"globalx", " pushglobal.v global.g\n pushlocal.v local.i\n pushint.e 2\n mul.i.v\n add.v.v\n"
                  " pop.v.v global.g\n"},
      // self.s = self.s + i * 2: the same for an instance variable.
      {"selfx2", " push.v self.s\n pushlocal.v local.i\n pushint.e 2\n mul.i.v\n add.v.v\n"
                 " pop.v.v self.s\n"},
      {"globalr", " pushlocal.v local.i\n push.v global.g\n add.v.v\n pop.v.v global.g\n"},
      {"selfr", " pushlocal.v local.i\n push.v self.s\n add.v.v\n pop.v.v self.s\n"},
      {"self", " push.v self.s\n pushlocal.v local.i\n add.v.v\n pop.v.v self.s\n"},
      {"expr3", " pushlocal.v local.s\n pushlocal.v local.i\n push.i 3\n mul.i.v\n add.v.v\n"
                " push.d 0.5\n sub.d.v\n pop.v.v local.s\n"},
      {"call", " pushlocal.v local.i\n call.i leaf 1\n pop.v.v local.s\n"},
      {"builtin", " pushlocal.v local.i\n call.i abs 1\n pop.v.v local.s\n"},
      // s += add2(i, 1) + add4(i, 1, 2, 3): scripts of two and four arguments.
      {"call24", " pushlocal.v local.s\n pushint.e 1\n conv.i.v\n pushlocal.v local.i\n"
                 " call.i add2 2\n pushint.e 3\n conv.i.v\n pushint.e 2\n conv.i.v\n"
                 " pushint.e 1\n conv.i.v\n pushlocal.v local.i\n call.i add4 4\n add.v.v\n"
                 " add.v.v\n pop.v.v local.s\n"},
      // A call of a script declaring three arguments with one: the missing two read undefined.
      // fib(5): fifteen calls of a recursive script that adds the results of two calls.
      {"fib", " push.i 5\n conv.i.v\n call.i fib 1\n popz.v\n"},
      {"callpad", " pushlocal.v local.i\n call.i leafpad 1\n pop.v.v local.s\n"},
      // A call of a leaf script that keeps its argument in a local of its own.
      {"calllocal", " pushlocal.v local.i\n call.i leaflocal 1\n pop.v.v local.s\n"},
      {"astore", " pushlocal.v local.i\n pushlocal.v local.i\n conv.v.i\n pop.v.v local.a[]\n"},
      {"aselfstore", " pushlocal.v local.i\n pushlocal.v local.i\n conv.v.i\n pop.v.v self.a[]\n"},
      {"mod", " pushlocal.v local.s\n pushlocal.v local.i\n push.i 7\n mod.i.v\n add.v.v\n"
              " pop.v.v local.s\n"},
      {"bits", " pushlocal.v local.i\n push.i 3\n and.i.v\n pushlocal.v local.i\n pushint.e 1\n"
               " shl.i.v\n xor.v.v\n pop.v.v local.s\n"},
      {"method", " pushlocal.v local.i\n pushlocal.v local.p\n dup.v 0\n push.v stacktop.add\n"
                 " callv.v 1\n popz.v\n"},
      // The same method call of a script that keeps its argument in a local of its own.
      {"methodlocal", " pushlocal.v local.i\n pushlocal.v local.p\n dup.v 0\n push.v stacktop.add\n"
                      " callv.v 1\n popz.v\n"},
      // The same method call of a script declaring two arguments: the second is undefined.
      {"methodpad", " pushlocal.v local.i\n pushlocal.v local.p\n dup.v 0\n push.v stacktop.add\n"
                    " callv.v 1\n popz.v\n"},
      // The same method call through a member holding the script id itself.
      {"methodid", " pushlocal.v local.i\n pushlocal.v local.p\n dup.v 0\n push.v stacktop.add\n"
                   " callv.v 1\n popz.v\n"},
      // p = new xy(q, q): a constructor given struct arguments.
      {"ctorstruct", " pushlocal.v local.q\n pushlocal.v local.q\n push.i CTOR\n conv.i.v\n"
                     " call.i @@NewKXLObject@@ 3\n pop.v.v local.p\n"},
      // a[i & 7] = true; b = false: bool literals stored.
      {"bools", " pushint.e 1\n conv.b.v\n pushlocal.v local.i\n pushint.e 7\n and.i.v\n"
                " conv.v.i\n pop.v.v local.a[]\n pushint.e 0\n conv.b.v\n pop.v.v local.b\n"},
      // argdown(10): ten passes of a loop whose counter and bound are the script's argument.
      {"argument", " push.i 10\n conv.i.v\n call.i argdown 1\n popz.v\n"},
      // self.x += self.s: a built-in instance variable beside an own one.
      {"builtinvar", " push.v self.x\n push.v self.s\n add.v.v\n pop.v.v self.x\n"},
      // p.total += i through dup.v of the struct and a value-first store.
      {"structdup", " pushlocal.v local.p\n dup.v 0\n push.v stacktop.total\n pushlocal.v local.i\n"
                    " add.v.v\n pop.i.v stacktop.total\n"},
      // p = {px: i, py: i * 2}; s += p.px + p.py: a struct literal made each pass.
      {"create", " pushlocal.v local.i\n pushint.e 2\n mul.i.v\n push.s \"py\"\n conv.s.v\n pushlocal.v local.i\n"
                 " push.s \"px\"\n conv.s.v\n call.i @@NewObject@@ 4\n pop.v.v local.p\n"
                 " pushlocal.v local.s\n pushlocal.v local.p\n push.v stacktop.px\n"
                 " pushlocal.v local.p\n push.v stacktop.py\n add.v.v\n add.v.v\n pop.v.v local.s\n"},
      // p = new xy(i, i * 2); s += p.px + p.py: a struct made by its constructor script each pass.
      {"ctor", " pushlocal.v local.i\n pushint.e 2\n mul.i.v\n pushlocal.v local.i\n push.i CTOR\n"
               " conv.i.v\n call.i @@NewKXLObject@@ 3\n pop.v.v local.p\n pushlocal.v local.s\n"
               " pushlocal.v local.p\n push.v stacktop.px\n pushlocal.v local.p\n push.v stacktop.py\n"
               " add.v.v\n add.v.v\n pop.v.v local.s\n"},
      {"aread", " pushlocal.v local.s\n pushlocal.v local.z\n conv.v.i\n push.v local.a[]\n add.v.v\n pop.v.v local.s\n"},
      // a[i & 7] = a[i & 7] + i, and the same through dup.i of the index and pop.i.v.
      {"aacc", " pushlocal.v local.i\n pushint.e 7\n and.i.v\n conv.v.i\n push.v local.a[]\n"
               " pushlocal.v local.i\n add.v.v\n pushlocal.v local.i\n pushint.e 7\n and.i.v\n"
               " conv.v.i\n pop.v.v local.a[]\n"},
      {"adup", " pushlocal.v local.i\n pushint.e 7\n and.i.v\n conv.v.i\n dup.i 0\n"
               " push.v local.a[]\n pushlocal.v local.i\n add.v.v\n pop.i.v local.a[]\n"},
      // a[array_length(a)] = i and array_push(a, i) on an array that grows by one each pass.
      {"append", " pushlocal.v local.i\n pushlocal.v local.a\n call.i array_length 1\n conv.v.i\n"
                 " pop.v.v local.a[]\n"},
      {"apush", " pushlocal.v local.i\n pushlocal.v local.a\n call.i array_push 2\n popz.v\n"},
      // r = g[7]; s += r[i & 7]: a row of an array of arrays read out, then one of its items.
      {"nested", " pushint.e 7\n push.v local.g[]\n pop.v.v local.r\n pushlocal.v local.s\n"
                 " pushlocal.v local.i\n pushint.e 7\n and.i.v\n conv.v.i\n push.v local.r[]\n"
                 " add.v.v\n pop.v.v local.s\n"},
      // z = (z * 17 + 5) % 8; s += a[z]: an index made by a chain of whole-number steps.
      {"amod", " pushlocal.v local.z\n pushint.e 17\n mul.i.v\n pushint.e 5\n add.i.v\n push.i 8\n"
               " mod.i.v\n pop.v.v local.z\n pushlocal.v local.s\n pushlocal.v local.z\n conv.v.i\n"
               " push.v local.a[]\n add.v.v\n pop.v.v local.s\n"},
      // s += a[i & 7] where a is the script's argument.
      {"aarg", " pushlocal.v local.i\n pushlocal.v local.a\n call.i argread 2\n popz.v\n"},
      // argloop(a, N): the loop runs inside a script, s += a[k & 7] with a its argument (the
      // whole text is made below).
      {"aargloop", ""},
      // s = "ab" + "c" and string(i).
      {"concat", " push.v local.u\n push.s \"ab\"\n add.s.v\n push.s \"c\"\n add.s.v\n"
                 " pop.v.v local.t\n"},
      // s = abs(i): one built-in call with a plain argument and result.
      {"abscall", " pushlocal.v local.i\n call.i abs 1\n pop.v.v local.s\n"},
      {"numstr", " pushlocal.v local.i\n call.i string 1\n pop.v.v local.t\n"},
      // s += sqrt(i): a built-in of a local whose result is added on.
      {"sqrtlocal", " pushlocal.v local.s\n pushlocal.v local.i\n call.i sqrt 1\n add.v.v\n"
                    " pop.v.v local.s\n"},
      // s += floor(i * 0.3): a built-in call on a computed value, its result added on.
      {"floorexpr", " pushlocal.v local.s\n pushlocal.v local.i\n push.d 0.3\n mul.d.v\n"
                    " call.i floor 1\n add.v.v\n pop.v.v local.s\n"},
      // switch (i % 4) with three cases and a default, as dup.v / set eq / bt.
      {"switch", " pushlocal.v local.i\n pushint.e 4\n mod.i.v\n dup.v 0\n pushint.e 0\n"
                 " set.i.v eq\n bt sw0\n dup.v 0\n pushint.e 1\n set.i.v eq\n bt sw1\n"
                 " dup.v 0\n pushint.e 2\n set.i.v eq\n bt sw1\n b swd\nsw0:\n"
                 " pushlocal.v local.s\n pushint.e 1\n add.i.v\n pop.v.v local.s\n b swe\nsw1:\n"
                 " pushlocal.v local.s\n pushint.e 3\n add.i.v\n pop.v.v local.s\n b swe\nswd:\n"
                 " pushlocal.v local.s\n pushint.e 7\n add.i.v\n pop.v.v local.s\nswe:\n popz.v\n"},
      // self.x += self.s under its own name (the map keeps the first "builtin" above).
      {"selfx", " push.v self.x\n push.v self.s\n add.v.v\n pop.v.v self.x\n"},
      // self.x += self.h; self.y += self.v: built-in x and y beside own variables.
      {"move", " push.v self.x\n push.v self.h\n add.v.v\n pop.v.v self.x\n push.v self.y\n"
               " push.v self.v\n add.v.v\n pop.v.v self.y\n"},
      // The same two updates of own variables (self.a += self.h; self.b += self.v): the
      // neighbour shape the built-in one is measured against.
      {"moveown", " push.v self.a\n push.v self.h\n add.v.v\n pop.v.v self.a\n push.v self.b\n"
                  " push.v self.v\n add.v.v\n pop.v.v self.b\n"},
      // self.x += 0.5; self.y -= 1: built-in x and y updated by constants.
      {"movek", " push.v self.x\n push.d 0.5\n add.d.v\n pop.v.v self.x\n push.v self.y\n"
                " push.d 1\n sub.d.v\n pop.v.v self.y\n"},
      // p.px += p.vx; p.py += p.vy on a struct of four members.
      {"members", " pushlocal.v local.p\n push.v stacktop.px\n pushlocal.v local.p\n"
                  " push.v stacktop.vx\n add.v.v\n pushlocal.v local.p\n pop.v.v stacktop.px\n"
                  " pushlocal.v local.p\n push.v stacktop.py\n pushlocal.v local.p\n"
                  " push.v stacktop.vy\n add.v.v\n pushlocal.v local.p\n pop.v.v stacktop.py\n"},
  };
}

// Neighbour shapes: each algorithm spelled the ways a new user would write it (another bound,
// another accumulator, one more operator), so a shape that falls far behind its neighbours shows.
// 'setup' runs once after the standard locals; 'loop' replaces the standard loop (the lines from
// "top:" to "done:") when not empty, else 'body' goes into the standard one. N is the pass count,
// N2 twice it.
struct NeighbourShape {
  const char* setup;
  const char* body;
  const char* loop;
};

#define SUM_I " pushlocal.v local.s\n pushlocal.v local.i\n add.v.v\n pop.v.v local.s\n"
// p = a new struct whose total is 0.
#define STRUCT_P                                                       \
  "call.i @@NewObject@@ 0\n pop.v.v local.p\n push.d 0\n pushlocal.v local.p\n" \
  " pop.v.d stacktop.total\n"
// l = a new list holding 0 .. 7.
#define DS_LIST_L                                                                               \
  " call.i ds_list_create 0\n pop.v.v local.l\n pushint.e 0\n pop.v.i local.j\nlfill:\n"      \
  " pushlocal.v local.j\n pushlocal.v local.l\n call.i ds_list_add 2\n popz.v\n"              \
  " pushlocal.v local.j\n pushint.e 1\n add.i.v\n pop.v.v local.j\n pushlocal.v local.j\n"    \
  " pushint.e 8\n set.i.v lt\n bt lfill\n"
// m = a new map holding j under each key j of 0 .. 7.
#define DS_MAP_M                                                                                \
  " call.i ds_map_create 0\n pop.v.v local.m\n pushint.e 0\n pop.v.i local.j\nmfill:\n"      \
  " pushlocal.v local.j\n pushlocal.v local.j\n pushlocal.v local.m\n call.i ds_map_set 3\n"  \
  " popz.v\n pushlocal.v local.j\n pushint.e 1\n add.i.v\n pop.v.v local.j\n"               \
  " pushlocal.v local.j\n pushint.e 8\n set.i.v lt\n bt mfill\n"
// g = a new 8 x 8 grid of zeros.
#define DS_GRID_G                                                                               \
  " pushint.e 8\n conv.i.v\n pushint.e 8\n conv.i.v\n call.i ds_grid_create 2\n"            \
  " pop.v.v local.g\n"
#define NEXT_I " pushlocal.v local.i\n pushint.e 1\n add.i.v\n pop.v.v local.i\n"
// a = [0, 1, .. 7].
#define ARRAY_A                                                                                \
  " pushint.e 0\n pop.v.i local.j\nfill:\n pushlocal.v local.j\n pushlocal.v local.j\n conv.v.i\n" \
  " pop.v.v local.a[]\n pushlocal.v local.j\n pushint.e 1\n add.i.v\n pop.v.v local.j\n"         \
  " pushlocal.v local.j\n pushint.e 8\n set.i.v lt\n bt fill\n"

std::map<std::string, NeighbourShape> Neighbours() {
  return {
      // Loop bounds and forms around "local" (for i < N const, s += i).
      {"ble", {"", "", "top:\n pushlocal.v local.i\n push.i N\n set.i.v le\n bf done\n" SUM_I NEXT_I
                       " b top\ndone:\n"}},
      {"blocal", {" push.i N\n conv.i.v\n pop.v.v local.n\n", "",
                  "top:\n pushlocal.v local.i\n pushlocal.v local.n\n set.v.v lt\n bf done\n" SUM_I
                  NEXT_I " b top\ndone:\n"}},
      {"bglobal", {" push.i N\n conv.i.v\n pop.v.v global.n\n", "",
                   "top:\n pushlocal.v local.i\n pushglobal.v global.n\n set.v.v lt\n bf done\n" SUM_I
                   NEXT_I " b top\ndone:\n"}},
      {"bglobalv", {" push.i N\n conv.i.v\n pop.v.v global.n\n", "",
                    "top:\n pushlocal.v local.i\n push.v global.n\n set.v.v lt\n bf done\n" SUM_I
                    NEXT_I " b top\ndone:\n"}},
      {"bself", {" push.i N\n conv.i.v\n pop.v.v self.n\n", "",
                 "top:\n pushlocal.v local.i\n push.v self.n\n set.v.v lt\n bf done\n" SUM_I NEXT_I
                 " b top\ndone:\n"}},
      // The bound is the argument of the script the loop runs in.
      {"barg", {"", "",
                " push.i N\n conv.i.v\n call.i argbound 1\n popz.v\ndone:\n"}},
      // i < array_length(a) over an array of N items, and the same array made beside a constant
      // bound (blenref: what filling the array costs per pass, to subtract).
      {"blen", {" pushint.e 0\n conv.i.v\n push.i NM1\n pop.v.v local.a[]\n", "",
                "top:\n pushlocal.v local.i\n pushlocal.v local.a\n call.i array_length 1\n"
                " set.v.v lt\n bf done\n" SUM_I NEXT_I " b top\ndone:\n"}},
      {"blenref", {" pushint.e 0\n conv.i.v\n push.i NM1\n pop.v.v local.a[]\n", SUM_I, ""}},
      // The same bound of an array in the argument of the script the loop runs in, of a global's
      // array and of self's.
      {"blenarg", {" pushint.e 0\n conv.i.v\n push.i NM1\n pop.v.v local.a[]\n", "",
                   " pushlocal.v local.a\n call.i arglen 1\n popz.v\ndone:\n"}},
      {"blenglobal", {" pushint.e 0\n conv.i.v\n push.i NM1\n pop.v.v global.a[]\n", "",
                      "top:\n pushlocal.v local.i\n pushglobal.v global.a\n"
                      " call.i array_length 1\n set.v.v lt\n bf done\n" SUM_I NEXT_I
                      " b top\ndone:\n"}},
      {"blenself", {" pushint.e 0\n conv.i.v\n push.i NM1\n pop.v.v self.a[]\n", "",
                    "top:\n pushlocal.v local.i\n push.v self.a\n"
                    " call.i array_length 1\n set.v.v lt\n bf done\n" SUM_I NEXT_I
                    " b top\ndone:\n"}},
      {"bdown", {" push.i N\n conv.i.v\n pop.v.v local.i\n", "",
                 "top:\n pushlocal.v local.i\n pushint.e 0\n set.i.v gt\n bf done\n" SUM_I
                 " pushlocal.v local.i\n pushint.e 1\n sub.i.v\n pop.v.v local.i\n b top\ndone:\n"}},
      {"bstep2", {"", "", "top:\n pushlocal.v local.i\n push.i N2\n set.i.v lt\n bf done\n" SUM_I
                          " pushlocal.v local.i\n pushint.e 2\n add.i.v\n pop.v.v local.i\n"
                          " b top\ndone:\n"}},
      // while (i < N) { s += i; i += 1 } through += (dup-free), and do { } until (i >= N).
      {"bwhile", {"", "", "top:\n pushlocal.v local.i\n push.i N\n set.i.v lt\n bf done\n" SUM_I
                          " pushlocal.v local.i\n pushint.e 1\n add.i.v\n pop.v.v local.i\n"
                          " b top\ndone:\n"}},
      {"buntil", {"", "", "top:\n" SUM_I NEXT_I
                          " pushlocal.v local.i\n push.i N\n set.i.v ge\n bf top\ndone:\n"}},
      // repeat (N) { s += i; i += 1 }: the count kept on the stack.
      {"brepeat", {"", "", " push.i N\n dup.i 0\n pushint.e 0\n set.i.i le\n bt rdone\ntop:\n"
                           SUM_I NEXT_I " pushint.e 1\n sub.i.i\n dup.i 0\n conv.i.b\n bt top\n"
                           "rdone:\n popz.i\ndone:\n"}},
      // Accumulators: s = s + i (local/global/self ...) vs s = s + i * 2 vs s += i * 2 - 1.
      {"localx2", {"", " pushlocal.v local.s\n pushlocal.v local.i\n pushint.e 2\n mul.i.v\n"
                       " add.v.v\n pop.v.v local.s\n", ""}},
      {"localx21", {"", " pushlocal.v local.s\n pushlocal.v local.i\n pushint.e 2\n mul.i.v\n"
                        " pushint.e 1\n sub.i.v\n add.v.v\n pop.v.v local.s\n", ""}},
      {"globalx21", {"", " pushglobal.v global.g\n pushlocal.v local.i\n pushint.e 2\n mul.i.v\n"
                         " pushint.e 1\n sub.i.v\n add.v.v\n pop.v.v global.g\n", ""}},
      {"selfx21", {"", " push.v self.s\n pushlocal.v local.i\n pushint.e 2\n mul.i.v\n"
                       " pushint.e 1\n sub.i.v\n add.v.v\n pop.v.v self.s\n", ""}},
      {"other", {"", " push.v other.s\n pushlocal.v local.i\n add.v.v\n pop.v.v other.s\n", ""}},
      {"otherx2", {"", " push.v other.s\n pushlocal.v local.i\n pushint.e 2\n mul.i.v\n add.v.v\n"
                       " pop.v.v other.s\n", ""}},
      // o.s += i with o a local holding an instance id.
      {"inst", {" push.v self.id\n pop.v.v local.o\n",
                " pushlocal.v local.o\n push.v stacktop.s\n pushlocal.v local.i\n add.v.v\n"
                " pushlocal.v local.o\n pop.v.v stacktop.s\n", ""}},
      // with over a struct in a local (neighbour "struct": p.total += i) and over an object
      // index with one instance, the probe's own (neighbour "with": its id in a local).
      {"withstruct", {"call.i @@NewObject@@ 0\n pop.v.v local.p\n push.d 0\n pushlocal.v local.p\n"
                      " pop.v.d stacktop.total\n",
                      " pushlocal.v local.p\n push.i -9\n pushenv wend\nwbody:\n push.v self.total\n"
                      " pushlocal.v local.i\n add.v.v\n pop.v.v self.total\nwend:\n popenv wbody\n",
                      ""}},
      {"withobj", {"", " push.i 3\n pushenv wend\nwbody:\n push.v self.s\n pushlocal.v local.i\n"
                       " add.v.v\n pop.v.v self.s\nwend:\n popenv wbody\n", ""}},
      // with (p) over the value form (a struct alone, no kind) and with (self).
      {"withstructv", {"call.i @@NewObject@@ 0\n pop.v.v local.p\n push.d 0\n pushlocal.v local.p\n"
                       " pop.v.d stacktop.total\n",
                       " pushlocal.v local.p\n pushenv wend struct\nwbody:\n push.v self.total\n"
                       " pushlocal.v local.i\n add.v.v\n pop.v.v self.total\nwend:\n popenv wbody\n",
                       ""}},
      {"withself", {"", " pushint.e -1\n pushenv wend\nwbody:\n push.v self.s\n"
                        " pushlocal.v local.i\n add.v.v\n pop.v.v self.s\nwend:\n popenv wbody\n",
                    ""}},
      {"instx2", {" push.v self.id\n pop.v.v local.o\n",
                  " pushlocal.v local.o\n push.v stacktop.s\n pushlocal.v local.i\n pushint.e 2\n"
                  " mul.i.v\n add.v.v\n pushlocal.v local.o\n pop.v.v stacktop.s\n", ""}},
      // with (o) s += i: the body runs with o as self.
      {"with", {" push.v self.id\n pop.v.v local.o\n",
                " pushlocal.v local.o\n push.i -9\n pushenv wend\nwbody:\n push.v self.s\n"
                " pushlocal.v local.i\n add.v.v\n pop.v.v self.s\nwend:\n popenv wbody\n", ""}},
      {"structx2", {"call.i @@NewObject@@ 0\n pop.v.v local.p\n push.d 0\n conv.d.v\n"
                    " pushlocal.v local.p\n pop.v.v stacktop.total\n",
                    " pushlocal.v local.p\n push.v stacktop.total\n pushlocal.v local.i\n"
                    " pushint.e 2\n mul.i.v\n add.v.v\n pushlocal.v local.p\n"
                    " pop.v.v stacktop.total\n", ""}},
      // a[k] = a[k] + i (k a local), in a local, self and global array, and with i * 2.
      {"aelem", {" pushint.e 0\n conv.i.v\n pushint.e 7\n pop.v.v local.a[]\n pushint.e 3\n"
                 " pop.v.i local.k\n",
                 " pushlocal.v local.k\n conv.v.i\n push.v local.a[]\n pushlocal.v local.i\n"
                 " add.v.v\n pushlocal.v local.k\n conv.v.i\n pop.v.v local.a[]\n", ""}},
      {"aelemx2", {" pushint.e 0\n conv.i.v\n pushint.e 7\n pop.v.v local.a[]\n pushint.e 3\n"
                   " pop.v.i local.k\n",
                   " pushlocal.v local.k\n conv.v.i\n push.v local.a[]\n pushlocal.v local.i\n"
                   " pushint.e 2\n mul.i.v\n add.v.v\n pushlocal.v local.k\n conv.v.i\n"
                   " pop.v.v local.a[]\n", ""}},
      {"aself", {" pushint.e 0\n conv.i.v\n pushint.e 7\n pop.v.v self.a[]\n pushint.e 3\n"
                 " pop.v.i local.k\n",
                 " pushlocal.v local.k\n conv.v.i\n push.v self.a[]\n pushlocal.v local.i\n"
                 " add.v.v\n pushlocal.v local.k\n conv.v.i\n pop.v.v self.a[]\n", ""}},
      {"aglobal", {" pushint.e 0\n conv.i.v\n pushint.e 7\n pop.v.v global.a[]\n pushint.e 3\n"
                   " pop.v.i local.k\n",
                   " pushlocal.v local.k\n conv.v.i\n push.v global.a[]\n pushlocal.v local.i\n"
                   " add.v.v\n pushlocal.v local.k\n conv.v.i\n pop.v.v global.a[]\n", ""}},
      // The switch shape's choice as an if / else if chain on k = i % 4.
      {"ifchain", {"", " pushlocal.v local.i\n pushint.e 4\n mod.i.v\n pop.v.v local.k\n"
                       " pushlocal.v local.k\n pushint.e 0\n set.i.v eq\n bf if1\n"
                       " pushlocal.v local.s\n pushint.e 1\n add.i.v\n pop.v.v local.s\n b ife\n"
                       "if1:\n pushlocal.v local.k\n pushint.e 1\n set.i.v eq\n bf if2\n"
                       " pushlocal.v local.s\n pushint.e 3\n add.i.v\n pop.v.v local.s\n b ife\n"
                       "if2:\n pushlocal.v local.k\n pushint.e 2\n set.i.v eq\n bf if3\n"
                       " pushlocal.v local.s\n pushint.e 3\n add.i.v\n pop.v.v local.s\n b ife\n"
                       "if3:\n pushlocal.v local.s\n pushint.e 7\n add.i.v\n pop.v.v local.s\n"
                       "ife:\n", ""}},
      // s += i op constant: real modulo, division by a whole and a real number, whole division,
      // multiplication by a real.
      {"modr", {"", " pushlocal.v local.s\n pushlocal.v local.i\n push.d 7.5\n mod.d.v\n add.v.v\n"
                    " pop.v.v local.s\n", ""}},
      {"div", {"", " pushlocal.v local.s\n pushlocal.v local.i\n pushint.e 7\n div.i.v\n add.v.v\n"
                   " pop.v.v local.s\n", ""}},
      {"divr", {"", " pushlocal.v local.s\n pushlocal.v local.i\n push.d 2.5\n div.d.v\n add.v.v\n"
                    " pop.v.v local.s\n", ""}},
      {"idiv", {"", " pushlocal.v local.s\n pushlocal.v local.i\n pushint.e 7\n rem.i.v\n add.v.v\n"
                    " pop.v.v local.s\n", ""}},
      {"mulr", {"", " pushlocal.v local.s\n pushlocal.v local.i\n push.d 0.5\n mul.d.v\n add.v.v\n"
                    " pop.v.v local.s\n", ""}},
      // t = u + "ab" and t = "n" + string(i).
      {"concat1", {" push.s \"xyz\"\n pop.v.s local.u\n",
                   " push.v local.u\n push.s \"ab\"\n add.s.v\n pop.v.v local.t\n", ""}},
      // s += 0.5 and s += 1: a real and a whole constant added on.
      {"addreal", {"", " pushlocal.v local.s\n push.d 0.5\n add.d.v\n pop.v.v local.s\n", ""}},
      {"addint", {"", " pushlocal.v local.s\n pushint.e 1\n add.i.v\n pop.v.v local.s\n", ""}},
      // Conditions around s += i: i & 1, i % 2 == 0, !(i & 1), i > 3 && i < N, i > 2.5, i > 2.
      {"ifbit", {"", " pushlocal.v local.i\n pushint.e 1\n and.i.v\n conv.v.b\n bf ns\n" SUM_I
                     "ns:\n", ""}},
      {"ifmod", {"", " pushlocal.v local.i\n pushint.e 2\n mod.i.v\n pushint.e 0\n set.i.v eq\n"
                     " bf ns\n" SUM_I "ns:\n", ""}},
      {"ifnot", {"", " pushlocal.v local.i\n pushint.e 1\n and.i.v\n conv.v.b\n not.b\n bf ns\n"
                     SUM_I "ns:\n", ""}},
      {"ifand", {"", " pushlocal.v local.i\n pushint.e 3\n set.i.v gt\n bf nf\n"
                     " pushlocal.v local.i\n push.i N\n set.i.v lt\n b ne\nnf:\n push.e 0\nne:\n"
                     " bf ns\n" SUM_I "ns:\n", ""}},
      {"ifreal", {"", " pushlocal.v local.i\n push.d 2.5\n set.d.v gt\n bf ns\n" SUM_I "ns:\n",
                  ""}},
      {"ifint", {"", " pushlocal.v local.i\n pushint.e 2\n set.i.v gt\n bf ns\n" SUM_I "ns:\n",
                 ""}},
      // s += max(i, 3), s += abs(i), s += sin(i): built-ins of two and one argument.
      {"max2", {"", " pushlocal.v local.s\n pushint.e 3\n conv.i.v\n pushlocal.v local.i\n"
                    " call.i max 2\n add.v.v\n pop.v.v local.s\n", ""}},
      {"absadd", {"", " pushlocal.v local.s\n pushlocal.v local.i\n call.i abs 1\n add.v.v\n"
                      " pop.v.v local.s\n", ""}},
      {"sinadd", {"", " pushlocal.v local.s\n pushlocal.v local.i\n call.i sin 1\n add.v.v\n"
                      " pop.v.v local.s\n", ""}},
      // s += real(u) with u a numeric text: the argument is never a plain value.
      {"realstr", {" push.s \"12\"\n conv.s.v\n pop.v.v local.u\n",
                   " pushlocal.v local.s\n pushlocal.v local.u\n call.i real 1\n add.v.v\n"
                   " pop.v.v local.s\n", ""}},
      // p.total += i with the struct p held in an instance variable, a global and an array
      // element (the neighbour: "struct", p a local).
      {"selfstruct", {"call.i @@NewObject@@ 0\n pop.v.v self.p\n push.d 0\n push.v self.p\n"
                      " pop.v.d stacktop.total\n",
                      " push.v self.p\n push.v stacktop.total\n pushlocal.v local.i\n add.v.v\n"
                      " push.v self.p\n pop.v.v stacktop.total\n", ""}},
      {"globalstruct", {"call.i @@NewObject@@ 0\n pop.v.v global.p\n push.d 0\n push.v global.p\n"
                        " pop.v.d stacktop.total\n",
                        " push.v global.p\n push.v stacktop.total\n pushlocal.v local.i\n"
                        " add.v.v\n push.v global.p\n pop.v.v stacktop.total\n", ""}},
      {"elemstruct", {"call.i @@NewObject@@ 0\n pop.v.v local.p\n push.d 0\n pushlocal.v local.p\n"
                      " pop.v.d stacktop.total\n pushlocal.v local.p\n pushint.e 3\n"
                      " pop.v.v local.a[]\n",
                      " pushint.e 3\n push.v local.a[]\n push.v stacktop.total\n"
                      " pushlocal.v local.i\n add.v.v\n pushint.e 3\n push.v local.a[]\n"
                      " pop.v.v stacktop.total\n", ""}},
      // The shapes a compiler makes of compound updates and of structs reached further away:
      // self.a[3].total += i (the array an instance variable), a[k].total += i (k a local), and
      // p.total += i with p held in self, in a[k] or an instance id in a local, each through dup.v
      // of the owner and a value-first store (neighbours: elemstruct, selfstruct, structdup, inst).
      {"selfelemstruct", {STRUCT_P " pushlocal.v local.p\n pushint.e 3\n pop.v.v self.a[]\n",
                          " pushint.e 3\n push.v self.a[]\n push.v stacktop.total\n"
                          " pushlocal.v local.i\n add.v.v\n pushint.e 3\n push.v self.a[]\n"
                          " pop.v.v stacktop.total\n", ""}},
      {"elemkstruct", {STRUCT_P " pushlocal.v local.p\n pushint.e 3\n pop.v.v local.a[]\n"
                       " pushint.e 3\n pop.v.i local.k\n",
                       " pushlocal.v local.k\n conv.v.i\n push.v local.a[]\n push.v stacktop.total\n"
                       " pushlocal.v local.i\n add.v.v\n pushlocal.v local.k\n conv.v.i\n"
                       " push.v local.a[]\n pop.v.v stacktop.total\n", ""}},
      {"selfstructdup", {"call.i @@NewObject@@ 0\n pop.v.v self.p\n push.d 0\n push.v self.p\n"
                         " pop.v.d stacktop.total\n",
                         " push.v self.p\n dup.v 0\n push.v stacktop.total\n pushlocal.v local.i\n"
                         " add.v.v\n pop.i.v stacktop.total\n", ""}},
      {"elemstructdup", {STRUCT_P " pushlocal.v local.p\n pushint.e 3\n pop.v.v local.a[]\n"
                         " pushint.e 3\n pop.v.i local.k\n",
                         " pushlocal.v local.k\n conv.v.i\n push.v local.a[]\n dup.v 0\n"
                         " push.v stacktop.total\n pushlocal.v local.i\n add.v.v\n"
                         " pop.i.v stacktop.total\n", ""}},
      {"instdup", {" push.v self.id\n pop.v.v local.o\n",
                   " pushlocal.v local.o\n dup.v 0\n push.v stacktop.s\n pushlocal.v local.i\n"
                   " add.v.v\n pop.i.v stacktop.s\n", ""}},
      // a[i & 7] = i with the index pushed first (pop.i.v) and last (pop.v.v).
      {"astorevf", {"", " pushlocal.v local.i\n pushint.e 7\n and.i.v\n conv.v.i\n"
                        " pushlocal.v local.i\n pop.i.v local.a[]\n", ""}},
      {"astore7", {"", " pushlocal.v local.i\n pushlocal.v local.i\n pushint.e 7\n and.i.v\n"
                       " conv.v.i\n pop.v.v local.a[]\n", ""}},
      // a[k] += i through dup.i of the index, of self's, other's and a global array (neighbours:
      // aself, aglobal), and other.a[k] = other.a[k] + i.
      {"aselfdup", {" pushint.e 0\n conv.i.v\n pushint.e 7\n pop.v.v self.a[]\n pushint.e 3\n"
                    " pop.v.i local.k\n",
                    " pushlocal.v local.k\n conv.v.i\n dup.i 0\n push.v self.a[]\n"
                    " pushlocal.v local.i\n add.v.v\n pop.i.v self.a[]\n", ""}},
      {"aglobaldup", {" pushint.e 0\n conv.i.v\n pushint.e 7\n pop.v.v global.a[]\n pushint.e 3\n"
                      " pop.v.i local.k\n",
                      " pushlocal.v local.k\n conv.v.i\n dup.i 0\n push.v global.a[]\n"
                      " pushlocal.v local.i\n add.v.v\n pop.i.v global.a[]\n", ""}},
      {"aother", {" pushint.e 0\n conv.i.v\n pushint.e 7\n pop.v.v other.a[]\n pushint.e 3\n"
                  " pop.v.i local.k\n",
                  " pushlocal.v local.k\n conv.v.i\n push.v other.a[]\n pushlocal.v local.i\n"
                  " add.v.v\n pushlocal.v local.k\n conv.v.i\n pop.v.v other.a[]\n", ""}},
      // s += p.px * p.py (two members of one struct) beside s += x * y (two locals).
      {"pxy", {STRUCT_P " push.d 1.5\n pushlocal.v local.p\n pop.v.d stacktop.px\n push.d 2\n"
                        " pushlocal.v local.p\n pop.v.d stacktop.py\n",
               " pushlocal.v local.s\n pushlocal.v local.p\n push.v stacktop.px\n"
               " pushlocal.v local.p\n push.v stacktop.py\n mul.v.v\n add.v.v\n pop.v.v local.s\n",
               ""}},
      // s += p.px + q.py (two structs), s += p.px * 2 + 1 and if (p.px > 3) s += i.
      {"pxq", {STRUCT_P " push.d 1.5\n pushlocal.v local.p\n pop.v.d stacktop.px\n"
                        " call.i @@NewObject@@ 0\n pop.v.v local.q\n push.d 2\n"
                        " pushlocal.v local.q\n pop.v.d stacktop.py\n",
               " pushlocal.v local.s\n pushlocal.v local.p\n push.v stacktop.px\n"
               " pushlocal.v local.q\n push.v stacktop.py\n add.v.v\n add.v.v\n pop.v.v local.s\n",
               ""}},
      {"pxk", {STRUCT_P " push.d 1.5\n pushlocal.v local.p\n pop.v.d stacktop.px\n",
               " pushlocal.v local.s\n pushlocal.v local.p\n push.v stacktop.px\n pushint.e 2\n"
               " mul.i.v\n pushint.e 1\n add.i.v\n add.v.v\n pop.v.v local.s\n",
               ""}},
      {"ifpx", {STRUCT_P " push.d 4.5\n pushlocal.v local.p\n pop.v.d stacktop.px\n",
                " pushlocal.v local.p\n push.v stacktop.px\n pushint.e 3\n set.i.v gt\n bf ns\n"
                SUM_I "ns:\n", ""}},
      {"xy", {" push.d 1.5\n pop.v.d local.x\n push.d 2\n pop.v.d local.y\n",
              " pushlocal.v local.s\n pushlocal.v local.x\n pushlocal.v local.y\n mul.v.v\n"
              " add.v.v\n pop.v.v local.s\n", ""}},
      // switch (k) with five cases and a default, k = i % 6 a local (neighbour: switch).
      {"switch5", {"", " pushlocal.v local.i\n pushint.e 6\n mod.i.v\n pop.v.v local.k\n"
                       " pushlocal.v local.k\n dup.v 0\n pushint.e 0\n set.i.v eq\n bt c0\n"
                       " dup.v 0\n pushint.e 1\n set.i.v eq\n bt c1\n dup.v 0\n pushint.e 2\n"
                       " set.i.v eq\n bt c2\n dup.v 0\n pushint.e 3\n set.i.v eq\n bt c1\n"
                       " dup.v 0\n pushint.e 4\n set.i.v eq\n bt c2\n b cd\nc0:\n"
                       " pushlocal.v local.s\n pushint.e 1\n add.i.v\n pop.v.v local.s\n b ce\nc1:\n"
                       " pushlocal.v local.s\n pushint.e 3\n add.i.v\n pop.v.v local.s\n b ce\nc2:\n"
                       " pushlocal.v local.s\n pushint.e 5\n add.i.v\n pop.v.v local.s\n b ce\ncd:\n"
                       " pushlocal.v local.s\n pushint.e 7\n add.i.v\n pop.v.v local.s\nce:\n"
                       " popz.v\n", ""}},
      // if (u == "abc") s += i, u a local string (neighbour: ifint).
      {"streq", {" push.s \"abc\"\n conv.s.v\n pop.v.v local.u\n",
                 " pushlocal.v local.u\n push.s \"abc\"\n set.s.v eq\n bf ns\n" SUM_I "ns:\n", ""}},
      // The same with u != "abd" (true), the constant first, two locals holding equal
      // strings of two records, and the truth stored: b = (u == "abc") beside b = (i > 2) (setint).
      {"strne", {" push.s \"abc\"\n conv.s.v\n pop.v.v local.u\n",
                 " pushlocal.v local.u\n push.s \"abd\"\n set.s.v ne\n bf ns\n" SUM_I "ns:\n", ""}},
      {"streqk", {" push.s \"abc\"\n conv.s.v\n pop.v.v local.u\n",
                  " push.s \"abc\"\n pushlocal.v local.u\n set.v.s eq\n bf ns\n" SUM_I "ns:\n",
                  ""}},
      {"streq2", {" push.s \"abc\"\n conv.s.v\n pop.v.v local.u\n push.s \"ab\"\n conv.s.v\n"
                  " push.s \"c\"\n conv.s.v\n add.v.v\n pop.v.v local.w\n",
                  " pushlocal.v local.u\n pushlocal.v local.w\n set.v.v eq\n bf ns\n" SUM_I "ns:\n",
                  ""}},
      {"streqset", {" push.s \"abc\"\n conv.s.v\n pop.v.v local.u\n",
                    " pushlocal.v local.u\n push.s \"abc\"\n set.s.v eq\n pop.v.b local.b\n", ""}},
      {"setint", {"", " pushlocal.v local.i\n pushint.e 2\n set.i.v gt\n pop.v.b local.b\n", ""}},
      // if (i > z) s += i with two number locals (neighbour of streq2).
      {"iflocals", {"", " pushlocal.v local.i\n pushlocal.v local.z\n set.v.v gt\n bf ns\n" SUM_I
                        "ns:\n", ""}},
      // if (i > 2 && z >= 0) s += i with both tests of locals (neighbour: ifand).
      {"ifand2", {"", " pushlocal.v local.i\n pushint.e 2\n set.i.v gt\n bf nf\n"
                      " pushlocal.v local.z\n pushint.e 0\n set.i.v ge\n b ne\nnf:\n push.e 0\nne:\n"
                      " bf ns\n" SUM_I "ns:\n", ""}},
      // s += -i and s = s - i.
      {"neg", {"", " pushlocal.v local.s\n pushlocal.v local.i\n neg.v\n add.v.v\n"
                   " pop.v.v local.s\n", ""}},
      {"sub", {"", " pushlocal.v local.s\n pushlocal.v local.i\n sub.v.v\n pop.v.v local.s\n", ""}},
      {"concatnum", {"", " push.s \"n\"\n pushlocal.v local.i\n call.i string 1\n add.v.s\n"
                         " pop.v.v local.t\n", ""}},
      // t = u + w and if (u == w) s += i with u and w local strings (neighbours: concat, streq):
      // steps whose operands are never numbers.
      {"strlocals", {" push.s \"ab\"\n conv.s.v\n pop.v.v local.u\n push.s \"c\"\n conv.s.v\n"
                     " pop.v.v local.w\n",
                     " pushlocal.v local.u\n pushlocal.v local.w\n add.v.v\n pop.v.v local.t\n", ""}},
      {"streqlocal", {" push.s \"ab\"\n conv.s.v\n pop.v.v local.u\n push.s \"c\"\n conv.s.v\n"
                      " pop.v.v local.w\n",
                      " pushlocal.v local.u\n pushlocal.v local.w\n set.v.v eq\n bf ns\n" SUM_I
                      "ns:\n", ""}},
      // Ordinary shapes beside their neighbours. x = lengthdir_x(d, a) and x = max(d, a).
      {"lendx", {" push.d 3\n pop.v.d local.d\n push.d 30\n pop.v.d local.a\n",
                 " pushlocal.v local.a\n pushlocal.v local.d\n call.i lengthdir_x 2\n"
                 " pop.v.v local.x\n", ""}},
      {"maxlocal", {" push.d 3\n pop.v.d local.d\n push.d 30\n pop.v.d local.a\n",
                    " pushlocal.v local.a\n pushlocal.v local.d\n call.i max 2\n"
                    " pop.v.v local.x\n", ""}},
      // if (a[i & 7] > m) m = a[i & 7], the array holding 0 .. 7 (neighbour: aread).
      {"amax", {ARRAY_A " push.d -1\n pop.v.d local.m\n",
                " pushlocal.v local.i\n pushint.e 7\n and.i.v\n conv.v.i\n push.v local.a[]\n"
                " pushlocal.v local.m\n set.v.v gt\n bf ns\n pushlocal.v local.i\n pushint.e 7\n"
                " and.i.v\n conv.v.i\n push.v local.a[]\n pop.v.v local.m\nns:\n", ""}},
      // s += a[i & 7] * 2 (neighbour: aread).
      {"adouble", {ARRAY_A, " pushlocal.v local.s\n pushlocal.v local.i\n pushint.e 7\n and.i.v\n"
                            " conv.v.i\n push.v local.a[]\n pushint.e 2\n mul.i.v\n add.v.v\n"
                            " pop.v.v local.s\n", ""}},
      // s += string_length(t), t a local string (neighbour: absadd).
      {"strlen", {" push.s \"hello\"\n conv.s.v\n pop.v.v local.t\n",
                  " pushlocal.v local.s\n pushlocal.v local.t\n call.i string_length 1\n"
                  " add.v.v\n pop.v.v local.s\n", ""}},
      // s += string_ord_at(t, 2), s += string_count(u, t), s += string_pos("l", t), and
      // c = string_char_at(t, 2) (neighbour: strlen).
      {"strordat", {" push.s \"hello\"\n conv.s.v\n pop.v.v local.t\n",
                    " pushlocal.v local.s\n pushint.e 2\n conv.i.v\n pushlocal.v local.t\n"
                    " call.i string_ord_at 2\n add.v.v\n pop.v.v local.s\n", ""}},
      {"strcount", {" push.s \"hello\"\n conv.s.v\n pop.v.v local.t\n push.s \"l\"\n conv.s.v\n"
                    " pop.v.v local.u\n",
                    " pushlocal.v local.s\n pushlocal.v local.t\n pushlocal.v local.u\n"
                    " call.i string_count 2\n add.v.v\n pop.v.v local.s\n", ""}},
      {"strpos", {" push.s \"hello\"\n conv.s.v\n pop.v.v local.t\n",
                  " pushlocal.v local.s\n pushlocal.v local.t\n push.s \"l\"\n conv.s.v\n"
                  " call.i string_pos 2\n add.v.v\n pop.v.v local.s\n", ""}},
      {"strcharat", {" push.s \"hello\"\n conv.s.v\n pop.v.v local.t\n",
                     " pushint.e 2\n conv.i.v\n pushlocal.v local.t\n call.i string_char_at 2\n"
                     " pop.v.v local.c\n", ""}},
      // global.g++ (neighbour: globalg, g += i).
      {"globalinc", {"", " pushglobal.v global.g\n pushint.e 1\n add.i.v\n pop.v.v global.g\n", ""}},
      // for (j = 0; j < 4; j++) s += a[j]: an inner loop of four passes (neighbour: four passes
      // of aread).
      {"innerfor", {ARRAY_A, " pushint.e 0\n pop.v.i local.j\ninner:\n pushlocal.v local.j\n"
                             " pushint.e 4\n set.i.v lt\n bf ns\n pushlocal.v local.s\n"
                             " pushlocal.v local.j\n conv.v.i\n push.v local.a[]\n add.v.v\n"
                             " pop.v.v local.s\n pushlocal.v local.j\n pushint.e 1\n add.i.v\n"
                             " pop.v.v local.j\n b inner\nns:\n", ""}},
      // s += i div 3 (neighbour: mod, s += i mod 7).
      {"div3", {"", " pushlocal.v local.s\n pushlocal.v local.i\n pushint.e 3\n rem.i.v\n add.v.v\n"
                    " pop.v.v local.s\n", ""}},
      // s += (i mod 2 == 0) ? 1 : 2 (neighbour: ifint).
      {"ternary", {"", " pushlocal.v local.s\n pushlocal.v local.i\n pushint.e 2\n mod.i.v\n"
                       " pushint.e 0\n set.i.v eq\n bf t2\n pushint.e 1\n conv.i.v\n b te\nt2:\n"
                       " pushint.e 2\n conv.i.v\nte:\n add.v.v\n pop.v.v local.s\n", ""}},
      // s += (i mod 2 == 0) ? i : z, the arms locals (neighbour: ifmod3).
      {"ternarylocals", {"", " pushlocal.v local.s\n pushlocal.v local.i\n pushint.e 2\n mod.i.v\n"
                             " pushint.e 0\n set.i.v eq\n bf t2\n pushlocal.v local.i\n b te\nt2:\n"
                             " pushlocal.v local.z\nte:\n add.v.v\n pop.v.v local.s\n", ""}},
      // x = i and x = 3: a value copied into a local (neighbour: empty).
      {"copylocal", {"", " pushlocal.v local.i\n pop.v.v local.x\n", ""}},
      {"storeconst", {"", " pushint.e 3\n conv.i.v\n pop.v.v local.x\n", ""}},
      // u = t with t a local holding a string (neighbour: copylocal).
      {"copystr", {" push.s \"hello\"\n conv.s.v\n pop.v.v local.t\n",
                   " pushlocal.v local.t\n pop.v.v local.u\n", ""}},
      // u = t, then u = w: each copy lets go of the other text (neighbour: copystr twice).
      {"copystr2", {" push.s \"hello\"\n conv.s.v\n pop.v.v local.t\n push.s \"world\"\n"
                    " conv.s.v\n pop.v.v local.w\n",
                    " pushlocal.v local.t\n pop.v.v local.u\n pushlocal.v local.w\n"
                    " pop.v.v local.u\n", ""}},
      // q = p with p a local holding a struct, read by push.l and by push.v (neighbour:
      // copylocal).
      {"copystruct", {"call.i @@NewObject@@ 0\n pop.v.v local.p\n",
                      " pushlocal.v local.p\n pop.v.v local.q\n", ""}},
      {"vcopystruct", {"call.i @@NewObject@@ 0\n pop.v.v local.p\n",
                       " push.v local.p\n pop.v.v local.q\n", ""}},
      // b = a with a a local holding an array, read by push.v (neighbour: vcopystruct).
      {"vcopyarray", {"pushint.e 0\n conv.i.v\n pushint.e 7\n pop.v.v local.a[]\n",
                      " push.v local.a\n pop.v.v local.b\n", ""}},
      // x = (i > 3) ? 1.5 : 2, stored straight into a local (neighbour: ifint).
      {"ternarystore", {"", " pushlocal.v local.i\n pushint.e 3\n set.i.v gt\n bf t2\n"
                            " push.d 1.5\n conv.d.v\n b te\nt2:\n pushint.e 2\n conv.i.v\nte:\n"
                            " pop.v.v local.x\n", ""}},
      // s += abs((i > 3) ? i : z), the value a built-in's argument (neighbour: ifabs).
      {"ternaryarg", {"", " pushlocal.v local.s\n pushlocal.v local.i\n pushint.e 3\n set.i.v gt\n"
                          " bf t2\n pushlocal.v local.i\n b te\nt2:\n pushlocal.v local.z\nte:\n"
                          " call.i abs 1\n add.v.v\n pop.v.v local.s\n", ""}},
      // if (i > 3) s += abs(i) (the neighbour of ternaryarg).
      {"ifabs", {"", " pushlocal.v local.i\n pushint.e 3\n set.i.v gt\n bf ns\n"
                     " pushlocal.v local.s\n pushlocal.v local.i\n call.i abs 1\n add.v.v\n"
                     " pop.v.v local.s\nns:\n", ""}},
      // if (i mod 3 == 0) s += i (neighbour: ifint).
      {"ifmod3", {"", " pushlocal.v local.i\n pushint.e 3\n mod.i.v\n pushint.e 0\n set.i.v eq\n"
                     " bf ns\n" SUM_I "ns:\n", ""}},
      // if (h > 2) s += i with h an instance variable (neighbour: ifint).
      {"instif", {" push.d 5\n pop.v.d self.h\n",
                  " push.v self.h\n pushint.e 2\n set.i.v gt\n bf ns\n" SUM_I "ns:\n", ""}},
      // x = i into the built-in instance variable x, and into an own one (neighbour: selfstore).
      {"selfxstore", {"", " pushlocal.v local.i\n pop.v.v self.x\n", ""}},
      {"selfstore", {"", " pushlocal.v local.i\n pop.v.v self.h\n", ""}},
      // p.add2(i, 1): a struct's method of two arguments (neighbour: method, one argument).
      {"method2", {"call.i @@NewObject@@ 0\n pop.v.v local.p\n push.i 100007\n conv.i.v\n"
                   " pushlocal.v local.p\n call.i method 2\n pushlocal.v local.p\n"
                   " pop.v.v stacktop.add\n",
                   " pushint.e 1\n conv.i.v\n pushlocal.v local.i\n pushlocal.v local.p\n dup.v 0\n"
                   " push.v stacktop.add\n callv.v 2\n popz.v\n", ""}},
      // s += point_distance(0, 0, i, 3), s += min(i, 3) + max(i, 5), s += sign(i - 5)
      // (neighbours: max2, absadd).
      {"pdist", {"", " pushlocal.v local.s\n pushint.e 3\n conv.i.v\n pushlocal.v local.i\n"
                     " pushint.e 0\n conv.i.v\n pushint.e 0\n conv.i.v\n call.i point_distance 4\n"
                     " add.v.v\n pop.v.v local.s\n", ""}},
      {"minmax", {"", " pushlocal.v local.s\n pushint.e 3\n conv.i.v\n pushlocal.v local.i\n"
                      " call.i min 2\n pushint.e 5\n conv.i.v\n pushlocal.v local.i\n"
                      " call.i max 2\n add.v.v\n add.v.v\n pop.v.v local.s\n", ""}},
      {"signsub", {"", " pushlocal.v local.s\n pushlocal.v local.i\n pushint.e 5\n sub.i.v\n"
                       " call.i sign 1\n add.v.v\n pop.v.v local.s\n", ""}},
      // A survey of ordinary statements, each beside a neighbour one change away (named in the
      // comment). x = i + z and x = i + 3 into a fresh local (local, addlocals); x = -i (neg);
      // x = i div 3 and x = i mod 2 (addkstore); x = g + i (addlocals); x = h * 2, h an instance
      // variable (addkstore).
      {"addlocals", {"", " pushlocal.v local.i\n pushlocal.v local.z\n add.v.v\n pop.v.v local.x\n",
                     ""}},
      {"addkstore", {"", " pushlocal.v local.i\n pushint.e 3\n add.i.v\n pop.v.v local.x\n", ""}},
      {"negstore", {"", " pushlocal.v local.i\n neg.v\n pop.v.v local.x\n", ""}},
      {"divstore", {"", " pushlocal.v local.i\n pushint.e 3\n rem.i.v\n pop.v.v local.x\n", ""}},
      {"modstore", {"", " pushlocal.v local.i\n pushint.e 2\n mod.i.v\n pop.v.v local.x\n", ""}},
      {"globaladd", {"", " pushglobal.v global.g\n pushlocal.v local.i\n add.v.v\n"
                         " pop.v.v local.x\n", ""}},
      {"selfread", {" push.d 5\n pop.v.d self.h\n",
                    " push.v self.h\n pushint.e 2\n mul.i.v\n pop.v.v local.x\n", ""}},
      // x = z++ and x = ++z (neighbour: copyinc, x = z; z += 1).
      {"postinc", {"", " pushlocal.v local.z\n dup.v 0\n pushint.e 1\n add.i.v\n pop.v.v local.z\n"
                       " pop.v.v local.x\n", ""}},
      {"preinc", {"", " pushlocal.v local.z\n pushint.e 1\n add.i.v\n dup.v 0\n pop.v.v local.z\n"
                      " pop.v.v local.x\n", ""}},
      {"copyinc", {"", " pushlocal.v local.z\n pop.v.v local.x\n pushlocal.v local.z\n"
                       " pushint.e 1\n add.i.v\n pop.v.v local.z\n", ""}},
      // The incremented value used again: s += ++z (neighbour incadd: z += 1; s += z),
      // g = ++z (incglobal: z += 1; g = z), self.h = ++self.k (copyincself: self.h = self.k;
      // self.k += 1) and a[k] = z++ (copyincelem: a[k] = z; z += 1).
      {"preincadd", {"", " pushlocal.v local.s\n pushlocal.v local.z\n pushint.e 1\n add.i.v\n"
                         " dup.v 0\n pop.v.v local.z\n add.v.v\n pop.v.v local.s\n", ""}},
      {"incadd", {"", " pushlocal.v local.z\n pushint.e 1\n add.i.v\n pop.v.v local.z\n"
                      " pushlocal.v local.s\n pushlocal.v local.z\n add.v.v\n pop.v.v local.s\n",
                  ""}},
      {"preincglobal", {"", " pushlocal.v local.z\n pushint.e 1\n add.i.v\n dup.v 0\n"
                            " pop.v.v local.z\n pop.v.v global.g\n", ""}},
      {"incglobal", {"", " pushlocal.v local.z\n pushint.e 1\n add.i.v\n pop.v.v local.z\n"
                         " pushlocal.v local.z\n pop.v.v global.g\n", ""}},
      {"preincself", {" push.d 0\n pop.v.d self.k\n",
                      " push.v self.k\n pushint.e 1\n add.i.v\n dup.v 0\n pop.v.v self.k\n"
                      " pop.v.v self.h\n", ""}},
      {"copyincself", {" push.d 0\n pop.v.d self.k\n",
                       " push.v self.k\n pop.v.v self.h\n push.v self.k\n pushint.e 1\n"
                       " add.i.v\n pop.v.v self.k\n", ""}},
      {"postincelem", {" pushint.e 3\n pop.v.i local.k\n" ARRAY_A,
                       " pushlocal.v local.z\n dup.v 0\n pushint.e 1\n add.i.v\n"
                       " pop.v.v local.z\n pushlocal.v local.k\n conv.v.i\n pop.v.v local.a[]\n",
                       ""}},
      {"copyincelem", {" pushint.e 3\n pop.v.i local.k\n" ARRAY_A,
                       " pushlocal.v local.z\n pushlocal.v local.k\n conv.v.i\n pop.v.v local.a[]\n"
                       " pushlocal.v local.z\n pushint.e 1\n add.i.v\n pop.v.v local.z\n", ""}},
      // s -= z++ (copyincsub: s -= z; z += 1), s += (z += 2) (incadd), a[k] = ++z
      // (copyincelem), self.h += ++z (incself: z += 1; self.h += z), g += z++ (copyincglobal:
      // g += z; z += 1) and p.total += ++z (incstruct: z += 1; p.total += z).
      {"postincsub", {"", " pushlocal.v local.s\n pushlocal.v local.z\n dup.v 0\n pushint.e 1\n"
                          " add.i.v\n pop.v.v local.z\n sub.v.v\n pop.v.v local.s\n", ""}},
      {"copyincsub", {"", " pushlocal.v local.s\n pushlocal.v local.z\n sub.v.v\n pop.v.v local.s\n"
                          " pushlocal.v local.z\n pushint.e 1\n add.i.v\n pop.v.v local.z\n", ""}},
      {"addinadd", {"", " pushlocal.v local.s\n pushlocal.v local.z\n pushint.e 2\n add.i.v\n"
                        " dup.v 0\n pop.v.v local.z\n add.v.v\n pop.v.v local.s\n", ""}},
      {"preincelem", {" pushint.e 3\n pop.v.i local.k\n" ARRAY_A,
                      " pushlocal.v local.z\n pushint.e 1\n add.i.v\n dup.v 0\n pop.v.v local.z\n"
                      " pushlocal.v local.k\n conv.v.i\n pop.v.v local.a[]\n", ""}},
      {"selfpreinc", {" push.d 0\n pop.v.d self.h\n",
                      " push.v self.h\n pushlocal.v local.z\n pushint.e 1\n add.i.v\n dup.v 0\n"
                      " pop.v.v local.z\n add.v.v\n pop.v.v self.h\n", ""}},
      {"incself", {" push.d 0\n pop.v.d self.h\n",
                   " pushlocal.v local.z\n pushint.e 1\n add.i.v\n pop.v.v local.z\n"
                   " push.v self.h\n pushlocal.v local.z\n add.v.v\n pop.v.v self.h\n", ""}},
      {"globalpostinc", {" push.d 0\n pop.v.d global.g\n",
                         " pushglobal.v global.g\n pushlocal.v local.z\n dup.v 0\n pushint.e 1\n"
                         " add.i.v\n pop.v.v local.z\n add.v.v\n pop.v.v global.g\n", ""}},
      {"copyincglobal", {" push.d 0\n pop.v.d global.g\n",
                         " pushglobal.v global.g\n pushlocal.v local.z\n add.v.v\n"
                         " pop.v.v global.g\n pushlocal.v local.z\n pushint.e 1\n add.i.v\n"
                         " pop.v.v local.z\n", ""}},
      // self.h += z++ (neighbour copyaddself: self.h += z; z += 1), s += z++ * 2 (copyincmul:
      // s += z * 2; z += 1) and x = z-- (copydec: x = z; z -= 1).
      {"selfpostinc", {" push.d 0\n pop.v.d self.h\n",
                       " push.v self.h\n pushlocal.v local.z\n dup.v 0\n pushint.e 1\n add.i.v\n"
                       " pop.v.v local.z\n add.v.v\n pop.v.v self.h\n", ""}},
      {"copyaddself", {" push.d 0\n pop.v.d self.h\n",
                       " push.v self.h\n pushlocal.v local.z\n add.v.v\n pop.v.v self.h\n"
                       " pushlocal.v local.z\n pushint.e 1\n add.i.v\n pop.v.v local.z\n", ""}},
      {"postincmul", {"", " pushlocal.v local.s\n pushlocal.v local.z\n dup.v 0\n pushint.e 1\n"
                          " add.i.v\n pop.v.v local.z\n pushint.e 2\n mul.i.v\n add.v.v\n"
                          " pop.v.v local.s\n", ""}},
      {"copyincmul", {"", " pushlocal.v local.s\n pushlocal.v local.z\n pushint.e 2\n mul.i.v\n"
                          " add.v.v\n pop.v.v local.s\n pushlocal.v local.z\n pushint.e 1\n"
                          " add.i.v\n pop.v.v local.z\n", ""}},
      {"postdec", {"", " pushlocal.v local.z\n dup.v 0\n pushint.e 1\n sub.i.v\n pop.v.v local.z\n"
                       " pop.v.v local.x\n", ""}},
      {"copydec", {"", " pushlocal.v local.z\n pop.v.v local.x\n pushlocal.v local.z\n"
                       " pushint.e 1\n sub.i.v\n pop.v.v local.z\n", ""}},
      {"structpreinc", {STRUCT_P,
                        " pushlocal.v local.p\n push.v stacktop.total\n pushlocal.v local.z\n"
                        " pushint.e 1\n add.i.v\n dup.v 0\n pop.v.v local.z\n add.v.v\n"
                        " pushlocal.v local.p\n pop.v.v stacktop.total\n", ""}},
      {"incstruct", {STRUCT_P,
                     " pushlocal.v local.z\n pushint.e 1\n add.i.v\n pop.v.v local.z\n"
                     " pushlocal.v local.p\n push.v stacktop.total\n pushlocal.v local.z\n"
                     " add.v.v\n pushlocal.v local.p\n pop.v.v stacktop.total\n", ""}},
      // if (i > p.px), if (h < i) with h an instance variable on the left (iflocals), and
      // with (other) s += i (self; with: its id in a local).
      {"cmpmember", {STRUCT_P " push.d 4.5\n pushlocal.v local.p\n pop.v.d stacktop.px\n",
                     " pushlocal.v local.i\n pushlocal.v local.p\n push.v stacktop.px\n"
                     " set.v.v gt\n bf ns\n" SUM_I "ns:\n", ""}},
      {"cmpselfleft", {" push.d 5\n pop.v.d self.h\n",
                       " push.v self.h\n pushlocal.v local.i\n set.v.v lt\n bf ns\n" SUM_I
                       "ns:\n", ""}},
      {"withother", {"", " pushint.e -2\n pushenv wend\nwbody:\n push.v self.s\n"
                         " pushlocal.v local.i\n add.v.v\n pop.v.v self.s\nwend:\n popenv wbody\n",
                     ""}},
      // self.s += 1 (self), self.s -= 1 (selfinc), s -= 1 (addint), s *= 0.999 (addreal),
      // s /= 2 (addint).
      {"selfinc", {"", " push.v self.s\n pushint.e 1\n add.i.v\n pop.v.v self.s\n", ""}},
      {"selfdec", {"", " push.v self.s\n pushint.e 1\n sub.i.v\n pop.v.v self.s\n", ""}},
      {"localdec", {"", " pushlocal.v local.s\n pushint.e 1\n sub.i.v\n pop.v.v local.s\n", ""}},
      {"mulreal", {"", " pushlocal.v local.s\n push.d 0.999\n mul.d.v\n pop.v.v local.s\n", ""}},
      {"halve", {"", " pushlocal.v local.s\n pushint.e 2\n div.i.v\n pop.v.v local.s\n", ""}},
      // s += i * i (xy).
      {"sqri", {"", " pushlocal.v local.s\n pushlocal.v local.i\n pushlocal.v local.i\n mul.v.v\n"
                    " add.v.v\n pop.v.v local.s\n", ""}},
      // if (i > g), g a global, in both spellings of its push, if (i > h), h an instance variable,
      // and if (i == z) (iflocals).
      {"cmpglobal", {" push.d 5\n pop.v.d global.g\n",
                     " pushlocal.v local.i\n pushglobal.v global.g\n set.v.v gt\n bf ns\n" SUM_I
                     "ns:\n", ""}},
      {"cmpglobalv", {" push.d 5\n pop.v.d global.g\n",
                      " pushlocal.v local.i\n push.v global.g\n set.v.v gt\n bf ns\n" SUM_I
                      "ns:\n", ""}},
      {"cmpself", {" push.d 5\n pop.v.d self.h\n",
                   " pushlocal.v local.i\n push.v self.h\n set.v.v gt\n bf ns\n" SUM_I "ns:\n",
                   ""}},
      {"cmpeq", {"", " pushlocal.v local.i\n pushlocal.v local.z\n set.v.v eq\n bf ns\n" SUM_I
                     "ns:\n", ""}},
      // b = !b (setint) and if (!b) s += i (ifint), b a bool local.
      {"flipbool", {" pushint.e 0\n conv.i.b\n pop.v.b local.b\n",
                    " pushlocal.v local.b\n conv.v.b\n not.b\n pop.v.b local.b\n", ""}},
      {"ifnotb", {" pushint.e 0\n conv.i.b\n pop.v.b local.b\n",
                  " pushlocal.v local.b\n conv.v.b\n not.b\n bf ns\n" SUM_I "ns:\n", ""}},
      // if (a && b || c) s += i with bool locals a, b, c (ifand2).
      {"ifandor", {" pushint.e 1\n conv.i.b\n pop.v.b local.a\n pushint.e 0\n conv.i.b\n"
                   " pop.v.b local.b\n pushint.e 1\n conv.i.b\n pop.v.b local.c\n",
                   " pushlocal.v local.a\n conv.v.b\n bf f1\n pushlocal.v local.b\n conv.v.b\n"
                   " b j1\nf1:\n push.e 0\nj1:\n bt t2\n pushlocal.v local.c\n conv.v.b\n b j2\n"
                   "t2:\n push.e 1\nj2:\n bf ns\n" SUM_I "ns:\n", ""}},
      // if (i mod 2 == 0) s += i else s -= i (ifmod).
      {"ifelse", {"", " pushlocal.v local.i\n pushint.e 2\n mod.i.v\n pushint.e 0\n set.i.v eq\n"
                      " bf el\n" SUM_I " b ee\nel:\n pushlocal.v local.s\n pushlocal.v local.i\n"
                      " sub.v.v\n pop.v.v local.s\nee:\n", ""}},
      // Built-ins of the kind tests and conditions: s += is_real(i), s += irandom(10),
      // s += array_length(a) (absadd); if (is_real(i)) and if (array_length(a) > 3) (ifabs2:
      // if (abs(i) > 2)); n = string_length(t) (abscall); if (typeof(i) == "number") (streq).
      {"isreal", {"", " pushlocal.v local.s\n pushlocal.v local.i\n call.i is_real 1\n add.v.v\n"
                      " pop.v.v local.s\n", ""}},
      {"irandom", {"", " pushlocal.v local.s\n pushint.e 10\n conv.i.v\n call.i irandom 1\n"
                       " add.v.v\n pop.v.v local.s\n", ""}},
      {"alenadd", {ARRAY_A, " pushlocal.v local.s\n pushlocal.v local.a\n call.i array_length 1\n"
                            " add.v.v\n pop.v.v local.s\n", ""}},
      {"ifisreal", {"", " pushlocal.v local.i\n call.i is_real 1\n conv.v.b\n bf ns\n" SUM_I
                        "ns:\n", ""}},
      {"ifabs2", {"", " pushlocal.v local.i\n call.i abs 1\n pushint.e 2\n set.i.v gt\n bf ns\n"
                      SUM_I "ns:\n", ""}},
      {"alencond", {ARRAY_A, " pushlocal.v local.a\n call.i array_length 1\n pushint.e 3\n"
                             " set.i.v gt\n bf ns\n" SUM_I "ns:\n", ""}},
      {"strlenstore", {" push.s \"hello\"\n conv.s.v\n pop.v.v local.t\n",
                       " pushlocal.v local.t\n call.i string_length 1\n pop.v.v local.n\n", ""}},
      {"typeofeq", {"", " pushlocal.v local.i\n call.i typeof 1\n push.s \"number\"\n set.s.v eq\n"
                        " bf ns\n" SUM_I "ns:\n", ""}},
      // if (string_char_at(t, 2) == "l") s += i (neighbours: streq, ordateq).
      {"charateq", {" push.s \"hello\"\n conv.s.v\n pop.v.v local.t\n",
                    " pushint.e 2\n conv.i.v\n pushlocal.v local.t\n call.i string_char_at 2\n"
                    " push.s \"l\"\n set.s.v eq\n bf ns\n" SUM_I "ns:\n", ""}},
      // if (string_ord_at(t, 2) == 108) s += i: the same call giving a number (charateq).
      {"ordateq", {" push.s \"hello\"\n conv.s.v\n pop.v.v local.t\n",
                   " pushint.e 2\n conv.i.v\n pushlocal.v local.t\n call.i string_ord_at 2\n"
                   " pushint.e 108\n set.i.v eq\n bf ns\n" SUM_I "ns:\n", ""}},
      // Built-ins of three arguments: s += clamp(i, 0, 100), s += choose(1, 2, 3) (max2) and
      // x = lerp(x, i, 0.1) (maxlocal).
      {"clamp", {"", " pushlocal.v local.s\n pushint.e 100\n conv.i.v\n pushint.e 0\n conv.i.v\n"
                     " pushlocal.v local.i\n call.i clamp 3\n add.v.v\n pop.v.v local.s\n", ""}},
      {"choose", {"", " pushlocal.v local.s\n pushint.e 3\n conv.i.v\n pushint.e 2\n conv.i.v\n"
                      " pushint.e 1\n conv.i.v\n call.i choose 3\n add.v.v\n pop.v.v local.s\n",
                  ""}},
      {"lerp", {" push.d 0\n pop.v.d local.x\n",
                " push.d 0.1\n conv.d.v\n pushlocal.v local.i\n pushlocal.v local.x\n"
                " call.i lerp 3\n pop.v.v local.x\n", ""}},
      // Stores from other places: self.h = other.v and self.x = other.x (selfstore, selfxstore),
      // g = i into a global (selfstore).
      {"selfother", {" push.d 5\n pop.v.d other.v\n", " push.v other.v\n pop.v.v self.h\n", ""}},
      {"selfxother", {"", " push.v other.x\n pop.v.v self.x\n", ""}},
      {"globalstore", {"", " pushlocal.v local.i\n pop.v.v global.g\n", ""}},
      // switch (t) on a local string of two cases and a default, beside the same switch (k) on a
      // number local.
      {"switchstr", {" push.s \"c\"\n conv.s.v\n pop.v.v local.t\n",
                     " pushlocal.v local.t\n dup.v 0\n push.s \"a\"\n set.s.v eq\n bt c0\n"
                     " dup.v 0\n push.s \"b\"\n set.s.v eq\n bt c1\n b cd\nc0:\n"
                     " pushlocal.v local.s\n pushint.e 1\n add.i.v\n pop.v.v local.s\n b ce\nc1:\n"
                     " pushlocal.v local.s\n pushint.e 3\n add.i.v\n pop.v.v local.s\n b ce\ncd:\n"
                     " pushlocal.v local.s\n pushint.e 7\n add.i.v\n pop.v.v local.s\nce:\n"
                     " popz.v\n", ""}},
      {"switchk", {" pushint.e 2\n pop.v.i local.k\n",
                   " pushlocal.v local.k\n dup.v 0\n pushint.e 0\n set.i.v eq\n bt c0\n"
                   " dup.v 0\n pushint.e 1\n set.i.v eq\n bt c1\n b cd\nc0:\n"
                   " pushlocal.v local.s\n pushint.e 1\n add.i.v\n pop.v.v local.s\n b ce\nc1:\n"
                   " pushlocal.v local.s\n pushint.e 3\n add.i.v\n pop.v.v local.s\n b ce\ncd:\n"
                   " pushlocal.v local.s\n pushint.e 7\n add.i.v\n pop.v.v local.s\nce:\n"
                   " popz.v\n", ""}},
      // Inner loops of four passes of s += i: for, repeat and while (true) with a break.
      {"innerforsum", {"", " pushint.e 0\n pop.v.i local.j\ninner:\n pushlocal.v local.j\n"
                           " pushint.e 4\n set.i.v lt\n bf ns\n" SUM_I " pushlocal.v local.j\n"
                           " pushint.e 1\n add.i.v\n pop.v.v local.j\n b inner\nns:\n", ""}},
      {"innerrepeat", {"", " pushint.e 4\n dup.i 0\n pushint.e 0\n set.i.i le\n bt rdone\nr:\n"
                           SUM_I " pushint.e 1\n sub.i.i\n dup.i 0\n conv.i.b\n bt r\nrdone:\n"
                           " popz.i\n", ""}},
      {"innerwhile", {"", " pushint.e 0\n pop.v.i local.j\nw:\n pushint.e 1\n conv.i.b\n bf ns\n"
                          " pushlocal.v local.j\n pushint.e 4\n set.i.v ge\n bf wb\n b ns\nwb:\n"
                          SUM_I " pushlocal.v local.j\n pushint.e 1\n add.i.v\n pop.v.v local.j\n"
                          " b w\nns:\n", ""}},
      // The main loop left by a return, and by a break out of while (true) (local).
      {"loopret", {"", "", "top:\n pushlocal.v local.i\n push.i N\n set.i.v ge\n bf go\n"
                           " pushlocal.v local.s\n ret.v\ngo:\n" SUM_I NEXT_I " b top\ndone:\n"}},
      {"loopbreak", {"", "", "top:\n pushint.e 1\n conv.i.b\n bf done\n pushlocal.v local.i\n"
                             " push.i N\n set.i.v ge\n bf go\n b done\ngo:\n" SUM_I NEXT_I
                             " b top\ndone:\n"}},
      // if (b) s += i, b a bool local (ifint).
      {"ifb", {" pushint.e 1\n conv.i.b\n pop.v.b local.b\n",
               " pushlocal.v local.b\n conv.v.b\n bf ns\n" SUM_I "ns:\n", ""}},
      // s = getpx(p): a script returning a member of the struct it is given (call).
      {"retmember", {STRUCT_P " push.d 1.5\n pushlocal.v local.p\n pop.v.d stacktop.px\n",
                     " pushlocal.v local.p\n call.i getpx 1\n pop.v.v local.s\n", ""}},
      // x = p.px, a struct's member copied into a local (copylocal).
      {"pxstore", {STRUCT_P " push.d 1.5\n pushlocal.v local.p\n pop.v.d stacktop.px\n",
                   " pushlocal.v local.p\n push.v stacktop.px\n pop.v.v local.x\n", ""}},
      // A second survey. Built-ins of more arguments: s += min(i, 3, z) and max(i, 3, 5)
      // (max2), s += lengthdir_x(3, i) (max2), self.x += lengthdir_x(3, i) (lendxadd),
      // s += point_direction(0, 0, i, 3) (pdist), s += round(i * 0.3) (floorexpr),
      // s += power(i, 2) (sqri).
      {"min3", {"", " pushlocal.v local.s\n pushlocal.v local.z\n pushint.e 3\n conv.i.v\n"
                    " pushlocal.v local.i\n call.i min 3\n add.v.v\n pop.v.v local.s\n", ""}},
      {"max3", {"", " pushlocal.v local.s\n pushint.e 5\n conv.i.v\n pushint.e 3\n conv.i.v\n"
                    " pushlocal.v local.i\n call.i max 3\n add.v.v\n pop.v.v local.s\n", ""}},
      {"lendxadd", {"", " pushlocal.v local.s\n pushlocal.v local.i\n pushint.e 3\n conv.i.v\n"
                        " call.i lengthdir_x 2\n add.v.v\n pop.v.v local.s\n", ""}},
      {"selflendx", {"", " push.v self.x\n pushlocal.v local.i\n pushint.e 3\n conv.i.v\n"
                         " call.i lengthdir_x 2\n add.v.v\n pop.v.v self.x\n", ""}},
      {"pdir", {"", " pushlocal.v local.s\n pushint.e 3\n conv.i.v\n pushlocal.v local.i\n"
                    " pushint.e 0\n conv.i.v\n pushint.e 0\n conv.i.v\n"
                    " call.i point_direction 4\n add.v.v\n pop.v.v local.s\n", ""}},
      {"roundexpr", {"", " pushlocal.v local.s\n pushlocal.v local.i\n push.d 0.3\n mul.d.v\n"
                         " call.i round 1\n add.v.v\n pop.v.v local.s\n", ""}},
      {"powsq", {"", " pushlocal.v local.s\n pushint.e 2\n conv.i.v\n pushlocal.v local.i\n"
                     " call.i power 2\n add.v.v\n pop.v.v local.s\n", ""}},
      // Random numbers: s += random(1), random_range(1, 5), irandom_range(1, 5) (absadd, max2).
      {"random1", {"", " pushlocal.v local.s\n pushint.e 1\n conv.i.v\n call.i random 1\n"
                       " add.v.v\n pop.v.v local.s\n", ""}},
      {"randrange", {"", " pushlocal.v local.s\n pushint.e 5\n conv.i.v\n pushint.e 1\n"
                         " conv.i.v\n call.i random_range 2\n add.v.v\n pop.v.v local.s\n", ""}},
      {"irandrange", {"", " pushlocal.v local.s\n pushint.e 5\n conv.i.v\n pushint.e 1\n"
                          " conv.i.v\n call.i irandom_range 2\n add.v.v\n pop.v.v local.s\n",
                      ""}},
      // s += sqrt(x * x + y * y) (xy), x = clamp(x + 1, 0, 100) (clamp).
      {"sqrtxy", {" push.d 1.5\n pop.v.d local.x\n push.d 2\n pop.v.d local.y\n",
                  " pushlocal.v local.s\n pushlocal.v local.x\n pushlocal.v local.x\n mul.v.v\n"
                  " pushlocal.v local.y\n pushlocal.v local.y\n mul.v.v\n add.v.v\n"
                  " call.i sqrt 1\n add.v.v\n pop.v.v local.s\n", ""}},
      {"clampstore", {" push.d 0\n pop.v.d local.x\n",
                      " pushint.e 100\n conv.i.v\n pushint.e 0\n conv.i.v\n pushlocal.v local.x\n"
                      " pushint.e 1\n add.i.v\n call.i clamp 3\n pop.v.v local.x\n", ""}},
      // Strings: t = "a" + string(i) + "b" (concatnum), if (string_length(t) > 3) s += i
      // (alencond), u = string_upper(t) (numstr), if (is_undefined(u)) s += i (ifisreal).
      {"strcat3", {"", " push.s \"a\"\n pushlocal.v local.i\n call.i string 1\n add.v.s\n"
                       " push.s \"b\"\n add.s.v\n pop.v.v local.t\n", ""}},
      {"ifstrlen", {" push.s \"hello\"\n conv.s.v\n pop.v.v local.t\n",
                    " pushlocal.v local.t\n call.i string_length 1\n pushint.e 3\n set.i.v gt\n"
                    " bf ns\n" SUM_I "ns:\n", ""}},
      {"strupper", {" push.s \"hello\"\n conv.s.v\n pop.v.v local.t\n",
                    " pushlocal.v local.t\n call.i string_upper 1\n pop.v.v local.u\n", ""}},
      {"isundef", {"", " pushlocal.v local.i\n call.i is_undefined 1\n conv.v.b\n bf ns\n" SUM_I
                       "ns:\n", ""}},
      // b = [i, i], an array literal made each pass (create: a struct literal).
      {"newarray", {"", " pushlocal.v local.i\n pushlocal.v local.i\n call.i @@NewKXLArray@@ 2\n"
                        " pop.v.v local.b\n", ""}},
      // s = outer(i), a script calling leaf (callcall: s = leaf(leaf(i)), the same two calls);
      // p = mkpx(i), a script returning a new struct, then s += p.px (create); early(i), a
      // script left by exit (call).
      {"nestcall", {"", " pushlocal.v local.i\n call.i outer 1\n pop.v.v local.s\n", ""}},
      {"callcall", {"", " pushlocal.v local.i\n call.i leaf 1\n call.i leaf 1\n"
                        " pop.v.v local.s\n", ""}},
      {"retstruct", {"", " pushlocal.v local.i\n call.i mkpx 1\n pop.v.v local.p\n"
                         " pushlocal.v local.s\n pushlocal.v local.p\n push.v stacktop.px\n"
                         " add.v.v\n pop.v.v local.s\n", ""}},
      {"exitearly", {"", " pushlocal.v local.i\n call.i early 1\n popz.v\n", ""}},
      // repeat (n) of four passes of s += i, n a local (innerrepeat).
      {"repeatlocal", {" pushint.e 4\n pop.v.i local.n\n",
                       " pushlocal.v local.n\n conv.v.i\n dup.i 0\n pushint.e 0\n set.i.i le\n"
                       " bt rdone\nr:\n" SUM_I " pushint.e 1\n sub.i.i\n dup.i 0\n conv.i.b\n"
                       " bt r\nrdone:\n popz.i\n", ""}},
      // with (obj_player) over four instances (withobj: one).
      {"withobj4", {" push.i 3\n pushenv zend\nzbody:\n push.d 0\n pop.v.d self.s\nzend:\n"
                    " popenv zbody\n",
                    " push.i 3\n pushenv wend\nwbody:\n push.v self.s\n pushlocal.v local.i\n"
                    " add.v.v\n pop.v.v self.s\nwend:\n popenv wbody\n", ""}},
      // Built-in x read: s += self.x, s += other.x (selfhread: s += self.h), s += o.x (o an
      // instance id; instread: o.h).
      {"selfhread", {" push.d 5\n pop.v.d self.h\n",
                     " pushlocal.v local.s\n push.v self.h\n add.v.v\n pop.v.v local.s\n", ""}},
      {"selfxread", {"", " pushlocal.v local.s\n push.v self.x\n add.v.v\n pop.v.v local.s\n",
                     ""}},
      {"otherxread", {"", " pushlocal.v local.s\n push.v other.x\n add.v.v\n pop.v.v local.s\n",
                      ""}},
      {"instxread", {" push.v self.id\n pop.v.v local.o\n",
                     " pushlocal.v local.s\n pushlocal.v local.o\n push.v stacktop.x\n add.v.v\n"
                     " pop.v.v local.s\n", ""}},
      {"instread", {" push.v self.id\n pop.v.v local.o\n push.d 5\n pop.v.d self.h\n",
                    " pushlocal.v local.s\n pushlocal.v local.o\n push.v stacktop.h\n add.v.v\n"
                    " pop.v.v local.s\n", ""}},
      // self.h = lerp(self.h, i, 0.1) (lerp: a local).
      {"lerpself", {" push.d 0\n pop.v.d self.h\n",
                    " push.d 0.1\n conv.d.v\n pushlocal.v local.i\n push.v self.h\n"
                    " call.i lerp 3\n pop.v.v self.h\n", ""}},
      // A list of 0 .. 7: s += ds_list_find_value(l, i & 7) (aread), ds_list_set(l, i & 7, i)
      // (astore7); a map: s += ds_map_find_value(m, "a") (dslistread).
      {"dslistread", {DS_LIST_L, " pushlocal.v local.s\n pushlocal.v local.i\n pushint.e 7\n"
                                 " and.i.v\n pushlocal.v local.l\n call.i ds_list_find_value 2\n"
                                 " add.v.v\n pop.v.v local.s\n", ""}},
      {"dslistset", {DS_LIST_L, " pushlocal.v local.i\n pushlocal.v local.i\n pushint.e 7\n"
                                " and.i.v\n pushlocal.v local.l\n call.i ds_list_set 3\n popz.v\n",
                     ""}},
      {"dsmapread", {" call.i ds_map_create 0\n pop.v.v local.m\n pushint.e 5\n conv.i.v\n"
                     " push.s \"a\"\n conv.s.v\n pushlocal.v local.m\n call.i ds_map_set 3\n"
                     " popz.v\n",
                     " pushlocal.v local.s\n push.s \"a\"\n conv.s.v\n pushlocal.v local.m\n"
                     " call.i ds_map_find_value 2\n add.v.v\n pop.v.v local.s\n", ""}},
      // The key in a local (k = "a"), and a map of 0 .. 7 under the keys 0 .. 7 read and set at
      // i & 7.
      {"dsmapstr", {" call.i ds_map_create 0\n pop.v.v local.m\n pushint.e 5\n conv.i.v\n"
                    " push.s \"a\"\n conv.s.v\n pushlocal.v local.m\n call.i ds_map_set 3\n"
                    " popz.v\n push.s \"a\"\n pop.v.s local.k\n",
                    " pushlocal.v local.s\n pushlocal.v local.k\n pushlocal.v local.m\n"
                    " call.i ds_map_find_value 2\n add.v.v\n pop.v.v local.s\n", ""}},
      {"dsmapnum", {DS_MAP_M, " pushlocal.v local.s\n pushlocal.v local.i\n pushint.e 7\n"
                              " and.i.v\n pushlocal.v local.m\n call.i ds_map_find_value 2\n"
                              " add.v.v\n pop.v.v local.s\n", ""}},
      {"dsmapset", {DS_MAP_M, " pushlocal.v local.i\n pushlocal.v local.i\n pushint.e 7\n"
                              " and.i.v\n pushlocal.v local.m\n call.i ds_map_set 3\n popz.v\n",
                    ""}},
      // ds_list_add(l, i) on a growing list (apush), i < ds_list_size(l) over a list of N items
      // (blen), and an 8 x 8 grid: s += ds_grid_get(g, i & 7, 3), ds_grid_set(g, i & 7, 3, i).
      {"dslistadd", {" call.i ds_list_create 0\n pop.v.v local.l\n",
                     " pushlocal.v local.i\n pushlocal.v local.l\n call.i ds_list_add 2\n"
                     " popz.v\n", ""}},
      {"dslistlen", {" call.i ds_list_create 0\n pop.v.v local.l\n pushint.e 0\n conv.i.v\n"
                     " push.i NM1\n conv.i.v\n pushlocal.v local.l\n call.i ds_list_set 3\n"
                     " popz.v\n", "",
                     "top:\n pushlocal.v local.i\n pushlocal.v local.l\n call.i ds_list_size 1\n"
                     " set.v.v lt\n bf done\n" SUM_I NEXT_I " b top\ndone:\n"}},
      {"dsgridget", {DS_GRID_G, " pushlocal.v local.s\n pushint.e 3\n conv.i.v\n"
                                " pushlocal.v local.i\n pushint.e 7\n and.i.v\n"
                                " pushlocal.v local.g\n call.i ds_grid_get 3\n add.v.v\n"
                                " pop.v.v local.s\n", ""}},
      {"dsgridset", {DS_GRID_G, " pushlocal.v local.i\n pushint.e 3\n conv.i.v\n"
                                " pushlocal.v local.i\n pushint.e 7\n and.i.v\n"
                                " pushlocal.v local.g\n call.i ds_grid_set 4\n popz.v\n", ""}},
  };
}

#undef SUM_I
#undef NEXT_I
#undef STRUCT_P
#undef ARRAY_A
#undef DS_LIST_L
#undef DS_MAP_M
#undef DS_GRID_G

void BM_Probe(benchmark::State& state) {
  const char* shape = std::getenv("PROBE_SHAPE");
  const char* count = std::getenv("PROBE_N");
  if (shape == nullptr || count == nullptr) {
    for (auto _ : state) {}
    return;
  }
  MemoryManager::Init();  // as the runner starts: small blocks (string records) come from the pools
  test::StartVMWorld(8, Instance_RegisterVariables);
  g_GCCycle.multithreaded = g_GCCycle.multithreadedRequested = false;
  InstanceRegistry_Clear();
  RegisterMathBuiltins();  // method() among them
  Script_InstallHooks();    // function objects (constructors) run through the interpreter
  test::DefineObjectType(3, "obj_player", -1);
  test::TestRoom room(false);
  auto* self = new CInstance(0, 0, 100001, 3, false);
  room.Add(self);
  const std::string shapeName = shape;
  if (shapeName == "inst" || shapeName == "instx2" || shapeName == "instdup" ||
      shapeName == "instxread" || shapeName == "instread" || shapeName.starts_with("with")) {
    World_InstallHooks();  // o.s and with (o) find the instance by its id
  }
  if (shapeName == "withobj4") {
    for (int32_t n = 1; n < 4; ++n) room.Add(new CInstance(0, 0, 100001 + n, 3, false));
  }
  if (shapeName.starts_with("ds")) RegisterDataStructureBuiltins();
  std::string body = Bodies()[shape];
  std::string text = std::string(kHead) + body + kTail;
  const auto neighbours = Neighbours();
  if (const auto found = neighbours.find(shape); found != neighbours.end()) {
    const NeighbourShape& n = found->second;
    const std::string head = kHead;
    const std::string tail = kTail;
    const size_t loopAt = head.find("top:");
    const size_t doneAt = tail.find("done:");
    text = n.loop[0] != '\0'
               ? head.substr(0, loopAt) + n.setup + n.loop + tail.substr(doneAt + 6)
               : head.substr(0, loopAt) + n.setup + head.substr(loopAt) + n.body + tail;
  }
  const long passes = std::atol(count);
  for (const auto& [key, value] : {std::pair<std::string, long>{" NM1\n", passes - 1},
                                   {" N2\n", 2 * passes}, {" N\n", passes}}) {
    std::string number(1, ' ');
    number += std::to_string(value);
    number += '\n';
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key)) {
      text.replace(at, key.size(), number);
    }
  }
  if (std::string(shape) == "struct" || std::string(shape) == "structdup") {
    text = "call.i @@NewObject@@ 0\n pop.v.v local.p\n push.d 0\n conv.d.v\n pushlocal.v local.p\n"
           " pop.v.v stacktop.total\n" + text;
  }
  if (std::string(shape) == "method" || std::string(shape) == "methodlocal" ||
      std::string(shape) == "methodpad") {
    // p.add(v) adds v to p.total: a struct method called through callv.
    text = "call.i @@NewObject@@ 0\n pop.v.v local.p\n push.d 0\n conv.d.v\n pushlocal.v local.p\n"
           " pop.v.v stacktop.total\n push.i 100001\n conv.i.v\n pushlocal.v local.p\n"
           " call.i method 2\n pushlocal.v local.p\n pop.v.v stacktop.add\n" + text;
    if (std::string(shape) == "methodlocal") text.replace(text.find("push.i 100001\n"), 14, "push.i 100006\n");
    if (std::string(shape) == "methodpad") text.replace(text.find("push.i 100001\n"), 14, "push.i 100010\n");
  }
  if (std::string(shape) == "methodid") {
    // p.add = the id of adder.
    text = "call.i @@NewObject@@ 0\n pop.v.v local.p\n push.d 0\n conv.d.v\n pushlocal.v local.p\n"
           " pop.v.v stacktop.total\n push.i 100001\n conv.i.v\n pushlocal.v local.p\n"
           " pop.v.v stacktop.add\n" + text;
  }
  if (std::string(shape) == "ctorstruct") {
    text = "call.i @@NewObject@@ 0\n pop.v.v local.q\n" + text;
  }
  if (std::string(shape) == "bools") {
    text = "pushint.e 0\n conv.i.v\n pushint.e 7\n pop.v.v local.a[]\n" + text;
  }
  const std::string name = shape;
  if (name == "move" || name == "moveown" || name == "movek") {
    text = "push.d 0.5\n pop.v.d self.h\n pushint.e 2\n pop.v.i self.v\n" + text;
    if (name == "moveown") text = "push.d 0\n pop.v.d self.a\n push.d 0\n pop.v.d self.b\n" + text;
  }
  if (name == "members") {
    text = "call.i @@NewObject@@ 0\n pop.v.v local.p\n push.d 0\n pushlocal.v local.p\n"
           " pop.v.d stacktop.px\n push.d 0\n pushlocal.v local.p\n pop.v.d stacktop.py\n"
           " push.d 1.5\n pushlocal.v local.p\n pop.v.d stacktop.vx\n push.d 2\n"
           " pushlocal.v local.p\n pop.v.d stacktop.vy\n" + text;
  }
  if (name == "aacc" || name == "adup" || name == "aarg" || name == "amod") {
    text = "pushint.e 0\n conv.i.v\n pushint.e 7\n pop.v.v local.a[]\n" + text;
  }
  if (name == "nested") {
    text = "pushint.e 3\n conv.i.v\n pushint.e 7\n pop.v.v local.r[]\n pushlocal.v local.r\n"
           " pushint.e 7\n pop.v.v local.g[]\n" + text;
  }
  if (name == "concat") text = "push.s \"xyz\"\n pop.v.s local.u\n" + text;
  if (name == "append" || name == "apush") {
    text = "call.i @@NewKXLArray@@ 0\n pop.v.v local.a\n" + text;
  }
  if (std::string(shape) == "aread") {
    text = "pushint.e 5\n conv.i.v\n pushint.e 0\n pop.v.v local.a[]\n" + text;
  }
  if (name == "aargloop") {
    const std::string scripts = std::string(kTail).substr(std::string(kTail).find("leaf:"));
    text = std::string("pushint.e 0\n conv.i.v\n pushint.e 7\n pop.v.v local.a[]\n push.i ") +
           count + "\n conv.i.v\n pushlocal.v local.a\n call.i argloop 2\n ret.v\n" + scripts;
  }
  test::ScriptGame game;
  const std::vector<test::ScriptDef> scripts = {
      {"leaf", "leaf", 1}, {"adder", "adder", 1}, {"argdown", "argdown", 1},
      {"argread", "argread", 2}, {"kxl_Script____struct___xy", "ctorxy", 2, true},
      {"leaflocal", "leaflocal", 1}, {"adderlocal", "adderlocal", 1},
      {"add2", "add2", 2}, {"add4", "add4", 4}, {"leafpad", "leaf", 3}, {"adderpad", "adder", 2},
      {"fib", "fib", 1}, {"argloop", "argloop", 2}, {"argbound", "argbound", 1},
      {"arglen", "arglen", 1}, {"getpx", "getpx", 1}, {"outer", "outer", 1}, {"mkpx", "mkpx", 1},
      {"early", "early", 1}};
  const std::string ctorId = std::to_string(100000 + 4);  // the fifth script listed
  for (size_t at = text.find(" CTOR\n"); at != std::string::npos; at = text.find(" CTOR\n")) {
    text.replace(at, 6, " " + ctorId + "\n");
  }
  if (!game.Load(scripts, text)) {
    std::fprintf(stderr, "load: %s\n", game.error().c_str());
    std::exit(1);
  }
  // The test game's codes declare no locals: leaflocal's object gets the slots its local needs.
  Script_Get(game.Id("leaflocal") - 100000)->code->locals = 8;
  Script_Get(game.Id("adderlocal") - 100000)->code->locals = 8;
  Script_Get(game.Id("argloop") - 100000)->code->locals = 8;
  Script_Get(game.Id("argbound") - 100000)->code->locals = 8;
  Script_Get(game.Id("arglen") - 100000)->code->locals = 8;
  test::RunOutcome out = test::RunCode(game.main(), self, self);
  std::fprintf(stderr, "shape %s threw %d kind %u value %g %s\n", shape, out.threw, out.value.Kind(),
               out.value.Kind() == 0 ? out.value.val : (double)out.value.v32,
               out.threw ? Exception_MessageText(&out.thrown).c_str() : "");
  std::exit(0);
}
BENCHMARK(BM_Probe)->Iterations(1);

}  // namespace
