// Layer begin and end scripts in a loaded game: a script given by index runs on the layer-script
// instance, made on first need, which is on the layer for the length of the call; the event
// variables name the layer and the event for the call and are put back afterwards; -1 runs
// nothing.
#include <gtest/gtest.h>

#include <string>

#include "instance/event_dispatch.h"
#include "instance/object_types.h"
#include "room/layer.h"
#include "room/layer_draw.h"
#include "room/layer_scripts.h"
#include "room/room.h"
#include "room/room_list.h"
#include "support/data_file_writer.h"
#include "support/loaded_game.h"
#include "support/object_cleanup.h"
#include "support/values.h"
#include "value/instance.h"

namespace layer_script_test {

namespace {

const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

// Appends the text of the value 'expr' pushes, and a comma, to global.log.
std::string Append(const std::string& expr) {
  return "push.v global.log\n" + expr + "call.i string 1\nadd.v.v\npush.s \",\"\nadd.s.v\n" +
         "pop.v.v global.log\n";
}

RValue Real(double v) {
  RValue r{};
  r.val = v;
  r.flags = 0;
  r.kind = kKindReal;
  return r;
}

class LayerScriptTest : public test::LoadedGameTest {};

TEST_F(LayerScriptTest, ScriptIndexRunsOnTheLayerScriptInstance) {
  const std::string body = Append("pushbuiltin.v builtin.event_object\n") +
                           Append("pushbuiltin.v builtin.event_type\n") +
                           Append("pushbuiltin.v builtin.event_number\n") +
                           Append("push.v builtin.layer\n") + "exit.i\n";
  const int32_t script = w_.AddScript("scr_layer", w_.AddCode("gml_Script_scr_layer", body));
  ASSERT_GE(script, 0) << w_.error();
  test::RoomDef room;
  room.name = "rm_main";
  w_.AddOnlyRoomWithOneInstance(room, w_.AddObject({.name = "obj_main"}), 0, 0);
  Start();
  ASSERT_EQ(g_LayerSystem.scriptInstance, nullptr);
  TakeLog();
  // The script instance reads as on the layer while the layer is one of the current room's.
  ASSERT_NE(Room_Current(), nullptr);
  ASSERT_NE(Room_Current()->layers.first, nullptr);
  const int32_t id = Room_Current()->layers.first->id;
  const std::string ids = std::to_string(id);

  g_CurrentEventObject = 3;
  g_CurrentEventType = 7;
  g_CurrentEventNumber = 5;
  const RValue none = Real(-1.0);
  Layer_RunScript(id, none, kEventDraw, 0);
  EXPECT_EQ(GlobalLog(), "");
  EXPECT_EQ(g_LayerSystem.scriptInstance, nullptr);

  const RValue index = Real(script);
  Layer_RunScript(id, index, kEventDraw, 64);
  EXPECT_EQ(TakeLog(), ids + ",8,64," + ids + ",");
  CInstance* instance = g_LayerSystem.scriptInstance;
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->objectIndex, g_InternalObjectIndex);
  EXPECT_EQ(instance->layer, -1);
  EXPECT_EQ(instance->instanceFlags & kInstanceFlagOnLayer, 0u);
  EXPECT_EQ(g_CurrentEventObject, 3);
  EXPECT_EQ(g_CurrentEventType, 7);
  EXPECT_EQ(g_CurrentEventNumber, 5);

  // The same instance serves the next script; a layer the room lacks reads as no layer.
  Layer_RunScript(id + 100, index, kEventDraw, 0);
  EXPECT_EQ(TakeLog(), std::to_string(id + 100) + ",8,0,-1,");
  EXPECT_EQ(g_LayerSystem.scriptInstance, instance);
}

// Each room makes its own layer-script instance: the one made for a script set in a room is
// dropped at the room's end, and the next script set makes a new one.
TEST_F(LayerScriptTest, AScriptSetAfterARoomEndMakesANewScriptInstance) {
  test::RoomDef room;
  room.name = "rm_main";
  w_.AddOnlyRoomWithOneInstance(room, w_.AddObject({.name = "obj_main"}), 0, 0);
  Start();
  ASSERT_NE(Room_Current(), nullptr);
  CLayer* layer = Room_Current()->layers.first;
  ASSERT_NE(layer, nullptr);
  const RValue index = Real(0);
  ASSERT_TRUE(Layer_SetBeginScript(layer, &index, "layer_script_begin"));
  ASSERT_TRUE(Layer_HasBeginScript(layer));
  Layer_EnsureScriptInstance();
  CInstance* first = g_LayerSystem.scriptInstance;
  ASSERT_NE(first, nullptr);
  Layer_EnsureScriptInstance();
  EXPECT_EQ(g_LayerSystem.scriptInstance, first);  // one per room
  Room_ReleaseLayerElements(Room_Current());
  EXPECT_EQ(g_LayerSystem.scriptInstance, nullptr);
  Layer_EnsureScriptInstance();
  ASSERT_NE(g_LayerSystem.scriptInstance, nullptr);
  EXPECT_NE(g_LayerSystem.scriptInstance, first);
  EXPECT_EQ(g_LayerSystem.scriptInstance->objectIndex, g_InternalObjectIndex);
}

}  // namespace

}  // namespace layer_script_test
