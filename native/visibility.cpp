// The visibility pass: refines the depth order of sorted_list around the last entry whose model
// carries the ordering flag. The entries close to it in the list and in space are each found in
// front of or behind its shape (a footprint and faces, or a list of planes, and a height), and
// that stretch of the list is rewritten: the entries behind, the reference, the entries in
// front. The pass works in the game's registers and its 34-byte frame as the game's routine
// does, and leaves every register as that routine leaves it.
#include <cstdint>
#include <utility>

#include "native/alu68k.h"
#include "native/stops.h"
#include "native/game.h"
#include "native/gmem.h"
#include "native/native.h"
#include "native/records.h"

namespace native {

namespace {

namespace g = game;
using alu68k::muls_w;
using alu68k::put;
using alu68k::sext;
using alu68k::sext_w;
using namespace gmem;

constexpr uint32_t kEntry = 24;
constexpr uint32_t kVertices = obj::model_state;  // +164: the reference's model vertices

m68k::Cpu& cpu() { return g_machine->cpu; }
uint32_t ad(uint32_t a) { return a & 0xFFFFFF; }

// A cell difference (two bytes, or a byte and a frame word, subtracted as words) in units of
// 256 world units: the game swaps the halves and shifts right by 2.
uint32_t cell_term(uint32_t minuend, uint32_t subtrahend) {
    return alu68k::asr<4>(((minuend - subtrahend) & 0xFFFF) << 16, 2);
}

struct Pass {
    m68k::Cpu& c = cpu();
    uint32_t& d(int i) { return c.d[i]; }
    uint32_t& a(int i) { return c.a[i]; }
    uint32_t fr(int32_t off) const { return ad(c.a[6] - uint32_t(off)); }

    uint32_t ref = 0;       // the reference entry
    uint32_t ref_rec = 0;   // object_table + 512 x its slot bits
    int32_t h = 0;          // the eye height

    // ---- the game's position subroutines ----

    // Plain position of the entry at A1, cell bytes against the eye's cell.
    void h31b34() {
        const uint32_t e = ad(a(1));
        const uint32_t s = d(1) & 15;
        d(1) &= 0xFFFF000F;
        const uint32_t cx = rd8(g::camera_sector + 1), cz = rd8(g::camera_sector + 3);
        d(2) = (sext<2>(u16(e + 6)) << s) - cell_term(u8(e + 14), cx);
        d(3) = sext<2>(u16(e + 8)) << s;
        d(4) = (sext<2>(u16(e + 10)) << s) - cell_term(u8(e + 15), cz);
        for (int i = 5; i <= 7; ++i) d(i) = sext<2>(d(i));
    }
    // The reference-cell term of a plain entry.
    void h31c28() {
        const uint32_t e = ad(a(1));
        d(1) = cell_term(u8(e + 14), u16(fr(28)));
        d(2) += d(1);
        d(1) = cell_term(u8(e + 15), u16(fr(30)));
        d(4) += d(1);
    }
    void h31b22() {
        d(2) = sext<2>(u16(a(2) + 12));
        d(3) = u32(a(2) + 16);
        d(4) = sext<2>(u16(a(2) + 14));
    }
    // The reference-cell term of the record at A2 + D1.w.
    void h31bfa() {
        a(2) += sext<2>(d(1));
        const uint32_t r = ad(a(2));
        d(1) = cell_term(u8(r + 7), u16(fr(28)));
        d(2) += d(1);
        d(1) = cell_term(u8(r + 9), u16(fr(30)));
        d(4) += d(1);
    }
    void h31bea() {
        const uint32_t saved = a(2);
        d(1) = put<2>(d(1), (u16(a(1)) << 1) & 0xFE00);
        a(2) = g::object_table;
        h31bfa();
        a(2) = saved;
    }
    void h31bd8() {
        const uint32_t saved = a(2);
        d(1) = put<2>(d(1), (u16(a(1)) >> 3) & 0x1FE0);
        a(2) = g::mark_slots;
        h31bfa();
        a(2) = saved;
    }

