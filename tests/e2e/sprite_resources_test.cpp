// Games ask about their assets: sprite queries on good and bad indices, the box, origin and speed
// setters, nine-slice objects, sprite_get_info, _uvs and _texture (with the calling instance's
// image index standing in for frame -1), lookup by name across kinds, and asset tags from the
// TAGS chunk and added at run time, also in a game without tags.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/image_writers.h"
#include "support/png_image.h"

namespace sprite_resources_test {

namespace {

using e2e::Call;
using e2e::Caught;
using e2e::Describe;
using e2e::Drop;
using e2e::I32;
using e2e::kCreate;
using e2e::kProbeId;
using e2e::Log;
using e2e::Logged;
using e2e::Real;
using e2e::Show;
using e2e::Store;
using e2e::Str;
using e2e::Var;
using test::DataFileWriter;

// Checks what a game script can ask and change about its assets. Helpers put script text together,
// a list of cases pairs such text with the log lines it should give, and the whole list runs in
// the create event of one object. The log is then compared line by line, warnings are looked for
// on standard output, and the tests that save images decode the PNG files. Within a test the cases
// share sprites, tags and script variables and run in order, so later ones see earlier changes.
// Each test starts its own game, so nothing carries over between tests.
std::string Array(const std::vector<std::string>& items) { return e2e::Array(items); }
// 'of' is script text that leaves a struct, so a call such as sprite_get_info can stand there as
// well as a variable.
std::string Member(const std::string& of, const std::string& name) { return e2e::Member(of, name); }

// Textures and sprites:
//   0 "spr_hero": 16 x 16, origin (8, 4), box (1, 2)-(14, 15), frames on pages 0, 1, 2 of one
//     64 x 64 texture; page 1 is a trimmed 16 x 16 image at (16, 16) of a 32 x 32 frame,
//     offset (4, 8); speed 15 frames a second (type 1);
//   1 "obj_enemy": a sprite named like object 1;
//   2 "spr_vec": a vector sprite; 3 "spr_rig": a skeleton sprite; slot 4 is empty.
void AddAssets(DataFileWriter& w) {
  // One 64 x 64 texture holds the pages, so a uv value is a pixel position divided by 64. The
  // pixels are plain white because the tests check this texture's geometry and not its colours.
  w.AddTexture({.blob = test::RawTextureBlob(64, 64, std::vector<uint32_t>(64 * 64, 0xFFFFFFFFu))});
  w.AddTexturePage({.x = 0, .width = 16, .height = 16, .cropWidth = 16, .cropHeight = 16,
                    .originalWidth = 16, .originalHeight = 16, .texture = 0});
  // This page gives uvs that differ in every part from an untrimmed one: 16 / 64 and 32 / 64 give
  // 0.25 to 0.50 on both axes, then come the offsets 4 and 8, then 16 / 32 = 0.50 for the share of
  // the frame that is stored.
  w.AddTexturePage({.x = 16, .y = 16, .width = 16, .height = 16, .xOffset = 4, .yOffset = 8,
                    .cropWidth = 16, .cropHeight = 16, .originalWidth = 32,
                    .originalHeight = 32, .texture = 0});
  // The untrimmed counterpart: x 32 to 48 and y 0 to 16 give 0.50, 0, 0.75, 0.25, with no offset
  // and a share of 1 on both axes.
  w.AddTexturePage({.x = 32, .width = 16, .height = 16, .cropWidth = 16, .cropHeight = 16,
                    .originalWidth = 16, .originalHeight = 16, .texture = 0});
  // The four box sides differ from each other, and so do the two origin values, so a getter that
  // reads the wrong side or axis gives a wrong line.
  w.AddSprite({.name = "spr_hero", .width = 16, .height = 16, .bboxLeft = 1, .bboxRight = 14,
               .bboxBottom = 15, .bboxTop = 2, .originX = 8, .originY = 4,
               .form = test::SpriteFrameCountForm::kExtended, .playbackSpeed = 15.0f,
               .playbackSpeedType = 1, .frames = {0, 1, 2}});
  // This sprite and the object of the same name both have index 1, so the index alone cannot tell
  // which one a lookup found. The type line does: 0 for the object, 1 for the sprite.
  w.AddSprite({.name = "obj_enemy", .width = 16, .height = 16, .frames = {0}});
  w.AddSprite({.name = "spr_vec", .form = test::SpriteFrameCountForm::kExtended, .type = 1,
               .frames = {0}, .vectorVersion = 8, .vectorBlock = {0, 0, 0, 0}});
  // The skeleton JSON is an empty object, so no skeleton comes out of it; the sprite_flush case
  // expects just that warning for sprite 3.
  w.AddSprite({.name = "spr_rig", .form = test::SpriteFrameCountForm::kExtended, .type = 2,
               .skeletonJson = "{}", .skeletonTextures = {{1, 1, {0}}}});
  // Index 4 is inside the table but holds no sprite, which is a different case from -1 or 99. It
  // must stay last, or the indices used in the tests shift.
  w.AddEmptySpriteSlot();
  w.AddPath({"pth_walk", 0, 0, 4, {{0, 0, 100}, {40, 0, 50}}});
}

// Runs 'create' in the create event of obj_probe (object 0, sprite 0) beside object 1
// "obj_enemy"; 'more' adds to the file (tags).
test::GameRunResult RunAssetGame(const std::string& create,
                                 const std::function<void(DataFileWriter&)>& more = {},
                                 const std::function<void(test::GameHarness&)>& files = {},
                                 const test::GameRunOptions& options = {}) {
  test::GameHarness h;
  // The files are written into the harness's directory before the game starts, so the create event
  // can already load them.
  if (files) files(h);
  DataFileWriter w;
  w.AddScript("kxl_Script____struct___1", w.AddCode("kxl_Script____struct___1", "exit.i\n"), true);
  AddAssets(w);
  // The extra content goes in after the standard assets, whose indices therefore stay the same
  // whatever 'more' adds.
  if (more) more(w);
  test::ObjectDef probe;
  probe.name = "obj_probe";
  // The calling instance needs an image_index for the frame -1 case, where sprite_get_uvs uses it
  // in place of a given frame.
  probe.sprite = 0;
  const int32_t code = w.AddCode("gml_Object_obj_probe_Create_0", e2e::Resolve(create));
  // AddCode answers a negative index when the script text does not assemble, and w.error() then
  // says why. Without this check a typo in a case would show up as a puzzling log difference.
  EXPECT_GE(code, 0) << w.error();
  probe.events.push_back({kCreate, 0, code});
  // The order of the AddObject calls fixes the indices: the probe is 0 and "obj_enemy" is 1, as
  // the lookup and tag cases expect.
  const int32_t probeIndex = w.AddObject(probe);
  test::ObjectDef enemy;
  enemy.name = "obj_enemy";
  // No instance of this object is placed in the room. It is there to be found by name and by tag.
  w.AddObject(enemy);
  test::RoomDef room;
  room.name = "rm_main";
  room.instances.push_back({.x = 10, .y = 20, .object = probeIndex, .id = kProbeId});
  test::RoomLayerDef layer;
  layer.name = "Instances";
  // The layer must list the same id as the instance above, since this is what ties the instance to
  // the layer.
  layer.instanceIds = {kProbeId};
  room.layers.push_back(layer);
  // The one room is the whole room order, so the game starts in it and the create event runs.
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
  w.gen8().projectVersion = 2;
  EXPECT_TRUE(h.Write(w)) << w.error();
  // The result is returned by value, so the log and the saved files can be read after the harness
  // is gone.
  return h.Run(options);
}

// The cases' log, and the warnings 'console' (in order) on the runtime console, which writes to
// standard output.
void ExpectCases(const std::vector<e2e::Case>& cases,
                 const std::function<void(DataFileWriter&)>& more = {},
                 const std::vector<std::string>& console = {}) {
  const auto [code, expected] = e2e::ScriptOfCases("", cases);
  const test::GameRunResult r = RunAssetGame(code, more);
  // ASSERT leaves this helper alone, not the test that called it, so ExpectCases should be the
  // last thing a test does.
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);
  // Warnings are checked apart from the log because the script cannot see them: a call that warns
  // still returns its answer.
  EXPECT_EQ(test::GameRunResult::MissingInOrder(r.out, console), "") << r.out;
}

std::string Ask(const std::string& name, const std::vector<std::string>& args) {
  return Show(Call(name, args));
}

// Every query of one sprite index, one line each.
std::string AllQueries(const std::string& index) {
  // The expected lines in the cases follow the order of this list. A query added or moved here
  // needs the same change in each expected text, which holds 14 lines for every index asked.
  std::string code;
  for (const char* q : {"sprite_exists", "sprite_get_name", "sprite_get_number",
                        "sprite_get_width", "sprite_get_height", "sprite_get_xoffset",
                        "sprite_get_yoffset", "sprite_get_bbox_mode", "sprite_get_bbox_left",
                        "sprite_get_bbox_top", "sprite_get_bbox_right", "sprite_get_bbox_bottom",
                        "sprite_get_speed", "sprite_get_speed_type"}) {
    // The index text is repeated in every call, so it is evaluated again each time and should have
    // no side effects.
    code += Ask(q, {index});
  }
  return code;
}

// The missing indices 4 and -1 give the same 14 answers: 0 for sprite_exists, undefined for the
// name and -1 for the other twelve. The console list expects two warnings for each of the two, in
// the order in which the queries run, though many more getters are called; most of them answer -1
// without a listed warning.
TEST(SpriteResourcesE2E, QueriesOnGoodAndBadIndices) {
  ExpectCases({
      {"a sprite from the file", AllQueries(I32(0)),
       "1\nspr_hero\n3\n16\n16\n8\n4\n0\n1\n2\n14\n15\n15\n1\n"},
      {"an empty slot, -1 and past the end: the missing answers", 
       AllQueries(I32(4)) + AllQueries(I32(-1)) + Ask("sprite_exists", {I32(99)}),
       "0\n<undefined>\n-1\n-1\n-1\n-1\n-1\n-1\n-1\n-1\n-1\n-1\n-1\n-1\n"
       "0\n<undefined>\n-1\n-1\n-1\n-1\n-1\n-1\n-1\n-1\n-1\n-1\n-1\n-1\n0\n"},
      {"sprite_get_tpe and the cache switches answer 0",
       Ask("sprite_get_tpe", {I32(0), I32(0)}) + Ask("sprite_get_tpe", {I32(9), I32(0)}) +
           Ask("sprite_set_cache_size", {I32(0), I32(5)}) +
           Ask("sprite_set_cache_size_ext", {I32(0), I32(1), I32(5)}),
       "0\n0\n0\n0\n"},
  }, {}, {"Sprite id 4 not found\n", "Sprite id 4 not found\n", "Sprite id -1 not found\n",
          "Sprite id -1 not found\n"});
}

// The negative top side tells truncation from rounding down: -2.7 must give -2, where a floor
// would give -3. In the same way 12.9 gives 12, not 13. Speed has no such conversion, so 7.5 comes
// back whole and is logged with two decimals. Sprite 1 is deleted in the last case, after which a
// second delete finds nothing and answers -1.
TEST(SpriteResourcesE2E, SettersChangeTheSpriteAndBoxesTruncate) {
  ExpectCases({
      {"a manual box keeps fractions; the getters truncate towards zero",
       Drop(Call("sprite_set_bbox_mode", {I32(0), I32(2)})) +
           Drop(Call("sprite_set_bbox", {I32(0), Real("3.7"), Real("-2.7"), Real("12.9"),
                                         Real("13.2")})) +
           Ask("sprite_get_bbox_mode", {I32(0)}) + Ask("sprite_get_bbox_left", {I32(0)}) +
           Ask("sprite_get_bbox_top", {I32(0)}) + Ask("sprite_get_bbox_right", {I32(0)}) +
           Ask("sprite_get_bbox_bottom", {I32(0)}),
       "2\n3\n-2\n12\n13\n"},
      {"the origin and speed setters",
       Drop(Call("sprite_set_offset", {I32(0), I32(3), I32(5)})) +
           Drop(Call("sprite_set_speed", {I32(0), Real("7.5"), I32(0)})) +
           Ask("sprite_get_xoffset", {I32(0)}) + Ask("sprite_get_yoffset", {I32(0)}) +
           Ask("sprite_get_speed", {I32(0)}) + Ask("sprite_get_speed_type", {I32(0)}),
       "3\n5\n7.50\n0\n"},
      {"setters on a missing sprite change nothing; the speed setter says so",
       Drop(Call("sprite_set_offset", {I32(4), I32(3), I32(5)})) +
           Drop(Call("sprite_set_bbox", {I32(-1), I32(0), I32(0), I32(1), I32(1)})) +
           Drop(Call("sprite_set_speed", {I32(77), I32(1), I32(0)})) +
           Ask("sprite_exists", {I32(4)}),
       "0\n"},
      {"sprite_delete: 1, then the slot is gone; -1 for a missing sprite",
       Ask("sprite_delete", {I32(1)}) + Ask("sprite_exists", {I32(1)}) +
           Ask("sprite_delete", {I32(1)}),
       "1\n0\n-1\n"},
  }, {}, {"Sprite id 77 not found\n"});
}

TEST(SpriteResourcesE2E, NineSliceObjectsAreMadeOnceAndSetAnswersMinusOne) {
  // This is script text and not a stored object, so each use calls sprite_get_nineslice again.
  // That is what lets the first case prove sameness: it writes 6 through variable a and reads 6
  // back through a fresh call.
  const std::string ns = Call("sprite_get_nineslice", {I32(0)});
  // Since every set answers -1, the member "left" shows what really happened to sprite 1: 9 after
  // the object is attached, then 0 after -1 detaches it and the getter makes a new one. To write a
  // member, the value is pushed first and the struct after it. Index 4 is used twice, once by the
  // setter and once by the getter, which accounts for the two equal warnings at the end.
  ExpectCases({
      {"the first call makes the object, the second returns the same one",
       Store("a", ns) + Show(Call("typeof", {Var("a")})) + Show(Member(Var("a"), "left")) +
           Real("6") + Var("a") + "pop.v.v stacktop.left\n" + Show(Member(ns, "left")),
       "struct\n0\n6\n"},
      {"sprite_set_nineslice answers -1 whether it attaches, detaches or refuses",
       Store("c", Call("sprite_nineslice_create")) + Real("9") + Var("c") +
           "pop.v.v stacktop.left\n" + Ask("sprite_set_nineslice", {I32(1), Var("c")}) +
           Show(Member(Call("sprite_get_nineslice", {I32(1)}), "left")) +
           Ask("sprite_set_nineslice", {I32(1), I32(-1)}) +
           Show(Member(Call("sprite_get_nineslice", {I32(1)}), "left")) +
           Ask("sprite_set_nineslice", {I32(1), Str("no")}) +
           Ask("sprite_set_nineslice", {I32(4), Var("c")}),
       "-1\n9\n-1\n0\n-1\n-1\n"},
      {"a missing sprite has no nine-slice object",
       Ask("sprite_get_nineslice", {I32(4)}), "-1\n"},
  }, {}, {"Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object\n",
          "Sprite id 4 not found\n", "Sprite id 4 not found\n"});
}

// One line: a "1" for every name that the struct in variable 'var' holds, "0" for one it lacks.
std::string HasMembers(const std::string& var, const std::vector<std::string>& names) {
  // The variable starts empty on every use, so a case can call this more than once. 'var' must be
  // the name of a variable, because it goes through Var for each member asked.
  std::string code = Store("held", Str(""));
  for (const std::string& n : names) {
    // The text so far and the new digit are both left on the stack, then add.v.v joins them as
    // strings. For three names of which the last is absent the result is "110".
    code += Store("held", Var("held") +
                              Call("string", {Call("variable_struct_exists", {Var(var), Str(n)})}) +
                              "add.v.v\n");
  }
  // One line of digits keeps the expected text short and does not depend on the order in which a
  // struct lists its names.
  return code + Show(Var("held"));
}

TEST(SpriteResourcesE2E, InfoUvsAndTexture) {
  // Every use of this text makes a new struct, so the cases store it in a variable before they
  // read several members from it.
  const std::string info = Call("sprite_get_info", {I32(0)});
  // Two checks together prove an exact set of members: the count is 20, and all 20 names are
  // present, so there is no room for another. The frame's page entry is checked the same way with
  // 11. Frame numbers wrap over the sprite's three frames, so 7 and 4 both mean frame 1, while -1
  // takes image_index 2.7 as frame 2. The refusals are compared word for word, and sprite_get_uvs
  // words the skeleton refusal differently from sprite_get_texture.
  ExpectCases({
      {"sprite_get_info: exactly its members (a struct lists names in its own order)",
       Store("i", info) + Show(Call("variable_struct_names_count", {Var("i")})) +
           HasMembers("i", {"width", "height", "xoffset", "yoffset", "transparent", "smooth",
                            "preload", "type", "bbox_left", "bbox_top", "bbox_right",
                            "bbox_bottom", "name", "num_subimages", "frame_speed", "frame_type",
                            "use_mask", "num_masks", "frames", "nineslice"}),
       "20\n" + std::string(20, '1') + "\n"},
      {"sprite_get_info: values; no sequence gives speeds -1; no masks built yet",
       Store("i", info) + Show(Member(Var("i"), "name")) + Show(Member(Var("i"), "width")) +
           Show(Member(Var("i"), "xoffset")) + Show(Member(Var("i"), "bbox_right")) +
           Show(Member(Var("i"), "num_subimages")) + Show(Member(Var("i"), "frame_speed")) +
           Show(Member(Var("i"), "frame_type")) + Show(Member(Var("i"), "num_masks")) +
           Show(Member(Var("i"), "nineslice")) +
           Show(Call("array_length", {Member(Var("i"), "frames")})),
       "spr_hero\n16\n8\n14\n3\n-1\n-1\n0\nundefined\n3\n"},
      {"sprite_get_info: a frame's page entry",
       Store("f", Call("array_get", {Member(info, "frames"), I32(1)})) +
           Show(Call("variable_struct_names_count", {Var("f")})) +
           HasMembers("f", {"x", "y", "w", "h", "x_offset", "y_offset", "crop_width",
                            "crop_height", "original_width", "original_height", "texture"}) +
           Show(Member(Var("f"), "x")) + Show(Member(Var("f"), "y")) +
           Show(Member(Var("f"), "x_offset")) + Show(Member(Var("f"), "original_width")),
       "11\n" + std::string(11, '1') + "\n16\n16\n4\n32\n"},
      {"sprite_get_info: a skeleton sprite has no frames; a missing sprite gives nothing",
       Store("k", Call("sprite_get_info", {I32(3)})) + Show(Member(Var("k"), "type")) +
           Show(Member(Var("k"), "num_subimages")) +
           Show(Call("variable_struct_exists", {Var("k"), Str("frames")})) +
           Show(Call("sprite_get_info", {I32(4)})),
       "2\n2147483647\n0\nundefined\n"},
      {"sprite_get_uvs: frame 7 of three is frame 1; frame -1 is image_index 2.7 rounded down",
       Store("image_index", Real("2.7")) + Ask("sprite_get_uvs", {I32(0), I32(7)}) +
           Ask("sprite_get_uvs", {I32(0), I32(-1)}),
       "[ 0.25,0.25,0.50,0.50,4,8,0.50,0.50 ]\n[ 0.50,0,0.75,0.25,0,0,1,1 ]\n"},
      {"sprite_get_uvs refuses missing, vector and skeleton sprites",
       Caught(Drop(Call("sprite_get_uvs", {I32(4), I32(0)}))) +
           Caught(Drop(Call("sprite_get_uvs", {I32(2), I32(0)}))) +
           Caught(Drop(Call("sprite_get_uvs", {I32(3), I32(0)}))),
       "Trying to get texture from non-existing sprite.\n"
       "sprite_get_uvs: not supported for vector sprites\n"
       "sprite_get_uvs: not supported for vector sprites\n"},
      {"sprite_get_texture: a pointer to the frame's entry, the same for the same frame",
       Store("t", Call("sprite_get_texture", {I32(0), I32(1)})) +
           Show(Call("typeof", {Var("t")})) +
           Show(Call("texture_get_uvs", {Var("t")})) +
           Show(Call("texture_get_uvs", {Call("sprite_get_texture", {I32(0), I32(4)})})) +
           Show(Call("texture_get_uvs", {Call("sprite_get_texture", {I32(0), I32(2)})})),
       "ptr\n[ 0.25,0.25,0.50,0.50,4,8,0.50,0.50 ]\n[ 0.25,0.25,0.50,0.50,4,8,0.50,0.50 ]\n"
       "[ 0.50,0,0.75,0.25,0,0,1,1 ]\n"},
      {"sprite_get_texture refuses missing, vector and skeleton sprites",
       Caught(Drop(Call("sprite_get_texture", {I32(4), I32(0)}))) +
           Caught(Drop(Call("sprite_get_texture", {I32(2), I32(0)}))) +
           Caught(Drop(Call("sprite_get_texture", {I32(3), I32(0)}))),
       "Trying to get texture from non-existing sprite.\n"
       "sprite_get_texture: not supported for vector sprites\n"
       "sprite_get_texture: not supported for skeleton based sprites\n"},
  });
}

std::string FindAll(const std::vector<std::string>& names) {
  std::string code;
  for (const std::string& n : names) {
    // Each name gives two lines, the index and then the type, so the expected text is read in
    // pairs.
    code += Ask("asset_get_index", {Str(n)}) + Ask("asset_get_type", {Str(n)});
  }
  return code;
}

// Read in pairs, "obj_enemy" gives 1 and 0: index 1, type object. "spr_rig" gives 3 and 1, the
// path 0 and 5, the room 0 and 3. An unknown name and an empty name both give -1 twice and raise
// no error.
TEST(SpriteResourcesE2E, AssetsAreFoundByName) {
  ExpectCases({
      {"each kind; an object wins over a sprite of the same name; unknown names",
       FindAll({"obj_probe", "obj_enemy", "spr_hero", "spr_rig", "pth_walk", "rm_main",
                "nothing", ""}),
       "0\n0\n1\n0\n0\n1\n3\n1\n0\n5\n0\n3\n-1\n-1\n-1\n-1\n"},
  });
}

void AddTags(DataFileWriter& w) {
  // "hud" is carried by one asset and "enemy" by three, so a search can be told apart by the
  // number of its results.
  w.tags().tags = {"enemy", "boss", "hud"};
  // Object 1, sprite 0 and path 0.
  w.tags().assets = {{0, 1, {"enemy", "boss"}}, {1, 0, {"hud", "enemy"}}, {5, 0, {"enemy"}}};
}

// The length of the array 'expr' (results listed in map order are checked by their count).
std::string Count(const std::string& expr) { return Show(Call("array_length", {expr})); }

// The cases build on each other. The search for "enemy" or "boss" over every kind gives 3, since
// object 1 carries both but counts once. The add case takes sprite 0 from hud, enemy to hud,
// enemy, fresh; adding "hud" again answers 0, and the number 5 among the new tags is passed over.
// Removing "hud" then leaves fresh, enemy, because the last tag fills the gap, and clearing leaves
// nothing.
TEST(SpriteResourcesE2E, TagsFromTheChunkAndAddedAtRunTime) {
  // An asset given by name needs no type, but a number could be an index of any kind, so the calls
  // with I32(0) alone are refused. A wrong tag argument is no such error: asset_has_tags with 5
  // answers 0 and leaves a console warning, the one listed at the end.
  ExpectCases(
      {
          {"tags of an asset by name and by index and type",
           Ask("asset_get_tags", {Str("obj_enemy")}) + Ask("asset_get_tags", {I32(0), I32(1)}) +
               Ask("asset_get_tags", {I32(0), I32(3)}),
           "[ \"enemy\",\"boss\" ]\n[ \"hud\",\"enemy\" ]\n[  ]\n"},
          {"ids by tag: every kind with -1, one kind otherwise, an asset once",
           Count(Call("tag_get_asset_ids", {Array({Str("enemy"), Str("boss")}), I32(-1)})) +
               Ask("tag_get_asset_ids", {Array({Str("enemy"), Str("boss")}), I32(0)}) +
               Ask("tag_get_asset_ids", {Str("enemy"), I32(1)}) +
               Ask("tag_get_asset_ids", {Str("enemy"), I32(5)}) +
               Ask("tag_get_asset_ids", {Str("boss"), I32(5)}) +
               Ask("tag_get_asset_ids", {Str("nothing"), I32(-1)}),
           "3\n[ 1 ]\n[ 0 ]\n[ 0 ]\n[  ]\n[  ]\n"},
          {"names by tag",
           Count(Call("tag_get_assets", {Str("enemy")})) + Ask("tag_get_assets", {Str("boss")}) +
               Ask("tag_get_assets", {Array({})}),
           "3\n[ \"obj_enemy\" ]\n[  ]\n"},
          {"has: all names must be tags the asset has; any: one is enough",
           Ask("asset_has_tags", {Str("obj_enemy"), Array({Str("enemy"), Str("boss")})}) +
               Ask("asset_has_tags", {Str("obj_enemy"), Array({Str("enemy"), Str("zzz")})}) +
               Ask("asset_has_any_tag", {Str("obj_enemy"), Array({Str("zzz"), Str("boss")})}) +
               Ask("asset_has_any_tag", {Str("spr_hero"), Str("boss")}),
           "1\n0\n1\n0\n"},
          {"add: a present tag is not added twice; a new tag is found afterwards",
           Ask("asset_add_tags", {Str("spr_hero"), Str("hud")}) +
               Ask("asset_add_tags", {Str("spr_hero"), Array({Str("fresh"), I32(5)})}) +
               Ask("asset_get_tags", {Str("spr_hero")}) +
               Ask("tag_get_assets", {Str("fresh")}) +
               Ask("asset_has_tags", {Str("obj_enemy"), Str("fresh")}),
           "0\n1\n[ \"hud\",\"enemy\",\"fresh\" ]\n[ \"spr_hero\" ]\n0\n"},
          {"remove the first of three: the last moves into its place; then clear",
           Ask("asset_remove_tags", {Str("spr_hero"), Str("hud")}) +
               Ask("asset_get_tags", {Str("spr_hero")}) +
               Ask("asset_clear_tags", {Str("spr_hero")}) +
               Ask("asset_get_tags", {Str("spr_hero")}) +
               Ask("asset_clear_tags", {Str("rm_main")}),
           "1\n[ \"fresh\",\"enemy\" ]\n1\n[  ]\n0\n"},
          {"argument errors",
           Caught(Drop(Call("asset_add_tags", {I32(0), Str("x")}))) +
               Caught(Drop(Call("asset_has_any_tag", {I32(0), Str("x")}))) +
               Caught(Drop(Call("asset_clear_tags", {I32(0)}))) +
               Caught(Drop(Call("asset_get_tags", {I32(0)}))) +
               Caught(Drop(Call("tag_get_asset_ids", {Str("x")}))) +
               Caught(Drop(Call("tag_get_assets", {Str("x"), I32(1)}))) +
               Caught(Drop(Call("asset_remove_tags", {I32(0)}))) +
               Ask("asset_has_tags", {Str("obj_enemy"), I32(5)}),
           "asset_add_tags() - asset type argument is required\n"
           "asset_has_any_tag() - asset type argument is required\n"
           "asset_clear_tags() - asset type argument is required\n"
           "asset_get_tags() - asset type argument is required\n"
           "tag_get_asset_ids() - wrong number of arguments\n"
           "tag_get_assets() - wrong number of arguments\n"
           "asset_remove_tags() - wrong number of arguments\n"
           "0\n"},
      },
      AddTags, {"asset_has_tag: parameter 2 should be string or array of strings\n"});
}

// No tags are added to the file here, so the queries must cope with their absence. Removing and
// clearing answer 0 because nothing changed. The add comes last, since after it the game does have
// a tag, and its answer 1 together with the search shows that the tag table can start from
// nothing.
TEST(SpriteResourcesE2E, AGameWithoutTagsAnswersEmpty) {
  ExpectCases({
      {"queries answer empty or false",
       Ask("tag_get_asset_ids", {Str("enemy"), I32(-1)}) + Ask("tag_get_assets", {Str("enemy")}) +
           Ask("asset_get_tags", {Str("obj_enemy")}) +
           Ask("asset_has_any_tag", {Str("obj_enemy"), Str("enemy")}) +
           Ask("asset_remove_tags", {Str("obj_enemy"), Str("enemy")}) +
           Ask("asset_clear_tags", {Str("obj_enemy")}),
       "[  ]\n[  ]\n[  ]\n0\n0\n0\n"},
      {"a tag added at run time is then found",
       Ask("asset_add_tags", {Str("obj_enemy"), Str("enemy")}) +
           Ask("tag_get_assets", {Str("enemy")}),
       "1\n[ \"obj_enemy\" ]\n"},
  });
}

}  // namespace

