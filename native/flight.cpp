// The flight view state: where the eye is, its heading octant, whether the view moved far enough
// for the scene lists to be rebuilt, and the per-frame scene refresh with the depth sort of the
// draw lists. All work on the emulated registers as the game's routines do; every state lives in
// game memory, so the game's own code and these can take turns at any call.
#include <cstdint>

#include "native/alu68k.h"
#include "native/stops.h"
#include "native/game.h"
#include "native/gmem.h"
#include "native/native.h"
#include "native/records.h"

namespace native {

namespace {

namespace g = game;
using alu68k::put;
using alu68k::sext_w;
using namespace gmem;

m68k::Cpu& cpu() { return g_machine->cpu; }
uint32_t at(uint32_t base, int32_t off) { return (base + uint32_t(off)) & 0xFFFFFF; }

// |w| as a word; -32768 stays -32768.
uint32_t abs_w(uint32_t w) { return sext_w(w) < 0 ? alu68k::neg<2>(w) : (w & 0xFFFF); }

// The viewed object's record, as the whole long the game's address register holds.
uint32_t viewed_record() { return g::object_table + uint32_t(s16(g::view_object_offset)); }

// ---- flight view state -------------------------------------------------------------------------

void stub_3a310() {}
void stub_3a312() {}

void mark_all_dirty() {
    auto& c = cpu();
    c.a[0] = g::object_table;
    c.d[7] = put<1>(c.d[7], 0x10);
    for (uint32_t n = 0; n < obj::kSlots; ++n) set8(g::object_table + 1 + 512 * n, 0x10);
    c.a[0] = g::mark_slots;
    for (uint32_t n = 0; n < 16; ++n) set8(g::mark_slots + 1 + 32 * n, 0x10);
}

void nearness_class() {
    auto& c = cpu();
    const uint32_t r = c.a[3];
    uint32_t d0 = abs_w(rd16(r + obj::elevator));
    uint32_t d1 = abs_w(rd16(r + obj::aileron));
    const uint32_t d2 = alu68k::asr<2>(abs_w(rd16(r + obj::rudder)), 2);
    if (sext_w(d1) > sext_w(d0)) {
        d0 = sext_w(d1) > sext_w(d2) ? d1 : d2;
    } else if (sext_w(d0) < sext_w(d2)) {
        d0 = d2;
    }
    const int32_t m = sext_w(d0);
    uint32_t cls;
    if (m > 96) {
        cls = m < 193 ? 3 : 1;
    } else {
        d1 = abs_w(rd16(r + obj::speed));
        cls = sext_w(d1) < 4097 ? 5 : 3;
    }
    c.d[0] = put<2>(c.d[0], d0);
    c.d[1] = put<2>(c.d[1], d1);
    c.d[2] = put<2>(c.d[2], d2);
    w8(g::skip_reload, cls);
}

void heading_octant() {
    auto& c = cpu();
    if (u8(g::outside_view))
        c.d[0] = put<2>(c.d[0], rd16(g::pan_heading));
    else
        c.d[0] = rd32(g::aircraft_heading);
    const int32_t h = sext_w(c.d[0]);
    uint32_t octant = 0;
    for (int32_t bound : {3599, 7199, 10799, 14399, 17999, 21599, 25199})
        if (h > bound) ++octant;
    c.d[1] = octant;
    w8(g::heading_octant_byte, octant);
    c.n = 0;
    c.z = octant == 0;
    c.v = 0;
    c.c = 0;
}

// D0..D2 are the negated eye; the shortened forms the object and terrain routines read.
void camera_common_end() {
    auto& c = cpu();
    for (int i = 0; i < 3; ++i) c.d[i] = alu68k::asr<4>(c.d[i], 8);
    w16(g::eye_offset, c.d[0]);
    w16(g::eye_offset + 2, c.d[1]);
    w16(g::eye_offset + 4, c.d[2]);
    w32(g::eye_offset_vertical, c.d[1]);
}

void camera_position() {
    auto& c = cpu();
    if (u8(g::outside_view)) {
        call_c(g::camera_position_2f220);
        for (int i = 0; i < 3; ++i) c.d[i] = rd32(g::world_origin + 4 * uint32_t(i));
        for (int i = 0; i < 3; ++i) w32(g::eye_position + 4 * uint32_t(i), c.d[i]);
        for (int i = 0; i < 3; ++i) c.d[i] = rd32(g::camera_pos + 4 * uint32_t(i));
        camera_common_end();
        return;
    }
    const uint32_t rec = viewed_record();
    c.a[2] = rec;
    int32_t a = 4, cz = 18;
    switch (u8(rec + obj::kind)) {
    case 0x30: a = 1, cz = -5; break;
    case 0x11: a = 5, cz = 20; break;
    default: break;
    }
    auto m = [&](int i) { return rd16(rec + obj::matrix + 2 * uint32_t(i)); };
    using alu68k::muls_w;
    // The eye offset (0, a, c) through the record's matrix, each row's products added as longs.
    uint32_t row[3];
    for (int r = 0; r < 3; ++r)
        row[r] = alu68k::asr<4>(muls_w(0, m(3 * r)) + muls_w(uint32_t(a), m(3 * r + 1)) + muls_w(uint32_t(cz), m(3 * r + 2)), 6);
    const uint32_t x = rd32(rec + obj::pos_x), y = rd32(rec + obj::pos_y), z = rd32(rec + obj::pos_z);
    c.d[6] = 0;
    c.d[7] = muls_w(uint32_t(cz), m(5));
    c.d[4] = y + row[1];
    c.d[5] = z + row[2];
    w32(g::eye_position, x + row[0]);
    w32(g::eye_position + 4, c.d[4]);
    w32(g::eye_position + 8, c.d[5]);
    // Only x and z are taken inside the current cell; y stays whole.
    c.d[3] = z & 0x3FFFFF;
    c.d[0] = 0u - (row[0] + (x & 0x3FFFFF));
    c.d[1] = 0u - (row[1] + y);
    c.d[2] = 0u - (row[2] + c.d[3]);
    for (int i = 0; i < 3; ++i) w32(g::camera_pos + 4 * uint32_t(i), c.d[i]);
    camera_common_end();
}

// The sub-cell index of a 4 x 4 group from two 2-bit fields.
uint32_t subcell(uint32_t xf, uint32_t zf) { return (3 - xf) + 4 * (3 - zf); }

void view_change_flags() {
    auto& c = cpu();
    c.d[5] = 0;
    c.d[0] = put<1>(c.d[0], rd8(g::heading_octant_byte));
    if ((c.d[0] & 0xFF) != rd8(g::last_octant)) {
        w8(g::last_octant, c.d[0]);
        if (!u8(g::camera_class)) c.d[5] |= 0x0B;
    }
    c.d[0] = 0u - rd32(g::camera_pos + 4);
    if ((int32_t(c.d[0]) > 0x9FFF) != (s32(g::last_altitude) > 0x9FFF)) c.d[5] |= 0x0B;
    w32(g::last_altitude, c.d[0]);
    c.d[0] >>= 21;
    if (rd16(g::altitude_band) != (c.d[0] & 0xFFFF)) {
        if (u8(g::aim_gradual) != 2) c.d[5] |= 0x0B;
        w16(g::altitude_band, c.d[0]);
    }
    call_c(g::routine_36b88);
    if (!u8(g::outside_view)) {
        c.a[3] = viewed_record();
        nearness_class();
        w16(g::camera_sector, rd16(c.a[3] + obj::cell_x));
        w16(g::camera_sector + 2, rd16(c.a[3] + obj::cell_z));
        w8(g::eye_fine_subcell, rd8(c.a[3] + obj::fine_cell));
        c.d[0] = put<2>(c.d[0], 3 - (rd16(g::camera_sector) & 3));
        c.d[1] = put<2>(c.d[1], (c.d[0] & 0xFFFF) + 4 * (3 - (rd16(g::camera_sector + 2) & 3)));
        w8(g::eye_subcell, c.d[1]);
    } else {
        c.a[7] -= 2;
        w16(c.a[7], c.d[5]);
        call_c(g::view_follow_3d82e);
        c.d[5] = put<2>(c.d[5], rd16(c.a[7]));
        c.a[7] += 2;
        c.a[3] = g::object_table;
        nearness_class();
        const uint32_t X = rd32(g::world_origin) & 0x1FFFFFFF, Z = rd32(g::world_origin + 8) & 0x1FFFFFFF;
        const uint32_t xf = (X >> 20) & 3, zf = (Z >> 20) & 3, xc = (X >> 22) & 3, zc = (Z >> 22) & 3;
        c.d[0] = ((X & 0xFFFF) << 16) | (X >> 22);
        c.d[1] = ((Z & 0xFFFF) << 16) | subcell(xf, zf);
        c.d[2] = put<2>(c.d[2], 3 - xc);
        c.d[3] = put<2>(c.d[3], subcell(xc, zc));
        c.d[4] = put<2>(c.d[4], Z >> 22);
        // High above the ground with the gradual flag, a sub-cell change requests nothing.
        const bool quiet = u8(g::aim_gradual) == 2 && s32(g::eye_offset_vertical) < -4095;
        if (rd8(g::eye_fine_subcell) != (c.d[1] & 0xFF)) {
            if (!quiet) c.d[5] = 0xFFFFFFFF;
            w8(g::eye_fine_subcell, c.d[1]);
        }
        if (rd8(g::eye_subcell) != (c.d[3] & 0xFF)) {
            if (!quiet) c.d[5] = 0xFFFFFFFF;
            w8(g::eye_subcell, c.d[3]);
        }
        if (rd16(g::camera_sector) != (c.d[0] & 0xFFFF)) {
            c.d[5] = 0xFFFFFFFF;
            w16(g::camera_sector, c.d[0]);
        }
        if (rd16(g::camera_sector + 2) != (c.d[4] & 0xFFFF)) {
            c.d[5] = 0xFFFFFFFF;
            w16(g::camera_sector + 2, c.d[4]);
        }
    }
    set8(g::flag_5ab50, c.d[5] & 0xFF);
}

// ---- scene refresh and depth sort --------------------------------------------------------------

constexpr uint32_t kMaxSorted = 22;

// The depth of one draw-list entry: fixed, farthest, or measured by the scene builder's range.
uint32_t entry_depth(uint32_t e) {
    auto& c = cpu();
    const uint32_t flags = rd16(e);
    c.d[1] = put<2>(c.d[1], flags);
    const uint32_t s = flags & 15;
    c.d[2] = put<2>(c.d[2], s);
    w16(g::unit_shift, s);
    if (flags & 0x40) return 0x7FFF;
    if (const uint32_t fixed = rd16(e + 16)) return alu68k::lsl<2>(fixed, s);
    c.d[2] = alu68k::sext<2>(rd16(e + 6));
    c.d[3] = alu68k::sext<2>(rd16(e + 8));
    c.d[4] = alu68k::sext<2>(rd16(e + 10));
    w8(g::eye_valid, 0);
    if (flags & 0x10) {
        c.d[6] = put<2>(c.d[6], s);
        c.a[0] = g::object_table + alu68k::sext<2>((flags << 1) & 0xFE00);
        const uint32_t rec = c.a[0] & 0xFFFFFF;
        c.d[2] = put<2>(c.d[2], c.d[2] + alu68k::asr<2>(rd16(rec + obj::in_cell_x) & 0xFFF, s));
        c.d[4] = put<2>(c.d[4], c.d[4] + alu68k::asr<2>(rd16(rec + obj::in_cell_z) & 0xFFF, s));
        c.d[1] = rd32(rec + obj::height_rs);
        c.d[3] = alu68k::asr<4>(c.d[1], s);
        c.d[1] = alu68k::asr<4>(c.d[1] + rd32(g::eye_offset_vertical), s);
        w32(g::eye_height, c.d[1]);
        w8(g::eye_valid, 1);
    }
    call_c(g::project_30872);
    c.d[2] = put<2>(c.d[2], rd16(g::unit_shift));
    return alu68k::lsl<2>(c.d[1], c.d[2] & 63);
}

// Sorts the list of one group-table entry, farthest first; false when its address ends the call.
bool sort_list(uint32_t k) {
    auto& c = cpu();
    c.d[0] = put<2>(c.d[0], 6 * k);
    c.d[1] = put<2>(c.d[1], 2 * k);
    c.a[0] = g::group_table + alu68k::sext<2>(c.d[0]);
    const uint32_t te = c.a[0] & 0xFFFFFF;
    if (sext_w(rd16(te)) < 0) return false;
    c.a[3] = g::sort_depths;
    const uint32_t list = rd32(te) & 0xFFFFFF;
    c.a[1] = c.a[2] = rd32(te);
    c.a[0] += 4;
    c.d[0] = put<2>(c.d[0], rd16(te + 4));
    c.a[0] += 2;
    const int32_t count = sext_w(c.d[0]);
    if (count <= 0) error_loop(55);
    const uint32_t n = uint32_t(count) < kMaxSorted ? uint32_t(count) : kMaxSorted;
    c.d[7] = put<2>(c.d[7], n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t e = at(list, int32_t(24 * i));
        c.a[1] = e;
        const uint32_t depth = entry_depth(e);
        w16(c.a[3], depth);
        c.a[3] += 2;
        c.a[1] = e + 24;
    }
    for (uint32_t i = 0; i < 44; i += 2) w16(g::sort_work + i, rd16(g::sort_depths + i));
    // Selection: the largest remaining depth first, the earlier of equals first; a depth with
    // bit 15 set counts as used, so fewer numbers are written than there are entries.
    uint32_t out = g::sort_order;
    for (;;) {
        uint32_t i = 0;
        while (i < n && sext_w(rd16(g::sort_work + 2 * i)) < 0) ++i;
        if (i == n) break;
        if (i == n - 1) {
            w16(out, rd16(g::sort_work + 2 * i + 44));
            break;
        }
        uint32_t best = i;
        for (uint32_t j = i + 1; j < n; ++j)
            if (sext_w(rd16(g::sort_work + 2 * j)) > sext_w(rd16(g::sort_work + 2 * best))) best = j;
        w16(g::sort_work + 2 * best, 0xFFFF);
        w16(out, rd16(g::sort_work + 2 * best + 44));
        out += 2;
    }
    c.a[4] = c.a[5] = g::screen_vertices;
    c.a[1] = c.a[2];
    c.d[7] = put<2>(c.d[7], n - 1);
    c.d[6] = put<2>(c.d[6], n - 1);
    auto copy24 = [&](uint32_t from, uint32_t to) {
        for (int r = 0; r < 6; ++r) c.d[r] = rd32(from + 4 * uint32_t(r));
        for (int r = 0; r < 6; ++r) w32(to + 4 * uint32_t(r), c.d[r]);
    };
    for (uint32_t i = 0; i < n; ++i) copy24(at(list, int32_t(24 * i)), g::screen_vertices + 24 * i);
    c.a[3] = g::sort_order;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t f = rd16(g::sort_order + 2 * i);
        const uint32_t off24 = (24 * f) & 0xFFFF;
        const uint32_t from = at(g::screen_vertices, sext_w(off24));
        copy24(from, c.a[1] & 0xFFFFFF);
        c.d[5] = put<2>(c.d[5], 8 * f);
        c.d[4] = put<2>(c.d[4], off24);
        c.a[1] += 24;
        c.a[3] += 2;
    }
    return true;
}

void scene_expand_3127c() {
    auto& c = cpu();
    // MOVEM.L D0-D7/A0-A5,-(A7)
    c.a[7] -= 56;
    for (int i = 0; i < 14; ++i) w32(c.a[7] + 4 * uint32_t(i), i < 8 ? c.d[i] : c.a[i - 8]);
    const uint32_t frame = c.a[6];
    if (u8(g::lists_built)) {
        for (;;) {
            c.a[0] = g::group_table;
            const int32_t b = s8(g::group_sort_count);
            c.d[0] = put<1>(c.d[0], uint32_t(b - 1));
            if (b >= 1 && !sort_list(uint32_t(b - 1))) break;
            const int32_t b2 = s8(g::group_sort_count);
            w8(g::group_sort_count, uint32_t(b2 - 1));
            if (b2 < 1) {
                w8(g::group_sort_count, rd8(g::group_count));
                break;
            }
            // Only the frame of a rebuild sorts every list in one call.
            if (!u8(at(frame, -44))) break;
        }
    }
    for (int i = 0; i < 14; ++i) (i < 8 ? c.d[i] : c.a[i - 8]) = rd32(c.a[7] + 4 * uint32_t(i));
    c.a[7] += 56;
}

void scene_update() {
    auto& c = cpu();
    if (s32(g::camera_pos + 4) < -0x8000000) return;
    // MOVEM.L D0-D5/A0,-(A7)
    c.a[7] -= 28;
    for (int i = 0; i < 7; ++i) w32(c.a[7] + 4 * uint32_t(i), i < 6 ? c.d[i] : c.a[0]);
    const uint32_t frame = c.a[6];
    const uint32_t sorting = at(frame, -44);
    w8(sorting, 0);
    c.d[0] = put<1>(c.d[0], rd8(g::flag_5ab50));
    if (c.d[0] & 0xFF) {
        w16(g::step_marker, 73);
        call_c(g::mark_all_dirty_2f9da);
        c.d[1] = put<1>(c.d[1], c.d[0] & 15);
        const uint32_t code = c.d[1] & 0xFF;
        if (code != 11 && code != 12 && code != 15) {
            w16(g::game_error, 39);
            call_c(g::error_wait_2f216);
        }
        if (u8(g::outside_view)) {
            const uint32_t X = rd32(g::world_origin) & 0x1FFFFFFF, Z = rd32(g::world_origin + 8) & 0x1FFFFFFF;
            c.d[1] = ((X & 0xFFFF) << 16) | (X >> 24);
            c.d[2] = ((Z & 0xFFFF) << 16) | (Z >> 24);
        } else {
            c.a[1] = viewed_record();
            c.d[1] = put<2>(c.d[1], alu68k::asr<2>(rd16(c.a[1] + obj::cell_x), 2));
            c.d[2] = put<2>(c.d[2], alu68k::asr<2>(rd16(c.a[1] + obj::cell_z), 2));
        }
        w16(g::eye_cell_x, c.d[1]);
        w16(g::eye_cell_x + 2, c.d[2]);
        w8(g::scene_rebuilt, 1);
        w8(g::scene_near, 0);
        // The text stream's side byte doubles as the scene builder's map selector.
        w8(g::text_stream_side, 0);
        if (c.d[0] & 1) {
            clr8(g::flag_5ab50, 1);
            call_c(g::scene_build);
        }
        if (u8(g::flag_5ab50) & 2) {
            clr8(g::flag_5ab50, 2);
            w8(g::text_stream_side, 1);
            call_c(g::scene_build);
        }
        w8(g::scene_near, 1);
        if (u8(g::flag_5ab50) & 4) clr8(g::flag_5ab50, 4);
        if (u8(g::flag_5ab50) & 8) {
            clr8(g::flag_5ab50, 8);
            call_c(g::scene_build);
            w16(g::step_marker, 74);
        }
        w8(sorting, 1);
        w8(g::flag_5ab50, 0);
    }
    call_c(g::scene_expand_3127c);
    w16(g::step_marker, 75);
    w8(sorting, 0);
    call_c(g::visibility_31494);
    w16(g::step_marker, 76);
    c.d[1] = put<2>(c.d[1], rd16(g::frame_word) & 1);
    if (c.d[1] & 0xFFFF) {
        call_c(g::sky_ground_33140);
        w16(g::step_marker, 78);
    } else {
        call_c(g::sky_ground_33120);
        w16(g::step_marker, 77);
    }
    for (int i = 0; i < 7; ++i) (i < 6 ? c.d[i] : c.a[0]) = rd32(c.a[7] + 4 * uint32_t(i));
    c.a[7] += 28;
    if (!u8(g::overlay_off) && u8(g::overlay_on)) {
        c.d[0] = put<2>(c.d[0], 0x72);
        c.d[1] = put<2>(c.d[1], 0xA0);
        if (u8(g::scene_rebuilt)) {
            w16(g::draw_state, 15);
            w16(g::draw_state + 2, 0xFFFF);
            w16(g::draw_colour, 15);
        } else {
            w16(g::draw_colour, 6);
        }
        call_c(g::overlay_44276);
    }
    w8(g::scene_rebuilt, 0);
}

}  // namespace

