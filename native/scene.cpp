// The scene builder: one object list of the 3D scene from one of the game's object maps, with
// its cell grid and the markers of the moving objects; the list expansion into SortEntry records
// and the near map's mesh slots and scene list are in scene_expand.cpp.
// Everything works on the emulated registers and the game's 68000 frame as the game's routines
// leave them; the locals of scene_build live in emulated memory below A6.
#include <cstdint>

#include "native/alu68k.h"
#include "native/emu.h"
#include "native/game.h"
#include "native/native.h"
#include "native/records.h"
#include "native/scene_builder.h"
#include "native/stops.h"

namespace native {

namespace {

namespace g = game;
using alu68k::plus_w;
using alu68k::sext_b;
using alu68k::sext_w;
using namespace scene_builder;

// ---- markers -----------------------------------------------------------------------------------

constexpr bool placeable(uint32_t flags) {
    return (flags & (obj::kActive | obj::kToPlace)) == (obj::kActive | obj::kToPlace);
}

// The two tables of moving objects the markers come from: records of object_table, then mark
// slots; an ObjectRecord and a MarkSlot begin alike, so one walk reads both.
struct MarkPass {
    uint32_t table, stride, tag;
    uint16_t code;  // the error stop of a negative subcell
};
constexpr MarkPass kMarkPasses[2] = {{g::object_table, g::object_record_size, 0x10, 0x0E},
                                     {g::mark_slots, mark_slot::kSize, 0x40, 0x36}};

void flush_marks(Emu& m) {
    m.set(g::step_marker, 0x50);
    const uint32_t saved = m.d(6);
    for (const auto& p : kMarkPasses) {
        m.a(0) = p.table;
        m.d(6) = 0;
        for (int n = 0; n < 16; ++n) {
            const uint32_t r = m.a(0);
            if (placeable(m.u8(r + mark_slot::flags)) && m.u16(r + mark_slot::cell_x) == m.uw(3) &&
                m.u16(r + mark_slot::cell_z) == m.uw(2) && m.u8(r + mark_slot::subcell) == m.ub(1)) {
                m.clr8(r + mark_slot::flags, obj::kToPlace);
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
    m.set(g::step_marker, 0x51);
    for (const auto& p : kMarkPasses) {
        m.set_b(1, 0xFF);
        m.a(0) = p.table;
        m.d(6) = 0;
        for (int n = 0; n < 16; ++n) {
            const uint32_t r = m.a(0);
            if (placeable(m.u8(r + mark_slot::flags)) && m.u16(r + mark_slot::cell_x) == m.uw(3) &&
                m.u16(r + mark_slot::cell_z) == m.uw(2)) {
                m.set_b(4, m.u8(r + mark_slot::subcell));
                const uint32_t s = m.ub(4);
                if (s != m.ub(1)) {
                    m.set_b(1, s);
                    if (s & 0x80) error_loop(p.code);
                    m.d(1) = (uint32_t(sext_b(s) * 32) << 16) | m.uw(1);
                    m.set_w(4, s * 96);
                    m.a(2) = plus_w(m.a(1), m.d(4));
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
                m.clr8(r + mark_slot::flags, obj::kToPlace);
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
    m.a(0) = plus_w(m.a(0), m.u16(plus_w(m.a(0), m.d(0))));
    auto leave = [&] {
        if (near_build(m)) place_marks(m);
        restore_regs(m);
    };
    if (m.s16(m.a(0)) < 0) return leave();
    m.set_w(0, m.d(0) * 8);
    m.set_w(4, m.d(1) & 0x1F);
    m.set_w(6, m.d(0) + uint32_t(alu68k::asr_w(m.d(1), 5)) * 4);
    m.a(5) = m.fl(kBitmap);
    m.d(5) = m.u32(plus_w(m.a(5), m.d(6)));
    if (((m.d(5) >> (m.d(4) & 31)) & 1) == 0) return leave();

    // Binary search of the cell's x in the row; the upper bound is the count itself, as in the game.
    const uint32_t n = m.u16(m.a(0));
    m.a(5) = plus_w(m.a(0) + 2, n);
    m.d(6) = 0;
    m.set_w(7, uint32_t(alu68k::asr_w(n, 1)));
    m.a(0) += 2;
    m.set_w(0, m.d(7) - m.d(6));
    bool found = false;
    while (m.sw(7) >= m.sw(6)) {
        m.set_w(0, m.d(6) + uint32_t(alu68k::asr_w(m.d(0), 1)));
        m.set_w(4, m.d(0) * 2);
        const uint32_t w = m.u16(plus_w(m.a(0), m.d(4)));
        if (w == m.uw(1)) {
            found = true;
            break;
        }
        if (m.sw(1) < sext_w(w)) m.set_w(7, m.d(0) - 1);
        else m.set_w(6, m.d(0) + 1);
        m.set_w(0, m.d(7) - m.d(6));
    }
    if (!found) soft_error(m, 0x1C);

    m.set_w(0, m.d(0) * 4);
    m.a(5) = m.u32(plus_w(m.a(5), m.d(0)));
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
            m.a(2) = plus_w(m.a(1), m.d(0));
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
            m.set_w(0, uint32_t(m.s8(plus_w(g::compact_positions, m.d(6)))));
            m.w16(m.a(2), m.d(0));
            m.a(2) += 2;
            m.set_b(0, m.u8(plus_w(g::compact_positions, m.d(6)) + 1));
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

// ---- the build ---------------------------------------------------------------------------------

// The build's tables, its output list, the word holding the list's start offset (whose address
// the frame keeps, as the game's does), the eye's cell words and its sub-cell byte.
struct Config {
    uint32_t map, bitmap, output;
    g::Var<uint16_t> start_word;
    uint32_t cell_offsets, subcell_offsets, cell_xz;
    g::Var<int8_t> subcell;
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
    const bool second = m.get(g::text_stream_side) != 0;
    Config c;
    if (near)
        c = {g::near_map,          g::near_bitmap,          g::sorted_list,   g::sorted_start,
             g::near_cell_offsets, g::near_subcell_offsets, g::camera_sector, g::eye_fine_subcell};
    else if (!second)
        c = {g::far_map_a,        g::far_bitmap_a,           g::far_list_1, g::far_list_1_start,
             g::far_cell_offsets, g::camera_subcell_offsets, g::eye_cell_x, g::eye_subcell};
    else
        c = {g::far_map_b,        g::far_bitmap_b,           g::far_list_2, g::far_list_2_start,
             g::far_cell_offsets, g::camera_subcell_offsets, g::eye_cell_x, g::eye_subcell};
    uint32_t script;
    if (near) {
        script = m.get(g::camera_class) ? g::script_table_0 : g::script_table_1;
    } else if (!second && m.get(g::camera_y) > -0xA000) {
        script = g::script_table_2;
        m.set(g::high_camera_script, 1);
    } else {
        script = m.get(g::camera_class) ? g::script_table_0 : g::script_table_1;
    }
    m.set_fl(kMapBase, c.map);
    m.set_fl(kBitmap, c.bitmap);
    m.set_fl(kScriptTable, script);
    m.set_fl(kOutput, c.output);
    m.set_fl(kCellOffsets, c.cell_offsets);
    m.set_fl(kSubcellOffsets, c.subcell_offsets);
    m.set_fl(kStartWord, c.start_word.addr);
    m.set_fw(kCellX, m.u16(c.cell_xz));
    m.set_fw(kCellZ, m.u16(c.cell_xz + 2));
    m.w8(m.fp(kSubcell), uint8_t(m.get(c.subcell)));

    m.set_w(0, uint32_t(m.s8(m.fp(kSubcell))));
    m.a(1) = g::subcell_class;
    m.set_w(0, uint32_t(m.s8(plus_w(g::subcell_class, m.d(0)))) << 3);
    m.a(1) = plus_w(g::heading_rows, m.d(0));
    m.set_fl(kHeadingRow, m.a(1));
    m.set_w(1, m.d(0));
    m.set_w(0, m.d(0) * 2);
    m.a(1) = plus_w(g::subcell_remap_rows, m.d(0));
    m.set_fl(kRemapRow, m.a(1));
    m.set_w(0, m.d(1) + m.d(0));
    m.a(1) = plus_w(g::neighbour_rows, m.d(0));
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
        m.set_w(0, uint32_t(m.s8(plus_w(g::script_choice, m.d(0)))) << 5);
        m.set_w(1, uint32_t(m.s8(plus_w(g::subcell_class, m.d(1)))) << 4);
        m.a(1) = plus_w(g::subcell_remap_rows, m.d(1));
        m.set_w(1, uint32_t(m.get(g::eye_fine_subcell)));
        m.set_w(1, uint32_t(m.s8(plus_w(m.a(1), m.d(1)))) * 2);
        m.set_w(0, m.d(0) + m.d(1));
    } else {
        m.set_w(0, uint32_t(m.s8(m.fp(kSubcell))));
        m.a(0) = g::script_choice;
        m.set_w(0, uint32_t(m.s8(plus_w(g::script_choice, m.d(0)))));
        if (m.get(g::camera_class)) {
            m.set_w(0, uint32_t(m.s8(plus_w(g::script_choice, m.d(0)))) * 2);
        } else {
            m.set_w(0, m.d(0) << 4);
            m.set_w(1, uint32_t(m.get(g::heading_octant_byte)));
            m.a(0) = m.fl(kHeadingRow);
            m.set_w(1, uint32_t(m.s8(plus_w(m.a(0), m.d(1)))) * 2);
            m.set_w(0, m.d(0) + m.d(1));
        }
    }
    m.a(0) = m.fl(kScriptTable);
    m.set_w(0, m.u16(plus_w(m.a(0), m.d(0))));
    if (m.sw(0) < 1) error_loop(0x42);
    m.a(0) = plus_w(m.a(0), m.d(0));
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
        m.set_w(2, uint32_t(m.s8(plus_w(g::scene_cell_steps, m.d(0)))));
        m.set_w(2, m.d(2) + m.fw(kCellX));
        const int32_t x = m.sw(2), last = m.sw(3);
        m.set_w(1, uint32_t(x < 0 ? last : x > last ? 0 : x));
        m.set_w(2, uint32_t(m.s8(plus_w(g::scene_cell_steps, m.d(0)) + 1)));
        m.set_w(2, m.d(2) + m.fw(kCellZ));
        const int32_t z = m.sw(2);
        m.set_w(0, uint32_t(z < 0 ? last : z > last ? 0 : z));
        m.a(1) = m.a(3);
        emit_object();
        m.set_w(0, uint32_t(m.s8(m.a(0))));
        m.a(3) += kGridBlock;
        m.a(0) = m.a(0) + uint32_t(m.sw(0)) + 1;
    }
    m.set(g::step_marker, 0x52);
    expand_list(m);
    expand_meshes(m);
    m.a(7) = m.a(6);
    m.a(6) = m.pop32();
}

}  // namespace

VORN_NATIVE_ASM(g::scene_build, scene_build, kVerifiable | kReturnsValue);

}  // namespace native
