// The writer's rules for the words one line writes into another record and for the walks the
// game makes over them (the set-up's walks of the spawn lists, the routes), over the kit's world
// images: a table of files, and a generated-edit test over the program's own dumps. Every file
// that applies dumps as text that applies back to the game as it boots and dumps the same, and
// its set-ups spawn the same with natives off (the game's code) and on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "amiga/machine.h"
#include "native/game.h"
#include "tests/fixtures/m68k_asm.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/natives_kit.h"
#include "tests/fixtures/world_image.h"
#include "tests/world/apply_kit.h"
#include "tests/world/set_up_twins.h"
#include "world/apply.h"
#include "world/world.h"

namespace {

using apply_kit::dumped;
using apply_kit::quiet_apply;
using apply_kit::sample_machine;
using set_up_twins::SetUp;
using world::Object;
namespace g = native::game;

// The images of the tables: the kit's four, and four made here from them.
enum Image {
    kLateWalks,
    kSample,
    kBlockOnSpawn,
    kOverlaps,
    kZoneOverPositions,
    kLevelsSwapped,
    kZoneOverZoneTable,
    kRoutesAcross,
    kListEndUnderZone,
    kRouteAfterList
};
const char* const kImageName[] = {"late-walks",          "sample",          "block-on-spawn",       "overlaps",
                                  "zone-over-positions", "levels-swapped",  "zone-over-zone-table", "routes-across",
                                  "list-end-under-zone", "route-after-list"};

constexpr uint32_t kListAfterRoutes = 0x3E258;
// Mission 8's block in the list-end-under-zone image, the third zone over it and the list whose one
// record and end word lie under both.
constexpr uint32_t kBlockOverListEnd = 0x3E1D0, kListUnderBlock = 0x3E1CC;

world::World image_world(Image image) {
    switch (image) {
    case kSample: return fixtures::sample_world();
    case kBlockOnSpawn: return fixtures::sample_world_with_block_on_spawn();
    case kOverlaps: return fixtures::sample_world_with_overlaps();
    case kZoneOverPositions: {
        // A third zone over position-table entries 55..58, its count word entry 59 (all 0).
        world::World w = fixtures::sample_world();
        w.zones.push_back({0x3DE36, 0, 0, 0, 0, {}});
        return w;
    }
    case kLevelsSwapped: {
        // The late-walks world with mission 10's levels 0 and 1 swapped: the list whose walk has
        // no end (kWalkUnended) is led to by level 1 alone, which no set-up walks.
        world::World w = fixtures::sample_world_with_late_walks();
        for (world::MissionEntry& e : w.missions)
            if (e.mission == world::kMissions) std::swap(e.levels[0], e.levels[1]);
        std::swap(w.zones[2].x1, w.zones[2].x2);
        return w;
    }
    case kZoneOverZoneTable: {
        // A third zone whose record starts at its own long in the zone table: its bounds are that
        // long and the table's end word (and the word after it), its count word 0.
        world::World w = fixtures::sample_world();
        w.zones.push_back({0x3DF10, 3, int16_t(0xDF10), -1, 0, {}});
        return w;
    }
    case kRoutesAcross: {
        // Route 4 starts 4 bytes into route 3 ($3e240): its records are route 3's offsets, height
        // and next cell, and its second record's offset z is the word that ends route 3 ($3e254).
        // Right after that record lies an empty list ($3e258, mission 10's level 3): its end word ends
        // route 4, and where route 3's end is taken away the dump stops route 3 there while the game
        // reads on to the end of the hunk.
        world::World w = fixtures::sample_world();
        w.positions[4] = 1148;
        w.waypoints.insert(w.waypoints.begin() + 4, {1148, 1, 2, 3, 42, 43});
        w.waypoints.push_back({1158, 4, 5, -6, -1, 0});
        std::sort(w.waypoints.begin(), w.waypoints.end(),
                  [](const world::Waypoint& a, const world::Waypoint& b) { return a.offset < b.offset; });
        w.spawn_lists.push_back({kListAfterRoutes, {}, "", {}});
        for (world::MissionEntry& e : w.missions)
            if (e.mission == world::kMissions) e.levels[3] = int16_t(kListAfterRoutes - e.list);
        return w;
    }
    case kRouteAfterList: {
        // The routes-across image with route 5 ($3e25a, one record) right after the empty list: its
        // offset x is where route 3, once its end is taken away, reads its next record's cell x
        // ($3e25e), while the dump still stops route 3 at the list.
        world::World w = image_world(kRoutesAcross);
        w.positions[5] = 1170;
        w.waypoints.push_back({1170, 7, 8, 9, 10, 11});
        return w;
    }
    case kListEndUnderZone: {
        // Mission 8's variants share a block whose levels lead back to the sample's first lists
        // (-208: $3e100, -160: $3e130); a third zone lies over it, its bounds the block's words, its
        // count word 0. The one record of the list at $3e1cc (mission 10's level 3) ends in the
        // block's first three words, and the list's end word is level 3 and the zone's z2.
        world::World w = fixtures::sample_world();
        const std::array<int16_t, 4> levels = {-208, -160, -208, -208};
        for (world::MissionEntry& e : w.missions) {
            if (e.mission == 8) {
                e.list = kBlockOverListEnd;
                e.levels = levels;
            }
            if (e.mission == world::kMissions) e.levels[3] = int16_t(kListUnderBlock - e.list);
        }
        w.spawn_lists.push_back({kListUnderBlock,
                                 {{0x0014, 0x0030, uint16_t(levels[0]), uint16_t(levels[1]), uint16_t(levels[2])}},
                                 "",
                                 {}});
        w.zones.push_back({kBlockOverListEnd, levels[0], levels[1], levels[2], levels[3], {}});
        return w;
    }
    case kLateWalks: break;
    }
    return fixtures::sample_world_with_late_walks();
}

// ---- a small model of the game's walks, read from memory ----

uint16_t word(const amiga::Machine& m, uint32_t a) { return uint16_t(m.ram[a] << 8 | m.ram[a + 1]); }

// The list a set-up reaches: two signed offsets, the entry's from the mission table, the level's
// from the level block.
uint32_t list_of(const amiga::Machine& m, const SetUp& s) {
    const uint32_t block =
        g::mission_table +
        uint32_t(int32_t(int16_t(word(m, g::mission_table + 12 * uint32_t(s.entry() - 1) + 4 * uint32_t(s.variant)))));
    return (block + uint32_t(int32_t(int16_t(word(m, block + 2 * uint32_t(s.level)))))) & 0xFFFFFF;
}

constexpr uint32_t kHunkEnd = 0x3E6E0;

// The set-up's walk: the first record whatever it holds, then every 10 bytes the first word with
// bit 15 set, before the end of the hunk.
std::optional<uint32_t> walk_end(const amiga::Machine& m, uint32_t list) {
    for (uint32_t a = list + 10; a + 2 <= kHunkEnd; a += 10)
        if (word(m, a) & 0x8000) return a;
    return std::nullopt;
}

// A route as the game follows it: record after record from the first to the first whose cell x
// is negative.
std::optional<uint32_t> route_end(const amiga::Machine& m, uint16_t offset) {
    for (uint32_t a = g::position_table + offset; a + 2 <= kHunkEnd; a += 10)
        if (word(m, a) & 0x8000) return a;
    return std::nullopt;
}

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "$%x", v);
    return buf;
}

