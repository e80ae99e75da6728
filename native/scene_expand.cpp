// The scene builder's second half: the cell grid that scene_build (native/scene.cpp) has filled,
// expanded into the output list of SortEntry records, then the near map's mesh slots and scene
// list. Both run on scene_build's own frame.
#include <cstdint>

#include "native/alu68k.h"
#include "native/emu.h"
#include "native/game.h"
#include "native/records.h"
#include "native/scene_builder.h"
#include "native/stops.h"

namespace native::scene_builder {

namespace g = game;
using alu68k::abs_l;
using alu68k::plus_w;
using alu68k::sext_b;
using alu68k::sext_w;

// ---- the list expansion ------------------------------------------------------------------------

namespace {

// The largest of three signed words into D7.w, then halved (logical), the rough range.
void rough_range(Emu& m, uint32_t d6, uint32_t d0) {
    // The words are compared as signed, so a negative height loses to a positive x or z. D7 comes
    // in as the x distance and goes out as the index expand_record uses for unit_shift_table.
    int32_t best = m.sw(7);
    if (sext_w(d6) > best) best = sext_w(d6);
    if (sext_w(d0) > best) best = sext_w(d0);
    m.set_w(7, uint32_t(best));
    m.set_w(7, alu68k::lsr<2>(m.d(7), 1));
}

// One grid record at A3 into the SortEntry at A2.
void expand_record(Emu& m) {
    // D1.b numbers the records of one subcell from 1. expand_list clears it beforehand and reads
    // it afterwards to decide on a group, so nothing in between may reuse it.
    m.set_b(1, m.d(1) + 1);
    // A grid record begins with the flags byte and then the type, while the entry wants them the
    // other way round: 0x1005 is stored as 0x0510.
    m.set_w(7, m.u16(m.a(3)));
    m.a(3) += 2;
    m.set_b(6, m.d(7));
    const uint32_t type = m.ub(7);
    m.w16(g::current_object_number, type);
    m.set_w(7, m.uw(7) >> 8);
    const uint32_t f = m.uw(7);
    m.set(g::expand_flags, uint8_t(f));
    m.set_w(6, m.d(6) << 8);
    if (type & 0x80) error_loop(0x26);
    m.set_w(6, m.d(6) | f);
    m.w16(m.a(2), m.d(6));
    m.a(2) += 2;
    // With flag 0x40 the type byte is only an index into mark_slots, and the slot itself supplies
    // the type that selects the 20-byte object_type_table row.
    if (f & 0x40) {
        m.a(1) = g::mark_slots;
        m.set_w(6, m.u16(mark_slot::slot(type) + mark_slot::type));
    } else {
        m.set_w(6, type);
    }
    m.d(7) = (m.d(6) << 18) | m.uw(7);
    m.set_w(6, m.d(6) * 20);
    m.a(1) = plus_w(g::object_type_table, m.d(6));
    m.w32(m.a(2), m.a(1));
    m.a(2) += 4;

    const bool far = !near_build(m);
    const uint32_t sub4 = uint32_t(m.get(g::eye_subcell) * 4);
    // x
    m.d(6) = 0;
    // Map records carry an x and a z word after their head word. Markers (0x10 or 0x40) are the
    // head word alone, so reading on for them would put A3 out of step with the next record.
    if ((f & 0x50) == 0) {
        m.set_w(6, m.u16(m.a(3)));
        m.a(3) += 2;
    }
    // Far map positions are taken times 4 to match the near map's scale; cell and subcell offsets
    // are scaled separately.
    if (far) m.set_w(6, m.d(6) * 4);
    const int32_t k = m.s16(plus_w(g::camera_subcell_offsets, sub4));
    m.d(7) = uint32_t(alu68k::lshl(k, 2));
    // Position is subcell offset plus record offset plus cell offset, less the offset of the eye's
    // own subcell. D2 to D5 are set by expand_list and stay unchanged through all records of the
    // subcell.
    m.d(6) = m.d(4) + m.d(6) + m.d(2) - m.d(7);
    m.set(g::entry_pos_x, m.d(6));
    m.push32(m.d(6));
    // z
    m.d(6) = 0;
    if ((f & 0x50) == 0) {
        m.a(1) = m.u32(m.a(1) + 4);
        m.set(g::entry_pos_y, 0);
        m.set_w(6, m.u16(m.a(3)));
        m.a(3) += 2;
    } else {
        m.set(g::entry_pos_y, 0);
    }
    if (far) m.set_w(6, m.d(6) * 4);
    m.a(1) = g::camera_subcell_offsets;
    const int32_t k2 = m.s16(plus_w(g::camera_subcell_offsets + 2, sub4));
    m.d(7) = uint32_t(alu68k::lshl(k2, 2));
    m.d(6) = m.d(5) + m.d(6) + m.d(3) - m.d(7);
    m.set(g::entry_pos_z, m.d(6));
    m.d(7) = m.pop32();
    // D0.b is expand_list's count of subcells still to do, so it is kept on the stack while D0
    // serves as scratch.
    m.push16(m.d(0));

    if (f & 0x10) {
        if (f & 0x40) {
            m.set_w(0, m.u16(g::current_object_number) * 32);
            m.a(1) = plus_w(g::mark_slots, m.d(0));
        } else {
            m.set_w(0, type * 512);
            m.a(1) = plus_w(g::object_table, m.d(0));
            // Clearing kListed here keeps this record out of the scene list, because expand_meshes
            // later takes just the active records that still have the bit.
            if (m.get(g::build_fixed) == 0) m.clr8(m.a(1) + obj::flags1, obj::kListed);
        }
        m.d(0) = m.u16(m.a(1) + obj::in_cell_x) & 0xFFF;
        m.d(7) += m.d(0);
    }
    m.d(0) = uint32_t(m.s16(g::eye_offset));
    // The x and z distances are shifted by 12 but the height by 11, so height weighs double. After
    // the halving in rough_range, 0x6000 gives 3 along x and 6 in height.
    m.d(7) = uint32_t(alu68k::asr_l(int32_t(abs_l(m.d(7) + m.d(0))), 12));
    if (f & 0x50) {
        m.d(0) = m.u16(m.a(1) + obj::in_cell_z) & 0xFFF;
        m.d(6) += m.d(0);
    }
    m.d(0) = uint32_t(m.get(g::eye_offset_z));
    m.d(6) = uint32_t(alu68k::asr_l(int32_t(abs_l(m.d(6) + m.d(0))), 12));
    m.d(0) = m.get(g::eye_offset_vertical);
    // Without a marker the eye's vertical offset is negated, not made absolute, so a positive
    // offset turns negative and leaves the choice to x and z.
    if (f & 0x50) m.d(0) = abs_l(m.u32(m.a(1) + obj::height_rs) + m.d(0));
    else m.d(0) = uint32_t(alu68k::lneg(int32_t(m.d(0))));
    m.d(0) = uint32_t(alu68k::asr_l(int32_t(m.d(0)), 11));
    rough_range(m, m.d(6), m.d(0));
    // The range indexes unit_shift_table, so it is capped at 239 once the recoverable error has
    // been reported.
    if (m.sw(7) > 239) {
        soft_error(m, 0x0F);
        m.set_w(7, 239);
    }
    m.a(1) = g::unit_shift_table;
    m.set_b(6, m.u8(plus_w(g::unit_shift_table, m.d(7))));
    const uint32_t u = m.ub(6);
    // A2 is 6 bytes into the entry, so this is the low byte of its flags word. The shift has to
    // travel with the entry because copy_mesh needs it to scale the position back up.
    m.w8(m.a(2) - 5, m.u8(m.a(2) - 5) | u);
    m.set_w(6, uint32_t(sext_b(u)));
    // Shifting lets a long position fit the entry's word: with a shift of 2, an x of 40000 is
    // stored as 10000.
    m.d(0) = alu68k::asr<4>(m.get(g::entry_pos_x), m.d(6));
    m.w16(m.a(2), m.d(0));
    m.a(2) += 2;
    m.set_w(0, alu68k::asr<2>(m.get(g::entry_pos_y), m.d(6)));
    m.w16(m.a(2), m.d(0));
    m.a(2) += 2;
    m.d(0) = alu68k::asr<4>(m.get(g::entry_pos_z), m.d(6));
    m.w16(m.a(2), m.d(0));
    m.a(2) += 2;
    m.set_w(0, m.pop16());
    m.set(g::entries_written, int8_t(m.get(g::entries_written) + 1));

    m.d(7) = 0;
    // A marker is identified by its table index with bit 7 set, in the top byte: index 5 gives
    // 0x85000000.
    if (f & 0x50) m.d(7) = ((m.u8(g::current_object_number + 1) | 0x80) << 24);
    else m.d(7) = (m.d(1) << 20) | m.u32(g::identity_base);
    m.w32(m.a(2), m.d(7));
    m.a(2) += 4;
    m.w16(m.a(2), 0);
    m.a(2) += 2;
    m.set_b(6, m.u8(m.fp(kStagger)));
    m.w8(m.a(2), m.d(6));
    m.a(2) += 1;
    // The stagger byte starts at 0 for each list and then runs 3, 2, 1, 0, 3 and so on from entry
    // to entry, across cell borders.
    m.w8(m.fp(kStagger), m.sb(6) < 1 ? 3u : (m.d(6) - 1) & 0x7F);
    m.w8(m.a(2), 0);
    m.a(2) += 1;
    m.w32(m.a(2), 0);
    m.a(2) += 4;
    m.w16(g::identity_base, m.d(7) >> 16);
    m.set(g::list_count, alu68k::wadd(m.get(g::list_count), 1));

    if (m.get(g::build_fixed) == 0) {
        m.a(1) = g::altitude_limits;
        // The height above picks how many entries the list may hold. A height of 5000 selects row
        // 2, byte offset 8, or 10 with camera_class set; above 8191 the limit is 70.
        const int32_t h = alu68k::lneg(m.get(g::eye_offset_vertical));
        uint32_t limit;
        if (h > 8191) {
            m.d(6) = (uint32_t(alu68k::asr_l(h, 11)) & 0xFFFF0000u) | 70;
            limit = 70;
        } else {
            m.d(6) = uint32_t(alu68k::lshl(alu68k::asr_l(h, 11), 2));
            if (m.get(g::camera_class)) m.set_w(6, m.d(6) + 2);
            m.set_w(6, m.u16(plus_w(g::altitude_limits, m.d(6))));
            limit = m.uw(6);
        }
        // Each entry past the limit moves the list's start on by one entry, so the earliest ones
        // drop out. With a limit of 40, the 41st entry makes the list start at the second.
        if (sext_w(limit) < m.get(g::list_count)) {
            const uint32_t sw_addr = m.fl(kStartWord);
            m.w16(sw_addr, m.u16(sw_addr) + sort_entry::kSize);
        }
    }
    // From the 70th entry on, A2 steps back and the next record, or the end word, overwrites that
    // place. The list therefore keeps 69 entries at most, while list_count goes on rising.
    if (m.get(g::list_count) > 69) m.a(2) -= sort_entry::kSize;
}

}  // namespace

// The cell grid into the build's output list, with the near map's group table.
void expand_list(Emu& m) {
    m.w8(m.fp(kStagger), 0);
    // With build_fixed set the start offset is neither reset here nor advanced in expand_record,
    // so it keeps the value it had.
    if (m.get(g::build_fixed) == 0) m.w16(m.fl(kStartWord), 0);
    // This is the script start that scene_build pushed before its own walk. Reading the same bytes
    // again keeps the cells in step with the grid blocks, which both walks advance once per cell.
    m.a(0) = m.pop32();
    m.set(g::list_count, 0);
    m.a(2) = m.fl(kOutput);
    m.a(5) = g::group_table;
    m.set(g::group_count, 0);
    m.set(g::entries_written, 0);
    m.set(g::expansion_5ab5f, 0);
    m.a(4) = g::screen_vertices;  // the first grid block
    for (;;) {
        m.set_b(0, m.u8(m.a(0)));
        m.a(0) += 1;
        if (m.ub(0) & 0x80) return;
        if (m.ub(0) > 20) error_loop(0x11);
        m.set_w(0, m.ub(0));
        m.a(1) = m.fl(kNeighbourRow);
        m.set_w(0, uint32_t(m.s8(m.a(1) + m.uw(0))));
        m.set_w(1, m.d(0) * 2);
        m.a(1) = g::scene_cell_steps;
        m.set_w(2, uint32_t(m.s8(plus_w(g::scene_cell_steps, m.d(1)))));
        m.set_w(3, uint32_t(m.s8(plus_w(g::scene_cell_steps + 1, m.d(1)))));
        m.set_w(2, m.d(2) + m.u16(g::camera_sector));
        // The map wraps at its low edge: sector 0 with a step of -1 becomes 127.
        if (m.sw(2) < 0) m.set_w(2, m.d(2) + 128);
        m.set_w(2, m.d(2) << 8);
        m.set_w(3, m.d(3) + m.u16(g::camera_sector + 2));
        if (m.sw(3) < 0) m.set_w(3, m.d(3) + 128);
        m.set_w(3, m.uw(2) | (m.d(3) & 0xFF));
        // The low word holds the cell, x in the high byte and z in the low one, so x 127 and z 5
        // give 0x7F05. The high word is filled in for each subcell below.
        m.w32(g::identity_base, m.uw(3));
        m.set_w(0, m.d(0) << 2);
        m.a(1) = m.fl(kCellOffsets);
        m.d(2) = uint32_t(m.s16(plus_w(m.a(1), m.d(0))));
        m.d(3) = uint32_t(m.s16(plus_w(m.a(1), m.d(0)) + 2));
        // expand_record subtracts this same offset from every position, so adding it here cancels
        // that out for the near map. Only the far map stays shifted by the eye's subcell.
        if (near_build(m)) {
            m.a(1) = g::camera_subcell_offsets;
            m.set_w(6, uint32_t(m.get(g::eye_subcell) * 4));
            m.d(0) = uint32_t(m.s16(plus_w(g::camera_subcell_offsets, m.d(6))));
            m.d(1) = uint32_t(m.s16(plus_w(g::camera_subcell_offsets, m.d(6)) + 2));
            m.d(2) += m.d(0);
            m.d(3) += m.d(1);
        }
        m.d(3) <<= 2;
        m.d(2) <<= 2;
        m.set_b(0, m.u8(m.a(0)));
        m.a(0) += 1;
        for (;;) {
            m.set_b(1, m.u8(m.a(0)));
            m.a(0) += 1;
            if (m.sb(1) > 15) error_loop(0x12);
            m.a(1) = m.fl(kRemapRow);
            m.set_w(1, uint32_t(m.sb(1)));
            // The script's subcell number is turned into a grid subcell through the row
            // scene_build chose for the eye's position.
            m.set_b(1, m.u8(plus_w(m.a(1), m.d(1))));
            const int32_t s = m.sb(1);
            m.set_w(6, uint32_t(s));
            m.w16(g::identity_base, uint32_t(s));
            m.set_w(6, m.d(6) * 4);
            m.a(1) = m.fl(kSubcellOffsets);
            m.d(4) = uint32_t(alu68k::lshl(m.s16(plus_w(m.a(1), m.d(6))), 2));
            m.d(5) = uint32_t(alu68k::lshl(m.s16(plus_w(m.a(1), m.d(6)) + 2), 2));
            m.set_w(6, uint32_t(s * 32));
            m.set_w(1, uint32_t(s * 96));
            m.a(3) = plus_w(m.a(4), m.d(1));
            m.set(g::entry_limit, int32_t(m.a(3)));
            // The subcell's records end at a 0xFF byte or after its 96 bytes. scene_build clears
            // each entry to 0xFFFF, so an empty subcell expands to nothing.
            m.set(g::entry_limit, int32_t(m.a(3) + kEntryBytes));
            // The address of the subcell's first entry is written provisionally; A5 moves past it
            // only if a group comes of it.
            m.w32(m.a(5), m.a(2));
            m.d(1) = 0;
            while (int32_t(m.a(3)) < m.get(g::entry_limit) && m.u8(m.a(3)) != 0xFF) expand_record(m);
            if (near_build(m) && m.get(g::build_fixed) == 0) {
                // A group needs at least two records. It takes 6 bytes, the address and a count
                // word, and 0xFFFFFFFF after it always closes the table; a smaller subcell has its
                // address overwritten by that end mark.
                if (m.sb(1) < 2) {
                    m.w32(m.a(5), 0xFFFFFFFF);
                } else {
                    m.a(5) += 4;
                    m.w16(m.a(5), m.d(1));
                    m.a(5) += 2;
                    m.w32(m.a(5), 0xFFFFFFFF);
                    m.set(g::group_count, uint8_t(m.get(g::group_count) + 1));
                }
            }
            const int32_t before = m.sb(0);
            m.set_b(0, m.d(0) - 1);
            // A count of 3 reads three subcell bytes. The test follows the body, so the count must
            // be at least 1 to agree with the distance scene_build skips.
            if (before <= 1) break;
        }
        m.a(4) += kGridBlock;
    }
}

// ---- mesh slots and scene list -----------------------------------------------------------------

namespace {

// The mesh of the entry at A1 (at its offset from A0) into mesh slot D0.b, moved by the entry's
// position; the walk over its linked blocks keeps a guard of its own.
void copy_mesh(uint32_t mesh_offset) {
    Emu m;
    const uint32_t s = m.d(7) & 0xF;
    m.a(1) = g::mesh_slot_table;
    m.a(0) = plus_w(m.a(0), mesh_offset);
    m.set_w(7, m.d(7) & 0x000F);
    // The entry's shift is undone and x and z are reduced to 14 bits: 10000 with a shift of 2 is
    // 40000 again, which leaves 7232.
    m.set_w(3, alu68k::lsl<2>(m.d(3), s));
    m.set_w(2, alu68k::lsl<2>(m.d(2), s) & 0x3FFF);
    m.set_w(4, alu68k::lsl<2>(m.d(4), s) & 0x3FFF);
    m.set_w(0, uint32_t(m.sb(0)));
    m.set_w(1, m.d(0) * 4);
    m.w32(plus_w(g::mesh_slot_table, m.d(1)), m.a(0));
    // D1 is already the slot times 4, so each slot gets 256 bytes: slot 3 uses table offset 12 and
    // area offset 768.
    m.set_w(1, m.d(1) << 6);
    m.a(1) = plus_w(g::mesh_slot_areas, m.d(1));
    m.w32(m.a(1), m.d(6));
    m.a(1) += 4;
    auto copy = [&] {
        m.w16(m.a(1), m.u16(m.a(0)));
        m.a(0) += 2, m.a(1) += 2;
    };
    auto moved = [&](uint32_t delta) {
        m.set_w(6, m.u16(m.a(0)) + delta);
        m.w16(m.a(1), m.d(6));
        m.a(0) += 2, m.a(1) += 2;
    };
    auto five = [&] {
        copy();
        moved(m.d(2));
        moved(m.d(2));
        moved(m.d(4));
        moved(m.d(4));
    };
    five();
    for (;;) {
        five();
        const uint32_t link = m.u32(m.a(0));
        m.a(0) += 4;
        if (int32_t(link) <= 0) {
            m.w32(m.a(1), link);
        } else {
            // The next block's place in the copy is not known until this block's points are
            // written, so the address of the link field waits on the stack and is filled in after
            // the loop.
            m.push32(m.a(1));
        }
        m.a(1) += 4;
        // DBF runs the body once more than its counter, hence the minus 1. The count must be at
        // least 1, as 0 would wrap to 65536 passes.
        m.set_w(7, m.u16(m.a(0)) - 1);
        m.a(0) += 2;
        do {
            m.set_w(6, m.u16(m.a(0)) + m.d(2));
            m.w16(m.a(1), m.d(6));
            m.set_w(6, m.u16(m.a(0) + 2));
            m.w16(m.a(1) + 2, m.d(6));
            m.set_w(6, m.u16(m.a(0) + 4) + m.d(4));
            m.w16(m.a(1) + 4, m.d(6));
            // Source points are 12 bytes long, but just their first three words are kept, 6 bytes
            // each, with the middle one unmoved.
            m.a(0) += 12;
            m.a(1) += 6;
        } while (alu68k::dbf(m, 7));
        m.d(1) = link;
        if (int32_t(link) < 1) return;
        m.w32(m.pop32(), m.a(1));
        m.a(0) = link;
        m.pass();
    }
}

}  // namespace

// The output list's end, the near map's mesh slots and its scene list of active records.
void expand_meshes(Emu& m) {
    m.w16(m.a(2), 0xFFFF);
    m.set(g::lists_built, 1);
    m.set(g::group_sort_count, int8_t(m.get(g::group_count)));
    if (!near_build(m)) return;
    if (int32_t(m.a(2)) < int32_t(g::sorted_list)) error_loop(0x10);
    m.d(7) = g::sorted_list;
    if (m.a(2) != g::sorted_list) {
        // The walk goes from the last entry backwards, so mesh slots are handed out from the
        // list's end.
        m.a(2) -= sort_entry::kSize;
        m.set(g::last_entry, m.a(2));
        m.set_b(0, 0);
        m.set(g::entries_visited, 0);
        for (;;) {
            const uint32_t e = m.a(2);
            m.set_w(7, m.u16(e + sort_entry::flags));
            m.a(1) = m.u32(e + sort_entry::object_template);
            m.d(2) = uint32_t(m.s16(e + sort_entry::x));
            m.d(3) = uint32_t(m.s16(e + sort_entry::y));
            m.d(4) = uint32_t(m.s16(e + sort_entry::z));
            m.d(6) = m.u32(e + sort_entry::identity);
            m.a(2) = e + sort_entry::range;
            if (m.ub(7) & 0x50) {
                m.set(g::entries_visited, uint8_t(m.get(g::entries_visited) + 1));
            } else {
                m.d(1) = m.u32(m.a(1) + 4);
                bool mesh = false;
                uint32_t mo = 0;
                if (int32_t(m.d(1)) > 0) {
                    m.a(0) = m.d(1);
                    uint32_t w = m.u16(m.a(0));
                    m.set_w(1, w);
                    // A first word with bit 15 clear refers on to another word, at offset 2 if bit
                    // 14 is set and otherwise at 4. The low 12 bits of the final word locate the
                    // mesh offset: 0x8123 reads it at 0x123.
                    if (!(w & 0x8000)) {
                        w = m.u16(m.a(0) + ((w & 0x4000) ? 2 : 4));
                        m.set_w(1, w);
                    }
                    if (w != 0xFFFF) {
                        m.d(1) &= 0xFFFF0FFFu;
                        mo = m.u16(m.a(0) + (w & 0xFFF));
                        m.set_w(1, mo);
                        mesh = sext_w(mo) >= 0;
                    }
                }
                if (mesh) {
                    copy_mesh(mo);
                } else {
                    // An entry with no mesh still uses up its slot, marked 0xFFFFFFFF, so slot
                    // numbers stay in step with the unmarked entries.
                    m.set_w(0, uint32_t(m.sb(0)));
                    m.set_w(1, m.d(0) * 4);
                    m.w32(plus_w(g::mesh_slot_table, m.d(1)), 0xFFFFFFFF);
                }
                m.set_b(0, m.d(0) + 1);
                // Slots 0 to 10 are filled, then the walk ends even if entries remain.
                if (m.sb(0) > 10) break;
                m.set(g::entries_visited, uint8_t(m.get(g::entries_visited) + 1));
            }
            m.set_b(7, m.get(g::entries_visited));
            if (m.sb(7) >= m.get(g::entries_written)) break;
            // A2 stands at the range field, 16 bytes into a 24-byte entry, so 40 back is the start
            // of the entry before.
            m.a(2) -= 40;
        }
    }
    if (near_build(m) && m.get(g::build_fixed) == 0) {
        m.a(0) = g::scene_list;
        // The end word is written first and again after each addition, so the list is closed even
        // when no record qualifies.
        m.w16(m.a(0), 0xFFFF);
        m.set_w(0, 0);
        m.a(2) = g::object_table;
        for (uint32_t n = 0; n < obj::kSlots; ++n) {
            if ((m.u8(m.a(2) + obj::flags1) & (obj::kActive | obj::kListed)) == (obj::kActive | obj::kListed)) {
                m.w16(m.a(0), m.d(0));
                m.a(0) += 2;
                m.w16(m.a(0), 0xFFFF);
            }
            m.a(2) += g::object_record_size;
            m.set_w(0, m.d(0) + 1);
        }
    }
}

}  // namespace native::scene_builder
