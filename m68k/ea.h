#pragma once
// Interpreter internals shared by the instruction files: size traits, the per-instruction
// execution context with its memory accessors and cycle charges, effective-address
// resolution and the flag helpers. Not part of the public interface; everything is inline
// so the RAM path of an instruction compiles to straight loads and stores.
#include <cstdint>

#include "m68k/cpu.h"

#define M68K_INLINE inline __attribute__((always_inline))
#define M68K_LAMBDA __attribute__((always_inline))
#define M68K_LIKELY(x) __builtin_expect(!!(x), 1)

// F(k) for k = 0..63 and 0..1023: instantiates one body per value of a group of opcode
// bits, for a switch over them or for explicit instantiation.
#define M68K_CASE8(F, b) F(b + 0) F(b + 1) F(b + 2) F(b + 3) F(b + 4) F(b + 5) F(b + 6) F(b + 7)
#define M68K_CASES64_AT(F, b)                                                                   \
    M68K_CASE8(F, b + 0) M68K_CASE8(F, b + 8) M68K_CASE8(F, b + 16) M68K_CASE8(F, b + 24)        \
    M68K_CASE8(F, b + 32) M68K_CASE8(F, b + 40) M68K_CASE8(F, b + 48) M68K_CASE8(F, b + 56)
#define M68K_CASES1024(F)                                                                        \
    M68K_CASES64_AT(F, 0) M68K_CASES64_AT(F, 64) M68K_CASES64_AT(F, 128) M68K_CASES64_AT(F, 192) \
    M68K_CASES64_AT(F, 256) M68K_CASES64_AT(F, 320) M68K_CASES64_AT(F, 384)                      \
    M68K_CASES64_AT(F, 448) M68K_CASES64_AT(F, 512) M68K_CASES64_AT(F, 576)                      \
    M68K_CASES64_AT(F, 640) M68K_CASES64_AT(F, 704) M68K_CASES64_AT(F, 768)                      \
    M68K_CASES64_AT(F, 832) M68K_CASES64_AT(F, 896) M68K_CASES64_AT(F, 960)
#define M68K_CASES64(F)                                                                       \
    M68K_CASE8(F, 0) M68K_CASE8(F, 8) M68K_CASE8(F, 16) M68K_CASE8(F, 24) M68K_CASE8(F, 32) \
    M68K_CASE8(F, 40) M68K_CASE8(F, 48) M68K_CASE8(F, 56)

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

// Sign-extends the low N bytes of v to 32 bits.
template <int N> M68K_INLINE uint32_t sext(uint32_t v) {
    if constexpr (N == 1) return uint32_t(int32_t(int8_t(uint8_t(v))));
    else if constexpr (N == 2) return uint32_t(int32_t(int16_t(uint16_t(v))));
    else return v;
}
// Bit (N*8-1) of v as 0 or 1.
template <int N> M68K_INLINE uint8_t msb(uint32_t v) { return uint8_t((v >> (N * 8 - 1)) & 1); }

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

// The charge of the opcode fetch, made by each instruction body together with its own.
constexpr int64_t kOpcodeFetch = 4;

// Replaces the low N bytes of a register. The register is always stored whole: a byte or
// word store followed by the next instruction's 32-bit load of the same register would
// miss store-to-load forwarding, so the compiler must not narrow the store (a relaxed
// atomic store is a plain move that it keeps at full width).
template <int N> M68K_INLINE void set_low(uint32_t& r, uint32_t v) {
    const uint32_t merged = N == 4 ? v : (r & ~kMask<N>) | (v & kMask<N>);
    __atomic_store_n(&r, merged, __ATOMIC_RELAXED);
}

// ---- Instruction stream (charged as extension words) ----
M68K_INLINE uint16_t fetch16(Step& s) {
    const uint16_t w = s.read16(s.pc);
    s.pc += 2;
    s.cyc += 4;
    return w;
}
M68K_INLINE uint32_t fetch32(Step& s) {
    const uint32_t l = s.read32(s.pc);
    s.pc += 4;
    s.cyc += 8;
    return l;
}

