// The scene recorder. Its switches are read once per process, so this file is built three times,
// once per switch configuration (SCENE_SWITCHES: 0 none, 1 VORN_SCENE_CAPTURE, 2 VORN_SCENE_DUMP),
// each binary setting its environment before any test runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "amiga/machine.h"
#include "native/game.h"
#include "native/records.h"
#include "remaster/remaster.h"
#include "remaster/scene.h"
#include "tests/fixtures/machine_kit.h"

namespace game = native::game;

namespace {

// This initialiser runs before main, so the environment is settled before the recorder can read
// its switches. Clearing all three first stops a value inherited from the calling shell from
// changing which configuration the binary tests.
const bool env_ready = [] {
    for (const char* v : {"VORN_SCENE_DUMP", "VORN_SCENE_CAPTURE", "VORN_SCENE_RENDER"}) unsetenv(v);
#if SCENE_SWITCHES == 1
    setenv("VORN_SCENE_CAPTURE", "1", 1);
#elif SCENE_SWITCHES == 2
    setenv("VORN_SCENE_DUMP", "", 1);
#endif
    return true;
}();

// A machine for the recorder to read; each test starts with none and a fresh frame number.
class Scene : public testing::Test {
protected:
    void SetUp() override { remaster::machine = nullptr; }
    // Both globals are raw pointers to things a test owns: the machine in m_, a renderer on the
    // test's stack. They are cleared while m_ is still alive, so the next test never starts with a
    // dangling pointer.
    void TearDown() override {
        remaster::machine = nullptr;
        scene::set_renderer(nullptr);
    }
    // Made on first use, so a test that never calls this runs with no machine at all. A later call
    // returns the same machine and installs it again, even if the test had set the global to null.
    amiga::Machine& machine() {
        if (!m_) m_ = std::make_unique<amiga::Machine>();
        remaster::machine = m_.get();
        return *m_;
    }
    // Frame numbers never repeat across the tests of one process.
    static uint64_t next_frame() {
        // A repeated number would matter because begin_frame keeps the capture of a frame that is
        // still open under the same number, and several tests leave their frame open. Their
        // objects would then show up in the next test.
        static uint64_t n = 1000;
        return n += 7;
    }
    std::unique_ptr<amiga::Machine> m_;
};

scene::ObjectDraw object(uint16_t type) {
    scene::ObjectDraw o;
    o.type = type;
    o.mesh = type;
    return o;
}

// An obj of -1 leaves it to note_prim to fill in the object noted last; any other index is kept as
// given.
scene::Prim prim(uint8_t kind, int16_t obj = -1) {
    scene::Prim p;
    p.kind = kind;
    p.obj = obj;
    return p;
}

}  // namespace

#if SCENE_SWITCHES == 2

