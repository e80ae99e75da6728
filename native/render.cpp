// The object renderer of near objects: the per-object frame, the detail chain, the culls, the
// mesh header, the vertex stage (view path, flat meshes, strips, extrusions, record-bound meshes)
// and the walk over the list program that dispatches every op to its handler; and the file's
// smaller natives: the sky and ground table lookups and the sector offsets.
//
// Everything runs on the emulated registers and game memory as the game's routines do; the frame
// lives on the emulated stack below A6, and every exit removes it. The routines that call the
// model byte-code's shared routines (next16, mstore, copy_vertex) take the register file those
// still read through, native::EmuAccess; the others take native::Emu.
#include "native/render.h"

#include <cstdint>
#include <utility>

#include "native/alu68k.h"
#include "native/emu.h"
#include "native/game.h"
#include "native/list_program.h"
#include "native/model_access.h"
#include "native/model_ops.h"
#include "native/native.h"
#include "native/records.h"
#include "native/render_faces.h"
#include "native/stops.h"
#include "remaster/glr.h"
#include "remaster/scene.h"

namespace native::render {

namespace {

namespace g = native::game;
using alu68k::put;
using alu68k::sext;
using alu68k::sext_w;
namespace lp = native::list_program;

// ---- matrix rows ----

// r = (D2.w*m0 + D3.w*m1 + D4.w*m2) >> 8 into D7; D5, D6 keep the first two products.
void row3(Emu& m, int areg) {
    const uint32_t p = m.a(areg);
    const uint32_t t = alu68k::muls_w(m.d(4), m.u16(p + 4));
    m.d(5) = alu68k::muls_w(m.d(2), m.u16(p));
    m.d(6) = alu68k::muls_w(m.d(3), m.u16(p + 2));
    m.d(7) = alu68k::asr<4>(m.d(5) + m.d(6) + t, 8);
    m.a(areg) += 6;
}
// The same into D4, with the products left in D2 and D3.
void last3(Emu& m, int areg) {
    const uint32_t p = m.a(areg);
    const uint32_t t = alu68k::muls_w(m.d(4), m.u16(p + 4));
    m.d(2) = alu68k::muls_w(m.d(2), m.u16(p));
    m.d(3) = alu68k::muls_w(m.d(3), m.u16(p + 2));
    m.d(4) = alu68k::asr<4>(m.d(2) + m.d(3) + t, 8);
    m.a(areg) += 6;
}
void out_w(Emu& m, uint32_t v) {
    m.w16(m.a(3), v);
    m.a(3) += 2;
}
// The vector (D2, D3, D4) through the matrix at the register, x', y', z' written at A3.
void rot_out(Emu& m, int areg = 2) {
    row3(m, areg);
    out_w(m, m.d(7));
    row3(m, areg);
    out_w(m, m.d(7));
    last3(m, areg);
    out_w(m, m.d(4));
}
// Flat meshes: r = (D2.w*m0 + D4.w*m2) >> 8, D7 = r with offset.w added to its low word.
void row_xz(Emu& m, int areg, uint32_t off) {
    const uint32_t p = m.a(areg);
    m.d(5) = alu68k::muls_w(m.d(2), m.u16(p));
    const uint32_t r = alu68k::asr<4>(m.d(5) + alu68k::muls_w(m.d(4), m.u16(p + 4)), 8);
    m.d(7) = put<2>(r, r + off);
    out_w(m, m.d(7));
    m.a(areg) += 6;
}
void last_xz(Emu& m, int areg, uint32_t off) {
    const uint32_t p = m.a(areg);
    const uint32_t t = alu68k::muls_w(m.d(4), m.u16(p + 4));
    m.d(2) = alu68k::muls_w(m.d(2), m.u16(p));
    const uint32_t r = alu68k::asr<4>(m.d(2) + t, 8);
    m.d(4) = put<2>(r, r + off);
    out_w(m, m.d(4));
    m.a(areg) += 2;
}
// D(k).w times the next word of the matrix at A2.
uint32_t mm(Emu& m, int k) {
    const uint32_t v = alu68k::muls_w(m.d(k), m.u16(m.a(2)));
    m.a(2) += 2;
    return v;
}

constexpr int A0 = 0, A2 = 2;  // address-register numbers of the matrix pointer

// ---- the vertex stage ----

enum class Stage { Walk, Culled, Drawn };

// Three words at A1 (A1 += 6) shifted by the vertex shift, plus the offsets D0.w (x), A5.w (y)
// and D1.w (z).
void view_vertex(Emu& m) {
    load_words(m, m.a(1), 2, 3);
    m.a(1) += 6;
    m.set_w(7, m.fw(frame::kVertexShift));
    const uint32_t s = m.d(7);
    m.set_w(3, alu68k::asr<2>(m.d(3), s) + m.a(5));
    m.set_w(4, alu68k::asr<2>(m.d(4), s) + m.d(1));
    m.set_w(2, alu68k::asr<2>(m.d(2), s) + m.d(0));
}

// The object's centre against the view pyramid: z in D4.w, y in D7.w, x at A3 - 6.
bool centre_visible(Emu& m) {
    const int32_t z = m.sw(4);
    m.set_w(2, uint32_t(z));
    if (z < 1) return false;
    m.set_w(2, alu68k::asr<2>(uint32_t(z), 1));
    m.set_w(4, uint32_t(z) + m.d(2));
    const int32_t L = m.sw(4);
    const uint32_t x = m.u16(m.a(3) - 6);
    m.set_w(2, x);
    if (L < m.sw(2)) return false;
    m.set_w(2, 0u - x);
    if (L < m.sw(2)) return false;
    if (L < m.sw(7)) return false;
    m.set_w(7, 0u - m.d(7));
    return L >= m.sw(7);
}

// Steps 1 to 4 of the view path: count, object offset, countdown.
void view_setup(Emu& m) {
    m.set_w(3, uint32_t(m.s8(m.a(1))));
    m.a(1) += 2;
    m.a(2) = m.a(4) = g::view_matrix;
    m.d(0) = m.fl(frame::kCameraX) + m.u32(g::object_eye_lx);
    m.d(1) = m.fl(frame::kCameraZ) + m.u32(g::object_eye_lz);
    m.d(2) = m.fl(frame::kCameraY) + uint32_t(m.get(g::object_eye_ly));
    m.d(7) = put<2>(8, 8 - m.fw(frame::kResidual));
    m.d(0) = alu68k::asr<4>(m.d(0), m.d(7));
    m.d(1) = alu68k::asr<4>(m.d(1), m.d(7));
    m.d(2) = alu68k::asr<4>(m.d(2), m.d(7));
    m.a(5) = uint32_t(m.sw(2));
    m.a(0) = m.fp(frame::kCountdown);
    m.set_w(3, m.d(3) - 1);
    m.set_fw(frame::kCountdown, m.d(3));
    m.set_w(7, m.d(6));
    m.set_w(6, m.d(6) & 2);
}

bool countdown_left(Emu& m) { return m.s16(m.a(0)) > 0; }
void countdown_step(Emu& m) { m.set_fw(frame::kCountdown, m.fw(frame::kCountdown) - 1); }

// Strips of interpolated points after the vertices of an ordinary mesh.
void strip_generator(Emu& m) {
    m.a(0) = g::interp_rows;  // six longs of scratch: the row sums of a strip's two ends
    auto point = [&] {
        view_vertex(m);
        m.a(2) = g::view_matrix;
    };
    // Rows 0 and 1 in D5..D7, row 2 in D2..D4; the unshifted sums to the longs at `to`.
    auto sums = [&](uint32_t to, bool write) {
        for (int row = 0; row < 2; ++row) {
            m.set_w(5, m.d(2));
            m.set_w(6, m.d(3));
            m.set_w(7, m.d(4));
            m.d(5) = mm(m, 5);
            m.d(6) = mm(m, 6);
            m.d(7) = mm(m, 7) + m.d(6) + m.d(5);
            m.w32(to + 4 * uint32_t(row), m.d(7));
            if (write) {
                m.d(7) = alu68k::asr<4>(m.d(7), 8);
                out_w(m, m.d(7));
            }
        }
        m.d(2) = mm(m, 2);
        m.d(3) = mm(m, 3);
        m.d(4) = mm(m, 4) + m.d(3) + m.d(2);
        m.w32(to + 8, m.d(4));
        if (write) {
            m.d(4) = alu68k::asr<4>(m.d(4), 8);
            m.w16(m.a(3), m.d(4));
            m.a(3) += 8;
        }
    };
    for (;;) {
        m.pass();
        // 1: a strip.
        const uint32_t count = m.u16(m.a(1));
        m.a(1) += 2;
        m.set_fw(frame::kStripCounter, count);
        if (count & 0x8000) return;
        m.set_fw(frame::kCountdown, 12);
        point();
        sums(m.a(0), true);
        for (;;) {
            m.pass();
            // 3: the next point, its sums kept.
            point();
            sums(m.a(0) + 12, false);
            // 4, 5: n - 1 points between the two ends.
            const uint32_t save0 = m.uw(0), save1 = m.uw(1);
            const uint32_t n = m.u16(m.a(1));
            m.a(1) += 2;
            m.set_w(0, n);
            if (sext_w(n) > 1) {
                for (int r = 2; r <= 7; ++r) m.d(r) = alu68k::asr<4>(m.u32(m.a(0) + 4 * uint32_t(r - 2)), 4);
                for (int r = 5; r <= 7; ++r) {
                    const alu68k::Div q = alu68k::divs_w(m.d(r) - m.d(r - 3), n);
                    m.d(r) = sext<2>(q.value);
                }
                m.set_w(0, n - 2);
                const uint32_t stride = uint32_t(m.fsw(frame::kCountdown));
                do {
                    m.d(2) += m.d(5);
                    m.d(3) += m.d(6);
                    m.d(4) += m.d(7);
                    m.d(1) = alu68k::asr<4>(m.d(2), 4);
                    m.w16(m.a(3), m.d(1));
                    m.d(1) = alu68k::asr<4>(m.d(3), 4);
                    m.w16(m.a(3) + 2, m.d(1));
                    m.d(1) = alu68k::asr<4>(m.d(4), 4);
                    m.w16(m.a(3) + 4, m.d(1));
                    m.a(3) += stride;
                } while (alu68k::dbf(m, 0));
            }
            // 6: the end point becomes the next start.
            for (int r = 5; r <= 7; ++r) {
                m.d(r) = m.u32(m.a(0) + 12 + 4 * uint32_t(r - 5));
                m.w32(m.a(0) + 4 * uint32_t(r - 5), m.d(r));
                m.d(r) = alu68k::asr<4>(m.d(r), 8);
                m.w16(m.a(3) + 2 * uint32_t(r - 5), m.d(r));
            }
            m.a(3) += uint32_t(m.fsw(frame::kCountdown));
            m.d(0) = sext<2>(save0);
            m.d(1) = sext<2>(save1);
            // 7, 8: more points, or the way back.
            m.set_fw(frame::kStripCounter, m.fw(frame::kStripCounter) - 1);
            if (m.fsw(frame::kStripCounter) > 0) continue;
            if (m.fsw(frame::kCountdown) < 0) break;
            m.set_fw(frame::kCountdown, uint32_t(-12));
            m.set_fl(frame::kStripRestart, m.a(3));
            const uint32_t back = m.u16(m.a(1));
            m.a(1) += 2;
            m.set_w(2, back);
            if (back == 0) break;
            if (back & 0x8000) {
                m.set_w(2, back & 0x7FFF);
                m.a(3) -= 6;
            } else {
                m.a(3) -= 18;
            }
            m.set_fw(frame::kStripCounter, m.d(2));
        }
        // 9: another strip?
        if (m.s16(m.a(1)) < 1) return;
        m.a(3) = m.fl(frame::kStripRestart);
    }
}

// One flat vertex: two words at A1, shifted, offset by D0.w and D1.w, through the view matrix
// with the height vector (D3, D6, A5) added.
void flat_vertex(Emu& m) {
    m.d(2) = uint32_t(m.s16(m.a(1)));
    m.a(1) += 2;
    m.set_w(4, m.u16(m.a(1)));
    m.a(1) += 2;
    m.set_w(7, m.fw(frame::kVertexShift));
    m.set_w(2, alu68k::asr<2>(m.d(2), m.d(7)) + m.d(0));
    m.set_w(4, alu68k::asr<2>(m.d(4), m.d(7)) + m.d(1));
    m.a(2) = m.a(4);
    row_xz(m, A2, m.d(3));
    row_xz(m, A2, m.d(6));
    last_xz(m, A2, m.a(5));
}

// Runs of vertices stepped along the last two view vertices of a flat mesh.
void extrusion_generator(EmuAccess& m) {
    for (;;) {
        m.pass();
        const uint32_t count = m.u16(m.a(1));
        m.a(1) += 2;
        m.set_fw(frame::kStripCounter, count);
        if (count & 0x8000) return;
        const uint32_t save3 = m.d(3), save6 = m.d(6);
        load_words(m, m.a(3) - 12, 2, 6);
        m.set_w(5, m.d(5) - m.d(2));
        m.set_w(6, m.d(6) - m.d(3));
        m.set_w(7, m.d(7) - m.d(4));
        m.set_fw(frame::kStepX, m.d(5));
        m.set_fw(frame::kStepY, m.d(6));
        m.set_fw(frame::kStepZ, m.d(7));
        m.d(6) = save6;
        m.d(3) = save3;
        while (m.fsw(frame::kStripCounter) > 0) {
            m.pass();
            flat_vertex(m);
            m.set_w(2, m.u16(m.a(3) - 6));
            std::swap(m.d(4), m.d(7));
            m.set_w(2, m.d(2) + m.fw(frame::kStepX));
            m.set_w(4, m.d(4) + m.fw(frame::kStepY));
            m.set_w(7, m.d(7) + m.fw(frame::kStepZ));
            model::mstore(m, m.a(3), {2, 4, 7});
            m.a(3) += 6;
            m.set_fw(frame::kStripCounter, m.fw(frame::kStripCounter) - 1);
        }
        const uint32_t end = m.u16(m.a(1));
        m.a(1) += 2;
        if (end & 0x8000) return;
        flat_vertex(m);
        flat_vertex(m);
    }
}

Stage view_path(Emu& m) {
    view_setup(m);
    const uint8_t flags = uint8_t(m.u8(m.fp(frame::kMeshFlags)));
    const bool centre = m.fw(frame::kCentreTest) != 0;
    // First the centre, then the others while the countdown lasts.
    m.a(2) = m.a(4);
    view_vertex(m);
    m.a(2) = m.a(4);
    rot_out(m);
    if (centre && !centre_visible(m)) return Stage::Culled;
    while (countdown_left(m)) {
        view_vertex(m);
        m.a(2) = m.a(4);
        rot_out(m);
        countdown_step(m);
    }
    m.set_b(4, flags & 8);
    if (flags & 8) strip_generator(m);
    return Stage::Walk;
}

Stage flat_path(EmuAccess& m) {
    view_setup(m);
    const uint8_t flags = uint8_t(m.u8(m.fp(frame::kMeshFlags)));
    if (m.s32(g::eye_offset_vertical) >= -32) {
        m.set_w(7, (m.d(7) & 4) ? 368 : 96);
        m.set_w(6, m.u16(g::unit_shift));
        m.set_w(7, alu68k::asr<2>(m.d(7), m.d(6)));
        if (m.fsw(frame::kDetail) > m.sw(7)) return Stage::Culled;
    }
    // The height vector: the object's y offset through the middle column.
    const uint32_t y = m.a(5);
    m.set_w(3, y);
    m.set_w(6, y);
    const uint32_t mtx = m.a(4);
    m.a(5) = sext<2>(alu68k::asr<4>(alu68k::muls_w(y, m.u16(mtx + 14)), 8));
    m.d(3) = alu68k::asr<4>(alu68k::muls_w(y, m.u16(mtx + 2)), 8);
    m.d(6) = alu68k::asr<4>(alu68k::muls_w(y, m.u16(mtx + 8)), 8);
    m.set_fw(frame::kHeightX, m.d(3));
    m.set_fw(frame::kHeightY, m.d(6));
    m.set_fw(frame::kHeightZ, m.a(5));
    const bool centre = m.fw(frame::kCentreTest) != 0;
    flat_vertex(m);
    if (centre && !centre_visible(m)) return Stage::Culled;
    while (countdown_left(m)) {
        flat_vertex(m);
        countdown_step(m);
    }
    m.set_b(4, flags & 4);
    if (flags & 4) extrusion_generator(m);
    return Stage::Walk;
}

uint32_t record_of(Emu& m) { return g::object_table + uint32_t(m.s16(g::current_object_offset)); }

// After the walk, and for record states below 13: the object's position relative to the camera
// sector for the game's routine at $41866 (only when `position`), then the light points.
void record_tail(Emu& m, bool position) {
    if (position) {
        const uint32_t rec = m.a(0);
        m.set_w(0, m.u16(rec + obj::in_cell_x));
        m.d(1) = m.u32(rec + obj::height_rs);
        m.set_w(2, m.u16(rec + obj::in_cell_z));
        m.d(0) = uint32_t(m.sw(0));
        m.set_w(4, m.u16(rec + obj::cell_x));
        m.d(5) = 14;
        m.d(4) = uint32_t(alu68k::lshl(sext_w(m.d(4) - m.u16(g::camera_sector)), 14));
        m.d(0) += m.d(4);
        m.d(2) = uint32_t(m.sw(2));
        m.set_w(4, m.u16(rec + obj::cell_z));
        m.d(2) += uint32_t(alu68k::lshl(sext_w(m.d(4) - m.u16(g::camera_sector + 2)), 14));
        m.d(4) = 3;
        if (m.u8(rec + obj::kind) != 21) {
            m.d(4) = 1;
            if (m.u8(rec + obj::flags4) & 2) m.d(4) = 2;
        }
        m.set_w(7, m.u16(g::unit_shift));
        m.call(g::record_detail_41866);
    }
    m.call(g::op_35884);
}

// The tracked object's marker from its first view vertex.
void marker_step(Emu& m) {
    const uint32_t tracked = m.u16(g::locked_target);
    m.set_w(2, tracked);
    if ((tracked & 0x8000) || tracked != m.u16(g::current_object_offset)) return;
    const uint32_t s4 = m.uw(4), s7 = m.uw(7), s0 = m.uw(0), s1 = m.uw(1);
    load_words(m, m.a(3) - 6, 0, 3);
    m.call(g::project_4389c);
    m.set_w(0, m.d(0) - m.u16(g::view_word_b));
    m.set_w(1, m.d(1) - m.u16(g::step_value));
    m.set(g::marker_x, int16_t(m.d(0)));
    m.set(g::marker_y, int16_t(m.d(1)));
    m.d(4) = sext<2>(s4);
    m.d(0) = sext<2>(s0);
    m.d(1) = sext<2>(s1);
    m.d(7) = sext<2>(s7);
}

void s3223e_body(Emu& m);

// A vertex rotated by the object matrix into view space (A4.w, D6.w, D4.w the rotated vector).
void record_view(Emu& m) {
    if (m.u8(m.fp(frame::kFixedMatrix)) & 1) {
        s3223e_body(m);
        return;
    }
    m.set_w(2, m.a(4));
    m.set_w(3, m.d(6));
    m.set_w(7, m.fw(frame::kVertexShift));
    m.set_w(2, alu68k::asr<2>(m.d(2), m.d(7)));
    m.set_w(3, alu68k::asr<2>(m.d(3), m.d(7)));
    m.set_w(4, alu68k::asr<2>(m.d(4), m.d(7)));
    m.set_w(2, m.d(2) + m.fw(frame::kViewerX));
    m.set_w(3, m.d(3) + m.fw(frame::kViewerY));
    m.set_w(4, m.d(4) + m.fw(frame::kViewerZ));
    m.a(2) = g::view_matrix;
    rot_out(m);
}

// A vertex at A1 through the object matrix: A4 = x', D6.w = D7.w = y', D4 = z'.
void record_rotate(Emu& m) {
    load_words(m, m.a(1), 2, 3);
    m.a(1) += 6;
    m.a(2) = g::object_matrix;
    row3(m, A2);
    m.a(4) = uint32_t(m.sw(7));
    row3(m, A2);
    m.set_w(6, m.d(7));
    last3(m, A2);
}

Stage record_path(EmuAccess& m) {
    m.a(0) = record_of(m);
    const uint32_t rec = m.a(0);
    m.set_w(1, m.u16(rec + obj::flags0));  // the record's flags word
    if (m.d(1) & 0x40) {
        m.w8(rec + obj::mesh_header, m.u8(m.fp(frame::kHeaderByte)));
        m.set_w(1, m.d(1) & 0x400);
        if (m.uw(1)) {
            m.set_w(1, m.u16(rec + obj::record_state));
            const int32_t state = m.sw(1);
            if (state == 14) {
                m.d(0) = uint32_t(m.fsw(frame::kDetail));
                m.set_w(2, m.u16(g::unit_shift));
                m.d(0) = alu68k::asr<4>(alu68k::lsl<4>(m.d(0), m.d(2)), 1);
                if (m.sw(0) > 0) {
                    m.d(2) = 0x10000;
                    const alu68k::Div q = alu68k::divu_w(m.d(2), m.d(0));
                    m.d(2) = q.value;
                    if (m.d(2) > 120) m.set_w(2, 120);
                } else {
                    m.set_w(2, 120);
                }
                m.w8(g::afterburner_steps, m.d(2));
                m.set_w(2, m.uw(2) >> 1);
                m.w8(g::afterburner_level, m.d(2));
                m.set_w(2, m.uw(2) >> 4);
                m.d(4) = (4 - m.d(2)) & 0xFFFF;
                m.w8(g::afterburner_sound_delay, m.d(4));
            } else if (state < 13) {
                m.d(3) = (15 - m.d(1)) & 0xFFFF;
                record_tail(m, m.sw(3) < 16);
                return Stage::Drawn;
            }
        }
    }
    // The viewer's offset in model units.
    m.d(0) = m.fl(frame::kCameraX) + m.u32(g::object_eye_lx);
    m.d(2) = m.fl(frame::kCameraZ) + m.u32(g::object_eye_lz);
    m.d(3) = m.u32(g::object_eye_lx);
    m.d(4) = m.u32(g::object_eye_lz);
    m.d(1) = m.u32(g::eye_height);
    m.d(7) = put<2>(8, 8 - m.fw(frame::kResidual));
    m.d(0) = alu68k::asr<4>(m.d(0), m.d(7));
    m.d(1) = alu68k::asr<4>(m.d(1), m.d(7));
    m.d(2) = alu68k::asr<4>(m.d(2), m.d(7));
    m.set_fw(frame::kViewerX, m.d(0));
    m.set_fw(frame::kViewerY, m.d(1));
    m.set_fw(frame::kViewerZ, m.d(2));
    // The object matrix from the record's (14 fractional bits to 8).
    m.a(2) = g::object_matrix;
    m.a(0) = g::object_table + g::object_orientation + uint32_t(m.s16(g::current_object_offset));
    load_words(m, m.a(0), 0, 8);
    m.a(0) += 16;
    for (int r = 0; r < 8; ++r) {
        m.set_w(r, alu68k::asr<2>(m.d(r), 6));
        m.w16(g::object_matrix + 2 * uint32_t(r), m.d(r));
    }
    m.set_w(0, alu68k::asr<2>(m.u16(m.a(0)), 6));
    m.w16(g::object_matrix + 16, m.d(0));
    // Counts: N in all, V of them to view space.
    m.a(0) = g::object_table + g::model_state + uint32_t(m.s16(g::current_object_offset));
    m.set_w(0, m.u8(m.a(1)));
    m.set_w(1, m.u8(m.a(1) + 1) - 1);
    m.a(1) += 2;
    m.set_w(0, m.d(0) - m.d(1) - 1);
    if (m.d(0) & 0x8000) error_loop(0x17);
    m.set_fw(frame::kStateBudget, 57);
    // The first vertex is stored without counting against the budget.
    record_rotate(m);
    model::mstore(m, m.a(0), {12, 7, 4});
    m.a(0) += 6;
    bool to_view = !(m.d(1) & 0x8000);
    if (to_view) {
        record_view(m);
        marker_step(m);
    }
    for (;;) {
        if (!to_view) {
            m.set_w(0, m.d(0) - 1);
            if (m.sw(0) <= 0) return Stage::Walk;
        }
        record_rotate(m);
        m.set_w(3, m.d(4));
        m.set_fw(frame::kStateBudget, m.fw(frame::kStateBudget) - 1);
        if (!(m.fw(frame::kStateBudget) & 0x8000)) {
            model::mstore(m, m.a(0), {12, 7, 3});
            m.a(0) += 6;
        }
        m.set_w(1, m.d(1) - 1);
        to_view = !(m.d(1) & 0x8000);
        if (to_view) record_view(m);
    }
}

// The vertex just read (at A1 - 6), moved by (0, -40, -163) and shifted, through fixed_matrix.
void s3223e_body(Emu& m) {
    load_words(m, m.a(1) - 6, 2, 3);
    m.set_w(3, m.d(3) - 40);
    m.set_w(4, m.d(4) - 163);
    m.set_w(7, m.fw(frame::kVertexShift));
    m.set_w(2, alu68k::asr<2>(m.d(2), m.d(7)));
    m.set_w(3, alu68k::asr<2>(m.d(3), m.d(7)));
    m.set_w(4, alu68k::asr<2>(m.d(4), m.d(7)));
    m.a(2) = g::fixed_matrix;
    rot_out(m);
}

// D0.w vertices from the byte offset D7.w of the mesh transformed again: record-bound meshes
// through the object matrix, flat and ordinary ones through the view matrix.
void s328ea_body(Emu& m) {
    m.a(3) = g::screen_vertices;
    m.push32(m.a(1));
    m.set_fw(frame::kCountdown, m.d(0));
    m.a(1) = m.u32(g::model_mesh);
    const uint32_t mesh = m.a(1);
    m.set_b(6, m.u8(mesh + 7));
    const uint32_t o = uint32_t(m.sw(7));
    auto more = [&] {
        m.pass();
        if (m.fsw(frame::kCountdown) <= 0) return false;
        countdown_step(m);
        return true;
    };
    if (m.d(6) & 1) {
        m.a(3) += o;
        m.push32(m.a(5));  // MOVEM.L A2/A5,-(SP)
        m.push32(m.a(2));
        m.a(1) = mesh + o + 10;
        m.a(2) = m.a(4) = g::object_matrix;
        m.d(0) = m.fl(frame::kCameraX);
        m.d(1) = m.fl(frame::kCameraZ);
        m.d(2) = m.fl(frame::kCameraY);
        m.d(3) = m.u32(g::object_eye_lx);
        m.d(4) = uint32_t(m.get(g::object_eye_ly));
        m.d(1) += m.u32(g::object_eye_lz);
        m.d(5) = m.u32(g::object_eye_lz);
        m.d(0) += m.d(3);
        m.d(2) += m.d(4);
        m.d(7) = put<2>(8, 8 - m.fw(frame::kResidual));
        m.d(0) = alu68k::asr<4>(m.d(0), m.d(7));
        m.d(1) = alu68k::asr<4>(m.d(1), m.d(7));
        m.d(2) = alu68k::asr<4>(m.d(2), m.d(7));
        m.a(0) = uint32_t(m.sw(2));
        while (more()) {
            load_words(m, m.a(1), 2, 3);
            m.a(1) += 6;
            const uint32_t s = m.fw(frame::kVertexShift);
            m.set_w(2, alu68k::asr<2>(m.d(2), s));
            m.set_w(3, alu68k::asr<2>(m.d(3), s));
            m.set_w(4, alu68k::asr<2>(m.d(4), s));
            m.a(2) = m.a(4);
            row3(m, A2);
            m.a(5) = m.d(7);
            row3(m, A2);
            last3(m, A2);
            if (m.u8(m.fp(frame::kFixedMatrix)) & 1) {
                s3223e_body(m);
            } else {
                m.set_w(3, m.d(7) + m.a(0));
                m.set_w(2, m.a(5) + m.d(0));
                m.set_w(4, m.d(4) + m.d(1));
                m.a(2) = m.a(4) + 18;
                rot_out(m);
            }
        }
        m.a(2) = m.pop32();
        m.a(5) = m.pop32();
    } else {
        m.a(1) = mesh + o + 10;
        m.a(0) = m.a(4) = g::view_matrix;
        m.d(0) = m.fl(frame::kCameraX) + m.u32(g::object_eye_lx);
        m.d(1) = m.fl(frame::kCameraZ) + m.u32(g::object_eye_lz);
        m.d(2) = m.fl(frame::kCameraY);
        m.d(3) = put<2>(8, 8 - m.fw(frame::kResidual));
        m.d(2) = alu68k::asr<4>(m.d(2), m.d(3));
        m.d(1) = alu68k::asr<4>(m.d(1), m.d(3));
        m.d(0) = alu68k::asr<4>(m.d(0), m.d(3));
        m.set_fw(frame::kViewerY, m.d(2));
        m.set_w(6, m.d(6) & 2);
        if (m.uw(6)) {
            m.set_w(2, alu68k::asr<2>(m.d(7), 1));
            m.set_w(7, m.d(7) + m.d(2));
            m.a(3) += uint32_t(m.sw(7));
            m.d(3) = uint32_t(m.fsw(frame::kHeightX));
            m.d(6) = uint32_t(m.fsw(frame::kHeightY));
            while (more()) {
                m.d(2) = uint32_t(m.s16(m.a(1)));
                m.set_w(4, m.u16(m.a(1) + 2));
                m.a(1) += 4;
                const uint32_t s = m.fw(frame::kVertexShift);
                m.set_w(2, alu68k::asr<2>(m.d(2), s) + m.d(0));
                m.set_w(4, alu68k::asr<2>(m.d(4), s) + m.d(1));
                m.a(0) = m.a(4);
                row_xz(m, A0, m.d(3));
                row_xz(m, A0, m.d(6));
                last_xz(m, A0, m.fw(frame::kHeightZ));
            }
        } else {
            m.a(3) += o;
            while (more()) {
                load_words(m, m.a(1), 2, 3);
                m.a(1) += 6;
                const uint32_t s = m.fw(frame::kVertexShift);
                m.set_w(3, alu68k::asr<2>(m.d(3), s) + m.fw(frame::kViewerY));
                m.set_w(2, alu68k::asr<2>(m.d(2), s) + m.d(0));
                m.set_w(4, alu68k::asr<2>(m.d(4), s) + m.d(1));
                m.a(0) = m.a(4);
                rot_out(m, A0);
            }
        }
    }
    m.a(1) = m.pop32();
}

// ---- the body ----

enum class Exit { Nothing, Hidden, Drawn };

void finish(Emu& m, Exit e) {
    leave_frame(m);
    switch (e) {
        case Exit::Nothing:
            m.go_on();
            break;
        case Exit::Hidden:
            m.d(0) = 1;
            m.set_nzvc(0, 0, 0, 0);
            break;
        case Exit::Drawn: {
            // D0.w was loaded from the frame before the unlink.
            m.set_nz<2>(m.d(0));
            break;
        }
    }
}

// The list of ops at A2; false when the op list asks the walk to stop (never: the walk's own
// state slots carry that).
void op_list(EmuAccess& m) {
    m.set_fw(frame::kListEnd, 0);
    const int32_t d = m.fsw(frame::kDetail);
    while (m.fw(frame::kListEnd) == 0) {
        m.pass();
        m.set_w(0, model::next16(m));
        if (m.d(0) & 0x8000) {
            if (m.uw(0) == 0xFFFF) {
                m.w16(g::game_error, 0xFFFF);
                m.call(g::error_wait_2f216);
                return;
            }
        } else {
            if (m.uw(0) != 0x7FFF) {
                m.set_w(1, m.u16(g::unit_shift));
                m.set_w(0, alu68k::asr<2>(m.d(0), m.d(1)));
                if (m.sw(0) < d) {
                    m.set_w(0, model::next16(m));
                    if (m.d(0) & 0x8000) return;
                    m.set_w(1, m.u16(g::unit_shift));
                    m.set_w(0, alu68k::asr<2>(m.d(0), m.d(1)));
                    if (m.sw(0) < d) return;
                } else {
                    const uint32_t t2 = model::next16(m);
                    if (!(t2 & 0x8000)) return;
                }
            }
            m.set_w(0, model::next16(m));
            if (m.sw(0) > 0) {
                m.set_w(7, model::next16(m));
                s328ea_body(m);
            }
            m.set_w(0, model::next16(m));
        }
        m.set_w(1, m.d(0) & 0x4000);
        if (m.uw(1)) m.set_fw(frame::kListEnd, m.fw(frame::kListEnd) + 1);
        // Dispatch through the game's table.
        m.set_w(0, m.d(0) & 0x3FFF);
        m.a(0) = m.u32(g::op_jump_table + m.uw(0));
        m.call(m.a(0));
        if (m.n() != m.v()) return;
        m.set_fw(frame::kResult, m.fw(frame::kResult) | m.uw(0));
    }
}

// The list or table a header or entry names: the long at the register (which moves past it),
// or base + the low 12 bits through D0.w and A3.
uint32_t list_at(Emu& m, uint32_t word, int ptr_reg) {
    if (!lp::long_address(word)) {
        m.set_w(0, lp::offset(word));
        m.a(3) = m.fl(frame::kBase);
    }
    return lp::address(word, m.fl(frame::kBase), m.a(ptr_reg), [&m](uint32_t a) { return m.u32(a); });
}

uint32_t next_a5(Emu& m) {
    const uint32_t w = m.u16(m.a(5));
    m.a(5) += 2;
    return w;
}

// A test node with N in D0.w; true takes the node's first offset. The face and side tests answer
// in Z.
bool node_test(EmuAccess& m) {
    const uint32_t n = m.uw(0);
    const uint32_t f = next_a5(m);
    m.set_w(7, f);
    m.set_w(1, f);
    const lp::Test test = lp::test(f);
    if (test == lp::Test::Always) {
        m.set_w(1, f & 0xFC00);
        return true;
    }
    m.set_w(1, f & 0x0C00);
    if (test == lp::Test::Extent) {
        s32b92(m);
        return m.z();
    }
    m.set_w(1, f & 0x2000);
    m.a(3) = g::screen_vertices;
    if (test == lp::Test::Plane) {
        load_words(m, m.a(5), 0, 6);
        m.a(5) += 12;
        s32aec(m);
        return m.z();
    }
    m.a(4) = g::screen_vertices + sext<2>(n);
    m.a(0) = g::polygon_vertices;
    model::copy_vertex(m);
    m.d(1) = sext<2>(next_a5(m));
    m.d(2) = sext<2>(next_a5(m));
    m.a(4) = m.a(3) + uint32_t(m.sw(1));
    model::copy_vertex(m);
    m.a(4) = m.a(3) + uint32_t(m.sw(2));
    model::copy_vertex(m);
    m.a(3) = sext<2>(f);
    s32adc(m);
    return m.z();
}

// The walk over the list program at model_ops; false when a header $FFFF ends the object.
bool walk(EmuAccess& m) {
    m.w32(g::draw_state, 0x000FFFFF);
    m.w32(g::draw_state + 4, 0);
    m.a(5) = m.u32(g::model_ops);
    m.set_fw(frame::kWalkEnd, 0);
    m.set_fw(frame::kResult, 0);
    while (m.fw(frame::kWalkEnd) == 0) {
        m.pass();
        const uint32_t h = next_a5(m);
        m.set_w(0, h);
        const lp::Word kind = lp::kind(h);
        if (kind == lp::Word::Node) {
            const bool yes = node_test(m);
            m.a(3) = m.fl(frame::kBase);
            m.a(3) += uint32_t(m.s16(m.a(5) + (yes ? 0 : 2)));
            m.a(5) = m.a(3);
            continue;
        }
        if (kind == lp::Word::End) return false;
        m.set_fw(frame::kSingleList, 0);
        m.set_fw(frame::kLeaveHeader, 0);
        m.set_w(1, h & lp::kSingle);
        if (kind == lp::Word::Single) {
            m.set_fw(frame::kSingleList, m.fw(frame::kSingleList) + 1);
            m.set_w(1, h & lp::kLongAddress);
            m.a(2) = list_at(m, h, 5);
            op_list(m);
            if (m.fw(frame::kLeaveHeader) == 0) break;
            continue;
        }
        m.set_w(1, h & lp::kLastHeader);
        if (lp::last_header(h)) m.set_fw(frame::kWalkEnd, m.fw(frame::kWalkEnd) + 1);
        m.set_w(1, h & lp::kLongAddress);
        // The table's long address follows the header, at A5.
        m.a(1) = list_at(m, h, 5);
        m.set_fw(frame::kTableEnd, 0);
        for (;;) {
            m.pass();
            const uint32_t t = m.u16(m.a(1));
            m.a(1) += 2;
            m.set_w(0, t);
            m.set_w(1, t & lp::kLastEntry);
            if (lp::last_entry(t)) m.set_fw(frame::kTableEnd, m.fw(frame::kTableEnd) + 1);
            m.set_w(1, t & lp::kLongAddress);
            m.a(2) = list_at(m, t, 1);
            op_list(m);
            if (m.fw(frame::kLeaveHeader) != 0 || m.fw(frame::kTableEnd) != 0) break;
        }
    }
    return true;
}

void drawn(Emu& m) {
    m.set_w(0, m.fw(frame::kResult));
    finish(m, Exit::Drawn);
}

// The shared body of the three entries, the frame built.
void body(EmuAccess& m) {
    // Detail distance.
    detail_distance(m, 1);
    const int32_t d = m.sw(1);
    m.a(2) = m.u32(g::model_ops);
    m.set_fl(frame::kBase, m.a(0));
    m.set_w(3, m.u16(g::unit_shift));
    // The detail chain: the first entry whose threshold lies beyond the distance.
    for (;;) {
        m.pass();
        const uint32_t p = m.a(2);
        const uint32_t e = m.u16(p);
        m.a(2) += 2;
        m.set_w(0, e);
        if (e & 0x8000) break;
        m.set_w(2, e & 0x4000);
        m.set_w(0, alu68k::asr<2>(e & 0x3FFF, m.d(3)));
        if (d < m.sw(0)) {
            if (!(e & 0x4000)) m.a(2) = p + 4;
            m.set_w(0, m.u16(m.a(2)));
            m.a(2) += 2;
            break;
        }
        if (e & 0x4000) {
            m.a(2) = p + 6;
            continue;
        }
        m.set_w(0, m.u16(p + 2));
        if (m.d(0) & 0x8000) return finish(m, Exit::Nothing);
        m.a(2) = m.fl(frame::kBase) + uint32_t(m.sw(0));
    }
    const uint32_t s = m.uw(0);
    if (s == 0xFFFF) return finish(m, Exit::Nothing);
    // Hidden objects.
    // The byte scene_near is also the game's hide switch of these tests.
    m.set_w(1, s & 0x2000);
    if (s & 0x2000) {
        if (m.u8(g::scene_near)) return finish(m, Exit::Hidden);
    } else if (m.s16(g::altitude_scale) > 127) {
        if (m.u8(g::scene_near) == 0) return finish(m, Exit::Hidden);
    } else if (m.u8(g::scene_near) == 0) {
        for (m.a(3) = g::sorted_list;; m.a(3) += 24) {
            m.pass();
            m.set_w(1, m.u16(m.a(3)));
            if (m.d(1) & 0x8000) break;
            m.set_w(1, (m.d(1) >> 8) & 0xFF);
            if (m.uw(1) == m.u16(g::current_object_number)) return finish(m, Exit::Hidden);
        }
    }
    // Centre test, and odd frames only.
    m.set_w(1, s & 0x4000);
    m.d(7) = 0;
    if (!(s & 0x4000)) {
        m.d(7) = 1;
        if (m.get(g::odd_frame_draw)) {
            m.set_w(4, m.u16(g::frame_word) & 1);
            if (!(m.d(4) & 1)) return finish(m, Exit::Nothing);
        }
    }
    m.set_fw(frame::kCentreTest, m.d(7));
    // The mesh and the list program.
    m.set_w(0, s & 0x0FFF);
    m.a(3) = m.fl(frame::kBase);
    m.a(1) = m.a(3) + uint32_t(m.sw(0));
    m.w32(g::model_mesh, m.a(1));
    m.w32(g::model_ops, m.a(2));
    if (scene::enabled()) scene::note_render_object(m.a(1), int16_t(m.fw(frame::kDetail)));
    glr::begin_object(m.a(1), m.a(2), false);
    // Mesh header.
    const uint32_t hw0 = m.u16(m.a(1));
    m.set_w(0, hw0);
    m.w8(m.fp(frame::kHeaderByte), hw0);
    m.set_w(4, m.u16(m.a(1) + 2));
    m.set_w(5, m.u16(m.a(1) + 4));
    const uint32_t hb3 = m.u8(m.a(1) + 6);
    m.a(1) += 7;
    m.set_w(6, hb3 >> 4);
    m.set_w(7, hb3 & 15);
    // Camera, shifted to model units.
    for (int i = 0; i < 3; ++i) m.d(i) = m.u32(g::camera_pos + 4 * uint32_t(i));
    m.set_w(3, m.u16(g::unit_shift));
    if (m.uw(3))
        for (int i = 0; i < 3; ++i) m.d(i) = alu68k::asr<4>(m.d(i), m.d(3));
    m.set_fl(frame::kCameraX, m.d(0));
    m.set_fl(frame::kCameraY, m.d(1));
    m.set_fl(frame::kCameraZ, m.d(2));
    for (int i = 0; i < 3; ++i) m.d(i) = alu68k::asr<4>(m.d(i), 8);
    m.set_fw(frame::kCamWordX, m.d(0));
    m.set_fw(frame::kCamWordY, m.d(1));
    m.set_fw(frame::kCamWordZ, m.d(2));
    for (int i = 0; i < 3; ++i) m.set_w(i, 0u - m.d(i));
    m.set_fw(frame::kNegCameraX, m.d(0));
    m.set_fw(frame::kNegCameraY, m.d(1));
    m.set_fw(frame::kNegCameraZ, m.d(2));
    m.set_fw(frame::kShiftNibble, m.d(7));
    // Shift by distance: far band, middle band or near.
    const int32_t r = m.fsw(frame::kRange);
    m.set_w(5, alu68k::asr<2>(m.d(5), m.d(3)));
    if (m.sw(5) < r) {
        m.set_w(2, 0);
        m.set_w(3, m.d(7));
    } else {
        m.set_w(3, m.u16(g::unit_shift));
        m.set_w(4, alu68k::asr<2>(m.d(4), m.d(3)));
        if (m.sw(4) < r) {
            m.set_w(3, m.d(6));
            m.set_w(2, m.d(7) - m.d(6));
        } else {
            m.set_w(3, 0);
            m.set_w(2, m.d(7));
        }
    }
    m.set_fw(frame::kResidual, m.d(2));
    m.set_w(3, m.d(3) + m.u16(g::unit_shift));
    m.set_fw(frame::kVertexShift, m.d(3));
    // Mesh flags, and the game's own test of some meshes close to the ground.
    const uint32_t hb4 = m.u8(m.a(1));
    m.set_b(6, hb4);
    m.a(1) += 1;
    m.w8(m.fp(frame::kMeshFlags), hb4);
    if (m.s32(g::eye_offset_vertical) >= -319 && m.u8(g::light_cone_off) == 0) {
        m.set_b(6, hb4 & 0x42);
        if ((hb4 & 0x42) == 0x42) {
            bool skip = false;
            if (m.s16(g::draw_result) > 0) {
                m.set_b(0, m.u8(g::draw_entry_counter) & 3);
                skip = m.ub(0) != 0;
            }
            if (!skip) {
                m.a(3) = m.a(1) + 2;
                m.call(g::mesh_test_33fda);
                if (m.n() != m.v()) return finish(m, Exit::Nothing);
            }
        }
    }
    // Vertex stage.
    m.w16(g::polygon_buffer, 0);
    m.a(3) = g::screen_vertices;
    m.set_b(6, m.u8(m.fp(frame::kMeshFlags)));
    const uint32_t flags = m.ub(6);
    const Stage st = (flags & 1) ? record_path(m) : (flags & 2) ? flat_path(m) : view_path(m);
    if (st == Stage::Culled) return finish(m, Exit::Nothing);
    if (st == Stage::Drawn) return drawn(m);
    if (!walk(m)) return finish(m, Exit::Nothing);
    // The record step of objects drawn from the scene list.
    const uint32_t ef = m.u8(g::draw_entry_flags);
    if (!(ef & 0x40) && (ef & 0x10)) {
        m.a(0) = record_of(m);
        m.set_w(0, m.u16(m.a(0) + obj::flags0) & 0x400);
        const uint32_t state = m.u16(m.a(0) + obj::record_state);
        const bool position = m.uw(0) && state <= 15;
        if (position) {
            m.set_w(1, state);
            m.d(3) = (15 - state) & 0xFFFF;
        }
        record_tail(m, position);
    }
    drawn(m);
}

// The frame built, its entry flags set, the body run.
void run(EmuAccess& m, uint32_t entry_flags) {
    enter_frame(m);
    m.set_fw(frame::kEntryFlags, entry_flags);
    body(m);
}

// Draws the object unconditionally.
void entry_31d64() {
    EmuAccess m;
    run(m, 0);
}

// Draws the object only while the camera y long is below -$280000.
void entry_31c8c() {
    EmuAccess m;
    if (m.s32(g::camera_y) < -0x280000)
        run(m, 0);
    else
        m.go_on();
}

// Draws the object after the game's tests of the viewed object: through the fixed matrix for
// view kinds 3..9, else from the template's second detail chain when the game's switches allow.
void entry_31c9c() {
    EmuAccess m;
    if (m.u8(g::draw_entry_flags) & 0x40) return m.go_on();
    if (m.u8(g::outside_view)) return run(m, 0);
    m.set_w(0, m.u16(g::current_object_offset));
    if (m.uw(0) != m.u16(g::view_object_offset)) return run(m, 0);
    const uint32_t kind = m.u8(g::overlay_off);  // the byte here is the kind of the viewed object's view
    m.set_b(0, kind);
    if (kind >= 3 && kind <= 9) return run(m, 1);
    m.d(0) = m.u32(g::model_lod2);  // the template's second detail chain
    if (m.d(0) == m.u32(g::model_ops)) return run(m, 0);
    m.w32(g::model_ops, m.d(0));
    if (m.u8(g::cockpit_byte_5ab2d)) return run(m, 0);  // the game's switch to the first chain
    const uint32_t b63 = m.u8(g::heading_indicator);    // the game's selector of the eye test
    m.set_b(1, b63);
    if (b63 != 0) {
        if (m.sb(1) > 2) return run(m, 0);
        m.set_w(5, m.u16(g::unit_shift));
        m.d(3) = alu68k::asr<4>(m.u32(g::eye_offset_vertical), m.d(5));
        if (int32_t(m.d(3)) >= -32) return run(m, 0);
    }
    // Past the second chain's first entry.
    m.a(2) = m.u32(g::model_ops);
    m.set_w(0, m.u16(m.a(2)));
    m.a(2) += 2;
    const uint32_t e = m.uw(0);
    if (e & 0x8000) {
        if (e == 0xFFFF) return m.go_on();
        m.w32(g::model_ops, m.u32(g::model_ops) + 4);
    } else {
        m.set_w(0, e & 0x4000);
        if (e & 0x4000) {
            m.w32(g::model_ops, m.u32(g::model_ops) + 6);
        } else {
            m.set_w(0, m.u16(m.a(2)));
            if (m.d(0) & 0x8000) return m.go_on();
            m.d(0) = uint32_t(m.sw(0));
            m.w32(g::model_ops, m.u32(g::model_ops) + m.d(0));
        }
    }
    run(m, 0);
}

// The fixed-matrix transform of the vertex just read.
void s3223e() {
    Emu m;
    s3223e_body(m);
}

// The sub-transform of a vertex group that an op list asks for.
void s328ea() {
    Emu m;
    s328ea_body(m);
}

// (D2.w + the high word of D0, D3.w, D4.w + D0.w) through view_matrix, written through A5.
void s3f7e2() {
    Emu m;
    m.a(1) = g::view_matrix;
    m.set_w(2, m.d(2) + (m.d(0) >> 16));
    m.set_w(4, m.d(4) + m.d(0));
    for (int row = 0; row < 2; ++row) {
        m.set_w(5, m.d(2));
        m.set_w(6, m.d(3));
        m.set_w(7, m.d(4));
        const uint32_t p = m.a(1);
        m.d(5) = alu68k::muls_w(m.d(5), m.u16(p));
        m.d(6) = alu68k::muls_w(m.d(6), m.u16(p + 2));
        m.d(7) = alu68k::asr<4>(m.d(5) + m.d(6) + alu68k::muls_w(m.d(7), m.u16(p + 4)), 8);
        m.a(1) += 6;
        m.w16(m.a(5), m.d(7));
        m.a(5) += 2;
    }
    last3(m, 1);
    m.w16(m.a(5), m.d(4));
    m.a(5) += 2;
}

// ---- sky and ground tables ----

// One level of keys: a list ended by a negative word, then one offset per key. True on a match,
// with A0 just past the terminator and D3.w the byte index of the matched offset.
bool key_level(Emu& m, uint32_t key) {
    m.d(3) = uint32_t(-2);
    for (;;) {
        m.pass();
        m.set_w(3, m.d(3) + 2);
        m.set_w(2, m.u16(m.a(0)));
        m.a(0) += 2;
        if (m.d(2) & 0x8000) return false;
        if (m.uw(2) == (key & 0xFFFF)) break;
    }
    for (;;) {
        m.pass();
        const uint32_t w = m.u16(m.a(0));
        m.a(0) += 2;
        if (w & 0x8000) return true;
    }
}

bool lookup(Emu& m) {
    m.set_w(0, m.u16(g::eye_cell_x));
    m.set_w(1, uint16_t(m.get(g::eye_cell_z)));
    m.a(1) = m.a(0);
    if (!key_level(m, m.d(1))) return false;
    m.a(0) = m.a(1) + uint32_t(m.s16(m.a(0) + uint32_t(m.sw(3))));
    if (!key_level(m, m.d(0))) return false;
    m.set_w(3, m.u16(m.a(0) + uint32_t(m.sw(3))));
    m.a(0) = m.a(1) + uint32_t(m.sw(3));
    m.d(4) = 0u - m.u32(g::eye_offset_vertical);
    for (;;) {
        m.pass();
        const uint32_t e = m.u16(m.a(0));
        if (e & 0x8000) return false;
        m.a(0) += 2;
        const int32_t f = int32_t(m.u32(m.a(0)));
        m.a(0) += 4;
        const int32_t h = int32_t(m.d(4));
        if (e != 0 ? f > h : f < h) return false;
        m.set_b(6, m.u8(g::eye_subcell));  // the first key of the byte groups
        for (;;) {
            m.pass();
            m.set_b(5, m.u8(m.a(0)));
            m.a(0) += 1;
            if (m.d(5) & 0x80) {
                m.set_w(5, m.a(0));
                if (m.a(0) & 1) m.a(0) += 1;
                break;
            }
            if (m.ub(5) == m.ub(6)) {
                m.set_b(6, m.u8(g::heading_octant_byte));  // the second key
                for (;;) {
                    m.pass();
                    m.set_b(5, m.u8(m.a(0)));
                    m.a(0) += 1;
                    if (m.ub(5) == m.ub(6)) return true;
                    if (m.d(5) & 0x80) break;
                }
            } else {
                for (;;) {
                    m.pass();
                    const uint32_t b = m.u8(m.a(0));
                    m.a(0) += 1;
                    if (b & 0x80) break;
                }
            }
        }
    }
}

// The sky and ground table at A0 looked up for the eye's cell, height and sub-cell: Z = 0 and
// D0 = 1 on a match.
void table_match_33160() {
    Emu m;
    if (lookup(m)) {
        m.d(0) = 1;
        m.set_nzvc(0, 0, 0, 0);
    } else {
        m.go_on();
    }
}

// The flag byte = 1 when the table matches (through the lookup at its game address), Z kept.
void sky_ground(Emu& m, uint32_t table, uint32_t flag) {
    m.a(0) = table;
    m.call(g::table_match_33160);
    const uint8_t z = m.z();
    m.w8(flag, z ? 0 : 1);
    m.set_nzvc(0, z, 0, 0);
}

// horizon_fill_flag from its sky and ground table.
void sky_ground_33120() {
    Emu m;
    sky_ground(m, g::horizon_table, g::horizon_fill_flag);
}
// ground_table_flag from its table.
void sky_ground_33140() {
    Emu m;
    sky_ground(m, g::ground_table, g::ground_table_flag);
}

// ---- sector offsets ----

// (byte - the frame word) << 14, added to D2 and then to D4 with ADD's condition codes.
void sector_offsets(Emu& m, uint32_t x_byte, uint32_t z_byte) {
    m.d(1) = x_byte & 0xFF;
    m.set_w(1, m.d(1) - m.fw(28));
    m.d(1) = alu68k::asr<4>((m.d(1) << 16) | (m.d(1) >> 16), 2);
    m.d(2) += m.d(1);
    m.d(1) = z_byte & 0xFF;
    m.set_w(1, m.d(1) - m.fw(30));
    m.d(1) = alu68k::asr<4>((m.d(1) << 16) | (m.d(1) >> 16), 2);
    alu68k::Ccr f;
    f.x = m.x();
    m.d(4) = alu68k::add<4>(m.d(4), m.d(1), &f);
    m.set_flags(f);
}

// The camera sector's offset from the caller's frame words into D2 and D4.
void view_offset_31c50() {
    Emu m;
    sector_offsets(m, m.u16(g::camera_sector), m.u16(g::camera_sector + 2));
}

// The sector offset of the draw-list entry at A1 (its cell bytes at +14 and +15) into D2 and D4.
void view_offset_31c28() {
    Emu m;
    sector_offsets(m, m.u8(m.a(1) + 14), m.u8(m.a(1) + 15));
}

}  // namespace

// ---- shared routines ----

void enter_frame(Emu& m) {
    m.push32(m.a(6));
    m.a(6) = m.a(7);
    m.a(7) = m.fp(frame::kSize);
}

void leave_frame(Emu& m) {
    m.a(7) = m.a(6);
    m.a(6) = m.pop32();
}

void store_model_ops(Emu& m, uint32_t value) { m.w32(g::model_ops, value); }
void store_zero_word(Emu& m, uint32_t addr) { m.w16(addr, 0); }
void load_words(Emu& m, uint32_t addr, int first, int count) {
    for (int i = 0; i < count; ++i) m.r(first + i) = uint32_t(m.s16(addr + 2u * uint32_t(i)));
}

void detail_distance(Emu& m, int reg) {
    m.set_w(reg, m.u16(g::object_eye_range));
    m.set_fw(frame::kRange, m.d(reg));
    if (m.u8(g::height_scale_off) == 0) {
        const uint32_t w = uint32_t(m.s16(g::altitude_scale));
        m.d(3) = (w & 0x80000000u) ? w << 8 : w << 1;
        m.d(reg) = alu68k::asr<4>(alu68k::mulu_w(m.d(reg), m.d(3)), 8);
    }
    if (m.machine().full_detail) m.set_w(reg, 0);
    m.set_fw(frame::kDetail, m.d(reg));
}

void flat_row(Emu& m, int areg, uint32_t offset) { row_xz(m, areg, offset); }
void flat_last_row(Emu& m, int areg, uint32_t offset) { last_xz(m, areg, offset); }

VORN_NATIVE_ASM(g::entry_31c8c, entry_31c8c, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::entry_31c9c, entry_31c9c, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::entry_31d64, entry_31d64, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::view_offset_31c28, view_offset_31c28, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::view_offset_31c50, view_offset_31c50, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::s3223e, s3223e, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::s328ea, s328ea, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::sky_ground_33120, sky_ground_33120, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::sky_ground_33140, sky_ground_33140, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::table_match_33160, table_match_33160, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::s3f7e2, s3f7e2, kVerifiable | kReturnsValue);

}  // namespace native::render
