// The arithmetic natives: vector length, square root, rounded division, BCD conversions, the
// vector scaler, the rotated-point list, the view pan, the view sequence and the command flags,
// each on the registers, memory and condition codes the game's routines leave. Three of them
// also run against hand-assembled 68000 twins, directly and under verify mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/math_twins.h"
#include "tests/fixtures/natives_kit.h"
#include "tests/native/natives_test.h"

namespace {

namespace g = native::game;
using amiga::Machine;

// Shared fixture for the direct-call tests. It loads the ratio and digit-weight tables before each
// test, so a test starts from known tables and then sets just the registers, memory and flags it
// cares about.
class MathNatives : public KitTest {
protected:
    void SetUp() override {
        natives_kit::ratio_table(m);
        natives_kit::digit_weights(m);
        kit.rts(g::arm_flight_systems_flags);
    }
    // Enters the native registered at addr directly, as the machine would (without the RTS).
    void run(uint32_t addr) {
        // An ASSERT here leaves only this helper, not the calling test, so after a failed lookup
        // the caller's later expectations still run against unchanged state.
        const native::Def* d = native::find(addr);
        ASSERT_NE(d, nullptr);
        d->fn();
    }
    // Registers that are not listed keep what the previous run left in them, so a case that
    // depends on a register has to name it.
    void regs(std::initializer_list<std::pair<int, uint32_t>> d) {
        for (auto [i, v] : d) c.d[i] = v;
    }
    // The arguments go in the order X, N, Z, V, C, while nzvc() below leaves X out; tests that
    // care about X check c.x separately.
    void flags(uint8_t x, uint8_t n, uint8_t z, uint8_t v, uint8_t cc) { c.x = x, c.n = n, c.z = z, c.v = v, c.c = cc; }
    std::string nzvc() const {
        return std::to_string(c.n) + std::to_string(c.z) + std::to_string(c.v) + std::to_string(c.c);
    }
};

// ---- hypot_308cc ----

TEST_F(MathNatives, HypotCases) {
    // D3 returns a ratio in which $4000 stands for 1.0. For (30, 40) the larger side is 40 and the
    // ratio $5000 = 20480, so 40 * 20480 >> 14 = 50. Precision is limited: (5, 7) gives 7 * $4E87
    // >> 14 = 8, and (300, 400, 1200) gives 1298 where the exact length is 1300. The saturation
    // limit fits the same shift: $1FFFFFFF >> 14 = $7FFF, the largest positive word.
    struct Case {
        uint32_t d2, d3, d4;
        uint32_t want_d1, want_d2, want_d3, want_d4;
        const char* ccr;
    } cases[] = {
        // The zero vector: D3 = the first table entry, D4 = 0, Z set.
        {0, 0, 0, 0, 0, 0x4000, 0, "0100"},
        // (30, 40): the sides swap (D3.w > D2.w) and D2 takes D3's high word before the result.
        {0xAAAA001E, 0x55550028, 0, 50, 50, 0x5000, 0, "0000"},
        {0x00000028, 0x0000001E, 0, 50, 50, 0x5000, 0, "0000"},
        // A remainder of the first division shows in D3's high word.
        {5, 7, 0, 8, 8, 0x00064E87, 0, "0000"},
        {300, 400, 1200, 1298, 1200, 0x5000, 0x032000D4, "0000"},
        // The product beyond $1FFFFFFF saturates to $7FFF.
        {32767, 32767, 32767, 0x7FFF, 0xB502, 0x5A82, 0x707E016A, "0000"},
        {0, 0, 1000, 1000, 1000, 0x4000, 0, "0000"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.want_d1);
        // D1 starts with junk in both halves, so a native that wrote only the low word of the
        // result would fail the 32-bit comparison.
        regs({{1, 0xDEADBEEF}, {2, k.d2}, {3, k.d3}, {4, k.d4}});
        // All flags go in set: the expected zeros then prove that the native clears them, and X =
        // 1 proves that it leaves X alone.
        flags(1, 1, 1, 1, 1);
        run(g::hypot_308cc);
        EXPECT_EQ(c.d[1], k.want_d1);
        EXPECT_EQ(c.d[2], k.want_d2);
        EXPECT_EQ(c.d[3], k.want_d3);
        EXPECT_EQ(c.d[4], k.want_d4);
        // The length is also stored in memory as a word. The scaler tests below use this cell to
        // tell whether hypot ran.
        EXPECT_EQ(g::get(m, g::object_eye_range), k.want_d1 & 0xFFFF);
        EXPECT_EQ(nzvc(), k.ccr);
        EXPECT_EQ(c.x, 1);
    }
}

// ---- isqrt_39bba ----

TEST_F(MathNatives, IsqrtAtTheRangeBorders) {
    // Scaling costs precision at each border. $63F0000 / 16 = $63F000 has the root 2559, times 4
    // gives 10236; one more input unit moves to the next scale, where 640 * 16 = 10240. The
    // largest input gives 2896 * 16 = 46336, which is above 32767, so the expected value is an
    // unsigned word and the test reads the result with read16.
    struct Case {
        uint32_t a;
        uint16_t want;
    } cases[] = {
        {0, 0},
        {1, 1},
        {10000, 100},
        {0x63F000, 2559},  // unscaled
        {0x63F001, 2560},  // divided by 16, root times 4
        {0x63F0000, 10236},
        {0x63F0001, 10240},  // divided by 256, root times 16
        {0x7FFFFFFF, 46336},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.a);
        g::set(m, g::isqrt_input, int32_t(k.a));
        regs({{0, 0x11111111}, {1, 0x22222222}});
        flags(1, 1, 1, 1, 1);
        run(g::isqrt_39bba);
        EXPECT_EQ(m.read16(g::isqrt_result.addr), k.want);
        // The routine hands its result back in memory, so D0 and D1 must come out exactly as they
        // went in.
        EXPECT_EQ(c.d[0], 0x11111111u);
        EXPECT_EQ(c.d[1], 0x22222222u);
        EXPECT_EQ(c.z, k.want == 0);
        EXPECT_EQ(c.x, 1);
        EXPECT_EQ(c.v, 0);
    }
}

