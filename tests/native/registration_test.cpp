// The game natives' registrations: every row the natives' source files register, with its name,
// convention, flags and argument count. The registry of this binary (which holds the game's
// natives and nothing else) must equal the table exactly, and no registration may have replaced
// another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "native/native.h"

namespace {

using native::Conv;

// The rows are filled by position, so the order of the fields is part of the table's format. The
// two bools stand side by side and the compiler does not notice when they are swapped: {true,
// false} is a verifiable routine without a result, such as set_mouse_limits, and {false, true} the
// reverse, such as load_picture. A new field belongs at the end, or every row has to be changed
// with it.
struct Row {
    // The emulated address is the key that pairs a row with its registration. Both lists are
    // walked in ascending address order, so a mistyped address can move a row to another place and
    // set off mismatches on the rows between the two places.
    uint32_t addr;
    // The name has to be spelled exactly as it is registered, including any address suffix. A null
    // name marks the closing row, which is dropped before the comparison.
    const char* name;
    // Every Asm row in the table has returns_value true and nargs 0, so a new Asm row that differs
    // in either is worth a second look. The C rows vary in both.
    Conv conv;
    // This tells whether the native may be compared with its 68000 routine in verify mode. In the
    // pilot log block only reset_flight_log has it, a routine that just writes memory, and the
    // pilot log tests run it in that mode. The routines beside it that read and write the log file
    // have false. Both values occur under both conventions, so the flag cannot be worked out from
    // conv.
    bool verifiable;
    // For a C row this says whether the caller gets a result. check_log_disk has true because its
    // status of 0 to 3 is the return value, while load_flight_log has false and leaves its outcome
    // in globals. save_flight_log has true as well, as the pilot log tests find its status in the
    // low word of D0.
    bool returns_value;
    // The count runs from 0 to 9 in this table, with weapon_sound at the top. Zero on an Asm row
    // does not mean that the routine has no inputs: the math and render routines there have 0 like
    // the rest.
    int nargs;
};

// One block per native source file, in address order within the block.
const Row kRows[] = {
    // ---- startup, main loop, devices ----
    {0x201D0, "load_picture", Conv::C, false, true, 3},
    {0x203D6, "main_", Conv::C, false, false, 0},
    {0x207B6, "close_workbench", Conv::C, false, false, 0},
    {0x2080E, "reuse_splash_planes", Conv::C, false, false, 0},
    {0x208E2, "delay", Conv::C, false, false, 1},
    {0x20FB4, "alloc_text_buffers", Conv::C, false, true, 0},
    {0x27D50, "game_main", Conv::C, false, false, 0},
    {0x27F0C, "setup_display", Conv::C, false, false, 0},
    {0x2822E, "setup_second_buffer", Conv::C, false, false, 0},
    {0x28284, "swap_buffers", Conv::C, false, false, 0},
    {0x283DC, "free_all_sprites", Conv::C, false, false, 0},
    {0x28670, "load_text_tables", Conv::C, false, false, 0},
    {0x28A38, "free_picture_fifth_planes", Conv::C, false, false, 0},
    {0x28A8A, "save_splash_planes", Conv::C, false, false, 0},
    {0x28ADA, "setup_cockpit_planes", Conv::C, false, false, 0},
    {0x28C2C, "or_four_planes", Conv::C, false, false, 6},
    {0x28C82, "copy_bytes", Conv::C, false, false, 3},
    {0x28CB0, "or_bytes", Conv::C, false, false, 3},
    {0x28CE4, "open_keyboard", Conv::C, false, false, 0},
    {0x28E30, "open_timer", Conv::C, false, false, 0},
    {0x28EA4, "open_gameport", Conv::C, false, false, 0},
    {0x2914C, "gameport_set_ctype", Conv::C, false, true, 1},
    {0x291BE, "gameport_set_trigger", Conv::C, false, true, 0},
    {0x2925C, "set_mouse_limits", Conv::C, true, false, 4},
    {0x29284, "init_mouse", Conv::C, false, false, 2},
    {0x295AE, "install_mouse_server", Conv::C, false, false, 0},
    {0x295E4, "remove_mouse_server", Conv::C, false, false, 0},
    {0x295F8, "make_port", Conv::C, false, false, 1},

    // ---- flow ----
    // frame driver, input polling, messages, flow routines, object and coordinate routines
    {0x2112C, "game_frame", Conv::C, false, false, 0},
    {0x2151C, "poll_input", Conv::C, false, false, 0},
    {0x215FE, "stop_all_sounds", Conv::C, false, false, 0},
    {0x21630, "init_game", Conv::C, false, false, 0},
    {0x216C2, "format_hex", Conv::C, true, false, 3},
    {0x21750, "run_game_state", Conv::C, false, false, 0},
    {0x22CE8, "enable_inflight_systems", Conv::C, false, false, 0},
    {0x2346A, "clear_messages", Conv::C, true, false, 0},
    {0x23C24, "load_fade_palette", Conv::C, true, false, 1},
    {0x23C66, "clear_fade_palette", Conv::C, true, false, 0},
    {0x23C9C, "tick_sound_priority", Conv::C, true, false, 0},
    {0x23D08, "post_game_event", Conv::C, true, false, 1},
    {0x25E8C, "mouse_chord_check", Conv::C, true, false, 0},
    {0x28D4A, "fetch_key_byte", Conv::C, true, true, 0},
    {0x28DAE, "read_rawkey", Conv::C, true, true, 0},
    {0x28E5C, "refresh_system_time", Conv::C, false, false, 0},
    {0x29006, "poll_gameport", Conv::C, false, false, 0},
    {0x29074, "sample_joystick", Conv::C, true, false, 0},
    {0x292B4, "mouse_buttons", Conv::C, true, true, 0},
    {0x29C60, "stop_sound_channel", Conv::C, false, false, 1},
    {0x29D82, "play_engine_spool", Conv::C, false, false, 1},
    {0x2D178, "load_rank_from_log", Conv::C, true, false, 0},
    {0x2D190, "save_rank_to_log", Conv::C, true, false, 0},
    {0x2D1A4, "reset_display_state", Conv::C, true, false, 0},
    {0x2D382, "clear_gameplay_flags", Conv::C, true, false, 0},
    {0x2D3B2, "set_sticky_true_flags", Conv::C, true, false, 0},
    {0x2D3CC, "world_origin_2d3cc", Conv::Asm, true, true, 0},
    {0x2D3E0, "world_origin_2d3e0", Conv::Asm, true, true, 0},
    {0x2D3F4, "world_origin_2d3f4", Conv::Asm, true, true, 0},
    {0x2D408, "world_origin_2d408", Conv::Asm, true, true, 0},
    {0x2D41A, "store_world_origin_tail", Conv::Asm, true, true, 0},
    {0x2D452, "xform_2d452", Conv::Asm, true, true, 0},
    {0x2D468, "xform_2d468", Conv::Asm, true, true, 0},
    {0x2D48E, "xform_2d48e", Conv::Asm, true, true, 0},
    {0x2D4A0, "xform_2d4a0", Conv::Asm, true, true, 0},
    {0x2D4A6, "xform_setup_2d4a6", Conv::Asm, true, true, 0},
    {0x2D50A, "begin_flight_reset", Conv::C, false, false, 0},
    {0x2D880, "reset_player_object_2d880", Conv::Asm, true, true, 0},
    {0x2D8E0, "setup_player_flight_2d8e0", Conv::Asm, true, true, 0},
    {0x2E22C, "stick_lo_1", Conv::Asm, true, true, 0},
    {0x2E230, "stick_lo_2", Conv::Asm, true, true, 0},
    {0x2E234, "stick_lo_0_clear", Conv::Asm, true, true, 0},
    {0x2E23A, "stick_lo_0", Conv::Asm, true, true, 0},
    {0x2E268, "stick_v_down", Conv::Asm, true, true, 0},
    {0x2E26C, "stick_v_up", Conv::Asm, true, true, 0},
    {0x2E270, "stick_v_rel", Conv::Asm, true, true, 0},
    {0x2E2B4, "stick_h_right", Conv::Asm, true, true, 0},
    {0x2E2B8, "stick_h_left", Conv::Asm, true, true, 0},
    {0x2E2BC, "stick_h_rel", Conv::Asm, true, true, 0},
    {0x2F024, "arm_flight_systems", Conv::C, true, false, 0},
    {0x2F02C, "arm_flight_systems_flags", Conv::Asm, true, true, 0},
    {0x2F098, "request_effect_2f098", Conv::Asm, true, true, 0},
    {0x2F0B2, "joy_fire_down", Conv::Asm, true, true, 0},
    {0x2F108, "joy_fire_up", Conv::C, true, false, 0},
    {0x2F11A, "player_flag_set_2f11a", Conv::Asm, true, true, 0},
    {0x2F124, "player_flag_clear_2f124", Conv::Asm, true, true, 0},
    {0x2F216, "stub_2f216", Conv::C, true, false, 0},
    {0x2FA6C, "start_text_stream_left", Conv::C, false, false, 0},
    {0x2FA7E, "start_text_stream_right", Conv::C, false, false, 0},
    {0x3000E, "object_eye_offsets_3000e", Conv::Asm, true, true, 0},
    {0x31B34, "obj_cam_delta_31b34", Conv::Asm, true, true, 0},
    {0x36FB8, "clear_lock_if_gone_36fb8", Conv::Asm, true, true, 0},
    {0x388EE, "load_obj_params_388ee", Conv::Asm, true, true, 0},
    {0x38BAA, "player_ready_pred_38baa", Conv::Asm, true, true, 0},
    {0x39510, "set_mission_message", Conv::Asm, true, true, 0},
    {0x397A2, "put_digit_397a2", Conv::Asm, true, true, 0},
    {0x399EE, "dec_if_nonneg_399ee", Conv::Asm, true, true, 0},
    {0x399F6, "refresh_airspeed_limits_399f6", Conv::Asm, true, true, 0},
    {0x3AB16, "obj_persp_correct_3ab16", Conv::Asm, true, true, 0},
    {0x3B462, "table_persp_correct_3b462", Conv::Asm, true, true, 0},
    {0x3CFC6, "lookup_scaled_byte_3cfc6", Conv::Asm, true, true, 0},
    {0x4120A, "object_steer_flags_4120a", Conv::Asm, true, true, 0},
    {0x4136A, "object_pitch_flags_4136a", Conv::Asm, true, true, 0},
    {0x42682, "obj_timer_force_neg_42682", Conv::Asm, true, true, 0},
    {0x42690, "obj_timer_clear_42690", Conv::Asm, true, true, 0},
    {0x42696, "obj_timer_set_neg_42696", Conv::Asm, true, true, 0},
    {0x42D8C, "scale_matrix_rows_42d8c", Conv::Asm, true, true, 0},
    {0x42EBA, "sincos_table_42eba", Conv::Asm, true, true, 0},
    {0x432B8, "angles_to_screen_432b8", Conv::Asm, true, true, 0},
    {0x44160, "select_hud_buffers_44160", Conv::Asm, true, true, 0},
    {0x4419E, "clear_four_blocks_4419e", Conv::Asm, true, true, 0},
    // states, the mission-end scoring and the attract-mode start
    {0x2196A, "st_boot_check", Conv::C, false, false, 0},
    {0x21A78, "st_restart", Conv::C, false, false, 0},
    {0x21A9E, "st_21a9e", Conv::C, false, false, 0},
    {0x21ACC, "st_21acc", Conv::C, false, false, 0},
    {0x21AEA, "st_21aea", Conv::C, false, false, 0},
    {0x21B5C, "st_21b5c", Conv::C, false, false, 0},
    {0x21BA4, "st_21ba4", Conv::C, false, false, 0},
    {0x21BD8, "st_21bd8", Conv::C, false, false, 0},
    {0x21BFC, "start_demo", Conv::C, false, false, 0},
    {0x21CC8, "st_21cc8", Conv::C, false, false, 0},
    {0x21D0E, "st_21d0e", Conv::C, false, false, 0},
    {0x21D38, "st_mission_menu", Conv::C, false, false, 0},
    {0x21E0C, "st_mission_menu_wait", Conv::C, false, false, 0},
    {0x21F8E, "st_flight_log", Conv::C, false, false, 0},
    {0x22026, "st_22026", Conv::C, false, false, 0},
    {0x222D6, "st_222d6", Conv::C, false, false, 0},
    {0x22354, "st_22354", Conv::C, false, false, 0},
    {0x22380, "st_22380", Conv::C, false, false, 0},
    {0x223CA, "st_223ca", Conv::C, false, false, 0},
    {0x223F6, "st_223f6", Conv::C, false, false, 0},
    {0x22430, "st_22430", Conv::C, false, false, 0},
    {0x2245A, "st_2245a", Conv::C, false, false, 0},
    {0x224BA, "st_224ba", Conv::C, false, false, 0},
    {0x2253C, "st_2253c", Conv::C, false, false, 0},
    {0x22570, "st_22570", Conv::C, false, false, 0},
    {0x225B0, "st_225b0", Conv::C, false, false, 0},
    {0x2261A, "st_2261a", Conv::C, false, false, 0},
    {0x226FE, "st_226fe", Conv::C, false, false, 0},
    {0x2274C, "st_2274c", Conv::C, false, false, 0},
    {0x2277E, "st_2277e", Conv::C, false, false, 0},
    {0x227A4, "st_227a4", Conv::C, false, false, 0},
    {0x227D0, "st_227d0", Conv::C, false, false, 0},
    {0x228E2, "st_228e2", Conv::C, false, false, 0},
    {0x22A58, "st_22a58", Conv::C, false, false, 0},
    {0x22A9A, "st_22a9a", Conv::C, false, false, 0},
    {0x22AC8, "st_22ac8", Conv::C, false, false, 0},
    {0x22B04, "st_22b04", Conv::C, false, false, 0},
    {0x22B7C, "st_22b7c", Conv::C, false, false, 0},
    {0x22C0A, "st_22c0a", Conv::C, false, false, 0},
    {0x22C3E, "st_22c3e", Conv::C, false, false, 0},
    {0x22C76, "st_22c76", Conv::C, false, false, 0},
    {0x22D06, "st_22d06", Conv::C, false, false, 0},
    {0x22D60, "st_22d60", Conv::C, false, false, 0},
    {0x22DC0, "st_22dc0", Conv::C, false, false, 0},
    {0x22E56, "st_22e56", Conv::C, false, false, 0},
    {0x22EE2, "st_22ee2", Conv::C, false, false, 0},
    {0x22F06, "st_22f06", Conv::C, false, false, 0},
    {0x231A4, "st_231a4", Conv::C, false, false, 0},
    {0x231D0, "st_231d0", Conv::C, false, false, 0},
    {0x231FC, "st_231fc", Conv::C, false, false, 0},
    {0x234A8, "count_mission_complete", Conv::C, false, false, 0},
    {0x2353C, "st_2353c", Conv::C, false, false, 0},
    {0x23576, "st_23576", Conv::C, false, false, 0},
    {0x2359E, "st_2359e", Conv::C, false, false, 0},
    {0x235D0, "st_235d0", Conv::C, false, false, 0},
    {0x2362A, "st_2362a", Conv::C, false, false, 0},
    {0x236F6, "st_236f6", Conv::C, false, false, 0},
    {0x23712, "st_23712", Conv::C, false, false, 0},
    {0x237F2, "st_237f2", Conv::C, false, false, 0},
    {0x23808, "st_23808", Conv::C, false, false, 0},
    {0x23826, "st_23826", Conv::C, false, false, 0},
    {0x23890, "st_23890", Conv::C, false, false, 0},
    {0x238E0, "st_238e0", Conv::C, false, false, 0},
    {0x23988, "st_23988", Conv::C, false, false, 0},
    {0x239CA, "st_239ca", Conv::C, false, false, 0},
    {0x239F8, "st_239f8", Conv::C, false, false, 0},
    {0x23A3E, "st_23a3e", Conv::C, false, false, 0},
    {0x23A54, "st_23a54", Conv::C, false, false, 0},
    {0x23A8C, "st_23a8c", Conv::C, false, false, 0},
    {0x23AB0, "st_23ab0", Conv::C, false, false, 0},
    {0x23B2C, "st_23b2c", Conv::C, false, false, 0},
    {0x23B7E, "st_23b7e", Conv::C, false, false, 0},
    {0x23BA8, "st_23ba8", Conv::C, false, false, 0},

    // ---- pilot log, missions ----
    {0x21060, "check_log_disk", Conv::C, false, true, 0},
    {0x28474, "write_new_config", Conv::C, false, true, 0},
    {0x284DE, "read_config", Conv::C, false, true, 0},
    {0x2843C, "load_flight_log", Conv::C, false, false, 0},
    {0x2855E, "reset_flight_log", Conv::C, true, false, 0},
    {0x28592, "save_flight_log", Conv::C, false, true, 0},
    {0x3CF0E, "mission_setup_3cf0e", Conv::Asm, false, true, 0},

    // ---- ui_state, sound_api, sound_update ----
    // ui_state
    {0x23D54, "decode_cockpit_command", Conv::C, false, false, 0},
    {0x241F0, "handle_view_toggles", Conv::C, false, false, 0},
    {0x2439A, "leave_disallowed_subview", Conv::C, false, false, 0},
    {0x243FA, "update_heading_alerts", Conv::C, false, false, 0},
    // sound_api, sound_update
    {0x24AA8, "update_sounds", Conv::C, false, false, 0},
    {0x252CE, "rotor_or_engine", Conv::C, false, false, 2},
    {0x25316, "volume_curve", Conv::C, false, true, 1},
    {0x254EE, "scale_5_8", Conv::C, false, true, 1},
    {0x2550A, "wind_volume", Conv::C, false, true, 0},
    {0x29668, "load_ui_samples", Conv::C, false, false, 0},
    {0x296C2, "load_effect_samples", Conv::C, false, false, 0},
    {0x299D2, "load_flight_effects", Conv::C, false, false, 0},
    {0x29C84, "play_sample", Conv::C, false, false, 3},
    {0x29CEE, "play_ui_sound", Conv::C, false, false, 1},
    {0x29DBA, "engine_sound_a", Conv::C, false, false, 2},
    {0x29E4E, "engine_sound_b", Conv::C, false, false, 2},
    {0x29EC6, "engine_slide", Conv::C, false, false, 3},
    {0x29F02, "engine_slide_b", Conv::C, false, false, 3},
    {0x29FA2, "turbine_sound", Conv::C, false, false, 1},
    {0x2A04A, "weapon_sound", Conv::C, false, false, 9},
    {0x2A0E4, "afterburner_sound", Conv::C, false, false, 2},
    {0x2A194, "missile_sound", Conv::C, false, false, 1},
    {0x2A1EE, "warning_sound", Conv::C, false, false, 1},
    {0x2A254, "stop_channel_2", Conv::C, false, false, 0},
    {0x2A260, "flap_sound", Conv::C, false, false, 1},
    {0x2A2F8, "gun_burst_sound", Conv::C, false, false, 2},

    // ---- controls, engine, aim, effects, vertical ----
    {0x24552, "look_angles", Conv::C, false, false, 6},
    {0x25584, "process_control_input", Conv::C, false, false, 0},
    {0x25B82, "relax_toward_zero", Conv::C, false, false, 2},
    {0x25BE6, "elevator_limit", Conv::C, false, false, 1},
    {0x25CB2, "rudder_follow", Conv::C, false, false, 1},
    {0x25CF8, "drive_elevator", Conv::C, false, false, 1},
    {0x25D62, "drive_aileron", Conv::C, false, false, 1},
    {0x25DBC, "drive_rudder", Conv::C, false, false, 1},
    {0x25E36, "add_deflection_trim", Conv::C, false, false, 1},
    {0x25EDC, "update_aircraft_speed", Conv::C, false, false, 1},
    {0x269CE, "ease_word_38", Conv::C, false, false, 1},
    {0x269FA, "damp_word", Conv::C, false, false, 3},
    {0x26A3A, "drag_term", Conv::C, false, true, 0},
    {0x26B16, "update_vertical", Conv::C, false, false, 1},
    {0x27290, "smooth_rate", Conv::C, false, true, 2},
    {0x272E4, "update_effects", Conv::C, false, false, 0},
    {0x27554, "update_slot", Conv::C, false, false, 1},
    {0x277E0, "spawn_slot", Conv::C, false, false, 1},
    {0x27B06, "aim_slot", Conv::C, false, false, 1},
    {0x27C2C, "set_slot_velocity", Conv::C, false, false, 4},

    // ---- math ----
    {0x308CC, "hypot_308cc", Conv::Asm, true, true, 0},
    {0x39B06, "view_sequence_39b06", Conv::Asm, true, true, 0},
    {0x39BBA, "isqrt_39bba", Conv::Asm, true, true, 0},
    {0x39C70, "command_flags_39c70", Conv::Asm, true, true, 0},
    {0x39CB6, "scale_vector_regs_39cb6", Conv::Asm, true, true, 0},
    {0x39CC0, "scale_vector_39cc0", Conv::Asm, true, true, 0},
    {0x39D58, "scale_vector_39d58", Conv::Asm, true, true, 0},
    {0x39DD0, "reset_list_39dd0", Conv::Asm, true, true, 0},
    {0x39DE2, "rotate_append_39de2", Conv::Asm, true, true, 0},
    {0x39E34, "view_pan_39e34", Conv::Asm, true, true, 0},
    {0x39EEC, "rounded_div_39eec", Conv::Asm, true, true, 0},
    {0x39F2E, "bcd_to_bin_39f2e", Conv::Asm, true, true, 0},
    {0x39F74, "bin_to_bcd_39f74", Conv::Asm, true, true, 0},

    // ---- render, ops, sky ----
    {0x32FFA, "op_32ffa", Conv::Asm, true, true, 0},
    {0x33052, "op_33052", Conv::Asm, true, true, 0},
    {0x3309E, "op_3309e", Conv::Asm, true, true, 0},
    {0x335B0, "op_335b0", Conv::Asm, true, true, 0},
    {0x335B4, "op_335b4", Conv::Asm, true, true, 0},
    {0x335D6, "op_335d6", Conv::Asm, true, true, 0},
    {0x335F8, "op_335f8", Conv::Asm, true, true, 0},
    {0x33664, "op_33664", Conv::Asm, true, true, 0},
    {0x33674, "op_33674", Conv::Asm, true, true, 0},
    {0x33682, "op_33682", Conv::Asm, true, true, 0},
    {0x3369A, "op_3369a", Conv::Asm, true, true, 0},
    {0x336D6, "op_336d6", Conv::Asm, true, true, 0},
    {0x33792, "op_33792", Conv::Asm, true, true, 0},
    {0x337EC, "op_337ec", Conv::Asm, true, true, 0},
    {0x33890, "op_33890", Conv::Asm, true, true, 0},
    {0x33B5C, "op_33b5c", Conv::Asm, true, true, 0},
    {0x33F8E, "op_33f8e", Conv::Asm, true, true, 0},
    {0x33FB6, "op_33fb6", Conv::Asm, true, true, 0},
    {0x33FBA, "op_33fba", Conv::Asm, true, true, 0},
    {0x345D0, "op_345d0", Conv::Asm, true, true, 0},
    {0x345DE, "op_345de", Conv::Asm, true, true, 0},
    {0x35054, "op_35054", Conv::Asm, true, true, 0},
    {0x350A2, "op_350a2", Conv::Asm, true, true, 0},
    {0x350CC, "op_350cc", Conv::Asm, true, true, 0},
    {0x350EC, "op_350ec", Conv::Asm, true, true, 0},
    {0x350F2, "op_350f2", Conv::Asm, true, true, 0},
    {0x35118, "op_35118", Conv::Asm, true, true, 0},
    {0x35F44, "op_35f44", Conv::Asm, true, true, 0},
    {0x35F48, "op_35f48", Conv::Asm, true, true, 0},
    // lines, quad fields, constructed quads
    {0x3372C, "op_3372c", Conv::Asm, true, true, 0},
    {0x33734, "op_33734", Conv::Asm, true, true, 0},
    {0x33744, "op_33744", Conv::Asm, true, true, 0},
    {0x33E74, "op_33e74", Conv::Asm, true, true, 0},
    {0x34094, "op_34094", Conv::Asm, true, true, 0},
    {0x341D0, "op_341d0", Conv::Asm, true, true, 0},
    {0x341E2, "op_341e2", Conv::Asm, true, true, 0},
    {0x343B2, "op_343b2", Conv::Asm, true, true, 0},
    {0x343C8, "op_343c8", Conv::Asm, true, true, 0},
    {0x344F8, "op_344f8", Conv::Asm, true, true, 0},
    {0x347EC, "op_347ec", Conv::Asm, true, true, 0},
    {0x34872, "op_34872", Conv::Asm, true, true, 0},
    {0x34968, "op_34968", Conv::Asm, true, true, 0},
    {0x349B6, "op_349b6", Conv::Asm, true, true, 0},
    {0x34A28, "op_34a28", Conv::Asm, true, true, 0},
    {0x34A3C, "op_34a3c", Conv::Asm, true, true, 0},
    {0x34AA8, "op_34aa8", Conv::Asm, true, true, 0},
    {0x34B2A, "op_34b2a", Conv::Asm, true, true, 0},
    {0x34B9E, "op_34b9e", Conv::Asm, true, true, 0},
    {0x34C1C, "op_34c1c", Conv::Asm, true, true, 0},
    {0x34C8C, "op_34c8c", Conv::Asm, true, true, 0},
    {0x34D2A, "op_34d2a", Conv::Asm, true, true, 0},
    {0x34E16, "op_34e16", Conv::Asm, true, true, 0},
    // render: entries, transforms, sky and ground tables, sector offsets
    {0x31C28, "view_offset_31c28", Conv::Asm, true, true, 0},
    {0x31C50, "view_offset_31c50", Conv::Asm, true, true, 0},
    {0x31C8C, "entry_31c8c", Conv::Asm, true, true, 0},
    {0x31C9C, "entry_31c9c", Conv::Asm, true, true, 0},
    {0x31D64, "entry_31d64", Conv::Asm, true, true, 0},
    {0x3223E, "s3223e", Conv::Asm, true, true, 0},
    {0x328EA, "s328ea", Conv::Asm, true, true, 0},
    {0x33120, "sky_ground_33120", Conv::Asm, true, true, 0},
    {0x33140, "sky_ground_33140", Conv::Asm, true, true, 0},
    {0x33160, "table_match_33160", Conv::Asm, true, true, 0},
    {0x3F7E2, "s3f7e2", Conv::Asm, true, true, 0},
    // render: face and side tests, point projection
    {0x32ADC, "native_32adc", Conv::Asm, true, true, 0},
    {0x32AEC, "native_32aec", Conv::Asm, true, true, 0},
    {0x32B92, "native_32b92", Conv::Asm, true, true, 0},
    {0x4389C, "project_4389c", Conv::Asm, true, true, 0},
    {0x438A0, "project_438a0", Conv::Asm, true, true, 0},
    {0x438A8, "project_438a8", Conv::Asm, true, true, 0},
    {0x438AC, "project_438ac", Conv::Asm, true, true, 0},
    {0x438B0, "project_438b0", Conv::Asm, true, true, 0},
    {0x438B4, "project_438b4", Conv::Asm, true, true, 0},
    // render: the distant renderer
    {0x32D64, "entry_32d64", Conv::Asm, true, true, 0},
    {0x32D72, "entry_32d72", Conv::Asm, true, true, 0},
    {0x32F6E, "s32f6e", Conv::Asm, true, true, 0},
    // sky
    {0x42F62, "sky_42f62", Conv::Asm, true, true, 0},
    {0x42F6A, "sky_42f6a", Conv::Asm, true, true, 0},
    // derived vertices, ground shadow, lights, viewer-dependent solids
    {0x33936, "op_33936", Conv::Asm, true, true, 0},
    {0x33B60, "op_33b60", Conv::Asm, true, true, 0},
    {0x33D22, "op_33d22", Conv::Asm, true, true, 0},
    {0x33DE6, "op_33de6", Conv::Asm, true, true, 0},
    {0x34654, "op_34654", Conv::Asm, true, true, 0},
    {0x346A0, "op_346a0", Conv::Asm, true, true, 0},
    {0x34708, "op_34708", Conv::Asm, true, true, 0},
    {0x34754, "op_34754", Conv::Asm, true, true, 0},
    {0x34F76, "op_34f76", Conv::Asm, true, true, 0},
    {0x3513A, "op_3513a", Conv::Asm, true, true, 0},
    {0x351AC, "op_351ac", Conv::Asm, true, true, 0},
    {0x352C4, "op_352c4", Conv::Asm, true, true, 0},
    {0x353BA, "op_353ba", Conv::Asm, true, true, 0},
    {0x35412, "op_35412", Conv::Asm, true, true, 0},
    {0x35594, "op_35594", Conv::Asm, true, true, 0},
    {0x35684, "op_35684", Conv::Asm, true, true, 0},
    {0x35730, "op_35730", Conv::Asm, true, true, 0},
    {0x357D0, "op_357d0", Conv::Asm, true, true, 0},
    {0x357EE, "op_357ee", Conv::Asm, true, true, 0},
    {0x35884, "op_35884", Conv::Asm, true, true, 0},
    {0x35B6C, "op_35b6c", Conv::Asm, true, true, 0},
    {0x35D5C, "op_35d5c", Conv::Asm, true, true, 0},
    {0x35E54, "op_35e54", Conv::Asm, true, true, 0},
    {0x35EFC, "op_35efc", Conv::Asm, true, true, 0},
    {0x35832, "sub_35832", Conv::Asm, true, true, 0},
    {0x352E2, "sub_352e2", Conv::Asm, true, true, 0},
    {0x353D8, "sub_353d8", Conv::Asm, true, true, 0},
    {0x35462, "sub_35462", Conv::Asm, true, true, 0},
    {0x3574C, "sub_3574c", Conv::Asm, true, true, 0},
    {0x35BBC, "sub_35bbc", Conv::Asm, true, true, 0},
    {0x35D78, "sub_35d78", Conv::Asm, true, true, 0},
    {0x35E70, "sub_35e70", Conv::Asm, true, true, 0},
    {0x35F18, "sub_35f18", Conv::Asm, true, true, 0},

    // ---- scene, scenedraw, flight, ground, visibility, view ----
    // scenedraw
    {0x2F220, "camera_position_2f220", Conv::Asm, true, true, 0},
    {0x2FC14, "draw_scene_2fc14", Conv::Asm, true, true, 0},
    // scene
    {0x30064, "scene_build", Conv::Asm, true, true, 0},
    {0x30872, "project_30872", Conv::Asm, true, true, 0},
    // flight
    {0x2F4A6, "camera_position", Conv::Asm, true, true, 0},
    {0x2F596, "view_change_flags", Conv::Asm, false, true, 0},
    {0x2F74E, "nearness_class", Conv::Asm, true, true, 0},
    {0x2F7B8, "scene_update", Conv::Asm, false, true, 0},
    {0x2F9DA, "mark_all_dirty", Conv::Asm, true, true, 0},
    {0x3127C, "scene_expand_3127c", Conv::Asm, true, true, 0},
    {0x39A54, "heading_octant", Conv::Asm, true, true, 0},
    {0x3A310, "stub_3a310", Conv::Asm, true, true, 0},
    {0x3A312, "stub_3a312", Conv::Asm, true, true, 0},
    // ground
    {0x3F284, "terrain_3f284", Conv::Asm, false, true, 0},
    // scenedraw
    // scene
    // visibility
    {0x31494, "visibility_31494", Conv::Asm, true, true, 0},
    // view
    {0x4217C, "view_4217c", Conv::Asm, false, true, 0},
    {0x42B26, "pan_42b26", Conv::Asm, true, true, 0},
    {0x42B50, "pan_42b50", Conv::Asm, true, true, 0},
    {0x42B6E, "two_angles_42b6e", Conv::Asm, true, true, 0},
    {0x42BBE, "three_angles_42bbe", Conv::Asm, true, true, 0},
    {0x42DD6, "sincos_42dd6", Conv::Asm, true, true, 0},

    {0, nullptr, Conv::C, false, false, 0},  // end marker, not a registration
};

// This sits at namespace scope so that the callback, a lambda without captures, can reach it. The
// entries are copies of the definitions, but each copied name still points at the string the
// registration supplied.
std::vector<native::Def> g_registered;
// Collects the registrations that lost their place to another one, in the same way and for the
// same reason as g_registered. It has to end up empty.
std::vector<native::Def> g_replaced;

// The comparison goes by position in two address-sorted lists, so one missing row shifts
// everything after it. If the row for delay (0x208E2) were dropped, index 4 would compare
// alloc_text_buffers with the registered delay, and each later index would be off by one too. The
// final message would then name clear_four_blocks_4419e, the highest address, as not in the table.
// Read the first failing index to find the real cause, not the last message.
TEST(NativeRegistration, RegistryEqualsTheTable) {
    // The vector outlives the test body. When the tests are repeated within one process, entries
    // left from the previous round would double the list and fail the comparison.
    g_registered.clear();
    // The collected list is not sorted afterwards, so this test also requires for_each to visit
    // the registry in ascending address order. A change to that order would fail here even with
    // the right set of natives.
    native::for_each([](const native::Def& d) { g_registered.push_back(d); });
    std::vector<Row> expected;
    // Skips the end marker. Its address 0 would sort to the front, push every real row one place
    // back and bring a null name into the comparison.
    for (const Row& r : kRows)
        if (r.name) expected.push_back(r);
    // The table is grouped by source file, so addresses jump back from block to block: the pilot
    // log rows begin at 0x21060, after flow rows that reach 0x23BA8. Sorting a copy leaves the
    // table free to keep its grouping. Only the address is compared, so two rows with the same
    // address would come out in no particular order.
    std::sort(expected.begin(), expected.end(), [](const Row& a, const Row& b) { return a.addr < b.addr; });

    // The loop runs to the longer of the two lists. Stopping at the shorter one would hide a
    // surplus at the end, such as a new native above the highest address in the table.
    for (size_t i = 0; i < std::max(expected.size(), g_registered.size()); ++i) {
        // The index printed with a failure is the position in the sorted list, not the place of
        // the row in kRows. Use the name or the address to find the row.
        SCOPED_TRACE(i);
        // This has to be a fatal check, because it leaves the test before expected[i] is read past
        // its end. The message may index g_registered: the loop bound is the larger size, so when
        // i has passed the end of one list it is still inside the other.
        ASSERT_LT(i, expected.size()) << "registered but not in the table: " << g_registered[i].name;
        // The same guard for the other direction, with the message taken from the list that still
        // has an entry at i.
        ASSERT_LT(i, g_registered.size()) << "in the table but not registered: " << expected[i].name;
        const Row& e = expected[i];
        const native::Def& d = g_registered[i];
        // From here on the checks are not fatal, so one run shows every field that differs in a
        // row and then goes on to the next. They carry the table's name for the row. When this
        // address check fails, the two sides are different routines and the field mismatches below
        // it say nothing about either.
        EXPECT_EQ(d.addr, e.addr) << e.name;
        // Compares the characters, not the pointers, since the two strings come from different
        // source files and need not share an address. A null name on the registered side counts as
        // a mismatch and does not crash the test.
        EXPECT_STREQ(d.name, e.name);
        EXPECT_EQ(d.conv, e.conv) << e.name;
        // Because the flag is pinned here, turning verification on or off for a native also means
        // editing its row, so such a change cannot slip in unnoticed.
        EXPECT_EQ(d.verifiable, e.verifiable) << e.name;
        EXPECT_EQ(d.returns_value, e.returns_value) << e.name;
        // Only the number of arguments is held against the table. Their order and meaning are not
        // covered by this test.
        EXPECT_EQ(d.nargs, e.nargs) << e.name;
        // The function has no column in the table, so this shows only that there is one. A native
        // registered with the body of another routine would still pass, and finding that is left
        // to the tests of the single natives.
        EXPECT_NE(d.fn, nullptr) << e.name;
    }
}

// The table comparison alone can miss a double registration. If two natives claimed 0x208E2 and
// the one left in the registry were the delay of the table, every row would still match. The
// registrations that were pushed out are therefore looked at on their own.
TEST(NativeRegistration, NoRegistrationReplacesAnother) {
    // Emptied for the same reason as g_registered: a repeated run must not report the finds of the
    // round before.
    g_replaced.clear();
    native::for_each_replaced([](const native::Def& d) { g_replaced.push_back(d); });
    // One non-fatal failure is added for each entry, so a single run lists all the clashes, and an
    // empty list passes. The address is printed in hexadecimal, as the table writes it, so it can
    // be searched for there.
    for (const native::Def& d : g_replaced) ADD_FAILURE() << "replaced: " << d.name << " at " << std::hex << d.addr;
}

// Four states of the flow have no translation: the game's own routines run there.
TEST(NativeRegistration, NoNativeAtTheUntranslatedStates) {
    // The lookup has to match the exact address. 0x22A56 lies just two bytes before st_22a58,
    // which does have a native, so a lookup that accepted a nearby or enclosing routine would fail
    // here. The other three also fall in gaps between registered states: 0x22886 and 0x228B2
    // between st_227d0 and st_228e2, and 0x22A32 between st_228e2 and st_22a58. When one of the
    // four gets a native, it has to leave this list and gain a row in kRows, or one of the two
    // tests fails.
    for (uint32_t addr : {0x22886u, 0x228B2u, 0x22A32u, 0x22A56u})
        EXPECT_EQ(native::find(addr), nullptr) << std::hex << addr;
}

}  // namespace
