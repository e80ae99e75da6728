// The debug software scene renderer on synthetic captured frames, against pixels worked out by
// hand. VORN_SCENE_RENDER is read once per process, so this binary sets it (scale 2) before any
// test runs; the drawing tests make renderers of their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "amiga/machine.h"
#include "native/game.h"
#include "remaster/remaster.h"
#include "remaster/scene.h"
#include "tests/fixtures/machine_kit.h"

namespace game = native::game;

namespace {

const bool env_ready = [] {
    for (const char* v : {"VORN_SCENE_DUMP", "VORN_SCENE_CAPTURE", "VORN_ATTITUDE_DUMP", "VORN_SCENE_RENDER_STATS"})
        unsetenv(v);
    setenv("VORN_SCENE_RENDER", "2", 1);
    return true;
}();

constexpr uint32_t kBackground = 0xFF003366;
constexpr uint32_t kGround = 0xFF115511;
// The colour of a polygon without one whose object is mesh 0 (or none).
constexpr uint32_t kMesh0Polygon = 0xFFAF539A;

scene::Prim prim(uint8_t kind, std::initializer_list<std::array<int16_t, 3>> v, uint32_t rgba = 0, uint8_t shift = 0,
                 int16_t sel = 0) {
    scene::Prim p;
    p.kind = kind;
    p.rgba = rgba;
    p.shift = shift;
    p.sel = sel;
    for (const auto& q : v) {
        for (int c = 0; c < 3; ++c) p.v[p.n][c] = q[size_t(c)];
        ++p.n;
    }
    return p;
}

// A square in view space at depth z * 2^shift that projects onto stock columns 149..168 and rows
// 80..97 whatever the depth: x = +-10 and y = +-16 at z = 160, scaled alike.
scene::Prim square(int16_t unit, uint8_t shift, uint32_t rgba) {
    const int16_t x = int16_t(10 * unit), y = int16_t(16 * unit), z = int16_t(160 * unit);
    return prim(0, {{x, y, z}, {int16_t(-x), y, z}, {int16_t(-x), int16_t(-y), z}, {x, int16_t(-y), z}}, rgba, shift);
}

uint32_t at(const scene::SoftwareSceneRenderer& r, int x, int y) {
    return r.image[size_t(y) * size_t(r.width) + size_t(x)];
}

class SceneRender : public testing::Test {
protected:
    void TearDown() override {
        remaster::machine = nullptr;
        unsetenv("VORN_SCENE_RENDER_STATS");
    }
};

// Runs first: the first use of the recorder makes the renderer and installs the hooks.
TEST_F(SceneRender, FirstUseInstallsTheRendererAndTheHooks) {
    auto m = std::make_unique<amiga::Machine>();
    remaster::machine = m.get();
    ASSERT_FALSE(remaster::scene_hooks);
    EXPECT_TRUE(scene::enabled());
    EXPECT_TRUE(scene::software_render_enabled());
    ASSERT_NE(scene::renderer(), nullptr);
    EXPECT_EQ(static_cast<scene::SoftwareSceneRenderer*>(scene::renderer())->scale, 2);
    EXPECT_TRUE(remaster::scene_hooks);
    // No scene rendered yet: no picture.
    m->frame_buffer.assign(320 * 200, 0x123456);
    std::vector<uint32_t> out;
    int w = -1, h = -1;
    EXPECT_FALSE(scene::compose_software(out, w, h));
}

TEST_F(SceneRender, ScaleFromTheSwitchValue) {
    const std::pair<const char*, int> cases[] = {{nullptr, 0}, {"", 0},    {"0", 1},
                                                 {"-3", 1},    {"abc", 1}, {"3x", 3},
                                                 {"8", 8},     {"12", 8},  {"99999999999999999999", 8}};
    for (auto [value, scale] : cases) EXPECT_EQ(scene::software_render_scale(value), scale) << (value ? value : "null");
}

TEST_F(SceneRender, GroundFromTheMatrixOrTheLowerHalf) {
    scene::SoftwareSceneRenderer r(1);
    scene::SceneFrame f;
    r.on_scene(f);
    ASSERT_EQ(r.width, 320);
    ASSERT_EQ(r.height, 200);
    EXPECT_EQ(at(r, 5, 99), kBackground);
    EXPECT_EQ(at(r, 5, 100), kGround);
    // m4 = -1.0: ground where (90 - (j + 0.5)) / 90 is negative, rows 90 on.
    f.has_matrix = true;
    f.matrix[4] = -256;
    r.on_scene(f);
    EXPECT_EQ(at(r, 300, 89), kBackground);
    EXPECT_EQ(at(r, 300, 90), kGround);
    EXPECT_TRUE(r.has_frame);
}

TEST_F(SceneRender, PolygonsByDepthWithTheMeshColourAndTheShift) {
    scene::SoftwareSceneRenderer r(1);
    scene::SceneFrame f;
    // A square without colour: the mesh-0 colour over columns 149..168, rows 80..97.
    f.prims = {square(1, 0, 0)};
    r.on_scene(f);
    EXPECT_EQ(at(r, 149, 80), kMesh0Polygon);
    EXPECT_EQ(at(r, 168, 97), kMesh0Polygon);
    EXPECT_EQ(at(r, 148, 85), kBackground);
    EXPECT_EQ(at(r, 169, 85), kBackground);
    EXPECT_EQ(at(r, 150, 79), kBackground);
    EXPECT_EQ(at(r, 150, 98), kBackground);
    // The same square near and, shifted by 31, at a depth of some 2^46: the far one goes first
    // whatever the capture order. Equal depths keep the capture order.
    f.prims = {square(1, 0, 0xFF40C040), square(1, 31, 0xFFFF0000)};
    r.on_scene(f);
    EXPECT_EQ(at(r, 150, 85), 0xFF40C040u);
    f.prims = {square(1, 0, 0xFF40C040), square(1, 0, 0xFFFF0000)};
    r.on_scene(f);
    EXPECT_EQ(at(r, 150, 85), 0xFFFF0000u);
    // Every point behind z = 1: nothing.
    f.prims = {prim(0, {{0, 0, 0}, {50, 0, 0}, {50, 50, -4}}, 0xFFFFFFFF)};
    r.on_scene(f);
    for (int y = 0; y < 100; ++y) EXPECT_EQ(at(r, 100, y), kBackground);
}

TEST_F(SceneRender, FillsLinesAndPoints) {
    scene::SoftwareSceneRenderer r(1);
    scene::SceneFrame f;
    f.sky_rgba = 0xFF102030;
    // A sky rectangle whose colour is too dark to use takes the frame's sky; a horizon fill comes
    // after it whatever the order, and the 3D line after both.
    f.prims = {
        prim(1, {{-1, 0, 0}, {0, 0, 2}}, 0xFFFF0000),
        prim(3, {{0, 80}, {320, 80}, {320, 100}, {0, 100}}, 0xFF445566, 0, 1),
        prim(3, {{0, 0}, {320, 0}, {320, 100}, {0, 100}}, 0x000808, 0, 2),
    };
    r.on_scene(f);
    EXPECT_EQ(at(r, 10, 10), 0xFF102030u);
    EXPECT_EQ(at(r, 10, 85), 0xFF445566u);
    // The line from z = 0 to z = 2 is drawn from its crossing of z = 1, (239, 89), to (159, 89).
    for (int x : {159, 200, 239}) EXPECT_EQ(at(r, x, 89), 0xFFFF0000u) << x;
    EXPECT_EQ(at(r, 158, 89), 0xFF445566u);
    EXPECT_EQ(at(r, 240, 89), 0xFF445566u);
    EXPECT_EQ(at(r, 200, 88), 0xFF445566u);
    // A point of size class 1 at the centre covers two pixels side by side (158 and 159 of row
    // 90); without a colour it is white.
    f.prims = {prim(2, {{0, 0, 100}}, 0, 0, 1)};
    r.on_scene(f);
    EXPECT_EQ(at(r, 158, 90), 0xFFFFFFFFu);
    EXPECT_EQ(at(r, 159, 90), 0xFFFFFFFFu);
    EXPECT_EQ(at(r, 157, 90), kBackground);
    EXPECT_EQ(at(r, 160, 90), kBackground);
    EXPECT_EQ(at(r, 158, 89), kBackground);
    EXPECT_EQ(at(r, 158, 91), kBackground);
}

TEST_F(SceneRender, ViewRowsAndTheComposedPicture) {
    auto m = std::make_unique<amiga::Machine>();
    remaster::machine = m.get();
    game::set(*m, game::view_rows, 135);
    m->frame_buffer.resize(320 * 200);
    for (size_t i = 0; i < m->frame_buffer.size(); ++i) m->frame_buffer[i] = uint32_t(i);
    setenv("VORN_SCENE_RENDER_STATS", "1", 1);
    const std::string err = kit::stderr_of([] {
        scene::begin_frame(77);
        scene::end_frame();
    });
    EXPECT_EQ(err, "[scene-render] frame 77 objects=0 prims=0 (fill=0 poly=0 line=0 point=0) scale=2 640x272 M=none\n");
    const auto& r = *static_cast<scene::SoftwareSceneRenderer*>(scene::renderer());
    EXPECT_EQ(r.rows, 136);
    std::vector<uint32_t> out;
    int w = 0, h = 0;
    ASSERT_TRUE(scene::compose_software(out, w, h));
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 400);
    ASSERT_EQ(out.size(), 640u * 400u);
    EXPECT_EQ(out[271 * 640 + 5], r.image[271 * 640 + 5]);
    for (int k = 0; k < 2; ++k)
        for (int q = 0; q < 2; ++q) {
            EXPECT_EQ(out[size_t(272 + k) * 640 + size_t(10 + q)], m->frame_buffer[136 * 320 + 5]);
            EXPECT_EQ(out[size_t(398 + k) * 640 + size_t(638 + q)], m->frame_buffer[199 * 320 + 319]);
        }
}

}  // namespace
