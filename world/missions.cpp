// Reading what the mission set-up uses: the mission table with its level blocks, the spawn lists
// they lead to, the zones, the position table with the routes' waypoint records and the scenario
// templates. The game keeps no directory of its spawn lists or waypoints: they are found by the
// pointers the game follows, and routes are bounded by everything else found.
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "world/internal.h"
#include "world/world.h"

namespace world {

namespace {

Spawn read_spawn(const Mem& mem, uint32_t a) {
    return Spawn{mem.w(a), mem.w(a + 2), mem.w(a + 4), mem.w(a + 6), mem.w(a + 8)};
}

}  // namespace

Ranges route_bounds(const World& world) {
    Ranges known;
    known.emplace_back(game::position_table, game::position_table + 2 * kPositions);
    known.emplace_back(game::zone_table, game::zone_table + 2 + 4 * uint32_t(world.zones.size()));
    known.emplace_back(game::mission_table, kMissionTableEnd);
    for (const MissionEntry& e : world.missions) known.emplace_back(e.list, e.list + 8);
    for (const SpawnList& l : world.spawn_lists)
        known.emplace_back(l.address, l.address + kSpawnRecordSize * uint32_t(l.spawns.size()) + 2);
    for (const Zone& z : world.zones)
        known.emplace_back(z.address, z.address + 10 + kSpawnRecordSize * uint32_t(z.spawns.size()));
    return known;
}

void decode_missions(const Mem& mem, World& world) {
    std::map<uint32_t, std::string> names;
    for (int m = 1; m <= kMissions; ++m)
        for (int v = 0; v < kVariants; ++v) {
            const uint32_t r = mission_record(m, v);
            MissionEntry e;
            e.mission = m;
            e.variant = v;
            e.list = by_offset(mem, game::mission_table, r);
            e.max = int16_t(mem.w(r + 2));
            for (int l = 0; l < 4; ++l) {
                e.levels[l] = int16_t(mem.w(e.list + 2 * uint32_t(l)));
                std::string& name = names[e.list + uint32_t(int32_t(e.levels[l]))];
                if (!name.empty()) name += ' ';
                for (const std::string& part : {std::string("m"), std::to_string(m), std::string("v"),
                                                std::to_string(v), std::string("l"), std::to_string(l)})
                    name += part;
            }
            world.missions.push_back(e);
        }

    for (auto& [address, name] : names) {
        SpawnList list;
        list.address = address;
        uint32_t a = address;
        while (list.spawns.size() < size_t(kMaxSpawnsPerList) && !(mem.w(a) & 0x8000)) {
            list.spawns.push_back(read_spawn(mem, a));
            a += kSpawnRecordSize;
        }
        list.name = std::move(name);
        world.spawn_lists.push_back(std::move(list));
    }

    int zones = 0;
    for (; zones < kMaxZones; ++zones) {
        const uint32_t entry = game::zone_table + 4 * uint32_t(zones);
        if (mem.w(entry) & 0x8000) break;
        Zone z;
        z.address = mem.l(entry);
        z.x1 = int16_t(mem.w(z.address));
        z.x2 = int16_t(mem.w(z.address + 2));
        z.z1 = int16_t(mem.w(z.address + 4));
        z.z2 = int16_t(mem.w(z.address + 6));
        const int16_t n = int16_t(mem.w(z.address + 8));
        for (int k = 0; k < n; ++k)
            z.spawns.push_back(read_spawn(mem, z.address + 10 + kSpawnRecordSize * uint32_t(k)));
        world.zones.push_back(std::move(z));
    }

    // The ranges are taken once, before the routes are followed: records found as waypoints bound
    // no later route, and a record an earlier route passed is kept once.
    const Ranges known = route_bounds(world);
    std::map<uint16_t, Waypoint> waypoints;
    for (int i = 0; i < kPositions; ++i) {
        const uint16_t w = mem.w(game::position_table + 2 * uint32_t(i));
        world.positions.push_back(w);
        if (w == 0) continue;
        decoder_route(mem, known, w, [&](uint32_t offset) {
            // Offsets stay below $3E6E0 - $3DDC8, so they fit the record's 16 bits.
            const uint32_t s = game::position_table + offset;
            waypoints.try_emplace(uint16_t(offset),
                                  Waypoint{uint16_t(offset), int16_t(mem.w(s)), int16_t(mem.w(s + 2)),
                                           int16_t(mem.w(s + 4)), int16_t(mem.w(s + 6)), int16_t(mem.w(s + 8))});
        });
    }
    for (const auto& [offset, wp] : waypoints) world.waypoints.push_back(wp);

    for (int j = 0; j < kScenarioSlots; ++j) {
        const uint32_t a = game::scenario_object_table + kTemplateSize * uint32_t(j);
        world.templates.push_back(Template{mem.l(a), mem.l(a + 4), mem.l(a + 8), mem.l(a + 12), mem.l(a + 16)});
    }
}

}  // namespace world
