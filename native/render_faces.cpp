// The list program's face and side tests at their game addresses, and the six entries of the
// point projection: a view-space vertex in D0-D2 onto the 320 x 180 view, its screen position
// stored and a dot drawn by kind.
#include <cstdint>

#include "native/alu68k.h"
#include "native/game.h"
#include "native/model_access.h"
#include "native/native.h"
#include "native/render_faces.h"

namespace native {

namespace {

namespace g = game;
using alu68k::put;
using alu68k::sext_w;

// Also the routine scene_update calls with its own colour words.
constexpr uint32_t kDot44276 = 0x44276;
constexpr uint16_t kErrorBehind = 27;

// Outside the view: both screen words $FFFF.
template <class M>
void project_fail(M& m) {
    m.d(0) = 0;
    m.set_nzvc(0, 1, 0, 0);
    m.wr16(g::point_screen_x, 0xFFFF);
    m.wr16(g::point_screen_y, 0xFFFF);
}

// One screen axis: DIVS.W of v * scale by z (the dividend stays on overflow), the quotient
// moved to 0..2 * scale - 1 and clamped; the remainder stays in the high word.
inline uint32_t axis(uint32_t reg, uint32_t z, int32_t scale, int32_t top) {
    const uint32_t q = alu68k::divs_w(alu68k::muls_w(reg, uint32_t(scale)), z).value;
    int32_t h = sext_w(q + uint32_t(scale));
    if (h < 0) h = 0;
    if (h > top) h = top;
    return (q & 0xFFFF0000u) | uint32_t(h);
}

// The body the four translated entries share, with the kind in D7.
template <class M>
void project_body(M& m) {
    const int32_t x = sext_w(m.d(0)), y = sext_w(m.d(1)), z = sext_w(m.d(2));
    if (!(x < z) || !(y < z)) return project_fail(m);
    m.d(3) = put<2>(m.d(3), 0u - m.d(0));
    if (!(sext_w(m.d(3)) < z)) return project_fail(m);
    m.d(3) = put<2>(m.d(3), 0u - m.d(1));
    if (!(sext_w(m.d(3)) < z)) return project_fail(m);
    if (z <= 0) {
        // Only x = y = -32768 gets here: -x wraps to itself.
        m.wr16(g::game_error, kErrorBehind);
        m.call(g::error_wait_2f216);
        m.d(0) = 0;
        m.set_nzvc(0, 1, 0, 0);
        return;
    }
    const uint32_t zw = m.d(2) & 0xFFFF;
    uint32_t h = axis(m.d(0), zw, 160, 319);
    const uint32_t sx = 319 - (h & 0xFFFF);
    m.d(0) = (h & 0xFFFF0000u) | sx;
    uint32_t v = axis(m.d(1), zw, 90, 179);
    const uint32_t sy = 180 - (v & 0xFFFF);
    m.d(1) = (v & 0xFFFF0000u) | sy;
    if (int32_t(sy) > sext_w(m.rd16(g::view_rows))) return project_fail(m);
    m.wr16(g::point_screen_x, sx);
    m.wr16(g::point_screen_y, sy);
    static constexpr uint32_t kDots[3] = {g::dot_441fc, g::dot_44212, kDot44276};
    for (int i = 0; i < 4; ++i) {
        m.d(7) = put<2>(m.d(7), m.d(7) + 1);
        if (m.d(7) & 0x8000) continue;
        if (i < 3) {
            m.call(kDots[i]);
            m.d(0) = 1;
            m.set_nzvc(0, 0, 0, 0);
            return;
        }
        break;
    }
    // Position only: no dot, the flags of the x word.
    m.set_nzvc(uint8_t((m.d(0) >> 15) & 1), (m.d(0) & 0xFFFF) == 0, 0, 0);
}

template <uint32_t Kind>
void project_translated() {
    EmuAccess m;
    m.d(7) = Kind;
    project_body(m);
}

void project_438a0() {
    EmuAccess m;
    m.d(7) = put<2>(m.d(7), m.rd16(g::unit_shift));
    m.call(g::project_body_438b6);
}

void project_438a8() {
    EmuAccess m;
    m.d(7) = uint32_t(-4);
    m.call(g::project_body_438b6);
}

template <void (*T)(EmuAccess&)>
void on_machine() {
    EmuAccess m;
    T(m);
}

}  // namespace

Registrar native_reg_native_32adc(0x32ADC, "native_32adc", on_machine<render::s32adc<EmuAccess>>, Conv::Asm,
                                  true, true, 0);
Registrar native_reg_native_32aec(0x32AEC, "native_32aec", on_machine<render::s32aec<EmuAccess>>, Conv::Asm,
                                  true, true, 0);
Registrar native_reg_native_32b92(0x32B92, "native_32b92", on_machine<render::s32b92<EmuAccess>>, Conv::Asm,
                                  true, true, 0);

Registrar native_reg_project_4389c(g::project_4389c, "project_4389c", project_translated<uint32_t(-5)>,
                                   Conv::Asm, true, true, 0);
Registrar native_reg_project_438a0(g::project_438a0, "project_438a0", project_438a0, Conv::Asm, true, true, 0);
Registrar native_reg_project_438a8(g::project_438a8, "project_438a8", project_438a8, Conv::Asm, true, true, 0);
Registrar native_reg_project_438ac(g::project_438ac, "project_438ac", project_translated<uint32_t(-3)>,
                                   Conv::Asm, true, true, 0);
Registrar native_reg_project_438b0(g::project_438b0, "project_438b0", project_translated<uint32_t(-2)>,
                                   Conv::Asm, true, true, 0);
Registrar native_reg_project_438b4(g::project_438b4, "project_438b4", project_translated<uint32_t(-1)>,
                                   Conv::Asm, true, true, 0);

}  // namespace native
