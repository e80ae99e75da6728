// The object renderer of near objects: the per-object frame, the detail chain, the culls, the
// mesh header, the vertex stage (view path, flat meshes, strips, extrusions, record-bound meshes)
// and the walk over the list program that dispatches every op to its handler; and the file's
// smaller natives: the sky and ground table lookups and the sector offsets.
//
// Everything runs on the emulated registers and game memory as the game's routines do; the frame
// lives on the emulated stack below A6, and every exit removes it.
#include "native/render.h"

#include <cstdint>
#include <utility>

#include "amiga/machine.h"
#include "native/alu68k.h"
#include "native/stops.h"
#include "native/game.h"
#include "native/list_program.h"
#include "native/model_access.h"
#include "native/model_ops.h"
#include "native/native.h"
#include "native/render_faces.h"
#include "remaster/glr.h"
#include "remaster/scene.h"

namespace native::render {

namespace {

namespace g = native::game;
using alu68k::put;
using alu68k::sext;
using alu68k::sext_b;
using alu68k::sext_w;
using M = EmuAccess;
namespace lp = native::list_program;

// ---- frame slots ----

uint32_t slot_w(M& m, uint32_t s) { return m.rd16(m.a(6) - s); }
int32_t slot_sw(M& m, uint32_t s) { return sext_w(m.rd16(m.a(6) - s)); }
void set_w(M& m, uint32_t s, uint32_t v) { m.wr16(m.a(6) - s, v); }
uint32_t slot_l(M& m, uint32_t s) { return m.rd32(m.a(6) - s); }
void set_l(M& m, uint32_t s, uint32_t v) { m.wr32(m.a(6) - s, v); }
void inc_w(M& m, uint32_t s) { set_w(m, s, slot_w(m, s) + 1); }

// Word helpers on data registers: the low word changes, the high word stays.
void setw(M& m, int r, uint32_t v) { m.d(r) = put<2>(m.d(r), v); }
int32_t sw(M& m, int r) { return sext_w(m.d(r)); }
// Dr.w >>= count (arithmetic, register count rule).
void asrw(M& m, int r, uint32_t count) { setw(m, r, alu68k::asr<2>(m.d(r), count)); }
void asrl(M& m, int r, uint32_t count) { m.d(r) = alu68k::asr<4>(m.d(r), count); }
uint32_t muls(uint32_t a, uint32_t b) { return alu68k::muls_w(a, b); }

// The three words at addr into D2, D3, D4, sign-extended.
void load3(M& m, uint32_t addr) { model::movemw(m, addr, 2, 3); }

// ---- matrix rows ----

// r = (D2.w*m0 + D3.w*m1 + D4.w*m2) >> 8 into D7; D5, D6 keep the first two products.
void row3(M& m, int areg) {
    const uint32_t p = m.a(areg);
    const uint32_t t = muls(m.d(4), m.rd16(p + 4));
    m.d(5) = muls(m.d(2), m.rd16(p));
    m.d(6) = muls(m.d(3), m.rd16(p + 2));
    m.d(7) = alu68k::asr<4>(m.d(5) + m.d(6) + t, 8);
    m.a(areg) += 6;
}
// The same into D4, with the products left in D2 and D3.
void last3(M& m, int areg) {
    const uint32_t p = m.a(areg);
    const uint32_t t = muls(m.d(4), m.rd16(p + 4));
    m.d(2) = muls(m.d(2), m.rd16(p));
    m.d(3) = muls(m.d(3), m.rd16(p + 2));
    m.d(4) = alu68k::asr<4>(m.d(2) + m.d(3) + t, 8);
    m.a(areg) += 6;
}
void out_w(M& m, uint32_t v) {
    m.wr16(m.a(3), v);
    m.a(3) += 2;
}
// The vector (D2, D3, D4) through the matrix at the register, x', y', z' written at A3.
void rot_out(M& m, int areg = 2) {
    row3(m, areg);
    out_w(m, m.d(7));
    row3(m, areg);
    out_w(m, m.d(7));
    last3(m, areg);
    out_w(m, m.d(4));
}
// Flat meshes: r = (D2.w*m0 + D4.w*m2) >> 8, D7 = r with offset.w added to its low word.
void row_xz(M& m, int areg, uint32_t off) {
    const uint32_t p = m.a(areg);
    m.d(5) = muls(m.d(2), m.rd16(p));
    const uint32_t r = alu68k::asr<4>(m.d(5) + muls(m.d(4), m.rd16(p + 4)), 8);
    m.d(7) = put<2>(r, r + off);
    out_w(m, m.d(7));
    m.a(areg) += 6;
}
void last_xz(M& m, int areg, uint32_t off) {
    const uint32_t p = m.a(areg);
    const uint32_t t = muls(m.d(4), m.rd16(p + 4));
    m.d(2) = muls(m.d(2), m.rd16(p));
    const uint32_t r = alu68k::asr<4>(m.d(2) + t, 8);
    m.d(4) = put<2>(r, r + off);
    out_w(m, m.d(4));
    m.a(areg) += 2;
}
// D(k).w times the next word of the matrix at A2.
uint32_t mm(M& m, int k) {
    const uint32_t v = muls(m.d(k), m.rd16(m.a(2)));
    m.a(2) += 2;
    return v;
}

constexpr int A0 = 0, A2 = 2;  // address-register numbers of the matrix pointer

// ---- the vertex stage ----

enum class Stage { Walk, Culled, Drawn };

// Three words at A1 (A1 += 6) shifted by the vertex shift, plus the offsets D0.w (x), A5.w (y)
// and D1.w (z).
void view_vertex(M& m) {
    load3(m, m.a(1));
    m.a(1) += 6;
    setw(m, 7, slot_w(m, frame::kVertexShift));
    const uint32_t s = m.d(7);
    setw(m, 3, alu68k::asr<2>(m.d(3), s) + m.a(5));
    setw(m, 4, alu68k::asr<2>(m.d(4), s) + m.d(1));
    setw(m, 2, alu68k::asr<2>(m.d(2), s) + m.d(0));
}

// The object's centre against the view pyramid: z in D4.w, y in D7.w, x at A3 - 6.
bool centre_visible(M& m) {
    const int32_t z = sw(m, 4);
    setw(m, 2, uint32_t(z));
    if (z < 1) return false;
    setw(m, 2, alu68k::asr<2>(uint32_t(z), 1));
    setw(m, 4, uint32_t(z) + m.d(2));
    const int32_t L = sw(m, 4);
    const uint32_t x = m.rd16(m.a(3) - 6);
    setw(m, 2, x);
    if (L < sw(m, 2)) return false;
    setw(m, 2, 0u - x);
    if (L < sw(m, 2)) return false;
    if (L < sw(m, 7)) return false;
    setw(m, 7, 0u - m.d(7));
    return L >= sw(m, 7);
}

// Steps 1 to 4 of the view path: count, object offset, countdown.
void view_setup(M& m) {
    setw(m, 3, uint32_t(sext_b(m.rd8(m.a(1)))));
    m.a(1) += 2;
    m.a(2) = m.a(4) = g::view_matrix;
    m.d(0) = slot_l(m, frame::kCameraX) + m.rd32(g::object_eye_lx);
    m.d(1) = slot_l(m, frame::kCameraZ) + m.rd32(g::object_eye_lz);
    m.d(2) = slot_l(m, frame::kCameraY) + m.rd32(g::object_eye_ly);
    m.d(7) = put<2>(8, 8 - slot_w(m, frame::kResidual));
    asrl(m, 0, m.d(7));
    asrl(m, 1, m.d(7));
    asrl(m, 2, m.d(7));
    m.a(5) = sext<2>(m.d(2));
    m.a(0) = m.a(6) - frame::kCountdown;
    setw(m, 3, m.d(3) - 1);
    set_w(m, frame::kCountdown, m.d(3));
    setw(m, 7, m.d(6));
    setw(m, 6, m.d(6) & 2);
}

bool countdown_left(M& m) { return sext_w(m.rd16(m.a(0))) > 0; }
void countdown_step(M& m) { set_w(m, frame::kCountdown, slot_w(m, frame::kCountdown) - 1); }

// Strips of interpolated points after the vertices of an ordinary mesh.
void strip_generator(M& m) {
    constexpr uint32_t kScratch = 0x60084;  // six longs: the row sums of a strip's two ends
    m.a(0) = kScratch;
    auto point = [&] {
        view_vertex(m);
        m.a(2) = g::view_matrix;
    };
    // Rows 0 and 1 in D5..D7, row 2 in D2..D4; the unshifted sums to the longs at `to`.
    auto sums = [&](uint32_t to, bool write) {
        for (int row = 0; row < 2; ++row) {
            setw(m, 5, m.d(2));
            setw(m, 6, m.d(3));
            setw(m, 7, m.d(4));
            m.d(5) = mm(m, 5);
            m.d(6) = mm(m, 6);
            m.d(7) = mm(m, 7) + m.d(6) + m.d(5);
            m.wr32(to + 4 * uint32_t(row), m.d(7));
            if (write) {
                asrl(m, 7, 8);
                out_w(m, m.d(7));
            }
        }
        m.d(2) = mm(m, 2);
        m.d(3) = mm(m, 3);
        m.d(4) = mm(m, 4) + m.d(3) + m.d(2);
        m.wr32(to + 8, m.d(4));
        if (write) {
            asrl(m, 4, 8);
            m.wr16(m.a(3), m.d(4));
            m.a(3) += 8;
        }
    };
    for (;;) {
        m.pass();
        // 1: a strip.
        const uint32_t count = m.rd16(m.a(1));
        m.a(1) += 2;
        set_w(m, frame::kStripCounter, count);
        if (count & 0x8000) return;
        set_w(m, frame::kCountdown, 12);
        point();
        sums(m.a(0), true);
        for (;;) {
            m.pass();
            // 3: the next point, its sums kept.
            point();
            sums(m.a(0) + 12, false);
            // 4, 5: n - 1 points between the two ends.
            const uint32_t save0 = m.d(0) & 0xFFFF, save1 = m.d(1) & 0xFFFF;
            const uint32_t n = m.rd16(m.a(1));
            m.a(1) += 2;
            setw(m, 0, n);
            if (sext_w(n) > 1) {
                for (int r = 2; r <= 7; ++r) m.d(r) = alu68k::asr<4>(m.rd32(m.a(0) + 4 * uint32_t(r - 2)), 4);
                for (int r = 5; r <= 7; ++r) {
                    const alu68k::Div q = alu68k::divs_w(m.d(r) - m.d(r - 3), n);
                    m.d(r) = sext<2>(q.value);
                }
                setw(m, 0, n - 2);
                const uint32_t stride = sext<2>(slot_w(m, frame::kCountdown));
                do {
                    m.d(2) += m.d(5);
                    m.d(3) += m.d(6);
                    m.d(4) += m.d(7);
                    m.d(1) = alu68k::asr<4>(m.d(2), 4);
                    m.wr16(m.a(3), m.d(1));
                    m.d(1) = alu68k::asr<4>(m.d(3), 4);
                    m.wr16(m.a(3) + 2, m.d(1));
                    m.d(1) = alu68k::asr<4>(m.d(4), 4);
                    m.wr16(m.a(3) + 4, m.d(1));
                    m.a(3) += stride;
                } while (model::dbf(m, 0));
            }
            // 6: the end point becomes the next start.
            for (int r = 5; r <= 7; ++r) {
                m.d(r) = m.rd32(m.a(0) + 12 + 4 * uint32_t(r - 5));
                m.wr32(m.a(0) + 4 * uint32_t(r - 5), m.d(r));
                asrl(m, r, 8);
                m.wr16(m.a(3) + 2 * uint32_t(r - 5), m.d(r));
            }
            m.a(3) += sext<2>(slot_w(m, frame::kCountdown));
            m.d(0) = sext<2>(save0);
            m.d(1) = sext<2>(save1);
            // 7, 8: more points, or the way back.
            set_w(m, frame::kStripCounter, slot_w(m, frame::kStripCounter) - 1);
            if (slot_sw(m, frame::kStripCounter) > 0) continue;
            if (slot_sw(m, frame::kCountdown) < 0) break;
            set_w(m, frame::kCountdown, uint32_t(-12));
            set_l(m, frame::kStripRestart, m.a(3));
            const uint32_t back = m.rd16(m.a(1));
            m.a(1) += 2;
            setw(m, 2, back);
            if (back == 0) break;
            if (back & 0x8000) {
                setw(m, 2, back & 0x7FFF);
                m.a(3) -= 6;
            } else {
                m.a(3) -= 18;
            }
            set_w(m, frame::kStripCounter, m.d(2));
        }
        // 9: another strip?
        if (sext_w(m.rd16(m.a(1))) < 1) return;
        m.a(3) = slot_l(m, frame::kStripRestart);
    }
}

// One flat vertex: two words at A1, shifted, offset by D0.w and D1.w, through the view matrix
// with the height vector (D3, D6, A5) added.
void flat_vertex(M& m) {
    m.d(2) = sext<2>(m.rd16(m.a(1)));
    m.a(1) += 2;
    setw(m, 4, m.rd16(m.a(1)));
    m.a(1) += 2;
    setw(m, 7, slot_w(m, frame::kVertexShift));
    setw(m, 2, alu68k::asr<2>(m.d(2), m.d(7)) + m.d(0));
    setw(m, 4, alu68k::asr<2>(m.d(4), m.d(7)) + m.d(1));
    m.a(2) = m.a(4);
    row_xz(m, A2, m.d(3));
    row_xz(m, A2, m.d(6));
    last_xz(m, A2, m.a(5));
}

// Runs of vertices stepped along the last two view vertices of a flat mesh.
void extrusion_generator(M& m) {
    for (;;) {
        m.pass();
        const uint32_t count = m.rd16(m.a(1));
        m.a(1) += 2;
        set_w(m, frame::kStripCounter, count);
        if (count & 0x8000) return;
        const uint32_t save3 = m.d(3), save6 = m.d(6);
        model::movemw(m, m.a(3) - 12, 2, 6);
        setw(m, 5, m.d(5) - m.d(2));
        setw(m, 6, m.d(6) - m.d(3));
        setw(m, 7, m.d(7) - m.d(4));
        set_w(m, frame::kStepX, m.d(5));
        set_w(m, frame::kStepY, m.d(6));
        set_w(m, frame::kStepZ, m.d(7));
        m.d(6) = save6;
        m.d(3) = save3;
        while (slot_sw(m, frame::kStripCounter) > 0) {
            m.pass();
            flat_vertex(m);
            setw(m, 2, m.rd16(m.a(3) - 6));
            std::swap(m.d(4), m.d(7));
            setw(m, 2, m.d(2) + slot_w(m, frame::kStepX));
            setw(m, 4, m.d(4) + slot_w(m, frame::kStepY));
            setw(m, 7, m.d(7) + slot_w(m, frame::kStepZ));
            model::mstore(m, m.a(3), {2, 4, 7});
            m.a(3) += 6;
            set_w(m, frame::kStripCounter, slot_w(m, frame::kStripCounter) - 1);
        }
        const uint32_t end = m.rd16(m.a(1));
        m.a(1) += 2;
        if (end & 0x8000) return;
        flat_vertex(m);
        flat_vertex(m);
    }
}

Stage view_path(M& m) {
    view_setup(m);
    const uint8_t flags = uint8_t(m.rd8(m.a(6) - frame::kMeshFlags));
    const bool centre = slot_w(m, frame::kCentreTest) != 0;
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
    m.d(4) = put<1>(m.d(4), flags & 8);
    if (flags & 8) strip_generator(m);
    return Stage::Walk;
}

Stage flat_path(M& m) {
    view_setup(m);
    const uint8_t flags = uint8_t(m.rd8(m.a(6) - frame::kMeshFlags));
    if (int32_t(m.rd32(g::eye_offset_vertical)) >= -32) {
        setw(m, 7, (m.d(7) & 4) ? 368 : 96);
        setw(m, 6, m.rd16(g::unit_shift));
        asrw(m, 7, m.d(6));
        if (slot_sw(m, frame::kDetail) > sw(m, 7)) return Stage::Culled;
    }
    // The height vector: the object's y offset through the middle column.
    const uint32_t y = m.a(5);
    setw(m, 3, y);
    setw(m, 6, y);
    const uint32_t mtx = m.a(4);
    m.a(5) = sext<2>(alu68k::asr<4>(muls(y, m.rd16(mtx + 14)), 8));
    m.d(3) = alu68k::asr<4>(muls(y, m.rd16(mtx + 2)), 8);
    m.d(6) = alu68k::asr<4>(muls(y, m.rd16(mtx + 8)), 8);
    set_w(m, frame::kHeightX, m.d(3));
    set_w(m, frame::kHeightY, m.d(6));
    set_w(m, frame::kHeightZ, m.a(5));
    const bool centre = slot_w(m, frame::kCentreTest) != 0;
    flat_vertex(m);
    if (centre && !centre_visible(m)) return Stage::Culled;
    while (countdown_left(m)) {
        flat_vertex(m);
        countdown_step(m);
    }
    m.d(4) = put<1>(m.d(4), flags & 4);
    if (flags & 4) extrusion_generator(m);
    return Stage::Walk;
}

uint32_t record_of(M& m) { return g::object_table + sext<2>(m.rd16(g::current_object_offset)); }

// After the walk, and for record states below 13: the object's position relative to the camera
// sector for the game's routine at $41866 (only when `position`), then the light points.
void record_tail(M& m, bool position) {
    if (position) {
        const uint32_t rec = m.a(0);
        setw(m, 0, m.rd16(rec + 12));
        m.d(1) = m.rd32(rec + 16);
        setw(m, 2, m.rd16(rec + 14));
        m.d(0) = sext<2>(m.d(0));
        setw(m, 4, m.rd16(rec + 6));
        m.d(5) = 14;
        m.d(4) = uint32_t(alu68k::lshl(sext_w(m.d(4) - m.rd16(g::camera_sector)), 14));
        m.d(0) += m.d(4);
        m.d(2) = sext<2>(m.d(2));
        setw(m, 4, m.rd16(rec + 8));
        m.d(2) += uint32_t(alu68k::lshl(sext_w(m.d(4) - m.rd16(g::camera_sector + 2)), 14));
        m.d(4) = 3;
        if (m.rd8(rec + 98) != 21) {
            m.d(4) = 1;
            if (m.rd8(rec + 4) & 2) m.d(4) = 2;
        }
        setw(m, 7, m.rd16(g::unit_shift));
        m.call(g::record_detail_41866);
    }
    m.call(g::op_35884);
}

// The tracked object's marker from its first view vertex.
void marker_step(M& m) {
    const uint32_t tracked = m.rd16(g::locked_target);
    setw(m, 2, tracked);
    if ((tracked & 0x8000) || tracked != m.rd16(g::current_object_offset)) return;
    const uint32_t s4 = m.d(4) & 0xFFFF, s7 = m.d(7) & 0xFFFF, s0 = m.d(0) & 0xFFFF, s1 = m.d(1) & 0xFFFF;
    model::movemw(m, m.a(3) - 6, 0, 3);
    m.call(g::project_4389c);
    setw(m, 0, m.d(0) - m.rd16(g::view_word_b));
    setw(m, 1, m.d(1) - m.rd16(g::step_value));
    m.wr16(g::marker_x, m.d(0));
    m.wr16(g::marker_y, m.d(1));
    m.d(4) = sext<2>(s4);
    m.d(0) = sext<2>(s0);
    m.d(1) = sext<2>(s1);
    m.d(7) = sext<2>(s7);
}

void s3223e_body(M& m);

// A vertex rotated by the object matrix into view space (A4.w, D6.w, D4.w the rotated vector).
void record_view(M& m) {
    if (m.rd8(m.a(6) - frame::kFixedMatrix) & 1) {
        s3223e_body(m);
        return;
    }
    setw(m, 2, m.a(4));
    setw(m, 3, m.d(6));
    setw(m, 7, slot_w(m, frame::kVertexShift));
    asrw(m, 2, m.d(7));
    asrw(m, 3, m.d(7));
    asrw(m, 4, m.d(7));
    setw(m, 2, m.d(2) + slot_w(m, frame::kViewerX));
    setw(m, 3, m.d(3) + slot_w(m, frame::kViewerY));
    setw(m, 4, m.d(4) + slot_w(m, frame::kViewerZ));
    m.a(2) = g::view_matrix;
    rot_out(m);
}

// A vertex at A1 through the object matrix: A4 = x', D6.w = D7.w = y', D4 = z'.
void record_rotate(M& m) {
    load3(m, m.a(1));
    m.a(1) += 6;
    m.a(2) = g::object_matrix;
    row3(m, A2);
    m.a(4) = sext<2>(m.d(7));
    row3(m, A2);
    setw(m, 6, m.d(7));
    last3(m, A2);
}

Stage record_path(M& m) {
    m.a(0) = record_of(m);
    const uint32_t rec = m.a(0);
    setw(m, 1, m.rd16(rec));
    if (m.d(1) & 0x40) {
        m.wr8(rec + 123, m.rd8(m.a(6) - frame::kHeaderByte));
        setw(m, 1, m.d(1) & 0x400);
        if (m.d(1) & 0xFFFF) {
            setw(m, 1, m.rd16(rec + 76));
            const int32_t state = sw(m, 1);
            if (state == 14) {
                m.d(0) = sext<2>(slot_w(m, frame::kDetail));
                setw(m, 2, m.rd16(g::unit_shift));
                m.d(0) = alu68k::asr<4>(alu68k::lsl<4>(m.d(0), m.d(2)), 1);
                if (sw(m, 0) > 0) {
                    m.d(2) = 0x10000;
                    const alu68k::Div q = alu68k::divu_w(m.d(2), m.d(0));
                    m.d(2) = q.value;
                    if (m.d(2) > 120) setw(m, 2, 120);
                } else {
                    setw(m, 2, 120);
                }
                m.wr8(g::afterburner_steps, m.d(2));
                setw(m, 2, (m.d(2) & 0xFFFF) >> 1);
                m.wr8(g::afterburner_level, m.d(2));
                setw(m, 2, (m.d(2) & 0xFFFF) >> 4);
                m.d(4) = (4 - m.d(2)) & 0xFFFF;
                m.wr8(g::afterburner_sound_delay, m.d(4));
            } else if (state < 13) {
                m.d(3) = (15 - m.d(1)) & 0xFFFF;
                record_tail(m, sw(m, 3) < 16);
                return Stage::Drawn;
            }
        }
    }
    // The viewer's offset in model units.
    m.d(0) = slot_l(m, frame::kCameraX) + m.rd32(g::object_eye_lx);
    m.d(2) = slot_l(m, frame::kCameraZ) + m.rd32(g::object_eye_lz);
    m.d(3) = m.rd32(g::object_eye_lx);
    m.d(4) = m.rd32(g::object_eye_lz);
    m.d(1) = m.rd32(g::eye_height);
    m.d(7) = put<2>(8, 8 - slot_w(m, frame::kResidual));
    asrl(m, 0, m.d(7));
    asrl(m, 1, m.d(7));
    asrl(m, 2, m.d(7));
    set_w(m, frame::kViewerX, m.d(0));
    set_w(m, frame::kViewerY, m.d(1));
    set_w(m, frame::kViewerZ, m.d(2));
    // The object matrix from the record's (14 fractional bits to 8).
    m.a(2) = g::object_matrix;
    m.a(0) = g::object_table + g::object_orientation + sext<2>(m.rd16(g::current_object_offset));
    model::movemw(m, m.a(0), 0, 8);
    m.a(0) += 16;
    for (int r = 0; r < 8; ++r) {
        asrw(m, r, 6);
        m.wr16(g::object_matrix + 2 * uint32_t(r), m.d(r));
    }
    setw(m, 0, alu68k::asr<2>(m.rd16(m.a(0)), 6));
    m.wr16(g::object_matrix + 16, m.d(0));
    // Counts: N in all, V of them to view space.
    m.a(0) = g::object_table + g::model_state + sext<2>(m.rd16(g::current_object_offset));
    setw(m, 0, m.rd8(m.a(1)));
    setw(m, 1, m.rd8(m.a(1) + 1) - 1);
    m.a(1) += 2;
    setw(m, 0, m.d(0) - m.d(1) - 1);
    if (m.d(0) & 0x8000) error_stop_17();
    set_w(m, frame::kStateBudget, 57);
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
            setw(m, 0, m.d(0) - 1);
            if (sw(m, 0) <= 0) return Stage::Walk;
        }
        record_rotate(m);
        setw(m, 3, m.d(4));
        set_w(m, frame::kStateBudget, slot_w(m, frame::kStateBudget) - 1);
        if (!(slot_w(m, frame::kStateBudget) & 0x8000)) {
            model::mstore(m, m.a(0), {12, 7, 3});
            m.a(0) += 6;
        }
        setw(m, 1, m.d(1) - 1);
        to_view = !(m.d(1) & 0x8000);
        if (to_view) record_view(m);
    }
}

