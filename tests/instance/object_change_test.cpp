// The deferred object change: what the instance takes from its new object at once (mask, sprite,
// solid, visible, persistent, and depth in older games only), the pending-change record the
// frame's flush works from, and whether the instance keeps its collision-tree entry.
#include "instance/object_change.h"

#include <gtest/gtest.h>

#include "data/game_image.h"
#include "instance/collision_upkeep.h"
#include "instance/instance_fixture.h"
#include "instance/instance_list.h"
#include "instance/instance_registry.h"
#include "support/object_types.h"

namespace object_change_test {

namespace {

class ObjectChangeTest : public test::InstanceTest {
 protected:
  void SetUp() override {
    InstanceTest::SetUp();
    Object_Init();
    Collision_KeepAllInTree = false;
    Collision_ResetTree();
    g_GameFile.header.newBehaviour = false;
    solid_ = test::DefineObjectType(0, "obj_solid", -1);
    solid_->flags |= kObjectFlagSolid;
    solid_->depth = 10;
    plain_ = test::DefineObjectType(1, "obj_plain", -1);
    plain_->flags |= kObjectFlagVisible | kObjectFlagPersistent;
    plain_->depth = -40;
    plain_->mask = 3;
    plain_->sprite = -1;
    colliding_ = test::DefineObjectType(2, "obj_colliding", -1);
    colliding_->flags |= kObjectFlagCollision;
  }
  void TearDown() override {
    if (made_ != nullptr) {
      Collision_RemoveInstance(made_);
      if (made_->previousObject != nullptr) Object_RemoveInstance(made_->previousObject, made_);
      made_->objectType = nullptr;
      made_->previousObject = nullptr;
    }
    InstanceRegistry_ClearPendingChanges();
    Collision_ResetTree();
    Object_FreeAll();
    g_GameFile.header.newBehaviour = false;
    InstanceTest::TearDown();
  }
  // A solid instance of obj_solid with an entry in the collision tree.
  CInstance* MakeSolidInTree() {
    made_ = Make(5, 5);
    made_->objectType = solid_;
    made_->objectIndex = 0;
    made_->instanceFlags |= kInstanceFlagSolid;
    Object_AddInstance(solid_, made_);
    ActiveList_Append(&list_, made_);  // in a room: the tree takes it
    Collision_InsertInstance(made_);
    Collision_UpdateMovedInstances();
    return made_;
  }
  static bool InTree(const CInstance* i) { return (i->instanceFlags & kInstanceFlagInTree) != 0; }

  CObjectType* solid_ = nullptr;
  CObjectType* plain_ = nullptr;
  CObjectType* colliding_ = nullptr;
  CInstance* made_ = nullptr;
};

TEST_F(ObjectChangeTest, TakesTheNewObjectsSettingsAndWaitsForTheFlush) {
  CInstance* i = MakeSolidInTree();
  ASSERT_TRUE(InTree(i));
  CInstance_ChangeObject(i, 1);
  EXPECT_EQ(i->objectIndex, 1);
  EXPECT_EQ(i->objectType, plain_);
  EXPECT_EQ(i->maskIndex, 3);
  EXPECT_EQ(i->depth, -40.0f) << "an older game takes the object's depth";
  EXPECT_EQ(i->instanceFlags & kInstanceFlagSolid, 0u);
  EXPECT_NE(i->instanceFlags & kInstanceFlagVisible, 0u);
  EXPECT_NE(i->instanceFlags & kInstanceFlagPersistent, 0u);
  EXPECT_NE(i->instanceFlags & kInstanceFlagChangePending, 0u);
  EXPECT_FALSE(InTree(i)) << "not solid, no collision events, not marked";
  // A second change before the flush keeps the first previous object and one pending entry.
  CInstance_ChangeObject(i, 2);
  EXPECT_EQ(i->previousObject, solid_);
  EXPECT_EQ(InstanceRegistry_PendingChangeCount(), 1);
  EXPECT_EQ(InstanceRegistry_PendingChangeAt(0), i);
  EXPECT_EQ(solid_->ownInstances.Count(), 1u) << "the lists change at the flush";
}

TEST_F(ObjectChangeTest, KeepsTheTreeEntryOrDepthWhereAsked) {
  CInstance* i = MakeSolidInTree();
  g_GameFile.header.newBehaviour = true;
  CInstance_ChangeObject(i, 2);
  EXPECT_TRUE(InTree(i)) << "the new object has collision events";
  EXPECT_EQ(i->depth, 0.0f) << "a newer game keeps the instance's depth";
  Collision_KeepAllInTree = true;
  CInstance_ChangeObject(i, 1);
  EXPECT_TRUE(InTree(i)) << "the tree holds every instance";
  // No such object: the pointer goes, the rest stays.
  CInstance_ChangeObject(i, 77);
  EXPECT_EQ(i->objectType, nullptr);
  EXPECT_EQ(i->objectIndex, 77);
  EXPECT_EQ(i->maskIndex, 3);
}

}  // namespace

}  // namespace object_change_test
