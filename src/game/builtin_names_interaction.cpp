// The Interaction built-ins in registration order: {name, argument count (-1 any), when}.
#include "game/builtin_names.h"

namespace {

using enum BuiltinWhen;

// The four keyboard_virtual_* rows are kNewer and sit in the middle of the list, so the header's
// newBehaviour flag decides where the rest land. With it all 46 rows are registered and
// keyboard_clear is the 42nd; without it 42 are registered and keyboard_clear is the 38th. A
// skipped name is missing from the table altogether, unlike a name without a handler, which keeps
// its place.
constexpr BuiltinLayoutRow kInteraction[] = {
    {"show_message", 1, kAlways},
    {"show_question", 1, kAlways},
    {"show_message_async", 1, kAlways},
    {"show_question_async", 1, kAlways},
    {"show_error", 2, kAlways},
    {"show_info", 0, kAlways},
    {"load_info", 1, kAlways},
    {"highscore_clear", 0, kAlways},
    {"highscore_add", 2, kAlways},
    {"highscore_value", 1, kAlways},
    {"highscore_name", 1, kAlways},
    {"draw_highscore", 4, kAlways},
    {"get_integer", 2, kAlways},
    {"get_integer_async", 2, kAlways},
    {"get_string", 2, kAlways},
    {"get_string_async", 2, kAlways},
    {"get_login_async", 2, kAlways},
    {"get_open_filename", 2, kAlways},
    {"get_save_filename", 2, kAlways},
    {"get_open_filename_ext", 4, kAlways},
    {"get_save_filename_ext", 4, kAlways},
    {"keyboard_get_numlock", 0, kAlways},
    {"keyboard_set_numlock", 1, kAlways},
    {"keyboard_key_press", 1, kAlways},
    {"keyboard_key_release", 1, kAlways},
    {"keyboard_set_map", 2, kAlways},
    {"keyboard_get_map", 1, kAlways},
    {"keyboard_unset_map", 0, kAlways},
    {"keyboard_check", 1, kAlways},
    {"keyboard_check_pressed", 1, kAlways},
    {"keyboard_check_released", 1, kAlways},
    {"keyboard_check_direct", 1, kAlways},
    {"mouse_check_button", 1, kAlways},
    {"mouse_check_button_pressed", 1, kAlways},
    {"mouse_check_button_released", 1, kAlways},
    {"mouse_wheel_up", 0, kAlways},
    {"mouse_wheel_down", 0, kAlways},
    {"keyboard_virtual_show", 4, kNewer},
    {"keyboard_virtual_hide", 0, kNewer},
    {"keyboard_virtual_status", 0, kNewer},
    {"keyboard_virtual_height", 0, kNewer},
    {"keyboard_clear", 1, kAlways},
    {"mouse_clear", 1, kAlways},
    {"io_clear", 0, kAlways},
    {"device_mouse_dbclick_enable", 0, kAlways},
    {"browser_input_capture", 1, kAlways},
};

// Every row is kNewer, so the 22 names are registered together or not at all. Together with the
// four keyboard_virtual_* rows, this moves the ids of all later groups by 26. The getters do not
// follow the setters' order: gesture_drag_distance is the second setter, while
// gesture_get_drag_distance is the fourth getter. Match the pairs by name when editing, not by
// offset.
constexpr BuiltinLayoutRow kGesture[] = {
    {"gesture_drag_time", 1, kNewer},
    {"gesture_drag_distance", 1, kNewer},
    {"gesture_flick_speed", 1, kNewer},
    {"gesture_double_tap_time", 1, kNewer},
    {"gesture_double_tap_distance", 1, kNewer},
    {"gesture_pinch_distance", 1, kNewer},
    {"gesture_pinch_angle_towards", 1, kNewer},
    {"gesture_pinch_angle_away", 1, kNewer},
    {"gesture_rotate_time", 1, kNewer},
    {"gesture_rotate_angle", 1, kNewer},
    {"gesture_tap_count", 1, kNewer},
    {"gesture_get_drag_time", 0, kNewer},
    {"gesture_get_double_tap_time", 0, kNewer},
    {"gesture_get_rotate_time", 0, kNewer},
    {"gesture_get_drag_distance", 0, kNewer},
    {"gesture_get_flick_speed", 0, kNewer},
    {"gesture_get_double_tap_distance", 0, kNewer},
    {"gesture_get_pinch_distance", 0, kNewer},
    {"gesture_get_pinch_angle_towards", 0, kNewer},
    {"gesture_get_pinch_angle_away", 0, kNewer},
    {"gesture_get_rotate_angle", 0, kNewer},
    {"gesture_get_tap_count", 0, kNewer},
};

}  // namespace

std::span<const BuiltinLayoutRow> BuiltinNames_Interaction() { return kInteraction; }
std::span<const BuiltinLayoutRow> BuiltinNames_Gesture() { return kGesture; }
