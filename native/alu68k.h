#pragma once
// 68000 arithmetic for natives: what DIVS/DIVU, MULS/MULU, the shifts and rotates, NEG, ADD,
// SUB, EXT and the sized register writes leave, computed in uint32_t and int64_t so that no
// native meets C++ undefined behaviour (a quotient that does not fit, a shift by 32 or more, a
// signed overflow). Results and condition codes match the interpreter's instructions; a test
// runs every case on both. Pure arithmetic: nothing of the machine, so any reader of game data
// (the mesh viewer, the tools) computes as the natives do. The machine's stops on a zero divisor
// and the game's fatal stop are in native/stops.h.
//
//   alu68k::Div q = alu68k::divs_w(d0, divisor);   // q.value: the register after DIVS.W
//   if (q.by_zero) fatal_division("native math: division by zero at %06x\n");
//   d1 = alu68k::put<2>(d1, q.value);             // a word write keeps the high word
//
// Sizes are given in bytes (1, 2, 4) as the instruction's .b, .w, .l.
#include <cstdint>

#include "m68k/size.h"

namespace native {

namespace alu68k {

using m68k::kBits;
using m68k::kMask;
using m68k::msb;
using m68k::sext;  // the low N bytes sign-extended to a long

// The condition codes an operation leaves, one 0/1 byte each, as m68k::Cpu keeps them.
struct Ccr {
    uint8_t x = 0, n = 0, z = 0, v = 0, c = 0;
};

constexpr int32_t sext_w(uint32_t v) { return int32_t(sext<2>(v)); }
constexpr int32_t sext_b(uint32_t v) { return int32_t(sext<1>(v)); }
// Two's complement of a long as a signed value, without an int32 overflow.
constexpr int32_t as_signed(uint32_t v) { return int32_t(v); }

// A .b or .w write into a data register: the bits above the size stay.
template <int N>
constexpr uint32_t put(uint32_t reg, uint32_t value) {
    return (reg & ~kMask<N>) | (value & kMask<N>);
}

// N and Z from the value of size N, V and C cleared, X left: TST, MOVE, AND and the like; on
// anything that keeps the codes as bytes n, z, v, c (Ccr, the processor).
template <int N, class Flags>
inline void set_nz(Flags& f, uint32_t value) {
    f.n = uint8_t(msb<N>(value));
    f.z = (value & kMask<N>) == 0;
    f.v = 0;
    f.c = 0;
}

// ---- division and multiplication ---------------------------------------------------------------

// A DIVS.W/DIVU.W: `value` is the destination register afterwards ((remainder << 16) |
// quotient, or the old register on overflow and for a zero divisor, where the 68000 traps).
struct Div {
    uint32_t value;
    bool overflow;
    bool by_zero;
};

// Flags as the interpreter leaves them: overflow sets V and N, clears Z and C; a quotient that
// fits gives N and Z from its word; C is always cleared, X never changes.
inline Div divu_w(uint32_t dn, uint32_t divisor, Ccr* f = nullptr) {
    const uint32_t d = divisor & 0xFFFF;
    if (d == 0) {
        if (f) f->c = 0;
        return {dn, false, true};
    }
    const uint32_t q = dn / d, r = dn % d;
    if (q > 0xFFFF) {
        if (f) f->v = 1, f->n = 1, f->z = 0, f->c = 0;
        return {dn, true, false};
    }
    if (f) set_nz<2>(*f, q);
    return {(r << 16) | q, false, false};
}

inline Div divs_w(uint32_t dn, uint32_t divisor, Ccr* f = nullptr) {
    const int64_t d = sext_w(divisor);
    if (d == 0) {
        if (f) f->c = 0;
        return {dn, false, true};
    }
    const int64_t n = as_signed(dn);
    const int64_t q = n / d, r = n % d;  // C++ truncates toward zero, the remainder takes the dividend's sign
    if (q < -32768 || q > 32767) {
        if (f) f->v = 1, f->n = 1, f->z = 0, f->c = 0;
        return {dn, true, false};
    }
    const uint32_t qw = uint32_t(q) & 0xFFFF;
    if (f) set_nz<2>(*f, qw);
    return {((uint32_t(r) & 0xFFFF) << 16) | qw, false, false};
}

// MULU.W/MULS.W: the 32-bit product of the low words; N and Z from the long, V = C = 0.
inline uint32_t mulu_w(uint32_t a, uint32_t b, Ccr* f = nullptr) {
    const uint32_t r = (a & 0xFFFF) * (b & 0xFFFF);
    if (f) set_nz<4>(*f, r);
    return r;
}
inline uint32_t muls_w(uint32_t a, uint32_t b, Ccr* f = nullptr) {
    const uint32_t r = uint32_t(int64_t(sext_w(a)) * int64_t(sext_w(b)));
    if (f) set_nz<4>(*f, r);
    return r;
}
// A 32-bit product that wraps as the 68000's adds of partial products do.
constexpr uint32_t mul32(uint32_t a, uint32_t b) { return uint32_t(uint64_t(a) * uint64_t(b)); }

// ---- shifts and rotates ------------------------------------------------------------------------

// Count rules: a count from a register is taken modulo 64 (the caller passes the register); an
// immediate count is 1..8. Every result is of size N; the bits above it are not returned.

// The codes every shift and rotate leaves: C the last bit moved out (0 for a count of 0), X the
// same for the shifts (left alone by a count of 0 and by the rotates), V as the verb found it,
// N and Z from the result.
template <int N>
inline void shift_flags(Ccr* f, unsigned cnt, uint8_t out, uint8_t v, uint64_t r, bool sets_x = true) {
    if (!f) return;
    f->v = v;
    f->c = cnt == 0 ? 0 : out;
    if (sets_x && cnt) f->x = out;
    f->n = uint8_t(msb<N>(uint32_t(r)));
    f->z = r == 0;
}

template <int N>
inline uint32_t asl(uint32_t v, uint32_t count, Ccr* f = nullptr) {
    constexpr int W = kBits<N>;
    constexpr uint64_t mask = kMask<N>;
    const unsigned cnt = count & 63;
    const uint64_t u = v & mask;
    const uint64_t r = cnt >= unsigned(W) ? 0 : (u << cnt) & mask;
    if (f) {
        const uint8_t out = cnt == 0 || cnt > unsigned(W) ? 0 : uint8_t((u >> (W - cnt)) & 1);
        // V: the sign bit changed at some step of the shift.
        uint8_t ov = 0;
        if (cnt >= unsigned(W)) {
            ov = u != 0;
        } else if (cnt) {
            const uint64_t top = mask & ~(mask >> (cnt + 1));
            const uint64_t t = u & top;
            ov = t != 0 && t != top;
        }
        shift_flags<N>(f, cnt, out, ov, r);
    }
    return uint32_t(r);
}

template <int N>
inline uint32_t asr(uint32_t v, uint32_t count, Ccr* f = nullptr) {
    constexpr int W = kBits<N>;
    constexpr uint64_t mask = kMask<N>;
    const unsigned cnt = count & 63;
    const int64_t sv = int64_t(int32_t(sext<N>(v)));
    uint64_t r;
    uint8_t c = 0;
    if (cnt == 0) {
        r = uint64_t(sv) & mask;
    } else if (cnt >= unsigned(W)) {
        r = sv < 0 ? mask : 0;
        c = sv < 0;
    } else {
        r = uint64_t(sv >> cnt) & mask;
        c = uint8_t((sv >> (cnt - 1)) & 1);
    }
    shift_flags<N>(f, cnt, c, 0, r);
    return uint32_t(r);
}

template <int N>
inline uint32_t lsl(uint32_t v, uint32_t count, Ccr* f = nullptr) {
    constexpr int W = kBits<N>;
    constexpr uint64_t mask = kMask<N>;
    const unsigned cnt = count & 63;
    const uint64_t u = v & mask;
    const uint64_t r = cnt >= unsigned(W) ? 0 : (u << cnt) & mask;
    if (f) shift_flags<N>(f, cnt, cnt == 0 || cnt > unsigned(W) ? 0 : uint8_t((u >> (W - cnt)) & 1), 0, r);
    return uint32_t(r);
}

template <int N>
inline uint32_t lsr(uint32_t v, uint32_t count, Ccr* f = nullptr) {
    constexpr int W = kBits<N>;
    constexpr uint64_t mask = kMask<N>;
    const unsigned cnt = count & 63;
    const uint64_t u = v & mask;
    const uint64_t r = cnt >= unsigned(W) ? 0 : u >> cnt;
    if (f) shift_flags<N>(f, cnt, cnt == 0 || cnt > unsigned(W) ? 0 : uint8_t((u >> (cnt - 1)) & 1), 0, r);
    return uint32_t(r);
}

// ROL/ROR leave X alone; C is the last bit rotated out (0 for a count of 0).
template <int N>
inline uint32_t rol(uint32_t v, uint32_t count, Ccr* f = nullptr) {
    constexpr int W = kBits<N>;
    constexpr uint64_t mask = kMask<N>;
    const unsigned cnt = count & 63;
    const uint64_t u = v & mask;
    const unsigned k = cnt % W;
    const uint64_t r = k == 0 ? u : ((u << k) | (u >> (W - k))) & mask;
    shift_flags<N>(f, cnt, uint8_t(r & 1), 0, r, false);
    return uint32_t(r);
}

template <int N>
inline uint32_t ror(uint32_t v, uint32_t count, Ccr* f = nullptr) {
    constexpr int W = kBits<N>;
    constexpr uint64_t mask = kMask<N>;
    const unsigned cnt = count & 63;
    const uint64_t u = v & mask;
    const unsigned k = cnt % W;
    const uint64_t r = k == 0 ? u : ((u >> k) | (u << (W - k))) & mask;
    shift_flags<N>(f, cnt, uint8_t((r >> (W - 1)) & 1), 0, r, false);
    return uint32_t(r);
}

// Arithmetic right shift of a signed long by a register count (mod 64): the shape the game's
// fixed-point code uses most, as a plain value.
inline int32_t asr_l(int32_t v, uint32_t count) { return as_signed(asr<4>(uint32_t(v), count)); }
inline int32_t asr_w(uint32_t v, uint32_t count) { return sext_w(asr<2>(v, count)); }

// ---- negation, addition, subtraction -----------------------------------------------------------

template <int N>
inline uint32_t neg(uint32_t v, Ccr* f = nullptr) {
    const uint32_t r = (0u - v) & kMask<N>;
    if (f) {
        f->n = uint8_t(msb<N>(r));
        f->z = r == 0;
        f->v = uint8_t(msb<N>(v & r));
        f->c = f->x = r != 0;
    }
    return r;
}

// The absolute value as the game forms it, a TST and a BPL over a NEG: of the low word (the
// bits above cleared, $8000 stays $8000) or of the long ($80000000 stays).
constexpr uint32_t abs_w(uint32_t v) { return (v & 0x8000) ? (0u - v) & 0xFFFF : v & 0xFFFF; }
constexpr uint32_t abs_l(uint32_t v) { return int32_t(v) < 0 ? 0u - v : v; }

// d + s of size N with V (signed overflow), C and X (carry).
template <int N>
inline uint32_t add(uint32_t d, uint32_t s, Ccr* f = nullptr) {
    const uint32_t r = (d + s) & kMask<N>;
    if (f) {
        const uint32_t sm = msb<N>(s), dm = msb<N>(d), rm = msb<N>(r);
        f->n = uint8_t(rm);
        f->z = r == 0;
        f->v = uint8_t((sm == dm) && (rm != dm));
        f->c = f->x = uint8_t((sm & dm) | ((rm ^ 1) & (sm | dm)));
    }
    return r;
}

// d - s of size N with V, C and X (borrow).
template <int N>
inline uint32_t sub(uint32_t d, uint32_t s, Ccr* f = nullptr) {
    const uint32_t r = (d - s) & kMask<N>;
    if (f) {
        const uint32_t sm = msb<N>(s), dm = msb<N>(d), rm = msb<N>(r);
        f->n = uint8_t(rm);
        f->z = r == 0;
        f->v = uint8_t((sm != dm) && (rm != dm));
        f->c = f->x = uint8_t((sm & (dm ^ 1)) | (rm & (dm ^ 1)) | (sm & rm));
    }
    return r;
}

// Plain wrapping arithmetic on signed words and longs, for the game's 16- and 32-bit sums.
constexpr int16_t wadd(int32_t a, int32_t b) { return int16_t(uint16_t(uint32_t(a) + uint32_t(b))); }
constexpr int16_t wsub(int32_t a, int32_t b) { return int16_t(uint16_t(uint32_t(a) - uint32_t(b))); }
constexpr int16_t wneg(int32_t a) { return int16_t(uint16_t(0u - uint32_t(a))); }
constexpr int32_t ladd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
constexpr int32_t lsub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
constexpr int32_t lneg(int32_t a) { return int32_t(0u - uint32_t(a)); }
// A left shift of a signed value by 0..31 that wraps instead of being undefined.
constexpr int32_t lshl(int32_t a, unsigned k) { return int32_t(uint32_t(a) << (k & 31)); }

// SWAP: the two words of a long exchanged.
constexpr uint32_t swap(uint32_t v) { return v << 16 | v >> 16; }

// ---- addresses -----------------------------------------------------------------------------------

// ADDA.W and an indexed (An, Dn.w): the word sign-extended onto the address.
constexpr uint32_t plus_w(uint32_t areg, uint32_t w) { return areg + sext<2>(w); }
// An address as the 68000's 24 address lines see it, alone or as a base plus a signed offset.
constexpr uint32_t addr24(uint32_t a) { return a & 0xFFFFFF; }
constexpr uint32_t addr24(uint32_t base, int32_t off) { return (base + uint32_t(off)) & 0xFFFFFF; }

// DBF Dn on anything with a register file `d(i)`: the low word counts down by one; true while
// the loop goes on (the word did not just pass below zero to $FFFF). The word is tested after
// the body, so a count of c runs c + 1 times.
template <class M>
inline bool dbf(M& m, int reg) {
    const uint32_t w = (m.d(reg) - 1) & 0xFFFF;
    m.d(reg) = put<2>(m.d(reg), w);
    return w != 0xFFFF;
}

}  // namespace alu68k

}  // namespace native
