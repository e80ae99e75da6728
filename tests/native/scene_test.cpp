// The scene build over a small synthetic world: a near map and a far map with their occupancy
// bitmaps, a visibility script in the script table, the offset and shift tables, object
// records and mark slots, model meshes; the cell grid, the markers, the SortEntry records, the
// groups, the mesh slots and scene_list as the build leaves them, each error stop through the
// wait hook, and the object range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "amiga/machine.h"
#include "native/game.h"
#include "native/native.h"
#include "tests/fixtures/flight_world.h"
#include "tests/fixtures/m68k_asm.h"
#include "tests/fixtures/math_twins.h"
#include "tests/fixtures/natives_kit.h"
#include "tests/fixtures/scene_world.h"
#include "world/apply.h"
#include "world/world.h"

namespace {

using natives_kit::Kit;
namespace g = native::game;

using namespace scene_world;
constexpr uint32_t kModels = 0x66000;

class World : public testing::Test {
public:
    World() {
        kit.rts(g::error_wait_2f216);
        // The wait routine changes no register, D0 included.
        waits = &kit.record(g::error_wait_2f216);
        waits->keep_d0 = true;
        natives_kit::ratio_table(m);
        g::set(m, g::sorted_start, 0x1234);
        m.write16(g::scene_list, 0x0505);
        m.cpu.a[6] = 0x0BADF00D;
    }
    void script(const std::vector<Step>& steps) { w.script(steps); }
    void cell(uint32_t x, uint32_t z, const std::vector<Obj>& objs, bool near = true) { w.cell(x, z, objs, near); }
    void set_bit(uint32_t x, uint32_t z) { w.set_bit(x, z); }
    void mover(uint32_t rec, uint16_t x, uint16_t z, uint8_t s, uint8_t flags = 0x50) { w.mover(rec, x, z, s, flags); }
    void build() { natives_kit::jsr(m, g::scene_build); }
    // The bytes at a equal want (an entry's records up to its end byte, say).
    void expect_bytes(uint32_t a, const std::vector<uint8_t>& want, int line) {
        EXPECT_EQ(kit.bytes(a, uint32_t(want.size())), want)
            << "at " << std::hex << a << " (line " << std::dec << line << ")";
    }

    Kit kit;
    amiga::Machine& m = kit.m;
    Maps w{m};
    natives_kit::Recorder* waits = nullptr;
};

// ---- the cell grid ----

TEST_F(World, GridHoldsEachCellsRecordsInTheEntriesOfTheirSubcells) {
    script({{0, {1, 2}}, {1, {0}}});
    cell(10, 20, {{1, 3, 0x10, 0x20}, {1, 4, 0, 0, 2}, {2, 5, -1, 0x7FFF}});
    cell(11, 20, {{0, 6, 0x30, 0x40}});
    build();
    // Compact index 2: x byte -6, z byte 6; the z word's high byte follows the x byte's sign.
    expect_bytes(grid(0, 1), {0x00, 3, 0x00, 0x10, 0x00, 0x20, 0x80, 4, 0xFF, 0xFA, 0xFF, 0x06, 0xFF}, __LINE__);
    expect_bytes(grid(0, 2), {0x00, 5, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF}, __LINE__);
    EXPECT_EQ(m.read16(grid(0, 0)), 0xFFFF);
    expect_bytes(grid(1, 0), {0x00, 6, 0x00, 0x30, 0x00, 0x40, 0xFF}, __LINE__);
    EXPECT_EQ(m.read16(grid(2, 0)), 0xFFFF) << "the whole grid is cleared first";
    EXPECT_EQ(m.read16(g::list_count.addr), 4) << "subcells 1 and 2 of the first step, 0 of the second";
    EXPECT_EQ(m.read16(entry(4)), 0xFFFF);
    EXPECT_EQ(g::get(m, g::step_marker), 0x52);
}

TEST_F(World, ABuildOverDirtiedScratchMemoryGivesTheSameList) {
    // The grid and the mesh-slot memory are shared with the renderer's vertex and polygon
    // buffers: what a frame's drawing left there must not reach the next build.
    // Fourteen steps, the most a script has, so every block of the grid is read.
    std::vector<Step> steps = {{0, {0, 1, 2, 5, 15}}, {1, {0, 3}}, {2, {4}}, {3, {1, 15}}};
    for (uint8_t c = 4; c < 14; ++c) steps.push_back({c, {0, 15}});
    script(steps);
    cell(10, 20, {{1, 3, 0x10, 0x20}, {1, 4, 0, 0, 2}, {2, 5, -1, 0x7FFF}});
    cell(11, 20, {{0, 6, 0x30, 0x40}, {3, 7, 5, 6}});
    cell(10, 21, {{4, 8, 1, 2}});
    mover(record(2), 10, 20, 5);
    mover(mark_slot(3), 9, 20, 1);
    auto result = [&] {
        std::vector<uint8_t> r = kit.bytes(g::sorted_list, 24 * 8 + 2);
        for (uint8_t b : kit.bytes(g::group_table, 64)) r.push_back(b);
        r.push_back(uint8_t(m.read16(g::list_count.addr)));
        return r;
    };
    build();
    const std::vector<uint8_t> clean = result();
    ASSERT_EQ(m.read16(g::list_count.addr), 8);
    for (uint8_t pattern : {0x01, 0x00, 0x55}) {
        SCOPED_TRACE(int(pattern));
        for (uint32_t a = g::screen_vertices; a < g::mesh_slot_areas + 11 * 256; ++a) m.write8(a, pattern);
        for (uint32_t a = g::sorted_list; a < g::sorted_list + 24 * 8 + 2; ++a) m.write8(a, pattern);
        mover(record(2), 10, 20, 5);
        mover(mark_slot(3), 9, 20, 1);
        build();
        EXPECT_EQ(result(), clean);
    }
}

TEST_F(World, StepsBeyondAnEdgeOfTheMapTakeTheOtherEdge) {
    struct Case {
        bool near;
        uint16_t cam_x, cam_z;
        uint8_t code;
        uint32_t cell_x, cell_z;
    } cases[] = {
        {true, 0, 20, 3, 127, 20},                           // x - 1 < 0
        {true, 127, 20, 1, 0, 20},                           // x + 1 > 127
        {true, 10, 127, 2, 10, 0},                           // z + 1 > 127
        {true, 10, 0, 4, 10, 127},                           // z - 1 < 0
        {false, 0, 5, 3, 30, 5},                             // far maps: 31 cells a side
        {false, 30, 5, 1, 0, 5},   {false, 29, 5, 6, 0, 5},  // 29 + 3
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.near << " " << k.cam_x << "," << k.cam_z << " code " << int(k.code));
        w.clear_maps();
        g::set(m, g::scene_near, k.near);
        m.write16(k.near ? g::camera_sector : g::eye_cell_x, k.cam_x);
        m.write16((k.near ? g::camera_sector : g::eye_cell_x) + 2, k.cam_z);
        g::set(m, g::camera_y, -0x20000);  // far: the low-camera script
        script({{k.code, {0}}});
        cell(k.cell_x, k.cell_z, {{0, 9, 1, 2}}, k.near);
        build();
        expect_bytes(grid(0, 0), {0x00, 9, 0x00, 0x01, 0x00, 0x02, 0xFF}, __LINE__);
    }
}