// What a file that applied must keep, against the game as it boots (`game`, never applied to):
// the applied world's dump applies back to the game as it boots and dumps the same; each set-up
// whose walk ended there still ends, and spawns the same with natives off and on (when `twins` is
// given, its kit's machine holding the same world); the route the game follows from each position
// word of the applied world ends where the game's route from the same record ended, unless a
// waypoint record that the file (`file`) changes holds a word that ends it sooner. Returns what
// broke, empty when nothing did.
std::vector<std::string> broken_by(const fixtures::WorldImage& image, const amiga::Machine& game,
                                   amiga::Machine& applied, amiga::Machine& scratch, const world::World& file,
                                   natives_kit::Kit* kit, set_up_twins::Twins* twins) {
    std::vector<std::string> out;
    world::World now;
    std::string error;
    if (!world::decode(world::machine_reader(applied), now, error))
        return {"the applied world does not decode: " + error};
    const std::string text = world::to_text(dumped(applied));
    image.write_to(scratch);
    world::World back;
    if (!world::from_text(text, back, error)) out.push_back("its dump does not read: " + error);
    else if (!quiet_apply(scratch, back, error)) out.push_back("its dump is refused: " + error);
    else if (world::to_text(dumped(scratch)) != text) out.push_back("its dump applied dumps another text");

    if (kit) std::memcpy(kit->m.ram + g::position_table, applied.ram + g::position_table, kHunkEnd - g::position_table);
    for (const SetUp& s : set_up_twins::every_set_up()) {
        const std::optional<uint32_t> was = walk_end(game, list_of(game, s)),
                                      end = walk_end(applied, list_of(applied, s));
        if (was && !end) out.push_back(s.name() + ": its walk from " + hex(list_of(applied, s)) + " no longer ends");
        if (!end || !twins) continue;
        const auto [off, on] = twins->spawned(s);
        if (off.empty()) out.push_back(s.name() + ": the game's set-up spawns nothing");
        if (off != on) out.push_back(s.name() + ": natives off and on spawn differently");
    }
    const auto in_changed_waypoint = [&](std::optional<uint32_t> a) {
        if (!a) return false;
        for (const world::Waypoint& w : file.waypoints) {
            const uint32_t at = g::position_table + w.offset;
            const uint16_t words[5] = {uint16_t(w.cx), uint16_t(w.cz), uint16_t(w.ox), uint16_t(w.oz), uint16_t(w.h)};
            bool changed = false;
            for (uint32_t i = 0; i < 5; ++i) changed = changed || word(game, at + 2 * i) != words[i];
            if (changed && *a + 2 > at && *a < at + 10) return true;
        }
        return false;
    };
    for (uint32_t p = 0; p < 60; ++p) {
        const uint16_t first = word(applied, g::position_table + 2 * p);
        if (!first) continue;
        const std::optional<uint32_t> was = route_end(game, first), now = route_end(applied, first);
        if (was == now || (was && now && *now < *was && in_changed_waypoint(now))) continue;
        out.push_back("route " + std::to_string(p) + " is followed to " + (now ? hex(*now) : "no end") + ", not " +
                      (was ? hex(*was) : "no end"));
    }
    return out;
}

// The set-ups' twins, where the 68000 assembler is there: one kit for a whole test (one lives at a
// time), its machine given each applied world's data, from the position table to the end of the
// hunk, where the set-up reads it.
struct Natives {
    std::unique_ptr<natives_kit::Kit> kit;
    std::unique_ptr<set_up_twins::Twins> twins;
    Natives() {
        if (!fixtures::have_m68k_as()) return;
        kit = std::make_unique<natives_kit::Kit>();
        twins = std::make_unique<set_up_twins::Twins>(*kit, natives_kit::kScratch);
    }
};

// What broke in `applied`, which holds `file` applied to the game of `image` (see broken_by).
std::vector<std::string> broken_on(Image image, amiga::Machine& applied, const world::World& file, Natives& natives) {
    const fixtures::WorldImage laid = fixtures::lay_world(image_world(image));
    const auto booted = sample_machine(image_world(image)), scratch = sample_machine(image_world(image));
    return broken_by(laid, *booted, applied, *scratch, file, natives.kit.get(), natives.twins.get());
}

// The records of the late-walks world that its table of cases edits.
world::Spawn& filler(world::World& w) {
    for (world::SpawnList& l : w.spawn_lists)
        if (l.address == fixtures::kWalkFiller) return l.spawns[0];
    ADD_FAILURE() << "no list at kWalkFiller";
    return w.spawn_lists[0].spawns[0];
}
world::Waypoint& on_route(world::World& w, int k) {
    const uint16_t offset = uint16_t(fixtures::kWalkOnRoute + 2 + 10 * uint32_t(k) - native::game::position_table);
    for (world::Waypoint& p : w.waypoints)
        if (p.offset == offset) return p;
    ADD_FAILURE() << "no waypoint " << offset;
    return w.waypoints[0];
}

// A file of the world's zones only, zone `zone` (2 lies over mission 10's level block, 3 over
// mission 8's) moving the bound `bound` (0 x1 .. 3 z2; over a block, level `bound`'s word) `by` on.
world::World zones_only(const world::World& w, size_t zone, int by, int bound = 0) {
    world::World part;
    part.zones = w.zones;
    world::Zone& z = part.zones[zone];
    int16_t* bounds[4] = {&z.x1, &z.x2, &z.z1, &z.z2};
    *bounds[bound] = int16_t(*bounds[bound] + by);
    return part;
}

// A file of the one mission entry `entry` (0..29) of `w`, its spawn limit `max`.
world::World limit_only(const world::World& w, size_t entry, int16_t max) {
    world::World part;
    part.missions = {w.missions[entry]};
    part.missions[0].max = max;
    return part;
}

template <class World>
auto& list_at(World& w, uint32_t address) {
    for (auto& l : w.spawn_lists)
        if (l.address == address) return l;
    ADD_FAILURE() << "no list at $" << std::hex << address;
    return w.spawn_lists[0];
}

