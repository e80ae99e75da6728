#pragma once
// The execution context of one instruction: its memory access, the cycle model every
// charge is taken from, the instruction stream, data and stack accesses, and the
// exceptions an instruction reports about itself.
#include <cstdint>

#include "m68k/cpu.h"
#include "m68k/inline.h"

namespace m68k {

// ---- The cycle model ----
// Every charge of the interpreter, in CPU cycles, added as it happens: no wait states, no
// contention with chip-set DMA, no prefetch. Stack traffic (JSR, BSR, PEA, LINK, UNLK,
// RTS, RTE, RTR, exception frames) is never charged, nor is anything beyond the opcode
// fetch for register-to-register work.
// The opcode word, charged by each instruction body together with its own charges.
constexpr int64_t kOpcodeFetch = 4;
// A further word of the instruction stream: a word or byte immediate, an absolute short
// address, a 16-bit displacement, a MOVEM mask, the STOP operand, a static bit number.
constexpr int64_t kExtWordFetch = 4;
// A 32-bit immediate or absolute long address.
constexpr int64_t kExtLongFetch = 8;
// The brief extension word of d8(An,Xn) and d8(PC,Xn).
constexpr int64_t kIndexExtFetch = 6;
// The address calculation of -(An), -(Ay),-(Ax) included; not MOVEM to -(An).
constexpr int64_t kPredecrement = 2;
// A byte or word read or written in memory.
constexpr int64_t kDataAccess = 4;
// A long read or written in memory.
constexpr int64_t kDataAccessLong = 8;
// Exception entry that jumps through its vector.
constexpr int64_t kExceptionEntry = 34;
// A step of a stopped processor, instead of everything else.
constexpr int64_t kStoppedStep = 4;
// MULU, MULS, beyond the operand read.
constexpr int64_t kMultiply = 50;
// DIVU, DIVS, beyond the operand read; also on overflow and on division by zero.
constexpr int64_t kDivide = 136;
// ADDA, SUBA, CMPA, beyond the operand read.
constexpr int64_t kAddressArith = 4;
// BTST, BCHG, BCLR, BSET on a data register.
constexpr int64_t kBitOpOnRegister = 2;
// Bcc or BRA taken (BSR and a branch not taken: nothing).
constexpr int64_t kBranchTaken = 2;
// MOVEP, all its memory transfers together.
constexpr int64_t kMovep = 8;
// MOVEM memory to registers, after the last register.
constexpr int64_t kMovemLoadEnd = 4;
// A shift or rotate of a data register by count bits.
M68K_INLINE int shift_cycles(int count) { return 2 * count + 2; }

// The execution context of one instruction. The program counter and the cycles charged
// so far live here, in registers, rather than in the Cpu: updating a field of the Cpu
// several times per instruction would chain every instruction on store-to-load latency.
// Both are written back by flush(), which every path out of an instruction performs, and
// before anything outside the interpreter (I/O handlers, hooks, exception entry) can
// look at the processor.
struct Step {
    Cpu& c;
    Bus& bus;
    uint8_t* const ram;
    const uint32_t ram_size;
    uint32_t pc;
    // Cycles charged but not yet added to c.cycles.
    int64_t cyc;

    M68K_INLINE Step(Cpu& cpu, uint32_t pc_now, int64_t pending)
        : c(cpu), bus(*cpu.bus), ram(bus.ram), ram_size(bus.ram_size), pc(pc_now), cyc(pending) {}

    M68K_INLINE void flush() {
        c.pc = pc;
        c.cycles += cyc;
        cyc = 0;
    }

