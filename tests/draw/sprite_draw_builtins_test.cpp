// The sprite drawing built-ins' registration: their three runs with exact names, argument counts
// and order, and where the runner's registration puts them among the graphics group's runs.
#include "draw/sprite_draw_builtins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "game/runner_startup.h"
#include "support/builtin_rows.h"

namespace {

using Rows = test::BuiltinRows;

const Rows kDrawRun = {{"draw_self", 0},
                       {"draw_sprite", 4},
                       {"draw_sprite_ext", 9},
                       {"draw_sprite_pos", 11},
                       {"draw_sprite_stretched", 6},
                       {"draw_sprite_stretched_ext", 8},
                       {"draw_sprite_part", 8},
                       {"draw_sprite_part_ext", 12},
                       {"draw_sprite_general", 16},
                       {"draw_sprite_tiled", 4},
                       {"draw_sprite_tiled_ext", 8}};
const Rows kSkeletonRun = {{"draw_enable_skeleton_blendmodes", 1},
                           {"draw_get_enable_skeleton_blendmodes", 0}};
const Rows kSwfRun = {{"draw_enable_swf_aa", 1},
                      {"draw_set_swf_aa_level", 1},
                      {"draw_get_swf_aa_level", 0}};

TEST(SpriteDrawBuiltins, EachRunRegistersItsNamesInOrder) {
  const struct {
    void (*registerRun)();
    const Rows* rows;
  } runs[] = {{Sprite_RegisterDrawBuiltins, &kDrawRun},
              {Sprite_RegisterSkeletonBlendBuiltins, &kSkeletonRun},
              {Sprite_RegisterSwfBuiltins, &kSwfRun}};
  for (const auto& run : runs) {
    CodeClearBuiltins();
    run.registerRun();
    EXPECT_EQ(test::RegisteredBuiltinRows(), *run.rows);
  }
  CodeClearBuiltins();
}

// Index of the row named 'name' in 'rows', or -1.
int64_t IndexOf(const Rows& rows, const std::string& name) {
  const auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.first == name; });
  return it == rows.end() ? -1 : it - rows.begin();
}

// Runs 11, 13, 15, 17 and 19 of the graphics group: the texture run, the draw run, the surface
// run, the skeleton switches and the vector switches follow one another, the draw run right
// after texture_get_uvs and right before surface_create.
TEST(SpriteDrawBuiltins, RunsSitInTheGraphicsGroupsOrder) {
  CodeClearBuiltins();
  RegisterAllBuiltins();
  const Rows rows = test::RegisteredBuiltinRows();
  CodeClearBuiltins();
  const int64_t draw = IndexOf(rows, "draw_self");
  ASSERT_GT(draw, 0);
  EXPECT_EQ(rows[draw - 1].first, "texture_get_uvs");
  ASSERT_LE(draw + 11, static_cast<int64_t>(rows.size()));
  EXPECT_EQ(Rows(rows.begin() + draw, rows.begin() + draw + 11), kDrawRun);
  EXPECT_EQ(rows[draw + 11].first, "surface_create");
  const int64_t skeleton = IndexOf(rows, "draw_enable_skeleton_blendmodes");
  const int64_t swf = IndexOf(rows, "draw_enable_swf_aa");
  EXPECT_GT(skeleton, IndexOf(rows, "surface_create"));
  EXPECT_EQ(swf, skeleton + 2);
  EXPECT_EQ(IndexOf(rows, "draw_get_swf_aa_level"), swf + 2);
}

}  // namespace
