// The sound natives that start samples: play_sample and the interface sound, the loaders with a
// recording stand-in for the game's sound driver, the engine and turbine pairs with their glides
// and the single flight sounds with their effect blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "tests/fixtures/natives_kit.h"

namespace {

using natives_kit::Kit;
namespace g = native::game;

// Sample records of the tests, 64 bytes each.
constexpr uint32_t kRecords = natives_kit::kScratch;
constexpr uint32_t rec_addr(uint32_t n) { return kRecords + 64 * n; }

// Each test starts from empty sample and channel tables with all flags clear, enters the records
// it needs with make and reads from applied which channel was touched, in what order and with
// which record.
class Sound : public testing::Test {
protected:
    Sound() {
        // The tests use sample numbers 0 to 36, so 37 longs are cleared. A zero entry means that
        // the sample is missing.
        for (uint32_t n = 0; n <= 36; ++n) m.write32(g::sample_table + 4 * n, 0);
        for (uint32_t k = 0; k < 4; ++k) m.write32(g::channel_table + 4 * k, 0);
        g::set(m, g::sample_flags, 0);
        g::set(m, g::sample_flags_2, 0);
        g::set(m, g::ui_sound_gate, 0);
        // The driver's channel routine: what each channel's entry held when it was applied.
        kit.record(g::sound_channel_6529c).action = [this](const natives_kit::Call& c) {
            // The entry is read during the call, since a later start overwrites it. A stop
            // therefore shows as {channel, 0} and a start as {channel, record}.
            applied.push_back({c.arg(0), m.read32(g::channel_table + 4 * c.arg(0))});
        };
    }
    // A record for sample n, entered in the table, its fields filled with a marker.
    uint32_t make(uint32_t n) {
        const uint32_t r = rec_addr(n);
        // Each long holds its own offset in the low byte, so 0xA5A50018 at offset 24 proves that
        // the field was not written.
        for (uint32_t k = 0; k < 64; k += 4) m.write32(r + k, 0xA5A50000u | k);
        m.write32(g::sample_table + 4 * n, r);
        return r;
    }
    struct Applied {
        uint32_t channel, entry;
        bool operator==(const Applied&) const = default;
    };
    // kit must stay ahead of m, which is bound to a member of it: members are initialised in the
    // order of their declaration.
    Kit kit;
    amiga::Machine& m = kit.m;
    std::vector<Applied> applied;
};

// ---- play_sample, play_ui_sound, stop_channel_2 ----

TEST_F(Sound, PlaySampleStopsTheChannelThenStartsTheRecordAtTheVolumeWord) {
    const uint32_t r = make(5);
    // The channel looks busy with something that is not a record, so the first applied pair proves
    // that the entry was cleared before the new record went in.
    m.write32(g::channel_table + 8, 0x1234);
    native::call_c(g::play_sample, {5, 2, 0x10020});
    EXPECT_EQ(m.read32(r + 12), 0x00200000u) << "only the low word of the volume counts";
    EXPECT_EQ(m.read32(g::channel_table + 8), r);
    EXPECT_EQ(applied, (std::vector<Applied>{{2, 0}, {2, r}}));
}

TEST_F(Sound, PlaySampleOfAMissingSampleLeavesTheChannelPlaying) {
    m.write32(g::channel_table + 4, 0x1234);
    // Sample 7 has no record. The native must find that out before it stops the channel, otherwise
    // the old sound would be cut with nothing to follow.
    native::call_c(g::play_sample, {7, 1, 30});
    EXPECT_EQ(m.read32(g::channel_table + 4), 0x1234u);
    EXPECT_TRUE(applied.empty());
}

TEST_F(Sound, PlayUiSoundChoosesTheSequenceTheInterfacePairOrSilence) {
    const uint32_t r13 = rec_addr(13), r14 = rec_addr(14), r35 = rec_addr(35), r36 = rec_addr(36);
    struct Case {
        uint8_t gate, flags, flags2;
        std::vector<Applied> want;
        uint8_t gate_after;
    };
    // The order of the choices shows here: a nonzero gate blocks everything, then bit 7 of
    // sample_flags wins over bit 2 of sample_flags_2, and with neither all four channels are
    // silenced. The gate goes to 2 when something was started and stays as it was otherwise.
    const Case cases[] = {
        {1, 0x80, 0x04, {}, 1},
        {0, 0x80, 0x04, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 0}, {0, r13}, {1, 0}, {1, r14}}, 2},
        {0, 0x00, 0x04, {{0, 0}, {0, r35}, {1, 0}, {1, r36}}, 2},
        {0, 0x00, 0x00, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.gate) << " " << int(c.flags) << " " << int(c.flags2));
        // The records are made anew for each case, so a volume written by the case before cannot
        // satisfy the checks below.
        for (uint32_t n : {13u, 14u, 35u, 36u}) make(n);
        applied.clear();
        g::set(m, g::ui_sound_gate, c.gate);
        g::set(m, g::sample_flags, c.flags);
        g::set(m, g::sample_flags_2, c.flags2);
        native::call_c(g::play_ui_sound, {20});
        EXPECT_EQ(applied, c.want);
        EXPECT_EQ(g::get(m, g::ui_sound_gate), c.gate_after);
        if (c.gate == 0 && c.flags == 0x80) {
            EXPECT_EQ(m.read32(r13 + 12), 0x003F0000u) << "the sequence plays at 63, not the argument";
            EXPECT_EQ(m.read32(r14 + 12), 0x003F0000u);
        }
        if (c.gate == 0 && c.flags == 0 && c.flags2 == 4) {
            // The interface pair does take its volume from the argument: 20 is $14, held in the
            // upper word.
            EXPECT_EQ(m.read32(r35 + 12), 0x00140000u);
        }
    }
}

