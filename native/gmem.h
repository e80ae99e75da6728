#pragma once
// Game-memory access for natives: big-endian reads and writes through the machine's bus at
// 24-bit addresses, with the signedness the game's code gives each width.
#include <cstdint>

#include "native/native.h"

namespace native::gmem {

inline uint32_t u8(uint32_t a) { return g_machine->read8(a & 0xFFFFFF); }
inline uint32_t u16(uint32_t a) { return g_machine->read16(a & 0xFFFFFF); }
inline uint32_t u32(uint32_t a) { return g_machine->read32(a & 0xFFFFFF); }
inline int32_t s8(uint32_t a) { return int8_t(g_machine->read8(a & 0xFFFFFF)); }
inline int32_t s16(uint32_t a) { return int16_t(g_machine->read16(a & 0xFFFFFF)); }
inline int32_t s32(uint32_t a) { return int32_t(g_machine->read32(a & 0xFFFFFF)); }
inline void w8(uint32_t a, uint32_t v) { g_machine->write8(a & 0xFFFFFF, uint8_t(v)); }
inline void w16(uint32_t a, uint32_t v) { g_machine->write16(a & 0xFFFFFF, uint16_t(v)); }
inline void w32(uint32_t a, uint32_t v) { g_machine->write32(a & 0xFFFFFF, v); }
inline void set8(uint32_t a, uint32_t bits) { w8(a, u8(a) | bits); }
inline void clr8(uint32_t a, uint32_t bits) { w8(a, u8(a) & ~bits); }
inline void set16(uint32_t a, uint32_t bits) { w16(a, u16(a) | bits); }
inline void clr16(uint32_t a, uint32_t bits) { w16(a, u16(a) & ~bits); }

}  // namespace native::gmem
