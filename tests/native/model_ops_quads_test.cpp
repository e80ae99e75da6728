// The model byte-code's quad lists, strips and fields, constructed quads and viewer-side
// triangles, entered at their game addresses with recorders in place of the game's drawing
// routines. Expected primitives come from small models of the shapes written here.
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
#include "tests/native/model_ops_lines_fixture.h"

namespace {

using namespace lines_test;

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
        g::set(m, g::model_mesh, kMesh);
        plan(0, 10, 0);  // first plan point at offset 0
        plan(8, 0, 0);   // second at offset 8
        g::set(m, g::object_eye_x, 0), g::set(m, g::object_eye_z, 0);
        g::set(m, g::eye_offset_z, 0);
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
        {0, 0, 0, 5, false, false},  {0, 0, 0, -20, false, true},   {0, 0, 0, 5, true, true},
        {0, 0, 0, -20, true, false}, {1, 1, 3, -17, false, true},   {1, 1, 3, -15, false, false},
        {0, 16, 0, -1, false, true}, {0, 16, 100, 1, false, false},
    };
    const V3 apex{1, 1, 50}, b0{10, 0, 60}, b1{20, 5, 61}, b2{30, 30, 62};
    vertex(1, apex), vertex(6, b0), vertex(7, b1), vertex(8, b2);
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.shift) + " " + std::to_string(k.unit) + " " + std::to_string(k.ex) + " " +
                     std::to_string(k.flag));
        clear();
        m.write8(kMesh + 6, uint8_t(0xA0 | k.shift));
        g::set(m, g::unit_shift, k.unit);
        g::set(m, g::object_eye_x, k.eye_x);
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
    g::set(m, g::unit_shift, 0);
    m.write16(g::eye_offset, 5);
    for (uint32_t i : {1u, 6u, 7u, 8u}) vertex(i, {0, 0, -9});
    ops({0x0041, 0, 8, 6 * 1, 6 * 6});
    run(0x34D2A);
    EXPECT_TRUE(poly_a.empty());
    EXPECT_EQ(c.d[0], 0u);
    EXPECT_EQ(c.a[2], kOps + 10);
}

}  // namespace
