// The flight view state: heading octant, nearness class, eye position, the view-change test and
// the redraw marks. The game's routines they call are recorders at their addresses; game memory
// is laid out as the game leaves it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "native/records.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/natives_kit.h"
#include "tests/fixtures/scene_world.h"
#include "tests/fixtures/view_twins.h"
#include "tests/native/flight_view_fixture.h"

namespace {

using namespace flight_view_test;

// ---- heading octant ----

TEST_F(FlightView, HeadingOctantBoundsAndRegisters) {
    // The heading goes into both heading sources and outside selects which one the routine uses;
    // octant is the value expected in D1 and in the stored byte.
    struct Case {
        bool outside;
        int32_t heading;
        uint32_t octant;
    };
    // An octant spans 3600 heading units, so 7199 is still in octant 1 and 7 * 3600 = 25200 opens
    // octant 7. A negative heading is not wrapped round: -1 and -32768 both land in octant 0.
    const Case cases[] = {{false, 3599, 0},   {false, 3600, 1},  {false, 7199, 1},  {false, 7200, 2},
                          {false, 25199, 6},  {false, 25200, 7}, {false, 28799, 7}, {false, -1, 0},
                          {false, -32768, 0}, {true, 3600, 1},   {true, 14400, 4},  {true, -3600, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.heading) + (k.outside ? " outside" : " inside"));
        g::set(m, g::outside_view, k.outside);
        // Inside the whole long replaces D0; outside only the word.
        set_l(g::aircraft_heading, int32_t(0x12340000u | uint16_t(k.heading)));
        // Both sources get the same low word, so the octant can't tell them apart; the upper half
        // of D0 does. A heading of 3600 leaves 0x12340E10 in D0 inside and 0xAAAA0E10 outside.
        set_w(g::pan_heading.addr, k.heading);
        c.d[0] = 0xAAAA5555;
        // D1 starts as all ones, so a result written only as a byte or a word fails the compare.
        c.d[1] = 0xFFFFFFFF;
        // Every flag starts opposite to what a nonzero routine result could leave by accident: N,
        // V and C must be cleared, Z must be set for octant 0, and X must come through unchanged.
        c.x = 1, c.n = 1, c.v = 1, c.c = 1, c.z = 0;
        run(g::heading_octant);
        EXPECT_EQ(c.d[1], k.octant);
        EXPECT_EQ(m.read8(g::heading_octant_byte.addr), k.octant);
        EXPECT_EQ(c.d[0], k.outside ? 0xAAAA0000u | uint16_t(k.heading) : 0x12340000u | uint16_t(k.heading));
        EXPECT_EQ(c.z, k.octant == 0);
        EXPECT_EQ(c.n + c.v + c.c, 0);
        EXPECT_EQ(c.x, 1);
    }
}

// Prepares one twin run: random registers and flags, and a heading that often sits at an octant
// bound. A7 is not touched, so the stack is the caller's business.
void octant_input(Machine& m, natives_kit::Seeded& r) {
    // At i = 7 the address goes into A0 a second time, because a random A7 would lose the stack.
    // The mask keeps the addresses even and below 0x800000.
    for (int i = 0; i < 8; ++i) m.cpu.d[i] = r.next(), m.cpu.a[i < 7 ? i : 0] = r.next() & 0x7FFFFE;
    m.cpu.set_ccr(uint8_t(r.next() & 0x1F));
    // About half the draws are inside; the others use a random byte, so nonzero values besides 1
    // are tried as well.
    g::set(m, g::outside_view, r.next() % 2 ? uint8_t(r.next()) : 0);
    // Headings near every bound as well as anywhere.
    const uint32_t v = r.next();
    // If v is no multiple of 3, the heading is one below, on or one above a multiple of 3600: v =
    // 5 gives 18000 - 1 + 0 = 17999. Otherwise it is any 16-bit value, negative ones included.
    const uint16_t h = v % 3 ? uint16_t(3600 * (v % 9) - 1 + (v >> 8) % 3) : uint16_t(v >> 16);
    m.write32(g::aircraft_heading, (r.next() & 0xFFFF0000u) | h);
    g::set(m, g::pan_heading, h);
}

