// The list program's face and side tests and the point-projection entries, entered at their game
// addresses on the registers, frame and memory the renderer leaves, with recorders at the dot
// routines and the wait routine.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "native/emu.h"
#include "native/game.h"
#include "native/native.h"
#include "native/render_faces.h"
#include "native/render_frame.h"
#include "tests/fixtures/natives_kit.h"
#include "tests/native/natives_test.h"

namespace {

namespace g = native::game;
namespace fr = native::render::frame;
using amiga::Machine;

// Frame fields are addressed downwards, as kFrame minus a constant from render_frame.h, so the
// space below this address must stay free for them.
constexpr uint32_t kFrame = natives_kit::kScratch + 0x400;  // A6 of the renderer's frame
constexpr uint32_t kMesh = natives_kit::kScratch + 0x1000;
constexpr uint32_t kModel = natives_kit::kScratch + 0x2000;

// Every test here calls an entry by its game address through call_c. Inputs are put in the
// emulated registers and memory first, and results are read back from the same places, so leftover
// register values are part of what is checked.
class Faces : public KitTest {
protected:
    void SetUp() override { c.a[6] = kFrame; }
    // The digits stand in the order N, Z, V, C: "0100" means only Z is set, which is how these
    // routines answer true, and "0000" is a plain false.
    std::string nzvc() const {
        return std::to_string(c.n) + std::to_string(c.z) + std::to_string(c.v) + std::to_string(c.c);
    }
    // The frame holds the camera negated, so the caller passes plain coordinates and the sign is
    // turned here. A camera z of -5 is stored as 5, and the plane test subtracts it again: 0 - 5 =
    // -5.
    void camera(int16_t x, int16_t y, int16_t z) {
        m.write16(kFrame - fr::kNegCameraX, uint16_t(-x));
        m.write16(kFrame - fr::kNegCameraY, uint16_t(-y));
        m.write16(kFrame - fr::kNegCameraZ, uint16_t(-z));
    }
    // Fills the data registers from D0 upwards, one long per value, with negative values
    // sign-extended. There is no bounds check, so pass at most eight.
    void set_d(std::initializer_list<int32_t> v) {
        int i = 0;
        for (int32_t x : v) c.d[i++] = uint32_t(x);
    }
};

// ---- plane test ----

struct PlaneCase {
    const char* what;
    int16_t shift;
    // The point goes into D0-D2 and the normal into D3-D5, as longs.
    int32_t p[3], n[3];
    int16_t eye_x, eye_z;
    int16_t cam[3];
    // True only for a sum below zero; a point exactly on the plane gives 0 and counts as false.
    bool first;   // Z: the node's first offset
    uint32_t d2;  // the dot product
};

TEST_F(Faces, PlaneTestAnswersBySideOfTheEye) {
    const PlaneCase cases[] = {
        {"on the plane is false", 0, {0, 0, 0}, {1, 1, 1}, 0, 0, {0, 0, 0}, false, 0},
        // (10, 20, 30) >> 1 = (5, 10, 15); + eye x 3, z 4; less the negated camera (2, 3, 4): (10, 13, 23)
        {"positive side", 1, {10, 20, 30}, {1, -2, 1}, 3, 4, {2, 3, 4}, false, 7},
        {"negative side", 1, {10, 20, 30}, {-1, 0, 0}, 3, 4, {2, 3, 4}, true, uint32_t(-10)},
        // 2^30 + 2^30 wraps to a negative long, as ADD.L does
        {"sum wraps", 0, {-32768, -32768, 0}, {-32768, -32768, 0}, 0, 0, {0, 0, 0}, true, 0x80000000u},
        // a count of 16 leaves only the sign: (-1, 0, -1)
        {"shift 16", 16, {-5, 7, -1}, {1, 1, 1}, 0, 0, {0, 0, 0}, true, uint32_t(-2)},
        // the y eye word is not used
        {"camera y only", 0, {0, 5, 0}, {0, 1, 0}, 0, 0, {0, -6, 0}, true, uint32_t(-1)},
    };
    for (const PlaneCase& k : cases) {
        g::set(m, g::unit_shift, k.shift);
        g::set(m, g::object_eye_x, k.eye_x);
        g::set(m, g::object_eye_z, k.eye_z);
        // A large value in the y eye word would shift the sums if the test read it; the expected
        // results leave it out.
        m.write16(g::object_eye_y.addr, 0x7777);
        camera(k.cam[0], k.cam[1], k.cam[2]);
        // D7 enters with a marked high half: a true answer must leave $ABCD0000, while a false one
        // replaces the whole long with 1.
        set_d({k.p[0], k.p[1], k.p[2], k.n[0], k.n[1], k.n[2], 0, int32_t(0xABCD0000u)});
        native::call_c(g::native_32aec);
        EXPECT_EQ(c.d[2], k.d2) << k.what;
        EXPECT_EQ(nzvc(), k.first ? "0100" : "0000") << k.what;
        EXPECT_EQ(c.d[7], k.first ? 0xABCD0000u : 1u) << k.what;
    }
}

// ---- triangle test ----

struct V3 {
    int16_t x, y, z;
};

// The facing sum as the test's own model computes it: edges in 16 bits after the pre-shift,
// products of 16-bit words, the normal's low words, 32-bit sums.
int32_t facing_sum(const V3 v[3], unsigned k) {
    // The sums are done in 64 bits and cut down by these two lambdas, so each wrap happens at a
    // chosen place: w keeps the low 16 bits as a signed word, l the low 32 as a signed long.
    auto w = [](int64_t x) { return int16_t(uint16_t(uint64_t(x))); };
    auto l = [](int64_t x) { return int32_t(uint32_t(uint64_t(x))); };
    const int16_t e1[3] = {w((v[1].x - v[0].x) << k), w((v[1].y - v[0].y) << k), w((v[1].z - v[0].z) << k)};
    const int16_t e2[3] = {w((v[2].x - v[0].x) << k), w((v[2].y - v[0].y) << k), w((v[2].z - v[0].z) << k)};
    // The normal is the cross product of the two edges, each part shifted down by 8 and cut to a
    // word. For the "facing" triangle nz is -10000 >> 8 = -40, and times the first vertex's z of
    // 100 the sum is -4000, so it is true. With a pre-shift of 7 the same part is -640000, whose
    // low word is 15360, and the sign flips.
    const int16_t nx = w(l(int64_t(e1[1]) * e2[2] - int64_t(e2[1]) * e1[2]) >> 8);
    const int16_t ny = w(l(int64_t(e1[2]) * e2[0] - int64_t(e2[2]) * e1[0]) >> 8);
    const int16_t nz = w(l(int64_t(e2[1]) * e1[0] - int64_t(e1[1]) * e2[0]) >> 8);
    // Taking the dot product with the first vertex is enough, since the eye sits at the origin. If
    // that vertex is the origin itself the sum is 0, which reads as false.
    return l(int64_t(nx) * v[0].x + int64_t(ny) * v[0].y + int64_t(nz) * v[0].z);
}

struct TriCase {
    const char* what;
    V3 v[3];
    unsigned pre_shift;
    bool first;
};

TEST_F(Faces, TriangleTestOnThePolygonBuffer) {
    const TriCase cases[] = {
        {"turned away", {{0, 0, 100}, {100, 0, 100}, {0, 100, 100}}, 0, false},
        {"facing", {{0, 0, 100}, {0, 100, 100}, {100, 0, 100}}, 0, true},
        {"edge-on through the eye is false", {{0, 0, 0}, {50, 20, 70}, {-30, 40, 10}}, 0, false},
        {"slanted away", {{-40, 25, 300}, {60, -35, 280}, {10, 90, 350}}, 0, false},
        {"slanted facing", {{-40, 25, 300}, {10, 90, 350}, {60, -35, 280}}, 0, true},
        {"slanted facing, pre-shift 3", {{-40, 25, 300}, {10, 90, 350}, {60, -35, 280}}, 3, true},
        // edges of 100 << 7 = 12800: the normal's product wraps in its low word and turns the answer
        {"turned away, pre-shift 7", {{0, 0, 100}, {100, 0, 100}, {0, 100, 100}}, 7, true},
        {"facing, pre-shift 7", {{0, 0, 100}, {0, 100, 100}, {100, 0, 100}}, 7, false},
        // the products and their sums overflow a long: the wrapped sum is negative
        {"large", {{30000, -30000, 32000}, {-32000, 31000, -30000}, {31000, 32000, -31000}}, 0, true},
        {"large, pre-shift 3", {{30000, -30000, 32000}, {-32000, 31000, -30000}, {31000, 32000, -31000}}, 3, false},
    };
    for (const TriCase& k : cases) {
        // the model's own answer agrees with the table
        ASSERT_EQ(facing_sum(k.v, k.pre_shift) < 0, k.first) << k.what;
        // The buffer holds three words per vertex, so vertices are 6 bytes apart.
        for (int i = 0; i < 3; ++i) {
            m.write16(g::polygon_vertices + 6 * uint32_t(i), uint16_t(k.v[i].x));
            m.write16(g::polygon_vertices + 6 * uint32_t(i) + 2, uint16_t(k.v[i].y));
            m.write16(g::polygon_vertices + 6 * uint32_t(i) + 4, uint16_t(k.v[i].z));
        }
        // The pre-shift sits from bit 7 up; 3 gives $4185. Bits 12 and 13 must stay clear here, or
        // the routine would turn to the stored plane data instead of the buffer.
        const uint16_t test = uint16_t(0x4005 | k.pre_shift << 7);
        c.d[7] = 0x12340000u | test;
        // The test word is needed in A3 as well as in D7. The high halves differ on purpose from a
        // sign-extended word, and the expected answers depend on neither.
        c.a[3] = 0xFFFF0000u | test;
        c.a[2] = 0x55550;
        native::call_c(g::native_32adc);
        // true clears the low word of the sum
        EXPECT_EQ(c.d[7], k.first ? uint32_t(facing_sum(k.v, k.pre_shift)) & 0xFFFF0000u : 1u) << k.what;
        EXPECT_EQ(nzvc(), k.first ? "0100" : "0000") << k.what;
        EXPECT_EQ(c.a[0], 0x6128Cu) << k.what;
        // The buffer path takes no word from the list, so A2 stays put; with bit 12 or 13 set it
        // moves on by 2.
        EXPECT_EQ(c.a[2], 0x55550u) << k.what;
    }
}

TEST_F(Faces, TriangleTestWithBit12Or13UsesStoredPlaneData) {
    // The plane: point (0, 0, 0), normal (0, 0, 1); the eye at z = -5 (negated camera word 5)
    // sees its negative side; the triangle in the buffer would say "turned away".
    m.write32(kFrame - fr::kBase, kModel);
    // Point first, then normal, six words in the order the plane test takes them from D0-D5.
    const uint16_t plane[6] = {0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 6; ++i) m.write16(kModel + 0x40 + 2 * uint32_t(i), plane[i]);
    // The word is relative to the base long stored in the frame, so $40 leads to kModel + $40,
    // which must come back in A0.
    m.write16(natives_kit::kScratch, 0x40);  // the offset word, read at the A2 the caller left
    g::set(m, g::unit_shift, 0);
    g::set(m, g::object_eye_x, 0);
    g::set(m, g::object_eye_z, 0);
    const V3 away[3] = {{0, 0, 100}, {100, 0, 100}, {0, 100, 100}};
    for (int i = 0; i < 3; ++i) {
        m.write16(g::polygon_vertices + 6 * uint32_t(i), uint16_t(away[i].x));
        m.write16(g::polygon_vertices + 6 * uint32_t(i) + 2, uint16_t(away[i].y));
        m.write16(g::polygon_vertices + 6 * uint32_t(i) + 4, uint16_t(away[i].z));
    }
    for (int16_t eye_z : {-5, 5}) {
        // Either bit alone, or both together, selects the stored plane.
        for (uint16_t bits : {0x1000, 0x2000, 0x3000}) {
            camera(0, 0, eye_z);
            // The pre-shift bits are all set too, yet D2 must come out as plain eye_z, so the
            // pre-shift has no part in this path.
            c.d[7] = 0x00070000u | bits | 0x0380;
            c.a[3] = c.d[7] & 0xFFFF;
            c.a[2] = natives_kit::kScratch;
            native::call_c(g::native_32adc);
            EXPECT_EQ(c.a[2], natives_kit::kScratch + 2) << bits;
            EXPECT_EQ(c.a[0], kModel + 0x40) << bits;
            EXPECT_EQ(c.z, eye_z < 0) << bits << " " << eye_z;
            EXPECT_EQ(c.d[2], uint32_t(int32_t(eye_z))) << bits;
        }
    }
}

// ---- extent test ----

struct ExtentCase {
    const char* what;
    uint16_t test;     // D7.w: bits 10-11 the variant, bit 12 inverts
    int16_t eye_word;  // $5AD6A or $5AD6E word (variants 2, 3)
    int32_t height;    // long $5AD70 (variant 1)
    bool first;
    // When the eye value is on the "above" side, D7 takes that value negated, and bit 12 flips
    // only the Z answer. When it is below, D7 is 1, or 0 in its low word if inverted.
    uint32_t d7;
};

TEST_F(Faces, ExtentTestAgainstTheEye) {
    // Mesh shift nibble 1; the point at offset 6: x 40, y 100, z -60 -> 20, 50, -30.
    m.write8(kMesh + 6, 0x31);
    // The offset counts bytes from kMesh + 10, so offset 6 puts the point's three words at kMesh +
    // 16, 18 and 20.
    m.write16(kMesh + 10 + 6, 40);
    m.write16(kMesh + 12 + 6, 100);
    m.write16(kMesh + 14 + 6, uint16_t(-60));
    g::set(m, g::model_mesh, kMesh);
    g::set(m, g::unit_shift, 2);
    // The eye position is shifted left by unit_shift here, whereas the plane test shifts the point
    // right. For x the limit is 20 + 12 = 32: an eye word of -32 negates to 32 and passes, as
    // equality counts, while -31 gives 31 and fails.
    g::set(m, g::object_eye_x, 3);   // << 2 = 12: x 32
    g::set(m, g::object_eye_z, -1);  // << 2 = -4: z -34
    const ExtentCase cases[] = {
        {"height above", 0x0400, 0, -60, true, 60},
        {"height equal is above", 0x0400, 0, -50, true, 50},
        {"height below", 0x0400, 0, -49, false, 1},
        {"height above inverted", 0x1400, 0, -60, false, 60},
        {"height below inverted", 0x1400, 0, -49, true, 0},
        {"x above", 0x0800, -32, 0, true, 32},
        {"x below", 0x0800, -31, 0, false, 1},
        {"x below inverted", 0x1800, -31, 0, true, 0},
        {"z above", 0x0C00, 34, 0, true, uint32_t(-34) & 0xFFFF},
        {"z below", 0x0C00, 35, 0, false, 1},
        {"z above inverted", 0x1C00, 34, 0, false, uint32_t(-34) & 0xFFFF},
        // bits 10-11 clear take the z path
        {"no variant takes z", 0x0000, 34, 0, true, uint32_t(-34) & 0xFFFF},
        {"no variant takes z, below", 0x0000, 35, 0, false, 1},
    };
    for (const ExtentCase& k : cases) {
        const bool x = (k.test & 0x0C00) == 0x0800;
        // The word of the other axis gets 999, so reading the wrong one would spoil the true
        // cases.
        m.write16(g::eye_offset, uint16_t(x ? k.eye_word : 999));
        g::set(m, g::eye_offset_z, x ? 999 : k.eye_word);
        g::set(m, g::eye_offset_vertical, k.height);
        // Only the low word of D0 is the point's offset; the high half is filler.
        c.d[0] = 0xFFFF0006u;
        c.d[7] = 0xBEEF0000u | k.test;
        native::call_c(g::native_32b92);
        EXPECT_EQ(c.z, k.first) << k.what;
        EXPECT_EQ(c.n | c.v | c.c, 0) << k.what;
        const bool variant1 = (k.test & 0x0C00) == 0x0400;
        // The height is negated as a long and so overwrites all of D7, while x and z replace only
        // its low word and leave $BEEF above it. A plain false sets the whole long to 1.
        const uint32_t hi = variant1 || c.d[7] == 1 ? 0 : 0xBEEF0000u;
        EXPECT_EQ(c.d[7], k.d7 == 1 ? 1u : hi | k.d7) << k.what;
        EXPECT_EQ(c.a[0], kMesh) << k.what;
    }
}

// ---- point projection ----

class Projection : public Faces {
protected:
    natives_kit::Recorder* dots[3] = {};
    natives_kit::Recorder* wait = nullptr;
    void SetUp() override {
        Faces::SetUp();
        dots[0] = &kit.record(g::dot_441fc);
        dots[1] = &kit.record(g::dot_44212);
        dots[2] = &kit.record(g::overlay_44276);
        // A result of $77 from the dot routine lets the tests see that the entry puts its own 1 in
        // D0 afterwards.
        for (auto* d : dots) d->results = {0x77};
        wait = &kit.record(g::error_wait_2f216);
        g::set(m, g::view_rows, 180);
        // These seeds separate three outcomes: a stored point, a cleared one ($FFFF in both
        // words), and one never touched, which keeps $1111 and $2222.
        g::set(m, g::point_screen_x, 0x1111);
        g::set(m, g::point_screen_y, 0x2222);
    }
    // Coordinates go in as words under marked high halves. D3 starts with $1234 in its low word,
    // so a test can tell whether the routine had written it before leaving.
    void point(int16_t x, int16_t y, int16_t z) {
        c.d[0] = 0xAAAA0000u | uint16_t(x);
        c.d[1] = 0xBBBB0000u | uint16_t(y);
        c.d[2] = 0xCCCC0000u | uint16_t(z);
        c.d[3] = 0xDDDD1234u;
        c.d[7] = 0x12345678u;
    }
    size_t dot_calls() const { return dots[0]->calls.size() + dots[1]->calls.size() + dots[2]->calls.size(); }
};

struct ProjCase {
    const char* what;
    int16_t x, y, z;
    // The screen words are 159 - x * 160 / z and 90 - y * 90 / z, with the quotient cut towards
    // zero. The remainder stays in the high half because DIVS leaves it there and only the low
    // word is worked on afterwards.
    uint32_t d0, d1;  // (remainder << 16) | screen word
};

TEST_F(Projection, PositionOnlyStoresTheScreenPoint) {
    const ProjCase cases[] = {
        {"centre", 0, 0, 100, 159, 90},
        // 5280 / 100 = 52 r 80: h 212, sx 107; -1530 / 100 = -15 r -30: v 75, sy 105
        {"remainders", 33, -17, 100, (80u << 16) | 107, (0xFFE2u << 16) | 105},
        // 15840 / 100 = 158 r 40: h 318, sx 1
        {"left edge", 99, 0, 100, (40u << 16) | 1, 90},
        // -32768 * 160 / 100 overflows DIVS.W: the dividend $FFB00000 stays, its low word 0
        {"divide overflow", -32768, 0, 100, 0xFFB00000u | 159, 90},
    };
    for (const ProjCase& k : cases) {
        point(k.x, k.y, k.z);
        native::call_c(g::project_4389c);
        EXPECT_EQ(c.d[0], k.d0) << k.what;
        EXPECT_EQ(c.d[1], k.d1) << k.what;
        EXPECT_EQ(g::get(m, g::point_screen_x), k.d0 & 0xFFFF) << k.what;
        EXPECT_EQ(g::get(m, g::point_screen_y), k.d1 & 0xFFFF) << k.what;
        EXPECT_EQ(c.d[3], 0xDDDD0000u | uint16_t(-k.y)) << k.what;
        EXPECT_EQ(c.d[7], 0xFFFFFFFFu) << k.what;
        // Z follows the screen x word, and none of these cases reaches column 0, so each expects
        // "0000".
        EXPECT_EQ(nzvc(), std::string("0") + ((k.d0 & 0xFFFF) == 0 ? "1" : "0") + "00") << k.what;
    }
    EXPECT_EQ(dot_calls(), 0u);
    EXPECT_TRUE(wait->calls.empty());
}

struct OutsideCase {
    const char* what;
    int16_t x, y, z, rows;
    // This shows the order of the tests: x and y are compared with z first, leaving D3 at $1234,
    // then -x and -y are formed in D3 in turn. By the row check it still holds -y, here 99.
    uint16_t d3;  // D3.w as the failed test left it
};

TEST_F(Projection, OutsideTheViewClearsTheScreenPoint) {
    const OutsideCase cases[] = {
        {"x = z", 100, 0, 100, 180, 0x1234},
        {"y = z", 0, 100, 100, 180, 0x1234},
        {"-x = z", -100, 0, 100, 180, 100},
        {"-y = z", 0, -100, 100, 180, 100},
        // y = -99 at z = 100: -8910 / 100 = -89, v 1, sy 179
        {"one row below view_rows", 0, -99, 100, 178, 99},
    };
    for (const OutsideCase& k : cases) {
        g::set(m, g::view_rows, k.rows);
        point(k.x, k.y, k.z);
        native::call_c(g::project_438b4);
        EXPECT_EQ(c.d[0], 0u) << k.what;
        EXPECT_EQ(nzvc(), "0100") << k.what;
        EXPECT_EQ(c.d[3] & 0xFFFF, k.d3) << k.what;
        EXPECT_EQ(g::get(m, g::point_screen_x), 0xFFFF) << k.what;
        EXPECT_EQ(g::get(m, g::point_screen_y), 0xFFFF) << k.what;
    }
    EXPECT_EQ(dot_calls(), 0u);
    // The row exactly at view_rows is drawn.
    g::set(m, g::view_rows, 179);
    // The same point as the last case above, on row 179: a limit of 178 rejects it and 179 lets it
    // through, so the comparison includes the limit.
    point(0, -99, 100);
    native::call_c(g::project_438b4);
    EXPECT_EQ(c.d[0], 1u);
    EXPECT_EQ(g::get(m, g::point_screen_y), 179);
    EXPECT_EQ(dots[0]->calls.size(), 1u);
}

TEST_F(Projection, BehindTheViewerIsError27) {
    for (int16_t z : {0, -5}) {
        // Reset on each pass, so that the second z has to raise the error by itself.
        g::set(m, g::game_error, 0);
        // In 16 bits -32768 is its own negation, so both x and -x stay below z even when z is 0 or
        // -5. Any other value would be at or above z on one side and leave as outside the view
        // before the error.
        point(-32768, -32768, z);
        native::call_c(g::project_438b0);
        EXPECT_EQ(g::get(m, g::game_error), 27) << z;
        EXPECT_EQ(c.d[0], 0u);
        EXPECT_EQ(nzvc(), "0100");
        // Unlike a point outside the view, the error leaves the stored screen point as it was.
        EXPECT_EQ(g::get(m, g::point_screen_x), 0x1111);
    }
    EXPECT_EQ(wait->calls.size(), 2u);
    EXPECT_EQ(dot_calls(), 0u);
}

TEST_F(Projection, KindChoosesTheDotRoutine) {
    const struct {
        uint32_t entry;
        int dot;
    } cases[] = {{g::project_438b4, 0}, {g::project_438b0, 1}, {g::project_438ac, 2}};
    for (const auto& k : cases) {
        const size_t before = dots[k.dot]->calls.size();
        point(33, -17, 100);
        // All four flags start set, so the "0000" expected afterwards must come from the entry.
        c.n = 1, c.z = 1, c.v = 1, c.c = 1;
        native::call_c(k.entry);
        // Must stop the test on failure, since back() below needs a recorded call.
        ASSERT_EQ(dots[k.dot]->calls.size(), before + 1) << k.dot;
        const natives_kit::Call& call = dots[k.dot]->calls.back();
        EXPECT_EQ(call.regs.d[0], (80u << 16) | 107);
        EXPECT_EQ(call.regs.d[1], (0xFFE2u << 16) | 105);
        EXPECT_EQ(call.regs.d[7], 0xFFFF0000u);  // the kind counted up to 0 in the low word
        EXPECT_EQ(g::get(m, g::point_screen_x), 107);
        EXPECT_EQ(g::get(m, g::point_screen_y), 105);
        EXPECT_EQ(c.d[0], 1u);
        EXPECT_EQ(nzvc(), "0000");
    }
    EXPECT_EQ(dot_calls(), 3u);
}

TEST_F(Projection, ShiftAndFourthKindEntriesRunTheGamesBody) {
    auto& body = kit.record(g::project_body_438b6);
    body.action = [this](const natives_kit::Call&) {
        c.d[3] = 0x33;
        c.n = 1, c.z = 0, c.v = 1, c.c = 0;
    };
    body.results = {0x99};
    g::set(m, g::unit_shift, 3);
    point(1, 2, 50);
    native::call_c(g::project_438a0);
    // The point is loaded again because the first call came back with D0 and D3 overwritten.
    point(1, 2, 50);
    native::call_c(g::project_438a8);
    ASSERT_EQ(body.calls.size(), 2u);
    // The first entry puts unit_shift into the low word of D7 and keeps the high half; the second
    // loads the whole long with -4.
    EXPECT_EQ(body.calls[0].regs.d[7], 0x12340003u);
    EXPECT_EQ(body.calls[1].regs.d[7], 0xFFFFFFFCu);
    EXPECT_EQ(body.calls[1].regs.d[0], 0xAAAA0001u);
    EXPECT_EQ(c.d[0], 0x99u);
    EXPECT_EQ(c.d[3], 0x33u);
    EXPECT_EQ(nzvc(), "1010");
    EXPECT_EQ(dot_calls(), 0u);
}

}  // namespace
