// The pre-flight sequence, the flight start, the in-flight state with its pause, and the way
// into the mission-end states when the flight ends or the aircraft is lost. The key value 2
// skips the pre-flight sequence from any of its first five states to st_22d06.
//
//   state       waits for                              goes to
//   st_22a58    the text                               st_22a9a
//   st_22a9a    the countdown                          st_22ac8
//   st_22ac8    the phase byte at 4                    st_22b04
//   st_22b04    the countdown                          st_22b7c
//   st_22b7c    outside_volume_mode set                st_22c76 (mode 3), st_22c0a
//   st_22c0a    the countdown                          st_22c3e
//   st_22c3e    the briefing text through              st_22c76
//   st_22c76    the countdown                          st_22d60
//   st_22d06    -                                      st_22dc0
//   st_22d60    the cockpit view, or a pause           st_22dc0; st_23b7e on a pause outside
//   st_22dc0    the countdown                          st_22e56
//   st_22e56    the text                               st_22ee2
//   st_22ee2    the countdown                          st_22f06
//   st_22f06    the flight's end, a loss or a pause    st_238e0, st_23b7e, st_23a54, st_23ab0
//   st_23b7e    the fade                               st_23ba8
//   st_23ba8    the pause's end                        st_22d60 (phase 6), st_22f06
//   st_21cc8    the countdown                          st_22d60 (repeated), st_21d0e
//   st_21d0e    the text or a key                      st_22d60
#include <cstdint>

#include "native/emu.h"
#include "native/flow.h"
#include "native/flow_states.h"
#include "native/records.h"

