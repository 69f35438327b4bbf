// The platform built-in group (see the header): the four stub handlers, the no-op handlers, and
// the row tables, one per theme, registered in their fixed order. A row whose handler belongs to
// another subsystem is left to that subsystem's table.
#include "input/platform_builtins.h"


#include "host/monitors.h"
#include "input/cloud_builtins.h"
#include "input/input_hooks.h"
#include "input/platform_hooks.h"
#include "platform/console.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/errors.h"
#include "vm/method_calls.h"

namespace {

// ---- No-op handlers ----
// Each reads what the built-in takes (so a wrong kind is reported as for any built-in) and does
// nothing else: the services behind them do not exist on this platform.

void F_ExtensionStubfuncString(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  // Answers with a string value where Platform_StubZero answers with a real, so a script that
  // treats the result as text gets the kind it expects. This is why the two extension placeholders
  // in kWinPhoneRows do not share a handler.
  RValueSetString(&result, "");
}

// Takes the event name alone; F_AnalyticsEventExt below is the form with parameters. The result is
// left untouched, as there is no outcome to hand back.
void F_AnalyticsEvent(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The cast marks the value as dropped on purpose. The call itself has to stay, because reading
  // the argument is what checks its kind.
  static_cast<void>(ArgGetString(argc, args, 0));
}

// (name, key1, value1, key2, value2, ...): every pair must be a string and a real; a trailing
// key without its value is ignored. No analytics service exists to receive the event.
void F_AnalyticsEventExt(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Argument 0 is the name, so the pairs come out of the other argc - 1 values, and the integer
  // division drops an odd one. Five arguments give (5 - 1) / 2 = 2 pairs; four give 3 / 2 = 1,
  // leaving the last key unread; one or none gives 0, so the loop does not run.
  const int32_t pairs = argc > 1 ? (argc - 1) / 2 : 0;
  // Nothing is collected while walking the pairs: the loop exists to find a malformed one, and a
  // call whose pairs are well formed ends without a visible effect.
  for (int32_t i = 0; i < pairs; ++i) {
    // Pair i has its key at 1 + 2i and its value right after it: pair 0 uses arguments 1 and 2,
    // pair 1 uses 3 and 4. The highest index read is 2 x pairs, which is at most argc - 1, so args
    // is not read past its end even when a trailing key is present.
    const RValue& key = args[1 + 2 * i];
    const RValue& value = args[2 + 2 * i];
    // The kinds are compared exactly, with no conversion: a number stored under a kind other than
    // kKindReal is refused, and so is a key that is not a string. This is stricter than a plain
    // test for "some number", so keep it in mind when adding numeric kinds.
    if (key.Kind() != kKindString || value.Kind() != kKindReal) {
      // The message is fixed and does not say which pair failed. It is script-facing text, so
      // changing its wording changes what a game's developer sees.
      ReportErrorText("malformed analytics parameter must be string, number pair");
      // Ends at the first malformed pair, so one call reports at most one error however many pairs
      // are wrong. Pairs after it are not looked at.
      return;
    }
  }
}

// Uses the four arguments its row in kCloudRows declares. It shows no rating prompt and leaves the
// result untouched.
void F_ShopLeaveRating(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The limit of 4 has to match the count in the "shop_leave_rating" row. Each argument is read as
  // a string for its check alone and then dropped, in order from the first to the last.
  for (int32_t i = 0; i < 4; ++i) static_cast<void>(ArgGetString(argc, args, i));
}

// Gives the same answer for whichever permission is named. The argument is not read, so its value
// and kind make no difference here.
void F_OsCheckPermission(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, 0.0);
}

// Completes at once: no prompt is shown and this handler queues no later event, so a script gets
// nothing beyond the 0 returned here. As in F_OsCheckPermission, the permission's name is not
// read.
void F_OsRequestPermission(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, 0.0);
}

// The setting is neither applied nor remembered, so repeated or contradictory calls have no effect
// on each other.
void F_OsPowersaveEnable(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Reading the switch as a bool is the whole job; the cast shows that its value is meant to be
  // dropped.
  static_cast<void>(ArgGetBool(argc, args, 0));
}

// A lock (argument above 0) allows only the display's current orientation; an unlock hands the
// game's own allowed orientations back. Either goes to the platform hook, which is empty here.
void F_OsLockOrientation(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // One slot for each orientation number 0 to 3, starting as not allowed. The start value matters
  // on two paths: an unlock without an allowedOrientations hook passes on four false values, and a
  // hook that fills just some slots leaves the others false.
  bool allowed[4] = {};
  // The argument is read as a real, not a bool, so the border is 0 itself: 0.5 and 1 lock, while 0
  // and -1 unlock.
  if (ArgGetReal(argc, args, 0) > 0.0) {
    // Asked for at each lock, so the lock follows the orientation the display has at the time of
    // the call, not the one it had at start-up or at an earlier lock.
    const int32_t current = Display_GetOrientation();
    // Writes all four slots and makes at most one of them true. An orientation of 2 gives false,
    // false, true, false; a value outside 0 to 3 matches no slot, so nothing would be allowed.
    for (int32_t i = 0; i < 4; ++i) allowed[i] = current == i;
  } else if (g_InputHooks.allowedOrientations != nullptr) {
    // The hook is optional, hence the null test on this branch. It receives the array itself and
    // fills it in place, so it must not write more than four values.
    g_InputHooks.allowedOrientations(allowed);
  }
  // Both branches end here, so a lock and an unlock differ just in the four values passed. The
  // slots go in index order, and the order of the parameters has to stay the same as the
  // orientation numbers used above. The hook's name says nothing about orientation, so search for
  // it by name before changing what it takes.
  Platform_ReadIniHook(allowed[0], allowed[1], allowed[2], allowed[3]);
  // 0 is returned for a lock and an unlock alike; it does not tell a script whether the
  // orientation was in fact held.
  RValue_SetReal(&result, 0.0);
}

// Unlike F_OsLockOrientation, this does not reach Platform_ReadIniHook: the two flags are checked
// and dropped, and a lock made through the other built-in is left as it is.
void F_OsSetOrientationLock(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The two flags are read in separate statements, which fixes the order of their checks: argument
  // 0 comes before argument 1.
  static_cast<void>(ArgGetBool(argc, args, 0));
  static_cast<void>(ArgGetBool(argc, args, 1));
  // The result does not depend on the flags: each combination of the two gives 0.
  RValue_SetReal(&result, 0.0);
}

