// The collision tree's upkeep on its own: who enters the tree, how moved instances are
// refreshed, the rebuild, the query mode choice, and entries whose flags were rewritten behind
// the upkeep's back. Instances without sprites have point boxes at their positions.
#include "instance/collision_upkeep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "instance/instance_box.h"
#include "instance/instance_fixture.h"
#include "platform/console.h"
#include "support/capture_console.h"
#include "support/object_types.h"

namespace collision_upkeep_test {

namespace {

class CollisionUpkeepTest : public test::InstanceTest {
 protected:
  void SetUp() override {
    InstanceTest::SetUp();
    Object_Init();
    Collision_KeepAllInTree = false;
    Collision_RollbackGame = false;
    Collision_ResetTree();
  }
  void TearDown() override {
    for (CInstance* i : made_) {
      ActiveList_UnlinkFromOwner(i);
      Collision_RemoveInstance(i);
      Object_RemoveInstance(i->objectType, i);
      i->objectType = nullptr;
    }
    Collision_ResetTree();
    Object_FreeAll();
    InstanceTest::TearDown();
  }
  // An instance of 'type' at (x, y), on the type's lists and in the room's list, not yet in the
  // tree.
  CInstance* Of(CObjectType* type, float x, float y) {
    CInstance* i = Make(x, y, 100000 + static_cast<int32_t>(made_.size()));
    i->objectType = type;
    i->objectIndex = type->index;
    Object_AddInstance(type, i);
    ActiveList_Append(&list_, i);
    made_.push_back(i);
    return i;
  }
  // The instances the tree finds in the rectangle, sorted by id.
  static std::vector<CInstance*> InTree(const RTreeRect& rect) {
    std::vector<CInstance*> found;
    if (Collision_Tree() == nullptr) return found;
    Collision_Tree()->Search(rect, [&](CInstance* i) {
      found.push_back(i);
      return true;
    });
    std::sort(found.begin(), found.end(), [](const CInstance* a, const CInstance* b) { return a->id < b->id; });
    return found;
  }
  static int32_t Entries() { return Collision_Tree() == nullptr ? 0 : Collision_Tree()->Validate(); }
  static bool Flagged(const CInstance* i) { return (i->instanceFlags & kInstanceFlagInTree) != 0; }

