// The lifecycle and activation commands against a current room without a data file: answers
// when creation fails with errors suppressed, deferred destroys of rollback-managed instances,
// the region rule on boxes and points, and when the cached instance lists are rebuilt.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game/run_flow.h"
#include "instance/instance_registry.h"
#include "platform/thread.h"
#include "instance/instance_state.h"
#include "instance/object_types.h"
#include "room/activation.h"
#include "room/instance_commands.h"
#include "room/room.h"
#include "room/room_list.h"
#include "support/object_types.h"
#include "value/gc.h"
#include "value/gc_test_object.h"
#include "value/instance.h"
#include "vm/errors.h"

namespace {

class InstanceCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedHooks_ = g_RoomHooks;
    Thread_MarkMainThread();
    GC_Init();
    InstanceRegistry_Clear();
    Object_Init();
    test::DefineObjectType(0, "obj_a", -1);
    test::DefineObjectType(1, "obj_b", 0);
    Instance_SetLastId(99999);
    room_ = new CRoom();
    Room_SetCurrent(0, room_);
    Activation_MarkListsStale();
  }
  void TearDown() override {
    delete room_;
    InstanceRegistry_Clear();
    Object_FreeAll();
    Run_SetRollbackActive(0);
    Run_SetRollbackFrame(0);
    g_RoomHooks = savedHooks_;
    g_RollbackBeforeStartCounter = 0;
    g_SuppressErrors = false;
    g_ErrorRaised = false;
    Activation_MarkListsStale();
    EXPECT_EQ(gctest::FreeEverything(), 0);
    CInstance_ForgetPrototype();
  }

  static bool Deactivated(const CInstance* i) {
    return (i->instanceFlags & kInstanceFlagDeactivated) != 0;
  }
  static bool Listed(const std::vector<CInstance*>& list, const CInstance* i) {
    return std::find(list.begin(), list.end(), i) != list.end();
  }

  CRoom* room_ = nullptr;
  RoomHooks savedHooks_;
};

TEST_F(InstanceCommandsTest, FailedCreationAnswersNullAndTakesNoId) {
  g_SuppressErrors = true;
  const int32_t before = Instance_GetLastId();
  EXPECT_EQ(Command_InstanceCreateDepth(99, 0, 0, 0, nullptr, nullptr), nullptr);
  EXPECT_TRUE(g_ErrorRaised);
  g_ErrorRaised = false;
  EXPECT_EQ(Command_InstanceCreateLayerById(0, 0, 0, 4321, nullptr, nullptr), nullptr);
  EXPECT_FALSE(g_ErrorRaised);  // a console line only
  EXPECT_EQ(Command_InstanceCreateLayer(0, 0, 0, "none", nullptr, nullptr), nullptr);
  EXPECT_TRUE(g_ErrorRaised);
  EXPECT_EQ(Instance_GetLastId(), before);
  EXPECT_EQ(room_->ActiveCount(), 0);

  Room_SetCurrent(-1, nullptr);
  EXPECT_EQ(Command_InstanceCreate(0, 0, 0), nullptr);
  Room_SetCurrent(0, room_);
}

TEST_F(InstanceCommandsTest, CreationMarksCreatedAndCopyTakesTheNextIdOffItsLayer) {
  CInstance* a = Command_InstanceCreateDepth(0, 5, 6, 3, nullptr, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->id, 100000);
  EXPECT_EQ(a->depth, 3.0f);
  EXPECT_NE(a->instanceFlags & kInstanceFlagCreated, 0u);
  const int32_t copy = Command_InstanceCopy(a, false);
  EXPECT_EQ(copy, 100001);
  CInstance* c = Instance_FindById(copy);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->x, 5.0f);
  EXPECT_EQ(c->objectIndex, 0);
  EXPECT_EQ(Object_Get(0)->ownInstances.Count(), 2u);  // the copy joins its object once
  EXPECT_EQ(room_->ActiveCount(), 2);
}

