// The platform built-in group in process: every row of both registration routines with its
// argument count in its fixed place (written out from the documented lists, not taken from the
// table under test), every stub's answer whatever it is given, the store editions' console lines,
// the analytics pair check, the cloud built-ins' argument checks, file lookup and answer, and the
// orientation lock.
#include "input/platform_builtins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/input_hooks.h"
#include "platform/sandbox.h"
#include "support/builtin_rows.h"
#include "support/capture_console.h"
#include "support/script_game.h"
#include "support/temp_dir.h"
#include "support/values.h"
#include "support/vm_environment.h"
#include "support/vm_world.h"
#include "vm/builtins.h"

namespace platform_builtins_test {

namespace {

// The initialiser makes the call while the program's statics are set up, before a test here can
// run. Nothing below reads the pointer; it only gives the call a place at namespace scope, so
// removing it as an unused variable would also remove the call.
const auto* const g_freeAtExit = test::AddFreeObjectsAtExit();

// What a row's handler answers: one of the stubs, or a handler of its own (tested on its own).
enum Answer { kMinusOne, kZero, kWin8, kUWP, kOwn };

// One expected registration, written out by hand. The tables of these rows serve two tests: one
// compares name and argc with what was registered, the other uses answer to check what the handler
// at the same index gives back. A new built-in therefore needs its row at exactly the position
// where it is registered.
struct Row {
  // Names need not be unique: "psn_account_id_for_pad" stands twice in kPlatformRows, and both
  // rows must stay because each has an index of its own.
  const char* name;
  // The registered argument count. It is -1 where the count may vary, as for analytics_event_ext,
  // which is called below with anything from none to five arguments. It is only compared with the
  // registered number: the tests call handlers directly and often pass a different number of
  // arguments.
  int32_t argc;
  // Selects the check in the stub test. kMinusOne expects -1 and the other stub kinds expect 0;
  // kWin8 and kUWP also expect a console line for each call. kOwn takes the row out of that test,
  // so a row marked kOwn needs a test elsewhere in this file.
  Answer answer;
};

// RegisterPlatformBuiltins' rows, in order.
const std::vector<Row> kPlatformRows = {
    {"push_local_notification", 4, kZero}, {"push_get_first_local_notification", 1, kZero},
    {"push_get_next_local_notification", 1, kZero}, {"push_cancel_local_notification", 1, kZero},
    {"push_get_application_badge_number", 0, kZero},
    {"push_set_application_badge_number", 1, kZero}, {"achievement_available", 0, kZero},
    {"achievement_post_score", 2, kZero}, {"achievement_post", 2, kZero},
    {"achievement_increment", 2, kZero}, {"achievement_event", 1, kZero},
    {"achievement_login", 0, kZero}, {"achievement_logout", 0, kZero},
    {"achievement_reset", 0, kZero}, {"achievement_show_achievements", 0, kZero},
    {"achievement_show", 2, kZero}, {"achievement_show_leaderboards", 0, kZero},
    {"achievement_load_friends", 0, kZero}, {"achievement_load_leaderboard", 4, kZero},
    {"achievement_get_pic", 1, kZero}, {"achievement_get_info", 1, kZero},
    {"achievement_load_progress", 0, kZero}, {"achievement_send_challenge", 5, kZero},
    {"achievement_get_challenges", 0, kZero},
    {"achievement_show_challenge_notifications", 3, kZero},
    {"cloud_file_save", 2, kOwn}, {"cloud_string_save", 2, kOwn}, {"cloud_synchronise", 0, kOwn},
    {"clickable_add", 6, kZero}, {"clickable_add_ext", 8, kZero}, {"clickable_change", 4, kZero},
    {"clickable_change_ext", 5, kZero}, {"clickable_delete", 1, kZero},
    {"clickable_exists", 1, kZero}, {"clickable_set_style", 2, kZero},
    {"shop_leave_rating", 4, kOwn},
    {"Quibo_GetPlatform", 0, kZero}, {"Quibo_GetCPUDetails", 0, kZero},
    {"Quibo_GetSessionKey", 0, kZero}, {"os_request_permission", 1, kZero},
    {"os_check_permission", 1, kZero}, {"achievement_login_status", 0, kZero},
    {"os_powersave_enable", 1, kOwn}, {"os_lock_orientation", 1, kOwn},
    {"os_set_orientation_lock", 2, kOwn}, {"analytics_event", 1, kOwn},
    {"analytics_event_ext", -1, kOwn},
    {"winphone_tile_title", 1, kZero}, {"winphone_tile_count", 1, kZero},
    {"winphone_tile_back_title", 1, kZero}, {"winphone_tile_back_content", 1, kZero},
    {"winphone_tile_back_content_wide", 1, kZero}, {"winphone_tile_front_image", 1, kZero},
    {"winphone_tile_front_image_small", 1, kZero}, {"winphone_tile_front_image_wide", 1, kZero},
    {"winphone_tile_back_image", 1, kZero}, {"winphone_tile_back_image_wide", 1, kZero},
    {"winphone_tile_background_color", 1, kZero}, {"winphone_tile_background_colour", 1, kZero},
    {"winphone_tile_icon_image", 1, kZero}, {"winphone_tile_small_icon_image", 1, kZero},
    {"winphone_tile_wide_content", 2, kZero}, {"winphone_tile_cycle_images", -1, kZero},
    {"winphone_tile_small_background_image", 1, kZero}, {"extension_stubfunc_real", 0, kZero},
    {"extension_stubfunc_string", 0, kOwn},
    {"ps4_share_screenshot_enable", 1, kMinusOne}, {"ps4_share_video_enable", 1, kMinusOne},
    {"ps4_touchpad_mouse_enable", 1, kMinusOne}, {"xboxone_get_user_count", 0, kMinusOne},
    {"xboxone_get_user", 1, kMinusOne}, {"xboxone_get_activating_user", 1, kMinusOne},
    {"xboxone_user_is_active", 1, kMinusOne}, {"xboxone_user_is_guest", 1, kMinusOne},
    {"xboxone_user_is_signed_in", 1, kMinusOne}, {"xboxone_user_is_remote", 1, kMinusOne},
    {"xboxone_gamedisplayname_for_user", 1, kMinusOne},
    {"xboxone_appdisplayname_for_user", 1, kMinusOne}, {"xboxone_user_id_for_user", 1, kMinusOne},
    {"xboxone_agegroup_for_user", 1, kMinusOne}, {"xboxone_gamerscore_for_user", 1, kMinusOne},
    {"xboxone_reputation_for_user", 1, kMinusOne}, {"xboxone_user_for_pad", 1, kMinusOne},
    {"xboxone_pad_count_for_user", 1, kMinusOne}, {"xboxone_pad_for_user", 2, kMinusOne},
    {"xboxone_sponsor_for_user", 2, kMinusOne}, {"xboxone_show_account_picker", 2, kMinusOne},
    {"xboxone_sprite_add_from_gamerpicture", 4, kMinusOne},
    {"xboxone_show_profile_card_for_user", 2, kMinusOne},
    {"xboxone_verify_string_async", 2, kMinusOne},
    {"xboxone_generate_player_session_id", 0, kMinusOne},
    {"xboxone_set_savedata_user", 1, kMinusOne}, {"xboxone_get_savedata_user", 0, kMinusOne},
    {"xboxone_get_file_error", 0, kMinusOne}, {"xboxone_was_terminated", 0, kMinusOne},
    {"xboxone_is_suspending", 0, kMinusOne}, {"xboxone_is_constrained", 0, kMinusOne},
    {"xboxone_suspend", 0, kMinusOne}, {"xboxone_show_help", 1, kMinusOne},
    {"xboxone_check_privilege", 3, kMinusOne}, {"xboxone_fire_event", -1, kMinusOne},
    {"xboxone_get_stats_for_user", -1, kMinusOne}, {"xboxone_stats_setup", 2, kMinusOne},
    {"xboxone_stats_set_stat_real", 3, kMinusOne}, {"xboxone_stats_set_stat_int", 3, kMinusOne},
    {"xboxone_stats_set_stat_string", 3, kMinusOne}, {"xboxone_stats_delete_stat", 2, kMinusOne},
    {"xboxone_stats_get_stat", 2, kMinusOne}, {"xboxone_stats_get_stat_names", 1, kMinusOne},
    {"xboxone_stats_add_user", 1, kMinusOne}, {"xboxone_stats_remove_user", 1, kMinusOne},
    {"xboxone_stats_flush_user", 2, kMinusOne}, {"xboxone_stats_get_leaderboard", 6, kMinusOne},
    {"xboxone_stats_get_social_leaderboard", 7, kMinusOne},
    {"xboxone_achievements_set_progress", 3, kMinusOne}, {"xboxone_get_achievement", 2, kMinusOne},
    {"xboxseriesxs_set_high_frame_rate", 1, kMinusOne},
    {"xboxseriesxs_get_high_frame_rate", 0, kMinusOne},
    {"xboxseriesxs_supports_high_frame_rate", 0, kMinusOne},
    {"xboxone_set_rich_presence", 3, kMinusOne}, {"xboxone_matchmaking_create", 4, kMinusOne},
    {"xboxone_matchmaking_find", 3, kMinusOne}, {"xboxone_matchmaking_start", 1, kMinusOne},
    {"xboxone_matchmaking_stop", 1, kMinusOne},
    {"xboxone_matchmaking_session_get_users", 1, kMinusOne},
    {"xboxone_matchmaking_session_leave", 1, kMinusOne},
    {"xboxone_matchmaking_send_invites", 3, kMinusOne},
    {"xboxone_matchmaking_set_joinable_session", 2, kMinusOne},
    {"xboxone_matchmaking_join_invite", 4, kMinusOne},
    {"xboxone_matchmaking_join_session", 3, kMinusOne},
    {"xboxone_matchmaking_set_find_timeout", 1, kMinusOne},
    {"xboxone_chat_add_user_to_channel", 2, kMinusOne},
    {"xboxone_chat_remove_user_from_channel", 2, kMinusOne},
    {"xboxone_chat_set_muted", 2, kMinusOne}, {"xboxone_chat_get_muted", 1, kMinusOne},
    {"xboxone_chat_add_user", 1, kMinusOne}, {"xboxone_chat_remove_user", 1, kMinusOne},
    {"xboxone_chat_set_communication_relationship", 3, kMinusOne},
    {"xboxone_set_service_configuration_id", 1, kMinusOne},
    {"xboxone_read_player_leaderboard", 4, kMinusOne}, {"xboxlive_get_user_count", 0, kMinusOne},
    {"xboxlive_get_user", 1, kMinusOne}, {"xboxlive_get_activating_user", 1, kMinusOne},
    {"xboxlive_user_is_active", 1, kMinusOne}, {"xboxlive_user_is_guest", 1, kMinusOne},
    {"xboxlive_user_is_signed_in", 1, kMinusOne}, {"xboxlive_user_is_signing_in", 1, kMinusOne},
    {"xboxlive_user_is_remote", 1, kMinusOne}, {"xboxlive_gamedisplayname_for_user", 1, kMinusOne},
    {"xboxlive_appdisplayname_for_user", 1, kMinusOne},
    {"xboxlive_gamertag_for_user", -1, kMinusOne}, {"xboxlive_user_id_for_user", 1, kMinusOne},
    {"xboxlive_agegroup_for_user", 1, kMinusOne}, {"xboxlive_gamerscore_for_user", 1, kMinusOne},
    {"xboxlive_reputation_for_user", 1, kMinusOne}, {"xboxlive_user_for_pad", 1, kMinusOne},
    {"xboxlive_pad_count_for_user", 1, kMinusOne}, {"xboxlive_pad_for_user", 2, kMinusOne},
    {"xboxlive_sponsor_for_user", 2, kMinusOne}, {"xboxlive_show_account_picker", 2, kMinusOne},
    {"xboxlive_sprite_add_from_gamerpicture", 4, kMinusOne},
    {"xboxlive_show_profile_card_for_user", 2, kMinusOne},
    {"xboxlive_verify_string_async", 2, kMinusOne},
    {"xboxlive_get_token_and_signature", -1, kMinusOne},
    {"xboxlive_generate_player_session_id", 0, kMinusOne},
    {"xboxlive_read_player_leaderboard", 4, kMinusOne},
    {"xboxlive_achievement_show_achievements", 0, kMinusOne},
    {"xboxlive_achievement_load_friends", 0, kMinusOne},
    {"xboxlive_achievement_load_leaderboard", 4, kMinusOne},
    {"xboxlive_set_savedata_user", 1, kMinusOne}, {"xboxlive_get_savedata_user", 0, kMinusOne},
    {"xboxlive_get_file_error", 0, kMinusOne}, {"uwp_was_terminated", 0, kMinusOne},
    {"uwp_is_suspending", 0, kMinusOne}, {"uwp_is_constrained", 0, kMinusOne},
    {"uwp_suspend", 0, kMinusOne}, {"uwp_show_help", 1, kMinusOne},
    {"uwp_check_privilege", 3, kMinusOne}, {"xboxlive_fire_event", -1, kMinusOne},
    {"xboxlive_get_stats_for_user", -1, kMinusOne}, {"xboxlive_stats_setup", 2, kMinusOne},
    {"xboxlive_stats_set_stat_real", 3, kMinusOne}, {"xboxlive_stats_set_stat_int", 3, kMinusOne},
    {"xboxlive_stats_set_stat_string", 3, kMinusOne}, {"xboxlive_stats_delete_stat", 2, kMinusOne},
    {"xboxlive_stats_get_stat", 2, kMinusOne}, {"xboxlive_stats_get_stat_names", 1, kMinusOne},
    {"xboxlive_stats_add_user", 1, kMinusOne}, {"xboxlive_stats_remove_user", 1, kMinusOne},
    {"xboxlive_stats_flush_user", 2, kMinusOne}, {"xboxlive_stats_get_leaderboard", 6, kMinusOne},
    {"xboxlive_stats_get_social_leaderboard", 7, kMinusOne},
    {"xboxlive_achievements_set_progress", 3, kMinusOne},
    {"xboxlive_set_rich_presence", 3, kMinusOne}, {"xboxlive_matchmaking_create", -1, kMinusOne},
    {"xboxlive_matchmaking_find", -1, kMinusOne}, {"xboxlive_matchmaking_start", 1, kMinusOne},
    {"xboxlive_matchmaking_stop", 1, kMinusOne},
    {"xboxlive_matchmaking_session_get_users", 1, kMinusOne},
    {"xboxlive_matchmaking_session_leave", 1, kMinusOne},
    {"xboxlive_matchmaking_send_invites", 3, kMinusOne},
    {"xboxlive_matchmaking_set_joinable_session", 2, kMinusOne},
    {"xboxlive_matchmaking_join_invite", 4, kMinusOne},
    {"xboxlive_matchmaking_join_session", 3, kMinusOne},
    {"xboxlive_matchmaking_set_find_timeout", 1, kMinusOne},
    {"xboxlive_chat_add_user_to_channel", 2, kMinusOne},
    {"xboxlive_chat_remove_user_from_channel", 2, kMinusOne},
    {"xboxlive_chat_set_muted", 2, kMinusOne}, {"xboxlive_chat_get_muted", 1, kMinusOne},
    {"xboxlive_chat_add_user", 1, kMinusOne}, {"xboxlive_chat_remove_user", 1, kMinusOne},
    {"xboxlive_chat_set_communication_relationship", 3, kMinusOne},
    {"xboxlive_set_service_configuration_id", 1, kMinusOne},
    {"psn_save_data_backup", 2, kMinusOne}, {"psn_get_leaderboard_score_range", 4, kMinusOne},
    {"psn_default_user_name", 0, kMinusOne}, {"psn_name_for_pad", 1, kMinusOne},
    {"psn_account_id_for_pad", 1, kMinusOne}, {"psn_unlock_trophy", 2, kMinusOne},
    {"psn_get_trophy_unlock_state", 1, kMinusOne}, {"psn_init_np_libs", 3, kMinusOne},
    {"psn_exit_np_libs", 0, kMinusOne}, {"psn_get_leaderboard_score", 2, kMinusOne},
    {"psn_post_leaderboard_score", 3, kMinusOne},
    {"psn_post_leaderboard_score_comment", 4, kMinusOne},
    {"psn_check_np_availability", 2, kMinusOne}, {"psn_tick_error_dialog", 0, kMinusOne},
    {"psn_get_friends_scores", 4, kMinusOne}, {"psn_name_for_user", 1, kMinusOne},
    {"psn_default_user", 0, kMinusOne}, {"psn_user_for_pad", 1, kMinusOne},
    {"matchmaking_reset_create_params", 0, kMinusOne},
    {"matchmaking_add_create_param", 2, kMinusOne}, {"matchmaking_session_create", 2, kMinusOne},
    {"matchmaking_session_get_users", 1, kMinusOne},
    {"matchmaking_session_get_owner", 1, kMinusOne},
    {"matchmaking_session_set_closed", 1, kMinusOne},
    {"matchmaking_session_set_open", 1, kMinusOne},
    {"matchmaking_session_set_hidden", 1, kMinusOne},
    {"matchmaking_reset_find_params", 0, kMinusOne}, {"matchmaking_add_find_param", 3, kMinusOne},
    {"matchmaking_session_find", 0, kMinusOne}, {"matchmaking_session_join", 1, kMinusOne},
    {"matchmaking_session_leave", 1, kMinusOne}, {"matchmaking_session_update", 1, kMinusOne},
    {"matchmaking_start", 2, kMinusOne}, {"matchmaking_stop", 0, kMinusOne},
    {"matchmaking_session_invite_start", 1, kMinusOne},
    {"matchmaking_send_invites_no_ui", 4, kMinusOne}, {"matchmaking_send_invites", 3, kMinusOne},
    {"matchmaking_tick_invites", 0, kMinusOne}, {"matchmaking_join_invite", 1, kMinusOne},
    {"psn_matchmaking_create_game_session", 0, kMinusOne},
    {"psn_set_content_restriction", 1, kMinusOne}, {"psn_load_modules", 0, kMinusOne},
    {"psn_get_avatar_url", 1, kMinusOne}, {"psn_get_tus_data", 2, kMinusOne},
    {"psn_set_tus_data", 4, kMinusOne}, {"psn_get_tus_variable", 2, kMinusOne},
    {"psn_set_tus_variable", 3, kMinusOne}, {"psn_delete_tus_data", 2, kMinusOne},
    {"psn_content_restriction_add", 2, kMinusOne}, {"psn_mask_profanity", 1, kMinusOne},
    {"psn_tick", 0, kMinusOne}, {"psn_init_trophy", 1, kMinusOne},
    {"psn_init_leaderboard", 1, kMinusOne}, {"psn_np_status", 1, kMinusOne},
    {"psn_show_error_dialog", 1, kMinusOne}, {"ps4_gamepad_reset_color", 1, kMinusOne},
    {"ps4_gamepad_reset_colour", 1, kMinusOne}, {"vnx_start_movie_recording", 4, kMinusOne},
    {"vnx_stop_movie_recording", 1, kMinusOne}, {"vnx_pause_movie_recording", 0, kMinusOne},
    {"vnx_resume_movie_recording", 0, kMinusOne}, {"ps5_share_features_enable", 1, kMinusOne},
    {"ps5_share_features_disable", 1, kMinusOne}, {"ps5_gamepad_reset_color", 1, kMinusOne},
    {"ps5_gamepad_reset_colour", 1, kMinusOne}, {"ps5_gamepad_set_vibration_mode", 2, kMinusOne},
    {"ps5_gamepad_set_trigger_effect_off", 2, kMinusOne},
    {"ps5_gamepad_set_trigger_effect_feedback", 3, kMinusOne},
    {"ps5_gamepad_set_trigger_effect_weapon", 5, kMinusOne},
    {"ps5_gamepad_set_trigger_effect_vibration", 5, kMinusOne},
    {"ps5_gamepad_get_trigger_effect_state", 2, kMinusOne},
    {"ps5_set_high_frame_rate", 1, kMinusOne}, {"psn_account_id_for_pad", 1, kMinusOne},
    {"psn_communication_restriction_status", 1, kMinusOne}, {"psn_post_uds_event", 3, kMinusOne},
    {"switch_get_operation_mode", 0, kMinusOne}, {"switch_get_performance_mode", 0, kMinusOne},
    {"switch_set_performance_config", 2, kMinusOne}, {"switch_set_cpu_boost_mode", 1, kMinusOne},
    {"switch_get_performance_config", 1, kMinusOne},
    {"switch_language_get_desired_language", 0, kMinusOne},
    {"switch_set_local_network_mode", 1, kMinusOne},
    {"switch_controller_vibration_permitted", 0, kMinusOne},
    {"switch_controller_show_strap_guide", 0, kMinusOne},
    {"switch_controller_support_show", 0, kMinusOne},
    {"switch_controller_support_set_defaults", 0, kMinusOne},
    {"switch_controller_support_set_all", 8, kMinusOne},
    {"switch_controller_support_set_identification_color", 2, kMinusOne},
    {"switch_controller_support_set_identification_colour", 2, kMinusOne},
    {"switch_controller_support_set_show_explain_text", 1, kMinusOne},
    {"switch_controller_support_set_show_identification_colors", 1, kMinusOne},
    {"switch_controller_support_set_show_identification_colours", 1, kMinusOne},
    {"switch_controller_support_set_left_justify", 1, kMinusOne},
    {"switch_controller_support_set_permit_joycon_dual", 1, kMinusOne},
    {"switch_controller_support_set_singleplayer_only", 1, kMinusOne},
    {"switch_controller_support_set_maintain_connections", 1, kMinusOne},
    {"switch_controller_support_set_player_min", 1, kMinusOne},
    {"switch_controller_support_set_player_max", 1, kMinusOne},
    {"switch_controller_support_set_explain_text", 2, kMinusOne},
    {"switch_controller_support_get_player_count", 0, kMinusOne},
    {"switch_controller_support_get_selected_id", 0, kMinusOne},
    {"switch_controller_joycon_set_holdtype", 1, kMinusOne},
    {"switch_controller_joycon_get_holdtype", 0, kMinusOne},
    {"switch_controller_joycon_left_connected", 1, kMinusOne},
    {"switch_controller_joycon_right_connected", 1, kMinusOne},
    {"switch_controller_set_supported_styles", 1, kMinusOne},
    {"switch_controller_get_supported_styles", 0, kMinusOne},
    {"switch_controller_set_handheld_activation_mode", 1, kMinusOne},
    {"switch_controller_get_handheld_activation_mode", 0, kMinusOne},
    {"switch_controller_vibrate_hd", 6, kMinusOne},
    {"switch_controller_acceleration", -1, kMinusOne},
    {"switch_controller_angular_velocity", -1, kMinusOne},
    {"switch_controller_direction", -1, kMinusOne}, {"switch_controller_angle", -1, kMinusOne},
    {"switch_controller_is_at_rest", -1, kMinusOne},
    {"switch_controller_get_sixaxis_handle_count", 1, kMinusOne},
    {"switch_controller_set_gyro_zero_drift_mode", 2, kMinusOne},
    {"switch_controller_get_gyro_zero_drift_mode", 3, kMinusOne},
    {"switch_controller_is_sensor_fusion_enabled", 2, kMinusOne},
    {"switch_controller_enable_sensor_fusion", 3, kMinusOne},
    {"switch_controller_set_sensor_fusion_params", 4, kMinusOne},
    {"switch_controller_get_sensor_fusion_params", 2, kMinusOne},
    {"switch_controller_reset_sensor_fusion_params", 2, kMinusOne},
    {"switch_screenshot_disable", 0, kMinusOne}, {"switch_screenshot_enable", 0, kMinusOne},
    {"switch_screenshot_set_orientation", 1, kMinusOne}, {"switch_recording_enable", 0, kMinusOne},
    {"switch_recording_disable", 0, kMinusOne}, {"switch_save_data_mount", 1, kMinusOne},
    {"switch_save_data_commit", 0, kMinusOne}, {"switch_save_data_unmount", 0, kMinusOne},
    {"switch_theme_set", 1, kMinusOne}, {"switch_add_ssl_certificate", 2, kMinusOne},
    {"switch_set_net_autoconnect", 1, kMinusOne}, {"switch_accounts_get_accounts", 0, kMinusOne},
    {"switch_accounts_get_nickname", 1, kMinusOne}, {"switch_accounts_get_handle", 1, kMinusOne},
    {"switch_accounts_open_preselected_user", 0, kMinusOne},
    {"switch_accounts_open_user", 1, kMinusOne}, {"switch_accounts_close_user", 1, kMinusOne},
    {"switch_accounts_login_user", 1, kMinusOne}, {"switch_accounts_is_user_open", 1, kMinusOne},
    {"switch_accounts_is_user_online", 1, kMinusOne},
    {"switch_accounts_select_account", -1, kMinusOne},
    {"switch_accounts_get_online_token", 1, kMinusOne},
    {"switch_accounts_network_service_available", 1, kMinusOne},
    {"switch_irsensor_get_mode", 1, kMinusOne}, {"switch_irsensor_set_mode", 2, kMinusOne},
    {"switch_accounts_get_netid", 1, kMinusOne},
    {"switch_irsensor_common_config_set_all", 5, kMinusOne},
    {"switch_irsensor_common_config_set_exposure_time", 2, kMinusOne},
    {"switch_irsensor_common_config_set_light_target", 2, kMinusOne},
    {"switch_irsensor_common_config_set_gain", 2, kMinusOne},
    {"switch_irsensor_common_config_is_negative_image_used", 2, kMinusOne},
    {"switch_irsensor_cluster_config_set_defaults", 1, kMinusOne},
    {"switch_irsensor_cluster_config_set_window_of_interest", 5, kMinusOne},
    {"switch_irsensor_cluster_config_set_object_pixel_count_min", 2, kMinusOne},
    {"switch_irsensor_cluster_config_set_object_pixel_count_max", 2, kMinusOne},
    {"switch_irsensor_cluster_config_set_object_intensity_min", 2, kMinusOne},
    {"switch_irsensor_cluster_config_set_external_light_filtering", 2, kMinusOne},
    {"switch_irsensor_cluster_create_state_buffer", 1, kMinusOne},
    {"switch_irsensor_moment_config_set_defaults", 1, kMinusOne},
    {"switch_irsensor_moment_config_set_window_of_interest", 5, kMinusOne},
    {"switch_irsensor_moment_config_set_preprocess", 2, kMinusOne},
    {"switch_irsensor_moment_config_set_preprocess_intensity_threshold", 2, kMinusOne},
    {"switch_irsensor_moment_create_state_buffer", 1, kMinusOne},
    {"switch_irsensor_image_config_set_defaults", 1, kMinusOne},
    {"switch_irsensor_image_config_set_format", 2, kMinusOne},
    {"switch_irsensor_image_config_set_orig_format", 2, kMinusOne},
    {"switch_irsensor_image_config_set_trimming_format", 2, kMinusOne},
    {"switch_irsensor_image_config_set_trimming_start", 3, kMinusOne},
    {"switch_irsensor_image_config_set_external_light_filtering", 2, kMinusOne},
    {"switch_irsensor_image_create_state_buffers", 1, kMinusOne},
    {"switch_irsensor_hand_config_set_mode", 2, kMinusOne},
    {"switch_irsensor_hand_create_state_buffers", 1, kMinusOne},
    {"switch_bnvib_load", 1, kMinusOne}, {"switch_bnvib_unload", 1, kMinusOne},
    {"switch_bnvib_get_value", 2, kMinusOne}, {"switch_bnvib_is_looping", 1, kMinusOne},
    {"switch_bnvib_get_loop_end_position", 1, kMinusOne},
    {"switch_bnvib_get_loop_interval", 1, kMinusOne},
    {"switch_bnvib_get_loop_start_position", 1, kMinusOne},
    {"switch_bnvib_get_length", 1, kMinusOne}, {"switch_bnvib_get_sampling_rate", 1, kMinusOne},
    {"switch_matchmaking_start", 1, kMinusOne}, {"switch_matchmaking_stop", 1, kMinusOne},
    {"switch_matchmaking_session_create", 7, kMinusOne},
    {"switch_matchmaking_session_leave", 2, kMinusOne},
    {"switch_matchmaking_session_find", 3, kMinusOne},
    {"switch_matchmaking_session_join", 2, kMinusOne},
    {"switch_matchmaking_session_autojoin", 7, kMinusOne},
    {"switch_gameserver_login_user", 3, kMinusOne},
    {"switch_gameserver_logout_user", 1, kMinusOne},
    {"switch_controller_get_default joycon_assignment", 0, kMinusOne},
    {"switch_controller_set_default_joycon_assignment", 1, kMinusOne},
    {"switch_controller_start_lr_assignment", 0, kMinusOne},
    {"switch_controller_stop_lr_assignment", 0, kMinusOne},
    {"switch_leaderboard_get_scores", -1, kMinusOne},
    {"switch_leaderboard_post_score", 3, kMinusOne},
    {"switch_leaderboard_post_common_data", -1, kMinusOne},
    {"switch_error_show_os_code", 1, kMinusOne}, {"switch_error_get_os_code_info", 1, kMinusOne},
    {"switch_error_begin", 0, kMinusOne}, {"switch_error_end", 0, kMinusOne},
    {"switch_error_set_application_code", 1, kMinusOne},
    {"switch_error_set_dialog_message", 1, kMinusOne},
    {"switch_error_set_fullscreen_message", 1, kMinusOne},
    {"switch_error_set_language_code", 1, kMinusOne},
    {"switch_free_communication_start", 1, kMinusOne},
    {"switch_free_communication_end", 0, kMinusOne},
    {"switch_free_communication_available", 0, kMinusOne},
    {"switch_check_profanity", 1, kMinusOne}, {"switch_mask_profanity", 1, kMinusOne},
};

// RegisterWin8Builtins' rows, in order.
const std::vector<Row> kWin8Rows = {
    {"win8_livetile_tile_notification", 4, kWin8}, {"win8_livetile_tile_clear", 0, kWin8},
    {"win8_livetile_badge_notification", 1, kWin8}, {"win8_livetile_badge_clear", 0, kWin8},
    {"win8_livetile_queue_enable", 1, kWin8}, {"win8_appbar_enable", 1, kWin8},
    {"win8_appbar_add_element", 6, kWin8}, {"win8_appbar_remove_element", 1, kWin8},
    {"win8_share_image", 3, kWin8}, {"win8_share_screenshot", 2, kWin8},
    {"win8_share_file", 3, kWin8}, {"win8_share_url", 3, kWin8}, {"win8_share_text", 3, kWin8},
    {"win8_settingscharm_add_entry", 2, kWin8}, {"win8_settingscharm_add_html_entry", 3, kWin8},
    {"win8_settingscharm_add_xaml_entry", 4, kWin8},
    {"win8_settingscharm_set_xaml_property", 4, kWin8},
    {"win8_settingscharm_get_xaml_property", 3, kWin8},
    {"win8_settingscharm_remove_entry", 1, kWin8}, {"win8_search_enable", 1, kWin8},
    {"win8_search_disable", 0, kWin8}, {"win8_search_add_suggestions", 1, kWin8},
    {"win8_device_touchscreen_available", 0, kWin8}, {"win8_secondarytile_pin", 8, kWin8},
    {"win8_secondarytile_delete", 1, kWin8}, {"win8_secondarytile_badge_notification", 2, kWin8},
    {"win8_livetile_notification_begin", 1, kWin8},
    {"win8_livetile_notification_secondary_begin", 2, kWin8},
    {"win8_livetile_notification_expiry", 1, kWin8}, {"win8_livetile_notification_tag", 1, kWin8},
    {"win8_livetile_notification_text_add", 1, kWin8},
    {"win8_livetile_notification_image_add", 1, kWin8},
    {"win8_livetile_notification_end", 0, kWin8}, {"uwp_livetile_tile_clear", 0, kUWP},
    {"uwp_livetile_badge_notification", 1, kUWP}, {"uwp_livetile_badge_clear", 0, kUWP},
    {"uwp_livetile_queue_enable", 1, kUWP}, {"uwp_secondarytile_pin", 8, kUWP},
    {"uwp_secondarytile_delete", 1, kUWP}, {"uwp_secondarytile_badge_notification", 2, kUWP},
    {"uwp_secondarytile_tile_clear", 1, kUWP}, {"uwp_secondarytile_badge_clear", 1, kUWP},
    {"uwp_livetile_notification_begin", 1, kUWP},
    {"uwp_livetile_notification_secondary_begin", 2, kUWP},
    {"uwp_livetile_notification_expiry", 1, kUWP}, {"uwp_livetile_notification_tag", 1, kUWP},
    {"uwp_livetile_notification_text_add", 1, kUWP},
    {"uwp_livetile_notification_image_add", 1, kUWP}, {"uwp_livetile_notification_end", 0, kUWP},
    {"uwp_livetile_notification_template_add", 1, kUWP}, {"uwp_appbar_enable", 1, kUWP},
    {"uwp_appbar_add_element", 7, kUWP}, {"uwp_appbar_remove_element", 1, kUWP},
    {"uwp_device_touchscreen_available", 0, kUWP},
};

// The newline is part of the constant because the captured console text is compared whole. Three
// calls of a win8 stub must give this line exactly three times with nothing between.
constexpr const char* kWin8Line = "Windows8 functionality not supported\n";
// Differs from the win8 line in its wording, so a uwp row registered with the win8 stub fails on
// the text even though both stubs answer 0.
constexpr const char* kUWPLine = "Windows UWP functionality not supported\n";

// Argument lists a stub must not care about.
std::vector<std::vector<RValue>> StubArgumentLists() {
  // Each stub gets all three lists, whatever its argc. clickable_add, registered with 6 arguments,
  // is called with 0, 1 and 3. The empty list matters most, since a stub that read its first
  // argument would have nothing there to read; the last list mixes kinds that a number accessor
  // could treat differently.
  return {{}, {test::Real(7)}, {test::Undefined(), test::Real(-2.5), test::Bool(true)}};
}

// Gives each test a running VM world whose built-in table holds the platform rows followed by the
// Win8 rows and nothing else. Tests reach handlers by name through Handler, Call and ErrorOfCall,
// or by index straight from the table. They may overwrite g_InputHooks freely, because the fixture
// puts the whole struct back.
class PlatformBuiltinsTest : public ::testing::Test {
 protected:
  // The order counts: the hooks are saved before the world starts, and the table is cleared after
  // the start and before the two registrations.
  void SetUp() override {
    // Start-up fills at least nextAsyncRequestId, so a copy taken after StartVMWorld would carry
    // this world's hooks into whatever runs next.
    savedHooks_ = g_InputHooks;
    test::StartVMWorld();
    // Drops whatever is in the table at this point, so that the first platform row lands at index
    // 0. Without this, the row comparison and the index-by-index stub test would both be shifted.
    CodeClearBuiltins();
    RegisterPlatformBuiltins();
    // Must come second. The tests append kWin8Rows to kPlatformRows, so the first Win8 row is
    // expected at index kPlatformRows.size().
    RegisterWin8Builtins();
  }
  // The table is emptied and the hooks are put back before the world stops, so neither this
  // fixture's rows nor a lambda installed by a test is left for the next test.
  void TearDown() override {
    CodeClearBuiltins();
    g_InputHooks = savedHooks_;
    test::StopVMWorld();
  }

