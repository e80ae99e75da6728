// The visibility pass: refines the depth order of sorted_list around the last entry whose model
// carries the ordering flag. The entries close to it in the list and in space are each found in
// front of or behind its shape (a footprint and faces, or a list of planes, and a height), and
// that stretch of the list is rewritten: the entries behind, the reference, the entries in
// front. The pass works in the game's registers and its 34-byte frame as the game's routine
// does, and leaves every register as that routine leaves it.
#include <cstdint>
#include <utility>

#include "native/alu68k.h"
#include "native/emu.h"
#include "native/game.h"
#include "native/native.h"
#include "native/records.h"

namespace native {

namespace {

namespace g = game;
using alu68k::addr24;
using alu68k::muls_w;
using alu68k::sext;
using alu68k::sext_w;

// The pass's frame, below A6.
constexpr uint32_t kEntryX = 2, kEntryYLow = 4, kEntryY = 6, kEntryZ = 8, kEyeX = 12, kEyeZ = 16, kFacesLeft = 18,
                   kDescriptor = 22, kClosing = 24, kFirstVertex = 26, kRefCellX = 28, kRefCellZ = 30, kShift = 32;

// A cell difference (two bytes, or a byte and a frame word, subtracted as words) in units of
// 256 world units: the game swaps the halves and shifts right by 2.
uint32_t cell_term(uint32_t minuend, uint32_t subtrahend) {
    return alu68k::asr<4>(((minuend - subtrahend) & 0xFFFF) << 16, 2);
}

struct Pass {
    Emu m;                 // the registers, and the guard of the pass's walks over the list
    uint32_t ref = 0;      // the reference entry
    uint32_t ref_rec = 0;  // object_table + 512 x its slot bits
    int32_t h = 0;         // the eye height

    // ---- the game's position subroutines ----

    // Plain position of the entry at A1, cell bytes against the eye's cell.
    void h31b34() {
        const uint32_t e = addr24(m.a(1));
        const uint32_t s = m.d(1) & 15;
        m.d(1) &= 0xFFFF000F;
        const uint32_t cx = m.u8(g::camera_sector + 1), cz = m.u8(g::camera_sector + 3);
        m.d(2) = (uint32_t(m.s16(e + sort_entry::x)) << s) - cell_term(m.u8(e + sort_entry::cell_x), cx);
        m.d(3) = uint32_t(m.s16(e + sort_entry::y)) << s;
        m.d(4) = (uint32_t(m.s16(e + sort_entry::z)) << s) - cell_term(m.u8(e + sort_entry::cell_z), cz);
        for (int i = 5; i <= 7; ++i) m.d(i) = uint32_t(m.sw(i));
    }
    // The reference-cell term of a plain entry.
    void h31c28() {
        const uint32_t e = addr24(m.a(1));
        m.d(1) = cell_term(m.u8(e + sort_entry::cell_x), m.fw(kRefCellX));
        m.d(2) += m.d(1);
        m.d(1) = cell_term(m.u8(e + sort_entry::cell_z), m.fw(kRefCellZ));
        m.d(4) += m.d(1);
    }
    // Record position: the record at A2's x and z inside its cell and its height.
    void h31b22() {
        m.d(2) = uint32_t(m.s16(m.a(2) + obj::in_cell_x));
        m.d(3) = m.u32(m.a(2) + obj::height_rs);
        m.d(4) = uint32_t(m.s16(m.a(2) + obj::in_cell_z));
    }
    // The reference-cell term of the record at A2 + D1.w.
    void h31bfa() {
        m.a(2) += uint32_t(m.sw(1));
        const uint32_t r = addr24(m.a(2));
        m.d(1) = cell_term(m.u8(r + obj::cell_x + 1), m.fw(kRefCellX));
        m.d(2) += m.d(1);
        m.d(1) = cell_term(m.u8(r + obj::cell_z + 1), m.fw(kRefCellZ));
        m.d(4) += m.d(1);
    }
    // h31bfa for the object record of the entry at A1; A2 is kept.
    void h31bea() {
        const uint32_t saved = m.a(2);
        m.set_w(1, (m.u16(m.a(1)) << 1) & 0xFE00);
        m.a(2) = g::object_table;
        h31bfa();
        m.a(2) = saved;
    }
    // h31bfa for the mark slot of the entry at A1; A2 is kept.
    void h31bd8() {
        const uint32_t saved = m.a(2);
        m.set_w(1, (m.u16(m.a(1)) >> 3) & 0x1FE0);
        m.a(2) = g::mark_slots;
        h31bfa();
        m.a(2) = saved;
    }

