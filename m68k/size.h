#pragma once
// Size traits: N is the operand size in bytes (1, 2 or 4).
#include <cstdint>

#include "m68k/inline.h"

namespace m68k {

template <int N>
constexpr uint32_t kMask = N == 1   ? 0xFFu
                           : N == 2 ? 0xFFFFu
                                    : 0xFFFFFFFFu;
template <int N>
constexpr int kBits = N * 8;

// Sign-extends the low N bytes of v to 32 bits.
template <int N>
constexpr M68K_INLINE uint32_t sext(uint32_t v) {
    if constexpr (N == 1) return uint32_t(int32_t(int8_t(uint8_t(v))));
    else if constexpr (N == 2) return uint32_t(int32_t(int16_t(uint16_t(v))));
    else return v;
}
// Bit (N*8-1) of v as 0 or 1.
template <int N>
constexpr M68K_INLINE uint8_t msb(uint32_t v) {
    return uint8_t((v >> (N * 8 - 1)) & 1);
}

// Replaces the low N bytes of a register. The register is always stored whole: a byte or
// word store followed by the next instruction's 32-bit load of the same register would
// miss store-to-load forwarding, so the compiler must not narrow the store (a relaxed
// atomic store is a plain move that it keeps at full width).
template <int N>
M68K_INLINE void set_low(uint32_t& r, uint32_t v) {
    const uint32_t merged = N == 4 ? v : (r & ~kMask<N>) | (v & kMask<N>);
    __atomic_store_n(&r, merged, __ATOMIC_RELAXED);
}

}  // namespace m68k