void s3223e_body(M& m) {
    load3(m, m.a(1) - 6);
    setw(m, 3, m.d(3) - 40);
    setw(m, 4, m.d(4) - 163);
    setw(m, 7, slot_w(m, frame::kVertexShift));
    asrw(m, 2, m.d(7));
    asrw(m, 3, m.d(7));
    asrw(m, 4, m.d(7));
    m.a(2) = g::fixed_matrix;
    rot_out(m);
}

void s328ea_body(M& m) {
    m.a(3) = g::screen_vertices;
    model::push_regs(m, {1});
    set_w(m, frame::kCountdown, m.d(0));
    m.a(1) = m.rd32(g::model_mesh);
    const uint32_t mesh = m.a(1);
    m.d(6) = put<1>(m.d(6), m.rd8(mesh + 7));
    const uint32_t o = sext<2>(m.d(7));
    auto more = [&] {
        m.pass();
        if (slot_sw(m, frame::kCountdown) <= 0) return false;
        countdown_step(m);
        return true;
    };
    if (m.d(6) & 1) {
        m.a(3) += o;
        model::push_regs(m, {2, 5});
        m.a(1) = mesh + o + 10;
        m.a(2) = m.a(4) = g::object_matrix;
        m.d(0) = slot_l(m, frame::kCameraX);
        m.d(1) = slot_l(m, frame::kCameraZ);
        m.d(2) = slot_l(m, frame::kCameraY);
        m.d(3) = m.rd32(g::object_eye_lx);
        m.d(4) = m.rd32(g::object_eye_ly);
        m.d(1) += m.rd32(g::object_eye_lz);
        m.d(5) = m.rd32(g::object_eye_lz);
        m.d(0) += m.d(3);
        m.d(2) += m.d(4);
        m.d(7) = put<2>(8, 8 - slot_w(m, frame::kResidual));
        asrl(m, 0, m.d(7));
        asrl(m, 1, m.d(7));
        asrl(m, 2, m.d(7));
        m.a(0) = sext<2>(m.d(2));
        while (more()) {
            load3(m, m.a(1));
            m.a(1) += 6;
            const uint32_t s = slot_w(m, frame::kVertexShift);
            asrw(m, 2, s);
            asrw(m, 3, s);
            asrw(m, 4, s);
            m.a(2) = m.a(4);
            row3(m, A2);
            m.a(5) = m.d(7);
            row3(m, A2);
            last3(m, A2);
            if (m.rd8(m.a(6) - frame::kFixedMatrix) & 1) {
                s3223e_body(m);
            } else {
                setw(m, 3, m.d(7) + m.a(0));
                setw(m, 2, m.a(5) + m.d(0));
                setw(m, 4, m.d(4) + m.d(1));
                m.a(2) = m.a(4) + 18;
                rot_out(m);
            }
        }
        model::pop_regs(m, {2, 5});
    } else {
        m.a(1) = mesh + o + 10;
        m.a(0) = m.a(4) = g::view_matrix;
        m.d(0) = slot_l(m, frame::kCameraX) + m.rd32(g::object_eye_lx);
        m.d(1) = slot_l(m, frame::kCameraZ) + m.rd32(g::object_eye_lz);
        m.d(2) = slot_l(m, frame::kCameraY);
        m.d(3) = put<2>(8, 8 - slot_w(m, frame::kResidual));
        asrl(m, 2, m.d(3));
        asrl(m, 1, m.d(3));
        asrl(m, 0, m.d(3));
        set_w(m, frame::kViewerY, m.d(2));
        setw(m, 6, m.d(6) & 2);
        if (m.d(6) & 0xFFFF) {
            setw(m, 2, alu68k::asr<2>(m.d(7), 1));
            setw(m, 7, m.d(7) + m.d(2));
            m.a(3) += sext<2>(m.d(7));
            m.d(3) = sext<2>(slot_w(m, frame::kHeightX));
            m.d(6) = sext<2>(slot_w(m, frame::kHeightY));
            while (more()) {
                m.d(2) = sext<2>(m.rd16(m.a(1)));
                setw(m, 4, m.rd16(m.a(1) + 2));
                m.a(1) += 4;
                const uint32_t s = slot_w(m, frame::kVertexShift);
                setw(m, 2, alu68k::asr<2>(m.d(2), s) + m.d(0));
                setw(m, 4, alu68k::asr<2>(m.d(4), s) + m.d(1));
                m.a(0) = m.a(4);
                row_xz(m, A0, m.d(3));
                row_xz(m, A0, m.d(6));
                last_xz(m, A0, slot_w(m, frame::kHeightZ));
            }
        } else {
            m.a(3) += o;
            while (more()) {
                load3(m, m.a(1));
                m.a(1) += 6;
                const uint32_t s = slot_w(m, frame::kVertexShift);
                setw(m, 3, alu68k::asr<2>(m.d(3), s) + slot_w(m, frame::kViewerY));
                setw(m, 2, alu68k::asr<2>(m.d(2), s) + m.d(0));
                setw(m, 4, alu68k::asr<2>(m.d(4), s) + m.d(1));
                m.a(0) = m.a(4);
                rot_out(m, A0);
            }
        }
    }
    model::pop_regs(m, {1});
}

