#pragma once
// The list program's face and side tests, written once over a register file (native/access.h).
// The object renderer calls them directly while it walks a list program; the game's code reaches
// them at their addresses through the natives of native/render_faces.cpp. Each answers in Z
// (1 = true: the walk takes the node's first offset) and leaves N = V = C = 0.
//
//   native::Emu m;
//   native::render::s32aec(m);        // plane through D0-D2 with normal D3-D5, seen from the eye
//   bool first = m.z();
#include <cstdint>

#include "native/access.h"
#include "native/alu68k.h"
#include "native/game.h"
#include "native/render_frame.h"

namespace native::render {

namespace faces {

// The common answers: true leaves D7.w = 0 (upper word kept), false D7 = 1.
template <Access M>
inline void answer_true(M& m) {
    m.set_w(7, 0);
    m.set_nzvc(0, 1, 0, 0);
}
template <Access M>
inline void answer_false(M& m) {
    m.d(7) = 1;
    m.set_nzvc(0, 0, 0, 0);
}

}  // namespace faces

// Plane test: is the eye on the negative side of the plane through (D0, D1, D2) with normal
// (D3, D4, D5)? The point is in model units, brought to the frame's camera words first.
template <Access M>
inline void s32aec(M& m) {
    namespace g = native::game;
    m.set_w(7, m.get(g::unit_shift));
    const uint32_t cnt = m.d(7);
    m.set_w(1, alu68k::asr<2>(m.d(1), cnt));
    m.set_w(0, alu68k::asr<2>(m.d(0), cnt));
    m.set_w(2, alu68k::asr<2>(m.d(2), cnt));
    m.set_w(0, m.d(0) + m.get(g::object_eye_x));
    m.set_w(2, m.d(2) + m.get(g::object_eye_z));
    m.set_w(0, m.d(0) - m.fw(frame::kNegCameraX));
    m.set_w(1, m.d(1) - m.fw(frame::kNegCameraY));
    m.set_w(2, m.d(2) - m.fw(frame::kNegCameraZ));
    m.d(0) = alu68k::muls_w(m.d(0), m.d(3));
    m.d(1) = alu68k::muls_w(m.d(4), m.d(1));
    // 32-bit sums wrap as the 68000's ADD.L does.
    m.d(2) = alu68k::muls_w(m.d(2), m.d(5)) + m.d(0) + m.d(1);
    if (m.d(2) & 0x80000000u) faces::answer_true(m);
    else faces::answer_false(m);
}

// Triangle facing test on the three vertices at polygon_buffer + 4, or the plane test on stored
// plane data when the test word in D7.w has bit 12 or 13 set (its offset word read at A2).
template <Access M>
inline void s32adc(M& m) {
    namespace g = native::game;
    m.set_w(7, m.d(7) & 0x3000);
    if (m.d(7) & 0x3000) {
        m.a(0) = m.fl(frame::kBase) + uint32_t(m.s16(m.a(2)));
        m.a(2) += 2;
        for (int i = 0; i < 6; ++i) m.d(i) = uint32_t(m.s16(m.a(0) + 2u * uint32_t(i)));
        s32aec(m);
        return;
    }
    m.a(0) = g::polygon_vertices;
    for (int i = 0; i < 6; ++i) m.d(i) = uint32_t(m.s16(m.a(0) + 2u * uint32_t(i)));
    // First edge e1 = (D3, D4, D5), second edge e2 = (D6, D7, D2): vertex 1 and vertex 2 less
    // vertex 0.
    for (int i = 0; i < 3; ++i) m.set_w(3 + i, m.d(3 + i) - m.d(i));
    m.d(6) = uint32_t(m.s16(m.a(0) + 12));
    m.d(7) = uint32_t(m.s16(m.a(0) + 14));
    m.set_w(6, m.d(6) - m.d(0));
    m.set_w(7, m.d(7) - m.d(1));
    m.set_w(2, m.u16(m.a(0) + 16) - m.d(2));
    const uint32_t k = (m.a(3) >> 7) & 7;
    m.set_w(0, k);
    if (k != 0) {
        for (int r : {3, 4, 5, 6, 7, 2}) m.set_w(r, alu68k::lsl<2>(m.d(r), k));
    }
    // nx = e1.y e2.z - e2.y e1.z, ny = e1.z e2.x - e2.z e1.x, nz = e2.y e1.x - e1.y e2.x.
    m.d(0) = alu68k::muls_w(m.d(4), m.d(2));
    m.d(1) = alu68k::muls_w(m.d(5), m.d(6));
    m.d(5) = alu68k::muls_w(m.d(5), m.d(7));
    m.d(0) = alu68k::asr<4>(m.d(0) - m.d(5), 8);
    m.d(2) = alu68k::muls_w(m.d(2), m.d(3));
    m.d(1) = alu68k::asr<4>(m.d(1) - m.d(2), 8);
    m.d(7) = alu68k::muls_w(m.d(7), m.d(3));
    m.d(6) = alu68k::muls_w(m.d(6), m.d(4));
    m.d(7) = alu68k::asr<4>(m.d(7) - m.d(6), 8);
    m.d(0) = alu68k::muls_w(m.d(0), m.u16(m.a(0)));
    m.a(0) += 2;
    m.d(1) = alu68k::muls_w(m.d(1), m.u16(m.a(0)));
    m.a(0) += 2;
    m.d(7) = alu68k::muls_w(m.d(7), m.u16(m.a(0))) + m.d(1) + m.d(0);
    if (m.d(7) & 0x80000000u) faces::answer_true(m);
    else faces::answer_false(m);
}

// Extent test: is the eye above the mesh point at offset D0.w, along the axis that bits 10-11
// of the test word in D7.w choose (1 height, 2 x, 3 z; 0 takes the z path)? Bit 12 inverts.
template <Access M>
inline void s32b92(M& m) {
    namespace g = native::game;
    m.a(0) = m.get(g::model_mesh);
    m.set_w(1, m.d(7));
    m.set_w(7, (m.uw(7) >> 10 & 3) - 1);
    m.set_w(5, m.u8(m.a(0) + 6) & 15);
    const uint32_t off = uint32_t(m.sw(0));
    bool above;
    if (m.uw(7) == 0) {
        m.d(2) = alu68k::sext<2>(alu68k::asr<2>(m.u16(m.a(0) + 12 + off), m.d(5)));
        m.d(7) = 0u - m.get(g::eye_offset_vertical);
        above = alu68k::as_signed(m.d(7)) >= alu68k::as_signed(m.d(2));
    } else {
        m.set_w(7, m.d(7) - 1);
        const bool x = m.uw(7) == 0;
        m.set_w(2, alu68k::asr<2>(m.u16(m.a(0) + (x ? 10 : 14) + off), m.d(5)));
        m.set_w(7, 0u - (x ? m.u16(g::eye_offset) : uint16_t(m.get(g::eye_offset_z))));
        m.set_w(6, uint16_t(m.get(x ? g::object_eye_x : g::object_eye_z)));
        m.set_w(5, m.get(g::unit_shift));
        m.set_w(6, alu68k::lsl<2>(m.d(6), m.d(5)));
        m.set_w(2, m.d(2) + m.d(6));
        above = m.sw(7) >= m.sw(2);
    }
    const bool invert = (m.d(1) & 0x1000) != 0;
    if (above) m.set_nzvc(0, !invert, 0, 0);
    else if (invert) faces::answer_true(m);
    else faces::answer_false(m);
}

}  // namespace native::render
