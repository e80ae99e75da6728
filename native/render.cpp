// The object renderer of near objects: the per-object frame, the detail chain, the culls, the
// mesh header, the hand-over to the vertex stage (native/render_vertices.cpp) and the walk over
// the list program that dispatches every op to its handler, behind the three draw routines.
//
// Everything runs on the emulated registers and game memory as the game's routines do; the frame
// lives on the emulated stack below A6, and every exit removes it.
#include "native/render.h"

#include <cstdint>

#include "native/alu68k.h"
#include "native/emu.h"
#include "native/game.h"
#include "native/list_program.h"
#include "native/model_ops.h"
#include "native/native.h"
#include "native/records.h"
#include "native/render_faces.h"
#include "remaster/glr.h"
#include "remaster/scene.h"

namespace native::render {

namespace {

namespace g = native::game;
using alu68k::sext;
namespace lp = native::list_program;

// ---- the body ----

enum class Exit { Nothing, Hidden, Drawn };

void finish(Emu& m, Exit e) {
    leave_frame(m);
    switch (e) {
    case Exit::Nothing: m.go_on(); break;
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
void op_list(Emu& m) {
    m.set_fw(frame::kListEnd, 0);
    const int32_t d = m.fsw(frame::kDetail);
    while (m.fw(frame::kListEnd) == 0) {
        m.pass();
        m.set_w(0, model::next16(m));
        if (lp::is_op(m.d(0))) {
            if (lp::op_fault(m.d(0))) {
                m.set(g::game_error, 0xFFFF);
                m.call(g::error_wait_2f216);
                return;
            }
        } else {
            if (!lp::always(m.d(0))) {
                m.set_w(1, m.get(g::unit_shift));
                m.set_w(0, alu68k::asr<2>(m.d(0), m.d(1)));
                if (m.sw(0) < d) {
                    m.set_w(0, model::next16(m));
                    if (m.sw(0) < 0) return;
                    m.set_w(1, m.get(g::unit_shift));
                    m.set_w(0, alu68k::asr<2>(m.d(0), m.d(1)));
                    if (m.sw(0) < d) return;
                } else {
                    const uint32_t t2 = model::next16(m);
                    if (alu68k::sext_w(t2) >= 0) return;
                }
            }
            m.set_w(0, model::next16(m));
            if (m.sw(0) > 0) {
                m.set_w(7, model::next16(m));
                s328ea_body(m);
            }
            m.set_w(0, model::next16(m));
        }
        m.set_w(1, m.d(0) & lp::kLastOp);
        if (m.uw(1)) m.set_fw(frame::kListEnd, m.fw(frame::kListEnd) + 1);
        // Dispatch through the game's table.
        m.set_w(0, lp::op_offset(m.d(0)));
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
bool node_test(Emu& m) {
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
bool walk(Emu& m) {
    m.w32(g::draw_state, 0x000FFFFF);
    m.w32(g::draw_state + 4, 0);
    m.a(5) = m.get(g::model_ops);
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
void body(Emu& m) {
    // Detail distance.
    detail_distance(m, 1);
    const int32_t d = m.sw(1);
    m.a(2) = m.get(g::model_ops);
    m.set_fl(frame::kBase, m.a(0));
    m.set_w(3, m.get(g::unit_shift));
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
        if (m.get(g::scene_near)) return finish(m, Exit::Hidden);
    } else if (m.get(g::altitude_scale) > 127) {
        if (m.get(g::scene_near) == 0) return finish(m, Exit::Hidden);
    } else if (m.get(g::scene_near) == 0) {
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
            m.set_w(4, m.get(g::frame_word) & 1);
            if (!(m.d(4) & 1)) return finish(m, Exit::Nothing);
        }
    }
    m.set_fw(frame::kCentreTest, m.d(7));
    // The mesh and the list program.
    m.set_w(0, s & 0x0FFF);
    m.a(3) = m.fl(frame::kBase);
    m.a(1) = m.a(3) + uint32_t(m.sw(0));
    m.set(g::model_mesh, m.a(1));
    m.set(g::model_ops, m.a(2));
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
    m.set_w(3, m.get(g::unit_shift));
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
        m.set_w(3, m.get(g::unit_shift));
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
    m.set_w(3, m.d(3) + m.get(g::unit_shift));
    m.set_fw(frame::kVertexShift, m.d(3));
    // Mesh flags, and the game's own test of some meshes close to the ground.
    const uint32_t hb4 = m.u8(m.a(1));
    m.set_b(6, hb4);
    m.a(1) += 1;
    m.w8(m.fp(frame::kMeshFlags), hb4);
    if (m.get(g::eye_offset_vertical) >= -319 && m.get(g::light_cone_off) == 0) {
        m.set_b(6, hb4 & 0x42);
        if ((hb4 & 0x42) == 0x42) {
            bool skip = false;
            if (m.get(g::draw_result) > 0) {
                m.set_b(0, m.get(g::draw_entry_counter) & 3);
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
    const uint32_t ef = m.get(g::draw_entry_flags);
    if (!(ef & 0x40) && (ef & 0x10)) {
        m.a(0) = obj::current_record(m);
        m.set_w(0, m.u16(m.a(0) + obj::flags01) & obj::kRecordStepW);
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
void run(Emu& m, uint32_t entry_flags) {
    enter_frame(m);
    m.set_fw(frame::kEntryFlags, entry_flags);
    body(m);
}

// Draws the object unconditionally.
void entry_31d64() {
    Emu m;
    run(m, 0);
}

// Draws the object only while the camera y long is below -$280000.
void entry_31c8c() {
    Emu m;
    if (m.get(g::camera_y) < -0x280000) run(m, 0);
    else m.go_on();
}

// Draws the object after the game's tests of the viewed object: through the fixed matrix for
// view kinds 3..9, else from the template's second detail chain when the game's switches allow.
void entry_31c9c() {
    Emu m;
    if (m.get(g::draw_entry_flags) & 0x40) return m.go_on();
    if (m.get(g::outside_view)) return run(m, 0);
    m.set_w(0, m.get(g::current_object_offset));
    if (m.sw(0) != m.get(g::view_object_offset)) return run(m, 0);
    const uint32_t kind = m.get(g::overlay_off);  // the byte here is the kind of the viewed object's view
    m.set_b(0, kind);
    if (kind >= 3 && kind <= 9) return run(m, 1);
    m.d(0) = m.get(g::model_lod2);  // the template's second detail chain
    if (m.d(0) == m.get(g::model_ops)) return run(m, 0);
    m.set(g::model_ops, m.d(0));
    if (m.get(g::cockpit_entered)) return run(m, 0);   // the game's switch to the first chain
    const uint32_t b63 = m.get(g::heading_indicator);  // the game's selector of the eye test
    m.set_b(1, b63);
    if (b63 != 0) {
        if (m.sb(1) > 2) return run(m, 0);
        m.set_w(5, m.get(g::unit_shift));
        m.d(3) = alu68k::asr<4>(m.get(g::eye_offset_vertical), m.d(5));
        if (int32_t(m.d(3)) >= -32) return run(m, 0);
    }
    // Past the second chain's first entry.
    m.a(2) = m.get(g::model_ops);
    m.set_w(0, m.u16(m.a(2)));
    m.a(2) += 2;
    const uint32_t e = m.uw(0);
    if (e & 0x8000) {
        if (e == 0xFFFF) return m.go_on();
        m.set(g::model_ops, m.get(g::model_ops) + 4);
    } else {
        m.set_w(0, e & 0x4000);
        if (e & 0x4000) {
            m.set(g::model_ops, m.get(g::model_ops) + 6);
        } else {
            m.set_w(0, m.u16(m.a(2)));
            if (m.d(0) & 0x8000) return m.go_on();
            m.d(0) = uint32_t(m.sw(0));
            m.set(g::model_ops, m.get(g::model_ops) + m.d(0));
        }
    }
    run(m, 0);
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

void store_model_ops(Emu& m, uint32_t value) { m.set(g::model_ops, value); }
void store_zero_word(Emu& m, uint32_t addr) { m.w16(addr, 0); }

void detail_distance(Emu& m, int reg) {
    m.set_w(reg, m.get(g::object_eye_range));
    m.set_fw(frame::kRange, m.d(reg));
    if (m.get(g::height_scale_off) == 0) {
        const uint32_t w = uint32_t(m.get(g::altitude_scale));
        m.d(3) = (w & 0x80000000u) ? w << 8 : w << 1;
        m.d(reg) = alu68k::asr<4>(alu68k::mulu_w(m.d(reg), m.d(3)), 8);
    }
    if (m.machine().full_detail) m.set_w(reg, 0);
    m.set_fw(frame::kDetail, m.d(reg));
}

VORN_NATIVE_ASM(g::entry_31c8c, entry_31c8c, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::entry_31c9c, entry_31c9c, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::entry_31d64, entry_31d64, kVerifiable | kReturnsValue);

}  // namespace native::render
