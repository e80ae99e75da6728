// The states from the start-up check to the mission menu: the picture check, the first screens,
// the log-disk report, the pilot's greeting, the menu with its wait, the flight-log screen and
// the list of completed missions.
//
//   state                 waits for                              goes to
//   st_boot_check         -                                      st_2359e; st_2353c on a bad checksum
//   st_2353c              the countdown (stepping the screen)    st_23576
//   st_23576              the text and the countdown             st_23576, for ever
//   st_2359e              the countdown (stepping the screen)    st_235d0
//   st_235d0              a key                                  st_2362a
//   st_2362a              -                                      st_23712; st_236f6 with a report
//   st_236f6              the report dismissed                   st_2362a
//   st_23712              the countdown (stepping the screen)    st_237f2, st_23808; the menu on a bad disk
//   st_237f2              the text                               st_23826
//   st_23808              the text or a key                      st_23826
//   st_23826              -                                      st_mission_menu; st_23890 for a new log
//   st_23890              the text                               st_mission_menu
//   st_restart            -                                      st_mission_menu
//   st_mission_menu       -                                      st_mission_menu_wait
//   st_mission_menu_wait  a choice or a request                  st_22026, st_222d6, st_flight_log, the menu
//   st_222d6              -                                      st_mission_menu_wait
//   st_flight_log         a command or a request                 st_mission_menu, st_2362a after a first save
#include <cstdint>

#include "native/emu.h"
#include "native/flow.h"
#include "native/flow_states.h"
#include "native/picture_check.h"

namespace native {

using namespace states;

namespace {

void screen_step(Emu& m) { m.call(g::screen_step_4492a); }

// The countdown wait of the screen states, which step the screen while they wait.
bool screen_counted_out(Emu& m) {
    if (counted_out(m)) return true;
    screen_step(m);
    return false;
}

}  // namespace

void st_boot_check() {
    Emu m;
    m.call(g::menu_entry_2d1e6);
    const uint32_t target = m.get(g::fade_target);
    for (uint32_t k = 0; k < 64; k += 2) m.w16(target + k, m.u16(g::boot_palette + k));
    m.set(g::current_mission, 0);
    m.set(g::shot_sound_off, 255);
    m.set(g::hud_flag_5ab4f, 255);
    cd(m, 3);
    go(m, g::st_2359e);

    bool differs = false;
    uint16_t code = 0;
    const uint8_t digits[3] = {0x31, 0x32, 0x34};
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t word = g::picture_checksums + 4 * i;
        if (picture_check_passes(word)) continue;
        m.w8(g::check_code_text, i == 0 ? digits[0] : m.u8(g::check_code_text) | digits[i]);
        code = uint16_t(m.u16(word));
        differs = true;
    }
    if (!differs) {
        m.call(g::play_ui_sound, {50});
        return;
    }
    const uint32_t text = g::check_code_text + 2;
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t d = (code >> (12 - 4 * k)) & 15;
        m.w8(text + k, d < 10 ? 0x30 + d : 0x41 + d - 10);
    }
    for (uint32_t k = 0; k < 3 && m.u8(text + k) == 0x30; ++k) m.w8(text + k, 0x20);
    go(m, g::st_2353c);
}

// The check failure screen: message 97 once the countdown is out.
void st_2353c() {
    Emu m;
    if (!screen_counted_out(m)) return;
    load_fade_palette(g::menu_palette);
    slot(m, 0, 97);
    cd(m, 500);
    go(m, g::st_23576);
}

// The check failure screen: it never leads anywhere else.
void st_23576() {
    Emu m;
    if (!text_done(m) || !counted_out(m)) return;
    cd(m, 3);
    go(m, g::st_23576);
}

// The first screen: message 15 once the countdown is out.
void st_2359e() {
    Emu m;
    if (!screen_counted_out(m)) return;
    load_fade_palette(g::menu_palette);
    slot(m, 0, 15);
    go(m, g::st_235d0);
}

// The first screen's key: the interface sound level, the boot palette and the log read.
void st_235d0() {
    Emu m;
    if (!key(m)) return;
    m.set(g::sound_level_5a960, 0x1F0000);
    m.set(g::ui_sound_gate, 1);
    load_fade_palette(g::boot_palette);
    clear_messages();
    screen_step(m);
    m.set(g::report_pending, 1);
    cd(m, 5);
    m.set(g::current_mission, 0);
    m.call(g::load_flight_log);
    go(m, g::st_2362a);
}

