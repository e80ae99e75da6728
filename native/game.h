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



// ---- object renderer and model ops -------------------------------------------------------------

constexpr uint32_t current_object_number = 0x5ACAC;  // word: type of the object being drawn
constexpr uint32_t current_object_offset = 0x5ACAE;  // word: its record offset (slot x 512)
constexpr uint32_t model_mesh = 0x5AD2A;             // long: mesh of the object being drawn
constexpr uint32_t model_ops = 0x5AD2E;              // long: its op stream
constexpr uint32_t unit_shift = 0x5ADB0;             // signed word: shift count of the object's coordinates
constexpr uint32_t draw_colour = 0x5AC4C;            // word: colour-index bits of the next primitive


// ---- scene pipeline, camera ------------------------------------------------------------------

constexpr uint32_t view_object_offset = 0x5ABD6;   // signed word: slot x 512 of the object the view is attached to
constexpr uint32_t object_orientation = 0x92;      // offset in an ObjectRecord: 3 x 3 signed 8.8 words, row order
constexpr uint32_t camera_sector = 0x5AC44;        // words x, z: each << 22 less camera_pos gives the frame offset
constexpr uint32_t eye_offset_vertical = 0x5AD70;  // long: the negated camera height
constexpr uint32_t height_scale_off = 0x5AAD5;     // byte
constexpr uint32_t altitude_scale = 0x5AD3A;       // signed word
constexpr uint32_t sea_colour_flag = 0x5AAA8;      // byte: non-zero takes the water colour from draw_colour
constexpr uint32_t view_rows = 0x5AC7C;            // word: rows of the 3D view minus 1


}  // namespace native::game
