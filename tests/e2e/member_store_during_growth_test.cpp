// Stores into a member while the code that makes the stored value adds members to the same
// struct or instance, end to end: 'self.a = f()' in a constructor and in an instance's event,
// where f adds twelve members to self, and 's.a += g(s)' (through dup of the target and value
// first), where g adds twelve members to s. Twelve members take a struct's map through every
// growth step, so the member's place moves between the read or lookup and the store; the store
// must land in the member it names, every added member must keep its value, and nothing else
// may change. Loops over fresh structs let the inline caches of the stores settle first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace member_store_during_growth_test {

namespace {

using namespace e2e;

constexpr int32_t kHold = kScriptBase + 3;  // the third script the game adds
constexpr int kAdded = 12;

// growself(): self.h<k> = k for k < 12; returns 7.
std::string GrowSelf() {
  std::string code;
  for (int k = 0; k < kAdded; ++k) code += I32(k) + "pop.v.v self.h" + std::to_string(k) + "\n";
  return code + I32(7) + "ret.v\n";
}

// grow(t): t.g<k> = k * 10 for k < 12; returns 100.
std::string Grow() {
  std::string code;
  for (int k = 0; k < kAdded; ++k) {
    code += I32(k * 10) + ArgumentPush(0) + "pop.v.v stacktop.g" + std::to_string(k) + "\n";
  }
  return code + I32(100) + "ret.v\n";
}

// Hold(x): self.x = x; self.a = growself(); self.b = self.a + 1.
const std::string kHoldCode = ArgumentPush(0) + "pop.v.v self.x\n" +
                              Call("kxl_Script_growself") +
                              "pop.v.v self.a\npush.v self.a\npushint.e 1\nadd.i.v\n"
                              "pop.v.v self.b\nexit.i\n";

// plusdup(p): p.a += grow(p) through dup.v of the target; returns p.a.
const std::string kPlusDup = ArgumentPush(0) +
                             "pop.v.v local.p\npushlocal.v local.p\ndup.v 0\npush.v stacktop.a\n" +
                             Call("kxl_Script_grow", {"pushlocal.v local.p\n"}) +
                             "add.v.v\npushint.e 0\nadd.i.v\npop.i.v stacktop.a\n"
                             "pushlocal.v local.p\npush.v stacktop.a\nret.v\n";

// plusfirst(p): p.a = p.a + grow(p), the value first and the target pushed after it.
const std::string kPlusFirst = ArgumentPush(0) +
                               "pop.v.v local.p\npushlocal.v local.p\npush.v stacktop.a\n" +
                               Call("kxl_Script_grow", {"pushlocal.v local.p\n"}) +
                               "add.v.v\npushlocal.v local.p\npop.v.v stacktop.a\n"
                               "pushlocal.v local.p\npush.v stacktop.a\nret.v\n";

// A struct literal { a : k } of the loop counter k.
const std::string kLiteralOfK = Call("@@NewObject@@", {Str("a"), "pushlocal.v local.k\n"});

// holdloop(n): for k < n: q = new Hold(k); s += q.x + q.a + q.b + q.h0 + q.h11 + member count.
const std::string kHoldLoop =
    "push.d 0\npop.v.d local.s\n" +
    ArgumentLoop(Call("@@NewKXLObject@@", {I32(kHold), "pushlocal.v local.k\n"}) +
                     "pop.v.v local.q\npushlocal.v local.s\n" +
                     [] {
                       std::string sum;
                       for (const char* m : {"x", "a", "b", "h0", "h11"}) {
                         sum += "pushlocal.v local.q\npush.v stacktop." + std::string(m) +
                                "\nadd.v.v\n";
                       }
                       return sum;
                     }() +
                     Call("variable_struct_names_count", {"pushlocal.v local.q\n"}) +
                     "add.v.v\npop.v.v local.s\n",
                 0) +
    "pushlocal.v local.s\nret.v\n";

// plusloop(n, f): for k < n: p = { a : k }; s += f(p) + p.g11 + member count, with f plusdup
// (argument 1 zero) or plusfirst.
const std::string kPlusLoop =
    "push.d 0\npop.v.d local.s\n" +
    ArgumentLoop(kLiteralOfK + "pop.v.v local.p\n" + ArgumentPush(1) + "pushint.e 0\n" +
                     "set.i.v eq\nbf first\n" +
                     Call("kxl_Script_plusdup", {"pushlocal.v local.p\n"}) +
                     "b summed\nfirst:\n" +
                     Call("kxl_Script_plusfirst", {"pushlocal.v local.p\n"}) +
                     "summed:\npushlocal.v local.s\nadd.v.v\npushlocal.v local.p\n"
                     "push.v stacktop.g11\nadd.v.v\n" +
                     Call("variable_struct_names_count", {"pushlocal.v local.p\n"}) +
                     "add.v.v\npop.v.v local.s\n",
                 0) +
    "pushlocal.v local.s\nret.v\n";

const std::vector<ScriptDef> kScripts = {
    {"kxl_Script_growself", GrowSelf(), false, 0}, {"kxl_Script_grow", Grow(), false, 1},
    {"kxl_Script_Hold", kHoldCode, true, 1},       {"kxl_Script_plusdup", kPlusDup, false, 1},
    {"kxl_Script_plusfirst", kPlusFirst, false, 1}, {"kxl_Script_holdloop", kHoldLoop, false, 1},
    {"kxl_Script_plusloop", kPlusLoop, false, 2}};

std::string Lines(const std::vector<long>& values) {
  std::string text;
  for (long v : values) text += std::to_string(v) + "\n";
  return text;
}

TEST(MemberStoreDuringGrowthE2E, AStoreLandsInItsMemberWhenTheValueAddsMembers) {
  // holdloop: x = k, a = 7, b = 8, h0 = 0, h11 = 11, 15 members. plusloop: a = k + 100,
  // g11 = 110, 13 members.
  long holdSum = 0;
  long plusSum = 0;
  for (long k = 0; k < 40; ++k) {
    holdSum += k + 7 + 8 + 0 + 11 + 15;
    plusSum += k + 100 + 110 + 13;
  }
  const std::vector<Case> cases = {
      {"self.a = f() in a constructor, f adding members to self",
       Store("q", Call("@@NewKXLObject@@", {I32(kHold), I32(5)})) + Show(Member(Var("q"), "x")) +
           Show(Member(Var("q"), "a")) + Show(Member(Var("q"), "b")) +
           Show(Member(Var("q"), "h0")) + Show(Member(Var("q"), "h11")) +
           Show(Call("variable_struct_names_count", {Var("q")})),
       Lines({5, 7, 8, 0, 11, 15})},
      {"p.a += g(p) through dup of the target, g adding members to p",
       Store("p", Call("@@NewObject@@", {Str("a"), I32(3)})) +
           Show(Call("kxl_Script_plusdup", {Var("p")})) + Show(Member(Var("p"), "g0")) +
           Show(Member(Var("p"), "g11")) + Show(Call("variable_struct_names_count", {Var("p")})),
       Lines({103, 0, 110, 13})},
      {"p.a = p.a + g(p), value first",
       Store("p", Call("@@NewObject@@", {Str("a"), I32(4)})) +
           Show(Call("kxl_Script_plusfirst", {Var("p")})) + Show(Member(Var("p"), "g5")) +
           Show(Call("variable_struct_names_count", {Var("p")})),
       Lines({104, 50, 13})},
      {"self.a = f() in an instance's event, f adding variables to the instance",
       Store("a", Call("kxl_Script_growself")) + Show(Var("a")) + Show(Var("h0")) +
           Show(Var("h6")) + Show(Var("h11")),
       Lines({7, 0, 6, 11})},
      {"forty constructors in a loop", Show(Call("kxl_Script_holdloop", {I32(40)})),
       Lines({holdSum})},
      {"forty dup updates in a loop", Show(Call("kxl_Script_plusloop", {I32(40), I32(0)})),
       Lines({plusSum})},
      {"forty value-first updates in a loop", Show(Call("kxl_Script_plusloop", {I32(40), I32(1)})),
       Lines({plusSum})},
  };
  ExpectCases("", cases, kScripts, 0);
}

}  // namespace

}  // namespace member_store_during_growth_test
