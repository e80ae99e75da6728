// The object renderer's vertex stage: the centre test, the shift by distance, flat meshes and
// strips, the record-bound states, and golden output against a small model of its arithmetic.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "native/records.h"
#include "native/render_frame.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/model_builder.h"
#include "tests/fixtures/natives_kit.h"
#include "tests/native/render_fixture.h"

namespace {

using namespace render_test;

// ---- the vertex stage ----

TEST_F(Render, CentreTestAgainstTheViewPyramid) {
    range(100);
    struct Case {
        int32_t x, y, z;
        bool drawn;
    } cases[] = {
        {0, 0, 0, false},  {0, 0, -5, false},      {0, 0, 1, true},      {1, 1, 1, true},
        {-1, -1, 1, true}, {2, 0, 1, false},       {-2, 0, 1, false},    {0, 2, 1, false},
        {0, -2, 1, false}, {150, -150, 100, true}, {151, 0, 100, false}, {0, -151, 100, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.x << " " << k.y << " " << k.z);
        pc.hits.clear();
        place(k.x, k.y, k.z);
        mb::Model mdl(kBase);
        const uint32_t mesh = small_mesh(mdl);
        const uint32_t chain = mdl.here();
        mdl.chain_end(mb::selection(mesh));
        mdl.header_single_here();
        tri(mdl, 5);
        draw(mdl, chain);
        expect_frame_gone();
        EXPECT_EQ(polygons(), k.drawn ? 1u : 0u);
        if (!k.drawn) {
            EXPECT_EQ(c.d[0], 0u);
            EXPECT_EQ(nzvc(), "0100");
        }
    }
}

TEST_F(Render, CountByteOfOneOrLessTransformsOnlyTheCentre) {
    place(3, 4, 500);
    range(100);
    for (uint8_t count : {1, 0, 0x80}) {
        SCOPED_TRACE(int(count));
        for (uint32_t i = 0; i < 12; ++i) m.write16(g::screen_vertices + 2 * i, 0xAAAA);
        mb::Model mdl(kBase);
        const uint32_t mesh = small_mesh(mdl);
        mdl.set_w(mesh + 8, uint16_t(count << 8));
        const uint32_t chain = mdl.here();
        mdl.chain_end(mb::selection(mesh, false, true));
        mdl.header_single_here();
        mdl.op(ops.go_on_offset(), {}, true);
        draw(mdl, chain);
        EXPECT_EQ(m.read16(g::screen_vertices), 3u);
        EXPECT_EQ(m.read16(g::screen_vertices + 2), 4u);
        EXPECT_EQ(m.read16(g::screen_vertices + 4), 500u);
        EXPECT_EQ(m.read16(g::screen_vertices + 6), 0xAAAAu);
    }
}

// Near, middle and far bands: the vertex shift and the offset shift move together.
TEST_F(Render, ShiftChosenByDistance) {
    place(0, 0, 1024);
    struct Case {
        int16_t range;
        int want_x;  // screen x of the vertex (64, 0, 0)
        int want_z;  // the object's distance in the band's units
    } cases[] = {{100, 64, 8192}, {1000, 32, 4096}, {3000, 8, 1024}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.range);
        range(k.range);
        mb::Model mdl(kBase);
        mb::MeshHeader h;
        h.near_limit = 500, h.far_limit = 2000, h.mid_shift = 1, h.far_shift = 3;
        const uint32_t mesh = mdl.mesh(h, {{0, 0, 0}, {64, 0, 0}});
        const uint32_t chain = mdl.here();
        mdl.chain_end(mb::selection(mesh, false, true));
        mdl.header_single_here();
        mdl.op(ops.go_on_offset(), {}, true);
        draw(mdl, chain);
        EXPECT_EQ(int16_t(m.read16(g::screen_vertices + 6)), k.want_x);
        EXPECT_EQ(int16_t(m.read16(g::screen_vertices + 10)), k.want_z);
    }
}

