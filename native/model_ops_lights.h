#pragma once
// The model byte-code's light points and light strings: points whose intensity falls with the
// distance from the viewer, and the string of lights of the object that owns the light table
// with three points in each gap.
//
//   native::Emu m;
//   model::op_357d0(m);   // one light point at an operand vertex
#include <cstdint>

#include "native/alu68k.h"
#include "native/game.h"
#include "native/model_ops.h"
#include "native/records.h"
#include "native/render_frame.h"

namespace native::model {

using alu68k::abs_w;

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
    m.set_fw(slot::kOpResult, 0);
    m.set_fw(slot::kLastItem, 0);
    while (m.fw(slot::kLastItem) == 0) {
        m.pass();
        m.a(3) = plus_w(g::screen_vertices, next16(m));
        m.w16(g::draw_colour, next16(m));
        m.set_w(6, next16(m));
        if (m.d(6) & 0x8000) {
            m.set_fw(slot::kLastItem, m.fw(slot::kLastItem) + 1);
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
    m.set_w(0, m.get(g::current_object_offset));
    if (m.uw(0) != m.get(g::light_owner)) return m.go_on();
    // LINK A6,#-46
    m.push32(m.a(6));
    m.a(6) = m.a(7);
    m.a(7) -= 46;
    m.set_fw(kLsPrevIntensity, 0xFFFF);
    m.set_fw(kLsResult, 0);
    m.a(1) = g::object_table + m.sw(0);
    const uint32_t rec = m.a(1);
    const int32_t lights = m.get(g::detail_state);
    m.set_b(0, lights > 5 ? m.get(g::light_current) : 0);
    m.w8(m.fp(kLsIndex), m.d(0));
    m.w8(m.fp(kLsCount), m.u8(rec + obj::lights));
    if (m.s8(rec + obj::lights) > 0) {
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
            i = (i + m.u8(rec + obj::lights)) & 0xFF;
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
            const bool pair = (m.u8(rec + obj::flags32) & obj::kFatalHit) != 0;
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
            if (!(m.fw(kLsPrevIntensity) & 0x8000) && m.s8(rec + obj::lights) > 1) {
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
                if (int8_t(m.get(g::detail_state) - 1) < m.s8(ix)) m.w8(ix, 0);
            } else {
                m.w8(ix, m.u8(ix) - 1);
                if (m.u8(ix) & 0x80) m.w8(ix, uint32_t(m.get(g::detail_state) - 1));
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

}  // namespace native::model
