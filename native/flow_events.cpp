// The flow's small routines: the sound-priority tick, stopping sound channels, the engine spool,
// groups of flags set or cleared together, the flight-reset and in-flight steps, the two
// text-stream starts, the display-state reset, the event post, the rank copies, the system time.
#include <cstdint>

#include "native/flow.h"
#include "native/gmem.h"
#include "native/game.h"
#include "native/native.h"

namespace native {

namespace g = game;
using namespace gmem;

namespace {

// The timerequest fields the refresh fills and reads (AmigaOS layout).
constexpr uint32_t kTrLnType = 8, kTrLnPri = 9, kTrLnName = 10, kTrReplyPort = 14, kTrCommand = 28;
constexpr uint32_t kTrSecs = 32, kTrMicro = 36;
constexpr uint8_t kNtMessage = 5;
constexpr uint16_t kTrGetSysTime = 10;

// Register convention; registers and flags unchanged.
void request_effect_2f098() {
    wb(g::height_scale_off, rd8(g::height_scale_off) | 0x80u);
    ww(g::altitude_scale, 128);
    wb(0x5AB35, 3);
}

void stub_2f216() {}

}  // namespace

void tick_sound_priority() {
    const int8_t b = int8_t(rd8(g::sound_countdown) - 1u);
    wb(g::sound_countdown, uint8_t(b));
    if (b <= 0) {
        wb(g::sound_countdown, 8);
        wb(g::sound_level, 134);
    } else if (b == 4) {
        wb(g::sound_level, 6);
    } else if ((b & 3) == 2) {
        wb(g::sound_level, 4);
    } else if (b > 8) {
        wb(g::sound_countdown, 8);
        wb(g::sound_level, 0);
    }
}

void stop_sound_channel(uint32_t channel) {
    wl(g::channel_table + 4 * channel, 0);
    call_c(g::sound_channel_6529c, {channel});
}

void stop_all_sounds() {
    for (uint32_t ch = 0; ch < 4; ++ch) stop_sound_channel(ch);
}

void play_engine_spool(uint32_t x) {
    if ((rd8(g::sample_flags_2) & 0x04) == 0) return;
    call_c(g::play_sample, {35, 0, x});
    call_c(g::play_sample, {36, 1, x});
}

void set_sticky_true_flags() {
    for (uint32_t a = g::sticky_flags; a <= 0x5AA87; ++a) wb(a, 1);
}

void clear_gameplay_flags() {
    for (uint32_t a = g::gameplay_flags; a <= 0x5AABC; ++a) wb(a, 0);
    for (uint32_t a = g::gameplay_words; a <= 0x5AC1E; a += 2) ww(a, 0);
}

void begin_flight_reset() {
    wb(g::outside_view, 0);
    wb(0x5AA9E, 0);
    wb(0x5AAAD, 1);
    wb(g::stick_apply_5aaac, 1);
    call_c(g::flight_reset_2d526);
}

void enable_inflight_systems() {
    call_c(g::flight_reset_2d526);
    ww(g::command_state, rd16(g::command_state) | 0x0800u);
    call_c(g::routine_36b88);
}

void start_text_stream_left() {
    wb(g::text_stream_side, 0);
    ww(g::text_stream_word, rd16(g::text_stream_left));
    call_c(g::text_stream_2fa90);
}

void start_text_stream_right() {
    wb(g::text_stream_side, 1);
    ww(g::text_stream_word, rd16(g::text_stream_right));
    call_c(g::text_stream_2fa90);
}

void reset_display_state() {
    ww(g::driver_word_65732, 0xFFFC);
    wb(g::palette_request, 0);
    wb(0x5AACD, 0);
    wb(0x5AB98, 15);
    wb(g::result_flag_5ab99, 15);
    wb(g::end_flag_5aba5, 1);
    wb(0x5AACC, 1);
    wb(0x5AB41, 0x11);
}

void post_game_event(uint32_t code) {
    if ((rd16(g::command_state) & 0x0100) == 0) return;
    ww(g::command_word, code);
    ww(g::command_state, rd16(g::command_state) | 1u);
    // View events (high byte 0x40 or 0x48).
    if ((code & 0xF700) == 0x4000) ww(g::view_flags, rd16(g::view_flags) & 0xDFFFu);
}

void save_rank_to_log() { ww(rd32(g::pilot_log) + 2, uint16_t(int16_t(rds8(g::pilot_rank)))); }

void load_rank_from_log() {
    const uint8_t rank = uint8_t(rd16(rd32(g::pilot_log) + 2));
    wb(g::pilot_rank, rank);
    wb(g::pilot_rank_copy, rank);
}

void refresh_system_time() {
    const uint32_t r = g::timer_request;
    wb(r + kTrLnType, kNtMessage);
    wb(r + kTrLnPri, 0);
    wl(r + kTrLnName, 0);
    wl(r + kTrReplyPort, 0);
    ww(r + kTrCommand, kTrGetSysTime);
    call_c(g::do_io_glue, {r});
    wl(g::system_seconds, rd32(r + kTrSecs));
    wl(g::system_micros, rd32(r + kTrMicro));
}

Registrar native_reg_tick_sound_priority(0x23C9C, "tick_sound_priority", c_adapter<tick_sound_priority>, Conv::C,
                                         true, false, 0);
Registrar native_reg_stop_all_sounds(0x215FE, "stop_all_sounds", c_adapter<stop_all_sounds>, Conv::C, false, false,
                                     0);
Registrar native_reg_stop_sound_channel(0x29C60, "stop_sound_channel", c_adapter<stop_sound_channel>, Conv::C, false,
                                        false, 1);
Registrar native_reg_play_engine_spool(0x29D82, "play_engine_spool", c_adapter<play_engine_spool>, Conv::C, false,
                                       false, 1);
Registrar native_reg_set_sticky_true_flags(0x2D3B2, "set_sticky_true_flags", c_adapter<set_sticky_true_flags>,
                                           Conv::C, true, false, 0);
Registrar native_reg_clear_gameplay_flags(0x2D382, "clear_gameplay_flags", c_adapter<clear_gameplay_flags>, Conv::C,
                                          true, false, 0);
Registrar native_reg_begin_flight_reset(0x2D50A, "begin_flight_reset", c_adapter<begin_flight_reset>, Conv::C, false,
                                        false, 0);
Registrar native_reg_enable_inflight_systems(0x22CE8, "enable_inflight_systems", c_adapter<enable_inflight_systems>,
                                             Conv::C, false, false, 0);
Registrar native_reg_request_effect_2f098(0x2F098, "request_effect_2f098", request_effect_2f098, Conv::Asm, true,
                                          true, 0);
Registrar native_reg_start_text_stream_left(0x2FA6C, "start_text_stream_left", c_adapter<start_text_stream_left>,
                                            Conv::C, false, false, 0);
Registrar native_reg_start_text_stream_right(0x2FA7E, "start_text_stream_right", c_adapter<start_text_stream_right>,
                                             Conv::C, false, false, 0);
Registrar native_reg_reset_display_state(0x2D1A4, "reset_display_state", c_adapter<reset_display_state>, Conv::C,
                                         true, false, 0);
Registrar native_reg_post_game_event(0x23D08, "post_game_event", c_adapter<post_game_event>, Conv::C, true, false, 1);
Registrar native_reg_save_rank_to_log(0x2D190, "save_rank_to_log", c_adapter<save_rank_to_log>, Conv::C, true, false,
                                      0);
Registrar native_reg_load_rank_from_log(0x2D178, "load_rank_from_log", c_adapter<load_rank_from_log>, Conv::C, true,
                                        false, 0);
Registrar native_reg_refresh_system_time(0x28E5C, "refresh_system_time", c_adapter<refresh_system_time>, Conv::C,
                                         false, false, 0);
Registrar native_reg_stub_2f216(0x2F216, "stub_2f216", c_adapter<stub_2f216>, Conv::C, true, false, 0);

}  // namespace native
