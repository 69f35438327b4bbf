// Clearing a room and the global collision tree: only the room being played owns the tree, so a
// room made or copied during play (room_add, room_duplicate) leaves the running room's entries,
// its objects' tree marks and the all-instances setting as they were; clearing the running room
// itself rebuilds the tree with the marks cleared.
#include <gtest/gtest.h>

#include <vector>

#include "instance/collision_upkeep.h"
#include "instance/instance_registry.h"
#include "instance/instance_state.h"
#include "instance/object_types.h"
#include "platform/thread.h"
#include "room/room.h"
#include "room/room_list.h"
#include "support/object_types.h"
#include "value/gc.h"
#include "value/gc_test_object.h"
#include "value/instance.h"

namespace room_clear_collision_test {

namespace {

class RoomClearCollisionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Thread_MarkMainThread();
    GC_Init();
    InstanceRegistry_Clear();
    Object_Init();
    marked_ = test::DefineObjectType(0, "obj_marked", -1);
    plain_ = test::DefineObjectType(1, "obj_plain", -1);
    Instance_SetLastId(99999);
    room_ = new CRoom();
    Room_SetCurrent(0, room_);
    Collision_ResetTree();
    Collision_KeepAllInTree = false;
  }
  void TearDown() override {
    delete room_;
    Room_FreeAll();
    Collision_KeepAllInTree = false;
    Collision_ResetTree();
    InstanceRegistry_Clear();
    Object_FreeAll();
    EXPECT_EQ(gctest::FreeEverything(), 0);
    CInstance_ForgetPrototype();
  }
  // A game in play: a query has marked one object for the tree and asked for all instances, so
  // both objects' instances have entries.
  void PlaySomeSteps() {
    marked_->flags |= kObjectFlagCollisionTree;
    Collision_KeepAllInTree = true;
    for (int32_t k = 0; k < 3; ++k) {
      room_->CreateInstance(10.0f * static_cast<float>(k), 0, 0);
      room_->CreateInstance(10.0f * static_cast<float>(k), 50, 1);
    }
    Collision_UpdateMovedInstances();
  }
  static int32_t Entries() { return Collision_Tree() == nullptr ? 0 : Collision_Tree()->Validate(); }

  CObjectType* marked_ = nullptr;
  CObjectType* plain_ = nullptr;
  CRoom* room_ = nullptr;
};

TEST_F(RoomClearCollisionTest, RoomsMadeDuringPlayLeaveTheRunningRoomsTreeAlone) {
  PlaySomeSteps();
  ASSERT_EQ(Entries(), 6);
  const CollisionTree* tree = Collision_Tree();
  // Each makes a new room, which its constructor clears.
  const int32_t added = Room_Add();
  ASSERT_GE(Room_Duplicate(added), 0);
  Room_Get(added)->Clear();
  EXPECT_EQ(Collision_Tree(), tree);
  EXPECT_EQ(Entries(), 6);
  EXPECT_NE(marked_->flags & kObjectFlagCollisionTree, 0u);
  EXPECT_TRUE(Collision_KeepAllInTree);
  for (CInstance* i = room_->ActiveFirst(); i != nullptr; i = CRoom::ActiveNext(i)) {
    EXPECT_NE(i->instanceFlags & kInstanceFlagInTree, 0u) << i->id;
  }
}

TEST_F(RoomClearCollisionTest, ClearingTheRunningRoomRebuildsTheTreeWithoutMarks) {
  PlaySomeSteps();
  room_->Clear();
  EXPECT_EQ(Entries(), 0);  // its instances are gone with it
  EXPECT_EQ(marked_->flags & kObjectFlagCollisionTree, 0u);
  // Set once, the all-instances setting stays: later instances of every object still enter.
  EXPECT_TRUE(Collision_KeepAllInTree);
  CInstance* later = room_->CreateInstance(5, 5, 1);
  EXPECT_NE(later->instanceFlags & kInstanceFlagInTree, 0u);
  EXPECT_EQ(Entries(), 1);
}

}  // namespace

}  // namespace room_clear_collision_test
