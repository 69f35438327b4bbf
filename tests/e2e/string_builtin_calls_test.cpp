// String built-ins called in script loops, end to end: on a script's argument and on locals
// (texts with characters of several bytes, numbers read as text, a local turning from a text
// into a number in the middle of the loop) each pass gives the built-in's value; an argument
// that is undefined or an array gives the built-in's own error naming the script. Judged by the
// output log of the real runner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace string_builtin_calls_test {

namespace {

using namespace e2e;

const std::string kK = "pushlocal.v local.k\n";
const std::string kA = ArgumentPush(1);
const std::string kT = "pushlocal.v local.t\n";

// f(n, a): t = "h\u00e9llo"; s = ""; for k < n: s = s + string(<expr>) + ","; if k == 1:
// t = 7; returns s.
std::string JoinScript(const std::string& expr) {
  return Str("h\u00e9llo") + "pop.v.v local.t\n" + Str("") + "pop.v.v local.s\n" +
         kArgumentLoopHead + "pushlocal.v local.s\n" + Call("string", {expr}) +
         "add.v.v\npush.s \",\"\nadd.s.v\npop.v.v local.s\n"
         "pushlocal.v local.k\npushint.e 1\nset.i.v eq\nbf next\n" + Real("7") +
         "pop.v.v local.t\nnext:\n" + kArgumentLoopTail + "done:\npushlocal.v local.s\nret.v\n";
}

// g(n, a): t = a; c = 7; w = "-"; s = ""; for k < n: c = string_char_at(t, k); s = s + w + ",";
// w = c; returns s + c. From the second pass on c's old text is shared with w, which keeps it.
std::string CharIntoScript() {
  return kA + "pop.v.v local.t\n" + Real("7") + "pop.v.v local.c\n" + Str("-") +
         "pop.v.v local.w\n" + Str("") + "pop.v.v local.s\n" + kArgumentLoopHead +
         Call("string_char_at", {kT, kK}) + "pop.v.v local.c\n"
         "pushlocal.v local.s\npushlocal.v local.w\nadd.v.v\npush.s \",\"\nadd.s.v\n"
         "pop.v.v local.s\npushlocal.v local.c\npop.v.v local.w\n" + kArgumentLoopTail +
         "done:\npushlocal.v local.s\npushlocal.v local.c\nadd.v.v\nret.v\n";
}

// h(n, a): t = string_char_at(a, 1); for k < n: t = t + "x"; returns t + string_char_at(a, 1).
// A text built on in a local that holds the only other reference to it.
std::string CharAppendScript() {
  return Call("string_char_at", {kA, I32(1)}) + "pop.v.v local.t\n" + kArgumentLoopHead +
         kT + "push.s \"x\"\nadd.s.v\npop.v.v local.t\n" + kArgumentLoopTail + "done:\n" + kT +
         Call("string_char_at", {kA, I32(1)}) + "add.v.v\nret.v\n";
}

const std::vector<ScriptDef> kScripts = {
    {"kxl_Script_length", JoinScript(Call("string_length", {kA})), false, 2},
    {"kxl_Script_pos", JoinScript(Call("string_pos", {Str("l"), kA})), false, 2},
    {"kxl_Script_count", JoinScript(Call("string_count", {kT, kA})), false, 2},
    {"kxl_Script_charat", JoinScript(Call("string_char_at", {kA, kK})), false, 2},
    {"kxl_Script_local", JoinScript(Call("string_length", {kT})), false, 2},
    {"kxl_Script_ord", JoinScript(Call("ord", {kT})), false, 2},
    {"kxl_Script_countin", JoinScript(Call("string_count", {kA, Str("aaaa")})), false, 2},
    {"kxl_Script_charinto", CharIntoScript(), false, 2},
    {"kxl_Script_charappend", CharAppendScript(), false, 2},
};

// The caught error's message, the script it names and the call stack.
std::string CaughtWhere(const std::string& code) {
  return Caught(code) + Show(Member(Var("err"), "script")) +
         Show(Member(Var("err"), "stacktrace"));
}

// What CaughtWhere logs after the message for an error in 'script' called from the create event.
std::string In(const std::string& script) {
  return script + "\n[ \"" + script + " (line -1)\",\"gml_Object_obj_probe_Create_0\" ]\n";
}

TEST(StringBuiltinCallsE2E, TextBuiltinsGiveTheirValueEveryPass) {
  const auto run = [](const char* script, const std::string& a) {
    return Show(Call(script, {I32(4), a}));
  };
  const std::vector<Case> cases = {
      {"string_length of an argument text, in code points",
       run("kxl_Script_length", Str("d\u00e9j\u00e0")), "4,4,4,4,\n"},
      {"string_length of an empty text", run("kxl_Script_length", Str("")), "0,0,0,0,\n"},
      // Its text has two decimals.
      {"string_length of a number read as text", run("kxl_Script_length", Real("-2.5")),
       "5,5,5,5,\n"},
      {"string_pos of a constant in the argument", run("kxl_Script_pos", Str("h\u00e9llo")),
       "3,3,3,3,\n"},
      // t is h\u00e9llo on two passes, then 7, read as its text.
      {"string_count of a local that turns into a number", run("kxl_Script_count", Str("7x7")),
       "0,0,2,2,\n"},
      {"string_char_at of the argument at k", run("kxl_Script_charat", Str("\u00e9t\u00e9")),
       "\u00e9,\u00e9,t,\u00e9,\n"},
      {"string_length of a local that turns into a number", run("kxl_Script_local", I32(0)),
       "5,5,1,1,\n"},
      {"ord of a local that turns into a number", run("kxl_Script_ord", I32(0)),
       "104,104,55,55,\n"},
      // ASCII texts, where a character is a byte; constants passed as the first or the last
      // argument.
      {"string_pos of a constant in an ASCII argument", run("kxl_Script_pos", Str("hello")),
       "3,3,3,3,\n"},
      {"string_count of the argument in a constant, matches overlapping",
       run("kxl_Script_countin", Str("aa")), "3,3,3,3,\n"},
      {"string_char_at of an ASCII argument at k, from before its start",
       run("kxl_Script_charat", Str("abc")), "a,a,b,c,\n"},
      // The character stored into a local over a number, then over texts another local shares.
      {"string_char_at into a local, ASCII", run("kxl_Script_charinto", Str("abc")),
       "-,a,a,b,c\n"},
      {"string_char_at into a local, several-byte characters",
       run("kxl_Script_charinto", Str("\u00e9t\u00e9")), "-,\u00e9,\u00e9,t,\u00e9\n"},
      {"string_char_at into a local, an empty text", run("kxl_Script_charinto", Str("")),
       "-,,,,\n"},
      // One ASCII character is a text every holder shares: building on it leaves it as it was.
      {"a character built on in a local, ASCII",
       Show(Call("kxl_Script_charappend", {I32(3), Str("abc")})), "axxxa\n"},
      {"a character built on in a local, two bytes",
       Show(Call("kxl_Script_charappend", {I32(3), Str("\u00e9t\u00e9")})),
       "\u00e9xxx\u00e9\n"},
  };
  ExpectCases("", cases, kScripts);
}

TEST(StringBuiltinCallsE2E, ArgumentsThatAreNotTextsGiveTheBuiltinsOwnErrors) {
  const auto caught = [](const char* script, const std::string& a) {
    return CaughtWhere(Show(Call(script, {I32(4), a})));
  };
  const std::vector<Case> cases = {
      {"an undefined argument", caught("kxl_Script_length", Undef()),
       "string_length argument 1 incorrect type (undefined) expecting a String (QBGS)\n" +
           In("kxl_Script_length")},
      {"an array argument", caught("kxl_Script_pos", Array({I32(1)})),
       "string_pos argument 2 incorrect type (array) expecting a String (QBGS)\n" +
           In("kxl_Script_pos")},
      {"an undefined argument beside a constant", caught("kxl_Script_countin", Undef()),
       "string_count argument 1 incorrect type (undefined) expecting a String (QBGS)\n" +
           In("kxl_Script_countin")},
      {"an argument never passed", CaughtWhere(Show(Call("kxl_Script_charat", {I32(4)}))),
       "string_char_at argument 1 incorrect type (undefined) expecting a String (QBGS)\n" +
           In("kxl_Script_charat")},
  };
  ExpectCases("", cases, kScripts);
}

}  // namespace

}  // namespace string_builtin_calls_test
