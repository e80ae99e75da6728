// The scene builder: one object list of the 3D scene from one of the game's object maps, with
// its cell grid, the markers of the moving objects, the list expansion into SortEntry records,
// the near map's mesh slots and scene list, and the object range that the scene draw measures.
// Everything works on the emulated registers and the game's 68000 frame as the game's routines
// leave them; the locals of scene_build live in emulated memory below A6.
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
using alu68k::sext_b;
using alu68k::sext_w;

// base + a signed word offset, as (An, Dn.w) forms it.
uint32_t at(uint32_t base, uint32_t word) { return base + uint32_t(sext_w(word)); }
uint32_t labs32(uint32_t v) { return int32_t(v) < 0 ? 0u - v : v; }
uint32_t wabs(uint32_t v) { return sext_w(v) < 0 ? alu68k::neg<2>(v) : (v & 0xFFFF); }

// A recoverable error: the code is kept and the wait routine runs once.
void soft_error(Emu& m, uint16_t code) {
    m.w16(g::game_error, code);
    m.call(g::error_wait_2f216);
}

// scene_build's locals, below A6.
constexpr uint32_t kMapBase = 4, kBitmap = 8, kScriptTable = 12, kOutput = 20, kCellOffsets = 24,
                   kSubcellOffsets = 28, kStartWord = 36, kCellX = 38, kCellZ = 40, kSubcell = 42, kStagger = 46,
                   kRemapRow = 50, kHeadingRow = 54, kNeighbourRow = 58;

// The cell grid lies in the renderer's vertex buffer (screen_vertices): 14 blocks of 16 entries
// of 96 bytes.
constexpr uint32_t kGridBlock = 0x600;
constexpr uint32_t kEntryBytes = 96;

bool near_build(Emu& m) { return m.get(g::scene_near) != 0; }

// ---- markers -----------------------------------------------------------------------------------

constexpr bool placeable(uint32_t flags) { return (flags & 0x50) == 0x50; }

// The two tables of moving objects the markers come from: records of object_table, then mark
// slots; an ObjectRecord and a MarkSlot begin alike, so one walk reads both.
struct MarkPass {
    uint32_t table, stride, tag;
    uint16_t code;  // the error stop of a negative subcell
};
constexpr MarkPass kMarkPasses[2] = {{g::object_table, g::object_record_size, 0x10, 0x0E},
                                     {g::mark_slots, mark_slot::kSize, 0x40, 0x36}};

void flush_marks(Emu& m) {
    m.w16(g::step_marker, 0x50);
    const uint32_t saved = m.d(6);
    for (const auto& p : kMarkPasses) {
        m.a(0) = p.table;
        m.d(6) = 0;
        for (int n = 0; n < 16; ++n) {
            const uint32_t r = m.a(0);
            if (placeable(m.u8(r + mark_slot::kFlags)) && m.u16(r + mark_slot::kCellX) == m.uw(3) &&
                m.u16(r + mark_slot::kCellZ) == m.uw(2) && m.u8(r + mark_slot::kSubcell) == m.ub(1)) {
                m.clr8(r + mark_slot::kFlags, 0x10);
                m.w8(m.a(2), p.tag);
                m.w8(m.a(2) + 1, m.d(6));
                m.a(2) += 2;
                m.w8(m.a(2), 0xFF);
            }
            m.set_b(6, m.d(6) + 1);
            m.a(0) += p.stride;
        }
    }
    m.d(6) = saved;
}

