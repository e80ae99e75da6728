// The mission start and the briefing states up to the pre-flight sequence: sounds and set-up of
// the chosen mission, the fade in, the briefing texts and the mission dispatch.
#include <cstdint>

#include "native/flow.h"
#include "native/flow_states.h"

namespace native {

using namespace states;

namespace {

constexpr uint32_t phase_byte = g::no_arm_at_16;

bool mission_3_to_8() { return uint8_t(rd8(g::current_mission) - 3) <= 5; }

void mission_message(uint32_t m, uint32_t s, uint32_t item) { call_c(g::set_mission_message, {m, s, item}); }

void world_origin(uint32_t x, uint32_t y, uint32_t z) {
    m68k::Cpu& c = g_machine->cpu;
    c.d[0] = x;
    c.d[1] = y;
    c.d[2] = z;
    store_world_origin_tail();
}

// A key during the texts of the briefing skips to its end, unless the mission is repeated.
bool skip_briefing() {
    if (rd8(g::request_flag_5ab23) != 0 || !key()) return false;
    in_flight(1);
    clear_messages();
    cd(-1);
    go(g::st_2274c);
    return true;
}

}  // namespace

void st_224ba();

void st_22026() {
    if (!counted_out()) return;
    const int32_t m = mission();
    wb(g::ui_sound_gate, 0);
    stop_sound_channel(0);
    stop_sound_channel(1);
    wl(g::sound_level_65216, 0x3F0000);
    if (m >= 3 && m <= 8) {
        if (rd8(g::sample_flags_2) & 4) {
            call_c(g::play_sample, {35, 0, 40});
            call_c(g::play_sample, {36, 1, 40});
        }
    } else if (rd8(g::sample_flags) & 0x10) {
        call_c(g::turbine_sound, {8});
    } else {
        call_c(g::engine_sound_b, {8, 0x300});
    }
    ww(g::view_rows, 179);
    clear_messages();
    cd(4);
    wb(g::aircraft_left, 3);
    call_c(g::mission_setup_3cf0e);
    wb(g::frame_stop, 0);
    in_flight(1);
    wb(g::arm_countdown_5ab2e, 3);
    wb(g::result_flag_5ab99, rd8(g::fade_level));
    wb(g::palette_request, 2);
    const uint32_t target = rd32(g::fade_target);
    for (uint32_t k = 0; k < 64; k += 4) wl(target + k, 0);
    go(g::st_2253c);
    wb(g::ready_mode_5ab40, 3);
    wb(g::mode_5ab41, 0x11);
    switch (m) {
    case 127:
        wb(g::frame_stop, 1);
        go(g::st_21b5c);
        break;
    case 1:
        world_origin(0x10800000, 0x03000000, 0x10C00000);
        wb(g::aircraft_left, 5);
        go(g::st_22354);
        break;
    case 2:
        ww(g::view_rows, 167);
        wb(g::stick_apply_5aaac, 255);
        jsr(g::mission2_setup_3dc7c);
        wb(g::effects_only, 0);
        wb(g::outside_view, 1);
        wb(phase_byte, 0);
        wb(g::flag_5aaad, 1);
        ww(g::view_object_number, 4);
        ww(g::view_object_offset, 0x800);
        wb(0x5ABAA, 3);
        or16(g::object4_flags_hi, 0x100);
        go(g::st_223ca);
        break;
    case 3:
        wb(g::ready_mode_5ab40, 0);
        break;
    case 125:
        wb(g::aircraft_left, 1);
        ww(g::view_rows, 167);
        wb(g::stick_apply_5aaac, 255);
        wb(g::flag_5aaae, 3);
        wb(g::ready_mode_5ab40, 2);
        enable_inflight_systems();
        jsr(g::mission125_setup_3dc86);
        world_origin(0x0F248000, 0x5000, 0x0FCCF000);
        call_c(g::mission_setup_3cf0e);
        wb(g::effects_only, 0);
        go(g::st_223ca);
        break;
    case 9:
        wb(g::ready_mode_5ab40, 3);
        wb(phase_byte, 0);
        wb(g::effects_only, 0);
        call_c(g::mission_setup_3cf0e);
        begin_flight_reset();
        clear_messages();
        wb(g::end_flag_5aba5, 1);
        in_flight(1);
        ww(g::sequence_cancel, 0);
        ww(g::view_word_b, 0);
        ww(g::view_rows, 144);
        arm_flight_systems_flags();
        wb(g::flag_5ab50, 255);
        wb(g::outside_view, 0);
        go(g::st_22354);
        break;
    default:
        break;
    }
    if (rd8(g::ready_mode_5ab40) == 3) wb(g::mode_5ab41, 0x11);
    jsr(g::scene_update);
}

namespace {

// The fade out shared by several briefing states.
void fade_out() {
    in_flight(0);
    wb(g::result_flag_5ab99, 15);
    wb(g::fade_level, 0);
}

}  // namespace

void st_22354() {
    if (!counted_out()) return;
    fade_out();
    go(g::st_22380);
}

void st_22380() {
    if (!fade_done()) return;
    in_flight(1);
    wb(g::flag_5ab50, 255);
    wb(phase_byte, 4);
    wb(g::end_flag_5aba5, 1);
    cd(5);
    go(g::st_227d0);
}

void st_223ca() {
    if (!counted_out()) return;
    fade_out();
    go(g::st_223f6);
}

void st_223f6() {
    if (!fade_done()) return;
    in_flight(1);
    wb(g::flag_5ab50, 255);
    wb(g::end_flag_5aba5, 1);
    cd(5);
    go(g::st_227d0);
}

void st_2253c() {
    wb(g::end_flag_5aba5, 1);
    if (!counted_out()) return;
    fade_out();
    go(g::st_22570);
}

void st_22570() {
    if (!fade_done()) return;
    in_flight(1);
    wb(g::flag_5ab50, 255);
    wb(g::effects_only, 1);
    wb(g::hud_flag_5ab4f, 1);
    cd(9);
    go(g::st_225b0);
}

void st_225b0() {
    if (skip_briefing() || !counted_out()) return;
    wb(g::hud_flag_5ab4f, 0);
    cd(1);
    go(g::st_2261a);
}

void st_2261a() {
    wb(g::frame_stop, 0);
    if (skip_briefing() || !counted_out()) return;
    in_flight(0);
    if (mission_3_to_8()) {
        const uint32_t m = rd8(g::current_mission);
        slot(0, 91);
        mission_message(m, 1, rd8(log_record() + 18 + m) != 0 ? 1 : 0);
    }
    go(g::st_226fe);
}

void st_226fe() {
    if (!text_done() && !key()) return;
    in_flight(1);
    clear_messages();
    cd(-1);
    wb(g::arm_countdown_5ab2e, 3);
    go(g::st_2274c);
}

void st_2274c() {
    if (!counted_out()) return;
    wb(g::effects_only, 1);
    wb(g::hud_flag_5ab4f, 1);
    cd(1);
    jsr(g::briefing_3db54);
    go(g::st_2277e);
}

void st_2277e() {
    if (!counted_out()) return;
    wb(phase_byte, 2);
    wb(g::flag_5aaad, 1);
    go(g::st_227a4);
}

void st_227a4() {
    if (rd8(phase_byte) != 3) return;
    wb(g::flag_5aaad, 0);
    wb(g::hud_flag_5ab4f, 0);
    cd(2);
    go(g::st_227d0);
}

void st_227d0() {
    if (!counted_out()) return;
    in_flight(0);
    wb(g::end_flag_5aba5, 2);
    cd(3);
    go(g::st_228e2);
}

// The mission dispatch into the pre-flight sequence.
void st_228e2() {
    if (!counted_out()) return;
    go(g::st_22a58);
    const int32_t m = mission();
    if (m == 1) {
        go(g::st_22ac8);
    } else if (m == 2 || m == 125) {
        go(g::st_22430);
    } else if (m >= 3 && m <= 8) {
        slot(0, 93);
        mission_message(uint32_t(m), 1, 3);
        const uint32_t counter = log_record() + 54;
        ww(counter, rd16(counter) + 1u);
        wb(g::log_changed, 1);
    } else if (m == 9) {
        in_flight(1);
        cd(3);
        go(g::st_21cc8);
    }
}

void st_22430() {
    in_flight(1);
    wb(g::flag_5ab50, 255);
    wb(g::end_flag_5aba5, 1);
    cd(5);
    go(g::st_2245a);
}

void st_2245a() {
    if (key()) {
        st_224ba();
        return;
    }
    if (!counted_out()) return;
    in_flight(0);
    if (mission() == 2) {
        slot(0, 9);
    } else {
        slot(0, 10);
        wb(g::end_flag_5aba5, 0);
    }
    go(g::st_224ba);
}

// The end of the briefing of missions 2 and 125.
void st_224ba() {
    if (!text_done() && !key()) return;
    in_flight(1);
    wb(g::flag_5ab50, 255);
    clear_messages();
    wb(g::stick_apply_5aaac, 1);
    wb(g::flag_5aaad, 1);
    wb(g::end_flag_5aba5, 0);
    if (mission() == 125) {
        wb(phase_byte, 6);
        go(g::st_22d60);
        return;
    }
    wb(g::arm_countdown_5ab2e, 3);
    ww(0x65092, 0);
    wb(0x5AA80, 0);
    cd(5);
    go(g::st_22dc0);
}

Registrar native_reg_st_22026(g::st_22026, "st_22026", c_adapter<st_22026>, Conv::C, false, false, 0);
Registrar native_reg_st_22354(g::st_22354, "st_22354", c_adapter<st_22354>, Conv::C, false, false, 0);
Registrar native_reg_st_22380(g::st_22380, "st_22380", c_adapter<st_22380>, Conv::C, false, false, 0);
Registrar native_reg_st_223ca(g::st_223ca, "st_223ca", c_adapter<st_223ca>, Conv::C, false, false, 0);
Registrar native_reg_st_223f6(g::st_223f6, "st_223f6", c_adapter<st_223f6>, Conv::C, false, false, 0);
Registrar native_reg_st_2253c(g::st_2253c, "st_2253c", c_adapter<st_2253c>, Conv::C, false, false, 0);
Registrar native_reg_st_22570(g::st_22570, "st_22570", c_adapter<st_22570>, Conv::C, false, false, 0);
Registrar native_reg_st_225b0(g::st_225b0, "st_225b0", c_adapter<st_225b0>, Conv::C, false, false, 0);
Registrar native_reg_st_2261a(g::st_2261a, "st_2261a", c_adapter<st_2261a>, Conv::C, false, false, 0);
Registrar native_reg_st_226fe(g::st_226fe, "st_226fe", c_adapter<st_226fe>, Conv::C, false, false, 0);
Registrar native_reg_st_2274c(g::st_2274c, "st_2274c", c_adapter<st_2274c>, Conv::C, false, false, 0);
Registrar native_reg_st_2277e(g::st_2277e, "st_2277e", c_adapter<st_2277e>, Conv::C, false, false, 0);
Registrar native_reg_st_227a4(g::st_227a4, "st_227a4", c_adapter<st_227a4>, Conv::C, false, false, 0);
Registrar native_reg_st_227d0(g::st_227d0, "st_227d0", c_adapter<st_227d0>, Conv::C, false, false, 0);
Registrar native_reg_st_228e2(g::st_228e2, "st_228e2", c_adapter<st_228e2>, Conv::C, false, false, 0);
Registrar native_reg_st_22430(g::st_22430, "st_22430", c_adapter<st_22430>, Conv::C, false, false, 0);
Registrar native_reg_st_2245a(g::st_2245a, "st_2245a", c_adapter<st_2245a>, Conv::C, false, false, 0);
Registrar native_reg_st_224ba(g::st_224ba, "st_224ba", c_adapter<st_224ba>, Conv::C, false, false, 0);

}  // namespace native