TEST_F(Sound, StopChannel2ClearsAndSilencesChannel2) {
    m.write32(g::channel_table + 8, 0x1234);
    native::call_c(g::stop_channel_2);
    EXPECT_EQ(m.read32(g::channel_table + 8), 0u);
    EXPECT_EQ(applied, (std::vector<Applied>{{2, 0}}));
}

// ---- loaders ----

// The driver's loader, derive and create routines: they make records in the table unless the
// target sample number is scripted to fail; the release routine logs its sample.
class Loaders : public Sound {
protected:
    Loaders() {
        // D0 carries the outcome back to the native. On failure the table entry is left as it is,
        // so a record from an earlier run survives unless the test clears it. The actions capture
        // answer by value because it goes out of scope with the constructor.
        auto answer = [this](uint32_t n, bool ok) {
            m.cpu.d[0] = ok ? 1 : 0;
            if (ok) m.write32(g::sample_table + 4 * n, rec_addr(n));
        };
        auto& load = kit.record(g::sample_load_658ae);
        load.keep_d0 = true;
        load.action = [this, answer](const natives_kit::Call& c) {
            const uint32_t n = c.arg(1);
            // A load can be refused by sample number or by the address of its file name. The
            // second makes it possible to fail one file and accept another for the same sample.
            const bool ok = !fail.count(n) && !fail_name.count(c.arg(0));
            if (ok) {
                fresh(n);
                // Address and length both depend on n: sample 2 gets $42000 and $3002. A value
                // taken from the wrong sample is then visible.
                m.write32(rec_addr(n), 0x40000 + 0x1000 * n);
                m.write32(rec_addr(n) + 4, 0x3000 + n);
            }
            answer(n, ok);
        };
        auto& derive = kit.record(g::sample_derive_65934);
        derive.keep_d0 = true;
        derive.action = [this, answer](const natives_kit::Call& c) {
            const uint32_t src = m.read32(g::sample_table + 4 * c.arg(0)), n = c.arg(1);
            // The source must be in the table, and the check comes before src is followed, so a
            // failed load makes its derived sample fail too.
            const bool ok = src != 0 && !fail.count(n);
            if (ok) {
                fresh(n);
                m.write32(rec_addr(n), m.read32(src));
                // A derived record points at its source's data, and bit 31 of the length marks it
                // as such. Expected lengths further down keep that bit.
                m.write32(rec_addr(n) + 4, m.read32(src + 4) | 0x80000000u);
            }
            answer(n, ok);
        };
        auto& create = kit.record(g::sample_create_6578c);
        create.keep_d0 = true;
        create.action = [this, answer](const natives_kit::Call& c) {
            const uint32_t n = c.arg(1);
            const bool ok = !fail.count(n);
            if (ok) {
                fresh(n);
                m.write32(rec_addr(n), 0x50000 + 0x1000 * n);
                // Created samples have no file: argument 0 is the length wanted, and the address
                // comes from the separate range at $50000, so sample 4 lies at $54000.
                m.write32(rec_addr(n) + 4, c.arg(0));
            }
            answer(n, ok);
        };
        kit.record(g::sample_release_65af6);
        kit.record(g::weapon_fill_65e28);
        kit.record(g::afterburner_fill_65f06);
    }
    // Unlike make this does not touch the table; answer enters the record once the request has
    // succeeded.
    void fresh(uint32_t n) {
        for (uint32_t k = 0; k < 64; k += 4) m.write32(rec_addr(n) + k, 0xA5A50000u | k);
    }
    uint32_t r(uint32_t n) { return m.read32(g::sample_table + 4 * n); }
    // Both start empty, so every request succeeds unless a test says otherwise.
    std::set<uint32_t> fail, fail_name;
};

