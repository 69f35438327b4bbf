// Values copied into a local inside script loops, end to end: x = v (push.l or push.v of a local),
// x = argument0, x = 3, x = 2.5 and x = k > 0 ? v : 2 store the waiting value straight into x.
// Every kind of value over every kind x held gives what the same instructions give where the
// store has another predecessor (a jump that never runs), which keeps their push and store
// apart: the same values and kinds, a copied text with a reference of its own (its source grows
// without it), and the same errors from the same script and line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "game/options.h"

namespace local_copy_steps_test {

namespace {

using namespace e2e;

// The instructions that push the copied value; the store after them is at "join".
struct Form {
  const char* name;
  std::string push;
};

const std::vector<Form> kForms = {
    {"push.l", "pushlocal.v local.v\n"},
    {"push.v", "push.v local.v\n"},
    {"argument", "push.v argument.argument0\n"},
    {"int", "pushint.e 3\nconv.i.v\n"},
    {"real", "push.d 2.5\nconv.d.v\n"},
    // The first pass (k = 0) stores 2, the later ones v.
    {"arm", "pushlocal.v local.k\npushint.e 0\nset.i.v gt\nbf second\npushlocal.v local.v\n"
            "b join\nsecond:\npushint.e 2\nconv.i.v\n"},
};

// Whether the form copies local v (else an argument or a constant).
bool ReadsV(const Form& f) { return f.push.find("local.v") != std::string::npos; }

// How a script starts: v = argument0 and x = argument1, or with either left unset; or v takes
// global.g's value, which then holds 0 (v the value's only holder).
enum Start { kBoth, kFreshX, kUnsetV, kTakeG };

// Three passes of x = <form>; 'changes' runs after each copy. Returns 'result'. The plain twin
// jumps to the store once more after its return, which keeps the copy apart.
std::string Script(const Form& f, Start start, const std::string& changes,
                   const std::string& result, bool plain) {
  if (start == kTakeG) {
    return "pushglobal.v global.g\npop.v.v local.v\npushint.e 0\nconv.i.v\npop.v.v global.g\n" +
           Script(f, kUnsetV, changes, result, plain);
  }
  return (start != kUnsetV ? "push.v argument.argument0\npop.v.v local.v\n" : "") +
         std::string(start == kBoth ? "push.v argument.argument1\npop.v.v local.x\n" : "") +
         "pushint.e 0\npop.v.i local.k\n"
         "top:\npushlocal.v local.k\npushint.e 3\nset.i.v lt\nbf done\n" +
         f.push + "join:\npop.v.v local.x\n" + changes +
         "pushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\nb top\n"
         "done:\n" + result + "ret.v\n" + (plain ? "b join\n" : "");
}

std::string Name(const Form& f, const std::string& what, bool plain) {
  std::string name = std::string("kxl_Script_") + what + "_" + f.name;
  for (char& c : name) {
    if (c == '.') c = '_';
  }
  return name + (plain ? "_plain" : "");
}

// The kinds every form copies and every local holds before: a real (two spellings), int64, a
// bool, undefined, a string, an array, a struct, a method, a pointer and an instance's reference.
const std::vector<std::string> kValues = {
    Real("2.5"), I32(3), I64(5), Bool(true), Undef(), Str("ab"),
    Array({I32(1), Str("b")}), NewStruct(), Call("method", {Undef(), I32(kStructScript)}),
    Call("ptr", {I32(5)}), Var("id"),
};

// "value kind is_int32" of self.res.
const std::string kDescribed = Call("string", {Var("res")}) + Str(" ") + "add.v.v\n" +
                               Call("typeof", {Var("res")}) + "add.v.v\n" + Str(" ") +
                               "add.v.v\n" +
                               Call("string", {Call("is_int32", {Var("res")})}) + "add.v.v\n";

TEST(LocalCopyStepsE2E, EveryKindCopiedOverEveryKindIsWhatTheInstructionsGive) {
  std::vector<ScriptDef> scripts;
  std::vector<Case> steps, plain;
  for (const Form& f : kForms) {
    for (bool twin : {false, true}) {
      scripts.push_back({Name(f, "over", twin),
                         Script(f, kBoth, "", "pushlocal.v local.x\n", twin), false, 2});
      scripts.push_back({Name(f, "fresh", twin),
                         Script(f, kFreshX, "", "pushlocal.v local.x\n", twin), false, 1});
    }
    for (bool twin : {false, true}) {
      std::string code;
      for (const std::string& v : kValues) {
        code += Where(Store("res", Call(Name(f, "fresh", twin), {v})) + Show(kDescribed));
        for (const std::string& old : kValues) {
          code += Where(Store("res", Call(Name(f, "over", twin), {v, old})) + Show(kDescribed));
        }
      }
      (twin ? plain : steps).push_back({f.name, code, ""});
    }
  }
  const auto [viaSteps, viaInstructions] = BothWays(steps, plain, scripts);
  EXPECT_EQ(viaSteps, viaInstructions);
  // The first rows of each form, worked out here: 2.5 (3 for int) over a local never set, then
  // over a real.
  for (const char* rows :
       {"# push.l\n2.50 number 0\nno error\n-\n-\n2.50 number 0\n",
        "# push.v\n2.50 number 0\nno error\n-\n-\n2.50 number 0\n",
        "# argument\n2.50 number 0\nno error\n-\n-\n2.50 number 0\n",
        "# int\n3 number 0\nno error\n-\n-\n3 number 0\n",
        "# real\n2.50 number 0\nno error\n-\n-\n2.50 number 0\n",
        "# arm\n2.50 number 0\nno error\n-\n-\n2.50 number 0\n"}) {
    EXPECT_NE(viaSteps.find(rows), std::string::npos) << rows << "\n" << viaSteps;
  }
  // A struct, a method, a string and an array copied: their own kinds.
  for (const char* row :
       {"{  } struct 0\n", " method 0\n", "ab string 0\n", "[ 1,\"b\" ] array 0\n"}) {
    EXPECT_NE(viaSteps.find(row), std::string::npos) << row << viaSteps;
  }
}

// After each copy the source grows: v = v + "y", which grows a text held alone in place, so a
// copy that shared the source's record without a reference of its own would grow with it. The
// text x held first is the caller's too, and stays after the copies let go of it.
TEST(LocalCopyStepsE2E, ACopiedTextKeepsItsValueWhileItsSourceGrows) {
  const std::string grow =
      "pushlocal.v local.v\npush.s \"y\"\nconv.s.v\nadd.v.v\npop.v.v local.v\n";
  const std::string result = "pushlocal.v local.v\npush.s \"|\"\nconv.s.v\nadd.v.v\n"
                             "pushlocal.v local.x\nadd.v.v\n";
  const std::string keep = Store("keep", Str("ol") + Str("d") + "add.v.v\n");
  std::vector<ScriptDef> scripts;
  std::vector<Case> steps, plain;
  for (const Form& f : kForms) {
    if (!ReadsV(f) && f.push.find("argument") == std::string::npos) continue;
    for (bool twin : {false, true}) {
      scripts.push_back({Name(f, "grow", twin), Script(f, kBoth, grow, result, twin), false, 2});
      (twin ? plain : steps)
          .push_back({f.name,
                      keep + Show(Call(Name(f, "grow", twin), {Str("a"), Var("keep")})) +
                          Show(Var("keep")),
                      ""});
    }
  }
  const auto [viaSteps, viaInstructions] = BothWays(steps, plain, scripts);
  EXPECT_EQ(viaSteps, viaInstructions);
  // x takes v before each growth: "ayy" from the last pass; argument0 stays "a".
  for (const char* rows : {"# push.l\nayyy|ayy\nold\n", "# push.v\nayyy|ayy\nold\n",
                           "# argument\nayyy|a\nold\n", "# arm\nayyy|ayy\nold\n"}) {
    EXPECT_NE(viaSteps.find(rows), std::string::npos) << rows << "\n" << viaSteps;
  }
}

// With copy on write, x = v of an array, then x[0] = k and v[1] = k, in three passes. Run by
// the caller on an array the caller holds too, and by a struct (another array owner, so writes
// copy an array held twice first) on one v alone holds: the held counts and owner stamps the
// copy leaves decide which writes copy, and the arrays seen are the instructions' own.
TEST(LocalCopyStepsE2E, ArraysCopiedAreWrittenAsTheInstructionsWriteThem) {
  const std::string writes = "pushlocal.v local.k\npushint.e 0\npop.v.v local.x[]\n"
                             "pushlocal.v local.k\npushint.e 1\npop.v.v local.v[]\n";
  const std::string both = Array({"pushlocal.v local.v\n", "pushlocal.v local.x\n"});
  std::vector<ScriptDef> scripts;
  std::vector<Case> steps, plain;
  for (const Form& f : kForms) {
    if (!ReadsV(f)) continue;
    for (bool twin : {false, true}) {
      const std::string shared = Name(f, "shared", twin), alone = Name(f, "alone", twin);
      scripts.push_back({shared, Script(f, kFreshX, writes, both, twin), false, 1});
      scripts.push_back({alone, Script(f, kTakeG, writes, both, twin), false, 0});
      const std::string byStruct = Store("o", NewStruct()) + Var("o") + "push.i -9\npushenv wend_" +
                                   alone + "\nwbody_" + alone + ":\n" +
                                   StoreGlobal("r", Call(alone)) + "wend_" + alone +
                                   ":\npopenv wbody_" + alone + "\n";
      (twin ? plain : steps)
          .push_back({f.name,
                      StoreGlobal("a", Array({I32(7), I32(8)})) +
                          Show(Call(shared, {GlobalVar("a")})) + Show(GlobalVar("a")) +
                          StoreGlobal("g", Array({I32(7), I32(8)})) + byStruct +
                          Show(GlobalVar("r")),
                      ""});
    }
  }
  const auto [viaSteps, viaInstructions] = BothWays(steps, plain, scripts, kOptnArrayCopyOnWrite);
  EXPECT_EQ(viaSteps, viaInstructions);
  // push.v's run by the struct: each pass's x[0] = k copies the array v and x share, and v[1] = k
  // then writes v's, held by v alone, in place.
  EXPECT_NE(viaSteps.find("# push.v\n[ [ 2,2 ],[ 2,2 ] ]\n[ 7,8 ]\n[ [ 7,2 ],[ 2,1 ] ]\n"),
            std::string::npos)
      << viaSteps;
}

// Each form reading v, never set: the error its read raises, naming its script.
TEST(LocalCopyStepsE2E, CopyingAnUnsetLocalRaisesFromItsScriptAndLine) {
  std::vector<ScriptDef> scripts;
  std::vector<Case> steps, plain;
  for (const Form& f : kForms) {
    if (!ReadsV(f)) continue;
    for (bool twin : {false, true}) {
      scripts.push_back({Name(f, "unset", twin),
                         Script(f, kUnsetV, "", "pushlocal.v local.x\n", twin), false, 0});
      (twin ? plain : steps).push_back({f.name, Where(Drop(Call(Name(f, "unset", twin)))), ""});
    }
  }
  const auto [viaSteps, viaInstructions] = BothWays(steps, plain, scripts);
  EXPECT_EQ(viaSteps, viaInstructions);
  ASSERT_EQ(steps.size(), 3u);
  for (const Form& f : kForms) {
    if (!ReadsV(f)) continue;
    const size_t at = viaSteps.find(std::string("# ") + f.name + "\n");
    ASSERT_NE(at, std::string::npos) << viaSteps;
    const std::string rows = viaSteps.substr(at, viaSteps.find("# ", at + 2) - at);
    EXPECT_NE(rows.find("not set before reading"), std::string::npos) << rows;
    EXPECT_NE(rows.find("\n" + Name(f, "unset", false) + "\n"), std::string::npos) << rows;
  }
}

}  // namespace

}  // namespace local_copy_steps_test
