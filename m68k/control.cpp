// Group 4: moves to and from SR, CCR and USP, program control, the system instructions,
// the single-operand forms (NEGX, CLR, NEG, NOT, NBCD, TST, TAS, EXT, SWAP), CHK, LEA, PEA
// and MOVEM.
#include <utility>

#include "m68k/alu.h"
#include "m68k/body.h"
#include "m68k/ea.h"
#include "m68k/fields.h"
#include "m68k/flags.h"

namespace m68k {

namespace {

// A read-modify-write of one operand: resolved once, read, transformed, written back.
template <int N, typename F>
M68K_INLINE void modify(Step& s, int mode, int reg, F f) {
    const Ea e = resolve<N>(s, mode, reg);
    const uint32_t v = rd<N>(s, e);
    wr<N>(s, e, f(v));
}

// The single-operand forms that share one shape of body.
enum class Unary { Negx, Clr, Neg, Not, Tst };

template <Unary KIND, int N>
M68K_INLINE void single_operand(Step& s, int mode, int reg) {
    Cpu& c = s.c;
    if constexpr (KIND == Unary::Negx) {
        modify<N>(s, mode, reg, [&](uint32_t v) M68K_LAMBDA { return negx<N>(c, v); });
    } else if constexpr (KIND == Unary::Clr) {  // CLR reads its operand before clearing it
        const Ea e = resolve<N>(s, mode, reg);
        if (e.kind == Ea::kMem) rd<N>(s, e);
        wr<N>(s, e, 0);
        flags_logic<N>(c, 0);
    } else if constexpr (KIND == Unary::Neg) {
        modify<N>(s, mode, reg, [&](uint32_t v) M68K_LAMBDA { return neg<N>(c, v); });
    } else if constexpr (KIND == Unary::Not) {
        modify<N>(s, mode, reg, [&](uint32_t v) M68K_LAMBDA {
            const uint32_t r = ~v & kMask<N>;
            flags_logic<N>(c, r);
            return r;
        });
    } else {  // TST
        flags_logic<N>(c, read_ea<N>(s, mode, reg));
    }
}

M68K_INLINE void chk(Step& s, uint16_t op) {
    Cpu& c = s.c;
    const uint32_t bound = read_ea<2>(s, bits3_5(op), bits0_2(op));
    const int16_t value = int16_t(uint16_t(c.d[bits9_11(op)]));
    c.v = 0;
    c.c = 0;
    c.z = value == 0;
    if (value < 0) {
        c.n = 1;
        s.exception(kVecChk);
    } else {
        c.n = 0;
        if (value > int16_t(uint16_t(bound))) s.exception(kVecChk);
    }
}

M68K_INLINE void swap_ext(Cpu& c, uint16_t op) {
    uint32_t& dn = c.d[bits0_2(op)];
    switch (bits6_7(op)) {
    // 0100 1000 0100 0rrr  SWAP Dn
    case 1:
        dn = dn >> 16 | dn << 16;
        flags_logic<4>(c, dn);
        break;
    // 0100 1000 1000 0rrr  EXT.W Dn
    case 2:
        set_low<2>(dn, sext<1>(dn));
        flags_logic<2>(c, dn);
        break;
    // 0100 1000 1100 0rrr  EXT.L Dn
    default:
        dn = sext<2>(dn);
        flags_logic<4>(c, dn);
        break;
    }
}

// 0x4E40..0x4E7F: TRAP, LINK, UNLK, MOVE USP and the fixed system opcodes.
M68K_INLINE void group4e(Step& s, uint16_t op) {
    Cpu& c = s.c;
    const int reg = bits0_2(op);
    switch (bits3_5(op)) {
    // 0100 1110 0100 vvvv  TRAP #v
    case 0:
    case 1: s.exception(trap_vector(op & 15)); return;
    // 0100 1110 0101 0rrr  LINK An,#d16
    case 2: {
        const uint32_t disp = sext<2>(fetch16(s));
        push32(s, c.a[reg]);
        c.a[reg] = c.a[7];
        c.a[7] += disp;
        return;
    }
    // 0100 1110 0101 1rrr  UNLK An
    case 3: {
        // An is loaded after the pop, so UNLK A7 leaves A7 at the long read, as the chip does.
        c.a[7] = c.a[reg];
        const uint32_t saved = s.read32(c.a[7]);
        c.a[7] += 4;
        c.a[reg] = saved;
        return;
    }
    // 0100 1110 0110 0rrr  MOVE An,USP
    case 4:
        if (!privilege_violation(s)) c.alt_sp = c.a[reg];
        return;
    // 0100 1110 0110 1rrr  MOVE USP,An
    case 5:
        if (!privilege_violation(s)) c.a[reg] = c.alt_sp;
        return;
    // 0100 1110 0111 0rrr  the fixed system opcodes, below
    case 6: break;
    // 0100 1110 0111 1---  illegal (MOVEC of later processors)
    default: illegal(s); return;
    }
    switch (reg) {
    // 0100 1110 0111 0000  RESET: no device is reset
    case 0: privilege_violation(s); return;
    // 0100 1110 0111 0001  NOP
    case 1: return;
    // 0100 1110 0111 0010  STOP #imm
    case 2:
        if (privilege_violation(s)) return;
        c.set_sr(fetch16(s));
        c.stopped = true;
        return;
    // 0100 1110 0111 0011  RTE
    case 3: {
        if (privilege_violation(s)) return;
        const uint16_t new_sr = s.read16(c.a[7]);
        s.pc = s.read32(c.a[7] + 2);
        c.a[7] += 6;
        c.set_sr(new_sr);
        return;
    }
    // 0100 1110 0111 0101  RTS
    case 5: s.pc = pop32(s); return;
    // 0100 1110 0111 0110  TRAPV
    case 6:
        if (c.v) s.exception(kVecTrapv);
        return;
    // 0100 1110 0111 0111  RTR
    case 7:
        c.set_ccr(s.read8(c.a[7] + 1));
        s.pc = s.read32(c.a[7] + 2);
        c.a[7] += 6;
        return;
    // 0100 1110 0111 0100  illegal (RTD of later processors)
    default: illegal(s); return;
    }
}

// Number of set bits, without the library call the baseline instruction set needs.
M68K_INLINE uint32_t count_bits(uint32_t m) {
    m = m - ((m >> 1) & 0x5555);
    m = (m & 0x3333) + ((m >> 2) & 0x3333);
    m = (m + (m >> 4)) & 0x0F0F;
    return (m + (m >> 8)) & 0x1F;
}

// Big-endian N-byte value at p.
template <int N>
M68K_INLINE uint32_t load_be(const uint8_t* p) {
    return N == 2 ? uint32_t(p[0] << 8 | p[1])
                  : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
template <int N>
M68K_INLINE void store_be(uint8_t* p, uint32_t v) {
    if constexpr (N == 4) {
        p[0] = uint8_t(v >> 24);
        p[1] = uint8_t(v >> 16);
        p[2] = uint8_t(v >> 8);
        p[3] = uint8_t(v);
    } else {
        p[0] = uint8_t(v >> 8);
        p[1] = uint8_t(v);
    }
}

// MOVEM with N-byte transfers. When the whole block lies in RAM it is moved directly;
// otherwise every transfer goes through the bus on its own.
template <int N>
M68K_INLINE void movem_sized(Step& s, uint16_t op) {
    Cpu& c = s.c;
    const uint16_t mask = fetch16(s);
    const int mode = bits3_5(op);
    const int reg = bits0_2(op);
    const bool to_regs = (op >> 10) & 1;
    const uint32_t bytes = count_bits(mask) * N;
    auto reg_ref = [&c](int r) M68K_LAMBDA -> uint32_t& { return r < 8 ? c.d[r] : c.a[r - 8]; };
    // 0100 1000 1s10 0rrr  MOVEM <list>,-(An) (s: long)
    if (!to_regs && mode == 4) {
        // Predecrement: bit 0 is A7 ... bit 15 is D0; stored downwards, An as it was before.
        const uint32_t original = c.a[reg];
        const uint32_t low = original - bytes;
        if (uint8_t* p = s.ram_span(low, bytes)) {
            p += bytes;
            for (uint32_t bits = mask; bits; bits &= bits - 1) {
                p -= N;
                store_be<N>(p, reg_ref(15 - __builtin_ctz(bits)));
            }
            s.cyc += int64_t(bytes) * 2;  // kDataAccess per word, kDataAccessLong per long
        } else {
            uint32_t addr = original;
            for (uint32_t bits = mask; bits; bits &= bits - 1) {
                addr -= N;
                mem_write<N>(s, addr, reg_ref(15 - __builtin_ctz(bits)));
            }
        }
        c.a[reg] = low;
        return;
    }
    uint32_t addr = (to_regs && mode == 3) ? c.a[reg] : resolve<4>(s, mode, reg).value;
    uint8_t* p = s.ram_span(addr, bytes);
    // 0100 1100 1smm mrrr  MOVEM <ea>,<list>
    if (to_regs) {
        if (p) {
            for (uint32_t bits = mask; bits; bits &= bits - 1, p += N)
                reg_ref(__builtin_ctz(bits)) = N == 2 ? sext<2>(load_be<2>(p)) : load_be<4>(p);
            s.cyc += int64_t(bytes) * 2;
        } else {
            uint32_t at = addr;
            for (uint32_t bits = mask; bits; bits &= bits - 1, at += N) {
                const uint32_t v = N == 2 ? sext<2>(mem_read<2>(s, at)) : mem_read<4>(s, at);
                reg_ref(__builtin_ctz(bits)) = v;
            }
        }
        s.cyc += kMovemLoadEnd;
        if (mode == 3) c.a[reg] = addr + bytes;
        // 0100 1000 1smm mrrr  MOVEM <list>,<ea>
    } else if (p) {
        for (uint32_t bits = mask; bits; bits &= bits - 1, p += N) store_be<N>(p, reg_ref(__builtin_ctz(bits)));
        s.cyc += int64_t(bytes) * 2;
    } else {
        for (uint32_t bits = mask; bits; bits &= bits - 1, addr += N)
            mem_write<N>(s, addr, reg_ref(__builtin_ctz(bits)));
    }
}

// Group 4 for K = bits 6..11 (size, bit 8, bits 9..11); the mode is decoded at run time.
template <int K>
M68K_INLINE void group4_decode(Step& s, uint16_t op) {
    constexpr int SIZE = K & 3;
    constexpr bool BIT8 = (K >> 2) & 1;
    constexpr int SUB = K >> 3;
    constexpr int N = SIZE == 0 ? 1 : SIZE == 1 ? 2 : 4;
    Cpu& c = s.c;
    const int mode = bits3_5(op);
    const int reg = bits0_2(op);
    if constexpr (BIT8) {
        // 0100 rrr1 10mm mrrr  CHK.W <ea>,Dn
        if constexpr (SIZE == 2) chk(s, op);
        // 0100 rrr1 11mm mrrr  LEA <ea>,An
        else if constexpr (SIZE == 3) c.a[SUB] = resolve<4>(s, mode, reg).value;
        // 0100 rrr1 0-mm mrrr  illegal (CHK.L of later processors)
        else illegal(s);
    } else if constexpr (SUB == 0) {
        // 0100 0000 11mm mrrr  MOVE SR,<ea> (not privileged)
        if constexpr (SIZE == 3) wr<2>(s, resolve<2>(s, mode, reg), c.sr());
        // 0100 0000 ssmm mrrr  NEGX <ea>
        else single_operand<Unary::Negx, N>(s, mode, reg);
    } else if constexpr (SUB == 1) {
        // 0100 0010 11mm mrrr  illegal (MOVE CCR,<ea> of later processors)
        if constexpr (SIZE == 3) illegal(s);
        // 0100 0010 ssmm mrrr  CLR <ea>
        else single_operand<Unary::Clr, N>(s, mode, reg);
    } else if constexpr (SUB == 2) {
        // 0100 0100 11mm mrrr  MOVE <ea>,CCR
        if constexpr (SIZE == 3) c.set_ccr(uint8_t(read_ea<2>(s, mode, reg)));
        // 0100 0100 ssmm mrrr  NEG <ea>
        else single_operand<Unary::Neg, N>(s, mode, reg);
    } else if constexpr (SUB == 3) {
        // 0100 0110 ssmm mrrr  NOT <ea>
        if constexpr (SIZE != 3) single_operand<Unary::Not, N>(s, mode, reg);
        // 0100 0110 11mm mrrr  MOVE <ea>,SR
        else if (!privilege_violation(s)) c.set_sr(uint16_t(read_ea<2>(s, mode, reg)));
    } else if constexpr (SUB == 4) {
        // 0100 1000 00mm mrrr  NBCD <ea>
        if constexpr (SIZE == 0) {
            modify<1>(s, mode, reg, [&](uint32_t v) M68K_LAMBDA { return bcd_sub(c, v, 0); });
            // 0100 1000 ss00 0rrr  SWAP (ss 01), EXT.W (10), EXT.L (11) Dn
        } else if (mode == 0) {
            swap_ext(c, op);
            // 0100 1000 01mm mrrr  PEA <ea>
        } else if constexpr (SIZE == 1) {
            push32(s, resolve<4>(s, mode, reg).value);
            // 0100 1000 1smm mrrr  MOVEM <list>,<ea> (s: long)
        } else {
            movem_sized<SIZE == 3 ? 4 : 2>(s, op);
        }
    } else if constexpr (SUB == 5) {
        // 0100 1010 ssmm mrrr  TST <ea>
        if constexpr (SIZE != 3) {
            single_operand<Unary::Tst, N>(s, mode, reg);
            // 0100 1010 1111 1100  ILLEGAL
        } else if (op == 0x4AFC) {
            illegal(s);
            // 0100 1010 11mm mrrr  TAS <ea>: an ordinary read and write
        } else {
            modify<1>(s, mode, reg, [&](uint32_t v) M68K_LAMBDA {
                flags_logic<1>(c, v);
                return v | 0x80;
            });
        }
    } else if constexpr (SUB == 6) {
        // 0100 1100 1smm mrrr  MOVEM <ea>,<list> (s: long)
        if constexpr (SIZE >= 2) movem_sized<SIZE == 3 ? 4 : 2>(s, op);
        // 0100 1100 0--- ----  illegal (MULU.L, DIVU.L and kin of later processors)
        else illegal(s);
        // 0100 1110 01-- ----  TRAP, LINK, UNLK, MOVE USP and the fixed system opcodes
    } else if constexpr (SIZE == 1) {
        group4e(s, op);
        // 0100 1110 10mm mrrr  JSR <ea>
    } else if constexpr (SIZE == 2) {
        const uint32_t target = resolve<4>(s, mode, reg).value;
        push32(s, s.pc);
        s.pc = target;
        // 0100 1110 11mm mrrr  JMP <ea>
    } else if constexpr (SIZE == 3) {
        s.pc = resolve<4>(s, mode, reg).value;
        // 0100 1110 00-- ----  illegal
    } else {
        illegal(s);
    }
}

}  // namespace

template <int K>
void group4(Cpu& c, uint16_t op, uint32_t pc) {
    split_body<group4_decode<K>, with_bits6_11<K>>(c, op, pc);
}

#define M68K_INSTANTIATE(k) template void group4<k>(Cpu&, uint16_t, uint32_t);
M68K_CASES64(M68K_INSTANTIATE)
#undef M68K_INSTANTIATE

}  // namespace m68k
