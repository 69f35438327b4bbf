// The miscellaneous built-in group: one table naming handlers of every layer, registered in a
// fixed order, because a built-in's function id is its place in the registry. Rows whose
// subsystem this runner does not have (native libraries, extensions, the window's native
// handles, the clipboard, the debug overlay, animated images) are registered all the same, so
// later ids never shift; calling one raises a run-time error that names it.
#include "game/misc_builtins.h"

#include <iterator>

#include "data/async_event_builtins.h"
#include "data/date_builtins.h"
#include "game/data_file.h"
#include "game/game_speed_builtins.h"
#include "game/runner_builtins.h"
#include "instance/object_builtins.h"
#include "vm/builtins.h"
#include "vm/debug_builtins.h"
#include "vm/gc_builtins.h"
#include "vm/variable_builtins.h"

namespace {

// Rows up to the collector group, which only games with the new behaviour have.
constexpr BuiltinDef kMiscBuiltinsHead[] = {
    {"event_inherited", F_EventInherited, 0},
    {"event_perform", F_EventPerform, 2},
    {"event_perform_async", F_EventPerformAsync, 2},
    {"event_user", F_EventUser, 1},
    {"event_perform_object", F_EventPerformObject, 3},
    {"show_debug_message", F_ShowDebugMessage, 1},
    {"debug_event", F_DebugEvent, 1},
    {"debug_get_callstack", F_DebugGetCallstack, 0},
    {"alarm_set", F_AlarmSet, 2},
    {"alarm_get", F_AlarmGet, 1},
    {"variable_global_exists", F_VariableGlobalExists, 1},
    {"variable_global_get", F_VariableGlobalGet, 1},
    {"variable_global_set", F_VariableGlobalSet, 2},
    {"variable_instance_exists", F_VariableInstanceExists, 2},
    {"variable_instance_get", F_VariableInstanceGet, 2},
    {"variable_instance_set", F_VariableInstanceSet, 3},
    {"variable_instance_get_names", F_VariableInstanceGetNames, 1},
    {"variable_instance_names_count", F_VariableInstanceNamesCount, 1},
    {"variable_struct_exists", F_VariableStructExists, 2},
    {"variable_struct_get", F_VariableStructGet, 2},
    {"variable_struct_set", F_VariableStructSet, 3},
    {"variable_struct_set_pre", F_VariableStructSetPre, 3},
    {"variable_struct_set_post", F_VariableStructSetPost, 3},
    {"variable_struct_get_names", F_VariableStructGetNames, 1},
    {"variable_struct_names_count", F_VariableStructNamesCount, 1},
    {"variable_struct_remove", F_VariableStructRemove, 2},
};

// These six rows sit in a table of their own because they are the conditional part of the
// sequence. The third value of a row is the built-in's argument count. Row order matters here as
// in the other two tables: if the group starts at id b, gc_collect gets b + 26, after the 26 head
// rows, and gc_get_target_frame_time gets b + 31.
constexpr BuiltinDef kCollectorBuiltins[] = {
    {"gc_collect", F_GcCollect, 0},
    {"gc_enable", F_GcEnable, 1},
    {"gc_is_enabled", F_GcIsEnabled, 0},
    {"gc_get_stats", F_GcGetStats, 0},
    {"gc_target_frame_time", F_GcTargetFrameTime, 1},
    {"gc_get_target_frame_time", F_GcGetTargetFrameTime, 1},
};

// The ids of these rows depend on the game. With the group starting at id b, date_current_datetime
// is b + 32 when the collector rows are in and b + 26 when they are not, so no code may hold a
// fixed number for a date or game-speed built-in. A row inserted in the middle moves every later
// id by one.
constexpr BuiltinDef kMiscBuiltinsTail[] = {
    {"date_current_datetime", F_DateCurrentDatetime, 0},
    {"date_create_datetime", F_DateCreateDatetime, 6},
    {"date_valid_datetime", F_DateValidDatetime, 6},
    {"date_inc_year", F_DateIncYear, 2},
    {"date_inc_month", F_DateIncMonth, 2},
    {"date_inc_week", F_DateIncWeek, 2},
    {"date_inc_day", F_DateIncDay, 2},
    {"date_inc_hour", F_DateIncHour, 2},
    {"date_inc_minute", F_DateIncMinute, 2},
    {"date_inc_second", F_DateIncSecond, 2},
    {"date_get_year", F_DateGetYear, 1},
    {"date_get_month", F_DateGetMonth, 1},
    {"date_get_week", F_DateGetWeek, 1},
    {"date_get_day", F_DateGetDay, 1},
    {"date_get_hour", F_DateGetHour, 1},
    {"date_get_minute", F_DateGetMinute, 1},
    {"date_get_second", F_DateGetSecond, 1},
    {"date_get_weekday", F_DateGetWeekday, 1},
    {"date_get_day_of_year", F_DateGetDayOfYear, 1},
    {"date_get_hour_of_year", F_DateGetHourOfYear, 1},
    {"date_get_minute_of_year", F_DateGetMinuteOfYear, 1},
    {"date_get_second_of_year", F_DateGetSecondOfYear, 1},
    {"date_year_span", F_DateYearSpan, 2},
    {"date_month_span", F_DateMonthSpan, 2},
    {"date_week_span", F_DateWeekSpan, 2},
    {"date_day_span", F_DateDaySpan, 2},
    {"date_hour_span", F_DateHourSpan, 2},
    {"date_minute_span", F_DateMinuteSpan, 2},
    {"date_second_span", F_DateSecondSpan, 2},
    {"date_compare_datetime", F_DateCompareDatetime, 2},
    {"date_compare_date", F_DateCompareDate, 2},
    {"date_compare_time", F_DateCompareTime, 2},
    {"date_date_of", F_DateDateOf, 1},
    {"date_time_of", F_DateTimeOf, 1},
    {"date_datetime_string", F_DateDatetimeString, 1},
    {"date_date_string", F_DateDateString, 1},
    {"date_time_string", F_DateTimeString, 1},
    {"date_days_in_month", F_DateDaysInMonth, 1},
    {"date_days_in_year", F_DateDaysInYear, 1},
    {"date_leap_year", F_DateLeapYear, 1},
    {"date_is_today", F_DateIsToday, 1},
    {"date_set_timezone", F_DateSetTimezone, 1},
    {"date_get_timezone", F_DateGetTimezone, 0},
    {"game_set_speed", F_GameSetSpeed, 2},
    {"game_get_speed", F_GameGetSpeed, 2},
};

}  // namespace

// Appends the three tables in turn, so the calls must stay in this order. It has to run after the
// game's header has been read, since the flag tested below comes from there, and before FUNC_Load,
// which resolves function names to ids and writes those ids into the bytecode; a name it can't
// resolve ends the load.
void RegisterMiscBuiltins() {
  // std::size takes the row count from the array type at compile time, so a row added to a table
  // is registered without a count to update.
  CodeRegisterBuiltins(kMiscBuiltinsHead, std::size(kMiscBuiltinsHead));
  // Without the new behaviour the six names are left out altogether rather than registered as idle
  // rows, and the tail closes up behind the head.
  if (g_GameFile.header.newBehaviour) {
    CodeRegisterBuiltins(kCollectorBuiltins, std::size(kCollectorBuiltins));
  }
  // Runs for both kinds of game, outside the condition: dates and game speed don't depend on the
  // collector.
  CodeRegisterBuiltins(kMiscBuiltinsTail, std::size(kMiscBuiltinsTail));
}
