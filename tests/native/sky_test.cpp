// The sky polygon: the rotated directions in the scratch of fill2d_buffer, then, for every row of
// crossing flags the game's search can leave, the polygon built from the crossings and corners.
// A recorder at the search routine writes the crossing block and edge_table.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "tests/fixtures/natives_kit.h"
#include "tests/native/natives_test.h"

namespace {

namespace g = native::game;
using amiga::Machine;
using Points = std::vector<std::pair<int, int>>;

// The low words of the view's pitch and bank longs.
constexpr uint32_t kPitch = g::view_pitch + 2;
constexpr uint32_t kBank = g::view_bank + 2;

// Edge table entry i: h = 10 i + 1, v = 5 i + 2, the screen point (319 - h, 179 - v).
std::pair<int, int> edge(int i) { return {319 - (10 * i + 1), 179 - (5 * i + 2)}; }
// The corners of a 320 by 180 picture. The expected polygons list them after the edge points, in
// the order in which the outline runs on.
const std::pair<int, int> TL{0, 0}, TR{319, 0}, BL{0, 179}, BR{319, 179};

// The recorder plays the search: each test chooses the flags and indexes, and its action puts them
// into memory when the native calls it. What the native then does with the crossings can be tested
// without a real horizon.
class Sky : public KitTest {
protected:
    natives_kit::Recorder& search = kit.record(g::crossing_search_43364);
    // The action reads these through this at the moment of the call, so a test may set them after
    // SetUp and change them between calls.
    uint16_t flags[4] = {}, index[4] = {};
    std::vector<uint32_t> block_at_call;

