// Member access through the pre-decoder's fast handlers: self, other, global and struct members,
// built-in instance variables, the value-first struct store and dup of a struct. Every program
// runs twice, through the decoded handlers and through the debug loop (the general handler of
// each opcode), and must give the same result or the same error; the programs run each access
// instruction several times while the object under it changes (members removed or added, another
// struct's layout, a global set later), so nothing a fast path found on one pass may be reused
// wrongly on the next.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "instance/instance_registry.h"
#include "instance/instance_variables.h"
#include "platform/thread.h"
#include "support/assembler.h"
#include "support/object_types.h"
#include "support/self_instance_world.h"
#include "support/test_room.h"
#include "support/values.h"
#include "support/vm_world.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/gc_test_object.h"
#include "value/instance.h"
#include "value/internal_builtins.h"
#include "value/object.h"
#include "value/variable_names.h"
#include "vm/builtins.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/variable_builtins.h"

namespace member_access_test {

namespace {

// Arrays the element cases leave behind die by the collector only.
const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

constexpr BuiltinDef kRemove[] = {{"variable_struct_remove", F_VariableStructRemove, 2}};

using Outcome = test::WayOutcome;

double AsDouble(const Outcome& o) { return o.Real(); }

class MemberAccessTest : public test::SelfInstanceWorld {
 protected:
  void SetUp() override {
    SelfInstanceWorld::SetUp();
    CodeRegisterBuiltins(kRemove, 1);
  }

