// Group 4: moves to and from SR, CCR and USP, program control, the system instructions,
// the single-operand forms (NEGX, CLR, NEG, NOT, NBCD, TST, TAS, EXT, SWAP), CHK, LEA, PEA
// and MOVEM.
#include <utility>

#include "m68k/alu.h"

namespace m68k {

namespace {

// A read-modify-write of one operand: resolved once, read, transformed, written back.
template <int N, typename F> M68K_INLINE void modify(Step& s, int mode, int reg, F f) {
    const Ea e = resolve<N>(s, mode, reg);
    const uint32_t v = rd<N>(s, e);
    wr<N>(s, e, f(v));
}

// Runs body<N> for size field 0, 1, 2 (byte, word, long).
template <typename F> M68K_INLINE void by_size(int size, F body) {
    if (size == 0) body(std::integral_constant<int, 1>{});
    else if (size == 1) body(std::integral_constant<int, 2>{});
    else body(std::integral_constant<int, 4>{});
}

M68K_INLINE void single_operand(Step& s, int kind, int size, int mode, int reg) {
    Cpu& c = s.c;
    by_size(size, [&](auto n) M68K_LAMBDA {
        constexpr int N = decltype(n)::value;
        switch (kind) {
        case 0: modify<N>(s, mode, reg, [&](uint32_t v) M68K_LAMBDA { return negx<N>(c, v); }); break;
        case 1: {  // CLR reads its operand before clearing it
            const Ea e = resolve<N>(s, mode, reg);
            if (e.kind == Ea::kMem) rd<N>(s, e);
            wr<N>(s, e, 0);
            c.n = 0;
            c.z = 1;
            c.v = 0;
            c.c = 0;
            break;
        }
        case 2: modify<N>(s, mode, reg, [&](uint32_t v) M68K_LAMBDA { return neg<N>(c, v); }); break;
        case 3:
            modify<N>(s, mode, reg, [&](uint32_t v) M68K_LAMBDA {
                const uint32_t r = ~v & kMask<N>;
                flags_logic<N>(c, r);
                return r;
            });
            break;
        default: flags_logic<N>(c, read_ea<N>(s, mode, reg)); break;  // TST
        }
    });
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
        s.exception(6);
    } else {
        c.n = 0;
        if (value > int16_t(uint16_t(bound))) s.exception(6);
    }
}

void swap_ext(Cpu& c, uint16_t op) {
    uint32_t& dn = c.d[bits0_2(op)];
    switch (bits6_7(op)) {
    case 1:  // SWAP
        dn = dn >> 16 | dn << 16;
        flags_logic<4>(c, dn);
        break;
    case 2:  // EXT.W
        set_low<2>(dn, sext<1>(dn));
        flags_logic<2>(c, dn);
        break;
    default:  // EXT.L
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
    case 0:
    case 1: s.exception(32 + (op & 15)); return;  // TRAP #n
    case 2: {                                     // LINK An,#d
        const uint32_t disp = sext<2>(fetch16(s));
        push32(s, c.a[reg]);
        c.a[reg] = c.a[7];
        c.a[7] += disp;
        return;
    }
    case 3:  // UNLK An
        c.a[7] = c.a[reg];
        c.a[reg] = s.read32(c.a[7]);
        c.a[7] += 4;
        return;
    case 4:  // MOVE An,USP
        if (!privilege_violation(s)) c.alt_sp = c.a[reg];
        return;
    case 5:  // MOVE USP,An
        if (!privilege_violation(s)) c.a[reg] = c.alt_sp;
        return;
    case 6: break;
    default: illegal(s); return;
    }
    switch (reg) {
    case 0: privilege_violation(s); return;  // RESET: no device is reset
    case 1: return;                          // NOP
    case 2:                                  // STOP #imm
        if (privilege_violation(s)) return;
        c.set_sr(fetch16(s));
        c.stopped = true;
        return;
    case 3: {  // RTE
        if (privilege_violation(s)) return;
        const uint16_t new_sr = s.read16(c.a[7]);
        s.pc = s.read32(c.a[7] + 2);
        c.a[7] += 6;
        c.set_sr(new_sr);
        return;
    }
    case 5: s.pc = pop32(s); return;  // RTS
    case 6:                           // TRAPV
        if (c.v) s.exception(7);
        return;
    case 7:  // RTR
        c.set_ccr(s.read8(c.a[7] + 1));
        s.pc = s.read32(c.a[7] + 2);
        c.a[7] += 6;
        return;
    default: illegal(s); return;  // 0x4E74 (RTD of later processors)
    }
}

template <int N> M68K_INLINE void movem_sized(Step& s, uint16_t op) {
    Cpu& c = s.c;
    const uint16_t mask = fetch16(s);
    const int mode = bits3_5(op);
    const int reg = bits0_2(op);
    const bool to_regs = (op >> 10) & 1;
    if (!to_regs && mode == 4) {
        // Predecrement: bit 0 is A7 ... bit 15 is D0; stored downwards, An as it was before.
        const uint32_t original = c.a[reg];
        uint32_t addr = original;
        for (uint32_t bits = mask; bits; bits &= bits - 1) {
            const int r = 15 - __builtin_ctz(bits);
            const uint32_t v = r == 8 + reg ? original : r < 8 ? c.d[r] : c.a[r - 8];
            addr -= N;
            mem_write<N>(s, addr, v);
        }
        c.a[reg] = addr;
        return;
    }
    uint32_t addr = (to_regs && mode == 3) ? c.a[reg] : resolve<4>(s, mode, reg).value;
    if (to_regs) {
        for (uint32_t bits = mask; bits; bits &= bits - 1) {
            const int r = __builtin_ctz(bits);
            const uint32_t v = N == 2 ? sext<2>(mem_read<2>(s, addr)) : mem_read<4>(s, addr);
            if (r < 8) c.d[r] = v;
            else c.a[r - 8] = v;
            addr += N;
        }
        s.cyc += 4;
        if (mode == 3) c.a[reg] = addr;
    } else {
        for (uint32_t bits = mask; bits; bits &= bits - 1) {
            const int r = __builtin_ctz(bits);
            mem_write<N>(s, addr, r < 8 ? c.d[r] : c.a[r - 8]);
            addr += N;
        }
    }
}

M68K_INLINE void movem(Step& s, uint16_t op) {
    if (op & 0x40) movem_sized<4>(s, op);
    else movem_sized<2>(s, op);
}

M68K_INLINE void group4_decode(Step& s, uint16_t op) {
    Cpu& c = s.c;
    const int mode = bits3_5(op);
    const int reg = bits0_2(op);
    const int size = bits6_7(op);
    if (bit8(op)) {
        switch (size) {
        case 2: chk(s, op); return;
        case 3: c.a[bits9_11(op)] = resolve<4>(s, mode, reg).value; return;  // LEA
        default: illegal(s); return;
        }
    }
    switch (bits9_11(op)) {
    case 0:
        if (size == 3) wr<2>(s, resolve<2>(s, mode, reg), c.sr());  // MOVE from SR (not privileged)
        else single_operand(s, 0, size, mode, reg);
        return;
    case 1:
        if (size == 3) illegal(s);
        else single_operand(s, 1, size, mode, reg);
        return;
    case 2:
        if (size == 3) c.set_ccr(uint8_t(read_ea<2>(s, mode, reg)));  // MOVE to CCR
        else single_operand(s, 2, size, mode, reg);
        return;
    case 3:
        if (size != 3) single_operand(s, 3, size, mode, reg);
        else if (!privilege_violation(s)) c.set_sr(uint16_t(read_ea<2>(s, mode, reg)));  // MOVE to SR
        return;
    case 4:
        if (size == 0) modify<1>(s, mode, reg, [&](uint32_t v) M68K_LAMBDA { return bcd_sub(c, v, 0); });  // NBCD
        else if (mode == 0) swap_ext(c, op);
        else if (size == 1) push32(s, resolve<4>(s, mode, reg).value);  // PEA
        else movem(s, op);
        return;
    case 5:
        if (size != 3) single_operand(s, 4, size, mode, reg);  // TST
        else if (op == 0x4AFC) illegal(s);                     // ILLEGAL
        else
            modify<1>(s, mode, reg, [&](uint32_t v) M68K_LAMBDA {  // TAS: an ordinary read and write
                flags_logic<1>(c, v);
                return v | 0x80;
            });
        return;
    case 6:
        if (size >= 2) movem(s, op);
        else illegal(s);
        return;
    default:
        switch (size) {
        case 1: group4e(s, op); return;
        case 2: {  // JSR
            const uint32_t target = resolve<4>(s, mode, reg).value;
            push32(s, s.pc);
            s.pc = target;
            return;
        }
        case 3: s.pc = resolve<4>(s, mode, reg).value; return;  // JMP
        default: illegal(s); return;
        }
    }
}

}  // namespace

template <int K> void group4(Cpu& c, uint16_t op, uint32_t pc) {
    Step s(c, pc, kOpcodeFetch);
    group4_decode(s, with_bits6_11<K>(op));
    s.flush();
}

#define M68K_INSTANTIATE(k) template void group4<k>(Cpu&, uint16_t, uint32_t);
M68K_CASES64(M68K_INSTANTIATE)
#undef M68K_INSTANTIATE

}  // namespace m68k