namespace {

// A 48 x 16 RGBA strip: red, green and blue squares of 16 x 16.
std::string StripPng() {
  test::PngDescription d;
  d.width = 48;
  d.height = 16;
  d.colourType = 6;
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 0; x < 48; ++x) {
      // Columns 0 to 15 are square 0, so x = 20 falls in square 1 and gets the samples 0, 255, 0,
      // 255: opaque green.
      const uint32_t square = x / 16;
      d.samples.insert(d.samples.end(), {static_cast<uint16_t>(square == 0 ? 255 : 0),
                                         static_cast<uint16_t>(square == 1 ? 255 : 0),
                                         static_cast<uint16_t>(square == 2 ? 255 : 0), 255});
    }
  }
  const std::vector<uint8_t> bytes = test::WritePng(d);
  return std::string(bytes.begin(), bytes.end());
}

// A missing or unreadable file is reported here and an empty image is returned, so the caller's
// own size and colour checks fail too instead of the test stopping.
test::PngImage Saved(const test::GameRunResult& r, const std::string& name) {
  test::PngImage png;
  const auto it = r.savedFiles.find(name);
  EXPECT_NE(it, r.savedFiles.end()) << name << "\n" << Describe(r);
  std::string error;
  // The guard keeps the end iterator from being dereferenced when the file was not saved.
  if (it != r.savedFiles.end()) EXPECT_TRUE(test::DecodePng(it->second, &png, &error)) << error;
  return png;
}

