// The OpenGL renderer's primitive capture against a fake OpenGL, which needs no drawing at all:
// fans, near-plane clipping, discs, object units, and the water triangulation. The renderer's
// state lives for the process, so every test sets up again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "amiga/machine.h"
#include "native/game.h"
#include "remaster/glr.h"
#include "remaster/glr_gl.h"
#include "remaster/glr_state.h"
#include "remaster/hires.h"
#include "remaster/remaster.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/terrain_image.h"
#include "tests/remaster/glr_fake.h"

using namespace glr_fake_test;

// ---- capture -----------------------------------------------------------------------------------

TEST_F(Fake, AFortyPointPolygonInFrontIsOneFanOfThirtyEightTriangles) {
    ASSERT_TRUE(ready_);
    int16_t pts[40][3];
    // A circle of radius 500 at z 1000, well beyond the near plane at 64, so clipping leaves all
    // forty points as they are.
    for (int i = 0; i < 40; ++i) {
        const double a = i * 2 * 3.14159265358979 / 40;
        pts[i][0] = int16_t(std::lround(500 * std::cos(a)));
        pts[i][1] = int16_t(std::lround(500 * std::sin(a)));
        pts[i][2] = 1000;
    }
    glr::scene_begin();
    // Nothing is captured until an object is open, so this has to come before the first note_poly.
    glr::begin_object(kNearMesh, 0, false);
    glr::note_poly(pts, 40, 0, {});
    ASSERT_EQ(st().prims.size(), 1u);
    const glr::State::Prim& p = st().prims[0];
    EXPECT_EQ(p.mode, 4u);
    EXPECT_EQ(p.first, 0);
    // A fan over n points has n - 2 triangles: 40 - 2 = 38, times three corners is 114 vertices.
    // Mode 4 is GL_TRIANGLES, so the corners are stored in full, three floats each.
    EXPECT_EQ(p.count, 114);
    ASSERT_EQ(st().verts.size(), 114u * 3);
    // Fanned from the first point: every triangle starts with it.
    for (int t = 0; t < 38; ++t) {
        // Nine floats make a triangle, so 9t is the x of its first corner, and 3 and 6 further on
        // are the x of the other two.
        EXPECT_EQ(st().verts[size_t(9 * t)], 500.0f);
        EXPECT_EQ(st().verts[size_t(9 * t + 3)], float(pts[t + 1][0]));
        EXPECT_EQ(st().verts[size_t(9 * t + 6)], float(pts[t + 2][0]));
    }
}

TEST_F(Fake, PolygonsLinesAndPointsAreClippedAtTheNearPlane) {
    ASSERT_TRUE(ready_);
    glr::scene_begin();
    glr::begin_object(kNearMesh, 0, false);
    // The edges from z 32 to z 128 cross the plane at 64 a third of the way along, at (33.3, 0)
    // and (0, 33.3). With the two corners in front that makes four points.
    const int16_t one_behind[3][3] = {{0, 0, 32}, {100, 0, 128}, {0, 100, 128}};
    glr::note_poly(one_behind, 3, 0, {});
    ASSERT_EQ(st().prims.size(), 1u);
    EXPECT_EQ(st().prims[0].count, 6);  // a quadrilateral: two triangles
    // Only the third corner is in front; it and the crossings on its two edges make a single
    // triangle.
    const int16_t two_behind[3][3] = {{0, 0, 32}, {100, 0, 32}, {0, 100, 128}};
    glr::note_poly(two_behind, 3, 0, {});
    ASSERT_EQ(st().prims.size(), 2u);
    EXPECT_EQ(st().prims[1].count, 3);
    int at_plane = 0;
    // The first polygon took six vertices, so this one's start at 6, and + 2 picks the z.
    for (int k = 0; k < 3; ++k) at_plane += st().verts[size_t(3 * (6 + k) + 2)] == 64.0f;
    EXPECT_EQ(at_plane, 2);
    const int16_t behind[3][3] = {{0, 0, 10}, {100, 0, 63}, {0, 100, 1}};
    glr::note_poly(behind, 3, 0, {});
    EXPECT_EQ(st().prims.size(), 2u);
    // A polygon clipped away entirely must not use up an index, since the depth bias of later
    // primitives is derived from it.
    EXPECT_EQ(st().prim_index, 2);  // nothing recorded, the counter unmoved
    // Line from z 0 to z 128: the midpoint to the far end.
    const double a[3] = {0, 10, 0}, b[3] = {40, 10, 128};
    glr::note_line(a, b, {});
    ASSERT_EQ(st().prims.size(), 3u);
    const glr::State::Prim& line = st().prims[2];
    EXPECT_EQ(line.mode, 1u);
    EXPECT_EQ(line.count, 2);
    const float* v = &st().verts[size_t(3 * line.first)];
    EXPECT_EQ(v[0], 20.0f);
    EXPECT_EQ(v[2], 64.0f);
    EXPECT_EQ(v[3], 40.0f);
    EXPECT_EQ(v[5], 128.0f);
    const double c[3] = {0, 0, 10}, d[3] = {5, 0, 20};
    glr::note_line(c, d, {});
    EXPECT_EQ(st().prims.size(), 3u);
    // Points at z 64 and 63.99; the dot is lowered by z / 90.
    const double p64[3] = {3, 9, 64}, p63[3] = {3, 9, 63.99};
    // The plane itself counts as in front: 63.99 is dropped, 64 is kept.
    glr::note_point(p63, 0, 0, {});
    EXPECT_EQ(st().prims.size(), 3u);
    glr::note_point(p64, 0, 0, {});
    ASSERT_EQ(st().prims.size(), 4u);
    EXPECT_EQ(st().prims[3].mode, 0u);
    EXPECT_EQ(st().prims[3].size, 1.0f);
    // The expected height is worked out in double and narrowed once, as the exact comparison
    // needs: 9 - 0.711 = 8.289.
    EXPECT_EQ(st().verts[size_t(3 * st().prims[3].first + 1)], float(9 - 64 / 90.0));
    glr::note_point(p64, 2, 5, {});
    EXPECT_EQ(st().prims[4].size, 2.0f);
}

