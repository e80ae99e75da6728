// The model byte-code's line handlers, line lists, interpolated lines and the parallel-line grid,
// entered at their game addresses with recorders in place of the game's drawing routines: each
// recorder keeps the primitive as the routine would have found it. Expected primitives come from
// small models of the shapes written here, apart from the handlers' own step-by-step text.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "tests/fixtures/game_asm.h"
#include "tests/fixtures/m68k_asm.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/model_ops_twins.h"
#include "tests/fixtures/natives_kit.h"
#include "tests/native/model_ops_lines_fixture.h"

namespace {

using namespace lines_test;

// ---- single lines ----

TEST_F(ModelLines, SingleLinesByRoutineEyeAndBehindTest) {
    struct Case {
        uint32_t op;
        int32_t eye;
        int16_t za, zb;
        bool draws;
        bool clipped;
    } cases[] = {
        {0x33744, 0, 50, 60, true, true},     {0x3372C, 0, 50, 60, true, false},   {0x33744, 0, -1, 60, true, true},
        {0x33744, 0, -1, -2, false, true},    {0x3372C, 0, -7, -9, false, false},  {0x33734, -193, 50, 60, true, true},
        {0x33734, -192, 50, 60, false, true}, {0x33734, 100, 50, 60, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.op) + " eye " + std::to_string(k.eye) + " z " + std::to_string(k.za));
        clear();
        eye(k.eye);
        vertex(3, {-5, 7, k.za});
        vertex(9, {300, -40, k.zb});
        m.write32(g::draw_state, 0x12345678);
        m.write16(g::draw_colour, 0x7777);
        ops({6 * 3, 6 * 9, 0x002A});
        c.a[1] = 0x111, c.a[5] = 0x555, c.d[0] = 0xDEADBEEF;
        const uint32_t sp = c.a[7];
        run(k.op);
        const std::vector<Prim>& drawn = k.clipped ? lines : noclip;
        ASSERT_EQ(drawn.size(), k.draws ? 1u : 0u);
        EXPECT_EQ(lines.size() + noclip.size(), drawn.size());
        EXPECT_EQ(c.a[2], kOps + 6);
        EXPECT_EQ(c.a[7], sp);
        if (k.draws) {
            EXPECT_EQ(drawn[0], (Prim{sv(3), sv(9)}));
            EXPECT_EQ(colours[0], 0x2A);
            EXPECT_EQ(c.d[0], 1u);  // the line routine's D0
            EXPECT_EQ(c.a[1], 0x111u);
            EXPECT_EQ(c.a[5], 0x555u);
        } else {
            EXPECT_EQ(c.d[0], 0u);
            EXPECT_EQ(nzvc(), "0100");
        }
        // The eye test of op_33734 comes before anything is written.
        const bool skipped = k.op == 0x33734 && k.eye >= -192;
        EXPECT_EQ(m.read32(g::draw_state), skipped ? 0x12345678u : 0xFFFFFFFFu);
        EXPECT_EQ(m.read16(g::draw_colour), skipped ? 0x7777 : 0x2A);
    }
}

// ---- line lists and runs ----

TEST_F(ModelLines, LineListCollectsAndSkipsBehindPairs) {
    vertex(5, {1, 2, -3}), vertex(6, {4, 5, -6});  // pair (5, 6) wholly behind
    for (int32_t e : {-193, -192}) {
        SCOPED_TRACE(e);
        clear();
        eye(e);
        m.write16(kFrame - 126, 0x4000);
        ops({0x0031, 6 * 1, 6 * 2, 6 * 5, 6 * 6, 6 * 7, uint16_t(0x8000 | 6 * 3), 0x1234});
        run(0x34A28);
        EXPECT_EQ(c.a[2], kOps + 14);
        if (e == -192) {  // passed over: no draw, D0 = 0
            EXPECT_TRUE(lines.empty());
            EXPECT_EQ(c.d[0], 0u);
            continue;
        }
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], (Prim{sv(1), sv(2)}));
        EXPECT_EQ(lines[1], (Prim{sv(7), sv(3)}));
        EXPECT_EQ(colours, (std::vector<uint16_t>{0x31, 0x31}));
        EXPECT_EQ(m.read32(g::draw_state), 0xFFFFFFFFu);
        EXPECT_EQ(c.d[0] & 0xFFFF, 3u);  // A6-126 was cleared first
        EXPECT_EQ(nzvc(), "0000");
        EXPECT_EQ(m.read16(kFrame - 110), 1);
    }
    // The skipping branch stops at the first word with bit 15, the colour word included.
    eye(0);
    ops({0x8001, 6, 12});
    run(0x34A28);
    EXPECT_EQ(c.a[2], kOps + 2);
}

