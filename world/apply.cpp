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

// Game memory as the writer changes it: every store through the machine's bus keeps what it
// replaced, and so does every block taken off the top of free memory, so that a whole apply can be
// taken back and made again. The read back applies the written world's dump to the game's own
// data in between.
class Journal {
public:
    explicit Journal(amiga::Machine& m) : m_(m) {}
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    amiga::Machine& machine() const { return m_; }
    uint16_t read16(uint32_t a) const { return m_.read16(a); }
    uint32_t read32(uint32_t a) const { return m_.read32(a); }
    void write8(uint32_t a, uint8_t v) {
        steps_.push_back({a, 1, m_.read8(a), v});
        m_.write8(a, v);
    }
    void write16(uint32_t a, uint16_t v) {
        steps_.push_back({a, 2, m_.read16(a), v});
        m_.write16(a, v);
    }
    void write32(uint32_t a, uint32_t v) {
        steps_.push_back({a, 4, m_.read32(a), v});
        m_.write32(a, v);
    }
    // The machine's reserve_top, which carves the block off the end of the last free block and
    // zeroes it: the free list before and after it, and what the carved bytes held, are kept.
    uint32_t reserve_top(uint32_t size) {
        Carved c{m_.free_list, {}, m_.reserved_bottom, 0, 0, {}};
        // The carve takes the size rounded up to a granule of 8 bytes: the last size + 8 bytes of
        // the block it carves from hold all it can zero.
        uint32_t from = 0;
        std::vector<uint8_t> tail;
        if (!m_.free_list.empty()) {
            const auto& [start, length] = *std::prev(m_.free_list.end());
            c.end = uint32_t(std::min<uint64_t>(uint64_t(start) + length, m_.ram_size));
            from = uint32_t(std::max<int64_t>(int64_t(c.end) - std::min<int64_t>(int64_t(size) + 8, length), 0));
            for (uint32_t a = from; a < c.end; ++a) tail.push_back(m_.read8(a));
        }
        const uint32_t a = m_.reserve_top(size);
        if (a == 0) return 0;
        c.held.assign(tail.begin() + (a - from), tail.end());
        c.free_after = m_.free_list;
        c.bottom_after = m_.reserved_bottom;
        steps_.push_back({a, 0, uint32_t(carved_.size()), 0});
        carved_.push_back(std::move(c));
        return a;
    }
    // Memory and free memory as they were before the first store.
    void undo() {
        for (auto s = steps_.rbegin(); s != steps_.rend(); ++s) {
            if (s->width != 0) {
                put(*s, s->before);
                continue;
            }
            const Carved& c = carved_[s->before];
            for (size_t i = 0; i < c.held.size(); ++i) m_.write8(s->address + uint32_t(i), c.held[i]);
            m_.free_list = c.free_before;
            m_.reserved_bottom = c.bottom_before;
        }
    }
    // Every store again, after undo.
    void redo() {
        for (const Step& s : steps_) {
            if (s.width != 0) {
                put(s, s.after);
                continue;
            }
            const Carved& c = carved_[s.before];
            for (uint32_t a = s.address; a < c.end; ++a) m_.write8(a, 0);
            m_.free_list = c.free_after;
            m_.reserved_bottom = c.bottom_after;
        }
    }

private:
    // A store of 1, 2 or 4 bytes; width 0 is a carved block, `before` its index in carved_.
    struct Step {
        uint32_t address;
        int width;
        uint32_t before, after;
    };
    struct Carved {
        std::map<uint32_t, uint32_t> free_before, free_after;
        uint32_t bottom_before, bottom_after;
        // The end of the block carved from, and what the carved bytes held.
        uint32_t end;
        std::vector<uint8_t> held;
    };
    void put(const Step& s, uint32_t v) {
        if (s.width == 1) m_.write8(s.address, uint8_t(v));
        else if (s.width == 2) m_.write16(s.address, uint16_t(v));
        else m_.write32(s.address, v);
    }

    amiga::Machine& m_;
    std::vector<Step> steps_;
    std::vector<Carved> carved_;
};

void set_occupied(Journal& m, int map, int32_t x, int32_t z, bool on) {
    if (x < 0 || x > 127 || z < 0 || z > 127) return;
    const uint32_t a = occupancy_long(map, x, z);
    const uint32_t bit = 1u << (x & 31);
    const uint32_t old = m.read32(a);
    const uint32_t now = on ? old | bit : old & ~bit;
    if (now != old) m.write32(a, now);
}

