// Groups 8, 9, B, C and D: OR/DIVU/DIVS/SBCD, SUB/SUBA/SUBX, CMP/CMPA/CMPM/EOR,
// AND/MULU/MULS/ABCD/EXG and ADD/ADDA/ADDX.
#include <utility>

#include "m68k/alu.h"
#include "m68k/body.h"
#include "m68k/ea.h"
#include "m68k/fields.h"
#include "m68k/flags.h"

namespace m68k {

namespace {

// <ea> op Dn -> Dn (to_ea false) or Dn op <ea> -> <ea> (to_ea true).
template <int N>
M68K_INLINE void alu_ea(Step& s, Alu kind, uint16_t op, bool to_ea, int mode) {
    Cpu& c = s.c;
    const int reg = bits0_2(op);
    uint32_t& dn = c.d[bits9_11(op)];
    if (!to_ea) {
        const uint32_t src = read_ea<N>(s, mode, reg);
        const uint32_t r = alu<N>(c, kind, src, dn & kMask<N>);
        if (kind != Alu::Cmp) set_low<N>(dn, r);
    } else {
        const Ea e = resolve<N>(s, mode, reg);
        const uint32_t d = rd<N>(s, e);
        wr<N>(s, e, alu<N>(c, kind, dn & kMask<N>, d));
    }
}

// ADDX/SUBX of any size, ABCD and SBCD (byte): register or -(Ay),-(Ax) form.
template <int N>
M68K_INLINE void xop(Step& s, uint16_t op, bool memory) {
    Cpu& c = s.c;
    const int rx = bits9_11(op);
    const int ry = bits0_2(op);
    uint32_t src, d;
    Ea dst;
    // gggg rrr1 ss00 1rrr  -(Ay),-(Ax): the source is decremented and read before the destination
    if (memory) {
        src = read_ea<N>(s, 4, ry);
        dst = resolve<N>(s, 4, rx);
        d = rd<N>(s, dst);
        // gggg rrr1 ss00 0rrr  Dy,Dx
    } else {
        dst = {Ea::kDreg, uint8_t(rx), 0};
        src = c.d[ry] & kMask<N>;
        d = c.d[rx] & kMask<N>;
    }
    uint32_t r;
    const uint8_t z = c.z;
    switch (op >> 12) {
    // 1101 rrr1 ss00 mrrr  ADDX
    case 0xD:
        r = (d + src + c.x) & kMask<N>;
        flags_add<N>(c, src, d, r);
        c.z = r ? 0 : z;
        c.x = c.c;
        break;
    // 1001 rrr1 ss00 mrrr  SUBX
    case 0x9:
        r = (d - src - c.x) & kMask<N>;
        flags_sub<N>(c, src, d, r);
        c.z = r ? 0 : z;
        c.x = c.c;
        break;
    // 1100 rrr1 0000 mrrr  ABCD
    case 0xC: r = bcd_add(c, src, d); break;
    // 1000 rrr1 0000 mrrr  SBCD
    default: r = bcd_sub(c, src, d); break;
    }
    wr<N>(s, dst, r);
}

M68K_INLINE void divide(Step& s, uint16_t op, bool is_signed, int mode) {
    Cpu& c = s.c;
    const uint32_t src = read_ea<2>(s, mode, bits0_2(op));
    s.cyc += kDivide;
    uint32_t& dn = c.d[bits9_11(op)];
    if (src == 0) {
        c.c = 0;
        s.exception(kVecZeroDivide);
        return;
    }
    uint32_t quot, rem;
    bool fits;
    if (is_signed) {
        const int32_t dividend = int32_t(dn);
        const int32_t divisor = int16_t(uint16_t(src));
        if (dividend == INT32_MIN && divisor == -1) {
            fits = false;  // the one quotient C++ cannot form
            quot = rem = 0;
        } else {
            const int32_t q = dividend / divisor;
            fits = q >= -32768 && q <= 32767;
            quot = uint32_t(q);
            rem = uint32_t(dividend % divisor);
        }
    } else {
        quot = dn / src;
        rem = dn % src;
        fits = quot <= 0xFFFF;
    }
    if (!fits) {
        c.v = 1;
        c.n = 1;
        c.z = 0;
        c.c = 0;
        return;
    }
    dn = (rem & 0xFFFF) << 16 | (quot & 0xFFFF);
    c.n = msb<2>(quot);
    c.z = (quot & 0xFFFF) == 0;
    c.v = 0;
    c.c = 0;
}

M68K_INLINE void multiply(Step& s, uint16_t op, bool is_signed, int mode) {
    Cpu& c = s.c;
    const uint32_t src = read_ea<2>(s, mode, bits0_2(op));
    s.cyc += kMultiply;
    uint32_t& dn = c.d[bits9_11(op)];
    // The signed product of two 16-bit values always fits in 32 bits.
    const uint32_t r =
        is_signed ? uint32_t(int32_t(int16_t(uint16_t(src))) * int32_t(int16_t(uint16_t(dn)))) : src * (dn & 0xFFFF);
    dn = r;
    flags_logic<4>(c, r);
}

// ADDA, SUBA, CMPA: the whole address register; a word source is sign-extended.
M68K_INLINE void address_op(Step& s, uint16_t op, bool is_long, int mode) {
    Cpu& c = s.c;
    const uint32_t src = is_long ? read_ea<4>(s, mode, bits0_2(op)) : sext<2>(read_ea<2>(s, mode, bits0_2(op)));
    s.cyc += kAddressArith;
    uint32_t& an = c.a[bits9_11(op)];
    switch (op >> 12) {
    // 1101 rrrs 11mm mrrr  ADDA <ea>,An (s: long)
    case 0xD: an += src; break;
    // 1001 rrrs 11mm mrrr  SUBA <ea>,An
    case 0x9: an -= src; break;
    // 1011 rrrs 11mm mrrr  CMPA <ea>,An
    default: flags_sub<4>(c, src, an, an - src); break;
    }
}

template <int N>
M68K_INLINE void cmpm(Step& s, uint16_t op) {
    const uint32_t src = read_ea<N>(s, 3, bits0_2(op));
    const uint32_t d = read_ea<N>(s, 3, bits9_11(op));
    flags_sub<N>(s.c, src, d, (d - src) & kMask<N>);
}

M68K_INLINE void exg(Step& s, uint16_t op, int opmode, int mode) {
    Cpu& c = s.c;
    const int rx = bits9_11(op);
    const int ry = bits0_2(op);
    switch (opmode << 3 | mode) {
    // 1100 rrr1 0100 0rrr  EXG Dx,Dy
    case 5 << 3 | 0: std::swap(c.d[rx], c.d[ry]); return;
    // 1100 rrr1 0100 1rrr  EXG Ax,Ay
    case 5 << 3 | 1: std::swap(c.a[rx], c.a[ry]); return;
    // 1100 rrr1 1000 1rrr  EXG Dx,Ay
    case 6 << 3 | 1: std::swap(c.d[rx], c.a[ry]); return;
    // 1100 rrr1 1000 0rrr  illegal
    default: illegal(s); return;
    }
}

// Groups 8, 9, B, C, D for opmode OPMODE (bits 6..8); the mode (bits 3..5) is decoded at
// run time.
template <int G, int OPMODE>
M68K_INLINE void decode(Step& s, uint16_t op) {
    constexpr int SIZE = OPMODE & 3;
    constexpr int N = SIZE == 0 ? 1 : SIZE == 1 ? 2 : 4;
    constexpr bool TO_EA = OPMODE >= 4;
    const int mode = bits3_5(op);
    if constexpr (SIZE == 3) {
        // 1000 rrrs 11mm mrrr  DIVU (s 0), DIVS (s 1) <ea>,Dn
        if constexpr (G == 0x8) divide(s, op, OPMODE == 7, mode);
        // 1100 rrrs 11mm mrrr  MULU (s 0), MULS (s 1) <ea>,Dn
        else if constexpr (G == 0xC) multiply(s, op, OPMODE == 7, mode);
        // 1001, 1011, 1101 rrrs 11mm mrrr  SUBA, CMPA, ADDA <ea>,An (s: long)
        else address_op(s, op, OPMODE == 7, mode);
        return;
    } else {
        if constexpr (TO_EA) {
            // gggg rrr1 ss00 -rrr  ADDX, SUBX, ABCD, SBCD, EXG, CMPM in place of Dn,<ea> to a register
            if (mode <= 1) {
                if constexpr (G == 0x8 || G == 0xC) {
                    // 1000, 1100 rrr1 0000 mrrr  SBCD, ABCD Dy,Dx or -(Ay),-(Ax)
                    if constexpr (SIZE == 0) xop<1>(s, op, mode == 1);
                    // 1100 rrr1 ss00 mrrr  EXG (ss 01, 10)
                    else if constexpr (G == 0xC) exg(s, op, OPMODE, mode);
                    // 1000 rrr1 ss00 mrrr  illegal (PACK, UNPK of later processors; ss 01, 10)
                    else illegal(s);
                    return;
                } else if constexpr (G == 0xB) {
                    // 1011 rrr1 ss00 1rrr  CMPM (Ay)+,(Ax)+
                    if (mode == 1) {
                        cmpm<N>(s, op);
                        return;
                    }
                    // 1011 rrr1 ss00 0rrr  EOR Dn,Dm: the ordinary form, below
                } else {
                    // 1001, 1101 rrr1 ss00 mrrr  SUBX, ADDX Dy,Dx or -(Ay),-(Ax)
                    xop<N>(s, op, mode == 1);
                    return;
                }
            }
        }
        // gggg rrro ssmm mrrr  OR, SUB, CMP (o 0) or EOR (o 1), AND, ADD; o 1: Dn to <ea>
        constexpr Alu kind = G == 0x8   ? Alu::Or
                             : G == 0x9 ? Alu::Sub
                             : G == 0xB ? (TO_EA ? Alu::Eor : Alu::Cmp)
                             : G == 0xC ? Alu::And
                                        : Alu::Add;
        alu_ea<N>(s, kind, op, TO_EA, mode);
    }
}

}  // namespace

template <int G, int K>
void arith(Cpu& c, uint16_t op, uint32_t pc) {
    split_body<decode<G, K>, with_bits6_8<K>>(c, op, pc);
}

#define M68K_INSTANTIATE(k)                                \
    template void arith<0x8, k>(Cpu&, uint16_t, uint32_t); \
    template void arith<0x9, k>(Cpu&, uint16_t, uint32_t); \
    template void arith<0xB, k>(Cpu&, uint16_t, uint32_t); \
    template void arith<0xC, k>(Cpu&, uint16_t, uint32_t); \
    template void arith<0xD, k>(Cpu&, uint16_t, uint32_t);
M68K_CASE8(M68K_INSTANTIATE, 0)
#undef M68K_INSTANTIATE

}  // namespace m68k
