// The per-frame driver: input, one step of the state machine, then either the flight pipeline
// or the short menu pipeline, and the common tail with the game's text step. Also the state
// dispatch with its fixed requests and flight-time bookkeeping, and the one-time initialisation.
#include <cstdint>

#include "native/emu.h"
#include "native/flow.h"
#include "native/game.h"
#include "native/native.h"
#include "native/records.h"

namespace native {

namespace g = game;

namespace {

// The numbers rise along a pass, so the value left in step_marker tells how far the pass got.
void marker(Emu& m, uint16_t n) { m.set(g::step_marker, n); }

// Outside flight with text pacing, at most two passes run freely in one machine frame; a third
// waits for the next frame. Process state, not game state: a state load does not reset it.
void pace_menu_pass(Emu& m) {
    // No real frame count matches this start value, so the first call takes the new-frame branch.
    static uint64_t frame = ~uint64_t(0);
    static int32_t passes = 0;
    amiga::Machine& mach = m.machine();
    if (mach.frame_count != frame) {
        frame = mach.frame_count;
        passes = 1;
        return;
    }
    passes += 1;
    if (passes > 2) {
        amiga::Machine* mp = &mach;
        const uint64_t seen = frame;
        // The captured frame number stays fixed while the machine runs on. The static keeps it
        // too, so the next call sees a new frame and counts from one again.
        mach.idle_until([mp, seen] { return mp->frame_count != seen; });
    }
}

// In flight with text pacing, the text step runs at most once per 100,000 emulated
// microseconds; when time went backwards (a state load) it runs at once.
bool text_step_due(Emu& m) {
    static uint64_t last = 0;
    amiga::Machine& mach = m.machine();
    uint64_t lines = mach.line_count;
    if (mach.vbl_time) lines -= lines % uint64_t(amiga::Machine::kLinesPerFrame);
    // At 15720 lines a second, 1572 lines make exactly 100,000 microseconds. With vbl_time set,
    // the line count is first cut to a whole frame, so the step falls due on a frame boundary.
    const uint64_t now = uint64_t(double(lines) * 1000000.0 / 15720.0);
    if (now < last || now >= last + 100000) {
        // Counting restarts from the present time, not from the missed deadline, so a long gap
        // gives one text step and no burst.
        last = now;
        return true;
    }
    return false;
}

bool camera_y_at_least(Emu& m, int32_t limit) { return m.get(g::camera_y) >= limit; }

// Steps 12a-12i: every object routine, some only on some frames while the arming countdown
// has run out.
void object_step(Emu& m, uint16_t f) {
    // Read anew at each test, so a change made by one of the routines called in between counts at
    // once.
    auto armed = [&m] { return m.get(g::object_step_countdown) > 0; };
    for (uint32_t a :
         {g::object_45368, g::object_455ba, g::object_45e2a, g::object_47ec0, g::object_45d2e, g::object_45b7c})
        m.call(a);
    // While not armed, this pair runs on frames 2 and 3 of every four and the next routine on
    // frames 0 and 1, which splits the load.
    if (armed() || (f & 2)) {
        m.call(g::object_46aba);
        m.call(g::object_46b50);
    }
    if (armed() || !(f & 2)) m.call(g::object_46d7c);
    if (armed() || !(f & 2) || camera_y_at_least(m, -32767)) m.call(g::object_46c1e);
    // While not armed, this runs on the first two frames of every eight, and the next one on the
    // first two of every sixteen.
    if (armed() || (f & 6) == 0) m.call(g::object_46d2e);
    if (armed() || (f & 14) == 0) m.call(g::object_4551c);
    marker(m, 416);
    for (uint32_t a : {g::object_44c42, g::object_474ac, g::object_45604, g::object_46dd6, g::object_46e64,
                       g::object_466d0, g::object_45938, g::object_46668, g::object_46ef2, g::object_45760})
        m.call(a);
    const int32_t k = m.get(g::object_step_countdown);
    // The countdown comes to rest at -1. Starting from 2, with nothing else changing it, two steps
    // run in full and the third is already thinned out.
    if (k >= 0) m.set(g::object_step_countdown, uint32_t(k - 1));
    marker(m, 464);
}

// Steps 3-15.
void flight_path(Emu& m, uint16_t f) {
    marker(m, 8);
    m.call(g::handle_view_toggles);
    marker(m, 16);
    m.call(g::stub_3a312);
    m.call(g::view_change_flags);
    marker(m, 32);
    for (uint32_t a : {g::stub_3a310, g::view_4217c, g::camera_position, g::heading_octant, g::update_heading_alerts,
                       g::scene_update})
        m.call(a);
    marker(m, 96);
    m.call(g::view_sequence_39b06);
    m.call(g::reset_list_39dd0);
    m.call(g::flight_42f48);
    marker(m, 104);
    if (m.get(g::horizon_fill_flag) == 0 || m.get(g::sea_colour_flag) != 0) m.call(g::terrain_3f284);
    marker(m, 112);
    m.call(g::flight_43306);

    // Below this height the scene is not drawn at all.
    if (camera_y_at_least(m, -134217727)) {
        marker(m, 120);
        // The stream routine takes no arguments: side and list position must be in game memory
        // before each of the two calls.
        m.set(g::text_stream_side, 0);
        m.set(g::list_position, m.get(g::far_list_1_start));
        m.call(g::text_stream_2fa90);
        marker(m, 128);
        m.set(g::text_stream_side, 1);
        m.set(g::list_position, m.get(g::far_list_2_start));
        m.call(g::text_stream_2fa90);
        marker(m, 144);
        m.call(g::flight_3c1bc);
        marker(m, 160);
        if (m.get(g::shot_sound_off) != 0) {
            m.call(g::update_effects);
        } else if (m.call(g::draw_order_3add8) != 0) {
            marker(m, 164);
            m.call(g::update_effects);
            marker(m, 168);
            m.call(g::draw_scene_2fc14);
        } else {
            marker(m, 172);
            m.call(g::draw_scene_2fc14);
            marker(m, 176);
            m.call(g::update_effects);
        }
    }

    marker(m, 192);
    m.call(g::decode_cockpit_command);
    m.call(g::update_sounds);

    marker(m, 208);
    const bool quiet = m.get(g::outside_step_countdown) == 0;
    if (m.get(g::outside_view) != 0 && quiet) {
        // This reduced set stands in for object_step, so object_step_countdown is not lowered on
        // such a pass.
        m.set(g::outside_path_flag, 1);
        m.call(g::object_46b50);
        m.call(g::object_46c1e);
        m.call(g::object_46aba);
        if (m.get(g::current_mission) == 2) m.call(g::object_46ef2);
    } else {
        // The viewed object's type byte; the offset is taken as the game does, 24 bits.
        const uint32_t viewed =
            g::object_table + obj::kind + uint32_t(m.get(g::view_object_number)) * g::object_record_size;
        // With the countdown at zero and a viewed object of type 0x30, no object routine runs
        // here. While outside_step_countdown is nonzero, the full step runs whatever the view.
        if (!(m.u8(viewed & 0xFFFFFF) == 0x30 && quiet)) object_step(m, f);
    }

    marker(m, 468);
    m.call(g::leave_disallowed_subview);
    m.call(g::flight_46b4e);
    m.call(g::flight_3fd48);
    m.call(g::flight_3987e);

    // The remainders never coincide, so at most one of these jobs falls on a frame: the first at
    // 7, 15, 23 and 31 of every 32, the second at 4 and 20, the others at 8 and 16.
    if ((f & 7) == 7) m.call(g::refresh_airspeed_limits_399f6);
    else if ((f & 15) == 4) m.call(g::free_sprite_glue, {0});
    else if ((f & 31) == 8) m.call(g::flight_4418a);
    else if ((f & 31) == 16 && m.get(g::aim_gradual) == 0) arm_flight_systems_flags();

    // While paused the number stands still, so each pass repeats the same choice of periodic work.
    if (m.get(g::game_paused) == 0) m.set(g::frame_word, m.get(g::frame_word) + 1u);
}

}  // namespace

void game_frame() {
    Emu m;
    // Taken before input and the state step, so the flight pipeline keeps this number even if a
    // state routine changes frame_word.
    const uint16_t f = uint16_t(m.get(g::frame_word));
    poll_input();
    run_game_state();
    tick_sound_priority();

    // Tested after the state step: a request that ends the flight there sends this same pass down
    // the menu path.
    if (m.get(g::in_flight_flag) == 0) {
        m.call(g::update_sounds);
        m.call(g::free_sprite_glue, {0});
        if (m.machine().text_pace) pace_menu_pass(m);
    } else {
        flight_path(m, f);
    }

    m.call(g::frame_tail_3fba6);
    if (m.get(g::tail_routines_on) != 0 && m.get(g::in_flight_flag) != 0) {
        marker(m, 528);
        m.call(g::tail_440a4);
        marker(m, 536);
        m.call(g::tail_4677a);
    }
    marker(m, 544);
    // The text step has to stay last, because this return skips whatever follows it.
    if (m.machine().text_pace && m.get(g::in_flight_flag) != 0 && !text_step_due(m)) return;
    m.call(g::text_step_478f2);
}

void run_game_state() {
    Emu m;
    if (m.get(g::current_mission) > 0) {
        const uint32_t request = m.get(g::state_request);
        // Flight time is booked once the request delay has run out. Clearing flight_start below
        // keeps a request that stays pending from booking the same flight twice.
        if (request != 0 && m.get(g::demo_flag) == 0 && m.get(g::request_delay) < 0 && m.get(g::flight_start) != 0) {
            // The flight's time in seconds; unsigned, as the game's compare takes it, so a
            // negative difference is refused like an overlong one.
            const uint32_t now = m.get(g::system_seconds);
            uint32_t t = now - (m.get(g::flight_start) + m.get(g::paused_time));
            // A pause still running is not yet in paused_time, so its length so far comes off
            // here; the touchdown line does the same for ground time. With start 1000, paused 50,
            // now 1500 and a pause begun at 1480, t goes from 450 to 430.
            if (m.get(g::pause_start) != 0) t += m.get(g::pause_start) - now;
            t -= m.get(g::ground_time);
            if (m.get(g::touchdown_time) != 0) t += m.get(g::touchdown_time) - now;
            // The limit is just under five hours. A refused time leaves the log untouched and sets
            // the error number instead.
            if (t <= 17999) {
                const uint32_t total = m.get(g::pilot_log) + pilot_log::flight_time;
                m.w32(total, m.u32(total) + t);
                m.set(g::pilot_log_changed, 1);
            } else {
                m.set(g::game_error, 63);
            }
            m.set(g::flight_start, 0);
        }

        // An outcome byte with its top bit set counts as negative. Then request 3 alone is acted
        // on, and other requests stay pending.
        if (int8_t(m.get(g::mission_outcome)) < 0) {
            if (m.get(g::state_request) == 3) {
                m.set(g::repeat_flag, 0);
                // The request is kept until the delay is negative, so this test is repeated on
                // later passes.
                if (m.get(g::request_delay) < 0) {
                    m.set(g::state_request, 0);
                    m.set(g::state_countdown, uint16_t(m.get(g::request3_countdown)));
                    m.set(g::current_state, g::st_231d0);
                }
            }
        } else {
            switch (m.get(g::state_request)) {
            case 255:
                m.set(g::state_request, 0);
                m.set(g::repeat_flag, 0);
                m.set(g::current_state, g::st_restart);
                break;
            case 1:
                m.set(g::state_request, 0);
                m.set(g::repeat_flag, 1);
                m.set(g::game_paused, 1);
                m.set(g::state_countdown, 3);
                m.set(g::in_flight_flag, 0);
                m.set(g::fade_level_target, 0);
                m.set(g::current_state, g::st_21a9e);
                break;
            case 2:
                m.set(g::repeat_flag, 0);
                if (m.get(g::request_delay) < 0) {
                    m.set(g::mission_outcome, g::kOutcomeToMenu);
                    m.set(g::state_request, 0);
                    m.set(g::end_flag_5aba5, 1);
                    m.set(g::game_paused, 1);
                    m.set(g::state_countdown, 6);
                    m.set(g::current_state, g::st_231a4);
                }
                break;
            default: break;
            }
        }
    }

    const int8_t delay = m.get(g::request_delay);
    // The delay stops at -1. Set to 2, it reads 2, 1 and 0 on three passes, and a waiting request
    // goes through on the fourth.
    if (delay >= 0) m.set(g::request_delay, int8_t(delay - 1));
    m.set(g::frame_tick, m.get(g::frame_tick) + 1u);
    // Lowered before the state routine runs, so a countdown set to 3 above is seen there as 2.
    m.set(g::state_countdown, m.get(g::state_countdown) - 1u);
    // current_state holds the routine's address, so a state chosen above already runs in this
    // pass.
    m.call(m.get(g::current_state));
    // Cleared after the state routine, so a key is not handed to the next state call as well.
    m.set(g::key_byte, 0);
}

void init_game() {
    Emu m;
    m.call(g::open_timer);
    m.call(g::open_keyboard);
    const uint32_t task = m.call(g::find_task_glue, {g::task_name_2a410});
    // This is the lowest priority Exec allows, so other ready tasks get the processor first.
    m.call(g::set_task_pri_stub, {task, uint32_t(-128)});
    m.call(g::open_gameport);
    m.call(g::init_397e8);
    m.call(g::load_flight_effects);
    m.call(g::set_mouse_limits, {uint32_t(-960), uint32_t(-960), 960, 960});
    m.call(g::init_mouse, {160, 100});
    m.set(g::input_mode, 0);
    reset_display_state();
    // The rank from whatever record pilot_log points at now (the program's initial value).
    const uint32_t rank = m.u16(m.get(g::pilot_log) + pilot_log::rank) & 0xFF;
    m.set(g::pilot_rank, rank);
    m.set(g::pilot_rank_copy, rank);
    // Nothing is run here; the first call of run_game_state enters this state.
    m.set(g::current_state, g::st_boot_check);
}

VORN_NATIVE_C(g::game_frame, game_frame, kNoFlags);
VORN_NATIVE_C(g::run_game_state, run_game_state, kNoFlags);
VORN_NATIVE_C(g::init_game, init_game, kNoFlags);

}  // namespace native
