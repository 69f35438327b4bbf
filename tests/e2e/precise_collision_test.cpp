// Per-pixel collision end to end: a small mover slides through the hole of a ring sprite whose
// mask comes from the data file, and its Collision event logs only once it reaches the ring's
// solid pixels; with a rectangle mask it collides from the first step. Both collision modes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/data_file_writer.h"
#include "support/game_harness.h"
#include "support/image_writers.h"

namespace precise_collision_test {

namespace {

using namespace e2e;

constexpr int32_t kCollisionEvent = 4;
constexpr int32_t kEndStep = 2;
constexpr uint64_t kCompatibility = 1ull << 27;
constexpr int32_t kRing = 100001;
constexpr int32_t kDot = 100002;
constexpr int32_t kClock = 100003;

// An 8 x 8 mask, solid but for its centre 4 x 4 (columns and rows 2..5).
std::vector<uint8_t> RingMask() {
  std::vector<uint8_t> m(64, 1);
  for (int y = 2; y < 6; ++y) {
    for (int x = 2; x < 6; ++x) m[y * 8 + x] = 0;
  }
  return m;
}

// The ring at (100, 100); the dot (2 x 2, box only) at (103, 103) moving right one pixel a step,
// logging "hit" and its x in its Collision event with the ring; the clock's End Step logs the
// dot's x and ends the game after three steps.
test::GameRunResult Play(bool preciseRing, bool compat) {
  test::GameHarness h;
  test::DataFileWriter w;
  w.AddTexture({.blob = test::RawTextureBlob(16, 16, std::vector<uint32_t>(16 * 16, 0xFFFFFFFFu))});
  const int32_t frame = w.AddTexturePage({.width = 8, .height = 8, .cropWidth = 8,
                                          .cropHeight = 8, .originalWidth = 8,
                                          .originalHeight = 8, .texture = 0});
  const int32_t small = w.AddTexturePage({.width = 2, .height = 2, .cropWidth = 2,
                                          .cropHeight = 2, .originalWidth = 2,
                                          .originalHeight = 2, .texture = 0});
  test::SpriteDef ring{.name = "spr_ring", .width = 8, .height = 8, .bboxRight = 7,
                       .bboxBottom = 7, .collisionKind = preciseRing ? 1 : 0, .frames = {frame}};
  if (preciseRing) ring.masks = {RingMask()};
  const int32_t ringSprite = w.AddSprite(ring);
  const int32_t dotSprite = w.AddSprite({.name = "spr_dot", .width = 2, .height = 2,
                                         .bboxRight = 1, .bboxBottom = 1, .collisionKind = 0,
                                         .frames = {small}});
  test::ObjectDef ringDef;
  ringDef.name = "obj_ring";
  ringDef.sprite = ringSprite;
  const int32_t ringObject = w.AddObject(ringDef);
  test::ObjectDef dotDef;
  dotDef.name = "obj_dot";
  dotDef.sprite = dotSprite;
  const int32_t hit = w.AddCode("gml_Object_obj_dot_Collision_0",
                                Resolve(Log("hit") + Show(Var("x")) + "exit.i\n"));
  EXPECT_GE(hit, 0) << w.error();
  dotDef.events.push_back({kCollisionEvent, static_cast<uint32_t>(ringObject), hit});
  const int32_t dotObject = w.AddObject(dotDef);
  const std::string clock =
      "push.v global.step\npush.i 1\nadd.i.v\npop.v.v global.step\n" +
      Show(Member(I32(kDot), "x")) + "push.v global.step\npush.i 3\nset.i.v eq\nbf going\n" +
      Log("end") + GameEnd() + "going:\nexit.i\n";
  const int32_t clockCode = w.AddCode("gml_Object_obj_clock_Step_2", Resolve(clock));
  const int32_t start = w.AddCode("gml_Room_rm_main_Create", Resolve(Log("begin") + "exit.i\n"));
  const int32_t init = w.AddCode("gml_init", "push.i 0\nconv.i.v\npop.v.v global.step\nexit.i\n");
  const int32_t move = w.AddCode("gml_RoomCC_rm_main_1_Create",
                                 Resolve(Store("hspeed", I32(1)) + "exit.i\n"));
  EXPECT_GE(clockCode, 0) << w.error();
  EXPECT_GE(move, 0) << w.error();
  w.AddGlobalInit(init);
  test::ObjectDef clockDef;
  clockDef.name = "obj_clock";
  clockDef.events = {{kStep, kEndStep, clockCode}};
  const int32_t clockObject = w.AddObject(clockDef);
  test::RoomDef room;
  room.name = "rm_main";
  room.creationCode = start;
  room.instances = {{.x = 100, .y = 100, .object = ringObject, .id = kRing},
                    {.x = 103, .y = 103, .object = dotObject, .id = kDot, .creationCode = move},
                    {.x = 0, .y = 0, .object = clockObject, .id = kClock}};
  test::RoomLayerDef layer;
  layer.name = "Instances";
  layer.instanceIds = {kRing, kDot, kClock};
  room.layers.push_back(layer);
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
  w.gen8().lastInstanceId = static_cast<uint32_t>(kClock);
  if (compat) w.optn().flags |= kCompatibility;
  EXPECT_TRUE(h.Write(w)) << w.error();
  return h.Run();
}

TEST(PreciseCollisionE2E, TheHoleIsEmptyAndTheRimIsSolid) {
  // The dot covers ring columns x - 100 and x - 99: both in the hole at 104, column 6 at 105.
  for (bool compat : {false, true}) {
    SCOPED_TRACE(compat ? "compat" : "default");
    const test::GameRunResult r = Play(true, compat);
    ASSERT_FALSE(r.timedOut) << Describe(r);
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(Logged(r), "104\nhit\n105\n105\nhit\n106\n106\n") << Describe(r);
  }
}

TEST(PreciseCollisionE2E, ARectangleMaskCollidesOverTheWholeBox) {
  const test::GameRunResult r = Play(false, false);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), "hit\n104\n104\nhit\n105\n105\nhit\n106\n106\n") << Describe(r);
}

}  // namespace

}  // namespace precise_collision_test
