#pragma once
// The model byte-code's list-control and state-selection handlers: no operation, the end of the
// list, skips of operand words and blocks chosen by the object's state, the frame count or its
// mark slot, the viewed-object flag and the light-cone cull.
//
//   native::Emu m;
//   model::op_33b5c(m);   // end of list: D0 = -1, N Z V C = 1 0 0 0
#include <cstdint>

#include "native/alu68k.h"
#include "native/game.h"
#include "native/model_ops.h"
#include "native/records.h"
#include "native/render_frame.h"

namespace native::model {

// No operation.
template <Access M>
inline void op_nop(M& m) {
    m.go_on();
}

// End of list.
template <Access M>
inline void op_33b5c(M& m) {
    m.end_list();
}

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
    const uint32_t n = m.get(g::frame_word) & 15;
    m.set_w(1, n - 1);
    if (n != 0) do {
            m.a(2) += m.sw(0);
        } while (dbf(m, 1));
    m.go_on();
}
// Repeat skip of 18-byte blocks.
template <Access M>
inline void op_33674(M& m) {
    repeat_skip(m, 18);
}
// Repeat skip of 52-byte blocks.
template <Access M>
inline void op_33682(M& m) {
    repeat_skip(m, 52);
}

// One word skipped unless the state's second selector is above 5.
template <Access M>
inline void op_35118(M& m) {
    m.a(3) = obj::current_record(m);
    const uint32_t b = (m.u8(m.a(3) + obj::state) >> 4) & 7;
    m.set_b(1, b);
    if (b <= 5) m.a(2) += 2;
    m.go_on();
}

// Variants 3..6 of the state nibble skip 8 bytes.
template <Access M>
inline void op_350a2(M& m) {
    m.d(0) = 0;
    m.a(3) = obj::current_record(m);
    const uint32_t b = m.u8(m.a(3) + obj::state) & obj::kVariant;
    m.set_b(1, b);
    if (b >= 3 && b <= 6) m.a(2) += 8;
    m.go_on();
}

// Variant table of the state nibble: 0..6 choose a block at 0, 20, 82, 124, 166, 208 or 250.
template <Access M>
inline void op_35054(M& m) {
    static constexpr uint32_t kSteps[6] = {20, 62, 42, 42, 42, 42};
    m.d(0) = 0;
    m.a(3) = obj::current_record(m);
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
    m.a(3) = obj::current_record(m);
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
    m.a(3) = obj::current_record(m);
    const uint32_t f = m.u16(m.a(3) + obj::flags23) & obj::kAfterburnerW;
    m.set_w(1, f);
    if (f) m.a(2) += sext<2>(n);
    else m.d(2) = 0;
    m.go_on();
}

// The animation state of the object type's mark slot chooses a block and a tail.
template <Access M>
inline void op_335f8(M& m) {
    m.a(4) = g::mark_slots;
    const uint32_t off = (m.u16(g::current_object_number) << 5) & 0xFFFF;
    m.set_w(0, off);
    m.a(4) += sext<2>(off);
    const uint32_t s = m.u16(m.a(4) + mark_slot::animation);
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
    if (m.get(g::outside_view) == 0) {
        m.a(3) = obj::viewed_record(m);
        const uint32_t f = m.u8(m.a(3) + obj::flags4) & obj::kGroundThrust2;
        m.set_b(1, f);
        if (f) m.set_fw(slot::kLeaveHeader, 1);
    }
    m.go_on();
}

// Light-cone cull: ends the list when the light's axis and the direction to the viewer are
// too far apart for the object's distance.
template <Access M>
inline void op_33fba(M& m) {
    m.a(3) = m.get(g::model_mesh) + 10 + sext<2>(next16(m));
    if (m.get(g::eye_offset_vertical) < -319 || m.get(g::light_cone_off) != 0) {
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
    m.set_w(5, m.fw(slot::kNegCameraX) - m.get(g::object_eye_x));
    m.set_w(6, 0);
    m.set_w(7, m.fw(slot::kNegCameraZ) - m.get(g::object_eye_z));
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
    m.a(3) = m.get(g::eye_offset_vertical) < -127 ? g::cone_thresholds_low : g::cone_thresholds;
    uint32_t i = alu68k::asr<2>(m.fw(slot::kDetail), 4);
    if (sext_w(i) > 10) i = 11;
    i = (i * 2) & 0xFFFF;
    m.set_w(0, i);
    const uint32_t t = m.u16(m.a(3) + sext<2>(i));
    m.set_w(1, t);
    if (m.sw(2) < sext_w(t)) m.end_list();
    else m.go_on();
}

}  // namespace native::model
