// The model rasteriser: framing, thickness, colours, pass order and outlines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "mesh_viewer/model.h"

using mesh_viewer::Lod;
using mesh_viewer::Prim;
using mesh_viewer::Vec3;

namespace {

// Each index its own colour, so a pixel names the index that drew it.
const uint16_t kIndexPalette[16] = {0x000, 0x001, 0x002, 0x003, 0x004, 0x005, 0x006, 0x007,
                                    0x008, 0x009, 0x00A, 0x00B, 0x00C, 0x00D, 0x00E, 0x00F};
// Palette entry i is the colour $00i, and widening a 4-bit channel multiplies it by 17, so index 5
// becomes 0xFF000055: opaque, with only blue set.
uint32_t index_pixel(int i) { return 0xFF000000u | uint32_t(i * 17); }

// The default mask of 15 and no XOR bits make a full primitive; another mask or a set XOR bit
// moves a polygon into the later, partial pass.
Prim prim(Prim::Kind kind, std::vector<Vec3> points, uint8_t colour = 1, uint8_t mask = 15, uint8_t xr = 0) {
    Prim p;
    p.kind = kind;
    p.points = std::move(points);
    p.colour = colour;
    p.mask = mask;
    p.xor_bits = xr;
    return p;
}

// Pixels lie row by row and start at 0, which is no opaque colour. Reading a pixel does no range
// check, so x and y must lie inside the picture.
struct Picture {
    int w, h;
    std::vector<uint32_t> px;
    Picture(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * size_t(h_), 0) {}
    uint32_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
    // The bounding box of every pixel that differs from the background at (0, 0).
    void box(int& x0, int& y0, int& x1, int& y1) const {
        // The box starts inside out, so the first differing pixel sets all four sides; with none,
        // x1 and y1 stay at -1. The shape must leave the corner (0, 0) uncovered, since that pixel
        // stands for the background.
        x0 = w, y0 = h, x1 = -1, y1 = -1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (at(x, y) != at(0, 0)) {
                    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                }
    }
    int count(uint32_t c) const { return int(std::count(px.begin(), px.end(), c)); }
};

Lod lod_of(std::vector<Prim> prims) {
    Lod l;
    l.prims = std::move(prims);
    return l;
}

}  // namespace

TEST(Raster, AnEmptyLevelIsTheBackgroundOfPaletteEntryFive) {
    Picture p(64, 48);
    mesh_viewer::render_model(p.px, p.w, p.h, Lod{}, 0.7f, 0.45f, 1.0f, true, mesh_viewer::kFlightPalette);
    EXPECT_EQ(p.count(0xFF444477u), 64 * 48);
}

TEST(Raster, ALoneDotIsASquareAtTheCentreGrowingWithThePictureSize) {
    struct Case {
        int w, h, x0, y0, side;
    };
    // A lone point is its own box centre, so it projects to the picture's middle whatever its
    // position or the angles. The side is 2t + 3, with t = 1 up to a shorter picture side of 599
    // and side / 300 above: 1200 gives t = 4, side 11, starting at 600 - 5 = 595.
    for (const Case& c : {Case{480, 360, 238, 178, 5}, Case{1200, 1200, 595, 595, 11}, Case{600, 600, 297, 297, 7}}) {
        Picture p(c.w, c.h);
        mesh_viewer::render_model(p.px, p.w, p.h, lod_of({prim(Prim::Kind::Dot, {{50, -20, 300}})}), 0.7f, 0.45f, 1.0f,
                                  false, kIndexPalette);
        int x0, y0, x1, y1;
        p.box(x0, y0, x1, y1);
        EXPECT_EQ(x0, c.x0) << c.w;
        EXPECT_EQ(y0, c.y0) << c.w;
        EXPECT_EQ(x1 - x0 + 1, c.side) << c.w;
        EXPECT_EQ(y1 - y0 + 1, c.side) << c.w;
        // The count of coloured pixels equals the area of the box, so the square has no holes.
        EXPECT_EQ(p.count(index_pixel(1)), c.side * c.side) << c.w;
    }
}

