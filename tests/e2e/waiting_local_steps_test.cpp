// A local read while other work runs before its value is used (s += ++z, s -= z++, if (s > z + 1)),
// end to end, in loops the chain comes to in four ways: after the local was set before the loop; by
// a branch into the body before it is set; by a catch landing on the loop's jump back; and in a
// first pass that skips the read or not. Where s is unset, its read must raise before the work
// after it does: z holding a text makes that work raise an error of its own, so a read left
// unchecked shows as z's error. Each script runs through its steps and through a plain twin whose
// label between the read and the work keeps them apart: the same results, kinds and errors from the
// same script and line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace waiting_local_steps_test {

namespace {

using namespace e2e;

// The loop body reading s first; "%cut" stands for the label the plain twin puts after the read.
struct Shape {
  const char* name;
  std::string body;
};

const std::vector<Shape> kShapes = {
    {"preinc", "pushlocal.v local.s\n%cut pushlocal.v local.z\npushint.e 1\nadd.i.v\ndup.v 0\n"
               "pop.v.v local.z\nadd.v.v\npop.v.v local.s\n"},
    {"postinc", "pushlocal.v local.s\n%cut pushlocal.v local.z\ndup.v 0\npushint.e 1\nadd.i.v\n"
                "pop.v.v local.z\nsub.v.v\npop.v.v local.s\n"},
    {"compare", "pushlocal.v local.s\n%cut pushlocal.v local.z\npushint.e 1\nadd.i.v\n"
                "set.v.v gt\nbf less\npushlocal.v local.z\npushint.e 1\nadd.i.v\n"
                "pop.v.v local.z\nless:\n"},
};

// How the chain comes to the body. Arguments: s's start, z's start, and a flag: 1 branches
// into the body before s is set ("branch") or raises before s is set, the catch landing on the
// loop's jump back ("catch"); "first" skips the read in the passes below the flag, setting s
// to k there.
enum Arrival { kLoop, kBranch, kCatch, kFirst };
const char* const kArrivalNames[] = {"loop", "branch", "catch", "first"};

// s = argument0 + 0: a number the steps know to be set (a copied argument may be unset).
const std::string kSetS = "push.v argument.argument0\npushint.e 0\nadd.i.v\npop.v.v local.s\n";
const std::string kSetZ = "push.v argument.argument1\npop.v.v local.z\n";
const std::string kTop = "pushint.e 0\npop.v.i local.k\ntop:\npushlocal.v local.k\npushint.e 3\n"
                         "set.i.v lt\nbf done\n";
const std::string kNext = "next:\npushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\n"
                          "b top\ndone:\n";
// The same, the catch landing on its jump back, which the steps before it jump past.
const std::string kLandingNext = "next:\npushlocal.v local.k\npushint.e 1\nadd.i.v\n"
                                 "pop.v.v local.k\nland:\nb top\ndone:\n";
const std::string kResult = Array({"pushlocal.v local.s\n", "pushlocal.v local.z\n"}) + "ret.v\n";

std::string Script(const Shape& shape, Arrival arrival, bool plain) {
  std::string body = shape.body;
  body.replace(body.find("%cut "), 5, plain ? "cut:\n" : "");
  std::string code;
  switch (arrival) {
    case kLoop:
      code = kSetS + kSetZ + kTop + "body:\n" + body + kNext;
      break;
    case kBranch:
      code = kSetZ +
             "pushint.e 0\npop.v.i local.k\npush.v argument.argument2\nconv.v.b\nbt body\n" +
             kSetS + kTop + "body:\n" + body + kNext;
      break;
    case kCatch:
      // k set before the raise: the locals hold every slot the loop names at the landing.
      code = kSetZ + "pushint.e 0\npop.v.i local.k\npush.i -1\nconv.i.v\npush.i %land\nconv.i.v\n"
             "call.i @@try_hook@@ 2\npopz.v\npush.v argument.argument2\nconv.v.b\nbf calm\n"
             "pushlocal.v local.u\npopz.v\n"
             "calm:\n" + kSetS + kTop + "body:\n" + body + kLandingNext +
             "call.i @@try_unhook@@ 0\npopz.v\n";
      break;
    case kFirst:
      code = kSetZ + kTop + "pushlocal.v local.k\npush.v argument.argument2\nset.v.v lt\n"
             "bf body\npushlocal.v local.k\npop.v.v local.s\nb next\nbody:\n" + body + kNext;
      break;
  }
  // s named first takes the lowest slot: the locals hold it, unset, once another is set.
  return "b named\npushlocal.v local.s\npopz.v\nnamed:\n" + code + kResult +
         (plain ? "b cut\n" : "");
}

std::string Name(const Shape& shape, Arrival arrival, bool plain) {
  return std::string("kxl_Script_") + kArrivalNames[arrival] + "_" + shape.name +
         (plain ? "_plain" : "");
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct Row {
  std::string s, z, flag;
};

// Numbers of both kinds and a bool; z holding a text; and that with the flag that leaves s unset
// on arrival (first: the flag that reads it in the first pass), where s's error comes first.
const std::vector<Row> kRows = {
    {I32(10), I32(1), I32(0)},  {Real("2.5"), Real("0.5"), I32(0)}, {Bool(true), I32(-3), I32(0)},
    {I32(10), Str("ab"), I32(0)}, {I32(10), Str("ab"), I32(1)},
};

TEST(WaitingLocalStepsE2E, ReadsRaiseOnlyWhereTheLocalIsUnsetAsTheInstructionsDo) {
  std::vector<ScriptDef> scripts;
  std::vector<Case> steps, plain;
  std::vector<std::string> titles;  // the cases' titles, which they point at
  titles.reserve(kShapes.size() * 4);
  for (const Shape& shape : kShapes) {
    for (Arrival arrival : {kLoop, kBranch, kCatch, kFirst}) {
      titles.push_back(std::string(kArrivalNames[arrival]) + " " + shape.name);
      for (bool twin : {false, true}) {
        const std::string name = Name(shape, arrival, twin);
        scripts.push_back({name, Script(shape, arrival, twin), false, 3});
        std::string code;
        for (const Row& r : kRows) {
          // "first" reads s unset in its first pass with the flag 0.
          const std::string flag =
              arrival == kFirst ? (r.flag == I32(0) ? I32(1) : I32(0)) : r.flag;
          code += Where(Show(Call(name, {r.s, r.z, flag})));
        }
        (twin ? plain : steps).push_back({titles.back().c_str(), code, ""});
      }
    }
  }
  const auto [viaSteps, viaInstructions] = BothWays(steps, plain, scripts);
  EXPECT_EQ(viaSteps, viaInstructions);
  // Worked out here: s += ++z from 10 and 1 is 19 and z 4; s -= z++ is 4 and z 4, and from 2.5
  // and 0.5 is -2 and z 3.5; "first" sets s to 0 in its skipped first pass, then s += ++z gives
  // 5 and z 3.
  for (const char* rows : {"# loop preinc\n[ 19,4 ]\n", "# branch preinc\n[ 19,4 ]\n",
                           "# catch preinc\n[ 19,4 ]\n", "# first preinc\n[ 5,3 ]\n",
                           "# loop postinc\n[ 4,4 ]\nno error\n-\n-\n[ -2,3.50 ]\n"}) {
    EXPECT_NE(viaSteps.find(rows), std::string::npos) << rows << "\n" << viaSteps;
  }
  // Where s is unset on arrival, its read raises from its own script before z's addition does.
  for (const Shape& shape : kShapes) {
    for (Arrival arrival : {kBranch, kCatch, kFirst}) {
      const std::string title =
          std::string("# ") + kArrivalNames[arrival] + " " + shape.name + "\n";
      const size_t at = viaSteps.find(title);
      ASSERT_NE(at, std::string::npos) << title << viaSteps;
      const std::string rows = viaSteps.substr(at, viaSteps.find("# ", at + 2) - at);
      const std::string where = "\n" + Name(shape, arrival, false) + "\n";
      EXPECT_EQ(Count(rows, "DoAdd :: Execution Error" + where), 1u) << rows;
      EXPECT_EQ(Count(rows, "not set before reading it." + where), 1u) << rows;
    }
  }
}

}  // namespace

}  // namespace waiting_local_steps_test
