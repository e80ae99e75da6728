// The OpenGL renderer on Mesa's software rasteriser, through a surfaceless EGL context (desktop
// OpenGL 2.1, or OpenGL ES 2.0 when GLTEST_ES is 1). The renderer sets up once per process, on a
// machine whose game memory holds two water squares, so every test shares that set-up.
// Canvases are compared with a small coverage model: a target pixel belongs to a primitive when
// its centre lies inside it; checks stay clear of the horizon row.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "amiga/machine.h"
#include "gl_context.h"
#include "native/game.h"
#include "remaster/glr.h"
#include "remaster/glr_state.h"
#include "remaster/remaster.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/terrain_image.h"

namespace game = native::game;

namespace {

constexpr int kRows = 180;
// View depth of the test primitives: at it low-resolution column u and row v are whole view units.
constexpr int kZ = 2880;
constexpr uint32_t kFrame = 0x30000;       // the object renderer's A6
constexpr uint32_t kGroundMesh = 0x31000;  // byte 7 = 2: ground pass
constexpr uint32_t kNearMesh = 0x31100;    // byte 7 = 0: depth pass
// Camera height below the ground plane's view y: the ground lies below the horizon.
constexpr int32_t kCameraY = -4000;

// The scanned rows of the two water squares (fine cell 0,0; x -1..1 words, z 1..2 and 3..4 words).
// Ground row of depth z: 89.5 + 90 * 4000 / z.
double ground_row(double z) { return 89.5 + 90.0 * 4000.0 / z; }

struct GlSetup {
    std::unique_ptr<amiga::Machine> m;
    bool ok = false;
    std::string error, startup;
};

GlSetup& setup() {
    static GlSetup s = [] {
        GlSetup s;
        s.m = std::make_unique<amiga::Machine>();
        remaster::machine = s.m.get();
        fixtures::TerrainImage image;
        image.fine_cell(0, 0,
                        fixtures::WaterList()
                            .poly({{-1, 1}, {1, 1}, {1, 2}, {-1, 2}})
                            .level(100)
                            .poly({{-1, 3}, {1, 3}, {1, 4}, {-1, 4}})
                            .end());
        image.write(*s.m);
        const fixtures::EglContext& c = fixtures::egl_context(GLTEST_ES);
        if (!c.ok) return s;
        s.startup = kit::stderr_of([&] { s.ok = glr::init(c.get_proc, c.make_current, s.error); });
        return s;
    }();
    remaster::machine = s.m.get();
    return s;
}

// Low-resolution coordinates of the test primitives in view units at depth kZ.
int16_t view_x(double u) { return int16_t(std::lround((159.5 - u) * kZ / 160.0)); }
int16_t view_y(double v) { return int16_t(std::lround((89.5 - v) * kZ / 90.0)); }

glr::Ops ops(uint8_t set, uint8_t clear = 0, uint8_t x = 0) {
    glr::Ops o;
    o.set_bits = set;
    o.clear_bits = clear;
    o.xor_bits = x;
    return o;
}

// A rectangle of low-resolution columns u0..u1 and rows v0..v1.
struct Rect {
    double u0, u1, v0, v1;
    bool covers(int px, int py, int scale) const {
        const double u = (px + 0.5) / scale, v = (py + 0.5) / scale;
        return u >= u0 && u < u1 && v >= v0 && v < v1;
    }
};

void note_rect(const Rect& r, const glr::Ops& o) {
    const int16_t pts[4][3] = {{view_x(r.u0), view_y(r.v0), kZ},
                               {view_x(r.u1), view_y(r.v0), kZ},
                               {view_x(r.u1), view_y(r.v1), kZ},
                               {view_x(r.u0), view_y(r.v1), kZ}};
    glr::note_poly(pts, 4, 0, o);
}

class Gl : public testing::Test {
protected:
    void SetUp() override {
        s_ = &setup();
        GLTEST_REQUIRE_CONTEXT(fixtures::egl_context(GLTEST_ES));
        ASSERT_TRUE(s_->ok) << s_->error;
        m_ = s_->m.get();
        // Identity view, camera at the world origin, above the ground plane.
        for (int i = 0; i < 9; ++i) m_->write16(game::view_matrix + 2 * i, i % 4 == 0 ? 256 : 0);
        m_->write32(game::camera_pos, 0);
        game::set(*m_, game::camera_y, kCameraY);
        m_->write32(game::camera_pos + 8, 0);
        m_->write16(game::camera_sector, 0);
        m_->write16(game::camera_sector + 2, 0);
        set_altitude(99);
        game::set(*m_, game::sea_colour_flag, 0);
        m_->write16(game::draw_colour, 0x0F0B);
        m_->full_detail = false;
        // Unit 1 for near and far objects.
        m_->cpu.a[6] = kFrame;
        m_->write16(kFrame - 8, uint16_t(-8));
        m_->write16(kFrame - 6, 8);
        game::set(*m_, game::unit_shift, 0);
        m_->write8(kGroundMesh + 7, 2);
        m_->write8(kNearMesh + 7, 0);
    }
    void set_altitude(int a) {
        // With the raw byte set the altitude is the negated eye offset as it stands.
        game::set(*m_, game::eye_offset_vertical, -a);
        game::set(*m_, game::height_scale_off, 1);
    }
    // Renders a scene that `capture` fills; fails the test when the layer is not drawn.
    std::vector<uint8_t> render(int scale, const std::function<void()>& capture = {}) {
        glr::scene_begin();
        if (capture) capture();
        std::vector<uint8_t> canvas(7, 99);
        EXPECT_TRUE(glr::render_layer(canvas, 320 * scale, kRows * scale, scale));
        EXPECT_EQ(canvas.size(), size_t(320 * scale) * size_t(kRows * scale));
        return canvas;
    }
    static int at(const std::vector<uint8_t>& c, int scale, double u, double v) {
        return c[size_t(int(v * scale)) * size_t(320 * scale) + size_t(int(u * scale))];
    }
    GlSetup* s_ = nullptr;
    amiga::Machine* m_ = nullptr;
};

// Expected canvas: `model(px, py, under)` gives each pixel from what lies beneath it.
void expect_canvas(const std::vector<uint8_t>& got, const std::vector<uint8_t>& base, int scale,
                   const std::function<int(int, int, int)>& model, const char* what) {
    const int w = 320 * scale, h = kRows * scale;
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            const int want = model(x, y, base[i]);
            if (got[i] != want && ++wrong <= 5)
                ADD_FAILURE() << what << " S=" << scale << " pixel (" << x << "," << y << "): " << int(got[i])
                              << " instead of " << want;
        }
    EXPECT_EQ(wrong, 0) << what << " S=" << scale;
}

}  // namespace

