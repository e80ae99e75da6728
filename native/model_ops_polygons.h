#pragma once
// The model byte-code's polygon, facing-tested polygon and point handlers: polygons by vertex
// list or of consecutive vertices, parallelograms, faces drawn after the game's facing test and
// points through the projection entries.
//
//   native::Emu m;
//   model::op_32ffa(m);   // a polygon by a list of vertex offsets into screen_vertices
#include <cstdint>

#include "native/alu68k.h"
#include "native/game.h"
#include "native/model_ops.h"

namespace native::model {

// Polygon by vertex list.
template <Access M>
inline void op_32ffa(M& m) {
    m.set_w(7, next16(m));
    m.a(3) = g::screen_vertices;
    buffer_head(m, m.d(7));
    m.set_w(7, m.d(7) - 3);
    m.set_w(6, copy_at(m, next16(m)));
    and_d6(m, copy_at(m, next16(m)));
    // A count loop tested on the sign (not DBF): n below 3 still copies a third vertex and stops.
    do {
        and_d6(m, copy_at(m, next16(m)));
        m.set_w(7, m.d(7) - 1);
    } while (!(m.d(7) & 0x8000));
    m.w16(g::draw_colour, next16(m));
    if (d6_behind(m)) return m.go_on();
    draw_saving_a2(m, g::polygon_38c0a);
}

// Consecutive vertices from A3 into the buffer: the first sets D6.w, the others AND into it.
template <Access M>
inline void copy_run(M& m, bool first) {
    m.a(4) = m.a(3);
    const uint32_t z = copy_vertex(m);
    m.a(3) += 6;
    if (first) m.set_w(6, z);
    else and_d6(m, z);
}

// Polygon of the first n vertices.
template <Access M>
inline void op_33052(M& m) {
    m.set_w(7, next16(m));
    m.a(3) = g::screen_vertices;
    buffer_head(m, m.d(7));
    m.set_w(7, m.d(7) - 4);
    copy_run(m, true);
    copy_run(m, false);
    copy_run(m, false);
    do copy_run(m, false);
    while (dbf(m, 7));
    m.w16(g::draw_colour, next16(m));
    if (d6_behind(m)) return m.go_on();
    draw_saving_a2(m, g::polygon_38c0a);
}

// Outline polygon of consecutive vertices: n + 1 are copied under the count n, as the game does.
template <Access M>
inline void op_3309e(M& m) {
    m.set_w(7, next16(m));
    m.a(0) = g::polygon_buffer;
    m.w16(m.a(0), 0);
    m.a(0) += 2;
    m.a(3) = plus_w(g::screen_vertices, next16(m));
    m.w16(m.a(0), m.d(7));
    m.a(0) += 2;
    m.set_w(7, m.d(7) - 3);
    copy_run(m, true);
    copy_run(m, false);
    copy_run(m, false);
    do copy_run(m, false);
    while (dbf(m, 7));
    if (d6_behind(m)) return m.go_on();
    m.w16(g::draw_colour, 7);
    m.set_w(1, 3);
    m.set_w(2, 3);
    m.w16(g::draw_state, 3);
    m.w16(g::draw_state + 2, 3);
    draw_saving_a2(m, g::polygon_38c0a);
    m.set_w(2, 0xFFFF);
    m.set_w(1, 15);
    m.w16(g::draw_state, 15);
    m.w16(g::draw_state + 2, 0xFFFF);
}

// Parallelogram of three consecutive vertices, the fourth made as V2 - V1 + V0.
template <Access M>
inline void quad_345e8(M& m) {
    m.set_w(3, 0);
    mstore(m, g::draw_state, {0, 1, 2, 3});
    m.w16(g::draw_colour, next16(m));
    m.a(3) = plus_w(g::screen_vertices, next16(m));
    push_a1_a2_a5(m);
    m.a(0) = g::polygon_buffer;
    m.w32(m.a(0), 4);
    m.a(0) += 4;
    movemw(m, m.a(3), 2, 6);
    m.a(3) += 12;
    mstore(m, m.a(0), {2, 3, 4, 5, 6, 7});
    m.a(0) += 12;
    m.set_w(0, m.d(4) & m.d(7));
    vsub(m, kD567, kD234);
    movemw(m, m.a(3), 2, 3);
    m.set_w(0, m.d(0) & m.d(4));
    mstore(m, m.a(0), {2, 3, 4});
    vsub(m, kD234, kD567);
    m.a(0) += 6;
    m.set_w(0, m.d(0) & m.d(4));
    if (m.d(0) & 0x8000) {
        pop_a1_a2_a5(m);
        return m.go_on();
    }
    mstore(m, m.a(0), {2, 3, 4});
    m.call(g::polygon_38c0c);
    pop_a1_a2_a5(m);
}
// Parallelogram drawn with the state (8, 8, 0, 0).
template <Access M>
inline void op_345de(M& m) {
    m.set_w(0, 8);
    m.set_w(1, 8);
    m.set_w(2, 0);
    quad_345e8(m);
}
// Parallelogram drawn with the state (2, 0, 2, 0).
template <Access M>
inline void op_345d0(M& m) {
    m.set_w(0, 2);
    m.set_w(1, 0);
    m.set_w(2, 2);
    quad_345e8(m);
}

// Facing test, colour choice and fill of the polygon in the buffer.
template <Access M>
inline void tail_3383e(M& m) {
    const uint32_t w = next16(m);
    m.a(3) = sext<2>(w);
    m.set_w(7, w);
    uint32_t colour = w;
    if (!(w & 0x8000)) {
        m.set_fw(50, m.fw(50) + 1);
        m.call(g::op_test_32ad2);
        if (m.z()) {
            m.set_fw(52, m.fw(52) + 1);
            m.set_w(7, m.a(3));
            m.set_w(1, m.a(3) & 0x4000);
            if (m.uw(1)) m.a(2) += 2;
            colour = m.d(7);
        } else {
            m.set_w(1, m.a(3) & 0x4000);
            if (!m.uw(1)) return m.end_list();
            m.set_w(7, next16(m));
            colour = m.d(7);
        }
    }
    m.w16(g::draw_colour, colour);
    draw_saving_a1_a2_a5(m, g::polygon_38c0a);
}

// Facing-tested parallelogram.
template <Access M>
inline void op_33792(M& m) {
    m.a(3) = g::screen_vertices;
    m.a(0) = g::polygon_buffer;
    m.w32(m.a(0), 4);
    m.a(0) += 4;
    movemw(m, m.a(2), 1, 3);
    m.a(2) += 6;
    for (int i = 1; i <= 3; ++i) {
        m.a(4) = plus_w(m.a(3), m.d(i));
        copy_vertex(m);
    }
    movemw(m, g::polygon_vertices, 2, 6);
    m.set_w(0, m.d(4) & m.d(7));
    vsub(m, kD567, kD234);
    movemw(m, m.a(0) - 6, 2, 3);
    const uint32_t z2 = m.d(4);
    vsub(m, kD234, kD567);
    m.set_w(0, m.d(0) & z2 & m.d(4));
    if (m.d(0) & 0x8000) return m.end_list();
    mstore(m, m.a(0), {2, 3, 4});
    tail_3383e(m);
}

// Facing-tested polygon by a list whose last offset has bit 15 set.
template <Access M>
inline void op_337ec(M& m) {
    m.a(0) = g::polygon_buffer;
    m.w16(m.a(0), 0);
    m.a(0) += 4;
    m.a(3) = g::screen_vertices;
    m.d(7) = 3;
    m.set_w(6, copy_at(m, next16(m)));
    and_d6(m, copy_at(m, next16(m)));
    for (;;) {
        m.pass();
        const uint32_t w = next16(m);
        if (w & 0x8000) {
            and_d6(m, copy_at(m, w & 0x7FFF));
            break;
        }
        and_d6(m, copy_at(m, w));
        m.set_w(7, m.d(7) + 1);
    }
    if (d6_behind(m)) return m.end_list();
    m.w16(g::polygon_buffer + 2, m.d(7));
    tail_3383e(m);
}

// A table of facing-tested polygons; the D0 words of the fills are collected at A6-126.
template <Access M>
inline void op_33890(M& m) {
    push_a1_a5(m);
    m.set_fw(slot::kOpResult, 0);
    m.w16(g::polygon_buffer, 0);
    m.a(4) = m.u32(m.a(2));
    m.a(2) += 4;
    for (;;) {
        m.pass();
        const uint32_t e = next16(m);
        m.set_w(1, e);
        if (e & 0x8000) break;
        push_regs(m, {4});
        m.a(4) += sext<2>(e);
        m.a(0) = g::polygon_vertices;
        m.a(3) = g::screen_vertices;
        m.d(7) = 3;
        auto word = [&] {
            const uint32_t v = m.u16(m.a(4));
            m.a(4) += 2;
            return v;
        };
        // copy_at moves A4, so the record pointer is kept apart while a vertex is copied.
        auto copy = [&](uint32_t off) {
            const uint32_t rec = m.a(4);
            const uint32_t z = copy_at(m, off);
            m.a(4) = rec;
            return z;
        };
        m.set_w(6, copy(word()));
        and_d6(m, copy(word()));
        for (;;) {
            m.pass();
            const uint32_t w = word();
            if (w & 0x8000) {
                and_d6(m, copy(w & 0x7FFF));
                break;
            }
            and_d6(m, copy(w));
            m.set_w(7, m.d(7) + 1);
        }
        bool draw = !d6_behind(m);
        if (draw) {
            m.w16(g::polygon_buffer + 2, m.d(7));
            const uint32_t cw = word();
            m.a(3) = sext<2>(cw);
            m.set_w(7, cw);
            if (!(cw & 0x8000)) {
                m.call(g::op_test_32ad2);
                if (m.z()) {
                    m.set_w(7, m.a(3));
                } else {
                    m.set_w(1, m.a(3) & 0x4000);
                    if (m.uw(1)) m.set_w(7, word());
                    else draw = false;
                }
            }
        }
        if (draw) {
            m.w16(g::draw_colour, m.d(7));
            draw_or_result(m, g::polygon_38c0a, {2});
        }
        pop_regs(m, {4});
    }
    pop_a1_a5(m);
    ret_fp126(m);
}

// Three vertices into polygon_vertices; the colour word follows into A3 and D7.w.
template <Access M>
inline void copy3_to_61288(M& m) {
    m.a(0) = g::polygon_vertices;
    m.a(3) = g::screen_vertices;
    movemw(m, m.a(2), 0, 3);
    m.a(2) += 6;
    for (int i = 0; i < 3; ++i) {
        m.a(4) = plus_w(m.a(3), m.d(i));
        copy_vertex(m);
    }
    const uint32_t w = next16(m);
    m.a(3) = sext<2>(w);
    m.set_w(7, w);
}

// Facing test only: a face turned away skips the 18 bytes of ops that draw it.
template <Access M>
inline void op_3369a(M& m) {
    copy3_to_61288(m);
    m.call(g::op_test_32ad2);
    if (!m.z()) m.a(2) += 18;
}

// A point shown when the triangle faces the viewer.
template <Access M>
inline void op_336d6(M& m) {
    copy3_to_61288(m);
    m.call(g::op_test_32ad2);
    if (!m.z()) return m.go_on();
    movemw(m, g::polygon_vertices, 0, 3);
    m.w16(g::draw_colour, m.a(3));
    push_regs(m, {1, 2});
    m.call(g::project_438a0);
    pop_regs(m, {1, 2});
}

// A point at one vertex through a projection entry.
template <Access M>
inline void point_op(M& m, uint32_t entry) {
    m.a(3) = plus_w(g::screen_vertices, next16(m));
    movemw(m, m.a(3), 0, 3);
    m.w16(g::draw_colour, next16(m));
    push_regs(m, {1, 2});
    m.call(entry);
    pop_regs(m, {1, 2});
}
// A point through project_438a0.
template <Access M>
inline void op_335b4(M& m) {
    point_op(m, g::project_438a0);
}
// A point through project_438b0.
template <Access M>
inline void op_335d6(M& m) {
    point_op(m, g::project_438b0);
}

}  // namespace native::model
