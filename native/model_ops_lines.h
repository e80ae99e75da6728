#pragma once
// The model byte-code's line handlers, quad and line fields, and the quads and triangles built
// from a few stored vertices, written over the access layer like native/model_ops.h (whose
// shared routines they use). Every vector operation is word by word on the low words of the
// registers named; loads of vertex words into registers sign-extend them, as MOVEM.W does.
//
//   native::EmuAccess m;
//   model::op_33744(m);   // a clipped line between two vertices of screen_vertices
#include <cstdint>

#include "native/alu68k.h"
#include "native/game.h"
#include "native/model_ops.h"

namespace native::model {

constexpr uint32_t kLineNoclip4397c = g::line_noclip_4397c;
constexpr uint32_t kInterpRows = g::interp_rows;
constexpr uint32_t kEyeOffsetX = g::eye_offset;      // the x word of eye_offset
constexpr uint32_t kEyeOffsetZ = g::eye_offset_z;

// ---- word helpers of these families ----

// Dr.w = v.
template <class M>
inline void wset(M& m, int r, uint32_t v) {
    m.d(r) = put<2>(m.d(r), v);
}
// D(first..first+2).w halved (ASR.W #1).
template <class M>
inline void halve3(M& m, int first) {
    for (int i = 0; i < 3; ++i) wset(m, first + i, alu68k::asr<2>(m.d(first + i), 1));
}
// Three consecutive data registers from dst, word by word, with three from src.
template <class M>
inline void add3(M& m, int dst, int src) {
    for (int i = 0; i < 3; ++i) wset(m, dst + i, m.d(dst + i) + m.d(src + i));
}
template <class M>
inline void sub3(M& m, int dst, int src) {
    for (int i = 0; i < 3; ++i) wset(m, dst + i, m.d(dst + i) - m.d(src + i));
}
template <class M>
inline void move3(M& m, int dst, int src) {
    for (int i = 0; i < 3; ++i) wset(m, dst + i, m.d(src + i));
}
// The word at A6 - off counted down (SUBQ.W #1); true while it stays above zero.
template <class M>
inline bool count_down(M& m, uint32_t off) {
    const uint32_t p = m.a(6) - off;
    const uint32_t w = (m.rd16(p) - 1) & 0xFFFF;
    m.wr16(p, w);
    return sext_w(w) > 0;
}
template <class M>
inline int32_t eye_vertical(M& m) {
    return alu68k::as_signed(m.rd32(kEyeVertical));
}
template <class M>
inline void clear_fp126(M& m) {
    m.wr16(m.a(6) - 126, 0);
}
// The address of the frame slot n bytes below A6.
template <class M>
inline uint32_t frame(M& m, uint32_t off) {
    return m.a(6) - off;
}

// ---- lines ----

// One line from two vertex operands and a colour, both ends behind the viewer skipped; the line
// routine's D0 and flags are the result.
template <class M>
inline void line_op(M& m, uint32_t routine) {
    m.a(4) = routine;
    m.wr32(kDrawState, 0xFFFFFFFFu);
    m.a(0) = kLineBuffer;
    m.a(3) = kScreenVertices;
    wset(m, 1, next16(m));
    uint32_t v = plus_w(m.a(3), m.d(1));
    m.wr32(m.a(0), m.rd32(v));
    m.a(0) += 4;
    wset(m, 6, m.rd16(v + 4));
    m.wr16(m.a(0), m.d(6));
    m.a(0) += 2;
    wset(m, 1, next16(m));
    v = plus_w(m.a(3), m.d(1));
    m.wr32(m.a(0), m.rd32(v));
    m.a(0) += 4;
    wset(m, 7, m.rd16(v + 4));
    m.wr16(kDrawColour, next16(m));
    wset(m, 6, m.d(6) & m.d(7));
    if (m.d(6) & 0x8000) return go_on(m);
    m.wr16(m.a(0), m.d(7));
    m.a(0) += 2;
    push_a1_a2_a5(m);
    m.call(m.a(4));
    pop_a1_a2_a5(m);
}
template <class M>
inline void op_33744(M& m) { line_op(m, kLine43a56); }
template <class M>
inline void op_3372c(M& m) { line_op(m, kLineNoclip4397c); }
// Drawn only while the eye is more than 192 below the object.
template <class M>
inline void op_33734(M& m) {
    if (eye_vertical(m) < -192) return line_op(m, kLine43a56);
    m.a(2) += 6;
    go_on(m);
}

// The vertex at A4 into the line buffer at A0 (long, then the z word when `store_z`); A4 is
// left at its z word, which is returned.
template <class M>
inline uint32_t line_end(M& m, bool store_z) {
    m.wr32(m.a(0), m.rd32(m.a(4)));
    m.a(0) += 4;
    m.a(4) += 4;
    const uint32_t z = m.rd16(m.a(4));
    if (store_z) {
        m.wr16(m.a(0), z);
        m.a(0) += 2;
    }
    return z;
}

// Line list: pairs of vertex offsets, bit 15 of the second marking the last pair.
template <class M>
inline void op_34a3c(M& m) {
    push_a1_a5(m);
    m.wr32(kDrawState, 0xFFFFFFFFu);
    m.wr16(kDrawColour, next16(m));
    clear_fp126(m);
    m.wr16(frame(m, 110), 0);
    while (m.rd16(frame(m, 110)) == 0) {
        m.pass();
        wset(m, 1, next16(m));
        wset(m, 2, next16(m));
        if (m.d(2) & 0x8000) {
            m.wr16(frame(m, 110), m.rd16(frame(m, 110)) + 1);
            m.d(2) &= ~0x8000u;
        }
        m.a(3) = kScreenVertices;
        m.a(0) = kLineBuffer;
        m.a(4) = plus_w(kScreenVertices, m.d(1));
        wset(m, 6, line_end(m, true));
        m.a(4) = plus_w(m.a(3), m.d(2));
        const uint32_t zb = line_end(m, false);
        wset(m, 6, m.d(6) & zb);
        if (m.d(6) & 0x8000) continue;
        m.wr16(m.a(0), zb);
        push_regs(m, {2});
        m.call(kLine43a56);
        or_result(m);
        pop_regs(m, {2});
    }
    pop_a1_a5(m);
    ret_fp126(m);
}
// The line list only while the eye is more than 192 below; otherwise its words are passed over
// up to and including the first with bit 15 set (the colour word is the first one read).
template <class M>
inline void op_34a28(M& m) {
    if (eye_vertical(m) < -192) return op_34a3c(m);
    for (;;) {
        m.pass();
        if (next16(m) & 0x8000) break;
    }
    go_on(m);
}

// Count-and-colour word of the pair runs: colour in bits 5..0, line count in bits 15..8.
template <class M>
inline void run_head(M& m) {
    const uint32_t w = next16(m);
    wset(m, 0, w);
    wset(m, 1, w & 0x3F);
    m.wr16(kDrawColour, w & 0x3F);
    wset(m, 0, (w >> 8) & 0xFF);
    m.wr16(frame(m, 48), m.d(0));
}

// Lines between consecutive vertex pairs; a count of 0 or 1 draws one.
template <class M>
inline void op_34968(M& m) {
    run_head(m);
    m.a(3) = plus_w(kScreenVertices, next16(m));
    push_a1_a2_a5(m);
    clear_fp126(m);
    do {
        movemw(m, m.a(3), 0, 6);
        m.a(3) += 12;
        mstore(m, kLineBuffer, {0, 1, 2, 3, 4, 5});
        push_regs(m, {3});
        m.call(kLine43a56);
        or_result(m);
        pop_regs(m, {3});
    } while (count_down(m, 48));
    pop_a1_a2_a5(m);
    ret_fp126(m);
}

// The same run, every end moved by P - Q of a reference pair.
template <class M>
inline void op_349b6(M& m) {
    run_head(m);
    wset(m, 0, next16(m));
    m.a(3) = kScreenVertices;
    movemw(m, plus_w(m.a(3), m.d(0)), 2, 6);
    sub3(m, 5, 2);
    m.a(4) = sext<2>(m.d(5));
    m.a(3) = plus_w(m.a(3), next16(m));
    push_a1_a2_a5(m);
    clear_fp126(m);
    do {
        movemw(m, m.a(3), 0, 6);
        m.a(3) += 12;
        for (int e = 0; e < 6; e += 3) {
            wset(m, e, m.d(e) - m.a(4));
            wset(m, e + 1, m.d(e + 1) - m.d(6));
            wset(m, e + 2, m.d(e + 2) - m.d(7));
        }
        mstore(m, kLineBuffer, {0, 1, 2, 3, 4, 5});
        push_regs(m, {3});
        m.a(7) -= 6;
        mstore(m, m.a(7), {6, 7, 12});
        m.call(kLine43a56);
        or_result(m);
        movemw(m, m.a(7), 6, 2);
        m.a(4) = sext<2>(m.rd16(m.a(7) + 4));
        m.a(7) += 6;
        pop_regs(m, {3});
    } while (count_down(m, 48));
    pop_a1_a2_a5(m);
    ret_fp126(m);
}

// A line list whose lines are moved by P - Q of a reference pair.
template <class M>
inline void op_34aa8(M& m) {
    push_a1_a5(m);
    m.wr16(kDrawColour, next16(m));
    wset(m, 0, next16(m));
    clear_fp126(m);
    m.wr16(frame(m, 110), 0);
    while (m.rd16(frame(m, 110)) == 0) {
        m.pass();
        wset(m, 1, next16(m));
        if (m.rd16(m.a(2)) & 0x8000) m.wr16(frame(m, 110), m.rd16(frame(m, 110)) + 1);
        m.a(3) = kScreenVertices;
        movemw(m, plus_w(m.a(3), m.d(0)), 2, 6);
        sub3(m, 5, 2);
        m.a(0) = kLineBuffer;
        movemw(m, plus_w(m.a(3), m.d(1)), 2, 3);
        sub3(m, 2, 5);
        mstore(m, m.a(0), {2, 3, 4});
        wset(m, 1, next16(m) & 0x7FFF);
        movemw(m, plus_w(m.a(3), m.d(1)), 2, 3);
        sub3(m, 2, 5);
        mstore(m, m.a(0) + 6, {2, 3, 4});
        push_regs(m, {2});
        m.a(7) -= 2;
        m.wr16(m.a(7), m.d(0));
        m.call(kLine43a56);
        or_result(m);
        wset(m, 0, m.rd16(m.a(7)));
        m.a(7) += 2;
        pop_regs(m, {2});
    }
    pop_a1_a5(m);
    ret_fp126(m);
}

// Two vertices (offsets from the operands) into D2-D4 and D5-D7 in 1/16 units, D5-D7 becoming
// the difference; `idx` is the register that takes the operands.
template <class M>
inline void edge_delta(M& m, int idx) {
    wset(m, idx, next16(m));
    movemw(m, plus_w(m.a(3), m.d(idx)), 2, 3);
    wset(m, idx, next16(m));
    movemw(m, plus_w(m.a(3), m.d(idx)), 5, 3);
    for (int r = 2; r <= 7; ++r) m.d(r) = alu68k::lsl<4>(sext<2>(m.d(r)), 4);
    for (int i = 0; i < 3; ++i) m.d(5 + i) -= m.d(2 + i);
}
// D5-D7 divided by the word n (DIVS.W, then EXT.L): the step between the edge's points.
template <class M>
inline void edge_step(M& m, uint32_t n) {
    for (int r = 5; r <= 7; ++r) {
        divsw(m, r, n);
        m.d(r) = sext<2>(m.d(r));
    }
}
// n - 1 points of the edge stepped from its start, one row of 24 bytes each from `areg`; the
// DBF on Dctr starts at n - 2, so n = 1 runs 65,536 passes.
template <class M>
inline void edge_points(M& m, int areg, int ctr, uint32_t n) {
    wset(m, ctr, n - 2);
    do {
        for (int i = 0; i < 3; ++i) m.d(2 + i) += m.d(5 + i);
        m.wr32(m.a(areg), m.d(2));
        m.wr32(m.a(areg) + 4, m.d(3));
        m.wr32(m.a(areg) + 8, m.d(4));
        m.a(areg) += 24;
    } while (dbf(m, ctr));
}

// Lines between matching points of two edges, each cut into n parts.
template <class M>
inline void op_33e74(M& m) {
    clear_fp126(m);
    m.a(3) = kScreenVertices;
    m.a(4) = kInterpRows;
    m.a(0) = kInterpRows + 12;
    wset(m, 0, next16(m));
    const uint32_t n = m.d(0) & 0xFFFF;
    m.wr16(frame(m, 48), n);
    edge_delta(m, 1);
    edge_step(m, m.d(0));
    wset(m, 1, n);
    edge_points(m, 4, 0, n);
    edge_delta(m, 0);
    edge_step(m, m.d(1));
    edge_points(m, 0, 1, m.d(1));
    m.wr16(kDrawColour, next16(m));
    push_a1_a2_a5(m);
    m.a(4) = kInterpRows;
    m.wr16(frame(m, 48), m.rd16(frame(m, 48)) - 1);
    do {
        for (int i = 0; i < 6; ++i) m.d(1 + i) = m.rd32(m.a(4) + 4u * uint32_t(i));
        m.a(4) += 24;
        // ASR.L #4 and an ADDQ.W #1 on the carry: halves round up.
        for (int r = 1; r <= 6; ++r) {
            const uint32_t v = m.d(r);
            m.d(r) = alu68k::asr<4>(v, 4);
            if (v & 8) wset(m, r, m.d(r) + 1);
        }
        mstore(m, kLineBuffer, {1, 2, 3, 4, 5, 6});
        push_regs(m, {4});
        m.call(kLine43a56);
        or_result(m);
        pop_regs(m, {4});
    } while (count_down(m, 48));
    pop_a1_a2_a5(m);
    ret_fp126(m);
}

// Two runs of parallel lines over the parallelogram P0, P1, P2 (U = P0 - P2, V = P1 - P2), each
// of m lines (one at least), the running offset halved when used.
template <class M>
inline void op_34094(M& m) {
    set_5a9de(m, 15, 0xFFFF, 0);
    m.wr16(kDrawColour, next16(m));
    clear_fp126(m);
    m.a(3) = plus_w(kScreenVertices, next16(m));
    const uint32_t cnt = m.rd16(m.a(2));
    m.wr16(frame(m, 56), cnt);
    m.wr16(frame(m, 58), cnt);
    m.a(2) += 2;
    push_a1_a2_a5(m);
    movemw(m, m.a(3), 1, 6);
    m.a(3) += 12;
    sub_words(m, m.a(3), 1);
    sub_words(m, m.a(3), 4);
    mstore(m, frame(m, 70), {1, 2, 3, 4, 5, 6});
    movemw(m, frame(m, 64), 4, 3);
    halve3(m, 4);
    movemw(m, m.a(3), 1, 3);
    sub3(m, 1, 4);
    add_words_frame(m, -70, 1);
    mstore(m, frame(m, 76), {1, 2, 3});
    m.d(4) = m.d(5) = m.d(6) = 0;
    for (;;) {
        mstore(m, frame(m, 88), {4, 5, 6});
        halve3(m, 4);
        movemw(m, m.a(3), 1, 3);
        add3(m, 1, 4);
        move3(m, 4, 1);
        add_words_frame(m, -70, 4);
        mstore(m, kLineBuffer, {1, 2, 3, 4, 5, 6});
        push_regs(m, {3});
        m.call(kLine43a56);
        or_result(m);
        pop_regs(m, {3});
        if (!count_down(m, 56)) break;
        movemw(m, frame(m, 88), 4, 3);
        add_words_frame(m, -64, 4);
    }
    m.d(4) = m.d(5) = m.d(6) = 0;
    for (;;) {
        mstore(m, frame(m, 88), {4, 5, 6});
        halve3(m, 4);
        movemw(m, frame(m, 76), 1, 3);
        sub3(m, 1, 4);
        move3(m, 4, 1);
        sub_words(m, frame(m, 70), 4);
        mstore(m, kLineBuffer, {1, 2, 3, 4, 5, 6});
        m.call(kLine43a56);
        or_result(m);
        if (!count_down(m, 58)) break;
        movemw(m, frame(m, 88), 4, 3);
        add_words_frame(m, -64, 4);
    }
    pop_a1_a2_a5(m);
    ret_fp126(m);
}

// ---- quad lists, quad strips and line fields ----

// Quads of four vertex offsets each until a word with bit 15 set; wholly behind ones skipped.
template <class M>
inline void op_347ec(M& m) {
    push_a1_a5(m);
    m.wr16(kDrawColour, 12);
    set_5a9de(m, 8, 8, 0);
    clear_fp126(m);
    m.wr32(kPolygonBuffer, 4);
    for (;;) {
        m.pass();
        wset(m, 1, next16(m));
        if (m.d(1) & 0x8000) break;
        movemw(m, m.a(2), 2, 3);
        m.a(2) += 6;
        m.a(0) = kPolygonVertices;
        m.a(3) = kScreenVertices;
        for (int r = 1; r <= 4; ++r) {
            m.a(4) = plus_w(m.a(3), m.d(r));
            const uint32_t z = copy_vertex(m);
            if (r == 1)
                wset(m, 6, z);
            else
                and_d6(m, z);
        }
        if (d6_behind(m)) continue;
        push_regs(m, {2});
        m.call(kPolygon38c0c);
        or_result(m);
        pop_regs(m, {2});
    }
    pop_a1_a5(m);
    ret_fp126(m);
}

// A strip of quads of a fixed width, one per base vertex from P3 on.
template <class M>
inline void op_34872(M& m) {
    set_5a9de(m, 2, 0, 2);
    m.a(3) = plus_w(kScreenVertices, next16(m));
    m.wr16(frame(m, 56), next16(m));
    push_a1_a2_a5(m);
    movemw(m, m.a(3), 1, 6);
    m.a(3) += 12;
    sub_words(m, m.a(3) + 6, 1);
    sub_words(m, m.a(3) + 6, 4);
    for (int r = 4; r <= 6; ++r) {
        wset(m, 7, m.d(r) + m.d(r));
        wset(m, r, m.d(r) + m.d(7));
    }
    halve3(m, 4);
    add3(m, 4, 1);
    mstore(m, frame(m, 70), {4, 5, 6});
    movemw(m, m.a(3), 1, 3);
    m.a(3) += 6;
    sub_words(m, m.a(3), 1);
    mstore(m, frame(m, 82), {1, 2, 3});
    clear_fp126(m);
    m.wr16(kPolygonBuffer, 0);
    m.wr16(kPolygonBuffer + 2, 4);
    m.a(0) = kPolygonVertices;
    for (;;) {
        movemw(m, m.a(3), 1, 3);
        movemw(m, frame(m, 70), 4, 3);
        add3(m, 4, 1);
        mstore(m, m.a(0), {1, 2, 3, 4, 5, 6});
        m.a(0) += 12;
        movemw(m, m.a(3), 4, 3);
        add_words_frame(m, -82, 4);
        movemw(m, frame(m, 70), 1, 3);
        add3(m, 1, 4);
        mstore(m, m.a(0), {1, 2, 3, 4, 5, 6});
        push_regs(m, {3});
        m.call(kPolygon38c0c);
        or_result(m);
        pop_regs(m, {3});
        if (!count_down(m, 56)) break;
        m.a(3) += 6;
        m.a(0) = kPolygonVertices;
    }
    pop_a1_a2_a5(m);
    ret_fp126(m);
}

// Rows of quads: per row a column count, the row's base the next vertex; the caller pushed
// A1/A5, popped here.
template <class M>
inline void strip_343ea(M& m) {
    m.a(3) = plus_w(kScreenVertices, next16(m));
    m.wr16(frame(m, 56), next16(m));
    movemw(m, m.a(3), 1, 6);
    m.a(3) += 12;
    sub_words(m, m.a(3) + 6, 1);
    sub_words(m, m.a(3) + 6, 4);
    mstore(m, frame(m, 70), {1, 2, 3, 4, 5, 6});
    movemw(m, m.a(3), 1, 3);
    m.a(3) += 6;
    sub_words(m, m.a(3), 1);
    mstore(m, frame(m, 82), {1, 2, 3});
    clear_fp126(m);
    m.wr32(kPolygonBuffer, 4);
    do {
        m.wr16(frame(m, 58), next16(m));
        for (int r = 4; r <= 6; ++r) wset(m, r, 0);
        for (;;) {
            mstore(m, frame(m, 88), {4, 5, 6});
            m.a(0) = kPolygonVertices;
            movemw(m, m.a(3), 1, 3);
            halve3(m, 4);
            add3(m, 1, 4);
            move3(m, 4, 1);
            add_words_frame(m, -70, 4);
            mstore(m, m.a(0), {1, 2, 3, 4, 5, 6});
            m.a(0) += 12;
            movemw(m, m.a(3), 4, 3);
            add_words_frame(m, -82, 4);
            movemw(m, frame(m, 88), 1, 3);
            halve3(m, 1);
            add3(m, 4, 1);
            move3(m, 1, 4);
            add_words_frame(m, -70, 1);
            mstore(m, m.a(0), {1, 2, 3, 4, 5, 6});
            push_regs(m, {3});
            push_regs(m, {2});
            m.call(kPolygon38c0c);
            or_result(m);
            pop_regs(m, {2});
            pop_regs(m, {3});
            if (!count_down(m, 58)) break;
            movemw(m, frame(m, 88), 4, 3);
            add_words_frame(m, -64, 4);
        }
        if (!count_down(m, 56)) break;
        m.a(3) += 6;
    } while (true);
    pop_a1_a5(m);
    ret_fp126(m);
}
template <class M>
inline void op_343b2(M& m) {
    push_a1_a5(m);
    m.wr32(kDrawState, 0x000FFFFFu);
    m.wr16(kDrawColour, next16(m));
    strip_343ea(m);
}
template <class M>
inline void op_343c8(M& m) {
    push_a1_a5(m);
    m.wr16(kDrawColour, 13);
    set_5a9de(m, 2, 0, 2);
    strip_343ea(m);
}

// Two mirrored runs of quads from the parallelogram P0, P1, P2 and a fourth vertex P3.
template <class M>
inline void fan_34200(M& m) {
    m.a(3) = plus_w(kScreenVertices, next16(m));
    const uint32_t cnt = m.rd16(m.a(2));
    m.wr16(frame(m, 56), cnt);
    m.wr16(frame(m, 58), cnt);
    m.a(2) += 2;
    push_a1_a2_a5(m);
    const uint32_t base = m.a(3);
    movemw(m, base, 1, 6);
    m.a(3) = base + 12;
    m.a(4) = base + 18;
    sub_words(m, m.a(3), 1);
    sub_words(m, m.a(3), 4);
    mstore(m, frame(m, 70), {1, 2, 3, 4, 5, 6});
    halve3(m, 4);
    movemw(m, m.a(3), 1, 3);
    sub3(m, 1, 4);
    add_words_frame(m, -70, 1);
    mstore(m, frame(m, 76), {1, 2, 3});
    movemw(m, m.a(4), 1, 3);
    sub3(m, 1, 4);
    add_words_frame(m, -70, 1);
    mstore(m, frame(m, 82), {1, 2, 3});
    clear_fp126(m);
    m.wr32(kPolygonBuffer, 4);
    m.a(0) = kPolygonVertices;
    for (int r = 4; r <= 6; ++r) wset(m, r, 0);
    for (;;) {
        mstore(m, frame(m, 88), {4, 5, 6});
        m.a(0) = kPolygonVertices;
        movemw(m, m.a(3), 1, 3);
        halve3(m, 4);
        add3(m, 1, 4);
        move3(m, 4, 1);
        add_words_frame(m, -70, 4);
        mstore(m, m.a(0), {1, 2, 3, 4, 5, 6});
        m.a(0) += 12;
        movemw(m, m.a(4), 4, 3);
        movemw(m, frame(m, 88), 1, 3);
        halve3(m, 1);
        add3(m, 4, 1);
        move3(m, 1, 4);
        add_words_frame(m, -70, 1);
        mstore(m, m.a(0), {1, 2, 3, 4, 5, 6});
        push_regs(m, {3, 4});
        m.call(kPolygon38c0c);
        or_result(m);
        pop_regs(m, {3, 4});
        if (!count_down(m, 56)) break;
        movemw(m, frame(m, 88), 4, 3);
        add_words_frame(m, -64, 4);
    }
    for (int r = 4; r <= 6; ++r) wset(m, r, 0);
    for (;;) {
        mstore(m, frame(m, 88), {4, 5, 6});
        halve3(m, 4);
        m.a(0) = kPolygonVertices;
        movemw(m, frame(m, 76), 1, 3);
        sub3(m, 1, 4);
        move3(m, 4, 1);
        sub_words(m, frame(m, 70), 4);
        mstore(m, m.a(0), {1, 2, 3, 4, 5, 6});
        m.a(0) += 12;
        movemw(m, frame(m, 82), 4, 3);
        movemw(m, frame(m, 88), 1, 3);
        halve3(m, 1);
        sub3(m, 4, 1);
        move3(m, 1, 4);
        sub_words(m, frame(m, 70), 1);
        mstore(m, m.a(0), {1, 2, 3, 4, 5, 6});
        m.call(kPolygon38c0c);
        if (!count_down(m, 58)) break;
        movemw(m, frame(m, 88), 4, 3);
        add_words_frame(m, -64, 4);
    }
    pop_a1_a2_a5(m);
    ret_fp126(m);
}
template <class M>
inline void op_341d0(M& m) {
    m.wr16(kDrawColour, next16(m));
    m.wr32(kDrawState, 0x000FFFFFu);
    fan_34200(m);
}
template <class M>
inline void op_341e2(M& m) {
    m.wr16(kDrawColour, 13);
    set_5a9de(m, 2, 0, 2);
    fan_34200(m);
}

// Rows of lines: the line along V, columns stepped by U, per row a column count.
template <class M>
inline void op_344f8(M& m) {
    push_a1_a5(m);
    set_5a9de(m, 15, 0xFFFF, 0);
    m.wr16(kDrawColour, next16(m));
    m.a(3) = plus_w(kScreenVertices, next16(m));
    m.wr16(frame(m, 56), next16(m));
    movemw(m, m.a(3), 1, 6);
    m.a(3) += 12;
    sub_words(m, m.a(3), 1);
    mstore(m, frame(m, 64), {1, 2, 3});
    sub_words(m, m.a(3), 4);
    mstore(m, frame(m, 82), {4, 5, 6});
    clear_fp126(m);
    do {
        m.wr16(frame(m, 58), next16(m));
        for (int r = 4; r <= 6; ++r) wset(m, r, 0);
        for (;;) {
            mstore(m, frame(m, 88), {4, 5, 6});
            movemw(m, m.a(3), 1, 3);
            halve3(m, 4);
            add3(m, 1, 4);
            mstore(m, kLineBuffer, {1, 2, 3});
            movemw(m, m.a(3), 1, 3);
            add_words_frame(m, -82, 1);
            add3(m, 1, 4);
            mstore(m, kLineBuffer + 6, {1, 2, 3});
            push_regs(m, {3});
            push_regs(m, {2});
            m.call(kLine43a56);
            or_result(m);
            pop_regs(m, {2});
            pop_regs(m, {3});
            if (!count_down(m, 58)) break;
            movemw(m, frame(m, 88), 4, 3);
            add_words_frame(m, -64, 4);
        }
        if (!count_down(m, 56)) break;
        m.a(3) += 6;
    } while (true);
    pop_a1_a5(m);
    ret_fp126(m);
}

// ---- constructed quads and viewer-side triangles ----

// The vertex at A3 + off to A0 (long, then z); A0 += 6; returns the z word.
template <class M>
inline uint32_t copy_indexed(M& m, uint32_t off) {
    const uint32_t v = plus_w(m.a(3), off);
    m.wr32(m.a(0), m.rd32(v));
    const uint32_t z = m.rd16(v + 4);
    m.wr16(m.a(0) + 4, z);
    m.a(0) += 6;
    return z;
}
// Quad of V(b), V(c), V(d) and V(d) - (V(a+6) - V(a)).
template <class M>
inline void op_34b2a(M& m) {
    m.wr16(kDrawColour, next16(m));
    movemw(m, m.a(2), 0, 3);
    m.d(7) = sext<2>(m.rd16(m.a(2) + 6));
    m.a(2) += 8;
    m.a(3) = kScreenVertices;
    buffer_head(m, 4);
    wset(m, 6, copy_indexed(m, m.d(1)));
    and_d6(m, copy_indexed(m, m.d(2)));
    and_d6(m, copy_indexed(m, m.d(7)));
    movemw(m, plus_w(m.a(3), m.d(0)), 0, 6);
    sub3(m, 3, 0);
    movemw(m, plus_w(m.a(3), m.d(7)), 0, 3);
    sub3(m, 0, 3);
    mstore(m, m.a(0), {0, 1, 2});
    and_d6(m, m.d(2));
    if (d6_behind(m)) return go_on(m);
    draw_saving_a1_a2_a5(m, kPolygon38c0a);
}

// Quad V(p), V(p) - E, V(r) - E, V(r), E = V(q+6) - V(q).
template <class M>
inline void op_34b9e(M& m) {
    m.wr16(kDrawColour, next16(m));
    wset(m, 7, next16(m));
    m.a(3) = kScreenVertices;
    buffer_head(m, 4);
    wset(m, 6, copy_indexed(m, m.d(7)));
    wset(m, 0, next16(m));
    movemw(m, plus_w(m.a(3), m.d(0)), 0, 6);
    sub3(m, 3, 0);
    movemw(m, plus_w(m.a(3), m.d(7)), 0, 3);
    sub3(m, 0, 3);
    st3(m);
    and_d6(m, m.d(2));
    wset(m, 7, next16(m));
    movemw(m, plus_w(m.a(3), m.d(7)), 0, 3);
    sub3(m, 0, 3);
    st3(m);
    and_d6(m, m.d(2));
    and_d6(m, copy_indexed(m, m.d(7)));
    m.a(0) -= 2;
    if (d6_behind(m)) return go_on(m);
    draw_saving_a1_a2_a5(m, kPolygon38c0a);
}

// The eye test of the two quads below: the eye 128 or less below the object.
template <class M>
inline bool eye_near(M& m) {
    return eye_vertical(m) >= -128;
}

// Quad V0, V1, V2, V2 - (V1 - V0) of three consecutive vertices.
template <class M>
inline void op_34c1c(M& m) {
    m.wr16(kDrawColour, next16(m));
    m.a(3) = plus_w(kScreenVertices, next16(m));
    if (!eye_near(m)) return go_on(m);
    buffer_head(m, 4);
    movemw(m, m.a(3), 2, 6);
    m.a(3) += 12;
    mstore(m, m.a(0), {2, 3, 4, 5, 6, 7});
    m.a(0) += 12;
    sub3(m, 5, 2);
    movemw(m, m.a(3), 2, 3);
    mstore(m, m.a(0), {2, 3, 4});
    m.a(0) += 6;
    sub3(m, 2, 5);
    mstore(m, m.a(0), {2, 3, 4});
    wset(m, 7, m.d(4) & m.rd16(kPolygonVertices + 4) & m.rd16(kPolygonVertices + 10) & m.rd16(kPolygonVertices + 16));
    if (m.d(7) & 0x8000) return go_on(m);
    draw_saving_a1_a2_a5(m, kPolygon38c0a);
}

// Quad W, W + F, W + F + G, W + G with F = V1 - V0, G = V2 - V1 and W the vertex 18 on.
template <class M>
inline void op_34c8c(M& m) {
    m.wr16(kDrawColour, next16(m));
    m.a(3) = plus_w(kScreenVertices, next16(m));
    if (!eye_near(m)) return go_on(m);
    push_a1_a2_a5(m);
    buffer_head(m, 4);
    movemw(m, m.a(3), 2, 6);
    sub3(m, 5, 2);
    m.a(1) = sext<2>(m.d(5));
    m.a(4) = sext<2>(m.d(6));
    m.a(5) = sext<2>(m.d(7));
    movemw(m, m.a(3) + 18, 0, 3);
    st3(m);
    add3(m, 0, 5);
    st3(m);
    m.a(2) = sext<2>(m.d(2));
    movemw(m, m.a(3) + 6, 2, 6);
    sub3(m, 5, 2);
    wset(m, 2, m.a(2));
    add3(m, 0, 5);
    st3(m);
    wset(m, 0, m.d(0) - m.a(1));
    wset(m, 1, m.d(1) - m.a(4));
    wset(m, 2, m.d(2) - m.a(5));
    mstore(m, m.a(0), {0, 1, 2});
    wset(m, 7, m.rd16(kPolygonVertices + 4) & m.rd16(kPolygonVertices + 10) & m.rd16(kPolygonVertices + 16) & m.d(2));
    if (m.d(7) & 0x8000) {
        pop_a1_a2_a5(m);
        return go_on(m);
    }
    m.call(kPolygon38c0a);
    pop_a1_a2_a5(m);
}

// Which side of a plan edge of the mesh (A4) the viewer is on: leaves the two products in D3
// and D4 whose sum's sign tells it, and the second plan offset (with its flag bit 15) in D6.w.
template <class M>
inline void facing_setup(M& m) {
    const uint32_t a = m.a(4);
    wset(m, 0, next16(m));
    wset(m, 1, m.rd16(plus_w(a, m.d(0)) + 10));
    wset(m, 2, m.rd16(plus_w(a, m.d(0)) + 14));
    wset(m, 3, m.d(1));
    wset(m, 4, m.d(2));
    wset(m, 0, next16(m));
    wset(m, 6, m.d(0));
    wset(m, 0, m.d(0) & 0x7FFF);
    wset(m, 1, m.d(1) - m.rd16(plus_w(a, m.d(0)) + 10));
    wset(m, 2, m.d(2) - m.rd16(plus_w(a, m.d(0)) + 14));
    m.d(7) = put<1>(m.d(7), m.rd8(a + 6));
    wset(m, 7, m.d(7) & 15);
    wset(m, 3, alu68k::asr<2>(m.d(3), m.d(7)));
    wset(m, 4, alu68k::asr<2>(m.d(4), m.d(7)));
    wset(m, 3, m.d(3) + m.rd16(kEyeX));
    wset(m, 4, m.d(4) + m.rd16(kEyeZ));
    wset(m, 7, m.rd16(kUnitShift));
    wset(m, 3, alu68k::lsl<2>(m.d(3), m.d(7)));
    wset(m, 4, alu68k::lsl<2>(m.d(4), m.d(7)));
    wset(m, 3, m.d(3) + m.rd16(kEyeOffsetX));
    wset(m, 4, m.d(4) + m.rd16(kEyeOffsetZ));
    m.d(3) = alu68k::muls_w(m.d(3), m.d(1));
    m.d(4) = alu68k::muls_w(m.d(4), m.d(2));
}

// Triangle of an apex and two corners of a base chosen by the viewer's side of a plan edge.
template <class M>
inline void op_34d2a(M& m) {
    m.a(3) = kScreenVertices;
    m.wr16(kPolygonBuffer + 2, 3);
    m.a(0) = kPolygonVertices;
    m.wr16(kDrawColour, next16(m));
    m.a(4) = m.rd32(kModelMesh);
    facing_setup(m);
    wset(m, 0, next16(m));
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
        sub3(m, 5, 2);
        movemw(m, m.a(3), 2, 3);
        sub3(m, 2, 5);
        mstore(m, m.a(0), {2, 3, 4});
        wset(m, 4, m.d(4) & m.rd16(kPolygonVertices + 4) & m.rd16(kPolygonVertices + 10));
        if (m.d(4) & 0x8000) {
            pop_a1_a2_a5(m);
            return go_on(m);
        }
    } else {
        copy_indexed(m, 0);
        copy_indexed(m, 12);
        m.a(0) -= 2;
        wset(m, 7, m.rd16(kPolygonVertices + 4) & m.rd16(kPolygonVertices + 10) & m.rd16(kPolygonVertices + 16));
        if (m.d(7) & 0x8000) {
            pop_a1_a2_a5(m);
            return go_on(m);
        }
    }
    m.call(kPolygon38c0a);
    pop_a1_a2_a5(m);
}

