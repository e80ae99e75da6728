// The flight-model natives: control input and surfaces, speed and drag, aiming. Each test lays
// out the object records and game tables the native reads, puts stubs and recorders at the game
// routines it calls, and enters the native by its address as the game's code would, over several
// frames where the state steps.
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

// ---- control surfaces ----

TEST_F(Flight, RelaxTowardZero) {
    const int16_t cases[][3] = {{100, 1, 50},        {-100, 1, -50},    {16, 1, 8}, {-16, 1, -8}, {15, 1, 14},
                                {1, 1, 0},           {0, 1, -1},        {-1, 1, 0}, {100, 2, 75}, {-15, 1, -14},
                                {-32768, 1, -16384}, {32767, 33, 16384}};  // the low five bits of the shift count
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c[0]) + " >> " + std::to_string(c[1]));
        set_w(kWord, c[0]);
        call_c(g::relax_toward_zero, {kWord, uint32_t(c[1])});
        EXPECT_EQ(w(kWord), c[2]);
    }
}

TEST_F(Flight, DrivenSurfacesMoveTowardTheirTargets) {
    const uint32_t r = kPlayer;
    // The elevator a quarter of the way per call, rounding toward minus infinity.
    for (int dir : {1, -1}) {
        set_w(r + obj::elevator, 0);
        std::vector<int16_t> seen;
        for (int i = 0; i < 3; ++i) {
            call_c(g::drive_elevator, {uint32_t(100 * dir)});
            seen.push_back(w(r + obj::elevator));
        }
        EXPECT_EQ(seen, dir > 0 ? std::vector<int16_t>({25, 44, 58}) : std::vector<int16_t>({-25, -43, -57}));
    }
    // The aileron aims at five eighths, halved with bit 2 of +32: from target - 1 it reaches the
    // target, from the target it stays.
    struct Aim {
        int16_t x;
        bool halved;
        int16_t target;
    } aims[] = {{100, false, 62}, {-100, false, -63}, {100, true, 31}, {-100, true, -32}};
    for (const Aim& a : aims) {
        SCOPED_TRACE(a.target);
        m.write8(r + obj::flags32, a.halved ? 4 : 0);
        set_w(r + obj::aileron, a.target - 1);
        call_c(g::drive_aileron, {uint32_t(int32_t(a.x))});
        EXPECT_EQ(w(r + obj::aileron), a.target);
        call_c(g::drive_aileron, {uint32_t(int32_t(a.x))});
        EXPECT_EQ(w(r + obj::aileron), a.target);
    }
    m.write8(r + obj::flags32, 0);
    // The rudder half way, a quarter for kind 20.
    for (uint8_t kind : {0, 20}) {
        m.write8(r + obj::kind, kind);
        set_w(r + obj::rudder, 0);
        call_c(g::drive_rudder, {100});
        EXPECT_EQ(w(r + obj::rudder), kind == 20 ? 16 : 31);
    }
    // In the air with +38 non-zero the elevator ignores commands of 0 or less.
    set_w(r + obj::ground_ease, 5);
    set_w(r + obj::elevator, 40);
    call_c(g::drive_elevator, {0});
    EXPECT_EQ(w(r + obj::elevator), 40);
    call_c(g::drive_elevator, {uint32_t(-50)});
    EXPECT_EQ(w(r + obj::elevator), 40);
}

TEST_F(Flight, DeflectionTrimPushesFrom1280Out) {
    set_w(kPlayer + obj::speed, 1280);  // >> 7 = 10
    const int16_t cases[][2] = {{1279, 1279}, {-1279, -1279}, {1280, 1290}, {-1280, -1290}, {32767, -32759}};
    for (const auto& c : cases) {
        set_w(kWord, c[0]);
        call_c(g::add_deflection_trim, {kWord});
        EXPECT_EQ(w(kWord), c[1]) << c[0];
    }
    set_w(kPlayer + obj::speed, -1280);
    set_w(kWord, 2000);
    call_c(g::add_deflection_trim, {kWord});
    EXPECT_EQ(w(kWord), 1990);
}

