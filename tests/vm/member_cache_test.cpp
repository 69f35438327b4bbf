// Member access through the handlers with an inline cache: self, other and stacktop members, whose
// instruction remembers the map entry it found, and built-in instance variables read and written
// through the float field their accessors use. Every program runs twice, through the decoded
// handlers and through the debug loop (the general handler of each opcode), and must give the
// same result or error; each access instruction runs on several passes while what it sees
// changes (a map that grows, a self that is an instance on one pass and a struct on the next), so
// a cache filled on one pass must not be trusted wrongly on the next.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "instance/instance_registry.h"
#include "instance/instance_variables.h"
#include "support/assembler.h"
#include "support/object_types.h"
#include "support/self_instance_world.h"
#include "support/test_room.h"
#include "support/values.h"
#include "support/vm_world.h"
#include "value/builtin_variables.h"
#include "value/instance.h"
#include "value/object.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/interpreter.h"

namespace member_cache_test {

namespace {

// An instance seen as an object value is left to the collector: freed after the last test.
const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

using Outcome = test::WayOutcome;

double AsDouble(const Outcome& o) { return o.Real(); }

class MemberCacheTest : public test::SelfInstanceWorld {
 protected:
  // Runs 'text' both ways from the same state and expects the same outcome; returns it.
  Outcome Both(const std::string& text) {
    return test::RunBothWays(text, self_, [this] {
      Global_Forget();
      Global_Create(8);
      self_->x = self_->y = 0;
      self_->hspeed = self_->vspeed = self_->speed = self_->direction = 0;
    });
  }
};

// Runs 'body' for i = 0 .. 5 (local.i), then 'end'.
std::string Loop(const std::string& before, const std::string& body, const std::string& end) {
  return before +
         "push.d 0\npop.v.d local.s\npushint.e 0\npop.v.i local.i\n"
         "top:\npushlocal.v local.i\npushint.e 6\nset.i.v lt\nbf done\n" +
         body + "pushlocal.v local.i\npushint.e 1\nadd.i.v\npop.v.v local.i\nb top\ndone:\n" + end;
}

// v += step six times, as the instance stores it: in single precision after each pass.
double SingleSum(double start, double step) {
  float v = static_cast<float>(start);
  for (int i = 0; i < 6; ++i) v = static_cast<float>(static_cast<double>(v) + step);
  return v;
}

// Built-in variables keep what their accessors keep: the fields hold single precision, a write
// through the speed setters recomputes the speed, a value of another kind goes through the
// setter's conversion, and a read-only variable stops with the general error.
TEST_F(MemberCacheTest, BuiltinVariablesKeepTheirAccessorsEffects) {
  struct Case {
    const char* name;
    std::string text;
    bool throws;
    double expected;
  };
  auto accumulate = [](const char* name, const char* start, const char* step) {
    return Loop(std::string("push.d ") + start + "\nconv.d.v\npop.v.v self." + name + "\n",
                std::string("push.v self.") + name + "\npush.d " + step + "\nadd.d.v\npop.v.v self." +
                    name + "\n",
                std::string("push.v self.") + name + "\nret.v\n");
  };
  const Case cases[] = {
      {"x through the position setter", accumulate("x", "0.1", "0.3"), false, SingleSum(0.1, 0.3)},
      {"xprevious, a plain field", accumulate("xprevious", "0.1", "0.3"), false,
       SingleSum(0.1, 0.3)},
      {"image_speed, a plain field", accumulate("image_speed", "0.7", "0.01"), false,
       SingleSum(0.7, 0.01)},
      {"hspeed and vspeed set the speed",
       Loop("", "push.d 3\nconv.d.v\npop.v.v self.hspeed\npush.d 4\nconv.d.v\npop.v.v self.vspeed\n",
            "push.v self.speed\nret.v\n"),
       false, 5},
      {"an int32 and a bool into a float field",
       Loop("", "pushint.e 3\nconv.i.v\npop.v.v self.xstart\npush.e 1\nconv.b.v\npop.v.v self.ystart\n",
            "push.v self.xstart\npush.v self.ystart\nadd.v.v\nret.v\n"),
       false, 4},
      {"a read-only variable", Loop("", "push.d 5\nconv.d.v\npop.v.v self.object_index\n",
                                    "push.d 0\nconv.d.v\nret.v\n"),
       true, 0},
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
  // The position setter ran: the instance holds the sum in single precision.
  Both(accumulate("y", "0.1", "0.3"));
  EXPECT_EQ(self_->y, static_cast<float>(SingleSum(0.1, 0.3)));
}

// One instruction whose self is the instance on even passes and a struct on odd ones: x is the
// instance's built-in variable, then the struct's own member; hp lives in both maps, at other
// entries. Then the instance's map grows on pass 3, moving every entry under a cached read.
TEST_F(MemberCacheTest, CachesFollowWhatTheInstructionSees) {
  // q: the struct on odd passes, the instance (as an object value) on even ones.
  const std::string setUp =
      "call.i @@NewObject@@ 0\npop.v.v local.p\n"
      "push.d 0.5\nconv.d.v\npushlocal.v local.p\npop.v.v stacktop.z\n"
      "push.d 100\nconv.d.v\npushlocal.v local.p\npop.v.v stacktop.x\n"
      "push.d 1000\nconv.d.v\npushlocal.v local.p\npop.v.v stacktop.hp\n"
      "push.d 10\nconv.d.v\npop.v.v self.hp\n";
  const std::string pickQ =
      "call.i @@This@@ 0\npop.v.v local.q\npushlocal.v local.i\npushint.e 1\nand.i.v\n"
      "conv.v.b\nbf keep\npushlocal.v local.p\npop.v.v local.q\nkeep:\n";
  const std::string withQ =
      "pushlocal.v local.q\npushenv end struct\nbody:\n"
      "push.v self.x\npush.d 1\nadd.d.v\npop.v.v self.x\n"
      "push.v self.hp\npush.d 1\nadd.d.v\npop.v.v self.hp\n"
      "end:\npopenv body\n";
  const Outcome mixed = Both(Loop(setUp, pickQ + withQ,
                                  "push.v self.x\npushlocal.v local.p\npush.v stacktop.x\nadd.v.v\n"
                                  "push.v self.hp\nadd.v.v\npushlocal.v local.p\npush.v stacktop.hp\n"
                                  "add.v.v\nret.v\n"));
  EXPECT_FALSE(mixed.threw) << mixed.error;
  EXPECT_EQ(AsDouble(mixed), 3 + 103 + 13 + 1003);

  std::string grow = "pushlocal.v local.i\npushint.e 3\nset.i.v eq\nbf nogrow\n";
  for (int k = 0; k < 16; ++k) {
    grow += "push.d " + std::to_string(k) + "\nconv.d.v\npop.v.v self.g" + std::to_string(k) + "\n";
  }
  grow += "nogrow:\n";
  const Outcome grown = Both(Loop("push.d 1\nconv.d.v\npop.v.v self.hp\n",
                                  "push.v self.hp\npush.d 2\nmul.d.v\npop.v.v self.hp\n" + grow,
                                  "push.v self.hp\npush.v self.g15\nadd.v.v\nret.v\n"));
  EXPECT_FALSE(grown.threw) << grown.error;
  EXPECT_EQ(AsDouble(grown), 64 + 15);
}

// stacktop on the instance: its built-in variable goes through the accessors, its own variable
// through the map; a member the instance does not have stops with the general error.
TEST_F(MemberCacheTest, StacktopOfAnInstance) {
  const std::string body =
      "call.i @@This@@ 0\npush.v stacktop.x\npush.d 2\nadd.d.v\ncall.i @@This@@ 0\n"
      "pop.v.v stacktop.x\n"
      "call.i @@This@@ 0\npush.v stacktop.hp\npushlocal.v local.i\nadd.v.v\ncall.i @@This@@ 0\n"
      "pop.v.v stacktop.hp\n";
  const Outcome o = Both(Loop("push.d 0\nconv.d.v\npop.v.v self.hp\n", body,
                              "push.v self.x\npush.v self.hp\nadd.v.v\nret.v\n"));
  EXPECT_FALSE(o.threw) << o.error;
  EXPECT_EQ(AsDouble(o), 12 + 15);
  const Outcome missing = Both("call.i @@This@@ 0\npush.v stacktop.nothing\nret.v\n");
  EXPECT_TRUE(missing.threw);
}

// Member accesses of a struct held in a local, read where the local lives: the read handed to
// the next store into a local, the value-first store, a member that holds a string, a member
// added by a store, and a target that stops being a struct on pass 4 (the read's error, as the
// general read gives it, on its own line).
TEST_F(MemberCacheTest, StructInALocal) {
  const std::string make =
      "call.i @@NewObject@@ 0\npop.v.v local.p\npush.d 1\nconv.d.v\npushlocal.v local.p\n"
      "pop.v.v stacktop.total\npush.s \"ab\"\nconv.s.v\npushlocal.v local.p\npop.v.v stacktop.name\n"
      "push.s \"c\"\npop.v.s local.u\n";
  const std::string body =
      // p.total += i, the result first in local t
      "pushlocal.v local.p\npush.v stacktop.total\npushlocal.v local.i\nadd.v.v\npop.v.v local.t\n"
      "pushlocal.v local.t\npushlocal.v local.p\npop.v.v stacktop.total\n"
      // p.twice = p.total * 2, the target pushed before the value (pop.i.v)
      "pushlocal.v local.p\npushlocal.v local.p\npush.v stacktop.total\npushint.e 2\nmul.i.v\n"
      "pop.i.v stacktop.twice\n"
      // p.name += "c", the target pushed once and duplicated (where a number lay just before)
      "push.d 5\nconv.d.v\npopz.v\npushlocal.v local.p\ndup.v 0\npush.v stacktop.name\npushlocal.v local.u\n"
      "add.v.v\npop.i.v stacktop.name\n";
  const std::string end =
      "pushlocal.v local.p\npush.v stacktop.name\npush.s \"abcccccc\"\nconv.s.v\nset.v.v eq\n"
      "bf wrong\npushlocal.v local.p\npush.v stacktop.twice\nret.v\n"
      "wrong:\npush.d -1\nconv.d.v\nret.v\n";
  const Outcome o = Both(Loop(make, body, end));
  EXPECT_FALSE(o.threw) << o.error;
  // total = 1 + 0 + 1 + .. + 5 = 16, twice 32; the name "ab" plus six "c"
  EXPECT_EQ(AsDouble(o), 32);

  const std::string turns =
      "pushlocal.v local.i\npushint.e 4\nset.i.v eq\nbf keep\npush.d 7\npop.v.d local.p\nkeep:\n"
      "pushlocal.v local.p\npush.v stacktop.total\npushlocal.v local.i\nadd.v.v\npushlocal.v local.p\n"
      "pop.v.v stacktop.total\n";
  const Outcome broken = Both(Loop(make, turns, "pushlocal.v local.p\nret.v\n"));
  EXPECT_TRUE(broken.threw);
  EXPECT_FALSE(broken.error.empty());
}

// Globals read and written by steps: through push.v and pushglobal, a total kept in a global,
// a string that passes through one, and a read of a global never set (the general error).
TEST_F(MemberCacheTest, GlobalsInALoop) {
  const std::string body =
      "pushglobal.v global.g\npushlocal.v local.i\nadd.v.v\npop.v.v global.g\n"
      "push.v global.g\npushint.e 2\nmul.i.v\npop.v.v global.h\n"
      "push.v global.t\npush.s \"c\"\nadd.s.v\npop.v.v global.t\n";
  const Outcome o = Both(Loop("push.d 1\nconv.d.v\npop.v.v global.g\npush.s \"ab\"\nconv.s.v\n"
                              "pop.v.v global.t\n",
                              body,
                              "push.v global.t\npush.s \"abcccccc\"\nconv.s.v\nset.v.v eq\nbf wrong\n"
                              "push.v global.h\nret.v\nwrong:\npush.d -1\nconv.d.v\nret.v\n"));
  EXPECT_FALSE(o.threw) << o.error;
  EXPECT_EQ(AsDouble(o), 32);  // g = 1 + 0 + .. + 5 = 16
  const Outcome unset = Both(Loop("", "pushglobal.v global.u\npopz.v\n", "pushint.e 0\nret.v\n"));
  EXPECT_TRUE(unset.threw);
  EXPECT_FALSE(unset.error.empty());
}

// Member accesses with too few items on the stack stop with the general error, the steps
// reading nothing below the stack's base.
TEST_F(MemberCacheTest, MemberAccessesOnAnEmptyStack) {
  for (const char* text : {"push.v stacktop.total\nret.v\n",
                           "pop.v.v stacktop.total\npushint.e 0\nret.v\n",
                           "pushint.e 1\npop.i.v stacktop.total\npushint.e 0\nret.v\n",
                           "pop.v.v self.total\npushint.e 0\nret.v\n",
                           "pop.v.v global.total\npushint.e 0\nret.v\n"}) {
    SCOPED_TRACE(text);
    const Outcome o = Both(text);
    EXPECT_TRUE(o.threw);
  }
}

}  // namespace

}  // namespace member_cache_test
