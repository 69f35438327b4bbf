// String comparisons inside script loops, end to end, where they run as steps of their block: a
// local against a string constant (the constant second or first), against another local, an
// argument, a member's value and a call's result on the stack, each branching on its truth and
// storing it. Two strings compare byte by byte (unsigned); any other operand kind, even one a
// local takes in the middle of a loop, gets the instruction's own result or error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace string_compare_steps_test {

namespace {

using namespace e2e;

// How the comparison's operands are pushed: u is the element, w argument 1 copied to a local.
struct Form {
  const char* name;
  std::string operands;  // with '$' for the string constant
  const char* types;     // the set's operand types
  std::string after = "";  // run where the comparison's truth was used
};

const std::vector<Form> kForms = {
    {"second", "pushlocal.v local.u\npush.s \"$\"\n", "s.v"},
    {"first", "push.s \"$\"\npushlocal.v local.u\n", "v.s"},
    {"locals", "pushlocal.v local.u\npushlocal.v local.w\n", "v.v"},
    {"argument", "pushlocal.v local.u\npush.v argument.argument1\n", "v.v"},
    {"member", "pushlocal.v local.u\npop.v.v self.m\npush.v self.m\npush.s \"$\"\n", "s.v"},
    // A switch's test: a copy of the member's value, the value itself dropped after.
    {"copy", "pushlocal.v local.u\npop.v.v self.m\npush.v self.m\ndup.v 0\npush.s \"$\"\n", "s.v",
     "popz.v\n"},
    // A call's result, whose reference the comparison consumes: choose of one value is a copy.
    {"result", "pushlocal.v local.u\ncall.i choose 1\npush.s \"$\"\n", "s.v"},
};

std::string Replaced(std::string text, char mark, const std::string& by) {
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
    text.replace(at, 1, by);
  }
  return text;
}

std::string AppendToR(const std::string& expr) {
  return "pushlocal.v local.r\n" + expr + "add.v.v\npop.v.v local.r\n";
}

// For each comparison kind: '1' or '0' by a branch on the truth, then the stored truth as text;
// a space after each kind.
std::string Flags(const Form& f, const std::string& constant, const std::vector<std::string>& ops) {
  static int next = 0;
  const std::string operands = Replaced(f.operands, '$', constant);
  std::string body;
  for (const std::string& op : ops) {
    const std::string set = "set." + std::string(f.types) + " " + op + "\n";
    const std::string no = "no" + std::to_string(next), end = "end" + std::to_string(next++);
    body += operands + set + "bf " + no + "\n" + AppendToR(Str("1")) + "b " + end + "\n" + no +
            ":\n" + AppendToR(Str("0")) + end + ":\n" + f.after;
    body += operands + set + "pop.v.b local.b\n" + f.after +
            AppendToR("pushlocal.v local.b\ncall.i string 1\n") + AppendToR(Str(" "));
  }
  return body;
}

// scan(vals, w): for each element u of vals, the flags of every comparison kind, then ';'.
std::string Scan(const std::string& flags) {
  return "push.s \"\"\nconv.s.v\npop.v.v local.r\npush.v argument.argument1\npop.v.v local.w\n"
         "pushint.e 0\npop.v.i local.k\ntop:\npushlocal.v local.k\npush.v argument.argument0\n"
         "call.i array_length 1\nset.v.v lt\nbf done\npushlocal.v local.k\nconv.v.i\n"
         "push.v argument.argument0[]\npop.v.v local.u\n" +
         flags + AppendToR(Str(";")) +
         "pushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\nb top\n"
         "done:\npushlocal.v local.r\nret.v\n";
}

const std::vector<std::string> kEquality = {"eq", "ne"};
const std::vector<std::string> kAll = {"lt", "le", "eq", "ne", "ge", "gt"};

// The constants of the order scans: one whose text a step keeps, one it reads in the table.
const std::string kShort = "abc";
const std::string kLong = "abcdefghij";

