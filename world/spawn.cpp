// The extra spawns of the applied world, created at the end of every mission set-up through the
// game's own spawn routine, as if they were further entries of the mission's spawn list.
#include "amiga/machine.h"
#include "native/game.h"
#include "native/native.h"
#include "world/internal.h"
#include "world/world.h"

namespace world {

namespace {

// Mission 10's list serves the special set-ups $7E and $7F; no set-up ever has the value 10.
bool mission_matches(int32_t mission, uint8_t current) {
    if (mission == 0 || mission == current) return true;
    return mission == kMissions && (current == 0x7E || current == 0x7F);
}

}  // namespace

void spawn_extras() {
    // No record: the apply that kept these extras failed, and the game does not run.
    if (g_extras.empty() || g_entry == 0 || !native::g_machine) return;
    amiga::Machine& m = *native::g_machine;
    const uint8_t current = m.read8(native::game::current_mission.addr);
    // Route 1's first waypoint record carries each extra's position while it is created.
    const uint32_t record = game::position_table + m.read16(game::position_table + 2);
    for (const ExtraSpawn& e : g_extras) {
        if (!mission_matches(e.mission, current)) continue;
        uint16_t saved[5];
        for (uint32_t i = 0; i < 5; ++i) saved[i] = m.read16(record + 2 * i);
        const uint16_t place[5] = {uint16_t(e.cx), uint16_t(e.cz), uint16_t(e.ox), uint16_t(e.oz), uint16_t(e.h)};
        for (uint32_t i = 0; i < 5; ++i) m.write16(record + 2 * i, place[i]);
        const uint16_t spawn[6] = {e.tmpl, e.kind, e.slot, 2, e.flags, 0xFFFF};
        for (uint32_t i = 0; i < 6; ++i) m.write16(g_entry + 2 * i, spawn[i]);
        m.cpu.a[2] = g_entry;
        native::call_c(native::game::spawn_object_3d2ea);
        for (uint32_t i = 0; i < 5; ++i) m.write16(record + 2 * i, saved[i]);
    }
}

}  // namespace world
