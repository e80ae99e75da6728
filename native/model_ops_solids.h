#pragma once
// The model byte-code's viewer-dependent solids and line sets: an eye-facing triangle and the
// faces of a box chosen by the viewer's quadrant, and lines drawn after a facing test that only
// feeds the renderer's counters.
//
//   native::Emu m;
//   model::op_33d22(m);   // the eye-facing triangle, or the end of the list
#include <cstdint>
#include <initializer_list>

#include "native/alu68k.h"
#include "native/game.h"
#include "native/model_ops.h"

namespace native::model {

// Whether the reference vertex V1 lies inside the view pyramid (|x| <= z, |y| <= z).
template <Access M>
inline bool in_pyramid(M& m) {
    movemw(m, g::screen_vertices + 6, 1, 3);
    const int32_t z = m.sw(3);
    if (z < m.sw(1)) return false;
    m.set_w(1, 0u - m.d(1));
    if (z < m.sw(1)) return false;
    if (z < m.sw(2)) return false;
    m.set_w(2, 0u - m.d(2));
    return z >= m.sw(2);
}

// The viewer's (D6, D7) and the object's (D2, D3) horizontal positions in the same units.
template <Access M>
inline void view_delta(M& m) {
    m.set_w(6, 0u - m.u16(g::eye_offset));
    m.set_w(7, 0u - m.get(g::eye_offset_z));
    m.set_w(2, m.get(g::object_eye_x));
    m.set_w(3, m.get(g::object_eye_z));
    m.set_w(5, m.get(g::unit_shift));
    m.set_w(2, alu68k::lsl<2>(m.d(2), m.d(5)));
    m.set_w(3, alu68k::lsl<2>(m.d(3), m.d(5)));
}

// dx, dz to magnitudes in D6, D7; the colour word from the operand long in D0 (its high word,
// swapped down, unless |dx| < |dz|). Returns true for the same-sign quadrants.
template <Access M>
inline bool quadrant_colour(M& m) {
    m.set_w(6, m.d(6) - m.d(2));
    m.set_w(7, m.d(7) - m.d(3));
    const bool xneg = (m.d(6) & 0x8000) != 0, zneg = (m.d(7) & 0x8000) != 0;
    if (xneg) m.set_w(6, 0u - m.d(6));
    if (zneg) m.set_w(7, 0u - m.d(7));
    if (!(m.sw(6) < m.sw(7))) m.swap(0);
    return xneg == zneg;
}

// Eye-facing triangle.
template <Access M>
inline void op_33d22(M& m) {
    m.d(0) = m.u32(m.a(2));
    m.a(2) += 4;
    m.a(3) = g::screen_vertices;
    if (!in_pyramid(m)) return m.end_list();
    m.w32(g::polygon_buffer, 3);
    m.a(0) = g::polygon_vertices;
    view_delta(m);
    const bool same = quadrant_colour(m);
    m.set_w(7, m.d(0));
    const uint32_t pick[3] = {0, same ? 6u : 12u, same ? 24u : 18u};
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t v = g::screen_vertices + pick[i];
        m.w32(m.a(0) + 6 * i, m.u32(v));
        m.w16(m.a(0) + 6 * i + 4, m.u16(v + 4));
    }
    m.a(0) += 18;
    m.w16(g::draw_colour, m.d(7));
    draw_saving_a1_a2_a5(m, g::polygon_38c0a);
}

