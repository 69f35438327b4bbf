// Numbers meeting strings in every binary operator, end to end: a number plus a string adds the
// text's whole number in the number's type (5 + "2.7" is 7, an int32 stays an int32 item of four
// bytes), a number times a string repeats it, the other operators and the comparisons take the
// text's number, and pairs with no rule raise their operator's error. Each pair runs as values
// in straight code and in a script loop whose operands are locals, arguments, a global, members
// of self and of a struct, and the result's own local; typed items (double, float, int32,
// int64, bool, string constants) run the same two ways. Judged by the real runner's log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace number_string_operators_test {

namespace {

using namespace e2e;

// "<text> <typeof> <is_int32>" of the value the expression 'v' gives (evaluated three times).
std::string Described(const std::string& v) {
  return Call("string", {v}) + Str(" ") + "add.v.v\n" + Call("typeof", {v}) + "add.v.v\n" +
         Str(" ") + "add.v.v\n" + Call("string", {Call("is_int32", {v})}) + "add.v.v\n";
}
std::string LocalDescribed(const std::string& name) {
  return Described("pushlocal.v local." + name + "\n");
}

// An int32 value of the number argument 0 (conversions to a value give reals, a return does not).
const ScriptDef kInt32 = {"kxl_Script_int32", "push.v argument.argument0\nconv.v.i\nret.i\n",
                          false, 1};
std::string Int32(int64_t v) { return Call(kInt32.name, {Real(std::to_string(v))}); }

// ---- Values ----

struct Op {
  const char* name;   // the script's suffix
  std::string code;   // the instruction (and the conversion of a comparison's bool)
};

const std::vector<Op> kOps = {
    {"add", "add.v.v\n"}, {"sub", "sub.v.v\n"}, {"mul", "mul.v.v\n"},
    {"div", "div.v.v\n"}, {"rem", "rem.v.v\n"}, {"mod", "mod.v.v\n"},
    {"and", "and.v.v\n"}, {"or", "or.v.v\n"},   {"xor", "xor.v.v\n"},
    {"shl", "shl.v.v\n"}, {"shr", "shr.v.v\n"}, {"lt", "set.v.v lt\nconv.b.v\n"},
    {"le", "set.v.v le\nconv.b.v\n"}, {"eq", "set.v.v eq\nconv.b.v\n"},
    {"ne", "set.v.v ne\nconv.b.v\n"}, {"ge", "set.v.v ge\nconv.b.v\n"},
    {"gt", "set.v.v gt\nconv.b.v\n"},
};

const Op& OpNamed(const std::string& name) {
  for (const Op& op : kOps) {
    if (name == op.name) return op;
  }
  ADD_FAILURE() << name;
  return kOps[0];
}

std::string ScriptName(const std::string& op) { return "kxl_Script_values_" + op; }

// The loop script of 'op' (a, b): x = a, y = b, global gv = a, global gw = b, self.h = a, a
// struct p with t = a and u = b; three passes of q = x op y, g = a op b, gq = gv op y,
// hq = self.h op y, pq = p.t op y, pu = x op p.u, gu = x op gw and w = x; w = w op y;
// returns the results described, joined by " | ".
std::string ValuesScript(const Op& op) {
  const std::string o = op.code;
  std::string shown = LocalDescribed("q");
  for (const char* r : {"g", "gq", "hq", "pq", "pu", "gu", "w"}) {
    shown += Str(" | ") + "add.v.v\n" + LocalDescribed(r) + "add.v.v\n";
  }
  return ArgumentPush(0) + "pop.v.v local.x\n" + ArgumentPush(1) + "pop.v.v local.y\n" +
         ArgumentPush(0) + "pop.v.v global.gv\n" + ArgumentPush(1) + "pop.v.v global.gw\n" +
         ArgumentPush(0) + "pop.v.v self.h\ncall.i @@NewObject@@ 0\npop.v.v local.p\n" +
         ArgumentPush(0) + "pushlocal.v local.p\npop.v.v stacktop.t\n" + ArgumentPush(1) +
         "pushlocal.v local.p\npop.v.v stacktop.u\n" +
         ThreePasses("",
                     "pushlocal.v local.x\npushlocal.v local.y\n" + o + "pop.v.v local.q\n" +
                         ArgumentPush(0) + ArgumentPush(1) + o + "pop.v.v local.g\n" +
                         "pushglobal.v global.gv\npushlocal.v local.y\n" + o + "pop.v.v local.gq\n" +
                         "push.v self.h\npushlocal.v local.y\n" + o + "pop.v.v local.hq\n" +
                         "pushlocal.v local.p\npush.v stacktop.t\npushlocal.v local.y\n" + o +
                         "pop.v.v local.pq\n" +
                         "pushlocal.v local.x\npushlocal.v local.p\npush.v stacktop.u\n" + o +
                         "pop.v.v local.pu\n" +
                         "pushlocal.v local.x\npushglobal.v global.gw\n" + o + "pop.v.v local.gu\n" +
                         "pushlocal.v local.x\npop.v.v local.w\npushlocal.v local.w\n"
                         "pushlocal.v local.y\n" + o + "pop.v.v local.w\n",
                     shown);
}

// One pair: a op b, expected as Described gives it, or the raised error's message.
struct ValueRow {
  const char* op;
  std::string a;
  std::string b;
  std::string expected;
  bool error = false;
};

// Number kinds: real, int32, int64 and bool values; texts as string values.
const std::vector<ValueRow> kValueRows = {
    // add: the text's whole number (strtod truncated for a real, strtoll for an integer).
    {"add", Real("5"), Str("2.7"), "7 number 0"},
    {"add", Int32(5), Str("2.7"), "7 int32 1"},
    {"add", I64(5), Str("2.7"), "7 int64 0"},
    {"add", Bool(true), Str("2.7"), "3 number 0"},
    {"add", Real("5"), Str("-2.7"), "3 number 0"},
    {"add", Real("0.5"), Str("2.7"), "2.50 number 0"},
    {"add", Real("5"), Str("1e3"), "1005 number 0"},
    {"add", Int32(5), Str("1e3"), "6 int32 1"},
    {"add", Real("5"), Str("0x1A"), "31 number 0"},
    {"add", Int32(5), Str("0x1A"), "5 int32 1"},
    {"add", Int32(2147483647), Str("1"), "-2147483648 int32 1"},
    {"add", Real("5"), Str("abc"), "unable to convert string \"abc\" to float", true},
    {"add", Int32(5), Str("abc"), "unable to convert string \"abc\" to int64", true},
    {"add", I64(5), Str(""), "unable to convert string \"\" to int64", true},
    {"add", Str("2.7"), Real("5"), "DoAdd :: Execution Error", true},
    {"add", Str("2"), Int32(5), "DoAdd :: Execution Error", true},
    {"add", Str("ab"), Str("cd"), "abcd string 0"},
    // sub, div, rem, mod, the bitwise operators and the shifts: the text's strtod, either side.
    {"sub", Real("5"), Str("2.5"), "2.50 number 0"},
    {"sub", Int32(5), Str("2.5"), "2.50 number 0"},
    {"sub", I64(5), Str("2"), "3 number 0"},
    {"sub", Bool(true), Str("0.5"), "0.50 number 0"},
    {"sub", Str("7"), Int32(2), "5 number 0"},
    {"sub", Str("7.5"), I64(2), "5.50 number 0"},
    {"sub", Real("5"), Str("abc"), "unable to convert string \"abc\" to float", true},
    {"sub", Str("abc"), Real("5"), "unable to convert string \"abc\" to float", true},
    {"div", Real("7"), Str("2"), "3.50 number 0"},
    {"div", Int32(7), Str("2"), "3.50 number 0"},
    {"div", Str("7"), I64(2), "3.50 number 0"},
    {"div", Real("7"), Str("0"), "inf number 0"},
    {"div", Int32(7), Str("x"), "unable to convert string \"x\" to float", true},
    {"rem", Real("7.9"), Str("2.5"), "3 number 0"},
    {"rem", Int32(7), Str("2.5"), "3 number 0"},
    {"rem", Str("7.9"), Int32(2), "3 number 0"},
    {"rem", Real("5"), Str("0.5"), "DoRem :: Divide by zero", true},
    {"mod", Real("-7"), Str("3"), "-1 number 0"},
    {"mod", Int32(-7), Str("3"), "-1 number 0"},
    {"mod", Str("5.5"), I64(2), "1.50 number 0"},
    {"mod", Real("5"), Str("0"), "DoMod :: Divide by zero", true},
    {"and", Real("6"), Str("3"), "2 number 0"},
    {"and", Str("12"), Int32(10), "8 number 0"},
    {"or", Int32(6), Str("3"), "7 number 0"},
    {"or", Bool(true), Str("2"), "3 number 0"},
    {"xor", I64(6), Str("3"), "5 number 0"},
    {"xor", Str("abc"), Int32(1), "unable to convert string \"abc\" to float", true},
    {"shl", Real("1"), Str("3"), "8 number 0"},
    {"shl", Int32(1), Str("3"), "8 number 0"},
    {"shr", Str("16"), Int32(2), "4 number 0"},
    {"shr", I64(64), Str("3"), "8 number 0"},
    // mul: a real or int32 times a text repeats it; an int64, or a text on the left, has no rule.
    {"mul", Real("3"), Str("ab"), "ababab string 0"},
    {"mul", Int32(3), Str("ab"), "ababab string 0"},
    {"mul", Real("2.9"), Str("ab"), "abab string 0"},
    {"mul", Bool(true), Str("ab"), "ab string 0"},
    {"mul", Real("-1"), Str("ab"), " string 0"},
    {"mul", I64(3), Str("ab"), "DoMul :: Execution Error", true},
    {"mul", Str("ab"), Real("3"), "DoMul :: Execution Error", true},
    // Comparisons: strtod against a real, strtoll against an integer; a text that does not
    // convert is unequal, and reported by the ordering comparisons.
    {"eq", Real("5"), Str("5"), "1 bool 0"},
    {"eq", Real("5"), Str("5.5"), "0 bool 0"},
    {"eq", Int32(5), Str("5.5"), "1 bool 0"},
    {"eq", I64(5), Str("5.9"), "1 bool 0"},
    {"eq", Bool(true), Str("1"), "1 bool 0"},
    {"eq", Str(" 0.25"), Real("0.25"), "1 bool 0"},
    {"eq", Real("5"), Str("abc"), "0 bool 0"},
    {"ne", Real("5"), Str("abc"), "1 bool 0"},
    {"ne", Int32(5), Str("abc"), "1 bool 0"},
    {"lt", Real("5"), Str("10"), "1 bool 0"},
    {"lt", Str("10"), Int32(9), "0 bool 0"},
    {"le", Int32(5), Str("5.9"), "1 bool 0"},
    {"ge", Real("5"), Str("5.9"), "0 bool 0"},
    {"gt", Str("10"), Real("9"), "1 bool 0"},
    {"lt", Real("5"), Str("abc"), "unable to convert string \"abc\" to float", true},
    {"gt", Int32(5), Str("abc"), "unable to convert string \"abc\" to int64", true},
    {"ge", Str("abc"), I64(5), "unable to convert string \"abc\" to int64", true},
};

// a op b in straight code: the result described, or the error caught.
std::string Straight(const ValueRow& row) {
  const std::string code = Store("r", row.a + row.b + OpNamed(row.op).code);
  return row.error ? Caught(code) : code + Show(Described(Var("r")));
}

// The loop script's line for the row: the result eight times, or the error and the script.
std::string Looped(const ValueRow& row) {
  const std::string call = Call(ScriptName(row.op), {row.a, row.b});
  return row.error ? Caught(Drop(call)) + Show(Member(Var("err"), "script")) : Show(call);
}

std::string LoopedExpected(const ValueRow& row) {
  if (row.error) return row.expected + "\n" + ScriptName(row.op) + "\n";
  std::string line;
  for (int k = 0; k < 8; ++k) line += (k > 0 ? " | " : "") + row.expected;
  return line + "\n";
}

TEST(NumberStringOperatorsE2E, NumberAndStringValuesInEveryOperator) {
  std::vector<ScriptDef> scripts = {kInt32};
  for (const Op& op : kOps) scripts.push_back({ScriptName(op.name), ValuesScript(op), false, 2});
  std::vector<Case> cases;
  std::vector<std::string> titles;
  for (const ValueRow& row : kValueRows) {
    titles.push_back(std::string(row.op) + " " + std::to_string(titles.size()));
  }
  for (size_t i = 0; i < kValueRows.size(); ++i) {
    const ValueRow& row = kValueRows[i];
    cases.push_back({titles[i].c_str(), Straight(row) + Looped(row),
                     row.expected + "\n" + LoopedExpected(row)});
  }
  ExpectCases("", cases, scripts);
}

// ---- Typed items ----

// Typed operands as the instruction's types declare them, the result converted to a value.
struct TypedRow {
  const char* what;
  std::string code;  // pushes, the instruction and the conversion of its result
  std::string expected;
  bool error = false;
};

const std::vector<TypedRow> kTypedRows = {
    {"double + string", "push.d 5\npush.s \"2.7\"\nadd.s.d\nconv.d.v\n", "7 number 0"},
    {"int32 + string: an int32 item", "push.i 5\npush.s \"2.7\"\nadd.s.i\nconv.i.v\n",
     "7 number 0"},
    {"int32 + string below a value", Real("1") + "push.i 5\npush.s \"2.7\"\nadd.s.i\nconv.i.v\n"
                                                 "add.v.v\n",
     "8 number 0"},
    {"int64 + string", "push.l 5\npush.s \"2.7\"\nadd.s.l\nconv.l.v\n", "7 int64 0"},
    {"int32 + string value", "push.i 5\n" + Str("2.7") + "add.v.i\n", "7 int32 1"},
    {"double + string value", "push.d 5\n" + Str("2.7") + "add.v.d\n", "7 number 0"},
    {"real value + string", Real("5") + "push.s \"2.7\"\nadd.s.v\n", "7 number 0"},
    {"int32 value + string", Int32(5) + "push.s \"2.7\"\nadd.s.v\n", "7 int32 1"},
    {"int32 + unconvertible string", "push.i 5\npush.s \"abc\"\nadd.s.i\nconv.i.v\n",
     "unable to convert string \"abc\" to int64", true},
    {"bool + string", "push.b 1\npush.s \"2\"\nadd.s.b\nconv.d.v\n", "DoAdd :: Execution Error",
     true},
    {"float + string", "push.f 5\npush.s \"2\"\nadd.s.f\nconv.d.v\n", "DoAdd :: Execution Error",
     true},
    {"string + double", "push.s \"2\"\npush.d 5\nadd.d.s\nconv.d.v\n", "DoAdd :: Execution Error",
     true},
    {"int32 x string", "push.i 3\npush.s \"ab\"\nmul.s.i\nconv.s.v\n", "ababab string 0"},
    {"int64 x string", "push.l 3\npush.s \"ab\"\nmul.s.l\nconv.s.v\n",
     "DoMul :: Execution Error", true},
    {"int32 - string", "push.i 5\npush.s \"2.5\"\nsub.s.i\nconv.d.v\n", "2.50 number 0"},
    {"string - int32", "push.s \"7\"\npush.i 2\nsub.i.s\nconv.d.v\n", "5 number 0"},
    {"bool - string", "push.b 1\npush.s \"1\"\nsub.s.b\nconv.d.v\n", "DoSub:: Execution Error",
     true},
    {"float - string", "push.f 5\npush.s \"1\"\nsub.s.f\nconv.d.v\n", "DoSub:: Execution Error",
     true},
    {"string / int32 zero", "push.s \"7\"\npush.i 0\ndiv.i.s\nconv.d.v\n", "inf number 0"},
    {"bool and string", "push.b 1\npush.s \"3\"\nand.s.b\nconv.d.v\n", "1 number 0"},
    {"bool or string", "push.b 1\npush.s \"2\"\nor.s.b\nconv.d.v\n", "3 number 0"},
    {"bool xor string", "push.b 1\npush.s \"3\"\nxor.s.b\nconv.d.v\n",
     "DoXor :: Execution Error", true},
    {"int32 shl string", "push.i 1\npush.s \"3\"\nshl.s.i\nconv.d.v\n", "8 number 0"},
    {"int32 eq string", "push.i 5\npush.s \"5.5\"\nset.s.i eq\nconv.b.v\n", "1 bool 0"},
    {"double eq string", "push.d 5\npush.s \"5.5\"\nset.s.d eq\nconv.b.v\n", "0 bool 0"},
    {"float eq string", "push.f 2.5\npush.s \"2.5\"\nset.s.f eq\nconv.b.v\n", "1 bool 0"},
    {"bool eq string true", "push.b 1\npush.s \"TRUE\"\nset.s.b eq\nconv.b.v\n", "1 bool 0"},
    {"bool eq string number", "push.b 1\npush.s \"0.75\"\nset.s.b eq\nconv.b.v\n", "1 bool 0"},
    {"bool eq other word", "push.b 1\npush.s \"yes\"\nset.s.b eq\nconv.b.v\n", "0 bool 0"},
    {"bool lt other word", "push.b 0\npush.s \"yes\"\nset.s.b lt\nconv.b.v\n",
     "unable to convert string \"yes\" to bool", true},
    {"string gt int64", "push.s \"10\"\npush.l 9\nset.l.s gt\nconv.b.v\n", "1 bool 0"},
};

std::string TypedScriptName(size_t i) { return "kxl_Script_typed_" + std::to_string(i); }

// Three passes of r = the row's expression in a loop; returns r described.
std::string TypedScript(const TypedRow& row) {
  return ThreePasses("", row.code + "pop.v.v local.r\n", LocalDescribed("r"));
}

TEST(NumberStringOperatorsE2E, TypedItemsKeepTheirSizes) {
  std::vector<ScriptDef> scripts = {kInt32};
  std::vector<Case> cases;
  for (size_t i = 0; i < kTypedRows.size(); ++i) {
    const TypedRow& row = kTypedRows[i];
    scripts.push_back({TypedScriptName(i), TypedScript(row), false, 0});
    const std::string straight = Store("r", row.code);
    const std::string call = Call(TypedScriptName(i));
    std::string code, expected;
    if (row.error) {
      code = Caught(straight) + Caught(Drop(call)) + Show(Member(Var("err"), "script"));
      expected = row.expected + "\n" + row.expected + "\n" + TypedScriptName(i) + "\n";
    } else {
      code = straight + Show(Described(Var("r"))) + Show(call);
      expected = row.expected + "\n" + row.expected + "\n";
    }
    cases.push_back({row.what, code, expected});
  }
  ExpectCases("", cases, scripts);
}

}  // namespace

}  // namespace number_string_operators_test
