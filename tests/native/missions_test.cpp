// The mission set-up over a synthetic mission table: spawn lists with runs per progress level,
// a PilotLogRecord, and a recorder at the game's spawn routine that logs the record in A2 and
// leaves A2 as it found it; then the extra spawns of an edited world applied to the game.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "native/game.h"
#include "native/missions.h"
#include "native/native.h"
#include "tests/fixtures/game_asm.h"
#include "tests/fixtures/m68k_asm.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/natives_kit.h"
#include "tests/fixtures/world_image.h"
#include "tests/world/set_up_twins.h"
#include "world/apply.h"
#include "world/world.h"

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

// A run is walked only when its end word comes before $3E6E0, where the hunk of level blocks and
// spawn runs ends. One whose end word lies beyond, or that has none, is not walked at all, with
// one line on standard error: the walk would run on through memory.
TEST_F(Missions, ARunWhoseEndWordIsNotBeforeTheEndOfTheLevelBlocksIsNotWalked) {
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
    struct Case {
        const char* name;
        uint32_t end_word;  // 0: none
        bool walked;
    } cases[] = {
        {"end word in the last word", kEnd - 2, true},
        {"end word in the next record's place, past the end", kEnd + 8, false},
        {"no end word", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t a = first; a < kEnd + 100; a += 10) {
            m.write16(a, 1);
            for (uint32_t w = 2; w < 10; w += 2) m.write16(a + w, 0);
        }
        if (c.end_word) m.write16(c.end_word, 0x8000);
        kit.record(g::spawn_object_3d2ea).calls.clear();
        const std::string err = kit::stderr_of([&] { setup(1); });
        EXPECT_EQ(spawned(), c.walked ? inside : std::vector<uint32_t>{});
        EXPECT_EQ(g::get(m, g::first_spawn), first);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.walked ? 0 : 1) << err;
        EXPECT_EQ(kit::count_of(err, "missions: "), c.walked ? 0 : 1) << err;
    }
}

// The spawn routine may write into the run it is called from. One that takes the end word away
// does not send the walk on through memory: it ends where the hunk of level blocks and spawn runs
// does ($3E6E0), with one line on standard error, having spawned each record whose first word lies
// inside the hunk, as the walk found them. The set-up's check before the walk saw the end word.
TEST_F(Missions, ASpawnRoutineThatTakesTheEndWordAwayStillEndsTheWalkWithTheHunk) {
    constexpr uint32_t kEnd = g::level_block_end;
    const uint16_t off = uint16_t(kEnd - 60 - kTable);
    variant(0, 0, off, 3);
    for (uint32_t k = 0; k < 4; ++k) m.write16(kTable + off + 2 * k, 8);
    const uint32_t first = kEnd - 52;  // records at kEnd - 52, - 42, - 32, - 22, - 12, - 2
    for (uint32_t a = first; a < kEnd + 100; a += 10) {
        m.write16(a, 1);
        for (uint32_t w = 2; w < 10; w += 2) m.write16(a + w, 0);
    }
    m.write16(kEnd - 12, 0x8000);  // the end word, after four records
    m.write16(kEnd + 28, 0x8000);  // one past the hunk, which the walk must not reach
    kit.record(g::spawn_object_3d2ea).action = [&](const natives_kit::Call&) { m.write16(kEnd - 12, 1); };
    const std::string err = kit::stderr_of([&] { setup(1); });
    EXPECT_EQ(spawned(), (std::vector<uint32_t>{first, first + 10, first + 20, first + 30, first + 40, first + 50}));
    EXPECT_EQ(m.cpu.a[2], kEnd + 8) << "where the walk stopped";
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(kit::count_of(err, "missions: "), 1) << err;
}

// The mission table bounds nothing: a run that ends right below it, one that starts over its first
// record and one that starts on its first byte are walked like any other.
TEST_F(Missions, ARunBelowOrOverTheMissionTableIsWalked) {
    for (const int32_t start : {-22, -2, 0}) {
        SCOPED_TRACE(start);
        const uint32_t first = uint32_t(int32_t(kTable) + start);
        // Two records of threshold 0 and an end word.
        for (uint32_t a = first; a < first + 20; a += 10) {
            m.write16(a, 1);
            for (uint32_t w = 2; w < 10; w += 2) m.write16(a + w, 0);
        }
        m.write16(first + 20, 0x8000);
        variant(0, 0, 0x100, 3);
        for (uint32_t k = 0; k < 4; ++k) m.write16(kTable + 0x100 + 2 * k, uint16_t(int16_t(start - 0x100)));
        kit.record(g::spawn_object_3d2ea).calls.clear();
        const std::string err = kit::stderr_of([&] { setup(1); });
        EXPECT_EQ(spawned(), (std::vector<uint32_t>{first, first + 10}));
        EXPECT_EQ(m.cpu.a[2], first + 20) << "the end word";
        EXPECT_TRUE(err.empty()) << err;
    }
}

