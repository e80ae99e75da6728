// The states from the start-up check to the mission menu: the picture check, the first screens,
// the log-disk report, the pilot's greeting, the menu with its wait, the flight-log screen and
// the list of completed missions.
#include <cstdint>

#include "native/flow.h"
#include "native/flow_states.h"
#include "native/picture_check.h"

namespace native {

using namespace states;

namespace {

void screen_step() { jsr(g::screen_step_4492a); }

// The countdown wait of the screen states, which step the screen while they wait.
bool screen_counted_out() {
    if (counted_out()) return true;
    screen_step();
    return false;
}

}  // namespace

void st_boot_check() {
    jsr(g::menu_entry_2d1e6);
    const uint32_t target = rd32(g::fade_target);
    for (uint32_t k = 0; k < 64; k += 2) ww(target + k, rd16(g::boot_palette + k));
    wb(g::current_mission, 0);
    wb(0x5AAA5, 255);
    wb(g::hud_flag_5ab4f, 255);
    cd(3);
    go(g::st_2359e);

    bool differs = false;
    uint16_t code = 0;
    const uint8_t digits[3] = {0x31, 0x32, 0x34};
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t word = g::picture_checksums + 4 * i;
        if (picture_check_passes(word)) continue;
        wb(g::check_code_text, i == 0 ? digits[0] : rd8(g::check_code_text) | digits[i]);
        code = rd16(word);
        differs = true;
    }
    if (!differs) {
        call_c(g::play_ui_sound, {50});
        return;
    }
    const uint32_t text = g::check_code_text + 2;
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t d = (code >> (12 - 4 * k)) & 15;
        wb(text + k, d < 10 ? 0x30 + d : 0x41 + d - 10);
    }
    for (uint32_t k = 0; k < 3 && rd8(text + k) == 0x30; ++k) wb(text + k, 0x20);
    go(g::st_2353c);
}

void st_2353c() {
    if (!screen_counted_out()) return;
    load_fade_palette(g::menu_palette);
    slot(0, 97);
    cd(500);
    go(g::st_23576);
}

// The check failure screen: it never leads anywhere else.
void st_23576() {
    if (!text_done() || !counted_out()) return;
    cd(3);
    go(g::st_23576);
}

void st_2359e() {
    if (!screen_counted_out()) return;
    load_fade_palette(g::menu_palette);
    slot(0, 15);
    go(g::st_235d0);
}

void st_235d0() {
    if (!key()) return;
    wl(g::sound_level_5a960, 0x1F0000);
    wb(g::ui_sound_gate, 1);
    load_fade_palette(g::boot_palette);
    clear_messages();
    screen_step();
    wb(g::report_pending, 1);
    cd(5);
    wb(g::current_mission, 0);
    call_c(g::load_flight_log);
    go(g::st_2362a);
}

// The log-disk report.
void st_2362a() {
    screen_step();
    cd(5);
    if (rd8(g::report_pending) == 0) {
        // The player has dismissed the report.
        call_c(g::load_flight_log);
        wb(g::log_read_mark, 255);
        go(g::st_23712);
        return;
    }
    const uint16_t status = rd16(g::log_disk_status);
    if (status == 0) {
        wb(g::report_pending, 0);
        go(g::st_23712);
        return;
    }
    load_fade_palette(g::menu_palette);
    uint32_t n = 0;
    if (status >= 1 && status <= 3) slot(n++, 67 + status);
    slot(n++, 94);
    slot(n, 0);
    go(g::st_236f6);
}

void st_236f6() {
    if (rd8(g::report_pending) != 0) return;
    screen_step();
    go(g::st_2362a);
}

// The pilot's greeting.
void st_23712() {
    if (rd16(g::log_disk_status) != 0) {
        clear_messages();
        go(g::st_mission_menu);
        return;
    }
    if (!screen_counted_out()) return;
    wb(g::end_flag_5aba5, 1);
    load_fade_palette(g::menu_palette);
    wb(g::text_status, 0);
    wb(g::text_flag_5aabb, 0);
    const uint32_t l = log_record();
    if (rd16(l + 4) == 0) {
        slot(0, 1);
        go(g::st_237f2);
        return;
    }
    slot(0, 2);
    for (uint32_t k = 0; k < 24; ++k) {
        const uint8_t c = rd8(l + 30 + k);
        if (c == 0) break;
        wb(g::pilot_name_text + k, c);
    }
    go(g::st_23808);
}

void st_237f2() {
    if (text_done()) go(g::st_23826);
}

void st_23808() {
    if (text_done() || key()) go(g::st_23826);
}

// The first-entry text, and the count of entries into the log.
void st_23826() {
    clear_messages();
    cd(5);
    const uint32_t l = log_record();
    const uint16_t n = rd16(l + 4);
    if (n != 0) {
        go(g::st_mission_menu);
    } else {
        slot(0, 3);
        wb(g::text_flag_5aabb, 0);
        wb(g::text_status, 2);
        wb(0x5AAED, 20);
        go(g::st_23890);
    }
    ww(l + 4, n + 1u);
}

void st_23890() {
    if (!text_done()) return;
    clear_messages();
    cd(5);
    go(g::st_mission_menu);
}

void st_restart() {
    jsr(g::menu_entry_2d1e6);
    wb(g::current_mission, 0);
    wb(g::input_mode, 0);
    go(g::st_mission_menu);
}

