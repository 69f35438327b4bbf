// Array element reads, stores and appends inside script loops, end to end: scripts that fill,
// update and read arrays held in their locals (element reads and stores in both orders of value
// and index, appends at the length, arrays inside arrays) many times over, and then fail in the
// middle of such a loop, judged by the output log of the real runner. Every result must be what
// the instructions one by one give, and every error must carry its own text and name the script
// it happened in; with copy on write, a store through a script's local leaves the caller's array
// as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "game/options.h"

namespace array_element_steps_test {

namespace {

using namespace e2e;

std::string Arg(int n) { return "push.v argument.argument" + std::to_string(n) + "\n"; }

// fill(n): a = []; for i < n: a[i] = i * 2 (appends at the length); returns a.
const std::string kFill =
    "pushint.e 0\npop.v.i local.i\ntop:\npushlocal.v local.i\n" + Arg(0) +
    "set.v.v lt\nbf done\npushlocal.v local.i\npushint.e 2\nmul.i.v\npushlocal.v local.i\n"
    "conv.v.i\npop.v.v local.a[]\npushlocal.v local.i\npushint.e 1\nadd.i.v\npop.v.v local.i\n"
    "b top\ndone:\npushlocal.v local.a\nret.v\n";

// acc(a, n): b = a; for k < n: b[k & 7] = b[k & 7] + k, then b[k & 7] += 1 through dup.i of
// the index and pop.i.v; returns b.
const std::string kAcc =
    Arg(0) + "pop.v.v local.b\npushint.e 0\npop.v.i local.k\ntop:\npushlocal.v local.k\n" +
    Arg(1) +
    "set.v.v lt\nbf done\npushlocal.v local.k\npushint.e 7\nand.i.v\nconv.v.i\n"
    "push.v local.b[]\npushlocal.v local.k\nadd.v.v\npushlocal.v local.k\npushint.e 7\n"
    "and.i.v\nconv.v.i\npop.v.v local.b[]\npushlocal.v local.k\npushint.e 7\nand.i.v\n"
    "conv.v.i\ndup.i 0\npush.v local.b[]\npushint.e 1\nadd.i.v\npop.i.v local.b[]\n"
    "pushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\nb top\ndone:\n"
    "pushlocal.v local.b\nret.v\n";

// sum(a, n, d): s = 0; for k < n: s += a[k + d]; returns s.
const std::string kSum =
    Arg(0) + "pop.v.v local.b\npush.d 0\npop.v.d local.s\npushint.e 0\npop.v.i local.k\n"
             "top:\npushlocal.v local.k\n" +
    Arg(1) + "set.v.v lt\nbf done\npushlocal.v local.s\npushlocal.v local.k\n" + Arg(2) +
    "add.v.v\nconv.v.i\npush.v local.b[]\nadd.v.v\npop.v.v local.s\npushlocal.v local.k\n"
    "pushint.e 1\nadd.i.v\npop.v.v local.k\nb top\ndone:\npushlocal.v local.s\nret.v\n";

// bump(a, n, d): b = a; for k < n: b[k + d] += 1 (value first); returns b.
const std::string kBump =
    Arg(0) + "pop.v.v local.b\npushint.e 0\npop.v.i local.k\ntop:\npushlocal.v local.k\n" +
    Arg(1) + "set.v.v lt\nbf done\npushlocal.v local.k\n" + Arg(2) +
    "add.v.v\nconv.v.i\ndup.i 0\npush.v local.b[]\npushint.e 1\nadd.i.v\npop.i.v local.b[]\n"
    "pushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\nb top\ndone:\n"
    "pushlocal.v local.b\nret.v\n";

// put(a, n, d): b = a; for k < n: b[k + d] = k (value first, the value a local's); returns b.
const std::string kPut =
    Arg(0) + "pop.v.v local.b\npushint.e 0\npop.v.i local.k\ntop:\npushlocal.v local.k\n" +
    Arg(1) + "set.v.v lt\nbf done\npushlocal.v local.k\n" + Arg(2) +
    "add.v.v\nconv.v.i\npushlocal.v local.k\npop.i.v local.b[]\npushlocal.v local.k\n"
    "pushint.e 1\nadd.i.v\npop.v.v local.k\nb top\ndone:\npushlocal.v local.b\nret.v\n";

// grid(n, r): g[i][j] = i * 10 + j for i, j < n; then for i < n: row = g[i + r]; s += row[i];
// returns s.
const std::string kGrid =
    "pushint.e 0\npop.v.i local.i\nrows:\npushlocal.v local.i\n" + Arg(0) +
    "set.v.v lt\nbf built\ncall.i @@NewKXLArray@@ 0\npop.v.v local.row\npushint.e 0\n"
    "pop.v.i local.j\ncells:\npushlocal.v local.j\n" +
    Arg(0) +
    "set.v.v lt\nbf rowdone\npushlocal.v local.i\npushint.e 10\nmul.i.v\npushlocal.v local.j\n"
    "add.v.v\npushlocal.v local.j\nconv.v.i\npop.v.v local.row[]\npushlocal.v local.j\n"
    "pushint.e 1\nadd.i.v\npop.v.v local.j\nb cells\nrowdone:\npushlocal.v local.row\n"
    "pushlocal.v local.i\nconv.v.i\npop.v.v local.g[]\npushlocal.v local.i\npushint.e 1\n"
    "add.i.v\npop.v.v local.i\nb rows\nbuilt:\npush.d 0\npop.v.d local.s\npushint.e 0\n"
    "pop.v.i local.i\nsums:\npushlocal.v local.i\n" +
    Arg(0) + "set.v.v lt\nbf done\npushlocal.v local.i\n" + Arg(1) +
    "add.v.v\nconv.v.i\npush.v local.g[]\npop.v.v local.row\npushlocal.v local.s\n"
    "pushlocal.v local.i\nconv.v.i\npush.v local.row[]\nadd.v.v\npop.v.v local.s\n"
    "pushlocal.v local.i\npushint.e 1\nadd.i.v\npop.v.v local.i\nb sums\ndone:\n"
    "pushlocal.v local.s\nret.v\n";

// The index of b[k & 7] as its read and its store compute it.
const std::string kLowBits = "pushlocal.v local.k\npushint.e 7\nand.i.v\nconv.v.i\n";

// shift(a, n): b = a; for k < n: b[(k + 1) & 7] = b[k & 7], k counted up between the read and
// the store, whose index expressions are the same instructions; returns b.
const std::string kShift =
    Arg(0) + "pop.v.v local.b\npushint.e 0\npop.v.i local.k\ntop:\npushlocal.v local.k\n" +
    Arg(1) + "set.v.v lt\nbf done\n" + kLowBits +
    "push.v local.b[]\npushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\n" + kLowBits +
    "pop.v.v local.b[]\nb top\ndone:\npushlocal.v local.b\nret.v\n";

// mix(a, n): b = a; for k < n: b[k & 3] = b[k & 7] + 1 (two indices that agree on half the
// passes); returns b.
const std::string kMix =
    Arg(0) + "pop.v.v local.b\npushint.e 0\npop.v.i local.k\ntop:\npushlocal.v local.k\n" +
    Arg(1) + "set.v.v lt\nbf done\n" + kLowBits +
    "push.v local.b[]\npushint.e 1\nadd.i.v\npushlocal.v local.k\npushint.e 3\nand.i.v\n"
    "conv.v.i\npop.v.v local.b[]\npushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\n"
    "b top\ndone:\npushlocal.v local.b\nret.v\n";

// grow(n): b = ["a", "b"]; for k < n: b[k & 1] = b[k & 1] + "x"; returns b.
const std::string kGrow =
    "push.s \"a\"\nconv.s.v\npushint.e 0\npop.v.v local.b[]\npush.s \"b\"\nconv.s.v\n"
    "pushint.e 1\npop.v.v local.b[]\npushint.e 0\npop.v.i local.k\ntop:\npushlocal.v local.k\n" +
    Arg(0) + "set.v.v lt\nbf done\npushlocal.v local.k\npushint.e 1\nand.i.v\nconv.v.i\n"
    "push.v local.b[]\npush.s \"x\"\nadd.s.v\npushlocal.v local.k\npushint.e 1\nand.i.v\n"
    "conv.v.i\npop.v.v local.b[]\npushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\n"
    "b top\ndone:\npushlocal.v local.b\nret.v\n";

const std::vector<ScriptDef> kScripts = {
    {"kxl_Script_fill", kFill, false, 1}, {"kxl_Script_acc", kAcc, false, 2},
    {"kxl_Script_sum", kSum, false, 3},   {"kxl_Script_bump", kBump, false, 3},
    {"kxl_Script_grid", kGrid, false, 2}, {"kxl_Script_put", kPut, false, 3},
    {"kxl_Script_shift", kShift, false, 2}, {"kxl_Script_mix", kMix, false, 2},
    {"kxl_Script_grow", kGrow, false, 1}};

constexpr int32_t kBumpId = kScriptBase + 1 + 3;

// q = pt.bump(r, 8, 0) for r = fill(8), pt a struct whose method bump is: the method's self
// (the struct) is not the caller's (the instance), so copy on write applies to its stores.
const std::string kBumpThroughAMethod =
    Store("pt", Call("@@NewKXLObject@@", {I32(kScriptBase)})) + I32(kBumpId) + Var("pt") +
    "call.i method 2\npush.v self.pt\npop.v.v stacktop.bump\n" +
    Store("r", Call("kxl_Script_fill", {I32(8)})) +
    Store("q", I32(0) + I32(8) + Var("r") + Var("pt") +
                   "dup.v 0\npush.v stacktop.bump\ncallv.v 3\n");

constexpr int32_t kAccId = kScriptBase + 1 + 1;

// q = pt.acc(f, 8), acc a method of the struct pt: its updates b[k & 7] = b[k & 7] + k repeat
// the read's index at the store.
const std::string kAccThroughAMethod =
    Store("pt", Call("@@NewKXLObject@@", {I32(kScriptBase)})) + I32(kAccId) + Var("pt") +
    "call.i method 2\npush.v self.pt\npop.v.v stacktop.acc\n" +
    Store("q", I32(8) + Var("f") + Var("pt") + "dup.v 0\npush.v stacktop.acc\ncallv.v 2\n");

std::string Item(const std::string& array, int index) {
  return "pushint.e " + std::to_string(index) + "\npush.v self." + array + "[]\n";
}

// The caught error's message and the script it names.
std::string CaughtWhere(const std::string& code) {
  return Caught(code) + Show(Member(Var("err"), "script"));
}

// Runs the cases in the create event, after 'f' is filled, with 'optionFlags'.
void ExpectArrayCases(const std::vector<Case>& cases, uint64_t optionFlags) {
  ExpectCases(Store("f", Call("kxl_Script_fill", {I32(8)})), cases, kScripts, optionFlags);
}

// Cases whose answers do not depend on copy on write.
std::vector<Case> CommonCases() {
  return {
      // b[j] starts at 2j; each pass adds k + 1 to b[k & 7]: 13 passes reach b[0], 12 b[7].
      {"a hundred element updates in both orders",
       Store("q", Call("kxl_Script_acc", {Call("kxl_Script_fill", {I32(8)}), I32(100)})) +
           Show(Item("q", 0)) + Show(Item("q", 7)) + Show(Call("array_length", {Var("q")})),
       "637\n638\n8\n"},
      {"a thousand appends at the length, then summed",
       Store("big", Call("kxl_Script_fill", {I32(1000)})) +
           Show(Call("kxl_Script_sum", {Var("big"), I32(1000), I32(0)})) +
           Show(Call("array_length", {Var("big")})),
       "999000\n1000\n"},
      {"a read past the end on the ninth pass names its script",
       CaughtWhere(Show(Call("kxl_Script_sum", {Var("f"), I32(20), I32(0)}))),
       "Push :: Execution Error - Variable Index [8] out of range [8] - -7.<local>(0,8)\n"
       "kxl_Script_sum\n"},
      {"a read at a negative index on the first pass",
       CaughtWhere(Show(Call("kxl_Script_sum", {Var("f"), I32(3), I32(-2)}))),
       "Push :: Execution Error - Variable Index [-2] out of range [8] - -7.<local>(0,-2)\n"
       "kxl_Script_sum\n"},
      // put(fill(8), 12, 0) stores over eight items, then appends four at the length.
      {"value-first stores of a local over items and at the length",
       Store("p", Call("kxl_Script_put", {Call("kxl_Script_fill", {I32(8)}), I32(12), I32(0)})) +
           Show(Item("p", 5)) + Show(Item("p", 11)) + Show(Call("array_length", {Var("p")})),
       "5\n11\n12\n"},
      {"a value-first store at a negative index on the first pass",
       CaughtWhere(Drop(Call("kxl_Script_put", {Var("f"), I32(3), I32(-1)}))),
       "Pop :: Execution Error - Variable Index [-1] out of range [8] - -7.<local>(0,-1)\n"
       "kxl_Script_put\n"},
      {"a value-first read past the end after seven stores",
       CaughtWhere(Drop(Call("kxl_Script_bump", {Call("kxl_Script_fill", {I32(8)}), I32(9),
                                                  I32(0)}))),
       "Push :: Execution Error - Variable Index [8] out of range [8] - -7.<local>(0,8)\n"
       "kxl_Script_bump\n"},
      // Three passes move b[0] = 0 up to b[3]; b[4] keeps its 8.
      {"an update whose index local changes between its read and its store",
       Store("q", Call("kxl_Script_shift", {Call("kxl_Script_fill", {I32(8)}), I32(3)})) +
           Show(Item("q", 1)) + Show(Item("q", 3)) + Show(Item("q", 4)),
       "0\n0\n8\n"},
      // b[k & 3] = b[k & 7] + 1: the last four passes read b[4..7] into b[0..3].
      {"an update whose store index differs from its read index",
       Store("q", Call("kxl_Script_mix", {Call("kxl_Script_fill", {I32(8)}), I32(8)})) +
           Show(Item("q", 0)) + Show(Item("q", 3)) + Show(Item("q", 4)),
       "9\n15\n8\n"},
      {"updates of string elements, each read and stored at the same index",
       Store("q", Call("kxl_Script_grow", {I32(5)})) + Show(Item("q", 0)) + Show(Item("q", 1)),
       "axxx\nbxx\n"},
      // sum over i < 4 of g[i][i] = 0 + 11 + 22 + 33.
      {"rows of arrays inside an array read into a local and summed",
       Show(Call("kxl_Script_grid", {I32(4), I32(0)})), "66\n"},
      {"a row past the end of the outer array",
       CaughtWhere(Show(Call("kxl_Script_grid", {I32(4), I32(1)}))),
       "Push :: Execution Error - Variable Index [4] out of range [4] - -7.<local>(3,4)\n"
       "kxl_Script_grid\n"},
  };
}

TEST(ArrayElementStepsE2E, LoopsOverArraysGiveTheInstructionsResultsAndErrors) {
  std::vector<Case> cases = CommonCases();
  // Without copy on write the method's stores reach the caller's array.
  cases.push_back({"stores through a method's local into the caller's array",
                   kBumpThroughAMethod + Show(Item("r", 3)) + Show(Item("q", 3)), "7\n7\n"});
  // acc(f, 8) makes b[j] = 3j + 1 in the array f itself.
  cases.push_back({"element updates through a method's local reach the caller's array",
                   kAccThroughAMethod + Show(Item("f", 2)) + Show(Item("q", 2)), "7\n7\n"});
  ExpectArrayCases(cases, 0);
}

TEST(ArrayElementStepsE2E, WithCopyOnWriteAScriptsStoresLeaveTheCallersArray) {
  std::vector<Case> cases = CommonCases();
  cases.push_back({"stores through a method's local copy the caller's array first",
                   kBumpThroughAMethod + Show(Item("r", 3)) + Show(Item("q", 3)), "6\n7\n"});
  cases.push_back({"element updates through a method's local copy the caller's array first",
                   kAccThroughAMethod + Show(Item("f", 2)) + Show(Item("q", 2)), "4\n7\n"});
  ExpectArrayCases(cases, kOptnArrayCopyOnWrite);
}

}  // namespace

}  // namespace array_element_steps_test
