#pragma once
// Opcode fields, named after the bits they take, so a decode line reads like the encoding
// chart.
#include <cstdint>

#include "m68k/inline.h"

namespace m68k {

M68K_INLINE int bits0_2(uint16_t op) { return op & 7; }
M68K_INLINE int bits3_5(uint16_t op) { return (op >> 3) & 7; }
M68K_INLINE int bits6_7(uint16_t op) { return (op >> 6) & 3; }
M68K_INLINE int bits6_8(uint16_t op) { return (op >> 6) & 7; }
M68K_INLINE int bits9_11(uint16_t op) { return (op >> 9) & 7; }
M68K_INLINE int bits8_11(uint16_t op) { return (op >> 8) & 15; }
M68K_INLINE bool bit8(uint16_t op) { return (op >> 8) & 1; }

}  // namespace m68k