TEST_F(Gl, StartUpLineNamesVersionRendererAndWaterTriangles) {
    EXPECT_NE(s_->startup.find("gl: "), std::string::npos);
    EXPECT_NE(s_->startup.find("llvmpipe"), std::string::npos) << s_->startup;
    EXPECT_NE(s_->startup.find(", 4 water triangles\n"), std::string::npos) << s_->startup;
    EXPECT_EQ(kit::count_of(s_->startup, "\n"), 1);
#if GLTEST_ES
    EXPECT_NE(s_->startup.find("OpenGL ES"), std::string::npos) << s_->startup;
#endif
    EXPECT_TRUE(glr::ready());
    EXPECT_TRUE(glr::active());
}

TEST_F(Gl, AnEmptySceneIsBackgroundAboveTheHorizonAndGroundBelow) {
    for (int scale : {1, 2, 3}) {
        const std::vector<uint8_t> c = render(scale);
        for (int v : {0, 40, 88})
            for (int u : {0, 160, 319}) EXPECT_EQ(at(c, scale, u + 0.5, v + 0.5), 5) << "S=" << scale << " row " << v;
        // Land between the horizon and the far square, below the near square.
        for (double v : {95.5, 100.5, 125.5, 178.5})
            EXPECT_EQ(at(c, scale, 160.5, v), 4) << "S=" << scale << " row " << v;
        // The near square (level 0) is water; the far one (level 100) is not at altitude 99.
        EXPECT_EQ(at(c, scale, 160.5, 150.5), 6) << "S=" << scale;
        EXPECT_EQ(at(c, scale, 160.5, 115.5), 4) << "S=" << scale;
        for (uint8_t b : c) ASSERT_LT(b, 16);
    }
    EXPECT_GT(ground_row(8192), 133.0);
    EXPECT_LT(ground_row(4096), 178.0);
}

