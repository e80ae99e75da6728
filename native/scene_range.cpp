// The object range that the scene draw measures: the distance of one object from the eye, in
// the object's units.
#include <cstdint>

#include "native/alu68k.h"
#include "native/emu.h"
#include "native/game.h"
#include "native/native.h"
#include "native/scene_builder.h"

namespace native {

namespace {

namespace g = game;
using alu68k::abs_l;
using alu68k::abs_w;

// The range of the object at D2..D4 (its unit shift in unit_shift) from the eye: D1.w, through
// the game's length routine.
void project_30872() {
    Emu m;
    m.push32(m.d(7));
    m.push32(m.d(5));
    m.set_w(1, m.u16(g::eye_offset));
    m.d(6) = m.get(g::eye_offset_vertical);
    m.set_w(7, m.get(g::eye_offset_z));
    m.set_w(5, m.get(g::unit_shift));
    const uint32_t s = m.d(5) & 63;
    m.d(6) = alu68k::asr<4>(m.d(6), s);
    m.set_w(1, alu68k::asr<2>(m.d(1), s));
    m.set_w(7, alu68k::asr<2>(m.d(7), s));
    m.set_w(2, abs_w(m.d(1) + m.d(2)));
    if (m.get(g::eye_valid)) m.d(3) = alu68k::asr<4>(m.get(g::eye_height), 8);
    else m.d(3) = uint32_t(m.sw(3)) + m.d(6);
    m.d(3) = abs_l(m.d(3));
    if (int32_t(m.d(3)) > 0x7FFEF) {
        m.set_w(1, 0x7FFF);
        m.set(g::object_eye_range, 0x7FFF);
        m.d(5) = m.pop32();
        m.d(7) = m.pop32();
        return;
    }
    m.d(3) = alu68k::asr<4>(m.d(3), 4);
    m.set_w(4, alu68k::asr<2>(abs_w(m.d(4) + m.d(7)), 4));
    // The last shift leaves X; the length routine sets N Z V C only.
    alu68k::Ccr f;
    m.set_w(2, alu68k::asr<2>(m.d(2), 4, &f));
    m.x() = f.x;
    m.d(5) = m.pop32();
    m.d(7) = m.pop32();
    m.call(g::hypot_308cc);
}

}  // namespace

VORN_NATIVE_ASM(g::project_30872, project_30872, kVerifiable | kReturnsValue);

}  // namespace native
