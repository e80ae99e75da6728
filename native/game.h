#pragma once
// The game's memory as the natives see it: every variable, table, buffer and routine address a
// native or its tests use, named once. The executable is loaded at $20000, so these are fixed
// 68000 addresses (24-bit, big-endian data). Grouped by the area of the game that owns them;
// names shared by several areas sit in the first group.
#include <cstdint>

namespace native::game {

// ---- shared across areas ---------------------------------------------------------------------

constexpr uint32_t current_state = 0x2A6D4;    // long: address of the state routine to run
constexpr uint32_t state_countdown = 0x5ABB8;  // word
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



// ---- pilot log, states, mission set-up -------------------------------------------------------



// ---- cockpit command, view keys, sound -------------------------------------------------------



// ---- flight model, object record ---------------------------------------------------------------

constexpr uint32_t current_object_number = 0x5ACAC;  // signed word: slot being processed
constexpr uint32_t current_object_offset = 0x5ACAE;  // word: slot x 512
constexpr uint32_t current_object = 0x2A6D8;         // long: address of its record
constexpr uint32_t view_object_number = 0x5ABD4;     // signed word
constexpr uint32_t view_object_offset = 0x5ABD6;     // word
constexpr uint32_t mark_slots = 0x5D47C;             // right after slot 15

// control input and surfaces
constexpr uint32_t response_table_first = 0x527C0;   // words: command for input magnitude k
constexpr uint32_t response_table_other = 0x5283C;
constexpr uint32_t indicator_flags = 0x5AE48;        // long; its low byte holds the fuel levels and warning
constexpr uint32_t sound_events = 0x5AE4C;           // 4 bytes
constexpr uint32_t afterburner_note = 0x5AB36;       // byte: 2 on fuel out and afterburner changes
constexpr uint32_t warning_word = 0x5ABE8;           // signed word
constexpr uint32_t commanded_elevator = 0x5AE56;     // words: this frame's commands
constexpr uint32_t commanded_aileron = 0x5AE58;
constexpr uint32_t commanded_rudder = 0x5AE5A;
constexpr uint32_t missile_sound = 0x2A194;

// speed and drag
constexpr uint32_t engine_value = 0x5AA70;           // signed word: player's engine value
constexpr uint32_t engine_target = 0x5AA74;          // word
constexpr uint32_t engine_upkeep = 0x5AAD0;          // byte: player's engine values kept
constexpr uint32_t engine_byte = 0x5AB68;            // byte
constexpr uint32_t engine_sound_mode = 0x5ABA8;      // signed byte
constexpr uint32_t engine_boost_count = 0x5AA8F;     // signed byte
constexpr uint32_t simple_horizon_word = 0x5ABCA;    // word: bit 14 overspeed, bit 1 stopped
constexpr uint32_t drag_reference = 0x5A9F2;         // long: reference altitude, also the height ceiling
constexpr uint32_t speed_follow_3ac1c = 0x3AC1C;     // game routine after the speed step

// aiming
constexpr uint32_t atan_table = 0x52E00;             // words: angle of tangent i/256, 3600 to the turn
constexpr uint32_t sine_table = 0x538E8;
constexpr uint32_t aim_pitch = 0x5ADB8;              // word
constexpr uint32_t aim_heading = 0x5ADBA;            // word
constexpr uint32_t aim_gradual = 0x5ABA6;            // byte: turn gradually even on a first call
constexpr uint32_t aim_state = 0x5AA9E;              // byte: 0 the next call snaps

// effect slots
constexpr uint32_t effect_slot_size = 128;
constexpr uint32_t current_effect_slot = 0x2A6DC;    // long
constexpr uint32_t launch_request = 0x5AB83;         // byte: 1 kind B, other non-zero kind A
constexpr uint32_t live_shot_a = 0x5AB84;            // byte: n + 1 of the slot
constexpr uint32_t live_shot_b = 0x5AB85;
constexpr uint32_t trigger_word = 0x5ABBE;           // word: bit 3 trigger held
constexpr uint32_t game_paused = 0x5AAA6;            // byte
constexpr uint32_t lifetimes_held = 0x5AAB5;         // byte
constexpr uint32_t shot_sound_off = 0x5AAA5;         // byte
constexpr uint32_t sample_flags = 0x5AE53;           // byte: bit 5 burst sound
constexpr uint32_t gun_note = 0x5AB3B;               // byte: 3 at every gun shot
constexpr uint32_t pilot_log_changed = 0x5AABD;      // byte
constexpr uint32_t pilot_log = 0x2D03C;              // long: the PilotLogRecord
constexpr uint32_t firing_object = 0x5ACB0;          // word
constexpr uint32_t aim_vector = 0x5AD4A;             // 3 longs
constexpr uint32_t effects_first_44098 = 0x44098;
constexpr uint32_t afterburner_sound = 0x2A0E4;
constexpr uint32_t gun_burst_sound = 0x2A2F8;
constexpr uint32_t slot_move_3ae9e = 0x3AE9E;        // D0 non-zero: the shot hit something
constexpr uint32_t table_persp_correct_3b462 = 0x3B462;
constexpr uint32_t slot_end_41578 = 0x41578;
constexpr uint32_t slot_b_4150c = 0x4150C;
constexpr uint32_t slot_gun_41484 = 0x41484;

// vertical motion
constexpr uint32_t nose_axis = 0x5AD98;              // 3 words
constexpr uint32_t vertical_control = 0x5AA97;       // byte
constexpr uint32_t fine_scale = 0x5AA98;             // byte
constexpr uint32_t touchdown_time = 0x5AC04;         // long: seconds
constexpr uint32_t ground_time = 0x5AC08;            // long: seconds
constexpr uint32_t system_seconds = 0x5ADEA;         // long
constexpr uint32_t liftoff_flags = 0x5ABC2;          // word: bit 8
constexpr uint32_t rolling_flags = 0x5AE4E;          // byte: bit 1
constexpr uint32_t crash_blocked = 0x5AB92;          // byte
constexpr uint32_t mission_outcome = 0x5AA90;        // byte
constexpr uint32_t detail_state = 0x650C2;           // word: the landing object's offset
constexpr uint32_t refresh_system_time = 0x28E5C;
constexpr uint32_t ground_contact_3f842 = 0x3F842;
constexpr uint32_t stopped_2f156 = 0x2F156;
constexpr uint32_t player_flag_set_2f11a = 0x2F11A;



// ---- arithmetic --------------------------------------------------------------------------------

constexpr uint32_t ratio_table = 0x30930;       // words: length factor of a right triangle, 1/16384 units
constexpr uint32_t object_eye_range = 0x5AE38;  // word: range word of object_eye_state
constexpr uint32_t isqrt_input = 0x5AE5C;       // long
constexpr uint32_t isqrt_result = 0x5AE60;      // word
constexpr uint32_t div_dividend = 0x5ADC4;      // long: of the rounded division
constexpr uint32_t div_divisor = 0x5ADC8;       // word
constexpr uint32_t div_result = 0x5ADCA;        // word
constexpr uint32_t bcd_binary = 0x5AE16;        // long: binary side of the BCD conversions
constexpr uint32_t bcd_packed = 0x5AE1A;        // 4 bytes: eight packed decimal digits
constexpr uint32_t digit_weights = 0x39FAA;     // 8 longs, most significant digit first
constexpr uint32_t scaled_vector = 0x5AD44;     // 3 words x, y, z left by the vector scaler
constexpr uint32_t point_list_ptr = 0x5ACC2;    // long: where the next rotated point goes
constexpr uint32_t point_list = 0x635B0;        // start of the rotated-point list
constexpr uint32_t point_list_count = 0x5B47A;  // word: cleared with the list
constexpr uint32_t point_matrix = 0x5AEF4;      // 9 words: rows 0 and 2 rotate the points
constexpr uint32_t outside_view = 0x5AA7D;      // byte: outside view mode
constexpr uint32_t pan_angle = 0x5AD8C;         // word: pan of the outside view
constexpr uint32_t pan_heading = 0x5AD8E;       // word: view heading of the outside view
constexpr uint32_t pan_control = 0x5AB26;       // byte: step the pan; bit 5 decreasing
constexpr uint32_t heading_control = 0x5AB28;   // byte: step the heading; bit 3 decreasing
constexpr uint32_t view_sequence = 0x5AAB8;     // byte: number of the running view sequence, 0 none
constexpr uint32_t sequence_cancel = 0x5AC7E;   // word: magnitude above 14 cancels a sequence
constexpr uint32_t sequence_table = 0x39ADE;    // 8-byte entries: step-count byte address, step table
constexpr uint32_t sequence_step = 0x5AB87;     // byte: index of the next step
constexpr uint32_t command_state = 0x5ABC4;     // word: bit 0 command pending, bit 10 sequence on
constexpr uint32_t view_rows = 0x5AC7C;         // word: rows of the 3D view minus 1
constexpr uint32_t step_value = 0x5ABD0;        // word: the current sequence step
constexpr uint32_t step_offset = 0x5AC10;       // long: step value x 40
constexpr uint32_t command_word = 0x5ADD8;      // word
constexpr uint32_t view_flags = 0x5ABC6;        // word: bit 6 of its high byte freezes the speed
constexpr uint32_t arm_flight_systems_flags = 0x2F02C;

constexpr uint32_t hypot_308cc = 0x308CC;
constexpr uint32_t isqrt_39bba = 0x39BBA;
constexpr uint32_t rounded_div_39eec = 0x39EEC;
constexpr uint32_t bcd_to_bin_39f2e = 0x39F2E;
constexpr uint32_t bin_to_bcd_39f74 = 0x39F74;
constexpr uint32_t scale_vector_regs_39cb6 = 0x39CB6;
constexpr uint32_t scale_vector_39cc0 = 0x39CC0;
constexpr uint32_t scale_vector_39d58 = 0x39D58;
constexpr uint32_t reset_list_39dd0 = 0x39DD0;
constexpr uint32_t rotate_append_39de2 = 0x39DE2;
constexpr uint32_t command_flags_39c70 = 0x39C70;
constexpr uint32_t view_pan_39e34 = 0x39E34;
constexpr uint32_t view_sequence_39b06 = 0x39B06;



// ---- object renderer and model ops -------------------------------------------------------------



// ---- scene pipeline, camera ------------------------------------------------------------------



}  // namespace native::game
