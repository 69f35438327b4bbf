// Instance motion: speed and direction against hspeed and vspeed, friction and gravity, the moved
// marking of the setters, alarms, the default-draw flag and activation requests.
#include <cmath>
#include <vector>

#include "instance_fixture.h"

namespace instance_motion_test {

namespace {

using test::InstanceTest;

// Scans the list itself, as a check that does not depend on the instance's own OnMovedList. Tests
// that use both show that the two agree.
bool OnMovedList(const CInstance* instance) {
  for (int32_t i = 0; i < Collision_MovedCount(); ++i) {
    if (Collision_MovedAt(i) == instance) return true;
  }
  return false;
}

TEST_F(InstanceTest, SpeedAndDirectionFollowTheVector) {
  struct Row {
    float hspeed, vspeed, speed, direction;
  };
  // Speed is the length of the vector. Direction is in degrees, anticlockwise on a screen whose y
  // grows downwards, so vspeed -2 gives 90 and vspeed 2 gives 270. For (3, -4) the length is 5 and
  // the angle 53.13; for (3, 4) it is 360 - 53.13 = 306.87. A zero vector gives direction 0.
  const Row rows[] = {
      {3, -4, 5, 53.130104f},  {0, 0, 0, 0},   {0, 2, 2, 270},        {0, -2, 2, 90},
      {-1, 0, 1, 180},         {1, 1, 1.4142135f, 315}, {3, 4, 5, 306.8699f}, {-2, -2, 2.828427f, 135},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "h " << row.hspeed << " v " << row.vspeed);
    CInstance* inst = Make();
    CInstance_SetHSpeed(inst, row.hspeed);
    CInstance_SetVSpeed(inst, row.vspeed);
    EXPECT_FLOAT_EQ(inst->speed, row.speed);
    EXPECT_FLOAT_EQ(inst->direction, row.direction);
    // The components are compared exactly: working out speed and direction must not write rounded
    // values back into them.
    EXPECT_EQ(inst->hspeed, row.hspeed);
    EXPECT_EQ(inst->vspeed, row.vspeed);
  }
}

TEST_F(InstanceTest, VectorFollowsSpeedAndDirectionWithNearWholeValuesSnapped) {
  struct Row {
    float speed, direction, hspeed, vspeed;
  };
  // hspeed is speed * cos(direction) and vspeed is -speed * sin(direction). In floating point the
  // cosine of 90 degrees is not quite 0, so without snapping hspeed would be a tiny fraction and
  // the instance would drift sideways.
  const Row rows[] = {
      {5, 90, 0, -5},   {5, 180, -5, 0},  {5, 270, 0, 5},  {5, 0, 5, 0},
      {5, 45, 3.5355339f, -3.5355339f}, {-2, 0, -2, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "speed " << row.speed << " dir " << row.direction);
    CInstance* inst = Make();
    // Direction is set while the instance is still at rest, so it has to be kept at speed 0 for
    // the speed set next to point the right way.
    CInstance_SetDirection(inst, row.direction);
    CInstance_SetSpeed(inst, row.speed);
    // Snapped results are exact, not merely close.
    if (std::nearbyint(row.hspeed) == row.hspeed) {
      EXPECT_EQ(inst->hspeed, row.hspeed);
    } else {
      EXPECT_FLOAT_EQ(inst->hspeed, row.hspeed);
    }
    if (std::nearbyint(row.vspeed) == row.vspeed) {
      EXPECT_EQ(inst->vspeed, row.vspeed);
    } else {
      EXPECT_FLOAT_EQ(inst->vspeed, row.vspeed);
    }
    // Speed keeps its sign: -2 at direction 0 stays -2 and is not turned into 2 at direction 180.
    EXPECT_EQ(inst->speed, row.speed);
  }
}

TEST_F(InstanceTest, DirectionWrapsIntoOneTurn) {
  // Results lie from 0 up to but not including 360. So 720 gives 0, 450 loses one turn to give 90,
  // and -450 gains two to give 270.
  const float rows[][2] = {{-90, 270}, {720, 0}, {450, 90}, {-450, 270}, {359.5f, 359.5f}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row[0]);
    CInstance* inst = Make();
    CInstance_SetDirection(inst, row[0]);
    EXPECT_FLOAT_EQ(inst->direction, row[1]);
  }
}