TEST_F(Render, FlatMeshCulledBeyondItsDistanceWhenTheEyeIsLow) {
    place(0, 0, 500);
    struct Case {
        uint8_t flags;
        int16_t shift, detail;
        bool culled;
    } cases[] = {
        {0, 0, 96, false}, {0, 0, 97, true}, {mb::kExtrusion, 0, 368, false}, {mb::kExtrusion, 0, 369, true},
        {0, 1, 48, false}, {0, 1, 49, true}, {mb::kExtrusion, 2, 92, false},  {mb::kExtrusion, 2, 93, true},
    };
    for (bool low : {true, false})
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << int(k.flags) << " " << k.shift << " " << k.detail << " " << low);
            pc.hits.clear();
            g::set(m, g::eye_offset_vertical, low ? -32 : -33);
            g::set(m, g::unit_shift, k.shift);
            range(k.detail);
            mb::Model mdl(kBase);
            mb::MeshHeader h;
            h.flags = k.flags;
            const uint32_t mesh = mdl.flat_mesh(h, {{0, 0}, {10, 0}, {0, 10}});
            mdl.w(0xFFFF);  // no extrusion runs
            const uint32_t chain = mdl.here();
            mdl.chain_end(mb::selection(mesh, false, true));
            mdl.header_single_here();
            tri(mdl, 5);
            draw(mdl, chain);
            expect_frame_gone();
            EXPECT_EQ(polygons(), low && k.culled ? 0u : 1u);
        }
}

// A flat mesh lies at the object's height; an extrusion repeats the step between the last two
// vertices.
TEST_F(Render, FlatMeshAndExtrusion) {
    place(5, -20, 600);
    range(10);
    mb::Model mdl(kBase);
    mb::MeshHeader h;
    h.flags = mb::kExtrusion;
    const uint32_t mesh = mdl.flat_mesh(h, {{0, 0}, {10, 2}, {12, 4}});
    mdl.words({2, 20, 10, 30, 20, 0x8000});  // one run of two vertices, each with its step; the end
    const uint32_t chain = mdl.here();
    mdl.chain_end(mb::selection(mesh, false, true));
    mdl.header_single_here();
    mdl.op(ops.go_on_offset(), {}, true);
    draw(mdl, chain);
    const int16_t want[][3] = {{5, -20, 600},  {15, -20, 602}, {17, -20, 604}, {25, -20, 610},
                               {27, -20, 612}, {35, -20, 620}, {37, -20, 622}};
    for (uint32_t i = 0; i < 7; ++i)
        for (uint32_t k = 0; k < 3; ++k)
            EXPECT_EQ(int16_t(m.read16(g::screen_vertices + 6 * i + 2 * k)), want[i][k]) << i << " " << k;
}

// Strips: n - 1 points between two ends, written every other slot, then the way back.
TEST_F(Render, StripGeneratorPoints) {
    place(0, 0, 400);
    range(10);
    for (uint16_t n : {1, 2, 4}) {
        // clang-format off
        SCOPED_TRACE(n);
        for (uint32_t i = 0; i < 60; ++i) m.write16(g::screen_vertices + 2 * i, 0xAAAA);
        mb::Model mdl(kBase);
        mb::MeshHeader h;
        h.flags = mb::kStrips;
        const uint32_t mesh = mdl.mesh(h, {{0, 0, 0}});
        // One strip of one step from (0, 0, 0) to (32, 64, 16) in n parts; no way back.
        mdl.words({1, 0, 0, 0, 32, 64, 16, n, 0, 0});
        const uint32_t chain = mdl.here();
        mdl.chain_end(mb::selection(mesh, false, true));
        mdl.header_single_here();
        mdl.op(ops.go_on_offset(), {}, true);
        draw(mdl, chain);
        auto at = [&](uint32_t slot, uint32_t k) { return int16_t(m.read16(g::screen_vertices + 6 + 12 * slot + 2 * k)); };
        EXPECT_EQ(at(0, 2), 400);  // the start point
        for (uint32_t j = 1; j < n; ++j) {
            EXPECT_EQ(at(j, 0), int16_t(32 * j / n)) << j;
            EXPECT_EQ(at(j, 1), int16_t(64 * j / n)) << j;
            EXPECT_EQ(at(j, 2), int16_t(400 + 16 * j / n)) << j;
        }
        EXPECT_EQ(at(n, 0), 32);
        EXPECT_EQ(at(n, 1), 64);
        EXPECT_EQ(at(n, 2), 416);
        // The second vertex of each slot is left for the way back.
        for (uint32_t j = 0; j <= n; ++j) EXPECT_EQ(m.read16(g::screen_vertices + 12 + 12 * j), 0xAAAAu) << j;
        EXPECT_EQ(m.read16(g::screen_vertices + 6 + 12 * (n + 1)), 0xAAAAu);
        // clang-format on
    }
}

