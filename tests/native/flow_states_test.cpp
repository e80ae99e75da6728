// The state routines, one call each: memory before, the state entered by address, then the next
// state, message slots, the game routines called (recorders at every one, and at the sound and
// pilot-log natives) and the memory after. The game's text, fade and key code never run here;
// tests write the bytes they would change. The simple states, the start-up check and the menu.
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

// ---- simple states: memory before, next state, memory and calls after ----

struct Row {
    // A row is one frame of one state. before is poked over cleared memory, next is the state that
    // must be current afterwards, and after lists only the places worth checking. When next equals
    // state, the state is expected to wait.
    const char* name;
    uint32_t state;
    std::vector<Poke> before;
    uint32_t next;
    std::vector<Poke> after;
    // Compared whole and in order with the recorded calls, so an empty list states that none of
    // the recorded routines was called.
    Calls calls;
};

// Short names for the addresses the rows use most. A Poke carries its own size, which has to fit
// the variable: CD is a word, and the others are poked as bytes. In the rows a CD of 0xFFFF is -1,
// a countdown that has run out, and a TXT of 0x80 or 0xFF is negative, a text that is done.
constexpr uint32_t CD = g::state_countdown.addr, TXT = g::text_status.addr, KEY = g::key_byte.addr,
                   FL = g::fade_level.addr, FT = g::fade_level_target.addr, FLY = g::in_flight_flag.addr,
                   PH = g::aim_gradual.addr, REQ = g::state_request.addr, OUT = g::mission_outcome.addr;