TEST_F(World, ASubcellSeenAgainStartsItsEntryOverAndEachChangeFlushesTheMarkers) {
    script({{0, {1, 2}}});
    mover(record(3), 10, 20, 2);
    mover(record(4), 10, 20, 1);
    cell(10, 20, {{1, 7, 1, 1}, {2, 8, 2, 2}, {1, 9, 3, 3}});
    build();
    // Record 4 was placed behind the first record of subcell 1, then overwritten.
    expect_bytes(grid(0, 1), {0x00, 9, 0, 3, 0, 3, 0xFF}, __LINE__);
    expect_bytes(grid(0, 2), {0x00, 8, 0, 2, 0, 2, 0x10, 3, 0xFF}, __LINE__);
    EXPECT_EQ(m.read8(record(3) + 1), 0x40);
    EXPECT_EQ(m.read8(record(4) + 1), 0x40);
}

// ---- a cell the world database wrote ----

// The rest of what the world database reads of the game: the second far map's rows (empty),
// every script of the three tables (no steps), and a mission table the set-up can walk: every
// offset 0, so every level's list starts on the table, and the end word where the walk of that
// list first looks (the table's sixth word).
void readable_by_the_world_database(amiga::Machine& m) {
    for (uint32_t z = 0; z < 128; ++z) m.write16(g::far_map_b + 2 * z, uint16_t(kRows - g::far_map_b));
    m.write16(g::mission_table + world::kSpawnRecordSize, 0x8000);
    for (int t = 0; t < world::kScriptTables; ++t) {
        const uint32_t base = world::kScriptBase[t], count = uint32_t(world::kScriptCount[t]);
        for (uint32_t k = 0; k < count; ++k) m.write16(base + 2 * k, uint16_t(2 * count));
        m.write8(base + 2 * count, 0xFF);
    }
}

// `n` full objects of type `type` in subcell `s`, each at its own offset.
std::vector<world::Object> objects(uint8_t s, int n, uint8_t type = 20) {
    std::vector<world::Object> out;
    for (int k = 0; k < n; ++k) out.push_back(world::Object{s, type, false, 0, int16_t(0x11 + k), int16_t(0x22 + k)});
    return out;
}