// A fixed 0, whatever the machine. os_type in the operating system's variables answers 0 as well,
// so keep the two in agreement if either changes.
void F_QuiboGetPlatform(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, 0.0);
}

// The result is a real, not a string, so a script that wants to use the key as text has to convert
// it first.
void F_QuiboGetSessionKey(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, 0.0);
}

// The processor is not queried. The caller gets a plain real, not a structure or a list to read
// details from.
void F_QuiboGetCPUDetails(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, 0.0);
}

// ---- Row tables ----

// Local notifications and achievements.
constexpr BuiltinDef kNotificationRows[] = {
    {"push_local_notification", Platform_StubZero, 4},
    {"push_get_first_local_notification", Platform_StubZero, 1},
    {"push_get_next_local_notification", Platform_StubZero, 1},
    {"push_cancel_local_notification", Platform_StubZero, 1},
    {"push_get_application_badge_number", Platform_StubZero, 0},
    {"push_set_application_badge_number", Platform_StubZero, 1},
    {"achievement_available", Platform_StubZero, 0},
    {"achievement_post_score", Platform_StubZero, 2},
    {"achievement_post", Platform_StubZero, 2},
    {"achievement_increment", Platform_StubZero, 2},
    {"achievement_event", Platform_StubZero, 1},
    {"achievement_login", Platform_StubZero, 0},
    {"achievement_logout", Platform_StubZero, 0},
    {"achievement_reset", Platform_StubZero, 0},
    {"achievement_show_achievements", Platform_StubZero, 0},
    {"achievement_show", Platform_StubZero, 2},
    {"achievement_show_leaderboards", Platform_StubZero, 0},
    {"achievement_load_friends", Platform_StubZero, 0},
    {"achievement_load_leaderboard", Platform_StubZero, 4},
    {"achievement_get_pic", Platform_StubZero, 1},
    {"achievement_get_info", Platform_StubZero, 1},
    {"achievement_load_progress", Platform_StubZero, 0},
    {"achievement_send_challenge", Platform_StubZero, 5},
    {"achievement_get_challenges", Platform_StubZero, 0},
    {"achievement_show_challenge_notifications", Platform_StubZero, 3},
};

// Cloud saves, clickable links and the store rating.
constexpr BuiltinDef kCloudRows[] = {
    {"cloud_file_save", F_CloudFileSave, 2},
    {"cloud_string_save", F_CloudStringSave, 2},
    {"cloud_synchronise", F_CloudSynchronise, 0},
    {"clickable_add", Platform_StubZero, 6},
    {"clickable_add_ext", Platform_StubZero, 8},
    {"clickable_change", Platform_StubZero, 4},
    {"clickable_change_ext", Platform_StubZero, 5},
    {"clickable_delete", Platform_StubZero, 1},
    {"clickable_exists", Platform_StubZero, 1},
    {"clickable_set_style", Platform_StubZero, 2},
    {"shop_leave_rating", F_ShopLeaveRating, 4},
};

// The maker-prefixed platform queries and the permissions.
constexpr BuiltinDef kQuiboRows[] = {
    {"Quibo_GetPlatform", F_QuiboGetPlatform, 0},
    {"Quibo_GetCPUDetails", F_QuiboGetCPUDetails, 0},
    {"Quibo_GetSessionKey", F_QuiboGetSessionKey, 0},
    {"os_request_permission", F_OsRequestPermission, 1},
    {"os_check_permission", F_OsCheckPermission, 1},
    {"achievement_login_status", Platform_StubZero, 0},
};

// Power saving, orientation locks and analytics.
constexpr BuiltinDef kDeviceRows[] = {
    {"os_powersave_enable", F_OsPowersaveEnable, 1},
    {"os_lock_orientation", F_OsLockOrientation, 1},
    {"os_set_orientation_lock", F_OsSetOrientationLock, 2},
    {"analytics_event", F_AnalyticsEvent, 1},
    {"analytics_event_ext", F_AnalyticsEventExt, -1},
};

// Phone tiles and the extension placeholders.
constexpr BuiltinDef kWinPhoneRows[] = {
    {"winphone_tile_title", Platform_StubZero, 1},
    {"winphone_tile_count", Platform_StubZero, 1},
    {"winphone_tile_back_title", Platform_StubZero, 1},
    {"winphone_tile_back_content", Platform_StubZero, 1},
    {"winphone_tile_back_content_wide", Platform_StubZero, 1},
    {"winphone_tile_front_image", Platform_StubZero, 1},
    {"winphone_tile_front_image_small", Platform_StubZero, 1},
    {"winphone_tile_front_image_wide", Platform_StubZero, 1},
    {"winphone_tile_back_image", Platform_StubZero, 1},
    {"winphone_tile_back_image_wide", Platform_StubZero, 1},
    {"winphone_tile_background_color", Platform_StubZero, 1},
    {"winphone_tile_background_colour", Platform_StubZero, 1},
    {"winphone_tile_icon_image", Platform_StubZero, 1},
    {"winphone_tile_small_icon_image", Platform_StubZero, 1},
    {"winphone_tile_wide_content", Platform_StubZero, 2},
    {"winphone_tile_cycle_images", Platform_StubZero, -1},
    {"winphone_tile_small_background_image", Platform_StubZero, 1},
    {"extension_stubfunc_real", Platform_StubZero, 0},
    {"extension_stubfunc_string", F_ExtensionStubfuncString, 0},
};

