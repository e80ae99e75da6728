// The mission start and the briefing states up to the pre-flight sequence: sounds and set-up of
// the chosen mission, the fade in, the briefing texts and the mission dispatch.
//
//   state       waits for                          goes to
//   st_22026    the countdown                      by mission: st_22354 (1, 9), st_223ca (2, 125),
//                                                  st_21b5c (127), st_2253c (the others)
//   st_22354    the countdown                      st_22380
//   st_22380    the fade                           st_227d0
//   st_223ca    the countdown                      st_223f6
//   st_223f6    the fade                           st_227d0
//   st_2253c    the countdown                      st_22570
//   st_22570    the fade                           st_225b0
//   st_225b0    the countdown; a key skips         st_2261a; st_2274c on the key
//   st_2261a    the countdown; a key skips         st_226fe; st_2274c on the key
//   st_226fe    the text or a key                  st_2274c
//   st_2274c    the countdown                      st_2277e
//   st_2277e    the countdown                      st_227a4
//   st_227a4    the phase byte at 3                st_227d0
//   st_227d0    the countdown                      st_228e2
//   st_228e2    the countdown                      by mission: st_22ac8 (1), st_22430 (2, 125),
//                                                  st_21cc8 (9), st_22a58 (the others)
//   st_22430    -                                  st_2245a
//   st_2245a    the countdown; a key runs st_224ba st_224ba
//   st_224ba    the text or a key                  st_22d60 (125), st_22dc0
#include <cstdint>

#include "native/emu.h"
#include "native/flow.h"
#include "native/flow_states.h"