// Runs the native routine and its 68000 source from the same generated states and counts the runs
// that differ. The second pass alters the source on purpose and must find differences, which shows
// that the inputs and the comparison can notice a bound that is off by one.
TEST(FlightViewTwin, HeadingOctantMatchesIts68000Twin) {
    if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as not installed";
    for (bool mutated : {false, true}) {
        SCOPED_TRACE(mutated ? "mutated" : "as written");
        std::string source = view_twins::kHeadingOctant;
        // Shifts one bound by a single heading, so inputs close to 18000 are needed to show it. If
        // the source no longer held this text, find would return npos and replace would throw, so
        // the pass can't run unaltered.
        if (mutated) source.replace(source.find("#17999"), 6, "#18000");
        natives_kit::Kit kit;
        natives_kit::Twin twin = natives_kit::twin(kit, g::heading_octant, source);
        const natives_kit::TwinRun run = twin.run(g::heading_octant, 600, octant_input);
        if (mutated) EXPECT_GT(run.differing, 0);
        else EXPECT_EQ(run.differing, 0) << run.first;
    }
}

// Here the machine does the comparing itself on ordinary calls: native_mode 2 with the 68000
// source installed fills the verified and mismatch counts in native_stats.
TEST(FlightViewTwin, VerifyModeChecksHeadingOctant) {
    if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as not installed";
    for (bool mutated : {false, true}) {
        SCOPED_TRACE(mutated ? "mutated" : "as written");
        std::string source = view_twins::kHeadingOctant;
        if (mutated) source.replace(source.find("moveq   #3,d1"), 13, "moveq   #2,d1");
        natives_kit::Kit kit;
        Machine* m = &kit.m;
        m->native_mode = 2;
        natives_kit::twin(kit, g::heading_octant, source);
        // Built again from the same seed in each pass, so both sources meet the same 200 inputs.
        natives_kit::Seeded r(0xA54);
        std::string err = kit::stderr_of([&] {
            for (int i = 0; i < 200; ++i) {
                octant_input(*m, r);
                // octant_input leaves A7 alone, so the stack pointer is set to a known place
                // before each call.
                m->cpu.a[7] = 0x7FF00;
                natives_kit::jsr(*m, g::heading_octant);
            }
        });
        const Machine::NativeStats& st = m->native_stats[native::find(g::heading_octant)];
        // Without at least one verified call, a mismatch count of zero would prove nothing.
        EXPECT_GE(st.verified, 1u);
        if (mutated) EXPECT_GT(st.mismatches, 0u);
        else EXPECT_EQ(st.mismatches, 0u) << err;
    }
}

// ---- nearness class ----

TEST_F(FlightView, NearnessClassFromTheLargestMagnitude) {
    struct Case {
        int16_t elev, ail, rud, speed;
        uint8_t cls;
        int16_t d0;
    };
    // The largest of |elevator|, |aileron| and |rudder| / 4 decides, and it comes back in D0. 771
    // / 4 is 192 and gives class 3, while 772 / 4 is 193 and gives class 1. At 96 or less the
    // speed chooses between 3 and 5.
    const Case cases[] = {
        {96, 0, 0, 100, 5, 96},                                // exactly 96: the speed test
        {96, 0, 0, 4097, 3, 96},                               // fast
        {-96, 0, 0, -4096, 5, 96},                             // |speed| 4096 stays below 4097
        {0, 192, 0, 0, 3, 192},                                // 192: class 3
        {0, -193, 0, 0, 1, 193},                               // 193: class 1
        {0, 10, 772, 0, 1, 193},                               // the rudder counts a quarter
        {0, 10, 771, 0, 3, 192},   {-32768, 10, 0, 0, 5, 10},  // |-32768| wraps and loses to any magnitude
        {-32768, 0, 0, 0, 5, 0},   {150, 120, 40, 0, 3, 150},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.elev) + "," + std::to_string(k.ail) + "," + std::to_string(k.rud));
        const uint32_t r = rec(2);
        set_w(r + obj::elevator, k.elev);
        set_w(r + obj::aileron, k.ail);
        set_w(r + obj::rudder, k.rud);
        set_w(r + obj::speed, k.speed);
        c.a[3] = r;
        // The 0x7777 in the upper half has to survive in D0, since the magnitude is returned as a
        // word.
        c.d[0] = c.d[1] = c.d[2] = 0x77770000;
        run(g::nearness_class_2f74e);
        EXPECT_EQ(g::get(m, g::skip_reload), k.cls);
        EXPECT_EQ(c.d[0], 0x77770000u | uint16_t(k.d0));
    }
}

// ---- eye position ----

