// The object renderer's vertex stage: the model's vertices into view space in screen_vertices
// before the walk: the view path of ordinary and flat meshes with their strip and extrusion
// generators and the centre test, the record-bound path with the tracked-object marker, the
// sub-transform of a vertex group that an op list asks for, the fixed-matrix transform and the
// matrix rows they share.
#include <cstdint>
#include <utility>

#include "native/alu68k.h"
#include "native/emu.h"
#include "native/game.h"
#include "native/model_ops.h"
#include "native/native.h"
#include "native/records.h"
#include "native/render.h"
#include "native/stops.h"

namespace native::render {

namespace {

namespace g = native::game;
using alu68k::put;
using alu68k::sext;
using alu68k::sext_w;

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
    m.d(7) = r;
    m.set_w(7, r + off);
    out_w(m, m.d(7));
    m.a(areg) += 6;
}
void last_xz(Emu& m, int areg, uint32_t off) {
    const uint32_t p = m.a(areg);
    const uint32_t t = alu68k::muls_w(m.d(4), m.u16(p + 4));
    m.d(2) = alu68k::muls_w(m.d(2), m.u16(p));
    const uint32_t r = alu68k::asr<4>(m.d(2) + t, 8);
    m.d(4) = r;
    m.set_w(4, r + off);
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
    m.d(0) = m.fl(frame::kCameraX) + m.get(g::object_eye_lx);
    m.d(1) = m.fl(frame::kCameraZ) + m.get(g::object_eye_lz);
    m.d(2) = m.fl(frame::kCameraY) + uint32_t(m.get(g::object_eye_ly));
    m.d(7) = 8;
    m.set_w(7, 8 - m.fw(frame::kResidual));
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
    flat_point(m);
    m.a(2) = m.a(4);
    row_xz(m, A2, m.d(3));
    row_xz(m, A2, m.d(6));
    last_xz(m, A2, m.a(5));
}

// Runs of vertices stepped along the last two view vertices of a flat mesh.
void extrusion_generator(Emu& m) {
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

}  // namespace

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

Stage flat_path(Emu& m) {
    view_setup(m);
    const uint8_t flags = uint8_t(m.u8(m.fp(frame::kMeshFlags)));
    if (m.get(g::eye_offset_vertical) >= -32) {
        m.set_w(7, (m.d(7) & 4) ? 368 : 96);
        m.set_w(6, m.get(g::unit_shift));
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
            if (m.u8(rec + obj::flags4) & obj::kAileronHeld) m.d(4) = 2;
        }
        m.set_w(7, m.get(g::unit_shift));
        m.call(g::record_detail_41866);
    }
    m.call(g::op_35884);
}

