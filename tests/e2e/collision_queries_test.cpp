// The collision, placement and instance query built-ins end to end: a room of 16 x 16 boxes
// (one sprite, its box the whole image, not precise) whose probe instance asks its questions in
// its first step. Fixed scenes check each built-in's rules; a scene of instances at random whole
// positions checks the tree's answers against a brute-force scan of the same boxes, with query
// shapes offset by fractions of a pixel so no answer rests on exact contact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "game/options.h"
#include "support/data_file_writer.h"
#include "support/game_harness.h"
#include "support/texture_blob_encoder.h"

namespace collision_queries_test {

namespace {

using namespace e2e;

// Objects of every scene, in table order.
constexpr int32_t kProbe = 0;
constexpr int32_t kBlock = 1;   // solid
constexpr int32_t kBall = 2;
constexpr int32_t kChild = 3;   // a ball's child
constexpr int32_t kNobody = 4;  // no instances
constexpr int32_t kAll = -3;
// Where the probe stands when it asks. Its box then spans 100 to 116 on both axes, and several
// expected answers build on that: the gap to the block at 200 is 84, and the point (90, 100) is 10
// away.
constexpr int32_t kProbeX = 100, kProbeY = 100;
// Side of the shared sprite in pixels. An instance at x covers pixels x to x + 15, with its right
// edge at x + 16 outside compatibility mode.
constexpr int32_t kSize = 16;

// An instance to put in the room beside the probe. The same records feed the room data and the
// brute-force scan, so positions stay whole numbers and ids must be unique and differ from the
// probe's.
struct Placed {
  int32_t x, y, object, id;
};

// The fixed scene: two blocks, a ball and the ball's child beside it.
const std::vector<Placed> kScene = {
    {200, 100, kBlock, 100002},
    {300, 100, kBlock, 100003},
    {200, 200, kBall, 100004},
    {226, 200, kChild, 100005},
};

// Runs 'step' as the probe's Step event (it should end the game) in a room holding the probe
// at (100, 100), id 100001, and 'others'.
test::GameRunResult RunScene(const std::string& step, const std::vector<Placed>& others,
                             const std::vector<ScriptDef>& scripts = {},
                             uint64_t optionFlags = 0) {
  test::GameHarness h;
  test::DataFileWriter w;
  // A constructor whose body does nothing, present in all scenes whether or not they create a
  // struct.
  w.AddScript("kxl_Script____struct___1", w.AddCode("kxl_Script____struct___1", "exit.i\n"), true);
  for (const ScriptDef& s : scripts) {
    const int32_t code = w.AddCode(s.name, Resolve(s.code), s.argWord);
    // A negative index means the code was not added, and the writer's error text says why. This
    // has to be EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_GE(code, 0) << w.error();
    w.AddScript(s.name, code, s.constructor);
  }
  w.AddTexture({.blob = test::RawTextureBlob(kSize, kSize,
                                             std::vector<uint32_t>(kSize * kSize, 0xFFFFFFFF))});
  w.AddTexturePage({.width = kSize, .height = kSize, .cropWidth = kSize, .cropHeight = kSize,
                    .originalWidth = kSize, .originalHeight = kSize, .texture = 0});
  // The bounding box fields name the last pixel inside, so 15 stands for a box 16 wide. That is
  // why the probe at y = 100 reports a bbox_bottom of 116.
  w.AddSprite({.name = "spr_box", .width = kSize, .height = kSize, .bboxRight = kSize - 1,
               .bboxBottom = kSize - 1, .collisionKind = 0, .frames = {0}});
  // Objects are numbered in the order they are added, so the AddObject calls below must keep the
  // order of kProbe to kNobody. Swapping two of them would make the constants name the wrong
  // object.
  test::ObjectDef probe{.name = "obj_probe", .sprite = 0};
  const int32_t code = w.AddCode("gml_Object_obj_probe_Step_0", Resolve(step));
  EXPECT_GE(code, 0) << w.error();
  probe.events.push_back({kStep, 0, code});
  w.AddObject(probe);
  w.AddObject({.name = "obj_block", .sprite = 0, .solid = true});
  w.AddObject({.name = "obj_ball", .sprite = 0});
  // The parent link is what makes a query for kBall also find the child, instance 100005.
  w.AddObject({.name = "obj_child", .sprite = 0, .parent = kBall});
  w.AddObject({.name = "obj_nobody", .sprite = 0});
  test::RoomDef room;
  room.name = "rm_main";
  // Leaves room around the random scene, whose instances start at 1000 at most and whose
  // rectangles reach 1125 plus a fraction.
  room.width = 4096;
  room.height = 4096;
  test::RoomLayerDef layer;
  layer.name = "Instances";
  // An instance is entered twice, as a record in the room and as an id in the layer, and the two
  // must agree. The probe goes in first, and instance_id_get(0) is expected to answer its id.
  room.instances.push_back({.x = kProbeX, .y = kProbeY, .object = kProbe, .id = kProbeId});
  layer.instanceIds.push_back(kProbeId);
  for (const Placed& p : others) {
    room.instances.push_back({.x = p.x, .y = p.y, .object = p.object, .id = p.id});
    layer.instanceIds.push_back(p.id);
  }
  room.layers.push_back(layer);
  // The room is complete, layer included, before it is added, and its index becomes the whole room
  // order, so the game starts there.
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
  // Or-ed in so that flags the writer already holds are kept; the default of 0 changes nothing.
  w.optn().flags |= optionFlags;
  EXPECT_TRUE(h.Write(w)) << w.error();
  return h.Run({});
}

// Joins all the cases into one Step event, runs a single game and compares the whole log at once.
// The cases therefore share the probe and its variables and run in the order listed, so a case
// that moved the probe would change the answers of those after it.
void ExpectScene(const std::vector<Case>& cases, const std::vector<Placed>& others = kScene,
                 const std::vector<ScriptDef>& scripts = {}, uint64_t optionFlags = 0) {
  const auto [code, expected] = ScriptOfCases("", cases);
  const test::GameRunResult r = RunScene(code, others, scripts, optionFlags);
  // Stops here on a timeout, since the log may then be cut short. A wrong exit code only marks the
  // test failed, so the log comparison below still runs and shows how far the game got.
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);
}

// Pushes a number as a real, object indexes and ids included. A stream prints six significant
// digits by default, just enough for ids such as 100002 and positions such as 1000.25; a value
// needing a seventh digit would be rounded.
std::string N(double v) {
  std::ostringstream s;
  s << v;
  return Real(s.str());
}

// Logs the call's answer.
std::string Ask(const std::string& function, const std::vector<double>& args) {
  std::vector<std::string> pushed;
  for (double a : args) pushed.push_back(N(a));
  return Show(Call(function, pushed));
}

// kxl_Script_show_list(list): logs the list's size, then each item on a line.
const ScriptDef kShowList = {
    "kxl_Script_show_list",
    Show(Call("ds_list_size", {ArgumentPush(0)})) + Call("ds_list_size", {ArgumentPush(0)}) +
        "pop.v.v local.n\npushint.e 0\npop.v.i local.k\ntop:\npushlocal.v local.k\n"
        "pushlocal.v local.n\nset.v.v lt\nbf done\n" +
        Show(Call("ds_list_find_value", {ArgumentPush(0), "pushlocal.v local.k\n"})) +
        kArgumentLoopTail + "done:\n" + Undef() + "ret.v\n",
    false, 1};

// A fresh list in 'list' holding the text "keep", so appends show after it.
const std::string kFreshList =
    Store("list", Call("ds_list_create")) + Drop(Call("ds_list_add", {Var("list"), Str("keep")}));

// Logs the count a list form answers, then the list.
std::string AskList(const std::string& function, const std::vector<double>& before,
                    const std::vector<double>& after) {
  // The list argument sits between the query's own arguments and the ordered flag, hence the two
  // vectors. The log shows the count found, then the list's size, which is one more because of
  // "keep", then the items: one hit gives 1, 2, keep, id. The scene must be given kShowList, as
  // the code calls that script.
  std::vector<std::string> pushed;
  for (double a : before) pushed.push_back(N(a));
  pushed.push_back(Var("list"));
  for (double a : after) pushed.push_back(N(a));
  return kFreshList + Show(Call(function, pushed)) + Drop(Call("kxl_Script_show_list", {Var("list")}));
}

// Probe boxes are 16 wide at the trial position. At x = 184 the right edge is 200, just touching
// the block, so there is no hit; at 184.6 it is 200.6 and overlaps. At x = 235 the box misses the
// ball (200 to 216) but meets the child (226 to 242), so a hit for kBall there can come only
// through inheritance.
TEST(CollisionQueriesE2E, PlacementTests) {
  // The case that reads x, y and the box comes after many trial placements on purpose of order: it
  // would show a built-in that left the probe at its trial position. For place_snapped, 100 is a
  // multiple of 10 and 20 but leaves 4 over 16 and 1 over 3, and a grid step of 0 or -1 is
  // expected to count as snapped.
  ExpectScene({
      {"place_free is blocked by solid instances only",
       Ask("place_free", {190, 100}) + Ask("place_free", {190, 200}) +
           Ask("place_free", {150, 150}),
       "0\n1\n1\n"},
      {"place_empty is blocked by any instance",
       Ask("place_empty", {190, 100}) + Ask("place_empty", {190, 200}) +
           Ask("place_empty", {150, 150}),
       "0\n0\n1\n"},
      {"boxes meeting edge to edge do not collide",
       Ask("place_meeting", {184, 100, kBlock}) + Ask("place_meeting", {184.6, 100, kBlock}),
       "0\n1\n"},
      {"place_meeting by object, ancestor, id and all",
       Ask("place_meeting", {190, 100, kBlock}) + Ask("place_meeting", {190, 100, kBall}) +
           Ask("place_meeting", {235, 200, kBall}) + Ask("place_meeting", {235, 200, kChild}) +
           Ask("place_meeting", {290, 100, 100003}) + Ask("place_meeting", {290, 100, 100002}) +
           Ask("place_meeting", {290, 100, kAll}) + Ask("place_meeting", {190, 100, kNobody}),
       "1\n0\n1\n1\n1\n0\n1\n0\n"},
      {"self never meets itself", Ask("place_meeting", {100, 100, -1}) +
                                      Ask("place_meeting", {100, 100, kProbe}) +
                                      Ask("place_meeting", {100, 100, kAll}),
       "0\n0\n0\n"},
      {"the probe is back where it was", Show(Var("x")) + Show(Var("y")) +
                                             Show(Var("bbox_left")) + Show(Var("bbox_bottom")),
       "100\n100\n100\n116\n"},
      {"instance_place answers the instance met",
       Ask("instance_place", {190, 100, kBlock}) + Ask("instance_place", {235, 195, kBall}) +
           Ask("instance_place", {150, 150, kAll}),
       "100002\n100005\n-4\n"},
      {"place_snapped", Ask("place_snapped", {16, 16}) + Ask("place_snapped", {10, 20}) +
                            Ask("place_snapped", {0, -1}) + Ask("place_snapped", {100, 3}),
       "0\n1\n1\n0\n"},
  });
}

// The shapes are placed just inside or outside the boxes. The circle at (195, 195) with radius 4
// misses the ball because its corner (200, 200) is about 7.07 away. The line at y = 120 passes
// below the blocks, which end at 116, and the one ending at x = 190 stops short of the block at
// 200.
TEST(CollisionQueriesE2E, PointAndShapeQueries) {
  // The last argument of the collision calls is notme: 1 leaves the probe out, even when the
  // target is the probe's own id. Swapped rectangle corners must give the same answer, and
  // position_meeting answers a bool where place_meeting answers a number.
  ExpectScene({
      {"instance_position and position_meeting",
       Ask("instance_position", {205, 205, kBall}) + Ask("instance_position", {235, 205, kBall}) +
           Ask("instance_position", {235, 205, kChild}) + Ask("instance_position", {5, 5, kAll}) +
           Ask("position_meeting", {205, 205, kAll}) + Ask("position_meeting", {5, 5, kAll}) +
           Ask("position_empty", {205, 205}) + Ask("position_empty", {5, 5}),
       "100004\n100005\n100005\n-4\n1\n0\n0\n1\n"},
      {"position_meeting answers a bool",
       Show(Call("is_bool", {Call("position_meeting", {N(205), N(205), N(kAll)})})) +
           Show(Call("is_bool", {Call("place_meeting", {N(205), N(205), N(kAll)})})),
       "1\n0\n"},
      {"position_meeting of self and other",
       Ask("position_meeting", {105, 105, -1}) + Ask("position_meeting", {205, 205, -1}) +
           Ask("position_meeting", {205, 205, -2}),
       "1\n0\n0\n"},
      {"a point on the left edge is inside, on the right edge outside",
       Ask("collision_point", {200, 105, kBlock, 0, 0}) +
           Ask("collision_point", {216, 105, kBlock, 0, 0}),
       "100002\n-4\n"},
      {"collision_point with and without notme",
       Ask("collision_point", {105, 105, kAll, 0, 0}) +
           Ask("collision_point", {105, 105, kAll, 0, 1}) +
           Ask("collision_point", {105, 105, kProbeId, 0, 1}),
       "100001\n-4\n-4\n"},
      {"collision_rectangle",
       Ask("collision_rectangle", {150, 90, 210, 95, kBlock, 0, 0}) +
           Ask("collision_rectangle", {150, 90, 210, 105, kBlock, 0, 0}) +
           Ask("collision_rectangle", {210, 105, 150, 90, kBlock, 0, 0}) +
           Ask("collision_rectangle", {0, 0, 4000, 4000, kNobody, 0, 0}),
       "-4\n100002\n100002\n-4\n"},
      {"collision_circle and collision_ellipse",
       Ask("collision_circle", {208, 208, 4, kBall, 0, 0}) +
           Ask("collision_circle", {195, 195, 4, kBall, 0, 0}) +
           Ask("collision_ellipse", {236, 190, 244, 230, kBall, 0, 0}) +
           Ask("collision_ellipse", {180, 180, 199, 199, kBall, 0, 0}),
       "100004\n-4\n100005\n-4\n"},
      {"collision_line through and past boxes",
       Ask("collision_line", {0, 108, 190, 108, kBlock, 0, 0}) +
           Ask("collision_line", {0, 108, 205, 108, kBlock, 0, 0}) +
           Ask("collision_line", {0, 120, 400, 120, kBlock, 0, 0}) +
           Ask("collision_line", {0, 108, 150, 108, kAll, 0, 0}) +
           Ask("collision_line", {0, 108, 150, 108, kAll, 0, 1}),
       "-4\n100002\n-4\n100001\n-4\n"},
  });
}

// The expected order follows the distance to an instance's x and y, not to its box. The ellipse's
// centre is (218, 205): the child's position (226, 200) is about 9.4 away and the ball's (200,
// 200) about 18.7, so the child comes first although the ball's box is nearer. In the
// instance_place_list case the ball is 12 away and the child 14.
TEST(CollisionQueriesE2E, ListFormsAppendAndOrder) {
  // The line runs from x = 400 down to 0, so its hits come out in the reverse of id order, which
  // tells ordering apart from creation order. List 77 does not exist in this scene, and the error
  // has to be raised by both kinds of list form.
  ExpectScene(
      {
          {"collision_rectangle_list ordered from the centre",
           AskList("collision_rectangle_list", {0, 0, 400, 400, kAll, 0, 1}, {1}),
           "4\n5\nkeep\n100004\n100005\n100002\n100003\n"},
          {"collision_line_list ordered from the first end",
           AskList("collision_line_list", {400, 108, 0, 108, kAll, 0, 0}, {1}),
           "3\n4\nkeep\n100003\n100002\n100001\n"},
          {"collision_circle_list ordered from the centre",
           AskList("collision_circle_list", {236, 208, 30, kBall, 0, 0}, {1}),
           "2\n3\nkeep\n100005\n100004\n"},
          {"collision_ellipse_list",
           AskList("collision_ellipse_list", {190, 190, 246, 220, kAll, 0, 0}, {1}),
           "2\n3\nkeep\n100005\n100004\n"},
          {"collision_point_list", AskList("collision_point_list", {205, 105, kAll, 0, 0}, {0}),
           "1\n2\nkeep\n100002\n"},
          {"instance_position_list", AskList("instance_position_list", {210, 210, kAll}, {1}),
           "1\n2\nkeep\n100004\n"},
          {"instance_place_list ordered from the trial position",
           AskList("instance_place_list", {212, 200, kBall}, {1}), "2\n3\nkeep\n100004\n100005\n"},
          {"nothing found appends nothing",
           AskList("collision_rectangle_list", {0, 0, 10, 10, kAll, 0, 0}, {0}), "0\n1\nkeep\n"},
          {"a bad list is reported before any search",
           Caught(Drop(Call("collision_rectangle_list",
                            {N(0), N(0), N(400), N(400), N(kAll), N(0), N(0), N(77), N(0)}))) +
               Caught(Drop(Call("instance_place_list", {N(0), N(0), N(kAll), N(77), N(0)}))),
           "Data structure with index does not exist.\n"
           "Data structure with index does not exist.\n"},
      },
      kScene, {kShowList});
}

// From (0, 0) the probe is about 141 away, the child 302 and the second block 316, which settles
// nearest and furthest. An instance id is no target for instance_nearest, giving -4, while
// instance_find takes it as a group of one with index 0. With no instance to measure to,
// distance_to_object gives 1000000.
TEST(CollisionQueriesE2E, InstanceLookUps) {
  // The rectangle tests answer 0 for apart, 1 for inside and 2 for partly inside. For the circle
  // of radius 5, the corner (3, 3) is 4.24 out and gives 1, (4, 4) is 5.66 out and gives 2. In the
  // triangle, a point on the slanted edge counts as outside and one on the edge y = 0 as inside.
  ExpectScene({
      {"instance_nearest and instance_furthest",
       Ask("instance_nearest", {0, 0, kAll}) + Ask("instance_nearest", {0, 0, kBall}) +
           Ask("instance_furthest", {0, 0, kAll}) + Ask("instance_furthest", {0, 0, kBall}) +
           Ask("instance_nearest", {0, 0, 100002}) + Ask("instance_nearest", {0, 0, kNobody}),
       "100001\n100004\n100003\n100005\n-4\n-4\n"},
      {"instance_find counts from 0",
       Ask("instance_find", {kBall, 0}) + Ask("instance_find", {kBall, 1}) +
           Ask("instance_find", {kBall, 2}) + Ask("instance_find", {kBall, -1}) +
           Ask("instance_find", {100003, 0}) + Ask("instance_find", {100003, 1}),
       "100004\n100005\n-4\n-4\n100003\n-4\n"},
      {"instance_number (in a step, other is self)",
       Ask("instance_number", {kAll}) + Ask("instance_number", {kBlock}) +
           Ask("instance_number", {kBall}) + Ask("instance_number", {kChild}) +
           Ask("instance_number", {kNobody}) + Ask("instance_number", {-1}) +
           Ask("instance_number", {-2}) + Ask("instance_number", {100003}) +
           Ask("instance_number", {100099}) + Ask("instance_number", {999}),
       "5\n2\n2\n1\n0\n1\n1\n1\n0\n0\n"},
      {"instance_exists",
       Ask("instance_exists", {kChild}) + Ask("instance_exists", {kNobody}) +
           Ask("instance_exists", {100004}) + Ask("instance_exists", {100099}) +
           Ask("instance_exists", {-1}),
       "1\n0\n1\n0\n1\n"},
      {"instance_id_get", Ask("instance_id_get", {0}) + Ask("instance_id_get", {99}),
       "100001\n-4\n"},
      {"distance_to_object and distance_to_point",
       Ask("distance_to_object", {kBlock}) + Ask("distance_to_object", {kNobody}) +
           Ask("distance_to_point", {90, 100}),
       "84\n1000000\n10\n"},
      {"the geometry built-ins",
       Ask("point_in_rectangle", {5, 5, 10, 10, 0, 0}) +
           Ask("point_in_triangle", {5, 5, 0, 0, 10, 0, 0, 10}) +
           Ask("point_in_triangle", {5, 0, 0, 0, 10, 0, 0, 10}) +
           Ask("point_in_circle", {3, 4, 0, 0, 5}) +
           Ask("rectangle_in_rectangle", {10, 0, 20, 10, 0, 0, 10, 10}) +
           Ask("rectangle_in_triangle", {10, 10, 20, 20, 0, 0, 100, 0, 0, 100}) +
           Ask("rectangle_in_circle", {-3, -3, 3, 3, 0, 0, 5}) +
           Ask("rectangle_in_circle", {-3, -3, 4, 4, 0, 0, 5}) +
           Ask("rectangle_in_circle", {6, 6, 10, 10, 0, 0, 5}),
       "0\n0\n1\n1\n2\n1\n1\n2\n0\n"},
  });
}

// Placement and look-ups from a struct's scope: self is then no instance.
TEST(CollisionQueriesE2E, SelfThatIsNotAnInstance) {
  // Runs the body in a with block over a new struct and logs the error it raises, or "no error".
  // The label prefix must differ for each use, because the cases end up in one Step script where
  // the labels would clash. When the call inside raises, its answer is not logged, so the message
  // stands alone.
  auto inStruct = [](const std::string& body, const std::string& label) {
    return Caught(NewStruct() + "push.i -9\npushenv " + label + "_end\n" + label + "_body:\n" +
                  body + label + "_end:\npopenv " + label + "_body\n");
  };
  // The placement calls need an instance whose box can be tried elsewhere, so they raise. The
  // position calls test a bare point and answer as usual, which leads to the final "no error".
  ExpectScene({
      {"placement built-ins report it",
       inStruct(Ask("place_meeting", {0, 0, kAll}), "a") +
           inStruct(Ask("place_free", {0, 0}), "b") +
           inStruct(Ask("place_empty", {0, 0}), "c") +
           inStruct(Ask("instance_place", {0, 0, kAll}), "d"),
       "current self is not an instance\ncurrent self is not an instance\n"
       "current self is not an instance\ncurrent self is not an instance\n"},
      {"position queries need no self",
       inStruct(Ask("position_meeting", {205, 205, kAll}) + Ask("instance_position", {205, 205, kAll}),
                "e"),
       "1\n100004\nno error\n"},
  });
}

// In compatibility mode boxes are whole pixels with inclusive right and bottom edges, and
// position_meeting looks the point up in the tree with its coordinates truncated while the
// instance test gets them as given: a ball at (-5, -5) has the box -5..10, which the tree
// entry holds, and the point test with its one-pixel margin accepts x = 10.7.
TEST(CollisionQueriesE2E, CompatibilityModeTruncatesTheTreePoint) {
  // The scene holds one ball instead of the usual four instances. x = 11.2 truncates to 11, past
  // the box's last pixel 10, and also lies beyond the one-pixel margin. The probe at x = 10 covers
  // pixels 10 to 25 and shares pixel 10 with the ball; at 11 it shares none.
  ExpectScene(
      {
          {"position_meeting", Ask("position_meeting", {10.7, 3.2, kBall}) +
                                   Ask("position_meeting", {11.2, 3.2, kBall}),
           "1\n0\n"},
          {"boxes sharing their last pixel meet", Ask("place_meeting", {10, -5, kBall}) +
                                                      Ask("place_meeting", {11, -5, kBall}),
           "1\n0\n"},
      },
      {{-5, -5, kBall, 100004}}, {}, kOptnCollisionCompatibility);
}

// ---- Random scenes against a brute-force scan ----

// Whether a 16 x 16 box at whole (x, y) meets the rectangle whose corners lie a fraction inside
// whole (x1, y1) and (x2, y2) (at +0.3 and +0.7): no pixel centre of either lies on an edge, so
// the boxes meet exactly when their whole-pixel spans share a pixel.
bool RectMeets(const Placed& p, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // For a box at x = 100, covering pixels 100 to 115, a rectangle with x1 = 115 starts at 115.3
  // and meets it, and one with x1 = 116 does not. Needs x1 <= x2 and y1 <= y2, which the generated
  // rectangles satisfy.
  return p.x <= x2 && x1 <= p.x + kSize - 1 && p.y <= y2 && y1 <= p.y + kSize - 1;
}

// Whether the probe placed a quarter pixel past whole (x, y) meets the box of 'p'.
bool PlaceMeets(const Placed& p, int32_t x, int32_t y) {
  // With the probe at x = 100.25, a box at 116 overlaps it by only a quarter pixel, too little to
  // reach a pixel centre, and counts as a miss. The limit is thus 15 in both directions.
  return std::abs(p.x - x) <= kSize - 1 && std::abs(p.y - y) <= kSize - 1;
}

TEST(CollisionQueriesE2E, RandomPlacementsMatchABruteForceScan) {
  // The fixed seed repeats the scene from run to run. The standard does not fix how
  // uniform_int_distribution maps the generator's output, so another standard library may give
  // other positions; the expected answers are computed from the scene and hold for whichever one
  // comes out.
  std::mt19937 rng(51);
  std::uniform_int_distribution<int32_t> coord(0, 1000);
  std::vector<Placed> others;
  for (int32_t i = 0; i < 400; ++i) {
    // Objects cycle through block, ball and child, and the ids run from 100002 to 100401,
    // following the probe's. A braced list evaluates its items left to right, so x is drawn before
    // y.
    others.push_back({coord(rng), coord(rng), kBlock + i % 3, 100002 + i});
  }
  // Whole corners of a query. The fractions are added only when the call is written, so the scan
  // can work in integers.
  struct Rect {
    int32_t x1, y1, x2, y2, target;
  };
  std::vector<Rect> rects;
  for (int i = 0; i < 40; ++i) {
    const int32_t x = coord(rng), y = coord(rng);
    // Width and height are 0 to 125. At 0 the query still spans x + 0.3 to x + 0.7, so it covers
    // the centre of one pixel.
    rects.push_back({x, y, x + coord(rng) / 8, y + coord(rng) / 8, i % 2 == 0 ? kAll : kBall});
  }
  struct Trial {
    int32_t x, y, target;
  };
  std::vector<Trial> trials;
  for (int i = 0; i < 60; ++i) trials.push_back({coord(rng), coord(rng), i % 2 == 0 ? kAll : kBlock});

  // This step is built by hand rather than from cases. The reading code below takes the first line
  // of Logged as an answer, so the begin and end marks must not appear in it.
  std::string step = Log("begin");
  for (const Rect& r : rects) {
    // A fresh list for each rectangle keeps earlier hits out. The query is an argument of the
    // script call, so it has filled the list before the script reads it. Its notme flag is 1
    // because the probe is not in 'others', and the scan could not expect it.
    step += Store("list", Call("ds_list_create")) +
            Drop(Call("kxl_Script_show_list_of",
                      {Call("collision_rectangle_list",
                            {N(r.x1 + 0.3), N(r.y1 + 0.3), N(r.x2 + 0.7), N(r.y2 + 0.7),
                             N(r.target), N(0), N(1), Var("list"), N(0)}),
                       Var("list")}));
  }
  for (const Trial& t : trials) {
    // The cast is required: a braced list of doubles does not accept a non-constant int32_t, as
    // that counts as narrowing.
    step += Ask("place_meeting", {t.x + 0.25, t.y + 0.25, static_cast<double>(t.target)});
  }
  step += Log("end") + GameEnd() + "exit.i\n";
  // kxl_Script_show_list_of(count, list): the list's items, one a line (the count is not shown).
  const ScriptDef showListOf = {
      "kxl_Script_show_list_of",
      Call("ds_list_size", {ArgumentPush(1)}) +
          "pop.v.v local.n\npushint.e 0\npop.v.i local.k\ntop:\npushlocal.v local.k\n"
          "pushlocal.v local.n\nset.v.v lt\nbf done\n" +
          Show(Call("ds_list_find_value", {ArgumentPush(1), "pushlocal.v local.k\n"})) +
          kArgumentLoopTail + "done:\n" + Show(Str("--")) + Undef() + "ret.v\n",
      false, 2};
  const test::GameRunResult run = RunScene(step, others, {showListOf});
  // Both checks must stop the test, since the parsing below expects a full log and std::stoi
  // throws on a line that is not a number.
  ASSERT_FALSE(run.timedOut) << Describe(run);
  ASSERT_EQ(run.exitCode, 0) << Describe(run);
  std::istringstream in(Logged(run));
  std::string line;
  // Mirrors how the game resolves a target for this scene's objects: kBall also takes in the
  // child, while kBlock has no children.
  const auto isTarget = [](const Placed& p, int32_t target) {
    return target == kAll || p.object == target || (target == kBall && p.object == kChild);
  };
  size_t rectHits = 0, placeHits = 0;
  // The loops must visit rectangles and then trials in the order the step logged them, because the
  // log carries no labels to match answers by.
  for (const Rect& r : rects) {
    // Sets, because the query was asked for no particular order.
    std::set<int32_t> want;
    for (const Placed& p : others) {
      if (isTarget(p, r.target) && RectMeets(p, r.x1, r.y1, r.x2, r.y2)) want.insert(p.id);
    }
    rectHits += want.size();
    std::set<int32_t> got;
    while (std::getline(in, line) && line != "--") got.insert(std::stoi(line));
    EXPECT_EQ(got, want) << "rectangle " << r.x1 << "," << r.y1 << " " << r.x2 << "," << r.y2
                         << " target " << r.target;
  }
  for (const Trial& t : trials) {
    bool want = false;
    for (const Placed& p : others) want = want || (isTarget(p, t.target) && PlaceMeets(p, t.x, t.y));
    placeHits += want;
    // Stops if the log runs out, which would otherwise compare a stale line for all remaining
    // trials.
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, want ? "1" : "0") << "place " << t.x << "," << t.y << " target " << t.target;
  }
  // The scene is dense enough that both kinds of answer occur many times.
  EXPECT_GT(rectHits, 40u);
  // Together with the next check this asks for 6 to 54 hits in 60 trials. A box is met at 31 x 31
  // offsets out of about a million positions, so a trial against all 400 instances expects roughly
  // 0.38 hits and one against blocks a third of that.
  EXPECT_GT(placeHits, 5u);
  EXPECT_LT(placeHits, trials.size() - 5);
}

}  // namespace

}  // namespace collision_queries_test
