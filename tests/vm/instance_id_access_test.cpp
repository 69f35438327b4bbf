// Member access through an instance id held in a local (o.m with o an id): every program runs
// through the decoded handlers and register steps and through the general handlers, and must give
// the same result or the same error, for an id as a reference, a whole number and a real, an id
// no instance has, and instances that walks by id skip or keep.
#include <gtest/gtest.h>

#include <string>

#include "instance/instance_id_map.h"
#include "instance/instance_registry.h"
#include "support/self_instance_world.h"
#include "support/values.h"
#include "support/vm_world.h"
#include "value/builtin_variables.h"
#include "value/instance.h"
#include "value/variable_names.h"
#include "vm/code.h"
#include "vm/world_hooks.h"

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

}  // namespace
