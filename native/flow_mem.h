#pragma once
// Short names for the game-memory accesses of the flow natives: every access goes through the
// machine's bus (24-bit addresses, big-endian), as the game's own instructions would.
#include <cstdint>

#include "native/native.h"

namespace native::flow_mem {

inline uint8_t rd8(uint32_t a) { return g_machine->read8(a); }
inline int8_t rds8(uint32_t a) { return int8_t(g_machine->read8(a)); }
inline uint16_t rd16(uint32_t a) { return g_machine->read16(a); }
inline int16_t rds16(uint32_t a) { return int16_t(g_machine->read16(a)); }
inline uint32_t rd32(uint32_t a) { return g_machine->read32(a); }
inline void wb(uint32_t a, uint32_t v) { g_machine->write8(a, uint8_t(v)); }
inline void ww(uint32_t a, uint32_t v) { g_machine->write16(a, uint16_t(v)); }
inline void wl(uint32_t a, uint32_t v) { g_machine->write32(a, v); }

}  // namespace native::flow_mem