TEST(Raster, TheColourIndexCountsUnwrittenPlaneTwoAndTheXorBits) {
    struct Case {
        uint8_t colour, mask, xr;
        int index;
    };
    // Bit 4 is set first when the mask lacks it or the XOR bits hold it, then the XOR applies.
    // Colour 1 with mask 3 gives 1 | 4 = 5; colour 5 with XOR 5 gives 5 ^ 5 = 0.
    for (const Case& c :
         {Case{2, 15, 0, 2}, Case{1, 3, 0, 5}, Case{0, 15, 8, 8}, Case{5, 15, 5, 0}, Case{0, 11, 0, 4}}) {
        Picture p(100, 100);
        mesh_viewer::render_model(p.px, p.w, p.h, lod_of({prim(Prim::Kind::Dot, {{0, 0, 0}}, c.colour, c.mask, c.xr)}),
                                  0, 0, 1, false, kIndexPalette);
        EXPECT_EQ(p.at(50, 50), index_pixel(c.index)) << int(c.colour) << " " << int(c.mask) << " " << int(c.xr);
    }
}

TEST(Raster, PlaneMaskedPolygonsWinOverCoplanarFullOnes) {
    const std::vector<Vec3> square = {{-100, -100, 0}, {100, -100, 0}, {100, 100, 0}, {-100, 100, 0}};
    // The partial polygon first in the list, the full one later: pass order decides, not list order.
    Picture p(200, 200);
    mesh_viewer::render_model(p.px, p.w, p.h,
                              lod_of({prim(Prim::Kind::Polygon, square, 1, 3), prim(Prim::Kind::Polygon, square, 2)}),
                              0, 0, 1, false, kIndexPalette);
    // Mask 3 lacks bit 4, so colour 1 shows as index 5. The partial polygon also gets a small pull
    // towards the camera, which puts it in front of the full one at the same depth.
    EXPECT_EQ(p.at(100, 100), index_pixel(5));
    EXPECT_EQ(p.count(index_pixel(2)), 0);
    // Two full ones at one depth: the later wins.
    mesh_viewer::render_model(p.px, p.w, p.h,
                              lod_of({prim(Prim::Kind::Polygon, square, 1), prim(Prim::Kind::Polygon, square, 2)}), 0,
                              0, 1, false, kIndexPalette);
    // The depth test lets an equal depth through, so the second square replaces the first
    // everywhere.
    EXPECT_EQ(p.at(100, 100), index_pixel(2));
}

TEST(Raster, ShortPolygonsFillNothingButShowTheirOutline) {
    const std::vector<Vec3> two = {{-100, 0, 0}, {100, 0, 0}};
    // An outline takes 136/256 of each channel. Index 2 has blue 34, and 34 x 136 >> 8 = 18; red
    // and green are 0, so one term is enough.
    const uint32_t dark = 0xFF000000u | uint32_t((2 * 17 * 136) >> 8);
    for (bool outline : {false, true}) {
        Picture p(200, 200);
        mesh_viewer::render_model(p.px, p.w, p.h, lod_of({prim(Prim::Kind::Polygon, two, 2)}), 0, 0, 1, outline,
                                  kIndexPalette);
        EXPECT_EQ(p.count(index_pixel(2)), 0);
        if (!outline) {
            EXPECT_EQ(p.count(dark), 0);
            continue;
        }
        // The ends project 100 x 1.2 x 200 / 300 = 80 pixels either side of the centre (in float,
        // the left end truncates to 19 or 20): one unbroken run on the centre row.
        int x0 = -1, x1 = -1;
        for (int x = 0; x < 200; ++x)
            if (p.at(x, 100) == dark) {
                if (x0 < 0) x0 = x;
                x1 = x;
            }
        // A gap in the run would lower the count and a dark pixel on another row would raise it.
        // At 200 pixels the outline is one pixel thick.
        EXPECT_EQ(p.count(dark), x1 - x0 + 1);
        EXPECT_TRUE(x0 == 19 || x0 == 20) << x0;
        EXPECT_EQ(x1, 180);
    }
    // With a single point the outline runs from the point to itself, so all its samples fall on
    // one pixel.
    Picture one(200, 200);
    mesh_viewer::render_model(one.px, one.w, one.h, lod_of({prim(Prim::Kind::Polygon, {{0, 0, 0}}, 2)}), 0, 0, 1, true,
                              kIndexPalette);
    EXPECT_EQ(one.count(dark), 1);
}

