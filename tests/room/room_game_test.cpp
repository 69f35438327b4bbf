// Rooms in a whole game: a file of several rooms written by the test writer, loaded by the real
// loader and started. The live rooms keep their settings, creation code, views and layers; the
// stored instances sit on their layers by depth with their state; broken references in the
// ROOM records are skipped without harm.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/data_file.h"
#include "instance/event_lists.h"
#include "instance/instance_registry.h"
#include "instance/object_types.h"
#include "game/run_flow.h"
#include "instance/timelines.h"
#include "host/process_state.h"
#include "instance/instance_id_map.h"
#include "instance/instance_state.h"
#include "platform/memory_manager.h"
#include "room/layer.h"
#include "room/room.h"
#include "room/room_list.h"
#include "support/capture_console.h"
#include "support/data_file_writer.h"
#include "support/loaded_game.h"
#include "support/object_cleanup.h"
#include "support/values.h"
#include "value/builtin_variables.h"
#include "value/gc_thread.h"
#include "value/instance.h"
#include "value/variable_names.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/scripts.h"

namespace room_game_test {

namespace {

const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

using test::DataFileWriter;
using test::RoomDef;
using test::RoomInstanceDef;
using test::RoomLayerDef;

class RoomGameTest : public test::LoadedGameTest {
 protected:
  static RoomLayerDef Layer(const char* name, int32_t id, int32_t depth, std::vector<int32_t> ids) {
    RoomLayerDef l;
    l.name = name;
    l.id = id;
    l.depth = depth;
    l.type = 2;
    l.instanceIds = std::move(ids);
    return l;
  }

};

TEST_F(RoomGameTest, RoomsKeepTheirSettingsLayersAndInstances) {
  test::ObjectDef a;
  a.name = "obj_a";
  a.depth = 7;
  w_.AddObject(a);
  test::ObjectDef b;
  b.name = "obj_b";
  w_.AddObject(b);

  RoomDef r0;
  r0.name = "rm_first";
  r0.width = 320;
  r0.height = 200;
  r0.speed = 45;
  r0.persistent = true;
  r0.colour = 0x102030;
  r0.flags = 0x1;
  r0.creationCode = w_.AddCode("gml_RoomCC_rm_first_Create",
                               "push.v global.log\npush.s \"R0\"\nadd.s.v\npop.v.v global.log\nexit.i\n");
  test::RoomViewDef view;
  view.visible = true;
  view.viewWidth = 160;
  view.portWidth = 480;
  r0.views = {view};
  RoomInstanceDef held;
  held.x = 8;
  held.y = 16;
  held.object = 0;
  held.id = 100001;
  held.xScale = 2.0f;
  held.colour = 0x80FF0000;
  held.rotation = 30.0f;
  RoomInstanceDef second{};
  second.object = 1;
  second.id = 100002;
  RoomInstanceDef above{};
  above.object = 0;
  above.id = 100003;
  RoomInstanceDef loose{};
  loose.object = 0;
  loose.id = 100004;
  RoomInstanceDef noObject{};
  noObject.object = 57;  // names no object: an instance without an object type
  noObject.id = 100005;
  r0.instances = {held, second, above, loose, noObject};
  // Layer "Above" also names an id no record has: its element stays a placeholder.
  r0.layers = {Layer("Above", 11, -50, {100003, 100099}), Layer("Instances", 10, 100, {100001, 100002})};
  w_.AddRoom(r0);

  RoomDef r1;
  r1.name = "rm_second";
  r1.width = 64;
  RoomInstanceDef other{};
  other.object = 1;
  other.id = 100006;
  r1.instances = {other};
  r1.layers = {Layer("Main", 20, 0, {100006})};
  w_.AddRoom(r1);
  w_.gen8().roomOrder = {0, 1};
  w_.gen8().lastInstanceId = 100006;
  Start();

  ASSERT_EQ(Room_CurrentIndex(), 0);
  CRoom* room = Room_Current();
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(room->width, 320);
  EXPECT_EQ(room->height, 200);
  EXPECT_EQ(room->speed, 45);
  EXPECT_TRUE(room->persistent);
  EXPECT_EQ(room->colour, 0x102030u);
  EXPECT_TRUE(room->viewsEnabled);
  EXPECT_TRUE(room->views[0].visible);
  EXPECT_EQ(room->views[0].viewWidth, 160.0f);
  EXPECT_EQ(room->views[0].portWidth, 480);
  EXPECT_EQ(GlobalLog(), "R0");  // the room's creation code ran
  const CInstance* typeless = Instance_FindById(100005);
  ASSERT_NE(typeless, nullptr);
  EXPECT_EQ(typeless->objectIndex, 57);
  EXPECT_EQ(typeless->objectType, nullptr);

  // The live room holds copies of its layers; the instances sit on them by their elements.
  CLayer* instancesLayer = Layer_FindById(room, 10);
  CLayer* aboveLayer = Layer_FindById(room, 11);
  ASSERT_NE(instancesLayer, nullptr);
  ASSERT_NE(aboveLayer, nullptr);
  EXPECT_STREQ(instancesLayer->name, "Instances");
  const struct {
    int32_t id, layer;
    float depth;
  } placed[] = {{100001, 10, 100.0f}, {100002, 10, 100.0f}, {100003, 11, -50.0f}};
  for (const auto& p : placed) {
    SCOPED_TRACE(p.id);
    CInstance* i = Instance_FindById(p.id);
    ASSERT_NE(i, nullptr);
    EXPECT_NE(i->instanceFlags & kInstanceFlagOnLayer, 0u);
    EXPECT_EQ(i->layer, p.layer);
    EXPECT_EQ(i->depth, p.depth);
  }
  // Without an element, an instance lands on a dynamic layer of its object's depth.
  CInstance* placedLater = Instance_FindById(100004);
  ASSERT_NE(placedLater, nullptr);
  CLayer* dynamic = Layer_FindById(room, placedLater->layer);
  ASSERT_NE(dynamic, nullptr);
  EXPECT_TRUE(dynamic->dynamic);
  EXPECT_EQ(dynamic->depth, 7);
  // The instance without an object type keeps depth 0.
  EXPECT_EQ(ActiveIds(), (std::vector<int32_t>{100003, 100005, 100004, 100001, 100002}));
  const CLayerInstanceElement* placeholder = InstanceElementMap_Find(room, 100099);
  ASSERT_NE(placeholder, nullptr);
  EXPECT_FALSE(placeholder->isSetUp);

  // Stored state.
  CInstance* h = Instance_FindById(100001);
  EXPECT_EQ(h->x, 8.0f);
  EXPECT_EQ(h->y, 16.0f);
  EXPECT_EQ(h->objectIndex, 0);
  EXPECT_EQ(h->imageXScale, 2.0f);
  EXPECT_EQ(h->imageBlend, 0xFF0000u);
  EXPECT_FLOAT_EQ(h->imageAlpha, 128.0f / 255.0f);
  EXPECT_EQ(h->imageAngle, 30.0f);

  // New instances take ids after the file's last instance id.
  EXPECT_EQ(room->CreateInstance(0, 0, 1)->id, 100007);

  // The next room has its own layers; the persistent first room keeps its live copy.
  Run_SwitchRoom(1);
  ASSERT_EQ(Room_CurrentIndex(), 1);
  EXPECT_EQ(Room_Current()->width, 64);
  CInstance* o = Instance_FindById(100006);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->layer, 20);
  EXPECT_EQ(Layer_FindById(Room_Current(), 10), nullptr);
  EXPECT_EQ(Room_GetLive(0), room);
  EXPECT_EQ(Room_Get(0)->layers.count, 2);  // the template's layers are untouched
}

}  // namespace

}  // namespace room_game_test
