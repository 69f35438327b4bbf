// Strings made and stored inside script loops, end to end: joins into a local (the local it
// reads among them, t = t + t, empty texts, texts of a hundred thousand bytes) and string() of
// whole and fractional numbers, each stored over the text the local held before while other
// locals still hold that text. Every result must be what the instructions one by one give: a
// text another holder keeps never changes and a released one is never read again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace string_loops_test {

namespace {

using namespace e2e;

// joins(n, a): t = a; u = t; v = ""; for k < n: t = t + "ab"; v = u + "-"; returns
// t + "|" + u + "|" + v. u shares the text t starts with; v is stored over its own last text.
const std::string kJoins =
    ArgumentPush(1) + "pop.v.v local.t\npushlocal.v local.t\npop.v.v local.u\npush.s \"\"\n"
    "pop.v.s local.v\n" + kArgumentLoopHead +
    "push.v local.t\npush.s \"ab\"\nadd.s.v\npop.v.v local.t\n"
    "push.v local.u\npush.s \"-\"\nadd.s.v\npop.v.v local.v\n" + kArgumentLoopTail +
    "done:\npush.v local.t\npush.s \"|\"\nadd.s.v\npush.v local.u\nadd.v.v\npush.s \"|\"\n"
    "add.s.v\npush.v local.v\nadd.v.v\nret.v\n";

// doubles(n, a): t = a; u = t; for k < n: t = t + t; returns t + "|" + u.
const std::string kDoubles =
    ArgumentPush(1) + "pop.v.v local.t\npushlocal.v local.t\npop.v.v local.u\n" + kArgumentLoopHead +
    "pushlocal.v local.t\npushlocal.v local.t\nadd.v.v\npop.v.v local.t\n" + kArgumentLoopTail +
    "done:\npush.v local.t\npush.s \"|\"\nadd.s.v\npush.v local.u\nadd.v.v\nret.v\n";

// numbers(n, d): s = ""; t = ""; w = ""; for k < n: u = t; t = string(k * d); w = string(k);
// s = s + u + ","; returns s + t + "/" + w. u holds the text t is about to let go of.
const std::string kNumbers =
    "push.s \"\"\npop.v.s local.s\npush.s \"\"\npop.v.s local.t\npush.s \"\"\npop.v.s local.w\n" +
    kArgumentLoopHead +
    "pushlocal.v local.t\npop.v.v local.u\npushlocal.v local.k\n" + ArgumentPush(1) +
    "mul.v.v\ncall.i string 1\npop.v.v local.t\npushlocal.v local.k\ncall.i string 1\n"
    "pop.v.v local.w\npushlocal.v local.s\npushlocal.v local.u\nadd.v.v\npush.s \",\"\nadd.s.v\n"
    "pop.v.v local.s\n" + kArgumentLoopTail +
    "done:\npushlocal.v local.s\npushlocal.v local.t\nadd.v.v\npush.s \"/\"\nadd.s.v\n"
    "pushlocal.v local.w\nadd.v.v\nret.v\n";

// over(n, a): r = a; for k < n: r = string(k) + "x"; returns r. The first store replaces
// whatever the caller passed.
const std::string kOver = ArgumentPush(1) + "pop.v.v local.r\n" + kArgumentLoopHead +
                          "pushlocal.v local.k\ncall.i string 1\npush.s \"x\"\nadd.s.v\n"
                          "pop.v.v local.r\n" + kArgumentLoopTail + "done:\npushlocal.v local.r\nret.v\n";

// empties(n): t = ""; u = "q"; for k < n: t = t + ""; t = "" + t; u = string(t); u = u + t;
// t = t; returns "[" + t + "]" + u + string(string_length(t)).
const std::string kEmpties =
    "push.s \"\"\npop.v.s local.t\npush.s \"q\"\npop.v.s local.u\n" + kArgumentLoopHead +
    "push.v local.t\npush.s \"\"\nadd.s.v\npop.v.v local.t\npush.s \"\"\npush.v local.t\n"
    "add.v.s\npop.v.v local.t\npushlocal.v local.t\ncall.i string 1\npop.v.v local.u\n"
    "pushlocal.v local.u\npushlocal.v local.t\nadd.v.v\npop.v.v local.u\npush.v local.t\n"
    "pop.v.v local.t\n" + kArgumentLoopTail +
    "done:\npush.s \"[\"\npush.v local.t\nadd.v.s\npush.s \"]\"\nadd.s.v\npushlocal.v local.u\n"
    "add.v.v\npushlocal.v local.t\ncall.i string_length 1\ncall.i string 1\nadd.v.v\nret.v\n";

// long(n): t = string_repeat("xy", 50000); u = t; for k < n: t = t + string(k); returns
// string_copy(t, 99999, 16) + "|" + string(string_length(t)) + "|" + string(string_length(u)).
const std::string kLong =
    "push.i 50000\nconv.i.v\npush.s \"xy\"\nconv.s.v\ncall.i string_repeat 2\npop.v.v local.t\n"
    "pushlocal.v local.t\npop.v.v local.u\n" + kArgumentLoopHead +
    "pushlocal.v local.t\npushlocal.v local.k\ncall.i string 1\nadd.v.v\npop.v.v local.t\n" +
    kArgumentLoopTail +
    "done:\npush.i 16\nconv.i.v\npush.i 99999\nconv.i.v\npushlocal.v local.t\n"
    "call.i string_copy 3\npush.s \"|\"\nadd.s.v\npushlocal.v local.t\ncall.i string_length 1\n"
    "call.i string 1\nadd.v.v\npush.s \"|\"\nadd.s.v\npushlocal.v local.u\n"
    "call.i string_length 1\ncall.i string 1\nadd.v.v\nret.v\n";

const std::vector<ScriptDef> kScripts = {{"kxl_Script_joins", kJoins, false, 2},
                                         {"kxl_Script_doubles", kDoubles, false, 2},
                                         {"kxl_Script_numbers", kNumbers, false, 2},
                                         {"kxl_Script_over", kOver, false, 2},
                                         {"kxl_Script_empties", kEmpties, false, 1},
                                         {"kxl_Script_long", kLong, false, 1}};

TEST(StringLoopsE2E, TextsMadeAndStoredInLoopsKeepEveryHoldersText) {
  const std::vector<Case> cases = {
      {"a join stored back into the local it reads, beside a join of a shared text",
       Show(Call("kxl_Script_joins", {I32(3), Str("x")})), "xababab|x|x-\n"},
      {"no pass leaves the starting texts",
       Show(Call("kxl_Script_joins", {I32(0), Str("x")})), "x|x|\n"},
      // The caller's variable keeps its text after the script joined onto it many times.
      {"the caller's text is not extended by the script's joins",
       Store("a", Str("pre")) + Drop(Call("kxl_Script_joins", {I32(200), Var("a")})) +
           Show(Var("a")),
       "pre\n"},
      {"t = t + t doubles the text and leaves the first holder's",
       Show(Call("kxl_Script_doubles", {I32(3), Str("ab")})), "abababababababab|ab\n"},
      {"t = t + t sixteen times",
       Show(Call("string_length", {Call("kxl_Script_doubles", {I32(16), Str("ab")})})),
       "131075\n"},
      {"t = t + t of the empty text", Show(Call("kxl_Script_doubles", {I32(5), Str("")})), "|\n"},
      {"string() of whole numbers and their products with a whole real",
       Show(Call("kxl_Script_numbers", {I32(4), Real("1")})), ",0,1,2,3/3\n"},
      {"string() of halves: whole and fractional texts in turn",
       Show(Call("kxl_Script_numbers", {I32(4), Real("0.5")})), ",0,0.50,1,1.50/3\n"},
      {"string() of negative numbers and a negative zero",
       Show(Call("kxl_Script_numbers", {I32(3), Real("-2.25")})), ",0,-2.25,-4.50/2\n"},
      {"string() of large whole numbers",
       Show(Call("kxl_Script_numbers", {I32(3), Real("1e15")})),
       ",0,1000000000000000,2000000000000000/2\n"},
      {"string() of numbers past 2^63",
       Show(Call("kxl_Script_numbers", {I32(2), Real("1e19")})),
       ",0,10000000000000000000.00/1\n"},
      {"string() stored over an array", Show(Call("kxl_Script_over", {I32(3), Array({I32(1)})})),
       "2x\n"},
      {"string() stored over a number", Show(Call("kxl_Script_over", {I32(2), Real("4.5")})),
       "1x\n"},
      {"string() stored over a struct", Show(Call("kxl_Script_over", {I32(1), NewStruct()})),
       "0x\n"},
      {"no pass leaves the number", Show(Call("kxl_Script_over", {I32(0), I32(7)})), "7\n"},
      {"joins and string() of empty texts", Show(Call("kxl_Script_empties", {I32(4)})), "[]0\n"},
      {"joins onto a text of a hundred thousand bytes held twice",
       Show(Call("kxl_Script_long", {I32(12)})), "xy01234567891011|100014|100000\n"},
  };
  ExpectCases("", cases, kScripts);
}

}  // namespace

}  // namespace string_loops_test