void place_marks(Emu& m) {
    m.w16(g::step_marker, 0x51);
    for (const auto& p : kMarkPasses) {
        m.set_b(1, 0xFF);
        m.a(0) = p.table;
        m.d(6) = 0;
        for (int n = 0; n < 16; ++n) {
            const uint32_t r = m.a(0);
            if (placeable(m.u8(r + mark_slot::kFlags)) && m.u16(r + mark_slot::kCellX) == m.uw(3) &&
                m.u16(r + mark_slot::kCellZ) == m.uw(2)) {
                m.set_b(4, m.u8(r + mark_slot::kSubcell));
                const uint32_t s = m.ub(4);
                if (s != m.ub(1)) {
                    m.set_b(1, s);
                    if (s & 0x80) error_loop(p.code);
                    m.d(1) = (uint32_t(sext_b(s) * 32) << 16) | m.uw(1);
                    m.set_w(4, s * 96);
                    m.a(2) = at(m.a(1), m.d(4));
                    m.set(g::entry_limit, int32_t(m.a(2)));
                    m.set(g::entry_limit, alu68k::ladd(m.get(g::entry_limit), 93));
                    // The end byte is found by stepping over markers (2 bytes) and map records
                    // taken as 4 bytes, as the game does.
                    bool found = false;
                    while (int32_t(m.a(2)) < m.get(g::entry_limit)) {
                        m.set_b(4, m.u8(m.a(2)));
                        if (m.ub(4) & 0x80) {
                            found = true;
                            break;
                        }
                        m.a(2) += (m.ub(4) & 0x50) ? 2 : 4;
                    }
                    if (!found) return;
                }
                m.clr8(r + mark_slot::kFlags, 0x10);
                m.w8(m.a(2), p.tag);
                m.w8(m.a(2) + 1, m.d(6));
                m.a(2) += 2;
                m.w8(m.a(2), 0xFF);
            }
            m.a(0) += p.stride;
            m.set_b(6, m.d(6) + 1);
        }
    }
}

// ---- the cell copy -----------------------------------------------------------------------------

// D2-D5/A0-A5 as MOVEM.L saves them: D2 at the lowest address.
void save_regs(Emu& m) {
    for (int i = 13; i >= 2; --i) {
        if (i == 6 || i == 7) continue;
        m.push32(m.r(i));
    }
}
void restore_regs(Emu& m) {
    for (int i = 2; i <= 13; ++i) {
        if (i == 6 || i == 7) continue;
        m.r(i) = m.pop32();
    }
}