// equal_<form> compares with "12" by == and !=; order_<form> and long_<form> with kShort and
// kLong by all six kinds.
std::vector<ScriptDef> Scripts() {
  std::vector<ScriptDef> scripts;
  for (const Form& f : kForms) {
    scripts.push_back({"kxl_Script_equal_" + std::string(f.name), Scan(Flags(f, "12", kEquality)),
                       false, 2});
    scripts.push_back({"kxl_Script_order_" + std::string(f.name), Scan(Flags(f, kShort, kAll)),
                       false, 2});
    scripts.push_back({"kxl_Script_long_" + std::string(f.name), Scan(Flags(f, kLong, kAll)),
                       false, 2});
  }
  return scripts;
}

// The element kinds a local takes from pass to pass: strings, a real equal to the constant's
// number, undefined and an array.
const std::string kMixed = Array({Str("12"), Real("12"), Str("12.0"), Str("abc"), Undef(),
                                  Array({I32(1)}), Str(""), Str("12")});
const std::string kEqualFlags = "11 00 ;11 00 ;00 11 ;00 11 ;00 11 ;00 11 ;00 11 ;11 00 ;";

// Strings of every order against 'c' (lower-case letters): equal, above, shorter, longer, empty,
// non-ASCII (above every ASCII byte), capitals (below), much longer.
std::string Texts(const std::string& c) {
  std::string above = c, upper = c;
  above.back() = static_cast<char>(above.back() + 1);
  for (char& ch : upper) ch = static_cast<char>(ch - 'a' + 'A');
  return Array({Str(c), Str(above), Str(c.substr(0, c.size() - 1)), Str(c + "d"), Str(""),
                Str("\xc3\xa9"), Str(upper), Str(c + "klmnopqrstuvwxyz"), Str(c)});
}
// lt le eq ne ge gt for each (the branch's digit and the stored truth's), the element the left
// operand, or with 'constantFirst' the right one.
std::string OrderFlags(bool constantFirst) {
  const auto line = [](const std::string& bits) {
    std::string out;
    for (char b : bits) out += std::string(2, b) + " ";
    return out + ";";
  };
  const std::string same = line("011010");
  const std::string above = line(constantFirst ? "110100" : "000111");
  const std::string below = line(constantFirst ? "000111" : "110100");
  return same + above + below + above + below + above + below + above + same;
}

std::string Scanned(const std::string& script, const std::string& vals, const std::string& w) {
  return Show(Call("kxl_Script_" + script, {vals, w}));
}

TEST(StringCompareStepsE2E, EveryFormGivesTheInstructionsTruth) {
  std::vector<std::string> titles;  // the cases point at them
  titles.reserve(kForms.size() * 3);
  std::vector<Case> cases;
  for (const Form& f : kForms) {
    const std::string name = f.name;
    titles.push_back(name + ": == and != against 12 as text, the local changing kind");
    cases.push_back({titles.back().c_str(), Scanned("equal_" + name, kMixed, Str("12")),
                     kEqualFlags + "\n"});
    titles.push_back(name + ": the six kinds against a short text");
    cases.push_back({titles.back().c_str(), Scanned("order_" + name, Texts(kShort), Str(kShort)),
                     OrderFlags(name == "first") + "\n"});
    titles.push_back(name + ": the six kinds against a long text");
    cases.push_back({titles.back().c_str(), Scanned("long_" + name, Texts(kLong), Str(kLong)),
                     OrderFlags(name == "first") + "\n"});
  }
  ExpectCases("", cases, Scripts(), 0);
}

// The caught error's message and the script it names.
std::string CaughtWhere(const std::string& code) {
  return Caught(code) + Show(Member(Var("err"), "script"));
}

TEST(StringCompareStepsE2E, OrderingAgainstNoStringRaisesInItsScript) {
  const std::string one = Array({Real("12")});
  const std::string inArray = Array({Array({I32(1)})});
  const std::vector<Case> cases = {
      {"a real against a text that is no number",
       CaughtWhere(Drop(Call("kxl_Script_order_second", {one, Str("abc")}))) +
           CaughtWhere(Drop(Call("kxl_Script_order_first", {one, Str("abc")}))) +
           CaughtWhere(Drop(Call("kxl_Script_order_locals", {one, Str("abc")}))),
       "unable to convert string \"abc\" to float\nkxl_Script_order_second\n"
       "unable to convert string \"abc\" to float\nkxl_Script_order_first\n"
       "unable to convert string \"abc\" to float\nkxl_Script_order_locals\n"},
      {"an array",
       CaughtWhere(Drop(Call("kxl_Script_order_second", {inArray, Str("abc")}))) +
           CaughtWhere(Drop(Call("kxl_Script_order_first", {inArray, Str("abc")}))),
       "illegal array use\nkxl_Script_order_second\nillegal array use\nkxl_Script_order_first\n"},
  };
  ExpectCases("", cases, Scripts(), 0);
}

