// The flow's small routines: the sound-priority tick, stopping sound channels, the engine spool,
// groups of flags set or cleared together, the flight-reset and in-flight steps, the two
// text-stream starts, the display-state reset, the event post, the rank copies, the system time.
#include <cstdint>

#include "amiga/os_layout.h"
#include "native/emu.h"
#include "native/flow.h"
#include "native/game.h"
#include "native/native.h"
#include "native/records.h"

namespace native {

namespace g = game;
namespace os = amiga::os;

namespace {

// The flag groups set or cleared together.
constexpr uint32_t kStickyFlags = 12, kGameplayFlags = 53, kGameplayWords = 52;

// The height-scale request: bit 7 of height_scale_off, the altitude scale 128 and one of the
// arming countdowns at 3. Register convention; registers and flags unchanged.
void request_effect_2f098() {
    Emu m;
    m.set_bits(g::height_scale_off, 0x80);
    m.set(g::altitude_scale, 128);
    // Byte 7 is one of those arm_flight_systems_flags also sets to 3, so this rearms a single
    // countdown and leaves the others running.
    m.w8(g::arm_countdowns + 7, 3);
}

// The game's wait routine of its fatal stop and of several 3D-view routines: nothing to do.
void stub_2f216() {}

}  // namespace

// Runs an eight-tick cycle on one signed byte. From 8, the count reaches 6 (level 4), 4 (level 6),
// 2 (level 4) and 0 (level 134, reload to 8); odd counts up to 7 leave the level alone.
void tick_sound_priority() {
    Emu m;
    const int8_t b = int8_t(m.get(g::sound_countdown) - 1);
    m.set(g::sound_countdown, b);
    if (b <= 0) {
        m.set(g::sound_countdown, 8);
        m.set(g::sound_level, 134);
    } else if (b == 4) {
        m.set(g::sound_level, 6);
    } else if ((b & 3) == 2) {
        // Tested before the range check, so a count above 8 can land here first: 10 sets level 4,
        // and the next tick, at 9, pulls the count back to 8 with level 0.
        m.set(g::sound_level, 4);
    } else if (b > 8) {
        m.set(g::sound_countdown, 8);
        m.set(g::sound_level, 0);
    }
}

// The index is used unchecked to address a table of longs, so channel 3 clears the long at +12.
// The entry is already zero when the game's routine runs.
void stop_sound_channel(uint32_t channel) {
    Emu m;
    m.w32(g::channel_table + 4 * channel, 0);
    m.call(g::sound_channel_6529c, {channel});
}

void stop_all_sounds() {
    for (uint32_t ch = 0; ch < 4; ++ch) stop_sound_channel(ch);
}

void play_engine_spool(uint32_t x) {
    Emu m;
    // Bit 2 gates both samples together; x goes unchanged to each call.
    if ((m.get(g::sample_flags_2) & 0x04) == 0) return;
    m.call(g::play_sample, {35, 0, x});
    m.call(g::play_sample, {36, 1, x});
}

void set_sticky_true_flags() {
    Emu m;
    for (uint32_t k = 0; k < kStickyFlags; ++k) m.w8(g::sticky_flags + k, 1);
}

void clear_gameplay_flags() {
    Emu m;
    for (uint32_t k = 0; k < kGameplayFlags; ++k) m.w8(g::gameplay_flags + k, 0);
    // The index is doubled because these are words: the last one, k = 51, is at +102.
    for (uint32_t k = 0; k < kGameplayWords; ++k) m.w16(g::gameplay_words + 2 * k, 0);
}

void begin_flight_reset() {
    Emu m;
    m.set(g::outside_view, 0);
    m.set(g::aim_state, 0);
    m.set(g::outside_volume_mode, 1);
    // With this and shot_sound_off both 0, the stick entries record the stick but leave
    // player_controls unchanged.
    m.set(g::stick_apply, 1);
    m.call(g::flight_reset_2d526);
}

void enable_inflight_systems() {
    Emu m;
    // The reset has to come first, so that the bits set next are in place when the last routine
    // runs.
    m.call(g::flight_reset_2d526);
    m.set_bits(g::command_state, g::kInflightSystems);
    m.call(g::routine_36b88);
}

// Side and list position are inputs to the shared stream routine, so both are stored before the
// call.
void start_text_stream_left() {
    Emu m;
    m.set(g::text_stream_side, 0);
    m.set(g::list_position, m.get(g::far_list_1_start));
    m.call(g::text_stream_2fa90);
}

void start_text_stream_right() {
    Emu m;
    m.set(g::text_stream_side, 1);
    m.set(g::list_position, m.get(g::far_list_2_start));
    m.call(g::text_stream_2fa90);
}

void reset_display_state() {
    Emu m;
    m.set(g::driver_word_65732, 0xFFFC);
    m.set(g::palette_request, 0);
    m.set(g::log_read_mark, 0);
    m.set(g::fade_level, 15);
    // Level and target get the same value, so they leave here equal.
    m.set(g::fade_level_target, 15);
    m.set(g::end_flag_5aba5, 1);
    m.set(g::display_flag_5aacc, 1);
    m.set(g::mission_mode_2, 0x11);
}

void post_game_event(uint32_t code) {
    Emu m;
    // A code posted while events are disabled is dropped, not kept for later.
    if ((m.get(g::command_state) & g::kEventsEnabled) == 0) return;
    // There is one slot and no queue: a second post overwrites a code not yet taken.
    m.w16(g::command_word, code);
    m.set_bits(g::command_state, g::kCommandPosted);
    // View events (high byte 0x40 or 0x48).
    if ((code & 0xF700) == 0x4000) m.clr_bits(g::view_flags, g::kCommandStepping);
}

void save_rank_to_log() {
    Emu m;
    m.w16(m.get(g::pilot_log) + pilot_log::rank, uint32_t(m.get(g::pilot_rank)));
}

void load_rank_from_log() {
    Emu m;
    // The log holds a word but only its low byte counts: 0x0105 loads as 5.
    const uint32_t rank = m.u16(m.get(g::pilot_log) + pilot_log::rank) & 0xFF;
    m.set(g::pilot_rank, rank);
    m.set(g::pilot_rank_copy, rank);
}

// The one request block is refilled on each call and carries the answer back, so the time is read
// only after the call returns. refresh_airspeed_limits_399f6 copies the stored pair as its clock.
void refresh_system_time() {
    Emu m;
    const uint32_t r = g::timer_request;
    m.w8(r + os::kLnType, os::kNtMessage);
    m.w8(r + os::kLnPri, 0);
    m.w32(r + os::kLnName, 0);
    m.w32(r + os::kMnReplyPort, 0);
    m.w16(r + os::kIoCommand, os::kTrGetSysTime);
    m.call(g::do_io_glue, {r});
    m.set(g::system_seconds, m.u32(r + os::kTvSecs));
    m.set(g::system_micros, m.u32(r + os::kTvMicro));
}

// In this list the routines that reach game code through m.call have kNoFlags, and those that make
// no such call have kVerifiable.
VORN_NATIVE_C(g::tick_sound_priority, tick_sound_priority, kVerifiable);
VORN_NATIVE_C(g::stop_all_sounds, stop_all_sounds, kNoFlags);
VORN_NATIVE_C(g::stop_sound_channel, stop_sound_channel, kNoFlags);
VORN_NATIVE_C(g::play_engine_spool, play_engine_spool, kNoFlags);
VORN_NATIVE_C(g::set_sticky_true_flags, set_sticky_true_flags, kVerifiable);
VORN_NATIVE_C(g::clear_gameplay_flags, clear_gameplay_flags, kVerifiable);
VORN_NATIVE_C(g::begin_flight_reset, begin_flight_reset, kNoFlags);
VORN_NATIVE_C(g::enable_inflight_systems, enable_inflight_systems, kNoFlags);
VORN_NATIVE_ASM(g::request_effect_2f098, request_effect_2f098, kVerifiable | kReturnsValue);
VORN_NATIVE_C(g::start_text_stream_left, start_text_stream_left, kNoFlags);
VORN_NATIVE_C(g::start_text_stream_right, start_text_stream_right, kNoFlags);
VORN_NATIVE_C(g::reset_display_state, reset_display_state, kVerifiable);
VORN_NATIVE_C(g::post_game_event, post_game_event, kVerifiable);
VORN_NATIVE_C(g::save_rank_to_log, save_rank_to_log, kVerifiable);
VORN_NATIVE_C(g::load_rank_from_log, load_rank_from_log, kVerifiable);
VORN_NATIVE_C(g::refresh_system_time, refresh_system_time, kNoFlags);
VORN_NATIVE_C(g::error_wait_2f216, stub_2f216, kVerifiable);

}  // namespace native