// The map records of one cell (D0.w its z, D1.w its x) into the grid block at A1, by subcell;
// the cell's walk keeps a guard of its own.
void emit_object() {
    Emu m;
    save_regs(m);
    m.d(2) = m.d(0);
    m.d(3) = m.d(1);
    m.a(0) = m.fl(kMapBase);
    m.set_w(0, m.d(0) * 2);
    m.a(0) = at(m.a(0), m.u16(at(m.a(0), m.d(0))));
    auto leave = [&] {
        if (near_build(m)) place_marks(m);
        restore_regs(m);
    };
    if (m.s16(m.a(0)) < 0) return leave();
    m.set_w(0, m.d(0) * 8);
    m.set_w(4, m.d(1) & 0x1F);
    m.set_w(6, m.d(0) + uint32_t(alu68k::asr_w(m.d(1), 5)) * 4);
    m.a(5) = m.fl(kBitmap);
    m.d(5) = m.u32(at(m.a(5), m.d(6)));
    if (((m.d(5) >> (m.d(4) & 31)) & 1) == 0) return leave();

    // Binary search of the cell's x in the row; the upper bound is the count itself, as in the game.
    const uint32_t n = m.u16(m.a(0));
    m.a(5) = at(m.a(0) + 2, n);
    m.d(6) = 0;
    m.set_w(7, uint32_t(alu68k::asr_w(n, 1)));
    m.a(0) += 2;
    m.set_w(0, m.d(7) - m.d(6));
    bool found = false;
    while (m.sw(7) >= m.sw(6)) {
        m.set_w(0, m.d(6) + uint32_t(alu68k::asr_w(m.d(0), 1)));
        m.set_w(4, m.d(0) * 2);
        const uint32_t w = m.u16(at(m.a(0), m.d(4)));
        if (w == m.uw(1)) {
            found = true;
            break;
        }
        if (m.sw(1) < sext_w(w))
            m.set_w(7, m.d(0) - 1);
        else
            m.set_w(6, m.d(0) + 1);
        m.set_w(0, m.d(7) - m.d(6));
    }
    if (!found) soft_error(m, 0x1C);

    m.set_w(0, m.d(0) * 4);
    m.a(5) = m.u32(at(m.a(5), m.d(0)));
    m.set_b(1, 0xFF);
    for (;;) {
        m.set_b(0, m.u8(m.a(5)));
        m.a(5) += 1;
        if (m.ub(0) == 0xFF) break;
        m.set_b(6, m.d(0));
        m.set_b(0, m.d(0) & 0x0F);
        const uint32_t s = m.ub(0);
        if (s != m.ub(1)) {
            if (m.sb(1) >= 0 && near_build(m)) flush_marks(m);
            m.d(5) = 16;
            m.set_b(1, s);
            m.set_w(7, s * 32);
            m.set_w(0, s * 96);
            m.a(2) = at(m.a(1), m.d(0));
            m.set(g::entry_limit, int32_t(m.a(2)));
            m.set(g::entry_limit, alu68k::ladd(m.get(g::entry_limit), 93));
        }
        const int32_t before = m.sb(5);
        m.set_b(5, m.d(5) - 1);
        if (before <= 0) error_loop(0x38);
        if (int32_t(m.a(2)) >= m.get(g::entry_limit)) break;
        m.set_b(0, m.u8(m.a(5)));
        m.a(5) += 1;
        m.set_b(7, m.d(0) & 0x80);
        m.w8(m.a(2), m.d(0) & 0x80);
        m.set_b(0, m.d(0) & 0x7F);
        m.w8(m.a(2) + 1, m.d(0));
        m.a(2) += 2;
        if (m.d(7) & 0x80) {
            m.a(3) = g::compact_positions;
            m.set_w(6, ((m.ub(6) >> 4) & 15) * 2);
            m.set_w(0, uint32_t(m.s8(at(g::compact_positions, m.d(6)))));
            m.w16(m.a(2), m.d(0));
            m.a(2) += 2;
            m.set_b(0, m.u8(at(g::compact_positions, m.d(6)) + 1));
            m.w16(m.a(2), m.d(0));
            m.a(2) += 2;
        } else {
            m.w32(m.a(2), m.u32(m.a(5)));
            m.a(5) += 4;
            m.a(2) += 4;
        }
        m.w8(m.a(2), 0xFF);
        m.pass();
    }
    if (m.sb(1) >= 0 && near_build(m)) flush_marks(m);
    if (near_build(m)) place_marks(m);
    restore_regs(m);
}

// ---- the list expansion ------------------------------------------------------------------------

// The largest of three signed words into D7.w, then halved (logical), the rough range.
void rough_range(Emu& m, uint32_t d6, uint32_t d0) {
    int32_t best = m.sw(7);
    if (sext_w(d6) > best) best = sext_w(d6);
    if (sext_w(d0) > best) best = sext_w(d0);
    m.set_w(7, uint32_t(best));
    m.set_w(7, alu68k::lsr<2>(m.d(7), 1));
}

