// The model byte-code's line handlers, quad and line fields and constructed shapes, entered at
// their game addresses with recorders in place of the game's drawing routines: each recorder
// keeps the primitive as the routine would have found it. Expected primitives come from small
// models of the shapes written here, apart from the handlers' own step-by-step text.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "tests/fixtures/m68k_asm.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/natives_kit.h"

namespace {

namespace g = native::game;
using amiga::Machine;

constexpr uint32_t kFrame = natives_kit::kScratch + 0x400;  // A6 of the renderer's frame
constexpr uint32_t kOps = natives_kit::kScratch + 0x1000;    // where A2 points
constexpr uint32_t kMesh = natives_kit::kScratch + 0x800;

struct V3 {
    int16_t x, y, z;
    bool operator==(const V3&) const = default;
};
V3 operator+(V3 a, V3 b) { return {int16_t(a.x + b.x), int16_t(a.y + b.y), int16_t(a.z + b.z)}; }
V3 operator-(V3 a, V3 b) { return {int16_t(a.x - b.x), int16_t(a.y - b.y), int16_t(a.z - b.z)}; }
// Halving as the field ops do it: towards minus infinity, per component.
V3 half(V3 a) { return {int16_t(a.x >> 1), int16_t(a.y >> 1), int16_t(a.z >> 1)}; }
V3 times(V3 a, int k) { return {int16_t(a.x * k), int16_t(a.y * k), int16_t(a.z * k)}; }
std::ostream& operator<<(std::ostream& o, const V3& v) { return o << "(" << v.x << "," << v.y << "," << v.z << ")"; }

using Prim = std::vector<V3>;

class ModelLines : public ::testing::Test {
protected:
    natives_kit::Kit kit;
    Machine& m = kit.m;
    m68k::Cpu& c = m.cpu;
    // What each drawing routine was handed, call by call.
    std::vector<Prim> lines, noclip, poly_c, poly_a;
    std::vector<uint16_t> colours, counts;

    void SetUp() override {
        c.a[6] = kFrame;
        c.a[2] = kOps;
        // D0 answers 1, 2, 4, 8 ... so the collected OR shows which calls were counted.
        auto line = [this](uint32_t addr, std::vector<Prim>* out) {
            natives_kit::Recorder& r = kit.record(addr);
            r.results = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512};
            r.action = [this, out](const natives_kit::Call&) {
                out->push_back({at(g::line_buffer), at(g::line_buffer + 6)});
                colours.push_back(m.read16(g::draw_colour));
            };
        };
        line(g::line_43a56, &lines);
        line(g::line_noclip_4397c, &noclip);
        auto poly = [this](uint32_t addr, std::vector<Prim>* out) {
            natives_kit::Recorder& r = kit.record(addr);
            r.results = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512};
            r.action = [this, out](const natives_kit::Call&) {
                const uint16_t n = m.read16(g::polygon_buffer + 2);
                counts.push_back(n);
                Prim p;
                for (uint32_t i = 0; i < n && i < 8; ++i) p.push_back(at(g::polygon_vertices + 6 * i));
                out->push_back(p);
                colours.push_back(m.read16(g::draw_colour));
            };
        };
        poly(g::polygon_38c0c, &poly_c);
        poly(g::polygon_38c0a, &poly_a);
        for (uint32_t i = 0; i < 24; ++i) vertex(i, {int16_t(10 * i), int16_t(100 + 3 * i), int16_t(1000 + i)});
    }
    V3 at(uint32_t a) const {
        return {int16_t(m.read16(a)), int16_t(m.read16(a + 2)), int16_t(m.read16(a + 4))};
    }
    V3 sv(uint32_t i) const { return at(g::screen_vertices + 6 * i); }
    void vertex(uint32_t i, V3 v) {
        m.write16(g::screen_vertices + 6 * i, uint16_t(v.x));
        m.write16(g::screen_vertices + 6 * i + 2, uint16_t(v.y));
        m.write16(g::screen_vertices + 6 * i + 4, uint16_t(v.z));
    }
    void ops(std::initializer_list<uint16_t> words) {
        uint32_t p = kOps;
        for (uint16_t w : words) m.write16(p, w), p += 2;
        c.a[2] = kOps;
    }
    void run(uint32_t addr) {
        const native::Def* d = native::find(addr);
        ASSERT_NE(d, nullptr);
        c.op_pc = addr;
        d->fn();
    }
    void clear() {
        lines.clear(), noclip.clear(), poly_c.clear(), poly_a.clear(), colours.clear(), counts.clear();
        for (uint32_t a : {g::line_43a56, g::line_noclip_4397c, g::polygon_38c0c, g::polygon_38c0a}) kit.record(a).calls.clear();
    }
    std::string nzvc() const { return std::to_string(c.n) + std::to_string(c.z) + std::to_string(c.v) + std::to_string(c.c); }
    uint16_t fp126() const { return m.read16(kFrame - 126); }
    void eye(int32_t v) { m.write32(g::eye_offset_vertical, uint32_t(v)); }
};