// ---- rounded_div_39eec ----

TEST_F(MathNatives, RoundedDivisionCases) {
    // The quotient moves one step away from zero when the remainder reaches half the divisor. 7 /
    // 2 is 3 remainder 1, and 1 reaches the half of 1, so 4. -7 / 2 is -3 remainder -1, so -4. In
    // the overflow case 327683 / 2 does not fit a word, and DIVS then leaves the dividend in the
    // register: its low word 3 is taken as quotient and its high word 5 as remainder, and 5 >= 1
    // gives 4.
    struct Case {
        uint32_t n;
        uint16_t d;
        int16_t want;
    } cases[] = {
        {uint32_t(-3), 4, 1},  // quotient 0 moves to +1 though the dividend is negative
        {7, 2, 4},
        {uint32_t(-7), 2, -4},
        {6, 4, 2},                  // remainder 2 = half: rounds up
        {5, 4, 1},                  // remainder 1 < 2: stays
        {uint32_t(-5), 0xFFFC, 1},  // -5 / -4
        {0x00050003, 2, 4},         // overflow: the low word 3 rounded by the high word 5
        {100, 0x8000, 1},           // half of -32768 stays negative
        {0, 3, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(int32_t(k.n)) + "/" + std::to_string(int16_t(k.d)));
        g::set(m, g::div_dividend, int32_t(k.n));
        g::set(m, g::div_divisor, int16_t(k.d));
        regs({{0, 0x12345678}});
        flags(0, 0, 0, 1, 1);
        run(g::rounded_div_39eec);
        EXPECT_EQ(g::get(m, g::div_result), k.want);
        EXPECT_EQ(c.d[0], 0x12345678u);
        EXPECT_EQ(c.n, k.want < 0);
        EXPECT_EQ(c.z, k.want == 0);
        // V and C go in set and must come out clear; X goes in clear and must stay clear. The
        // three are unsigned, so a sum of 0 means each one is 0.
        EXPECT_EQ(c.v + c.c + c.x, 0);
    }
}

// ---- the BCD conversions ----

TEST_F(MathNatives, BcdRoundTripAndCarryBeyondNine) {
    // Packed BCD printed as hex shows the decimal digits, so %08x of the result must equal %08u of
    // the input. The values cover zero, the step from one digit to two, zeros inside the number
    // and the largest eight-digit value.
    for (uint32_t v : {0u, 1u, 9u, 10u, 12345678u, 90817263u, 99999999u}) {
        SCOPED_TRACE(v);
        g::set(m, g::bcd_binary, v);
        run(g::bin_to_bcd_39f74);
        const uint32_t bcd = m.read32(g::bcd_packed);
        char text[16];
        std::snprintf(text, sizeof text, "%08x", bcd);
        char want[16];
        std::snprintf(want, sizeof want, "%08u", v);
        EXPECT_STREQ(text, want);
        // Overwrites the binary cell that still holds v; otherwise the way back would pass even if
        // bcd_to_bin stored nothing.
        g::set(m, g::bcd_binary, 0xFFFFFFFF);
        run(g::bcd_to_bin_39f2e);
        EXPECT_EQ(g::get(m, g::bcd_binary), v);
        EXPECT_EQ(c.z, v == 0);
    }
    // 100,000,000 counts ten in the top digit; 160,000,000 carries out of the long.
    g::set(m, g::bcd_binary, 100000000);
    run(g::bin_to_bcd_39f74);
    EXPECT_EQ(m.read32(g::bcd_packed), 0xA0000000u);
    EXPECT_EQ(c.n, 1);
    // Sixteen in the top digit is 16 * $10000000 = 2^32, which wraps to 0 in a long and leaves
    // only the final 1.
    g::set(m, g::bcd_binary, 160000001);
    run(g::bin_to_bcd_39f74);
    EXPECT_EQ(m.read32(g::bcd_packed), 0x00000001u);
}

// ---- the fatal divisions ----