// One grid record at A3 into the SortEntry at A2.
void expand_record(Emu& m) {
    m.set_b(1, m.d(1) + 1);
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
    if (f & 0x40) {
        m.a(1) = g::mark_slots;
        m.set_w(6, m.u16(mark_slot::slot(type) + mark_slot::kType));
    } else {
        m.set_w(6, type);
    }
    m.d(7) = (m.d(6) << 18) | m.uw(7);
    m.set_w(6, m.d(6) * 20);
    m.a(1) = at(g::object_type_table, m.d(6));
    m.w32(m.a(2), m.a(1));
    m.a(2) += 4;

    const bool far = !near_build(m);
    const uint32_t sub4 = uint32_t(m.get(g::eye_subcell) * 4);
    // x
    m.d(6) = 0;
    if ((f & 0x50) == 0) {
        m.set_w(6, m.u16(m.a(3)));
        m.a(3) += 2;
    }
    if (far) m.set_w(6, m.d(6) * 4);
    const int32_t k = m.s16(at(g::camera_subcell_offsets, sub4));
    m.d(7) = uint32_t(alu68k::lshl(k, 2));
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
    const int32_t k2 = m.s16(at(g::camera_subcell_offsets + 2, sub4));
    m.d(7) = uint32_t(alu68k::lshl(k2, 2));
    m.d(6) = m.d(5) + m.d(6) + m.d(3) - m.d(7);
    m.set(g::entry_pos_z, m.d(6));
    m.d(7) = m.pop32();
    m.push16(m.d(0));

    if (f & 0x10) {
        if (f & 0x40) {
            m.set_w(0, m.u16(g::current_object_number) * 32);
            m.a(1) = at(g::mark_slots, m.d(0));
        } else {
            m.set_w(0, type * 512);
            m.a(1) = at(g::object_table, m.d(0));
            if (m.get(g::build_fixed) == 0) m.clr8(m.a(1) + obj::flags1, 0x04);
        }
        m.d(0) = m.u16(m.a(1) + obj::in_cell_x) & 0xFFF;
        m.d(7) += m.d(0);
    }
    m.d(0) = uint32_t(m.s16(g::eye_offset));
    m.d(7) = uint32_t(alu68k::asr_l(int32_t(labs32(m.d(7) + m.d(0))), 12));
    if (f & 0x50) {
        m.d(0) = m.u16(m.a(1) + obj::in_cell_z) & 0xFFF;
        m.d(6) += m.d(0);
    }
    m.d(0) = uint32_t(m.s16(g::eye_offset_z));
    m.d(6) = uint32_t(alu68k::asr_l(int32_t(labs32(m.d(6) + m.d(0))), 12));
    m.d(0) = m.u32(g::eye_offset_vertical);
    if (f & 0x50)
        m.d(0) = labs32(m.u32(m.a(1) + obj::height_rs) + m.d(0));
    else
        m.d(0) = uint32_t(alu68k::lneg(int32_t(m.d(0))));
    m.d(0) = uint32_t(alu68k::asr_l(int32_t(m.d(0)), 11));
    rough_range(m, m.d(6), m.d(0));
    if (m.sw(7) > 239) {
        soft_error(m, 0x0F);
        m.set_w(7, 239);
    }
    m.a(1) = g::unit_shift_table;
    m.set_b(6, m.u8(at(g::unit_shift_table, m.d(7))));
    const uint32_t u = m.ub(6);
    m.w8(m.a(2) - 5, m.u8(m.a(2) - 5) | u);
    m.set_w(6, uint32_t(sext_b(u)));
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
    if (f & 0x50)
        m.d(7) = ((m.u8(g::current_object_number + 1) | 0x80) << 24);
    else
        m.d(7) = (m.d(1) << 20) | m.u32(g::identity_base);
    m.w32(m.a(2), m.d(7));
    m.a(2) += 4;
    m.w16(m.a(2), 0);
    m.a(2) += 2;
    m.set_b(6, m.u8(m.fp(kStagger)));
    m.w8(m.a(2), m.d(6));
    m.a(2) += 1;
    m.w8(m.fp(kStagger), m.sb(6) < 1 ? 3u : (m.d(6) - 1) & 0x7F);
    m.w8(m.a(2), 0);
    m.a(2) += 1;
    m.w32(m.a(2), 0);
    m.a(2) += 4;
    m.w16(g::identity_base, m.d(7) >> 16);
    m.set(g::list_count, alu68k::wadd(m.get(g::list_count), 1));

    if (m.get(g::build_fixed) == 0) {
        m.a(1) = g::altitude_limits;
        const int32_t h = alu68k::lneg(m.s32(g::eye_offset_vertical));
        uint32_t limit;
        if (h > 8191) {
            m.d(6) = (uint32_t(alu68k::asr_l(h, 11)) & 0xFFFF0000u) | 70;
            limit = 70;
        } else {
            m.d(6) = uint32_t(alu68k::lshl(alu68k::asr_l(h, 11), 2));
            if (m.u8(g::camera_class)) m.set_w(6, m.d(6) + 2);
            m.set_w(6, m.u16(at(g::altitude_limits, m.d(6))));
            limit = m.uw(6);
        }
        if (sext_w(limit) < m.get(g::list_count)) {
            const uint32_t sw_addr = m.fl(kStartWord);
            m.w16(sw_addr, m.u16(sw_addr) + sort_entry::kSize);
        }
    }
    if (m.get(g::list_count) > 69) m.a(2) -= sort_entry::kSize;
}