TEST_F(Flight, ElevatorLimitAndRudderFollowOnTheGround) {
    const uint32_t r = kPlayer;
    struct Case {
        int16_t pitch, speed, start, want;
    } cases[] = {
        {400, 1728, 0, -32},                   // half way to -64
        {400, 1727, 0, -64},                   // at once
        {14400, 1727, 0, 64}, {0, 0, 77, 77},  // pitch 0 or below: nothing
        {-5, 0, 77, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        set_w(r + obj::pitch, c.pitch);
        set_w(r + obj::speed, c.speed);
        set_w(r + obj::elevator, c.start);
        call_c(g::elevator_limit, {0});
        EXPECT_EQ(w(r + obj::elevator), c.want);
    }
    // Pitch 1..399: the sound at most once per frame mark, the elevator always 0.
    auto& sound = kit.record(g::missile_sound);
    m.write8(r + obj::flags0, 0x10);
    m.write8(r + obj::flags3, 0);
    set_w(r + obj::pitch, 100);
    for (int i = 0; i < 2; ++i) {
        set_w(r + obj::elevator, 50);
        call_c(g::elevator_limit, {0});
        EXPECT_EQ(w(r + obj::elevator), 0);
    }
    ASSERT_EQ(sound.calls.size(), 1u);
    EXPECT_EQ(sound.calls[0].arg(0), 15u);
    EXPECT_EQ(m.read8(r + obj::flags3), 0x40);
    m.write8(r + obj::flags3, 0);
    m.write8(r + obj::flags0, 0x12);  // bit 1 blocks the sound
    call_c(g::elevator_limit, {0});
    EXPECT_EQ(sound.calls.size(), 1u);

    const int16_t banks[][2] = {{0, 0}, {100, -32}, {-5, -32}, {14400, -32}, {14401, 32}};
    for (const auto& v : banks) {
        set_w(r + obj::bank, v[0]);
        set_w(r + obj::rudder, 99);
        call_c(g::rudder_follow, {0});
        EXPECT_EQ(w(r + obj::rudder), v[1]) << v[0];
    }
}

// ---- control input ----

class ControlInput : public Flight {
protected:
    void SetUp() override {
        Flight::SetUp();
        m.write8(g::command_state.addr + 1, 0x40);  // controls live
        m.write32(kPlayer + obj::fuel, 1000000);
    }
    uint8_t indicator() { return m.read8(g::indicator_flags + 3); }
};

TEST_F(ControlInput, FuelIndicatorLevelsAndTheEmptyEdge) {
    m.write32(g::indicator_flags, 0xABCDEF00);
    struct Case {
        int32_t fuel;
        uint8_t want;
    } cases[] = {
        {1000000, 0x00}, {768000, 0x00}, {767999, 0x01}, {460800, 0x01},
        {460799, 0x02},  {1, 0x02},      {0, 0x40},      {-5, 0x40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fuel);
        m.write32(kPlayer + obj::fuel, uint32_t(c.fuel));
        m.write8(kPlayer + obj::flags3, 0x08);
        g::set(m, g::afterburner_note, 0);
        call_c(g::process_control_input);
        EXPECT_EQ(indicator() & 0x43, c.want);
        EXPECT_EQ(m.read32(g::indicator_flags) >> 8, 0xABCDEFu);  // the upper bytes stay
        if (c.fuel <= 0) {
            EXPECT_EQ(m.read32(kPlayer + obj::fuel), 0u);
        }
    }
    // The empty edge ran once (at fuel 0): the afterburner was put out and the note written
    // then; at -5 the level was already set, so neither happens again.
    EXPECT_EQ(m.read8(kPlayer + obj::flags3) & 0x08, 0x08);
    EXPECT_EQ(g::get(m, g::afterburner_note), 0);
    m.write32(g::indicator_flags, 0);
    m.write32(kPlayer + obj::fuel, 0);
    call_c(g::process_control_input);
    EXPECT_EQ(m.read8(kPlayer + obj::flags3) & 0x08, 0);
    EXPECT_EQ(g::get(m, g::afterburner_note), 2);
}

TEST_F(ControlInput, ControlsNotLiveDriveNothing) {
    m.write8(g::command_state.addr + 1, 0);
    m.write32(g::indicator_flags, 0x000000C3);
    m.write8(kPlayer + obj::in_elevator, 50);
    set_w(kPlayer + obj::elevator, 300);
    set_w(kPlayer + obj::aileron, 300);
    m.write8(kPlayer + obj::flags3, 0x40);
    call_c(g::process_control_input);
    EXPECT_EQ(w(kPlayer + obj::elevator), 300);
    EXPECT_EQ(w(kPlayer + obj::aileron), 300);
    EXPECT_EQ(indicator(), 0x00);
    EXPECT_EQ(m.read8(kPlayer + obj::flags3), 0x00);  // the limiter mark is cleared every frame
    EXPECT_EQ(g::get(m, g::current_object), kPlayer);
}

TEST_F(ControlInput, AnalogStickFeedsThePlayersInputBytes) {
    struct Case {
        float x, y;
        int8_t rudder, elevator;
    } cases[] = {
        {0.125f, 0.125f, 8, -3},
        {-1.0f, -1.0f, -60, 20},
        {0.0f, 0.0f, 0, 0},
        {5.0f, -7.0f, 60, 20},  // held to -1..1
        {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0, -20},
    };
    m.analog = m.analog_active = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        m.analog_x = c.x;
        m.analog_y = c.y;
        call_c(g::process_control_input);
        EXPECT_EQ(b(kPlayer + obj::in_rudder), c.rudder);
        EXPECT_EQ(b(kPlayer + obj::in_elevator), c.elevator);
    }
    // Only with both flags, only for the player.
    m.analog_x = m.analog_y = 1.0f;
    for (int which = 0; which < 3; ++which) {
        m.analog = which != 0;
        m.analog_active = which != 1;
        const uint32_t r = obj::record(which == 2 ? 1 : 0);
        select(which == 2 ? 1 : 0);
        m.write8(r + obj::in_rudder, 7);
        call_c(g::process_control_input);
        EXPECT_EQ(b(r + obj::in_rudder), 7) << which;
    }
}

