// The data file's sprites reach the game: an object's sprite gives its instances their size,
// origin, frame count and collision box, sprite_index switches between sprites, the animation
// step wraps over the sprite's frames, and a corrupt sprite table refuses the game.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace sprite_loading_test {

namespace {

using e2e::Describe;
using e2e::GameEnd;
using e2e::I32;
using e2e::kCreate;
using e2e::kProbeId;
using e2e::kStep;
using e2e::Log;
using e2e::Logged;
using e2e::Show;
using e2e::Var;
using test::DataFileWriter;
using test::GameHarness;
using test::GameRunResult;
using test::SpriteDef;

// Sprite 0: 10 x 10, origin (0, 0), box (2, 3)-(7, 8), three frames played one a game frame.
// Sprite 1: 32 x 16, origin (16, 8), full-image box, one frame, extended header.
// Slot 2 is empty.
void AddSprites(DataFileWriter& w) {
  w.AddTexture({.blob = test::RawTextureBlob(64, 64, std::vector<uint32_t>(64 * 64, 0xFFFFFFFFu))});
  for (int i = 0; i < 4; ++i) {
    w.AddTexturePage({.x = static_cast<int16_t>(i * 10), .width = 10, .height = 10,
                      .cropWidth = 10, .cropHeight = 10, .originalWidth = 10,
                      .originalHeight = 10, .texture = 0});
  }
  w.AddSprite({.name = "spr_small", .width = 10, .height = 10, .bboxLeft = 2, .bboxRight = 7,
               .bboxBottom = 8, .bboxTop = 3, .form = test::SpriteFrameCountForm::kExtended,
               .playbackSpeed = 1.0f, .playbackSpeedType = 1, .frames = {0, 1, 2}});
  w.AddSprite({.name = "spr_wide", .width = 32, .height = 16, .bboxLeft = 0, .bboxRight = 31,
               .bboxBottom = 15, .bboxTop = 0, .originX = 16, .originY = 8,
               .form = test::SpriteFrameCountForm::kExtended, .version = 3,
               .playbackSpeed = 1.0f, .playbackSpeedType = 1, .frames = {3}});
  w.AddEmptySpriteSlot();
}

GameRunResult RunProbe(DataFileWriter& w, const std::string& create, const std::string& step) {
  GameHarness h;
  test::ObjectDef object;
  object.name = "obj_probe";
  object.sprite = 0;
  const int32_t c = w.AddCode("gml_Object_obj_probe_Create_0", e2e::Resolve(create));
  const int32_t s = w.AddCode("gml_Object_obj_probe_Step_0", e2e::Resolve(step));
  EXPECT_GE(c, 0) << w.error();
  EXPECT_GE(s, 0) << w.error();
  object.events.push_back({kCreate, 0, c});
  object.events.push_back({kStep, 0, s});
  test::RoomDef room;
  room.name = "rm_main";
  w.AddOnlyRoomWithOneInstance(room, w.AddObject(object), 10, 20);
  EXPECT_TRUE(h.Write(w)) << w.error();
  return h.Run();
}

std::string ShowAll(const std::vector<std::string>& names) {
  std::string code;
  for (const std::string& n : names) code += Show(Var(n));
  return code;
}

TEST(SpriteLoadingE2E, InstancesSeeTheirSpritesFromTheDataFile) {
  DataFileWriter w;
  AddSprites(w);
  const std::vector<std::string> fields = {"sprite_index", "sprite_width", "sprite_height",
                                           "sprite_xoffset", "sprite_yoffset", "image_number",
                                           "bbox_left", "bbox_top", "bbox_right", "bbox_bottom"};
  // Create: the object's sprite, then sprite 1, then the empty slot. Steps: the animation step
  // (before the step event) advances sprite 0 one frame a step and wraps after the third.
  const std::string create =
      I32(0) + "pop.v.v self.steps\n" + Log("begin") + ShowAll(fields) +
      I32(1) + "pop.v.v self.sprite_index\n" + ShowAll(fields) +
      I32(2) + "pop.v.v self.sprite_index\n" + Show(Var("image_number")) + Show(Var("sprite_width")) +
      I32(0) + "pop.v.v self.sprite_index\n" + "exit.i\n";
  const std::string step =
      "push.v self.steps\npush.i 1\nadd.i.v\npop.v.v self.steps\n" + Show(Var("image_index")) +
      "push.v self.steps\npush.i 4\nset.i.v lt\nbt go_on\n" + Log("end") + GameEnd() +
      "go_on:\nexit.i\n";
  const GameRunResult r = RunProbe(w, create, step);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  // Sprite 0 at (10, 20), origin (0, 0): the box covers pixels 2..7 and 3..8 of the frame, so
  // it runs from 12 to 18 and 23 to 29 (right and bottom edges outside the last pixel).
  // Sprite 1, origin (16, 8): the full 32 x 16 box centred on the instance.
  const std::string expected =
      "0\n10\n10\n0\n0\n3\n12\n23\n18\n29\n"
      "1\n32\n16\n16\n8\n1\n-6\n12\n26\n28\n"
      "0\n0\n"
      "1\n2\n0\n1\n";
  EXPECT_EQ(Logged(r), expected) << Describe(r);
}

TEST(SpriteLoadingE2E, ACorruptSpriteTableRefusesTheGame) {
  DataFileWriter w;
  AddSprites(w);
  test::ObjectDef object;
  object.name = "obj_probe";
  object.events.push_back({kCreate, 0, w.AddCode("gml_Object_obj_probe_Create_0", Log("created") + "exit.i\n")});
  test::RoomDef room;
  room.name = "rm_main";
  w.AddOnlyRoomWithOneInstance(room, w.AddObject(object), 0, 0);
  std::vector<uint8_t> image = w.Build();
  ASSERT_FALSE(image.empty()) << w.error();
  // Sprite 0's frame-count word (the fixed part's last) becomes -3.
  DataFileWriter::PutU32(&image, w.layout().spriteEntryOffsets[0] + 56, static_cast<uint32_t>(-3));
  GameHarness h;
  h.WriteBytes(std::string(image.begin(), image.end()));
  const GameRunResult r = h.Run();
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_NE(r.exitCode, 0) << Describe(r);
  EXPECT_NE((r.err + r.out + r.log).find("Data file: SPRT entry 0: a negative frame count (-3)"),
            std::string::npos)
      << Describe(r);
  EXPECT_EQ(r.log.find("created"), std::string::npos) << Describe(r);
}

}  // namespace

}  // namespace sprite_loading_test
