#pragma once
// Arithmetic kernels shared by several instruction groups: the two-operand ALU, decimal
// addition and subtraction, and the single-operand NEGX, NEG and NOT. Flags are computed
// with bit formulas on the operands and the result.
#include "m68k/flags.h"

namespace m68k {

enum class Alu { Or, And, Sub, Add, Eor, Cmp };

// d op s; sets the flags and returns the masked result (CMP: the difference, not stored).
template <int N>
M68K_INLINE uint32_t alu(Cpu& c, Alu kind, uint32_t s, uint32_t d) {
    // clang-format off
    uint32_t r;
    switch (kind) {
    case Alu::Or: r = d | s; flags_logic<N>(c, r); return r;
    case Alu::And: r = d & s; flags_logic<N>(c, r); return r;
    case Alu::Eor: r = d ^ s; flags_logic<N>(c, r); return r;
    case Alu::Add:
        r = (d + s) & kMask<N>;
        flags_add<N>(c, s, d, r, true);
        return r;
    case Alu::Sub:
        r = (d - s) & kMask<N>;
        flags_sub<N>(c, s, d, r, true);
        return r;
    default:
        r = (d - s) & kMask<N>;
        flags_sub<N>(c, s, d, r);
        return r;
    }
    // clang-format on
}

// Decimal s + d + X. The low digit is corrected when it exceeds 9 or carried; the high
// digit when the plain sum reaches 0x9A. Z is only ever cleared.
M68K_INLINE uint32_t bcd_add(Cpu& c, uint32_t s, uint32_t d) {
    const uint32_t sum = s + d + c.x;
    uint32_t corr = sum;
    if ((sum & 0xF) > 9 || (s & 0xF) + (d & 0xF) + c.x > 15) corr += 6;
    if (sum >= 0x9A) corr += 0x60;
    const uint32_t r = corr & 0xFF;
    c.c = c.x = corr > 0xFF;
    c.n = msb<1>(r);
    c.v = msb<1>(corr & ~sum);
    if (r) c.z = 0;
    return r;
}

// Decimal d - s - X, corrected by the borrows out of bits 3 and 7. Z is only ever cleared.
M68K_INLINE uint32_t bcd_sub(Cpu& c, uint32_t s, uint32_t d) {
    const uint32_t diff = d - s - c.x;
    const uint32_t borrows = (s & ~d) | (diff & ~d) | (s & diff);
    uint32_t corr = diff;
    if (borrows & 0x08) corr -= 6;
    if (borrows & 0x80) corr -= 0x60;
    const uint32_t r = corr & 0xFF;
    c.c = c.x = msb<1>(borrows | (corr & ~diff));
    c.n = msb<1>(r);
    c.v = msb<1>(diff & ~corr);
    if (r) c.z = 0;
    return r;
}

template <int N>
M68K_INLINE uint32_t negx(Cpu& c, uint32_t v) {
    const uint32_t r = (0 - v - c.x) & kMask<N>;
    c.n = msb<N>(r);
    if (r) c.z = 0;
    c.v = msb<N>(v & r);
    c.c = c.x = msb<N>(v | r);
    return r;
}

template <int N>
M68K_INLINE uint32_t neg(Cpu& c, uint32_t v) {
    const uint32_t r = (0 - v) & kMask<N>;
    c.n = msb<N>(r);
    c.z = r == 0;
    c.v = msb<N>(v & r);
    c.c = c.x = r != 0;
    return r;
}

}  // namespace m68k