// The cell grid into the build's output list, with the near map's group table.
void expand_list(Emu& m) {
    m.w8(m.fp(kStagger), 0);
    if (m.get(g::build_fixed) == 0) m.w16(m.fl(kStartWord), 0);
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
        m.set_w(2, uint32_t(m.s8(at(g::scene_cell_steps, m.d(1)))));
        m.set_w(3, uint32_t(m.s8(at(g::scene_cell_steps + 1, m.d(1)))));
        m.set_w(2, m.d(2) + m.u16(g::camera_sector));
        if (m.sw(2) < 0) m.set_w(2, m.d(2) + 128);
        m.set_w(2, m.d(2) << 8);
        m.set_w(3, m.d(3) + m.u16(g::camera_sector + 2));
        if (m.sw(3) < 0) m.set_w(3, m.d(3) + 128);
        m.set_w(3, m.uw(2) | (m.d(3) & 0xFF));
        m.w32(g::identity_base, m.uw(3));
        m.set_w(0, m.d(0) << 2);
        m.a(1) = m.fl(kCellOffsets);
        m.d(2) = uint32_t(m.s16(at(m.a(1), m.d(0))));
        m.d(3) = uint32_t(m.s16(at(m.a(1), m.d(0)) + 2));
        if (near_build(m)) {
            m.a(1) = g::camera_subcell_offsets;
            m.set_w(6, uint32_t(m.get(g::eye_subcell) * 4));
            m.d(0) = uint32_t(m.s16(at(g::camera_subcell_offsets, m.d(6))));
            m.d(1) = uint32_t(m.s16(at(g::camera_subcell_offsets, m.d(6)) + 2));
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
            m.set_b(1, m.u8(at(m.a(1), m.d(1))));
            const int32_t s = m.sb(1);
            m.set_w(6, uint32_t(s));
            m.w16(g::identity_base, uint32_t(s));
            m.set_w(6, m.d(6) * 4);
            m.a(1) = m.fl(kSubcellOffsets);
            m.d(4) = uint32_t(alu68k::lshl(m.s16(at(m.a(1), m.d(6))), 2));
            m.d(5) = uint32_t(alu68k::lshl(m.s16(at(m.a(1), m.d(6)) + 2), 2));
            m.set_w(6, uint32_t(s * 32));
            m.set_w(1, uint32_t(s * 96));
            m.a(3) = at(m.a(4), m.d(1));
            m.set(g::entry_limit, int32_t(m.a(3)));
            m.set(g::entry_limit, int32_t(m.a(3) + kEntryBytes));
            m.w32(m.a(5), m.a(2));
            m.d(1) = 0;
            while (int32_t(m.a(3)) < m.get(g::entry_limit) && m.u8(m.a(3)) != 0xFF) expand_record(m);
            if (near_build(m) && m.get(g::build_fixed) == 0) {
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
            if (before <= 1) break;
        }
        m.a(4) += kGridBlock;
    }
}

// ---- mesh slots and scene list -----------------------------------------------------------------

