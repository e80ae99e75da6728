#pragma once
// Effective addresses: a mode/register pair resolved into a small value record, with the
// mode's side effects and charges, and the operand read and written through it.
#include <cstdint>

#include "m68k/size.h"
#include "m68k/step.h"

namespace m68k {

// The resolved operand.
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
    s.cyc += kIndexExtFetch;
    const int r = (ext >> 12) & 7;
    uint32_t idx = (ext & 0x8000) ? s.c.a[r] : s.c.d[r];
    if (!(ext & 0x0800)) idx = sext<2>(idx);
    return base + sext<1>(ext) + idx;
}

template <int N>
M68K_INLINE Ea resolve(Step& s, int mode, int reg) {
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
        s.cyc += kPredecrement;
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
template <int N>
M68K_INLINE uint32_t rd(Step& s, const Ea& e) {
    switch (e.kind) {
    case Ea::kDreg: return s.c.d[e.reg] & kMask<N>;
    case Ea::kAreg: return s.c.a[e.reg] & kMask<N>;
    case Ea::kMem: return mem_read<N>(s, e.value);
    default: return e.value;
    }
}

template <int N>
M68K_INLINE void wr(Step& s, const Ea& e, uint32_t v) {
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

template <int N>
M68K_INLINE uint32_t read_ea(Step& s, int mode, int reg) {
    const Ea e = resolve<N>(s, mode, reg);
    return rd<N>(s, e);
}

}  // namespace m68k
