// The Gamepad built-ins in registration order: {name, argument count (-1 any), when}.
#include "game/builtin_names.h"

namespace {

using enum BuiltinWhen;

// All 29 rows are kAlways, so a build without gamepad handlers still registers every name, each
// with the shared "not available" handler. gamepad_set_color and gamepad_set_colour are separate
// rows with the same count; a handler offered under just one spelling leaves the other
// unavailable. The getters of the threshold, deadzone and option pairs take one argument fewer
// than their setters, for example 2 for gamepad_get_option against 3 for gamepad_set_option.
constexpr BuiltinLayoutRow kGamepad[] = {
    {"gamepad_is_supported", 0, kAlways},
    {"gamepad_get_device_count", 0, kAlways},
    {"gamepad_is_connected", 1, kAlways},
    {"gamepad_get_description", 1, kAlways},
    {"gamepad_get_button_threshold", 1, kAlways},
    {"gamepad_set_button_threshold", 2, kAlways},
    {"gamepad_get_axis_deadzone", 1, kAlways},
    {"gamepad_set_axis_deadzone", 2, kAlways},
    {"gamepad_button_count", 1, kAlways},
    {"gamepad_axis_count", 1, kAlways},
    {"gamepad_hat_count", 1, kAlways},
    {"gamepad_button_check", 2, kAlways},
    {"gamepad_button_check_pressed", 2, kAlways},
    {"gamepad_button_check_released", 2, kAlways},
    {"gamepad_button_value", 2, kAlways},
    {"gamepad_axis_value", 2, kAlways},
    {"gamepad_hat_value", 2, kAlways},
    {"gamepad_set_vibration", 3, kAlways},
    {"gamepad_set_color", 2, kAlways},
    {"gamepad_set_colour", 2, kAlways},
    {"gamepad_get_guid", 1, kAlways},
    {"gamepad_get_mapping", 1, kAlways},
    {"gamepad_test_mapping", 2, kAlways},
    {"gamepad_remove_mapping", 1, kAlways},
    {"gamepad_add_hardware_mapping_from_string", 1, kAlways},
    {"gamepad_add_hardware_mapping_from_file", 1, kAlways},
    {"gamepad_get_hardware_mappings", 0, kAlways},
    {"gamepad_set_option", 3, kAlways},
    {"gamepad_get_option", 2, kAlways},
};

}  // namespace

std::span<const BuiltinLayoutRow> BuiltinNames_Gamepad() { return kGamepad; }