TEST_F(Gl, WaterLevelAgainstTheScaledAltitudeAndFullDetail) {
    struct Case {
        int altitude;
        bool full;
        int far_square;
    };
    for (const Case& k : {Case{99, false, 4}, Case{100, false, 6}, Case{5, true, 6}}) {
        set_altitude(k.altitude);
        m_->full_detail = k.full;
        const std::vector<uint8_t> c = render(2);
        EXPECT_EQ(at(c, 2, 160.5, 115.5), k.far_square) << k.altitude << (k.full ? " full" : "");
        EXPECT_EQ(at(c, 2, 160.5, 150.5), 6);
    }
}

TEST_F(Gl, TheSeaFlagTakesTheWaterColourFromTheDrawColour) {
    game::set(*m_, game::sea_colour_flag, 1);
    std::vector<uint8_t> c = render(1);
    EXPECT_EQ(at(c, 1, 160.5, 150.5), 11);
    EXPECT_EQ(at(c, 1, 160.5, 125.5), 4);
    game::set(*m_, game::sea_colour_flag, 0);
    c = render(1);
    EXPECT_EQ(at(c, 1, 160.5, 150.5), 6);
}

TEST_F(Gl, GroundPassColoursOverLandAndWater) {
    // Spans the land row 125 and the water rows of the near square.
    const Rect r{100, 220, 120, 160};
    struct Case {
        const char* name;
        glr::Ops o;
        int over_land, over_water, over_sky;
    };
    const Case cases[] = {
        {"set 8", ops(8), 12, 14, 13},
        {"set 2 drawn once", ops(2), 6, 6, 6},
        {"clear 4", ops(0, 4), 0, 2, 1},
    };
    for (int scale : {1, 2, 3}) {
        const std::vector<uint8_t> base = render(scale);
        for (const Case& k : cases) {
            const std::vector<uint8_t> c = render(scale, [&] {
                glr::begin_object(kGroundMesh, 0, false);
                note_rect(r, k.o);
            });
            expect_canvas(
                c, base, scale,
                [&](int x, int y, int under) {
                    if (!r.covers(x, y, scale)) return under;
                    return under == 6 ? k.over_water : k.over_land;
                },
                k.name);
        }
    }
}

TEST_F(Gl, AToggleGroundPolygonExchangesLandAndWaterInsideIt) {
    // Reaches above the horizon, where there is no ground to flip.
    const Rect r{100, 220, 60, 160};
    for (int scale : {1, 2, 3}) {
        const std::vector<uint8_t> base = render(scale);
        const std::vector<uint8_t> c = render(scale, [&] {
            glr::begin_object(0x31200, 0, true);  // a distant object is always ground
            note_rect(r, ops(0, 0, 2));
        });
        expect_canvas(
            c, base, scale,
            [&](int x, int y, int under) {
                if (!r.covers(x, y, scale) || under == 5) return under;
                return under == 6 ? 4 : 6;
            },
            "toggle");
    }
}

TEST_F(Gl, DepthPassPolygonsTakeTheirColourOverLandAndTheLaterWinsAtEqualDepth) {
    const Rect a{50, 150, 30, 130}, b{100, 200, 80, 170};
    for (int scale : {1, 2, 3}) {
        const std::vector<uint8_t> base = render(scale);
        const std::vector<uint8_t> c = render(scale, [&] {
            glr::begin_object(kNearMesh, 0, false);
            note_rect(a, ops(0, 0, 1));  // 4 ^ 1 = 5 wherever it is nearest
            note_rect(b, ops(3));        // 7, over a where they overlap
        });
        expect_canvas(
            c, base, scale,
            [&](int x, int y, int under) {
                if (b.covers(x, y, scale)) return 7;
                if (a.covers(x, y, scale)) return 5;
                return under;
            },
            "depth");
    }
}