TEST(FakeClip, OpenAndClosedLists) {
    using L = std::vector<glr::P3>;
    // The list is clipped in place, and a lone point has no edge to cut, so it is either kept or
    // removed.
    L single{{1, 2, 64}};
    glr::clip_near(single, false);
    EXPECT_EQ(single.size(), 1u);
    L single_behind{{1, 2, 63}};
    glr::clip_near(single_behind, false);
    EXPECT_TRUE(single_behind.empty());
    // Open: out, in, out gives two crossings around the inner point.
    L open{{0, 0, 0}, {0, 0, 128}, {0, 0, 0}};
    glr::clip_near(open, false);
    ASSERT_EQ(open.size(), 3u);
    EXPECT_EQ(open[0].z, 64);
    EXPECT_EQ(open[1].z, 128);
    EXPECT_EQ(open[2].z, 64);
    // Closed, the same three: the closing edge from the last to the first adds nothing more.
    L closed{{0, 0, 0}, {0, 0, 128}, {0, 0, 0}};
    glr::clip_near(closed, true);
    EXPECT_EQ(closed.size(), 3u);
    // A closed list joins its last point to its first; an empty one has neither and must come back
    // empty.
    L empty;
    glr::clip_near(empty, true);
    EXPECT_TRUE(empty.empty());
}

TEST_F(Fake, ADiscIsTwentyFourTrianglesWithTheRadiiOfItsPixelSize) {
    ASSERT_TRUE(ready_);
    glr::scene_begin();
    glr::begin_object(kNearMesh, 0, false);
    const double p[3] = {10, 20, 320};
    glr::note_point(p, 3, 2, {});
    ASSERT_EQ(st().prims.size(), 1u);
    EXPECT_EQ(st().prims[0].mode, 4u);
    EXPECT_EQ(st().prims[0].count, 72);
    // The centre is lowered by z / 90 just as a small dot is: 20 - 3.556 = 16.444.
    const float cy = float(20 - 320 / 90.0);
    double max_dx = 0, max_dy = 0;
    for (int i = 0; i < 72; ++i) {
        const float* v = &st().verts[size_t(3 * i)];
        EXPECT_EQ(v[2], 320.0f);
        // Each triangle begins with the centre, and its other two corners lie on the rim.
        if (i % 3 == 0) {
            EXPECT_EQ(v[0], 10.0f);
            EXPECT_EQ(v[1], cy);
        }
        max_dx = std::max(max_dx, std::abs(double(v[0]) - 10));
        max_dy = std::max(max_dy, std::abs(double(v[1]) - cy));
    }
    // The upright radius is 2 * 320 / 90 = 7.1111, larger than the 4 across, so the disc is an
    // ellipse in these coordinates. The second tolerance is wider because the expected value is
    // itself rounded.
    EXPECT_NEAR(max_dx, 4.0, 1e-5);
    EXPECT_NEAR(max_dy, 7.1111, 1e-3);
}