class RecordBound : public Render {
    // clang-format off
protected:
    uint32_t rec = g::object_table + 2 * 512;
    void SetUp() override {
        Render::SetUp();
        // The record's matrix: identity with 14 fractional bits.
        for (uint32_t i = 0; i < 9; ++i) m.write16(rec + native::obj::matrix + 2 * i, i % 4 == 0 ? 0x4000 : 0);
        m.write16(rec, 0);
        place(0, 0, 700);
        g::set(m, g::eye_height, uint32_t(-30 * 256));
        range(10);
    }
    void run_mesh(const std::vector<mb::Vertex>& v, uint8_t view_count, const std::vector<mb::Vertex>& extra = {}) {
        mb::Model mdl(kBase);
        const uint32_t mesh = mdl.record_mesh({}, v, view_count);
        for (const mb::Vertex& p : extra) mdl.words({uint16_t(p.x), uint16_t(p.y), uint16_t(p.z)});
        const uint32_t chain = mdl.here();
        mdl.chain_end(mb::selection(mesh, false, true));
        mdl.header_single_here();
        mdl.op(ops.go_on_offset(), {}, true);
        draw(mdl, chain);
    }
    int16_t state(uint32_t i, uint32_t k) const { return int16_t(m.read16(rec + native::obj::model_state + 6 * i + 2 * k)); }
    int16_t screen(uint32_t i, uint32_t k) const { return int16_t(m.read16(g::screen_vertices + 6 * i + 2 * k)); }
    // clang-format on
};