TEST(Raster, ASquareFacingTheCameraCoversThePixelCentresOfItsProjection) {
    // Odd sizes put the picture's middle on a pixel centre, so the distances below are whole
    // numbers. The extent is about 65.9, which covers 131 x 131 = 17161 pixels.
    const int w = 301, h = 233;
    const float half = 100;
    Picture p(w, h);
    mesh_viewer::render_model(
        p.px, p.w, p.h,
        lod_of({prim(Prim::Kind::Polygon, {{-100, -100, 0}, {100, -100, 0}, {100, 100, 0}, {-100, 100, 0}}, 3)}), 0, 0,
        1, false, kIndexPalette);
    // The tiny model: radius sqrt(2) x 100, the camera 3R away, focal length 1.2 x min(w, h).
    const float r = std::sqrt(2.0f) * half;
    const float extent = half * 1.2f * float(std::min(w, h)) / (3 * r);
    int differ = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float dx = std::fabs(float(x) + 0.5f - float(w) / 2), dy = std::fabs(float(y) + 0.5f - float(h) / 2);
            // A pixel centre this close to the border could fall on either side through float
            // rounding, so it isn't judged.
            if (std::fabs(dx - extent) < 0.01f || std::fabs(dy - extent) < 0.01f) continue;
            const bool inside = dx <= extent && dy <= extent;
            // Counts both kinds of error: a pixel missing inside the square and one drawn outside
            // it.
            differ += (p.at(x, y) == index_pixel(3)) != inside;
        }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(p.count(index_pixel(3)), 4000);
}