// ---- the body ----

enum class Exit { Nothing, Hidden, Drawn };

void finish(M& m, Exit e) {
    leave_frame();
    switch (e) {
        case Exit::Nothing:
            m.d(0) = 0;
            m.set_nzvc(0, 1, 0, 0);
            break;
        case Exit::Hidden:
            m.d(0) = 1;
            m.set_nzvc(0, 0, 0, 0);
            break;
        case Exit::Drawn: {
            // D0.w was loaded from the frame before the unlink.
            const uint32_t w = m.d(0) & 0xFFFF;
            m.set_nzvc(uint8_t(w >> 15), w == 0, 0, 0);
            break;
        }
    }
}

// The list of ops at A2; false when the op list asks the walk to stop (never: the walk's own
// state slots carry that).
void op_list(M& m) {
    set_w(m, frame::kListEnd, 0);
    const int32_t d = slot_sw(m, frame::kDetail);
    while (slot_w(m, frame::kListEnd) == 0) {
        m.pass();
        setw(m, 0, model::next16(m));
        if (m.d(0) & 0x8000) {
            if ((m.d(0) & 0xFFFF) == 0xFFFF) {
                m.wr16(g::game_error, 0xFFFF);
                m.call(g::error_wait_2f216);
                return;
            }
        } else {
            if ((m.d(0) & 0xFFFF) != 0x7FFF) {
                setw(m, 1, m.rd16(g::unit_shift));
                asrw(m, 0, m.d(1));
                if (sw(m, 0) < d) {
                    setw(m, 0, model::next16(m));
                    if (m.d(0) & 0x8000) return;
                    setw(m, 1, m.rd16(g::unit_shift));
                    asrw(m, 0, m.d(1));
                    if (sw(m, 0) < d) return;
                } else {
                    const uint32_t t2 = model::next16(m);
                    if (!(t2 & 0x8000)) return;
                }
            }
            setw(m, 0, model::next16(m));
            if (sw(m, 0) > 0) {
                setw(m, 7, model::next16(m));
                s328ea_body(m);
            }
            setw(m, 0, model::next16(m));
        }
        setw(m, 1, m.d(0) & 0x4000);
        if (m.d(1) & 0xFFFF) inc_w(m, frame::kListEnd);
        // Dispatch through the game's table.
        setw(m, 0, m.d(0) & 0x3FFF);
        m.a(0) = m.rd32(g::op_jump_table + (m.d(0) & 0x3FFF));
        m.call(m.a(0));
        if (m.flag_n() != m.flag_v()) return;
        set_w(m, frame::kResult, slot_w(m, frame::kResult) | (m.d(0) & 0xFFFF));
    }
}