// The mission set-up spawns a list's first record whatever it holds and then looks for the end
// word every 10 bytes, so its walk of a list read as empty (its end word first) reads words of
// other records. Once the whole file is written, each level a set-up reaches (missions 1..9 on
// every level, mission 10 on level 0) must end where the walk from the same list ended over the
// game's own data, and a level led away from a list whose walk ended there must end at all,
// whatever line led it away. A level whose walk has no end in the game's own data and still has
// none refuses nothing, whether or not the file changes its entry: the late-walks world leads
// mission 10's level 0 and every level of mission 4 to lists whose walks have no end, and its own
// dump applies. Every word a line writes into another record passes that record's checks once
// the file is written: each of the 120 levels leads to one of the game's lists, a position word is
// 0 or a waypoint record's offset, a zone's count word stays, a route's end word stays negative.
// A changed block lies over a record where it stores the bytes memory holds there or where the
// file rewrites the record alike, never over a waypoint record, nor over a rewritten spawn record
// of a list no level leads to any more. Expected ends come from the layout the fixture describes;
// a message carries an entry's line only where the file changes that entry, and the line that
// wrote a word where that word is the cause. Every file that applies also runs every set-up whose
// walk ends with natives off and on.
TEST(WorldApply, EachLevelASetUpReachesEndsWhereTheGamesOwnWalkEnds) {
    constexpr int kNone = -1;
    struct Case {
        const char* name;
        void (*edit)(world::World&);
        std::string error;  // empty: applies
        int entry;          // the mission entry whose line the message carries, or kNone
        bool noted = true;  // when it applies: mission 10's level without an end is named on standard error
        int zone = kNone;   // the zone whose line the message carries
        Image image = kLateWalks;
        int pos = kNone;  // the pos line the message carries
    } cases[] = {
        {"the game's own dump", [](world::World&) {}, "", kNone},
        {"an object moved to another subcell and a spawn word of another list changed",
         [](world::World& w) {
             w.maps[world::Near][0].objects[0].subcell = 6;
             w.spawn_lists[0].spawns[1].kind = 0x50;
         },
         "", kNone},
        {"a file of one far-map cell",
         [](world::World& w) {
             world::World part;
             part.have_map[world::FarB] = true;
             part.maps[world::FarB] = w.maps[world::FarB];
             part.maps[world::FarB][0].objects[0].type = 51;
             w = part;
         },
         "", kNone},
        {"an object in an empty near cell and 16 in one subcell",
         [](world::World& w) {
             w.maps[world::Near][1].objects = {Object{2, 24, false, 0, 5, 5}};
             for (int k = 0; k < 16; ++k)
                 w.maps[world::Near][2].objects.push_back(Object{4, 25, false, 0, int16_t(10 * k), 9});
         },
         "", kNone},
        {"mission 1 led on level 0 to another list of the game's, which ends",
         [](world::World& w) {
             for (int v = 0; v < world::kVariants; ++v)
                 w.missions[size_t(v)].levels[0] = int16_t(fixtures::kWalkFiller - 0x3E040);
         },
         "", kNone},
        {"only the spawn limit of an entry whose levels have no end in the game's data changes",
         [](world::World& w) { w.missions[9].max = 40; }, "", kNone},
        {"mission 4 led from the list without an end to one that ends",
         [](world::World& w) {
             for (int v = 0; v < world::kVariants; ++v)
                 w.missions[size_t(9 + v)].levels.fill(int16_t(0x3E130 - 0x3E058));
         },
         "", kNone},
        {"a waypoint word the walk does not read", [](world::World& w) { on_route(w, 0).cz = 100; }, "", kNone},
        {"mission 1 led on level 0 to the list without an end",
         [](world::World& w) {
             for (int v = 0; v < world::kVariants; ++v)
                 w.missions[size_t(v)].levels[0] = int16_t(fixtures::kWalkUnended - 0x3E040);
         },
         "mission 1 0: level 0 list $3e6d2 leaves hunk 27: the file leads the level there from list $3e100, whose "
         "walk ends at $3e114",
         0},
        {"a zone line over mission 8's unchanged level block leads level 0 to a list without an end",
         [](world::World& w) { w = zones_only(w, 3, int(fixtures::kWalkNever) - 0x3E130); },
         "mission 8 0: level 0 list $3e26c leaves hunk 27: the file leads the level there from list $3e130, whose "
         "walk ends at $3e13a",
         kNone, true, 3},
        {"a later wp line moves the end word", [](world::World& w) { on_route(w, 0).h = 100; },
         "mission 9 0: level 3 list $3e6ba: the file moves the end of its walk from $3e6c4 to $3e6ce", kNone},
        {"the same in a file that changes the entry",
         [](world::World& w) {
             on_route(w, 0).h = 100;
             w.missions[24].max = 40;
         },
         "mission 9 0: level 3 list $3e6ba: the file moves the end of its walk from $3e6c4 to $3e6ce", 24},
        {"wp lines take the end word away",
         [](world::World& w) {
             on_route(w, 0).h = 100;
             on_route(w, 1).h = 100;
         },
         "mission 9 0: level 3 list $3e6ba: the file takes away its end at $3e6c4", kNone},
        {"a zone line over an unchanged level block leads the level to another list of the game's",
         [](world::World& w) { w = zones_only(w, 2, 2); }, "", kNone, false},
        {"mission 10's lines and the zone over its block agree on leading level 0 to another list",
         [](world::World& w) {
             w.zones[2].x1 = int16_t(w.zones[2].x1 + 2);
             for (int v = 0; v < world::kVariants; ++v) w.missions[size_t(27 + v)].levels[0] = w.zones[2].x1;
         },
         "", kNone, false},
        {"mission 10's lines lead level 0 elsewhere, the zone over its block as the game has it",
         [](world::World& w) {
             for (int v = 0; v < world::kVariants; ++v) w.missions[size_t(27 + v)].levels[0] += 2;
         },
         "mission 10 0 overlaps other edited data inconsistently", 27},
        {"a zone line over an unchanged level block leads the level to no list of the game's",
         [](world::World& w) { w = zones_only(w, 2, 4); },
         "mission 10 0: level 0 list $3e6d6 is not a spawn list of the game", kNone, true, 2},
        {"a spawn line gives the walk without an end an end word", [](world::World& w) { filler(w).flags = 0x8000; },
         "mission 10 0: level 0 list $3e6d2: the file gives it an end at $3e6dc", kNone},
        // Words one line writes into another record.
        {"a zone line over mission 10's unchanged level block leads level 1, which no set-up walks, to no list",
         [](world::World& w) { w = zones_only(w, 2, 2, 1); },
         "mission 10 0: level 1 list $3e6d6 is not a spawn list of the game", kNone, true, 2},
        {"mission 1 0's block moved onto a waypoint record, the wp line changed to agree",
         [](world::World& w) {
             w.missions[0].list = 0x3E240;
             w.missions[0].levels.fill(int16_t(fixtures::kWalkFiller - 0x3E240));
             world::Waypoint& wp = w.waypoints[3];
             wp.cx = wp.cz = wp.ox = wp.oz = w.missions[0].levels[0];
         },
         "mission 1 0: level block $3e240 overlaps wp 1144", 0},
        {"mission 6's block rewritten with the game's spawn record under it, mission 7 led away from its list",
         [](world::World& w) {
             for (int v = 0; v < world::kVariants; ++v) {
                 w.missions[size_t(15 + v)].levels = {40, -464, -464, -464};
                 w.missions[size_t(18 + v)].levels[3] = 192;
             }
             list_at(w, fixtures::kBlockOnSpawn).spawns[0] = {0x0028, 0xFE30, 0xFE30, 0xFE30, 0x0003};
         },
         "mission 6 0: level block $3e300 overlaps spawns $3e300 entry 0, whose list no level leads to once the "
         "file is written",
         15, false, kNone, kBlockOnSpawn},
        {"the same, mission 7 still leading to the list",
         [](world::World& w) {
             for (int v = 0; v < world::kVariants; ++v) w.missions[size_t(15 + v)].levels = {40, -464, -464, -464};
             list_at(w, fixtures::kBlockOnSpawn).spawns[0] = {0x0028, 0xFE30, 0xFE30, 0xFE30, 0x0003};
         },
         "", kNone, false, kNone, kBlockOnSpawn},
        {"the spawn limit of mission 10 1, its block under zone $3e088, in a file of that line alone",
         [](world::World& w) { w = limit_only(w, 28, 9); }, "", kNone},
        {"the same change in the whole dump", [](world::World& w) { w.missions[28].max = 9; }, "", kNone},
        {"the spawn limit of mission 6 0, its block a spawn record of the game's, in a file of that line alone",
         [](world::World& w) { w = limit_only(w, 15, 9); }, "", kNone, false, kNone, kBlockOnSpawn},
        {"the same change in the whole dump", [](world::World& w) { w.missions[15].max = 9; }, "", kNone, false, kNone,
         kBlockOnSpawn},
        {"mission 6's block words changed in a file of its three lines, under the spawn record",
         [](world::World& w) {
             world::World part;
             part.missions = {w.missions[15], w.missions[16], w.missions[17]};
             for (world::MissionEntry& e : part.missions) e.levels[3] = -464;
             w = part;
         },
         "mission 6 0: level block $3e300 overlaps spawns $3e300 entry 0", 0, false, kNone, kBlockOnSpawn},
        {"mission 1 0's block moved onto the word that ends route 1, its level 0 not negative",
         [](world::World& w) {
             w.missions[0].list = 0x3E21E;
             w.missions[0].levels.fill(int16_t(fixtures::kWalkFiller - 0x3E21E));
         },
         "route 1: the file takes away its end at $3e21e", 0},
        {"the same block storing a negative word there",
         [](world::World& w) {
             w.missions[0].list = 0x3E21E;
             w.missions[0].levels.fill(int16_t(0x3E130 - 0x3E21E));
         },
         "", kNone},
        {"mission 10's levels 1..3 are not walked: a spawn line gives an end to the walk only level 1 leads to",
         [](world::World& w) { filler(w).flags = 0x8000; }, "", kNone, false, kNone, kLevelsSwapped},
        {"a pos line over a zone's bounds that the zone line gives as they were",
         [](world::World& w) { w.positions[56] = 1080; }, "zone $3de36 overlaps other edited data inconsistently",
         kNone, false, 2, kZoneOverPositions},
        {"a pos line and the zone line over it agree", [](world::World& w) { w.positions[56] = w.zones[2].x2 = 1080; },
         "", kNone, false, kNone, kZoneOverPositions},
        {"a zone line over the position table leads a route between waypoint records",
         [](world::World& w) { w = zones_only(w, 2, 1081); },
         "pos 55: offset 1081 is not a waypoint record of the game", kNone, false, 2, kZoneOverPositions},
        {"a file of pos lines writes a zone's count word",
         [](world::World& w) {
             world::World part;
             part.positions = w.positions;
             part.position_lines = w.position_lines;
             part.positions[59] = 1080;
             w = part;
         },
         "zone $3de36: the file writes its count word", kNone, false, kNone, kZoneOverPositions, 59},
    };
    const std::string note =
        "world: mission 10 0: level 0 list $3e6d2 has no end word before $3e6e0, as in the game: the set-up spawns "
        "nothing from it (nor from the 2 other levels that lead there)\n";
    const std::string note_of_mission_4 =
        "world: mission 4 0: level 0 list $3e26c has no end word before $3e6e0, as in the game: the set-up spawns "
        "nothing from it (nor from the 11 other levels that lead there)\n";
    Natives natives;
    int compared = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = sample_machine(image_world(c.image));
        const world::World game = dumped(*m);
        world::World w = game;
        c.edit(w);
        std::string error;
        bool ok = false;
        const std::string err = kit::stderr_of([&] { ok = world::apply(*m, w, error); });
        if (!c.error.empty()) {
            EXPECT_FALSE(ok);
            const int line = c.zone != kNone    ? w.zones[size_t(c.zone)].line.value
                             : c.entry != kNone ? w.missions[size_t(c.entry)].line.value
                             : c.pos != kNone   ? w.position_lines.value[size_t(c.pos)]
                                                : 0;
            EXPECT_EQ(error, (line ? "line " + std::to_string(line) + ": " : "") + c.error);
            continue;
        }
        EXPECT_TRUE(ok) << error;
        if (!ok) continue;
        if (c.image == kLateWalks || c.image == kLevelsSwapped) {
            EXPECT_EQ(kit::count_of(err, note), c.noted ? 1 : 0) << err;
            const bool mission_4_led_away = w.missions.size() > 9 && w.missions[9].levels != game.missions[9].levels;
            EXPECT_EQ(kit::count_of(err, note_of_mission_4), mission_4_led_away ? 0 : 1) << err;
        } else {
            EXPECT_EQ(kit::count_of(err, "has no end word"), 0) << err;
        }
        if (world::to_text(w) == world::to_text(game)) {
            EXPECT_EQ(world::to_text(dumped(*m)), world::to_text(game)) << "a file as the game has it dumps back";
        }
        for (const std::string& b : broken_on(c.image, *m, w, natives)) ADD_FAILURE() << b;
        ++compared;
    }
    if (!fixtures::have_m68k_as()) std::printf("m68k-linux-gnu-as not installed: natives on and off not compared\n");
    EXPECT_EQ(compared, 18);
}

