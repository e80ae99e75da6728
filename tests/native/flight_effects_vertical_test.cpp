// The flight-model natives of effect slots and vertical motion, entered by address over several
// frames as in flight_model_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "native/records.h"
#include "tests/fixtures/natives_kit.h"
#include "tests/native/flight_model_fixture.h"

namespace {

using namespace flight_model_test;

// ---- effect slots ----

class Effects : public Flight {
protected:
    void SetUp() override {
        Flight::SetUp();
        for (uint32_t a : {g::effects_first_44098, g::afterburner_sound, g::gun_burst_sound, g::slot_move_3ae9e,
                           g::table_persp_correct_3b462, g::slot_end_41578, g::slot_b_4150c, g::slot_gun_41484})
            kit.record(a);
        // The player: identity matrix, at height 10000 in the middle of sector (3, 4).
        for (int r = 0; r < 3; ++r) set_w(kPlayer + obj::matrix + 6 * r + 2 * r, 16384);
        m.write32(kPlayer + obj::pos_x, 0x200000);
        m.write32(kPlayer + obj::pos_y, 10000);
        m.write32(kPlayer + obj::pos_z, 0x200000);
        set_w(kPlayer + obj::cell_x, 3);
        set_w(kPlayer + obj::cell_z, 4);
        set_w(kPlayer + obj::gun_rounds, 300);
        m.write8(kPlayer + obj::shots_shift, 0x50);
        g::set(m, g::pilot_log, natives_kit::kScratch + 0x100);
    }
    uint32_t slot(int k) { return effect_slot::slot(uint32_t(k)); }
    int in_use() {
        int n = 0;
        for (int k = 0; k < int(effect_slot::kSlots); ++k) n += m.read8(slot(k) + effect_slot::state) & 1;
        return n;
    }
};

TEST_F(Effects, HeldTriggerFiresABurstOfFiveThenRefills) {
    set_w(g::trigger_word.addr, 8);
    std::vector<int> fired;
    int last = 0;
    for (int f = 0; f < 30; ++f) {
        call_c(g::update_effects);
        const int shots = int(kit.record(g::afterburner_sound).calls.size());
        fired.push_back(shots - last);
        last = shots;
    }
    // One shot a frame for five frames; nothing while the burst timer runs; then the burst is
    // refilled and firing goes on.
    EXPECT_EQ(std::vector<int>(fired.begin(), fired.begin() + 6), std::vector<int>({1, 1, 1, 1, 1, 0}));
    int resumed = 0;
    for (size_t i = 6; i < fired.size() && !resumed; ++i)
        if (fired[i]) resumed = int(i);
    EXPECT_GT(resumed, 6);
    EXPECT_EQ(w(kPlayer + obj::gun_rounds), 300 - 3 * last);
    EXPECT_EQ(m.read16(natives_kit::kScratch + 0x100 + native::pilot_log::gun), 3 * last);
    EXPECT_EQ(g::get(m, g::gun_note), 3);
    // Gun shots fly through the gun routine.
    EXPECT_GT(kit.record(g::slot_gun_41484).calls.size(), 0u);
    EXPECT_EQ(kit.record(g::afterburner_sound).calls[0].arg(0), 28u);
    EXPECT_EQ(kit.record(g::afterburner_sound).calls[0].arg(1), 48u);
}

TEST_F(Effects, LaunchWithoutRoundsWaitsAndGunPositions) {
    set_w(kPlayer + obj::gun_rounds, 0);
    g::set(m, g::launch_request, 1);
    call_c(g::update_effects);
    EXPECT_EQ(in_use(), 0);
    EXPECT_EQ(g::get(m, g::launch_request), 1);

    // A gun shot of kind 17 starts 56 along the nose axis (56 * 16384 >> 6 = 14336).
    g::set(m, g::launch_request, 0);
    set_w(kPlayer + obj::gun_rounds, 30);
    m.write8(kPlayer + obj::kind, 17);
    set_w(g::trigger_word.addr, 8);
    set_w(g::frame_word.addr, 3);
    auto& scaler = kit.record(g::scale_vector_39d58);
    call_c(g::update_effects);
    ASSERT_EQ(in_use(), 1);
    EXPECT_EQ(m.read32(slot(0) + effect_slot::pos_x), 0x200000u);
    EXPECT_EQ(m.read32(slot(0) + effect_slot::pos_z), 0x200000u + 14336);
    EXPECT_EQ(m.read16(slot(0) + effect_slot::sector_x), 3);
    // frame_word & 3 = 3: vertical weight 64 and base speed 182.
    EXPECT_EQ(m.read32(g::aim_vector + 4), uint32_t(64 * 16384 >> 4));
    ASSERT_EQ(scaler.calls.size(), 1u);
    EXPECT_EQ(scaler.calls[0].arg(0), 182u);
}

TEST_F(Effects, SlotWrapsReleasesAndEnds) {
    const uint32_t s = slot(0);
    g::set(m, g::current_effect_slot, s);
    // A shot at x = -1 wraps into the sector to its left, round to 127.
    m.write16(s + effect_slot::kind, 0x0001);
    set_w(s + effect_slot::lifetime, 5);
    m.write32(s + effect_slot::pos_x, 0xFFFFFFFF);
    m.write32(s + effect_slot::height, 100);
    m.write32(s + effect_slot::pos_z, 0x400000);
    set_w(s + effect_slot::sector_x, 0);
    set_w(s + effect_slot::sector_z, 127);
    call_c(g::update_slot, {0});
    EXPECT_EQ(m.read32(s + effect_slot::pos_x), 0x3FFFFFu);
    EXPECT_EQ(m.read16(s + effect_slot::sector_x), 127);
    EXPECT_EQ(m.read32(s + effect_slot::pos_z), 0u);
    EXPECT_EQ(m.read16(s + effect_slot::sector_z), 0);
    EXPECT_EQ(kit.record(g::slot_gun_41484).calls.size(), 1u);
    // A kind-A shot in flight ends through $41578.
    m.write16(s + effect_slot::kind, 0x1001);
    call_c(g::update_slot, {0});
    EXPECT_EQ(kit.record(g::slot_end_41578).calls.size(), 1u);
    // A hit ends the shot with 2 frames more.
    kit.record(g::slot_move_3ae9e).results = {1};
    m.write16(s + effect_slot::kind, 0x0009);
    call_c(g::update_slot, {0});
    EXPECT_EQ(m.read16(s + effect_slot::kind), 0x0013);
    EXPECT_EQ(m.read16(s + effect_slot::lifetime), 2);
    // Lifetime used up: released, its live-shot entry cleared, no routine called.
    const size_t before = kit.calls().size();
    set_w(s + effect_slot::lifetime, 0);
    g::set(m, g::live_shot_a, 7);
    g::set(m, g::live_shot_b, 3);
    call_c(g::update_slot, {6});
    EXPECT_EQ(m.read8(s + effect_slot::state) & 1, 0);
    EXPECT_EQ(g::get(m, g::live_shot_a), 0);
    EXPECT_EQ(g::get(m, g::live_shot_b), 3);
    EXPECT_EQ(kit.calls().size(), before);
}

// ---- vertical motion ----

class Vertical : public Flight {
protected:
    void SetUp() override {
        Flight::SetUp();
        for (uint32_t a : {g::ground_contact_3f842, g::stopped_2f156, g::player_flag_set_2f11a}) kit.record(a);
        kit.record(g::refresh_system_time).action = [this](const natives_kit::Call&) {
            g::set(m, g::system_seconds, seconds);
        };
        g::set(m, g::pilot_log, natives_kit::kScratch + 0x100);
        g::set(m, g::drag_reference, 1000000);
        // The player, nose along x, of kind 32.
        set_w(kPlayer + obj::matrix + 4, 16384);
        m.write8(kPlayer + obj::kind, 32);
    }
    uint32_t seconds = 1000;
};

TEST_F(Vertical, SmoothRate) {
    const int16_t cases[][3] = {
        {10, -8, 10}, {3, 1, 1}, {-20, 4, -8},
        {-3, 0, -2},  {0, 0, 0}, {-32768, 0, -32768}};  // -32768 counts as small: its magnitude stays negative
    for (const auto& c : cases) {
        m.cpu.d[0] = 0x12345678;
        EXPECT_EQ(int32_t(call_c(g::smooth_rate, {uint32_t(int32_t(c[0])), uint32_t(int32_t(c[1]))})), c[2])
            << c[0] << "," << c[1];
    }
}

TEST_F(Vertical, TouchdownLandingOrCrashByTheDescent) {
    struct Case {
        int16_t rate;
        bool crash;
        uint32_t sound;
    } cases[] = {{384, false, 30}, {385, false, 40}, {575, false, 40}, {576, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        m.write8(kPlayer + obj::flags0, 0);
        m.write8(kPlayer + obj::flags3, 0);
        g::set(m, g::crash_blocked, 0);
        g::set(m, g::vertical_control, 0);
        set_w(kPlayer + obj::speed_derived, 500);
        set_w(kPlayer + obj::vertical_rate, c.rate);
        m.write32(kPlayer + obj::vel_y, 0);
        m.write32(kPlayer + obj::pos_y, 1000);
        const size_t sounds = kit.record(g::missile_sound).calls.size();
        call_c(g::update_vertical, {0});
        EXPECT_EQ(m.read8(kPlayer + obj::flags3) & 0x80, 0x80);
        EXPECT_EQ(m.read32(kPlayer + obj::pos_y), 1800u);  // held at the clearance
        EXPECT_EQ(g::get(m, g::touchdown_time), seconds);
        EXPECT_EQ(g::get(m, g::view_sequence), 1);
        EXPECT_EQ(m.read32(kPlayer + obj::vel_y), 0u);
        EXPECT_EQ(m.read8(kPlayer + obj::flags0) & 0x02, c.crash ? 0x02 : 0);
        if (c.crash) {
            EXPECT_EQ(kit.record(g::missile_sound).calls.size(), sounds);
            EXPECT_EQ(g::get(m, g::mission_outcome), 4);
        } else {
            ASSERT_EQ(kit.record(g::missile_sound).calls.size(), sounds + 1);
            EXPECT_EQ(kit.record(g::missile_sound).calls.back().arg(0), c.sound);
            EXPECT_EQ(w(kPlayer + obj::speed), 500);
        }
    }
    EXPECT_EQ(m.read16(natives_kit::kScratch + 0x100 + native::pilot_log::crashes), 1);
}

// The contact marking tests bit 1 of byte +4 as the game's contact routine leaves it; the ground
// bit of any other object and the player's touchdown come after it whatever it found.
TEST_F(Vertical, ContactMarkingThenGroundStateAndTouchdown) {
    struct Case {
        const char* what;
        bool player;
        uint8_t flags4_before, flags4_after;  // byte +4 at entry and as $3F842 leaves it
        bool marked;
    } cases[] = {
        {"other object, bit 1 kept", false, 0x02, 0x02, true},
        {"other object, bit 1 set by the routine", false, 0x00, 0x02, true},
        {"other object, bit 1 cleared by the routine", false, 0x02, 0x00, false},
        {"player, bit 1 kept", true, 0x02, 0x02, true},
        {"player, bit 1 set by the routine", true, 0x00, 0x02, true},
        {"player, bit 1 cleared by the routine", true, 0x02, 0x00, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const uint32_t n = k.player ? 0 : 1, r = obj::record(n);
        select(n);
        set_w(r + obj::matrix + 4, 16384);
        m.write8(r + obj::kind, 32);
        m.write8(r + obj::flags0, 0);
        m.write8(r + obj::flags3, 0);
        m.write8(r + obj::state, 0);
        m.write8(r + obj::flags32, 0);
        m.write8(r + obj::flags4, k.flags4_before);
        set_w(r + obj::speed_derived, 500);
        set_w(r + obj::vertical_rate, 400);
        m.write32(r + obj::pos_y, 1000);
        m.write32(r + obj::vel_y, 0);
        g::set(m, g::view_sequence, 0);
        const uint8_t after = k.flags4_after;
        natives_kit::Recorder& contact = kit.record(g::ground_contact_3f842);
        contact.action = [this, r, after](const natives_kit::Call&) { m.write8(r + obj::flags4, after); };
        const size_t contacts = contact.calls.size(), sounds = kit.record(g::missile_sound).calls.size();
        call_c(g::update_vertical, {0});
        EXPECT_EQ(contact.calls.size(), contacts + 1);
        EXPECT_EQ(m.read8(r + obj::state) & 0x80, k.marked ? 0x80 : 0);
        EXPECT_EQ(m.read8(r + obj::flags3) & 0x80, 0x80) << "on the ground";
        if (k.player) {
            EXPECT_EQ(m.read8(r + obj::flags32) & 1, k.marked ? 1 : 0);
            // The touchdown: a landing (descent 400) with its sound, the vertical speed zeroed.
            EXPECT_EQ(g::get(m, g::view_sequence), 1);
            EXPECT_EQ(g::get(m, g::touchdown_time), seconds);
            ASSERT_EQ(kit.record(g::missile_sound).calls.size(), sounds + 1);
            EXPECT_EQ(kit.record(g::missile_sound).calls.back().arg(0), 40u);
            EXPECT_EQ(m.read32(r + obj::vel_y), 0u);
        } else {
            EXPECT_EQ(kit.record(g::missile_sound).calls.size(), sounds);
            EXPECT_NE(m.read32(r + obj::vel_y), 0u) << "only the player's vertical speed is zeroed";
        }
    }
    kit.record(g::ground_contact_3f842).action = nullptr;
}

// A crash with bit 1 of byte +4 set is counted like any other.
TEST_F(Vertical, CrashWithTheContactMarking) {
    m.write8(kPlayer + obj::flags4, 0x02);
    set_w(kPlayer + obj::speed_derived, 500);
    set_w(kPlayer + obj::vertical_rate, 900);
    m.write32(kPlayer + obj::pos_y, 1000);
    call_c(g::update_vertical, {0});
    EXPECT_EQ(m.read8(kPlayer + obj::state) & 0x80, 0x80);
    EXPECT_EQ(m.read8(kPlayer + obj::flags0) & 0x02, 0x02);
    EXPECT_EQ(g::get(m, g::mission_outcome), 4);
    EXPECT_EQ(m.read16(natives_kit::kScratch + 0x100 + native::pilot_log::crashes), 1);
    EXPECT_EQ(m.read32(kPlayer + obj::vel_y), 0u);
}

TEST_F(Vertical, RollingStoppingAndLiftOffOverFrames) {
    m.write8(kPlayer + obj::flags3, 0x80);
    m.write32(kPlayer + obj::pos_y, 1800);
    set_w(kPlayer + obj::vertical_rate, 0);
    g::set(m, g::touchdown_time, 900);
    g::set(m, g::ground_time, 50);
    set_w(g::liftoff_flags.addr, 0x0100);
    m.write32(kPlayer + obj::fuel, 0);
    // Stopped: sequence 4, the stopped bit, the stop routine only with its flags.
    set_w(kPlayer + obj::speed_derived, 0);
    call_c(g::update_vertical, {0});
    EXPECT_EQ(g::get(m, g::view_sequence), 4);
    EXPECT_EQ(m.read16(g::simple_horizon_word) & 2, 2);
    EXPECT_EQ(g::get(m, g::liftoff_flags), 0);
    EXPECT_EQ(kit.record(g::stopped_2f156).calls.size(), 0u);
    EXPECT_EQ(g::get(m, g::view_flags) & 0x4000, 0x4000);
    // Rolling again: sequence 3, the rolling bit.
    set_w(kPlayer + obj::speed_derived, 300);
    call_c(g::update_vertical, {0});
    EXPECT_EQ(g::get(m, g::view_sequence), 3);
    EXPECT_EQ(g::get(m, g::rolling_flags) & 2, 2);
    EXPECT_EQ(m.read16(g::simple_horizon_word) & 2, 0);
    // Lift-off: a climb above the clearance; the time on the ground is added up.
    seconds = 1000;
    m.write8(kPlayer + obj::flags4, 0x0A);
    set_w(kPlayer + obj::vertical_rate, -2000);
    call_c(g::update_vertical, {0});
    EXPECT_EQ(m.read8(kPlayer + obj::flags3) & 0x80, 0);
    EXPECT_EQ(m.read8(kPlayer + obj::flags4), 0);
    EXPECT_EQ(g::get(m, g::view_sequence), 4);
    EXPECT_EQ(g::get(m, g::ground_time), 150u);
    EXPECT_EQ(g::get(m, g::touchdown_time), 0u);
    EXPECT_EQ(g::get(m, g::liftoff_flags), 0x0100);
    EXPECT_EQ(m.read8(kPlayer + obj::flags33) & 1, 1);
    // Above the ceiling: clamped only once already in the air.
    g::set(m, g::drag_reference, 5000);
    call_c(g::update_vertical, {0});
    EXPECT_EQ(m.read32(kPlayer + obj::pos_y), 5000u);
}

TEST_F(Vertical, OtherObjectsGroundRules) {
    const uint32_t r = obj::record(1);
    select(1);
    set_w(r + obj::matrix + 4, 16384);
    // Kind below 16: clearance -512 and no clamp.
    m.write8(r + obj::kind, 5);
    m.write32(r + obj::pos_y, uint32_t(-200));
    set_w(r + obj::vertical_rate, 100);
    call_c(g::update_vertical, {0});
    EXPECT_EQ(int32_t(m.read32(r + obj::pos_y)), -600);
    EXPECT_EQ(m.read8(r + obj::flags3) & 0x80, 0x80);
    EXPECT_EQ(kit.record(g::ground_contact_3f842).calls.size(), 1u);
    // Already on the ground with +77 & 7: no contact routine.
    m.write8(r + obj::contact_skip, 2);
    call_c(g::update_vertical, {0});
    EXPECT_EQ(kit.record(g::ground_contact_3f842).calls.size(), 1u);
    // Paused: no descent, the ground tests still run.
    g::set(m, g::game_paused, 1);
    m.write32(r + obj::pos_y, uint32_t(-600));
    call_c(g::update_vertical, {0});
    EXPECT_EQ(int32_t(m.read32(r + obj::pos_y)), -600);
    g::set(m, g::game_paused, 0);
    // Contact marking with +4 bit 1: +124 bit 7, and the ground bit is set as well.
    m.write8(r + obj::contact_skip, 0);
    m.write8(r + obj::flags3, 0);
    m.write8(r + obj::flags4, 0x02);
    call_c(g::update_vertical, {0});
    EXPECT_EQ(m.read8(r + obj::state) & 0x80, 0x80);
    EXPECT_EQ(m.read8(r + obj::flags3) & 0x80, 0x80);
    // Lift-off of another object goes through the player-flag routine.
    m.write8(r + obj::flags3, 0x80);
    m.write8(r + obj::flags4, 0);
    m.write32(r + obj::pos_y, 100000);
    call_c(g::update_vertical, {0});
    EXPECT_EQ(kit.record(g::player_flag_set_2f11a).calls.size(), 1u);
}

}  // namespace
