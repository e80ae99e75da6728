// How a flight ends: the result texts with the scoring into the pilot log, the loss of an
// aircraft and the game over, the way back to the menu and the attract mode.
#include <cstdint>

#include "native/flow.h"
#include "native/flow_states.h"

namespace native {

using namespace states;

namespace {

constexpr uint32_t phase_byte = g::no_arm_at_16;

void save_log() { call_c(g::save_flight_log); }

}  // namespace

void count_mission_complete() {
    const uint32_t l = log_record();
    const int32_t m = mission();
    const int8_t r = rds8(g::pilot_rank);
    ww(l + 2, uint32_t(int32_t(r)));
    wb(l + 6, uint32_t(m));
    // Only missions 1..9 have a count in the record; the special set-ups would reach past it.
    const bool counted = m >= 1 && m <= 9;
    if (counted) wb(l + 7, rd8(l + 18 + uint32_t(m)));
    ww(l + 56, rd16(l + 56) + 1u);
    const int8_t rank = int8_t(r + 1);
    wb(g::pilot_rank, rank > 3 ? 3 : uint8_t(rank));
    if (counted) {
        const uint32_t a = l + 18 + uint32_t(m);
        const int8_t c = int8_t(rd8(a) + 1);
        wb(a, c > 3 ? 3 : uint8_t(c));
    }
    wb(g::pilot_rank_copy, rd8(g::pilot_rank));
}

// The result of the flight and its scoring.
void st_231fc() {
    if (!counted_out()) return;
    in_flight(0);
    go(g::st_22f06);
    clear_messages();
    const int8_t o = rds8(g::mission_outcome);
    const int32_t m = mission();
    uint32_t p = 0;
    if (o == -1) {
        if (m >= 3 && m <= 8) {
            call_c(g::set_mission_message, {uint32_t(m), 0, 4});
            slot(1, m == 3 ? 0x8055 : 0x8056);
            p = 2;
        } else if (m == 9) {
            ww(log_record(), 1);
            save_log();
            slot(0, 74);
            slot(1, 0x8053);
            wb(g::request_flag_5ab23, 1);
            wb(g::mission_outcome, 239);
            p = 2;
        } else if (m == 125) {
            slot(0, 72);
            wb(g::mission_outcome, 240);
            p = 1;
        } else {
            slot(0, 65);
            p = 1;
        }
    } else if (o == -2) {
        const bool odd = rd16(g::frame_word) & 1;
        uint32_t n = 1;
        switch (m) {
        case 4: slot(0, odd ? 36 : 37); break;
        case 5:
            slot(0, 44);
            wb(g::mission_outcome, 240);
            break;
        case 6: slot(0, 51); break;
        case 7:
            slot(0, 57);
            if (!odd) {
                slot(1, 0x805C);
            } else {
                slot(1, 0x803A);
                wb(g::mission_outcome, 240);
            }
            n = 2;
            break;
        default: slot(0, 66); break;
        }
        if (rd8(g::mission_outcome) == 240) {
            p = n;
        } else {
            // Slot n is left as it is.
            slot(n + 1, 0x8056);
            slot(n + 2, 0x8053);
            p = n + 3;
        }
    } else if (o == -3 && m == 4) {
        slot(0, 76);
        wb(g::mission_outcome, 240);
        p = 1;
    } else if (o == -4) {
        slot(0, 84);
        slot(1, 0x8053);
        p = 2;
        count_mission_complete();
        save_log();
    }
    slot(p, 0);
}

void st_231a4() {
    if (!counted_out()) return;
    in_flight(0);
    slot(0, 14);
    wb(g::text_status, 0);
    go(g::st_23a54);
}

void st_231d0() {
    if (!counted_out()) return;
    wb(g::frame_stop, 1);
    cd(2);
    go(g::st_231fc);
    wb(g::end_flag_5aba5, 1);
}

// A lost aircraft: once its crash is through, the next one or the game over.
void st_238e0() {
    if (rd8(g::outside_view) == 0 ? rd8(g::flash_count) != 0 : (rd16(g::object_table) & 0x400) != 0) return;
    and16(g::event_flags, 0x9FFF);
    and16(g::event_flags, 0xFFFE);
    jsr(g::aircraft_reset_2d560);
    wb(g::result_flag_5ab99, 15);
    wb(g::altitude_byte_5ab81, 0);
    and16(g::event_flags_5abcc, 0xFBFF);
    const int8_t left = int8_t(rd8(g::aircraft_left) - 1);
    wb(g::aircraft_left, uint8_t(left));
    if (left <= 0) {
        jsr(g::screen_step_4492a);
        cd(5);
        in_flight(0);
        go(g::st_239f8);
    } else {
        go(g::st_23988);
    }
}

void st_23988() {
    wb(g::crash_blocked, 0);
    or16(g::player_flags, 2);
    if (rd8(g::outside_view) == 0) jsr(g::view_reset_2e662);
    jsr(g::aircraft_reset_2d560);
    cd(5);
    go(g::st_239ca);
}

void st_239ca() {
    if (!counted_out()) return;
    or16(g::event_flags, 0x0040);
    wb(g::engine_sound_mode, 254);
    go(g::st_22f06);
}

void st_239f8() {
    if (!counted_out()) return;
    load_fade_palette(g::menu_palette);
    slot(0, rd8(g::mode_5ab41) == 16 ? 98 : 99);
    wb(g::request_flag_5ab23, 0);
    go(g::st_23a3e);
}

void st_23a3e() {
    if (text_done()) go(g::st_restart);
}

void st_23a54() {
    if (!text_done()) return;
    and16(g::event_flags, 0x9FBF);
    cd(100);
    go(g::st_23a8c);
}

void st_23a8c() {
    if (!counted_out()) return;
    wb(g::state_request, 0);
    wb(g::mission_outcome, 0);
    go(g::st_restart);
}

// After the mission-9 result.
void st_23ab0() {
    if (text_done()) {
        and16(g::event_flags, 0x9FBF);
        cd(100);
        go(g::st_23b2c);
        return;
    }
    switch (rd8(g::state_request)) {
    case 255:
        wb(g::state_request, 0);
        wb(g::request_flag_5ab23, 0);
        go(g::st_restart);
        break;
    case 1:
        cd(-1);
        go(g::st_23b2c);
        break;
    default:
        break;
    }
}

void st_23b2c() {
    if (!counted_out()) return;
    wb(g::state_request, 0);
    wb(g::mission_outcome, 0);
    wb(g::request_flag_5ab23, 1);
    wb(g::frame_stop, 1);
    cd(3);
    in_flight(0);
    wb(g::result_flag_5ab99, 0);
    go(g::st_21a9e);
}

void st_21a9e() {
    if (!counted_out() || !fade_done()) return;
    cd(2);
    go(g::st_21acc);
}

void st_21acc() {
    if (!counted_out()) return;
    in_flight(1);
    go(g::st_21aea);
}

void start_demo() {
    wb(g::pilot_rank_copy, rd8(g::pilot_rank));
    wb(g::pilot_rank, 0);
    wb(g::ready_mode_5ab40, 3);
    wb(phase_byte, 0);
    wb(g::effects_only, 0);
    wb(g::demo_flag, 1);
    call_c(g::mission_setup_3cf0e);
    wb(g::current_mission, 3);
    begin_flight_reset();
    clear_messages();
    wb(g::end_flag_5aba5, 0);
    in_flight(1);
    ww(g::sequence_cancel, 0);
    ww(g::view_word_b, 0);
    ww(g::view_rows, 144);
    arm_flight_systems_flags();
    wb(g::flag_5ab50, 255);
    cd(1);
}

// Back to the menu, or on to the next demonstration flight.
void st_21aea() {
    for (uint32_t ch = 0; ch < 4; ++ch) {
        wl(g::channel_table + 4 * ch, 0);
        call_c(g::sound_channel_6529c, {ch});
    }
    jsr(g::menu_entry_2d1e6);
    if (mission() == 2) wb(g::current_mission, 125);
    if (rd8(g::input_mode) != 3) {
        wb(g::input_mode, 0);
        load_fade_palette(g::menu_palette);
        go(g::st_mission_menu_wait);
        return;
    }
    wb(g::frame_stop, 1);
    cd(2);
    wb(g::result_flag_5ab99, 0);
    wb(g::current_mission, 127);
    go(g::st_21b5c);
}

void st_21b5c() {
    if (!counted_out()) {
        jsr(g::screen_step_4492a);
        return;
    }
    start_demo();
    wb(g::input_mode, 3);
    wb(g::outside_view, 0);
    cd(2);
    wb(g::result_flag_5ab99, 15);
    wb(g::fade_level, 0);
    go(g::st_21ba4);
}

void st_21ba4() {
    if (!counted_out()) return;
    in_flight(0);
    if (!fade_done()) return;
    cd(2);
    go(g::st_21bd8);
}

void st_21bd8() {
    if (!counted_out()) return;
    wb(g::frame_stop, 0);
    in_flight(1);
    go(g::st_22d60);
}

Registrar native_reg_st_21a9e(g::st_21a9e, "st_21a9e", c_adapter<st_21a9e>, Conv::C, false, false, 0);
Registrar native_reg_st_21acc(g::st_21acc, "st_21acc", c_adapter<st_21acc>, Conv::C, false, false, 0);
Registrar native_reg_st_21aea(g::st_21aea, "st_21aea", c_adapter<st_21aea>, Conv::C, false, false, 0);
Registrar native_reg_st_21b5c(g::st_21b5c, "st_21b5c", c_adapter<st_21b5c>, Conv::C, false, false, 0);
Registrar native_reg_st_21ba4(g::st_21ba4, "st_21ba4", c_adapter<st_21ba4>, Conv::C, false, false, 0);
Registrar native_reg_st_21bd8(g::st_21bd8, "st_21bd8", c_adapter<st_21bd8>, Conv::C, false, false, 0);
Registrar native_reg_st_231a4(g::st_231a4, "st_231a4", c_adapter<st_231a4>, Conv::C, false, false, 0);
Registrar native_reg_st_231d0(g::st_231d0, "st_231d0", c_adapter<st_231d0>, Conv::C, false, false, 0);
Registrar native_reg_st_238e0(g::st_238e0, "st_238e0", c_adapter<st_238e0>, Conv::C, false, false, 0);
Registrar native_reg_st_23988(g::st_23988, "st_23988", c_adapter<st_23988>, Conv::C, false, false, 0);
Registrar native_reg_st_239ca(g::st_239ca, "st_239ca", c_adapter<st_239ca>, Conv::C, false, false, 0);
Registrar native_reg_st_239f8(g::st_239f8, "st_239f8", c_adapter<st_239f8>, Conv::C, false, false, 0);
Registrar native_reg_st_23a3e(g::st_23a3e, "st_23a3e", c_adapter<st_23a3e>, Conv::C, false, false, 0);
Registrar native_reg_st_23a54(g::st_23a54, "st_23a54", c_adapter<st_23a54>, Conv::C, false, false, 0);
Registrar native_reg_st_23a8c(g::st_23a8c, "st_23a8c", c_adapter<st_23a8c>, Conv::C, false, false, 0);
Registrar native_reg_st_23ab0(g::st_23ab0, "st_23ab0", c_adapter<st_23ab0>, Conv::C, false, false, 0);
Registrar native_reg_st_23b2c(g::st_23b2c, "st_23b2c", c_adapter<st_23b2c>, Conv::C, false, false, 0);
Registrar native_reg_st_231fc(g::st_231fc, "st_231fc", c_adapter<st_231fc>, Conv::C, false, false, 0);
Registrar native_reg_count_mission_complete(g::count_mission_complete, "count_mission_complete",
                                            c_adapter<count_mission_complete>, Conv::C, false, false, 0);
Registrar native_reg_start_demo(g::start_demo, "start_demo", c_adapter<start_demo>, Conv::C, false, false, 0);

}  // namespace native