namespace native {

using namespace states;

void st_22d06();

namespace {

// The key value 2 skips the pre-flight sequence.
bool skip_preflight(Emu& m) {
    if (m.get(g::key_byte) != 2) return false;
    st_22d06();
    return true;
}

}  // namespace

// The pre-flight sequence begins once the dispatch's text is through.
void st_22a58() {
    Emu m;
    if (skip_preflight(m) || !text_done(m)) return;
    in_flight(m, 1);
    clear_messages();
    m.set(g::hud_flag_5ab4f, 1);
    cd(m, 3);
    go(m, g::st_22a9a);
}

// The pre-flight sequence: outside_volume_mode set once the countdown is out.
void st_22a9a() {
    Emu m;
    if (skip_preflight(m) || !counted_out(m)) return;
    m.set(g::outside_volume_mode, 1);
    go(m, g::st_22ac8);
}

// The pre-flight sequence running: on once the game sets the phase byte to 4.
void st_22ac8() {
    Emu m;
    if (skip_preflight(m) || m.get(g::aim_gradual) != 4) return;
    m.set(g::outside_volume_mode, 0);
    m.set(g::hud_flag_5ab4f, 0);
    cd(m, 2);
    go(m, g::st_22b04);
}

// The pre-flight sequence: mission 1's text 7 once the countdown is out.
void st_22b04() {
    Emu m;
    if (skip_preflight(m) || !counted_out(m)) return;
    in_flight(m, 0);
    if (mission(m) >= 2) m.set(g::outside_volume_mode, 1);
    if (mission(m) == 1) {
        slot(m, 0, 7);
        m.set(g::aim_gradual, 5);
        m.set(g::hud_flag_5ab4f, 1);
    }
    m.set(g::end_flag_5aba5, 0);
    m.set(g::text_flag_5aabb, 0);
    go(m, g::st_22b7c);
}

// The end of the pre-flight sequence, once outside_volume_mode is set.
void st_22b7c() {
    Emu m;
    if (skip_preflight(m)) return;
    if (m.get(g::outside_volume_mode) == 0) {
        if (m.get(g::text_status) == 1) in_flight(m, 1);
        return;
    }
    m.set(g::outside_volume_mode, 0);
    clear_messages();
    m.set(g::shot_sound_off, 0);
    m.set(g::outside_step_countdown, 3);
    in_flight(m, 1);
    cd(m, 2);
    if (m.get(g::mission_mode) == 3) {
        go(m, g::st_22c76);
        return;
    }
    go(m, g::st_22c0a);
    m.set(g::briefing_done, 1);
    m.set(g::hud_flag_5ab4f, 0);
    m.set(g::aim_gradual, 6);
}

// Text 75 before the flight once the countdown is out.
void st_22c0a() {
    Emu m;
    m.set(g::outside_volume_mode, 0);
    if (!counted_out(m)) return;
    in_flight(m, 0);
    slot(m, 0, 75);
    m.set(g::text_flag_5aabb, 0);
    go(m, g::st_22c3e);
}

// Text 75 shown: on once the game has cleared briefing_done.
void st_22c3e() {
    Emu m;
    if (m.get(g::briefing_done) != 0) return;
    cd(m, 2);
    in_flight(m, 1);
    clear_messages();
    m.set(g::hud_flag_5ab4f, 1);
    m.set(g::end_flag_5aba5, 1);
    go(m, g::st_22c76);
}

// The flight systems armed and the engine sound of missions 3 to 8 started.
void st_22c76() {
    Emu m;
    if (!counted_out(m)) return;
    m.set(g::outside_volume_mode, 1);
    enable_inflight_systems();
    m.call(g::xform_2d452);
    m.set(g::flag_5aaae, 0);
    m.set(g::aim_gradual, 6);
    m.set(g::end_flag_5aba5, 0);
    if (uint8_t(m.get(g::current_mission) - 3) <= 5) {
        if (m.get(g::sample_flags) & 0x10) m.call(g::turbine_sound, {8});
        else m.call(g::engine_sound_b, {8});  // one argument pushed where the routine reads two
    }
    go(m, g::st_22d60);
}

// The skip of the pre-flight sequence: the flight reset and on to the flight message.
void st_22d06() {
    Emu m;
    in_flight(m, 1);
    m.call(g::flight_reset_2d526);
    m.set_bits(g::command_state, g::kInflightSystems);
    m.call(g::routine_36b88);
    m.set(g::view_changes, 255);
    m.set(g::aim_gradual, 0);
    clear_messages();
    m.set(g::game_paused, 0);
    m.set(g::outside_volume_mode, 0);
    m.set(g::hud_flag_5ab4f, 1);
    m.set(g::stick_apply, 1);
    m.set(g::end_flag_5aba5, 0);
    m.set(g::flight_byte_5aa80, 0);
    cd(m, 5);
    go(m, g::st_22dc0);
}

// The flight-start gate.
void st_22d60() {
    Emu m;
    if (m.get(g::outside_view) == 0) {
        m.set(g::stick_apply, 1);
        m.set(g::aim_gradual, 0);
        m.set(g::end_flag_5aba5, 0);
        m.set(g::flight_byte_5aa80, 0);
        cd(m, 5);
        go(m, g::st_22dc0);
    } else if (m.get(g::game_paused) < 0) {
        cd(m, 2);
        m.set(g::fade_level_target, 10);
        go(m, g::st_23b7e);
    }
}

// The flight message.
void st_22dc0() {
    Emu m;
    if (!counted_out(m)) return;
    in_flight(m, 0);
    // The bit is read when the message is chosen, after the game's routine has run.
    const auto end_text = [&m] { return (m.u8(obj::record(0) + obj::flags4) & obj::kInputsIgnored) ? 90u : 89u; };
    if (uint8_t(m.get(g::current_mission) - 3) <= 5) {
        uint32_t n = 0;
        if (int32_t(m.call(g::flight_message_395dc)) >= 0) slot(m, n++, 88);
        slot(m, n++, end_text());
        slot(m, n, 0);
    } else if (mission(m) == 2) {
        m.set(g::text_status, -1);
        slot(m, 0, 0);
    } else {
        slot(m, 0, end_text());
        slot(m, 1, 0);
    }
    go(m, g::st_22e56);
}

// The flight start.
void st_22e56() {
    Emu m;
    if (!text_done(m)) return;
    in_flight(m, 1);
    m.set_bits(g::command_state, g::kFlightRunning);
    m.set_bits(g::view_flags, 0x0100);
    m.set16(g::simple_horizon_word, 2);
    if (mission(m) == 2) m.set(g::mission2_flag_5aa8b, 1);
    refresh_system_time();
    m.set(g::flight_start, m.get(g::system_seconds));
    m.set(g::touchdown_time, m.get(g::system_seconds));
    m.set(g::frame_word, 0);
    cd(m, 3);
    go(m, g::st_22ee2);
}

// The game's flight routine once the countdown is out, then the in-flight state.
void st_22ee2() {
    Emu m;
    if (!counted_out(m)) return;
    m.set(g::go_flag_5aa99, 1);
    m.call(g::flight_go_47d84);
    go(m, g::st_22f06);
}

// A pause: text 38 once the fade is through.
void st_23b7e() {
    Emu m;
    in_flight(m, 0);
    if (!fade_done(m)) return;
    slot(m, 0, 38);
    go(m, g::st_23ba8);
}

// The end of a pause: its length goes into the flight-time bookkeeping.
void st_23ba8() {
    Emu m;
    if (m.get(g::game_paused) < 0) return;
    in_flight(m, 1);
    clear_messages();
    m.set(g::fade_level_target, 15);
    if (m.get(g::aim_gradual) == 6) {
        go(m, g::st_22d60);
        return;
    }
    refresh_system_time();
    const uint32_t t = m.get(g::system_seconds), s = m.get(g::pause_start);
    m.set(g::pause_start, t - s);
    m.set(g::paused_time, m.get(g::paused_time) + t - s);
    if (m.get(g::touchdown_time) != 0) m.set(g::touchdown_time, m.get(g::touchdown_time) + m.get(g::pause_start));
    m.set(g::pause_start, 0);
    go(m, g::st_22f06);
}

// Mission 9: text 73 once the countdown is out, none when the mission is repeated.
void st_21cc8() {
    Emu m;
    if (!counted_out(m)) return;
    if (m.get(g::repeat_flag) != 0) {
        in_flight(m, 1);
        clear_messages();
        go(m, g::st_22d60);
    } else {
        in_flight(m, 0);
        slot(m, 0, 73);
        go(m, g::st_21d0e);
    }
}

// Mission 9's text shown: on once it is through or on a key.
void st_21d0e() {
    Emu m;
    if (!text_done(m) && !key(m)) return;
    in_flight(m, 1);
    clear_messages();
    go(m, g::st_22d60);
}

// The in-flight state.
void st_22f06() {
    Emu m;
    const uint32_t o = m.get(g::mission_outcome);
    const uint32_t player = obj::record(0);
    if ((m.u16(player + obj::flags01) & obj::kCrashedW) && (m.u8(player + obj::state) & obj::kVariant) == 0) {
        if (m.get(g::aircraft_lost_flag) != 0) {
            const uint32_t lost = log_record(m) + pilot_log::aircraft_lost;
            m.w16(lost, m.u16(lost) + 1);
            m.set(g::pilot_log_changed, 1);
            m.clr_bits(g::liftoff_flags, g::kLiftedOff);
            m.clr_bits(g::command_state, g::kFlightRunning);
            m.clr16(player + obj::flags01, obj::kCrashedW);
            if (m.get(g::outside_view) == 0) {
                m.set(g::crash_blocked, 1);
                m.w32(player + obj::vel_y, 0);
                m.set(g::flash_count, 40);
                for (uint32_t ch = 0; ch < 4; ++ch) stop_sound_channel(ch);
                m.call(g::afterburner_sound, {63, 120});
            }
            go(m, g::st_238e0);
            return;
        }
        m.clr16(player + obj::flags01, obj::kCrashedW);
        if (m.get(g::command_state) & g::kEventsEnabled) {
            m.w16(g::command_word, 0x4021);
            m.set_bits(g::command_state, g::kCommandPosted);
            m.clr_bits(g::view_flags, g::kCommandStepping);
        }
        return;
    }
    if (m.get(g::game_paused) < 0) {
        cd(m, 2);
        m.set(g::fade_level_target, 10);
        refresh_system_time();
        m.set(g::pause_start, m.get(g::system_seconds));
        go(m, g::st_23b7e);
        return;
    }
    if (o >= g::kEndResult4 && m.get(g::text_flag_5aabb) != 0 && m.get(g::text_status) != 0) {
        if (o == g::kEndResult1) m.set(g::mission_outcome, g::kResult1);
        else if (o == g::kEndResult2) m.set(g::mission_outcome, g::kResult2);
        else if (o == g::kEndResult4) m.set(g::mission_outcome, g::kResult4);
        in_flight(m, 1);
        clear_messages();
        m.set(g::end_flag_5aba5, 0);
        m.set(g::engine_sound_mode, -2);
        m.set(g::view_changes, 255);
        m.set(g::game_paused, 0);
        if (m.get(g::view_object_number) != 0) {
            m.set(g::view_object_number, 0);
            m.set(g::view_object_offset, 0);
            m.set(g::outside_view, m.get(g::view_mode_saved));
            if (m.get(g::outside_view) == 0) {
                m.set(g::sequence_cancel, 0);
                m.set(g::view_rows, 144);
            } else {
                m.set(g::sequence_cancel, 50);
                m.set(g::view_rows, 167);
            }
            m.set(g::overlay_off, 0);
            m.set(g::view_word_b, m.get(g::sequence_cancel) * 16);
            arm_flight_systems_flags();
            m.set(g::view_direction_index, m.get(g::saved_view_direction) & 0x7F);
        }
        return;
    }
    if (m.get(g::state_request) == 255) {
        m.set(g::state_request, 0);
        m.set(g::text_status, -1);
        go(m, g::st_23a54);
        return;
    }
    if (o == g::kOutcomeToMenu) {
        go(m, g::st_23a54);
        return;
    }
    if (o == g::kOutcomeGameDone) {
        go(m, g::st_23ab0);
        return;
    }
    const bool low_view =
        m.get(g::view_object_offset) == 0 && m.get(g::outside_view) == 0 && m.get(g::altitude_byte_5ab81) > 5;
    m.set(g::fade_level_target, low_view ? 2 : 15);
}

VORN_NATIVE_C(g::st_21cc8, st_21cc8, kNoFlags);
VORN_NATIVE_C(g::st_21d0e, st_21d0e, kNoFlags);
VORN_NATIVE_C(g::st_22a58, st_22a58, kNoFlags);
VORN_NATIVE_C(g::st_22a9a, st_22a9a, kNoFlags);
VORN_NATIVE_C(g::st_22ac8, st_22ac8, kNoFlags);
VORN_NATIVE_C(g::st_22b04, st_22b04, kNoFlags);
VORN_NATIVE_C(g::st_22b7c, st_22b7c, kNoFlags);
VORN_NATIVE_C(g::st_22c0a, st_22c0a, kNoFlags);
VORN_NATIVE_C(g::st_22c3e, st_22c3e, kNoFlags);
VORN_NATIVE_C(g::st_22c76, st_22c76, kNoFlags);
VORN_NATIVE_C(g::st_22d06, st_22d06, kNoFlags);
VORN_NATIVE_C(g::st_22d60, st_22d60, kNoFlags);
VORN_NATIVE_C(g::st_22dc0, st_22dc0, kNoFlags);
VORN_NATIVE_C(g::st_22e56, st_22e56, kNoFlags);
VORN_NATIVE_C(g::st_22ee2, st_22ee2, kNoFlags);
VORN_NATIVE_C(g::st_22f06, st_22f06, kNoFlags);
VORN_NATIVE_C(g::st_23b7e, st_23b7e, kNoFlags);
VORN_NATIVE_C(g::st_23ba8, st_23ba8, kNoFlags);

}  // namespace native
