// The per-frame engine and speed step of one aircraft: throttle commands with the key-hold
// accelerator and the detents, fuel burn, the player's engine values, the drag term, the speed
// moving toward its thrust target, the overspeed indication and the write-back.
#include <cstdint>
#include <cstdlib>

#include "native/alu68k.h"
#include "native/emu.h"
#include "native/game.h"
#include "native/native.h"
#include "native/records.h"

namespace native {

namespace {

namespace g = game;
using alu68k::wadd;
using alu68k::wsub;

// Advances the speed of one aircraft per call of update_aircraft_speed. That routine stores the
// record's address in current_object, which the helpers read back through this accessor, so it
// must be set before they run. Fuel and throttle commands are settled first, because drag_value
// and speed_step depend on the resulting throttle and afterburner state. The new speed is then
// either stored or replaced by a damped old one, and the derived speed is written last. speed_step
// also burns fuel and updates the ease word as it goes.
uint32_t cur(Emu& m) { return m.get(g::current_object) & 0xFFFFFF; }

// |v| of a signed word, in 32 bits (no overflow at -32768).
int32_t mag(int32_t v) { return v < 0 ? -v : v; }

// The smoothed ground speed change (word +38) moves 1/8 of the way to x.
void ease(Emu& m, int16_t x) {
    const uint32_t a = cur(m) + obj::ground_ease;
    // The shift rounds down, so from above the word stops up to 7 short of x: with x = -37 it goes
    // 0, -4, -8 and settles at -30.
    const int32_t w = m.s16(a);
    m.w16(a, uint32_t(wsub(w, int16_t(wsub(w, x)) >> 3)));
}

// The word at addr loses 1/2^shift of itself, or becomes 0 within -limit..limit.
void damp(Emu& m, uint32_t addr, int16_t limit, uint32_t shift) {
    const int32_t c = m.s16(addr);
    // With shift 3, 800 becomes 700. The limit ends the decay: without it a small positive word
    // would lose 0 and stay for good.
    if (c > limit || c < -int32_t(limit)) m.w16(addr, uint32_t(c - alu68k::asr_w(uint32_t(c), shift)));
    else m.w16(addr, 0);
}

// The drag of the bank, the elevator, the pitch and the height below the reference altitude.
int16_t drag_value(Emu& m) {
    const uint32_t c = cur(m);
    const int32_t p = m.s16(c + obj::pitch), b = m.s16(c + obj::bank), e = m.s16(c + obj::elevator);
    // A full turn is 28800. Two folds give the distance from level or inverted flight, whichever
    // is nearer: 20000 becomes 8800, then 5600, and adds 700.
    const int32_t b1 = b < 14400 ? b : 28800 - b;
    const int32_t b2 = b1 < 7200 ? b1 : 14400 - b1;
    const int32_t bank = int16_t(b2) >> 3;
    // Pitch above half a turn counts as negative, so 28000 is -800 and, being subtracted, adds
    // 400.
    const int32_t p1 = p > 14399 ? p - 28800 : p;
    const int32_t pitch = int16_t(p1) >> 1;
    int32_t h = alu68k::lsub(m.get(g::drag_reference), m.s32(c + obj::pos_y));
    // The smaller shift makes the height share four times as large with the afterburner; above the
    // reference altitude the share is negative.
    h >>= m.u8(c + obj::flags3) & obj::kAfterburner ? 11 : 13;
    return int16_t(uint16_t(uint32_t(bank + 2 * mag(e) - pitch) + uint32_t(h)));
}

// The new speed S' from the speed S at entry (step 7 of the speed model).
int32_t speed_step(Emu& m, uint32_t rec, int32_t s, int32_t drag) {
    const uint32_t c = cur(m);
    const int32_t t = m.s8(rec + obj::throttle);
    const bool ab = m.u8(rec + obj::flags3) & obj::kAfterburner;
    const bool ground = m.u8(rec + obj::flags3) & obj::kOnGround;
    const int32_t tw = int16_t(uint16_t(uint32_t(t) << 8));
    const int32_t at = mag(tw);
    auto eased = [&](int16_t x) {
        ease(m, x);
        // The eased word is taken off s, so a negative target speeds the aircraft up.
        return s - m.s16(c + obj::ground_ease);
    };

    // Thrust needs fuel and either a nonzero throttle or the afterburner. Throttle 120 makes at
    // 30720 and burns 60 a call, the afterburner 1536.
    if (!((t == 0 && !ab) || m.s32(rec + obj::fuel) == 0)) {
        // The counter may go negative; the control step turns that into the empty state.
        m.w32(rec + obj::fuel, uint32_t(alu68k::lsub(m.s32(rec + obj::fuel), ab ? 1536 : at >> 9)));
        const bool less_thrust = !(m.u8(c + obj::state) & obj::kSelector);
        const bool reduced = m.u8(rec + obj::flags0) & obj::kReducedThrust;
        if (ab) {
            // Each handicap takes a quarter: without drag, 15000 falls to 11250 with one and 8438
            // with both. The cap matters only when drag is negative.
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
                // The two subtractions leave 9/32 of tw: throttle 100 gives 25600, 9600, then
                // 7200. Throttle 120 would reach 8640, so there the cap of 8175 applies before
                // drag.
                int32_t p = wsub(tw >> 1, tw >> 3);
                p = wsub(p, p >> 2);
                if (m.u8(rec + obj::flags32) & obj::kEngineOut) p >>= 2;
                p = wsub(p < 8175 ? p : 8175, drag);
                if (reduced) p = wsub(p, p >> 2);
                if (less_thrust) p = wsub(p, p >> 2);
                if (p > s && s >= 0) {
                    // A gap over 335 closes by 42 a call, a smaller one by 5, and never past the
                    // target.
                    const int32_t step = p - s > 335 ? 42 : 5;
                    return s + step < p ? s + step : p;
                }
                if (p > s) return s + 120 < p ? s + 120 : p;
                if (s <= p + 60) return s;
                if (s > 7500) return s - 82;
                return s - p > 479 ? s - 60 : s - 7;
            }
            // The ground target is 3/32 of tw, 2880 at throttle 120, and is halved when neither
            // bit of 0x44 is set. With bit 0x08 clear, throttle 11 or less gives none.
            int32_t gt = wsub(tw >> 3, tw >> 5);
            const uint32_t f4 = m.u8(rec + obj::flags4);
            if (!(f4 & 0x08) && t <= 11) gt = 0;
            if (f4 & 0x44) {
                if (m.u8(rec + obj::flags32) & obj::kEngineOut) gt = 0;
            } else {
                gt >>= 1;
            }
            if (gt > s && s < 0) return eased(-120);
            if (gt > s) {
                const int32_t k = f4 & 0x08 ? 66 : 22;
                // A wider gap pushes harder: with k = 22 and gt 2560 above s, the ease target is
                // -32.
                return eased(wsub(-k, int16_t(wsub(gt, s)) >> 8));
            }
            if (s <= gt + 15) {
                ease(m, 0);
                return s;
            }
            return eased(15);
        }
        // Reverse.
        if (!ground) {
            if (s > 0) return s - 87;
            // Throttle -32 makes at 8192 and r 6144. Speeds from -6144 to -6102 hold, a band wide
            // enough that a step of 42 can't jump across it.
            const int32_t r = int16_t(at - (at >> 2));
            if (s < -r) return s + 42;
            if (s > 42 - r) return s - 42;
            return s;
        }
        if (s > 0) return eased(60);
        // This is 3/64 of at: throttle -32 gives 384, or 192 when halved.
        int32_t cc = (at >> 4) - (at >> 6);
        if (!(m.u8(rec + obj::flags4) & obj::kGroundThrust)) cc >>= 1;
        if (-s > cc) return eased(-22);
        if (-s >= cc - 22) {
            ease(m, 0);
            return s;
        }
        return eased(22);
    }