// Stores a word only where it differs from what memory holds; says whether it did.
bool patch16(Journal& m, uint32_t a, uint16_t v) {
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

bool apply_maps(Journal& machine, const World& world, bool speak, std::string& error) {
    if (!world.have_map[0] && !world.have_map[1] && !world.have_map[2]) return true;
    World game;
    if (!decode(machine_reader(machine.machine()), game, error)) return false;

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
            if (speak && m != Near && !kept[m].back() && (c.x > kFarDrawn || c.z > kFarDrawn))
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

bool rebuild_scripts(Journal& machine, const World& world, int t, std::string& error) {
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
// the position words, and a reader of the bytes its routes lie in (from the position table to the
// end of the level-block hunk, 0 elsewhere), over which the game's and the decoder's walks of a
// route from any record are taken once the file is written.
struct GameWalks {
    std::array<std::array<std::array<uint32_t, 4>, kVariants>, kMissions> lists{};
    WalkEnds ends;
    std::array<uint16_t, kPositions> positions{};
    ByteReader routes;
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
    for (size_t p = 0; p < size_t(kPositions); ++p) game.positions[p] = mem.w(game::position_table + 2 * uint32_t(p));
    std::vector<uint8_t> bytes;
    for (uint32_t a = game::position_table; a < game::level_block_end; ++a) bytes.push_back(mem.read(a));
    game.routes = [bytes = std::move(bytes)](uint32_t a) -> uint8_t {
        return a >= game::position_table && a - game::position_table < bytes.size() ? bytes[a - game::position_table]
                                                                                    : 0;
    };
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
            known.push_back({a, a + kSpawnRecordSize, name + " entry " + std::to_string(k), rewritten});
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

// An edited mission entry: its level block on a word, over no waypoint record and over no other
// record of the game's unless it stores the bytes memory holds there or the file rewrites that
// record too, and each level leading to one of the game's spawn lists. Whether the set-up can walk
// those lists, and whether a list under the block is still shown, is known only once the whole file
// is written (see apply_missions).
std::string check_edited_mission(const MissionEntry& e, const World& game, const std::vector<Known>& known,
                                 const ByteReader& read) {
    const std::string name = "mission " + std::to_string(e.mission) + " " + std::to_string(e.variant) + ": ";
    const std::string block = "level block $" + hex(e.list);
    if (e.list & 1) return name + block + " is at an odd address";
    for (const Known& r : known) {
        if (!(e.list < r.end && r.start < e.list + 8)) continue;
        if (r.waypoint) return name + block + " overlaps " + r.name;
        if (stores_same(e, r, read)) continue;
        if (!r.rewritten) return name + block + " overlaps " + r.name;
    }
    for (int l = 0; l < 4; ++l) {
        const uint32_t a = (e.list + uint32_t(int32_t(e.levels[l]))) & 0xFFFFFF;
        const std::string level = "level " + std::to_string(l) + " list $" + hex(a);
        if (!list_at(game.spawn_lists, a)) return name + level + " is not a spawn list of the game";
    }
    return {};
}

// The line that first stored a new value in a word, and whether it was a `wp` line.
struct StoredBy {
    SourceLine line;
    bool waypoint = false;
};
using Stores = std::map<uint32_t, StoredBy>;

// The line that stored a word overlapping the word at `a`, if any.
const StoredBy* stored_over(const Stores& stores, uint32_t a) {
    for (const uint32_t at : {a, a - 1, a + 1}) {
        const auto it = stores.find(at);
        if (it != stores.end()) return &it->second;
    }
    return nullptr;
}

// Patches the mission table, spawn lists, zones, positions and waypoints in place, then holds every
// word a line wrote into another record to that record's checks. `stores` gets the line that stored
// each word, `written` the world as the written memory decodes.
bool apply_missions(Journal& machine, const World& world, const GameWalks& before, bool speak, Stores& stores,
                    World& written, std::string& error) {
    const ByteReader read = machine_reader(machine.machine());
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
    // The read back holds every later line that gives a word to the same value.
    auto store = [&](uint32_t a, uint16_t v, SourceLine line, bool waypoint = false) {
        if (patch16(machine, a, v)) stores.try_emplace(a, StoredBy{line, waypoint});
    };
    auto stored = [&stores](uint32_t a) -> const SourceLine* {
        const auto it = stores.find(a);
        return it == stores.end() ? nullptr : &it->second.line;
    };

    const std::vector<Known> known = known_records(game, world);
    // No line writes a zone's count word: its records follow it with no end word.
    std::vector<uint16_t> zone_counts;
    for (const Zone& z : game.zones) zone_counts.push_back(machine.read16(z.address + 8));
    for (const MissionEntry& e : world.missions) {
        if (e.mission < 1 || e.mission > kMissions || e.variant < 0 || e.variant >= kVariants)
            return fail(e.line, "bad mission entry");
        if (e.list < game::mission_table || uint64_t(e.list) + 8 > game::level_block_end)
            return fail(e.line, "mission list outside hunk 27");
        const MissionEntry& own = game.missions[size_t((e.mission - 1) * kVariants + e.variant)];
        if (!(own == e)) {
            const std::string why = check_edited_mission(e, game, known, read);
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

    // Spawn records a file gives as the game has them are not written, but are read back like the
    // others: two lines that disagree about a word are refused whichever of them changed it.
    auto give_spawn = [&](uint32_t a, const Spawn& s, bool write) {
        const uint16_t words[5] = {s.tmpl, s.kind, s.slot, s.pos, s.flags};
        if (write)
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
            const bool same = s == own->spawns[k];
            if (!same && (s.tmpl & 0x8000))
                return fail(s.line, "spawns $" + hex(l.address) + ": a negative first word ends the list");
            if (!same && !good_template(s.tmpl))
                return fail(s.line, "spawns $" + hex(l.address) + ": entry " + std::to_string(k) +
                                        ": template must be 0..15 x 20");
            give_spawn(l.address + kSpawnRecordSize * uint32_t(k), s, !same);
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
            const bool same = z.spawns[k] == own.spawns[k];
            if (!same && !good_template(z.spawns[k].tmpl))
                return fail(z.spawns[k].line, "zone $" + hex(z.address) + ": entry " + std::to_string(k) +
                                                  ": template must be 0..15 x 20");
            give_spawn(z.address + 10 + kSpawnRecordSize * uint32_t(k), z.spawns[k], !same);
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
        const bool same = w == *own;
        if (!same && w.cx < 0)
            return fail(w.line, "wp " + std::to_string(w.offset) + ": a negative cell x ends a route");
        const uint16_t words[5] = {uint16_t(w.cx), uint16_t(w.cz), uint16_t(w.ox), uint16_t(w.oz), uint16_t(w.h)};
        const uint32_t a = game::position_table + w.offset;
        if (!same)
            for (uint32_t i = 0; i < 5; ++i) store(a + 2 * i, words[i], w.line, true);
        check_waypoints.push_back(
            {"wp " + std::to_string(w.offset), w.line, a, std::vector<uint16_t>(words, words + 5)});
    }

    // Two records given in the file sharing memory with different values: the later write won.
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
    // zone's count word stays, a spawn record keeps a template and its list its records, and the
    // word that ends a route, which no dump shows (the record after a route's last belongs to none),
    // stays where it was and negative.
    const Mem mem{read};
    const auto cause = [&](uint32_t a) {
        const StoredBy* by = stored_over(stores, a);
        return by ? by->line : SourceLine{};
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
    // A word landing in a spawn record's template, whichever line wrote it there: a first word that
    // ends the list or a template the set-up cannot spawn; a list's end word must stay, or the list
    // reads on into what follows it.
    for (const SpawnList& own : game.spawn_lists) {
        const std::string name = "spawns $" + hex(own.address);
        for (size_t k = 0; k < own.spawns.size(); ++k) {
            const uint32_t a = own.address + kSpawnRecordSize * uint32_t(k);
            const uint16_t tmpl = mem.w(a);
            if (tmpl == own.spawns[k].tmpl) continue;
            if (tmpl & 0x8000) return fail(cause(a), name + ": a negative first word ends the list");
            if (!good_template(tmpl))
                return fail(cause(a), name + ": entry " + std::to_string(k) + ": template must be 0..15 x 20");
        }
        const uint32_t end = own.address + kSpawnRecordSize * uint32_t(own.spawns.size());
        if (own.spawns.size() < size_t(kMaxSpawnsPerList) && !(mem.w(end) & 0x8000))
            return fail(cause(end), name + ": the file takes away its end at $" + hex(end));
    }
    for (const Zone& own : game.zones)
        for (size_t k = 0; k < own.spawns.size(); ++k) {
            const uint32_t a = own.address + 10 + kSpawnRecordSize * uint32_t(k);
            const uint16_t tmpl = mem.w(a);
            if (tmpl != own.spawns[k].tmpl && !good_template(tmpl))
                return fail(cause(a), "zone $" + hex(own.address) + ": entry " + std::to_string(k) +
                                          ": template must be 0..15 x 20");
        }
    // Every route as the game follows it, from every position word once the file is written: it
    // ends where the game's route from the same record ended over the game's own data, unless the
    // file's own waypoint records end it.
    const Mem game_routes{before.routes};
    for (int p = 0; p < kPositions; ++p) {
        const uint16_t first = mem.w(game::position_table + 2 * uint32_t(p));
        if (!first) continue;
        const std::optional<uint32_t> was = route_end(game_routes, first), now = route_end(mem, first);
        if (!was || now == was) continue;
        const StoredBy *at_was = stored_over(stores, *was), *at_now = now ? stored_over(stores, *now) : nullptr;
        if ((at_was && at_was->waypoint) || (at_now && at_now->waypoint)) continue;
        const std::string route = "route " + std::to_string(p);
        if (now && *now < *was)
            return fail(cause(*now), route + ": the file moves its end from $" + hex(*was) + " to $" + hex(*now));
        return fail(cause(*was), route + ": the file takes away its end at $" + hex(*was));
    }

    // The dump bounds a route by the records the decoder finds (routes_bounds): a list or level block
    // that bounded a route in the game's dump and that no level or entry uses once the file is written
    // would let the next dump run the route on, into records that the game's own dump has none of.
    // The message carries the line that took the last user away.
    std::string why;
    if (!decode(read, written, why))
        return fail(SourceLine{}, "the written world does not read back: it does not decode: " + why);
    const Ranges game_bounds = route_bounds(game), now_bounds = route_bounds(written);
    const auto latest = [](SourceLine a, const SourceLine* b) { return b && b->value > a.value ? *b : a; };
    for (int p = 0; p < kPositions; ++p) {
        const uint16_t first = written.positions[size_t(p)];
        if (!first) continue;
        const auto none = [](uint32_t) {};
        const uint32_t was = decoder_route(game_routes, game_bounds, first, none);
        if (decoder_route(mem, now_bounds, first, none) <= was) continue;
        const uint32_t s = game::position_table + was;
        const auto over = [s](uint32_t start, uint32_t end) { return s < end && start < s + kWaypointSize; };
        const std::string route = "route " + std::to_string(p) + ": the dump bounds it by ";
        for (const MissionEntry& user : game.missions) {
            if (!over(user.list, user.list + 8) ||
                std::any_of(written.missions.begin(), written.missions.end(),
                            [&](const MissionEntry& e) { return e.list == user.list; }))
                continue;
            SourceLine line;
            for (const MissionEntry& e : game.missions)
                if (e.list == user.list) line = latest(line, stored(mission_record(e.mission, e.variant)));
            return fail(
                line, route + "the level block $" + hex(user.list) + ", which no entry uses once the file is written");
        }
        for (const SpawnList& l : game.spawn_lists) {
            const uint32_t end = l.address + kSpawnRecordSize * uint32_t(l.spawns.size()) + 2;
            if (!over(l.address, end) || list_at(written.spawn_lists, l.address)) continue;
            SourceLine line;
            for (int m = 1; m <= kMissions; ++m)
                for (int v = 0; v < kVariants; ++v)
                    for (int lv = 0; lv < 4; ++lv) {
                        if (before.lists[size_t(m - 1)][size_t(v)][size_t(lv)] != l.address) continue;
                        const uint32_t record = mission_record(m, v);
                        const SourceLine* by = stored(by_offset(mem, game::mission_table, record) + 2 * uint32_t(lv));
                        line = latest(line, by ? by : stored(record));
                    }
            return fail(line,
                        route + "spawns $" + hex(l.address) + ", which no level leads to once the file is written");
        }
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
    // The file's changed line of each entry, if any.
    const auto changed_line = [&](int m, int v) {
        const MissionEntry& game_entry = game.missions[size_t((m - 1) * kVariants + v)];
        SourceLine line;
        for (const MissionEntry& e : world.missions)
            if (e.mission == m && e.variant == v && !(e == game_entry)) line = e.line;
        return line;
    };
    for (int m = 1; m <= kMissions; ++m)
        for (int v = 0; v < kVariants; ++v) {
            const SourceLine line = changed_line(m, v);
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
    // A dump shows the records of the lists levels lead to only. An entry whose words the file
    // changes, by whatever line, comes back from the dump as a changed mission line, which may lie
    // over a spawn record with other bytes than the game's only where the dump gives that record
    // too: its list must still be led to. The message carries the entry's line where the file
    // changes the entry, else the line that stored the record's word.
    for (const MissionEntry& e : written.missions) {
        if (e == game.missions[size_t((e.mission - 1) * kVariants + e.variant)]) continue;
        for (const SpawnList& l : game.spawn_lists) {
            if (reached.count(l.address)) continue;
            for (size_t k = 0; k < l.spawns.size(); ++k) {
                const uint32_t a = l.address + kSpawnRecordSize * uint32_t(k);
                const Spawn& was = l.spawns[k];
                const uint16_t words[5] = {was.tmpl, was.kind, was.slot, was.pos, was.flags};
                for (uint32_t b = std::max(e.list, a); b < std::min(e.list + 8, a + kSpawnRecordSize); ++b) {
                    const uint16_t w = words[(b - a) / 2];
                    if (read(b) == uint8_t((b - a) % 2 ? w : w >> 8)) continue;
                    const SourceLine line = changed_line(e.mission, e.variant);
                    return fail(line.value ? line : cause(b & ~1u),
                                "mission " + std::to_string(e.mission) + " " + std::to_string(e.variant) +
                                    ": level block $" + hex(e.list) + " overlaps spawns $" + hex(l.address) +
                                    " entry " + std::to_string(k) +
                                    ", whose list no level leads to once the file is written");
                }
            }
        }
    }
    if (speak)
        for (const auto& [a, u] : unended) {
            const std::string more =
                u.others ? " (nor from the " + std::to_string(u.others) + " other levels that lead there)" : "";
            std::fprintf(stderr,
                         "world: %s has no end word before $%s, as in the game: the set-up spawns nothing from it%s\n",
                         u.level.c_str(), hex(game::level_block_end).c_str(), more.c_str());
        }
    return true;
}

// Writes the world, validated, into the game as apply does but for its extra spawns. `before` is
// the game's walks before the first write; `stores` and `written` as for apply_missions.
bool write_world(Journal& machine, const World& world, const GameWalks& before, bool speak, Stores& stores,
                 World& written, std::string& error) {
    if (!apply_maps(machine, world, speak, error)) return false;
    World game;
    std::string ignored;
    const bool have_game = decode(machine_reader(machine.machine()), game, ignored);
    for (int t = 0; t < kScriptTables; ++t) {
        if (!world.have_scripts[t]) continue;
        // An unchanged table keeps the game's own bytes.
        if (have_game && game.scripts[t].scripts == world.scripts[t].scripts) continue;
        if (!rebuild_scripts(machine, world, t, error)) return false;
    }
    return apply_missions(machine, world, before, speak, stores, written, error);
}

// The bytes of game memory that the record on line `line` of a world read from a dump stands for.
Ranges record_at(const World& w, int line) {
    Ranges out;
    if (line <= 0) return out;
    for (const MissionEntry& e : w.missions)
        if (e.line.value == line) {
            const uint32_t r = mission_record(e.mission, e.variant);
            out = {{r, r + 4}, {e.list, e.list + 8}};
        }
    const auto records = [&](uint32_t a, const std::vector<Spawn>& spawns) {
        for (size_t k = 0; k < spawns.size(); ++k)
            if (spawns[k].line.value == line)
                out.emplace_back(a + kSpawnRecordSize * uint32_t(k), a + kSpawnRecordSize * uint32_t(k + 1));
    };
    for (const SpawnList& l : w.spawn_lists) {
        if (l.line.value == line)
            out.emplace_back(l.address, l.address + kSpawnRecordSize * uint32_t(l.spawns.size()) + 2);
        records(l.address, l.spawns);
    }
    const std::vector<int>& lines = w.position_lines.value;
    for (size_t p = 0; p < lines.size(); ++p)
        if (lines[p] == line)
            out.emplace_back(game::position_table + 2 * uint32_t(p), game::position_table + 2 * uint32_t(p) + 2);
    for (const Waypoint& p : w.waypoints)
        if (p.line.value == line)
            out.emplace_back(game::position_table + p.offset, game::position_table + p.offset + kWaypointSize);
    for (size_t i = 0; i < w.zones.size(); ++i) {
        const Zone& z = w.zones[i];
        // A zone is found through its long in the zone table.
        if (z.line.value == line) {
            out.emplace_back(game::zone_table + 4 * uint32_t(i), game::zone_table + 4 * uint32_t(i) + 4);
            out.emplace_back(z.address, z.address + 10 + kSpawnRecordSize * uint32_t(z.spawns.size()));
        }
        records(z.address + 10, z.spawns);
    }
    return out;
}

// The written world reads back: its dump, given to the game's own data, applies and dumps the same
// text. Memory goes back to the game's own data for that apply and to the written world after it.
// A refusal names the first record that reads back otherwise and, where known, the line of the
// file that stored a word of it.
bool reads_back(Journal& journal, const World& world, const GameWalks& before, const Stores& stores,
                const World& written, std::string& error) {
    const std::string text = to_text(written);
    World dump, back;
    std::string why;
    bool ok = from_text(text, dump, why);
    std::string again;
    std::string what;
    int dump_line = 0;
    if (!ok) {
        what = "its dump does not read: ";
    } else {
        journal.undo();
        Journal scratch(journal.machine());
        Stores unused;
        ok = validate(dump, machine_reader(journal.machine()), why) &&
             write_world(scratch, dump, before, false, unused, back, why);
        if (ok) again = to_text(back);
        scratch.undo();
        journal.redo();
        what = "its dump, given to the game, is refused: ";
    }
    if (ok && again == text) return true;
    if (!ok) {
        // The dump's messages begin with the line of its record.
        if (why.compare(0, 5, "line ") == 0) {
            const size_t colon = why.find(": ");
            dump_line = std::atoi(why.c_str() + 5);
            if (colon != std::string::npos) why = why.substr(colon + 2);
        }
        what += why;
    } else {
        // The first line of the dump that comes back otherwise, without its comment.
        const auto next_line = [](const std::string& t, size_t& at) {
            if (at >= t.size()) return std::string();
            const size_t end = std::min(t.find('\n', at), t.size());
            std::string line = t.substr(at, end - at);
            at = end + 1;
            return line;
        };
        size_t at = 0, at_again = 0;
        std::string mine, theirs;
        for (dump_line = 1;; ++dump_line) {
            mine = next_line(text, at);
            theirs = next_line(again, at_again);
            if (mine != theirs || (at >= text.size() && at_again >= again.size())) break;
        }
        const auto quoted = [](std::string s) {
            s = s.substr(0, s.find('#'));
            while (!s.empty() && s.back() == ' ') s.pop_back();
            return s.empty() ? std::string("an empty line") : "'" + s + "'";
        };
        what =
            "line " + std::to_string(dump_line) + " of its dump, " + quoted(mine) + ", comes back as " + quoted(theirs);
    }
    // The record of that line in the dump, or else in what came back, and the first line of the
    // file that stored a word of it.
    Ranges record = record_at(dump, dump_line);
    World came_back;
    if (record.empty() && ok && from_text(again, came_back, why)) record = record_at(came_back, dump_line);
    SourceLine line;
    for (const auto& [start, end] : record)
        for (auto it = stores.lower_bound(start == 0 ? 0 : start - 1); it != stores.end() && it->first < end; ++it)
            if (!line.value || it->second.line.value < line.value) line = it->second.line;
    error = where(world, line) + "the written world does not read back: " + what;
    return false;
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
    Journal journal(machine);
    Stores stores;
    World written;
    if (!write_world(journal, world, before, true, stores, written, error)) return false;
    if (!reads_back(journal, world, before, stores, written, error)) return false;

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
