// with statements inside script loops, end to end: the body runs with the target as self on the
// passes that have one and is skipped on those that name nothing, self comes back after each, and
// an error inside the body names the script and leaves self restored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace {

using namespace e2e;

// withsum(t, n): for k < n: with (k % 2 == 0 ? t : 100099) total += k, an id no instance has on
// odd passes; then total += 1000 as self; returns total (self's).
const std::string kWithSum =
    "pushint.e 0\npop.v.i local.k\n"
    "top:\npushlocal.v local.k\npush.v argument.argument1\nset.v.v lt\nbf done\n"
    "pushlocal.v local.k\npushint.e 2\nmod.i.v\npushint.e 0\nset.i.v eq\nbf odd\n"
    "push.v argument.argument0\nb enter\n"
    "odd:\npush.i 100099\nconv.i.v\n"
    "enter:\npush.i -9\npushenv wend\n"
    "wbody:\npush.v self.total\npushlocal.v local.k\nadd.v.v\npop.v.v self.total\n"
    "wend:\npopenv wbody\n"
    "pushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\nb top\n"
    "done:\npush.v self.total\npushint.e 1000\nadd.i.v\npop.v.v self.total\n"
    "push.v self.total\nret.v\n";

const std::vector<ScriptDef> kScripts = {{"kxl_Script_withsum", kWithSum, false, 2}};

// The caught error's message, the script and the line it names.
std::string CaughtWhere(const std::string& code) {
  return Caught(code) + Show(Member(Var("err"), "script")) + Show(Member(Var("err"), "line"));
}

// A struct in self.<name> whose member 'total' holds 'value'.
std::string StructWithTotal(const std::string& name, const std::string& value) {
  return Store(name, NewStruct()) + value + Var(name) + "pop.v.v stacktop.total\n";
}

TEST(WithStepsE2E, BodiesRunOnTheirTargetsAndSelfComesBack) {
  const std::vector<Case> cases = {
      // Even passes 0 + 2 + ... + 8 into the struct; self's total 1 + 1000.
      {"a struct as the target on even passes, nothing on odd ones",
       Store("total", I32(1)) + StructWithTotal("a", I32(7)) +
           Show(Call("kxl_Script_withsum", {Var("a"), I32(10)})) +
           Show(Member(Var("a"), "total")) + Show(Var("total")),
       "1001\n27\n1001\n"},
      // The probe itself by its id: 1 + (0 + 2 + 4) + 1000.
      {"self's own id as the target",
       Store("total", I32(1)) + Show(Call("kxl_Script_withsum", {Var("id"), I32(6)})),
       "1007\n"},
      {"an error inside the body names the script and self comes back",
       Store("total", I32(1)) + StructWithTotal("a", Str("x")) +
           CaughtWhere(Show(Call("kxl_Script_withsum", {Var("a"), I32(4)}))) +
           Show(Var("total")) + Show(Member(Var("a"), "total")),
       "DoAdd :: Execution Error\nkxl_Script_withsum\n-1\n1\nx\n"},
  };
  ExpectCases("", cases, kScripts, 0);
}

}  // namespace