TEST_F(ControlInput, ResponseLookupsInTheAirAndOnTheGround) {
    const uint32_t r = kPlayer;
    struct Case {
        bool ground;
        int8_t rudder;
        int16_t want;
    } cases[] = {{true, 100, 110}, {true, -100, -110}, {false, 100, 200}, {false, -3, -103}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ground) + " " + std::to_string(c.rudder));
        m.write8(r + obj::flags3, c.ground ? 0x80 : 0);
        m.write8(r + obj::in_rudder, uint8_t(c.rudder));
        set_w(r + obj::speed_derived, 100);
        call_c(g::process_control_input);
        EXPECT_EQ(g::get(m, g::commanded_rudder), c.want);
    }
    // On the ground a negative elevator reads entry |e| / 2 (4 for -5 and -4), full index for the
    // commanded word.
    for (int8_t e : {-5, -4}) {
        m.write8(r + obj::flags3, 0x80);
        m.write8(r + obj::in_elevator, uint8_t(e));
        m.write8(r + obj::in_rudder, 0);
        set_w(r + obj::speed, 1000);
        set_w(r + obj::pitch, 28500);
        set_w(r + obj::elevator, 0);
        call_c(g::process_control_input);
        EXPECT_EQ(g::get(m, g::commanded_elevator), -(100 - e));
        EXPECT_EQ(w(r + obj::elevator), -25) << int(e);  // a quarter of the way to -102
    }
    // A held aileron relaxes even from 0, which goes to -1.
    m.write8(r + obj::flags3, 0);
    m.write8(r + obj::in_elevator, 0);
    m.write8(r + obj::in_aileron, 5);
    m.write8(r + obj::flags4, 0x02);
    set_w(r + obj::aileron, 0);
    call_c(g::process_control_input);
    EXPECT_EQ(w(r + obj::aileron), -1);
    EXPECT_EQ(g::get(m, g::commanded_aileron), 105);
}

TEST_F(ControlInput, WarningRisesOnceAndClears) {
    const uint32_t r = kPlayer;
    m.write8(r + obj::flags32, 0x04);
    g::set(m, g::warning_word, -1);
    call_c(g::process_control_input);
    EXPECT_EQ(indicator() & 0x80, 0x80);
    EXPECT_EQ(m.read8(g::sound_events + 3), 0x20);
    EXPECT_EQ(g::get(m, g::warning_word), -1);
    m.write8(g::sound_events + 3, 0);
    call_c(g::process_control_input);  // already on: no new event, the negative word becomes 2
    EXPECT_EQ(m.read8(g::sound_events + 3), 0);
    EXPECT_EQ(g::get(m, g::warning_word), 2);
    m.write8(r + obj::flags3, 0x80);  // on the ground: off
    call_c(g::process_control_input);
    EXPECT_EQ(indicator() & 0x80, 0);
}

