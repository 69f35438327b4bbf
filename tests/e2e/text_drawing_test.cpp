// Fonts and text end to end: games written by the test writer with FONT records and sprites,
// played by the runner. Text drawn onto surfaces is saved and its pixels read back; the font
// built-ins, the default fonts' measures and the wrap-width message are checked in the log; a
// corrupt FONT record stops the load with its message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/png_image.h"

namespace text_drawing_test {

namespace {

using namespace e2e;

const uint32_t kWhite = test::RgbaWord(255, 255, 255);

// The texture: an 8 x 12 white block at (3, 1) (the glyph of "A"), and two 8 x 8 white frames
// at (16, 16) and (24, 16) for a sprite.
std::vector<uint32_t> TexturePixels() {
  std::vector<uint32_t> p(64 * 64, 0);
  test::FillRect(&p, 64, 3, 1, 8, 12, kWhite);
  test::FillRect(&p, 64, 16, 16, 8, 8, kWhite);
  test::FillRect(&p, 64, 24, 16, 8, 8, kWhite);
  return p;
}

test::FontDef MainFont() {
  return {.name = "fnt_main", .faceName = "Sans", .size = 14.5f, .bold = 1, .first = 65,
          .charset = 1, .antialiasByte = 3, .last = 90, .page = 0,
          .glyphs = {{.ch = 'A', .x = 3, .y = 1, .w = 8, .h = 12, .shift = 9, .offset = 2},
                     {.ch = 'V', .x = 3, .y = 1, .w = 8, .h = 12, .shift = 9,
                      .kerning = {{66, -1}, {86, -2}}}}};
}

// A game whose probe runs 'create' in its Create event; 'newer' picks the header's behaviour.
test::GameRunResult RunTextGame(const std::string& create, bool newer = true,
                                void (*corrupt)(test::DataFileWriter&) = nullptr) {
  test::GameHarness h;
  test::DataFileWriter w;
  w.gen8().bytecodeVersion = 17;
  if (!newer) w.gen8().projectVersion = 1;
  w.AddTexture({.blob = test::RawTextureBlob(64, 64, TexturePixels())});
  w.AddTexturePage({.width = 64, .height = 64, .cropWidth = 64, .cropHeight = 64,
                    .originalWidth = 64, .originalHeight = 64, .texture = 0});
  for (int16_t x : {16, 24}) {
    w.AddTexturePage({.x = x, .y = 16, .width = 8, .height = 8, .cropWidth = 8, .cropHeight = 8,
                      .originalWidth = 8, .originalHeight = 8, .texture = 0});
  }
  // Page 3: an image trimmed to 10 columns from column 3 of a 16-wide frame.
  w.AddTexturePage({.x = 16, .y = 16, .width = 10, .height = 8, .xOffset = 3, .cropWidth = 10,
                    .cropHeight = 8, .originalWidth = 16, .originalHeight = 8, .texture = 0});
  w.AddFont(MainFont());
  // Five frames (the last three repeat the second) for a font from "A".
  w.AddSprite({.name = "spr_glyphs", .width = 8, .height = 8, .bboxRight = 7, .bboxBottom = 7,
               .form = test::SpriteFrameCountForm::kExtended, .version = 3,
               .frames = {1, 2, 2, 2, 2}});
  w.AddSprite({.name = "spr_trimmed", .width = 16, .height = 8, .bboxRight = 15, .bboxBottom = 7,
               .form = test::SpriteFrameCountForm::kExtended, .version = 3, .frames = {3}});
  w.AddScript("kxl_Script____struct___1", w.AddCode("kxl_Script____struct___1", "exit.i\n"), true);
  test::ObjectDef object{.name = "obj_probe"};
  const int32_t code = w.AddCode("gml_Object_obj_probe_Create_0", Resolve(create));
  EXPECT_GE(code, 0) << w.error();
  object.events.push_back({kCreate, 0, code});
  test::RoomDef room;
  room.name = "rm_main";
  w.AddOnlyRoomWithOneInstance(room, w.AddObject(object), 0, 0);
  w.gen8().windowWidth = 160;
  w.gen8().windowHeight = 120;
  if (corrupt != nullptr) corrupt(w);
  EXPECT_TRUE(h.Write(w)) << w.error();
  test::GameRunOptions options;
  options.videoDriver = "offscreen";
  return h.Run(options);
}

std::string D(const std::string& function, const std::vector<std::string>& args = {}) {
  return Drop(Call(function, args));
}

// Draws 'code' onto a new 64 x 64 transparent surface and saves it as '<name>.png'.
std::string OnSurface(const std::string& name, const std::string& code) {
  return Store("s", Call("surface_create", {I32(64), I32(64)})) +
         D("surface_set_target", {Var("s")}) + D("draw_clear_alpha", {I32(0), I32(0)}) +
         D("draw_set_colour", {I32(0xFFFFFF)}) + code + D("surface_reset_target") +
         D("surface_save", {Var("s"), Str(name + ".png")});
}

test::PngImage Saved(const test::GameRunResult& r, const std::string& name) {
  test::PngImage img;
  const auto it = r.savedFiles.find(name + ".png");
  EXPECT_NE(it, r.savedFiles.end()) << name;
  if (it == r.savedFiles.end()) return img;
  std::string error;
  EXPECT_TRUE(test::DecodePng(it->second, &img, &error)) << name << ": " << error;
  return img;
}

// The box of pixels with any alpha: {left, top, right, bottom} inclusive, or all -1 for none.
std::vector<int32_t> InkBox(const test::PngImage& img) {
  std::vector<int32_t> box{-1, -1, -1, -1};
  for (int32_t y = 0; y < img.height; ++y) {
    for (int32_t x = 0; x < img.width; ++x) {
      if ((img.Pixel(x, y) >> 24) == 0) continue;
      if (box[0] < 0 || x < box[0]) box[0] = x;
      if (box[1] < 0 || y < box[1]) box[1] = y;
      box[2] = std::max(box[2], x);
      box[3] = std::max(box[3], y);
    }
  }
  return box;
}

TEST(TextDrawingE2E, GlyphsOfADataFileFontLandWhereTheirRecordsSay) {
  const std::string code =
      OnSurface("one", D("draw_set_font", {I32(0)}) + D("draw_text", {I32(10), I32(20), Str("A")})) +
      // "VV": V's pair list names V (86, -2), so the second V moves back by 2.
      OnSurface("pair", D("draw_set_font", {I32(0)}) +
                            D("draw_text", {I32(0), I32(0), Str("VV")})) +
      GameEnd() + "exit.i\n";
  const test::GameRunResult r = RunTextGame(code);
  ASSERT_EQ(r.exitCode, 0) << r.log << r.err;
  const test::PngImage one = Saved(r, "one");
  // The glyph's 8 x 12 block at pen 10 + offset 2, top 20: exactly 12..19 x 20..31.
  EXPECT_EQ(InkBox(one), (std::vector<int32_t>{12, 20, 19, 31}));
  EXPECT_EQ(one.Pixel(15, 25), kWhite);
  // V after V moves back by 2: the blocks at 0..7 and 7..14 overlap by one column.
  EXPECT_EQ(InkBox(Saved(r, "pair")), (std::vector<int32_t>{0, 0, 14, 11}));
}

TEST(TextDrawingE2E, TheBuiltInFontDrawsAndMeasuresToItsFigures) {
  const std::string code =
      OnSurface("builtin", D("draw_text", {I32(0), I32(0), Str("HH")})) +
      Show(Call("string_width", {Str("Hello")})) +
      Show(Call("string_height", {Str("a\\nb\\nc")})) +
      Show(Call("string_height_ext", {Str("a\\nb\\nc"), I32(20), I32(-1)})) +
      Show(Call("string_width_ext", {Str("aaa bbb"), I32(99), I32(40)})) +
      D("draw_text_ext", {I32(0), I32(0), Str("abc"), I32(-1), I32(1)}) + Log("after") +
      GameEnd() + "exit.i\n";
  const test::GameRunResult r = RunTextGame(code);
  ASSERT_EQ(r.exitCode, 0) << r.log << r.err;
  EXPECT_EQ(test::GameRunResult::MissingInOrder(
                r.log, {"45\n", "63\n", "61\n", "27\n",
                        "string \"abc\" with width 1 - unable to fit\ncallstack - ", "after\n"}),
            "")
      << r.log;
  // Two letters of 9-pixel advance inside one 21-pixel line.
  const std::vector<int32_t> box = InkBox(Saved(r, "builtin"));
  EXPECT_GE(box[0], 0);
  EXPECT_LE(box[2], 18);
  EXPECT_LE(box[3], 20);
  EXPECT_GT(box[2] - box[0], 9);  // both letters drew
}

TEST(TextDrawingE2E, OlderGamesUseTheLegacyFontAndHashBreaks) {
  const std::string code = Show(Call("string_height", {Str("a")})) +
                           Show(Call("string_height", {Str("a#b")})) +
                           Show(Call("string_height", {Str("a\\\\#b")})) + GameEnd() + "exit.i\n";
  const test::GameRunResult r = RunTextGame(code, false);
  ASSERT_EQ(r.exitCode, 0) << r.log << r.err;
  EXPECT_EQ(test::GameRunResult::MissingInOrder(r.log, {"\n15\n", "30\n", "15\n"}), "") << r.log;
}

TEST(TextDrawingE2E, FontBuiltinsReportTheTableAndItsFonts) {
  const std::string info = Call("font_get_info", {I32(0)});
  const std::string code =
      Show(Call("font_get_name", {I32(0)})) + Show(Call("font_get_fontname", {I32(0)})) +
      Show(Call("font_get_size", {I32(0)})) + Show(Call("font_get_bold", {I32(0)})) +
      Show(Call("font_get_first", {I32(0)})) + Show(Call("font_get_last", {I32(0)})) +
      Show(Member(Member(Member(info, "glyphs"), "V"), "kerning")) +
      Show(Member(Member(Member(info, "glyphs"), "A"), "x")) +
      Show(Member(info, "name")) +
      // A sprite of five frames from "A": A..E plus an added space of the widest advance.
      Store("f", Call("font_add_sprite", {I32(0), I32(65), Bool(false), I32(1)})) + Show(Var("f")) +
      Show(Call("font_get_name", {Var("f")})) + Show(Call("font_get_first", {Var("f")})) +
      Show(Call("font_get_last", {Var("f")})) + D("draw_set_font", {Var("f")}) +
      Show(Call("string_width", {Str("ABCDE ")})) + Show(Call("string_width", {Str("Z")})) +
      Show(Call("font_delete", {Var("f")})) + Show(Call("font_exists", {Var("f")})) +
      Show(Call("font_get_name", {Var("f")})) + Show(Call("draw_get_font")) +
      Show(Call("font_add_sprite_ext", {I32(0), Str("xy"), Bool(true), I32(0)})) +
      // Proportional: the trimmed frame's 10 columns from 3, plus separation 2, advance 12.
      Store("p", Call("font_add_sprite_ext", {I32(1), Str("Q"), Bool(true), I32(2)})) +
      D("draw_set_font", {Var("p")}) + Show(Call("string_width", {Str("Q")})) +
      // A sprite font has no texture: its texture value is the index -1, never followed as a
      // pointer (texture_get_width answers 1 for a bad index).
      Show(Call("texture_get_width", {Call("font_get_texture", {Var("p")})})) +
      // Bad indices: neutral answers, and the texture built-ins' error.
      Show(Call("font_get_size", {I32(99)})) + Show(Call("font_get_first", {I32(-4)})) +
      Show(Call("font_exists", {I32(1 << 30)})) +
      Caught(D("font_get_texture", {I32(99)})) +
      Caught(D("font_add_sprite", {I32(7), I32(65), Bool(false), I32(0)})) +
      Caught(D("font_delete", {I32(99)})) +
      // The font's texture value is its page entry: the texture built-ins follow it.
      Show(Call("texture_get_width", {Call("font_get_texture", {I32(0)})})) +
      Show(Call("font_get_uvs", {I32(0), I32(0)})) +
      GameEnd() + "exit.i\n";
  const test::GameRunResult r = RunTextGame(code);
  ASSERT_EQ(r.exitCode, 0) << r.log << r.err;
  EXPECT_EQ(test::GameRunResult::MissingInOrder(
                r.log, {"fnt_main\n", "Sans\n", "14.50\n", "1\n", "65\n", "90\n",
                        "[ 66,-1,86,-2 ]\n", "3\n", "Sans\n",
                        "1\n", "__newfont1\n", "32\n", "38\n", "54\n", "0\n",
                        "1\n", "0\n", "<undefined>\n", "1\n", "2\n", "12\n", "1\n",
                        "0\n", "-1\n", "0\n",
                        "trying to get texture from non-existing font",
                        "Trying to create font from non-existing sprite.",
                        "Trying to delete non-existing font.",
                        "1\n", "[ 0,0,1,1 ]\n"}),
            "")
      << r.log;
}

// The text state goes back to its start with the game: a restarted game draws in the default
// font, aligned left and top, in the default colour.
TEST(TextDrawingE2E, ARestartedGameStartsWithTheDefaultTextState) {
  const std::string code =
      Call("variable_global_exists", {Str("restarted")}) + "conv.v.b\nbf first\n" +
      Show(Call("draw_get_font")) + Show(Call("draw_get_halign")) +
      Show(Call("draw_get_valign")) + Show(Call("draw_get_alpha")) + GameEnd() + "b done\nfirst:\n" +
      I32(1) + "pop.v.v global.restarted\n" + D("draw_set_font", {I32(0)}) +
      D("draw_set_halign", {I32(2)}) + D("draw_set_valign", {I32(1)}) +
      D("draw_set_alpha", {Real("0.5")}) + Show(Call("draw_get_font")) + D("game_restart") +
      "done:\nexit.i\n";
  const test::GameRunResult r = RunTextGame(code);
  ASSERT_EQ(r.exitCode, 0) << r.log << r.err;
  EXPECT_EQ(test::GameRunResult::MissingInOrder(r.log, {"\n0\n", "-1\n0\n0\n1\n"}), "") << r.log;
}

TEST(TextDrawingE2E, ACorruptFontRecordStopsTheLoad) {
  const test::GameRunResult r = RunTextGame(GameEnd() + "exit.i\n", true, [](test::DataFileWriter& w) {
    test::FontDef bad = MainFont();
    bad.name = "fnt_bad";
    w.AddFont(bad);
    // Built once to find the record, then its glyph count is made to run past the chunk.
    std::vector<uint8_t> image = w.Build();
    const uint32_t record = w.layout().fontRecordOffsets[1];
    test::DataFileWriter::PutU32(&image, record + 48, 5000000);
    const auto& place = w.layout().chunks.at("FONT");
    w.SetRawChunk("FONT", std::vector<uint8_t>(image.begin() + place.payloadOffset,
                                               image.begin() + place.payloadOffset + place.size));
  });
  EXPECT_EQ(r.exitCode, 1) << r.log;
  EXPECT_NE((r.log + r.out).find("FONT record 1: 5000000 glyphs that run past its chunk"),
            std::string::npos)
      << r.log << r.out;
}

}  // namespace

}  // namespace text_drawing_test
