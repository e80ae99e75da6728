// The scene builder: one object list of the 3D scene from one of the game's object maps, with
// its cell grid, the markers of the moving objects, the list expansion into SortEntry records,
// the near map's mesh slots and scene list, and the object range that the scene draw measures.
// Everything works on the emulated registers and the game's 68000 frame as the game's routines
// leave them; the locals of scene_build live in emulated memory below A6.
#include <cstdint>

#include "native/alu68k.h"
#include "native/stops.h"
#include "native/game.h"
#include "native/gmem.h"
#include "native/model_access.h"
#include "native/model_ops.h"
#include "native/native.h"

namespace native {

namespace {

namespace g = game;
using namespace gmem;
using alu68k::put;
using alu68k::sext;
using alu68k::sext_b;
using alu68k::sext_w;

uint32_t& D(int i) { return g_machine->cpu.d[i]; }
uint32_t& A(int i) { return g_machine->cpu.a[i]; }
uint32_t w_of(uint32_t r) { return r & 0xFFFF; }
uint32_t b_of(uint32_t r) { return r & 0xFF; }
int32_t sw(uint32_t r) { return sext_w(r); }
int32_t sb(uint32_t r) { return sext_b(r); }
// base + a signed word offset, as (An, Dn.w) forms it.
uint32_t at(uint32_t base, uint32_t word) { return base + uint32_t(sext_w(word)); }
uint32_t labs32(uint32_t v) { return int32_t(v) < 0 ? 0u - v : v; }
uint32_t wabs(uint32_t v) { return sext_w(v) < 0 ? alu68k::neg<2>(v) : (v & 0xFFFF); }

void push32(uint32_t v) {
    A(7) -= 4;
    w32(A(7), v);
}
uint32_t pop32() {
    const uint32_t v = rd32(A(7));
    A(7) += 4;
    return v;
}
void push16(uint32_t v) {
    A(7) -= 2;
    w16(A(7), v);
}
uint32_t pop16() {
    const uint32_t v = rd16(A(7));
    A(7) += 2;
    return v;
}

// A recoverable error: the code is kept and the wait routine runs once.
void soft_error(uint16_t code) {
    w16(g::game_error, code);
    call_c(g::error_wait_2f216);
}

// scene_build's locals, below A6.
constexpr uint32_t kMapBase = 4, kBitmap = 8, kScriptTable = 12, kOutput = 20, kCellOffsets = 24,
                   kSubcellOffsets = 28, kStartWord = 36, kCellX = 38, kCellZ = 40, kSubcell = 42, kStagger = 46,
                   kRemapRow = 50, kHeadingRow = 54, kNeighbourRow = 58;
uint32_t local(uint32_t off) { return (A(6) - off) & 0xFFFFFF; }

// Tables of the game program the builder reads.
constexpr uint32_t kSubcellClass = 0x5646C;   // byte per subcell: its class k
constexpr uint32_t kHeadingRows = 0x5647C;    // 8 bytes per class
constexpr uint32_t kScriptChoice = 0x5649C;
constexpr uint32_t kRemapRows = 0x564AC;      // 16 bytes per class
constexpr uint32_t kNeighbourRows = 0x564EC;  // 24 bytes per class
constexpr uint32_t kCellSteps = 0x306BC;      // pairs of signed bytes dx, dz
constexpr uint32_t kCompactPos = 0x3080E;     // 16 pairs of signed bytes x, z
constexpr uint32_t kCameraSubcellOffsets = 0x3073A;
constexpr uint32_t kGrid = g::screen_vertices;  // 14 blocks of 16 entries of 96 bytes
constexpr uint32_t kGridBlock = 0x600;
constexpr uint32_t kEntryBytes = 96;

bool near_build() { return u8(g::scene_near.addr) != 0; }

// ---- markers -----------------------------------------------------------------------------------

constexpr bool placeable(uint32_t flags) { return (flags & 0x50) == 0x50; }

void flush_marks() {
    w16(g::step_marker, 0x50);
    const uint32_t saved = D(6);
    const struct {
        uint32_t table, stride, tag;
    } passes[2] = {{g::object_table, 512, 0x10}, {g::mark_slots, 32, 0x40}};
    for (const auto& p : passes) {
        A(0) = p.table;
        D(6) = 0;
        for (int n = 0; n < 16; ++n) {
            const uint32_t r = A(0);
            if (placeable(u8(r + 1)) && u16(r + 6) == w_of(D(3)) && u16(r + 8) == w_of(D(2)) &&
                u8(r + 10) == b_of(D(1))) {
                clr8(r + 1, 0x10);
                w8(A(2), p.tag);
                w8(A(2) + 1, D(6));
                A(2) += 2;
                w8(A(2), 0xFF);
            }
            D(6) = put<1>(D(6), D(6) + 1);
            A(0) += p.stride;
        }
    }
    D(6) = saved;
}

void place_marks() {
    w16(g::step_marker, 0x51);
    const struct {
        uint32_t table, stride, tag;
        uint16_t code;
    } passes[2] = {{g::object_table, 512, 0x10, 0x0E}, {g::mark_slots, 32, 0x40, 0x36}};
    for (const auto& p : passes) {
        D(1) = put<1>(D(1), 0xFF);
        A(0) = p.table;
        D(6) = 0;
        for (int n = 0; n < 16; ++n) {
            const uint32_t r = A(0);
            if (placeable(u8(r + 1)) && u16(r + 6) == w_of(D(3)) && u16(r + 8) == w_of(D(2))) {
                D(4) = put<1>(D(4), u8(r + 10));
                const uint32_t s = b_of(D(4));
                if (s != b_of(D(1))) {
                    D(1) = put<1>(D(1), s);
                    if (s & 0x80) error_loop(p.code);
                    D(1) = (uint32_t(sext_b(s) * 32) << 16) | (D(1) & 0xFFFF);
                    D(4) = put<2>(D(4), s * 96);
                    A(2) = at(A(1), D(4));
                    w32(g::entry_limit, A(2));
                    w32(g::entry_limit, u32(g::entry_limit) + 93);
                    // The end byte is found by stepping over markers (2 bytes) and map records
                    // taken as 4 bytes, as the game does.
                    bool found = false;
                    while (int32_t(A(2)) < s32(g::entry_limit)) {
                        D(4) = put<1>(D(4), u8(A(2)));
                        if (b_of(D(4)) & 0x80) {
                            found = true;
                            break;
                        }
                        A(2) += (b_of(D(4)) & 0x50) ? 2 : 4;
                    }
                    if (!found) return;
                }
                clr8(r + 1, 0x10);
                w8(A(2), p.tag);
                w8(A(2) + 1, D(6));
                A(2) += 2;
                w8(A(2), 0xFF);
            }
            A(0) += p.stride;
            D(6) = put<1>(D(6), D(6) + 1);
        }
    }
}

// ---- the cell copy -----------------------------------------------------------------------------

// D2-D5/A0-A5 as MOVEM.L saves them: D2 at the lowest address.
void save_regs() {
    for (int i = 13; i >= 2; --i) {
        if (i == 6 || i == 7) continue;
        push32(i < 8 ? D(i) : A(i - 8));
    }
}
void restore_regs() {
    for (int i = 2; i <= 13; ++i) {
        if (i == 6 || i == 7) continue;
        (i < 8 ? D(i) : A(i - 8)) = pop32();
    }
}

void emit_object() {
    save_regs();
    D(2) = D(0);
    D(3) = D(1);
    A(0) = rd32(local(kMapBase));
    D(0) = put<2>(D(0), D(0) * 2);
    A(0) = at(A(0), u16(at(A(0), D(0))));
    auto leave = [] {
        if (near_build()) place_marks();
        restore_regs();
    };
    if (s16(A(0)) < 0) return leave();
    D(0) = put<2>(D(0), D(0) * 8);
    D(4) = put<2>(D(4), D(1) & 0x1F);
    D(6) = put<2>(D(6), D(0) + uint32_t(alu68k::asr_w(D(1), 5)) * 4);
    A(5) = rd32(local(kBitmap));
    D(5) = u32(at(A(5), D(6)));
    if (((D(5) >> (D(4) & 31)) & 1) == 0) return leave();

    // Binary search of the cell's x in the row; the upper bound is the count itself, as in the game.
    const uint32_t n = u16(A(0));
    A(5) = at(A(0) + 2, n);
    D(6) = 0;
    D(7) = put<2>(D(7), uint32_t(alu68k::asr_w(n, 1)));
    A(0) += 2;
    D(0) = put<2>(D(0), D(7) - D(6));
    bool found = false;
    while (sw(D(7)) >= sw(D(6))) {
        D(0) = put<2>(D(0), D(6) + uint32_t(alu68k::asr_w(D(0), 1)));
        D(4) = put<2>(D(4), D(0) * 2);
        const uint32_t w = u16(at(A(0), D(4)));
        if (w == w_of(D(1))) {
            found = true;
            break;
        }
        if (sw(D(1)) < sext_w(w))
            D(7) = put<2>(D(7), D(0) - 1);
        else
            D(6) = put<2>(D(6), D(0) + 1);
        D(0) = put<2>(D(0), D(7) - D(6));
    }
    if (!found) soft_error(0x1C);

    D(0) = put<2>(D(0), D(0) * 4);
    A(5) = rd32(at(A(5), D(0)));
    D(1) = put<1>(D(1), 0xFF);
    LongLoop guard;
    for (;;) {
        D(0) = put<1>(D(0), u8(A(5)));
        A(5) += 1;
        if (b_of(D(0)) == 0xFF) break;
        D(6) = put<1>(D(6), D(0));
        D(0) = put<1>(D(0), D(0) & 0x0F);
        const uint32_t s = b_of(D(0));
        if (s != b_of(D(1))) {
            if (sb(D(1)) >= 0 && near_build()) flush_marks();
            D(5) = 16;
            D(1) = put<1>(D(1), s);
            D(7) = put<2>(D(7), s * 32);
            D(0) = put<2>(D(0), s * 96);
            A(2) = at(A(1), D(0));
            w32(g::entry_limit, A(2));
            w32(g::entry_limit, u32(g::entry_limit) + 93);
        }
        const int32_t before = sb(D(5));
        D(5) = put<1>(D(5), D(5) - 1);
        if (before <= 0) error_loop(0x38);
        if (int32_t(A(2)) >= s32(g::entry_limit)) break;
        D(0) = put<1>(D(0), u8(A(5)));
        A(5) += 1;
        D(7) = put<1>(D(7), D(0) & 0x80);
        w8(A(2), D(0) & 0x80);
        D(0) = put<1>(D(0), D(0) & 0x7F);
        w8(A(2) + 1, D(0));
        A(2) += 2;
        if (D(7) & 0x80) {
            A(3) = kCompactPos;
            D(6) = put<2>(D(6), ((b_of(D(6)) >> 4) & 15) * 2);
            D(0) = put<2>(D(0), uint32_t(s8(at(kCompactPos, D(6)))));
            w16(A(2), D(0));
            A(2) += 2;
            D(0) = put<1>(D(0), u8(at(kCompactPos, D(6)) + 1));
            w16(A(2), D(0));
            A(2) += 2;
        } else {
            w32(A(2), u32(A(5)));
            A(5) += 4;
            A(2) += 4;
        }
        w8(A(2), 0xFF);
        guard.pass();
    }
    if (sb(D(1)) >= 0 && near_build()) flush_marks();
    if (near_build()) place_marks();
    restore_regs();
}

// ---- the list expansion ------------------------------------------------------------------------

// The largest of three signed words into D7.w, then halved (logical), the rough range.
void rough_range(uint32_t d6, uint32_t d0) {
    int32_t best = sw(D(7));
    if (sw(d6) > best) best = sw(d6);
    if (sw(d0) > best) best = sw(d0);
    D(7) = put<2>(D(7), uint32_t(best));
    D(7) = put<2>(D(7), alu68k::lsr<2>(D(7), 1));
}

void expand_record() {
    D(1) = put<1>(D(1), D(1) + 1);
    D(7) = put<2>(D(7), u16(A(3)));
    A(3) += 2;
    D(6) = put<1>(D(6), D(7));
    const uint32_t type = b_of(D(7));
    w16(g::current_object_number, type);
    D(7) = put<2>(D(7), w_of(D(7)) >> 8);
    const uint32_t f = w_of(D(7));
    w8(0x5AB52, f);  // the flag byte of the record being expanded
    D(6) = put<2>(D(6), D(6) << 8);
    if (type & 0x80) error_loop(0x26);
    D(6) = put<2>(D(6), D(6) | f);
    w16(A(2), D(6));
    A(2) += 2;
    if (f & 0x40) {
        A(1) = g::mark_slots;
        D(6) = put<2>(D(6), u16(g::mark_slots + 32 * type + 2));
    } else {
        D(6) = put<2>(D(6), type);
    }
    D(7) = (D(6) << 18) | w_of(D(7));
    D(6) = put<2>(D(6), D(6) * 20);
    A(1) = at(g::object_type_table, D(6));
    w32(A(2), A(1));
    A(2) += 4;

    const bool far = !near_build();
    const uint32_t sub4 = uint32_t(sb(u8(g::eye_subcell.addr)) * 4);
    // x
    D(6) = 0;
    if ((f & 0x50) == 0) {
        D(6) = put<2>(D(6), u16(A(3)));
        A(3) += 2;
    }
    if (far) D(6) = put<2>(D(6), D(6) * 4);
    const int32_t k = s16(at(kCameraSubcellOffsets, sub4));
    D(7) = uint32_t(alu68k::lshl(k, 2));
    D(6) = D(4) + D(6) + D(2) - D(7);
    w32(0x5A9E6, D(6));  // the entry's x before its unit shift
    push32(D(6));
    // z
    D(6) = 0;
    if ((f & 0x50) == 0) {
        A(1) = rd32(A(1) + 4);
        w16(0x5A9EA, 0);
        D(6) = put<2>(D(6), u16(A(3)));
        A(3) += 2;
    } else {
        w16(0x5A9EA, 0);
    }
    if (far) D(6) = put<2>(D(6), D(6) * 4);
    A(1) = kCameraSubcellOffsets;
    const int32_t k2 = s16(at(kCameraSubcellOffsets + 2, sub4));
    D(7) = uint32_t(alu68k::lshl(k2, 2));
    D(6) = D(5) + D(6) + D(3) - D(7);
    w32(0x5A9EE, D(6));
    D(7) = pop32();
    push16(D(0));

    if (f & 0x10) {
        if (f & 0x40) {
            D(0) = put<2>(D(0), u16(g::current_object_number) * 32);
            A(1) = at(g::mark_slots, D(0));
        } else {
            D(0) = put<2>(D(0), type * 512);
            A(1) = at(g::object_table, D(0));
            if (u8(g::build_fixed) == 0) clr8(A(1) + 1, 0x04);
        }
        D(0) = u16(A(1) + 12) & 0xFFF;
        D(7) += D(0);
    }
    D(0) = uint32_t(s16(g::eye_offset));
    D(7) = uint32_t(alu68k::asr_l(int32_t(labs32(D(7) + D(0))), 12));
    if (f & 0x50) {
        D(0) = u16(A(1) + 14) & 0xFFF;
        D(6) += D(0);
    }
    D(0) = uint32_t(s16(g::eye_offset_z));
    D(6) = uint32_t(alu68k::asr_l(int32_t(labs32(D(6) + D(0))), 12));
    D(0) = u32(g::eye_offset_vertical);
    if (f & 0x50)
        D(0) = labs32(u32(A(1) + 16) + D(0));
    else
        D(0) = uint32_t(alu68k::lneg(int32_t(D(0))));
    D(0) = uint32_t(alu68k::asr_l(int32_t(D(0)), 11));
    rough_range(D(6), D(0));
    if (sw(D(7)) > 239) {
        soft_error(0x0F);
        D(7) = put<2>(D(7), 239);
    }
    A(1) = g::unit_shift_table;
    D(6) = put<1>(D(6), u8(at(g::unit_shift_table, D(7))));
    const uint32_t u = b_of(D(6));
    w8(A(2) - 5, u8(A(2) - 5) | u);
    D(6) = put<2>(D(6), uint32_t(sext_b(u)));
    D(0) = alu68k::asr<4>(u32(0x5A9E6), D(6));
    w16(A(2), D(0));
    A(2) += 2;
    D(0) = put<2>(D(0), alu68k::asr<2>(u16(0x5A9EA), D(6)));
    w16(A(2), D(0));
    A(2) += 2;
    D(0) = alu68k::asr<4>(u32(0x5A9EE), D(6));
    w16(A(2), D(0));
    A(2) += 2;
    D(0) = put<2>(D(0), pop16());
    w8(g::entries_written, u8(g::entries_written) + 1);

    D(7) = 0;
    if (f & 0x50)
        D(7) = ((u8(g::current_object_number + 1) | 0x80) << 24);
    else
        D(7) = (D(1) << 20) | u32(g::identity_base);
    w32(A(2), D(7));
    A(2) += 4;
    w16(A(2), 0);
    A(2) += 2;
    D(6) = put<1>(D(6), u8(local(kStagger)));
    w8(A(2), D(6));
    A(2) += 1;
    w8(local(kStagger), sb(D(6)) < 1 ? 3u : (D(6) - 1) & 0x7F);
    w8(A(2), 0);
    A(2) += 1;
    w32(A(2), 0);
    A(2) += 4;
    w16(g::identity_base, D(7) >> 16);
    w16(g::list_count, u16(g::list_count) + 1);

    if (u8(g::build_fixed) == 0) {
        A(1) = g::altitude_limits;
        const int32_t h = alu68k::lneg(s32(g::eye_offset_vertical));
        uint32_t limit;
        if (h > 8191) {
            D(6) = (uint32_t(alu68k::asr_l(h, 11)) & 0xFFFF0000u) | 70;
            limit = 70;
        } else {
            D(6) = uint32_t(alu68k::lshl(alu68k::asr_l(h, 11), 2));
            if (u8(g::camera_class)) D(6) = put<2>(D(6), D(6) + 2);
            D(6) = put<2>(D(6), u16(at(g::altitude_limits, D(6))));
            limit = w_of(D(6));
        }
        if (sext_w(limit) < s16(g::list_count)) {
            const uint32_t sw_addr = rd32(local(kStartWord));
            w16(sw_addr, u16(sw_addr) + 24);
        }
    }
    if (s16(g::list_count) > 69) A(2) -= 24;
}

void expand_list() {
    w8(local(kStagger), 0);
    if (u8(g::build_fixed) == 0) w16(rd32(local(kStartWord)), 0);
    A(0) = pop32();
    w16(g::list_count, 0);
    A(2) = rd32(local(kOutput));
    A(5) = g::group_table;
    w8(g::group_count.addr, 0);
    w8(g::entries_written, 0);
    w8(0x5AB5F, 0);  // cleared at the start of every expansion
    A(4) = kGrid;
    for (;;) {
        D(0) = put<1>(D(0), u8(A(0)));
        A(0) += 1;
        if (b_of(D(0)) & 0x80) return;
        if (b_of(D(0)) > 20) error_loop(0x11);
        D(0) = put<2>(D(0), b_of(D(0)));
        A(1) = rd32(local(kNeighbourRow));
        D(0) = put<2>(D(0), uint32_t(s8(A(1) + w_of(D(0)))));
        D(1) = put<2>(D(1), D(0) * 2);
        A(1) = kCellSteps;
        D(2) = put<2>(D(2), uint32_t(s8(at(kCellSteps, D(1)))));
        D(3) = put<2>(D(3), uint32_t(s8(at(kCellSteps + 1, D(1)))));
        D(2) = put<2>(D(2), D(2) + u16(g::camera_sector));
        if (sw(D(2)) < 0) D(2) = put<2>(D(2), D(2) + 128);
        D(2) = put<2>(D(2), D(2) << 8);
        D(3) = put<2>(D(3), D(3) + u16(g::camera_sector + 2));
        if (sw(D(3)) < 0) D(3) = put<2>(D(3), D(3) + 128);
        D(3) = put<2>(D(3), w_of(D(2)) | (D(3) & 0xFF));
        w32(g::identity_base, w_of(D(3)));
        D(0) = put<2>(D(0), D(0) << 2);
        A(1) = rd32(local(kCellOffsets));
        D(2) = uint32_t(s16(at(A(1), D(0))));
        D(3) = uint32_t(s16(at(A(1), D(0)) + 2));
        if (near_build()) {
            A(1) = kCameraSubcellOffsets;
            D(6) = put<2>(D(6), uint32_t(sb(u8(g::eye_subcell.addr)) * 4));
            D(0) = uint32_t(s16(at(kCameraSubcellOffsets, D(6))));
            D(1) = uint32_t(s16(at(kCameraSubcellOffsets, D(6)) + 2));
            D(2) += D(0);
            D(3) += D(1);
        }
        D(3) <<= 2;
        D(2) <<= 2;
        D(0) = put<1>(D(0), u8(A(0)));
        A(0) += 1;
        for (;;) {
            D(1) = put<1>(D(1), u8(A(0)));
            A(0) += 1;
            if (sb(D(1)) > 15) error_loop(0x12);
            A(1) = rd32(local(kRemapRow));
            D(1) = put<2>(D(1), uint32_t(sb(D(1))));
            D(1) = put<1>(D(1), u8(at(A(1), D(1))));
            const int32_t s = sb(D(1));
            D(6) = put<2>(D(6), uint32_t(s));
            w16(g::identity_base, uint32_t(s));
            D(6) = put<2>(D(6), D(6) * 4);
            A(1) = rd32(local(kSubcellOffsets));
            D(4) = uint32_t(alu68k::lshl(s16(at(A(1), D(6))), 2));
            D(5) = uint32_t(alu68k::lshl(s16(at(A(1), D(6)) + 2), 2));
            D(6) = put<2>(D(6), uint32_t(s * 32));
            D(1) = put<2>(D(1), uint32_t(s * 96));
            A(3) = at(A(4), D(1));
            w32(g::entry_limit, A(3));
            w32(g::entry_limit, A(3) + kEntryBytes);
            w32(A(5), A(2));
            D(1) = 0;
            while (int32_t(A(3)) < s32(g::entry_limit) && u8(A(3)) != 0xFF) expand_record();
            if (near_build() && u8(g::build_fixed) == 0) {
                if (sb(D(1)) < 2) {
                    w32(A(5), 0xFFFFFFFF);
                } else {
                    A(5) += 4;
                    w16(A(5), D(1));
                    A(5) += 2;
                    w32(A(5), 0xFFFFFFFF);
                    w8(g::group_count.addr, u8(g::group_count.addr) + 1);
                }
            }
            const int32_t before = sb(D(0));
            D(0) = put<1>(D(0), D(0) - 1);
            if (before <= 1) break;
        }
        A(4) += kGridBlock;
    }
}

// ---- mesh slots and scene list -----------------------------------------------------------------

void copy_mesh(uint32_t mesh_offset) {
    EmuAccess m;
    const uint32_t s = D(7) & 0xF;
    A(1) = g::mesh_slot_table;
    A(0) = at(A(0), mesh_offset);
    D(7) = put<2>(D(7), D(7) & 0x000F);
    D(3) = put<2>(D(3), alu68k::lsl<2>(D(3), s));
    D(2) = put<2>(D(2), alu68k::lsl<2>(D(2), s) & 0x3FFF);
    D(4) = put<2>(D(4), alu68k::lsl<2>(D(4), s) & 0x3FFF);
    D(0) = put<2>(D(0), uint32_t(sb(D(0))));
    D(1) = put<2>(D(1), D(0) * 4);
    w32(at(g::mesh_slot_table, D(1)), A(0));
    D(1) = put<2>(D(1), D(1) << 6);
    A(1) = at(g::mesh_slot_areas, D(1));
    w32(A(1), D(6));
    A(1) += 4;
    auto copy = [] {
        w16(A(1), u16(A(0)));
        A(0) += 2, A(1) += 2;
    };
    auto moved = [](uint32_t delta) {
        D(6) = put<2>(D(6), u16(A(0)) + delta);
        w16(A(1), D(6));
        A(0) += 2, A(1) += 2;
    };
    auto five = [&] {
        copy();
        moved(D(2));
        moved(D(2));
        moved(D(4));
        moved(D(4));
    };
    five();
    for (;;) {
        five();
        const uint32_t link = u32(A(0));
        A(0) += 4;
        if (int32_t(link) <= 0) {
            w32(A(1), link);
        } else {
            push32(A(1));
        }
        A(1) += 4;
        D(7) = put<2>(D(7), u16(A(0)) - 1);
        A(0) += 2;
        do {
            D(6) = put<2>(D(6), u16(A(0)) + D(2));
            w16(A(1), D(6));
            D(6) = put<2>(D(6), u16(A(0) + 2));
            w16(A(1) + 2, D(6));
            D(6) = put<2>(D(6), u16(A(0) + 4) + D(4));
            w16(A(1) + 4, D(6));
            A(0) += 12;
            A(1) += 6;
        } while (model::dbf(m, 7));
        D(1) = link;
        if (int32_t(link) < 1) return;
        w32(pop32(), A(1));
        A(0) = link;
        m.pass();
    }
}

void expand_meshes() {
    w16(A(2), 0xFFFF);
    w8(g::lists_built.addr, 1);
    w8(g::group_sort_count.addr, u8(g::group_count.addr));
    if (!near_build()) return;
    if (int32_t(A(2)) < int32_t(g::sorted_list)) error_loop(0x10);
    D(7) = g::sorted_list;
    if (A(2) != g::sorted_list) {
        A(2) -= 24;
        w32(g::last_entry, A(2));
        D(0) = put<1>(D(0), 0);
        w8(g::entries_visited, 0);
        for (;;) {
            const uint32_t e = A(2);
            D(7) = put<2>(D(7), u16(e));
            A(1) = u32(e + 2);
            D(2) = uint32_t(s16(e + 6));
            D(3) = uint32_t(s16(e + 8));
            D(4) = uint32_t(s16(e + 10));
            D(6) = u32(e + 12);
            A(2) = e + 16;
            if (b_of(D(7)) & 0x50) {
                w8(g::entries_visited, u8(g::entries_visited) + 1);
            } else {
                D(1) = u32(A(1) + 4);
                bool mesh = false;
                uint32_t m = 0;
                if (int32_t(D(1)) > 0) {
                    A(0) = D(1);
                    uint32_t w = u16(A(0));
                    D(1) = put<2>(D(1), w);
                    if (!(w & 0x8000)) {
                        w = u16(A(0) + ((w & 0x4000) ? 2 : 4));
                        D(1) = put<2>(D(1), w);
                    }
                    if (w != 0xFFFF) {
                        D(1) &= 0xFFFF0FFFu;
                        m = u16(A(0) + (w & 0xFFF));
                        D(1) = put<2>(D(1), m);
                        mesh = sext_w(m) >= 0;
                    }
                }
                if (mesh) {
                    copy_mesh(m);
                } else {
                    D(0) = put<2>(D(0), uint32_t(sb(D(0))));
                    D(1) = put<2>(D(1), D(0) * 4);
                    w32(at(g::mesh_slot_table, D(1)), 0xFFFFFFFF);
                }
                D(0) = put<1>(D(0), D(0) + 1);
                if (sb(D(0)) > 10) break;
                w8(g::entries_visited, u8(g::entries_visited) + 1);
            }
            D(7) = put<1>(D(7), u8(g::entries_visited));
            if (sb(D(7)) >= s8(g::entries_written)) break;
            A(2) -= 40;
        }
    }
    if (near_build() && u8(g::build_fixed) == 0) {
        A(0) = g::scene_list;
        w16(A(0), 0xFFFF);
        D(0) = put<2>(D(0), 0);
        A(2) = g::object_table;
        for (int n = 0; n < 16; ++n) {
            if ((u8(A(2) + 1) & 0x44) == 0x44) {
                w16(A(0), D(0));
                A(0) += 2;
                w16(A(0), 0xFFFF);
            }
            A(2) += 512;
            D(0) = put<2>(D(0), D(0) + 1);
        }
    }
}

// ---- the build ---------------------------------------------------------------------------------

struct Config {
    uint32_t map, bitmap, output, start_word, cell_offsets, subcell_offsets, cell_xz, subcell;
};

void scene_build() {
    push32(A(6));
    A(6) = A(7);
    A(7) -= 60;
    w8(g::high_camera_script, 0);
    const bool near = near_build();
    const bool second = u8(g::text_stream_side) != 0;
    Config c;
    if (near)
        c = {0x5778C, 0x2C764, g::sorted_list, g::sorted_start.addr, 0x3077A, 0x307CE, g::camera_sector, g::eye_fine_subcell.addr};
    else if (!second)
        c = {0x5758C, 0x2B764, g::far_list_1, g::text_stream_left, 0x306E6, 0x3073A, g::eye_cell_x, g::eye_subcell.addr};
    else
        c = {0x5768C, 0x2BF64, g::far_list_2, g::text_stream_right, 0x306E6, 0x3073A, g::eye_cell_x, g::eye_subcell.addr};
    uint32_t script;
    if (near) {
        script = u8(g::camera_class) ? 0x5654A : 0x567AC;
    } else if (!second && s32(g::camera_y) > -0xA000) {
        script = 0x5738E;
        w8(g::high_camera_script, 1);
    } else {
        script = u8(g::camera_class) ? 0x5654A : 0x567AC;
    }
    w32(local(kMapBase), c.map);
    w32(local(kBitmap), c.bitmap);
    w32(local(kScriptTable), script);
    w32(local(kOutput), c.output);
    w32(local(kCellOffsets), c.cell_offsets);
    w32(local(kSubcellOffsets), c.subcell_offsets);
    w32(local(kStartWord), c.start_word);
    w16(local(kCellX), u16(c.cell_xz));
    w16(local(kCellZ), u16(c.cell_xz + 2));
    w8(local(kSubcell), u8(c.subcell));

    D(0) = put<2>(D(0), uint32_t(s8(local(kSubcell))));
    A(1) = kSubcellClass;
    D(0) = put<2>(D(0), uint32_t(s8(at(kSubcellClass, D(0)))) << 3);
    A(1) = at(kHeadingRows, D(0));
    w32(local(kHeadingRow), A(1));
    D(1) = put<2>(D(1), D(0));
    D(0) = put<2>(D(0), D(0) * 2);
    A(1) = at(kRemapRows, D(0));
    w32(local(kRemapRow), A(1));
    D(0) = put<2>(D(0), D(1) + D(0));
    A(1) = at(kNeighbourRows, D(0));
    w32(local(kNeighbourRow), A(1));

    A(1) = kGrid;
    D(1) = put<2>(D(1), 0x60);
    D(0) = put<2>(D(0), 0xFFFF);
    D(2) = 13;
    for (int b = 0; b < 14; ++b) {
        for (int e = 0; e < 16; ++e) {
            w16(A(1), 0xFFFF);
            A(1) += kEntryBytes;
        }
        D(2) = put<2>(D(2), D(2) - 1);
    }

    if (u8(g::high_camera_script)) {
        D(0) = put<2>(D(0), uint32_t(s8(g::eye_subcell.addr)));
        D(1) = put<2>(D(1), D(0));
        D(0) = put<2>(D(0), uint32_t(s8(at(kScriptChoice, D(0)))) << 5);
        D(1) = put<2>(D(1), uint32_t(s8(at(kSubcellClass, D(1)))) << 4);
        A(1) = at(kRemapRows, D(1));
        D(1) = put<2>(D(1), uint32_t(s8(g::eye_fine_subcell.addr)));
        D(1) = put<2>(D(1), uint32_t(s8(at(A(1), D(1)))) * 2);
        D(0) = put<2>(D(0), D(0) + D(1));
    } else {
        D(0) = put<2>(D(0), uint32_t(s8(local(kSubcell))));
        A(0) = kScriptChoice;
        D(0) = put<2>(D(0), uint32_t(s8(at(kScriptChoice, D(0)))));
        if (u8(g::camera_class)) {
            D(0) = put<2>(D(0), uint32_t(s8(at(kScriptChoice, D(0)))) * 2);
        } else {
            D(0) = put<2>(D(0), D(0) << 4);
            D(1) = put<2>(D(1), uint32_t(s8(g::heading_octant_byte.addr)));
            A(0) = rd32(local(kHeadingRow));
            D(1) = put<2>(D(1), uint32_t(s8(at(A(0), D(1)))) * 2);
            D(0) = put<2>(D(0), D(0) + D(1));
        }
    }
    A(0) = rd32(local(kScriptTable));
    D(0) = put<2>(D(0), u16(at(A(0), D(0))));
    if (sw(D(0)) < 1) error_loop(0x42);
    A(0) = at(A(0), D(0));
    push32(A(0));

    A(3) = kGrid;
    D(4) = 14;
    for (;;) {
        D(0) = put<1>(D(0), u8(A(0)));
        A(0) += 1;
        if (b_of(D(0)) & 0x80) break;
        D(4) = put<2>(D(4), D(4) - 1);
        if (sw(D(4)) < 0) error_loop(0x0D);
        if (b_of(D(0)) > 20) error_loop(0x0C);
        D(0) = put<2>(D(0), b_of(D(0)));
        A(2) = rd32(local(kNeighbourRow));
        D(0) = put<2>(D(0), uint32_t(s8(A(2) + w_of(D(0)))) * 2);
        A(2) = kCellSteps;
        D(3) = put<2>(D(3), near ? 127 : 30);
        D(2) = put<2>(D(2), uint32_t(s8(at(kCellSteps, D(0)))));
        D(2) = put<2>(D(2), D(2) + u16(local(kCellX)));
        const int32_t x = sw(D(2)), last = sw(D(3));
        D(1) = put<2>(D(1), uint32_t(x < 0 ? last : x > last ? 0 : x));
        D(2) = put<2>(D(2), uint32_t(s8(at(kCellSteps, D(0)) + 1)));
        D(2) = put<2>(D(2), D(2) + u16(local(kCellZ)));
        const int32_t z = sw(D(2));
        D(0) = put<2>(D(0), uint32_t(z < 0 ? last : z > last ? 0 : z));
        A(1) = A(3);
        emit_object();
        D(0) = put<2>(D(0), uint32_t(s8(A(0))));
        A(3) += kGridBlock;
        A(0) = A(0) + uint32_t(sw(D(0))) + 1;
    }
    w16(g::step_marker, 0x52);
    expand_list();
    expand_meshes();
    A(7) = A(6);
    A(6) = pop32();
}

// ---- the object range --------------------------------------------------------------------------

void project_30872() {
    push32(D(7));
    push32(D(5));
    D(1) = put<2>(D(1), u16(g::eye_offset));
    D(6) = u32(g::eye_offset_vertical);
    D(7) = put<2>(D(7), u16(g::eye_offset_z));
    D(5) = put<2>(D(5), u16(g::unit_shift));
    const uint32_t s = D(5) & 63;
    D(6) = alu68k::asr<4>(D(6), s);
    D(1) = put<2>(D(1), alu68k::asr<2>(D(1), s));
    D(7) = put<2>(D(7), alu68k::asr<2>(D(7), s));
    D(2) = put<2>(D(2), wabs(D(1) + D(2)));
    if (u8(g::eye_valid))
        D(3) = alu68k::asr<4>(u32(g::eye_height), 8);
    else
        D(3) = uint32_t(sw(D(3))) + D(6);
    D(3) = labs32(D(3));
    if (int32_t(D(3)) > 0x7FFEF) {
        D(1) = put<2>(D(1), 0x7FFF);
        w16(g::object_eye_range, 0x7FFF);
        D(5) = pop32();
        D(7) = pop32();
        return;
    }
    D(3) = alu68k::asr<4>(D(3), 4);
    D(4) = put<2>(D(4), alu68k::asr<2>(wabs(D(4) + D(7)), 4));
    // The last shift leaves X; the length routine sets N Z V C only.
    alu68k::Ccr f;
    D(2) = put<2>(D(2), alu68k::asr<2>(D(2), 4, &f));
    g_machine->cpu.x = f.x;
    D(5) = pop32();
    D(7) = pop32();
    call_c(g::hypot_308cc);
}

}  // namespace

Registrar native_reg_scene_build(g::scene_build, "scene_build", scene_build, Conv::Asm, true, true, 0);
Registrar native_reg_project_30872(g::project_30872, "project_30872", project_30872, Conv::Asm, true, true, 0);

}  // namespace native
