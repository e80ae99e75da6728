// The camera orientation of each view mode and the rotation matrices it is built from: sine and
// cosine from the game's quarter-wave table, matrices of two and three angles and the single
// heading matrices, in the 8.8 (or 2.14) words the renderer reads. Register-exact: the game's
// own code calls the matrix builders and reads the registers they leave.
#include <cstdint>

#include "native/alu68k.h"
#include "native/emu.h"
#include "native/game.h"
#include "native/math.h"
#include "native/native.h"
#include "native/records.h"

namespace native {

namespace g = game;
using alu68k::asr_l;
using alu68k::muls_w;
using alu68k::sext_w;

namespace {

// The table lookup of the angle (doubled, a byte offset) in Di.w: sine to Di.w, cosine to Dj.w,
// D6.w and D7.w as the folding leaves them.
void quadrant(Emu& m, int i, int j) {
    m.a(0) = g::sine_table;
    const int32_t d = m.sw(i);
    uint32_t s, co, d6, d7 = uint32_t(d);
    if (d < 1800) {
        s = sine_at(m, d);
        d6 = uint32_t(1800 - d);
        co = sine_at(m, 1800 - d);
    } else if (d < 3600) {
        s = sine_at(m, 3600 - d);
        d6 = 1800;
        d7 = uint32_t(d - 1800);
        co = 0u - sine_at(m, d - 1800);
    } else if (d <= 5399) {
        s = 0u - sine_at(m, d - 3600);
        d6 = uint32_t(5400 - d);
        co = 0u - sine_at(m, 5400 - d);
    } else {
        s = 0u - sine_at(m, 7200 - d);
        d6 = 5400;
        d7 = uint32_t(d - 5400);
        co = sine_at(m, d - 5400);
    }
    m.set_w(6, d6);
    m.set_w(7, d7);
    m.set_w(i, s);
    m.set_w(j, co);
}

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
uint32_t table_offset(uint32_t word) { return (word >> 3) << 1; }

void write_matrix(Emu& m, uint32_t at, const uint32_t (&e)[9]) {
    for (uint32_t k = 0; k < 9; ++k) m.w16(at + 2 * k, e[k]);
}

}  // namespace

// Sine and cosine of the two angles in D0.w and D2.w (3600 to the turn): D0, D1 and D2, D3.
void sincos_42dd6() {
    Emu m;
    m.set_w(0, m.d(0) << 1);
    m.set_w(2, m.d(2) << 1);
    quadrant(m, 0, 1);
    quadrant(m, 2, 3);
}

// The 8.8 matrix of pitch D0.w and heading D2.w (28800 to the turn) at A1.
void two_angles_42b6e() {
    Emu m;
    m.set_w(0, table_offset(m.uw(0)));
    m.set_w(2, table_offset(m.uw(2)));
    quadrant(m, 0, 1);
    quadrant(m, 2, 3);
    const int32_t sa = m.sw(0), ca = m.sw(1), sb = m.sw(2), cb = m.sw(3);
    const uint32_t m7 = el6(alu68k::wneg(sa));  // negated first, then shifted
    const uint32_t cacb = mul(ca, cb);
    const uint32_t e[9] = {
        el6(cb), 0,         el6(sb), negw(el20(mul(sa, sb))), el6(ca), el20(mul(sa, cb)), negw(el20(mul(ca, sb))),
        m7,      el20(cacb)};
    write_matrix(m, m.a(1), e);
    m.a(1) += 16;
    m.set_w(0, m7);
    m.d(6) = pair(cacb, e[8]);
}

// The 8.8 matrix of pitch D0.w, heading D2.w and bank D4.w (28800 to the turn) at A1.
void three_angles_42bbe() {
    Emu m;
    m.set_w(0, table_offset(m.uw(0)));
    m.set_w(2, table_offset(m.uw(2)));
    m.set_w(4, m.uw(4) >> 3);
    quadrant(m, 0, 1);
    quadrant(m, 2, 3);
    m.call(g::sincos_table_42eba);
    const int32_t sa = m.sw(0), ca = m.sw(1), sb = m.sw(2), cb = m.sw(3);
    const int32_t sc = m.sw(4), cc = m.sw(5);
    const int32_t sasb = floor14(mul(sa, sb)), sacb = floor14(mul(sa, cb));
    const uint32_t sum5 = mul(sc, sb) + mul(cc, sacb);
    const uint32_t cacb = mul(ca, cb);
    const uint32_t e[9] = {
        el20(mul(sc, sasb) + mul(cc, cb)), negw(el20(mul(sc, ca))), el20(mul(cc, sb) - mul(sc, sacb)),
        el20(mul(sc, cb) - mul(cc, sasb)), el20(mul(cc, ca)),       el20(sum5),
        negw(el20(mul(ca, sb))),           negw(el6(sa)),           el20(cacb),
    };
    write_matrix(m, m.a(1), e);
    m.a(1) += 16;
    m.set_w(0, e[7]);
    m.d(6) = pair(cacb, e[8]);
    m.d(7) = pair(sum5, e[5]);
}

// The 8.8 heading matrix of D4.w (28800 to the turn) at A1.
void pan_42b26() {
    Emu m;
    m.set_w(4, uint32_t(alu68k::asr_w(m.d(4), 3)));
    m.call(g::sincos_table_42eba);
    const uint32_t s = el6(m.sw(4)), co = el6(m.sw(5));
    const uint32_t e[9] = {co, 0, s, 0, 0x0100, 0, negw(s), 0, co};
    write_matrix(m, m.a(1), e);
    m.a(1) += 18;
    m.set_w(6, s);
    m.set_w(4, negw(s));
    m.set_w(5, co);
}

// The 2.14 heading matrix of D4.w (28800 to the turn) at A1.
void pan_42b50() {
    Emu m;
    m.set_w(4, uint32_t(alu68k::asr_w(m.d(4), 3)));
    m.call(g::sincos_table_42eba);
    const uint32_t s = m.uw(4), co = m.uw(5);
    const uint32_t e[9] = {co, 0, s, 0, 0x4000, 0, negw(s), 0, co};
    write_matrix(m, m.a(1), e);
    m.a(1) += 18;
    m.set_w(4, negw(s));
}

namespace {

// The common tail of the outside views: the view matrix from the outside angles, the heading
// matrix, and the player's attitude as the view angles.
void finish_42290(Emu& m) {
    m.set_w(0, m.get(g::pan_angle));
    m.set_w(2, m.get(g::pan_heading));
    m.a(1) = g::view_matrix;
    two_angles_42b6e();
    m.a(1) = g::view_matrix;
    m.call(g::scale_matrix_rows_42d8c);
    m.set_w(4, m.get(g::pan_heading));
    m.a(1) = g::point_matrix;
    pan_42b26();
    const uint32_t player = g::object_table;
    m.d(0) = uint32_t(m.s16(player + obj::pitch));
    m.d(1) = uint32_t(m.s16(player + obj::heading));
    m.d(2) = uint32_t(m.s16(player + obj::bank));
    m.w32(g::view_pitch, m.d(0));
    m.w32(g::aircraft_heading, m.d(1));
    m.w32(g::view_bank, m.d(2));
}

void outside_view(Emu& m) {
    if (m.get(g::stick_apply) == 0) {  // not the tracking camera
        m.call(g::view_pan_39e34);
        finish_42290(m);
        return;
    }
    // The tracked record: the viewed one, or a second one of kind 48 while the player is viewed.
    m.a(1) = g::object_table;
    const uint32_t o = m.get(g::view_object_offset);
    m.set_w(2, o);
    if (o != 0) {
        m.a(1) += uint32_t(sext_w(o));
    } else {
        const uint32_t q = m.get(g::tracked_second);
        m.set_w(2, q);
        const uint32_t r = g::object_table + uint32_t(sext_w(q));
        if ((m.u8(r + obj::flags1) & obj::kActive) && m.u8(r + obj::kind) == 48) m.a(1) += uint32_t(sext_w(q));
    }
    // Eye offset along the record's axes, then the eye point relative to the world origin.
    const uint32_t k = m.u8(m.a(1) + obj::kind) & 0xF0;
    m.set_b(0, k);
    m.d(3) = 0;
    m.d(4) = 0;
    m.d(5) = k == 0x30 ? uint32_t(-4) : m.get(g::aim_gradual) == 6 ? 5 : 1;
    m.call(g::xform_2d4a0);
    m.d(4) = m.d(2);
    m.d(2) = m.d(0);
    m.d(3) = m.d(1);
    m.d(2) -= m.u32(g::world_origin);
    m.d(3) -= m.u32(g::world_origin + 4);
    m.d(4) -= m.u32(g::world_origin + 8);
    // Turning step: a new target snaps, an old one turns by at most 2000 a frame.
    if (m.get(g::stick_apply) & 0x80) {
        m.d(5) = uint32_t(-1);
    } else if (m.get(g::aim_gradual) != 0) {
        m.d(5) = 560;
    } else {
        const uint32_t key = uint16_t(m.get(g::view_object_offset)) | uint8_t(m.get(g::view_direction_index));
        m.set_w(5, key);
        if (key == m.get(g::tracking_key)) {
            m.d(5) = 2000;
        } else {
            m.set(g::tracking_key, uint16_t(key));
            m.d(5) = uint32_t(-1);
        }
    }
    if (m.get(g::game_paused) == 0) {
        m.d(0) = uint32_t(m.get(g::pan_angle));
        m.d(1) = uint32_t(m.get(g::pan_heading));
        if (m.get(g::outside_volume_mode) == 0) m.d(5) = uint32_t(-1);
        m.a(7) -= 24;
        for (uint32_t n = 0; n < 6; ++n) m.w32(m.a(7) + 4 * n, m.d(int(n)));
        m.call(g::look_angles);
        m.a(7) += 24;
        m.set(g::pan_angle, m.get(g::aim_pitch));
        m.set(g::pan_heading, m.get(g::aim_heading));
    }
    finish_42290(m);
}

// The sub-view angles in D0, D2, D4 turned by the attitude of the record at A0, through the
// emulated stack as the game's routine keeps them.
void subview_turned(Emu& m) {
    m.push32(m.a(0));
    m.a(7) -= 6;
    m.w16(m.a(7), m.d(0));
    m.w16(m.a(7) + 2, m.d(2));
    m.w16(m.a(7) + 4, m.d(4));
    m.a(1) = g::fixed_matrix;  // the sub-view matrix
    three_angles_42bbe();
    m.a(1) = g::fixed_matrix;
    m.call(g::scale_matrix_rows_42d8c);
    m.d(0) = uint32_t(m.s16(m.a(7)));
    m.d(2) = uint32_t(m.s16(m.a(7) + 2));
    m.d(4) = uint32_t(m.s16(m.a(7) + 4));
    m.a(0) = m.u32(m.a(7) + 6);
    m.a(7) += 10;
    m.a(4) = m.a(0) + obj::camera_block;
    m.call(g::combine_attitudes_426c0);
    m.w32(g::view_pitch, m.d(4));
    m.w32(g::aircraft_heading, m.d(5));
    m.w32(g::view_bank, m.d(6));
}

void inside_view(Emu& m) {
    const uint32_t rec = obj::viewed_record(m);
    m.a(0) = rec;
    m.set_w(4, m.u16(rec + obj::heading));
    m.a(1) = g::point_matrix;
    pan_42b26();
    m.a(0) = rec;
    m.d(0) = uint32_t(m.s16(rec + obj::pitch));
    m.d(2) = uint32_t(m.s16(rec + obj::heading));
    m.d(4) = uint32_t(m.s16(rec + obj::bank));
    m.a(1) = g::attitude_matrix;
    three_angles_42bbe();
    // The builder leaves A0 at the sine table; the sub-view steps read the viewed record at A0
    // and hand it on to the combination routine, so A0 is the record again.
    m.a(0) = rec;
    m.d(0) = m.d(2) = m.d(4) = 0;
    const uint32_t k = m.u8(rec + obj::kind) & 0xF0;
    m.set_b(3, k);
    const int32_t sel = m.get(g::overlay_off);  // the sub-view selector
    m.set_b(1, uint32_t(sel));

    const auto from_table = [&](uint32_t at) {
        m.a(1) = at;
        m.set_w(0, m.u16(at));
        m.set_w(2, m.u16(at + 2));
        m.set_w(4, m.u16(at + 4));
        m.a(1) = at + 4;
    };
    bool own_attitude = false;
    if (sel >= 1 && sel <= 11) {
        const uint32_t off = 6 * uint32_t(sel - 1);
        m.set_w(1, off);
        from_table((k == 0x30 ? g::subview_table_30 : g::subview_table) + off);
    } else if (sel >= 12) {
        m.set_b(1, uint32_t(sel - 12));
        const int32_t p = m.s16(rec + obj::pitch);
        uint32_t pitch;
        if (k == 0x30) pitch = p > 6640 && p < 7760 ? (sel == 12 ? 13840 : 560) : (sel == 12 ? 14400 : 0);
        else pitch = p > 559 && p < 28240 ? (sel == 12 ? 21600 : 7200) : (sel == 12 ? 22160 : 6640);
        m.set_w(0, pitch);
    } else if (k == 0x30) {
        // Selector 0, or a negative one, which no range takes: the last entry of the table.
        m.d(1) = 66;
        from_table(g::subview_table_30 + 66);
    } else {
        const uint32_t a = m.get(g::subview_selector_2);
        m.set_b(1, a);
        if (a > 1) {
            m.set_b(1, a - 2);
            m.d(2) = a == 2 ? 28160 : 640;
        } else {
            // The aircraft's own attitude is the view.
            m.d(0) = uint32_t(m.s16(rec + obj::pitch));
            m.d(2) = uint32_t(m.s16(rec + obj::heading));
            m.d(4) = uint32_t(m.s16(rec + obj::bank));
            m.w32(g::view_pitch, m.d(0));
            m.w32(g::aircraft_heading, m.d(2));
            m.w32(g::view_bank, m.d(4));
            own_attitude = true;
        }
    }
    if (!own_attitude) subview_turned(m);

    m.set_w(0, m.u16(g::view_pitch + 2));
    m.set_w(2, m.u16(g::aircraft_heading + 2));
    m.set_w(4, m.u16(g::view_bank + 2));
    m.a(1) = g::view_matrix;
    three_angles_42bbe();
    m.a(1) = g::view_matrix;
    m.call(g::scale_matrix_rows_42d8c);
}

}  // namespace

// The view of the frame: the camera matrices of the outside or the inside view.
void view_4217c() {
    Emu m;
    if (m.get(g::outside_view) != 0) outside_view(m);
    else inside_view(m);
}

VORN_NATIVE_ASM(g::view_4217c, view_4217c, kReturnsValue);
VORN_NATIVE_ASM(g::sincos_42dd6, sincos_42dd6, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::pan_42b26, pan_42b26, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::pan_42b50, pan_42b50, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::two_angles_42b6e, two_angles_42b6e, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::three_angles_42bbe, three_angles_42bbe, kVerifiable | kReturnsValue);

}  // namespace native
