// Member access through an instance id held in a local (o.m with o an id): every program runs
// through the decoded handlers and register steps and through the general handlers, and must give
// the same result or the same error, for an id as a reference, a whole number and a real, an id
// no instance has, and instances that walks by id skip or keep.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "instance/instance_id_map.h"
#include "instance/instance_registry.h"
#include "support/self_instance_world.h"
#include "support/values.h"
#include "support/vm_world.h"
#include "value/builtin_variables.h"
#include "value/instance.h"
#include "value/variable_names.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/code.h"
#include "vm/world_hooks.h"

namespace instance_id_access_test {

namespace {

// The instances the fixture makes die by the collector only.
const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

using Outcome = test::WayOutcome;

class InstanceIdAccessTest : public test::SelfInstanceWorld {
 protected:
  void SetUp() override {
    SelfInstanceWorld::SetUp();
    saved_ = g_VMWorldHooks;
    g_VMWorldHooks.firstObjectOfTarget = &FindFirstObjectOfTarget;
    g_VMWorldHooks.findInstanceById = &Instance_FindById;
    g_VMWorldHooks.idMapVersion = InstanceIdMap_Version();
    second_ = new CInstance(0, 0, 100002, 3, false);
    room_.Add(second_);  // into the id map too
  }
  void TearDown() override {
    g_VMWorldHooks = saved_;
    SelfInstanceWorld::TearDown();
  }

  // Runs 'text' both ways, each from the second instance's total 5 and self's 1.
  Outcome Both(const std::string& text) {
    return test::RunBothWays(text, self_, [this] {
      for (CInstance* instance : {self_, second_}) {
        RValue v = test::Real(instance == self_ ? 1 : 5);
        Variable_SetOnObject(instance, VariableFindOrAddId("total"), INT32_MIN, &v);
      }
    });
  }

  double Total(CInstance* instance) {
    RValue v;
    RValue_SetUndefined(&v);
    Variable_GetOnObject(instance, VariableFindOrAddId("total"), INT32_MIN, &v, false, false);
    return v.Kind() == kKindReal ? v.val : -999.0;
  }

