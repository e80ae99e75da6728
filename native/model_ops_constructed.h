#pragma once
// The model byte-code's constructed quads and viewer-side triangles: quads whose fourth corner is
// made from stored vertices, and triangles whose base corners follow the viewer's side of a
// plan edge of the mesh.
//
//   native::Emu m;
//   model::op_34b2a(m);   // the quad V(b), V(c), V(d), V(d) - (V(a+6) - V(a))
#include <cstdint>

#include "native/alu68k.h"
#include "native/game.h"
#include "native/model_ops.h"

namespace native::model {

// The vertex at A3 + off to A0 (long, then z); A0 += 6; returns the z word.
template <Access M>
inline uint32_t copy_indexed(M& m, uint32_t off) {
    const uint32_t v = plus_w(m.a(3), off);
    m.w32(m.a(0), m.u32(v));
    const uint32_t z = m.u16(v + 4);
    m.w16(m.a(0) + 4, z);
    m.a(0) += 6;
    return z;
}
// Quad of V(b), V(c), V(d) and V(d) - (V(a+6) - V(a)).
template <Access M>
inline void op_34b2a(M& m) {
    m.w16(g::draw_colour, next16(m));
    movemw(m, m.a(2), 0, 3);
    m.d(7) = m.s16(m.a(2) + 6);
    m.a(2) += 8;
    m.a(3) = g::screen_vertices;
    buffer_head(m, 4);
    m.set_w(6, copy_indexed(m, m.d(1)));
    and_d6(m, copy_indexed(m, m.d(2)));
    and_d6(m, copy_indexed(m, m.d(7)));
    movemw(m, plus_w(m.a(3), m.d(0)), 0, 6);
    vsub(m, kD345, kD012);
    movemw(m, plus_w(m.a(3), m.d(7)), 0, 3);
    vsub(m, kD012, kD345);
    mstore(m, m.a(0), {0, 1, 2});
    and_d6(m, m.d(2));
    if (d6_behind(m)) return m.go_on();
    draw_saving_a1_a2_a5(m, g::polygon_38c0a);
}

// Quad V(p), V(p) - E, V(r) - E, V(r), E = V(q+6) - V(q).
template <Access M>
inline void op_34b9e(M& m) {
    m.w16(g::draw_colour, next16(m));
    m.set_w(7, next16(m));
    m.a(3) = g::screen_vertices;
    buffer_head(m, 4);
    m.set_w(6, copy_indexed(m, m.d(7)));
    m.set_w(0, next16(m));
    movemw(m, plus_w(m.a(3), m.d(0)), 0, 6);
    vsub(m, kD345, kD012);
    movemw(m, plus_w(m.a(3), m.d(7)), 0, 3);
    vsub(m, kD012, kD345);
    st3(m);
    and_d6(m, m.d(2));
    m.set_w(7, next16(m));
    movemw(m, plus_w(m.a(3), m.d(7)), 0, 3);
    vsub(m, kD012, kD345);
    st3(m);
    and_d6(m, m.d(2));
    and_d6(m, copy_indexed(m, m.d(7)));
    m.a(0) -= 2;
    if (d6_behind(m)) return m.go_on();
    draw_saving_a1_a2_a5(m, g::polygon_38c0a);
}

// The eye test of the two quads below: the eye 128 or less below the object.
template <Access M>
inline bool eye_near(M& m) {
    return m.get(g::eye_offset_vertical) >= -128;
}

// Quad V0, V1, V2, V2 - (V1 - V0) of three consecutive vertices.
template <Access M>
inline void op_34c1c(M& m) {
    m.w16(g::draw_colour, next16(m));
    m.a(3) = plus_w(g::screen_vertices, next16(m));
    if (!eye_near(m)) return m.go_on();
    buffer_head(m, 4);
    movemw(m, m.a(3), 2, 6);
    m.a(3) += 12;
    mstore(m, m.a(0), {2, 3, 4, 5, 6, 7});
    m.a(0) += 12;
    vsub(m, kD567, kD234);
    movemw(m, m.a(3), 2, 3);
    mstore(m, m.a(0), {2, 3, 4});
    m.a(0) += 6;
    vsub(m, kD234, kD567);
    mstore(m, m.a(0), {2, 3, 4});
    m.set_w(
        7, m.d(4) & m.u16(g::polygon_vertices + 4) & m.u16(g::polygon_vertices + 10) & m.u16(g::polygon_vertices + 16));
    if (m.d(7) & 0x8000) return m.go_on();
    draw_saving_a1_a2_a5(m, g::polygon_38c0a);
}

// Quad W, W + F, W + F + G, W + G with F = V1 - V0, G = V2 - V1 and W the vertex 18 on.
template <Access M>
inline void op_34c8c(M& m) {
    m.w16(g::draw_colour, next16(m));
    m.a(3) = plus_w(g::screen_vertices, next16(m));
    if (!eye_near(m)) return m.go_on();
    push_a1_a2_a5(m);
    buffer_head(m, 4);
    movemw(m, m.a(3), 2, 6);
    vsub(m, kD567, kD234);
    m.a(1) = m.sw(5);
    m.a(4) = m.sw(6);
    m.a(5) = m.sw(7);
    movemw(m, m.a(3) + 18, 0, 3);
    st3(m);
    vadd(m, kD012, kD567);
    st3(m);
    m.a(2) = m.sw(2);
    movemw(m, m.a(3) + 6, 2, 6);
    vsub(m, kD567, kD234);
    m.set_w(2, m.a(2));
    vadd(m, kD012, kD567);
    st3(m);
    m.set_w(0, m.d(0) - m.a(1));
    m.set_w(1, m.d(1) - m.a(4));
    m.set_w(2, m.d(2) - m.a(5));
    mstore(m, m.a(0), {0, 1, 2});
    m.set_w(
        7, m.u16(g::polygon_vertices + 4) & m.u16(g::polygon_vertices + 10) & m.u16(g::polygon_vertices + 16) & m.d(2));
    if (m.d(7) & 0x8000) {
        pop_a1_a2_a5(m);
        return m.go_on();
    }
    m.call(g::polygon_38c0a);
    pop_a1_a2_a5(m);
}

// Which side of a plan edge of the mesh (A4) the viewer is on: leaves the two products in D3
// and D4 whose sum's sign tells it, and the second plan offset (with its flag bit 15) in D6.w.
template <Access M>
inline void facing_setup(M& m) {
    const uint32_t a = m.a(4);
    m.set_w(0, next16(m));
    m.set_w(1, m.u16(plus_w(a, m.d(0)) + 10));
    m.set_w(2, m.u16(plus_w(a, m.d(0)) + 14));
    m.set_w(3, m.d(1));
    m.set_w(4, m.d(2));
    m.set_w(0, next16(m));
    m.set_w(6, m.d(0));
    m.set_w(0, m.d(0) & 0x7FFF);
    m.set_w(1, m.d(1) - m.u16(plus_w(a, m.d(0)) + 10));
    m.set_w(2, m.d(2) - m.u16(plus_w(a, m.d(0)) + 14));
    m.set_b(7, m.u8(a + 6));
    m.set_w(7, m.d(7) & 15);
    m.set_w(3, alu68k::asr<2>(m.d(3), m.d(7)));
    m.set_w(4, alu68k::asr<2>(m.d(4), m.d(7)));
    m.set_w(3, m.d(3) + m.get(g::object_eye_x));
    m.set_w(4, m.d(4) + m.get(g::object_eye_z));
    m.set_w(7, m.get(g::unit_shift));
    m.set_w(3, alu68k::lsl<2>(m.d(3), m.d(7)));
    m.set_w(4, alu68k::lsl<2>(m.d(4), m.d(7)));
    m.set_w(3, m.d(3) + m.u16(g::eye_offset));
    m.set_w(4, m.d(4) + m.get(g::eye_offset_z));
    m.d(3) = alu68k::muls_w(m.d(3), m.d(1));
    m.d(4) = alu68k::muls_w(m.d(4), m.d(2));
}

// Triangle of an apex and two corners of a base chosen by the viewer's side of a plan edge.
template <Access M>
inline void op_34d2a(M& m) {
    m.a(3) = g::screen_vertices;
    m.w16(g::polygon_buffer + 2, 3);
    m.a(0) = g::polygon_vertices;
    m.w16(g::draw_colour, next16(m));
    m.a(4) = m.get(g::model_mesh);
    facing_setup(m);
    m.set_w(0, next16(m));
    copy_indexed(m, m.d(0));
    m.a(3) = plus_w(m.a(3), next16(m));
    push_a1_a2_a5(m);
    m.d(4) += m.d(3);
    const bool neg = alu68k::as_signed(m.d(4)) < 0, flag = (m.d(6) & 0x8000) != 0;
    if (neg != flag) {
        movemw(m, m.a(3), 2, 6);
        m.a(3) += 12;
        mstore(m, m.a(0), {5, 6, 7});
        m.a(0) += 6;
        vsub(m, kD567, kD234);
        movemw(m, m.a(3), 2, 3);
        vsub(m, kD234, kD567);
        mstore(m, m.a(0), {2, 3, 4});
        m.set_w(4, m.d(4) & m.u16(g::polygon_vertices + 4) & m.u16(g::polygon_vertices + 10));
        if (m.d(4) & 0x8000) {
            pop_a1_a2_a5(m);
            return m.go_on();
        }
    } else {
        copy_indexed(m, 0);
        copy_indexed(m, 12);
        m.a(0) -= 2;
        m.set_w(7, m.u16(g::polygon_vertices + 4) & m.u16(g::polygon_vertices + 10) & m.u16(g::polygon_vertices + 16));
        if (m.d(7) & 0x8000) {
            pop_a1_a2_a5(m);
            return m.go_on();
        }
    }
    m.call(g::polygon_38c0a);
    pop_a1_a2_a5(m);
}

// Triangle R - (Q - P) and two corners from the base S, T, X, U chosen by the viewer's side.
template <Access M>
inline void op_34e16(M& m) {
    m.a(3) = g::screen_vertices;
    m.w16(g::polygon_buffer + 2, 3);
    m.a(0) = g::polygon_vertices;
    m.w16(g::draw_colour, next16(m));
    m.set_w(0, next16(m));
    movemw(m, plus_w(m.a(3), m.d(0)), 2, 6);
    vsub(m, kD567, kD234);
    m.swap(6);
    m.swap(7);
    m.a(4) = m.get(g::model_mesh);
    facing_setup(m);
    m.d(4) += m.d(3);
    m.swap(6);
    m.swap(7);
    m.set_w(0, next16(m));
    movemw(m, plus_w(m.a(3), m.d(0)), 1, 3);
    vsub(m, kD123, kD567);
    mstore(m, m.a(0), {1, 2, 3});
    m.a(0) += 6;
    m.a(3) = plus_w(m.a(3), next16(m));
    push_a1_a2_a5(m);
    const bool neg = alu68k::as_signed(m.d(4)) < 0, flag = alu68k::as_signed(m.d(6)) < 0;
    if (neg != flag) {
        // T - S kept in A1, A4, A5; corners U + (T - S) and U + (X - T).
        movemw(m, m.a(3), 0, 6);
        vsub(m, kD345, kD012);
        m.a(1) = m.sw(3);
        m.a(4) = m.sw(4);
        m.a(5) = m.sw(5);
        movemw(m, m.a(3) + 18, 0, 3);
        vadd(m, kD012, kD345);
        st3(m);
        movemw(m, m.a(3) + 18, 0, 3);
        add_words(m, m.a(3) + 12, 0);
        sub_words(m, m.a(3) + 6, 0);
    } else {
        // Corners U and U + (T - S) + (X - T).
        movemw(m, m.a(3) + 18, 0, 3);
        st3(m);
        add_words(m, m.a(3) + 6, 0);
        sub_words(m, m.a(3), 0);
        add_words(m, m.a(3) + 12, 0);
        sub_words(m, m.a(3) + 6, 0);
    }
    mstore(m, m.a(0), {0, 1, 2});
    m.set_w(2, m.d(2) & m.u16(g::polygon_vertices + 4) & m.u16(g::polygon_vertices + 10));
    if (m.d(2) & 0x8000) {
        pop_a1_a2_a5(m);
        return m.go_on();
    }
    m.call(g::polygon_38c0a);
    pop_a1_a2_a5(m);
}

}  // namespace native::model