// Consoles and their online services. "psn_account_id_for_pad" has two rows and one name holds
// a space: games are compiled against the table as it is.
constexpr BuiltinDef kConsoleRows[] = {
    {"ps4_share_screenshot_enable", Platform_StubMinusOne, 1},
    {"ps4_share_video_enable", Platform_StubMinusOne, 1},
    {"ps4_touchpad_mouse_enable", Platform_StubMinusOne, 1},
    {"xboxone_get_user_count", Platform_StubMinusOne, 0},
    {"xboxone_get_user", Platform_StubMinusOne, 1},
    {"xboxone_get_activating_user", Platform_StubMinusOne, 1},
    {"xboxone_user_is_active", Platform_StubMinusOne, 1},
    {"xboxone_user_is_guest", Platform_StubMinusOne, 1},
    {"xboxone_user_is_signed_in", Platform_StubMinusOne, 1},
    {"xboxone_user_is_remote", Platform_StubMinusOne, 1},
    {"xboxone_gamedisplayname_for_user", Platform_StubMinusOne, 1},
    {"xboxone_appdisplayname_for_user", Platform_StubMinusOne, 1},
    {"xboxone_user_id_for_user", Platform_StubMinusOne, 1},
    {"xboxone_agegroup_for_user", Platform_StubMinusOne, 1},
    {"xboxone_gamerscore_for_user", Platform_StubMinusOne, 1},
    {"xboxone_reputation_for_user", Platform_StubMinusOne, 1},
    {"xboxone_user_for_pad", Platform_StubMinusOne, 1},
    {"xboxone_pad_count_for_user", Platform_StubMinusOne, 1},
    {"xboxone_pad_for_user", Platform_StubMinusOne, 2},
    {"xboxone_sponsor_for_user", Platform_StubMinusOne, 2},
    {"xboxone_show_account_picker", Platform_StubMinusOne, 2},
    {"xboxone_sprite_add_from_gamerpicture", Platform_StubMinusOne, 4},
    {"xboxone_show_profile_card_for_user", Platform_StubMinusOne, 2},
    {"xboxone_verify_string_async", Platform_StubMinusOne, 2},
    {"xboxone_generate_player_session_id", Platform_StubMinusOne, 0},
    {"xboxone_set_savedata_user", Platform_StubMinusOne, 1},
    {"xboxone_get_savedata_user", Platform_StubMinusOne, 0},
    {"xboxone_get_file_error", Platform_StubMinusOne, 0},
    {"xboxone_was_terminated", Platform_StubMinusOne, 0},
    {"xboxone_is_suspending", Platform_StubMinusOne, 0},
    {"xboxone_is_constrained", Platform_StubMinusOne, 0},
    {"xboxone_suspend", Platform_StubMinusOne, 0},
    {"xboxone_show_help", Platform_StubMinusOne, 1},
    {"xboxone_check_privilege", Platform_StubMinusOne, 3},
    {"xboxone_fire_event", Platform_StubMinusOne, -1},
    {"xboxone_get_stats_for_user", Platform_StubMinusOne, -1},
    {"xboxone_stats_setup", Platform_StubMinusOne, 2},
    {"xboxone_stats_set_stat_real", Platform_StubMinusOne, 3},
    {"xboxone_stats_set_stat_int", Platform_StubMinusOne, 3},
    {"xboxone_stats_set_stat_string", Platform_StubMinusOne, 3},
    {"xboxone_stats_delete_stat", Platform_StubMinusOne, 2},
    {"xboxone_stats_get_stat", Platform_StubMinusOne, 2},
    {"xboxone_stats_get_stat_names", Platform_StubMinusOne, 1},
    {"xboxone_stats_add_user", Platform_StubMinusOne, 1},
    {"xboxone_stats_remove_user", Platform_StubMinusOne, 1},
    {"xboxone_stats_flush_user", Platform_StubMinusOne, 2},
    {"xboxone_stats_get_leaderboard", Platform_StubMinusOne, 6},
    {"xboxone_stats_get_social_leaderboard", Platform_StubMinusOne, 7},
    {"xboxone_achievements_set_progress", Platform_StubMinusOne, 3},
    {"xboxone_get_achievement", Platform_StubMinusOne, 2},
    {"xboxseriesxs_set_high_frame_rate", Platform_StubMinusOne, 1},
    {"xboxseriesxs_get_high_frame_rate", Platform_StubMinusOne, 0},
    {"xboxseriesxs_supports_high_frame_rate", Platform_StubMinusOne, 0},
    {"xboxone_set_rich_presence", Platform_StubMinusOne, 3},
    {"xboxone_matchmaking_create", Platform_StubMinusOne, 4},
    {"xboxone_matchmaking_find", Platform_StubMinusOne, 3},
    {"xboxone_matchmaking_start", Platform_StubMinusOne, 1},
    {"xboxone_matchmaking_stop", Platform_StubMinusOne, 1},
    {"xboxone_matchmaking_session_get_users", Platform_StubMinusOne, 1},
    {"xboxone_matchmaking_session_leave", Platform_StubMinusOne, 1},
    {"xboxone_matchmaking_send_invites", Platform_StubMinusOne, 3},
    {"xboxone_matchmaking_set_joinable_session", Platform_StubMinusOne, 2},
    {"xboxone_matchmaking_join_invite", Platform_StubMinusOne, 4},
    {"xboxone_matchmaking_join_session", Platform_StubMinusOne, 3},
    {"xboxone_matchmaking_set_find_timeout", Platform_StubMinusOne, 1},
    {"xboxone_chat_add_user_to_channel", Platform_StubMinusOne, 2},
    {"xboxone_chat_remove_user_from_channel", Platform_StubMinusOne, 2},
    {"xboxone_chat_set_muted", Platform_StubMinusOne, 2},
    {"xboxone_chat_get_muted", Platform_StubMinusOne, 1},
    {"xboxone_chat_add_user", Platform_StubMinusOne, 1},
    {"xboxone_chat_remove_user", Platform_StubMinusOne, 1},
    {"xboxone_chat_set_communication_relationship", Platform_StubMinusOne, 3},
    {"xboxone_set_service_configuration_id", Platform_StubMinusOne, 1},
    {"xboxone_read_player_leaderboard", Platform_StubMinusOne, 4},
    {"xboxlive_get_user_count", Platform_StubMinusOne, 0},
    {"xboxlive_get_user", Platform_StubMinusOne, 1},
    {"xboxlive_get_activating_user", Platform_StubMinusOne, 1},
    {"xboxlive_user_is_active", Platform_StubMinusOne, 1},
    {"xboxlive_user_is_guest", Platform_StubMinusOne, 1},
    {"xboxlive_user_is_signed_in", Platform_StubMinusOne, 1},
    {"xboxlive_user_is_signing_in", Platform_StubMinusOne, 1},
    {"xboxlive_user_is_remote", Platform_StubMinusOne, 1},
    {"xboxlive_gamedisplayname_for_user", Platform_StubMinusOne, 1},
    {"xboxlive_appdisplayname_for_user", Platform_StubMinusOne, 1},
    {"xboxlive_gamertag_for_user", Platform_StubMinusOne, -1},
    {"xboxlive_user_id_for_user", Platform_StubMinusOne, 1},
    {"xboxlive_agegroup_for_user", Platform_StubMinusOne, 1},
    {"xboxlive_gamerscore_for_user", Platform_StubMinusOne, 1},
    {"xboxlive_reputation_for_user", Platform_StubMinusOne, 1},
    {"xboxlive_user_for_pad", Platform_StubMinusOne, 1},
    {"xboxlive_pad_count_for_user", Platform_StubMinusOne, 1},
    {"xboxlive_pad_for_user", Platform_StubMinusOne, 2},
    {"xboxlive_sponsor_for_user", Platform_StubMinusOne, 2},
    {"xboxlive_show_account_picker", Platform_StubMinusOne, 2},
    {"xboxlive_sprite_add_from_gamerpicture", Platform_StubMinusOne, 4},
    {"xboxlive_show_profile_card_for_user", Platform_StubMinusOne, 2},
    {"xboxlive_verify_string_async", Platform_StubMinusOne, 2},
    {"xboxlive_get_token_and_signature", Platform_StubMinusOne, -1},
    {"xboxlive_generate_player_session_id", Platform_StubMinusOne, 0},
    {"xboxlive_read_player_leaderboard", Platform_StubMinusOne, 4},
    {"xboxlive_achievement_show_achievements", Platform_StubMinusOne, 0},
    {"xboxlive_achievement_load_friends", Platform_StubMinusOne, 0},
    {"xboxlive_achievement_load_leaderboard", Platform_StubMinusOne, 4},
    {"xboxlive_set_savedata_user", Platform_StubMinusOne, 1},
    {"xboxlive_get_savedata_user", Platform_StubMinusOne, 0},
    {"xboxlive_get_file_error", Platform_StubMinusOne, 0},
    {"uwp_was_terminated", Platform_StubMinusOne, 0},
    {"uwp_is_suspending", Platform_StubMinusOne, 0},
    {"uwp_is_constrained", Platform_StubMinusOne, 0},
    {"uwp_suspend", Platform_StubMinusOne, 0},
    {"uwp_show_help", Platform_StubMinusOne, 1},
    {"uwp_check_privilege", Platform_StubMinusOne, 3},
    {"xboxlive_fire_event", Platform_StubMinusOne, -1},
    {"xboxlive_get_stats_for_user", Platform_StubMinusOne, -1},
    {"xboxlive_stats_setup", Platform_StubMinusOne, 2},
    {"xboxlive_stats_set_stat_real", Platform_StubMinusOne, 3},
    {"xboxlive_stats_set_stat_int", Platform_StubMinusOne, 3},
    {"xboxlive_stats_set_stat_string", Platform_StubMinusOne, 3},
    {"xboxlive_stats_delete_stat", Platform_StubMinusOne, 2},
    {"xboxlive_stats_get_stat", Platform_StubMinusOne, 2},
    {"xboxlive_stats_get_stat_names", Platform_StubMinusOne, 1},
    {"xboxlive_stats_add_user", Platform_StubMinusOne, 1},
    {"xboxlive_stats_remove_user", Platform_StubMinusOne, 1},
    {"xboxlive_stats_flush_user", Platform_StubMinusOne, 2},
    {"xboxlive_stats_get_leaderboard", Platform_StubMinusOne, 6},
    {"xboxlive_stats_get_social_leaderboard", Platform_StubMinusOne, 7},
    {"xboxlive_achievements_set_progress", Platform_StubMinusOne, 3},
    {"xboxlive_set_rich_presence", Platform_StubMinusOne, 3},
    {"xboxlive_matchmaking_create", Platform_StubMinusOne, -1},
    {"xboxlive_matchmaking_find", Platform_StubMinusOne, -1},
    {"xboxlive_matchmaking_start", Platform_StubMinusOne, 1},
    {"xboxlive_matchmaking_stop", Platform_StubMinusOne, 1},
    {"xboxlive_matchmaking_session_get_users", Platform_StubMinusOne, 1},
    {"xboxlive_matchmaking_session_leave", Platform_StubMinusOne, 1},
    {"xboxlive_matchmaking_send_invites", Platform_StubMinusOne, 3},
    {"xboxlive_matchmaking_set_joinable_session", Platform_StubMinusOne, 2},
    {"xboxlive_matchmaking_join_invite", Platform_StubMinusOne, 4},
    {"xboxlive_matchmaking_join_session", Platform_StubMinusOne, 3},
    {"xboxlive_matchmaking_set_find_timeout", Platform_StubMinusOne, 1},
    {"xboxlive_chat_add_user_to_channel", Platform_StubMinusOne, 2},
    {"xboxlive_chat_remove_user_from_channel", Platform_StubMinusOne, 2},
    {"xboxlive_chat_set_muted", Platform_StubMinusOne, 2},
    {"xboxlive_chat_get_muted", Platform_StubMinusOne, 1},
    {"xboxlive_chat_add_user", Platform_StubMinusOne, 1},
    {"xboxlive_chat_remove_user", Platform_StubMinusOne, 1},
    {"xboxlive_chat_set_communication_relationship", Platform_StubMinusOne, 3},
    {"xboxlive_set_service_configuration_id", Platform_StubMinusOne, 1},
    {"psn_save_data_backup", Platform_StubMinusOne, 2},
    {"psn_get_leaderboard_score_range", Platform_StubMinusOne, 4},
    {"psn_default_user_name", Platform_StubMinusOne, 0},
    {"psn_name_for_pad", Platform_StubMinusOne, 1},
    {"psn_account_id_for_pad", Platform_StubMinusOne, 1},
    {"psn_unlock_trophy", Platform_StubMinusOne, 2},
    {"psn_get_trophy_unlock_state", Platform_StubMinusOne, 1},
    {"psn_init_np_libs", Platform_StubMinusOne, 3},
    {"psn_exit_np_libs", Platform_StubMinusOne, 0},
    {"psn_get_leaderboard_score", Platform_StubMinusOne, 2},
    {"psn_post_leaderboard_score", Platform_StubMinusOne, 3},
    {"psn_post_leaderboard_score_comment", Platform_StubMinusOne, 4},
    {"psn_check_np_availability", Platform_StubMinusOne, 2},
    {"psn_tick_error_dialog", Platform_StubMinusOne, 0},
    {"psn_get_friends_scores", Platform_StubMinusOne, 4},
    {"psn_name_for_user", Platform_StubMinusOne, 1},
    {"psn_default_user", Platform_StubMinusOne, 0},
    {"psn_user_for_pad", Platform_StubMinusOne, 1},
    {"matchmaking_reset_create_params", Platform_StubMinusOne, 0},
    {"matchmaking_add_create_param", Platform_StubMinusOne, 2},
    {"matchmaking_session_create", Platform_StubMinusOne, 2},
    {"matchmaking_session_get_users", Platform_StubMinusOne, 1},
    {"matchmaking_session_get_owner", Platform_StubMinusOne, 1},
    {"matchmaking_session_set_closed", Platform_StubMinusOne, 1},
    {"matchmaking_session_set_open", Platform_StubMinusOne, 1},
    {"matchmaking_session_set_hidden", Platform_StubMinusOne, 1},
    {"matchmaking_reset_find_params", Platform_StubMinusOne, 0},
    {"matchmaking_add_find_param", Platform_StubMinusOne, 3},
    {"matchmaking_session_find", Platform_StubMinusOne, 0},
    {"matchmaking_session_join", Platform_StubMinusOne, 1},
    {"matchmaking_session_leave", Platform_StubMinusOne, 1},
    {"matchmaking_session_update", Platform_StubMinusOne, 1},
    {"matchmaking_start", Platform_StubMinusOne, 2},
    {"matchmaking_stop", Platform_StubMinusOne, 0},
    {"matchmaking_session_invite_start", Platform_StubMinusOne, 1},
    {"matchmaking_send_invites_no_ui", Platform_StubMinusOne, 4},
    {"matchmaking_send_invites", Platform_StubMinusOne, 3},
    {"matchmaking_tick_invites", Platform_StubMinusOne, 0},
    {"matchmaking_join_invite", Platform_StubMinusOne, 1},
    {"psn_matchmaking_create_game_session", Platform_StubMinusOne, 0},
    {"psn_set_content_restriction", Platform_StubMinusOne, 1},
    {"psn_load_modules", Platform_StubMinusOne, 0},
    {"psn_get_avatar_url", Platform_StubMinusOne, 1},
    {"psn_get_tus_data", Platform_StubMinusOne, 2},
    {"psn_set_tus_data", Platform_StubMinusOne, 4},
    {"psn_get_tus_variable", Platform_StubMinusOne, 2},
    {"psn_set_tus_variable", Platform_StubMinusOne, 3},
    {"psn_delete_tus_data", Platform_StubMinusOne, 2},
    {"psn_content_restriction_add", Platform_StubMinusOne, 2},
    {"psn_mask_profanity", Platform_StubMinusOne, 1},
    {"psn_tick", Platform_StubMinusOne, 0},
    {"psn_init_trophy", Platform_StubMinusOne, 1},
    {"psn_init_leaderboard", Platform_StubMinusOne, 1},
    {"psn_np_status", Platform_StubMinusOne, 1},
    {"psn_show_error_dialog", Platform_StubMinusOne, 1},
    {"ps4_gamepad_reset_color", Platform_StubMinusOne, 1},
    {"ps4_gamepad_reset_colour", Platform_StubMinusOne, 1},
    {"vnx_start_movie_recording", Platform_StubMinusOne, 4},
    {"vnx_stop_movie_recording", Platform_StubMinusOne, 1},
    {"vnx_pause_movie_recording", Platform_StubMinusOne, 0},
    {"vnx_resume_movie_recording", Platform_StubMinusOne, 0},
    {"ps5_share_features_enable", Platform_StubMinusOne, 1},
    {"ps5_share_features_disable", Platform_StubMinusOne, 1},
    {"ps5_gamepad_reset_color", Platform_StubMinusOne, 1},
    {"ps5_gamepad_reset_colour", Platform_StubMinusOne, 1},
    {"ps5_gamepad_set_vibration_mode", Platform_StubMinusOne, 2},
    {"ps5_gamepad_set_trigger_effect_off", Platform_StubMinusOne, 2},
    {"ps5_gamepad_set_trigger_effect_feedback", Platform_StubMinusOne, 3},
    {"ps5_gamepad_set_trigger_effect_weapon", Platform_StubMinusOne, 5},
    {"ps5_gamepad_set_trigger_effect_vibration", Platform_StubMinusOne, 5},
    {"ps5_gamepad_get_trigger_effect_state", Platform_StubMinusOne, 2},
    {"ps5_set_high_frame_rate", Platform_StubMinusOne, 1},
    {"psn_account_id_for_pad", Platform_StubMinusOne, 1},
    {"psn_communication_restriction_status", Platform_StubMinusOne, 1},
    {"psn_post_uds_event", Platform_StubMinusOne, 3},
    {"switch_get_operation_mode", Platform_StubMinusOne, 0},
    {"switch_get_performance_mode", Platform_StubMinusOne, 0},
    {"switch_set_performance_config", Platform_StubMinusOne, 2},
    {"switch_set_cpu_boost_mode", Platform_StubMinusOne, 1},
    {"switch_get_performance_config", Platform_StubMinusOne, 1},
    {"switch_language_get_desired_language", Platform_StubMinusOne, 0},
    {"switch_set_local_network_mode", Platform_StubMinusOne, 1},
    {"switch_controller_vibration_permitted", Platform_StubMinusOne, 0},
    {"switch_controller_show_strap_guide", Platform_StubMinusOne, 0},
    {"switch_controller_support_show", Platform_StubMinusOne, 0},
    {"switch_controller_support_set_defaults", Platform_StubMinusOne, 0},
    {"switch_controller_support_set_all", Platform_StubMinusOne, 8},
    {"switch_controller_support_set_identification_color", Platform_StubMinusOne, 2},
    {"switch_controller_support_set_identification_colour", Platform_StubMinusOne, 2},
    {"switch_controller_support_set_show_explain_text", Platform_StubMinusOne, 1},
    {"switch_controller_support_set_show_identification_colors", Platform_StubMinusOne, 1},
    {"switch_controller_support_set_show_identification_colours", Platform_StubMinusOne, 1},
    {"switch_controller_support_set_left_justify", Platform_StubMinusOne, 1},
    {"switch_controller_support_set_permit_joycon_dual", Platform_StubMinusOne, 1},
    {"switch_controller_support_set_singleplayer_only", Platform_StubMinusOne, 1},
    {"switch_controller_support_set_maintain_connections", Platform_StubMinusOne, 1},
    {"switch_controller_support_set_player_min", Platform_StubMinusOne, 1},
    {"switch_controller_support_set_player_max", Platform_StubMinusOne, 1},
    {"switch_controller_support_set_explain_text", Platform_StubMinusOne, 2},
    {"switch_controller_support_get_player_count", Platform_StubMinusOne, 0},
    {"switch_controller_support_get_selected_id", Platform_StubMinusOne, 0},
    {"switch_controller_joycon_set_holdtype", Platform_StubMinusOne, 1},
    {"switch_controller_joycon_get_holdtype", Platform_StubMinusOne, 0},
    {"switch_controller_joycon_left_connected", Platform_StubMinusOne, 1},
    {"switch_controller_joycon_right_connected", Platform_StubMinusOne, 1},
    {"switch_controller_set_supported_styles", Platform_StubMinusOne, 1},
    {"switch_controller_get_supported_styles", Platform_StubMinusOne, 0},
    {"switch_controller_set_handheld_activation_mode", Platform_StubMinusOne, 1},
    {"switch_controller_get_handheld_activation_mode", Platform_StubMinusOne, 0},
    {"switch_controller_vibrate_hd", Platform_StubMinusOne, 6},
    {"switch_controller_acceleration", Platform_StubMinusOne, -1},
    {"switch_controller_angular_velocity", Platform_StubMinusOne, -1},
    {"switch_controller_direction", Platform_StubMinusOne, -1},
    {"switch_controller_angle", Platform_StubMinusOne, -1},
    {"switch_controller_is_at_rest", Platform_StubMinusOne, -1},
    {"switch_controller_get_sixaxis_handle_count", Platform_StubMinusOne, 1},
    {"switch_controller_set_gyro_zero_drift_mode", Platform_StubMinusOne, 2},
    {"switch_controller_get_gyro_zero_drift_mode", Platform_StubMinusOne, 3},
    {"switch_controller_is_sensor_fusion_enabled", Platform_StubMinusOne, 2},
    {"switch_controller_enable_sensor_fusion", Platform_StubMinusOne, 3},
    {"switch_controller_set_sensor_fusion_params", Platform_StubMinusOne, 4},
    {"switch_controller_get_sensor_fusion_params", Platform_StubMinusOne, 2},
    {"switch_controller_reset_sensor_fusion_params", Platform_StubMinusOne, 2},
    {"switch_screenshot_disable", Platform_StubMinusOne, 0},
    {"switch_screenshot_enable", Platform_StubMinusOne, 0},
    {"switch_screenshot_set_orientation", Platform_StubMinusOne, 1},
    {"switch_recording_enable", Platform_StubMinusOne, 0},
    {"switch_recording_disable", Platform_StubMinusOne, 0},
    {"switch_save_data_mount", Platform_StubMinusOne, 1},
    {"switch_save_data_commit", Platform_StubMinusOne, 0},
    {"switch_save_data_unmount", Platform_StubMinusOne, 0},
    {"switch_theme_set", Platform_StubMinusOne, 1},
    {"switch_add_ssl_certificate", Platform_StubMinusOne, 2},
    {"switch_set_net_autoconnect", Platform_StubMinusOne, 1},
    {"switch_accounts_get_accounts", Platform_StubMinusOne, 0},
    {"switch_accounts_get_nickname", Platform_StubMinusOne, 1},
    {"switch_accounts_get_handle", Platform_StubMinusOne, 1},
    {"switch_accounts_open_preselected_user", Platform_StubMinusOne, 0},
    {"switch_accounts_open_user", Platform_StubMinusOne, 1},
    {"switch_accounts_close_user", Platform_StubMinusOne, 1},
    {"switch_accounts_login_user", Platform_StubMinusOne, 1},
    {"switch_accounts_is_user_open", Platform_StubMinusOne, 1},
    {"switch_accounts_is_user_online", Platform_StubMinusOne, 1},
    {"switch_accounts_select_account", Platform_StubMinusOne, -1},
    {"switch_accounts_get_online_token", Platform_StubMinusOne, 1},
    {"switch_accounts_network_service_available", Platform_StubMinusOne, 1},
    {"switch_irsensor_get_mode", Platform_StubMinusOne, 1},
    {"switch_irsensor_set_mode", Platform_StubMinusOne, 2},
    {"switch_accounts_get_netid", Platform_StubMinusOne, 1},
    {"switch_irsensor_common_config_set_all", Platform_StubMinusOne, 5},
    {"switch_irsensor_common_config_set_exposure_time", Platform_StubMinusOne, 2},
    {"switch_irsensor_common_config_set_light_target", Platform_StubMinusOne, 2},
    {"switch_irsensor_common_config_set_gain", Platform_StubMinusOne, 2},
    {"switch_irsensor_common_config_is_negative_image_used", Platform_StubMinusOne, 2},
    {"switch_irsensor_cluster_config_set_defaults", Platform_StubMinusOne, 1},
    {"switch_irsensor_cluster_config_set_window_of_interest", Platform_StubMinusOne, 5},
    {"switch_irsensor_cluster_config_set_object_pixel_count_min", Platform_StubMinusOne, 2},
    {"switch_irsensor_cluster_config_set_object_pixel_count_max", Platform_StubMinusOne, 2},
    {"switch_irsensor_cluster_config_set_object_intensity_min", Platform_StubMinusOne, 2},
    {"switch_irsensor_cluster_config_set_external_light_filtering", Platform_StubMinusOne, 2},
    {"switch_irsensor_cluster_create_state_buffer", Platform_StubMinusOne, 1},
    {"switch_irsensor_moment_config_set_defaults", Platform_StubMinusOne, 1},
    {"switch_irsensor_moment_config_set_window_of_interest", Platform_StubMinusOne, 5},
    {"switch_irsensor_moment_config_set_preprocess", Platform_StubMinusOne, 2},
    {"switch_irsensor_moment_config_set_preprocess_intensity_threshold", Platform_StubMinusOne, 2},
    {"switch_irsensor_moment_create_state_buffer", Platform_StubMinusOne, 1},
    {"switch_irsensor_image_config_set_defaults", Platform_StubMinusOne, 1},
    {"switch_irsensor_image_config_set_format", Platform_StubMinusOne, 2},
    {"switch_irsensor_image_config_set_orig_format", Platform_StubMinusOne, 2},
    {"switch_irsensor_image_config_set_trimming_format", Platform_StubMinusOne, 2},
    {"switch_irsensor_image_config_set_trimming_start", Platform_StubMinusOne, 3},
    {"switch_irsensor_image_config_set_external_light_filtering", Platform_StubMinusOne, 2},
    {"switch_irsensor_image_create_state_buffers", Platform_StubMinusOne, 1},
    {"switch_irsensor_hand_config_set_mode", Platform_StubMinusOne, 2},
    {"switch_irsensor_hand_create_state_buffers", Platform_StubMinusOne, 1},
    {"switch_bnvib_load", Platform_StubMinusOne, 1},
    {"switch_bnvib_unload", Platform_StubMinusOne, 1},
    {"switch_bnvib_get_value", Platform_StubMinusOne, 2},
    {"switch_bnvib_is_looping", Platform_StubMinusOne, 1},
    {"switch_bnvib_get_loop_end_position", Platform_StubMinusOne, 1},
    {"switch_bnvib_get_loop_interval", Platform_StubMinusOne, 1},
    {"switch_bnvib_get_loop_start_position", Platform_StubMinusOne, 1},
    {"switch_bnvib_get_length", Platform_StubMinusOne, 1},
    {"switch_bnvib_get_sampling_rate", Platform_StubMinusOne, 1},
    {"switch_matchmaking_start", Platform_StubMinusOne, 1},
    {"switch_matchmaking_stop", Platform_StubMinusOne, 1},
    {"switch_matchmaking_session_create", Platform_StubMinusOne, 7},
    {"switch_matchmaking_session_leave", Platform_StubMinusOne, 2},
    {"switch_matchmaking_session_find", Platform_StubMinusOne, 3},
    {"switch_matchmaking_session_join", Platform_StubMinusOne, 2},
    {"switch_matchmaking_session_autojoin", Platform_StubMinusOne, 7},
    {"switch_gameserver_login_user", Platform_StubMinusOne, 3},
    {"switch_gameserver_logout_user", Platform_StubMinusOne, 1},
    {"switch_controller_get_default joycon_assignment", Platform_StubMinusOne, 0},
    {"switch_controller_set_default_joycon_assignment", Platform_StubMinusOne, 1},
    {"switch_controller_start_lr_assignment", Platform_StubMinusOne, 0},
    {"switch_controller_stop_lr_assignment", Platform_StubMinusOne, 0},
    {"switch_leaderboard_get_scores", Platform_StubMinusOne, -1},
    {"switch_leaderboard_post_score", Platform_StubMinusOne, 3},
    {"switch_leaderboard_post_common_data", Platform_StubMinusOne, -1},
    {"switch_error_show_os_code", Platform_StubMinusOne, 1},
    {"switch_error_get_os_code_info", Platform_StubMinusOne, 1},
    {"switch_error_begin", Platform_StubMinusOne, 0},
    {"switch_error_end", Platform_StubMinusOne, 0},
    {"switch_error_set_application_code", Platform_StubMinusOne, 1},
    {"switch_error_set_dialog_message", Platform_StubMinusOne, 1},
    {"switch_error_set_fullscreen_message", Platform_StubMinusOne, 1},
    {"switch_error_set_language_code", Platform_StubMinusOne, 1},
    {"switch_free_communication_start", Platform_StubMinusOne, 1},
    {"switch_free_communication_end", Platform_StubMinusOne, 0},
    {"switch_free_communication_available", Platform_StubMinusOne, 0},
    {"switch_check_profanity", Platform_StubMinusOne, 1},
    {"switch_mask_profanity", Platform_StubMinusOne, 1},
};