  VMWorldHooks saved_;
  CInstance* second_ = nullptr;
};

// o = 'target'; for k < 10: o.total = o.total + k, then o.total = o.total * 2 through the id;
// returns o.total.
std::string Updates(const std::string& target) {
  return target + " pop.v.v local.o\n pushint.e 0\n pop.v.i local.k\ntop:\n"
         " pushlocal.v local.k\n pushint.e 10\n set.i.v lt\n bf done\n"
         " pushlocal.v local.o\n push.v stacktop.total\n pushlocal.v local.k\n add.v.v\n"
         " pushlocal.v local.o\n pop.v.v stacktop.total\n"
         " pushlocal.v local.k\n pushint.e 1\n add.i.v\n pop.v.v local.k\n b top\ndone:\n"
         " pushlocal.v local.o\n push.v stacktop.total\n pushint.e 2\n mul.i.v\n"
         " pushlocal.v local.o\n pop.v.v stacktop.total\n"
         " pushlocal.v local.o\n push.v stacktop.total\n ret.v\n";
}

TEST_F(InstanceIdAccessTest, AnIdReachesTheInstanceItNames) {
  struct Row {
    const char* what;
    std::string target;
  };
  const Row rows[] = {
      {"a whole number", " push.i 100002\n conv.i.v\n"},
      {"a real", " push.d 100002.25\n conv.d.v\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Outcome o = Both(Updates(row.target));
    ASSERT_FALSE(o.threw) << o.error;
    EXPECT_EQ(o.Real(), (5 + 45) * 2);
    EXPECT_EQ(Total(second_), (5 + 45) * 2);
    EXPECT_EQ(Total(self_), 1);
  }
  // Self's own id, a reference.
  const Outcome own = Both(Updates(" push.v self.id\n"));
  ASSERT_FALSE(own.threw) << own.error;
  EXPECT_EQ(own.Real(), (1 + 45) * 2);
  EXPECT_EQ(Total(second_), 5);
}

TEST_F(InstanceIdAccessTest, SkippedAndMissingInstancesTakeTheGeneralError) {
  // A destroyed instance is gone to its id; a deactivated one is still found by it.
  second_->instanceFlags |= kInstanceFlagDestroyed;
  const Outcome destroyed = Both(Updates(" push.i 100002\n conv.i.v\n"));
  EXPECT_TRUE(destroyed.threw);
  EXPECT_EQ(destroyed.error, "Unable to find instance for object index 100002");
  EXPECT_EQ(Total(second_), 5);

  second_->instanceFlags &= ~kInstanceFlagDestroyed;
  second_->instanceFlags |= kInstanceFlagDeactivated;
  const Outcome deactivated = Both(Updates(" push.i 100002\n conv.i.v\n"));
  ASSERT_FALSE(deactivated.threw) << deactivated.error;
  EXPECT_EQ(deactivated.Real(), (5 + 45) * 2);
  second_->instanceFlags &= ~kInstanceFlagDeactivated;

  const Outcome missing = Both(Updates(" push.i 100007\n conv.i.v\n"));
  EXPECT_TRUE(missing.threw);
  EXPECT_EQ(missing.error, "Unable to find instance for object index 100007");
}

// What the with test does to the world: world_act(k) in the body of pass k, world_act(100 + k)
// before the with of pass k. Each run's bodies' selves are kept, a list per run.
std::function<void(int32_t)> g_worldAct;
std::vector<std::vector<CInstance*>> g_bodySelves;
void F_WorldAct(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  RValue_SetUndefined(&result);
  if (argc != 1) return;
  const int32_t k = RValueToInt32(&args[0]);
  if (k < 100 && !g_bodySelves.empty()) g_bodySelves.back().push_back(self);
  if (g_worldAct) g_worldAct(k);
}

// for k < 6: world_act(100 + k); with (o) { total += 1; world_act(k) [; then 'leave' on pass
// 2] } with o the id 100002 in a local; returns self's total (self must be back after the loop).
std::string WithPasses(const std::string& leave) {
  return " push.i 100002\n conv.i.v\n pop.v.v local.o\n pushint.e 0\n pop.v.i local.k\ntop:\n"
         " pushlocal.v local.k\n pushint.e 6\n set.i.v lt\n bf done\n"
         " pushlocal.v local.k\n pushint.e 100\n add.i.v\n call.i world_act 1\n popz.v\n"
         " pushlocal.v local.o\n push.i -9\n pushenv wend\nwbody:\n"
         " push.v self.total\n pushint.e 1\n add.i.v\n pop.v.v self.total\n"
         " pushlocal.v local.k\n call.i world_act 1\n popz.v\n" +
         (leave.empty() ? std::string()
                        : " pushlocal.v local.k\n pushint.e 2\n set.i.v eq\n bf stay\n" + leave +
                              "stay:\n") +
         "wend:\n popenv wbody\n"
         " pushlocal.v local.k\n pushint.e 1\n add.i.v\n pop.v.v local.k\n b top\ndone:\n"
         " push.v self.total\n ret.v\n";
}

// A with over one instance by its id keeps what it found between passes: the instance that id
// names is found again when the map or the instance changed in between, whatever the body did.
TEST_F(InstanceIdAccessTest, AWithTargetChangedBetweenPassesIsFoundAfresh) {
  CodeRegisterBuiltin("world_act", F_WorldAct, 1, false);
  auto* third = new CInstance(0, 0, 100002, 3, false);  // the id's next owner
  room_.Add(third);
  InstanceIdMap_Remove(third);
  struct Row {
    const char* what;
    std::string leave;                  // how the body is left on pass 2 (empty: it is not)
    std::function<void(int32_t)> act;   // after pass k's add
    double second, third, result;       // totals after the run (second's from 5, third's 0)
    std::vector<CInstance*> selves;     // the body's self on each pass it ran
    bool countless = false;             // the world keeps no change count of its id map
  };
  const std::vector<CInstance*> s2(2, second_), s3(3, second_), s4(4, second_);
  const Row rows[] = {
      {"the target leaves the map in its own body and a new instance takes its id", "",
       [&](int32_t k) {
         if (k == 1) InstanceIdMap_Remove(second_);
         if (k == 102) InstanceIdMap_Add(third);
       },
       7, 4, 1, {second_, second_, third, third, third, third}},
      {"the target is destroyed in its own body: later passes skip the body", "",
       [&](int32_t k) {
         if (k == 1) second_->instanceFlags |= kInstanceFlagDestroyed;
       },
       7, 0, 1, s2},
      {"deactivated before pass 2, active again before pass 4", "",
       [&](int32_t k) {
         if (k == 102) second_->instanceFlags |= kInstanceFlagDeactivated;
         if (k == 104) second_->instanceFlags &= ~kInstanceFlagDeactivated;
       },
       9, 0, 1, s4},
      {"a break out of the body on pass 2: self is back", " popenv breakout\n b done\n",
       [](int32_t) {}, 8, 0, 1, s3},
      {"an exit from the body on pass 2", " exit.i\n", [](int32_t) {}, 8, 0, 0, s3},
      {"a world without a change count: a new instance takes the id and is found", "",
       [&](int32_t k) {
         if (k == 1) InstanceIdMap_Remove(second_);
         if (k == 102) InstanceIdMap_Add(third);
       },
       7, 4, 1, {second_, second_, third, third, third, third}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    g_VMWorldHooks.idMapVersion =
        row.countless ? VMWorldHooks{}.idMapVersion : InstanceIdMap_Version();
    g_worldAct = row.act;
    g_bodySelves.clear();
    const Outcome o = test::RunBothWays(WithPasses(row.leave), self_, [&] {
      g_bodySelves.emplace_back();
      second_->instanceFlags &= ~(kInstanceFlagDestroyed | kInstanceFlagDeactivated);
      InstanceIdMap_Remove(third);
      InstanceIdMap_Add(second_);
      for (CInstance* instance : {self_, second_, third}) {
        RValue v = test::Real(instance == self_ ? 1 : instance == second_ ? 5 : 0);
        Variable_SetOnObject(instance, VariableFindOrAddId("total"), INT32_MIN, &v);
      }
    });
    ASSERT_FALSE(o.threw) << o.error;
    if (row.result != 0) {
      EXPECT_EQ(o.Real(), row.result);
    }
    EXPECT_EQ(Total(second_), row.second);
    EXPECT_EQ(Total(third), row.third);
    EXPECT_EQ(Total(self_), 1);
    // The decoded run's bodies as the general run's.
    ASSERT_EQ(g_bodySelves.size(), 2u);
    EXPECT_EQ(g_bodySelves[0], row.selves);
    EXPECT_EQ(g_bodySelves[1], row.selves);
  }
  g_worldAct = nullptr;
  second_->instanceFlags &= ~(kInstanceFlagDestroyed | kInstanceFlagDeactivated);
  InstanceIdMap_Remove(third);
  InstanceIdMap_Add(second_);
}

// Two withs in one loop, over self and over the second instance by their ids (in locals a and
// o), six passes: each entry keeps the instance it found, so the decoded run looks each id up
// once however the two alternate.
TEST_F(InstanceIdAccessTest, EachWithEntryKeepsItsOwnTarget) {
  static std::vector<int32_t> lookups;  // per run: findInstanceById calls
  g_VMWorldHooks.findInstanceById = [](int32_t id) {
    ++lookups.back();
    return Instance_FindById(id);
  };
  const std::string text =
      " push.v self.id\n pop.v.v local.a\n push.i 100002\n conv.i.v\n pop.v.v local.o\n"
      " pushint.e 0\n pop.v.i local.k\ntop:\n"
      " pushlocal.v local.k\n pushint.e 6\n set.i.v lt\n bf done\n"
      " pushlocal.v local.a\n push.i -9\n pushenv aend\nabody:\n"
      " push.v self.total\n pushint.e 1\n add.i.v\n pop.v.v self.total\naend:\n popenv abody\n"
      " pushlocal.v local.o\n push.i -9\n pushenv oend\nobody:\n"
      " push.v self.total\n pushint.e 10\n add.i.v\n pop.v.v self.total\noend:\n popenv obody\n"
      " pushlocal.v local.k\n pushint.e 1\n add.i.v\n pop.v.v local.k\n b top\ndone:\n"
      " push.v self.total\n ret.v\n";
  lookups.clear();
  const Outcome o = test::RunBothWays(text, self_, [this] {
    lookups.push_back(0);
    for (CInstance* instance : {self_, second_}) {
      RValue v = test::Real(instance == self_ ? 1 : 5);
      Variable_SetOnObject(instance, VariableFindOrAddId("total"), INT32_MIN, &v);
    }
  });
  ASSERT_FALSE(o.threw) << o.error;
  EXPECT_EQ(o.Real(), 7);
  EXPECT_EQ(Total(second_), 65);
  ASSERT_EQ(lookups.size(), 2u);
  EXPECT_LE(lookups[0], 2);  // the decoded run
}

}  // namespace

}  // namespace instance_id_access_test
