#pragma once
// The model byte-code's shared register routines and its list-control handlers, written once
// over a register file (native/access.h) so that the machine's natives and the mesh viewer run
// the same text. Each routine acts on the registers and memory exactly as the 68000
// instructions it stands for: word operations change only the low word of a data register,
// address-register arithmetic sign-extends a word and changes all 32 bits.
//
//   native::Emu m;
//   uint32_t n = model::next16(m);     // the operand at A2, A2 += 2
//   model::op_33b5c(m);                // end of list: D0 = -1, N Z V C = 1 0 0 0
#include <cstdint>
#include <initializer_list>

#include "native/access.h"
#include "native/alu68k.h"
#include "native/game.h"
#include "native/records.h"
#include "native/render.h"

namespace native::model {

using alu68k::dbf;
using alu68k::sext;
using alu68k::sext_w;

constexpr const char* kDivZero = "native ops: division by zero at %06x\n";

namespace g = native::game;
namespace slot = native::render::frame;

// ---- operand and register routines ----

// The operand word at A2; A2 += 2.
template <Access M>
inline uint32_t next16(M& m) {
    const uint32_t w = m.u16(m.a(2));
    m.a(2) += 2;
    return w;
}

// An address register plus a sign-extended word.
inline uint32_t plus_w(uint32_t areg, uint32_t w) { return areg + sext<2>(w); }

// MOVEM.W from addr into `count` registers from `first` (D0..D7, A0..A7 as 0..15), sign-extended.
template <Access M>
inline void movemw(M& m, uint32_t addr, int first, int count) {
    for (int i = 0; i < count; ++i) m.r(first + i) = m.s16(addr + 2u * uint32_t(i));
}

// The low words of the listed registers (0..15) to consecutive words from addr.
template <Access M>
inline void mstore(M& m, uint32_t addr, std::initializer_list<int> regs) {
    for (int r : regs) {
        m.w16(addr, m.r(r));
        addr += 2;
    }
}

// Dfirst.w, D(first+1).w, D(first+2).w -= the three words at addr.
template <Access M>
inline void sub_words(M& m, uint32_t addr, int first) {
    for (int i = 0; i < 3; ++i) m.set_w(first + i, m.d(first + i) - m.u16(addr + 2u * uint32_t(i)));
}
template <Access M>
inline void add_words(M& m, uint32_t addr, int first) {
    for (int i = 0; i < 3; ++i) m.set_w(first + i, m.d(first + i) + m.u16(addr + 2u * uint32_t(i)));
}
// D0..D2 += the three words at A3 + off.
template <Access M>
inline void add_words_a3(M& m, int32_t off) {
    add_words(m, m.a(3) + uint32_t(off), 0);
}
// (D1..D3) or (D4..D6) += the three words at A6 + off (off negative for frame slots).
template <Access M>
inline void add_words_frame(M& m, int32_t off, int first) {
    add_words(m, m.a(6) + uint32_t(off), first);
}

// D6.w -= Dx.w, D7.w -= Dy.w, A4 -= sext(Dz.w): x = 0 (D0, D1, D2) or 3 (D3, D4, D5).
template <Access M>
inline void sub6_a4(M& m, int x) {
    m.set_w(6, m.d(6) - m.d(x));
    m.set_w(7, m.d(7) - m.d(x + 1));
    m.a(4) -= m.sw(x + 2);
}
template <Access M>
inline void add6_a4(M& m, int x) {
    m.set_w(6, m.d(6) + m.d(x));
    m.set_w(7, m.d(7) + m.d(x + 1));
    m.a(4) += m.sw(x + 2);
}
// D0.w += D6.w, D1.w += D7.w, D2.w += A4.w.
template <Access M>
inline void add_a4_to(M& m) {
    m.set_w(0, m.d(0) + m.d(6));
    m.set_w(1, m.d(1) + m.d(7));
    m.set_w(2, m.d(2) + m.a(4));
}

// Eight words into D0-D7, the ninth into A4.
template <Access M>
inline void load9(M& m, uint32_t addr) {
    movemw(m, addr, 0, 8);
    m.a(4) = m.s16(addr + 16);
}
// Words a, a+2 into D6, D7, a+4 into A4.
template <Access M>
inline void ld3a(M& m, uint32_t addr) {
    movemw(m, addr, 6, 2);
    m.a(4) = m.s16(addr + 4);
}
// Words a..a+8 into D3-D7, a+10 into A4.
template <Access M>
inline void ld6a(M& m, uint32_t addr) {
    movemw(m, addr, 3, 5);
    m.a(4) = m.s16(addr + 10);
}
// Words a..a+4 into D0-D2, a+6, a+8 into D6, D7, a+10 into A4.
template <Access M>
inline void ld_d012_d67_a4(M& m, uint32_t addr) {
    movemw(m, addr, 0, 3);
    movemw(m, addr + 6, 6, 2);
    m.a(4) = m.s16(addr + 10);
}

// D3.w, D4.w, D5.w shifted by D0.w: negative counts are negated in D0 and shift right
// arithmetically, positive ones shift left; register-count rules (modulo 64, 16 or more fills
// with the sign on the right and clears on the left).
template <Access M>
inline void shift_d345(M& m) {
    uint32_t cnt = m.uw(0);
    if (cnt & 0x8000) {
        cnt = (0u - cnt) & 0xFFFF;
        m.set_w(0, cnt);
        for (int i = 3; i <= 5; ++i) m.set_w(i, alu68k::asr<2>(m.d(i), cnt));
    } else {
        for (int i = 3; i <= 5; ++i) m.set_w(i, alu68k::lsl<2>(m.d(i), cnt));
    }
}

// D0.w, D1.w, D2.w at A0.. and A0 += 6.
template <Access M>
inline void st3(M& m) {
    mstore(m, m.a(0), {0, 1, 2});
    m.a(0) += 6;
}

// D0.w..D2.w = the three values, D3.w = 0, all four into draw_state.
template <Access M>
inline void set_5a9de(M& m, uint32_t w0, uint32_t w1, uint32_t w2) {
    m.set_w(0, w0);
    m.set_w(1, w1);
    m.set_w(2, w2);
    m.set_w(3, 0);
    mstore(m, g::draw_state, {0, 1, 2, 3});
}

// MOVEM.L of address registers to and from the stack, the lowest register at the lowest address.
template <Access M>
inline void push_regs(M& m, std::initializer_list<int> aregs) {
    m.a(7) -= 4u * uint32_t(aregs.size());
    uint32_t p = m.a(7);
    for (int r : aregs) {
        m.w32(p, m.a(r));
        p += 4;
    }
}
template <Access M>
inline void pop_regs(M& m, std::initializer_list<int> aregs) {
    uint32_t p = m.a(7);
    for (int r : aregs) {
        m.a(r) = m.u32(p);
        p += 4;
    }
    m.a(7) = p;
}
template <Access M>
inline void push_a1_a5(M& m) { push_regs(m, {1, 5}); }
template <Access M>
inline void pop_a1_a5(M& m) { pop_regs(m, {1, 5}); }
template <Access M>
inline void push_a1_a2_a5(M& m) { push_regs(m, {1, 2, 5}); }
template <Access M>
inline void pop_a1_a2_a5(M& m) { pop_regs(m, {1, 2, 5}); }

// The word A6-126 |= D0.w.
template <Access M>
inline void or_result(M& m) {
    m.set_fw(126, m.fw(126) | m.uw(0));
}
// SUBQ.W #1 of the word A6-n; true while it stays above zero (BGT).
template <Access M>
inline bool count_down(M& m, uint32_t n) {
    const uint32_t w = (m.fw(n) - 1) & 0xFFFF;
    m.set_fw(n, w);
    return sext_w(w) > 0;
}
// D0.w = the word A6-126 with its N and Z; V = C = 0.
template <Access M>
inline void ret_fp126(M& m) {
    const uint32_t w = m.fw(126);
    m.set_w(0, w);
    m.set_nzvc(uint8_t(w >> 15), w == 0, 0, 0);
}

// DIVS.W Dreg by a word: remainder:quotient, the register kept on overflow; by zero the
// program ends as the 68000's trap would.
template <Access M>
inline void divsw(M& m, int reg, uint32_t divisor) {
    alu68k::Ccr f;
    const alu68k::Div q = alu68k::divs_w(m.d(reg), divisor, &f);
    if (q.by_zero) m.div_zero(kDivZero);
    m.d(reg) = q.value;
    m.set_nzvc(f.n, f.z, f.v, f.c);
}

// ---- vertex triples in registers ----

// Three registers holding one (x, y, z) vertex, numbered as MOVEM counts them (A4 = 12).
struct Tri {
    int r0, r1, r2;
    constexpr int at(int i) const { return i == 0 ? r0 : i == 1 ? r1 : r2; }
};
constexpr Tri kD012{0, 1, 2};
constexpr Tri kD123{1, 2, 3};
constexpr Tri kD234{2, 3, 4};
constexpr Tri kD345{3, 4, 5};
constexpr Tri kD456{4, 5, 6};
constexpr Tri kD567{5, 6, 7};
constexpr Tri kD67A4{6, 7, 12};

// MOVEM.W of one vertex into a triple (sign-extended).
template <Access M>
inline void vld(M& m, uint32_t addr, Tri t) {
    for (int i = 0; i < 3; ++i) m.r(t.at(i)) = m.s16(addr + 2u * uint32_t(i));
}
template <Access M>
inline void vst(M& m, uint32_t addr, Tri t) {
    for (int i = 0; i < 3; ++i) m.w16(addr + 2u * uint32_t(i), m.r(t.at(i)));
}
// MOVE.W between triples: a data register takes the low word, an address register the
// sign-extended word (MOVEA.W).
template <Access M>
inline void vmove(M& m, Tri d, Tri s) {
    for (int i = 0; i < 3; ++i) {
        const int r = d.at(i);
        const uint32_t v = m.r(s.at(i));
        if (r < 8)
            m.set_w(r, v);
        else
            m.r(r) = sext<2>(v);
    }
}
// ADD.W and SUB.W triple by triple (ADDA.W, SUBA.W into A4).
template <Access M>
inline void vadd(M& m, Tri d, Tri s) {
    for (int i = 0; i < 3; ++i) m.add_w(d.at(i), m.r(s.at(i)));
}
template <Access M>
inline void vsub(M& m, Tri d, Tri s) {
    for (int i = 0; i < 3; ++i) m.sub_w(d.at(i), m.r(s.at(i)));
}
// The triple plus or minus the vertex at addr.
template <Access M>
inline void vaddm(M& m, Tri d, uint32_t addr) {
    for (int i = 0; i < 3; ++i) m.add_w(d.at(i), m.u16(addr + 2u * uint32_t(i)));
}
template <Access M>
inline void vsubm(M& m, Tri d, uint32_t addr) {
    for (int i = 0; i < 3; ++i) m.sub_w(d.at(i), m.u16(addr + 2u * uint32_t(i)));
}
// ASR.W #k of a triple of data registers.
template <Access M>
inline void vasr(M& m, Tri d, uint32_t k) {
    for (int i = 0; i < 3; ++i) m.set_w(d.at(i), alu68k::asr<2>(m.d(d.at(i)), k));
}
// SWAP of a triple of data registers.
template <Access M>
inline void vswap(M& m, Tri d) {
    for (int i = 0; i < 3; ++i) m.swap(d.at(i));
}
// MOVE.W of a vertex into the low words of a triple of data registers (what SWAP keeps above
// stays).
template <Access M>
inline void vldw(M& m, uint32_t addr, Tri d) {
    for (int i = 0; i < 3; ++i) m.set_w(d.at(i), m.u16(addr + 2u * uint32_t(i)));
}

// ---- list control and state-selection handlers ----

// The record of the object being drawn.
template <Access M>
inline uint32_t record(M& m) {
    return g::object_table + m.s16(g::current_object_offset);
}

// No operation.
template <Access M>
inline void op_nop(M& m) { m.go_on(); }

// End of list.
template <Access M>
inline void op_33b5c(M& m) { m.end_list(); }

// One operand word passed over.
template <Access M>
inline void op_350ec(M& m) {
    m.a(2) += 2;
    m.go_on();
}

// One word skipped for object type 87.
template <Access M>
inline void op_33664(M& m) {
    if (m.u16(g::current_object_number) == 87) m.a(2) += 2;
    m.go_on();
}

// Frame-cycled blocks: A2 advances by `step` (frame_word & 15) times.
template <Access M>
inline void repeat_skip(M& m, uint32_t step) {
    m.d(0) = step;
    const uint32_t n = m.u16(g::frame_word) & 15;
    m.set_w(1, n - 1);
    if (n != 0) do {
            m.a(2) += m.sw(0);
        } while (dbf(m, 1));
    m.go_on();
}
// Repeat skip of 18-byte blocks.
template <Access M>
inline void op_33674(M& m) { repeat_skip(m, 18); }
// Repeat skip of 52-byte blocks.
template <Access M>
inline void op_33682(M& m) { repeat_skip(m, 52); }

// One word skipped unless the state's second selector is above 5.
template <Access M>
inline void op_35118(M& m) {
    m.a(3) = record(m);
    const uint32_t b = (m.u8(m.a(3) + obj::state) >> 4) & 7;
    m.set_b(1, b);
    if (b <= 5) m.a(2) += 2;
    m.go_on();
}

// Variants 3..6 of the state nibble skip 8 bytes.
template <Access M>
inline void op_350a2(M& m) {
    m.d(0) = 0;
    m.a(3) = record(m);
    const uint32_t b = m.u8(m.a(3) + obj::state) & 15;
    m.set_b(1, b);
    if (b >= 3 && b <= 6) m.a(2) += 8;
    m.go_on();
}

// Variant table of the state nibble: 0..6 choose a block at 0, 20, 82, 124, 166, 208 or 250.
template <Access M>
inline void op_35054(M& m) {
    static constexpr uint32_t kSteps[6] = {20, 62, 42, 42, 42, 42};
    m.d(0) = 0;
    m.a(3) = record(m);
    const uint32_t b = m.u8(m.a(3) + obj::state);
    const uint32_t n = b & 15;
    // The countdown starts at the nibble, not at the whole byte.
    m.set_b(1, n);
    if (n <= 6) {
        for (int step = 0; step < 6; ++step) {
            const uint32_t c = (m.d(1) - 1) & 0xFF;
            m.set_b(1, c);
            if (c & 0x80) break;
            m.a(2) += kSteps[step];
        }
    }
    m.go_on();
}

// Blocks of 18 bytes passed over by the count byte.
template <Access M>
inline void op_350f2(M& m) {
    m.a(3) = record(m);
    const uint32_t w = alu68k::mulu_w(m.get(g::block_count) & 0x7F, 18) & 0xFFFF;
    m.set_w(1, w);
    m.a(2) += sext<2>(w);
    m.go_on();
}

// A skip of n bytes when the record's variant flag is set; otherwise D2 = 0.
template <Access M>
inline void op_350cc(M& m) {
    const uint32_t n = next16(m);
    m.set_w(2, n);
    m.a(3) = record(m);
    const uint32_t f = m.u16(m.a(3) + obj::flags2) & 8;  // bit 3 of flags3
    m.set_w(1, f);
    if (f)
        m.a(2) += sext<2>(n);
    else
        m.d(2) = 0;
    m.go_on();
}

// The animation state of the object type's mark slot chooses a block and a tail.
template <Access M>
inline void op_335f8(M& m) {
    m.a(4) = g::mark_slots;
    const uint32_t off = (m.u16(g::current_object_number) << 5) & 0xFFFF;
    m.set_w(0, off);
    m.a(4) += sext<2>(off);
    const uint32_t s = m.u16(m.a(4) + 4);
    if (s & 0x8000) {
        m.go_on();
        return;
    }
    m.set_w(2, s);
    static constexpr uint32_t kBlocks[4] = {2, 136, 270, 404};
    const uint32_t blk = kBlocks[(s & 7) >> 1];
    m.d(1) = blk;
    m.a(2) += blk;
    const int32_t ss = sext_w(s);
    if (ss <= 11) {
        const uint32_t w = (alu68k::asr<2>(uint32_t(11 - ss), 1) << 3) & 0xFFFF;
        m.set_w(2, w);
        m.a(2) += sext<2>(w) + 38;
    } else if (ss > 116) {
        const uint32_t w = (alu68k::asr<2>(uint32_t(ss - 116), 1) << 3) & 0xFFFF;
        m.set_w(2, w);
        m.a(2) += sext<2>(w) + 86;
    }
    m.go_on();
}

// In the cockpit view, a viewed object with bit 6 of its byte +4 makes the walk leave the header.
template <Access M>
inline void op_33f8e(M& m) {
    if (m.u8(g::outside_view) == 0) {
        m.a(3) = g::object_table + m.s16(g::view_object_offset);
        const uint32_t f = m.u8(m.a(3) + obj::flags4) & 0x40;
        m.set_b(1, f);
        if (f) m.set_fw(slot::kLeaveHeader, 1);
    }
    m.go_on();
}

// Light-cone cull: ends the list when the light's axis and the direction to the viewer are
// too far apart for the object's distance.
template <Access M>
inline void op_33fba(M& m) {
    m.a(3) = m.u32(g::model_mesh) + 10 + sext<2>(next16(m));
    if (m.s32(g::eye_offset_vertical) < -319 || m.u8(g::light_cone_off) != 0) {
        m.go_on();
        return;
    }
    const uint32_t w0 = m.u16(m.a(3)), w1 = m.u16(m.a(3) + 2), w2 = m.u16(m.a(3) + 4), w3 = m.u16(m.a(3) + 6);
    m.a(3) += 8;
    m.set_w(5, w2 - w0);
    m.set_w(6, 0);
    m.set_w(7, w3 - w1);
    m.set_w(0, 256);
    m.call(g::scale_vector_regs_39cb6);
    m.a(7) -= 6;
    mstore(m, m.a(7), {5, 6, 7});
    m.set_w(5, m.fw(slot::kNegCameraX) - m.u16(g::object_eye_x));
    m.set_w(6, 0);
    m.set_w(7, m.fw(slot::kNegCameraZ) - m.u16(g::object_eye_z));
    m.set_w(0, 256);
    m.call(g::scale_vector_regs_39cb6);
    movemw(m, m.a(7), 0, 3);
    m.a(7) += 6;
    m.d(0) = alu68k::muls_w(m.d(0), m.d(5));
    m.d(1) = alu68k::muls_w(m.d(1), m.d(6));
    m.d(2) = alu68k::muls_w(m.d(2), m.d(7));
    m.d(2) = m.d(2) + m.d(0) + m.d(1);
    if (alu68k::as_signed(m.d(2)) < 0) m.d(2) = 0u - m.d(2);
    m.d(2) = alu68k::asr<4>(m.d(2), 4);
    m.a(3) = m.s32(g::eye_offset_vertical) < -127 ? g::cone_thresholds_low : g::cone_thresholds;
    uint32_t i = alu68k::asr<2>(m.fw(slot::kDetail), 4);
    if (sext_w(i) > 10) i = 11;
    i = (i * 2) & 0xFFFF;
    m.set_w(0, i);
    const uint32_t t = m.u16(m.a(3) + sext<2>(i));
    m.set_w(1, t);
    if (m.sw(2) < sext_w(t))
        m.end_list();
    else
        m.go_on();
}

// ---- polygons, facing-tested polygons and points ----

// The vertex at A4 to A0 (x, y as a long, then z); A0 += 6, A4 += 4; returns the z word.
template <Access M>
inline uint32_t copy_vertex(M& m) {
    m.w32(m.a(0), m.u32(m.a(4)));
    m.a(0) += 4;
    m.a(4) += 4;
    const uint32_t z = m.u16(m.a(4));
    m.w16(m.a(0), z);
    m.a(0) += 2;
    return z;
}
// The vertex at A3 + the offset word into the buffer at A0; D1.w = the offset.
template <Access M>
inline uint32_t copy_at(M& m, uint32_t off) {
    m.set_w(1, off);
    m.a(4) = plus_w(m.a(3), off);
    return copy_vertex(m);
}
template <Access M>
inline void and_d6(M& m, uint32_t z) {
    m.set_w(6, m.d(6) & z);
}
template <Access M>
inline bool d6_behind(M& m) {
    return (m.d(6) & 0x8000) != 0;
}
// A polygon routine called with A2 saved around it (MOVEM.L A2); its D0 and flags stay.
template <Access M>
inline void draw_saving_a2(M& m, uint32_t routine) {
    push_regs(m, {2});
    m.call(routine);
    pop_regs(m, {2});
}
template <Access M>
inline void draw_saving_a1_a2_a5(M& m, uint32_t routine) {
    push_a1_a2_a5(m);
    m.call(routine);
    pop_a1_a2_a5(m);
}

// Shift byte and zero byte, then the count, at the buffer's head; A0 past them.
template <Access M>
inline void buffer_head(M& m, uint32_t count) {
    m.a(0) = g::polygon_buffer;
    m.w16(m.a(0), 0);
    m.a(0) += 2;
    m.w16(m.a(0), count);
    m.a(0) += 2;
}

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
    if (first)
        m.set_w(6, z);
    else
        and_d6(m, z);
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
    m.set_fw(126, 0);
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
                    if (m.uw(1))
                        m.set_w(7, word());
                    else
                        draw = false;
                }
            }
        }
        if (draw) {
            m.w16(g::draw_colour, m.d(7));
            push_regs(m, {2});
            m.call(g::polygon_38c0a);
            or_result(m);
            pop_regs(m, {2});
        }
        pop_regs(m, {4});
    }
    pop_a1_a5(m);
    ret_fp126(m);
}

// Three vertices into the buffer at $61288; the colour word follows into A3 and D7.w.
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
inline void op_335b4(M& m) { point_op(m, g::project_438a0); }
// A point through project_438b0.
template <Access M>
inline void op_335d6(M& m) { point_op(m, g::project_438b0); }

}  // namespace native::model