// ---- speed and drag ----

TEST_F(Flight, DampEaseAndDrag) {
    const int16_t damp[][4] = {{8, 7, 3, 7},    {7, 7, 3, 0}, {-8, 7, 3, -7},
                               {100, 3, 2, 75}, {3, 3, 2, 0}, {-7, 7, 3, 0}};
    for (const auto& c : damp) {
        set_w(kWord, c[0]);
        call_c(g::damp_word, {kWord, uint32_t(c[1]), uint32_t(c[2])});
        EXPECT_EQ(w(kWord), c[3]) << c[0];
    }
    set_w(kPlayer + obj::ground_ease, 0);
    call_c(g::ease_word_38, {uint32_t(-120)});
    EXPECT_EQ(w(kPlayer + obj::ground_ease), -15);
    call_c(g::ease_word_38, {uint32_t(-120)});
    EXPECT_EQ(w(kPlayer + obj::ground_ease), -28);

    struct Drag {
        int16_t bank, pitch, elevator;
        int32_t ref, height;
        uint8_t flags3;
        int32_t want;
    } drags[] = {
        {7200, 0, 0, 0, 0, 0, 900},    {21600, 0, 0, 0, 0, 0, 900}, {0, 28700, 0, 0, 0, 0, 50},
        {0, 1000, -30, 0, 0, 0, -440}, {0, 0, 0, 81920, 0, 0, 10},  // 81920 >> 13
        {0, 0, 0, 81920, 0, 8, 40},                                 // >> 11 with bit 3
    };
    for (const Drag& d : drags) {
        set_w(kPlayer + obj::bank, d.bank);
        set_w(kPlayer + obj::pitch, d.pitch);
        set_w(kPlayer + obj::elevator, d.elevator);
        g::set(m, g::drag_reference, d.ref);
        m.write32(kPlayer + obj::pos_y, uint32_t(d.height));
        m.write8(kPlayer + obj::flags3, d.flags3);
        m.cpu.d[0] = 0x12345678;
        EXPECT_EQ(int32_t(call_c(g::drag_term)), d.want) << d.bank << " " << d.pitch;
    }
}

class Speed : public Flight {
protected:
    void SetUp() override {
        Flight::SetUp();
        m.write8(g::command_state.addr + 1, 0x40);
        m.write32(kPlayer + obj::fuel, 1000000);
        m.write8(kPlayer + obj::state, 0x10);
        g::set(m, g::drag_reference, 0);
    }
    void frame(uint8_t cmd) {
        m.write8(kPlayer + obj::throttle_cmd, cmd);
        call_c(g::update_aircraft_speed, {0});
    }
    int8_t throttle() { return b(kPlayer + obj::throttle); }
};

TEST_F(Speed, HeldThrottleAcceleratesAndStopsAtTheDetent) {
    frame(0);
    std::vector<int> steps;
    int last = throttle();
    for (int i = 0; i < 9; ++i) {
        frame(1);
        steps.push_back(throttle() - last);
        last = throttle();
    }
    EXPECT_EQ(steps, std::vector<int>({1, 1, 2, 2, 3, 3, 4, 4, 4}));
    // 119 stays; beyond it the full-power detent is set and the command dropped.
    m.write8(kPlayer + obj::throttle, 115);
    frame(1);
    EXPECT_EQ(throttle(), 119);
    frame(1);
    EXPECT_EQ(throttle(), 120);
    EXPECT_EQ(m.read8(kPlayer + obj::flags2) & 0x20, 0x20);
    EXPECT_EQ(m.read8(kPlayer + obj::throttle_cmd) & 3, 0);
    EXPECT_EQ(m.read8(kPlayer + obj::flags3) & 0x08, 0);
    // A second push lights the afterburner.
    frame(1);
    EXPECT_EQ(m.read8(kPlayer + obj::flags3) & 0x08, 0x08);
    EXPECT_EQ(g::get(m, g::afterburner_note), 2);
    EXPECT_EQ(uint8_t(m.read8(g::engine_sound_mode.addr)), 0xFD);
    EXPECT_EQ(g::get(m, g::engine_boost_count), 6);
    // Throttle-down with the afterburner on puts it out and lowers the throttle by exactly 1.
    frame(2);
    EXPECT_EQ(m.read8(kPlayer + obj::flags3) & 0x08, 0);
    EXPECT_EQ(throttle(), 119);
    EXPECT_EQ(uint8_t(m.read8(g::engine_sound_mode.addr)), 0xFC);
}

