// The sounds the game starts: a sample on a channel, the interface sound, the sample loaders,
// the engine and turbine pairs with their glides, and the single flight sounds on channels 2 and
// 3. The game's own sound driver stays 68000 code: these routines fill its records and effect
// blocks and then hand the channel to its channel routine.
#include <cstdint>

#include "native/alu68k.h"
#include "native/game.h"
#include "native/gmem.h"
#include "native/native.h"

namespace native {

namespace g = game;
using namespace gmem;

namespace {

// Sample record fields.
constexpr uint32_t kData = 0, kLength = 4, kPeriod = 8, kVolume = 12, kRepeat = 16, kSeqParam = 20;
constexpr uint32_t kPeriodStep = 24, kVolumeStep = 28, kNext = 32, kEffectOn = 44, kBlock = 48;
constexpr uint32_t kEffectPos = 52, kPeriodSteps = 56, kVolumeSteps = 60;

uint32_t rec(uint32_t n) { return rd32(g::sample_table + 4 * n); }
// A 16.16 field set to the low word of v.
void set_1616(uint32_t a, uint32_t v) {
    w16(a, v);
    w16(a + 2, 0);
}
void stop_channel(uint32_t ch) { call(g::stop_sound_channel, {ch}); }

// A signed quotient truncated toward zero, of 32-bit values the 68000 code keeps wrapped, taken
// to 32 bits; 0 when either is 0. Done in 64 bits, so $80000000 / -1 wraps instead of trapping.
uint32_t step_quotient(uint32_t num, uint32_t den) {
    if (num == 0 || den == 0) return 0;
    return uint32_t(int64_t(int32_t(num)) / int64_t(int32_t(den)));
}

}  // namespace

void play_sample(uint32_t sample, uint32_t channel, uint32_t volume) {
    if (rec(sample) == 0) return;
    stop_channel(channel);
    const uint32_t r = rec(sample);
    set_1616(r + kVolume, volume);
    w32(g::channel_table + 4 * channel, r);
    call(g::sound_channel_6529c, {channel});
}

void play_ui_sound(uint32_t volume) {
    if (u8(g::ui_sound_gate) != 0) return;
    if (u8(g::sample_flags) & 0x80) {
        call(g::stop_all_sounds);
        play_sample(13, 0, 63);
        play_sample(14, 1, 63);
    } else if (u8(g::sample_flags_2) & 0x04) {
        play_sample(35, 0, volume);
        play_sample(36, 1, volume);
    } else {
        call(g::stop_all_sounds);
        return;
    }
    w8(g::ui_sound_gate, 2);
}

void stop_channel_2() { stop_channel(2); }

// ---- loaders ----

namespace {

uint32_t load(uint32_t name, uint32_t n) { return call(g::sample_load_658ae, {name, n}); }
uint32_t derive(uint32_t src, uint32_t tgt) { return call(g::sample_derive_65934, {src, tgt}); }
uint32_t create(uint32_t size, uint32_t n) { return call(g::sample_create_6578c, {size, n}); }

}  // namespace

void load_ui_samples() {
    if (load(g::ui_sample_name, 35) == 0) return;
    if (derive(35, 36) == 0) return;
    const uint32_t r35 = rec(35), r36 = rec(36);
    w32(r36 + kRepeat, 0xFFFFFFFFu);
    w32(r35 + kRepeat, 0xFFFFFFFFu);
    set_1616(r35 + kPeriod, 179);
    set_1616(r36 + kPeriod, 181);
    set8(g::sample_flags_2, 0x04);
}

void load_effect_samples() {
    const uint32_t names = g::effect_sample_names;
    load(names, 13), derive(13, 14);
    load(names + 17, 15), derive(15, 16);
    load(names + 34, 17), derive(17, 18);
    load(0x2A61F, 19);
    derive(19, 20), derive(17, 21), derive(17, 22), derive(19, 23), derive(19, 24);
    load(0x2A62F, 25), derive(25, 26);
    load(0x2A63F, 27);
    derive(27, 28), derive(25, 29), derive(25, 30), derive(27, 31), derive(27, 32);
    load(0x2A64F, 33), derive(33, 34);

    int missing = 0;
    for (uint32_t n = 13; n <= 34; ++n) missing += rec(n) == 0;
    if (missing) {
        for (uint32_t n = 13; n <= 34; ++n) call(g::sample_release_65af6, {n});
        return;
    }
    for (uint32_t n = 13; n <= 34; ++n) {
        const uint32_t r = rec(n);
        w32(r + kSeqParam, 0);
        w32(r + kRepeat, 0);
        w32(r + kNext, rec(n + 2));
    }
    w32(rec(14) + kRepeat, 13);
    w32(rec(13) + kRepeat, 13);
    w32(rec(16) + kRepeat, 1);
    w32(rec(15) + kRepeat, 1);
    for (uint32_t n : {30u, 29u, 26u, 25u, 22u, 21u, 18u, 17u}) {
        w32(rec(n) + kSeqParam, 2);
        w32(rec(n) + kRepeat, 2);
    }
    w32(rec(34) + kSeqParam, 3);
    w32(rec(34) + kRepeat, 3);
    w32(rec(33) + kSeqParam, 3);
    w32(rec(33) + kRepeat, 3);
    w32(rec(33) + kNext, rec(17));
    w32(rec(34) + kNext, rec(18));
    set8(g::sample_flags, 0x80);
}

void load_flight_effects() {
    // Engine pair B, from the second file when the first is missing.
    if (load(g::engine_b_name, 2) != 0 || load(g::engine_b_name_2, 2) != 0) {
        if (derive(2, 3) != 0) {
            w32(rec(2) + kRepeat, 0xFFFFFFFFu);
            const uint32_t r3 = rec(3);
            w32(r3 + kRepeat, 0xFFFFFFFFu);
            w32(r3 + kData, rd32(r3 + kData) + 880);
            w32(r3 + kLength, ((rd32(r3 + kLength) & 0x7FFFFFFFu) - 880) | 0x80000000u);
            set8(g::sample_flags, 0x02);
        }
    }
    if (create(32, 4) != 0) {
        const uint32_t r4 = rec(4);
        call(g::weapon_fill_65e28, {rd32(r4 + kData), rd32(r4 + kLength)});
        w32(rec(4) + kBlock, g::weapon_block);
        w32(rec(4) + kRepeat, 0xFFFFFFFFu);
    }
    if (create(2048, 6) != 0) {
        const uint32_t r6 = rec(6);
        call(g::afterburner_fill_65f06, {rd32(r6 + kData), rd32(r6 + kLength)});
        w32(rec(6) + kRepeat, 0xFFFFFFFFu);
        w32(rec(6) + kBlock, g::afterburner_block);
        set8(g::sample_flags_2, 0x01);
    }
    if (load(g::missile_sample_name, 5) != 0) set8(g::sample_flags, 0x04);
    if (rec(6) != 0 && derive(6, 10) != 0) {
        w32(rec(10) + kBlock, g::gun_burst_block);
        set_1616(rec(10) + kPeriod, 150);
        set8(g::sample_flags, 0x20);
    }
    if (load(g::warning_sample_name, 11) != 0) {
        w32(rec(11) + kRepeat, 0xFFFFFFFFu);
        set8(g::sample_flags, 0x40);
    }
    if (rec(2) != 0 && derive(2, 12) != 0) {
        w32(rec(12) + kBlock, g::rotor_block);
        set8(g::sample_flags_2, 0x02);
    }
    if (load(g::engine_a_name, 0) != 0 && derive(0, 1) != 0) {
        w32(rec(0) + kRepeat, 0xFFFFFFFFu);
        w32(rec(1) + kRepeat, 0xFFFFFFFFu);
        w32(rec(1) + kLength, 0x800015CCu);
        set8(g::sample_flags, 0x01);
    }
    if (load(g::turbine_sample_name, 8) != 0 && derive(8, 9) != 0) {
        w32(rec(9) + kRepeat, 0xFFFFFFFFu);
        w32(rec(8) + kRepeat, 0xFFFFFFFFu);
        const uint32_t r9 = rec(9);
        w32(r9 + kData, rd32(r9 + kData) + 1938);
        // The length comes from engine pair B's second record (or the long at 4 without it), as
        // the game computes it.
        w32(r9 + kLength, ((rd32(rec(3) + kLength) & 0x7FFFFFFFu) - 1938) | 0x80000000u);
        set8(g::sample_flags, 0x10);
    }
}

// ---- engine and turbine pairs ----

namespace {

void start_pair(uint32_t first, uint16_t period, uint32_t volume) {
    const uint32_t a = rec(first), b = rec(first + 1);
    w32(b + kVolumeStep, 0);
    w32(a + kVolumeStep, 0);
    w32(b + kPeriodStep, 0);
    w32(a + kPeriodStep, 0);
    set_1616(a + kPeriod, period);
    set_1616(b + kPeriod, uint16_t(period + 2));
    play_sample(first, 0, volume);
    play_sample(first + 1, 1, volume);
}

}  // namespace

void engine_sound_b(uint16_t period, uint32_t volume) {
    if (!(u8(g::sample_flags) & 0x02) || rec(3) == 0) return;
    start_pair(2, period, volume);
}

void engine_sound_a(uint16_t period, uint32_t volume) {
    if (!(u8(g::sample_flags) & 0x01)) {
        engine_sound_b(period, uint32_t(alu68k::asr_l(int32_t(volume), 2)));
        return;
    }
    if (rec(1) == 0) return;
    start_pair(0, period, volume);
}

void engine_slide_b(uint16_t period, uint32_t volume, uint32_t steps) {
    if (!(u8(g::sample_flags) & 0x02)) return;
    const uint32_t c1 = rd32(g::channel_table + 4);
    if (c1 == 0) return;
    const uint32_t c0 = rd32(g::channel_table);
    // Channel 0 idle while channel 1 plays: the glide would land in the exception vectors.
    if (c0 == 0) return;
    const uint32_t pstep = step_quotient((uint32_t(period) << 16) - rd32(c0 + kPeriod), steps);
    w32(c1 + kPeriodStep, pstep);
    w32(c0 + kPeriodStep, pstep);
    w32(c1 + kPeriodSteps, steps);
    w32(c0 + kPeriodSteps, steps);
    const uint32_t vstep = step_quotient((volume << 16) - rd32(c0 + kVolume), steps);
    w32(c1 + kVolumeStep, vstep);
    w32(c0 + kVolumeStep, vstep);
    w32(c1 + kVolumeSteps, steps);
    w32(c0 + kVolumeSteps, steps);
}

void engine_slide(uint16_t period, uint32_t volume, uint32_t steps) {
    if (u8(g::sample_flags) & 0x01)
        engine_slide_b(period, volume, steps);
    else
        engine_slide_b(period, uint32_t(alu68k::asr_l(int32_t(volume), 2)), steps);
}

void turbine_sound(uint32_t volume) {
    if (!(u8(g::sample_flags) & 0x10)) {
        stop_channel(0);
        stop_channel(1);
        return;
    }
    if (rec(9) == 0) return;
    set_1616(rec(8) + kPeriod, call(g::sound_value_65ed2, {6}) + 360);
    set_1616(rec(9) + kPeriod, call(g::sound_value_65ed2, {6}) + 360);
    play_sample(8, 0, volume);
    play_sample(9, 1, volume);
}

// ---- single sounds on channels 2 and 3 ----

namespace {

void effect_on(uint32_t r) {
    w32(r + kEffectPos, 0);
    w32(r + kEffectOn, 1);
}

}  // namespace

void weapon_sound(uint16_t a1, uint16_t a2, uint32_t a3, uint16_t a4, uint16_t a5, uint32_t a6, uint32_t a7,
                  uint32_t a8, uint32_t a9) {
    if (rec(4) == 0) return;
    stop_channel(3);
    const uint32_t b = g::weapon_block;
    w32(b + 0x04, a8);
    w32(b + 0x0C, a7);
    set_1616(b + 0x14, a1);
    set_1616(b + 0x1C, a2);
    w32(b + 0x24, a3);
    set_1616(b + 0x2C, a4);
    set_1616(b + 0x34, a5);
    w32(b + 0x3C, a6);
    w32(b + 0x4C, a9);
    effect_on(rec(4));
    play_sample(4, 3, 0);
}

void gun_burst_sound(uint32_t l, uint16_t w) {
    if (rec(10) == 0) return;
    stop_channel(2);
    w32(rec(10) + kEffectOn, 0);
    w32(g::gun_burst_block + 4, l);
    set_1616(g::gun_burst_block + 12, w);
    effect_on(rec(10));
    play_sample(10, 2, 0);
}

void afterburner_sound(uint16_t level, uint32_t steps) {
    if (!(u8(g::sample_flags_2) & 0x01)) {
        w8(g::engine_sound_mode, 250);
        w8(g::engine_boost_count, 2);
        return;
    }
    if (rec(6) == 0) return;
    stop_channel(2);
    const uint32_t b = g::afterburner_block;
    set_1616(b + 4, level);
    // -(level x 65536) wraps in 32 bits as the game's NEG.L does.
    const uint32_t scaled = uint32_t(alu68k::sext_w(level)) << 16;
    w32(b + 12, level == 0 ? 0 : step_quotient(0u - scaled, steps));
    w32(b + 20, steps);
    w32(rec(6) + kEffectPos, 0);
    set_1616(rec(6) + kPeriod, call(g::sound_value_65ed2, {11}) * 4 + 8990);
    w32(rec(6) + kEffectOn, 1);
    play_sample(6, 2, 0);
}

void flap_sound(uint16_t x) {
    if (!(u8(g::sample_flags_2) & 0x02) || rec(12) == 0) return;
    stop_channel(2);
    set_1616(g::rotor_block + 0x1C, x);
    // (1 - x) x 65536 as a wrapping signed 32-bit product.
    const uint32_t num = uint32_t(1 - alu68k::sext_w(x)) << 16;
    w32(g::rotor_block + 0x24, x == 1 ? 0 : step_quotient(num, 60));
    w32(rec(12) + kEffectPos, 0);
    set_1616(rec(12) + kPeriod, call(g::sound_value_65ed2, {3}) + 140);
    w32(rec(12) + kEffectOn, 1);
    play_sample(12, 2, 0);
}

void missile_sound(uint32_t volume) {
    if (!(u8(g::sample_flags) & 0x04)) return;
    if (u16(g::view_object_offset) != u16(g::current_object_offset)) return;
    if (rec(5) == 0) return;
    set_1616(rec(5) + kPeriod, 310);
    w32(rec(5) + kPeriodStep, 0xFFFE0000u);
    w32(rec(5) + kRepeat, 1);
    play_sample(5, 2, volume);
}

void warning_sound(uint32_t volume) {
    if (!(u8(g::sample_flags) & 0x40)) return;
    if (u16(g::view_object_offset) != u16(g::current_object_offset)) return;
    if (rec(11) == 0) return;
    stop_channel(2);
    const uint32_t r = rec(11);
    w32(r + kEffectOn, 0);
    w32(r + kBlock, g::warning_block);
    effect_on(r);
    play_sample(11, 2, volume);
}

Registrar native_reg_play_sample(0x29C84, "play_sample", c_adapter<play_sample>, Conv::C, false, false, 3);
Registrar native_reg_play_ui_sound(0x29CEE, "play_ui_sound", c_adapter<play_ui_sound>, Conv::C, false, false, 1);
Registrar native_reg_stop_channel_2(0x2A254, "stop_channel_2", c_adapter<stop_channel_2>, Conv::C, false, false, 0);
Registrar native_reg_load_ui_samples(0x29668, "load_ui_samples", c_adapter<load_ui_samples>, Conv::C, false, false,
                                     0);
Registrar native_reg_load_effect_samples(0x296C2, "load_effect_samples", c_adapter<load_effect_samples>, Conv::C,
                                         false, false, 0);
Registrar native_reg_load_flight_effects(0x299D2, "load_flight_effects", c_adapter<load_flight_effects>, Conv::C,
                                         false, false, 0);
Registrar native_reg_engine_sound_b(0x29E4E, "engine_sound_b", c_adapter<engine_sound_b>, Conv::C, false, false, 2);
Registrar native_reg_engine_sound_a(0x29DBA, "engine_sound_a", c_adapter<engine_sound_a>, Conv::C, false, false, 2);
Registrar native_reg_engine_slide_b(0x29F02, "engine_slide_b", c_adapter<engine_slide_b>, Conv::C, false, false, 3);
Registrar native_reg_engine_slide(0x29EC6, "engine_slide", c_adapter<engine_slide>, Conv::C, false, false, 3);
Registrar native_reg_turbine_sound(0x29FA2, "turbine_sound", c_adapter<turbine_sound>, Conv::C, false, false, 1);
Registrar native_reg_weapon_sound(0x2A04A, "weapon_sound", c_adapter<weapon_sound>, Conv::C, false, false, 9);
Registrar native_reg_afterburner_sound(0x2A0E4, "afterburner_sound", c_adapter<afterburner_sound>, Conv::C, false,
                                       false, 2);
Registrar native_reg_missile_sound(0x2A194, "missile_sound", c_adapter<missile_sound>, Conv::C, false, false, 1);
Registrar native_reg_warning_sound(0x2A1EE, "warning_sound", c_adapter<warning_sound>, Conv::C, false, false, 1);
Registrar native_reg_flap_sound(0x2A260, "flap_sound", c_adapter<flap_sound>, Conv::C, false, false, 1);
Registrar native_reg_gun_burst_sound(0x2A2F8, "gun_burst_sound", c_adapter<gun_burst_sound>, Conv::C, false, false,
                                     2);

}  // namespace native