TEST_F(MathNatives, DivisionByZeroStopsWithTheProgramCounter) {
    // The stop message prints op_pc. A direct call does not go through the CPU, so the test sets
    // the address itself.
    c.op_pc = 0x39EF2;
    g::set(m, g::div_dividend, 5);
    g::set(m, g::div_divisor, 0);
    EXPECT_DEATH(run(g::rounded_div_39eec), "native math: divs by zero at 039ef2");
    // -2 wraps the start estimate of the iteration to 0.
    c.op_pc = 0x39BD0;
    g::set(m, g::isqrt_input, -2);
    EXPECT_DEATH(run(g::isqrt_39bba), "native math: division by zero at 039bd0");
}

// ---- the vector scaler ----

TEST_F(MathNatives, ScaleVectorRegisterEntry) {
    // The scale is an 8-bit fraction: 100 * 256 = 25600, divided by the length 50 gives 512, and
    // 30 * 512 >> 8 = 60. For (3, 4) the scale is 204 and the final shift 4, so 3 * 204 = 612 >> 4
    // = 38 and 4 * 204 = 816 >> 4 = 51. The remainder of the division stays in D0's high word,
    // hence $000400CC.
    struct Case {
        uint32_t d0;
        int16_t x, y, z;
        uint32_t want_d0;
        int16_t wx, wy, wz;
    } cases[] = {
        // No shift step: 25600 / 50 = 512.
        {100, 30, 40, 0, 512, 60, 80, 0},
        // The second loop steps down twice: D0 = $400 / 5 = 204 remainder 4.
        {100, 3, 4, 0, 0x000400CC, 38, 51, 0},
        // A negative length word negates the result and is made positive.
        {0xFFFFFF9C, 30, 40, 0, 512, -60, -80, 0},
        {100, -30, 40, 0, 512, -60, 80, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.want_d0);
        // The junk in D5's high word checks that only the low word counts as input. The results
        // come back sign-extended to longs, as the comparisons below require.
        regs({{0, k.d0}, {5, 0xABCD0000u | uint16_t(k.x)}, {6, uint16_t(k.y)}, {7, uint16_t(k.z)}});
        run(g::scale_vector_regs_39cb6);
        EXPECT_EQ(c.d[0], k.want_d0);
        EXPECT_EQ(c.d[5], uint32_t(int32_t(k.wx)));
        EXPECT_EQ(c.d[6], uint32_t(int32_t(k.wy)));
        EXPECT_EQ(c.d[7], uint32_t(int32_t(k.wz)));
        EXPECT_EQ(int16_t(m.read16(g::scaled_vector)), k.wx);
        EXPECT_EQ(int16_t(m.read16(g::scaled_vector + 2)), k.wy);
        EXPECT_EQ(int16_t(m.read16(g::scaled_vector + 4)), k.wz);
        EXPECT_EQ(c.z, k.wz == 0);
    }
    // The final shift is left in D2.
    regs({{0, 100}, {5, 3}, {6, 4}, {7, 0}});
    run(g::scale_vector_regs_39cb6);
    EXPECT_EQ(c.d[2], 4u);
}

TEST_F(MathNatives, ScaleVectorStackEntries) {
    // The direct call pushes no return address, so the long at sp stands in for it and the
    // arguments start at sp + 4. The tests that enter with stack arguments all use this layout.
    const uint32_t sp = c.a[7];
    auto args = [&](uint32_t d0, int16_t x, int16_t y, int16_t z) {
        m.write32(sp + 4, d0);
        m.write32(sp + 8, uint32_t(int32_t(x)));
        m.write32(sp + 12, uint32_t(int32_t(y)));
        m.write32(sp + 16, uint32_t(int32_t(z)));
    };
    // Bit 31 of the first argument negates even a positive length.
    args(0x80000064, 30, 40, 0);
    // The direction comes from bit 31 of the long and the length from the low word, here 100. The
    // register entry differs: there the sign of the length word itself turns the vector round.
    run(g::scale_vector_39cc0);
    EXPECT_EQ(int32_t(c.d[5]), -60);
    EXPECT_EQ(int32_t(c.d[6]), -80);
    EXPECT_EQ(c.a[7], sp);
    // A negative length word alone is only made positive.
    args(0x0000FF9C, 30, 40, 0);
    run(g::scale_vector_39cc0);
    EXPECT_EQ(int32_t(c.d[5]), 60);
    // A zero length: the zero vector without hypot (D1-D4 stay), Z set.
    regs({{1, 0x1111}, {2, 0x2222}, {3, 0x3333}, {4, 0x4444}});
    // A marker value: hypot would overwrite this cell, so finding $5555 afterwards proves it was
    // not called.
    g::set(m, g::object_eye_range, 0x5555);
    args(0, 30, 40, 50);
    run(g::scale_vector_39cc0);
    EXPECT_EQ(c.d[1], 0x1111u);
    EXPECT_EQ(c.d[2], 0x2222u);
    EXPECT_EQ(c.d[3], 0x3333u);
    EXPECT_EQ(c.d[4], 0x4444u);
    EXPECT_EQ(c.d[5] | c.d[6] | c.d[7], 0u);
    EXPECT_EQ(g::get(m, g::object_eye_range), 0x5555);
    EXPECT_EQ(c.z, 1);
    // A zero vector with a length: hypot runs, then the zero vector; D0.w made positive.
    args(0xFFFFFF9C, 0, 0, 0);
    run(g::scale_vector_39cc0);
    // Only the low word of D0 is compared: -100 has become 100, and the high half is left open.
    EXPECT_EQ(c.d[0] & 0xFFFF, 100u);
    EXPECT_EQ(c.d[1], 0u);
    EXPECT_EQ(g::get(m, g::object_eye_range), 0);
    EXPECT_EQ(c.d[5] | c.d[6] | c.d[7], 0u);
    // Start shift 3: 32 times larger.
    args(100, 30, 40, 0);
    // The same scale 512 shifted by 3 in place of 8 gives 30 * 512 >> 3 = 1920 = 60 * 32, the
    // factor being 2^(8-3).
    run(g::scale_vector_39d58);
    EXPECT_EQ(int32_t(c.d[5]), 60 * 32);
    EXPECT_EQ(int32_t(c.d[6]), 80 * 32);
}

