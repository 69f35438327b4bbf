// Conditional expressions (c ? a : b) inside script loops, end to end: each arm pushes one value
// that the join's first steps read where it lives, with the values the condition's block let
// wait. Every arm kind and consumer gives what the same instructions give where the join has
// another predecessor (a jump that never runs), which keeps the blocks' own steps: the same
// values and types, and the same errors from the same script and line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace conditional_steps_test {

namespace {

using namespace e2e;

// An arm pair and what the join does with the chosen value. The script sets x = argument0 and
// r = argument1, then four times: 'before', k mod 2 == 0 ? 'first' : 'second', 'join'.
struct Form {
  const char* name;
  std::string first;
  std::string second;
  std::string before;
  std::string join;
};

const std::string kAddToR = "add.v.v\npop.v.v local.r\n";

const std::vector<Form> kForms = {
    {"r += c ? 1 : 2", "pushint.e 1\nconv.i.v\n", "pushint.e 2\nconv.i.v\n",
     "pushlocal.v local.r\n", kAddToR},
    {"r += c ? 1.5 : x", "push.d 1.5\nconv.d.v\n", "pushlocal.v local.x\n",
     "pushlocal.v local.r\n", kAddToR},
    {"r += c ? x : argument1", "pushlocal.v local.x\n", "push.v argument.argument1\n",
     "pushlocal.v local.r\n", kAddToR},
    // int32 arms with no conversion, added as int32 items.
    {"r += c ? 3 : 4 (int32 items)", "pushint.e 3\n", "pushint.e 4\n", "pushlocal.v local.r\n",
     "add.i.v\npop.v.v local.r\n"},
    {"r = c ? 2 : x", "pushint.e 2\nconv.i.v\n", "pushlocal.v local.x\n", "",
     "pop.v.v local.r\n"},
    // Two values wait across the branch: r and x.
    {"r += x * (c ? x : 0.5)", "pushlocal.v local.x\n", "push.d 0.5\nconv.d.v\n",
     "pushlocal.v local.r\npushlocal.v local.x\n", "mul.v.v\nadd.v.v\npop.v.v local.r\n"},
    {"if ((c ? x : 2) < r) r += 1", "pushlocal.v local.x\n", "pushint.e 2\nconv.i.v\n", "",
     "pushlocal.v local.r\nset.v.v lt\nbf skip\npushlocal.v local.r\npushint.e 1\nadd.i.v\n"
     "pop.v.v local.r\nskip:\n"},
    {"r += abs(c ? x : -3)", "pushlocal.v local.x\n", "pushint.e -3\nconv.i.v\n",
     "pushlocal.v local.r\n", "call.i abs 1\n" + kAddToR},
    // A string arm keeps the blocks' own steps.
    {"r += c ? string : x", "push.s \"s\"\nconv.s.v\n", "pushlocal.v local.x\n",
     "pushlocal.v local.r\n", kAddToR},
};

// The script of 'f'; 'otherEntry' adds a jump into the join after the return, never run.
std::string Script(const Form& f, bool otherEntry) {
  return "push.v argument.argument0\npop.v.v local.x\npush.v argument.argument1\n"
         "pop.v.v local.r\npushint.e 0\npop.v.i local.k\n"
         "top:\npushlocal.v local.k\npushint.e 4\nset.i.v lt\nbf done\n" +
         f.before +
         "pushlocal.v local.k\npushint.e 2\nmod.i.v\npushint.e 0\nset.i.v eq\nbf second\n" +
         f.first + "b join\nsecond:\n" + f.second + "join:\n" + f.join +
         "pushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\nb top\n"
         "done:\npushlocal.v local.r\nret.v\n" + (otherEntry ? "b join\n" : "");
}

std::string ScriptName(size_t n, bool otherEntry) {
  return "kxl_Script_form" + std::to_string(n) + (otherEntry ? "_plain" : "");
}

std::vector<ScriptDef> Scripts() {
  std::vector<ScriptDef> scripts;
  for (size_t n = 0; n < kForms.size(); ++n) {
    for (bool otherEntry : {false, true}) {
      scripts.push_back({ScriptName(n, otherEntry), Script(kForms[n], otherEntry), false, 2});
    }
  }
  return scripts;
}

// The operands (x, r) every form runs on: reals, whole numbers of 32 and 64 bits, strings, a
// bool and undefined.
const std::vector<std::pair<std::string, std::string>> kOperands = {
    {Real("2.5"), Real("10")},    {I32(3), Real("0.5")},   {I64(5), I32(7)},
    {Str("ab"), Str("cd")},       {Bool(true), Real("1")}, {Real("1"), Undef()},
    {Undef(), Real("1")},
};

// Each operand pair through 'script': "value type", or the error's message, script and line.
std::string Results(const std::string& script) {
  std::string code;
  for (const auto& [x, r] : kOperands) {
    code += kNoError;
    const std::string line = Call("string", {Var("res")}) + Str(" ") + "add.v.v\n" +
                             Call("typeof", {Var("res")}) + "add.v.v\n";
    code += Caught(Store("res", Call(script, {x, r})) + Show(line)) +
            Show(Member(Var("err"), "script")) + Show(Member(Var("err"), "line"));
  }
  return code;
}

// Runs one game with every form's results through its steps, then through the plain twin's;
// returns the two logs.
std::pair<std::string, std::string> BothWays() {
  std::vector<Case> steps, plain;
  std::vector<std::string> names;
  names.reserve(kForms.size());
  for (size_t n = 0; n < kForms.size(); ++n) {
    names.push_back(kForms[n].name);
    steps.push_back({names.back().c_str(), Results(ScriptName(n, false)), ""});
    plain.push_back({names.back().c_str(), Results(ScriptName(n, true)), ""});
  }
  const test::GameRunResult a = RunGame({ScriptOfCases("", steps).code, "", Scripts()});
  const test::GameRunResult b = RunGame({ScriptOfCases("", plain).code, "", Scripts()});
  EXPECT_FALSE(a.timedOut || b.timedOut) << Describe(a) << Describe(b);
  return {Logged(a), TwinLogged(b)};
}

TEST(ConditionalStepsE2E, EveryArmAndConsumerGivesWhatTheInstructionsGive) {
  const auto [steps, plain] = BothWays();
  EXPECT_EQ(steps, plain);
  // The first operand pair (x 2.5, r 10) of most forms, worked out here.
  for (const char* line :
       {"# r += c ? 1 : 2\n16 number\nno error\n-\n-\n", "# r += c ? 1.5 : x\n18 number\n",
        "# r += c ? x : argument1\n35 number\n", "# r += c ? 3 : 4 (int32 items)\n24 number\n",
        "# r = c ? 2 : x\n2.50 number\n", "# r += x * (c ? x : 0.5)\n25 number\n",
        "# if ((c ? x : 2) < r) r += 1\n14 number\n", "# r += abs(c ? x : -3)\n21 number\n",
        "# r += c ? string : x\nunable to convert string \"s\" to float\nkxl_Script_form8\n"}) {
    EXPECT_NE(steps.find(line), std::string::npos) << line << "\n" << steps;
  }
}

// s = 0; four times: s += k mod 2 == 0 ? never : 1, where local 'never' was never set.
const std::string kUnsetArm =
    "push.d 0\npop.v.d local.s\npushint.e 0\npop.v.i local.k\n"
    "top:\npushlocal.v local.k\npushint.e 4\nset.i.v lt\nbf done\npushlocal.v local.s\n"
    "pushlocal.v local.k\npushint.e 2\nmod.i.v\npushint.e 1\nset.i.v eq\nbf second\n"
    "pushlocal.v local.never\nb join\nsecond:\npushint.e 1\nconv.i.v\njoin:\nadd.v.v\n"
    "pop.v.v local.s\npushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\nb top\n"
    "done:\npushlocal.v local.s\nret.v\n";

TEST(ConditionalStepsE2E, AnArmReadingAnUnsetLocalRaisesFromItsScript) {
  const std::vector<ScriptDef> scripts = {{"kxl_Script_unset", kUnsetArm, false, 0},
                                          {"kxl_Script_unset_plain", kUnsetArm + "b join\n",
                                           false, 0}};
  const auto where = [](const std::string& script) {
    return Caught(Drop(Call(script))) + Show(Member(Var("err"), "script")) +
           Show(Member(Var("err"), "line"));
  };
  const test::GameRunResult r = RunGame(
      {ScriptOfCases("", {{"unset", where("kxl_Script_unset") + where("kxl_Script_unset_plain"),
                           ""}})
           .code,
       "", scripts});
  // Message, script and line from each: the same but for the script's name.
  std::vector<std::string> lines;
  const std::string log = Logged(r);
  for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(log.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 7u) << Describe(r);
  EXPECT_NE(lines[1].find("not set before reading"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2], "kxl_Script_unset");
  EXPECT_EQ(lines[4], lines[1]);
  EXPECT_EQ(lines[5], "kxl_Script_unset_plain");
  EXPECT_EQ(lines[6], lines[3]);
}

}  // namespace

}  // namespace conditional_steps_test