TEST_F(FlightView, CameraPositionInsideByKind) {
    struct Case {
        uint8_t kind;
        int32_t a, cz;
    };
    // Each kind has its own eye offset along the second and third axes of the aircraft, a and cz;
    // the first axis has none.
    const Case cases[] = {{0x30, 1, -5}, {0x11, 5, 20}, {0x20, 4, 18}};
    const int16_t S = 16384;
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.kind));
        // The viewed object is given as a byte offset into the object table, so 3 * 512 selects
        // record 3.
        set_w(g::view_object_offset.addr, 3 * 512);
        const uint32_t r = rec(3);
        g::set(m, g::outside_view, 0);
        m.write8(r + obj::kind, k.kind);
        // Words 0, 4 and 8 are the diagonal of the 3 by 3 matrix.
        for (int i = 0; i < 9; ++i) set_w(r + obj::matrix + 2 * i, i % 4 == 0 ? S : 0);
        // Column words that a wrong row/column order would pick up.
        set_w(r + obj::matrix + 2 * 5, 64);
        // x and z have bits above the low 22 set, so the reduction below shows: x becomes 0x12345
        // and z becomes 0x354321. y is negative and is used whole.
        const int32_t x = 0x01C12345, y = -0x00120000, z = 0x00F54321;
        set_l(r + obj::pos_x, x);
        set_l(r + obj::pos_y, y);
        set_l(r + obj::pos_z, z);
        run(g::camera_position);
        // With S = 16384 the shift by 6 leaves 256 position units for each offset unit. Kind 0x30
        // gives r1 = (16384 - 320) >> 6 = 251 and r2 = -81920 >> 6 = -1280.
        const int32_t r0 = 0, r1 = (k.a * S + k.cz * 64) >> 6, r2 = (k.cz * S) >> 6;
        EXPECT_EQ(int32_t(m.read32(g::eye_position)), x + r0);
        EXPECT_EQ(int32_t(m.read32(g::eye_position + 4)), y + r1);
        EXPECT_EQ(int32_t(m.read32(g::eye_position + 8)), z + r2);
        // The camera position is the negated eye position, with x and z first cut to their place
        // within a cell of 2^22 units. The eye offset is added after the cut, so the sum may leave
        // the cell.
        const int32_t cx = -((x & 0x3FFFFF) + r0), cy = -(y + r1), czz = -((z & 0x3FFFFF) + r2);
        EXPECT_EQ(int32_t(m.read32(g::camera_pos)), cx);
        EXPECT_EQ(g::get(m, g::camera_y), cy);
        EXPECT_EQ(int32_t(m.read32(g::camera_pos + 8)), czz);
        EXPECT_EQ(w(g::eye_offset), int16_t(cx >> 8));
        EXPECT_EQ(w(g::eye_offset + 2), int16_t(cy >> 8));
        EXPECT_EQ(w(g::eye_offset_z.addr), int16_t(czz >> 8));
        // The vertical offset is also kept as a long, next to the word at eye_offset + 2.
        EXPECT_EQ(g::get(m, g::eye_offset_vertical), cy >> 8);
        EXPECT_EQ(int32_t(c.d[0]), cx >> 8);
        EXPECT_EQ(int32_t(c.d[1]), cy >> 8);
        EXPECT_EQ(int32_t(c.d[2]), czz >> 8);
        // The registers left behind are checked as well; D7 still holds the product of cz and
        // matrix word 5, -320 for kind 0x30.
        EXPECT_EQ(c.d[3], uint32_t(z & 0x3FFFFF));
        EXPECT_EQ(int32_t(c.d[4]), y + r1);
        EXPECT_EQ(int32_t(c.d[5]), z + r2);
        EXPECT_EQ(c.d[6], 0u);
        EXPECT_EQ(int32_t(c.d[7]), k.cz * 64);
        EXPECT_EQ(c.a[2], r);
    }
}

// Outside, the eye position is the world origin, and the camera position comes from the called
// routine. The recorder's action writes values in its place, which shows that the shifts by 8
// happen after the call.
TEST_F(FlightView, CameraPositionOutsideTakesTheOutsideCamera) {
    g::set(m, g::outside_view, 1);
    set_l(g::world_origin, 0x11111111);
    set_l(g::world_origin + 4, 0x22222222);
    set_l(g::world_origin + 8, 0x33333333);
    auto& cam = kit.record(g::camera_position_2f220);
    cam.action = [&](const natives_kit::Call&) {
        set_l(g::camera_pos, -0x12345);
        set_l(g::camera_y.addr, -0x80000);
        set_l(g::camera_pos + 8, 0x7FF00);
        c.d[5] = 0x5555;
    };
    run(g::camera_position);
    EXPECT_EQ(cam.calls.size(), 1u);
    EXPECT_EQ(m.read32(g::eye_position), 0x11111111u);
    EXPECT_EQ(m.read32(g::eye_position + 8), 0x33333333u);
    // The shift rounds down, not towards zero: -0x12345 is -74565, and >> 8 gives -292.
    EXPECT_EQ(w(g::eye_offset), int16_t(-0x12345 >> 8));
    EXPECT_EQ(g::get(m, g::eye_offset_vertical), -0x800);
    EXPECT_EQ(w(g::eye_offset_z.addr), 0x7FF);
    EXPECT_EQ(c.d[5], 0x5555u);  // as the camera routine left it
}

