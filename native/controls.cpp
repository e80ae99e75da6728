// The per-frame control step of one aircraft and the control-surface drivers: inputs become
// commanded deflections through the game's response tables, and the elevator, aileron and
// rudder words of the record move toward them.
#include <cmath>
#include <cstdint>

#include "native/alu68k.h"
#include "native/game.h"
#include "native/gmem.h"
#include "native/native.h"
#include "native/records.h"

namespace native {

namespace {

namespace g = game;
using namespace gmem;
using alu68k::wneg;

uint32_t rec() { return u32(g::current_object) & 0xFFFFFF; }

// The word at addr moves 1/2^k of the way to target.
void move_toward(uint32_t addr, int32_t target, unsigned k) {
    const int32_t old = s16(addr);
    w16(addr, uint32_t(old - ((old - target) >> k)));
}

// About five eighths of x, in 16 bits.
int32_t five_eighths(int32_t x) { return alu68k::wadd(int16_t(x) >> 3, int16_t(x) >> 1); }

void add_deflection_trim(uint32_t addr) {
    const int32_t d = s16(addr);
    const int32_t p = s16(rec() + obj::speed) >> 7;
    if (d >= 1280)
        w16(addr, uint32_t(d + p));
    else if (d <= -1280)
        w16(addr, uint32_t(d - p));
}

void relax_toward_zero(uint32_t addr, uint32_t shift) {
    const unsigned k = shift & 31;
    int32_t c = s16(addr);
    if (c < -15)
        c += (-c) >> k;
    else if (c > 15)
        c -= c >> k;
    else if (c >= 0)
        c -= 1;  // 0 becomes -1, as the game's routine leaves it
    else
        c += 1;
    w16(addr, uint32_t(c));
}

void drive_elevator(int16_t x) {
    const uint32_t r = rec();
    if (!(u8(r + obj::flags3) & 0x80) && s16(r + obj::ground_ease) != 0 && x <= 0) return;
    const int32_t target = u8(r + obj::flags32) & 4 ? x >> 1 : x;
    move_toward(r + obj::elevator, target, 2);
    add_deflection_trim(r + obj::elevator);
}

void drive_aileron(int16_t x) {
    const uint32_t r = rec();
    int32_t target = five_eighths(x);
    if (u8(r + obj::flags32) & 4) target >>= 1;
    move_toward(r + obj::aileron, target, 2);
    add_deflection_trim(r + obj::aileron);
}

void drive_rudder(int16_t x) {
    const uint32_t r = rec();
    int32_t target = five_eighths(x);
    if (u8(r + obj::flags32) & 4) target >>= 1;
    move_toward(r + obj::rudder, target, u8(r + obj::kind) == 20 ? 2 : 1);
    add_deflection_trim(r + obj::rudder);
}

void elevator_limit() {
    const uint32_t r = rec();
    const int32_t b = s16(r + obj::pitch);
    if (b <= 0) return;
    if (b > 399) {
        const unsigned k = s16(r + obj::speed) > 1727 ? 1 : 0;
        move_toward(r + obj::elevator, b < 14400 ? -64 : 64, k);
        return;
    }
    if (!(u8(r + obj::flags3) & 0x40)) {
        set16(r + obj::flags2, 0x0040);
        if ((u8(r + obj::flags0) & 0x16) == 0x10 && !(u8(r + obj::flags4) & 2)) call_c(g::missile_sound, {15});
    }
    w16(r + obj::elevator, 0);
}

void rudder_follow() {
    const uint32_t r = rec();
    const int32_t v = s16(r + obj::bank);
    if (v == 0)
        w16(r + obj::rudder, 0);
    else if (v <= 14400)
        w16(r + obj::rudder, 0xFFE0);
    else
        w16(r + obj::rudder, 32);
}

// The command for a signed input k from table t.
int32_t response(uint32_t t, int32_t k) {
    return k > 0 ? s16(t + 2 * uint32_t(k)) : wneg(s16(t + 2 * uint32_t(-k)));
}

// A stick value the front end supplies: NaN counts as centred, the rest is held to -1..1, so the
// rounding below stays defined.
float stick(float v) {
    if (std::isnan(v)) return 0.0f;
    return v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v;
}

void process_control_input() {
    amiga::Machine& m = *g_machine;
    const int32_t n = s16(g::current_object_number);
    const uint32_t r = obj::record(uint32_t(n)) & 0xFFFFFF;
    w32(g::current_object, r);
    const uint32_t t = n == 0 || (u8(r + obj::flags2) & 1) ? g::response_table_first : g::response_table_other;
    clr8(r + obj::flags3, 0x40);

    // The indicator byte lives in the low byte of a long that is always written back whole.
    const uint32_t ind_addr = g::indicator_flags;
    auto indicator = [&] { return u32(ind_addr) & 0xFF; };
    auto set_indicator = [&](uint32_t b) { w32(ind_addr, (u32(ind_addr) & 0xFFFFFF00u) | (b & 0xFF)); };
    const bool live = u8(g::command_state + 1) & 0x40;

    if (!live) {
        set_indicator(indicator() & ~0x43u);
        if (n != 0) return;
    } else {
        if (n == 0) {
            const int32_t fuel = s32(r + obj::fuel);
            uint32_t b = indicator();
            if (fuel <= 0) {
                w32(r + obj::fuel, 0);
                if (!(b & 0x40)) {
                    b = (b & ~0x03u) | 0x40;
                    clr8(r + obj::flags3, 0x08);
                    w8(g::afterburner_note, 2);
                }
            } else if (fuel <= 460799) {
                if (!(b & 0x02)) b = (b & ~0x41u) | 0x02;
            } else if (fuel <= 767999) {
                if (!(b & 0x01)) b = (b & ~0x42u) | 0x01;
            } else {
                b &= ~0x43u;
            }
            set_indicator(b);

            if (m.analog && m.analog_active) {
                w8(r + obj::in_elevator, uint32_t(std::lroundf(-stick(m.analog_y) * 20.0f)));
                w8(r + obj::in_rudder, uint32_t(std::lroundf(stick(m.analog_x) * 60.0f)));
            }
        }

        const int32_t e = s8(r + obj::in_elevator);
        int32_t a = s8(r + obj::in_aileron);
        int32_t rr = s8(r + obj::in_rudder);
        if (u8(r + obj::flags4) & 0x08) a = rr = 0;
        const bool ground = u8(r + obj::flags3) & 0x80;

        // Elevator.
        if (e != 0) {
            const int32_t v = response(t, e);
            w16(g::commanded_elevator, uint32_t(v));
            if (!ground) {
                drive_elevator(int16_t(v));
            } else if ((u8(r + obj::flags32) & 1) || s16(r + obj::speed) <= 768 ||
                       (s16(r + obj::pitch) != 0 && s16(r + obj::pitch) <= 28000) || e > 0) {
                elevator_limit();
                rudder_follow();
            } else {
                // Half the index of the air: entry |e| / 2.
                drive_elevator(wneg(s16(t + (uint32_t(-e) & ~1u))));
            }
        } else {
            w16(g::commanded_elevator, 0);
            if (ground)
                elevator_limit();
            else if (s16(r + obj::elevator) != 0 && s16(r + obj::ground_ease) == 0)
                relax_toward_zero(r + obj::elevator, n == 0 ? 2 : 1);
        }

        // Aileron.
        if (a != 0) {
            w16(g::commanded_aileron, uint32_t(response(t, a)));
            if ((u8(r + obj::flags4) & 2) || s16(r + obj::speed_derived) == 0)
                relax_toward_zero(r + obj::aileron, 1);
            else
                drive_aileron(int16_t(s16(g::commanded_aileron)));
        } else if (rr == 0 || !ground) {
            w16(g::commanded_aileron, 0);
            if (s16(r + obj::aileron) != 0) relax_toward_zero(r + obj::aileron, 1);
        }

        // Rudder.
        if (rr == 0) {
            w16(g::commanded_rudder, 0);
            if (ground) rudder_follow();
            if (s16(r + obj::rudder) != 0) relax_toward_zero(r + obj::rudder, 1);
        } else {
            if (ground) rr = rr < -10 ? -10 : rr > 10 ? 10 : rr;
            w16(g::commanded_rudder, uint32_t(response(t, rr)));
            const int16_t cmd = int16_t(s16(g::commanded_rudder));
            if (!ground) {
                drive_rudder(wneg(cmd));
            } else {
                const int32_t s = s16(r + obj::speed_derived);
                const int32_t v = s16(r + obj::bank);
                if ((u8(r + obj::flags4) & 2) || s == 0) {
                    relax_toward_zero(r + obj::aileron, 1);
                    relax_toward_zero(r + obj::rudder, 1);
                } else {
                    drive_aileron(cmd);
                    if (uint16_t(v - 80) > 28640 && s > 864)
                        drive_rudder(wneg(cmd));
                    else if (v > 14399) {
                        if (rr <= 0)
                            drive_rudder(wneg(cmd));
                        else
                            w16(r + obj::rudder, 0);
                    } else if (rr < 0) {
                        w16(r + obj::rudder, 0);
                    } else {
                        drive_rudder(wneg(cmd));
                    }
                }
            }
        }
        if (n != 0) return;
    }

    // The player's warning: a one-shot sound event as it rises.
    const uint32_t b = indicator();
    if ((u8(g::command_state + 1) & 0x40) && s32(r + obj::fuel) != 0 && (u8(r + obj::flags32) & 4) &&
        !(u8(r + obj::flags3) & 0x80)) {
        if (!(b & 0x80)) {
            set_indicator(b | 0x80);
            set8(g::sound_events + 3, 0x20);
        } else if (s16(g::warning_word) < 0) {
            w16(g::warning_word, 2);
        }
    } else if (b & 0x80) {
        set_indicator(b & ~0x80u);
    }
}

// ---- C-convention entries ----

void relax_toward_zero_c(uint32_t addr, uint32_t shift) { relax_toward_zero(addr & 0xFFFFFF, shift & 0xFF); }
void add_deflection_trim_c(uint32_t addr) { add_deflection_trim(addr & 0xFFFFFF); }
void elevator_limit_c(uint32_t) { elevator_limit(); }
void rudder_follow_c(uint32_t) { rudder_follow(); }

Registrar native_reg_relax_toward_zero(0x25B82, "relax_toward_zero", c_adapter<relax_toward_zero_c>, Conv::C, false,
                                       false, 2);
Registrar native_reg_add_deflection_trim(0x25E36, "add_deflection_trim", c_adapter<add_deflection_trim_c>, Conv::C,
                                         false, false, 1);
Registrar native_reg_elevator_limit(0x25BE6, "elevator_limit", c_adapter<elevator_limit_c>, Conv::C, false, false, 1);
Registrar native_reg_rudder_follow(0x25CB2, "rudder_follow", c_adapter<rudder_follow_c>, Conv::C, false, false, 1);
Registrar native_reg_drive_elevator(0x25CF8, "drive_elevator", c_adapter<drive_elevator>, Conv::C, false, false, 1);
Registrar native_reg_drive_aileron(0x25D62, "drive_aileron", c_adapter<drive_aileron>, Conv::C, false, false, 1);
Registrar native_reg_drive_rudder(0x25DBC, "drive_rudder", c_adapter<drive_rudder>, Conv::C, false, false, 1);
Registrar native_reg_process_control_input(0x25584, "process_control_input", c_adapter<process_control_input>,
                                           Conv::C, false, false, 0);

}  // namespace

}  // namespace native
