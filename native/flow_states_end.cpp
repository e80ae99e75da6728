// How a flight ends: the result texts with the scoring into the pilot log, the loss of an
// aircraft and the game over, the way back to the menu and the attract mode.
//
//   state       waits for                              goes to
//   st_231a4    the countdown                          st_23a54
//   st_231d0    the countdown                          st_231fc
//   st_231fc    the countdown                          st_22f06, with the result's outcome
//   st_238e0    the crash through                      st_23988; st_239f8 after the last aircraft
//   st_23988    -                                      st_239ca
//   st_239ca    the countdown                          st_22f06
//   st_239f8    the countdown                          st_23a3e
//   st_23a3e    the text                               st_restart
//   st_23a54    the text                               st_23a8c
//   st_23a8c    the countdown                          st_restart
//   st_23ab0    the text, or a request                 st_23b2c; st_restart on request 255
//   st_23b2c    the countdown                          st_21a9e
//   st_21a9e    the countdown and the fade             st_21acc
//   st_21acc    the countdown                          st_21aea
//   st_21aea    -                                      st_mission_menu_wait; st_21b5c in the attract mode
//   st_21b5c    the countdown (stepping the screen)    st_21ba4
//   st_21ba4    the countdown and the fade             st_21bd8
//   st_21bd8    the countdown                          st_22d60
#include <cstdint>

#include "native/emu.h"
#include "native/flow.h"
#include "native/flow_states.h"

