#pragma once
// The model byte-code's line handlers: single lines, line lists, runs of lines between
// consecutive vertex pairs, lines moved by a reference pair, interpolated lines between two
// edges and the parallel-line grid. Every vector operation is word by word on the low words of
// the registers named; loads of vertex words into registers sign-extend them, as MOVEM.W does.
//
//   native::Emu m;
//   model::op_33744(m);   // a clipped line between two vertices of screen_vertices
#include <cstdint>

#include "native/alu68k.h"
#include "native/game.h"
#include "native/model_ops.h"

namespace native::model {

// One line from two vertex operands and a colour, both ends behind the viewer skipped; the line
// routine's D0 and flags are the result.
template <Access M>
inline void line_op(M& m, uint32_t routine) {
    m.a(4) = routine;
    m.w32(g::draw_state, 0xFFFFFFFFu);
    m.a(0) = g::line_buffer;
    m.a(3) = g::screen_vertices;
    m.set_w(1, next16(m));
    uint32_t v = plus_w(m.a(3), m.d(1));
    m.w32(m.a(0), m.u32(v));
    m.a(0) += 4;
    m.set_w(6, m.u16(v + 4));
    m.w16(m.a(0), m.d(6));
    m.a(0) += 2;
    m.set_w(1, next16(m));
    v = plus_w(m.a(3), m.d(1));
    m.w32(m.a(0), m.u32(v));
    m.a(0) += 4;
    m.set_w(7, m.u16(v + 4));
    m.w16(g::draw_colour, next16(m));
    m.set_w(6, m.d(6) & m.d(7));
    if (m.d(6) & 0x8000) return m.go_on();
    m.w16(m.a(0), m.d(7));
    m.a(0) += 2;
    push_a1_a2_a5(m);
    m.call(m.a(4));
    pop_a1_a2_a5(m);
}
// A clipped line.
template <Access M>
inline void op_33744(M& m) {
    line_op(m, g::line_43a56);
}
// An unclipped line.
template <Access M>
inline void op_3372c(M& m) {
    line_op(m, g::line_noclip_4397c);
}
// Drawn only while the eye is more than 192 below the object.
template <Access M>
inline void op_33734(M& m) {
    if (m.get(g::eye_offset_vertical) < -192) return line_op(m, g::line_43a56);
    m.a(2) += 6;
    m.go_on();
}

// The vertex at A4 into the line buffer at A0 (long, then the z word when `store_z`); A4 is
// left at its z word, which is returned.
template <Access M>
inline uint32_t line_end(M& m, bool store_z) {
    m.w32(m.a(0), m.u32(m.a(4)));
    m.a(0) += 4;
    m.a(4) += 4;
    const uint32_t z = m.u16(m.a(4));
    if (store_z) {
        m.w16(m.a(0), z);
        m.a(0) += 2;
    }
    return z;
}

// Line list: pairs of vertex offsets, bit 15 of the second marking the last pair.
template <Access M>
inline void op_34a3c(M& m) {
    push_a1_a5(m);
    m.w32(g::draw_state, 0xFFFFFFFFu);
    m.w16(g::draw_colour, next16(m));
    m.set_fw(slot::kOpResult, 0);
    m.set_fw(slot::kLastItem, 0);
    while (m.fw(slot::kLastItem) == 0) {
        m.pass();
        m.set_w(1, next16(m));
        m.set_w(2, next16(m));
        if (m.d(2) & 0x8000) {
            m.set_fw(slot::kLastItem, m.fw(slot::kLastItem) + 1);
            m.d(2) &= ~0x8000u;
        }
        m.a(3) = g::screen_vertices;
        m.a(0) = g::line_buffer;
        m.a(4) = plus_w(g::screen_vertices, m.d(1));
        m.set_w(6, line_end(m, true));
        m.a(4) = plus_w(m.a(3), m.d(2));
        const uint32_t zb = line_end(m, false);
        m.set_w(6, m.d(6) & zb);
        if (m.d(6) & 0x8000) continue;
        m.w16(m.a(0), zb);
        draw_or_result(m, g::line_43a56, {2});
    }
    pop_a1_a5(m);
    ret_fp126(m);
}
// The line list only while the eye is more than 192 below; otherwise its words are passed over
// up to and including the first with bit 15 set (the colour word is the first one read).
template <Access M>
inline void op_34a28(M& m) {
    if (m.get(g::eye_offset_vertical) < -192) return op_34a3c(m);
    for (;;) {
        m.pass();
        if (next16(m) & 0x8000) break;
    }
    m.go_on();
}

// Count-and-colour word of the pair runs: colour in bits 5..0, line count in bits 15..8.
template <Access M>
inline void run_head(M& m) {
    const uint32_t w = next16(m);
    m.set_w(0, w);
    m.set_w(1, w & 0x3F);
    m.w16(g::draw_colour, w & 0x3F);
    m.set_w(0, (w >> 8) & 0xFF);
    m.set_fw(slot::kLineCounter, m.d(0));
}

// Lines between consecutive vertex pairs; a count of 0 or 1 draws one.
template <Access M>
inline void op_34968(M& m) {
    run_head(m);
    m.a(3) = plus_w(g::screen_vertices, next16(m));
    push_a1_a2_a5(m);
    m.set_fw(slot::kOpResult, 0);
    do {
        movemw(m, m.a(3), 0, 6);
        m.a(3) += 12;
        mstore(m, g::line_buffer, {0, 1, 2, 3, 4, 5});
        draw_or_result(m, g::line_43a56, {3});
    } while (count_down(m, slot::kLineCounter));
    pop_a1_a2_a5(m);
    ret_fp126(m);
}

// The same run, every end moved by P - Q of a reference pair.
template <Access M>
inline void op_349b6(M& m) {
    run_head(m);
    m.set_w(0, next16(m));
    m.a(3) = g::screen_vertices;
    movemw(m, plus_w(m.a(3), m.d(0)), 2, 6);
    vsub(m, kD567, kD234);
    m.a(4) = m.sw(5);
    m.a(3) = plus_w(m.a(3), next16(m));
    push_a1_a2_a5(m);
    m.set_fw(slot::kOpResult, 0);
    do {
        movemw(m, m.a(3), 0, 6);
        m.a(3) += 12;
        for (int e = 0; e < 6; e += 3) {
            m.set_w(e, m.d(e) - m.a(4));
            m.set_w(e + 1, m.d(e + 1) - m.d(6));
            m.set_w(e + 2, m.d(e + 2) - m.d(7));
        }
        mstore(m, g::line_buffer, {0, 1, 2, 3, 4, 5});
        push_regs(m, {3});
        m.a(7) -= 6;
        mstore(m, m.a(7), {6, 7, 12});
        m.call(g::line_43a56);
        or_result(m);
        movemw(m, m.a(7), 6, 2);
        m.a(4) = m.s16(m.a(7) + 4);
        m.a(7) += 6;
        pop_regs(m, {3});
    } while (count_down(m, slot::kLineCounter));
    pop_a1_a2_a5(m);
    ret_fp126(m);
}

// A line list whose lines are moved by P - Q of a reference pair.
template <Access M>
inline void op_34aa8(M& m) {
    push_a1_a5(m);
    m.w16(g::draw_colour, next16(m));
    m.set_w(0, next16(m));
    m.set_fw(slot::kOpResult, 0);
    m.set_fw(slot::kLastItem, 0);
    while (m.fw(slot::kLastItem) == 0) {
        m.pass();
        m.set_w(1, next16(m));
        if (m.u16(m.a(2)) & 0x8000) m.set_fw(slot::kLastItem, m.fw(slot::kLastItem) + 1);
        m.a(3) = g::screen_vertices;
        movemw(m, plus_w(m.a(3), m.d(0)), 2, 6);
        vsub(m, kD567, kD234);
        m.a(0) = g::line_buffer;
        movemw(m, plus_w(m.a(3), m.d(1)), 2, 3);
        vsub(m, kD234, kD567);
        mstore(m, m.a(0), {2, 3, 4});
        m.set_w(1, next16(m) & 0x7FFF);
        movemw(m, plus_w(m.a(3), m.d(1)), 2, 3);
        vsub(m, kD234, kD567);
        mstore(m, m.a(0) + 6, {2, 3, 4});
        push_regs(m, {2});
        m.push16(m.d(0));
        m.call(g::line_43a56);
        or_result(m);
        m.set_w(0, m.pop16());
        pop_regs(m, {2});
    }
    pop_a1_a5(m);
    ret_fp126(m);
}

// Two vertices (offsets from the operands) into D2-D4 and D5-D7 in 1/16 units, D5-D7 becoming
// the difference; `idx` is the register that takes the operands.
template <Access M>
inline void edge_delta(M& m, int idx) {
    m.set_w(idx, next16(m));
    movemw(m, plus_w(m.a(3), m.d(idx)), 2, 3);
    m.set_w(idx, next16(m));
    movemw(m, plus_w(m.a(3), m.d(idx)), 5, 3);
    for (int r = 2; r <= 7; ++r) m.d(r) = alu68k::lsl<4>(m.sw(r), 4);
    for (int i = 0; i < 3; ++i) m.d(5 + i) -= m.d(2 + i);
}
// D5-D7 divided by the word n (DIVS.W, then EXT.L): the step between the edge's points.
template <Access M>
inline void edge_step(M& m, uint32_t n) {
    for (int r = 5; r <= 7; ++r) {
        divsw(m, r, n);
        m.d(r) = m.sw(r);
    }
}
// n - 1 points of the edge stepped from its start, one row of 24 bytes each from `areg`; the
// DBF on Dctr starts at n - 2, so n = 1 runs 65,536 passes.
template <Access M>
inline void edge_points(M& m, int areg, int ctr, uint32_t n) {
    m.set_w(ctr, n - 2);
    do {
        for (int i = 0; i < 3; ++i) m.d(2 + i) += m.d(5 + i);
        m.w32(m.a(areg), m.d(2));
        m.w32(m.a(areg) + 4, m.d(3));
        m.w32(m.a(areg) + 8, m.d(4));
        m.a(areg) += 24;
    } while (dbf(m, ctr));
}

// Lines between matching points of two edges, each cut into n parts.
template <Access M>
inline void op_33e74(M& m) {
    m.set_fw(slot::kOpResult, 0);
    m.a(3) = g::screen_vertices;
    m.a(4) = g::interp_rows;
    m.a(0) = g::interp_rows + 12;
    m.set_w(0, next16(m));
    const uint32_t n = m.uw(0);
    m.set_fw(slot::kLineCounter, n);
    edge_delta(m, 1);
    edge_step(m, m.d(0));
    m.set_w(1, n);
    edge_points(m, 4, 0, n);
    edge_delta(m, 0);
    edge_step(m, m.d(1));
    edge_points(m, 0, 1, m.d(1));
    m.w16(g::draw_colour, next16(m));
    push_a1_a2_a5(m);
    m.a(4) = g::interp_rows;
    m.set_fw(slot::kLineCounter, m.fw(slot::kLineCounter) - 1);
    do {
        for (int i = 0; i < 6; ++i) m.d(1 + i) = m.u32(m.a(4) + 4u * uint32_t(i));
        m.a(4) += 24;
        // ASR.L #4 and an ADDQ.W #1 on the carry: halves round up.
        for (int r = 1; r <= 6; ++r) {
            const uint32_t v = m.d(r);
            m.d(r) = alu68k::asr<4>(v, 4);
            if (v & 8) m.set_w(r, m.d(r) + 1);
        }
        mstore(m, g::line_buffer, {1, 2, 3, 4, 5, 6});
        draw_or_result(m, g::line_43a56, {4});
    } while (count_down(m, slot::kLineCounter));
    pop_a1_a2_a5(m);
    ret_fp126(m);
}

// Two runs of parallel lines over the parallelogram P0, P1, P2 (U = P0 - P2, V = P1 - P2), each
// of m lines (one at least), the running offset halved when used.
template <Access M>
inline void op_34094(M& m) {
    set_5a9de(m, 15, 0xFFFF, 0);
    m.w16(g::draw_colour, next16(m));
    m.set_fw(slot::kOpResult, 0);
    m.a(3) = plus_w(g::screen_vertices, next16(m));
    const uint32_t cnt = m.u16(m.a(2));
    m.set_fw(56, cnt);
    m.set_fw(58, cnt);
    m.a(2) += 2;
    push_a1_a2_a5(m);
    movemw(m, m.a(3), 1, 6);
    m.a(3) += 12;
    sub_words(m, m.a(3), 1);
    sub_words(m, m.a(3), 4);
    mstore(m, m.fp(70), {1, 2, 3, 4, 5, 6});
    movemw(m, m.fp(64), 4, 3);
    vasr(m, kD456, 1);
    movemw(m, m.a(3), 1, 3);
    vsub(m, kD123, kD456);
    add_words_frame(m, -70, 1);
    mstore(m, m.fp(76), {1, 2, 3});
    m.d(4) = m.d(5) = m.d(6) = 0;
    for (;;) {
        mstore(m, m.fp(88), {4, 5, 6});
        vasr(m, kD456, 1);
        movemw(m, m.a(3), 1, 3);
        vadd(m, kD123, kD456);
        vmove(m, kD456, kD123);
        add_words_frame(m, -70, 4);
        mstore(m, g::line_buffer, {1, 2, 3, 4, 5, 6});
        draw_or_result(m, g::line_43a56, {3});
        if (!count_down(m, 56)) break;
        movemw(m, m.fp(88), 4, 3);
        add_words_frame(m, -64, 4);
    }
    m.d(4) = m.d(5) = m.d(6) = 0;
    for (;;) {
        mstore(m, m.fp(88), {4, 5, 6});
        vasr(m, kD456, 1);
        movemw(m, m.fp(76), 1, 3);
        vsub(m, kD123, kD456);
        vmove(m, kD456, kD123);
        sub_words(m, m.fp(70), 4);
        mstore(m, g::line_buffer, {1, 2, 3, 4, 5, 6});
        m.call(g::line_43a56);
        or_result(m);
        if (!count_down(m, 58)) break;
        movemw(m, m.fp(88), 4, 3);
        add_words_frame(m, -64, 4);
    }
    pop_a1_a2_a5(m);
    ret_fp126(m);
}

}  // namespace native::model
