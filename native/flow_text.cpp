// Message slots, fade palettes and hexadecimal digits: a state shows its texts by writing
// message ids into the slots, and changes the palette by filling the fade target and raising
// the palette request.
#include <cstdint>

#include "native/alu68k.h"
#include "native/emu.h"
#include "native/flow.h"
#include "native/game.h"
#include "native/native.h"

namespace native {

namespace g = game;

namespace {

// Register convention: the arguments are the longs above the return address. Slot s of the
// message slots gets item i of mission `mission`'s list, and the slot after it ends the list.
void set_mission_message() {
    Emu m;
    const uint32_t sp = m.a(7);
    const uint32_t mission = m.u32(sp + 4), s = m.u32(sp + 8), i = m.u32(sp + 12);
    m.a(0) = g::mission_message_ids;
    m.a(1) = g::mission_message_offsets;
    m.d(0) = mission;
    m.set_w(0, 2 * (mission - 3));
    const int32_t e = m.s16(g::mission_message_offsets + uint32_t(m.sw(0)));
    m.a(2) = g::mission_message_ids + uint32_t(e);
    m.d(0) = i;
    m.set_w(0, 2 * i);
    const uint32_t f = m.u16(m.a(2) + uint32_t(m.sw(0)));
    m.a(2) = g::message_slots;
    m.set_w(1, f);
    m.d(0) = s;
    m.set_w(0, 2 * s);
    const uint32_t slot = g::message_slots + uint32_t(m.sw(0));
    m.w16(slot, f);
    m.w16(slot + 2, 0);
}

// A value 0..15 in the low byte of D1 becomes its digit, stored at A0, A0 advanced; the flags
// stay as they were.
void put_digit_397a2() {
    Emu m;
    const int32_t v = m.sb(1);
    m.set_w(1, m.d(1) + (v >= 10 ? 55u : 48u));
    m.w8(m.a(0), m.ub(1));
    m.a(0) += 1;
}

// The byte at A0 goes down by one unless it is negative; registers and flags stay.
void dec_if_nonneg_399ee() {
    Emu m;
    const uint32_t a = m.a(0);
    const int32_t v = m.s8(a);
    if (v >= 0) m.w8(a, uint32_t(v - 1));
}

}  // namespace

void clear_messages() {
    Emu m;
    m.w16(g::message_slots, 0);
    m.w16(g::message_slots + 2, 0);
    m.w16(g::text_origin, 0);
    m.w16(g::text_origin + 2, 0x1B8);
    m.set(g::text_byte_5aabe, 0);
    m.set(g::text_flag_5aabb, 0);
    m.set(g::text_status, 0);
    m.set(g::text_byte_5ab69, 0);
}

void load_fade_palette(uint32_t start) {
    Emu m;
    const uint32_t target = m.get(g::fade_target);
    for (uint32_t k = 0; k < 64; k += 4) m.w32(target + k, m.u32(start + k));
    m.set(g::palette_request, 2);
}

void clear_fade_palette() {
    Emu m;
    m.set(g::palette_request, 2);
    const uint32_t target = m.get(g::fade_target);
    for (uint32_t k = 0; k < 64; k += 4) m.w32(target + k, 0);
}

void format_hex(uint32_t dest, uint32_t value, uint32_t width) {
    Emu m;
    const int w = int8_t(width);
    if (w <= 0) return;
    for (int k = w; k >= 1; --k) {
        const uint32_t d = value & 0xF;
        m.w8(dest + uint32_t(k), d < 10 ? 0x30 + d : 0x41 + d - 10);
        value >>= 4;
    }
    // Leading zero digits become spaces; the last digit always stands.
    for (int k = 1; k < w; ++k) {
        if (m.u8(dest + uint32_t(k)) != 0x30) break;
        m.w8(dest + uint32_t(k), 0x20);
    }
}

VORN_NATIVE_C(g::clear_messages, clear_messages, kVerifiable);
VORN_NATIVE_ASM(g::set_mission_message, set_mission_message, kVerifiable | kReturnsValue);
VORN_NATIVE_C(g::load_fade_palette, load_fade_palette, kVerifiable);
VORN_NATIVE_C(g::clear_fade_palette, clear_fade_palette, kVerifiable);
VORN_NATIVE_C(g::format_hex, format_hex, kVerifiable);
VORN_NATIVE_ASM(g::put_digit_397a2, put_digit_397a2, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::dec_if_nonneg_399ee, dec_if_nonneg_399ee, kVerifiable | kReturnsValue);

}  // namespace native