template <class World>
auto& waypoint_at(World& w, uint16_t offset) {
    for (auto& p : w.waypoints)
        if (p.offset == offset) return p;
    ADD_FAILURE() << "no waypoint " << offset;
    return w.waypoints[0];
}

world::Zone& zone_at(world::World& w, uint32_t address) {
    for (world::Zone& z : w.zones)
        if (z.address == address) return z;
    ADD_FAILURE() << "no zone at $" << std::hex << address;
    return w.zones[0];
}

// A file of the one spawn list at `address` of `w`.
world::World list_only(const world::World& w, uint32_t address) {
    world::World part;
    part.spawn_lists = {list_at(w, address)};
    return part;
}

// Every level that leads to `from` in `w` led to `to`, except `kept` levels (entry * 4 + level).
void lead_away(world::World& w, uint32_t from, uint32_t to, std::set<int> kept = {}) {
    for (size_t i = 0; i < w.missions.size(); ++i)
        for (int l = 0; l < 4; ++l) {
            world::MissionEntry& e = w.missions[i];
            if (e.list + uint32_t(int32_t(e.levels[size_t(l)])) == from && !kept.count(int(i) * 4 + l))
                e.levels[size_t(l)] = int16_t(int32_t(to) - int32_t(e.list));
        }
}

