#pragma once
// The model byte-code's derived-vertex handlers: mirror images, parallelogram completions,
// midpoints and pushed points written as extra vertex records, by shape routines run on the
// object's model state block and on screen_vertices, or on screen_vertices alone.
//
//   native::Emu m;
//   m.a(3) = game::screen_vertices;
//   model::sub_35d78(m);   // mirror images through P24 and P18 at A3
#include <cstdint>

#include "native/alu68k.h"
#include "native/game.h"
#include "native/model_ops.h"
#include "native/records.h"

namespace native::model {

// ---- derived vertices: shape routines, each run on the base in A3 ----

// Five parallelogram completions: Pd = Ps + P(s+12) - P(s+6).
template <Access M>
inline void sub_3574c(M& m) {
    static constexpr uint32_t kGroups[5][2] = {{0, 96}, {18, 102}, {42, 108}, {60, 114}, {78, 120}};
    const uint32_t b = m.a(3);
    for (const auto& gr : kGroups) {
        load9(m, b + gr[0]);
        sub6_a4(m, 3);
        add_a4_to(m);
        vst(m, b + gr[1], kD012);
    }
    m.go_on();
}

// The half and quarter points from P0 towards P6.
template <Access M>
inline void sub_353d8(M& m) {
    const uint32_t b = m.a(3);
    vld(m, b, kD012);
    vld(m, b + 6, kD345);
    vsub(m, kD345, kD012);
    vasr(m, kD345, 1);
    vadd(m, kD012, kD345);
    vst(m, b + 30, kD012);
    vsub(m, kD012, kD345);
    vasr(m, kD345, 1);
    vadd(m, kD012, kD345);
    vst(m, b + 36, kD012);
    m.go_on();
}

// Two points moved by E = P12 - P0.
template <Access M>
inline void sub_35f18(M& m) {
    const uint32_t b = m.a(3);
    vld(m, b, kD012);
    ld3a(m, b + 12);
    sub6_a4(m, 0);
    vld(m, b + 6, kD012);
    add_a4_to(m);
    vst(m, b + 138, kD012);
    vld(m, b + 30, kD012);
    add_a4_to(m);
    vst(m, b + 144, kD012);
    m.go_on();
}

// From E = P12 - P0: P138 = P6 + E and P144 = avg(P138, P0), then P150, P162, P168 and P156
// stepped back from P0 and P6 by F = h(P144 - P0) and H = h(P144 - P6).
template <Access M>
inline void sub_35e70(M& m) {
    const uint32_t b = m.a(3);
    vld(m, b, kD012);
    ld3a(m, b + 12);
    sub6_a4(m, 0);  // E
    vld(m, b + 6, kD345);
    vadd(m, kD345, kD67A4);
    vst(m, b + 138, kD345);
    vadd(m, kD345, kD012);
    vasr(m, kD345, 1);
    vst(m, b + 144, kD345);  // avg(P138, P0)
    vsub(m, kD345, kD012);
    vasr(m, kD345, 1);  // F
    vsub(m, kD012, kD345);
    vst(m, b + 150, kD012);
    vld(m, b + 144, kD012);
    vsubm(m, kD012, b + 6);
    vasr(m, kD012, 1);  // H
    ld3a(m, b + 6);
    vsub(m, kD67A4, kD012);
    vst(m, b + 162, kD67A4);
    vsub(m, kD67A4, kD345);
    vst(m, b + 168, kD67A4);
    ld3a(m, b + 150);
    vsub(m, kD67A4, kD012);
    vst(m, b + 156, kD67A4);
    m.go_on();
}

// Two mirror images 2Q - Pa into Pb and 2Q - P(a+6) into Pc, Q in D0-D2 on entry; then Q is
// loaded again from `q` when the next call needs it (0: left as the second image).
template <Access M>
inline void block_35d78(M& m, uint32_t a, uint32_t b, uint32_t c, uint32_t q) {
    const uint32_t base = m.a(3);
    ld6a(m, base + a);
    vadd(m, kD012, kD012);
    vsub(m, kD012, kD345);
    vst(m, base + b, kD012);
    vadd(m, kD012, kD345);
    vsub(m, kD012, kD67A4);
    vst(m, base + c, kD012);
    if (q) vld(m, base + q, kD012);
}

// Eight mirror images: P42..P60 through P24 into P90..P108, P66..P84 through P18 into
// P114..P132.
template <Access M>
inline void sub_35d78(M& m) {
    vld(m, m.a(3) + 24, kD012);
    block_35d78(m, 42, 90, 96, 24);
    block_35d78(m, 54, 102, 108, 0);
    vld(m, m.a(3) + 18, kD012);
    block_35d78(m, 66, 114, 120, 18);
    block_35d78(m, 78, 126, 132, 0);
    m.go_on();
}

// Fourteen points (P102..P174) from the edges E = P30 - P18 and D = P36 - P6 and the midpoints
// of P18, P24 and P48, P66. Ends without a result of its own: D0-D2 hold P144.
template <Access M>
inline void sub_35462(M& m) {
    const uint32_t b = m.a(3);
    vld(m, b + 30, kD345);
    vsubm(m, kD345, b + 18);  // E
    vld(m, b + 24, kD012);
    vadd(m, kD012, kD345);
    vst(m, b + 150, kD012);
    vld(m, b + 24, kD012);
    vaddm(m, kD012, b + 18);
    vsubm(m, kD012, b + 48);
    vst(m, b + 102, kD012);
    vadd(m, kD012, kD345);
    vst(m, b + 138, kD012);
    vld(m, b + 36, kD345);
    vsubm(m, kD345, b + 6);  // D
    vld(m, b + 36, kD012);
    vadd(m, kD012, kD345);
    vst(m, b + 162, kD012);
    vld(m, b + 12, kD012);
    vadd(m, kD012, kD345);
    vst(m, b + 108, kD012);
    vadd(m, kD012, kD345);
    vst(m, b + 168, kD012);
    vld(m, b + 54, kD012);
    vadd(m, kD012, kD345);
    vst(m, b + 156, kD012);
    vasr(m, kD345, 1);  // h(D)
    vld(m, b + 42, kD012);
    vadd(m, kD012, kD345);
    vst(m, b + 114, kD012);
    vld(m, b + 96, kD012);
    vadd(m, kD012, kD345);
    vst(m, b + 120, kD012);
    ld3a(m, b + 36);
    vsubm(m, kD67A4, b + 6);
    vadd(m, kD67A4, kD67A4);
    vadd(m, kD67A4, kD345);  // G = 2 D + h(D)
    vld(m, b + 18, kD012);
    vaddm(m, kD012, b + 24);
    vasr(m, kD012, 1);
    vadd(m, kD012, kD67A4);
    vst(m, b + 126, kD012);
    vaddm(m, kD012, b);
    vasr(m, kD012, 1);
    vst(m, b + 132, kD012);
    vld(m, b, kD012);
    vadd(m, kD012, kD345);
    vst(m, b + 174, kD012);
    vld(m, b + 48, kD012);
    vaddm(m, kD012, b + 66);
    vasr(m, kD012, 1);
    vst(m, b + 144, kD012);
}

// Twenty points (P126..P234) from the midpoint of P18 and P24, the edges E = P30 - P18 and
// D = P36 - P42 and the half of D. Ends without a result of its own: D0-D2 hold P210.
template <Access M>
inline void sub_35bbc(M& m) {
    const uint32_t b = m.a(3);
    vld(m, b + 18, kD012);
    vaddm(m, kD012, b + 24);
    vasr(m, kD012, 1);
    vst(m, b + 132, kD012);
    vadd(m, kD012, kD012);
    vsubm(m, kD012, b + 54);
    vst(m, b + 138, kD012);
    vaddm(m, kD012, b + 54);
    vsubm(m, kD012, b + 48);
    vst(m, b + 144, kD012);
    vld(m, b + 30, kD345);
    vsubm(m, kD345, b + 18);  // E
    vld(m, b + 24, kD012);
    vadd(m, kD012, kD345);
    vst(m, b + 150, kD012);
    vld(m, b + 138, kD012);
    vadd(m, kD012, kD345);
    vst(m, b + 228, kD012);
    vld(m, b + 144, kD012);
    vadd(m, kD012, kD345);
    vst(m, b + 234, kD012);
    vaddm(m, kD012, b + 228);
    vasr(m, kD012, 1);
    vst(m, b + 168, kD012);
    vld(m, b + 30, kD345);
    vaddm(m, kD345, b + 150);
    vasr(m, kD345, 1);  // M
    vld(m, b + 30, kD012);
    vadd(m, kD012, kD345);
    vasr(m, kD012, 1);
    vst(m, b + 156, kD012);
    vld(m, b + 150, kD012);
    vadd(m, kD012, kD345);
    vasr(m, kD012, 1);
    vst(m, b + 162, kD012);
    vld(m, b + 12, kD012);
    vaddm(m, kD012, b + 6);
    vasr(m, kD012, 1);
    vst(m, b + 174, kD012);
    vld(m, b + 36, kD345);
    vsubm(m, kD345, b + 42);  // D
    vmove(m, kD012, kD345);
    vasr(m, kD012, 1);
    vmove(m, kD67A4, kD012);  // K
    static constexpr uint32_t kPlusD[3][2] = {{60, 126}, {72, 180}, {84, 186}};
    for (const auto& p : kPlusD) {
        vld(m, b + p[0], kD012);
        vadd(m, kD012, kD345);
        vst(m, b + p[1], kD012);
    }
    vld(m, b + 6, kD012);
    vadd(m, kD012, kD345);
    vadd(m, kD012, kD67A4);
    vst(m, b + 192, kD012);
    vld(m, b + 12, kD012);
    vadd(m, kD012, kD345);
    vadd(m, kD012, kD67A4);
    vst(m, b + 198, kD012);
    vld(m, b + 192, kD012);
    vadd(m, kD012, kD345);
    vst(m, b + 216, kD012);
    vld(m, b + 198, kD012);
    vadd(m, kD012, kD345);
    vst(m, b + 222, kD012);
    vadd(m, kD345, kD345);
    vadd(m, kD345, kD67A4);  // 2 D + K
    vld(m, b + 66, kD012);
    vadd(m, kD012, kD345);
    vst(m, b + 204, kD012);
    vld(m, b + 78, kD012);
    vadd(m, kD012, kD345);
    vst(m, b + 210, kD012);
}

// Seven points (P60..P90) from E = P30 - P18, the midpoint of P18 and P24 and Q = q(P54 - P42).
template <Access M>
inline void sub_352e2(M& m) {
    const uint32_t b = m.a(3);
    vld(m, b + 30, kD345);
    vsubm(m, kD345, b + 18);  // E
    vld(m, b + 24, kD012);
    vadd(m, kD012, kD345);
    vst(m, b + 84, kD012);
    vld(m, b + 24, kD012);
    vaddm(m, kD012, b + 18);
    vsubm(m, kD012, b + 42);
    vst(m, b + 90, kD012);
    vld(m, b + 24, kD012);
    vaddm(m, kD012, b + 18);
    vsubm(m, kD012, b + 36);
    vst(m, b + 60, kD012);
    vasr(m, kD345, 2);
    vld(m, b + 18, kD012);
    vaddm(m, kD012, b + 24);
    vasr(m, kD012, 1);
    vadd(m, kD012, kD345);
    vst(m, b + 66, kD012);
    vaddm(m, kD012, b);
    vasr(m, kD012, 1);
    vst(m, b + 72, kD012);
    vld(m, b + 54, kD345);
    vsubm(m, kD345, b + 42);
    vasr(m, kD345, 2);  // Q
    vld(m, b + 42, kD012);
    vadd(m, kD012, kD345);
    vasr(m, kD345, 1);
    vadd(m, kD012, kD345);
    vst(m, b + 78, kD012);
    m.go_on();
}

// The extra vertex of the two ops that add one: dest = avg(avg(later, earlier), outer), the
// inner average formed in D3-D5 from the later vertex in D0-D2 and the earlier in D3-D5, the
// result in D0-D2. Goes on.
template <Access M>
inline void store17(M& m, uint32_t later, uint32_t earlier, uint32_t outer, uint32_t dest) {
    const uint32_t b = m.a(3);
    vld(m, b + earlier, kD345);
    vld(m, b + later, kD012);
    vadd(m, kD345, kD012);
    vasr(m, kD345, 1);
    vld(m, b + outer, kD012);
    vadd(m, kD012, kD345);
    vasr(m, kD012, 1);
    vst(m, b + dest, kD012);
    m.go_on();
}

// ---- derived vertices: the ops that run a shape routine on the model state block and then on
// screen_vertices ----

// A shape routine run on the object's model state block, then on screen_vertices (plus an
// operand word when `operand`); the second run's result stays.
template <Access M, class R>
inline void run_twice(M& m, R routine, bool operand) {
    m.a(3) = g::object_table;
    m.set_w(0, m.get(g::current_object_offset) + obj::model_state);
    m.a(3) += m.sw(0);
    routine(m);
    m.a(3) = g::screen_vertices;
    if (operand) m.a(3) = plus_w(g::screen_vertices, next16(m));
    routine(m);
}

// Five parallelogram completions (sub_3574c) on the model state block and on screen_vertices.
template <Access M>
inline void op_35730(M& m) {
    run_twice(m, sub_3574c<M>, false);
}
// The half and quarter points of sub_353d8 on the model state block and at an operand vertex.
template <Access M>
inline void op_353ba(M& m) {
    run_twice(m, sub_353d8<M>, true);
}
// The two moved points of sub_35f18 on the model state block and on screen_vertices.
template <Access M>
inline void op_35efc(M& m) {
    run_twice(m, sub_35f18<M>, false);
}
// The six points of sub_35e70 on the model state block and on screen_vertices.
template <Access M>
inline void op_35e54(M& m) {
    run_twice(m, sub_35e70<M>, false);
}
// The mirror images of sub_35d78 on the model state block and on screen_vertices.
template <Access M>
inline void op_35d5c(M& m) {
    run_twice(m, sub_35d78<M>, false);
}
// The seven points of sub_352e2 on the model state block and at an operand vertex.
template <Access M>
inline void op_352c4(M& m) {
    run_twice(m, sub_352e2<M>, true);
}
// The points of sub_35462 on the model state block and at an operand vertex, then P600 there.
template <Access M>
inline void op_35412(M& m) {
    run_twice(m, sub_35462<M>, true);
    store17(m, 84, 78, 60, 600);
}
// The points of sub_35bbc on the model state block and at an operand vertex, then P660 there.
template <Access M>
inline void op_35b6c(M& m) {
    run_twice(m, sub_35bbc<M>, true);
    store17(m, 114, 108, 96, 660);
}

// ---- derived vertices on screen_vertices only ----

// Midpoint, mirror and pushed points of P0..P24 of screen_vertices and their moves by
// F = P24 - P36 (P30..P66).
template <Access M>
inline void op_35684(M& m) {
    const uint32_t b = g::screen_vertices;
    m.a(3) = b;
    vld(m, b + 12, kD012);
    vaddm(m, kD012, b + 6);
    vasr(m, kD012, 1);  // M
    vst(m, b + 30, kD012);
    vmove(m, kD345, kD012);
    vadd(m, kD345, kD012);
    vsubm(m, kD345, b + 18);
    vst(m, b + 36, kD345);
    vld(m, b, kD345);
    vsub(m, kD345, kD012);
    vasr(m, kD345, 2);
    vadd(m, kD012, kD345);
    vst(m, b + 42, kD012);
    vld(m, b + 24, kD345);
    vsubm(m, kD345, b + 36);  // F
    static constexpr uint32_t kPlusF[3][2] = {{6, 48}, {12, 54}, {18, 60}};
    for (const auto& p : kPlusF) {
        vld(m, b + p[0], kD012);
        vadd(m, kD012, kD345);
        vst(m, b + p[1], kD012);
    }
    vld(m, b + 42, kD012);
    vmove(m, kD345, kD012);
    vadd(m, kD012, kD345);
    vadd(m, kD012, kD345);
    vsubm(m, kD012, b);
    vsubm(m, kD012, b);
    vst(m, b + 66, kD012);
    m.go_on();
}

// Parallelogram completions of P0..P54 of screen_vertices and their moves by G = P36 - P6 and
// H = P54 - P24 (P66..P120).
template <Access M>
inline void op_35594(M& m) {
    const uint32_t b = g::screen_vertices;
    m.a(3) = b;
    load9(m, b);
    vadd(m, kD012, kD345);  // P0 + P6
    vmove(m, kD345, kD012);
    vsub(m, kD345, kD67A4);
    vst(m, b + 66, kD345);
    vmove(m, kD345, kD012);
    vsubm(m, kD345, b + 24);
    vst(m, b + 72, kD345);
    vmove(m, kD345, kD012);
    vsubm(m, kD345, b + 18);
    vst(m, b + 78, kD345);
    vld(m, b + 36, kD345);
    vsubm(m, kD345, b + 6);  // G
    static constexpr uint32_t kPlusG[3][2] = {{0, 84}, {12, 90}, {66, 96}};
    for (const auto& p : kPlusG) {
        vld(m, b + p[0], kD012);
        vadd(m, kD012, kD345);
        vst(m, b + p[1], kD012);
    }
    vld(m, b + 54, kD345);
    vsubm(m, kD345, b + 24);  // H
    static constexpr uint32_t kPlusH[3][2] = {{18, 102}, {72, 108}, {78, 114}};
    for (const auto& p : kPlusH) {
        vld(m, b + p[0], kD012);
        vadd(m, kD012, kD345);
        vst(m, b + p[1], kD012);
    }
    vld(m, b + 30, kD012);
    vmove(m, kD345, kD012);
    vadd(m, kD012, kD345);
    vadd(m, kD012, kD345);
    vsubm(m, kD012, b + 42);
    vsubm(m, kD012, b + 42);
    vst(m, b + 120, kD012);
    m.go_on();
}

// A point pushed out along P12 - P18 by a power of two (the count follows the offset), and
// parallelogram completions.
template <Access M>
inline void op_34f76(M& m) {
    m.a(3) = plus_w(g::screen_vertices, next16(m));
    const uint32_t b = m.a(3);
    vld(m, b + 12, kD345);
    ld3a(m, b + 18);
    vsub(m, kD345, kD67A4);
    m.set_w(0, next16(m));
    shift_d345(m);  // S
    sub6_a4(m, 3);
    vst(m, b + 60, kD67A4);
    vld(m, b + 18, kD012);
    vaddm(m, kD012, b + 12);
    vsubm(m, kD012, b + 6);
    vst(m, b + 54, kD012);
    vld(m, b + 42, kD012);
    vaddm(m, kD012, b + 30);
    vsubm(m, kD012, b + 36);
    vst(m, b + 66, kD012);
    vaddm(m, kD012, b + 48);
    vsubm(m, kD012, b + 36);
    vst(m, b + 72, kD012);
    vld(m, b + 24, kD345);
    vsubm(m, kD345, b + 36);  // H
    static constexpr uint32_t kPlusH[5][2] = {{30, 78}, {48, 84}, {42, 90}, {66, 96}, {72, 102}};
    for (const auto& p : kPlusH) {
        vld(m, b + p[0], kD012);
        vadd(m, kD012, kD345);
        vst(m, b + p[1], kD012);
    }
    m.go_on();
}

// Three points moved by E = (vertex b) - (vertex a), two of them by half of it; then a skip of
// 14 bytes per step of the record's second state selector.
template <Access M>
inline void op_3513a(M& m) {
    const uint32_t a = next16(m), b = next16(m), c = next16(m);
    m.a(3) = g::screen_vertices;
    m.set_w(0, a);
    m.set_w(1, b);
    vld(m, plus_w(m.a(3), a), kD345);
    vld(m, plus_w(m.a(3), b), kD012);
    m.a(3) = plus_w(m.a(3), c);
    const uint32_t base = m.a(3);
    vsub(m, kD012, kD345);
    ld3a(m, base);
    add6_a4(m, 0);
    vst(m, base + 18, kD67A4);
    vasr(m, kD012, 1);
    ld3a(m, base + 6);
    add6_a4(m, 0);
    vst(m, base + 24, kD67A4);
    ld3a(m, base + 12);
    add6_a4(m, 0);
    vst(m, base + 30, kD67A4);
    m.a(3) = obj::current_record(m);
    const uint32_t skip = ((m.u8(m.a(3) + obj::state) >> 4) & 7) * 14;
    m.set_w(1, skip);
    m.a(2) += sext<2>(skip);
    m.go_on();
}

// The group R0..R30 at A1 moved so that R0 lands on T: R6..R30 + (T - R0) at A1 + a, a + 6,
// b, b + 6 and c.
template <Access M>
inline void quad_group(M& m, uint32_t t, uint32_t a, uint32_t b, uint32_t c) {
    const uint32_t r = m.a(1);
    vld(m, r, kD345);
    vld(m, t, kD012);
    vsub(m, kD012, kD345);
    const uint32_t moves[5][2] = {{6, a}, {12, a + 6}, {18, b}, {24, b + 6}, {30, c}};
    for (const auto& mv : moves) {
        ld3a(m, r + mv[0]);
        add6_a4(m, 0);
        vst(m, r + mv[1], kD67A4);
    }
}

// Three copies of a vertex group at three consecutive targets.
template <Access M>
inline void op_351ac(M& m) {
    push_regs(m, {1});
    m.a(3) = g::screen_vertices;
    m.a(1) = plus_w(g::screen_vertices, next16(m));
    static constexpr uint32_t kDest[3][3] = {{180, 192, 204}, {210, 222, 234}, {240, 252, 264}};
    for (uint32_t k = 0; k < 3; ++k) {
        // The target word is read in place twice and taken past the third time.
        const uint32_t d = k < 2 ? m.u16(m.a(2)) : next16(m);
        quad_group(m, plus_w(m.a(3), d) + 6 * k, kDest[k][0], kDest[k][1], kDest[k][2]);
    }
    const uint32_t u = next16(m);
    m.set_w(0, u);
    m.a(2) += sext<2>(u);
    pop_regs(m, {1});
    m.go_on();
}

// D6, D7, A4 = the vertex at A3, A3 += 6, plus (D0, D1, D2), stored at A3 + k.
template <Access M>
inline void step_6(M& m, uint32_t k) {
    ld3a(m, m.a(3));
    m.a(3) += 6;
    add6_a4(m, 0);
    vst(m, m.a(3) + k, kD67A4);
}

// Pb = P(a+12) - S, S = P(a+6) - P(a+12) shifted by the next operand; Pc = Pb - (Pa - P(a+6)).
template <Access M>
inline void head_34654(M& m, uint32_t a, uint32_t b, uint32_t c) {
    const uint32_t base = m.a(3);
    vld(m, base + a + 6, kD345);
    vsubm(m, kD345, base + a + 12);
    m.set_w(0, next16(m));
    shift_d345(m);
    ld3a(m, base + a + 12);
    sub6_a4(m, 3);
    vst(m, base + b, kD67A4);
    vld(m, base + a, kD345);
    vsubm(m, kD345, base + a + 6);
    sub6_a4(m, 3);
    vst(m, base + c, kD67A4);
}

// The block at A3 moved by E = P0 - P6; A3 ends at the block + 24.
template <Access M>
inline void op_346a8(M& m) {
    const uint32_t b = m.a(3);
    vld(m, b, kD012);
    vsubm(m, kD012, b + 6);  // E
    m.a(3) += 12;
    step_6(m, 6);  // P24 = P12 + E
    ld3a(m, m.a(3));
    add6_a4(m, 0);
    vst(m, m.a(3) + 12, kD67A4);  // P30 = P18 + E
    vswap(m, kD012);
    vldw(m, m.a(3), kD012);
    vaddm(m, kD012, m.a(3) - 6);
    vsubm(m, kD012, m.a(3) - 12);
    vst(m, m.a(3) + 18, kD012);  // P36 = P18 + P12 - P6
    m.a(3) += 6;
    vswap(m, kD012);
    ld3a(m, m.a(3) + 12);
    add6_a4(m, 0);
    vst(m, m.a(3) + 18, kD67A4);  // P42 = P36 + E
    m.go_on();
}

// The block at A3 moved by E = P0 - P6 in four steps and completed; A3 ends at the block + 36.
template <Access M>
inline void tail_3475c(M& m) {
    const uint32_t b = m.a(3);
    vld(m, b, kD012);
    vsubm(m, kD012, b + 6);  // E
    m.a(3) += 12;
    for (int i = 0; i < 4; ++i) step_6(m, 18);  // P36..P54 = P12..P30 + E
    vswap(m, kD012);
    vldw(m, m.a(3) - 6, kD012);
    vaddm(m, kD012, m.a(3) - 24);
    vsubm(m, kD012, m.a(3) - 30);
    vst(m, m.a(3) + 24, kD012);  // P60 = P30 + P12 - P6
    vswap(m, kD012);
    ld3a(m, m.a(3) + 24);
    add6_a4(m, 0);
    vst(m, m.a(3) + 30, kD67A4);  // P66 = P60 + E
    m.go_on();
}

// The derived block of op_346a8 at an operand vertex.
template <Access M>
inline void op_346a0(M& m) {
    m.a(3) = plus_w(g::screen_vertices, next16(m));
    op_346a8(m);
}
// A head of two pushed points (head_34654 at 6), then the derived block of op_346a8, at an
// operand vertex.
template <Access M>
inline void op_34654(M& m) {
    m.a(3) = plus_w(g::screen_vertices, next16(m));
    head_34654(m, 6, 48, 54);
    op_346a8(m);
}
// The derived block of tail_3475c at an operand vertex.
template <Access M>
inline void op_34754(M& m) {
    m.a(3) = plus_w(g::screen_vertices, next16(m));
    tail_3475c(m);
}
// A head of two pushed points (head_34654 at 12), then the derived block of tail_3475c, at an
// operand vertex.
template <Access M>
inline void op_34708(M& m) {
    m.a(3) = plus_w(g::screen_vertices, next16(m));
    head_34654(m, 12, 72, 78);
    tail_3475c(m);
}

}  // namespace native::model
