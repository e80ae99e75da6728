// Input polling: the per-frame poll of gameport, mouse buttons and keyboard with the latching
// of the frame's input words, the joystick sampler and the stick entries that set the player's
// control bits, the keyboard readers, and the fire-button press and release.
//
// Keyboard and gameport events arrive as replies to the read requests the device natives
// started; a taken message is never replied, its event word is cleared and the same request
// started again, so the next event can arrive.
#include <cstdint>

#include "native/emu.h"
#include "native/flow.h"
#include "native/game.h"
#include "native/native.h"

namespace native {

namespace g = game;

namespace {

constexpr uint16_t kGameportPress = 0x68;
constexpr uint16_t kGameportRelease = 0xE8;

bool left_button(Emu& m) { return (m.get(g::button_byte) & 0x40) == 0; }
// POTGOR bit 10 clear: the right button.
bool right_button(Emu& m) { return (m.get(g::chip_potgor) & 0x0400) == 0; }

// A raw key code a reader keeps: 0 and the codes with bits 4-6 all set are dropped.
bool key_kept(uint8_t c) { return c != 0 && (c & 0x70) != 0x70; }

// Takes the keyboard event word of a message just received and restarts the read; the event
// code's low byte.
uint8_t take_key_event(Emu& m) {
    const uint32_t word = m.get(g::keyboard_event) + 6;
    const uint8_t c = uint8_t(m.u16(word));
    m.w16(word, 0);
    m.call(g::send_io_glue, {m.get(g::keyboard_request)});
    return c;
}

// Both mouse buttons down with the mouse mode on and an aircraft present: a cockpit command.
void chord(Emu& m) {
    if (m.get(g::player_present) == 0 || m.get(g::engine_upkeep) == 0 || (m.get(g::buttons_latched) & 3) != 3) return;
    if (m.get(g::player_flags) & 0x0008) m.set(g::engine_byte, 119);
    else if (m.get(g::player_byte_43) > 119) m.set(g::engine_byte, 121);
    m.set(g::buttons_latched, 0);
}

// The common body of the stick entries: D2 = v; the control bits under `mask` are replaced
// unless the stick is only being recorded.
void stick(Emu& m, uint32_t v, g::Var<uint8_t> sent, uint8_t mask) {
    m.d(2) = v;
    m.set(sent, uint8_t(v));
    if (m.get(g::shot_sound_off) == 0 && m.get(g::stick_apply) == 0) return;
    const uint8_t a = uint8_t(v | (m.get(g::player_controls) & mask));
    m.set_b(1, a);
    m.set(g::player_controls, a);
}
void stick_v(Emu& m, uint32_t v) { stick(m, v, g::pan_control, 0xCF); }
void stick_h(Emu& m, uint32_t v) { stick(m, v, g::heading_control, 0xF3); }

// D2 = n; the two low control bits become n.
void stick_lo(Emu& m, uint32_t n) {
    m.d(2) = n;
    const uint8_t a = uint8_t((m.get(g::player_controls) & 0xFC) | n);
    m.set_b(1, a);
    m.set(g::player_controls, a);
}

void stick_v_down() {
    Emu m;
    stick_v(m, 32);
}
void stick_v_up() {
    Emu m;
    stick_v(m, 16);
}
void stick_v_rel() {
    Emu m;
    stick_v(m, 0);
}
void stick_h_right() {
    Emu m;
    stick_h(m, 8);
}
void stick_h_left() {
    Emu m;
    stick_h(m, 4);
}
void stick_h_rel() {
    Emu m;
    stick_h(m, 0);
}
void stick_lo_1() {
    Emu m;
    stick_lo(m, 1);
}
void stick_lo_2() {
    Emu m;
    stick_lo(m, 2);
}
void stick_lo_0() {
    Emu m;
    stick_lo(m, 0);
}
void stick_lo_0_clear() {
    Emu m;
    m.set(g::engine_byte, 0);
    stick_lo(m, 0);
}

void joy_fire_up() {
    Emu m;
    m.set8(g::gathered_input, 8);
    m.clr_bits(g::trigger_word, 0x0008);
}

// Register convention: the low byte of D4 holds what the routine tested last.
void joy_fire_down() {
    Emu m;
    const uint8_t busy = m.get(g::player_busy) & 0x0F;
    m.set_b(4, busy);
    if (busy != 0) return;
    if (m.get(g::current_mission) == 125) {
        if (m.get(g::fire_125_enable) & 0x80) m.set8(g::object4_flags_hi, 8);
        return;
    }
    m.set8(g::gathered_input, 4);
    const uint8_t w = m.get(g::player_weapon);
    m.set_b(4, w & 0xF0);
    if (w <= 15) return;
    if ((w & 0xF0) == 0x10) m.set_bits(g::trigger_word, 8);
    else m.set(g::fire_launch_request, 1);
}

uint16_t read_rawkey() {
    Emu m;
    if (m.get(g::pending_key_flag) != 0) {
        m.set(g::pending_key_flag, 0);
        return uint16_t(m.u16(g::pending_key));
    }
    if (m.call(g::get_msg_glue, {m.get(g::keyboard_port)}) == 0) return 0x00FF;
    const uint8_t c = take_key_event(m);
    if (!key_kept(c)) return 0x00FF;
    return uint16_t(int16_t(int8_t(c)));
}

uint8_t fetch_key_byte() {
    Emu m;
    if (m.call(g::get_msg_glue, {m.get(g::keyboard_port)}) == 0) return 0;
    const uint32_t ev = m.get(g::keyboard_event);
    const uint8_t c = uint8_t(m.u8(ev + 7));
    m.w16(ev + 6, 0);
    m.call(g::send_io_glue, {m.get(g::keyboard_request)});
    return c;
}

uint32_t mouse_buttons() {
    Emu m;
    return (left_button(m) ? 1u : 0u) | (right_button(m) ? 2u : 0u);
}

void mouse_chord_check() {
    Emu m;
    chord(m);
}

}  // namespace

void poll_input() {
    Emu m;
    poll_gameport();

    const uint16_t b = uint16_t((left_button(m) ? 1 : 0) + (right_button(m) ? 2 : 0));
    if (b != m.get(g::buttons_seen)) {
        m.set(g::buttons_seen, b);
        m.set(g::buttons_latched, b);
        chord(m);
    }

    // The game's routine uses the latched words up; each call runs game code, so time passes
    // and a quit ends the wait even if the words never clear.
    const uint32_t mode = m.get(g::input_mode);
    const uint32_t first = g::latched_input, second = g::latched_input + 2;
    if (mode == 1 || mode == 2) {
        while (m.u16(first) != 0) {
            m.call(g::use_input_2d984);
            m.pass();
        }
    } else if (mode == 3) {
        while (m.u16(first) != 0 || m.u16(second) != 0) {
            m.call(g::use_input_2d984);
            m.pass();
        }
    }

    for (;;) {
        if (m.get(g::pending_key_flag) != 0) {
            m.set(g::pending_key_flag, 0);
            const uint32_t k = m.u8(g::pending_key + 1);
            if (k == 0xFF) break;
            m.call(g::key_handler_2dad0, {k});
            continue;
        }
        if (m.call(g::get_msg_glue, {m.get(g::keyboard_port)}) == 0) break;
        const uint8_t c = take_key_event(m);
        if (!key_kept(c)) break;
        m.call(g::key_handler_2dad0, {c});
    }

    const uint32_t g1 = g::gathered_input, g2 = g::gathered_input + 2;
    if (mode == 0) {
        m.w16(first, m.u16(g1));
        m.w16(second, m.u16(g2));
        m.w16(g1, 0);
        m.w16(g2, 0);
    } else if (mode == 1) {
        m.w16(second, m.u16(g2));
        m.w16(g2, 0);
    }
}

void poll_gameport() {
    Emu m;
    // No gameport (never opened, or given back after a failed set-up) is an empty one: GetMsg of
    // port 0 would work on low memory and is not called, but the joystick needs no device.
    const uint32_t port = m.get(g::gameport_port);
    if (port == 0 || m.call(g::get_msg_glue, {port}) == 0) {
        m.set(g::gameport_idle, 0);
        sample_joystick();
        return;
    }
    const uint32_t word = m.get(g::gameport_event) + 6;
    const uint32_t code = m.u16(word);
    if (code == kGameportPress) joy_fire_down();
    else if (code == kGameportRelease) joy_fire_up();
    m.w16(word, 0);
    m.call(g::send_io_glue, {m.get(g::gameport_request)});
    sample_joystick();
}

void sample_joystick() {
    Emu m;
    const uint16_t j = m.get(g::chip_joy1dat);
    m.set(g::joy_sample, j);
    const uint16_t x = uint16_t(j ^ (j >> 1));
    if (x & 0x0100) {
        stick_v(m, 16);
        m.set(g::stick_v_held, 1);
    } else if (x & 0x0001) {
        stick_v(m, 32);
        m.set(g::stick_v_held, 1);
    } else if (m.get(g::stick_v_held) != 0) {
        stick_v(m, 0);
        m.set(g::stick_v_held, 0);
    }
    if (j & 0x0200) {
        stick_h(m, 8);
        m.set(g::stick_h_held, 1);
    } else if (j & 0x0002) {
        stick_h(m, 4);
        m.set(g::stick_h_held, 1);
    } else if (m.get(g::stick_h_held) != 0) {
        stick_h(m, 0);
        m.set(g::stick_h_held, 0);
    }
}

VORN_NATIVE_C(g::poll_input, poll_input, kNoFlags);
VORN_NATIVE_C(g::poll_gameport, poll_gameport, kNoFlags);
VORN_NATIVE_C(g::sample_joystick, sample_joystick, kVerifiable);
VORN_NATIVE_C(g::read_rawkey, read_rawkey, kVerifiable | kReturnsValue);
VORN_NATIVE_C(g::fetch_key_byte, fetch_key_byte, kVerifiable | kReturnsValue);
VORN_NATIVE_C(g::mouse_buttons, mouse_buttons, kVerifiable | kReturnsValue);
VORN_NATIVE_C(g::mouse_chord_check, mouse_chord_check, kVerifiable);
VORN_NATIVE_C(g::joy_fire_up, joy_fire_up, kVerifiable);
VORN_NATIVE_ASM(g::joy_fire_down, joy_fire_down, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::stick_v_down, stick_v_down, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::stick_v_up, stick_v_up, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::stick_v_rel, stick_v_rel, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::stick_h_right, stick_h_right, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::stick_h_left, stick_h_left, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::stick_h_rel, stick_h_rel, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::stick_lo_1, stick_lo_1, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::stick_lo_2, stick_lo_2, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::stick_lo_0, stick_lo_0, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::stick_lo_0_clear, stick_lo_0_clear, kVerifiable | kReturnsValue);

}  // namespace native