// ---- Data accesses (charged: 4 for a byte or word, 8 for a long) ----
template <int N> M68K_INLINE uint32_t mem_read(Step& s, uint32_t addr) {
    if constexpr (N == 1) {
        s.cyc += 4;
        return s.read8(addr);
    } else if constexpr (N == 2) {
        s.cyc += 4;
        return s.read16(addr);
    } else {
        s.cyc += 8;
        return s.read32(addr);
    }
}
template <int N> M68K_INLINE void mem_write(Step& s, uint32_t addr, uint32_t v) {
    if constexpr (N == 1) {
        s.cyc += 4;
        s.write8(addr, uint8_t(v));
    } else if constexpr (N == 2) {
        s.cyc += 4;
        s.write16(addr, uint16_t(v));
    } else {
        s.cyc += 8;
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
M68K_INLINE uint32_t index_ext(Step& s, uint32_t base) {
    const uint16_t ext = s.read16(s.pc);
    s.pc += 2;
    s.cyc += 6;
    const int r = (ext >> 12) & 7;
    uint32_t idx = (ext & 0x8000) ? s.c.a[r] : s.c.d[r];
    if (!(ext & 0x0800)) idx = sext<2>(idx);
    return base + sext<1>(ext) + idx;
}

template <int N> M68K_INLINE Ea resolve(Step& s, int mode, int reg) {
    Cpu& c = s.c;
    // Where the mode is only known at run time, the data-register form (the common one)
    // is tested ahead of the jump over all modes.
    if (mode == 0) return {Ea::kDreg, uint8_t(reg), 0};
    switch (mode) {
    case 0: return {Ea::kDreg, uint8_t(reg), 0};
    case 1: return {Ea::kAreg, uint8_t(reg), 0};
    case 2: return {Ea::kMem, 0, c.a[reg]};
    case 3: {
        const uint32_t addr = c.a[reg];
        c.a[reg] = addr + ((N == 1 && reg == 7) ? 2 : N);
        return {Ea::kMem, 0, addr};
    }
    case 4: {
        const uint32_t addr = c.a[reg] - ((N == 1 && reg == 7) ? 2 : N);
        c.a[reg] = addr;
        s.cyc += 2;
        return {Ea::kMem, 0, addr};
    }
    case 5: {
        const uint32_t base = c.a[reg];
        return {Ea::kMem, 0, base + sext<2>(fetch16(s))};
    }
    case 6: return {Ea::kMem, 0, index_ext(s, c.a[reg])};
    default:
        switch (reg) {
        case 0: return {Ea::kMem, 0, sext<2>(fetch16(s))};
        case 1: return {Ea::kMem, 0, fetch32(s)};
        case 2: {
            const uint32_t base = s.pc;
            return {Ea::kMem, 0, base + sext<2>(fetch16(s))};
        }
        case 3: return {Ea::kMem, 0, index_ext(s, s.pc)};
        case 4:
            if constexpr (N == 4) return {Ea::kImm, 0, fetch32(s)};
            else return {Ea::kImm, 0, uint32_t(fetch16(s) & kMask<N>)};
        default: return {Ea::kImm, 0, 0};
        }
    }
}

// The operand, zero-extended.
template <int N> M68K_INLINE uint32_t rd(Step& s, const Ea& e) {
    switch (e.kind) {
    case Ea::kDreg: return s.c.d[e.reg] & kMask<N>;
    case Ea::kAreg: return s.c.a[e.reg] & kMask<N>;
    case Ea::kMem: return mem_read<N>(s, e.value);
    default: return e.value;
    }
}

template <int N> M68K_INLINE void wr(Step& s, const Ea& e, uint32_t v) {
    switch (e.kind) {
    case Ea::kDreg: set_low<N>(s.c.d[e.reg], v); break;
    case Ea::kAreg:
        // A word sign-extends; a byte (no 68000 encoding reaches this) zero-extends.
        s.c.a[e.reg] = N == 2 ? sext<2>(v) : (v & kMask<N>);
        break;
    case Ea::kMem: mem_write<N>(s, e.value, v); break;
    default: break;  // writes to an immediate are discarded
    }
}

template <int N> M68K_INLINE uint32_t read_ea(Step& s, int mode, int reg) {
    const Ea e = resolve<N>(s, mode, reg);
    return rd<N>(s, e);
}

// ---- Flags ----
// Flag bytes are stored one by one: merged by the compiler into one unaligned store
// across X, N, Z and V they would cost more than the separate byte stores.
M68K_INLINE void put(uint8_t& flag, uint32_t v) { __atomic_store_n(&flag, uint8_t(v), __ATOMIC_RELAXED); }

// N, Z from the result; V and C cleared (logic operations, moves, tests).
template <int N> M68K_INLINE void flags_logic(Cpu& c, uint32_t r) {
    put(c.n, msb<N>(r));
    put(c.z, (r & kMask<N>) == 0);
    put(c.v, 0);
    put(c.c, 0);
}
// d + s (+ carry) = r: carry and overflow; X takes the carry when `extend`.
template <int N> M68K_INLINE void flags_add(Cpu& c, uint32_t s, uint32_t d, uint32_t r, bool extend = false) {
    const uint8_t carry = msb<N>((s & d) | (~r & (s | d)));
    put(c.n, msb<N>(r));
    put(c.z, (r & kMask<N>) == 0);
    put(c.v, msb<N>((s ^ r) & (d ^ r)));
    put(c.c, carry);
    if (extend) put(c.x, carry);
}
// d - s (- borrow) = r: borrow and overflow; X takes the borrow when `extend`.
template <int N> M68K_INLINE void flags_sub(Cpu& c, uint32_t s, uint32_t d, uint32_t r, bool extend = false) {
    const uint8_t borrow = msb<N>((s & ~d) | (r & ~d) | (s & r));
    put(c.n, msb<N>(r));
    put(c.z, (r & kMask<N>) == 0);
    put(c.v, msb<N>((s ^ d) & (r ^ d)));
    put(c.c, borrow);
    if (extend) put(c.x, borrow);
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
M68K_INLINE void fault(Step& s, int vector) {
    s.pc = s.c.op_pc;
    s.exception(vector);
}
M68K_INLINE void illegal(Step& s) { fault(s, 4); }
// True (and the privilege exception entered) when the processor is in user mode.
M68K_INLINE bool privilege_violation(Step& s) {
    if (s.c.s) return false;
    fault(s, 8);
    return true;
}

// The opcode with some bits replaced by the constant K: every field decoded from those
// bits folds to a constant in a body instantiated for K.
template <int K> M68K_INLINE uint16_t with_bits6_11(uint16_t op) { return uint16_t((op & ~0x0FC0) | K << 6); }
template <int K> M68K_INLINE uint16_t with_bits6_8(uint16_t op) { return uint16_t((op & ~0x01C0) | K << 6); }
template <int K> M68K_INLINE uint16_t with_bits8_11(uint16_t op) { return uint16_t((op & ~0x0F00) | K << 8); }

// A body is split on the mode field (bits 3..5): the data-register form (mode 0) is
// compiled apart, without the memory paths, so it needs no stack frame; the other
// modes are a tail call to the general body. These give the opcode of each part.
M68K_INLINE bool memory_form(uint16_t op) { return (op & 0x38) != 0; }
M68K_INLINE uint16_t register_form(uint16_t op) { return uint16_t(op & ~0x38); }

// The memory part of a split body: decoder D on the opcode with its specialised bits
// fixed by F (in the same function, so the fields decoded from them fold).
template <auto D, auto F> __attribute__((noinline)) void memory_part(Cpu& c, uint16_t op, uint32_t pc) {
    Step s(c, pc, kOpcodeFetch);
    D(s, F(op));
    s.flush();
}
// A body split on the mode field: the data-register form here, the others through memory_part.
template <auto D, auto F> M68K_INLINE void split_body(Cpu& c, uint16_t op, uint32_t pc) {
    if (memory_form(op)) return memory_part<D, F>(c, op, pc);
    Step s(c, pc, kOpcodeFetch);
    D(s, register_form(F(op)));
    s.flush();
}

// The instruction bodies: one function per opcode group and value K of the opcode bits
// it is specialised on, each instantiated in the file of its group and reached from the
// step's switch. They receive the opcode and the address after it and charge the opcode
// fetch themselves.
template <int K> void group0(Cpu& c, uint16_t op, uint32_t pc);        // K = bits 6..11: immediate, bit, MOVEP
template <int N, int K> void move(Cpu& c, uint16_t op, uint32_t pc);   // K = bits 6..8: MOVE, MOVEA of N bytes
template <int K> void group4(Cpu& c, uint16_t op, uint32_t pc);        // K = bits 6..11: miscellaneous
template <int K> void group5(Cpu& c, uint16_t op, uint32_t pc);        // K = bits 6..11: ADDQ, SUBQ, Scc, DBcc
template <int K> void branch(Cpu& c, uint16_t op, uint32_t pc);        // K = bits 8..11: BRA, BSR, Bcc
template <int K> void moveq(Cpu& c, uint16_t op, uint32_t pc);         // K = bit 8: MOVEQ
template <int G, int K> void arith(Cpu& c, uint16_t op, uint32_t pc);  // K = bits 6..8: groups 8, 9, B, C, D
template <int K> void shift(Cpu& c, uint16_t op, uint32_t pc);         // K = bits 6..8: shifts and rotates

}  // namespace m68k
