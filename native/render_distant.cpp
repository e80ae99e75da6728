// The distant object renderer: ground models that lie flat in the world. Its detail chain links
// whole models by address, its vertices are (x, z) points at the object's camera-relative height,
// and its model program is a single op list in the near renderer's op format, dispatched through
// the same op table.
#include <cstdint>

#include "native/alu68k.h"
#include "native/emu.h"
#include "native/game.h"
#include "native/list_program.h"
#include "native/model_ops.h"
#include "native/native.h"
#include "native/render.h"
#include "remaster/glr.h"
#include "remaster/scene.h"

namespace native::render {

namespace {

namespace g = native::game;
namespace lp = native::list_program;

constexpr int32_t kLimit32d64 = -0x380000;
constexpr int32_t kLimit32d72 = -0x800000;

bool countdown(Emu& m) {
    m.set_fw(frame::kCountdown, m.fw(frame::kCountdown) - 1);
    return m.fsw(frame::kCountdown) > 0;
}

// Re-transforms c = D0.w flat vertices from the byte offset o = D7.w of the mesh's vertex data.
void s32f6e_body(Emu& m) {
    m.set_w(2, m.d(7) + alu68k::asr<2>(m.d(7), 1));
    m.a(3) = g::screen_vertices + uint32_t(m.sw(2));
    m.set_fw(frame::kCountdown, m.d(0));
    m.a(0) = m.a(4) = g::view_matrix;
    m.a(1) = m.get(g::model_mesh) + uint32_t(m.sw(7)) + 6;
    m.set_w(0, m.fw(frame::kCamWordX) + m.get(g::object_eye_x));
    m.set_w(1, m.fw(frame::kCamWordZ) + m.get(g::object_eye_z));
    m.d(3) = uint32_t(m.fsw(frame::kHeightX));
    m.d(6) = uint32_t(m.fsw(frame::kHeightY));
    do {
        m.pass();
        flat_point(m);
        m.a(0) = m.a(4);
        flat_row(m, 0, m.d(3));
        flat_row(m, 0, m.d(6));
        flat_last_row(m, 0, m.fw(frame::kHeightZ));
    } while (countdown(m));
}

// The re-transform of a group of flat vertices that an op list asks for.
void s32f6e() {
    Emu m;
    s32f6e_body(m);
}

// The body, the frame built.
void distant_body(Emu& m) {
    m.w16(g::draw_state, 0x000F);
    m.w16(g::draw_state + 2, 0xFFFF);
    detail_distance(m, 2);
    const int32_t d = m.sw(2);

    // The chain: the first model whose threshold reaches the distance.
    for (;;) {
        m.pass();
        m.a(2) = m.get(g::model_ops);
        m.set_w(0, model::next16(m));
        if (m.d(0) & 0x8000) break;
        m.set_w(1, m.get(g::unit_shift));
        m.set_w(0, alu68k::asr<2>(m.d(0), m.d(1)));
        if (m.sw(0) >= d) {
            m.a(2) += 4;
            break;
        }
        const uint32_t next = m.u32(m.a(2));
        m.set(g::model_ops, next);
        m.set_nz<4>(next);
        if (next & 0x80000000u) {
            leave_frame(m);
            return m.go_on();
        }
    }
    if (m.uw(0) == 0xFFFF) {
        leave_frame(m);
        return m.go_on();
    }
    m.a(1) = m.u32(m.a(2));
    m.a(2) += 4;
    m.set(g::model_mesh, m.a(1));
    m.set(g::model_ops, m.a(2));
    if (scene::enabled()) scene::note_render_object(m.a(1), int16_t(m.fw(frame::kDetail)));
    glr::begin_object(m.a(1), m.a(2), true);

    // The camera's offsets, by the entry's vertex shift.
    m.set_w(0, m.u16(g::eye_offset));
    m.d(1) = alu68k::asr<4>(m.get(g::camera_y), 8);
    m.set_w(2, m.get(g::eye_offset_z));
    m.set_w(7, m.get(g::draw_entry_flags) & 0x0F);
    m.set_fw(frame::kVertexShift, m.d(7));
    if (m.uw(7)) {
        m.set_w(0, alu68k::asr<2>(m.d(0), m.d(7)));
        m.set_w(2, alu68k::asr<2>(m.d(2), m.d(7)));
        m.d(1) = alu68k::asr<4>(m.d(1), m.d(7));
    }
    m.set_fw(frame::kCamWordX, m.d(0));
    m.set_fw(frame::kCamWordY, m.d(1));
    m.set_fw(frame::kCamWordZ, m.d(2));
    m.w16(g::polygon_buffer, 0);
    m.a(3) = g::screen_vertices;
    m.a(2) = m.a(4) = g::view_matrix;
    m.set_w(0, m.get(g::object_eye_x) + m.fw(frame::kCamWordX));
    m.set_w(1, m.get(g::object_eye_z) + m.fw(frame::kCamWordZ));
    m.a(0) = m.fp(frame::kCountdown);
    m.set_fw(frame::kCountdown, m.u16(m.a(1)));
    m.a(1) += 6;

    // The height vector: the object's camera-relative height through the matrix's y column.
    const uint32_t y = m.fw(frame::kCamWordY);
    m.set_w(2, y);
    m.set_w(3, y);
    m.set_w(6, y);
    m.d(2) = alu68k::asr<4>(alu68k::muls_w(m.d(2), m.u16(m.a(4) + 14)), 8);
    m.a(5) = uint32_t(m.sw(2));
    m.d(3) = alu68k::asr<4>(alu68k::muls_w(m.d(3), m.u16(m.a(4) + 2)), 8);
    m.d(6) = alu68k::asr<4>(alu68k::muls_w(m.d(6), m.u16(m.a(4) + 8)), 8);
    m.set_fw(frame::kHeightX, m.d(3));
    m.set_fw(frame::kHeightY, m.d(6));
    m.set_fw(frame::kHeightZ, m.a(5));

    // The vertices, at least one.
    do {
        m.pass();
        flat_point(m);
        m.a(2) = m.a(4);
        flat_row(m, 2, m.d(3));
        flat_row(m, 2, m.d(6));
        flat_last_row(m, 2, m.a(5));
    } while (countdown(m));

    // The op list.
    m.set_fw(frame::kResult, 0);
    m.a(2) = m.get(g::model_ops);
    m.set_fw(frame::kListEnd, 0);
    while (m.fw(frame::kListEnd) == 0) {
        m.pass();
        m.set_w(0, model::next16(m));
        if (lp::op_fault(m.d(0))) break;
        if (!lp::is_op(m.d(0))) {
            // The condition; a met second threshold continues the test at the link.
            bool ends = false;
            for (;;) {
                m.pass();
                if (lp::always(m.d(0))) break;
                m.set_w(1, m.get(g::unit_shift));
                m.set_w(0, alu68k::asr<2>(m.d(0), m.d(1)));
                if (m.sw(0) >= d) {
                    m.a(2) += m.s16(m.a(2)) < 0 ? lp::kDistantSkipT2 : lp::kDistantSkipT2AndLink;
                    break;
                }
                m.set_w(0, model::next16(m));
                if (m.sw(0) < 0) {
                    ends = true;
                    break;
                }
                m.set_w(1, m.get(g::unit_shift));
                m.set_w(0, alu68k::asr<2>(m.d(0), m.d(1)));
                if (m.sw(0) < d) {
                    ends = true;
                    break;
                }
                m.a(2) = m.u32(m.a(2));
            }
            if (ends) break;
            m.set_w(0, model::next16(m));
            if (m.uw(0)) {
                m.set_w(7, model::next16(m));
                s32f6e_body(m);
            }
            m.set_w(0, model::next16(m));
        }
        m.set_w(1, m.d(0) & lp::kLastOp);
        if (m.uw(1)) m.set_fw(frame::kListEnd, m.fw(frame::kListEnd) + 1);
        m.set_w(0, lp::op_offset(m.d(0)));
        m.a(0) = g::op_jump_table;
        m.a(0) = m.u32(g::op_jump_table + m.uw(0));
        m.call(m.a(0));
        const uint32_t w = m.uw(0);
        m.set_nz<2>(w);
        if (w & 0x8000) {
            m.d(0) = 0;
            leave_frame(m);
            m.set_nzvc(0, 1, 0, 0);
            return;
        }
        m.set_fw(frame::kResult, m.fw(frame::kResult) | w);
    }
    m.set_w(0, m.fw(frame::kResult));
    leave_frame(m);
    m.set_nz<2>(m.d(0));
}

// The shared entry: nothing drawn while the camera is below the entry's limit.
void distant_entry(int32_t limit) {
    Emu m;
    if (m.get(g::camera_y) < limit) return m.go_on();
    enter_frame(m);
    distant_body(m);
}

// A ground model, unless the camera y long is below -$380000.
void entry_32d64() { distant_entry(kLimit32d64); }
// A ground model, unless the camera y long is below -$800000.
void entry_32d72() { distant_entry(kLimit32d72); }

}  // namespace

VORN_NATIVE_ASM(g::entry_32d64, entry_32d64, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::entry_32d72, entry_32d72, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::s32f6e, s32f6e, kVerifiable | kReturnsValue);

}  // namespace native::render
