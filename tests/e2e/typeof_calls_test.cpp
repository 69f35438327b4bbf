// typeof called inside a script loop, end to end: on a local read where it lies, on the script's
// argument compared with a kind name, and its result kept. Every kind gives its handler's name,
// whether or not the game holds that name as a string constant (a held one is lent, not made
// again), and a lent name stays intact however often it is handed out and dropped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace typeof_calls_test {

namespace {

using namespace e2e;

// kinds(x): t = "", n = 0, m = 0; five passes of t = typeof(x), n += typeof(argument0) ==
// "number", m += typeof(x) == "struct" and typeof(x) dropped; returns t + " " + string(n) + " " +
// string(m).
const std::string kKinds =
    "push.v argument.argument0\npop.v.v local.x\npush.s \"\"\nconv.s.v\npop.v.v local.t\n"
    "pushint.e 0\npop.v.i local.n\npushint.e 0\npop.v.i local.m\n"
    "pushint.e 0\npop.v.i local.k\n"
    "top:\npushlocal.v local.k\npushint.e 5\nset.i.v lt\nbf done\n"
    "pushlocal.v local.x\ncall.i typeof 1\npop.v.v local.t\n"
    "push.v argument.argument0\ncall.i typeof 1\npush.s \"number\"\nset.s.v eq\nbf a\n"
    "pushlocal.v local.n\npushint.e 1\nadd.i.v\npop.v.v local.n\na:\n"
    "pushlocal.v local.x\ncall.i typeof 1\npush.s \"struct\"\nset.s.v eq\nbf b\n"
    "pushlocal.v local.m\npushint.e 1\nadd.i.v\npop.v.v local.m\nb:\n"
    "pushlocal.v local.x\ncall.i typeof 1\npopz.v\n"
    "pushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\nb top\n"
    "done:\npushlocal.v local.t\npush.s \" \"\nadd.s.v\npushlocal.v local.n\ncall.i string 1\n"
    "add.v.v\npush.s \" \"\nadd.s.v\npushlocal.v local.m\ncall.i string 1\nadd.v.v\nret.v\n";

// Each operand's line. "number" and "struct" are the game's constants (above), "string" and
// "method" too (below); the other names are made per call. A struct comes before a method, so
// the name lent for the one is at hand when the other asks.
const std::vector<std::pair<std::string, std::string>> kOperands = {
    {Real("1.5"), "number 5 0"},
    {I64(4), "int64 0 0"},
    {Str("number"), "string 0 0"},
    {Bool(true), "bool 0 0"},
    {Undef(), "undefined 0 0"},
    {Array({I32(1)}), "array 0 0"},
    {NewStruct(), "struct 0 5"},
    {Call("method", {Undef(), I32(kStructScript)}), "method 0 0"},
    {Real("2.5"), "number 5 0"},
};

TEST(TypeofCallsE2E, EveryKindGivesItsNameWhetherOrNotTheGameHoldsIt) {
  std::string code;
  std::string expected;
  for (const auto& [push, line] : kOperands) {
    code += Show(Call("kxl_Script_kinds", {push}));
    expected += line + "\n";
  }
  // The names the game holds, compared after every lending above.
  code += Show(Str("string")) + Show(Str("method"));
  expected += "string\nmethod\n";
  ExpectCases("", {{"typeof of every kind", code, expected}},
              {{"kxl_Script_kinds", kKinds, false, 1}});
}

}  // namespace

}  // namespace typeof_calls_test
