#pragma once
// What the passes of the world writer share (world/apply.cpp runs them in order): the game's own
// walks taken before the first write, the line that stored each word, and the state of one write
// of a file's records. Not part of the write-back library's interface.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "world/internal.h"
#include "world/journal.h"
#include "world/world.h"

namespace world {

// ---- the game before the file's first write ---------------------------------------------------

// Where the set-up's walk from each list ends, by list address.
using WalkEnds = std::map<uint32_t, std::optional<uint32_t>>;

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
GameWalks game_walks(const Mem& mem);

// The list that level `level` of mission `mission` variant `variant` leads to, as the set-up reads it.
uint32_t level_list(const Mem& mem, int mission, int variant, int level);

// ---- who stored what ----------------------------------------------------------------------------

// The line that first stored a new value in a word, and whether it was a `wp` line.
struct StoredBy {
    SourceLine line;
    bool waypoint = false;
};
using Stores = std::map<uint32_t, StoredBy>;

// The line that stored a word overlapping the word at `a`, if any.
const StoredBy* stored_over(const Stores& stores, uint32_t a);

// ---- one write of a file's records --------------------------------------------------------------

// The missions, spawn lists, zones, positions and waypoints of a file written in place over the game
// `game` (decoded once the maps and scripts are written), and what the checks after it judge by.
struct RecordWrite {
    Journal& machine;
    // The file.
    const World& world;
    const World& game;
    const GameWalks& before;
    Stores& stores;
    std::string& error;
    // The zones' count words as memory held them: no line writes one.
    std::vector<uint16_t> zone_counts;

    RecordWrite(Journal& machine, const World& world, const World& game, const GameWalks& before, Stores& stores,
                std::string& error);
    // Sets the error, with the file and line of `line` before the message; always false.
    bool fail(SourceLine line, const std::string& message) const;
    // Stores a word where it differs from memory, keeping the first line that changed it.
    void store(uint32_t a, uint16_t v, SourceLine line, bool waypoint = false);
    // The line that stored the word at exactly `a`, if any.
    const SourceLine* stored(uint32_t a) const;
    // The line that stored a word overlapping the word at `a`, or none.
    SourceLine cause(uint32_t a) const;
};

inline bool good_template(uint16_t tmpl) { return tmpl % 20 == 0 && tmpl <= 20 * (kScenarioSlots - 1); }

inline const SpawnList* list_at(const std::vector<SpawnList>& lists, uint32_t address) {
    for (const SpawnList& l : lists)
        if (l.address == address) return &l;
    return nullptr;
}

inline const MissionEntry& entry_of(const World& w, int mission, int variant) {
    return w.missions[size_t((mission - 1) * kVariants + variant)];
}

// ---- the passes, in the order apply runs them ---------------------------------------------------

// The object maps rebuilt where the file gives one that differs from the game's.
bool write_maps(Journal& machine, const World& world, bool speak, std::string& error);
// The script tables the file gives, rebuilt where they differ from the game's.
bool write_scripts(Journal& machine, const World& world, std::string& error);
// Missions, spawn lists, zones, positions and waypoints patched in place; records the file gives
// twice, or over each other, must read back as given.
bool patch_records(RecordWrite& w);
// Words a line wrote into another record pass that record's checks: position words, zone count
// words, spawn templates and list ends.
bool check_words_in_other_records(const RecordWrite& w);
// Every route the game follows ends where the game's own route from that record ended.
bool check_route_ends(const RecordWrite& w);
// The dump of `written` bounds every route where the game's dump bounded it.
bool check_dump_bounds(const RecordWrite& w, const World& written);
// Each level leads to one of the game's lists and each walk a set-up makes ends where it ended, and
// a changed level block shows every spawn record it lies over; `speak` names the levels the game
// itself cannot walk on standard error.
bool check_levels(const RecordWrite& w, const World& written, bool speak);

// What a file's write leaves for the read back: the game as memory held it once the maps and
// scripts were written (the records not yet), the journal's mark there, the line that stored each
// word and the world as the written memory decodes.
struct Written {
    World game;
    size_t records = 0;
    Stores stores;
    World world;
};

// The whole world written, validated, into the game, as apply does but for its extra spawns.
bool write_world(Journal& machine, const World& world, const GameWalks& before, bool speak, Written& out,
                 std::string& error);
// The records of `world` written over `game`, which memory holds, and every check after them; `stores`
// gets the line that stored each word, `written` the world as the written memory decodes.
bool write_records(Journal& machine, const World& world, const World& game, const GameWalks& before, bool speak,
                   Stores& stores, World& written, std::string& error);
// The written world reads back: the records of its dump, given to the game's own records with the
// file's maps and scripts in place, apply and dump the same.
bool reads_back(Journal& journal, const World& world, const GameWalks& before, const Written& out, std::string& error);

}  // namespace world
