// A room's stored instances end to end: a record whose object index names no object type makes an
// instance without one. Its pre-create and creation code run as any instance's do; it has no
// events of its own, is found by its id and by walks over all instances, and is no instance of
// any object.
#include <gtest/gtest.h>

#include <string>

#include "e2e/builtin_game.h"
#include "support/data_file_writer.h"
#include "support/game_harness.h"

namespace room_instances_test {

namespace {

using namespace e2e;

constexpr int32_t kTypelessId = 100002;
constexpr int32_t kMissingObject = 99;  // the game has objects 0 and 1 only
constexpr int32_t kStepEvent = 3;
constexpr int32_t kDrawEvent = 8;

// with (target) { log 'shown' } for the target value 'target'.
std::string WithShow(const std::string& target, const std::string& shown,
                     const std::string& label) {
  return target + "push.i -9\npushenv " + label + "_end\n" + label + "_body:\n" + Show(shown) +
         label + "_end:\npopenv " + label + "_body\n";
}

// Logs "<what>: " and then the ids a with over 'target' visits, one line each.
std::string WithIds(const char* what, int32_t target, const std::string& label) {
  return Log(std::string(what) + ":") + WithShow(I32(target), Var("id"), label);
}

TEST(RoomInstancesE2E, RecordOfAMissingObjectMakesAnInstanceWithoutAnObjectType) {
  test::GameHarness h;
  test::DataFileWriter w;
  // Object 0 walks the instances from its create and step events; object 1 has a step event
  // that no instance of it runs.
  const int32_t create = w.AddCode(
      "gml_Object_obj_walker_Create_0",
      Resolve(Log("begin") + Log("walker create") + WithIds("all", -3, "c_all") +
              WithIds("missing object", kMissingObject, "c_missing") +
              WithIds("by id", kTypelessId, "c_id") + "exit.i\n"));
  const int32_t step = w.AddCode(
      "gml_Object_obj_walker_Step_0",
      Resolve(Log("walker step") + Show(Builtin("instance_count")) +
              WithShow(I32(kTypelessId), Var("object_index"), "s_id") + Log("end") + GameEnd() +
              "exit.i\n"));
  const int32_t otherStep =
      w.AddCode("gml_Object_obj_other_Step_0", Resolve(Log("other step") + "exit.i\n"));
  const int32_t draw =
      w.AddCode("gml_Object_obj_other_Draw_0", Resolve(Log("other draw") + "exit.i\n"));
  const int32_t preCreate = w.AddCode(
      "gml_RoomCC_rm_main_0_PreCreate", Resolve(Log("typeless pre-create") + "exit.i\n"));
  // The creation code logs what the instance is, and makes it visible: it has no Draw event
  // to run and, without an object type, is not drawn.
  const int32_t creation = w.AddCode(
      "gml_RoomCC_rm_main_0_Create",
      Resolve(Log("typeless creation code") + Show(Var("object_index")) + Show(Var("id")) +
              Show(Var("visible")) + Store("visible", I32(1)) + "exit.i\n"));
  ASSERT_GE(create, 0) << w.error();
  ASSERT_GE(step, 0) << w.error();
  ASSERT_GE(otherStep, 0) << w.error();
  ASSERT_GE(draw, 0) << w.error();
  ASSERT_GE(preCreate, 0) << w.error();
  ASSERT_GE(creation, 0) << w.error();
  test::ObjectDef walker;
  walker.name = "obj_walker";
  walker.events = {{kCreate, 0, create}, {kStepEvent, 0, step}};
  test::ObjectDef other;
  other.name = "obj_other";
  other.visible = true;
  other.events = {{kStepEvent, 0, otherStep}, {kDrawEvent, 0, draw}};
  const int32_t walkerIndex = w.AddObject(walker);
  ASSERT_EQ(w.AddObject(other), 1);
  test::RoomDef room;
  room.name = "rm_main";
  room.instances.push_back({.x = 10, .y = 20, .object = walkerIndex, .id = kProbeId});
  room.instances.push_back({.x = 30,
                            .y = 40,
                            .object = kMissingObject,
                            .id = kTypelessId,
                            .creationCode = creation,
                            .preCreateCode = preCreate});
  test::RoomLayerDef layer;
  layer.name = "Instances";
  layer.instanceIds = {kProbeId, kTypelessId};
  room.layers.push_back(layer);
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
  w.gen8().lastInstanceId = kTypelessId;
  ASSERT_TRUE(h.Write(w)) << w.error();
  test::GameRunOptions options;
  options.videoDriver = "offscreen";  // a real device, so the room's layers are drawn
  const test::GameRunResult r = h.Run(options);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.termSignal, 0) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  // Instances show as references: "ref <id>".
  EXPECT_EQ(Logged(r),
            "walker create\n"
            "all:\nref 100001\nref 100002\n"
            "missing object:\n"
            "by id:\nref 100002\n"
            "typeless pre-create\n"
            "typeless creation code\n99\nref 100002\n0\n"
            "walker step\n2\n99\n")
      << Describe(r);
}

}  // namespace

}  // namespace room_instances_test
