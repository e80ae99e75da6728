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
inline int8_t rds8(uint32_t a) { return int8_t(g_machine->read8(a)); }
inline int16_t rds16(uint32_t a) { return int16_t(g_machine->read16(a)); }
inline void wb(uint32_t a, uint32_t v) { w8(a, v); }
inline void ww(uint32_t a, uint32_t v) { w16(a, v); }
inline void wl(uint32_t a, uint32_t v) { w32(a, v); }
inline uint32_t call(uint32_t addr, std::initializer_list<uint32_t> args = {}) { return call_c(addr, args); }

// The same reads widened to 32 bits, unsigned or with the sign the game's code gives each width,
// and bit sets and clears.
inline uint32_t u8(uint32_t a) { return g_machine->read8(a); }
inline uint32_t u16(uint32_t a) { return g_machine->read16(a); }
inline uint32_t u32(uint32_t a) { return g_machine->read32(a); }
inline int32_t s8(uint32_t a) { return int8_t(g_machine->read8(a)); }
inline int32_t s16(uint32_t a) { return int16_t(g_machine->read16(a)); }
inline int32_t s32(uint32_t a) { return int32_t(g_machine->read32(a)); }
inline void set8(uint32_t a, uint32_t bits) { w8(a, u8(a) | bits); }
inline void clr8(uint32_t a, uint32_t bits) { w8(a, u8(a) & ~bits); }
inline void set16(uint32_t a, uint32_t bits) { w16(a, u16(a) | bits); }
inline void clr16(uint32_t a, uint32_t bits) { w16(a, u16(a) & ~bits); }

}  // namespace native::gmem