// Defined first, so it runs first in the process and the detail block's counter starts at 0.
TEST(SceneDump, EveryEndedFrameIsPrintedWithADetailBlockEverySixtyFrames) {
    // With no machine there are no colour registers to read, so the summary lines below show the
    // fallback sky and ground.
    remaster::machine = nullptr;
    auto frame_text = [](uint64_t n, int objects, int prims) {
        return kit::stderr_of([&] {
            scene::begin_frame(n);
            for (int i = 0; i < objects; ++i) {
                scene::ObjectDraw o = object(uint16_t(20 + i));
                o.base = 0x40000 + uint32_t(i);
                o.distance = int16_t(-i);
                o.list = i % 2 ? scene::ObjectList::Sorted : scene::ObjectList::Scene;
                scene::note_object(o);
                // Only the first object gets a renderer report, which replaces its distance 0 by
                // 77. The others keep the distance -i they were noted with and print "(no
                // render)".
                if (i == 0) scene::note_render_object(0x41234, 77);
            }
            // The primitives come after all the objects, so each belongs to the last one: obj=29
            // with 30 objects, while the first two objects print prims=0.
            for (int i = 0; i < prims; ++i) {
                scene::Prim p = prim(uint8_t(i % 5));
                // The counts run 0, 1, 2 and round again, so some primitives have no first point.
                // The dump then leaves out v0, as in the "poly n=0" line below; a zero colour
                // likewise drops the rgba field.
                p.n = uint8_t(i % 3);
                p.sel = int16_t(i == 2 ? -4 : 0);
                p.rgba = i == 1 ? 0xFF123456 : 0;
                p.v[0][0] = int16_t(i);
                p.v[0][1] = -2;
                p.v[0][2] = 300;
                scene::note_prim(p);
            }
            scene::end_frame();
        });
    };
    // Frame 59 is one short of the sixty-frame interval and prints the summary alone; frame 60
    // reaches it and adds the detail.
    EXPECT_EQ(frame_text(59, 1, 0), "[scene] frame 59 camera=(0,0,0) objects=1 prims=0 sky=5080c0 ground=206080\n");
    const std::string detail = frame_text(60, 30, 13);
    const std::string head =
        "[scene] frame 60 camera=(0,0,0) objects=30 prims=13 sky=5080c0 ground=206080\n"
        "  obj[0] scen base=040000 type=20 mesh=20 ptr=041234 dist=77 prims=0\n"
        "  obj[1] sort base=040001 type=21 mesh=21 ptr=000000 dist=-1 prims=0 (no render)\n";
    EXPECT_EQ(detail.substr(0, head.size()), head);
    // The block lists at most 24 objects and 12 primitives, then counts the rest: 30 - 24 = 6 and
    // 13 - 12 = 1. The last object shown is index 23, with base 0x40000 + 0x17 and type 20 + 23 =
    // 43.
    EXPECT_EQ(kit::count_of(detail, "  obj["), 24);
    EXPECT_NE(detail.find("  obj[23] sort base=040017 type=43"), std::string::npos);
    EXPECT_NE(detail.find("  ... +6 objects\n"), std::string::npos);
    EXPECT_EQ(kit::count_of(detail, "  prim "), 12);
    EXPECT_NE(detail.find("  prim poly n=0 obj=29 sel=0\n"), std::string::npos);
    EXPECT_NE(detail.find("  prim line n=1 obj=29 sel=0 rgba=123456 v0=(1,-2,300)\n"), std::string::npos);
    EXPECT_NE(detail.find("  prim point n=2 obj=29 sel=-4 v0=(2,-2,300)\n"), std::string::npos);
    EXPECT_NE(detail.find("  prim ? n=1 obj=29 sel=0 v0=(4,-2,300)\n"), std::string::npos);
    EXPECT_NE(detail.find("  ... +1 prims\n"), std::string::npos);
    // No detail again until frame 120.
    EXPECT_EQ(kit::count_of(frame_text(119, 2, 2), "\n"), 1);
    // Three lines are the summary and one for each of the two objects. Frame 119 was only 59
    // frames after the last detail block, so its objects and primitives went unlisted.
    EXPECT_EQ(kit::count_of(frame_text(120, 2, 0), "\n"), 3);
}

#endif

#if SCENE_SWITCHES == 0

TEST_F(Scene, WithNoSwitchEveryOperationDoesNothing) {
    EXPECT_TRUE(env_ready);
    EXPECT_FALSE(scene::enabled());
    // A working begin_frame would turn this into a sky of 0xFF112233. The colours expected below
    // are neither that nor the fallback pair, so they show that the frame was not touched.
    machine().chip.color[0] = 0x123;
    const std::string err = kit::stderr_of([&] {
        scene::begin_frame(5);
        scene::note_camera();
        scene::note_object(object(20));
        scene::note_prim(prim(0));
        scene::note_env_colours(0xFF010203, 0xFF040506);
        scene::end_frame();
    });
    EXPECT_EQ(err, "");
    const scene::SceneFrame& f = scene::current();
    EXPECT_EQ(f.frame, 0u);
    EXPECT_TRUE(f.objects.empty());
    EXPECT_TRUE(f.prims.empty());
    EXPECT_FALSE(f.ended);
    EXPECT_FALSE(f.has_matrix);
    EXPECT_EQ(f.sky_rgba, 0xFF4060A0u);
    EXPECT_EQ(f.ground_rgba, 0xFF204060u);
}