    void SetUp() override {
        // A recognisable A6, so that a native which fails to restore the register is caught by the
        // comparison after the call.
        c.a[6] = 0x00BADF00;
        search.action = [this](const natives_kit::Call&) {
            block_at_call.clear();
            // Four longs cover the whole block, four flag words and then four index words. They
            // must be read before the writes below, or the snapshot would show the test's own
            // values.
            for (uint32_t i = 0; i < 4; ++i) block_at_call.push_back(m.read32(g::crossing_block + 4 * i));
            for (uint32_t i = 0; i < 4; ++i) {
                m.write16(g::crossing_block + 2 * i, flags[i]);
                m.write16(g::crossing_block + 8 + 2 * i, index[i]);
            }
            // Entries are 8 bytes apart and the rows use indexes up to 7, so eight are filled.
            // Just the first two words of an entry are given values.
            for (uint32_t i = 0; i < 8; ++i) {
                m.write16(g::edge_table + 8 * i, uint16_t(10 * i + 1));
                m.write16(g::edge_table + 8 * i + 2, uint16_t(5 * i + 2));
            }
        };
        // The identity matrix: elements 0, 4 and 8 are 256, which is one because the rotated sums
        // are shifted right by 8.
        for (uint32_t i = 0; i < 9; ++i) m.write16(g::view_matrix + 2 * i, i % 4 == 0 ? 256 : 0);
        // A marker the natives do not write here, so an untouched draw_state can be told from one
        // set to 1, 1, 0, 0.
        for (uint32_t i = 0; i < 4; ++i) m.write16(g::draw_state + 2 * i, 0x7777);
    }
    std::string nzvc() const {
        return std::to_string(c.n) + std::to_string(c.z) + std::to_string(c.v) + std::to_string(c.c);
    }
    // Reads the count word and then pairs of words x, y. The same memory holds the rotated
    // directions before a polygon is built, so the count may be any word; the limit of 8 keeps a
    // wrong one from running far through memory.
    Points polygon() const {
        Points p;
        const int n = m.read16(g::fill2d_buffer);
        for (int i = 0; i < n && i < 8; ++i)
            p.push_back({int16_t(m.read16(g::fill2d_buffer + 2 + 4 * uint32_t(i))),
                         int16_t(m.read16(g::fill2d_buffer + 4 + 4 * uint32_t(i)))});
        return p;
    }
};

// The independent model of one rotated row: the 32-bit sum >> 8, bit 7 added to the low word.
int16_t row(int16_t x, int16_t y, int16_t z, const int16_t* m3) {
    // The products are added in 64 bits and cut to 32 afterwards, so the model wraps as 32-bit
    // registers do without signed overflow in C++.
    const uint32_t sum = uint32_t(int64_t(x) * m3[0] + int64_t(y) * m3[1] + int64_t(z) * m3[2]);
    const uint32_t r = uint32_t(int32_t(sum) >> 8);
    return int16_t(uint16_t(sum & 0x80 ? r + 1 : r));
}

TEST_F(Sky, DirectionsAreRotatedIntoTheScratchWithRounding) {
    // Row 1 of this matrix turns direction 3 into the sum $00FFFF80: the +1 wraps the word to 0.
    const int16_t mats[2][9] = {{200, -30, 17, 512, 0, 128, -45, 300, 99}, {256, 0, 0, 0, 256, 0, 0, 0, 256}};
    // Pairs of x and z; y comes from the camera height. The extremes of a signed word are among
    // them to exercise the sign handling of the products.
    const int16_t dirs[4][2] = {{1000, -2000}, {-32768, 32767}, {123, 4567}, {32767, 3}};
    for (uint32_t k = 0; k < 4; ++k) {
        m.write16(g::sky_directions + 4 * k, uint16_t(dirs[k][0]));
        m.write16(g::sky_directions + 4 * k + 2, uint16_t(dirs[k][1]));
    }
    for (uint32_t i = 0; i < 9; ++i) {
        m.write16(g::view_matrix + 2 * i, uint16_t(mats[0][i]));
        m.write16(g::attitude_matrix + 2 * i, uint16_t(mats[1][i]));
    }
    flags[1] = 1;  // F1 alone: no polygon, the scratch stays
    // Shifted right by 18 these heights give y = 0, -10 and 8191, so zero, a negative and the
    // largest possible y go through the rotation.
    for (int32_t cam_y : {0, -0x280000, 0x7FFFFFFF}) {
        g::set(m, g::camera_y, cam_y);
        const int16_t y = int16_t(cam_y >> 18);
        for (int which = 0; which < 2; ++which) {
            SCOPED_TRACE(std::to_string(cam_y) + (which ? " second matrix" : " view matrix"));
            const uint32_t a6 = c.a[6], a7 = c.a[7];
            // The two entries differ in the matrix they rotate by: sky_42f62 takes attitude_matrix
            // and sky_42f6a takes view_matrix. The different contents of mats would expose a
            // mix-up.
            native::call_c(which ? g::sky_42f62 : g::sky_42f6a);
            for (uint32_t k = 0; k < 4; ++k) {
                const int16_t x = dirs[k][0], z = dirs[k][1];
                for (uint32_t r = 0; r < 3; ++r)
                    EXPECT_EQ(int16_t(m.read16(g::fill2d_buffer + 32 * k + 2 * r)), row(x, y, z, mats[which] + 3 * r))
                        << k << " " << r;
            }
            if (which == 0 && cam_y == 0) {
                EXPECT_EQ(m.read16(g::fill2d_buffer + 32 * 3 + 2), 0);  // $00FFFF80 >> 8, + 1
                EXPECT_EQ(c.d[7], 0u);
            }
            EXPECT_EQ(c.a[6], a6);
            EXPECT_EQ(c.a[7], a7);
            // No polygon is reported as D0 = 1 with Z clear; a built one gives D0 = 0 with Z set,
            // as the next test checks.
            EXPECT_EQ(c.d[0], 1u);
            EXPECT_EQ(nzvc(), "0000");
            EXPECT_EQ(c.a[4], g::crossing_block + 12);
            EXPECT_EQ(g::get(m, g::sky_built), 0);
            EXPECT_EQ(m.read16(g::draw_state), 0x7777);
        }
    }
    // Three heights times two entries: the search runs once in each call.
    EXPECT_EQ(search.calls.size(), 6u);
    // The call before left F1 = 1 in the block, so zeros here show that the native clears it on
    // every entry and not just the first time.
    EXPECT_EQ(block_at_call, std::vector<uint32_t>(4, 0u));  // cleared before the search
}

struct Row {
    const char* what;
    uint16_t f[4];      // F0..F3
    uint16_t i[4];      // I0..I3
    uint8_t view_bits;  // byte $5ABC3 (bit 1 is b)
    uint8_t outside;
    int16_t pitch, pan, roll;
    bool built;
    // Empty means that the scratch must still hold the rotated directions. Points together with
    // built = false mean that the corners were written but the sky was not reported as built.
    Points points;  // fill2d_buffer's polygon
};

TEST_F(Sky, PolygonForEveryRowOfCrossings) {
    // Two crossings on opposite sides give four points. On adjacent sides they give three when one
    // corner is cut off and five when the other three are kept. For F1 F0 with I1 = 1 and I0 = 4
    // the outline starts at (308, 172) and (278, 157). The angle limits are exclusive for pitch
    // and pan, where 14400 fails and 14401 builds, but 14400 itself already switches the roll row.
    const Row rows[] = {
        {"F1 F3, b set", {0, 1, 0, 1}, {0, 1, 0, 3}, 2, 0, 0, 0, 0, true, {edge(1), edge(3), BR, BL}},
        {"F1 F3, b clear", {0, 1, 0, 1}, {0, 1, 0, 3}, 0xFD, 0, 0, 0, 0, true, {edge(1), edge(3), TR, TL}},
        {"F1 F3, outside view overwrites", {0, 1, 0, 1}, {0, 1, 0, 3}, 2, 1, 0, 0, 0, true, {edge(1), edge(3), TR, TL}},
        {"F1 F0, b set", {1, 1, 0, 0}, {4, 1, 0, 0}, 2, 0, 0, 0, 0, true, {edge(1), edge(4), TR, BR, BL}},
        {"F1 F0, b clear: cut", {1, 1, 0, 0}, {4, 1, 0, 0}, 0, 0, 0, 0, 0, true, {edge(1), edge(4), TL}},
        {"F1 F2, b clear", {0, 1, 1, 0}, {0, 5, 2, 0}, 0, 0, 0, 0, 0, true, {edge(5), edge(2), BR, TR, TL}},
        {"F1 F2, b set: cut", {0, 1, 1, 0}, {0, 5, 2, 0}, 2, 0, 0, 0, 0, true, {edge(5), edge(2), BL}},
        {"F1 alone", {0, 1, 0, 0}, {0, 1, 0, 0}, 0, 0, 0, 0, 0, false, {}},
        {"F0 F3, b set", {1, 0, 0, 1}, {6, 0, 0, 7}, 2, 0, 0, 0, 0, true, {edge(6), edge(7), BR, BL, TL}},
        {"F0 F3, b clear: cut", {1, 0, 0, 1}, {6, 0, 0, 7}, 0, 0, 0, 0, 0, true, {edge(6), edge(7), TR}},
        {"F0 F2, roll 14400", {1, 0, 1, 0}, {2, 0, 3, 0}, 0, 0, 0, 0, 14400, true, {edge(2), edge(3), BL, TL}},
        {"F0 F2, roll 14399", {1, 0, 1, 0}, {2, 0, 3, 0}, 0, 0, 0, 0, 14399, true, {edge(2), edge(3), BR, TR}},
        {"F0 alone", {1, 0, 0, 0}, {0, 0, 0, 0}, 0, 0, 0, 0, 0, false, {}},
        {"none, pitch 14401", {0, 0, 0, 0}, {}, 0, 0, 14401, 0, 0, true, {TL, TR, BR, BL}},
        {"none, pitch 14400", {0, 0, 0, 0}, {}, 0, 0, 14400, 0, 0, false, {TL, TR, BR, BL}},
        {"F3 alone counts as none", {0, 0, 0, 1}, {}, 0, 0, 14401, 0, 0, true, {TL, TR, BR, BL}},
        {"none, outside view, pan 14401", {0, 0, 0, 0}, {}, 0, 1, 0, 14401, 0, true, {TL, TR, BR, BL}},
        {"none, outside view, pan 14400", {0, 0, 0, 0}, {}, 0, 1, 20000, 14400, 0, false, {TL, TR, BR, BL}},
        {"F2 F3, b clear", {0, 0, 1, 1}, {0, 0, 1, 7}, 0, 0, 0, 0, 0, true, {edge(1), edge(7), TR, TL, BL}},
        {"F2 F3, b set: cut", {0, 0, 1, 1}, {0, 0, 1, 7}, 2, 0, 0, 0, 0, true, {edge(1), edge(7), BR}},
        {"F2 alone", {0, 0, 1, 0}, {0, 0, 0, 0}, 0, 0, 0, 0, 0, false, {}},
    };
    // Direction 0 along x: its rotated x word, the first word of the scratch, is 1234.
    m.write16(g::sky_directions, 1234);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        for (int k = 0; k < 4; ++k) flags[k] = r.f[k], index[k] = r.i[k];
        g::set(m, g::sky_corner_bits, r.view_bits);
        g::set(m, g::outside_view, r.outside);
        m.write16(kPitch, uint16_t(r.pitch));
        g::set(m, g::pan_angle, r.pan);
        m.write16(kBank, uint16_t(r.roll));
        // Written again for each row, because a row that builds leaves 1, 1, 0, 0 behind and would
        // hide a missing or a wrong write in the next one.
        for (uint32_t i = 0; i < 4; ++i) m.write16(g::draw_state + 2 * i, 0x7777);
        c.d[6] = 0xABCD5555;
        const uint32_t a6 = c.a[6], a7 = c.a[7];
        native::call_c(g::sky_42f6a);
        EXPECT_EQ(c.a[6], a6);
        EXPECT_EQ(c.a[7], a7);
        EXPECT_EQ(c.d[0], r.built ? 0u : 1u);
        EXPECT_EQ(nzvc(), r.built ? "0100" : "0000");
        EXPECT_EQ(g::get(m, g::sky_built), r.built ? 1 : 0);
        const uint16_t state[4] = {1, 1, 0, 0};
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(m.read16(g::draw_state + 2 * i), r.built ? state[i] : 0x7777);
        if (r.points.empty()) {
            EXPECT_EQ(m.read16(g::fill2d_buffer), 1234);  // nothing assembled over the scratch
        } else {
            // Also compared for the two rows at exactly 14400, where the four corners are
            // assembled although the result is a failure.
            EXPECT_EQ(polygon(), r.points);
        }
    }
}

TEST_F(Sky, ChoiceOfCornersReadsBitOneIntoD6) {
    flags[0] = flags[1] = 1;
    index[0] = 4, index[1] = 1;
    // The rotation leaves D6 = y * m11 = -10 * 256: the choice keeps its upper word.
    g::set(m, g::camera_y, -0x280000);
    // The two values are complements: 0x02 has bit 1 alone and 0xFD has every bit but that one, so
    // a test of a wrong bit would fail.
    for (uint8_t bits : {0x02, 0xFD}) {
        g::set(m, g::sky_corner_bits, bits);
        native::call_c(g::sky_42f6a);
        EXPECT_EQ(c.d[6], 0xFFFF0000u | (bits & 2u));
        // The second edge point's registers: D4 = 319 - h, D5 = 179 - v of entry I0.
        EXPECT_EQ(c.d[4], uint32_t(edge(4).first));
        // For I0 = 4 the registers are 319 - 41 = 278 and 179 - 22 = 157, checked as full longs so
        // that a dirty upper word shows.
        EXPECT_EQ(c.d[5], uint32_t(edge(4).second));
        EXPECT_EQ(c.a[0], g::edge_table);
    }
}

}  // namespace