// The mesh of the entry at A1 (at its offset from A0) into mesh slot D0.b, moved by the entry's
// position; the walk over its linked blocks keeps a guard of its own.
void copy_mesh(uint32_t mesh_offset) {
    Emu m;
    const uint32_t s = m.d(7) & 0xF;
    m.a(1) = g::mesh_slot_table;
    m.a(0) = at(m.a(0), mesh_offset);
    m.set_w(7, m.d(7) & 0x000F);
    m.set_w(3, alu68k::lsl<2>(m.d(3), s));
    m.set_w(2, alu68k::lsl<2>(m.d(2), s) & 0x3FFF);
    m.set_w(4, alu68k::lsl<2>(m.d(4), s) & 0x3FFF);
    m.set_w(0, uint32_t(m.sb(0)));
    m.set_w(1, m.d(0) * 4);
    m.w32(at(g::mesh_slot_table, m.d(1)), m.a(0));
    m.set_w(1, m.d(1) << 6);
    m.a(1) = at(g::mesh_slot_areas, m.d(1));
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
            m.push32(m.a(1));
        }
        m.a(1) += 4;
        m.set_w(7, m.u16(m.a(0)) - 1);
        m.a(0) += 2;
        do {
            m.set_w(6, m.u16(m.a(0)) + m.d(2));
            m.w16(m.a(1), m.d(6));
            m.set_w(6, m.u16(m.a(0) + 2));
            m.w16(m.a(1) + 2, m.d(6));
            m.set_w(6, m.u16(m.a(0) + 4) + m.d(4));
            m.w16(m.a(1) + 4, m.d(6));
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

// The output list's end, the near map's mesh slots and its scene list of active records.
void expand_meshes(Emu& m) {
    m.w16(m.a(2), 0xFFFF);
    m.set(g::lists_built, 1);
    m.set(g::group_sort_count, int8_t(m.get(g::group_count)));
    if (!near_build(m)) return;
    if (int32_t(m.a(2)) < int32_t(g::sorted_list)) error_loop(0x10);
    m.d(7) = g::sorted_list;
    if (m.a(2) != g::sorted_list) {
        m.a(2) -= sort_entry::kSize;
        m.set(g::last_entry, m.a(2));
        m.set_b(0, 0);
        m.set(g::entries_visited, 0);
        for (;;) {
            const uint32_t e = m.a(2);
            m.set_w(7, m.u16(e + sort_entry::kFlags));
            m.a(1) = m.u32(e + sort_entry::kTemplate);
            m.d(2) = uint32_t(m.s16(e + sort_entry::kX));
            m.d(3) = uint32_t(m.s16(e + sort_entry::kY));
            m.d(4) = uint32_t(m.s16(e + sort_entry::kZ));
            m.d(6) = m.u32(e + sort_entry::kIdentity);
            m.a(2) = e + sort_entry::kRange;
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
                    m.set_w(0, uint32_t(m.sb(0)));
                    m.set_w(1, m.d(0) * 4);
                    m.w32(at(g::mesh_slot_table, m.d(1)), 0xFFFFFFFF);
                }
                m.set_b(0, m.d(0) + 1);
                if (m.sb(0) > 10) break;
                m.set(g::entries_visited, uint8_t(m.get(g::entries_visited) + 1));
            }
            m.set_b(7, m.get(g::entries_visited));
            if (m.sb(7) >= m.get(g::entries_written)) break;
            m.a(2) -= 40;
        }
    }
    if (near_build(m) && m.get(g::build_fixed) == 0) {
        m.a(0) = g::scene_list;
        m.w16(m.a(0), 0xFFFF);
        m.set_w(0, 0);
        m.a(2) = g::object_table;
        for (uint32_t n = 0; n < obj::kSlots; ++n) {
            if ((m.u8(m.a(2) + obj::flags1) & 0x44) == 0x44) {
                m.w16(m.a(0), m.d(0));
                m.a(0) += 2;
                m.w16(m.a(0), 0xFFFF);
            }
            m.a(2) += g::object_record_size;
            m.set_w(0, m.d(0) + 1);
        }
    }
}

// ---- the build ---------------------------------------------------------------------------------

struct Config {
    uint32_t map, bitmap, output, start_word, cell_offsets, subcell_offsets, cell_xz, subcell;
};

