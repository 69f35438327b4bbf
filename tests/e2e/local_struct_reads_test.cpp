// Members of structs held in locals read inside expressions in script loops, end to end: p.px *
// p.py, p.px + q.py, p.px * 2 + 1, p.px > 3 and t = p.px, each read through its access's cache.
// When the local comes to hold another struct (of the same layout or another), an instance's id,
// a number, undefined or an array, the sums and errors are those of the instructions one by one;
// so too where two members are the operands of one operation, read in the structs' cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace local_struct_reads_test {

namespace {

using namespace e2e;

const std::string kP = "pushlocal.v local.p\n";
const std::string kQ = "pushlocal.v local.q\n";
const std::string kS = "pushlocal.v local.s\n";
const std::string kIntoS = "add.v.v\npop.v.v local.s\n";

// exprs(p, q, n, v): s = 0; for k < n: s += p.px * p.py; s += p.px + q.py; s += p.px * 2 + 1;
// if (p.px > 3) s += 1; t = p.px; s += t; and at k = 2 p = v. Returns s.
const std::string kExprsScript =
    ArgumentPush(0) + "pop.v.v local.p\n" + ArgumentPush(1) +
    "pop.v.v local.q\npush.d 0\npop.v.d local.s\n" +
    ArgumentLoop(kS + kP + "push.v stacktop.px\n" + kP + "push.v stacktop.py\nmul.v.v\n" + kIntoS +
                     kS + kP + "push.v stacktop.px\n" + kQ + "push.v stacktop.py\nadd.v.v\n" +
                     kIntoS + kS + kP + "push.v stacktop.px\npushint.e 2\nmul.i.v\n" +
                     "pushint.e 1\nadd.i.v\n" + kIntoS + kP +
                     "push.v stacktop.px\npushint.e 3\nset.i.v gt\nbf small\n" + kS +
                     "pushint.e 1\nadd.i.v\npop.v.v local.s\nsmall:\n" + kP +
                     "push.v stacktop.px\npop.v.v local.t\n" + kS + "pushlocal.v local.t\n" +
                     kIntoS + "pushlocal.v local.k\npushint.e 2\nset.i.v eq\nbf keep\n" +
                     ArgumentPush(3) + "pop.v.v local.p\nkeep:\n",
                 2) +
    "pushlocal.v local.s\nret.v\n";

const std::vector<ScriptDef> kScripts = {{"kxl_Script_exprs", kExprsScript, false, 4}};

// self.<name> = a new struct with members 'names' (in that order) holding 'values'.
std::string StructOf(const std::string& name, const std::vector<std::string>& names,
                     const std::vector<std::string>& values) {
  std::string code = Store(name, NewStruct());
  for (size_t n = 0; n < names.size(); ++n) {
    code += values[n] + Var(name) + "pop.v.v stacktop." + names[n] + "\n";
  }
  return code;
}

// p = {px: 2, py: 3} and q = {py: 5}: a pass adds 6 + 7 + 5 + 0 + 2 = 20.
const std::string kSetup = StructOf("p", {"px", "py"}, {I32(2), I32(3)}) +
                           StructOf("q", {"py"}, {I32(5)});

std::string Exprs(const std::string& v, int passes = 10) {
  return Call("kxl_Script_exprs", {Var("p"), Var("q"), I32(passes), v});
}

// The caught error's message, the script and the line it names.
std::string CaughtWhere(const std::string& code) {
  return Caught(code) + Show(Member(Var("err"), "script")) + Show(Member(Var("err"), "line"));
}

TEST(LocalStructReadsE2E, MemberReadsInExpressionsFollowWhatTheLocalHolds) {
  const std::vector<Case> cases = {
      {"the same struct all along", Show(Exprs(Var("p"))), "200\n"},
      // Three passes of 20, then seven of v = {px: 1, py: 1}: 1 + 6 + 3 + 0 + 1 = 11.
      {"another struct of the same layout from the fourth pass",
       StructOf("v", {"px", "py"}, {I32(1), I32(1)}) + Show(Exprs(Var("v"))), "137\n"},
      // Seven passes of v = {z, py: 1.5, px: 4.5}: 6.75 + 9.5 + 10 + 1 + 4.5 = 31.75.
      {"a struct of another layout from the fourth pass",
       StructOf("v", {"z", "py", "px"}, {I32(0), Real("1.5"), Real("4.5")}) +
           Show(Exprs(Var("v"))),
       "282.25\n"},
      // The probe instance's own px = 4 and py = 2: 8 + 9 + 9 + 1 + 4 = 31 a pass.
      {"an instance's id from the fourth pass",
       Store("px", I32(4)) + Store("py", I32(2)) + Show(Exprs(I32(kProbeId))), "277\n"},
  };
  ExpectCases(kSetup, cases, kScripts, 0);
}

TEST(LocalStructReadsE2E, LocalsThatStopHoldingTheMemberRaiseTheInstructionsErrors) {
  const std::vector<Case> cases = {
      {"a struct lacking the member",
       StructOf("v", {"py"}, {I32(1)}) + CaughtWhere(Show(Exprs(Var("v")))),
       "Variable stacktop.px(100000, -2147483648) not set before reading it.\n"
       "kxl_Script_exprs\n-1\n"},
      {"a number", CaughtWhere(Show(Exprs(I32(4)))),
       "Unable to find instance for object index 4\nkxl_Script_exprs\n-1\n"},
      {"undefined", CaughtWhere(Show(Exprs(Undef()))),
       "Variable undefined.px(100000, -2147483648) cannot be resolved.\nkxl_Script_exprs\n-1\n"},
      {"an array", CaughtWhere(Show(Exprs(Array({I32(1)})))),
       "I32 argument is array\nkxl_Script_exprs\n-1\n"},
  };
  ExpectCases(kSetup, cases, kScripts, 0);
}

// Steps reading members of a local's struct keep where they last found each one; the structs
// they meet change under them. churn<i>(p, n, q): s = 0; for k < n: s += p.px * p.py;
// if (p.px > 3) s += 100; p.n += 1; then at k = 1 the case's change of p, and with 'alternate'
// p = q after even passes and argument0 after odd ones. Returns s.
struct ChurnCase {
  const char* what;
  std::string change;  // statements on local p
  bool alternate;
  std::string expected;  // s (or the error, its script and line), then c.n and d.n
};

// Members m0..m11 added to p: its map grows and every entry moves.
std::string GrowP() {
  std::string code;
  for (int m = 0; m < 12; ++m) code += I32(m) + kP + "pop.v.v stacktop.m" + std::to_string(m) + "\n";
  return code;
}

const std::string kRemovePx = Drop(Call("variable_struct_remove", {kP, Str("px")}));

TEST(LocalStructReadsE2E, MemberReadsFollowStructsChangingUnderTheStep) {
  // c = {px: 2, py: 3, n: 0} (6 a pass), d = {z, m0..m11, py: 5, px: 4, n: 0} (120 a pass);
  // six passes.
  const std::vector<ChurnCase> churns = {
      {"two structs of different layouts in turn", "", true, "378\n3\n3\n"},
      {"the map grown around the members", GrowP(), false, "36\n6\n0\n"},
      {"the member removed and added back after the map grew",
       kRemovePx + GrowP() + I32(10) + kP + "pop.v.v stacktop.px\n", false, "532\n6\n0\n"},
      {"the member removed", kRemovePx, false,
       "Variable stacktop.px(100000, -2147483648) not set before reading it.\nkxl_Script_churn3\n"
       "-1\n2\n0\n"},
      {"the member made a string", Str("ab") + kP + "pop.v.v stacktop.px\n", false,
       "DoMul :: Execution Error\nkxl_Script_churn4\n-1\n2\n0\n"},
  };
  // d's map is larger than c's, so its members sit in other entries than c's.
  std::vector<std::string> dNames = {"z"};
  std::vector<std::string> dValues = {I32(0)};
  for (int m = 0; m < 12; ++m) {
    dNames.push_back("m" + std::to_string(m));
    dValues.push_back(I32(m));
  }
  dNames.insert(dNames.end(), {"py", "px", "n"});
  dValues.insert(dValues.end(), {I32(5), I32(4), I32(0)});
  std::vector<ScriptDef> scripts;
  std::vector<Case> cases;
  for (size_t n = 0; n < churns.size(); ++n) {
    const ChurnCase& c = churns[n];
    const std::string name = "kxl_Script_churn" + std::to_string(n);
    const std::string alternate =
        "pushlocal.v local.k\npushint.e 2\nmod.i.v\npushint.e 0\nset.i.v eq\nbf odd\n" +
        ArgumentPush(2) + "pop.v.v local.p\nb next\nodd:\n" + ArgumentPush(0) +
        "pop.v.v local.p\nnext:\n";
    const std::string body =
        kS + kP + "push.v stacktop.px\n" + kP + "push.v stacktop.py\nmul.v.v\n" + kIntoS + kP +
        "push.v stacktop.px\npushint.e 3\nset.i.v gt\nbf low\n" + kS +
        "pushint.e 100\nadd.i.v\npop.v.v local.s\nlow:\n" + kP +
        "push.v stacktop.n\npushint.e 1\nadd.i.v\n" + kP + "pop.v.v stacktop.n\n" +
        "pushlocal.v local.k\npushint.e 1\nset.i.v eq\nbf same\n" + c.change + "same:\n" +
        (c.alternate ? alternate : "");
    scripts.push_back({name,
                       ArgumentPush(0) + "pop.v.v local.p\npush.d 0\npop.v.d local.s\n" +
                           ArgumentLoop(body, 1) + "pushlocal.v local.s\nret.v\n",
                       false, 3});
    const std::string run = Show(Call(name, {Var("c"), I32(6), Var("d")}));
    const bool raises = c.expected.find(name) != std::string::npos;
    cases.push_back({c.what,
                     StructOf("c", {"px", "py", "n"}, {I32(2), I32(3), I32(0)}) +
                         StructOf("d", dNames, dValues) +
                         (raises ? CaughtWhere(run) : run) + Show(Member(Var("c"), "n")) +
                         Show(Member(Var("d"), "n")),
                     c.expected});
  }
  ExpectCases("", cases, scripts, 0);
}

// Arithmetic taking members of a local's struct as operands, read in place in their cells (the
// step keeps where it last found each): each case's body adds to s (or stores into t) once a
// pass, with the case's change of p at k = 1. ops<i>(p, n, v) returns s.
struct OperandCase {
  const char* what;
  std::string body;
  std::string change;    // statements on local p, v being argument2
  std::string expected;  // s, or the error, its script and line
};

TEST(LocalStructReadsE2E, MemberOperandsFollowStructsChangingUnderTheStep) {
  const std::string px = kP + "push.v stacktop.px\n";
  const std::string py = kP + "push.v stacktop.py\n";
  const std::string intoP = kP + "pop.v.v stacktop.";
  const auto of = [&](const std::string& op) { return kS + px + py + op + "\n" + kIntoS; };
  const std::string intoT = px + py + "mul.v.v\npop.v.v local.t\n" + kS + "pushlocal.v local.t\n" +
                            kIntoS;
  // p = c = {px: 1.5, py: 0.5}; v = the probe instance, whose px is 4 and py 2; six passes.
  const std::vector<OperandCase> operands = {
      {"two members subtracted, the first made an int32", of("sub.v.v"),
       "pushint.e 7\n" + kP + "pop.v.i stacktop.px\n", "28\n"},
      {"the remainder of two members, the divisor made zero", of("mod.v.v"),
       I32(0) + intoP + "py\n", "DoMod :: Divide by zero\nkxl_Script_ops1\n-1\n"},
      {"two members subtracted, the local made an instance's id", of("sub.v.v"),
       ArgumentPush(2) + "pop.v.v local.p\n", "10\n"},
      {"the product into a local holding a string", intoT, "", "4.50\n"},
      {"the product, a member made a string", of("mul.v.v"), Str("ab") + intoP + "px\n",
       "DoMul :: Execution Error\nkxl_Script_ops4\n-1\n"},
      {"the product, a member removed", of("mul.v.v"), kRemovePx,
       "Variable stacktop.px(100000, -2147483648) not set before reading it.\nkxl_Script_ops5\n"
       "-1\n"},
      {"the product, the map grown around the members", of("mul.v.v"), GrowP(), "4.50\n"},
      // Two passes of 0.75, then four of 10 * 0.5.
      {"the product, a member removed and added back after the map grew", of("mul.v.v"),
       kRemovePx + GrowP() + Real("10") + intoP + "px\n", "21.50\n"},
      {"the product, the local made a number", of("mul.v.v"), I32(4) + "pop.v.v local.p\n",
       "Unable to find instance for object index 4\nkxl_Script_ops8\n-1\n"},
      // s += k * p.py: 0 + 0.5, then (2 + 3 + 4 + 5) * 2.
      {"a local times a member, the member changed",
       kS + "pushlocal.v local.k\n" + py + "mul.v.v\n" + kIntoS, Real("2") + intoP + "py\n",
       "28.50\n"},
      // c's 1 twice, then {z, py: 0.25, px: 3.25}'s 3 four times.
      {"two members subtracted, the local made a struct of another layout", of("sub.v.v"),
       NewStruct() + "pop.v.v local.p\n" + I32(0) + intoP + "z\n" + Real("0.25") + intoP +
           "py\n" + Real("3.25") + intoP + "px\n",
       "14\n"},
  };
  std::vector<ScriptDef> scripts;
  std::vector<Case> cases;
  for (size_t n = 0; n < operands.size(); ++n) {
    const OperandCase& c = operands[n];
    const std::string name = "kxl_Script_ops" + std::to_string(n);
    const std::string body = c.body + "pushlocal.v local.k\npushint.e 1\nset.i.v eq\nbf same\n" +
                             c.change + "same:\n";
    scripts.push_back({name,
                       ArgumentPush(0) + "pop.v.v local.p\npush.d 0\npop.v.d local.s\n" +
                           Str("x") + "pop.v.v local.t\n" + ArgumentLoop(body, 1) +
                           "pushlocal.v local.s\nret.v\n",
                       false, 3});
    const std::string run = Show(Call(name, {Var("c"), I32(6), I32(kProbeId)}));
    const bool raises = c.expected.find(name) != std::string::npos;
    cases.push_back({c.what,
                     StructOf("c", {"px", "py"}, {Real("1.5"), Real("0.5")}) +
                         (raises ? CaughtWhere(run) : run),
                     c.expected});
  }
  ExpectCases(Store("px", I32(4)) + Store("py", I32(2)), cases, scripts, 0);
}

}  // namespace

}  // namespace local_struct_reads_test
