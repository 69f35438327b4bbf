// Copying instances, clean-up, and the re-sort of the active list after an object or depth change.
#include "instance/instance_bookkeeping.h"

#include <vector>

#include "instance/object_types.h"
#include "instance_fixture.h"
#include "support/object_types.h"
#include "value/rvalue.h"
#include "value/var_map.h"

namespace instance_bookkeeping_test {

namespace {

using test::InstanceTest;

// Walks the list from the head and gives back the instances in link order. The size test ends the
// walk after 65 entries, so a list linked into a ring fails the comparison instead of looping for
// ever.
std::vector<CInstance*> Order(const ActiveInstanceList& list) {
  std::vector<CInstance*> out;
  for (CInstance* i = list.head; i != nullptr && out.size() <= 64;
       i = i->listNext) {
    out.push_back(i);
  }
  return out;
}

// The source is given values that differ from those of a new instance before it is copied. The
// destination starts with id 100200, so the id check shows that the copy overwrites it with the
// source's 100123.
TEST_F(InstanceTest, CopyTakesFieldsVariablesPathAndKeepsTheSourceId) {
  const int32_t path = test::OpenPath({{0, 0, 100}, {100, 0, 100}});
  CInstance* src = Make(40, 50, 100123);
  CInstance_SetSpeed(src, 3);
  CInstance_SetDirection(src, 90);
  CInstance_SetImageXScale(src, 2);
  CInstance_SetAlarm(src, 4, 17);
  src->layer = 12;
  src->friction = 0.5f;
  src->instanceFlags |= kInstanceFlagPersistent;
  src->depth = -7;
  // The path begins at (0, 0) but the instance stands at (40, 50), and that position is what the
  // path start getters must return for the copy. The speed 4 and the last argument 3 are read back
  // below as pathSpeed and pathEndAction.
  CInstance_StartPath(src, path, 4, 1, 0, true, 3);
  // One step before the copy, so the comparison covers a path under way and not one that has just
  // been started.
  CInstance_StepPath(src);
  CInstance_SetTimelineIndex(src, 2);
  RValue* var = src->GetSlotRef(3);
  var->kind = kKindReal;
  var->val = 6.5;

  CInstance* dest = Make(0, 0, 100200);
  CInstance_Copy(dest, src, false);
  EXPECT_EQ(dest->id, 100123);
  EXPECT_EQ(dest->x, src->x);
  EXPECT_EQ(dest->y, src->y);
  EXPECT_EQ(dest->depth, -7);
  EXPECT_EQ(dest->xstart, 40);
  EXPECT_EQ(dest->speed, src->speed);
  EXPECT_EQ(dest->direction, src->direction);
  EXPECT_EQ(dest->imageXScale, 2);
  EXPECT_EQ(dest->friction, 0.5f);
  EXPECT_EQ(dest->layer, 12);
  EXPECT_EQ(dest->instanceFlags, src->instanceFlags);
  EXPECT_EQ(dest->alarm[4], 17);

  // On the same path at the same place, path start included.
  const CPathTimelineState sp = CInstance_GetPathState(src);
  const CPathTimelineState dp = CInstance_GetPathState(dest);
  EXPECT_EQ(dp.pathIndex, path);
  EXPECT_EQ(dp.pathPosition, sp.pathPosition);
  EXPECT_EQ(dp.pathSpeed, 4);
  EXPECT_EQ(dp.pathEndAction, 3);
  EXPECT_EQ(dp.timelineIndex, 2);
  EXPECT_EQ(CInstance_GetPathXStart(dest), 40);
  EXPECT_EQ(CInstance_GetPathYStart(dest), 50);
  // Both take one more step. Equal x afterwards shows that the copy holds enough path state of its
  // own to carry on as the source does.
  CInstance_StepPath(src);
  CInstance_StepPath(dest);
  EXPECT_EQ(dest->x, src->x);

  // Variables are the copy's own.
  RValue* copied = dest->FindSlot(3);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->val, 6.5);
  copied->val = 1;
  // The write of 1 through the copy's slot must not reach the source, as it would if both shared
  // one block of variables.
  EXPECT_EQ(src->FindSlot(3)->val, 6.5);
}

TEST_F(InstanceTest, CopyReplacesTheDestinationsOldVariablesAndObjectLists) {
  CObjectType* type = test::DefineObjectType(0, "obj_a", -1);
  CInstance* src = Make(0, 0, 100000);
  src->objectIndex = 0;
  src->objectType = type;
  Object_AddInstance(type, src);

  CInstance* dest = Make(0, 0, 100001);
  // A variable in slot 9 that the source lacks. The copy has to drop it, not merge it with the
  // source's variables.
  RValue* old = dest->GetSlotRef(9);
  old->kind = kKindReal;
  old->val = 2;
  dest->objectIndex = 0;
  dest->objectType = type;
  Object_AddInstance(type, dest);
  CInstance_Copy(dest, src, true);
  EXPECT_EQ(type->ownInstances.Count(), 2u);  // left once, joined once
  EXPECT_EQ(dest->objectType, type);
  EXPECT_FALSE(dest->varMap.HasBlock());  // the source had no variables

  // Both instances leave the type's list before Object_Delete, so the type is not deleted while it
  // still lists them.
  CInstance_Cleanup(dest);
  CInstance_Cleanup(src);
  EXPECT_EQ(type->ownInstances.Count(), 0u);
  Object_Delete(0);
}

// Cleanup is called directly here and not through delete. The queues must let go of the instance
// at that point, while the collector frees the object itself at tear-down.
TEST_F(InstanceTest, CleanupTakesTheInstanceOffEveryList) {
  CInstance* inst = Make();
  InstanceRegistry_AddPendingChange(inst);
  CInstance_Deactivate(inst);
  CInstance_SetPosition(inst, 3, 3);
  CInstance_Cleanup(inst);
  EXPECT_EQ(InstanceRegistry_PendingChangeCount(), 0);
  EXPECT_EQ(InstanceRegistry_PendingActivationCount(), 0);
  EXPECT_EQ(Collision_MovedCount(), 0);
}

TEST_F(InstanceTest, DepthChangeSortsInFrontOfEqualDepths) {
  ActiveInstanceList& list = list_;
  // CInstance_ApplyObjectAndDepthChange takes no list argument, so the list it is to sort has to
  // be made the current one first.
  ActiveList_SetCurrent(&list);
  CInstance* deep = Make(0, 0, 100000);
  CInstance* mid = Make(0, 0, 100001);
  CInstance* near = Make(0, 0, 100002);
  CInstance* mover = Make(0, 0, 100003);
  const float depths[] = {10, 5, 0};
  CInstance* placed[] = {deep, mid, near};
  for (int i = 0; i < 3; ++i) {
    placed[i]->depth = depths[i];
    // The instance is not linked yet at this point; the re-sort also serves to put it into the
    // list.
    ActiveList_ResortByDepth(&list, placed[i]);
  }
  // The list runs from the greatest depth to the least, so 100 goes to the head, before 10, 5 and
  // 0.
  mover->depth = 100;
  ActiveList_ResortByDepth(&list, mover);
  EXPECT_EQ(Order(list), (std::vector<CInstance*>{mover, deep, mid, near}));

  // Depth 5 equals mid's. The mover passes deep, whose depth is 10, and stops just before mid, not
  // after it.
  mover->depth = 5;
  CInstance_ApplyObjectAndDepthChange(mover);
  EXPECT_EQ(Order(list), (std::vector<CInstance*>{deep, mover, mid, near}));
  mover->depth = -3;
  CInstance_ApplyObjectAndDepthChange(mover);
  EXPECT_EQ(Order(list), (std::vector<CInstance*>{deep, mid, near, mover}));
  // Order follows the links from the head and does not read the tail pointer, so that is checked
  // by itself.
  EXPECT_EQ(list.tail, mover);
  EXPECT_EQ(list.count, 4);

  // A deactivated instance keeps its place.
  CInstance_SetDeactivated(deep, true);
  // Sorted by this depth, deep would go behind the mover at -3 and become the tail. It stays at
  // the head because it is deactivated.
  deep->depth = -50;
  CInstance_ApplyObjectAndDepthChange(deep);
  EXPECT_EQ(list.head, deep);

  ActiveList_Unlink(&list, mid);
  ActiveList_Unlink(&list, mid);  // not linked any more: nothing
  EXPECT_EQ(Order(list), (std::vector<CInstance*>{deep, near, mover}));
  // Four less one: the second unlink of mid must not lower the count again.
  EXPECT_EQ(list.count, 3);
}

TEST_F(InstanceTest, ObjectChangeMovesTheInstanceBetweenObjectListsOnce) {
  CObjectType* from = test::DefineObjectType(0, "obj_from", -1);
  CObjectType* to = test::DefineObjectType(1, "obj_to", -1);
  CInstance* inst = Make();
  inst->objectIndex = 0;
  inst->objectType = from;
  Object_AddInstance(from, inst);

  // A depth change alone leaves the object lists as they are.
  CInstance_ApplyObjectAndDepthChange(inst);
  EXPECT_EQ(from->ownInstances.Count(), 1u);

  // A set previousObject marks the object change. Until the call below, objectType still points to
  // the old type while objectIndex already names the new one.
  inst->previousObject = from;
  inst->objectIndex = 1;
  CInstance_ApplyObjectAndDepthChange(inst);
  EXPECT_EQ(from->ownInstances.Count(), 0u);
  EXPECT_EQ(to->ownInstances.Count(), 1u);
  EXPECT_EQ(inst->objectType, to);
  // The mark is cleared once the move is done, so a later call does not take the same change for a
  // new one.
  EXPECT_EQ(inst->previousObject, nullptr);

  CInstance_Cleanup(inst);
  Object_Delete(0);
  Object_Delete(1);
}

}  // namespace

}  // namespace instance_bookkeeping_test
