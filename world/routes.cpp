// Routes once a file is written. The game follows a route from its first record to the first record
// whose cell x is negative, and knows no other bound; the dump shows a route up to the first record
// that reaches into other data it finds. A word the file writes can move either end, from any
// position word, moved or kept.
#include <algorithm>
#include <optional>
#include <string>

#include "world/writer.h"

namespace world {

namespace {

// Where the game's walk of the route whose first record lies `offset` bytes on from the position
// table ends: on the first record whose cell x is negative, record after record (the game knows
// no other bound); none before the end of the level-block hunk.
std::optional<uint32_t> route_end(const Mem& mem, uint16_t offset) {
    for (uint64_t a = uint64_t(game::position_table) + offset; a + 2 <= game::level_block_end; a += kWaypointSize)
        if (mem.w(uint32_t(a)) & 0x8000) return uint32_t(a);
    return std::nullopt;
}

// The later of two lines.
SourceLine latest(SourceLine a, const SourceLine* b) { return b && b->value > a.value ? *b : a; }

// The line that took the last entry away from the game's level block at `list`: the latest that
// stored the offset word of an entry that used it.
SourceLine took_block_away(const RecordWrite& w, uint32_t list) {
    SourceLine line;
    for (const MissionEntry& e : w.game.missions)
        if (e.list == list) line = latest(line, w.stored(mission_record(e.mission, e.variant)));
    return line;
}

// The line that led the last level away from the game's list at `list`: the latest that stored
// the word of a level that led there, or else its entry's offset word.
SourceLine took_list_away(const RecordWrite& w, const Mem& mem, uint32_t list) {
    SourceLine line;
    for (int m = 1; m <= kMissions; ++m)
        for (int v = 0; v < kVariants; ++v)
            for (int lv = 0; lv < 4; ++lv) {
                if (w.before.lists[size_t(m - 1)][size_t(v)][size_t(lv)] != list) continue;
                const uint32_t record = mission_record(m, v);
                const SourceLine* by = w.stored(by_offset(mem, game::mission_table, record) + 2 * uint32_t(lv));
                line = latest(line, by ? by : w.stored(record));
            }
    return line;
}

}  // namespace

// Every route as the game follows it, from every position word once the file is written: it ends
// where the game's route from the same record ended over the game's own data, unless the file's
// own waypoint records end it sooner.
bool check_route_ends(const RecordWrite& w) {
    const ByteReader read = w.machine.reader();
    const Mem mem{read}, game_routes{w.before.routes};
    for (int p = 0; p < kPositions; ++p) {
        const uint16_t first = mem.w(game::position_table + 2 * uint32_t(p));
        if (!first) continue;
        const std::optional<uint32_t> was = route_end(game_routes, first), now = route_end(mem, first);
        if (!was || now == was) continue;
        // A `wp` line that makes a word of the route negative before its end ends it sooner, which
        // the dump shows: the file's own edit of a route laid across one of its records. A `wp` line
        // that takes the end word away is refused like any other: the dump may stop the route at the
        // next record it finds and show nothing of what the game follows on.
        const StoredBy* at_now = now ? stored_over(w.stores, *now) : nullptr;
        if (now && *now < *was && at_now && at_now->waypoint) continue;
        const std::string route = "route " + std::to_string(p);
        if (now && *now < *was)
            return w.fail(w.cause(*now), route + ": the file moves its end from $" + hex(*was) + " to $" + hex(*now));
        return w.fail(w.cause(*was), route + ": the file takes away its end at $" + hex(*was));
    }
    return true;
}

// The dump bounds a route by the records the decoder finds (route_bounds): a list or level block
// that bounded a route in the game's dump and that no level or entry uses once the file is written
// would let the next dump run the route on, into records that the game's own dump has none of.
// The message carries the line that took the last user away.
bool check_dump_bounds(const RecordWrite& w, const World& written) {
    const ByteReader read = w.machine.reader();
    const Mem mem{read}, game_routes{w.before.routes};
    const Ranges game_bounds = route_bounds(w.game), now_bounds = route_bounds(written);
    for (int p = 0; p < kPositions; ++p) {
        const uint16_t first = written.positions[size_t(p)];
        if (!first) continue;
        const auto none = [](uint32_t) {};
        const uint32_t was = decoder_route(game_routes, game_bounds, first, none);
        if (decoder_route(mem, now_bounds, first, none) <= was) continue;
        const uint32_t s = game::position_table + was;
        const auto over = [s](uint32_t start, uint32_t end) { return s < end && start < s + kWaypointSize; };
        const std::string route = "route " + std::to_string(p) + ": the dump bounds it by ";
        for (const MissionEntry& user : w.game.missions) {
            if (!over(user.list, user.list + 8) ||
                std::any_of(written.missions.begin(), written.missions.end(),
                            [&](const MissionEntry& e) { return e.list == user.list; }))
                continue;
            return w.fail(took_block_away(w, user.list), route + "the level block $" + hex(user.list) +
                                                             ", which no entry uses once the file is written");
        }
        for (const SpawnList& l : w.game.spawn_lists) {
            const uint32_t end = l.address + kSpawnRecordSize * uint32_t(l.spawns.size()) + 2;
            if (!over(l.address, end) || list_at(written.spawn_lists, l.address)) continue;
            return w.fail(took_list_away(w, mem, l.address),
                          route + "spawns $" + hex(l.address) + ", which no level leads to once the file is written");
        }
    }
    return true;
}

}  // namespace world