TEST_F(ModelLines, PairRunsDrawEveryLineAndCountZeroDrawsOne) {
    struct Case {
        uint16_t head;
        size_t want;
    } cases[] = {{0x0025, 1}, {0x0125, 1}, {0x03E5, 3}};
    vertex(4, {1, 2, -3}), vertex(5, {4, 5, -6});  // drawn anyway: no behind test in the runs
    for (const Case& k : cases) {
        SCOPED_TRACE(k.head);
        clear();
        ops({k.head, 6 * 4, 0x9999});
        run(0x34968);
        ASSERT_EQ(lines.size(), k.want);
        for (uint32_t i = 0; i < k.want; ++i) EXPECT_EQ(lines[i], (Prim{sv(4 + 2 * i), sv(5 + 2 * i)})) << i;
        EXPECT_EQ(colours[0], 0x25);
        EXPECT_EQ(c.d[0] & 0xFFFF, (1u << k.want) - 1);
        EXPECT_EQ(c.a[2], kOps + 4);
        EXPECT_EQ(m.read16(kFrame - 48), uint16_t(k.want == 1 ? (k.head >> 8) - 1 : 0));
    }
    // Shifted by P - Q of the reference pair (10, 11); D6 and D7 come back sign-extended.
    clear();
    vertex(10, {100, 50, 20}), vertex(11, {90, 70, -10});  // P - Q = (10, -20, 30)
    ops({0x0207, 6 * 10, 6 * 2});
    run(0x349B6);
    ASSERT_EQ(lines.size(), 2u);
    const V3 d{10, -20, 30};
    EXPECT_EQ(lines[0], (Prim{sv(2) + d, sv(3) + d}));
    EXPECT_EQ(lines[1], (Prim{sv(4) + d, sv(5) + d}));
    EXPECT_EQ(colours[0], 7);
    EXPECT_EQ(c.a[2], kOps + 6);
    EXPECT_EQ(c.d[6], 20u);          // (Q - P).y
    EXPECT_EQ(c.d[7], 0xFFFFFFE2u);  // (Q - P).z = -30
    EXPECT_EQ(c.a[4], 0xFFFFFFF6u);  // (Q - P).x = -10
    // The shifted list: pairs until bit 15 on the second, each moved by P - Q.
    clear();
    ops({0x0011, 6 * 10, 6 * 1, 6 * 2, 6 * 3, uint16_t(0x8000 | 6 * 4), 0x5555});
    run(0x34AA8);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (Prim{sv(1) + d, sv(2) + d}));
    EXPECT_EQ(lines[1], (Prim{sv(3) + d, sv(4) + d}));
    EXPECT_EQ(c.a[2], kOps + 12);
    EXPECT_EQ(c.d[0] & 0xFFFF, 3u);
}

// ---- interpolated lines between two edges ----

