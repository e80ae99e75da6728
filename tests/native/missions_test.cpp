// The mission set-up over a synthetic mission table: spawn lists with runs per progress level,
// a PilotLogRecord, and a recorder at the game's spawn routine that logs the record in A2 and
// leaves A2 as it found it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "tests/fixtures/natives_kit.h"

namespace {

using natives_kit::Kit;
namespace g = native::game;

constexpr uint32_t kRecord = natives_kit::kScratch;
constexpr uint32_t kTable = g::mission_table;

struct Spawn {
    uint16_t first;  // first word; bit 15 ends the run
    uint8_t threshold;
};

class Missions : public testing::Test {
protected:
    Missions() {
        g::set(m, g::pilot_log, kRecord);
        kit.record(g::setup_first_39398).keep_d0 = true;
        kit.record(g::setup_125_3d0b2);
        kit.record(g::spawn_object_3d2ea);
    }
    // Entry e's variant v: a spawn list at kTable + list_off with the given limit word.
    void variant(uint32_t e, uint32_t v, uint16_t list_off, uint16_t limit) {
        m.write16(kTable + 12 * e + 4 * v, list_off);
        m.write16(kTable + 12 * e + 4 * v + 2, limit);
    }
    // A spawn list whose level k run is runs[k]; returns the address of each record by level.
    std::vector<std::vector<uint32_t>> list(uint16_t list_off, const std::vector<std::vector<Spawn>>& runs) {
        const uint32_t base = kTable + list_off;
        uint32_t at = base + 8;
        std::vector<std::vector<uint32_t>> addrs;
        for (size_t k = 0; k < 4; ++k) {
            const std::vector<Spawn>& run = runs[k < runs.size() ? k : runs.size() - 1];
            if (k >= runs.size()) {
                m.write16(base + 2 * uint32_t(k), m.read16(base + 2 * uint32_t(runs.size() - 1)));
                addrs.push_back(addrs.back());
                continue;
            }
            m.write16(base + 2 * uint32_t(k), uint16_t(at - base));
            std::vector<uint32_t> a;
            for (const Spawn& s : run) {
                a.push_back(at);
                m.write16(at, s.first);
                for (uint32_t w = 2; w < 10; w += 2) m.write16(at + w, 0);
                m.write8(at + 9, s.threshold);
                at += 10;
            }
            m.write16(at, 0x8000);
            a.push_back(at);  // the end word
            at += 10;
            addrs.push_back(a);
        }
        return addrs;
    }
    std::vector<uint32_t> spawned() {
        std::vector<uint32_t> out;
        for (const auto& c : kit.record(g::spawn_object_3d2ea).calls) out.push_back(c.regs.a[2]);
        return out;
    }
    void setup(int mission, int8_t rank = 0) {
        g::set(m, g::current_mission, mission);
        g::set(m, g::pilot_rank, rank);
        native::call_c(g::mission_setup_3cf0e);
    }
    Kit kit;
    amiga::Machine& m = kit.m;
};

TEST_F(Missions, VariantFromTheSeedOrTheStoredWord) {
    struct Case {
        uint16_t seed;
        uint8_t repeat;
        uint16_t stored;
        int variant;
        uint16_t stored_after;
    } cases[] = {{5, 0, 7, 0, 0}, {4, 0, 7, 0, 7}, {7, 0, 7, 2, 2}, {6, 0, 9, 1, 1}, {7, 1, 1, 1, 1}};
    std::vector<uint32_t> first;
    for (uint32_t v = 0; v < 3; ++v) {
        variant(0, v, uint16_t(0x100 + 0x80 * v), uint16_t(0x1230 + v));
        first.push_back(list(uint16_t(0x100 + 0x80 * v), {{{uint16_t(v), 0}}})[0][0]);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        g::set(m, g::variant_seed, c.seed);
        g::set(m, g::repeat_flag, c.repeat);
        g::set(m, g::stored_variant, c.stored);
        const size_t before = spawned().size();
        setup(1);
        ASSERT_EQ(spawned().size(), before + 1);
        EXPECT_EQ(spawned().back(), first[size_t(c.variant)]);
        EXPECT_EQ(g::get(m, g::stored_variant), c.stored_after);
        EXPECT_EQ(g::get(m, g::spawn_limit), 0x30 + c.variant);
        EXPECT_EQ(g::get(m, g::first_spawn), first[size_t(c.variant)]);
    }
}

TEST_F(Missions, RankThresholdsAndProgressLevels) {
    variant(3, 0, 0x100, 8);
    const auto a = list(0x100, {
                                   {{1, 9}, {2, 3}, {3, 0}, {4, 2}, {5, 0x83}},
                                   {{11, 0}},
                                   {{21, 0}, {22, 0}},
                                   {{31, 0}},
                               });
    struct Case {
        int8_t rank;
        uint8_t progress;
        std::vector<uint32_t> want;
    } cases[] = {
        {2, 0, {a[0][0], a[0][2], a[0][3]}},
        {3, 0, {a[0][0], a[0][1], a[0][2], a[0][3], a[0][4]}},
        {-1, 0, {a[0][0]}},
        {0, 1, {a[1][0]}},
        {0, 2, {a[2][0], a[2][1]}},
        {0, 3, {a[3][0]}},
        {0, 7, {a[3][0]}},  // a damaged log: the last level
        {0, 0xFF, {a[3][0]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.rank) << "/" << int(c.progress));
        m.write8(kRecord + 18 + 4, c.progress);
        kit.record(g::spawn_object_3d2ea).calls.clear();
        setup(4, c.rank);
        EXPECT_EQ(spawned(), c.want);
    }
}

TEST_F(Missions, RegistersLeftAndCountersCleared) {
    variant(1, 0, 0x100, 3);
    const auto a = list(0x100, {{{1, 0}, {2, 5}}});
    g::set(m, g::spawned_count, 9);
    g::set(m, g::kill_count, 9);
    g::set(m, g::mission_word_5aa7a, 9);
    g::set(m, g::variant_seed, 0);
    m.cpu.d[0] = 0xAAAA5555;
    m.cpu.d[1] = 0xBBBB6666;
    for (int k = 2; k < 8; ++k) m.cpu.d[k] = 0x1000u + uint32_t(k);
    m.cpu.a[1] = 0x2001;
    m.cpu.a[3] = 0x2003;
    m.cpu.n = 1;
    m.cpu.z = 0;
    m.cpu.v = 1;
    m.cpu.c = 0;
    m.cpu.x = 1;
    setup(2, 1);
    EXPECT_EQ(spawned(), std::vector<uint32_t>{a[0][0]});
    EXPECT_EQ(g::get(m, g::spawned_count), 0);
    EXPECT_EQ(g::get(m, g::kill_count), 0);
    EXPECT_EQ(g::get(m, g::mission_word_5aa7a), 0);
    EXPECT_EQ(m.cpu.a[0], kRecord);
    EXPECT_EQ(m.cpu.a[2], a[0][2]) << "the end word";
    EXPECT_EQ(m.cpu.d[0], 5u) << "the last threshold tested, upper word 0";
    EXPECT_EQ(m.cpu.d[1], 0xBBBB0002u);
    for (int k = 2; k < 8; ++k) EXPECT_EQ(m.cpu.d[k], 0x1000u + uint32_t(k));
    EXPECT_EQ(m.cpu.a[1], 0x2001u);
    EXPECT_EQ(m.cpu.a[3], 0x2003u);
    EXPECT_EQ((std::vector<int>{m.cpu.n, m.cpu.z, m.cpu.v, m.cpu.c, m.cpu.x}), (std::vector<int>{1, 0, 1, 0, 1}));
    EXPECT_EQ(kit.record(g::setup_first_39398).calls.size(), 1u);
}

TEST_F(Missions, MissionsWithoutAnEntry) {
    // The table's first record and whatever lies below it point at a list a wrong index would use.
    variant(0, 0, 0x100, 3);
    list(0x100, {{{1, 0}}});
    for (uint32_t a = kTable - 0x20; a < kTable; a += 2) m.write16(a, 0x100);
    for (int mission : {10, 100, 0, 200, 0x80}) {
        SCOPED_TRACE(mission);
        m.cpu.d[0] = 0x77770000;
        g::set(m, g::spawned_count, 9);
        setup(mission);
        EXPECT_TRUE(spawned().empty());
        EXPECT_EQ(g::get(m, g::spawned_count), 0);
        EXPECT_EQ(m.cpu.d[0], 0x77770000u | uint16_t(int16_t(int8_t(uint8_t(mission)))));
    }
    EXPECT_TRUE(kit.record(g::setup_125_3d0b2).calls.empty());
}

// The runs lie in the level-block area, which ends at $3E6E0. A run without its end word stops
// at the last whole record inside it, with one line on standard error; records beyond are not
// spawned. An end word in the area's last word still ends its run as usual.
TEST_F(Missions, ARunWithoutItsEndWordStopsAtTheEndOfTheLevelBlocks) {
    constexpr uint32_t kEnd = g::level_block_end;
    // Every level's run starts 52 bytes before the end: five whole records fit, and the sixth
    // has only its first word inside.
    const uint16_t off = uint16_t(kEnd - 60 - kTable);
    variant(0, 0, off, 3);
    for (uint32_t k = 0; k < 4; ++k) m.write16(kTable + off + 2 * k, 8);
    const uint32_t first = kEnd - 52;
    std::vector<uint32_t> inside;
    for (uint32_t a = first; a + 10 <= kEnd; a += 10) inside.push_back(a);
    ASSERT_EQ(inside.size(), 5u);
    for (const bool ended : {false, true}) {
        SCOPED_TRACE(ended ? "end word in the last word" : "no end word");
        for (uint32_t a = first; a < kEnd + 100; a += 10) {
            m.write16(a, 1);
            for (uint32_t w = 2; w < 10; w += 2) m.write16(a + w, 0);
        }
        if (ended) m.write16(kEnd - 2, 0x8000);
        kit.record(g::spawn_object_3d2ea).calls.clear();
        testing::internal::CaptureStderr();
        setup(1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(spawned(), inside);
        EXPECT_EQ(err.empty(), ended) << err;
        if (!ended) {
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
            EXPECT_NE(err.find("missions: "), std::string::npos) << err;
        }
    }
}

// Below the area (the mission table is its start) is as wrong as past it: a run whose level
// offset leads there is not walked at all, with one line on standard error. A run starting on the
// area's first byte is walked.
TEST_F(Missions, ARunThatStartsBelowTheLevelBlocksIsNotWalked) {
    struct Case {
        int32_t start;  // from the mission table
        size_t spawned;
    } cases[] = {{-20, 0}, {-2, 0}, {0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        const uint32_t first = uint32_t(int32_t(kTable) + c.start);
        // Two records of threshold 0 and an end word.
        for (uint32_t a = first; a < first + 20; a += 10) {
            m.write16(a, 1);
            for (uint32_t w = 2; w < 10; w += 2) m.write16(a + w, 0);
        }
        m.write16(first + 20, 0x8000);
        variant(0, 0, 0x100, 3);
        for (uint32_t k = 0; k < 4; ++k) m.write16(kTable + 0x100 + 2 * k, uint16_t(int16_t(c.start - 0x100)));
        kit.record(g::spawn_object_3d2ea).calls.clear();
        testing::internal::CaptureStderr();
        setup(1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(spawned().size(), c.spawned);
        EXPECT_EQ(g::get(m, g::first_spawn), first);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.spawned ? 0 : 1) << err;
        if (!c.spawned) {
            EXPECT_NE(err.find("missions: "), std::string::npos) << err;
        }
    }
}

TEST_F(Missions, SpecialSetUps) {
    setup(125);
    EXPECT_EQ(kit.sequence(), (std::vector<uint32_t>{g::setup_first_39398, g::setup_125_3d0b2}));
    EXPECT_TRUE(spawned().empty());
    // 126 and 127 share entry 9 at level 0 whatever the log holds.
    variant(9, 1, 0x100, 0x44);
    const auto a = list(0x100, {{{1, 0}}, {{2, 0}}});
    g::set(m, g::variant_seed, 2);
    for (int mission : {126, 127}) {
        SCOPED_TRACE(mission);
        m.write8(kRecord + 18 + uint32_t(mission), 1);
        kit.record(g::spawn_object_3d2ea).calls.clear();
        m.cpu.d[1] = 0xCCCC0000;
        setup(mission);
        EXPECT_EQ(spawned(), std::vector<uint32_t>{a[0][0]});
        EXPECT_EQ(m.cpu.a[0], kTable);
        EXPECT_EQ(m.cpu.d[1], 0xCCCC0000u | uint32_t(mission)) << "4 x variant 1 has a zero upper byte";
        EXPECT_EQ(g::get(m, g::spawn_limit), 0x44);
    }
}

}  // namespace
