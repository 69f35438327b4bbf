// Every row of the register steps' forms' table is reached by some program: for each row a
// program whose steps enter the row's code, and for each row that can hand its step over to the
// general handlers a program that makes it do so. The census (a build with KR_STEP_CENSUS)
// counts both; each program runs once through the decoded handlers with the census reset, then
// through the debug loop, and both runs must give the same result or error. Some hand-overs need
// a partial run, which a code using more locals than its game's locals count makes (its steps
// then check the locals first), or a stack block brought near full by a deep recursion.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/assembler.h"
#include "support/script_game.h"
#include "support/self_instance_world.h"
#include "support/values.h"
#include "support/vm_world.h"
#include "value/rvalue.h"
#include "vm/builtins.h"
#include "vm/code.h"
#include "vm/interpreter.h"
#include "vm/language_builtins.h"
#include "vm/step_census.h"

namespace step_forms_census_test {

namespace {

const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

// four(): 4. unset_of(): an unset value, which no instruction pushes.
void F_Four(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  result.val = 4;
  result.flags = 0;
  result.kind = kKindReal;
}
void F_UnsetOf(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  result.v64 = 0;
  result.flags = 0;
  result.kind = kKindUnset;
}
constexpr BuiltinDef kTestBuiltins[] = {{"four", F_Four, 0}, {"unset_of", F_UnsetOf, 0}};

// A program: its text (instructions separated by ';'), the scripts it defines (labels in the
// text; none: a plain code entry), and the game's locals count, the slots of the locals object
// the program runs with.
struct Program {
  const char* form;
  bool declines;  // false: it enters the form; true: it makes the form hand its step over
  std::string text;
  std::vector<test::ScriptDef> scripts = {};
  uint16_t locals = 8;
};

// Fragments: x a real or a string, a the array [10, 20, 30], i the real index 1.
const std::string kRealX = "push.d 2.5; pop.v.d local.x; ";
const std::string kTextX = "push.s \"ab\"; conv.s.v; pop.v.v local.x; ";
const std::string kArray =
    "push.d 30; conv.d.v; push.d 20; conv.d.v; push.d 10; conv.d.v; "
    "call.i @@NewKXLArray@@ 3; pop.v.v local.a; push.d 1; pop.v.d local.i; ";
const std::string kRet = "push.d 0; conv.d.v; ret.v";
// a[i] += argument0 with the index read once for both; the same with argument1 (a string).
const std::string kSaved =
    "pushlocal.v local.i; conv.v.i; push.v local.a[]; push.v argument.argument0; add.v.v; "
    "pushlocal.v local.i; conv.v.i; pop.v.v local.a[]; pushint.e 1; push.v local.a[]; ret.v";
const std::string kSavedText =
    "pushlocal.v local.i; conv.v.i; push.v local.a[]; push.v argument.argument1; add.v.v; "
    "pushlocal.v local.i; conv.v.i; pop.v.v local.a[]; pushint.e 1; push.v local.a[]; ret.v";
// self.x = abs(x) + abs(x): two items added and stored into a built-in variable.
const std::string kBuiltinStore =
    "pushlocal.v local.x; call.i abs 1; pushlocal.v local.x; call.i abs 1; add.v.v; "
    "pop.v.v self.x; push.v self.x; ret.v";
// s a struct with x = 1; s.m a method of s running script 'plain' (which returns 5).
const std::string kStructS =
    "call.i @@NewObject@@ 0; pop.v.v local.s; push.d 1; conv.d.v; pushlocal.v local.s; "
    "pop.v.v stacktop.x; ";
const std::string kMethod = kStructS +
    "push.i 100000; conv.i.v; pushlocal.v local.s; call.i method 2; pushlocal.v local.s; "
    "pop.v.v stacktop.m; ";
const std::string kPlainScript = "plain:; push.d 5; conv.d.v; ret.v";
// A with over 'target' (its pushes) whose body sets self.hp, then z = 1 and y returned: with a
// locals count of 1 the store of z names a local the locals lack, and that need reaches the
// with's steps, which run partially.
std::string PartialWith(const std::string& target) {
  return "push.d 1; pop.v.d local.y; " + target + "pushenv end; body:; push.d 1; conv.d.v; "
         "pop.v.v self.hp; end:; popenv body; push.d 1; conv.d.v; pop.v.v local.z; "
         "pushlocal.v local.y; ret.v";
}
// down(n): n <= 0 ? 0 : down(n - 1) + 1, each level first building a 24-element array: that
// stretch needs more room than a level's frame takes, so as the recursion brings the stack
// block near full some level's stretch finds too little room before the block grows.
std::string DeepRecursion() {
  std::string wide;
  for (int n = 0; n < 24; ++n) wide += "push.d 1; conv.d.v; ";
  return "push.d 400; conv.d.v; call.i down 1; ret.v; down:; " + wide +
         "call.i @@NewKXLArray@@ 24; popz.v; push.v argument.argument0; push.d 0; set.d.v le; "
         "bf more; push.d 0; conv.d.v; ret.v; more:; push.v argument.argument0; push.d 1; "
         "sub.d.v; call.i down 1; push.d 1; add.d.v; ret.v";
}

const std::vector<Program>& Programs() {
  static const std::vector<Program> programs = {
      {"Jump", false, "b go; go:; push.d 1; conv.d.v; ret.v"},
      {"Conv", false, kRealX + "pushlocal.v local.x; conv.v.d; push.d 1; add.d.d; conv.d.v; ret.v"},
      {"Conv", true, kTextX + "pushlocal.v local.x; conv.v.d; push.d 1; add.d.d; conv.d.v; ret.v"},
      {"Binary", false, kRealX + "pushlocal.v local.x; conv.v.d; push.d 1; add.d.d; conv.d.v; ret.v"},
      // An int32 division by zero, which the general code leaves to the instruction's error.
      {"Binary", true, kRealX + "pushlocal.v local.x; conv.v.i; pushint.e 0; div.i.i; conv.i.v; ret.v"},
      {"Compare", false, kRealX + "pushlocal.v local.x; conv.v.d; push.d 1; set.d.d lt; conv.b.v; ret.v"},
      // A NaN difference, which the general code leaves to the instruction.
      {"Compare", true, "push.d 0; push.d 0; div.d.d; push.d 1; set.d.d lt; conv.b.v; ret.v"},
      {"Element", false, kArray + "pushint.e 1; push.v local.a[]; ret.v"},
      {"Element", true, kArray + "pushint.e 7; push.v local.a[]; ret.v"},
      {"Drop", false, kRealX + "pushlocal.v local.x; pushlocal.v local.x; add.v.v; popz.v; " + kRet},
      {"Drop", true, "call.i unset_of 0; popz.v; " + kRet},
      {"Plain", false, "call.i four 0; ret.v"},
      {"Branch", false, kRealX + "pushlocal.v local.x; push.d 1; set.d.v lt; not.b; bt yes; " + kRet +
                            "; yes:; push.d 2; conv.d.v; ret.v"},
      // A waiting read of an argument not given.
      {"Guard", true, "push.v argument.argument3; push.v argument.argument0; pushint.e 1; "
                      "add.i.v; add.v.v; ret.v"},
      {"Room", true, DeepRecursion(), {{"down", "down", 1}}},
      {"ConvToInt", false, kRealX + "pushlocal.v local.x; conv.v.i; conv.i.v; ret.v"},
      {"ConvToInt", true, kTextX + "pushlocal.v local.x; conv.v.i; conv.i.v; ret.v"},
      {"PushLocal", false, kRealX + "pushlocal.v local.x; ret.v"},
      {"PushLocal", true, "pushlocal.v local.u; ret.v"},
      {"PushArgument", false, "push.v argument.argument0; ret.v"},
      {"PushArgument", true, "push.v argument.argument1; ret.v"},
      {"PushConstant", false, "push.d 2; conv.d.v; ret.v"},
      {"Store", false, "call.i four 0; pop.v.v local.y; pushlocal.v local.y; ret.v"},
      {"Store", true, "call.i @@NewKXLArray@@ 0; pop.v.v local.y; call.i four 0; pop.v.v local.y; pushlocal.v local.y; ret.v"},
      {"ElementStore", false, kArray + kRealX + "pushlocal.v local.x; pushint.e 1; "
                              "pop.v.v local.a[]; pushint.e 1; push.v local.a[]; ret.v"},
      {"ElementStore", true, kArray + kTextX + "pushlocal.v local.x; pushint.e -1; "
                             "pop.v.v local.a[]; pushint.e 1; push.v local.a[]; ret.v"},
      // The add reads the call's result after a with over self, whose end the stack's walk
      // does not follow: the bounds are checked.
      {"Guard", false, "call.i four 0; push.i -1; pushenv wend; wbody:; popenv wbody; wend:; "
                       "push.d 1; add.d.v; ret.v"},
      {"Exit", false, kRealX + "pushlocal.v local.x; pushlocal.v local.x; add.v.v; pop.v.v local.y"},
      {"Room", false, kRealX + "pushlocal.v local.x; pushlocal.v local.x; add.v.v; ret.v"},
      {"MemberRead", false, "push.d 2; conv.d.v; pop.v.v self.hp; push.v self.hp; ret.v"},
      {"MemberRead", true, "push.v self.nothing; ret.v"},
      {"MemberStore", false, kRealX + "pushlocal.v local.x; pop.v.v self.hp; push.v self.hp; ret.v"},
      {"MemberStore", true, kRealX + "pushlocal.v local.x; pop.v.v self.object_index; " + kRet},
      {"ElementRead", false, kArray + "pushlocal.v local.i; conv.v.i; push.v local.a[]; ret.v"},
      {"ElementRead", true, kArray + "push.d 7; pop.v.d local.i; pushlocal.v local.i; conv.v.i; "
                            "push.v local.a[]; ret.v"},
      {"ElementWrite", false, kArray + kRealX + "pushlocal.v local.x; pushlocal.v local.i; conv.v.i; "
                              "pop.v.v local.a[]; pushint.e 1; push.v local.a[]; ret.v"},
      {"ElementWrite", true, kArray + kRealX + "push.d -1; pop.v.d local.i; pushlocal.v local.x; "
                             "pushlocal.v local.i; conv.v.i; pop.v.v local.a[]; " + kRet},
      {"WaitLocal", false, kRealX + "pushlocal.v local.x; pushlocal.v local.x; push.d 1; add.d.v; "
                           "add.v.v; ret.v"},
      {"WaitLocal", true, kRealX + "pushlocal.v local.u; pushlocal.v local.x; push.d 1; add.d.v; "
                          "add.v.v; ret.v"},
      {"PushString", false, "push.s \"ab\"; conv.s.v; ret.v"},
      {"PushString", true, "push.s \"ab\"; conv.s.v; ret.v"},
      {"CallScript", false, "push.d 5; conv.d.v; call.i plain 1; ret.v; "
                            "plain:; push.v argument.argument0; ret.v",
       {{"plain", "plain", 1}}},
      {"CallScript", true, "push.d 5; conv.d.v; call.i withlocal 1; ret.v; "
                           "withlocal:; push.v argument.argument0; pop.v.v local.x; "
                           "pushlocal.v local.x; ret.v",
       {{"withlocal", "withlocal", 1}}},
      {"ReturnValue", false, "push.d 5; conv.d.v; call.i plain 1; ret.v; "
                             "plain:; push.v argument.argument0; ret.v",
       {{"plain", "plain", 1}}},
      {"ReturnValue", true, "push.d 2; conv.d.v; ret.v"},
      {"CallMethod", false, "push.d 5; conv.d.v; push.i -1; conv.i.v; push.i 100000; conv.i.v; "
                            "callv.v 1; ret.v; plain:; push.v argument.argument0; ret.v",
       {{"plain", "plain", 1}}},
      {"CallMethod", true, "push.d 5; conv.d.v; push.i -1; conv.i.v; push.i 100000; conv.i.v; "
                           "callv.v 1; ret.v; withlocal:; push.v argument.argument0; "
                           "pop.v.v local.x; pushlocal.v local.x; ret.v",
       {{"withlocal", "withlocal", 1}}},
      {"ExitScript", false, "push.d 5; conv.d.v; call.i plain 1; ret.v; "
                            "plain:; exit.i",
       {{"plain", "plain", 1}}},
      // A constructor called as a script: its frame never returns the plain way, so the step
      // declines once and runs as its instruction after.
      {"ExitScript", true, "call.i point 0; popz.v; " + kRet + "; point:; exit.i",
       {{"point", "point", 0, true}}},
      // The first new runs the constructor in a run of its own, at no call's depth, where the
      // exit ends the run, and keeps the constructor; the second enters its frame in the
      // running code, and its exit hands back the struct.
      {"CallNew", false, "push.i 100000; conv.i.v; call.i @@NewKXLObject@@ 1; popz.v; "
                         "push.i 100000; conv.i.v; call.i @@NewKXLObject@@ 1; popz.v; " + kRet +
                         "; point:; exit.i",
       {{"point", "point", 0, true}}},
      {"CallNew", true, "push.i 100000; conv.i.v; call.i @@NewKXLObject@@ 1; popz.v; "
                        "push.i 100000; conv.i.v; call.i @@NewKXLObject@@ 1; popz.v; " + kRet +
                        "; point:; exit.i",
       {{"point", "point", 0, true}}},
      {"CallInPlace", false, "call.i four 0; call.i abs 1; ret.v"},
      {"CallInPlace", true, "call.i @@NewObject@@ 0; call.i abs 1; ret.v"},
      {"BinaryFast", false, kRealX + "pushlocal.v local.x; push.d 2; add.d.v; pop.v.v local.y; "
                            "pushlocal.v local.y; ret.v"},
      {"BinaryFast", true, kTextX + "pushlocal.v local.x; push.d 2; add.d.v; pop.v.v local.y; "
                           "pushlocal.v local.y; ret.v"},
      {"CompareFast", false, kRealX + "pushlocal.v local.x; push.d 1; set.d.v lt; conv.b.v; ret.v"},
      {"CompareFast", true, kTextX + "pushlocal.v local.x; push.d 1; set.d.v lt; conv.b.v; ret.v"},
      {"CompareBranch", false, kRealX + "pushlocal.v local.x; push.d 1; set.d.v lt; bt yes; " + kRet +
                                   "; yes:; push.d 2; conv.d.v; ret.v"},
      {"CompareBranch", true, kTextX + "pushlocal.v local.x; push.d 1; set.d.v lt; bt yes; " + kRet +
                                  "; yes:; push.d 2; conv.d.v; ret.v"},
      {"Latch", false, "push.d 0; pop.v.d local.i; push.d 3; pop.v.d local.n; top:; "
                       "pushlocal.v local.i; push.d 1; add.d.v; pop.v.v local.i; pushlocal.v local.i; "
                       "pushlocal.v local.n; set.v.v lt; bt top; pushlocal.v local.i; ret.v"},
      {"Latch", true, "push.d 0; pop.v.d local.i; push.s \"n\"; conv.s.v; pop.v.v local.n; top:; "
                      "pushlocal.v local.i; push.d 1; add.d.v; pop.v.v local.i; pushlocal.v local.i; "
                      "pushlocal.v local.n; set.v.v lt; bt top; pushlocal.v local.i; ret.v"},
      {"CaseChain", false, kRealX + "pushlocal.v local.x; dup.v 0; push.d 1; set.d.v eq; bt one; "
                           "dup.v 0; push.d 2.5; set.d.v eq; bt two; popz.v; " + kRet +
                           "; one:; popz.v; push.d 1; conv.d.v; ret.v; two:; popz.v; push.d 2; "
                           "conv.d.v; ret.v"},
      {"CaseChain", true, kTextX + "pushlocal.v local.x; dup.v 0; push.d 1; set.d.v eq; bt one; "
                          "dup.v 0; push.d 2.5; set.d.v eq; bt two; popz.v; " + kRet +
                          "; one:; popz.v; push.d 1; conv.d.v; ret.v; two:; popz.v; push.d 2; "
                          "conv.d.v; ret.v"},
      {"ElementStoreSaved", false, kArray + kSaved},
      {"ElementStoreSaved", true, kArray + "push.s \"s\"; conv.s.v; pushint.e 1; pop.v.v local.a[]; " + kSavedText},
      {"ElementReadKeep", false, kArray + kSaved},
      {"ElementReadKeep", true, kArray + "push.d 7; pop.v.d local.i; " + kSaved},
      {"MemberStorePaired", false, "push.d 2; conv.d.v; pop.v.v self.hp; push.v self.hp; "
                                   "push.v argument.argument0; mul.v.v; pop.v.v self.hp; "
                                   "push.v self.hp; ret.v"},
      {"MemberStorePaired", true, "push.s \"h\"; conv.s.v; pop.v.v self.hp; push.v self.hp; "
                                  "push.v argument.argument1; add.v.v; pop.v.v self.hp; "
                                  "push.v self.hp; ret.v"},
      {"MemberReadKeep", true, "push.v self.q; push.v argument.argument0; mul.v.v; "
                               "pop.v.v self.q; push.v self.q; ret.v"},
      {"MemberReadKeep", false, "push.d 2; conv.d.v; pop.v.v self.hp; push.v self.hp; "
                                "push.v argument.argument0; mul.v.v; pop.v.v self.hp; "
                                "push.v self.hp; ret.v"},
      {"GlobalUpdate", false, "push.d 1; conv.d.v; pop.v.v global.g; pushglobal.v global.g; "
                              "push.d 1; add.d.v; pop.v.v global.g; pushglobal.v global.g; ret.v"},
      {"GlobalUpdate", true, "push.s \"g\"; conv.s.v; pop.v.v global.g; pushglobal.v global.g; "
                             "push.d 1; add.d.v; pop.v.v global.g; pushglobal.v global.g; ret.v"},
      {"MemberUpdate", false, "push.d 1; conv.d.v; pop.v.v self.hp; push.v self.hp; push.d 1; "
                              "add.d.v; pop.v.v self.hp; push.v self.hp; ret.v"},
      {"MemberUpdate", true, "push.s \"h\"; conv.s.v; pop.v.v self.hp; push.v self.hp; push.d 1; "
                             "add.d.v; pop.v.v self.hp; push.v self.hp; ret.v"},
      {"UpdateByItem", false, "push.d 2.5; pop.v.d local.x; push.d 1; conv.d.v; pop.v.v self.hp; push.v self.hp; pushlocal.v local.x; call.i abs 1; "
                              "add.v.v; pop.v.v self.hp; push.v self.hp; ret.v"},
      {"UpdateByItem", true, "push.d 2.5; pop.v.d local.x; push.s \"h\"; conv.s.v; pop.v.v self.hp; push.v self.hp; "
                             "pushlocal.v local.x; call.i abs 1; add.v.v; pop.v.v self.hp; push.v self.hp; ret.v"},
      {"UpdateByItemGlobal", false, "push.d 2.5; pop.v.d local.x; push.d 1; conv.d.v; pop.v.v global.g; pushglobal.v global.g; "
                                    "pushlocal.v local.x; call.i abs 1; add.v.v; pop.v.v global.g; "
                                    "pushglobal.v global.g; ret.v"},
      {"UpdateByItemGlobal", true, "push.d 2.5; pop.v.d local.x; push.s \"g\"; conv.s.v; pop.v.v global.g; "
                                   "pushglobal.v global.g; pushlocal.v local.x; call.i abs 1; add.v.v; "
                                   "pop.v.v global.g; pushglobal.v global.g; ret.v"},
      {"BuiltinUpdate", false, "push.v self.x; push.d 1; add.d.v; pop.v.v self.x; push.v self.x; "
                               "ret.v"},
      {"BuiltinStore", false, kRealX + kBuiltinStore},
      {"BuiltinStore", true, kStructS + kRealX + "pushlocal.v local.s; pushenv end struct; body:; "
                             "pushlocal.v local.x; call.i abs 1; pushlocal.v local.x; call.i abs 1; "
                             "add.v.v; pop.v.v self.x; end:; popenv body; " + kRet},
      {"BuiltinUpdate", true, kStructS + "pushlocal.v local.s; pushenv end struct; body:; "
                              "push.v self.x; push.d 1; add.d.v; pop.v.v self.x; end:; popenv body; " + kRet},
      {"MemberCall", false, kMethod + "pushlocal.v local.s; dup.v 0; push.v stacktop.m; callv.v 0; ret.v; " + kPlainScript, {{"plain", "plain", 0}}},
      {"MemberCall", true, kMethod + "pushlocal.v local.s; dup.v 0; push.v stacktop.n; callv.v 0; ret.v; " + kPlainScript, {{"plain", "plain", 0}}},
      {"HeldOwner", true, "push.d 3; conv.d.v; pop.v.v global.s; pushglobal.v global.s; push.v stacktop.m; ret.v"},
      {"CallRead", false, kRealX + "pushlocal.v local.x; call.i abs 1; ret.v"},
      {"CallRead", true, kTextX + "pushlocal.v local.x; call.i abs 1; ret.v"},
      {"BinaryOutOfLine", false, kRealX + "pushlocal.v local.x; push.d 2; rem.d.v; ret.v"},
      {"BinaryOutOfLine", true, kTextX + "pushlocal.v local.x; push.d 2; rem.d.v; ret.v"},
      {"CountLatch", false, "pushint.e 3; top:; call.i four 0; popz.v; pushint.e 1; sub.i.i; "
                            "dup.i 0; conv.i.b; bt top; popz.i; " + kRet},
      {"Unary", false, kRealX + "pushlocal.v local.x; conv.v.i; neg.i; conv.i.v; ret.v"},
      // A neg merged into shl, which has no forms of its own, over a string.
      {"Unary", true, "push.d 6; pop.v.d local.l; " + kTextX + "pushlocal.v local.l; "
                      "pushlocal.v local.x; neg.v; shl.v.v; ret.v"},
      // i += 1 while i < self.n, the bound read each pass.
      {"LatchRead", false, "push.d 0; pop.v.d local.i; push.d 3; conv.d.v; pop.v.v self.n; top:; "
                           "pushlocal.v local.i; push.v self.n; set.v.v lt; bf done; "
                           "pushlocal.v local.i; pushint.e 1; add.i.v; pop.v.v local.i; b top; "
                           "done:; pushlocal.v local.i; ret.v"},
      // The same with the bound made a string in the body.
      {"LatchRead", true, "push.d 0; pop.v.d local.i; push.d 3; conv.d.v; pop.v.v self.n; top:; "
                          "pushlocal.v local.i; push.v self.n; set.v.v lt; bf done; "
                          "push.s \"n\"; conv.s.v; pop.v.v self.n; pushlocal.v local.i; "
                          "pushint.e 1; add.i.v; pop.v.v local.i; b top; done:; "
                          "pushlocal.v local.i; ret.v"},
      // A repeat loop whose body stores a local the locals lack: it runs partially.
      {"CountLatch", true, "push.d 1; pop.v.d local.y; pushint.e 3; top:; push.d 1; conv.d.v; "
                           "pop.v.v local.z; pushint.e 1; sub.i.i; dup.i 0; conv.i.b; bt top; "
                           "popz.i; pushlocal.v local.y; ret.v", {}, 1},
      {"Scope", true, "pushint.e -5; pushenv end; body:; push.d 1; conv.d.v; pop.v.v self.hp; "
                      "end:; popenv body; push.v self.hp; ret.v"},
      {"EnterWithKind", true, PartialWith("pushint.e -1; "), {}, 1},
      {"EnterWithObject", true, PartialWith("push.i 3; "), {}, 1},
      {"LeaveWith", true, PartialWith("pushint.e -1; "), {}, 1},
      {"UnaryOutOfLine", false, kRealX + "pushlocal.v local.x; neg.v; ret.v"},
      {"UnaryOutOfLine", true, kTextX + "pushlocal.v local.x; neg.v; ret.v"},
      {"HeldOwner", false, "call.i @@NewObject@@ 0; pop.v.v global.s; push.d 3; conv.d.v; "
                           "pushglobal.v global.s; pop.v.v stacktop.m; pushglobal.v global.s; "
                           "push.v stacktop.m; ret.v"},
      {"CompareString", false, kTextX + "pushlocal.v local.x; push.s \"a\"; set.s.v eq; conv.b.v; "
                               "ret.v"},
      {"CompareString", true, kRealX + "pushlocal.v local.x; push.s \"a\"; set.s.v eq; conv.b.v; "
                              "ret.v"},
      {"MemberCompare", false, "push.d 2; conv.d.v; pop.v.v self.hp; push.v self.hp; push.d 1; "
                               "set.d.v lt; bt yes; " + kRet + "; yes:; push.d 2; conv.d.v; ret.v"},
      {"MemberCompare", true, "push.s \"h\"; conv.s.v; pop.v.v self.hp; push.v self.hp; push.d 1; "
                              "set.d.v lt; bt yes; " + kRet + "; yes:; push.d 2; conv.d.v; ret.v"},
      {"CompareUndefined", false, "call.i @@NewObject@@ 0; pop.v.v local.s; pushlocal.v local.s; "
                                  "pushbuiltin.v builtin.undefined; set.v.v eq; bt yes; " + kRet +
                                  "; yes:; push.d 2; conv.d.v; ret.v"},
      {"CompareUndefined", true, kArray + "pushlocal.v local.a; pushbuiltin.v builtin.undefined; "
                                 "set.v.v lt; conv.b.v; ret.v"},
      {"Copy", false, kRealX + "pushlocal.v local.x; pop.v.v local.y; pushlocal.v local.y; ret.v"},
      {"Copy", true, "pushlocal.v local.u; pop.v.v local.y; pushlocal.v local.y; ret.v"},
      {"Truth", false, kRealX + "pushlocal.v local.x; conv.v.b; bt yes; " + kRet +
                           "; yes:; push.d 2; conv.d.v; ret.v"},
      {"Truth", true, kTextX + "pushlocal.v local.x; conv.v.b; bt yes; " + kRet +
                          "; yes:; push.d 2; conv.d.v; ret.v"},
      {"StringCaseChain", false, kTextX + "pushlocal.v local.x; dup.v 0; push.s \"a\"; set.s.v eq; "
                                 "bt one; dup.v 0; push.s \"ab\"; set.s.v eq; bt two; popz.v; " +
                                 kRet + "; one:; popz.v; push.d 1; conv.d.v; ret.v; two:; popz.v; "
                                 "push.d 2; conv.d.v; ret.v"},
      {"StringCaseChain", true, kRealX + "pushlocal.v local.x; dup.v 0; push.s \"a\"; set.s.v eq; "
                                "bt one; dup.v 0; push.s \"ab\"; set.s.v eq; bt two; popz.v; " +
                                kRet + "; one:; popz.v; push.d 1; conv.d.v; ret.v; two:; popz.v; "
                                "push.d 2; conv.d.v; ret.v"},
      {"Placed", false, "push.d 1; conv.d.v; pop.v.v global.g; pushglobal.v global.g; push.d 1; "
                        "add.d.v; ret.v"},
      {"Placed", true, "push.s \"g\"; conv.s.v; pop.v.v global.g; pushglobal.v global.g; push.d 1; "
                       "add.d.v; ret.v"},
      {"SavingUpdate", false, "push.d 1; pop.v.d local.z; pushlocal.v local.z; pushlocal.v local.z; "
                              "push.d 1; add.d.v; pop.v.v local.z; ret.v"},
      {"SavingUpdate", true, "push.l 5; pop.v.l local.z; pushlocal.v local.z; "
                             "pushlocal.v local.z; push.d 1; add.d.v; pop.v.v local.z; ret.v"},
      {"EnterWithKind", false, "pushint.e -1; pushenv end; body:; push.d 1; conv.d.v; "
                               "pop.v.v self.hp; end:; popenv body; push.v self.hp; ret.v"},
      {"LeaveWith", false, "pushint.e -1; pushenv end; body:; push.d 1; conv.d.v; "
                           "pop.v.v self.hp; end:; popenv body; push.v self.hp; ret.v"},
      {"EnterWithObject", false, "push.i 3; pushenv end; body:; push.d 1; conv.d.v; "
                                 "pop.v.v self.hp; end:; popenv body; push.v self.hp; ret.v"},
      {"EnterWithLocal", false, "push.d 100001; pop.v.d local.o; pushlocal.v local.o; "
                                "push.i -9; pushenv end; body:; push.d 1; conv.d.v; "
                                "pop.v.v self.hp; end:; popenv body; push.v self.hp; ret.v"},
      // A string as the target, which the handler reports.
      {"EnterWithLocal", true, kTextX + "pushlocal.v local.x; push.i -9; pushenv end; body:; "
                               "push.d 1; conv.d.v; pop.v.v self.hp; end:; popenv body; " + kRet},
      {"Scope", false, "push.i 100001; pushenv end; body:; push.d 1; conv.d.v; "
                       "pop.v.v self.hp; end:; popenv body; push.v self.hp; ret.v"},
  };
  return programs;
}

const Program* ProgramFor(const char* name, bool declines) {
  for (const Program& p : Programs()) {
    if (p.declines == declines && std::strcmp(p.form, name) == 0) return &p;
  }
  return nullptr;
}

// The listing with each ';' (outside a string) made a line break.
std::string Listing(const std::string& text) {
  std::string out;
  bool quoted = false;
  for (size_t n = 0; n < text.size(); ++n) {
    const char c = text[n];
    if (c == '"' && (n == 0 || text[n - 1] != '\\')) quoted = !quoted;
    if (c == ';' && !quoted) {
      out += '\n';
    } else {
      out += c;
    }
  }
  return out + "\n";
}

struct Outcome {
  bool threw = false;
  std::string error;
  uint32_t kind = 0;
  int64_t bits = 0;
  std::string text;
};

class StepFormsCensusTest : public test::SelfInstanceWorld {
 protected:
  void SetUp() override {
    if (!VM_StepCensusEnabled()) GTEST_SKIP() << "built without KR_STEP_CENSUS: no counts to read";
    SelfInstanceWorld::SetUp();
    RegisterMathBuiltins();
    CodeRegisterBuiltins(kTestBuiltins, 2);
  }
  void TearDown() override {
    if (VM_StepCensusEnabled()) SelfInstanceWorld::TearDown();
  }