TEST_F(RecordBound, ViewVerticesAndTheModelState) {
    for (uint32_t i = 0; i < 30; ++i) m.write16(g::screen_vertices + 2 * i, 0xAAAA);
    // N = 3 vertices, V = 2 of them to view space.
    run_mesh({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, 2, {{99, 99, 99}});
    expect_frame_gone();
    EXPECT_EQ(screen(0, 0), 1);
    EXPECT_EQ(screen(0, 1), 2 - 30);
    EXPECT_EQ(screen(0, 2), 3 + 700);
    EXPECT_EQ(screen(1, 2), 6 + 700);
    EXPECT_EQ(m.read16(g::screen_vertices + 12), 0xAAAAu);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(state(i, 0), int16_t(1 + 3 * i)) << i;
    EXPECT_EQ(state(3, 0), 0);  // N > V: exactly N read
    // The object matrix came from the record's.
    EXPECT_EQ(m.read16(g::object_matrix), 256u);
    EXPECT_EQ(m.read16(g::object_matrix + 16), 256u);
}

TEST_F(RecordBound, EqualCountsReadOneVertexMore) {
    run_mesh({{1, 2, 3}, {4, 5, 6}}, 2, {{99, 98, 97}});
    EXPECT_EQ(state(2, 0), 99);
    EXPECT_EQ(state(2, 2), 97);
    EXPECT_EQ(screen(2, 0), 0);  // the extra one is not sent to view space
}

TEST_F(RecordBound, FiftyEightVerticesAreKept) {
    const uint32_t next = rec + 512;
    for (uint32_t i = 0; i < 8; ++i) m.write16(next + 2 * i, 0xBBBB);
    std::vector<mb::Vertex> v;
    for (int16_t i = 0; i < 62; ++i) v.push_back({int16_t(i + 1), 0, 0});
    run_mesh(v, 1);
    EXPECT_EQ(state(0, 0), 1);
    EXPECT_EQ(state(57, 0), 58);
    // The 59th would lie in the next record: it is not stored.
    EXPECT_EQ(m.read16(next), 0xBBBBu);
    EXPECT_EQ(m.read16(next + 4), 0xBBBBu);
}

TEST_F(RecordBound, MoreViewVerticesThanVerticesIsTheErrorStop) {
    auto waits = natives_kit::quit_after_waits(kit, 3);
    g::set(m, g::game_error, 0);
    EXPECT_THROW(run_mesh({{1, 2, 3}}, 2), amiga::QuitRequested);
    EXPECT_EQ(g::get(m, g::game_error), 0x17u);
    EXPECT_EQ(*waits, 3);
}

TEST_F(RecordBound, StatesBelow13EndThroughTheRecordStep) {
    struct Case {
        int16_t state;
        bool position;  // the game's routine at $41866 runs before the light points
    } cases[] = {{0, true}, {12, true}, {-1, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.state);
        pc.hits.clear();
        m.write16(rec, 0x0440);
        m.write16(rec + 76, uint16_t(k.state));
        m.write16(rec + 6, 5);
        m.write16(g::camera_sector, 3);
        for (uint32_t i = 0; i < 4; ++i) m.write16(g::screen_vertices + 2 * i, 0xAAAA);
        run_mesh({{1, 2, 3}}, 1);
        expect_frame_gone();
        EXPECT_EQ(m.read16(g::screen_vertices), 0xAAAAu);  // no vertex transformed
        EXPECT_EQ(pc.count(g::op_35884), 1u);
        ASSERT_EQ(pc.count(g::record_detail_41866), k.position ? 1u : 0u);
        if (k.position) {
            const auto h = pc.at(g::record_detail_41866)[0];
            EXPECT_EQ(h.d[0], uint32_t(2) << 14);  // (5 - 3) sectors
            EXPECT_EQ(h.d[4], 1u);
        }
    }
}

// State 14: the afterburner bytes from 65536 / (d / 2), the DIVU remainder left in the high word.
TEST_F(RecordBound, State14SetsTheAfterburnerBytesFromTheDistance) {
    struct Case {
        int16_t detail;
        uint8_t steps, level, delay;
    } cases[] = {
        {0, 120, 60, 1},     // no distance: 120
        {2, 120, 60, 1},     // 65536 / 1 overflows: $10000 stays, above 120
        {1024, 120, 60, 1},  // 128 exactly, above 120
        {2048, 64, 32, 2},   // 64 exactly
        {2000, 120, 60, 1},  // 65 with a remainder: the long is above 120
        {-40, 120, 60, 1},   // negative: 120
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.detail);
        m.write16(rec, 0x0440);
        m.write16(rec + 76, 14);
        range(k.detail);
        run_mesh({{1, 2, 3}}, 1);
        expect_frame_gone();
        EXPECT_EQ(m.read8(g::afterburner_steps.addr), k.steps);
        EXPECT_EQ(m.read8(g::afterburner_level.addr), k.level);
        EXPECT_EQ(g::get(m, g::afterburner_sound_delay), k.delay);
        EXPECT_EQ(screen(0, 2), 3 + 700);  // the transform follows
    }
}

