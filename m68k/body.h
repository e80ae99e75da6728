#pragma once
// The machinery of the instruction bodies: one function per opcode group and value of the
// opcode bits it is specialised on, the split of a body on its mode field, and the macros
// that instantiate a body for every value of a group of bits.
#include <cstdint>

#include "m68k/cpu.h"
#include "m68k/inline.h"
#include "m68k/step.h"

// F(k) for k = 0..63 and 0..1023: instantiates one body per value of a group of opcode
// bits, for a switch over them or for explicit instantiation.
#define M68K_CASE8(F, b) F(b + 0) F(b + 1) F(b + 2) F(b + 3) F(b + 4) F(b + 5) F(b + 6) F(b + 7)
#define M68K_CASES64_AT(F, b)                                                                                    \
    M68K_CASE8(F, b + 0)                                                                                         \
    M68K_CASE8(F, b + 8) M68K_CASE8(F, b + 16) M68K_CASE8(F, b + 24) M68K_CASE8(F, b + 32) M68K_CASE8(F, b + 40) \
        M68K_CASE8(F, b + 48) M68K_CASE8(F, b + 56)
#define M68K_CASES1024(F)                                                                                   \
    M68K_CASES64_AT(F, 0)                                                                                   \
    M68K_CASES64_AT(F, 64) M68K_CASES64_AT(F, 128) M68K_CASES64_AT(F, 192) M68K_CASES64_AT(F, 256)          \
        M68K_CASES64_AT(F, 320) M68K_CASES64_AT(F, 384) M68K_CASES64_AT(F, 448) M68K_CASES64_AT(F, 512)     \
            M68K_CASES64_AT(F, 576) M68K_CASES64_AT(F, 640) M68K_CASES64_AT(F, 704) M68K_CASES64_AT(F, 768) \
                M68K_CASES64_AT(F, 832) M68K_CASES64_AT(F, 896) M68K_CASES64_AT(F, 960)
#define M68K_CASES64(F)                                                                                        \
    M68K_CASE8(F, 0)                                                                                           \
    M68K_CASE8(F, 8) M68K_CASE8(F, 16) M68K_CASE8(F, 24) M68K_CASE8(F, 32) M68K_CASE8(F, 40) M68K_CASE8(F, 48) \
        M68K_CASE8(F, 56)

namespace m68k {

// The opcode with some bits replaced by the constant K: every field decoded from those
// bits folds to a constant in a body instantiated for K.
template <int K>
M68K_INLINE uint16_t with_bits6_11(uint16_t op) {
    return uint16_t((op & ~0x0FC0) | K << 6);
}
template <int K>
M68K_INLINE uint16_t with_bits6_8(uint16_t op) {
    return uint16_t((op & ~0x01C0) | K << 6);
}
template <int K>
M68K_INLINE uint16_t with_bits8_11(uint16_t op) {
    return uint16_t((op & ~0x0F00) | K << 8);
}

// A body is split on the mode field (bits 3..5): the data-register form (mode 0) is
// compiled apart, without the memory paths, so it needs no stack frame; the other
// modes are a tail call to the general body. These give the opcode of each part.
M68K_INLINE bool memory_form(uint16_t op) { return (op & 0x38) != 0; }
M68K_INLINE uint16_t register_form(uint16_t op) { return uint16_t(op & ~0x38); }

// The memory part of a split body: decoder D on the opcode with its specialised bits
// fixed by F (in the same function, so the fields decoded from them fold).
template <auto D, auto F>
__attribute__((noinline)) void memory_part(Cpu& c, uint16_t op, uint32_t pc) {
    Step s(c, pc, kOpcodeFetch);
    D(s, F(op));
    s.flush();
}
// A body split on the mode field: the data-register form here, the others through memory_part.
template <auto D, auto F>
M68K_INLINE void split_body(Cpu& c, uint16_t op, uint32_t pc) {
    if (memory_form(op)) return memory_part<D, F>(c, op, pc);
    Step s(c, pc, kOpcodeFetch);
    D(s, register_form(F(op)));
    s.flush();
}

// The instruction bodies: one function per opcode group and value K of the opcode bits
// it is specialised on, each instantiated in the file of its group and reached from the
// step's switch. They receive the opcode and the address after it and charge the opcode
// fetch themselves.
template <int K>
void group0(Cpu& c, uint16_t op, uint32_t pc);  // K = bits 6..11: immediate, bit, MOVEP
template <int N, int K>
void move(Cpu& c, uint16_t op, uint32_t pc);  // K = bits 6..8: MOVE, MOVEA of N bytes
template <int K>
void group4(Cpu& c, uint16_t op, uint32_t pc);  // K = bits 6..11: miscellaneous
template <int K>
void group5(Cpu& c, uint16_t op, uint32_t pc);  // K = bits 6..11: ADDQ, SUBQ, Scc, DBcc
template <int K>
void branch(Cpu& c, uint16_t op, uint32_t pc);  // K = bits 8..11: BRA, BSR, Bcc
template <int K>
void moveq(Cpu& c, uint16_t op, uint32_t pc);  // K = bit 8: MOVEQ
template <int G, int K>
void arith(Cpu& c, uint16_t op, uint32_t pc);  // K = bits 6..8: groups 8, 9, B, C, D
template <int K>
void shift(Cpu& c, uint16_t op, uint32_t pc);  // K = bits 6..8: shifts and rotates

}  // namespace m68k
