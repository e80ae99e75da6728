// The read back: a written world stands only where its dump, given to the game's own data, applies
// and dumps the same text, so that what a player sees in a dump is what the game runs. The dump's
// maps and scripts are the file's own as written, which give the same lines when written again, so
// only its records are given: memory goes back to the game's own records for that apply and to the
// written world after it. A refusal names the first record that reads back otherwise and, where
// known, the line of the file that stored a word of it.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "world/writer.h"

namespace world {

namespace {

// The next line of `t` from `at`, which moves past it; empty at the end.
std::string next_line(const std::string& t, size_t& at) {
    if (at >= t.size()) return std::string();
    const size_t end = std::min(t.find('\n', at), t.size());
    std::string line = t.substr(at, end - at);
    at = end + 1;
    return line;
}

// The bytes of zone `i`: a zone is found through its long in the zone table.
void zone_ranges(size_t i, const Zone& z, Ranges& out) {
    out.emplace_back(game::zone_table + 4 * uint32_t(i), game::zone_table + 4 * uint32_t(i) + 4);
    out.emplace_back(z.address, z.address + 10 + kSpawnRecordSize * uint32_t(z.spawns.size()));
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
        if (z.line.value == line) zone_ranges(i, z, out);
        records(z.address + 10, z.spawns);
    }
    return out;
}

// The bytes of the record of `written` that a line of its dump stands for, where the dump could not
// be read at that line (`words`): `partial` holds what the lines before it gave, so a zone line's
// zone is the next one. Only a zone line of a dump can fail to read (a zone long wider than 24 bits).
Ranges unread_record(const World& written, const World& partial, const std::string& words) {
    Ranges out;
    const size_t i = partial.zones.size();
    if (words.compare(0, 5, "zone ") == 0 && i < written.zones.size()) zone_ranges(i, written.zones[i], out);
    return out;
}

// The records of a world's dump read back from their part of its text, as the whole dump reads
// them: its maps and scripts are the written world's own, which the read back does not write again.
struct DumpRecords {
    std::string text;
    // A line of `text` (whose first is the magic line) is this many lines on in the whole dump.
    int offset;
    World world;

    explicit DumpRecords(const World& w) : text("vorn-world 1\n" + records_text(w)), offset(records_line(w) - 2) {}
    bool read(std::string& why) { return from_text(text, world, why); }
    // Line `line` of `text`.
    std::string line(int line) const {
        size_t at = 0;
        std::string words;
        for (int n = 1; n <= line; ++n) words = next_line(text, at);
        return words;
    }
};

// Whether two decoded worlds dump as the same text: equal, and the same cells hidden (a note, which
// worlds do not compare, but the text shows).
bool same_dump(const World& a, const World& b) {
    if (!(a == b)) return false;
    for (int m = 0; m < kMapCount; ++m)
        for (size_t i = 0; i < a.maps[m].size(); ++i)
            if (a.maps[m][i].hidden.value != b.maps[m][i].hidden.value) return false;
    return true;
}

// A dump line as a message quotes it: without its comment.
std::string quoted(std::string s) {
    s = s.substr(0, s.find('#'));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s.empty() ? std::string("an empty line") : "'" + s + "'";
}

// The first line of the dump `text` that comes back otherwise in `again`; `line` gets its number.
std::string first_difference(const std::string& text, const std::string& again, int& line) {
    size_t at = 0, at_again = 0;
    std::string mine, theirs;
    for (line = 1;; ++line) {
        mine = next_line(text, at);
        theirs = next_line(again, at_again);
        if (mine != theirs || (at >= text.size() && at_again >= again.size())) break;
    }
    return "line " + std::to_string(line) + " of its dump, " + quoted(mine) + ", comes back as " + quoted(theirs);
}

// A message of the dump's reading or apply without the line of its record, which `line` gets.
std::string without_dump_line(std::string why, int& line) {
    if (why.compare(0, 5, "line ") == 0) {
        const size_t colon = why.find(": ");
        line = std::atoi(why.c_str() + 5);
        if (colon != std::string::npos) why = why.substr(colon + 2);
    }
    return why;
}

// The first line of the file that stored a word of `record`.
SourceLine first_store_in(const Stores& stores, const Ranges& record) {
    SourceLine line;
    for (const auto& [start, end] : record)
        for (auto it = stores.lower_bound(start == 0 ? 0 : start - 1); it != stores.end() && it->first < end; ++it)
            if (!line.value || it->second.line.value < line.value) line = it->second.line;
    return line;
}

}  // namespace

bool reads_back(Journal& journal, const World& world, const GameWalks& before, const Written& out, std::string& error) {
    DumpRecords dump(out.world);
    std::string why;
    World back;
    const bool readable = dump.read(why);
    bool ok = readable;
    if (readable) {
        journal.undo(out.records);
        Journal scratch(journal.machine());
        Stores unused;
        ok = write_records(scratch, dump.world, out.game, before, false, unused, back, why);
        scratch.undo();
        journal.redo(out.records);
        if (ok && same_dump(back, out.world)) return true;
    }
    // The message, and the record of the dump it names: by its line in the dump's records, in the
    // written world where the dump does not read, or else in what came back.
    std::string what;
    Ranges record;
    int line = 0;
    if (!readable) {
        what = "its dump does not read: " + without_dump_line(why, line);
        record = unread_record(out.world, dump.world, dump.line(line));
    } else if (!ok) {
        what = "its dump, given to the game, is refused: " + without_dump_line(why, line);
        record = record_at(dump.world, line);
    } else {
        const std::string text = to_text(out.world), again = to_text(back);
        if (again == text) return true;
        what = first_difference(text, again, line);
        record = record_at(dump.world, line - dump.offset);
        DumpRecords came_back(back);
        if (record.empty() && came_back.read(why)) record = record_at(came_back.world, line - came_back.offset);
    }
    error = where(world, first_store_in(out.stores, record)) + "the written world does not read back: " + what;
    return false;
}

}  // namespace world