TEST_F(InstanceTest, FrictionSlowsTowardsZeroAndNeverReverses) {
  struct Row {
    float speed, friction, after;
  };
  // Friction moves speed towards 0 by its amount and stops there: 1 with friction 3 gives 0, not
  // -2, and -5 with friction 2 gives -3. Negative friction speeds the instance up, so 4 with -1
  // gives 5.
  const Row rows[] = {{1, 3, 0}, {0, 3, 0}, {5, 2, 3}, {-5, 2, -3}, {-1, 3, 0}, {4, -1, 5}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "speed " << row.speed << " friction " << row.friction);
    CInstance* inst = Make();
    CInstance_SetSpeed(inst, row.speed);
    inst->friction = row.friction;
    CInstance_ApplyFrictionGravity(inst);
    EXPECT_EQ(inst->speed, row.after);
    EXPECT_EQ(inst->hspeed, row.after);  // direction 0: all of the motion is horizontal
  }
}

TEST_F(InstanceTest, GravityAddsAlongItsDirection) {
  CInstance* inst = Make();
  inst->gravity = 1;  // gravity_direction defaults to 270: downwards
  CInstance_ApplyFrictionGravity(inst);
  EXPECT_FLOAT_EQ(inst->vspeed, 1);
  // The instance was at rest, so its speed and direction have to be worked out again from the new
  // vector after gravity is added.
  EXPECT_EQ(inst->direction, 270);
  EXPECT_EQ(inst->speed, 1);
  CInstance_ApplyFrictionGravity(inst);
  EXPECT_FLOAT_EQ(inst->vspeed, 2);
  EXPECT_EQ(inst->speed, 2);

  CInstance* side = Make();
  side->gravity = 0.5f;
  side->gravityDirection = 0;
  side->friction = 0.25f;
  CInstance_SetSpeed(side, 1);  // friction first: 1 - 0.25, then gravity: + 0.5
  CInstance_ApplyFrictionGravity(side);
  EXPECT_FLOAT_EQ(side->hspeed, 1.25f);
  EXPECT_EQ(side->direction, 0);
}

TEST_F(InstanceTest, SettersMarkMovedOnlyWhenSomethingChanged) {
  CInstance* inst = MakeTracked(10, 20);
  // The flag is cleared first so that a setter that marks the box out of date can be seen to do
  // so.
  inst->instanceFlags &= ~kInstanceFlagBBoxDirty;

  CInstance_SetPosition(inst, 10, 20);
  // Scale 1 and angle 0 are the values a new instance has, so these calls, like the position
  // above, change nothing.
  CInstance_SetImageXScale(inst, 1);
  CInstance_SetImageAngle(inst, 0);
  EXPECT_EQ(inst->instanceFlags & kInstanceFlagBBoxDirty, 0u);
  EXPECT_FALSE(OnMovedList(inst));

  CInstance_SetPosition(inst, 11, 20);
  EXPECT_EQ(inst->x, 11);
  EXPECT_NE(inst->instanceFlags & kInstanceFlagBBoxDirty, 0u);
  CInstance_SetImageYScale(inst, 3);
  // Both the move and the new y scale mark the instance, yet it takes up one place in the list.
  EXPECT_EQ(Collision_MovedCount(), 1);  // listed once however often it moves
  EXPECT_TRUE(OnMovedList(inst));

  Collision_RemoveInstance(inst);
  EXPECT_FALSE(OnMovedList(inst));
}

