// Message slots, fade palettes and hexadecimal digits: a state shows its texts by writing
// message ids into the slots, and changes the palette by filling the fade target and raising
// the palette request.
#include <cstdint>

#include "native/alu68k.h"
#include "native/flow.h"
#include "native/gmem.h"
#include "native/game.h"
#include "native/native.h"

namespace native {

namespace g = game;
using namespace gmem;

namespace {

m68k::Cpu& cpu() { return g_machine->cpu; }

// Register convention: the arguments are the longs above the return address. Slot s of the
// message slots gets item i of mission m's list, and the slot after it ends the list.
void set_mission_message() {
    m68k::Cpu& c = cpu();
    const uint32_t sp = c.a[7];
    const uint32_t m = rd32(sp + 4), s = rd32(sp + 8), i = rd32(sp + 12);
    c.a[0] = g::mission_message_ids;
    c.a[1] = g::mission_message_offsets;
    c.d[0] = alu68k::put<2>(m, 2 * (m - 3));
    const int32_t e = alu68k::sext_w(rd16(g::mission_message_offsets + uint32_t(alu68k::sext_w(c.d[0]))));
    c.a[2] = g::mission_message_ids + uint32_t(e);
    c.d[0] = alu68k::put<2>(i, 2 * i);
    const uint16_t f = rd16(c.a[2] + uint32_t(alu68k::sext_w(c.d[0])));
    c.a[2] = g::message_slots;
    c.d[1] = alu68k::put<2>(c.d[1], f);
    c.d[0] = alu68k::put<2>(s, 2 * s);
    const uint32_t slot = g::message_slots + uint32_t(alu68k::sext_w(c.d[0]));
    ww(slot, f);
    ww(slot + 2, 0);
}

// A value 0..15 in the low byte of D1 becomes its digit, stored at A0, A0 advanced; the flags
// stay as they were.
void put_digit_397a2() {
    m68k::Cpu& c = cpu();
    const int8_t v = int8_t(c.d[1]);
    c.d[1] = alu68k::put<2>(c.d[1], c.d[1] + (v >= 10 ? 55u : 48u));
    wb(c.a[0], uint8_t(c.d[1]));
    c.a[0] += 1;
}

void dec_if_nonneg_399ee() {
    const uint32_t a = cpu().a[0];
    const int8_t v = rds8(a);
    if (v >= 0) wb(a, uint8_t(v - 1));
}

}  // namespace

void clear_messages() {
    ww(g::message_slots, 0);
    ww(g::message_slots + 2, 0);
    ww(g::text_origin, 0);
    ww(g::text_origin + 2, 0x1B8);
    wb(0x5AABE, 0);
    wb(0x5AABB, 0);
    wb(g::text_status, 0);
    wb(0x5AB69, 0);
}

void load_fade_palette(uint32_t start) {
    const uint32_t target = rd32(g::fade_target);
    for (uint32_t k = 0; k < 64; k += 4) wl(target + k, rd32(start + k));
    wb(g::palette_request, 2);
}

void clear_fade_palette() {
    wb(g::palette_request, 2);
    const uint32_t target = rd32(g::fade_target);
    for (uint32_t k = 0; k < 64; k += 4) wl(target + k, 0);
}

void format_hex(uint32_t dest, uint32_t value, uint32_t width) {
    const int w = int8_t(width);
    if (w <= 0) return;
    for (int k = w; k >= 1; --k) {
        const uint32_t d = value & 0xF;
        wb(dest + uint32_t(k), d < 10 ? 0x30 + d : 0x41 + d - 10);
        value >>= 4;
    }
    // Leading zero digits become spaces; the last digit always stands.
    for (int k = 1; k < w; ++k) {
        if (rd8(dest + uint32_t(k)) != 0x30) break;
        wb(dest + uint32_t(k), 0x20);
    }
}

Registrar native_reg_clear_messages(0x2346A, "clear_messages", c_adapter<clear_messages>, Conv::C, true, false, 0);
Registrar native_reg_set_mission_message(0x39510, "set_mission_message", set_mission_message, Conv::Asm, true, true,
                                         0);
Registrar native_reg_load_fade_palette(0x23C24, "load_fade_palette", c_adapter<load_fade_palette>, Conv::C, true,
                                       false, 1);
Registrar native_reg_clear_fade_palette(0x23C66, "clear_fade_palette", c_adapter<clear_fade_palette>, Conv::C, true,
                                        false, 0);
Registrar native_reg_format_hex(0x216C2, "format_hex", c_adapter<format_hex>, Conv::C, true, false, 3);
Registrar native_reg_put_digit_397a2(0x397A2, "put_digit_397a2", put_digit_397a2, Conv::Asm, true, true, 0);
Registrar native_reg_dec_if_nonneg_399ee(0x399EE, "dec_if_nonneg_399ee", dec_if_nonneg_399ee, Conv::Asm, true, true,
                                         0);

}  // namespace native
