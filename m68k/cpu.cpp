// Processor core: status register, exception entry, interrupts, the framing of one step and
// the dispatch on the top opcode bits.
#include <utility>

#include "m68k/body.h"
#include "m68k/cpu.h"
#include "m68k/step.h"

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
        cycles += kExceptionEntry;
    } else {
        exception_hook(*this, vector);
    }
}

bool Cpu::interrupt(int level) {
    if (level <= ipl && level != 7) return false;
    stopped = false;
    exception(autovector(level));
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
    c.exception((op >> 12) == 0xA ? kVecLineA : kVecLineF);
}

// The body of each value of the top ten opcode bits: the group and the bits it is
// specialised on. For the step's switch and the table dispatch.
//
// Each decoder branch of the interpreter carries its encoding, bit 15 first: 0 and 1 are
// fixed bits, - bits it ignores, gggg the group, ss the size (00 byte, 01 word, 10 long),
// mmm rrr the effective address (mode, register), rrr elsewhere a register, cccc a
// condition, dddd dddd a displacement, qqq quick data, o.. an operation; other letters
// are explained on their line.
template <int I>
constexpr Body body_of() {
    constexpr int G = I >> 6;
    constexpr int B6_11 = I & 63, B6_8 = I & 7, B8_11 = (I >> 2) & 15;
    // 0000 ---- ---- ----  immediate and bit operations, MOVEP
    if constexpr (G == 0x0) return &group0<B6_11>;
    // 0001 rrrm mmmm mrrr  MOVE.B <ea>,<ea>
    else if constexpr (G == 0x1) return &move<1, B6_8>;
    // 0010 rrrm mmmm mrrr  MOVE.L, MOVEA.L <ea>,<ea>
    else if constexpr (G == 0x2) return &move<4, B6_8>;
    // 0011 rrrm mmmm mrrr  MOVE.W, MOVEA.W <ea>,<ea>
    else if constexpr (G == 0x3) return &move<2, B6_8>;
    // 0100 ---- ---- ----  miscellaneous
    else if constexpr (G == 0x4) return &group4<B6_11>;
    // 0101 ---- ---- ----  ADDQ, SUBQ, Scc, DBcc
    else if constexpr (G == 0x5) return &group5<B6_11>;
    // 0110 cccc dddd dddd  BRA, BSR, Bcc
    else if constexpr (G == 0x6) return &branch<B8_11>;
    // 0111 rrr- dddd dddd  MOVEQ #d,Dn
    else if constexpr (G == 0x7) return &moveq<(I >> 2) & 1>;
    // 1010 ---- ---- ----  line A; 1111 ---- ---- ----  line F
    else if constexpr (G == 0xA || G == 0xF) return &line_trap;
    // 1110 ---- ---- ----  shifts and rotates
    else if constexpr (G == 0xE) return &shift<B6_8>;
    // 1000, 1001, 1011, 1100, 1101 ---- ---- ----  OR, SUB, CMP/EOR, AND, ADD and their kin
    else return &arith<G, B6_8>;
}

// One switch over the top ten opcode bits; every case is a tail call, so the dispatch
// itself needs no stack frame.
M68K_INLINE void dispatch(Cpu& c, uint32_t op, uint32_t next) {
    switch (op >> 6) {
#define M68K_ROUTE(i) \
    case i: return body_of<i>()(c, op, next);
        M68K_CASES1024(M68K_ROUTE)
#undef M68K_ROUTE
    }
}

}  // namespace

// Filled at compile time, so no start-up order can see it empty.
constinit const Body kBodies[1024] = {
#define M68K_BODY(i) body_of<i>(),
    M68K_CASES1024(M68K_BODY)
#undef M68K_BODY
};

namespace {

// A step whose opcode word lies outside RAM: rare, so through the table rather than a
// second copy of the switch.
__attribute__((noinline)) void step_io(Cpu& c) {
    const uint16_t op = c.bus->io_read16(c.pc & Bus::kAddrMask);
    kBodies[op >> 6](c, op, c.pc + 2);
}

}  // namespace

// Kept whole by GCC (no split into a header and a tail): the extra jump would be paid
// by every instruction.
#if defined(__clang__)
#define M68K_WHOLE
#else
#define M68K_WHOLE __attribute__((noipa))
#endif
M68K_WHOLE void Cpu::step() {
    if (stopped) {
        cycles += kStoppedStep;
        return;
    }
    op_pc = pc;
    const uint32_t m = pc & Bus::kAddrMask;
    if (!M68K_LIKELY(m + 1 < bus->ram_size)) return step_io(*this);
    const uint8_t* p = bus->ram + m;
    dispatch(*this, uint32_t(p[0]) << 8 | p[1], pc + 2);
}

}  // namespace m68k