// kinds 3..9 of the viewed object draw through the fixed matrix; others take the second chain.
TEST_F(RecordBound, Entry31c9cKinds) {
    identity(g::fixed_matrix);
    g::set(m, g::view_object_offset, 2 * 512);
    struct Case {
        uint8_t kind;
        bool fixed;
    } cases[] = {{2, false}, {3, true}, {6, true}, {9, true}, {10, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.kind));
        g::set(m, g::overlay_off, k.kind);
        mb::Model mdl(kBase);
        const uint32_t mesh = mdl.record_mesh({}, {{0, 40, 163}}, 1);
        const uint32_t mesh2 = mdl.record_mesh({}, {{7, 7, 7}}, 1);
        const uint32_t chain = mdl.here();
        mdl.chain_end(mb::selection(mesh, false, true));
        mdl.header_single_here();
        mdl.op(ops.go_on_offset(), {}, true);
        // The second chain: a short entry that is passed over, then its own level.
        const uint32_t chain2 = mdl.here();
        mdl.chain_short(1, mb::selection(mesh, false, true), 0xFFFF);
        mdl.chain_end(mb::selection(mesh2, false, true));
        mdl.header_single_here();
        mdl.op(ops.go_on_offset(), {}, true);
        g::set(m, g::model_lod2, kBase + chain2);
        draw(mdl, chain, g::entry_31c9c);
        expect_frame_gone();
        if (k.fixed) {
            EXPECT_EQ(g::get(m, g::model_mesh), kBase + mesh);
            EXPECT_EQ(screen(0, 0), 0);
            EXPECT_EQ(screen(0, 1), 0);
            EXPECT_EQ(screen(0, 2), 0);
        } else {
            EXPECT_EQ(g::get(m, g::model_mesh), kBase + mesh2);
            EXPECT_EQ(screen(0, 0), 7);
            EXPECT_EQ(screen(0, 2), 707);
        }
    }
    // Bit 6 of the entry's flags: nothing at all.
    g::set(m, g::draw_entry_flags, 0x40);
    c.d[0] = 0xFFFF;
    natives_kit::jsr(m, g::entry_31c9c);
    EXPECT_EQ(c.d[0], 0u);
    EXPECT_EQ(nzvc(), "0100");
    g::set(m, g::draw_entry_flags, 0);
}

TEST_F(Render, ViewMatrixProductThroughA5) {
    // A quarter turn about y: x' = z, z' = -x.
    const int16_t q[9] = {0, 0, 256, 0, 256, 0, -256, 0, 0};
    for (uint32_t i = 0; i < 9; ++i) m.write16(g::view_matrix + 2 * i, uint16_t(q[i]));
    c.d[0] = 0x0003FFFE;  // +3 to x, -2 to z
    c.d[2] = 0xABCD0010, c.d[3] = 0x00000020, c.d[4] = 0x12340030;
    c.a[5] = natives_kit::kScratch;
    natives_kit::jsr(m, g::s3f7e2);
    EXPECT_EQ(int16_t(m.read16(natives_kit::kScratch)), 0x30 - 2);
    EXPECT_EQ(int16_t(m.read16(natives_kit::kScratch + 2)), 0x20);
    EXPECT_EQ(int16_t(m.read16(natives_kit::kScratch + 4)), -(0x10 + 3));
    EXPECT_EQ(c.a[5], natives_kit::kScratch + 6);
    EXPECT_EQ(c.a[1], g::view_matrix + 18);
}

// ---- golden output: a small model of the renderer's arithmetic, independent of it ----

struct V3 {
    int32_t x, y, z;
};

// Rows of a matrix with 8 fractional bits times a vector, each row's sum shifted down by 8.
V3 rotate(const int16_t (&mx)[9], V3 p) {
    // clang-format off
    auto row = [&](int r) { return (int64_t(mx[3 * r]) * p.x + int64_t(mx[3 * r + 1]) * p.y + int64_t(mx[3 * r + 2]) * p.z) >> 8; };
    return {int32_t(row(0)), int32_t(row(1)), int32_t(row(2))};
    // clang-format on
}