  // Runs 'text' both ways from the same state and expects the same outcome; returns it.
  Outcome Both(const std::string& text) {
    return test::RunBothWays(text, self_, [] {
      Global_Forget();
      Global_Create(8);
    });
  }
};

// Makes local.p a struct with a = 1 and b = 2.
const char* kStructP =
    "call.i @@NewObject@@ 0\npop.v.v local.p\n"
    "push.d 1\nconv.d.v\npushlocal.v local.p\npop.v.v stacktop.a\n"
    "push.d 2\nconv.d.v\npushlocal.v local.p\npop.v.v stacktop.b\n";

// Runs 'body' for i = 0 .. 5 (local.i), then 'end' (by default: returns local.s, 0 at the
// start).
std::string Loop(const std::string& before, const std::string& body,
                 const std::string& end = "pushlocal.v local.s\nret.v\n") {
  return before +
         "push.d 0\npop.v.d local.s\npushint.e 0\npop.v.i local.i\n"
         "top:\npushlocal.v local.i\npushint.e 6\nset.i.v lt\nbf done\n" +
         body + "pushlocal.v local.i\npushint.e 1\nadd.i.v\npop.v.v local.i\nb top\ndone:\n" + end;
}

// s += p.<name> through the same instructions on every pass.
std::string AddMember(const char* name) {
  return std::string("pushlocal.v local.s\npushlocal.v local.p\npush.v stacktop.") + name +
         "\nadd.v.v\npop.v.v local.s\n";
}

TEST_F(MemberAccessTest, StructMembersFollowTheStructAsItChanges) {
  struct Case {
    const char* name;
    std::string text;
    bool throws;
    double expected;  // checked when it does not throw
  };
  // On pass 3 the struct gains twelve members (its map grows and moves every entry).
  std::string grow = "pushlocal.v local.i\npushint.e 3\nset.i.v eq\nbf nogrow\n";
  for (int k = 0; k < 12; ++k) {
    grow += "push.d " + std::to_string(k) + "\nconv.d.v\npushlocal.v local.p\npop.v.v stacktop.g" +
            std::to_string(k) + "\n";
  }
  grow += "nogrow:\n";
  // Odd passes read through q = p, even passes through q = r, whose members were made in
  // another order (and so sit elsewhere in its map) and hold other values.
  const std::string twoLayouts =
      std::string(kStructP) +
      "call.i @@NewObject@@ 0\npop.v.v local.r\n"
      "push.d 7\nconv.d.v\npushlocal.v local.r\npop.v.v stacktop.z\n"
      "push.d 30\nconv.d.v\npushlocal.v local.r\npop.v.v stacktop.b\n"
      "push.d 10\nconv.d.v\npushlocal.v local.r\npop.v.v stacktop.a\n";
  const std::string pickQ =
      "pushlocal.v local.p\npop.v.v local.q\npushlocal.v local.i\npushint.e 1\nand.i.v\n"
      "conv.v.b\nbt keep\npushlocal.v local.r\npop.v.v local.q\nkeep:\n";
  const Case cases[] = {
      {"plain reads", Loop(kStructP, AddMember("a") + AddMember("b")), false, 18},
      {"a map that grows after the first passes", Loop(kStructP, AddMember("a") + grow + AddMember("b")),
       false, 18},
      {"two layouts through one instruction",
       Loop(twoLayouts, pickQ + "pushlocal.v local.s\npushlocal.v local.q\npush.v stacktop.a\n"
                                "add.v.v\npushlocal.v local.q\npush.v stacktop.b\nadd.v.v\n"
                                "pop.v.v local.s\n"),
       false, 3 * 3 + 3 * 40},
      {"stores through one instruction into two layouts",
       Loop(twoLayouts, pickQ + "pushlocal.v local.q\npush.v stacktop.a\npushint.e 1\nadd.i.v\n"
                                "pushlocal.v local.q\npop.v.v stacktop.a\n",
            "pushlocal.v local.p\npush.v stacktop.a\npush.d 100\nmul.d.v\npushlocal.v local.r\n"
            "push.v stacktop.a\nadd.v.v\nret.v\n"),
       false, 4 * 100 + 13},
      {"a struct held by a struct",
       Loop(std::string(kStructP) +
                "call.i @@NewObject@@ 0\npop.v.v local.r\npush.d 7\nconv.d.v\npushlocal.v local.r\n"
                "pop.v.v stacktop.a\npushlocal.v local.r\npushlocal.v local.p\npop.v.v stacktop.q\n",
            "pushlocal.v local.s\npushlocal.v local.p\npush.v stacktop.q\npush.v stacktop.a\n"
            "add.v.v\npop.v.v local.s\n"),
       false, 42},
      {"a member removed after the first passes",
       Loop(kStructP, AddMember("a") +
                          "pushlocal.v local.i\npushint.e 2\nset.i.v eq\nbf keepa\n"
                          "push.s \"a\"\nconv.s.v\npushlocal.v local.p\ncall.i variable_struct_remove 2\n"
                          "popz.v\nkeepa:\n"),
       true, 0},
      {"a member removed and made again",
       Loop(kStructP, AddMember("a") +
                          "pushlocal.v local.i\npushint.e 2\nset.i.v eq\nbf keepa\n"
                          "push.s \"a\"\nconv.s.v\npushlocal.v local.p\ncall.i variable_struct_remove 2\n"
                          "popz.v\npush.d 5\nconv.d.v\npushlocal.v local.p\npop.v.v stacktop.a\n"
                          "keepa:\n"),
       false, 1 + 1 + 1 + 5 + 5 + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Both(c.text);
    EXPECT_EQ(o.threw, c.throws) << o.error;
    if (!c.throws) {
      EXPECT_EQ(o.kind, kKindReal);
      EXPECT_EQ(AsDouble(o), c.expected);
    }
  }
}

// The value-first store (pop.i.v) after dup.v of the struct, as p.total += i compiles: the sum
// lands in the struct, and a target that is not a struct stops with the general error.
TEST_F(MemberAccessTest, ValueFirstStoresAfterADupOfTheStruct) {
  const std::string body =
      "pushlocal.v local.p\ndup.v 0\npush.v stacktop.a\npushlocal.v local.i\nadd.v.v\n"
      "pop.i.v stacktop.a\n";
  const Outcome a = Both(Loop(kStructP, body, "pushlocal.v local.p\npush.v stacktop.a\nret.v\n"));
  EXPECT_FALSE(a.threw) << a.error;
  EXPECT_EQ(AsDouble(a), 1 + 0 + 1 + 2 + 3 + 4 + 5);
  // A string below the value is no struct: the general store decides.
  Both("push.s \"x\"\nconv.s.v\npush.d 1\nconv.d.v\npop.i.v stacktop.a\npush.d 0\nconv.d.v\nret.v\n");
}

// self and global members: read and written through the same instructions on every pass while
// a global appears only on pass 2, and built-in instance variables go through their getters and
// setters (x moves the instance; id has no setter and stops with the general error).
TEST_F(MemberAccessTest, SelfGlobalAndBuiltinMembers) {
  struct Case {
    const char* name;
    std::string text;
    bool throws;
    double expected;
  };
  const std::string selfAcc =
      "push.v self.hp\npushlocal.v local.i\nadd.v.v\npop.v.v self.hp\n";
  const std::string lateGlobal =
      "pushlocal.v local.i\npushint.e 2\nset.i.v eq\nbf noset\npush.d 100\nconv.d.v\n"
      "pop.v.v global.late\nnoset:\npushlocal.v local.i\npushint.e 2\nset.i.v lt\nbt noread\n"
      "pushlocal.v local.s\npush.v global.late\nadd.v.v\npop.v.v local.s\n"
      "push.v global.late\npushint.e 1\nadd.i.v\npop.v.v global.late\nnoread:\n";
  const Case cases[] = {
      {"self member", Loop("push.d 0\nconv.d.v\npop.v.v self.hp\n", selfAcc, "push.v self.hp\nret.v\n"),
       false, 15},
      {"a global set on a later pass", Loop("", lateGlobal), false, 100 + 101 + 102 + 103},
      {"a global read before it is set", Loop("", "pushlocal.v local.s\npush.v global.never\n"
                                                  "add.v.v\npop.v.v local.s\n"),
       true, 0},
      {"built-in x through its setter",
       Loop("push.d 0.5\nconv.d.v\npop.v.v self.x\n",
            "push.v self.x\npush.d 2\nadd.d.v\npop.v.v self.x\npushlocal.v local.s\n"
            "push.v self.x\nadd.v.v\npop.v.v local.s\n"),
       false, 2.5 + 4.5 + 6.5 + 8.5 + 10.5 + 12.5},
      {"built-in x read back", Loop("push.d 0.5\nconv.d.v\npop.v.v self.x\n",
                                    "push.v self.x\npush.d 2\nadd.d.v\npop.v.v self.x\n",
                                    "push.v self.x\nret.v\n"),
       false, 12.5},
      {"read-only built-in id", Loop("", "push.d 5\nconv.d.v\npop.v.v self.id\n"), true, 0},
      {"unset self member", "push.v self.nothing\nret.v\n", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Both(c.text);
    EXPECT_EQ(o.threw, c.throws) << o.error;
    if (!c.throws) {
      EXPECT_EQ(o.kind, kKindReal);
      EXPECT_EQ(AsDouble(o), c.expected);
    }
  }
}

}  // namespace

namespace {

// Arrays held by self and global members, their elements read, stored and appended through the
// same instructions on every pass: in both orders of value and index, past the end, at a
// negative index, in a member that holds a number, an array inside the array, and a built-in
// instance array (served by its getter and setter).
TEST_F(MemberAccessTest, ElementsOfSelfAndGlobalArrays) {
  struct Case {
    const char* name;
    std::string text;
    bool throws;
    double expected;
  };
  // arr[i] = i * 2 (appends at the length), then s += arr[i].
  const auto appendAndSum = [](const std::string& scope) {
    return Loop("", "pushlocal.v local.i\npushint.e 2\nmul.i.v\npushlocal.v local.i\nconv.v.i\n"
                    "pop.v.v " + scope + ".arr[]\npushlocal.v local.s\npushlocal.v local.i\n"
                    "conv.v.i\npush.v " + scope + ".arr[]\nadd.v.v\npop.v.v local.s\n");
  };
  // arr[i] = i value first, then arr[0] += i through dup.i of the index; returns arr[0] + arr[5].
  const auto valueFirst = [](const std::string& scope) {
    return Loop("", "pushlocal.v local.i\nconv.v.i\npushlocal.v local.i\npop.i.v " + scope +
                        ".arr[]\npushint.e 0\ndup.i 0\npush.v " + scope + ".arr[]\n"
                        "pushlocal.v local.i\nadd.v.v\npop.i.v " + scope + ".arr[]\n",
                "pushint.e 0\npush.v " + scope + ".arr[]\npushint.e 5\npush.v " + scope +
                    ".arr[]\nadd.v.v\nret.v\n");
  };
  // Each case starts from a number in self.arr: the first store makes it an array.
  const std::string fresh = "push.d 0\nconv.d.v\npop.v.v self.arr\n";
  const Case cases[] = {
      {"self: appended and summed", appendAndSum("self"), false, 30},
      {"global: appended and summed", appendAndSum("global"), false, 30},
      {"self: value first", valueFirst("self"), false, 15 + 5},
      {"global: value first", valueFirst("global"), false, 15 + 5},
      {"self: read past the end",
       Loop("pushint.e 0\npushint.e 0\npop.v.i self.arr[]\n",
            "pushlocal.v local.s\npushlocal.v local.i\nconv.v.i\npush.v self.arr[]\nadd.v.v\n"
            "pop.v.v local.s\n"),
       true, 0},
      {"self: store at a negative index",
       Loop("", "pushlocal.v local.i\npushlocal.v local.i\npushint.e 3\nsub.i.v\nconv.v.i\n"
                "pop.v.v self.arr[]\n"),
       true, 0},
      {"self: a member holding a number indexed",
       Loop("push.d 4\nconv.d.v\npop.v.v self.num\n",
            "pushlocal.v local.s\npushlocal.v local.i\nconv.v.i\npush.v self.num[]\nadd.v.v\n"
            "pop.v.v local.s\n"),
       true, 0},
      {"self: a member holding a number stored into",
       Loop("push.d 4\nconv.d.v\npop.v.v self.num\n",
            "pushlocal.v local.i\npushlocal.v local.i\nconv.v.i\npop.v.v self.num[]\n",
            "pushint.e 5\npush.v self.num[]\nret.v\n"),
       false, 5},
      {"self: an array inside the array",
       Loop("pushint.e 7\npushint.e 0\npop.v.i local.r[]\npushlocal.v local.r\npushint.e 0\n"
            "pop.v.v self.arr[]\n",
            "pushint.e 0\npush.v self.arr[]\npop.v.v local.q\npushlocal.v local.s\npushint.e 0\n"
            "push.v local.q[]\nadd.v.v\npop.v.v local.s\n"),
       false, 42},
      {"self: a built-in instance variable indexed",
       Loop("push.d 3\nconv.d.v\npop.v.v self.x\n",
            "pushlocal.v local.s\npushint.e 0\npush.v self.x[]\nadd.v.v\npop.v.v local.s\n"),
       false, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Both(fresh + c.text);
    EXPECT_EQ(o.threw, c.throws) << o.error;
    if (!c.throws) {
      EXPECT_EQ(o.kind, kKindReal);
      EXPECT_EQ(AsDouble(o), c.expected);
    }
  }
}

}  // namespace

}  // namespace member_access_test
