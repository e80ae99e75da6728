// The flight view state: where the eye is, its heading octant, whether the view moved far enough
// for the scene lists to be rebuilt, and the per-frame scene refresh with the depth sort of the
// draw lists. All work on the emulated registers as the game's routines do; every state lives in
// game memory, so the game's own code and these can take turns at any call.
#include <cstdint>

#include "native/alu68k.h"
#include "native/emu.h"
#include "native/game.h"
#include "native/native.h"
#include "native/records.h"
#include "native/stops.h"

namespace native {

namespace {

namespace g = game;
using alu68k::abs_w;
using alu68k::addr24;
using alu68k::sext_w;

// ---- flight view state -------------------------------------------------------------------------

// Two of the game's empty routines, entered by the frame as steps of its own.
void stub_3a310() {}
void stub_3a312() {}

void mark_all_dirty() {
    Emu m;
    m.a(0) = g::object_table;
    m.set_b(7, 0x10);
    for (uint32_t n = 0; n < obj::kSlots; ++n) m.set8(obj::record(n) + obj::flags1, obj::kToPlace);
    m.a(0) = g::mark_slots;
    for (uint32_t n = 0; n < mark_slot::kSlots; ++n) m.set8(mark_slot::slot(n) + mark_slot::flags, obj::kToPlace);
}

// How hard the aircraft of the record at A3 manoeuvres, as the class 1, 3 or 5 in skip_reload;
// D0.w..D2.w keep the magnitudes it compared.
void nearness(Emu& m) {
    const uint32_t r = m.a(3);
    uint32_t d0 = abs_w(m.u16(r + obj::elevator));
    uint32_t d1 = abs_w(m.u16(r + obj::aileron));
    const uint32_t d2 = alu68k::asr<2>(abs_w(m.u16(r + obj::rudder)), 2);
    if (sext_w(d1) > sext_w(d0)) {
        d0 = sext_w(d1) > sext_w(d2) ? d1 : d2;
    } else if (sext_w(d0) < sext_w(d2)) {
        d0 = d2;
    }
    const int32_t mag = sext_w(d0);
    uint32_t cls;
    if (mag > 96) {
        cls = mag < 193 ? 3 : 1;
    } else {
        d1 = abs_w(m.u16(r + obj::speed));
        cls = sext_w(d1) < 4097 ? 5 : 3;
    }
    m.set_w(0, d0);
    m.set_w(1, d1);
    m.set_w(2, d2);
    m.set(g::skip_reload, uint8_t(cls));
}

void nearness_class() {
    Emu m;
    nearness(m);
}

void heading_octant() {
    Emu m;
    if (m.get(g::outside_view)) m.set_w(0, m.get(g::pan_heading));
    else m.d(0) = m.u32(g::aircraft_heading);
    const int32_t h = m.sw(0);
    uint32_t octant = 0;
    for (int32_t bound : {3599, 7199, 10799, 14399, 17999, 21599, 25199})
        if (h > bound) ++octant;
    m.d(1) = octant;
    m.set(g::heading_octant_byte, int8_t(octant));
    m.set_nzvc(0, octant == 0, 0, 0);
}

// D0..D2 are the negated eye; the shortened forms the object and terrain routines read.
void camera_common_end(Emu& m) {
    for (int i = 0; i < 3; ++i) m.d(i) = alu68k::asr<4>(m.d(i), 8);
    m.w16(g::eye_offset, m.d(0));
    m.w16(g::eye_offset + 2, m.d(1));
    m.set(g::eye_offset_z, m.d(2));
    m.set(g::eye_offset_vertical, m.d(1));
}

void camera_position() {
    Emu m;
    if (m.get(g::outside_view)) {
        m.call(g::camera_position_2f220);
        for (int i = 0; i < 3; ++i) m.d(i) = m.u32(g::world_origin + 4 * uint32_t(i));
        for (int i = 0; i < 3; ++i) m.w32(g::eye_position + 4 * uint32_t(i), m.d(i));
        for (int i = 0; i < 3; ++i) m.d(i) = m.u32(g::camera_pos + 4 * uint32_t(i));
        camera_common_end(m);
        return;
    }
    const uint32_t rec = obj::viewed_record(m);
    m.a(2) = rec;
    int32_t a = 4, cz = 18;
    switch (m.u8(rec + obj::kind)) {
    case 0x30: a = 1, cz = -5; break;
    case 0x11: a = 5, cz = 20; break;
    default: break;
    }
    auto mx = [&](int i) { return m.u16(rec + obj::matrix + 2 * uint32_t(i)); };
    using alu68k::muls_w;
    // The eye offset (0, a, c) through the record's matrix, each row's products added as longs.
    uint32_t row[3];
    for (int r = 0; r < 3; ++r)
        row[r] = alu68k::asr<4>(
            muls_w(0, mx(3 * r)) + muls_w(uint32_t(a), mx(3 * r + 1)) + muls_w(uint32_t(cz), mx(3 * r + 2)), 6);
    const uint32_t x = m.u32(rec + obj::pos_x), y = m.u32(rec + obj::pos_y), z = m.u32(rec + obj::pos_z);
    m.d(6) = 0;
    m.d(7) = muls_w(uint32_t(cz), mx(5));
    m.d(4) = y + row[1];
    m.d(5) = z + row[2];
    m.w32(g::eye_position, x + row[0]);
    m.w32(g::eye_position + 4, m.d(4));
    m.w32(g::eye_position + 8, m.d(5));
    // Only x and z are taken inside the current cell; y stays whole.
    m.d(3) = z & 0x3FFFFF;
    m.d(0) = 0u - (row[0] + (x & 0x3FFFFF));
    m.d(1) = 0u - (row[1] + y);
    m.d(2) = 0u - (row[2] + m.d(3));
    for (int i = 0; i < 3; ++i) m.w32(g::camera_pos + 4 * uint32_t(i), m.d(i));
    camera_common_end(m);
}

// The sub-cell index of a 4 x 4 group from two 2-bit fields.
uint32_t subcell(uint32_t xf, uint32_t zf) { return (3 - xf) + 4 * (3 - zf); }

void view_change_flags() {
    Emu m;
    m.d(5) = 0;
    m.set_b(0, uint8_t(m.get(g::heading_octant_byte)));
    if (m.ub(0) != m.get(g::last_octant)) {
        m.set(g::last_octant, uint8_t(m.d(0)));
        if (!m.get(g::camera_class)) m.d(5) |= 0x0B;
    }
    m.d(0) = 0u - m.get(g::camera_y);
    if ((int32_t(m.d(0)) > 0x9FFF) != (m.get(g::last_altitude) > 0x9FFF)) m.d(5) |= 0x0B;
    m.set(g::last_altitude, int32_t(m.d(0)));
    m.d(0) >>= 21;
    if (m.get(g::altitude_band) != m.uw(0)) {
        if (m.get(g::aim_gradual) != 2) m.d(5) |= 0x0B;
        m.set(g::altitude_band, uint16_t(m.d(0)));
    }
    m.call(g::routine_36b88);
    if (!m.get(g::outside_view)) {
        m.a(3) = obj::viewed_record(m);
        nearness(m);
        m.w16(g::camera_sector, m.u16(m.a(3) + obj::cell_x));
        m.w16(g::camera_sector + 2, m.u16(m.a(3) + obj::cell_z));
        m.set(g::eye_fine_subcell, int8_t(m.u8(m.a(3) + obj::fine_cell)));
        m.set_w(0, 3 - (m.u16(g::camera_sector) & 3));
        m.set_w(1, m.uw(0) + 4 * (3 - (m.u16(g::camera_sector + 2) & 3)));
        m.set(g::eye_subcell, int8_t(m.d(1)));
    } else {
        m.push16(m.d(5));
        m.call(g::view_follow_3d82e);
        m.set_w(5, m.pop16());
        m.a(3) = g::object_table;
        nearness(m);
        const uint32_t X = m.u32(g::world_origin) & 0x1FFFFFFF, Z = m.u32(g::world_origin + 8) & 0x1FFFFFFF;
        const uint32_t xf = (X >> 20) & 3, zf = (Z >> 20) & 3, xc = (X >> 22) & 3, zc = (Z >> 22) & 3;
        m.d(0) = ((X & 0xFFFF) << 16) | (X >> 22);
        m.d(1) = ((Z & 0xFFFF) << 16) | subcell(xf, zf);
        m.set_w(2, 3 - xc);
        m.set_w(3, subcell(xc, zc));
        m.set_w(4, Z >> 22);
        // High above the ground with the gradual flag, a sub-cell change requests nothing.
        const bool quiet = m.get(g::aim_gradual) == 2 && m.get(g::eye_offset_vertical) < -4095;
        if (uint8_t(m.get(g::eye_fine_subcell)) != m.ub(1)) {
            if (!quiet) m.d(5) = 0xFFFFFFFF;
            m.set(g::eye_fine_subcell, int8_t(m.d(1)));
        }
        if (uint8_t(m.get(g::eye_subcell)) != m.ub(3)) {
            if (!quiet) m.d(5) = 0xFFFFFFFF;
            m.set(g::eye_subcell, int8_t(m.d(3)));
        }
        if (m.u16(g::camera_sector) != m.uw(0)) {
            m.d(5) = 0xFFFFFFFF;
            m.w16(g::camera_sector, m.d(0));
        }
        if (m.u16(g::camera_sector + 2) != m.uw(4)) {
            m.d(5) = 0xFFFFFFFF;
            m.w16(g::camera_sector + 2, m.d(4));
        }
    }
    m.set_bits(g::view_changes, m.ub(5));
}

// ---- scene refresh and depth sort --------------------------------------------------------------

constexpr uint32_t kMaxSorted = 22;

// The depth of one draw-list entry: fixed, farthest, or measured by the scene builder's range.
uint32_t entry_depth(Emu& m, uint32_t e) {
    const uint32_t flags = m.u16(e + sort_entry::flags);
    m.set_w(1, flags);
    const uint32_t s = flags & 15;
    m.set_w(2, s);
    m.set(g::unit_shift, s);
    if (flags & 0x40) return 0x7FFF;
    if (const uint32_t fixed = m.u16(e + sort_entry::range)) return alu68k::lsl<2>(fixed, s);
    m.d(2) = uint32_t(m.s16(e + sort_entry::x));
    m.d(3) = uint32_t(m.s16(e + sort_entry::y));
    m.d(4) = uint32_t(m.s16(e + sort_entry::z));
    m.set(g::eye_valid, 0);
    if (flags & 0x10) {
        m.set_w(6, s);
        m.a(0) = g::object_table + alu68k::sext<2>((flags << 1) & 0xFE00);
        const uint32_t rec = m.a(0) & 0xFFFFFF;
        m.set_w(2, m.d(2) + alu68k::asr<2>(m.u16(rec + obj::in_cell_x) & 0xFFF, s));
        m.set_w(4, m.d(4) + alu68k::asr<2>(m.u16(rec + obj::in_cell_z) & 0xFFF, s));
        m.d(1) = m.u32(rec + obj::height_rs);
        m.d(3) = alu68k::asr<4>(m.d(1), s);
        m.d(1) = alu68k::asr<4>(m.d(1) + m.get(g::eye_offset_vertical), s);
        m.set(g::eye_height, m.d(1));
        m.set(g::eye_valid, 1);
    }
    m.call(g::project_30872);
    m.set_w(2, m.get(g::unit_shift));
    return alu68k::lsl<2>(m.d(1), m.d(2) & 63);
}

// Sorts the list of one group-table entry, farthest first; false when its address ends the call.
bool sort_list(Emu& m, uint32_t k) {
    m.set_w(0, 6 * k);
    m.set_w(1, 2 * k);
    m.a(0) = g::group_table + uint32_t(m.sw(0));
    const uint32_t te = m.a(0) & 0xFFFFFF;
    if (m.s16(te) < 0) return false;
    m.a(3) = g::sort_depths;
    const uint32_t list = m.u32(te) & 0xFFFFFF;
    m.a(1) = m.a(2) = m.u32(te);
    m.a(0) += 4;
    m.set_w(0, m.u16(te + 4));
    m.a(0) += 2;
    const int32_t count = m.sw(0);
    if (count <= 0) error_loop(55);
    const uint32_t n = uint32_t(count) < kMaxSorted ? uint32_t(count) : kMaxSorted;
    m.set_w(7, n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t e = addr24(list, int32_t(sort_entry::kSize * i));
        m.a(1) = e;
        const uint32_t depth = entry_depth(m, e);
        m.w16(m.a(3), depth);
        m.a(3) += 2;
        m.a(1) = e + sort_entry::kSize;
    }
    for (uint32_t i = 0; i < 44; i += 2) m.w16(g::sort_work + i, m.u16(g::sort_depths + i));
    // Selection: the largest remaining depth first, the earlier of equals first; a depth with
    // bit 15 set counts as used, so fewer numbers are written than there are entries.
    uint32_t out = g::sort_order;
    for (;;) {
        uint32_t i = 0;
        while (i < n && m.s16(g::sort_work + 2 * i) < 0) ++i;
        if (i == n) break;
        if (i == n - 1) {
            m.w16(out, m.u16(g::sort_work + 2 * i + 44));
            break;
        }
        uint32_t best = i;
        for (uint32_t j = i + 1; j < n; ++j)
            if (m.s16(g::sort_work + 2 * j) > m.s16(g::sort_work + 2 * best)) best = j;
        m.w16(g::sort_work + 2 * best, 0xFFFF);
        m.w16(out, m.u16(g::sort_work + 2 * best + 44));
        out += 2;
    }
    m.a(4) = m.a(5) = g::screen_vertices;
    m.a(1) = m.a(2);
    m.set_w(7, n - 1);
    m.set_w(6, n - 1);
    auto copy24 = [&](uint32_t from, uint32_t to) {
        for (int r = 0; r < 6; ++r) m.d(r) = m.u32(from + 4 * uint32_t(r));
        for (int r = 0; r < 6; ++r) m.w32(to + 4 * uint32_t(r), m.d(r));
    };
    for (uint32_t i = 0; i < n; ++i)
        copy24(addr24(list, int32_t(sort_entry::kSize * i)), g::screen_vertices + sort_entry::kSize * i);
    m.a(3) = g::sort_order;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t f = m.u16(g::sort_order + 2 * i);
        const uint32_t off24 = (sort_entry::kSize * f) & 0xFFFF;
        const uint32_t from = addr24(g::screen_vertices, sext_w(off24));
        copy24(from, m.a(1) & 0xFFFFFF);
        m.set_w(5, 8 * f);
        m.set_w(4, off24);
        m.a(1) += sort_entry::kSize;
        m.a(3) += 2;
    }
    return true;
}

// The depth sort of the draw lists: one group's list a call, every list on the frame of a rebuild.
void scene_expand_3127c() {
    Emu m;
    // MOVEM.L D0-D7/A0-A5,-(A7)
    m.a(7) -= 56;
    for (int i = 0; i < 14; ++i) m.w32(m.a(7) + 4 * uint32_t(i), m.r(i));
    const uint32_t frame = m.a(6);
    if (m.get(g::lists_built)) {
        for (;;) {
            m.a(0) = g::group_table;
            const int32_t b = m.get(g::group_sort_count);
            m.set_b(0, uint32_t(b - 1));
            if (b >= 1 && !sort_list(m, uint32_t(b - 1))) break;
            const int32_t b2 = m.get(g::group_sort_count);
            m.set(g::group_sort_count, int8_t(b2 - 1));
            if (b2 < 1) {
                m.set(g::group_sort_count, int8_t(m.get(g::group_count)));
                break;
            }
            // Only the frame of a rebuild sorts every list in one call.
            if (!m.u8(addr24(frame, -44))) break;
        }
    }
    for (int i = 0; i < 14; ++i) m.r(i) = m.u32(m.a(7) + 4 * uint32_t(i));
    m.a(7) += 56;
}

void scene_update() {
    Emu m;
    if (m.get(g::camera_y) < -0x8000000) return;
    // MOVEM.L D0-D5/A0,-(A7)
    m.a(7) -= 28;
    for (int i = 0; i < 7; ++i) m.w32(m.a(7) + 4 * uint32_t(i), i < 6 ? m.d(i) : m.a(0));
    const uint32_t frame = m.a(6);
    const uint32_t sorting = addr24(frame, -44);
    m.w8(sorting, 0);
    m.set_b(0, m.get(g::view_changes));
    if (m.ub(0)) {
        m.set(g::step_marker, 73);
        m.call(g::mark_all_dirty_2f9da);
        m.set_b(1, m.d(0) & 15);
        const uint32_t code = m.ub(1);
        if (code != 11 && code != 12 && code != 15) {
            m.set(g::game_error, 39);
            m.call(g::error_wait_2f216);
        }
        if (m.get(g::outside_view)) {
            const uint32_t X = m.u32(g::world_origin) & 0x1FFFFFFF, Z = m.u32(g::world_origin + 8) & 0x1FFFFFFF;
            m.d(1) = ((X & 0xFFFF) << 16) | (X >> 24);
            m.d(2) = ((Z & 0xFFFF) << 16) | (Z >> 24);
        } else {
            m.a(1) = obj::viewed_record(m);
            m.set_w(1, alu68k::asr<2>(m.u16(m.a(1) + obj::cell_x), 2));
            m.set_w(2, alu68k::asr<2>(m.u16(m.a(1) + obj::cell_z), 2));
        }
        m.w16(g::eye_cell_x, m.d(1));
        m.set(g::eye_cell_z, int16_t(m.uw(2)));
        m.set(g::scene_rebuilt, 1);
        m.set(g::scene_near, 0);
        // The text stream's side byte doubles as the scene builder's map selector.
        m.set(g::text_stream_side, 0);
        if (m.d(0) & 1) {
            m.clr_bits(g::view_changes, 1);
            m.call(g::scene_build);
        }
        if (m.get(g::view_changes) & 2) {
            m.clr_bits(g::view_changes, 2);
            m.set(g::text_stream_side, 1);
            m.call(g::scene_build);
        }
        m.set(g::scene_near, 1);
        if (m.get(g::view_changes) & 4) m.clr_bits(g::view_changes, 4);
        if (m.get(g::view_changes) & 8) {
            m.clr_bits(g::view_changes, 8);
            m.call(g::scene_build);
            m.set(g::step_marker, 74);
        }
        m.w8(sorting, 1);
        m.set(g::view_changes, 0);
    }
    m.call(g::scene_expand_3127c);
    m.set(g::step_marker, 75);
    m.w8(sorting, 0);
    m.call(g::visibility_31494);
    m.set(g::step_marker, 76);
    m.set_w(1, m.get(g::frame_word) & 1);
    if (m.uw(1)) {
        m.call(g::sky_ground_33140);
        m.set(g::step_marker, 78);
    } else {
        m.call(g::sky_ground_33120);
        m.set(g::step_marker, 77);
    }
    for (int i = 0; i < 7; ++i) (i < 6 ? m.d(i) : m.a(0)) = m.u32(m.a(7) + 4 * uint32_t(i));
    m.a(7) += 28;
    if (!m.get(g::overlay_off) && m.get(g::overlay_on)) {
        m.set_w(0, 0x72);
        m.set_w(1, 0xA0);
        if (m.get(g::scene_rebuilt)) {
            m.w16(g::draw_state, 15);
            m.w16(g::draw_state + 2, 0xFFFF);
            m.w16(g::draw_colour, 15);
        } else {
            m.w16(g::draw_colour, 6);
        }
        m.call(g::overlay_44276);
    }
    m.set(g::scene_rebuilt, 0);
}

}  // namespace

VORN_NATIVE_ASM(g::heading_octant, heading_octant, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::stub_3a310, stub_3a310, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::stub_3a312, stub_3a312, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::camera_position, camera_position, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::nearness_class_2f74e, nearness_class, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::view_change_flags, view_change_flags, kReturnsValue);
VORN_NATIVE_ASM(g::mark_all_dirty_2f9da, mark_all_dirty, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::scene_expand_3127c, scene_expand_3127c, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::scene_update, scene_update, kReturnsValue);

}  // namespace native
