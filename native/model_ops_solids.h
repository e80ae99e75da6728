#pragma once
// Model byte-code handlers that make vertices or choose what to draw from where the viewer is:
// derived vertices (mirror images, parallelogram completions, midpoints and pushed points), the
// ground shadow, light points and light strings, and the viewer-dependent solids. Written over
// the register file like native/model_ops.h, whose shared routines they use.
//
//   native::Emu m;
//   m.a(3) = game::screen_vertices;
//   model::sub_35d78(m);                 // mirror images through P24 and P18 at A3
#include <cstdint>

#include "native/alu68k.h"
#include "native/game.h"
#include "native/model_ops.h"
#include "native/records.h"
#include "native/render.h"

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
    m.set_w(0, m.u16(g::current_object_offset) + g::model_state);
    m.a(3) += m.sw(0);
    routine(m);
    m.a(3) = g::screen_vertices;
    if (operand) m.a(3) = plus_w(g::screen_vertices, next16(m));
    routine(m);
}

// Five parallelogram completions (sub_3574c) on the model state block and on screen_vertices.
template <Access M>
inline void op_35730(M& m) { run_twice(m, sub_3574c<M>, false); }
// The half and quarter points of sub_353d8 on the model state block and at an operand vertex.
template <Access M>
inline void op_353ba(M& m) { run_twice(m, sub_353d8<M>, true); }
// The two moved points of sub_35f18 on the model state block and on screen_vertices.
template <Access M>
inline void op_35efc(M& m) { run_twice(m, sub_35f18<M>, false); }
// The six points of sub_35e70 on the model state block and on screen_vertices.
template <Access M>
inline void op_35e54(M& m) { run_twice(m, sub_35e70<M>, false); }
// The mirror images of sub_35d78 on the model state block and on screen_vertices.
template <Access M>
inline void op_35d5c(M& m) { run_twice(m, sub_35d78<M>, false); }
// The seven points of sub_352e2 on the model state block and at an operand vertex.
template <Access M>
inline void op_352c4(M& m) { run_twice(m, sub_352e2<M>, true); }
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
    m.a(3) = record(m);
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

// ---- ground shadow ----

