// Boxes refreshed by the collision tests while a tree search runs them on its candidates: the
// search still meets every entry, and the tree takes the new boxes at its next refresh. The
// instances belong to a plain object in a tree that holds every instance, so their moves do not
// list them and their boxes are still out of date when a query meets them.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "instance/collision_tests.h"
#include "instance/collision_upkeep.h"
#include "instance/instance_fixture.h"
#include "instance/instance_sprite.h"
#include "sprite/sprite.h"
#include "sprite/sprite_list.h"
#include "support/object_types.h"

namespace collision_refresh_test {

namespace {

class CollisionRefreshTest : public test::InstanceTest {
 protected:
  void SetUp() override {
    InstanceTest::SetUp();
    Object_Init();
    Collision_ResetTree();
    Sprite_SetSlotCount(1);
    auto s = std::make_unique<CSprite>();
    s->width = s->height = 16;
    s->num_subimages = 1;
    s->bbox_right = s->bbox_bottom = 15;
    s->use_mask = false;
    Sprite_SetSlot(0, std::move(s), "block");
  }
  void TearDown() override {
    for (CInstance* i : made_) {
      Collision_RemoveInstance(i);
      Object_RemoveInstance(i->objectType, i);
      i->objectType = nullptr;
    }
    Collision_KeepAllInTree = false;
    Collision_ResetTree();
    Object_FreeAll();
    Sprite_Init();
    InstanceTest::TearDown();
  }
  // The instances the tree finds in the rectangle.
  static int32_t Found(float x1, float y1, float x2, float y2) {
    return Collision_Tree()->Search(RTreeRect_Normalise(x1, y1, x2, y2),
                                    [](CInstance*) { return true; });
  }
  std::vector<CInstance*> made_;
};

TEST_F(CollisionRefreshTest, ASearchMeetsEveryEntryWhileItsCandidatesRefresh) {
  CObjectType* type = test::DefineObjectType(0, "obj_plain", -1);
  Collision_KeepAllInTree = true;
  constexpr int kCount = 200;  // enough for a tree of several levels
  for (int k = 0; k < kCount; ++k) {
    CInstance* i = Make(static_cast<float>(k % 20) * 20, static_cast<float>(k / 20) * 20,
                        100000 + k);
    i->objectType = type;
    Object_AddInstance(type, i);
    ActiveList_Append(&list_, i);
    CInstance_SetSpriteIndex(i, 0);
    Collision_InsertInstance(i);
    made_.push_back(i);
  }
  Collision_UpdateMovedInstances();
  ASSERT_EQ(Found(-1000, -1000, 2000, 2000), kCount);
  for (CInstance* i : made_) CInstance_SetPosition(i, i->x + 1000, i->y + 7);
  int visited = 0, hits = 0;
  Collision_Tree()->Search(RTreeRect_Normalise(-1000, -1000, 3000, 3000), [&](CInstance* c) {
    ++visited;
    hits += CInstance_CollideRect(c, -1000, -1000, 3000, 3000, false) ? 1 : 0;
    return true;
  });
  EXPECT_EQ(visited, kCount);
  EXPECT_EQ(hits, kCount);
  // The next refresh puts every refreshed box into the tree.
  Collision_UpdateMovedInstances();
  EXPECT_EQ(Found(-1000, -1000, 990, 2000), 0);
  EXPECT_EQ(Found(1000, 0, 1400, 2000), kCount);
  EXPECT_EQ(Collision_Tree()->Validate(), kCount);
}

}  // namespace

}  // namespace collision_refresh_test
