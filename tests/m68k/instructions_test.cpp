// Instruction semantics: the cases the interpreter settles itself in data movement and control,
// decoding of the overlapping encodings, privilege and illegal encodings.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "harness.h"
#include "instruction_cases.h"

namespace {

using namespace instructions_test;

// Every row gets its own Rig, so nothing carries over from one case to the next. run places the
// words at kCode, calls the setup unless it is null, executes exactly one instruction and then
// calls the check. Registers and memory a setup does not touch still hold Rig's values, such as SR
// 0x2700 and a supervisor stack at 0x8000, and many checks rely on them.
TEST(DataMovementAndControl, EdgeCases) {
    run({
        // clang-format off
        {"DBF with a zero low word wraps it and falls through", {0x51C8, 0xFFFE},
         [](Rig& r) { r.cpu.d[0] = 0x00010000; },
         [](Rig& r) {
             // Only the low word counts: 0 - 1 wraps to 0xFFFF without borrowing from the 1 in the
             // high word. Reaching -1 ends the loop, so control falls through past the
             // displacement.
             EXPECT_EQ(r.cpu.d[0], 0x0001FFFFu);
             EXPECT_EQ(r.cpu.pc, kCode + 4);
         }},
        {"DBF branches relative to its displacement word", {0x51C8, 0xFFFE}, [](Rig& r) { r.cpu.d[0] = 0xAAAA0005; },
         [](Rig& r) {
             EXPECT_EQ(r.cpu.d[0], 0xAAAA0004u);
             // The base is the displacement word at kCode + 2, so -2 leads back to the DBF itself.
             // The counter went from 5 to 4 and has not expired.
             EXPECT_EQ(r.cpu.pc, kCode);
         }},
        {"DBEQ with Z set leaves D0 alone", {0x57C8, 0xFFFE},
         [](Rig& r) {
             r.cpu.d[0] = 7;
             r.cpu.z = 1;
         },
         [](Rig& r) {
             // A true condition ends the loop before the counter is touched, so 7 must not become
             // 6.
             EXPECT_EQ(r.cpu.d[0], 7u);
             EXPECT_EQ(r.cpu.pc, kCode + 4);
         }},
        {"BSR.W pushes the address after the displacement", {0x6100, 0x0010}, nullptr,
         [](Rig& r) {
             EXPECT_EQ(r.r32(r.cpu.a[7]), kCode + 4);
             // The branch base is kCode + 2 for both BSR forms, but the return address differs:
             // the word form has to skip its displacement, the short form has none.
             EXPECT_EQ(r.cpu.pc, kCode + 2 + 0x10);
         }},
        {"BSR.S pushes the address after the opcode", {0x6108}, nullptr,
         [](Rig& r) {
             EXPECT_EQ(r.r32(r.cpu.a[7]), kCode + 2);
             EXPECT_EQ(r.cpu.pc, kCode + 2 + 8);
         }},
        {"Bcc with a negative byte displacement", {0x66F0}, nullptr,
         [](Rig& r) { EXPECT_EQ(r.cpu.pc, kCode + 2 - 0x10); }},
        {"MOVEM.L D0/A0,-(A0) stores A0 as it was", {0x48E0, 0x8080},
         [](Rig& r) {
             r.cpu.a[0] = 0x5000;
             r.cpu.d[0] = 0xD0D0D0D0;
         },
         [](Rig& r) {
             // For a predecrement the mask is reversed: bit 15 is D0 and bit 7 is A0. A0 is
             // therefore stored first, at 0x4FFC, with its value from before the instruction, and
             // D0 goes below it.
             EXPECT_EQ(r.r32(0x4FFC), 0x5000u);
             EXPECT_EQ(r.r32(0x4FF8), 0xD0D0D0D0u);
             EXPECT_EQ(r.cpu.a[0], 0x4FF8u);
         }},
        {"MOVEM.W (A0)+,D0/A0 leaves A0 past the last word", {0x4C98, 0x0101},
         [](Rig& r) {
             r.cpu.a[0] = 0x5000;
             r.bus.write32(0x5000, 0x12348888);
         },
         [](Rig& r) {
             // The mask also names A0, whose loaded word 0x8888 would sign-extend to 0xFFFF8888.
             // The final postincrement address wins: 0x5000 + 2 * 2 = 0x5004.
             EXPECT_EQ(r.cpu.a[0], 0x5004u);
             EXPECT_EQ(r.cpu.d[0], 0x1234u);
         }},
        {"MOVEM.W to a data register sign-extends", {0x4C91, 0x0008},
         [](Rig& r) {
             r.cpu.a[1] = 0x5000;
             r.bus.write16(0x5000, 0x8001);
         },
         [](Rig& r) { EXPECT_EQ(r.cpu.d[3], 0xFFFF8001u); }},
        {"MOVEM.L registers to memory ascending, D before A", {0x48D0, 0x0301},
         [](Rig& r) {
             r.cpu.a[0] = 0x5000;
             r.cpu.d[0] = 1;
             r.cpu.a[1] = 3;
         },
         [](Rig& r) {
             EXPECT_EQ(r.r32(0x5000), 1u);
             // A0 is both the base and one of the registers stored, and its own value goes out.
             // Without a postincrement mode the base stays as it was.
             EXPECT_EQ(r.r32(0x5004), 0x5000u);
             EXPECT_EQ(r.r32(0x5008), 3u);
             EXPECT_EQ(r.cpu.a[0], 0x5000u);
         }},
        {"MOVEM.L (A0)+ across the end of RAM reads the rest through the handlers", {0x4CD8, 0x0003},
         [](Rig& r) {
             // The first long is the last one in the 1 MB of RAM, the second begins just past it.
             // The transfer must change over from RAM to the handlers partway.
             r.cpu.a[0] = 0xFFFFC;
             r.bus.write32(0xFFFFC, 0x11112222);
         },
         [](Rig& r) {
             EXPECT_EQ(r.cpu.d[0], 0x11112222u);
             EXPECT_EQ(r.cpu.d[1], 0xBEEFBEEFu);
             EXPECT_EQ(r.cpu.a[0], 0x100004u);
             EXPECT_EQ(r.bus.io, (std::vector<std::string>{"r16 100000", "r16 100002"}));
         }},
        {"MOVEM.W to -(A0) outside RAM writes each register through the handlers", {0x48A0, 0xC000},
         [](Rig& r) {
             r.cpu.a[0] = 0x100004;
             r.cpu.d[0] = 0x1234;
             r.cpu.d[1] = 0x5678;
         },
         [](Rig& r) {
             EXPECT_EQ(r.cpu.a[0], 0x100000u);
             // D1 is written before D0 because predecrement works from the highest register down.
             // Each address falls by 2, so the words still end up in ascending register order in
             // memory.
             EXPECT_EQ(r.bus.io, (std::vector<std::string>{"w16 100002=5678", "w16 100000=1234"}));
         }},
        {"CHK.W within bounds with a zero word sets Z", {0x43BC, 0x000A}, [](Rig& r) { r.cpu.d[1] = 0xFFFF0000; },
         [](Rig& r) {
             // The bound is 10 and the compared word is 0. The 0xFFFF in the upper half must not
             // count, or the value would be negative and trap.
             EXPECT_EQ(r.cpu.pc, kCode + 4);
             EXPECT_EQ(r.ccr() & (N | Z | V | C), Z);
         }},
        {"CHK.W above the bound traps with N clear", {0x43BC, 0x000A},
         [](Rig& r) {
             r.cpu.d[1] = 11;
             r.cpu.set_ccr(N | V | C);
         },
         [](Rig& r) {
             // 11 exceeds the bound 10. The stacked pc is the address after the instruction and
             // its operand, not that of the CHK.
             expect_exception(r, m68k::kVecChk, kCode + 4);
             // The setup turns on N, V and C so that the check proves they are cleared and not
             // merely absent.
             EXPECT_EQ(r.ccr() & (N | Z | V | C), 0);
         }},
        {"CHK.W of a negative word traps with N set", {0x43BC, 0x000A}, [](Rig& r) { r.cpu.d[1] = 0x8000; },
         [](Rig& r) {
             // 0x8000 is -32768 as a signed word. Read as unsigned it would be above the bound,
             // and the trap would be taken with N clear instead.
             expect_exception(r, m68k::kVecChk, kCode + 4);
             EXPECT_EQ(r.ccr() & N, N);
         }},
        {"MOVE from SR is allowed in user mode", {0x40C0},
         [](Rig& r) {
             r.user_mode();
             r.cpu.set_ccr(0x15);
         },
         [](Rig& r) {
             // 0x0715 is mask 7 with the flags X, Z and C, and no supervisor bit. On the 68000
             // this read is not privileged, so pc simply moves to the next instruction.
             EXPECT_EQ(r.cpu.d[0] & 0xFFFF, 0x0715u);
             EXPECT_EQ(r.cpu.pc, kCode + 2);
         }},
        {"RTE to user mode makes the popped supervisor stack inactive", {0x4E73},
         [](Rig& r) {
             r.cpu.a[7] = 0x6000;
             r.bus.write16(0x6000, 0x0004);
             r.bus.write32(0x6002, 0x2000);
         },
         [](Rig& r) {
             EXPECT_EQ(r.cpu.s, 0);
             EXPECT_EQ(r.cpu.a[7], 0x7000u);
             // Both words of the frame must be popped before the new SR takes effect, as clearing
             // the supervisor bit exchanges the stacks. The six bytes leave 0x6006 in alt_sp;
             // switching first would fetch the pc from the user stack.
             EXPECT_EQ(r.cpu.alt_sp, 0x6006u);
             EXPECT_EQ(r.cpu.pc, 0x2000u);
             EXPECT_EQ(r.cpu.sr(), 0x0004);
         }},
        {"RTE staying in supervisor mode", {0x4E73},
         [](Rig& r) {
             r.cpu.a[7] = 0x6000;
             r.bus.write16(0x6000, 0x2311);
             r.bus.write32(0x6002, 0x2000);
         },
         [](Rig& r) {
             EXPECT_EQ(r.cpu.a[7], 0x6006u);
             // The popped SR still has the supervisor bit, so alt_sp keeps the user stack and only
             // a[7] moves on by six.
             EXPECT_EQ(r.cpu.alt_sp, 0x7000u);
             EXPECT_EQ(r.cpu.sr(), 0x2311);
         }},
        {"RTR loads only the CCR", {0x4E77},
         [](Rig& r) {
             r.cpu.a[7] = 0x6000;
             r.bus.write16(0x6000, 0xFF1F);
             r.bus.write32(0x6002, 0x2000);
         },
         [](Rig& r) {
             // The popped word is 0xFF1F, but only its low byte is used. The upper byte of SR
             // stays 0x27, so RTR cannot change the mode or the mask.
             EXPECT_EQ(r.cpu.sr(), 0x271F);
             EXPECT_EQ(r.cpu.pc, 0x2000u);
             EXPECT_EQ(r.cpu.a[7], 0x6006u);
         }},
        {"RESET changes nothing but PC and cycles", {0x4E70}, [](Rig& r) { r.cpu.d[3] = 9; },
         [](Rig& r) {
             EXPECT_EQ(r.cpu.pc, kCode + 2);
             EXPECT_EQ(r.cpu.d[3], 9u);
             EXPECT_EQ(r.cpu.sr(), 0x2700);
             EXPECT_EQ(r.cpu.a[7], 0x8000u);
             EXPECT_TRUE(r.bus.io.empty());
         }},
        {"STOP loads SR and stops", {0x4E72, 0x2015}, nullptr,
         [](Rig& r) {
             EXPECT_TRUE(r.cpu.stopped);
             // The operand replaces the whole SR, so the mask drops from 7 to 0 along with the
             // flags. The pc is already past the operand, ready for an interrupt to stack it.
             EXPECT_EQ(r.cpu.sr(), 0x2015);
             EXPECT_EQ(r.cpu.pc, kCode + 4);
         }},
        {"LINK A6,#-8", {0x4E56, 0xFFF8}, [](Rig& r) { r.cpu.a[6] = 0xA6A6; },
         [](Rig& r) {
             EXPECT_EQ(r.r32(0x7FFC), 0xA6A6u);
             // A6 takes the stack pointer after the push, 0x8000 - 4 = 0x7FFC, and only then is
             // the displacement added to a[7]: 0x7FFC - 8 = 0x7FF4.
             EXPECT_EQ(r.cpu.a[6], 0x7FFCu);
             EXPECT_EQ(r.cpu.a[7], 0x7FF4u);
         }},
        {"UNLK A6", {0x4E5E},
         [](Rig& r) {
             r.cpu.a[6] = 0x6000;
             r.bus.write32(0x6000, 0x12345678);
         },
         [](Rig& r) {
             EXPECT_EQ(r.cpu.a[6], 0x12345678u);
             // a[7] is first set to A6, then the pop raises it by 4, so its old value of 0x8000
             // plays no part.
             EXPECT_EQ(r.cpu.a[7], 0x6004u);
         }},
        {"UNLK A7 loads A7 from the stack", {0x4E5F},
         [](Rig& r) {
             r.cpu.a[7] = 0x6000;
             r.bus.write32(0x6000, 0x5000);
         },
         [](Rig& r) {
             // Here the popped value and the adjusted stack pointer compete for the same register.
             // The loaded value is stored last, so the result is 0x5000 and not 0x6004.
             EXPECT_EQ(r.cpu.a[7], 0x5000u);
             EXPECT_EQ(r.cpu.pc, kCode + 2);
         }},
        {"JSR pushes the address after the instruction", {0x4EA8, 0x0010}, [](Rig& r) { r.cpu.a[0] = 0x2000; },
         [](Rig& r) {
             EXPECT_EQ(r.cpu.pc, 0x2010u);
             // The return address has to include the displacement word, hence kCode + 4.
             EXPECT_EQ(r.r32(r.cpu.a[7]), kCode + 4);
         }},
        {"PEA pushes the address", {0x4868, 0x0010}, [](Rig& r) { r.cpu.a[0] = 0x2000; },
         [](Rig& r) { EXPECT_EQ(r.r32(0x7FFC), 0x2010u); }},
        {"MOVEP.L Dn to memory writes every other byte", {0x01C8, 0x0002},
         [](Rig& r) {
             r.cpu.a[0] = 0x5000;
             r.cpu.d[0] = 0x11223344;
         },
         [](Rig& r) {
             EXPECT_EQ(r.r8(0x5002), 0x11);
             // The byte between two transfers must stay untouched, so that a device wired to one
             // half of the data bus sees only its own bytes. The highest byte of the register goes
             // to the lowest address.
             EXPECT_EQ(r.r8(0x5003), 0x00);
             EXPECT_EQ(r.r8(0x5004), 0x22);
             EXPECT_EQ(r.r8(0x5006), 0x33);
             EXPECT_EQ(r.r8(0x5008), 0x44);
         }},
        {"MOVEP.W memory to Dn replaces the low word", {0x0108, 0x0002},
         [](Rig& r) {
             r.cpu.a[0] = 0x5000;
             r.cpu.d[0] = 0xFFFFFFFF;
             r.bus.write8(0x5002, 0xAB);
             r.bus.write8(0x5004, 0xCD);
         },
         [](Rig& r) { EXPECT_EQ(r.cpu.d[0], 0xFFFFABCDu); }},
        {"ORI to CCR", {0x003C, 0x0011}, nullptr, [](Rig& r) { EXPECT_EQ(r.cpu.sr(), 0x2711); }},
        {"ANDI to SR leaving supervisor mode exchanges the stacks", {0x027C, 0x0700}, nullptr,
         [](Rig& r) {
             EXPECT_EQ(r.cpu.sr(), 0x0700);
             // ANDI gives 0x2700 & 0x0700 = 0x0700, which clears the supervisor bit. An immediate
             // written to SR exchanges the stacks just as MOVE to SR does.
             EXPECT_EQ(r.cpu.a[7], 0x7000u);
             EXPECT_EQ(r.cpu.alt_sp, 0x8000u);
         }},
        {"EORI to SR", {0x0A7C, 0x8001}, nullptr, [](Rig& r) { EXPECT_EQ(r.cpu.sr(), 0xA701); }},
        {"MOVE to CCR takes the low byte", {0x44C0}, [](Rig& r) { r.cpu.d[0] = 0xFFEA; },
         [](Rig& r) { EXPECT_EQ(r.cpu.sr(), 0x270A); }},
        {"MOVE An,USP and MOVE USP,An", {0x4E61}, [](Rig& r) { r.cpu.a[1] = 0x4444; },
         [](Rig& r) { EXPECT_EQ(r.cpu.alt_sp, 0x4444u); }},
        {"MOVE USP,An", {0x4E6A}, nullptr, [](Rig& r) { EXPECT_EQ(r.cpu.a[2], 0x7000u); }},
        {"TAS sets bit 7 after testing", {0x4AD0},
         [](Rig& r) {
             r.cpu.a[0] = 0x5000;
             r.cpu.set_ccr(V | C);
         },
         [](Rig& r) {
             EXPECT_EQ(r.r8(0x5000), 0x80);
             // The flags describe the byte before bit 7 was set: it was 0, so Z is set even though
             // memory now holds 0x80. V and C from the setup are cleared.
             EXPECT_EQ(r.ccr() & (N | Z | V | C), Z);
         }},
        {"TAS of a data register works on its low byte", {0x4AC0}, [](Rig& r) { r.cpu.d[0] = 0x12345681; },
         [](Rig& r) {
             EXPECT_EQ(r.cpu.d[0], 0x12345681u);
             // Bit 7 of 0x81 was already set, so the register does not change and N reports the
             // old value. The upper 24 bits stay.
             EXPECT_EQ(r.ccr() & (N | Z), N);
         }},
        {"TRAPV with V set", {0x4E76}, [](Rig& r) { r.cpu.v = 1; },
         [](Rig& r) { expect_exception(r, m68k::kVecTrapv, kCode + 2); }},
        {"TRAPV with V clear", {0x4E76}, nullptr, [](Rig& r) { EXPECT_EQ(r.cpu.pc, kCode + 2); }},
        {"TRAP #15", {0x4E4F}, nullptr, [](Rig& r) { expect_exception(r, m68k::trap_vector(15), kCode + 2); }},
        {"MOVE sets N and Z, clears V and C, keeps X", {0x3001},
         [](Rig& r) {
             r.cpu.d[1] = 0x8000;
             r.cpu.set_ccr(X | V | C | Z);
         },
         [](Rig& r) { EXPECT_EQ(r.ccr(), X | N); }},
        {"MOVEA touches no flags", {0x3241},
         [](Rig& r) {
             r.cpu.d[1] = 0;
             r.cpu.set_ccr(N | C);
         },
         [](Rig& r) {
             // The value moved is 0, which would set Z and clear N if the flags were updated.
             EXPECT_EQ(r.ccr(), N | C);
             EXPECT_EQ(r.cpu.a[1], 0u);
         }},
        {"MOVEQ sign-extends", {0x70FF}, nullptr,
         [](Rig& r) {
             EXPECT_EQ(r.cpu.d[0], 0xFFFFFFFFu);
             EXPECT_EQ(r.ccr(), N);
         }},
        {"Scc writes 0xFF without reading", {0x5BD0}, [](Rig& r) { r.cpu.a[0] = 0x5000; r.cpu.n = 1; },
         [](Rig& r) { EXPECT_EQ(r.r8(0x5000), 0xFF); }},
        {"Scc false writes 0", {0x57C0}, [](Rig& r) { r.cpu.d[0] = 0x123456FF; },
         [](Rig& r) { EXPECT_EQ(r.cpu.d[0], 0x12345600u); }},
        // clang-format on
    });
}

// The encodings that share opcode space, each decoded as the form it must be.
TEST(Decoding, OverlappingEncodingsTakeTheRightForm) {
    // Several of these rows pick operands for which the wrong decoding would give another result,
    // so the check tells the forms apart and does not just confirm some arithmetic.
    run({
        // clang-format off
        {"ADDA.W D1,A0 (not ADDX)", {0xD0C1},
         [](Rig& r) {
             r.cpu.a[0] = 0x100;
             r.cpu.d[1] = 0x10;
             r.cpu.x = 1;
         },
         [](Rig& r) {
             // X is set beforehand: ADDX would add it and give 0x111. ADDA ignores it and leaves
             // all flags alone, so the CCR is still just X.
             EXPECT_EQ(r.cpu.a[0], 0x110u);
             EXPECT_EQ(r.ccr(), X);
         }},
        {"ADDX.W D1,D0 (not ADD Dn,<ea>)", {0xD141},
         [](Rig& r) {
             r.cpu.d[0] = 0x100;
             r.cpu.d[1] = 0x10;
             r.cpu.x = 1;
         },
         [](Rig& r) { EXPECT_EQ(r.cpu.d[0], 0x111u); }},
        {"ADDA.L A0,A0 (opmode 7 mode 1)", {0xD1C8}, [](Rig& r) { r.cpu.a[0] = 0x100; },
         [](Rig& r) { EXPECT_EQ(r.cpu.a[0], 0x200u); }},
        {"ADDX.L -(A0),-(A0) (opmode 6 mode 1)", {0xD188},
         [](Rig& r) {
             r.cpu.a[0] = 0x5008;
             r.bus.write32(0x5000, 1);
             r.bus.write32(0x5004, 2);
         },
         [](Rig& r) {
             // The source is fetched first: A0 drops to 0x5004 and reads 2, then to 0x5000 and
             // reads 1. The sum 3 replaces the second operand, and A0 has moved twice.
             EXPECT_EQ(r.r32(0x5000), 3u);
             EXPECT_EQ(r.cpu.a[0], 0x5000u);
         }},
        {"SUBA.W D1,A0 (not SUBX)", {0x90C1},
         [](Rig& r) {
             r.cpu.a[0] = 0x100;
             r.cpu.d[1] = 0x10;
         },
         [](Rig& r) { EXPECT_EQ(r.cpu.a[0], 0xF0u); }},
        {"SUBX.B D1,D0", {0x9101},
         [](Rig& r) {
             r.cpu.d[0] = 0x100;
             r.cpu.d[1] = 0x01;
             r.cpu.x = 1;
         },
         [](Rig& r) { EXPECT_EQ(r.cpu.d[0], 0x1FEu); }},
        {"CMPA.W D1,A0 (not CMPM)", {0xB0C1},
         [](Rig& r) {
             r.cpu.a[0] = 0x10;
             r.cpu.d[1] = 0x10;
         },
         [](Rig& r) {
             // A compare discards its difference, so A0 keeps 0x10 and only Z records that the two
             // were equal.
             EXPECT_EQ(r.cpu.a[0], 0x10u);
             EXPECT_EQ(r.ccr(), Z);
         }},
        {"CMPM.B (A1)+,(A0)+ (not EOR)", {0xB109},
         [](Rig& r) {
             r.cpu.a[0] = 0x5000;
             r.cpu.a[1] = 0x5010;
             r.bus.write8(0x5000, 1);
             r.bus.write8(0x5010, 2);
         },
         [](Rig& r) {
             EXPECT_EQ(r.cpu.a[0], 0x5001u);
             EXPECT_EQ(r.cpu.a[1], 0x5011u);
             EXPECT_EQ(r.r8(0x5000), 1);
             // The source is subtracted from the destination: 1 - 2 is negative and borrows, hence
             // N and C. The reverse order would leave both clear. Each pointer moves on by one
             // byte.
             EXPECT_EQ(r.ccr(), N | C);
         }},
        {"EOR.B D0,D1 (bit 8 set, mode 0)", {0xB101},
         [](Rig& r) {
             r.cpu.d[0] = 0xFF;
             r.cpu.d[1] = 0x0F;
         },
         [](Rig& r) { EXPECT_EQ(r.cpu.d[1], 0xF0u); }},
        {"MULS D1,D0 (not ABCD)", {0xC1C1},
         [](Rig& r) {
             r.cpu.d[0] = 3;
             r.cpu.d[1] = 0xFFFF;
         },
         [](Rig& r) { EXPECT_EQ(r.cpu.d[0], 0xFFFFFFFDu); }},
        {"ABCD D1,D0 (not AND Dn,<ea>)", {0xC101},
         [](Rig& r) {
             r.cpu.d[0] = 0x15;
             r.cpu.d[1] = 0x27;
         },
         [](Rig& r) { EXPECT_EQ(r.cpu.d[0], 0x42u); }},
        {"DIVS D1,D0 (not SBCD)", {0x81C1},
         [](Rig& r) {
             r.cpu.d[0] = 10;
             r.cpu.d[1] = 0xFFFE;
         },
         [](Rig& r) { EXPECT_EQ(r.cpu.d[0], 0x0000FFFBu); }},
        {"SBCD D1,D0 (not OR Dn,<ea>)", {0x8101},
         [](Rig& r) {
             r.cpu.d[0] = 0x42;
             r.cpu.d[1] = 0x15;
         },
         [](Rig& r) { EXPECT_EQ(r.cpu.d[0], 0x27u); }},
        {"EXG D0,D1", {0xC141},
         [](Rig& r) {
             r.cpu.d[0] = 1;
             r.cpu.d[1] = 2;
         },
         [](Rig& r) {
             EXPECT_EQ(r.cpu.d[0], 2u);
             EXPECT_EQ(r.cpu.d[1], 1u);
         }},
        {"EXG A0,A1", {0xC149},
         [](Rig& r) {
             r.cpu.a[0] = 1;
             r.cpu.a[1] = 2;
         },
         [](Rig& r) {
             EXPECT_EQ(r.cpu.a[0], 2u);
             EXPECT_EQ(r.cpu.a[1], 1u);
         }},
        {"EXG D0,A1", {0xC189},
         [](Rig& r) {
             r.cpu.d[0] = 1;
             r.cpu.a[1] = 2;
         },
         [](Rig& r) {
             // The mixed form exchanges D0 with A1. Had the register field been taken as a data
             // register, A1 would keep its 2.
             EXPECT_EQ(r.cpu.d[0], 2u);
             EXPECT_EQ(r.cpu.a[1], 1u);
         }},
        {"opmode 6 mode 0 of group C is illegal", {0xC181}, nullptr,
         [](Rig& r) { expect_exception(r, m68k::kVecIllegal, kCode); }},
        {"AND.W D0,(A0) (bit 8 set, memory)", {0xC150},
         [](Rig& r) {
             r.cpu.a[0] = 0x5000;
             r.cpu.d[0] = 0x0FF0;
             r.bus.write16(0x5000, 0x1234);
         },
         [](Rig& r) { EXPECT_EQ(r.r16(0x5000), 0x0230); }},
        {"SWAP D0 (not PEA)", {0x4840}, [](Rig& r) { r.cpu.d[0] = 0x12345678; },
         [](Rig& r) {
             EXPECT_EQ(r.cpu.d[0], 0x56781234u);
             // PEA would have pushed four bytes, so an unmoved stack pointer confirms the SWAP
             // decoding.
             EXPECT_EQ(r.cpu.a[7], 0x8000u);
         }},
        {"PEA (A0)", {0x4850}, [](Rig& r) { r.cpu.a[0] = 0x5000; },
         [](Rig& r) {
             EXPECT_EQ(r.cpu.a[7], 0x7FFCu);
             EXPECT_EQ(r.r32(0x7FFC), 0x5000u);
         }},
        {"EXT.W D0 (not MOVEM.W)", {0x4880}, [](Rig& r) { r.cpu.d[0] = 0x80; },
         [](Rig& r) {
             EXPECT_EQ(r.cpu.d[0], 0xFF80u);
             // MOVEM would take a mask word after the opcode; a pc only two bytes on shows that
             // EXT consumed none. The upper word of D0 stays 0, since EXT.W extends the byte to a
             // word only.
             EXPECT_EQ(r.cpu.pc, kCode + 2);
         }},
        {"MOVEM.W D0,(A0)", {0x4890, 0x0001},
         [](Rig& r) {
             r.cpu.a[0] = 0x5000;
             r.cpu.d[0] = 0x1234;
         },
         [](Rig& r) {
             EXPECT_EQ(r.r16(0x5000), 0x1234);
             EXPECT_EQ(r.cpu.pc, kCode + 4);
         }},
        {"EXT.L D0 (not MOVEM.L)", {0x48C0}, [](Rig& r) { r.cpu.d[0] = 0x8000; },
         [](Rig& r) { EXPECT_EQ(r.cpu.d[0], 0xFFFF8000u); }},
        {"MOVEM.L D0,(A0)", {0x48D0, 0x0001},
         [](Rig& r) {
             r.cpu.a[0] = 0x5000;
             r.cpu.d[0] = 0x12345678;
         },
         [](Rig& r) { EXPECT_EQ(r.r32(0x5000), 0x12345678u); }},
        {"ILLEGAL (not TAS)", {0x4AFC}, nullptr, [](Rig& r) { expect_exception(r, m68k::kVecIllegal, kCode); }},
        {"TAS (xxx).W next to ILLEGAL", {0x4AF8, 0x5000}, nullptr,
         [](Rig& r) {
             // The byte at 0x5000 starts as 0 and gains bit 7. The opcode differs from ILLEGAL
             // only in its low three bits, so decoding has to single out 0x4AFC and not the whole
             // group.
             EXPECT_EQ(r.r8(0x5000), 0x80);
             EXPECT_EQ(r.cpu.pc, kCode + 4);
         }},
        {"DBcc (size 3, mode 1), not Scc", {0x51C9, 0x0010}, [](Rig& r) { r.cpu.d[1] = 3; },
         [](Rig& r) {
             EXPECT_EQ(r.cpu.d[1], 2u);
             // The branch is taken because 3 - 1 = 2 has not expired. Scc would have written a
             // byte of 0x00 or 0xFF and gone on to the next word.
             EXPECT_EQ(r.cpu.pc, kCode + 2 + 0x10);
         }},
        {"Scc Dn (size 3, mode 0), not ADDQ", {0x50C1}, nullptr, [](Rig& r) { EXPECT_EQ(r.cpu.d[1], 0xFFu); }},
        {"MOVEP (bit 8, mode 1), not BTST", {0x0109, 0x0000},
         [](Rig& r) {
             r.cpu.a[1] = 0x5000;
             r.bus.write8(0x5000, 0x12);
             r.bus.write8(0x5002, 0x34);
         },
         [](Rig& r) { EXPECT_EQ(r.cpu.d[0] & 0xFFFF, 0x1234u); }},
        {"BTST Dn,(An) (bit 8, mode 2)", {0x0110},
         [](Rig& r) {
             r.cpu.a[0] = 0x5000;
             // In memory the bit number is taken modulo 8, so 11 means bit 3, which is set in 0x08
             // and leaves Z clear. Modulo 32 it would name a bit beyond the byte and set Z.
             r.cpu.d[0] = 8 + 3;
             r.bus.write8(0x5000, 0x08);
         },
         [](Rig& r) { EXPECT_EQ(r.cpu.z, 0); }},
        {"EXTB.L of later processors runs as LEA D0,A4", {0x49C0}, [](Rig& r) { r.cpu.a[4] = 0x1234; },
         [](Rig& r) { EXPECT_EQ(r.cpu.a[4], 0u); }},
        {"LINK.L of later processors runs as NBCD A0", {0x4808}, [](Rig& r) { r.cpu.a[0] = 0x12345601; },
         [](Rig& r) { EXPECT_EQ(r.cpu.a[0], 0x99u); }},
        // clang-format on
    });
}

// Each code is legal only in supervisor mode, except SUBI to SR, which is no valid form at all and
// must still report the privilege violation.
TEST(Decoding, PrivilegedInstructionsTrapInUserMode) {
    const std::vector<std::vector<uint16_t>> codes = {
        {0x027C, 0x0700},  // ANDI to SR
        {0x007C, 0x0700},  // ORI to SR
        {0x0A7C, 0x0700},  // EORI to SR
        {0x047C, 0x0700},  // SUBI to SR: privilege is checked first
        {0x46C0},          // MOVE D0,SR
        {0x4E60},          // MOVE A0,USP
        {0x4E68},          // MOVE USP,A0
        {0x4E70},          // RESET
        {0x4E72, 0x2000},  // STOP
        {0x4E73},          // RTE
    };
    for (const auto& code : codes) {
        SCOPED_TRACE(code[0]);
        Rig r;
        r.code(code);
        r.user_mode();
        // 0x2700 would grant supervisor mode if MOVE D0,SR were carried out, and 0x4444 in A0
        // would show up in a stack pointer after MOVE A0,USP. The checks below rule out such
        // partial effects.
        r.cpu.d[0] = 0x2700;
        r.cpu.a[0] = 0x4444;
        r.step();
        // The stacked pc is the address of the refused instruction itself, so a handler can
        // inspect it or run it again.
        expect_exception(r, m68k::kVecPrivilege, kCode);
        EXPECT_EQ(r.r16(r.cpu.a[7]), 0x0700);  // the user-mode SR
        EXPECT_EQ(r.cpu.alt_sp, 0x7000u);      // the user stack, untouched
        EXPECT_EQ(r.cpu.a[0], 0x4444u);
        EXPECT_FALSE(r.cpu.stopped);
    }
}

// These run in supervisor mode, so a form such as ADDI to SR is judged on its encoding and not
// stopped by the privilege check. Vector 4 lands at 0x3000 + 16 = 0x3010.
TEST(Decoding, IllegalEncodingsEnterVectorFour) {
    const std::vector<std::vector<uint16_t>> codes = {
        {0x4AFC},                  // ILLEGAL
        {0x4E74, 0x0000},          // RTD
        {0x4E7A, 0x0801},          // MOVEC
        {0x4E7B, 0x0801},          // MOVEC
        {0x4E00},                  // group 4E, size 0
        {0x42C0},                  // MOVE from CCR
        {0x4C00, 0x0000},          // MULU.L
        {0x4C40, 0x0000},          // DIVU.L
        {0x4100},                  // CHK.L
        {0x4140},                  // bits 6..8 = 5
        {0x7100},                  // MOVEQ with bit 8 set
        {0x00C0, 0x0000},          // immediate operation of size 3
        {0x0E10, 0x0000},          // bits 9..11 = 7 (MOVES)
        {0x043C, 0x0000},          // SUBI to CCR
        {0x063C, 0x0000},          // ADDI to CCR
        {0x0C3C, 0x0000},          // CMPI to CCR
        {0x067C, 0x0000},          // ADDI to SR
        {0x00BC, 0x0000, 0x0000},  // ORI.L with the SR/CCR destination
        {0x8140},                  // PACK
        {0x8180},                  // UNPK
    };
    for (const auto& code : codes) {
        SCOPED_TRACE(code[0]);
        Rig r;
        r.code(code);
        r.cpu.d[0] = 0x11111111;
        r.step();
        // pc is stacked at the opcode itself, however many extension words the row supplies.
        expect_exception(r, m68k::kVecIllegal, kCode);
        EXPECT_EQ(r.r16(r.cpu.a[7]), 0x2700);
        // The marker in D0 must survive, which shows that an encoding using D0 was rejected before
        // it wrote a result.
        EXPECT_EQ(r.cpu.d[0], 0x11111111u);
    }
}

}  // namespace