    // The position of the entry at A1 by its flags, into D2..D4.
    void position() {
        const uint32_t flags = m.u16(m.a(1));
        m.set_w(1, flags);
        if (flags & 0x40) {
            m.a(2) = g::mark_slots + ((flags >> 3) & 0x1FE0);
            h31b22();
            h31bd8();
        } else if (flags & 0x10) {
            m.a(2) = g::object_table + sext<2>((flags << 1) & 0xFE00);
            h31b22();
            h31bea();
        } else {
            h31b34();
            h31c28();
        }
    }
    // The reference's own position: the record rule without the cell term, or h31b34 alone
    // (with A1 on the reference).
    void reference_position() {
        const uint32_t flags = m.u16(ref);
        m.set_w(1, flags);
        if (flags & 0x10) {
            m.set_w(1, (flags << 1) & 0xFE00);
            m.a(2) = g::object_table + uint32_t(m.sw(1));
            h31b22();
        } else {
            std::swap(m.a(0), m.a(1));
            h31b34();
            std::swap(m.a(0), m.a(1));
        }
    }

    // |D - P| of one axis against a bound; the register keeps the absolute difference.
    static bool beyond(uint32_t& reg, uint32_t other, uint32_t bound) {
        const int64_t diff = int64_t(int32_t(reg)) - int64_t(int32_t(other));
        reg = diff < 0 ? uint32_t(-diff) : uint32_t(diff);
        return (diff < 0 ? -diff : diff) > int64_t(int32_t(bound));
    }
    bool far_from(uint32_t px, uint32_t py, uint32_t pz, uint32_t bound) {
        return beyond(m.d(2), px, bound) || beyond(m.d(3), py, bound) || beyond(m.d(4), pz, bound);
    }

    // ---- the ordering flag of a model ----

    bool ordering_flag(uint32_t entry) {
        m.a(1) = entry;
        m.set_w(1, m.u16(entry));
        m.a(2) = m.u32(entry + sort_entry::object_template);
        m.d(7) = m.u32(m.a(2) + 4);
        const uint32_t model = m.d(7);
        if (int32_t(model) <= 0) return false;
        m.a(0) = model;
        const uint32_t w0 = m.u16(model);
        if (w0 & 0x8000) {
            m.set_w(7, w0);
        } else {
            m.d(7) = model & 0xFFFF4000;
            m.set_w(7, m.u16(model + ((w0 & 0x4000) ? 2 : 4)));
        }
        if (m.uw(7) == 0xFFFF) return false;
        const uint32_t detail = m.d(7) & 0x0FFF;
        const uint32_t flag = m.u8(model + detail + 7) & 0x10;
        m.set_w(7, (detail & 0x0F00) | flag);
        return flag != 0;
    }

    // ---- classification ----

    enum Verdict { kFront, kBehind };

    Verdict height_test(uint32_t top_flagged) {
        m.d(0) = (top_flagged & 0x7FFFFFFF) + m.u32(ref_rec + obj::height_rs);
        m.a(2) = g::object_table;
        m.d(1) = uint32_t(h);
        return h <= int32_t(m.d(0)) ? kBehind : kFront;
    }

    void store_position() {
        m.set_fw(kEntryX, m.d(2));
        m.set_fl(kEntryY, m.d(3));
        m.set_fw(kEntryZ, m.d(4));
    }

