// The state routines of a mission, one call each, as in flow_states_test.cpp: mission start and
// briefing, flight, result and scoring, the return to the menu and attract mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "tests/fixtures/natives_kit.h"
#include "tests/native/flow_states_fixture.h"

namespace {

using namespace flow_states_test;

// ---- mission start and briefing ----

TEST_F(States, MissionStartByMission) {
    // The fields after next are what the start must leave: setups is the number of
    // mission_setup_3cf0e calls made by this one start, left the aircraft_left byte, mode40 the
    // mission_mode byte and rows the view_rows word. Missions 1 and 9 lead to st_22354, 2 and 125
    // to st_223ca, 3 and 4 to st_2253c, and 127 to st_21b5c, the demonstration start.
    struct Case {
        int mission;
        uint32_t next;
        int setups;
        uint8_t left, mode40;
        uint16_t rows;
    } cases[] = {
        {1, g::st_22354, 1, 5, 3, 179},   {2, g::st_223ca, 1, 3, 3, 167}, {3, g::st_2253c, 1, 3, 0, 179},
        {4, g::st_2253c, 1, 3, 3, 179},   {9, g::st_22354, 2, 3, 3, 144}, {125, g::st_223ca, 2, 1, 2, 167},
        {127, g::st_21b5c, 1, 3, 3, 179},
    };
    // The set-up routine changes $5AB41. 0x11 is written after the first set-up, and once more
    // at the end when $5AB40 is 3, so a second set-up (missions 9 and 125) leaves its own value
    // unless that last write follows.
    kit.record(g::mission_setup_3cf0e).action = [this](const natives_kit::Call&) {
        // 0x5A plays the part of the routine's own write. It is neither the 0 set before the run
        // nor the 0x11 the state writes, so the byte left at the end tells who wrote last.
        g::set(m, g::mission_mode_2, 0x5A);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mission);
        // The recorder keeps its calls across the cases, so a case's own count is the difference
        // from this point.
        const size_t setups = kit.record(g::mission_setup_3cf0e).calls.size();
        // 0xFFFF is -1 in the countdown word. The start goes on once the countdown is negative;
        // with 0 it still waits, as the next test shows.
        m.write16(g::state_countdown.addr, 0xFFFF);
        g::set(m, g::current_mission, c.mission);
        // The level of 9 must turn up in fade_level_target below, so the start leaves target and
        // level equal and no fade is under way.
        g::set(m, g::fade_level, 9);
        g::set(m, g::mission_mode_2, 0);
        // A non-zero fill makes the clearing of the whole 64-byte fade target visible; a byte that
        // was skipped would still read 0xAA.
        for (uint32_t k = 0; k < 64; ++k) m.write8(kFade + k, 0xAA);
        EXPECT_EQ(run(g::st_22026), c.next);
        EXPECT_EQ(int(kit.record(g::mission_setup_3cf0e).calls.size() - setups), c.setups);
        EXPECT_EQ(g::get(m, g::aircraft_left), c.left);
        EXPECT_EQ(g::get(m, g::mission_mode), c.mode40);
        // Mission 9 has two set-ups but mode 3, so the closing write gives 0x11. Mission 125 has
        // two set-ups and mode 2, so the second set-up's 0x5A stays. Mission 3 has mode 0 and one
        // set-up, so the 0x11 written after that set-up stands.
        EXPECT_EQ(g::get(m, g::mission_mode_2), c.mode40 == 3 ? 0x11 : c.setups == 2 ? 0x5A : 0x11);
        EXPECT_EQ(m.read16(g::view_rows.addr), c.rows);
        EXPECT_EQ(g::get(m, g::fade_level_target), 9);
        EXPECT_EQ(kit.bytes(kFade, 64), std::vector<uint8_t>(64, 0));
        EXPECT_EQ(g::get(m, g::sound_level_65216), 0x3F0000u);
        // Just the last call is fixed here, because the calls before it vary with the mission and
        // its engine sound.
        EXPECT_EQ(called().back(), g::scene_update) << "the scene update ends the start";
        EXPECT_EQ(g::get(m, g::in_flight_flag), 1);
    }
}

