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

    // ---- flow ----

    // ---- pilot log, missions ----

    // ---- ui_state, sound_api, sound_update ----

    // ---- controls, engine, aim, effects, vertical ----
    {0x24552, "look_angles", Conv::C, false, false, 6},
    {0x25584, "process_control_input", Conv::C, false, false, 0},
    {0x25B82, "relax_toward_zero", Conv::C, false, false, 2},
    {0x25BE6, "elevator_limit", Conv::C, false, false, 1},
    {0x25CB2, "rudder_follow", Conv::C, false, false, 1},
    {0x25CF8, "drive_elevator", Conv::C, false, false, 1},
    {0x25D62, "drive_aileron", Conv::C, false, false, 1},
    {0x25DBC, "drive_rudder", Conv::C, false, false, 1},
    {0x25E36, "add_deflection_trim", Conv::C, false, false, 1},
    {0x25EDC, "update_aircraft_speed", Conv::C, false, false, 1},
    {0x269CE, "ease_word_38", Conv::C, false, false, 1},
    {0x269FA, "damp_word", Conv::C, false, false, 3},
    {0x26A3A, "drag_term", Conv::C, false, true, 0},
    {0x26B16, "update_vertical", Conv::C, false, false, 1},
    {0x27290, "smooth_rate", Conv::C, false, true, 2},
    {0x272E4, "update_effects", Conv::C, false, false, 0},
    {0x27554, "update_slot", Conv::C, false, false, 1},
    {0x277E0, "spawn_slot", Conv::C, false, false, 1},
    {0x27B06, "aim_slot", Conv::C, false, false, 1},
    {0x27C2C, "set_slot_velocity", Conv::C, false, false, 4},

    // ---- math ----
    {0x308CC, "hypot_308cc", Conv::Asm, true, true, 0},
    {0x39B06, "view_sequence_39b06", Conv::Asm, true, true, 0},
    {0x39BBA, "isqrt_39bba", Conv::Asm, true, true, 0},
    {0x39C70, "command_flags_39c70", Conv::Asm, true, true, 0},
    {0x39CB6, "scale_vector_regs_39cb6", Conv::Asm, true, true, 0},
    {0x39CC0, "scale_vector_39cc0", Conv::Asm, true, true, 0},
    {0x39D58, "scale_vector_39d58", Conv::Asm, true, true, 0},
    {0x39DD0, "reset_list_39dd0", Conv::Asm, true, true, 0},
    {0x39DE2, "rotate_append_39de2", Conv::Asm, true, true, 0},
    {0x39E34, "view_pan_39e34", Conv::Asm, true, true, 0},
    {0x39EEC, "rounded_div_39eec", Conv::Asm, true, true, 0},
    {0x39F2E, "bcd_to_bin_39f2e", Conv::Asm, true, true, 0},
    {0x39F74, "bin_to_bcd_39f74", Conv::Asm, true, true, 0},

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
