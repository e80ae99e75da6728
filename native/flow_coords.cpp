// Register-convention fixed-point geometry of the flow: the world origin, transforms of an
// offset by an object's matrix, matrix-row scaling, the sine/cosine lookup, edge-table entries
// to screen coordinates, the perspective correction of a position and the camera-relative
// offsets of an object. Arithmetic wraps in 32 bits as the 68000's does; products are of signed
// words; shifts of signed values are arithmetic.
#include <cstdint>

#include "native/alu68k.h"
#include "native/emu.h"
#include "native/flow.h"
#include "native/game.h"
#include "native/math.h"
#include "native/native.h"
#include "native/records.h"

namespace native {

namespace g = game;
using alu68k::asr_l;
using alu68k::muls_w;
using alu68k::put;
using alu68k::sext_w;

namespace {

void load_origin(Emu& m, uint32_t x, uint32_t y, uint32_t z) {
    m.d(0) = x;
    m.d(1) = y;
    m.d(2) = z;
}

// world_origin from D0, D1, D2, and world_offset from their negated positions in the sector.
void store_origin(Emu& m) {
    m.w32(g::world_origin, m.d(0));
    m.w32(g::world_origin + 4, m.d(1));
    m.w32(g::world_origin + 8, m.d(2));
    m.d(1) = 0u - m.d(1);
    m.d(0) = 0u - (m.d(0) & 0x3FFFFF);
    m.d(2) = 0u - (m.d(2) & 0x3FFFFF);
    m.w32(g::world_offset, m.d(0));
    m.w32(g::world_offset + 4, m.d(1));
    m.w32(g::world_offset + 8, m.d(2));
}

// The first world origin in D0, D1, D2, stored nowhere.
void world_origin_2d3cc() {
    Emu m;
    load_origin(m, 0x10C00000, 0x05000000, 0x11400000);
}
// The second world origin, loaded and stored.
void world_origin_2d3e0() {
    Emu m;
    load_origin(m, 0x10800000, 0x03000000, 0x10C00000);
    store_origin(m);
}
// The third world origin, loaded and stored.
void world_origin_2d3f4() {
    Emu m;
    load_origin(m, 0x10546800, 0x00005000, 0x10A36700);
    store_origin(m);
}
// The fourth world origin, loaded and stored.
void world_origin_2d408() {
    Emu m;
    load_origin(m, 0x0F248000, 0x00005000, 0x0FCCF000);
    store_origin(m);
}

// The offset (D3.w, D4.w, D5.w) through the matrix at `matrix` (nine signed words, 14 fraction
// bits, the sums shifted by 4), plus the record's position longs; D3, D5, D6, D7 keep the
// partial products the game's routine leaves there.
void transform(Emu& m, uint32_t record, uint32_t matrix) {
    const uint32_t x = m.d(3), y = m.d(4), z = m.d(5);
    uint32_t mm[9];
    for (uint32_t k = 0; k < 9; ++k) mm[k] = m.u16(matrix + 2 * k);
    auto row = [&](int r) { return muls_w(mm[3 * r], x) + muls_w(mm[3 * r + 1], y) + muls_w(mm[3 * r + 2], z); };
    m.d(0) = uint32_t(asr_l(int32_t(row(0)), 4)) + m.u32(record + obj::pos_x);
    m.d(1) = uint32_t(asr_l(int32_t(row(1)), 4)) + m.u32(record + obj::pos_y);
    m.d(2) = uint32_t(asr_l(int32_t(row(2)), 4)) + m.u32(record + obj::pos_z);
    m.d(3) = muls_w(mm[6], x);
    m.d(5) = muls_w(mm[8], z);
    m.d(6) = muls_w(mm[3], x);
    m.d(7) = muls_w(mm[5], z);
}

// The offset (D3.w, D4.w, D5.w) through the player's matrix, at the player's position.
void xform_setup_2d4a6() {
    Emu m;
    transform(m, obj::record(0), obj::record(0) + obj::matrix);
}
// The offset through the matrix of the record at A1, at its position.
void xform_2d4a0() {
    Emu m;
    transform(m, m.a(1), m.a(1) + obj::matrix);
}
// The offset through the viewed object's matrix, at its position.
void xform_2d48e() {
    Emu m;
    const uint32_t rec = obj::viewed_record(m);
    transform(m, rec, rec + obj::matrix);
}

// The fixed offset (0, 0, $E980) through the player's matrix into xform_result.
void xform_2d452() {
    Emu m;
    m.set_w(5, 0xE980);
    m.d(3) = 0;
    m.d(4) = 0;
    transform(m, obj::record(0), obj::record(0) + obj::matrix);
    m.w32(g::xform_result, m.d(0));
    m.w32(g::xform_result + 4, m.d(1));
    m.w32(g::xform_result + 8, m.d(2));
}

// The game's view set-up, then the offset through the fixed matrix at the viewed object's
// position; A1, A2 and the offset words survive the set-up.
void xform_2d468() {
    Emu m;
    const uint32_t d3 = m.d(3), d4 = m.d(4), d5 = m.d(5), a1 = m.a(1), a2 = m.a(2);
    Regs in;
    for (int i = 0; i < 8; ++i) {
        in.d[i] = m.d(i);
        in.a[i] = m.a(i);
    }
    call_asm(g::view_setup_422d2, in);
    m.set_w(3, d3);
    m.set_w(4, d4);
    m.set_w(5, d5);
    transform(m, obj::viewed_record(m), g::fixed_matrix_5af06);
    m.a(1) = a1;
    m.a(2) = a2;
}

// The three rows of the matrix at A1 scaled by matrix_scales (8.8); D3..D5 the third row.
void scale_matrix_rows_42d8c() {
    Emu m;
    for (int k = 0; k < 3; ++k) m.d(k) = uint32_t(m.s16(g::matrix_scales + 2 * uint32_t(k)));
    const uint32_t a1 = m.a(1);
    for (uint32_t k = 0; k < 3; ++k)
        for (uint32_t e = 0; e < 3; ++e) {
            const uint32_t at = a1 + 6 * k + 2 * e;
            m.w16(at, uint32_t(asr_l(int32_t(muls_w(m.d(int(k)), m.u16(at))), 8)));
        }
    m.a(1) = a1 + 12;
    for (uint32_t e = 0; e < 3; ++e) m.d(3 + int(e)) = uint32_t(m.s16(m.a(1) + 2 * e));
}

// Sine and cosine of the angle D4.w (3600 to the turn) into D4.w and D5.w from the game's
// quarter-wave table.
void sincos_table_42eba() {
    Emu m;
    m.a(0) = g::sine_table;
    const int32_t x = sext_w(2 * m.d(4));
    uint32_t s, co, d6, d7;
    if (x <= 1799) {
        s = sine_at(m, x);
        co = sine_at(m, 1800 - x);
        d6 = uint32_t(1800 - x);
        d7 = uint32_t(x);
    } else if (x <= 3599) {
        s = sine_at(m, 3600 - x);
        co = 0u - sine_at(m, x - 1800);
        d6 = 1800;
        d7 = uint32_t(x - 1800);
    } else if (x <= 5399) {
        s = 0u - sine_at(m, x - 3600);
        co = 0u - sine_at(m, 5400 - x);
        d6 = uint32_t(5400 - x);
        d7 = uint32_t(x);
    } else {
        s = 0u - sine_at(m, 7200 - x);
        co = sine_at(m, x - 5400);
        d6 = 5400;
        d7 = uint32_t(x - 5400);
    }
    m.set_w(4, s);
    m.set_w(5, co);
    m.set_w(6, d6);
    m.set_w(7, d7);
}

// The edge-table entries D0.w and D1.w as two screen points at A1 and in D2.w..D5.w.
void angles_to_screen_432b8() {
    Emu m;
    m.a(0) = g::edge_table;
    m.set_w(0, m.d(0) << 3);
    m.set_w(1, m.d(1) << 3);
    const uint32_t e = g::edge_table + uint32_t(m.sw(0));
    const uint32_t f = g::edge_table + uint32_t(m.sw(1));
    const uint32_t v[4] = {319u - m.u16(e), 179u - m.u16(e + 2), 319u - m.u16(f), 179u - m.u16(f + 2)};
    for (uint32_t k = 0; k < 4; ++k) {
        m.w16(m.a(1) + 2 * k, v[k]);
        m.set_w(2 + int(k), v[k]);
    }
    m.a(1) += 8;
}

// Steps 1-5 of the perspective correction of the position longs at p (p, p + 4, p + 8), with D0
// and D2 the two values to divide and `depth` the depth long; false when the depth is under one
// unit (nothing is changed in memory).
bool perspective(Emu& m, uint32_t p, uint32_t depth) {
    m.d(1) = uint32_t(asr_l(int32_t(depth), 8));
    if (m.d(1) == 0) return false;
    const uint32_t y = uint32_t(asr_l(int32_t(m.u32(p + 4)), 8));
    m.d(3) = y;
    m.set_w(3, 0u - y);
    uint32_t u = m.d(0) << 4, w = m.d(2) << 4;
    // A zero divisor, where the 68000 would trap, is skipped; a quotient that does not fit
    // leaves the value undivided.
    if (m.uw(1) != 0) {
        u = alu68k::divs_w(u, m.d(1)).value;
        w = alu68k::divs_w(w, m.d(1)).value;
    }
    m.d(0) = uint32_t(asr_l(int32_t(muls_w(m.d(3), u)), 4));
    m.d(2) = uint32_t(asr_l(int32_t(muls_w(m.d(3), w)), 4));
    m.w32(p, m.u32(p) + m.d(0));
    m.w32(p + 4, 0);
    m.w32(p + 8, m.u32(p + 8) + m.d(2));
    return true;
}

// The object at A1 moved back to the ground plane along its offset (D5, D6 depth, D7).
void obj_persp_correct_3ab16() {
    Emu m;
    m.d(0) = m.d(5);
    m.d(2) = m.d(7);
    perspective(m, m.a(1) + obj::pos_x, m.d(6));
}

// The effect slot of the stack argument n moved back to the ground plane along its velocity.
void table_persp_correct_3b462() {
    Emu m;
    const uint32_t n = m.u32(m.a(7) + 4);
    m.set_w(0, n << 6);
    m.a(3) = g::effect_slots + uint32_t(m.sw(0));
    m.d(0) = m.u32(m.a(3) + effect_slot::vel8_x);
    m.d(1) = m.u32(m.a(3) + effect_slot::vel8_y);
    m.d(2) = m.u32(m.a(3) + effect_slot::vel8_z);
    if (!perspective(m, m.a(3) + effect_slot::pos_x, m.d(1))) {
        m.d(0) = 0;
        return;
    }
    m.d(0) = 0;
    m.d(2) = uint32_t(asr_l(int32_t(m.d(2)), 8));
}

// The offset of the object at A1 from the camera's sector, its words shifted by D1 & 15.
void obj_cam_delta_31b34() {
    Emu m;
    const uint32_t rec = m.a(1);
    m.a(7) -= 6;
    m.w16(m.a(7), m.d(5));
    m.w16(m.a(7) + 2, m.d(6));
    m.w16(m.a(7) + 4, m.d(7));
    const uint32_t s = m.d(1) & 0xF;
    m.d(1) &= 0xFFFF000Fu;
    const uint32_t h = m.u16(rec + 14);
    const uint32_t sx = m.u8(g::camera_sector), sz = m.u8(g::camera_sector + 2);
    m.d(2) = alu68k::lsl<4>(uint32_t(m.s16(rec + 6)), s) - ((h >> 8) - sx) * 0x4000u;
    m.d(4) = alu68k::lsl<4>(uint32_t(m.s16(rec + 10)), s) - ((h & 0xFF) - sz) * 0x4000u;
    m.d(3) = alu68k::lsl<4>(uint32_t(m.s16(rec + 8)), s);
    m.set_w(5, m.u16(m.a(7)));
    m.set_w(6, m.u16(m.a(7) + 2));
    m.set_w(7, m.u16(m.a(7) + 4));
    m.a(7) += 6;
}

// The eye offsets of the object in D7.w's high bits, shifted by its low four, with the eye
// height into eye_height.
void object_eye_offsets_3000e() {
    Emu m;
    const uint32_t v = m.uw(7);
    const uint32_t s = v & 0xF;
    m.set_w(6, s);
    m.a(2) = g::object_table + uint32_t(sext_w((2 * v) & 0xFE00));
    const uint32_t rec = m.a(2);
    m.d(2) = (m.d(2) << 8) + ((m.u32(rec + obj::pos_x) & 0xFFFFF) >> s);
    m.d(4) = (m.d(4) << 8) + ((m.u32(rec + obj::pos_z) & 0xFFFFF) >> s);
    m.d(3) = uint32_t(asr_l(m.s32(rec + obj::pos_y), s));
    m.d(1) = uint32_t(asr_l(int32_t(m.get(g::camera_y) + m.u32(rec + obj::pos_y)), s));
    m.set(g::eye_height, m.d(1));
    m.set(g::eye_valid, 1);
}

}  // namespace

// The world origin in D0, D1, D2 stored, the registers left as world_offset.
void store_world_origin_tail() {
    Emu m;
    store_origin(m);
}

VORN_NATIVE_ASM(g::obj_persp_correct_3ab16, obj_persp_correct_3ab16, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::table_persp_correct_3b462, table_persp_correct_3b462, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::scale_matrix_rows_42d8c, scale_matrix_rows_42d8c, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::angles_to_screen_432b8, angles_to_screen_432b8, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::object_eye_offsets_3000e, object_eye_offsets_3000e, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::sincos_table_42eba, sincos_table_42eba, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::obj_cam_delta_31b34, obj_cam_delta_31b34, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::world_origin_2d3cc, world_origin_2d3cc, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::store_world_origin_tail, store_world_origin_tail, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::world_origin_2d3e0, world_origin_2d3e0, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::world_origin_2d3f4, world_origin_2d3f4, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::world_origin_2d408, world_origin_2d408, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::xform_setup_2d4a6, xform_setup_2d4a6, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::xform_2d48e, xform_2d48e, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::xform_2d4a0, xform_2d4a0, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::xform_2d468, xform_2d468, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::xform_2d452, xform_2d452, kVerifiable | kReturnsValue);

}  // namespace native
