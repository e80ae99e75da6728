// Writing an edited world into the booted game before it runs: the object maps are rebuilt (object
// lists in a block off the top of free memory, row cell lists in the game's fixed map area), the
// script tables inside their own spaces, and missions, spawn lists, zones, positions and waypoints
// are patched in place. What equals the game's is not stored again, so an unedited dump applies
// without changing a byte.
#include "world/apply.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "amiga/fnv1a.h"
#include "amiga/machine.h"
#include "world/internal.h"
#include "world/world.h"

namespace world {

// The game's fixed addresses hold only where the boot puts the first hunk's segment header, and
// the data library lays executables out in the same RAM.
static_assert(game::load_base == amiga::Machine::kLoadBase);
static_assert(kRamSize == amiga::Machine::kRamSize);

namespace {

// The far maps' drawing covers sectors 0..30 only.
constexpr int32_t kFarDrawn = 30;

bool same_cells(std::vector<Cell> a, std::vector<Cell> b) {
    auto by_place = [](const Cell& p, const Cell& q) { return p.z != q.z ? p.z < q.z : p.x < q.x; };
    std::stable_sort(a.begin(), a.end(), by_place);
    std::stable_sort(b.begin(), b.end(), by_place);
    return a == b;
}

void set_occupied(amiga::Machine& m, int map, int32_t x, int32_t z, bool on) {
    if (x < 0 || x > 127 || z < 0 || z > 127) return;
    const uint32_t a = occupancy_long(map, x, z);
    const uint32_t bit = 1u << (x & 31);
    const uint32_t old = m.read32(a);
    const uint32_t now = on ? old | bit : old & ~bit;
    if (now != old) m.write32(a, now);
}

// Stores a word only where it differs from what memory holds; says whether it did.
bool patch16(amiga::Machine& m, uint32_t a, uint16_t v) {
    if (m.read16(a) == v) return false;
    m.write16(a, v);
    return true;
}

std::vector<uint8_t> script_bytes(const std::vector<ScriptStep>& steps) {
    std::vector<uint8_t> out;
    for (const ScriptStep& s : steps) {
        out.push_back(s.neighbour);
        out.push_back(uint8_t(s.subcells.size()));
        out.insert(out.end(), s.subcells.begin(), s.subcells.end());
    }
    out.push_back(0xFF);
    return out;
}

// A cell's object list: one entry per object, then $FF. A cell kept as the game stored it keeps
// its order, so its bytes are the game's own. Any other cell is grouped by subcell, in ascending
// subcell order (stored order within a group): the scene build restarts a subcell's grid entry
// whenever that subcell comes back, and would draw only its last run; and a full subcell's end
// byte falls on the first byte of the next subcell's entry, which must be filled after it.
std::vector<uint8_t> cell_bytes(const Cell& cell, bool kept) {
    std::vector<const Object*> order;
    for (const Object& o : cell.objects) order.push_back(&o);
    if (!kept)
        std::stable_sort(order.begin(), order.end(),
                         [](const Object* a, const Object* b) { return (a->subcell & 15) < (b->subcell & 15); });
    std::vector<uint8_t> out;
    for (const Object* o : order) {
        out.push_back(uint8_t((o->hi & 15) << 4 | (o->subcell & 15)));
        out.push_back(uint8_t((o->compact ? 0x80 : 0) | (o->type & 127)));
        if (!o->compact) {
            out.push_back(uint8_t(uint16_t(o->dx) >> 8));
            out.push_back(uint8_t(o->dx));
            out.push_back(uint8_t(uint16_t(o->dz) >> 8));
            out.push_back(uint8_t(o->dz));
        }
    }
    out.push_back(0xFF);
    return out;
}

bool apply_maps(amiga::Machine& machine, const World& world, std::string& error) {
    if (!world.have_map[0] && !world.have_map[1] && !world.have_map[2]) return true;
    World game;
    if (!decode(machine_reader(machine), game, error)) return false;

    bool changed = false;
    for (int m = 0; m < kMapCount; ++m)
        if (world.have_map[m] && !same_cells(world.maps[m], game.maps[m])) changed = true;
    if (!changed) return true;

    // Occupancy: a cell the scene build finds with a clear bit is skipped, one whose bit is set
    // but is missing from its row stops it. So a cell that gains its first objects sets its bit, a
    // cell emptied or removed clears it, and every other cell keeps the game's bit.
    std::array<std::vector<bool>, kMapCount> kept;
    for (int m = 0; m < kMapCount; ++m) {
        if (!world.have_map[m]) {
            kept[m].assign(game.maps[m].size(), true);
            continue;
        }
        const GameCells before(game.maps[m]), after(world.maps[m]);
        for (const Cell& c : game.maps[m])
            if (!after.find(c.x, c.z)) set_occupied(machine, m, c.x, c.z, false);
        for (const Cell& c : world.maps[m]) {
            kept[m].push_back(before.kept(c));
            if (after.find(c.x, c.z) != &c) continue;  // a repeat, which validation refuses
            const Cell* was = before.find(c.x, c.z);
            const bool had = was && !was->objects.empty();
            if (!had && !c.objects.empty()) set_occupied(machine, m, c.x, c.z, true);
            if (had && c.objects.empty()) set_occupied(machine, m, c.x, c.z, false);
            if (m != Near && !kept[m].back() && (c.x > kFarDrawn || c.z > kFarDrawn))
                std::fprintf(stderr, "world: %s%s cell %d %d: the game draws far sectors 0..%d only\n",
                             where(world, c.line).c_str(), kMapName[m], c.x, c.z, kFarDrawn);
        }
        game.maps[m] = world.maps[m];
    }

    // Pool the object lists: identical bytes are stored once.
    // Keyed by the bytes as a string: ordered maps of byte vectors trip a false gcc warning.
    std::map<std::string, uint32_t> pool;
    std::vector<const std::string*> order;
    std::vector<uint32_t> cell_offset[kMapCount];
    uint32_t total = 0;
    for (int m = 0; m < kMapCount; ++m)
        for (size_t i = 0; i < game.maps[m].size(); ++i) {
            const Cell& c = game.maps[m][i];
            const std::vector<uint8_t> bytes = cell_bytes(c, i < kept[m].size() && kept[m][i]);
            auto [it, fresh] = pool.emplace(std::string(bytes.begin(), bytes.end()), total);
            if (fresh) {
                order.push_back(&it->first);
                total += uint32_t(it->first.size());
            }
            cell_offset[m].push_back(it->second);
        }
    const uint32_t block = machine.reserve_top(std::max<uint32_t>(total, 8));
    if (block == 0) {
        error = "no memory for the cell lists";
        return false;
    }
    for (const auto* bytes : order) {
        uint32_t a = block + pool[*bytes];
        for (char b : *bytes) machine.write8(a++, uint8_t(b));
    }

    machine.write16(game::map_row_area, 0xFFFF);
    uint32_t cursor = game::map_row_area + 2;
    std::map<std::vector<uint32_t>, uint32_t> rows;
    for (int m = 0; m < kMapCount; ++m) {
        const std::vector<Cell>& cells = game.maps[m];
        for (int z = 0; z < kRows; ++z) {
            std::vector<size_t> in_row;
            for (size_t i = 0; i < cells.size(); ++i)
                if (cells[i].z == z) in_row.push_back(i);
            uint32_t list = game::map_row_area;
            if (!in_row.empty()) {
                std::stable_sort(in_row.begin(), in_row.end(),
                                 [&](size_t a, size_t b) { return cells[a].x < cells[b].x; });
                std::vector<uint32_t> key;
                for (size_t i : in_row) key.push_back(uint32_t(cells[i].x));
                for (size_t i : in_row) key.push_back(block + cell_offset[m][i]);
                const auto seen = rows.find(key);
                if (seen != rows.end()) {
                    list = seen->second;
                } else {
                    const uint32_t n = uint32_t(in_row.size());
                    if (uint64_t(cursor) + 2 + 6 * uint64_t(n) > game::map_row_area_end) {
                        error = "map rows need more than the " +
                                std::to_string(game::map_row_area_end - game::map_row_area) +
                                " bytes of hunk 66 (fewer distinct rows/cells per row needed)";
                        return false;
                    }
                    machine.write16(cursor, uint16_t(2 * n));
                    for (uint32_t j = 0; j < n; ++j) {
                        machine.write16(cursor + 2 + 2 * j, uint16_t(key[j]));
                        machine.write32(cursor + 2 + 2 * n + 4 * j, key[n + j]);
                    }
                    rows.emplace(std::move(key), cursor);
                    list = cursor;
                    cursor += 2 + 6 * n;
                }
            }
            machine.write16(kMapBase[m] + 2 * uint32_t(z), uint16_t(list - kMapBase[m]));
        }
    }
    return true;
}

bool rebuild_scripts(amiga::Machine& machine, const World& world, int t, std::string& error) {
    const uint32_t base = kScriptBase[t];
    const uint32_t limit = t + 1 < kScriptTables ? kScriptBase[t + 1] : game::script_table_end;
    const int count = kScriptCount[t];
    uint32_t cursor = base + 2 * uint32_t(count);
    std::map<std::string, uint32_t> written;
    for (int k = 0; k < count; ++k) {
        const std::vector<uint8_t> script = script_bytes(world.scripts[t].scripts[size_t(k)]);
        std::string bytes(script.begin(), script.end());
        uint32_t address;
        const auto seen = written.find(bytes);
        if (seen != written.end()) {
            address = seen->second;
        } else {
            if (uint64_t(cursor) + bytes.size() > limit) {
                error = where(world, world.scripts[t].line) + "script table $" + hex(base) + " does not fit into its " +
                        std::to_string(limit - base) + " bytes";
                return false;
            }
            for (size_t i = 0; i < bytes.size(); ++i) machine.write8(cursor + uint32_t(i), uint8_t(bytes[i]));
            address = cursor;
            cursor += uint32_t(bytes.size());
            written.emplace(std::move(bytes), address);
        }
        machine.write16(base + 2 * uint32_t(k), uint16_t(address - base));
    }
    return true;
}

bool good_template(uint16_t tmpl) { return tmpl % 20 == 0 && tmpl <= 20 * (kScenarioSlots - 1); }

// A record of the game's mission data that the decoder found. An edited level block may lie over
// one where it stores the bytes memory holds there, or where the same file rewrites the record too
// (the read back then checks that both agree); over a waypoint record never, since the decoder ends
// a route at a level block and no dump could show both.
struct Known {
    uint32_t start, end;
    std::string name;
    bool rewritten = false;
    bool waypoint = false;
    // For an entry of a spawn list: the list's address. The dump shows a list's records only while a
    // level leads to it, so a block written over a rewritten record needs the list reached.
    std::optional<uint32_t> list{};
};

std::vector<uint8_t> level_bytes(const MissionEntry& e) {
    std::vector<uint8_t> out;
    for (int16_t w : e.levels) {
        out.push_back(uint8_t(uint16_t(w) >> 8));
        out.push_back(uint8_t(w));
    }
    return out;
}

// Whether the edited level block stores over the record the bytes memory holds there.
bool stores_same(const MissionEntry& e, const Known& r, const ByteReader& read) {
    const std::vector<uint8_t> mine = level_bytes(e);
    for (uint32_t a = std::max(e.list, r.start); a < std::min(e.list + 8, r.end); ++a)
        if (mine[a - e.list] != read(a)) return false;
    return true;
}

const SpawnList* list_at(const std::vector<SpawnList>& lists, uint32_t address) {
    for (const SpawnList& l : lists)
        if (l.address == address) return &l;
    return nullptr;
}

// The list that level `level` of mission `mission` variant `variant` leads to, as the set-up reads it.
uint32_t level_list(const Mem& mem, int mission, int variant, int level) {
    const uint32_t block = by_offset(mem, game::mission_table, mission_record(mission, variant));
    return by_offset(mem, block, block + 2 * uint32_t(level)) & 0xFFFFFF;
}

// The levels of mission `mission`'s entries that a set-up reaches: the menu missions 1..9 pick one
// of four by the pilot's progress, the special set-ups that use mission 10 take level 0.
int set_up_levels(int mission) { return mission < kMissions ? 4 : 1; }

// Where the set-up's walk from each list ends, by list address.
using WalkEnds = std::map<uint32_t, std::optional<uint32_t>>;

// Where the game's walk of the route whose first record lies `offset` bytes on from the position
// table ends: on the first record whose cell x is negative, record after record (the game knows
// no other bound); none before the end of the level-block hunk.
std::optional<uint32_t> route_end(const Mem& mem, uint16_t offset) {
    for (uint64_t a = uint64_t(game::position_table) + offset; a + 2 <= game::level_block_end; a += kWaypointSize)
        if (mem.w(uint32_t(a)) & 0x8000) return uint32_t(a);
    return std::nullopt;
}

// The game's own walks: the list each level leads to, where the walk from each list a level leads
// to ends (all 120: a file may lead a level a set-up reaches to any of them), each walked once,
// and the position words with the end of each route.
struct GameWalks {
    std::array<std::array<std::array<uint32_t, 4>, kVariants>, kMissions> lists{};
    WalkEnds ends;
    std::array<uint16_t, kPositions> positions{};
    std::array<std::optional<uint32_t>, kPositions> route_ends{};
};

GameWalks game_walks(const Mem& mem) {
    const auto word = [&mem](uint32_t a) { return mem.w(a); };
    GameWalks game;
    for (int m = 1; m <= kMissions; ++m)
        for (int v = 0; v < kVariants; ++v)
            for (int l = 0; l < 4; ++l) {
                const uint32_t a = level_list(mem, m, v, l);
                game.lists[size_t(m - 1)][size_t(v)][size_t(l)] = a;
                if (!game.ends.count(a)) game.ends[a] = spawn_walk_end(word, a);
            }
    for (size_t p = 0; p < size_t(kPositions); ++p) {
        game.positions[p] = mem.w(game::position_table + 2 * uint32_t(p));
        if (game.positions[p]) game.route_ends[p] = route_end(mem, game.positions[p]);
    }
    return game;
}

std::vector<Known> known_records(const World& game, const World& world) {
    std::vector<Known> known;
    known.push_back({game::position_table, game::position_table + 2 * kPositions, "the position table"});
    known.push_back({game::zone_table, game::zone_table + 2 + 4 * uint32_t(game.zones.size()), "the zone table"});
    known.push_back({game::mission_table, kMissionTableEnd, "the mission table"});
    // Each of the game's level blocks once, named by the first variant using it that the file does
    // not give: a file that gives all of them moves or rewrites them itself.
    const auto given = [&world](const MissionEntry& user) {
        return std::any_of(world.missions.begin(), world.missions.end(), [&](const MissionEntry& e) {
            return e.mission == user.mission && e.variant == user.variant;
        });
    };
    for (auto own = game.missions.begin(); own != game.missions.end(); ++own) {
        const auto same_block = [&own](const MissionEntry& m) { return m.list == own->list; };
        if (std::any_of(game.missions.begin(), own, same_block)) continue;
        const auto left = std::find_if(own, game.missions.end(),
                                       [&](const MissionEntry& user) { return same_block(user) && !given(user); });
        const bool all_given = left == game.missions.end();
        const std::string name = all_given ? ""
                                           : "mission " + std::to_string(left->mission) + " " +
                                                 std::to_string(left->variant) + "'s level block";
        known.push_back({own->list, own->list + 8, name, all_given});
    }
    for (const SpawnList& own : game.spawn_lists) {
        const std::string name = "spawns $" + hex(own.address);
        for (size_t k = 0; k < own.spawns.size(); ++k) {
            const uint32_t a = own.address + kSpawnRecordSize * uint32_t(k);
            bool rewritten = false;
            for (const SpawnList& l : world.spawn_lists)
                if (l.address == own.address && l.spawns.size() == own.spawns.size() && !(l.spawns[k] == own.spawns[k]))
                    rewritten = true;
            known.push_back(
                {a, a + kSpawnRecordSize, name + " entry " + std::to_string(k), rewritten, false, own.address});
        }
        const uint32_t end = own.address + kSpawnRecordSize * uint32_t(own.spawns.size());
        known.push_back({end, end + 2, "the end of " + name});
    }
    for (size_t i = 0; i < game.zones.size(); ++i) {
        const Zone& own = game.zones[i];
        const std::string name = "zone $" + hex(own.address);
        const Zone* given = i < world.zones.size() && world.zones[i].address == own.address &&
                                    world.zones[i].spawns.size() == own.spawns.size()
                                ? &world.zones[i]
                                : nullptr;
        // The writer stores a given zone's four bounds whatever they hold, so a level block may lie
        // over them where the words agree (the read back holds both to that); the count word is
        // never written.
        known.push_back({own.address, own.address + 8, name, given != nullptr});
        known.push_back({own.address + 8, own.address + 10, name});
        for (size_t k = 0; k < own.spawns.size(); ++k) {
            const uint32_t a = own.address + 10 + kSpawnRecordSize * uint32_t(k);
            known.push_back({a, a + kSpawnRecordSize, name + " entry " + std::to_string(k),
                             given && !(given->spawns[k] == own.spawns[k])});
        }
    }
    for (const Waypoint& own : game.waypoints) {
        const uint32_t a = game::position_table + own.offset;
        known.push_back({a, a + kWaypointSize, "wp " + std::to_string(own.offset), false, true});
    }
    return known;
}

// A spawn record of the game's that an edited level block lies over with other bytes, both
// rewritten by the file: its list must still be led to once the file is written.
struct BlockOverSpawn {
    SourceLine line;
    std::string what;
    uint32_t list;
};

// An edited mission entry: its level block on a word, over no waypoint record and over no other
// record of the game's unless it stores the bytes memory holds there or the file rewrites that
// record too, and each level leading to one of the game's spawn lists. Whether the set-up can walk
// those lists is known only once the whole file is written (see apply_missions).
std::string check_edited_mission(const MissionEntry& e, const World& game, const std::vector<Known>& known,
                                 const ByteReader& read, std::vector<BlockOverSpawn>& over_spawns) {
    const std::string name = "mission " + std::to_string(e.mission) + " " + std::to_string(e.variant) + ": ";
    const std::string block = "level block $" + hex(e.list);
    if (e.list & 1) return name + block + " is at an odd address";
    for (const Known& r : known) {
        if (!(e.list < r.end && r.start < e.list + 8)) continue;
        if (r.waypoint) return name + block + " overlaps " + r.name;
        if (stores_same(e, r, read)) continue;
        if (!r.rewritten) return name + block + " overlaps " + r.name;
        if (r.list) over_spawns.push_back({e.line, name + block + " overlaps " + r.name, *r.list});
    }
    for (int l = 0; l < 4; ++l) {
        const uint32_t a = (e.list + uint32_t(int32_t(e.levels[l]))) & 0xFFFFFF;
        const std::string level = "level " + std::to_string(l) + " list $" + hex(a);
        if (!list_at(game.spawn_lists, a)) return name + level + " is not a spawn list of the game";
    }
    return {};
}

bool apply_missions(amiga::Machine& machine, const World& world, const GameWalks& before, std::string& error) {
    const ByteReader read = machine_reader(machine);
    World game;
    if (!decode(read, game, error)) return false;

    struct Written {
        std::string what;
        SourceLine line;
        uint32_t address;
        std::vector<uint16_t> words;
    };
    std::vector<Written> check_missions, check_spawns, check_zones, check_waypoints;
    auto fail = [&](SourceLine line, const std::string& message) {
        error = where(world, line) + message;
        return false;
    };
    // The line that first stored a new value in each word: the read back holds every later line
    // that gives the word to the same value.
    std::map<uint32_t, SourceLine> stored_by;
    auto store = [&](uint32_t a, uint16_t v, SourceLine line) {
        if (patch16(machine, a, v)) stored_by.try_emplace(a, line);
    };
    auto stored = [&stored_by](uint32_t a) -> const SourceLine* {
        const auto it = stored_by.find(a);
        return it == stored_by.end() ? nullptr : &it->second;
    };

    const std::vector<Known> known = known_records(game, world);
    // No line writes a zone's count word: its records follow it with no end word.
    std::vector<uint16_t> zone_counts;
    for (const Zone& z : game.zones) zone_counts.push_back(machine.read16(z.address + 8));
    std::vector<BlockOverSpawn> over_spawns;
    for (const MissionEntry& e : world.missions) {
        if (e.mission < 1 || e.mission > kMissions || e.variant < 0 || e.variant >= kVariants)
            return fail(e.line, "bad mission entry");
        if (e.list < game::mission_table || uint64_t(e.list) + 8 > game::level_block_end)
            return fail(e.line, "mission list outside hunk 27");
        const MissionEntry& own = game.missions[size_t((e.mission - 1) * kVariants + e.variant)];
        if (!(own == e)) {
            const std::string why = check_edited_mission(e, game, known, read, over_spawns);
            if (!why.empty()) return fail(e.line, why);
        }
        const std::string name = "mission " + std::to_string(e.mission) + " " + std::to_string(e.variant);
        const uint32_t r = mission_record(e.mission, e.variant);
        const uint16_t offset = uint16_t(e.list - game::mission_table);
        store(r, offset, e.line);
        store(r + 2, uint16_t(e.max), e.line);
        for (int l = 0; l < 4; ++l) store(e.list + 2 * uint32_t(l), uint16_t(e.levels[l]), e.line);
        check_missions.push_back({name, e.line, r, {offset, uint16_t(e.max)}});
        check_missions.push_back(
            {name,
             e.line,
             e.list,
             {uint16_t(e.levels[0]), uint16_t(e.levels[1]), uint16_t(e.levels[2]), uint16_t(e.levels[3])}});
    }

    auto write_spawn = [&](uint32_t a, const Spawn& s) {
        const uint16_t words[5] = {s.tmpl, s.kind, s.slot, s.pos, s.flags};
        for (uint32_t i = 0; i < 5; ++i) store(a + 2 * i, words[i], s.line);
        check_spawns.push_back({"", s.line, a, std::vector<uint16_t>(words, words + 5)});
    };

    for (const SpawnList& l : world.spawn_lists) {
        const SpawnList* own = list_at(game.spawn_lists, l.address);
        const size_t count = own ? own->spawns.size() : 0;
        if (!own || l.spawns.size() != count)
            return fail(l.line, "spawns $" + hex(l.address) + ": must keep the address and " + std::to_string(count) +
                                    " entries (lists are patched in place)");
        for (size_t k = 0; k < l.spawns.size(); ++k) {
            const Spawn& s = l.spawns[k];
            if (s == own->spawns[k]) continue;
            if (s.tmpl & 0x8000)
                return fail(s.line, "spawns $" + hex(l.address) + ": a negative first word ends the list");
            if (!good_template(s.tmpl))
                return fail(s.line, "spawns $" + hex(l.address) + ": entry " + std::to_string(k) +
                                        ": template must be 0..15 x 20");
            write_spawn(l.address + kSpawnRecordSize * uint32_t(k), s);
        }
    }

    if (world.zones.size() > game.zones.size())
        return fail(world.zones[game.zones.size()].line,
                    "zones: at most " + std::to_string(game.zones.size()) + " (patched in place)");
    for (size_t i = 0; i < world.zones.size(); ++i) {
        const Zone& z = world.zones[i];
        const Zone& own = game.zones[i];
        if (z.address != own.address || z.spawns.size() != own.spawns.size())
            return fail(z.line, "zone $" + hex(z.address) + ": must keep the address and " +
                                    std::to_string(own.spawns.size()) + " spawns");
        const uint16_t bounds[4] = {uint16_t(z.x1), uint16_t(z.x2), uint16_t(z.z1), uint16_t(z.z2)};
        for (uint32_t j = 0; j < 4; ++j) store(z.address + 2 * j, bounds[j], z.line);
        check_zones.push_back(
            {"zone $" + hex(z.address), z.line, z.address, std::vector<uint16_t>(bounds, bounds + 4)});
        for (size_t k = 0; k < z.spawns.size(); ++k) {
            if (z.spawns[k] == own.spawns[k]) continue;
            if (!good_template(z.spawns[k].tmpl))
                return fail(z.spawns[k].line, "zone $" + hex(z.address) + ": entry " + std::to_string(k) +
                                                  ": template must be 0..15 x 20");
            write_spawn(z.address + 10 + kSpawnRecordSize * uint32_t(k), z.spawns[k]);
        }
    }

    if (!world.positions.empty()) {
        if (world.positions.size() != size_t(kPositions)) {
            error = "pos: need all " + std::to_string(kPositions) + " entries";
            return false;
        }
        const std::vector<int>& lines = world.position_lines.value;
        for (int p = 0; p < kPositions; ++p) {
            const uint16_t v = world.positions[size_t(p)];
            const std::string name = "pos " + std::to_string(p) + ": ";
            // An entry left out has no line.
            const SourceLine line{size_t(p) < lines.size() ? lines[size_t(p)] : 0};
            if (v == 0xFFFF || (v != 0 && uint64_t(game::position_table) + v + kWaypointSize > game::level_block_end))
                return fail(line, name + "missing or outside hunk 27");
            // A changed route starts at one of the game's waypoint records.
            const bool edited = size_t(p) >= game.positions.size() || game.positions[size_t(p)] != v;
            if (edited && v != 0 && std::none_of(game.waypoints.begin(), game.waypoints.end(), [v](const Waypoint& w) {
                    return w.offset == v;
                }))
                return fail(line, name + "offset " + std::to_string(v) + " is not a waypoint record of the game");
            store(game::position_table + 2 * uint32_t(p), v, line);
        }
    }

    for (const Waypoint& w : world.waypoints) {
        const auto own = std::find_if(game.waypoints.begin(), game.waypoints.end(),
                                      [&](const Waypoint& g) { return g.offset == w.offset; });
        if (own == game.waypoints.end())
            return fail(w.line, "wp " + std::to_string(w.offset) + ": no waypoint record at this offset");
        if (w == *own) continue;
        if (w.cx < 0) return fail(w.line, "wp " + std::to_string(w.offset) + ": a negative cell x ends a route");
        const uint16_t words[5] = {uint16_t(w.cx), uint16_t(w.cz), uint16_t(w.ox), uint16_t(w.oz), uint16_t(w.h)};
        const uint32_t a = game::position_table + w.offset;
        for (uint32_t i = 0; i < 5; ++i) store(a + 2 * i, words[i], w.line);
        check_waypoints.push_back(
            {"wp " + std::to_string(w.offset), w.line, a, std::vector<uint16_t>(words, words + 5)});
    }

    // Two edited records sharing memory with different values: the later write won.
    auto reads_back = [&](const Written& w) {
        for (size_t i = 0; i < w.words.size(); ++i)
            if (machine.read16(w.address + 2 * uint32_t(i)) != w.words[i]) return false;
        return true;
    };
    for (const Written& w : check_missions)
        if (!reads_back(w)) return fail(w.line, w.what + " overlaps other edited data inconsistently");
    for (const Written& w : check_spawns)
        if (!reads_back(w))
            return fail(w.line, "spawn at $" + hex(w.address) + " overlaps other edited data inconsistently");
    for (const Written& w : check_zones)
        if (!reads_back(w)) return fail(w.line, w.what + " overlaps other edited data inconsistently");
    for (const Written& w : check_waypoints)
        if (!reads_back(w)) return fail(w.line, w.what + " overlaps other edited data inconsistently");

    // Words a line writes into another record pass that record's checks once every write is done,
    // named by the line that stored them: a position word is 0 or leads to a waypoint record, a
    // zone's count word stays, and the word that ends a route of the game's, which no dump shows
    // (the record after a route's last belongs to none), stays where it was and negative.
    const Mem mem{read};
    const auto cause = [&](uint32_t a) {
        for (const uint32_t at : {a, a - 1, a + 1})
            if (const SourceLine* by = stored(at)) return *by;
        return SourceLine{};
    };
    for (int p = 0; p < kPositions; ++p) {
        const uint32_t at = game::position_table + 2 * uint32_t(p);
        const uint16_t v = mem.w(at);
        if (v == 0 || v == before.positions[size_t(p)]) continue;
        if (std::none_of(game.waypoints.begin(), game.waypoints.end(),
                         [v](const Waypoint& w) { return w.offset == v; }))
            return fail(cause(at), "pos " + std::to_string(p) + ": offset " + std::to_string(v) +
                                       " is not a waypoint record of the game");
    }
    for (size_t i = 0; i < game.zones.size(); ++i)
        if (machine.read16(game.zones[i].address + 8) != zone_counts[i])
            return fail(cause(game.zones[i].address + 8),
                        "zone $" + hex(game.zones[i].address) + ": the file writes its count word");
    for (int p = 0; p < kPositions; ++p) {
        const std::optional<uint32_t> was = before.route_ends[size_t(p)];
        if (!was || mem.w(game::position_table + 2 * uint32_t(p)) != before.positions[size_t(p)]) continue;
        const std::optional<uint32_t> now = route_end(mem, before.positions[size_t(p)]);
        if (now == was) continue;
        const std::string route = "route " + std::to_string(p);
        if (now && *now < *was)
            return fail(cause(*now), route + ": the file moves its end from $" + hex(*was) + " to $" + hex(*now));
        return fail(cause(*was), route + ": the file takes away its end at $" + hex(*was));
    }

    // Each of the 120 levels leads to one of the game's lists, as a mission line's levels must: a
    // zone, spawn or `wp` line written over a level block can lead it elsewhere. The message carries
    // the line that stored the level's word, or else the one that stored its entry's offset word.
    // Each level a set-up reaches is also walked as the set-up will walk it, against the game's own
    // data: a spawn or waypoint record written over the words a walk reads (past the end word, for a
    // list read as empty) can move a walk's end, take it away or give it one, so the walk from the
    // list a level leads to must end where the walk from that list ended there. A level whose walk
    // ended there must still end, whatever line led it to another list: one led where no walk ends
    // has lost its spawns. A level whose walk had no end there and still has none is the game's and
    // refuses nothing, whatever the file gives its entry. The messages of the walk from the same
    // list carry an entry's line only where the file changes that entry (a line that gives it as
    // the game has it is not the cause).
    const auto word = [&mem](uint32_t a) { return mem.w(a); };
    WalkEnds ends;
    std::set<uint32_t> reached;
    // The lists a level leads to that neither the game's data nor the file ends: the first such
    // level and how many more lead there.
    struct Unended {
        std::string level;
        int others;
    };
    std::map<uint32_t, Unended> unended;
    for (int m = 1; m <= kMissions; ++m)
        for (int v = 0; v < kVariants; ++v) {
            const MissionEntry& game_entry = game.missions[size_t((m - 1) * kVariants + v)];
            const MissionEntry* changed = nullptr;
            for (const MissionEntry& e : world.missions)
                if (e.mission == m && e.variant == v && !(e == game_entry)) changed = &e;
            const SourceLine line = changed ? changed->line : SourceLine{};
            const uint32_t record = mission_record(m, v);
            const uint32_t block = by_offset(mem, game::mission_table, record);
            for (int l = 0; l < 4; ++l) {
                const uint32_t a = level_list(mem, m, v, l);
                const std::string level = "mission " + std::to_string(m) + " " + std::to_string(v) + ": level " +
                                          std::to_string(l) + " list $" + hex(a);
                const SourceLine* by = stored(block + 2 * uint32_t(l));
                if (!by) by = stored(record);
                const SourceLine wrote = by ? *by : line;
                const auto own = before.ends.find(a);
                if (own == before.ends.end()) return fail(wrote, level + " is not a spawn list of the game");
                reached.insert(a);
                if (l >= set_up_levels(m)) continue;
                if (!ends.count(a)) ends[a] = spawn_walk_end(word, a);
                const std::optional<uint32_t> was = own->second, now = ends[a];
                if (was && now && *was != *now)
                    return fail(
                        line, level + ": the file moves the end of its walk from $" + hex(*was) + " to $" + hex(*now));
                if (was && !now) return fail(line, level + ": the file takes away its end at $" + hex(*was));
                if (!was && now) return fail(line, level + ": the file gives it an end at $" + hex(*now));
                if (now) continue;
                // The walk from this list had no end in the game either: where the level's own walk
                // there ended, the file led the level here from another list.
                const uint32_t b = before.lists[size_t(m - 1)][size_t(v)][size_t(l)];
                if (const std::optional<uint32_t> game_end = before.ends.at(b))
                    return fail(by ? *by : SourceLine{},
                                level + " leaves hunk 27: the file leads the level there from list $" + hex(b) +
                                    ", whose walk ends at $" + hex(*game_end));
                const auto [u, first] = unended.try_emplace(a, Unended{level, 0});
                if (!first) ++u->second.others;
            }
        }
    // A dump shows the records of the lists levels lead to only: a block and a record of a list
    // left unreached, rewritten alike, would come back as a block over a record the dump keeps.
    for (const BlockOverSpawn& o : over_spawns)
        if (!reached.count(o.list))
            return fail(o.line, o.what + ", whose list no level leads to once the file is written");
    for (const auto& [a, u] : unended) {
        const std::string more =
            u.others ? " (nor from the " + std::to_string(u.others) + " other levels that lead there)" : "";
        std::fprintf(stderr,
                     "world: %s has no end word before $%s, as in the game: the set-up spawns nothing from it%s\n",
                     u.level.c_str(), hex(game::level_block_end).c_str(), more.c_str());
    }
    return true;
}

bool mission_setup_native_on(const amiga::Machine& machine) {
    const size_t i = (native::game::mission_setup_3cf0e - amiga::Machine::kLoadBase) / 2;
    return machine.native_mode != 0 && i < machine.native_table.size() && machine.native_table[i] != nullptr;
}

}  // namespace

bool apply(amiga::Machine& machine, const World& world, std::string& error) {
    const ByteReader read = machine_reader(machine);
    if (!validate(world, read, error)) return false;
    // The game's own levels and walks, before the file's first write: any write may move a walk.
    const GameWalks before = game_walks(Mem{read});
    // What save states know this world by.
    const std::string text = to_text(world);
    machine.world_id = amiga::fnv1a64(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (!apply_maps(machine, world, error)) return false;
    World game;
    std::string ignored;
    const bool have_game = decode(machine_reader(machine), game, ignored);
    for (int t = 0; t < kScriptTables; ++t) {
        if (!world.have_scripts[t]) continue;
        // An unchanged table keeps the game's own bytes.
        if (have_game && game.scripts[t].scripts == world.scripts[t].scripts) continue;
        if (!rebuild_scripts(machine, world, t, error)) return false;
    }
    if (!apply_missions(machine, world, before, error)) return false;

    g_kept.extras = world.extras;
    if (g_kept.extras.empty()) return true;
    g_kept.record = machine.reserve_top(16);
    if (g_kept.record == 0 || machine.read16(game::position_table + 2) == 0) {
        error = "newspawn: no memory / position table";
        return false;
    }
    if (!mission_setup_native_on(machine))
        std::fprintf(stderr,
                     "world: the mission set-up native is not installed, so the %zu newspawn line(s) create nothing\n",
                     g_kept.extras.size());
    return true;
}

}  // namespace world
