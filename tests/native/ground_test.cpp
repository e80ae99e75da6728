// The terrain pass over a small map laid out in game memory: grid words, cell headers with near
// and far lists, visit lists and cell steps. The polygon routine is a recorder that copies the
// polygon buffer, so each drawn polygon's rotated corners, colour and stack are seen.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "native/records.h"
#include "tests/fixtures/natives_kit.h"
#include "tests/native/natives_test.h"

namespace {

namespace g = native::game;
namespace obj = native::obj;
using amiga::Machine;

constexpr uint32_t kCells = g::terrain_fine_grid + 0x800;  // cell headers and lists, after the fine grid
constexpr uint32_t kFrameA6 = natives_kit::kScratch + 0x800;

struct Poly {
    std::vector<int16_t> words;  // count, then x, y, z per point
    uint16_t state[4];
    uint16_t colour;
    uint32_t pushed_return;  // the pass's return address, above the saved registers
    uint32_t a6;
};

class Terrain : public KitTest {
protected:
    std::vector<Poly> polys;
    natives_kit::Recorder* waits = nullptr;
    uint32_t next_ = kCells;
    const uint32_t rec = g::object_table + 2 * 512;

    void SetUp() override {
        auto& p = kit.record(g::polygon_38c0c);
        p.action = [this](const natives_kit::Call& call) {
            Poly q{};
            const int16_t n = int16_t(m.read16(g::polygon_buffer + 2));
            q.words.push_back(n);
            for (int i = 0; i < 3 * (n < 1 ? 1 : n); ++i)
                q.words.push_back(int16_t(m.read16(g::polygon_vertices + 2 * i)));
            for (int i = 0; i < 4; ++i) q.state[i] = m.read16(g::draw_state + 2 * i);
            q.colour = m.read16(g::draw_colour);
            q.pushed_return = call.arg(4);
            q.a6 = call.regs.a[6];
            polys.push_back(q);
        };
        waits = &kit.record(g::error_wait_2f216);
        // Every visit list empty unless a test writes one.
        for (uint32_t a = g::coarse_visit_high; a < g::near_ground_visit + 64; ++a) m.write8(a, 0xFF);
        for (uint32_t i = 0; i < 32 * 32; ++i) m.write16(g::terrain_fine_grid + 2 * i, 0);
        for (uint32_t i = 0; i < 64; ++i) m.write16(g::terrain_coarse_grid + 2 * i, 0);
        // Cell codes: 0 the eye's cell, 1 one step in +x, 2 one in -z, 4 one in +z.
        const int8_t steps[][2] = {{0, 0}, {1, 0}, {0, -1}, {-1, 0}, {0, 1}, {40, 0}};
        for (int k = 0; k < 6; ++k) {
            m.write8(g::terrain_cell_steps + 2 * k, uint8_t(steps[k][0]));
            m.write8(g::terrain_cell_steps + 2 * k + 1, uint8_t(steps[k][1]));
        }
        // View matrix: x gets half of z added, so the columns show.
        const int16_t vm[9] = {256, 0, 128, 0, 256, 0, 0, 0, 256};
        for (int i = 0; i < 9; ++i) m.write16(g::view_matrix + 2 * i, uint16_t(vm[i]));
        g::set(m, g::outside_view, 0);
        g::set(m, g::view_object_offset, 2 * 512);
        g::set(m, g::height_scale_off, 1);
        g::set(m, g::sea_colour_flag, 0);
        g::set(m, g::shot_sound_off, 0);
        // The eye in fine cell (3, 5), 0x300000 and 0x100000 into it.
        place(0x03300000, 0x20000, 0x05100000);
        height(0x20000);
        c.a[6] = kFrameA6;
    }
    void place(uint32_t x, uint32_t y, uint32_t z) {
        m.write32(rec + obj::pos_x, x);
        m.write32(rec + obj::pos_y, y);
        m.write32(rec + obj::pos_z, z);
    }
    void height(int32_t h) { g::set(m, g::eye_offset_vertical, -h); }
    uint32_t words(const std::vector<int32_t>& ws) {
        const uint32_t at = next_;
        for (int32_t w : ws) m.write16(next_, uint16_t(w)), next_ += 2;
        return at;
    }
    // A cell: header (the far list's address), then its near list.
    uint32_t cell(const std::vector<int32_t>& near, const std::vector<int32_t>& far = {-1}) {
        const uint32_t far_at = words(far);
        const uint32_t at = next_;
        m.write32(at, far_at);
        next_ += 4;
        words(near);
        return at;
    }
    void fine_cell(int x, int z, uint32_t header) {
        m.write16(g::terrain_fine_grid + 2 * x + 64 * z, uint16_t(header - g::terrain_fine_grid));
    }
    void visit(uint32_t at, const std::vector<uint8_t>& codes) {
        for (size_t i = 0; i < codes.size(); ++i) m.write8(at + uint32_t(i), codes[i]);
    }
    void run() { natives_kit::jsr(m, g::terrain_3f284); }
    // A6 of the pass: below the return address and the saved A6.
    uint32_t frame(uint32_t sp) const { return sp - 8; }
};

// One triangle at the eye's cell corner plus (0x300, 0x100): the corner is (-0x300, -0x100) in
// units of 4096 from the eye, so the points are 0, (0x100, 0) and (0, 0x100) from the eye.
const std::vector<int32_t> kTriangle = {3, 0x300, 0x100, 0x400, 0x100, 0x300, 0x200, -1};

TEST_F(Terrain, FinePassRotatesTheCornersAndKeepsTheFrame) {
    fine_cell(3, 5, cell(kTriangle));
    visit(g::fine_visit_higher, {0x00, 0xFF});
    const uint32_t sp = c.a[7];
    for (int i = 0; i < 8; ++i) c.d[i] = 0x11110000 * uint32_t(i);
    run();
    ASSERT_EQ(polys.size(), 1u);
    const Poly& p = polys[0];
    // Ground: the record's y 0x20000 + 0x1000 in units of 4096, negated: -0x21.
    EXPECT_EQ(p.words, (std::vector<int16_t>{3, 0, -0x21, 0, 0x100, -0x21, 0, 0x80, -0x21, 0x100}));
    EXPECT_EQ(p.state[0], 2);
    EXPECT_EQ(p.state[1], 2);
    EXPECT_EQ(p.state[2] | p.state[3], 0);
    EXPECT_EQ(p.colour, 6);
    EXPECT_EQ(p.pushed_return, g::fine_pass_return);
    EXPECT_EQ(p.a6, frame(sp));
    EXPECT_EQ(m.read32(frame(sp)), kFrameA6);  // the LINK's saved A6
    EXPECT_EQ(c.a[6], kFrameA6);
    EXPECT_EQ(c.a[7], sp);
    EXPECT_EQ(m.read16(g::polygon_buffer), 0);
    EXPECT_EQ(int32_t(m.read32(frame(sp) - 40)), 0x20000);  // h in the frame
    EXPECT_EQ(m.read16(frame(sp) - 62), 1);                 // the fine pass ran last
    EXPECT_TRUE(waits->calls.empty());
}

TEST_F(Terrain, CoarsePassOnlyAboveTheBound) {
    // The eye's coarse cell: (x >> 28) + 4 = 4, and likewise for z.
    const uint32_t coarse_header = cell({1, 0x10, 0x20, -1});
    m.write16(g::terrain_coarse_grid + 2 * 4 + 16 * 4, uint16_t(coarse_header - g::terrain_coarse_grid));
    // Coarse sub-cell of the eye: bits 26-27 of x = 0, of z = 1: s = 3 + 4 * 2 = 11; h > $5000.
    visit(g::coarse_visit_high + 16 * 11, {0x00, 0xFF});
    visit(g::coarse_visit_low + 4 * 11, {0x00, 0xFF});
    fine_cell(3, 5, cell(kTriangle));
    g::set(m, g::shot_sound_off, 1);
    for (int32_t h : {0x3F8, 0x3F9, 0x9000, 0x20000}) {
        SCOPED_TRACE(h);
        polys.clear();
        height(h);
        g::set(m, g::heading_octant_byte, 0);
        g::set(m, g::eye_subcell, 0);
        for (int o = 0; o < 8; ++o)
            visit(g::fine_visit_8 + 8 * o, {0x00, 0xFF}), visit(g::fine_visit_6 + 6 * o, {0x00, 0xFF});
        visit(g::fine_visit_4, {0x00, 0xFF});
        visit(g::fine_visit_high, {0x00, 0xFF});
        visit(g::fine_visit_higher, {0x00, 0xFF});
        run();
        const bool coarse = h > 0x3F8;
        ASSERT_EQ(polys.size(), coarse ? 2u : 1u);
        if (coarse) {
            EXPECT_EQ(polys[0].pushed_return, g::coarse_pass_return);
            EXPECT_EQ(polys[0].words[0], 1);
        }
        EXPECT_EQ(polys.back().pushed_return, g::fine_pass_return);
        EXPECT_EQ(polys.back().words[0], 3);
    }
}

TEST_F(Terrain, HeightScaling) {
    struct Case {
        uint8_t off;
        int16_t scale;
        int32_t h, expect;
    };
    const Case cases[] = {
        {0, 128, 0x10000, 0x10000},  // ((h >> 4) * 256) >> 4
        {0, 0, 0x10000, (0x1000 * 0x4000) >> 4},
        {0, 1, 0x10000, (0x1000 * 0x4000) >> 4},
        {0, -5, 0x10000, (0x1000 * 0x4000) >> 4},
        {0, 256, 0x7FFF0, (0x7FFF * 128) >> 4},
        {0, 256, 0x7FFF1, 0x7FFF1},  // above $7FFF0: never scaled
        {1, 256, 0x10000, 0x10000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.scale) + " " + std::to_string(k.h));
        g::set(m, g::height_scale_off, k.off);
        g::set(m, g::altitude_scale, k.scale);
        height(k.h);
        const uint32_t sp = c.a[7];
        run();
        EXPECT_EQ(int32_t(m.read32(frame(sp) - 40)), k.expect);
    }
}