// The world writer and the set-up agree where a spawn list may lie: wherever the game's level
// blocks lead, below the mission table or above it, as long as the set-up's walk (the first
// record whatever it holds, then record by record to the end word) ends before $3E6E0. An edited
// level leading to such a list of the game's is written and the set-up spawns the whole list; one
// leading to any other is refused, and the set-up, finding it in the game all the same, spawns
// nothing of it.
TEST_F(Missions, TheWriterAcceptsAListExactlyWhenTheSetUpWalksIt) {
    constexpr uint32_t kEnd = g::level_block_end;
    constexpr uint32_t kBlock = 0x3E040;  // mission 1's level block in the sample world
    struct Case {
        const char* name;
        uint32_t list;
        uint16_t records;
        std::string error;  // empty: accepted
    } cases[] = {
        {"below the mission table", 0x3DF40, 2, ""},
        {"above the mission table", 0x3E300, 2, ""},
        {"its end word in the hunk's last word", kEnd - 22, 2, ""},
        {"its end word past the hunk", kEnd - 20, 2,
         "mission 1 0: level 0 list $3e6cc leaves hunk 27: the file leads the level there from list $3e100, whose "
         "walk ends at $3e114"},
        {"empty, the record spawned first reaching the hunk's end", kEnd - 10, 0,
         "mission 1 0: level 0 list $3e6d6 leaves hunk 27: the file leads the level there from list $3e100, whose "
         "walk ends at $3e114"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sample world with one more list of the game's, where mission 10 (whose variants
        // share a block) leads on level 0.
        world::World game = fixtures::sample_world();
        world::SpawnList list{c.list, {}, "", {}};
        for (uint16_t k = 0; k < c.records; ++k) list.spawns.push_back({uint16_t(20 * (k + 1)), 0x30, k, 2, 0, {}});
        game.spawn_lists.push_back(list);
        for (world::MissionEntry& e : game.missions)
            if (e.mission == 10) e.levels[0] = int16_t(int32_t(c.list) - int32_t(e.list));
        const fixtures::WorldImage img = fixtures::lay_world(game);
        for (uint32_t a = g::load_base; a < img.mem.size(); ++a) m.write8(a, img.mem[a]);
        g::set(m, g::pilot_log, kRecord);

        // Mission 1's three variants, which share its block, lead there on level 0.
        world::World w;
        std::string error;
        ASSERT_TRUE(world::decode(world::machine_reader(m), w, error)) << error;
        for (int v = 0; v < world::kVariants; ++v) {
            ASSERT_EQ(w.missions[size_t(v)].list, kBlock);
            w.missions[size_t(v)].levels[0] = int16_t(c.list - kBlock);
        }
        bool ok = false;
        kit::stderr_of([&] { ok = world::apply(m, w, error); });
        EXPECT_EQ(ok, c.error.empty()) << error;
        if (!ok) {
            EXPECT_EQ(error, c.error);
            m.write16(kBlock, uint16_t(c.list - kBlock));  // a game that holds it all the same
        }

        std::vector<uint32_t> whole;
        for (uint32_t k = 0; k < c.records; ++k) whole.push_back(c.list + 10 * k);
        kit.record(g::spawn_object_3d2ea).calls.clear();
        const std::string err = kit::stderr_of([&] { setup(1); });
        EXPECT_EQ(g::get(m, g::first_spawn), c.list);
        EXPECT_EQ(spawned(), ok ? whole : std::vector<uint32_t>{});
        EXPECT_EQ(kit::count_of(err, "missions: "), ok ? 0 : 1) << err;
    }
}

// A world the writer applied spawns the same records in the same order with natives off (the
// game's set-up) and on (the native) at every level a set-up reaches whose walk ends by $3E6E0.
// The late-walks world with mission 1 led on level 0 to another of its lists, mission 4 led there
// on every level from a list whose walk has no end, mission 10 1 given a block of its own leading
// there too, mission 10 0 and 10 2 led there on level 0 by their lines and the zone over their
// block, which agree, and a threshold above the pilot's rank. No level leads to a list without an
// end any more: there the game's code would walk on through memory where the native walks nothing.
TEST_F(Missions, AnAppliedWorldSpawnsTheSameWithNativesOnAndOff) {
    if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as not installed (binutils-m68k-linux-gnu)";
    const fixtures::WorldImage img = fixtures::lay_world(fixtures::sample_world_with_late_walks());
    for (uint32_t a = g::load_base; a < img.mem.size(); ++a) m.write8(a, img.mem[a]);
    g::set(m, g::pilot_log, kRecord);
    world::World w;
    std::string error;
    ASSERT_TRUE(world::decode(world::machine_reader(m), w, error)) << error;
    for (int v = 0; v < world::kVariants; ++v) {
        w.missions[size_t(v)].levels[0] = int16_t(fixtures::kWalkFiller - 0x3E040);
        w.missions[size_t(9 + v)].levels.fill(int16_t(fixtures::kWalkFiller - 0x3E058));
    }
    world::MissionEntry& own = w.missions[28];  // mission 10 1
    own.list = 0x3E300;
    for (int16_t& level : own.levels) level = int16_t(fixtures::kWalkFiller - own.list);
    world::Zone& zone = w.zones[2];  // over mission 10's block
    ASSERT_EQ(zone.address, w.missions[27].list);
    zone.x1 = int16_t(fixtures::kWalkFiller - zone.address);
    w.missions[27].levels[0] = w.missions[29].levels[0] = zone.x1;
    w.spawn_lists[0].spawns[1].flags = 3;
    bool ok = false;
    kit::stderr_of([&] { ok = world::apply(m, w, error); });
    ASSERT_TRUE(ok) << error;

    set_up_twins::Twins twins(kit, kRecord);
    int compared = 0;
    for (const set_up_twins::SetUp& s : set_up_twins::every_set_up()) {
        SCOPED_TRACE(s.name());
        const auto [off, on] = twins.spawned(s);
        EXPECT_FALSE(off.empty());
        EXPECT_EQ(off, on);
        ++compared;
    }
    EXPECT_EQ(compared, 9 * 3 * 4 + 3);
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

// The extra spawns of an edited world, the set-up's last step: a stub at the game's spawn routine
// logs A2's record (six words) and route 1's first waypoint record at each call.
constexpr uint32_t kLog = 0x70000;
const std::string kSpawnStub =
    fixtures::game_names() +
    " move.l  0x70000,a0\n"
    " move.w  (a2),(a0)+\n move.w 2(a2),(a0)+\n move.w 4(a2),(a0)+\n move.w 6(a2),(a0)+\n"
    " move.w  8(a2),(a0)+\n move.w 10(a2),(a0)+\n"
    " lea     position_table,a1\n move.w position_table+2,d0\n adda.w d0,a1\n"
    " move.w  (a1)+,(a0)+\n move.w (a1)+,(a0)+\n move.w (a1)+,(a0)+\n move.w (a1)+,(a0)+\n move.w (a1)+,(a0)+\n"
    " move.l  a0,0x70000\n"
    " moveq   #0,d2\n"
    " rts\n";

TEST(WorldSpawnExtras, CreatesTheMissionsExtrasThroughTheSpawnRoutine) {
    if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as not installed (binutils-m68k-linux-gnu)";
    auto m = kit::booted();
    fixtures::lay_world(fixtures::sample_world()).write_to(*m);
    native::g_machine = m.get();
    fixtures::put_code(*m, native::game::spawn_object_3d2ea, kSpawnStub);

    world::World w;
    std::string error;
    ASSERT_TRUE(world::decode(world::machine_reader(*m), w, error)) << error;
    w.extras = {
        {3, 20, 0x30, 2, 0, 0x7F, 10, 11, 12, 13, 14},  // a threshold above any rank: created anyway
        {0, 40, 0x40, 3, 0, 0, 20, 21, 22, 23, 24},
        {4, 60, 0x50, 4, 0, 0, 30, 31, 32, 33, 34},
        {10, 80, 0x60, 5, 0, 0, 40, 41, 42, 43, 44},
    };
    const std::string err = kit::stderr_of([&] { EXPECT_TRUE(world::apply(*m, w, error)) << error; });
    EXPECT_EQ(kit::count_of(err, "world: the mission set-up native is not installed"), 1) << err;

    const uint32_t route1 = native::game::position_table + m->read16(native::game::position_table + 2);
    std::vector<uint16_t> route_before;
    for (uint32_t i = 0; i < 5; ++i) route_before.push_back(m->read16(route1 + 2 * i));

    struct Case {
        uint8_t mission;
        std::vector<int> created;
    } cases[] = {{3, {0, 1}}, {4, {1, 2}}, {0x7E, {1, 3}}, {0x7F, {1, 3}}, {9, {1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mission));
        m->write32(kLog, kLog + 4);
        native::game::set(*m, native::game::current_mission, c.mission);
        m->cpu.d[2] = 0x1234;
        native::spawn_extras();
        const uint32_t end = m->read32(kLog);
        ASSERT_EQ(end, kLog + 4 + 22 * uint32_t(c.created.size()));
        for (size_t k = 0; k < c.created.size(); ++k) {
            const world::ExtraSpawn& e = w.extras[size_t(c.created[k])];
            const uint32_t rec = kLog + 4 + 22 * uint32_t(k);
            const uint16_t want[11] = {e.tmpl,         e.kind,         e.slot,         2,
                                       e.flags,        0xFFFF,         uint16_t(e.cx), uint16_t(e.cz),
                                       uint16_t(e.ox), uint16_t(e.oz), uint16_t(e.h)};
            for (uint32_t i = 0; i < 11; ++i) EXPECT_EQ(m->read16(rec + 2 * i), want[i]) << k << " " << i;
        }
        for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(m->read16(route1 + 2 * i), route_before[i]) << "route 1 restored";
        EXPECT_EQ(m->cpu.d[2], 0u) << "registers the spawn routine changed stay changed";
    }
}

}  // namespace
