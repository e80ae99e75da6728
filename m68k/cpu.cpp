// Processor core: status register, exception entry, interrupts, the framing of one step and
// the dispatch on the top opcode bits.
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

__attribute__((noinline)) void line_trap(Cpu& c, uint16_t op, uint32_t pc) {
    c.pc = pc;
    c.cycles += kOpcodeFetch;
    if (c.trap_hook && c.trap_hook(c, op)) return;
    c.pc = c.op_pc;
    c.exception((op >> 12) == 0xA ? 10 : 11);
}

// Each group takes the opcode and the address after it and charges the fetch itself, so
// the program counter and the cycle count are written once per instruction. Every case
// is a tail call: the dispatch itself needs no stack frame.
M68K_INLINE void dispatch(Cpu& c, uint16_t op, uint32_t next) {
    switch (op >> 12) {
    case 0x0: return group0(c, op, next);
    case 0x1: return group_move_b(c, op, next);
    case 0x2: return group_move_l(c, op, next);
    case 0x3: return group_move_w(c, op, next);
    case 0x4: return group4(c, op, next);
    case 0x5: return group5(c, op, next);
    case 0x6: return group_branch(c, op, next);
    case 0x7: return group_moveq(c, op, next);
    case 0xA:
    case 0xF: return line_trap(c, op, next);
    case 0x8: return group8(c, op, next);
    case 0x9: return group9(c, op, next);
    case 0xB: return groupB(c, op, next);
    case 0xC: return groupC(c, op, next);
    case 0xD: return groupD(c, op, next);
    default: return group_shift(c, op, next);
    }
}

// A step whose opcode word lies outside RAM.
__attribute__((noinline)) void step_io(Cpu& c) {
    const uint16_t op = c.bus->io_read16(c.pc & Bus::kAddrMask);
    dispatch(c, op, c.pc + 2);
}

}  // namespace

void Cpu::step() {
    if (stopped) {
        cycles += 4;
        return;
    }
    op_pc = pc;
    const uint32_t m = pc & Bus::kAddrMask;
    if (!M68K_LIKELY(m + 1 < bus->ram_size)) return step_io(*this);
    const uint8_t* p = bus->ram + m;
    dispatch(*this, uint16_t(p[0] << 8 | p[1]), pc + 2);
}

}  // namespace m68k
