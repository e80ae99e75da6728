// Words one line writes into another record: a zone over the position table, a spawn record over
// another list's end word, a zone or `wp` line over a level block. Once every line is written, each
// such word passes the checks of the record it lands in, and each walk a set-up makes over them
// ends where the game's own walk ended. A message carries the line that stored the word.
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "world/writer.h"

namespace world {

namespace {

// The levels of mission `mission`'s entries that a set-up reaches: the menu missions 1..9 pick one
// of four by the pilot's progress, the special set-ups that use mission 10 take level 0.
int set_up_levels(int mission) { return mission < kMissions ? 4 : 1; }

// A word landing in a spawn record's template, whichever line wrote it there: a first word that
// ends the list or a template the set-up cannot spawn; a list's end word must stay, or the list
// reads on into what follows it.
bool check_spawn_words(const RecordWrite& w, const Mem& mem) {
    for (const SpawnList& own : w.game.spawn_lists) {
        const std::string name = "spawns $" + hex(own.address);
        for (size_t k = 0; k < own.spawns.size(); ++k) {
            const uint32_t a = own.address + kSpawnRecordSize * uint32_t(k);
            const uint16_t tmpl = mem.w(a);
            if (tmpl == own.spawns[k].tmpl) continue;
            if (tmpl & 0x8000) return w.fail(w.cause(a), name + ": a negative first word ends the list");
            if (!good_template(tmpl))
                return w.fail(w.cause(a), name + ": entry " + std::to_string(k) + ": template must be 0..15 x 20");
        }
        const uint32_t end = own.address + kSpawnRecordSize * uint32_t(own.spawns.size());
        if (own.spawns.size() < size_t(kMaxSpawnsPerList) && !(mem.w(end) & 0x8000))
            return w.fail(w.cause(end), name + ": the file takes away its end at $" + hex(end));
    }
    for (const Zone& own : w.game.zones)
        for (size_t k = 0; k < own.spawns.size(); ++k) {
            const uint32_t a = own.address + 10 + kSpawnRecordSize * uint32_t(k);
            const uint16_t tmpl = mem.w(a);
            if (tmpl != own.spawns[k].tmpl && !good_template(tmpl))
                return w.fail(w.cause(a), "zone $" + hex(own.address) + ": entry " + std::to_string(k) +
                                              ": template must be 0..15 x 20");
        }
    return true;
}

// The file's changed line of each entry, if any.
SourceLine changed_line(const RecordWrite& w, int m, int v) {
    const MissionEntry& game_entry = entry_of(w.game, m, v);
    SourceLine line;
    for (const MissionEntry& e : w.world.missions)
        if (e.mission == m && e.variant == v && !(e == game_entry)) line = e.line;
    return line;
}

// The lists a level leads to that neither the game's data nor the file ends: the first such level
// and how many more lead there.
struct Unended {
    std::string level;
    int others;
};
using UnendedLists = std::map<uint32_t, Unended>;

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
// the game has it is not the cause). `reached` gets every list a level leads to.
bool check_level_walks(const RecordWrite& w, const Mem& mem, std::set<uint32_t>& reached, UnendedLists& unended) {
    const auto word = [&mem](uint32_t a) { return mem.w(a); };
    WalkEnds ends;
    for (int m = 1; m <= kMissions; ++m)
        for (int v = 0; v < kVariants; ++v) {
            const SourceLine line = changed_line(w, m, v);
            const uint32_t record = mission_record(m, v);
            const uint32_t block = by_offset(mem, game::mission_table, record);
            for (int l = 0; l < 4; ++l) {
                const uint32_t a = level_list(mem, m, v, l);
                const std::string level = "mission " + std::to_string(m) + " " + std::to_string(v) + ": level " +
                                          std::to_string(l) + " list $" + hex(a);
                const SourceLine* by = w.stored(block + 2 * uint32_t(l));
                if (!by) by = w.stored(record);
                const SourceLine wrote = by ? *by : line;
                const auto own = w.before.ends.find(a);
                if (own == w.before.ends.end()) return w.fail(wrote, level + " is not a spawn list of the game");
                reached.insert(a);
                if (l >= set_up_levels(m)) continue;
                if (!ends.count(a)) ends[a] = spawn_walk_end(word, a);
                const std::optional<uint32_t> was = own->second, now = ends[a];
                if (was && now && *was != *now)
                    return w.fail(
                        line, level + ": the file moves the end of its walk from $" + hex(*was) + " to $" + hex(*now));
                if (was && !now) return w.fail(line, level + ": the file takes away its end at $" + hex(*was));
                if (!was && now) return w.fail(line, level + ": the file gives it an end at $" + hex(*now));
                if (now) continue;
                // The walk from this list had no end in the game either: where the level's own walk
                // there ended, the file led the level here from another list.
                const uint32_t b = w.before.lists[size_t(m - 1)][size_t(v)][size_t(l)];
                if (const std::optional<uint32_t> game_end = w.before.ends.at(b))
                    return w.fail(by ? *by : SourceLine{},
                                  level + " leaves hunk 27: the file leads the level there from list $" + hex(b) +
                                      ", whose walk ends at $" + hex(*game_end));
                const auto [u, first] = unended.try_emplace(a, Unended{level, 0});
                if (!first) ++u->second.others;
            }
        }
    return true;
}

// A dump shows the records of the lists levels lead to only. An entry whose words the file
// changes, by whatever line, comes back from the dump as a changed mission line, which may lie
// over a spawn record with other bytes than the game's only where the dump gives that record
// too: its list must still be led to. The message carries the entry's line where the file
// changes the entry, else the line that stored the record's word.
bool check_blocks_show_their_records(const RecordWrite& w, const World& written, const ByteReader& read,
                                     const std::set<uint32_t>& reached) {
    for (const MissionEntry& e : written.missions) {
        if (e == entry_of(w.game, e.mission, e.variant)) continue;
        for (const SpawnList& l : w.game.spawn_lists) {
            if (reached.count(l.address)) continue;
            for (size_t k = 0; k < l.spawns.size(); ++k) {
                const uint32_t a = l.address + kSpawnRecordSize * uint32_t(k);
                const Spawn& was = l.spawns[k];
                const uint16_t words[5] = {was.tmpl, was.kind, was.slot, was.pos, was.flags};
                for (uint32_t b = std::max(e.list, a); b < std::min(e.list + 8, a + kSpawnRecordSize); ++b) {
                    const uint16_t wd = words[(b - a) / 2];
                    if (read(b) == uint8_t((b - a) % 2 ? wd : wd >> 8)) continue;
                    const SourceLine line = changed_line(w, e.mission, e.variant);
                    return w.fail(line.value ? line : w.cause(b & ~1u),
                                  "mission " + std::to_string(e.mission) + " " + std::to_string(e.variant) +
                                      ": level block $" + hex(e.list) + " overlaps spawns $" + hex(l.address) +
                                      " entry " + std::to_string(k) +
                                      ", whose list no level leads to once the file is written");
                }
            }
        }
    }
    return true;
}

void note_unended(const UnendedLists& unended) {
    for (const auto& [a, u] : unended) {
        const std::string more =
            u.others ? " (nor from the " + std::to_string(u.others) + " other levels that lead there)" : "";
        std::fprintf(stderr,
                     "world: %s has no end word before $%s, as in the game: the set-up spawns nothing from it%s\n",
                     u.level.c_str(), hex(game::level_block_end).c_str(), more.c_str());
    }
}

}  // namespace

// A position word is 0 or leads to a waypoint record, a zone's count word stays, a spawn record
// keeps a template and its list its records.
bool check_words_in_other_records(const RecordWrite& w) {
    const ByteReader read = w.machine.reader();
    const Mem mem{read};
    for (int p = 0; p < kPositions; ++p) {
        const uint32_t at = game::position_table + 2 * uint32_t(p);
        const uint16_t v = mem.w(at);
        if (v == 0 || v == w.before.positions[size_t(p)]) continue;
        if (std::none_of(w.game.waypoints.begin(), w.game.waypoints.end(),
                         [v](const Waypoint& g) { return g.offset == v; }))
            return w.fail(w.cause(at), "pos " + std::to_string(p) + ": offset " + std::to_string(v) +
                                           " is not a waypoint record of the game");
    }
    for (size_t i = 0; i < w.game.zones.size(); ++i)
        if (w.machine.read16(w.game.zones[i].address + 8) != w.zone_counts[i])
            return w.fail(w.cause(w.game.zones[i].address + 8),
                          "zone $" + hex(w.game.zones[i].address) + ": the file writes its count word");
    return check_spawn_words(w, mem);
}

bool check_levels(const RecordWrite& w, const World& written, bool speak) {
    const ByteReader read = w.machine.reader();
    const Mem mem{read};
    std::set<uint32_t> reached;
    UnendedLists unended;
    if (!check_level_walks(w, mem, reached, unended)) return false;
    if (!check_blocks_show_their_records(w, written, read, reached)) return false;
    if (speak) note_unended(unended);
    return true;
}

}  // namespace world