    // A record-backed entry: position words from the record and its cell term, with the
    // offset word pushed around the cell-term routine.
    void record_position(uint32_t table, uint32_t offset, bool mark) {
        m.a(3) = table;
        m.set_w(1, offset);
        const uint32_t rec = addr24(table + sext<2>(offset));
        m.set_w(2, m.u16(rec + obj::in_cell_x));
        m.d(3) = m.u32(rec + obj::height_rs);
        m.set_w(4, m.u16(rec + obj::in_cell_z));
        m.push16(m.d(1));
        if (mark) h31bd8();
        else h31bea();
        m.set_w(1, m.pop16());
        store_position();
    }

    Verdict classify() {
        const uint32_t e = addr24(m.a(1));
        const uint32_t flags = m.u16(e);
        m.set_w(1, flags);
        if (flags & 0x40) {
            record_position(g::mark_slots, alu68k::asr<2>(flags & 0xFF00, 3), true);
            m.a(4) = m.u32(ref + sort_entry::object_template);
            m.a(4) = m.u32(m.a(4) + 16);
            m.d(0) = m.u32(m.a(4) + 2);
            // A mark slot has no record height of its own here: its top is measured from the
            // reference object's base, as the object path measures it.
            if (int32_t(m.d(0)) < 0) return height_test(m.d(0));
        } else if (flags & 0x10) {
            const uint32_t offset = (flags << 1) & 0xFE00;
            record_position(g::object_table, offset, false);
            const uint32_t rec = addr24(g::object_table + sext<2>(offset));
            m.set_b(0, m.u8(rec + obj::flags4) & 0xC0);
            if (m.ub(0)) {
                m.a(4) = m.u32(ref + sort_entry::object_template);
                m.a(4) = m.u32(m.a(4) + 16);
                m.d(0) = m.u32(m.a(4) + 2);
                if (int32_t(m.d(0)) < 0) return height_test(m.d(0));
                m.set(g::game_error, 34);
                m.call(g::error_wait_2f216);
                return kFront;
            }
        } else {
            h31b34();
            h31c28();
            store_position();
        }
        m.a(4) = m.u32(ref + sort_entry::object_template);
        m.a(4) = m.u32(m.a(4) + 16);
        const uint32_t v = addr24(m.a(4));
        m.a(4) += 2;
        m.set_w(0, m.u16(v));
        return (m.d(0) & 0x8000) ? shape_form(v) : plane_form(v);
    }

    // Vertex i of the reference model: word k (0 x, 1 y, 2 z).
    uint32_t vtx(uint32_t rr, uint32_t i, int k) { return m.u16(rr + obj::model_state + sext<2>(i) + 2 * uint32_t(k)); }

    Verdict shape_form(uint32_t v) {
        const uint32_t rr = ref_rec;
        m.set_w(0, m.u16(v) & 0x3FFF);
        m.set_fw(kFacesLeft, m.d(0));
        m.set_fl(kDescriptor, m.u32(v + 2));
        m.a(4) = v + 6;
        m.a(4) = m.u32(m.a(4));
        m.set_w(1, (m.u16(ref) << 1) & 0xFE00);
        m.a(2) = rr;
        m.d(1) = uint32_t(h);
        const uint32_t sr = m.u8(rr + obj::shots_shift) & 15;
        m.set_fw(kShift, sr);
        m.set_w(3, sr);
        m.set_w(0, alu68k::asr<2>(vtx(rr, m.u16(m.a(4)), 1), sr));
        if (!(m.sw(1) < m.sw(0))) {
            if (footprint_holds_eye(v, rr, sr)) return kBehind;
        }
        return faces(v, rr, sr);
    }