TEST_F(Loaders, UiSamplesMakeTheInterfacePair) {
    native::call_c(g::load_ui_samples);
    ASSERT_NE(r(36), 0u);
    EXPECT_EQ(kit.record(g::sample_load_658ae).calls.at(0).arg(0), g::ui_sample_name);
    // All ones at offset 16, where the effect sequence holds small repeat counts, for both records
    // of the pair.
    EXPECT_EQ(m.read32(r(35) + 16), 0xFFFFFFFFu);
    EXPECT_EQ(m.read32(r(36) + 16), 0xFFFFFFFFu);
    EXPECT_EQ(m.read32(r(35) + 8), 179u << 16);
    EXPECT_EQ(m.read32(r(36) + 8), 181u << 16);
    EXPECT_EQ(g::get(m, g::sample_flags_2), 0x04);
}

TEST_F(Loaders, UiSamplesStopAtTheFirstFailure) {
    // Sample 35 is loaded but 36 cannot be derived. The marker left at offset 16 of record 35
    // shows that the fields are filled in only when both records exist.
    fail = {36};
    native::call_c(g::load_ui_samples);
    EXPECT_EQ(m.read32(r(35) + 16), 0xA5A50010u);
    EXPECT_EQ(g::get(m, g::sample_flags_2), 0);
    fail = {35};
    native::call_c(g::load_ui_samples);
    // The one derive recorded comes from the first run. Record 35 is still in the table from then,
    // so a second derive would have been answered; the native must stop on the result of the load.
    EXPECT_EQ(kit.record(g::sample_derive_65934).calls.size(), 1u) << "no derive after a failed load";
}

TEST_F(Loaders, EffectSamplesChainTheSequence) {
    native::call_c(g::load_effect_samples);
    const auto& loads = kit.record(g::sample_load_658ae).calls;
    // These seven loads cover just part of samples 13 to 34; the other fifteen have to come from
    // records already loaded. The first three names lie 17 bytes apart.
    const uint32_t names[][2] = {{g::effect_sample_names, 13},      {g::effect_sample_names + 17, 15},
                                 {g::effect_sample_names + 34, 17}, {g::effect_sample_name_19, 19},
                                 {g::effect_sample_name_25, 25},    {g::effect_sample_name_27, 27},
                                 {g::effect_sample_name_33, 33}};
    ASSERT_EQ(loads.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(loads[i].arg(0), names[i][0]);
        EXPECT_EQ(loads[i].arg(1), names[i][1]);
    }
    // Offset 32 links each record to the one with the same k in the next pair, so two chains run
    // side by side, one from 13 and one from 14. Pair 33 links back to 17, which makes 13 and 15
    // an introduction that is not repeated.
    struct Row {
        uint32_t pair, repeat, param, next;
    } rows[] = {{13, 13, 0, 15}, {15, 1, 0, 17}, {17, 2, 2, 19}, {19, 0, 0, 21}, {21, 2, 2, 23}, {23, 0, 0, 25},
                {25, 2, 2, 27},  {27, 0, 0, 29}, {29, 2, 2, 31}, {31, 0, 0, 33}, {33, 3, 3, 17}};
    for (const Row& row : rows)
        for (uint32_t k = 0; k < 2; ++k) {
            SCOPED_TRACE(row.pair + k);
            const uint32_t rr = r(row.pair + k);
            EXPECT_EQ(m.read32(rr + 16), row.repeat);
            EXPECT_EQ(m.read32(rr + 20), row.param);
            EXPECT_EQ(m.read32(rr + 32), rec_addr(row.next + k));
        }
    // Derived records share their source's data.
    EXPECT_EQ(m.read32(r(21)), m.read32(r(17)));
    // The sharing crosses pairs and halves: 30 is the second record of pair 29 and uses the data
    // of 25.
    EXPECT_EQ(m.read32(r(30)), m.read32(r(25)));
    EXPECT_EQ(g::get(m, g::sample_flags), 0x80);
    EXPECT_TRUE(kit.record(g::sample_release_65af6).calls.empty());
}

TEST_F(Loaders, EffectSamplesReleaseTheWholeSequenceWhenOneIsMissing) {
    // 31 is not one of the files loaded by name, so the loads succeed and the failure comes late,
    // when much of the sequence already exists.
    fail = {31};
    native::call_c(g::load_effect_samples);
    const auto& rel = kit.record(g::sample_release_65af6).calls;
    ASSERT_EQ(rel.size(), 22u);
    // Samples 13 to 34 are released in rising order, the missing one included, so the release must
    // be called for a number without a record as well.
    for (uint32_t i = 0; i < 22; ++i) EXPECT_EQ(rel[i].arg(0), 13 + i);
    EXPECT_EQ(m.read32(r(13) + 16), 0xA5A50010u) << "no field written";
    EXPECT_EQ(m.read32(r(33) + 32), 0xA5A50020u);
    EXPECT_EQ(g::get(m, g::sample_flags), 0);
}

