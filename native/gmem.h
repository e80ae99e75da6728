#pragma once
// Short accessors of game memory for the natives, all through the machine's bus (24-bit
// addresses, big-endian), and the call of a game routine by address.
#include <cstdint>
#include <initializer_list>

#include "native/native.h"

namespace native::gmem {

inline uint8_t rd8(uint32_t a) { return g_machine->read8(a); }
inline uint16_t rd16(uint32_t a) { return g_machine->read16(a); }
inline uint32_t rd32(uint32_t a) { return g_machine->read32(a); }
inline void w8(uint32_t a, uint32_t v) { g_machine->write8(a, uint8_t(v)); }
inline void w16(uint32_t a, uint32_t v) { g_machine->write16(a, uint16_t(v)); }
inline void w32(uint32_t a, uint32_t v) { g_machine->write32(a, v); }
inline uint32_t call(uint32_t addr, std::initializer_list<uint32_t> args = {}) { return call_c(addr, args); }

}  // namespace native::gmem