TEST_F(Fake, ObjectsSetTheUnitTheGroundPassAndTheBias) {
    ASSERT_TRUE(ready_);
    const int16_t tri[3][3] = {{1, 2, 100}, {3, 4, 100}, {5, 6, 100}};
    glr::scene_begin();
    // Before any object: dropped.
    const double a[3] = {0, 0, 100}, b[3] = {1, 1, 100};
    glr::note_line(a, b, {});
    glr::note_poly(tri, 3, 0, {});
    EXPECT_TRUE(st().prims.empty());
    // A near object: unit 2^(unit_shift - [A6-6] + 8) = 2^(3 - 9 + 8) = 4; shift 1 doubles it.
    set_units(3, 9, 0);
    glr::begin_object(kNearMesh, 0, false);
    EXPECT_FALSE(st().ground);
    glr::note_poly(tri, 3, 1, {});
    // The first corner (1, 2, 100) times 4 * 2 = 8.
    EXPECT_EQ(st().verts[0], 8.0f);
    EXPECT_EQ(st().verts[2], 800.0f);
    // Three more polygons bring the object to four; the last has index 3, and each index adds 2e-6
    // of bias.
    for (int i = 0; i < 3; ++i) glr::note_poly(tri, 3, 0, {});
    EXPECT_FLOAT_EQ(st().prims[3].bias, 6e-6f);
    EXPECT_EQ(st().prims[3].bias, float(float(3) * 2e-6));
    // A near object whose mesh byte says ground; a far one always is, its unit 2^([A6-8] + 8).
    glr::begin_object(kGroundMesh, 0, false);
    EXPECT_TRUE(st().ground);
    // Opening an object restarts the primitive counter, so bias is counted within an object and
    // not across the scene.
    EXPECT_EQ(st().prim_index, 0);
    set_units(3, 9, -7);
    // The mesh is the near one again, so it is the far flag alone that makes this object ground.
    glr::begin_object(kNearMesh, 0, true);
    EXPECT_TRUE(st().ground);
    glr::note_poly(tri, 3, 0, {});
    EXPECT_EQ(st().prims.back().bias, 0.0f);
    EXPECT_TRUE(st().prims.back().ground);
    // The unit is 2^(-7 + 8) = 2, so z 100 becomes 200.
    EXPECT_EQ(st().verts[size_t(3 * st().prims.back().first + 2)], 200.0f);
    EXPECT_EQ(st().object_index, 2);
    // A plane copy is never captured.
    glr::Ops copy;
    copy.plane_copy = 1;
    // The far object is still open here, so an unchanged count comes from plane_copy and not from
    // a missing object.
    const size_t n = st().prims.size();
    glr::note_poly(tri, 3, 0, copy);
    glr::note_line(a, b, copy);
    glr::note_point(a, 0, 0, copy);
    EXPECT_EQ(st().prims.size(), n);
    // Disabled: nothing.
    glr::set_enabled(false);
    glr::note_poly(tri, 3, 0, {});
    glr::set_enabled(true);
    EXPECT_EQ(st().prims.size(), n);
    // Fewer than three points.
    glr::note_poly(tri, 2, 0, {});
    EXPECT_EQ(st().prims.size(), n);
}

// ---- water triangulation -----------------------------------------------------------------------

namespace {

using Pts = std::vector<std::pair<double, double>>;

std::vector<glr::State::WaterTri> tris(const Pts& p, int32_t level = 0) {
    std::vector<glr::State::WaterTri> out;
    glr::triangulate(p, level, out);
    return out;
}

// Signed area, half the cross product of two edges: positive when the corners run
// counter-clockwise with x to the right and z up. (0,0), (10,0), (10,10) gives 50, and the reverse
// order -50.
double area(const glr::State::WaterTri& t) {
    return 0.5 * ((t.x[1] - t.x[0]) * (t.z[2] - t.z[0]) - (t.z[1] - t.z[0]) * (t.x[2] - t.x[0]));
}

// The shoelace sum, with the modulus joining the last point to the first. The absolute value makes
// the winding irrelevant; the 10 by 10 square sums to 200 and gives 100.
double polygon_area(const Pts& p) {
    double s = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const auto& a = p[i];
        const auto& b = p[(i + 1) % p.size()];
        s += a.first * b.second - a.second * b.first;
    }
    return std::abs(s) / 2;
}

}  // namespace

