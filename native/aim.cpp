// Aiming: a pitch and a heading turned toward the direction of a 3D vector, through the game's
// arctangent table, its rounded division and its square root.
#include <cstdint>

#include "native/alu68k.h"
#include "native/emu.h"
#include "native/game.h"
#include "native/native.h"

namespace native {

namespace {

namespace g = game;

// Angle entry i of the arctangent table.
int32_t atan_entry(Emu& m, int32_t i) { return m.s16(g::atan_table + uint32_t(2 * i)); }

// The rounded quotient of the game's routine for dividend / divisor.
int32_t rounded_div(Emu& m, uint32_t dividend, int32_t divisor) {
    m.set(g::div_dividend, int32_t(dividend));
    m.set(g::div_divisor, int16_t(divisor));
    m.call(g::rounded_div_39eec);
    return m.get(g::div_result);
}

// a0 moved toward a by a quarter of the shorter way round, at most `step`.
int32_t turn(int32_t a0, int32_t a, int32_t step) {
    auto lim = [step](int32_t v) { return v < step ? v : step; };
    const int32_t d = alu68k::lsub(a, a0);
    if (d >= 0 && d <= 14400) return alu68k::ladd(a0, lim(d >> 2));
    if (d > 14400) {
        const int32_t r = alu68k::lsub(a0, lim(alu68k::lsub(alu68k::ladd(a0, 28800), a) >> 2));
        return r < 0 ? r + 28800 : r;
    }
    if (d >= -14400) return alu68k::lsub(a0, lim(alu68k::lsub(a0, a) >> 2));
    const int32_t r = alu68k::ladd(a0, lim(alu68k::ladd(d, 28800) >> 2));
    return r > 28799 ? r - 28800 : r;
}

// The pitch p0 and heading h0 turned toward the direction of (x, y, z) by at most `step`, or set
// to it, into aim_pitch and aim_heading.
void look_angles(int32_t p0, int32_t h0, int32_t x, int32_t y, int32_t z, int32_t step) {
    Emu m;
    const bool xn = x < 0, yn = y < 0, zn = z < 0;
    // Magnitudes as unsigned longs: the most negative long has one too.
    uint32_t ax = xn ? 0u - uint32_t(x) : uint32_t(x);
    uint32_t ay = yn ? 0u - uint32_t(y) : uint32_t(y);
    uint32_t az = zn ? 0u - uint32_t(z) : uint32_t(z);
    uint32_t mx = ax > ay ? ax : ay;
    if (az > mx) mx = az;
    unsigned k, u;
    if (mx > 0x10000000) {
        ax >>= 3, ay >>= 3, az >>= 3;
        k = 14, u = 0;
    } else if (mx > 0x2000000) {
        k = 14, u = 0;
    } else if (mx > 0x800000) {
        k = 12, u = 2;
    } else if (mx > 0x200000) {
        k = 10, u = 4;
    } else {
        k = 8, u = 6;
    }
    const int32_t a = int16_t(uint16_t(ax >> k)), c = int16_t(uint16_t(az >> k)), b = int16_t(uint16_t(ay >> k));

    int32_t heading;
    if (a > c) {
        const int32_t q = rounded_div(m, az << u, a) >> 6;
        m.set(g::div_result, int16_t(q));
        heading = (900 - atan_entry(m, q)) * 8;
    } else if (c != 0) {
        const int32_t q = rounded_div(m, ax << u, c) >> 6;
        m.set(g::div_result, int16_t(q));
        heading = atan_entry(m, q) * 8;
    } else {
        heading = 3600;
    }
    if (!xn && !zn) heading = 28800 - heading;
    else if (!xn && zn) heading += 14400;
    else if (xn && zn) heading = 14400 - heading;
    if (heading >= 28800) heading = 0;

    m.set(g::isqrt_input, a * a + c * c);
    m.call(g::isqrt_39bba);
    const int32_t len = m.get(g::isqrt_result);

    int32_t pitch;
    if (b > len || len != 0) {
        pitch = b > len ? (900 - atan_entry(m, rounded_div(m, uint32_t(len) << 8, b))) * 8
                        : atan_entry(m, rounded_div(m, uint32_t(b) << 8, len)) * 8;
        if (!yn) pitch = 28800 - pitch;
        if (pitch >= 28800) pitch = 0;
    } else {
        pitch = yn ? 3600 : 25200;
    }

    if (step < 0 || (m.get(g::aim_gradual) == 0 && m.get(g::aim_state) == 0)) {
        m.set(g::aim_state, 1);
    } else {
        pitch = turn(p0, pitch, step);
        heading = turn(h0, heading, step);
    }
    m.set(g::aim_pitch, uint32_t(pitch));
    m.set(g::aim_heading, uint32_t(heading));
}

VORN_NATIVE_C(g::look_angles, look_angles, kNoFlags);

}  // namespace

}  // namespace native