// The store editions' tiles, app bar, sharing, settings charm and search.
constexpr BuiltinDef kWin8Rows[] = {
    {"win8_livetile_tile_notification", Platform_StubWin8, 4},
    {"win8_livetile_tile_clear", Platform_StubWin8, 0},
    {"win8_livetile_badge_notification", Platform_StubWin8, 1},
    {"win8_livetile_badge_clear", Platform_StubWin8, 0},
    {"win8_livetile_queue_enable", Platform_StubWin8, 1},
    {"win8_appbar_enable", Platform_StubWin8, 1},
    {"win8_appbar_add_element", Platform_StubWin8, 6},
    {"win8_appbar_remove_element", Platform_StubWin8, 1},
    {"win8_share_image", Platform_StubWin8, 3},
    {"win8_share_screenshot", Platform_StubWin8, 2},
    {"win8_share_file", Platform_StubWin8, 3},
    {"win8_share_url", Platform_StubWin8, 3},
    {"win8_share_text", Platform_StubWin8, 3},
    {"win8_settingscharm_add_entry", Platform_StubWin8, 2},
    {"win8_settingscharm_add_html_entry", Platform_StubWin8, 3},
    {"win8_settingscharm_add_xaml_entry", Platform_StubWin8, 4},
    {"win8_settingscharm_set_xaml_property", Platform_StubWin8, 4},
    {"win8_settingscharm_get_xaml_property", Platform_StubWin8, 3},
    {"win8_settingscharm_remove_entry", Platform_StubWin8, 1},
    {"win8_search_enable", Platform_StubWin8, 1},
    {"win8_search_disable", Platform_StubWin8, 0},
    {"win8_search_add_suggestions", Platform_StubWin8, 1},
    {"win8_device_touchscreen_available", Platform_StubWin8, 0},
    {"win8_secondarytile_pin", Platform_StubWin8, 8},
    {"win8_secondarytile_delete", Platform_StubWin8, 1},
    {"win8_secondarytile_badge_notification", Platform_StubWin8, 2},
    {"win8_livetile_notification_begin", Platform_StubWin8, 1},
    {"win8_livetile_notification_secondary_begin", Platform_StubWin8, 2},
    {"win8_livetile_notification_expiry", Platform_StubWin8, 1},
    {"win8_livetile_notification_tag", Platform_StubWin8, 1},
    {"win8_livetile_notification_text_add", Platform_StubWin8, 1},
    {"win8_livetile_notification_image_add", Platform_StubWin8, 1},
    {"win8_livetile_notification_end", Platform_StubWin8, 0},
    {"uwp_livetile_tile_clear", Platform_StubUWP, 0},
    {"uwp_livetile_badge_notification", Platform_StubUWP, 1},
    {"uwp_livetile_badge_clear", Platform_StubUWP, 0},
    {"uwp_livetile_queue_enable", Platform_StubUWP, 1},
    {"uwp_secondarytile_pin", Platform_StubUWP, 8},
    {"uwp_secondarytile_delete", Platform_StubUWP, 1},
    {"uwp_secondarytile_badge_notification", Platform_StubUWP, 2},
    {"uwp_secondarytile_tile_clear", Platform_StubUWP, 1},
    {"uwp_secondarytile_badge_clear", Platform_StubUWP, 1},
    {"uwp_livetile_notification_begin", Platform_StubUWP, 1},
    {"uwp_livetile_notification_secondary_begin", Platform_StubUWP, 2},
    {"uwp_livetile_notification_expiry", Platform_StubUWP, 1},
    {"uwp_livetile_notification_tag", Platform_StubUWP, 1},
    {"uwp_livetile_notification_text_add", Platform_StubUWP, 1},
    {"uwp_livetile_notification_image_add", Platform_StubUWP, 1},
    {"uwp_livetile_notification_end", Platform_StubUWP, 0},
    {"uwp_livetile_notification_template_add", Platform_StubUWP, 1},
    {"uwp_appbar_enable", Platform_StubUWP, 1},
    {"uwp_appbar_add_element", Platform_StubUWP, 7},
    {"uwp_appbar_remove_element", Platform_StubUWP, 1},
    {"uwp_device_touchscreen_available", Platform_StubUWP, 0},
};