TEST_F(Terrain, LevelMarksAndCounts) {
    struct Case {
        std::vector<int32_t> near;
        bool full;
        std::vector<int16_t> counts;  // of the polygons drawn
        int16_t error;
    };
    const int32_t h = 0x2000;  // level words (h / 4) | $8000 compare equal
    std::vector<int32_t> eighteen(1 + 2 * 18, 0);
    eighteen[0] = 18;
    eighteen.push_back(-1);
    const Case cases[] = {
        {{0x8000 | (h / 4), 1, 0, 0, 1, 1, 1, -1}, false, {1, 1}, 0},     // level == h: drawn
        {{1, 0, 0, 0x8000 | (h / 4 + 1), 1, 1, 1, -1}, false, {1}, 0},    // above h: the list ends
        {{1, 0, 0, 0x8000 | (h / 4 + 1), 1, 1, 1, -1}, true, {1, 1}, 0},  // full detail: drawn
        {{0x0000, 1, 0, 0, -1}, false, {1}, 0},                           // level 0 never ends
        {{0x8000, 0, 5, 5, -1}, false, {0}, 0},                           // count 0 after a mark: one point
        {eighteen, false, {18}, 0},
        {{19, 0, 0, -1}, false, {}, 32},                     // too many points
        {{1, 0, 0, 19, 0, 0, 1, 0, 0, -1}, false, {1}, 32},  // the rest of the cell is skipped
    };
    height(h);
    // h <= $3000: the fine list of four octants; the ground-octant lists are not used above $3A0.
    visit(g::fine_visit_4, {0x00, 0xFF});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.near.size());
        polys.clear();
        waits->calls.clear();
        g::set(m, g::game_error, 0);
        m.full_detail = k.full;
        g::set(m, g::shot_sound_off, 1);  // no near-ground shift
        fine_cell(3, 5, cell(k.near));
        run();
        std::vector<int16_t> counts;
        for (const Poly& p : polys) counts.push_back(p.words[0]);
        EXPECT_EQ(counts, k.counts);
        EXPECT_EQ(int16_t(g::get(m, g::game_error)), k.error);
        EXPECT_EQ(waits->calls.size(), k.error ? 1u : 0u);
    }
}