// The writer reads back what it wrote: the file applies only where the dump of the world it wrote
// applies back to the game as it boots and dumps the same, and the rules behind that hold whatever
// line writes a word: the dump bounds every route where the game's own dump bounded it, a block
// over a spawn record keeps that record shown, every spawn record a word lands in keeps its
// template and its list its records, and lines that give one word disagree about it never. Every
// route the written memory starts, from any position word, ends as the game's route from that
// record ended. Each case is a dump or a file cut from it; the message carries the line given.
TEST(WorldApply, AFileAppliesOnlyWhereTheWorldItWritesReadsBack) {
    namespace f = fixtures;
    const auto entry_line = [](size_t i) { return [i](const world::World& w) { return w.missions[i].line.value; }; };
    struct Case {
        const char* name;
        Image image;
        void (*edit)(world::World&);
        std::string error;                                  // empty: applies
        std::function<int(const world::World&)> line = {};  // the line the message carries
    } cases[] = {
        // A list or block that bounds a route in the dump (route 6 runs into a list, route 7 into a
        // block), once no level or entry uses it.
        {"mission 3 2's and mission 5 2's lines lead the list's three levels to another list", kOverlaps,
         [](world::World& w) { lead_away(w, f::kRunIntoList, 0x3E130); },
         "route 6: the dump bounds it by spawns $3e314, which no level leads to once the file is written",
         entry_line(14)},
        {"the same, mission 5 2's level 3 still leading there", kOverlaps,
         [](world::World& w) { lead_away(w, f::kRunIntoList, 0x3E130, {14 * 4 + 3}); }, ""},
        {"mission 7 2, the block's one entry, moved onto its mission's block", kOverlaps,
         [](world::World& w) {
             w.missions[20].list = w.missions[18].list;
             w.missions[20].levels = w.missions[18].levels;
         },
         "route 7: the dump bounds it by the level block $3e34a, which no entry uses once the file is written",
         entry_line(20)},
        // A block over a spawn record (mission 6's under the list mission 7's level 3 leads to), the
        // record rewritten by a spawns line.
        {"three mission 7 lines lead the list away, a spawns line rewrites its record", kBlockOnSpawn,
         [](world::World& w) {
             world::World part = list_only(w, f::kBlockOnSpawn);
             part.spawn_lists[0].spawns[0].slot = 0xFE30;
             part.missions = {w.missions[18], w.missions[19], w.missions[20]};
             lead_away(part, f::kBlockOnSpawn, 0x3E130);
             w = part;
         },
         "mission 6 0: level block $3e300 overlaps spawns $3e300 entry 0, whose list no level leads to once the "
         "file is written",
         [](const world::World& w) { return w.spawn_lists[0].spawns[0].line.value; }},
        {"mission 6's block rewritten with the record, mission 10's level 1, which no set-up walks, leading there",
         kBlockOnSpawn,
         [](world::World& w) {
             for (size_t i = 15; i < 18; ++i) w.missions[i].levels = {40, -464, -464, -464};
             list_at(w, f::kBlockOnSpawn).spawns[0] = {0x0028, 0xFE30, 0xFE30, 0xFE30, 0x0003};
             lead_away(w, f::kBlockOnSpawn, 0x3E130);
             for (size_t i = 27; i < 30; ++i) w.missions[i].levels[1] = int16_t(f::kBlockOnSpawn - w.missions[i].list);
         },
         ""},
        // Words landing in another list's template or end word.
        {"a zone line over a list writes the template 7 into its first record", kOverlaps,
         [](world::World& w) { w = zones_only(w, 4, 7 - 20); }, "spawns $3e3a0: entry 0: template must be 0..15 x 20",
         [](const world::World& w) { return w.zones[4].line.value; }},
        {"a spawn line of the inner list writes the outer list's end word", kOverlaps,
         [](world::World& w) {
             w = list_only(w, f::kInnerList);
             w.spawn_lists[0].spawns[1].slot = 0x0102;
         },
         "spawns $3e3c0: the file takes away its end at $3e3d4",
         [](const world::World& w) { return w.spawn_lists[0].spawns[1].line.value; }},
        {"a spawn line of the outer list writes a first word that ends the inner list", kOverlaps,
         [](world::World& w) {
             w = list_only(w, f::kOuterList);
             w.spawn_lists[0].spawns[0].pos = 0x8028;
         },
         "spawns $3e3c6: a negative first word ends the list",
         [](const world::World& w) { return w.spawn_lists[0].spawns[0].line.value; }},
        // Routes from position words the file moves.
        {"pos 3 moved to its route's second record, mission 1 0's block onto the route's end", kLateWalks,
         [](world::World& w) {
             w.positions[3] = 1154;
             w.missions[0].list = 0x3E254;
             w.missions[0].levels.fill(int16_t(f::kWalkFiller - 0x3E254));
         },
         "route 3: the file takes away its end at $3e254", entry_line(0)},
        {"pos 8 moved to its route's second record, a zone line takes away the bound that ends it", kOverlaps,
         [](world::World& w) {
             w.positions[8] = uint16_t(f::kZoneEndsRoute - 10 - g::position_table);
             zone_at(w, f::kZoneEndsRoute).x1 = 5;
         },
         "route 8: the file takes away its end at $3e384", [](const world::World& w) { return w.zones[3].line.value; }},
        {"a wp line of route 3 ends route 4, whose records lie across it, a record sooner", kRoutesAcross,
         [](world::World& w) {
             world::World part;
             for (const world::Waypoint& p : w.waypoints)
                 if (p.offset == 1154) part.waypoints = {p};
             part.waypoints.at(0).ox = -4;
             w = part;
         },
         ""},
        // A `wp` line that ends a route later is no edit of it, though its word is what ends it now:
        // the game would follow route 3 a record on, where the dump shows none.
        {"a wp line takes route 3's end away, route 5's stores a negative word where route 3 reads on", kRouteAfterList,
         [](world::World& w) {
             world::World part;
             part.waypoints = {waypoint_at(w, 1158), waypoint_at(w, 1170)};
             part.waypoints[0].oz = 9;
             part.waypoints[1].ox = -9;
             w = part;
         },
         "route 3: the file takes away its end at $3e254",
         [](const world::World& w) { return waypoint_at(w, 1158).line.value; }},
        // A list's end word under a block: any word that still ends the list may go there, by
        // whichever line, and the dump's mission lines then store it too.
        {"a zone line stores another negative word over the end of the list under the block", kListEndUnderZone,
         [](world::World& w) { w = zones_only(w, 2, 48, 3); }, ""},
        {"the same change of the zone line and mission 8's lines in the whole dump", kListEndUnderZone,
         [](world::World& w) {
             w.zones[2].z2 = -160;
             for (size_t i = 21; i < 24; ++i) w.missions[i].levels[3] = -160;
         },
         ""},
        {"mission 8's lines lead level 3 on past the list, a word that does not end it", kListEndUnderZone,
         [](world::World& w) {
             w.zones[2].z2 = 0x60;
             for (size_t i = 21; i < 24; ++i) w.missions[i].levels[3] = 0x60;
         },
         "mission 8 0: level block $3e1d0 overlaps the end of spawns $3e1cc", entry_line(21)},
        // Two lines of a dump give one word: the zone's first bound is the list's first record's.
        {"a zone line changes the word, the spawn line gives it as the game has it", kOverlaps,
         [](world::World& w) { zone_at(w, f::kZoneOverList).x2 = 0x50; },
         "spawn at $3e3a0 overlaps other edited data inconsistently",
         [](const world::World& w) { return list_at(w, f::kZoneOverList).spawns[0].line.value; }},
        {"the spawn line changes it, the zone line gives it as the game has it", kOverlaps,
         [](world::World& w) { list_at(w, f::kZoneOverList).spawns[0].kind = 0x50; },
         "spawn at $3e3a0 overlaps other edited data inconsistently",
         [](const world::World& w) { return list_at(w, f::kZoneOverList).spawns[0].line.value; }},
        {"a wp line changes a word of another route's record, which the dump gives as the game has it", kRoutesAcross,
         [](world::World& w) { waypoint_at(w, 1144).h = 7; }, "wp 1148 overlaps other edited data inconsistently",
         [](const world::World& w) { return waypoint_at(w, 1148).line.value; }},
        {"both wp lines change it alike", kRoutesAcross,
         [](world::World& w) { waypoint_at(w, 1144).h = waypoint_at(w, 1148).ox = 7; }, ""},
        {"both change it alike", kOverlaps,
         [](world::World& w) { zone_at(w, f::kZoneOverList).x2 = list_at(w, f::kZoneOverList).spawns[0].kind = 0x50; },
         ""},
        // What only the read back catches: a zone whose bounds are the zone table's last long and end word.
        {"a zone line over the zone table writes its end word", kZoneOverZoneTable,
         [](world::World& w) { w = zones_only(w, 2, 8, 2); },
         "the written world does not read back: its dump, given to the game, is refused: zones: at most 3 (patched "
         "in place)",
         [](const world::World& w) { return w.zones[2].line.value; }},
        {"a zone line over the zone table makes its own zone's long wider than 24 bits", kZoneOverZoneTable,
         [](world::World& w) { w = zones_only(w, 2, 0x100); },
         "the written world does not read back: its dump does not read: zone ADDR X1 X2 Z1 Z2",
         [](const world::World& w) { return w.zones[2].line.value; }},
        {"a zone line over the zone table ends the table before its own zone", kZoneOverZoneTable,
         [](world::World& w) { w = zones_only(w, 2, -32768); },
         "the written world does not read back: line 247 of its dump, an empty line, comes back as 'zone 3df10 3 "
         "-8432 -1 0'",
         [](const world::World& w) { return w.zones[2].line.value; }},
    };
    Natives natives;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = sample_machine(image_world(c.image));
        world::World w = dumped(*m);
        c.edit(w);
        std::string error;
        const bool ok = quiet_apply(*m, w, error);
        if (!c.error.empty()) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, "line " + std::to_string(c.line(w)) + ": " + c.error);
            continue;
        }
        EXPECT_TRUE(ok) << error;
        if (ok)
            for (const std::string& b : broken_on(c.image, *m, w, natives)) ADD_FAILURE() << b;
    }
}