  // Puts the members of self and the global the programs write back to 0, so both runs start
  // alike and no string is left in them.
  void RunReset() {
    test::AsmCode reset;
    ASSERT_TRUE(reset.Load(Listing("push.d 0; conv.d.v; pop.v.v self.hp; push.d 0; conv.d.v; "
                                   "pop.v.v self.x; push.d 0; conv.d.v; pop.v.v self.n; push.d 0; conv.d.v; "
                                   "pop.v.v global.g; exit.i"),
                           0, 0))
        << reset.error();
    std::string error;
    RValue result;
    RValue_SetUndefined(&result);
    ASSERT_FALSE(test::RunCodeOneWay(reset.code(), true, self_, &result, 0, nullptr, &error))
        << error;
    RValue_Free(&result);
  }

  // Runs 'p' one way from a fresh global object, self and arguments: argument0 the real 2.5,
  // argument1 the string "7".
  Outcome RunOneWay(const Program& p, bool general) {
    Global_Forget();
    Global_Create(8);
    struct LocalsCount {
      int32_t saved = g_VMMaxLocals;
      ~LocalsCount() { g_VMMaxLocals = saved; }
    } restore;
    Outcome o;
    RunReset();
    test::AsmCode code;
    std::unique_ptr<test::ScriptGame> game;
    CCode* entry = nullptr;
    if (p.scripts.empty()) {
      if (!code.Load(Listing(p.text), p.locals, 0)) {
        ADD_FAILURE() << p.form << ": assembly failed: " << code.error();
        return o;
      }
      entry = code.code();
    } else {
      game = std::make_unique<test::ScriptGame>();
      if (!game->Load(p.scripts, Listing(p.text))) {
        ADD_FAILURE() << p.form << ": loading failed: " << game->error();
        return o;
      }
      entry = game->main();
    }
    RValue args[2];
    args[0] = test::Real(2.5);
    args[1].pRefString = RefString_Create("7", 1);
    args[1].flags = 0;
    args[1].kind = kKindString;
    RValue result;
    RValue_SetUndefined(&result);
    g_VMMaxLocals = p.locals;
    o.threw = test::RunCodeOneWay(entry, general, self_, &result, 2, args, &o.error);
    for (RValue& a : args) RValue_Free(&a);
    o.kind = result.Kind();
    if (o.kind == kKindString) {
      o.text = result.pRefString != nullptr ? result.pRefString->text : "<null>";
    } else if (o.kind != kKindArray && o.kind != kKindObject) {
      o.bits = result.v64;
    }
    RValue_Free(&result);
    return o;
  }

