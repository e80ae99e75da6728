// The per-frame engine and speed step of one aircraft: throttle commands with the key-hold
// accelerator and the detents, fuel burn, the player's engine values, the drag term, the speed
// moving toward its thrust target, the overspeed indication and the write-back.
#include <cstdint>
#include <cstdlib>

#include "native/alu68k.h"
#include "native/game.h"
#include "native/gmem.h"
#include "native/native.h"
#include "native/records.h"

namespace native {

namespace {

namespace g = game;
using namespace gmem;
using alu68k::wadd;
using alu68k::wsub;

uint32_t cur() { return u32(g::current_object) & 0xFFFFFF; }

// |v| of a signed word, in 32 bits (no overflow at -32768).
int32_t mag(int32_t v) { return v < 0 ? -v : v; }

void ease_word_38(int16_t x) {
    const uint32_t a = cur() + obj::ground_ease;
    const int32_t w = s16(a);
    w16(a, uint32_t(wsub(w, int16_t(wsub(w, x)) >> 3)));
}

void damp_word(uint32_t addr, int16_t limit, uint32_t shift) {
    const int32_t c = s16(addr);
    if (c > limit || c < -int32_t(limit))
        w16(addr, uint32_t(c - alu68k::asr_w(uint32_t(c), shift)));
    else
        w16(addr, 0);
}

int16_t drag_term() {
    const uint32_t c = cur();
    const int32_t p = s16(c + obj::pitch), b = s16(c + obj::bank), e = s16(c + obj::elevator);
    const int32_t b1 = b < 14400 ? b : 28800 - b;
    const int32_t b2 = b1 < 7200 ? b1 : 14400 - b1;
    const int32_t bank = int16_t(b2) >> 3;
    const int32_t p1 = p > 14399 ? p - 28800 : p;
    const int32_t pitch = int16_t(p1) >> 1;
    int32_t h = alu68k::lsub(s32(g::drag_reference), s32(c + obj::pos_y));
    h >>= u8(c + obj::flags3) & 0x08 ? 11 : 13;
    return int16_t(uint16_t(uint32_t(bank + 2 * mag(e) - pitch) + uint32_t(h)));
}

// The new speed S' from the speed S at entry (step 7 of the speed model).
int32_t speed_step(uint32_t rec, int32_t s, int32_t drag) {
    const uint32_t c = cur();
    const int32_t t = s8(rec + obj::throttle);
    const bool ab = u8(rec + obj::flags3) & 0x08;
    const bool ground = u8(rec + obj::flags3) & 0x80;
    const int32_t tw = int16_t(uint16_t(uint32_t(t) << 8));
    const int32_t at = mag(tw);
    auto eased = [&](int16_t x) {
        ease_word_38(x);
        return s - s16(c + obj::ground_ease);
    };

    if (!((t == 0 && !ab) || s32(rec + obj::fuel) == 0)) {
        // The counter may go negative; the control step turns that into the empty state.
        w32(rec + obj::fuel, uint32_t(alu68k::lsub(s32(rec + obj::fuel), ab ? 1536 : at >> 9)));
        const bool less_thrust = !(u8(c + obj::state) & 0x70);
        const bool reduced = u8(rec + obj::flags0) & 0x08;
        if (ab) {
            int32_t a = wsub(15000, drag);
            if (a > 18000) a = 18000;
            if (less_thrust) a = wsub(a, a >> 2);
            if (reduced) a = wsub(a, a >> 2);
            if (a > s) {
                if (s < 0) return s + 120;
                if (ground) return eased(-37);
                return s > 7500 ? s + 45 : s + 54;
            }
            return s > a + 60 ? s - 60 : s;
        }
        if (t > 0) {
            if (!ground) {
                int32_t p = wsub(tw >> 1, tw >> 3);
                p = wsub(p, p >> 2);
                if (u8(rec + obj::flags32) & 1) p >>= 2;
                p = wsub(p < 8175 ? p : 8175, drag);
                if (reduced) p = wsub(p, p >> 2);
                if (less_thrust) p = wsub(p, p >> 2);
                if (p > s && s >= 0) {
                    const int32_t step = p - s > 335 ? 42 : 5;
                    return s + step < p ? s + step : p;
                }
                if (p > s) return s + 120 < p ? s + 120 : p;
                if (s <= p + 60) return s;
                if (s > 7500) return s - 82;
                return s - p > 479 ? s - 60 : s - 7;
            }
            int32_t gt = wsub(tw >> 3, tw >> 5);
            const uint32_t f4 = u8(rec + obj::flags4);
            if (!(f4 & 0x08) && t <= 11) gt = 0;
            if (f4 & 0x44) {
                if (u8(rec + obj::flags32) & 1) gt = 0;
            } else {
                gt >>= 1;
            }
            if (gt > s && s < 0) return eased(-120);
            if (gt > s) {
                const int32_t k = f4 & 0x08 ? 66 : 22;
                return eased(wsub(-k, int16_t(wsub(gt, s)) >> 8));
            }
            if (s <= gt + 15) {
                ease_word_38(0);
                return s;
            }
            return eased(15);
        }
        // Reverse.
        if (!ground) {
            if (s > 0) return s - 87;
            const int32_t r = int16_t(at - (at >> 2));
            if (s < -r) return s + 42;
            if (s > 42 - r) return s - 42;
            return s;
        }
        if (s > 0) return eased(60);
        int32_t cc = (at >> 4) - (at >> 6);
        if (!(u8(rec + obj::flags4) & 0x04)) cc >>= 1;
        if (-s > cc) return eased(-22);
        if (-s >= cc - 22) {
            ease_word_38(0);
            return s;
        }
        return eased(22);
    }

    // Coasting.
    if (ground) {
        ease_word_38(0);
        if (s >= 0) return s > 15 ? s - 15 : 0;
        return s < -15 ? s + 15 : 0;
    }
    if (s >= 0) return s > 7500 ? s - 142 : s >= 1500 ? s - 60 : s > 30 ? s - 30 : s;
    return s < -144 ? s + 82 : s < -60 ? s + 60 : 0;
}

void update_aircraft_speed() {
    const int32_t n = s16(g::current_object_number);
    const uint32_t rec = obj::record(uint32_t(n)) & 0xFFFFFF;
    w32(g::current_object, rec);
    const int32_t s = s16(rec + obj::speed);
    const bool player = n == 0;
    const bool viewed = n == s16(g::view_object_number);

    if (s32(rec + obj::fuel) == 0) {
        w8(rec + obj::throttle, 0);
        if (player && u8(g::engine_upkeep)) {
            w16(g::engine_target, 0);
            w16(g::engine_value, 0);
        }
        clr8(rec + obj::flags3, 0x08);
    } else {
        const int32_t d = player ? int16_t(uint16_t(mag(wsub(s16(g::engine_target), s16(g::engine_value))))) : 0;
        const uint32_t cmd = u8(rec + obj::throttle_cmd) & 3;
        int32_t t = s8(rec + obj::throttle);
        if (cmd == 0) {
            w8(rec + obj::hold_counter, (u8(rec + obj::hold_counter) & 0xF0) | 1);
        } else {
            const uint32_t h = u8(rec + obj::hold_counter) & 0x0F;
            int32_t m = 4;
            if (h + 1 <= 8) {
                w8(rec + obj::hold_counter, (u8(rec + obj::hold_counter) & 0xF0) | (h + 1));
                m = int32_t(h + 1) >> 1;
            }
            if (m != 0 && t == 0 && viewed) w8(g::engine_sound_mode, 0xFE);
            if (cmd == 1) {
                clr8(rec + obj::flags2, 0x04);
                t = int8_t(uint8_t(t + m));
                if (t > 119) {
                    if (!(u8(rec + obj::flags2) & 0x20)) {
                        set8(rec + obj::flags2, 0x20);
                        clr8(rec + obj::throttle_cmd, 0x03);
                        if (player) w8(g::engine_byte, 0);
                    } else if (!(u8(rec + obj::flags3) & 0x08)) {
                        set8(rec + obj::flags3, 0x08);
                        w8(g::afterburner_note, 2);
                        if (viewed) {
                            w8(g::engine_sound_mode, 0xFD);
                            w8(g::engine_boost_count, 6);
                        }
                    }
                    t = 120;
                }
            } else if (cmd == 2) {
                clr8(rec + obj::flags2, 0x20);
                if (u8(rec + obj::flags3) & 0x08) {
                    clr8(rec + obj::flags3, 0x08);
                    t -= 1;
                    w8(g::afterburner_note, 2);
                    if (viewed) w8(g::engine_sound_mode, 0xFC);
                } else if (t < 0) {
                    t -= m;
                    if (t < -32) t = -32;
                } else {
                    t -= 4;
                    if (t < 0) {
                        if (u8(rec + obj::flags4) & 0x08) {
                            t = 0;
                        } else if (!(u8(rec + obj::flags2) & 0x04)) {
                            // The zero detent: the next pull goes into reverse.
                            clr8(rec + obj::throttle_cmd, 0x03);
                            t = 0;
                            set8(rec + obj::flags2, 0x04);
                        }
                    }
                }
            }
            w8(rec + obj::throttle, uint32_t(t));
            if (player && u8(g::engine_upkeep) && !(s16(g::engine_value) <= 959 && d > 15)) {
                const int32_t t0 = t > 0 ? t : 0;
                w16(g::engine_target, uint32_t(8 * t0));
                if (s16(g::engine_value) >= 0) w16(g::engine_value, uint32_t(8 * t0));
            }
        }
        if (player && s8(g::current_mission) != 2 && u8(g::engine_upkeep) &&
            !(s16(g::engine_value) <= 959 && d <= 16)) {
            const int32_t r = s16(g::engine_value);
            if (r < 0) {
                w16(g::engine_value, 0);
                w8(g::engine_byte, 255);
            } else if (u8(rec + obj::flags3) & 0x08) {
                if (r <= 863) w8(g::engine_byte, uint32_t(r >> 3));
            } else if (r != 0) {
                if (u8(obj::record(0) + obj::throttle) == 0 && s16(g::view_object_number) == 0)
                    w8(g::engine_sound_mode, 0xFE);
                w8(g::engine_byte, uint32_t(r >> 3));
            }
            w16(g::engine_target, u16(g::engine_value));
        }
    }

    const int32_t drag = s > 2047 ? drag_term() : 0;
    int32_t sp = s;
    if ((u8(g::command_state + 1) & 0x40) && !(u8(g::view_flags) & 0x40)) sp = int16_t(uint16_t(speed_step(rec, s, drag)));

    if (player) {
        if (sp > 8399) {
            if (!(u8(g::simple_horizon_word) & 0x40)) {
                set8(g::simple_horizon_word, 0x40);
                w8(g::view_sequence, 3);
                w8(g::engine_sound_mode, 0xFA);
                w8(g::engine_boost_count, 2);
            }
        } else {
            clr16(g::simple_horizon_word, 0x4000);
        }
    }

    const uint32_t sa = rec + obj::speed;
    const bool ground = u8(rec + obj::flags3) & 0x80;
    const int32_t t = s8(rec + obj::throttle);
    if ((u8(rec + obj::flags2) & 0xC0) == 0xC0)
        damp_word(sa, 7, 3);
    else if (ground && (u8(rec + obj::flags0) & 0x08) && s16(sa) > 64)
        damp_word(sa, 15, 4);
    else if (ground && (u8(cur() + obj::state) & 0x80))
        damp_word(sa, 31, 5);
    else if (u8(rec + obj::flags32) & 1)
        damp_word(sa, 3, 2);
    else if ((u8(rec + obj::flags4) & 0x08) && t >= -107 && t <= 107)
        damp_word(sa, 7, 3);
    else
        w16(sa, uint32_t(sp));

    call_c(g::speed_follow_3ac1c);
    const uint32_t c = cur();
    w16(c + obj::speed_derived, uint32_t(wadd(s16(c + obj::speed_offset), s16(sa))));
}

void ease_word_38_c(int16_t x) { ease_word_38(x); }
void damp_word_c(uint32_t addr, int16_t limit, uint32_t shift) { damp_word(addr & 0xFFFFFF, limit, shift); }
void update_aircraft_speed_c(uint32_t) { update_aircraft_speed(); }
// D0 = the drag sign-extended.
int32_t drag_term_c() { return drag_term(); }

Registrar native_reg_ease_word_38(0x269CE, "ease_word_38", c_adapter<ease_word_38_c>, Conv::C, false, false, 1);
Registrar native_reg_damp_word(0x269FA, "damp_word", c_adapter<damp_word_c>, Conv::C, false, false, 3);
Registrar native_reg_drag_term(0x26A3A, "drag_term", c_adapter<drag_term_c>, Conv::C, false, true, 0);
Registrar native_reg_update_aircraft_speed(0x25EDC, "update_aircraft_speed", c_adapter<update_aircraft_speed_c>,
                                           Conv::C, false, false, 1);

}  // namespace

}  // namespace native
