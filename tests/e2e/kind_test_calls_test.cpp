// The kind tests is_real, is_string, is_undefined and is_bool called inside a script loop, end to
// end: on a local read where it lies with the result added on, on the script's argument as a
// condition, and stored into a local. Each gives what its handler gives for every kind of value:
// the whole kind word compared, so an int64 is no real and NaN is one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace kind_test_calls_test {

namespace {

using namespace e2e;

const std::vector<std::string> kTests = {"is_real", "is_string", "is_undefined", "is_bool"};

// tested(x): s = 0; three passes of s += test(x) and if (test(argument0)) s += 10, then r =
// test(x); returns s + 100 * r.
std::string Tested(const std::string& test) {
  return "push.v argument.argument0\npop.v.v local.x\npush.d 0\npop.v.d local.s\n"
         "pushint.e 0\npop.v.i local.k\n"
         "top:\npushlocal.v local.k\npushint.e 3\nset.i.v lt\nbf done\n"
         "pushlocal.v local.s\npushlocal.v local.x\ncall.i " + test + " 1\nadd.v.v\n"
         "pop.v.v local.s\npush.v argument.argument0\ncall.i " + test + " 1\nconv.v.b\nbf a\n"
         "pushlocal.v local.s\npushint.e 10\nadd.i.v\npop.v.v local.s\na:\n"
         "pushlocal.v local.x\ncall.i " + test + " 1\npop.v.v local.r\n"
         "pushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\nb top\n"
         "done:\npushlocal.v local.s\npushint.e 100\npushlocal.v local.r\nmul.v.i\nadd.v.v\nret.v\n";
}

std::vector<ScriptDef> Scripts() {
  std::vector<ScriptDef> scripts;
  for (const std::string& test : kTests) {
    scripts.push_back({"kxl_Script_tested_" + test, Tested(test), false, 1});
  }
  return scripts;
}

// Each operand and which of kTests holds for it, in their order.
struct Operand {
  std::string push;
  const char* holds;
};

const std::vector<Operand> kOperands = {
    {Real("1.5"), "1000"}, {Builtin("NaN"), "1000"}, {I32(3), "1000"},  {I64(4), "0000"},
    {Bool(true), "0001"},  {Str("a"), "0100"},       {Undef(), "0010"}, {Array({I32(1)}), "0000"},
};

TEST(KindTestCallsE2E, EveryKindGivesTheHandlersAnswer) {
  std::vector<Case> cases;
  for (size_t t = 0; t < kTests.size(); ++t) {
    std::string code;
    std::string expected;
    for (const Operand& o : kOperands) {
      code += Show(Call("kxl_Script_tested_" + kTests[t], {o.push}));
      expected += o.holds[t] == '1' ? "133\n" : "0\n";
    }
    cases.push_back({kTests[t].c_str(), code, expected});
  }
  ExpectCases("", cases, Scripts(), 0);
}

}  // namespace

}  // namespace kind_test_calls_test
