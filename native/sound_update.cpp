// The per-frame sound policy: follows the object the view is attached to, plays the requested
// warning and weapon sounds, starts the delayed afterburner sound and keeps the engine pair
// matched to the throttle, the controls, the view and the requested restart mode. With it the
// small routines it runs directly: the throttle's volume curve, the wind volume and the choice
// between rotor and engine sound, and the game's five-eighths helper.
#include <cstdint>

#include "native/alu68k.h"
#include "native/emu.h"
#include "native/game.h"
#include "native/native.h"
#include "native/records.h"

namespace native {

namespace g = game;

namespace {

// Arithmetic shift of a 16-bit value, kept as a 16-bit signed value.
int16_t sr(int32_t v, uint32_t k) { return int16_t(alu68k::asr_w(uint32_t(v), k)); }
// Keeps the low 16 bits with their sign, so results wrap as a 16-bit register would: 40000 becomes
// -25536.
int16_t w(int32_t v) { return int16_t(uint16_t(uint32_t(v))); }
uint32_t arg(int32_t v) { return uint32_t(v); }

// Relies on update_sounds having stored current_object first; the volume routines take no object
// argument and read it from there.
uint32_t viewed(Emu& m) { return m.get(g::current_object); }

}  // namespace

// Each shift rounds down on its own, so the sum can fall below a true five eighths: 7 gives 0 + 3
// = 3.
int32_t scale_5_8(int16_t x) { return int32_t(sr(x, 3)) + int32_t(sr(x, 1)); }

// Kind 3 in the high nibble gets a fixed 16. Otherwise the volume is speed magnitude / 512, halved
// in the inside view and raised from 0 to 1: speed 5120 gives 10 outside and 5 inside.
int32_t wind_volume() {
    Emu m;
    const uint32_t o = viewed(m);
    if ((m.u8(o + obj::kind) >> 4) == 3) return 16;
    const int16_t s = int16_t(m.u16(o + obj::speed_derived));
    const int16_t mag = s < 0 ? w(-int32_t(s)) : s;
    int16_t h = sr(mag, 9);
    if (m.get(g::outside_view) == 0) h = sr(h, 1);
    return h == 0 ? 1 : h;
}

void rotor_or_engine(int16_t period, int16_t volume) {
    Emu m;
    if (m.get(g::sample_flags_2) & 0x02) {
        m.call(g::flap_sound, {arg(volume)});
        // Clearing the count also keeps update_sounds from requesting an engine restart when the
        // boost would have run out.
        m.set(g::engine_boost_count, 0);
    } else {
        // The added 22 gives the same period as mode -6 in engine_step: 784 - p becomes 806 - p,
        // and 800 - p becomes 822 - p.
        m.call(g::engine_sound_b, {arg(int32_t(period) + 22), arg(volume)});
    }
}

// Takes the throttle magnitude. A result of 0 tells engine_step to play wind instead of the
// engine.
int32_t volume_curve(int16_t level) {
    Emu m;
    const uint32_t o = viewed(m);
    if (level == 0) return (m.u8(o + obj::flags3) & obj::kOnGround) && m.u16(o + obj::speed_derived) != 0 ? 12 : 0;
    int16_t f;
    // A running boost forces 63. Otherwise the curve has two slopes with a jump between them:
    // level 120 gives 63, 9 gives 36, 8 gives 4 and 1 gives 1.
    if (m.get(g::engine_boost_count) != 0) f = 63;
    else if (level > 8) f = w(63 - sr(120 - level, 2));
    else f = w(60 - sr(120 - level, 1));
    // The inside view leaves here, so the direction, distance and afterburner scaling below
    // applies to outside views only.
    if (m.get(g::outside_view) == 0) return m.get(g::altitude_byte_5ab81) > 5 ? sr(f, 1) : f;
    if (f == 0) return 0;
    if (m.get(g::outside_volume_mode) != 0) {
        const int32_t e = m.get(g::view_direction_index);
        // Direction 4 is loudest and the loss is symmetric around it: 48 becomes 42 for 3 or 5, 36
        // for 2 or 6, and 30 for the rest.
        if (e < 0 || e == 4) {
        } else if (e == 3 || e == 5) {
            f = w(f - sr(f, 3));
        } else if (e == 2 || e == 6) {
            f = w(f - sr(f, 2));
        } else {
            f = w(sr(f, 1) + sr(f, 3));
        }
        switch (m.get(g::outside_view)) {
        case 1: f = w(f - sr(f, 3)); break;
        case 2: f = w(f - sr(f, 2)); break;
        case 3: f = w(sr(f, 3) + sr(f, 1)); break;
        case 4: f = sr(f, 1); break;
        default: break;
        }
    } else if (const int32_t dv = m.get(g::outside_volume_divisor); dv != 0) {
        // A divisor of 32 leaves f unchanged and larger ones make it quieter. The cap of 84
        // becomes 63 once the quarter is taken off below.
        const int16_t q = w((32 * int32_t(f)) / dv);
        f = q <= 84 ? q : int16_t(84);
    }
    if (!(m.u8(o + obj::flags3) & obj::kAfterburner)) f = w(f - sr(f, 2));
    // At least 1, so a faint engine is not mistaken for the 0 that selects wind.
    return f > 0 ? f : 1;
}

namespace {

// The nine arguments of weapon_sound, in call order.
struct WeaponSet {
    uint32_t a[9];
};
constexpr WeaponSet kSetA{{160, 16, 8, 200, 16, 5, 3, 4, 4}};
constexpr WeaponSet kSetB{{324, 10, 8, 200, 10, 5, 3, 1, 4}};
constexpr WeaponSet kSetC{{124, 16, 8, 180, 16, 5, 3, 3, 4}};
constexpr WeaponSet kSetD{{229, 3, 5, 229, 3, 5, 1, 0, 1}};
constexpr WeaponSet kSetE{{192, 4, 9, 200, 0, 3, 1, 0, 1}};
constexpr WeaponSet kSetF{{500, 15, 5, 500, 15, 5, 3, 1, 5}};
constexpr WeaponSet kSetG{{500, 10, 5, 130, 0, 1, 3, 3, 5}};
constexpr WeaponSet kSetH{{400, 8, 5, 330, 0, 1, 3, 2, 5}};
constexpr WeaponSet kSetI{{500, 10, 5, 130, 0, 1, 3, 1, 5}};

void weapon(Emu& m, const WeaponSet& s) {
    m.call(g::weapon_sound, {s.a[0], s.a[1], s.a[2], s.a[3], s.a[4], s.a[5], s.a[6], s.a[7], s.a[8]});
}

// The order of the tests is the priority: at most one event is served per call and the rest are
// dropped. With f2 = 0x05, kSetC plays and bit 0x04 is lost. For a kVariant object only bit 0x40
// has an effect.
void weapon_events(Emu& m, uint32_t o) {
    const uint32_t f1 = m.u8(g::sound_events + 2), f2 = m.u8(g::sound_events + 3);
    if (f2 & 0x40) {
        weapon(m, kSetA);
    } else if (m.u8(o + obj::state) & obj::kVariant) {
    } else if (f2 & 0x80) {
        weapon(m, kSetB);
    } else if (f2 & 0x01) {
        weapon(m, kSetC);
        // update_sounds holds later events back until this count is 0 or less.
        m.set(g::weapon_event_wait, 3);
    } else if (f2 & 0x04) {
        weapon(m, kSetD);
    } else if (f1 & 0x01) {
        weapon(m, kSetE);
    } else if (f2 & 0x10) {
        weapon(m, kSetF);
    } else if (f2 & 0x02) {
        weapon(m, kSetG);
    } else if (f2 & 0x20) {
        weapon(m, kSetH);
    } else if (f1 & 0x08) {
        weapon(m, kSetI);
    } else if (f2 != 0) {
        // Only bit 0x08 of f2 can be left here, as the other seven were tested above.
        m.call(g::stop_sound_channel, {3});
    }
    m.w32(g::sound_events, 0);
}

void wind(Emu& m) { m.call(g::turbine_sound, {arg(wind_volume())}); }

// Wind replaces the engine before mode is looked at, so a restart request arriving then is used up
// without an engine sound.
void engine_step(Emu& m, uint32_t o, int8_t mode) {
    if ((m.u8(o + obj::kind) >> 4) == 3) return wind(m);
    const int8_t t = int8_t(m.u8(o + obj::throttle));
    const int16_t level = int16_t(t < 0 ? -int32_t(t) : t);
    const int16_t v = int16_t(volume_curve(level));
    if (v == 0) return wind(m);

    const int16_t y = m.s16(o + obj::rudder), e = m.s16(o + obj::elevator);
    int16_t a = sr(y, 4);
    if (y < 0) a = w(-a);
    int16_t ea = sr(e, 4);
    if (e < 0) ea = w(-ea);
    // The elevator counts only when its magnitude is the larger, and it is added with its sign:
    // rudder 32 gives 7 with elevator 80 and -3 with elevator -80.
    if (a < ea) a = w(a + sr(e, 4));
    int16_t d;
    // At full throttle the control term is subtracted; below that it is added, up to 120. With a =
    // 7, level 120 gives 113 and level 100 gives 107.
    if (level > 119) {
        d = w(level - a);
    } else {
        d = w(a + level);
        if (d > 120) d = 120;
    }

    const bool bit3 = m.u8(o + obj::flags3) & obj::kAfterburner;
    const bool pair_a = m.get(g::sample_flags) & 0x01;
    if (m.get(g::outside_view) != 0) {
        // p is about 2.75 * d, so d = 120 gives 330 and a base period of 470. The inside view uses
        // 2.25 * d, giving 270 and 514.
        const int16_t p = w(sr(d, 2) + sr(d, 1) + 2 * d);
        const int16_t base = w(800 - p);
        const int16_t mo = w(v - sr(v, 2));
        int16_t out = 61;
        if (m.get(g::outside_volume_mode) == 0) {
            if (const int32_t dv = m.get(g::outside_volume_divisor); dv != 0) {
                // 1952 is 61 * 32, so a divisor of 32 keeps the default 61, matching the scale in
                // volume_curve.
                const int16_t q = w(1952 / dv);
                out = q <= 63 ? q : int16_t(63);
            }
        }
        switch (mode) {
        case -6: {
            const int16_t twice = w(2 * out);
            m.call(g::engine_sound_b, {arg(w(822 - p)), arg(twice < 63 ? twice : 63)});
            break;
        }
        case -5: rotor_or_engine(base, out); break;
        case -4: m.call(g::engine_sound_b, {arg(w(832 - p)), arg(mo)}); break;
        case -3: m.call(g::engine_sound_b, {arg(w(832 - p)), arg(out)}); break;
        case -2: m.call(g::engine_sound_b, {arg(base), arg(mo)}); break;
        default: m.call(g::engine_slide_b, {arg(base), arg(mo), 32}); break;
        }
    } else {
        const int16_t p = w(sr(d, 2) + 2 * d);
        const int16_t base = w(784 - p);
        const int16_t mv = v < 40 ? int16_t(40) : v;
        switch (mode) {
        case -6: m.call(g::engine_sound_b, {arg(w(806 - p)), 40}); break;
        case -5: rotor_or_engine(base, 61); break;
        case -4: m.call(g::engine_sound_a, {arg(w(816 - p)), arg(mv)}); break;
        case -3: m.call(g::engine_sound_b, {arg(w(819 - p)), 30}); break;
        case -2:
            if (bit3) m.call(g::engine_sound_b, {arg(base), arg(sr(mv, 2))});
            else m.call(g::engine_sound_a, {arg(base), arg(mv)});
            break;
        default:
            if (m.get(g::engine_boost_count) != 0) m.call(g::engine_slide, {arg(base), pair_a ? 10u : 40u, 32});
            else if (bit3 && pair_a) m.call(g::engine_slide, {arg(base), arg(w(sr(mv, 2) + sr(mv, 3))), 32});
            else m.call(g::engine_slide, {arg(base), arg(mv), 32});
            break;
        }
    }
}

}  // namespace

void update_sounds() {
    Emu m;
    const uint32_t o = obj::record(uint32_t(m.get(g::view_object_number)));
    // Stored before any helper runs, because wind_volume and volume_curve find the object through
    // it.
    m.set(g::current_object, o);
    const int8_t mode = int8_t(m.get(g::engine_sound_mode));
    // Returning here clears nothing, so pending events, the delay and the requested mode wait for
    // a later frame.
    if (m.get(g::aim_gradual) || m.get(g::shot_sound_off) || m.get(g::game_paused) || m.get(g::in_flight_flag) == 0)
        return;

    const uint32_t warn = m.get(g::warning_event);
    if (warn & 0x80) {
        if (m.get(g::outside_view) == 0) m.call(g::warning_sound, {10});
        else if (m.get(g::outside_volume_mode) != 0) m.call(g::warning_sound, {5});
        // Drops only the top bit: 0x81 sounds now, is left as 1, and stops channel 2 on the next
        // pass.
        m.set(g::warning_event, uint8_t(m.get(g::warning_event) & ~0x80u));
    } else if (warn == 1) {
        m.call(g::stop_channel_2);
        m.set(g::warning_event, 0);
    }

    if (m.u32(g::sound_events) != 0 && m.get(g::weapon_event_wait) <= 0) weapon_events(m, o);

    if (const uint32_t delay = m.get(g::afterburner_sound_delay); delay != 0) {
        m.set(g::afterburner_sound_delay, delay - 1);
        // A delay of 3 plays on the third pass. The signed test also makes a stored delay of 129
        // or more play at once.
        if (int8_t(uint8_t(delay - 1)) < 1) {
            int16_t level = int16_t(m.get(g::afterburner_level));
            if (m.get(g::outside_view) == 0) level = sr(level, 1);
            m.call(g::afterburner_sound, {arg(level), arg(m.get(g::afterburner_steps))});
            m.set(g::afterburner_sound_delay, 0);
        }
    }

    // Without a request the engine is updated on one tick in four; a nonzero mode is served at
    // once.
    if (!(mode == 0 && (m.get(g::frame_tick) & 3) != 0)) {
        engine_step(m, o, mode);
        m.set(g::engine_sound_mode, 0);
    }

    // Read after engine_step, which may have cleared the count through rotor_or_engine.
    const int32_t boost = m.get(g::engine_boost_count);
    if (boost < 1) return;
    m.set(g::engine_boost_count, uint32_t(boost - 1));
    if (boost - 1 != 0) return;
    if (m.get(g::outside_view) != 0 || (m.u8(o + obj::flags3) & obj::kAfterburner)) return;
    // 0xFE reads back as mode -2, restarting the engine on the next pass. It has to follow the
    // reset to 0 above, or the request would be lost.
    m.set(g::engine_sound_mode, 0xFE);
}

VORN_NATIVE_C(g::scale_5_8, scale_5_8, kReturnsValue);
VORN_NATIVE_C(g::wind_volume, wind_volume, kReturnsValue);
VORN_NATIVE_C(g::rotor_or_engine, rotor_or_engine, kNoFlags);
VORN_NATIVE_C(g::volume_curve, volume_curve, kReturnsValue);
VORN_NATIVE_C(g::update_sounds, update_sounds, kNoFlags);

}  // namespace native
