// Instance bounding boxes end to end: a game whose instance changes scale, angle, sprite and
// mask and logs its bbox_* variables, in the default mode (exclusive right and bottom edges) and
// with the collision-compatibility option (whole pixels, inclusive edges), and the image index
// reset when the new sprite has fewer frames than the index.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace collision_boxes_test {

namespace {

using e2e::Describe;
using e2e::GameEnd;
using e2e::kCreate;
using e2e::Log;
using e2e::Logged;
using e2e::Real;
using e2e::Show;
using e2e::Store;
using e2e::Var;
using test::DataFileWriter;
using test::GameHarness;
using test::GameRunResult;

constexpr uint64_t kCompatibility = 1ull << 27;

// Sprite 0: 16 x 16, box 0..15, origin (8, 8). Sprite 1: 32 x 16, origin (16, 8). Sprites 2 and
// 3: 4 and 6 frames. Sprite 4: a 4 x 4 mask, origin (0, 0), box 1..2.
void AddSprites(DataFileWriter& w) {
  w.AddTexture({.blob = test::RawTextureBlob(64, 64, std::vector<uint32_t>(64 * 64, 0xFFFFFFFFu))});
  for (int i = 0; i < 4; ++i) {
    w.AddTexturePage({.x = static_cast<int16_t>(i * 16), .width = 16, .height = 16,
                      .cropWidth = 16, .cropHeight = 16, .originalWidth = 16,
                      .originalHeight = 16, .texture = 0});
  }
  const auto sprite = [&](const char* name, int32_t w_, int32_t h, int32_t ox, int32_t oy,
                          std::vector<int32_t> frames) {
    w.AddSprite({.name = name, .width = w_, .height = h, .bboxLeft = 0, .bboxRight = w_ - 1,
                 .bboxBottom = h - 1, .bboxTop = 0, .collisionKind = 0, .originX = ox,
                 .originY = oy, .frames = std::move(frames)});
  };
  sprite("spr_box16", 16, 16, 8, 8, {0});
  sprite("spr_wide", 32, 16, 16, 8, {1});
  sprite("spr_four", 16, 16, 0, 0, {0, 1, 2, 3});
  sprite("spr_six", 16, 16, 0, 0, {0, 1, 2, 3, 0, 1});
  w.AddSprite({.name = "spr_mask", .width = 4, .height = 4, .bboxLeft = 1, .bboxRight = 2,
               .bboxBottom = 2, .bboxTop = 1, .collisionKind = 0, .frames = {2}});
}

GameRunResult RunProbe(const std::string& create, bool compat) {
  GameHarness h;
  DataFileWriter w;
  AddSprites(w);
  test::ObjectDef object;
  object.name = "obj_probe";
  object.sprite = 0;
  const int32_t c = w.AddCode("gml_Object_obj_probe_Create_0",
                              e2e::Resolve(Log("begin") + create + Log("end") + GameEnd() +
                                           "exit.i\n"));
  EXPECT_GE(c, 0) << w.error();
  object.events.push_back({kCreate, 0, c});
  test::RoomDef room;
  room.name = "rm_main";
  w.AddOnlyRoomWithOneInstance(room, w.AddObject(object), 100, 50);
  if (compat) w.optn().flags |= kCompatibility;
  EXPECT_TRUE(h.Write(w)) << w.error();
  return h.Run();
}

std::string Set(const std::string& name, const std::string& value) {
  return Store(name, Real(value));
}
std::string ShowBox() {
  return Show(Var("bbox_left")) + Show(Var("bbox_top")) + Show(Var("bbox_right")) +
         Show(Var("bbox_bottom"));
}

// Scale 2, mirrored, turned a quarter, then a mask in place of the sprite.
std::string BoxScript() {
  return Set("image_xscale", "2") + Set("image_yscale", "2") + ShowBox() +
         Set("image_xscale", "-1") + Set("image_yscale", "1") + ShowBox() +
         Set("image_xscale", "1") + Set("sprite_index", "1") + Set("image_angle", "90") +
         ShowBox() + Set("image_angle", "0") + Set("mask_index", "4") + ShowBox();
}

TEST(CollisionBoxesE2E, BoxesFollowScaleAngleSpriteAndMask) {
  const GameRunResult r = RunProbe(BoxScript(), false);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r),
            "84\n34\n116\n66\n"   // 16 x 16 about (100, 50), doubled
            "92\n42\n108\n58\n"   // mirrored: the edges swapped into order
            "92\n34\n108\n66\n"   // 32 x 16 turned: 16 wide, 32 high
            "101\n51\n103\n53\n"  // the mask's box and origin
            )
      << Describe(r);
}

TEST(CollisionBoxesE2E, CompatibilityBoxesAreWholeAndInclusive) {
  const GameRunResult r = RunProbe(BoxScript(), true);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r),
            "84\n34\n115\n65\n"
            "92\n42\n107\n57\n"
            "92\n34\n107\n65\n"
            "101\n51\n102\n52\n")
      << Describe(r);
}

TEST(CollisionBoxesE2E, SpriteWithFewerFramesResetsTheImageIndex) {
  const std::string create = Set("sprite_index", "3") + Set("image_index", "5.5") +
                             Set("sprite_index", "2") + Show(Var("image_index")) +
                             Set("image_index", "3.5") + Set("sprite_index", "3") +
                             Show(Var("image_index")) + Set("sprite_index", "2") +
                             Set("image_index", "7.5") + Set("sprite_index", "3") +
                             Show(Var("image_index"));
  const GameRunResult r = RunProbe(create, false);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), "0\n3.50\n0\n") << Describe(r);
}

}  // namespace

}  // namespace collision_boxes_test