// The list or table a header or entry names: the long at the register (which moves past it),
// or base + the low 12 bits through D0.w and A3.
uint32_t list_at(M& m, uint32_t word, int ptr_reg) {
    if (!lp::long_address(word)) {
        setw(m, 0, lp::offset(word));
        m.a(3) = slot_l(m, frame::kBase);
    }
    return lp::address(word, slot_l(m, frame::kBase), m.a(ptr_reg), [&m](uint32_t a) { return m.rd32(a); });
}

uint32_t next_a5(M& m) {
    const uint32_t w = m.rd16(m.a(5));
    m.a(5) += 2;
    return w;
}

// The face and side tests of the list program, answered in Z.
void extent_test(M& m) { s32b92(m); }
void plane_test(M& m) { s32aec(m); }
void triangle_test(M& m) { s32adc(m); }

// A test node with N in D0.w; true takes the node's first offset.
bool node_test(M& m) {
    const uint32_t n = m.d(0) & 0xFFFF;
    const uint32_t f = next_a5(m);
    setw(m, 7, f);
    setw(m, 1, f);
    const lp::Test test = lp::test(f);
    if (test == lp::Test::Always) {
        setw(m, 1, f & 0xFC00);
        return true;
    }
    setw(m, 1, f & 0x0C00);
    if (test == lp::Test::Extent) {
        extent_test(m);
        return m.flag_z();
    }
    setw(m, 1, f & 0x2000);
    m.a(3) = g::screen_vertices;
    if (test == lp::Test::Plane) {
        model::movemw(m, m.a(5), 0, 6);
        m.a(5) += 12;
        plane_test(m);
        return m.flag_z();
    }
    m.a(4) = g::screen_vertices + sext<2>(n);
    m.a(0) = g::polygon_vertices;
    model::copy_vertex(m);
    m.d(1) = sext<2>(next_a5(m));
    m.d(2) = sext<2>(next_a5(m));
    m.a(4) = m.a(3) + sext<2>(m.d(1));
    model::copy_vertex(m);
    m.a(4) = m.a(3) + sext<2>(m.d(2));
    model::copy_vertex(m);
    m.a(3) = sext<2>(f);
    triangle_test(m);
    return m.flag_z();
}

