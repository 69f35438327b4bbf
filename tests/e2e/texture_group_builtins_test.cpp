// Texture built-ins against the texture table and the file's texture groups: members listed by
// group, textures and groups prefetched, flushed and tested for readiness, the log lines of the
// debug levels, and tile set names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace texture_group_builtins_test {

namespace {

using e2e::Call;
using e2e::Caught;
using e2e::Describe;
using e2e::Drop;
using e2e::I32;
using e2e::Logged;
using e2e::Show;
using e2e::Store;
using e2e::Str;
using e2e::Var;
using test::DataFileWriter;

std::string Ask(const std::string& name, const std::vector<std::string>& args) {
  // Builds the script text for a call whose result is logged as one line; nothing is called until
  // the game runs.
  return Show(Call(name, args));
}

// The length and items of the array 'expr' gives, one line each.
std::string ShowArray(const std::string& expr, int32_t items) {
  // The array goes into a variable first, so the built-in is called once however many items are
  // read.
  std::string code = Store("arr", expr) + Ask("array_length", {Var("arr")});
  // The caller gives the number of items to read; it isn't taken from the array. With 0 just the
  // length is logged, and an array longer than expected still shows in that first line.
  for (int32_t i = 0; i < items; ++i) code += Ask("array_get", {Var("arr"), I32(i)});
  return code;
}

// File textures 0 and 1 (8 x 8) in group "grp_a" with sprite 0 and tile set 0; file texture 2
// (4 x 4) in no group; "grp_empty" lists nothing. The runner's own texture takes table entry 0,
// so the file's textures are entries 1, 2 and 3.
void AddAssets(DataFileWriter& w) {
  // The order of these calls fixes the file numbers 0, 1 and 2 that the page and the groups below
  // refer to. The pixel lists must match the sizes: 64 words for 8 x 8, 16 for 4 x 4.
  w.AddTexture({.blob = test::RawTextureBlob(8, 8, std::vector<uint32_t>(64, 0xFF0000FFu))});
  w.AddTexture({.blob = test::RawTextureBlob(8, 8, std::vector<uint32_t>(64, 0xFF00FF00u))});
  w.AddTexture({.blob = test::RawTextureBlob(4, 4, std::vector<uint32_t>(16, 0xFFFF0000u))});
  // The sprite and the tile set both use this one page, which lies on file texture 0.
  w.AddTexturePage({.width = 8, .height = 8, .cropWidth = 8, .cropHeight = 8,
                    .originalWidth = 8, .originalHeight = 8, .texture = 0});
  w.AddSprite({.name = "spr_a", .width = 8, .height = 8, .frames = {0}});
  w.AddBackground({.name = "ts_floor", .page = 0, .tileFrames = {0}});
  // The lists hold file numbers, while the scripts see table entries: textures {0, 1} come back
  // from texturegroup_get_textures as 1 and 2.
  w.AddTextureGroup({.name = "grp_a", .textures = {0, 1}, .sprites = {0}, .tilesets = {0}});
  // A group with no members lets the cases tell "empty" from "unknown": it counts as ready, a name
  // no group has does not.
  w.AddTextureGroup({.name = "grp_empty"});
}

TEST(TextureGroupBuiltinsE2E, GroupsAndTexturesAnswerFromTheTableAndPages) {
  // The cases run in this order in one game, and texture state carries over from one to the next.
  // In the prefetch case entry 1 alone is made ready, so the group still answers 0; it answers 1
  // after the group prefetch, and flushing entry 2 takes it back to 0 while entry 1 stays ready.
  // In the debug case, level 1 is silent about entry 3, which is in no group, level 2 logs its
  // flush with "Group: None", and the last two calls at level 0 log nothing.
  const auto [code, expected] = e2e::ScriptOfCases(
      "",
      {
          {"a group's members as arrays; a name no group has gives an empty array",
           ShowArray(Call("texturegroup_get_textures", {Str("grp_a")}), 2) +
               ShowArray(Call("texturegroup_get_sprites", {Str("grp_a")}), 1) +
               ShowArray(Call("texturegroup_get_tilesets", {Str("grp_a")}), 1) +
               ShowArray(Call("texturegroup_get_fonts", {Str("grp_a")}), 0) +
               ShowArray(Call("texturegroup_get_sprites", {Str("nope")}), 0),
           "2\n1\n2\n1\n0\n1\n0\n0\n0\n"},
          {"prefetch makes a texture ready and flush releases it, one by one and by group",
           Drop(Call("texture_flush", {Str("grp_a")})) + Ask("texture_is_ready", {I32(1)}) +
               Ask("texture_is_ready", {Str("grp_a")}) + Ask("texture_prefetch", {I32(1)}) +
               Ask("texture_is_ready", {I32(1)}) + Ask("texture_is_ready", {Str("grp_a")}) +
               Ask("texture_prefetch", {Str("grp_a")}) + Ask("texture_is_ready", {Str("grp_a")}) +
               Ask("texture_flush", {I32(2)}) + Ask("texture_is_ready", {Str("grp_a")}) +
               Ask("texture_is_ready", {I32(1)}),
           "0\n0\n-1\n1\n0\n-1\n1\n-1\n0\n1\n"},
          {"an empty group is ready; an unknown group or texture is not, and is skipped",
           Ask("texture_is_ready", {Str("grp_empty")}) + Ask("texture_is_ready", {Str("nope")}) +
               Ask("texture_is_ready", {I32(99)}) + Ask("texture_flush", {I32(99)}) +
               Ask("texture_prefetch", {Str("nope")}) + Ask("texture_flush", {Str("nope")}),
           "1\n0\n0\n-1\n-1\n-1\n"},
          {"level 1 logs grouped textures only, level 2 also the others; level 0 nothing",
           Ask("texture_debug_messages", {I32(1)}) + Drop(Call("texture_flush", {I32(1)})) +
               Drop(Call("texture_flush", {I32(3)})) + Drop(Call("texture_prefetch", {I32(1)})) +
               Drop(Call("texture_prefetch", {I32(3)})) +
               Drop(Call("texture_debug_messages", {I32(2)})) +
               Drop(Call("texture_flush", {I32(3)})) +
               Drop(Call("texture_debug_messages", {I32(0)})) +
               Drop(Call("texture_prefetch", {I32(3)})) + Drop(Call("texture_flush", {I32(1)})),
           "-1\n"
           "Texture flushed - Group: \"grp_a\", Texture ID: 1, Width: 8, Height 8\n"
           "Texture unpacked - Group: \"grp_a\", Texture ID: 1, Width: 8, Height 8\n"
           "Texture flushed - Group: None, Texture ID: 3, Width: 4, Height 4\n"},
          {"tile set names", Ask("tileset_get_name", {I32(0)}) + Ask("tileset_get_name", {I32(5)}),
           "ts_floor\n<undefined>\n"},
          {"a group listing called with another count is refused",
           Caught(Drop(Call("texturegroup_get_fonts", {Str("grp_a"), I32(0)}))),
           "texturegroup_get_fonts() - needs the name of the texture group\n"},
      });
  test::GameRunOptions options;
  options.videoDriver = "offscreen";
  e2e::Game game;
  game.create = code;
  game.probeX = game.probeY = 0;
  // The function itself is handed over, to be given the data file writer; it must add the assets
  // in the order the cases count on.
  game.assets = AddAssets;
  const test::GameRunResult r = e2e::RunGame(game, options);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  // Compares the whole logged text at once, so a debug line too many, such as one for entry 3 at
  // level 1, fails as well as a missing one.
  EXPECT_EQ(Logged(r), expected) << Describe(r);
  // An empty result means that the three lines were found in this order, which is the order of the
  // "nope" calls in the third case. These messages are looked for on standard output, not in the
  // log compared above.
  EXPECT_EQ(test::GameRunResult::MissingInOrder(
                r.out, {"texture_is_ready(): Texture group nope not found\n",
                        "texture_prefetch(): Texture group nope not found\n",
                        "texture_flush(): Texture group nope not found\n"}),
            "")
      << r.out;
}

}  // namespace

}  // namespace texture_group_builtins_test
