// Group 0: the immediate operations (ORI, ANDI, SUBI, ADDI, EORI, CMPI, also to CCR and
// SR), the bit operations BTST, BCHG, BCLR, BSET and MOVEP.
#include "m68k/alu.h"
#include "m68k/body.h"
#include "m68k/ea.h"
#include "m68k/fields.h"

namespace m68k {

namespace {

template <int N>
M68K_INLINE void immediate_sized(Step& s, Alu kind, int mode, int reg) {
    const uint32_t imm = N == 4 ? fetch32(s) : (fetch16(s) & kMask<N>);
    const Ea e = resolve<N>(s, mode, reg);
    const uint32_t d = rd<N>(s, e);
    const uint32_t r = alu<N>(s.c, kind, imm, d);
    if (kind != Alu::Cmp) wr<N>(s, e, r);
}

// ORI/ANDI/EORI to CCR (size 0) and SR (size 1); the immediate word is read before any check.
M68K_INLINE void immediate_to_sr(Step& s, uint16_t op) {
    Cpu& c = s.c;
    const int size = bits6_7(op);
    const int kind = bits9_11(op);
    const uint16_t imm = fetch16(s);
    // 0000 ooo0 0111 1100  to SR, in user mode
    if (size == 1 && privilege_violation(s)) return;
    // 0000 ooo0 1011 1100, or ooo not 000, 001, 101  illegal
    if (size == 2 || (kind != 0 && kind != 1 && kind != 5)) {
        illegal(s);
        return;
    }
    const uint16_t cur = size == 0 ? c.sr() & 0xFF : c.sr();
    const uint16_t r = kind == 0 ? (cur | imm) : kind == 1 ? (cur & imm) : (cur ^ imm);
    if (size == 0) c.set_ccr(uint8_t(r));
    else c.set_sr(r);
}

// op: 0 BTST, 1 BCHG, 2 BCLR, 3 BSET. Registers use the bit number modulo 32, memory
// bytes modulo 8.
M68K_INLINE void bit_op(Step& s, int op, uint32_t bit, int mode, int reg) {
    Cpu& c = s.c;
    if (mode == 0) {
        uint32_t& dn = c.d[reg];
        const uint32_t m = 1u << (bit & 31);
        s.cyc += kBitOpOnRegister;
        c.z = (dn & m) == 0;
        switch (op) {
        case 1: dn ^= m; break;
        case 2: dn &= ~m; break;
        case 3: dn |= m; break;
        default: break;
        }
        return;
    }
    const Ea e = resolve<1>(s, mode, reg);
    const uint32_t v = rd<1>(s, e);
    const uint32_t m = 1u << (bit & 7);
    c.z = (v & m) == 0;
    switch (op) {
    case 1: wr<1>(s, e, v ^ m); break;
    case 2: wr<1>(s, e, v & ~m); break;
    case 3: wr<1>(s, e, v | m); break;
    default: break;
    }
}

// Bytes at An + d16, +2, +4, +6, most significant first; 8 cycles for all of them.
M68K_INLINE void movep(Step& s, uint16_t op) {
    const uint32_t addr = s.c.a[bits0_2(op)] + sext<2>(fetch16(s));
    uint32_t& dn = s.c.d[bits9_11(op)];
    s.cyc += kMovep;
    switch (bits6_8(op)) {
    // 0000 rrr1 0000 1rrr  MOVEP.W d16(Ay),Dx
    case 4: set_low<2>(dn, uint32_t(s.read8(addr)) << 8 | s.read8(addr + 2)); break;
    // 0000 rrr1 0100 1rrr  MOVEP.L d16(Ay),Dx
    case 5:
        dn = uint32_t(s.read8(addr)) << 24 | uint32_t(s.read8(addr + 2)) << 16 | uint32_t(s.read8(addr + 4)) << 8 |
             s.read8(addr + 6);
        break;
    // 0000 rrr1 1000 1rrr  MOVEP.W Dx,d16(Ay)
    case 6:
        s.write8(addr, uint8_t(dn >> 8));
        s.write8(addr + 2, uint8_t(dn));
        break;
    // 0000 rrr1 1100 1rrr  MOVEP.L Dx,d16(Ay)
    default:
        s.write8(addr, uint8_t(dn >> 24));
        s.write8(addr + 2, uint8_t(dn >> 16));
        s.write8(addr + 4, uint8_t(dn >> 8));
        s.write8(addr + 6, uint8_t(dn));
        break;
    }
}

// Group 0 for K = bits 6..11 (size, bit 8, bits 9..11); the mode is decoded at run time.
template <int K>
M68K_INLINE void decode(Step& s, uint16_t op) {
    constexpr int SIZE = K & 3;
    constexpr bool BIT8 = (K >> 2) & 1;
    constexpr int SUB = K >> 3;
    const int mode = bits3_5(op);
    const int reg = bits0_2(op);
    if constexpr (BIT8) {
        // 0000 rrr1 oo00 1rrr  MOVEP
        if (mode == 1) movep(s, op);
        // 0000 rrr1 oomm mrrr  BTST, BCHG, BCLR, BSET Dn,<ea> (oo 00..11)
        else bit_op(s, SIZE, s.c.d[SUB], mode, reg);
        // 0000 1000 oomm mrrr  BTST, BCHG, BCLR, BSET #n,<ea> (oo 00..11)
    } else if constexpr (SUB == 4) {
        const uint32_t bit = fetch16(s) & 0xFF;
        bit_op(s, SIZE, bit, mode, reg);
        // 0000 ---0 11-- ----, 0000 1110 ---- ----  illegal (MOVES of later processors)
    } else if constexpr (SIZE == 3 || SUB == 7) {
        illegal(s);
        // 0000 ooo0 0s11 1100  ORI, ANDI, EORI to CCR (s 0), SR (s 1)
    } else if ((op & 0x3F) == 0x3C) {
        immediate_to_sr(s, op);
        // 0000 ooo0 ssmm mrrr  ORI, ANDI, SUBI, ADDI, EORI, CMPI #imm,<ea> (ooo 000..011, 101, 110)
    } else {
        constexpr Alu kind = SUB == 0   ? Alu::Or
                             : SUB == 1 ? Alu::And
                             : SUB == 2 ? Alu::Sub
                             : SUB == 3 ? Alu::Add
                             : SUB == 5 ? Alu::Eor
                                        : Alu::Cmp;
        immediate_sized<SIZE == 0 ? 1 : SIZE == 1 ? 2 : 4>(s, kind, mode, reg);
    }
}

}  // namespace

template <int K>
void group0(Cpu& c, uint16_t op, uint32_t pc) {
    split_body<decode<K>, with_bits6_11<K>>(c, op, pc);
}

#define M68K_INSTANTIATE(k) template void group0<k>(Cpu&, uint16_t, uint32_t);
M68K_CASES64(M68K_INSTANTIATE)
#undef M68K_INSTANTIATE

}  // namespace m68k