// The walk over the list program at model_ops; false when a header $FFFF ends the object.
bool walk(M& m) {
    m.wr32(g::draw_state, 0x000FFFFF);
    m.wr32(g::draw_state + 4, 0);
    m.a(5) = m.rd32(g::model_ops);
    set_w(m, frame::kWalkEnd, 0);
    set_w(m, frame::kResult, 0);
    while (slot_w(m, frame::kWalkEnd) == 0) {
        m.pass();
        const uint32_t h = next_a5(m);
        setw(m, 0, h);
        const lp::Word kind = lp::kind(h);
        if (kind == lp::Word::Node) {
            const bool yes = node_test(m);
            m.a(3) = slot_l(m, frame::kBase);
            m.a(3) += sext<2>(m.rd16(m.a(5) + (yes ? 0 : 2)));
            m.a(5) = m.a(3);
            continue;
        }
        if (kind == lp::Word::End) return false;
        set_w(m, frame::kSingleList, 0);
        set_w(m, frame::kLeaveHeader, 0);
        setw(m, 1, h & lp::kSingle);
        if (kind == lp::Word::Single) {
            inc_w(m, frame::kSingleList);
            setw(m, 1, h & lp::kLongAddress);
            m.a(2) = list_at(m, h, 5);
            op_list(m);
            if (slot_w(m, frame::kLeaveHeader) == 0) break;
            continue;
        }
        setw(m, 1, h & lp::kLastHeader);
        if (lp::last_header(h)) inc_w(m, frame::kWalkEnd);
        setw(m, 1, h & lp::kLongAddress);
        // The table's long address follows the header, at A5.
        m.a(1) = list_at(m, h, 5);
        set_w(m, frame::kTableEnd, 0);
        for (;;) {
            m.pass();
            const uint32_t t = m.rd16(m.a(1));
            m.a(1) += 2;
            setw(m, 0, t);
            setw(m, 1, t & lp::kLastEntry);
            if (lp::last_entry(t)) inc_w(m, frame::kTableEnd);
            setw(m, 1, t & lp::kLongAddress);
            m.a(2) = list_at(m, t, 1);
            op_list(m);
            if (slot_w(m, frame::kLeaveHeader) != 0 || slot_w(m, frame::kTableEnd) != 0) break;
        }
    }
    return true;
}

