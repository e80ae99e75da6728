// The per-frame driver and the state dispatch: recorders at every routine game_frame calls log
// the step marker at each call, so one table of frames gives the stock call order; the state
// requests, the flight-time bookkeeping and the two pacings are run frame by frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "tests/fixtures/frame_driver.h"
#include "tests/fixtures/natives_kit.h"

namespace {

using natives_kit::Kit;
namespace g = native::game;

// A state routine of the test's own.
constexpr uint32_t kState = natives_kit::kScratch;

struct Step {
    uint16_t marker;
    uint32_t addr;
    bool operator==(const Step& o) const { return marker == o.marker && addr == o.addr; }
};
std::ostream& operator<<(std::ostream& os, const Step& s) {
    return os << "(" << std::dec << s.marker << ", $" << std::hex << s.addr << ")";
}
using Steps = std::vector<Step>;

Steps cat(std::initializer_list<Steps> parts) {
    Steps out;
    for (const Steps& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Steps at(uint16_t marker, std::initializer_list<uint32_t> addrs) {
    Steps out;
    for (uint32_t a : addrs) out.push_back({marker, a});
    return out;
}

class FrameDriver : public testing::Test {
protected:
    FrameDriver() {
        // Every routine the driver calls by address, and the state.
        for (uint32_t a : fixtures::kFrameDriverCalls) record(a);
        for (uint32_t a : {kState, g::refresh_airspeed_limits_399f6}) record(a);
        kit.value(g::draw_order_3add8, 0);
        // Empty keyboard and gameport ports.
        kit.record(g::get_msg_glue).results = {0};
        g::set(m, g::current_state, kState);
        g::set(m, g::in_flight_flag, 1);
        m.write8(g::object_step_countdown.addr, 0xFF);
        m.write8(g::sound_countdown.addr, 5);
    }

    void record(uint32_t a) {
        natives_kit::Recorder& r = kit.record(a);
        r.action = [this, a](const natives_kit::Call&) { log.push_back({g::get(m, g::step_marker), a}); };
    }

    // One game_frame from the given step marker.
    Steps frame(uint16_t marker = 0) {
        g::set(m, g::step_marker, marker);
        log.clear();
        native::call_c(g::game_frame);
        return log;
    }

    Kit kit;
    amiga::Machine& m = kit.m;
    Steps log;
};

// The flight pipeline up to the object step, with $3ADD8 answering 0.
const Steps kFlightHead = cat({
    at(0, {kState}),
    at(8, {g::handle_view_toggles}),
    at(16, {g::stub_3a312, g::view_change_flags}),
    at(32, {g::stub_3a310, g::view_4217c, g::camera_position, g::heading_octant, g::update_heading_alerts,
            g::scene_update}),
    at(96, {g::view_sequence_39b06, g::reset_list_39dd0, g::flight_42f48}),
    at(104, {g::terrain_3f284}),
    at(112, {g::flight_43306}),
    at(120, {g::text_stream_2fa90}),
    at(128, {g::text_stream_2fa90}),
    at(144, {g::flight_3c1bc}),
    at(172, {g::draw_scene_2fc14}),
    at(176, {g::update_effects}),
    at(192, {g::decode_cockpit_command, g::update_sounds}),
});
const Steps kObjectsFirst =
    at(208, {g::object_45368, g::object_455ba, g::object_45e2a, g::object_47ec0, g::object_45d2e, g::object_45b7c});
const Steps kObjects416 =
    at(416, {g::object_44c42, g::object_474ac, g::object_45604, g::object_46dd6, g::object_46e64, g::object_466d0,
             g::object_45938, g::object_46668, g::object_46ef2, g::object_45760});
const Steps kChecks = at(468, {g::leave_disallowed_subview, g::flight_46b4e, g::flight_3fd48, g::flight_3987e});
const Steps kTail = cat({at(468, {g::frame_tail_3fba6}), at(544, {g::text_step_478f2})});

TEST_F(FrameDriver, FlightCallOrderByFrameWord) {
    struct Case {
        const char* name;
        uint16_t f;
        uint8_t no_arm;
        int32_t camera_y;
        Steps objects;  // steps 12b-12f, at marker 208
        Steps step14;   // at marker 468
        uint8_t arm_after;
    } cases[] = {
        {"f = 4", 4, 0, 0, at(208, {g::object_46d7c, g::object_46c1e}), at(468, {g::free_sprite_glue}), 0xFF},
        {"f = 7", 7, 0, 0, at(208, {g::object_46aba, g::object_46b50, g::object_46c1e}),
         at(468, {g::refresh_airspeed_limits_399f6}), 0xFF},
        {"f = 7, camera below -32767", 7, 0, -32768, at(208, {g::object_46aba, g::object_46b50}),
         at(468, {g::refresh_airspeed_limits_399f6}), 0xFF},
        {"f = 8", 8, 0, 0, at(208, {g::object_46d7c, g::object_46c1e, g::object_46d2e}), at(468, {g::flight_4418a}),
         0xFF},
        {"f = 16", 16, 0, 0, at(208, {g::object_46d7c, g::object_46c1e, g::object_46d2e, g::object_4551c}), {}, 3},
        {"f = 16, aim_gradual set",
         16,
         1,
         0,
         at(208, {g::object_46d7c, g::object_46c1e, g::object_46d2e, g::object_4551c}),
         {},
         0xFF},
        {"f = 20", 20, 0, 0, at(208, {g::object_46d7c, g::object_46c1e}), at(468, {g::free_sprite_glue}), 0xFF},
        {"f = 48", 48, 0, 0, at(208, {g::object_46d7c, g::object_46c1e, g::object_46d2e, g::object_4551c}), {}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g::set(m, g::frame_word, c.f);
        g::set(m, g::aim_gradual, c.no_arm);
        g::set(m, g::camera_y, c.camera_y);
        m.write8(g::object_step_countdown.addr, 0xFF);
        g::set(m, g::step_marker, 0);
        EXPECT_EQ(frame(), cat({kFlightHead, kObjectsFirst, c.objects, kObjects416, kChecks, c.step14, kTail}));
        EXPECT_EQ(m.read16(g::frame_word.addr), c.f + 1);
        EXPECT_EQ(m.read8(g::object_step_countdown.addr), c.arm_after);
        EXPECT_EQ(g::get(m, g::step_marker), 544);
    }
    // The argument of $69528 is 0.
    ASSERT_FALSE(kit.record(g::free_sprite_glue).calls.empty());
    EXPECT_EQ(kit.record(g::free_sprite_glue).calls.back().arg(0), 0u);
}

TEST_F(FrameDriver, FrameWordIsReadOnceAtEntry) {
    // A routine of the frame moves the frame word to 7: the object step and step 14 still go by
    // f = 4, and the count goes on from the changed value.
    g::set(m, g::frame_word, 4);
    kit.record(g::handle_view_toggles).action = [this](const natives_kit::Call&) {
        log.push_back({g::get(m, g::step_marker), g::handle_view_toggles});
        g::set(m, g::frame_word, 7);
    };
    EXPECT_EQ(frame(), cat({kFlightHead, kObjectsFirst, at(208, {g::object_46d7c, g::object_46c1e}), kObjects416,
                            kChecks, at(468, {g::free_sprite_glue}), kTail}));
    EXPECT_EQ(g::get(m, g::frame_word), 8);
}

TEST_F(FrameDriver, ArmedCountdownRunsEveryRoutineForThreeFrames) {
    // f = 2 held (the frame count stopped): without the countdown 12c to 12f would not all run.
    g::set(m, g::frame_word, 2);
    g::set(m, g::game_paused, 1);
    g::set(m, g::object_step_countdown, 3);
    const Steps all =
        at(208, {g::object_46aba, g::object_46b50, g::object_46d7c, g::object_46c1e, g::object_46d2e, g::object_4551c});
    const Steps bits = at(208, {g::object_46aba, g::object_46b50, g::object_46c1e});
    const struct {
        Steps objects;
        uint8_t after;
    } frames[] = {{all, 2}, {all, 1}, {all, 0}, {bits, 0xFF}, {bits, 0xFF}};
    for (const auto& fr : frames) {
        EXPECT_EQ(frame(), cat({kFlightHead, kObjectsFirst, fr.objects, kObjects416, kChecks, kTail}));
        EXPECT_EQ(m.read8(g::object_step_countdown.addr), fr.after);
        EXPECT_EQ(g::get(m, g::frame_word), 2);
    }
}

TEST_F(FrameDriver, SceneOrderEffectsOnlyAndHeightLimit) {
    g::set(m, g::frame_word, 3);  // no routine of step 14; bit 1 set
    const Steps objects =
        cat({kObjectsFirst, at(208, {g::object_46aba, g::object_46b50, g::object_46c1e}), kObjects416, kChecks, kTail});
    const Steps upto144(kFlightHead.begin(), kFlightHead.begin() + 18);
    const Steps after176(kFlightHead.end() - 2, kFlightHead.end());

    // $3ADD8 answering not 0: the effects before the scene.
    kit.value(g::draw_order_3add8, 1);
    EXPECT_EQ(frame(), cat({upto144, at(164, {g::update_effects}), at(168, {g::draw_scene_2fc14}), after176, objects}));

    // Effects only: the marker stays 160 for them and no scene is drawn.
    g::set(m, g::frame_word, 3);
    g::set(m, g::shot_sound_off, 1);
    EXPECT_EQ(frame(), cat({upto144, at(160, {g::update_effects}), after176, objects}));
    g::set(m, g::shot_sound_off, 0);

    // Terrain only when the horizon is not filled or the sea colour is on.
    kit.value(g::draw_order_3add8, 0);
    g::set(m, g::frame_word, 3);
    g::set(m, g::horizon_fill_flag, 1);
    Steps no_terrain = kFlightHead;
    no_terrain.erase(no_terrain.begin() + 13);
    EXPECT_EQ(frame(), cat({no_terrain, objects}));
    g::set(m, g::frame_word, 3);
    g::set(m, g::sea_colour_flag, 1);
    EXPECT_EQ(frame(), cat({kFlightHead, objects}));
    g::set(m, g::horizon_fill_flag, 0);

    // The lowest camera height that still draws, and one below it.
    g::set(m, g::frame_word, 3);
    g::set(m, g::camera_y, -134217727);
    g::set(m, g::far_list_1_start, 0x1111);
    g::set(m, g::far_list_2_start, 0x2222);
    EXPECT_EQ(frame(), cat({kFlightHead, cat({kObjectsFirst, at(208, {g::object_46aba, g::object_46b50}), kObjects416,
                                              kChecks, kTail})}));
    EXPECT_EQ(g::get(m, g::list_position), 0x2222);
    EXPECT_EQ(g::get(m, g::text_stream_side), 1);

    g::set(m, g::frame_word, 3);
    g::set(m, g::camera_y, -134217728);
    const Steps upto112(kFlightHead.begin(), kFlightHead.begin() + 15);
    const Steps cockpit(kFlightHead.end() - 2, kFlightHead.end());
    const Steps got = frame();
    EXPECT_EQ(got, cat({upto112, cockpit, kObjectsFirst, at(208, {g::object_46aba, g::object_46b50}), kObjects416,
                        kChecks, kTail}));
    for (const Step& s : got) EXPECT_FALSE(s.marker >= 120 && s.marker <= 176) << s;
}

TEST_F(FrameDriver, OutsideViewViewedGroundObjectTailAndMenu) {
    g::set(m, g::frame_word, 3);
    g::set(m, g::outside_view, 1);
    g::set(m, g::current_mission, 2);
    EXPECT_EQ(frame(), cat({kFlightHead, at(208, {g::object_46b50, g::object_46c1e, g::object_46aba, g::object_46ef2}),
                            kChecks, kTail}));
    EXPECT_EQ(g::get(m, g::outside_path_flag), 1);

    // Outside view with the countdown byte $5AB2E set: the object step runs.
    g::set(m, g::frame_word, 3);
    g::set(m, g::current_mission, 3);
    g::set(m, g::outside_step_countdown, 1);
    EXPECT_EQ(frame(), cat({kFlightHead, kObjectsFirst, at(208, {g::object_46aba, g::object_46b50, g::object_46c1e}),
                            kObjects416, kChecks, kTail}));
    g::set(m, g::outside_view, 0);

    // The viewed object is of type 0x30: no object routines while $5AB2E is 0.
    g::set(m, g::outside_step_countdown, 0);
    g::set(m, g::view_object_number, 5);
    m.write8(g::object_table + 5 * 512 + 98, 0x30);
    g::set(m, g::frame_word, 3);
    EXPECT_EQ(frame(), cat({kFlightHead, kChecks, kTail}));
    // A negative object number reaches below the table, masked to 24 bits.
    m.write16(g::view_object_number.addr, 0xFFFF);
    m.write8(g::object_table - 512 + 98, 0x30);
    g::set(m, g::frame_word, 3);
    EXPECT_EQ(frame(), cat({kFlightHead, kChecks, kTail}));
    g::set(m, g::view_object_number, 0);

    // The two tail routines in flight.
    g::set(m, g::frame_word, 3);
    g::set(m, g::tail_routines_on, 1);
    EXPECT_EQ(frame(), cat({kFlightHead, kObjectsFirst, at(208, {g::object_46aba, g::object_46b50, g::object_46c1e}),
                            kObjects416, kChecks, at(468, {g::frame_tail_3fba6}), at(528, {g::tail_440a4}),
                            at(536, {g::tail_4677a}), at(544, {g::text_step_478f2})}));

    // The menu pipeline: no stage markers but the last, no frame count, no tail routines.
    g::set(m, g::in_flight_flag, 0);
    g::set(m, g::frame_word, 9);
    EXPECT_EQ(frame(77), cat({at(77, {kState, g::update_sounds, g::free_sprite_glue, g::frame_tail_3fba6}),
                              at(544, {g::text_step_478f2})}));
    EXPECT_EQ(g::get(m, g::frame_word), 9);
}

TEST_F(FrameDriver, TextStepPacing) {
    m.text_pace = true;
    g::set(m, g::frame_word, 1);
    g::set(m, g::game_paused, 1);
    // The line count the pacing reads, set by the routine just before it: the calls of the
    // frame let emulated time pass.
    uint64_t at_tail = 0;
    kit.record(g::frame_tail_3fba6).action = [this, &at_tail](const natives_kit::Call&) {
        log.push_back({g::get(m, g::step_marker), g::frame_tail_3fba6});
        m.line_count = at_tail;
    };
    auto text_ran = [this, &at_tail](uint64_t lines) {
        at_tail = lines;
        const Steps s = frame();
        return !s.empty() && s.back().addr == g::text_step_478f2;
    };
    // Time 0 sets the last text step to 0 whatever an earlier test left.
    text_ran(0);
    EXPECT_FALSE(text_ran(1571));  // 99,936 us
    EXPECT_TRUE(text_ran(1572));   // 100,000 us
    EXPECT_FALSE(text_ran(1572));
    EXPECT_FALSE(text_ran(3143));  // 199,936 us
    EXPECT_TRUE(text_ran(3144));
    // Time going backwards (a state load) runs it at once.
    EXPECT_TRUE(text_ran(10));
    // Whole frames only with vbl_time: 1833 lines count as 1572 (100,000 us, not 116,603), so
    // 3200 lines (3144: 200,000 us) are due again, and 3400 (3144 again) are not.
    m.vbl_time = true;
    text_ran(0);
    EXPECT_TRUE(text_ran(1833));
    EXPECT_TRUE(text_ran(3200));
    EXPECT_FALSE(text_ran(3400));
    m.vbl_time = false;
    // Without text_pace, and outside flight, the step always runs.
    m.text_pace = false;
    EXPECT_TRUE(text_ran(1834));
    m.text_pace = true;
    g::set(m, g::in_flight_flag, 0);
    EXPECT_TRUE(text_ran(1834));
}

TEST_F(FrameDriver, MenuPacingLetsTwoPassesRunInAFrame) {
    g::set(m, g::in_flight_flag, 0);
    // Without text_pace no pass waits.
    const uint64_t f0 = m.frame_count;
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(m.frame_count, f0);

    m.text_pace = true;
    // Run until a pass waits, whatever an earlier test left in the pacing: then the next pass is
    // the first of a frame.
    for (int i = 0; i < 4 && m.frame_count == f0; ++i) frame();
    ASSERT_NE(m.frame_count, f0);
    for (int round = 0; round < 3; ++round) {
        const uint64_t f = m.frame_count;
        frame();
        frame();
        EXPECT_EQ(m.frame_count, f) << round;
        frame();
        EXPECT_EQ(m.frame_count, f + 1) << round;
    }
}

// ---- the state dispatch ----

class StateDispatch : public testing::Test {
protected:
    StateDispatch() {
        kit.record(kState);
        g::set(m, g::current_state, kState);
        g::set(m, g::current_mission, 3);
        m.write8(g::request_delay.addr, 0xFF);
        g::set(m, g::pilot_log, kLog);
    }
    void step() { native::call_c(g::run_game_state); }

    static constexpr uint32_t kLog = natives_kit::kScratch + 0x100;
    Kit kit;
    amiga::Machine& m = kit.m;
};

TEST_F(StateDispatch, RequestsNameTheirStates) {
    struct Case {
        const char* name;
        uint8_t request;
        uint8_t outcome;
        uint32_t state;      // the state called
        uint16_t countdown;  // after the call (one less than written)
        uint8_t left;        // the request byte afterwards
    } cases[] = {
        {"255", 255, 0, g::st_restart, 0x0009, 0},
        {"1", 1, 0, g::st_21a9e, 2, 0},
        {"2", 2, 0, g::st_231a4, 5, 0},
        {"3 while the outcome is not negative", 3, 0, kState, 0x0009, 3},
        {"3", 3, 0x80, g::st_231d0, 0x1233, 0},
        {"255 while the outcome is negative", 255, 0x80, kState, 0x0009, 255},
        {"7", 7, 0, kState, 0x0009, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit.record(c.state);
        g::set(m, g::current_state, kState);
        g::set(m, g::state_request, c.request);
        g::set(m, g::mission_outcome, c.outcome);
        g::set(m, g::state_countdown, 10);
        m.write16(g::request3_countdown.addr, 0x1234);
        g::set(m, g::in_flight_flag, 1);
        g::set(m, g::game_paused, 0);
        g::set(m, g::key_byte, 9);
        kit.record(c.state).action = [this](const natives_kit::Call&) { EXPECT_EQ(g::get(m, g::key_byte), 9); };
        const size_t before = kit.record(c.state).calls.size();
        step();
        EXPECT_EQ(kit.record(c.state).calls.size(), before + 1);
        EXPECT_EQ(m.read16(g::state_countdown.addr), c.countdown);
        EXPECT_EQ(g::get(m, g::state_request), c.left);
        EXPECT_EQ(g::get(m, g::key_byte), 0);
        if (c.request == 1 && c.state != kState) {
            EXPECT_EQ(g::get(m, g::in_flight_flag), 0);
            EXPECT_EQ(g::get(m, g::game_paused), 1);
            EXPECT_EQ(g::get(m, g::repeat_flag), 1);
        }
        if (c.request == 2 && c.state != kState) {
            EXPECT_EQ(g::get(m, g::mission_outcome), 0xF0);
            EXPECT_EQ(g::get(m, g::end_flag_5aba5), 1);
            EXPECT_EQ(g::get(m, g::game_paused), 1);
        }
    }
}

TEST_F(StateDispatch, RequestTwoWaitsForTheDelay) {
    kit.record(g::st_231a4);
    g::set(m, g::state_request, 2);
    m.write8(g::request_delay.addr, 5);
    const uint8_t seen[] = {5, 4, 3, 2, 1, 0};
    for (uint8_t d : seen) {
        EXPECT_EQ(m.read8(g::request_delay.addr), d);
        g::set(m, g::repeat_flag, 1);
        step();
        EXPECT_EQ(g::get(m, g::state_request), 2) << int(d);
        EXPECT_EQ(g::get(m, g::repeat_flag), 0) << "cleared in every waiting frame";
    }
    EXPECT_EQ(m.read8(g::request_delay.addr), 0xFF);
    EXPECT_TRUE(kit.record(g::st_231a4).calls.empty());
    step();
    EXPECT_EQ(kit.record(g::st_231a4).calls.size(), 1u);
    EXPECT_EQ(g::get(m, g::state_request), 0);
    EXPECT_EQ(m.read8(g::request_delay.addr), 0xFF) << "stays at -1";
}

TEST_F(StateDispatch, NoRequestIsServedOutsideAMission) {
    for (uint8_t mission : {uint8_t(0), uint8_t(0x80)}) {
        g::set(m, g::current_mission, mission);
        g::set(m, g::state_request, 255);
        g::set(m, g::frame_tick, 0xFF);
        step();
        EXPECT_EQ(g::get(m, g::state_request), 255);
        EXPECT_EQ(g::get(m, g::frame_tick), 0) << "wraps";
        EXPECT_EQ(g::get(m, g::current_state), kState);
    }
}

TEST_F(StateDispatch, FlightTimeIsAddedUpToFiveHours) {
    struct Case {
        uint32_t start, pause_a, pause_b, pause_c, pause_d, now;
        uint32_t added;  // 0: refused
        bool refused;
    } cases[] = {
        // t = now - (start + c00); + (bfc - now) when bfc; - c08; + (c04 - now) when c04.
        {1000, 0, 0, 0, 0, 18999, 17999, false},
        {1000, 0, 0, 0, 0, 19000, 0, true},
        {1000, 100, 5000, 0, 200, 20000, 5000 - 1000 - 100 - 200, false},
        {1000, 0, 0, 30000, 0, 20000, 0, true},  // 29000 s
        {1000, 0, 0, 0, 0, 999, 0, true},        // negative: refused as a huge unsigned time
        {0x7FFFFF00, 0, 0, 0, 0, 0x80000100, 0x200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        g::set(m, g::flight_start, c.start);
        g::set(m, g::paused_time, c.pause_a);
        g::set(m, g::pause_start, c.pause_b);
        g::set(m, g::touchdown_time, c.pause_c);
        g::set(m, g::ground_time, c.pause_d);
        g::set(m, g::system_seconds, c.now);
        m.write32(kLog + 8, 100);
        g::set(m, g::game_error, 0);
        g::set(m, g::pilot_log_changed, 0);
        g::set(m, g::state_request, 7);
        step();
        EXPECT_EQ(m.read32(kLog + 8), 100 + c.added);
        EXPECT_EQ(g::get(m, g::pilot_log_changed), c.refused ? 0 : 1);
        EXPECT_EQ(g::get(m, g::game_error), c.refused ? 63 : 0);
        EXPECT_EQ(g::get(m, g::flight_start), 0u);
    }
    // Not while a demonstration runs, nor without a request.
    for (int k = 0; k < 2; ++k) {
        g::set(m, g::flight_start, 1000);
        g::set(m, g::system_seconds, 2000);
        g::set(m, g::demo_flag, k == 0 ? 1 : 0);
        g::set(m, g::state_request, k == 0 ? 7 : 0);
        step();
        EXPECT_EQ(g::get(m, g::flight_start), 1000u);
    }
}

}  // namespace
