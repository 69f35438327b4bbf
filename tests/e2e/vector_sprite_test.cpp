// Vector sprites added at run time from ".qbs" files the test vector writer builds, played by the
// runner: their frame count, size, box and origin as the queries report them, drawing them in a
// room without a fault, and damaged or missing files refused with -1.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/vector_block_writer.h"

namespace vector_sprite_test {

namespace {

using e2e::Call;
using e2e::Describe;
using e2e::Drop;
using e2e::I32;
using e2e::kCreate;
using e2e::kProbeId;
using e2e::Logged;
using e2e::Show;
using e2e::Store;
using e2e::Str;
using e2e::Var;
using test::DataFileWriter;

// Show logs the result on a line of its own, so each Ask adds one line to the expected text of its
// case.
std::string Ask(const std::string& name, const std::vector<std::string>& args) {
  return Show(Call(name, args));
}

// Three frames over a timeline of 40.5 x 24 pixels from (-4, 2); masks of 6 x 3 when 'masks'.
std::string ShipFile(bool masks) {
  test::VectorBlockDef def;
  test::VecObjectDef shape;
  shape.groups.push_back({.fills = {{.kind = 1, .colour = 0xFF00FF00}},
                          .subshapes = {test::VecSquare(400)}});
  def.objects = {shape};
  // Images count from 0, so the third frame is the image 2 that the test draws. There the shape at
  // depth 1 has clipDepth 2 and masks the one at depth 2; the first two frames place the shape
  // once with default values.
  def.frames = {{.placed = {{}}}, {.placed = {{}}}, {.placed = {{.depth = 1, .clipDepth = 2}, {.depth = 2}}}};
  // Left, right, top and bottom in twentieths of a pixel: -80 is -4, 810 is 40.5, 40 is 2 and 480
  // is 24. The first case expects width 40 and height 24, the right and bottom edges without their
  // fraction, not the distance between the edges.
  def.bounds = {-80, 810, 40, 480};
  if (masks) {
    def.maskWidth = 6;
    def.maskHeight = 3;
    def.masks = {{0x91}};
  }
  // The block is binary and can hold zero bytes, so the string is made from the whole range; a
  // constructor that stops at a zero would cut it short.
  const std::vector<uint8_t> bytes = test::WriteVectorBlock(def);
  return std::string(bytes.begin(), bytes.end());
}

// Writes the loose files through 'files', then a game whose room holds one instance with 'create'
// as its create event, and runs it. The checks in here are EXPECT, since ASSERT returns without a
// value and this function has to return a result.
test::GameRunResult RunGame(const std::string& create,
                            const std::function<void(test::GameHarness&)>& files) {
  test::GameHarness h;
  files(h);
  DataFileWriter w;
  // Sprite 0 from the game file: the entry's box (1, 2)-(3, 4) and origin (7, 8), not precise;
  // sprite 1 likewise but precise, so the block's masks, box and origin replace the entry's.
  const std::string ship = ShipFile(true);
  // The kind is also the sprite's index, and the cases ask for sprites 0 and 1 by these numbers.
  // The entry's 99 x 99 differs from the masks' 6 x 3, so a width of 6 or a height of 3 can only
  // have come from the block.
  for (int32_t kind : {0, 1}) {
    w.AddSprite({.name = kind == 0 ? "spr_ship" : "spr_precise", .width = 99, .height = 99,
                 .bboxLeft = 1, .bboxRight = 3, .bboxBottom = 4, .bboxTop = 2,
                 .collisionKind = kind, .originX = 7, .originY = 8,
                 .form = test::SpriteFrameCountForm::kExtended, .type = 1, .vectorVersion = 8,
                 .vectorBlock = std::vector<uint8_t>(ship.begin(), ship.end())});
  }
  w.AddScript("kxl_Script____struct___1", w.AddCode("kxl_Script____struct___1", "exit.i\n"), true);
  test::ObjectDef probe;
  probe.name = "obj_probe";
  const int32_t code = w.AddCode("gml_Object_obj_probe_Create_0", e2e::Resolve(create));
  EXPECT_GE(code, 0) << w.error();
  probe.events.push_back({kCreate, 0, code});
  const int32_t probeIndex = w.AddObject(probe);
  test::RoomDef room;
  room.name = "rm_main";
  room.instances.push_back({.x = 10, .y = 20, .object = probeIndex, .id = kProbeId});
  test::RoomLayerDef layer;
  layer.name = "Instances";
  layer.instanceIds = {kProbeId};
  room.layers.push_back(layer);
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
  w.gen8().projectVersion = 2;
  EXPECT_TRUE(h.Write(w)) << w.error();
  return h.Run({});
}

TEST(VectorSpriteE2E, QbsFilesLoadAsVectorSpritesWithTheirTimelineSize) {
  // Cutting the last 8 bytes leaves the start of the file as it was, so the damage is a missing
  // tail and not a wrong beginning.
  std::string damaged = ShipFile(false);
  damaged.resize(damaged.size() - 8);
  std::string queries;
  for (const char* q : {"sprite_get_number", "sprite_get_width", "sprite_get_height",
                        "sprite_get_xoffset", "sprite_get_yoffset", "sprite_get_bbox_left",
                        "sprite_get_bbox_top", "sprite_get_bbox_right", "sprite_get_bbox_bottom"}) {
    queries += Ask(q, {Var("s")});
  }
  // The cases run one after another in the same create event and share 's': the third draws the
  // masked sprite that the second stored, so their order matters.
  const auto [code, expected] = e2e::ScriptOfCases(
      "", {
              {"a vector file without masks: three frames, size and box from the timeline, the "
               "given origin",
               Store("s", Call("sprite_add", {Str("ship.qbs"), I32(1), I32(0), I32(0), I32(5),
                                              I32(6)})) +
                   queries,
               "3\n40\n24\n5\n6\n-4\n2\n40\n24\n"},
              {"with masks the mask size; the extension in any case",
               Store("s", Call("sprite_add", {Str("masked.QBS"), I32(1), I32(0), I32(0), I32(0),
                                              I32(0)})) +
                   Ask("sprite_get_width", {Var("s")}) + Ask("sprite_get_height", {Var("s")}) +
                   Ask("sprite_exists", {Var("s")}),
               "6\n3\n1\n"},
              {"drawn with a clip mask in every frame, no fault",
               Drop(Call("draw_sprite", {Var("s"), I32(2), I32(10), I32(10)})) +
                   Drop(Call("draw_sprite_ext", {Var("s"), I32(-1), I32(10), I32(10), I32(2),
                                                 I32(2), I32(45), I32(255), I32(1)})) +
                   Ask("sprite_exists", {Var("s")}),
               "1\n"},
              {"game-file vector sprites: frames and size from the block; the entry's box and "
               "origin stay unless precise",
               Ask("sprite_get_number", {I32(0)}) + Ask("sprite_get_width", {I32(0)}) +
                   Ask("sprite_get_bbox_left", {I32(0)}) + Ask("sprite_get_xoffset", {I32(0)}) +
                   Ask("sprite_get_number", {I32(1)}) + Ask("sprite_get_height", {I32(1)}) +
                   Ask("sprite_get_bbox_left", {I32(1)}) + Ask("sprite_get_xoffset", {I32(1)}),
               "3\n6\n1\n7\n3\n3\n-4\n7\n"},
              {"a damaged file and a missing one add nothing",
               Ask("sprite_add", {Str("damaged.qbs"), I32(1), I32(0), I32(0), I32(0), I32(0)}) +
                   Ask("sprite_add", {Str("none.qbs"), I32(1), I32(0), I32(0), I32(0), I32(0)}),
               "-1\n-1\n"},
          });
  // none.qbs is never written, which makes it the missing file of the last case.
  const test::GameRunResult r = RunGame(code, [&](test::GameHarness& h) {
    h.WriteBytes(ShipFile(false), h.dir() + "/ship.qbs");
    h.WriteBytes(ShipFile(true), h.dir() + "/masked.QBS");
    h.WriteBytes(damaged, h.dir() + "/damaged.qbs");
  });
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);
  // The refusal also prints a line naming the file. Only its start is compared, so the reason
  // after it is free to change.
  EXPECT_NE(r.out.find("sprite_add: damaged.qbs: "), std::string::npos) << r.out;
}

}  // namespace

}  // namespace vector_sprite_test