Registrar native_reg_heading_octant(g::heading_octant, "heading_octant", heading_octant, Conv::Asm, true, true, 0);
Registrar native_reg_stub_3a310(g::stub_3a310, "stub_3a310", stub_3a310, Conv::Asm, true, true, 0);
Registrar native_reg_stub_3a312(g::stub_3a312, "stub_3a312", stub_3a312, Conv::Asm, true, true, 0);
Registrar native_reg_camera_position(g::camera_position, "camera_position", camera_position, Conv::Asm, true,
                                     true, 0);
Registrar native_reg_nearness_class(g::nearness_class_2f74e, "nearness_class", nearness_class, Conv::Asm, true, true,
                                    0);
Registrar native_reg_view_change_flags(g::view_change_flags, "view_change_flags", view_change_flags, Conv::Asm,
                                       false, true, 0);
Registrar native_reg_mark_all_dirty(g::mark_all_dirty_2f9da, "mark_all_dirty", mark_all_dirty, Conv::Asm, true, true,
                                    0);
Registrar native_reg_scene_expand_3127c(g::scene_expand_3127c, "scene_expand_3127c", scene_expand_3127c, Conv::Asm,
                                        true, true, 0);
Registrar native_reg_scene_update(g::scene_update, "scene_update", scene_update, Conv::Asm, false, true, 0);

}  // namespace native