void st_mission_menu() {
    static const uint16_t menu[12] = {6, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 0};
    wl(g::sound_level_5a960, 0x1F0000);
    if ((rd8(g::sample_flags) & 0x80) && rd8(g::ui_sound_gate) == 0) wl(g::sound_level_65216, 0x1F0000);
    call_c(g::play_ui_sound, {15});
    wb(g::ui_sound_gate, 1);
    screen_step();
    clear_messages();
    call_c(g::delay, {0xC000});
    wb(g::end_flag_5aba5, 0);
    load_fade_palette(g::menu_palette);
    wl(g::text_origin, 0x1E0);
    for (uint32_t k = 0; k < 12; ++k) slot(k, menu[k]);
    go(g::st_mission_menu_wait);
}

void st_mission_menu_wait() {
    if (rd8(g::state_request) != 0) {
        wb(g::state_request, 0);
        if (rd16(g::menu_list_word) != 6) {
            clear_messages();
            go(g::st_mission_menu);
        }
        return;
    }
    const int32_t m = mission();
    if (m == 0) return;
    if (m > 0) {
        wl(g::sound_level_5a960, 0);
        clear_messages();
        screen_step();
        uint32_t n = 0;
        switch (m) {
        case 1: slot(n++, 102); break;
        case 2: slot(n++, 103); break;
        case 9: slot(n++, 105); break;
        case 125: slot(n++, 104); break;
        case 127: slot(n++, 101); break;
        default:
            if (rd8(g::log_command) != 0) {
                slot(n++, 107);
                wb(g::log_command, 0);
            }
            break;
        }
        slot(n, 0);
        cd(rd8(g::request_flag_5ab23) == 0 && (rd8(g::sample_flags) & 0x80) ? 210 : 150);
        go(g::st_22026);
        return;
    }
    clear_messages();
    screen_step();
    if (uint8_t(m) == 255) {
        go(g::st_222d6);
    } else {
        screen_step();
        jsr(g::show_flight_log_393f6);
        slot(0, 87);
        slot(1, 0);
        go(g::st_flight_log);
    }
    wb(g::current_mission, 0);
}

// The list of completed missions: one entry of the game's table per awarded mission 3..8.
void st_222d6() {
    screen_step();
    slot(0, 64);
    const uint32_t l = log_record();
    uint32_t n = 1, k = 0;
    for (uint32_t i = 21; i <= 26; ++i) {
        if (rd8(l + i) == 0) continue;
        slot(n++, rd16(g::completed_list_ids + 2 * k));
        ++k;
    }
    slot(n++, 0x806E);
    slot(n, 0);
    go(g::st_mission_menu_wait);
}

void st_flight_log() {
    const uint8_t command = rd8(g::log_command);
    switch (command) {
    case 0:
        if (rd8(g::state_request) != 0) go(g::st_mission_menu);
        break;
    case 1:
        if (rd8(g::log_changed) != 0 && rd16(g::log_disk_status) == 0) {
            call_c(g::save_flight_log);
            wb(g::log_read_mark, 255);
            if (rd16(log_record() + 4) < 2) go(g::st_2362a);
        }
        break;
    case 2:
        call_c(g::reset_flight_log);
        clear_messages();
        screen_step();
        jsr(g::show_flight_log_393f6);
        slot(0, 87);
        break;
    default:
        break;
    }
    if (command != 0) wb(g::log_command, 0);
    wb(g::current_mission, 0);
}

Registrar native_reg_st_boot_check(g::st_boot_check, "st_boot_check", c_adapter<st_boot_check>, Conv::C, false, false,
                                   0);
Registrar native_reg_st_restart(g::st_restart, "st_restart", c_adapter<st_restart>, Conv::C, false, false, 0);
Registrar native_reg_st_mission_menu(g::st_mission_menu, "st_mission_menu", c_adapter<st_mission_menu>, Conv::C, false,
                                     false, 0);
Registrar native_reg_st_mission_menu_wait(g::st_mission_menu_wait, "st_mission_menu_wait",
                                          c_adapter<st_mission_menu_wait>, Conv::C, false, false, 0);
Registrar native_reg_st_flight_log(g::st_flight_log, "st_flight_log", c_adapter<st_flight_log>, Conv::C, false, false,
                                   0);
Registrar native_reg_st_222d6(g::st_222d6, "st_222d6", c_adapter<st_222d6>, Conv::C, false, false, 0);
Registrar native_reg_st_2353c(g::st_2353c, "st_2353c", c_adapter<st_2353c>, Conv::C, false, false, 0);
Registrar native_reg_st_23576(g::st_23576, "st_23576", c_adapter<st_23576>, Conv::C, false, false, 0);
Registrar native_reg_st_2359e(g::st_2359e, "st_2359e", c_adapter<st_2359e>, Conv::C, false, false, 0);
Registrar native_reg_st_235d0(g::st_235d0, "st_235d0", c_adapter<st_235d0>, Conv::C, false, false, 0);
Registrar native_reg_st_2362a(g::st_2362a, "st_2362a", c_adapter<st_2362a>, Conv::C, false, false, 0);
Registrar native_reg_st_236f6(g::st_236f6, "st_236f6", c_adapter<st_236f6>, Conv::C, false, false, 0);
Registrar native_reg_st_23712(g::st_23712, "st_23712", c_adapter<st_23712>, Conv::C, false, false, 0);
Registrar native_reg_st_237f2(g::st_237f2, "st_237f2", c_adapter<st_237f2>, Conv::C, false, false, 0);
Registrar native_reg_st_23808(g::st_23808, "st_23808", c_adapter<st_23808>, Conv::C, false, false, 0);
Registrar native_reg_st_23826(g::st_23826, "st_23826", c_adapter<st_23826>, Conv::C, false, false, 0);
Registrar native_reg_st_23890(g::st_23890, "st_23890", c_adapter<st_23890>, Conv::C, false, false, 0);

}  // namespace native
