// Group 4 (miscellaneous: moves to and from SR/CCR/USP, program control, system
// instructions and the single-operand forms), MOVEM and MOVEP.
#include <utility>

#include "m68k/ea.h"

namespace m68k {

namespace {

template <int N> void clr(Cpu& c, int mode, int reg) {
    const Ea e = resolve<N>(c, mode, reg);
    if (e.kind == Ea::kMem) rd<N>(c, e);  // the operand is read before it is cleared
    wr<N>(c, e, 0);
    c.n = 0;
    c.z = 1;
    c.v = 0;
    c.c = 0;
}

template <int N> void tst(Cpu& c, int mode, int reg) {
    flags_logic<N>(c, read_ea<N>(c, mode, reg));
}

void tas(Cpu& c, int mode, int reg) {
    const Ea e = resolve<1>(c, mode, reg);
    const uint32_t v = rd<1>(c, e);
    flags_logic<1>(c, v);
    wr<1>(c, e, v | 0x80);
}

void chk(Cpu& c, uint16_t op) {
    const uint32_t bound = read_ea<2>(c, bits3_5(op), bits0_2(op));
    const int16_t value = int16_t(uint16_t(c.d[bits9_11(op)]));
    c.v = 0;
    c.c = 0;
    c.z = value == 0;
    if (value < 0) {
        c.n = 1;
        c.exception(6);
    } else {
        c.n = 0;
        if (value > int16_t(uint16_t(bound))) c.exception(6);
    }
}

void swap_ext(Cpu& c, uint16_t op) {
    uint32_t& dn = c.d[bits0_2(op)];
    switch (bits6_7(op)) {
    case 1: dn = dn >> 16 | dn << 16; flags_logic<4>(c, dn); break;         // SWAP
    case 2: dn = (dn & 0xFFFF0000u) | (sext<1>(dn) & 0xFFFF); flags_logic<2>(c, dn); break;  // EXT.W
    default: dn = sext<2>(dn); flags_logic<4>(c, dn); break;                // EXT.L
    }
}

// 0x4E40..0x4E7F: TRAP, LINK, UNLK, MOVE USP and the fixed system opcodes.
void group4e(Cpu& c, uint16_t op) {
    const int reg = bits0_2(op);
    switch (bits3_5(op)) {
    case 0:
    case 1: c.exception(32 + (op & 15)); return;  // TRAP #n
    case 2: {                                     // LINK An,#d
        const uint32_t disp = sext<2>(fetch16(c));
        push32(c, c.a[reg]);
        c.a[reg] = c.a[7];
        c.a[7] += disp;
        return;
    }
    case 3:  // UNLK An
        c.a[7] = c.a[reg];
        c.a[reg] = c.bus->read32(c.a[7]);
        c.a[7] += 4;
        return;
    case 4:  // MOVE An,USP
        if (privilege_violation(c)) return;
        c.alt_sp = c.a[reg];
        return;
    case 5:  // MOVE USP,An
        if (privilege_violation(c)) return;
        c.a[reg] = c.alt_sp;
        return;
    case 6: break;
    default: illegal(c); return;
    }
    switch (reg) {
    case 0:  // RESET: no device is reset
        privilege_violation(c);
        return;
    case 1: return;  // NOP
    case 2: {        // STOP #imm
        if (privilege_violation(c)) return;
        c.set_sr(fetch16(c));
        c.stopped = true;
        return;
    }
    case 3: {  // RTE
        if (privilege_violation(c)) return;
        const uint16_t new_sr = c.bus->read16(c.a[7]);
        c.pc = c.bus->read32(c.a[7] + 2);
        c.a[7] += 6;
        c.set_sr(new_sr);
        return;
    }
    case 5: c.pc = pop32(c); return;  // RTS
    case 6:                           // TRAPV
        if (c.v) c.exception(7);
        return;
    case 7:  // RTR
        c.set_ccr(c.bus->read8(c.a[7] + 1));
        c.pc = c.bus->read32(c.a[7] + 2);
        c.a[7] += 6;
        return;
    default: illegal(c); return;  // 0x4E74 (RTD of later processors)
    }
}

}  // namespace

void group4(Cpu& c, uint16_t op) {
    const int mode = bits3_5(op);
    const int reg = bits0_2(op);
    const int size = bits6_7(op);
    if (bit8(op)) {
        switch (size) {
        case 2: chk(c, op); return;
        case 3: {  // LEA
            const Ea e = resolve<4>(c, mode, reg);
            c.a[bits9_11(op)] = e.value;
            return;
        }
        default: illegal(c); return;
        }
    }
    switch (bits9_11(op)) {
    case 0:
        if (size == 3) {  // MOVE from SR (allowed in user mode)
            const Ea e = resolve<2>(c, mode, reg);
            wr<2>(c, e, c.sr());
        } else {
            negx_op(c, size, mode, reg);
        }
        return;
    case 1:
        switch (size) {
        case 0: clr<1>(c, mode, reg); return;
        case 1: clr<2>(c, mode, reg); return;
        case 2: clr<4>(c, mode, reg); return;
        default: illegal(c); return;
        }
    case 2:
        if (size == 3) c.set_ccr(uint8_t(read_ea<2>(c, mode, reg)));  // MOVE to CCR
        else neg_op(c, size, mode, reg);
        return;
    case 3:
        if (size == 3) {  // MOVE to SR
            if (privilege_violation(c)) return;
            c.set_sr(uint16_t(read_ea<2>(c, mode, reg)));
        } else {
            not_op(c, size, mode, reg);
        }
        return;
    case 4:
        if (size == 0) {
            nbcd_op(c, mode, reg);
        } else if (mode == 0) {
            swap_ext(c, op);
        } else if (size == 1) {  // PEA
            const Ea e = resolve<4>(c, mode, reg);
            push32(c, e.value);
        } else {
            movem(c, op);
        }
        return;
    case 5:
        switch (size) {
        case 0: tst<1>(c, mode, reg); return;
        case 1: tst<2>(c, mode, reg); return;
        case 2: tst<4>(c, mode, reg); return;
        default:
            if (op == 0x4AFC) illegal(c);  // ILLEGAL
            else tas(c, mode, reg);
            return;
        }
    case 6:
        if (size >= 2) movem(c, op);
        else illegal(c);
        return;
    default:
        switch (size) {
        case 1: group4e(c, op); return;
        case 2: {  // JSR
            const Ea e = resolve<4>(c, mode, reg);
            push32(c, c.pc);
            c.pc = e.value;
            return;
        }
        case 3: {  // JMP
            const Ea e = resolve<4>(c, mode, reg);
            c.pc = e.value;
            return;
        }
        default: illegal(c); return;
        }
    }
}

namespace {

template <int N> void movem_sized(Cpu& c, uint16_t op) {
    const uint16_t mask = fetch16(c);
    const int mode = bits3_5(op);
    const int reg = bits0_2(op);
    const bool to_regs = (op >> 10) & 1;
    if (!to_regs && mode == 4) {
        // Predecrement: bit 0 is A7 ... bit 15 is D0; stored downwards, An as it was before.
        const uint32_t original = c.a[reg];
        uint32_t addr = original;
        for (int k = 0; k < 16; ++k) {
            if (!(mask & (1u << k))) continue;
            const int r = 15 - k;
            const uint32_t v = r == 8 + reg ? original : r < 8 ? c.d[r] : c.a[r - 8];
            addr -= N;
            mem_write<N>(c, addr, v);
        }
        c.a[reg] = addr;
        return;
    }
    uint32_t addr;
    if (to_regs && mode == 3) {
        addr = c.a[reg];
    } else {
        addr = resolve<4>(c, mode, reg).value;
    }
    if (to_regs) {
        for (int r = 0; r < 16; ++r) {
            if (!(mask & (1u << r))) continue;
            const uint32_t v = N == 2 ? sext<2>(mem_read<2>(c, addr)) : mem_read<4>(c, addr);
            if (r < 8) c.d[r] = v;
            else c.a[r - 8] = v;
            addr += N;
        }
        c.cycles += 4;
        if (mode == 3) c.a[reg] = addr;
    } else {
        for (int r = 0; r < 16; ++r) {
            if (!(mask & (1u << r))) continue;
            mem_write<N>(c, addr, r < 8 ? c.d[r] : c.a[r - 8]);
            addr += N;
        }
    }
}

}  // namespace

void movem(Cpu& c, uint16_t op) {
    if (op & 0x40) movem_sized<4>(c, op);
    else movem_sized<2>(c, op);
}

void movep(Cpu& c, uint16_t op) {
    const uint32_t addr = c.a[bits0_2(op)] + sext<2>(fetch16(c));
    uint32_t& dn = c.d[bits9_11(op)];
    Bus& b = *c.bus;
    c.cycles += 8;
    switch (bits6_8(op)) {
    case 4:  // word to register
        dn = (dn & 0xFFFF0000u) | uint32_t(b.read8(addr)) << 8 | b.read8(addr + 2);
        break;
    case 5:  // long to register
        dn = uint32_t(b.read8(addr)) << 24 | uint32_t(b.read8(addr + 2)) << 16 |
             uint32_t(b.read8(addr + 4)) << 8 | b.read8(addr + 6);
        break;
    case 6:  // word to memory
        b.write8(addr, uint8_t(dn >> 8));
        b.write8(addr + 2, uint8_t(dn));
        break;
    default:  // long to memory
        b.write8(addr, uint8_t(dn >> 24));
        b.write8(addr + 2, uint8_t(dn >> 16));
        b.write8(addr + 4, uint8_t(dn >> 8));
        b.write8(addr + 6, uint8_t(dn));
        break;
    }
}

}  // namespace m68k
