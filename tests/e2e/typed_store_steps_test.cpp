// Stores of int32, double and bool items into locals inside script loops, end to end, where they
// run as steps of their block: constants, computed items and comparisons' truths, over a local
// holding a string, an array, a struct, undefined or nothing yet. pop.v.i and pop.v.d make a
// real, pop.v.b a bool of any nonzero item; nested loops reset their counters with them, and a
// conditional expression's arms meet in such a store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace typed_store_steps_test {

namespace {

using namespace e2e;

// Three passes of 'body' with k the pass number (0, 1, 2); returns local x. With 'setFirst',
// each pass sets x to argument0 before the body; else x is first set by the body.
std::string Looped(const std::string& body, bool setFirst) {
  return ThreePasses("", (setFirst ? "push.v argument.argument0\npop.v.v local.x\n" : "") + body,
                     "pushlocal.v local.x\n");
}

// A typed store into x and what x shows after the last pass (k = 2): "value kind is_int32".
struct Form {
  const char* name;
  std::string body;
  const char* shown;
};

const std::vector<Form> kForms = {
    {"intconst", "pushint.e 7\npop.v.i local.x\n", "7 number 0"},
    {"intitem", "pushlocal.v local.k\nconv.v.i\npushint.e 5\nadd.i.i\npop.v.i local.x\n",
     "7 number 0"},
    {"realconst", "push.d 2.5\npop.v.d local.x\n", "2.50 number 0"},
    {"realitem", "pushlocal.v local.k\nconv.v.d\npush.d 0.5\nadd.d.d\npop.v.d local.x\n",
     "2.50 number 0"},
    {"truth", "pushlocal.v local.k\npushint.e 1\nset.i.v gt\npop.v.b local.x\n", "1 bool 0"},
    {"untruth", "pushlocal.v local.k\npushint.e 5\nset.i.v gt\npop.v.b local.x\n", "0 bool 0"},
    // Any nonzero int32 item is true.
    {"intbool", "pushlocal.v local.k\nconv.v.i\npushint.e 3\nadd.i.i\npop.v.b local.x\n",
     "1 bool 0"},
};

// "s k": s = sum over i < 4 of (sum over j < i of j + 1), the inner counter reset where '@'
// stands each outer pass; k is is_int32(j) after j = 3 by pop.v.i.
const std::string kNested =
    "pushint.e 0\npop.v.i local.s\npushint.e 0\npop.v.i local.i\n"
    "outer:\npushlocal.v local.i\npushint.e 4\nset.i.v lt\nbf out\n"
    "@inner:\npushlocal.v local.j\npushlocal.v local.i\nset.v.v lt\nbf next\n"
    "pushlocal.v local.s\npushlocal.v local.j\npushint.e 1\nadd.i.v\nadd.v.v\npop.v.v local.s\n"
    "pushlocal.v local.j\npushint.e 1\nadd.i.v\npop.v.v local.j\nb inner\n"
    "next:\npushlocal.v local.i\npushint.e 1\nadd.i.v\npop.v.v local.i\nb outer\n"
    "out:\npushlocal.v local.s\ncall.i string 1\npush.s \" \"\nconv.s.v\nadd.v.v\n"
    "pushint.e 3\npop.v.i local.j\npushlocal.v local.j\ncall.i is_int32 1\ncall.i string 1\n"
    "add.v.v\nret.v\n";

// r gathers, as text, the value and kind of x = (k > 0 ? arm1 : arm2) for k = 0, 1, 2; 'join'
// makes x of the arm's item where the arms meet.
std::string Conditional(const std::string& arm1, const std::string& arm2,
                        const std::string& join) {
  return "push.s \"\"\nconv.s.v\npop.v.v local.r\npushint.e 0\npop.v.i local.k\n"
         "top:\npushlocal.v local.k\npushint.e 3\nset.i.v lt\nbf done\n"
         "pushlocal.v local.k\npushint.e 0\nset.i.v gt\nbf t2\n" +
         arm1 + "b te\nt2:\n" + arm2 + "te:\n" + join +
         "pushlocal.v local.r\npushlocal.v local.x\ncall.i string 1\nadd.v.v\n"
         "pushlocal.v local.x\ncall.i typeof 1\nadd.v.v\npush.s \" \"\nconv.s.v\nadd.v.v\n"
         "pop.v.v local.r\n"
         "pushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\nb top\n"
         "done:\npushlocal.v local.r\nret.v\n";
}

struct Spelling {
  const char* name;
  std::string code;
  const char* shown;
};

const std::vector<Spelling> kConditionals = {
    {"intjoin", Conditional("pushint.e 1\n", "pushint.e 2\n", "pop.v.i local.x\n"),
     "2number 1number 1number "},
    {"valuejoin", Conditional("pushint.e 1\nconv.i.v\n", "pushint.e 2\nconv.i.v\n",
                              "pop.v.v local.x\n"),
     "2number 1number 1number "},
    {"realjoin", Conditional("push.d 1.5\n", "push.d 2.5\n", "pop.v.d local.x\n"),
     "2.50number 1.50number 1.50number "},
    {"sumjoin", Conditional("pushint.e 1\n", "pushint.e 2\n",
                            "pushlocal.v local.k\nconv.v.i\nadd.i.i\npop.v.i local.x\n"),
     "2number 2number 3number "},
    {"truthjoin", Conditional("pushlocal.v local.k\npushint.e 1\nset.i.v gt\n",
                              "pushint.e 0\npushint.e 1\nset.i.i eq\n", "pop.v.b local.x\n"),
     "0bool 0bool 1bool "},
};

std::vector<ScriptDef> Scripts() {
  std::vector<ScriptDef> scripts;
  for (const Form& f : kForms) {
    scripts.push_back({std::string("kxl_Script_over_") + f.name, Looped(f.body, true), false, 1});
    scripts.push_back({std::string("kxl_Script_fresh_") + f.name, Looped(f.body, false), false, 0});
  }
  const std::vector<std::pair<std::string, std::string>> resets = {
      {"int", "pushint.e 0\npop.v.i local.j\n"},
      {"real", "push.d 0\npop.v.d local.j\n"},
      {"value", "pushint.e 0\nconv.i.v\npop.v.v local.j\n"},
  };
  for (const auto& [name, reset] : resets) {
    std::string code = kNested;
    code.replace(code.find('@'), 1, reset);
    scripts.push_back({"kxl_Script_nested_" + name, code, false, 0});
  }
  for (const Spelling& s : kConditionals) {
    scripts.push_back({std::string("kxl_Script_cond_") + s.name, s.code, false, 0});
  }
  // u = t each pass (u a number at first, then a string), then t = t + "x": "u|t" at the end.
  scripts.push_back({"kxl_Script_copy_text",
                     "push.s \"a\"\nconv.s.v\npop.v.v local.t\npushint.e 0\nconv.i.v\n"
                     "pop.v.v local.u\npushint.e 0\npop.v.i local.k\n"
                     "top:\npushlocal.v local.k\npushint.e 3\nset.i.v lt\nbf done\n"
                     "pushlocal.v local.t\npop.v.v local.u\n"
                     "pushlocal.v local.t\npush.s \"x\"\nconv.s.v\nadd.v.v\npop.v.v local.t\n"
                     "pushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\nb top\n"
                     "done:\npushlocal.v local.u\npush.s \"|\"\nconv.s.v\nadd.v.v\n"
                     "pushlocal.v local.t\nadd.v.v\nret.v\n",
                     false, 0});
  return scripts;
}

// "value kind is_int32" of a value.
std::string Described(const std::string& expr) {
  return Store("res", expr) +
         Show(Call("string", {Var("res")}) + Str(" ") + "add.v.v\n" +
              Call("typeof", {Var("res")}) + "add.v.v\n" + Str(" ") + "add.v.v\n" +
              Call("string", {Call("is_int32", {Var("res")})}) + "add.v.v\n");
}

TEST(TypedStoreStepsE2E, StoresMakeTheirKindOverWhateverTheLocalHeld) {
  // What the local holds before each store: a string, an array, a struct, undefined, a number.
  const std::vector<std::string> held = {Str("abc"), Array({I32(1), Str("b")}), NewStruct(),
                                         Undef(), Real("-4.5")};
  std::vector<std::string> titles;  // the cases point at them
  titles.reserve(kForms.size());
  std::vector<Case> cases;
  for (const Form& f : kForms) {
    std::string code = Described(Call(std::string("kxl_Script_fresh_") + f.name));
    std::string expected = std::string(f.shown) + "\n";
    for (const std::string& v : held) {
      code += Described(Call(std::string("kxl_Script_over_") + f.name, {v}));
      expected += std::string(f.shown) + "\n";
    }
    titles.push_back(std::string(f.name) + ": into a local never set, then over each kind");
    cases.push_back({titles.back().c_str(), code, expected});
  }
  ExpectCases("", cases, Scripts(), 0);
}

TEST(TypedStoreStepsE2E, NestedLoopsAndConditionalsStoreEachPassesValue) {
  std::vector<Case> cases;
  for (const char* reset : {"int", "real", "value"}) {
    cases.push_back({reset, Show(Call(std::string("kxl_Script_nested_") + reset)), "10 0\n"});
  }
  for (const Spelling& s : kConditionals) {
    cases.push_back({s.name, Show(Call(std::string("kxl_Script_cond_") + s.name)),
                     std::string(s.shown) + "\n"});
  }
  ExpectCases("", cases, Scripts(), 0);
}

// A text copied from one local into another is shared, not handed over: the copy keeps its text
// while the first local's text grows (a text held alone would grow in place).
TEST(TypedStoreStepsE2E, ACopiedTextStaysWhileItsSourceGrows) {
  ExpectCases("", {{"u = t, then t = t + x", Show(Call("kxl_Script_copy_text")), "axx|axxx\n"}},
              Scripts(), 0);
}

}  // namespace

}  // namespace typed_store_steps_test