// The log-disk report.
void st_2362a() {
    Emu m;
    screen_step(m);
    cd(m, 5);
    if (m.get(g::report_pending) == 0) {
        // The player has dismissed the report.
        m.call(g::load_flight_log);
        m.set(g::log_read_mark, 255);
        go(m, g::st_23712);
        return;
    }
    const uint32_t status = m.u16(g::log_disk_status);
    if (status == 0) {
        m.set(g::report_pending, 0);
        go(m, g::st_23712);
        return;
    }
    load_fade_palette(g::menu_palette);
    uint32_t n = 0;
    if (status >= 1 && status <= 3) slot(m, n++, 67 + status);
    slot(m, n++, 94);
    slot(m, n, 0);
    go(m, g::st_236f6);
}

// The log-disk report shown: back to the report once the player dismisses it.
void st_236f6() {
    Emu m;
    if (m.get(g::report_pending) != 0) return;
    screen_step(m);
    go(m, g::st_2362a);
}

// The pilot's greeting.
void st_23712() {
    Emu m;
    if (m.u16(g::log_disk_status) != 0) {
        clear_messages();
        go(m, g::st_mission_menu);
        return;
    }
    if (!screen_counted_out(m)) return;
    m.set(g::end_flag_5aba5, 1);
    load_fade_palette(g::menu_palette);
    m.set(g::text_status, 0);
    m.set(g::text_flag_5aabb, 0);
    const uint32_t l = log_record(m);
    if (m.u16(l + pilot_log::entries) == 0) {
        slot(m, 0, 1);
        go(m, g::st_237f2);
        return;
    }
    slot(m, 0, 2);
    for (uint32_t k = 0; k < pilot_log::kNameSize; ++k) {
        const uint32_t c = m.u8(l + pilot_log::name + k);
        if (c == 0) break;
        m.w8(g::pilot_name_text + k, c);
    }
    go(m, g::st_23808);
}

// The greeting of a new log: on once its text is through.
void st_237f2() {
    Emu m;
    if (text_done(m)) go(m, g::st_23826);
}

// The greeting of a known pilot: on once its text is through or on a key.
void st_23808() {
    Emu m;
    if (text_done(m) || key(m)) go(m, g::st_23826);
}

// The first-entry text, and the count of entries into the log.
void st_23826() {
    Emu m;
    clear_messages();
    cd(m, 5);
    const uint32_t l = log_record(m);
    const uint32_t n = m.u16(l + pilot_log::entries);
    if (n != 0) {
        go(m, g::st_mission_menu);
    } else {
        slot(m, 0, 3);
        m.set(g::text_flag_5aabb, 0);
        m.set(g::text_status, 2);
        m.set(g::text_byte_5aaed, 20);
        go(m, g::st_23890);
    }
    m.w16(l + pilot_log::entries, n + 1);
}

// The first-entry text shown: to the menu once it is through.
void st_23890() {
    Emu m;
    if (!text_done(m)) return;
    clear_messages();
    cd(m, 5);
    go(m, g::st_mission_menu);
}

void st_restart() {
    Emu m;
    m.call(g::menu_entry_2d1e6);
    m.set(g::current_mission, 0);
    m.set(g::input_mode, 0);
    go(m, g::st_mission_menu);
}

void st_mission_menu() {
    static const uint16_t menu[12] = {6, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 0};
    Emu m;
    m.set(g::sound_level_5a960, 0x1F0000);
    if ((m.get(g::sample_flags) & 0x80) && m.get(g::ui_sound_gate) == 0) m.set(g::sound_level_65216, 0x1F0000);
    m.call(g::play_ui_sound, {15});
    m.set(g::ui_sound_gate, 1);
    screen_step(m);
    clear_messages();
    m.call(g::delay, {0xC000});
    m.set(g::end_flag_5aba5, 0);
    load_fade_palette(g::menu_palette);
    m.w32(g::text_origin, 0x1E0);
    for (uint32_t k = 0; k < 12; ++k) slot(m, k, menu[k]);
    go(m, g::st_mission_menu_wait);
}