namespace {

// The rasteriser in its plainest form: every pixel of every triangle's box tested, one plot per
// pixel. The real one scans less and must draw the very same pixels.
void reference_render(std::vector<uint32_t>& px, int w, int h, const Lod& lod, float yaw, float pitch, float zoom,
                      bool outline, const uint16_t* palette) {
    // Each 4-bit channel is widened by 17, so 15 reaches 255: $447 becomes 0xFF444477.
    auto to_pixel = [](uint16_t c) {
        return 0xFF000000u | uint32_t((c >> 8) & 15) * 17 << 16 | uint32_t((c >> 4) & 15) * 17 << 8 |
               uint32_t(c & 15) * 17;
    };
    // Converting a float beyond the range of int is undefined in C++, so the value is clamped
    // first to a range that int holds.
    auto to_int = [](float v) { return int(std::clamp(v, -1e9f, 1e9f)); };
    std::fill(px.begin(), px.end(), to_pixel(palette[5]));
    // Without points the box would stay inside out and give a meaningless centre.
    if (lod.prims.empty()) return;
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (const Prim& p : lod.prims)
        for (const Vec3& v : p.points) {
            const float c[3] = {float(v.x), float(v.y), float(v.z)};
            for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], c[i]), hi[i] = std::max(hi[i], c[i]);
        }
    float ce[3];
    for (int i = 0; i < 3; ++i) ce[i] = (lo[i] + hi[i]) * 0.5f;
    // The floor of 1 keeps the camera distance and the near limit above zero for a level whose
    // points all coincide.
    float radius = 1.0f;
    for (const Prim& p : lod.prims)
        for (const Vec3& v : p.points) {
            const float dx = float(v.x) - ce[0], dy = float(v.y) - ce[1], dz = float(v.z) - ce[2];
            // The length is taken on components divided by the largest, so no square exceeds 1.
            // For (30, 40, 0): 40 x sqrt(0.75 x 0.75 + 1) = 50. A point on the centre is skipped,
            // as it would divide by zero.
            const float m = std::max({std::fabs(dx), std::fabs(dy), std::fabs(dz)});
            if (m == 0) continue;
            const float a = dx / m, b = dy / m, c = dz / m;
            radius = std::max(radius, m * std::sqrt(a * a + b * b + c * c));
        }
    std::vector<float> depth(size_t(w) * size_t(h), 1e30f);
    const float sp = std::sin(pitch), cp = std::cos(pitch), sy = std::sin(yaw), cy = std::cos(yaw);
    const int s = std::min(w, h);
    // All points lie within one radius of the centre, so their depths run from about 2 to 4 radii.
    // Zoom scales the focal length and leaves the camera where it is.
    const float dist = 3.0f * radius, focal = 1.2f * float(s) * zoom, near_limit = 0.05f * radius;
    const int t = s <= 599 ? 1 : s / 300;
    struct Scr {
        float x, y, z;
    };
    auto project = [&](const Vec3& p) {
        const float dx = float(p.x) - ce[0], dy = float(p.y) - ce[1], dz = float(p.z) - ce[2];
        // Yaw turns x and z first, then pitch turns y and the new z. The order matters, as does
        // the minus on y below: model y goes up while picture rows go down.
        const float x1 = dx * cy - dz * sy, z1 = dz * cy + dx * sy;
        const float y1 = dy * cp - z1 * sp, z2 = dy * sp + z1 * cp;
        float d = z2 + dist;
        if (d < near_limit) d = near_limit;
        return Scr{float(w) / 2 + x1 * focal / d, float(h) / 2 - y1 * focal / d, d};
    };
    auto plot = [&](int x, int y, float z, uint32_t c) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        float& d = depth[size_t(y) * size_t(w) + size_t(x)];
        // Smaller depth is nearer. An equal depth passes, so among coplanar shapes the last one
        // drawn stays; written this way round, the test also rejects a depth that is not a number.
        if (!(z <= d)) return;
        d = z;
        px[size_t(y) * size_t(w) + size_t(x)] = c;
    };
    auto block = [&](int bx, int by, int a, int b, float z, uint32_t c) {
        for (int y = by + a; y <= by + b; ++y)
            for (int x = bx + a; x <= bx + b; ++x) plot(x, y, z, c);
    };
    // Steps are at least one, so the division is sound, and neighbouring samples lie less than a
    // pixel apart, so the line has no gaps. The depth is pulled forward by 0.01 radius to keep an
    // outline visible on its own face.
    auto edge = [&](const Scr& a, const Scr& b, uint32_t c) {
        const float ddx = b.x - a.x, ddy = b.y - a.y;
        const int steps = to_int(std::max(std::fabs(ddx), std::fabs(ddy))) + 1;
        for (int k = 0; k <= steps; ++k) {
            const float u = float(k) / float(steps);
            block(to_int(ddx * u + a.x), to_int(ddy * u + a.y), 0, t - 1, a.z + (b.z - a.z) * u - 0.01f * radius, c);
        }
    };
    auto triangle = [&](const Scr& p0, const Scr& p1, const Scr& p2, uint32_t c) {
        const float x0 = p0.x, y0 = p0.y, x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y;
        // Twice the signed area. Dividing the weights by it cancels the sign, so both windings are
        // filled; a triangle of almost no area is dropped before that division.
        const float area = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0);
        if (std::fabs(area) < 1e-6f) return;
        const int r0 = std::max(0, to_int(std::floor(std::min({y0, y1, y2}))));
        const int r1 = std::min(h - 1, to_int(std::ceil(std::max({y0, y1, y2}))));
        const int c0 = std::max(0, to_int(std::floor(std::min({x0, x1, x2}))));
        const int c1 = std::min(w - 1, to_int(std::ceil(std::max({x0, x1, x2}))));
        for (int y = r0; y <= r1; ++y)
            for (int x = c0; x <= c1; ++x) {
                // The sample is the pixel's centre. Weights of exactly zero count as inside, so a
                // centre on an edge shared by two triangles is drawn by both and the depth test
                // settles it.
                const float X = float(x) + 0.5f, Y = float(y) + 0.5f;
                const float b0 = ((x1 - X) * (y2 - Y) - (y1 - Y) * (x2 - X)) / area;
                const float b1 = ((y0 - Y) * (x2 - X) - (x0 - X) * (y2 - Y)) / area;
                const float b2 = 1 - b0 - b1;
                if (b0 < 0 || b1 < 0 || b2 < 0) continue;
                plot(x, y, b0 * p0.z + b1 * p1.z + b2 * p2.z, c);
            }
    };
    auto colour = [&](const Prim& p) {
        return to_pixel(palette[((p.colour | ((~p.mask | p.xor_bits) & 4)) ^ p.xor_bits) & 15]);
    };
    auto dark = [](uint32_t p) {
        // The channel is scaled at the bottom of the word and then shifted back, so no fraction
        // spills into its neighbour: 0x77 = 119 gives 119 x 136 >> 8 = 63.
        auto ch = [p](int sh) { return (((p >> sh) & 0xFF) * 136 >> 8) << sh; };
        return 0xFF000000u | ch(16) | ch(8) | ch(0);
    };
    auto polygon = [&](const Prim& p, float bias) {
        std::vector<Scr> v;
        for (const Vec3& q : p.points) {
            Scr e = project(q);
            // The bias changes only the depth, after projection, so the polygon keeps its place on
            // the screen.
            e.z -= bias;
            v.push_back(e);
        }
        // The polygon is filled as a fan around its first point. With fewer than three points the
        // loop never runs, and only the outline can show.
        for (size_t k = 2; k < v.size(); ++k) triangle(v[0], v[k - 1], v[k], colour(p));
        if (outline)
            for (size_t i = 0; i < v.size(); ++i) edge(v[i], v[(i + 1) % v.size()], dark(colour(p)));
    };
    auto full = [](const Prim& p) { return p.xor_bits == 0 && p.mask == 15; };
    // Full polygons come first, then partial ones pulled forward by 0.005 radius, then lines and
    // dots in list order by 0.01. A full polygon's outline, also at 0.01, therefore stays in front
    // of a coplanar partial fill.
    for (const Prim& p : lod.prims)
        if (p.kind == Prim::Kind::Polygon && full(p)) polygon(p, 0);
    for (const Prim& p : lod.prims)
        if (p.kind == Prim::Kind::Polygon && !full(p)) polygon(p, 0.005f * radius);
    for (const Prim& p : lod.prims) {
        if (p.kind == Prim::Kind::Polygon || p.points.empty()) continue;
        const Scr a = project(p.points[0]);
        // A line with fewer than two points isn't dropped: it falls through and is drawn as a dot.
        if (p.kind == Prim::Kind::Line && p.points.size() >= 2) {
            edge(a, project(p.points[1]), colour(p));
            continue;
        }
        block(to_int(a.x), to_int(a.y), -t - 1, t + 1, a.z - 0.01f * radius, colour(p));
    }
}

