#pragma once
// The model byte-code's shared routines: what the handler families of native/model_ops_*.h have
// in common, written once over a register file (native/access.h) so that the machine's natives
// and the mesh viewer run the same text. Each routine acts on the registers and memory exactly
// as the 68000 instructions it stands for: word operations change only the low word of a data
// register, address-register arithmetic sign-extends a word and changes all 32 bits.
//
//   native::Emu m;
//   uint32_t n = model::next16(m);     // the operand at A2, A2 += 2
//   model::movemw(m, n, 0, 3);         // MOVEM.W (n),D0-D2, sign-extended
#include <cstdint>
#include <initializer_list>

#include "native/access.h"
#include "native/alu68k.h"
#include "native/game.h"
#include "native/records.h"
#include "native/render_frame.h"

namespace native::model {

using alu68k::dbf;
using alu68k::plus_w;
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
inline void push_a1_a5(M& m) {
    push_regs(m, {1, 5});
}
template <Access M>
inline void pop_a1_a5(M& m) {
    pop_regs(m, {1, 5});
}
template <Access M>
inline void push_a1_a2_a5(M& m) {
    push_regs(m, {1, 2, 5});
}
template <Access M>
inline void pop_a1_a2_a5(M& m) {
    pop_regs(m, {1, 2, 5});
}

// The word A6-126 |= D0.w.
template <Access M>
inline void or_result(M& m) {
    m.set_fw(slot::kOpResult, m.fw(slot::kOpResult) | m.uw(0));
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
    const uint32_t w = m.fw(slot::kOpResult);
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
        if (r < 8) m.set_w(r, v);
        else m.r(r) = sext<2>(v);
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

// ---- the drawn object, vertex copies, polygon calls and the skip result ----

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

// A drawing routine called with the listed address registers saved around it (MOVEM.L), its
// D0.w ORed into the handler's result before they come back.
template <Access M>
inline void draw_or_result(M& m, uint32_t routine, std::initializer_list<int> saved) {
    push_regs(m, saved);
    m.call(routine);
    or_result(m);
    pop_regs(m, saved);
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

// The skip result: D0 = 1, N Z V C all clear; the renderer goes on.
template <Access M>
inline void skip_one(M& m) {
    m.d(0) = 1;
    m.set_nzvc(0, 0, 0, 0);
}

}  // namespace native::model
