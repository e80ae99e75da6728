// The per-frame driver: input, one step of the state machine, then either the flight pipeline
// or the short menu pipeline, and the common tail with the game's text step. Also the state
// dispatch with its fixed requests and flight-time bookkeeping, and the one-time initialisation.
#include <cstdint>

#include "native/flow.h"
#include "native/gmem.h"
#include "native/game.h"
#include "native/native.h"

namespace native {

namespace g = game;
using namespace gmem;

namespace {

amiga::Machine& mach() { return *g_machine; }

void marker(uint16_t n) { ww(g::step_marker, n); }

// A plain subroutine call on the current registers.
void jsr(uint32_t addr) { call_c(addr); }

// Outside flight with text pacing, at most two passes run freely in one machine frame; a third
// waits for the next frame. Process state, not game state: a state load does not reset it.
void pace_menu_pass() {
    static uint64_t frame = ~uint64_t(0);
    static int32_t passes = 0;
    amiga::Machine& m = mach();
    if (m.frame_count != frame) {
        frame = m.frame_count;
        passes = 1;
        return;
    }
    passes += 1;
    if (passes > 2) {
        amiga::Machine* mp = &m;
        const uint64_t seen = frame;
        m.idle_until([mp, seen] { return mp->frame_count != seen; });
    }
}

// In flight with text pacing, the text step runs at most once per 100,000 emulated
// microseconds; when time went backwards (a state load) it runs at once.
bool text_step_due() {
    static uint64_t last = 0;
    amiga::Machine& m = mach();
    uint64_t lines = m.line_count;
    if (m.vbl_time) lines -= lines % uint64_t(amiga::Machine::kLinesPerFrame);
    const uint64_t now = uint64_t(double(lines) * 1000000.0 / 15720.0);
    if (now < last || now >= last + 100000) {
        last = now;
        return true;
    }
    return false;
}

bool camera_y_at_least(int32_t limit) { return int32_t(rd32(g::camera_y)) >= limit; }

// Steps 12a-12i: every object routine, some only on some frames while the arming countdown
// has run out.
void object_step(uint16_t f) {
    auto armed = [] { return rds8(g::arm_countdown_5ab2f) > 0; };
    for (uint32_t a : {0x45368u, 0x455BAu, 0x45E2Au, 0x47EC0u, 0x45D2Eu, 0x45B7Cu}) jsr(a);
    if (armed() || (f & 2)) {
        jsr(0x46ABA);
        jsr(0x46B50);
    }
    if (armed() || !(f & 2)) jsr(0x46D7C);
    if (armed() || !(f & 2) || camera_y_at_least(-32767)) jsr(0x46C1E);
    if (armed() || (f & 6) == 0) jsr(0x46D2E);
    if (armed() || (f & 14) == 0) jsr(0x4551C);
    marker(416);
    for (uint32_t a : {0x44C42u, 0x474ACu, 0x45604u, 0x46DD6u, 0x46E64u, 0x466D0u, 0x45938u, 0x46668u, 0x46EF2u,
                       0x45760u})
        jsr(a);
    const int8_t k = rds8(g::arm_countdown_5ab2f);
    if (k >= 0) wb(g::arm_countdown_5ab2f, uint8_t(k - 1));
    marker(464);
}

// Steps 3-15.
void flight_path(uint16_t f) {
    marker(8);
    jsr(g::handle_view_toggles);
    marker(16);
    jsr(g::stub_3a312);
    jsr(g::view_change_flags);
    marker(32);
    for (uint32_t a : {g::stub_3a310, g::view_4217c, g::camera_position, g::heading_octant, g::update_heading_alerts,
                       g::scene_update})
        jsr(a);
    marker(96);
    jsr(g::view_sequence_39b06);
    jsr(g::reset_list_39dd0);
    jsr(0x42F48);
    marker(104);
    if (rd8(g::horizon_fill_flag) == 0 || rd8(g::sea_colour_flag) != 0) jsr(g::terrain_3f284);
    marker(112);
    jsr(0x43306);

    // Below this height the scene is not drawn at all.
    if (camera_y_at_least(-134217727)) {
        marker(120);
        wb(g::text_stream_side, 0);
        ww(g::text_stream_word, rd16(g::text_stream_left));
        jsr(g::text_stream_2fa90);
        marker(128);
        wb(g::text_stream_side, 1);
        ww(g::text_stream_word, rd16(g::text_stream_right));
        jsr(g::text_stream_2fa90);
        marker(144);
        jsr(0x3C1BC);
        marker(160);
        if (rd8(g::shot_sound_off) != 0) {
            jsr(g::update_effects);
        } else if (call_c(g::draw_order_3add8) != 0) {
            marker(164);
            jsr(g::update_effects);
            marker(168);
            jsr(g::draw_scene_2fc14);
        } else {
            marker(172);
            jsr(g::draw_scene_2fc14);
            marker(176);
            jsr(g::update_effects);
        }
    }

    marker(192);
    jsr(g::decode_cockpit_command);
    jsr(g::update_sounds);

    marker(208);
    const bool quiet = rd8(g::arm_countdown_5ab2e) == 0;
    if (rd8(g::outside_view) != 0 && quiet) {
        wb(g::outside_path_flag, 1);
        jsr(0x46B50);
        jsr(0x46C1E);
        jsr(0x46ABA);
        if (rds8(g::current_mission) == 2) jsr(0x46EF2);
    } else {
        // The viewed object's type byte (+98); the offset is taken as the game does, 24 bits.
        const uint32_t viewed =
            g::object_table + 98 + uint32_t(int32_t(int16_t(rd16(g::view_object_number)))) * g::object_record_size;
        if (!(rd8(viewed & 0xFFFFFF) == 0x30 && quiet)) object_step(f);
    }

    marker(468);
    jsr(g::leave_disallowed_subview);
    jsr(0x46B4E);
    jsr(0x3FD48);
    jsr(0x3987E);

    if ((f & 7) == 7)
        jsr(0x399F6);  // refresh_airspeed_limits_399f6
    else if ((f & 15) == 4)
        call_c(g::free_sprite_glue, {0});
    else if ((f & 31) == 8)
        jsr(0x4418A);
    else if ((f & 31) == 16 && rd8(g::aim_gradual) == 0)
        arm_flight_systems_flags();

    if (rd8(g::game_paused) == 0) ww(g::frame_word, rd16(g::frame_word) + 1u);
}

}  // namespace

void game_frame() {
    const uint16_t f = rd16(g::frame_word);
    poll_input();
    run_game_state();
    tick_sound_priority();

    if (rd8(g::in_flight_flag) == 0) {
        jsr(g::update_sounds);
        call_c(g::free_sprite_glue, {0});
        if (mach().text_pace) pace_menu_pass();
    } else {
        flight_path(f);
    }

    jsr(0x3FBA6);
    if (rd8(g::tail_routines_on) != 0 && rd8(g::in_flight_flag) != 0) {
        marker(528);
        jsr(0x440A4);
        marker(536);
        jsr(0x4677A);
    }
    marker(544);
    if (mach().text_pace && rd8(g::in_flight_flag) != 0 && !text_step_due()) return;
    jsr(g::text_step_478f2);
}

void run_game_state() {
    if (rds8(g::current_mission) > 0) {
        const uint8_t request = rd8(g::state_request);
        if (request != 0 && rd8(g::demo_flag) == 0 && rds8(g::request_delay) < 0 && rd32(g::flight_start) != 0) {
            // The flight's time in seconds; unsigned, as the game's compare takes it, so a
            // negative difference is refused like an overlong one.
            const uint32_t now = rd32(g::system_seconds);
            uint32_t t = now - (rd32(g::flight_start) + rd32(g::flight_time_5ac00));
            if (rd32(g::flight_time_5abfc) != 0) t += rd32(g::flight_time_5abfc) - now;
            t -= rd32(g::ground_time);
            if (rd32(g::touchdown_time) != 0) t += rd32(g::touchdown_time) - now;
            if (t <= 17999) {
                const uint32_t total = rd32(g::pilot_log) + 8;
                wl(total, rd32(total) + t);
                wb(g::pilot_log_changed, 1);
            } else {
                ww(g::game_error, 63);
            }
            wl(g::flight_start, 0);
        }

        if (rds8(g::mission_outcome) < 0) {
            if (rd8(g::state_request) == 3) {
                wb(g::request_flag_5ab23, 0);
                if (rds8(g::request_delay) < 0) {
                    wb(g::state_request, 0);
                    ww(g::state_countdown, rd16(g::request3_countdown));
                    wl(g::current_state, g::st_231d0);
                }
            }
        } else {
            switch (rd8(g::state_request)) {
            case 255:
                wb(g::state_request, 0);
                wb(g::request_flag_5ab23, 0);
                wl(g::current_state, g::st_restart);
                break;
            case 1:
                wb(g::state_request, 0);
                wb(g::request_flag_5ab23, 1);
                wb(g::game_paused, 1);
                ww(g::state_countdown, 3);
                wb(g::in_flight_flag, 0);
                wb(g::result_flag_5ab99, 0);
                wl(g::current_state, g::st_21a9e);
                break;
            case 2:
                wb(g::request_flag_5ab23, 0);
                if (rds8(g::request_delay) < 0) {
                    wb(g::mission_outcome, 0xF0);
                    wb(g::state_request, 0);
                    wb(g::end_flag_5aba5, 1);
                    wb(g::game_paused, 1);
                    ww(g::state_countdown, 6);
                    wl(g::current_state, g::st_231a4);
                }
                break;
            default:
                break;
            }
        }
    }

    const int8_t delay = rds8(g::request_delay);
    if (delay >= 0) wb(g::request_delay, uint8_t(delay - 1));
    wb(g::frame_tick, rd8(g::frame_tick) + 1u);
    ww(g::state_countdown, rd16(g::state_countdown) - 1u);
    call_c(rd32(g::current_state));
    wb(g::key_byte, 0);
}

void init_game() {
    call_c(g::open_timer);
    call_c(g::open_keyboard);
    const uint32_t task = call_c(g::find_task_glue, {g::task_name_2a410});
    call_c(g::set_task_pri_stub, {task, uint32_t(-128)});
    call_c(g::open_gameport);
    call_c(g::init_397e8);
    call_c(g::load_flight_effects);
    call_c(g::set_mouse_limits, {uint32_t(-960), uint32_t(-960), 960, 960});
    call_c(g::init_mouse, {160, 100});
    wb(g::input_mode, 0);
    reset_display_state();
    // The rank from whatever record pilot_log points at now (the program's initial value).
    const uint8_t rank = uint8_t(rd16(rd32(g::pilot_log) + 2));
    wb(g::pilot_rank, rank);
    wb(g::pilot_rank_copy, rank);
    wl(g::current_state, g::st_boot_check);
}

Registrar native_reg_game_frame(g::game_frame, "game_frame", c_adapter<game_frame>, Conv::C, false, false, 0);
Registrar native_reg_run_game_state(0x21750, "run_game_state", c_adapter<run_game_state>, Conv::C, false, false, 0);
Registrar native_reg_init_game(0x21630, "init_game", c_adapter<init_game>, Conv::C, false, false, 0);

}  // namespace native
