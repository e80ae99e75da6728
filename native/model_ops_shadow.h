#pragma once
// The model byte-code's ground shadow: the object's model-space polygons at the ground height,
// rotated by the view matrix and filled in colour 0.
//
//   native::Emu m;
//   model::op_33936(m);   // the skip result, or the end of the list
#include <cstdint>

#include "native/alu68k.h"
#include "native/game.h"
#include "native/model_ops.h"
#include "native/records.h"
#include "native/render_frame.h"

namespace native::model {

// One matrix row times (x, y, z), the products summed and shifted right by 8.
template <Access M>
inline uint32_t shadow_row(M& m, int x, int y, int z) {
    const uint32_t r0 = m.u16(m.a(5)), r1 = m.u16(m.a(5) + 2), r2 = m.u16(m.a(5) + 4);
    m.a(5) += 6;
    m.d(x) = alu68k::muls_w(m.d(x), r0);
    m.d(y) = alu68k::muls_w(m.d(y), r1);
    m.d(z) = alu68k::muls_w(m.d(z), r2);
    m.d(z) = m.d(z) + m.d(x) + m.d(y);
    m.d(z) = alu68k::asr<4>(m.d(z), 8);
    return m.d(z);
}

// The ground shadow: polygons of the object's model-space vertices at the ground height, rotated
// by the view matrix and filled in colour 0; the skip result or the end of the list.
template <Access M>
inline void op_33936(M& m) {
    // Whether a shadow is drawn at all.
    m.d(0) = m.get(g::camera_y);
    m.a(4) = obj::current_record(m);
    m.set_b(3, m.u8(m.a(4) + obj::flags4));
    m.set_b(7, m.d(3) & 0xC0);
    if (m.ub(7) != 0 && m.ub(7) != 0xC0) return skip_one(m);
    m.set_b(3, m.d(3) & 0x40);
    if (m.ub(3)) {
        m.set_w(7, 0u - m.u16(m.a(4) + obj::clearance));
        m.d(7) = m.sw(7) << 8;
        if (alu68k::as_signed(m.d(0)) >= alu68k::as_signed(m.d(7))) return skip_one(m);
        m.d(0) -= m.d(7);
        m.set_w(3, m.get(g::unit_shift));
        m.d(0) = alu68k::asr<4>(m.d(0), m.d(3));  // a count of 32..63 leaves the sign
        m.set_fl(144, m.d(0));
    } else {
        m.set_fl(144, m.fl(slot::kCameraY));
    }
    const int32_t height = alu68k::as_signed(m.d(0));
    if (height < -0x100000) return m.end_list();
    const uint32_t mode = m.get(g::heading_indicator);  // 0, 1 and 2 restrict the shadows
    if (m.get(g::outside_view) == 0 && mode <= 2) {
        m.set_w(7, m.u16(g::current_object_number));
        if (m.sw(7) == m.get(g::view_object_number)) {
            if (mode == 0) return skip_one(m);
            m.d(2) = uint32_t(-8192);
            if (height < -8192) return skip_one(m);
        } else {
            const uint32_t kind = m.u8(m.a(4) + obj::kind);
            if (kind != 48 && height < -0x10000 && kind != 20) {
                if (mode < 2) return skip_one(m);
                m.d(2) = uint32_t(-0xA0000);
                if (height < -0xA0000) return skip_one(m);
            }
        }
    }
    push_a1_a5(m);
    m.set_w(0, next16(m));
    m.d(0) = m.sw(0) << 8;
    if (alu68k::as_signed(m.d(0)) < m.s32(m.a(4) + obj::pos_y)) {
        pop_a1_a5(m);
        return skip_one(m);
    }

    // The shadow's offset in the view's units.
    m.a(4) += obj::model_state;
    m.set_fw(2, m.get(g::unit_shift));
    m.d(2) = m.d(0);
    m.d(0) = 0u - m.d(0);
    m.swap(0);
    m.d(0) = m.sw(0);
    m.d(0) = alu68k::asr<4>(m.d(0), 5);
    const bool coarser = m.fsw(2) < m.sw(0);
    m.set_w(0, m.d(0) - m.fw(2));
    if (coarser) {
        m.set_fw(2, m.fw(2) + m.d(0));
        m.d(1) = alu68k::asr<4>(m.fl(slot::kCameraX), m.d(0));
        m.d(3) = alu68k::asr<4>(m.fl(slot::kCameraZ), m.d(0));
        m.set_w(0, m.fw(2));
        m.d(2) = alu68k::asr<4>(m.d(2), m.d(0));
        m.set_fl(148, m.d(1));
        m.set_fl(144, m.d(2));
        m.set_fl(140, m.d(3));
    } else {
        m.set_w(0, 0);
        m.set_fl(148, m.fl(slot::kCameraX));
        m.set_fl(140, m.fl(slot::kCameraZ));
    }
    m.d(1) = m.fl(148);
    m.d(2) = m.fl(144);
    m.d(3) = m.fl(140);
    m.d(4) = alu68k::asr<4>(m.get(g::object_eye_lx), m.d(0));
    m.d(5) = alu68k::asr<4>(m.get(g::object_eye_lz), m.d(0));
    m.d(1) += m.d(4);
    m.d(3) += m.d(5);
    m.d(7) = 8;
    m.set_w(7, 8 - m.fw(slot::kResidual));
    for (int r = 1; r <= 3; ++r) m.d(r) = alu68k::asr<4>(m.d(r), m.d(7));
    m.set_fw(20, m.d(1));
    m.set_fw(18, m.d(2));
    m.set_fw(16, m.d(3));
    m.w16(g::draw_colour, 0);
    m.w16(g::polygon_buffer, 0);

    // The polygons, each drawn unless its plan is turned away, while the next threshold word
    // is at least the record's long +16.
    for (;;) {
        m.pass();
        bool turned_away = false;
        if (m.u16(m.a(2) + 2) == 0) {
            movemw(m, m.a(2) + 4, 1, 3);
            const uint32_t pa = plus_w(m.a(4), m.d(1)), pb = plus_w(m.a(4), m.d(2)), pc = plus_w(m.a(4), m.d(3));
            const uint32_t xa = m.u16(pa), za = m.u16(pa + 4);
            m.set_w(5, m.u16(pb) - xa);
            m.set_w(6, m.u16(pc) - xa);
            m.set_w(1, m.u16(pb + 4) - za);
            m.set_w(3, m.u16(pc + 4) - za);
            m.d(6) = alu68k::muls_w(m.d(6), m.d(1));
            m.d(3) = alu68k::muls_w(m.d(3), m.d(5));
            m.d(6) -= m.d(3);
            m.d(6) = alu68k::asr<4>(m.d(6), 8);
            turned_away = alu68k::as_signed(m.d(6)) < 0;
        }
        if (turned_away) {
            m.set_w(7, next16(m));
            m.set_w(7, 2 * m.d(7) + 2);
            m.a(2) += m.sw(7);
        } else {
            m.set_w(7, next16(m));
            m.a(2) += 2;
            m.w16(g::polygon_buffer + 2, m.d(7));
            m.a(0) = g::polygon_vertices;
            m.set_fw(14, m.d(7));  // the vertex counter
            do {
                const uint32_t off = next16(m);
                m.set_w(7, off);
                m.set_w(5, m.fw(slot::kVertexShift));
                const uint32_t v = plus_w(m.a(4), off);
                m.set_w(2, alu68k::asr<2>(m.u16(v), m.d(5)));
                m.set_w(4, alu68k::asr<2>(m.u16(v + 4), m.d(5)));
                m.set_w(2, m.d(2) + m.fw(20));
                m.set_w(3, m.fw(18));
                m.set_w(4, m.d(4) + m.fw(16));
                m.a(5) = g::view_matrix;
                for (int row = 0; row < 2; ++row) {
                    m.set_w(5, m.d(2));
                    m.set_w(6, m.d(3));
                    m.set_w(7, m.d(4));
                    m.w16(m.a(0), shadow_row(m, 5, 6, 7));
                    m.a(0) += 2;
                }
                m.w16(m.a(0), shadow_row(m, 2, 3, 4));
                m.a(0) += 2;
            } while (count_down(m, 14));
            push_regs(m, {2, 4});
            m.call(g::polygon_38c0a);
            pop_regs(m, {2, 4});
        }
        m.set_w(0, next16(m));
        if (m.d(0) & 0x8000) break;
        m.d(0) = m.sw(0);
        m.a(5) = m.a(4) - 148;
        if (alu68k::as_signed(m.d(0)) < m.s32(m.a(5))) break;
    }
    pop_a1_a5(m);
    skip_one(m);
}

}  // namespace native::model