// A level of random polygons (1 to 8 points), lines and dots in a cube of side `span`; `sliver`
// squeezes every polygon's points onto nearly one line.
Lod random_level(std::mt19937& rng, int prims, int32_t span, bool sliver) {
    std::uniform_int_distribution<int32_t> coord(-span, span);
    std::uniform_int_distribution<int> small(0, 15), n_points(1, 8), kind(0, 5), jitter(-2, 2);
    Lod l;
    for (int i = 0; i < prims; ++i) {
        // Four of the six values give a polygon. The sequence of draws from the generator decides
        // the whole level, so an added or moved draw changes all that follow.
        const int k = kind(rng);
        Prim p;
        p.kind = k < 4 ? Prim::Kind::Polygon : k == 4 ? Prim::Kind::Line : Prim::Kind::Dot;
        p.colour = uint8_t(small(rng));
        p.mask = small(rng) < 10 ? 15 : uint8_t(small(rng));
        p.xor_bits = small(rng) < 12 ? 0 : uint8_t(small(rng));
        const int n = p.kind == Prim::Kind::Polygon ? n_points(rng) : p.kind == Prim::Kind::Line ? 2 : 1;
        const Vec3 a{coord(rng), coord(rng), coord(rng)}, b{coord(rng), coord(rng), coord(rng)};
        for (int j = 0; j < n; ++j) {
            if (sliver) {
                // The positions along a to b are 0, 97, 93, 89 and so on in 101sts, so the outline
                // doubles back on itself. The products need 64 bits, as a difference of
                // coordinates times 97 can exceed 32.
                const int64_t f = j * 97 % 101;
                p.points.push_back({int32_t(a.x + (int64_t(b.x) - a.x) * f / 101) + jitter(rng),
                                    int32_t(a.y + (int64_t(b.y) - a.y) * f / 101) + jitter(rng),
                                    int32_t(a.z + (int64_t(b.z) - a.z) * f / 101)});
            } else {
                p.points.push_back({coord(rng), coord(rng), coord(rng)});
            }
        }
        l.prims.push_back(std::move(p));
    }
    return l;
}

}  // namespace