// D0 = 0, N Z V C = 0 1 0 0: nothing drawn, without a frame.
void nothing(M& m) {
    m.d(0) = 0;
    m.set_nzvc(0, 1, 0, 0);
}

void drawn(M& m) {
    setw(m, 0, slot_w(m, frame::kResult));
    finish(m, Exit::Drawn);
}

// The shared body of the three entries, the frame built.
void body(M& m) {
    // Detail distance.
    detail_distance(1);
    const int32_t d = sw(m, 1);
    m.a(2) = m.rd32(g::model_ops);
    set_l(m, frame::kBase, m.a(0));
    setw(m, 3, m.rd16(g::unit_shift));
    // The detail chain: the first entry whose threshold lies beyond the distance.
    for (;;) {
        m.pass();
        const uint32_t p = m.a(2);
        const uint32_t e = m.rd16(p);
        m.a(2) += 2;
        setw(m, 0, e);
        if (e & 0x8000) break;
        setw(m, 2, e & 0x4000);
        setw(m, 0, alu68k::asr<2>(e & 0x3FFF, m.d(3)));
        if (d < sw(m, 0)) {
            if (!(e & 0x4000)) m.a(2) = p + 4;
            setw(m, 0, m.rd16(m.a(2)));
            m.a(2) += 2;
            break;
        }
        if (e & 0x4000) {
            m.a(2) = p + 6;
            continue;
        }
        setw(m, 0, m.rd16(p + 2));
        if (m.d(0) & 0x8000) return finish(m, Exit::Nothing);
        m.a(2) = slot_l(m, frame::kBase) + sext<2>(m.d(0));
    }
    const uint32_t s = m.d(0) & 0xFFFF;
    if (s == 0xFFFF) return finish(m, Exit::Nothing);
    // Hidden objects.
    constexpr uint32_t kHideFlag = 0x5AB5C;  // byte: the game's hide switch of the flag tests
    setw(m, 1, s & 0x2000);
    if (s & 0x2000) {
        if (m.rd8(kHideFlag)) return finish(m, Exit::Hidden);
    } else if (sext_w(m.rd16(g::altitude_scale)) > 127) {
        if (m.rd8(kHideFlag) == 0) return finish(m, Exit::Hidden);
    } else if (m.rd8(kHideFlag) == 0) {
        for (m.a(3) = g::sorted_list;; m.a(3) += 24) {
            m.pass();
            setw(m, 1, m.rd16(m.a(3)));
            if (m.d(1) & 0x8000) break;
            setw(m, 1, (m.d(1) >> 8) & 0xFF);
            if ((m.d(1) & 0xFFFF) == m.rd16(g::current_object_number)) return finish(m, Exit::Hidden);
        }
    }
    // Centre test, and odd frames only.
    setw(m, 1, s & 0x4000);
    m.d(7) = 0;
    if (!(s & 0x4000)) {
        m.d(7) = 1;
        if (m.rd8(0x5AA96)) {  // byte: draw such objects on odd frames only
            setw(m, 4, m.rd16(g::frame_word) & 1);
            if (!(m.d(4) & 1)) return finish(m, Exit::Nothing);
        }
    }
    set_w(m, frame::kCentreTest, m.d(7));
    // The mesh and the list program.
    setw(m, 0, s & 0x0FFF);
    m.a(3) = slot_l(m, frame::kBase);
    m.a(1) = m.a(3) + sext<2>(m.d(0));
    m.wr32(g::model_mesh, m.a(1));
    m.wr32(g::model_ops, m.a(2));
    if (scene::enabled()) scene::note_render_object(m.a(1), int16_t(slot_w(m, frame::kDetail)));
    glr::begin_object(m.a(1), m.a(2), false);
    // Mesh header.
    const uint32_t hw0 = m.rd16(m.a(1));
    setw(m, 0, hw0);
    m.wr8(m.a(6) - frame::kHeaderByte, hw0);
    setw(m, 4, m.rd16(m.a(1) + 2));
    setw(m, 5, m.rd16(m.a(1) + 4));
    const uint32_t hb3 = m.rd8(m.a(1) + 6);
    m.a(1) += 7;
    setw(m, 6, hb3 >> 4);
    setw(m, 7, hb3 & 15);
    // Camera, shifted to model units.
    for (int i = 0; i < 3; ++i) m.d(i) = m.rd32(g::camera_pos + 4 * uint32_t(i));
    setw(m, 3, m.rd16(g::unit_shift));
    if (m.d(3) & 0xFFFF)
        for (int i = 0; i < 3; ++i) asrl(m, i, m.d(3));
    set_l(m, frame::kCameraX, m.d(0));
    set_l(m, frame::kCameraY, m.d(1));
    set_l(m, frame::kCameraZ, m.d(2));
    for (int i = 0; i < 3; ++i) asrl(m, i, 8);
    set_w(m, frame::kCamWordX, m.d(0));
    set_w(m, frame::kCamWordY, m.d(1));
    set_w(m, frame::kCamWordZ, m.d(2));
    for (int i = 0; i < 3; ++i) setw(m, i, 0u - m.d(i));
    set_w(m, frame::kNegCameraX, m.d(0));
    set_w(m, frame::kNegCameraY, m.d(1));
    set_w(m, frame::kNegCameraZ, m.d(2));
    set_w(m, frame::kShiftNibble, m.d(7));
    // Shift by distance: far band, middle band or near.
    const int32_t r = slot_sw(m, frame::kRange);
    asrw(m, 5, m.d(3));
    if (sw(m, 5) < r) {
        setw(m, 2, 0);
        setw(m, 3, m.d(7));
    } else {
        setw(m, 3, m.rd16(g::unit_shift));
        asrw(m, 4, m.d(3));
        if (sw(m, 4) < r) {
            setw(m, 3, m.d(6));
            setw(m, 2, m.d(7) - m.d(6));
        } else {
            setw(m, 3, 0);
            setw(m, 2, m.d(7));
        }
    }
    set_w(m, frame::kResidual, m.d(2));
    setw(m, 3, m.d(3) + m.rd16(g::unit_shift));
    set_w(m, frame::kVertexShift, m.d(3));
    // Mesh flags, and the game's own test of some meshes close to the ground.
    const uint32_t hb4 = m.rd8(m.a(1));
    m.d(6) = put<1>(m.d(6), hb4);
    m.a(1) += 1;
    m.wr8(m.a(6) - frame::kMeshFlags, hb4);
    if (int32_t(m.rd32(g::eye_offset_vertical)) >= -319 && m.rd8(g::light_cone_off) == 0) {
        m.d(6) = put<1>(m.d(6), hb4 & 0x42);
        if ((hb4 & 0x42) == 0x42) {
            bool skip = false;
            if (sext_w(m.rd16(g::draw_result)) > 0) {
                m.d(0) = put<1>(m.d(0), m.rd8(g::draw_entry_counter) & 3);
                skip = (m.d(0) & 0xFF) != 0;
            }
            if (!skip) {
                m.a(3) = m.a(1) + 2;
                m.call(g::mesh_test_33fda);
                if (m.flag_n() != m.flag_v()) return finish(m, Exit::Nothing);
            }
        }
    }
    // Vertex stage.
    m.wr16(g::polygon_buffer, 0);
    m.a(3) = g::screen_vertices;
    m.d(6) = put<1>(m.d(6), m.rd8(m.a(6) - frame::kMeshFlags));
    const uint32_t flags = m.d(6) & 0xFF;
    const Stage st = (flags & 1) ? record_path(m) : (flags & 2) ? flat_path(m) : view_path(m);
    if (st == Stage::Culled) return finish(m, Exit::Nothing);
    if (st == Stage::Drawn) return drawn(m);
    if (!walk(m)) return finish(m, Exit::Nothing);
    // The record step of objects drawn from the scene list.
    const uint32_t ef = m.rd8(g::draw_entry_flags);
    if (!(ef & 0x40) && (ef & 0x10)) {
        m.a(0) = record_of(m);
        setw(m, 0, m.rd16(m.a(0)) & 0x400);
        const uint32_t state = m.rd16(m.a(0) + 76);
        const bool position = (m.d(0) & 0xFFFF) && state <= 15;
        if (position) {
            setw(m, 1, state);
            m.d(3) = (15 - state) & 0xFFFF;
        }
        record_tail(m, position);
    }
    drawn(m);
}