TEST_F(States, MissionStartWaitsAndChoosesItsEngineSound) {
    // A countdown of 0 is not yet negative, so the state must stay current and call none of the
    // recorded routines.
    g::set(m, g::state_countdown, 0);
    g::set(m, g::current_mission, 4);
    EXPECT_EQ(run(g::st_22026), g::st_22026);
    EXPECT_TRUE(called().empty());
    // Mission 4 looks at sample_flags_2: 4 there plays two samples, while 0 gives silence even
    // with 0x10 in sample_flags. Mission 1 has the 4 in both its rows and chooses by bit 0x10 of
    // sample_flags: set gives turbine_sound, clear gives engine_sound_b.
    struct Case {
        int mission;
        uint8_t flags2, flags;
        Calls sounds;
    } cases[] = {
        {4, 4, 0, {g::play_sample, g::play_sample}},
        {4, 0, 0x10, {}},
        {1, 4, 0x10, {g::turbine_sound}},
        {1, 4, 0, {g::engine_sound_b}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mission);
        // The countdown is put back to -1 for each case, so that a run does not depend on what the
        // one before it left there.
        m.write16(g::state_countdown.addr, 0xFFFF);
        g::set(m, g::current_mission, c.mission);
        g::set(m, g::sample_flags_2, c.flags2);
        g::set(m, g::sample_flags, c.flags);
        run(g::st_22026);
        Calls sounds;
        // The calls of a start also hold the set-up and the scene update. Keeping the three sound
        // routines alone leaves their order intact, so the comparison still checks sequence.
        for (uint32_t a : called())
            if (a == g::play_sample || a == g::turbine_sound || a == g::engine_sound_b) sounds.push_back(a);
        EXPECT_EQ(sounds, c.sounds);
    }
    // Only the first case plays samples, so the recorder holds two calls for the whole test.
    // ASSERT_EQ ends the test on another count, which keeps the indexing below inside the list.
    const auto& play = kit.record(g::play_sample).calls;
    ASSERT_EQ(play.size(), 2u);
    // The two samples differ in their first two arguments, 35 with 0 and 36 with 1, and share the
    // third, 40.
    EXPECT_EQ((std::vector<uint32_t>{play[0].arg(0), play[0].arg(1), play[0].arg(2)}),
              (std::vector<uint32_t>{35, 0, 40}));
    EXPECT_EQ((std::vector<uint32_t>{play[1].arg(0), play[1].arg(1), play[1].arg(2)}),
              (std::vector<uint32_t>{36, 1, 40}));
    // At this call the second argument is a value the state passes.
    // PreflightEngineSoundPushesOneArgument covers the other call of this routine, where just one
    // long is pushed.
    EXPECT_EQ(kit.record(g::engine_sound_b).calls[0].arg(1), 0x300u);
}

// The mission message table as set_mission_message reads it: item i of mission m.
void put_mission_items(amiga::Machine& m, int mission, std::vector<uint16_t> items) {
    // Each mission gets 0x40 bytes of ids, counted from mission 3. For mission 5 the offset is
    // 0x80, stored at byte 4 of the offset table, and item 4 lies at 0x80 + 8 in the id table. The
    // mission must be 3 or more, since a smaller one wraps the unsigned subtraction, and more than
    // 32 items would run into the next mission's block.
    const uint32_t off = 0x40 * uint32_t(mission - 3);
    m.write16(g::mission_message_offsets + 2 * uint32_t(mission - 3), uint16_t(off));
    for (size_t i = 0; i < items.size(); ++i) m.write16(g::mission_message_ids + off + 2 * uint32_t(i), items[i]);
}

