// The flow's register-convention natives, entered by address as the game's code reaches them:
// each case lays out the memory the routine reads, sets the registers it takes and checks the
// registers it names, its memory writes, and that every other register, the upper parts of the
// registers it writes by word or byte, and N Z V C X stay as they were (run with two opposite
// flag patterns).
// Coordinates and transforms.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "native/records.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/native/flow_regs_cases.h"

namespace {

using namespace flow_regs_test;

// ---- coordinates and transforms ----

TEST(FlowRegisterNatives, WorldOrigin) {
    // Builds the memory check of one case: x, y, z as stored at world_origin, then nx, ny, nz at
    // world_offset. In the expected values x and z are reduced to their low 22 bits and negated,
    // while y is negated whole. With x = 0x10546800 the low bits are 0x146800, so nx is
    // 0xFFEB9800; y = 0x5000 gives 0xFFFFB000.
    auto stored = [](uint32_t x, uint32_t y, uint32_t z, uint32_t nx, uint32_t ny, uint32_t nz) {
        return [=](Machine& m, uint32_t) {
            EXPECT_EQ(m.read32(g::world_origin), x);
            EXPECT_EQ(m.read32(g::world_origin + 4), y);
            EXPECT_EQ(m.read32(g::world_origin + 8), z);
            EXPECT_EQ(m.read32(g::world_offset), nx);
            EXPECT_EQ(m.read32(g::world_offset + 4), ny);
            EXPECT_EQ(m.read32(g::world_offset + 8), nz);
        };
    };
    // The first case fills 24 bytes from world_offset and expects the pattern in world_origin as
    // well, so it relies on the two triples lying together with the offset first. The values it
    // expects in D0 to D2 show that this entry loads its coordinates without storing them. The
    // other entries leave the negated offsets in D0 to D2, the same three longs they store at
    // world_offset.
    run_cases({
        // clang-format off
        {"2d3cc stores nothing", g::world_origin_2d3cc, [](Machine& m) { fill(m, g::world_offset, 24, 0x5A); },
         {{D(0), 0x10C00000}, {D(1), 0x05000000}, {D(2), 0x11400000}},
         stored(0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A)},
        {"2d3e0", g::world_origin_2d3e0, nullptr, {{D(0), 0}, {D(1), 0xFD000000}, {D(2), 0}},
         stored(0x10800000, 0x03000000, 0x10C00000, 0, 0xFD000000, 0)},
        {"2d3f4", g::world_origin_2d3f4, nullptr, {{D(0), 0xFFEB9800}, {D(1), 0xFFFFB000}, {D(2), 0xFFDC9900}},
         stored(0x10546800, 0x00005000, 0x10A36700, 0xFFEB9800, 0xFFFFB000, 0xFFDC9900)},
        {"2d408", g::world_origin_2d408, nullptr, {{D(0), 0xFFDB8000}, {D(1), 0xFFFFB000}, {D(2), 0xFFF31000}},
         stored(0x0F248000, 0x00005000, 0x0FCCF000, 0xFFDB8000, 0xFFFFB000, 0xFFF31000)},
        {"tail wraps", g::store_world_origin_tail,
         [](Machine& m) {
             // The low 22 bits are 1, so the offset is 0xFFFFFFFF; the high bit reaches the stored
             // origin but not the offset.
             m.cpu.d[0] = 0x80000001;
             // This is its own negation in 32 bits, so origin and offset are expected equal and no
             // overflow shows in the flags.
             m.cpu.d[1] = 0x80000000;
             // The largest value the 22 bits can hold: nothing is cut off and the offset is the
             // plain negation, 0xFFC00001.
             m.cpu.d[2] = 0x003FFFFF;
         },
         {{D(0), 0xFFFFFFFF}, {D(1), 0x80000000}, {D(2), 0xFFC00001}},
         stored(0x80000001, 0x80000000, 0x003FFFFF, 0xFFFFFFFF, 0x80000000, 0xFFC00001)},
        // clang-format on
    });
}

// Nine words in row order; the product of row k with the offset in D3, D4, D5 ends up in result
// register Dk.
void put_matrix(Machine& m, uint32_t at, std::initializer_list<uint16_t> words) { kit::put_words(m, at, words); }
void put_position(Machine& m, uint32_t r, uint32_t x, uint32_t y, uint32_t z) {
    m.write32(r + obj::pos_x, x);
    m.write32(r + obj::pos_y, y);
    m.write32(r + obj::pos_z, z);
}

// The offset (16, 32, -48) through a matrix with a negative entry, at (1000, 2000, 3000).
void offset_case(Machine& m, uint32_t r, uint32_t matrix) {
    // Each row is summed as 32-bit products, shifted right by 4 and added to the position. Row 0:
    // 16 * 0x4000 = 262144, over 16 is 16384, plus 1000 is 17384. Row 1: 32 * -16384 over 16 is
    // -32768, plus 2000 is -30768, or 0xFFFF87D0. Row 2: 65536 + 262144 - 589824 = -262144, over
    // 16 is -16384, plus 3000 is -13384, or 0xFFFFCBB8.
    put_matrix(m, matrix, {0x4000, 0, 0, 0, 0xC000, 0, 0x1000, 0x2000, 0x3000});
    put_position(m, r, 1000, 2000, 3000);
    // The high halves are filler: the products take the low words as signed numbers, so 0xFFD0 in
    // D5 counts as -48 whatever stands above it.
    m.cpu.d[3] = 0xAAAA0010;
    m.cpu.d[4] = 0xBBBB0020;
    m.cpu.d[5] = 0xCCCCFFD0;
}
// D3 and D5 keep the products of the last row, 16 * 0x1000 = 0x10000 and -48 * 0x3000 =
// 0xFFF70000; D6 and D7 keep the first and third products of the middle row, both 0 here. D4 is
// missing from the map on purpose, so run_cases demands that it still holds its input, high word
// included.
const std::map<int, uint32_t> kOffsetResult = {{D(0), 17384},      {D(1), 0xFFFF87D0}, {D(2), 0xFFFFCBB8},
                                               {D(3), 0x00010000}, {D(5), 0xFFF70000}, {D(6), 0},
                                               {D(7), 0}};

TEST(FlowRegisterNatives, Transforms) {
    // Two copies of the shared result: the first serves the entry that takes its record in A1, the
    // second is altered below for the entry that calls a game routine first and so inherits what
    // that routine does to the registers.
    std::map<int, uint32_t> via_a1 = kOffsetResult;
    std::map<int, uint32_t> clobbered = kOffsetResult;
    // $422D2 leaves every register at -1 or its own address; D3..D5 get their low words back,
    // A1 and A2 their values.
    clobbered[D(4)] = 0xFFFF0020;
    // A0 and A3 to A6 must come out with the addresses the stub loads, 0x60000 plus 0x10 for each
    // register number, which proves that the native hands on the registers of the routine it
    // called. A1 and A2 are left out, so they must keep their values from before the call although
    // the stub overwrites them too.
    for (int i = 0; i < 7; ++i)
        if (i != 1 && i != 2) clobbered[A(i)] = 0x00060000u + 0x10u * uint32_t(i);
    run_cases({
        // clang-format off
        {"through A1", g::xform_2d4a0,
         [](Machine& m) {
             m.cpu.a[1] = rec(2);
             offset_case(m, rec(2), rec(2) + obj::matrix);
         },
         via_a1, nullptr},
        {"the player", g::xform_setup_2d4a6, [](Machine& m) { offset_case(m, rec(0), rec(0) + obj::matrix); },
         kOffsetResult, nullptr},
        {"the viewed object", g::xform_2d48e,
         [](Machine& m) {
             // The offset counts bytes from the start of the object table; at 0x200 bytes a
             // record, 0x0400 selects record 2.
             g::set(m, g::view_object_offset, 0x0400);
             offset_case(m, rec(2), rec(2) + obj::matrix);
         },
         kOffsetResult, nullptr},
        {"sums wrap in 32 bits", g::xform_2d4a0,
         [](Machine& m) {
             m.cpu.a[1] = rec(3);
             // Each product is -32768 * -32768 = 0x40000000. Three of them sum to 0xC0000000,
             // which has become negative in 32 bits; the arithmetic shift by 4 gives 0xFC000000,
             // and the position 0x10 makes it 0xFC000010. A wider sum would give a different D0.
             // The zero rows leave y and z at the bare position.
             put_matrix(m, rec(3) + obj::matrix, {0x8000, 0x8000, 0x8000, 0, 0, 0, 0, 0, 0});
             put_position(m, rec(3), 0x10, 0x7FFFFFFF, 0x20);
             m.cpu.d[3] = 0x00008000;
             m.cpu.d[4] = 0x11118000;
             m.cpu.d[5] = 0xFFFF8000;
         },
         {{D(0), 0xFC000010}, {D(1), 0x7FFFFFFF}, {D(2), 0x20}, {D(3), 0}, {D(5), 0}, {D(6), 0}, {D(7), 0}}, nullptr},
        {"position sum wraps", g::xform_2d4a0,
         [](Machine& m) {
             // The rotated offset is 16 * 0x4000 / 16 = 0x4000, and 0x7FFFFFFF + 0x4000 wraps to
             // 0x80003FFF, so the final addition must not saturate.
             m.cpu.a[1] = rec(3);
             put_matrix(m, rec(3) + obj::matrix, {0x4000, 0, 0, 0, 0, 0, 0, 0, 0});
             put_position(m, rec(3), 0x7FFFFFFF, 0, 0);
             m.cpu.d[3] = 0x00000010;
         },
         {{D(0), 0x80003FFF}, {D(1), 0}, {D(2), 0}, {D(3), 0}, {D(5), 0}, {D(6), 0}, {D(7), 0}}, nullptr},
        {"fixed offset stored", g::xform_2d452,
         [](Machine& m) {
             // With entries in the third column alone, the results expose the third component of
             // the built-in offset as -5760: -5760 * 0x4000 / 16 = -5898240. D7 and D5 keep the
             // raw products of the middle and last rows, 0xFD300000 and 0xFE980000.
             put_matrix(m, rec(0) + obj::matrix, {0, 0, 0x4000, 0, 0, 0x2000, 0, 0, 0x1000});
             put_position(m, rec(0), 100, 200, 300);
         },
         {{D(0), 100u - 5898240u}, {D(1), 200u - 2949120u}, {D(2), 300u - 1474560u}, {D(3), 0}, {D(4), 0},
          {D(5), 0xFE980000}, {D(6), 0}, {D(7), 0xFD300000}},
         [](Machine& m, uint32_t) {
             EXPECT_EQ(m.read32(g::xform_result), 100u - 5898240u);
             EXPECT_EQ(m.read32(g::xform_result + 4), 200u - 2949120u);
             EXPECT_EQ(m.read32(g::xform_result + 8), 300u - 1474560u);
         }},
        {"after the game routine", g::xform_2d468,
         [](Machine& m) {
             // moveq #-1 into D0..D7; lea into A0, A3..A6 and over A1 and A2.
             std::vector<uint16_t> w;
             // The register number sits in bits 9 to 11 of both opcodes, so i << 9 selects the
             // target: 0x70FF is MOVEQ #-1,D0 and 0x72FF the same for D1.
             for (int i = 0; i < 8; ++i) w.push_back(uint16_t(0x70FF | i << 9));
             for (int i = 0; i < 7; ++i) {
                 // LEA with an absolute long address takes three words, the opcode and the two
                 // halves of the address, so Ai gets 0x00060000 + 0x10 * i.
                 w.push_back(uint16_t(0x41F9 | i << 9));
                 w.push_back(0x0006);
                 w.push_back(uint16_t(0x10 * i));
             }
             // RTS, which ends the stub; the last MOVEQ has left N set, and since LEA touches no
             // flags, that is the state kMinusOne expects after the transform.
             w.push_back(0x4E75);
             for (size_t k = 0; k < w.size(); ++k) m.write16(g::view_setup_422d2 + 2 * uint32_t(k), w[k]);
             g::set(m, g::view_object_offset, 0x0400);
             // The matrix goes to the fixed address while the position goes to record 2, so the
             // expected result comes out only if the two are read from these different places.
             offset_case(m, rec(2), g::fixed_matrix_5af06);
             // The record's own matrix is not the one used.
             put_matrix(m, rec(2) + obj::matrix, {1, 1, 1, 1, 1, 1, 1, 1, 1});
         },
         clobbered, nullptr, {}, &kMinusOne},
        // clang-format on
    });
}

TEST(FlowRegisterNatives, MatrixRowsSineTableAndScreenEdges) {
    auto sine = [](Machine& m) {
        // Each entry is 0x1000 plus its own byte offset, so a value read back tells which entry
        // was fetched. The loop includes offset 1800, the 901st word, because the cosine of angle
        // 0 reads it.
        for (uint32_t o = 0; o <= 1800; o += 2) m.write16(g::sine_table + o, uint16_t(0x1000 + o));
    };
    auto angle = [sine](uint16_t a) {
        return [=](Machine& m) {
            sine(m);
            m.cpu.d[4] = with_w(d_base(4), a);
        };
    };
    // D4 and D5 receive sine and cosine, D6 and D7 what remains of the table offsets, all as
    // words. The angle doubles into a byte offset that is folded at each quarter of 1800 bytes.
    // Angle 1000 gives 2000: the sine reads 3600 - 2000 = 1600, the cosine reads 2000 - 1800 = 200
    // and is negated. Angle 2000 gives 4000: both are negated, from offsets 400 and 1400.
    auto sc = [](uint32_t s, uint32_t c, uint32_t d6, uint32_t d7) {
        return std::map<int, uint32_t>{{A(0), g::sine_table},
                                       {D(4), with_w(d_base(4), s)},
                                       {D(5), with_w(d_base(5), c)},
                                       {D(6), with_w(d_base(6), d6)},
                                       {D(7), with_w(d_base(7), d7)}};
    };
    run_cases({
        // clang-format off
        {"unit scales", g::scale_matrix_rows_42d8c,
         [](Machine& m) {
             // 0x100 stands for one, since products are shifted right by 8, so the matrix must
             // come back unchanged, including 0x8000 and 0x7FFF. D3 to D5 keep the last row
             // sign-extended, and A1 stops at the start of that row, 12 bytes on.
             kit::put_words(m, g::matrix_scales, {0x100, 0x100, 0x100});
             m.cpu.a[1] = kScratch;
             kit::put_words(m, kScratch, {1, 0xFFFF, 3, 0x8000, 5, 6, 7, 0x7FFF, 0xFFF7});
         },
         {{D(0), 0x100}, {D(1), 0x100}, {D(2), 0x100}, {A(1), kScratch + 12}, {D(3), 7}, {D(4), 0x7FFF},
          {D(5), 0xFFFFFFF7}},
         [](Machine& m, uint32_t) {
             const uint16_t want[9] = {1, 0xFFFF, 3, 0x8000, 5, 6, 7, 0x7FFF, 0xFFF7};
             for (uint32_t k = 0; k < 9; ++k) EXPECT_EQ(m.read16(kScratch + 2 * k), want[k]) << k;
         }},
        {"scales per row", g::scale_matrix_rows_42d8c,
         [](Machine& m) {
             // The factors are 2, one half and -1, one for each row. In the middle row 3 * 0x80 =
             // 0x180 shifts down to 1; in the last, 0x4000 becomes 0xC000 and 3 becomes 0xFFFD.
             kit::put_words(m, g::matrix_scales, {0x200, 0x80, 0xFF00});
             m.cpu.a[1] = kScratch;
             kit::put_words(m, kScratch, {0x4000, 0xFFFF, 3, 0x4000, 0xFFFF, 3, 0x4000, 0xFFFF, 3});
         },
         {{D(0), 0x200}, {D(1), 0x80}, {D(2), 0xFFFFFF00}, {A(1), kScratch + 12}, {D(3), 0xFFFFC000}, {D(4), 1},
          {D(5), 0xFFFFFFFD}},
         [](Machine& m, uint32_t) {
             // 0x4000 * 2 = 0x8000 keeps only its low word; -1 * 0x80 >> 8 rounds toward minus infinity.
             const uint16_t want[9] = {0x8000, 0xFFFE, 6, 0x2000, 0xFFFF, 1, 0xC000, 1, 0xFFFD};
             for (uint32_t k = 0; k < 9; ++k) EXPECT_EQ(m.read16(kScratch + 2 * k), want[k]) << k;
         }},
        {"sine at 0", g::sincos_table_42eba, angle(0), sc(0x1000, 0x1000 + 1800, 1800, 0), nullptr},
        {"sine at 300", g::sincos_table_42eba, angle(300), sc(0x1000 + 600, 0x1000 + 1200, 1200, 600), nullptr},
        {"sine at 900", g::sincos_table_42eba, angle(900), sc(0x1000 + 1800, 0u - 0x1000u, 1800, 0), nullptr},
        {"sine at 1000", g::sincos_table_42eba, angle(1000), sc(0x1000 + 1600, 0u - (0x1000u + 200), 1800, 200),
         nullptr},
        {"sine at 2000", g::sincos_table_42eba, angle(2000),
         sc(0u - (0x1000u + 400), 0u - (0x1000u + 1400), 1400, 4000), nullptr},
        {"sine at 3000", g::sincos_table_42eba, angle(3000), sc(0u - (0x1000u + 1200), 0x1000 + 600, 5400, 600),
         nullptr},
        {"sine at 3599", g::sincos_table_42eba, angle(3599), sc(0u - (0x1000u + 2), 0x1000 + 1798, 5400, 1798),
         nullptr},
        {"screen edges", g::angles_to_screen_432b8,
         [](Machine& m) {
             // An index is multiplied by 8 in its low word, so 2 becomes 0x10 and 5 becomes 0x28
             // while 0xABCD stays. Each table pair is subtracted from (319, 179): (100, 50) gives
             // 219 and 129, (300, 170) gives 19 and 9.
             m.cpu.d[0] = 0xABCD0002;
             m.cpu.d[1] = 0xABCD0005;
             m.cpu.a[1] = kScratch;
             kit::put_words(m, g::edge_table + 16, {100, 50});
             kit::put_words(m, g::edge_table + 40, {300, 170});
         },
         {{D(0), 0xABCD0010}, {D(1), 0xABCD0028}, {A(0), g::edge_table}, {A(1), kScratch + 8},
          {D(2), with_w(d_base(2), 219)}, {D(3), with_w(d_base(3), 129)}, {D(4), with_w(d_base(4), 19)},
          {D(5), with_w(d_base(5), 9)}},
         [](Machine& m, uint32_t) {
             EXPECT_EQ(m.read16(kScratch), 219);
             EXPECT_EQ(m.read16(kScratch + 2), 129);
             EXPECT_EQ(m.read16(kScratch + 4), 19);
             EXPECT_EQ(m.read16(kScratch + 6), 9);
         }},
        {"screen edges below the table", g::angles_to_screen_432b8,
         [](Machine& m) {
             // 0xFFFF times 8 is 0xFFF8 as a word, used as the signed offset -8, so the pair in
             // front of the table is read: 319 - 320 and 179 - 180 are both -1. The other index,
             // 0x2000, times 8 wraps to 0 and reads the first pair.
             m.cpu.d[0] = 0x0000FFFF;
             m.cpu.d[1] = 0x00002000;
             m.cpu.a[1] = kScratch;
             kit::put_words(m, g::edge_table - 8, {320, 180});
             kit::put_words(m, g::edge_table, {0, 0});
         },
         {{D(0), 0x0000FFF8}, {D(1), 0x00000000}, {A(0), g::edge_table}, {A(1), kScratch + 8},
          {D(2), with_w(d_base(2), 0xFFFF)}, {D(3), with_w(d_base(3), 0xFFFF)}, {D(4), with_w(d_base(4), 319)},
          {D(5), with_w(d_base(5), 179)}},
         nullptr},
        // clang-format on
    });
}

// Effect slot 1, which the perspective routine names by n = 2.
constexpr uint32_t s2 = effect_slot::slot(1);

TEST(FlowRegisterNatives, PerspectiveCorrection) {
    // The depth is d6 >> 8, and each of x and z moves by its input times -(y >> 8) over that
    // depth, while y goes to 0. In the first case y >> 8 is 0x10 and the depth 1, so x moves by
    // 0x100 * -0x10 = -0x1000 and lands on 0. A depth of 0 after the shift, as from 0xFF, leaves
    // the whole position alone.
    auto object = [](uint32_t d5, uint32_t d6, uint32_t d7, uint32_t y) {
        return [=](Machine& m) {
            m.cpu.a[1] = rec(3);
            m.cpu.d[5] = d5;
            m.cpu.d[6] = d6;
            m.cpu.d[7] = d7;
            put_position(m, rec(3), 0x1000, y, 0x2000);
        };
    };
    auto position = [](uint32_t x, uint32_t y, uint32_t z) {
        return [=](Machine& m, uint32_t) {
            EXPECT_EQ(m.read32(rec(3) + obj::pos_x), x);
            EXPECT_EQ(m.read32(rec(3) + obj::pos_y), y);
            EXPECT_EQ(m.read32(rec(3) + obj::pos_z), z);
        };
    };
    auto slot = [](uint32_t d0, uint32_t depth, uint32_t d2, uint32_t y) {
        return [=](Machine& m) {
            // Puts the inputs, which the object routine takes in registers, into the slot itself.
            // The first call passes 0x00010002 and still has to reach this slot, so the slot
            // number is taken from the low word of the argument.
            m.write32(s2 + effect_slot::pos_x, 0x1000);
            m.write32(s2 + effect_slot::height, y);
            m.write32(s2 + effect_slot::pos_z, 0x2000);
            m.write32(s2 + effect_slot::vel8_x, d0);
            m.write32(s2 + effect_slot::vel8_y, depth);
            m.write32(s2 + effect_slot::vel8_z, d2);
        };
    };
    run_cases({
        // clang-format off
        {"depth 0x100 divides by one", g::obj_persp_correct_3ab16, object(0x100, 0x100, 0x200, 0x1000),
         {{D(0), 0xFFFFF000}, {D(1), 1}, {D(2), 0xFFFFE000}, {D(3), 0x0000FFF0}},
         position(0x1000u - 0x1000u, 0, 0x2000u - 0x2000u)},
        {"a quotient that does not fit leaves the value", g::obj_persp_correct_3ab16,
         object(0x00010000, 0x100, 0x10, 0x1000),
         {{D(0), 0}, {D(1), 1}, {D(2), 0xFFFFFF00}, {D(3), 0x0000FFF0}}, position(0x1000, 0, 0x2000u - 0x100u)},
        {"0x80000000 by -1 overflows", g::obj_persp_correct_3ab16, object(0x08000000, 0x00FFFF00, 0x08000000, 0x1000),
         {{D(0), 0}, {D(1), 0x0000FFFF}, {D(2), 0}, {D(3), 0x0000FFF0}}, position(0x1000, 0, 0x2000)},
        {"a zero divisor word is skipped", g::obj_persp_correct_3ab16, object(0x10, 0x01000000, 0x20, 0xFFFF0000),
         {{D(0), 0x1000}, {D(1), 0x00010000}, {D(2), 0x2000}, {D(3), 0xFFFF0100}}, position(0x2000, 0, 0x4000)},
        {"depth under one unit", g::obj_persp_correct_3ab16, object(0x55, 0xFF, 0x66, 0x1000),
         {{D(0), 0x55}, {D(1), 0}, {D(2), 0x66}},
         position(0x1000, 0x1000, 0x2000)},
        {"effect slot", g::table_persp_correct_3b462, slot(0x100, 0x100, 0x200, 0x1000),
         {{D(0), 0}, {D(1), 1}, {D(2), 0xFFFFFFE0}, {D(3), 0x0000FFF0}, {A(3), s2}},
         [](Machine& m, uint32_t) {
             EXPECT_EQ(m.read32(s2 + effect_slot::pos_x), 0u);
             EXPECT_EQ(m.read32(s2 + effect_slot::height), 0u);
             EXPECT_EQ(m.read32(s2 + effect_slot::pos_z), 0u);
         },
         {0x00010002}},
        {"effect slot under one unit", g::table_persp_correct_3b462, slot(0x100, 0x80, 0x200, 0x1000),
         {{D(0), 0}, {D(1), 0}, {D(2), 0x200}, {A(3), s2}},
         [](Machine& m, uint32_t) { EXPECT_EQ(m.read32(s2 + effect_slot::height), 0x1000u); }, {2}},
        // clang-format on
    });
}

TEST(FlowRegisterNatives, CameraDeltaAndEyeOffsets) {
    // The words go to +6, +8, +10 and +14 of the record. The two bytes of h are compared with the
    // camera sector bytes 1 and 5, and one sector counts 0x4000. With shift 4 and h = 0x0302: D2 =
    // (0x10 << 4) + (1 - 3) * 0x4000 = 0xFFFF8100, and D4 = (0x100 << 4) + (5 - 2) * 0x4000 =
    // 0xD000. The shift count is the low four bits of D1, so 0xFFFF becomes 15.
    auto cell = [](uint32_t d1, uint16_t w6, uint16_t w8, uint16_t w10, uint16_t h) {
        return [=](Machine& m) {
            m.cpu.a[1] = rec(4);
            m.cpu.d[1] = d1;
            kit::put_words(m, rec(4) + 6, {w6, w8, w10, 0, h});
            m.write8(g::camera_sector, 0x01);
            m.write8(g::camera_sector + 2, 0x05);
        };
    };
    // The return address takes the four bytes under sp, so the words of D5, D6 and D7 follow at
    // -10, -8 and -6, lowest register at the lowest address. This memory is compared although the
    // routine has returned, so a native that skips the saves fails.
    auto stacked = [](Machine& m, uint32_t sp) {
        // The three words saved below the routine's stack pointer.
        EXPECT_EQ(m.read16(sp - 10), d_base(5) & 0xFFFF);
        EXPECT_EQ(m.read16(sp - 8), d_base(6) & 0xFFFF);
        EXPECT_EQ(m.read16(sp - 6), d_base(7) & 0xFFFF);
    };
    auto eye = [](uint32_t camera_y, uint32_t y) {
        return [=](Machine& m) {
            // The second byte, 3, picks the record that A2 must point to, and the low byte, 5, is
            // the shift. Camera and object height are added first and shifted afterwards:
            // 0x7FFFFFFF + 0x1000 wraps to 0x80000FFF and gives 0xFC00007F, whereas shifting first
            // would give 0x0400007F.
            m.cpu.d[7] = 0x99990305;
            m.cpu.d[2] = 0x00000002;
            m.cpu.d[4] = 0x10000001;
            put_position(m, rec(3), 0x12345678, y, 0xFFF00020);
            g::set(m, g::camera_y, camera_y);
        };
    };
    auto eye_stored = [](uint32_t d1) {
        return [d1](Machine& m, uint32_t) {
            EXPECT_EQ(g::get(m, g::eye_height), d1);
            EXPECT_EQ(g::get(m, g::eye_valid), 1);
        };
    };
    run_cases({
        // clang-format off
        {"camera delta", g::obj_cam_delta_31b34, cell(0x12340004, 0x0010, 0xFFFF, 0x0100, 0x0302),
         {{D(1), 0x12340004}, {D(2), 0xFFFF8100}, {D(3), 0xFFFFFFF0}, {D(4), 0x0000D000}}, stacked},
        {"camera delta by 15", g::obj_cam_delta_31b34, cell(0xFFFFFFFF, 0x7FFF, 0x8000, 0x0001, 0x0105),
         {{D(1), 0xFFFF000F}, {D(2), 0x3FFF8000}, {D(3), 0xC0000000}, {D(4), 0x00008000}}, stacked},
        {"eye offsets", g::object_eye_offsets_3000e, eye(0x7FFFFFFF, 0xFFFFF000),
         {{D(6), with_w(d_base(6), 5)}, {A(2), rec(3)}, {D(2), 0x24B3}, {D(4), 0x101}, {D(3), 0xFFFFFF80},
          {D(1), 0x03FFFF7F}},
         eye_stored(0x03FFFF7F)},
        {"eye height sum wraps", g::object_eye_offsets_3000e, eye(0x7FFFFFFF, 0x1000),
         {{D(6), with_w(d_base(6), 5)}, {A(2), rec(3)}, {D(2), 0x24B3}, {D(4), 0x101}, {D(3), 0x80},
          {D(1), 0xFC00007F}},
         eye_stored(0xFC00007F)},
        // clang-format on
    });
}

// $397A2 holds the digit store; no registration of another name was made there or anywhere.
TEST(FlowRegisterNatives, DigitAddressHoldsPutDigit) {
    const native::Def* d = native::find(g::put_digit_397a2);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, "put_digit_397a2");
    EXPECT_EQ(d->conv, native::Conv::Asm);
    // A static can be used in the lambda without a capture, which lets the lambda pass as a plain
    // function pointer.
    static int named;
    // The static outlives the test body, so it is cleared here in case the test is repeated in one
    // process.
    named = 0;
    // Wrapping the name in std::string compares the text; comparing the bare pointers would miss
    // an equal name stored elsewhere.
    auto count = [](const native::Def& def) { named += std::string(def.name) == "append_hex_digit"; };
    native::for_each(count);
    native::for_each_replaced(count);
    EXPECT_EQ(named, 0);
}

}  // namespace
