// The calls the 3D-view natives make of the scene recorder and the remastered renderers, with the
// recorder switched on: each does its work (the recorded frame shows it) and none changes game
// memory, a register or a condition code.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "native/game.h"
#include "remaster/glr.h"
#include "remaster/remaster.h"
#include "remaster/scene.h"
#include "tests/fixtures/model_builder.h"
#include "tests/fixtures/natives_kit.h"

namespace {

namespace g = native::game;

// The recorder reads its switch once, on the first call: set it before any test runs.
const bool kCaptureOn = [] {
    // The constant's initialiser runs while the program's globals are set up, before main starts a
    // test. The last argument 1 replaces a value already in the environment.
    setenv("VORN_SCENE_CAPTURE", "1", 1);
    return true;
}();

// A consumer that keeps every ended frame.
struct Frames : scene::ISceneRenderer {
    // on_scene receives a reference, so the frame is copied here to stay readable after the
    // callback returns.
    std::vector<scene::SceneFrame> got;
    void on_scene(const scene::SceneFrame& f) override { got.push_back(f); }
};

// Runs the same calls twice, with the remaster hooks off and then on. Each pass must hand the
// consumer one more frame and leave the machine equal to one snapshot taken before the first pass,
// so a change made in either pass shows.
TEST(RenderHooks, RecordedCallsChangeNoGameMemoryOrRegister) {
    ASSERT_TRUE(kCaptureOn);
    natives_kit::Kit kit;
    amiga::Machine& m = kit.m;
    ASSERT_TRUE(scene::enabled());
    Frames frames;
    scene::set_renderer(&frames);
    const int32_t cam[3] = {0x123456, -0x280001, 77};
    for (uint32_t i = 0; i < 3; ++i) m.write32(g::camera_pos + 4 * i, uint32_t(cam[i]));
    // The diagonal holds 256 and the other cells hold 3, 6, 9, 15, 18 and 21. All of those differ,
    // so a transposed or shifted copy of the matrix fails the comparison.
    for (uint32_t i = 0; i < 9; ++i) m.write16(g::view_matrix + 2 * i, uint16_t(i % 4 == 0 ? 256 : 3 * i));
    // Every register gets its own value, from D0 = 0x01010101 and A0 = 0x30000 up to D7 =
    // 0x08080808 and A7 = 0x30070, so an overwritten or swapped register shows.
    for (int i = 0; i < 8; ++i) m.cpu.d[i] = 0x01010101u * uint32_t(i + 1), m.cpu.a[i] = 0x30000u + 16u * uint32_t(i);
    m.cpu.x = 1, m.cpu.n = 1, m.cpu.z = 0, m.cpu.v = 1, m.cpu.c = 0;
    const natives_kit::Result before = natives_kit::result_of(m, 0);

    for (bool hooks : {false, true}) {
        SCOPED_TRACE(hooks);
        remaster::scene_hooks = hooks;
        const size_t seen = frames.got.size();
        remaster::scene_begin();
        scene::begin_frame(m.frame_count + (hooks ? 1 : 0));
        scene::note_camera();
        scene::ObjectDraw first{}, second{};
        first.base = g::object_table;
        first.type = 5;
        first.list = scene::ObjectList::Sorted;
        // The second object's list stays at its default, which the checks below expect to be
        // Scene.
        second.base = 0x5B67C;
        second.type = 9;
        scene::note_object(first);
        scene::note_object(second);
        glr::begin_object(0x6C000, 0x6C100, false);
        scene::note_render_object(0x6C000, 120);
        glr::begin_object(0x6C200, 0x6C300, true);
        // A negative distance has to come back as -4, which shows that the record keeps the sign.
        scene::note_render_object(0x6C200, -4);
        // Both argument values are passed so that the comparison of machine state covers either
        // way through the call.
        remaster::sky_quad_done(true);
        remaster::sky_quad_done(false);
        scene::end_frame();
        remaster::scene_end();

        EXPECT_EQ(natives_kit::differences(before, natives_kit::result_of(m, 0)), "");
        // This must be an ASSERT: back() on an empty vector is undefined, and an old frame would
        // otherwise be checked in the second pass.
        ASSERT_EQ(frames.got.size(), seen + 1);
        const scene::SceneFrame& f = frames.got.back();
        EXPECT_TRUE(f.ended);
        EXPECT_EQ(f.frame, m.frame_count + (hooks ? 1 : 0));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(f.camera[i], cam[i]);
        ASSERT_TRUE(f.has_matrix);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(f.matrix[i], int16_t(m.read16(g::view_matrix + 2 * uint32_t(i))));
        ASSERT_EQ(f.objects.size(), 2u);
        // The renderer's reports go to the latest object not yet reported, then the one before.
        EXPECT_EQ(f.objects[1].render_ptr, 0x6C000u);
        EXPECT_EQ(f.objects[1].distance, 120);
        EXPECT_EQ(f.objects[0].render_ptr, 0x6C200u);
        EXPECT_EQ(f.objects[0].distance, -4);
        EXPECT_TRUE(f.objects[0].rendered && f.objects[1].rendered);
        EXPECT_EQ(f.objects[0].list, scene::ObjectList::Sorted);
        EXPECT_EQ(f.objects[1].list, scene::ObjectList::Scene);
    }
    // The consumer is a local of this test, so the recorder must let go of its pointer before the
    // test returns. The hook switch is global and would carry over into later tests.
    remaster::scene_hooks = false;
    scene::set_renderer(nullptr);
}

// Here the report comes from the renderer itself: the model holds one distant mesh, and the
// recorded pointer and distance must be that mesh's address and the range word 321.
TEST(RenderHooks, DistantRendererReportsItsMeshAndDistance) {
    natives_kit::Kit kit;
    amiga::Machine& m = kit.m;
    const model_builder::OpTable ops = model_builder::OpTable::install(m);
    // The mesh and chain values below are offsets within this model; md.addr turns them into the
    // machine addresses that the game variable and the record hold.
    model_builder::Model md(natives_kit::kScratch + 0x1000);
    const uint32_t mesh = md.distant_mesh({{4, 5}});
    const uint32_t chain = md.here();
    md.distant_end(md.addr(mesh));
    md.op(ops.go_on_offset(), {}, true);
    md.write(m);
    for (uint32_t i = 0; i < 9; ++i) m.write16(g::view_matrix + 2 * i, i % 4 == 0 ? 256 : 0);
    g::set(m, g::model_ops, md.addr(chain));
    g::set(m, g::object_eye_range, 321);
    g::set(m, g::height_scale_off, 1);
    scene::begin_frame(m.frame_count + 7);
    scene::ObjectDraw draw{};
    draw.type = 3;
    // The object must be noted before the renderer runs, since a report is attached to an object
    // already in the frame.
    scene::note_object(draw);
    native::call_c(g::entry_32d64);
    ASSERT_EQ(scene::current().objects.size(), 1u);
    EXPECT_EQ(scene::current().objects[0].render_ptr, md.addr(mesh));
    EXPECT_EQ(scene::current().objects[0].distance, 321);
    EXPECT_TRUE(scene::current().objects[0].rendered);
    EXPECT_EQ(m.cpu.z, 1);  // the go-on handler's D0 = 0
    scene::end_frame();
}

}  // namespace