TEST_F(MathNatives, ScaleVectorZeroLengthIsErrorStop21) {
    // The error stop does not return, so the helper has to end it from outside by throwing; the
    // wait count then shows that the routine was really waiting.
    auto waits = natives_kit::quit_after_waits(kit, 3);
    g::set(m, g::game_error, 0);
    m.write32(c.a[7] + 4, 0);
    m.write32(c.a[7] + 8, 30);
    EXPECT_THROW(run(g::scale_vector_39d58), amiga::QuitRequested);
    EXPECT_EQ(g::get(m, g::game_error), 21);
    EXPECT_EQ(*waits, 3);
}

TEST_F(MathNatives, ScaleVectorZeroVectorWithLengthDividesByZero) {
    c.op_pc = 0x39D80;
    // A valid length with an all-zero vector. scale_vector_39cc0 answers the same input with the
    // zero vector, but this entry goes on to divide by the length 0.
    m.write32(c.a[7] + 4, 100);
    m.write32(c.a[7] + 8, 0);
    m.write32(c.a[7] + 12, 0);
    m.write32(c.a[7] + 16, 0);
    EXPECT_DEATH(run(g::scale_vector_39d58), "native math: division by zero at 039d80");
}

TEST_F(MathNatives, ScaleVectorLengthMinus32768HangsWithTimePassing) {
    kit::RecordingHost host(&m);
    m.host = &host;
    // The routine never returns for this input, so the host breaks out by throwing from the frame
    // callback. That only works if the native lets machine time pass while it loops.
    host.on_frame = [](int n) {
        if (n >= 2) throw amiga::QuitRequested{};
    };
    const uint64_t lines = m.line_count;
    // -32768 has no positive counterpart in a word: negating $8000 gives $8000 again, so the
    // length can never be made positive.
    regs({{0, 0x8000}, {5, 30}, {6, 40}, {7, 0}});
    EXPECT_THROW(run(g::scale_vector_regs_39cb6), amiga::QuitRequested);
    EXPECT_GE(m.line_count - lines, uint64_t(Machine::kLinesPerFrame));
    // The host is a local object and the machine keeps a bare pointer to it, so it must be
    // detached before the test ends.
    m.host = nullptr;
}

// ---- the rotated-point list ----

TEST_F(MathNatives, PointListResetAndTwoAppends) {
    // Row 0 = (256, 0, 0), row 2 = (0, 0, -256); the middle row is never read.
    const int16_t mat[9] = {256, 0, 0, 999, 999, 999, 0, 0, -256};
    for (int i = 0; i < 9; ++i) m.write16(g::point_matrix + 2 * uint32_t(i), uint16_t(mat[i]));
    // The fill pattern shows how far the routine writes. It covers two 16-byte entries, the 12
    // cleared bytes after them and one long that must survive.
    for (uint32_t a = g::point_list; a < g::point_list + 0x30; a += 4) m.write32(a, 0xEEEEEEEE);
    // A nonzero count, so that the expected 0 can only come from the reset.
    g::set(m, g::point_list_count, 7);
    flags(1, 1, 1, 1, 1);
    regs({{0, 0xD0D0D0D0}});
    run(g::reset_list_39dd0);
    EXPECT_EQ(g::get(m, g::point_list_count), 0);
    EXPECT_EQ(g::get(m, g::point_list_ptr), g::point_list);
    EXPECT_EQ(nzvc(), "0000");
    EXPECT_EQ(c.x, 1);
    EXPECT_EQ(c.d[0], 0xD0D0D0D0u);

    // D1 is the shift count, D2 to D4 are the coordinates and D7 carries the tag in its low word.
    // $1234 in D7's high word must not reach the list.
    regs({{1, 2}, {2, 3}, {3, 4}, {4, 5}, {7, 0x1234ABCD}});
    run(g::rotate_append_39de2);
    EXPECT_EQ(m.read32(g::point_list), 12u);  // (256*3 >> 8) << 2
    EXPECT_EQ(m.read32(g::point_list + 4), 0u);
    EXPECT_EQ(int32_t(m.read32(g::point_list + 8)), -20);  // (-256*5 >> 8) << 2
    EXPECT_EQ(m.read16(g::point_list + 12), 0xABCD);
    EXPECT_EQ(c.d[7], 0x0000ABCDu);  // high word of first | tag
    EXPECT_EQ(int32_t(c.d[4]), -20);
    EXPECT_EQ(c.a[0], g::point_matrix + 18);
    // The write pointer ends 16 bytes on: three coordinate longs, the tag word at offset 12 and
    // two more bytes.
    EXPECT_EQ(c.a[3], g::point_list + 16);
    EXPECT_EQ(c.d[1], 2u);

    // A shift count with bit 5 set makes both coordinates 0.
    regs({{1, 0x20}, {2, 3}, {3, 4}, {4, 5}, {7, 0x0000BEEF}});
    // The 68000 takes a register shift count modulo 64, so a count of 32 really shifts every bit
    // out of a long. In C++ a shift of a 32-bit value by 32 is undefined, so the native needs to
    // treat such counts separately.
    run(g::rotate_append_39de2);
    EXPECT_EQ(m.read32(g::point_list + 16), 0u);
    EXPECT_EQ(m.read32(g::point_list + 24), 0u);
    EXPECT_EQ(m.read16(g::point_list + 28), 0xBEEF);
    EXPECT_EQ(g::get(m, g::point_list_ptr), g::point_list + 32);
    // The three longs behind the newest entry must read 0, and the long after them must still hold
    // the fill pattern. The clearing therefore reaches past the list pointer, and memory there has
    // to be free for it.
    for (uint32_t a = g::point_list + 32; a < g::point_list + 44; a += 4) EXPECT_EQ(m.read32(a), 0u) << std::hex << a;
    EXPECT_EQ(m.read32(g::point_list + 44), 0xEEEEEEEEu);
    EXPECT_EQ(c.n, 0);
    EXPECT_EQ(c.z, 0);
}