TEST_F(States, BriefingTextAndItsKeySkip) {
    put_mission_items(m, 5, {0x500, 0x501, 0x502, 0x503, 0x504});
    // The text: mission 5 not yet completed shows item 0, completed item 1.
    for (uint8_t done : {0, 2}) {
        SCOPED_TRACE(done);
        // 0xEEEE marks slots the state did not write, so a list that is too long or lacks its
        // closing zero shows up.
        fill_slots(0xEEEE);
        g::set(m, g::current_mission, 5);
        // Byte 23 is 18 + 5, the completion count of mission 5 that count_mission_complete raises.
        // A count of 2 must read as completed just as 1 would.
        m.write8(kRecord + 23, done);
        m.write16(g::state_countdown.addr, 0xFFFF);
        // The byte starts at 1 so that the check for 0 below proves the state cleared it.
        g::set(m, g::game_paused, 1);
        EXPECT_EQ(run(g::st_2261a), g::st_226fe);
        EXPECT_EQ(slots(3), (std::vector<uint16_t>{91, uint16_t(done ? 0x501 : 0x500), 0}));
        EXPECT_EQ(g::get(m, g::game_paused), 0);
    }
    // A key during the text goes to its end at once.
    g::set(m, g::state_countdown, 3);
    // The countdown of 3 set just above has not run out, so the key alone takes the state to
    // st_2274c.
    g::set(m, g::key_byte, 1);
    g::set(m, g::repeat_flag, 0);
    EXPECT_EQ(run(g::st_2261a), g::st_2274c);
    // The skip has to leave the countdown negative, or st_2274c would sit out what was left of it.
    EXPECT_EQ(g::get(m, g::state_countdown), -1);
    EXPECT_EQ(g::get(m, g::in_flight_flag), 1);
    // So st_2274c acts on the next frame, once the countdown was counted down.
    g::set(m, g::key_byte, 0);
    // The routine that counts the countdown down does not run here, so -2 stands for -1 after one
    // more frame. With the key released, st_2274c can only go on by the countdown.
    g::set(m, g::state_countdown, -2);
    EXPECT_EQ(run(g::st_2274c), g::st_2277e);
}

TEST_F(States, MissionDispatchForMission5) {
    put_mission_items(m, 5, {0x500, 0x501, 0x502, 0x503});
    fill_slots(0xEEEE);
    m.write16(g::state_countdown.addr, 0xFFFF);
    g::set(m, g::current_mission, 5);
    // The word at record offset 54 is a counter this state raises, here from 41 to 42.
    m.write16(kRecord + 54, 41);
    EXPECT_EQ(run(g::st_228e2), g::st_22a58);
    // Item 3 of mission 5 follows message 93, then the closing zero; the fourth slot keeps its
    // marker, so nothing is written past the end.
    EXPECT_EQ(slots(4), (std::vector<uint16_t>{93, 0x503, 0, 0xEEEE}));
    EXPECT_EQ(m.read16(kRecord + 54), 42);
    // The counter lives in the pilot log, so the log must be marked changed: st_flight_log skips a
    // save while this flag is clear.
    EXPECT_EQ(g::get(m, g::pilot_log_changed), 1);
}

TEST_F(States, PreflightEngineSoundPushesOneArgument) {
    // The routine reads two longs where one is pushed: the second is whatever lies above it,
    // at the same place as the turbine sound's call sees above its one argument.
    g::set(m, g::current_mission, 4);
    m.write16(g::state_countdown.addr, 0xFFFF);
    // With bit 0x10 clear the state takes engine_sound_b; the second run sets the bit and takes
    // turbine_sound, which gives the two calls to compare.
    g::set(m, g::sample_flags, 0);
    EXPECT_EQ(run(g::st_22c76), g::st_22d60);
    m.write16(g::state_countdown.addr, 0xFFFF);
    g::set(m, g::sample_flags, 0x10);
    run(g::st_22c76);
    const natives_kit::Call& e = kit.record(g::engine_sound_b).calls.at(0);
    const natives_kit::Call& t = kit.record(g::turbine_sound).calls.at(0);
    EXPECT_EQ(e.arg(0), 8u);
    // a[7] is the stack pointer at the moment of the call. Both runs start from the same depth, so
    // a second pushed long would put it 4 bytes lower for engine_sound_b.
    EXPECT_EQ(e.regs.a[7], t.regs.a[7]) << "one long pushed, as for the one-argument call";
    // No fixed value is expected, as the state does not choose this long. Equality with the other
    // call shows that both read the same untouched place on the stack.
    EXPECT_EQ(e.arg(1), t.arg(1));
    // Mission 1 plays no engine sound here.
    g::set(m, g::current_mission, 1);
    m.write16(g::state_countdown.addr, 0xFFFF);
    run(g::st_22c76);
    // called() begins at the last run, so the sounds of the two mission 4 runs do not count here.
    EXPECT_EQ(called(), (Calls{g::flight_reset_2d526, g::routine_36b88, g::xform_2d452}))
        << "the in-flight systems, then the transform";
}

// ---- flight ----

