// The pre-flight sequence, the flight start, the in-flight state with its pause, and the way
// into the mission-end states when the flight ends or the aircraft is lost.
#include <cstdint>

#include "native/flow.h"
#include "native/flow_states.h"

namespace native {

using namespace states;

namespace {

constexpr uint32_t phase_byte = g::aim_gradual;
constexpr uint32_t player_byte_4 = g::object_table + 4;     // bit 3 picks message 90 over 89
constexpr uint32_t player_byte_124 = g::object_table + 124; // low nibble: the event is not handled yet
constexpr uint32_t player_long_66 = g::object_table + 66;

}  // namespace

void st_22d06();

namespace {

// The key value 2 skips the pre-flight sequence.
bool skip_preflight() {
    if (rd8(g::key_byte) != 2) return false;
    st_22d06();
    return true;
}

}  // namespace

void st_22a58() {
    if (skip_preflight() || !text_done()) return;
    in_flight(1);
    clear_messages();
    wb(g::hud_flag_5ab4f, 1);
    cd(3);
    go(g::st_22a9a);
}

void st_22a9a() {
    if (skip_preflight() || !counted_out()) return;
    wb(g::flag_5aaad, 1);
    go(g::st_22ac8);
}

void st_22ac8() {
    if (skip_preflight() || rd8(phase_byte) != 4) return;
    wb(g::flag_5aaad, 0);
    wb(g::hud_flag_5ab4f, 0);
    cd(2);
    go(g::st_22b04);
}

void st_22b04() {
    if (skip_preflight() || !counted_out()) return;
    in_flight(0);
    if (mission() >= 2) wb(g::flag_5aaad, 1);
    if (mission() == 1) {
        slot(0, 7);
        wb(phase_byte, 5);
        wb(g::hud_flag_5ab4f, 1);
    }
    wb(g::end_flag_5aba5, 0);
    wb(g::text_flag_5aabb, 0);
    go(g::st_22b7c);
}

void st_22b7c() {
    if (skip_preflight()) return;
    if (rd8(g::flag_5aaad) == 0) {
        if (rd8(g::text_status) == 1) in_flight(1);
        return;
    }
    wb(g::flag_5aaad, 0);
    clear_messages();
    wb(g::shot_sound_off, 0);
    wb(g::arm_countdown_5ab2e, 3);
    in_flight(1);
    cd(2);
    if (rd8(g::ready_mode_5ab40) == 3) {
        go(g::st_22c76);
        return;
    }
    go(g::st_22c0a);
    wb(g::briefing_done, 1);
    wb(g::hud_flag_5ab4f, 0);
    wb(phase_byte, 6);
}

void st_22c0a() {
    wb(g::flag_5aaad, 0);
    if (!counted_out()) return;
    in_flight(0);
    slot(0, 75);
    wb(g::text_flag_5aabb, 0);
    go(g::st_22c3e);
}

void st_22c3e() {
    if (rd8(g::briefing_done) != 0) return;
    cd(2);
    in_flight(1);
    clear_messages();
    wb(g::hud_flag_5ab4f, 1);
    wb(g::end_flag_5aba5, 1);
    go(g::st_22c76);
}

void st_22c76() {
    if (!counted_out()) return;
    wb(g::flag_5aaad, 1);
    enable_inflight_systems();
    jsr(0x2D452);  // xform_2d452
    wb(g::flag_5aaae, 0);
    wb(phase_byte, 6);
    wb(g::end_flag_5aba5, 0);
    if (uint8_t(rd8(g::current_mission) - 3) <= 5) {
        if (rd8(g::sample_flags) & 0x10)
            call_c(g::turbine_sound, {8});
        else
            call_c(g::engine_sound_b, {8});  // one argument pushed where the routine reads two
    }
    go(g::st_22d60);
}

void st_22d06() {
    in_flight(1);
    jsr(g::flight_reset_2d526);
    or16(g::command_state, 0x0800);
    jsr(g::routine_36b88);
    wb(g::flag_5ab50, 255);
    wb(phase_byte, 0);
    clear_messages();
    wb(g::game_paused, 0);
    wb(g::flag_5aaad, 0);
    wb(g::hud_flag_5ab4f, 1);
    wb(g::stick_apply_5aaac, 1);
    wb(g::end_flag_5aba5, 0);
    wb(0x5AA80, 0);
    cd(5);
    go(g::st_22dc0);
}

// The flight-start gate.
void st_22d60() {
    if (rd8(g::outside_view) == 0) {
        wb(g::stick_apply_5aaac, 1);
        wb(phase_byte, 0);
        wb(g::end_flag_5aba5, 0);
        wb(0x5AA80, 0);
        cd(5);
        go(g::st_22dc0);
    } else if (rds8(g::game_paused) < 0) {
        cd(2);
        wb(g::result_flag_5ab99, 10);
        go(g::st_23b7e);
    }
}

// The flight message.
void st_22dc0() {
    if (!counted_out()) return;
    in_flight(0);
    // The bit is read when the message is chosen, after the game's routine has run.
    const auto end_text = [] { return (rd8(player_byte_4) & 8) ? 90u : 89u; };
    if (uint8_t(rd8(g::current_mission) - 3) <= 5) {
        uint32_t n = 0;
        if (int32_t(call_c(g::flight_message_395dc)) >= 0) slot(n++, 88);
        slot(n++, end_text());
        slot(n, 0);
    } else if (mission() == 2) {
        wb(g::text_status, 255);
        slot(0, 0);
    } else {
        slot(0, end_text());
        slot(1, 0);
    }
    go(g::st_22e56);
}

// The flight start.
void st_22e56() {
    if (!text_done()) return;
    in_flight(1);
    or16(g::command_state, 0x0040);
    or16(g::view_flags, 0x0100);
    or16(g::simple_horizon_word, 2);
    if (mission() == 2) wb(0x5AA8B, 1);
    refresh_system_time();
    wl(g::flight_start, rd32(g::system_seconds));
    wl(g::touchdown_time, rd32(g::system_seconds));
    ww(g::frame_word, 0);
    cd(3);
    go(g::st_22ee2);
}

void st_22ee2() {
    if (!counted_out()) return;
    wb(0x5AA99, 1);
    jsr(g::flight_go_47d84);
    go(g::st_22f06);
}

void st_23b7e() {
    in_flight(0);
    if (!fade_done()) return;
    slot(0, 38);
    go(g::st_23ba8);
}

// The end of a pause: its length goes into the flight-time bookkeeping.
void st_23ba8() {
    if (rds8(g::game_paused) < 0) return;
    in_flight(1);
    clear_messages();
    wb(g::result_flag_5ab99, 15);
    if (rd8(phase_byte) == 6) {
        go(g::st_22d60);
        return;
    }
    refresh_system_time();
    const uint32_t t = rd32(g::system_seconds), s = rd32(g::flight_time_5abfc);
    wl(g::flight_time_5abfc, t - s);
    wl(g::flight_time_5ac00, rd32(g::flight_time_5ac00) + t - s);
    if (rd32(g::touchdown_time) != 0) wl(g::touchdown_time, rd32(g::touchdown_time) + rd32(g::flight_time_5abfc));
    wl(g::flight_time_5abfc, 0);
    go(g::st_22f06);
}

void st_21cc8() {
    if (!counted_out()) return;
    if (rd8(g::request_flag_5ab23) != 0) {
        in_flight(1);
        clear_messages();
        go(g::st_22d60);
    } else {
        in_flight(0);
        slot(0, 73);
        go(g::st_21d0e);
    }
}

void st_21d0e() {
    if (!text_done() && !key()) return;
    in_flight(1);
    clear_messages();
    go(g::st_22d60);
}

// The in-flight state.
void st_22f06() {
    const uint8_t o = rd8(g::mission_outcome);
    if ((rd16(g::object_table) & 0x200) && (rd8(player_byte_124) & 15) == 0) {
        if (rd8(g::aircraft_lost_flag) != 0) {
            const uint32_t lost = log_record() + 16;
            ww(lost, rd16(lost) + 1u);
            wb(g::pilot_log_changed, 1);
            and16(g::liftoff_flags, 0xFEFF);
            and16(g::command_state, 0xFFBF);
            and16(g::object_table, 0xFDFF);
            if (rd8(g::outside_view) == 0) {
                wb(g::crash_blocked, 1);
                wl(player_long_66, 0);
                wb(g::flash_count, 40);
                for (uint32_t ch = 0; ch < 4; ++ch) stop_sound_channel(ch);
                call_c(g::afterburner_sound, {63, 120});
            }
            go(g::st_238e0);
            return;
        }
        and16(g::object_table, 0xFDFF);
        if (rd16(g::command_state) & 0x100) {
            ww(g::command_word, 0x4021);
            or16(g::command_state, 1);
            and16(g::view_flags, 0xDFFF);
        }
        return;
    }
    if (rds8(g::game_paused) < 0) {
        cd(2);
        wb(g::result_flag_5ab99, 10);
        refresh_system_time();
        wl(g::flight_time_5abfc, rd32(g::system_seconds));
        go(g::st_23b7e);
        return;
    }
    if (o >= 252 && rd8(g::text_flag_5aabb) != 0 && rd8(g::text_status) != 0) {
        if (o == 255) wb(g::mission_outcome, 1);
        else if (o == 254) wb(g::mission_outcome, 2);
        else if (o == 252) wb(g::mission_outcome, 4);
        in_flight(1);
        clear_messages();
        wb(g::end_flag_5aba5, 0);
        wb(g::engine_sound_mode, 254);
        wb(g::flag_5ab50, 255);
        wb(g::game_paused, 0);
        if (rd16(g::view_object_number) != 0) {
            ww(g::view_object_number, 0);
            ww(g::view_object_offset, 0);
            wb(g::outside_view, rd8(g::view_mode_saved));
            if (rd8(g::outside_view) == 0) {
                ww(g::sequence_cancel, 0);
                ww(g::view_rows, 144);
            } else {
                ww(g::sequence_cancel, 50);
                ww(g::view_rows, 167);
            }
            wb(0x5AA9F, 0);
            ww(g::view_word_b, rd16(g::sequence_cancel) * 16u);
            arm_flight_systems_flags();
            wb(0x5ABAA, rd8(0x5AAB6) & 0x7F);
        }
        return;
    }
    if (rd8(g::state_request) == 255) {
        wb(g::state_request, 0);
        wb(g::text_status, 255);
        go(g::st_23a54);
        return;
    }
    if (o == 240) {
        go(g::st_23a54);
        return;
    }
    if (o == 239) {
        go(g::st_23ab0);
        return;
    }
    const bool low_view = rd16(g::view_object_offset) == 0 && rd8(g::outside_view) == 0 &&
                          rds8(g::altitude_byte_5ab81) > 5;
    wb(g::result_flag_5ab99, low_view ? 2 : 15);
}

Registrar native_reg_st_21cc8(g::st_21cc8, "st_21cc8", c_adapter<st_21cc8>, Conv::C, false, false, 0);
Registrar native_reg_st_21d0e(g::st_21d0e, "st_21d0e", c_adapter<st_21d0e>, Conv::C, false, false, 0);
Registrar native_reg_st_22a58(g::st_22a58, "st_22a58", c_adapter<st_22a58>, Conv::C, false, false, 0);
Registrar native_reg_st_22a9a(g::st_22a9a, "st_22a9a", c_adapter<st_22a9a>, Conv::C, false, false, 0);
Registrar native_reg_st_22ac8(g::st_22ac8, "st_22ac8", c_adapter<st_22ac8>, Conv::C, false, false, 0);
Registrar native_reg_st_22b04(g::st_22b04, "st_22b04", c_adapter<st_22b04>, Conv::C, false, false, 0);
Registrar native_reg_st_22b7c(g::st_22b7c, "st_22b7c", c_adapter<st_22b7c>, Conv::C, false, false, 0);
Registrar native_reg_st_22c0a(g::st_22c0a, "st_22c0a", c_adapter<st_22c0a>, Conv::C, false, false, 0);
Registrar native_reg_st_22c3e(g::st_22c3e, "st_22c3e", c_adapter<st_22c3e>, Conv::C, false, false, 0);
Registrar native_reg_st_22c76(g::st_22c76, "st_22c76", c_adapter<st_22c76>, Conv::C, false, false, 0);
Registrar native_reg_st_22d06(g::st_22d06, "st_22d06", c_adapter<st_22d06>, Conv::C, false, false, 0);
Registrar native_reg_st_22d60(g::st_22d60, "st_22d60", c_adapter<st_22d60>, Conv::C, false, false, 0);
Registrar native_reg_st_22dc0(g::st_22dc0, "st_22dc0", c_adapter<st_22dc0>, Conv::C, false, false, 0);
Registrar native_reg_st_22e56(g::st_22e56, "st_22e56", c_adapter<st_22e56>, Conv::C, false, false, 0);
Registrar native_reg_st_22ee2(g::st_22ee2, "st_22ee2", c_adapter<st_22ee2>, Conv::C, false, false, 0);
Registrar native_reg_st_22f06(g::st_22f06, "st_22f06", c_adapter<st_22f06>, Conv::C, false, false, 0);
Registrar native_reg_st_23b7e(g::st_23b7e, "st_23b7e", c_adapter<st_23b7e>, Conv::C, false, false, 0);
Registrar native_reg_st_23ba8(g::st_23ba8, "st_23ba8", c_adapter<st_23ba8>, Conv::C, false, false, 0);

}  // namespace native
