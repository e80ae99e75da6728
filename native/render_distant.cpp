// The distant object renderer: ground models that lie flat in the world. Its detail chain links
// whole models by address, its vertices are (x, z) points at the object's camera-relative height,
// and its model program is a single op list in the near renderer's op format, dispatched through
// the same op table.
#include <cstdint>

#include "amiga/machine.h"
#include "native/alu68k.h"
#include "native/game.h"
#include "native/model_access.h"
#include "native/model_ops.h"
#include "native/native.h"
#include "native/render.h"
#include "remaster/glr.h"
#include "remaster/scene.h"

namespace native::render {

namespace {

namespace g = native::game;
using alu68k::put;
using alu68k::sext;
using alu68k::sext_w;
using M = EmuAccess;

constexpr int32_t kLimit32d64 = -0x380000;
constexpr int32_t kLimit32d72 = -0x800000;

uint32_t slot_w(M& m, uint32_t s) { return m.rd16(m.a(6) - s); }
void set_w(M& m, uint32_t s, uint32_t v) { m.wr16(m.a(6) - s, v); }
void setw(M& m, int r, uint32_t v) { m.d(r) = put<2>(m.d(r), v); }
int32_t sw(M& m, int r) { return sext_w(m.d(r)); }
void asrw(M& m, int r, uint32_t count) { setw(m, r, alu68k::asr<2>(m.d(r), count)); }

// D2.w and D4.w of a flat vertex at A1 (A1 += 4), shifted by the vertex shift and offset by
// D0.w (x) and D1.w (z).
void flat_point(M& m) {
    m.d(2) = sext<2>(m.rd16(m.a(1)));
    m.a(1) += 2;
    setw(m, 4, m.rd16(m.a(1)));
    m.a(1) += 2;
    setw(m, 7, slot_w(m, frame::kVertexShift));
    setw(m, 4, alu68k::asr<2>(m.d(4), m.d(7)) + m.d(1));
    setw(m, 2, alu68k::asr<2>(m.d(2), m.d(7)) + m.d(0));
}

bool countdown(M& m) {
    set_w(m, frame::kCountdown, slot_w(m, frame::kCountdown) - 1);
    return sext_w(slot_w(m, frame::kCountdown)) > 0;
}

void nothing(M& m) {
    m.d(0) = 0;
    m.set_nzvc(0, 1, 0, 0);
}

// Re-transforms c = D0.w flat vertices from the byte offset o = D7.w of the mesh's vertex data.
void s32f6e_body(M& m) {
    setw(m, 2, m.d(7) + alu68k::asr<2>(m.d(7), 1));
    m.a(3) = g::screen_vertices + sext<2>(m.d(2));
    set_w(m, frame::kCountdown, m.d(0));
    m.a(0) = m.a(4) = g::view_matrix;
    m.a(1) = m.rd32(g::model_mesh) + sext<2>(m.d(7)) + 6;
    setw(m, 0, slot_w(m, frame::kCamWordX) + m.rd16(g::object_eye_x));
    setw(m, 1, slot_w(m, frame::kCamWordZ) + m.rd16(g::object_eye_z));
    m.d(3) = sext<2>(slot_w(m, frame::kHeightX));
    m.d(6) = sext<2>(slot_w(m, frame::kHeightY));
    do {
        m.pass();
        flat_point(m);
        m.a(0) = m.a(4);
        flat_row(0, m.d(3));
        flat_row(0, m.d(6));
        flat_last_row(0, slot_w(m, frame::kHeightZ));
    } while (countdown(m));
}

void s32f6e() {
    M m;
    s32f6e_body(m);
}

// The body, the frame built.
void distant_body(M& m) {
    m.wr16(g::draw_state, 0x000F);
    m.wr16(g::draw_state + 2, 0xFFFF);
    detail_distance(2);
    const int32_t d = sw(m, 2);

    // The chain: the first model whose threshold reaches the distance.
    for (;;) {
        m.pass();
        m.a(2) = m.rd32(g::model_ops);
        setw(m, 0, model::next16(m));
        if (m.d(0) & 0x8000) break;
        setw(m, 1, m.rd16(g::unit_shift));
        asrw(m, 0, m.d(1));
        if (sw(m, 0) >= d) {
            m.a(2) += 4;
            break;
        }
        const uint32_t next = m.rd32(m.a(2));
        m.wr32(g::model_ops, next);
        m.set_nzvc(uint8_t(next >> 31), next == 0, 0, 0);
        if (next & 0x80000000u) {
            leave_frame();
            return nothing(m);
        }
    }
    if ((m.d(0) & 0xFFFF) == 0xFFFF) {
        leave_frame();
        return nothing(m);
    }
    m.a(1) = m.rd32(m.a(2));
    m.a(2) += 4;
    m.wr32(g::model_mesh, m.a(1));
    m.wr32(g::model_ops, m.a(2));
    if (scene::enabled()) scene::note_render_object(m.a(1), int16_t(slot_w(m, frame::kDetail)));
    glr::begin_object(m.a(1), m.a(2), true);

    // The camera's offsets, by the entry's vertex shift.
    setw(m, 0, m.rd16(g::eye_offset));
    m.d(1) = alu68k::asr<4>(m.rd32(g::camera_y), 8);
    setw(m, 2, m.rd16(g::eye_offset + 4));
    setw(m, 7, m.rd8(g::draw_entry_flags) & 0x0F);
    set_w(m, frame::kVertexShift, m.d(7));
    if (m.d(7) & 0xFFFF) {
        asrw(m, 0, m.d(7));
        asrw(m, 2, m.d(7));
        m.d(1) = alu68k::asr<4>(m.d(1), m.d(7));
    }
    set_w(m, frame::kCamWordX, m.d(0));
    set_w(m, frame::kCamWordY, m.d(1));
    set_w(m, frame::kCamWordZ, m.d(2));
    m.wr16(g::polygon_buffer, 0);
    m.a(3) = g::screen_vertices;
    m.a(2) = m.a(4) = g::view_matrix;
    setw(m, 0, m.rd16(g::object_eye_x) + slot_w(m, frame::kCamWordX));
    setw(m, 1, m.rd16(g::object_eye_z) + slot_w(m, frame::kCamWordZ));
    m.a(0) = m.a(6) - frame::kCountdown;
    set_w(m, frame::kCountdown, m.rd16(m.a(1)));
    m.a(1) += 6;

    // The height vector: the object's camera-relative height through the matrix's y column.
    const uint32_t y = slot_w(m, frame::kCamWordY);
    setw(m, 2, y);
    setw(m, 3, y);
    setw(m, 6, y);
    m.d(2) = alu68k::asr<4>(alu68k::muls_w(m.d(2), m.rd16(m.a(4) + 14)), 8);
    m.a(5) = sext<2>(m.d(2));
    m.d(3) = alu68k::asr<4>(alu68k::muls_w(m.d(3), m.rd16(m.a(4) + 2)), 8);
    m.d(6) = alu68k::asr<4>(alu68k::muls_w(m.d(6), m.rd16(m.a(4) + 8)), 8);
    set_w(m, frame::kHeightX, m.d(3));
    set_w(m, frame::kHeightY, m.d(6));
    set_w(m, frame::kHeightZ, m.a(5));

    // The vertices, at least one.
    do {
        m.pass();
        flat_point(m);
        m.a(2) = m.a(4);
        flat_row(2, m.d(3));
        flat_row(2, m.d(6));
        flat_last_row(2, m.a(5));
    } while (countdown(m));

    // The op list.
    set_w(m, frame::kResult, 0);
    m.a(2) = m.rd32(g::model_ops);
    set_w(m, frame::kListEnd, 0);
    while (slot_w(m, frame::kListEnd) == 0) {
        m.pass();
        setw(m, 0, model::next16(m));
        if ((m.d(0) & 0xFFFF) == 0xFFFF) break;
        if (!(m.d(0) & 0x8000)) {
            // The condition; a met second threshold continues the test at the link.
            bool ends = false;
            for (;;) {
                m.pass();
                if ((m.d(0) & 0xFFFF) == 0x7FFF) break;
                setw(m, 1, m.rd16(g::unit_shift));
                asrw(m, 0, m.d(1));
                if (sw(m, 0) >= d) {
                    m.a(2) += (m.rd16(m.a(2)) & 0x8000) ? kDistantSkipT2 : kDistantSkipT2AndLink;
                    break;
                }
                setw(m, 0, model::next16(m));
                if (m.d(0) & 0x8000) {
                    ends = true;
                    break;
                }
                setw(m, 1, m.rd16(g::unit_shift));
                asrw(m, 0, m.d(1));
                if (sw(m, 0) < d) {
                    ends = true;
                    break;
                }
                m.a(2) = m.rd32(m.a(2));
            }
            if (ends) break;
            setw(m, 0, model::next16(m));
            if (m.d(0) & 0xFFFF) {
                setw(m, 7, model::next16(m));
                s32f6e_body(m);
            }
            setw(m, 0, model::next16(m));
        }
        setw(m, 1, m.d(0) & 0x4000);
        if (m.d(1) & 0xFFFF) set_w(m, frame::kListEnd, slot_w(m, frame::kListEnd) + 1);
        setw(m, 0, m.d(0) & 0x3FFF);
        m.a(0) = g::op_jump_table;
        m.a(0) = m.rd32(g::op_jump_table + (m.d(0) & 0xFFFF));
        m.call(m.a(0));
        const uint32_t w = m.d(0) & 0xFFFF;
        m.set_nzvc(uint8_t(w >> 15), w == 0, 0, 0);
        if (w & 0x8000) {
            m.d(0) = 0;
            leave_frame();
            m.set_nzvc(0, 1, 0, 0);
            return;
        }
        set_w(m, frame::kResult, slot_w(m, frame::kResult) | w);
    }
    setw(m, 0, slot_w(m, frame::kResult));
    leave_frame();
    const uint32_t w = m.d(0) & 0xFFFF;
    m.set_nzvc(uint8_t(w >> 15), w == 0, 0, 0);
}

template <int32_t Limit>
void distant_entry() {
    M m;
    if (alu68k::as_signed(m.rd32(g::camera_y)) < Limit) return nothing(m);
    enter_frame();
    distant_body(m);
}

// clang-format off
Registrar native_reg_entry_32d64(g::entry_32d64, "entry_32d64", distant_entry<kLimit32d64>, Conv::Asm, true, true, 0);
Registrar native_reg_entry_32d72(g::entry_32d72, "entry_32d72", distant_entry<kLimit32d72>, Conv::Asm, true, true, 0);
Registrar native_reg_s32f6e(0x32F6E, "s32f6e", s32f6e, Conv::Asm, true, true, 0);
// clang-format on

}  // namespace

}  // namespace native::render