// The rows are independent, so one can be added or moved without regard to its neighbours: the
// loop clears the state variables and the record before each run. A condition that must hold for a
// state to go on therefore has to be in its before list, since a cleared countdown of 0 still
// waits.
TEST_F(States, TableOfSimpleStates) {
    // Where a row starts a flag word at 0xFFFF, the result shows the cleared bits: 238e0 leaves
    // 0x9FFE in command_state, so 0x6001 is cleared, and 23a54 leaves 0x9FBF, so 0x6040 is. States
    // that wait for a fade go on when FL equals FT: 22380 stays with 3 against 15 and leaves with
    // 15 against 15. In 2245a a key runs the next state in the same call, which is why its row
    // ends at st_22d60 and not at st_224ba.
    const Row rows[] = {
        // clang-format off
        {"2353c waiting steps the screen", g::st_2353c, {{CD, 2, 0}}, g::st_2353c, {}, {g::screen_step_4492a}},
        {"2353c shows message 97", g::st_2353c, {{CD, 2, 0xFFFF}}, g::st_23576,
         {{g::message_slots, 2, 97}, {CD, 2, 500}}, {}},
        {"23576 never ends", g::st_23576, {{CD, 2, 0xFFFF}, {TXT, 1, 0x80}}, g::st_23576, {{CD, 2, 3}}, {}},
        {"23576 waits for the text", g::st_23576, {{CD, 2, 0xFFFF}, {TXT, 1, 0}}, g::st_23576, {{CD, 2, 0xFFFF}}, {}},
        {"2359e shows message 15", g::st_2359e, {{CD, 2, 0xFFFF}}, g::st_235d0, {{g::message_slots, 2, 15}}, {}},
        {"235d0 waits for a key", g::st_235d0, {{KEY, 1, 0}}, g::st_235d0, {}, {}},
        {"235d0 loads the log", g::st_235d0, {{KEY, 1, 1}, {g::current_mission.addr, 1, 4}}, g::st_2362a,
         {{g::sound_level_5a960.addr, 4, 0x1F0000}, {g::ui_sound_gate.addr, 1, 1}, {g::report_pending.addr, 1, 1},
          {CD, 2, 5}, {g::current_mission.addr, 1, 0}},
         {g::screen_step_4492a, g::load_flight_log}},
        {"2362a usable disk", g::st_2362a, {{g::report_pending.addr, 1, 1}, {g::log_disk_status, 2, 0}}, g::st_23712,
         {{g::report_pending.addr, 1, 0}, {CD, 2, 5}}, {g::screen_step_4492a}},
        {"2362a report dismissed", g::st_2362a,
         {{g::report_pending.addr, 1, 0}, {g::log_disk_status, 2, 1}}, g::st_23712,
         {{g::log_read_mark.addr, 1, 255}}, {g::screen_step_4492a, g::load_flight_log}},
        {"236f6 report still shown", g::st_236f6, {{g::report_pending.addr, 1, 1}}, g::st_236f6, {}, {}},
        {"236f6 report dismissed", g::st_236f6, {{g::report_pending.addr, 1, 0}}, g::st_2362a,
         {}, {g::screen_step_4492a}},
        {"23712 with a bad disk", g::st_23712,
         {{g::log_disk_status, 2, 3}, {g::message_slots, 2, 9}}, g::st_mission_menu,
         {{g::message_slots, 2, 0}}, {}},
        {"23712 new log", g::st_23712, {{CD, 2, 0xFFFF}, {kRecord + 4, 2, 0}, {TXT, 1, 5}}, g::st_237f2,
         {{g::message_slots, 2, 1}, {g::end_flag_5aba5.addr, 1, 1}, {TXT, 1, 0}}, {}},
        {"237f2", g::st_237f2, {{TXT, 1, 0x80}}, g::st_23826, {}, {}},
        {"23808 on a key", g::st_23808, {{TXT, 1, 0}, {KEY, 1, 1}}, g::st_23826, {}, {}},
        {"23826 first entry", g::st_23826, {{kRecord + 4, 2, 0}}, g::st_23890,
         {{g::message_slots, 2, 3}, {TXT, 1, 2}, {g::text_byte_5aaed.addr, 1, 20}, {kRecord + 4, 2, 1}, {CD, 2, 5}},
         {}},
        {"23826 later entry", g::st_23826, {{kRecord + 4, 2, 7}}, g::st_mission_menu,
         {{g::message_slots, 2, 0}, {kRecord + 4, 2, 8}}, {}},
        {"23890", g::st_23890, {{TXT, 1, 0xFF}}, g::st_mission_menu, {{CD, 2, 5}}, {}},
        {"restart", g::st_restart, {{g::current_mission.addr, 1, 3}, {g::input_mode.addr, 1, 3}}, g::st_mission_menu,
         {{g::current_mission.addr, 1, 0}, {g::input_mode.addr, 1, 0}}, {g::menu_entry_2d1e6}},
        {"22354 fades out", g::st_22354, {{CD, 2, 0xFFFF}, {FLY, 1, 1}}, g::st_22380,
         {{FLY, 1, 0}, {FT, 1, 15}, {FL, 1, 0}}, {}},
        {"22380 waits for the fade", g::st_22380, {{FL, 1, 3}, {FT, 1, 15}}, g::st_22380, {}, {}},
        {"22380", g::st_22380, {{FL, 1, 15}, {FT, 1, 15}}, g::st_227d0,
         {{FLY, 1, 1}, {PH, 1, 4}, {g::view_changes.addr, 1, 255}, {CD, 2, 5}}, {}},
        {"223f6", g::st_223f6, {{FL, 1, 7}, {FT, 1, 7}, {PH, 1, 9}}, g::st_227d0,
         {{FLY, 1, 1}, {PH, 1, 9}, {CD, 2, 5}}, {}},
        {"2253c sets its byte while waiting", g::st_2253c, {{CD, 2, 1}, {g::end_flag_5aba5.addr, 1, 0}}, g::st_2253c,
         {{g::end_flag_5aba5.addr, 1, 1}}, {}},
        {"22570", g::st_22570, {{FL, 1, 15}, {FT, 1, 15}}, g::st_225b0,
         {{g::shot_sound_off.addr, 1, 1}, {g::hud_flag_5ab4f.addr, 1, 1}, {CD, 2, 9}}, {}},
        {"225b0 skipped by a key", g::st_225b0, {{KEY, 1, 1}, {CD, 2, 5}}, g::st_2274c,
         {{CD, 2, 0xFFFF}, {FLY, 1, 1}}, {}},
        {"225b0 no skip when repeated", g::st_225b0,
         {{KEY, 1, 1}, {g::repeat_flag.addr, 1, 1}, {CD, 2, 0xFFFF}}, g::st_2261a,
         {{CD, 2, 1}, {g::hud_flag_5ab4f.addr, 1, 0}}, {}},
        {"226fe", g::st_226fe, {{KEY, 1, 1}}, g::st_2274c,
         {{CD, 2, 0xFFFF}, {g::outside_step_countdown.addr, 1, 3}, {FLY, 1, 1}}, {}},
        {"2274c", g::st_2274c, {{CD, 2, 0xFFFF}}, g::st_2277e,
         {{CD, 2, 1}, {g::shot_sound_off.addr, 1, 1}}, {g::briefing_3db54}},
        {"2277e", g::st_2277e, {{CD, 2, 0xFFFF}}, g::st_227a4, {{PH, 1, 2}, {g::outside_volume_mode.addr, 1, 1}}, {}},
        {"227a4 waits for phase 3", g::st_227a4, {{PH, 1, 2}}, g::st_227a4, {}, {}},
        {"227a4", g::st_227a4, {{PH, 1, 3}}, g::st_227d0, {{CD, 2, 2}, {g::outside_volume_mode.addr, 1, 0}}, {}},
        {"227d0", g::st_227d0, {{CD, 2, 0xFFFF}}, g::st_228e2,
         {{FLY, 1, 0}, {g::end_flag_5aba5.addr, 1, 2}, {CD, 2, 3}}, {}},
        {"228e2 mission 1", g::st_228e2, {{CD, 2, 0xFFFF}, {g::current_mission.addr, 1, 1}}, g::st_22ac8, {}, {}},
        {"228e2 mission 125", g::st_228e2, {{CD, 2, 0xFFFF}, {g::current_mission.addr, 1, 125}}, g::st_22430, {}, {}},
        {"228e2 mission 9", g::st_228e2, {{CD, 2, 0xFFFF}, {g::current_mission.addr, 1, 9}}, g::st_21cc8,
         {{CD, 2, 3}, {FLY, 1, 1}}, {}},
        {"228e2 mission 10", g::st_228e2, {{CD, 2, 0xFFFF}, {g::current_mission.addr, 1, 10}}, g::st_22a58, {}, {}},
        {"22430", g::st_22430, {}, g::st_2245a, {{FLY, 1, 1}, {CD, 2, 5}}, {}},
        {"2245a mission 2", g::st_2245a,
         {{CD, 2, 0xFFFF}, {g::current_mission.addr, 1, 2}, {g::end_flag_5aba5.addr, 1, 1}}, g::st_224ba,
         {{g::message_slots, 2, 9}, {g::end_flag_5aba5.addr, 1, 1}}, {}},
        {"2245a mission 125", g::st_2245a,
         {{CD, 2, 0xFFFF}, {g::current_mission.addr, 1, 125}, {g::end_flag_5aba5.addr, 1, 1}}, g::st_224ba,
         {{g::message_slots, 2, 10}, {g::end_flag_5aba5.addr, 1, 0}}, {}},
        {"2245a key runs 224ba", g::st_2245a, {{KEY, 1, 1}, {g::current_mission.addr, 1, 125}}, g::st_22d60,
         {{PH, 1, 6}}, {}},
        {"224ba mission 2", g::st_224ba,
         {{TXT, 1, 0x80}, {g::current_mission.addr, 1, 2}, {g::word_65092.addr, 2, 7}}, g::st_22dc0,
         {{g::word_65092.addr, 2, 0}, {CD, 2, 5}, {g::stick_apply.addr, 1, 1}}, {}},
        {"22a58 skip key 2", g::st_22a58, {{KEY, 1, 2}}, g::st_22dc0,
         {{CD, 2, 5}, {g::command_state.addr, 2, 0x800}}, {g::flight_reset_2d526, g::routine_36b88}},
        {"22a58", g::st_22a58, {{TXT, 1, 0x80}}, g::st_22a9a, {{CD, 2, 3}, {g::hud_flag_5ab4f.addr, 1, 1}}, {}},
        {"22ac8 skip key 2", g::st_22ac8, {{KEY, 1, 2}}, g::st_22dc0, {}, {g::flight_reset_2d526, g::routine_36b88}},
        {"22ac8", g::st_22ac8, {{PH, 1, 4}}, g::st_22b04, {{CD, 2, 2}}, {}},
        {"22b04 mission 1", g::st_22b04, {{CD, 2, 0xFFFF}, {g::current_mission.addr, 1, 1}}, g::st_22b7c,
         {{g::message_slots, 2, 7}, {PH, 1, 5}, {g::hud_flag_5ab4f.addr, 1, 1}, {g::outside_volume_mode.addr, 1, 0}}, {}},
        {"22b04 mission 4", g::st_22b04, {{CD, 2, 0xFFFF}, {g::current_mission.addr, 1, 4}}, g::st_22b7c,
         {{g::outside_volume_mode.addr, 1, 1}}, {}},
        {"22b7c waiting on text 1", g::st_22b7c, {{g::outside_volume_mode.addr, 1, 0}, {TXT, 1, 1}}, g::st_22b7c,
         {{FLY, 1, 1}}, {}},
        {"22b7c to 22c76", g::st_22b7c, {{g::outside_volume_mode.addr, 1, 1}, {g::mission_mode.addr, 1, 3}}, g::st_22c76,
         {{CD, 2, 2}, {g::outside_volume_mode.addr, 1, 0}}, {}},
        {"22b7c to 22c0a", g::st_22b7c, {{g::outside_volume_mode.addr, 1, 1}, {g::mission_mode.addr, 1, 0}}, g::st_22c0a,
         {{g::briefing_done.addr, 1, 1}, {PH, 1, 6}}, {}},
        {"22c0a", g::st_22c0a, {{CD, 2, 0xFFFF}, {g::outside_volume_mode.addr, 1, 1}}, g::st_22c3e,
         {{g::message_slots, 2, 75}, {g::outside_volume_mode.addr, 1, 0}}, {}},
        {"22c3e", g::st_22c3e, {{g::briefing_done.addr, 1, 0}}, g::st_22c76,
         {{CD, 2, 2}, {g::end_flag_5aba5.addr, 1, 1}}, {}},
        {"22d60 inside view", g::st_22d60, {{g::outside_view.addr, 1, 0}}, g::st_22dc0,
         {{CD, 2, 5}, {g::stick_apply.addr, 1, 1}}, {}},
        {"22d60 outside view paused", g::st_22d60, {{g::outside_view.addr, 1, 1}, {g::game_paused.addr, 1, 0x80}},
         g::st_23b7e, {{CD, 2, 2}, {FT, 1, 10}}, {}},
        {"22d60 outside view stays", g::st_22d60,
         {{g::outside_view.addr, 1, 1}, {g::game_paused.addr, 1, 0}, {CD, 2, 9}}, g::st_22d60,
         {{CD, 2, 9}}, {}},
        {"22ee2", g::st_22ee2, {{CD, 2, 0xFFFF}}, g::st_22f06, {{g::go_flag_5aa99.addr, 1, 1}}, {g::flight_go_47d84}},
        {"23b7e", g::st_23b7e, {{FL, 1, 10}, {FT, 1, 10}, {FLY, 1, 1}}, g::st_23ba8,
         {{g::message_slots, 2, 38}, {FLY, 1, 0}}, {}},
        {"23ba8 phase 6", g::st_23ba8, {{PH, 1, 6}}, g::st_22d60, {{FT, 1, 15}, {FLY, 1, 1}}, {}},
        {"21cc8 repeated", g::st_21cc8, {{CD, 2, 0xFFFF}, {g::repeat_flag.addr, 1, 1}}, g::st_22d60,
         {{FLY, 1, 1}}, {}},
        {"21cc8", g::st_21cc8, {{CD, 2, 0xFFFF}}, g::st_21d0e, {{g::message_slots, 2, 73}, {FLY, 1, 0}}, {}},
        {"21d0e", g::st_21d0e, {{KEY, 1, 1}}, g::st_22d60, {{FLY, 1, 1}}, {}},
        {"231a4", g::st_231a4, {{CD, 2, 0xFFFF}, {TXT, 1, 9}}, g::st_23a54,
         {{g::message_slots, 2, 14}, {TXT, 1, 0}}, {}},
        {"231d0", g::st_231d0, {{CD, 2, 0xFFFF}}, g::st_231fc,
         {{g::game_paused.addr, 1, 1}, {CD, 2, 2}, {g::end_flag_5aba5.addr, 1, 1}}, {}},
        {"238e0 crash not through", g::st_238e0, {{g::outside_view.addr, 1, 0}, {g::flash_count.addr, 1, 3}},
         g::st_238e0, {}, {}},
        {"238e0 next aircraft", g::st_238e0,
         {{g::flash_count.addr, 1, 0}, {g::aircraft_left.addr, 1, 2}, {g::command_state.addr, 2, 0xFFFF}}, g::st_23988,
         {{g::aircraft_left.addr, 1, 1}, {g::command_state.addr, 2, 0x9FFE}, {FT, 1, 15}}, {g::aircraft_reset_2d560}},
        {"238e0 last aircraft", g::st_238e0, {{g::flash_count.addr, 1, 0}, {g::aircraft_left.addr, 1, 1}}, g::st_239f8,
         {{g::aircraft_left.addr, 1, 0}, {CD, 2, 5}}, {g::aircraft_reset_2d560, g::screen_step_4492a}},
        {"238e0 outside view waits on bit 10", g::st_238e0,
         {{g::outside_view.addr, 1, 1}, {g::object_table, 2, 0x400}}, g::st_238e0,
         {}, {}},
        {"23988 inside view", g::st_23988, {{g::outside_view.addr, 1, 0}, {g::crash_blocked.addr, 1, 1}}, g::st_239ca,
         {{g::crash_blocked.addr, 1, 0}, {g::player_flags.addr, 2, 2}, {CD, 2, 5}},
         {g::view_reset_2e662, g::aircraft_reset_2d560}},
        {"23988 outside view", g::st_23988, {{g::outside_view.addr, 1, 1}}, g::st_239ca, {}, {g::aircraft_reset_2d560}},
        {"239ca", g::st_239ca, {{CD, 2, 0xFFFF}}, g::st_22f06,
         {{g::command_state.addr, 2, 0x40}, {g::engine_sound_mode.addr, 1, 254}}, {}},
        {"239f8 mode 16", g::st_239f8,
         {{CD, 2, 0xFFFF}, {g::mission_mode_2.addr, 1, 16}, {g::repeat_flag.addr, 1, 1}}, g::st_23a3e,
         {{g::message_slots, 2, 98}, {g::repeat_flag.addr, 1, 0}}, {}},
        {"239f8", g::st_239f8, {{CD, 2, 0xFFFF}, {g::mission_mode_2.addr, 1, 0x11}}, g::st_23a3e,
         {{g::message_slots, 2, 99}}, {}},
        {"23a3e", g::st_23a3e, {{TXT, 1, 0x80}}, g::st_restart, {}, {}},
        {"23a54", g::st_23a54, {{TXT, 1, 0x80}, {g::command_state.addr, 2, 0xFFFF}}, g::st_23a8c,
         {{g::command_state.addr, 2, 0x9FBF}, {CD, 2, 100}}, {}},
        {"23a8c", g::st_23a8c, {{CD, 2, 0xFFFF}, {REQ, 1, 3}, {OUT, 1, 240}}, g::st_restart,
         {{REQ, 1, 0}, {OUT, 1, 0}}, {}},
        {"23ab0 text done", g::st_23ab0, {{TXT, 1, 0x80}}, g::st_23b2c, {{CD, 2, 100}}, {}},
        {"23ab0 request 255", g::st_23ab0, {{REQ, 1, 255}, {g::repeat_flag.addr, 1, 1}}, g::st_restart,
         {{REQ, 1, 0}, {g::repeat_flag.addr, 1, 0}}, {}},
        {"23ab0 request 1", g::st_23ab0, {{REQ, 1, 1}}, g::st_23b2c, {{REQ, 1, 1}, {CD, 2, 0xFFFF}}, {}},
        {"23ab0 other request", g::st_23ab0, {{REQ, 1, 2}, {CD, 2, 4}}, g::st_23ab0, {{CD, 2, 4}}, {}},
        {"23b2c", g::st_23b2c, {{CD, 2, 0xFFFF}, {OUT, 1, 239}}, g::st_21a9e,
         {{OUT, 1, 0}, {g::repeat_flag.addr, 1, 1}, {g::game_paused.addr, 1, 1}, {CD, 2, 3}, {FT, 1, 0}}, {}},
        {"21a9e waits for the fade", g::st_21a9e, {{CD, 2, 0xFFFF}, {FL, 1, 3}, {FT, 1, 0}}, g::st_21a9e, {}, {}},
        {"21a9e", g::st_21a9e, {{CD, 2, 0xFFFF}, {FL, 1, 0}, {FT, 1, 0}}, g::st_21acc, {{CD, 2, 2}}, {}},
        {"21acc", g::st_21acc, {{CD, 2, 0xFFFF}}, g::st_21aea, {{FLY, 1, 1}}, {}},
        {"21b5c waiting", g::st_21b5c, {{CD, 2, 1}}, g::st_21b5c, {}, {g::screen_step_4492a}},
        {"21ba4 fade running", g::st_21ba4, {{CD, 2, 0xFFFF}, {FL, 1, 3}, {FT, 1, 15}, {FLY, 1, 1}}, g::st_21ba4,
         {{FLY, 1, 0}}, {}},
        {"21ba4", g::st_21ba4, {{CD, 2, 0xFFFF}, {FL, 1, 15}, {FT, 1, 15}}, g::st_21bd8, {{CD, 2, 2}}, {}},
        {"21bd8", g::st_21bd8, {{CD, 2, 0xFFFF}, {g::game_paused.addr, 1, 1}}, g::st_22d60,
         {{g::game_paused.addr, 1, 0}, {FLY, 1, 1}}, {}},
        // clang-format on
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Kit& k = kit;
        (void)k;
        // Clears the game's state variables from $5AA30 up to $5AE5F in longs, so a row starts
        // without the flags and countdowns the last one left.
        for (uint32_t a = 0x5AA30; a < 0x5AE60; a += 4) m.write32(a, 0);
        // The pointer is set again after the clear, because the states write fade colours through
        // it.
        g::set(m, g::fade_target, kFade);
        // The first 80 bytes of the record are cleared too. A zero word at offset 4 then reads as
        // a new log, which 23712 and 23826 depend on.
        for (uint32_t a = 0; a < 80; a += 4) m.write32(kRecord + a, 0);
        // These are cleared by name as well, so a value poked by one row, such as the 7 in
        // word_65092 for 224ba, does not reach the next.
        m.write16(g::object_table, 0);
        g::set(m, g::player_flags, 0);
        g::set(m, g::word_65092, 0);
        // The row's values go in last, since the clearing above would wipe them.
        poke(r.before);
        EXPECT_EQ(run(r.state), r.next) << std::hex << r.next;
        expect(r.after);
        // called() starts at the point run() noted, so calls from earlier rows do not count.
        EXPECT_EQ(called(), r.calls);
    }
}