// ---- single lines ----

TEST_F(ModelLines, SingleLinesByRoutineEyeAndBehindTest) {
    struct Case {
        uint32_t op;
        int32_t eye;
        int16_t za, zb;
        bool draws;
        bool clipped;
    } cases[] = {
        {0x33744, 0, 50, 60, true, true},       {0x3372C, 0, 50, 60, true, false},
        {0x33744, 0, -1, 60, true, true},       {0x33744, 0, -1, -2, false, true},
        {0x3372C, 0, -7, -9, false, false},     {0x33734, -193, 50, 60, true, true},
        {0x33734, -192, 50, 60, false, true},   {0x33734, 100, 50, 60, false, true},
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
    EXPECT_EQ(c.d[6], 20u);            // (Q - P).y
    EXPECT_EQ(c.d[7], 0xFFFFFFE2u);    // (Q - P).z = -30
    EXPECT_EQ(c.a[4], 0xFFFFFFF6u);    // (Q - P).x = -10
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
    vertex(0, {1, 2, 3}), vertex(1, {4, 2, 1});    // steps 48, 0, -32
    vertex(2, {0, 0, 0}), vertex(3, {-1, 5, 0});   // steps -16, 80, 0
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

// ---- quad lists, strips and fields ----

TEST_F(ModelLines, QuadListSkipsQuadsWhollyBehind) {
    for (uint32_t i : {8u, 9u, 10u, 11u}) vertex(i, {1, 1, int16_t(-1 - int(i))});
    ops({0, 6, 12, 18, 6 * 8, 6 * 9, 6 * 10, 6 * 11, 6 * 4, 6 * 8, 6 * 5, 6 * 9, 0x8000, 0x1234});
    m.write32(g::polygon_buffer, 0xFFFFFFFF);
    run(0x347EC);
    ASSERT_EQ(poly_c.size(), 2u);
    EXPECT_EQ(poly_c[0], (Prim{sv(0), sv(1), sv(2), sv(3)}));
    EXPECT_EQ(poly_c[1], (Prim{sv(4), sv(8), sv(5), sv(9)}));
    EXPECT_EQ(counts, (std::vector<uint16_t>{4, 4}));
    EXPECT_EQ(m.read8(g::polygon_buffer), 0);
    EXPECT_EQ(colours[0], 12);
    const uint16_t state[] = {8, 8, 0, 0};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(m.read16(g::draw_state + 2 * i), state[i]);
    EXPECT_EQ(c.a[2], kOps + 26);
    EXPECT_EQ(c.d[0] & 0xFFFF, 3u);
}

// Rows of quads from P0, P1, P2, P3 (U = P0 - P3, V = P1 - P3, W = P2 - P3): row r's base is the
// vertex r after P3; column k's quad sits kV/2 (rounded down) from the base.
std::vector<Prim> strip_model(const std::vector<V3>& sv, uint32_t first, const std::vector<int>& cols) {
    const V3 p0 = sv[first], p1 = sv[first + 1], p2 = sv[first + 2], p3 = sv[first + 3];
    const V3 u = p0 - p3, v = p1 - p3, w = p2 - p3;
    std::vector<Prim> r;
    for (size_t row = 0; row < cols.size(); ++row) {
        const V3 b = sv[first + 3 + row];
        for (int k = 0; k < (cols[row] < 1 ? 1 : cols[row]); ++k) {
            const V3 h = half(times(v, k));
            r.push_back({b + h, b + h + u, b + w + h + u, b + w + h});
        }
    }
    return r;
}

TEST_F(ModelLines, QuadRowsGoldenCorners) {
    struct Case {
        const char* what;
        V3 v;  // P1 - P3
        uint16_t rows;
        std::vector<uint16_t> cols;
    } cases[] = {
        {"even", {4, -6, 2}, 2, {3, 2}},
        {"odd", {3, -5, 7}, 2, {4, 1}},
        {"counts 0 and 0", {3, -5, 7}, 0, {0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        clear();
        const V3 p3{40, 30, 500};
        std::vector<V3> verts = {{60, 31, 510}, p3 + k.v, {45, 80, 505}, p3, {70, 30, 520}, {90, 35, 530}};
        for (uint32_t i = 0; i < verts.size(); ++i) vertex(12 + i, verts[i]);
        std::vector<int> cols(k.cols.begin(), k.cols.end());
        std::vector<V3> all(24);
        for (uint32_t i = 0; i < 24; ++i) all[i] = sv(i);
        const std::vector<Prim> want = strip_model(all, 12, cols);
        // op_343b2: colour operand, state words 15, $FFFF; op_343c8: colour 13, state 2, 0, 2, 0.
        for (uint32_t op : {0x343B2u, 0x343C8u}) {
            clear();
            std::vector<uint16_t> words;
            if (op == 0x343B2) words.push_back(0x0055);
            words.push_back(6 * 12);
            words.push_back(k.rows);
            for (uint16_t col : k.cols) words.push_back(col);
            uint32_t p = kOps;
            for (uint16_t w : words) m.write16(p, w), p += 2;
            c.a[2] = kOps;
            c.a[1] = 0x111, c.a[5] = 0x555;
            const uint32_t sp = c.a[7];
            run(op);
            EXPECT_EQ(poly_c, want) << std::hex << op;
            EXPECT_EQ(c.a[2], p);
            EXPECT_EQ(c.a[7], sp);
            EXPECT_EQ(c.a[1], 0x111u);
            EXPECT_EQ(c.a[5], 0x555u);
            EXPECT_EQ(colours[0], op == 0x343B2 ? 0x55 : 13);
            EXPECT_EQ(m.read16(g::draw_state), op == 0x343B2 ? 15 : 2);
            EXPECT_EQ(m.read16(g::draw_state + 2), op == 0x343B2 ? 0xFFFF : 0);
            EXPECT_EQ(c.d[0] & 0xFFFF, (1u << want.size()) - 1);
        }
    }
}

TEST_F(ModelLines, MirroredRunsAndFixedStrip) {
    // fan: P0..P3 at 16..19; U = P0 - P2, V = P1 - P2; m quads up from P2/P3, m mirrored ones.
    const V3 p0{50, 10, 300}, p1{13, 3, 305}, p2{10, 0, 299}, p3{12, 40, 301};
    vertex(16, p0), vertex(17, p1), vertex(18, p2), vertex(19, p3);
    const V3 u = p0 - p2, v = p1 - p2, hv = half(v), s1 = p0 - hv, s2 = p3 + u - hv;
    for (uint16_t count : {0, 2}) {
        SCOPED_TRACE(count);
        clear();
        ops({0x0066, 6 * 16, count});
        run(0x341D0);
        const int n = count < 1 ? 1 : count;
        std::vector<Prim> want;
        for (int k = 0; k < n; ++k) {
            const V3 h = half(times(v, k));
            want.push_back({p2 + h, p2 + h + u, p3 + h + u, p3 + h});
        }
        for (int k = 0; k < n; ++k) {
            const V3 h = half(times(v, k));
            want.push_back({s1 - h, s1 - h - u, s2 - h - u, s2 - h});
        }
        EXPECT_EQ(poly_c, want);
        EXPECT_EQ(c.a[2], kOps + 6);
        EXPECT_EQ(colours[0], 0x66);
        EXPECT_EQ(m.read32(g::draw_state), 0x000FFFFFu);
        // Only the first run's D0 words are collected.
        EXPECT_EQ(c.d[0] & 0xFFFF, (1u << n) - 1);
    }
    clear();
    ops({6 * 16, 1});
    run(0x341E2);
    EXPECT_EQ(poly_c.size(), 2u);
    EXPECT_EQ(colours[0], 13);
    EXPECT_EQ(m.read32(g::draw_state), 0x00020000u);
    EXPECT_EQ(m.read32(g::draw_state + 4), 0x00020000u);
    // The fixed-width strip: E = U + 3V/2 (U = P0 - P3, V = P1 - P3, W = P2 - P3), one quad per
    // base from P3 on: B, B + E, B + W + E, B + W.
    for (uint16_t count : {0, 3}) {
        SCOPED_TRACE(count);
        clear();
        ops({6 * 16, count});
        run(0x34872);
        const V3 uu = p0 - p3, vv = p1 - p3, ww = p2 - p3, e = uu + half(times(vv, 3));
        std::vector<Prim> want;
        for (uint32_t k = 0; k < (count < 1 ? 1u : count); ++k) {
            const V3 b = sv(19 + k);
            want.push_back({b, b + e, b + ww + e, b + ww});
        }
        EXPECT_EQ(poly_c, want);
        EXPECT_EQ(c.a[2], kOps + 4);
        EXPECT_EQ(m.read32(g::draw_state), 0x00020000u);
        EXPECT_EQ(counts[0], 4);
    }
}

TEST_F(ModelLines, RowsOfLines) {
    // U = P0 - P2 steps the columns, the line runs along V = P1 - P2 from B + kU/2.
    const V3 p0{5, 3, 200}, p1{-20, 60, 210};
    vertex(20, p0), vertex(21, p1);
    const std::vector<uint16_t> cols = {2, 0};
    ops({0x0077, 6 * 20, 2, cols[0], cols[1]});
    run(0x344F8);
    const V3 u = p0 - sv(22), v = p1 - sv(22);
    std::vector<Prim> want;
    for (uint32_t row = 0; row < 2; ++row)
        for (int k = 0; k < (cols[row] < 1 ? 1 : cols[row]); ++k) {
            const V3 b = sv(22 + row), h = half(times(u, k));
            want.push_back({b + h, b + v + h});
        }
    EXPECT_EQ(lines, want);
    EXPECT_EQ(c.a[2], kOps + 10);
    EXPECT_EQ(colours[0], 0x77);
    EXPECT_EQ(m.read16(g::draw_state), 15);
    EXPECT_EQ(c.d[0] & 0xFFFF, 7u);
}

// ---- constructed quads and viewer-side triangles ----

TEST_F(ModelLines, ConstructedQuadsAndBehindTest) {
    const V3 a0{1, 2, 3}, a1{11, -8, 13};  // E = (10, -10, 10)
    vertex(0, a0), vertex(1, a1);
    const V3 e = a1 - a0;
    // op_34b2a: colour; a; b; c; d.
    ops({0x0021, 0, 6 * 4, 6 * 5, 6 * 6});
    run(0x34B2A);
    ASSERT_EQ(poly_a.size(), 1u);
    EXPECT_EQ(poly_a[0], (Prim{sv(4), sv(5), sv(6), sv(6) - e}));
    EXPECT_EQ(c.a[2], kOps + 10);
    EXPECT_EQ(colours[0], 0x21);
    EXPECT_EQ(c.d[0], 1u);
    // op_34b9e: colour; p; q; r.
    ops({0x0022, 6 * 7, 0, 6 * 9});
    run(0x34B9E);
    ASSERT_EQ(poly_a.size(), 2u);
    EXPECT_EQ(poly_a[1], (Prim{sv(7), sv(7) - e, sv(9) - e, sv(9)}));
    EXPECT_EQ(c.a[2], kOps + 8);
    EXPECT_EQ(counts[1], 4);
    // Every corner behind, the made ones included: written but not drawn.
    vertex(4, {0, 0, -5}), vertex(5, {0, 0, -6}), vertex(6, {0, 0, -20});  // -20 - 10 stays negative
    ops({0x0021, 0, 6 * 4, 6 * 5, 6 * 6});
    run(0x34B2A);
    EXPECT_EQ(poly_a.size(), 2u);
    EXPECT_EQ(at(g::polygon_vertices + 18), sv(6) - e);
    EXPECT_EQ(c.d[0], 0u);
    EXPECT_EQ(nzvc(), "0100");
    // One made corner in front is enough: -20 - (-30) = 10.
    vertex(1, {11, -8, -27});
    ops({0x0021, 0, 6 * 4, 6 * 5, 6 * 6});
    run(0x34B2A);
    EXPECT_EQ(poly_a.size(), 3u);
}

TEST_F(ModelLines, EyeTestedQuads) {
    const V3 v0{0, 0, 100}, v1{10, 5, 101}, v2{12, 20, 103}, w{50, 50, 150};
    vertex(2, v0), vertex(3, v1), vertex(4, v2), vertex(5, w);
    struct Case {
        uint32_t op;
        int32_t eye;
        bool draws;
    } cases[] = {{0x34C1C, -128, true}, {0x34C1C, -129, false}, {0x34C1C, 0, true},
                 {0x34C8C, -128, true}, {0x34C8C, -129, false}, {0x34C8C, 0, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.op) + " " + std::to_string(k.eye));
        clear();
        eye(k.eye);
        ops({0x0031, 6 * 2, 0x7777});
        c.a[1] = 0x111, c.a[5] = 0x555;
        const uint32_t sp = c.a[7];
        run(k.op);
        EXPECT_EQ(c.a[2], kOps + 4);
        EXPECT_EQ(c.a[1], 0x111u);
        EXPECT_EQ(c.a[5], 0x555u);
        EXPECT_EQ(c.a[7], sp);
        ASSERT_EQ(poly_a.size(), k.draws ? 1u : 0u);
        if (!k.draws) {
            EXPECT_EQ(c.d[0], 0u);
            continue;
        }
        const V3 f = v1 - v0, g = v2 - v1;
        const Prim want = k.op == 0x34C1C ? Prim{v0, v1, v2, v2 - f} : Prim{w, w + f, w + f + g, w + g};
        EXPECT_EQ(poly_a[0], want);
        EXPECT_EQ(counts[0], 4);
        EXPECT_EQ(colours[0], 0x31);
    }
    // All four z words negative: not drawn.
    eye(0);
    vertex(5, {0, 0, -200});
    vertex(2, {0, 0, -50}), vertex(3, {0, 0, -50}), vertex(4, {0, 0, -50});
    clear();
    ops({0x0031, 6 * 2});
    run(0x34C8C);
    EXPECT_TRUE(poly_a.empty());
    EXPECT_EQ(c.a[2], kOps + 4);
}

// The plan edge from point (0, 0) to (10, 0) of the mesh: the viewer's x relative to the first
// point, times 10, gives the side; the mesh shift and unit_shift scale the point first.
class ViewerSide : public ModelLines {
protected:
    void SetUp() override {
        ModelLines::SetUp();
        m.write32(g::model_mesh, kMesh);
        plan(0, 10, 0);  // first plan point at offset 0
        plan(8, 0, 0);   // second at offset 8
        m.write16(g::object_eye_x, 0), m.write16(g::object_eye_z, 0);
        m.write16(g::eye_offset_z, 0);
    }
    void plan(uint32_t off, int16_t x, int16_t z) {
        m.write16(kMesh + off + 10, uint16_t(x));
        m.write16(kMesh + off + 14, uint16_t(z));
    }
};

TEST_F(ViewerSide, TriangleShapeBySideAndFlag) {
    // sum = (((10 >> s) + eye_x) << unit) + ex) * 10: negative with the flag clear, or not
    // negative with it set, picks the made corner.
    struct Case {
        uint8_t shift;
        uint16_t unit;
        int16_t eye_x, ex;
        bool flag;
        bool made;  // apex, B1, B2 - (B1 - B0); else apex, B0, B2
    } cases[] = {
        {0, 0, 0, 5, false, false},   {0, 0, 0, -20, false, true},  {0, 0, 0, 5, true, true},
        {0, 0, 0, -20, true, false},  {1, 1, 3, -17, false, true},  {1, 1, 3, -15, false, false},
        {0, 16, 0, -1, false, true},  {0, 16, 100, 1, false, false},
    };
    const V3 apex{1, 1, 50}, b0{10, 0, 60}, b1{20, 5, 61}, b2{30, 30, 62};
    vertex(1, apex), vertex(6, b0), vertex(7, b1), vertex(8, b2);
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.shift) + " " + std::to_string(k.unit) + " " + std::to_string(k.ex) + " " +
                     std::to_string(k.flag));
        clear();
        m.write8(kMesh + 6, uint8_t(0xA0 | k.shift));
        m.write16(g::unit_shift, k.unit);
        m.write16(g::object_eye_x, uint16_t(k.eye_x));
        m.write16(g::eye_offset, uint16_t(k.ex));
        ops({0x0041, 0, uint16_t((k.flag ? 0x8000 : 0) | 8), 6 * 1, 6 * 6});
        c.a[1] = 0x111;
        run(0x34D2A);
        ASSERT_EQ(poly_a.size(), 1u);
        EXPECT_EQ(poly_a[0], k.made ? (Prim{apex, b1, b2 - (b1 - b0)}) : (Prim{apex, b0, b2}));
        EXPECT_EQ(counts[0], 3);
        EXPECT_EQ(colours[0], 0x41);
        EXPECT_EQ(c.a[2], kOps + 10);
        EXPECT_EQ(c.a[1], 0x111u);
        // op_34e16 on the same side test: corner 1 = R - (Q - P), then U + (T - S), U + (X - T)
        // or U, U + (X - S).
        clear();
        const V3 p{0, 0, 10}, q{4, 4, 14}, r{100, 100, 400};
        vertex(10, p), vertex(11, q), vertex(12, r);
        const V3 s{0, 0, 500}, t{5, 1, 502}, x{9, 7, 503}, u{40, 40, 540};
        vertex(13, s), vertex(14, t), vertex(15, x), vertex(16, u);
        ops({0x0042, 6 * 10, 0, uint16_t((k.flag ? 0x8000 : 0) | 8), 6 * 12, 6 * 13});
        run(0x34E16);
        ASSERT_EQ(poly_a.size(), 1u);
        const V3 c1 = r - (q - p);
        EXPECT_EQ(poly_a[0], k.made ? (Prim{c1, u + (t - s), u + (x - t)}) : (Prim{c1, u, u + (x - s)}));
        EXPECT_EQ(c.a[2], kOps + 12);
        EXPECT_EQ(counts[0], 3);
    }
}