TEST_F(Terrain, GridWordsHeadersAndTheGridEdge) {
    height(0x20000);
    // Code 1 (+x) of cell (3,5) has grid word 0: error 64; code 2 (-z) has a cell without
    // polygons; code 5 steps 40 cells: outside the grid, silently skipped; code 0 is drawn.
    fine_cell(3, 4, cell({}, {}));
    m.write32(g::terrain_fine_grid + m.read16(g::terrain_fine_grid + 2 * 3 + 64 * 4), 0xFFFFFFFF);
    fine_cell(3, 5, cell(kTriangle));
    visit(g::fine_visit_higher, {0x01, 0x02, 0x05, 0x00, 0xFF});
    for (uint8_t sea : {0, 1}) {
        SCOPED_TRACE(int(sea));
        polys.clear();
        waits->calls.clear();
        g::set(m, g::sea_colour_flag, sea);
        run();
        EXPECT_EQ(g::get(m, g::game_error), 64);
        EXPECT_EQ(waits->calls.size(), 1u);
        ASSERT_EQ(polys.size(), 1u);
        EXPECT_EQ(polys[0].state[0], sea ? 15 : 2);
        EXPECT_EQ(polys[0].state[1], sea ? 0xFFFF : 2);
    }
    // A visit byte with bit 7 draws its cell and ends the pass.
    polys.clear();
    visit(g::fine_visit_higher, {0x80, 0x00, 0xFF});
    run();
    EXPECT_EQ(polys.size(), 1u);
}

