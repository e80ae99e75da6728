// Input polling: the per-frame poll of gameport, mouse buttons and keyboard with the latching
// of the frame's input words, the joystick sampler and the stick entries that set the player's
// control bits, the keyboard readers, and the fire-button press and release.
//
// Keyboard and gameport events arrive as replies to the read requests the device natives
// started; a taken message is never replied, its event word is cleared and the same request
// started again, so the next event can arrive.
#include <cstdint>

#include "native/alu68k.h"
#include "native/stops.h"
#include "native/flow.h"
#include "native/gmem.h"
#include "native/game.h"
#include "native/native.h"

namespace native {

namespace g = game;
using namespace gmem;

namespace {

constexpr uint16_t kGameportPress = 0x68;
constexpr uint16_t kGameportRelease = 0xE8;

m68k::Cpu& cpu() { return g_machine->cpu; }

bool left_button() { return (rd8(g::button_byte) & 0x40) == 0; }
// POTGOR bit 10 clear: the right button.
bool right_button() { return (rd16(g::chip_potgor) & 0x0400) == 0; }

// A raw key code a reader keeps: 0 and the codes with bits 4-6 all set are dropped.
bool key_kept(uint8_t c) { return c != 0 && (c & 0x70) != 0x70; }

// Takes the keyboard event word of a message just received and restarts the read; the event
// code's low byte.
uint8_t take_key_event() {
    const uint32_t word = rd32(g::keyboard_event) + 6;
    const uint8_t c = uint8_t(rd16(word));
    ww(word, 0);
    call_c(g::send_io_glue, {rd32(g::keyboard_request)});
    return c;
}

// Both mouse buttons down with the mouse mode on and an aircraft present: a cockpit command.
void chord() {
    if (rd32(g::player_present) == 0 || rd8(g::engine_upkeep) == 0 || (rd16(g::buttons_latched) & 3) != 3) return;
    if (rd16(g::player_flags) & 0x0008)
        wb(g::engine_byte, 119);
    else if (rds8(g::player_byte_43) > 119)
        wb(g::engine_byte, 121);
    ww(g::buttons_latched, 0);
}

// The common body of the stick entries: D2 = v; the control bits under `mask` are replaced
// unless the stick is only being recorded.
void stick(uint32_t v, uint32_t sent, uint8_t mask) {
    m68k::Cpu& c = cpu();
    c.d[2] = v;
    wb(sent, v);
    if (rd8(g::shot_sound_off) == 0 && rd8(g::stick_apply_5aaac) == 0) return;
    const uint8_t a = uint8_t(v | (rd8(g::player_controls) & mask));
    c.d[1] = alu68k::put<1>(c.d[1], a);
    wb(g::player_controls, a);
}
void stick_v(uint32_t v) { stick(v, g::pan_control, 0xCF); }
void stick_h(uint32_t v) { stick(v, g::heading_control, 0xF3); }

void stick_lo(uint32_t n) {
    m68k::Cpu& c = cpu();
    c.d[2] = n;
    const uint8_t a = uint8_t((rd8(g::player_controls) & 0xFC) | n);
    c.d[1] = alu68k::put<1>(c.d[1], a);
    wb(g::player_controls, a);
}

void stick_v_down() { stick_v(32); }
void stick_v_up() { stick_v(16); }
void stick_v_rel() { stick_v(0); }
void stick_h_right() { stick_h(8); }
void stick_h_left() { stick_h(4); }
void stick_h_rel() { stick_h(0); }
void stick_lo_1() { stick_lo(1); }
void stick_lo_2() { stick_lo(2); }
void stick_lo_0() { stick_lo(0); }
void stick_lo_0_clear() {
    wb(g::engine_byte, 0);
    stick_lo(0);
}

void joy_fire_up() {
    wb(g::gathered_input, rd8(g::gathered_input) | 8u);
    ww(g::trigger_word, rd16(g::trigger_word) & 0xFFF7u);
}

// Register convention: the low byte of D4 holds what the routine tested last.
void joy_fire_down() {
    m68k::Cpu& c = cpu();
    const uint8_t busy = rd8(g::player_busy) & 0x0F;
    c.d[4] = alu68k::put<1>(c.d[4], busy);
    if (busy != 0) return;
    if (rds8(g::current_mission) == 125) {
        if (rd8(g::fire_125_enable) & 0x80) wb(g::object4_flags_hi, rd8(g::object4_flags_hi) | 8u);
        return;
    }
    wb(g::gathered_input, rd8(g::gathered_input) | 4u);
    const uint8_t w = rd8(g::player_weapon);
    c.d[4] = alu68k::put<1>(c.d[4], w & 0xF0);
    if (w <= 15) return;
    if ((w & 0xF0) == 0x10)
        ww(g::trigger_word, rd16(g::trigger_word) | 8u);
    else
        wb(g::fire_launch_request, 1);
}

uint16_t read_rawkey() {
    if (rd16(g::pending_key_flag) != 0) {
        ww(g::pending_key_flag, 0);
        return rd16(g::pending_key);
    }
    if (call_c(g::get_msg_glue, {rd32(g::keyboard_port)}) == 0) return 0x00FF;
    const uint8_t c = take_key_event();
    if (!key_kept(c)) return 0x00FF;
    return uint16_t(int16_t(int8_t(c)));
}

uint8_t fetch_key_byte() {
    if (call_c(g::get_msg_glue, {rd32(g::keyboard_port)}) == 0) return 0;
    const uint32_t ev = rd32(g::keyboard_event);
    const uint8_t c = rd8(ev + 7);
    ww(ev + 6, 0);
    call_c(g::send_io_glue, {rd32(g::keyboard_request)});
    return c;
}

uint32_t mouse_buttons() { return (left_button() ? 1u : 0u) | (right_button() ? 2u : 0u); }

void mouse_chord_check() { chord(); }

}  // namespace

void poll_input() {
    poll_gameport();

    const uint16_t b = uint16_t((left_button() ? 1 : 0) + (right_button() ? 2 : 0));
    if (b != rd16(g::buttons_seen)) {
        ww(g::buttons_seen, b);
        ww(g::buttons_latched, b);
        chord();
    }

    // The game's routine uses the latched words up; each call runs game code, so time passes
    // and a quit ends the wait even if the words never clear.
    const uint8_t mode = rd8(g::input_mode);
    const uint32_t first = g::latched_input, second = g::latched_input + 2;
    LongLoop wait;
    if (mode == 1 || mode == 2) {
        while (rd16(first) != 0) {
            call_c(g::use_input_2d984);
            wait.pass();
        }
    } else if (mode == 3) {
        while (rd16(first) != 0 || rd16(second) != 0) {
            call_c(g::use_input_2d984);
            wait.pass();
        }
    }

    for (;;) {
        if (rd16(g::pending_key_flag) != 0) {
            ww(g::pending_key_flag, 0);
            const uint8_t k = rd8(g::pending_key + 1);
            if (k == 0xFF) break;
            call_c(g::key_handler_2dad0, {k});
            continue;
        }
        if (call_c(g::get_msg_glue, {rd32(g::keyboard_port)}) == 0) break;
        const uint8_t c = take_key_event();
        if (!key_kept(c)) break;
        call_c(g::key_handler_2dad0, {c});
    }

    const uint32_t g1 = g::gathered_input, g2 = g::gathered_input + 2;
    if (mode == 0) {
        ww(first, rd16(g1));
        ww(second, rd16(g2));
        ww(g1, 0);
        ww(g2, 0);
    } else if (mode == 1) {
        ww(second, rd16(g2));
        ww(g2, 0);
    }
}

void poll_gameport() {
    if (call_c(g::get_msg_glue, {rd32(g::gameport_port)}) == 0) {
        wb(g::gameport_idle, 0);
        sample_joystick();
        return;
    }
    const uint32_t word = rd32(g::gameport_event) + 6;
    const uint16_t code = rd16(word);
    if (code == kGameportPress)
        joy_fire_down();
    else if (code == kGameportRelease)
        joy_fire_up();
    ww(word, 0);
    call_c(g::send_io_glue, {rd32(g::gameport_request)});
    sample_joystick();
}

void sample_joystick() {
    const uint16_t j = rd16(g::chip_joy1dat);
    ww(g::joy_sample, j);
    const uint16_t x = uint16_t(j ^ (j >> 1));
    if (x & 0x0100) {
        stick_v(16);
        wb(g::stick_v_held, 1);
    } else if (x & 0x0001) {
        stick_v(32);
        wb(g::stick_v_held, 1);
    } else if (rd8(g::stick_v_held) != 0) {
        stick_v(0);
        wb(g::stick_v_held, 0);
    }
    if (j & 0x0200) {
        stick_h(8);
        wb(g::stick_h_held, 1);
    } else if (j & 0x0002) {
        stick_h(4);
        wb(g::stick_h_held, 1);
    } else if (rd8(g::stick_h_held) != 0) {
        stick_h(0);
        wb(g::stick_h_held, 0);
    }
}

Registrar native_reg_poll_input(0x2151C, "poll_input", c_adapter<poll_input>, Conv::C, false, false, 0);
Registrar native_reg_poll_gameport(0x29006, "poll_gameport", c_adapter<poll_gameport>, Conv::C, false, false, 0);
Registrar native_reg_sample_joystick(0x29074, "sample_joystick", c_adapter<sample_joystick>, Conv::C, true, false, 0);
Registrar native_reg_read_rawkey(0x28DAE, "read_rawkey", c_adapter<read_rawkey>, Conv::C, true, true, 0);
Registrar native_reg_fetch_key_byte(0x28D4A, "fetch_key_byte", c_adapter<fetch_key_byte>, Conv::C, true, true, 0);
Registrar native_reg_mouse_buttons(0x292B4, "mouse_buttons", c_adapter<mouse_buttons>, Conv::C, true, true, 0);
Registrar native_reg_mouse_chord_check(0x25E8C, "mouse_chord_check", c_adapter<mouse_chord_check>, Conv::C, true,
                                       false, 0);
Registrar native_reg_joy_fire_up(0x2F108, "joy_fire_up", c_adapter<joy_fire_up>, Conv::C, true, false, 0);
Registrar native_reg_joy_fire_down(0x2F0B2, "joy_fire_down", joy_fire_down, Conv::Asm, true, true, 0);
Registrar native_reg_stick_v_down(0x2E268, "stick_v_down", stick_v_down, Conv::Asm, true, true, 0);
Registrar native_reg_stick_v_up(0x2E26C, "stick_v_up", stick_v_up, Conv::Asm, true, true, 0);
Registrar native_reg_stick_v_rel(0x2E270, "stick_v_rel", stick_v_rel, Conv::Asm, true, true, 0);
Registrar native_reg_stick_h_right(0x2E2B4, "stick_h_right", stick_h_right, Conv::Asm, true, true, 0);
Registrar native_reg_stick_h_left(0x2E2B8, "stick_h_left", stick_h_left, Conv::Asm, true, true, 0);
Registrar native_reg_stick_h_rel(0x2E2BC, "stick_h_rel", stick_h_rel, Conv::Asm, true, true, 0);
Registrar native_reg_stick_lo_1(0x2E22C, "stick_lo_1", stick_lo_1, Conv::Asm, true, true, 0);
Registrar native_reg_stick_lo_2(0x2E230, "stick_lo_2", stick_lo_2, Conv::Asm, true, true, 0);
Registrar native_reg_stick_lo_0(0x2E23A, "stick_lo_0", stick_lo_0, Conv::Asm, true, true, 0);
Registrar native_reg_stick_lo_0_clear(0x2E234, "stick_lo_0_clear", stick_lo_0_clear, Conv::Asm, true, true, 0);

}  // namespace native
