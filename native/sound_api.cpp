// The sounds the game starts: a sample on a channel, the interface sound, the sample loaders,
// the engine and turbine pairs with their glides, and the single flight sounds on channels 2 and
// 3. The game's own sound driver stays 68000 code: these routines fill its records and effect
// blocks and then hand the channel to its channel routine.
#include <cstdint>

#include "native/alu68k.h"
#include "native/emu.h"
#include "native/game.h"
#include "native/native.h"

namespace native {

namespace g = game;

namespace {

// Sample record fields.
constexpr uint32_t kData = 0, kLength = 4, kPeriod = 8, kVolume = 12, kRepeat = 16, kSeqParam = 20;
// The period, the volume and their steps are 16.16 values; the two step counts are plain longs.
constexpr uint32_t kPeriodStep = 24, kVolumeStep = 28, kNext = 32, kEffectOn = 44, kBlock = 48;
constexpr uint32_t kEffectPos = 52, kPeriodSteps = 56, kVolumeSteps = 60;

// The record's address, or 0 when the sample is not there. Callers test for 0 before writing, as a
// field offset from 0 would hit low memory. They also read it again after calls into the game.
uint32_t rec(Emu& m, uint32_t n) { return m.u32(g::sample_table + 4 * n); }
// A 16.16 field set to the low word of v.
void set_1616(Emu& m, uint32_t a, uint32_t v) {
    // 179 is stored as $00B30000, with no fraction.
    m.w16(a, v);
    m.w16(a + 2, 0);
}
void stop_channel(Emu& m, uint32_t ch) { m.call(g::stop_sound_channel, {ch}); }

// A signed quotient truncated toward zero, of 32-bit values the 68000 code keeps wrapped, taken
// to 32 bits; 0 when either is 0. Done in 64 bits, so $80000000 / -1 wraps instead of trapping.
uint32_t step_quotient(uint32_t num, uint32_t den) {
    // A step count of 0 gives a step of 0 and so leaves the value where it is. A difference of 3.0
    // in 60 steps is 196608 / 60 = 3276; the remainder is lost, so a glide can end slightly short.
    if (num == 0 || den == 0) return 0;
    return uint32_t(int64_t(int32_t(num)) / int64_t(int32_t(den)));
}

}  // namespace

// A missing sample returns before the stop, so whatever the channel plays goes on. The channel is
// stopped before its record and table entry change, and the channel routine comes last because it
// starts from both.
void play_sample(uint32_t sample, uint32_t channel, uint32_t volume) {
    Emu m;
    if (rec(m, sample) == 0) return;
    stop_channel(m, channel);
    const uint32_t r = rec(m, sample);
    set_1616(m, r + kVolume, volume);
    m.w32(g::channel_table + 4 * channel, r);
    m.call(g::sound_channel_6529c, {channel});
}

// The gate is set to 2 once a pair has started, and further calls do nothing until it is cleared
// elsewhere. The effect pair 13 and 14 comes first and ignores the volume passed in; 35 and 36 are
// the substitute. With neither loaded, all sounds stop and the gate stays open.
void play_ui_sound(uint32_t volume) {
    Emu m;
    if (m.get(g::ui_sound_gate) != 0) return;
    if (m.get(g::sample_flags) & 0x80) {
        m.call(g::stop_all_sounds);
        play_sample(13, 0, 63);
        play_sample(14, 1, 63);
    } else if (m.get(g::sample_flags_2) & 0x04) {
        play_sample(35, 0, volume);
        play_sample(36, 1, volume);
    } else {
        m.call(g::stop_all_sounds);
        return;
    }
    m.set(g::ui_sound_gate, 2);
}

void stop_channel_2() {
    Emu m;
    stop_channel(m, 2);
}

// ---- loaders ----

namespace {

// These three return 0 on failure, which is what the loaders test.
uint32_t load(Emu& m, uint32_t name, uint32_t n) { return m.call(g::sample_load_658ae, {name, n}); }
uint32_t derive(Emu& m, uint32_t src, uint32_t tgt) { return m.call(g::sample_derive_65934, {src, tgt}); }
uint32_t create(Emu& m, uint32_t size, uint32_t n) { return m.call(g::sample_create_6578c, {size, n}); }

}  // namespace

// The flag is set last, after both records exist, so play_ui_sound finds the complete pair or does
// not try it. The periods differ by 2, which keeps the two channels slightly out of tune with each
// other.
void load_ui_samples() {
    Emu m;
    if (load(m, g::ui_sample_name, 35) == 0) return;
    if (derive(m, 35, 36) == 0) return;
    const uint32_t r35 = rec(m, 35), r36 = rec(m, 36);
    m.w32(r36 + kRepeat, 0xFFFFFFFFu);
    m.w32(r35 + kRepeat, 0xFFFFFFFFu);
    set_1616(m, r35 + kPeriod, 179);
    set_1616(m, r36 + kPeriod, 181);
    m.set_bits(g::sample_flags_2, 0x04);
}

// Samples 13 to 34 are all or nothing. Results of the single loads are ignored here; the table is
// checked afterwards, and one gap releases all 22 and leaves the flag clear.
void load_effect_samples() {
    Emu m;
    const uint32_t names = g::effect_sample_names;
    load(m, names, 13), derive(m, 13, 14);
    load(m, names + 17, 15), derive(m, 15, 16);
    load(m, names + 34, 17), derive(m, 17, 18);
    load(m, g::effect_sample_name_19, 19);
    derive(m, 19, 20), derive(m, 17, 21), derive(m, 17, 22), derive(m, 19, 23), derive(m, 19, 24);
    load(m, g::effect_sample_name_25, 25), derive(m, 25, 26);
    load(m, g::effect_sample_name_27, 27);
    derive(m, 27, 28), derive(m, 25, 29), derive(m, 25, 30), derive(m, 27, 31), derive(m, 27, 32);
    load(m, g::effect_sample_name_33, 33), derive(m, 33, 34);

    int missing = 0;
    for (uint32_t n = 13; n <= 34; ++n) missing += rec(m, n) == 0;
    if (missing) {
        for (uint32_t n = 13; n <= 34; ++n) m.call(g::sample_release_65af6, {n});
        return;
    }
    // Each record is linked to the one two numbers on, so odd and even samples form two separate
    // chains, one for each channel of the pair. The links of 33 and 34 are replaced below.
    for (uint32_t n = 13; n <= 34; ++n) {
        const uint32_t r = rec(m, n);
        m.w32(r + kSeqParam, 0);
        m.w32(r + kRepeat, 0);
        m.w32(r + kNext, rec(m, n + 2));
    }
    m.w32(rec(m, 14) + kRepeat, 13);
    m.w32(rec(m, 13) + kRepeat, 13);
    m.w32(rec(m, 16) + kRepeat, 1);
    m.w32(rec(m, 15) + kRepeat, 1);
    for (uint32_t n : {30u, 29u, 26u, 25u, 22u, 21u, 18u, 17u}) {
        m.w32(rec(m, n) + kSeqParam, 2);
        m.w32(rec(m, n) + kRepeat, 2);
    }
    m.w32(rec(m, 34) + kSeqParam, 3);
    m.w32(rec(m, 34) + kRepeat, 3);
    m.w32(rec(m, 33) + kSeqParam, 3);
    m.w32(rec(m, 33) + kRepeat, 3);
    // Closes the chains: 33 leads back to 17 and 34 to 18. Samples 13 to 16 are therefore an
    // opening that is not repeated. This has to follow the loop above, which would overwrite the
    // links.
    m.w32(rec(m, 33) + kNext, rec(m, 17));
    m.w32(rec(m, 34) + kNext, rec(m, 18));
    m.set_bits(g::sample_flags, 0x80);
}

// Here each sound stands alone, and a failed load leaves only its own flag clear. The order
// matters: sample 12 is derived from 2, sample 10 from 6, and the turbine length reads record 3.
void load_flight_effects() {
    Emu m;
    // Engine pair B, from the second file when the first is missing.
    if (load(m, g::engine_b_name, 2) != 0 || load(m, g::engine_b_name_2, 2) != 0) {
        if (derive(m, 2, 3) != 0) {
            m.w32(rec(m, 2) + kRepeat, 0xFFFFFFFFu);
            const uint32_t r3 = rec(m, 3);
            m.w32(r3 + kRepeat, 0xFFFFFFFFu);
            // The second record begins 880 bytes further on and is shorter by the same amount, so
            // both end at the same point. The top bit of the length is a mark: it is removed for
            // the subtraction and put back. $80002000 becomes $80001C90.
            m.w32(r3 + kData, m.u32(r3 + kData) + 880);
            m.w32(r3 + kLength, ((m.u32(r3 + kLength) & 0x7FFFFFFFu) - 880) | 0x80000000u);
            m.set_bits(g::sample_flags, 0x02);
        }
    }
    // This sample is filled by a game routine instead of being read from a file. It has no flag of
    // its own; weapon_sound tests the record.
    if (create(m, 32, 4) != 0) {
        const uint32_t r4 = rec(m, 4);
        m.call(g::weapon_fill_65e28, {m.u32(r4 + kData), m.u32(r4 + kLength)});
        m.w32(rec(m, 4) + kBlock, g::weapon_block);
        m.w32(rec(m, 4) + kRepeat, 0xFFFFFFFFu);
    }
    if (create(m, 2048, 6) != 0) {
        const uint32_t r6 = rec(m, 6);
        m.call(g::afterburner_fill_65f06, {m.u32(r6 + kData), m.u32(r6 + kLength)});
        m.w32(rec(m, 6) + kRepeat, 0xFFFFFFFFu);
        m.w32(rec(m, 6) + kBlock, g::afterburner_block);
        m.set_bits(g::sample_flags_2, 0x01);
    }
    if (load(m, g::missile_sample_name, 5) != 0) m.set_bits(g::sample_flags, 0x04);
    // Shares sample 6 as its source but has its own effect block, so the burst and the afterburner
    // keep separate settings.
    if (rec(m, 6) != 0 && derive(m, 6, 10) != 0) {
        m.w32(rec(m, 10) + kBlock, g::gun_burst_block);
        set_1616(m, rec(m, 10) + kPeriod, 150);
        m.set_bits(g::sample_flags, 0x20);
    }
    if (load(m, g::warning_sample_name, 11) != 0) {
        m.w32(rec(m, 11) + kRepeat, 0xFFFFFFFFu);
        m.set_bits(g::sample_flags, 0x40);
    }
    if (rec(m, 2) != 0 && derive(m, 2, 12) != 0) {
        m.w32(rec(m, 12) + kBlock, g::rotor_block);
        m.set_bits(g::sample_flags_2, 0x02);
    }
    if (load(m, g::engine_a_name, 0) != 0 && derive(m, 0, 1) != 0) {
        m.w32(rec(m, 0) + kRepeat, 0xFFFFFFFFu);
        m.w32(rec(m, 1) + kRepeat, 0xFFFFFFFFu);
        m.w32(rec(m, 1) + kLength, 0x800015CCu);
        m.set_bits(g::sample_flags, 0x01);
    }
    if (load(m, g::turbine_sample_name, 8) != 0 && derive(m, 8, 9) != 0) {
        m.w32(rec(m, 9) + kRepeat, 0xFFFFFFFFu);
        m.w32(rec(m, 8) + kRepeat, 0xFFFFFFFFu);
        const uint32_t r9 = rec(m, 9);
        m.w32(r9 + kData, m.u32(r9 + kData) + 1938);
        // The length comes from engine pair B's second record (or the long at 4 without it), as
        // the game computes it.
        m.w32(r9 + kLength, ((m.u32(rec(m, 3) + kLength) & 0x7FFFFFFFu) - 1938) | 0x80000000u);
        m.set_bits(g::sample_flags, 0x10);
    }
}

// ---- engine and turbine pairs ----

namespace {

// Both records must exist, because they are written before play_sample makes its own test. The
// steps are cleared first so that a glide left from engine_slide_b does not carry on into the new
// sound. The second period is 2 higher.
void start_pair(Emu& m, uint32_t first, uint16_t period, uint32_t volume) {
    const uint32_t a = rec(m, first), b = rec(m, first + 1);
    m.w32(b + kVolumeStep, 0);
    m.w32(a + kVolumeStep, 0);
    m.w32(b + kPeriodStep, 0);
    m.w32(a + kPeriodStep, 0);
    set_1616(m, a + kPeriod, period);
    set_1616(m, b + kPeriod, uint16_t(period + 2));
    play_sample(first, 0, volume);
    play_sample(first + 1, 1, volume);
}

}  // namespace

void engine_sound_b(uint16_t period, uint32_t volume) {
    Emu m;
    if (!(m.get(g::sample_flags) & 0x02) || rec(m, 3) == 0) return;
    start_pair(m, 2, period, volume);
}

// Without pair A, pair B stands in at a quarter of the volume: 40 becomes 10.
void engine_sound_a(uint16_t period, uint32_t volume) {
    Emu m;
    if (!(m.get(g::sample_flags) & 0x01)) {
        engine_sound_b(period, uint32_t(alu68k::asr_l(int32_t(volume), 2)));
        return;
    }
    if (rec(m, 1) == 0) return;
    start_pair(m, 0, period, volume);
}

// Works on the records now in channels 0 and 1, whichever samples they are, and starts nothing
// itself.
void engine_slide_b(uint16_t period, uint32_t volume, uint32_t steps) {
    Emu m;
    if (!(m.get(g::sample_flags) & 0x02)) return;
    const uint32_t c1 = m.u32(g::channel_table + 4);
    if (c1 == 0) return;
    const uint32_t c0 = m.u32(g::channel_table);
    // Channel 0 idle while channel 1 plays: the glide would land in the exception vectors.
    if (c0 == 0) return;
    // The step is measured from channel 0 and given to both, so the distance between the two
    // periods is kept. From 300 to 240 in 30 steps it is -2.0, or $FFFE0000.
    const uint32_t pstep = step_quotient((uint32_t(period) << 16) - m.u32(c0 + kPeriod), steps);
    m.w32(c1 + kPeriodStep, pstep);
    m.w32(c0 + kPeriodStep, pstep);
    m.w32(c1 + kPeriodSteps, steps);
    m.w32(c0 + kPeriodSteps, steps);
    const uint32_t vstep = step_quotient((volume << 16) - m.u32(c0 + kVolume), steps);
    m.w32(c1 + kVolumeStep, vstep);
    m.w32(c0 + kVolumeStep, vstep);
    m.w32(c1 + kVolumeSteps, steps);
    m.w32(c0 + kVolumeSteps, steps);
}

// Quarters the volume under the same condition as engine_sound_a, so a glide aims at the level the
// sound was started on. The flag test in engine_slide_b still applies to both branches.
void engine_slide(uint16_t period, uint32_t volume, uint32_t steps) {
    Emu m;
    if (m.get(g::sample_flags) & 0x01) engine_slide_b(period, volume, steps);
    else engine_slide_b(period, uint32_t(alu68k::asr_l(int32_t(volume), 2)), steps);
}

// Without the turbine samples both pair channels are silenced, so an engine sound does not run on
// in their place.
void turbine_sound(uint32_t volume) {
    Emu m;
    if (!(m.get(g::sample_flags) & 0x10)) {
        stop_channel(m, 0);
        stop_channel(m, 1);
        return;
    }
    if (rec(m, 9) == 0) return;
    // The value is requested separately for each record, so the two periods need not be equal.
    set_1616(m, rec(m, 8) + kPeriod, m.call(g::sound_value_65ed2, {6}) + 360);
    set_1616(m, rec(m, 9) + kPeriod, m.call(g::sound_value_65ed2, {6}) + 360);
    play_sample(8, 0, volume);
    play_sample(9, 1, volume);
}

// ---- single sounds on channels 2 and 3 ----

namespace {

// The position is reset before the effect is switched on, so that it begins at the start of its
// block.
void effect_on(Emu& m, uint32_t r) {
    m.w32(r + kEffectPos, 0);
    m.w32(r + kEffectOn, 1);
}

}  // namespace

// Word arguments go into the block as 16.16 values, long arguments unchanged. Channel 3 is stopped
// before the block is rewritten, as sample 4 may still be playing from it. The other single sounds
// use channel 2 and do not cut this one off.
void weapon_sound(uint16_t a1, uint16_t a2, uint32_t a3, uint16_t a4, uint16_t a5, uint32_t a6, uint32_t a7,
                  uint32_t a8, uint32_t a9) {
    Emu m;
    if (rec(m, 4) == 0) return;
    stop_channel(m, 3);
    const uint32_t b = g::weapon_block;
    m.w32(b + 0x04, a8);
    m.w32(b + 0x0C, a7);
    set_1616(m, b + 0x14, a1);
    set_1616(m, b + 0x1C, a2);
    m.w32(b + 0x24, a3);
    set_1616(m, b + 0x2C, a4);
    set_1616(m, b + 0x34, a5);
    m.w32(b + 0x3C, a6);
    m.w32(b + 0x4C, a9);
    effect_on(m, rec(m, 4));
    play_sample(4, 3, 0);
}

// The effect is switched off while its block changes and started again from position 0.
void gun_burst_sound(uint32_t l, uint16_t w) {
    Emu m;
    if (rec(m, 10) == 0) return;
    stop_channel(m, 2);
    m.w32(rec(m, 10) + kEffectOn, 0);
    m.w32(g::gun_burst_block + 4, l);
    set_1616(m, g::gun_burst_block + 12, w);
    effect_on(m, rec(m, 10));
    play_sample(10, 2, 0);
}

// Without the sample, the engine sound takes over through its mode and boost count.
void afterburner_sound(uint16_t level, uint32_t steps) {
    Emu m;
    if (!(m.get(g::sample_flags_2) & 0x01)) {
        m.set(g::engine_sound_mode, -6);
        m.set(g::engine_boost_count, 2);
        return;
    }
    if (rec(m, 6) == 0) return;
    stop_channel(m, 2);
    const uint32_t b = g::afterburner_block;
    set_1616(m, b + 4, level);
    // -(level x 65536) wraps in 32 bits as the game's NEG.L does.
    const uint32_t scaled = uint32_t(alu68k::sext_w(level)) << 16;
    // The step takes the level down to 0 over the given steps: level 60 in 30 steps gives -2.0, or
    // $FFFE0000. Zero steps give a step of 0.
    m.w32(b + 12, level == 0 ? 0 : step_quotient(0u - scaled, steps));
    m.w32(b + 20, steps);
    m.w32(rec(m, 6) + kEffectPos, 0);
    set_1616(m, rec(m, 6) + kPeriod, m.call(g::sound_value_65ed2, {11}) * 4 + 8990);
    m.w32(rec(m, 6) + kEffectOn, 1);
    play_sample(6, 2, 0);
}

// The block's value runs from x to 1 in 60 steps: x = 61 gives (1 - 61) * 65536 / 60, which is
// -1.0 or $FFFF0000.
void flap_sound(uint16_t x) {
    Emu m;
    if (!(m.get(g::sample_flags_2) & 0x02) || rec(m, 12) == 0) return;
    stop_channel(m, 2);
    set_1616(m, g::rotor_block + 0x1C, x);
    // (1 - x) x 65536 as a wrapping signed 32-bit product.
    const uint32_t num = uint32_t(1 - alu68k::sext_w(x)) << 16;
    m.w32(g::rotor_block + 0x24, x == 1 ? 0 : step_quotient(num, 60));
    m.w32(rec(m, 12) + kEffectPos, 0);
    set_1616(m, rec(m, 12) + kPeriod, m.call(g::sound_value_65ed2, {3}) + 140);
    m.w32(rec(m, 12) + kEffectOn, 1);
    play_sample(12, 2, 0);
}

// Sounds only when the object being processed is the viewed one. The period starts at 310 and has
// a step of -2.0.
void missile_sound(uint32_t volume) {
    Emu m;
    if (!(m.get(g::sample_flags) & 0x04)) return;
    if (m.get(g::view_object_offset) != m.get(g::current_object_offset)) return;
    if (rec(m, 5) == 0) return;
    set_1616(m, rec(m, 5) + kPeriod, 310);
    m.w32(rec(m, 5) + kPeriodStep, 0xFFFE0000u);
    m.w32(rec(m, 5) + kRepeat, 1);
    play_sample(5, 2, volume);
}

// Also limited to the viewed object. The block is attached here and not by the loader, with the
// effect off until it is in place.
void warning_sound(uint32_t volume) {
    Emu m;
    if (!(m.get(g::sample_flags) & 0x40)) return;
    if (m.get(g::view_object_offset) != m.get(g::current_object_offset)) return;
    if (rec(m, 11) == 0) return;
    stop_channel(m, 2);
    const uint32_t r = rec(m, 11);
    m.w32(r + kEffectOn, 0);
    m.w32(r + kBlock, g::warning_block);
    effect_on(m, r);
    play_sample(11, 2, volume);
}

VORN_NATIVE_C(g::play_sample, play_sample, kNoFlags);
VORN_NATIVE_C(g::play_ui_sound, play_ui_sound, kNoFlags);
VORN_NATIVE_C(g::stop_channel_2, stop_channel_2, kNoFlags);
VORN_NATIVE_C(g::load_ui_samples, load_ui_samples, kNoFlags);
VORN_NATIVE_C(g::load_effect_samples, load_effect_samples, kNoFlags);
VORN_NATIVE_C(g::load_flight_effects, load_flight_effects, kNoFlags);
VORN_NATIVE_C(g::engine_sound_b, engine_sound_b, kNoFlags);
VORN_NATIVE_C(g::engine_sound_a, engine_sound_a, kNoFlags);
VORN_NATIVE_C(g::engine_slide_b, engine_slide_b, kNoFlags);
VORN_NATIVE_C(g::engine_slide, engine_slide, kNoFlags);
VORN_NATIVE_C(g::turbine_sound, turbine_sound, kNoFlags);
VORN_NATIVE_C(g::weapon_sound, weapon_sound, kNoFlags);
VORN_NATIVE_C(g::afterburner_sound, afterburner_sound, kNoFlags);
VORN_NATIVE_C(g::missile_sound, missile_sound, kNoFlags);
VORN_NATIVE_C(g::warning_sound, warning_sound, kNoFlags);
VORN_NATIVE_C(g::flap_sound, flap_sound, kNoFlags);
VORN_NATIVE_C(g::gun_burst_sound, gun_burst_sound, kNoFlags);

}  // namespace native