TEST_F(Speed, ZeroDetentThenReverseDownToMinus32) {
    m.write8(kPlayer + obj::throttle, 3);
    frame(0);
    frame(2);
    EXPECT_EQ(throttle(), 0);
    EXPECT_EQ(m.read8(kPlayer + obj::flags2) & 0x04, 0x04);
    frame(0);
    std::vector<int> seen;
    for (int i = 0; i < 12; ++i) {
        frame(2);
        seen.push_back(throttle());
    }
    EXPECT_EQ(seen, std::vector<int>({-4, -5, -7, -9, -12, -15, -19, -23, -27, -31, -32, -32}));
    // With +4 bit 3 there is no reverse.
    m.write8(kPlayer + obj::throttle, 3);
    m.write8(kPlayer + obj::flags2, 0);
    m.write8(kPlayer + obj::flags4, 0x08);
    frame(2);
    frame(2);
    EXPECT_EQ(throttle(), 0);
}

TEST_F(Speed, EngineValuesLeaveAGapAtADifferenceOf16) {
    // Below 960 the engine value follows the throttle while the target is at most 15 away and is
    // kept up while it is 17 or more away; at exactly 16 neither step runs.
    struct Case {
        int16_t d;
        int16_t want_target, want_value;
        uint8_t want_byte;
    } cases[] = {{15, 88, 88, 0xEE}, {16, 116, 100, 0xEE}, {17, 100, 100, 12}};
    g::set(m, g::engine_upkeep, 1);
    g::set(m, g::current_mission, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d);
        g::set(m, g::engine_value, 100);
        g::set(m, g::engine_target, int16_t(100 + c.d));
        g::set(m, g::engine_byte, 0xEE);
        m.write8(kPlayer + obj::throttle, 10);
        m.write8(kPlayer + obj::hold_counter, 1);
        frame(1);
        EXPECT_EQ(throttle(), 11);
        EXPECT_EQ(g::get(m, g::engine_target), c.want_target);
        EXPECT_EQ(g::get(m, g::engine_value), c.want_value);
        EXPECT_EQ(g::get(m, g::engine_byte), c.want_byte);
    }
}

TEST_F(Speed, OverspeedIndicationAt8400) {
    m.write32(kPlayer + obj::fuel, 0);  // coasting in the air: S > 7500 drops by 142
    for (int pass = 0; pass < 2; ++pass) {
        g::set(m, g::view_sequence, 0);
        set_w(kPlayer + obj::speed, 8542);
        frame(0);
        EXPECT_EQ(w(kPlayer + obj::speed), 8400);
        EXPECT_EQ(m.read16(g::simple_horizon_word) & 0x4000, 0x4000);
        // Set once: the second frame at 8400 leaves the sequence byte alone.
        EXPECT_EQ(g::get(m, g::view_sequence), pass == 0 ? 3 : 0);
    }
    EXPECT_EQ(uint8_t(m.read8(g::engine_sound_mode.addr)), 0xFA);
    set_w(kPlayer + obj::speed, 8541);
    frame(0);
    EXPECT_EQ(w(kPlayer + obj::speed), 8399);
    EXPECT_EQ(m.read16(g::simple_horizon_word) & 0x4000, 0);
}

TEST_F(Speed, ThrustInTheAirRisesInStepsAndNeverPassesTheTarget) {
    m.write8(kPlayer + obj::throttle, 100);
    set_w(kPlayer + obj::speed, 0);
    set_w(kPlayer + obj::speed_offset, 7);
    std::vector<int> steps;
    int last = 0;
    for (int i = 0; i < 80; ++i) {
        frame(0);
        steps.push_back(w(kPlayer + obj::speed) - last);
        last = w(kPlayer + obj::speed);
    }
    // Target P: T = 25600, (12800 - 3200) = 9600, - 2400 = 7200, min with 8175, no drag below 2048.
    EXPECT_EQ(steps.front(), 42);
    EXPECT_EQ(w(kPlayer + obj::speed_derived), w(kPlayer + obj::speed) + 7);
    // Fuel burned by |T| >> 9 = 50 a frame.
    EXPECT_EQ(m.read32(kPlayer + obj::fuel), 1000000u - 80 * 50);
    // Level, at the reference altitude: no drag, so the target stays 7200. Within 335 of it the
    // step is 5, and the last step stops on it.
    const int16_t from[][2] = {{7000, 7005}, {6864, 6906}, {7198, 7200}, {7200, 7200},
                               {7260, 7260}, {7261, 7254}, {7700, 7618}};
    for (const auto& f : from) {
        set_w(kPlayer + obj::speed, f[0]);
        frame(0);
        EXPECT_EQ(w(kPlayer + obj::speed), f[1]) << f[0];
    }
}

