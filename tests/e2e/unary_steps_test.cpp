// neg and not inside loops, end to end, where they run as steps of their block: of a local, an
// argument, a global's value on the stack and a sum's operand, and of int32 and double items;
// not.b just before bt or bf, which branches the other way on the item itself. Every kind of
// operand gives what the instruction's own handler gives: int32 and 64-bit numbers wrap, -0 and
// NaN stay as they are, a bool keeps its kind, a string converts or raises, undefined raises.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace unary_steps_test {

namespace {

using namespace e2e;

// Three passes of 'body' (which leaves its answer in local r) with x = argument0 and z = 0;
// returns r.
std::string Looped(const std::string& body) {
  return ThreePasses("push.v argument.argument0\npop.v.v local.x\npushint.e 0\npop.v.i local.z\n"
                     "pushint.e 0\npop.v.i local.r\n",
                     body, "pushlocal.v local.r\n");
}

// Where the operand of 'op' comes from and where its result goes.
struct Form {
  const char* name;
  std::string body;  // with '@' for the operation
};

const std::vector<Form> kForms = {
    {"local", "pushlocal.v local.x\n@.v\npop.v.v local.r\n"},
    {"argument", "push.v argument.argument0\n@.v\npop.v.v local.r\n"},
    {"global", "pushlocal.v local.x\npop.v.v global.u\npushglobal.v global.u\n@.v\n"
               "pop.v.v global.w\npushglobal.v global.w\npop.v.v local.r\n"},
    {"sum", "pushlocal.v local.z\npushlocal.v local.x\n@.v\nadd.v.v\npop.v.v local.r\n"},
    {"int", "pushlocal.v local.x\nconv.v.i\n@.i\nconv.i.v\npop.v.v local.r\n"},
    {"double", "pushlocal.v local.x\nconv.v.d\n@.d\nconv.d.v\npop.v.v local.r\n"},
};

std::string Replaced(std::string body, const std::string& op) {
  for (size_t at = body.find('@'); at != std::string::npos; at = body.find('@')) {
    body.replace(at, 1, op);
  }
  return body;
}

// truth(v, w): c counts the passes where !v (not.b then bf), plus 10 for each where !w (not.b
// then bt), plus 100 for each where !(v < w) (a comparison's truth, not.b then bf); returns c.
const std::string kTruth = Looped(
    "push.v argument.argument0\nconv.v.b\nnot.b\nbf a\n"
    "pushlocal.v local.r\npushint.e 1\nadd.i.v\npop.v.v local.r\n"
    "a:\npush.v argument.argument1\nconv.v.b\nnot.b\nbt b\n"
    "pushlocal.v local.r\npushint.e 10\nadd.i.v\npop.v.v local.r\n"
    "b:\npush.v argument.argument0\npush.v argument.argument1\nset.v.v lt\nnot.b\nbf c\n"
    "pushlocal.v local.r\npushint.e 100\nadd.i.v\npop.v.v local.r\n"
    "c:\n");
// flipped(v): !v as a value, by not.b with no branch after it, three times.
const std::string kFlipped = Looped("pushlocal.v local.x\nconv.v.b\nnot.b\nconv.b.v\npop.v.v local.r\n");
// constants(): -7 + ~7 + -2.5 + ~2.5 as int32 and double items, three times.
const std::string kConstants = Looped(
    "pushint.e 7\nneg.i\npushint.e 7\nnot.i\nadd.i.i\nconv.i.v\npush.d 2.5\nneg.d\n"
    "push.d 2.5\nnot.d\nadd.d.d\nconv.d.v\nadd.v.v\npop.v.v local.r\n");

std::vector<ScriptDef> Scripts() {
  std::vector<ScriptDef> scripts;
  for (const std::string op : {"neg", "not"}) {
    for (const Form& f : kForms) {
      scripts.push_back(
          {"kxl_Script_" + op + "_" + f.name, Looped(Replaced(f.body, op)), false, 1});
    }
  }
  scripts.push_back({"kxl_Script_truth", kTruth, false, 2});
  scripts.push_back({"kxl_Script_flipped", kFlipped, false, 1});
  scripts.push_back({"kxl_Script_constants", kConstants, false, 0});
  return scripts;
}


// The operands every form runs on.
const std::vector<std::string> kOperands = {
    Real("2.5"),  Real("-7.75"), Real("-0.0"), Real("1e300"), Builtin("NaN"), I32(5),
    I64(1234567890123), I64(-9223372036854775807 - 1), Bool(true), Str("12.5"), Str("abc"),
    Undef()};

// Each operand through one script: a line "result type is_int32" and "no error", or the
// message of the error raised.
std::string Results(const std::string& script) {
  std::string code;
  for (const std::string& operand : kOperands) {
    const std::string line = Call("string", {Var("res")}) + Str(" ") + "add.v.v\n" +
                             Call("typeof", {Var("res")}) + "add.v.v\n" + Str(" ") + "add.v.v\n" +
                             Call("string", {Call("is_int32", {Var("res")})}) + "add.v.v\n";
    code += Caught(Store("res", Call(script, {operand})) + Show(line));
  }
  return code;
}

std::string Ok(const std::string& line) { return line + "\nno error\n"; }
std::string Raised(const std::string& message) { return message + "\n"; }

// The caught error's message, the script and the line it names.
std::string CaughtWhere(const std::string& code) {
  return Caught(code) + Show(Member(Var("err"), "script")) + Show(Member(Var("err"), "line"));
}

// 1e300 as a string shows it.
const std::string kHuge =
    "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371"
    "3750804478640437044438328838781769425232353604305756447921847867069828483872009265758037"
    "3783023379478809005936895323497079994508111903896764088007465274278014249457925878882005"
    "6842838115669472196386865459400540160.00";

// What the handlers give for kOperands in order: through a value, then a sum's operand, an
// int32 item and a double item.
const std::string kNegValues =
    Ok("-2.50 number 0") + Ok("7.75 number 0") + Ok("0 number 0") + Ok("-" + kHuge + " number 0") +
    Ok("NaN number 0") + Ok("-5 number 0") + Ok("-1234567890123 int64 0") +
    Ok("-9223372036854775808 int64 0") + Ok("1 bool 0") + Ok("-12.50 number 0") +
    Raised("unable to convert string \"abc\" to float") + Raised("DoNeg :1: undefined value");
const std::string kNegSums =
    Ok("-2.50 number 0") + Ok("7.75 number 0") + Ok("0 number 0") + Ok("-" + kHuge + " number 0") +
    Ok("NaN number 0") + Ok("-5 number 0") + Ok("-1234567890123 number 0") +
    Ok("-9223372036854775808.00 number 0") + Ok("-1 number 0") + Ok("-12.50 number 0") +
    Raised("unable to convert string \"abc\" to float") + Raised("DoNeg :1: undefined value");
const std::string kNegInts =
    Ok("-2 number 0") + Ok("7 number 0") + Ok("0 number 0") + Ok("-2147483648 number 0") +
    Ok("-2147483648 number 0") + Ok("-5 number 0") + Ok("-1912276171 number 0") +
    Ok("0 number 0") + Ok("-1 number 0") + Ok("-12 number 0") +
    Raised("unable to convert string \"abc\" to int64") +
    Raised("DoConv :1: illegal undefined/null use");
const std::string kNegDoubles =
    Ok("-2.50 number 0") + Ok("7.75 number 0") + Ok("0 number 0") + Ok("-" + kHuge + " number 0") +
    Ok("NaN number 0") + Ok("-5 number 0") + Ok("-1234567890123 number 0") +
    Ok("9223372036854775808.00 number 0") + Ok("-1 number 0") + Ok("-12.50 number 0") +
    Raised("unable to convert string \"abc\" to float") +
    Raised("DoConv :1: illegal undefined/null use");
const std::string kNotValues =
    Ok("-3 number 0") + Ok("6 number 0") + Ok("-1 number 0") +
    Ok("9223372036854775808.00 number 0") + Ok("9223372036854775808.00 number 0") +
    Ok("-6 number 0") + Ok("-1234567890124 int64 0") + Ok("9223372036854775807 int64 0") +
    Ok("1 bool 0") + Ok("-13 number 0") + Raised("unable to convert string \"abc\" to float") +
    Raised("DoNot :: Malformed variable");
const std::string kNotSums =
    Ok("-3 number 0") + Ok("6 number 0") + Ok("-1 number 0") +
    Ok("9223372036854775808.00 number 0") + Ok("9223372036854775808.00 number 0") +
    Ok("-6 number 0") + Ok("-1234567890124 number 0") + Ok("9223372036854775808.00 number 0") +
    Ok("-2 number 0") + Ok("-13 number 0") + Raised("unable to convert string \"abc\" to float") +
    Raised("DoNot :: Malformed variable");
const std::string kNotInts =
    Ok("-3 number 0") + Ok("6 number 0") + Ok("-1 number 0") + Ok("2147483647 number 0") +
    Ok("2147483647 number 0") + Ok("-6 number 0") + Ok("-1912276172 number 0") +
    Ok("-1 number 0") + Ok("-2 number 0") + Ok("-13 number 0") +
    Raised("unable to convert string \"abc\" to int64") +
    Raised("DoConv :1: illegal undefined/null use");
const std::string kNotDoubles =
    Ok("-3 number 0") + Ok("6 number 0") + Ok("-1 number 0") +
    Ok("9223372036854775808.00 number 0") + Ok("9223372036854775808.00 number 0") +
    Ok("-6 number 0") + Ok("-1234567890124 number 0") + Ok("9223372036854775808.00 number 0") +
    Ok("-2 number 0") + Ok("-13 number 0") + Raised("unable to convert string \"abc\" to float") +
    Raised("DoConv :1: illegal undefined/null use");

TEST(UnaryStepsE2E, NegAndNotOfEveryOperandKind) {
  const std::vector<ScriptDef> scripts = Scripts();
  const std::vector<Case> cases = {
      {"neg of a local", Results("kxl_Script_neg_local"), kNegValues},
      {"neg of an argument", Results("kxl_Script_neg_argument"), kNegValues},
      {"neg of a global's value on the stack", Results("kxl_Script_neg_global"), kNegValues},
      {"neg of a sum's operand", Results("kxl_Script_neg_sum"), kNegSums},
      {"neg of an int32 item", Results("kxl_Script_neg_int"), kNegInts},
      {"neg of a double item", Results("kxl_Script_neg_double"), kNegDoubles},
      {"not of a local", Results("kxl_Script_not_local"), kNotValues},
      {"not of an argument", Results("kxl_Script_not_argument"), kNotValues},
      {"not of a global's value on the stack", Results("kxl_Script_not_global"), kNotValues},
      {"not of a sum's operand", Results("kxl_Script_not_sum"), kNotSums},
      {"not of an int32 item", Results("kxl_Script_not_int"), kNotInts},
      {"not of a double item", Results("kxl_Script_not_double"), kNotDoubles},
      {"int32 and double constants", Show(Call("kxl_Script_constants")), "-20.50\n"},
  };
  ExpectCases("", cases, scripts, 0);
}

// The sign of zero shows in arctan2(z, -1): pi for 0, -pi for -0.
std::string SignOfZero(const std::string& script, const std::string& v) {
  return Show(Call("arctan2", {Call(script, {Real(v)}), Real("-1")}));
}

TEST(UnaryStepsE2E, MinusZeroAndErrorsKeepTheirPlace) {
  const std::vector<ScriptDef> scripts = Scripts();
  const std::vector<Case> cases = {
      {"-0 and 0 negated", SignOfZero("kxl_Script_neg_local", "0") +
                               SignOfZero("kxl_Script_neg_local", "-0.0") +
                               SignOfZero("kxl_Script_neg_argument", "0") +
                               SignOfZero("kxl_Script_neg_global", "0") +
                               SignOfZero("kxl_Script_neg_double", "0") +
                               SignOfZero("kxl_Script_neg_sum", "0"),
       "-3.14\n3.14\n-3.14\n-3.14\n-3.14\n3.14\n"},
      {"errors name the script that negates",
       CaughtWhere(Drop(Call("kxl_Script_neg_local", {Str("abc")}))) +
           CaughtWhere(Drop(Call("kxl_Script_not_global", {Undef()}))) +
           CaughtWhere(Drop(Call("kxl_Script_neg_sum", {Undef()}))),
       "unable to convert string \"abc\" to float\nkxl_Script_neg_local\n-1\n"
       "DoNot :: Malformed variable\nkxl_Script_not_global\n-1\n"
       "DoNeg :1: undefined value\nkxl_Script_neg_sum\n-1\n"},
  };
  ExpectCases("", cases, scripts, 0);
}

TEST(UnaryStepsE2E, NegatedConditionsBranchTheOtherWay) {
  const std::vector<ScriptDef> scripts = Scripts();
  const std::vector<Case> cases = {
      {"!v before bf, !w before bt, !(v < w) before bf",
       Show(Call("kxl_Script_truth", {Bool(true), Bool(false)})) +
           Show(Call("kxl_Script_truth", {Real("0.4"), Real("0.6")})) +
           Show(Call("kxl_Script_truth", {Real("0.6"), Real("0.4")})) +
           Show(Call("kxl_Script_truth", {I32(0), I32(0)})),
       "300\n33\n300\n303\n"},
      {"the condition's conversion raises in its script",
       CaughtWhere(Show(Call("kxl_Script_truth", {Str("abc"), I32(1)}))),
       "unable to convert string \"abc\" to bool\nkxl_Script_truth\n-1\n"},
      {"!v as a value, with no branch after it", Results("kxl_Script_flipped"),
       Ok("0 bool 0") + Ok("1 bool 0") + Ok("1 bool 0") + Ok("0 bool 0") + Ok("1 bool 0") +
           Ok("0 bool 0") + Ok("0 bool 0") + Ok("1 bool 0") + Ok("0 bool 0") + Ok("0 bool 0") +
           Raised("unable to convert string \"abc\" to bool") + Ok("1 bool 0")},
  };
  ExpectCases("", cases, scripts, 0);
}

// ---- neg feeding a binary operation ----

// The operand sources and result places of 'l op -x' (l = argument0, x = argument1 in locals):
// '#' stands for the negated operand, '@' for the operation.
const std::vector<Form> kNegatedOperandForms = {
    {"local", "pushlocal.v local.l\n#@.v.v\npop.v.v local.r\n"},
    {"pushv", "push.v local.l\n#@.v.v\npop.v.v local.r\n"},
    {"left", "pushlocal.v local.l\n#@.v.v\npop.v.v local.l\npushlocal.v local.l\n"
             "pop.v.v local.r\n"},
    {"stack", "pushlocal.v local.l\n#@.v.v\npop.v.v global.w\npushglobal.v global.w\n"
              "pop.v.v local.r\n"},
    {"constant", "push.i 6\nconv.i.v\n#@.v.v\npop.v.v local.r\n"},
    {"computed", "pushlocal.v local.l\npushint.e 1\nmul.i.v\n#@.v.v\npop.v.v local.r\n"},
    {"argleft", "push.v argument.argument0\n#@.v.v\npop.v.v local.r\n"},
};

// The negated operand where the operation takes it: x read where it lies ('merged', the neg
// just before the operation) or through local t ('apart': the neg and the operation are steps of
// their own, in the same order).
std::string NegatedOperand(bool merged, bool fromArgument) {
  const std::string x = fromArgument ? "push.v argument.argument1\n" : "pushlocal.v local.x\n";
  return x + "neg.v\n" + (merged ? "" : "pop.v.v local.t\npushlocal.v local.t\n");
}

// The script of 'form' and 'op' over the negated x from a local or the argument itself.
std::string NegatedOperandScript(const Form& form, const std::string& op, bool merged,
                                 bool fromArgument) {
  std::string body = Replaced(form.body, op);
  const size_t at = body.find('#');
  body.replace(at, 1, NegatedOperand(merged, fromArgument));
  return "push.v argument.argument0\npop.v.v local.l\npush.v argument.argument1\n"
         "pop.v.v local.x\npushint.e 0\npop.v.i local.r\npushint.e 0\npop.v.i local.k\n"
         "top:\npushlocal.v local.k\npushint.e 3\nset.i.v lt\nbf done\n" +
         body +
         "pushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\nb top\n"
         "done:\npushlocal.v local.r\nret.v\n";
}

const std::vector<std::string> kBinaryOps = {"add", "sub", "mul", "div", "rem", "mod",
                                             "and", "or",  "xor", "shl", "shr"};

// Every operation, form and source of x over left and negated operands of every kind, its
// script named 'prefix'_op_form_source: the result and its type, or the error raised.
std::string NegatedOperandResults(const std::string& prefix) {
  const std::vector<std::string> lefts = {Real("7.5"), I32(6), I64(1234567890123), Bool(true),
                                          Str("abc"), Undef()};
  const std::vector<std::string> xs = {Real("2.5"), Real("-0.0"), Builtin("NaN"), I32(3),
                                       I32(-2147483647 - 1), I64(-9223372036854775807 - 1),
                                       Bool(true), Str("12.5"), Str("abc"), Undef()};
  std::string code;
  for (const std::string& op : kBinaryOps) {
    for (const Form& f : kNegatedOperandForms) {
      for (const std::string source : {"local", "argument"}) {
        for (const std::string& l : lefts) {
          for (const std::string& x : xs) {
            const std::string line = Call("string", {Var("res")}) + Str(" ") + "add.v.v\n" +
                                     Call("typeof", {Var("res")}) + "add.v.v\n";
            code += Caught(Store("res", Call(prefix + "_" + op + "_" + f.name + "_" + source,
                                             {l, x})) +
                           Show(line));
          }
        }
      }
    }
  }
  return code;
}

// l op -x with the neg read into the operation gives, for every operand kind, source and result
// place, what the neg and the operation give as steps of their own: the same results, types and
// errors, line for line.
TEST(UnaryStepsE2E, NegatedOperandsOfEveryOperationMatchTheSeparateSteps) {
  std::vector<ScriptDef> scripts;
  for (const std::string& op : kBinaryOps) {
    for (const Form& f : kNegatedOperandForms) {
      for (const bool fromArgument : {false, true}) {
        const std::string name =
            op + "_" + f.name + "_" + (fromArgument ? "argument" : "local");
        scripts.push_back({"kxl_Script_merged_" + name,
                           NegatedOperandScript(f, op, true, fromArgument), false, 2});
        scripts.push_back({"kxl_Script_apart_" + name,
                           NegatedOperandScript(f, op, false, fromArgument), false, 2});
      }
    }
  }
  const auto run = [&](const std::string& prefix) {
    const Game game{Log("begin") + NegatedOperandResults(prefix) + Log("end") + GameEnd() +
                        "exit.i\n",
                    "", scripts};
    const test::GameRunResult r = RunGame(game);
    EXPECT_FALSE(r.timedOut) << Describe(r);
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    return Logged(r);
  };
  const std::string merged = run("kxl_Script_merged");
  const std::string apart = run("kxl_Script_apart");
  // Both ran every call: some gave numbers, some raised.
  EXPECT_NE(apart.find("no error"), std::string::npos);
  EXPECT_NE(apart.find("undefined value"), std::string::npos);
  EXPECT_EQ(std::count(apart.begin(), apart.end(), '\n'),
            std::count(merged.begin(), merged.end(), '\n'));
  EXPECT_EQ(merged, apart);
}

}  // namespace

}  // namespace unary_steps_test
