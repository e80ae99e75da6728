// Aiming: a pitch and a heading turned toward the direction of a 3D vector, through the game's
// arctangent table, its rounded division and its square root.
#include <cstdint>

#include "native/alu68k.h"
#include "native/game.h"
#include "native/gmem.h"
#include "native/native.h"

namespace native {

namespace {

namespace g = game;
using namespace gmem;

// Angle entry i of the arctangent table, read through the bus.
int32_t atan_entry(int32_t i) { return s16(g::atan_table + uint32_t(2 * i)); }

// The rounded quotient of the game's routine for dividend / divisor.
int32_t rounded_div(uint32_t dividend, int32_t divisor) {
    w32(g::div_dividend, dividend);
    w16(g::div_divisor, uint32_t(divisor));
    call_c(g::rounded_div_39eec);
    return s16(g::div_result);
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

void look_angles(int32_t p0, int32_t h0, int32_t x, int32_t y, int32_t z, int32_t step) {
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
        const int32_t q = rounded_div(az << u, a) >> 6;
        w16(g::div_result, uint32_t(q));
        heading = (900 - atan_entry(q)) * 8;
    } else if (c != 0) {
        const int32_t q = rounded_div(ax << u, c) >> 6;
        w16(g::div_result, uint32_t(q));
        heading = atan_entry(q) * 8;
    } else {
        heading = 3600;
    }
    if (!xn && !zn)
        heading = 28800 - heading;
    else if (!xn && zn)
        heading += 14400;
    else if (xn && zn)
        heading = 14400 - heading;
    if (heading >= 28800) heading = 0;

    w32(g::isqrt_input, uint32_t(a * a + c * c));
    call_c(g::isqrt_39bba);
    const int32_t len = s16(g::isqrt_result);

    int32_t pitch;
    if (b > len || len != 0) {
        pitch = b > len ? (900 - atan_entry(rounded_div(uint32_t(len) << 8, b))) * 8
                        : atan_entry(rounded_div(uint32_t(b) << 8, len)) * 8;
        if (!yn) pitch = 28800 - pitch;
        if (pitch >= 28800) pitch = 0;
    } else {
        pitch = yn ? 3600 : 25200;
    }

    if (step < 0 || (u8(g::aim_gradual) == 0 && u8(g::aim_state) == 0)) {
        w8(g::aim_state, 1);
    } else {
        pitch = turn(p0, pitch, step);
        heading = turn(h0, heading, step);
    }
    w16(g::aim_pitch, uint32_t(pitch));
    w16(g::aim_heading, uint32_t(heading));
}

Registrar native_reg_look_angles(0x24552, "look_angles", c_adapter<look_angles>, Conv::C, false, false, 6);

}  // namespace

}  // namespace native