void st_mission_menu_wait() {
    Emu m;
    if (m.get(g::state_request) != 0) {
        m.set(g::state_request, 0);
        if (m.get(g::menu_list_word) != 6) {
            clear_messages();
            go(m, g::st_mission_menu);
        }
        return;
    }
    const int32_t ms = mission(m);
    if (ms == 0) return;
    if (ms > 0) {
        m.set(g::sound_level_5a960, 0);
        clear_messages();
        screen_step(m);
        uint32_t n = 0;
        switch (ms) {
        case 1: slot(m, n++, 102); break;
        case 2: slot(m, n++, 103); break;
        case 9: slot(m, n++, 105); break;
        case 125: slot(m, n++, 104); break;
        case 127: slot(m, n++, 101); break;
        default:
            if (m.get(g::log_command) != 0) {
                slot(m, n++, 107);
                m.set(g::log_command, 0);
            }
            break;
        }
        slot(m, n, 0);
        cd(m, m.get(g::repeat_flag) == 0 && (m.get(g::sample_flags) & 0x80) ? 210 : 150);
        go(m, g::st_22026);
        return;
    }
    clear_messages();
    screen_step(m);
    if (uint8_t(ms) == 255) {
        go(m, g::st_222d6);
    } else {
        screen_step(m);
        m.call(g::show_flight_log_393f6);
        slot(m, 0, 87);
        slot(m, 1, 0);
        go(m, g::st_flight_log);
    }
    m.set(g::current_mission, 0);
}

// The list of completed missions: one entry of the game's table per awarded mission 3..8.
void st_222d6() {
    Emu m;
    screen_step(m);
    slot(m, 0, 64);
    const uint32_t l = log_record(m);
    uint32_t n = 1, k = 0;
    for (uint32_t ms = 3; ms <= 8; ++ms) {
        if (m.u8(l + pilot_log::progress + ms) == 0) continue;
        slot(m, n++, m.u16(g::completed_list_ids + 2 * k));
        ++k;
    }
    slot(m, n++, 0x806E);
    slot(m, n, 0);
    go(m, g::st_mission_menu_wait);
}

void st_flight_log() {
    Emu m;
    const uint8_t command = m.get(g::log_command);
    switch (command) {
    case 0:
        if (m.get(g::state_request) != 0) go(m, g::st_mission_menu);
        break;
    case 1:
        if (m.get(g::pilot_log_changed) != 0 && m.u16(g::log_disk_status) == 0) {
            m.call(g::save_flight_log);
            m.set(g::log_read_mark, 255);
            if (m.u16(log_record(m) + pilot_log::entries) < 2) go(m, g::st_2362a);
        }
        break;
    case 2:
        m.call(g::reset_flight_log);
        clear_messages();
        screen_step(m);
        m.call(g::show_flight_log_393f6);
        slot(m, 0, 87);
        break;
    default: break;
    }
    if (command != 0) m.set(g::log_command, 0);
    m.set(g::current_mission, 0);
}

VORN_NATIVE_C(g::st_boot_check, st_boot_check, kNoFlags);
VORN_NATIVE_C(g::st_restart, st_restart, kNoFlags);
VORN_NATIVE_C(g::st_mission_menu, st_mission_menu, kNoFlags);
VORN_NATIVE_C(g::st_mission_menu_wait, st_mission_menu_wait, kNoFlags);
VORN_NATIVE_C(g::st_flight_log, st_flight_log, kNoFlags);
VORN_NATIVE_C(g::st_222d6, st_222d6, kNoFlags);
VORN_NATIVE_C(g::st_2353c, st_2353c, kNoFlags);
VORN_NATIVE_C(g::st_23576, st_23576, kNoFlags);
VORN_NATIVE_C(g::st_2359e, st_2359e, kNoFlags);
VORN_NATIVE_C(g::st_235d0, st_235d0, kNoFlags);
VORN_NATIVE_C(g::st_2362a, st_2362a, kNoFlags);
VORN_NATIVE_C(g::st_236f6, st_236f6, kNoFlags);
VORN_NATIVE_C(g::st_23712, st_23712, kNoFlags);
VORN_NATIVE_C(g::st_237f2, st_237f2, kNoFlags);
VORN_NATIVE_C(g::st_23808, st_23808, kNoFlags);
VORN_NATIVE_C(g::st_23826, st_23826, kNoFlags);
VORN_NATIVE_C(g::st_23890, st_23890, kNoFlags);

}  // namespace native