TEST_F(States, FlightMessage) {
    // d0 is what flight_message_395dc returns, bit the player's byte +4, and text the text_status
    // afterwards. For mission 4 a result of 0 puts message 88 in front, and 0xFFFFFFFF leaves the
    // closing text alone. Mission 1 shows 90 by itself although the result is 0. Mission 2 has an
    // empty list.
    struct Case {
        int mission;
        uint32_t d0;
        uint8_t bit;
        std::vector<uint16_t> slots;
        uint8_t text;
    } cases[] = {
        {4, 0, 0, {88, 89, 0}, 0},
        {4, 0xFFFFFFFF, 8, {90, 0, 0xEEEE}, 0},
        {2, 0, 8, {0, 0xEEEE, 0xEEEE}, 255},
        {1, 0, 8, {90, 0, 0xEEEE}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mission);
        fill_slots(0xEEEE);
        kit.record(g::flight_message_395dc).results = {c.d0};
        g::set(m, g::current_mission, c.mission);
        m.write8(g::object_table + 4, c.bit);
        g::set(m, g::text_status, 0);
        m.write16(g::state_countdown.addr, 0xFFFF);
        EXPECT_EQ(run(g::st_22dc0), g::st_22e56);
        EXPECT_EQ(slots(3), c.slots);
        // For mission 2 there is no text to wait for, so the state itself writes 255. That is
        // negative as a signed byte, like the 0x80 the tests write for a finished text, and lets
        // st_22e56 go on.
        EXPECT_EQ(m.read8(g::text_status.addr), c.text);
    }
}

// Missions 3 to 8 choose the closing text by bit 3 of the player's byte +4 as the game's routine
// at $395DC leaves it.
TEST_F(States, FlightMessageReadsTheBitAfterTheGamesRoutine) {
    // The recorder's action flips bit 3, so the bit on entry and the bit after the call always
    // disagree. Before 0 becomes 8 and must give 90; before 8 becomes 0 and must give 89. Reading
    // the byte ahead of the call would swap the two.
    for (const uint8_t before : {uint8_t(0), uint8_t(8)}) {
        // clang-format off
        SCOPED_TRACE(int(before));
        fill_slots(0xEEEE);
        natives_kit::Recorder& routine = kit.record(g::flight_message_395dc);
        routine.results = {0};
        routine.action = [this](const natives_kit::Call&) { m.write8(g::object_table + 4, m.read8(g::object_table + 4) ^ 8); };
        g::set(m, g::current_mission, 5);
        m.write8(g::object_table + 4, before);
        m.write16(g::state_countdown.addr, 0xFFFF);
        EXPECT_EQ(run(g::st_22dc0), g::st_22e56);
        EXPECT_EQ(slots(3), (std::vector<uint16_t>{88, uint16_t(before ? 89 : 90), 0}));
        // The action is dropped once the case is checked, so a later call of the routine no longer
        // flips the byte.
        routine.action = nullptr;
        // clang-format on
    }
}

TEST_F(States, FlightStartAndPause) {
    // st_22e56 goes on when text_status is negative, and 0x80 is -128 as a signed byte.
    m.write8(g::text_status.addr, 0x80);
    g::set(m, g::current_mission, 2);
    g::set(m, g::frame_word, 99);
    EXPECT_EQ(run(g::st_22e56), g::st_22ee2);
    // The test does not fix the time, so both stamps are compared with system_seconds as the state
    // left it.
    const uint32_t now = g::get(m, g::system_seconds);
    EXPECT_EQ(g::get(m, g::flight_start), now);
    EXPECT_EQ(g::get(m, g::touchdown_time), now);
    EXPECT_EQ(g::get(m, g::frame_word), 0);
    EXPECT_EQ(g::get(m, g::mission2_flag_5aa8b), 1);
    // Only the one bit is tested in this word and the next, as the rest of their bits are not this
    // state's result.
    EXPECT_EQ(g::get(m, g::command_state) & 0x40, 0x40);
    EXPECT_EQ(m.read16(g::simple_horizon_word) & 2, 2);

    // A pause that began 30 s ago.
    m.write8(g::game_paused.addr, 0x80);
    // aim_gradual also decides where a pause returns to: with 6 st_23ba8 goes to st_22d60, with 0
    // it comes back to st_22f06.
    g::set(m, g::aim_gradual, 0);
    EXPECT_EQ(run(g::st_22f06), g::st_23b7e);
    // st_22f06 stamps the start of the pause as it leaves for st_23b7e. Moving the stamp back 30
    // seconds makes a long pause without waiting for one.
    const uint32_t start = g::get(m, g::pause_start);
    g::set(m, g::pause_start, start - 30);
    g::set(m, g::paused_time, 100);
    g::set(m, g::touchdown_time, 5000);
    EXPECT_EQ(run(g::st_23ba8), g::st_23ba8) << "waits while the freeze byte is negative";
    g::set(m, g::game_paused, 0);
    EXPECT_EQ(run(g::st_23ba8), g::st_22f06);
    // The pause is 30 seconds, so paused_time goes from 100 to 130 and touchdown_time from 5000 to
    // 5030. Moving touchdown_time by the same amount keeps the pause out of a time measured from
    // it.
    const uint32_t paused = g::get(m, g::system_seconds) - (start - 30);
    EXPECT_EQ(paused, 30u);
    EXPECT_EQ(g::get(m, g::paused_time), 100 + paused);
    EXPECT_EQ(g::get(m, g::touchdown_time), 5000 + paused);
    // The stamp is cleared on the way out, so the same pause cannot be added twice.
    EXPECT_EQ(g::get(m, g::pause_start), 0u);
    EXPECT_EQ(g::get(m, g::fade_level_target), 15);
}

