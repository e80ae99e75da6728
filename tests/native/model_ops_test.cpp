// The model byte-code's shared register routines and its list-control handlers: the routines
// through the machine's access layer, the handlers entered at their game addresses, each on
// the registers, memory and condition codes the game's code leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "native/emu.h"
#include "native/model_ops.h"
#include "native/native.h"
#include "tests/fixtures/m68k_asm.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/natives_kit.h"

namespace {

namespace md = native::model;
namespace g = native::game;
using amiga::Machine;

constexpr uint32_t kFrame = natives_kit::kScratch + 0x400;  // A6 of the renderer's frame
constexpr uint32_t kOps = natives_kit::kScratch + 0x1000;    // where A2 points

class ModelOps : public ::testing::Test {
protected:
    natives_kit::Kit kit;
    Machine& m = kit.m;
    m68k::Cpu& c = m.cpu;

    void SetUp() override {
        c.a[6] = kFrame;
        c.a[2] = kOps;
    }
    void run(uint32_t addr) {
        const native::Def* d = native::find(addr);
        ASSERT_NE(d, nullptr);
        d->fn();
    }
    std::string nzvc() const { return std::to_string(c.n) + std::to_string(c.z) + std::to_string(c.v) + std::to_string(c.c); }
    uint32_t record() const { return g::object_table + 3 * 512; }
    void select_record() { m.write16(g::current_object_offset, 3 * 512); }
};

// ---- shared routines ----

TEST_F(ModelOps, MovemwSignExtendsIntoDataAndAddressRegisters) {
    native::Emu a;
    const uint32_t p = natives_kit::kScratch;
    const uint16_t words[] = {0x8000, 0x0001, 0x7FFF, 0xFFFF, 0x1234, 0x8001};
    for (int i = 0; i < 6; ++i) m.write16(p + 2 * uint32_t(i), words[i]);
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
    c.d[0] = 0x11110001, c.d[1] = 0x22220002, c.d[2] = 0x33338000;  // z = -32768
    c.d[6] = 0xAAAA0000, c.d[7] = 0xBBBB0000, c.a[4] = 0x00010000;
    md::sub6_a4(a, 0);
    EXPECT_EQ(c.d[6], 0xAAAAFFFFu);
    EXPECT_EQ(c.d[7], 0xBBBBFFFEu);
    EXPECT_EQ(c.a[4], 0x00018000u);  // minus -32768
    c.d[3] = 0x00000001, c.d[4] = 0x00000002, c.d[5] = 0x0000FFFF;  // z = -1
    md::add6_a4(a, 3);
    EXPECT_EQ(c.d[6], 0xAAAA0000u);
    EXPECT_EQ(c.d[7], 0xBBBB0000u);
    EXPECT_EQ(c.a[4], 0x00017FFFu);
    c.a[4] = 0xFFFF0005;
    c.d[0] = 0x12340001;
    md::add_a4_to(a);
    EXPECT_EQ(c.d[0], 0x12340001u);  // + D6.w 0
    EXPECT_EQ(c.d[2], 0x33338005u);
}

TEST_F(ModelOps, ShiftD345ByCount) {
    struct Case {
        uint16_t count;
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
        c.v = 1, c.c = 1, c.x = 1;
        md::ret_fp126(a);
        EXPECT_EQ(c.d[0], 0xABCD0000u | k.w);
        EXPECT_EQ(nzvc(), k.ccr);
        EXPECT_EQ(c.x, 1);
    }
    m.write16(kFrame - 126, 0x0100);
    c.d[0] = 0xFFFF0003;
    md::or_result(a);
    EXPECT_EQ(m.read16(kFrame - 126), 0x0103);
}

TEST_F(ModelOps, DivswQuotientRemainderAndOverflow) {
    native::Emu a;
    c.d[3] = uint32_t(-7);
    md::divsw(a, 3, 2);
    EXPECT_EQ(c.d[3], 0xFFFFFFFDu);  // remainder -1, quotient -3
    EXPECT_EQ(nzvc(), "1000");
    c.d[3] = 0x00100000;  // 1048576 / 2 does not fit a word
    md::divsw(a, 3, 2);
    EXPECT_EQ(c.d[3], 0x00100000u);
    EXPECT_EQ(c.v, 1);
    c.d[3] = 100;
    md::divsw(a, 3, 0xFFFF);  // by -1
    EXPECT_EQ(c.d[3], 0x0000FF9Cu);
}

TEST_F(ModelOps, DivswByZeroEndsTheProgram) {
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
    md::set_5a9de(a, 0xF, 0xFFFF, 2);
    EXPECT_EQ(m.read16(g::draw_state), 0xF);
    EXPECT_EQ(m.read16(g::draw_state + 2), 0xFFFF);
    EXPECT_EQ(m.read16(g::draw_state + 4), 2);
    EXPECT_EQ(m.read16(g::draw_state + 6), 0);
    EXPECT_EQ(c.d[3] & 0xFFFF, 0u);
    const uint32_t p = natives_kit::kScratch + 0x40;
    for (uint32_t i = 0; i < 9; ++i) m.write16(p + 2 * i, uint16_t(0xFFF0 + i));
    md::load9(a, p);
    EXPECT_EQ(c.d[0], 0xFFFFFFF0u);
    EXPECT_EQ(c.d[7], 0xFFFFFFF7u);
    EXPECT_EQ(c.a[4], 0xFFFFFFF8u);
    md::ld6a(a, p);
    EXPECT_EQ(c.d[3], 0xFFFFFFF0u);
    EXPECT_EQ(c.a[4], 0xFFFFFFF5u);
    md::ld_d012_d67_a4(a, p + 2);
    EXPECT_EQ(c.d[2], 0xFFFFFFF3u);
    EXPECT_EQ(c.d[6], 0xFFFFFFF4u);
    EXPECT_EQ(c.a[4], 0xFFFFFFF6u);
}

TEST_F(ModelOps, PushPopKeepsMovemOrder) {
    native::Emu a;
    const uint32_t sp = c.a[7];
    c.a[1] = 0x111, c.a[2] = 0x222, c.a[5] = 0x555;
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
    const uint32_t go_on[] = {0x335B0, 0x33FB6, 0x35F44, 0x35F48, 0x350EC, 0x33664, 0x33674,
                              0x33682, 0x35118, 0x350A2, 0x35054, 0x350F2, 0x350CC, 0x335F8, 0x33F8E};
    for (uint32_t addr : go_on) {
        c.d[0] = 0xFFFFFFFF;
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
        m.write16(g::frame_word, k.frame);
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
    } cases[] = {{0x00, 0, 0xFF},  {0x31, 20, 0xFF},  {0x02, 82, 0xFF},  {0x73, 124, 0xFF}, {0x04, 166, 0xFF},
                 {0x05, 208, 0xFF}, {0xF6, 250, 0x00}, {0x07, 0, 0x07},   {0x8F, 0, 0x0F}};
    for (const Case& k : cases) {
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
    m.write16(record() + 2, 0x0008);
    c.a[2] = kOps, c.d[2] = 0x99990000;
    run(0x350CC);
    EXPECT_EQ(c.a[2], kOps + 2 - 40);
    EXPECT_EQ(c.d[2], 0x9999FFD8u);
    m.write16(record() + 2, 0xFFF7);
    c.a[2] = kOps, c.d[2] = 0x99990000;
    run(0x350CC);
    EXPECT_EQ(c.a[2], kOps + 2);
    EXPECT_EQ(c.d[2], 0u);
    // op_350f2: the count byte's low seven bits x 18.
    g::set(m, g::block_count, 0x83);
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
    const uint32_t slot = g::mark_slots + 32 * type;
    struct Case {
        uint16_t s;
        uint32_t skip;
        uint32_t d1;
        uint16_t d2;
    } cases[] = {
        {12, 270, 270, 12},          // 12..116: the block only
        {0, 2 + 38 + 40, 2, 40},     // (11 - 0) >> 1 << 3
        {120, 2 + 86 + 16, 2, 16},   // (120 - 116) >> 1 << 3
        {7, 404 + 38 + 16, 404, 16}, // (11 - 7) >> 1 << 3
        {116, 270, 270, 116},
    };
    for (const Case& k : cases) {
        m.write16(slot + 4, k.s);
        c.a[2] = kOps, c.d[1] = 0xEEEEEEEE, c.d[2] = 0xDDDD0000;
        run(0x335F8);
        EXPECT_EQ(c.a[2], kOps + k.skip) << k.s;
        EXPECT_EQ(c.d[1], k.d1) << k.s;
        EXPECT_EQ(c.d[2], 0xDDDD0000u | k.d2) << k.s;
        EXPECT_EQ(c.a[4], slot);
    }
    m.write16(slot + 4, 0x8000);
    c.a[2] = kOps, c.d[1] = 0xEEEEEEEE, c.d[2] = 0xDDDD0000;
    run(0x335F8);
    EXPECT_EQ(c.a[2], kOps);
    EXPECT_EQ(c.d[1], 0xEEEEEEEEu);
    EXPECT_EQ(c.d[2], 0xDDDD0000u);
}

TEST_F(ModelOps, ViewedObjectFlag) {
    m.write16(g::view_object_offset, 2 * 512);
    const uint32_t viewed = g::object_table + 2 * 512;
    struct Case {
        uint8_t outside, byte4;
        uint16_t want;
    } cases[] = {{0, 0x40, 1}, {0, 0xBF, 0x5555}, {1, 0x40, 0x5555}};
    for (const Case& k : cases) {
        m.write8(g::outside_view, k.outside);
        m.write8(viewed + 4, k.byte4);
        m.write16(kFrame - 122, 0x5555);
        run(0x33F8E);
        EXPECT_EQ(m.read16(kFrame - 122), k.want);
    }
}

// ---- polygons, facing tests and points ----

// The drawing routines as RTS stubs watched by the hook recorder, the facing test as TST.B of
// a probe byte (0: Z set, the front is seen).
class ModelPolygons : public ModelOps {
protected:
    static constexpr uint32_t kProbe = natives_kit::kScratch + 0x20;
    natives_kit::PcRecorder rec{m};

    void SetUp() override {
        ModelOps::SetUp();
        for (uint32_t a : {g::polygon_38c0a, g::polygon_38c0c, g::project_438a0, g::project_438b0}) {
            kit.code(a, {0x7005, 0x4E75});  // MOVEQ #5,D0; RTS: a result to pass back
            rec.watch(a);
        }
        natives_kit::tst_probe(kit, g::op_test_32ad2, kProbe);
        rec.watch(g::op_test_32ad2);
        rec.buffer("poly", g::polygon_buffer, 4 + 6 * 8);
        rec.buffer("state", g::draw_state, 8);
        rec.buffer("colour", g::draw_colour, 2);
        for (uint32_t i = 0; i < 16; ++i) vertex(i, int16_t(10 * i), int16_t(100 + i), int16_t(1000 + i));
    }
    void vertex(uint32_t i, int16_t x, int16_t y, int16_t z) {
        m.write16(g::screen_vertices + 6 * i, uint16_t(x));
        m.write16(g::screen_vertices + 6 * i + 2, uint16_t(y));
        m.write16(g::screen_vertices + 6 * i + 4, uint16_t(z));
    }
    void ops(std::initializer_list<uint16_t> words) {
        uint32_t p = kOps;
        for (uint16_t w : words) m.write16(p, w), p += 2;
        c.a[2] = kOps;
    }
    void facing(bool front) { m.write8(kProbe, front ? 0 : 1); }
    static uint16_t w(const std::vector<uint8_t>& b, size_t i) { return uint16_t(b[2 * i] << 8 | b[2 * i + 1]); }
    // The (x, y, z) words of the polygon in a hit, after the head.
    static std::vector<int16_t> verts(const natives_kit::Hit& h, int n) {
        std::vector<int16_t> r;
        for (int i = 0; i < 3 * n; ++i) r.push_back(int16_t(w(h.buffers.at("poly"), 2 + size_t(i))));
        return r;
    }
    std::vector<int16_t> sv(std::initializer_list<uint32_t> idx) const {
        std::vector<int16_t> r;
        for (uint32_t i : idx)
            for (uint32_t k = 0; k < 3; ++k) r.push_back(int16_t(m.read16(g::screen_vertices + 6 * i + 2 * k)));
        return r;
    }
};

TEST_F(ModelPolygons, PolygonByVertexListAndBehindTest) {
    ops({4, 6 * 3, 6 * 1, 6 * 7, 6 * 2, 0x0012});
    run(0x32FFA);
    ASSERT_EQ(rec.count(g::polygon_38c0a), 1u);
    const auto h = rec.at(g::polygon_38c0a)[0];
    EXPECT_EQ(w(h.buffers.at("poly"), 0), 0);
    EXPECT_EQ(w(h.buffers.at("poly"), 1), 4);
    EXPECT_EQ(verts(h, 4), sv({3, 1, 7, 2}));
    EXPECT_EQ(w(h.buffers.at("colour"), 0), 0x12);
    EXPECT_EQ(c.a[2], kOps + 12);
    EXPECT_EQ(c.d[0], 5u);  // the routine's D0
    // Every z word negative: no draw, the colour is still written and passed.
    for (uint32_t i : {3u, 1u, 7u, 2u}) vertex(i, 1, 2, int16_t(-5 - int(i)));
    ops({4, 6 * 3, 6 * 1, 6 * 7, 6 * 2, 0x0013});
    run(0x32FFA);
    EXPECT_EQ(rec.count(g::polygon_38c0a), 1u);
    EXPECT_EQ(m.read16(g::draw_colour), 0x13);
    EXPECT_EQ(c.a[2], kOps + 12);
    EXPECT_EQ(c.d[0], 0u);
    EXPECT_EQ(nzvc(), "0100");
    // One vertex in front is enough to draw.
    vertex(7, 1, 2, 3);
    ops({4, 6 * 3, 6 * 1, 6 * 7, 6 * 2, 0x0013});
    run(0x32FFA);
    EXPECT_EQ(rec.count(g::polygon_38c0a), 2u);
}

TEST_F(ModelPolygons, PolygonOfFirstNAndOutline) {
    ops({5, 0x0021});
    run(0x33052);
    ASSERT_EQ(rec.count(g::polygon_38c0a), 1u);
    auto h = rec.at(g::polygon_38c0a)[0];
    EXPECT_EQ(w(h.buffers.at("poly"), 1), 5);
    EXPECT_EQ(verts(h, 5), sv({0, 1, 2, 3, 4}));
    EXPECT_EQ(c.a[2], kOps + 4);
    // Outline: n = 4 copies five vertices from the first, writes the count 4, draws in state
    // 3, 3 and colour 7 and leaves the default state words after.
    m.write16(g::draw_state, 0x1111), m.write16(g::draw_state + 2, 0x2222);
    ops({4, 6 * 2});
    run(0x3309E);
    ASSERT_EQ(rec.count(g::polygon_38c0a), 2u);
    h = rec.at(g::polygon_38c0a)[1];
    EXPECT_EQ(w(h.buffers.at("poly"), 1), 4);
    EXPECT_EQ(verts(h, 5), sv({2, 3, 4, 5, 6}));
    EXPECT_EQ(w(h.buffers.at("state"), 0), 3);
    EXPECT_EQ(w(h.buffers.at("state"), 1), 3);
    EXPECT_EQ(w(h.buffers.at("colour"), 0), 7);
    EXPECT_EQ(m.read16(g::draw_state), 15);
    EXPECT_EQ(m.read16(g::draw_state + 2), 0xFFFF);
    EXPECT_EQ(c.d[1] & 0xFFFF, 15u);
    EXPECT_EQ(c.d[2] & 0xFFFF, 0xFFFFu);
    EXPECT_EQ(c.a[2], kOps + 4);
}

TEST_F(ModelPolygons, ParallelogramsMakeTheFourthVertex) {
    struct Case {
        uint32_t addr;
        uint16_t s0, s1, s2;
        uint32_t routine;
    } cases[] = {{0x345DE, 8, 8, 0, g::polygon_38c0c}, {0x345D0, 2, 0, 2, g::polygon_38c0c}};
    vertex(4, 10, 20, 30), vertex(5, 15, 40, 31), vertex(6, 0, 50, 40);
    for (const Case& k : cases) {
        c.a[1] = 0x111, c.a[5] = 0x555;
        const uint32_t sp = c.a[7];
        ops({0x0033, 6 * 4});
        const size_t before = rec.count(k.routine);
        run(k.addr);
        ASSERT_EQ(rec.count(k.routine), before + 1);
        const auto h = rec.at(k.routine).back();
        EXPECT_EQ(w(h.buffers.at("poly"), 0), 0);
        EXPECT_EQ(w(h.buffers.at("poly"), 1), 4);
        std::vector<int16_t> want = sv({4, 5, 6});
        for (int16_t v : {int16_t(0 - 15 + 10), int16_t(50 - 40 + 20), int16_t(40 - 31 + 30)}) want.push_back(v);
        EXPECT_EQ(verts(h, 4), want);
        EXPECT_EQ(w(h.buffers.at("state"), 0), k.s0);
        EXPECT_EQ(w(h.buffers.at("state"), 1), k.s1);
        EXPECT_EQ(w(h.buffers.at("state"), 2), k.s2);
        EXPECT_EQ(w(h.buffers.at("state"), 3), 0);
        EXPECT_EQ(w(h.buffers.at("colour"), 0), 0x33);
        EXPECT_EQ(c.a[2], kOps + 4);
        EXPECT_EQ(c.a[1], 0x111u);
        EXPECT_EQ(c.a[5], 0x555u);
        EXPECT_EQ(c.a[7], sp);
    }
    // Behind: the made vertex counts too; all negative goes on without drawing.
    vertex(4, 0, 0, -1), vertex(5, 0, 0, -1), vertex(6, 0, 0, -1);
    ops({0x0033, 6 * 4});
    run(0x345DE);
    EXPECT_EQ(rec.count(g::polygon_38c0c), 2u);
    EXPECT_EQ(c.d[0], 0u);
    EXPECT_EQ(c.a[2], kOps + 4);
}

TEST_F(ModelPolygons, FacingTestedPolygonColourChoice) {
    struct Case {
        bool front;
        uint16_t colour_word;
        bool draws;
        uint16_t colour;
        uint32_t a2_after;  // bytes past the op's operands start
        uint16_t tests, fronts;
    } cases[] = {
        {true, 0x4005, true, 0x4005, 12, 1, 1},   // front, back colour passed over
        {true, 0x0005, true, 0x0005, 10, 1, 1},   // front, no back colour
        {false, 0x4005, true, 0x0009, 12, 1, 0},  // back: the colour that follows
        {false, 0x0005, false, 0, 10, 1, 0},      // back, neither bit: end of list
        {false, 0x8007, true, 0x8007, 10, 0, 0},  // bit 15: no test
    };
    for (const Case& k : cases) {
        m.write16(kFrame - 50, 0), m.write16(kFrame - 52, 0);
        facing(k.front);
        // op_337ec: offsets 0, 1, 2, last 3 | $8000, colour word, optional back colour.
        ops({6 * 0, 6 * 1, 6 * 2, uint16_t(0x8000 | 6 * 3), k.colour_word, 0x0009});
        const size_t before = rec.count(g::polygon_38c0a);
        run(0x337EC);
        EXPECT_EQ(rec.count(g::polygon_38c0a), before + (k.draws ? 1 : 0)) << k.colour_word;
        if (k.draws) {
            const auto h = rec.at(g::polygon_38c0a).back();
            EXPECT_EQ(w(h.buffers.at("colour"), 0), k.colour);
            EXPECT_EQ(w(h.buffers.at("poly"), 1), 4);
            EXPECT_EQ(verts(h, 4), sv({0, 1, 2, 3}));
            EXPECT_EQ(c.d[0], 5u);
        } else {
            EXPECT_EQ(c.d[0], 0xFFFFFFFFu);
            EXPECT_EQ(nzvc(), "1000");
        }
        EXPECT_EQ(c.a[2], kOps + k.a2_after) << k.colour_word;
        EXPECT_EQ(m.read16(kFrame - 50), k.tests);
        EXPECT_EQ(m.read16(kFrame - 52), k.fronts);
    }
    // Wholly behind ends the list, before any test.
    for (uint32_t i : {0u, 1u, 2u, 3u}) vertex(i, 0, 0, -2);
    ops({6 * 0, 6 * 1, 6 * 2, uint16_t(0x8000 | 6 * 3), 0x0005});
    run(0x337EC);
    EXPECT_EQ(c.d[0], 0xFFFFFFFFu);
    EXPECT_EQ(rec.count(g::op_test_32ad2), 4u);
}

TEST_F(ModelPolygons, FacingTestedParallelogram) {
    vertex(4, 10, 20, 30), vertex(5, 15, 40, 31), vertex(6, 0, 50, 40);
    facing(true);
    ops({6 * 4, 6 * 5, 6 * 6, 0x8003});
    run(0x33792);
    ASSERT_EQ(rec.count(g::polygon_38c0a), 1u);
    const auto h = rec.at(g::polygon_38c0a)[0];
    std::vector<int16_t> want = sv({4, 5, 6});
    for (int16_t v : {int16_t(-5), int16_t(30), int16_t(39)}) want.push_back(v);
    EXPECT_EQ(verts(h, 4), want);
    EXPECT_EQ(w(h.buffers.at("poly"), 1), 4);
    vertex(4, 0, 0, -1), vertex(5, 0, 0, -1), vertex(6, 0, 0, -1);
    ops({6 * 4, 6 * 5, 6 * 6, 0x8003});
    run(0x33792);
    EXPECT_EQ(c.d[0], 0xFFFFFFFFu);
    EXPECT_EQ(rec.count(g::polygon_38c0a), 1u);
}

TEST_F(ModelPolygons, PolygonTablePassesOverBackFaces) {
    const uint32_t table = natives_kit::kScratch + 0x800;
    // Entry 0 at +0: vertices 0, 1, 2 | $8000, colour 5 (back seen: passed over).
    // Entry 1 at +16: vertices 3, 4, 5, 6 | $8000, colour $8004 (no test).
    const uint16_t recs[] = {0, 6, uint16_t(0x8000 | 12), 0x0005, 0, 0, 0, 0,
                             18, 24, 30, uint16_t(0x8000 | 36), 0x8004};
    for (size_t i = 0; i < sizeof recs / 2; ++i) m.write16(table + 2 * uint32_t(i), recs[i]);
    facing(false);
    ops({uint16_t(table >> 16), uint16_t(table), 0, 16, 0x8000});
    c.a[1] = 0x111, c.a[5] = 0x555;
    const uint32_t sp = c.a[7];
    m.write16(kFrame - 126, 0x7777);
    run(0x33890);
    ASSERT_EQ(rec.count(g::polygon_38c0a), 1u);
    const auto h = rec.at(g::polygon_38c0a)[0];
    EXPECT_EQ(w(h.buffers.at("poly"), 1), 4);
    EXPECT_EQ(verts(h, 4), sv({3, 4, 5, 6}));
    EXPECT_EQ(w(h.buffers.at("colour"), 0), 0x8004);
    EXPECT_EQ(c.d[0] & 0xFFFF, 5u);  // the collected D0 words
    EXPECT_EQ(nzvc(), "0000");
    EXPECT_EQ(c.a[2], kOps + 10);
    EXPECT_EQ(c.a[1], 0x111u);
    EXPECT_EQ(c.a[5], 0x555u);
    EXPECT_EQ(c.a[7], sp);
}

TEST_F(ModelPolygons, FaceTestSkipAndPoints) {
    for (bool front : {true, false}) {
        facing(front);
        ops({0, 6, 12, 0x0042});
        run(0x3369A);
        EXPECT_EQ(c.a[2], kOps + 8 + (front ? 0 : 18));
        EXPECT_EQ(c.z, front ? 1 : 0);
    }
    facing(false);
    ops({0, 6, 12, 0x0042});
    run(0x336D6);
    EXPECT_EQ(rec.count(g::project_438a0), 0u);
    EXPECT_EQ(c.d[0], 0u);
    facing(true);
    vertex(0, -3, 4, 500);
    ops({0, 6, 12, 0x0042});
    run(0x336D6);
    ASSERT_EQ(rec.count(g::project_438a0), 1u);
    auto h = rec.at(g::project_438a0)[0];
    EXPECT_EQ(h.d[0], 0xFFFFFFFDu);
    EXPECT_EQ(h.d[1], 4u);
    EXPECT_EQ(h.d[2], 500u);
    EXPECT_EQ(w(h.buffers.at("colour"), 0), 0x42);
    // Single points through the two projection entries, A1 and A2 kept around the call.
    struct Case {
        uint32_t op, entry;
    } cases[] = {{0x335B4, g::project_438a0}, {0x335D6, g::project_438b0}};
    vertex(9, 7, -8, 900);
    for (const Case& k : cases) {
        ops({6 * 9, 0x0017});
        c.a[1] = 0x123;
        const size_t before = rec.count(k.entry);
        run(k.op);
        ASSERT_EQ(rec.count(k.entry), before + 1);
        h = rec.at(k.entry).back();
        EXPECT_EQ(h.d[0], 7u);
        EXPECT_EQ(h.d[1], 0xFFFFFFF8u);
        EXPECT_EQ(h.d[2], 900u);
        EXPECT_EQ(w(h.buffers.at("colour"), 0), 0x17);
        EXPECT_EQ(c.a[2], kOps + 4);
        EXPECT_EQ(c.a[1], 0x123u);
        EXPECT_EQ(c.d[0], 5u);
    }
}

// ---- light-cone cull ----

TEST_F(ModelOps, LightConeByDistance) {
    // The scaler answers with the unit vector of the larger component, 256 long.
    auto& scale = kit.record(g::scale_vector_regs_39cb6);
    scale.action = [this](const natives_kit::Call&) {
        const int16_t x = int16_t(c.d[5]), z = int16_t(c.d[7]);
        const bool along_x = (x < 0 ? -x : x) >= (z < 0 ? -z : z);
        c.d[5] = uint32_t(along_x ? (x < 0 ? -256 : 256) : 0);
        c.d[6] = 0;
        c.d[7] = uint32_t(along_x ? 0 : (z < 0 ? -256 : 256));
    };
    const uint32_t mesh = natives_kit::kScratch + 0x600;
    m.write32(g::model_mesh, mesh);
    // Axis words at mesh + 10 + 8: (w0, w1, w2, w3) = (0, 0, 100, 0): along x.
    const uint16_t axis[] = {0, 0, 100, 0};
    for (uint32_t i = 0; i < 4; ++i) m.write16(mesh + 18 + 2 * i, axis[i]);
    for (uint32_t i = 0; i < 12; ++i) {
        m.write16(g::cone_thresholds + 2 * i, i == 11 ? 3000 : 5000);
        m.write16(g::cone_thresholds_low + 2 * i, 100);
    }
    m.write16(g::object_eye_x, 0), m.write16(g::object_eye_z, 0);
    struct Case {
        int32_t eye;
        uint8_t off;
        int16_t vx, vz, dist;
        bool ends;
    } cases[] = {
        {-100, 0, 50, 0, 160, true},     // dot 65536 >> 4 = 4096 below 5000
        {-100, 0, 50, 0, 176, false},    // the twelfth entry, 3000
        {-100, 0, -50, 0, 999, false},   // |dot|
        {-100, 0, 0, 50, 176, true},     // at right angles: 0
        {-200, 0, 0, 50, 176, true},     // low eye: the second table, 100
        {-320, 0, 0, 50, 176, false},    // below -319: no test
        {-100, 1, 0, 50, 176, false},    // disabled
    };
    for (const Case& k : cases) {
        m.write32(g::eye_offset_vertical, uint32_t(k.eye));
        m.write8(g::light_cone_off, k.off);
        m.write16(kFrame - 38, uint16_t(k.vx));
        m.write16(kFrame - 34, uint16_t(k.vz));
        m.write16(kFrame - 40, uint16_t(k.dist));
        m.write16(kOps, 8);
        c.a[2] = kOps;
        const uint32_t sp = c.a[7];
        run(0x33FBA);
        EXPECT_EQ(c.d[0], k.ends ? 0xFFFFFFFFu : 0u) << k.eye << " " << k.vx << " " << k.dist;
        EXPECT_EQ(c.a[2], kOps + 2);
        EXPECT_EQ(c.a[7], sp);
    }
    EXPECT_EQ(scale.calls.size(), 2u * 5);
}

// ---- the polygon by vertex list against a hand-assembled twin ----

// Handlers keep X; the body's subtractions set it, so the twin gives the entry X back on top of
// the N Z V C the body left.
const std::string kPolygonListTwin = std::string(natives_kit::kKeepX) + R"(
body:
    move.w  (a2)+,d7
    lea     0x61284,a0
    move.w  #0,(a0)+
    lea     0x5D684,a3
    move.w  d7,(a0)+
    subq.w  #3,d7
    move.w  (a2)+,d1
    lea     0(a3,d1.w),a4
    move.l  (a4)+,(a0)+
    move.w  (a4),d6
    move.w  d6,(a0)+
    move.w  (a2)+,d1
    lea     0(a3,d1.w),a4
    move.l  (a4)+,(a0)+
    and.w   (a4),d6
    move.w  (a4),(a0)+
1:  move.w  (a2)+,d1
    lea     0(a3,d1.w),a4
    move.l  (a4)+,(a0)+
    and.w   (a4),d6
    move.w  (a4),(a0)+
    subq.w  #1,d7
    bpl.s   1b
    move.w  (a2)+,0x5AC4C
    tst.w   d6
    bmi.s   2f
    movem.l a2,-(sp)
    jsr     0x38C0A
    movem.l (sp)+,a2
    rts
2:  moveq   #0,d0
    rts
)";

// Vertices and an op list of n offsets; `behind` puts every chosen vertex behind the viewer.
void polygon_list_input(Machine& m, natives_kit::Seeded& r, uint16_t n, bool behind) {
    for (uint32_t i = 0; i < 16; ++i)
        for (uint32_t k = 0; k < 3; ++k) {
            uint16_t v = uint16_t(r.next());
            if (k == 2) v = behind ? uint16_t(v | 0x8000) : uint16_t(v & 0x7FFF);
            m.write16(g::screen_vertices + 6 * i + 2 * k, v);
        }
    m.write16(kOps, n);
    for (uint32_t i = 0; i < 8; ++i) m.write16(kOps + 2 + 2 * i, uint16_t(6 * (r.next() % 16)));
    m.write16(kOps + 2 + 2 * std::max<uint32_t>(n, 3), uint16_t(r.next()));
    for (int i = 0; i < 8; ++i) m.cpu.d[i] = r.next();
    m.cpu.a[2] = kOps;
    m.cpu.a[6] = kFrame;
}

TEST(ModelOpsTwins, PolygonByVertexListMatchesItsTwin) {
    if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as not installed";
    for (bool verify : {false, true}) {
        SCOPED_TRACE(verify ? "verify mode" : "twin");
        natives_kit::Kit kit;
        Machine& m = kit.m;
        kit.code(g::polygon_38c0a, {0x4E71, 0x7005, 0x4E75});  // NOP into the $38C0C stub: MOVEQ #5,D0; RTS
        natives_kit::Twin twin = natives_kit::twin(kit, 0x32FFA, kPolygonListTwin);
        natives_kit::Seeded r(0x32FFA);
        if (verify) m.native_mode = 2;
        std::string err = kit::stderr_of([&] {
            for (uint16_t n : {1, 2, 5})
                for (bool behind : {false, true}) {
                    polygon_list_input(m, r, n, behind);
                    if (verify)
                        natives_kit::jsr(m, 0x32FFA);
                    else
                        EXPECT_EQ(twin.compare(), "") << n << " " << behind;
                }
        });
        if (verify) {
            const Machine::NativeStats& st = m.native_stats[native::find(0x32FFA)];
            EXPECT_EQ(st.verified, 6u);
            EXPECT_EQ(st.mismatches, 0u) << err;
        }
    }
}

}  // namespace