    // True when every edge of one footprint polygon has the eye inside.
    bool footprint_holds_eye(uint32_t v, uint32_t rr, uint32_t sr) {
        Emu walk;  // the footprint walk keeps a guard of its own
        for (;;) {
            walk.pass();
            const uint32_t f = m.u16(m.a(4));
            m.set_fw(kClosing, 0);
            m.set_fw(kFirstVertex, f);
            if (f & 0x8000) return false;
            bool passed_over = false;
            while (!passed_over) {
                walk.pass();
                const uint32_t word = m.u16(m.a(4));
                m.a(4) += 2;
                const bool closing = (word & 0x8000) != 0;
                uint32_t p, q;
                if (closing) {
                    m.set_fw(kClosing, 1);
                    p = word & 0x0FFF;
                    q = f;
                } else {
                    p = word;
                    q = m.u16(m.a(4)) & 0xFFF;
                }
                m.set_w(0, p + obj::model_state);
                m.set_w(1, q + obj::model_state);
                m.a(5) = rr + obj::model_state + sext<2>(p);
                m.d(5) = sext<2>(vtx(rr, q, 0));
                m.d(6) = sext<2>(vtx(rr, q, 1));
                m.d(7) = sext<2>(vtx(rr, q, 2));
                m.set_w(5, m.d(5) - vtx(rr, p, 0));
                m.set_w(7, m.d(7) - vtx(rr, p, 2));
                m.set_w(3, 0xFF00);
                const uint32_t dx = m.d(5), dz = m.d(7);
                m.d(7) = alu68k::asr<4>(0u - muls_w(dx, m.d(3)), 6);
                m.d(5) = alu68k::asr<4>(muls_w(dz, m.d(3)), 6);
                // The eye is taken without the cell term here.
                m.d(2) = alu68k::asr<4>(sext<2>(vtx(rr, p, 0)), sr);
                m.set_w(2, m.d(2) + m.u16(rr + obj::in_cell_x) + m.u16(g::eye_offset));
                m.set_w(2, 0u - m.d(2));
                m.d(3) = alu68k::asr<4>(sext<2>(vtx(rr, p, 1)), sr) + m.u32(rr + obj::height_rs) +
                         m.get(g::eye_offset_vertical);
                m.set_w(3, 0u - m.d(3));
                m.d(4) = alu68k::asr<4>(sext<2>(vtx(rr, p, 2)), sr);
                m.set_w(4, m.d(4) + m.u16(rr + obj::in_cell_z) + m.get(g::eye_offset_z));
                m.set_w(4, 0u - m.d(4));
                m.set_w(0, sr);
                m.d(5) = muls_w(m.d(2), m.d(5));
                m.d(7) = muls_w(m.d(7), m.d(4)) + m.d(5);
                if (int32_t(m.d(7)) < 0) {
                    if (closing) {
                        m.a(4) = v + 6;
                        return true;
                    }
                    continue;
                }
                // This polygon does not hold the eye: pass over the rest of it.
                if (!closing) {
                    do {
                        walk.pass();
                        m.set_w(0, m.u16(m.a(4)));
                        m.a(4) += 2;
                    } while (!(m.d(0) & 0x8000));
                }
                passed_over = true;
            }
        }
    }

