// The start-up built-ins in registration order: {name, argument count (-1 any), when}.
#include "game/builtin_names.h"

namespace {

using enum BuiltinWhen;

// This is the first group of the layout, so its 47 rows open the table, and adding or removing one
// shifts the ids of everything after it. The names happen to run alphabetically, but position is
// what counts: a new name slotted in by alphabet would move its successors. Getters and setters do
// not pair up one to one. The border, for example, is read per axis with camera_get_view_border_x
// and camera_get_view_border_y (1 argument each) but written by a single camera_set_view_border
// with 3.
constexpr BuiltinLayoutRow kCamera[] = {
    {"camera_apply", 1, kAlways},
    {"camera_create", 0, kAlways},
    {"camera_create_view", 4, kAlways},
    {"camera_destroy", 1, kAlways},
    {"camera_get_active", 0, kAlways},
    {"camera_get_begin_script", 1, kAlways},
    {"camera_get_default", 0, kAlways},
    {"camera_get_end_script", 1, kAlways},
    {"camera_get_proj_mat", 1, kAlways},
    {"camera_get_update_script", 1, kAlways},
    {"camera_get_view_angle", 1, kAlways},
    {"camera_get_view_border_x", 1, kAlways},
    {"camera_get_view_border_y", 1, kAlways},
    {"camera_get_view_height", 1, kAlways},
    {"camera_get_view_mat", 1, kAlways},
    {"camera_get_view_speed_x", 1, kAlways},
    {"camera_get_view_speed_y", 1, kAlways},
    {"camera_get_view_target", 1, kAlways},
    {"camera_get_view_width", 1, kAlways},
    {"camera_get_view_x", 1, kAlways},
    {"camera_get_view_y", 1, kAlways},
    {"camera_set_begin_script", 2, kAlways},
    {"camera_set_default", 1, kAlways},
    {"camera_set_end_script", 2, kAlways},
    {"camera_set_proj_mat", 2, kAlways},
    {"camera_set_update_script", 2, kAlways},
    {"camera_set_view_angle", 2, kAlways},
    {"camera_set_view_border", 3, kAlways},
    {"camera_set_view_mat", 2, kAlways},
    {"camera_set_view_pos", 3, kAlways},
    {"camera_set_view_size", 3, kAlways},
    {"camera_set_view_speed", 3, kAlways},
    {"camera_set_view_target", 2, kAlways},
    {"view_get_camera", 1, kAlways},
    {"view_get_hport", 1, kAlways},
    {"view_get_surface_id", 1, kAlways},
    {"view_get_visible", 1, kAlways},
    {"view_get_wport", 1, kAlways},
    {"view_get_xport", 1, kAlways},
    {"view_get_yport", 1, kAlways},
    {"view_set_camera", 2, kAlways},
    {"view_set_hport", 2, kAlways},
    {"view_set_surface_id", 2, kAlways},
    {"view_set_visible", 2, kAlways},
    {"view_set_wport", 2, kAlways},
    {"view_set_xport", 2, kAlways},
    {"view_set_yport", 2, kAlways},
};

}  // namespace

// The group holding this list has a null label, so its state entry is found by its first position,
// not by name.
std::span<const BuiltinLayoutRow> BuiltinNames_Camera() { return kCamera; }