TEST_F(Speed, EngineOutDampsWhateverTheThrottle) {
    m.write8(kPlayer + obj::flags32, 1);
    m.write8(kPlayer + obj::throttle, 100);
    set_w(kPlayer + obj::speed, 100);
    std::vector<int> seen;
    for (int i = 0; i < 2; ++i) {
        frame(0);
        seen.push_back(w(kPlayer + obj::speed));
    }
    EXPECT_EQ(seen, std::vector<int>({75, 57}));
    set_w(kPlayer + obj::speed, 3);
    frame(0);
    EXPECT_EQ(w(kPlayer + obj::speed), 0);
}

// ---- aiming ----

class Aim : public Flight {
protected:
    void SetUp() override {
        Flight::SetUp();
        natives_kit::digit_weights(m);
        for (uint32_t i = 0; i <= 256; ++i)
            m.write16(g::atan_table + 2 * i, uint16_t(std::lround(std::atan(i / 256.0) * 3600.0 / (2 * M_PI))));
    }
    std::pair<int, int> look(int32_t p0, int32_t h0, int32_t x, int32_t y, int32_t z, int32_t s) {
        call_c(g::look_angles, {uint32_t(p0), uint32_t(h0), uint32_t(x), uint32_t(y), uint32_t(z), uint32_t(s)});
        return {g::get(m, g::aim_pitch), g::get(m, g::aim_heading)};
    }
};

TEST_F(Aim, ZeroVectorSnapsAndLaterCallsTurn) {
    g::set(m, g::aim_state, 0);
    EXPECT_EQ(look(1, 2, 0, 0, 0, 1000), std::make_pair(25200, 25200));
    EXPECT_EQ(g::get(m, g::aim_state), 1);
    // Now turning: a quarter of the shorter way, at most the step.
    EXPECT_EQ(look(28000, 1000, 0, 0, 0, 100000), std::make_pair(27300, 28650));  // 1000 goes down through 0
    EXPECT_EQ(look(28000, 1000, 0, 0, 0, 100), std::make_pair(27900, 900));
    EXPECT_EQ(look(28000, 1000, 0, 0, 0, 0), std::make_pair(28000, 1000));
    // A negative step always snaps.
    EXPECT_EQ(look(28000, 1000, 0, 0, 0, -1), std::make_pair(25200, 25200));
}

TEST_F(Aim, DirectionsAndTheScaling) {
    g::set(m, g::aim_state, 0);
    // Along -x with z = 0: the a > c branch with quotient 0, unchanged by the x < 0, z >= 0 rule.
    EXPECT_EQ(look(0, 0, -5000, 0, 0, -1).second, (900 - 0) * 8);
    // Along +z: heading 28800 - 0 becomes 0; straight up: pitch 28800 - 7200.
    EXPECT_EQ(look(0, 0, 0, 0, 5000, -1).second, 0);
    EXPECT_EQ(look(0, 0, 0, 5000, 0, -1).first, 21600);
    EXPECT_EQ(look(0, 0, 0, -5000, 0, -1).first, 7200);
    // Beyond $10000000 all three are shifted by 3 first; at it, not.
    look(0, 0, 0x10000000, 0, 0, -1);
    EXPECT_EQ(m.read32(g::isqrt_input.addr), 0x4000u * 0x4000u);
    look(0, 0, 0x10000001, 0, 0, -1);
    EXPECT_EQ(m.read32(g::isqrt_input.addr), 0x800u * 0x800u);
    // The most negative long has a magnitude too.
    EXPECT_EQ(look(0, 0, INT32_MIN, 0, 0, -1).second, 7200);
}

}  // namespace