// Binds to the array itself, so N is deduced from the table and cannot drift from the number of
// rows. Passing a pointer to rows does not compile, which guards against a table whose length was
// lost on the way.
template <size_t N>
void Register(const BuiltinDef (&rows)[N]) {
  // The whole table goes over in one call, first row first. Row order within a table is therefore
  // part of the registration order, and a new row in the middle shifts the ones after it.
  CodeRegisterBuiltins(rows, N);
}

}  // namespace

// ---- Stub handlers ----

void Platform_StubMinusOne(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  // The shared answer of every row in kConsoleRows. Because the arguments are not looked at, one
  // handler fits rows declared with no arguments, with up to eight, or with -1. Queries that count
  // give -1 too: xboxone_get_user_count answers -1, not 0, so a script must not take the result
  // for a real count.
  RValue_SetReal(&result, -1.0);
}

// The quiet stub: it neither reads arguments nor writes to the console. It serves the
// notification, achievement, clickable and phone-tile rows, where the call is accepted and has no
// effect.
void Platform_StubZero(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  // The same 0 comes back from calls that create something and from calls that ask about it.
  // clickable_add returns 0, and clickable_exists with that 0 answers 0 again, so a script cannot
  // use the first result as proof that a link was made.
  RValue_SetReal(&result, 0.0);
}