// Triangle R - (Q - P) and two corners from the base S, T, X, U chosen by the viewer's side.
template <class M>
inline void op_34e16(M& m) {
    m.a(3) = kScreenVertices;
    m.wr16(kPolygonBuffer + 2, 3);
    m.a(0) = kPolygonVertices;
    m.wr16(kDrawColour, next16(m));
    wset(m, 0, next16(m));
    movemw(m, plus_w(m.a(3), m.d(0)), 2, 6);
    sub3(m, 5, 2);
    auto swap = [&](int r) { m.d(r) = (m.d(r) << 16) | (m.d(r) >> 16); };
    swap(6);
    swap(7);
    m.a(4) = m.rd32(kModelMesh);
    facing_setup(m);
    m.d(4) += m.d(3);
    swap(6);
    swap(7);
    wset(m, 0, next16(m));
    movemw(m, plus_w(m.a(3), m.d(0)), 1, 3);
    sub3(m, 1, 5);
    mstore(m, m.a(0), {1, 2, 3});
    m.a(0) += 6;
    m.a(3) = plus_w(m.a(3), next16(m));
    push_a1_a2_a5(m);
    const bool neg = alu68k::as_signed(m.d(4)) < 0, flag = alu68k::as_signed(m.d(6)) < 0;
    if (neg != flag) {
        // T - S kept in A1, A4, A5; corners U + (T - S) and U + (X - T).
        movemw(m, m.a(3), 0, 6);
        sub3(m, 3, 0);
        m.a(1) = sext<2>(m.d(3));
        m.a(4) = sext<2>(m.d(4));
        m.a(5) = sext<2>(m.d(5));
        movemw(m, m.a(3) + 18, 0, 3);
        add3(m, 0, 3);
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
    wset(m, 2, m.d(2) & m.rd16(kPolygonVertices + 4) & m.rd16(kPolygonVertices + 10));
    if (m.d(2) & 0x8000) {
        pop_a1_a2_a5(m);
        return go_on(m);
    }
    m.call(kPolygon38c0a);
    pop_a1_a2_a5(m);
}

}  // namespace native::model