// Only instances the collision tree may hold are listed: those with an object type that are
// solid or whose object has collision events or is marked for the tree. The box still goes out
// of date for every instance.
TEST_F(InstanceTest, OnlySolidOrCollisionTypedInstancesAreListedAsMoved) {
  // 0x08 is the collision event bit and 0x20 the tree bit. 0x12 sets other bits and neither of
  // these, so with it the solid flag alone decides. Without a type, even a solid instance is not
  // listed.
  const struct {
    const char* what;
    bool hasType;
    uint32_t typeFlags;
    bool solid;
    bool listed;
  } cases[] = {
      {"no type", false, 0, false, false},
      {"no type, solid", false, 0, true, false},
      {"type without collision flags", true, 0x12, false, false},
      {"type without collision flags, solid", true, 0x12, true, true},
      {"type with collision events", true, 0x08, false, true},
      {"type marked for the tree", true, 0x20, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties the moved list, so a row cannot pass or fail because of what an earlier one left
    // there.
    Collision_ResetTree();
    CObjectType type(0);
    type.flags = c.typeFlags;
    CInstance* inst = Make();
    inst->objectType = c.hasType ? &type : nullptr;
    if (c.solid) inst->instanceFlags |= kInstanceFlagSolid;
    inst->instanceFlags &= ~kInstanceFlagBBoxDirty;
    CInstance_SetPosition(inst, 3, 4);
    EXPECT_NE(inst->instanceFlags & kInstanceFlagBBoxDirty, 0u);
    EXPECT_EQ(OnMovedList(inst), c.listed);
    EXPECT_EQ(inst->OnMovedList(), c.listed);
    Collision_RemoveInstance(inst);
    // The type is local to this loop pass, while the instance lives until tear-down. The pointer
    // is dropped here so that it does not outlast the type.
    inst->objectType = nullptr;
  }
}

// Instances leave the moved list one by one, from anywhere in it, and the rest keep their order,
// the one marked last at the head; one marked again, listed or not, goes to the head. 300
// instances, every other one taken off, passes the point where the list closes up its empty
// places.
TEST_F(InstanceTest, TheMovedListHasTheLastMarkedAtItsHeadAsInstancesLeaveIt) {
  Collision_ResetTree();
  std::vector<CInstance*> made;
  for (int32_t i = 0; i < 300; ++i) {
    made.push_back(MakeTracked(0, 0, 100000 + i));
    // Marking puts an instance at the head, so after this loop the list runs from made[299] down
    // to made[0].
    Collision_MarkInstanceMoved(made.back());
  }
  for (size_t i = 0; i < made.size(); i += 2) Collision_RemoveInstance(made[i]);
  // The loop above took off the 150 even places. Without 299 as well, the 149 odd ones from 297
  // down to 1 are left.
  Collision_RemoveInstance(made[299]);
  Collision_MarkInstanceMoved(made[0]);  // taken off before: back at the head
  Collision_MarkInstanceMoved(made[1]);  // listed: moves to the head
  Collision_MarkInstanceMoved(made[1]);  // already at the head: stays
  std::vector<CInstance*> expected = {made[1], made[0]};
  // After made[1] and made[0] come 297, 295 and so on down to 3, which is 148 more and 150 in all.
  // The loop ends with i at 1, so the unsigned index never goes below zero.
  for (size_t i = 297; i >= 3; i -= 2) expected.push_back(made[i]);
  // An assertion that ends the test, because the loop below would otherwise ask for places past
  // the end of a shorter list.
  ASSERT_EQ(Collision_MovedCount(), static_cast<int32_t>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(Collision_MovedAt(static_cast<int32_t>(i)), expected[i]) << "at " << i;
  }
  // Compares the instance's own answer with a scan of the list for all 300, both those still
  // listed and those taken off.
  for (CInstance* instance : made) EXPECT_EQ(instance->OnMovedList(), OnMovedList(instance));
  Collision_ResetTree();
  EXPECT_EQ(Collision_MovedCount(), 0);
  // The reset has to clear the instances' own record as well as the list, or they would claim a
  // place in a list that is empty.
  for (CInstance* instance : made) EXPECT_FALSE(instance->OnMovedList());
}

TEST_F(InstanceTest, DefaultDrawFlagTracksScaleAndAngle) {
  CInstance* inst = Make();
  EXPECT_NE(inst->instanceFlags & kInstanceFlagDefaultDraw, 0u);
  CInstance_SetImageXScale(inst, 2);
  EXPECT_EQ(inst->instanceFlags & kInstanceFlagDefaultDraw, 0u);
  // The flag is worked out again from scale and angle and not just cleared on a change, so going
  // back to scale 1 at angle 0 sets it again.
  CInstance_SetImageXScale(inst, 1);
  EXPECT_NE(inst->instanceFlags & kInstanceFlagDefaultDraw, 0u);
  CInstance_SetImageAngle(inst, 30);
  EXPECT_EQ(inst->instanceFlags & kInstanceFlagDefaultDraw, 0u);
}

TEST_F(InstanceTest, AlarmsOutsideTheTwelveSlotsAreIgnored) {
  CInstance* inst = Make();
  CInstance_SetAlarm(inst, 11, 7);
  CInstance_SetAlarm(inst, 12, 9);
  CInstance_SetAlarm(inst, -1, 9);
  EXPECT_EQ(inst->alarm[11], 7);
  // Slots 0 to 10 still hold -1, the value of an alarm that is not set, so the writes to 12 and -1
  // did not land in any of them.
  for (int32_t n = 0; n < 11; ++n) EXPECT_EQ(inst->alarm[static_cast<size_t>(n)], -1) << n;
}

TEST_F(InstanceTest, PathFieldsAreMadeOnFirstWriteAndPositionsClamp) {
  CInstance* inst = Make();
  EXPECT_EQ(inst->pathTimeline, nullptr);
  // With no path record the getter returns defaults: -1 for no path and no timeline, and a
  // timeline speed of 1.
  const CPathTimelineState defaults = CInstance_GetPathState(inst);
  EXPECT_EQ(defaults.pathIndex, -1);
  EXPECT_EQ(defaults.timelineIndex, -1);
  EXPECT_EQ(defaults.timelineSpeed, 1);
  EXPECT_EQ(inst->pathTimeline, nullptr);  // reading made nothing

  CInstance_SetPathPosition(inst, 1.5f);
  // Stops the test if the write made no record, since the lines below read through the pointer.
  ASSERT_NE(inst->pathTimeline, nullptr);
  // Path positions are held between 0 and 1: 1.5 becomes 1 here, and -3 becomes 0 below.
  EXPECT_EQ(inst->pathTimeline->pathPosition, 1);
  CInstance_SetPathPositionPrevious(inst, -3);
  EXPECT_EQ(inst->pathTimeline->pathPositionPrevious, 0);
  CInstance_SetTimelinePosition(inst, 40);  // unchecked
  EXPECT_EQ(inst->pathTimeline->timelinePosition, 40);
  CInstance_SetPathXStart(inst, 12.5f);
  CInstance_SetPathYStart(inst, -3.25f);
  EXPECT_EQ(CInstance_GetPathXStart(inst), 12.5f);
  EXPECT_EQ(CInstance_GetPathYStart(inst), -3.25f);
}

TEST_F(InstanceTest, DeactivationIsAQueuedRequest) {
  CInstance* inst = MakeTracked();
  CInstance_Deactivate(inst);
  CInstance_Deactivate(inst);
  EXPECT_NE(inst->instanceFlags & kInstanceFlagDeactivated, 0u);
  // The flag is set at once, but the change of lists is left as a request. The second call finds
  // the instance already deactivated and queues no second one.
  EXPECT_EQ(InstanceRegistry_PendingActivationCount(), 1);
  EXPECT_TRUE(InstanceRegistry_ListsChanged());
  // A deactivated instance counts as gone although it still exists and can be activated again.
  EXPECT_TRUE(CInstance_IsGone(inst));

  InstanceRegistry_ClearListsChanged();
  // The moved list is emptied so that finding the instance there below can be put down to the
  // activation.
  Collision_ResetTree();
  CInstance_Activate(inst);
  EXPECT_EQ(inst->instanceFlags & kInstanceFlagDeactivated, 0u);
  EXPECT_TRUE(OnMovedList(inst));
  EXPECT_TRUE(InstanceRegistry_ListsChanged());

  // Already active: no change, no marker.
  InstanceRegistry_ClearListsChanged();
  CInstance_Activate(inst);
  EXPECT_FALSE(InstanceRegistry_ListsChanged());
}

TEST_F(InstanceTest, DeactivatedListMembersQueueOnlyOnActivation) {
  CInstance* kept = Make();
  // The instance is marked as already in the deactivated list. Deactivating it needs no move
  // between lists and so no request, while activating it has to bring it back and does queue one.
  kept->instanceFlags |= kInstanceFlagInDeactivatedList;
  CInstance_Deactivate(kept);
  EXPECT_EQ(InstanceRegistry_PendingActivationCount(), 0);
  CInstance_Activate(kept);
  EXPECT_EQ(InstanceRegistry_PendingActivationCount(), 1);

  CInstance* layered = MakeTracked(0, 0, 100001);
  // Unlike CInstance_Deactivate, this changes the flag without queuing a request, so the count
  // stays at the one left by kept.
  CInstance_SetDeactivated(layered, true);
  EXPECT_NE(layered->instanceFlags & kInstanceFlagDeactivated, 0u);
  EXPECT_EQ(InstanceRegistry_PendingActivationCount(), 1);  // the list is untouched
  CInstance_SetDeactivated(layered, false);
  // Clearing the flag marks the instance as moved, as CInstance_Activate does.
  EXPECT_TRUE(OnMovedList(layered));
}

TEST_F(InstanceTest, ReleasedInstanceLeavesNoRecordBehind) {
  CInstance* inst = Make(1, 2);
  InstanceIdMap_Add(inst);
  CInstance_Deactivate(inst);
  CInstance_SetPosition(inst, 5, 5);
  // The instance is deleted while the id map and the activation queue still refer to it. Deleting
  // must take it out of both, or they would be left with pointers to freed memory.
  delete inst;
  EXPECT_EQ(Instance_FindById(100000), nullptr);
  EXPECT_EQ(InstanceRegistry_PendingActivationCount(), 0);
  EXPECT_EQ(Collision_MovedCount(), 0);
}

}  // namespace

}  // namespace instance_motion_test