// pairs(us, ws): for each k, u = us[k] and w = ws[k], then the flags of every comparison kind of
// u against w, then ';'.
const std::string kPairsScript =
    "push.s \"\"\nconv.s.v\npop.v.v local.r\npushint.e 0\npop.v.i local.k\ntop:\n"
    "pushlocal.v local.k\npush.v argument.argument0\ncall.i array_length 1\nset.v.v lt\n"
    "bf done\npushlocal.v local.k\nconv.v.i\npush.v argument.argument0[]\npop.v.v local.u\n"
    "pushlocal.v local.k\nconv.v.i\npush.v argument.argument1[]\npop.v.v local.w\n" +
    Flags(kForms[2], "", kAll) + AppendToR(Str(";")) +
    "pushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\nb top\n"
    "done:\npushlocal.v local.r\nret.v\n";

// The flags of lt le eq ne ge gt for u against w below, equal and above.
const std::string kBelow = "11 11 00 11 00 00 ;";
const std::string kSame = "00 11 11 00 11 00 ;";
const std::string kAbove = "00 00 00 11 11 11 ;";

// 'text' in a record of its own, made by joining its two halves.
std::string Own(const std::string& text) {
  const size_t half = text.size() / 2;
  return Str(text.substr(0, half)) + Str(text.substr(half)) + "add.v.v\n";
}

TEST(StringCompareStepsE2E, TwoLocalsThatTurnFromStringsToNumbersAndBack) {
  const std::vector<ScriptDef> scripts = {{"kxl_Script_pairs", kPairsScript, false, 2}};
  const std::string abc = Own("abc");
  const std::vector<Case> cases = {
      {"strings of one record and of two, numbers between them",
       Show(Call("kxl_Script_pairs",
                 {Array({Str("abc"), Real("3"), Str("abc"), Str("b"), Real("2.5"), Str("abc"),
                         Str(""), I32(7)}),
                  Array({Str("abc"), Real("4"), abc, Str("abc"), Real("2.5"), Str("abd"), Str(""),
                         Real("6.5")})})),
       kSame + kBelow + kSame + kAbove + kSame + kBelow + kSame + kAbove + "\n"},
      {"texts of two records: lengths about a word's eight bytes, prefixes, bytes above 127",
       Show(Call("kxl_Script_pairs",
                 {Array({Str("abcdefg"), Str("abcdefg"), Str("abcdefgh"), Str("abcdefghij"),
                         Str("ab"), Str("\xc3\xa9"), Str("abcdefghijklmnop"), Str("Abc")}),
                  Array({Own("abcdefg"), Own("abcdefh"), Own("abcdefgh"), Own("abcdefghi"),
                         Own("abc"), Own("zz"), Own("abcdefghijklmnoq"), Own("abc")})})),
       kSame + kBelow + kSame + kAbove + kBelow + kAbove + kBelow + kBelow + "\n"},
      {"a string against a number after passes of two strings",
       Caught(Show(Call("kxl_Script_pairs", {Array({Str("abc"), Str("abc")}),
                                             Array({abc, Real("5")})}))) +
           Show(Member(Var("err"), "script")),
       "unable to convert string \"abc\" to float\nkxl_Script_pairs\n"},
  };
  ExpectCases("", cases, scripts, 0);
}

// A call's result compared with a short constant: typeof of the element read where it lies (the
// constant second or first) and of a global it was stored in, by the six kinds.
const std::vector<Form> kCallForms = {
    {"typeof", "pushlocal.v local.u\ncall.i typeof 1\npush.s \"$\"\n", "s.v"},
    {"typeof_first", "push.s \"$\"\npushlocal.v local.u\ncall.i typeof 1\n", "v.s"},
    {"typeof_global",
     "pushlocal.v local.u\npop.v.v global.g\npushglobal.v global.g\ncall.i typeof 1\n"
     "push.s \"$\"\n",
     "s.v"},
};

