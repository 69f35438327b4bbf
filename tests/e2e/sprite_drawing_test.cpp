// Sprites drawn by scripts, end to end: one game on the software OpenGL device draws the data
// file's sprites onto surfaces with every draw_sprite form and draw_self, saves each surface,
// and logs the errors and switches; the pixels of the saved images are checked here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/png_image.h"

namespace sprite_drawing_test {

namespace {

using namespace e2e;
using test::RgbaWord;

// The value of a surface pixel that nothing was drawn on. Regions of this colour check that a
// sprite ends where it should.
constexpr uint32_t kNone = 0;
// These words are for comparing saved pixels. The colours passed to the draw functions are ordered
// differently, with red in the low byte: 0xFF0000 is expected to come out as kBlue and 0x0000FF as
// kRed.
const uint32_t kRed = RgbaWord(255, 0, 0);
const uint32_t kGreen = RgbaWord(0, 255, 0);
const uint32_t kBlue = RgbaWord(0, 0, 255);
const uint32_t kWhite = RgbaWord(255, 255, 255);

// The texture: at x 0, 8, 16 three 8 x 8 frames, red, green, blue; at 24 an 8 x 8 image in
// quarters (red, green / blue, white); at 32 an 8 x 8 white one; at 40 a 12 x 12 panel, a
// 4-pixel red border round a green centre.
std::vector<uint32_t> TexturePixels() {
  // The rest of the 64 x 64 texture stays 0, so sampling outside an image would show up as missing
  // pixels.
  std::vector<uint32_t> p(64 * 64, 0);
  const auto fill = [&](int x0, int y0, int w, int h, uint32_t c) {
    test::FillRect(&p, 64, x0, y0, w, h, c);
  };
  fill(0, 0, 8, 8, kRed);
  fill(8, 0, 8, 8, kGreen);
  fill(16, 0, 8, 8, kBlue);
  fill(24, 0, 4, 4, kRed);
  fill(28, 0, 4, 4, kGreen);
  fill(24, 4, 4, 4, kBlue);
  fill(28, 4, 4, 4, kWhite);
  fill(32, 0, 8, 8, kWhite);
  fill(40, 0, 12, 12, kRed);
  // Has to follow the red fill, whose middle it overwrites: x 44 to 47 and y 4 to 7 of the panel
  // at x 40.
  fill(44, 4, 4, 4, kGreen);
  return p;
}

// Sprites: 0 spr_rgb (three frames), 1 spr_quad, 2 spr_white, 3 spr_panel (nine-slice 4 all
// round), all with origin (0, 0).
void AddSprites(test::DataFileWriter& w) {
  w.AddTexture({.blob = test::RawTextureBlob(64, 64, TexturePixels())});
  // Crop and original sizes equal the page size, so no frame is trimmed and a sprite's pixels map
  // one to one onto the texture.
  auto page = [&](int16_t x, int16_t size) {
    w.AddTexturePage({.x = x,
                      .width = size,
                      .height = size,
                      .cropWidth = size,
                      .cropHeight = size,
                      .originalWidth = size,
                      .originalHeight = size,
                      .texture = 0});
  };
  // Page numbers follow the order of these calls: 0 to 4 are the 8 x 8 images and 5 is the panel.
  // The frame lists of the sprites below use these numbers.
  for (int16_t x : {0, 8, 16, 24, 32}) page(x, 8);
  page(40, 12);
  // The right and bottom of the bounding box are inclusive, hence size - 1: an 8-pixel sprite has
  // a box from 0 to 7.
  auto sprite = [&](const char* name, int32_t size, std::vector<int32_t> frames) {
    test::SpriteDef s{.name = name,
                      .width = size,
                      .height = size,
                      .bboxRight = size - 1,
                      .bboxBottom = size - 1,
                      .form = test::SpriteFrameCountForm::kExtended,
                      .version = 3,
                      .frames = std::move(frames)};
    return s;
  };
  // The scripts name sprites by number, so the order of the AddSprite calls must stay as it is.
  w.AddSprite(sprite("spr_rgb", 8, {0, 1, 2}));
  w.AddSprite(sprite("spr_quad", 8, {3}));
  w.AddSprite(sprite("spr_white", 8, {4}));
  test::SpriteDef panel = sprite("spr_panel", 12, {5});
  // Margins of 4 on a 12-pixel panel leave a 4 x 4 middle, exactly the green centre of the
  // texture.
  panel.nineSlice = test::SpriteNineSliceDef{.left = 4, .top = 4, .right = 4, .bottom = 4};
  w.AddSprite(panel);
}

// Runs 'create' as the create event of a single instance, so all drawing happens in that one
// event. The code must end the game itself, as nothing else here does.
test::GameRunResult RunSpriteGame(const std::string& create) {
  test::GameHarness h;
  test::DataFileWriter w;
  AddSprites(w);
  w.AddScript("kxl_Script____struct___1", w.AddCode("kxl_Script____struct___1", "exit.i\n"), true);
  test::ObjectDef object{.name = "obj_probe", .sprite = 0};
  const int32_t code = w.AddCode("gml_Object_obj_probe_Create_0", Resolve(create));
  EXPECT_GE(code, 0) << w.error();
  object.events.push_back({kCreate, 0, code});
  test::RoomDef room;
  room.name = "rm_main";
  // The instance starts at (10, 20). The draw_self case sets x and y itself and so does not depend
  // on this.
  w.AddOnlyRoomWithOneInstance(room, w.AddObject(object), 10, 20);
  w.gen8().windowWidth = 160;
  w.gen8().windowHeight = 120;
  EXPECT_TRUE(h.Write(w)) << w.error();
  test::GameRunOptions options;
  options.videoDriver = "offscreen";
  return h.Run(options);
}

// Calls a function as a statement: Drop discards the result, which would otherwise stay on the
// stack.
std::string D(const std::string& function, const std::vector<std::string>& args) {
  return Drop(Call(function, args));
}
std::vector<std::string> Ints(std::initializer_list<int64_t> values) {
  std::vector<std::string> out;
  for (int64_t v : values) out.push_back(I32(v));
  return out;
}
// Lets a call mix whole numbers with other arguments, such as Ints({...}) followed by Real("0.5")
// for an alpha.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Draws 'code' onto a new 64 x 64 surface and saves it as '<name>.png'.
std::string OnSurface(const std::string& name, const std::string& code) {
  // The target is reset before the surface is saved. The new surface is not cleared here, so the
  // kNone regions count on it starting out empty. The name becomes the file name and has to be
  // unique among the cases.
  return Store("s", Call("surface_create", Ints({64, 64}))) + D("surface_set_target", {Var("s")}) +
         code + D("surface_reset_target", {}) + D("surface_save", {Var("s"), Str(name + ".png")});
}

test::PngImage Saved(const test::GameRunResult& r, const std::string& name) {
  test::PngImage img;
  const auto it = r.savedFiles.find(name + ".png");
  EXPECT_NE(it, r.savedFiles.end()) << name;
  // EXPECT_NE does not end the function, so this return keeps a missing file from being read
  // through the end iterator.
  if (it == r.savedFiles.end()) return img;
  std::string error;
  EXPECT_TRUE(test::DecodePng(it->second, &img, &error)) << name << ": " << error;
  return img;
}

// A rectangle of the saved image that must have one colour throughout. The tolerance is for
// blended colours, where rounding may shift a channel by one.
struct Region {
  int32_t x, y, w, h;
  uint32_t colour;
  int tolerance = 0;
};

// The quarters of spr_quad drawn at (x, y) with quarters 'q' pixels wide.
std::vector<Region> Quarters(int32_t x, int32_t y, int32_t q) {
  // An unscaled spr_quad is 8 pixels wide, so q is 4 for it and 8 when it is drawn at double size.
  return {{x, y, q, q, kRed},
          {x + q, y, q, q, kGreen},
          {x, y + q, q, q, kBlue},
          {x + q, y + q, q, q, kWhite}};
}

std::vector<Region> operator+(std::vector<Region> a, const std::vector<Region>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// All cases are drawn in one run of the game and checked afterwards from the saved images, so a
// wrong pixel in one case does not hide the others.
TEST(SpriteDrawingE2E, DrawSpriteFormsOnSurfaces) {
  // Pixels that no region covers are not checked, so a case has to list the empty areas it cares
  // about as kNone.
  struct Case {
    // Half-transparent white over opaque red gives green and blue 0.5 * 255 = 127 and alpha 0.5 *
    // 0.5 + 1 * 0.5 = 0.75, or 191 of 255. That is the "ext" case's one region with a tolerance.
    std::string name, code;
    // Expected places follow from the geometry. Tiles from (2, 2) also cover the strip before it:
    // pixel (0, 0) lies in the tile at (-6, -6), 6 pixels in both ways, in its white quarter. The
    // nine-slice panel stretched to 40 x 20 keeps 4-pixel borders, leaving a 32 x 12 centre.
    std::vector<Region> regions;
  };
  // In the "culling" case the sprite at x -7 has its eighth column at x 0. Mirrored both ways
  // about (6, 36), spr_quad covers x -2 to 5 and y 28 to 35, so 6 columns show. The
  // draw_sprite_general call would cover y 12 to 19, and the empty region from y 8 to 27 proves it
  // was culled.
  const std::vector<Case> cases = {
      {"frames",
       // image_index 2.7: sub-image -1 draws frame 2; 3 wraps to 0; -4 to 2.
       Store("image_index", Real("2.7")) + D("draw_sprite", Ints({0, -1, 0, 0})) +
           D("draw_sprite", Ints({0, 3, 8, 0})) + D("draw_sprite", Ints({0, -4, 16, 0})) +
           D("draw_sprite", Ints({0, 1, 24, 0})) +
           D("draw_sprite_ext", Ints({0, -1, 32, 0, 1, 1, 0, 0xFFFFFF, 1})) +
           // With image_index 1, -1 is frame 1 for draw_sprite but the last frame for
           // draw_sprite_pos, which wraps it itself.
           Store("image_index", I32(1)) + D("draw_sprite", Ints({0, -1, 40, 0})) +
           D("draw_sprite_pos", Ints({0, -1, 48, 0, 56, 0, 56, 8, 48, 8, 1})),
       {{0, 0, 8, 8, kBlue},
        {8, 0, 8, 8, kRed},
        {16, 0, 8, 8, kBlue},
        {24, 0, 8, 8, kGreen},
        {32, 0, 8, 8, kBlue},
        {40, 0, 8, 8, kGreen},
        {48, 0, 8, 8, kBlue},
        {56, 0, 8, 8, kNone},
        {0, 8, 64, 56, kNone}}},
      {"ext",
       D("draw_sprite_ext", Ints({1, 0, 0, 0, 2, 2, 0, 0xFFFFFF, 1})) +
           // A quarter turn counter-clockwise about (24, 16): the image lies above the point.
           D("draw_sprite_ext", Ints({1, 0, 24, 16, 1, 1, 90, 0xFFFFFF, 1})) +
           // Mirrored: the image lies left of the point.
           D("draw_sprite_ext", Ints({1, 0, 48, 0, -1, 1, 0, 0xFFFFFF, 1})) +
           // Blended with blue; red under half-transparent white.
           D("draw_sprite_ext", Ints({2, 0, 0, 24, 1, 1, 0, 0xFF0000, 1})) +
           D("draw_sprite", Ints({0, 0, 16, 24})) +
           D("draw_sprite_ext", Ints({2, 0, 16, 24, 1, 1, 0, 0xFFFFFF}) + std::vector{Real("0.5")}),
       Quarters(0, 0, 8) + std::vector<Region>{{24, 8, 4, 4, kGreen},
                                               {28, 8, 4, 4, kWhite},
                                               {24, 12, 4, 4, kRed},
                                               {28, 12, 4, 4, kBlue},
                                               {40, 0, 4, 4, kGreen},
                                               {44, 0, 4, 4, kRed},
                                               {40, 4, 4, 4, kWhite},
                                               {44, 4, 4, 4, kBlue},
                                               {0, 24, 8, 8, kBlue},
                                               {16, 24, 8, 8, RgbaWord(255, 127, 127, 191), 1}}},
      {"part",
       D("draw_sprite_part", Ints({1, 0, 4, 0, 4, 4, 0, 0})) +
           D("draw_sprite_part_ext", Ints({1, 0, 0, 4, 8, 4, 8, 0, 2, 2, 0xFFFFFF, 1})),
       {{0, 0, 4, 4, kGreen},
        {4, 0, 4, 8, kNone},
        {0, 4, 4, 4, kNone},
        {8, 0, 8, 8, kBlue},
        {16, 0, 8, 8, kWhite},
        {24, 0, 8, 8, kNone}}},
      {"stretched",
       D("draw_sprite_stretched", Ints({1, 0, 0, 0, 16, 8})) +
           D("draw_sprite_stretched", Ints({1, 0, 20, 0, 0, 8})) +
           D("draw_sprite_stretched_ext", Ints({2, 0, 40, 0, 4, 4, 0x0000FF, 1})),
       {{0, 0, 8, 4, kRed},
        {8, 0, 8, 4, kGreen},
        {0, 4, 8, 4, kBlue},
        {8, 4, 8, 4, kWhite},
        {16, 0, 24, 8, kNone},
        {40, 0, 4, 4, kRed},
        {44, 0, 20, 8, kNone}}},
      {"general and pos",
       D("draw_sprite_general",
         Ints({1, 0, 0, 0, 8, 8, 0, 0, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1})) +
           D("draw_sprite_general",
             Ints({2, 0, 0, 0, 8, 8, 16, 0, 1, 1, 0, 0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00, 1})) +
           // The part (4, 4)-(8, 8) doubled.
           D("draw_sprite_general",
             Ints({1, 0, 4, 4, 4, 4, 0, 24, 2, 2, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1})) +
           D("draw_sprite_pos", Ints({1, 0, 32, 0, 48, 0, 48, 16, 32, 16, 1})),
       Quarters(0, 0, 4) + Quarters(32, 0, 8) +
           std::vector<Region>{{16, 0, 8, 8, kGreen}, {0, 24, 8, 8, kWhite}, {8, 24, 8, 8, kNone}}},
      {"tiled",
       // Tiles of 8 from (2, 2) over the whole target.
       D("draw_sprite_tiled", Ints({1, 0, 2, 2})),
       Quarters(2, 2, 4) + Quarters(10, 42, 4) + Quarters(50, 50, 4) +
           std::vector<Region>{{0, 0, 2, 2, kWhite},
                               {62, 0, 2, 2, kWhite},
                               {62, 2, 2, 4, kGreen},
                               {0, 58, 2, 4, kGreen}}},
      {"nine-slice",
       D("draw_sprite_stretched", Ints({3, 0, 0, 0, 40, 20})) +
           D("draw_sprite", Ints({3, 0, 0, 32})),
       {{0, 0, 40, 4, kRed},
        {0, 16, 40, 4, kRed},
        {0, 4, 4, 12, kRed},
        {36, 4, 4, 12, kRed},
        {4, 4, 32, 12, kGreen},
        {40, 0, 24, 20, kNone},
        {0, 32, 12, 4, kRed},
        {4, 36, 4, 4, kGreen},
        {12, 32, 52, 32, kNone}}},
      {"culling",
       // A sprite whose cull square touches the surface is drawn: its last column shows.
       D("draw_sprite", Ints({2, 0, -7, 0})) +
           // Mirrored both ways, the same quad is drawn by draw_sprite_ext but culled by
           // draw_sprite_general, whose centre test takes the radius with the scale's sign.
           D("draw_sprite_ext", Ints({1, 0, 6, 36, -1, -1, 0, 0xFFFFFF, 1})) +
           D("draw_sprite_general",
             Ints({1, 0, 0, 0, 8, 8, 6, 20, -1, -1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1})),
       {{0, 0, 1, 8, kWhite},
        {1, 0, 63, 8, kNone},
        {0, 28, 2, 4, kWhite},
        {2, 28, 4, 4, kBlue},
        {0, 32, 2, 4, kGreen},
        {2, 32, 4, 4, kRed},
        {0, 8, 64, 20, kNone}}},
      {"self",
       Store("sprite_index", I32(1)) + Store("image_index", I32(0)) + Store("x", I32(8)) +
           Store("y", I32(8)) + Store("image_xscale", I32(2)) + Store("image_yscale", I32(2)) +
           D("draw_self", {}),
       Quarters(8, 8, 8) + std::vector<Region>{{0, 0, 64, 8, kNone}, {24, 8, 40, 16, kNone}}},
  };
  std::string code = Log("begin");
  // Instance variables carry over from one case to the next, since all of them run in the same
  // event. "frames" leaves image_index at 1, which is why "self" sets it to 0 before drawing.
  for (const Case& c : cases) code += OnSurface(c.name, c.code);
  code += Log("end") + GameEnd() + "exit.i\n";
  const test::GameRunResult r = RunSpriteGame(code);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  // No case logs anything itself, so text between the "begin" and "end" marks would be an
  // unexpected message.
  EXPECT_EQ(Logged(r), "") << Describe(r);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::PngImage img = Saved(r, c.name);
    // Stops before pixels are compared if the image is missing, could not be decoded or has the
    // wrong width.
    ASSERT_EQ(img.width, 64);
    for (const Region& g : c.regions) {
      EXPECT_TRUE(test::RegionIs(img, g.x, g.y, g.w, g.h, g.colour, g.tolerance))
          << g.x << "," << g.y << " " << g.w << "x" << g.h;
    }
  }
}

TEST(SpriteDrawingE2E, BadSpritesAndRefusalsReportOnceAndNeverCrash) {
  // Expected for an index that names no sprite. The game has sprites 0 to 3, so 7, 99 and -1 all
  // miss. 1e10 misses as well, whether taken whole or cut to its low 32 bits, which are
  // 1410065408.
  const std::string missing = "Trying to draw non-existing sprite.\n";
  // Expected from the general, part, pos and tiled forms for spr_panel, sprite 3. The plain and
  // stretched forms accept it, as the "nine-slice" case of the test above shows.
  const std::string refusal =
      "This function can't be used to draw sprites that have nine-slice drawing enabled\n";
  struct Case {
    // 'expected' holds the exact lines the case logs. A repeated message would add a line and fail
    // the comparison, and a call that raises nothing logs "no error".
    std::string what, code, expected;
  };
  // The "switches" case logs values read back after setting them: the anti-aliasing level 2 reads
  // as 1 and -1 reads as 0, so it is held between 0 and 1. The blend mode switch starts at 0, the
  // call that turns it on returns -1, and it then reads 1.
  const std::vector<Case> cases = {
      {"missing index", Caught(D("draw_sprite", Ints({99, 0, 0, 0}))), missing},
      {"negative index", Caught(D("draw_sprite_ext", Ints({-1, 0, 0, 0, 1, 1, 0, 0, 1}))), missing},
      {"huge index", Caught(D("draw_sprite", {Real("1e10"), I32(0), I32(0), I32(0)})), missing},
      // Far past the int64 range the index's low 32 bits are 0: spr_rgb is drawn.
      {"far past the range", Caught(D("draw_sprite", {Real("1e300"), I32(0), I32(0), I32(0)})),
       "no error\n"},
      {"not a number", Caught(D("draw_sprite", {Str("abc"), I32(0), I32(0), I32(0)})),
       "draw_sprite argument 1 incorrect type (string) expecting a Number (QBGI32)\n"},
      {"NaN position",
       Caught(D("draw_sprite_ext",
                {I32(0), I32(0), Real("nan"), I32(0), I32(1), I32(1), I32(0), I32(0), I32(1)})),
       "no error\n"},
      {"huge sub-image", Caught(D("draw_sprite", {I32(0), Real("-1e300"), I32(0), I32(0)})),
       "no error\n"},
      {"each form once",
       Caught(D("draw_sprite_part", Ints({7, 0, 0, 0, 1, 1, 0, 0}))) +
           Caught(D("draw_sprite_pos", Ints({7, 0, 0, 0, 1, 0, 1, 1, 0, 1, 1}))) +
           Caught(D("draw_sprite_stretched", Ints({7, 0, 0, 0, 1, 1}))) +
           Caught(D("draw_sprite_tiled", Ints({7, 0, 0, 0}))),
       missing + missing + missing + missing},
      {"nine-slice refusals",
       Caught(D("draw_sprite_general", Ints({3, 0, 0, 0, 4, 4, 8, 8, 1, 1, 0, 0xFFFFFF, 0xFFFFFF,
                                             0xFFFFFF, 0xFFFFFF, 1}))) +
           Caught(D("draw_sprite_part", Ints({3, 0, 0, 0, 4, 4, 8, 8}))) +
           Caught(D("draw_sprite_pos", Ints({3, 0, 0, 0, 1, 0, 1, 1, 0, 1, 1}))) +
           Caught(D("draw_sprite_tiled", Ints({3, 0, 0, 0}))),
       refusal + refusal + refusal + refusal},
      {"switches",
       D("draw_set_swf_aa_level", Ints({2})) + Show(Call("draw_get_swf_aa_level")) +
           D("draw_set_swf_aa_level", Ints({-1})) + Show(Call("draw_get_swf_aa_level")) +
           Show(Call("draw_get_enable_skeleton_blendmodes")) +
           Show(Call("draw_enable_skeleton_blendmodes", Ints({1}))) +
           Show(Call("draw_get_enable_skeleton_blendmodes")) + D("draw_enable_swf_aa", Ints({1})),
       "1\n0\n0\n-1\n1\n"},
  };
  std::string code = Log("begin");
  std::string expected;
  // Script and expected text grow together, each case under its own "# " heading, so a mismatch in
  // the log shows which case it belongs to.
  for (const Case& c : cases) {
    code += Log("# " + c.what) + c.code;
    expected += "# " + c.what + "\n" + c.expected;
  }
  code += Log("end") + GameEnd() + "exit.i\n";
  const test::GameRunResult r = RunSpriteGame(code);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  // One comparison covers all cases, including their order. A script that stopped early would lack
  // the later headings.
  EXPECT_EQ(Logged(r), expected) << Describe(r);
}

}  // namespace

}  // namespace sprite_drawing_test