// ---- command flags, view pan, view sequence ----

TEST_F(MathNatives, CommandFlagsCodes) {
    struct Case {
        uint16_t code;
        uint16_t flags_before, want_flags;
    } cases[] = {
        {0x4800, 0xFFFF, 0xDFFF},  // high byte $48: bit 13 cleared
        {0x4000, 0x2000, 0x0000},
        {0x2001, 0x8000, 0x2000},  // bit 13 set, bit 15 cleared
        {0x0100, 0xA5A5, 0xA5A5},  // only posted
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.code);
        g::set(m, g::view_flags, k.flags_before);
        // Starting from $0100 shows that posting a command sets the low bit and keeps the high
        // byte.
        g::set(m, g::command_state, 0x0100);
        // D1 is positive as a long but negative as a word. N = 1 at the end therefore proves that
        // the flags come from a word-sized test, and D1 itself must stay unchanged.
        regs({{0, 0x12340000u | k.code}, {1, 0x00018000}});
        run(g::command_flags_39c70);
        EXPECT_EQ(m.read16(g::command_word), k.code);
        EXPECT_EQ(g::get(m, g::command_state), 0x0101);
        EXPECT_EQ(g::get(m, g::view_flags), k.want_flags);
        EXPECT_EQ(c.d[0], (0x12340000u | k.code) & 0xFFFFFF00u);
        EXPECT_EQ(c.d[1], 0x00018000u);
        EXPECT_EQ(nzvc(), "1000");  // from D1.w
    }
}

TEST_F(MathNatives, ViewPanSteps) {
    struct Case {
        // A full circle is 28800 units and one step is 480: 28500 + 480 - 28800 = 180, and 100 -
        // 480 + 28800 = 28420. The pan may not pass 7200 going up or 21600 going down. From 7000
        // the sum 7480 is refused, so the stored angle stays at 7000 while D4 keeps 7480. The
        // heading has no such stop and just wraps. With both heading bits set (9) it decreases.
        uint8_t b1, b2;
        int16_t p, t;
        int16_t want_p, want_t, want_d4, want_d1;
    } cases[] = {
        {0x01, 0, 7000, 0, 7000, 0, 7480, 0},  // increasing, stops at the quarter turn
        {0x01, 0, 6000, 0, 6480, 0, 6480, 0},    {0x20, 0, 100, 0, 28420, 0, 28420, 0},  // decreasing through 0
        {0x20, 0, 22000, 0, 22000, 0, 21520, 0},                                         // stops at three quarters
        {0x20, 0, 23000, 0, 22520, 0, 22520, 0}, {0x01, 0, 28500, 0, 180, 0, 180, 0},    // increasing through 0
        {0x00, 1, 0, 28500, 0, 180, 0, 180},                                             // heading wraps
        {0x00, 8, 0, 200, 0, 28520, 0, 28520},   {0x00, 9, 0, 1000, 0, 520, 0, 520},
    };
    g::set(m, g::outside_view, 1);
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.p) + " " + std::to_string(k.t));
        g::set(m, g::pan_control, k.b1);
        g::set(m, g::heading_control, k.b2);
        g::set(m, g::pan_angle, k.p);
        g::set(m, g::pan_heading, k.t);
        regs({{1, 0xAAAA0000}, {2, 0xBBBBBBBB}, {4, 0xCCCC0000}});
        // This mix of set and clear flags has to come back unchanged, so the expected string below
        // is simply the input.
        flags(1, 0, 1, 0, 1);
        run(g::view_pan_39e34);
        EXPECT_EQ(g::get(m, g::pan_angle), k.want_p);
        EXPECT_EQ(g::get(m, g::pan_heading), k.want_t);
        EXPECT_EQ(c.d[4], 0xCCCC0000u | uint16_t(k.want_d4));
        EXPECT_EQ(c.d[1], 0xAAAA0000u | uint16_t(k.want_d1));
        // The low byte of D2 holds the masked direction bit of the control that was used; the
        // upper 24 bits are kept.
        EXPECT_EQ(c.d[2], 0xBBBBBB00u | (k.b1 ? k.b1 & 0x20 : k.b2 & 8));
        EXPECT_EQ(nzvc(), "0101");
    }
    // Any blocking byte, or the view not outside: nothing changes.
    for (uint32_t block : {g::shot_sound_off.addr, g::stick_apply.addr, g::aim_gradual.addr, 0u}) {
        g::set(m, g::outside_view, block ? 1 : 0);
        if (block) m.write8(block, 1);
        g::set(m, g::pan_control, 1);
        g::set(m, g::pan_angle, 100);
        // A refused step still leaves its candidate angle in D4. An unchanged D4 here shows that
        // the routine left before computing one.
        regs({{4, 0x77777777}});
        run(g::view_pan_39e34);
        EXPECT_EQ(g::get(m, g::pan_angle), 100);
        EXPECT_EQ(c.d[4], 0x77777777u);
        if (block) m.write8(block, 0);
    }
}

