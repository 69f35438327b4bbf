// The miscellaneous group's handlers: the names and argument counts the module registers, in the
// group's documented order (the table's own order comes from its layout); the collector rows
// exist only for games with the new behaviour. The expected list is written out group by group as the rows are
// documented, not taken from the table under test.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "data/game_image.h"
#include "game/misc_builtins.h"
#include "support/builtin_rows.h"
#include "vm/builtins.h"

namespace misc_builtins_test {

namespace {

using Rows = test::BuiltinRows;

// Appends every name of 'names' with the one argument count they share.
void Add(Rows& rows, std::initializer_list<const char*> names, int32_t argc) {
  for (const char* name : names) rows.emplace_back(name, argc);
}

Rows ExpectedRows(bool newBehaviour) {
  Rows r;
  Add(r, {"event_inherited"}, 0);
  Add(r, {"event_perform"}, 2);
  Add(r, {"event_perform_async"}, 2);
  Add(r, {"event_user"}, 1);
  Add(r, {"event_perform_object"}, 3);
  Add(r, {"external_define", "external_call"}, -1);
  Add(r, {"external_free"}, 1);
  Add(r, {"window_handle", "window_device"}, 0);
  Add(r, {"show_debug_message", "show_debug_overlay", "debug_event"}, 1);
  Add(r, {"debug_get_callstack"}, 0);
  Add(r, {"gif_add_surface"}, 3);
  Add(r, {"gif_save"}, 2);
  Add(r, {"gif_save_buffer"}, 1);
  Add(r, {"gif_open"}, -1);
  Add(r, {"alarm_set"}, 2);
  Add(r, {"alarm_get", "variable_global_exists", "variable_global_get"}, 1);
  Add(r, {"variable_global_set", "variable_instance_exists", "variable_instance_get"}, 2);
  Add(r, {"variable_instance_set"}, 3);
  Add(r, {"variable_instance_get_names", "variable_instance_names_count"}, 1);
  Add(r, {"variable_struct_exists", "variable_struct_get"}, 2);
  Add(r, {"variable_struct_set", "variable_struct_set_pre", "variable_struct_set_post"}, 3);
  Add(r, {"variable_struct_get_names", "variable_struct_names_count"}, 1);
  Add(r, {"variable_struct_remove"}, 2);
  if (newBehaviour) {
    Add(r, {"gc_collect"}, 0);
    Add(r, {"gc_enable"}, 1);
    Add(r, {"gc_is_enabled", "gc_get_stats"}, 0);
    Add(r, {"gc_target_frame_time", "gc_get_target_frame_time"}, 1);
  }
  Add(r, {"clipboard_has_text"}, 0);
  Add(r, {"clipboard_set_text"}, 1);
  Add(r, {"clipboard_get_text", "date_current_datetime"}, 0);
  Add(r, {"date_create_datetime", "date_valid_datetime"}, 6);
  for (const char* unit : {"year", "month", "week", "day", "hour", "minute", "second"}) {
    r.emplace_back(std::string("date_inc_") + unit, 2);
  }
  for (const char* part : {"year", "month", "week", "day", "hour", "minute", "second", "weekday",
                           "day_of_year", "hour_of_year", "minute_of_year", "second_of_year"}) {
    r.emplace_back(std::string("date_get_") + part, 1);
  }
  for (const char* unit : {"year", "month", "week", "day", "hour", "minute", "second"}) {
    r.emplace_back(std::string("date_") + unit + "_span", 2);
  }
  Add(r, {"date_compare_datetime", "date_compare_date", "date_compare_time"}, 2);
  Add(r, {"date_date_of", "date_time_of", "date_datetime_string", "date_date_string",
          "date_time_string", "date_days_in_month", "date_days_in_year", "date_leap_year",
          "date_is_today", "date_set_timezone"},
      1);
  Add(r, {"date_get_timezone"}, 0);
  Add(r, {"game_set_speed", "game_get_speed"}, 2);
  Add(r, {"extension_exists", "extension_get_options", "extension_get_option_count",
          "extension_get_option_names"},
      1);
  Add(r, {"extension_get_option_value"}, 2);
  return r;
}

// The names whose subsystems are missing: the module offers no handler for them, so the table
// gives them the shared "not available" one in their place.
const std::vector<std::string> kNotAvailable = {
    "external_define",   "external_call",        "external_free",
    "window_handle",     "window_device",        "show_debug_overlay",
    "gif_add_surface",   "gif_save",             "gif_save_buffer",
    "gif_open",          "clipboard_has_text",   "clipboard_set_text",
    "clipboard_get_text", "extension_exists",    "extension_get_options",
    "extension_get_option_count", "extension_get_option_names", "extension_get_option_value"};

// The module offers every other row, in the documented order with its argument count.
TEST(MiscBuiltinsRegistration, NamesCountsAndOrderWithAndWithoutTheCollectorRows) {
  const bool saved = g_GameFile.header.newBehaviour;
  for (const bool newBehaviour : {true, false}) {
    SCOPED_TRACE(newBehaviour ? "new behaviour" : "old behaviour");
    g_GameFile.header.newBehaviour = newBehaviour;
    CodeClearBuiltins();
    RegisterMiscBuiltins();
    Rows expected = ExpectedRows(newBehaviour);
    EXPECT_EQ(expected.size(), newBehaviour ? 95u : 89u);
    std::erase_if(expected, [](const auto& row) {
      return std::find(kNotAvailable.begin(), kNotAvailable.end(), row.first) != kNotAvailable.end();
    });
    EXPECT_EQ(test::RegisteredBuiltinRows(), expected);
  }
  CodeClearBuiltins();
  g_GameFile.header.newBehaviour = saved;
}

}  // namespace

}  // namespace misc_builtins_test