#endif

#if SCENE_SWITCHES >= 1

TEST_F(Scene, ASecondBeginOfAnOpenFrameKeepsItsCaptureAndABeginAfterTheEndStartsAfresh) {
    ASSERT_TRUE(scene::enabled());
    const uint64_t n = next_frame();
    // This test runs in the capture build and in the dump build. The wrapper takes up whatever the
    // dump prints, and its result is not needed here.
    kit::stderr_of([&] {
        scene::begin_frame(n);
        scene::note_object(object(20));
        scene::note_prim(prim(1));
        // The number alone does not decide: here the frame is still open and the call changes
        // nothing, while the same number after end_frame clears the capture.
        scene::begin_frame(n);
        EXPECT_EQ(scene::current().objects.size(), 1u);
        EXPECT_EQ(scene::current().prims.size(), 1u);
        scene::end_frame();
        EXPECT_TRUE(scene::current().ended);
        scene::begin_frame(n);
    });
    EXPECT_TRUE(scene::current().objects.empty());
    EXPECT_TRUE(scene::current().prims.empty());
    EXPECT_FALSE(scene::current().ended);
    EXPECT_EQ(scene::current().frame, n);
}

TEST_F(Scene, PrimitivesBelongToTheObjectNotedLast) {
    kit::stderr_of([&] {
        scene::begin_frame(next_frame());
        scene::note_prim(prim(0));  // before any object
        for (uint16_t t = 20; t < 23; ++t) scene::note_object(object(t));
        scene::note_prim(prim(1));
        scene::note_prim(prim(2, 1));   // explicit object
        scene::note_prim(prim(2, 40));  // beyond the objects: kept, counted nowhere
    });
    const scene::SceneFrame& f = scene::current();
    ASSERT_EQ(f.prims.size(), 4u);
    EXPECT_EQ(f.prims[0].obj, -1);
    EXPECT_EQ(f.prims[1].obj, 2);
    EXPECT_EQ(f.prims[2].obj, 1);
    EXPECT_EQ(f.prims[3].obj, 40);
    ASSERT_EQ(f.objects.size(), 3u);
    // The first primitive came before any object and keeps obj -1, so it raises no count. Of the
    // four primitives only two are counted.
    EXPECT_EQ(f.objects[0].prim_count, 0);
    EXPECT_EQ(f.objects[1].prim_count, 1);
    EXPECT_EQ(f.objects[2].prim_count, 1);
}

TEST_F(Scene, APrimitiveCountSaturates) {
    kit::stderr_of([&] {
        scene::begin_frame(next_frame());
        scene::ObjectDraw o = object(30);
        // One below the limit: the first primitive brings the count to 0xFFFF, and the second
        // would wrap a 16-bit count to 0 if it did not saturate.
        o.prim_count = 0xFFFE;
        scene::note_object(o);
        scene::note_prim(prim(0));
        scene::note_prim(prim(0));
    });
    EXPECT_EQ(scene::current().objects[0].prim_count, 0xFFFF);
}

