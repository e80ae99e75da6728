// Validation and writing an edited world into the game: maps, occupancy bits, scripts, missions,
// and the extra spawns kept for the mission set-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "amiga/machine.h"
#include "native/game.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/world_image.h"
#include "tests/world/apply_kit.h"
#include "world/apply.h"
#include "world/world.h"

namespace {

using apply_kit::dumped;
using apply_kit::quiet_apply;
using apply_kit::sample_machine;
using world::Cell;
using world::Object;

// A message without the "line N: " of the record it names: the tables below edit worlds in code,
// where copied records carry the lines of their originals.
std::string without_line(const std::string& error) {
    if (error.compare(0, 5, "line ") != 0) return error;
    const size_t colon = error.find(": ");
    return colon == std::string::npos ? error : error.substr(colon + 2);
}

std::vector<uint8_t> ram_of(const amiga::Machine& m) { return std::vector<uint8_t>(m.ram, m.ram + m.ram_size); }

TEST(WorldApply, AnUnEditedDumpAppliesAndStoresNothing) {
    auto m = sample_machine();
    const world::World w = dumped(*m);
    const auto before = ram_of(*m);
    const auto free_before = m->free_list;
    std::string error = "untouched";
    ASSERT_TRUE(quiet_apply(*m, w, error)) << error;
    EXPECT_EQ(error, "untouched");
    EXPECT_TRUE(ram_of(*m) == before) << "an unedited world changes no byte";
    EXPECT_EQ(m->free_list, free_before) << "and takes no memory";
}

// The writer reads back what it wrote by taking its writes back, applying the dump of the written
// world and taking that back too: the machine is left as the file's own writes leave it, one block
// taken for the maps, and free memory (here filled with a pattern, as poisoned memory is) as it was.
TEST(WorldApply, TheReadBackLeavesMemoryAsTheFilesOwnWrites) {
    auto m = sample_machine();
    world::World w = dumped(*m);
    w.maps[world::Near][0].objects.push_back(Object{9, 60, false, 1, 7, 8});
    w.missions[4].max = 9;
    ASSERT_FALSE(m->free_list.empty());
    const auto [top_start, top_size] = *std::prev(m->free_list.end());
    const uint32_t top_end = top_start + top_size;
    const uint32_t filled = std::min<uint32_t>(top_size, 0x10000);
    for (uint32_t a = top_end - filled; a < top_end; ++a) m->write8(a, uint8_t(0xA5 ^ a));
    auto free_before = m->free_list;

    std::string error;
    ASSERT_TRUE(quiet_apply(*m, w, error)) << error;
    // One block off the top: the maps' object lists, which the near map's first row now leads to.
    const uint32_t block = m->reserved_bottom;
    ASSERT_LT(block, top_end);
    free_before[top_start] = block - top_start;
    EXPECT_EQ(m->free_list, free_before);
    size_t changed = 0;
    for (uint32_t a = top_end - filled; a < block; ++a) changed += m->read8(a) != uint8_t(0xA5 ^ a);
    EXPECT_EQ(changed, 0u) << "free bytes below the block";
    world::World got;
    ASSERT_TRUE(world::decode(world::machine_reader(*m), got, error)) << error;
    const std::vector<Object>& objects = got.maps[world::Near][0].objects;
    EXPECT_EQ(objects.size(), w.maps[world::Near][0].objects.size());
    EXPECT_TRUE(std::any_of(objects.begin(), objects.end(), [](const Object& o) {
        return o.subcell == 9 && o.type == 60 && o.dx == 7 && o.dz == 8;
    })) << "the object the file adds";
    EXPECT_EQ(got.missions[4].max, 9);
}

TEST(WorldApply, EditedWorldReadsBackAsEdited) {
    auto m = sample_machine();
    world::World w = dumped(*m);
    w.maps[world::Near][0].objects.push_back(Object{9, 60, false, 1, 7, 8});
    w.maps[world::Near].push_back(Cell{3, 100, {Object{0, 61, true, 4, 0, 0}}});
    w.maps[world::FarB].clear();
    w.scripts[1].scripts[9] = {{4, {1, 2}}};
    w.missions[4].max = 9;
    w.spawn_lists[0].spawns[1].kind = 0x50;
    w.zones[1].x2 = 99;
    w.positions[7] = w.positions[1];
    w.waypoints[3].h = -77;
    std::string error;
    ASSERT_TRUE(quiet_apply(*m, w, error)) << error;
    world::World got;
    ASSERT_TRUE(world::decode(world::machine_reader(*m), got, error)) << error;
    world::World expect = w;
    // Documented differences: names come from the game, an edited cell's objects come back grouped
    // by subcell in ascending order (file order within a subcell). Near cell (2, 5) is the edited
    // cell whose subcells were not in that order; unedited cells keep theirs (farA's 14 before 1).
    for (size_t i = 0; i < expect.spawn_lists.size(); ++i) expect.spawn_lists[i].name = got.spawn_lists[i].name;
    std::vector<Object> grouped;
    for (uint8_t s = 0; s < 16; ++s)
        for (const Object& o : w.maps[world::Near][0].objects)
            if (o.subcell == s) grouped.push_back(o);
    ASSERT_NE(grouped, w.maps[world::Near][0].objects);
    expect.maps[world::Near][0].objects = grouped;
    EXPECT_EQ(got.maps, expect.maps);
    EXPECT_EQ(got.scripts, expect.scripts);
    EXPECT_EQ(got.missions, expect.missions);
    EXPECT_EQ(got.spawn_lists, expect.spawn_lists);
    EXPECT_EQ(got.zones, expect.zones);
    EXPECT_EQ(got.positions, expect.positions);
    EXPECT_EQ(got.waypoints, expect.waypoints);
    EXPECT_EQ(m->read16(native::game::map_row_area), 0xFFFF);
    EXPECT_EQ(m->read16(world::kMapBase[world::FarB]), native::game::map_row_area - world::kMapBase[world::FarB]);
}

// The read back reads the records of the written world's dump; the maps and scripts it writes are
// the file's own, checked before they are written. A game whose own far map holds a sector the text
// cannot give (column 200) so still takes a file of one mission line.
TEST(WorldApply, ASectorOfTheGameTheTextCannotGiveRefusesNoFile) {
    world::World game = fixtures::sample_world();
    game.maps[world::FarA].push_back(Cell{200, 4, {Object{2, 42, false, 0, 8, 8}}});
    auto m = sample_machine(game);
    world::World own;
    std::string error;
    ASSERT_TRUE(world::decode(world::machine_reader(*m), own, error)) << error;
    world::World back;
    EXPECT_FALSE(world::from_text(world::to_text(own), back, error)) << "the game's own dump does not read";
    world::World file;
    ASSERT_TRUE(world::from_text("vorn-world 1\nmission 4 1 list=3e058 max=44 levels=216,216,216,216\n", file, error))
        << error;
    ASSERT_TRUE(quiet_apply(*m, file, error)) << error;
    ASSERT_TRUE(world::decode(world::machine_reader(*m), own, error)) << error;
    EXPECT_EQ(own.missions[10].max, 44);
}

// Near cell (2, 5) with the objects given, laid out as the game stores them, in the sample world.
world::World with_near_cell(const std::vector<Object>& objects) {
    world::World w = fixtures::sample_world();
    w.maps[world::Near][0].objects = objects;
    return w;
}

// `n` full objects in subcell `s`, each at its own offset.
std::vector<Object> run(uint8_t s, int n, int16_t from = 0) {
    std::vector<Object> out;
    for (int k = 0; k < n; ++k) out.push_back(Object{s, 20, false, 0, int16_t(from + 10 * k), 7});
    return out;
}

std::vector<Object> runs(std::initializer_list<std::vector<Object>> parts) {
    std::vector<Object> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The text between "cell X Z" of the near map and the next cell or map line.
std::string cell_lines(const std::string& text, const std::string& cell) {
    const size_t at = text.find("\n" + cell + "\n");
    if (at == std::string::npos) return {};
    const size_t end = std::min(text.find("\ncell ", at + 1), text.find("\n\n", at + 1));
    return text.substr(at, end - at);
}

TEST(WorldApply, ACellKeptAsTheGameStoresItKeepsItsBytes) {
    // Subcell 5 comes in two runs of 9 around one object of subcell 6: the game draws the second
    // run only, and a run of more than 16 would stop it.
    const std::vector<Object> game = runs({run(5, 9), run(6, 1), run(5, 9, 500)});
    auto m = sample_machine(with_near_cell(game));
    const uint32_t row5 = world::kMapBase[world::Near] + m->read16(world::kMapBase[world::Near] + 10);
    ASSERT_EQ(m->read16(row5), 4);  // cells (2, 5) and (7, 5)
    const uint32_t own_list = m->read32(row5 + 6);
    const std::vector<uint8_t> own_bytes(m->ram + own_list, m->ram + own_list + 19 * 6 + 1);

    world::World w = dumped(*m);
    std::string error;
    ASSERT_TRUE(world::validate(w, world::machine_reader(*m), error)) << error;
    world::World game_world;
    ASSERT_TRUE(world::decode(world::machine_reader(*m), game_world, error));
    const std::string text = world::to_text(game_world);

    // An edit of another map rewrites every map; this cell keeps its bytes and its lines.
    w.maps[world::FarB][0].objects.push_back(Object{1, 51, true, 2, 0, 0});
    ASSERT_TRUE(quiet_apply(*m, w, error)) << error;
    const uint32_t row5_now = world::kMapBase[world::Near] + m->read16(world::kMapBase[world::Near] + 10);
    const uint32_t list = m->read32(row5_now + 6);
    EXPECT_NE(list, own_list) << "the maps were rewritten";
    EXPECT_TRUE(std::equal(own_bytes.begin(), own_bytes.end(), m->ram + list)) << "the game's own bytes";
    world::World again;
    ASSERT_TRUE(world::decode(world::machine_reader(*m), again, error)) << error;
    const std::string text_again = world::to_text(again);
    EXPECT_EQ(cell_lines(text_again, "cell 2 5"), cell_lines(text, "cell 2 5"));
    EXPECT_FALSE(cell_lines(text, "cell 2 5").empty());
    EXPECT_EQ(again.maps[world::Near], game_world.maps[world::Near]);

    // The unedited dump of the rewritten game applies again and changes nothing.
    const auto before = ram_of(*m);
    ASSERT_TRUE(quiet_apply(*m, dumped(*m), error)) << error;
    EXPECT_TRUE(ram_of(*m) == before);
}

TEST(WorldValidate, ObjectsPerSubcellAreCountedAsTheSceneBuildCountsThem) {
    struct Case {
        const char* name;
        std::vector<Object> game, given;
        std::string error;  // empty: valid
    } cases[] = {
        {"runs of 9, 1, 9 kept", runs({run(5, 9), run(6, 1), run(5, 9, 500)}),
         runs({run(5, 9), run(6, 1), run(5, 9, 500)}), ""},
        {"runs of 16, 1, 16 kept", runs({run(5, 16), run(6, 1), run(5, 16, 500)}),
         runs({run(5, 16), run(6, 1), run(5, 16, 500)}), ""},
        {"a run of 17 kept", run(5, 17), run(5, 17), "near cell 2 5: more than 16 objects in subcell 5"},
        {"runs of 9, 1, 9 edited, so grouped to 18", runs({run(5, 9), run(6, 1), run(5, 9, 500)}),
         runs({run(5, 9), run(6, 1), run(5, 9, 501)}), "near cell 2 5: more than 16 objects in subcell 5"},
        {"runs of 9, 1, 7 edited, grouped to 16", runs({run(5, 9), run(6, 1), run(5, 9, 500)}),
         runs({run(5, 9), run(6, 1), run(5, 7, 500)}), ""},
        {"a run of 17 added", {}, run(5, 17), "near cell 2 5: more than 16 objects in subcell 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = sample_machine(with_near_cell(c.game));
        const world::World w = with_near_cell(c.given);
        std::string error;
        EXPECT_EQ(world::validate(w, world::machine_reader(*m), error), c.error.empty()) << error;
        EXPECT_EQ(error, c.error);
    }

    // An edited cell is written grouped: 9, 1, 7 become 16 of subcell 5, then subcell 6.
    auto m = sample_machine(with_near_cell(cases[4].game));
    std::string error;
    ASSERT_TRUE(quiet_apply(*m, with_near_cell(cases[4].given), error)) << error;
    world::World got;
    ASSERT_TRUE(world::decode(world::machine_reader(*m), got, error)) << error;
    EXPECT_EQ(got.maps[world::Near][0].objects, runs({run(5, 9), run(5, 7, 500), run(6, 1)}));
}

TEST(WorldValidate, RefusesWhatTheGameCannotHold) {
    struct Case {
        const char* name;
        void (*edit)(world::World&);
        std::string error;
    } cases[] = {
        {"scenario slot", [](world::World& w) { w.maps[0][0].objects[1].type = 15; },
         "near cell 2 5: type 15 is a scenario slot (use 16..127)"},
        {"no model", [](world::World& w) { w.maps[1][0].objects[0].type = 99; }, "farA cell 3 4: type 99 has no model"},
        {"compact end marker",
         [](world::World& w) {
             w.maps[0][1].objects = {Object{15, 20, true, 15, 0, 0}};
         },
         "near cell 7 5: compact subcell 15 / pos 15 would read as the end marker"},
        {"full end marker",
         [](world::World& w) {
             w.maps[0][1].objects = {Object{15, 20, false, 15, 0, 0}};
         },
         "near cell 7 5: subcell 15 / hi 15 would read as the end marker"},
        {"seventeen in a subcell",
         [](world::World& w) {
             w.maps[2][0].objects.assign(17, Object{4, 20, false, 0, 1, 1});
         },
         "farB cell 0 0: more than 16 objects in subcell 4"},
        {"256 objects",
         [](world::World& w) {
             for (int k = 0; k < 256; ++k) w.maps[0][1].objects.push_back(Object{uint8_t(k % 16), 20, true, 1, 0, 0});
         },
         "near cell 7 5: more than 255 objects (the game reads no further)"},
        {"repeated cell",
         [](world::World& w) {
             w.maps[0].insert(w.maps[0].begin() + 1, Cell{2, 5, {}});
         },
         "near cell 2 5: given twice"},
        {"script count", [](world::World& w) { w.scripts[1].scripts.pop_back(); },
         "script table $567ac needs 32 scripts"},
        {"fifteen steps",
         [](world::World& w) {
             w.scripts[2].scripts[5].assign(15, world::ScriptStep{1, {1}});
         },
         "script with more than 14 neighbour cells ($30290 limit)"},
        {"subcell above 15",
         [](world::World& w) {
             w.scripts[0].scripts[1] = {{1, {16}}};
         },
         "script subcell > 15"},
        {"edited step without subcells",
         [](world::World& w) {
             w.scripts[0].scripts[1] = {{1, {}}};
         },
         "script table $5654a script 1: a step needs 1..16 subcells"},
        {"edited step with 17 subcells",
         [](world::World& w) {
             w.scripts[2].scripts[1] = {{9, std::vector<uint8_t>(17, 3)}};
         },
         "script table $5738e script 1: a step needs 1..16 subcells"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = sample_machine();
        m->write32(native::game::object_type_table + 20 * 99, 0);
        world::World w = dumped(*m);
        c.edit(w);
        std::string error;
        EXPECT_FALSE(world::validate(w, world::machine_reader(*m), error));
        EXPECT_EQ(without_line(error), c.error);
        const auto before = ram_of(*m);
        EXPECT_FALSE(quiet_apply(*m, w, error));
        EXPECT_TRUE(ram_of(*m) == before) << "validation writes nothing";
    }
}

TEST(WorldValidate, LimitsThatHoldExactlyPass) {
    auto m = sample_machine();
    world::World w = dumped(*m);
    // The game's own steps without subcells (7:- and 9:-) pass; 16 per subcell, 14 steps,
    // 16 subcells per step and 255 objects in a cell pass.
    w.maps[2][0].objects.assign(16, Object{4, 20, false, 0, 1, 1});
    w.maps[2][0].objects.resize(32, Object{5, 20, true, 3, 0, 0});
    std::vector<Object> many;
    for (int k = 0; k < 255; ++k) many.push_back(Object{uint8_t(k % 16), 20, true, 1, 0, 0});
    w.maps[0][1].objects = many;
    w.maps[0][2].objects = {Object{15, 20, true, 14, 0, 0}, Object{14, 20, true, 15, 0, 0}};
    w.scripts[1].scripts[20].assign(14, world::ScriptStep{3, std::vector<uint8_t>(16, 2)});
    std::string error = "untouched";
    EXPECT_TRUE(world::validate(w, world::machine_reader(*m), error));
    EXPECT_EQ(error, "untouched");
    EXPECT_TRUE(world::validate(world::World{}, world::machine_reader(*m), error));
}

// The scene build's lookup: a set bit names a cell that must be in its row's cell list.
bool bit_set(amiga::Machine& m, int map, int x, int z) {
    return (m.read32(world::kOccupancy[map] + 16 * uint32_t(z) + 4 * uint32_t(x >> 5)) >> (x & 31)) & 1;
}
bool cell_in_row(amiga::Machine& m, int map, int x, int z) {
    const uint32_t list = world::kMapBase[map] + m.read16(world::kMapBase[map] + 2 * uint32_t(z));
    const int16_t c = int16_t(m.read16(list));
    for (int j = 0; j < c / 2; ++j)
        if (int16_t(m.read16(list + 2 + 2 * uint32_t(j))) == x) return true;
    return false;
}

TEST(WorldApply, OccupancyBitsFollowCellsThatGainOrLoseTheirObjects) {
    auto m = sample_machine();
    // The game may keep a cell with objects undrawn: its clear bit stays while the cell keeps objects.
    m->write32(world::kOccupancy[world::Near] + 16 * 5,
               m->read32(world::kOccupancy[world::Near] + 16 * 5) & ~(1u << 2));
    world::World w = dumped(*m);
    auto& near = w.maps[world::Near];
    near[0].objects.pop_back();                                  // (2, 5) edited, still with objects
    near[1].objects = {Object{0, 20, true, 1, 0, 0}};            // (7, 5) had none, gains one
    near[2].objects.clear();                                     // (1, 9) emptied
    near.push_back(Cell{4, 6, {Object{0, 20, true, 1, 0, 0}}});  // added with an object
    near.push_back(Cell{40, 6, {}});                             // added without objects
    w.maps[world::FarA].clear();                                 // (3, 4) removed
    w.maps[world::FarA].push_back(Cell{40, 3, {Object{0, 20, true, 1, 0, 0}}});
    std::string error;
    bool ok = false;
    const std::string err_text = kit::stderr_of([&] { ok = world::apply(*m, w, error); });
    ASSERT_TRUE(ok) << error;
    EXPECT_NE(err_text.find("world: farA cell 40 3: the game draws far sectors 0..30 only"), std::string::npos)
        << err_text;
    struct Bit {
        int map, x, z;
        bool set;
        const char* why;
    } bits[] = {
        {world::Near, 7, 5, true, "an empty cell given objects"},
        {world::Near, 1, 9, false, "a cell emptied"},
        {world::Near, 2, 5, false, "the game's clear bit of a cell that keeps objects"},
        {world::Near, 4, 6, true, "a cell added with objects"},
        {world::Near, 40, 6, false, "a cell added without objects"},
        {world::FarA, 3, 4, false, "a cell removed"},
        {world::FarA, 40, 3, true, "a far cell added with objects"},
        {world::FarB, 0, 0, true, "a map not edited"},
    };
    for (const Bit& b : bits) EXPECT_EQ(bit_set(*m, b.map, b.x, b.z), b.set) << b.why;
    for (int map = 0; map < 3; ++map)
        for (int z = 0; z < 128; ++z)
            for (int x = 0; x < 128; ++x) {
                if (bit_set(*m, map, x, z)) {
                    EXPECT_TRUE(cell_in_row(*m, map, x, z)) << map << " " << x << " " << z;
                }
            }
}

// A cell with objects whose bit the game keeps clear is not drawn: the dump says so on its cell
// line, and an edit of the cell keeps it hidden.
TEST(WorldApply, TheDumpMarksTheCellsTheGameHidesAndAnEditKeepsThemHidden) {
    auto m = sample_machine();
    m->write32(world::kOccupancy[world::Near] + 16 * 5,
               m->read32(world::kOccupancy[world::Near] + 16 * 5) & ~(1u << 2 | 1u << 7));
    const std::string mark = "   # hidden: its occupancy bit is clear, the game does not draw it";
    auto text_of = [&] {
        world::World game;
        std::string error;
        EXPECT_TRUE(world::decode(world::machine_reader(*m), game, error)) << error;
        return world::to_text(game);
    };
    const std::string text = text_of();
    EXPECT_NE(text.find("\ncell 2 5" + mark + "\n"), std::string::npos);
    EXPECT_NE(text.find("\ncell 7 5\n"), std::string::npos) << "a cell without objects has nothing to hide";
    EXPECT_NE(text.find("\ncell 1 9\n"), std::string::npos);
    EXPECT_EQ(kit::count_of(text, "# hidden"), 1);

    world::World w;
    std::string error;
    ASSERT_TRUE(world::from_text(text, w, error)) << error;
    EXPECT_EQ(w, dumped(*m)) << "the mark is a comment";
    w.maps[world::Near][0].objects.pop_back();
    ASSERT_TRUE(quiet_apply(*m, w, error)) << error;
    EXPECT_FALSE(bit_set(*m, world::Near, 2, 5));
    EXPECT_NE(text_of().find("\ncell 2 5" + mark + "\n"), std::string::npos);
}

// "Had no objects" is judged against the game as it boots. A file that empties the hidden cell
// 2 5 and drops the hidden cell 1 9 leaves a dump showing a plain empty cell 2 5 and no cell 1 9;
// a later file made from that dump, which gives both objects again, is written into the game as
// it boots, where they still have objects and a clear bit: they stay hidden. Cell 7 5, empty in
// that game, gets its bit.
TEST(WorldApply, AHiddenCellEmptiedByOneFileAndRefilledByTheNextStaysHidden) {
    const std::string mark = "   # hidden: its occupancy bit is clear, the game does not draw it";
    auto boot = [] {
        auto m = sample_machine();
        m->write32(world::kOccupancy[world::Near] + 16 * 5,
                   m->read32(world::kOccupancy[world::Near] + 16 * 5) & ~(1u << 2));
        m->write32(world::kOccupancy[world::Near] + 16 * 9,
                   m->read32(world::kOccupancy[world::Near] + 16 * 9) & ~(1u << 1));
        return m;
    };
    auto text_of = [](amiga::Machine& m) {
        world::World game;
        std::string error;
        EXPECT_TRUE(world::decode(world::machine_reader(m), game, error)) << error;
        return world::to_text(game);
    };
    auto cell = [](world::World& w, int x, int z) -> Cell& {
        for (Cell& c : w.maps[world::Near])
            if (c.x == x && c.z == z) return c;
        ADD_FAILURE() << "no near cell " << x << " " << z;
        return w.maps[world::Near].front();
    };

    auto first = boot();
    const world::World game = dumped(*first);
    world::World emptied = game;
    const std::vector<Object> objects = cell(emptied, 2, 5).objects;
    const Cell dropped = cell(emptied, 1, 9);
    cell(emptied, 2, 5).objects.clear();
    std::erase_if(emptied.maps[world::Near], [](const Cell& c) { return c.x == 1 && c.z == 9; });
    std::string error;
    ASSERT_TRUE(quiet_apply(*first, emptied, error)) << error;
    const std::string between = text_of(*first);
    EXPECT_NE(between.find("\ncell 2 5\n"), std::string::npos) << between;
    EXPECT_EQ(between.find("\ncell 1 9"), std::string::npos) << between;
    EXPECT_EQ(kit::count_of(between, "# hidden"), 0);

    world::World refilled;
    ASSERT_TRUE(world::from_text(between, refilled, error)) << error;
    cell(refilled, 2, 5).objects = objects;
    refilled.maps[world::Near].push_back(dropped);
    cell(refilled, 7, 5).objects = {Object{0, 60, false, 1, 7, 8}};
    auto second = boot();
    ASSERT_TRUE(quiet_apply(*second, refilled, error)) << error;
    EXPECT_FALSE(bit_set(*second, world::Near, 2, 5));
    EXPECT_FALSE(bit_set(*second, world::Near, 1, 9));
    EXPECT_TRUE(bit_set(*second, world::Near, 7, 5));
    const std::string after = text_of(*second);
    EXPECT_NE(after.find("\ncell 2 5" + mark + "\n"), std::string::npos) << after;
    EXPECT_NE(after.find("\ncell 1 9" + mark + "\n"), std::string::npos) << after;
    EXPECT_EQ(kit::count_of(after, "# hidden"), 2);
}

TEST(WorldApply, MapsShareListsAndRowsAndFitTheRowArea) {
    // Row 0 of 127 cells and row 1 of 52 fill the 1078 bytes after the $FFFF word exactly.
    auto make = [](int extra) {
        world::World w;
        w.have_map = {true, true, true};
        for (int x = 0; x < 127; ++x) w.maps[world::Near].push_back(Cell{x, 0, {}});
        for (int x = 0; x < 52 + extra; ++x) w.maps[world::Near].push_back(Cell{x, 1, {}});
        // A far row identical to near row 1 reuses its list.
        for (int x = 51; x >= 0; --x) w.maps[world::FarB].push_back(Cell{x, 9, {}});
        return w;
    };
    {
        auto m = sample_machine();
        std::string error;
        ASSERT_TRUE(quiet_apply(*m, make(0), error)) << error;
        const uint32_t block = m->reserved_bottom;
        EXPECT_EQ(m->read8(block), 0xFF) << "all empty cells share one $FF";
        EXPECT_EQ(m->read16(world::kMapBase[world::Near] + 2), 0x5788E + 764 - world::kMapBase[world::Near]);
        EXPECT_EQ(m->read16(world::kMapBase[world::FarB] + 18) + world::kMapBase[world::FarB],
                  m->read16(world::kMapBase[world::Near] + 2) + world::kMapBase[world::Near]);
        EXPECT_EQ(m->read16(world::kMapBase[world::FarA] + 8),
                  native::game::map_row_area - world::kMapBase[world::FarA]);
        world::World got;
        ASSERT_TRUE(world::decode(world::machine_reader(*m), got, error)) << error;
        EXPECT_EQ(got.maps[world::FarB].front().x, 0) << "cells of a row in ascending x";
    }
    {
        auto m = sample_machine();
        std::string error;
        EXPECT_FALSE(quiet_apply(*m, make(1), error));
        EXPECT_EQ(error,
                  "map rows need more than the 1080 bytes of hunk 66 (fewer distinct rows/cells per row needed)");
    }
    {
        // Cells with the same objects share a list; another order within a subcell does not.
        world::World w;
        w.have_map[world::Near] = true;
        const Object a{3, 20, false, 0, 1, 1}, b{3, 21, false, 0, 2, 2}, c{1, 22, true, 0, 0, 0};
        w.maps[world::Near] = {Cell{0, 0, {a, b}}, Cell{1, 0, {a, b}}, Cell{2, 0, {b, a}}, Cell{3, 0, {a, c, b}}};
        auto m = sample_machine();
        std::string error;
        ASSERT_TRUE(quiet_apply(*m, w, error)) << error;
        const uint32_t list = world::kMapBase[0] + m->read16(world::kMapBase[0]);
        ASSERT_EQ(m->read16(list), 8);
        const uint32_t l0 = m->read32(list + 10), l1 = m->read32(list + 14), l2 = m->read32(list + 18),
                       l3 = m->read32(list + 22);
        EXPECT_EQ(l0, l1);
        EXPECT_NE(l0, l2);
        // a, c, b is written in ascending subcells, subcell 3's objects together: c, a, b.
        const uint8_t expect[] = {0x01, 0x80 | 22, 0x03, 20, 0, 1, 0, 1, 0x03, 21, 0, 2, 0, 2, 0xFF};
        for (uint32_t i = 0; i < sizeof expect; ++i) EXPECT_EQ(m->read8(l3 + i), expect[i]) << i;
    }
}

TEST(WorldApply, ScriptTablesShareScriptsAndFitTheirSpace) {
    auto make = [](int over) {
        world::World w;
        w.have_scripts[2] = true;
        w.scripts[2].base = world::kScriptBase[2];
        std::vector<world::ScriptStep> a(13, world::ScriptStep{1, std::vector<uint8_t>(16, 2)});
        std::vector<world::ScriptStep> b = {{2, std::vector<uint8_t>(size_t(4 + over), 5)}};
        w.scripts[2].scripts.assign(64, b);
        w.scripts[2].scripts[0] = a;
        return w;
    };
    {
        auto m = sample_machine();
        m->write8(native::game::script_table_end - 1, 0x77);
        std::string error;
        ASSERT_TRUE(quiet_apply(*m, make(0), error)) << error;
        EXPECT_EQ(m->read16(world::kScriptBase[2]), 128);
        EXPECT_EQ(m->read16(world::kScriptBase[2] + 2), 128 + 235);
        EXPECT_EQ(m->read16(world::kScriptBase[2] + 126), 128 + 235);
        EXPECT_EQ(m->read8(native::game::script_table_end - 1), 0xFF)
            << "the last script ends exactly at the end of its space";
        world::World got;
        ASSERT_TRUE(world::decode(world::machine_reader(*m), got, error)) << error;
        EXPECT_EQ(got.scripts[2], make(0).scripts[2]);
        EXPECT_EQ(got.scripts[1], fixtures::sample_world().scripts[1]) << "tables not given stay";
    }
    {
        auto m = sample_machine();
        std::string error;
        EXPECT_FALSE(quiet_apply(*m, make(1), error));
        EXPECT_EQ(error, "script table $5738e does not fit into its 370 bytes");
    }
}

TEST(WorldApply, MissionPatchesAreCheckedInPlace) {
    struct Case {
        const char* name;
        void (*edit)(world::World&);
        std::string error;
    } cases[] = {
        {"mission number", [](world::World& w) { w.missions[0].mission = 11; }, "bad mission entry"},
        {"level block below the table", [](world::World& w) { w.missions[0].list = 0x3DFB0; },
         "mission list outside hunk 27"},
        {"level block past the hunk", [](world::World& w) { w.missions[0].list = 0x3E6D9; },
         "mission list outside hunk 27"},
        {"level block inside the table", [](world::World& w) { w.missions[2].list = 0x3E02A; },
         "mission 1 2: level block $3e02a overlaps the mission table"},
        {"level block over an unedited spawn list", [](world::World& w) { w.missions[0].list = 0x3E100; },
         "mission 1 0: level block $3e100 overlaps spawns $3e100 entry 0"},
        {"level block at an odd address", [](world::World& w) { w.missions[0].list = 0x3E0FF; },
         "mission 1 0: level block $3e0ff is at an odd address"},
        {"level block over the end of a list", [](world::World& w) { w.missions[0].list = 0x3E14C; },
         "mission 1 0: level block $3e14c overlaps the end of spawns $3e150"},
        {"level block over a zone's count word", [](world::World& w) { w.missions[5].list = 0x3E182; },
         "mission 2 2: level block $3e182 overlaps zone $3e180"},
        {"level block over a waypoint", [](world::World& w) { w.missions[0].list = 0x3E20A; },
         "mission 1 0: level block $3e20a overlaps wp 1090"},
        {"level list outside the spawn lists",
         [](world::World& w) {
             w.missions[0].levels = {32767, -32768, 0, 0};
         },
         "mission 1 0: level 0 list $4603f is not a spawn list of the game"},
        {"level list inside a spawn list", [](world::World& w) { w.missions[3].levels[2] += 10; },
         "mission 2 0: level 2 list $3e13a is not a spawn list of the game"},
        {"route starting between records", [](world::World& w) { w.positions[0] = 121; },
         "pos 0: offset 121 is not a waypoint record of the game"},
        {"list with an entry more",
         [](world::World& w) { w.spawn_lists[1].spawns.push_back(w.spawn_lists[1].spawns[0]); },
         "spawns $3e130: must keep the address and 1 entries (lists are patched in place)"},
        {"list the game lacks", [](world::World& w) { w.spawn_lists[1].address = 0x3E132; },
         "spawns $3e132: must keep the address and 0 entries (lists are patched in place)"},
        {"negative first word", [](world::World& w) { w.spawn_lists[0].spawns[0].tmpl = 0x8000; },
         "spawns $3e100: a negative first word ends the list"},
        {"template not 20k", [](world::World& w) { w.spawn_lists[0].spawns[1].tmpl = 0x0015; },
         "spawns $3e100: entry 1: template must be 0..15 x 20"},
        {"template above 300", [](world::World& w) { w.zones[0].spawns[0].tmpl = 320; },
         "zone $3e180: entry 0: template must be 0..15 x 20"},
        {"one zone more", [](world::World& w) { w.zones.push_back(w.zones[0]); },
         "zones: at most 2 (patched in place)"},
        {"zone moved", [](world::World& w) { std::swap(w.zones[0], w.zones[1]); },
         "zone $3e1b0: must keep the address and 2 spawns"},
        {"positions short", [](world::World& w) { w.positions.pop_back(); }, "pos: need all 60 entries"},
        {"position missing", [](world::World& w) { w.positions[6] = 0xFFFF; }, "pos 6: missing or outside hunk 27"},
        {"position past the hunk", [](world::World& w) { w.positions[6] = 0x90F; },
         "pos 6: missing or outside hunk 27"},
        {"no such waypoint", [](world::World& w) { w.waypoints[0].offset = 1082; },
         "wp 1082: no waypoint record at this offset"},
        {"negative cell x", [](world::World& w) { w.waypoints[1].cx = -1; }, "wp 1090: a negative cell x ends a route"},
        {"list twice, different values",
         [](world::World& w) {
             w.spawn_lists.push_back(w.spawn_lists[0]);
             w.spawn_lists[0].spawns[0].flags = 1;
             w.spawn_lists[3].spawns[0].flags = 2;
         },
         "spawn at $3e100 overlaps other edited data inconsistently"},
        {"level block over an edited spawn that disagrees",
         [](world::World& w) {
             w.missions[0].list = 0x3E100;
             w.missions[0].levels = {0x30, 0x30, 0x30, 0x30};
             w.spawn_lists[0].spawns[0].tmpl = 40;
         },
         "mission 1 0 overlaps other edited data inconsistently"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = sample_machine();
        world::World w = dumped(*m);
        c.edit(w);
        std::string error;
        EXPECT_FALSE(quiet_apply(*m, w, error));
        EXPECT_EQ(without_line(error), c.error);
    }

    // The same list twice with equal values, a position of 0, a route moved to start inside
    // another, a zone spawn with a set first word, and a level block over a spawn record that the
    // file rewrites to the same words are written.
    auto m = sample_machine();
    world::World w = dumped(*m);
    w.spawn_lists.push_back(w.spawn_lists[0]);
    w.positions[4] = uint16_t(w.positions[1] + 20);
    w.positions[1] = 0;
    w.zones[0].spawns[0].tmpl = 0;
    w.missions[0].list = 0x3E100;
    w.missions[0].levels = {0, 0, 0x30, 0x30};
    w.spawn_lists[0].spawns[0] = {0, 0, 0x30, 0x30, 5};
    w.spawn_lists[3].spawns[0] = w.spawn_lists[0].spawns[0];
    std::string error;
    ASSERT_TRUE(quiet_apply(*m, w, error)) << error;
    EXPECT_EQ(m->read16(native::game::position_table + 2), 0);
    world::World got;
    ASSERT_TRUE(world::decode(world::machine_reader(*m), got, error)) << error;
    EXPECT_EQ(got.missions[0], w.missions[0]);
    EXPECT_EQ(got.positions[4], w.positions[4]);
}

TEST(WorldApply, MessagesNameTheFileAndLineOfTheRecord) {
    auto m = sample_machine();
    world::World game;
    std::string error;
    ASSERT_TRUE(world::decode(world::machine_reader(*m), game, error)) << error;
    const std::string dump = world::to_text(game);
    struct Case {
        std::string line, becomes, error;
    } cases[] = {
        {"  obj 22 45006 94218 sub=0 hi=3", "  obj 15 45006 94218 sub=0 hi=3",
         "near cell 2 5: type 15 is a scenario slot (use 16..127)"},
        {"cell 7 5", "cell 7 5\ncell 7 5", "near cell 7 5: given twice"},
        {"script 5 5:5",
         "script 5 " +
             [] {
                 std::string steps;
                 for (int k = 0; k < 15; ++k) steps += " 1:2";
                 return steps;
             }(),
         "script with more than 14 neighbour cells ($30290 limit)"},
        {"mission 1 0 list=3e040 max=3 levels=192,240,192,272", "mission 1 0 list=3e100 max=3 levels=0,48,0,80",
         "mission 1 0: level block $3e100 overlaps spawns $3e100 entry 0"},
        {"  spawn 0014 0030 0102 0004 0005", "  spawn 8014 0030 0102 0004 0005",
         "spawns $3e100: a negative first word ends the list"},
        {"wp 1080  10 20 100 200 500", "wp 1080  -1 20 100 200 500", "wp 1080: a negative cell x ends a route"},
        {"pos 1 1080", "pos 1 1081", "pos 1: offset 1081 is not a waypoint record of the game"},
        {"pos 6 0", "pos 6 2400", "pos 6: missing or outside hunk 27"},
    };
    fixtures::TempDir dir;
    const std::string path = dir.file("edited.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string text = dump;
        const size_t at = text.find("\n" + c.line);
        ASSERT_NE(at, std::string::npos);
        text.replace(at + 1, c.line.size(), c.becomes);
        // The record's line: the last line the edit wrote.
        const size_t last = at + 1 + c.becomes.size();
        const long line = std::count(text.begin(), text.begin() + long(last), '\n') + 1;
        ASSERT_TRUE(fixtures::write_bytes(path, std::vector<uint8_t>(text.begin(), text.end())));
        auto fresh = sample_machine();
        world::World w;
        ASSERT_TRUE(world::load_file(path, w, error)) << error;
        EXPECT_FALSE(quiet_apply(*fresh, w, error));
        EXPECT_EQ(error, path + ": line " + std::to_string(line) + ": " + c.error);
    }
}

// Every level block of the game is a record an edited block may not overwrite unless it stores the
// block's own bytes (a shared block) or the file gives every variant that uses it, which the read
// back then holds to agreeing. The sample's mission m has its block at $3e040 + 8(m - 1), shared
// by its three variants; mission 2's leads to the list at $3e130 on every level (232 x 4).
TEST(WorldApply, APartialFileKeepsTheLevelBlocksOfTheVariantsItLeavesOut) {
    const std::string moved = "list=3e048 max=6 levels=184,232,184,264";
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string error;  // after "FILE: line 2: "; empty: applies
    } cases[] = {
        {"over another mission's block",
         {"mission 1 0 " + moved},
         "mission 1 0: level block $3e048 overlaps mission 2 0's level block"},
        {"across two blocks",
         {"mission 1 0 list=3e04a max=6 levels=182,230,182,262"},
         "mission 1 0: level block $3e04a overlaps mission 2 0's level block"},
        {"its own block, which two variants left out share",
         {"mission 1 0 list=3e040 max=3 levels=192,192,192,192"},
         "mission 1 0: level block $3e040 overlaps mission 1 1's level block"},
        {"sharing another block as it is", {"mission 1 0 list=3e048 max=6 levels=232,232,232,232"}, ""},
        {"over the bounds of a zone the file does not give",
         {"mission 1 0 list=3e180 max=3 levels=-128,-128,-128,-128"},
         "mission 1 0: level block $3e180 overlaps zone $3e180"},
        {"every user of the block given, agreeing",
         {"mission 1 0 " + moved, "mission 2 0 " + moved, "mission 2 1 " + moved, "mission 2 2 " + moved},
         ""},
        {"every user of the block given, the last as it was",
         {"mission 1 0 " + moved, "mission 2 0 " + moved, "mission 2 1 " + moved,
          "mission 2 2 list=3e048 max=5 levels=232,232,232,232"},
         "mission 1 0 overlaps other edited data inconsistently"},
    };
    fixtures::TempDir dir;
    const std::string path = dir.file("partial.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "vorn-world 1\n";
        for (const std::string& l : c.lines) text += l + "\n";
        ASSERT_TRUE(fixtures::write_bytes(path, std::vector<uint8_t>(text.begin(), text.end())));
        world::World w;
        std::string error;
        ASSERT_TRUE(world::load_file(path, w, error)) << error;
        auto m = sample_machine();
        const bool ok = quiet_apply(*m, w, error);
        world::World got;
        ASSERT_TRUE(world::decode(world::machine_reader(*m), got, error)) << error;
        const world::World game = fixtures::sample_world();
        if (!c.error.empty()) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, path + ": line 2: " + c.error);
            if (c.lines.size() == 1) {
                EXPECT_EQ(got.missions, game.missions) << "a refused first entry writes nothing";
            }
            continue;
        }
        ASSERT_TRUE(ok) << error;
        // The given variants read back as given, the others as the game had them.
        for (size_t i = 0; i < got.missions.size(); ++i) {
            const world::MissionEntry* given = nullptr;
            for (const world::MissionEntry& e : w.missions)
                if (e.mission == got.missions[i].mission && e.variant == got.missions[i].variant) given = &e;
            EXPECT_EQ(got.missions[i], given ? *given : game.missions[i]) << i;
        }
    }
}

TEST(WorldSpawnExtras, NeedsMemoryAndRouteOne) {
    auto m = sample_machine();
    world::World w = dumped(*m);
    w.extras = {{0, 20, 0x30, 2, 0, 0, 10, 11, 12, 13, 14}};
    w.positions[1] = 0;
    w.waypoints.clear();
    std::string error;
    EXPECT_FALSE(quiet_apply(*m, w, error));
    EXPECT_EQ(error, "newspawn: no memory / position table");

    // No extras: no record is reserved.
    auto m2 = sample_machine();
    world::World none = dumped(*m2);
    const auto free_before = m2->free_list;
    ASSERT_TRUE(quiet_apply(*m2, none, error)) << error;
    EXPECT_EQ(m2->free_list, free_before);
}

}  // namespace
