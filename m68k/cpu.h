#pragma once
// State of the emulated MC68000 and the entry points that advance it.
#include <cstdint>
#include <functional>

#include "m68k/bus.h"

namespace m68k {

// Exception vector numbers as the 68000 numbers them; a vector's address is 4 times its
// number. The frame of kVecIllegal, kVecPrivilege, kVecLineA and kVecLineF holds the
// instruction's own address, the others the address after it.
enum ExceptionVector : int {
    // Never raised: no access faults, and odd addresses are accessed like even ones.
    kVecBusError = 2,
    kVecAddressError = 3,
    kVecIllegal = 4,
    // DIVU, DIVS by zero.
    kVecZeroDivide = 5,
    // CHK out of bounds.
    kVecChk = 6,
    // TRAPV with V set.
    kVecTrapv = 7,
    kVecPrivilege = 8,
    // Never raised: the trace bit is kept but not acted on.
    kVecTrace = 9,
    // 0xAxxx and 0xFxxx opcodes that trap_hook does not take.
    kVecLineA = 10,
    kVecLineF = 11,
    // Never raised; the autovector of level L is kVecSpurious + L.
    kVecSpurious = 24,
    // TRAP #n is kVecTrap0 + n.
    kVecTrap0 = 32,
};
// The vector of interrupt level 1..7 and of TRAP #0..#15.
constexpr int autovector(int level) { return kVecSpurious + level; }
constexpr int trap_vector(int n) { return kVecTrap0 + n; }

struct Cpu;
// An instruction body: the processor, the opcode and the address after the opcode word.
using Body = void (*)(Cpu&, uint16_t op, uint32_t next);
// The body of every opcode, by opcode bits 6..15.
extern const Body kBodies[1024];

struct Cpu {
    // D0..D7.
    uint32_t d[8] = {};
    // A0..A7; a[7] is always the active stack pointer.
    uint32_t a[8] = {};
    // The inactive stack pointer (USP in supervisor mode, SSP in user mode).
    uint32_t alt_sp = 0;
    // Program counter, full 32 bits; memory accesses mask it to 24.
    uint32_t pc = 0;
    // Status bits, one byte each; n, z, v, c are consecutive so natives can set them as a group.
    uint8_t s = 1, t = 0, ipl = 7, x = 0, n = 0, z = 0, v = 0, c = 0;
    // Set by STOP and by the machine's exit trap.
    bool stopped = false;
    // CPU cycles since the machine was made.
    int64_t cycles = 0;
    // Address of the instruction being executed.
    uint32_t op_pc = 0;
    Bus* bus = nullptr;
    // Offered every line-A and line-F opcode (pc already past it); true means handled.
    std::function<bool(Cpu&, uint16_t opcode)> trap_hook;
    // Called instead of jumping when an exception's vector in memory is 0.
    std::function<void(Cpu&, int vector)> exception_hook;

    void step();
    // One step of a processor known to be running, inline in the caller's own loop: the same
    // instruction step would execute, without its call and its test of `stopped`.
    void step_running() {
        const uint32_t at = pc;
        op_pc = at;
        const uint32_t m = at & Bus::kAddrMask;
        if (m + 1 < bus->ram_size) [[likely]] {
            const uint8_t* p = bus->ram + m;
            const uint16_t op = uint16_t(p[0] << 8 | p[1]);
            kBodies[op >> 6](*this, op, at + 2);
        } else {
            step();
        }
    }
    void run(int64_t until);
    void exception(int vector);
    bool interrupt(int level);

    uint16_t sr() const { return uint16_t(t << 15 | s << 13 | ipl << 8 | x << 4 | n << 3 | z << 2 | v << 1 | c); }
    void set_sr(uint16_t w);
    void set_ccr(uint8_t w) {
        c = w & 1;
        v = (w >> 1) & 1;
        z = (w >> 2) & 1;
        n = (w >> 3) & 1;
        x = (w >> 4) & 1;
    }
};

}  // namespace m68k
