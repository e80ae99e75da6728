// Register-convention routines of the flow that keep object records and flight-state variables:
// object timers and flag bytes, the locked target, the player-ready test, the player's reset and
// set-up, the arming countdowns, the airspeed limits, an object's start parameters and the draw
// buffers. Each leaves registers and memory as the game's routine does: registers not named
// keep their values, flags stand unless a routine sets them, word and byte writes into a
// register keep its upper bits.
#include <cstdint>

#include "native/alu68k.h"
#include "native/emu.h"
#include "native/flow.h"
#include "native/game.h"
#include "native/native.h"
#include "native/records.h"

namespace native {

namespace g = game;

namespace {

// Offsets into an ObjectRecord as the steering and timer routines read them.
constexpr uint32_t kTimer = 80, kRate = 84, kPitchLimit = 86, kSteerLimit = 88, kSteer = 100, kControls = 101,
                   kSpeed = 106;

void negate_rate(Emu& m, uint32_t rec) { m.w16(rec + kRate, 0u - m.u16(rec + kRate)); }

// The timer word of the record at A1 cleared, its rate negated.
void obj_timer_clear_42690() {
    Emu m;
    const uint32_t rec = m.a(1);
    m.w16(rec + kTimer, 0);
    negate_rate(m, rec);
}

// The timer word of the record at A1 set to -1, its rate negated.
void obj_timer_set_neg_42696() {
    Emu m;
    const uint32_t rec = m.a(1);
    m.w16(rec + kTimer, 0xFFFF);
    negate_rate(m, rec);
}

// The timer word of the record at A1 set to -1; the rate negated only when the timer was 0.
void obj_timer_force_neg_42682() {
    Emu m;
    const uint32_t rec = m.a(1);
    const bool running = m.u16(rec + kTimer) != 0;
    m.w16(rec + kTimer, 0xFFFF);
    if (!running) negate_rate(m, rec);
}

// The pitch control bits of the record at A1 from D3.w against its pitch limit.
void object_pitch_flags_4136a() {
    Emu m;
    const uint32_t rec = m.a(1);
    m.d(1) = 0;
    const int32_t v = m.sw(3), w = m.s16(rec + kPitchLimit);
    uint8_t f;
    if (v < 0) f = v < w ? 0x20 : 0;
    else f = v > w ? 0x10 : 0;
    const uint8_t n = uint8_t((m.u8(rec + kControls) & 3) | f);
    m.w8(rec + kControls, n);
    m.d(2) = f;
    m.set_b(1, n);
}

// The speed band of a steering object: 0x80 (slow or fast), | 0x08 or | 0x04 between.
uint8_t speed_band(int32_t s) {
    if (s > 28720) return 0;
    if (s > 14400) return 8;
    if (s > 80) return 4;
    return 0;
}

// The steering control bits of the record at A1 from its steering byte, its speed and D3.w.
void object_steer_flags_4120a() {
    Emu m;
    const uint32_t rec = m.a(1);
    const uint8_t b = uint8_t(m.u8(rec + kSteer));
    m.set_b(2, b & 0x60);
    uint8_t f = 0;
    if ((b & 0x60) != 0x60) {
        bool found = false;
        if (b & 0x80) {
            const uint32_t speed = m.u16(rec + kSpeed);
            m.set_w(2, speed);
            const int32_t s = alu68k::sext_w(speed);
            if (s > 14400 && s <= 28400) {
                f = 8;
                found = true;
            } else if (s >= 400 && s <= 14400) {
                f = 4;
                found = true;
            }
        }
        if (!found) {
            const int32_t d3 = m.sw(3);
            f = d3 == 0 ? 0 : d3 < 0 ? 4 : 8;
        }
        m.d(2) = f;
    } else {
        const int32_t d3 = m.sw(3);
        const int32_t limit = m.s16(rec + kSteerLimit);
        if (d3 == 0 || (d3 > 0 && limit >= d3) || (d3 < 0 && limit <= d3)) {
            f = 0;
            m.d(2) = 0;
        } else {
            const uint32_t speed = m.u16(rec + kSpeed);
            m.set_w(3, speed);
            f = uint8_t((d3 > 0 ? 0x80 : 0x40) | speed_band(alu68k::sext_w(speed)));
            m.set_b(2, f);
        }
    }
    const uint8_t n = uint8_t((m.u8(rec + kControls) & 3) | f);
    m.w8(rec + kControls, n);
    m.set_b(1, n);
}

// The locked target given up when its record is no longer active or is marked gone.
void clear_lock_if_gone_36fb8() {
    Emu m;
    const uint32_t off = m.get(g::locked_target);
    m.set_w(0, off);
    if (off & 0x8000) return;
    m.a(1) = g::object_table + off;
    if ((m.u8(m.a(1) + obj::flags1) & obj::kActive) == 0 || (m.u8(m.a(1) + obj::flags32) & obj::kFatalHit) != 0) {
        m.set(g::locked_target, 0xFFFF);
        m.set(g::lock_flag_5ab60, 0);
        m.set(g::lock_word_5ac32, 0xFFFF);
    }
}

// Whether the player is ready with nothing pending. Z set = ready; callers branch on Z.
void player_ready_pred_38baa() {
    Emu m;
    const uint32_t p = g::object_table;
    m.a(0) = p;
    const uint32_t b4 = m.u8(p + obj::flags4);
    const bool not_ready = (m.u8(p + obj::flags33) & obj::kLiftOff) == 0 ||
                           (m.u8(p + obj::flags3) & obj::kOnGround) == 0 ||
                           (m.get(g::mission_mode) == 3 ? b4 < 64 : (b4 & 0x04) == 0);
    const bool pending = not_ready || m.u16(p + obj::speed_derived) != 0;
    m.d(0) = pending ? 1 : 0;
    m.set_nzvc(0, pending ? 0 : 1, 0, 0);
}

// The game's routine saves D4, D7 and A1 below the stack and reloads them: registers end as
// they were, the saved longs stay below A7.
void player_flag(Emu& m, bool set) {
    const uint32_t sp = m.a(7) - 12;
    m.w32(sp, m.d(4));
    m.w32(sp + 4, m.d(7));
    m.w32(sp + 8, m.a(1));
    const uint32_t rec = obj::current_record(m);
    if ((m.u8(rec + obj::flags3) & obj::kOnGround) == 0) {
        if (set) m.set8(rec + obj::state, obj::kGroundDamping);
        else m.clr8(rec + obj::state, obj::kGroundDamping);
    }
}
// Bit 7 of the current object's state byte set, unless the object is on the ground.
void player_flag_set_2f11a() {
    Emu m;
    player_flag(m, true);
}
// Bit 7 of the current object's state byte cleared, unless the object is on the ground.
void player_flag_clear_2f124() {
    Emu m;
    player_flag(m, false);
}

// The player's speeds, velocities, surfaces, timer and controls cleared, the throttle at 9,
// and the frame's command words reset.
void reset_player_object_2d880() {
    Emu m;
    const uint32_t p = g::object_table;
    m.a(1) = p;
    for (uint32_t o : {obj::speed, obj::speed_derived, obj::speed_offset}) m.w16(p + o, 0);
    // The last long covers the elevator and the aileron.
    for (uint32_t o : {obj::vel_x, obj::vel_y, obj::vel_z, obj::elevator}) m.w32(p + o, 0);
    m.w16(p + obj::rudder, 0);
    m.w32(p + kTimer, 0);
    m.w16(p + kRate, 0);
    m.w8(p + kControls, 0);
    m.w8(p + obj::throttle, 9);
    m.clr16(p + obj::flags01, obj::kHiddenW);
    m.w32(g::indicator_flags, 0);
    m.w32(g::sound_events, 0);
    m.w16(g::command_word, 0);
    m.set(g::command_in_effect, 0);
    m.set(g::command_word_5addc, 0xFFFF);
}

// The player's aircraft set up for a flight through the game's set-up routine, then the
// flight's state bytes and the lock reset.
void setup_player_flight_2d8e0() {
    Emu m;
    const uint32_t p = g::object_table;
    m.a(0) = p;
    m.clr8(p + obj::flags33, obj::kLiftOff);
    m.set(g::player_weapon, 13);

    Regs in;
    for (int i = 0; i < 8; ++i) {
        in.d[i] = m.d(i);
        in.a[i] = m.a(i);
    }
    // call_asm leaves the processor's registers as the routine returned them.
    call_asm(g::player_setup_2f182, in);

    const uint32_t r = m.a(0);
    m.w16(r, 0x0148);
    m.set16(r, 0x1080);
    m.w16(r + 126, 0x1400);
    m.set(g::flash_count, 0);
    m.set(g::crash_blocked, 0);
    m.set(g::flight_byte_5abab, 0);
    m.set(g::flight_byte_5aba9, 0);
    m.set(g::altitude_byte_5ab81, 0);
    m.set(g::flight_byte_5ab67, 0);
    m.set(g::flight_byte_5abad, 0);
    m.set(g::outside_volume_divisor, 0x7FFF);
    m.set(g::engine_upkeep, 1);
    m.w8(r + 113, 0xFF);
    m.set(g::locked_target, 0xFFFF);
    m.set(g::lock_flag_5ab60, 0);
    if (m.get(g::mission_outcome) != 0) m.set(g::mission_outcome, g::kResult4);
}

// The airspeed value and its minimum and maximum from the airspeed input, then the refresh
// time noted.
void refresh_airspeed_limits_399f6() {
    Emu m;
    if (!(m.u32(g::airspeed_clock) & 0x80000000u)) {
        const int32_t b = m.get(g::airspeed_input);
        uint32_t v;
        if (b > 0x7FFF) {
            v = 9999;
        } else {
            // A quotient that does not fit, or a zero divisor, leaves the dividend.
            v = alu68k::divu_w(800000, uint32_t(b)).value;
            const int32_t q = alu68k::sext_w(v);
            if (m.get(g::airspeed_min) > q) m.set(g::airspeed_min, int16_t(q));
            if (m.get(g::airspeed_max) < q) m.set(g::airspeed_max, int16_t(q));
        }
        m.set(g::airspeed_value, uint16_t(v));
        m.d(0) = v;
        m.d(1) = uint32_t(b);
    }
    m.w32(g::airspeed_clock, m.get(g::system_seconds));
    m.w32(g::airspeed_clock + 4, m.get(g::system_micros));
}

// The start parameters of the record at A1 from its entry in the position table: D2..D6 and
// the record's own (its words +44..+50 and long +52).
void load_obj_params_388ee() {
    Emu m;
    const uint32_t rec = m.a(1);
    m.d(0) = m.u8(rec + obj::position_index) * 2;
    uint32_t a4 = g::position_table + uint32_t(m.s16(g::position_table + m.d(0)));
    for (int r = 2; r <= 6; ++r) {
        m.d(r) = uint32_t(m.s16(a4));
        a4 += 2;
    }
    m.a(4) = a4;
    for (int r = 2; r <= 5; ++r) m.w16(rec + obj::start_params + 2 * uint32_t(r - 2), m.d(r));
    m.w32(rec + obj::start_params + 8, m.d(6));
}

// D0.w = twice the current mission's completion count from the pilot log (0 for missions 126
// and 127).
void lookup_scaled_byte_3cfc6() {
    Emu m;
    m.d(0) = 0;
    const uint32_t mission = m.get(g::current_mission);
    m.set_b(1, mission);
    if (mission == 126 || mission == 127) return;
    m.set_w(1, uint32_t(m.sb(1)));
    m.a(0) = m.get(g::pilot_log);
    const int32_t v = m.s8(m.a(0) + pilot_log::progress + uint32_t(m.sw(1)));
    m.set_w(0, uint32_t(2 * v));
}

// The HUD plane sets of the buffer being drawn into plane_table (and A0, A1).
void select_hud_buffers_44160() {
    Emu m;
    m.a(0) = g::hud_planes_1;
    m.a(1) = g::hud_planes_2;
    if (m.get(g::buffer_index) != 0) {
        m.a(0) += 16;
        m.a(1) += 20;
    }
    m.w32(g::plane_table, m.a(0));
    m.w32(g::plane_table + 4, m.a(1));
}

// The four 40-byte blocks the table at A1 points at cleared; D0..D7, A4 and A5 = 0.
void clear_four_blocks_4419e() {
    Emu m;
    const uint32_t table = m.a(1);
    for (int i = 0; i < 4; ++i) m.a(i) = m.u32(table + 4 * uint32_t(i));
    for (int i = 0; i < 8; ++i) m.d(i) = 0;
    m.a(4) = m.a(5) = 0;
    for (int i = 0; i < 4; ++i)
        for (uint32_t k = 0; k < 40; k += 4) m.w32(m.a(i) + k, 0);
}

}  // namespace

void arm_flight_systems_flags() {
    Emu m;
    m.d(4) = 3;
    // The countdown bytes in the game's order (all but +2 and +12).
    for (uint32_t k : {1u, 0u, 3u, 4u, 8u, 9u, 10u, 11u, 5u, 7u, 13u, 14u, 15u, 6u}) m.w8(g::arm_countdowns + k, 3);
    if (m.get(g::view_sequence) == 0) {
        m.set(g::step_value, 0);
        m.set(g::step_offset, 0);
    }
}

void arm_flight_systems() {
    Emu m;
    m.set(g::view_rows, 144);
    arm_flight_systems_flags();
}

VORN_NATIVE_ASM(g::refresh_airspeed_limits_399f6, refresh_airspeed_limits_399f6, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::player_ready_pred_38baa, player_ready_pred_38baa, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::object_steer_flags_4120a, object_steer_flags_4120a, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::load_obj_params_388ee, load_obj_params_388ee, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::lookup_scaled_byte_3cfc6, lookup_scaled_byte_3cfc6, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::object_pitch_flags_4136a, object_pitch_flags_4136a, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::clear_lock_if_gone_36fb8, clear_lock_if_gone_36fb8, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::select_hud_buffers_44160, select_hud_buffers_44160, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::clear_four_blocks_4419e, clear_four_blocks_4419e, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::obj_timer_force_neg_42682, obj_timer_force_neg_42682, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::obj_timer_clear_42690, obj_timer_clear_42690, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::obj_timer_set_neg_42696, obj_timer_set_neg_42696, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::player_flag_set_2f11a, player_flag_set_2f11a, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::player_flag_clear_2f124, player_flag_clear_2f124, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::arm_flight_systems_flags, arm_flight_systems_flags, kVerifiable | kReturnsValue);
VORN_NATIVE_C(g::arm_flight_systems, arm_flight_systems, kVerifiable);
VORN_NATIVE_ASM(g::reset_player_object_2d880, reset_player_object_2d880, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::setup_player_flight_2d8e0, setup_player_flight_2d8e0, kVerifiable | kReturnsValue);

}  // namespace native