TEST_F(States, InFlightOutcomes) {
    // Outcomes 252 to 255 are -4 to -1 as signed bytes. Once the flag and the text status are both
    // set they turn positive, 255 to 1, 254 to 2 and 252 to 4, but 253 stays. Without the flag 255
    // is left as it is. 240 and a request of 255 lead to st_23a54, and 239 to st_23ab0.
    struct Case {
        const char* name;
        uint8_t outcome, flag, text, request;
        uint32_t next;
        uint8_t outcome_after;
    } cases[] = {
        {"255 ends", 255, 1, 1, 0, g::st_22f06, 1},
        {"254", 254, 1, 1, 0, g::st_22f06, 2},
        {"253 stays", 253, 1, 1, 0, g::st_22f06, 253},
        {"252", 252, 1, 1, 0, g::st_22f06, 4},
        {"text not shown", 255, 0, 1, 0, g::st_22f06, 255},
        {"request 255", 0, 0, 0, 255, g::st_23a54, 0},
        {"240", 240, 0, 0, 0, g::st_23a54, 240},
        {"239", 239, 0, 0, 0, g::st_23ab0, 239},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g::set(m, g::mission_outcome, c.outcome);
        g::set(m, g::text_flag_5aabb, c.flag);
        g::set(m, g::text_status, c.text);
        g::set(m, g::state_request, c.request);
        g::set(m, g::engine_sound_mode, 0);
        g::set(m, g::view_object_number, 3);
        g::set(m, g::view_mode_saved, 1);
        // 0x85 must come out as view direction 5, so the top bit is not part of the direction.
        g::set(m, g::saved_view_direction, 0x85);
        EXPECT_EQ(run(g::st_22f06), c.next);
        EXPECT_EQ(g::get(m, g::mission_outcome), c.outcome_after);
        // The switch to the outside view goes with the ending itself and not with a changed
        // outcome: 253 keeps its value and still has to pass the checks below.
        const bool ended = c.outcome >= 252 && c.flag && c.text;
        EXPECT_EQ(m.read8(g::engine_sound_mode.addr), ended ? 254 : 0);
        if (ended) {
            EXPECT_EQ(g::get(m, g::view_object_number), 0);
            EXPECT_EQ(g::get(m, g::outside_view), 1);
            EXPECT_EQ(g::get(m, g::view_rows), 167);
            EXPECT_EQ(g::get(m, g::view_word_b), 800);
            EXPECT_EQ(g::get(m, g::view_direction_index), 5);
        }
        // The state marks the text as done itself, because st_23a54 waits for a negative
        // text_status before it goes on.
        if (c.request == 255) {
            EXPECT_EQ(m.read8(g::text_status.addr), 255);
        }
    }
    // Nothing to act on: the fade target follows the view.
    g::set(m, g::mission_outcome, 0);
    g::set(m, g::state_request, 0);
    // The ended cases above leave outside_view at 1, so both view values are put back before the
    // inside view is tried.
    g::set(m, g::view_object_offset, 0);
    g::set(m, g::outside_view, 0);
    // The step lies between 5 and 6: an altitude byte of 6 gives a fade target of 2, and 5 gives
    // 15.
    g::set(m, g::altitude_byte_5ab81, 6);
    EXPECT_EQ(run(g::st_22f06), g::st_22f06);
    EXPECT_EQ(g::get(m, g::fade_level_target), 2);
    g::set(m, g::altitude_byte_5ab81, 5);
    run(g::st_22f06);
    EXPECT_EQ(g::get(m, g::fade_level_target), 15);
}

