// Comparisons of a member read each pass (of self, other, a global through both spellings, a
// local's struct) against a whole or real constant, a local or an argument, end to end: under
// every comparison and both operand orders, branched on at once or stored first, the loop takes
// the branches the instructions one by one take; and a member that goes missing, stops being a
// real or whose owner changes gives what the plain instructions give. Judged by the output log
// of the real runner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace member_compare_steps_test {

namespace {

using namespace e2e;

// Where the compared member lives: how the script makes its owner, stores the pushed value
// into the member, and pushes the member.
struct MemberPlace {
  const char* name;
  std::string make;
  std::string store;
  std::string push;
};

const std::vector<MemberPlace> kPlaces = {
    {"self", "", "pop.v.v self.h\n", "push.v self.h\n"},
    {"other", "", "pop.v.v other.h\n", "push.v other.h\n"},
    {"global", "", "pop.v.v global.h\n", "push.v global.h\n"},
    {"pushglobal", "", "pop.v.v global.h\n", "pushglobal.v global.h\n"},
    {"struct", NewStruct() + "pop.v.v local.o\n", "pushlocal.v local.o\npop.v.v stacktop.h\n",
     "pushlocal.v local.o\npush.v stacktop.h\n"},
};

// The member's other operand: its push, its item type and its value (argument1 holds 1.5).
struct OtherOperand {
  const char* name;
  std::string push;
  const char* type;
  double value;
};

const std::vector<OtherOperand> kOthers = {
    {"2", "pushint.e 2\n", "i", 2},
    {"2.5", "push.d 2.5\n", "d", 2.5},
    {"z", "pushlocal.v local.z\n", "v", 1.5},
    {"argument1", ArgumentPush(1), "v", 1.5},
};

const std::vector<std::string> kComparisons = {"lt", "le", "gt", "ge", "eq", "ne"};

// s = 0; z = argument1; for k < argument0: { h = k * 0.5; if (<h cmp x> or <x cmp h>) s += k }
// return s, the truth stored in a local first with 'stored'.
std::string CompareScript(const MemberPlace& p, const OtherOperand& x, const std::string& cmp,
                          bool memberFirst, bool stored) {
  const std::string test =
      memberFirst ? p.push + x.push + "set." + x.type + ".v " + cmp + "\n"
                  : x.push + p.push + "set.v." + x.type + " " + cmp + "\n";
  return p.make + ArgumentPush(1) + "pop.v.v local.z\npush.d 0\nconv.d.v\npop.v.v local.s\n" +
         ArgumentLoop("pushlocal.v local.k\npush.d 0.5\nmul.d.v\n" + p.store + test +
                          (stored ? "pop.v.b local.b\npushlocal.v local.b\nconv.v.b\n" : "") +
                          "bf skip\npushlocal.v local.s\npushlocal.v local.k\nadd.v.v\n"
                          "pop.v.v local.s\nskip:\n",
                      0) +
         "pushlocal.v local.s\nret.v\n";
}

// What such a loop of 'passes' sums, worked out here.
int64_t ExpectedSum(const OtherOperand& x, const std::string& cmp, bool memberFirst, int passes) {
  int64_t s = 0;
  for (int k = 0; k < passes; ++k) {
    const double a = memberFirst ? k * 0.5 : x.value;
    const double b = memberFirst ? x.value : k * 0.5;
    const bool truth = cmp == "lt" ? a < b : cmp == "le" ? a <= b : cmp == "gt" ? a > b
                     : cmp == "ge" ? a >= b : cmp == "eq" ? a == b : a != b;
    if (truth) s += k;
  }
  return s;
}

// 'body' run with a new struct in self.w as self, so that the probe instance is other; 'n'
// names its labels.
std::string WithStruct(const std::string& body, int n) {
  const std::string end = "with_end" + std::to_string(n), start = "with_body" + std::to_string(n);
  return Store("w", NewStruct()) + "push.v self.w\npush.i -9\npushenv " + end + "\n" + start +
         ":\n" + body + end + ":\npopenv " + start + "\n";
}

TEST(MemberCompareStepsE2E, EveryComparisonOfEveryMemberTakesTheBranchesOfTheInstructions) {
  std::vector<ScriptDef> scripts;
  std::vector<Case> cases;
  std::vector<std::string> whats;  // the cases' names, which 'cases' points at
  whats.reserve(kPlaces.size() * kComparisons.size() * 4);
  constexpr int kPasses = 10;
  int label = 0;
  for (const MemberPlace& p : kPlaces) {
    for (size_t n = 0; n < kComparisons.size() * 2; ++n) {
      // Each comparison in both orders, the other operands by turns.
      const std::string& cmp = kComparisons[n / 2];
      const bool memberFirst = n % 2 == 0;
      const OtherOperand& x = kOthers[n % kOthers.size()];
      for (bool stored : {false, true}) {
        const std::string name = std::string("kxl_Script_") + p.name + "_" + std::to_string(n) +
                                 (stored ? "_stored" : "");
        scripts.push_back({name, CompareScript(p, x, cmp, memberFirst, stored), false, 2});
        std::string call = Show(Call(name, {I32(kPasses), Real("1.5")}));
        if (std::string(p.name) == "other") call = WithStruct(call, label++);
        whats.push_back(std::string(p.name) + ": " +
                        (memberFirst ? "h " + cmp + " " + x.name : std::string(x.name) + " " + cmp + " h") +
                        (stored ? ", stored first" : ""));
        cases.push_back({whats.back().c_str(), call,
                         std::to_string(ExpectedSum(x, cmp, memberFirst, kPasses)) + "\n"});
      }
    }
  }
  ExpectCases("", cases, scripts, 0);
}

// The caught error's message, the script and the line it names.
std::string CaughtWhere(const std::string& code) {
  return Caught(code) + Show(Member(Var("err"), "script")) + Show(Member(Var("err"), "line"));
}

// s = 0; <set>; for k < 6: { if (<push> < k) s += k; if (k == 2) <change> } return s.
std::string ChangedAtTwo(const std::string& set, const std::string& push,
                         const std::string& change) {
  return set + "push.d 0\nconv.d.v\npop.v.v local.s\npush.d 6\nconv.d.v\npop.v.v local.n\n" +
         "push.d 0\nconv.d.v\npop.v.v local.k\ntop:\npushlocal.v local.k\npushlocal.v local.n\n"
         "set.v.v lt\nbf done\n" + push + "pushlocal.v local.k\nset.v.v lt\nbf skip\n"
         "pushlocal.v local.s\npushlocal.v local.k\nadd.v.v\npop.v.v local.s\nskip:\n"
         "pushlocal.v local.k\npushint.e 2\nset.i.v eq\nbf next\n" + change + "next:\n" +
         kArgumentLoopTail + "done:\npushlocal.v local.s\nret.v\n";
}

const std::string kStructSet =
    NewStruct() + "pop.v.v local.o\n" + Real("0.5") + "pushlocal.v local.o\npop.v.v stacktop.h\n";
const std::string kStructMember = "pushlocal.v local.o\npush.v stacktop.h\n";

const std::vector<ScriptDef> kChangeScripts = {
    {"kxl_Script_removed",
     ChangedAtTwo(kStructSet, kStructMember,
                  Str("h") + "pushlocal.v local.o\ncall.i variable_struct_remove 2\npopz.v\n"),
     false, 0},
    {"kxl_Script_string",
     ChangedAtTwo(kStructSet, kStructMember, Str("ab") + "pushlocal.v local.o\npop.v.v stacktop.h\n"),
     false, 0},
    {"kxl_Script_undef",
     ChangedAtTwo(kStructSet, kStructMember, Undef() + "pushlocal.v local.o\npop.v.v stacktop.h\n"),
     false, 0},
    // A struct of another layout ({y, z, h}) whose h is 4.5 replaces o.
    {"kxl_Script_layout",
     ChangedAtTwo(kStructSet, kStructMember,
                  NewStruct() + "pop.v.v local.o\n" + Real("7") +
                      "pushlocal.v local.o\npop.v.v stacktop.y\n" + Real("8") +
                      "pushlocal.v local.o\npop.v.v stacktop.z\n" + Real("4.5") +
                      "pushlocal.v local.o\npop.v.v stacktop.h\n"),
     false, 0},
    // The owner stops being a struct.
    {"kxl_Script_owner",
     ChangedAtTwo(kStructSet, kStructMember, Undef() + "pop.v.v local.o\n"), false, 0},
    // Numbers that are no reals: an int32 and a 64-bit whole number.
    {"kxl_Script_int",
     ChangedAtTwo(Real("0.5") + "pop.v.v self.h\n", "push.v self.h\n",
                  "pushint.e 4\npop.v.i self.h\n"),
     false, 0},
    {"kxl_Script_whole",
     ChangedAtTwo(Real("0.5") + "pop.v.v global.h\n", "pushglobal.v global.h\n",
                  I64(4) + "pop.v.v global.h\n"),
     false, 0},
    // Members the step leaves to the read: one never set, a built-in instance variable.
    {"kxl_Script_never", ChangedAtTwo("", "push.v self.hnever\n", ""), false, 0},
    {"kxl_Script_builtin",
     ChangedAtTwo(Real("2.5") + "pop.v.v self.x\n", "push.v self.x\n",
                  Real("0.5") + "pop.v.v self.x\n"),
     false, 0},
};

TEST(MemberCompareStepsE2E, AMemberMissingNotARealOrOfAnotherOwnerDoesWhatTheInstructionsDo) {
  const std::vector<Case> cases = {
      // 0.5 < k at k = 1 and 2; the read at k = 3 raises.
      {"the member removed", CaughtWhere(Show(Call("kxl_Script_removed"))),
       "Variable stacktop.h(100000, -2147483648) not set before reading it.\n"
       "kxl_Script_removed\n-1\n"},
      {"the member turned a string", CaughtWhere(Show(Call("kxl_Script_string"))),
       "unable to convert string \"ab\" to float\nkxl_Script_string\n-1\n"},
      // undefined < k is false.
      {"the member turned undefined", Caught(Show(Call("kxl_Script_undef"))), "3\nno error\n"},
      // 1 + 2, then 4.5 < 5.
      {"the struct replaced by one of another layout", Show(Call("kxl_Script_layout")), "8\n"},
      {"the owner turned undefined", CaughtWhere(Show(Call("kxl_Script_owner"))),
       "Variable undefined.h(100000, -2147483648) cannot be resolved.\nkxl_Script_owner\n-1\n"},
      {"the member turned an int32", Show(Call("kxl_Script_int")), "8\n"},
      {"the global turned a 64-bit number", Show(Call("kxl_Script_whole")), "8\n"},
      {"a member never set", CaughtWhere(Show(Call("kxl_Script_never"))),
       "Variable obj_probe.hnever(100002, -2147483648) not set before reading it.\n"
       "kxl_Script_never\n-1\n"},
      // 2.5 < k never in the first three passes, then 0.5 < 3, 4, 5.
      {"a built-in instance variable", Show(Call("kxl_Script_builtin")), "12\n"},
  };
  ExpectCases("", cases, kChangeScripts, 0);
}

}  // namespace

}  // namespace member_compare_steps_test