// Behind the win8_ rows of kWin8Rows. Unlike Platform_StubZero it tells the developer that the
// feature is missing, while the value a script gets back is the same 0.
void Platform_StubWin8(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  // Written on each call, not just the first, so a script that calls such a name every step adds a
  // line every step. The console pointer is used without a test, so it has to be set before
  // scripts run.
  g_pDebugConsole->Output("Windows8 functionality not supported\n");
  // 0 here, where the console rows give -1: a script that tests for -1 to detect a missing
  // platform does not recognise these names as missing.
  RValue_SetReal(&result, 0.0);
}

// Behind the uwp_ rows of kWin8Rows. The prefix alone does not decide the handler:
// uwp_was_terminated, uwp_suspend and the other uwp_ rows in kConsoleRows go to
// Platform_StubMinusOne, so they print nothing and give -1.
void Platform_StubUWP(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  // A message of its own, so the console shows which of the two families a game called. It is
  // repeated on each call and needs the console to exist, as in Platform_StubWin8.
  g_pDebugConsole->Output("Windows UWP functionality not supported\n");
  // Matches Platform_StubWin8, so a script that falls back from a uwp_ tile call to its win8_
  // counterpart sees the same 0 from both.
  RValue_SetReal(&result, 0.0);
}

// ---- Registration ----