// ---- view-change test ----

struct ViewState {
    // hold keeps an octant change from asking for a rebuild, and gradual = 2 does the same for a
    // band change.
    uint8_t octant, last_octant, hold, gradual;
    int32_t altitude, last_altitude;
    uint16_t band;
    // The bits expected on top of what view_changes held before.
    uint8_t expect;
};

TEST_F(FlightView, ViewChangeInsideRequestsARebuild) {
    // The altitude test asks which side of 0xA000 each value is on, with 0xA000 itself on the
    // upper side, so 0xA000 to 0xA001 is no crossing. The band is altitude >> 21: 0x200000 gives
    // 1, which differs from a stored 0 but not from a stored 1.
    const ViewState cases[] = {
        {2, 2, 0, 0, 0x5000, 0x5000, 0, 0x00},                                                 // nothing changed
        {3, 2, 0, 0, 0x5000, 0x5000, 0, 0x0B},                                                 // octant
        {3, 2, 1, 0, 0x5000, 0x5000, 0, 0x00},                                                 // octant while held
        {2, 2, 0, 0, 0xA000, 0x9FFF, 0, 0x0B},                                                 // crossing $A000 up
        {2, 2, 0, 0, 0x9FFF, 0xA000, 0, 0x0B},                                                 // and down
        {2, 2, 0, 0, 0xA001, 0xA000, 0, 0x00},     {2, 2, 0, 0, 0x200000, 0x200000, 0, 0x0B},  // band 1
        {2, 2, 0, 2, 0x200000, 0x200000, 0, 0x00},  // band change with the gradual flag
        {2, 2, 0, 0, 0x200000, 0x200000, 1, 0x00},
    };
    for (const ViewState& k : cases) {
        SCOPED_TRACE(std::to_string(k.octant) + " alt " + std::to_string(k.altitude));
        g::set(m, g::outside_view, 0);
        g::set(m, g::heading_octant_byte, k.octant);
        g::set(m, g::last_octant, k.last_octant);
        g::set(m, g::camera_class, k.hold);
        g::set(m, g::aim_gradual, k.gradual);
        // camera_y holds the altitude negated, so the sign is turned here.
        set_l(g::camera_y.addr, -k.altitude);
        set_l(g::last_altitude.addr, k.last_altitude);
        set_w(g::altitude_band.addr, k.band);
        // A bit outside 0x0B is set beforehand, so a plain store in place of an OR would lose it.
        g::set(m, g::view_changes, 0x40);
        set_w(g::view_object_offset.addr, 512);
        set_w(rec(1) + obj::cell_x, 0x0013);
        set_w(rec(1) + obj::cell_z, 0x0026);
        m.write8(rec(1) + obj::fine_cell, 9);
        run(g::view_change_flags);
        EXPECT_EQ(g::get(m, g::view_changes), 0x40 | k.expect);
        // The remembered values move on even when nothing was requested. In the held row
        // last_octant becomes 3, so the next call compares with 3 and no longer with 2.
        EXPECT_EQ(g::get(m, g::last_octant), k.octant);
        EXPECT_EQ(int32_t(m.read32(g::last_altitude.addr)), k.altitude);
        EXPECT_EQ(g::get(m, g::altitude_band), uint16_t(uint32_t(k.altitude) >> 21));
        // Cell and sub-cells copied from the viewed record, no request.
        EXPECT_EQ(m.read16(g::camera_sector), 0x13);
        EXPECT_EQ(m.read16(g::camera_sector + 2), 0x26);
        EXPECT_EQ(m.read8(g::eye_fine_subcell.addr), 9);
        // The sub-cell comes from the low two bits of each cell number, counted down from 3: 0x13
        // gives 3 and 0x26 gives 2, so the index is 0 + 4 * 1 = 4.
        EXPECT_EQ(m.read8(g::eye_subcell.addr), (3 - 3) + 4 * (3 - 2));
        EXPECT_EQ(c.a[3], rec(1));
    }
}