  // Runs 'p' through the decoded handlers with the census reset, then through the debug loop;
  // expects the same outcome and returns the count the census gave 'row' (entries, or declines
  // for a declining program).
  uint64_t CountOf(const Program& p, int row) {
    VM_StepCensusReset();
    const Outcome fast = RunOneWay(p, false);
    const uint64_t count = p.declines ? VM_StepCensusDeclines(row) : VM_StepCensusEntries(row);
    const Outcome general = RunOneWay(p, true);
    RunReset();
    EXPECT_EQ(fast.threw, general.threw) << p.form;
    EXPECT_EQ(fast.error, general.error) << p.form;
    EXPECT_EQ(fast.kind, general.kind) << p.form;
    EXPECT_EQ(fast.bits, general.bits) << p.form;
    EXPECT_EQ(fast.text, general.text) << p.form;
    return count;
  }

  // Checks every row of the table (entries, or declines for the rows that can decline).
  void CheckRows(bool declines) {
    ASSERT_GT(VM_StepFormCount(), 0);
    for (int row = 0; row < VM_StepFormCount(); ++row) {
      const char* name = VM_StepFormName(row);
      if (declines && !VM_StepFormDeclines(row)) continue;
      const Program* program = ProgramFor(name, declines);
      if (program == nullptr) {
        ADD_FAILURE() << (declines ? "no program makes form " : "no program enters form ")
                      << name << " decline";
        continue;
      }
      EXPECT_GT(CountOf(*program, row), 0u)
          << "form " << name << (declines ? " never declined" : " never entered");
    }
  }
};

TEST_F(StepFormsCensusTest, SomeProgramEntersEveryForm) { CheckRows(false); }

TEST_F(StepFormsCensusTest, SomeProgramMakesEveryDecliningFormDecline) { CheckRows(true); }

int RowNamed(const char* name) {
  for (int row = 0; row < VM_StepFormCount(); ++row) {
    if (std::strcmp(VM_StepFormName(row), name) == 0) return row;
  }
  return -1;
}

// A step counts one decline where it hands over to the instructions' handlers, and none where
// the general code of its kind finishes it: a with's scope step, a latch's read's own form.
TEST_F(StepFormsCensusTest, AHandOverCountsOneDecline) {
  struct Case {
    const char* what;
    Program program;
    const char* row;
    uint64_t declines;
  };
  const std::string withBody =
      "push.i -9; pushenv end; body:; push.d 1; conv.d.v; pop.v.v self.hp; end:; popenv body; " +
      kRet;
  const Program latchRead = *ProgramFor("LatchRead", true);
  const std::vector<Case> cases = {
      {"an id no instance has: the scope step skips the body",
       {"EnterWithLocal", false, "push.d 100099; pop.v.d local.o; pushlocal.v local.o; " + withBody},
       "EnterWithLocal", 0},
      {"an instance's id, its first entry filling the cache through the scope step",
       {"EnterWithLocal", false, "push.d 100001; pop.v.d local.o; pushlocal.v local.o; " + withBody},
       "EnterWithLocal", 0},
      {"a string, which the handler reports", *ProgramFor("EnterWithLocal", true),
       "EnterWithLocal", 1},
      {"with (global), which the handler reports", *ProgramFor("Scope", true), "Scope", 1},
      {"a with's entry in a partial run", *ProgramFor("EnterWithKind", true), "EnterWithKind", 1},
      {"a latch's bound made a string: the latch's decline", latchRead, "LatchRead", 1},
      {"... and none of the count latch's", latchRead, "CountLatch", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int row = RowNamed(c.row);
    ASSERT_GE(row, 0) << c.row;
    VM_StepCensusReset();
    RunOneWay(c.program, false);
    EXPECT_EQ(VM_StepCensusDeclines(row), c.declines) << c.row;
    RunReset();
  }
}

// Every program names a row of the table, and a declining program's row can decline.
TEST(StepFormsCensusTableTest, ProgramsNameRealRows) {
  for (const Program& p : Programs()) {
    const int row = RowNamed(p.form);
    EXPECT_GE(row, 0) << "a program for no row: " << p.form;
    if (row >= 0 && p.declines) {
      EXPECT_TRUE(VM_StepFormDeclines(row)) << "a declining program for form " << p.form
                                            << ", whose row says it cannot decline";
    }
  }
}

// A script call whose callee starts with a Room step skips the second check of the room the call
// already made; the step still counts as a Room entry, once per call, and the result is the
// debug loop's.
TEST_F(StepFormsCensusTest, ACallCountsTheRoomStepsItEntersDirectly) {
  const int room = RowNamed("Room");
  ASSERT_GE(room, 0);
  // K calls of two() (1 + 2), each result added to the sum with a push after the call.
  auto calls = [](int k) {
    std::string text = "push.d 0; conv.d.v; ";
    for (int n = 0; n < k; ++n) text += "call.i two 0; push.d 1; conv.d.v; add.v.v; add.v.v; ";
    return Program{"Room", false,
                   text + "ret.v; two:; push.d 1; conv.d.v; push.d 2; conv.d.v; add.v.v; ret.v",
                   {{"two", "two", 0}}};
  };
  const uint64_t one = CountOf(calls(1), room);
  const uint64_t two = CountOf(calls(2), room);
  const uint64_t three = CountOf(calls(3), room);
  // The callee's first step, entered at once by the call: one Room entry a call.
  EXPECT_EQ(two - one, 1u);
  EXPECT_EQ(three - two, 1u);
  const Outcome sum = RunOneWay(calls(3), false);
  EXPECT_FALSE(sum.threw) << sum.error;
  double value = 0;
  std::memcpy(&value, &sum.bits, sizeof(value));
  EXPECT_EQ(sum.kind, static_cast<uint32_t>(kKindReal));
  EXPECT_EQ(value, 12.0);
}

// Loops whose passes run as fewer steps: a counter stepped by another local is a latch (the
// update and the comparison with its branch, one step a pass), and a bool literal stored into an
// element is one store of the constant, with no push step for the literal. Each program's result
// is the debug loop's.
TEST_F(StepFormsCensusTest, LoopPassesRunAsFewerSteps) {
  struct Case {
    const char* what;
    Program program;
    const char* row;
    uint64_t entries;
  };
  // i = 0; do i = i + d while (i < 9): five passes, i ends at 10.
  const std::string byLocal =
      "push.d 0; pop.v.d local.i; push.d 2; pop.v.d local.d; push.d 9; pop.v.d local.n; top:; "
      "pushlocal.v local.i; pushlocal.v local.d; add.v.v; pop.v.v local.i; pushlocal.v local.i; "
      "pushlocal.v local.n; set.v.v lt; bt top; pushlocal.v local.i; ret.v";
  // for (i = 0; i < 3; i++) a[i] = true; returns a[2].
  const std::string boolStores =
      kArray + "push.d 0; pop.v.d local.i; top:; push.e 1; conv.b.v; pushlocal.v local.i; "
               "conv.v.i; pop.v.v local.a[]; pushlocal.v local.i; push.d 1; add.d.v; "
               "pop.v.v local.i; pushlocal.v local.i; push.d 3; set.d.v lt; bt top; "
               "pushint.e 2; push.v local.a[]; ret.v";
  const std::vector<Case> cases = {
      {"a counter stepped by a local: a latch a pass", {"Latch", false, byLocal}, "Latch", 5},
      {"... and no update of its own", {"Latch", false, byLocal}, "BinaryFast", 0},
      {"a bool literal stored into an element: a store a pass",
       {"ElementWrite", false, boolStores}, "ElementWrite", 3},
      {"... and no push of the literal: the three are the array's numbers",
       {"ElementWrite", false, boolStores}, "PushConstant", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int row = RowNamed(c.row);
    ASSERT_GE(row, 0) << c.row;
    EXPECT_EQ(CountOf(c.program, row), c.entries);
  }
  const Outcome counted = RunOneWay(cases[0].program, false);
  double value = 0;
  std::memcpy(&value, &counted.bits, sizeof(value));
  EXPECT_EQ(counted.kind, static_cast<uint32_t>(kKindReal));
  EXPECT_EQ(value, 10.0);
  const Outcome stored = RunOneWay(cases[2].program, false);
  std::memcpy(&value, &stored.bits, sizeof(value));
  EXPECT_EQ(stored.kind, static_cast<uint32_t>(kKindBool));
  EXPECT_EQ(value, 1.0);
}

}  // namespace

}  // namespace step_forms_census_test