TEST_F(Scene, TheRendererReportGoesToTheLastObjectNotYetRendered) {
    kit::stderr_of([&] {
        scene::begin_frame(next_frame());
        scene::note_render_object(0x1234, 5);  // no objects: nothing
        scene::note_object(object(20));
        scene::note_object(object(21));
        scene::note_render_object(0x40000, -7);
    });
    // This reference follows the recorder's current frame, so the reports made further down show
    // through it without fetching it again.
    const scene::SceneFrame& f = scene::current();
    EXPECT_EQ(f.objects[1].render_ptr, 0x40000u);
    EXPECT_EQ(f.objects[1].distance, -7);
    EXPECT_TRUE(f.objects[1].rendered);
    EXPECT_FALSE(f.objects[0].rendered);
    // Object 1 is already marked, so the search from the end stops at object 0. An address of 0
    // still marks it as rendered.
    scene::note_render_object(0, 9);
    EXPECT_TRUE(f.objects[0].rendered);
    EXPECT_EQ(f.objects[0].distance, 9);
    EXPECT_EQ(f.objects[0].render_ptr, 0u);
    // All rendered: the last one is written again.
    scene::note_render_object(0x50000, 11);
    EXPECT_EQ(f.objects[1].render_ptr, 0x50000u);
    EXPECT_EQ(f.objects[1].distance, 11);
}

TEST_F(Scene, ANonZeroMeshAddressSetsTheMeshToTheType) {
    kit::stderr_of([&] {
        scene::begin_frame(next_frame());
        scene::ObjectDraw o = object(20);
        o.mesh = 99;
        scene::note_object(o);
        scene::note_object(o);
        // Reports fill the objects from the last to the first: this one reaches object 1 and sets
        // its mesh to 20, and the zero address goes to object 0, which keeps 99.
        scene::note_render_object(0x41000, 1);
        scene::note_render_object(0, 1);
    });
    EXPECT_EQ(scene::current().objects[1].mesh, 20);
    EXPECT_EQ(scene::current().objects[0].mesh, 99);
}

TEST_F(Scene, SkyAndGroundColours) {
    struct Case {
        const char* name;
        uint16_t regs[16];
        uint32_t sky, ground;
    };
    // Each 4-bit digit is doubled, so 0x123 becomes 0x112233. A black register 0 gives the
    // fallback sky. Black registers are passed over for the ground too: in the third case a ground
    // equal to the sky is taken although black lies farther from it.
    const Case cases[] = {
        {"all black", {}, 0xFF5080C0, 0xFF206080},
        // Blue's extra term beats red although both lie about as far from the sky.
        {"blue wins", {0, 0, 0xF00, 0x00F}, 0xFF5080C0, 0xFF0000FF},
        {"sky from colour 0", {0x123, 0, 0x123}, 0xFF112233, 0xFF112233},
        // Equal distances: the earlier register in the order (2 before 1) wins.
        {"tie keeps the earlier", {0x888, 0x8F8, 0xF88}, 0xFF888888, 0xFFFF8888},
        {"order 6 before 4", {0x888, 0, 0, 0, 0xF88, 0, 0x8F8}, 0xFF888888, 0xFF88FF88},
    };
    amiga::Machine& m = machine();
    for (const Case& c : cases) {
        for (int i = 0; i < 16; ++i) m.chip.color[i] = c.regs[i];
        // The colours are worked out when a frame begins, so each case needs a new number; the
        // previous frame was never ended, and its number would keep the old colours.
        kit::stderr_of([&] { scene::begin_frame(next_frame()); });
        EXPECT_EQ(scene::current().sky_rgba, c.sky) << c.name;
        EXPECT_EQ(scene::current().ground_rgba, c.ground) << c.name;
    }
    m.chip.color[4] = 0x456;
    // Index 36 wraps round to register 4 instead of reading past the registers.
    EXPECT_EQ(scene::rgba_from_color_reg(36), 0xFF445566u);
    remaster::machine = nullptr;
    EXPECT_EQ(scene::rgba_from_color_reg(4), 0u);
    kit::stderr_of([&] { scene::begin_frame(next_frame()); });
    EXPECT_EQ(scene::current().sky_rgba, 0xFF5080C0u);
    EXPECT_EQ(scene::current().ground_rgba, 0xFF206080u);
    // A zero argument leaves that colour alone, so sky and ground can be replaced one at a time.
    scene::note_env_colours(0xFF010203, 0);
    EXPECT_EQ(scene::current().sky_rgba, 0xFF010203u);
    EXPECT_EQ(scene::current().ground_rgba, 0xFF206080u);
    scene::note_env_colours(0, 0xFF040506);
    EXPECT_EQ(scene::current().sky_rgba, 0xFF010203u);
    EXPECT_EQ(scene::current().ground_rgba, 0xFF040506u);
}

