#pragma once
// The game's memory as the natives see it: every variable, table, buffer and routine address a
// native or its tests use, named once. The executable is loaded at $20000, so these are fixed
// 68000 addresses (24-bit, big-endian data). Grouped by the area of the game that owns them;
// names shared by several areas sit in the first group.
#include <cstdint>

namespace native::game {

// ---- shared across areas ---------------------------------------------------------------------

constexpr uint32_t current_state = 0x2A6D4;    // long: address of the state routine to run
constexpr uint32_t state_countdown = 0x5ADCE;  // signed word, counted down before each state call
constexpr uint32_t message_slots = 0x5AA42;
constexpr uint32_t current_mission = 0x5AB9E;  // signed byte
constexpr uint32_t frame_word = 0x5ABD2;       // signed word: the game's frame count
constexpr uint32_t in_flight_flag = 0x5AA8D;   // byte
constexpr uint32_t step_marker = 0x5ADCC;      // word
constexpr uint32_t game_error = 0x5AC96;       // word: error code of the game's fatal stop
constexpr uint32_t object_table = 0x5B47C;     // 16 ObjectRecords of 512 bytes, object 0 the player
constexpr uint32_t object_record_size = 512;
constexpr uint32_t effect_slots = 0x5AF6A;     // 10 EffectSlots of 128 bytes
constexpr uint32_t polygon_buffer = 0x61284;
constexpr uint32_t line_buffer = 0x61886;
constexpr uint32_t view_matrix = 0x5AED0;
constexpr uint32_t draw_state = 0x5A9DE;
constexpr uint32_t camera_pos = 0x5AD5A;       // three longs x, y, z

constexpr uint32_t polygon_38c0c = 0x38C0C;
constexpr uint32_t line_43a56 = 0x43A56;
constexpr uint32_t spawn_object_3d2ea = 0x3D2EA;
constexpr uint32_t error_wait_2f216 = 0x2F216;  // the game's wait routine of its fatal stop

// ---- start-up, main loop, display buffers, devices -------------------------------------------



// ---- per-frame driver, input polling, messages, flow routines --------------------------------

// The frame driver and the state dispatch.
constexpr uint32_t game_frame_2112c = 0x2112C;
constexpr uint32_t state_request = 0x5AB22;      // byte: 255, 1, 2, 3 ask for a fixed state
constexpr uint32_t demo_flag = 0x5AA88;          // byte
constexpr uint32_t request_delay = 0x5AB24;      // signed byte, counted down while not negative
constexpr uint32_t mission_outcome = 0x5AA90;    // signed byte
constexpr uint32_t request_flag_5ab23 = 0x5AB23;  // byte set or cleared on requests
constexpr uint32_t end_flag_5aba5 = 0x5ABA5;     // byte set on request 2, by the display reset
constexpr uint32_t frame_stop = 0x5AAA6;         // byte: while set the frame count stands
constexpr uint32_t result_flag_5ab99 = 0x5AB99;  // byte cleared on request 1
constexpr uint32_t request3_countdown = 0x5ABB8;  // word: countdown taken for request 3
constexpr uint32_t frame_tick = 0x5AAB9;         // byte, +1 every frame
constexpr uint32_t key_byte = 0x5AA9B;           // byte, cleared after every state call
constexpr uint32_t system_secs = 0x5ADEA;        // long: system time, seconds
constexpr uint32_t system_micros = 0x5ADEE;      // long: system time, microseconds
constexpr uint32_t flight_start = 0x5AC0C;       // long: 0 when no flight time is pending
constexpr uint32_t flight_time_5abfc = 0x5ABFC;  // four time-bookkeeping longs of the flight
constexpr uint32_t flight_time_5ac00 = 0x5AC00;
constexpr uint32_t flight_time_5ac04 = 0x5AC04;
constexpr uint32_t flight_time_5ac08 = 0x5AC08;
constexpr uint32_t log_changed = 0x5AABD;        // byte
constexpr uint32_t pilot_log = 0x2D03C;          // long: address of the PilotLogRecord
constexpr uint32_t pilot_rank = 0x5AB9F;         // signed byte
constexpr uint32_t pilot_rank_copy = 0x5ABA0;    // byte
constexpr uint32_t horizon_fill_flag = 0x5AB93;  // byte
constexpr uint32_t sea_colour_flag = 0x5AAA8;    // byte
constexpr uint32_t camera_y = camera_pos + 4;    // signed long
constexpr uint32_t text_stream_side = 0x5AB5D;   // byte: 0 left, 1 right
constexpr uint32_t text_stream_word = 0x5ACA2;   // word, loaded from one of the next two
constexpr uint32_t text_stream_left = 0x5ACA4;
constexpr uint32_t text_stream_right = 0x5ACA6;
constexpr uint32_t effects_only = 0x5AAA5;       // byte: scene not drawn; stick values applied
constexpr uint32_t outside_view = 0x5AA7D;       // byte
constexpr uint32_t arm_countdown_5ab2e = 0x5AB2E;  // signed byte
constexpr uint32_t arm_countdown_5ab2f = 0x5AB2F;  // signed byte: above 0 runs every object routine
constexpr uint32_t view_object_number = 0x5ABD4;  // signed word
constexpr uint32_t view_object_offset = 0x5ABD6;  // signed word: record offset of the viewed object
constexpr uint32_t outside_path_flag = 0x5AAD1;  // byte set on the outside-view path
constexpr uint32_t no_arm_at_16 = 0x5ABA6;       // byte
constexpr uint32_t tail_routines_on = 0x5AAAA;   // byte
constexpr uint32_t input_mode = 0x5AB43;         // byte
constexpr uint32_t task_name_2a410 = 0x2A410;    // the game's task name string

// Routines the frame driver and init_game call by address.
constexpr uint32_t handle_view_toggles = 0x241F0;
constexpr uint32_t update_heading_alerts = 0x243FA;
constexpr uint32_t decode_cockpit_command = 0x23D54;
constexpr uint32_t update_sounds = 0x24AA8;
constexpr uint32_t leave_disallowed_subview = 0x2439A;
constexpr uint32_t update_effects = 0x272E4;
constexpr uint32_t stub_3a312 = 0x3A312;
constexpr uint32_t view_change_flags = 0x2F596;
constexpr uint32_t stub_3a310 = 0x3A310;
constexpr uint32_t view_4217c = 0x4217C;
constexpr uint32_t camera_position = 0x2F4A6;
constexpr uint32_t heading_octant = 0x39A54;
constexpr uint32_t scene_update = 0x2F7B8;
constexpr uint32_t view_sequence_39b06 = 0x39B06;
constexpr uint32_t reset_list_39dd0 = 0x39DD0;
constexpr uint32_t terrain_3f284 = 0x3F284;
constexpr uint32_t draw_scene_2fc14 = 0x2FC14;
constexpr uint32_t draw_order_3add8 = 0x3ADD8;   // D0 not 0: effects before the scene
constexpr uint32_t text_stream_2fa90 = 0x2FA90;  // starts the text stream chosen
constexpr uint32_t text_step_478f2 = 0x478F2;    // the game's text step
constexpr uint32_t wait_69528 = 0x69528;         // one argument
constexpr uint32_t open_timer = 0x28E30;
constexpr uint32_t open_keyboard = 0x28CE4;
constexpr uint32_t open_gameport = 0x28EA4;
constexpr uint32_t find_task_stub = 0x6910C;     // (name) -> task
constexpr uint32_t set_task_pri_stub = 0x69120;  // (task, priority)
constexpr uint32_t init_397e8 = 0x397E8;
constexpr uint32_t load_flight_effects = 0x299D2;
constexpr uint32_t set_mouse_limits = 0x2925C;
constexpr uint32_t init_mouse = 0x29284;
constexpr uint32_t st_boot_check = 0x2196A;
constexpr uint32_t st_restart = 0x21A78;
constexpr uint32_t st_21a9e = 0x21A9E;
constexpr uint32_t st_231a4 = 0x231A4;
constexpr uint32_t st_231d0 = 0x231D0;

// Input polling.
constexpr uint32_t keyboard_request = 0x2A558;   // long: address of the keyboard read request
constexpr uint32_t keyboard_port = 0x2A580;      // long
constexpr uint32_t keyboard_event = 0x2D074;     // long: address of the keyboard event buffer
constexpr uint32_t gameport_request = 0x2D096;   // long
constexpr uint32_t gameport_port = 0x2D0B4;      // long
constexpr uint32_t gameport_event = 0x2D092;     // long: address of the gameport event buffer
constexpr uint32_t pending_key_flag = 0x2A5A6;   // word
constexpr uint32_t pending_key = 0x2D090;        // word; its low byte is the key
constexpr uint32_t button_byte = 0x2A862;        // byte: bit 6 clear = left button
constexpr uint32_t buttons_seen = 0x5AA76;       // word
constexpr uint32_t buttons_latched = 0x5AA78;    // word
constexpr uint32_t mouse_mode = 0x5AAD0;         // byte
constexpr uint32_t command_byte = 0x5AB68;       // byte
constexpr uint32_t latched_input = 0x5AC8E;      // two words latched for the frame
constexpr uint32_t gathered_input = 0x5AC92;     // two words gathered since; fire bits in its high byte
constexpr uint32_t trigger_word = 0x5ABBE;       // word: bit 3 while the gun fires
constexpr uint32_t launch_request = 0x5AAB2;     // byte
constexpr uint32_t fire_125_enable = 0x5AA92;    // byte: bit 7 enables the mission-125 press
constexpr uint32_t gameport_idle = 0x5AB25;      // byte cleared when no gameport message
constexpr uint32_t joy_sample = 0x5AC48;         // word: JOY1DAT as last sampled
constexpr uint32_t stick_v_held = 0x5AB29;       // byte
constexpr uint32_t stick_h_held = 0x5AB2A;       // byte
constexpr uint32_t stick_v_sent = 0x5AB26;       // byte
constexpr uint32_t stick_h_sent = 0x5AB28;       // byte
constexpr uint32_t stick_apply_5aaac = 0x5AAAC;  // byte: with effects_only 0 and this 0 the stick is only recorded
constexpr uint32_t get_msg_stub = 0x691A0;       // (port) -> message
constexpr uint32_t send_io_stub = 0x69224;       // (request)
constexpr uint32_t key_handler_2dad0 = 0x2DAD0;  // (key code)
constexpr uint32_t use_input_2d984 = 0x2D984;    // uses up latched input
constexpr uint32_t chip_joy1dat = 0xDFF00C;
constexpr uint32_t chip_potgor = 0xDFF016;
// Fields of the player's ObjectRecord (object 0) that the input natives read or write.
constexpr uint32_t player_flags = object_table + 2;      // word: bit 3 selects command 119
constexpr uint32_t player_byte_43 = object_table + 43;   // signed byte: above 119 selects 121
constexpr uint32_t player_weapon = object_table + 99;    // byte: high nibble the weapon class
constexpr uint32_t player_controls = object_table + 101;  // byte: the control bits
constexpr uint32_t player_present = object_table + 114;  // long
constexpr uint32_t player_busy = object_table + 124;     // byte: low nibble, weapon busy
constexpr uint32_t object4_flags_hi = object_table + 4 * object_record_size + 2;

// Messages, palettes and text.
constexpr uint32_t text_origin = 0x5AA36;        // long
constexpr uint32_t text_status = 0x5AAD8;        // byte
constexpr uint32_t mission_message_offsets = 0x540E2;  // words, one per mission from 3 on
constexpr uint32_t mission_message_ids = 0x54006;
constexpr uint32_t fade_target = 0x5A958;        // long: address of 32 colour words
constexpr uint32_t palette_request = 0x5AB9C;    // byte

// Sound, flags, time and events.
constexpr uint32_t sound_countdown = 0x5AB88;    // signed byte
constexpr uint32_t sound_level = 0x5AB86;        // byte
constexpr uint32_t channel_table = 0x65128;      // four 4-byte entries
constexpr uint32_t sound_channel_6529c = 0x6529C;  // (channel)
constexpr uint32_t play_sample = 0x29C84;        // (sample, channel, x)
constexpr uint32_t sample_flags_2 = 0x5AE52;     // byte
constexpr uint32_t sticky_flags = 0x5AA7C;       // 12 bytes set together
constexpr uint32_t gameplay_flags = 0x5AA88;     // 53 bytes cleared together
constexpr uint32_t gameplay_words = 0x5ABB8;     // 52 words cleared together
constexpr uint32_t event_flags = 0x5ABC4;        // word
constexpr uint32_t event_flags_2 = 0x5ABC6;      // word
constexpr uint32_t command_word = 0x5ADD8;       // word
constexpr uint32_t height_scale_off = 0x5AAD5;   // byte
constexpr uint32_t altitude_scale = 0x5AD3A;     // word
constexpr uint32_t flight_reset_2d526 = 0x2D526;
constexpr uint32_t routine_36b88 = 0x36B88;
constexpr uint32_t driver_word_65732 = 0x65732;
constexpr uint32_t timer_request = 0x2D04C;      // the game's timerequest
constexpr uint32_t do_io_stub = 0x69210;         // (request)

// Object and flight-state routines.
constexpr uint32_t current_object_offset = 0x5ACAE;  // word
constexpr uint32_t locked_target = 0x5ACB8;      // word: record offset, negative for none
constexpr uint32_t lock_flag_5ab60 = 0x5AB60;    // byte
constexpr uint32_t lock_word_5ac32 = 0x5AC32;    // word
constexpr uint32_t ready_mode_5ab40 = 0x5AB40;   // byte
constexpr uint32_t player_setup_2f182 = 0x2F182;  // leaves the record in A0
constexpr uint32_t view_rows = 0x5AC7C;          // word
constexpr uint32_t arm_guard_5aab8 = 0x5AAB8;    // byte
constexpr uint32_t airspeed_clock = 0x5ADF2;     // two longs: system time at the last refresh
constexpr uint32_t airspeed_input = 0x5AE02;     // long
constexpr uint32_t airspeed_value = 0x5ADDE;     // word
constexpr uint32_t airspeed_min = 0x5ADE0;       // signed word
constexpr uint32_t airspeed_max = 0x5ABD8;       // signed word
constexpr uint32_t position_table = 0x3DDC8;
constexpr uint32_t plane_table = 0x5A9AE;        // two longs
constexpr uint32_t hud_buffer_index = 0x5A964;   // word

// Coordinates and transforms.
constexpr uint32_t world_origin = 0x5AF36;       // three longs
constexpr uint32_t world_offset = 0x5AF2A;       // three longs, the negated origin
constexpr uint32_t xform_result = 0x5AF4E;       // three longs
constexpr uint32_t fixed_matrix_5af06 = 0x5AF06;
constexpr uint32_t view_setup_422d2 = 0x422D2;
constexpr uint32_t matrix_scales = 0x5AD36;      // two words, then altitude_scale
constexpr uint32_t sine_table = 0x538E8;
constexpr uint32_t edge_table = 0x60C84;
constexpr uint32_t camera_sector = 0x5AC44;      // two words
constexpr uint32_t eye_height = 0x5AE34;         // long
constexpr uint32_t eye_valid = 0x5ABB3;          // byte

// ---- pilot log, states, mission set-up -------------------------------------------------------



// ---- cockpit command, view keys, sound -------------------------------------------------------



// ---- flight model, object record ---------------------------------------------------------------



// ---- arithmetic --------------------------------------------------------------------------------



// ---- object renderer and model ops -------------------------------------------------------------



// ---- scene pipeline, camera ------------------------------------------------------------------



}  // namespace native::game