    Verdict faces(uint32_t v, uint32_t rr, uint32_t sr) {
        m.a(4) = v + 10;
        const uint32_t ex = m.fw(kEntryX), ey = m.fl(kEntryY), ez = m.fw(kEntryZ);
        const uint32_t eye_x = m.fl(kEyeX), eye_z = m.fl(kEyeZ);
        for (;;) {
            const uint32_t face = m.u32(m.a(4));
            m.a(4) += 4;
            m.a(2) = face;
            const uint32_t fa = m.u16(face + 2), fb = m.u16(face + 4), fc = m.u16(face + 6) & 0xFFF;
            m.set_w(1, fc + obj::model_state);
            m.a(2) = rr;
            m.a(5) = rr + obj::model_state + sext<2>(fa);
            const uint32_t ax = vtx(rr, fa, 0), ay = vtx(rr, fa, 1), az = vtx(rr, fa, 2);
            const uint32_t ux = vtx(rr, fb, 0) - ax, uy = vtx(rr, fb, 1) - ay, uz = vtx(rr, fb, 2) - az;
            const uint32_t vx = vtx(rr, fc, 0) - ax, vy = vtx(rr, fc, 1) - ay, vz = vtx(rr, fc, 2) - az;
            const uint32_t nx = alu68k::asr<4>(muls_w(uy, vz) - muls_w(uz, vy), 6);
            const uint32_t ny = alu68k::asr<4>(muls_w(uz, vx) - muls_w(ux, vz), 6);
            const uint32_t nz = alu68k::asr<4>(muls_w(ux, vy) - muls_w(uy, vx), 6);
            m.d(5) = nx;
            m.d(0) = ny;
            m.set_w(6, ny);
            m.d(7) = nz;
            m.set_w(0, sr);
            const uint32_t apx = alu68k::asr<2>(ax, sr) + m.u16(rr + obj::in_cell_x);
            const uint32_t apy = alu68k::asr<4>(sext<2>(ay), sr) + m.u32(rr + obj::height_rs);
            const uint32_t apz = alu68k::asr<2>(az, sr) + m.u16(rr + obj::in_cell_z);
            m.d(2) = muls_w(nx, ex - apx);
            m.d(3) = muls_w(ny, ey - apy);
            m.d(4) = muls_w(nz, ez - apz);
            m.d(4) = m.d(1) = m.d(2) + m.d(3) + m.d(4);
            const int32_t e = int32_t(m.d(1));
            m.d(2) = muls_w(nx, eye_x - sext<2>(apx));
            m.d(3) = muls_w(ny, uint32_t(h) - apy);
            m.d(4) = muls_w(nz, eye_z - sext<2>(apz));
            m.d(4) = m.d(2) + m.d(3) + m.d(4);
            const int32_t vis = int32_t(m.d(4));
            if (vis >= 0 && e >= 0) return kFront;
            if (vis >= 0 && e < 0 && int32_t(m.fl(kDescriptor)) < 0) {
                // Edge test: the face's lower edge against the entry.
                m.a(2) = face;
                m.a(2) = rr;
                m.a(5) = rr + obj::model_state + sext<2>(fa);
                m.d(4) = alu68k::asr<4>(muls_w(uz, ay), 6);
                m.set_w(5, m.d(4));
                m.d(7) = alu68k::asr<4>(muls_w(0u - ay, ux), 6);
                m.d(2) = muls_w(m.d(4), ex - apx);
                m.d(4) = m.d(2) + muls_w(m.d(7), ez - apz);
                if (int32_t(m.d(4)) >= 0) return kFront;
            }
            const uint32_t left = m.fw(kFacesLeft) - 1;
            m.set_fw(kFacesLeft, left);
            if (sext_w(left) < 0) return kBehind;
        }
    }

    Verdict plane_form(uint32_t v) {
        m.d(1) = 0;
        std::swap(m.a(0), m.a(1));
        h31b34();
        std::swap(m.a(0), m.a(1));
        const uint32_t fx = m.d(2), fz = m.d(4);
        m.a(3) = sext<2>(fx);
        m.a(5) = sext<2>(fz);
        m.a(4) = v + 6;
        m.a(2) = m.u32(m.a(4));
        const uint32_t ex = m.fw(kEntryX), ey = m.fw(kEntryYLow), ez = m.fw(kEntryZ);
        const uint32_t eye_x = m.fl(kEyeX), eye_z = m.fl(kEyeZ);
        for (;;) {
            const uint32_t it = addr24(m.a(2));
            m.d(2) = sext<2>(m.u16(it));
            m.d(3) = sext<2>(m.u16(it + 2));
            m.d(4) = sext<2>(m.u16(it + 4));
            m.d(5) = sext<2>(m.u16(it + 6));
            m.d(6) = sext<2>(m.u16(it + 8));
            m.d(7) = sext<2>(m.u16(it + 10));
            const uint32_t px = (m.d(2) + fx) & 0xFFFF, pz = (m.d(4) + fz) & 0xFFFF;
            m.d(2) = muls_w(m.d(5), ex - px);
            m.d(3) = muls_w(m.d(6), ey);
            m.d(4) = muls_w(m.d(7), ez - pz);
            m.d(4) = m.d(1) = m.d(2) + m.d(3) + m.d(4);
            const int32_t e = int32_t(m.d(1));
            m.d(2) = muls_w(m.d(5), eye_x - sext<2>(px));
            m.d(3) = muls_w(m.d(6), uint32_t(h));
            m.d(4) = muls_w(m.d(7), eye_z - sext<2>(pz));
            m.d(4) = m.d(2) + m.d(3) + m.d(4);
            if (int32_t(m.d(4)) >= 0 && e >= 0) return kFront;
            m.a(2) += 12;
            m.set_w(0, m.d(0) - 1);
            if (m.uw(0) == 0xFFFF) return kBehind;
        }
    }