  std::vector<CInstance*> made_;
};

TEST_F(CollisionUpkeepTest, EligibilityDecidesWhoEntersTheTree) {
  struct Case {
    const char* name;
    uint32_t typeFlags;
    bool solid;
    bool keepAll;
    uint32_t instanceFlags;
    bool rollbackGame;
    bool enters;
  };
  const Case cases[] = {
      {"plain object", kObjectFlagsInitial, false, false, 0, false, false},
      {"collision events", kObjectFlagsInitial | kObjectFlagCollision, false, false, 0, false, true},
      {"marked by a query", kObjectFlagsInitial | kObjectFlagCollisionTree, false, false, 0, false, true},
      {"solid instance", kObjectFlagsInitial, true, false, 0, false, true},
      {"tree holds all", kObjectFlagsInitial, false, true, 0, false, true},
      {"type not constructed", kObjectFlagCollision, false, false, 0, false, false},
      {"destroyed", kObjectFlagsInitial | kObjectFlagCollision, false, false, kInstanceFlagDestroyed, false, false},
      {"deactivated", kObjectFlagsInitial | kObjectFlagCollision, false, false, kInstanceFlagDeactivated, false, false},
      {"managed, no rollback game", kObjectFlagsInitial | kObjectFlagCollision, false, false, kInstanceFlagManaged, false, true},
      {"managed in a rollback game", kObjectFlagsInitial | kObjectFlagCollision, false, false, kInstanceFlagManaged, true, false},
      {"in no room", kObjectFlagsInitial | kObjectFlagCollision, true, true, 0, false, false},
  };
  int32_t index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CObjectType* type = test::DefineObjectType(index++, "obj", -1);
    type->flags = c.typeFlags;
    Collision_KeepAllInTree = c.keepAll;
    Collision_RollbackGame = c.rollbackGame;
    CInstance* i = Of(type, 10.0f * static_cast<float>(index), 5);
    i->instanceFlags |= c.instanceFlags | (c.solid ? kInstanceFlagSolid : 0u);
    if (std::string(c.name) == "in no room") ActiveList_Unlink(&list_, i);
    const int32_t before = Entries();
    Collision_InsertInstance(i);
    EXPECT_EQ(Flagged(i), c.enters);
    EXPECT_EQ(Entries(), before + (c.enters ? 1 : 0));
    EXPECT_EQ(InTree({i->x, i->y, i->x, i->y}).size(), c.enters ? 1u : 0u);
    Collision_RemoveInstance(i);
    EXPECT_EQ(Entries(), before);
    Collision_KeepAllInTree = false;
    Collision_RollbackGame = false;
  }
}

TEST_F(CollisionUpkeepTest, MovedInstancesAreFoundAtTheirNewBoxesOnlyAfterTheRefresh) {
  CObjectType* type = test::DefineObjectType(0, "obj_mover", -1);
  type->flags |= kObjectFlagCollision;
  CInstance* a = Of(type, 10, 10);
  CInstance* b = Of(type, 50, 50);
  Collision_InsertInstance(a);
  Collision_InsertInstance(b);
  CInstance_SetPosition(a, 100, 100);
  CInstance_SetPosition(b, 200, 200);
  ASSERT_EQ(Collision_MovedCount(), 2);
  EXPECT_EQ(Collision_MovedAt(0), b);  // the one marked last at the head
  EXPECT_EQ(InTree({9, 9, 11, 11}), std::vector<CInstance*>{a});  // still the old entries
  Collision_UpdateMovedInstances();
  EXPECT_EQ(Collision_MovedCount(), 0);
  EXPECT_TRUE(InTree({9, 9, 11, 11}).empty());
  EXPECT_EQ(InTree({99, 99, 101, 101}), std::vector<CInstance*>{a});
  EXPECT_EQ(InTree({199, 199, 201, 201}), std::vector<CInstance*>{b});
  EXPECT_EQ(Entries(), 2);
  // Both have collision events: each marking also put them on the check list.
  ASSERT_EQ(Collision_CheckCount(), 2);
  EXPECT_EQ(Collision_CheckAt(0), b);
  EXPECT_EQ(Collision_CheckAt(1), a);
}

TEST_F(CollisionUpkeepTest, RemovalFindsTheEntryWhateverTheFlagsSay) {
  // Room start clears the in-tree flag of a carried instance after entering it, and an
  // instance copy takes over its source's flags: neither may leave an entry behind for an
  // instance that is then freed, nor add a second one.
  CObjectType* type = test::DefineObjectType(0, "obj_solid", -1);
  CInstance* carried = Of(type, 10, 10);
  CInstance* copy = Of(type, 20, 20);
  carried->instanceFlags |= kInstanceFlagSolid;
  copy->instanceFlags |= kInstanceFlagSolid;
  Collision_InsertInstance(carried);
  carried->instanceFlags &= ~kInstanceFlagInTree;
  copy->instanceFlags |= kInstanceFlagInTree;  // a flag without an entry
  Collision_InsertInstance(carried);            // entered again: still one entry
  EXPECT_EQ(Entries(), 1);
  carried->instanceFlags &= ~kInstanceFlagInTree;
  Collision_RemoveInstance(carried);
  EXPECT_EQ(Entries(), 0);
  Collision_InsertInstance(copy);
  EXPECT_EQ(Entries(), 1);
  Collision_RemoveInstance(copy);
  EXPECT_EQ(Entries(), 0);
  EXPECT_FALSE(Flagged(copy));
  // A deleted tree forgets its entries: removal afterwards touches nothing.
  Collision_InsertInstance(carried);
  Collision_DeleteTree();
  Collision_RemoveInstance(carried);
  EXPECT_FALSE(Flagged(carried));
  EXPECT_EQ(Collision_Tree(), nullptr);
}

TEST_F(CollisionUpkeepTest, RebuildEntersTheActiveListFromItsTail) {
  CObjectType* events = test::DefineObjectType(0, "obj_events", -1);
  events->flags |= kObjectFlagCollision;
  CObjectType* marked = test::DefineObjectType(1, "obj_marked", -1);
  marked->flags |= kObjectFlagCollisionTree;
  CObjectType* plain = test::DefineObjectType(2, "obj_plain", -1);
  CInstance* e = Of(events, 1, 1);
  CInstance* m = Of(marked, 2, 2);
  CInstance* p = Of(plain, 3, 3);
  CInstance* off = Of(events, 4, 4);
  off->instanceFlags |= kInstanceFlagDeactivated;
  for (CInstance* i : {e, m, p, off}) ActiveList_Append(&list_, i);  // tail: off
  CInstance* stale = Of(events, 5, 5);
  stale->instanceFlags |= kInstanceFlagInTree;
  ActiveInstanceList deactivated;
  ActiveList_Append(&deactivated, stale);
  ActiveList_SetCurrentLists({.active = &list_, .deactivated = &deactivated});

  Collision_RebuildTree(&list_, true);
  EXPECT_EQ(marked->flags & kObjectFlagCollisionTree, 0u);  // marks cleared first
  // The marked type lost its mark before the walk reached it; the deactivated one is excluded.
  EXPECT_EQ(InTree({0, 0, 10, 10}), std::vector<CInstance*>{e});
  EXPECT_FALSE(Flagged(stale));
  // Walked from the tail: the active list's head was marked last, so it leads the moved list.
  ASSERT_EQ(Collision_MovedCount(), 2);
  EXPECT_EQ(Collision_MovedAt(0), e);
  EXPECT_EQ(Collision_MovedAt(1), off);

  marked->flags |= kObjectFlagCollisionTree;
  Collision_RebuildTree(&list_, false);
  EXPECT_EQ(InTree({0, 0, 10, 10}), (std::vector<CInstance*>{e, m}));
  ActiveList_Unlink(&deactivated, stale);
  ActiveList_SetCurrent(nullptr);
}

// Once the tree holds every instance, a rebuild that clears the objects' query marks still enters
// instances of unmarked objects; their later moves must reach the tree all the same.
TEST_F(CollisionUpkeepTest, EntriesOfUnmarkedObjectsFollowTheirMovesAfterARebuild) {
  CObjectType* plain = test::DefineObjectType(0, "obj_plain", -1);
  CInstance* p = Of(plain, 10, 10);
  ActiveList_SetCurrentLists({.active = &list_});
  Collision_KeepAllInTree = true;
  Collision_RebuildTree(&list_, true);
  Collision_UpdateMovedInstances();
  ASSERT_EQ(plain->flags & kObjectFlagCollisionTree, 0u);
  ASSERT_EQ(InTree({9, 9, 11, 11}), std::vector<CInstance*>{p});
  CInstance_SetPosition(p, 300, 300);
  EXPECT_EQ(Collision_MovedCount(), 1);
  Collision_UpdateMovedInstances();
  EXPECT_TRUE(InTree({9, 9, 11, 11}).empty()) << "the entry kept its old box";
  EXPECT_EQ(InTree({299, 299, 301, 301}), std::vector<CInstance*>{p});
  ActiveList_SetCurrent(nullptr);
}

TEST_F(CollisionUpkeepTest, QueriesChooseBetweenTheTreeAndADirectWalk) {
  CObjectType* parent = test::DefineObjectType(0, "obj_parent", -1);
  CObjectType* child = test::DefineObjectType(1, "obj_child", 0);
  CObjectType* lone = test::DefineObjectType(2, "obj_lone", -1);
  CObjectType* none = test::DefineObjectType(3, "obj_none", -1);
  CObjectType* solid = test::DefineObjectType(4, "obj_solid", -1);
  (void)none;
  // Solid instances until the tree is two levels high.
  int32_t solids = 0;
  while (Collision_Tree() == nullptr || Collision_Tree()->Height() < 2) {
    CInstance* s = Of(solid, static_cast<float>(solids++) * 3.0f, 0);
    s->instanceFlags |= kInstanceFlagSolid;
    Collision_InsertInstance(s);
  }
  CInstance* lonely = Of(lone, 500, 500);
  CInstance* p = Of(parent, 600, 600);
  CInstance* c = Of(child, 700, 700);

  CObjectType* out = nullptr;
  EXPECT_EQ(Collision_GetTreeForObject(100005, &out), 2);  // an instance id
  EXPECT_EQ(Collision_GetTreeForObject(3, &out), -1);      // no instances
  EXPECT_EQ(out, none);
  EXPECT_EQ(Collision_GetTreeForObject(50, &out), -1);     // no such object
  // One instance against a tree two levels high: walked directly, the object left unmarked.
  EXPECT_EQ(Collision_GetTreeForObject(2, &out), 2);
  EXPECT_EQ(lone->flags & kObjectFlagCollisionTree, 0u);
  EXPECT_FALSE(Flagged(lonely));
  // The parent, whose instances include its child's: both types marked, both instances entered.
  EXPECT_EQ(Collision_GetTreeForObject(0, &out), 1);
  EXPECT_EQ(out, parent);
  EXPECT_NE(parent->flags & kObjectFlagCollisionTree, 0u);
  EXPECT_NE(child->flags & kObjectFlagCollisionTree, 0u);
  EXPECT_EQ(InTree({590, 590, 710, 710}), (std::vector<CInstance*>{p, c}));
  EXPECT_EQ(Collision_GetTreeForObject(0, &out), 1);  // marked now: nothing more to enter
  EXPECT_EQ(Entries(), solids + 2);
  // All instances: every type's instances enter, and so does every later one.
  EXPECT_EQ(Collision_GetTreeForObject(-3, &out), 1);
  EXPECT_TRUE(Collision_KeepAllInTree);
  EXPECT_EQ(Entries(), solids + 2);  // the lone instance has no collision sprite: it waits for a move
  CInstance* later = Of(none, 800, 800);
  Collision_InsertInstance(later);
  EXPECT_TRUE(Flagged(later));
  CInstance_SetPosition(lonely, 501, 501);
  Collision_UpdateMovedInstances();
  EXPECT_EQ(InTree({-1, -1, 1000, 1000}).size(), static_cast<size_t>(solids + 4));
}

TEST_F(CollisionUpkeepTest, QueryTargetsAcceptTheirInstancesAndSayWhenTheyAreOddNegatives) {
  CObjectType* parent = test::DefineObjectType(0, "obj_parent", -1);
  test::DefineObjectType(1, "obj_child", 0);
  CObjectType* other = test::DefineObjectType(2, "obj_other", -1);
  CInstance* p = Of(parent, 0, 0);
  CInstance* c = Of(Object_Get(1), 0, 0);
  CInstance* o = Of(other, 0, 0);
  CInstance* gone = Of(other, 0, 0);
  gone->instanceFlags |= kInstanceFlagDeferredDestroy;
  struct Case {
    int32_t target;
    const CInstance* candidate;
    bool accepted;
    bool message;
  };
  const Case cases[] = {
      {-3, o, true, false},
      {-3, gone, false, false},   // gone to every query, whatever the target
      {0, p, true, false},
      {0, c, true, false},        // a child's instance counts for its parent
      {1, p, false, false},
      {2, c, false, false},
      {c->id, c, true, false},
      {c->id, p, false, false},
      {-1, o, false, true},       // compared as an object index after the message
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "target " << k.target << ", candidate " << k.candidate->id);
    test::ConsoleCapture runtime(g_pRuntimeConsole);
    EXPECT_EQ(Collision_AcceptsTarget(k.candidate, k.target, "not sure if this should happen\n"), k.accepted);
    EXPECT_EQ(runtime.text, k.message ? "not sure if this should happen\n" : "");
  }
}