// The triangle facing test: the normal of the two edges (each component >> 8) against the first
// vertex; negative = facing.
bool facing(V3 a, V3 b, V3 cc) {
    const int64_t e1x = b.x - a.x, e1y = b.y - a.y, e1z = b.z - a.z;
    const int64_t e2x = cc.x - a.x, e2y = cc.y - a.y, e2z = cc.z - a.z;
    const int64_t nx = (e1y * e2z - e2y * e1z) >> 8, ny = (e1z * e2x - e2z * e1x) >> 8,
                  nz = (e2y * e1x - e1y * e2x) >> 8;
    return nx * a.x + ny * a.y + nz * a.z < 0;
}

struct Poly {
    std::vector<int16_t> words;  // count, then x, y, z per vertex
    uint16_t colour;
    bool operator==(const Poly& o) const { return words == o.words && colour == o.colour; }
};

std::ostream& operator<<(std::ostream& os, const Poly& p) {
    os << "colour " << p.colour << ":";
    for (int16_t w : p.words) os << " " << w;
    return os;
}

class RenderGolden : public Render {
protected:
    // Faces as lists of vertex indices (of the mesh's vertices; 0 is the centre).
    void run(const int16_t (&mx)[9], V3 at, const std::vector<V3>& verts, bool flat,
             const std::vector<std::vector<int>>& faces) {
        for (uint32_t i = 0; i < 9; ++i) m.write16(g::view_matrix + 2 * i, uint16_t(mx[i]));
        place(at.x, at.y, at.z);
        range(50);
        pc.buffer("poly", g::polygon_buffer, 4 + 6 * 4);
        mb::Model mdl(kBase);
        uint32_t mesh;
        if (flat) {
            std::vector<mb::FlatVertex> fv;
            for (const V3& v : verts) fv.push_back({int16_t(v.x), int16_t(v.z)});
            mesh = mdl.flat_mesh({}, fv);
        } else {
            std::vector<mb::Vertex> vv;
            for (const V3& v : verts) vv.push_back({int16_t(v.x), int16_t(v.y), int16_t(v.z)});
            mesh = mdl.mesh({}, vv);
        }
        const uint32_t chain = mdl.here();
        mdl.chain_end(mb::selection(mesh));
        // Node f tests face f: true goes to a table header holding face f's list, which falls
        // through to node f + 1; false goes to node f + 1 directly.
        std::vector<uint32_t> truth, table_hdr;
        for (size_t f = 0; f < faces.size(); ++f) {
            const auto& fc = faces[f];
            truth.push_back(mdl.node_triangle(uint16_t(6 * fc[0]), uint16_t(6 * fc[1]), uint16_t(6 * fc[2]),
                                              mb::test_triangle(), 0, 0));
            table_hdr.push_back(mdl.here());
            mdl.w(0);
        }
        const uint32_t end_hdr = mdl.here();
        mdl.w(0);
        // A triangle node starts 8 bytes before its true-offset word (N, F, v1, v2).
        for (size_t f = 0; f < faces.size(); ++f) {
            mdl.set_w(truth[f], uint16_t(table_hdr[f]));
            mdl.set_w(truth[f] + 2, uint16_t(f + 1 < faces.size() ? truth[f + 1] - 8 : end_hdr));
        }
        for (size_t f = 0; f < faces.size(); ++f) {
            const uint32_t table = mdl.here();
            mdl.entry(table + 2, true);
            std::vector<uint16_t> opw = {uint16_t(faces[f].size())};
            for (int v : faces[f]) opw.push_back(uint16_t(6 * v));
            opw.push_back(uint16_t(f + 1));
            mdl.w(uint16_t(0xC000 | poly_op()));
            for (uint16_t w : opw) mdl.w(w);
            mdl.set_w(table_hdr[f], uint16_t(0x8000 | table));
        }
        const uint32_t end_table = mdl.here();
        mdl.entry(end_table + 2, true);
        mdl.op(ops.go_on_offset(), {}, true);
        mdl.set_w(end_hdr, uint16_t(0xC000 | end_table));
        draw(mdl, chain);
        expect_frame_gone();

        // The golden side.
        const V3 off{at.x, at.y, at.z};
        std::vector<V3> scr;
        for (const V3& v : verts) {
            if (flat) {
                const V3 h = rotate(mx, {0, off.y, 0});
                const V3 r = rotate(mx, {v.x + off.x, 0, v.z + off.z});
                scr.push_back({r.x + h.x, r.y + h.y, r.z + h.z});
            } else {
                scr.push_back(rotate(mx, {v.x + off.x, v.y + off.y, v.z + off.z}));
            }
        }
        std::vector<Poly> want;
        for (size_t f = 0; f < faces.size(); ++f) {
            const auto& fc = faces[f];
            if (!facing(scr[size_t(fc[0])], scr[size_t(fc[1])], scr[size_t(fc[2])])) continue;
            Poly p{{int16_t(fc.size())}, uint16_t(f + 1)};
            int16_t zand = -1;
            for (int v : fc) {
                const V3& q = scr[size_t(v)];
                p.words.insert(p.words.end(), {int16_t(q.x), int16_t(q.y), int16_t(q.z)});
                zand = int16_t(zand & q.z);
            }
            if (zand < 0) continue;
            want.push_back(p);
        }
        std::vector<Poly> got;
        for (const auto& hit : pc.at(g::polygon_38c0a)) {
            const auto& b = hit.buffers.at("poly");
            Poly p{{}, uint16_t(hit.buffers.at("colour")[0] << 8 | hit.buffers.at("colour")[1])};
            const int n = b[2] << 8 | b[3];
            p.words.push_back(int16_t(n));
            for (int i = 0; i < 3 * n; ++i)
                p.words.push_back(int16_t(b[4 + 2 * size_t(i)] << 8 | b[5 + 2 * size_t(i)]));
            got.push_back(p);
        }
        EXPECT_FALSE(want.empty());
        EXPECT_EQ(got, want);
    }
};

