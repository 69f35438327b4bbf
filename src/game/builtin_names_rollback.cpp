// The Multiplayer built-ins in registration order: {name, argument count (-1 any), when}.
#include "game/builtin_names.h"

namespace {

using enum BuiltinWhen;

// This is the only routine of the last group, so a row appended here lands at the very end of the
// table and moves no other id. All 13 names are registered with exactly 1 argument.
constexpr BuiltinLayoutRow kRollback[] = {
    {"rollback_define_player", 1, kAlways},
    {"rollback_define_input", 1, kAlways},
    {"rollback_define_mock_input", 1, kAlways},
    {"rollback_define_input_frame_delay", 1, kAlways},
    {"rollback_create_game", 1, kAlways},
    {"rollback_join_game", 1, kAlways},
    {"rollback_start_game", 1, kAlways},
    {"rollback_leave_game", 1, kAlways},
    {"rollback_get_input", 1, kAlways},
    {"rollback_get_info", 1, kAlways},
    {"rollback_use_random_input", 1, kAlways},
    {"rollback_display_events", 1, kAlways},
    {"rollback_sync_on_frame", 1, kAlways},
};

}  // namespace

std::span<const BuiltinLayoutRow> BuiltinNames_Rollback() { return kRollback; }
