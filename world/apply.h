#pragma once
// The world database's write-back library: an edited world written into the booted game before it
// runs, and the extra spawns it keeps for the mission set-up. Unlike the data library
// (world/world.h) it works on the machine.
#include <cstdint>
#include <string>
#include <vector>

#include "world/world.h"

namespace amiga {
class Machine;
}

namespace world {

// Validates, then writes the world into the booted game; nothing is rolled back on failure.
bool apply(amiga::Machine& machine, const World& world, std::string& error);

// The extra spawns of the last applied world and the 16-byte spawn record reserved for them in game
// memory (0 until one is reserved). They last for the whole run; no save state holds them.
struct KeptSpawns {
    std::vector<ExtraSpawn> extras;
    uint32_t record = 0;
};
// The mission set-up native creates them at the end of every set-up from the mission table.
const KeptSpawns& kept_spawns();
// Whether the extra belongs to the set-up of `current` (the byte current_mission): mission 0 to
// every one, mission 10 to the special set-ups $7E and $7F, which use its list.
bool spawns_in(const ExtraSpawn& extra, uint8_t current);

}  // namespace world