TEST_F(CollisionUpkeepTest, TreeQueriesCountWithoutACallbackAndStopWhenItSaysSo) {
  CObjectType* type = test::DefineObjectType(0, "obj_solid", -1);
  for (int32_t k = 0; k < 10; ++k) {
    CInstance* i = Of(type, static_cast<float>(k), static_cast<float>(k));
    i->instanceFlags |= kInstanceFlagSolid;
    Collision_InsertInstance(i);
  }
  EXPECT_EQ(Collision_QueryArea({2, 2, 5, 5}, nullptr, nullptr), 4);
  EXPECT_EQ(Collision_QueryArea({2, 2, 5, 5}, [](CInstance*, void*) { return false; }, nullptr), 1);
  // The diagonal line meets the pixel boxes of points at 0..9 (each reaches one pixel on).
  EXPECT_EQ(Collision_QueryLine(0, 0, 9.5f, 9.5f, nullptr, nullptr), 10);
  int32_t seen = 0;
  EXPECT_EQ(Collision_QueryLine(0, 0, 9.5f, 9.5f,
                                [](CInstance*, void* n, const RTreeRect&) { return ++*static_cast<int32_t*>(n) < 3; },
                                &seen),
            3);
  Collision_DeleteTree();
  EXPECT_EQ(Collision_QueryArea({2, 2, 5, 5}, nullptr, nullptr), 0);  // no tree: nothing found
}

}  // namespace

}  // namespace collision_upkeep_test