TEST_F(ViewerSide, TrianglesWhollyBehindAreNotDrawn) {
    m.write8(kMesh + 6, 0);
    m.write16(g::unit_shift, 0);
    m.write16(g::eye_offset, 5);
    for (uint32_t i : {1u, 6u, 7u, 8u}) vertex(i, {0, 0, -9});
    ops({0x0041, 0, 8, 6 * 1, 6 * 6});
    run(0x34D2A);
    EXPECT_TRUE(poly_a.empty());
    EXPECT_EQ(c.d[0], 0u);
    EXPECT_EQ(c.a[2], kOps + 10);
}

// ---- against hand-assembled twins ----

const char* const kNoclipLineTwin = R"(
    lea     0x4397C,a4
    move.l  #-1,0x5A9DE
    lea     0x61886,a0
    lea     0x5D684,a3
    move.w  (a2)+,d1
    move.l  0(a3,d1.w),(a0)+
    move.w  4(a3,d1.w),d6
    move.w  d6,(a0)+
    move.w  (a2)+,d1
    move.l  0(a3,d1.w),(a0)+
    move.w  4(a3,d1.w),d7
    move.w  (a2)+,0x5AC4C
    and.w   d7,d6
    bmi.s   1f
    move.w  d7,(a0)+
    movem.l a1/a2/a5,-(sp)
    jsr     (a4)
    movem.l (sp)+,a1/a2/a5
    rts
