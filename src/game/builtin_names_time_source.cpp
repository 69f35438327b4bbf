// The Time built-ins in registration order: {name, argument count (-1 any), when}.
#include "game/builtin_names.h"

namespace {

using enum BuiltinWhen;

// The create, destroy and reconfigure rows carry -1, so the table sets no argument count for them;
// the other 16 rows each take exactly 1. A module that offers one of the three with a fixed count
// is listed as a mismatch, and the row's -1 is still what gets registered.
constexpr BuiltinLayoutRow kTimeSource[] = {
    {"time_source_create", -1, kAlways},
    {"time_source_destroy", -1, kAlways},
    {"time_source_start", 1, kAlways},
    {"time_source_stop", 1, kAlways},
    {"time_source_pause", 1, kAlways},
    {"time_source_resume", 1, kAlways},
    {"time_source_reset", 1, kAlways},
    {"time_source_reconfigure", -1, kAlways},
    {"time_source_get_period", 1, kAlways},
    {"time_source_get_reps_completed", 1, kAlways},
    {"time_source_get_reps_remaining", 1, kAlways},
    {"time_source_get_units", 1, kAlways},
    {"time_source_get_time_remaining", 1, kAlways},
    {"time_source_get_state", 1, kAlways},
    {"time_source_get_parent", 1, kAlways},
    {"time_source_get_children", 1, kAlways},
    {"time_source_exists", 1, kAlways},
    {"time_seconds_to_bpm", 1, kAlways},
    {"time_bpm_to_seconds", 1, kAlways},
};

}  // namespace

std::span<const BuiltinLayoutRow> BuiltinNames_TimeSource() { return kTimeSource; }