TEST_F(ModelLines, InterpolatedLinesRoundHalvesUp) {
    // Edge 1 from a to b, edge 2 from c to d, each cut into n; point k = start + k (end - start)
    // / n in 1/16 units (the step truncated), rounded to the nearest unit, halves up.
    struct Case {
        uint16_t n;
        V3 a, b, cc, dd;
        std::vector<Prim> want;
    } cases[] = {
        // 48 / 2 = 24: 1.5 gives 2; -24: -1.5 gives -1.
        {2, {0, 0, 0}, {3, -3, 5}, {10, 10, 10}, {10, 10, 10}, {{{2, -1, 3}, {10, 10, 10}}}},
        // steps 40/16: 12.5, 15, 17.5 give 13, 15, 18; the second edge steps 8/16 = 0.5 a time.
        {4,
         {10, 0, 100},
         {20, 0, 100},
         {0, 0, 0},
         {2, -2, 0},
         {{{13, 0, 100}, {1, 0, 0}}, {{15, 0, 100}, {1, -1, 0}}, {{18, 0, 100}, {2, -1, 0}}}},
        // 7 parts of 7 units: exact steps, and (3 * 16) / 7 = 6 (truncated) for the z.
        {7,
         {0, 0, 0},
         {7, 7, 3},
         {0, 0, 0},
         {-7, 0, 0},
         {{{1, 1, 0}, {-1, 0, 0}},
          {{2, 2, 1}, {-2, 0, 0}},
          {{3, 3, 1}, {-3, 0, 0}},
          {{4, 4, 2}, {-4, 0, 0}},
          {{5, 5, 2}, {-5, 0, 0}},
          {{6, 6, 2}, {-6, 0, 0}}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.n);
        clear();
        vertex(0, k.a), vertex(1, k.b), vertex(2, k.cc), vertex(3, k.dd);
        ops({k.n, 0, 6, 12, 18, 0x0016});
        c.a[1] = 0x111, c.a[5] = 0x555;
        run(0x33E74);
        EXPECT_EQ(lines, k.want);
        EXPECT_EQ(colours[0], 0x16);
        EXPECT_EQ(c.a[2], kOps + 12);
        EXPECT_EQ(c.a[1], 0x111u);
        EXPECT_EQ(c.d[0] & 0xFFFF, (1u << (k.n - 1)) - 1);
    }
}

TEST_F(ModelLines, InterpolatedLinesWithOnePartRunTheFullDbf) {
    // n = 1: each DBF starts at -1 and stores 65,536 rows of 24 bytes, far past the table but
    // on the 24-bit bus; the single line uses the first row.
    vertex(0, {1, 2, 3}), vertex(1, {4, 2, 1});          // steps 48, 0, -32
    vertex(2, {0, 0, 0}), vertex(3, {-1, 5, 0});         // steps -16, 80, 0
    m.write32(g::interp_rows + 24 * 65536, 0xA5A5A5A5);  // just past the last row
    ops({1, 0, 6, 12, 18, 0x0003});
    run(0x33E74);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], (Prim{{4, 2, 1}, {-1, 5, 0}}));
    const uint32_t last = g::interp_rows + 24 * 65535;
    EXPECT_EQ(m.read32(last), uint32_t(16 + 65536 * 48));
    EXPECT_EQ(m.read32(last + 4), 32u);
    EXPECT_EQ(m.read32(last + 8), uint32_t(48 - 65536 * 32));
    EXPECT_EQ(m.read32(last + 12), uint32_t(-65536 * 16));
    EXPECT_EQ(m.read32(last + 16), uint32_t(65536 * 80));
    EXPECT_EQ(m.read32(g::interp_rows + 24 * 65536), 0xA5A5A5A5u);
    EXPECT_EQ(c.d[0] & 0xFFFF, 1u);
}

TEST_F(ModelLines, InterpolatedLinesDivisionOverflowKeepsTheDifference) {
    // 3000 * 16 = 48000 does not fit a word quotient: DIVS.W leaves the register ($BB80) and
    // EXT.L makes it -17536, so the one point lies at -1096, not at 3000.
    vertex(0, {0, 0, 0}), vertex(1, {3000, 0, 0}), vertex(2, {0, 0, 0}), vertex(3, {0, 0, 0});
    ops({1, 0, 6, 12, 18, 0x0003});
    run(0x33E74);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0][0].x, -1096);
}

TEST_F(ModelLines, InterpolatedLinesByZeroEndTheProgram) {
    EXPECT_DEATH(
        {
            ops({0, 0, 6, 12, 18, 0x0003});
            run(0x33E74);
        },
        "native ops: division by zero at 033e74");
}

// ---- the parallel-line grid ----

// Lines of the grid over P0, P1, P2: m lines along U from P2 + kV/2, then m along -U from
// P0 - V/2 - kV/2 (the halving of each offset rounding down).
std::vector<Prim> grid_model(V3 p0, V3 p1, V3 p2, int count) {
    const V3 u = p0 - p2, v = p1 - p2, s = p0 - half(v);
    const int n = count < 1 ? 1 : count;
    std::vector<Prim> r;
    for (int k = 0; k < n; ++k) r.push_back({p2 + half(times(v, k)), p2 + half(times(v, k)) + u});
    for (int k = 0; k < n; ++k) r.push_back({s - half(times(v, k)), s - half(times(v, k)) - u});
    return r;
}

