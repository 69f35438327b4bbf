// Conversions to a truth inside loops, end to end, where they run as steps of their block: of a
// local, an argument, a value item, int32 and double items and constants, branching on the truth
// (with and without the not.b before bt or bf) or storing it into a local as a bool. Every kind of
// operand gives what the conversion's own handler gives: a number is true above 0.5 (an int32
// above 0), a bool as itself, other kinds convert or raise in the script that converts them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace truth_steps_test {

namespace {

using namespace e2e;

// Three passes of 'body' (which leaves its answer in local r, set to 0 first each pass) with
// x = argument0; returns r.
std::string Looped(const std::string& body) {
  return ThreePasses("push.v argument.argument0\npop.v.v local.x\n",
                     "pushint.e 0\npop.v.i local.r\n" + body, "pushlocal.v local.r\n");
}

const std::string kOneIntoR = "pushint.e 1\npop.v.i local.r\n";

// Where the truth's operand comes from and what is done with the truth: r = 1 where x is true
// (or, 'negated', where it is false), else 0; r a bool where the truth is stored.
struct Form {
  const char* name;
  std::string body;
  bool negated;
  bool stored;
};

const std::vector<Form> kForms = {
    {"local_bf", "pushlocal.v local.x\nconv.v.b\nbf a\n" + kOneIntoR + "a:\n", false, false},
    {"local_not_bt", "pushlocal.v local.x\nconv.v.b\nnot.b\nbt a\n" + kOneIntoR + "a:\n", false,
     false},
    {"argument_bt", "push.v argument.argument0\nconv.v.b\nbt a\nb n\na:\n" + kOneIntoR + "n:\n",
     false, false},
    {"argument_not_bf",
     "push.v argument.argument0\nconv.v.b\nnot.b\nbf a\n" + kOneIntoR + "a:\n", true, false},
    {"item_bf", "pushlocal.v local.x\npop.v.v global.u\npushglobal.v global.u\nconv.v.b\nbf a\n" +
                    kOneIntoR + "a:\n",
     false, false},
    {"local_stored", "pushlocal.v local.x\nconv.v.b\npop.v.b local.r\n", false, true},
    {"local_not_stored", "pushlocal.v local.x\nconv.v.b\nnot.b\npop.v.b local.r\n", true, true},
    // The local stored into holds a string: its store releases it.
    {"over_string_stored",
     "push.s \"held\"\nconv.s.v\npop.v.v local.r\npush.v argument.argument0\nconv.v.b\n"
     "pop.v.b local.r\n",
     false, true},
    // The truth left on the stack and made a value.
    {"item_not_value", "pushlocal.v local.x\npop.v.v global.u\npushglobal.v global.u\nconv.v.b\n"
                       "not.b\nconv.b.v\npop.v.v local.r\n",
     true, true},
};

// Each operand and its truth ('1' or '0'), or the error its conversion raises.
struct Operand {
  std::string push;
  std::string truth;
};

const std::vector<Operand> kOperands = {
    {Real("0.5"), "0"},    {Real("0.51"), "1"}, {Real("-7"), "0"},    {Builtin("NaN"), "0"},
    {I32(1), "1"},         {I32(0), "0"},       {I32(-1), "0"},       {I64(3), "1"},
    {I64(0), "0"},         {Bool(true), "1"},   {Bool(false), "0"},   {Str("true"), "1"},
    {Str("0"), "0"},       {Undef(), "0"},
    {Str("abc"), "unable to convert string \"abc\" to bool"},
    {Array({I32(1)}), "DoConv :1: illegal array use"},
};

std::vector<ScriptDef> Scripts() {
  std::vector<ScriptDef> scripts;
  for (const Form& f : kForms) {
    scripts.push_back({std::string("kxl_Script_") + f.name, Looped(f.body), false, 1});
  }
  // int32 and double items made from x: truncated 2.5 is true, truncated 0.9 false.
  scripts.push_back({"kxl_Script_int_item",
                     Looped("pushlocal.v local.x\nconv.v.i\nconv.i.b\nbf a\n" + kOneIntoR + "a:\n"),
                     false, 1});
  scripts.push_back({"kxl_Script_double_item",
                     Looped("pushlocal.v local.x\nconv.v.d\nconv.d.b\nnot.b\nbt a\n" + kOneIntoR +
                            "a:\n"),
                     false, 1});
  // Constant conditions, as while (true) makes them: r += 1, 10, 100 and 1000 for the true
  // ones of 1, 0 (negated), 0.6 and 0.5.
  scripts.push_back(
      {"kxl_Script_constants",
       "pushint.e 0\npop.v.i local.c\npushint.e 0\npop.v.i local.k\n"
       "top:\npushlocal.v local.k\npushint.e 3\nset.i.v lt\nbf done\n"
       "pushint.e 1\nconv.i.b\nbf a\npushlocal.v local.c\npushint.e 1\nadd.i.v\npop.v.v local.c\n"
       "a:\npushint.e 0\nconv.i.b\nnot.b\nbf b\npushlocal.v local.c\npushint.e 10\nadd.i.v\n"
       "pop.v.v local.c\nb:\npush.d 0.6\nconv.d.b\nbf c\npushlocal.v local.c\npushint.e 100\n"
       "add.i.v\npop.v.v local.c\nc:\npush.d 0.5\nconv.d.b\nbf d\npushlocal.v local.c\n"
       "pushint.e 1000\nadd.i.v\npop.v.v local.c\nd:\n"
       "pushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\nb top\n"
       "done:\npushlocal.v local.c\nret.v\n",
       false, 0});
  // while (true) { if (k >= n) break; c += k; if (!0.4) c += 100; if (!2) c += 10000; k++ }
  // with the last two tests spelled bt: the loop is left by its break, one constant branch is
  // never taken and the other always.
  scripts.push_back(
      {"kxl_Script_while_true",
       "pushint.e 0\npop.v.i local.c\npushint.e 0\npop.v.i local.k\n"
       "top:\npushint.e 1\nconv.i.b\nbf done\npushlocal.v local.k\npush.v argument.argument0\n"
       "set.v.v ge\nbf go\nb done\ngo:\npushlocal.v local.c\npushlocal.v local.k\nadd.v.v\n"
       "pop.v.v local.c\npush.d 0.4\nconv.d.b\nbt skip\npushlocal.v local.c\npushint.e 100\n"
       "add.i.v\npop.v.v local.c\nskip:\npushint.e 2\nconv.i.b\nbt more\npushlocal.v local.c\n"
       "pushint.e 10000\nadd.i.v\npop.v.v local.c\nmore:\n"
       "pushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\nb top\n"
       "done:\npushlocal.v local.c\npushlocal.v local.k\npush.i 1000000\nmul.i.v\nadd.v.v\n"
       "ret.v\n",
       false, 1});
  return scripts;
}

// Each operand through one script: "r type" and "no error", or the error's message.
std::string Results(const std::string& script) {
  std::string code;
  for (const Operand& o : kOperands) {
    const std::string line =
        Call("string", {Var("res")}) + Str(" ") + "add.v.v\n" + Call("typeof", {Var("res")}) +
        "add.v.v\n";
    code += Caught(Store("res", Call(script, {o.push})) + Show(line));
  }
  return code;
}

std::string Expected(const Form& f) {
  std::string text;
  for (const Operand& o : kOperands) {
    if (o.truth.size() > 1) {
      text += o.truth + "\n";
      continue;
    }
    const bool t = (o.truth == "1") != f.negated;
    text += std::string(t ? "1" : "0") + (f.stored ? " bool" : " number") + "\nno error\n";
  }
  return text;
}

TEST(TruthStepsE2E, EveryOperandKindGivesTheConversionsTruth) {
  std::vector<Case> cases;
  for (const Form& f : kForms) {
    cases.push_back({f.name, Results(std::string("kxl_Script_") + f.name), Expected(f)});
  }
  ExpectCases("", cases, Scripts(), 0);
}

// The caught error's message, the script and the line it names.
std::string CaughtWhere(const std::string& code) {
  return Caught(code) + Show(Member(Var("err"), "script")) + Show(Member(Var("err"), "line"));
}

TEST(TruthStepsE2E, ItemsConstantsAndErrorsKeepTheirPlace) {
  const auto intItem = [](const std::string& v) {
    return Show(Call("kxl_Script_int_item", {Real(v)}));
  };
  const auto doubleItem = [](const std::string& v) {
    return Show(Call("kxl_Script_double_item", {Real(v)}));
  };
  const std::vector<Case> cases = {
      {"int32 items truncate first", intItem("2.5") + intItem("0.9") + intItem("-3"),
       "1\n0\n0\n"},
      {"double items, negated before bt", doubleItem("0.6") + doubleItem("0.5") + doubleItem("-2"),
       "1\n0\n0\n"},
      {"constant conditions", Show(Call("kxl_Script_constants")), "333\n"},
      // k * 1000000 + c: the passes run, and 0 + 1 + .. + (n - 1) + 100 n.
      {"while (true) left by its break",
       Show(Call("kxl_Script_while_true", {I32(4)})) +
           Show(Call("kxl_Script_while_true", {I32(0)})),
       "4000406\n0\n"},
      {"errors name the script that converts",
       CaughtWhere(Drop(Call("kxl_Script_local_bf", {Str("abc")}))) +
           CaughtWhere(Drop(Call("kxl_Script_local_not_stored", {Array({I32(1)})}))),
       "unable to convert string \"abc\" to bool\nkxl_Script_local_bf\n-1\n"
       "DoConv :1: illegal array use\nkxl_Script_local_not_stored\n-1\n"},
  };
  ExpectCases("", cases, Scripts(), 0);
}

}  // namespace

}  // namespace truth_steps_test
