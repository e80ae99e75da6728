// The game natives' registrations: every row the natives' source files register, with its name,
// convention, flags and argument count. The registry of this binary (which holds the game's
// natives and nothing else) must equal the table exactly, and no registration may have replaced
// another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "native/native.h"

namespace {

using native::Conv;

struct Row {
    uint32_t addr;
    const char* name;
    Conv conv;
    bool verifiable;
    bool returns_value;
    int nargs;
};

// One block per native source file, in address order within the block.
const Row kRows[] = {
    // ---- startup, main loop, devices ----
    {0x201D0, "load_picture", Conv::C, false, true, 3},
    {0x203D6, "main_", Conv::C, false, false, 0},
    {0x207B6, "close_workbench", Conv::C, false, false, 0},
    {0x2080E, "reuse_splash_planes", Conv::C, false, false, 0},
    {0x208E2, "delay", Conv::C, false, false, 1},
    {0x20FB4, "alloc_text_buffers", Conv::C, false, true, 0},
    {0x27D50, "game_main", Conv::C, false, false, 0},
    {0x27F0C, "setup_display", Conv::C, false, false, 0},
    {0x2822E, "setup_second_buffer", Conv::C, false, false, 0},
    {0x28284, "swap_buffers", Conv::C, false, false, 0},
    {0x283DC, "free_all_sprites", Conv::C, false, false, 0},
    {0x28670, "load_text_tables", Conv::C, false, false, 0},
    {0x28A38, "free_picture_fifth_planes", Conv::C, false, false, 0},
    {0x28A8A, "save_splash_planes", Conv::C, false, false, 0},
    {0x28ADA, "setup_cockpit_planes", Conv::C, false, false, 0},
    {0x28C2C, "or_four_planes", Conv::C, false, false, 6},
    {0x28C82, "copy_bytes", Conv::C, false, false, 3},
    {0x28CB0, "or_bytes", Conv::C, false, false, 3},
    {0x28CE4, "open_keyboard", Conv::C, false, false, 0},
    {0x28E30, "open_timer", Conv::C, false, false, 0},
    {0x28EA4, "open_gameport", Conv::C, false, false, 0},
    {0x2914C, "gameport_set_ctype", Conv::C, false, true, 1},
    {0x291BE, "gameport_set_trigger", Conv::C, false, true, 0},
    {0x2925C, "set_mouse_limits", Conv::C, true, false, 4},
    {0x29284, "init_mouse", Conv::C, false, false, 2},
    {0x295AE, "install_mouse_server", Conv::C, false, false, 0},
    {0x295E4, "remove_mouse_server", Conv::C, false, false, 0},
    {0x295F8, "make_port", Conv::C, false, false, 1},

    // ---- flow ----

    // ---- pilot log, missions ----

    // ---- ui_state, sound_api, sound_update ----

    // ---- controls, engine, aim, effects, vertical ----

    // ---- math ----

    // ---- render, ops, sky ----

    // ---- scene, scenedraw, flight, ground, visibility, view ----

    {0, nullptr, Conv::C, false, false, 0},  // end marker, not a registration
};

std::vector<native::Def> g_registered;
std::vector<native::Def> g_replaced;

TEST(NativeRegistration, RegistryEqualsTheTable) {
    g_registered.clear();
    native::for_each([](const native::Def& d) { g_registered.push_back(d); });
    std::vector<Row> expected;
    for (const Row& r : kRows)
        if (r.name) expected.push_back(r);
    std::sort(expected.begin(), expected.end(), [](const Row& a, const Row& b) { return a.addr < b.addr; });

    for (size_t i = 0; i < std::max(expected.size(), g_registered.size()); ++i) {
        SCOPED_TRACE(i);
        ASSERT_LT(i, expected.size()) << "registered but not in the table: " << g_registered[i].name;
        ASSERT_LT(i, g_registered.size()) << "in the table but not registered: " << expected[i].name;
        const Row& e = expected[i];
        const native::Def& d = g_registered[i];
        EXPECT_EQ(d.addr, e.addr) << e.name;
        EXPECT_STREQ(d.name, e.name);
        EXPECT_EQ(d.conv, e.conv) << e.name;
        EXPECT_EQ(d.verifiable, e.verifiable) << e.name;
        EXPECT_EQ(d.returns_value, e.returns_value) << e.name;
        EXPECT_EQ(d.nargs, e.nargs) << e.name;
        EXPECT_NE(d.fn, nullptr) << e.name;
    }
}

TEST(NativeRegistration, NoRegistrationReplacesAnother) {
    g_replaced.clear();
    native::for_each_replaced([](const native::Def& d) { g_replaced.push_back(d); });
    for (const native::Def& d : g_replaced) ADD_FAILURE() << "replaced: " << d.name << " at " << std::hex << d.addr;
}

}  // namespace