// Adds two short sequences in machine memory and a recorder that counts calls to
// arm_flight_systems_flags. frame() runs the native once and collects what it left, so a test
// reads as a list of frames.
class ViewSequence : public MathNatives {
protected:
    // Sequence 1: 3 steps (5, -2, 7); sequence 2: 2 steps (-10, 20).
    void SetUp() override {
        // This override replaces the base SetUp, so it must call it to get the tables and the
        // prepared call target.
        MathNatives::SetUp();
        // Each sequence takes 8 bytes in the table: a pointer to its count byte, then a pointer to
        // its signed step bytes. Numbering starts at 1, so sequence n has its entry at (n - 1) *
        // 8, and 0 means that none is running.
        m.write32(g::sequence_table + 0, 0x39B00);
        m.write32(g::sequence_table + 4, 0x39B10);
        m.write32(g::sequence_table + 8, 0x39B01);
        m.write32(g::sequence_table + 12, 0x39B20);
        m.write8(0x39B00, 3);
        m.write8(0x39B01, 2);
        for (int8_t i = 0; int8_t v : {5, -2, 7}) m.write8(0x39B10 + uint32_t(i++), uint8_t(v));
        for (int8_t i = 0; int8_t v : {-10, 20}) m.write8(0x39B20 + uint32_t(i++), uint8_t(v));
        arms = std::make_unique<natives_kit::PcRecorder>(m);
        arms->watch(g::arm_flight_systems_flags);
    }
    struct Frame {
        int16_t rows, step;
        int32_t offset;
        uint8_t seq;
    };
    Frame frame() {
        run(g::view_sequence_39b06);
        return {g::get(m, g::view_rows), int16_t(g::get(m, g::step_value)), g::get(m, g::step_offset),
                g::get(m, g::view_sequence)};
    }
    std::unique_ptr<natives_kit::PcRecorder> arms;
};

// The rows are 144 plus the current step and do not add up over frames: 149, 142, 151 for 5, -2,
// 7. The offset is the step times 40. The frame after the last step restores 144, clears the
// offset, the index and the sequence number, and takes the $0400 bit back out of command_state
// while bit 0 survives.
TEST_F(ViewSequence, TwoSequencesFrameByFrame) {
    g::set(m, g::sequence_step, 0);
    g::set(m, g::command_state, 0x0001);
    g::set(m, g::view_sequence, 1);
    const Frame f1 = frame();
    EXPECT_EQ(g::get(m, g::command_state), 0x0401);
    EXPECT_EQ(f1.rows, 149);
    EXPECT_EQ(f1.step, 5);
    EXPECT_EQ(f1.offset, 200);
    const Frame f2 = frame();
    EXPECT_EQ(f2.rows, 142);
    EXPECT_EQ(f2.offset, -80);
    const Frame f3 = frame();
    EXPECT_EQ(f3.rows, 151);
    EXPECT_EQ(f3.offset, 280);
    EXPECT_EQ(g::get(m, g::sequence_step), 3);
    const Frame f4 = frame();  // the end
    EXPECT_EQ(f4.rows, 144);
    EXPECT_EQ(f4.offset, 0);
    EXPECT_EQ(f4.seq, 0);
    EXPECT_EQ(g::get(m, g::sequence_step), 0);
    EXPECT_EQ(g::get(m, g::command_state), 0x0001);
    // Three step frames and the ending frame each make the call, which gives 4.
    EXPECT_EQ(arms->count(g::arm_flight_systems_flags), 4u);
    // Nothing runs with no sequence.
    frame();
    EXPECT_EQ(arms->count(g::arm_flight_systems_flags), 4u);

    // Sequence 2, with registers as the last step leaves them.
    g::set(m, g::view_sequence, 2);
    const Frame g1 = frame();
    EXPECT_EQ(g1.rows, 134);
    EXPECT_EQ(g1.step, -10);
    EXPECT_EQ(g1.offset, -400);
    // $FFFFFE70 is -400, the offset -10 * 40 as a full long.
    EXPECT_EQ(c.d[0], 0xFFFFFE70u);
    EXPECT_EQ(c.a[0], g::sequence_table);
    EXPECT_EQ(c.a[1], 0x39B20u);
    const Frame g2 = frame();
    EXPECT_EQ(g2.rows, 164);
    EXPECT_EQ(g2.offset, 800);
    EXPECT_EQ(frame().seq, 0);
}

