// The extra spawns of the applied world, kept for the mission set-up native, which creates them
// through the game's own spawn routine as if they were further entries of the mission's spawn list.
#include "world/apply.h"
#include "world/internal.h"

namespace world {

KeptSpawns g_kept;

const KeptSpawns& kept_spawns() { return g_kept; }

// Mission 10's list serves the special set-ups $7E and $7F; no set-up ever has the value 10.
bool spawns_in(const ExtraSpawn& extra, uint8_t current) {
    if (extra.mission == 0 || extra.mission == current) return true;
    return extra.mission == kMissions && (current == 0x7E || current == 0x7F);
}

}  // namespace world