    // Coasting.
    if (ground) {
        ease(m, 0);
        if (s >= 0) return s > 15 ? s - 15 : 0;
        return s < -15 ? s + 15 : 0;
    }
    // In the air, forward speeds of 0..30 stay as they are, while backward ones from -60 up go
    // straight to 0.
    if (s >= 0) return s > 7500 ? s - 142 : s >= 1500 ? s - 60 : s > 30 ? s - 30 : s;
    return s < -144 ? s + 82 : s < -60 ? s + 60 : 0;
}

void update_aircraft_speed(uint32_t) {
    Emu m;
    const int32_t n = m.s16(g::current_object_number);
    const uint32_t rec = obj::record(uint32_t(n)) & 0xFFFFFF;
    m.set(g::current_object, rec);
    const int32_t s = m.s16(rec + obj::speed);
    const bool player = n == 0;
    const bool viewed = n == m.get(g::view_object_number);

    if (m.s32(rec + obj::fuel) == 0) {
        m.w8(rec + obj::throttle, 0);
        if (player && m.get(g::engine_upkeep)) {
            m.set(g::engine_target, 0);
            m.set(g::engine_value, 0);
        }
        m.clr8(rec + obj::flags3, obj::kAfterburner);
    } else {
        const int32_t d = player ? int16_t(uint16_t(mag(wsub(m.get(g::engine_target), m.get(g::engine_value))))) : 0;
        const uint32_t cmd = m.u8(rec + obj::throttle_cmd) & 3;
        int32_t t = m.s8(rec + obj::throttle);
        if (cmd == 0) {
            m.w8(rec + obj::hold_counter, (m.u8(rec + obj::hold_counter) & 0xF0) | 1);
        } else {
            // A held command speeds up: the counter rests at 1, so the steps run 1, 1, 2, 2, 3, 3,
            // 4 and then stay at 4.
            const uint32_t h = m.u8(rec + obj::hold_counter) & 0x0F;
            int32_t step = 4;
            if (h + 1 <= 8) {
                m.w8(rec + obj::hold_counter, (m.u8(rec + obj::hold_counter) & 0xF0) | (h + 1));
                step = int32_t(h + 1) >> 1;
            }
            if (step != 0 && t == 0 && viewed) m.set(g::engine_sound_mode, 0xFE);
            if (cmd == 1) {
                m.clr8(rec + obj::flags2, obj::kZeroDetent);
                t = int8_t(uint8_t(t + step));
                if (t > 119) {
                    // The first arrival at the top only sets kFullPower and drops the command; a
                    // later push finds the flag and lights the afterburner.
                    if (!(m.u8(rec + obj::flags2) & obj::kFullPower)) {
                        m.set8(rec + obj::flags2, obj::kFullPower);
                        m.clr8(rec + obj::throttle_cmd, 0x03);
                        if (player) m.set(g::engine_byte, 0);
                    } else if (!(m.u8(rec + obj::flags3) & obj::kAfterburner)) {
                        m.set8(rec + obj::flags3, obj::kAfterburner);
                        m.set(g::afterburner_note, 2);
                        if (viewed) {
                            m.set(g::engine_sound_mode, 0xFD);
                            m.set(g::engine_boost_count, 6);
                        }
                    }
                    t = 120;
                }
            } else if (cmd == 2) {
                // Clearing the flag makes the next climb stop at full power again. With the
                // afterburner lit, a pull only puts it out and takes 120 to 119.
                m.clr8(rec + obj::flags2, obj::kFullPower);
                if (m.u8(rec + obj::flags3) & obj::kAfterburner) {
                    m.clr8(rec + obj::flags3, obj::kAfterburner);
                    t -= 1;
                    m.set(g::afterburner_note, 2);
                    if (viewed) m.set(g::engine_sound_mode, 0xFC);
                } else if (t < 0) {
                    t -= step;
                    if (t < -32) t = -32;
                } else {
                    t -= 4;
                    if (t < 0) {
                        // With inputs ignored, a forward throttle can't be pulled below 0.
                        // Otherwise the first crossing stops at 0, and the next pull finds the
                        // flag and goes to -4.
                        if (m.u8(rec + obj::flags4) & obj::kInputsIgnored) {
                            t = 0;
                        } else if (!(m.u8(rec + obj::flags2) & obj::kZeroDetent)) {
                            // The zero detent: the next pull goes into reverse.
                            m.clr8(rec + obj::throttle_cmd, 0x03);
                            t = 0;
                            m.set8(rec + obj::flags2, obj::kZeroDetent);
                        }
                    }
                }
            }
            m.w8(rec + obj::throttle, uint32_t(t));
            // Full throttle is 8 * 120 = 960, so 959 means anything short of it. There this step
            // needs d of at most 15 and the block below at least 17; d was taken before either
            // changed the values.
            if (player && m.get(g::engine_upkeep) && !(m.get(g::engine_value) <= 959 && d > 15)) {
                const int32_t t0 = t > 0 ? t : 0;
                m.set(g::engine_target, int16_t(8 * t0));
                if (m.get(g::engine_value) >= 0) m.set(g::engine_value, int16_t(8 * t0));
            }
        }
        if (player && m.get(g::current_mission) != 2 && m.get(g::engine_upkeep) &&
            !(m.get(g::engine_value) <= 959 && d <= 16)) {
            const int32_t r = m.get(g::engine_value);
            if (r < 0) {
                m.set(g::engine_value, 0);
                m.set(g::engine_byte, 255);
            } else if (m.u8(rec + obj::flags3) & obj::kAfterburner) {
                if (r <= 863) m.set(g::engine_byte, uint32_t(r >> 3));
            } else if (r != 0) {
                if (m.u8(obj::record(0) + obj::throttle) == 0 && m.get(g::view_object_number) == 0)
                    m.set(g::engine_sound_mode, 0xFE);
                // The shift undoes the factor of 8, so 960 gives 120.
                m.set(g::engine_byte, uint32_t(r >> 3));
            }
            m.set(g::engine_target, m.get(g::engine_value));
        }
    }

    const int32_t drag = s > 2047 ? drag_value(m) : 0;
    int32_t sp = s;
    // While flight is stopped or the speed frozen, speed_step is not called, so no fuel is burnt
    // either.
    if ((m.get(g::command_state) & g::kFlightRunning) && !(m.get(g::view_flags) & g::kSpeedFrozen))
        sp = int16_t(uint16_t(speed_step(m, rec, s, drag)));

    if (player) {
        if (sp > 8399) {
            // The bit limits the overspeed signals to once per crossing of 8399. The word clear
            // below hits the same bit, since 0x4000 is 0x40 in the high byte.
            if (!(m.u8(g::simple_horizon_word) & 0x40)) {
                m.set8(g::simple_horizon_word, 0x40);
                m.set(g::view_sequence, 3);
                m.set(g::engine_sound_mode, 0xFA);
                m.set(g::engine_boost_count, 2);
            }
        } else {
            m.clr16(g::simple_horizon_word, 0x4000);
        }
    }

    const uint32_t sa = rec + obj::speed;
    const bool ground = m.u8(rec + obj::flags3) & obj::kOnGround;
    const int32_t t = m.s8(rec + obj::throttle);
    // The first matching case wins. Each damp works on the speed still stored in the record, so
    // the result of speed_step is dropped in those cases. The kDamped test needs all bits of its
    // mask.
    if ((m.u8(rec + obj::flags2) & obj::kDamped) == obj::kDamped) damp(m, sa, 7, 3);
    else if (ground && (m.u8(rec + obj::flags0) & obj::kReducedThrust) && m.s16(sa) > 64) damp(m, sa, 15, 4);
    else if (ground && (m.u8(cur(m) + obj::state) & obj::kGroundDamping)) damp(m, sa, 31, 5);
    else if (m.u8(rec + obj::flags32) & obj::kEngineOut) damp(m, sa, 3, 2);
    else if ((m.u8(rec + obj::flags4) & obj::kInputsIgnored) && t >= -107 && t <= 107) damp(m, sa, 7, 3);
    else m.w16(sa, uint32_t(sp));

    m.call(g::speed_follow_3ac1c);
    const uint32_t c = cur(m);
    m.w16(c + obj::speed_derived, uint32_t(wadd(m.s16(c + obj::speed_offset), m.s16(sa))));
}

// ---- the entries of the game's code, C convention ----

void ease_word_38(int16_t x) {
    // The record is the one in current_object, so a caller must have set that.
    Emu m;
    ease(m, x);
}
void damp_word(uint32_t addr, int16_t limit, uint32_t shift) {
    Emu m;
    damp(m, addr & 0xFFFFFF, limit, shift);
}
// D0 = the drag sign-extended.
int32_t drag_term() {
    Emu m;
    return drag_value(m);
}

VORN_NATIVE_C(g::ease_word_38, ease_word_38, kNoFlags);
VORN_NATIVE_C(g::damp_word, damp_word, kNoFlags);
// Of the four entries only this one hands back a value.
VORN_NATIVE_C(g::drag_term, drag_term, kReturnsValue);
VORN_NATIVE_C(g::update_aircraft_speed, update_aircraft_speed, kNoFlags);

}  // namespace

}  // namespace native