TEST_F(ViewSequence, LeftoverIndexEndsAtOnceAndLargeWordCancels) {
    // An index left at 2 is not below sequence 2's count: it ends before the index is reset.
    g::set(m, g::sequence_step, 2);
    g::set(m, g::command_state, 0x0400);
    g::set(m, g::view_sequence, 2);
    g::set(m, g::view_rows, 150);
    // The rows go from 150 to the resting value 144 without any step of sequence 2 being shown.
    EXPECT_EQ(frame().rows, 144);
    EXPECT_EQ(g::get(m, g::view_sequence), 0);
    // -15 cancels without restoring the rows; -32768 does not cancel.
    g::set(m, g::view_sequence, 1);
    g::set(m, g::view_rows, 150);
    g::set(m, g::sequence_cancel, uint16_t(-15));
    const Frame f = frame();
    EXPECT_EQ(f.seq, 0);
    EXPECT_EQ(f.rows, 150);
    // The one call belongs to the ending frame above; the cancelled frame makes none.
    EXPECT_EQ(arms->count(g::arm_flight_systems_flags), 1u);
    g::set(m, g::view_sequence, 1);
    // $8000 is the one word whose negation is still negative, which makes it the border case for a
    // test on size. The sequence runs on with its first step, 144 + 5 = 149.
    g::set(m, g::sequence_cancel, 0x8000);
    EXPECT_EQ(frame().rows, 149);
}

// ---- 68000 twins, directly and under verify mode ----

struct TwinCase {
    const char* name;
    uint32_t addr;
    // Held as a string so that the mutation tests can copy it and swap an instruction. They
    // replace the first place where the text of from occurs.
    std::string source;
    // Lays out one seeded input.
    void (*input)(Machine&, natives_kit::Seeded&);
    // The same source with one instruction changed.
    std::string from, to;
};

void rounded_div_input(Machine& m, natives_kit::Seeded& r) {
    uint32_t d = r.next() & 0xFFFF;
    // A zero divisor would stop the whole process, as the death test shows, so the generator never
    // produces one.
    if (d == 0) d = 3;
    // Mostly small quotients, some overflows.
    const uint32_t n = r.next() % 4 == 0 ? r.next() : uint32_t(int32_t(r.next()) >> (r.next() % 24 + 8));
    g::set(m, g::div_dividend, int32_t(n));
    g::set(m, g::div_divisor, int16_t(d));
}
// The range goes up to 199,999,999, so about half of the inputs exceed eight digits and exercise
// the carry out of the top digit.
void bin_to_bcd_input(Machine& m, natives_kit::Seeded& r) { g::set(m, g::bcd_binary, r.next() % 200000000); }
// A random high byte would hit $40 or $48 only once in 256 tries each, so half of the inputs have
// one of them forced in.
void command_flags_input(Machine& m, natives_kit::Seeded& r) {
    m.cpu.d[0] = r.next();
    m.cpu.d[1] = r.next();
    g::set(m, g::view_flags, uint16_t(r.next()));
    g::set(m, g::command_state, uint16_t(r.next()));
    // Codes with the high bytes that matter.
    if (r.next() % 2) m.cpu.d[0] = (m.cpu.d[0] & 0xFFFF00FF) | (r.next() % 2 ? 0x4000 : 0x4800);
}

void hypot_input(Machine& m, natives_kit::Seeded& r) {
    // Non-negative sides, as the game passes them; some zero.
    for (int i = 2; i <= 4; ++i) {
        // The high word stays random, as the routine must ignore it. Bit 3 chooses between sides
        // up to $7FFF and sides up to $3FF; both masks keep the word non-negative.
        const uint32_t v = r.next();
        m.cpu.d[i] = (v & 0xFFFF0000u) | (v % 5 == 0 ? 0 : (v >> 3) & (v & 8 ? 0x7FFF : 0x3FF));
    }
}
void isqrt_input(Machine& m, natives_kit::Seeded& r) {
    const uint32_t v = r.next();
    // The shift is 1 to 31, so the sign bit is always gone and the inputs spread over all
    // magnitudes, reaching each of the three scaling ranges.
    g::set(m, g::isqrt_input, int32_t(v >> (v % 31 + 1)));
}