TEST(SpriteResourcesE2E, FramesAreSavedAsPngFilesAndStrips) {
  // This is the text of the call. The sprite is made when the first case stores the result in s,
  // and the later cases work on that variable.
  const std::string add = Call("sprite_add", {Str("strip.png"), I32(3), I32(0), I32(0), I32(0),
                                              I32(0)});
  // The saving cases must come before sprite_replace, which turns s into two frames of 48 / 2 = 24
  // pixels with origin (1, 2). Saving does not wrap frame numbers: frame 3 of three writes
  // nothing, unlike the uv queries. The mask count goes from 0 to 3, one for each frame. The multi
  // calls go on after a bad index: for 0, 4, 2, 0 both 4 and 2 are warned about, and the answer is
  // -1.
  const auto [code, expected] = e2e::ScriptOfCases(
      "", {
              {"a sprite added from a three-frame strip",
               Store("s", add) + Ask("sprite_get_number", {Var("s")}) +
                   Ask("sprite_get_width", {Var("s")}),
               "3\n16\n"},
              {"saving a strip, one frame; a sprite drawing from the file's pages has no "
               "bitmaps; the vector sprite keeps no frames here, so its strip does nothing",
               Drop(Call("sprite_save_strip", {Var("s"), Str("saved_strip.png")})) +
                   Drop(Call("sprite_save", {Var("s"), I32(1), Str("frame1.png")})) +
                   Drop(Call("sprite_save", {Var("s"), I32(3), Str("frame3.png")})) +
                   Drop(Call("sprite_save", {I32(0), I32(0), Str("file.png")})) +
                   Drop(Call("sprite_save_strip", {I32(0), Str("file_strip.png")})) +
                   Caught(Drop(Call("sprite_save", {I32(2), I32(0), Str("vec.png")}))) +
                   Caught(Drop(Call("sprite_save_strip", {I32(2), Str("vec.png")}))),
               "sprite_save: not supported for vector sprites\nno error\n"},
              {"texture residency: a bitmap sprite 0, a missing, vector or skeleton one -1",
               Ask("sprite_flush", {I32(0)}) + Ask("sprite_prefetch", {Var("s")}) +
                   Ask("sprite_flush", {I32(4)}) + Ask("sprite_prefetch", {I32(2)}) +
                   Ask("sprite_flush", {I32(3)}) +
                   Ask("sprite_flush_multi", {Array({I32(0), Var("s")})}) +
                   Ask("sprite_prefetch_multi", {Array({I32(0), I32(4), I32(2), I32(0)})}) +
                   Ask("sprite_flush_multi", {I32(0)}),
               "0\n0\n-1\n-1\n-1\n0\n-1\n-1\n"},
              {"a rectangle mask in a manual box: one mask a frame, the box as given; a skeleton "
               "sprite is refused",
               Show(Member(Call("sprite_get_info", {Var("s")}), "num_masks")) +
                   Drop(Call("sprite_collision_mask",
                             {Var("s"), I32(1), I32(2), Real("2"), Real("3"), Real("10"),
                              Real("12"), I32(1), I32(0)})) +
                   Show(Member(Call("sprite_get_info", {Var("s")}), "num_masks")) +
                   Ask("sprite_get_bbox_mode", {Var("s")}) +
                   Ask("sprite_get_bbox_left", {Var("s")}) +
                   Ask("sprite_get_bbox_bottom", {Var("s")}) +
                   Caught(Drop(Call("sprite_collision_mask",
                                    {I32(3), I32(1), I32(0), I32(0), I32(0), I32(1), I32(1),
                                     I32(1), I32(0)}))),
               "0\n3\n2\n2\n12\nsprite_collision_mask: not supported for vector sprites\n"},
              {"sprite_replace: the strip again as two frames, keeping the index; a missing "
               "sprite or another count -1; sprite_add with another count adds nothing",
               Ask("sprite_replace", {Var("s"), Str("strip.png"), I32(2), I32(0), I32(0), I32(1),
                                      I32(2)}) +
                   Ask("sprite_get_number", {Var("s")}) + Ask("sprite_get_width", {Var("s")}) +
                   Ask("sprite_get_xoffset", {Var("s")}) +
                   Ask("sprite_replace", {I32(4), Str("strip.png"), I32(2), I32(0), I32(0),
                                          I32(1), I32(2)}) +
                   Ask("sprite_replace", {Var("s"), Str("strip.png"), I32(2), I32(0), I32(0),
                                          I32(1), I32(2), I32(0)}) +
                   Ask("sprite_add", {Str("strip.png"), I32(3), I32(0), I32(0), I32(0)}) +
                   Ask("sprite_add", {Str("missing.png"), I32(1), I32(0), I32(0), I32(0), I32(0)}),
               "1\n2\n24\n1\n-1\n-1\n-1\n-1\n"},
          });
  // The file name must be the one the script loads. The second argument stays empty because this
  // game needs no extra assets.
  const test::GameRunResult r = RunAssetGame(
      code, {}, [](test::GameHarness& h) { h.WriteBytes(StripPng(), h.dir() + "/strip.png"); });
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);
  // The strip went through loading, splitting and saving, so equal colours at x 0, 16 and 32 show
  // that the frames kept their order and that no pixels moved between them.
  const test::PngImage strip = Saved(r, "saved_strip.png");
  EXPECT_EQ(strip.width, 48);
  EXPECT_EQ(strip.height, 16);
  EXPECT_TRUE(test::RegionIs(strip, 0, 0, 16, 16, test::RgbaWord(255, 0, 0)));
  EXPECT_TRUE(test::RegionIs(strip, 16, 0, 16, 16, test::RgbaWord(0, 255, 0)));
  EXPECT_TRUE(test::RegionIs(strip, 32, 0, 16, 16, test::RgbaWord(0, 0, 255)));
  // Frames count from 0, so frame 1 is the green square and not the red one.
  const test::PngImage frame = Saved(r, "frame1.png");
  EXPECT_EQ(frame.width, 16);
  EXPECT_TRUE(test::RegionIs(frame, 0, 0, 16, 16, test::RgbaWord(0, 255, 0)));
  // A failed save must not leave an empty file behind. "vec.png" is named by two calls, one that
  // raises an error and one that does nothing, and neither may create it.
  for (const char* none : {"frame3.png", "file.png", "file_strip.png", "vec.png"}) {
    EXPECT_EQ(r.savedFiles.count(none), 0u) << none;
  }
  // The texts follow the order of the script. The first two are equal because frame 3 of the
  // loaded sprite and sprite 0, which draws from the file's pages, fail in the same way.
  EXPECT_EQ(test::GameRunResult::MissingInOrder(
                r.out, {"sprite_save() failed - no bitmap data available\n",
                        "sprite_save() failed - no bitmap data available\n",
                        "sprite_save_strip() failed - Missing bitmap data\n",
                        "sprite_flush: Sprite id 4 not found\n",
                        "sprite_prefetch: not supported for vector sprites (sprite id 2)\n",
                        "sprite_flush: spine sprite does not have skeleton (sprite id 3)\n",
                        "sprite_prefetch_multi: Sprite id 4 not found\n",
                        "sprite_prefetch_multi: not supported for vector sprites (sprite id 2)\n",
                        "sprite_flush_multi: parameter should be array of sprite indices\n"}),
            "")
      << r.out;
}