1:  moveq   #0,d0
    rts
)";

const char* const kInterpolatedLinesTwin = R"(
    clr.w   -126(a6)
    lea     0x5D684,a3
    lea     0x60084,a4
    lea     0x60090,a0
    move.w  (a2)+,d0
    move.w  d0,-48(a6)
    move.w  (a2)+,d1
    movem.w 0(a3,d1.w),d2-d4
    move.w  (a2)+,d1
    movem.w 0(a3,d1.w),d5-d7
    asl.l   #4,d2
    asl.l   #4,d3
    asl.l   #4,d4
    asl.l   #4,d5
    asl.l   #4,d6
    asl.l   #4,d7
    sub.l   d2,d5
    sub.l   d3,d6
    sub.l   d4,d7
    divs.w  d0,d5
    ext.l   d5
    divs.w  d0,d6
    ext.l   d6
    divs.w  d0,d7
    ext.l   d7
    move.w  d0,d1
    subq.w  #2,d0
1:  add.l   d5,d2
    add.l   d6,d3
    add.l   d7,d4
    movem.l d2-d4,(a4)
    lea     24(a4),a4
    dbf     d0,1b
    move.w  (a2)+,d0
    movem.w 0(a3,d0.w),d2-d4
    move.w  (a2)+,d0
    movem.w 0(a3,d0.w),d5-d7
    asl.l   #4,d2
    asl.l   #4,d3
    asl.l   #4,d4
    asl.l   #4,d5
    asl.l   #4,d6
    asl.l   #4,d7
    sub.l   d2,d5
    sub.l   d3,d6
    sub.l   d4,d7
    divs.w  d1,d5
    ext.l   d5
    divs.w  d1,d6
    ext.l   d6
    divs.w  d1,d7
    ext.l   d7
    subq.w  #2,d1