namespace {

// The tracked object's marker from its first view vertex.
void marker_step(Emu& m) {
    const uint32_t tracked = m.get(g::locked_target);
    m.set_w(2, tracked);
    if ((tracked & 0x8000) || tracked != uint16_t(m.get(g::current_object_offset))) return;
    const uint32_t s4 = m.uw(4), s7 = m.uw(7), s0 = m.uw(0), s1 = m.uw(1);
    load_words(m, m.a(3) - 6, 0, 3);
    m.call(g::project_4389c);
    m.set_w(0, m.d(0) - m.get(g::view_word_b));
    m.set_w(1, m.d(1) - m.get(g::step_value));
    m.set(g::marker_x, int16_t(m.d(0)));
    m.set(g::marker_y, int16_t(m.d(1)));
    m.d(4) = sext<2>(s4);
    m.d(0) = sext<2>(s0);
    m.d(1) = sext<2>(s1);
    m.d(7) = sext<2>(s7);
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

}  // namespace

Stage record_path(Emu& m) {
    m.a(0) = obj::current_record(m);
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
                m.set_w(2, m.get(g::unit_shift));
                m.d(0) = alu68k::asr<4>(alu68k::lsl<4>(m.d(0), m.d(2)), 1);
                if (m.sw(0) > 0) {
                    m.d(2) = 0x10000;
                    const alu68k::Div q = alu68k::divu_w(m.d(2), m.d(0));
                    m.d(2) = q.value;
                    if (m.d(2) > 120) m.set_w(2, 120);
                } else {
                    m.set_w(2, 120);
                }
                m.set(g::afterburner_steps, m.d(2));
                m.set_w(2, m.uw(2) >> 1);
                m.set(g::afterburner_level, m.d(2));
                m.set_w(2, m.uw(2) >> 4);
                m.d(4) = (4 - m.d(2)) & 0xFFFF;
                m.set(g::afterburner_sound_delay, m.d(4));
            } else if (state < 13) {
                m.d(3) = (15 - m.d(1)) & 0xFFFF;
                record_tail(m, m.sw(3) < 16);
                return Stage::Drawn;
            }
        }
    }
    // The viewer's offset in model units.
    m.d(0) = m.fl(frame::kCameraX) + m.get(g::object_eye_lx);
    m.d(2) = m.fl(frame::kCameraZ) + m.get(g::object_eye_lz);
    m.d(3) = m.get(g::object_eye_lx);
    m.d(4) = m.get(g::object_eye_lz);
    m.d(1) = m.get(g::eye_height);
    m.d(7) = 8;
    m.set_w(7, 8 - m.fw(frame::kResidual));
    m.d(0) = alu68k::asr<4>(m.d(0), m.d(7));
    m.d(1) = alu68k::asr<4>(m.d(1), m.d(7));
    m.d(2) = alu68k::asr<4>(m.d(2), m.d(7));
    m.set_fw(frame::kViewerX, m.d(0));
    m.set_fw(frame::kViewerY, m.d(1));
    m.set_fw(frame::kViewerZ, m.d(2));
    // The object matrix from the record's (14 fractional bits to 8).
    m.a(2) = g::object_matrix;
    m.a(0) = obj::current_record(m) + obj::matrix;
    load_words(m, m.a(0), 0, 8);
    m.a(0) += 16;
    for (int r = 0; r < 8; ++r) {
        m.set_w(r, alu68k::asr<2>(m.d(r), 6));
        m.w16(g::object_matrix + 2 * uint32_t(r), m.d(r));
    }
    m.set_w(0, alu68k::asr<2>(m.u16(m.a(0)), 6));
    m.w16(g::object_matrix + 16, m.d(0));
    // Counts: N in all, V of them to view space.
    m.a(0) = obj::current_record(m) + obj::model_state;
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

// D0.w vertices from the byte offset D7.w of the mesh transformed again: record-bound meshes
// through the object matrix, flat and ordinary ones through the view matrix.
void s328ea_body(Emu& m) {
    m.a(3) = g::screen_vertices;
    m.push32(m.a(1));
    m.set_fw(frame::kCountdown, m.d(0));
    m.a(1) = m.get(g::model_mesh);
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
        m.d(3) = m.get(g::object_eye_lx);
        m.d(4) = uint32_t(m.get(g::object_eye_ly));
        m.d(1) += m.get(g::object_eye_lz);
        m.d(5) = m.get(g::object_eye_lz);
        m.d(0) += m.d(3);
        m.d(2) += m.d(4);
        m.d(7) = 8;
        m.set_w(7, 8 - m.fw(frame::kResidual));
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
        m.d(0) = m.fl(frame::kCameraX) + m.get(g::object_eye_lx);
        m.d(1) = m.fl(frame::kCameraZ) + m.get(g::object_eye_lz);
        m.d(2) = m.fl(frame::kCameraY);
        m.d(3) = 8;
        m.set_w(3, 8 - m.fw(frame::kResidual));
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

namespace {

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

}  // namespace

void load_words(Emu& m, uint32_t addr, int first, int count) {
    for (int i = 0; i < count; ++i) m.r(first + i) = uint32_t(m.s16(addr + 2u * uint32_t(i)));
}

void flat_row(Emu& m, int areg, uint32_t offset) { row_xz(m, areg, offset); }
void flat_last_row(Emu& m, int areg, uint32_t offset) { last_xz(m, areg, offset); }
void flat_point(Emu& m) {
    m.d(2) = uint32_t(m.s16(m.a(1)));
    m.a(1) += 2;
    m.set_w(4, m.u16(m.a(1)));
    m.a(1) += 2;
    m.set_w(7, m.fw(frame::kVertexShift));
    m.set_w(2, alu68k::asr<2>(m.d(2), m.d(7)) + m.d(0));
    m.set_w(4, alu68k::asr<2>(m.d(4), m.d(7)) + m.d(1));
}

VORN_NATIVE_ASM(g::s3223e, s3223e, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::s328ea, s328ea, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::s3f7e2, s3f7e2, kVerifiable | kReturnsValue);

}  // namespace native::render