// The flags Flags gives for kAll over the elements named 'names' against 'constant', worked out
// by byte order ('constantFirst': the constant is the left operand).
std::string KindFlags(const std::vector<std::string>& names, const std::string& constant,
                      bool constantFirst) {
  std::string out;
  for (const std::string& name : names) {
    const int c = constantFirst ? constant.compare(name) : name.compare(constant);
    for (const bool truth : {c < 0, c <= 0, c == 0, c != 0, c >= 0, c > 0}) {
      out += truth ? "11 " : "00 ";
    }
    out += ";";
  }
  return out;
}

TEST(StringCompareStepsE2E, CallResultsAgainstConstantsGiveTheInstructionsTruth) {
  const std::string vals = Array({Real("1.5"), Str("x"), Undef(), Array({Real("1")}), Bool(true),
                                  I64(3), NewStruct(), Real("2")});
  const std::vector<std::string> names = {"number", "string", "undefined", "array",
                                          "bool",   "int64",  "struct",    "number"};
  std::vector<ScriptDef> scripts;
  std::vector<std::string> titles;  // the cases point at them
  titles.reserve(kCallForms.size() * 2);
  std::vector<Case> cases;
  for (const Form& f : kCallForms) {
    for (const std::string constant : {"number", "int"}) {
      const std::string name = std::string(f.name) + "_" + constant;
      scripts.push_back({"kxl_Script_" + name, Scan(Flags(f, constant, kAll)), false, 2});
      titles.push_back(name + ": the six kinds over every kind's name");
      cases.push_back({titles.back().c_str(), Scanned(name, vals, Undef()),
                       KindFlags(names, constant, f.name == std::string("typeof_first")) + "\n"});
    }
  }
  // typeof of a local never set, compared: the instructions' error, in its script.
  scripts.push_back({"kxl_Script_unset",
                     "pushint.e 0\npop.v.i local.k\ntop:\npushlocal.v local.k\npushint.e 2\n"
                     "set.i.v lt\nbf done\npushlocal.v local.q\ncall.i typeof 1\n"
                     "push.s \"number\"\nset.s.v eq\nbf no\nno:\npushlocal.v local.k\n"
                     "pushint.e 1\nadd.i.v\npop.v.v local.k\nb top\ndone:\npushint.e 0\n"
                     "conv.i.v\nret.v\n",
                     false, 0});
  cases.push_back({"an unset local's kind", CaughtWhere(Drop(Call("kxl_Script_unset"))),
                   "local variable <local>(1) not set before reading it.\nkxl_Script_unset\n"});
  ExpectCases("", cases, scripts, 0);
}

// switches(count): for each k below count, t = "c" (k even) or "a" (odd), then switch (t) with
// cases "a" (n += 1) and "c" (n += 100 when typeof(k) == "number"), and x = string(k), a new
// record each pass; returns n. The switch's copies of t and typeof's result share the game's
// constants "a", "c" and "number" with the string table, and each pass releases them; a release
// that let the count fall too far would free a constant the table still hands out, whose block
// the next records made then take.
const std::string kSwitchesScript =
    "pushint.e 0\npop.v.i local.n\n" + ArgumentLoop(
        "pushlocal.v local.k\npushint.e 2\nmod.i.v\npushint.e 0\nset.i.v eq\nbf odd\n" +
        Str("c") + "pop.v.v local.t\nb chosen\nodd:\n" + Str("a") + "pop.v.v local.t\nchosen:\n"
        "pushlocal.v local.t\ndup.v 0\npush.s \"a\"\nset.s.v eq\nbt ca\n"
        "dup.v 0\npush.s \"c\"\nset.s.v eq\nbt cc\nb ce\n"
        "ca:\npushlocal.v local.n\npushint.e 1\nadd.i.v\npop.v.v local.n\nb ce\n"
        "cc:\npushlocal.v local.k\ncall.i typeof 1\npush.s \"number\"\nset.s.v eq\nbf ce\n"
        "pushlocal.v local.n\npushint.e 100\nadd.i.v\npop.v.v local.n\n"
        "ce:\npopz.v\npushlocal.v local.k\ncall.i string 1\npop.v.v local.x\n", 0) +
    "pushlocal.v local.n\nret.v\n";