// The object list of one map: the near one while scene_near is set, else the far map of the
// text stream's side.
void scene_build() {
    Emu m;
    m.push32(m.a(6));
    m.a(6) = m.a(7);
    m.a(7) -= 60;
    m.set(g::high_camera_script, 0);
    const bool near = near_build(m);
    const bool second = m.u8(g::text_stream_side) != 0;
    Config c;
    if (near)
        c = {g::near_map,         g::near_bitmap,          g::sorted_list,      g::sorted_start.addr,
             g::near_cell_offsets, g::near_subcell_offsets, g::camera_sector, g::eye_fine_subcell.addr};
    else if (!second)
        c = {g::far_map_a,        g::far_bitmap_a,           g::far_list_1, g::text_stream_left,
             g::far_cell_offsets, g::camera_subcell_offsets, g::eye_cell_x, g::eye_subcell.addr};
    else
        c = {g::far_map_b,        g::far_bitmap_b,           g::far_list_2, g::text_stream_right,
             g::far_cell_offsets, g::camera_subcell_offsets, g::eye_cell_x, g::eye_subcell.addr};
    uint32_t script;
    if (near) {
        script = m.u8(g::camera_class) ? g::script_table_0 : g::script_table_1;
    } else if (!second && m.s32(g::camera_y) > -0xA000) {
        script = g::script_table_2;
        m.set(g::high_camera_script, 1);
    } else {
        script = m.u8(g::camera_class) ? g::script_table_0 : g::script_table_1;
    }
    m.set_fl(kMapBase, c.map);
    m.set_fl(kBitmap, c.bitmap);
    m.set_fl(kScriptTable, script);
    m.set_fl(kOutput, c.output);
    m.set_fl(kCellOffsets, c.cell_offsets);
    m.set_fl(kSubcellOffsets, c.subcell_offsets);
    m.set_fl(kStartWord, c.start_word);
    m.set_fw(kCellX, m.u16(c.cell_xz));
    m.set_fw(kCellZ, m.u16(c.cell_xz + 2));
    m.w8(m.fp(kSubcell), m.u8(c.subcell));

    m.set_w(0, uint32_t(m.s8(m.fp(kSubcell))));
    m.a(1) = g::subcell_class;
    m.set_w(0, uint32_t(m.s8(at(g::subcell_class, m.d(0)))) << 3);
    m.a(1) = at(g::heading_rows, m.d(0));
    m.set_fl(kHeadingRow, m.a(1));
    m.set_w(1, m.d(0));
    m.set_w(0, m.d(0) * 2);
    m.a(1) = at(g::subcell_remap_rows, m.d(0));
    m.set_fl(kRemapRow, m.a(1));
    m.set_w(0, m.d(1) + m.d(0));
    m.a(1) = at(g::neighbour_rows, m.d(0));
    m.set_fl(kNeighbourRow, m.a(1));

    m.a(1) = g::screen_vertices;  // the grid, cleared
    m.set_w(1, 0x60);
    m.set_w(0, 0xFFFF);
    m.d(2) = 13;
    for (int b = 0; b < 14; ++b) {
        for (int e = 0; e < 16; ++e) {
            m.w16(m.a(1), 0xFFFF);
            m.a(1) += kEntryBytes;
        }
        m.set_w(2, m.d(2) - 1);
    }

    if (m.get(g::high_camera_script)) {
        m.set_w(0, uint32_t(m.get(g::eye_subcell)));
        m.set_w(1, m.d(0));
        m.set_w(0, uint32_t(m.s8(at(g::script_choice, m.d(0)))) << 5);
        m.set_w(1, uint32_t(m.s8(at(g::subcell_class, m.d(1)))) << 4);
        m.a(1) = at(g::subcell_remap_rows, m.d(1));
        m.set_w(1, uint32_t(m.get(g::eye_fine_subcell)));
        m.set_w(1, uint32_t(m.s8(at(m.a(1), m.d(1)))) * 2);
        m.set_w(0, m.d(0) + m.d(1));
    } else {
        m.set_w(0, uint32_t(m.s8(m.fp(kSubcell))));
        m.a(0) = g::script_choice;
        m.set_w(0, uint32_t(m.s8(at(g::script_choice, m.d(0)))));
        if (m.u8(g::camera_class)) {
            m.set_w(0, uint32_t(m.s8(at(g::script_choice, m.d(0)))) * 2);
        } else {
            m.set_w(0, m.d(0) << 4);
            m.set_w(1, uint32_t(m.get(g::heading_octant_byte)));
            m.a(0) = m.fl(kHeadingRow);
            m.set_w(1, uint32_t(m.s8(at(m.a(0), m.d(1)))) * 2);
            m.set_w(0, m.d(0) + m.d(1));
        }
    }
    m.a(0) = m.fl(kScriptTable);
    m.set_w(0, m.u16(at(m.a(0), m.d(0))));
    if (m.sw(0) < 1) error_loop(0x42);
    m.a(0) = at(m.a(0), m.d(0));
    m.push32(m.a(0));

    m.a(3) = g::screen_vertices;  // the first grid block
    m.d(4) = 14;
    for (;;) {
        m.set_b(0, m.u8(m.a(0)));
        m.a(0) += 1;
        if (m.ub(0) & 0x80) break;
        m.set_w(4, m.d(4) - 1);
        if (m.sw(4) < 0) error_loop(0x0D);
        if (m.ub(0) > 20) error_loop(0x0C);
        m.set_w(0, m.ub(0));
        m.a(2) = m.fl(kNeighbourRow);
        m.set_w(0, uint32_t(m.s8(m.a(2) + m.uw(0))) * 2);
        m.a(2) = g::scene_cell_steps;
        m.set_w(3, near ? 127 : 30);
        m.set_w(2, uint32_t(m.s8(at(g::scene_cell_steps, m.d(0)))));
        m.set_w(2, m.d(2) + m.fw(kCellX));
        const int32_t x = m.sw(2), last = m.sw(3);
        m.set_w(1, uint32_t(x < 0 ? last : x > last ? 0 : x));
        m.set_w(2, uint32_t(m.s8(at(g::scene_cell_steps, m.d(0)) + 1)));
        m.set_w(2, m.d(2) + m.fw(kCellZ));
        const int32_t z = m.sw(2);
        m.set_w(0, uint32_t(z < 0 ? last : z > last ? 0 : z));
        m.a(1) = m.a(3);
        emit_object();
        m.set_w(0, uint32_t(m.s8(m.a(0))));
        m.a(3) += kGridBlock;
        m.a(0) = m.a(0) + uint32_t(m.sw(0)) + 1;
    }
    m.w16(g::step_marker, 0x52);
    expand_list(m);
    expand_meshes(m);
    m.a(7) = m.a(6);
    m.a(6) = m.pop32();
}