void run(M& m, uint32_t entry_flags) {
    enter_frame();
    set_w(m, frame::kEntryFlags, entry_flags);
    body(m);
}

void entry_31d64() {
    M m;
    run(m, 0);
}

void entry_31c8c() {
    M m;
    if (int32_t(m.rd32(g::camera_pos + 4)) < -0x280000)
        run(m, 0);
    else
        nothing(m);
}

void entry_31c9c() {
    M m;
    if (m.rd8(g::draw_entry_flags) & 0x40) return nothing(m);
    if (m.rd8(g::outside_view)) return run(m, 0);
    setw(m, 0, m.rd16(g::current_object_offset));
    if ((m.d(0) & 0xFFFF) != m.rd16(g::view_object_offset)) return run(m, 0);
    const uint32_t kind = m.rd8(0x5AA9F);  // byte: kind of the viewed object's view
    m.d(0) = put<1>(m.d(0), kind);
    if (kind >= 3 && kind <= 9) return run(m, 1);
    constexpr uint32_t kSecondChain = 0x5AD32;  // long: the template's second detail chain
    m.d(0) = m.rd32(kSecondChain);
    if (m.d(0) == m.rd32(g::model_ops)) return run(m, 0);
    m.wr32(g::model_ops, m.d(0));
    if (m.rd8(0x5AB2D)) return run(m, 0);  // byte: the game's switch to the first chain
    const uint32_t b63 = m.rd8(0x5AB63);   // byte: the game's selector of the eye test
    m.d(1) = put<1>(m.d(1), b63);
    if (b63 != 0) {
        if (sext_b(b63) > 2) return run(m, 0);
        setw(m, 5, m.rd16(g::unit_shift));
        m.d(3) = alu68k::asr<4>(m.rd32(g::eye_offset_vertical), m.d(5));
        if (int32_t(m.d(3)) >= -32) return run(m, 0);
    }
    // Past the second chain's first entry.
    m.a(2) = m.rd32(g::model_ops);
    setw(m, 0, m.rd16(m.a(2)));
    m.a(2) += 2;
    const uint32_t e = m.d(0) & 0xFFFF;
    if (e & 0x8000) {
        if (e == 0xFFFF) return nothing(m);
        m.wr32(g::model_ops, m.rd32(g::model_ops) + 4);
    } else {
        setw(m, 0, e & 0x4000);
        if (e & 0x4000) {
            m.wr32(g::model_ops, m.rd32(g::model_ops) + 6);
        } else {
            setw(m, 0, m.rd16(m.a(2)));
            if (m.d(0) & 0x8000) return nothing(m);
            m.d(0) = sext<2>(m.d(0));
            m.wr32(g::model_ops, m.rd32(g::model_ops) + m.d(0));
        }
    }
    run(m, 0);
}

void s3223e() {
    M m;
    s3223e_body(m);
}

void s328ea() {
    M m;
    s328ea_body(m);
}

void s3f7e2() {
    M m;
    m.a(1) = g::view_matrix;
    setw(m, 2, m.d(2) + (m.d(0) >> 16));
    setw(m, 4, m.d(4) + m.d(0));
    for (int row = 0; row < 2; ++row) {
        setw(m, 5, m.d(2));
        setw(m, 6, m.d(3));
        setw(m, 7, m.d(4));
        const uint32_t p = m.a(1);
        m.d(5) = muls(m.d(5), m.rd16(p));
        m.d(6) = muls(m.d(6), m.rd16(p + 2));
        m.d(7) = alu68k::asr<4>(m.d(5) + m.d(6) + muls(m.d(7), m.rd16(p + 4)), 8);
        m.a(1) += 6;
        m.wr16(m.a(5), m.d(7));
        m.a(5) += 2;
    }
    last3(m, 1);
    m.wr16(m.a(5), m.d(4));
    m.a(5) += 2;
}

// ---- sky and ground tables ----

// One level of keys: a list ended by a negative word, then one offset per key. True on a match,
// with A0 just past the terminator and D3.w the byte index of the matched offset.
bool key_level(M& m, uint32_t key) {
    m.d(3) = uint32_t(-2);
    for (;;) {
        m.pass();
        setw(m, 3, m.d(3) + 2);
        setw(m, 2, m.rd16(m.a(0)));
        m.a(0) += 2;
        if (m.d(2) & 0x8000) return false;
        if ((m.d(2) & 0xFFFF) == (key & 0xFFFF)) break;
    }
    for (;;) {
        m.pass();
        const uint32_t w = m.rd16(m.a(0));
        m.a(0) += 2;
        if (w & 0x8000) return true;
    }
}