// Each last pair is an edit that must still assemble and must change the outcome for some seeded
// input; otherwise the tests that expect mismatches fail.
const TwinCase kTwins[] = {
    {"hypot_308cc", g::hypot_308cc, math_twins::kHypot, hypot_input, "asr.w   #6,d4", "asr.w   #5,d4"},
    {"isqrt_39bba", g::isqrt_39bba, math_twins::kIsqrt, isqrt_input, "lsl.w   #2,d0", "lsl.w   #3,d0"},
    {"rounded_div_39eec", g::rounded_div_39eec, math_twins::kRoundedDiv, rounded_div_input, "addq.w  #1,d0",
     "addq.w  #2,d0"},
    {"bin_to_bcd_39f74", g::bin_to_bcd_39f74, math_twins::kBinToBcd, bin_to_bcd_input, "add.l   d2,d1",
     "or.l    d2,d1"},
    {"command_flags_39c70", g::command_flags_39c70, math_twins::kCommandFlags, command_flags_input, "clr.b   d0",
     "clr.w   d0"},
};

// A7 is left out because it is the stack pointer. The other address registers get even addresses,
// and the mask $1F covers the five condition codes. It must run before a case's own input, which
// overwrites some of these registers.
void seed_state(Machine& m, natives_kit::Seeded& r) {
    for (int i = 0; i < 7; ++i) m.cpu.d[i] = r.next(), m.cpu.a[i] = r.next() & 0x7FFFFE;
    m.cpu.d[7] = r.next();
    m.cpu.set_ccr(uint8_t(r.next() & 0x1F));
}

// One case of a twin run: seeded registers, then the case's own input.
std::function<void(Machine&, natives_kit::Seeded&)> seeded_input(const TwinCase& t) {
    // The case is captured by reference, which holds because the table entries live as long as the
    // program; a temporary TwinCase must not be passed in.
    return [&t](Machine& m, natives_kit::Seeded& r) {
        seed_state(m, r);
        t.input(m, r);
    };
}

TEST(MathTwins, NativesMatchTheir68000TwinsOnSeededInputs) {
    if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as not installed";
    for (const TwinCase& t : kTwins) {
        SCOPED_TRACE(t.name);
        natives_kit::Kit kit;
        Machine* m = &kit.m;
        natives_kit::digit_weights(*m);
        natives_kit::ratio_table(*m);
        natives_kit::Twin twin = natives_kit::twin(kit, t.addr, t.source);
        // The seed includes the routine's address, so each routine gets its own sequence and a
        // failure can be reproduced.
        const natives_kit::TwinRun run = twin.run(0x5EED0000 + t.addr, 1000, seeded_input(t));
        EXPECT_EQ(run.differing, 0) << run.first;
    }
}

// The counterpart of the test above: it proves that the comparison notices a single changed
// instruction, without which zero differences would mean little.
TEST(MathTwins, ATwinWithOneInstructionChangedMismatches) {
    if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as not installed";
    for (const TwinCase& t : kTwins) {
        SCOPED_TRACE(t.name);
        std::string source = t.source;
        const size_t at = source.find(t.from);
        // Guards against an edit text that no longer occurs in the source; replace() at npos would
        // throw instead of naming the case.
        ASSERT_NE(at, std::string::npos);
        source.replace(at, t.from.size(), t.to);
        natives_kit::Kit kit;
        Machine* m = &kit.m;
        natives_kit::digit_weights(*m);
        natives_kit::ratio_table(*m);
        natives_kit::Twin twin = natives_kit::twin(kit, t.addr, source);
        EXPECT_GT(twin.run(0x5EED0000 + t.addr, 200, seeded_input(t)).differing, 0);
    }
}

TEST(MathTwins, VerifyModeChecksTheNativesAgainstTheTwins) {
    if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as not installed";
    for (bool mutated : {false, true}) {
        for (const TwinCase& t : kTwins) {
            SCOPED_TRACE(std::string(t.name) + (mutated ? " mutated" : ""));
            std::string source = t.source;
            if (mutated) source.replace(source.find(t.from), t.from.size(), t.to);
            natives_kit::Kit kit;
            Machine* m = &kit.m;
            m->native_mode = 2;
            natives_kit::digit_weights(*m);
            natives_kit::ratio_table(*m);
            natives_kit::twin(kit, t.addr, source);  // the 68000 version is what verify mode runs first
            // Both passes start from the same seed, so the intact and the mutated twin see the
            // same 50 inputs and differ only in the one instruction.
            natives_kit::Seeded r(0xF00D + t.addr);
            std::string err = kit::stderr_of([&] {
                for (int i = 0; i < 50; ++i) {
                    seed_state(*m, r);
                    t.input(*m, r);
                    natives_kit::jsr(*m, t.addr);
                }
            });
            const Machine::NativeStats& st = m->native_stats[native::find(t.addr)];
            // Without at least one verified call, the zero mismatches expected below could simply
            // mean that nothing was compared.
            EXPECT_GE(st.verified, 1u);
            if (mutated) EXPECT_GT(st.mismatches, 0u);
            else EXPECT_EQ(st.mismatches, 0u) << err;
        }
    }
}

}  // namespace
