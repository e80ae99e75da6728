// The list program's face and side tests at their game addresses, and the six entries of the
// point projection: a view-space vertex in D0-D2 onto the 320 x 180 view, its screen position
// stored and a dot drawn by kind.
#include <cstdint>

#include "native/alu68k.h"
#include "native/emu.h"
#include "native/game.h"
#include "native/native.h"
#include "native/render_faces.h"

namespace native {

namespace {

namespace g = game;
using alu68k::sext_w;

constexpr uint16_t kErrorBehind = 27;

// Outside the view: both screen words $FFFF.
void project_fail(Emu& m) {
    m.go_on();
    m.set(g::point_screen_x, 0xFFFF);
    m.set(g::point_screen_y, 0xFFFF);
}

// One screen axis: DIVS.W of v * scale by z (the dividend stays on overflow), the quotient
// moved to 0..2 * scale - 1 and clamped; the remainder stays in the high word.
uint32_t axis(uint32_t reg, uint32_t z, int32_t scale, int32_t top) {
    const uint32_t q = alu68k::divs_w(alu68k::muls_w(reg, uint32_t(scale)), z).value;
    int32_t h = sext_w(q + uint32_t(scale));
    if (h < 0) h = 0;
    if (h > top) h = top;
    return (q & 0xFFFF0000u) | uint32_t(h);
}

// The body the four translated entries share, with the kind in D7.
void project_body(Emu& m) {
    const int32_t x = m.sw(0), y = m.sw(1), z = m.sw(2);
    if (!(x < z) || !(y < z)) return project_fail(m);
    m.set_w(3, 0u - m.d(0));
    if (!(m.sw(3) < z)) return project_fail(m);
    m.set_w(3, 0u - m.d(1));
    if (!(m.sw(3) < z)) return project_fail(m);
    if (z <= 0) {
        // Only x = y = -32768 gets here: -x wraps to itself.
        m.set(g::game_error, kErrorBehind);
        m.call(g::error_wait_2f216);
        m.go_on();
        return;
    }
    const uint32_t zw = m.uw(2);
    uint32_t h = axis(m.d(0), zw, 160, 319);
    const uint32_t sx = 319 - (h & 0xFFFF);
    m.d(0) = (h & 0xFFFF0000u) | sx;
    uint32_t v = axis(m.d(1), zw, 90, 179);
    const uint32_t sy = 180 - (v & 0xFFFF);
    m.d(1) = (v & 0xFFFF0000u) | sy;
    if (int32_t(sy) > m.get(g::view_rows)) return project_fail(m);
    m.set(g::point_screen_x, uint16_t(sx));
    m.set(g::point_screen_y, uint16_t(sy));
    static constexpr uint32_t kDots[3] = {g::dot_441fc, g::dot_44212, g::overlay_44276};
    for (int i = 0; i < 4; ++i) {
        m.set_w(7, m.d(7) + 1);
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
    m.set_nz<2>(m.d(0));
}

// The translated entries: the kind into D7, then the body.
void project_kind(uint32_t kind) {
    Emu m;
    m.d(7) = kind;
    project_body(m);
}

// The point's screen position only (kind -5), no dot drawn.
void project_4389c() { project_kind(uint32_t(-5)); }
// A dot of the third kind, the routine at $44276.
void project_438ac() { project_kind(uint32_t(-3)); }
// A dot of the second kind, the routine at $44212.
void project_438b0() { project_kind(uint32_t(-2)); }
// A dot of the first kind, the routine at $441FC.
void project_438b4() { project_kind(uint32_t(-1)); }

// The kind of the object's unit shift, through the game's own body.
void project_438a0() {
    Emu m;
    m.set_w(7, m.get(g::unit_shift));
    m.call(g::project_body_438b6);
}

// Kind -4, through the game's own body.
void project_438a8() {
    Emu m;
    m.d(7) = uint32_t(-4);
    m.call(g::project_body_438b6);
}

// The triangle facing test of a test node, at the game's address.
void native_32adc() {
    Emu m;
    render::s32adc(m);
}

// The plane test of a test node, at the game's address.
void native_32aec() {
    Emu m;
    render::s32aec(m);
}

// The extent test of a test node, at the game's address.
void native_32b92() {
    Emu m;
    render::s32b92(m);
}

}  // namespace

VORN_NATIVE_ASM(g::native_32adc, native_32adc, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::native_32aec, native_32aec, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::native_32b92, native_32b92, kVerifiable | kReturnsValue);

VORN_NATIVE_ASM(g::project_4389c, project_4389c, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::project_438a0, project_438a0, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::project_438a8, project_438a8, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::project_438ac, project_438ac, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::project_438b0, project_438b0, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::project_438b4, project_438b4, kVerifiable | kReturnsValue);

}  // namespace native
