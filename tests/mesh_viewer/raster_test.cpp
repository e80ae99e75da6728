// The model rasteriser: framing, thickness, colours, pass order and outlines.
#include <gtest/gtest.h>

#include <cmath>

#include "mesh_viewer/model.h"

using mesh_viewer::Lod;
using mesh_viewer::Prim;
using mesh_viewer::Vec3;

namespace {

// Each index its own colour, so a pixel names the index that drew it.
const uint16_t kIndexPalette[16] = {0x000, 0x001, 0x002, 0x003, 0x004, 0x005, 0x006, 0x007,
                                    0x008, 0x009, 0x00A, 0x00B, 0x00C, 0x00D, 0x00E, 0x00F};
uint32_t index_pixel(int i) { return 0xFF000000u | uint32_t(i * 17); }

Prim prim(Prim::Kind kind, std::vector<Vec3> points, uint8_t colour = 1, uint8_t mask = 15, uint8_t xr = 0) {
    Prim p;
    p.kind = kind;
    p.points = std::move(points);
    p.colour = colour;
    p.mask = mask;
    p.xor_bits = xr;
    return p;
}

struct Picture {
    int w, h;
    std::vector<uint32_t> px;
    Picture(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * size_t(h_), 0) {}
    uint32_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
    // The bounding box of every pixel that differs from the background at (0, 0).
    void box(int& x0, int& y0, int& x1, int& y1) const {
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
        EXPECT_EQ(p.count(index_pixel(1)), c.side * c.side) << c.w;
    }
}

TEST(Raster, TheColourIndexCountsUnwrittenPlaneTwoAndTheXorBits) {
    struct Case {
        uint8_t colour, mask, xr;
        int index;
    };
    for (const Case& c : {Case{2, 15, 0, 2}, Case{1, 3, 0, 5}, Case{0, 15, 8, 8}, Case{5, 15, 5, 0}, Case{0, 11, 0, 4}}) {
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
                              lod_of({prim(Prim::Kind::Polygon, square, 1, 3), prim(Prim::Kind::Polygon, square, 2)}), 0,
                              0, 1, false, kIndexPalette);
    EXPECT_EQ(p.at(100, 100), index_pixel(5));
    EXPECT_EQ(p.count(index_pixel(2)), 0);
    // Two full ones at one depth: the later wins.
    mesh_viewer::render_model(p.px, p.w, p.h,
                              lod_of({prim(Prim::Kind::Polygon, square, 1), prim(Prim::Kind::Polygon, square, 2)}), 0, 0,
                              1, false, kIndexPalette);
    EXPECT_EQ(p.at(100, 100), index_pixel(2));
}

TEST(Raster, ShortPolygonsFillNothingButShowTheirOutline) {
    const std::vector<Vec3> two = {{-100, 0, 0}, {100, 0, 0}};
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
        EXPECT_EQ(p.count(dark), x1 - x0 + 1);
        EXPECT_TRUE(x0 == 19 || x0 == 20) << x0;
        EXPECT_EQ(x1, 180);
    }
    Picture one(200, 200);
    mesh_viewer::render_model(one.px, one.w, one.h, lod_of({prim(Prim::Kind::Polygon, {{0, 0, 0}}, 2)}), 0, 0, 1, true,
                              kIndexPalette);
    EXPECT_EQ(one.count(dark), 1);
}

TEST(Raster, ASquareFacingTheCameraCoversThePixelCentresOfItsProjection) {
    const int w = 301, h = 233;
    const float half = 100;
    Picture p(w, h);
    mesh_viewer::render_model(p.px, p.w, p.h,
                              lod_of({prim(Prim::Kind::Polygon, {{-100, -100, 0}, {100, -100, 0}, {100, 100, 0}, {-100, 100, 0}}, 3)}),
                              0, 0, 1, false, kIndexPalette);
    // The tiny model: radius sqrt(2) x 100, the camera 3R away, focal length 1.2 x min(w, h).
    const float r = std::sqrt(2.0f) * half;
    const float extent = half * 1.2f * float(std::min(w, h)) / (3 * r);
    int differ = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float dx = std::fabs(float(x) + 0.5f - float(w) / 2), dy = std::fabs(float(y) + 0.5f - float(h) / 2);
            if (std::fabs(dx - extent) < 0.01f || std::fabs(dy - extent) < 0.01f) continue;
            const bool inside = dx <= extent && dy <= extent;
            differ += (p.at(x, y) == index_pixel(3)) != inside;
        }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(p.count(index_pixel(3)), 4000);
}
