// Arithmetic semantics: the cases the interpreter settles itself, the operands where C++
// arithmetic would be undefined, and the register shifts against a bit-serial model.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "harness.h"
#include "instruction_cases.h"

namespace {

using namespace instructions_test;

// Each entry gives a name, the instruction words, an optional setup and a check. Registers that a
// setup leaves out are taken to start at zero, as in the SBCD borrow case, where D0 is never set.
// Checks that mask the condition codes look only at the flags named in the mask; the others
// compare all five.
TEST(Arithmetic, EdgeCases) {
    run({
        // clang-format off
        {"DIVU #0 traps with C cleared and D0 kept", {0x80FC, 0x0000},
         [](Rig& r) {
             r.cpu.d[0] = 5;
             r.cpu.set_ccr(N | Z | V | C);
         },
         [](Rig& r) {
             // The address after the two-word instruction, not that of the division itself.
             expect_exception(r, m68k::kVecZeroDivide, kCode + 4);
             EXPECT_EQ(r.cpu.d[0], 5u);
             // N, Z and V went in set and must come out as they were; only C changes.
             EXPECT_EQ(r.ccr(), N | Z | V);
         }},
        {"DIVU overflow", {0x80FC, 0x0001}, [](Rig& r) { r.cpu.d[0] = 0x00010000; },
         [](Rig& r) {
             // 65536 / 1 does not fit the 16-bit quotient, so the register keeps its old value and
             // V reports the overflow.
             EXPECT_EQ(r.cpu.d[0], 0x00010000u);
             EXPECT_EQ(r.ccr() & (N | Z | V | C), N | V);
         }},
        {"DIVU with remainder", {0x80FC, 0x0007}, [](Rig& r) { r.cpu.d[0] = 100; },
         [](Rig& r) {
             // 100 / 7 is 14 remainder 2: the remainder goes to the high word, the quotient to the
             // low word.
             EXPECT_EQ(r.cpu.d[0], 0x0002000Eu);
             EXPECT_EQ(r.ccr() & (N | Z | V | C), 0);
         }},
        {"DIVS #-1 of 0x80000000 overflows", {0x81FC, 0xFFFF}, [](Rig& r) { r.cpu.d[0] = 0x80000000; },
         [](Rig& r) {
             // The quotient would be 2^31. The same division on C++ 32-bit ints is undefined, so
             // it has to be caught before dividing.
             EXPECT_EQ(r.cpu.d[0], 0x80000000u);
             EXPECT_EQ(r.ccr() & (N | Z | V | C), N | V);
         }},
        {"DIVS truncates toward zero", {0x81FC, 0x0002}, [](Rig& r) { r.cpu.d[0] = uint32_t(-7); },
         [](Rig& r) {
             // -7 / 2 gives -3 (0xFFFD) remainder -1 (0xFFFF); the remainder takes the sign of the
             // dividend.
             EXPECT_EQ(r.cpu.d[0], 0xFFFFFFFDu);
             EXPECT_EQ(r.ccr() & (N | Z | V | C), N);
         }},
        {"DIVS quotient -32768 fits", {0x81FC, 0x0002}, [](Rig& r) { r.cpu.d[0] = uint32_t(-65536); },
         [](Rig& r) {
             // -32768 is the lowest quotient that fits, with remainder 0 in the high word. The
             // next case divides by -2 instead and gets +32768, one too many.
             EXPECT_EQ(r.cpu.d[0], 0x00008000u);
             EXPECT_EQ(r.ccr() & (N | V), N);
         }},
        {"DIVS quotient 32768 overflows", {0x81FC, 0xFFFE}, [](Rig& r) { r.cpu.d[0] = uint32_t(-65536); },
         [](Rig& r) { EXPECT_EQ(r.ccr() & V, V); }},
        {"MULS of -2 by 3", {0xC1FC, 0x0003}, [](Rig& r) { r.cpu.d[0] = 0xFFFE; },
         [](Rig& r) {
             // Only the low word is an operand, read as signed: 0xFFFE is -2, and the product -6
             // fills all 32 bits.
             EXPECT_EQ(r.cpu.d[0], 0xFFFFFFFAu);
             EXPECT_EQ(r.ccr() & (N | Z | V | C), N);
         }},
        {"MULS of -32768 by -32768", {0xC1FC, 0x8000}, [](Rig& r) { r.cpu.d[0] = 0x8000; },
         [](Rig& r) { EXPECT_EQ(r.cpu.d[0], 0x40000000u); }},
        {"MULU of 0xFFFF by 0xFFFF", {0xC0FC, 0xFFFF}, [](Rig& r) { r.cpu.d[0] = 0x1234FFFF; },
         [](Rig& r) {
             // The high word 0x1234 takes no part. N is bit 31 of the product even though the
             // multiplication is unsigned.
             EXPECT_EQ(r.cpu.d[0], 0xFFFE0001u);
             EXPECT_EQ(r.ccr() & N, N);
         }},
        {"ABCD 09 + 01", {0xC101},
         [](Rig& r) {
             r.cpu.d[0] = 0x09;
             r.cpu.d[1] = 0x01;
         },
         [](Rig& r) {
             // Binary addition gives 0x0A; the decimal correction adds 6 to reach 0x10.
             EXPECT_EQ(r.cpu.d[0], 0x10u);
             EXPECT_EQ(r.ccr() & (X | C), 0);
         }},
        {"ABCD 99 + 01 carries and keeps Z", {0xC101},
         [](Rig& r) {
             r.cpu.d[0] = 0x99;
             r.cpu.d[1] = 0x01;
             // Z is set beforehand because a zero result leaves it alone, which lets a chain of
             // bytes test the whole number for zero.
             r.cpu.z = 1;
         },
         [](Rig& r) {
             EXPECT_EQ(r.cpu.d[0], 0x00u);
             EXPECT_EQ(r.ccr() & (X | Z | C), X | Z | C);
         }},
        {"ABCD -(A1),-(A0)", {0xC109},
         [](Rig& r) {
             // Both addresses are stepped down before use, so the operands lie at 0x5001 and
             // 0x5003. With X set the sum is 45 + 38 + 1 = 84.
             r.cpu.a[0] = 0x5002;
             r.cpu.a[1] = 0x5004;
             r.bus.write8(0x5001, 0x45);
             r.bus.write8(0x5003, 0x38);
             r.cpu.x = 1;
         },
         [](Rig& r) {
             EXPECT_EQ(r.r8(0x5001), 0x84);
             EXPECT_EQ(r.cpu.a[0], 0x5001u);
             EXPECT_EQ(r.cpu.a[1], 0x5003u);
         }},
        {"SBCD 10 - 01", {0x8101},
         [](Rig& r) {
             r.cpu.d[0] = 0x10;
             r.cpu.d[1] = 0x01;
         },
         [](Rig& r) {
             // The low digit borrows: 0x10 - 0x01 is 0x0F in binary, and taking off 6 gives 09.
             EXPECT_EQ(r.cpu.d[0], 0x09u);
             EXPECT_EQ(r.ccr() & (X | C), 0);
         }},
        {"SBCD 00 - 01 borrows", {0x8101}, [](Rig& r) { r.cpu.d[1] = 0x01; },
         [](Rig& r) {
             // 0 - 1 wraps to 99 in decimal, and the borrow goes to both X and C.
             EXPECT_EQ(r.cpu.d[0], 0x99u);
             EXPECT_EQ(r.ccr() & (X | C), X | C);
         }},
        {"NBCD of 01", {0x4800}, [](Rig& r) { r.cpu.d[0] = 0x01; },
         [](Rig& r) {
             // The operand is subtracted from zero, so this matches the SBCD borrow above.
             EXPECT_EQ(r.cpu.d[0], 0x99u);
             EXPECT_EQ(r.ccr() & (X | C), X | C);
         }},
        {"LSR.L by 32 leaves bit 31 in C and X", {0xE2A8},
         [](Rig& r) {
             r.cpu.d[0] = 0x80000001;
             // A count in a register can exceed the operand size. Shifting a 32-bit C++ value by
             // 32 is undefined, so such counts need their own path.
             r.cpu.d[1] = 32;
         },
         [](Rig& r) {
             EXPECT_EQ(r.cpu.d[0], 0u);
             EXPECT_EQ(r.ccr(), X | Z | C);
         }},
        {"LSR.L by 33 clears everything", {0xE2A8},
         [](Rig& r) {
             r.cpu.d[0] = 0x80000001;
             r.cpu.d[1] = 33;
         },
         [](Rig& r) {
             EXPECT_EQ(r.cpu.d[0], 0u);
             // The 33rd bit to leave is one of the zeros shifted in, so C and X end clear.
             EXPECT_EQ(r.ccr(), Z);
         }},
        {"ROL.W by 16", {0xE378},
         [](Rig& r) {
             r.cpu.d[0] = 0xFFFF8001;
             r.cpu.d[1] = 16;
         },
         [](Rig& r) {
             // Sixteen steps turn the word full circle. The value is unchanged, but C still
             // receives the last bit moved, the 1 now in bit 0. The high word is not touched.
             EXPECT_EQ(r.cpu.d[0], 0xFFFF8001u);
             EXPECT_EQ(r.ccr() & C, C);
         }},
        {"ASL.B #1 of 0x40 overflows", {0xE300}, [](Rig& r) { r.cpu.d[0] = 0x40; },
         [](Rig& r) {
             EXPECT_EQ(r.cpu.d[0], 0x80u);
             // 0x40 becomes 0x80: the sign changed, which sets V, while the bit shifted out was 0.
             EXPECT_EQ(r.ccr() & (N | V | C), N | V);
         }},
        {"ASL.W (A0) sets V from bits 15 and 14", {0xE1D0},
         [](Rig& r) {
             r.cpu.a[0] = 0x5000;
             r.bus.write16(0x5000, 0x8000);
         },
         [](Rig& r) {
             EXPECT_EQ(r.r16(0x5000), 0);
             // The memory form shifts one word by one bit. 0x8000 loses its top bit to C and X,
             // and the sign change from 1 to 0 sets V.
             EXPECT_EQ(r.ccr(), X | Z | V | C);
         }},
        {"shift count 0 clears C and keeps X", {0xE3A8},
         [](Rig& r) {
             // D1 stays zero, so nothing is shifted, yet N and Z are still taken from the value
             // and V is cleared.
             r.cpu.d[0] = 0x80000000;
             r.cpu.set_ccr(X | C | V);
         },
         [](Rig& r) { EXPECT_EQ(r.ccr(), X | N); }},
        {"ROXL count 0 copies X into C", {0xE3B0},
         [](Rig& r) {
             // With the extend rotates a zero count is special: C takes the value of X where the
             // other shifts clear it.
             r.cpu.d[0] = 1;
             r.cpu.set_ccr(X);
         },
         [](Rig& r) { EXPECT_EQ(r.ccr(), X | C); }},
        {"ADDQ.W #1,A0 carries into the high word", {0x5248}, [](Rig& r) { r.cpu.a[0] = 0x0000FFFF; },
         [](Rig& r) { EXPECT_EQ(r.cpu.a[0], 0x00010000u); }},
        {"SUBQ.B #8,A0 uses the whole register", {0x5108}, [](Rig& r) { r.cpu.a[0] = 0x00010004; },
         [](Rig& r) { EXPECT_EQ(r.cpu.a[0], 0x0000FFFCu); }},
        {"BSET #33,D0 sets bit 1", {0x08C0, 0x0021}, nullptr,
         [](Rig& r) {
             EXPECT_EQ(r.cpu.d[0], 2u);
             // Z tells the state of the bit before the change, and bit 1 was 0.
             EXPECT_EQ(r.cpu.z, 1);
         }},
        {"BSET #9,(A0) sets bit 1 of the byte", {0x08D0, 0x0009}, [](Rig& r) { r.cpu.a[0] = 0x5000; },
         [](Rig& r) { EXPECT_EQ(r.r8(0x5000), 0x02); }},
        {"BCHG D1,D0 modulo 32", {0x0340},
         [](Rig& r) {
             r.cpu.d[0] = 0x80000000;
             r.cpu.d[1] = 63;
         },
         [](Rig& r) {
             EXPECT_EQ(r.cpu.d[0], 0u);
             // 63 modulo 32 is bit 31. It was 1 before the flip, so Z is clear although the whole
             // register is now zero.
             EXPECT_EQ(r.cpu.z, 0);
         }},
        {"NEG of the most negative long", {0x4480}, [](Rig& r) { r.cpu.d[0] = 0x80000000; },
         [](Rig& r) {
             // 2^31 has no positive signed form, so the value maps to itself with V set. Negating
             // it as a C++ int would be undefined.
             EXPECT_EQ(r.cpu.d[0], 0x80000000u);
             EXPECT_EQ(r.ccr(), X | N | V | C);
         }},
        {"NEG of 0", {0x4440}, [](Rig& r) { r.cpu.set_ccr(X | C); },
         [](Rig& r) { EXPECT_EQ(r.ccr(), Z); }},
        {"NEGX with X keeps Z on a zero result... or clears it", {0x4000},
         [](Rig& r) {
             r.cpu.set_ccr(X | Z);
             r.cpu.d[0] = 0xFF;
         },
         [](Rig& r) {
             // For the byte, 0 - 0xFF - 1 is -256: the result is zero with a borrow, and Z stays
             // as it was.
             EXPECT_EQ(r.cpu.d[0], 0u);
             EXPECT_EQ(r.ccr(), X | Z | C);
         }},
        {"ADDX.L clears Z only on a non-zero result", {0xD181},
         [](Rig& r) {
             r.cpu.d[0] = 0xFFFFFFFF;
             r.cpu.d[1] = 0;
             r.cpu.set_ccr(X | Z);
         },
         [](Rig& r) {
             // Only the added X carries the sum to 2^32, so the carry must be taken from all three
             // terms together.
             EXPECT_EQ(r.cpu.d[0], 0u);
             EXPECT_EQ(r.ccr(), X | Z | C);
         }},
        {"SUBX.W -(A1),-(A0) reads the source first", {0x9149},
         [](Rig& r) {
             r.cpu.a[0] = 0x5010;
             r.cpu.a[1] = 0x5020;
             r.bus.write16(0x500E, 0x0005);
             r.bus.write16(0x501E, 0x0007);
         },
         [](Rig& r) {
             // A1 steps to 0x501E (7) and A0 to 0x500E (5); 5 - 7 is -2, or 0xFFFE, with a borrow.
             EXPECT_EQ(r.r16(0x500E), 0xFFFE);
             EXPECT_EQ(r.ccr(), X | N | C);
         }},
        {"ADD.L signed overflow", {0xD081},
         [](Rig& r) {
             r.cpu.d[0] = 0x7FFFFFFF;
             r.cpu.d[1] = 1;
         },
         [](Rig& r) {
             EXPECT_EQ(r.cpu.d[0], 0x80000000u);
             // Two positive numbers give a negative one, so V is set; as unsigned numbers there is
             // no carry.
             EXPECT_EQ(r.ccr(), N | V);
         }},
        {"SUB.L signed overflow and borrow", {0x9081},
         [](Rig& r) {
             r.cpu.d[0] = 0x7FFFFFFF;
             r.cpu.d[1] = 0xFFFFFFFF;
         },
         [](Rig& r) {
             EXPECT_EQ(r.cpu.d[0], 0x80000000u);
             // Signed, this is 2^31 - 1 minus -1, which overflows. Unsigned, a larger number is
             // taken from a smaller one, which borrows.
             EXPECT_EQ(r.ccr(), X | N | V | C);
         }},
        {"CMP leaves X alone", {0xB081},
         [](Rig& r) {
             r.cpu.d[0] = 1;
             r.cpu.d[1] = 2;
         },
         [](Rig& r) {
             EXPECT_EQ(r.cpu.d[0], 1u);
             // 1 - 2 borrows; a SUB with the same operands would set X as well.
             EXPECT_EQ(r.ccr(), N | C);
         }},
        {"CMPA.W sign-extends and compares 32 bits", {0xB0C1},
         [](Rig& r) {
             // The word 0xFFFF extends to 0xFFFFFFFF and equals A0; comparing it without the sign
             // would find a difference.
             r.cpu.a[0] = 0xFFFFFFFF;
             r.cpu.d[1] = 0xFFFF;
         },
         [](Rig& r) { EXPECT_EQ(r.ccr(), Z); }},
        {"ADDA.W sign-extends, touches no flags", {0xD0C1},
         [](Rig& r) {
             r.cpu.a[0] = 0x10000;
             r.cpu.d[1] = 0xFFFF;
             r.cpu.set_ccr(Z);
         },
         [](Rig& r) {
             // 0x10000 plus -1; the Z set beforehand shows that the flags are left alone.
             EXPECT_EQ(r.cpu.a[0], 0xFFFFu);
             EXPECT_EQ(r.ccr(), Z);
         }},
        {"CMPM.B with A7 steps by 2", {0xBF0F},
         [](Rig& r) {
             // Both operands use A7, where a byte access steps by 2 to keep the stack pointer
             // even. The second operand is therefore read at 0x5002 and A7 ends at 0x5004.
             r.cpu.a[7] = 0x5000;
             r.bus.write8(0x5000, 3);
             r.bus.write8(0x5002, 3);
         },
         [](Rig& r) {
             EXPECT_EQ(r.cpu.a[7], 0x5004u);
             EXPECT_EQ(r.ccr(), Z);
         }},
        {"EXT.W keeps the high word", {0x4880}, [](Rig& r) { r.cpu.d[0] = 0x12345680; },
         [](Rig& r) {
             // Bit 7 of 0x80 fills bits 8 to 15 only.
             EXPECT_EQ(r.cpu.d[0], 0x1234FF80u);
             EXPECT_EQ(r.ccr(), N);
         }},
        {"EXT.L", {0x48C0}, [](Rig& r) { r.cpu.d[0] = 0x12348000; },
         [](Rig& r) { EXPECT_EQ(r.cpu.d[0], 0xFFFF8000u); }},
        {"SWAP sets N from bit 31", {0x4840}, [](Rig& r) { r.cpu.d[0] = 0x00008000; },
         [](Rig& r) {
             // N follows the full 32-bit result, not the word that was moved.
             EXPECT_EQ(r.cpu.d[0], 0x80000000u);
             EXPECT_EQ(r.ccr(), N);
         }},
        {"CLR.B of a register", {0x4200}, [](Rig& r) { r.cpu.d[0] = 0xFFFFFFFF; },
         [](Rig& r) {
             EXPECT_EQ(r.cpu.d[0], 0xFFFFFF00u);
             EXPECT_EQ(r.ccr(), Z);
         }},
        {"NOT.W", {0x4640}, [](Rig& r) { r.cpu.d[0] = 0x12340F0F; },
         [](Rig& r) {
             EXPECT_EQ(r.cpu.d[0], 0x1234F0F0u);
             EXPECT_EQ(r.ccr(), N);
         }},
        {"EOR.L Dn,Dm", {0xB380},
         [](Rig& r) {
             r.cpu.d[0] = 0xF0F0F0F0;
             r.cpu.d[1] = 0xF0F0F0F0;
         },
         [](Rig& r) {
             EXPECT_EQ(r.cpu.d[0], 0u);
             EXPECT_EQ(r.ccr(), Z);
         }},
        {"CMPI.W", {0x0C40, 0x0005}, [](Rig& r) { r.cpu.d[0] = 5; }, [](Rig& r) { EXPECT_EQ(r.ccr(), Z); }},
        {"ADDI.L", {0x0680, 0x0000, 0x0001}, [](Rig& r) { r.cpu.d[0] = 0xFFFFFFFF; },
         [](Rig& r) {
             // The immediate takes two words, high word first, and adding 1 wraps the register to
             // zero with a carry.
             EXPECT_EQ(r.cpu.d[0], 0u);
             EXPECT_EQ(r.ccr(), X | Z | C);
         }},
        {"SUBI.B to memory", {0x0410, 0x0001},
         [](Rig& r) {
             r.cpu.a[0] = 0x5000;
             r.bus.write8(0x5000, 0x80);
         },
         [](Rig& r) {
             EXPECT_EQ(r.r8(0x5000), 0x7F);
             // -128 - 1 leaves the signed byte range, so V is set; unsigned, 0x80 - 1 needs no
             // borrow.
             EXPECT_EQ(r.ccr(), V);
         }},
        // clang-format on
    });
}

// A bit-by-bit model of the register shifts, independent of the interpreter's formulas.
struct ShiftModel {
    // Holds only the bits of the operand size; the caller adds the untouched upper bits.
    uint32_t value;
    uint16_t ccr;
};
// The kinds are those of the opcode field: 0 arithmetic, 1 logical, 2 rotate through X, 3 plain
// rotate. Bits is 8, 16 or 32, and count may be larger than that because each step moves a single
// bit.
ShiftModel model_shift(int kind, bool left, int bits, int count, uint32_t v, bool x_in) {
    // 32 bits need their own mask, as shifting 1u by 32 is undefined.
    const uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    const uint32_t top = 1u << (bits - 1);
    v &= mask;
    bool x = x_in, c = false, vf = false;
    for (int i = 0; i < count; ++i) {
        const bool msb = v & top, lsb = v & 1;
        if (left) {
            // The bit that enters at the bottom: the old X, the bit just leaving at the top, or
            // zero.
            const bool in = kind == 2 ? x : kind == 3 ? msb : false;
            c = msb;
            v = ((v << 1) | (in ? 1 : 0)) & mask;
            // V sticks once any step changes the sign: byte 0x40 shifted twice goes to 0x80 and
            // then 0x00, and V stays set.
            if (kind == 0 && (bool(v & top) != msb)) vf = true;
        } else {
            // An arithmetic right shift repeats the sign bit, so its sign never changes and V
            // stays clear.
            const bool in = kind == 0 ? msb : kind == 2 ? x : kind == 3 ? lsb : false;
            c = lsb;
            v = (v >> 1) | (in ? top : 0);
        }
        // X changes only after the incoming bit was chosen, so the next rotate step feeds in the
        // bit that left in this one. Plain rotates leave X alone.
        if (kind != 3) x = c;
    }
    if (count == 0) c = kind == 2 ? x : false;
    uint16_t ccr = (x ? X : 0) | ((v & top) ? N : 0) | (v == 0 ? Z : 0) | (vf ? V : 0) | (c ? C : 0);
    return {v, ccr};
}

TEST(Arithmetic, RegisterShiftsAgreeWithABitSerialModelForEveryCount) {
    // Patterns with ones at the edges of the long, the word (0x8001) and the byte (0xC0), plus all
    // zeros and all ones.
    const uint32_t values[] = {0x80000001, 0x7FFFFFFF, 0x00000000, 0xFFFFFFFF, 0x12345678, 0x00008001, 0xC0};
    int mismatches = 0;
    Rig r;
    for (int kind = 0; kind < 4; ++kind)
        for (int left = 0; left < 2; ++left)
            for (int size = 0; size < 3; ++size)
                for (int count = 0; count < 64; ++count)
                    for (uint32_t value : values)
                        for (int x = 0; x < 2; ++x) {
                            // LSd/ASd/ROXd/ROd.size D1,D0
                            const uint16_t op =
                                uint16_t(0xE000 | 1 << 9 | left << 8 | size << 6 | 1 << 5 | kind << 3 | 0);
                            // One rig serves all combinations, so the opcode, the program counter,
                            // both data registers and X are set anew before each step.
                            r.code({op});
                            r.cpu.pc = kCode;
                            r.cpu.d[0] = value;
                            // The count is the low six bits of D1. Odd counts get junk above them:
                            // 33 becomes 0xFFFFFF21, which must still shift by 33.
                            r.cpu.d[1] = uint32_t(count) | 0xFFFFFF00u * (count & 1);  // high bits ignored
                            r.cpu.x = uint8_t(x);
                            r.step();
                            const int bits = 8 << size;
                            const ShiftModel m = model_shift(kind, left, bits, count, value, x);
                            const uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
                            // A byte or word shift keeps the bits above it: 0x12345678 shifted
                            // left by 1 as a byte must give 0x123456F0.
                            const uint32_t want = (value & ~mask) | m.value;
                            if (r.cpu.d[0] != want || r.ccr() != m.ccr) {
                                // Prints the first nine mismatches at most; the count goes on so
                                // that the final check gives the total.
                                if (++mismatches < 10)
                                    ADD_FAILURE()
                                        << "kind " << kind << " left " << left << " size " << size << " count " << count
                                        << " value " << std::hex << value << " x " << x << ": got " << r.cpu.d[0] << "/"
                                        << r.ccr() << " want " << want << "/" << m.ccr;
                            }
                        }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
