// The per-frame control step of one aircraft and the control-surface drivers: inputs become
// commanded deflections through the game's response tables, and the elevator, aileron and
// rudder words of the record move toward them.
#include <cmath>
#include <cstdint>

#include "native/alu68k.h"
#include "native/emu.h"
#include "native/game.h"
#include "native/native.h"
#include "native/records.h"

namespace native {

namespace {

namespace g = game;
using alu68k::wneg;

uint32_t rec(Emu& m) { return m.get(g::current_object) & 0xFFFFFF; }

// The word at addr moves 1/2^k of the way to target.
void move_toward(Emu& m, uint32_t addr, int32_t target, unsigned k) {
    const int32_t old = m.s16(addr);
    m.w16(addr, uint32_t(old - ((old - target) >> k)));
}

// About five eighths of x, in 16 bits.
int32_t five_eighths(int32_t x) { return alu68k::wadd(int16_t(x) >> 3, int16_t(x) >> 1); }

// A deflection of 1280 or more pushed further out by the speed.
void trim(Emu& m, uint32_t addr) {
    const int32_t d = m.s16(addr);
    const int32_t p = m.s16(rec(m) + obj::speed) >> 7;
    if (d >= 1280) m.w16(addr, uint32_t(d + p));
    else if (d <= -1280) m.w16(addr, uint32_t(d - p));
}

// The word at addr relaxed toward zero by 1/2^shift, by one when it is small.
void relax(Emu& m, uint32_t addr, uint32_t shift) {
    const unsigned k = shift & 31;
    int32_t c = m.s16(addr);
    if (c < -15) c += (-c) >> k;
    else if (c > 15) c -= c >> k;
    else if (c >= 0) c -= 1;  // 0 becomes -1, as the game's routine leaves it
    else c += 1;
    m.w16(addr, uint32_t(c));
}

void steer_elevator(Emu& m, int16_t x) {
    const uint32_t r = rec(m);
    if (!(m.u8(r + obj::flags3) & obj::kOnGround) && m.s16(r + obj::ground_ease) != 0 && x <= 0) return;
    const int32_t target = m.u8(r + obj::flags32) & obj::kAuthorityHalved ? x >> 1 : x;
    move_toward(m, r + obj::elevator, target, 2);
    trim(m, r + obj::elevator);
}

void steer_aileron(Emu& m, int16_t x) {
    const uint32_t r = rec(m);
    int32_t target = five_eighths(x);
    if (m.u8(r + obj::flags32) & obj::kAuthorityHalved) target >>= 1;
    move_toward(m, r + obj::aileron, target, 2);
    trim(m, r + obj::aileron);
}

void steer_rudder(Emu& m, int16_t x) {
    const uint32_t r = rec(m);
    int32_t target = five_eighths(x);
    if (m.u8(r + obj::flags32) & obj::kAuthorityHalved) target >>= 1;
    move_toward(m, r + obj::rudder, target, m.u8(r + obj::kind) == 20 ? 2 : 1);
    trim(m, r + obj::rudder);
}

// The elevator on the ground: toward -64 or 64 when the nose is well up, else 0 with the
// limiter's sound once a frame.
void limit_on_ground(Emu& m) {
    const uint32_t r = rec(m);
    const int32_t b = m.s16(r + obj::pitch);
    if (b <= 0) return;
    if (b > 399) {
        const unsigned k = m.s16(r + obj::speed) > 1727 ? 1 : 0;
        move_toward(m, r + obj::elevator, b < 14400 ? -64 : 64, k);
        return;
    }
    if (!(m.u8(r + obj::flags3) & obj::kLimiterMark)) {
        m.set16(r + obj::flags23, obj::kLimiterMarkW);
        if ((m.u8(r + obj::flags0) & (obj::kCrashed | obj::kRecordStep | obj::kLimiterSound)) == obj::kLimiterSound &&
            !(m.u8(r + obj::flags4) & obj::kAileronHeld))
            m.call(g::missile_sound, {15});
    }
    m.w16(r + obj::elevator, 0);
}

// The rudder on the ground: -32 or 32 by the bank.
void follow_bank(Emu& m) {
    const uint32_t r = rec(m);
    const int32_t v = m.s16(r + obj::bank);
    if (v == 0) m.w16(r + obj::rudder, 0);
    else if (v <= 14400) m.w16(r + obj::rudder, 0xFFE0);
    else m.w16(r + obj::rudder, 32);
}

// The command for a signed input k from table t.
int32_t response(Emu& m, uint32_t t, int32_t k) {
    return k > 0 ? m.s16(t + 2 * uint32_t(k)) : wneg(m.s16(t + 2 * uint32_t(-k)));
}

// A stick value the front end supplies: NaN counts as centred, the rest is held to -1..1, so the
// rounding below stays defined.
float stick(float v) {
    if (std::isnan(v)) return 0.0f;
    return v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v;
}

void process_control_input() {
    Emu m;
    const int32_t n = m.s16(g::current_object_number);
    const uint32_t r = obj::record(uint32_t(n)) & 0xFFFFFF;
    m.set(g::current_object, r);
    const uint32_t t =
        n == 0 || (m.u8(r + obj::flags2) & obj::kFirstResponse) ? g::response_table_first : g::response_table_other;
    m.clr8(r + obj::flags3, obj::kLimiterMark);

    // The indicator byte lives in the low byte of a long that is always written back whole.
    auto indicator = [&] { return m.u32(g::indicator_flags) & 0xFF; };
    auto set_indicator = [&](uint32_t b) {
        m.w32(g::indicator_flags, (m.u32(g::indicator_flags) & 0xFFFFFF00u) | (b & 0xFF));
    };
    const bool live = m.get(g::command_state) & g::kFlightRunning;

    if (!live) {
        set_indicator(indicator() & ~0x43u);
        if (n != 0) return;
    } else {
        if (n == 0) {
            const int32_t fuel = m.s32(r + obj::fuel);
            uint32_t b = indicator();
            if (fuel <= 0) {
                m.w32(r + obj::fuel, 0);
                if (!(b & 0x40)) {
                    b = (b & ~0x03u) | 0x40;
                    m.clr8(r + obj::flags3, obj::kAfterburner);
                    m.set(g::afterburner_note, 2);
                }
            } else if (fuel <= 460799) {
                if (!(b & 0x02)) b = (b & ~0x41u) | 0x02;
            } else if (fuel <= 767999) {
                if (!(b & 0x01)) b = (b & ~0x42u) | 0x01;
            } else {
                b &= ~0x43u;
            }
            set_indicator(b);

            const amiga::Machine& machine = m.machine();
            if (machine.analog && machine.analog_active) {
                m.w8(r + obj::in_elevator, uint32_t(std::lroundf(-stick(machine.analog_y) * 20.0f)));
                m.w8(r + obj::in_rudder, uint32_t(std::lroundf(stick(machine.analog_x) * 60.0f)));
            }
        }

        const int32_t e = m.s8(r + obj::in_elevator);
        int32_t a = m.s8(r + obj::in_aileron);
        int32_t rr = m.s8(r + obj::in_rudder);
        if (m.u8(r + obj::flags4) & obj::kInputsIgnored) a = rr = 0;
        const bool ground = m.u8(r + obj::flags3) & obj::kOnGround;

        // Elevator.
        if (e != 0) {
            const int32_t v = response(m, t, e);
            m.set(g::commanded_elevator, int16_t(v));
            if (!ground) {
                steer_elevator(m, int16_t(v));
            } else if ((m.u8(r + obj::flags32) & obj::kEngineOut) || m.s16(r + obj::speed) <= 768 ||
                       (m.s16(r + obj::pitch) != 0 && m.s16(r + obj::pitch) <= 28000) || e > 0) {
                limit_on_ground(m);
                follow_bank(m);
            } else {
                // Half the index of the air: entry |e| / 2.
                steer_elevator(m, wneg(m.s16(t + (uint32_t(-e) & ~1u))));
            }
        } else {
            m.set(g::commanded_elevator, 0);
            if (ground) limit_on_ground(m);
            else if (m.s16(r + obj::elevator) != 0 && m.s16(r + obj::ground_ease) == 0)
                relax(m, r + obj::elevator, n == 0 ? 2 : 1);
        }

        // Aileron.
        if (a != 0) {
            m.set(g::commanded_aileron, int16_t(response(m, t, a)));
            if ((m.u8(r + obj::flags4) & obj::kAileronHeld) || m.s16(r + obj::speed_derived) == 0)
                relax(m, r + obj::aileron, 1);
            else steer_aileron(m, m.get(g::commanded_aileron));
        } else if (rr == 0 || !ground) {
            m.set(g::commanded_aileron, 0);
            if (m.s16(r + obj::aileron) != 0) relax(m, r + obj::aileron, 1);
        }

        // Rudder.
        if (rr == 0) {
            m.set(g::commanded_rudder, 0);
            if (ground) follow_bank(m);
            if (m.s16(r + obj::rudder) != 0) relax(m, r + obj::rudder, 1);
        } else {
            if (ground) rr = rr < -10 ? -10 : rr > 10 ? 10 : rr;
            m.set(g::commanded_rudder, int16_t(response(m, t, rr)));
            const int16_t cmd = m.get(g::commanded_rudder);
            if (!ground) {
                steer_rudder(m, wneg(cmd));
            } else {
                const int32_t s = m.s16(r + obj::speed_derived);
                const int32_t v = m.s16(r + obj::bank);
                if ((m.u8(r + obj::flags4) & obj::kAileronHeld) || s == 0) {
                    relax(m, r + obj::aileron, 1);
                    relax(m, r + obj::rudder, 1);
                } else {
                    steer_aileron(m, cmd);
                    if (uint16_t(v - 80) > 28640 && s > 864) steer_rudder(m, wneg(cmd));
                    else if (v > 14399) {
                        if (rr <= 0) steer_rudder(m, wneg(cmd));
                        else m.w16(r + obj::rudder, 0);
                    } else if (rr < 0) {
                        m.w16(r + obj::rudder, 0);
                    } else {
                        steer_rudder(m, wneg(cmd));
                    }
                }
            }
        }
        if (n != 0) return;
    }

    // The player's warning: a one-shot sound event as it rises.
    const uint32_t b = indicator();
    if ((m.get(g::command_state) & g::kFlightRunning) && m.s32(r + obj::fuel) != 0 &&
        (m.u8(r + obj::flags32) & obj::kAuthorityHalved) && !(m.u8(r + obj::flags3) & obj::kOnGround)) {
        if (!(b & 0x80)) {
            set_indicator(b | 0x80);
            m.set8(g::sound_events + 3, 0x20);
        } else if (m.get(g::warning_word) < 0) {
            m.set(g::warning_word, 2);
        }
    } else if (b & 0x80) {
        set_indicator(b & ~0x80u);
    }
}

// ---- the entries of the game's code, C convention ----

void relax_toward_zero(uint32_t addr, uint32_t shift) {
    Emu m;
    relax(m, addr & 0xFFFFFF, shift & 0xFF);
}
void add_deflection_trim(uint32_t addr) {
    Emu m;
    trim(m, addr & 0xFFFFFF);
}
void elevator_limit(uint32_t) {
    Emu m;
    limit_on_ground(m);
}
void rudder_follow(uint32_t) {
    Emu m;
    follow_bank(m);
}
void drive_elevator(int16_t x) {
    Emu m;
    steer_elevator(m, x);
}
void drive_aileron(int16_t x) {
    Emu m;
    steer_aileron(m, x);
}
void drive_rudder(int16_t x) {
    Emu m;
    steer_rudder(m, x);
}

VORN_NATIVE_C(g::relax_toward_zero, relax_toward_zero, kNoFlags);
VORN_NATIVE_C(g::add_deflection_trim, add_deflection_trim, kNoFlags);
VORN_NATIVE_C(g::elevator_limit, elevator_limit, kNoFlags);
VORN_NATIVE_C(g::rudder_follow, rudder_follow, kNoFlags);
VORN_NATIVE_C(g::drive_elevator, drive_elevator, kNoFlags);
VORN_NATIVE_C(g::drive_aileron, drive_aileron, kNoFlags);
VORN_NATIVE_C(g::drive_rudder, drive_rudder, kNoFlags);
VORN_NATIVE_C(g::process_control_input, process_control_input, kNoFlags);

}  // namespace

}  // namespace native
