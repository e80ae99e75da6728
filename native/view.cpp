// The camera orientation of each view mode and the rotation matrices it is built from: sine and
// cosine from the game's quarter-wave table, matrices of two and three angles and the single
// heading matrices, in the 8.8 (or 2.14) words the renderer reads. Register-exact: the game's
// own code calls the matrix builders and reads the registers they leave.
#include <cstdint>

#include "native/alu68k.h"
#include "native/game.h"
#include "native/gmem.h"
#include "native/native.h"
#include "native/records.h"

namespace native {

namespace g = game;
using namespace gmem;
using alu68k::asr_l;
using alu68k::muls_w;
using alu68k::put;
using alu68k::sext_b;
using alu68k::sext_w;

namespace {

m68k::Cpu& cpu() { return g_machine->cpu; }

// T(x): the sine word at byte offset x (a signed word, as an indexed address takes it).
uint32_t sine_at(int32_t x) { return rd16(g::sine_table + uint32_t(sext_w(uint32_t(x)))); }

// The table lookup of the angle (doubled, a byte offset) in Di.w: sine to Di.w, cosine to Dj.w,
// D6.w and D7.w as the folding leaves them.
void quadrant(int i, int j) {
    m68k::Cpu& c = cpu();
    c.a[0] = g::sine_table;
    const int32_t d = sext_w(c.d[i]);
    uint32_t s, co, d6, d7 = uint32_t(d);
    if (d < 1800) {
        s = sine_at(d);
        d6 = uint32_t(1800 - d);
        co = sine_at(1800 - d);
    } else if (d < 3600) {
        s = sine_at(3600 - d);
        d6 = 1800;
        d7 = uint32_t(d - 1800);
        co = 0u - sine_at(d - 1800);
    } else if (d <= 5399) {
        s = 0u - sine_at(d - 3600);
        d6 = uint32_t(5400 - d);
        co = 0u - sine_at(5400 - d);
    } else {
        s = 0u - sine_at(7200 - d);
        d6 = 5400;
        d7 = uint32_t(d - 5400);
        co = sine_at(d - 5400);
    }
    c.d[6] = put<2>(c.d[6], d6);
    c.d[7] = put<2>(c.d[7], d7);
    c.d[i] = put<2>(c.d[i], s);
    c.d[j] = put<2>(c.d[j], co);
}

int32_t w(uint32_t reg) { return sext_w(reg); }
// Products of two 2.14 words and their 8.8 elements.
uint32_t mul(int32_t a, int32_t b) { return muls_w(uint32_t(a), uint32_t(b)); }
uint32_t el20(uint32_t p) { return uint32_t(asr_l(int32_t(p), 20)) & 0xFFFF; }
uint32_t el6(int32_t v) { return uint32_t(alu68k::asr_w(uint32_t(v), 6)) & 0xFFFF; }
uint32_t negw(uint32_t v) { return uint32_t(alu68k::wneg(int32_t(v))) & 0xFFFF; }
// ⌊p⌋: a product of 2.14 values taken back to a 2.14 word.
int32_t floor14(uint32_t p) { return sext_w(uint32_t(asr_l(int32_t(p), 14))); }
// The register a product element leaves: the product's low word over the element.
uint32_t pair(uint32_t p, uint32_t e) { return (p << 16) | (e & 0xFFFF); }

// An angle of 28800 to the turn, as an unsigned word, to a byte offset of the 3600-unit table.
uint32_t table_offset(uint32_t reg) { return ((reg & 0xFFFF) >> 3) << 1; }

void write_matrix(uint32_t at, const uint32_t (&m)[9]) {
    for (uint32_t k = 0; k < 9; ++k) w16(at + 2 * k, m[k]);
}

}  // namespace

void sincos_42dd6() {
    m68k::Cpu& c = cpu();
    c.d[0] = put<2>(c.d[0], c.d[0] << 1);
    c.d[2] = put<2>(c.d[2], c.d[2] << 1);
    quadrant(0, 1);
    quadrant(2, 3);
}

void two_angles_42b6e() {
    m68k::Cpu& c = cpu();
    c.d[0] = put<2>(c.d[0], table_offset(c.d[0]));
    c.d[2] = put<2>(c.d[2], table_offset(c.d[2]));
    quadrant(0, 1);
    quadrant(2, 3);
    const int32_t sa = w(c.d[0]), ca = w(c.d[1]), sb = w(c.d[2]), cb = w(c.d[3]);
    const uint32_t m7 = el6(alu68k::wneg(sa));  // negated first, then shifted
    const uint32_t cacb = mul(ca, cb);
    const uint32_t m[9] = {el6(cb), 0,   el6(sb), negw(el20(mul(sa, sb))), el6(ca), el20(mul(sa, cb)),
                           negw(el20(mul(ca, sb))), m7, el20(cacb)};
    write_matrix(c.a[1], m);
    c.a[1] += 16;
    c.d[0] = put<2>(c.d[0], m7);
    c.d[6] = pair(cacb, m[8]);
}

void three_angles_42bbe() {
    m68k::Cpu& c = cpu();
    c.d[0] = put<2>(c.d[0], table_offset(c.d[0]));
    c.d[2] = put<2>(c.d[2], table_offset(c.d[2]));
    c.d[4] = put<2>(c.d[4], (c.d[4] & 0xFFFF) >> 3);
    quadrant(0, 1);
    quadrant(2, 3);
    call(g::sincos_table_42eba);
    const int32_t sa = w(c.d[0]), ca = w(c.d[1]), sb = w(c.d[2]), cb = w(c.d[3]);
    const int32_t sc = w(c.d[4]), cc = w(c.d[5]);
    const int32_t sasb = floor14(mul(sa, sb)), sacb = floor14(mul(sa, cb));
    const uint32_t sum5 = mul(sc, sb) + mul(cc, sacb);
    const uint32_t cacb = mul(ca, cb);
    const uint32_t m[9] = {
        el20(mul(sc, sasb) + mul(cc, cb)), negw(el20(mul(sc, ca))),  el20(mul(cc, sb) - mul(sc, sacb)),
        el20(mul(sc, cb) - mul(cc, sasb)), el20(mul(cc, ca)),        el20(sum5),
        negw(el20(mul(ca, sb))),           negw(el6(sa)),            el20(cacb),
    };
    write_matrix(c.a[1], m);
    c.a[1] += 16;
    c.d[0] = put<2>(c.d[0], m[7]);
    c.d[6] = pair(cacb, m[8]);
    c.d[7] = pair(sum5, m[5]);
}

void pan_42b26() {
    m68k::Cpu& c = cpu();
    c.d[4] = put<2>(c.d[4], uint32_t(alu68k::asr_w(c.d[4], 3)));
    call(g::sincos_table_42eba);
    const uint32_t s = el6(w(c.d[4])), co = el6(w(c.d[5]));
    const uint32_t m[9] = {co, 0, s, 0, 0x0100, 0, negw(s), 0, co};
    write_matrix(c.a[1], m);
    c.a[1] += 18;
    c.d[6] = put<2>(c.d[6], s);
    c.d[4] = put<2>(c.d[4], negw(s));
    c.d[5] = put<2>(c.d[5], co);
}

void pan_42b50() {
    m68k::Cpu& c = cpu();
    c.d[4] = put<2>(c.d[4], uint32_t(alu68k::asr_w(c.d[4], 3)));
    call(g::sincos_table_42eba);
    const uint32_t s = c.d[4] & 0xFFFF, co = c.d[5] & 0xFFFF;
    const uint32_t m[9] = {co, 0, s, 0, 0x4000, 0, negw(s), 0, co};
    write_matrix(c.a[1], m);
    c.a[1] += 18;
    c.d[4] = put<2>(c.d[4], negw(s));
}

namespace {

// The common tail of the outside views: the view matrix from the outside angles, the heading
// matrix, and the player's attitude as the view angles.
void finish_42290() {
    m68k::Cpu& c = cpu();
    c.d[0] = put<2>(c.d[0], rd16(g::pan_angle));
    c.d[2] = put<2>(c.d[2], rd16(g::pan_heading));
    c.a[1] = g::view_matrix;
    two_angles_42b6e();
    c.a[1] = g::view_matrix;
    call(g::scale_matrix_rows_42d8c);
    c.d[4] = put<2>(c.d[4], rd16(g::pan_heading));
    c.a[1] = g::point_matrix;
    pan_42b26();
    const uint32_t player = g::object_table;
    c.d[0] = uint32_t(s16(player + obj::pitch));
    c.d[1] = uint32_t(s16(player + obj::heading));
    c.d[2] = uint32_t(s16(player + obj::bank));
    w32(g::view_pitch, c.d[0]);
    w32(g::aircraft_heading, c.d[1]);
    w32(g::view_bank, c.d[2]);
}

void outside_view() {
    m68k::Cpu& c = cpu();
    if (u8(g::stick_apply_5aaac) == 0) {  // not the tracking camera
        call(g::view_pan_39e34);
        finish_42290();
        return;
    }
    // The tracked record: the viewed one, or a second one of kind 48 while the player is viewed.
    c.a[1] = g::object_table;
    const uint32_t o = u16(g::view_object_offset);
    c.d[2] = put<2>(c.d[2], o);
    if (o != 0) {
        c.a[1] += uint32_t(sext_w(o));
    } else {
        const uint32_t q = u16(g::tracked_second);
        c.d[2] = put<2>(c.d[2], q);
        const uint32_t r = g::object_table + uint32_t(sext_w(q));
        if ((u8(r + obj::flags1) & 0x40) && u8(r + obj::kind) == 48) c.a[1] += uint32_t(sext_w(q));
    }
    // Eye offset along the record's axes, then the eye point relative to the world origin.
    const uint32_t k = u8(c.a[1] + obj::kind) & 0xF0;
    c.d[0] = put<1>(c.d[0], k);
    c.d[3] = 0;
    c.d[4] = 0;
    c.d[5] = k == 0x30 ? uint32_t(-4) : u8(g::aim_gradual) == 6 ? 5 : 1;
    call(g::xform_2d4a0);
    c.d[4] = c.d[2];
    c.d[2] = c.d[0];
    c.d[3] = c.d[1];
    c.d[2] -= rd32(g::world_origin);
    c.d[3] -= rd32(g::world_origin + 4);
    c.d[4] -= rd32(g::world_origin + 8);
    // Turning step: a new target snaps, an old one turns by at most 2000 a frame.
    if (u8(g::stick_apply_5aaac) & 0x80) {
        c.d[5] = uint32_t(-1);
    } else if (u8(g::aim_gradual) != 0) {
        c.d[5] = 560;
    } else {
        const uint32_t key = u16(g::view_object_offset) | u8(g::view_direction_index);
        c.d[5] = put<2>(c.d[5], key);
        if (key == u16(g::tracking_key)) {
            c.d[5] = 2000;
        } else {
            w16(g::tracking_key, key);
            c.d[5] = uint32_t(-1);
        }
    }
    if (u8(g::game_paused) == 0) {
        c.d[0] = uint32_t(s16(g::pan_angle));
        c.d[1] = uint32_t(s16(g::pan_heading));
        if (u8(g::flag_5aaad) == 0) c.d[5] = uint32_t(-1);
        c.a[7] -= 24;
        for (uint32_t n = 0; n < 6; ++n) w32(c.a[7] + 4 * n, c.d[n]);
        call(g::look_angles);
        c.a[7] += 24;
        w16(g::pan_angle, rd16(g::aim_pitch));
        w16(g::pan_heading, rd16(g::aim_heading));
    }
    finish_42290();
}

// The sub-view angles in D0, D2, D4 turned by the attitude of the record at A0, through the
// emulated stack as the game's routine keeps them.
void subview_turned() {
    m68k::Cpu& c = cpu();
    c.a[7] -= 4;
    w32(c.a[7], c.a[0]);
    c.a[7] -= 6;
    w16(c.a[7], c.d[0]);
    w16(c.a[7] + 2, c.d[2]);
    w16(c.a[7] + 4, c.d[4]);
    c.a[1] = g::fixed_matrix;  // the sub-view matrix
    three_angles_42bbe();
    c.a[1] = g::fixed_matrix;
    call(g::scale_matrix_rows_42d8c);
    c.d[0] = uint32_t(s16(c.a[7]));
    c.d[2] = uint32_t(s16(c.a[7] + 2));
    c.d[4] = uint32_t(s16(c.a[7] + 4));
    c.a[0] = rd32(c.a[7] + 6);
    c.a[7] += 10;
    c.a[4] = c.a[0] + 128;
    call(g::combine_attitudes_426c0);
    w32(g::view_pitch, c.d[4]);
    w32(g::aircraft_heading, c.d[5]);
    w32(g::view_bank, c.d[6]);
}

void inside_view() {
    m68k::Cpu& c = cpu();
    const uint32_t rec = g::object_table + uint32_t(s16(g::view_object_offset));
    c.a[0] = rec;
    c.d[4] = put<2>(c.d[4], rd16(rec + obj::heading));
    c.a[1] = g::point_matrix;
    pan_42b26();
    c.a[0] = rec;
    c.d[0] = uint32_t(s16(rec + obj::pitch));
    c.d[2] = uint32_t(s16(rec + obj::heading));
    c.d[4] = uint32_t(s16(rec + obj::bank));
    c.a[1] = g::attitude_matrix;
    three_angles_42bbe();
    // The builder leaves A0 at the sine table; the sub-view steps read the viewed record at A0
    // and hand it on to the combination routine, so A0 is the record again.
    c.a[0] = rec;
    c.d[0] = c.d[2] = c.d[4] = 0;
    const uint32_t k = u8(rec + obj::kind) & 0xF0;
    c.d[3] = put<1>(c.d[3], k);
    const int32_t sel = sext_b(u8(g::overlay_off));  // the sub-view selector
    c.d[1] = put<1>(c.d[1], uint32_t(sel));

    const auto from_table = [&](uint32_t at) {
        c.a[1] = at;
        c.d[0] = put<2>(c.d[0], rd16(at));
        c.d[2] = put<2>(c.d[2], rd16(at + 2));
        c.d[4] = put<2>(c.d[4], rd16(at + 4));
        c.a[1] = at + 4;
    };
    bool own_attitude = false;
    if (sel >= 1 && sel <= 11) {
        const uint32_t off = 6 * uint32_t(sel - 1);
        c.d[1] = put<2>(c.d[1], off);
        from_table((k == 0x30 ? g::subview_table_30 : g::subview_table) + off);
    } else if (sel >= 12) {
        c.d[1] = put<1>(c.d[1], uint32_t(sel - 12));
        const int32_t p = s16(rec + obj::pitch);
        uint32_t pitch;
        if (k == 0x30)
            pitch = p > 6640 && p < 7760 ? (sel == 12 ? 13840 : 560) : (sel == 12 ? 14400 : 0);
        else
            pitch = p > 559 && p < 28240 ? (sel == 12 ? 21600 : 7200) : (sel == 12 ? 22160 : 6640);
        c.d[0] = put<2>(c.d[0], pitch);
    } else if (k == 0x30) {
        // Selector 0, or a negative one, which no range takes: the last entry of the table.
        c.d[1] = 66;
        from_table(g::subview_table_30 + 66);
    } else {
        const uint32_t a = u8(g::subview_selector_2);
        c.d[1] = put<1>(c.d[1], a);
        if (a > 1) {
            c.d[1] = put<1>(c.d[1], a - 2);
            c.d[2] = a == 2 ? 28160 : 640;
        } else {
            // The aircraft's own attitude is the view.
            c.d[0] = uint32_t(s16(rec + obj::pitch));
            c.d[2] = uint32_t(s16(rec + obj::heading));
            c.d[4] = uint32_t(s16(rec + obj::bank));
            w32(g::view_pitch, c.d[0]);
            w32(g::aircraft_heading, c.d[2]);
            w32(g::view_bank, c.d[4]);
            own_attitude = true;
        }
    }
    if (!own_attitude) subview_turned();

    c.d[0] = put<2>(c.d[0], rd16(g::view_pitch + 2));
    c.d[2] = put<2>(c.d[2], rd16(g::aircraft_heading + 2));
    c.d[4] = put<2>(c.d[4], rd16(g::view_bank + 2));
    c.a[1] = g::view_matrix;
    three_angles_42bbe();
    c.a[1] = g::view_matrix;
    call(g::scale_matrix_rows_42d8c);
}

}  // namespace

void view_4217c() {
    if (u8(g::outside_view) != 0)
        outside_view();
    else
        inside_view();
}

Registrar native_reg_view_4217c(0x4217C, "view_4217c", view_4217c, Conv::Asm, false, true, 0);
Registrar native_reg_sincos_42dd6(0x42DD6, "sincos_42dd6", sincos_42dd6, Conv::Asm, true, true, 0);
Registrar native_reg_pan_42b26(0x42B26, "pan_42b26", pan_42b26, Conv::Asm, true, true, 0);
Registrar native_reg_pan_42b50(0x42B50, "pan_42b50", pan_42b50, Conv::Asm, true, true, 0);
Registrar native_reg_two_angles_42b6e(0x42B6E, "two_angles_42b6e", two_angles_42b6e, Conv::Asm, true, true, 0);
Registrar native_reg_three_angles_42bbe(0x42BBE, "three_angles_42bbe", three_angles_42bbe, Conv::Asm, true, true,
                                        0);

}  // namespace native