// Route 4's second record holds route 3's end word, and the empty list right after that record
// bounds route 3 in the dump wherever the game reads on past its end: a `wp` line that makes the
// word positive leaves a route the game follows to the end of the hunk where the dump still shows
// two records. Only a `wp` line that ends a route sooner is the file's own edit of it.
TEST(WorldApply, AWpLineThatTakesAwayAnotherRoutesEndIsRefused) {
    const auto apply_text = [](const std::string& text, std::string& error) {
        auto m = sample_machine(image_world(kRoutesAcross));
        world::World file;
        return world::from_text(text, file, error) && quiet_apply(*m, file, error);
    };
    std::string error;
    EXPECT_FALSE(apply_text("vorn-world 1\nwp 1158  4 5 -6 9 0\n", error));
    EXPECT_EQ(error, "line 2: route 3: the file takes away its end at $3e254");
    // Another negative word there keeps the end; a negative word sooner ends route 4 sooner.
    EXPECT_TRUE(apply_text("vorn-world 1\nwp 1158  4 5 -6 -9 0\n", error)) << error;
    EXPECT_TRUE(apply_text("vorn-world 1\nwp 1154  42 43 -4 5 -6\n", error)) << error;
}

// ---- the generated-edit test ----

enum Kind {
    kObject,
    kCell,
    kSpawnWord,
    kZoneBound,
    kWaypoint,
    kPosition,
    kLimit,
    kLevel,
    kBlock,
    kListLeft,
    kBlockLeft,
    kEndThroughWaypoint,
    kKinds
};
const char* const kKindName[kKinds] = {"object",      "cell",      "spawn word",  "zone bound",
                                       "waypoint",    "position",  "spawn limit", "level offset",
                                       "level block", "list left", "block left",  "end through wp"};

// Seeded edits of a dump read back, as a player or modder might make them: each picks its record
// and its new value at random, often one that lands on another record's words.
class Edits {
public:
    Edits(uint32_t seed, const world::World& game, const amiga::Machine& booted)
        : rng_(seed), game_(game), booted_(booted) {}

    Kind edit(world::World& w) {
        const Kind kind = Kind(pick(kKinds));
        switch (kind) {
        case kObject: object(w); break;
        case kCell: cell(w); break;
        case kSpawnWord: spawn_word(w); break;
        case kZoneBound: zone_bound(w); break;
        case kWaypoint: waypoint(w); break;
        case kPosition: position(w); break;
        case kLimit: w.missions[size_t(pick(30))].max = int16_t(pick(200) - 50); break;
        case kLevel: level(w); break;
        case kBlock: block(w); break;
        case kListLeft: list_left(w); break;
        case kBlockLeft: block_left(w); break;
        case kEndThroughWaypoint: end_through_waypoint(w); break;
        case kKinds: break;
        }
        return kind;
    }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(int percent) { return pick(100) < percent; }

private:
    template <class T>
    T& any(std::vector<T>& v) {
        return v[size_t(pick(int(v.size())))];
    }
    int16_t near(int16_t v) {
        static const int by[] = {-20, -10, -4, -2, 2, 4, 10, 20};
        return int16_t(v + by[pick(8)]);
    }
    uint32_t any_list() { return game_.spawn_lists[size_t(pick(int(game_.spawn_lists.size())))].address; }
    // Often one after `from`, whose offset from there is not negative.
    uint32_t list_after(uint32_t from) {
        std::vector<uint32_t> after;
        for (const world::SpawnList& l : game_.spawn_lists)
            if (l.address > from) after.push_back(l.address);
        return after.empty() || chance(40) ? any_list() : any(after);
    }