TEST_F(Loaders, FlightEffectsAllPresent) {
    // Bit 7 belongs to the effect sequence. It is set beforehand to show that this loader adds its
    // own bits to the byte and does not replace it.
    g::set(m, g::sample_flags, 0x80);
    native::call_c(g::load_flight_effects);
    EXPECT_EQ(g::get(m, g::sample_flags), 0x80 | 0x77);
    EXPECT_EQ(g::get(m, g::sample_flags_2), 0x03);
    // Engine pair B: the second record starts 880 bytes on.
    EXPECT_EQ(m.read32(r(3)), 0x42000u + 880);
    // $3002 is 12290, less 880 gives 11410, and with bit 31 the field is $80002C92. Address and
    // length move together, so the end of the data stays the same.
    EXPECT_EQ(m.read32(r(3) + 4), (0x3002u - 880) | 0x80000000u);
    EXPECT_EQ(m.read32(r(2) + 16), 0xFFFFFFFFu);
    EXPECT_EQ(m.read32(r(3) + 16), 0xFFFFFFFFu);
    // Weapon and afterburner samples filled and given their blocks.
    const auto& wf = kit.record(g::weapon_fill_65e28).calls;
    ASSERT_EQ(wf.size(), 1u);
    // $54000 is the address handed out by create for sample 4, so the fill is aimed at the new
    // sample's data.
    EXPECT_EQ(wf[0].arg(0), 0x54000u);
    EXPECT_EQ(wf[0].arg(1), 32u);
    EXPECT_EQ(m.read32(r(4) + 48), g::weapon_block);
    EXPECT_EQ(m.read32(r(4) + 16), 0xFFFFFFFFu);
    const auto& af = kit.record(g::afterburner_fill_65f06).calls;
    ASSERT_EQ(af.size(), 1u);
    EXPECT_EQ(af[0].arg(1), 2048u);
    EXPECT_EQ(m.read32(r(6) + 48), g::afterburner_block);
    EXPECT_EQ(m.read32(r(10) + 48), g::gun_burst_block);
    EXPECT_EQ(m.read32(r(10) + 8), 150u << 16);
    EXPECT_EQ(m.read32(r(11) + 16), 0xFFFFFFFFu);
    EXPECT_EQ(m.read32(r(12) + 48), g::rotor_block);
    EXPECT_EQ(m.read32(r(1) + 4), 0x800015CCu);
    EXPECT_EQ(m.read32(r(0) + 16), 0xFFFFFFFFu);
    // The turbine's second record: 1938 bytes on, its length from engine pair B's second record.
    EXPECT_EQ(m.read32(r(9)), 0x48000u + 1938);
    // The length left in sample 3 is 11410; less 1938 it is 9472, or $80002500 with bit 31 put
    // back. The result depends on sample 3 being finished before the turbine.
    EXPECT_EQ(m.read32(r(9) + 4), (((0x3002u - 880) & 0x7FFFFFFF) - 1938) | 0x80000000u);
    EXPECT_EQ(m.read32(r(8) + 16), 0xFFFFFFFFu);
}

