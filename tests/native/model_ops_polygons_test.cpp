// The model byte-code's polygon handlers, facing tests and points, entered at their game
// addresses on the registers, memory and condition codes the game's code leaves; the polygon by
// vertex list also against a hand-assembled twin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "native/emu.h"
#include "native/model_ops.h"
#include "native/native.h"
#include "tests/fixtures/m68k_asm.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/model_ops_twins.h"
#include "tests/fixtures/natives_kit.h"
#include "tests/native/model_ops_fixture.h"

namespace {

using namespace model_ops_test;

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
    const uint16_t recs[] = {0,  6,  uint16_t(0x8000 | 12), 0x0005, 0, 0, 0, 0, 18,
                             24, 30, uint16_t(0x8000 | 36), 0x8004};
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

// ---- the polygon by vertex list against a hand-assembled twin ----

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
        natives_kit::Twin twin =
            natives_kit::twin(kit, g::op_32ffa, fixtures::game_names() + model_ops_twins::kPolygonList);
        natives_kit::Seeded r(0x32FFA);
        if (verify) m.native_mode = 2;
        std::string err = kit::stderr_of([&] {
            for (uint16_t n : {1, 2, 5})
                for (bool behind : {false, true}) {
                    polygon_list_input(m, r, n, behind);
                    if (verify) natives_kit::jsr(m, 0x32FFA);
                    else EXPECT_EQ(twin.compare(), "") << n << " " << behind;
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