TEST_F(States, LostAircraft) {
    for (uint8_t outside : {0, 1}) {
        SCOPED_TRACE(outside);
        // 0x0200 is bit 9 of the player's first word, the event the state acts on. It must be
        // cleared again, or the same loss would be counted on the next frame.
        m.write16(g::object_table, 0x0200);
        g::set(m, g::player_busy, 0);
        g::set(m, g::aircraft_lost_flag, 1);
        g::set(m, g::outside_view, outside);
        m.write16(kRecord + 16, 4);
        // With all bits set beforehand, 0xFEFF shows that bit 8 alone is cleared.
        g::set(m, g::liftoff_flags, 0xFFFF);
        g::set(m, g::crash_blocked, 0);
        EXPECT_EQ(run(g::st_22f06), g::st_238e0);
        EXPECT_EQ(m.read16(kRecord + 16), 5);
        EXPECT_EQ(g::get(m, g::pilot_log_changed), 1);
        EXPECT_EQ(m.read16(g::object_table), 0);
        EXPECT_EQ(g::get(m, g::liftoff_flags), 0xFEFF);
        // The crash block and the five sound calls belong to the inside view; from outside the
        // loss is counted with neither.
        EXPECT_EQ(g::get(m, g::crash_blocked), outside ? 0 : 1);
        EXPECT_EQ(called(), outside ? Calls{}
                                    : (Calls{g::sound_channel_6529c, g::sound_channel_6529c, g::sound_channel_6529c,
                                             g::sound_channel_6529c, g::afterburner_sound}));
    }
    // Only the inside pass calls this routine, so entry 0 is that pass.
    const natives_kit::Call& ab = kit.record(g::afterburner_sound).calls.at(0);
    EXPECT_EQ(ab.arg(0), 63u);
    EXPECT_EQ(ab.arg(1), 120u);
    // An event of the aircraft that is no loss: the command is posted when bit 8 is set.
    m.write16(g::object_table, 0x0200);
    g::set(m, g::aircraft_lost_flag, 0);
    // Bit 8 lets the command out: 0x4021 goes into command_word, and bit 0 is added to
    // command_state, giving 0x101. view_flags loses only bit 13, from 0xFFFF to 0xDFFF.
    g::set(m, g::command_state, 0x100);
    g::set(m, g::view_flags, 0xFFFF);
    EXPECT_EQ(run(g::st_22f06), g::st_22f06);
    EXPECT_EQ(m.read16(g::command_word), 0x4021);
    EXPECT_EQ(g::get(m, g::command_state), 0x101);
    EXPECT_EQ(g::get(m, g::view_flags), 0xDFFF);
    EXPECT_EQ(m.read16(g::object_table), 0);
}

// ---- result and scoring ----