    void object(world::World& w) {
        const int map = chance(70) ? world::Near : pick(world::kMapCount);
        if (w.maps[map].empty()) return cell(w);
        world::Cell& c = any(w.maps[map]);
        if (c.objects.empty() || chance(25)) {
            c.objects.push_back(Object{uint8_t(pick(16)), uint8_t(16 + pick(60)), chance(30), uint8_t(pick(16)),
                                       int16_t(4 * pick(200)), int16_t(4 * pick(200))});
            if (c.objects.back().compact) c.objects.back().dx = c.objects.back().dz = 0;
            return;
        }
        Object& o = any(c.objects);
        switch (pick(4)) {
        case 0: o.type = uint8_t(16 + pick(100)); break;
        case 1:
            if (!o.compact) o.dx = int16_t(4 * near(int16_t(o.dx / 4)));
            break;
        case 2: o.subcell = uint8_t(pick(16)); break;
        default: c.objects.erase(c.objects.begin() + pick(int(c.objects.size())));
        }
    }
    void cell(world::World& w) {
        auto& cells = w.maps[world::Near];
        if (!cells.empty() && chance(30)) {
            cells.erase(cells.begin() + pick(int(cells.size())));
            return;
        }
        world::Cell c{pick(40), pick(40), {}};
        for (int k = pick(3); k > 0; --k)
            c.objects.push_back(Object{uint8_t(pick(16)), 20, true, uint8_t(pick(8)), 0, 0});
        if (std::none_of(cells.begin(), cells.end(), [&](const world::Cell& o) { return o.x == c.x && o.z == c.z; }))
            cells.push_back(c);
    }
    void spawn_word(world::World& w) {
        std::vector<world::Spawn*> records;
        for (world::SpawnList& l : w.spawn_lists)
            for (world::Spawn& r : l.spawns) records.push_back(&r);
        if (chance(30) || records.empty())
            for (world::Zone& z : w.zones)
                for (world::Spawn& r : z.spawns) records.push_back(&r);
        if (records.empty()) return;
        world::Spawn& r = *any(records);
        uint16_t* words[5] = {&r.tmpl, &r.kind, &r.slot, &r.pos, &r.flags};
        const int i = pick(5);
        const int how = pick(10);
        *words[i] = i == 0 && how < 7 ? uint16_t(20 * pick(16))
                    : how < 2         ? uint16_t(0x8000 | pick(0x100))
                    : how < 5         ? uint16_t(near(int16_t(*words[i])))
                                      : uint16_t(pick(0x80));
    }
    void zone_bound(world::World& w) {
        if (w.zones.empty()) return;
        world::Zone& z = any(w.zones);
        int16_t* bounds[4] = {&z.x1, &z.x2, &z.z1, &z.z2};
        int16_t& b = *bounds[pick(4)];
        // Over a level block a bound is a level's word: often one that leads to another list.
        b = chance(60) ? near(b) : chance(50) ? int16_t(int32_t(any_list()) - int32_t(z.address)) : int16_t(pick(128));
    }
    void waypoint(world::World& w) {
        if (w.waypoints.empty()) return;
        world::Waypoint& p = any(w.waypoints);
        int16_t* fields[5] = {&p.cx, &p.cz, &p.ox, &p.oz, &p.h};
        int16_t& f = *fields[pick(5)];
        f = chance(10) ? int16_t(-1) : chance(70) ? near(f) : int16_t(pick(200));
    }
    void position(world::World& w) {
        if (w.positions.size() != 60) return;
        std::vector<int> used;
        for (int p = 0; p < 60; ++p)
            if (w.positions[size_t(p)]) used.push_back(p);
        const int p = !used.empty() && chance(60) ? any(used) : pick(60);
        uint16_t& v = w.positions[size_t(p)];
        const int how = pick(10);
        v = how < 2                               ? 0
            : how < 6 && !game_.waypoints.empty() ? game_.waypoints[size_t(pick(int(game_.waypoints.size())))].offset
            : how < 8                             ? uint16_t(std::max<int>(0, near(int16_t(v))))
                                                  : uint16_t(pick(2400));
    }
    // The entries that share `e`'s block, or `e` alone.
    std::vector<world::MissionEntry*> users(world::World& w, const world::MissionEntry& e) {
        std::vector<world::MissionEntry*> out;
        const bool all = chance(50);
        for (world::MissionEntry& u : w.missions)
            if (&u == &e || (all && u.list == e.list)) out.push_back(&u);
        return out;
    }
    void level(world::World& w) {
        world::MissionEntry& e = any(w.missions);
        const int l = pick(4);
        const int16_t to = chance(60) ? int16_t(int32_t(any_list()) - int32_t(e.list)) : near(e.levels[size_t(l)]);
        for (world::MissionEntry* u : users(w, e)) u->levels[size_t(l)] = to;
    }
    // Where a block may be moved: onto another block, a spawn or zone record, a waypoint record, the
    // word that ends a route, free words of the hunk, or near where it is.
    uint32_t somewhere(const world::World& w, uint32_t from) {
        switch (pick(7)) {
        case 0: return game_.missions[size_t(pick(30))].list;
        case 1: {
            std::vector<uint32_t> records;
            for (const world::SpawnList& l : game_.spawn_lists)
                for (size_t k = 0; k < l.spawns.size(); ++k) records.push_back(l.address + 10 * uint32_t(k));
            for (const world::Zone& z : game_.zones)
                for (size_t k = 0; k < z.spawns.size(); ++k) records.push_back(z.address + 10 + 10 * uint32_t(k));
            if (!records.empty()) return any(records);
            break;
        }
        case 2:
            if (!game_.waypoints.empty())
                return g::position_table + game_.waypoints[size_t(pick(int(game_.waypoints.size())))].offset;
            break;
        case 3:
            for (int tries = 0; tries < 10; ++tries) {
                const uint16_t first = w.positions.size() == 60 ? game_.positions[size_t(pick(60))] : 0;
                if (const auto end = first ? route_end(booted_, first) : std::nullopt) return *end;
            }
            break;
        case 4:
            if (!game_.zones.empty()) return game_.zones[size_t(pick(int(game_.zones.size())))].address;
            break;
        case 5: return 0x3E040 + 2 * uint32_t(pick((0x3E6D8 - 0x3E040) / 2));
        default: break;
        }
        static const int by[] = {-10, -8, -2, 2, 8, 10};
        return uint32_t(int32_t(from) + by[pick(6)]);
    }
    void block(world::World& w) {
        world::MissionEntry& e = any(w.missions);
        const uint32_t to = somewhere(w, e.list);
        std::array<int16_t, 4> levels{};
        const int how = pick(10);
        for (uint32_t l = 0; l < 4; ++l)
            levels[l] = how < 3   ? int16_t(word(booted_, to + 2 * l))
                        : how < 6 ? int16_t(int32_t(list_after(to)) - int32_t(to))
                                  : int16_t(int32_t(e.list) + e.levels[l] - int32_t(to));
        for (world::MissionEntry* u : users(w, e)) {
            u->list = to;
            u->levels = levels;
        }
        if (!chance(30)) return;
        // The record under the block rewritten to agree.
        for (world::SpawnList& l : w.spawn_lists)
            for (size_t k = 0; k < l.spawns.size(); ++k)
                if (l.address + 10 * k == to) {
                    world::Spawn& r = l.spawns[k];
                    r.tmpl = uint16_t(levels[0]), r.kind = uint16_t(levels[1]), r.slot = uint16_t(levels[2]);
                    r.pos = uint16_t(levels[3]);
                }
        for (world::Waypoint& p : w.waypoints)
            if (g::position_table + p.offset == to)
                p.cx = levels[0], p.cz = levels[1], p.ox = levels[2], p.oz = levels[3];
        for (world::Zone& z : w.zones)
            if (z.address == to) z.x1 = levels[0], z.x2 = levels[1], z.z1 = levels[2], z.z2 = levels[3];
    }

    // A waypoint record of one route that holds another route's end word, changed there through its
    // `wp` line: most often to a word that is not negative, which takes the end away.
    void end_through_waypoint(world::World& w) {
        std::vector<int16_t*> ends;
        for (const uint16_t first : game_.positions) {
            const std::optional<uint32_t> end = first ? route_end(booted_, first) : std::nullopt;
            if (!end) continue;
            for (world::Waypoint& p : w.waypoints) {
                const uint32_t at = g::position_table + p.offset;
                int16_t* fields[5] = {&p.cx, &p.cz, &p.ox, &p.oz, &p.h};
                if (*end > at && *end < at + 10 && (*end - at) % 2 == 0) ends.push_back(fields[(*end - at) / 2]);
            }
        }
        if (ends.empty()) return waypoint(w);
        int16_t& f = *any(ends);
        f = chance(60) ? int16_t(pick(200)) : chance(50) ? near(f) : int16_t(-1 - pick(100));
    }

    // Every level that leads to one of the game's lists led to another of them.
    void list_left(world::World& w) {
        const uint32_t from = any_list(), to = list_after(from);
        for (world::MissionEntry& e : w.missions)
            for (int16_t& level : e.levels)
                if (e.list + uint32_t(int32_t(level)) == from) level = int16_t(int32_t(to) - int32_t(e.list));
    }
    // Every entry that uses one of the game's blocks moved onto another entry's block, as it is.
    void block_left(world::World& w) {
        const uint32_t from = game_.missions[size_t(pick(30))].list;
        const world::MissionEntry& onto = game_.missions[size_t(pick(30))];
        for (world::MissionEntry& e : w.missions)
            if (e.list == from) {
                e.list = onto.list;
                e.levels = onto.levels;
            }
    }

    std::mt19937 rng_;
    const world::World& game_;
    const amiga::Machine& booted_;
};

// The lines of the whole text of `w` that differ from the game's, in their sections: a partial file
// as a player would cut it from the dump (the zones and positions given whole, as they must be).
std::string partial_text(const world::World& w, const world::World& game) {
    std::istringstream in(world::to_text(w));
    std::string out = "vorn-world 1\n", line;
    bool keep = false;  // the lines of the open map, spawn list or zone are kept
    size_t entry = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kw;
        words >> kw;
        if (kw == "map") {
            std::string name;
            words >> name;
            const int map = name == "near" ? 0 : name == "farA" ? 1 : 2;
            keep = w.maps[map] != game.maps[map];
        } else if (kw == "spawns") {
            std::string address;
            words >> address;
            keep = false;
            for (size_t i = 0; i < w.spawn_lists.size(); ++i)
                if (hex(w.spawn_lists[i].address) == "$" + address)
                    keep = i >= game.spawn_lists.size() || !(w.spawn_lists[i] == game.spawn_lists[i]);
        } else if (kw == "zone") {
            keep = w.zones != game.zones;
        } else if (kw == "mission") {
            keep = false;
            if (!(w.missions[entry] == game.missions[entry])) out += line + "\n";
            ++entry;
            continue;
        } else if (kw == "pos") {
            keep = false;
            if (w.positions != game.positions) out += line + "\n";
            continue;
        } else if (kw == "wp") {
            keep = false;
            int offset = 0;
            words >> offset;
            for (size_t i = 0; i < w.waypoints.size(); ++i)
                if (w.waypoints[i].offset == offset && !(w.waypoints[i] == game.waypoints[i])) out += line + "\n";
            continue;
        } else if (kw == "cell" || kw == "obj" || kw == "objc" || kw == "spawn") {
        } else {
            keep = false;
            continue;
        }
        if (keep) out += line + "\n";
    }
    return out;
}