namespace native {

using namespace states;

void count_mission_complete() {
    Emu m;
    const uint32_t l = log_record(m);
    const int32_t ms = mission(m);
    const int8_t r = int8_t(m.get(g::pilot_rank));
    m.w16(l + pilot_log::rank, uint32_t(int32_t(r)));
    m.w8(l + pilot_log::last_mission, uint32_t(ms));
    // Only missions 1..9 have a count in the record; the special set-ups would reach past it.
    const bool counted = ms >= 1 && ms <= 9;
    if (counted) m.w8(l + pilot_log::last_mission_count, m.u8(l + pilot_log::progress + uint32_t(ms)));
    m.w16(l + pilot_log::missions_completed, m.u16(l + pilot_log::missions_completed) + 1);
    const int8_t rank = int8_t(r + 1);
    m.set(g::pilot_rank, rank > 3 ? 3 : uint8_t(rank));
    if (counted) {
        const uint32_t a = l + pilot_log::progress + uint32_t(ms);
        const int8_t c = int8_t(m.u8(a) + 1);
        m.w8(a, c > 3 ? 3 : uint8_t(c));
    }
    m.set(g::pilot_rank_copy, m.get(g::pilot_rank));
}

// The result of the flight and its scoring.
void st_231fc() {
    Emu m;
    if (!counted_out(m)) return;
    in_flight(m, 0);
    go(m, g::st_22f06);
    clear_messages();
    const uint32_t o = m.get(g::mission_outcome);
    const int32_t ms = mission(m);
    uint32_t p = 0;
    if (o == g::kEndResult1) {
        if (ms >= 3 && ms <= 8) {
            m.call(g::set_mission_message, {uint32_t(ms), 0, 4});
            slot(m, 1, ms == 3 ? 0x8055 : 0x8056);
            p = 2;
        } else if (ms == 9) {
            m.w16(log_record(m) + pilot_log::mission9_done, 1);
            m.call(g::save_flight_log);
            slot(m, 0, 74);
            slot(m, 1, 0x8053);
            m.set(g::repeat_flag, 1);
            m.set(g::mission_outcome, g::kOutcomeGameDone);
            p = 2;
        } else if (ms == 125) {
            slot(m, 0, 72);
            m.set(g::mission_outcome, g::kOutcomeToMenu);
            p = 1;
        } else {
            slot(m, 0, 65);
            p = 1;
        }
    } else if (o == g::kEndResult2) {
        const bool odd = m.get(g::frame_word) & 1;
        uint32_t n = 1;
        switch (ms) {
        case 4: slot(m, 0, odd ? 36 : 37); break;
        case 5:
            slot(m, 0, 44);
            m.set(g::mission_outcome, g::kOutcomeToMenu);
            break;
        case 6: slot(m, 0, 51); break;
        case 7:
            slot(m, 0, 57);
            if (!odd) {
                slot(m, 1, 0x805C);
            } else {
                slot(m, 1, 0x803A);
                m.set(g::mission_outcome, g::kOutcomeToMenu);
            }
            n = 2;
            break;
        default: slot(m, 0, 66); break;
        }
        if (m.get(g::mission_outcome) == g::kOutcomeToMenu) {
            p = n;
        } else {
            // Slot n is left as it is.
            slot(m, n + 1, 0x8056);
            slot(m, n + 2, 0x8053);
            p = n + 3;
        }
    } else if (o == g::kEndResult3 && ms == 4) {
        slot(m, 0, 76);
        m.set(g::mission_outcome, g::kOutcomeToMenu);
        p = 1;
    } else if (o == g::kEndResult4) {
        slot(m, 0, 84);
        slot(m, 1, 0x8053);
        p = 2;
        count_mission_complete();
        m.call(g::save_flight_log);
    }
    slot(m, p, 0);
}

// The end asked for by request 2: text 14 once the countdown is out.
void st_231a4() {
    Emu m;
    if (!counted_out(m)) return;
    in_flight(m, 0);
    slot(m, 0, 14);
    m.set(g::text_status, 0);
    go(m, g::st_23a54);
}

// The result asked for by request 3: frozen, on to the result once the countdown is out.
void st_231d0() {
    Emu m;
    if (!counted_out(m)) return;
    m.set(g::game_paused, 1);
    cd(m, 2);
    go(m, g::st_231fc);
    m.set(g::end_flag_5aba5, 1);
}

// A lost aircraft: once its crash is through, the next one or the game over.
void st_238e0() {
    Emu m;
    if (m.get(g::outside_view) == 0 ? m.get(g::flash_count) != 0
                                    : (m.u16(obj::record(0) + obj::flags01) & obj::kRecordStepW) != 0)
        return;
    m.clr_bits(g::command_state, 0x6000);
    m.clr_bits(g::command_state, g::kCommandPosted);
    m.call(g::aircraft_reset_2d560);
    m.set(g::fade_level_target, 15);
    m.set(g::altitude_byte_5ab81, 0);
    m.set(g::event_flags_5abcc, m.get(g::event_flags_5abcc) & 0xFBFF);
    const int8_t left = int8_t(m.get(g::aircraft_left) - 1);
    m.set(g::aircraft_left, left);
    if (left <= 0) {
        m.call(g::screen_step_4492a);
        cd(m, 5);
        in_flight(m, 0);
        go(m, g::st_239f8);
    } else {
        go(m, g::st_23988);
    }
}

// The next aircraft: the game's view and aircraft resets.
void st_23988() {
    Emu m;
    m.set(g::crash_blocked, 0);
    m.set_bits(g::player_flags, 2);
    if (m.get(g::outside_view) == 0) m.call(g::view_reset_2e662);
    m.call(g::aircraft_reset_2d560);
    cd(m, 5);
    go(m, g::st_239ca);
}

// The next aircraft: back into the flight once the countdown is out.
void st_239ca() {
    Emu m;
    if (!counted_out(m)) return;
    m.set_bits(g::command_state, g::kFlightRunning);
    m.set(g::engine_sound_mode, -2);
    go(m, g::st_22f06);
}

// The game over: text 98 or 99 once the countdown is out.
void st_239f8() {
    Emu m;
    if (!counted_out(m)) return;
    load_fade_palette(g::menu_palette);
    slot(m, 0, m.get(g::mission_mode_2) == 16 ? 98 : 99);
    m.set(g::repeat_flag, 0);
    go(m, g::st_23a3e);
}

// The game over shown: to the menu once its text is through.
void st_23a3e() {
    Emu m;
    if (text_done(m)) go(m, g::st_restart);
}

// The end of a flight: the wait before the menu once the text is through.
void st_23a54() {
    Emu m;
    if (!text_done(m)) return;
    m.clr_bits(g::command_state, 0x6000 | g::kFlightRunning);
    cd(m, 100);
    go(m, g::st_23a8c);
}

// The end of a flight: to the menu once the countdown is out.
void st_23a8c() {
    Emu m;
    if (!counted_out(m)) return;
    m.set(g::state_request, 0);
    m.set(g::mission_outcome, 0);
    go(m, g::st_restart);
}

// After the mission-9 result.
void st_23ab0() {
    Emu m;
    if (text_done(m)) {
        m.clr_bits(g::command_state, 0x6000 | g::kFlightRunning);
        cd(m, 100);
        go(m, g::st_23b2c);
        return;
    }
    switch (m.get(g::state_request)) {
    case 255:
        m.set(g::state_request, 0);
        m.set(g::repeat_flag, 0);
        go(m, g::st_restart);
        break;
    case 1:
        cd(m, -1);
        go(m, g::st_23b2c);
        break;
    default: break;
    }
}

// After the mission-9 result: frozen, the fade out and the return chain.
void st_23b2c() {
    Emu m;
    if (!counted_out(m)) return;
    m.set(g::state_request, 0);
    m.set(g::mission_outcome, 0);
    m.set(g::repeat_flag, 1);
    m.set(g::game_paused, 1);
    cd(m, 3);
    in_flight(m, 0);
    m.set(g::fade_level_target, 0);
    go(m, g::st_21a9e);
}

// The return chain: on once the countdown is out and the fade through.
void st_21a9e() {
    Emu m;
    if (!counted_out(m) || !fade_done(m)) return;
    cd(m, 2);
    go(m, g::st_21acc);
}

// The return chain: in flight again once the countdown is out.
void st_21acc() {
    Emu m;
    if (!counted_out(m)) return;
    in_flight(m, 1);
    go(m, g::st_21aea);
}

void start_demo() {
    Emu m;
    m.set(g::pilot_rank_copy, m.get(g::pilot_rank));
    m.set(g::pilot_rank, 0);
    m.set(g::mission_mode, 3);
    m.set(g::aim_gradual, 0);
    m.set(g::shot_sound_off, 0);
    m.set(g::demo_flag, 1);
    m.call(g::mission_setup_3cf0e);
    m.set(g::current_mission, 3);
    begin_flight_reset();
    clear_messages();
    m.set(g::end_flag_5aba5, 0);
    in_flight(m, 1);
    m.set(g::sequence_cancel, 0);
    m.set(g::view_word_b, 0);
    m.set(g::view_rows, 144);
    arm_flight_systems_flags();
    m.set(g::view_changes, 255);
    cd(m, 1);
}

// Back to the menu, or on to the next demonstration flight.
void st_21aea() {
    Emu m;
    for (uint32_t ch = 0; ch < 4; ++ch) {
        m.w32(g::channel_table + 4 * ch, 0);
        m.call(g::sound_channel_6529c, {ch});
    }
    m.call(g::menu_entry_2d1e6);
    if (mission(m) == 2) m.set(g::current_mission, 125);
    if (m.get(g::input_mode) != 3) {
        m.set(g::input_mode, 0);
        load_fade_palette(g::menu_palette);
        go(m, g::st_mission_menu_wait);
        return;
    }
    m.set(g::game_paused, 1);
    cd(m, 2);
    m.set(g::fade_level_target, 0);
    m.set(g::current_mission, 127);
    go(m, g::st_21b5c);
}

// The attract mode: a demonstration flight once the countdown is out.
void st_21b5c() {
    Emu m;
    if (!counted_out(m)) {
        m.call(g::screen_step_4492a);
        return;
    }
    start_demo();
    m.set(g::input_mode, 3);
    m.set(g::outside_view, 0);
    cd(m, 2);
    m.set(g::fade_level_target, 15);
    m.set(g::fade_level, 0);
    go(m, g::st_21ba4);
}

// The attract mode: on once the countdown is out and the fade through.
void st_21ba4() {
    Emu m;
    if (!counted_out(m)) return;
    in_flight(m, 0);
    if (!fade_done(m)) return;
    cd(m, 2);
    go(m, g::st_21bd8);
}

// The attract mode: unfrozen and in flight once the countdown is out.
void st_21bd8() {
    Emu m;
    if (!counted_out(m)) return;
    m.set(g::game_paused, 0);
    in_flight(m, 1);
    go(m, g::st_22d60);
}

VORN_NATIVE_C(g::st_21a9e, st_21a9e, kNoFlags);
VORN_NATIVE_C(g::st_21acc, st_21acc, kNoFlags);
VORN_NATIVE_C(g::st_21aea, st_21aea, kNoFlags);
VORN_NATIVE_C(g::st_21b5c, st_21b5c, kNoFlags);
VORN_NATIVE_C(g::st_21ba4, st_21ba4, kNoFlags);
VORN_NATIVE_C(g::st_21bd8, st_21bd8, kNoFlags);
VORN_NATIVE_C(g::st_231a4, st_231a4, kNoFlags);
VORN_NATIVE_C(g::st_231d0, st_231d0, kNoFlags);
VORN_NATIVE_C(g::st_238e0, st_238e0, kNoFlags);
VORN_NATIVE_C(g::st_23988, st_23988, kNoFlags);
VORN_NATIVE_C(g::st_239ca, st_239ca, kNoFlags);
VORN_NATIVE_C(g::st_239f8, st_239f8, kNoFlags);
VORN_NATIVE_C(g::st_23a3e, st_23a3e, kNoFlags);
VORN_NATIVE_C(g::st_23a54, st_23a54, kNoFlags);
VORN_NATIVE_C(g::st_23a8c, st_23a8c, kNoFlags);
VORN_NATIVE_C(g::st_23ab0, st_23ab0, kNoFlags);
VORN_NATIVE_C(g::st_23b2c, st_23b2c, kNoFlags);
VORN_NATIVE_C(g::st_231fc, st_231fc, kNoFlags);
VORN_NATIVE_C(g::count_mission_complete, count_mission_complete, kNoFlags);
VORN_NATIVE_C(g::start_demo, start_demo, kNoFlags);

}  // namespace native
