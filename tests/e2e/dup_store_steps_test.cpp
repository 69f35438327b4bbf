// A computed value duplicated and stored twice inside script loops, end to end: x = ++z,
// x = --z, x = z++, x += ++z, x = (z += w), x = (z *= w), g = ++z, a[0] = ++z, self.h += ++z,
// p.t += ++z and z += ++z, where the dup's copy goes into z and the value left below it on into
// its second place; and x -= z++, x = z--, g += z++, a[0] = z++, self.h += z++, x += z++ * 2
// and x = z, z = w * 2 (z's store before x's), where z's old value waits below. Every kind z
// and w hold gives what the same instructions give where z's store has another predecessor (a
// jump that never runs), which keeps the dup and the stores apart: the same values and kinds, a
// stored text with a reference of its own, and the same errors from the same script and line.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "e2e/builtin_game.h"

namespace dup_store_steps_test {

namespace {

using namespace e2e;

// The spelling's instructions before and after the point the twin's jump lands on (z's store),
// and what the script sets up before its loop; 'byW': the value depends on w's kind.
struct Form {
  const char* name;
  std::string before;
  std::string after;
  std::string setup = "";
  bool byW = false;
};

// p = a new struct whose t is 0.5.
const std::string kStructP = "call.i @@NewObject@@ 0\npop.v.v local.p\npush.d 0.5\n"
                             "pushlocal.v local.p\npop.v.d stacktop.t\n";

const std::vector<Form> kForms = {
    {"preinc", "pushlocal.v local.z\npushint.e 1\nadd.i.v\ndup.v 0\n",
     "pop.v.v local.z\npop.v.v local.x\n"},
    {"predec", "pushlocal.v local.z\npushint.e 1\nsub.i.v\ndup.v 0\n",
     "pop.v.v local.z\npop.v.v local.x\n"},
    {"postinc", "pushlocal.v local.z\ndup.v 0\npushint.e 1\nadd.i.v\n",
     "pop.v.v local.z\npop.v.v local.x\n"},
    {"preinc_used", "pushlocal.v local.x\npushlocal.v local.z\npushint.e 1\nadd.i.v\ndup.v 0\n",
     "pop.v.v local.z\nadd.v.v\npop.v.v local.x\n"},
    {"added", "pushlocal.v local.z\npushlocal.v local.w\nadd.v.v\ndup.v 0\n",
     "pop.v.v local.z\npop.v.v local.x\n", "", true},
    {"global", "pushlocal.v local.z\npushint.e 1\nadd.i.v\ndup.v 0\n",
     "pop.v.v local.z\npop.v.v global.g\npushglobal.v global.g\npop.v.v local.x\n"},
    {"scaled", "pushlocal.v local.z\npushlocal.v local.w\nmul.v.v\ndup.v 0\n",
     "pop.v.v local.z\npop.v.v local.x\n", "", true},
    {"elem", "pushlocal.v local.z\npushint.e 1\nadd.i.v\ndup.v 0\n",
     "pop.v.v local.z\npushint.e 0\npop.v.v local.a[]\npushint.e 0\npush.v local.a[]\n"
     "pop.v.v local.x\n"},
    {"self", "push.v self.h\npushlocal.v local.z\npushint.e 1\nadd.i.v\ndup.v 0\n",
     "pop.v.v local.z\nadd.v.v\npop.v.v self.h\npush.v self.h\npop.v.v local.x\n",
     "push.d 0.5\npop.v.d self.h\n"},
    {"struct", "pushlocal.v local.p\npush.v stacktop.t\npushlocal.v local.z\npushint.e 1\n"
               "add.i.v\ndup.v 0\n",
     "pop.v.v local.z\nadd.v.v\npushlocal.v local.p\npop.v.v stacktop.t\npushlocal.v local.p\n"
     "push.v stacktop.t\npop.v.v local.x\n",
     kStructP},
    // x -= z++, and z = w * 2 after z's read for x: z's old value waits below the store into z.
    {"postinc_used", "pushlocal.v local.x\npushlocal.v local.z\ndup.v 0\npushint.e 1\nadd.i.v\n",
     "pop.v.v local.z\nsub.v.v\npop.v.v local.x\n"},
    {"replaced", "pushlocal.v local.z\npushlocal.v local.w\npushint.e 2\nmul.i.v\n",
     "pop.v.v local.z\npop.v.v local.x\n", "", true},
    // x = z--, g += z++, a[0] = z++, self.h += z++ and x += z++ * 2: z's old value waits below
    // the store into z and goes on into its place.
    {"postdec", "pushlocal.v local.z\ndup.v 0\npushint.e 1\nsub.i.v\n",
     "pop.v.v local.z\npop.v.v local.x\n"},
    {"postinc_global",
     "pushglobal.v global.g\npushlocal.v local.z\ndup.v 0\npushint.e 1\nadd.i.v\n",
     "pop.v.v local.z\nadd.v.v\npop.v.v global.g\npushglobal.v global.g\npop.v.v local.x\n",
     "push.d 0.5\npop.v.d global.g\n"},
    {"postinc_elem", "pushlocal.v local.z\ndup.v 0\npushint.e 1\nadd.i.v\n",
     "pop.v.v local.z\npushint.e 0\npop.v.v local.a[]\npushint.e 0\npush.v local.a[]\n"
     "pop.v.v local.x\n"},
    {"postinc_self", "push.v self.h\npushlocal.v local.z\ndup.v 0\npushint.e 1\nadd.i.v\n",
     "pop.v.v local.z\nadd.v.v\npop.v.v self.h\npush.v self.h\npop.v.v local.x\n",
     "push.d 0.5\npop.v.d self.h\n"},
    {"postinc_scaled", "pushlocal.v local.x\npushlocal.v local.z\ndup.v 0\npushint.e 1\nadd.i.v\n",
     "pop.v.v local.z\npushint.e 2\nmul.i.v\nadd.v.v\npop.v.v local.x\n"},
    // z's first read waits below the store into z: it must see the old value.
    {"twice", "pushlocal.v local.z\npushlocal.v local.z\npushint.e 1\nadd.i.v\ndup.v 0\n",
     "pop.v.v local.z\nadd.v.v\npop.v.v local.z\npushlocal.v local.z\npop.v.v local.x\n"},
};

// z = argument0, w = argument1 and x = argument2 (z left unset with 'unsetZ'); three passes of
// the form, then 'changes'; returns "x kind int32 | z kind int32". The plain twin jumps to z's
// store once more after its return.
std::string Script(const Form& f, bool unsetZ, const std::string& changes, bool plain) {
  const auto described = [](const char* local) {
    const std::string v = std::string("pushlocal.v local.") + local + "\n";
    return Call("string", {v}) + Str(" ") + "add.v.v\n" + Call("typeof", {v}) + "add.v.v\n" +
           Str(" ") + "add.v.v\n" + Call("string", {Call("is_int32", {v})}) + "add.v.v\n";
  };
  return std::string(unsetZ ? "" : "push.v argument.argument0\npop.v.v local.z\n") +
         "push.v argument.argument1\npop.v.v local.w\npush.v argument.argument2\n"
         "pop.v.v local.x\npushint.e 0\npop.v.i local.k\n" + f.setup +
         "top:\npushlocal.v local.k\npushint.e 3\nset.i.v lt\nbf done\n" +
         f.before + "join:\n" + f.after +
         "pushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\nb top\n"
         "done:\n" + changes + described("x") + Str(" | ") + "add.v.v\n" + described("z") +
         "add.v.v\nret.v\n" + (plain ? "b join\n" : "");
}

std::string Name(const Form& f, const std::string& what, bool plain) {
  return std::string("kxl_Script_") + what + "_" + f.name + (plain ? "_plain" : "");
}

// The kinds z (and, for the forms by w, w) holds: a real (two spellings), int32 (a script's
// ret.i), int64, a bool, undefined, a string, an array and a struct; x first holds a real, a
// string, an array or a struct.
const ScriptDef kWhole = {"kxl_Script_whole", "pushint.e 3\nret.i\n", false, 0};
const std::vector<std::string> kValues = {
    Real("2.5"), I32(3), Call(kWhole.name), I64(5), Bool(true), Undef(), Str("ab"),
    Array({I32(1)}), NewStruct(),
};
const std::vector<std::string> kOld = {Real("9"), Str("old"), Array({I32(7)}), NewStruct()};

TEST(DupStoreStepsE2E, EveryKindStoredTwiceIsWhatTheInstructionsGive) {
  std::vector<ScriptDef> scripts = {kWhole};
  std::vector<Case> steps, plain;
  for (const Form& f : kForms) {
    for (bool twin : {false, true}) {
      scripts.push_back({Name(f, "kinds", twin), Script(f, false, "", twin), false, 3});
      std::string code;
      for (const std::string& z : kValues) {
        for (const std::string& old : kOld) {
          code += Where(Show(Call(Name(f, "kinds", twin), {z, I32(1), old})));
        }
      }
      // w of every kind over a number and over a text.
      if (f.byW) {
        for (const std::string& w : kValues) {
          code += Where(Show(Call(Name(f, "kinds", twin), {Real("0.5"), w, Real("9")})));
          code += Where(Show(Call(Name(f, "kinds", twin), {Str("a"), w, Real("9")})));
        }
      }
      (twin ? plain : steps).push_back({f.name, code, ""});
    }
  }
  const auto [viaSteps, viaInstructions] = BothWays(steps, plain, scripts);
  EXPECT_EQ(viaSteps, viaInstructions);
  // The first row of each form, worked out here: z = 2.5 over x = 9.
  for (const char* rows :
       {"# preinc\n5.50 number 0 | 5.50 number 0\nno error\n-\n-\n",
        "# predec\n-0.50 number 0 | -0.50 number 0\nno error\n-\n-\n",
        "# postinc\n4.50 number 0 | 5.50 number 0\nno error\n-\n-\n",
        "# preinc_used\n22.50 number 0 | 5.50 number 0\nno error\n-\n-\n",
        "# added\n5.50 number 0 | 5.50 number 0\nno error\n-\n-\n",
        "# global\n5.50 number 0 | 5.50 number 0\nno error\n-\n-\n",
        "# scaled\n2.50 number 0 | 2.50 number 0\nno error\n-\n-\n",
        "# elem\n5.50 number 0 | 5.50 number 0\nno error\n-\n-\n",
        "# self\n14 number 0 | 5.50 number 0\nno error\n-\n-\n",
        "# struct\n14 number 0 | 5.50 number 0\nno error\n-\n-\n",
        "# postinc_used\n-1.50 number 0 | 5.50 number 0\nno error\n-\n-\n",
        "# replaced\n2 number 0 | 2 number 0\nno error\n-\n-\n",
        "# twice\n27 number 0 | 27 number 0\nno error\n-\n-\n",
        "# postdec\n0.50 number 0 | -0.50 number 0\nno error\n-\n-\n",
        "# postinc_global\n11 number 0 | 5.50 number 0\nno error\n-\n-\n",
        "# postinc_elem\n4.50 number 0 | 5.50 number 0\nno error\n-\n-\n",
        "# postinc_self\n11 number 0 | 5.50 number 0\nno error\n-\n-\n",
        "# postinc_scaled\n30 number 0 | 5.50 number 0\nno error\n-\n-\n"}) {
    EXPECT_NE(viaSteps.find(rows), std::string::npos) << rows << "\n" << viaSteps;
  }
  // 3 + 1 three times, of a real and of an int32; a text added to a text three times.
  for (const char* row : {"6 number 0 | 6 number 0\n", "6 int32 1 | 6 int32 1\n",
                          "aababab string 0 | aababab string 0\n"}) {
    EXPECT_NE(viaSteps.find(row), std::string::npos) << row << viaSteps;
  }
}

// x = (z += w) of texts, then z grows: z + "y" grows a text held alone in place, so a second
// place that shared z's record without a reference of its own would grow with it.
TEST(DupStoreStepsE2E, AStoredTextKeepsItsValueWhileTheOtherPlaceGrows) {
  const Form& added = kForms[4];
  const std::string grow = "pushlocal.v local.z\npush.s \"y\"\nconv.s.v\nadd.v.v\npop.v.v local.z\n";
  std::vector<ScriptDef> scripts;
  std::vector<Case> steps, plain;
  for (bool twin : {false, true}) {
    scripts.push_back({Name(added, "grow", twin), Script(added, false, grow, twin), false, 3});
    (twin ? plain : steps)
        .push_back({"grow", Where(Show(Call(Name(added, "grow", twin),
                                            {Str("a"), Str("b"), Str("old")}))),
                    ""});
  }
  const auto [viaSteps, viaInstructions] = BothWays(steps, plain, scripts);
  EXPECT_EQ(viaSteps, viaInstructions);
  EXPECT_NE(viaSteps.find("# grow\nabbb string 0 | abbby string 0\nno error\n"),
            std::string::npos)
      << viaSteps;
}

// Each form with z never set, or holding a text a number is added to: the error its read or its
// arithmetic raises, naming its script.
TEST(DupStoreStepsE2E, ErrorsRaiseFromTheirScript) {
  std::vector<ScriptDef> scripts;
  std::vector<Case> steps, plain;
  for (const Form& f : kForms) {
    for (bool twin : {false, true}) {
      scripts.push_back({Name(f, "unset", twin), Script(f, true, "", twin), false, 3});
      scripts.push_back({Name(f, "text", twin), Script(f, false, "", twin), false, 3});
      (twin ? plain : steps)
          .push_back({f.name,
                      Where(Show(Call(Name(f, "unset", twin), {I32(1), I32(1), I32(1)}))) +
                          Where(Show(Call(Name(f, "text", twin), {Str("ab"), I32(1), I32(1)}))),
                      ""});
    }
  }
  const auto [viaSteps, viaInstructions] = BothWays(steps, plain, scripts);
  EXPECT_EQ(viaSteps, viaInstructions);
  for (const Form& f : kForms) {
    const size_t at = viaSteps.find(std::string("# ") + f.name + "\n");
    ASSERT_NE(at, std::string::npos) << viaSteps;
    const std::string rows = viaSteps.substr(at, viaSteps.find("# ", at + 2) - at);
    EXPECT_NE(rows.find("not set before reading"), std::string::npos) << rows;
    EXPECT_NE(rows.find("\n" + Name(f, "unset", false) + "\n"), std::string::npos) << rows;
    // Adding a number to a text fails, except where w's text is added.
    if (!f.byW) {
      EXPECT_NE(rows.find("\n" + Name(f, "text", false) + "\n"), std::string::npos) << rows;
    }
  }
}

}  // namespace

}  // namespace dup_store_steps_test