TEST(FakeWater, ThePartsCases) {
    const Pts ccw = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const Pts cw = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    EXPECT_EQ(tris(ccw).size(), 2u);
    const auto r = tris(cw);
    ASSERT_EQ(r.size(), 2u);
    // Clockwise input still gives triangles of positive area, so the output winding doesn't depend
    // on the input's.
    for (const auto& t : r) EXPECT_GT(area(t), 0);
    Pts repeated = ccw;
    // A closing point equal to the first is ignored: the same triangles must come out in the same
    // order.
    repeated.push_back(ccw[0]);
    const auto a = tris(ccw), b = tris(repeated);
    ASSERT_EQ(b.size(), a.size());
    for (size_t i = 0; i < a.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(a[i].x[k], b[i].x[k]);
            EXPECT_EQ(a[i].z[k], b[i].z[k]);
        }
    EXPECT_EQ(tris({{0, 0}, {0, 0}, {10, 0}, {10, 10}}).size(), 1u);
    // Three distinct points on one line still give a triangle, of zero area, so users of the
    // result must accept degenerate ones.
    const auto line = tris({{0, 0}, {5, 5}, {10, 10}});
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(area(line[0]), 0);
    EXPECT_TRUE(tris({{0, 0}, {5, 5}}).empty());
    // What counts is distinct points: these three collapse to one, too few for a triangle.
    EXPECT_TRUE(tris({{3, 3}, {3, 3}, {3, 3}}).empty());
    EXPECT_TRUE(tris({}).empty());
    // An L: the notch at (5..10, 5..10) stays uncovered.
    const Pts l = {{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}};
    const auto lt = tris(l, 40);
    ASSERT_EQ(lt.size(), 4u);
    double sum = 0;
    for (const auto& t : lt) {
        EXPECT_EQ(t.level, 40);
        EXPECT_GT(area(t), 0);
        sum += area(t);
        const double cx = (t.x[0] + t.x[1] + t.x[2]) / 3, cz = (t.z[0] + t.z[1] + t.z[2]) / 3;
        // A triangle centred in the notch would cover part of it. The area alone, 100 - 25 = 75,
        // could not tell where the triangles lie.
        EXPECT_FALSE(cx > 5 && cz > 5) << cx << "," << cz;
    }
    EXPECT_EQ(sum, 75);
}

TEST(FakeWater, StarShapedPolygonsAreCoveredExactly) {
    // A fixed seed gives the same polygons on each run. Dropping the low 8 bits leaves 24, so
    // dividing by 2^24 gives a value from 0 up to but not including 1.
    uint32_t seed = 12345;
    auto rnd = [&] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24);
    };
    for (int trial = 0; trial < 300; ++trial) {
        // Corner counts run from 3 to 18.
        const int n = 3 + trial % 16;
        Pts p;
        for (int i = 0; i < n; ++i) {
            // Each corner keeps to the middle 0.2 to 0.8 of its own slot, so neighbours are at
            // least 0.4 of a slot apart, 8 degrees at n = 18. With radii of 100 or more, rounding
            // can't merge or reorder them.
            const double a = (i + 0.2 + 0.6 * rnd()) * 2 * 3.14159265358979 / n;
            const double r = 100 + 900 * rnd();
            p.emplace_back(std::round(r * std::cos(a)), std::round(r * std::sin(a)));
        }
        // Odd trials run clockwise, so both windings are covered.
        if (trial % 2) std::reverse(p.begin(), p.end());
        const auto t = tris(p);
        double sum = 0;
        // Absolute values keep a flipped triangle from cancelling an overlap in the sum.
        for (const auto& tri : t) sum += std::abs(area(tri));
        EXPECT_NEAR(sum, polygon_area(p), 1e-6 * polygon_area(p) + 1e-9) << "trial " << trial;
        // A simple polygon of n corners splits into n - 2 triangles; fewer are accepted as long as
        // the area matches.
        EXPECT_LE(t.size(), size_t(n - 2));
    }
}