TEST_F(Gl, ANearerPolygonHidesAFartherOneCapturedLater) {
    const Rect r{100, 200, 50, 100};
    const std::vector<uint8_t> c = render(2, [&] {
        glr::begin_object(kNearMesh, 0, false);
        note_rect(r, ops(8));  // 12, at kZ
        // The same rectangle twice as far (same screen place), captured later.
        const int16_t pts[4][3] = {{int16_t(2 * view_x(r.u0)), int16_t(2 * view_y(r.v0)), 2 * kZ},
                                   {int16_t(2 * view_x(r.u1)), int16_t(2 * view_y(r.v0)), 2 * kZ},
                                   {int16_t(2 * view_x(r.u1)), int16_t(2 * view_y(r.v1)), 2 * kZ},
                                   {int16_t(2 * view_x(r.u0)), int16_t(2 * view_y(r.v1)), 2 * kZ}};
        glr::note_poly(pts, 4, 0, ops(3));
    });
    EXPECT_EQ(at(c, 2, 150.5, 75.5), 12);
}

TEST_F(Gl, PointsAndLinesAreScaledToThePixelSize) {
    for (int scale : {1, 2, 3}) {
        const std::vector<uint8_t> c = render(scale, [&] {
            glr::begin_object(kGroundMesh, 0, false);
            // A square dot centred on the corner of low-resolution pixels (100, 60); the capture
            // lowers it by one row, so it is given one row higher.
            const double p[3] = {double(view_x(100)), double(view_y(59)), double(kZ)};
            glr::note_point(p, 1, 0, ops(9));
            glr::begin_object(kNearMesh, 0, false);
            // A line along the middle of low-resolution row 30.
            const double a[3] = {double(view_x(200)), double(view_y(30.5)), double(kZ)};
            const double b[3] = {double(view_x(300)), double(view_y(30.5)), double(kZ)};
            glr::note_line(a, b, ops(10));
        });
        const int w = 320 * scale;
        int dot_w = 0, dot_h = 0, line_h = 0;
        for (int x = 0; x < w; ++x) dot_w += c[size_t(60 * scale) * size_t(w) + size_t(x)] == 13;
        for (int y = 0; y < kRows * scale; ++y) {
            dot_h += c[size_t(y) * size_t(w) + size_t(100 * scale)] == 13;
            line_h += c[size_t(y) * size_t(w) + size_t(250 * scale)] == 14;
        }
        EXPECT_EQ(dot_w, 2 * scale) << "S=" << scale;
        EXPECT_EQ(dot_h, 2 * scale) << "S=" << scale;
        EXPECT_EQ(line_h, scale) << "S=" << scale;
        EXPECT_EQ(at(c, scale, 99.5, 59.5), 13);
        EXPECT_EQ(at(c, scale, 100.5, 60.5), 13);
    }
}

TEST_F(Gl, ASecondLayerWithoutANewSceneIsNotDrawn) {
    render(1);
    std::vector<uint8_t> canvas(3, 42);
    EXPECT_FALSE(glr::render_layer(canvas, 320, kRows, 1));
    EXPECT_EQ(canvas, std::vector<uint8_t>(3, 42));
}

TEST_F(Gl, CameraSectorAndViewMatrixPlaceTheWater) {
    // The view turned half round (x and z negated). Sector x word 1 and camera x 2^22 give a
    // frame offset of 0: the near water square lies behind the camera.
    m_->write16(game::camera_sector, 1);
    m_->write32(game::camera_pos, 1u << 22);
    m_->write16(game::view_matrix, uint16_t(-256));
    m_->write16(game::view_matrix + 16, uint16_t(-256));
    EXPECT_EQ(at(render(1), 1, 160.5, 150.5), 4);
    // Camera z 12288: the square moves further behind.
    m_->write32(game::camera_pos + 8, uint32_t(12288));
    EXPECT_EQ(at(render(1), 1, 160.5, 150.5), 4);
    // Camera z -12288: offset 12288, relative z -8192..-4096, turned to 4096..8192 in front.
    m_->write32(game::camera_pos + 8, uint32_t(-12288));
    EXPECT_EQ(at(render(1), 1, 160.5, 150.5), 6);
    // Sector word $200 shifts to the lowest 32-bit value, matched by the camera x.
    m_->write16(game::camera_sector, 0x200);
    m_->write32(game::camera_pos, 0x80000000u);
    EXPECT_EQ(at(render(1), 1, 160.5, 150.5), 6);
}
