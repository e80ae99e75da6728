// The cockpit command of the frame and the flight view's per-frame keys: the command chosen from
// a posted command, the alerts or the cockpit requests and stepped on the game's frame tick; the
// switch between cockpit and outside view; the camera class of the view angle; the return to the
// player's aircraft when the viewed object is gone. All state lives in game memory.
#include <cstdint>

#include "native/game.h"
#include "native/gmem.h"
#include "native/native.h"
#include "native/records.h"

namespace native {

namespace g = game;
using namespace gmem;

namespace {

// Bits of the command word.
constexpr uint32_t kAlternating = 0x8000, kCounted = 0x4000, kFastTick = 0x1000;
// Bits of command_state ($5ABC4), view_flags ($5ABC6) and request_flags_5abce.
constexpr uint32_t kPosted = 0x0001, kKeep = 0x0004, kChosen = 0x0080;
constexpr uint32_t kStarted = 0x2000, kShown = 0x0020, kCountRequest = 0x0020;
constexpr uint32_t kEntrySize = 28;

// The tests of step 4 of the choice, in order: request byte or alert long, bit, command, and
// whether bit 7 of command_state stays set.
struct Choice {
    bool request;
    uint32_t bit;
    uint16_t command;
    bool chosen;
};
constexpr Choice kChoices[] = {
    {true, 4, 0x8010, true},   {true, 5, 0x8012, true},  {false, 6, 0xC004, true},
    {false, 7, 0xC001, true},  {false, 1, 0x8002, true}, {true, 3, 0x8024, false},
    {true, 2, 0x800E, false},  {false, 0, 0x0C09, true}, {true, 1, 0x400D, false},
};

void end_command() {
    clr16(g::view_flags, kStarted);
    clr16(g::request_flags_5abce, kCountRequest);
    clr16(g::command_state, kPosted);
}

uint32_t count_source() {
    return u8((u16(g::request_flags_5abce) & kCountRequest) ? g::command_count_alt : g::command_repeat);
}

// Decrements the remaining count; true when it went negative.
bool count_down() {
    const int8_t n = int8_t(u8(g::command_count) - 1);
    w8(g::command_count, uint8_t(n));
    return n < 0;
}

uint32_t viewed_record() { return g::object_table + uint32_t(s16(g::view_object_number)) * g::object_record_size; }

void set_d0_word(uint32_t v) {
    uint32_t& d0 = g_machine->cpu.d[0];
    d0 = (d0 & 0xFFFF0000u) | (v & 0xFFFF);
}

}  // namespace

void decode_cockpit_command() {
    uint32_t v = u16(g::command_word);

    // Choice of the command.
    if (u16(g::command_state) & kPosted) {
        if (v == 0) clr16(g::command_state, kPosted);
    } else if (u16(g::alert_word_5abc0) & 0x8000) {
        v = 0x9C06;
    } else if (u16(g::request_flags_5abce) & kCountRequest) {
        v = 0x4000;
    } else {
        const uint32_t req = u8(g::cockpit_requests), alerts = u32(g::indicator_flags);
        if (alerts == 0 && req == 0) {
            if (!(u16(g::command_state) & kKeep)) v = 0;
            clr16(g::command_state, kChosen);
        } else {
            set16(g::command_state, kChosen);
            for (const Choice& c : kChoices) {
                if (!(((c.request ? req : alerts) >> c.bit) & 1)) continue;
                v = c.command;
                if (!c.chosen) clr16(g::command_state, kChosen);
                break;
            }
        }
    }

    // Change of command: only a new number loads its table entry.
    if ((v & 0xFF) != (u16(g::command_loaded) & 0xFF)) {
        w16(g::command_word, v);
        w16(g::command_loaded, v);
        clr16(g::view_flags, kStarted);
        clr16(g::command_state, kKeep);
        const uint32_t entry = g::command_table + kEntrySize * u8(g::command_word + 1);
        const uint32_t b0 = u8(entry);
        w8(g::command_display, b0);
        w8(g::command_sounding, u8(entry + 27));
        w8(g::command_repeat, b0 & 0x3F);
    }

    // Stepping.
    const uint32_t c = u16(g::command_word);
    const uint32_t tick = u8(g::sound_level);  // the frame tick bits
    if (c & kAlternating) {
        if (!(u16(g::view_flags) & kStarted)) {
            set16(g::view_flags, kStarted);
            w8(g::command_count, count_source());
        }
        if (tick & ((c & kFastTick) ? 0x04 : 0x02)) {
            const uint32_t events = g::sound_events + 3;
            if ((u16(g::view_flags) & kShown) && u8(g::game_paused) == 0) {
                clr16(g::view_flags, kShown);
                w16(g::command_in_effect, (c & 0xC000) == 0xC000 ? 0 : c + 1);
                if (u8(g::command_sounding)) set8(events, 0x08);
            } else {
                set16(g::view_flags, kShown);
                w16(g::command_in_effect, c);
                if (u8(g::command_sounding)) set8(events, 0x04);
                if (u8(g::command_repeat) != 0 && count_down()) {
                    // Counted out: the plain command of the same number.
                    const uint32_t plain = u8(g::command_in_effect + 1);
                    w16(g::command_in_effect, plain);
                    w16(g::command_loaded, plain);
                    w16(g::command_word, plain);
                    end_command();
                }
            }
        }
    } else if (c & kCounted) {
        if (!(u16(g::view_flags) & kStarted)) {
            set16(g::view_flags, kStarted);
            w8(g::command_count, count_source());
            w16(g::command_in_effect, c);
        }
        if ((tick & 0x02) && count_down()) {
            w16(g::command_word, 0);
            w16(g::command_in_effect, 0);
            end_command();
        }
    } else {
        w16(g::command_in_effect, c);
    }

    // Display flags.
    const uint32_t shown = u8(g::command_display) & 0xC0;
    w8(g::command_display, shown);
    if (shown != u8(g::display_passed)) {
        w8(g::display_passed, shown);
        w8(g::display_changed, 2);
    }
    w8(g::sound_level, 0);
}

void handle_view_toggles() {
    if (u8(g::outside_view) == 0 && u8(g::view_reset_gate) == 0) call(g::view_reset_2e662);
    const uint32_t k = u8(viewed_record() + obj::kind) & 0xF0;

    bool check_class = true;
    if (u16(g::trigger_word) & 0x0002) {
        clr16(g::trigger_word, 0x0002);
        w8(g::engine_sound_mode, 0xFE);
        if (u8(g::outside_view) != 0) {
            w8(g::outside_view, 0);
            w16(g::sequence_cancel, 0);  // the view sub-state
            w8(g::aim_state, 0);
            w8(g::cockpit_byte_5ab2d, 1);
        } else {
            w8(g::outside_view, u8(g::outside_view_choice));
            w16(g::sequence_cancel, 50);
        }
        call(g::stop_sound_channel, {3});
        if (k == 0x30) w16(g::sequence_cancel, 50);
        w16(g::view_word_b, u16(g::sequence_cancel) * 16);
        call(g::request_effect_2f098);
        w8(g::overlay_off, 0);  // the view kind
        w8(g::flag_5ab50, 0xFF);
        set_d0_word(u16(g::view_word_b));
        call(g::view_reset_2e7e2);
        if (k == 0x30 || u8(g::outside_view) != 0)
            w16(g::view_rows, u8(g::shot_sound_off) ? 179 : 167);  // the byte also picks the taller view
        else
            check_class = false;
    }
    if (!check_class) return;

    if (k == 0x30 && u16(g::sequence_cancel) == 0) {
        w16(g::sequence_cancel, 50);
        w16(g::view_word_b, 800);
        call(g::request_effect_2f098);
        w8(g::overlay_off, 0);
        w8(g::flag_5ab50, 0xFF);
        set_d0_word(0);
        call(g::view_reset_2e7e2);
        w16(g::view_rows, 167);
    }
    if (u8(g::outside_view) == 0) return;
    if (u16(g::trigger_word) & 0x0010) {
        clr16(g::trigger_word, 0x0010);
        w8(g::camera_limit_on, u8(g::camera_limit_on) ^ 1);
    }
    if (u8(g::aim_gradual) != 6) return;
    if (s32(g::world_origin + 4) > 0x23FFF) return;
    if (u16(g::view_rows) == 167) return;
    w16(g::view_rows, 167);
    call(g::arm_flight_systems_flags);
}

void update_heading_alerts() {
    int16_t a;
    uint16_t b;
    if (u8(g::outside_view) == 0) {
        a = int16_t(uint16_t(uint32_t(s32(g::view_pitch) >> 3)));
        b = uint16_t(uint32_t(s32(g::view_bank) >> 3) - 900);
    } else {
        a = int16_t(s16(g::pan_angle) >> 3);
        b = 0xFC7C;
    }
    const auto within = [a](int lo, unsigned span) { return uint16_t(a - lo) < span; };

    // The camera class byte: 1 while the view looks sideways or back.
    if (within(601, 2549)) {
        if (u8(g::camera_class) == 0) {
            w8(g::camera_class, 1);
            set8(g::flag_5ab50, 0x0B);
            w8(g::heading_indicator, 3);
        }
    } else {
        if (u8(g::camera_class) != 0) {
            w8(g::camera_class, 0);
            set8(g::flag_5ab50, 0x0B);
        }
        if (within(451, 2749)) {
            w8(g::light_cone_off, 1);  // the indicator byte the renderer also reads
        } else {
            w8(g::light_cone_off, 0);
            w8(g::heading_indicator, (a > 3199 || a <= 100) ? 0 : a <= 300 ? 1 : 2);
        }
    }

    uint32_t flags = u16(g::liftoff_flags) & ~0x0002u;
    if (within(900, 1800) ? b >= 1800 : b <= 1800) flags |= 0x0002;
    w16(g::liftoff_flags, flags);
}

void leave_disallowed_subview() {
    if (s16(g::view_object_number) == 0) return;
    if (u16(viewed_record()) & 0x0040) return;
    w16(g::view_object_number, 0);
    w16(g::view_object_offset, 0);
    w8(g::flag_5ab50, 0xFF);
    if (u8(g::outside_view) != 0) return;
    w8(g::overlay_off, 0);
    w16(g::sequence_cancel, 0);
    w16(g::view_word_b, 0);
    call(g::view_reset_2e7e2);
}

Registrar native_reg_decode_cockpit_command(0x23D54, "decode_cockpit_command", c_adapter<decode_cockpit_command>,
                                            Conv::C, false, false, 0);
Registrar native_reg_handle_view_toggles(0x241F0, "handle_view_toggles", c_adapter<handle_view_toggles>, Conv::C,
                                         false, false, 0);
Registrar native_reg_leave_disallowed_subview(0x2439A, "leave_disallowed_subview",
                                              c_adapter<leave_disallowed_subview>, Conv::C, false, false, 0);
Registrar native_reg_update_heading_alerts(0x243FA, "update_heading_alerts", c_adapter<update_heading_alerts>,
                                           Conv::C, false, false, 0);

}  // namespace native
