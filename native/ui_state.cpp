// The cockpit command of the frame and the flight view's per-frame keys: the command chosen from
// a posted command, the alerts or the cockpit requests and stepped on the game's frame tick; the
// switch between cockpit and outside view; the camera class of the view angle; the return to the
// player's aircraft when the viewed object is gone. All state lives in game memory.
#include <cstdint>

#include "native/emu.h"
#include "native/game.h"
#include "native/native.h"
#include "native/records.h"

namespace native {

namespace g = game;

namespace {

// Bits of the command word.
constexpr uint32_t kAlternating = 0x8000, kCounted = 0x4000, kFastTick = 0x1000;
// Byte 0 and byte 27 are read from an entry, the first and the last of its 28 bytes.
constexpr uint32_t kEntrySize = 28;

// The tests of step 4 of the choice, in order: request byte or alert long, bit, command, and
// whether bit 7 of command_state stays set.
struct Choice {
    bool request;
    uint32_t bit;
    uint16_t command;
    bool chosen;
};
// The first row whose bit is set wins, so the order of the rows is the priority. With request bit
// 4 and alert bit 6 both set, the command is 0x8010 and the row of 0xC004 is not reached.
constexpr Choice kChoices[] = {
    {true, 4, 0x8010, true},  {true, 5, 0x8012, true},  {false, 6, 0xC004, true},
    {false, 7, 0xC001, true}, {false, 1, 0x8002, true}, {true, 3, 0x8024, false},
    {true, 2, 0x800E, false}, {false, 0, 0x0C09, true}, {true, 1, 0x400D, false},
};

// Runs when a count is used up. Dropping kCommandStepping makes the next counted or alternating
// command take a fresh count; dropping kCommandPosted gives the choice back to the alerts and
// requests on the next call.
void end_command(Emu& m) {
    m.clr_bits(g::view_flags, g::kCommandStepping);
    m.clr_bits(g::command_requests, g::kCountRequest);
    m.clr_bits(g::command_state, g::kCommandPosted);
}

uint8_t count_source(Emu& m) {
    return (m.get(g::command_requests) & g::kCountRequest) ? m.get(g::command_count_alt) : m.get(g::command_repeat);
}

// Decrements the remaining count; true when it went negative.
bool count_down(Emu& m) {
    // The count ends on passing below zero, not on reaching it: a start value of 2 gives 1, 0, -1,
    // so the third call returns true, and a start value of 0 ends on the first.
    const int8_t n = int8_t(m.get(g::command_count) - 1);
    m.set(g::command_count, n);
    return n < 0;
}

uint32_t viewed_record(Emu& m) { return obj::record(uint32_t(m.get(g::view_object_number))); }

}  // namespace

// Chooses a command, loads its table entry if the number is new, steps it on the tick and passes
// on its display bits. A posted command shuts out the other sources; after it come bit 15 of
// alert_word, the count request and then kChoices.
void decode_cockpit_command() {
    Emu m;
    uint32_t v = m.u16(g::command_word);

    // Choice of the command.
    if (m.get(g::command_state) & g::kCommandPosted) {
        if (v == 0) m.clr_bits(g::command_state, g::kCommandPosted);
    } else if (m.get(g::alert_word) & 0x8000) {
        v = 0x9C06;
    } else if (m.get(g::command_requests) & g::kCountRequest) {
        v = 0x4000;
    } else {
        const uint32_t req = m.get(g::cockpit_requests), alerts = m.u32(g::indicator_flags);
        if (alerts == 0 && req == 0) {
            if (!(m.get(g::command_state) & g::kCommandKept)) v = 0;
            m.clr_bits(g::command_state, g::kCommandChosen);
        } else {
            m.set_bits(g::command_state, g::kCommandChosen);
            for (const Choice& c : kChoices) {
                if (!(((c.request ? req : alerts) >> c.bit) & 1)) continue;
                v = c.command;
                if (!c.chosen) m.clr_bits(g::command_state, g::kCommandChosen);
                break;
            }
        }
    }

    // Change of command: only a new number loads its table entry.
    if ((v & 0xFF) != (m.get(g::command_loaded) & 0xFFu)) {
        m.w16(g::command_word, v);
        m.set(g::command_loaded, uint16_t(v));
        m.clr_bits(g::view_flags, g::kCommandStepping);
        m.clr_bits(g::command_state, g::kCommandKept);
        // The word is big-endian, so the byte at +1 is the number stored just above, and that
        // write has to come first. Command 0x8010 takes entry 16, at offset 448.
        const uint32_t entry = g::command_table + kEntrySize * m.u8(g::command_word + 1);
        const uint32_t b0 = m.u8(entry);
        m.set(g::command_display, uint8_t(b0));
        m.set(g::command_sounding, uint8_t(m.u8(entry + 27)));
        m.set(g::command_repeat, uint8_t(b0 & 0x3F));
    }

    // Stepping.
    const uint32_t c = m.u16(g::command_word);
    const uint32_t tick = m.get(g::sound_level);  // the frame tick bits
    if (c & kAlternating) {
        if (!(m.get(g::view_flags) & g::kCommandStepping)) {
            m.set_bits(g::view_flags, g::kCommandStepping);
            m.set(g::command_count, int8_t(count_source(m)));
        }
        if (tick & ((c & kFastTick) ? 0x04 : 0x02)) {
            const uint32_t events = g::sound_events + 3;
            // Ticks swap two phases: 0x8010 puts 0x8010 and 0x8011 into effect in turn, 0xC004
            // itself and 0. During a pause the second branch is taken on every tick, so the swap
            // stands still while the count goes on.
            if ((m.get(g::view_flags) & g::kCommandShown) && m.get(g::game_paused) == 0) {
                m.clr_bits(g::view_flags, g::kCommandShown);
                m.set(g::command_in_effect, uint16_t((c & 0xC000) == 0xC000 ? 0 : c + 1));
                if (m.get(g::command_sounding)) m.set8(events, 0x08);
            } else {
                m.set_bits(g::view_flags, g::kCommandShown);
                m.set(g::command_in_effect, uint16_t(c));
                if (m.get(g::command_sounding)) m.set8(events, 0x04);
                // With a repeat of 0 the count is not touched, and the command alternates until
                // another one is loaded.
                if (m.get(g::command_repeat) != 0 && count_down(m)) {
                    // Counted out: the plain command of the same number.
                    const uint16_t plain = m.get(g::command_in_effect) & 0xFF;
                    m.set(g::command_in_effect, plain);
                    m.set(g::command_loaded, plain);
                    m.w16(g::command_word, plain);
                    end_command(m);
                }
            }
        }
    } else if (c & kCounted) {
        if (!(m.get(g::view_flags) & g::kCommandStepping)) {
            m.set_bits(g::view_flags, g::kCommandStepping);
            m.set(g::command_count, int8_t(count_source(m)));
            m.set(g::command_in_effect, uint16_t(c));
        }
        if ((tick & 0x02) && count_down(m)) {
            // command_loaded keeps the old number, so a request that stays on, such as the one for
            // 0x400D, does not start again until a different number has been loaded in between.
            m.w16(g::command_word, 0);
            m.set(g::command_in_effect, 0);
            end_command(m);
        }
    } else {
        m.set(g::command_in_effect, uint16_t(c));
    }

    // Display flags.
    const uint8_t shown = m.get(g::command_display) & 0xC0;
    m.set(g::command_display, shown);
    if (shown != m.get(g::display_passed)) {
        m.set(g::display_passed, shown);
        m.set(g::display_changed, 2);
    }
    // Uses up the tick bits, so a further call before they are set again does not step the
    // command.
    m.set(g::sound_level, 0);
}

void handle_view_toggles() {
    Emu m;
    if (m.get(g::outside_view) == 0 && m.get(g::view_reset_gate) == 0) m.call(g::view_reset_2e662);
    const uint32_t k = m.u8(viewed_record(m) + obj::kind) & 0xF0;

    bool check_class = true;
    if (m.get(g::trigger_word) & 0x0002) {
        m.clr_bits(g::trigger_word, 0x0002);
        m.set(g::engine_sound_mode, 0xFE);
        if (m.get(g::outside_view) != 0) {
            m.set(g::outside_view, 0);
            m.set(g::sequence_cancel, 0);  // the view sub-state
            m.set(g::aim_state, 0);
            m.set(g::cockpit_entered, 1);
        } else {
            m.set(g::outside_view, m.get(g::outside_view_choice));
            m.set(g::sequence_cancel, 50);
        }
        m.call(g::stop_sound_channel, {3});
        if (k == 0x30) m.set(g::sequence_cancel, 50);
        // A value of 50 gives 800, the word that the branch for kind 0x30 below writes directly.
        m.set(g::view_word_b, m.get(g::sequence_cancel) * 16);
        m.call(g::request_effect_2f098);
        m.set(g::overlay_off, 0);  // the view kind
        m.set(g::view_changes, 0xFF);
        m.set_w(0, m.get(g::view_word_b));
        m.call(g::view_reset_2e7e2);
        if (k == 0x30 || m.get(g::outside_view) != 0)
            m.set(g::view_rows, m.get(g::shot_sound_off) ? 179 : 167);  // the byte also picks the taller view
        else check_class = false;
    }
    if (!check_class) return;

    // Also covers a viewed object that changed without a toggle. After a toggle the value is
    // already 50 for these kinds, so the reset is not done twice.
    if (k == 0x30 && m.get(g::sequence_cancel) == 0) {
        m.set(g::sequence_cancel, 50);
        m.set(g::view_word_b, 800);
        m.call(g::request_effect_2f098);
        m.set(g::overlay_off, 0);
        m.set(g::view_changes, 0xFF);
        m.set_w(0, 0);
        m.call(g::view_reset_2e7e2);
        m.set(g::view_rows, 167);
    }
    if (m.get(g::outside_view) == 0) return;
    if (m.get(g::trigger_word) & 0x0010) {
        m.clr_bits(g::trigger_word, 0x0010);
        m.set(g::camera_limit_on, m.get(g::camera_limit_on) ^ 1);
    }
    if (m.get(g::aim_gradual) != 6) return;
    if (m.s32(g::world_origin + 4) > 0x23FFF) return;
    // The value 167 doubles as the mark that this step is done, so the arming call is not repeated
    // until view_rows has held something else, such as the 179 of a toggle.
    if (m.get(g::view_rows) == 167) return;
    m.set(g::view_rows, 167);
    m.call(g::arm_flight_systems_flags);
}

void update_heading_alerts() {
    Emu m;
    int16_t a;
    uint16_t b;
    if (m.get(g::outside_view) == 0) {
        // The angles have 28800 units to the turn, and the shift by 3 leaves 3600, a tenth of a
        // degree each. Taking 900 off the bank moves 90 to 270 degrees to 0 to 1800.
        a = int16_t(uint16_t(uint32_t(m.s32(g::view_pitch) >> 3)));
        b = uint16_t(uint32_t(m.s32(g::view_bank) >> 3) - 900);
    } else {
        a = int16_t(m.get(g::pan_angle) >> 3);
        // This is -900 as a word, what a bank of 0 gives in the other branch.
        b = 0xFC7C;
    }
    // The unsigned wrap lets one comparison test both ends: within(601, 2549) holds for 601 to
    // 3149, and a value below 601 wraps to a large number.
    const auto within = [a](int lo, unsigned span) { return uint16_t(a - lo) < span; };

    // The camera class byte: 1 while the view looks sideways or back.
    if (within(601, 2549)) {
        if (m.get(g::camera_class) == 0) {
            m.set(g::camera_class, 1);
            m.set_bits(g::view_changes, 0x0B);
            m.set(g::heading_indicator, 3);
        }
    } else {
        if (m.get(g::camera_class) != 0) {
            m.set(g::camera_class, 0);
            m.set_bits(g::view_changes, 0x0B);
        }
        // From 451 to 600 and from 3150 to 3199 heading_indicator keeps its last value, for
        // example the 3 set on entering class 1.
        if (within(451, 2749)) {
            m.set(g::light_cone_off, 1);  // the indicator byte the renderer also reads
        } else {
            m.set(g::light_cone_off, 0);
            m.set(g::heading_indicator, (a > 3199 || a <= 100) ? 0 : a <= 300 ? 1 : 2);
        }
    }

    uint32_t flags = m.get(g::liftoff_flags) & ~uint32_t(g::kHeadingBand);
    // The bit marks an upside-down attitude. Pitch 0 with bank 1800 gives b = 900 and sets it;
    // with pitch 1800 as well the two half turns cancel and it stays clear.
    if (within(900, 1800) ? b >= 1800 : b <= 1800) flags |= g::kHeadingBand;
    m.set(g::liftoff_flags, flags);
}

void leave_disallowed_subview() {
    Emu m;
    if (m.get(g::view_object_number) == 0) return;
    if (m.u16(viewed_record(m)) & 0x0040) return;
    // Number and offset name the same record and must change together: this file finds the record
    // by the number, the outside view in view.cpp by the offset.
    m.set(g::view_object_number, 0);
    m.set(g::view_object_offset, 0);
    m.set(g::view_changes, 0xFF);
    if (m.get(g::outside_view) != 0) return;
    // The inside view takes its sub-view from this selector, so a leftover value would show the
    // player's aircraft through the old object's sub-view.
    m.set(g::overlay_off, 0);
    m.set(g::sequence_cancel, 0);
    m.set(g::view_word_b, 0);
    m.call(g::view_reset_2e7e2);
}

VORN_NATIVE_C(g::decode_cockpit_command, decode_cockpit_command, kNoFlags);
VORN_NATIVE_C(g::handle_view_toggles, handle_view_toggles, kNoFlags);
VORN_NATIVE_C(g::leave_disallowed_subview, leave_disallowed_subview, kNoFlags);
VORN_NATIVE_C(g::update_heading_alerts, update_heading_alerts, kNoFlags);

}  // namespace native
