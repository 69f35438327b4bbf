// The look-ups of the collision queries that games reach only through other subsystems' lists:
// instance_number's count of instances whose object change or activation is still pending this
// frame, and the tie rule of instance_nearest and instance_furthest.
#include <gtest/gtest.h>

#include <vector>

#include "instance/collision_queries.h"
#include "instance/instance_id_map.h"
#include "instance/instance_list.h"
#include "instance/instance_registry.h"
#include "instance/object_types.h"
#include "instance_fixture.h"
#include "support/object_types.h"
#include "value/instance.h"

namespace collision_queries_test {

namespace {

class CollisionQueriesTest : public test::InstanceTest {
 protected:
  void SetUp() override {
    InstanceTest::SetUp();
    Object_Init();
    parent_ = test::DefineObjectType(0, "obj_parent", -1);
    child_ = test::DefineObjectType(1, "obj_child", 0);
    other_ = test::DefineObjectType(2, "obj_other", -1);
    ActiveList_SetCurrent(&list_);
  }
  void TearDown() override {
    for (CInstance* i : made_) {
      if (i->objectType != nullptr) Object_RemoveInstance(i->objectType, i);
      i->objectType = nullptr;
    }
    Object_FreeAll();
    InstanceTest::TearDown();
  }
  // An instance of 'type' at (x, y) on the type's lists and the room's active list.
  CInstance* Of(CObjectType* type, float x, float y) {
    CInstance* i = Make(x, y, 100001 + static_cast<int32_t>(made_.size()));
    i->objectType = type;
    i->objectIndex = type->index;
    Object_AddInstance(type, i);
    ActiveList_Append(&list_, i);
    InstanceIdMap_Add(i);
    made_.push_back(i);
    return i;
  }
  CObjectType* parent_ = nullptr;
  CObjectType* child_ = nullptr;
  CObjectType* other_ = nullptr;
  std::vector<CInstance*> made_;
};

TEST_F(CollisionQueriesTest, InstanceNumberCountsPendingChangesAndActivations) {
  Of(parent_, 0, 0);
  Of(child_, 0, 0);
  CInstance* gone = Of(child_, 0, 0);
  gone->instanceFlags |= kInstanceFlagDestroyed;
  CInstance* changing = Of(other_, 0, 0);  // becoming a child: counted from the pending list
  changing->instanceFlags |= kInstanceFlagChangePending;
  changing->objectIndex = 1;
  InstanceRegistry_AddPendingChange(changing);
  // Activated this frame but still on the deactivated list: counted from the activation list.
  CInstance* waking = Make(0, 0, 100010);
  waking->objectIndex = 0;
  waking->instanceFlags = kInstanceFlagInDeactivatedList;
  InstanceRegistry_AddPendingActivation(waking);
  // Pending activation that already left the deactivated list: not counted from that list.
  CInstance* awake = Make(0, 0, 100011);
  awake->objectIndex = 0;
  InstanceRegistry_AddPendingActivation(awake);

  const struct {
    const char* what;
    int32_t target;
    int32_t want;
  } rows[] = {
      {"parent: own, child, pending change, activation", 0, 4},
      {"child: own, pending change", 1, 2},
      {"other: the one waiting for its change is not counted", 2, 0},
      {"all: the room's active list, the destroyed one left out", -3, 3},
      {"an id", 100002, 1},
      {"a destroyed id", 100003, 0},
      {"no such object", 50, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(Command_InstanceNumber(r.target), r.want);
  }
  ActiveList_SetCurrent(nullptr);
  EXPECT_EQ(Command_InstanceNumber(0), 0);  // no room
  InstanceRegistry_ClearPendingChanges();
  InstanceRegistry_ClearPendingActivations();
}

TEST_F(CollisionQueriesTest, NearestAndFurthestKeepTheFirstOfEqualDistances) {
  CInstance* a = Of(parent_, 10, 0);
  CInstance* b = Of(child_, 0, 10);
  CInstance* c = Of(other_, -10, 0);
  CInstance* near = Of(other_, 3, 4);
  // Walk order is the active list from its tail, the last appended first: near, c, b, a.
  EXPECT_EQ(Command_InstanceNearest(0, 0, -3), near);
  EXPECT_EQ(Command_InstanceFurthest(0, 0, -3), c);
  EXPECT_EQ(Command_InstanceFurthest(0, 0, 2), c);
  EXPECT_EQ(Command_InstanceNearest(0, 0, 0), a);  // parent's list: a, then the child b
  EXPECT_EQ(Command_InstanceNearest(0, 0, near->id), nullptr);
  c->instanceFlags |= kInstanceFlagDeactivated;
  EXPECT_EQ(Command_InstanceFurthest(0, 0, -3), b);
  ActiveList_SetCurrent(nullptr);
  EXPECT_EQ(Command_InstanceNearest(0, 0, -3), nullptr);
}

}  // namespace

}  // namespace collision_queries_test
