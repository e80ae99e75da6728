#pragma once
// Helpers the world database's files share; not part of its interface.
#include <cstdint>
#include <string>
#include <vector>

#include "world/world.h"

namespace world {

// object_units without the wrap to 32 bits.
void object_units64(MapId map, const Cell& cell, const Object& object, int64_t& x, int64_t& z);
// The second half of decode: missions, spawn lists, zones, positions, waypoints, templates.
void decode_missions(const Mem& mem, World& world);

// The extra spawns of the last applied world and the 16-byte spawn record reserved for them.
extern std::vector<ExtraSpawn> g_extras;
extern uint32_t g_entry;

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

}  // namespace world