// ---- the start-up check ----

// CMPI.W #k,(w).L for each checksum word, as the game's routine holds them.
void put_check_code(amiga::Machine& m, uint16_t k0, uint16_t k1, uint16_t k2) {
    // The three compares start 0x20 bytes into the routine and take 8 bytes each: the opcode word,
    // the expected value and a long address. The expected values thus sit at 0x22, 0x2A and 0x32
    // from the start. The check takes them from this code in memory, so a test must write them
    // before it runs the state.
    uint32_t a = g::st_boot_check + 0x20;
    const uint16_t ks[3] = {k0, k1, k2};
    for (uint32_t i = 0; i < 3; ++i, a += 8) {
        m.write16(a, 0x0C79);
        m.write16(a + 2, ks[i]);
        // The checksum words are 4 bytes apart, not 2, so the third is at offset 8.
        m.write32(a + 4, g::picture_checksums + 4 * i);
    }
}

TEST_F(States, BootCheckOutcomes) {
    // In text the first character stands for the failing checks, and the last four are the
    // checksum word of the last check that failed, in hex without leading zeros and padded with
    // spaces. When the first and third differ that is 0x0BCD, shown as a space and BCD. The x
    // characters mean the text is left as it was.
    struct Case {
        const char* name;
        uint16_t w0, w1, w2;
        uint32_t next;
        std::string text;  // bytes $54351..$54356
    } cases[] = {
        {"all match", 0x1111, 0x2222, 0x3333, g::st_2359e, "x-xxxx"},
        {"second differs", 0x1111, 0x00A5, 0x3333, g::st_2353c, "z-  A5"},
        {"first and third differ", 0x1000, 0x2222, 0x0BCD, g::st_2353c, "5- BCD"},
        {"all differ", 0xFFFF, 0x0000, 0x000C, g::st_2353c, "7-   C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected values are the same in each case; only the measured words change.
        put_check_code(m, 0x1111, 0x2222, 0x3333);
        m.write16(g::picture_checksums, c.w0);
        m.write16(g::picture_checksums + 4, c.w1);
        m.write16(g::picture_checksums + 8, c.w2);
        // The failing-check digit is ORed into what the text held ('H' = 0x48).
        kit.put_str(g::check_code_text, "H-xxxx");
        // Each of the 32 words gets its own value, 0x100 plus its offset. The last one, at offset
        // 62, is 0x13E, which the check of the fade target below looks for.
        for (uint32_t k = 0; k < 64; k += 2) m.write16(g::boot_palette + k, uint16_t(0x100 + k));
        EXPECT_EQ(run(g::st_boot_check), c.next);
        // Cut to six characters, the two of the check field and the four of the number, so text
        // that follows does not matter.
        std::string text = kit.str(g::check_code_text).substr(0, 6);
        std::string want = c.text;
        // The checks carry the digits 1, 2 and 4. The second and third OR theirs into the
        // character already there, so a failing second check turns H into 0x48 | 0x32 = 0x7A. A
        // failing first check replaces the H: with the third it gives 0x31 | 0x34 = 0x35, the
        // digit 5, with no bit of the H left, and all three give 7.
        if (want[0] == 'x') want[0] = 'H';
        else if (want[0] == 'z') want[0] = char(0x48 | 0x32);
        else if (want[0] == '5') want[0] = char(0x31 | 0x34);
        else if (want[0] == '7') want[0] = char(0x31 | 0x32 | 0x34);
        if (want.substr(2) == "xxxx") want.replace(2, 4, "xxxx");
        EXPECT_EQ(text, want);
        EXPECT_EQ(m.read16(kFade + 62), 0x13E) << "the palette is copied";
        EXPECT_EQ(g::get(m, g::palette_request), 0) << "without a request";
        EXPECT_EQ(g::get(m, g::state_countdown), 3);
        // The menu entry runs whatever the result, while the sound is for a passed check alone.
        const Calls want_calls =
            c.next == g::st_2359e ? Calls{g::menu_entry_2d1e6, g::play_ui_sound} : Calls{g::menu_entry_2d1e6};
        EXPECT_EQ(called(), want_calls);
        // The argument is looked at only when the sound was due, since back() on an empty list of
        // calls is undefined.
        if (c.next == g::st_2359e) {
            EXPECT_EQ(kit.record(g::play_ui_sound).calls.back().arg(0), 50u);
        }
    }
}

TEST_F(States, LogDiskReportByStatus) {
    // Status 1, 2 and 3 have a message of their own, 67 plus the status, ahead of the common 94. A
    // status outside these, such as 7, still gives a report, but with 94 alone. Status 0 is a
    // usable disk and goes straight on, as the table of simple states shows.
    struct Case {
        uint16_t status;
        std::vector<uint16_t> want;
    } cases[] = {{1, {68, 94, 0}}, {2, {69, 94, 0}}, {3, {70, 94, 0}}, {7, {94, 0, 0xEEEE}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        fill_slots(0xEEEE);
        // The report is only put up while this is 1. With 0 the state takes it as already
        // dismissed and reads the log again.
        g::set(m, g::report_pending, 1);
        m.write16(g::log_disk_status, c.status);
        // st_236f6 then holds the report on the screen until report_pending is cleared, and comes
        // back to st_2362a.
        EXPECT_EQ(run(g::st_2362a), g::st_236f6);
        EXPECT_EQ(slots(3), c.want);
        EXPECT_EQ(g::get(m, g::palette_request), 2);
    }
}

TEST_F(States, PilotNameIsCutTo24Bytes) {
    m.write16(g::state_countdown.addr, 0xFFFF);
    // A non-zero word at offset 4 means the log has been used before, so the state greets the
    // pilot by name and goes to st_23808. With 0 it would take the new-log way to st_237f2.
    m.write16(kRecord + 4, 3);
    // The field runs from offset 30 to 53. The string's closing NUL would fall on 54, and the next
    // write covers it, so the name has no end within its field and only the limit of 24 can stop
    // the copy.
    kit.put_str(kRecord + 30, "ABCDEFGHIJKLMNOPQRSTUVWX");  // 24 characters fill the field
    kit.put_str(kRecord + 54, "YZ0123");                    // what follows in the record
    // Thirty dots are longer than the field, so the six left at the end show that the copy stops
    // after 24 bytes.
    kit.put_str(g::pilot_name_text, std::string(30, '.'));
    EXPECT_EQ(run(g::st_23712), g::st_23808);
    EXPECT_EQ(kit.str(g::pilot_name_text), "ABCDEFGHIJKLMNOPQRSTUVWX......");
    EXPECT_EQ(slots(1), std::vector<uint16_t>{2});
    // A shorter name stops before its NUL and writes none.
    kit.put_str(kRecord + 30, "JO");
    run(g::st_23712);
    // Only J and O replace A and B; the C and D of the longer name from the first run stay, which
    // shows that the copy does not clear the rest.
    EXPECT_EQ(kit.str(g::pilot_name_text).substr(0, 4), "JOCD");
}

// ---- the menu ----

TEST_F(States, MissionMenuWritesTheMenuList) {
    // The test sets up the case where the menu sound is heard: bit 0x80 in sample_flags and a gate
    // of 0. The gate must be 1 afterwards.
    g::set(m, g::sample_flags, 0x80);
    g::set(m, g::ui_sound_gate, 0);
    EXPECT_EQ(run(g::st_mission_menu), g::st_mission_menu_wait);
    // The list fills all 12 slots: 6 first, the entries 100 to 109 and the closing zero. MenuWait
    // uses the same 6 in menu_list_word for a menu that is on the screen.
    EXPECT_EQ(slots(12), (std::vector<uint16_t>{6, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 0}));
    EXPECT_EQ(g::get(m, g::sound_level_65216), 0x1F0000u);
    EXPECT_EQ(m.read32(g::text_origin), 0x1E0u);
    // The order is part of the check: the sound starts first, then the screen is stepped, and the
    // delay comes last.
    EXPECT_EQ(called(), (Calls{g::play_ui_sound, g::screen_step_4492a, g::delay}));
    EXPECT_EQ(kit.record(g::play_ui_sound).calls[0].arg(0), 15u);
    EXPECT_EQ(kit.record(g::delay).calls[0].arg(0), 0xC000u);
    EXPECT_EQ(g::get(m, g::ui_sound_gate), 1);
}

TEST_F(States, MenuWait) {
    // The fields from mission to list_word are set before the run, and the rest is expected after
    // it. A request is looked at before the choice: with 6 in the list word the menu is already up
    // and the state stays, and with 5 it goes back to the menu, even though mission 3 is set. Of
    // the missions, 4 shows its message 107 only when log_command is 1. The countdown becomes 150
    // for a start, but 210 for mission 9 with flag 0x80 and no repeat.
    struct Case {
        const char* name;
        int8_t mission;
        uint8_t request, command, repeat, flags;
        uint16_t list_word;
        uint32_t next;
        std::vector<uint16_t> slots;
        int16_t cd;
    } cases[] = {
        {"request while the menu shows", 0, 1, 0, 0, 0, 6, g::st_mission_menu_wait, {0xEEEE, 0xEEEE}, 77},
        {"request elsewhere", 3, 1, 0, 0, 0, 5, g::st_mission_menu, {0, 0}, 77},
        {"no choice", 0, 0, 0, 0, 0, 6, g::st_mission_menu_wait, {0xEEEE, 0xEEEE}, 77},
        {"mission 1", 1, 0, 0, 0, 0, 6, g::st_22026, {102, 0}, 150},
        {"mission 9", 9, 0, 0, 0, 0x80, 6, g::st_22026, {105, 0}, 210},
        {"mission 9 repeated", 9, 0, 0, 1, 0x80, 6, g::st_22026, {105, 0}, 150},
        {"mission 125", 125, 0, 0, 0, 0, 6, g::st_22026, {104, 0}, 150},
        {"mission 127", 127, 0, 0, 0, 0, 6, g::st_22026, {101, 0}, 150},
        {"mission 4 without flag", 4, 0, 0, 0, 0, 6, g::st_22026, {0, 0}, 150},
        {"mission 4 with flag", 4, 0, 1, 0, 0, 6, g::st_22026, {107, 0}, 150},
        {"completed list", -1, 0, 0, 0, 0, 6, g::st_222d6, {0, 0}, 77},
        {"flight log", -2, 0, 0, 0, 0, 6, g::st_flight_log, {87, 0}, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows that expect 0xEEEE twice say that the message list is left alone.
        fill_slots(0xEEEE);
        // 77 is none of the values the state sets, so finding it afterwards means the countdown
        // was not touched.
        g::set(m, g::state_countdown, 77);
        g::set(m, g::current_mission, c.mission);
        g::set(m, g::state_request, c.request);
        g::set(m, g::log_command, c.command);
        g::set(m, g::repeat_flag, c.repeat);
        g::set(m, g::sample_flags, c.flags);
        g::set(m, g::menu_list_word, c.list_word);
        // Any non-zero value would do; a mission start must bring it to 0.
        g::set(m, g::sound_level_5a960, 5);
        EXPECT_EQ(run(g::st_mission_menu_wait), c.next);
        EXPECT_EQ(slots(2), c.slots);
        EXPECT_EQ(g::get(m, g::state_countdown), c.cd);
        // Request and command are used up in each case, also where they led to nothing, so neither
        // can act again on the next frame.
        EXPECT_EQ(g::get(m, g::state_request), 0);
        EXPECT_EQ(g::get(m, g::log_command), 0);
        // -1 and -2 are menu choices and not missions: the completed list and the flight log. They
        // are cleared once taken, or the choice would be taken again on the return to this state.
        if (c.mission < 0) {
            EXPECT_EQ(g::get(m, g::current_mission), 0);
        }
        // The row with mission 3 and a request starts no mission, so it is left out of this check.
        if (c.mission > 0 && c.request == 0) {
            EXPECT_EQ(g::get(m, g::sound_level_5a960), 0u);
        }
    }
}

TEST_F(States, CompletedMissionsList) {
    fill_slots(0xEEEE);
    // Bytes 23 and 26 are the counts of missions 5 and 8, at 18 plus the number. One is 1 and the
    // other 3, to show that a mission gets a single line however often it was flown.
    m.write8(kRecord + 23, 1);
    m.write8(kRecord + 26, 3);
    // Ids are handed out in order to the missions found, not by mission number. With two missions
    // completed the first two ids are used, and 0x1003 must not appear.
    m.write16(g::completed_list_ids, 0x1001);
    m.write16(g::completed_list_ids + 2, 0x1002);
    m.write16(g::completed_list_ids + 4, 0x1003);
    EXPECT_EQ(run(g::st_222d6), g::st_mission_menu_wait);
    // 64 heads the list and 0x806E follows the last mission, then the closing zero; the marker in
    // the sixth slot shows that nothing is written after it.
    EXPECT_EQ(slots(6), (std::vector<uint16_t>{64, 0x1001, 0x1002, 0x806E, 0, 0xEEEE}));
    EXPECT_EQ(called(), Calls{g::screen_step_4492a});
}

TEST_F(States, FlightLogCommands) {
    // status is the log disk's status and entries the word at record offset 4. A save needs both a
    // changed log and a status of 0, so an unchanged log or a status of 2 gives no call. After
    // saving with entries at 1 the state goes to st_2362a and not back to itself. Clearing needs
    // neither condition, and an unknown command such as 9 does nothing.
    struct Case {
        const char* name;
        uint8_t command, changed, request;
        uint16_t status, entries;
        uint32_t next;
        Calls calls;
    } cases[] = {
        {"idle", 0, 0, 0, 0, 3, g::st_flight_log, {}},
        {"leave", 0, 0, 1, 0, 3, g::st_mission_menu, {}},
        {"save unchanged", 1, 0, 0, 0, 3, g::st_flight_log, {}},
        {"save", 1, 1, 0, 0, 3, g::st_flight_log, {g::save_flight_log}},
        {"save a new log", 1, 1, 0, 0, 1, g::st_2362a, {g::save_flight_log}},
        {"save with a bad disk", 1, 1, 0, 2, 1, g::st_flight_log, {}},
        {"clear",
         2,
         0,
         0,
         0,
         3,
         g::st_flight_log,
         {g::reset_flight_log, g::screen_step_4492a, g::show_flight_log_393f6}},
        {"other", 9, 0, 0, 0, 3, g::st_flight_log, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g::set(m, g::log_command, c.command);
        g::set(m, g::pilot_log_changed, c.changed);
        g::set(m, g::state_request, c.request);
        m.write16(g::log_disk_status, c.status);
        m.write16(kRecord + 4, c.entries);
        // 0xFE is -2, the menu's choice of the flight log. The state must bring it to 0, whichever
        // way it leaves.
        m.write8(g::current_mission.addr, 0xFE);
        g::set(m, g::log_read_mark, 0);
        EXPECT_EQ(run(g::st_flight_log), c.next);
        EXPECT_EQ(called(), c.calls);
        // The command is cleared also when it was refused or unknown, so a save that could not be
        // done is not tried again on the next frame.
        EXPECT_EQ(g::get(m, g::log_command), 0);
        EXPECT_EQ(g::get(m, g::current_mission), 0);
        // A save sets the mark to 255, the value st_2362a also leaves after it has read the log
        // again. It was 0 before the run, so the other commands must leave it alone.
        EXPECT_EQ(g::get(m, g::log_read_mark), c.calls == Calls{g::save_flight_log} ? 255 : 0);
        // Clearing draws the log anew, so its message 87 is put up again, the one MenuWait expects
        // on the way in.
        if (c.command == 2) {
            EXPECT_EQ(m.read16(g::message_slots), 87);
        }
    }
}

}  // namespace
