#pragma once
// Helpers the world database's files share; not part of its interface.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "world/world.h"

namespace world {

// object_units without the wrap to 32 bits.
void object_units64(MapId map, const Cell& cell, const Object& object, int64_t& x, int64_t& z);
// The second half of decode: missions, spawn lists, zones, positions, waypoints, templates.
void decode_missions(const Mem& mem, World& world);

// The text to_text writes from the missions' section on (the missions, spawn lists, positions,
// waypoints, zones, extra spawns and templates), and the number of its first line in the whole text.
std::string records_text(const World& world);
int records_line(const World& world);

// Half-open byte ranges [start, end) of game memory.
using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;
// What the decoder bounds routes by, from a world it decoded (its missions, spawn lists and zones):
// the position table, the zone table with its end word, the mission table, every variant's level
// block, every spawn list with its end word and every zone record.
Ranges route_bounds(const World& world);
// The decoder's walk of the route whose first record lies `offset` bytes on from the position
// table: record after record until one would end past the level-block hunk, has a negative cell x
// or reaches into `bounds`. Calls visit(offset) for each record of the route and returns the
// offset of the record it stopped at. The game itself reads on to the first negative cell x.
template <class Visit>
uint32_t decoder_route(const Mem& mem, const Ranges& bounds, uint32_t offset, Visit&& visit) {
    for (;; offset += kWaypointSize) {
        const uint32_t s = game::position_table + offset;
        if (uint64_t(s) + kWaypointSize > game::level_block_end || (mem.w(s) & 0x8000)) return offset;
        for (const auto& [start, end] : bounds)
            if (s < end && start < s + kWaypointSize) return offset;
        visit(offset);
    }
}

// A mission variant's record in the mission table: the signed offset word of its level block
// from the table, then its spawn limit.
constexpr uint32_t mission_record(int mission, int variant) {
    return game::mission_table + kMissionRecordSize * uint32_t(mission - 1) + 4 * uint32_t(variant);
}
// Where the signed offset word at `at` leads from `base`.
inline uint32_t by_offset(const Mem& mem, uint32_t base, uint32_t at) {
    return base + uint32_t(int32_t(int16_t(mem.w(at))));
}

// The extra spawns of the last applied world (world/spawn.cpp), which apply replaces.
struct KeptSpawns;
extern KeptSpawns g_kept;

// A game address in messages and text: lower-case hex, no leading zeros.
inline std::string hex(uint32_t v) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    do {
        s.insert(s.begin(), digits[v & 15]);
        v >>= 4;
    } while (v);
    return s;
}

// Where a message's record was written: "FILE: line N: ", "line N: " for text read without a file,
// nothing for a record that was not read from text.
inline std::string where(const World& world, SourceLine line) {
    if (line.value <= 0) return {};
    const std::string at = "line " + std::to_string(line.value) + ": ";
    return world.file.value.empty() ? at : world.file.value + ": " + at;
}

// The cells of one of the game's maps by place, to tell the cells a text gives exactly as the game
// stores them (the same objects in the same order). Those are written back byte for byte and
// counted as the game's scene build counts them; the game's first cell at a place counts.
class GameCells {
public:
    explicit GameCells(const std::vector<Cell>& cells) {
        for (const Cell& c : cells) by_place_.emplace(std::make_pair(c.x, c.z), &c);
    }
    const Cell* find(int32_t x, int32_t z) const {
        const auto it = by_place_.find({x, z});
        return it == by_place_.end() ? nullptr : it->second;
    }
    bool kept(const Cell& cell) const {
        const Cell* own = find(cell.x, cell.z);
        return own && own->objects == cell.objects;
    }

private:
    std::map<std::pair<int32_t, int32_t>, const Cell*> by_place_;
};

}  // namespace world