TEST(StringCompareStepsE2E, SwitchesOnConstantsLeaveTheTableTheirTexts) {
  const std::vector<ScriptDef> scripts = {{"kxl_Script_switches", kSwitchesScript, false, 1}};
  const std::vector<Case> cases = {
      {"two hundred passes, then the constants and typeof's answer",
       Show(Call("kxl_Script_switches", {I32(200)})) + Show(Str("a")) + Show(Str("c")) +
           Show(Call("typeof", {Real("0")})) + Show(Call("kxl_Script_switches", {I32(3)})),
       "10100\na\nc\nnumber\n201\n"},
  };
  ExpectCases("", cases, scripts, 0);
}

// A switch's cases in the order a compiler writes them: each pushes a copy of the value, compares
// it with the case's constant and branches when equal (or, the same, != and bf). Short string
// constants side by side run as one chain; a long one, a number and a string after it break and
// start chains.
struct SwitchCase {
  std::string constant;  // its push
  const char* types;     // the comparison's operand types
  const char* letter;    // appended when it is taken
  const char* test = "eq\nbt ";
};
const std::vector<SwitchCase> kSwitchCases = {
    {"push.s \"a\"\n", "s.v", "A"},          {"push.s \"bc\"\n", "s.v", "B"},
    {"push.s \"abcdefghij\"\n", "s.v", "L"}, {"pushint.e 2\n", "i.v", "2"},
    {"push.s \"\xc3\xa9\"\n", "s.v", "E"},   {"push.s \"\"\n", "s.v", "Z"},
    {"push.s \"xy\"\n", "s.v", "X", "ne\nbf "}, {"push.s \"abcdefg\"\n", "s.v", "G"},
};

// letters(vals): for each element u, switch (u) over kSwitchCases with "-" for the default, then
// ';'.
std::string SwitchOnElements() {
  std::string tests = "pushlocal.v local.u\n", bodies;
  for (size_t i = 0; i < kSwitchCases.size(); ++i) {
    const SwitchCase& c = kSwitchCases[i];
    const std::string label = "c" + std::to_string(i);
    tests += "dup.v 0\n" + c.constant + "set." + c.types + " " + c.test + label + "\n";
    bodies += label + ":\n" + AppendToR(Str(c.letter)) + "b ce\n";
  }
  return "push.s \"\"\nconv.s.v\npop.v.v local.r\n" +
         ArgumentLoop("pushlocal.v local.k\nconv.v.i\npush.v argument.argument0[]\n"
                      "pop.v.v local.u\n" + tests + "b cd\n" + bodies + "cd:\n" +
                      AppendToR(Str("-")) + "ce:\npopz.v\n" + AppendToR(Str(";")), 1) +
         "pushlocal.v local.r\nret.v\n";
}

TEST(StringCompareStepsE2E, SwitchCasesOfStringsTakeTheInstructionsBranch) {
  const std::vector<ScriptDef> scripts = {{"kxl_Script_letters", SwitchOnElements(), false, 2}};
  const auto letters = [](const std::vector<std::string>& items) {
    return Show(Call("kxl_Script_letters", {Array(items), I32(static_cast<int>(items.size()))}));
  };
  const std::vector<Case> cases = {
      {"equal texts, and texts about the constants' lengths",
       letters({Str("a"), Str("bc"), Str("b"), Str("bcd"), Str("abcdefghij"), Str("\xc3\xa9"),
                Str(""), Str("A"), Str("abcdefg"), Str("abcdefgh"), Str("abcdef"), Str("xy"),
                Str("x")}),
       "A;B;-;-;L;E;Z;-;G;-;-;X;-;\n"},
      {"texts of records of their own",
       letters({Own("bc"), Own("abcdefghij"), Own("abcdefg"), Own("abcdefgx")}), "B;L;G;-;\n"},
      {"the value changing kind from pass to pass",
       letters({Real("2"), Str("a"), I32(2), Undef(), Str("bc"), Array({Str("a")}), Str("")}),
       "2;A;2;-;B;-;Z;\n"},
  };
  ExpectCases("", cases, scripts, 0);
}

}  // namespace

}  // namespace string_compare_steps_test