// Returns the bare call, without Show, so that the new index can be stored in a variable and used
// by the lines after it.
std::string Grab(const std::vector<std::string>& args) {
  return Call("sprite_create_from_surface", args);
}

// The arguments are the surface, the rectangle, two switches and the origin, nine in all; the long
// form has eleven, and ten are refused with -1. The 4 x 2 rectangle of the long form has unequal
// sides, so swapped width and height would be noticed. At the end m + 1 must not exist, which
// shows that the two failed calls left no sprite behind.
TEST(SpriteResourcesE2E, SpritesAreGrabbedFromSurfaces) {
  // The prelude paints the surface before any case runs. Clearing to 255 gives red, as the low
  // byte of a colour is red, and the target is reset so that the surface is no longer being drawn
  // to when it is read.
  const auto [code, expected] = e2e::ScriptOfCases(
      Store("surf", Call("surface_create", {I32(8), I32(8)})) +
          Drop(Call("surface_set_target", {Var("surf")})) + Drop(Call("draw_clear", {I32(255)})) +
          Drop(Call("surface_reset_target")),
      {
          {"a red surface becomes a one-frame sprite with the given origin",
           Store("n", Grab({Var("surf"), I32(0), I32(0), I32(8), I32(8), I32(0), I32(0), I32(2),
                            I32(3)})) +
               Ask("sprite_get_number", {Var("n")}) + Ask("sprite_get_width", {Var("n")}) +
               Ask("sprite_get_xoffset", {Var("n")}) + Ask("sprite_get_yoffset", {Var("n")}) +
               Drop(Call("sprite_save", {Var("n"), I32(0), Str("grab.png")})),
           "1\n8\n2\n3\n"},
          {"the long form; a missing surface or another count makes no sprite",
           Store("m", Grab({Var("surf"), I32(0), I32(0), I32(4), I32(2), I32(1), I32(0), I32(0),
                            I32(1), I32(1), I32(1)})) +
               Ask("sprite_get_width", {Var("m")}) + Ask("sprite_get_height", {Var("m")}) +
               Ask("sprite_get_xoffset", {Var("m")}) +
               Ask("sprite_create_from_surface", {I32(999), I32(0), I32(0), I32(8), I32(8),
                                                  I32(0), I32(0), I32(0), I32(0)}) +
               Ask("sprite_create_from_surface", {Var("surf"), I32(0), I32(0), I32(8), I32(8),
                                                  I32(0), I32(0), I32(0), I32(0), I32(0)}) +
               Show(Call("sprite_exists", {Var("m") + "push.i 1\nadd.i.v\n"})),
           "4\n2\n1\n-1\n-1\n0\n"},
      });
  test::GameRunOptions options;
  // Drawing on a surface needs rendering, so this run names a video driver that works without a
  // window.
  options.videoDriver = "offscreen";
  const test::GameRunResult r = RunAssetGame(code, {}, {}, options);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);
  const test::PngImage grab = Saved(r, "grab.png");
  EXPECT_EQ(grab.width, 8);
  EXPECT_EQ(grab.height, 8);
  // The pixels are checked as opaque red, so a grab that lost the alpha or swapped red and blue
  // would fail even with the right size.
  EXPECT_TRUE(test::RegionIs(grab, 0, 0, 8, 8, test::RgbaWord(255, 0, 0)));
}

}  // namespace

}  // namespace sprite_resources_test
