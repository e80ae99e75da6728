#pragma once
// Condition codes: the flag formulas shared by the instruction groups and the sixteen
// conditions of Bcc, DBcc and Scc.
#include <cstdint>

#include "m68k/cpu.h"
#include "m68k/size.h"

namespace m68k {

// Flag bytes are stored one by one: merged by the compiler into one unaligned store
// across X, N, Z and V they would cost more than the separate byte stores.
M68K_INLINE void put(uint8_t& flag, uint32_t v) { __atomic_store_n(&flag, uint8_t(v), __ATOMIC_RELAXED); }

// N, Z from the result; V and C cleared (logic operations, moves, tests).
template <int N>
M68K_INLINE void flags_logic(Cpu& c, uint32_t r) {
    put(c.n, msb<N>(r));
    put(c.z, (r & kMask<N>) == 0);
    put(c.v, 0);
    put(c.c, 0);
}
// d + s (+ carry) = r: carry and overflow; X takes the carry when `extend`.
template <int N>
M68K_INLINE void flags_add(Cpu& c, uint32_t s, uint32_t d, uint32_t r, bool extend = false) {
    const uint8_t carry = msb<N>((s & d) | (~r & (s | d)));
    put(c.n, msb<N>(r));
    put(c.z, (r & kMask<N>) == 0);
    put(c.v, msb<N>((s ^ r) & (d ^ r)));
    put(c.c, carry);
    if (extend) put(c.x, carry);
}
// d - s (- borrow) = r: borrow and overflow; X takes the borrow when `extend`.
template <int N>
M68K_INLINE void flags_sub(Cpu& c, uint32_t s, uint32_t d, uint32_t r, bool extend = false) {
    const uint8_t borrow = msb<N>((s & ~d) | (r & ~d) | (s & r));
    put(c.n, msb<N>(r));
    put(c.z, (r & kMask<N>) == 0);
    put(c.v, msb<N>((s ^ d) & (r ^ d)));
    put(c.c, borrow);
    if (extend) put(c.x, borrow);
}

// Condition codes 0..15 (T, F, HI, LS, CC, CS, NE, EQ, VC, VS, PL, MI, GE, LT, GT, LE).
M68K_INLINE bool cond(const Cpu& c, int cc) {
    switch (cc) {
    case 0: return true;
    case 1: return false;
    case 2: return !c.c && !c.z;
    case 3: return c.c || c.z;
    case 4: return !c.c;
    case 5: return c.c;
    case 6: return !c.z;
    case 7: return c.z;
    case 8: return !c.v;
    case 9: return c.v;
    case 10: return !c.n;
    case 11: return c.n;
    case 12: return c.n == c.v;
    case 13: return c.n != c.v;
    case 14: return !c.z && c.n == c.v;
    default: return c.z || c.n != c.v;
    }
}

}  // namespace m68k