TEST_F(FlightView, ViewChangeOutsideCellAndSubcellRule) {
    struct Case {
        uint32_t x, z;  // world_origin x, z
        uint8_t gradual;
        int32_t eye_v;  // eye_offset_vertical
        uint8_t expect;
    };
    // Start: cell (1, 2), sub-cells from bits 20-23.
    const uint32_t x0 = (1u << 22) | (2u << 20), z0 = (2u << 22) | (1u << 20);
    // Adding 1 << 20 to x0 takes its sub-cell bits from 2 to 3, so the fine index goes from 1 + 8
    // = 9 to 0 + 8 = 8. That request is dropped only with gradual = 2 and a vertical offset of
    // -4096; -4095 or gradual = 1 still gives 0xFF.
    const Case cases[] = {
        {x0, z0, 0, 0, 0x00},
        {x0 + (1u << 20), z0, 0, 0, 0xFF},      // fine sub-cell
        {x0 + (1u << 20), z0, 2, -4096, 0x00},  // high above with the gradual flag
        {x0 + (1u << 20), z0, 2, -4095, 0xFF},
        {x0 + (1u << 20), z0, 1, -4096, 0xFF},
        {x0 + (1u << 22), z0, 2, -4096, 0xFF},  // a cell change always requests
        {x0 | 0xE0000000u, z0, 0, 0, 0x00},     // bits above 28 ignored
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.x) + " " + std::to_string(k.gradual));
        g::set(m, g::outside_view, 1);
        // Octant, altitude and band all match their remembered values, so only the cell and
        // sub-cell rule can raise a request.
        g::set(m, g::heading_octant_byte, 0);
        g::set(m, g::last_octant, 0);
        set_l(g::camera_y.addr, -0x100);
        set_l(g::last_altitude.addr, 0x100);
        set_w(g::altitude_band.addr, 0);
        set_l(g::world_origin, int32_t(k.x));
        set_l(g::world_origin + 8, int32_t(k.z));
        set_w(g::camera_sector, 1);
        set_w(g::camera_sector + 2, 2);
        g::set(m, g::eye_fine_subcell, (3 - 2) + 4 * (3 - 1));
        g::set(m, g::eye_subcell, (3 - 1) + 4 * (3 - 2));
        g::set(m, g::aim_gradual, k.gradual);
        set_l(g::eye_offset_vertical.addr, k.eye_v);
        g::set(m, g::view_changes, 0);
        c.d[5] = 0xABCD1234;
        run(g::view_change_flags);
        EXPECT_EQ(g::get(m, g::view_changes), k.expect);
        // Only the low 29 bits count, which leaves seven bits of cell number above bit 22. The
        // cell and fine index are updated in every row, also where the request was dropped.
        const uint32_t X = k.x & 0x1FFFFFFF;
        EXPECT_EQ(m.read16(g::camera_sector), X >> 22);
        EXPECT_EQ(m.read8(g::eye_fine_subcell.addr), (3 - ((X >> 20) & 3)) + 4 * (3 - 1));
        EXPECT_EQ(c.a[3], g::object_table);
    }
}

TEST_F(FlightView, MarkAllDirtyOrsBitFour) {
    for (uint32_t n = 0; n < 16; ++n) {
        // Bit 4 is cleared in the records so that setting it shows. The last slot starts as 0xA1 +
        // 15 = 0xB0 with the bit already set, so adding 0x10 instead of ORing it would fail there.
        m.write8(rec(n) + 1, uint8_t(n * 17 & 0xEF));
        m.write8(g::mark_slots + 32 * n + 1, uint8_t(0xA1 + n));
    }
    m.write8(g::mark_slots + 16 * 32 + 1, 0);  // past the slots: untouched
    c.d[7] = 0x12345678;
    run(g::mark_all_dirty_2f9da);
    for (uint32_t n = 0; n < 16; ++n) {
        EXPECT_EQ(m.read8(rec(n) + 1), uint8_t((n * 17 & 0xEF) | 0x10));
        EXPECT_EQ(m.read8(g::mark_slots + 32 * n + 1), uint8_t((0xA1 + n) | 0x10));
    }
    EXPECT_EQ(m.read8(g::mark_slots + 16 * 32 + 1), 0);
    // A0 must end at the start of the slots, and only the low byte of D7 may change, to the mask
    // 0x10.
    EXPECT_EQ(c.a[0], g::mark_slots);
    EXPECT_EQ(c.d[7], 0x12345610u);
}

}  // namespace