// The camera's cell given in a world file and written by world::apply, then built: each subcell's
// grid entry holds the records of that subcell in file order, whatever order the file gave the
// subcells in. Sixteen records fill an entry and put its end byte on the next entry's first byte.
TEST_F(World, ACellTheWorldDatabaseWroteReachesTheGridSubcellBySubcell) {
    readable_by_the_world_database(m);
    struct Case {
        const char* name;
        std::vector<std::vector<world::Object>> runs;  // the cell's objects, run after run
    } cases[] = {
        {"subcell 6, then 16 in subcell 5", {objects(6, 1, 60), objects(5, 16)}},
        {"subcell 6, then 15 in subcell 5", {objects(6, 1, 60), objects(5, 15)}},
        {"subcell 14, then 16 in subcell 15", {objects(14, 1, 61), objects(15, 16)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world::World edit;
        edit.have_map[world::Near] = true;
        world::Cell cell{10, 20, {}};
        for (const auto& run : c.runs) cell.objects.insert(cell.objects.end(), run.begin(), run.end());
        edit.maps[world::Near] = {cell};
        edit.have_scripts[1] = true;
        edit.scripts[1].base = world::kScriptBase[1];
        edit.scripts[1].scripts.assign(size_t(world::kScriptCount[1]), {});
        edit.scripts[1].scripts[0] = {{0, {5, 6, 14, 15}}};
        std::string error;
        ASSERT_TRUE(world::apply(m, edit, error)) << error;
        build();
        for (uint8_t s : {5, 6, 14, 15}) {
            std::vector<uint8_t> want;
            for (const world::Object& o : cell.objects) {
                if (o.subcell != s) continue;
                for (int v : {0, int(o.type), o.dx >> 8, o.dx & 0xFF, o.dz >> 8, o.dz & 0xFF})
                    want.push_back(uint8_t(v));
            }
            if (want.empty()) {
                EXPECT_EQ(m.read8(grid(0, s) + 1), 0xFF) << "subcell " << int(s) << " stays empty";
                continue;
            }
            if (want.size() < 96) want.push_back(0xFF);
            expect_bytes(grid(0, s), want, __LINE__);
        }
    }
}

// ---- markers ----

TEST_F(World, MarkersOfRecordsAndSlotsGoToTheirSubcellsOncePerBuild) {
    script({{0, {4, 6}}, {1, {6}}});
    mover(record(3), 10, 20, 4);
    mover(record(7), 10, 20, 4);  // the same subcell: appended without a search
    mover(mark_slot(5), 10, 20, 4);
    mover(mark_slot(2), 10, 20, 6);
    mover(record(8), 10, 20, 4, 0x40);  // bit 4 clear: already placed
    mover(record(9), 11, 20, 6);        // the next cell, no map objects there at all
    mover(record(10), 10, 21, 4);       // another cell
    m.write16(mark_slot(5) + 2, 33);    // the slot's type for its template
    m.write16(record(3) + 12, 0x1010);  // fine x, with bits above 12 to drop
    m.write16(record(3) + 14, 0x0020);
    m.write32(record(3) + 16, 0);
    build();
    expect_bytes(grid(0, 4), {0x10, 3, 0x10, 7, 0x40, 5, 0xFF}, __LINE__);
    expect_bytes(grid(0, 6), {0x40, 2, 0xFF}, __LINE__);
    expect_bytes(grid(1, 6), {0x10, 9, 0xFF}, __LINE__);
    for (uint32_t s : {3u, 7u, 9u}) EXPECT_EQ(m.read8(record(s) + 1), 0x40) << s;
    EXPECT_EQ(m.read8(record(10) + 1), 0x50);
    EXPECT_EQ(m.read8(mark_slot(5) + 1), 0x40);
    EXPECT_EQ(g::get(m, g::step_marker), 0x52);
    // The list: record 3 first, its entry identity and template by slot; the slot by its type.
    EXPECT_EQ(m.read16(g::list_count.addr), 5);
    EXPECT_EQ(m.read16(entry(0)) & 0xFFF0, 0x0310);
    EXPECT_EQ(m.read32(entry(0) + 2), g::object_type_table + 20 * 3);
    EXPECT_EQ(m.read32(entry(0) + 12), 0x83000000u);
    EXPECT_EQ(m.read16(entry(2)) & 0xFFF0, 0x0540);
    EXPECT_EQ(m.read32(entry(2) + 2), g::object_type_table + 20 * 33);
    EXPECT_EQ(m.read32(entry(2) + 12), 0x85000000u);
    // Bit 2 of a record marker's flags is cleared by the expansion.
    m.write8(record(3) + 1, 0x54);
    build();
    EXPECT_EQ(m.read8(record(3) + 1), 0x40);
}

TEST_F(World, PlaceMarksStepsFourBytesOverMapRecordsToTheFirstNegativeByte) {
    // Record 5 stands in the cell of step 7 with the subcell byte 127: its entry lies past the
    // grid, in the mesh-slot areas, which the test lays out. The search takes every byte
    // without bits 6 and 4 for the start of a 4-byte map record; slot 2 of the same cell goes
    // to an empty entry in the second pass.
    std::vector<Step> steps;
    for (uint8_t c = 0; c < 8; ++c) steps.push_back({c, {0}});
    script(steps);  // neighbour code 7: cell (11, 21)
    const uint32_t e = grid(7, 127);
    ASSERT_GT(e, g::mesh_slot_areas);
    struct Case {
        const char* what;
        std::vector<uint8_t> entry;
        int at;  // where the marker goes; -1: given up
    } cases[] = {
        {"a compact record 6 bytes on is stepped over; a z word's high byte stops it",
         {0, 5, 0, 0x10, 0, 0x20, 0x80, 6, 0, 3, 0, 4, 0, 7, 0, 0x30, 0x80, 0x40, 0xFF},
         16},
        {"a compact record 12 bytes on is met",
         {0, 5, 0, 0x10, 0, 0x20, 0, 6, 0, 0x30, 0, 0x40, 0x80, 7, 0, 3, 0, 4, 0xFF},
         12},
        {"a marker is stepped over by 2, a map record's end byte by 4",
         {0x40, 9, 0, 5, 0, 0x10, 0, 0x20, 0xFF, 0, 0x80, 8},
         10},
        {"a lone map record's end byte is stepped over: the cell is given up", {0, 5, 0, 0x10, 0, 0x20, 0xFF}, -1},
        {"no negative byte before start + 93: the cell is given up", std::vector<uint8_t>(93, 0), -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (uint32_t i = 0; i < 100; ++i) m.write8(e + i, 0);
        for (size_t i = 0; i < k.entry.size(); ++i) m.write8(e + uint32_t(i), k.entry[i]);
        m.write8(e + 93, 0xFF);  // the limit's byte: never read
        mover(record(5), 11, 21, 127);
        mover(mark_slot(2), 11, 21, 4);
        build();
        if (k.at >= 0) {
            std::vector<uint8_t> want(k.entry.begin(), k.entry.begin() + k.at);
            for (uint8_t b : {0x10, 5, 0xFF}) want.push_back(b);
            expect_bytes(e, want, __LINE__);
            EXPECT_EQ(m.read8(record(5) + 1), 0x40);
            expect_bytes(grid(7, 4), {0x40, 2, 0xFF}, __LINE__);
            EXPECT_EQ(m.read8(mark_slot(2) + 1), 0x40);
        } else {
            EXPECT_EQ(kit.bytes(e, uint32_t(k.entry.size())), k.entry);
            EXPECT_EQ(m.read8(record(5) + 1), 0x50);
            EXPECT_EQ(m.read16(grid(7, 4)), 0xFFFF) << "the second pass is skipped";
            EXPECT_EQ(m.read8(mark_slot(2) + 1), 0x50);
        }
    }
}

// ---- the list expansion ----

TEST_F(World, ExpansionWritesEachEntryFromItsCellSubcellAndRange) {
    // Camera height $3000: rough range 6 >> 1 = 3, shift 3.
    script({{0, {1}}, {2, {5}}});
    cell(10, 20, {{1, 3, 0x10, 0x20}, {1, 4, 0x18, 0x28}});
    cell(10, 21, {{5, 6, 0x08, 0x04}});
    build();
    const uint32_t e = entry(0);
    EXPECT_EQ(m.read16(e), 0x0303);
    EXPECT_EQ(m.read32(e + 2), g::object_type_table + 20 * 3);
    EXPECT_EQ(m.read16(e + 6), (0x100 + 0x10) >> 3);  // subcell 1: x offset $40 x 4
    EXPECT_EQ(m.read16(e + 8), 0);
    EXPECT_EQ(m.read16(e + 10), 0x20 >> 3);
    EXPECT_EQ(m.read32(e + 12), 0x00110A14u) << "number 1, subcell 1, cell (10 << 8) | 20";
    EXPECT_EQ(m.read16(e + 16), 0);
    EXPECT_EQ(m.read8(e + 19), 0);
    EXPECT_EQ(m.read32(e + 20), 0u);
    EXPECT_EQ(m.read32(entry(1) + 12), 0x00310A14u) << "the second accumulates the first's number";
    // The second step: cell (10, 21) four units of $100 further in z, subcell 5 at ($40, $40).
    EXPECT_EQ(m.read16(entry(2) + 6), (0x100 + 0x08) >> 3);
    EXPECT_EQ(m.read16(entry(2) + 10), (0x400 + 0x100 + 0x04) >> 3);
    EXPECT_EQ(m.read32(entry(2) + 12), 0x00150A15u);
    // Countdowns staggered 0, 3, 2 across the call.
    EXPECT_EQ(m.read8(entry(0) + 18), 0);
    EXPECT_EQ(m.read8(entry(1) + 18), 3);
    EXPECT_EQ(m.read8(entry(2) + 18), 2);
    EXPECT_EQ(m.read8(g::entries_written.addr), 3);
    EXPECT_EQ(g::get(m, g::sorted_start), 0) << "reset; the camera is above 8191: no limit";
    // Groups: subcell 1 of the first step has two entries; the single one is dropped.
    EXPECT_EQ(m.read32(g::group_table), entry(0));
    EXPECT_EQ(m.read16(g::group_table + 4), 2);
    EXPECT_EQ(m.read32(g::group_table + 6), 0xFFFFFFFFu);
    EXPECT_EQ(g::get(m, g::group_count), 1);
    EXPECT_EQ(m.read8(g::group_sort_count.addr), 1);
}

TEST_F(World, FarMapsScaleThePositionsAndLeaveTheCameraSubcellIn) {
    g::set(m, g::scene_near, 0);
    g::set(m, g::eye_subcell, 5);  // camera subcell offset ($40, $40), x 4
    script({{0, {1}}});
    cell(10, 20, {{1, 3, 0x10, 0x20}}, false);
    m.write16(entry(0), 0xABCD);
    g::set(m, g::far_list_1_start, 0x1234);
    build();
    // x = 4 x $40 (subcell) + 4 x $10 (word x 4) - 4 x $40 (camera subcell) = $40 ... the shift 3.
    EXPECT_EQ(m.read16(entry(0)), 0xABCD) << "the near list is not touched";
    const uint32_t e = g::far_list_1;
    EXPECT_EQ(m.read16(e + 6), uint16_t((0x100 + 0x40 - 0x100) >> 3));
    EXPECT_EQ(m.read16(e + 10), uint16_t((0x80 - 0x100) >> 3));
    EXPECT_EQ(m.read16(e + 24), 0xFFFF);
    EXPECT_EQ(g::get(m, g::far_list_1_start), 0);
    EXPECT_EQ(m.read16(g::scene_list), 0x0505) << "far builds leave scene_list";
    EXPECT_EQ(g::get(m, g::lists_built), 1);
}

TEST_F(World, ListStopsAtSeventyEntriesAndTheStartOffsetFollowsTheAltitudeLimit) {
    // 75 objects in five subcells; the camera at 4096 above: limit word 2 of the table.
    std::vector<Obj> objs;
    for (uint8_t s = 0; s < 5; ++s)
        for (int i = 0; i < 15; ++i) objs.push_back({s, uint8_t(10 + s), int16_t(i), int16_t(s)});
    script({{0, {0, 1, 2, 3, 4}}});
    cell(10, 20, objs);
    g::set(m, g::eye_offset_vertical, -4096);
    m.write16(g::altitude_limits + 2 * 2 * 2, 3);  // (4096 >> 11) x 4 = byte 8
    build();
    EXPECT_EQ(m.read16(g::list_count.addr), 75);
    EXPECT_EQ(m.read16(entry(69)), 0xFFFF) << "the end marker lands on the 70th entry";
    EXPECT_EQ(m.read32(entry(69) + 2), g::object_type_table + 20 * 14) << "whose rest the 75th object wrote";
    EXPECT_EQ(m.read16(entry(68)) >> 8, 14) << "the 69th object";
    EXPECT_EQ(m.read16(entry(69) + 6), 14 >> 1) << "the 75th object's x, shift 1";
    EXPECT_EQ(m.read16(entry(69) + 10), (0x100 + 4) >> 1);
    EXPECT_EQ(g::get(m, g::sorted_start), 24 * (75 - 3)) << "past the 70-entry cap";
    const uint8_t stagger[8] = {0, 3, 2, 1, 0, 3, 2, 1};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(m.read8(entry(i) + 18), stagger[i]) << i;
    EXPECT_EQ(g::get(m, g::group_count), 5);
    EXPECT_EQ(m.read16(g::group_table + 6 * 4 + 4), 15);

    // With the build byte set: no reset, no limit, no groups.
    g::set(m, g::build_fixed, 1);
    g::set(m, g::sorted_start, 0x0777);
    m.write32(g::group_table, 0x12345678);
    m.write16(g::scene_list, 0x0505);
    build();
    EXPECT_EQ(g::get(m, g::sorted_start), 0x0777);
    EXPECT_EQ(m.read32(g::group_table), entry(60)) << "each subcell's start still written, not kept";
    EXPECT_EQ(g::get(m, g::group_count), 0);
    EXPECT_EQ(m.read16(g::scene_list), 0x0505);
}

// ---- mesh slots and scene_list ----

TEST_F(World, MapObjectsTakeMeshSlotsNewestFirstAndRecordsFillSceneList) {
    // Model A (type 3): a mesh of two parts; type 4 has a model without mesh.
    const uint32_t model = kModels;
    m.write32(g::object_type_table + 20 * 3 + 4, model);
    m.write16(model, 0x4000);      // bit 14: the mesh word at +2
    m.write16(model + 2, 0x0010);  // mesh at model + word at model + $10
    m.write16(model + 0x10, 0x20);
    const uint32_t mesh = model + 0x20, part2 = model + 0x80;
    const uint16_t head[5] = {0x1111, 1, 2, 3, 4};
    for (uint32_t i = 0; i < 5; ++i) m.write16(mesh + 2 * i, head[i]);
    uint32_t p = mesh + 10;
    for (uint32_t i = 0; i < 5; ++i) m.write16(p + 2 * i, uint16_t(0x100 + i));
    m.write32(p + 10, part2);
    m.write16(p + 14, 2);
    for (uint32_t v = 0; v < 2; ++v)
        for (uint32_t w = 0; w < 6; ++w) m.write16(p + 16 + 12 * v + 2 * w, uint16_t(0x10 * (v + 1) + w));
    for (uint32_t i = 0; i < 5; ++i) m.write16(part2 + 2 * i, uint16_t(0x200 + i));
    m.write32(part2 + 10, 0);
    m.write16(part2 + 14, 1);
    for (uint32_t w = 0; w < 3; ++w) m.write16(part2 + 16 + 2 * w, uint16_t(0x40 + w));
    m.write32(g::object_type_table + 20 * 4 + 4, model + 0x100);
    m.write16(model + 0x100, 0xFFFF);  // bit 15, the word $FFFF: no mesh

    script({{0, {1, 2}}});
    cell(10, 20, {{1, 4, 0, 0}, {1, 3, 0x10, 0x20}, {2, 3, 0x30, 0}});
    mover(record(6), 10, 20, 2);  // a marker entry between them takes no slot
    for (uint32_t s : {0u, 2u, 5u, 6u}) m.write8(record(s) + 1, uint8_t(m.read8(record(s) + 1) | 0x44));
    build();
    // Newest first: entry 3 is the marker, entry 2 (subcell 2, type 3) slot 0, entry 1 slot 1,
    // entry 0 (no mesh) slot 2.
    ASSERT_EQ(m.read16(g::list_count.addr), 4);
    EXPECT_EQ(g::get(m, g::last_entry), entry(3));
    EXPECT_EQ(m.read32(g::mesh_slot_table), mesh);
    EXPECT_EQ(m.read32(g::mesh_slot_table + 4), mesh);
    EXPECT_EQ(m.read32(g::mesh_slot_table + 8), 0xFFFFFFFFu);
    EXPECT_EQ(g::get(m, g::entries_visited), 4);
    // Slot 1: entry 1 at subcell 1 (x $110, z $20, shift 3: words $22, 4 back << 3 = $110, $20).
    const uint32_t s1 = g::mesh_slot_areas + 256;
    const int dx = ((0x110 >> 3) << 3) & 0x3FFF, dz = ((0x20 >> 3) << 3) & 0x3FFF;
    EXPECT_EQ(m.read32(s1), m.read32(entry(1) + 12));
    const uint16_t want_head[5] = {0x1111, uint16_t(1 + dx), uint16_t(2 + dx), uint16_t(3 + dz), uint16_t(4 + dz)};
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(m.read16(s1 + 4 + 2 * i), want_head[i]) << i;
    const uint32_t c1 = s1 + 14;
    EXPECT_EQ(m.read16(c1), 0x100);
    EXPECT_EQ(m.read16(c1 + 2), 0x101 + dx);
    EXPECT_EQ(m.read16(c1 + 8), 0x104 + dz);
    const uint32_t c2 = c1 + 10 + 4 + 2 * 6;
    EXPECT_EQ(m.read32(c1 + 10), c2) << "the link points at the next part's copy";
    EXPECT_EQ(m.read16(c1 + 14), 0x10 + dx);
    EXPECT_EQ(m.read16(c1 + 16), 0x11);
    EXPECT_EQ(m.read16(c1 + 18), 0x12 + dz);
    EXPECT_EQ(m.read16(c1 + 20), 0x20 + dx);
    EXPECT_EQ(m.read16(c2), 0x200);
    EXPECT_EQ(m.read32(c2 + 10), 0u);
    EXPECT_EQ(m.read16(c2 + 14), 0x40 + dx);
    EXPECT_EQ(m.read16(c2 + 18), 0x42 + dz);
    // scene_list: records 0, 2 and 5 in slot order, then $FFFF; record 6 lost bit 2 as a marker.
    const uint16_t want_list[4] = {0, 2, 5, 0xFFFF};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(m.read16(g::scene_list + 2 * i), want_list[i]) << i;
    EXPECT_EQ(m.read8(record(6) + 1), 0x40);
}

TEST_F(World, ElevenSlotsAtMostAndACountOfZeroCopies65536Vertices) {
    // Type 3: a one-vertex mesh; type 5, the second object and so the eleventh slot: a part
    // whose count word is 0. Both models lie far above the game's memory, which that copy
    // (nearly 400 KB from the last slot area) runs over.
    const uint32_t small = 0x300000, big = 0x400000;
    for (uint32_t t : {3u, 5u}) {
        const uint32_t model = t == 3 ? small : big;
        m.write32(g::object_type_table + 20 * t + 4, model);
        m.write16(model, 0x8010);  // bit 15: its own low bits locate the mesh word
        m.write16(model + 0x10, 0x20);
        for (uint32_t i = 0; i < 10; ++i) m.write16(model + 0x20 + 2 * i, 0);
        m.write32(model + 0x20 + 20, 0);
        m.write16(model + 0x20 + 24, t == 3 ? 1 : 0);
    }
    for (uint32_t v = 0; v < 65536; ++v) m.write16(big + 0x20 + 26 + 12 * v + 4, uint16_t(v));
    std::vector<Obj> objs;
    std::vector<uint8_t> subs;
    for (uint8_t i = 0; i < 12; ++i) objs.push_back({i, uint8_t(i == 1 ? 5 : 3), 0, 0}), subs.push_back(i);
    objs[1].z = 0x40;  // z $40, shift 3: the copy adds ($40 >> 3) << 3
    script({{0, subs}});
    cell(10, 20, objs);
    build();
    for (uint32_t k = 0; k < 10; ++k) EXPECT_EQ(m.read32(g::mesh_slot_table + 4 * k), small + 0x20) << k;
    EXPECT_EQ(m.read32(g::mesh_slot_table + 4 * 10), big + 0x20);
    EXPECT_EQ(m.read32(g::mesh_slot_areas), 0x001B0A14u) << "slot 0: object 1 of subcell 11, the newest";
    EXPECT_EQ(g::get(m, g::entries_visited), 10) << "the eleventh slot ends the walk before its count";
    EXPECT_EQ(m.read32(g::mesh_slot_areas + 256 * 10), 0x00110A14u) << "object 1 of subcell 1";
    const uint32_t v0 = g::mesh_slot_areas + 256 * 10 + 14 + 10 + 4;
    for (uint32_t v : {1000u, 40000u, 65535u}) EXPECT_EQ(m.read16(v0 + 6 * v + 4), uint16_t(v + 0x40)) << v;
    EXPECT_EQ(m.read16(v0 + 6 * 65536 + 4), 0) << "nothing after the last vertex";
    EXPECT_EQ(m.cpu.a[1], v0 + 6 * 65536);
    EXPECT_EQ(m.cpu.d[7] & 0xFFFF, 0xFFFFu) << "the DBF count ran out";
}

// ---- frame, errors ----

TEST_F(World, FrameOfTheBuildLiesBelowTheCallersStack) {
    script({{0, {1}}});
    cell(10, 20, {{1, 3, 0x10, 0x20}});
    const uint32_t sp = m.cpu.a[7];
    build();
    EXPECT_EQ(m.cpu.a[7], sp);
    EXPECT_EQ(m.cpu.a[6], 0x0BADF00Du);
    const uint32_t a6 = sp - 4 - 4;  // the return address of the call, then the old A6
    EXPECT_EQ(m.read32(a6), 0x0BADF00Du);
    EXPECT_EQ(m.read32(a6 - 4), g::near_map);
    EXPECT_EQ(m.read32(a6 - 8), g::near_bitmap);
    EXPECT_EQ(m.read32(a6 - 12), g::script_table_1);
    EXPECT_EQ(m.read32(a6 - 20), g::sorted_list);
    EXPECT_EQ(m.read32(a6 - 36), g::sorted_start.addr);
    EXPECT_EQ(m.read16(a6 - 38), 10);
    EXPECT_EQ(m.read16(a6 - 40), 20);
    EXPECT_EQ(m.read32(a6 - 58), g::neighbour_rows);
}

TEST_F(World, ErrorStopsWaitForEverAndSoftErrorsWaitOnce) {
    struct Case {
        const char* what;
        uint16_t code;
        std::function<void(World&)> set;
    };
    const Case cases[] = {
        // clang-format off
        {"script offset 0", 0x42, [](World& w) { w.m.write16(g::script_table_1, 0); }},
        {"15 steps", 0x0D,
         [](World& w) { w.script(std::vector<Step>(15, Step{0, {0}})); }},
        {"neighbour code 21", 0x0C, [](World& w) { w.script({{21, {0}}}); }},
        {"subcell byte 16", 0x12, [](World& w) { w.script({{0, {16}}}); }},
        {"17 objects in a subcell", 0x38,
         [](World& w) { w.cell(10, 20, std::vector<Obj>(17, Obj{0, 1, 0, 0})); }},
        {"record in subcell -128", 0x0E, [](World& w) { w.mover(record(1), 10, 20, 0x80); }},
        {"slot in subcell -2", 0x36, [](World& w) { w.mover(mark_slot(1), 10, 20, 0xFE); }},
        // A count of 0: the build skips the count byte alone, the expansion reads one subcell
        // byte after it, so the $80 that ends the build's walk is a subcell byte to the
        // expansion and the 21 behind it a neighbour code.
        {"neighbour code 21 in the expansion", 0x11,
         [](World& w) {
             w.m.write16(g::script_table_1, 2);
             uint32_t a = g::script_table_1 + 2;
             for (uint8_t b : {0x00, 0x00, 0x80, 21, 0xFF}) w.m.write8(a++, b);
             w.m.write8(g::subcell_remap_rows - 128, 0);
         }},
        // The remap row sends subcell 3 to -1: the entry below the grid, where a type byte
        // with bit 7 set lies.
        {"grid record of type $85", 0x26,
         [](World& w) {
             w.script({{0, {3}}});
             w.m.write8(g::subcell_remap_rows + 3, 0xFF);
             w.m.write8(g::screen_vertices - 96, 0x00);
             w.m.write8(g::screen_vertices - 95, 0x85);
         }},
        // clang-format on
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        World& world = *this;
        const uint32_t sp = m.cpu.a[7];
        g::set(m, g::game_error, 0);
        k.set(world);
        auto arrivals = natives_kit::quit_after_waits(kit, 3);
        EXPECT_THROW(build(), amiga::QuitRequested);
        EXPECT_EQ(g::get(m, g::game_error), k.code);
        EXPECT_EQ(*arrivals, 3);
        // Undo for the next case.
        m.cpu.a[7] = sp;
        script({{0, {0}}});
        for (uint32_t s = 0; s < 16; ++s) m.write8(record(s) + 1, 0), m.write8(mark_slot(s) + 1, 0);
        for (uint32_t s = 0; s < 16; ++s) m.write8(g::subcell_remap_rows + s, uint8_t(s));
        w.clear_maps();
    }
}

TEST_F(World, AFarBuildThatTurnsNearWhileItRunsStopsOnItsListEnd) {
    // The wait of the soft error $1C (a far cell missing from its row) is the one place where
    // other code runs inside a build: it sets the near byte, so the far list, which lies below
    // sorted_list, is checked as the near list's end.
    g::set(m, g::scene_near, 0);
    cell(6, 20, {{0, 1, 0, 0}}, false);
    cell(0x7000, 20, {{0, 2, 0, 0}}, false);
    w.set_bit(10, 20, false);
    // The failed search for cell 10 reads the list address from the x words, $0006 $7000.
    const uint32_t stray = 0x67000;
    m.write8(stray, 3);
    m.write8(stray + 1, 5);
    m.write32(stray + 2, 0x00110022);
    m.write8(stray + 6, 0xFF);
    script({{0, {3}}});
    kit.rts(g::error_wait_2f216);
    int arrivals = 0;
    m.add_pc_hook(g::error_wait_2f216, [&] {
        if (++arrivals == 1) g::set(m, g::scene_near, 1);
        if (arrivals >= 3) throw amiga::QuitRequested{};
    });
    EXPECT_THROW(build(), amiga::QuitRequested);
    EXPECT_EQ(g::get(m, g::game_error), 0x10);
    EXPECT_EQ(arrivals, 3);
    EXPECT_EQ(m.read16(g::far_list_1) & 0xFFF0, 0x0500) << "the one entry went to the far list";
    EXPECT_EQ(m.read16(g::far_list_1 + 24), 0xFFFF);
}

TEST_F(World, SoftErrorsGoOnTheMissingCellWithTheSearchsLastIndexAndTheRangeClamped) {
    // Row 20 holds cells 6 and $7000; the bitmap also claims cell 10. The search for 10 ends
    // with the index -1, so the list address is read from the long before the pointer table:
    // the two x words, $0006 $7000.
    cell(6, 20, {{0, 1, 0, 0}});
    cell(0x7000, 20, {{0, 2, 0, 0}});
    set_bit(10, 20);
    const uint32_t stray = 0x67000;
    m.write8(stray, 3);
    m.write8(stray + 1, 5);
    m.write32(stray + 2, 0x00110022);
    m.write8(stray + 6, 0xFF);
    // And one object a long way up: rough range above 239.
    g::set(m, g::eye_offset_vertical, -0x1000000);
    script({{0, {3}}});
    build();
    expect_bytes(grid(0, 3), {0x00, 5, 0x00, 0x11, 0x00, 0x22, 0xFF}, __LINE__);
    EXPECT_EQ(waits->calls.size(), 2u);
    EXPECT_EQ(g::get(m, g::game_error), 0x0F) << "$1C first, then the clamp";
    EXPECT_EQ(m.read8(entry(0) + 1), 0x0F) << "range 239: the table's last shift";
}

// ---- the object range ----

TEST_F(World, RangeMeasuresTheEyeVectorOrSaturates) {
    struct Case {
        uint16_t shift;
        uint8_t valid;
        int16_t ex, ez;
        int32_t ey, height;
        int16_t x, y, z;
        bool saturated;
    } cases[] = {
        {0, 0, 0x100, -0x40, -0x800, 0, 0x300, 0x100, 0x200, false},
        {2, 0, 0x400, 0x400, -0x2000, 0, -0x200, 0x10, 0x100, false},
        {0, 1, 0, 0, 0, 0x123400, 0x40, 0, 0x40, false},
        {0, 1, 0, 0, 0, 0x7FFF000, 0x40, 0, 0x40, true},  // height >> 8 above $7FFEF
        {0, 0, 0, 0, 0x7FFF0, 0, 0, 0x0000, 0, true},
        {20, 0, -0x100, 0x100, -0x100, 0, 0x400, 0x400, 0x400, false},  // eye words shift to -1 and 0
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.shift << " " << k.x << "," << k.y << "," << k.z);
        g::set(m, g::unit_shift, k.shift);
        g::set(m, g::eye_valid, k.valid);
        m.write16(g::eye_offset, uint16_t(k.ex));
        g::set(m, g::eye_offset_z, k.ez);
        g::set(m, g::eye_offset_vertical, k.ey);
        g::set(m, g::eye_height, uint32_t(k.height));
        m.cpu.d[2] = 0xAAAA0000u | uint16_t(k.x);
        m.cpu.d[3] = 0xBBBB0000u | uint16_t(k.y);
        m.cpu.d[4] = 0xCCCC0000u | uint16_t(k.z);
        m.cpu.d[5] = 0x55555555, m.cpu.d[7] = 0x77777777;
        natives_kit::jsr(m, g::project_30872);
        const auto sh = [&](int32_t v, bool word) {
            const unsigned s = k.shift & 63;
            if (word) return s >= 16 ? (int16_t(v) < 0 ? -1 : 0) : int32_t(int16_t(v) >> s);
            return s >= 32 ? (v < 0 ? -1 : 0) : v >> s;
        };
        const int32_t gx = std::abs(int32_t(int16_t(sh(k.ex, true) + k.x)));
        const int32_t gy = std::abs(k.valid ? k.height >> 8 : k.y + sh(k.ey, false));
        const int32_t gz = std::abs(int32_t(int16_t(sh(k.ez, true) + k.z)));
        EXPECT_EQ(m.cpu.d[5], 0x55555555u);
        EXPECT_EQ(m.cpu.d[7], 0x77777777u);
        if (k.saturated) {
            EXPECT_EQ(m.cpu.d[1] & 0xFFFF, 0x7FFFu);
            EXPECT_EQ(g::get(m, g::object_eye_range), 0x7FFF);
            EXPECT_EQ(m.cpu.d[2] & 0xFFFF, uint32_t(gx));
            EXPECT_EQ(m.cpu.d[3], uint32_t(gy));
        } else {
            const double want =
                std::sqrt(double(gx >> 4) * (gx >> 4) + double(gy >> 4) * (gy >> 4) + double(gz >> 4) * (gz >> 4));
            EXPECT_NEAR(int16_t(m.cpu.d[1]), want, want * 0.02 + 1.5);
            EXPECT_EQ(g::get(m, g::object_eye_range), m.cpu.d[1] & 0xFFFF);
        }
    }
}

}  // namespace

namespace {

TEST(SceneTwins, RangeAgreesWithItsTwinUnderVerifyMode) {
    if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as not installed";
    Kit kit;
    amiga::Machine& m = kit.m;
    natives_kit::ratio_table(m);
    fixtures::put_code(m, g::hypot_308cc, math_twins::kHypot);
    // The routine's room ends at the length routine: the twin jumps to its body in scratch memory.
    const uint32_t body = natives_kit::kScratchEnd - 0x200;
    fixtures::put_code(m, body, math_twins::kObjectRange);
    natives_kit::Twin twin = natives_kit::twin(kit, g::project_30872, "jmp 0x6FE00\n");
    natives_kit::Seeded rnd(22);
    int saturated = 0;
    for (int i = 0; i < 300; ++i) {
        const uint32_t r = rnd.next();
        g::set(m, g::unit_shift, uint16_t(r & 7) | (i % 50 == 0 ? 0x20 : 0));
        g::set(m, g::eye_valid, uint8_t(r >> 8 & 1));
        m.write16(g::eye_offset, uint16_t(rnd.next()));
        g::set(m, g::eye_offset_z, rnd.next());
        g::set(m, g::eye_offset_vertical, rnd.next() >> (r >> 12 & 15));
        g::set(m, g::eye_height, rnd.next() >> (r >> 16 & 15));
        for (int k = 0; k < 8; ++k) m.cpu.d[k] = rnd.next() >> (k >= 2 && k <= 4 ? (r >> 20 & 7) + 4 : 0);
        m.cpu.x = r >> 24 & 1, m.cpu.n = r >> 25 & 1, m.cpu.z = r >> 26 & 1, m.cpu.v = r >> 27 & 1,
        m.cpu.c = r >> 28 & 1;
        EXPECT_EQ(twin.compare(), "") << i;
        saturated += (m.cpu.d[1] & 0xFFFF) == 0x7FFF;
    }
    EXPECT_GT(saturated, 10);
    EXPECT_LT(saturated, 290);
}

// ---- a flight frame with the object renderer ----

// Frame after frame of the flight world, each with its own near build, draws the same 32 map
// objects through the object renderer, 12 polygons each; the 8 other map objects and the 4
// records go to the stub.
TEST(FlightFrame, ConsecutiveFramesRebuildAndDrawThirtyTwoObjectsThroughTheRenderer) {
    if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as not installed";
    Kit kit;
    amiga::Machine& m = kit.m;
    flight_world::lay_out(kit);
    flight_world::renderer_model(kit);
    // An error stop would wait for ever: its waits end the run instead.
    auto waits = natives_kit::quit_after_waits(kit, 8);
    natives_kit::PcRecorder seen(m);
    for (uint32_t a : {g::entry_31d64, g::polygon_38c0a, flight_world::kDrawStub, g::scene_build}) seen.watch(a);
    m.native_mode = 1;
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        seen.hits.clear();
        ASSERT_NO_THROW(m.call_sub(flight_world::kDriver));
        EXPECT_EQ(g::get(m, g::game_error), 0);
        EXPECT_EQ(*waits, 0);
        EXPECT_EQ(seen.count(g::scene_build), 1u);
        EXPECT_EQ(seen.count(flight_world::kDrawStub), 12u);
        // Polygons per renderer call, in draw order.
        std::vector<int> polygons;
        for (const natives_kit::Hit& h : seen.hits) {
            if (h.addr == g::entry_31d64) polygons.push_back(0);
            else if (h.addr == g::polygon_38c0a && !polygons.empty()) ++polygons.back();
        }
        EXPECT_EQ(polygons, std::vector<int>(32, 12));
    }
}

}  // namespace