TEST_F(Scene, TheCameraAndTheViewMatrixComeFromGameMemory) {
    amiga::Machine& m = machine();
    // The position is three signed 32-bit values, with camera_y as the middle one; the negative
    // value checks that the sign survives.
    m.write32(game::camera_pos, uint32_t(-5));
    game::set(m, game::camera_y, 70000);
    m.write32(game::camera_pos + 8, 3);
    for (int i = 0; i < 9; ++i) m.write16(game::view_matrix + 2 * i, uint16_t(i == 4 ? -256 : i));
    kit::stderr_of([&] {
        scene::begin_frame(next_frame());
        scene::note_camera();
    });
    const scene::SceneFrame& f = scene::current();
    EXPECT_TRUE(f.has_matrix);
    EXPECT_EQ(f.camera[0], -5);
    EXPECT_EQ(f.camera[1], 70000);
    EXPECT_EQ(f.camera[2], 3);
    EXPECT_EQ(f.matrix[4], -256);
    EXPECT_EQ(f.matrix[8], 8);

    // An all-zero view matrix: the attached object's orientation (slot 3) stands in.
    for (int i = 0; i < 9; ++i) m.write16(game::view_matrix + 2 * i, 0);
    // The offset counts bytes, and records lie 512 bytes apart, so 3 * 512 selects slot 3.
    game::set(m, game::view_object_offset, 3 * 512);
    const uint32_t orient = native::obj::record(3) + native::obj::matrix;
    for (int i = 0; i < 9; ++i) m.write16(orient + 2 * i, uint16_t(100 + i));
    kit::stderr_of([&] {
        scene::begin_frame(next_frame());
        scene::note_camera();
    });
    EXPECT_EQ(orient, 0x5B50Eu + 3 * 512);
    EXPECT_EQ(f.matrix[0], 100);
    EXPECT_EQ(f.matrix[8], 108);
    // A new begin clears them.
    kit::stderr_of([&] { scene::begin_frame(next_frame()); });
    EXPECT_FALSE(f.has_matrix);
    EXPECT_EQ(f.camera[1], 0);
    EXPECT_EQ(f.matrix[0], 0);
}

TEST_F(Scene, AnEndedFrameGoesToTheInstalledRenderer) {
    struct Consumer : scene::ISceneRenderer {
        void on_scene(const scene::SceneFrame& f) override {
            ++calls;
            // The values are taken during the call, which shows that the frame is already marked
            // as ended when the renderer receives it.
            objects = f.objects.size();
            ended = f.ended;
        }
        int calls = 0;
        size_t objects = 0;
        bool ended = false;
    } consumer;
    scene::set_renderer(&consumer);
    EXPECT_EQ(scene::renderer(), &consumer);
    kit::stderr_of([&] {
        scene::begin_frame(next_frame());
        scene::note_object(object(20));
        scene::end_frame();
    });
    EXPECT_EQ(consumer.calls, 1);
    EXPECT_EQ(consumer.objects, 1u);
    EXPECT_TRUE(consumer.ended);
}

#endif

#if SCENE_SWITCHES == 1

TEST_F(Scene, CaptureAloneDumpsNothing) {
    const std::string err = kit::stderr_of([&] {
        // In the dump build any ended frame prints at least its summary line, so an empty result
        // shows that capturing does not switch on the printing.
        scene::begin_frame(600);
        scene::note_object(object(20));
        scene::end_frame();
    });
    EXPECT_EQ(err, "");
    EXPECT_TRUE(scene::current().ended);
}

#endif
