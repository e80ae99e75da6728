// The model byte-code's shared register routines, its list-control handlers and the light-cone
// cull: the routines through the machine's access layer, the handlers entered at their game
// addresses, each on the registers, memory and condition codes the game's code leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "native/emu.h"
#include "native/model_ops.h"
#include "native/native.h"
#include "native/records.h"
#include "tests/fixtures/m68k_asm.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/natives_kit.h"
#include "tests/native/model_ops_fixture.h"

namespace {

using namespace model_ops_test;

// ---- shared routines ----

TEST_F(ModelOps, MovemwSignExtendsIntoDataAndAddressRegisters) {
    native::Emu a;
    const uint32_t p = natives_kit::kScratch;
    const uint16_t words[] = {0x8000, 0x0001, 0x7FFF, 0xFFFF, 0x1234, 0x8001};
    for (int i = 0; i < 6; ++i) m.write16(p + 2 * uint32_t(i), words[i]);
    // The old contents must vanish completely: $8000 loads as $FFFF8000, with nothing of $DEADBEEF
    // left in the high half.
    c.d[6] = 0xDEADBEEF;
    md::movemw(a, p, 6, 6);  // D6, D7, A0, A1, A2, A3
    EXPECT_EQ(c.d[6], 0xFFFF8000u);
    EXPECT_EQ(c.d[7], 1u);
    EXPECT_EQ(c.a[0], 0x7FFFu);
    EXPECT_EQ(c.a[1], 0xFFFFFFFFu);
    EXPECT_EQ(c.a[2], 0x1234u);
    EXPECT_EQ(c.a[3], 0xFFFF8001u);
}

TEST_F(ModelOps, Sub6AndAdd6ChangeAllOfA4AndOnlyLowWordsOfData) {
    native::Emu a;
    // The low words make the difference visible: D6 goes from 0 to $FFFF with its high half $AAAA
    // untouched, while A4 takes the sign-extended z over all 32 bits, $10000 + $8000 = $18000.
    c.d[0] = 0x11110001, c.d[1] = 0x22220002, c.d[2] = 0x33338000;  // z = -32768
    c.d[6] = 0xAAAA0000, c.d[7] = 0xBBBB0000, c.a[4] = 0x00010000;
    md::sub6_a4(a, 0);
    EXPECT_EQ(c.d[6], 0xAAAAFFFFu);
    EXPECT_EQ(c.d[7], 0xBBBBFFFEu);
    EXPECT_EQ(c.a[4], 0x00018000u);                                 // minus -32768
    c.d[3] = 0x00000001, c.d[4] = 0x00000002, c.d[5] = 0x0000FFFF;  // z = -1
    md::add6_a4(a, 3);
    EXPECT_EQ(c.d[6], 0xAAAA0000u);
    EXPECT_EQ(c.d[7], 0xBBBB0000u);
    EXPECT_EQ(c.a[4], 0x00017FFFu);
    // Only the low word of A4 takes part in this addition: $8000 + 5 = $8005, and the $FFFF above
    // it leaves the high half of D2 alone.
    c.a[4] = 0xFFFF0005;
    c.d[0] = 0x12340001;
    md::add_a4_to(a);
    EXPECT_EQ(c.d[0], 0x12340001u);  // + D6.w 0
    EXPECT_EQ(c.d[2], 0x33338005u);
}

TEST_F(ModelOps, ShiftD345ByCount) {
    struct Case {
        uint16_t count;
        // D0's low word after the call. A negative count comes back negated, -20 as 20, while a
        // positive one stays as it was, even 65, which shifts by 1 only.
        uint16_t want_d0;
        uint16_t d3, d4, d5, w3, w4, w5;
    } cases[] = {
        {uint16_t(-20), 20, 0x8001, 0x7FFF, 0xFFFF, 0xFFFF, 0x0000, 0xFFFF},
        {uint16_t(-2), 2, 0x8001, 0x0010, 0xFFF0, 0xE000, 0x0004, 0xFFFC},
        {16, 16, 0x8001, 0x7FFF, 0x0001, 0, 0, 0},
        {3, 3, 0x0101, 0x8001, 0x0001, 0x0808, 0x0008, 0x0008},
        {64 + 1, 65, 0x0101, 0x8001, 0x0001, 0x0202, 0x0002, 0x0002},  // modulo 64
    };
    for (const Case& k : cases) {
        native::Emu a;
        // The high halves carry markers, since the shifts work on words and must leave them as
        // they are. For a count of -2, $8001 becomes $E000 because the sign bit is copied in.
        c.d[0] = 0x55550000u | k.count;
        c.d[3] = 0xAAAA0000u | k.d3, c.d[4] = 0xBBBB0000u | k.d4, c.d[5] = 0xCCCC0000u | k.d5;
        md::shift_d345(a);
        EXPECT_EQ(c.d[0], 0x55550000u | k.want_d0) << k.count;
        EXPECT_EQ(c.d[3], 0xAAAA0000u | k.w3) << k.count;
        EXPECT_EQ(c.d[4], 0xBBBB0000u | k.w4) << k.count;
        EXPECT_EQ(c.d[5], 0xCCCC0000u | k.w5) << k.count;
    }
}

TEST_F(ModelOps, RetFp126SetsOnlyTheLowWordAndFlags) {
    native::Emu a;
    struct Case {
        uint16_t w;
        const char* ccr;
    } cases[] = {{0, "0100"}, {0x8001, "1000"}, {0x0042, "0000"}};
    for (const Case& k : cases) {
        m.write16(kFrame - 126, k.w);
        c.d[0] = 0xABCD1234;
        // V and C start set because the move must clear them, and X starts set because it must
        // keep it. N and Z follow the word, so $8001 gives "1000".
        c.v = 1, c.c = 1, c.x = 1;
        md::ret_fp126(a);
        EXPECT_EQ(c.d[0], 0xABCD0000u | k.w);
        EXPECT_EQ(nzvc(), k.ccr);
        EXPECT_EQ(c.x, 1);
    }
    m.write16(kFrame - 126, 0x0100);
    // Only the low word of D0 is merged: $0100 OR $0003 = $0103. The $FFFF in the high half must
    // not get into the frame word.
    c.d[0] = 0xFFFF0003;
    md::or_result(a);
    EXPECT_EQ(m.read16(kFrame - 126), 0x0103);
}

TEST_F(ModelOps, DivswQuotientRemainderAndOverflow) {
    native::Emu a;
    // The quotient is cut towards zero and the remainder takes the dividend's sign: -7 / 2 is -3
    // with remainder -1. The remainder goes to the high word and the quotient to the low one.
    c.d[3] = uint32_t(-7);
    md::divsw(a, 3, 2);
    EXPECT_EQ(c.d[3], 0xFFFFFFFDu);  // remainder -1, quotient -3
    EXPECT_EQ(nzvc(), "1000");
    // The quotient would be 524288, beyond the signed word limit of 32767. On overflow V is set
    // and the register keeps its dividend, so callers can't take the low word as a result.
    c.d[3] = 0x00100000;  // 1048576 / 2 does not fit a word
    md::divsw(a, 3, 2);
    EXPECT_EQ(c.d[3], 0x00100000u);
    EXPECT_EQ(c.v, 1);
    c.d[3] = 100;
    // The divisor is a signed word, so $FFFF means -1: 100 / -1 = -100, which is $FF9C, with
    // remainder 0 in the high word.
    md::divsw(a, 3, 0xFFFF);  // by -1
    EXPECT_EQ(c.d[3], 0x0000FF9Cu);
}

TEST_F(ModelOps, DivswByZeroEndsTheProgram) {
    // The message names the current op's address, so it is set to a known value first. The
    // division itself runs in the death test's child process, which is expected to end there.
    c.op_pc = 0x33ABC;
    EXPECT_DEATH(
        {
            native::Emu a;
            c.d[1] = 5;
            md::divsw(a, 1, 0);
        },
        "native ops: division by zero at 033abc");
}

TEST_F(ModelOps, DbfRunsCountPlusOneTimesAndEndsAtMinusOne) {
    native::Emu a;
    for (uint32_t count : {0u, 1u, 5u}) {
        c.d[4] = 0x77770000u | count;
        int runs = 0;
        // The body runs before the first decrement, so a count of 0 still gives one pass. The loop
        // ends when the low word reaches -1, which is why callers load the number of passes minus
        // one.
        do ++runs;
        while (md::dbf(a, 4));
        EXPECT_EQ(runs, int(count) + 1);
        EXPECT_EQ(c.d[4], 0x7777FFFFu);  // the high word stays
    }
}

TEST_F(ModelOps, StoreAndLoadForms) {
    native::Emu a;
    c.a[0] = natives_kit::kScratch;
    c.d[0] = 0xFFFF0001, c.d[1] = 0x00020002, c.d[2] = 0x80000003;
    md::st3(a);
    EXPECT_EQ(c.a[0], natives_kit::kScratch + 6);
    EXPECT_EQ(m.read16(natives_kit::kScratch), 1);
    EXPECT_EQ(m.read16(natives_kit::kScratch + 4), 3);
    // Besides the three given words a fourth is written as 0, and the low word of D3 ends as 0 as
    // well. Code that keeps a value in D3 must save it before this call.
    md::set_5a9de(a, 0xF, 0xFFFF, 2);
    EXPECT_EQ(m.read16(g::draw_state), 0xF);
    EXPECT_EQ(m.read16(g::draw_state + 2), 0xFFFF);
    EXPECT_EQ(m.read16(g::draw_state + 4), 2);
    EXPECT_EQ(m.read16(g::draw_state + 6), 0);
    EXPECT_EQ(c.d[3] & 0xFFFF, 0u);
    const uint32_t p = natives_kit::kScratch + 0x40;
    // Consecutive values show which word lands in which register: word 8 goes to A4 in load9, and
    // word 5 in ld6a. All are negative, so the sign extension is checked at the same time.
    for (uint32_t i = 0; i < 9; ++i) m.write16(p + 2 * i, uint16_t(0xFFF0 + i));
    md::load9(a, p);
    EXPECT_EQ(c.d[0], 0xFFFFFFF0u);
    EXPECT_EQ(c.d[7], 0xFFFFFFF7u);
    EXPECT_EQ(c.a[4], 0xFFFFFFF8u);
    md::ld6a(a, p);
    EXPECT_EQ(c.d[3], 0xFFFFFFF0u);
    EXPECT_EQ(c.a[4], 0xFFFFFFF5u);
    // Starting one word further on moves each value up by one: D2 gets the third word, $FFF3, D6
    // the fourth and A4 the sixth, $FFF6.
    md::ld_d012_d67_a4(a, p + 2);
    EXPECT_EQ(c.d[2], 0xFFFFFFF3u);
    EXPECT_EQ(c.d[6], 0xFFFFFFF4u);
    EXPECT_EQ(c.a[4], 0xFFFFFFF6u);
}

TEST_F(ModelOps, PushPopKeepsMovemOrder) {
    native::Emu a;
    const uint32_t sp = c.a[7];
    c.a[1] = 0x111, c.a[2] = 0x222, c.a[5] = 0x555;
    // The lowest register lies at the lowest address, A1 at sp - 12 and A5 at sp - 4. Game code
    // that reads the saved registers from the stack depends on this order.
    md::push_a1_a2_a5(a);
    EXPECT_EQ(c.a[7], sp - 12);
    EXPECT_EQ(m.read32(sp - 12), 0x111u);
    EXPECT_EQ(m.read32(sp - 4), 0x555u);
    c.a[2] = 0;
    md::pop_a1_a2_a5(a);
    EXPECT_EQ(c.a[2], 0x222u);
    EXPECT_EQ(c.a[7], sp);
}

// ---- list control handlers ----

TEST_F(ModelOps, GoOnAndEndExitsAsAUnit) {
    // Handlers that let the list go on: each must return 0 in D0 with only Z set. The entry run
    // after the loop is the opposite case, which returns -1 with N set.
    const uint32_t go_on[] = {0x335B0, 0x33FB6, 0x35F44, 0x35F48, 0x350EC, 0x33664,     0x33674, 0x33682,
                              0x35118, 0x350A2, 0x35054, 0x350F2, 0x350CC, g::op_335f8, 0x33F8E};
    for (uint32_t addr : go_on) {
        c.d[0] = 0xFFFFFFFF;
        // N, Z, V and C all start opposite to the expected result. X starts set and must survive,
        // which the last case repeats with X clear.
        c.n = 1, c.z = 0, c.v = 1, c.c = 1, c.x = 1;
        run(addr);
        EXPECT_EQ(c.d[0], 0u) << std::hex << addr;
        EXPECT_EQ(nzvc(), "0100") << std::hex << addr;
        EXPECT_EQ(c.x, 1) << std::hex << addr;
    }
    c.d[0] = 0, c.x = 0;
    run(0x33B5C);
    EXPECT_EQ(c.d[0], 0xFFFFFFFFu);
    EXPECT_EQ(nzvc(), "1000");
    EXPECT_EQ(c.x, 0);
}

TEST_F(ModelOps, RepeatSkipByFrameCounter) {
    struct Case {
        uint32_t addr;
        uint16_t frame;
        uint32_t skip;
        uint16_t d1;
    } cases[] = {{0x33674, 0x1230, 0, 0xFFFF}, {0x33674, 0x0001, 18, 0xFFFF}, {0x33674, 0x002F, 15 * 18, 0xFFFF},
                 {0x33682, 0x0010, 0, 0xFFFF}, {0x33682, 0x0001, 52, 0xFFFF}, {0x33682, 0xFFFF, 15 * 52, 0xFFFF}};
    for (const Case& k : cases) {
        // The low four bits of the frame word are the number of blocks to skip, of 18 or 52 bytes:
        // $002F gives 15 x 18 = 270. The higher bits must have no effect.
        g::set(m, g::frame_word, k.frame);
        c.a[2] = kOps, c.d[1] = 0x12340000;
        run(k.addr);
        EXPECT_EQ(c.a[2], kOps + k.skip) << k.frame;
        EXPECT_EQ(c.d[1], 0x12340000u | k.d1) << k.frame;
    }
}

TEST_F(ModelOps, VariantTableByStateNibble) {
    select_record();
    struct Case {
        uint8_t state;
        uint32_t skip;
        uint8_t d1;
    } cases[] = {{0x00, 0, 0xFF},   {0x31, 20, 0xFF},  {0x02, 82, 0xFF}, {0x73, 124, 0xFF}, {0x04, 166, 0xFF},
                 {0x05, 208, 0xFF}, {0xF6, 250, 0x00}, {0x07, 0, 0x07},  {0x8F, 0, 0x0F}};
    for (const Case& k : cases) {
        // The low nibble picks the variant and the high one is ignored, so $31 skips like 1. From
        // 2 to 6 the skip grows by 42 bytes a step; 7 and $F skip nothing and leave the nibble in
        // D1.
        m.write8(record() + 124, k.state);
        c.a[2] = kOps, c.d[1] = 0x12345678;
        run(0x35054);
        EXPECT_EQ(c.a[2], kOps + k.skip) << int(k.state);
        EXPECT_EQ(c.d[1], 0x12345600u | k.d1) << int(k.state);
        EXPECT_EQ(c.a[3], record());
    }
}

TEST_F(ModelOps, StateSelectorsSkip) {
    select_record();
    // op_350a2: nibbles 3..6 skip 8.
    for (uint8_t s = 0; s < 16; ++s) {
        // The 5 in the high nibble must be masked away: neither the skip nor the low byte of D1
        // may depend on it.
        m.write8(record() + 124, uint8_t(0x50 | s));
        c.a[2] = kOps;
        run(0x350A2);
        EXPECT_EQ(c.a[2], kOps + ((s >= 3 && s <= 6) ? 8 : 0)) << int(s);
        EXPECT_EQ(c.d[1] & 0xFF, s);
    }
    // op_35118: the second selector (bits 6..4) at most 5 skips one word.
    for (uint8_t sel = 0; sel < 8; ++sel) {
        m.write8(record() + 124, uint8_t(0x80 | (sel << 4) | 0xF));
        c.a[2] = kOps;
        run(0x35118);
        EXPECT_EQ(c.a[2], kOps + (sel <= 5 ? 2 : 0)) << int(sel);
    }
    // op_350cc: flag bit 3 of the word +2.
    m.write16(kOps, uint16_t(-40));
    // With the bit set, the operand is a signed skip counted from behind itself: 2 - 40 puts A2 38
    // bytes before kOps. Only the low word of D2 is loaded, so its high half stays $9999.
    m.write16(record() + 2, 0x0008);
    c.a[2] = kOps, c.d[2] = 0x99990000;
    run(0x350CC);
    EXPECT_EQ(c.a[2], kOps + 2 - 40);
    EXPECT_EQ(c.d[2], 0x9999FFD8u);
    // All bits but bit 3 are set, so nothing except that bit can cause the skip. Here D2 is
    // cleared as a whole, high half included, unlike in the taken case.
    m.write16(record() + 2, 0xFFF7);
    c.a[2] = kOps, c.d[2] = 0x99990000;
    run(0x350CC);
    EXPECT_EQ(c.a[2], kOps + 2);
    EXPECT_EQ(c.d[2], 0u);
    // op_350f2: the count byte's low seven bits x 18.
    g::set(m, g::block_count, 0x83);
    // $83 without its top bit is 3, and 3 x 18 = 54 bytes.
    c.a[2] = kOps;
    run(0x350F2);
    EXPECT_EQ(c.a[2], kOps + 54);
    EXPECT_EQ(c.d[1] & 0xFFFF, 54u);
    // op_33664 for type 87 only; op_350ec always.
    for (uint16_t type : {86, 87}) {
        m.write16(g::current_object_number, type);
        c.a[2] = kOps;
        run(0x33664);
        EXPECT_EQ(c.a[2], kOps + (type == 87 ? 2 : 0));
    }
    c.a[2] = kOps;
    run(0x350EC);
    EXPECT_EQ(c.a[2], kOps + 2);
}

TEST_F(ModelOps, AnimationStateSkip) {
    const uint16_t type = 5;
    m.write16(g::current_object_number, type);
    // The state word is kept in the slot of the object type, not in the object's record, and the
    // handler leaves A4 pointing at that slot.
    const uint32_t slot = native::mark_slot::slot(type);
    struct Case {
        uint16_t s;
        uint32_t skip;
        uint32_t d1;
        uint16_t d2;
    } cases[] = {
        {12, 270, 270, 12},           // 12..116: the block only
        {0, 2 + 38 + 40, 2, 40},      // (11 - 0) >> 1 << 3
        {120, 2 + 86 + 16, 2, 16},    // (120 - 116) >> 1 << 3
        {7, 404 + 38 + 16, 404, 16},  // (11 - 7) >> 1 << 3
        {116, 270, 270, 116},
    };
    // For state 0 the skip is 2 + 38 + 40 = 80, with 40 from (11 - 0) >> 1 = 5, times 8. The
    // limits 12 and 116 themselves belong to the middle range, which skips a fixed 270.
    for (const Case& k : cases) {
        m.write16(slot + native::mark_slot::animation, k.s);
        c.a[2] = kOps, c.d[1] = 0xEEEEEEEE, c.d[2] = 0xDDDD0000;
        run(g::op_335f8);
        EXPECT_EQ(c.a[2], kOps + k.skip) << k.s;
        EXPECT_EQ(c.d[1], k.d1) << k.s;
        EXPECT_EQ(c.d[2], 0xDDDD0000u | k.d2) << k.s;
        EXPECT_EQ(c.a[4], slot);
    }
    // A negative state leaves A2, D1 and D2 as they were, so the presets must come through
    // unchanged.
    m.write16(slot + native::mark_slot::animation, 0x8000);
    c.a[2] = kOps, c.d[1] = 0xEEEEEEEE, c.d[2] = 0xDDDD0000;
    run(g::op_335f8);
    EXPECT_EQ(c.a[2], kOps);
    EXPECT_EQ(c.d[1], 0xEEEEEEEEu);
    EXPECT_EQ(c.d[2], 0xDDDD0000u);
}

TEST_F(ModelOps, ViewedObjectFlag) {
    g::set(m, g::view_object_offset, 2 * 512);
    const uint32_t viewed = g::object_table + 2 * 512;
    struct Case {
        uint8_t outside, byte4;
        uint16_t want;
    } cases[] = {{0, 0x40, 1}, {0, 0xBF, 0x5555}, {1, 0x40, 0x5555}};
    // The flag is set only with the outside view off and bit 6 of byte 4 set; $BF has every bit
    // but that one. Otherwise the frame word must keep its old $5555 and not be cleared.
    for (const Case& k : cases) {
        g::set(m, g::outside_view, k.outside);
        m.write8(viewed + 4, k.byte4);
        m.write16(kFrame - 122, 0x5555);
        run(0x33F8E);
        EXPECT_EQ(m.read16(kFrame - 122), k.want);
    }
}

// ---- light-cone cull ----

TEST_F(ModelOps, LightConeByDistance) {
    // The scaler answers with the unit vector of the larger component, 256 long.
    auto& scale = kit.record(g::scale_vector_regs_39cb6);
    // A fixed answer in place of the real scaler keeps the products easy to follow: parallel
    // vectors give 256 x 256 = 65536 and perpendicular ones 0. When both components are equal in
    // size, x wins.
    scale.action = [this](const natives_kit::Call&) {
        const int16_t x = int16_t(c.d[5]), z = int16_t(c.d[7]);
        const bool along_x = (x < 0 ? -x : x) >= (z < 0 ? -z : z);
        c.d[5] = uint32_t(along_x ? (x < 0 ? -256 : 256) : 0);
        c.d[6] = 0;
        c.d[7] = uint32_t(along_x ? 0 : (z < 0 ? -256 : 256));
    };
    const uint32_t mesh = natives_kit::kScratch + 0x600;
    g::set(m, g::model_mesh, mesh);
    // Axis words at mesh + 10 + 8: (w0, w1, w2, w3) = (0, 0, 100, 0): along x.
    const uint16_t axis[] = {0, 0, 100, 0};
    for (uint32_t i = 0; i < 4; ++i) m.write16(mesh + 18 + 2 * i, axis[i]);
    for (uint32_t i = 0; i < 12; ++i) {
        // One entry differs so that the choice by distance shows: a product of 4096 fails against
        // 5000 at distance 160 but passes against 3000 at 176.
        m.write16(g::cone_thresholds + 2 * i, i == 11 ? 3000 : 5000);
        m.write16(g::cone_thresholds_low + 2 * i, 100);
    }
    g::set(m, g::object_eye_x, 0), g::set(m, g::object_eye_z, 0);
    struct Case {
        int32_t eye;
        uint8_t off;
        int16_t vx, vz, dist;
        bool ends;
    } cases[] = {
        {-100, 0, 50, 0, 160, true},    // dot 65536 >> 4 = 4096 below 5000
        {-100, 0, 50, 0, 176, false},   // the twelfth entry, 3000
        {-100, 0, -50, 0, 999, false},  // |dot|
        {-100, 0, 0, 50, 176, true},    // at right angles: 0
        {-200, 0, 0, 50, 176, true},    // low eye: the second table, 100
        {-320, 0, 0, 50, 176, false},   // below -319: no test
        {-100, 1, 0, 50, 176, false},   // disabled
    };
    for (const Case& k : cases) {
        g::set(m, g::eye_offset_vertical, k.eye);
        g::set(m, g::light_cone_off, k.off);
        m.write16(kFrame - 38, uint16_t(k.vx));
        m.write16(kFrame - 34, uint16_t(k.vz));
        m.write16(kFrame - 40, uint16_t(k.dist));
        // The operand picks the axis, which was stored 8 bytes past mesh + 10. It is consumed in
        // every case, also when the test is disabled.
        m.write16(kOps, 8);
        c.a[2] = kOps;
        const uint32_t sp = c.a[7];
        run(0x33FBA);
        EXPECT_EQ(c.d[0], k.ends ? 0xFFFFFFFFu : 0u) << k.eye << " " << k.vx << " " << k.dist;
        EXPECT_EQ(c.a[2], kOps + 2);
        EXPECT_EQ(c.a[7], sp);
    }
    // Five of the seven cases reach the test, and each scales two vectors. The disabled case and
    // the one with the eye at -320 must return before the scaler is called.
    EXPECT_EQ(scale.calls.size(), 2u * 5);
}

}  // namespace
