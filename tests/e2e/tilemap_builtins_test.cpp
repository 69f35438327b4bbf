// Tile word, tilemap, tile element and tile set built-ins end to end. One game holds a tile set of
// four 8 x 8 tiles (0 empty, 1 red, 2 green, 3 half blue half white), a tilemap layer "Tiles"
// with a 4 x 1 map and a tilemap layer "Shifted" 32 pixels to the right with a 10 x 5 map.
// Its create event runs one case per row and logs results, console lines and caught errors;
// a second run draws a scene through a view whose camera was moved, checked by its pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/png_image.h"

namespace tilemap_builtins_test {

namespace {

using namespace e2e;
using test::RgbaWord;

// The same words fill the strip texture and serve as expected pixels, so both sides use one byte
// order.
const uint32_t kRed = RgbaWord(255, 0, 0);
const uint32_t kGreen = RgbaWord(0, 255, 0);
const uint32_t kBlue = RgbaWord(0, 0, 255);
const uint32_t kWhite = RgbaWord(255, 255, 255);
// Also the colour of bare ground: the room's background colour is 0, so a black pixel means that
// nothing was drawn there.
const uint32_t kBlack = RgbaWord(0, 0, 0);
// In decimal these are 268435456 and 1073741824, the numbers that appear in the expected texts.
// Bit 29 between them is the flip bit, as the first tile word case shows with 536870912 + 5.
constexpr uint32_t kMirror = 1u << 28, kRotate = 1u << 30;
// The event type for both drawing events: subtype 0 is Draw and subtype 75 is Draw GUI End.
constexpr int32_t kDraw = 8;

// The scripts name their assets by these two numbers; RunTileGame checks that the writer really
// gives them out.
constexpr int32_t kTileSet = 0;  // background index
constexpr int32_t kStrip = 0;    // sprite index: the whole 32 x 8 strip

// The strip: tile 0 transparent, tile 1 red, tile 2 green, tile 3 blue on its left half and
// white on its right half.
std::vector<uint32_t> StripPixels() {
  // All words start at 0, which is what leaves tile 0 transparent.
  std::vector<uint32_t> p(32 * 8, 0);
  // Tile n covers x from 8n to 8n + 7, so tile 1 starts at 8, tile 2 at 16 and tile 3 at 24.
  test::FillRect(&p, 32, 8, 0, 8, 8, kRed);
  test::FillRect(&p, 32, 16, 0, 8, 8, kGreen);
  // Tile 3 has two colours side by side because a plain tile would look the same mirrored or
  // turned.
  test::FillRect(&p, 32, 24, 0, 4, 8, kBlue);
  test::FillRect(&p, 32, 28, 0, 4, 8, kWhite);
  return p;
}

// Describes what varies between the runs; the assets, the object and the layers are the same for
// each. Callers set the fields they need, and an event left empty is not added to the object.
struct TileGame {
  std::string create;
  std::string draw = "";      // the Draw event, empty for none
  std::string guiEnd = "";    // the Draw GUI End event, empty for none
  bool withView = false;      // view 0 (160 x 80) on, over a room 320 wide
  // Empty keeps the harness's default driver; the tests that read pixels ask for "offscreen".
  std::string videoDriver = "";
};

// Builds the game from the bottom up, because each step needs the index of an earlier one:
// texture, page, sprite and tile set, then event code, the object that lists it, and the room that
// places the object. Problems in building are reported with EXPECT, as a function that returns a
// value can't use ASSERT.
test::GameRunResult RunTileGame(const TileGame& g) {
  test::GameHarness h;
  test::DataFileWriter w;
  w.AddScript("kxl_Script____struct___1", w.AddCode("kxl_Script____struct___1", "exit.i\n"), true);
  w.gen8().projectVersion = 2;
  // The window has the size of the room, or of the view when there is one, so one room pixel is
  // one pixel of the saved frame.
  w.gen8().windowWidth = 160;
  w.gen8().windowHeight = 80;
  w.AddTexture({.blob = test::RawTextureBlob(32, 8, StripPixels())});
  w.AddTexturePage({.width = 32, .height = 8, .cropWidth = 32, .cropHeight = 8,
                    .originalWidth = 32, .originalHeight = 8, .texture = 0});
  // The scripts use kStrip and kTileSet as fixed numbers. If an asset added earlier shifted them,
  // the failure would show here and not as puzzling results in the cases.
  EXPECT_EQ(w.AddSprite({.name = "spr_strip", .width = 32, .height = 8,
                         .form = test::SpriteFrameCountForm::kExtended, .version = 3,
                         .frames = {0}}),
            kStrip);
  // Four columns of 8 pixels cover the 32-pixel strip, and with one frame per tile, tile n shows
  // frame n. The count of 4 makes 0 to 3 the valid indices, which the refusal cases with index 4
  // rest on.
  EXPECT_EQ(w.AddBackground({.name = "ts_four", .page = 0, .tileWidth = 8, .tileHeight = 8,
                             .tileColumns = 4, .framesPerTile = 1, .tileCount = 4,
                             .tileFrames = {0, 1, 2, 3}}),
            kTileSet);
  test::ObjectDef probe{.name = "obj_probe"};
  // Turns an event's script text into a code entry and gives its index. Resolve is applied here,
  // so the event texts are passed in unresolved.
  const auto code = [&](const std::string& name, const std::string& text) {
    const int32_t index = w.AddCode(name, Resolve(text));
    EXPECT_GE(index, 0) << w.error();
    return index;
  };
  probe.events.push_back({kCreate, 0, code("gml_Object_obj_probe_Create_0", g.create)});
  // The events must be in the definition before AddObject below is given it.
  if (!g.draw.empty()) probe.events.push_back({kDraw, 0, code("gml_Object_obj_probe_Draw_0", g.draw)});
  if (!g.guiEnd.empty()) {
    // This event comes after Draw in a frame, so a screen_save in it captures what the Draw event
    // and the layers have drawn.
    probe.events.push_back({kDraw, 75, code("gml_Object_obj_probe_Draw_75", g.guiEnd)});
  }
  const int32_t probeIndex = w.AddObject(probe);
  // With a view the room is twice as wide as the view, so the camera has room to move: 8 pixels to
  // the right it covers x 8 to 167 of 320.
  test::RoomDef room{.name = "rm_tiles", .width = g.withView ? 320 : 160, .height = 80,
                     .colour = 0};
  if (g.withView) {
    room.flags = 1;
    // View and port have the same size, so the view shifts the picture but doesn't scale it.
    room.views.push_back({.visible = true, .viewWidth = 160, .viewHeight = 80, .portWidth = 160,
                          .portHeight = 80});
  }
  test::RoomLayerDef instances{.name = "Instances", .id = 1, .type = 2, .depth = 0};
  // The id ties the layer to the instance placed in the room on the next line; both must be
  // kProbeId.
  instances.instanceIds = {kProbeId};
  room.instances.push_back({.x = 0, .y = 0, .object = probeIndex, .id = kProbeId});
  // The ids 2 here and 3 below are part of the tests, which look layers up by number as well as by
  // name.
  test::RoomLayerDef tiles{.name = "Tiles", .id = 2, .type = 4, .depth = 100};
  tiles.tileset = kTileSet;
  tiles.tilemapWidth = 4;
  tiles.tilemapHeight = 1;
  // One word per cell, so 4 x 1 needs four. Cell 2 holds index 3 with the mirror bit, 268435459 as
  // a number.
  tiles.cells = {1, 2, 3 | kMirror, 0};
  // The offset of 32 pixels is four whole tiles, so room pixel 32 is the left edge of column 0.
  // The pixel-to-cell cases calculate with it.
  test::RoomLayerDef shifted{.name = "Shifted", .id = 3, .type = 4, .depth = 200, .x = 32.0f};
  shifted.tileset = kTileSet;
  shifted.tilemapWidth = 10;
  shifted.tilemapHeight = 5;
  // Hidden, so it can't add anything to the frames that the pixel tests read.
  shifted.visible = false;
  // The list takes copies, so a change to a layer variable after this line would not reach the
  // room.
  room.layers = {instances, tiles, shifted};
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
  EXPECT_TRUE(h.Write(w)) << w.error();
  test::GameRunOptions options;
  if (!g.videoDriver.empty()) options.videoDriver = g.videoDriver;
  return h.Run(options);
}

// Runs all the cases in one game and compares the output as one text. The cases therefore share
// the maps, the masks and the variables, and a case that changes one of them has to put it back if
// later cases depend on it.
void ExpectTileCases(const std::vector<Case>& cases) {
  // Placed ahead of the cases: the variables m and s hold the element ids of the two room maps,
  // which the helpers M() and S() read back.
  const std::string setup =
      Store("m", Call("layer_tilemap_get_id", {Str("Tiles")})) +
      Store("s", Call("layer_tilemap_get_id", {Str("Shifted")}));
  const auto [code, expected] = ScriptOfCases(setup, cases);
  const test::GameRunResult r = RunTileGame({.create = code});
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  // Standard output carries the debug messages and the runtime console's lines in order.
  test::GameRunResult out = r;
  // Logged is given the run result, so standard output is put in the log field of a copy; r stays
  // as it was for the failure text.
  out.log = r.out;
  EXPECT_EQ(Logged(out), expected) << Describe(r) << "--- stdout ---\n" << r.out;
}

// These short helpers give script text that reads a variable of the same name in lower case. The
// variable must have been stored earlier, by the setup or by the case itself.
std::string M() { return Var("m"); }
std::string S() { return Var("s"); }
std::string T() { return Var("t"); }
std::string E() { return Var("e"); }
// Passes an unsigned word as a number in decimal text, since words with bit 31 set don't fit the
// signed range of I32: 0x80000001 becomes 2147483649.
std::string U(uint32_t v) { return Real(std::to_string(v)); }
std::string Get(const std::string& map, int x, int y) {
  return Show(Call("tilemap_get", {map, I32(x), I32(y)}));
}

TEST(TilemapBuiltinsE2E, TileWords) {
  // Results are checked as whole decimal words. Emptying 0x80000001 leaves just bit 31, which
  // reads back as -2147483648. Setting index 0x80001 over 7 gives 524289, so the new index
  // replaces the old one and isn't cut to 19 bits, while reading 0x7FFFF with the rotate bit gives
  // 524287 without that bit. As flags, 0.6 sets the mirror bit and 0.4 clears it.
  ExpectTileCases({
      {"flip then index",
       Store("w", Call("tile_set_index", {Call("tile_set_flip", {I32(0), Bool(true)}), I32(5)})) +
           Show(Var("w")) + Show(Call("tile_get_flip", {Var("w")})) +
           Show(Call("tile_get_index", {Var("w")})) + Show(Call("tile_get_mirror", {Var("w")})),
       "536870917\n1\n5\n0\n"},
      {"bit 31 comes back negative; a mirrored empty tile is empty",
       Show(Call("tile_set_empty", {U(0x80000001u)})) +
           Show(Call("tile_get_empty", {U(0x10000000u)})) +
           Show(Call("tile_get_empty", {I32(1)})),
       "-2147483648\n1\n0\n"},
      {"the index is not masked",
       Show(Call("tile_set_index", {I32(7), U(0x80001u)})) +
           Show(Call("tile_get_index", {U(0x7FFFFu | kRotate)})) +
           Show(Call("tile_get_rotate", {U(kRotate)})),
       "524289\n524287\n1\n"},
      {"setters read above one half",
       Show(Call("tile_set_mirror", {I32(0), Real("0.6")})) +
           Show(Call("tile_set_mirror", {U(kMirror), Real("0.4")})) +
           Show(Call("tile_set_rotate", {I32(2), I32(1)})),
       "268435456\n0\n1073741826\n"},
      {"wrong counts",
       Caught(Drop(Call("tile_get_index"))) + Caught(Drop(Call("tile_set_flip", {I32(1)}))),
       "tile_get_index() - wrong number of arguments\n"
       "tile_set_flip() - wrong number of arguments\n"},
  });
}

// Map m is 4 x 1 and s is 10 x 5. A refused store must leave the cell as it was: after index 4 is
// turned down, cell 1 still holds its 2. Reads outside a map give -1 and writes there give 0. The
// sizes 65536 by 65536 are refused because their product is 2 to the power 32, more than a 32-bit
// count can hold.
TEST(TilemapBuiltinsE2E, CellsMasksAndSizes) {
  // The mask is applied for the check, not to the stored word: 9 & 0 is 0 and passes, yet the cell
  // reads back 9; 5 & 1 is 1 and is stored as 5. Both mask cases end with every bit back, as later
  // cases need the usual check. In the resizing case a width of 0 and a height of -3 both become
  // 1; after widening again, cell (9, 0) reads 0 although it held 2, while (0, 4) kept its 1.
  ExpectTileCases({
      {"a mirrored index 3 is stored whole; index 4 is refused",
       Show(Call("tilemap_set", {M(), U(kMirror | 3), I32(3), I32(0)})) + Get(M(), 3, 0) +
           Show(Call("tilemap_set", {M(), I32(4), I32(1), I32(0)})) + Get(M(), 1, 0),
       "1\n268435459\ntilemap_set() - tile index outside tile set size\n0\n2\n"},
      {"cells outside the map",
       Get(M(), 4, 0) + Get(M(), -1, 0) + Get(M(), 0, 1) +
           Show(Call("tilemap_set", {M(), I32(1), I32(4), I32(0)})),
       "-1\n-1\n-1\n0\n"},
      {"the global mask lets every store pass and tilemap_get reads the stored word",
       Drop(Call("tilemap_set_global_mask", {I32(0)})) +
           Show(Call("tilemap_set", {M(), I32(9), I32(0), I32(0)})) + Get(M(), 0, 0) +
           Show(Call("tilemap_get_global_mask")) +
           Drop(Call("tilemap_set_global_mask", {U(0x7FFFFFFFu)})) +
           Show(Call("tilemap_set", {M(), I32(9), I32(0), I32(0)})) +
           Show(Call("tilemap_get_global_mask")),
       "1\n9\n0\ntilemap_set() - tile index outside tile set size\n0\n2147483647\n"},
      {"the element mask",
       Drop(Call("tilemap_set_mask", {M(), I32(1)})) + Show(Call("tilemap_get_mask", {M()})) +
           Show(Call("tilemap_set", {M(), I32(5), I32(0), I32(0)})) + Get(M(), 0, 0) +
           Drop(Call("tilemap_set_mask", {M(), U(0x7FFFFFFFu)})),
       "1\n1\n5\n"},
      {"a 0 by 7 map has no cells",
       Store("t", Call("layer_tilemap_create", {Str("Tiles"), I32(0), I32(0), I32(kTileSet),
                                                I32(0), I32(7)})) +
           Show(Call("tilemap_get_width", {T()})) + Show(Call("tilemap_get_height", {T()})) +
           Show(Call("tilemap_set", {T(), I32(1), I32(0), I32(0)})) +
           Caught(Drop(Call("tilemap_get", {T(), I32(0), I32(0)}))) +
           Caught(Drop(Call("tilemap_clear", {T(), I32(1)}))),
       "0\n7\ntilemap_set() - tilemap is 0 by 0, not setting anything\n0\n"
       "tilemap_get() - tilemap element corrupted\ntilemap_clear() - tilemap element corrupted\n"},
      {"negative and overflowing sizes are refused",
       Show(Call("layer_tilemap_create", {Str("Tiles"), I32(0), I32(0), I32(kTileSet), I32(-1),
                                          I32(5)})) +
           Show(Call("layer_tilemap_create", {Str("Tiles"), I32(0), I32(0), I32(kTileSet),
                                              I32(65536), I32(65536)})) +
           Drop(Call("tilemap_set_height", {S(), I32(2147483647)})) +
           Show(Call("tilemap_get_height", {S()})),
       "layer_tilemap_create() - tilemap size -1 by 5 refused\n-1\n"
       "layer_tilemap_create() - tilemap size 65536 by 65536 refused\n-1\n"
       "tilemap_set_height() - tilemap size 10 by 2147483647 refused\n5\n"},
      {"resizing keeps column 0 and clears new cells",
       Store("t", Call("layer_tilemap_create", {Str("Tiles"), I32(0), I32(0), I32(kTileSet),
                                                I32(10), I32(5)})) +
           Drop(Call("tilemap_set", {T(), I32(1), I32(0), I32(4)})) +
           Drop(Call("tilemap_set", {T(), I32(2), I32(9), I32(0)})) +
           Drop(Call("tilemap_set_width", {T(), I32(0)})) +
           Show(Call("tilemap_get_width", {T()})) + Get(T(), 0, 4) +
           Drop(Call("tilemap_set_width", {T(), I32(10)})) + Get(T(), 9, 0) + Get(T(), 0, 4) +
           Drop(Call("tilemap_set_height", {T(), I32(-3)})) +
           Show(Call("tilemap_get_height", {T()})) + Get(T(), 0, 1) +
           Caught(Drop(Call("tilemap_set_width", {T()}))),
       "1\n1\n0\n1\n1\n-1\ntilemap_set_width() - wrong number of arguments\n"},
      {"tilemap_clear writes every cell unchecked",
       Drop(Call("tilemap_clear", {S(), I32(77)})) + Get(S(), 9, 4) + Get(S(), 0, 0) +
           Drop(Call("tilemap_clear", {S(), I32(0)})),
       "77\n77\n"},
  });
}

TEST(TilemapBuiltinsE2E, PixelsToCellsWithLayerOffsets) {
  // A cell is the pixel less the layer's and the element's position, divided by 8: 39 - 32 = 7 is
  // column 0, 40 gives column 1, and 31 lies left of the map. Moving the element by 4 shifts that
  // border from 40 to 44. Ten columns end at 32 + 80 = 112, so 111 is in column 9. The pixel (33,
  // 9) is cell (0, 1), whose 2 survives the refused index 4. The element position and the tile set
  // are put back at the end of their cases for those that follow.
  ExpectTileCases({
      {"the layer's 32-pixel offset",
       Show(Call("tilemap_get_cell_x_at_pixel", {S(), I32(39), I32(0)})) +
           Show(Call("tilemap_get_cell_x_at_pixel", {S(), I32(40), I32(0)})) +
           Show(Call("tilemap_get_cell_x_at_pixel", {S(), I32(31), I32(0)})) +
           Show(Call("tilemap_get_cell_y_at_pixel", {S(), I32(40), I32(39)})),
       "0\n1\n-1\n4\n"},
      {"the element's own position adds to the layer's",
       Drop(Call("tilemap_x", {S(), I32(4)})) +
           Show(Call("tilemap_get_cell_x_at_pixel", {S(), I32(43), I32(0)})) +
           Show(Call("tilemap_get_cell_x_at_pixel", {S(), I32(44), I32(0)})) +
           Show(Call("tilemap_get_x", {S()})) + Drop(Call("tilemap_x", {S(), I32(0)})),
       "0\n1\n4\n"},
      {"the right edge is outside, one pixel in is the last column",
       Drop(Call("tilemap_set", {S(), I32(3), I32(9), I32(0)})) +
           Show(Call("tilemap_get_at_pixel", {S(), I32(112), I32(0)})) +
           Show(Call("tilemap_get_at_pixel", {S(), I32(111), I32(0)})),
       "-1\n3\n"},
      {"set at pixel checks the index against the tile count",
       Show(Call("tilemap_set_at_pixel", {S(), I32(2), I32(33), I32(9)})) + Get(S(), 0, 1) +
           Show(Call("tilemap_set_at_pixel", {S(), I32(4), I32(33), I32(9)})) +
           Show(Call("tilemap_set_at_pixel", {S(), I32(2), I32(0), I32(0)})),
       "1\n2\ntilemap_set_at_pixel() - tile index outside tile set count\n0\n0\n"},
      {"a missing tile set",
       Drop(Call("tilemap_tileset", {S(), I32(99)})) +
           Show(Call("tilemap_get_tileset", {S()})) +
           Caught(Drop(Call("tilemap_get_at_pixel", {S(), I32(40), I32(0)}))) +
           Caught(Drop(Call("tilemap_set_at_pixel", {S(), I32(1), I32(40), I32(0)}))) +
           Caught(Drop(Call("tilemap_get_tile_width", {S()}))) +
           Drop(Call("tilemap_tileset", {S(), I32(kTileSet)})) +
           Show(Call("tilemap_get_tile_height", {S()})),
       "99\ntilemap_get_at_pixel() - could not find tileset for this map\n"
       "tilemap_set_at_pixel() - could not find tileset for this map\n\n"
       "tilemap_get_tile_width() - could not find tileset for this map\n8\n"},
  });
}

// Three kinds of answer to a missing element are told apart here: a console line with a default
// value, a silent default value, and an error that the script can catch. The id 999 stands for an
// element that doesn't exist.
TEST(TilemapBuiltinsE2E, MissingTilemapsAndLayers) {
  // Layer names match without regard to case, as "tiles" finds "Tiles". An existing map asked for
  // on the wrong layer answers 0 without the "not found" line that an unknown layer gets. The
  // comparison with S() is written as instructions after the call, with the truth value converted
  // so that it can be shown. After the destroy, t still holds the old id, which then gives the -1
  // of a missing map.
  ExpectTileCases({
      {"console lines for the reading and writing built-ins",
       Get(I32(999), 0, 0) + Show(Call("tilemap_set", {I32(999), I32(1), I32(0), I32(0)})) +
           Show(Call("tilemap_get_frame", {I32(999)})) +
           Show(Call("tilemap_get_mask", {I32(999)})) +
           Show(Call("tilemap_get_cell_x_at_pixel", {I32(999), I32(0), I32(0)})),
       "tilemap_get() - couldn't find specified tilemap\n-1\n"
       "tilemap_set() - couldn't find specified tilemap\n0\n"
       "tilemap_get_frame() - couldn't find specified tilemap\n-1\n"
       "tilemap_get_mask() - couldn't find specified tilemap\n-1\n"
       "tilemap_get_cell_x_at_pixel() - couldn't find specified tilemap\n-1\n"},
      {"silent for the field getters",
       Show(Call("tilemap_get_x", {I32(999)})) + Show(Call("tilemap_get_width", {I32(999)})) +
           Show(Call("tilemap_get_tile_width", {I32(999)})),
       "-1\n-1\n-1\n"},
      {"layers by name or id",
       Show(Call("layer_tilemap_exists", {Str("tiles"), M()})) +
           Show(Call("layer_tilemap_exists", {I32(2), M()})) +
           Show(Call("layer_tilemap_exists", {Str("Shifted"), M()})) +
           Show(Call("layer_tilemap_exists", {Str("nope"), M()})) +
           Show(Call("layer_tilemap_get_id", {I32(3)}) + S() + "set.v.v eq\nconv.b.v\n") +
           Show(Call("layer_tilemap_get_id", {Str("nope")})),
       "1\n1\n0\nlayer_tilemap_exists() - specified tilemap not found\n0\n1\n"
       "layer_tilemap_get_id() - specified tilemap not found\n-1\n"},
      {"creating on a missing layer is an error",
       Caught(Drop(Call("layer_tilemap_create", {Str("nope"), I32(0), I32(0), I32(0), I32(1),
                                                 I32(1)}))),
       "layer_tilemap_create() - could not find specified layer in current room\n\n"},
      {"destroy, then nothing is found",
       Store("t", Call("layer_tilemap_create", {Str("Tiles"), I32(0), I32(0), I32(kTileSet),
                                                I32(2), I32(2)})) +
           Show(Call("layer_tilemap_exists", {Str("Tiles"), T()})) +
           Drop(Call("layer_tilemap_destroy", {T()})) +
           Show(Call("layer_tilemap_exists", {Str("Tiles"), T()})) +
           Show(Call("tilemap_get_width", {T()})),
       "1\n0\n-1\n"},
      {"draw_tile messages",
       Drop(Call("draw_tile", {I32(99), I32(1), I32(0), I32(0), I32(0)})) +
           Drop(Call("draw_tile", {I32(kTileSet), I32(4), I32(0), I32(0), I32(0)})) +
           Drop(Call("draw_tilemap", {I32(999), I32(0), I32(0)})),
       "draw_tile() - couldn't find specified tilemap\n"
       "draw_tile() - tile index outside tile set count\n"
       "draw_tilemap() - couldn't find specified tilemap\n"},
      {"tile set queries",
       Show(Call("array_length", {Call("tileset_get_uvs", {I32(kTileSet)})})) +
           Show(Call("tileset_get_name", {I32(kTileSet)})) +
           Caught(Drop(Call("tileset_get_texture", {I32(7)}))) +
           Caught(Drop(Call("tileset_get_uvs", {I32(7)}))),
       "8\nts_four\nTrying to get texture from non-existing background.\n"
       "Trying to get texture from non-existing background.\n"},
  });
}

TEST(TilemapBuiltinsE2E, TileElements) {
  // Put in front of each case that needs a tile, so each starts with a new element in e and no
  // setter's effect carries over. The arguments after the layer are x 10, y 20, the sprite, then
  // left 8, top 0, width 8 and height 4; the region array returns the last four in that order.
  const std::string create =
      Store("e", Call("layer_tile_create", {Str("Tiles"), I32(10), I32(20), I32(kStrip), I32(8),
                                            I32(0), I32(8), I32(4)}));
  // The blend 0xFF123457 is 4279383127, a number that a 32-bit float would round, so an exact
  // return shows that no bits were lost; -1 comes back as 4294967295. Visibility turns on at 0.25,
  // unlike the tile word setters with their limit of one half. With one argument layer_tile_exists
  // answers 1 even for the tilemap m, but with a layer named it wants a tile, so m gives 0. For
  // layer_tile_get_yscale m counts as missing and gives the default 1.
  ExpectTileCases({
      {"pool defaults",
       create + Show(Call("layer_tile_get_x", {E()})) + Show(Call("layer_tile_get_y", {E()})) +
           Show(Call("layer_tile_get_visible", {E()})) +
           Show(Call("layer_tile_get_xscale", {E()})) +
           Show(Call("layer_tile_get_alpha", {E()})) +
           Show(Call("layer_tile_get_blend", {E()})) +
           Show(Call("layer_tile_get_sprite", {E()})) +
           Store("g", Call("layer_tile_get_region", {E()})) +
           Show(Call("array_get", {Var("g"), I32(0)})) +
           Show(Call("array_get", {Var("g"), I32(3)})),
       "10\n20\n1\n1\n1\n4294967295\n0\n8\n4\n"},
      {"blend colours with an alpha byte are kept exactly",
       create + Drop(Call("layer_tile_blend", {E(), U(0xFF123457u)})) +
           Show(Call("layer_tile_get_blend", {E()})) +
           Drop(Call("layer_tile_blend", {E(), I32(-1)})) +
           Show(Call("layer_tile_get_blend", {E()})),
       "4279383127\n4294967295\n"},
      {"setters",
       create + Drop(Call("layer_tile_x", {E(), Real("2.5")})) +
           Drop(Call("layer_tile_yscale", {E(), I32(3)})) +
           Drop(Call("layer_tile_alpha", {E(), Real("0.5")})) +
           Drop(Call("layer_tile_change", {E(), I32(4)})) +
           Drop(Call("layer_tile_region", {E(), I32(1), I32(2), I32(3), I32(5)})) +
           Show(Call("layer_tile_get_x", {E()})) + Show(Call("layer_tile_get_yscale", {E()})) +
           Show(Call("layer_tile_get_alpha", {E()})) +
           Show(Call("layer_tile_get_sprite", {E()})) +
           Show(Call("array_get", {Call("layer_tile_get_region", {E()}), I32(3)})),
       "2.50\n3\n0.50\n4\n5\n"},
      {"visible is any value but 0",
       create + Drop(Call("layer_tile_visible", {E(), I32(0)})) +
           Show(Call("layer_tile_get_visible", {E()})) +
           Drop(Call("layer_tile_visible", {E(), Real("0.25")})) +
           Show(Call("layer_tile_get_visible", {E()})),
       "0\n1\n"},
      {"defaults of a missing tile",
       Show(Call("layer_tile_get_x", {I32(999)})) +
           Show(Call("layer_tile_get_xscale", {I32(999)})) +
           Show(Call("layer_tile_get_yscale", {M()})) +
           Show(Call("layer_tile_get_alpha", {I32(999)})) +
           Show(Call("layer_tile_get_blend", {I32(999)})) +
           Show(Call("layer_tile_get_sprite", {I32(999)})) +
           Show(Call("layer_tile_get_visible", {I32(999)})) +
           Show(Call("layer_tile_get_region", {I32(999)})),
       "0\n1\n1\n0\n0\n-1\n0\n-1\n"},
      {"exists with one or two arguments",
       create + Show(Call("layer_tile_exists", {M()})) +
           Show(Call("layer_tile_exists", {Str("Tiles"), M()})) +
           Show(Call("layer_tile_exists", {Str("Tiles"), E()})) +
           Show(Call("layer_tile_exists", {Str("Shifted"), E()})) +
           Drop(Call("layer_tile_destroy", {E()})) + Show(Call("layer_tile_exists", {E()})) +
           Caught(Drop(Call("layer_tile_exists"))),
       "1\n0\n1\n0\n0\nlayer_tile_exists() - takes one or two parameters\n"},
      {"count texts: quoted, plain, and the alpha form",
       Caught(Drop(Call("layer_tile_x", {I32(1)}))) +
           Caught(Drop(Call("layer_tile_get_blend"))) +
           Caught(Drop(Call("layer_tile_alpha", {I32(1)}))) +
           Caught(Drop(Call("layer_tile_region", {I32(1)}))) +
           Caught(Drop(Call("layer_tile_create", {I32(1)}))),
       "\"layer_tile_x\"() - wrong number of arguments\n"
       "\"layer_tile_get_blend\"() - wrong number of arguments\n"
       "\"layer_tile_alpha() - wrong number of arguments\n"
       "layer_tile_region() - wrong number of arguments\n"
       "layer_tile_create() - wrong number of arguments\n"},
      {"a missing layer",
       Show(Call("layer_tile_create", {Str("nope"), I32(0), I32(0), I32(0), I32(0), I32(0),
                                       I32(1), I32(1)})),
       "layer_tile_create() - could not find specified layer in current room\n-1\n"},
  });
}

// The scene, seen through view 0 whose camera camera_set_view_pos moved 8 pixels right: the
// room's map (red, green, mirrored blue-white, empty) from x 0 at y 0; a map made by the create
// event at (40, 40) holding 1, 2, 3; a tile element cut from the green tile at (100, 16); in
// the Draw event draw_tile of the green tile at (120, 60) and of the turned tile 3 at (140, 60),
// and draw_tilemap of the made map with its origin at (8, 70).
TEST(TilemapBuiltinsE2E, TilemapsTilesAndAScrolledViewOnPixels) {
  TileGame g;
  // The view is what makes room and screen positions differ, so the test can tell whether tiles
  // are drawn through the camera.
  g.withView = true;
  g.videoDriver = "offscreen";
  // The made map's id stays in t, which the Draw event reads again. The layer tile shows the strip
  // from x 16 on, which is the green tile, and like the made map it is added to the layer "Tiles"
  // that the room's own map is on.
  g.create = Drop(Call("camera_set_view_pos", {Call("view_get_camera", {I32(0)}), I32(8), I32(0)})) +
             Store("t", Call("layer_tilemap_create", {Str("Tiles"), I32(40), I32(40),
                                                      I32(kTileSet), I32(3), I32(1)})) +
             Drop(Call("tilemap_set", {T(), I32(1), I32(0), I32(0)})) +
             Drop(Call("tilemap_set", {T(), I32(2), I32(1), I32(0)})) +
             Drop(Call("tilemap_set", {T(), I32(3), I32(2), I32(0)})) +
             Drop(Call("layer_tile_create", {Str("Tiles"), I32(100), I32(16), I32(kStrip),
                                             I32(16), I32(0), I32(8), I32(8)})) +
             "exit.i\n";
  // draw_tilemap is given a position that differs from the map's own (40, 40), so the same map
  // shows twice in the frame, and the second copy tells whether the given origin replaces the
  // map's position or is added to it.
  g.draw = Drop(Call("draw_tile", {I32(kTileSet), I32(2), I32(0), I32(120), I32(60)})) +
           Drop(Call("draw_tile", {I32(kTileSet), U(3 | kRotate), I32(0), I32(140), I32(60)})) +
           Drop(Call("draw_tilemap", {T(), I32(8), I32(70)})) + "exit.i\n";
  // The game ends in the same event that saves the picture, so the first frame is the one checked.
  g.guiEnd = Drop(Call("screen_save", {Str("frame.png")})) + GameEnd() + "exit.i\n";
  const test::GameRunResult r = RunTileGame(g);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  const auto it = r.savedFiles.find("frame.png");
  // Has to stop the test, because the next lines read through the iterator.
  ASSERT_NE(it, r.savedFiles.end()) << Describe(r);
  test::PngImage img;
  std::string error;
  ASSERT_TRUE(test::DecodePng(it->second, &img, &error)) << error;
  // The size is settled before any pixel is read, as the probes below reach up to x 139 and y 74
  // in a picture of 160 x 80.
  ASSERT_EQ(img.width, 160);
  ASSERT_EQ(img.height, 80);
  struct Probe {
    int x, y;
    uint32_t colour;
    const char* what;
  };
  // Screen x = room x - 8.
  const Probe probes[] = {
      {0, 4, kGreen, "room map cell 1 (cell 0 scrolled out)"},
      {8, 4, kWhite, "room map cell 2 mirrored: white on the left"},
      {15, 4, kBlue, "room map cell 2 mirrored: blue on the right"},
      {20, 4, kBlack, "room map cell 3 is empty"},
      {32, 44, kRed, "made map cell 0"},
      {40, 44, kGreen, "made map cell 1"},
      {48, 44, kBlue, "made map cell 2, left half"},
      {55, 44, kWhite, "made map cell 2, right half"},
      {31, 44, kBlack, "left of the made map"},
      {92, 20, kGreen, "tile element"},
      {99, 23, kGreen, "tile element, last pixel"},
      {100, 20, kBlack, "right of the tile element"},
      {112, 64, kGreen, "draw_tile"},
      {0, 74, kRed, "draw_tilemap at its own origin, cell 0"},
      {8, 74, kGreen, "draw_tilemap cell 1"},
      {16, 74, kBlue, "draw_tilemap cell 2"},
      {40, 74, kBlack, "nothing where the made map's own position would put it"},
  };
  // As an example, the tile element at room x 100 to 107 is on screen from 92 to 99, so 99 is its
  // last green pixel and 100 is black. Were the made map's own position added to draw_tilemap's
  // origin, its cell 0 would be at room x 8 + 40 = 48, which is screen x 40; that probe must be
  // black.
  for (const Probe& p : probes) {
    EXPECT_TRUE(test::PixelNear(img.Pixel(p.x, p.y), p.colour)) << p.what << " at " << p.x << ","
                                                               << p.y;
  }
  // The turned tile: rows are one colour each, and its top and bottom halves differ.
  EXPECT_EQ(img.Pixel(132, 61), img.Pixel(139, 61));
  // Screen x 132 and 139 are the two edges of the tile drawn at room x 140. Unturned they would be
  // blue and white; turned by a quarter they agree along a row.
  EXPECT_EQ(img.Pixel(132, 66), img.Pixel(139, 66));
  // Rows 61 and 66 lie in the upper and lower half of the tile, which starts at y 60. The check
  // leaves open which colour is on top.
  EXPECT_NE(img.Pixel(133, 61), img.Pixel(133, 66));
}

// The global tile mask applies to drawing: with mask 0 neither the room's map nor draw_tile
// shows anything; with every bit back, an element mask of 1 turns index 3 into index 1 (red).
test::PngImage SavedImage(const test::GameRunResult& r, const std::string& name) {
  // Stays a default image if the file is missing, which is why the caller checks the width before
  // it reads a pixel.
  test::PngImage img;
  const auto it = r.savedFiles.find(name);
  // EXPECT is used because ASSERT returns without a value and so can't stand in a function that
  // returns an image; the plain if below does the stopping.
  EXPECT_NE(it, r.savedFiles.end()) << name << "\n" << Describe(r);
  if (it == r.savedFiles.end()) return img;
  std::string error;
  EXPECT_TRUE(test::DecodePng(it->second, &img, &error)) << error;
  return img;
}

TEST(TilemapBuiltinsE2E, MasksOnPixels) {
  TileGame g;
  g.videoDriver = "offscreen";
  // The global mask is 0 from the create event on, so the first frame is already drawn with it.
  // The made map's cell still stores the full index 3, because the mask doesn't change stored
  // words; the element mask of 1 then shows it as 3 & 1 = 1.
  g.create = Store("frames", I32(0)) + Drop(Call("tilemap_set_global_mask", {I32(0)})) +
             Store("t", Call("layer_tilemap_create", {Str("Tiles"), I32(0), I32(40),
                                                      I32(kTileSet), I32(1), I32(1)})) +
             Drop(Call("tilemap_set", {T(), I32(3), I32(0), I32(0)})) +
             Drop(Call("tilemap_set_mask", {T(), I32(1)})) + "exit.i\n";
  // Runs in both frames, so the same tile at x 40 is missing from the first picture and shows in
  // the second.
  g.draw = Drop(Call("draw_tile", {I32(kTileSet), I32(2), I32(0), I32(40), I32(0)})) +
           "exit.i\n";
  // Counts frames to tell the two apart. In the first, frames becomes 1, the comparison holds, the
  // masked picture is saved and the mask gets its bits back. That comes after this frame's
  // drawing, so it takes effect in the next one. There frames is 2, bf jumps to "second", the
  // other picture is saved and the game ends. Without the jump to "done" the first frame would run
  // on into that part.
  g.guiEnd = Store("frames", Var("frames") + I32(1) + "add.v.v\n") + Var("frames") + I32(1) +
             "set.v.v eq\nbf second\n" + Drop(Call("screen_save", {Str("masked.png")})) +
             Drop(Call("tilemap_set_global_mask", {U(0x7FFFFFFFu)})) + "b done\nsecond:\n" +
             Drop(Call("screen_save", {Str("unmasked.png")})) + GameEnd() + "done:\nexit.i\n";
  const test::GameRunResult r = RunTileGame(g);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  const test::PngImage masked = SavedImage(r, "masked.png");
  const test::PngImage unmasked = SavedImage(r, "unmasked.png");
  // A missing or undecoded picture fails here, before the probes read from it.
  ASSERT_EQ(masked.width, 160);
  ASSERT_EQ(unmasked.width, 160);
  struct Probe {
    int x, y;
    uint32_t colour;
  };
  // The points are the room map's cells 0 and 1, the tile from draw_tile and the made map's cell.
  // At x 4 an unmasked tile 3 would be white, so red there shows that the element mask was
  // applied.
  for (const Probe& p : {Probe{4, 4, kRed}, Probe{12, 4, kGreen}, Probe{44, 4, kGreen},
                         Probe{4, 44, kRed}}) {
    // The same point is checked in both pictures: black with the global mask at 0 and coloured
    // without it. The second check shows that the first wasn't black merely because nothing is
    // ever drawn there.
    EXPECT_TRUE(test::PixelNear(masked.Pixel(p.x, p.y), kBlack)) << "masked " << p.x << "," << p.y;
    EXPECT_TRUE(test::PixelNear(unmasked.Pixel(p.x, p.y), p.colour))
        << "unmasked " << p.x << "," << p.y;
  }
}

}  // namespace

}  // namespace tilemap_builtins_test
