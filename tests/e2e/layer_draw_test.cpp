// Layers drawn end to end: one newer-behaviour game on the software OpenGL device, saved from its
// Draw GUI End after its third step, whose pixels are computed here from the scene. Layers stack
// by depth; a striped background tiles under a half-transparent blue copy of itself stretched to
// the room; a tilemap shows one tile plain, mirrored, turned and turned-mirrored-flipped and an
// animated tile at its frame for three steps of its frame length; sprite elements animate per
// game frame and per second (with the sprite's playback speed).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/png_image.h"

namespace layer_draw_test {

namespace {

using namespace e2e;
using test::RgbaWord;

const uint32_t kRed = RgbaWord(255, 0, 0);
const uint32_t kGreen = RgbaWord(0, 255, 0);
const uint32_t kBlue = RgbaWord(0, 0, 255);
const uint32_t kWhite = RgbaWord(255, 255, 255);
const uint32_t kBlack = RgbaWord(0, 0, 0);
constexpr uint32_t kMirror = 1u << 28, kFlip = 1u << 29, kRotate = 1u << 30;

// One 64 x 16 texture: a stripe (left half white, right half black) at (0, 0); the tile set's
// 16 x 16 image at (16, 0), tiles of 8 x 8 two to a row: id 1 in quadrants (red, green / blue,
// white), id 2 green, id 3 blue; four 4 x 4 animation frames (red, green, blue, white) from
// (32, 0).
std::vector<uint32_t> TexturePixels() {
  std::vector<uint32_t> p(64 * 16, 0);
  const auto fill = [&](int x0, int y0, int w, int h, uint32_t c) {
    test::FillRect(&p, 64, x0, y0, w, h, c);
  };
  fill(0, 0, 4, 8, kWhite);
  fill(4, 0, 4, 8, kBlack);
  fill(24, 0, 4, 4, kRed);
  fill(28, 0, 4, 4, kGreen);
  fill(24, 4, 4, 4, kBlue);
  fill(28, 4, 4, 4, kWhite);
  fill(16, 8, 8, 8, kGreen);
  fill(24, 8, 8, 8, kBlue);
  const uint32_t frames[4] = {kRed, kGreen, kBlue, kWhite};
  for (int f = 0; f < 4; ++f) fill(32 + 4 * f, 0, 4, 4, frames[f]);
  return p;
}

test::TexturePageDef Page(int16_t x, int16_t y, int16_t size) {
  return {.x = x, .y = y, .width = size, .height = size, .cropWidth = size, .cropHeight = size,
          .originalWidth = size, .originalHeight = size, .texture = 0};
}

test::GameRunResult RunLayerScene() {
  test::GameHarness h;
  test::DataFileWriter w;
  w.AddScript("kxl_Script____struct___1", w.AddCode("kxl_Script____struct___1", "exit.i\n"), true);
  w.gen8().projectVersion = 2;
  w.gen8().gameSpeed = 60.0f;
  w.gen8().windowWidth = 160;
  w.gen8().windowHeight = 80;
  w.AddTexture({.blob = test::RawTextureBlob(64, 16, TexturePixels())});
  w.AddTexturePage(Page(0, 0, 8));    // 0: stripe
  w.AddTexturePage(Page(16, 0, 16));  // 1: tile set
  for (int16_t f = 0; f < 4; ++f) w.AddTexturePage(Page(static_cast<int16_t>(32 + 4 * f), 0, 4));
  const int32_t stripe = w.AddSprite({.name = "spr_stripe", .width = 8, .height = 8,
                                      .form = test::SpriteFrameCountForm::kExtended,
                                      .version = 3, .frames = {0}});
  const int32_t anim = w.AddSprite({.name = "spr_anim", .width = 4, .height = 4,
                                    .form = test::SpriteFrameCountForm::kExtended, .version = 3,
                                    .playbackSpeed = 1.0f, .frames = {2, 3, 4, 5}});
  // 25 tile frames a second: at 60 steps a second, three steps reach frame 1.25.
  const int32_t tiles = w.AddBackground({.name = "ts_quads", .page = 1, .tileWidth = 8,
                                         .tileHeight = 8, .tileColumns = 2, .framesPerTile = 2,
                                         .tileCount = 3, .frameLengthUs = 40'000,
                                         .tileFrames = {0, 0, 1, 1, 2, 3}});

  test::ObjectDef ctl{.name = "obj_ctl"};
  const auto code = [&](const std::string& name, const std::string& text) {
    const int32_t index = w.AddCode(name, Resolve(text));
    EXPECT_GE(index, 0) << w.error();
    return index;
  };
  ctl.events.push_back({kCreate, 0, code("gml_Object_obj_ctl_Create_0", Store("steps", I32(0)) + "exit.i\n")});
  ctl.events.push_back({kStep, 0, code("gml_Object_obj_ctl_Step_0",
                                       Store("steps", Var("steps") + I32(1) + "add.v.v\n") + "exit.i\n")});
  const std::string save = Var("steps") + I32(3) + "set.v.v eq\nbf done\n" +
                           Drop(Call("screen_save", {Str("frame.png")})) + GameEnd() +
                           "done:\nexit.i\n";
  ctl.events.push_back({8, 75, code("gml_Object_obj_ctl_Draw_75", save)});
  const int32_t ctlIndex = w.AddObject(ctl);

  test::RoomDef room{.name = "rm_layers", .width = 160, .height = 80, .colour = 0};
  test::RoomLayerDef tiled{.name = "bg_tiled", .id = 1, .type = 1, .depth = 400};
  tiled.bgSprite = stripe;
  tiled.bgHTiled = tiled.bgVTiled = true;
  tiled.bgColour = 0xFF00FFFF;  // yellow, opaque
  test::RoomLayerDef stretched{.name = "bg_stretched", .id = 2, .type = 1, .depth = 300};
  stretched.bgSprite = stripe;
  stretched.bgStretch = true;
  stretched.bgColour = 0x80FF0000;  // blue, alpha 128 / 255
  test::RoomLayerDef map{.name = "tiles", .id = 3, .type = 4, .depth = 200, .y = 8.0f};
  map.tileset = tiles;
  map.tilemapWidth = 5;
  map.tilemapHeight = 1;
  map.cells = {1, 1 | kMirror, 1 | kRotate, 1 | kRotate | kMirror | kFlip, 2};
  test::RoomLayerDef assets{.name = "sprites", .id = 4, .type = 3, .depth = 100};
  assets.sprites = {{.name = "per_frame", .index = anim, .x = 40, .y = 8, .xScale = 2,
                     .yScale = 2, .animationSpeed = 1, .speedType = 1},
                    {.name = "per_second", .index = anim, .x = 0, .y = 12,
                     .animationSpeed = 30, .speedType = 0}};
  test::RoomLayerDef instances{.name = "Instances", .id = 5, .type = 2, .depth = 0};
  instances.instanceIds = {100001};
  room.instances.push_back({.x = 0, .y = 0, .object = ctlIndex, .id = 100001});
  room.layers = {tiled, stretched, map, assets, instances};
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
  EXPECT_TRUE(h.Write(w)) << w.error();
  test::GameRunOptions options;
  options.videoDriver = "offscreen";
  return h.Run(options);
}

TEST(LayerDrawE2E, LayersTilemapsBackgroundsAndSpriteElements) {
  const test::GameRunResult r = RunLayerScene();
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  const auto it = r.savedFiles.find("frame.png");
  ASSERT_NE(it, r.savedFiles.end()) << Describe(r);
  test::PngImage img;
  std::string error;
  ASSERT_TRUE(test::DecodePng(it->second, &img, &error)) << error;
  ASSERT_EQ(img.width, 160);
  ASSERT_EQ(img.height, 80);

  // Backgrounds below the tile row: yellow and black stripes 4 pixels wide, under blue at alpha
  // 128/255 where the stretched stripe (20 times as wide) is white and under black where it is
  // black. 255 x 127/255 = 127 and 255 x 128/255 = 128, one either way for the blend's rounding.
  for (int32_t x = 0; x < 160; x += 8) {
    SCOPED_TRACE(x);
    const bool left = x < 80;
    const uint32_t yellowUnder = left ? RgbaWord(127, 127, 128) : RgbaWord(127, 127, 0);
    const uint32_t blackUnder = left ? RgbaWord(0, 0, 128) : kBlack;
    EXPECT_TRUE(test::RegionIs(img, x, 20, 4, 60, yellowUnder, 1));
    EXPECT_TRUE(test::RegionIs(img, x + 4, 20, 4, 60, blackUnder, 1));
    EXPECT_TRUE(test::RegionIs(img, x, 0, 4, 8, yellowUnder, 1));
  }

  // The tile row at y 8..16, one cell each 8 pixels; the centre 2 x 2 of each quadrant.
  struct Cell {
    const char* what;
    uint32_t tl, tr, bl, br;
  };
  const Cell cells[] = {
      // Its bottom-left quadrant lies under the per-second sprite element: frame 1, green.
      {"plain", kRed, kGreen, kGreen, kWhite},
      {"mirrored", kGreen, kRed, kWhite, kBlue},
      {"turned clockwise", kBlue, kRed, kWhite, kGreen},
      {"turned, mirrored and flipped", kGreen, kWhite, kRed, kBlue},
      {"animated: frame 1", kBlue, kBlue, kBlue, kBlue},
      {"sprite per frame: frame 3", kWhite, kWhite, kWhite, kWhite},
  };
  for (int32_t c = 0; c < 6; ++c) {
    SCOPED_TRACE(cells[c].what);
    const int32_t x = 8 * c;
    EXPECT_TRUE(test::RegionIs(img, x + 1, 9, 2, 2, cells[c].tl, 1));
    EXPECT_TRUE(test::RegionIs(img, x + 5, 9, 2, 2, cells[c].tr, 1));
    EXPECT_TRUE(test::RegionIs(img, x + 1, 13, 2, 2, cells[c].bl, 1));
    EXPECT_TRUE(test::RegionIs(img, x + 5, 13, 2, 2, cells[c].br, 1));
  }
}

}  // namespace

}  // namespace layer_draw_test
