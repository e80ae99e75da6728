// What the 3D-view natives call of the remastered renderers and the scene recorder: every call
// exists with its signature and leaves game memory, the registers and the condition codes as
// they were, with the hi-res hooks on or off.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "native/game.h"
#include "remaster/glr.h"
#include "remaster/remaster.h"
#include "remaster/scene.h"
#include "tests/fixtures/natives_kit.h"

namespace {

namespace g = native::game;

TEST(RendererServices, CallsChangeNoGameMemoryOrRegister) {
    natives_kit::Kit kit;
    amiga::Machine& m = kit.m;
    for (uint32_t i = 0; i < 64; ++i)
        m.write16(g::view_matrix + 2 * i, uint16_t(0x1111 * i));  // view matrix and around
    for (int i = 0; i < 8; ++i) m.cpu.d[i] = 0x01010101u * uint32_t(i + 1), m.cpu.a[i] = 0x30000u + 16u * uint32_t(i);
    m.cpu.x = 1, m.cpu.n = 0, m.cpu.z = 1, m.cpu.v = 0, m.cpu.c = 1;
    const natives_kit::Result before = natives_kit::result_of(m, 0);
    for (bool hooks : {false, true}) {
        remaster::scene_hooks = hooks;
        std::vector<int> made;
        remaster::scene_begin(), made.push_back(1);
        scene::begin_frame(m.frame_count), made.push_back(2);
        scene::note_camera(), made.push_back(3);
        scene::ObjectDraw draw{};
        draw.base = g::object_table;
        draw.list = scene::ObjectList::Sorted;
        scene::note_object(draw), made.push_back(4);
        glr::begin_object(0x6C000, 0x6C100, false), made.push_back(5);
        scene::note_render_object(0x6C000, 120), made.push_back(6);
        remaster::sky_quad_done(true), made.push_back(7);
        remaster::sky_quad_done(false), made.push_back(8);
        scene::end_frame(), made.push_back(9);
        remaster::scene_end(), made.push_back(10);
        EXPECT_EQ(made.size(), 10u);
        EXPECT_EQ(natives_kit::differences(before, natives_kit::result_of(m, 0)), "") << hooks;
    }
    remaster::scene_hooks = false;
    EXPECT_EQ(static_cast<uint8_t>(scene::ObjectList::Scene), 0);
    EXPECT_EQ(static_cast<uint8_t>(scene::ObjectList::Sorted), 1);
}

}  // namespace