TEST_F(InstanceCommandsTest, DestroyCountsOnceAndManagedInstancesWaitInARollbackSession) {
  CInstance* plain = Command_InstanceCreateDepth(0, 0, 0, 0, nullptr, nullptr);
  CInstance* managed = Command_InstanceCreateDepth(0, 0, 0, 0, nullptr, nullptr);
  CInstance* quick = Command_InstanceCreateDepth(0, 0, 0, 0, nullptr, nullptr);
  managed->instanceFlags |= kInstanceFlagManaged;
  quick->instanceFlags |= kInstanceFlagManaged;
  Run_SetRollbackActive(1);
  Run_SetRollbackFrame(12);

  Instance_Destroy(plain, plain, plain->id, true, false);
  Instance_Destroy(plain, plain, plain->id, true, false);
  EXPECT_EQ(InstanceRegistry_DestroyedCount(), 1);

  struct Row {
    bool runDestroyEvent;
    bool twice;
  };
  for (const Row& row : {Row{false, false}, Row{true, true}}) {
    SCOPED_TRACE(row.runDestroyEvent);
    managed->instanceFlags &= ~(kInstanceFlagDeferredDestroy | kInstanceFlagDeferredDestroyEvent);
    InstanceRegistry_SetDeferredDestroyCount(0);
    Instance_Destroy(plain, plain, managed->id, row.runDestroyEvent, false);
    if (row.twice) Instance_Destroy(plain, plain, managed->id, row.runDestroyEvent, false);
    EXPECT_NE(managed->instanceFlags & kInstanceFlagDeferredDestroy, 0u);
    EXPECT_EQ((managed->instanceFlags & kInstanceFlagDeferredDestroyEvent) != 0,
              row.runDestroyEvent);
    EXPECT_EQ(managed->instanceFlags & kInstanceFlagDestroyed, 0u);
    EXPECT_EQ(managed->deferredDestroyFrame, 12);
    EXPECT_EQ(InstanceRegistry_DeferredDestroyCount(), 1);
  }
  // Immediate destroys are not deferred.
  Instance_Destroy(plain, plain, quick->id, true, true);
  EXPECT_NE(quick->instanceFlags & kInstanceFlagDestroyed, 0u);
  EXPECT_EQ(InstanceRegistry_DestroyedCount(), 2);
}

TEST_F(InstanceCommandsTest, RegionRuleOnPointBoxes) {
  // Instances without sprite or mask: their box is their position.
  struct Row {
    float x, y;
    bool inside;
    bool deactivated;
  };
  const Row rows[] = {
      {50, 50, true, true},     {100, 100, true, true},   // on the corner: touching
      {100.5f, 50, true, false}, {-1, 50, true, false},
      {50, 50, false, false},   {100.5f, 50, false, true}, {50, 101, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.x << "," << row.y << " inside " << row.inside);
    CInstance* i = Command_InstanceCreateDepth(0, row.x, row.y, 0, nullptr, nullptr);
    Command_DeactivateRegion(nullptr, 0, 0, 100, 100, row.inside, false);
    EXPECT_EQ(Deactivated(i), row.deactivated);
    // The activation twin with the same region gives the instance back.
    Command_ActivateRegion(0, 0, 100, 100, row.inside);
    EXPECT_FALSE(Deactivated(i));
    Instance_Destroy(nullptr, nullptr, i->id, false, true);
    room_->ProcessPendingInstances(false);
  }
}

TEST_F(InstanceCommandsTest, CachedListsFollowTheirStaleMarks) {
  CInstance* a = Command_InstanceCreateDepth(0, 0, 0, 0, nullptr, nullptr);
  EXPECT_TRUE(Listed(Instance_GetActiveList(), a));
  CInstance* b = Command_InstanceCreateDepth(1, 0, 0, 0, nullptr, nullptr);
  EXPECT_FALSE(Listed(Instance_GetActiveList(), b));  // creation marks nothing
  Activation_MarkListsStale();
  EXPECT_TRUE(Listed(Instance_GetActiveList(), b));

  // A deactivated instance is only deactivated; once destroyed it leaves the deactivated list
  // when that list is marked by the destroy.
  Command_DeactivateObject(nullptr, nullptr, 1);
  EXPECT_TRUE(Listed(Instance_GetDeactivatedList(), b));
  EXPECT_FALSE(Listed(Instance_GetActiveList(), b));
  Command_InstanceDestroy(b);
  EXPECT_FALSE(Listed(Instance_GetDeactivatedList(), b));
  room_->ProcessPendingInstances(false);

  // An object target reaches descendants; activate_all clears the flag at once.
  CInstance* c = Command_InstanceCreateDepth(1, 0, 0, 0, nullptr, nullptr);
  Command_DeactivateObject(nullptr, nullptr, 0);
  EXPECT_TRUE(Deactivated(a));
  EXPECT_TRUE(Deactivated(c));
  Command_ActivateAll();
  EXPECT_FALSE(Deactivated(a));
  EXPECT_FALSE(Deactivated(c));
  EXPECT_GE(InstanceRegistry_PendingActivationCount(), 2);
}

}  // namespace
