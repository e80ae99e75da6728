// Processor core: status register, exception entry, interrupts, the framing of one step and
// the dispatch on the top opcode bits. The simple, hot groups (MOVE, ADDQ/SUBQ/Scc/DBcc,
// branches, MOVEQ) are decoded here so the common instructions need no further call.
#include <utility>

#include "m68k/cpu.h"
#include "m68k/ea.h"

namespace m68k {

void Cpu::set_sr(uint16_t w) {
    set_ccr(uint8_t(w));
    ipl = (w >> 8) & 7;
    t = (w >> 15) & 1;
    const uint8_t new_s = (w >> 13) & 1;
    if (new_s != s) {
        s = new_s;
        std::swap(a[7], alt_sp);
    }
}

void Cpu::exception(int vector) {
    const uint16_t old_sr = sr();
    if (!s) {
        s = 1;
        std::swap(a[7], alt_sp);
    }
    t = 0;
    a[7] -= 4;
    bus->write32(a[7], pc);
    a[7] -= 2;
    bus->write16(a[7], old_sr);
    const uint32_t target = bus->read32(uint32_t(vector) * 4);
    if (target != 0 || !exception_hook) {
        pc = target;
        cycles += 34;
    } else {
        exception_hook(*this, vector);
    }
}

bool Cpu::interrupt(int level) {
    if (level <= ipl && level != 7) return false;
    stopped = false;
    exception(24 + level);
    ipl = uint8_t(level);
    return true;
}

void Cpu::run(int64_t until) {
    while (cycles < until && !stopped) step();
}

namespace {

// MOVE and MOVEA; N from bits 12..13 (1 byte, 3 word, 2 long).
template <int N> M68K_INLINE void move(Cpu& c, uint16_t op) {
    const uint32_t v = read_ea<N>(c, bits3_5(op), bits0_2(op));
    const int dmode = bits6_8(op);
    const int dreg = bits9_11(op);
    if (dmode == 0) {
        c.d[dreg] = (c.d[dreg] & ~kMask<N>) | v;
        flags_logic<N>(c, v);
    } else if (dmode == 1) {
        // MOVEA: a word sign-extends, a byte (not a 68000 form) zero-extends; no flags.
        c.a[dreg] = N == 2 ? sext<2>(v) : v;
    } else {
        const Ea dst = resolve<N>(c, dmode, dreg);
        wr<N>(c, dst, v);
        flags_logic<N>(c, v);
    }
}

template <int N> M68K_INLINE void addq_subq(Cpu& c, uint16_t op) {
    const uint32_t q = ((bits9_11(op) - 1) & 7) + 1;
    const int mode = bits3_5(op);
    const int reg = bits0_2(op);
    if (mode == 1) {
        // Address registers: whole 32 bits at every size, no flags.
        c.a[reg] += bit8(op) ? -q : q;
        return;
    }
    const Ea e = resolve<N>(c, mode, reg);
    const uint32_t d = rd<N>(c, e);
    uint32_t r;
    if (bit8(op)) {
        r = (d - q) & kMask<N>;
        flags_sub<N>(c, q, d, r);
    } else {
        r = (d + q) & kMask<N>;
        flags_add<N>(c, q, d, r);
    }
    c.x = c.c;
    wr<N>(c, e, r);
}

M68K_INLINE void group5(Cpu& c, uint16_t op) {
    switch (bits6_7(op)) {
    case 0: addq_subq<1>(c, op); return;
    case 1: addq_subq<2>(c, op); return;
    case 2: addq_subq<4>(c, op); return;
    default: break;
    }
    const int cc = (op >> 8) & 15;
    if (bits3_5(op) == 1) {
        // DBcc: displacement relative to its own word.
        const uint32_t base = c.pc;
        const uint32_t disp = sext<2>(fetch16(c));
        if (cond(c, cc)) return;
        uint32_t& dn = c.d[bits0_2(op)];
        const uint16_t low = uint16_t(dn - 1);
        dn = (dn & 0xFFFF0000u) | low;
        if (low != 0xFFFF) c.pc = base + disp;
        return;
    }
    // Scc: the destination is written without being read.
    const Ea e = resolve<1>(c, bits3_5(op), bits0_2(op));
    wr<1>(c, e, cond(c, cc) ? 0xFF : 0x00);
}

M68K_INLINE void branch(Cpu& c, uint16_t op) {
    const int cc = (op >> 8) & 15;
    uint32_t disp = sext<1>(op);
    if ((op & 0xFF) == 0) disp = sext<2>(fetch16(c));
    const uint32_t target = c.op_pc + 2 + disp;
    if (cc == 1) {
        push32(c, c.pc);
        c.pc = target;
    } else if (cond(c, cc)) {
        c.pc = target;
        c.cycles += 2;
    }
}

M68K_INLINE void line_trap(Cpu& c, uint16_t op) {
    if (c.trap_hook && c.trap_hook(c, op)) return;
    fault(c, (op >> 12) == 0xA ? 10 : 11);
}

}  // namespace

void Cpu::step() {
    if (stopped) {
        cycles += 4;
        return;
    }
    op_pc = pc;
    const uint16_t op = fetch16(*this);
    switch (op >> 12) {
    case 0x0: group0(*this, op); return;
    case 0x1: move<1>(*this, op); return;
    case 0x2: move<4>(*this, op); return;
    case 0x3: move<2>(*this, op); return;
    case 0x4: group4(*this, op); return;
    case 0x5: group5(*this, op); return;
    case 0x6: branch(*this, op); return;
    case 0x7:
        if (bit8(op)) {
            illegal(*this);
        } else {
            const uint32_t v = sext<1>(op);
            d[bits9_11(op)] = v;
            flags_logic<4>(*this, v);
        }
        return;
    case 0xA:
    case 0xF: line_trap(*this, op); return;
    case 0xE: group_shift(*this, op); return;
    default: group_arith(*this, op); return;
    }
}

}  // namespace m68k