TEST_F(ModelLines, ParallelLineGridDrawsTwoRunsOfM) {
    const V3 p0{20, 4, 100}, p1{7, -9, 133}, p2{0, 0, 90};  // odd components in V
    vertex(6, p0), vertex(7, p1), vertex(8, p2);
    for (uint16_t count : {0, 1, 3}) {
        SCOPED_TRACE(count);
        clear();
        ops({0x0044, 6 * 6, count});
        run(0x34094);
        EXPECT_EQ(lines, grid_model(p0, p1, p2, count));
        EXPECT_EQ(c.a[2], kOps + 6);
        EXPECT_EQ(m.read16(g::draw_state), 15);
        EXPECT_EQ(m.read16(g::draw_state + 2), 0xFFFF);
        EXPECT_EQ(m.read32(g::draw_state + 4), 0u);
        EXPECT_EQ(colours[0], 0x44);
        const size_t n = lines.size();
        EXPECT_EQ(c.d[0] & 0xFFFF, (1u << n) - 1);
    }
}

// ---- against hand-assembled twins ----

// Seeded vertices, registers and frame; the op list written by `list`.
void seed(Machine& m, natives_kit::Seeded& r, bool behind, int16_t range) {
    for (uint32_t i = 0; i < 16; ++i)
        for (uint32_t k = 0; k < 3; ++k) {
            uint16_t v = uint16_t(int16_t(int32_t(r.next() % uint32_t(2 * range + 1)) - range));
            if (k == 2) v = behind ? uint16_t(v | 0x8000) : uint16_t(v & 0x7FFF);
            m.write16(g::screen_vertices + 6 * i + 2 * k, v);
        }
    for (int i = 0; i < 8; ++i) m.cpu.d[i] = r.next();
    m.cpu.a[1] = r.next() & 0xFFFFFF, m.cpu.a[3] = r.next(), m.cpu.a[4] = r.next(), m.cpu.a[5] = r.next();
    m.cpu.x = uint8_t(r.next() & 1);
    m.write16(kFrame - 126, uint16_t(r.next()));
    m.cpu.a[2] = kOps;
    m.cpu.a[6] = kFrame;
}

// Runs `inputs` cases through the twin (natives off, then on) and again under verify mode.
void against_twin(uint32_t addr, const char* body, int cases,
                  const std::function<void(Machine&, natives_kit::Seeded&, int)>& input) {
    for (bool verify : {false, true}) {
        SCOPED_TRACE(verify ? "verify mode" : "twin");
        natives_kit::Kit kit;
        Machine& m = kit.m;
        // The drawing routines as 68000 stubs with a result to pass back.
        kit.code(g::line_noclip_4397c, {0x7003, 0x4E75});
        kit.code(g::line_43a56, {0x7006, 0x4E75});
        natives_kit::Twin twin =
            natives_kit::twin(kit, addr, fixtures::game_names() + natives_kit::kKeepX + "body:\n" + body);
        natives_kit::Seeded r(addr);
        if (verify) m.native_mode = 2;
        std::string err = kit::stderr_of([&] {
            for (int i = 0; i < cases; ++i) {
                input(m, r, i);
                if (verify) natives_kit::jsr(m, addr);
                else EXPECT_EQ(twin.compare(), "") << "case " << i;
            }
        });
        if (verify) {
            const Machine::NativeStats& st = m.native_stats[native::find(addr)];
            EXPECT_EQ(st.verified, uint64_t(cases));
            EXPECT_EQ(st.mismatches, 0u) << err;
        }
    }
}

TEST(ModelLinesTwins, NoclipLineMatchesItsTwin) {
    if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as not installed";
    against_twin(0x3372C, model_ops_twins::kNoclipLine, 6, [](Machine& m, natives_kit::Seeded& r, int i) {
        seed(m, r, i % 3 == 2, 30000);
        if (i % 3 == 1) m.write16(g::screen_vertices + 4, 0x8001);  // one end behind: drawn
        m.write16(kOps, uint16_t(6 * (r.next() % 16)));
        m.write16(kOps + 2, i % 3 == 1 ? 0 : uint16_t(6 * (r.next() % 16)));
        m.write16(kOps + 4, uint16_t(r.next()));
    });
}

TEST(ModelLinesTwins, InterpolatedLinesMatchTheirTwin) {
    if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as not installed";
    const uint16_t parts[] = {1, 2, 7};
    against_twin(0x33E74, model_ops_twins::kInterpolatedLines, 3, [&](Machine& m, natives_kit::Seeded& r, int i) {
        seed(m, r, false, i == 0 ? 1000 : 30000);
        m.write16(kOps, parts[i]);
        for (uint32_t k = 1; k <= 4; ++k) m.write16(kOps + 2 * k, uint16_t(6 * (r.next() % 16)));
        m.write16(kOps + 10, uint16_t(r.next()));
    });
}

}  // namespace