// Box faces: one, or two when camera_class is set, chosen by the viewer's quadrant.
template <Access M>
inline void op_33b60(M& m) {
    m.set_fw(slot::kOpResult, 0);
    m.d(0) = m.u32(m.a(2));
    m.a(2) += 4;
    m.set_fw(94, next16(m));
    m.a(3) = g::screen_vertices;
    if (!in_pyramid(m)) return m.end_list();
    push_a1_a2_a5(m);
    m.w32(g::polygon_buffer, 4);
    m.a(0) = g::polygon_vertices;
    view_delta(m);
    const bool same = quadrant_colour(m);
    m.w16(g::draw_colour, m.d(0));
    load9(m, g::screen_vertices);  // V0 in D0-D2, V1 in D3-D5, V2 in D6, D7, A4
    m.a(3) = g::screen_vertices + 18;
    const uint32_t v0 = g::screen_vertices, v1 = v0 + 6, v2 = v0 + 12, v3 = v0 + 18;
    constexpr uint32_t c0 = g::polygon_vertices, c1 = c0 + 6, c2 = c0 + 12, c3 = c0 + 18;
    // Corners built in D0-D2: the base vertex, plus and minus vertices.
    auto corner = [&](uint32_t dest, uint32_t base, std::initializer_list<uint32_t> plus,
                      std::initializer_list<uint32_t> minus) {
        vld(m, base, kD012);
        for (uint32_t p : plus) vaddm(m, kD012, p);
        for (uint32_t q : minus) vsubm(m, kD012, q);
        vst(m, dest, kD012);
    };
    if (same) {
        corner(c0, v2, {}, {});
        corner(c1, v3, {}, {});
        corner(c2, v3, {v0}, {v1});
        corner(c3, v2, {v0}, {v1});
    } else {
        corner(c0, v0, {}, {});
        corner(c1, v1, {}, {});
        corner(c2, v3, {v2}, {v1});
        corner(c3, v3, {v2, v0}, {v1, v1});
    }
    m.call(g::polygon_38c0a);
    or_result(m);
    m.w16(g::draw_colour, m.fw(94));
    if (m.get(g::camera_class) != 0) {
        m.a(0) = g::polygon_vertices;
        m.a(3) = g::screen_vertices;
        if (same) {
            corner(c0, v0, {}, {});
            corner(c1, v2, {v0}, {v1});
            corner(c2, v2, {v3, v0}, {v1, v1});
            corner(c3, v3, {v0}, {v1});
        } else {
            // The first corner stays; the first face's fourth moves up to the third.
            vld(m, c3, kD012);
            vst(m, c2, kD012);
            vsubm(m, kD012, v2);
            vaddm(m, kD012, v1);
            vst(m, c3, kD012);
            corner(c1, v0, {v2}, {v1});
        }
        m.call(g::polygon_38c0a);
        or_result(m);
    }
    pop_a1_a2_a5(m);
    ret_fp126(m);
}

// A facing test that only feeds the counters, then n lines drawn where both ends' z words AND
// to 0.
template <Access M>
inline void op_33de6(M& m) {
    push_a1_a5(m);
    m.a(0) = g::polygon_vertices;
    m.a(3) = g::screen_vertices;
    for (int i = 0; i < 3; ++i) {
        m.set_w(1, next16(m));
        m.a(4) = plus_w(m.a(3), m.d(1));
        m.w32(m.a(0), m.u32(m.a(4)));
        m.a(0) += 4;
        m.a(4) += 4;
        m.w16(m.a(0), m.u16(m.a(4)));
        if (i < 2) m.a(0) += 2;
    }
    m.set_fw(50, m.fw(50) + 1);
    m.a(3) = m.u32(m.a(2));
    m.a(2) += 4;
    m.set_w(7, m.a(3));
    m.call(g::op_test_32ad2);
    if (m.z()) m.set_fw(52, m.fw(52) + 1);
    m.w16(g::draw_colour, next16(m));
    m.set_fw(10, next16(m));  // the line count
    m.a(3) = g::screen_vertices;
    for (;;) {
        m.pass();
        m.set_fw(10, m.fw(10) - 1);
        if (m.fw(10) & 0x8000) break;
        m.d(6) = 0xFFFFFFFFu;
        m.a(0) = g::line_buffer;
        for (int i = 0; i < 2; ++i) {
            m.set_w(1, next16(m));
            m.a(4) = plus_w(m.a(3), m.d(1));
            and_d6(m, copy_vertex(m));
        }
        if (m.uw(6) == 0) draw_saving_a2(m, g::line_43a56);
    }
    pop_a1_a5(m);
    skip_one(m);
}

}  // namespace native::model
