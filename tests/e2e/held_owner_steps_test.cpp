// Members of a struct reached through where the struct is held, inside script loops, end to end:
// p.total read, written and updated with p a member of self, of other or of the global object, an
// element of a local's array or of an array held in a member of self, other or the global object
// at a constant or at a local's index, and a member of such a struct; and the same updates spelled
// with the owner duplicated (dup.v) and the store taking the value first (pop.i.v).
// The access reads its owner where it is held instead of a copy on the stack; the values the game
// holds after many passes, and the errors when the holder stops holding a struct, are those of
// the instructions one by one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace held_owner_steps_test {

namespace {

using namespace e2e;

// x.total = x.total op 'by', x pushed by 'owner' for the read and again for the store.
std::string Update(const std::string& owner, const std::string& by, const std::string& op,
                   const std::string& member = "total") {
  return owner + "push.v stacktop." + member + "\n" + by + op + "\n" + owner + "pop.v.v stacktop." +
         member + "\n";
}

std::string Result(const std::string& owner, const std::string& member = "total") {
  return owner + "push.v stacktop." + member + "\nret.v\n";
}

const std::string kK = "pushlocal.v local.k\n";
const std::string kSelfP = "push.v self.p\n";
const std::string kOtherP = "push.v other.p\n";
const std::string kSelfQ = "push.v self.q\n";
// a[3] and a[j] of the local array a.
const std::string kAt3 = "pushint.e 3\npush.v local.a[]\n";
const std::string kAtJ = "pushlocal.v local.j\nconv.v.i\npush.v local.a[]\n";

// selfp(n): for k < n: self.p.total += k; returns self.p.total.
const std::string kSelfPScript = ArgumentLoop(Update(kSelfP, kK, "add.v.v"), 0) + Result(kSelfP);

// otherp(n): for k < n: other.p.total += k; self.q.total -= 1 (run inside a with on a struct,
// self is that struct and other the instance); returns other.p.total.
const std::string kOtherPScript =
    ArgumentLoop(Update(kOtherP, kK, "add.v.v") + Update(kSelfQ, "pushint.e 1\n", "sub.i.v"), 0) +
    Result(kOtherP);

// globalp(n): for k < n: global.p.total += k through pushglobal.v, then += 1 through push.v;
// returns global.p.total.
const std::string kGlobalPScript =
    ArgumentLoop(Update("pushglobal.v global.p\n", kK, "add.v.v") +
             Update("push.v global.p\n", "pushint.e 1\n", "add.i.v"),
         0) +
    Result("push.v global.p\n");

// elemp(a, n): j = 1.5; for k < n: a[3].total += k; a[j].total = 2 * a[j].total (the read as
// the right operand); returns a[3].total.
const std::string kElemPScript =
    ArgumentPush(0) + "pop.v.v local.a\npush.d 1.5\npop.v.d local.j\n" +
    ArgumentLoop(Update(kAt3, kK, "add.v.v") + kAtJ + "push.v stacktop.total\npush.d 2\nmul.d.v\n" + kAtJ +
             "pop.v.v stacktop.total\n",
         1) +
    Result(kAt3);

// plain(n): for k < n: t = self.p.total; self.p.count = t + k; self.p.last = k (reads into a
// local, stores of a computed item and of a local, no update); returns self.p.count.
const std::string kPlainScript =
    ArgumentLoop(kSelfP + "push.v stacktop.total\npop.v.v local.t\npushlocal.v local.t\n" + kK +
             "add.v.v\n" + kSelfP + "pop.v.v stacktop.count\n" + kK + kSelfP +
             "pop.v.v stacktop.last\n",
         0) +
    Result(kSelfP, "count");

// nested(n): for k < n: self.p.q.total += k (q a struct held in self.p); returns it.
const std::string kNestedScript =
    ArgumentLoop(Update(kSelfP + "push.v stacktop.q\n", kK, "add.v.v"), 0) +
    Result(kSelfP + "push.v stacktop.q\n");

// swap(v, n): for k < n: self.p.total += k, and at k = 2 self.p = v: the pass after reads
// through whatever v is. Returns self.p.total.
const std::string kSwapScript =
    ArgumentLoop(Update(kSelfP, kK, "add.v.v") + kK + "pushint.e 2\nset.i.v eq\nbf keep\n" + ArgumentPush(0) +
             "pop.v.v self.p\nkeep:\n",
         1) +
    Result(kSelfP);

// elemswap(a, n): for k < n: a[3].total += k, and at k = 2 a = 5: the pass after indexes a
// number. Returns a[3].total.
const std::string kElemSwapScript =
    ArgumentPush(0) + "pop.v.v local.a\n" +
    ArgumentLoop(Update(kAt3, kK, "add.v.v") + kK + "pushint.e 2\nset.i.v eq\nbf keep\n" +
             "pushint.e 5\nconv.i.v\npop.v.v local.a\nkeep:\n",
         1) +
    Result(kAt3);

// children(n): for k < n: self.p.child = a new struct whose total is k, then a collection:
// the struct stored last survives in the held struct. Returns self.p.child.total.
const std::string kChildrenScript =
    ArgumentLoop(Call("@@NewKXLObject@@", {I32(kStructScript)}) + "pop.v.v local.c\n" + kK +
             "pushlocal.v local.c\npop.v.v stacktop.total\npushlocal.v local.c\n" + kSelfP +
             "pop.v.v stacktop.child\n" + Drop(Call("gc_collect")),
         0) +
    Result(kSelfP + "push.v stacktop.child\n");

// cross(a, n): for k < n: a[3].total = a[1].total + k; self.p.total = self.q.total + k;
// self.p.count = self.p.total + 1 (each read and store of different places or members);
// returns a[3].total.
const std::string kCrossScript =
    ArgumentPush(0) + "pop.v.v local.a\n" +
    ArgumentLoop("pushint.e 1\npush.v local.a[]\npush.v stacktop.total\n" + kK + "add.v.v\n" + kAt3 +
             "pop.v.v stacktop.total\n" + kSelfQ + "push.v stacktop.total\n" + kK + "add.v.v\n" +
             kSelfP + "pop.v.v stacktop.total\n" + kSelfP + "push.v stacktop.total\n" +
             "pushint.e 1\nadd.i.v\n" + kSelfP + "pop.v.v stacktop.count\n",
         1) +
    Result(kAt3);

// x.total = x.total op 'by' as a compiler spells x.total op= by: x pushed once, duplicated for
// the read, and the store taking the value first.
std::string UpdateDup(const std::string& owner, const std::string& by, const std::string& op,
                      const std::string& member = "total") {
  return owner + "dup.v 0\npush.v stacktop." + member + "\n" + by + op + "\npop.i.v stacktop." +
         member + "\n";
}

// self.arr[3], self.arr[j], global.garr[1] and other.arr[3].
const std::string kSelfArr3 = "pushint.e 3\npush.v self.arr[]\n";
const std::string kSelfArrJ = "pushlocal.v local.j\nconv.v.i\npush.v self.arr[]\n";
const std::string kGlobalArr1 = "pushint.e 1\npush.v global.garr[]\n";
const std::string kOtherArr3 = "pushint.e 3\npush.v other.arr[]\n";

// memberelem(n): j = 1.5; for k < n: self.arr[3].total += k; self.arr[j].total = 2 *
// self.arr[j].total (the read as the right operand); global.garr[1].total -= 1; returns
// self.arr[3].total.
const std::string kMemberElemScript =
    "push.d 1.5\npop.v.d local.j\n" +
    ArgumentLoop(Update(kSelfArr3, kK, "add.v.v") + kSelfArrJ +
                     "push.v stacktop.total\npush.d 2\nmul.d.v\n" + kSelfArrJ +
                     "pop.v.v stacktop.total\n" + Update(kGlobalArr1, "pushint.e 1\n", "sub.i.v"),
                 0) +
    Result(kSelfArr3);

// otherelem(n): for k < n: other.arr[3].total += k (run inside a with on a struct); returns it.
const std::string kOtherElemScript =
    ArgumentLoop(Update(kOtherArr3, kK, "add.v.v"), 0) + Result(kOtherArr3);

// arrswap(v, n): for k < n: self.arr[3].total += k, and at k = 2 self.arr = v. Returns
// self.arr[3].total.
const std::string kArrSwapScript =
    ArgumentLoop(Update(kSelfArr3, kK, "add.v.v") + kK + "pushint.e 2\nset.i.v eq\nbf keep\n" +
                     ArgumentPush(0) + "pop.v.v self.arr\nkeep:\n",
                 1) +
    Result(kSelfArr3);

// dups(n): for k < n: self.p.total += k, global.p.total += 1 and, the owner an element, a[1].total
// += 2 with a = self.arr (the three updates spelled with the owner duplicated); returns
// self.p.total.
const std::string kDupsScript =
    "push.v self.arr\npop.v.v local.a\n" +
    ArgumentLoop(UpdateDup(kSelfP, kK, "add.v.v") +
                     UpdateDup("push.v global.p\n", "pushint.e 1\n", "add.i.v") +
                     UpdateDup("pushint.e 1\npush.v local.a[]\n", "pushint.e 2\n", "add.i.v"),
                 0) +
    Result(kSelfP);

// otherdup(n): for k < n: other.p.total += k through the duplicated owner (inside a with on a
// struct); returns other.p.total.
const std::string kOtherDupScript =
    ArgumentLoop(UpdateDup(kOtherP, kK, "add.v.v"), 0) + Result(kOtherP);

// dupplain(n): for k < n: t = self.p.total, and self.p.count = t + k through the duplicated
// owner: the read goes into a local, the value-first store takes a computed item. Returns
// self.p.count.
const std::string kDupPlainScript =
    ArgumentLoop(kSelfP + "dup.v 0\npush.v stacktop.total\npop.v.v local.t\npushlocal.v local.t\n" +
                     kK + "add.v.v\npop.i.v stacktop.count\n",
                 0) +
    Result(kSelfP, "count");

// dupswap(v, n): swap's loop with the update spelled with the owner duplicated.
const std::string kDupSwapScript =
    ArgumentLoop(UpdateDup(kSelfP, kK, "add.v.v") + kK + "pushint.e 2\nset.i.v eq\nbf keep\n" +
                     ArgumentPush(0) + "pop.v.v self.p\nkeep:\n",
                 1) +
    Result(kSelfP);

// elemdup(a, n): for k < n: a[1].total += k through the duplicated element. Returns a[1].total.
const std::string kElemDupScript =
    ArgumentPush(0) + "pop.v.v local.a\n" +
    ArgumentLoop(UpdateDup("pushint.e 1\npush.v local.a[]\n", kK, "add.v.v"), 1) +
    Result("pushint.e 1\npush.v local.a[]\n");

// elemkdup(a, n, v, j, c): for k < n: a[j].total += k through the duplicated element, then
// j = c - j (a[1] and a[3] by turns from j = 1.25 with c = 4.5), and at k = 4 a[1] = v. Returns
// a[3].total.
const std::string kElemKDupScript =
    ArgumentPush(0) + "pop.v.v local.a\n" + ArgumentPush(3) + "pop.v.v local.j\n" +
    ArgumentLoop(UpdateDup(kAtJ, kK, "add.v.v") +
                     ArgumentPush(4) + "pushlocal.v local.j\nsub.v.v\npop.v.v local.j\n" + kK +
                     "pushint.e 4\nset.i.v eq\nbf keep\n" + ArgumentPush(2) +
                     "pushint.e 1\npop.v.v local.a[]\nkeep:\n",
                 1) +
    Result("pushint.e 3\npush.v local.a[]\n");

const std::vector<ScriptDef> kScripts = {
    {"kxl_Script_selfp", kSelfPScript, false, 1},
    {"kxl_Script_otherp", kOtherPScript, false, 1},
    {"kxl_Script_globalp", kGlobalPScript, false, 1},
    {"kxl_Script_elemp", kElemPScript, false, 2},
    {"kxl_Script_plain", kPlainScript, false, 1},
    {"kxl_Script_nested", kNestedScript, false, 1},
    {"kxl_Script_swap", kSwapScript, false, 2},
    {"kxl_Script_elemswap", kElemSwapScript, false, 2},
    {"kxl_Script_children", kChildrenScript, false, 1},
    {"kxl_Script_cross", kCrossScript, false, 2},
    {"kxl_Script_memberelem", kMemberElemScript, false, 1},
    {"kxl_Script_otherelem", kOtherElemScript, false, 1},
    {"kxl_Script_arrswap", kArrSwapScript, false, 2},
    {"kxl_Script_dups", kDupsScript, false, 1},
    {"kxl_Script_otherdup", kOtherDupScript, false, 1},
    {"kxl_Script_dupplain", kDupPlainScript, false, 1},
    {"kxl_Script_dupswap", kDupSwapScript, false, 2},
    {"kxl_Script_elemdup", kElemDupScript, false, 2},
    {"kxl_Script_elemkdup", kElemKDupScript, false, 5}};

// The caught error's message, the script and the line it names.
std::string CaughtWhere(const std::string& code) {
  return Caught(code) + Show(Member(Var("err"), "script")) + Show(Member(Var("err"), "line"));
}

// Stores into 'holder' (a statement's target, pushed by 'owner') a new struct whose member
// 'member' holds 'value'.
std::string NewStructWith(const std::string& store, const std::string& owner,
                          const std::string& member, const std::string& value) {
  return NewStruct() + store + value + owner + "pop.v.v stacktop." + member + "\n";
}
std::string SelfStructWith(const std::string& name, const std::string& member,
                           const std::string& value) {
  return NewStructWith("pop.v.v self." + name + "\n", Var(name), member, value);
}

// with (the struct self.<name>) 'body'.
std::string WithStruct(const std::string& name, const std::string& body) {
  return Var(name) + "push.i -9\npushenv wend_" + name + "\nwbody_" + name + ":\n" + body +
         "wend_" + name + ":\npopenv wbody_" + name + "\n";
}

// self.arr = [0, p, 0, p] with p a struct whose total is 'total': elements 1 and 3 share it.
std::string SharedArray(int total) {
  return SelfStructWith("s", "total", I32(total)) +
         Store("arr", Array({I32(0), Var("s"), I32(0), Var("s")}));
}

// self.arr = [0, s, 0, t] with s and t two structs of one layout ({x, total}), totals 0.
std::string TwoStructArray() {
  return SelfStructWith("s", "x", I32(1)) + I32(0) + Var("s") + "pop.v.v stacktop.total\n" +
         SelfStructWith("t", "x", I32(2)) + I32(0) + Var("t") + "pop.v.v stacktop.total\n" +
         Store("arr", Array({I32(0), Var("s"), I32(0), Var("t")}));
}

// self.v = a struct of another layout ({y, z, total}) whose total is 100.
std::string OtherLayoutStruct(const std::string& member = "total") {
  return SelfStructWith("v", "y", I32(7)) + I32(8) + Var("v") + "pop.v.v stacktop.z\n" +
         I32(100) + Var("v") + "pop.v.v stacktop." + member + "\n";
}

TEST(HeldOwnerStepsE2E, MembersOfHeldStructsUpdateInPlace) {
  const std::vector<Case> cases = {
      // 5 + (0 + 1 + ... + 999).
      {"a struct in an instance variable updated through self a thousand times",
       SelfStructWith("p", "total", I32(5)) + Show(Call("kxl_Script_selfp", {I32(1000)})) +
           Show(Member(Var("p"), "total")),
       "499505\n499505\n"},
      // other.p: 0 + (0 + ... + 99); self.q (the with's struct's own q): 50 - 100.
      {"a struct in other's variable and one in the with's struct, both updated",
       SelfStructWith("p", "total", I32(0)) + SelfStructWith("w", "unused", I32(0)) +
           NewStructWith("push.v self.w\npop.v.v stacktop.q\n",
                         Var("w") + "push.v stacktop.q\n", "total", I32(50)) +
           WithStruct("w", Show(Call("kxl_Script_otherp", {I32(100)}))) +
           Show(Member(Var("p"), "total")) +
           Show(Member(Member(Var("w"), "q"), "total")),
       "4950\n4950\n-50\n"},
      // 1 + (0 + ... + 99) + 100.
      {"a struct in a global updated through both spellings of a global read",
       NewStructWith("pop.v.v global.p\n", GlobalVar("p"), "total", I32(1)) +
           Show(Call("kxl_Script_globalp", {I32(100)})) + Show(Member(GlobalVar("p"), "total")),
       "5051\n5051\n"},
      // Elements 1 and 3 hold one struct: each pass adds k, then doubles: t(k+1) = 2 (t(k) + k).
      {"one struct in two elements of a local's array, updated through both",
       SharedArray(1) + Show(Call("kxl_Script_elemp", {Var("arr"), I32(5)})) +
           Show(Member(Var("s"), "total")),
       "84\n84\n"},
      {"a struct's members read into a local and written through self",
       SelfStructWith("p", "total", I32(7)) + Show(Call("kxl_Script_plain", {I32(10)})) +
           Show(Member(Var("p"), "last")) + Show(Member(Var("p"), "total")),
       "16\n9\n7\n"},
      {"a struct held in a struct held in self",
       SelfStructWith("p", "total", I32(0)) +
           NewStructWith("push.v self.p\npop.v.v stacktop.q\n",
                         Var("p") + "push.v stacktop.q\n", "total", I32(3)) +
           Show(Call("kxl_Script_nested", {I32(10)})),
       "48\n"},
      // The struct stored last (total 49) is held through the collections.
      {"new structs stored into a held struct's member survive collections",
       SelfStructWith("p", "total", I32(0)) + Show(Call("kxl_Script_children", {I32(50)})),
       "49\n"},
      // The last pass's sums: 10 + 9 and 20 + 9, and the count from p's new total.
      {"reads and stores of different elements and members",
       SelfStructWith("s", "total", I32(10)) + SelfStructWith("t", "total", I32(1)) +
           Store("arr", Array({I32(0), Var("s"), I32(0), Var("t")})) +
           SelfStructWith("p", "total", I32(0)) + SelfStructWith("q", "total", I32(20)) +
           Show(Call("kxl_Script_cross", {Var("arr"), I32(10)})) + Show(Member(Var("s"), "total")) +
           Show(Member(Var("p"), "total")) + Show(Member(Var("p"), "count")) +
           Show(Member(Var("q"), "total")),
       "19\n10\n29\n30\n20\n"},
      // The probe instance's id: its own variable 'total' is updated from then on.
      {"the holder replaced by an instance's id mid-loop",
       SelfStructWith("p", "total", I32(0)) + Store("total", I32(100)) +
           Show(Call("kxl_Script_swap", {I32(kProbeId), I32(6)})) + Show(Var("total")),
       "112\n112\n"},
      // self.arr: elements 1 and 3 share s as in the local array's case (84); global.garr[1]
      // holds t: 100 - 5.
      {"one struct in two elements of self's array, and a struct in a global's array",
       SharedArray(1) + SelfStructWith("t", "total", I32(100)) +
           StoreGlobal("garr", Array({I32(0), Var("t")})) +
           Show(Call("kxl_Script_memberelem", {I32(5)})) + Show(Member(Var("s"), "total")) +
           Show(Member(Var("t"), "total")),
       "84\n84\n95\n"},
      // other.arr (the instance's): 0 + ... + 9.
      {"a struct in an element of other's array, updated inside a with",
       SharedArray(0) + SelfStructWith("w2", "unused", I32(0)) +
           WithStruct("w2", Show(Call("kxl_Script_otherelem", {I32(10)}))) +
           Show(Member(Var("s"), "total")),
       "45\n45\n"},
      // The array replaced by one whose element 3 is another struct: 0 + 1 + 2 into s, then
      // 7 + 3 + 4 + 5 into u.
      {"self's array replaced by another array mid-loop",
       SharedArray(0) + SelfStructWith("u", "total", I32(7)) +
           Show(Call("kxl_Script_arrswap",
                     {Array({I32(0), I32(0), I32(0), Var("u")}), I32(6)})) +
           Show(Member(Var("s"), "total")) + Show(Member(Var("u"), "total")),
       "19\n3\n19\n"},
      // self.p: 5 + (0 + ... + 19); global.p: 1 + 20; arr[1] (s): 2 * 20.
      {"updates through a duplicated owner: a member of self, a global, an element",
       SelfStructWith("p", "total", I32(5)) +
           NewStructWith("pop.v.v global.p\n", GlobalVar("p"), "total", I32(1)) + SharedArray(0) +
           Show(Call("kxl_Script_dups", {I32(20)})) + Show(Member(GlobalVar("p"), "total")) +
           Show(Member(Var("s"), "total")),
       "195\n21\n40\n"},
      {"an update through a duplicated owner held in other",
       SelfStructWith("p", "total", I32(1)) + SelfStructWith("w3", "unused", I32(0)) +
           WithStruct("w3", Show(Call("kxl_Script_otherdup", {I32(10)}))) +
           Show(Member(Var("p"), "total")),
       "46\n46\n"},
      // count = total + k at the last pass: 7 + 9.
      {"a read into a local and a value-first store through a duplicated owner",
       SelfStructWith("p", "total", I32(7)) + Show(Call("kxl_Script_dupplain", {I32(10)})),
       "16\n"},
      // s: 0 + 2 + 4 + 6 + 8; t: 1 + 3 + 5 + 7 + 9.
      {"two structs of one layout updated by turns through a duplicated element at a local's "
       "index",
       TwoStructArray() + OtherLayoutStruct() +
           Show(Call("kxl_Script_elemkdup", {Var("arr"), I32(10), Var("s"), Real("1.25"), Real("4.5")})) +
           Show(Member(Var("s"), "total")) + Show(Member(Var("t"), "total")),
       "25\n20\n25\n"},
      // Indexes that are int32 values (1 and 3 by turns): every pass reads its element as the
      // instructions one by one do.
      {"a duplicated element at a local's index that holds an int32",
       TwoStructArray() +
           Show(Call("kxl_Script_elemkdup", {Var("arr"), I32(1000), Var("s"), I32(1), I32(4)})) +
           Show(Member(Var("s"), "total")),
       "250000\n249500\n"},
      // a[1] becomes v after the pass of k = 4: s keeps 0 + 2 + 4, v gets 100 + 6 + 8.
      {"the element replaced mid-loop by a struct of another layout",
       TwoStructArray() + OtherLayoutStruct() +
           Show(Call("kxl_Script_elemkdup", {Var("arr"), I32(10), Var("v"), Real("1.25"), Real("4.5")})) +
           Show(Member(Var("s"), "total")) + Show(Member(Var("v"), "total")) +
           Show(Member(Var("v"), "z")),
       "25\n6\n114\n8\n"},
      {"the duplicated owner's holder replaced by an instance's id mid-loop",
       SelfStructWith("p", "total", I32(0)) + Store("total", I32(100)) +
           Show(Call("kxl_Script_dupswap", {I32(kProbeId), I32(6)})) + Show(Var("total")),
       "112\n112\n"},
  };
  ExpectCases("", cases, kScripts, 0);
}

// The same errors as when the owner is copied onto the stack first: the holder replaced by a
// number, undefined or an array mid-loop, a member the struct lacks, an element beyond the
// array's end, and a local array replaced by a number.
TEST(HeldOwnerStepsE2E, HoldersThatHoldNoStructRaiseTheInstructionsErrors) {
  const std::vector<Case> cases = {
      {"the holder replaced by a number",
       SelfStructWith("p", "total", I32(0)) +
           CaughtWhere(Show(Call("kxl_Script_swap", {I32(4), I32(6)}))) + Show(Var("p")),
       "Unable to find instance for object index 4\nkxl_Script_swap\n-1\n4\n"},
      {"the holder replaced by undefined",
       SelfStructWith("p", "total", I32(0)) +
           CaughtWhere(Show(Call("kxl_Script_swap", {Undef(), I32(6)}))),
       "Variable undefined.total(100001, -2147483648) cannot be resolved.\nkxl_Script_swap\n-1\n"},
      {"the holder replaced by an array",
       SelfStructWith("p", "total", I32(0)) +
           CaughtWhere(Show(Call("kxl_Script_swap", {Array({I32(1)}), I32(6)}))),
       "I32 argument is array\nkxl_Script_swap\n-1\n"},
      {"a member the held struct lacks",
       SelfStructWith("p", "other", I32(0)) +
           CaughtWhere(Show(Call("kxl_Script_selfp", {I32(3)}))),
       "Variable stacktop.total(100001, -2147483648) not set before reading it.\n"
       "kxl_Script_selfp\n-1\n"},
      {"an element beyond the local array's end",
       SelfStructWith("s", "total", I32(0)) + Store("arr", Array({I32(0), Var("s")})) +
           CaughtWhere(Show(Call("kxl_Script_elemp", {Var("arr"), I32(3)}))),
       "Push :: Execution Error - Variable Index [3] out of range [2] - -7.<local>(0,3)\n"
       "kxl_Script_elemp\n-1\n"},
      // 0 + 1 + 2 added before the array is replaced.
      {"the local array replaced by a number mid-loop",
       SharedArray(0) + CaughtWhere(Show(Call("kxl_Script_elemswap", {Var("arr"), I32(6)}))) +
           Show(Member(Var("s"), "total")),
       "trying to index a variable which is not an array\nkxl_Script_elemswap\n-1\n3\n"},
      {"self's array replaced by a number mid-loop",
       SharedArray(0) + CaughtWhere(Show(Call("kxl_Script_arrswap", {I32(5), I32(6)}))) +
           Show(Member(Var("s"), "total")),
       "trying to index a variable which is not an array\nkxl_Script_arrswap\n-1\n3\n"},
      {"self's array replaced by undefined mid-loop",
       SharedArray(0) + CaughtWhere(Show(Call("kxl_Script_arrswap", {Undef(), I32(6)}))),
       "trying to index a variable which is not an array\nkxl_Script_arrswap\n-1\n"},
      {"self's array replaced by a shorter one mid-loop",
       SharedArray(0) +
           CaughtWhere(Show(Call("kxl_Script_arrswap", {Array({I32(0), Var("s")}), I32(6)}))),
       "Push :: Execution Error - Variable Index [3] out of range [2] - -1.arr(100006,3)\n"
       "kxl_Script_arrswap\n-1\n"},
      {"self's array replaced by one holding a number where the struct was",
       SharedArray(0) +
           CaughtWhere(Show(Call("kxl_Script_arrswap",
                                 {Array({I32(0), I32(0), I32(0), I32(4)}), I32(6)}))),
       "Unable to find instance for object index 4\nkxl_Script_arrswap\n-1\n"},
      {"a member the struct in self's array lacks",
       SelfStructWith("s", "other", I32(0)) + Store("arr", Array({I32(0), I32(0), I32(0), Var("s")})) +
           CaughtWhere(Show(Call("kxl_Script_arrswap", {Var("arr"), I32(3)}))),
       "Variable stacktop.total(100001, -2147483648) not set before reading it.\n"
       "kxl_Script_arrswap\n-1\n"},
      {"the duplicated owner's holder replaced by a number",
       SelfStructWith("p", "total", I32(0)) +
           CaughtWhere(Show(Call("kxl_Script_dupswap", {I32(4), I32(6)}))) + Show(Var("p")),
       "Unable to find instance for object index 4\nkxl_Script_dupswap\n-1\n4\n"},
      {"the duplicated owner's holder replaced by undefined",
       SelfStructWith("p", "total", I32(0)) +
           CaughtWhere(Show(Call("kxl_Script_dupswap", {Undef(), I32(6)}))),
       "Variable undefined.total(100001, -2147483648) cannot be resolved.\nkxl_Script_dupswap\n-1\n"},
      {"the duplicated owner's holder replaced by an array",
       SelfStructWith("p", "total", I32(0)) +
           CaughtWhere(Show(Call("kxl_Script_dupswap", {Array({I32(1)}), I32(6)}))),
       "I32 argument is array\nkxl_Script_dupswap\n-1\n"},
      {"a member the struct behind a duplicated owner lacks",
       SelfStructWith("p", "other", I32(0)) +
           CaughtWhere(Show(Call("kxl_Script_dupswap", {Var("p"), I32(3)}))),
       "Variable stacktop.total(100001, -2147483648) not set before reading it.\n"
       "kxl_Script_dupswap\n-1\n"},
      {"an element at a local's index beyond the array's end, through a duplicated owner",
       SelfStructWith("s", "total", I32(0)) + Store("arr", Array({I32(0), Var("s")})) +
           CaughtWhere(Show(Call("kxl_Script_elemkdup", {Var("arr"), I32(3), Var("s"), Real("1.25"), Real("4.5")}))) +
           Show(Member(Var("s"), "total")),
       "Push :: Execution Error - Variable Index [3] out of range [2] - -7.<local>(0,3)\n"
       "kxl_Script_elemkdup\n-1\n0\n"},
      // The pass of k = 6 reads a[1], now v, which lacks 'total'.
      {"the element replaced mid-loop by a struct lacking the member",
       TwoStructArray() + OtherLayoutStruct("w") +
           CaughtWhere(Show(Call("kxl_Script_elemkdup", {Var("arr"), I32(10), Var("v"), Real("1.25"), Real("4.5")}))) +
           Show(Member(Var("s"), "total")) + Show(Member(Var("t"), "total")),
       "Variable stacktop.total(100001, -2147483648) not set before reading it.\n"
       "kxl_Script_elemkdup\n-1\n6\n9\n"},
      {"the element replaced mid-loop by a number",
       TwoStructArray() +
           CaughtWhere(Show(Call("kxl_Script_elemkdup", {Var("arr"), I32(10), I32(4), Real("1.25"), Real("4.5")}))),
       "Unable to find instance for object index 4\nkxl_Script_elemkdup\n-1\n"},
      {"a member the struct behind a duplicated element lacks",
       SelfStructWith("s", "other", I32(0)) + Store("arr", Array({I32(0), Var("s")})) +
           CaughtWhere(Show(Call("kxl_Script_elemdup", {Var("arr"), I32(3)}))),
       "Variable stacktop.total(100001, -2147483648) not set before reading it.\n"
       "kxl_Script_elemdup\n-1\n"},
  };
  ExpectCases("", cases, kScripts, 0);
}

}  // namespace

}  // namespace held_owner_steps_test
