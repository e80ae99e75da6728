#pragma once
// The model byte-code's quad lists, quad strips and line fields: quads by vertex offsets, strips
// and rows of quads and their mirrored runs over a parallelogram, and rows of lines.
//
//   native::Emu m;
//   model::op_347ec(m);   // quads of four vertex offsets each until a word with bit 15 set
#include <cstdint>

#include "native/alu68k.h"
#include "native/game.h"
#include "native/model_ops.h"

namespace native::model {

// Quads of four vertex offsets each until a word with bit 15 set; wholly behind ones skipped.
template <Access M>
inline void op_347ec(M& m) {
    push_a1_a5(m);
    m.w16(g::draw_colour, 12);
    set_5a9de(m, 8, 8, 0);
    m.set_fw(slot::kOpResult, 0);
    m.w32(g::polygon_buffer, 4);
    for (;;) {
        m.pass();
        m.set_w(1, next16(m));
        if (m.d(1) & 0x8000) break;
        movemw(m, m.a(2), 2, 3);
        m.a(2) += 6;
        m.a(0) = g::polygon_vertices;
        m.a(3) = g::screen_vertices;
        for (int r = 1; r <= 4; ++r) {
            m.a(4) = plus_w(m.a(3), m.d(r));
            const uint32_t z = copy_vertex(m);
            if (r == 1) m.set_w(6, z);
            else and_d6(m, z);
        }
        if (d6_behind(m)) continue;
        draw_or_result(m, g::polygon_38c0c, {2});
    }
    pop_a1_a5(m);
    ret_fp126(m);
}

// A strip of quads of a fixed width, one per base vertex from P3 on.
template <Access M>
inline void op_34872(M& m) {
    set_5a9de(m, 2, 0, 2);
    m.a(3) = plus_w(g::screen_vertices, next16(m));
    m.set_fw(56, next16(m));
    push_a1_a2_a5(m);
    movemw(m, m.a(3), 1, 6);
    m.a(3) += 12;
    sub_words(m, m.a(3) + 6, 1);
    sub_words(m, m.a(3) + 6, 4);
    for (int r = 4; r <= 6; ++r) {
        m.set_w(7, m.d(r) + m.d(r));
        m.set_w(r, m.d(r) + m.d(7));
    }
    vasr(m, kD456, 1);
    vadd(m, kD456, kD123);
    mstore(m, m.fp(70), {4, 5, 6});
    movemw(m, m.a(3), 1, 3);
    m.a(3) += 6;
    sub_words(m, m.a(3), 1);
    mstore(m, m.fp(82), {1, 2, 3});
    m.set_fw(slot::kOpResult, 0);
    m.w16(g::polygon_buffer, 0);
    m.w16(g::polygon_buffer + 2, 4);
    m.a(0) = g::polygon_vertices;
    for (;;) {
        movemw(m, m.a(3), 1, 3);
        movemw(m, m.fp(70), 4, 3);
        vadd(m, kD456, kD123);
        mstore(m, m.a(0), {1, 2, 3, 4, 5, 6});
        m.a(0) += 12;
        movemw(m, m.a(3), 4, 3);
        add_words_frame(m, -82, 4);
        movemw(m, m.fp(70), 1, 3);
        vadd(m, kD123, kD456);
        mstore(m, m.a(0), {1, 2, 3, 4, 5, 6});
        draw_or_result(m, g::polygon_38c0c, {3});
        if (!count_down(m, 56)) break;
        m.a(3) += 6;
        m.a(0) = g::polygon_vertices;
    }
    pop_a1_a2_a5(m);
    ret_fp126(m);
}

// Rows of quads: per row a column count, the row's base the next vertex; the caller pushed
// A1/A5, popped here.
template <Access M>
inline void strip_343ea(M& m) {
    m.a(3) = plus_w(g::screen_vertices, next16(m));
    m.set_fw(56, next16(m));
    movemw(m, m.a(3), 1, 6);
    m.a(3) += 12;
    sub_words(m, m.a(3) + 6, 1);
    sub_words(m, m.a(3) + 6, 4);
    mstore(m, m.fp(70), {1, 2, 3, 4, 5, 6});
    movemw(m, m.a(3), 1, 3);
    m.a(3) += 6;
    sub_words(m, m.a(3), 1);
    mstore(m, m.fp(82), {1, 2, 3});
    m.set_fw(slot::kOpResult, 0);
    m.w32(g::polygon_buffer, 4);
    do {
        m.set_fw(58, next16(m));
        for (int r = 4; r <= 6; ++r) m.set_w(r, 0);
        for (;;) {
            mstore(m, m.fp(88), {4, 5, 6});
            m.a(0) = g::polygon_vertices;
            movemw(m, m.a(3), 1, 3);
            vasr(m, kD456, 1);
            vadd(m, kD123, kD456);
            vmove(m, kD456, kD123);
            add_words_frame(m, -70, 4);
            mstore(m, m.a(0), {1, 2, 3, 4, 5, 6});
            m.a(0) += 12;
            movemw(m, m.a(3), 4, 3);
            add_words_frame(m, -82, 4);
            movemw(m, m.fp(88), 1, 3);
            vasr(m, kD123, 1);
            vadd(m, kD456, kD123);
            vmove(m, kD123, kD456);
            add_words_frame(m, -70, 1);
            mstore(m, m.a(0), {1, 2, 3, 4, 5, 6});
            push_regs(m, {3});
            draw_or_result(m, g::polygon_38c0c, {2});
            pop_regs(m, {3});
            if (!count_down(m, 58)) break;
            movemw(m, m.fp(88), 4, 3);
            add_words_frame(m, -64, 4);
        }
        if (!count_down(m, 56)) break;
        m.a(3) += 6;
    } while (true);
    pop_a1_a5(m);
    ret_fp126(m);
}
// Rows of quads in the operand's colour, the state $000F, $FFFF.
template <Access M>
inline void op_343b2(M& m) {
    push_a1_a5(m);
    m.w32(g::draw_state, 0x000FFFFFu);
    m.w16(g::draw_colour, next16(m));
    strip_343ea(m);
}
// Rows of quads in colour 13 with the state (2, 0, 2, 0).
template <Access M>
inline void op_343c8(M& m) {
    push_a1_a5(m);
    m.w16(g::draw_colour, 13);
    set_5a9de(m, 2, 0, 2);
    strip_343ea(m);
}

// Two mirrored runs of quads from the parallelogram P0, P1, P2 and a fourth vertex P3.
template <Access M>
inline void fan_34200(M& m) {
    m.a(3) = plus_w(g::screen_vertices, next16(m));
    const uint32_t cnt = m.u16(m.a(2));
    m.set_fw(56, cnt);
    m.set_fw(58, cnt);
    m.a(2) += 2;
    push_a1_a2_a5(m);
    const uint32_t base = m.a(3);
    movemw(m, base, 1, 6);
    m.a(3) = base + 12;
    m.a(4) = base + 18;
    sub_words(m, m.a(3), 1);
    sub_words(m, m.a(3), 4);
    mstore(m, m.fp(70), {1, 2, 3, 4, 5, 6});
    vasr(m, kD456, 1);
    movemw(m, m.a(3), 1, 3);
    vsub(m, kD123, kD456);
    add_words_frame(m, -70, 1);
    mstore(m, m.fp(76), {1, 2, 3});
    movemw(m, m.a(4), 1, 3);
    vsub(m, kD123, kD456);
    add_words_frame(m, -70, 1);
    mstore(m, m.fp(82), {1, 2, 3});
    m.set_fw(slot::kOpResult, 0);
    m.w32(g::polygon_buffer, 4);
    m.a(0) = g::polygon_vertices;
    for (int r = 4; r <= 6; ++r) m.set_w(r, 0);
    for (;;) {
        mstore(m, m.fp(88), {4, 5, 6});
        m.a(0) = g::polygon_vertices;
        movemw(m, m.a(3), 1, 3);
        vasr(m, kD456, 1);
        vadd(m, kD123, kD456);
        vmove(m, kD456, kD123);
        add_words_frame(m, -70, 4);
        mstore(m, m.a(0), {1, 2, 3, 4, 5, 6});
        m.a(0) += 12;
        movemw(m, m.a(4), 4, 3);
        movemw(m, m.fp(88), 1, 3);
        vasr(m, kD123, 1);
        vadd(m, kD456, kD123);
        vmove(m, kD123, kD456);
        add_words_frame(m, -70, 1);
        mstore(m, m.a(0), {1, 2, 3, 4, 5, 6});
        draw_or_result(m, g::polygon_38c0c, {3, 4});
        if (!count_down(m, 56)) break;
        movemw(m, m.fp(88), 4, 3);
        add_words_frame(m, -64, 4);
    }
    for (int r = 4; r <= 6; ++r) m.set_w(r, 0);
    for (;;) {
        mstore(m, m.fp(88), {4, 5, 6});
        vasr(m, kD456, 1);
        m.a(0) = g::polygon_vertices;
        movemw(m, m.fp(76), 1, 3);
        vsub(m, kD123, kD456);
        vmove(m, kD456, kD123);
        sub_words(m, m.fp(70), 4);
        mstore(m, m.a(0), {1, 2, 3, 4, 5, 6});
        m.a(0) += 12;
        movemw(m, m.fp(82), 4, 3);
        movemw(m, m.fp(88), 1, 3);
        vasr(m, kD123, 1);
        vsub(m, kD456, kD123);
        vmove(m, kD123, kD456);
        sub_words(m, m.fp(70), 1);
        mstore(m, m.a(0), {1, 2, 3, 4, 5, 6});
        m.call(g::polygon_38c0c);
        if (!count_down(m, 58)) break;
        movemw(m, m.fp(88), 4, 3);
        add_words_frame(m, -64, 4);
    }
    pop_a1_a2_a5(m);
    ret_fp126(m);
}
// Mirrored runs of quads in the operand's colour, the state $000F, $FFFF.
template <Access M>
inline void op_341d0(M& m) {
    m.w16(g::draw_colour, next16(m));
    m.w32(g::draw_state, 0x000FFFFFu);
    fan_34200(m);
}
// Mirrored runs of quads in colour 13 with the state (2, 0, 2, 0).
template <Access M>
inline void op_341e2(M& m) {
    m.w16(g::draw_colour, 13);
    set_5a9de(m, 2, 0, 2);
    fan_34200(m);
}

// Rows of lines: the line along V, columns stepped by U, per row a column count.
template <Access M>
inline void op_344f8(M& m) {
    push_a1_a5(m);
    set_5a9de(m, 15, 0xFFFF, 0);
    m.w16(g::draw_colour, next16(m));
    m.a(3) = plus_w(g::screen_vertices, next16(m));
    m.set_fw(56, next16(m));
    movemw(m, m.a(3), 1, 6);
    m.a(3) += 12;
    sub_words(m, m.a(3), 1);
    mstore(m, m.fp(64), {1, 2, 3});
    sub_words(m, m.a(3), 4);
    mstore(m, m.fp(82), {4, 5, 6});
    m.set_fw(slot::kOpResult, 0);
    do {
        m.set_fw(58, next16(m));
        for (int r = 4; r <= 6; ++r) m.set_w(r, 0);
        for (;;) {
            mstore(m, m.fp(88), {4, 5, 6});
            movemw(m, m.a(3), 1, 3);
            vasr(m, kD456, 1);
            vadd(m, kD123, kD456);
            mstore(m, g::line_buffer, {1, 2, 3});
            movemw(m, m.a(3), 1, 3);
            add_words_frame(m, -82, 1);
            vadd(m, kD123, kD456);
            mstore(m, g::line_buffer + 6, {1, 2, 3});
            push_regs(m, {3});
            draw_or_result(m, g::line_43a56, {2});
            pop_regs(m, {3});
            if (!count_down(m, 58)) break;
            movemw(m, m.fp(88), 4, 3);
            add_words_frame(m, -64, 4);
        }
        if (!count_down(m, 56)) break;
        m.a(3) += 6;
    } while (true);
    pop_a1_a5(m);
    ret_fp126(m);
}

}  // namespace native::model