// A refusal's kind: its message without the file, line, numbers and addresses.
std::string message_kind(const std::string& error) {
    std::string m = error;
    for (size_t at; (at = m.find("line ")) != std::string::npos && at < 40;) {
        const size_t colon = m.find(": ", at);
        if (colon == std::string::npos) break;
        m = m.substr(colon + 2);
    }
    std::string out;
    for (size_t i = 0; i < m.size(); ++i) {
        if (m[i] == '$') {
            out += "$A";
            while (i + 1 < m.size() && std::isxdigit(uint8_t(m[i + 1]))) ++i;
        } else if (std::isdigit(uint8_t(m[i])) ||
                   (m[i] == '-' && i + 1 < m.size() && std::isdigit(uint8_t(m[i + 1])))) {
            out += 'N';
            while (i + 1 < m.size() && std::isdigit(uint8_t(m[i + 1]))) ++i;
        } else {
            out += m[i];
        }
    }
    return out;
}

// Edits of the program's own dump of each of the kit's world images and of three made here (routes
// laid across each other, a list's end word under a block and a zone, a zone over the zone table):
// one to three a file, a third of the files cut down to the lines that changed, each file applied
// to the game as it boots. Every file that applies keeps what broken_by checks. No file is refused
// by the writer's read back alone, but over the zone table, whose words only the read back judges:
// there it must refuse some. Fixed seeds; a failure names its seed and prints the file. The counts
// of files applied and refused, by kind of edit and by refusal, go to standard output.
TEST(WorldEdits, EveryGeneratedFileThatAppliesKeepsTheRoundTripTheWalksAndTheRoutes) {
    constexpr int kFiles = 300;
    Natives natives;
    for (const Image image :
         {kSample, kLateWalks, kBlockOnSpawn, kOverlaps, kRoutesAcross, kListEndUnderZone, kZoneOverZoneTable}) {
        // Machines booted again for each file: laying the image anew gives the game as it boots
        // (what an apply writes lies in the image or in the memory it takes, which is free again).
        const fixtures::WorldImage laid = fixtures::lay_world(image_world(image));
        const auto booted = sample_machine(image_world(image)), m = sample_machine(image_world(image)),
                   scratch = sample_machine(image_world(image));
        const world::World game = dumped(*booted);
        int applied = 0, failures = 0;
        int cut_files[2] = {};  // files of mission lines that fare as the whole dump does, and that do not
        const std::vector<std::string> other_lines = {"\nspawns ", "\nzone ", "\npos ", "\nwp "};
        std::map<std::string, int> refusals, broke;
        int by_kind[kKinds][2] = {};
        for (int k = 0; k < kFiles; ++k) {
            const uint32_t seed = 6500 + 1000 * uint32_t(image) + uint32_t(k);
            Edits edits(seed, game, *booted);
            world::World w = game;
            std::set<Kind> kinds;
            for (int n = 1 + edits.pick(3); n > 0; --n) kinds.insert(edits.edit(w));
            const bool cut = edits.chance(33);
            const std::string text = cut ? partial_text(w, game) : world::to_text(w);
            world::World file;
            std::string error;
            laid.write_to(*m);
            const bool ok = world::from_text(text, file, error) && quiet_apply(*m, file, error);
            for (const Kind kind : kinds) ++by_kind[kind][ok ? 0 : 1];
            // A file of mission lines (and maps) applies exactly when the same change in the whole
            // dump does. A file of zone, spawn or position lines alone may lead the levels of a
            // block under them elsewhere, which the whole dump's mission lines refuse.
            if (cut && std::none_of(other_lines.begin(), other_lines.end(),
                                    [&](const std::string& l) { return text.find(l) != std::string::npos; })) {
                world::World whole;
                std::string why;
                laid.write_to(*scratch);
                const bool whole_ok =
                    world::from_text(world::to_text(w), whole, why) && quiet_apply(*scratch, whole, why);
                ++cut_files[whole_ok == ok ? 0 : 1];
                if (whole_ok != ok && failures++ < 3)
                    ADD_FAILURE() << "seed " << seed << " on the " << kImageName[image] << " image"
                                  << ": the file " << (ok ? "applies" : "is refused (" + error + ")")
                                  << ", the same change in the whole dump "
                                  << (whole_ok ? "applies" : "is refused (" + why + ")") << "; the file:\n"
                                  << text;
            }
            if (!ok) {
                ++refusals[message_kind(error)];
                continue;
            }
            ++applied;
            const std::vector<std::string> broken =
                broken_by(laid, *booted, *m, *scratch, file, natives.kit.get(), natives.twins.get());
            for (const std::string& b : broken) {
                const std::string refused = "its dump is refused: ";
                ++broke[b.compare(0, refused.size(), refused) ? message_kind(b) : refused + message_kind(b)];
            }
            if (!broken.empty() && failures++ < 3) {
                std::string what;
                for (const std::string& b : broken) what += "  " + b + "\n";
                ADD_FAILURE() << "seed " << seed << " on the " << kImageName[image] << " image"
                              << ":\n"
                              << what << "the file:\n"
                              << text;
            }
        }
        std::printf("%s image: %d files, %d applied (%d of them broken), %d refused\n", kImageName[image], kFiles,
                    applied, failures, kFiles - applied);
        std::printf("  files of mission lines and maps: %d fare as the whole dump does, %d do not\n", cut_files[0],
                    cut_files[1]);
        for (int kind = 0; kind < kKinds; ++kind)
            std::printf("  %-13s in %3d applied, %3d refused\n", kKindName[kind], by_kind[kind][0], by_kind[kind][1]);
        for (const auto& [message, n] : refusals) std::printf("  refused %3d: %s\n", n, message.c_str());
        for (const auto& [message, n] : broke) std::printf("  BROKEN  %3d: %s\n", n, message.c_str());
        // Files of each fate: a generator that only ever applies, or only ever refuses, shows nothing.
        EXPECT_GT(applied, kFiles / 10);
        EXPECT_GT(kFiles - applied, kFiles / 10);
        // Each refusal comes from a check that names its cause. The read back is the net under them:
        // a file that it alone refuses is one they do not foresee, or a sound one that the dump
        // cannot show.
        int by_read_back = 0;
        for (const auto& [message, n] : refusals)
            if (message.rfind("the written world does not read back", 0) == 0) by_read_back += n;
        // Only a zone over the zone table writes what no check but the read back sees (the table's
        // end word, the zone's own long), and there the net must catch it.
        if (image == kZoneOverZoneTable) EXPECT_GT(by_read_back, 0) << kImageName[image];
        else EXPECT_EQ(by_read_back, 0) << kImageName[image];
    }
}

}  // namespace