    // Memory through the bus, uncharged. Inside RAM the access is direct; the rest goes
    // to the I/O handlers with the processor state written back first.
    M68K_INLINE uint8_t read8(uint32_t addr) {
        const uint32_t m = addr & Bus::kAddrMask;
        if (M68K_LIKELY(m < ram_size)) return ram[m];
        flush();
        return bus.io_read8(m);
    }
    M68K_INLINE uint16_t read16(uint32_t addr) {
        const uint32_t m = addr & Bus::kAddrMask;
        if (M68K_LIKELY(m + 1 < ram_size)) {
            const uint8_t* p = ram + m;
            return uint16_t(p[0] << 8 | p[1]);
        }
        flush();
        return bus.io_read16(m);
    }
    M68K_INLINE uint32_t read32(uint32_t addr) {
        const uint32_t m = addr & Bus::kAddrMask;
        if (M68K_LIKELY(m + 3 < ram_size)) {
            const uint8_t* p = ram + m;
            return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        }
        const uint32_t hi = read16(m);
        return hi << 16 | read16(addr + 2);
    }
    M68K_INLINE void write8(uint32_t addr, uint8_t v) {
        const uint32_t m = addr & Bus::kAddrMask;
        if (M68K_LIKELY(m < ram_size)) {
            ram[m] = v;
            return;
        }
        flush();
        bus.io_write8(m, v);
    }
    M68K_INLINE void write16(uint32_t addr, uint16_t v) {
        const uint32_t m = addr & Bus::kAddrMask;
        if (M68K_LIKELY(m + 1 < ram_size)) {
            uint8_t* p = ram + m;
            p[0] = uint8_t(v >> 8);
            p[1] = uint8_t(v);
            return;
        }
        flush();
        bus.io_write16(m, v);
    }
    M68K_INLINE void write32(uint32_t addr, uint32_t v) {
        const uint32_t m = addr & Bus::kAddrMask;
        if (M68K_LIKELY(m + 3 < ram_size)) {
            uint8_t* p = ram + m;
            p[0] = uint8_t(v >> 24);
            p[1] = uint8_t(v >> 16);
            p[2] = uint8_t(v >> 8);
            p[3] = uint8_t(v);
            return;
        }
        write16(m, uint16_t(v >> 16));
        write16(addr + 2, uint16_t(v));
    }

    // The RAM bytes at addr .. addr + bytes - 1 when all of them lie in RAM, else null.
    M68K_INLINE uint8_t* ram_span(uint32_t addr, uint32_t bytes) {
        const uint32_t m = addr & Bus::kAddrMask;
        return m + bytes <= ram_size ? ram + m : nullptr;
    }

    // Exception entry from inside an instruction, with pc as it should be pushed.
    M68K_INLINE void exception(int vector) {
        flush();
        c.exception(vector);
        pc = c.pc;
    }
};

// ---- Instruction stream (charged as extension words) ----
M68K_INLINE uint16_t fetch16(Step& s) {
    const uint16_t w = s.read16(s.pc);
    s.pc += 2;
    s.cyc += kExtWordFetch;
    return w;
}
M68K_INLINE uint32_t fetch32(Step& s) {
    const uint32_t l = s.read32(s.pc);
    s.pc += 4;
    s.cyc += kExtLongFetch;
    return l;
}

// ---- Data accesses (charged) ----
template <int N>
M68K_INLINE uint32_t mem_read(Step& s, uint32_t addr) {
    if constexpr (N == 1) {
        s.cyc += kDataAccess;
        return s.read8(addr);
    } else if constexpr (N == 2) {
        s.cyc += kDataAccess;
        return s.read16(addr);
    } else {
        s.cyc += kDataAccessLong;
        return s.read32(addr);
    }
}
template <int N>
M68K_INLINE void mem_write(Step& s, uint32_t addr, uint32_t v) {
    if constexpr (N == 1) {
        s.cyc += kDataAccess;
        s.write8(addr, uint8_t(v));
    } else if constexpr (N == 2) {
        s.cyc += kDataAccess;
        s.write16(addr, uint16_t(v));
    } else {
        s.cyc += kDataAccessLong;
        s.write32(addr, v);
    }
}

// ---- Stack traffic (never charged) ----
M68K_INLINE void push32(Step& s, uint32_t v) {
    s.c.a[7] -= 4;
    s.write32(s.c.a[7], v);
}
M68K_INLINE uint32_t pop32(Step& s) {
    const uint32_t v = s.read32(s.c.a[7]);
    s.c.a[7] += 4;
    return v;
}

// ---- Exceptions that report the instruction itself (the frame holds op_pc) ----
M68K_INLINE void fault(Step& s, int vector) {
    s.pc = s.c.op_pc;
    s.exception(vector);
}
M68K_INLINE void illegal(Step& s) { fault(s, kVecIllegal); }
// True (and the privilege exception entered) when the processor is in user mode.
M68K_INLINE bool privilege_violation(Step& s) {
    if (s.c.s) return false;
    fault(s, kVecPrivilege);
    return true;
}

}  // namespace m68k
