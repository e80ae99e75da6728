#pragma once
// The model byte-code's shared register routines and its list-control handlers, written once
// over an access layer (native/model_access.h) so that the machine's natives and any other
// reader of model programs run the same text. Each routine acts on the registers and memory
// exactly as the 68000 instructions it stands for: word operations change only the low word of
// a data register, address-register arithmetic sign-extends a word and changes all 32 bits.
//
//   native::EmuAccess m;
//   uint32_t n = model::next16(m);     // the operand at A2, A2 += 2
//   model::go_on(m);                   // D0 = 0, N Z V C = 0 1 0 0
#include <cstdint>
#include <initializer_list>

#include "native/alu68k.h"
#include "native/game.h"

namespace native::model {

using alu68k::dbf;
using alu68k::put;
using alu68k::sext;
using alu68k::sext_b;
using alu68k::sext_w;

constexpr const char* kDivZero = "native ops: division by zero at %06x\n";

// Game memory and routines of the handlers.
namespace g = native::game;
constexpr uint32_t kScreenVertices = g::screen_vertices;
constexpr uint32_t kDrawState = g::draw_state;
constexpr uint32_t kObjectTable = g::object_table;
constexpr uint32_t kCurrentObjectNumber = g::current_object_number;
constexpr uint32_t kCurrentObjectOffset = g::current_object_offset;
constexpr uint32_t kFrameWord = g::frame_word;
constexpr uint32_t kMarkSlots = g::mark_slots;
constexpr uint32_t kOutsideView = g::outside_view;
constexpr uint32_t kViewObjectOffset = g::view_object_offset;
constexpr uint32_t kBlockCount = g::block_count;
constexpr uint32_t kPolygonBuffer = g::polygon_buffer;
constexpr uint32_t kPolygonVertices = g::polygon_vertices;
constexpr uint32_t kDrawColour = g::draw_colour;
constexpr uint32_t kModelMesh = g::model_mesh;
constexpr uint32_t kEyeVertical = g::eye_offset_vertical;
constexpr uint32_t kLightConeOff = g::light_cone_off;
constexpr uint32_t kEyeX = g::object_eye_x;
constexpr uint32_t kEyeZ = g::object_eye_z;
constexpr uint32_t kConeNear = g::cone_thresholds;
constexpr uint32_t kConeLow = g::cone_thresholds_low;
constexpr uint32_t kPolygon38c0c = g::polygon_38c0c;
constexpr uint32_t kPolygon38c0a = g::polygon_38c0a;
constexpr uint32_t kOpTest32ad2 = g::op_test_32ad2;
constexpr uint32_t kProject438a0 = g::project_438a0;
constexpr uint32_t kProject438b0 = g::project_438b0;
constexpr uint32_t kScaleVectorRegs = g::scale_vector_regs_39cb6;
constexpr uint32_t kUnitShift = g::unit_shift;
constexpr uint32_t kLineBuffer = g::line_buffer;
constexpr uint32_t kLine43a56 = g::line_43a56;

// ---- exits ----

// The "go on" exit: D0 = 0 in all 32 bits, N Z V C = 0 1 0 0, X untouched.
template <class M>
inline void go_on(M& m) {
    m.d(0) = 0;
    m.set_nzvc(0, 1, 0, 0);
}
// The "end the list" exit: D0 = -1, N Z V C = 1 0 0 0.
template <class M>
inline void end_list(M& m) {
    m.d(0) = 0xFFFFFFFFu;
    m.set_nzvc(1, 0, 0, 0);
}

// ---- operand and register routines ----

template <class M>
inline uint32_t next16(M& m) {
    const uint32_t w = m.rd16(m.a(2));
    m.a(2) += 2;
    return w;
}

// An address register plus a sign-extended word.
inline uint32_t plus_w(uint32_t areg, uint32_t w) { return areg + sext<2>(w); }

// MOVEM.W from addr into `count` registers from `first` (D0..D7, A0..A7 as 0..15), sign-extended.
template <class M>
inline void movemw(M& m, uint32_t addr, int first, int count) {
    for (int i = 0; i < count; ++i) m.r(first + i) = sext<2>(m.rd16(addr + 2u * uint32_t(i)));
}

// The low words of the listed registers (0..15) to consecutive words from addr.
template <class M>
inline void mstore(M& m, uint32_t addr, std::initializer_list<int> regs) {
    for (int r : regs) {
        m.wr16(addr, m.r(r));
        addr += 2;
    }
}

// Dfirst.w, D(first+1).w, D(first+2).w -= the three words at addr.
template <class M>
inline void sub_words(M& m, uint32_t addr, int first) {
    for (int i = 0; i < 3; ++i) m.d(first + i) = put<2>(m.d(first + i), m.d(first + i) - m.rd16(addr + 2u * uint32_t(i)));
}
template <class M>
inline void add_words(M& m, uint32_t addr, int first) {
    for (int i = 0; i < 3; ++i) m.d(first + i) = put<2>(m.d(first + i), m.d(first + i) + m.rd16(addr + 2u * uint32_t(i)));
}
// D0..D2 += the three words at A3 + off.
template <class M>
inline void add_words_a3(M& m, int32_t off) {
    add_words(m, m.a(3) + uint32_t(off), 0);
}
// (D1..D3) or (D4..D6) += the three words at A6 + off (off negative for frame slots).
template <class M>
inline void add_words_frame(M& m, int32_t off, int first) {
    add_words(m, m.a(6) + uint32_t(off), first);
}

// D6.w -= Dx.w, D7.w -= Dy.w, A4 -= sext(Dz.w): x = 0 (D0, D1, D2) or 3 (D3, D4, D5).
template <class M>
inline void sub6_a4(M& m, int x) {
    m.d(6) = put<2>(m.d(6), m.d(6) - m.d(x));
    m.d(7) = put<2>(m.d(7), m.d(7) - m.d(x + 1));
    m.a(4) -= sext<2>(m.d(x + 2));
}
template <class M>
inline void add6_a4(M& m, int x) {
    m.d(6) = put<2>(m.d(6), m.d(6) + m.d(x));
    m.d(7) = put<2>(m.d(7), m.d(7) + m.d(x + 1));
    m.a(4) += sext<2>(m.d(x + 2));
}
// D0.w += D6.w, D1.w += D7.w, D2.w += A4.w.
template <class M>
inline void add_a4_to(M& m) {
    m.d(0) = put<2>(m.d(0), m.d(0) + m.d(6));
    m.d(1) = put<2>(m.d(1), m.d(1) + m.d(7));
    m.d(2) = put<2>(m.d(2), m.d(2) + m.a(4));
}

// Eight words into D0-D7, the ninth into A4.
template <class M>
inline void load9(M& m, uint32_t addr) {
    movemw(m, addr, 0, 8);
    m.a(4) = sext<2>(m.rd16(addr + 16));
}
// Words a, a+2 into D6, D7, a+4 into A4.
template <class M>
inline void ld3a(M& m, uint32_t addr) {
    movemw(m, addr, 6, 2);
    m.a(4) = sext<2>(m.rd16(addr + 4));
}
// Words a..a+8 into D3-D7, a+10 into A4.
template <class M>
inline void ld6a(M& m, uint32_t addr) {
    movemw(m, addr, 3, 5);
    m.a(4) = sext<2>(m.rd16(addr + 10));
}
// Words a..a+4 into D0-D2, a+6, a+8 into D6, D7, a+10 into A4.
template <class M>
inline void ld_d012_d67_a4(M& m, uint32_t addr) {
    movemw(m, addr, 0, 3);
    movemw(m, addr + 6, 6, 2);
    m.a(4) = sext<2>(m.rd16(addr + 10));
}

// D3.w, D4.w, D5.w shifted by D0.w: negative counts are negated in D0 and shift right
// arithmetically, positive ones shift left; register-count rules (modulo 64, 16 or more fills
// with the sign on the right and clears on the left).
template <class M>
inline void shift_d345(M& m) {
    uint32_t cnt = m.d(0) & 0xFFFF;
    if (cnt & 0x8000) {
        cnt = (0u - cnt) & 0xFFFF;
        m.d(0) = put<2>(m.d(0), cnt);
        for (int i = 3; i <= 5; ++i) m.d(i) = put<2>(m.d(i), alu68k::asr<2>(m.d(i), cnt));
    } else {
        for (int i = 3; i <= 5; ++i) m.d(i) = put<2>(m.d(i), alu68k::lsl<2>(m.d(i), cnt));
    }
}

// D0.w, D1.w, D2.w at A0.. and A0 += 6.
template <class M>
inline void st3(M& m) {
    mstore(m, m.a(0), {0, 1, 2});
    m.a(0) += 6;
}

// D0.w..D2.w = the three values, D3.w = 0, all four into draw_state.
template <class M>
inline void set_5a9de(M& m, uint32_t w0, uint32_t w1, uint32_t w2) {
    m.d(0) = put<2>(m.d(0), w0);
    m.d(1) = put<2>(m.d(1), w1);
    m.d(2) = put<2>(m.d(2), w2);
    m.d(3) = put<2>(m.d(3), 0);
    mstore(m, kDrawState, {0, 1, 2, 3});
}

// MOVEM.L of address registers to and from the stack, the lowest register at the lowest address.
template <class M>
inline void push_regs(M& m, std::initializer_list<int> aregs) {
    m.a(7) -= 4u * uint32_t(aregs.size());
    uint32_t p = m.a(7);
    for (int r : aregs) {
        m.wr32(p, m.a(r));
        p += 4;
    }
}
template <class M>
inline void pop_regs(M& m, std::initializer_list<int> aregs) {
    uint32_t p = m.a(7);
    for (int r : aregs) {
        m.a(r) = m.rd32(p);
        p += 4;
    }
    m.a(7) = p;
}
template <class M>
inline void push_a1_a5(M& m) { push_regs(m, {1, 5}); }
template <class M>
inline void pop_a1_a5(M& m) { pop_regs(m, {1, 5}); }
template <class M>
inline void push_a1_a2_a5(M& m) { push_regs(m, {1, 2, 5}); }
template <class M>
inline void pop_a1_a2_a5(M& m) { pop_regs(m, {1, 2, 5}); }

// The word A6-126 |= D0.w.
template <class M>
inline void or_result(M& m) {
    const uint32_t p = m.a(6) - 126;
    m.wr16(p, m.rd16(p) | (m.d(0) & 0xFFFF));
}
// D0.w = the word A6-126 with its N and Z; V = C = 0.
template <class M>
inline void ret_fp126(M& m) {
    const uint32_t w = m.rd16(m.a(6) - 126);
    m.d(0) = put<2>(m.d(0), w);
    m.set_nzvc(uint8_t(w >> 15), w == 0, 0, 0);
}

// DIVS.W Dreg by a word: remainder:quotient, the register kept on overflow; by zero the
// program ends as the 68000's trap would.
template <class M>
inline void divsw(M& m, int reg, uint32_t divisor) {
    alu68k::Ccr f;
    const alu68k::Div q = alu68k::divs_w(m.d(reg), divisor, &f);
    if (q.by_zero) m.div_zero(kDivZero);
    m.d(reg) = q.value;
    m.set_nzvc(f.n, f.z, f.v, f.c);
}

// ---- list control and state-selection handlers ----

// The record of the object being drawn.
template <class M>
inline uint32_t record(M& m) {
    return kObjectTable + sext<2>(m.rd16(kCurrentObjectOffset));
}

// No operation.
template <class M>
inline void op_nop(M& m) { go_on(m); }

// End of list.
template <class M>
inline void op_33b5c(M& m) { end_list(m); }

// One operand word passed over.
template <class M>
inline void op_350ec(M& m) {
    m.a(2) += 2;
    go_on(m);
}

// One word skipped for object type 87.
template <class M>
inline void op_33664(M& m) {
    if (m.rd16(kCurrentObjectNumber) == 87) m.a(2) += 2;
    go_on(m);
}

// Frame-cycled blocks: A2 advances by `step` (frame_word & 15) times.
template <class M>
inline void repeat_skip(M& m, uint32_t step) {
    m.d(0) = step;
    const uint32_t n = m.rd16(kFrameWord) & 15;
    m.d(1) = put<2>(m.d(1), n - 1);
    if (n != 0) do {
            m.a(2) += sext<2>(m.d(0));
        } while (dbf(m, 1));
    go_on(m);
}
template <class M>
inline void op_33674(M& m) { repeat_skip(m, 18); }
template <class M>
inline void op_33682(M& m) { repeat_skip(m, 52); }

// One word skipped unless the state's second selector is above 5.
template <class M>
inline void op_35118(M& m) {
    m.a(3) = record(m);
    const uint32_t b = (m.rd8(m.a(3) + 124) >> 4) & 7;
    m.d(1) = put<1>(m.d(1), b);
    if (b <= 5) m.a(2) += 2;
    go_on(m);
}

// Variants 3..6 of the state nibble skip 8 bytes.
template <class M>
inline void op_350a2(M& m) {
    m.d(0) = 0;
    m.a(3) = record(m);
    const uint32_t b = m.rd8(m.a(3) + 124) & 15;
    m.d(1) = put<1>(m.d(1), b);
    if (b >= 3 && b <= 6) m.a(2) += 8;
    go_on(m);
}

// Variant table of the state nibble: 0..6 choose a block at 0, 20, 82, 124, 166, 208 or 250.
template <class M>
inline void op_35054(M& m) {
    static constexpr uint32_t kSteps[6] = {20, 62, 42, 42, 42, 42};
    m.d(0) = 0;
    m.a(3) = record(m);
    const uint32_t b = m.rd8(m.a(3) + 124);
    const uint32_t n = b & 15;
    // The countdown starts at the nibble, not at the whole byte.
    m.d(1) = put<1>(m.d(1), n);
    if (n <= 6) {
        for (int step = 0; step < 6; ++step) {
            const uint32_t c = (m.d(1) - 1) & 0xFF;
            m.d(1) = put<1>(m.d(1), c);
            if (c & 0x80) break;
            m.a(2) += kSteps[step];
        }
    }
    go_on(m);
}

// Blocks of 18 bytes passed over by the count byte.
template <class M>
inline void op_350f2(M& m) {
    m.a(3) = record(m);
    const uint32_t w = alu68k::mulu_w(m.rd8(kBlockCount) & 0x7F, 18) & 0xFFFF;
    m.d(1) = put<2>(m.d(1), w);
    m.a(2) += sext<2>(w);
    go_on(m);
}

// A skip of n bytes when the record's variant flag is set; otherwise D2 = 0.
template <class M>
inline void op_350cc(M& m) {
    const uint32_t n = next16(m);
    m.d(2) = put<2>(m.d(2), n);
    m.a(3) = record(m);
    const uint32_t f = m.rd16(m.a(3) + 2) & 8;
    m.d(1) = put<2>(m.d(1), f);
    if (f)
        m.a(2) += sext<2>(n);
    else
        m.d(2) = 0;
    go_on(m);
}

// The animation state of the object type's mark slot chooses a block and a tail.
template <class M>
inline void op_335f8(M& m) {
    m.a(4) = kMarkSlots;
    const uint32_t off = (m.rd16(kCurrentObjectNumber) << 5) & 0xFFFF;
    m.d(0) = put<2>(m.d(0), off);
    m.a(4) += sext<2>(off);
    const uint32_t s = m.rd16(m.a(4) + 4);
    if (s & 0x8000) {
        go_on(m);
        return;
    }
    m.d(2) = put<2>(m.d(2), s);
    static constexpr uint32_t kBlocks[4] = {2, 136, 270, 404};
    const uint32_t blk = kBlocks[(s & 7) >> 1];
    m.d(1) = blk;
    m.a(2) += blk;
    const int32_t ss = sext_w(s);
    if (ss <= 11) {
        const uint32_t w = (alu68k::asr<2>(uint32_t(11 - ss), 1) << 3) & 0xFFFF;
        m.d(2) = put<2>(m.d(2), w);
        m.a(2) += sext<2>(w) + 38;
    } else if (ss > 116) {
        const uint32_t w = (alu68k::asr<2>(uint32_t(ss - 116), 1) << 3) & 0xFFFF;
        m.d(2) = put<2>(m.d(2), w);
        m.a(2) += sext<2>(w) + 86;
    }
    go_on(m);
}

// In the cockpit view, a viewed object with bit 6 of its byte +4 makes the walk leave the header.
template <class M>
inline void op_33f8e(M& m) {
    if (m.rd8(kOutsideView) == 0) {
        m.a(3) = kObjectTable + sext<2>(m.rd16(kViewObjectOffset));
        const uint32_t f = m.rd8(m.a(3) + 4) & 0x40;
        m.d(1) = put<1>(m.d(1), f);
        if (f) m.wr16(m.a(6) - 122, 1);
    }
    go_on(m);
}

// Light-cone cull: ends the list when the light's axis and the direction to the viewer are
// too far apart for the object's distance.
template <class M>
inline void op_33fba(M& m) {
    m.a(3) = m.rd32(kModelMesh) + 10 + sext<2>(next16(m));
    if (alu68k::as_signed(m.rd32(kEyeVertical)) < -319 || m.rd8(kLightConeOff) != 0) {
        go_on(m);
        return;
    }
    const uint32_t w0 = m.rd16(m.a(3)), w1 = m.rd16(m.a(3) + 2), w2 = m.rd16(m.a(3) + 4), w3 = m.rd16(m.a(3) + 6);
    m.a(3) += 8;
    m.d(5) = put<2>(m.d(5), w2 - w0);
    m.d(6) = put<2>(m.d(6), 0);
    m.d(7) = put<2>(m.d(7), w3 - w1);
    m.d(0) = put<2>(m.d(0), 256);
    m.call(kScaleVectorRegs);
    m.a(7) -= 6;
    mstore(m, m.a(7), {5, 6, 7});
    m.d(5) = put<2>(m.d(5), m.rd16(m.a(6) - 38) - m.rd16(kEyeX));
    m.d(6) = put<2>(m.d(6), 0);
    m.d(7) = put<2>(m.d(7), m.rd16(m.a(6) - 34) - m.rd16(kEyeZ));
    m.d(0) = put<2>(m.d(0), 256);
    m.call(kScaleVectorRegs);
    movemw(m, m.a(7), 0, 3);
    m.a(7) += 6;
    m.d(0) = alu68k::muls_w(m.d(0), m.d(5));
    m.d(1) = alu68k::muls_w(m.d(1), m.d(6));
    m.d(2) = alu68k::muls_w(m.d(2), m.d(7));
    m.d(2) = m.d(2) + m.d(0) + m.d(1);
    if (alu68k::as_signed(m.d(2)) < 0) m.d(2) = 0u - m.d(2);
    m.d(2) = alu68k::asr<4>(m.d(2), 4);
    m.a(3) = alu68k::as_signed(m.rd32(kEyeVertical)) < -127 ? kConeLow : kConeNear;
    uint32_t i = alu68k::asr<2>(m.rd16(m.a(6) - 40), 4);
    if (sext_w(i) > 10) i = 11;
    i = (i * 2) & 0xFFFF;
    m.d(0) = put<2>(m.d(0), i);
    const uint32_t t = m.rd16(m.a(3) + sext<2>(i));
    m.d(1) = put<2>(m.d(1), t);
    if (sext_w(m.d(2)) < sext_w(t))
        end_list(m);
    else
        go_on(m);
}

// ---- polygons, facing-tested polygons and points ----

// The vertex at A4 to A0 (x, y as a long, then z); A0 += 6, A4 += 4; returns the z word.
template <class M>
inline uint32_t copy_vertex(M& m) {
    m.wr32(m.a(0), m.rd32(m.a(4)));
    m.a(0) += 4;
    m.a(4) += 4;
    const uint32_t z = m.rd16(m.a(4));
    m.wr16(m.a(0), z);
    m.a(0) += 2;
    return z;
}
// The vertex at A3 + the offset word into the buffer at A0; D1.w = the offset.
template <class M>
inline uint32_t copy_at(M& m, uint32_t off) {
    m.d(1) = put<2>(m.d(1), off);
    m.a(4) = plus_w(m.a(3), off);
    return copy_vertex(m);
}
template <class M>
inline void and_d6(M& m, uint32_t z) {
    m.d(6) = put<2>(m.d(6), m.d(6) & z);
}
template <class M>
inline bool d6_behind(M& m) {
    return (m.d(6) & 0x8000) != 0;
}
// A polygon routine called with A2 saved around it (MOVEM.L A2); its D0 and flags stay.
template <class M>
inline void draw_saving_a2(M& m, uint32_t routine) {
    push_regs(m, {2});
    m.call(routine);
    pop_regs(m, {2});
}
template <class M>
inline void draw_saving_a1_a2_a5(M& m, uint32_t routine) {
    push_a1_a2_a5(m);
    m.call(routine);
    pop_a1_a2_a5(m);
}

// Shift byte and zero byte, then the count, at the buffer's head; A0 past them.
template <class M>
inline void buffer_head(M& m, uint32_t count) {
    m.a(0) = kPolygonBuffer;
    m.wr16(m.a(0), 0);
    m.a(0) += 2;
    m.wr16(m.a(0), count);
    m.a(0) += 2;
}

// Polygon by vertex list.
template <class M>
inline void op_32ffa(M& m) {
    m.d(7) = put<2>(m.d(7), next16(m));
    m.a(3) = kScreenVertices;
    buffer_head(m, m.d(7));
    m.d(7) = put<2>(m.d(7), m.d(7) - 3);
    m.d(6) = put<2>(m.d(6), copy_at(m, next16(m)));
    and_d6(m, copy_at(m, next16(m)));
    // A count loop tested on the sign (not DBF): n below 3 still copies a third vertex and stops.
    do {
        and_d6(m, copy_at(m, next16(m)));
        m.d(7) = put<2>(m.d(7), m.d(7) - 1);
    } while (!(m.d(7) & 0x8000));
    m.wr16(kDrawColour, next16(m));
    if (d6_behind(m)) return go_on(m);
    draw_saving_a2(m, kPolygon38c0a);
}

// Consecutive vertices from A3 into the buffer: the first sets D6.w, the others AND into it.
template <class M>
inline void copy_run(M& m, bool first) {
    m.a(4) = m.a(3);
    const uint32_t z = copy_vertex(m);
    m.a(3) += 6;
    if (first)
        m.d(6) = put<2>(m.d(6), z);
    else
        and_d6(m, z);
}

// Polygon of the first n vertices.
template <class M>
inline void op_33052(M& m) {
    m.d(7) = put<2>(m.d(7), next16(m));
    m.a(3) = kScreenVertices;
    buffer_head(m, m.d(7));
    m.d(7) = put<2>(m.d(7), m.d(7) - 4);
    copy_run(m, true);
    copy_run(m, false);
    copy_run(m, false);
    do copy_run(m, false);
    while (dbf(m, 7));
    m.wr16(kDrawColour, next16(m));
    if (d6_behind(m)) return go_on(m);
    draw_saving_a2(m, kPolygon38c0a);
}

// Outline polygon of consecutive vertices: n + 1 are copied under the count n, as the game does.
template <class M>
inline void op_3309e(M& m) {
    m.d(7) = put<2>(m.d(7), next16(m));
    m.a(0) = kPolygonBuffer;
    m.wr16(m.a(0), 0);
    m.a(0) += 2;
    m.a(3) = plus_w(kScreenVertices, next16(m));
    m.wr16(m.a(0), m.d(7));
    m.a(0) += 2;
    m.d(7) = put<2>(m.d(7), m.d(7) - 3);
    copy_run(m, true);
    copy_run(m, false);
    copy_run(m, false);
    do copy_run(m, false);
    while (dbf(m, 7));
    if (d6_behind(m)) return go_on(m);
    m.wr16(kDrawColour, 7);
    m.d(1) = put<2>(m.d(1), 3);
    m.d(2) = put<2>(m.d(2), 3);
    m.wr16(kDrawState, 3);
    m.wr16(kDrawState + 2, 3);
    draw_saving_a2(m, kPolygon38c0a);
    m.d(2) = put<2>(m.d(2), 0xFFFF);
    m.d(1) = put<2>(m.d(1), 15);
    m.wr16(kDrawState, 15);
    m.wr16(kDrawState + 2, 0xFFFF);
}

// Parallelogram of three consecutive vertices, the fourth made as V2 - V1 + V0.
template <class M>
inline void quad_345e8(M& m) {
    m.d(3) = put<2>(m.d(3), 0);
    mstore(m, kDrawState, {0, 1, 2, 3});
    m.wr16(kDrawColour, next16(m));
    m.a(3) = plus_w(kScreenVertices, next16(m));
    push_a1_a2_a5(m);
    m.a(0) = kPolygonBuffer;
    m.wr32(m.a(0), 4);
    m.a(0) += 4;
    movemw(m, m.a(3), 2, 6);
    m.a(3) += 12;
    mstore(m, m.a(0), {2, 3, 4, 5, 6, 7});
    m.a(0) += 12;
    m.d(0) = put<2>(m.d(0), m.d(4) & m.d(7));
    for (int i = 0; i < 3; ++i) m.d(5 + i) = put<2>(m.d(5 + i), m.d(5 + i) - m.d(2 + i));
    movemw(m, m.a(3), 2, 3);
    m.d(0) = put<2>(m.d(0), m.d(0) & m.d(4));
    mstore(m, m.a(0), {2, 3, 4});
    for (int i = 0; i < 3; ++i) m.d(2 + i) = put<2>(m.d(2 + i), m.d(2 + i) - m.d(5 + i));
    m.a(0) += 6;
    m.d(0) = put<2>(m.d(0), m.d(0) & m.d(4));
    if (m.d(0) & 0x8000) {
        pop_a1_a2_a5(m);
        return go_on(m);
    }
    mstore(m, m.a(0), {2, 3, 4});
    m.call(kPolygon38c0c);
    pop_a1_a2_a5(m);
}
template <class M>
inline void op_345de(M& m) {
    m.d(0) = put<2>(m.d(0), 8);
    m.d(1) = put<2>(m.d(1), 8);
    m.d(2) = put<2>(m.d(2), 0);
    quad_345e8(m);
}
template <class M>
inline void op_345d0(M& m) {
    m.d(0) = put<2>(m.d(0), 2);
    m.d(1) = put<2>(m.d(1), 0);
    m.d(2) = put<2>(m.d(2), 2);
    quad_345e8(m);
}

// Facing test, colour choice and fill of the polygon in the buffer.
template <class M>
inline void tail_3383e(M& m) {
    const uint32_t w = next16(m);
    m.a(3) = sext<2>(w);
    m.d(7) = put<2>(m.d(7), w);
    uint32_t colour = w;
    if (!(w & 0x8000)) {
        m.wr16(m.a(6) - 50, m.rd16(m.a(6) - 50) + 1);
        m.call(kOpTest32ad2);
        if (m.flag_z()) {
            m.wr16(m.a(6) - 52, m.rd16(m.a(6) - 52) + 1);
            m.d(7) = put<2>(m.d(7), m.a(3));
            m.d(1) = put<2>(m.d(1), m.a(3) & 0x4000);
            if (m.d(1) & 0xFFFF) m.a(2) += 2;
            colour = m.d(7);
        } else {
            m.d(1) = put<2>(m.d(1), m.a(3) & 0x4000);
            if (!(m.d(1) & 0xFFFF)) return end_list(m);
            m.d(7) = put<2>(m.d(7), next16(m));
            colour = m.d(7);
        }
    }
    m.wr16(kDrawColour, colour);
    draw_saving_a1_a2_a5(m, kPolygon38c0a);
}

// Facing-tested parallelogram.
template <class M>
inline void op_33792(M& m) {
    m.a(3) = kScreenVertices;
    m.a(0) = kPolygonBuffer;
    m.wr32(m.a(0), 4);
    m.a(0) += 4;
    movemw(m, m.a(2), 1, 3);
    m.a(2) += 6;
    for (int i = 1; i <= 3; ++i) {
        m.a(4) = plus_w(m.a(3), m.d(i));
        copy_vertex(m);
    }
    movemw(m, kPolygonVertices, 2, 6);
    m.d(0) = put<2>(m.d(0), m.d(4) & m.d(7));
    for (int i = 0; i < 3; ++i) m.d(5 + i) = put<2>(m.d(5 + i), m.d(5 + i) - m.d(2 + i));
    movemw(m, m.a(0) - 6, 2, 3);
    const uint32_t z2 = m.d(4);
    for (int i = 0; i < 3; ++i) m.d(2 + i) = put<2>(m.d(2 + i), m.d(2 + i) - m.d(5 + i));
    m.d(0) = put<2>(m.d(0), m.d(0) & z2 & m.d(4));
    if (m.d(0) & 0x8000) return end_list(m);
    mstore(m, m.a(0), {2, 3, 4});
    tail_3383e(m);
}

// Facing-tested polygon by a list whose last offset has bit 15 set.
template <class M>
inline void op_337ec(M& m) {
    m.a(0) = kPolygonBuffer;
    m.wr16(m.a(0), 0);
    m.a(0) += 4;
    m.a(3) = kScreenVertices;
    m.d(7) = 3;
    m.d(6) = put<2>(m.d(6), copy_at(m, next16(m)));
    and_d6(m, copy_at(m, next16(m)));
    for (;;) {
        m.pass();
        const uint32_t w = next16(m);
        if (w & 0x8000) {
            and_d6(m, copy_at(m, w & 0x7FFF));
            break;
        }
        and_d6(m, copy_at(m, w));
        m.d(7) = put<2>(m.d(7), m.d(7) + 1);
    }
    if (d6_behind(m)) return end_list(m);
    m.wr16(kPolygonBuffer + 2, m.d(7));
    tail_3383e(m);
}

// A table of facing-tested polygons; the D0 words of the fills are collected at A6-126.
template <class M>
inline void op_33890(M& m) {
    push_a1_a5(m);
    m.wr16(m.a(6) - 126, 0);
    m.wr16(kPolygonBuffer, 0);
    m.a(4) = m.rd32(m.a(2));
    m.a(2) += 4;
    for (;;) {
        m.pass();
        const uint32_t e = next16(m);
        m.d(1) = put<2>(m.d(1), e);
        if (e & 0x8000) break;
        push_regs(m, {4});
        m.a(4) += sext<2>(e);
        m.a(0) = kPolygonVertices;
        m.a(3) = kScreenVertices;
        m.d(7) = 3;
        auto word = [&] {
            const uint32_t v = m.rd16(m.a(4));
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
        m.d(6) = put<2>(m.d(6), copy(word()));
        and_d6(m, copy(word()));
        for (;;) {
            m.pass();
            const uint32_t w = word();
            if (w & 0x8000) {
                and_d6(m, copy(w & 0x7FFF));
                break;
            }
            and_d6(m, copy(w));
            m.d(7) = put<2>(m.d(7), m.d(7) + 1);
        }
        bool draw = !d6_behind(m);
        if (draw) {
            m.wr16(kPolygonBuffer + 2, m.d(7));
            const uint32_t cw = word();
            m.a(3) = sext<2>(cw);
            m.d(7) = put<2>(m.d(7), cw);
            if (!(cw & 0x8000)) {
                m.call(kOpTest32ad2);
                if (m.flag_z()) {
                    m.d(7) = put<2>(m.d(7), m.a(3));
                } else {
                    m.d(1) = put<2>(m.d(1), m.a(3) & 0x4000);
                    if (m.d(1) & 0xFFFF)
                        m.d(7) = put<2>(m.d(7), word());
                    else
                        draw = false;
                }
            }
        }
        if (draw) {
            m.wr16(kDrawColour, m.d(7));
            push_regs(m, {2});
            m.call(kPolygon38c0a);
            or_result(m);
            pop_regs(m, {2});
        }
        pop_regs(m, {4});
    }
    pop_a1_a5(m);
    ret_fp126(m);
}

// Three vertices into the buffer at $61288; the colour word follows into A3 and D7.w.
template <class M>
inline void copy3_to_61288(M& m) {
    m.a(0) = kPolygonVertices;
    m.a(3) = kScreenVertices;
    movemw(m, m.a(2), 0, 3);
    m.a(2) += 6;
    for (int i = 0; i < 3; ++i) {
        m.a(4) = plus_w(m.a(3), m.d(i));
        copy_vertex(m);
    }
    const uint32_t w = next16(m);
    m.a(3) = sext<2>(w);
    m.d(7) = put<2>(m.d(7), w);
}

// Facing test only: a face turned away skips the 18 bytes of ops that draw it.
template <class M>
inline void op_3369a(M& m) {
    copy3_to_61288(m);
    m.call(kOpTest32ad2);
    if (!m.flag_z()) m.a(2) += 18;
}

// A point shown when the triangle faces the viewer.
template <class M>
inline void op_336d6(M& m) {
    copy3_to_61288(m);
    m.call(kOpTest32ad2);
    if (!m.flag_z()) return go_on(m);
    movemw(m, kPolygonVertices, 0, 3);
    m.wr16(kDrawColour, m.a(3));
    push_regs(m, {1, 2});
    m.call(kProject438a0);
    pop_regs(m, {1, 2});
}

// A point at one vertex through a projection entry.
template <class M>
inline void point_op(M& m, uint32_t entry) {
    m.a(3) = plus_w(kScreenVertices, next16(m));
    movemw(m, m.a(3), 0, 3);
    m.wr16(kDrawColour, next16(m));
    push_regs(m, {1, 2});
    m.call(entry);
    pop_regs(m, {1, 2});
}
template <class M>
inline void op_335b4(M& m) { point_op(m, kProject438a0); }
template <class M>
inline void op_335d6(M& m) { point_op(m, kProject438b0); }

}  // namespace native::model