2:  add.l   d5,d2
    add.l   d6,d3
    add.l   d7,d4
    movem.l d2-d4,(a0)
    lea     24(a0),a0
    dbf     d1,2b
    move.w  (a2)+,0x5AC4C
    movem.l a1/a2/a5,-(sp)
    lea     0x60084,a4
    subq.w  #1,-48(a6)
3:  movem.l (a4)+,d1-d6
    asr.l   #4,d1
    bcc.s   4f
    addq.w  #1,d1
4:  asr.l   #4,d2
    bcc.s   4f
    addq.w  #1,d2
4:  asr.l   #4,d3
    bcc.s   4f
    addq.w  #1,d3
4:  asr.l   #4,d4
    bcc.s   4f
    addq.w  #1,d4
4:  asr.l   #4,d5
    bcc.s   4f
    addq.w  #1,d5
4:  asr.l   #4,d6
    bcc.s   4f
    addq.w  #1,d6
4:  move.w  d1,0x61886
    move.w  d2,0x61888
    move.w  d3,0x6188A
    move.w  d4,0x6188C
    move.w  d5,0x6188E
    move.w  d6,0x61890
    move.l  a4,-(sp)
    jsr     0x43A56
    or.w    d0,-126(a6)
    move.l  (sp)+,a4
    subq.w  #1,-48(a6)
    bgt.s   3b
    movem.l (sp)+,a1/a2/a5
    move.w  -126(a6),d0
    rts
)";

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
        natives_kit::Twin twin = natives_kit::twin(kit, addr, std::string(natives_kit::kKeepX) + "body:\n" + body);
        natives_kit::Seeded r(addr);
        if (verify) m.native_mode = 2;
        std::string err = kit::stderr_of([&] {
            for (int i = 0; i < cases; ++i) {
                input(m, r, i);
                if (verify)
                    natives_kit::jsr(m, addr);
                else
                    EXPECT_EQ(twin.compare(), "") << "case " << i;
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
    against_twin(0x3372C, kNoclipLineTwin, 6, [](Machine& m, natives_kit::Seeded& r, int i) {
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
    against_twin(0x33E74, kInterpolatedLinesTwin, 3, [&](Machine& m, natives_kit::Seeded& r, int i) {
        seed(m, r, false, i == 0 ? 1000 : 30000);
        m.write16(kOps, parts[i]);
        for (uint32_t k = 1; k <= 4; ++k) m.write16(kOps + 2 * k, uint16_t(6 * (r.next() % 16)));
        m.write16(kOps + 10, uint16_t(r.next()));
    });
}

}  // namespace