bool lookup(M& m) {
    setw(m, 0, m.rd16(g::eye_cell_x));
    setw(m, 1, m.rd16(g::eye_cell_z));
    m.a(1) = m.a(0);
    if (!key_level(m, m.d(1))) return false;
    m.a(0) = m.a(1) + sext<2>(m.rd16(m.a(0) + sext<2>(m.d(3))));
    if (!key_level(m, m.d(0))) return false;
    setw(m, 3, m.rd16(m.a(0) + sext<2>(m.d(3))));
    m.a(0) = m.a(1) + sext<2>(m.d(3));
    m.d(4) = 0u - m.rd32(g::eye_offset_vertical);
    for (;;) {
        m.pass();
        const uint32_t e = m.rd16(m.a(0));
        if (e & 0x8000) return false;
        m.a(0) += 2;
        const int32_t f = int32_t(m.rd32(m.a(0)));
        m.a(0) += 4;
        const int32_t h = int32_t(m.d(4));
        if (e != 0 ? f > h : f < h) return false;
        m.d(6) = put<1>(m.d(6), m.rd8(0x5AB48));  // byte: first key of the byte groups
        for (;;) {
            m.pass();
            m.d(5) = put<1>(m.d(5), m.rd8(m.a(0)));
            m.a(0) += 1;
            if (m.d(5) & 0x80) {
                setw(m, 5, m.a(0));
                if (m.a(0) & 1) m.a(0) += 1;
                break;
            }
            if ((m.d(5) & 0xFF) == (m.d(6) & 0xFF)) {
                m.d(6) = put<1>(m.d(6), m.rd8(0x5AB4C));  // byte: second key
                for (;;) {
                    m.pass();
                    m.d(5) = put<1>(m.d(5), m.rd8(m.a(0)));
                    m.a(0) += 1;
                    if ((m.d(5) & 0xFF) == (m.d(6) & 0xFF)) return true;
                    if (m.d(5) & 0x80) break;
                }
            } else {
                for (;;) {
                    m.pass();
                    const uint32_t b = m.rd8(m.a(0));
                    m.a(0) += 1;
                    if (b & 0x80) break;
                }
            }
        }
    }
}

void table_match_33160() {
    M m;
    if (lookup(m)) {
        m.d(0) = 1;
        m.set_nzvc(0, 0, 0, 0);
    } else {
        m.d(0) = 0;
        m.set_nzvc(0, 1, 0, 0);
    }
}

void sky_ground(uint32_t table, uint32_t flag) {
    M m;
    m.a(0) = table;
    m.call(g::table_match_33160);
    const uint8_t z = m.flag_z();
    m.wr8(flag, z ? 0 : 1);
    m.set_nzvc(0, z, 0, 0);
}

void sky_ground_33120() { sky_ground(0x331F0, g::horizon_fill_flag); }
void sky_ground_33140() { sky_ground(0x33420, g::ground_table_flag); }

// ---- sector offsets ----

// (byte - the frame word) << 14, added to D2 and then to D4 with ADD's condition codes.
void sector_offsets(M& m, uint32_t x_byte, uint32_t z_byte) {
    m.d(1) = x_byte & 0xFF;
    setw(m, 1, m.d(1) - m.rd16(m.a(6) - 28));
    m.d(1) = alu68k::asr<4>((m.d(1) << 16) | (m.d(1) >> 16), 2);
    m.d(2) += m.d(1);
    m.d(1) = z_byte & 0xFF;
    setw(m, 1, m.d(1) - m.rd16(m.a(6) - 30));
    m.d(1) = alu68k::asr<4>((m.d(1) << 16) | (m.d(1) >> 16), 2);
    alu68k::Ccr f;
    f.x = m.cpu.x;
    m.d(4) = alu68k::add<4>(m.d(4), m.d(1), &f);
    alu68k::apply(m.cpu, f);
}

void view_offset_31c50() {
    M m;
    sector_offsets(m, m.rd16(g::camera_sector), m.rd16(g::camera_sector + 2));
}

void view_offset_31c28() {
    M m;
    sector_offsets(m, m.rd8(m.a(1) + 14), m.rd8(m.a(1) + 15));
}

}  // namespace

// ---- shared routines ----

void enter_frame() {
    M m;
    m.a(7) -= 4;
    m.wr32(m.a(7), m.a(6));
    m.a(6) = m.a(7);
    m.a(7) = m.a(6) - frame::kSize;
}

void leave_frame() {
    M m;
    m.a(7) = m.a(6);
    m.a(6) = m.rd32(m.a(7));
    m.a(7) += 4;
}

void error_stop_17() { error_loop(0x17); }

void store_model_ops(uint32_t value) { g_machine->write32(game::model_ops, value); }
void store_zero_word(uint32_t addr) { g_machine->write16(addr & 0xFFFFFF, 0); }
void load_words(uint32_t addr, int first, int count) {
    M m;
    model::movemw(m, addr, first, count);
}

void detail_distance(int reg) {
    M m;
    setw(m, reg, m.rd16(g::object_eye_range));
    set_w(m, frame::kRange, m.d(reg));
    if (m.rd8(g::height_scale_off) == 0) {
        const uint32_t w = sext<2>(m.rd16(g::altitude_scale));
        m.d(3) = (w & 0x80000000u) ? w << 8 : w << 1;
        m.d(reg) = alu68k::asr<4>(alu68k::mulu_w(m.d(reg), m.d(3)), 8);
    }
    if (g_machine->full_detail) setw(m, reg, 0);
    set_w(m, frame::kDetail, m.d(reg));
}

void flat_row(int areg, uint32_t offset) {
    M m;
    row_xz(m, areg, offset);
}
void flat_last_row(int areg, uint32_t offset) {
    M m;
    last_xz(m, areg, offset);
}

namespace {
// clang-format off
Registrar native_reg_entry_31c8c(0x31C8C, "entry_31c8c", entry_31c8c, Conv::Asm, true, true, 0);
Registrar native_reg_entry_31c9c(0x31C9C, "entry_31c9c", entry_31c9c, Conv::Asm, true, true, 0);
Registrar native_reg_entry_31d64(0x31D64, "entry_31d64", entry_31d64, Conv::Asm, true, true, 0);
Registrar native_reg_view_offset_31c28(0x31C28, "view_offset_31c28", view_offset_31c28, Conv::Asm, true, true, 0);
Registrar native_reg_view_offset_31c50(0x31C50, "view_offset_31c50", view_offset_31c50, Conv::Asm, true, true, 0);
Registrar native_reg_s3223e(0x3223E, "s3223e", s3223e, Conv::Asm, true, true, 0);
Registrar native_reg_s328ea(0x328EA, "s328ea", s328ea, Conv::Asm, true, true, 0);
Registrar native_reg_sky_ground_33120(0x33120, "sky_ground_33120", sky_ground_33120, Conv::Asm, true, true, 0);
Registrar native_reg_sky_ground_33140(0x33140, "sky_ground_33140", sky_ground_33140, Conv::Asm, true, true, 0);
Registrar native_reg_table_match_33160(0x33160, "table_match_33160", table_match_33160, Conv::Asm, true, true, 0);
Registrar native_reg_s3f7e2(0x3F7E2, "s3f7e2", s3f7e2, Conv::Asm, true, true, 0);
// clang-format on
}  // namespace

}  // namespace native::render