void RegisterPlatformBuiltins() {
  // The platform hook is set up ahead of the rows, so it is in place before a script can reach a
  // built-in of this group, among them os_lock_orientation, which ends in a platform hook call.
  Platform_RegisterHook();
  // From here on the order of the calls is the order in which names reach the registry. Games are
  // compiled against the table as it is, so add or move a table, or a row within one, with that in
  // mind. The rows of this first table all lead to Platform_StubZero.
  Register(kNotificationRows);
  // The mixed table: its three cloud_ rows use handlers declared in input/cloud_builtins.h, so
  // their behaviour is changed there, while the clickable rows are stubs and the rating row uses
  // the handler above.
  Register(kCloudRows);
  // Also holds achievement_login_status, which stands apart from the other achievement rows in
  // kNotificationRows. Moving it there to tidy up would change the registration order.
  Register(kQuiboRows);
  // Here analytics_event_ext is declared with -1 in place of a count because its number of
  // arguments varies. Its handler therefore works from argc, while its neighbours declare a fixed
  // count of 1 or 2.
  Register(kDeviceRows);
  // Registers the tile colour row under both spellings, color and colour, as two rows with the
  // same stub. Whoever gives one of them a real handler has to change the other too.
  Register(kWinPhoneRows);
  // The repeated psn_account_id_for_pad rows share the same handler and argument count, so a call
  // behaves the same whichever row the registry finds. If one is given a real handler, change the
  // other with it, or the outcome depends on how the registry treats duplicates. Removing one
  // would move the rows after it.
  Register(kConsoleRows);
}

// Kept apart from RegisterPlatformBuiltins, which does not register this table: a set-up that
// calls just that function leaves these tile, app bar, share and search names out. The table
// carries both the win8_ names and the uwp_ names of the same features, so the two families are
// registered together.
void RegisterWin8Builtins() { Register(kWin8Rows); }
