// Missions, spawn lists, zones, positions and waypoints patched in place: nothing grows or moves,
// only values change, and a word equal to what memory holds is not stored again. Each record is
// checked as its line gives it; records the file gives that share memory must read back as given.
#include <algorithm>
#include <string>
#include <vector>

#include "world/writer.h"

namespace world {

RecordWrite::RecordWrite(Journal& machine, const World& world, const World& game, const GameWalks& before,
                         Stores& stores, std::string& error)
    : machine(machine), world(world), game(game), before(before), stores(stores), error(error) {
    for (const Zone& z : game.zones) zone_counts.push_back(machine.read16(z.address + 8));
}

bool RecordWrite::fail(SourceLine line, const std::string& message) const {
    error = where(world, line) + message;
    return false;
}

// The read back holds every later line that gives a word to the same value.
void RecordWrite::store(uint32_t a, uint16_t v, SourceLine line, bool waypoint) {
    if (machine.read16(a) == v) return;
    machine.write16(a, v);
    stores.try_emplace(a, StoredBy{line, waypoint});
}

const SourceLine* RecordWrite::stored(uint32_t a) const {
    const auto it = stores.find(a);
    return it == stores.end() ? nullptr : &it->second.line;
}

SourceLine RecordWrite::cause(uint32_t a) const {
    const StoredBy* by = stored_over(stores, a);
    return by ? by->line : SourceLine{};
}

const StoredBy* stored_over(const Stores& stores, uint32_t a) {
    for (const uint32_t at : {a, a - 1, a + 1}) {
        const auto it = stores.find(at);
        if (it != stores.end()) return &it->second;
    }
    return nullptr;
}

namespace {

// A record of the game's mission data that the decoder found. An edited level block may lie over
// one where it stores the bytes memory holds there, or where the same file rewrites the record too
// (the read back then checks that both agree); over a waypoint record never, since the decoder ends
// a route at a level block and no dump could show both. Over the end word of a list that has
// records it may store any word that still ends the list, as a spawn or zone line may: the dump
// shows the list as before. (The end word of an empty list is the first record the set-up spawns.)
struct Known {
    uint32_t start, end;
    std::string name;
    bool rewritten = false;
    bool waypoint = false;
    bool list_end = false;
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

// Whether the list's end word `r`, with the edited level block's bytes where it lies over it, still
// ends the list.
bool keeps_end(const MissionEntry& e, const Known& r, const ByteReader& read) {
    const uint32_t a = r.start;
    const uint8_t high = a >= e.list && a < e.list + 8 ? level_bytes(e)[a - e.list] : read(a);
    return (high & 0x80) != 0;
}

// Each of the game's level blocks once, named by the first variant using it that the file does not
// give: a file that gives all of them moves or rewrites them itself.
void known_blocks(const World& game, const World& world, std::vector<Known>& known) {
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
}

// The spawn and zone records of the game, each marked rewritten where the file changes it.
void known_spawns(const World& game, const World& world, std::vector<Known>& known) {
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
        known.push_back({end, end + 2, "the end of " + name, false, false,
                         !own.spawns.empty() && own.spawns.size() < size_t(kMaxSpawnsPerList)});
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
}

std::vector<Known> known_records(const World& game, const World& world) {
    std::vector<Known> known;
    known.push_back({game::position_table, game::position_table + 2 * kPositions, "the position table"});
    known.push_back({game::zone_table, game::zone_table + 2 + 4 * uint32_t(game.zones.size()), "the zone table"});
    known.push_back({game::mission_table, kMissionTableEnd, "the mission table"});
    known_blocks(game, world, known);
    known_spawns(game, world, known);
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
// is written (see check_levels).
std::string check_edited_mission(const MissionEntry& e, const World& game, const std::vector<Known>& known,
                                 const ByteReader& read) {
    const std::string name = "mission " + std::to_string(e.mission) + " " + std::to_string(e.variant) + ": ";
    const std::string block = "level block $" + hex(e.list);
    if (e.list & 1) return name + block + " is at an odd address";
    for (const Known& r : known) {
        if (!(e.list < r.end && r.start < e.list + 8)) continue;
        if (r.waypoint) return name + block + " overlaps " + r.name;
        if (stores_same(e, r, read) || (r.list_end && keeps_end(e, r, read))) continue;
        if (!r.rewritten) return name + block + " overlaps " + r.name;
    }
    for (int l = 0; l < 4; ++l) {
        const uint32_t a = (e.list + uint32_t(int32_t(e.levels[l]))) & 0xFFFFFF;
        const std::string level = "level " + std::to_string(l) + " list $" + hex(a);
        if (!list_at(game.spawn_lists, a)) return name + level + " is not a spawn list of the game";
    }
    return {};
}

// A record the file gives: the words it must read back once every line is written.
struct Given {
    std::string what;
    SourceLine line;
    uint32_t address;
    std::vector<uint16_t> words;
};
struct GivenRecords {
    std::vector<Given> missions, spawns, zones, waypoints;
};

bool patch_missions(RecordWrite& w, GivenRecords& given) {
    const ByteReader read = w.machine.reader();
    const std::vector<Known> known = known_records(w.game, w.world);
    for (const MissionEntry& e : w.world.missions) {
        if (e.mission < 1 || e.mission > kMissions || e.variant < 0 || e.variant >= kVariants)
            return w.fail(e.line, "bad mission entry");
        if (e.list < game::mission_table || uint64_t(e.list) + 8 > game::level_block_end)
            return w.fail(e.line, "mission list outside hunk 27");
        if (!(entry_of(w.game, e.mission, e.variant) == e)) {
            const std::string why = check_edited_mission(e, w.game, known, read);
            if (!why.empty()) return w.fail(e.line, why);
        }
        const std::string name = "mission " + std::to_string(e.mission) + " " + std::to_string(e.variant);
        const uint32_t r = mission_record(e.mission, e.variant);
        const uint16_t offset = uint16_t(e.list - game::mission_table);
        w.store(r, offset, e.line);
        w.store(r + 2, uint16_t(e.max), e.line);
        for (int l = 0; l < 4; ++l) w.store(e.list + 2 * uint32_t(l), uint16_t(e.levels[l]), e.line);
        given.missions.push_back({name, e.line, r, {offset, uint16_t(e.max)}});
        given.missions.push_back(
            {name,
             e.line,
             e.list,
             {uint16_t(e.levels[0]), uint16_t(e.levels[1]), uint16_t(e.levels[2]), uint16_t(e.levels[3])}});
    }
    return true;
}

// Spawn records a file gives as the game has them are not written, but are read back like the
// others: two lines that disagree about a word are refused whichever of them changed it.
void give_spawn(RecordWrite& w, GivenRecords& given, uint32_t a, const Spawn& s, bool write) {
    const uint16_t words[5] = {s.tmpl, s.kind, s.slot, s.pos, s.flags};
    if (write)
        for (uint32_t i = 0; i < 5; ++i) w.store(a + 2 * i, words[i], s.line);
    given.spawns.push_back({"", s.line, a, std::vector<uint16_t>(words, words + 5)});
}

bool patch_spawn_lists(RecordWrite& w, GivenRecords& given) {
    for (const SpawnList& l : w.world.spawn_lists) {
        const SpawnList* own = list_at(w.game.spawn_lists, l.address);
        const size_t count = own ? own->spawns.size() : 0;
        if (!own || l.spawns.size() != count)
            return w.fail(l.line, "spawns $" + hex(l.address) + ": must keep the address and " + std::to_string(count) +
                                      " entries (lists are patched in place)");
        for (size_t k = 0; k < l.spawns.size(); ++k) {
            const Spawn& s = l.spawns[k];
            const bool same = s == own->spawns[k];
            if (!same && (s.tmpl & 0x8000))
                return w.fail(s.line, "spawns $" + hex(l.address) + ": a negative first word ends the list");
            if (!same && !good_template(s.tmpl))
                return w.fail(s.line, "spawns $" + hex(l.address) + ": entry " + std::to_string(k) +
                                          ": template must be 0..15 x 20");
            give_spawn(w, given, l.address + kSpawnRecordSize * uint32_t(k), s, !same);
        }
    }
    return true;
}

bool patch_zones(RecordWrite& w, GivenRecords& given) {
    const std::vector<Zone>& zones = w.world.zones;
    if (zones.size() > w.game.zones.size())
        return w.fail(zones[w.game.zones.size()].line,
                      "zones: at most " + std::to_string(w.game.zones.size()) + " (patched in place)");
    for (size_t i = 0; i < zones.size(); ++i) {
        const Zone& z = zones[i];
        const Zone& own = w.game.zones[i];
        if (z.address != own.address || z.spawns.size() != own.spawns.size())
            return w.fail(z.line, "zone $" + hex(z.address) + ": must keep the address and " +
                                      std::to_string(own.spawns.size()) + " spawns");
        const uint16_t bounds[4] = {uint16_t(z.x1), uint16_t(z.x2), uint16_t(z.z1), uint16_t(z.z2)};
        for (uint32_t j = 0; j < 4; ++j) w.store(z.address + 2 * j, bounds[j], z.line);
        given.zones.push_back(
            {"zone $" + hex(z.address), z.line, z.address, std::vector<uint16_t>(bounds, bounds + 4)});
        for (size_t k = 0; k < z.spawns.size(); ++k) {
            const bool same = z.spawns[k] == own.spawns[k];
            if (!same && !good_template(z.spawns[k].tmpl))
                return w.fail(z.spawns[k].line, "zone $" + hex(z.address) + ": entry " + std::to_string(k) +
                                                    ": template must be 0..15 x 20");
            give_spawn(w, given, z.address + 10 + kSpawnRecordSize * uint32_t(k), z.spawns[k], !same);
        }
    }
    return true;
}

bool patch_positions(RecordWrite& w) {
    const World& world = w.world;
    if (world.positions.empty()) return true;
    if (world.positions.size() != size_t(kPositions)) {
        w.error = "pos: need all " + std::to_string(kPositions) + " entries";
        return false;
    }
    const std::vector<int>& lines = world.position_lines.value;
    for (int p = 0; p < kPositions; ++p) {
        const uint16_t v = world.positions[size_t(p)];
        const std::string name = "pos " + std::to_string(p) + ": ";
        // An entry left out has no line.
        const SourceLine line{size_t(p) < lines.size() ? lines[size_t(p)] : 0};
        if (v == 0xFFFF || (v != 0 && uint64_t(game::position_table) + v + kWaypointSize > game::level_block_end))
            return w.fail(line, name + "missing or outside hunk 27");
        // A changed route starts at one of the game's waypoint records.
        const bool edited = size_t(p) >= w.game.positions.size() || w.game.positions[size_t(p)] != v;
        if (edited && v != 0 && std::none_of(w.game.waypoints.begin(), w.game.waypoints.end(), [v](const Waypoint& g) {
                return g.offset == v;
            }))
            return w.fail(line, name + "offset " + std::to_string(v) + " is not a waypoint record of the game");
        w.store(game::position_table + 2 * uint32_t(p), v, line);
    }
    return true;
}

bool patch_waypoints(RecordWrite& w, GivenRecords& given) {
    for (const Waypoint& p : w.world.waypoints) {
        const auto own = std::find_if(w.game.waypoints.begin(), w.game.waypoints.end(),
                                      [&](const Waypoint& g) { return g.offset == p.offset; });
        if (own == w.game.waypoints.end())
            return w.fail(p.line, "wp " + std::to_string(p.offset) + ": no waypoint record at this offset");
        const bool same = p == *own;
        if (!same && p.cx < 0)
            return w.fail(p.line, "wp " + std::to_string(p.offset) + ": a negative cell x ends a route");
        const uint16_t words[5] = {uint16_t(p.cx), uint16_t(p.cz), uint16_t(p.ox), uint16_t(p.oz), uint16_t(p.h)};
        const uint32_t a = game::position_table + p.offset;
        if (!same)
            for (uint32_t i = 0; i < 5; ++i) w.store(a + 2 * i, words[i], p.line, true);
        given.waypoints.push_back(
            {"wp " + std::to_string(p.offset), p.line, a, std::vector<uint16_t>(words, words + 5)});
    }
    return true;
}

// Two records given in the file sharing memory with different values: the later write won.
bool given_read_back(const RecordWrite& w, const GivenRecords& given) {
    auto reads_back = [&](const Given& g) {
        for (size_t i = 0; i < g.words.size(); ++i)
            if (w.machine.read16(g.address + 2 * uint32_t(i)) != g.words[i]) return false;
        return true;
    };
    for (const Given& g : given.missions)
        if (!reads_back(g)) return w.fail(g.line, g.what + " overlaps other edited data inconsistently");
    for (const Given& g : given.spawns)
        if (!reads_back(g))
            return w.fail(g.line, "spawn at $" + hex(g.address) + " overlaps other edited data inconsistently");
    for (const Given& g : given.zones)
        if (!reads_back(g)) return w.fail(g.line, g.what + " overlaps other edited data inconsistently");
    for (const Given& g : given.waypoints)
        if (!reads_back(g)) return w.fail(g.line, g.what + " overlaps other edited data inconsistently");
    return true;
}

}  // namespace

bool patch_records(RecordWrite& w) {
    GivenRecords given;
    return patch_missions(w, given) && patch_spawn_lists(w, given) && patch_zones(w, given) && patch_positions(w) &&
           patch_waypoints(w, given) && given_read_back(w, given);
}

}  // namespace world
