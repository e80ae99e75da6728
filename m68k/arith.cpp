// Arithmetic and logic: the immediate operations of group 0, groups 8, 9, B, C and D
// (OR/DIV/SBCD, SUB/SUBA/SUBX, CMP/CMPA/CMPM/EOR, AND/MUL/ABCD/EXG, ADD/ADDA/ADDX) and the
// single-operand arithmetic of group 4 (NEGX, NEG, NOT, NBCD).
#include <utility>

#include "m68k/ea.h"

namespace m68k {

namespace {

enum class Alu { Or, And, Sub, Add, Eor, Cmp };

// d op s; stores the flags and returns the masked result.
template <int N> M68K_INLINE uint32_t alu(Cpu& c, Alu kind, uint32_t s, uint32_t d) {
    uint32_t r;
    switch (kind) {
    case Alu::Or: r = d | s; flags_logic<N>(c, r); return r;
    case Alu::And: r = d & s; flags_logic<N>(c, r); return r;
    case Alu::Eor: r = d ^ s; flags_logic<N>(c, r); return r;
    case Alu::Add:
        r = (d + s) & kMask<N>;
        flags_add<N>(c, s, d, r);
        c.x = c.c;
        return r;
    case Alu::Sub:
        r = (d - s) & kMask<N>;
        flags_sub<N>(c, s, d, r);
        c.x = c.c;
        return r;
    default:
        r = (d - s) & kMask<N>;
        flags_sub<N>(c, s, d, r);
        return r;
    }
}

// <ea> op Dn -> Dn (to_ea false) or Dn op <ea> -> <ea> (to_ea true).
template <int N> M68K_INLINE void alu_ea(Cpu& c, Alu kind, uint16_t op, bool to_ea) {
    const int mode = bits3_5(op);
    const int reg = bits0_2(op);
    uint32_t& dn = c.d[bits9_11(op)];
    if (!to_ea) {
        const uint32_t s = read_ea<N>(c, mode, reg);
        const uint32_t r = alu<N>(c, kind, s, dn & kMask<N>);
        if (kind != Alu::Cmp) dn = (dn & ~kMask<N>) | r;
    } else {
        const Ea e = resolve<N>(c, mode, reg);
        const uint32_t d = rd<N>(c, e);
        wr<N>(c, e, alu<N>(c, kind, dn & kMask<N>, d));
    }
}

template <int N> void immediate_sized(Cpu& c, Alu kind, int mode, int reg) {
    const uint32_t s = N == 4 ? fetch32(c) : (fetch16(c) & kMask<N>);
    const Ea e = resolve<N>(c, mode, reg);
    const uint32_t d = rd<N>(c, e);
    const uint32_t r = alu<N>(c, kind, s, d);
    if (kind != Alu::Cmp) wr<N>(c, e, r);
}

// ORI/ANDI/EORI to CCR and SR (the immediate word is read before any check).
void immediate_to_sr(Cpu& c, uint16_t op) {
    const int size = bits6_7(op);
    const int kind = bits9_11(op);
    const uint16_t imm = fetch16(c);
    if (size == 1 && !c.s) {
        fault(c, 8);
        return;
    }
    if (size == 2 || (kind != 0 && kind != 1 && kind != 5)) {
        illegal(c);
        return;
    }
    const uint16_t cur = size == 0 ? c.sr() & 0xFF : c.sr();
    const uint16_t r = kind == 0 ? (cur | imm) : kind == 1 ? (cur & imm) : (cur ^ imm);
    if (size == 0) c.set_ccr(uint8_t(r));
    else c.set_sr(r);
}

// Decimal addition s + d + X as the chip does it.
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

// Decimal subtraction d - s - X as the chip does it; shared by SBCD and NBCD.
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

// ADDX/SUBX of any size, ABCD and SBCD (byte): register or -(Ay),-(Ax) form.
template <int N> void xop(Cpu& c, uint16_t op) {
    const int rx = bits9_11(op);
    const int ry = bits0_2(op);
    uint32_t s, d;
    Ea dst;
    if (op & 8) {
        // The source is decremented and read before the destination.
        s = read_ea<N>(c, 4, ry);
        dst = resolve<N>(c, 4, rx);
        d = rd<N>(c, dst);
    } else {
        dst = {Ea::kDreg, uint8_t(rx), 0};
        s = c.d[ry] & kMask<N>;
        d = c.d[rx] & kMask<N>;
    }
    uint32_t r;
    const uint8_t z = c.z;
    switch (op >> 12) {
    case 0xD:  // ADDX
        r = (d + s + c.x) & kMask<N>;
        flags_add<N>(c, s, d, r);
        c.z = r ? 0 : z;
        c.x = c.c;
        break;
    case 0x9:  // SUBX
        r = (d - s - c.x) & kMask<N>;
        flags_sub<N>(c, s, d, r);
        c.z = r ? 0 : z;
        c.x = c.c;
        break;
    case 0xC: r = bcd_add(c, s, d); break;
    default: r = bcd_sub(c, s, d); break;
    }
    wr<N>(c, dst, r);
}

}  // namespace

void nbcd_op(Cpu& c, int mode, int reg) {
    const Ea e = resolve<1>(c, mode, reg);
    const uint32_t s = rd<1>(c, e);
    wr<1>(c, e, bcd_sub(c, s, 0));
}

namespace {

template <int N> void negx_sized(Cpu& c, int mode, int reg) {
    const Ea e = resolve<N>(c, mode, reg);
    const uint32_t v = rd<N>(c, e);
    const uint32_t r = (0 - v - c.x) & kMask<N>;
    c.n = msb<N>(r);
    if (r) c.z = 0;
    c.v = msb<N>(v & r);
    c.c = c.x = msb<N>(v | r);
    wr<N>(c, e, r);
}
template <int N> void neg_sized(Cpu& c, int mode, int reg) {
    const Ea e = resolve<N>(c, mode, reg);
    const uint32_t v = rd<N>(c, e);
    const uint32_t r = (0 - v) & kMask<N>;
    c.n = msb<N>(r);
    c.z = r == 0;
    c.v = msb<N>(v & r);
    c.c = c.x = r != 0;
    wr<N>(c, e, r);
}
template <int N> void not_sized(Cpu& c, int mode, int reg) {
    const Ea e = resolve<N>(c, mode, reg);
    const uint32_t r = ~rd<N>(c, e) & kMask<N>;
    flags_logic<N>(c, r);
    wr<N>(c, e, r);
}

}  // namespace

void negx_op(Cpu& c, int size, int mode, int reg) {
    if (size == 0) negx_sized<1>(c, mode, reg);
    else if (size == 1) negx_sized<2>(c, mode, reg);
    else negx_sized<4>(c, mode, reg);
}
void neg_op(Cpu& c, int size, int mode, int reg) {
    if (size == 0) neg_sized<1>(c, mode, reg);
    else if (size == 1) neg_sized<2>(c, mode, reg);
    else neg_sized<4>(c, mode, reg);
}
void not_op(Cpu& c, int size, int mode, int reg) {
    if (size == 0) not_sized<1>(c, mode, reg);
    else if (size == 1) not_sized<2>(c, mode, reg);
    else not_sized<4>(c, mode, reg);
}

void immediate_op(Cpu& c, uint16_t op) {
    const int size = bits6_7(op);
    const int kind = bits9_11(op);
    if (size == 3 || kind == 7) {
        illegal(c);
        return;
    }
    if ((op & 0x3F) == 0x3C) {
        immediate_to_sr(c, op);
        return;
    }
    static constexpr Alu kKinds[8] = {Alu::Or, Alu::And, Alu::Sub, Alu::Add,
                                      Alu::Or /*bit ops*/, Alu::Eor, Alu::Cmp, Alu::Or};
    const Alu k = kKinds[kind];
    const int mode = bits3_5(op);
    const int reg = bits0_2(op);
    switch (size) {
    case 0: immediate_sized<1>(c, k, mode, reg); return;
    case 1: immediate_sized<2>(c, k, mode, reg); return;
    default: immediate_sized<4>(c, k, mode, reg); return;
    }
}

void group0(Cpu& c, uint16_t op) {
    if (bit8(op)) {
        if (bits3_5(op) == 1) movep(c, op);
        else bit_op(c, bits6_7(op), c.d[bits9_11(op)], bits3_5(op), bits0_2(op));
        return;
    }
    if (bits9_11(op) == 4) {
        const uint32_t bit = fetch16(c) & 0xFF;
        bit_op(c, bits6_7(op), bit, bits3_5(op), bits0_2(op));
        return;
    }
    immediate_op(c, op);
}

namespace {

void divide(Cpu& c, uint16_t op, bool is_signed) {
    const uint32_t src = read_ea<2>(c, bits3_5(op), bits0_2(op));
    c.cycles += 136;
    uint32_t& dn = c.d[bits9_11(op)];
    if (src == 0) {
        c.c = 0;
        c.exception(5);
        return;
    }
    uint32_t quot, rem;
    bool fits;
    if (is_signed) {
        const int32_t dividend = int32_t(dn);
        const int32_t divisor = int16_t(uint16_t(src));
        if (dividend == INT32_MIN && divisor == -1) {
            fits = false;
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

void multiply(Cpu& c, uint16_t op, bool is_signed) {
    const uint32_t src = read_ea<2>(c, bits3_5(op), bits0_2(op));
    c.cycles += 50;
    uint32_t& dn = c.d[bits9_11(op)];
    uint32_t r;
    if (is_signed) r = uint32_t(int32_t(int16_t(uint16_t(src))) * int32_t(int16_t(uint16_t(dn))));
    else r = src * (dn & 0xFFFF);
    dn = r;
    flags_logic<4>(c, r);
}

// ADDA, SUBA, CMPA: the whole address register; a word source is sign-extended.
void address_op(Cpu& c, uint16_t op) {
    const int group = op >> 12;
    const uint32_t s = bit8(op) ? read_ea<4>(c, bits3_5(op), bits0_2(op))
                                : sext<2>(read_ea<2>(c, bits3_5(op), bits0_2(op)));
    c.cycles += 4;
    uint32_t& an = c.a[bits9_11(op)];
    if (group == 0xD) an += s;
    else if (group == 0x9) an -= s;
    else flags_sub<4>(c, s, an, an - s);
}

template <int N> void cmpm(Cpu& c, uint16_t op) {
    const uint32_t s = read_ea<N>(c, 3, bits0_2(op));
    const uint32_t d = read_ea<N>(c, 3, bits9_11(op));
    flags_sub<N>(c, s, d, (d - s) & kMask<N>);
}

void exg(Cpu& c, uint16_t op) {
    const int rx = bits9_11(op);
    const int ry = bits0_2(op);
    switch (bits3_5(op) | bits6_8(op) << 3) {
    case 5 << 3 | 0: std::swap(c.d[rx], c.d[ry]); return;
    case 5 << 3 | 1: std::swap(c.a[rx], c.a[ry]); return;
    case 6 << 3 | 1: std::swap(c.d[rx], c.a[ry]); return;
    default: illegal(c); return;
    }
}

template <int N> void alu_sized(Cpu& c, uint16_t op) {
    const int group = op >> 12;
    const bool to_ea = bit8(op);
    switch (group) {
    case 0x8: alu_ea<N>(c, Alu::Or, op, to_ea); return;
    case 0x9: alu_ea<N>(c, Alu::Sub, op, to_ea); return;
    case 0xB: alu_ea<N>(c, to_ea ? Alu::Eor : Alu::Cmp, op, to_ea); return;
    case 0xC: alu_ea<N>(c, Alu::And, op, to_ea); return;
    default: alu_ea<N>(c, Alu::Add, op, to_ea); return;
    }
}

}  // namespace

void group_arith(Cpu& c, uint16_t op) {
    const int group = op >> 12;
    const int opmode = bits6_8(op);
    const int size = opmode & 3;
    if (size == 3) {
        // opmode 3 and 7: DIVU/DIVS, MULU/MULS, or the address forms.
        switch (group) {
        case 0x8: divide(c, op, opmode == 7); return;
        case 0xC: multiply(c, op, opmode == 7); return;
        default: address_op(c, op); return;
        }
    }
    if (bit8(op) && bits3_5(op) <= 1) {
        // The register and predecrement forms.
        switch (group) {
        case 0x8:  // SBCD
        case 0xC:  // ABCD, EXG
            if (size == 0) xop<1>(c, op);
            else if (group == 0xC) exg(c, op);
            else illegal(c);
            return;
        case 0xB:
            if (bits3_5(op) == 1) {
                if (size == 0) cmpm<1>(c, op);
                else if (size == 1) cmpm<2>(c, op);
                else cmpm<4>(c, op);
                return;
            }
            break;  // EOR Dn,Dm
        default:  // ADDX, SUBX
            if (size == 0) xop<1>(c, op);
            else if (size == 1) xop<2>(c, op);
            else xop<4>(c, op);
            return;
        }
    }
    switch (size) {
    case 0: alu_sized<1>(c, op); return;
    case 1: alu_sized<2>(c, op); return;
    default: alu_sized<4>(c, op); return;
    }
}

}  // namespace m68k
