// The terrain pass: the water polygons of the terrain map, cell by cell around the eye, rotated
// into view space and handed to the game's 3D polygon routine. A coarse pass over the large
// cells runs first when the eye is high; a fine pass always follows. The work stays in the
// game's registers and its 70-byte frame on the emulated stack, where the game's routine keeps
// them, because the polygon routine and the renderers' hooks run in between.
#include <cstdint>

#include "amiga/machine.h"
#include "native/alu68k.h"
#include "native/stops.h"
#include "native/game.h"
#include "native/gmem.h"
#include "native/native.h"

namespace native {

namespace {

namespace g = game;
using alu68k::put;
using alu68k::sext_b;
using alu68k::sext_w;
using namespace gmem;

// Game tables of the terrain map, part of the game program.
constexpr uint32_t kFineGrid = 0x58168;    // 32 x 32 words: cell header offsets
constexpr uint32_t kCoarseGrid = 0x57FA4;  // 8 x 8 words
constexpr uint32_t kCellSteps = 0x3E6E8;   // 2 bytes per cell code: dx, dz
constexpr uint32_t kCoarseHigh = 0x3E71A;  // 16 bytes per sub-cell
constexpr uint32_t kCoarseLow = 0x3E81A;   // 4 bytes per sub-cell
constexpr uint32_t kFineHigh = 0x3E85A;
constexpr uint32_t kFineHigher = 0x3E8AA;
constexpr uint32_t kFine8 = 0x3E8C4;       // 64 bytes per sub-cell, 8 per octant
constexpr uint32_t kFine6 = 0x3ECC4;       // 48 bytes per sub-cell, 6 per octant
constexpr uint32_t kFine4 = 0x3EFC4;       // 32 bytes per sub-cell, 4 per octant
constexpr uint32_t kOctants160to3a0 = 0x3F1C4;
constexpr uint32_t kOctants10to160 = 0x3F204;
constexpr uint32_t kOctantsTo10 = 0x3F244;
constexpr uint32_t kNearGround = 0x3F490;
constexpr uint32_t kFarDistance = 0x3F5E0;  // 18 words by height step
// The game routine's return addresses of its two passes, left where its stack would hold them.
constexpr uint32_t kCoarseReturn = 0x3F30C;
constexpr uint32_t kFineReturn = 0x3F318;

m68k::Cpu& cpu() { return g_machine->cpu; }
uint32_t at(uint32_t base, int32_t off) { return (base + uint32_t(off)) & 0xFFFFFF; }

void push32(uint32_t v) {
    cpu().a[7] -= 4;
    w32(cpu().a[7], v);
}
uint32_t pop32() {
    const uint32_t v = rd32(cpu().a[7]);
    cpu().a[7] += 4;
    return v;
}

uint32_t swap(uint32_t v) { return (v << 16) | (v >> 16); }
uint32_t abs_l(uint32_t v) { return int32_t(v) < 0 ? 0u - v : v; }

// D7 = $8000 / the eye-height scale (at least 2), remainder in the high word.
void scale_divisor() {
    auto& c = cpu();
    c.d[7] = 0x8000;
    const int32_t w = s16(g::altitude_scale);
    const uint32_t d = w <= 1 ? 2 : uint32_t(w);
    c.d[7] = alu68k::divu_w(c.d[7], d).value;
}

// The frame of the pass, as offsets below A6.
struct Frame {
    uint32_t a6;
    uint32_t at(int32_t off) const { return (a6 - uint32_t(off)) & 0xFFFFFF; }
    int32_t word(int32_t off) const { return s16(at(off)); }
    void set_word(int32_t off, uint32_t v) const { w16(at(off), v); }
};

bool full_detail() { return g_machine->full_detail; }

// One polygon list of a cell: near or far, polygon after polygon until $FFFF or a level mark
// above the eye.
void draw_cell_list(const Frame& f, int32_t h) {
    auto& c = cpu();
    LongLoop guard;
    for (;;) {
        guard.pass();
        c.d[1] = put<2>(c.d[1], rd16(c.a[3]));
        c.a[3] += 2;
        if (sext_w(c.d[1]) <= 0) {
            if ((c.d[1] & 0xFFFF) == 0xFFFF) return;
            c.d[1] = alu68k::sext<2>((c.d[1] & 0x7FFF) * 4);
            if (int32_t(c.d[1]) > h && !full_detail()) return;
            // The count after a level mark is taken as it stands, as the game does.
            c.d[1] = put<2>(c.d[1], rd16(c.a[3]));
            c.a[3] += 2;
        }
        if (sext_w(c.d[1]) > 18) {
            w16(g::game_error, 32);
            call_c(g::error_wait_2f216);
            return;
        }
        c.a[5] = g::polygon_buffer + 2;
        w16(g::polygon_buffer + 2, c.d[1]);
        c.a[5] = g::polygon_vertices;
        c.a[0] = g::view_matrix;
        c.d[6] = alu68k::sext<2>(uint32_t(f.word(8)));
        c.a[2] = alu68k::sext<2>(uint32_t(f.word(6)));
        c.a[4] = alu68k::sext<2>(uint32_t(f.word(4)));
        c.d[3] = put<2>(c.d[3], uint32_t(f.word(32)));
        auto mw = [](int i) { return rd16(g::view_matrix + 2 * uint32_t(i)); };
        using alu68k::muls_w;
        for (;;) {
            c.a[1] = c.a[0];
            c.d[2] = swap(c.d[0]);
            c.d[2] = put<2>(c.d[2], c.d[2] + rd16(c.a[3]));
            c.a[3] += 2;
            c.d[4] = put<2>(c.d[4], c.d[0] + rd16(c.a[3]));
            c.a[3] += 2;
            const uint32_t sh = c.d[3] & 63;
            c.d[5] = put<2>(c.d[5], c.d[2]);
            c.d[5] = muls_w(c.d[5], mw(0));
            c.d[7] = alu68k::asr<4>(muls_w(c.d[4], mw(2)) + c.d[5], 8);
            c.d[7] = put<2>(c.d[7], alu68k::lsl<2>(c.d[7] + c.d[6], sh));
            w16(c.a[5], c.d[7]);
            c.a[5] += 2;
            c.d[5] = put<2>(c.d[5], c.d[2]);
            c.d[5] = muls_w(c.d[5], mw(3));
            c.d[7] = alu68k::asr<4>(muls_w(c.d[4], mw(5)) + c.d[5], 8);
            c.d[7] = put<2>(c.d[7], alu68k::lsl<2>(c.d[7] + c.a[2], sh));
            w16(c.a[5], c.d[7]);
            c.a[5] += 2;
            c.d[2] = muls_w(c.d[2], mw(6));
            c.d[4] = alu68k::asr<4>(muls_w(c.d[4], mw(8)) + c.d[2], 8);
            c.d[4] = put<2>(c.d[4], alu68k::lsl<2>(c.d[4] + c.a[4], sh));
            w16(c.a[5], c.d[4]);
            c.a[5] += 2;
            c.a[1] = g::view_matrix + 14;
            c.d[1] = put<2>(c.d[1], c.d[1] - 1);
            if (sext_w(c.d[1]) <= 0) break;
        }
        // MOVEM.L D0/A3,-(A7) around the call
        c.a[7] -= 8;
        w32(c.a[7], c.d[0]);
        w32(c.a[7] + 4, c.a[3]);
        call_c(g::polygon_38c0c);
        c.d[0] = rd32(c.a[7]);
        c.a[3] = rd32(c.a[7] + 4);
        c.a[7] += 8;
    }
}

// Chooses the visit list of the pass into A0.
void choose_visit_list(bool fine, int32_t h) {
    auto& c = cpu();
    if (!fine) {
        c.d[5] = 10;
        c.d[3] = put<2>(c.d[3], 3 - (((c.d[3] & 0xFFFF) >> 10) & 3));
        const uint32_t s = (c.d[3] & 0xFFFF) + 4 * (3 - (((c.d[4] & 0xFFFF) >> 10) & 3));
        c.d[4] = put<2>(c.d[4], s);
        if (h > 0x5000) {
            c.d[4] = put<2>(c.d[4], 16 * s);
            c.a[0] = at(kCoarseHigh, sext_w(16 * s));
        } else {
            c.d[4] = put<2>(c.d[4], 4 * s);
            c.a[0] = at(kCoarseLow, sext_w(4 * s));
        }
        return;
    }
    if (h > 0x9000) {
        c.a[0] = h > 0x10000 ? kFineHigher : kFineHigh;
        return;
    }
    const int32_t o = s8(g::heading_octant_byte.addr);
    c.d[2] = put<2>(c.d[2], uint32_t(o));
    const int32_t b = s8(g::eye_subcell.addr);
    if (h <= 0x3A0) {
        const uint32_t t = h <= 0x10 ? kOctantsTo10 : h <= 0x160 ? kOctants10to160 : kOctants160to3a0;
        c.d[3] = put<2>(c.d[3], uint32_t(4 * b));
        c.a[0] = at(t, 4 * b);
        bool near = false;
        for (int i = 0; i < 4 && !near; ++i) {
            const int32_t ci = s8(c.a[0]);
            if (i == 0) {
                c.d[4] = put<1>(c.d[4], uint32_t(ci));
                near = ci < 0;
            }
            near = near || int8_t(ci) == int8_t(o);
            if (i < 3) c.a[0] += 1;
        }
        if (near) {
            c.a[0] = kNearGround;
            w8(g::low_ground_list, 1);
            return;
        }
    }
    c.a[0] = at(kFine4, 32 * b);
    c.a[1] = at(kFine6, 48 * b);
    c.a[2] = at(kFine8, 64 * b);
    c.d[3] = put<2>(c.d[3], uint32_t(64 * b));
    c.d[4] = put<2>(c.d[4], uint32_t(48 * b));
    if (h > 0x4800) {
        c.d[2] = put<2>(c.d[2], uint32_t(8 * o));
        c.a[0] = at(c.a[2], 8 * o);
    } else if (h > 0x3000) {
        c.d[3] = put<2>(c.d[3], uint32_t(o));
        c.d[2] = put<2>(c.d[2], uint32_t(6 * o));
        c.a[0] = at(c.a[1], 6 * o);
    } else {
        c.d[2] = put<2>(c.d[2], uint32_t(4 * o));
        c.a[0] = at(c.a[0], 4 * o);
    }
}

// The far list of a cell is used beyond a height-dependent distance; D7.w non-zero chooses it.
void choose_cell_list(const Frame& f, int32_t h) {
    auto& c = cpu();
    if (full_detail()) {
        c.d[7] = put<2>(c.d[7], 0);
        return;
    }
    if (rd8(f.at(36))) {
        c.d[7] = put<2>(c.d[7], 1);
        return;
    }
    if (f.word(34) == 0) {
        c.d[7] = put<2>(c.d[7], 0);
        return;
    }
    c.d[6] = 0;
    const uint32_t hs = alu68k::asr<4>(uint32_t(h), 8);
    int32_t t = sext_w(hs);
    if (t > 17) t = 17;
    c.d[3] = (hs & 0xFFFF0000) | (uint32_t(2 * t) & 0xFFFF);
    c.a[2] = kFarDistance;
    c.d[6] = put<2>(c.d[6], rd16(at(kFarDistance, 2 * t)));
    if (!u8(g::height_scale_off)) {
        scale_divisor();
        c.d[6] = alu68k::asr<4>(alu68k::mulu_w(c.d[6], c.d[7]), 8);
    }
    c.d[6] = swap(c.d[6]);
    c.d[7] = abs_l(c.d[0] + 0x800000);
    if (int32_t(c.d[6]) >= int32_t(c.d[7])) {
        const uint32_t e = abs_l(c.d[1] + 0x800000);
        c.d[7] = (e & 0xFFFF0000) | (int32_t(c.d[6]) < int32_t(e) ? 1 : 0);
    }
}

void terrain_pass(const Frame& f) {
    auto& c = cpu();
    const bool fine = f.word(62) != 0;
    c.a[4] = u8(g::outside_view) ? g::world_origin : g::object_table + 20 + uint32_t(s16(g::view_object_offset));
    const uint32_t pos = c.a[4] & 0xFFFFFF;
    c.d[2] = 0u - alu68k::ror<4>(rd32(pos + 4) + 0x1000, 12);
    f.set_word(2, c.d[2]);
    c.d[0] = swap(rd32(pos));
    c.d[1] = swap(rd32(pos + 8));
    c.d[3] = put<2>(c.d[3], c.d[0]);
    c.d[4] = put<2>(c.d[4], c.d[1]);
    c.d[2] = put<2>(c.d[2], uint32_t(f.word(64)));
    c.d[0] = put<2>(c.d[0], alu68k::lsr<2>(c.d[0], c.d[2] & 63));
    c.d[1] = put<2>(c.d[1], alu68k::lsr<2>(c.d[1], c.d[2] & 63));
    if (!fine) {
        c.d[0] = put<2>(c.d[0], c.d[0] + 4);
        c.d[1] = put<2>(c.d[1], c.d[1] + 4);
    }
    f.set_word(44, c.d[0]);
    f.set_word(42, c.d[1]);
    const int32_t h = s32(f.at(40));
    choose_visit_list(fine, h);

    LongLoop guard;
    for (;;) {
        guard.pass();
        if (f.word(68) != 0) return;
        const uint32_t code = rd8(c.a[0]);
        c.a[0] += 1;
        c.d[2] = put<2>(c.d[2], alu68k::sext<1>(code));
        if (code == 0xFF) return;
        if (code & 0x80) {
            f.set_word(68, uint32_t(f.word(68) + 1));
            c.d[2] &= 0xFFFF007F;
        }
        f.set_word(34, 0);
        f.set_word(32, 0);
        w8(f.at(36), 0);
        if (fine && !u8(g::shot_sound_off)) {
            if ((c.d[2] & 0xFFFF) == 4) {
                w8(f.at(36), rd8(g::ground_table_flag));
                if (h > 0x400) {
                    if (h <= 0xC80) f.set_word(32, 1);
                } else {
                    f.set_word(32, 2);
                }
            } else if (h <= 0xC80) {
                f.set_word(32, 1);
                f.set_word(34, 1);
            }
        }
        c.d[2] = put<2>(c.d[2], c.d[2] * 2);
        c.a[1] = c.a[2] = at(kCellSteps, sext_w(c.d[2]));
        c.d[3] = put<2>(c.d[3], alu68k::sext<1>(rd8(c.a[1])));
        c.a[1] += 1;
        c.d[0] = put<2>(c.d[0], uint32_t(f.word(44)) + c.d[3]);
        if (sext_w(c.d[0]) < 0 || sext_w(c.d[0]) > f.word(48)) continue;
        c.d[3] = put<2>(c.d[3], alu68k::sext<1>(rd8(c.a[1])));
        c.d[1] = put<2>(c.d[1], uint32_t(f.word(42)) + c.d[3]);
        if (sext_w(c.d[1]) < 0 || sext_w(c.d[1]) > f.word(46)) continue;

        c.a[1] = rd32(f.at(52));
        c.d[0] = put<2>(c.d[0], c.d[0] * 2);
        c.d[1] = put<2>(c.d[1], alu68k::lsl<2>(c.d[1], fine ? 6 : 4));
        c.d[0] = put<2>(c.d[0], c.d[0] + c.d[1]);
        c.a[3] = c.a[1];
        c.d[0] = put<2>(c.d[0], rd16(at(c.a[1], sext_w(c.d[0]))));
        if (sext_w(c.d[0]) <= 0) {
            w16(g::game_error, 64);
            call_c(g::error_wait_2f216);
            continue;
        }
        c.a[3] += uint32_t(sext_w(c.d[0]));
        if (s16(c.a[3]) < 0 && !u8(g::sea_colour_flag)) continue;

        // The offset from the eye to the cell's corner, in world units.
        const uint32_t cell_mask = fine ? 0xFFFFFF : 0xFFFFFFF;
        c.d[0] = 0u - (rd32(c.a[4] & 0xFFFFFF) & cell_mask);
        c.d[1] = 0u - (rd32((c.a[4] + 8) & 0xFFFFFF) & cell_mask);
        c.d[3] = put<2>(c.d[3], alu68k::sext<1>(rd8(c.a[2])));
        c.a[2] += 1;
        c.d[4] = rd8(c.a[2]);
        c.d[3] = alu68k::ror<4>(c.d[3], 8) & 0xFF000000;
        c.d[4] = alu68k::ror<4>(c.d[4], 8);
        if (!fine) {
            c.d[3] <<= 4;
            c.d[4] <<= 4;
        }
        c.d[0] += c.d[3];
        c.d[1] += c.d[4];

        choose_cell_list(f, h);

        if (fine) {
            c.d[1] = alu68k::ror<4>(c.d[1], 12);
            c.d[0] = (alu68k::rol<4>(c.d[0], 4) & 0xFFFF0000) | (c.d[1] & 0xFFFF);
        } else {
            c.d[1] = swap(c.d[1]);
            c.d[0] = (c.d[0] & 0xFFFF0000) | (c.d[1] & 0xFFFF);
        }
        // MOVEM.L A0/A4,-(A7)
        c.a[7] -= 8;
        w32(c.a[7], c.a[0]);
        w32(c.a[7] + 4, c.a[4]);
        c.d[5] = rd32(c.a[3]);
        c.a[3] += 4;
        if (int32_t(c.d[5]) >= 0) {
            // The ground vector: the rotation of (0, -height, 0).
            c.d[2] = rd32((c.a[4] + 4) & 0xFFFFFF);
            c.d[2] = fine ? alu68k::ror<4>(c.d[2] + 0x1000, 12) : swap(c.d[2]);
            c.a[0] = g::view_matrix + 2;
            c.d[2] = put<2>(c.d[2], 0u - c.d[2]);
            c.d[1] = put<2>(c.d[1], c.d[2]);
            c.d[3] = put<2>(c.d[3], c.d[2]);
            c.d[1] = alu68k::asr<4>(alu68k::muls_w(c.d[1], rd16(g::view_matrix + 2)), 8);
            c.d[2] = alu68k::asr<4>(alu68k::muls_w(c.d[2], rd16(g::view_matrix + 8)), 8);
            c.d[3] = alu68k::asr<4>(alu68k::muls_w(c.d[3], rd16(g::view_matrix + 14)), 8);
            f.set_word(8, c.d[1]);
            f.set_word(6, c.d[2]);
            f.set_word(4, c.d[3]);
            if (c.d[7] & 0xFFFF) c.a[3] = c.d[5];
            draw_cell_list(f, h);
        }
        c.a[0] = rd32(c.a[7]);
        c.a[4] = rd32(c.a[7] + 4);
        c.a[7] += 8;
    }
}

void terrain_3f284() {
    auto& c = cpu();
    // LINK A6,#-70
    push32(c.a[6]);
    c.a[6] = c.a[7];
    c.a[7] = c.a[6] - 70;
    const Frame f{c.a[6]};
    w8(g::low_ground_list, 0);
    w16(g::polygon_buffer, 0);
    const bool sea = u8(g::sea_colour_flag) != 0;
    c.d[0] = put<2>(c.d[0], sea ? 15 : 2);
    c.d[1] = put<2>(c.d[1], sea ? 0xFFFF : 2);
    c.d[2] = put<2>(c.d[2], 0);
    c.d[3] = put<2>(c.d[3], 0);
    w16(g::draw_state, c.d[0]);
    w16(g::draw_state + 2, c.d[1]);
    w16(g::draw_state + 4, c.d[2]);
    w16(g::draw_state + 6, c.d[3]);
    c.d[0] = 0u - rd32(g::eye_offset_vertical);
    // Heights above $7FFF0 are never scaled: the product would not fit the word.
    if (!u8(g::height_scale_off) && int32_t(c.d[0]) <= 0x7FFF0) {
        c.d[0] = alu68k::asr<4>(c.d[0], 4);
        scale_divisor();
        c.d[0] = alu68k::asr<4>(alu68k::mulu_w(c.d[0], c.d[7]), 4);
    }
    w32(f.at(40), c.d[0]);
    const int32_t h = int32_t(c.d[0]);
    auto pass = [&](bool fine, uint32_t ret) {
        w16(g::draw_colour, 6);
        push32(ret);
        f.set_word(62, fine ? 1 : 0);
        f.set_word(68, 0);
        w32(f.at(52), fine ? kFineGrid : kCoarseGrid);
        f.set_word(64, fine ? 8 : 12);
        f.set_word(48, fine ? 31 : 7);
        f.set_word(46, fine ? 31 : 7);
        terrain_pass(f);
    };
    if (h > 0x3F8) {
        pass(false, kCoarseReturn);
        c.a[7] += 4;
    }
    pass(true, kFineReturn);
    // UNLK A6
    c.a[7] = c.a[6];
    c.a[6] = pop32();
}

}  // namespace

Registrar native_reg_terrain_3f284(g::terrain_3f284, "terrain_3f284", terrain_3f284, Conv::Asm, false, true, 0);

}  // namespace native