  // Resolves a name in two steps, from name to id and from id to table entry. The result can be
  // null, so callers must check it. A name registered twice gives one handler only, which is why
  // the stub test goes by index instead.
  static BuiltinHandler Handler(const char* name) {
    int32_t id = -1;
    // EXPECT is used because googletest's ASSERT macros need a function that returns void. An
    // unknown name therefore fails the test but does not stop it, and the lookup goes on with the
    // id as it stands.
    EXPECT_TRUE(CodeFindFunctionId(name, &id)) << name;
    const BuiltinFunctionEntry* entry = CodeBuiltinEntry(id);
    // A missing entry becomes a null handler, which Call skips, so a wrong name shows up as a
    // failed expectation and not as a call through a null pointer.
    return entry != nullptr ? entry->handler : nullptr;
  }
  // Calls built-in 'name' with 'args'; the result is the caller's to free.
  static RValue Call(const char* name, std::vector<RValue> args = {}) {
    // args is a copy, so a handler that overwrites an element of the list does not change the case
    // table the list came from. The table can then be used again for another built-in, as the
    // cloud save test does.
    RValue result;
    // Gives the result a known kind before the handler runs. If no handler is found, the caller
    // gets undefined, and a later check for kKindReal fails instead of reading an unset value.
    RValue_SetUndefined(&result);
    if (BuiltinHandler h = Handler(name)) {
      // The count passed is the real length of the list, not the registered argc. That is what
      // lets the tests hand cloud_file_save one or three arguments and see the handler's own count
      // check. Both pointer arguments before the count are null, so handlers tested here have to
      // work without them.
      h(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    }
    return result;
  }
  // The message of the error the call raises, "" when none.
  static std::string ErrorOfCall(const char* name, std::vector<RValue> args) {
    // Runs the call inside test::ErrorOf and returns only the message. Callers compare it with an
    // exact text or just test whether it is empty; the value the built-in answered is not
    // available from here, so tests that need it use Call.
    return test::ErrorOf([&] {
      RValue result = Call(name, args);
      // Call leaves the result to its caller, and here nobody else will see it, so it is released
      // before the lambda ends. This matters for a built-in that answers with a string.
      RValue_Free(&result);
    });
  }

  // The complete hook struct from before SetUp started the world. Because all of it is copied
  // back, a test that replaces a further hook needs no clean-up code.
  InputHooks savedHooks_;
};

// Compares the two sequences as a whole, so a row that is missing, added, swapped or registered
// with another argument count fails. Handlers are not compared here; what they answer is covered
// by the other tests.
TEST_F(PlatformBuiltinsTest, RegistersEveryRowInItsFixedOrder) {
  test::BuiltinRows expected;
  // Platform rows first, then Win8 rows, the same order in which SetUp registers them.
  for (const std::vector<Row>* table : {&kPlatformRows, &kWin8Rows}) {
    // Rows are appended and never merged by name, so the repeated psn_account_id_for_pad is
    // expected twice, at both of its places.
    for (const Row& row : *table) expected.emplace_back(row.name, row.argc);
  }
  EXPECT_EQ(test::RegisteredBuiltinRows(), expected);
}

// Every entry is called through its place in the table, so the second "psn_account_id_for_pad"
// and the name with a space are called too. The store editions' stubs log their line once per
// call and nothing else.
TEST_F(PlatformBuiltinsTest, StubsAnswerTheirNumberWhateverTheArguments) {
  // Joining the tables in registration order makes rows[i] describe g_BuiltinFunctions[i], which
  // the loop below relies on.
  std::vector<Row> rows = kPlatformRows;
  rows.insert(rows.end(), kWin8Rows.begin(), kWin8Rows.end());
  // This has to be an ASSERT: the loop runs to g_BuiltinCount and indexes rows with the same i, so
  // with more registered entries than rows it would read past the end of the vector.
  ASSERT_EQ(g_BuiltinCount, static_cast<int32_t>(rows.size()));
  for (int32_t i = 0; i < g_BuiltinCount; ++i) {
    const Row& row = rows[static_cast<size_t>(i)];
    // Handlers marked kOwn read or check their arguments, and some raise an error for lists like
    // these. analytics_event, for one, refuses undefined.
    if (row.answer == kOwn) continue;
    SCOPED_TRACE(row.name);
    std::string expectedLog;
    // The capture is created anew for each row, inside the loop, so debug.text holds the output of
    // this row's calls only and a stray line is reported under the name of the stub that wrote it.
    test::ConsoleCapture debug(g_pDebugConsole);
    // Each list is taken by value so that data() gives a pointer to modifiable elements. The row
    // is called once for each list, three times in all.
    for (std::vector<RValue> args : StubArgumentLists()) {
      RValue result;
      // Reset before each call, so a handler that leaves the result alone fails the kind check
      // below instead of passing on the answer from the previous list.
      RValue_SetUndefined(&result);
      g_BuiltinFunctions[i].handler(result, nullptr, nullptr, static_cast<int32_t>(args.size()),
                                    args.data());
      // The kind is checked as well as the number, because a stub answering a bool or undefined
      // could still hold a matching val.
      EXPECT_EQ(result.Kind(), kKindReal);
      // Only kMinusOne expects -1; kZero, kWin8 and kUWP all expect 0. Both numbers are exact as
      // doubles, so plain equality is enough.
      EXPECT_EQ(result.val, row.answer == kMinusOne ? -1.0 : 0.0);
      // The expected text grows by one line for each call. After the three lists a win8 row
      // expects its line three times, while for kMinusOne and kZero rows the text stays empty, so
      // a plain stub that logs anything fails.
      if (row.answer == kWin8) expectedLog += kWin8Line;
      if (row.answer == kUWP) expectedLog += kUWPLine;
    }
    EXPECT_EQ(debug.text, expectedLog);
  }
}

// This row is kOwn because its answer is a string, which the stub test's check for a real would
// reject.
TEST_F(PlatformBuiltinsTest, ExtensionStringPlaceholderAnswersAnEmptyString) {
  RValue result = Call("extension_stubfunc_string");
  EXPECT_EQ(test::StringText(result), "");
  // The string result belongs to this test and is released once its text has been compared.
  RValue_Free(&result);
}

// Pairs are counted from the second argument, after the event name. With five arguments the pairs
// are at indices 1 and 2 and at 3 and 4. An argument left over at the end belongs to no pair and
// is not checked.
TEST_F(PlatformBuiltinsTest, AnalyticsEventExtWantsStringNumberPairs) {
  // The full text is compared, so a change of wording in the handler has to be made here too.
  const std::string kMalformed = "malformed analytics parameter must be string, number pair";
  // The strings are declared before the case table that takes values from them. Locals are
  // destroyed in reverse order, so the strings outlast every use of the table.
  test::Str name("ev");
  test::Str k("k");
  test::Str j("j");
  struct Case {
    const char* what;
    std::vector<RValue> args;
    // True expects exactly the malformed-parameter message; false expects no error at all.
    bool refused;
  };
  // The cases cover each way a pair can go wrong. In "number first" index 1 is not a string; in
  // "string value" and "bool value" index 2 is not a number, so a bool does not count as one. "bad
  // second pair" has a good pair at 1 and 2 and fails on the number at index 3, which shows that
  // checking goes on past the first pair. In "a trailing number is ignored" index 3 has no
  // partner, so its wrong kind goes unnoticed.
  const Case cases[] = {
      {"the name alone", {name.v}, false},
      {"one pair", {name.v, k.v, test::Real(1)}, false},
      {"a trailing key is ignored", {name.v, k.v, test::Real(1), j.v}, false},
      {"a trailing number is ignored", {name.v, k.v, test::Real(1), test::Real(2)}, false},
      {"two pairs", {name.v, k.v, test::Real(1), j.v, test::Real(-3)}, false},
      {"number first", {name.v, test::Real(1), k.v}, true},
      {"string value", {name.v, k.v, j.v}, true},
      {"bool value", {name.v, k.v, test::Bool(true)}, true},
      {"bad second pair", {name.v, k.v, test::Real(1), test::Real(2), test::Real(3)}, true},
      {"no arguments at all", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ErrorOfCall("analytics_event_ext", c.args), c.refused ? kMalformed : "");
  }
}

// The no-op built-ins read what they take, so a kind their accessors refuse is reported.
TEST_F(PlatformBuiltinsTest, NoOpBuiltinsReadTheirArguments) {
  struct Case {
    const char* name;
    std::vector<RValue> args;
    // Here only the presence of an error is recorded, since the message comes from the argument
    // accessors and may differ between them.
    bool refused;
  };
  test::Str s("x");
  // Accepted and refused lists come in pairs for the same built-in. For shop_leave_rating and
  // os_set_orientation_lock the refused kind is in the last position with good arguments before
  // it, so a handler that stopped reading early would fail. The accepted orientation case also
  // shows that a bool will do for the second argument.
  const Case cases[] = {
      {"analytics_event", {s.v}, false},
      {"analytics_event", {test::Undefined()}, true},
      {"shop_leave_rating", {s.v, s.v, s.v, s.v}, false},
      {"shop_leave_rating", {s.v, s.v, s.v, test::Undefined()}, true},
      {"os_powersave_enable", {test::Real(1)}, false},
      {"os_powersave_enable", {s.v}, true},
      {"os_set_orientation_lock", {test::Real(1), test::Bool(false)}, false},
      {"os_set_orientation_lock", {test::Real(1), s.v}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The text is turned into a yes or no: a non-empty message must occur exactly when the case is
    // marked refused.
    EXPECT_EQ(!ErrorOfCall(c.name, c.args).empty(), c.refused);
  }
}

TEST_F(PlatformBuiltinsTest, OwnHandlersThatAnswerZero) {
  // The list mixes rows marked kOwn with rows marked kZero. The latter are also covered by index
  // in the stub test; here they are reached by name as well.
  for (const char* name : {"os_set_orientation_lock", "os_lock_orientation", "os_check_permission",
                           "os_request_permission", "Quibo_GetPlatform", "Quibo_GetSessionKey",
                           "Quibo_GetCPUDetails"}) {
    SCOPED_TRACE(name);
    // Every name gets two numbers, although the registered counts run from 0 to 2. The first
    // number is 1, so os_lock_orientation takes its lock path and does not call the orientation
    // hook.
    const RValue result = Call(name, {test::Real(1), test::Real(1)});
    EXPECT_EQ(result.Kind(), kKindReal);
    EXPECT_EQ(result.val, 0.0);
  }
}

// A lock allows only the current orientation and needs nothing of the game; an unlock asks for
// the game's own allowed orientations. Neither changes anything on this platform.
TEST_F(PlatformBuiltinsTest, OnlyAnOrientationUnlockAsksForTheGamesOrientations) {
  // Static so that the lambda below can count in it without a capture.
  static int asked = 0;
  // The static keeps its value if the test runs again in the same process, for example with
  // --gtest_repeat. Without this reset the second run would start at 2 and fail on its first case.
  asked = 0;
  // Replaces the game's hook with one that counts its calls. It sets just the first of the four
  // flags, and the built-in's answer is expected to be 0 all the same.
  g_InputHooks.allowedOrientations = [](bool allowed[4]) {
    ++asked;
    allowed[0] = true;
  };
  // The counts are running totals, so the order of the cases matters. After 1 and 0.5 the hook has
  // not been called; 0 brings the total to 1 and -1 to 2. So 0.5 still counts as a lock, which it
  // would not if the number were cut down to an integer first, and a negative number counts as an
  // unlock.
  const struct {
    double lock;
    int asked;  // requests for the game's orientations afterwards
  } cases[] = {{1, 0}, {0.5, 0}, {0, 1}, {-1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lock);
    const RValue result = Call("os_lock_orientation", {test::Real(c.lock)});
    EXPECT_EQ(result.Kind(), kKindReal);
    EXPECT_EQ(result.val, 0.0);
    EXPECT_EQ(asked, c.asked);
  }
  // Covers the unlock path with no hook installed: the built-in must do without the game's
  // orientations and still answer 0.
  g_InputHooks.allowedOrientations = nullptr;
  const RValue result = Call("os_lock_orientation", {test::Real(0)});
  EXPECT_EQ(result.val, 0.0) << "an unlock without the hook";
}

// No request is made, so the answer is the same on every call: the id the request list has not
// given yet.
TEST_F(PlatformBuiltinsTest, CloudBuiltinsAnswerTheNextRequestIdWithoutTakingIt) {
  test::Str text("text");
  test::Str description("description");
  // An ASSERT, because the test itself calls the hook further down and a null one would crash the
  // run instead of failing the test. The hook was filled by StartVMWorld in SetUp.
  ASSERT_NE(g_InputHooks.nextAsyncRequestId, nullptr) << "start-up fills the hook";
  // Two calls with nothing between them. If the built-in used up an id each time, the second
  // answer would differ from the first.
  const RValue first = Call("cloud_string_save", {text.v, description.v});
  const RValue second = Call("cloud_string_save", {text.v, description.v});
  EXPECT_EQ(first.Kind(), kKindReal);
  // The hook is asked after both calls and must still give the id they answered, so neither the
  // built-ins nor the hook itself moves the list on.
  EXPECT_EQ(first.val, static_cast<double>(g_InputHooks.nextAsyncRequestId()));
  EXPECT_EQ(second.val, first.val);

  // A fixed number in place of the real list shows that the answer is read from the hook at the
  // time of the call and is not kept from earlier. Both cloud_string_save and cloud_synchronise
  // must give 41.
  g_InputHooks.nextAsyncRequestId = [] { return 41u; };
  EXPECT_EQ(Call("cloud_string_save", {text.v, description.v}).val, 41.0);
  EXPECT_EQ(Call("cloud_synchronise").val, 41.0);
  // The hook may be missing, and the built-in must then answer 0 instead of calling through it.
  // TearDown puts the hook back.
  g_InputHooks.nextAsyncRequestId = nullptr;
  EXPECT_EQ(Call("cloud_synchronise").val, 0.0) << "no list: the first id";
}

TEST_F(PlatformBuiltinsTest, CloudSavesTakeTwoArgumentsOneOfThemAString) {
  test::Str a("a");
  test::Str b("b");
  struct Case {
    const char* what;
    std::vector<RValue> args;
    // The exact message expected, or "" when the arguments are accepted.
    const char* error;
  };
  // The count is judged before the kinds: the empty list has no string in it either, yet the count
  // is what gets reported. With two arguments, one string in either position is enough, so the
  // type error appears only when neither is a string.
  const Case cases[] = {
      {"none", {}, "Illegal argument count"},
      {"one", {a.v}, "Illegal argument count"},
      {"three", {a.v, b.v, a.v}, "Illegal argument count"},
      {"two numbers", {test::Real(1), test::Real(2)}, "Illegal argument type"},
      {"undefined and a number", {test::Undefined(), test::Real(2)}, "Illegal argument type"},
      {"string first", {a.v, test::Real(2)}, ""},
      {"string second", {test::Real(1), b.v}, ""},
      {"two strings", {a.v, b.v}, ""},
  };
  // This capture spans both built-ins and all cases and its text is not compared; it only keeps
  // those lines off the console. The lines themselves are checked in the file lookup test.
  test::ConsoleCapture debug(g_pDebugConsole);  // the missing files' lines
  for (const char* name : {"cloud_file_save", "cloud_string_save"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + ": " + c.what);
      // For cloud_file_save an accepted list may name a file that does not exist. That is no
      // script error, so the expected message is still "".
      EXPECT_EQ(ErrorOfCall(name, c.args), c.error);
    }
  }
}

// The save area's copy is found first, the game's own file next; a file in neither answers 0
// after the missing-file line.
TEST_F(PlatformBuiltinsTest, CloudFileSaveFindsTheFileInTheSaveAreaOrTheGame) {
  // Kept as std::string copies, because the setters below replace the directories and the old
  // values are needed again at the end of the test.
  const std::string savedGame = Sandbox_GetGameDirectory();
  const std::string savedSave = Sandbox_GetSaveDirectory();
  // Two separate directories, so a file can be placed in one without being visible in the other.
  // They are declared before the loop and last until after the sandbox has been pointed back.
  test::TempDir game;
  test::TempDir save;
  Sandbox_SetGameDirectory(game.path().c_str());
  Sandbox_SetSaveDirectory(save.path().c_str());
  // Each file exists in only one of the two directories, so an answer of 41 for both shows that
  // both places are searched.
  test::WriteFile(game.File("shipped.txt"), "shipped");
  test::WriteFile(save.File("saved.txt"), "saved");
  // A fixed id that cannot be mistaken for the 0 of a missing file. The real list might itself
  // give 0 as its next id, and the two outcomes would then look alike.
  g_InputHooks.nextAsyncRequestId = [] { return 41u; };
  const struct {
    const char* file;
    double answer;
    std::string log;
  } cases[] = {
      {"saved.txt", 41, ""},
      {"shipped.txt", 41, ""},
      {"missing.txt", 0, "ERROR!!! :: Failed to open file: missing.txt\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    test::Str file(c.file);
    test::Str description("d");
    // A new capture for each case, so the two files that are found must log nothing and the line
    // for missing.txt is not carried over from another case.
    test::ConsoleCapture debug(g_pDebugConsole);
    const RValue result = Call("cloud_file_save", {file.v, description.v});
    EXPECT_EQ(result.Kind(), kKindReal);
    EXPECT_EQ(result.val, c.answer);
    // The missing-file line carries the name as the script passed it, without either directory in
    // front, so the expected text does not depend on where the temporary directories are.
    EXPECT_EQ(debug.text, c.log);
  }
  // The fixture does not restore the sandbox directories, so this test has to. The checks above
  // are all EXPECTs, which let a failing test run on to these two lines; an ASSERT among them
  // would return early and leave later tests pointing at this test's temporary directories.
  Sandbox_SetGameDirectory(savedGame.c_str());
  Sandbox_SetSaveDirectory(savedSave.c_str());
}

}  // namespace

}  // namespace platform_builtins_test
