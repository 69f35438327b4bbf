// The collision event pass inside the step, on games written by the test data-file writer and
// loaded by the real loader: an instance that an earlier Collision event of the same pass
// deactivates or destroys gets no further Collision events. Two instances of obj_k overlap one
// of obj_t; obj_k's event with obj_t logs "k" and then acts on 'other' through a test built-in
// (the game built-ins for deactivation and destruction are not this test's subject).
#include <gtest/gtest.h>

#include <string>

#include "game/run_flow.h"
#include "instance/instance_state.h"
#include "room/layer.h"
#include "support/data_file_writer.h"
#include "support/image_writers.h"
#include "support/loaded_game.h"
#include "support/object_cleanup.h"
#include "support/values.h"
#include "value/instance.h"
#include "vm/builtins.h"

namespace collision_pass_test {

namespace {

const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

void F_TestDeactivateOther(RValue&, CInstance*, CInstance* other, int32_t, RValue*) {
  CInstance_Deactivate(other);
}

void F_TestDestroyOther(RValue&, CInstance*, CInstance* other, int32_t, RValue*) {
  g_LayerDestroyInstanceHook(other->id);
}

void F_TestNothing(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

void RegisterTestBuiltins() {
  CodeRegisterBuiltin("test_nothing", F_TestNothing, 0, false);
  CodeRegisterBuiltin("test_deactivate_other", F_TestDeactivateOther, 0, false);
  CodeRegisterBuiltin("test_destroy_other", F_TestDestroyOther, 0, false);
}

class CollisionPassTest : public test::LoadedGameTest {
 protected:
  // obj_k (0) with a Collision event for obj_t (1) that logs "k" and calls 'action'; instances
  // of obj_k at 0 and 8 and of obj_t at 4, all 16 x 16 boxes, none moving.
  void Build(const std::string& action) {
    constexpr int32_t kSize = 16;
    w_.AddTexture({.blob = test::RawTextureBlob(kSize, kSize, std::vector<uint32_t>(kSize * kSize, 0xFFFFFFFFu))});
    const int32_t frame = w_.AddTexturePage({.width = kSize, .height = kSize, .cropWidth = kSize,
                                             .cropHeight = kSize, .originalWidth = kSize,
                                             .originalHeight = kSize, .texture = 0});
    const int32_t sprite = w_.AddSprite({.name = "spr_box", .width = kSize, .height = kSize,
                                         .bboxRight = kSize - 1, .bboxBottom = kSize - 1,
                                         .collisionKind = 0, .frames = {frame}});
    const int32_t code = w_.AddCode("gml_Object_obj_k_Collision_1",
                                    test::LogCode("k") + "call.i " + action + " 0\npopz.v\nexit.i\n");
    ASSERT_GE(code, 0) << w_.error();
    test::ObjectDef k;
    k.name = "obj_k";
    k.sprite = sprite;
    k.events = {{4, 1, code}};
    test::ObjectDef t;
    t.name = "obj_t";
    t.sprite = sprite;
    ASSERT_EQ(w_.AddObject(k), 0);
    ASSERT_EQ(w_.AddObject(t), 1);
    test::RoomDef room;
    room.name = "rm_main";
    room.instances = {{.x = 0, .y = 0, .object = 0, .id = 100001},
                      {.x = 8, .y = 0, .object = 0, .id = 100002},
                      {.x = 4, .y = 0, .object = 1, .id = 100003}};
    w_.gen8().roomOrder = {static_cast<uint32_t>(w_.AddRoom(room))};
    w_.gen8().lastInstanceId = 100003;
    Start(&RegisterTestBuiltins);
  }
};

TEST_F(CollisionPassTest, AnInstanceDeactivatedByAnEarlierEventGetsNoMore) {
  Build("test_deactivate_other");
  TakeLog();
  Run_Update();
  EXPECT_EQ(TakeLog(), "k");  // the second obj_k instance's pair is skipped
  Run_Update();
  EXPECT_EQ(TakeLog(), "");
}

TEST_F(CollisionPassTest, AnInstanceDestroyedByAnEarlierEventGetsNoMore) {
  Build("test_destroy_other");
  TakeLog();
  Run_Update();
  EXPECT_EQ(TakeLog(), "k");
  Run_Update();
  EXPECT_EQ(TakeLog(), "");
}

TEST_F(CollisionPassTest, WithoutEitherBothPairsRunInEveryStep) {
  Build("test_nothing");
  TakeLog();
  Run_Update();
  EXPECT_EQ(TakeLog(), "kk");
  Run_Update();
  EXPECT_EQ(TakeLog(), "kk");
}

}  // namespace

}  // namespace collision_pass_test
