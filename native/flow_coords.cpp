// Register-convention fixed-point geometry of the flow: the world origin, transforms of an
// offset by an object's matrix, matrix-row scaling, the sine/cosine lookup, edge-table entries
// to screen coordinates, the perspective correction of a position and the camera-relative
// offsets of an object. Arithmetic wraps in 32 bits as the 68000's does; products are of signed
// words; shifts of signed values are arithmetic.
#include <cstdint>

#include "native/alu68k.h"
#include "native/flow.h"
#include "native/gmem.h"
#include "native/game.h"
#include "native/native.h"

namespace native {

namespace g = game;
using namespace gmem;
using alu68k::asr_l;
using alu68k::muls_w;
using alu68k::put;
using alu68k::sext_w;

namespace {

m68k::Cpu& cpu() { return g_machine->cpu; }

void load_origin(uint32_t x, uint32_t y, uint32_t z) {
    m68k::Cpu& c = cpu();
    c.d[0] = x;
    c.d[1] = y;
    c.d[2] = z;
}

void world_origin_2d3cc() { load_origin(0x10C00000, 0x05000000, 0x11400000); }
void world_origin_2d3e0() {
    load_origin(0x10800000, 0x03000000, 0x10C00000);
    store_world_origin_tail();
}
void world_origin_2d3f4() {
    load_origin(0x10546800, 0x00005000, 0x10A36700);
    store_world_origin_tail();
}
void world_origin_2d408() {
    load_origin(0x0F248000, 0x00005000, 0x0FCCF000);
    store_world_origin_tail();
}

// The offset (D3.w, D4.w, D5.w) through the matrix at `matrix` (nine signed words, 14 fraction
// bits, the sums shifted by 4), plus the record's position longs; D3, D5, D6, D7 keep the
// partial products the game's routine leaves there.
void transform(uint32_t record, uint32_t matrix) {
    m68k::Cpu& c = cpu();
    const uint32_t x = c.d[3], y = c.d[4], z = c.d[5];
    uint32_t mm[9];
    for (uint32_t k = 0; k < 9; ++k) mm[k] = rd16(matrix + 2 * k);
    auto row = [&](int r) { return muls_w(mm[3 * r], x) + muls_w(mm[3 * r + 1], y) + muls_w(mm[3 * r + 2], z); };
    c.d[0] = uint32_t(asr_l(int32_t(row(0)), 4)) + rd32(record + 20);
    c.d[1] = uint32_t(asr_l(int32_t(row(1)), 4)) + rd32(record + 24);
    c.d[2] = uint32_t(asr_l(int32_t(row(2)), 4)) + rd32(record + 28);
    c.d[3] = muls_w(mm[6], x);
    c.d[5] = muls_w(mm[8], z);
    c.d[6] = muls_w(mm[3], x);
    c.d[7] = muls_w(mm[5], z);
}

constexpr uint32_t kMatrix = 146;

uint32_t viewed_record() { return g::object_table + uint32_t(sext_w(rd16(g::view_object_offset))); }

void xform_setup_2d4a6() { transform(g::object_table, g::object_table + kMatrix); }
void xform_2d4a0() { transform(cpu().a[1], cpu().a[1] + kMatrix); }
void xform_2d48e() {
    const uint32_t rec = viewed_record();
    transform(rec, rec + kMatrix);
}

void xform_2d452() {
    m68k::Cpu& c = cpu();
    c.d[5] = put<2>(c.d[5], 0xE980);
    c.d[3] = 0;
    c.d[4] = 0;
    transform(g::object_table, g::object_table + kMatrix);
    wl(g::xform_result, c.d[0]);
    wl(g::xform_result + 4, c.d[1]);
    wl(g::xform_result + 8, c.d[2]);
}

void xform_2d468() {
    m68k::Cpu& c = cpu();
    const uint32_t d3 = c.d[3], d4 = c.d[4], d5 = c.d[5], a1 = c.a[1], a2 = c.a[2];
    Regs in;
    for (int i = 0; i < 8; ++i) {
        in.d[i] = c.d[i];
        in.a[i] = c.a[i];
    }
    call_asm(g::view_setup_422d2, in);
    c.d[3] = put<2>(c.d[3], d3);
    c.d[4] = put<2>(c.d[4], d4);
    c.d[5] = put<2>(c.d[5], d5);
    transform(viewed_record(), g::fixed_matrix_5af06);
    c.a[1] = a1;
    c.a[2] = a2;
}

void scale_matrix_rows_42d8c() {
    m68k::Cpu& c = cpu();
    for (int k = 0; k < 3; ++k) c.d[k] = uint32_t(sext_w(rd16(g::matrix_scales + 2 * uint32_t(k))));
    const uint32_t a1 = c.a[1];
    for (uint32_t k = 0; k < 3; ++k)
        for (uint32_t e = 0; e < 3; ++e) {
            const uint32_t at = a1 + 6 * k + 2 * e;
            ww(at, uint32_t(asr_l(int32_t(muls_w(c.d[k], rd16(at))), 8)));
        }
    c.a[1] = a1 + 12;
    for (uint32_t e = 0; e < 3; ++e) c.d[3 + e] = uint32_t(sext_w(rd16(c.a[1] + 2 * e)));
}

// T(o): the sine word at byte offset o (a signed word, as an indexed address takes it).
uint32_t sine_at(int32_t o) { return rd16(g::sine_table + uint32_t(sext_w(uint32_t(o)))); }

void sincos_table_42eba() {
    m68k::Cpu& c = cpu();
    c.a[0] = g::sine_table;
    const int32_t x = sext_w(2 * c.d[4]);
    uint32_t s, co, d6, d7;
    if (x <= 1799) {
        s = sine_at(x);
        co = sine_at(1800 - x);
        d6 = uint32_t(1800 - x);
        d7 = uint32_t(x);
    } else if (x <= 3599) {
        s = sine_at(3600 - x);
        co = 0u - sine_at(x - 1800);
        d6 = 1800;
        d7 = uint32_t(x - 1800);
    } else if (x <= 5399) {
        s = 0u - sine_at(x - 3600);
        co = 0u - sine_at(5400 - x);
        d6 = uint32_t(5400 - x);
        d7 = uint32_t(x);
    } else {
        s = 0u - sine_at(7200 - x);
        co = sine_at(x - 5400);
        d6 = 5400;
        d7 = uint32_t(x - 5400);
    }
    c.d[4] = put<2>(c.d[4], s);
    c.d[5] = put<2>(c.d[5], co);
    c.d[6] = put<2>(c.d[6], d6);
    c.d[7] = put<2>(c.d[7], d7);
}

void angles_to_screen_432b8() {
    m68k::Cpu& c = cpu();
    c.a[0] = g::edge_table;
    c.d[0] = put<2>(c.d[0], c.d[0] << 3);
    c.d[1] = put<2>(c.d[1], c.d[1] << 3);
    const uint32_t e = g::edge_table + uint32_t(sext_w(c.d[0]));
    const uint32_t f = g::edge_table + uint32_t(sext_w(c.d[1]));
    const uint32_t v[4] = {319u - rd16(e), 179u - rd16(e + 2), 319u - rd16(f), 179u - rd16(f + 2)};
    for (uint32_t k = 0; k < 4; ++k) {
        ww(c.a[1] + 2 * k, v[k]);
        c.d[2 + k] = put<2>(c.d[2 + k], v[k]);
    }
    c.a[1] += 8;
}

// Steps 1-5 of the perspective correction of the position longs at p (p, p + 4, p + 8), with D0
// and D2 the two values to divide and `depth` the depth long; false when the depth is under one
// unit (nothing is changed in memory).
bool perspective(uint32_t p, uint32_t depth) {
    m68k::Cpu& c = cpu();
    c.d[1] = uint32_t(asr_l(int32_t(depth), 8));
    if (c.d[1] == 0) return false;
    const uint32_t y = uint32_t(asr_l(int32_t(rd32(p + 4)), 8));
    c.d[3] = put<2>(y, 0u - y);
    uint32_t u = c.d[0] << 4, w = c.d[2] << 4;
    // A zero divisor, where the 68000 would trap, is skipped; a quotient that does not fit
    // leaves the value undivided.
    if ((c.d[1] & 0xFFFF) != 0) {
        u = alu68k::divs_w(u, c.d[1]).value;
        w = alu68k::divs_w(w, c.d[1]).value;
    }
    c.d[0] = uint32_t(asr_l(int32_t(muls_w(c.d[3], u)), 4));
    c.d[2] = uint32_t(asr_l(int32_t(muls_w(c.d[3], w)), 4));
    wl(p, rd32(p) + c.d[0]);
    wl(p + 4, 0);
    wl(p + 8, rd32(p + 8) + c.d[2]);
    return true;
}

void obj_persp_correct_3ab16() {
    m68k::Cpu& c = cpu();
    c.d[0] = c.d[5];
    c.d[2] = c.d[7];
    perspective(c.a[1] + 20, c.d[6]);
}

void table_persp_correct_3b462() {
    m68k::Cpu& c = cpu();
    const uint32_t n = rd32(c.a[7] + 4);
    c.d[0] = put<2>(c.d[0], n << 6);
    c.a[3] = g::effect_slots + uint32_t(sext_w(c.d[0]));
    c.d[0] = rd32(c.a[3] + 12);
    c.d[1] = rd32(c.a[3] + 16);
    c.d[2] = rd32(c.a[3] + 20);
    if (!perspective(c.a[3], c.d[1])) {
        c.d[0] = 0;
        return;
    }
    c.d[0] = 0;
    c.d[2] = uint32_t(asr_l(int32_t(c.d[2]), 8));
}

void obj_cam_delta_31b34() {
    m68k::Cpu& c = cpu();
    const uint32_t rec = c.a[1];
    c.a[7] -= 6;
    ww(c.a[7], c.d[5]);
    ww(c.a[7] + 2, c.d[6]);
    ww(c.a[7] + 4, c.d[7]);
    const uint32_t s = c.d[1] & 0xF;
    c.d[1] &= 0xFFFF000Fu;
    const uint32_t h = rd16(rec + 14);
    const uint32_t sx = rd8(g::camera_sector), sz = rd8(g::camera_sector + 2);
    c.d[2] = alu68k::lsl<4>(uint32_t(sext_w(rd16(rec + 6))), s) - ((h >> 8) - sx) * 0x4000u;
    c.d[4] = alu68k::lsl<4>(uint32_t(sext_w(rd16(rec + 10))), s) - ((h & 0xFF) - sz) * 0x4000u;
    c.d[3] = alu68k::lsl<4>(uint32_t(sext_w(rd16(rec + 8))), s);
    c.d[5] = put<2>(c.d[5], rd16(c.a[7]));
    c.d[6] = put<2>(c.d[6], rd16(c.a[7] + 2));
    c.d[7] = put<2>(c.d[7], rd16(c.a[7] + 4));
    c.a[7] += 6;
}

void object_eye_offsets_3000e() {
    m68k::Cpu& c = cpu();
    const uint32_t v = c.d[7] & 0xFFFF;
    const uint32_t s = v & 0xF;
    c.d[6] = put<2>(c.d[6], s);
    c.a[2] = g::object_table + uint32_t(sext_w((2 * v) & 0xFE00));
    const uint32_t rec = c.a[2];
    c.d[2] = (c.d[2] << 8) + ((rd32(rec + 20) & 0xFFFFF) >> s);
    c.d[4] = (c.d[4] << 8) + ((rd32(rec + 28) & 0xFFFFF) >> s);
    c.d[3] = uint32_t(asr_l(int32_t(rd32(rec + 24)), s));
    c.d[1] = uint32_t(asr_l(int32_t(rd32(g::camera_y) + rd32(rec + 24)), s));
    wl(g::eye_height, c.d[1]);
    wb(g::eye_valid, 1);
}

}  // namespace

void store_world_origin_tail() {
    m68k::Cpu& c = cpu();
    wl(g::world_origin, c.d[0]);
    wl(g::world_origin + 4, c.d[1]);
    wl(g::world_origin + 8, c.d[2]);
    c.d[1] = 0u - c.d[1];
    c.d[0] = 0u - (c.d[0] & 0x3FFFFF);
    c.d[2] = 0u - (c.d[2] & 0x3FFFFF);
    wl(g::world_offset, c.d[0]);
    wl(g::world_offset + 4, c.d[1]);
    wl(g::world_offset + 8, c.d[2]);
}

Registrar native_reg_obj_persp_correct_3ab16(0x3AB16, "obj_persp_correct_3ab16", obj_persp_correct_3ab16, Conv::Asm,
                                             true, true, 0);
Registrar native_reg_table_persp_correct_3b462(0x3B462, "table_persp_correct_3b462", table_persp_correct_3b462,
                                               Conv::Asm, true, true, 0);
Registrar native_reg_scale_matrix_rows_42d8c(0x42D8C, "scale_matrix_rows_42d8c", scale_matrix_rows_42d8c, Conv::Asm,
                                             true, true, 0);
Registrar native_reg_angles_to_screen_432b8(0x432B8, "angles_to_screen_432b8", angles_to_screen_432b8, Conv::Asm,
                                            true, true, 0);
Registrar native_reg_object_eye_offsets_3000e(0x3000E, "object_eye_offsets_3000e", object_eye_offsets_3000e,
                                              Conv::Asm, true, true, 0);
Registrar native_reg_sincos_table_42eba(0x42EBA, "sincos_table_42eba", sincos_table_42eba, Conv::Asm, true, true, 0);
Registrar native_reg_obj_cam_delta_31b34(0x31B34, "obj_cam_delta_31b34", obj_cam_delta_31b34, Conv::Asm, true, true,
                                         0);
Registrar native_reg_world_origin_2d3cc(0x2D3CC, "world_origin_2d3cc", world_origin_2d3cc, Conv::Asm, true, true, 0);
Registrar native_reg_store_world_origin_tail(0x2D41A, "store_world_origin_tail", store_world_origin_tail, Conv::Asm,
                                             true, true, 0);
Registrar native_reg_world_origin_2d3e0(0x2D3E0, "world_origin_2d3e0", world_origin_2d3e0, Conv::Asm, true, true, 0);
Registrar native_reg_world_origin_2d3f4(0x2D3F4, "world_origin_2d3f4", world_origin_2d3f4, Conv::Asm, true, true, 0);
Registrar native_reg_world_origin_2d408(0x2D408, "world_origin_2d408", world_origin_2d408, Conv::Asm, true, true, 0);
Registrar native_reg_xform_setup_2d4a6(0x2D4A6, "xform_setup_2d4a6", xform_setup_2d4a6, Conv::Asm, true, true, 0);
Registrar native_reg_xform_2d48e(0x2D48E, "xform_2d48e", xform_2d48e, Conv::Asm, true, true, 0);
Registrar native_reg_xform_2d4a0(0x2D4A0, "xform_2d4a0", xform_2d4a0, Conv::Asm, true, true, 0);
Registrar native_reg_xform_2d468(0x2D468, "xform_2d468", xform_2d468, Conv::Asm, true, true, 0);
Registrar native_reg_xform_2d452(0x2D452, "xform_2d452", xform_2d452, Conv::Asm, true, true, 0);

}  // namespace native
