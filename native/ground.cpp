// The terrain pass: the water polygons of the terrain map, cell by cell around the eye, rotated
// into view space and handed to the game's 3D polygon routine. A coarse pass over the large
// cells runs first when the eye is high; a fine pass always follows. The work stays in the
// game's registers and its 70-byte frame on the emulated stack, where the game's routine keeps
// them, because the polygon routine and the renderers' hooks run in between.
#include <cstdint>

#include "amiga/machine.h"
#include "native/alu68k.h"
#include "native/emu.h"
#include "native/game.h"
#include "native/native.h"
#include "native/records.h"

namespace native {

namespace {

namespace g = game;
using alu68k::abs_l;
using alu68k::addr24;
using alu68k::sext_w;

// D7 = $8000 / the eye-height scale (at least 2), remainder in the high word.
void scale_divisor(Emu& m) {
    m.d(7) = 0x8000;
    const int32_t w = m.get(g::altitude_scale);
    const uint32_t d = w <= 1 ? 2 : uint32_t(w);
    m.d(7) = alu68k::divu_w(m.d(7), d).value;
}

// The frame of the pass, below A6 (the slots of the terrain routine's LINK).
constexpr uint32_t kEyeWord = 2, kGroundZ = 4, kGroundY = 6, kGroundX = 8, kVertexShift = 32, kFarTest = 34,
                   kFarForced = 36, kEyeHeight = 40, kEyeCellZ = 42, kEyeCellX = 44, kLastZ = 46, kLastX = 48,
                   kGridTable = 52, kPass = 62, kCellShift = 64, kStop = 68;

bool full_detail(Emu& m) { return m.machine().full_detail; }

// One polygon list of a cell: near or far, polygon after polygon until $FFFF or a level mark
// above the eye. The list's walk keeps a guard of its own.
void draw_cell_list(int32_t h) {
    Emu m;
    for (;;) {
        m.pass();
        m.set_w(1, m.u16(m.a(3)));
        m.a(3) += 2;
        if (m.sw(1) <= 0) {
            if (m.uw(1) == 0xFFFF) return;
            m.d(1) = alu68k::sext<2>((m.d(1) & 0x7FFF) * 4);
            if (int32_t(m.d(1)) > h && !full_detail(m)) return;
            // The count after a level mark is taken as it stands, as the game does.
            m.set_w(1, m.u16(m.a(3)));
            m.a(3) += 2;
        }
        if (m.sw(1) > 18) {
            m.set(g::game_error, 32);
            m.call(g::error_wait_2f216);
            return;
        }
        m.a(5) = g::polygon_buffer + 2;
        m.w16(g::polygon_buffer + 2, m.d(1));
        m.a(5) = g::polygon_vertices;
        m.a(0) = g::view_matrix;
        m.d(6) = uint32_t(m.fsw(kGroundX));
        m.a(2) = uint32_t(m.fsw(kGroundY));
        m.a(4) = uint32_t(m.fsw(kGroundZ));
        m.set_w(3, uint32_t(m.fsw(kVertexShift)));
        auto mw = [&](int i) { return m.u16(g::view_matrix + 2 * uint32_t(i)); };
        using alu68k::muls_w;
        for (;;) {
            m.a(1) = m.a(0);
            m.d(2) = alu68k::swap(m.d(0));
            m.set_w(2, m.d(2) + m.u16(m.a(3)));
            m.a(3) += 2;
            m.set_w(4, m.d(0) + m.u16(m.a(3)));
            m.a(3) += 2;
            const uint32_t sh = m.d(3) & 63;
            m.set_w(5, m.d(2));
            m.d(5) = muls_w(m.d(5), mw(0));
            m.d(7) = alu68k::asr<4>(muls_w(m.d(4), mw(2)) + m.d(5), 8);
            m.set_w(7, alu68k::lsl<2>(m.d(7) + m.d(6), sh));
            m.w16(m.a(5), m.d(7));
            m.a(5) += 2;
            m.set_w(5, m.d(2));
            m.d(5) = muls_w(m.d(5), mw(3));
            m.d(7) = alu68k::asr<4>(muls_w(m.d(4), mw(5)) + m.d(5), 8);
            m.set_w(7, alu68k::lsl<2>(m.d(7) + m.a(2), sh));
            m.w16(m.a(5), m.d(7));
            m.a(5) += 2;
            m.d(2) = muls_w(m.d(2), mw(6));
            m.d(4) = alu68k::asr<4>(muls_w(m.d(4), mw(8)) + m.d(2), 8);
            m.set_w(4, alu68k::lsl<2>(m.d(4) + m.a(4), sh));
            m.w16(m.a(5), m.d(4));
            m.a(5) += 2;
            m.a(1) = g::view_matrix + 14;
            m.set_w(1, m.d(1) - 1);
            if (m.sw(1) <= 0) break;
        }
        // MOVEM.L D0/A3,-(A7) around the call
        m.a(7) -= 8;
        m.w32(m.a(7), m.d(0));
        m.w32(m.a(7) + 4, m.a(3));
        m.call(g::polygon_38c0c);
        m.d(0) = m.u32(m.a(7));
        m.a(3) = m.u32(m.a(7) + 4);
        m.a(7) += 8;
    }
}

// Chooses the visit list of the pass into A0.
void choose_visit_list(Emu& m, bool fine, int32_t h) {
    if (!fine) {
        m.d(5) = 10;
        m.set_w(3, 3 - ((m.uw(3) >> 10) & 3));
        const uint32_t s = m.uw(3) + 4 * (3 - ((m.uw(4) >> 10) & 3));
        m.set_w(4, s);
        if (h > 0x5000) {
            m.set_w(4, 16 * s);
            m.a(0) = addr24(g::coarse_visit_high, sext_w(16 * s));
        } else {
            m.set_w(4, 4 * s);
            m.a(0) = addr24(g::coarse_visit_low, sext_w(4 * s));
        }
        return;
    }
    if (h > 0x9000) {
        m.a(0) = h > 0x10000 ? g::fine_visit_higher : g::fine_visit_high;
        return;
    }
    const int32_t o = m.get(g::heading_octant_byte);
    m.set_w(2, uint32_t(o));
    const int32_t b = m.get(g::eye_subcell);
    if (h <= 0x3A0) {
        const uint32_t t = h <= 0x10 ? g::octants_to_10 : h <= 0x160 ? g::octants_10_to_160 : g::octants_160_to_3a0;
        m.set_w(3, uint32_t(4 * b));
        m.a(0) = addr24(t, 4 * b);
        bool near = false;
        for (int i = 0; i < 4 && !near; ++i) {
            const int32_t ci = m.s8(m.a(0));
            if (i == 0) {
                m.set_b(4, uint32_t(ci));
                near = ci < 0;
            }
            near = near || int8_t(ci) == int8_t(o);
            if (i < 3) m.a(0) += 1;
        }
        if (near) {
            m.a(0) = g::near_ground_visit;
            m.set(g::low_ground_list, 1);
            return;
        }
    }
    m.a(0) = addr24(g::fine_visit_4, 32 * b);
    m.a(1) = addr24(g::fine_visit_6, 48 * b);
    m.a(2) = addr24(g::fine_visit_8, 64 * b);
    m.set_w(3, uint32_t(64 * b));
    m.set_w(4, uint32_t(48 * b));
    if (h > 0x4800) {
        m.set_w(2, uint32_t(8 * o));
        m.a(0) = addr24(m.a(2), 8 * o);
    } else if (h > 0x3000) {
        m.set_w(3, uint32_t(o));
        m.set_w(2, uint32_t(6 * o));
        m.a(0) = addr24(m.a(1), 6 * o);
    } else {
        m.set_w(2, uint32_t(4 * o));
        m.a(0) = addr24(m.a(0), 4 * o);
    }
}

// The far list of a cell is used beyond a height-dependent distance; D7.w non-zero chooses it.
void choose_cell_list(Emu& m, int32_t h) {
    if (full_detail(m)) {
        m.set_w(7, 0);
        return;
    }
    if (m.u8(m.fp(kFarForced))) {
        m.set_w(7, 1);
        return;
    }
    if (m.fsw(kFarTest) == 0) {
        m.set_w(7, 0);
        return;
    }
    m.d(6) = 0;
    const uint32_t hs = alu68k::asr<4>(uint32_t(h), 8);
    int32_t t = sext_w(hs);
    if (t > 17) t = 17;
    m.d(3) = hs;
    m.set_w(3, uint32_t(2 * t));
    m.a(2) = g::far_distance;
    m.set_w(6, m.u16(addr24(g::far_distance, 2 * t)));
    if (!m.get(g::height_scale_off)) {
        scale_divisor(m);
        m.d(6) = alu68k::asr<4>(alu68k::mulu_w(m.d(6), m.d(7)), 8);
    }
    m.swap(6);
    m.d(7) = abs_l(m.d(0) + 0x800000);
    if (int32_t(m.d(6)) >= int32_t(m.d(7))) {
        const uint32_t e = abs_l(m.d(1) + 0x800000);
        m.d(7) = e;
        m.set_w(7, int32_t(m.d(6)) < int32_t(e) ? 1 : 0);
    }
}

void terrain_pass(Emu& m) {
    const bool fine = m.fsw(kPass) != 0;
    m.a(4) = m.get(g::outside_view) ? g::world_origin : obj::viewed_record(m) + obj::pos_x;
    const uint32_t pos = m.a(4) & 0xFFFFFF;
    m.d(2) = 0u - alu68k::ror<4>(m.u32(pos + 4) + 0x1000, 12);
    m.set_fw(kEyeWord, m.d(2));
    m.d(0) = alu68k::swap(m.u32(pos));
    m.d(1) = alu68k::swap(m.u32(pos + 8));
    m.set_w(3, m.d(0));
    m.set_w(4, m.d(1));
    m.set_w(2, uint32_t(m.fsw(kCellShift)));
    m.set_w(0, alu68k::lsr<2>(m.d(0), m.d(2) & 63));
    m.set_w(1, alu68k::lsr<2>(m.d(1), m.d(2) & 63));
    if (!fine) {
        m.set_w(0, m.d(0) + 4);
        m.set_w(1, m.d(1) + 4);
    }
    m.set_fw(kEyeCellX, m.d(0));
    m.set_fw(kEyeCellZ, m.d(1));
    const int32_t h = int32_t(m.fl(kEyeHeight));
    choose_visit_list(m, fine, h);

    for (;;) {
        m.pass();
        if (m.fsw(kStop) != 0) return;
        const uint32_t code = m.u8(m.a(0));
        m.a(0) += 1;
        m.set_w(2, alu68k::sext<1>(code));
        if (code == 0xFF) return;
        if (code & 0x80) {
            m.set_fw(kStop, uint32_t(m.fsw(kStop) + 1));
            m.d(2) &= 0xFFFF007F;
        }
        m.set_fw(kFarTest, 0);
        m.set_fw(kVertexShift, 0);
        m.w8(m.fp(kFarForced), 0);
        if (fine && !m.get(g::shot_sound_off)) {
            if (m.uw(2) == 4) {
                m.w8(m.fp(kFarForced), m.get(g::ground_table_flag));
                if (h > 0x400) {
                    if (h <= 0xC80) m.set_fw(kVertexShift, 1);
                } else {
                    m.set_fw(kVertexShift, 2);
                }
            } else if (h <= 0xC80) {
                m.set_fw(kVertexShift, 1);
                m.set_fw(kFarTest, 1);
            }
        }
        m.set_w(2, m.d(2) * 2);
        m.a(1) = m.a(2) = addr24(g::terrain_cell_steps, m.sw(2));
        m.set_w(3, alu68k::sext<1>(m.u8(m.a(1))));
        m.a(1) += 1;
        m.set_w(0, uint32_t(m.fsw(kEyeCellX)) + m.d(3));
        if (m.sw(0) < 0 || m.sw(0) > m.fsw(kLastX)) continue;
        m.set_w(3, alu68k::sext<1>(m.u8(m.a(1))));
        m.set_w(1, uint32_t(m.fsw(kEyeCellZ)) + m.d(3));
        if (m.sw(1) < 0 || m.sw(1) > m.fsw(kLastZ)) continue;

        m.a(1) = m.fl(kGridTable);
        m.set_w(0, m.d(0) * 2);
        m.set_w(1, alu68k::lsl<2>(m.d(1), fine ? 6 : 4));
        m.set_w(0, m.d(0) + m.d(1));
        m.a(3) = m.a(1);
        m.set_w(0, m.u16(addr24(m.a(1), m.sw(0))));
        if (m.sw(0) <= 0) {
            m.set(g::game_error, 64);
            m.call(g::error_wait_2f216);
            continue;
        }
        m.a(3) += uint32_t(m.sw(0));
        if (m.s16(m.a(3)) < 0 && !m.get(g::sea_colour_flag)) continue;

        // The offset from the eye to the cell's corner, in world units.
        const uint32_t cell_mask = fine ? 0xFFFFFF : 0xFFFFFFF;
        m.d(0) = 0u - (m.u32(m.a(4)) & cell_mask);
        m.d(1) = 0u - (m.u32(m.a(4) + 8) & cell_mask);
        m.set_w(3, alu68k::sext<1>(m.u8(m.a(2))));
        m.a(2) += 1;
        m.d(4) = m.u8(m.a(2));
        m.d(3) = alu68k::ror<4>(m.d(3), 8) & 0xFF000000;
        m.d(4) = alu68k::ror<4>(m.d(4), 8);
        if (!fine) {
            m.d(3) <<= 4;
            m.d(4) <<= 4;
        }
        m.d(0) += m.d(3);
        m.d(1) += m.d(4);

        choose_cell_list(m, h);

        if (fine) {
            m.d(1) = alu68k::ror<4>(m.d(1), 12);
            m.d(0) = alu68k::rol<4>(m.d(0), 4);
            m.set_w(0, m.uw(1));
        } else {
            m.swap(1);
            m.set_w(0, m.uw(1));
        }
        // MOVEM.L A0/A4,-(A7)
        m.a(7) -= 8;
        m.w32(m.a(7), m.a(0));
        m.w32(m.a(7) + 4, m.a(4));
        m.d(5) = m.u32(m.a(3));
        m.a(3) += 4;
        if (int32_t(m.d(5)) >= 0) {
            // The ground vector: the rotation of (0, -height, 0).
            m.d(2) = m.u32(m.a(4) + 4);
            m.d(2) = fine ? alu68k::ror<4>(m.d(2) + 0x1000, 12) : alu68k::swap(m.d(2));
            m.a(0) = g::view_matrix + 2;
            m.set_w(2, 0u - m.d(2));
            m.set_w(1, m.d(2));
            m.set_w(3, m.d(2));
            m.d(1) = alu68k::asr<4>(alu68k::muls_w(m.d(1), m.u16(g::view_matrix + 2)), 8);
            m.d(2) = alu68k::asr<4>(alu68k::muls_w(m.d(2), m.u16(g::view_matrix + 8)), 8);
            m.d(3) = alu68k::asr<4>(alu68k::muls_w(m.d(3), m.u16(g::view_matrix + 14)), 8);
            m.set_fw(kGroundX, m.d(1));
            m.set_fw(kGroundY, m.d(2));
            m.set_fw(kGroundZ, m.d(3));
            if (m.uw(7)) m.a(3) = m.d(5);
            draw_cell_list(h);
        }
        m.a(0) = m.u32(m.a(7));
        m.a(4) = m.u32(m.a(7) + 4);
        m.a(7) += 8;
    }
}

// The terrain pass of a frame: the coarse pass when the eye is high, then the fine pass.
void terrain_3f284() {
    Emu m;
    // LINK A6,#-70
    m.push32(m.a(6));
    m.a(6) = m.a(7);
    m.a(7) = m.a(6) - 70;
    m.set(g::low_ground_list, 0);
    m.w16(g::polygon_buffer, 0);
    const bool sea = m.get(g::sea_colour_flag) != 0;
    m.set_w(0, sea ? 15 : 2);
    m.set_w(1, sea ? 0xFFFF : 2);
    m.set_w(2, 0);
    m.set_w(3, 0);
    m.w16(g::draw_state, m.d(0));
    m.w16(g::draw_state + 2, m.d(1));
    m.w16(g::draw_state + 4, m.d(2));
    m.w16(g::draw_state + 6, m.d(3));
    m.d(0) = 0u - m.get(g::eye_offset_vertical);
    // Heights above $7FFF0 are never scaled: the product would not fit the word.
    if (!m.get(g::height_scale_off) && int32_t(m.d(0)) <= 0x7FFF0) {
        m.d(0) = alu68k::asr<4>(m.d(0), 4);
        scale_divisor(m);
        m.d(0) = alu68k::asr<4>(alu68k::mulu_w(m.d(0), m.d(7)), 4);
    }
    m.set_fl(kEyeHeight, m.d(0));
    const int32_t h = int32_t(m.d(0));
    auto pass = [&](bool fine, uint32_t ret) {
        m.w16(g::draw_colour, 6);
        m.push32(ret);
        m.set_fw(kPass, fine ? 1 : 0);
        m.set_fw(kStop, 0);
        m.set_fl(kGridTable, fine ? g::terrain_fine_grid : g::terrain_coarse_grid);
        m.set_fw(kCellShift, fine ? 8 : 12);
        m.set_fw(kLastX, fine ? 31 : 7);
        m.set_fw(kLastZ, fine ? 31 : 7);
        terrain_pass(m);
    };
    if (h > 0x3F8) {
        pass(false, g::coarse_pass_return);
        m.a(7) += 4;
    }
    pass(true, g::fine_pass_return);
    // UNLK A6
    m.a(7) = m.a(6);
    m.a(6) = m.pop32();
}

}  // namespace

VORN_NATIVE_ASM(g::terrain_3f284, terrain_3f284, kReturnsValue);

}  // namespace native
