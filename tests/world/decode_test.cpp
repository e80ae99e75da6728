// Reading the world out of game memory and out of an executable file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "amiga/machine.h"
#include "tests/fixtures/hunk_writer.h"
#include "tests/fixtures/world_image.h"
#include "world/world.h"

namespace {

using fixtures::WorldImage;

// These tests lay a world out as game memory, overwrite chosen words, decode the result and check
// both the world and the error text. Most go through decode_image, which reads the laid-out bytes
// directly; others read the same bytes through a machine or wrapped in an executable file. The
// expected values pin the decoder's limits: where lists, routes and tables stop, and which faults
// refuse the data. Tests that patch one image several times depend on the order of the patches,
// since earlier words stay in place.
bool decode_image(const WorldImage& img, world::World& w, std::string& error) {
    return world::decode(world::image_reader(img.mem), w, error);
}

TEST(WorldDecode, TheSampleImageDecodesToTheSampleWorld) {
    const world::World expect = fixtures::sample_world();
    const WorldImage img = fixtures::lay_world(expect);
    world::World got;
    got.extras.push_back({});  // whatever the world held is dropped
    // A successful decode must leave the error string alone, so a caller has to go by the return
    // value and not by the text.
    std::string error = "untouched";
    ASSERT_TRUE(decode_image(img, got, error)) << error;
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(got, expect);

    // Over a machine the same.
    amiga::Machine m;
    img.write_to(m);
    world::World again;
    ASSERT_TRUE(world::decode(world::machine_reader(m), again, error)) << error;
    EXPECT_EQ(again, expect);
}

TEST(WorldDecode, SpawnListsAreNamedByTheirUsesAndStandInAddressOrder) {
    world::World w = fixtures::sample_world();
    WorldImage img = fixtures::lay_world(w);
    // Mission 1's level block: levels 0 and 1 share a list that mission 3 variant 2 level 0 uses too.
    // Give mission 3 its own block so only its variant 2 points there.
    for (int v = 0; v < 3; ++v)
        img.put16(native::game::mission_table + 24 + 4 * uint32_t(v), 0x3E0F0 - native::game::mission_table);
    // The table holds 12 bytes a mission and 4 a variant, so mission 3 variant 2 sits at 2 * 12 +
    // 2 * 4 = 32. Its block at $3e0f8 starts right after the four level words of the block at
    // $3e0f0.
    img.put16(native::game::mission_table + 24 + 8, 0x3E0F8 - native::game::mission_table);
    for (int l = 0; l < 4; ++l) {
        img.put16(0x3E0F0 + 2 * uint32_t(l), uint16_t(0x3E300 - 0x3E0F0));
        // A level word counts from its own block and not from the mission table, so one list needs
        // a different word in each block: $3e300 is 0x210 from $3e0f0 but 0x208 from $3e0f8.
        img.put16(0x3E0F8 + 2 * uint32_t(l), uint16_t(l == 0 ? 0x3E2F0 - 0x3E0F8 : 0x3E300 - 0x3E0F8));
    }
    img.put16(0x3E040, uint16_t(0x3E2F0 - 0x3E040));
    img.put16(0x3E042, uint16_t(0x3E2F0 - 0x3E040));
    // Bit 15 set in a record's first word ends a list, so both lists patched here are empty, yet
    // they must still be decoded because levels lead to them.
    img.put16(0x3E2F0, 0x8000);
    img.put16(0x3E300, 0xFFFF);
    world::World got;
    std::string error;
    ASSERT_TRUE(decode_image(img, got, error)) << error;
    std::vector<uint32_t> addresses;
    for (const auto& l : got.spawn_lists) addresses.push_back(l.address);
    EXPECT_TRUE(std::is_sorted(addresses.begin(), addresses.end()));
    const auto it = std::find_if(got.spawn_lists.begin(), got.spawn_lists.end(),
                                 [](const world::SpawnList& l) { return l.address == 0x3E2F0; });
    ASSERT_NE(it, got.spawn_lists.end());
    // Missions count from 1, variants and levels from 0. All three variants of mission 1 appear
    // because they share the block at $3e040, so patching its two words moved six levels at once.
    EXPECT_EQ(it->name, "m1v0l0 m1v0l1 m1v1l0 m1v1l1 m1v2l0 m1v2l1 m3v2l0");
    EXPECT_TRUE(it->spawns.empty());
    ASSERT_EQ(got.missions.size(), 30u);
    EXPECT_EQ(got.missions[29].mission, 10);
    EXPECT_EQ(got.missions[29].variant, 2);
}

TEST(WorldDecode, FaultsNameTheirPlace) {
    struct Case {
        const char* name;
        void (*damage)(WorldImage&);
        std::string error;
    } cases[] = {
        {"near row 0 of 0", [](WorldImage& i) { i.put16(world::kMapBase[world::Near], 0); },
         "near: row 0 has offset <= 0"},
        {"farB row 127 negative", [](WorldImage& i) { i.put16(world::kMapBase[world::FarB] + 254, 0x8000); },
         "farB: row 127 has offset <= 0"},
        {"script word 7 of table 1", [](WorldImage& i) { i.put16(world::kScriptBase[1] + 14, 0); },
         "script table $567ac entry 7: bad offset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages a newly laid image; otherwise the first fault would still be there and
        // hide the later ones.
        WorldImage img = fixtures::lay_world(fixtures::sample_world());
        c.damage(img);
        world::World got;
        std::string error;
        EXPECT_FALSE(decode_image(img, got, error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(got.missions.empty());
    }
}

TEST(WorldDecode, RowCountWordsAndCellObjectLimits) {
    world::World w;
    w.maps[world::Near] = {{4, 3, {}}};
    WorldImage img = fixtures::lay_world(w);
    // Row offsets are words counted from the map's base, so row 3's is at byte 6.
    const uint32_t row3 = world::kMapBase[world::Near] + img.get16(world::kMapBase[world::Near] + 6);
    struct Case {
        uint16_t count;
        size_t cells;
    } counts[] = {{1, 0}, {0, 0}, {0xFFFE, 0}, {2, 1}};
    // The count word is the byte length of the cell x words, so the number of cells is half of it,
    // rounded down: 1 gives none and 2 gives one. 0xFFFE, negative as a signed word, gives none.
    for (const auto& c : counts) {
        img.put16(row3, c.count);
        world::World got;
        std::string error;
        ASSERT_TRUE(decode_image(img, got, error)) << error;
        EXPECT_EQ(got.maps[world::Near].size(), c.cells) << c.count;
    }
    // A count of 5 gives two cells; their list longs start at L + 7.
    img.put16(row3, 5);
    img.put16(row3 + 2, 9);
    img.put16(row3 + 4, 10);
    // The list longs follow the 2-byte count and as many bytes as it states, so a count of 5 puts
    // the first at 2 + 5 = 7, even though the two x words end at 6.
    img.put32(row3 + 7, 0x70000);
    img.put32(row3 + 11, 0x70010);
    img.put8(0x70000, 0xFF);
    // The low four bits of 0x13 are subcell 3 and the high four the object's fourth field, 1. In
    // 0x85 bit 7 marks a compact entry and the rest is type 5. A compact entry is two bytes long
    // with no offsets, so the end byte comes at $70012.
    img.put8(0x70010, 0x13);
    img.put8(0x70011, 0x85);
    img.put8(0x70012, 0xFF);
    world::World got;
    std::string error;
    ASSERT_TRUE(decode_image(img, got, error)) << error;
    ASSERT_EQ(got.maps[world::Near].size(), 2u);
    // The z of a cell is not stored with it: it is the number of the row, here 3.
    EXPECT_EQ(got.maps[world::Near][0], (world::Cell{9, 3, {}}));
    EXPECT_EQ(got.maps[world::Near][1], (world::Cell{10, 3, {world::Object{3, 5, true, 1, 0, 0}}}));

    // 255 entries then $FF decode; a 256th fails just past itself, whatever byte stands there.
    for (int n : {255, 256}) {
        SCOPED_TRACE(n);
        img.put16(row3, 2);
        img.put32(row3 + 4, 0x70000);
        for (int k = 0; k < n; ++k) {
            img.put8(0x70000 + 6 * uint32_t(k), 0x10 | uint8_t(k % 16));
            // With bit 7 clear the entry is a full one of 6 bytes, its two offset words following.
            img.put8(0x70001 + 6 * uint32_t(k), 0x05);
            img.put16(0x70002 + 6 * uint32_t(k), uint16_t(k));
            img.put16(0x70004 + 6 * uint32_t(k), uint16_t(-k));
        }
        // For 255 entries the end byte lies at $705fa. The second pass overwrites it with entry
        // 255 and puts its own at $70600, since 6 * 256 is 0x600.
        img.put8(0x70000 + 6 * uint32_t(n), 0xFF);
        world::World out;
        const bool ok = decode_image(img, out, error);
        if (n == 255) {
            ASSERT_TRUE(ok) << error;
            ASSERT_EQ(out.maps[world::Near].at(0).objects.size(), 255u);
            EXPECT_EQ(out.maps[world::Near][0].objects[254], (world::Object{14, 5, false, 1, 254, -254}));
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, "cell list at $70600 is not terminated");
            EXPECT_TRUE(out.maps[world::Near].empty()) << "the failing cell is dropped";
        }
    }
}

TEST(WorldDecode, ScriptsStopAtSixtyFourSteps) {
    world::World w;
    for (int t = 0; t < 3; ++t) w.scripts[t].scripts.assign(size_t(world::kScriptCount[t]), {});
    // Steps past the 64th are dropped without an error, so a script of 70 still decodes.
    w.scripts[0].scripts[1].assign(70, world::ScriptStep{2, {}});
    w.scripts[0].scripts[2] = {{4, {}}, {5, {1, 2}}};
    WorldImage img = fixtures::lay_world(w);
    world::World got;
    std::string error;
    ASSERT_TRUE(decode_image(img, got, error)) << error;
    EXPECT_EQ(got.scripts[0].scripts[1].size(), 64u);
    EXPECT_EQ(got.scripts[0].scripts[2], w.scripts[0].scripts[2]);
    EXPECT_TRUE(got.scripts[0].scripts[0].empty());
    EXPECT_EQ(got.scripts[2].base, world::kScriptBase[2]);
}

TEST(WorldDecode, SpawnListsZonesAndRoutesAreBounded) {
    world::World w = fixtures::sample_world();
    WorldImage img = fixtures::lay_world(w);
    // A list of 70 records without an end marker reads as 64 (mission 10 level 3 leads there).
    img.put16(0x3E088 + 6, uint16_t(0x3E300 - 0x3E088));
    // The first word of each 10-byte record is positive, so nothing in these 70 records ends the
    // list and only the limit of 64 does.
    for (uint32_t k = 0; k < 70; ++k) img.put16(0x3E300 + 10 * k, 0x0014);
    // Zone 1 counts 3 spawns, one with bit 15 in its first word.
    img.put16(0x3E1B0 + 8, 3);
    // A zone's spawns are counted, not ended by a marker: the count is at byte 8, after the four
    // bounds, and the records start at byte 10. A negative first word is therefore plain data
    // here.
    img.put16(0x3E1B0 + 10, 0x8000);
    // Route 4 would end above $3E6E0; route 5 runs into the mission table.
    img.put16(native::game::position_table + 8, 0x910);
    img.put16(native::game::position_table + 10, uint16_t(0x3DF94 - native::game::position_table));
    // Positive words throughout leave route 5 no end of its own, so the mission table has to bound
    // it.
    for (uint32_t a = 0x3DF94; a < native::game::mission_table; a += 2) img.put16(a, 0x0001);
    world::World got;
    std::string error;
    ASSERT_TRUE(decode_image(img, got, error)) << error;
    const auto& l3 = got.spawn_lists.at(3);
    EXPECT_EQ(l3.address, 0x3E300u);
    EXPECT_EQ(l3.spawns.size(), 64u);
    EXPECT_EQ(l3.name, "m10v0l3 m10v1l3 m10v2l3");
    ASSERT_EQ(got.zones.size(), 2u);
    ASSERT_EQ(got.zones[1].spawns.size(), 3u);
    EXPECT_EQ(got.zones[1].spawns[0].tmpl, 0x8000);
    EXPECT_EQ(got.positions[4], 0x910);
    // Records at $3DF94, $3DF9E, $3DFA8 end at or below $3DFBA; $3DFB2 would reach into the table.
    std::vector<uint16_t> offsets;
    for (const auto& wp : got.waypoints) offsets.push_back(wp.offset);
    const uint16_t r5 = uint16_t(0x3DF94 - native::game::position_table);
    EXPECT_EQ(std::count(offsets.begin(), offsets.end(), r5), 1);
    EXPECT_EQ(std::count(offsets.begin(), offsets.end(), uint16_t(r5 + 20)), 1);
    EXPECT_EQ(std::count(offsets.begin(), offsets.end(), uint16_t(r5 + 30)), 0);
    EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end()));
    // The three extra records are all route 5's; route 4 adds none.
    EXPECT_EQ(got.waypoints.size(), w.waypoints.size() + 3) << "routes 1 and 2 share their records";
}

TEST(WorldDecode, ZoneTableEndsAtANegativeWordOrAfterEight) {
    world::World w;
    WorldImage img = fixtures::lay_world(w);
    world::World got;
    std::string error;
    ASSERT_TRUE(decode_image(img, got, error)) << error;
    EXPECT_TRUE(got.zones.empty());
    // Nine longs, one more than the table may hold, with no negative word among them, so the limit
    // of eight is what stops the reading.
    for (uint32_t i = 0; i < 9; ++i) img.put32(native::game::zone_table + 4 * i, 0x3E400 + 16 * i);
    ASSERT_TRUE(decode_image(img, got, error)) << error;
    EXPECT_EQ(got.zones.size(), 8u);
}

TEST(WorldDecodeExe, TheExecutableHoldsTheWorldAndBrokenFilesAreRefused) {
    const world::World expect = fixtures::sample_world();
    const std::vector<uint8_t> exe = fixtures::lay_world(expect).hunk_exe();
    world::World got;
    std::string error;
    ASSERT_TRUE(world::decode_exe(exe, got, error)) << error;
    EXPECT_EQ(got, expect);

    world::World untouched = expect;
    // A file refused at parsing must leave the caller's world as it was.
    EXPECT_FALSE(world::decode_exe({1, 2, 3, 4}, untouched, error));
    EXPECT_EQ(error, "not a hunk executable");
    EXPECT_EQ(untouched, expect);

    struct Case {
        const char* name;
        std::map<uint32_t, std::vector<uint32_t>> relocs;
        uint32_t size;
        std::string error;
    } cases[] = {
        // The parser refuses these already; the placement check behind it is the boot's.
        {"missing target hunk", {{3, {0}}}, 0, "not a hunk executable"},
        {"long beyond the hunk", {{0, {6}}}, 0, "not a hunk executable"},
        {"beyond 8 MB", {}, 0x7F0000, "does not fit in RAM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::HunkSpec h{fixtures::HunkSpec::code, {0, 0, 0, 0, 0, 0, 0, 0}};
        h.relocs = c.relocs;
        if (c.size) h.size = c.size;
        // The hunk has 8 bytes and is the only one in the file, so hunk 3 does not exist and a
        // long at offset 6 would run to byte 10.
        EXPECT_FALSE(world::decode_exe(fixtures::hunk_file({h}), got, error));
        EXPECT_EQ(error, c.error);
    }

    // Relocations add the target hunk's address: template 0's draw long, relocated against hunk 0.
    WorldImage img = fixtures::lay_world(expect);
    img.put32(native::game::scenario_object_table, 0x100);
    fixtures::HunkSpec code{fixtures::HunkSpec::code,
                            std::vector<uint8_t>(img.mem.begin() + fixtures::kImageStart, img.mem.end())};
    // A relocation is listed under its target hunk and gives the long's offset within its own
    // hunk, hence the subtraction of the image start. The stored 0x100 is relative to the hunk
    // until the load address is added.
    code.relocs[0] = {native::game::scenario_object_table - fixtures::kImageStart};
    ASSERT_TRUE(world::decode_exe(fixtures::hunk_file({code}), got, error)) << error;
    EXPECT_EQ(got.templates.at(0).draw, fixtures::kImageStart + 0x100);
}

}  // namespace