    // ---- the rewrite ----

    void copy24(uint32_t from, uint32_t to) {
        for (int i = 0; i < 6; ++i) m.d(i) = m.u32(from + 4 * uint32_t(i));
        for (int i = 0; i < 6; ++i) m.w32(addr24(to + 4 * uint32_t(i)), m.d(i));
    }

    void rewrite(uint32_t first, uint32_t r) {
        const uint32_t scratch = g::screen_vertices;
        m.set_w(6, m.d(7));
        m.a(0) = g::sorted_list;
        m.a(1) = scratch;
        m.set_w(0, first);
        m.set_w(1, 8 * first);
        m.set_w(0, sort_entry::kSize * first);
        m.a(0) = m.a(2) = g::sorted_list + uint32_t(m.sw(0));
        m.a(3) = scratch;
        // The stretch to the scratch copy.
        do {
            copy24(m.a(0), m.a(3));
            m.a(0) += sort_entry::kSize;
            m.a(3) += sort_entry::kSize;
        } while (alu68k::dbf(m, 7));
        // The entries behind, in their order, marked as taken.
        m.set_w(7, m.d(6));
        m.a(3) = scratch;
        do {
            if (m.s16(m.a(3)) >= 0) {
                m.set_w(0, m.u16(m.a(3) + sort_entry::object_template) & 0xC000);
                if (m.uw(0) == 0xC000) {
                    m.w16(addr24(m.a(3) + sort_entry::object_template),
                          m.u16(m.a(3) + sort_entry::object_template) & 0x0FFF);
                    copy24(m.a(3), m.a(2));
                    m.a(2) += sort_entry::kSize;
                    m.w16(addr24(m.a(3)), 0xFFFF);
                }
            }
            m.a(3) += sort_entry::kSize;
        } while (alu68k::dbf(m, 7));
        // The reference.
        m.set_w(0, r);
        m.set_w(1, 8 * (r - first));
        m.set_w(0, sort_entry::kSize * (r - first));
        copy24(scratch + uint32_t(m.sw(0)), m.a(2));
        m.a(2) += sort_entry::kSize;
        // The entries in front.
        m.set_w(7, m.d(6));
        m.a(1) = scratch;
        do {
            if (m.s16(m.a(1)) >= 0) {
                m.set_w(0, m.u16(m.a(1) + sort_entry::object_template) & 0xC000);
                if (m.uw(0) == 0x8000) {
                    m.w16(addr24(m.a(1) + sort_entry::object_template),
                          m.u16(m.a(1) + sort_entry::object_template) & 0x0FFF);
                    copy24(m.a(1), m.a(2));
                    m.a(2) += sort_entry::kSize;
                }
            }
            m.a(1) += sort_entry::kSize;
        } while (alu68k::dbf(m, 7));
        m.a(0) = m.a(2);
    }

    // ---- the pass ----

