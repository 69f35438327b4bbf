// The graphics group's registration order: every registered name is one of the group's, with its
// argument count, in the group's relative order and without gaps of other names; every run that
// has an owner in this runner is registered whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/graphics_builtins.h"
#include "support/builtin_rows.h"
#include "vm/builtins.h"

namespace graphics_builtins_test {

namespace {

// Checks the registered graphics built-ins against a fixed list of names, argument counts and run
// numbers. Both tests fill the global built-in table through RegisterGraphicsBuiltins, copy what
// they need out of it and clear it again before checking anything. The first test walks the copy
// alongside the list to prove order, argument counts and whole runs; the second pairs names by
// spelling and compares their handlers. A built-in added to the group, moved or given another
// argument count therefore needs the same change in the list.
struct GroupRow {
  // Rows of one run stand next to each other, and the numbers rise from 1 to 19 down the list.
  // kCompleteRuns refers to runs by this number, so renumbering the list means changing that set
  // as well.
  int32_t run;
  // Each name stands in the list once. The walk below relies on this, because it never goes back
  // to a place it has passed.
  const char* name;
  // The count must equal the registered one exactly, so draw_sprite_general has to be registered
  // with 16 arguments, no more and no fewer.
  int32_t argc;
};

// The whole group in its fixed order, with the run each name belongs to.
constexpr GroupRow kGroup[] = {
    {1, "display_get_width", 0},
    {1, "display_get_height", 0},
    {1, "display_get_frequency", 0},
    {1, "display_get_orientation", 0},
    {1, "display_reset", 1},
    {1, "display_mouse_get_x", 0},
    {1, "display_mouse_get_y", 0},
    {1, "display_mouse_set", 2},
    {2, "draw_enable_drawevent", 1},
    {3, "display_set_windows_alternate_sync", 1},
    {3, "display_set_ui_visibility", 1},
    {3, "display_set_timing_method", 1},
    {3, "display_get_timing_method", 0},
    {3, "display_set_sleep_margin", 1},
    {3, "display_get_sleep_margin", 0},
    {3, "window_set_visible", 1},
    {3, "window_get_visible", 0},
    {3, "window_set_fullscreen", 1},
    {3, "window_get_fullscreen", 0},
    {3, "window_set_showborder", 1},
    {3, "window_get_showborder", 0},
    {3, "window_set_showicons", 1},
    {3, "window_get_showicons", 0},
    {3, "window_set_stayontop", 1},
    {3, "window_get_stayontop", 0},
    {3, "window_set_sizeable", 1},
    {3, "window_get_sizeable", 0},
    {3, "window_set_caption", 1},
    {3, "window_get_caption", 0},
    {3, "window_set_cursor", 1},
    {3, "window_get_cursor", 0},
    {3, "window_set_color", 1},
    {3, "window_set_colour", 1},
    {3, "window_get_color", 0},
    {3, "window_get_colour", 0},
    {3, "window_set_min_width", 1},
    {3, "window_set_max_width", 1},
    {3, "window_set_min_height", 1},
    {3, "window_set_max_height", 1},
    {3, "window_set_position", 2},
    {3, "window_set_size", 2},
    {3, "window_set_rectangle", 4},
    {3, "window_center", 0},
    {3, "window_default", 0},
    {3, "window_get_x", 0},
    {3, "window_get_y", 0},
    {3, "window_get_width", 0},
    {3, "window_get_height", 0},
    {3, "window_get_visible_rects", 4},
    {3, "window_mouse_get_x", 0},
    {3, "window_mouse_get_y", 0},
    {3, "window_mouse_set", 2},
    {3, "window_view_mouse_get_x", 1},
    {3, "window_view_mouse_get_y", 1},
    {3, "window_view_mouse_set", 3},
    {3, "window_views_mouse_get_x", 0},
    {3, "window_views_mouse_get_y", 0},
    {3, "window_views_mouse_set", 2},
    {4, "screen_save", 1},
    {4, "screen_save_part", 5},
    {4, "draw_getpixel", 2},
    {4, "draw_getpixel_ext", 2},
    {5, "draw_set_color", 1},
    {5, "draw_set_colour", 1},
    {5, "draw_set_alpha", 1},
    {5, "draw_get_color", 0},
    {5, "draw_get_colour", 0},
    {5, "draw_get_alpha", 0},
    {5, "make_color_rgb", 3},
    {5, "make_colour_rgb", 3},
    {5, "make_color_hsv", 3},
    {5, "make_colour_hsv", 3},
    {5, "color_get_red", 1},
    {5, "colour_get_red", 1},
    {5, "color_get_green", 1},
    {5, "colour_get_green", 1},
    {5, "color_get_blue", 1},
    {5, "colour_get_blue", 1},
    {5, "color_get_hue", 1},
    {5, "colour_get_hue", 1},
    {5, "color_get_saturation", 1},
    {5, "colour_get_saturation", 1},
    {5, "color_get_value", 1},
    {5, "colour_get_value", 1},
    {5, "merge_color", 3},
    {5, "merge_colour", 3},
    {5, "draw_clear", 1},
    {5, "draw_clear_alpha", 2},
    {5, "draw_point", 2},
    {5, "draw_line", 4},
    {5, "draw_line_width", 5},
    {5, "draw_rectangle", 5},
    {5, "draw_roundrect", 5},
    {5, "draw_roundrect_ext", 7},
    {5, "draw_triangle", 7},
    {5, "draw_circle", 4},
    {5, "draw_ellipse", 5},
    {5, "draw_arrow", 5},
    {5, "draw_button", 5},
    {5, "draw_healthbar", 11},
    {5, "draw_path", 4},
    {5, "draw_point_color", 3},
    {5, "draw_point_colour", 3},
    {5, "draw_line_color", 6},
    {5, "draw_line_colour", 6},
    {5, "draw_line_width_color", 7},
    {5, "draw_line_width_colour", 7},
    {5, "draw_rectangle_color", 9},
    {5, "draw_rectangle_colour", 9},
    {5, "draw_roundrect_color", 7},
    {5, "draw_roundrect_colour", 7},
    {5, "draw_roundrect_color_ext", 9},
    {5, "draw_roundrect_colour_ext", 9},
    {5, "draw_triangle_color", 10},
    {5, "draw_triangle_colour", 10},
    {5, "draw_circle_color", 6},
    {5, "draw_circle_colour", 6},
    {5, "draw_ellipse_color", 7},
    {5, "draw_ellipse_colour", 7},
    {5, "draw_get_circle_precision", 0},
    {5, "draw_set_circle_precision", 1},
    {6, "draw_primitive_begin", 1},
    {6, "draw_primitive_begin_texture", 2},
    {6, "draw_primitive_end", 0},
    {6, "draw_vertex", 2},
    {6, "draw_vertex_color", 4},
    {6, "draw_vertex_colour", 4},
    {6, "draw_vertex_texture", 4},
    {6, "draw_vertex_texture_color", 6},
    {6, "draw_vertex_texture_colour", 6},
    {7, "sprite_get_uvs", 2},
    {8, "font_get_uvs", 2},
    {8, "font_get_info", 1},
    {8, "font_cache_glyph", 2},
    {9, "sprite_get_texture", 2},
    {9, "sprite_get_info", 1},
    {10, "font_get_texture", 1},
    {11, "texture_get_width", 1},
    {11, "texture_get_height", 1},
    {11, "texture_preload", 1},
    {11, "texture_set_priority", 2},
    {11, "texture_global_scale", 1},
    {11, "texture_get_uvs", 1},
    {12, "draw_get_font", 0},
    {12, "draw_set_font", 1},
    {12, "draw_get_halign", 0},
    {12, "draw_set_halign", 1},
    {12, "draw_get_valign", 0},
    {12, "draw_set_valign", 1},
    {12, "string_width", 1},
    {12, "string_height", 1},
    {12, "string_width_ext", 3},
    {12, "string_height_ext", 3},
    {12, "draw_text", 3},
    {12, "draw_text_ext", 5},
    {12, "draw_text_transformed", 6},
    {12, "draw_text_ext_transformed", 8},
    {12, "draw_text_color", 8},
    {12, "draw_text_colour", 8},
    {12, "draw_text_transformed_color", 11},
    {12, "draw_text_transformed_colour", 11},
    {12, "draw_text_ext_color", 10},
    {12, "draw_text_ext_colour", 10},
    {12, "draw_text_ext_transformed_color", 13},
    {12, "draw_text_ext_transformed_colour", 13},
    {13, "draw_self", 0},
    {13, "draw_sprite", 4},
    {13, "draw_sprite_ext", 9},
    {13, "draw_sprite_pos", 11},
    {13, "draw_sprite_stretched", 6},
    {13, "draw_sprite_stretched_ext", 8},
    {13, "draw_sprite_part", 8},
    {13, "draw_sprite_part_ext", 12},
    {13, "draw_sprite_general", 16},
    {13, "draw_sprite_tiled", 4},
    {13, "draw_sprite_tiled_ext", 8},
    {14, "shader_enable_corner_id", 1},
    {15, "surface_create", 2},
    {15, "surface_create_ext", 3},
    {15, "surface_resize", 3},
    {15, "surface_free", 1},
    {15, "surface_exists", 1},
    {15, "surface_get_width", 1},
    {15, "surface_get_height", 1},
    {15, "surface_get_texture", 1},
    {15, "surface_get_target", 0},
    {15, "surface_set_target", 1},
    {15, "surface_get_target_ext", 1},
    {15, "surface_set_target_ext", 2},
    {15, "surface_reset_target", 0},
    {15, "surface_depth_disable", 1},
    {15, "surface_get_depth_disable", 0},
    {15, "draw_surface", 3},
    {15, "draw_surface_ext", 8},
    {15, "draw_surface_stretched", 5},
    {15, "draw_surface_stretched_ext", 7},
    {15, "draw_surface_part", 7},
    {15, "draw_surface_part_ext", 11},
    {15, "draw_surface_general", 15},
    {15, "draw_surface_tiled", 3},
    {15, "draw_surface_tiled_ext", 7},
    {15, "surface_save", 2},
    {15, "surface_save_part", 6},
    {15, "surface_getpixel", 3},
    {15, "surface_getpixel_ext", 3},
    {15, "surface_copy", 4},
    {15, "surface_copy_part", 8},
    {16, "skeleton_animation_set", 1},
    {16, "skeleton_animation_get", 0},
    {16, "skeleton_animation_mix", 3},
    {16, "skeleton_animation_set_ext", 2},
    {16, "skeleton_animation_get_ext", 1},
    {16, "skeleton_animation_get_duration", 1},
    {16, "skeleton_animation_get_frames", 1},
    {16, "skeleton_animation_clear", 1},
    {16, "skeleton_skin_set", 2},
    {16, "skeleton_skin_get", 2},
    {16, "skeleton_attachment_set", 2},
    {16, "skeleton_attachment_get", 2},
    {16, "skeleton_attachment_create", 8},
    {16, "skeleton_attachment_create_colour", 10},
    {16, "skeleton_attachment_create_color", 10},
    {16, "skeleton_collision_draw_set", 1},
    {16, "skeleton_bone_data_get", 2},
    {16, "skeleton_bone_data_set", 2},
    {16, "skeleton_bone_state_get", 2},
    {16, "skeleton_bone_state_set", 2},
    {16, "draw_skeleton", 11},
    {16, "draw_skeleton_time", 11},
    {16, "draw_skeleton_instance", 4},
    {16, "draw_skeleton_collision", 9},
    {17, "draw_enable_skeleton_blendmodes", 1},
    {17, "draw_get_enable_skeleton_blendmodes", 0},
    {18, "skeleton_animation_list", 2},
    {18, "skeleton_skin_list", 2},
    {18, "skeleton_bone_list", 2},
    {18, "skeleton_slot_list", 2},
    {18, "skeleton_slot_data", 2},
    {18, "skeleton_slot_data_instance", 1},
    {18, "skeleton_slot_colour_set", 3},
    {18, "skeleton_slot_color_set", 3},
    {18, "skeleton_slot_colour_get", 1},
    {18, "skeleton_slot_color_get", 1},
    {18, "skeleton_slot_alpha_get", 1},
    {18, "skeleton_animation_get_frame", 1},
    {18, "skeleton_animation_set_frame", 2},
    {18, "skeleton_animation_get_event_frames", 2},
    {18, "skeleton_get_minmax", 0},
    {18, "skeleton_get_num_bounds", 0},
    {18, "skeleton_get_bounds", 1},
    {18, "skeleton_find_slot", 3},
    {19, "draw_enable_swf_aa", 1},
    {19, "draw_set_swf_aa_level", 1},
    {19, "draw_get_swf_aa_level", 0},
};

// Runs whose owners exist: they must be registered whole.
const std::set<int32_t> kCompleteRuns = {1, 2, 3, 4, 5, 6, 11, 13, 14, 15, 17, 19};

// Proves that the registered names are a subsequence of the list: names may be left out, but none
// may be foreign, repeated or out of order. Leaving names out is then forbidden for the runs in
// kCompleteRuns, by comparing how many rows of each run were met with how many the list holds. For
// the other runs, such as 12 or 16, a partial or absent registration passes as long as the names
// that are there keep their order and argument counts.
TEST(GraphicsBuiltinsRegistration, FollowsTheGroupOrderWithWholeRuns) {
  // Pins the length of the list itself. A row lost from a run that is not required whole could
  // otherwise go unnoticed, since the walk simply skips list rows that are not registered.
  ASSERT_EQ(std::size(kGroup), 254u);
  // The table is shared by the whole process, so names left by an earlier test would show up as
  // foreign rows.
  CodeClearBuiltins();
  RegisterGraphicsBuiltins();
  const test::BuiltinRows rows = test::RegisteredBuiltinRows();
  // Cleared before the first check that can leave the test early, so a failure does not leave
  // these names behind for the next test. The rows fetched above are still used after this.
  CodeClearBuiltins();

  // Walk the group list and the registered rows together: each registered row must be found at
  // or after the place of the previous one.
  size_t at = 0;
  // Counts the registered rows met in each run, keyed by run number.
  std::map<int32_t, int32_t> perRun;
  for (const auto& [name, argc] : rows) {
    while (at < std::size(kGroup) && name != kGroup[at].name) ++at;
    // A name that is foreign, repeated or too early in the table sends the walk to the end of the
    // list, so all three faults end here. The check is fatal because the next lines read the row
    // at this place. Rows skipped on the way are fine: if runs 7 to 10 are not registered, going
    // from draw_vertex_texture_colour to texture_get_width passes over their seven rows.
    ASSERT_LT(at, std::size(kGroup)) << name << " is not in the group or is out of order";
    EXPECT_EQ(argc, kGroup[at].argc) << name;
    ++perRun[kGroup[at].run];
    // Steps past the matched row, so one list row can answer for only one registered name.
    ++at;
  }
  // Since the walk matched every registered row to a list row of its own, equal counts mean that
  // no name of the run is missing.
  for (const int32_t run : kCompleteRuns) {
    int32_t size = 0;
    // The expected size is counted from the list, so a row added to a run needs no second number
    // changed here.
    for (const GroupRow& row : kGroup) size += row.run == run ? 1 : 0;
    // A run with no registered rows has no entry in the map; the lookup then creates one holding
    // 0, which differs from the size and fails.
    EXPECT_EQ(perRun[run], size) << "run " << run << " is not whole";
  }
  // The last name registered ends the group.
  ASSERT_FALSE(rows.empty());
  // This is the last row of the list, so a name added after it has to be entered here too.
  EXPECT_EQ(rows.back().first, "draw_get_swf_aa_level");
}

// Finds the pairs by spelling instead of listing them: every registered name containing "colour"
// must have a twin with "color" in the same place, registered with the same handler. The search
// goes from the British spelling to the American one, so a new name that contains "colour" is
// covered without touching this test.
TEST(GraphicsBuiltinsRegistration, TheTwoSpellingsOfColourShareOneHandler) {
  CodeClearBuiltins();
  RegisterGraphicsBuiltins();
  // The keys are strings of their own, so they outlast the clearing of the table. The handlers are
  // only compared afterwards, never called.
  std::map<std::string, BuiltinHandler> handlers;
  // Ids run from 0 up to the count, so this visits the whole table.
  for (int32_t i = 0; i < g_BuiltinCount; ++i) {
    const char* name = nullptr;
    BuiltinHandler handler = nullptr;
    int32_t argc = 0;
    CodeGetBuiltinInfo(i, &name, &handler, &argc);
    handlers[name] = handler;
  }
  CodeClearBuiltins();
  int32_t pairs = 0;
  for (const auto& [name, handler] : handlers) {
    const size_t colour = name.find("colour");
    if (colour == std::string::npos) continue;
    // "colour" is six letters long, hence the 6. In draw_roundrect_colour_ext it starts at 15, so
    // "draw_roundrect_", "color" and "_ext" are joined to give draw_roundrect_color_ext.
    const std::string american = name.substr(0, colour) + "color" + name.substr(colour + 6);
    // Looked up with count because indexing the map with a missing name would add it with a null
    // handler.
    ASSERT_EQ(handlers.count(american), 1u) << american;
    EXPECT_EQ(handlers[american], handler) << name;
    ++pairs;
  }
  // Keeps the test from passing with nothing compared. It is a lower bound, not the exact number:
  // run 5 alone has twenty pairs in the list, and runs 3 and 6 add more.
  EXPECT_GE(pairs, 20);
}

}  // namespace

}  // namespace graphics_builtins_test
