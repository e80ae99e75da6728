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