namespace native {

using namespace states;

namespace {

bool mission_3_to_8(Emu& m) { return uint8_t(m.get(g::current_mission) - 3) <= 5; }

void mission_message(Emu& m, uint32_t ms, uint32_t s, uint32_t item) { m.call(g::set_mission_message, {ms, s, item}); }

void world_origin(Emu& m, uint32_t x, uint32_t y, uint32_t z) {
    m.d(0) = x;
    m.d(1) = y;
    m.d(2) = z;
    store_world_origin_tail();
}

// A key during the texts of the briefing skips to its end, unless the mission is repeated.
bool skip_briefing(Emu& m) {
    if (m.get(g::repeat_flag) != 0 || !key(m)) return false;
    in_flight(m, 1);
    clear_messages();
    cd(m, -1);
    go(m, g::st_2274c);
    return true;
}

}  // namespace

void st_224ba();

// The mission start: its engine sound, its set-up and the state its briefing begins with.
void st_22026() {
    Emu m;
    if (!counted_out(m)) return;
    const int32_t ms = mission(m);
    m.set(g::ui_sound_gate, 0);
    stop_sound_channel(0);
    stop_sound_channel(1);
    m.set(g::sound_level_65216, 0x3F0000);
    if (ms >= 3 && ms <= 8) {
        if (m.get(g::sample_flags_2) & 4) {
            m.call(g::play_sample, {35, 0, 40});
            m.call(g::play_sample, {36, 1, 40});
        }
    } else if (m.get(g::sample_flags) & 0x10) {
        m.call(g::turbine_sound, {8});
    } else {
        m.call(g::engine_sound_b, {8, 0x300});
    }
    m.set(g::view_rows, 179);
    clear_messages();
    cd(m, 4);
    m.set(g::aircraft_left, 3);
    m.call(g::mission_setup_3cf0e);
    m.set(g::game_paused, 0);
    in_flight(m, 1);
    m.set(g::outside_step_countdown, 3);
    m.set(g::fade_level_target, m.get(g::fade_level));
    m.set(g::palette_request, 2);
    const uint32_t target = m.get(g::fade_target);
    for (uint32_t k = 0; k < 64; k += 4) m.w32(target + k, 0);
    go(m, g::st_2253c);
    m.set(g::mission_mode, 3);
    m.set(g::mission_mode_2, 0x11);
    switch (ms) {
    case 127:
        m.set(g::game_paused, 1);
        go(m, g::st_21b5c);
        break;
    case 1:
        world_origin(m, 0x10800000, 0x03000000, 0x10C00000);
        m.set(g::aircraft_left, 5);
        go(m, g::st_22354);
        break;
    case 2:
        m.set(g::view_rows, 167);
        m.set(g::stick_apply, 255);
        m.call(g::mission2_setup_3dc7c);
        m.set(g::shot_sound_off, 0);
        m.set(g::outside_view, 1);
        m.set(g::aim_gradual, 0);
        m.set(g::outside_volume_mode, 1);
        m.set(g::view_object_number, 4);
        m.set(g::view_object_offset, 0x800);
        m.set(g::view_direction_index, 3);
        m.set16(g::object4_flags_hi, 0x100);
        go(m, g::st_223ca);
        break;
    case 3: m.set(g::mission_mode, 0); break;
    case 125:
        m.set(g::aircraft_left, 1);
        m.set(g::view_rows, 167);
        m.set(g::stick_apply, 255);
        m.set(g::flag_5aaae, 3);
        m.set(g::mission_mode, 2);
        enable_inflight_systems();
        m.call(g::mission125_setup_3dc86);
        world_origin(m, 0x0F248000, 0x5000, 0x0FCCF000);
        m.call(g::mission_setup_3cf0e);
        m.set(g::shot_sound_off, 0);
        go(m, g::st_223ca);
        break;
    case 9:
        m.set(g::mission_mode, 3);
        m.set(g::aim_gradual, 0);
        m.set(g::shot_sound_off, 0);
        m.call(g::mission_setup_3cf0e);
        begin_flight_reset();
        clear_messages();
        m.set(g::end_flag_5aba5, 1);
        in_flight(m, 1);
        m.set(g::sequence_cancel, 0);
        m.set(g::view_word_b, 0);
        m.set(g::view_rows, 144);
        arm_flight_systems_flags();
        m.set(g::view_changes, 255);
        m.set(g::outside_view, 0);
        go(m, g::st_22354);
        break;
    default: break;
    }
    if (m.get(g::mission_mode) == 3) m.set(g::mission_mode_2, 0x11);
    m.call(g::scene_update);
}

namespace {

// The fade out shared by several briefing states.
void fade_out(Emu& m) {
    in_flight(m, 0);
    m.set(g::fade_level_target, 15);
    m.set(g::fade_level, 0);
}

}  // namespace

// Missions 1 and 9: the fade out once the countdown is out.
void st_22354() {
    Emu m;
    if (!counted_out(m)) return;
    fade_out(m);
    go(m, g::st_22380);
}

// Missions 1 and 9: past the fade, the phase byte at 4 and on to the briefing's end.
void st_22380() {
    Emu m;
    if (!fade_done(m)) return;
    in_flight(m, 1);
    m.set(g::view_changes, 255);
    m.set(g::aim_gradual, 4);
    m.set(g::end_flag_5aba5, 1);
    cd(m, 5);
    go(m, g::st_227d0);
}

// Missions 2 and 125: the fade out once the countdown is out.
void st_223ca() {
    Emu m;
    if (!counted_out(m)) return;
    fade_out(m);
    go(m, g::st_223f6);
}

// Missions 2 and 125: past the fade, on to the briefing's end.
void st_223f6() {
    Emu m;
    if (!fade_done(m)) return;
    in_flight(m, 1);
    m.set(g::view_changes, 255);
    m.set(g::end_flag_5aba5, 1);
    cd(m, 5);
    go(m, g::st_227d0);
}

// The briefed missions: the fade out once the countdown is out.
void st_2253c() {
    Emu m;
    m.set(g::end_flag_5aba5, 1);
    if (!counted_out(m)) return;
    fade_out(m);
    go(m, g::st_22570);
}

// The briefed missions: past the fade, the briefing picture.
void st_22570() {
    Emu m;
    if (!fade_done(m)) return;
    in_flight(m, 1);
    m.set(g::view_changes, 255);
    m.set(g::shot_sound_off, 1);
    m.set(g::hud_flag_5ab4f, 1);
    cd(m, 9);
    go(m, g::st_225b0);
}

// The briefing picture shown: on once the countdown is out.
void st_225b0() {
    Emu m;
    if (skip_briefing(m) || !counted_out(m)) return;
    m.set(g::hud_flag_5ab4f, 0);
    cd(m, 1);
    go(m, g::st_2261a);
}

// The briefing text of missions 3 to 8.
void st_2261a() {
    Emu m;
    m.set(g::game_paused, 0);
    if (skip_briefing(m) || !counted_out(m)) return;
    in_flight(m, 0);
    if (mission_3_to_8(m)) {
        const uint32_t ms = uint8_t(m.get(g::current_mission));
        slot(m, 0, 91);
        mission_message(m, ms, 1, m.u8(log_record(m) + pilot_log::progress + ms) != 0 ? 1 : 0);
    }
    go(m, g::st_226fe);
}

// The briefing text shown: on once it is through or on a key.
void st_226fe() {
    Emu m;
    if (!text_done(m) && !key(m)) return;
    in_flight(m, 1);
    clear_messages();
    cd(m, -1);
    m.set(g::outside_step_countdown, 3);
    go(m, g::st_2274c);
}

// The end of the briefing texts: the game's briefing routine.
void st_2274c() {
    Emu m;
    if (!counted_out(m)) return;
    m.set(g::shot_sound_off, 1);
    m.set(g::hud_flag_5ab4f, 1);
    cd(m, 1);
    m.call(g::briefing_3db54);
    go(m, g::st_2277e);
}

// The briefing's sequence: the phase byte at 2 once the countdown is out.
void st_2277e() {
    Emu m;
    if (!counted_out(m)) return;
    m.set(g::aim_gradual, 2);
    m.set(g::outside_volume_mode, 1);
    go(m, g::st_227a4);
}

// The briefing's sequence running: on once the game sets the phase byte to 3.
void st_227a4() {
    Emu m;
    if (m.get(g::aim_gradual) != 3) return;
    m.set(g::outside_volume_mode, 0);
    m.set(g::hud_flag_5ab4f, 0);
    cd(m, 2);
    go(m, g::st_227d0);
}

// The end of every briefing: on to the mission dispatch once the countdown is out.
void st_227d0() {
    Emu m;
    if (!counted_out(m)) return;
    in_flight(m, 0);
    m.set(g::end_flag_5aba5, 2);
    cd(m, 3);
    go(m, g::st_228e2);
}

// The mission dispatch into the pre-flight sequence.
void st_228e2() {
    Emu m;
    if (!counted_out(m)) return;
    go(m, g::st_22a58);
    const int32_t ms = mission(m);
    if (ms == 1) {
        go(m, g::st_22ac8);
    } else if (ms == 2 || ms == 125) {
        go(m, g::st_22430);
    } else if (ms >= 3 && ms <= 8) {
        slot(m, 0, 93);
        mission_message(m, uint32_t(ms), 1, 3);
        const uint32_t counter = log_record(m) + pilot_log::briefing_count;
        m.w16(counter, m.u16(counter) + 1);
        m.set(g::pilot_log_changed, 1);
    } else if (ms == 9) {
        in_flight(m, 1);
        cd(m, 3);
        go(m, g::st_21cc8);
    }
}

// Missions 2 and 125: the way to their briefing text.
void st_22430() {
    Emu m;
    in_flight(m, 1);
    m.set(g::view_changes, 255);
    m.set(g::end_flag_5aba5, 1);
    cd(m, 5);
    go(m, g::st_2245a);
}

// Missions 2 and 125: their briefing text once the countdown is out; a key ends the briefing.
void st_2245a() {
    Emu m;
    if (key(m)) {
        st_224ba();
        return;
    }
    if (!counted_out(m)) return;
    in_flight(m, 0);
    if (mission(m) == 2) {
        slot(m, 0, 9);
    } else {
        slot(m, 0, 10);
        m.set(g::end_flag_5aba5, 0);
    }
    go(m, g::st_224ba);
}

// The end of the briefing of missions 2 and 125.
void st_224ba() {
    Emu m;
    if (!text_done(m) && !key(m)) return;
    in_flight(m, 1);
    m.set(g::view_changes, 255);
    clear_messages();
    m.set(g::stick_apply, 1);
    m.set(g::outside_volume_mode, 1);
    m.set(g::end_flag_5aba5, 0);
    if (mission(m) == 125) {
        m.set(g::aim_gradual, 6);
        go(m, g::st_22d60);
        return;
    }
    m.set(g::outside_step_countdown, 3);
    m.set(g::word_65092, 0);
    m.set(g::flight_byte_5aa80, 0);
    cd(m, 5);
    go(m, g::st_22dc0);
}

VORN_NATIVE_C(g::st_22026, st_22026, kNoFlags);
VORN_NATIVE_C(g::st_22354, st_22354, kNoFlags);
VORN_NATIVE_C(g::st_22380, st_22380, kNoFlags);
VORN_NATIVE_C(g::st_223ca, st_223ca, kNoFlags);
VORN_NATIVE_C(g::st_223f6, st_223f6, kNoFlags);
VORN_NATIVE_C(g::st_2253c, st_2253c, kNoFlags);
VORN_NATIVE_C(g::st_22570, st_22570, kNoFlags);
VORN_NATIVE_C(g::st_225b0, st_225b0, kNoFlags);
VORN_NATIVE_C(g::st_2261a, st_2261a, kNoFlags);
VORN_NATIVE_C(g::st_226fe, st_226fe, kNoFlags);
VORN_NATIVE_C(g::st_2274c, st_2274c, kNoFlags);
VORN_NATIVE_C(g::st_2277e, st_2277e, kNoFlags);
VORN_NATIVE_C(g::st_227a4, st_227a4, kNoFlags);
VORN_NATIVE_C(g::st_227d0, st_227d0, kNoFlags);
VORN_NATIVE_C(g::st_228e2, st_228e2, kNoFlags);
VORN_NATIVE_C(g::st_22430, st_22430, kNoFlags);
VORN_NATIVE_C(g::st_2245a, st_2245a, kNoFlags);
VORN_NATIVE_C(g::st_224ba, st_224ba, kNoFlags);

}  // namespace native