// ---- the object range --------------------------------------------------------------------------

// The range of the object at D2..D4 (its unit shift in unit_shift) from the eye: D1.w, through
// the game's length routine.
void project_30872() {
    Emu m;
    m.push32(m.d(7));
    m.push32(m.d(5));
    m.set_w(1, m.u16(g::eye_offset));
    m.d(6) = m.u32(g::eye_offset_vertical);
    m.set_w(7, m.u16(g::eye_offset_z));
    m.set_w(5, m.u16(g::unit_shift));
    const uint32_t s = m.d(5) & 63;
    m.d(6) = alu68k::asr<4>(m.d(6), s);
    m.set_w(1, alu68k::asr<2>(m.d(1), s));
    m.set_w(7, alu68k::asr<2>(m.d(7), s));
    m.set_w(2, wabs(m.d(1) + m.d(2)));
    if (m.u8(g::eye_valid))
        m.d(3) = alu68k::asr<4>(m.u32(g::eye_height), 8);
    else
        m.d(3) = uint32_t(m.sw(3)) + m.d(6);
    m.d(3) = labs32(m.d(3));
    if (int32_t(m.d(3)) > 0x7FFEF) {
        m.set_w(1, 0x7FFF);
        m.w16(g::object_eye_range, 0x7FFF);
        m.d(5) = m.pop32();
        m.d(7) = m.pop32();
        return;
    }
    m.d(3) = alu68k::asr<4>(m.d(3), 4);
    m.set_w(4, alu68k::asr<2>(wabs(m.d(4) + m.d(7)), 4));
    // The last shift leaves X; the length routine sets N Z V C only.
    alu68k::Ccr f;
    m.set_w(2, alu68k::asr<2>(m.d(2), 4, &f));
    m.x() = f.x;
    m.d(5) = m.pop32();
    m.d(7) = m.pop32();
    m.call(g::hypot_308cc);
}

}  // namespace

VORN_NATIVE_ASM(g::scene_build, scene_build, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::project_30872, project_30872, kVerifiable | kReturnsValue);

}  // namespace native