// The skip result: D0 = 1, N Z V C all clear; the renderer goes on.
template <Access M>
inline void skip_one(M& m) {
    m.d(0) = 1;
    m.set_nzvc(0, 0, 0, 0);
}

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
    m.d(0) = m.u32(g::camera_y);
    m.a(4) = record(m);
    m.set_b(3, m.u8(m.a(4) + obj::flags4));
    m.set_b(7, m.d(3) & 0xC0);
    if (m.ub(7) != 0 && m.ub(7) != 0xC0) return skip_one(m);
    m.set_b(3, m.d(3) & 0x40);
    if (m.ub(3)) {
        m.set_w(7, 0u - m.u16(m.a(4) + obj::clearance));
        m.d(7) = m.sw(7) << 8;
        if (alu68k::as_signed(m.d(0)) >= alu68k::as_signed(m.d(7))) return skip_one(m);
        m.d(0) -= m.d(7);
        m.set_w(3, m.u16(g::unit_shift));
        m.d(0) = alu68k::asr<4>(m.d(0), m.d(3));  // a count of 32..63 leaves the sign
        m.set_fl(144, m.d(0));
    } else {
        m.set_fl(144, m.fl(slot::kCameraY));
    }
    const int32_t height = alu68k::as_signed(m.d(0));
    if (height < -0x100000) return m.end_list();
    const uint32_t mode = m.u8(g::heading_indicator);  // 0, 1 and 2 restrict the shadows
    if (m.u8(g::outside_view) == 0 && mode <= 2) {
        m.set_w(7, m.u16(g::current_object_number));
        if (m.uw(7) == m.u16(g::view_object_number)) {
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
    m.a(4) += g::model_state;
    m.set_fw(2, m.u16(g::unit_shift));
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
    m.d(4) = alu68k::asr<4>(m.u32(g::object_eye_lx), m.d(0));
    m.d(5) = alu68k::asr<4>(m.u32(g::object_eye_lz), m.d(0));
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

// ---- light points and light strings ----

// |Dn.w| as NEG.W leaves it ($8000 stays).
inline uint32_t abs_w(uint32_t v) { return (v & 0x8000) ? (0u - v) & 0xFFFF : v & 0xFFFF; }

// The intensity in D6: D6 / D7.w by DIVU.W, at most 127; a distance of 0 or below gives 127.
template <Access M>
inline void light_intensity(M& m) {
    if (m.sw(7) <= 0) {
        m.set_w(6, 127);
        return;
    }
    m.d(6) = alu68k::divu_w(m.d(6), m.d(7)).value;  // kept on overflow
    if (m.sw(6) > 127) m.set_w(6, 127);
}

// One light point at the vertex A3 with the base intensity in D6.
template <Access M>
inline void sub_35832(M& m) {
    vld(m, m.a(3), kD345);
    m.set_w(0, m.fw(slot::kVertexShift));
    for (int r = 3; r <= 5; ++r) m.set_w(r, alu68k::lsl<2>(m.d(r), m.d(0)));
    m.a(7) -= 8;
    mstore(m, m.a(7), {3, 4, 5, 6});
    m.set_w(0, abs_w(m.d(3)));
    m.set_w(1, abs_w(m.d(4)));
    m.set_w(2, abs_w(m.d(5)));
    m.set_w(4, m.d(2));
    m.set_w(3, m.d(1));
    m.set_w(2, m.d(0));
    m.call(g::hypot_308cc);
    m.set_w(7, m.d(1));
    movemw(m, m.a(7), 0, 3);
    m.d(6) = m.s16(m.a(7) + 6);
    m.a(7) += 8;
    light_intensity(m);
    m.call(g::project_438a8);
}

// One light point at an operand vertex, with its colour and base intensity.
template <Access M>
inline void op_357d0(M& m) {
    m.a(3) = plus_w(g::screen_vertices, next16(m));
    m.w16(g::draw_colour, next16(m));
    m.set_w(6, next16(m));
    push_a1_a2_a5(m);
    sub_35832(m);
    pop_a1_a2_a5(m);
}

// Light points until the one whose intensity word has bit 15 set; the D0 words collected.
template <Access M>
inline void op_357ee(M& m) {
    push_a1_a5(m);
    m.set_fw(126, 0);
    m.set_fw(110, 0);
    while (m.fw(110) == 0) {
        m.pass();
        m.a(3) = plus_w(g::screen_vertices, next16(m));
        m.w16(g::draw_colour, next16(m));
        m.set_w(6, next16(m));
        if (m.d(6) & 0x8000) {
            m.set_fw(110, m.fw(110) + 1);
            m.set_w(6, m.d(6) & 0x7FFF);
        }
        push_regs(m, {2});
        sub_35832(m);
        or_result(m);
        pop_regs(m, {2});
    }
    pop_a1_a5(m);
    ret_fp126(m);
}

// Slots of the light string's own frame.
constexpr uint32_t kLsCount = 10;          // byte: passes left
constexpr uint32_t kLsResult = 30;         // word: OR of the projections' D0 words
constexpr uint32_t kLsIndex = 32;          // byte: the current light
constexpr uint32_t kLsBackwards = 34;      // word: $FFFF walking backwards
constexpr uint32_t kLsPrev = 44;           // words x, y, z of the previous light,
constexpr uint32_t kLsPrevIntensity = 38;  // then its intensity ($FFFF while there is none)
constexpr uint32_t kLsPrevScale = 36;      // and its scale shift

// One point between the previous light (frame) and the current one (registers or the stack):
// `s` the shift, `towards_prev` which end the step starts from.
template <Access M>
inline void light_step(M& m, uint32_t s, bool towards_prev, bool reload) {
    if (reload) {
        movemw(m, m.a(7), 0, 3);
        m.d(6) = m.s16(m.a(7) + 6);
        m.a(3) = m.s16(m.a(7) + 8);
    }
    vld(m, m.fp(kLsPrev), kD345);
    m.d(7) = m.fsw(kLsPrevIntensity);
    m.a(4) = m.fsw(kLsPrevScale) - m.a(3);
    m.d(0) = (m.a(4) << 16) | m.uw(0);
    for (int r = 3; r <= 5; ++r) m.set_w(r, alu68k::lsl<2>(m.d(r), m.a(4) & 0xFFFF));
    static constexpr int kPairs[4][2] = {{3, 0}, {4, 1}, {5, 2}, {7, 6}};  // (previous, current)
    for (const auto& pr : kPairs) {
        const int pv = pr[0], cu = pr[1];
        if (towards_prev) {
            m.set_w(pv, alu68k::asr<2>(m.d(pv) - m.d(cu), s));
            m.set_w(cu, m.d(cu) + m.d(pv));
        } else {
            m.set_w(cu, alu68k::asr<2>(m.d(cu) - m.d(pv), s));
            m.set_w(cu, m.d(cu) + m.d(pv));
        }
    }
    m.call(g::project_438a8);
    m.set_fw(kLsResult, m.fw(kLsResult) | m.uw(0));
}

// The lights of the object that owns the light table, in the order that faces the viewer,
// with three points in each gap; returns the collected D0 words.
template <Access M>
inline void op_35884(M& m) {
    m.set_w(0, m.u16(g::current_object_offset));
    if (m.uw(0) != m.u16(g::detail_state)) return m.go_on();
    // LINK A6,#-46
    m.push32(m.a(6));
    m.a(6) = m.a(7);
    m.a(7) -= 46;
    m.set_fw(kLsPrevIntensity, 0xFFFF);
    m.set_fw(kLsResult, 0);
    m.a(1) = g::object_table + m.sw(0);
    const uint32_t rec = m.a(1);
    const int32_t lights = m.get(g::light_count);
    m.set_b(0, lights > 5 ? m.get(g::light_current) : 0);
    m.w8(m.fp(kLsIndex), m.d(0));
    m.w8(m.fp(kLsCount), m.u8(rec + 61));
    if (m.s8(rec + 61) > 0) {
        // Direction: the object's heading against the direction to the viewer.
        if (lights < 6) m.w8(m.fp(kLsCount), m.u8(m.fp(kLsCount)) - 1);
        for (int i = 0; i < 3; ++i) {
            m.d(i) = m.u32(rec + obj::vel_x + 4u * uint32_t(i));
            m.d(3 + i) = m.u32(rec + obj::pos_x + 4u * uint32_t(i)) - m.u32(g::eye_position + 4u * uint32_t(i));
        }
        if (m.s16(rec + obj::speed_derived) > 255)
            for (int i = 0; i < 3; ++i) m.d(i) = alu68k::asr<4>(m.d(i), 8);
        for (int i = 3; i < 6; ++i) m.d(i) = alu68k::asr<4>(m.d(i), 8);
        for (int i = 0; i < 3; ++i) m.d(i) = alu68k::muls_w(m.d(i), m.d(3 + i));
        m.d(2) = alu68k::add<4>(m.d(2), m.d(0));
        alu68k::Ccr f;
        m.d(2) = alu68k::add<4>(m.d(2), m.d(1), &f);
        if (f.n != f.v) {
            m.set_fw(kLsBackwards, 0xFFFF);
        } else {
            m.set_fw(kLsBackwards, 0);
            const uint32_t count = uint8_t(lights);
            uint32_t i = m.get(g::light_current) - count;
            if (lights < 6) i -= 1;
            i = (i + m.u8(rec + 61)) & 0xFF;
            if (i & 0x80) i += count;
            m.set_b(0, i);
            m.w8(m.fp(kLsIndex), i);
        }

        do {
            m.a(1) = rec;
            m.set_b(0, m.u8(m.fp(kLsIndex)));
            const uint32_t idx = m.sb(0);
            m.set_w(3, idx * 4);
            m.set_w(0, idx * 12);
            m.a(3) = plus_w(g::light_table, m.d(0));
            for (int i = 0; i < 3; ++i)
                m.d(3 + i) = m.u32(m.a(3) + 4u * uint32_t(i)) - m.u32(g::eye_position + 4u * uint32_t(i));
            m.d(7) = 0;
            for (int i = 0; i < 3; ++i) m.d(i) = alu68k::as_signed(m.d(3 + i)) < 0 ? 0u - m.d(3 + i) : m.d(3 + i);
            auto above = [&](int32_t lim) {
                for (int i = 0; i < 3; ++i)
                    if (alu68k::as_signed(m.d(i)) > lim) return true;
                return false;
            };
            m.d(6) = 0x4000;
            if (above(0x4000)) {
                m.d(7) = 8;
                m.d(6) = 0x40000;
                if (!above(0x40000)) m.d(7) = 4;
                for (int r : {3, 4, 5, 0, 1, 2}) m.d(r) = alu68k::asr<4>(m.d(r), m.d(7));
            }
            const bool pair = (m.u8(rec + obj::flags32) & 2) != 0;
            const bool odd = (m.u8(m.fp(kLsIndex)) & 1) != 0;
            m.w16(g::draw_colour, odd ? (pair ? 3 : 8) : (pair ? 12 : 10));
            m.set_w(6, 0x9C0);
            m.a(7) -= 8;
            mstore(m, m.a(7), {3, 4, 5, 6});
            m.set_w(4, m.d(2));
            m.set_w(3, m.d(1));
            m.set_w(2, m.d(0));
            m.call(g::hypot_308cc);
            movemw(m, m.a(7), 3, 4);
            m.a(7) += 8;
            m.d(0) = 8;
            m.set_w(0, m.d(0) - m.d(7));
            m.a(3) = m.sw(7);
            m.set_w(1, alu68k::asr<2>(m.d(1), m.d(0)));
            m.set_w(7, m.d(1));
            m.push16(m.d(6));
            m.call(g::detail_41666);
            m.set_w(0, m.d(6));
            m.set_w(1, m.d(2));
            m.set_w(2, m.d(5));
            m.d(6) = sext<2>(m.pop16());
            light_intensity(m);
            if (!(m.fw(kLsPrevIntensity) & 0x8000) && m.s8(rec + 61) > 1) {
                m.a(7) -= 10;
                mstore(m, m.a(7), {0, 1, 2, 6, 11});
                light_step(m, 2, true, false);
                light_step(m, 1, true, true);
                light_step(m, 2, false, true);
                movemw(m, m.a(7), 0, 3);
                m.d(6) = m.s16(m.a(7) + 6);
                m.a(3) = m.s16(m.a(7) + 8);
                m.a(7) += 10;
            }
            mstore(m, m.fp(kLsPrev), {0, 1, 2, 6, 11});
            if (m.s8(m.fp(kLsCount)) < 1) {
                m.set_w(7, alu68k::asr<2>(m.d(6), 3));
                m.set_w(6, m.d(6) - m.d(7));
            }
            m.call(g::project_438a8);
            m.set_fw(kLsResult, m.fw(kLsResult) | m.uw(0));
            // The next light; "backwards" walks up the table.
            const uint32_t ix = m.fp(kLsIndex);
            if (m.fw(kLsBackwards) & 0x8000) {
                m.w8(ix, m.u8(ix) + 1);
                if (int8_t(m.get(g::light_count) - 1) < m.s8(ix)) m.w8(ix, 0);
            } else {
                m.w8(ix, m.u8(ix) - 1);
                if (m.u8(ix) & 0x80) m.w8(ix, uint32_t(m.get(g::light_count) - 1));
            }
            m.w8(m.fp(kLsCount), m.u8(m.fp(kLsCount)) - 1);
        } while (!(m.u8(m.fp(kLsCount)) & 0x80));
    }
    const uint32_t w = m.fw(kLsResult);
    m.set_w(0, w);
    // UNLK A6
    m.a(7) = m.a(6);
    m.a(6) = m.pop32();
    m.set_nzvc(uint8_t(w >> 15), w == 0, 0, 0);
}

// ---- viewer-dependent solids and line sets ----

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
    m.set_w(7, 0u - m.u16(g::eye_offset_z));
    m.set_w(2, m.u16(g::object_eye_x));
    m.set_w(3, m.u16(g::object_eye_z));
    m.set_w(5, m.u16(g::unit_shift));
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
    m.set_fw(126, 0);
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
    if (m.u8(g::camera_class) != 0) {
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