TEST_F(Loaders, FlightEffectsSkipFailedStepsOnly) {
    struct Case {
        std::set<uint32_t> fail;
        uint8_t flags, flags2;
        std::vector<uint32_t> absent;
    } cases[] = {
        {{6}, 0x57, 0x02, {6, 10}},     // no afterburner: no gun burst
        {{2}, 0x75, 0x01, {2, 3, 12}},  // no engine pair B: no rotor
        {{3}, 0x75, 0x03, {3}},         // the rotor only needs sample 2
        {{5, 11}, 0x33, 0x03, {5, 11}}, {{1}, 0x76, 0x03, {1}}, {{9}, 0x67, 0x03, {9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.fail.begin());
        // The cases share one fixture, so the table and the flags are emptied first; a record or
        // bit from an earlier case would otherwise look like a success.
        for (uint32_t n = 0; n <= 36; ++n) m.write32(g::sample_table + 4 * n, 0);
        g::set(m, g::sample_flags, 0);
        g::set(m, g::sample_flags_2, 0);
        // Without sample 3 its table entry is 0, and the length field at offset 4 falls on address
        // 4. A known value there makes the result predictable: 4096 - 1938 = 2158.
        m.write32(4, 0x00001000);
        fail = c.fail;
        native::call_c(g::load_flight_effects);
        EXPECT_EQ(g::get(m, g::sample_flags), c.flags);
        EXPECT_EQ(g::get(m, g::sample_flags_2), c.flags2);
        for (uint32_t n : c.absent) EXPECT_EQ(r(n), 0u) << n;
        if (c.fail.count(2)) {  // no sample 3: the long at address 4 stands in for its length
            EXPECT_EQ(m.read32(r(9) + 4), (0x1000u - 1938) | 0x80000000u);
        }
    }
}

TEST_F(Loaders, FlightEffectsTryTheSecondEngineFile) {
    fail_name = {g::engine_b_name};
    native::call_c(g::load_flight_effects);
    const auto& loads = kit.record(g::sample_load_658ae).calls;
    ASSERT_GE(loads.size(), 2u);
    EXPECT_EQ(loads[0].arg(0), g::engine_b_name);
    EXPECT_EQ(loads[1].arg(0), g::engine_b_name_2);
    // The second file goes into the same sample number, so later steps need not know which of the
    // two was found.
    EXPECT_EQ(loads[1].arg(1), 2u);
    EXPECT_EQ(g::get(m, g::sample_flags) & 0x02, 0x02);
    fail_name = {g::engine_b_name, g::engine_b_name_2};
    // Record 2 from the first run has to go, or the native could still find an engine pair after
    // both names have failed.
    for (uint32_t n = 0; n <= 36; ++n) m.write32(g::sample_table + 4 * n, 0);
    g::set(m, g::sample_flags, 0);
    // Just the derives of the second run are of interest; the first run did derive sample 3.
    kit.record(g::sample_derive_65934).calls.clear();
    native::call_c(g::load_flight_effects);
    for (const auto& c : kit.record(g::sample_derive_65934).calls) EXPECT_NE(c.arg(1), 3u);
    EXPECT_EQ(g::get(m, g::sample_flags) & 0x02, 0);
}

// ---- engine and turbine pairs ----

TEST_F(Sound, EngineSoundBStartsPairBWithoutGlide) {
    const uint32_t r2 = make(2), r3 = make(3);
    g::set(m, g::sample_flags, 0x02);
    native::call_c(g::engine_sound_b, {0x1FFFF, 33});
    // $1FFFF is cut to its low word $FFFF. The second record gets $FFFF + 2, which wraps to 1.
    EXPECT_EQ(m.read32(r2 + 8), 0xFFFF0000u);
    EXPECT_EQ(m.read32(r3 + 8), 0x00010000u) << "period + 2 taken to 16 bits";
    for (uint32_t r : {r2, r3}) {
        EXPECT_EQ(m.read32(r + 24), 0u);
        EXPECT_EQ(m.read32(r + 28), 0u);
        EXPECT_EQ(m.read32(r + 12), 33u << 16);
    }
    // Each channel is stopped and started before the next one is touched: record 2 on channel 0,
    // then record 3 on channel 1.
    EXPECT_EQ(applied, (std::vector<Applied>{{0, 0}, {0, r2}, {1, 0}, {1, r3}}));
    // Missing sample 3 or bit 1: nothing at all.
    applied.clear();
    // Offset 12 is the entry of sample 3. Record 2 is still there, so this shows that half a pair
    // is not played.
    m.write32(g::sample_table + 12, 0);
    native::call_c(g::engine_sound_b, {300, 33});
    m.write32(g::sample_table + 12, r3);
    g::set(m, g::sample_flags, 0x01);
    native::call_c(g::engine_sound_b, {300, 33});
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(m.read32(r2 + 8), 0xFFFF0000u);
}

TEST_F(Sound, EngineSoundAFallsBackToPairBAtAQuarterVolume) {
    const uint32_t r0 = make(0), r1 = make(1), r2 = make(2), r3 = make(3);
    g::set(m, g::sample_flags, 0x03);
    native::call_c(g::engine_sound_a, {400, 40});
    EXPECT_EQ(m.read32(r0 + 8), 400u << 16);
    EXPECT_EQ(m.read32(r1 + 8), 402u << 16);
    EXPECT_EQ(m.read32(r1 + 12), 40u << 16);
    EXPECT_EQ(m.read32(r2 + 8), 0xA5A50008u) << "pair B untouched";
    // With bit 0 clear and bit 1 set the request goes to pair B even though records 0 and 1 exist:
    // the flags decide, not the table.
    g::set(m, g::sample_flags, 0x02);
    native::call_c(g::engine_sound_a, {300, uint32_t(-50)});
    EXPECT_EQ(m.read32(r2 + 8), 300u << 16);
    // The shift rounds down, so -12.5 becomes -13, or $FFF3 in the upper word. A division by 4
    // would give -12.
    EXPECT_EQ(m.read32(r2 + 12), 0xFFF30000u) << "-50 >> 2 = -13";
    EXPECT_EQ(m.read32(r3 + 12), 0xFFF30000u);
    EXPECT_EQ(m.read32(g::channel_table), r2);
}

TEST_F(Sound, EngineSlideBSetsBothRecordsFromChannel0) {
    const uint32_t c0 = make(2), c1 = make(3);
    g::set(m, g::sample_flags, 0x02);
    m.write32(g::channel_table, c0);
    m.write32(g::channel_table + 4, c1);
    struct Case {
        // The step is the distance to the target in 16.16 form divided by steps, cut toward zero.
        // For the first case the period gives (256 - 320) * 65536 / 25 = -167772 and the volume
        // (40 - 32) * 65536 / 25 = 20971. Zero steps must not divide and give steps of 0.
        uint32_t period, volume, steps;  // channel 0 at its given period and volume first
        uint32_t cur_period, cur_volume;
        uint32_t pstep, vstep;
    } cases[] = {
        {256, 40, 25, 320u << 16, 32u << 16, 0xFFFD70A4u, 0x51EBu},
        {256, 40, 0, 320u << 16, 32u << 16, 0, 0},
        {320, 32, 7, 320u << 16, 32u << 16, 0, 0},
        // p x 65536 for p >= $8000 wraps: $80000000 / -1 stays $80000000.
        {0x8000, 0x8000, uint32_t(-1), 0, 0, 0x80000000u, 0x80000000u},
        {0x8000, 0, 2, 0, 0, 0xC0000000u, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.period << " " << c.steps);
        m.write32(c0 + 8, c.cur_period);
        m.write32(c0 + 12, c.cur_volume);
        // A period unlike that of channel 0. Both records must still get the same step, which
        // proves that the distance is measured on channel 0 alone.
        m.write32(c1 + 8, 0x12345678);
        native::call_c(g::engine_slide_b, {c.period, c.volume, c.steps});
        for (uint32_t r : {c0, c1}) {
            EXPECT_EQ(m.read32(r + 24), c.pstep);
            EXPECT_EQ(m.read32(r + 28), c.vstep);
            // The number of steps is stored twice, at 56 and at 60, even when it is 0 or negative.
            EXPECT_EQ(m.read32(r + 56), c.steps);
            EXPECT_EQ(m.read32(r + 60), c.steps);
        }
    }
    EXPECT_TRUE(applied.empty()) << "a glide is left to the driver";
}

TEST_F(Sound, EngineSlideBWritesNothingWithoutBothChannels) {
    const uint32_t c0 = make(2), c1 = make(3);
    g::set(m, g::sample_flags, 0x02);
    // With an empty entry the record address is 0, and the glide fields would land on these low
    // addresses. The marks there show a write through a null record.
    for (uint32_t a : {24u, 28u, 56u, 60u}) m.write32(a, 0x0BAD0000u + a);
    // Channel 1 idle.
    m.write32(g::channel_table, c0);
    native::call_c(g::engine_slide_b, {256, 40, 25});
    EXPECT_EQ(m.read32(c0 + 24), 0xA5A50018u);
    // Channel 0 idle while channel 1 plays: the vectors at 24..63 stay.
    m.write32(g::channel_table, 0);
    m.write32(g::channel_table + 4, c1);
    native::call_c(g::engine_slide_b, {256, 40, 25});
    EXPECT_EQ(m.read32(c1 + 24), 0xA5A50018u);
    for (uint32_t a : {24u, 28u, 56u, 60u}) EXPECT_EQ(m.read32(a), 0x0BAD0000u + a);
    // engine_slide with pair A present but bit 1 clear.
    m.write32(g::channel_table, c0);
    g::set(m, g::sample_flags, 0x01);
    native::call_c(g::engine_slide, {256, 40, 25});
    EXPECT_EQ(m.read32(c0 + 24), 0xA5A50018u);
}

TEST_F(Sound, EngineSlideQuartersTheVolumeWithoutPairA) {
    const uint32_t c0 = make(2), c1 = make(3);
    m.write32(g::channel_table, c0);
    m.write32(g::channel_table + 4, c1);
    // The current period equals the target of 100, so the volume glide is the part under test.
    m.write32(c0 + 8, 100u << 16);
    m.write32(c0 + 12, 0);
    g::set(m, g::sample_flags, 0x02);
    native::call_c(g::engine_slide, {100, 40, 2});
    EXPECT_EQ(m.read32(c1 + 28), 5u << 16) << "10 x 65536 / 2";
    g::set(m, g::sample_flags, 0x03);
    native::call_c(g::engine_slide, {100, 40, 2});
    // With pair A present the volume is not quartered: 40 * 65536 / 2 is 20 in the upper word. The
    // flags alone changed between the two calls.
    EXPECT_EQ(m.read32(c1 + 28), 20u << 16);
}

TEST_F(Sound, TurbineSound) {
    auto& value = kit.record(g::sound_value_65ed2);
    // The two answers are used in order, the first for record 8 and the second for record 9: 5 +
    // 360 = 365, and $FFFF + 360 wraps to 359.
    value.results = {5, 0xFFFF};
    g::set(m, g::sample_flags, 0x10);
    const uint32_t r8 = make(8);
    // Sample 9 missing: nothing.
    native::call_c(g::turbine_sound, {20});
    EXPECT_TRUE(applied.empty());
    // Both records are looked up before the driver is asked for a value, so an incomplete pair has
    // no side effects.
    EXPECT_TRUE(value.calls.empty());
    const uint32_t r9 = make(9);
    native::call_c(g::turbine_sound, {20});
    EXPECT_EQ(m.read32(r8 + 8), 365u << 16);
    EXPECT_EQ(m.read32(r9 + 8), 359u << 16) << "the sum wraps at 16 bits";
    ASSERT_EQ(value.calls.size(), 2u);
    EXPECT_EQ(value.calls[0].arg(0), 6u);
    EXPECT_EQ(m.read32(r9 + 24), 0xA5A50018u) << "no glide written";
    EXPECT_EQ(applied, (std::vector<Applied>{{0, 0}, {0, r8}, {1, 0}, {1, r9}}));
    // Without the turbine pair channels 0 and 1 are stopped.
    applied.clear();
    g::set(m, g::sample_flags, 0);
    native::call_c(g::turbine_sound, {20});
    // A clear flag differs from a missing record: here the channels are silenced, while above the
    // call left them alone.
    EXPECT_EQ(applied, (std::vector<Applied>{{0, 0}, {1, 0}}));
}

// ---- single sounds ----

TEST_F(Sound, WeaponSoundWritesItsBlockThenStartsChannel3) {
    native::call_c(g::weapon_sound, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_TRUE(applied.empty()) << "sample 4 missing";
    const uint32_t r4 = make(4);
    // Arguments with junk in the upper word sit where a field takes the low word moved up by 16:
    // 0x10160 becomes $01600000. Others, such as 8 and 5, are stored as plain longs. The seventh
    // and eighth arguments land at $65F64 and $65F5C.
    native::call_c(g::weapon_sound, {0x10160, 16, 8, 200, 0xFFFF0010, 5, 3, 4, 0x44});
    const uint32_t want[][2] = {{0x65F5C, 4},          {0x65F64, 3}, {0x65F6C, 0x01600000},
                                {0x65F74, 0x00100000}, {0x65F7C, 8}, {0x65F84, 0x00C80000},
                                {0x65F8C, 0x00100000}, {0x65F94, 5}, {0x65FA4, 0x44}};
    for (const auto& w : want) EXPECT_EQ(m.read32(w[0]), w[1]) << std::hex << w[0];
    EXPECT_EQ(m.read32(r4 + 44), 1u);
    EXPECT_EQ(m.read32(r4 + 52), 0u);
    // The record starts at volume 0, although volumes were passed.
    EXPECT_EQ(m.read32(r4 + 12), 0u);
    // Two stops before the start: the first comes from the sound itself, the second from
    // play_sample. No sample flag is set in this test, so the record in the table is enough.
    EXPECT_EQ(applied, (std::vector<Applied>{{3, 0}, {3, 0}, {3, r4}}));
}

TEST_F(Sound, GunBurstSound) {
    const uint32_t r10 = make(10);
    native::call_c(g::gun_burst_sound, {6, 0x1001E});
    EXPECT_EQ(m.read32(0x66054), 6u);
    // 0x1001E loses its upper word and leaves 30, while the first argument is stored as it is.
    EXPECT_EQ(m.read32(0x6605C), 30u << 16);
    EXPECT_EQ(m.read32(r10 + 44), 1u);
    EXPECT_EQ(m.read32(r10 + 52), 0u);
    EXPECT_EQ(applied, (std::vector<Applied>{{2, 0}, {2, 0}, {2, r10}}));
}

TEST_F(Sound, AfterburnerSoundSteps) {
    auto& value = kit.record(g::sound_value_65ed2);
    value.results = {3};
    const uint32_t r6 = make(6);
    g::set(m, g::sample_flags_2, 0x01);
    struct Case {
        // The step takes the level down to zero: -(40 * 65536) / 120 = -21845, which is $FFFFAAAB.
        // Zero steps give 0 without a division.
        uint32_t level, steps, level_field, step;
    } cases[] = {
        {40, 120, 0x00280000, 0xFFFFAAAB},
        {0, 120, 0, 0},
        {40, 0, 0x00280000, 0},
        // -(level x 65536) wraps for -32768; the division by -1 does not trap.
        {0x8000, uint32_t(-1), 0x80000000, 0x80000000},
        {0x8000, 2, 0x80000000, 0xC0000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " " << c.steps);
        applied.clear();
        native::call_c(g::afterburner_sound, {c.level, c.steps});
        EXPECT_EQ(m.read32(0x65FBC), c.level_field);
        EXPECT_EQ(m.read32(0x65FC4), c.step);
        EXPECT_EQ(m.read32(0x65FCC), c.steps);
        // The driver's value 3 is scaled and offset to 3 * 4 + 8990 = 9002 before it goes into the
        // upper word.
        EXPECT_EQ(m.read32(r6 + 8), uint32_t(3 * 4 + 8990) << 16);
        EXPECT_EQ(m.read32(r6 + 44), 1u);
        EXPECT_EQ(applied, (std::vector<Applied>{{2, 0}, {2, 0}, {2, r6}}));
    }
    EXPECT_EQ(value.calls.back().arg(0), 11u);
}

TEST_F(Sound, AfterburnerSoundWithoutItsSampleRequestsAnEngineBurst) {
    // Record 6 exists, but bit 0 of sample_flags_2 is clear, and it is the bit that decides on the
    // fallback.
    make(6);
    g::set(m, g::engine_sound_mode, 0);
    g::set(m, g::engine_boost_count, 0);
    m.write32(0x65FBC, 0x77);
    native::call_c(g::afterburner_sound, {40, 120});
    EXPECT_EQ(m.read8(g::engine_sound_mode.addr), 250);
    EXPECT_EQ(g::get(m, g::engine_boost_count), 2);
    // The mark from above survives, so on this path the effect block is not written.
    EXPECT_EQ(m.read32(0x65FBC), 0x77u);
    EXPECT_TRUE(applied.empty());
}

TEST_F(Sound, FlapSoundStep) {
    auto& value = kit.record(g::sound_value_65ed2);
    value.results = {0xFFFF};
    const uint32_t r12 = make(12);
    g::set(m, g::sample_flags_2, 0x02);
    struct Case {
        // The step is (1 - x) * 65536 / 60, cut toward zero: x = 31 gives -32768, x = 0 gives 1092
        // or $444, and x = 1 gives 0. Just the low word of x counts, so 0x10001 behaves like 1.
        uint32_t x, field, step;
    } cases[] = {
        {31, 0x001F0000, 0xFFFF8000},
        {0, 0, 0x444},
        {1, 0x00010000, 0},
        {0x10001, 0x00010000, 0},
        // (1 - x) x 65536 with x = -32768 wraps to $80010000 before the division.
        {0x8000, 0x80000000, uint32_t(int32_t(0x80010000u) / 60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        native::call_c(g::flap_sound, {c.x});
        EXPECT_EQ(m.read32(0x6602C), c.field);
        EXPECT_EQ(m.read32(0x66034), c.step);
        EXPECT_EQ(m.read32(r12 + 8), 139u << 16) << "$FFFF + 140 wraps";
        EXPECT_EQ(m.read32(r12 + 44), 1u);
        EXPECT_EQ(m.read32(g::channel_table + 8), r12);
    }
    EXPECT_EQ(value.calls.back().arg(0), 3u);
    applied.clear();
    g::set(m, g::sample_flags_2, 0);
    native::call_c(g::flap_sound, {5});
    EXPECT_TRUE(applied.empty());
}

TEST_F(Sound, MissileAndWarningPlayOnlyForTheViewedObject) {
    const uint32_t r5 = make(5), r11 = make(11);
    g::set(m, g::sample_flags, 0x44);
    g::set(m, g::view_object_offset, 0x200);
    // The offsets differ, so both calls must return with channel 2 and the records untouched,
    // although samples and flags are in place.
    g::set(m, g::current_object_offset, 0x400);
    native::call_c(g::missile_sound, {30});
    native::call_c(g::warning_sound, {10});
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(m.read32(r5 + 8), 0xA5A50008u);
    g::set(m, g::current_object_offset, 0x200);
    native::call_c(g::missile_sound, {30});
    EXPECT_EQ(m.read32(r5 + 8), 310u << 16);
    // A period step of -2 in 16.16 form, so the pitch keeps changing from the starting period of
    // 310.
    EXPECT_EQ(m.read32(r5 + 24), 0xFFFE0000u);
    EXPECT_EQ(m.read32(r5 + 16), 1u);
    EXPECT_EQ(m.read32(r5 + 12), 30u << 16);
    EXPECT_EQ(applied, (std::vector<Applied>{{2, 0}, {2, r5}})) << "play_sample's own stop only";
    applied.clear();
    native::call_c(g::warning_sound, {10});
    EXPECT_EQ(m.read32(r11 + 48), g::warning_block);
    EXPECT_EQ(m.read32(r11 + 44), 1u);
    EXPECT_EQ(m.read32(r11 + 52), 0u);
    EXPECT_EQ(m.read32(r11 + 12), 10u << 16);
    // Unlike the missile sound this one stops channel 2 itself before play_sample does so again,
    // hence two stops.
    EXPECT_EQ(applied, (std::vector<Applied>{{2, 0}, {2, 0}, {2, r11}}));
    // Flag bits clear: nothing.
    applied.clear();
    // The offsets still match here, so the silence that follows is due to the flag bits alone.
    g::set(m, g::sample_flags, 0);
    native::call_c(g::missile_sound, {30});
    native::call_c(g::warning_sound, {10});
    EXPECT_TRUE(applied.empty());
}

}  // namespace