constexpr int16_t kIdentity[9] = {256, 0, 0, 0, 256, 0, 0, 0, 256};
constexpr int16_t kQuarterTurn[9] = {0, 0, 256, 0, 256, 0, -256, 0, 0};  // x' = z, z' = -x

TEST_F(RenderGolden, CubeAtSeveralDistances) {
    const std::vector<V3> cube = {{0, 0, 0},      {-40, -40, -40}, {40, -40, -40}, {40, 40, -40}, {-40, 40, -40},
                                  {-40, -40, 40}, {40, -40, 40},   {40, 40, 40},   {-40, 40, 40}};
    const std::vector<std::vector<int>> faces = {{1, 2, 3, 4}, {8, 7, 6, 5}, {1, 5, 6, 2},
                                                 {3, 7, 8, 4}, {2, 6, 7, 3}, {4, 8, 5, 1}};
    struct Case {
        const int16_t (&mx)[9];
        V3 at;
    } cases[] = {
        {kIdentity, {0, 0, 300}},     {kIdentity, {90, -60, 500}},     {kIdentity, {-200, 120, 1500}},
        {kQuarterTurn, {-300, 0, 0}}, {kQuarterTurn, {-700, 50, 120}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.at.x << " " << k.at.y << " " << k.at.z);
        pc.hits.clear();
        run(k.mx, k.at, cube, false, faces);
    }
}

TEST_F(RenderGolden, FlatMeshSeenFromAboveAndBelow) {
    const std::vector<V3> square = {{0, 0, 0}, {-40, 0, -40}, {40, 0, -40}, {40, 0, 40}, {-40, 0, 40}};
    const std::vector<std::vector<int>> faces = {{1, 2, 3, 4}, {4, 3, 2, 1}};
    struct Case {
        const int16_t (&mx)[9];
        V3 at;
    } cases[] = {
        {kIdentity, {0, 60, 400}},
        {kIdentity, {30, -60, 800}},
        {kQuarterTurn, {-500, 80, 40}},
        {kQuarterTurn, {-900, -90, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.at.x << " " << k.at.y << " " << k.at.z);
        pc.hits.clear();
        run(k.mx, k.at, square, true, faces);
    }
}

}  // namespace