    void run() {
        // 2. Count the entries.
        m.d(5) = 0xFFFFFFFF;
        m.a(1) = g::sorted_list;
        while (!(m.u8(m.a(1)) & 0x80)) {
            m.pass();
            m.set_w(5, m.d(5) + 1);
            m.a(1) += sort_entry::kSize;
        }
        if (m.sw(5) < 1) return;
        // 3. The reference: the last entry whose model has the ordering flag.
        for (;;) {
            const uint32_t e = g::sorted_list + sort_entry::kSize * m.uw(5);
            if (ordering_flag(e)) break;
            m.set_w(5, m.d(5) - 1);
            if (m.sw(5) < 0) {
                m.a(1) = g::sorted_list;
                return;
            }
        }
        const uint32_t r = m.uw(5);
        ref = g::sorted_list + sort_entry::kSize * r;
        m.set(g::vis_reference, uint16_t(r));
        // 4. The reference cell.
        m.a(0) = ref;
        const uint32_t rflags = m.u16(ref);
        ref_rec = addr24(obj::record((rflags >> 8) & 0x7F));
        if (rflags & 0x10) {
            m.set_w(1, (rflags << 1) & 0xFE00);
            const uint32_t rec = addr24(g::object_table + uint32_t(m.sw(1)));
            m.set_w(1, m.u8(rec + obj::cell_x + 1));
            m.set_fw(kRefCellX, m.d(1));
            m.set_w(1, m.u8(rec + obj::cell_z + 1));
            m.set_fw(kRefCellZ, m.d(1));
        } else {
            m.set_w(1, m.u8(ref + sort_entry::cell_x));
            m.set_fw(kRefCellX, m.d(1));
            m.set_fw(kRefCellZ, m.u8(ref + sort_entry::cell_z));
        }
        // 5. The eye, relative to the reference cell.
        m.d(2) = sext<2>(0u - m.u16(g::eye_offset));
        m.d(4) = sext<2>(0u - m.get(g::eye_offset_z));
        m.call(g::view_offset_31c50);
        m.set_fl(kEyeX, m.d(2));
        m.set_fl(kEyeZ, m.d(4));
        h = int32_t(0u - m.get(g::eye_offset_vertical));
        // 6. The reference's position.
        reference_position();
        m.d(7) = 0xC00;
        m.a(3) = m.d(2);
        m.a(4) = m.d(3);
        m.a(5) = m.d(4);
        // 7. The stretch starts where an earlier entry stands more than 3072 away.
        m.a(1) = ref;
        while (m.uw(5) != 0) {
            m.set_w(5, m.d(5) - 1);
            m.a(1) -= sort_entry::kSize;
            position();
            if (far_from(m.a(3), m.a(4), m.a(5), m.d(7))) {
                m.a(1) += sort_entry::kSize;
                m.set_w(5, m.d(5) + 1);
                break;
            }
        }
        const uint32_t first = m.uw(5);
        m.set(g::vis_first, int16_t(first));
        m.set(g::vis_count, 0xFFFF);
        // 8. Classification walk.
        m.a(1) = g::sorted_list + sort_entry::kSize * first;
        for (uint32_t k = first;; ++k) {
            m.pass();
            m.d(1) = m.a(1);
            if (m.u8(m.a(1)) & 0x80) break;
            if (k > r) {
                reference_position();
                m.d(5) = m.d(2), m.d(6) = m.d(3), m.d(7) = m.d(4);
                position();
                m.d(0) = 0xA00;
                if (far_from(m.d(5), m.d(6), m.d(7), m.d(0))) break;
            }
            if (k != r) {
                const Verdict verdict = classify();
                const uint32_t e = addr24(m.a(1));
                m.set16(e + sort_entry::object_template, verdict == kBehind ? 0xC000 : 0x8000);
            }
            m.set(g::vis_count, uint16_t(m.get(g::vis_count) + 1));
            m.a(1) += sort_entry::kSize;
        }
        // 9. Rewrite: behind, the reference, in front.
        m.set_w(7, m.get(g::vis_count));
        if (m.sw(7) < 1 || m.get(g::vis_first) < 0) return;
        rewrite(first, r);
    }
};

// The visibility pass over sorted_list, in its 34-byte frame.
void visibility_31494() {
    Pass p;
    Emu& m = p.m;
    // LINK A6,#-34
    m.push32(m.a(6));
    m.a(6) = m.a(7);
    m.a(7) -= 34;
    p.run();
    // UNLK A6
    m.a(7) = m.a(6);
    m.a(6) = m.pop32();
}

}  // namespace

VORN_NATIVE_ASM(g::visibility_31494, visibility_31494, kVerifiable | kReturnsValue);

}  // namespace native
