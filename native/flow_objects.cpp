// Register-convention routines of the flow that keep object records and flight-state variables:
// object timers and flag bytes, the locked target, the player-ready test, the player's reset and
// set-up, the arming countdowns, the airspeed limits, an object's start parameters and the draw
// buffers. Each leaves registers and memory as the game's routine does: registers not named
// keep their values, flags stand unless a routine sets them, word and byte writes into a
// register keep its upper bits.
#include <cstdint>

#include "native/alu68k.h"
#include "native/flow.h"
#include "native/gmem.h"
#include "native/game.h"
#include "native/native.h"

namespace native {

namespace g = game;
using namespace gmem;
using alu68k::put;
using alu68k::sext_b;
using alu68k::sext_w;

namespace {

m68k::Cpu& cpu() { return g_machine->cpu; }

// Offsets into an ObjectRecord.
constexpr uint32_t kTimer = 80, kRate = 84, kPitchLimit = 86, kSteerLimit = 88, kSteer = 100, kControls = 101,
                   kSpeed = 106;

void negate_rate(uint32_t rec) { ww(rec + kRate, 0u - rd16(rec + kRate)); }

void obj_timer_clear_42690() {
    const uint32_t rec = cpu().a[1];
    ww(rec + kTimer, 0);
    negate_rate(rec);
}

void obj_timer_set_neg_42696() {
    const uint32_t rec = cpu().a[1];
    ww(rec + kTimer, 0xFFFF);
    negate_rate(rec);
}

void obj_timer_force_neg_42682() {
    const uint32_t rec = cpu().a[1];
    const bool running = rd16(rec + kTimer) != 0;
    ww(rec + kTimer, 0xFFFF);
    if (!running) negate_rate(rec);
}

void object_pitch_flags_4136a() {
    m68k::Cpu& c = cpu();
    const uint32_t rec = c.a[1];
    c.d[1] = 0;
    const int32_t v = sext_w(c.d[3]), w = rds16(rec + kPitchLimit);
    uint8_t f;
    if (v < 0)
        f = v < w ? 0x20 : 0;
    else
        f = v > w ? 0x10 : 0;
    const uint8_t n = uint8_t((rd8(rec + kControls) & 3) | f);
    wb(rec + kControls, n);
    c.d[2] = f;
    c.d[1] = put<1>(c.d[1], n);
}

// The speed band of a steering object: 0x80 (slow or fast), | 0x08 or | 0x04 between.
uint8_t speed_band(int32_t s) {
    if (s > 28720) return 0;
    if (s > 14400) return 8;
    if (s > 80) return 4;
    return 0;
}

void object_steer_flags_4120a() {
    m68k::Cpu& c = cpu();
    const uint32_t rec = c.a[1];
    const uint8_t b = rd8(rec + kSteer);
    c.d[2] = put<1>(c.d[2], b & 0x60);
    uint8_t f = 0;
    if ((b & 0x60) != 0x60) {
        bool found = false;
        if (b & 0x80) {
            const uint16_t speed = rd16(rec + kSpeed);
            c.d[2] = put<2>(c.d[2], speed);
            const int32_t s = sext_w(speed);
            if (s > 14400 && s <= 28400) {
                f = 8;
                found = true;
            } else if (s >= 400 && s <= 14400) {
                f = 4;
                found = true;
            }
        }
        if (!found) {
            const int32_t d3 = sext_w(c.d[3]);
            f = d3 == 0 ? 0 : d3 < 0 ? 4 : 8;
        }
        c.d[2] = f;
    } else {
        const int32_t d3 = sext_w(c.d[3]);
        const int32_t limit = rds16(rec + kSteerLimit);
        if (d3 == 0 || (d3 > 0 && limit >= d3) || (d3 < 0 && limit <= d3)) {
            f = 0;
            c.d[2] = 0;
        } else {
            const uint16_t speed = rd16(rec + kSpeed);
            c.d[3] = put<2>(c.d[3], speed);
            f = uint8_t((d3 > 0 ? 0x80 : 0x40) | speed_band(sext_w(speed)));
            c.d[2] = put<1>(c.d[2], f);
        }
    }
    const uint8_t n = uint8_t((rd8(rec + kControls) & 3) | f);
    wb(rec + kControls, n);
    c.d[1] = put<1>(c.d[1], n);
}

void clear_lock_if_gone_36fb8() {
    m68k::Cpu& c = cpu();
    const uint16_t off = rd16(g::locked_target);
    c.d[0] = put<2>(c.d[0], off);
    if (off & 0x8000) return;
    c.a[1] = g::object_table + off;
    if ((rd8(c.a[1] + 1) & 0x40) == 0 || (rd8(c.a[1] + 32) & 0x02) != 0) {
        ww(g::locked_target, 0xFFFF);
        wb(g::lock_flag_5ab60, 0);
        ww(g::lock_word_5ac32, 0xFFFF);
    }
}

// Z set = ready with nothing pending; callers branch on Z.
void player_ready_pred_38baa() {
    m68k::Cpu& c = cpu();
    const uint32_t p = g::object_table;
    c.a[0] = p;
    const uint8_t b4 = rd8(p + 4);
    const bool not_ready = (rd8(p + 33) & 0x01) == 0 || (rd8(p + 3) & 0x80) == 0 ||
                           (rd8(g::ready_mode_5ab40) == 3 ? b4 < 64 : (b4 & 0x04) == 0);
    const bool pending = not_ready || rd16(p + 110) != 0;
    c.d[0] = pending ? 1 : 0;
    c.n = 0;
    c.z = pending ? 0 : 1;
    c.v = 0;
    c.c = 0;
}

// The game's routine saves D4, D7 and A1 below the stack and reloads them: registers end as
// they were, the saved longs stay below A7.
void player_flag(bool set) {
    m68k::Cpu& c = cpu();
    const uint32_t sp = c.a[7] - 12;
    wl(sp, c.d[4]);
    wl(sp + 4, c.d[7]);
    wl(sp + 8, c.a[1]);
    const uint32_t rec = g::object_table + uint32_t(sext_w(rd16(g::current_object_offset)));
    if ((rd8(rec + 3) & 0x80) == 0) {
        const uint8_t b = rd8(rec + 124);
        wb(rec + 124, set ? (b | 0x80u) : (b & 0x7Fu));
    }
}
void player_flag_set_2f11a() { player_flag(true); }
void player_flag_clear_2f124() { player_flag(false); }

void reset_player_object_2d880() {
    m68k::Cpu& c = cpu();
    const uint32_t p = g::object_table;
    c.a[1] = p;
    for (uint32_t o : {108u, 110u, 120u}) ww(p + o, 0);
    for (uint32_t o : {62u, 66u, 70u, 86u}) wl(p + o, 0);
    ww(p + 90, 0);
    wl(p + 80, 0);
    ww(p + 84, 0);
    wb(p + 101, 0);
    wb(p + 43, 9);
    ww(p + 0, rd16(p + 0) & 0x7FFFu);
    wl(0x5AE48, 0);
    wl(0x5AE4C, 0);
    ww(g::command_word, 0);
    ww(0x5ADD6, 0);
    ww(0x5ADDC, 0xFFFF);
}

void setup_player_flight_2d8e0() {
    m68k::Cpu& c = cpu();
    const uint32_t p = g::object_table;
    c.a[0] = p;
    wb(p + 33, rd8(p + 33) & 0xFEu);
    wb(p + 99, 13);

    Regs in;
    for (int i = 0; i < 8; ++i) {
        in.d[i] = c.d[i];
        in.a[i] = c.a[i];
    }
    // call_asm leaves the processor's registers as the routine returned them.
    call_asm(g::player_setup_2f182, in);

    const uint32_t r = c.a[0];
    ww(r, 0x0148);
    ww(r, rd16(r) | 0x1080u);
    ww(r + 126, 0x1400);
    for (uint32_t a : {0x5AB91u, 0x5AB92u, 0x5ABABu, 0x5ABA9u, 0x5AB81u, 0x5AB67u, 0x5ABADu}) wb(a, 0);
    ww(0x5AE3A, 0x7FFF);
    wb(g::engine_upkeep, 1);
    wb(r + 113, 0xFF);
    ww(g::locked_target, 0xFFFF);
    wb(g::lock_flag_5ab60, 0);
    if (rd8(g::mission_outcome) != 0) wb(g::mission_outcome, 4);
}

void refresh_airspeed_limits_399f6() {
    m68k::Cpu& c = cpu();
    if (!(rd32(g::airspeed_clock) & 0x80000000u)) {
        const uint32_t b = rd32(g::airspeed_input);
        uint32_t v;
        if (alu68k::as_signed(b) > 0x7FFF) {
            v = 9999;
        } else {
            // A quotient that does not fit, or a zero divisor, leaves the dividend.
            v = alu68k::divu_w(800000, b).value;
            const int32_t q = sext_w(v);
            if (rds16(g::airspeed_min) > q) ww(g::airspeed_min, uint32_t(q));
            if (rds16(g::airspeed_max) < q) ww(g::airspeed_max, uint32_t(q));
        }
        ww(g::airspeed_value, v);
        c.d[0] = v;
        c.d[1] = b;
    }
    wl(g::airspeed_clock, rd32(g::system_seconds));
    wl(g::airspeed_clock + 4, rd32(g::system_micros));
}

void load_obj_params_388ee() {
    m68k::Cpu& c = cpu();
    const uint32_t rec = c.a[1];
    c.d[0] = uint32_t(rd8(rec + 58)) * 2;
    uint32_t a4 = g::position_table + uint32_t(sext_w(rd16(g::position_table + c.d[0])));
    for (int r = 2; r <= 6; ++r) {
        c.d[r] = uint32_t(sext_w(rd16(a4)));
        a4 += 2;
    }
    c.a[4] = a4;
    ww(rec + 44, c.d[2]);
    ww(rec + 46, c.d[3]);
    ww(rec + 48, c.d[4]);
    ww(rec + 50, c.d[5]);
    wl(rec + 52, c.d[6]);
}

void lookup_scaled_byte_3cfc6() {
    m68k::Cpu& c = cpu();
    c.d[0] = 0;
    const uint8_t m = rd8(g::current_mission);
    c.d[1] = put<1>(c.d[1], m);
    if (m == 126 || m == 127) return;
    c.d[1] = put<2>(c.d[1], uint32_t(sext_b(m)));
    c.a[0] = rd32(g::pilot_log);
    const int32_t v = sext_b(rd8(c.a[0] + 18 + uint32_t(sext_w(c.d[1]))));
    c.d[0] = put<2>(c.d[0], uint32_t(2 * v));
}

void select_hud_buffers_44160() {
    m68k::Cpu& c = cpu();
    c.a[0] = 0x5A966;
    c.a[1] = 0x5A986;
    if (rd16(g::buffer_index) != 0) {
        c.a[0] += 16;
        c.a[1] += 20;
    }
    wl(g::plane_table, c.a[0]);
    wl(g::plane_table + 4, c.a[1]);
}

void clear_four_blocks_4419e() {
    m68k::Cpu& c = cpu();
    const uint32_t table = c.a[1];
    for (int i = 0; i < 4; ++i) c.a[i] = rd32(table + 4 * uint32_t(i));
    for (uint32_t& d : c.d) d = 0;
    c.a[4] = c.a[5] = 0;
    for (int i = 0; i < 4; ++i)
        for (uint32_t k = 0; k < 40; k += 4) wl(c.a[i] + k, 0);
}

}  // namespace

void arm_flight_systems_flags() {
    cpu().d[4] = 3;
    for (uint32_t a : {0x5AB2Fu, 0x5AB2Eu, 0x5AB31u, 0x5AB32u, 0x5AB36u, 0x5AB37u, 0x5AB38u, 0x5AB39u, 0x5AB33u, 0x5AB35u,
                       0x5AB3Bu, 0x5AB3Cu, 0x5AB3Du, 0x5AB34u})
        wb(a, 3);
    if (rd8(g::view_sequence) == 0) {
        ww(0x5ABD0, 0);
        wl(0x5AC10, 0);
    }
}

void arm_flight_systems() {
    ww(g::view_rows, 144);
    arm_flight_systems_flags();
}

Registrar native_reg_refresh_airspeed_limits_399f6(0x399F6, "refresh_airspeed_limits_399f6",
                                                   refresh_airspeed_limits_399f6, Conv::Asm, true, true, 0);
Registrar native_reg_player_ready_pred_38baa(0x38BAA, "player_ready_pred_38baa", player_ready_pred_38baa, Conv::Asm,
                                             true, true, 0);
Registrar native_reg_object_steer_flags_4120a(0x4120A, "object_steer_flags_4120a", object_steer_flags_4120a,
                                              Conv::Asm, true, true, 0);
Registrar native_reg_load_obj_params_388ee(0x388EE, "load_obj_params_388ee", load_obj_params_388ee, Conv::Asm, true,
                                           true, 0);
Registrar native_reg_lookup_scaled_byte_3cfc6(0x3CFC6, "lookup_scaled_byte_3cfc6", lookup_scaled_byte_3cfc6,
                                              Conv::Asm, true, true, 0);
Registrar native_reg_object_pitch_flags_4136a(0x4136A, "object_pitch_flags_4136a", object_pitch_flags_4136a,
                                              Conv::Asm, true, true, 0);
Registrar native_reg_clear_lock_if_gone_36fb8(0x36FB8, "clear_lock_if_gone_36fb8", clear_lock_if_gone_36fb8,
                                              Conv::Asm, true, true, 0);
Registrar native_reg_select_hud_buffers_44160(0x44160, "select_hud_buffers_44160", select_hud_buffers_44160,
                                              Conv::Asm, true, true, 0);
Registrar native_reg_clear_four_blocks_4419e(0x4419E, "clear_four_blocks_4419e", clear_four_blocks_4419e, Conv::Asm,
                                             true, true, 0);
Registrar native_reg_obj_timer_force_neg_42682(0x42682, "obj_timer_force_neg_42682", obj_timer_force_neg_42682,
                                               Conv::Asm, true, true, 0);
Registrar native_reg_obj_timer_clear_42690(0x42690, "obj_timer_clear_42690", obj_timer_clear_42690, Conv::Asm, true,
                                           true, 0);
Registrar native_reg_obj_timer_set_neg_42696(0x42696, "obj_timer_set_neg_42696", obj_timer_set_neg_42696, Conv::Asm,
                                             true, true, 0);
Registrar native_reg_player_flag_set_2f11a(0x2F11A, "player_flag_set_2f11a", player_flag_set_2f11a, Conv::Asm, true,
                                           true, 0);
Registrar native_reg_player_flag_clear_2f124(0x2F124, "player_flag_clear_2f124", player_flag_clear_2f124, Conv::Asm,
                                             true, true, 0);
Registrar native_reg_arm_flight_systems_flags(0x2F02C, "arm_flight_systems_flags", arm_flight_systems_flags,
                                              Conv::Asm, true, true, 0);
Registrar native_reg_arm_flight_systems(0x2F024, "arm_flight_systems", c_adapter<arm_flight_systems>, Conv::C, true,
                                        false, 0);
Registrar native_reg_reset_player_object_2d880(0x2D880, "reset_player_object_2d880", reset_player_object_2d880,
                                               Conv::Asm, true, true, 0);
Registrar native_reg_setup_player_flight_2d8e0(0x2D8E0, "setup_player_flight_2d8e0", setup_player_flight_2d8e0,
                                               Conv::Asm, true, true, 0);

}  // namespace native
