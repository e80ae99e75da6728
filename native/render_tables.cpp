// The object renderer file's smaller natives: the sky and ground table lookups (which table
// applies at the eye's cell, height and sub-cell) and the sector offsets of the camera and of a
// draw-list entry from the caller's frame words.
#include <cstdint>

#include "native/alu68k.h"
#include "native/emu.h"
#include "native/game.h"
#include "native/native.h"
#include "native/records.h"

namespace native::render {

namespace {

namespace g = native::game;

// ---- sky and ground tables ----

// One level of keys: a list ended by a negative word, then one offset per key. True on a match,
// with A0 just past the terminator and D3.w the byte index of the matched offset.
bool key_level(Emu& m, uint32_t key) {
    m.d(3) = uint32_t(-2);
    for (;;) {
        m.pass();
        m.set_w(3, m.d(3) + 2);
        m.set_w(2, m.u16(m.a(0)));
        m.a(0) += 2;
        if (m.d(2) & 0x8000) return false;
        if (m.uw(2) == (key & 0xFFFF)) break;
    }
    for (;;) {
        m.pass();
        const uint32_t w = m.u16(m.a(0));
        m.a(0) += 2;
        if (w & 0x8000) return true;
    }
}

bool lookup(Emu& m) {
    m.set_w(0, m.u16(g::eye_cell_x));
    m.set_w(1, uint16_t(m.get(g::eye_cell_z)));
    m.a(1) = m.a(0);
    if (!key_level(m, m.d(1))) return false;
    m.a(0) = m.a(1) + uint32_t(m.s16(m.a(0) + uint32_t(m.sw(3))));
    if (!key_level(m, m.d(0))) return false;
    m.set_w(3, m.u16(m.a(0) + uint32_t(m.sw(3))));
    m.a(0) = m.a(1) + uint32_t(m.sw(3));
    m.d(4) = 0u - m.get(g::eye_offset_vertical);
    for (;;) {
        m.pass();
        const uint32_t e = m.u16(m.a(0));
        if (e & 0x8000) return false;
        m.a(0) += 2;
        const int32_t f = int32_t(m.u32(m.a(0)));
        m.a(0) += 4;
        const int32_t h = int32_t(m.d(4));
        if (e != 0 ? f > h : f < h) return false;
        m.set_b(6, m.get(g::eye_subcell));  // the first key of the byte groups
        for (;;) {
            m.pass();
            m.set_b(5, m.u8(m.a(0)));
            m.a(0) += 1;
            if (m.d(5) & 0x80) {
                m.set_w(5, m.a(0));
                if (m.a(0) & 1) m.a(0) += 1;
                break;
            }
            if (m.ub(5) == m.ub(6)) {
                m.set_b(6, m.get(g::heading_octant_byte));  // the second key
                for (;;) {
                    m.pass();
                    m.set_b(5, m.u8(m.a(0)));
                    m.a(0) += 1;
                    if (m.ub(5) == m.ub(6)) return true;
                    if (m.d(5) & 0x80) break;
                }
            } else {
                for (;;) {
                    m.pass();
                    const uint32_t b = m.u8(m.a(0));
                    m.a(0) += 1;
                    if (b & 0x80) break;
                }
            }
        }
    }
}

// The sky and ground table at A0 looked up for the eye's cell, height and sub-cell: Z = 0 and
// D0 = 1 on a match.
void table_match_33160() {
    Emu m;
    if (lookup(m)) {
        m.d(0) = 1;
        m.set_nzvc(0, 0, 0, 0);
    } else {
        m.go_on();
    }
}

// The flag byte = 1 when the table matches (through the lookup at its game address), Z kept.
void sky_ground(Emu& m, uint32_t table, g::Var<uint8_t> flag) {
    m.a(0) = table;
    m.call(g::table_match_33160);
    const uint8_t z = m.z();
    m.set(flag, z ? 0 : 1);
    m.set_nzvc(0, z, 0, 0);
}

// horizon_fill_flag from its sky and ground table.
void sky_ground_33120() {
    Emu m;
    sky_ground(m, g::horizon_table, g::horizon_fill_flag);
}
// ground_table_flag from its table.
void sky_ground_33140() {
    Emu m;
    sky_ground(m, g::ground_table, g::ground_table_flag);
}

// ---- sector offsets ----

// (byte - the frame word) << 14, added to D2 and then to D4 with ADD's condition codes.
void sector_offsets(Emu& m, uint32_t x_byte, uint32_t z_byte) {
    m.d(1) = x_byte & 0xFF;
    m.set_w(1, m.d(1) - m.fw(28));
    m.d(1) = alu68k::asr<4>(alu68k::swap(m.d(1)), 2);
    m.d(2) += m.d(1);
    m.d(1) = z_byte & 0xFF;
    m.set_w(1, m.d(1) - m.fw(30));
    m.d(1) = alu68k::asr<4>(alu68k::swap(m.d(1)), 2);
    alu68k::Ccr f;
    f.x = m.x();
    m.d(4) = alu68k::add<4>(m.d(4), m.d(1), &f);
    m.set_flags(f);
}

// The camera sector's offset from the caller's frame words into D2 and D4.
void view_offset_31c50() {
    Emu m;
    sector_offsets(m, m.u16(g::camera_sector), m.u16(g::camera_sector + 2));
}

// The sector offset of the draw-list entry at A1 (its cell bytes) into D2 and D4.
void view_offset_31c28() {
    Emu m;
    sector_offsets(m, m.u8(m.a(1) + sort_entry::cell_x), m.u8(m.a(1) + sort_entry::cell_z));
}

}  // namespace

VORN_NATIVE_ASM(g::view_offset_31c28, view_offset_31c28, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::view_offset_31c50, view_offset_31c50, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::sky_ground_33120, sky_ground_33120, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::sky_ground_33140, sky_ground_33140, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::table_match_33160, table_match_33160, kVerifiable | kReturnsValue);

}  // namespace native::render
