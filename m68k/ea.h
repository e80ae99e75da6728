#pragma once
// Interpreter internals shared by the instruction files: size traits, instruction-stream
// and data accesses with their cycle charges, effective-address resolution and the flag
// helpers. Not part of the public interface; everything is inline so the RAM path of an
// instruction compiles to straight loads and stores.
#include <cstdint>

#include "m68k/cpu.h"

#define M68K_INLINE inline __attribute__((always_inline))

namespace m68k {

// ---- Opcode fields, named after the bits they take ----
M68K_INLINE int bits0_2(uint16_t op) { return op & 7; }
M68K_INLINE int bits3_5(uint16_t op) { return (op >> 3) & 7; }
M68K_INLINE int bits6_7(uint16_t op) { return (op >> 6) & 3; }
M68K_INLINE int bits6_8(uint16_t op) { return (op >> 6) & 7; }
M68K_INLINE int bits9_11(uint16_t op) { return (op >> 9) & 7; }
M68K_INLINE int bits8_11(uint16_t op) { return (op >> 8) & 15; }
M68K_INLINE bool bit8(uint16_t op) { return (op >> 8) & 1; }

// ---- Size traits: N is the operand size in bytes (1, 2 or 4) ----
template <int N> constexpr uint32_t kMask = N == 1 ? 0xFFu : N == 2 ? 0xFFFFu : 0xFFFFFFFFu;
template <int N> constexpr int kBits = N * 8;
template <int N> constexpr uint32_t kMsb = 1u << (N * 8 - 1);

// Sign-extends the low N bytes of v to 32 bits.
template <int N> M68K_INLINE uint32_t sext(uint32_t v) {
    if constexpr (N == 1) return uint32_t(int32_t(int8_t(uint8_t(v))));
    else if constexpr (N == 2) return uint32_t(int32_t(int16_t(uint16_t(v))));
    else return v;
}
// Bit (N*8-1) of v as 0 or 1.
template <int N> M68K_INLINE uint8_t msb(uint32_t v) { return uint8_t((v >> (N * 8 - 1)) & 1); }

// ---- Instruction stream (charged as extension words) ----
M68K_INLINE uint16_t fetch16(Cpu& c) {
    const uint16_t w = c.bus->read16(c.pc);
    c.pc += 2;
    c.cycles += 4;
    return w;
}
M68K_INLINE uint32_t fetch32(Cpu& c) {
    const uint32_t l = c.bus->read32(c.pc);
    c.pc += 4;
    c.cycles += 8;
    return l;
}

// ---- Data accesses (charged: 4 for a byte or word, 8 for a long) ----
template <int N> M68K_INLINE uint32_t mem_read(Cpu& c, uint32_t addr) {
    if constexpr (N == 1) {
        c.cycles += 4;
        return c.bus->read8(addr);
    } else if constexpr (N == 2) {
        c.cycles += 4;
        return c.bus->read16(addr);
    } else {
        c.cycles += 8;
        return c.bus->read32(addr);
    }
}
template <int N> M68K_INLINE void mem_write(Cpu& c, uint32_t addr, uint32_t v) {
    if constexpr (N == 1) {
        c.cycles += 4;
        c.bus->write8(addr, uint8_t(v));
    } else if constexpr (N == 2) {
        c.cycles += 4;
        c.bus->write16(addr, uint16_t(v));
    } else {
        c.cycles += 8;
        c.bus->write32(addr, v);
    }
}

// ---- Stack traffic (never charged) ----
M68K_INLINE void push32(Cpu& c, uint32_t v) {
    c.a[7] -= 4;
    c.bus->write32(c.a[7], v);
}
M68K_INLINE uint32_t pop32(Cpu& c) {
    const uint32_t v = c.bus->read32(c.a[7]);
    c.a[7] += 4;
    return v;
}

// ---- Effective addresses ----
// The resolved operand. kind: 0 data register, 1 address register, 2 memory, 3 immediate.
struct Ea {
    enum : uint8_t { kDreg = 0, kAreg = 1, kMem = 2, kImm = 3 };
    uint8_t kind;
    uint8_t reg;
    // Memory address (unmasked) for kMem, the operand for kImm, 0 otherwise.
    uint32_t value;
};

// base + 8-bit displacement + index register of the brief extension word at pc.
M68K_INLINE uint32_t index_ext(Cpu& c, uint32_t base) {
    const uint16_t ext = c.bus->read16(c.pc);
    c.pc += 2;
    c.cycles += 6;
    const int r = (ext >> 12) & 7;
    uint32_t idx = (ext & 0x8000) ? c.a[r] : c.d[r];
    if (!(ext & 0x0800)) idx = sext<2>(idx);
    return base + sext<1>(ext) + idx;
}

template <int N> M68K_INLINE Ea resolve(Cpu& c, int mode, int reg) {
    switch (mode) {
    case 0: return {Ea::kDreg, uint8_t(reg), 0};
    case 1: return {Ea::kAreg, uint8_t(reg), 0};
    case 2: return {Ea::kMem, 0, c.a[reg]};
    case 3: {
        const uint32_t addr = c.a[reg];
        c.a[reg] += (N == 1 && reg == 7) ? 2 : N;
        return {Ea::kMem, 0, addr};
    }
    case 4: {
        c.a[reg] -= (N == 1 && reg == 7) ? 2 : N;
        c.cycles += 2;
        return {Ea::kMem, 0, c.a[reg]};
    }
    case 5: {
        const uint32_t base = c.a[reg];
        return {Ea::kMem, 0, base + sext<2>(fetch16(c))};
    }
    case 6: return {Ea::kMem, 0, index_ext(c, c.a[reg])};
    default:
        switch (reg) {
        case 0: return {Ea::kMem, 0, sext<2>(fetch16(c))};
        case 1: return {Ea::kMem, 0, fetch32(c)};
        case 2: {
            const uint32_t base = c.pc;
            return {Ea::kMem, 0, base + sext<2>(fetch16(c))};
        }
        case 3: return {Ea::kMem, 0, index_ext(c, c.pc)};
        case 4:
            if constexpr (N == 4) return {Ea::kImm, 0, fetch32(c)};
            else return {Ea::kImm, 0, uint32_t(fetch16(c) & kMask<N>)};
        default: return {Ea::kImm, 0, 0};
        }
    }
}

// The operand, zero-extended.
template <int N> M68K_INLINE uint32_t rd(Cpu& c, const Ea& e) {
    switch (e.kind) {
    case Ea::kDreg: return c.d[e.reg] & kMask<N>;
    case Ea::kAreg: return c.a[e.reg] & kMask<N>;
    case Ea::kMem: return mem_read<N>(c, e.value);
    default: return e.value;
    }
}

template <int N> M68K_INLINE void wr(Cpu& c, const Ea& e, uint32_t v) {
    switch (e.kind) {
    case Ea::kDreg:
        c.d[e.reg] = (c.d[e.reg] & ~kMask<N>) | (v & kMask<N>);
        break;
    case Ea::kAreg:
        // A word sign-extends; a byte (no 68000 encoding reaches this) zero-extends.
        c.a[e.reg] = N == 2 ? sext<2>(v) : (v & kMask<N>);
        break;
    case Ea::kMem: mem_write<N>(c, e.value, v); break;
    default: break;  // writes to an immediate are discarded
    }
}

template <int N> M68K_INLINE uint32_t read_ea(Cpu& c, int mode, int reg) {
    const Ea e = resolve<N>(c, mode, reg);
    return rd<N>(c, e);
}

// ---- Flags ----
// N, Z from the result; V and C cleared (logic operations, moves, tests).
template <int N> M68K_INLINE void flags_logic(Cpu& c, uint32_t r) {
    c.n = msb<N>(r);
    c.z = (r & kMask<N>) == 0;
    c.v = 0;
    c.c = 0;
}
// d + s (+ carry) = r: carry and overflow.
template <int N> M68K_INLINE void flags_add(Cpu& c, uint32_t s, uint32_t d, uint32_t r) {
    c.n = msb<N>(r);
    c.z = (r & kMask<N>) == 0;
    c.v = msb<N>((s ^ r) & (d ^ r));
    c.c = msb<N>((s & d) | (~r & (s | d)));
}
// d - s (- borrow) = r: borrow and overflow.
template <int N> M68K_INLINE void flags_sub(Cpu& c, uint32_t s, uint32_t d, uint32_t r) {
    c.n = msb<N>(r);
    c.z = (r & kMask<N>) == 0;
    c.v = msb<N>((s ^ d) & (r ^ d));
    c.c = msb<N>((s & ~d) | (r & ~d) | (s & r));
}

// Condition codes 0..15 (T, F, HI, LS, CC, CS, NE, EQ, VC, VS, PL, MI, GE, LT, GT, LE).
M68K_INLINE bool cond(const Cpu& c, int cc) {
    switch (cc) {
    case 0: return true;
    case 1: return false;
    case 2: return !c.c && !c.z;
    case 3: return c.c || c.z;
    case 4: return !c.c;
    case 5: return c.c;
    case 6: return !c.z;
    case 7: return c.z;
    case 8: return !c.v;
    case 9: return c.v;
    case 10: return !c.n;
    case 11: return c.n;
    case 12: return c.n == c.v;
    case 13: return c.n != c.v;
    case 14: return !c.z && c.n == c.v;
    default: return c.z || c.n != c.v;
    }
}

// Exceptions that report the instruction itself (illegal, privilege, unhandled line A/F).
M68K_INLINE void fault(Cpu& c, int vector) {
    c.pc = c.op_pc;
    c.exception(vector);
}
M68K_INLINE void illegal(Cpu& c) { fault(c, 4); }
// True (and the privilege exception entered) when the processor is in user mode.
M68K_INLINE bool privilege_violation(Cpu& c) {
    if (c.s) return false;
    fault(c, 8);
    return true;
}

// Instruction groups, one per file by concern.
void group0(Cpu& c, uint16_t op);       // immediate, bit and MOVEP operations (bits.cpp / arith.cpp)
void group4(Cpu& c, uint16_t op);       // miscellaneous (control.cpp)
void movem(Cpu& c, uint16_t op);        // control.cpp
void group_arith(Cpu& c, uint16_t op);  // groups 8, 9, B, C, D (arith.cpp)
void group_shift(Cpu& c, uint16_t op);  // group E (shift.cpp)
void bit_op(Cpu& c, int op, uint32_t bit, int mode, int reg);  // shift.cpp
void immediate_op(Cpu& c, uint16_t op);                          // arith.cpp
void movep(Cpu& c, uint16_t op);                                 // control.cpp
// Single-operand arithmetic of group 4 (arith.cpp).
void negx_op(Cpu& c, int size, int mode, int reg);
void neg_op(Cpu& c, int size, int mode, int reg);
void not_op(Cpu& c, int size, int mode, int reg);
void nbcd_op(Cpu& c, int mode, int reg);

}  // namespace m68k
