#pragma once
// The game-flow natives that other natives of the flow call as plain functions, not through the
// emulated stack: the per-frame driver's pieces, input polling, messages and palettes, and the
// small flag, sound and flight-state routines the state routines use.
#include <cstdint>

namespace native {

// ---- per-frame driver and state dispatch ----
void game_frame();
void run_game_state();
void init_game();

// ---- input polling ----
void poll_input();
void poll_gameport();
void sample_joystick();

// ---- messages, palettes, text ----
void clear_messages();
void load_fade_palette(uint32_t start);
void clear_fade_palette();
void format_hex(uint32_t dest, uint32_t value, uint32_t width);

// ---- sound, flags, time, events ----
void tick_sound_priority();
void stop_sound_channel(uint32_t channel);
void stop_all_sounds();
void play_engine_spool(uint32_t x);
void set_sticky_true_flags();
void clear_gameplay_flags();
void begin_flight_reset();
void enable_inflight_systems();
void start_text_stream_left();
void start_text_stream_right();
void reset_display_state();
void post_game_event(uint32_t code);
void save_rank_to_log();
void load_rank_from_log();
void refresh_system_time();

// ---- register-convention routines that are also called directly ----
// Works on the processor's registers as the game's routine does (D4 = 3).
void arm_flight_systems_flags();
void arm_flight_systems();
// Reads D0..D2 and leaves them as the game's routine does.
void store_world_origin_tail();

}  // namespace native