    // The position of the entry at A1 by its flags, into D2..D4.
    void position() {
        const uint32_t flags = u16(a(1));
        d(1) = put<2>(d(1), flags);
        if (flags & 0x40) {
            a(2) = g::mark_slots + ((flags >> 3) & 0x1FE0);
            h31b22();
            h31bd8();
        } else if (flags & 0x10) {
            a(2) = g::object_table + sext<2>((flags << 1) & 0xFE00);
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
        const uint32_t flags = u16(ref);
        d(1) = put<2>(d(1), flags);
        if (flags & 0x10) {
            d(1) = put<2>(d(1), (flags << 1) & 0xFE00);
            a(2) = g::object_table + sext<2>(d(1));
            h31b22();
        } else {
            std::swap(a(0), a(1));
            h31b34();
            std::swap(a(0), a(1));
        }
    }

    // |D - P| of one axis against a bound; the register keeps the absolute difference.
    static bool beyond(uint32_t& reg, uint32_t other, uint32_t bound) {
        const int64_t diff = int64_t(int32_t(reg)) - int64_t(int32_t(other));
        reg = diff < 0 ? uint32_t(-diff) : uint32_t(diff);
        return (diff < 0 ? -diff : diff) > int64_t(int32_t(bound));
    }
    bool far_from(uint32_t px, uint32_t py, uint32_t pz, uint32_t bound) {
        return beyond(d(2), px, bound) || beyond(d(3), py, bound) || beyond(d(4), pz, bound);
    }

    // ---- the ordering flag of a model ----

    bool ordering_flag(uint32_t entry) {
        a(1) = entry;
        d(1) = put<2>(d(1), u16(entry));
        a(2) = u32(entry + 2);
        d(7) = u32(a(2) + 4);
        const uint32_t model = d(7);
        if (int32_t(model) <= 0) return false;
        a(0) = model;
        const uint32_t w0 = u16(model);
        if (w0 & 0x8000) {
            d(7) = put<2>(d(7), w0);
        } else {
            d(7) = model & 0xFFFF4000;
            d(7) = put<2>(d(7), u16(model + ((w0 & 0x4000) ? 2 : 4)));
        }
        if ((d(7) & 0xFFFF) == 0xFFFF) return false;
        const uint32_t detail = d(7) & 0x0FFF;
        const uint32_t flag = u8(model + detail + 7) & 0x10;
        d(7) = put<2>(d(7), (detail & 0x0F00) | flag);
        return flag != 0;
    }

    // ---- classification ----

    enum Verdict { kFront, kBehind };

    Verdict height_test(uint32_t top_flagged) {
        d(0) = (top_flagged & 0x7FFFFFFF) + u32(ref_rec + obj::height_rs);
        a(2) = g::object_table;
        d(1) = uint32_t(h);
        return h <= int32_t(d(0)) ? kBehind : kFront;
    }

    uint32_t descriptor() { return u32(u32(ref + 2) + 16); }

    void store_position() {
        w16(fr(2), d(2));
        w32(fr(6), d(3));
        w16(fr(8), d(4));
    }

    // A record-backed entry: position words from the record and its cell term, with the
    // offset word pushed around the cell-term routine.
    void record_position(uint32_t table, uint32_t offset, bool mark) {
        a(3) = table;
        d(1) = put<2>(d(1), offset);
        const uint32_t rec = ad(table + sext<2>(offset));
        d(2) = put<2>(d(2), u16(rec + 12));
        d(3) = u32(rec + 16);
        d(4) = put<2>(d(4), u16(rec + 14));
        a(7) -= 2;
        w16(a(7), d(1));
        if (mark)
            h31bd8();
        else
            h31bea();
        d(1) = put<2>(d(1), u16(a(7)));
        a(7) += 2;
        store_position();
    }

    Verdict classify() {
        const uint32_t e = ad(a(1));
        const uint32_t flags = u16(e);
        d(1) = put<2>(d(1), flags);
        if (flags & 0x40) {
            record_position(g::mark_slots, alu68k::asr<2>(flags & 0xFF00, 3), true);
            a(4) = u32(ref + 2);
            a(4) = u32(a(4) + 16);
            d(0) = u32(a(4) + 2);
            // A mark slot has no record height of its own here: its top is measured from the
            // reference object's base, as the object path measures it.
            if (int32_t(d(0)) < 0) return height_test(d(0));
        } else if (flags & 0x10) {
            const uint32_t offset = (flags << 1) & 0xFE00;
            record_position(g::object_table, offset, false);
            const uint32_t rec = ad(g::object_table + sext<2>(offset));
            d(0) = put<1>(d(0), u8(rec + obj::flags4) & 0xC0);
            if (d(0) & 0xFF) {
                a(4) = u32(ref + 2);
                a(4) = u32(a(4) + 16);
                d(0) = u32(a(4) + 2);
                if (int32_t(d(0)) < 0) return height_test(d(0));
                w16(g::game_error, 34);
                call_c(g::error_wait_2f216);
                return kFront;
            }
        } else {
            h31b34();
            h31c28();
            store_position();
        }
        a(4) = u32(ref + 2);
        a(4) = u32(a(4) + 16);
        const uint32_t v = ad(a(4));
        a(4) += 2;
        d(0) = put<2>(d(0), u16(v));
        return (d(0) & 0x8000) ? shape_form(v) : plane_form(v);
    }

    // Vertex i of the reference model: word k (0 x, 1 y, 2 z).
    uint32_t vtx(uint32_t rr, uint32_t i, int k) { return u16(rr + kVertices + sext<2>(i) + 2 * uint32_t(k)); }

    Verdict shape_form(uint32_t v) {
        const uint32_t rr = ref_rec;
        d(0) = put<2>(d(0), u16(v) & 0x3FFF);
        w16(fr(18), d(0));
        w32(fr(22), u32(v + 2));
        a(4) = v + 6;
        a(4) = u32(a(4));
        d(1) = put<2>(d(1), (u16(ref) << 1) & 0xFE00);
        a(2) = rr;
        d(1) = uint32_t(h);
        const uint32_t sr = u8(rr + obj::shots_shift) & 15;
        w16(fr(32), sr);
        d(3) = put<2>(d(3), sr);
        d(0) = put<2>(d(0), alu68k::asr<2>(vtx(rr, u16(a(4)), 1), sr));
        if (!(sext_w(d(1)) < sext_w(d(0)))) {
            if (footprint_holds_eye(v, rr, sr)) return kBehind;
        }
        return faces(v, rr, sr);
    }

    // True when every edge of one footprint polygon has the eye inside.
    bool footprint_holds_eye(uint32_t v, uint32_t rr, uint32_t sr) {
        LongLoop guard;
        for (;;) {
            guard.pass();
            const uint32_t f = u16(a(4));
            w16(fr(24), 0);
            w16(fr(26), f);
            if (f & 0x8000) return false;
            bool passed_over = false;
            while (!passed_over) {
                guard.pass();
                const uint32_t word = u16(a(4));
                a(4) += 2;
                const bool closing = (word & 0x8000) != 0;
                uint32_t p, q;
                if (closing) {
                    w16(fr(24), 1);
                    p = word & 0x0FFF;
                    q = f;
                } else {
                    p = word;
                    q = u16(a(4)) & 0xFFF;
                }
                d(0) = put<2>(d(0), p + kVertices);
                d(1) = put<2>(d(1), q + kVertices);
                a(5) = rr + kVertices + sext<2>(p);
                d(5) = sext<2>(vtx(rr, q, 0));
                d(6) = sext<2>(vtx(rr, q, 1));
                d(7) = sext<2>(vtx(rr, q, 2));
                d(5) = put<2>(d(5), d(5) - vtx(rr, p, 0));
                d(7) = put<2>(d(7), d(7) - vtx(rr, p, 2));
                d(3) = put<2>(d(3), 0xFF00);
                const uint32_t dx = d(5), dz = d(7);
                d(7) = alu68k::asr<4>(0u - muls_w(dx, d(3)), 6);
                d(5) = alu68k::asr<4>(muls_w(dz, d(3)), 6);
                // The eye is taken without the cell term here.
                d(2) = alu68k::asr<4>(sext<2>(vtx(rr, p, 0)), sr);
                d(2) = put<2>(d(2), d(2) + u16(rr + obj::in_cell_x) + u16(g::eye_offset));
                d(2) = put<2>(d(2), 0u - d(2));
                d(3) = alu68k::asr<4>(sext<2>(vtx(rr, p, 1)), sr) + u32(rr + obj::height_rs) + u32(g::eye_offset_vertical);
                d(3) = put<2>(d(3), 0u - d(3));
                d(4) = alu68k::asr<4>(sext<2>(vtx(rr, p, 2)), sr);
                d(4) = put<2>(d(4), d(4) + u16(rr + obj::in_cell_z) + u16(g::eye_offset + 4));
                d(4) = put<2>(d(4), 0u - d(4));
                d(0) = put<2>(d(0), sr);
                d(5) = muls_w(d(2), d(5));
                d(7) = muls_w(d(7), d(4)) + d(5);
                if (int32_t(d(7)) < 0) {
                    if (closing) {
                        a(4) = v + 6;
                        return true;
                    }
                    continue;
                }
                // This polygon does not hold the eye: pass over the rest of it.
                if (!closing) {
                    do {
                        guard.pass();
                        d(0) = put<2>(d(0), u16(a(4)));
                        a(4) += 2;
                    } while (!(d(0) & 0x8000));
                }
                passed_over = true;
            }
        }
    }

    Verdict faces(uint32_t v, uint32_t rr, uint32_t sr) {
        a(4) = v + 10;
        const uint32_t ex = u16(fr(2)), ey = u32(fr(6)), ez = u16(fr(8));
        const uint32_t eye_x = u32(fr(12)), eye_z = u32(fr(16));
        for (;;) {
            const uint32_t face = u32(a(4));
            a(4) += 4;
            a(2) = face;
            const uint32_t fa = u16(face + 2), fb = u16(face + 4), fc = u16(face + 6) & 0xFFF;
            d(1) = put<2>(d(1), fc + kVertices);
            a(2) = rr;
            a(5) = rr + kVertices + sext<2>(fa);
            const uint32_t ax = vtx(rr, fa, 0), ay = vtx(rr, fa, 1), az = vtx(rr, fa, 2);
            const uint32_t ux = vtx(rr, fb, 0) - ax, uy = vtx(rr, fb, 1) - ay, uz = vtx(rr, fb, 2) - az;
            const uint32_t vx = vtx(rr, fc, 0) - ax, vy = vtx(rr, fc, 1) - ay, vz = vtx(rr, fc, 2) - az;
            const uint32_t nx = alu68k::asr<4>(muls_w(uy, vz) - muls_w(uz, vy), 6);
            const uint32_t ny = alu68k::asr<4>(muls_w(uz, vx) - muls_w(ux, vz), 6);
            const uint32_t nz = alu68k::asr<4>(muls_w(ux, vy) - muls_w(uy, vx), 6);
            d(5) = nx;
            d(0) = ny;
            d(6) = put<2>(d(6), ny);
            d(7) = nz;
            d(0) = put<2>(d(0), sr);
            const uint32_t apx = alu68k::asr<2>(ax, sr) + u16(rr + obj::in_cell_x);
            const uint32_t apy = alu68k::asr<4>(sext<2>(ay), sr) + u32(rr + obj::height_rs);
            const uint32_t apz = alu68k::asr<2>(az, sr) + u16(rr + obj::in_cell_z);
            d(2) = muls_w(nx, ex - apx);
            d(3) = muls_w(ny, ey - apy);
            d(4) = muls_w(nz, ez - apz);
            d(4) = d(1) = d(2) + d(3) + d(4);
            const int32_t e = int32_t(d(1));
            d(2) = muls_w(nx, eye_x - sext<2>(apx));
            d(3) = muls_w(ny, uint32_t(h) - apy);
            d(4) = muls_w(nz, eye_z - sext<2>(apz));
            d(4) = d(2) + d(3) + d(4);
            const int32_t vis = int32_t(d(4));
            if (vis >= 0 && e >= 0) return kFront;
            if (vis >= 0 && e < 0 && int32_t(u32(fr(22))) < 0) {
                // Edge test: the face's lower edge against the entry.
                a(2) = face;
                a(2) = rr;
                a(5) = rr + kVertices + sext<2>(fa);
                d(4) = alu68k::asr<4>(muls_w(uz, ay), 6);
                d(5) = put<2>(d(5), d(4));
                d(7) = alu68k::asr<4>(muls_w(0u - ay, ux), 6);
                d(2) = muls_w(d(4), ex - apx);
                d(4) = d(2) + muls_w(d(7), ez - apz);
                if (int32_t(d(4)) >= 0) return kFront;
            }
            const uint32_t left = u16(fr(18)) - 1;
            w16(fr(18), left);
            if (sext_w(left) < 0) return kBehind;
        }
    }

    Verdict plane_form(uint32_t v) {
        d(1) = 0;
        std::swap(a(0), a(1));
        h31b34();
        std::swap(a(0), a(1));
        const uint32_t fx = d(2), fz = d(4);
        a(3) = sext<2>(fx);
        a(5) = sext<2>(fz);
        a(4) = v + 6;
        a(2) = u32(a(4));
        const uint32_t ex = u16(fr(2)), ey = u16(fr(4)), ez = u16(fr(8));
        const uint32_t eye_x = u32(fr(12)), eye_z = u32(fr(16));
        for (;;) {
            const uint32_t it = ad(a(2));
            d(2) = sext<2>(u16(it));
            d(3) = sext<2>(u16(it + 2));
            d(4) = sext<2>(u16(it + 4));
            d(5) = sext<2>(u16(it + 6));
            d(6) = sext<2>(u16(it + 8));
            d(7) = sext<2>(u16(it + 10));
            const uint32_t px = (d(2) + fx) & 0xFFFF, pz = (d(4) + fz) & 0xFFFF;
            d(2) = muls_w(d(5), ex - px);
            d(3) = muls_w(d(6), ey);
            d(4) = muls_w(d(7), ez - pz);
            d(4) = d(1) = d(2) + d(3) + d(4);
            const int32_t e = int32_t(d(1));
            d(2) = muls_w(d(5), eye_x - sext<2>(px));
            d(3) = muls_w(d(6), uint32_t(h));
            d(4) = muls_w(d(7), eye_z - sext<2>(pz));
            d(4) = d(2) + d(3) + d(4);
            if (int32_t(d(4)) >= 0 && e >= 0) return kFront;
            a(2) += 12;
            d(0) = put<2>(d(0), d(0) - 1);
            if ((d(0) & 0xFFFF) == 0xFFFF) return kBehind;
        }
    }

    // ---- the rewrite ----

    void copy24(uint32_t from, uint32_t to) {
        for (int i = 0; i < 6; ++i) d(i) = u32(from + 4 * uint32_t(i));
        for (int i = 0; i < 6; ++i) w32(ad(to + 4 * uint32_t(i)), d(i));
    }

    void rewrite(uint32_t first, uint32_t r) {
        const uint32_t scratch = g::screen_vertices;
        d(6) = put<2>(d(6), d(7));
        a(0) = g::sorted_list;
        a(1) = scratch;
        d(0) = put<2>(d(0), first);
        d(1) = put<2>(d(1), 8 * first);
        d(0) = put<2>(d(0), 24 * first);
        a(0) = a(2) = g::sorted_list + sext<2>(d(0));
        a(3) = scratch;
        // The stretch to the scratch copy.
        do {
            copy24(a(0), a(3));
            a(0) += kEntry;
            a(3) += kEntry;
        } while (alu68k::dbf(*this, 7));
        // The entries behind, in their order, marked as taken.
        d(7) = put<2>(d(7), d(6));
        a(3) = scratch;
        do {
            if (sext_w(u16(a(3))) >= 0) {
                d(0) = put<2>(d(0), u16(a(3) + 2) & 0xC000);
                if ((d(0) & 0xFFFF) == 0xC000) {
                    w16(ad(a(3) + 2), u16(a(3) + 2) & 0x0FFF);
                    copy24(a(3), a(2));
                    a(2) += kEntry;
                    w16(ad(a(3)), 0xFFFF);
                }
            }
            a(3) += kEntry;
        } while (alu68k::dbf(*this, 7));
        // The reference.
        d(0) = put<2>(d(0), r);
        d(1) = put<2>(d(1), 8 * (r - first));
        d(0) = put<2>(d(0), 24 * (r - first));
        copy24(scratch + sext<2>(d(0)), a(2));
        a(2) += kEntry;
        // The entries in front.
        d(7) = put<2>(d(7), d(6));
        a(1) = scratch;
        do {
            if (sext_w(u16(a(1))) >= 0) {
                d(0) = put<2>(d(0), u16(a(1) + 2) & 0xC000);
                if ((d(0) & 0xFFFF) == 0x8000) {
                    w16(ad(a(1) + 2), u16(a(1) + 2) & 0x0FFF);
                    copy24(a(1), a(2));
                    a(2) += kEntry;
                }
            }
            a(1) += kEntry;
        } while (alu68k::dbf(*this, 7));
        a(0) = a(2);
    }

    // ---- the pass ----

    void run() {
        // 2. Count the entries.
        d(5) = 0xFFFFFFFF;
        a(1) = g::sorted_list;
        LongLoop guard;
        while (!(u8(a(1)) & 0x80)) {
            guard.pass();
            d(5) = put<2>(d(5), d(5) + 1);
            a(1) += kEntry;
        }
        if (sext_w(d(5)) < 1) return;
        // 3. The reference: the last entry whose model has the ordering flag.
        for (;;) {
            const uint32_t e = g::sorted_list + kEntry * (d(5) & 0xFFFF);
            if (ordering_flag(e)) break;
            d(5) = put<2>(d(5), d(5) - 1);
            if (sext_w(d(5)) < 0) {
                a(1) = g::sorted_list;
                return;
            }
        }
        const uint32_t r = d(5) & 0xFFFF;
        ref = g::sorted_list + kEntry * r;
        w16(g::vis_reference, r);
        // 4. The reference cell.
        a(0) = ref;
        const uint32_t rflags = u16(ref);
        ref_rec = ad(g::object_table + 512 * ((rflags >> 8) & 0x7F));
        if (rflags & 0x10) {
            d(1) = put<2>(d(1), (rflags << 1) & 0xFE00);
            const uint32_t rec = ad(g::object_table + sext<2>(d(1)));
            d(1) = put<2>(d(1), u8(rec + 7));
            w16(fr(28), d(1));
            d(1) = put<2>(d(1), u8(rec + 9));
            w16(fr(30), d(1));
        } else {
            d(1) = put<2>(d(1), u8(ref + 14));
            w16(fr(28), d(1));
            w16(fr(30), u8(ref + 15));
        }
        // 5. The eye, relative to the reference cell.
        d(2) = sext<2>(0u - u16(g::eye_offset));
        d(4) = sext<2>(0u - u16(g::eye_offset + 4));
        call_c(g::view_offset_31c50);
        w32(fr(12), d(2));
        w32(fr(16), d(4));
        h = int32_t(0u - u32(g::eye_offset_vertical));
        // 6. The reference's position.
        reference_position();
        d(7) = 0xC00;
        a(3) = d(2);
        a(4) = d(3);
        a(5) = d(4);
        // 7. The stretch starts where an earlier entry stands more than 3072 away.
        a(1) = ref;
        while ((d(5) & 0xFFFF) != 0) {
            d(5) = put<2>(d(5), d(5) - 1);
            a(1) -= kEntry;
            position();
            if (far_from(a(3), a(4), a(5), d(7))) {
                a(1) += kEntry;
                d(5) = put<2>(d(5), d(5) + 1);
                break;
            }
        }
        const uint32_t first = d(5) & 0xFFFF;
        w16(g::vis_first, first);
        w16(g::vis_count, 0xFFFF);
        // 8. Classification walk.
        a(1) = g::sorted_list + kEntry * first;
        for (uint32_t k = first;; ++k) {
            guard.pass();
            d(1) = a(1);
            if (u8(a(1)) & 0x80) break;
            if (k > r) {
                reference_position();
                d(5) = d(2), d(6) = d(3), d(7) = d(4);
                position();
                d(0) = 0xA00;
                if (far_from(d(5), d(6), d(7), d(0))) break;
            }
            if (k != r) {
                const Verdict verdict = classify();
                const uint32_t e = ad(a(1));
                w16(e + 2, u16(e + 2) | (verdict == kBehind ? 0xC000 : 0x8000));
            }
            w16(g::vis_count, u16(g::vis_count) + 1);
            a(1) += kEntry;
        }
        // 9. Rewrite: behind, the reference, in front.
        d(7) = put<2>(d(7), u16(g::vis_count));
        if (sext_w(d(7)) < 1 || s16(g::vis_first) < 0) return;
        rewrite(first, r);
    }
};

void visibility_31494() {
    auto& c = cpu();
    // LINK A6,#-34
    c.a[7] -= 4;
    w32(c.a[7], c.a[6]);
    c.a[6] = c.a[7];
    c.a[7] -= 34;
    Pass p;
    p.run();
    // UNLK A6
    c.a[7] = c.a[6];
    c.a[6] = rd32(c.a[7]);
    c.a[7] += 4;
}

}  // namespace

Registrar native_reg_visibility_31494(g::visibility_31494, "visibility_31494", visibility_31494, Conv::Asm, true, true,
                                      0);

}  // namespace native