TEST_F(Terrain, FarListByDistanceAndFlags) {
    struct Case {
        uint32_t x_in, z_in;  // the eye inside its cell
        uint16_t threshold;   // far distance of the height step, in units of 65536
        uint8_t code;         // 0 or 4
        uint8_t forced;       // byte $5AB94
        bool full;
        bool far;
    };
    const Case cases[] = {
        {0x300000, 0x300000, 0x50, 0, 0, false, false},  // exactly the threshold on both axes: near
        {0x2FF000, 0x300000, 0x50, 0, 0, false, true},   // farther along x
        {0x2FF000, 0x300000, 0x51, 0, 0, false, false},
        {0x300000, 0x2FF000, 0x50, 0, 0, false, true},   // farther along z
        {0x2FF000, 0x300000, 0x50, 0, 0, true, false},   // full detail: near
        {0x100000, 0x100000, 0x7F, 4, 1, false, true},   // code 4 with the forcing flag
        {0x100000, 0x100000, 0x7F, 4, 1, true, false},   // ... but full detail wins
        {0x100000, 0x100000, 0x10, 4, 0, false, false},  // code 4 takes no distance test
    };
    const int32_t h = 0xC00;  // at most $C80: the distance test applies, shift 1
    height(h);
    g::set(m, g::heading_octant_byte, 2);
    g::set(m, g::eye_subcell, 1);
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.x_in) + " " + std::to_string(k.z_in) + " " + std::to_string(k.threshold));
        polys.clear();
        place(0x03000000 | k.x_in, 0x800, 0x05000000 | k.z_in);
        m.write16(g::far_distance + 2 * (h >> 8), k.threshold);
        g::set(m, g::ground_table_flag, k.forced);
        m.full_detail = k.full;
        const int8_t steps[2] = {0, 0};
        m.write8(g::terrain_cell_steps + 8, uint8_t(steps[0])), m.write8(g::terrain_cell_steps + 9, uint8_t(steps[1]));
        fine_cell(3, 5, cell({1, 7, 7, -1}, {1, 9, 9, -1}));
        visit(g::fine_visit_4 + 32 * 1 + 4 * 2, {k.code, 0xFF});
        run();
        ASSERT_EQ(polys.size(), 1u);
        // The far list's point (9, 9) or the near list's (7, 7), in units of 4096 from the corner.
        const int32_t p = k.far ? 9 : 7;
        const int32_t X = (-int32_t(k.x_in) >> 12) + p, Z = (-int32_t(k.z_in) >> 12) + p;
        EXPECT_EQ(polys[0].words[1], int16_t(((X * 256 + Z * 128) >> 8) * 2)) << "view x, shifted by 1";
    }
}

TEST_F(Terrain, NearGroundOctantSets) {
    struct Case {
        int32_t h;
        uint8_t set[4];
        bool ground;
    };
    const Case cases[] = {
        {0x10, {5, 6, 3, 7}, true},  // octant 3 in the set
        {0x10, {5, 6, 1, 7}, false},
        {0x10, {0x80, 6, 1, 7}, true},  // a negative first byte
        {0x3A1, {3, 3, 3, 3}, false},   // above $3A0 the sets are not read
    };
    g::set(m, g::heading_octant_byte, 3);
    g::set(m, g::eye_subcell, 2);
    g::set(m, g::shot_sound_off, 1);
    fine_cell(3, 5, cell({1, 0x300, 0x100, -1}));
    fine_cell(4, 5, cell({2, 0x300, 0x100, 0x300, 0x100, -1}));
    visit(g::near_ground_visit, {0x01, 0xFF});
    visit(g::fine_visit_4 + 32 * 2 + 4 * 3, {0x00, 0xFF});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.h);
        polys.clear();
        height(k.h);
        visit(g::octants_to_10 + 4 * 2, {k.set[0], k.set[1], k.set[2], k.set[3]});
        visit(g::octants_160_to_3a0 + 4 * 2, {k.set[0], k.set[1], k.set[2], k.set[3]});
        run();
        ASSERT_EQ(polys.size(), 1u);
        EXPECT_EQ(polys[0].words[0], k.ground ? 2 : 1);
        EXPECT_EQ(g::get(m, g::low_ground_list), k.ground ? 1 : 0);
    }
}

}  // namespace