TEST_F(States, ResultTexts) {
    // frame picks between texts by its value: on mission 4 outcome -2, 0 gives message 37 and 1
    // gives 36. An 0xEEEE inside a list is a slot the state must leave alone, as on mission 7 with
    // frame 0. Where words follow the first zero, as in 37, 0, 0x8056, 0x8053, 0, the later part
    // is written while the zero still ends the list.
    struct Case {
        int8_t outcome;
        int mission;
        uint16_t frame;
        std::vector<uint16_t> slots;
        uint8_t outcome_after;
    } cases[] = {
        {-1, 3, 0, {0x304, 0x8055, 0, 0xEEEE}, 255},
        {-1, 6, 0, {0x604, 0x8056, 0, 0xEEEE}, 255},
        {-1, 9, 0, {74, 0x8053, 0, 0xEEEE}, 239},
        {-1, 125, 0, {72, 0, 0xEEEE, 0xEEEE}, 240},
        {-1, 1, 0, {65, 0, 0xEEEE, 0xEEEE}, 255},
        {-2, 4, 0, {37, 0, 0x8056, 0x8053, 0, 0xEEEE}, 254},
        {-2, 4, 1, {36, 0, 0x8056, 0x8053, 0, 0xEEEE}, 254},
        {-2, 5, 0, {44, 0, 0xEEEE}, 240},
        {-2, 6, 0, {51, 0, 0x8056, 0x8053, 0}, 254},
        {-2, 7, 0, {57, 0x805C, 0xEEEE, 0x8056, 0x8053, 0}, 254},
        {-2, 7, 1, {57, 0x803A, 0, 0xEEEE}, 240},
        {-2, 2, 0, {66, 0, 0x8056, 0x8053, 0}, 254},
        {-3, 4, 0, {76, 0, 0xEEEE}, 240},
        {-3, 5, 0, {0, 0, 0xEEEE}, 253},
        {-4, 5, 0, {84, 0x8053, 0, 0xEEEE}, 252},
        {1, 5, 0, {0, 0, 0xEEEE}, 1},
    };
    // Only missions 3 and 6 take table items here. Item 4 is 0x304 or 0x604, and item 0 has a
    // different value, so a wrong index would show.
    for (int mission : {3, 6})
        put_mission_items(m, mission, {uint16_t(mission * 0x100), 0, 0, 0, uint16_t(mission * 0x100 + 4)});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.outcome) + " on " + std::to_string(c.mission));
        fill_slots(0xEEEE);
        const size_t saves = kit.record(g::save_flight_log).calls.size();
        m.write16(g::state_countdown.addr, 0xFFFF);
        g::set(m, g::mission_outcome, uint8_t(c.outcome));
        g::set(m, g::current_mission, c.mission);
        g::set(m, g::frame_word, c.frame);
        m.write16(kRecord + 56, 0);
        m.write16(kRecord, 0);
        // Each outcome returns to st_22f06, which then acts on the value left: 240 and 239 leave
        // flight there, while 252, 254 and 255 wait for their text.
        EXPECT_EQ(run(g::st_231fc), g::st_22f06);
        EXPECT_EQ(slots(int(c.slots.size())), c.slots);
        EXPECT_EQ(g::get(m, g::mission_outcome), c.outcome_after);
        // The log is saved at once for outcome -4 and for -1 on mission 9. The other cases must
        // not touch the disk.
        const bool saved = c.outcome == -4 || (c.outcome == -1 && c.mission == 9);
        EXPECT_EQ(kit.record(g::save_flight_log).calls.size() - saves, saved ? 1u : 0u);
        EXPECT_EQ(m.read16(kRecord + 56), c.outcome == -4 ? 1 : 0) << "counted";
        // Mission 9 also raises the record's first word, here from 0 to 1.
        if (c.mission == 9) {
            EXPECT_EQ(m.read16(kRecord), 1);
        }
    }
}

TEST_F(States, CountMissionComplete) {
    // Rank and count both stop at 3, as 3, 3 stays 3, 3. The arithmetic is on signed bytes: -1
    // goes up to 0, and 127 wraps to -128, which the limit of 3 does not catch.
    struct Case {
        int mission;
        int8_t rank, count;
        int8_t rank_after, count_after;
    } cases[] = {{5, 0, 0, 1, 1}, {5, 3, 3, 3, 3}, {9, 2, 1, 3, 2}, {1, -1, 2, 0, 3}, {5, 127, 0, -128, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mission);
        g::set(m, g::current_mission, c.mission);
        g::set(m, g::pilot_rank, c.rank);
        // The counts start at offset 18 plus the mission number, so mission 5 uses byte 23 and
        // mission 9 byte 27.
        m.write8(kRecord + 18 + uint32_t(c.mission), uint8_t(c.count));
        m.write16(kRecord + 56, 10);
        native::call_c(g::count_mission_complete);
        // The rank from before the raise is kept as a word with its sign, so -1 is stored as
        // 0xFFFF. The mission and its old count follow at bytes 6 and 7.
        EXPECT_EQ(int16_t(m.read16(kRecord + 2)), c.rank);
        EXPECT_EQ(m.read8(kRecord + 6), c.mission);
        EXPECT_EQ(int8_t(m.read8(kRecord + 7)), c.count);
        EXPECT_EQ(m.read16(kRecord + 56), 11);
        EXPECT_EQ(g::get(m, g::pilot_rank), c.rank_after);
        EXPECT_EQ(int8_t(m.read8(kRecord + 18 + uint32_t(c.mission))), c.count_after);
        EXPECT_EQ(g::get(m, g::pilot_rank_copy), uint8_t(c.rank_after));
    }
    // The special set-ups have no count in the record; nothing past it is written.
    kit.put_bytes(kRecord + 78, std::vector<uint8_t>(80, 0x5A));
    // For mission 125 the count would fall at 18 + 125 = 143, inside the 80 filled bytes from 78
    // to 157, so a stray write would be seen. 0x11 marks byte 7, which must stay since there is no
    // old count to keep.
    m.write8(kRecord + 7, 0x11);
    g::set(m, g::current_mission, 125);
    g::set(m, g::pilot_rank, 1);
    native::call_c(g::count_mission_complete);
    EXPECT_EQ(kit.bytes(kRecord + 78, 80), std::vector<uint8_t>(80, 0x5A));
    EXPECT_EQ(m.read8(kRecord + 6), 125);
    EXPECT_EQ(m.read8(kRecord + 7), 0x11);
    // The rank still rises, although this mission has no count of its own.
    EXPECT_EQ(g::get(m, g::pilot_rank), 2);
}