TEST(Raster, DrawsTheSamePixelsAsThePlainFullBoxScan) {
    struct Case {
        int w, h;
        int32_t span;
        bool sliver;
        float zoom;
    };
    // The cases cover line thicknesses 1, 2 and 4, coordinates near the 32-bit limit, zoom that
    // pushes shapes over the picture's edges, and pictures one or two pixels high.
    const Case cases[] = {
        {480, 360, 1000, false, 1.0f},     {1280, 720, 30000, false, 1.0f}, {1200, 1200, 200, true, 1.0f},
        {97, 61, 2000000000, false, 1.0f}, {640, 400, 5000, true, 8.0f},    {333, 777, 50, false, 0.2f},
        {1280, 720, 1000000, true, 3.0f},  {1, 1, 100, false, 1.0f},        {600, 2, 100, false, 2.0f},
    };
    // The fixed seed repeats the same levels on each run with the same standard library.
    std::mt19937 rng(26);
    std::uniform_real_distribution<float> angle(-3.2f, 3.2f);
    for (const Case& c : cases)
        for (int round = 0; round < 6; ++round) {
            const Lod lod = random_level(rng, 40, c.span, c.sliver);
            // Yaw spans slightly more than a full turn and pitch, halved, slightly more than a
            // quarter turn up and down.
            const float yaw = angle(rng), pitch = angle(rng) / 2;
            const bool outline = round % 2 != 0;
            // The tested picture starts filled with 1, which is no opaque colour, so a pixel the
            // renderer leaves unwritten counts as a difference.
            std::vector<uint32_t> want(size_t(c.w) * size_t(c.h)), got(want.size(), 1);
            reference_render(want, c.w, c.h, lod, yaw, pitch, c.zoom, outline, mesh_viewer::kFlightPalette);
            mesh_viewer::render_model(got, c.w, c.h, lod, yaw, pitch, c.zoom, outline, mesh_viewer::kFlightPalette);
            // The comparison has no tolerance. A change in the order of float operations on either
            // side can move a pixel on an edge, so the two must be kept in step.
            size_t differ = 0;
            for (size_t i = 0; i < want.size(); ++i) differ += want[i] != got[i];
            EXPECT_EQ(differ, 0u) << c.w << "x" << c.h << " span " << c.span << " round " << round;
        }
}