// ---- return and attract mode ----

TEST_F(States, ReturnToTheMenuOrTheNextDemonstration) {
    // input_mode chooses the way: 0 returns to the menu wait with current_mission 125, and 3 goes
    // on to the next demonstration with 127. Both silence the channels first.
    for (uint8_t demo : {0, 3}) {
        SCOPED_TRACE(demo);
        for (uint32_t k = 0; k < 16; ++k) m.write8(g::channel_table + k, 0xCC);
        g::set(m, g::current_mission, 2);
        g::set(m, g::input_mode, demo);
        EXPECT_EQ(run(g::st_21aea), demo ? g::st_21b5c : g::st_mission_menu_wait);
        EXPECT_EQ(kit.bytes(g::channel_table, 16), std::vector<uint8_t>(16, 0));
        EXPECT_EQ(called(), (Calls{g::sound_channel_6529c, g::sound_channel_6529c, g::sound_channel_6529c,
                                   g::sound_channel_6529c, g::menu_entry_2d1e6}));
        EXPECT_EQ(m.read8(g::current_mission.addr), demo ? 127 : 125);
        EXPECT_EQ(g::get(m, g::input_mode), demo);
    }
    // The recorder holds the calls of both passes, and the first four are those of the pass with
    // input_mode 0.
    const auto& ch = kit.record(g::sound_channel_6529c).calls;
    EXPECT_EQ((std::vector<uint32_t>{ch[0].arg(0), ch[1].arg(0), ch[2].arg(0), ch[3].arg(0)}),
              (std::vector<uint32_t>{0, 1, 2, 3}));
}

TEST_F(States, DemonstrationStart) {
    m.write16(g::state_countdown.addr, 0xFFFF);
    g::set(m, g::pilot_rank, 2);
    g::set(m, g::current_mission, 127);
    // The starting values differ from the expected 127 and 0, so the checks fail if the set-up
    // routine was not called.
    uint8_t mission_at_setup = 0, rank_at_setup = 9;
    kit.record(g::mission_setup_3cf0e).action = [&](const natives_kit::Call&) {
        mission_at_setup = m.read8(g::current_mission.addr);
        rank_at_setup = m.read8(g::pilot_rank.addr);
    };
    EXPECT_EQ(run(g::st_21b5c), g::st_21ba4);
    // The order matters here: the set-up must still see mission 127 and a rank of 0. Only
    // afterwards does the mission become 3, while the real rank of 2 is kept in pilot_rank_copy.
    EXPECT_EQ(mission_at_setup, 127);
    EXPECT_EQ(rank_at_setup, 0);
    EXPECT_EQ(g::get(m, g::current_mission), 3);
    EXPECT_EQ(g::get(m, g::pilot_rank_copy), 2);
    EXPECT_EQ(g::get(m, g::demo_flag), 1);
    EXPECT_EQ(g::get(m, g::input_mode), 3);
    EXPECT_EQ(g::get(m, g::state_countdown), 2);
    EXPECT_EQ(g::get(m, g::view_rows), 144);
}

}  // namespace
