// The game's small arithmetic routines, its vector scaler and rotated-point list, and three
// routines of view and command state. All work on the emulated registers and condition codes
// as the game's routines leave them, 68000 division rules included.
#include <cstdint>

#include "native/alu68k.h"
#include "native/stops.h"
#include "native/game.h"
#include "native/math.h"
#include "native/native.h"

namespace native {

namespace {

namespace g = game;
using alu68k::put;
using alu68k::sext_b;
using alu68k::sext_w;

constexpr const char* kDivZero = "native math: division by zero at %06x\n";
constexpr const char* kDivsZero = "native math: divs by zero at %06x\n";

m68k::Cpu& cpu() { return g_machine->cpu; }
uint32_t rd8(uint32_t a) { return g_machine->read8(a & 0xFFFFFF); }
uint32_t rd16(uint32_t a) { return g_machine->read16(a & 0xFFFFFF); }
uint32_t rd32(uint32_t a) { return g_machine->read32(a & 0xFFFFFF); }
void wr8(uint32_t a, uint32_t v) { g_machine->write8(a & 0xFFFFFF, uint8_t(v)); }
void wrw(uint32_t a, uint32_t v) { g_machine->write16(a & 0xFFFFFF, uint16_t(v)); }
void wr32(uint32_t a, uint32_t v) { g_machine->write32(a & 0xFFFFFF, v); }
// base + a signed offset, as an address register plus an index would form it.
uint32_t at(uint32_t base, int32_t off) { return (base + uint32_t(off)) & 0xFFFFFF; }

// |w| as a word; -32768 stays -32768.
uint32_t abs_w(uint32_t w) { return sext_w(w) < 0 ? alu68k::neg<2>(w) : (w & 0xFFFF); }

// ---- 6.101: length, square root, rounded division, BCD -----------------------------------------

// The register value of the last DIVU of the iteration; the root is in its low word.
uint32_t newton(uint32_t a) {
    // Above $C7FFFF the DIVU #200 overflows and the start value stays a.
    uint32_t g = alu68k::divu_w(a, 200).value;
    g = put<2>(g, g + 2);
    LongLoop guard;
    for (;;) {
        if ((g & 0xFFFF) == 0) fatal_division(kDivZero);
        const uint32_t r = alu68k::divu_w(a, g).value;
        const uint32_t diff = (r - g - 2) & 0xFFFF;
        if (diff >= 0xFFFD) return r;
        g = put<2>(g, ((r + g) & 0xFFFF) >> 1);
        guard.pass();
    }
}

void isqrt_39bba() {
    const uint32_t a = rd32(g::isqrt_input);
    const int32_t sa = int32_t(a);
    uint32_t result;
    if (sa <= 0x63F000)
        result = newton(a) & 0xFFFF;
    else if (sa <= 0x63F0000)
        result = (newton(a >> 4) << 2) & 0xFFFF;
    else
        result = (newton(a >> 8) << 4) & 0xFFFF;
    wrw(g::isqrt_result, result);
    alu68k::set_nz<2>(cpu(), result);
}

void rounded_div_39eec() {
    m68k::Cpu& c = cpu();
    const uint32_t n = rd32(g::div_dividend);
    const uint32_t dw = rd16(g::div_divisor);
    const int32_t d = sext_w(dw);
    if (d == 0) fatal_division(kDivsZero);
    const int32_t h = d < 0 ? sext_w(alu68k::neg<2>(dw)) >> 1 : d >> 1;
    const uint32_t q = alu68k::divs_w(n, dw).value;
    // The remainder (or, after an overflow, the dividend's high word) against half the divisor.
    uint32_t rem = q >> 16;
    if (sext_w(rem) < 0) rem = alu68k::neg<2>(rem);
    uint32_t word = q & 0xFFFF;
    if (!(sext_w(rem) < h)) word = (sext_w(word) < 0 ? word - 1 : word + 1) & 0xFFFF;
    wrw(g::div_result, word);
    alu68k::set_nz<2>(c, word);
}

void bcd_to_bin_39f2e() {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t byte = rd8(g::bcd_packed + (i >> 1));
        const uint32_t digit = i & 1 ? byte & 0xF : byte >> 4;
        sum += alu68k::mul32(digit, rd32(g::digit_weights + 4 * i));
    }
    wr32(g::bcd_binary, sum);
    alu68k::set_nz<4>(cpu(), sum);
}

void bin_to_bcd_39f74() {
    uint32_t v = rd32(g::bcd_binary);
    uint32_t result = 0;
    uint32_t e = 0x10000000;
    uint32_t t = g::digit_weights;
    // Counts per digit go past 9 and carry upward, as the game's loop does; the weights are game
    // data, so a zero weight would make this loop endless.
    LongLoop guard;
    for (;;) {
        const uint32_t w = rd32(t);
        if (v >= w) {
            v -= w;
            result += e;
        } else {
            e >>= 4;
            if (e == 0) break;
            t += 4;
        }
        guard.pass();
    }
    wr32(g::bcd_packed, result);
    alu68k::set_nz<4>(cpu(), result);
}

// ---- 6.102: vector scaler and rotated-point list ---------------------------------------------

void store_vector_tail() {
    m68k::Cpu& c = cpu();
    wrw(g::scaled_vector, c.d[5]);
    wrw(g::scaled_vector + 2, c.d[6]);
    wrw(g::scaled_vector + 4, c.d[7]);
    for (int r = 5; r <= 7; ++r) c.d[r] = alu68k::sext<2>(c.d[r]);
    alu68k::set_nz<4>(c, c.d[7]);
}

void clear_vector_words() {
    m68k::Cpu& c = cpu();
    for (int r = 5; r <= 7; ++r) c.d[r] = put<2>(c.d[r], 0);
}

void scale_vector(uint32_t flags, uint32_t start_shift, bool zero_allowed) {
    m68k::Cpu& c = cpu();
    if ((c.d[0] & 0xFFFF) == 0) {
        if (!zero_allowed) error_loop(21);
        clear_vector_words();
        store_vector_tail();
        return;
    }
    if (sext_w(c.d[0]) < 0) c.d[0] = put<2>(c.d[0], alu68k::neg<2>(c.d[0]));
    c.d[2] = put<2>(c.d[2], abs_w(c.d[5]));
    c.d[3] = put<2>(c.d[3], abs_w(c.d[6]));
    c.d[4] = put<2>(c.d[4], abs_w(c.d[7]));
    hypot_308cc();
    if (zero_allowed && (c.d[1] & 0xFFFF) == 0) {
        clear_vector_words();
        store_vector_tail();
        return;
    }
    int32_t h = sext_w(c.d[0]);
    const int32_t len = int32_t(c.d[1]);
    uint32_t s = start_shift & 0xFFFF;
    // A length word of $8000 stays negative, so h runs to 0 and stays there: the game hangs
    // here, and so does the native, but with time passing so that a quit still ends it.
    while (h <= len) {
        s = (s + 2) & 0xFFFF;
        h = alu68k::lshl(h, 2);
        if (h == 0) {
            g_machine->idle_lines(1);
            if (g_machine->quit) throw amiga::QuitRequested{};
        }
    }
    while (sext_w(s - 2) > 1 && len < (h >> 2)) {
        h >>= 2;
        s = (s - 2) & 0xFFFF;
    }
    c.d[2] = s;
    c.d[0] = uint32_t(alu68k::lshl(h, 8)) & 0xFFFFFC00u;
    if ((c.d[1] & 0xFFFF) == 0) fatal_division(kDivZero);
    c.d[0] = alu68k::divu_w(c.d[0], c.d[1]).value;
    const uint32_t m = c.d[0];
    for (int r = 5; r <= 7; ++r) c.d[r] = alu68k::asr<4>(alu68k::muls_w(c.d[r], m), s);
    if (flags & 0x8000)
        for (int r = 5; r <= 7; ++r) c.d[r] = put<2>(c.d[r], alu68k::neg<2>(c.d[r]));
    store_vector_tail();
}

void scale_vector_regs_39cb6() { scale_vector(cpu().d[0] & 0xFFFF, 8, true); }

// The two stack entries: D0, D5, D6, D7 from the four longs above the return address.
void load_stack_arguments() {
    m68k::Cpu& c = cpu();
    const uint32_t sp = c.a[7];
    c.d[0] = rd32(sp + 4);
    c.d[5] = rd32(sp + 8);
    c.d[6] = rd32(sp + 12);
    c.d[7] = rd32(sp + 16);
}

void scale_vector_39cc0() {
    load_stack_arguments();
    scale_vector(cpu().d[0] >> 16, 8, true);
}

void scale_vector_39d58() {
    load_stack_arguments();
    scale_vector(cpu().d[0] >> 16, 3, false);
}

void reset_list_39dd0() {
    m68k::Cpu& c = cpu();
    wrw(g::point_list_count, 0);
    wr32(g::point_list_ptr, g::point_list);
    c.n = c.z = c.v = c.c = 0;
}

// The sum of three products >> 8, then shifted left by a register count (0 from 32 on).
uint32_t rotated(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t count) {
    const uint32_t sum = p0 + p1 + p2;
    return alu68k::lsl<4>(alu68k::asr<4>(sum, 8), count);
}

void rotate_append_39de2() {
    m68k::Cpu& c = cpu();
    const uint32_t p = rd32(g::point_list_ptr);
    const uint32_t x = c.d[2], y = c.d[3], z = c.d[4];
    const uint32_t tag = c.d[7] & 0xFFFF;
    const uint32_t m = g::point_matrix;
    c.d[5] = alu68k::muls_w(rd16(m + 0), x);
    c.d[6] = alu68k::muls_w(rd16(m + 2), y);
    c.d[7] = alu68k::muls_w(rd16(m + 4), z);
    const uint32_t first = rotated(c.d[5], c.d[6], c.d[7], c.d[1]);
    c.d[2] = alu68k::muls_w(rd16(m + 12), x);
    c.d[3] = alu68k::muls_w(rd16(m + 14), y);
    c.d[4] = alu68k::muls_w(rd16(m + 16), z);
    const uint32_t second = rotated(c.d[2], c.d[3], c.d[4], c.d[1]);
    c.d[4] = second;
    wr32(p, first);
    wr32(p + 4, 0);
    wr32(p + 8, second);
    wrw(p + 12, tag);
    c.d[7] = (first & 0xFFFF0000u) | tag;
    wr32(p + 16, 0);
    wr32(p + 20, 0);
    wr32(p + 24, 0);
    wr32(g::point_list_ptr, p + 16);
    c.a[0] = m + 18;
    c.a[3] = p + 16;
    alu68k::set_nz<4>(c, p + 16);
}

// ---- 6.103: view pan, view sequence, command flags ---------------------------------------------

void command_flags_39c70() {
    m68k::Cpu& c = cpu();
    const uint32_t code = c.d[0] & 0xFFFF;
    wrw(g::command_word, code);
    wrw(g::command_state, rd16(g::command_state) | 1);
    c.d[0] &= 0xFFFFFF00u;
    if (code & 0x2000)
        wrw(g::view_flags, (rd16(g::view_flags) & 0x5FFF) | 0x2000);
    else if (((code >> 8) & 0xF7) == 0x40)
        wrw(g::view_flags, rd16(g::view_flags) & ~0x2000u);
    alu68k::set_nz<2>(c, c.d[1]);
}

void view_pan_39e34() {
    m68k::Cpu& c = cpu();
    if (rd8(g::outside_view) == 0 || rd8(0x5AAA5) || rd8(0x5AAAC) || rd8(0x5ABA6)) return;
    const int32_t p = sext_w(rd16(g::pan_angle));
    const int32_t t = sext_w(rd16(g::pan_heading));
    const uint32_t b1 = rd8(g::pan_control);
    c.d[4] = put<2>(c.d[4], uint32_t(p));
    c.d[1] = put<2>(c.d[1], uint32_t(t));
    c.d[2] = put<1>(c.d[2], b1);
    if (b1) {
        c.d[2] = put<1>(c.d[2], b1 & 0x20);
        if (b1 & 0x20) {
            int32_t v = p - 480;
            if (p < 14400) {
                if (p < 480) v = p + 28320;
                c.d[4] = put<2>(c.d[4], uint32_t(v));
                wrw(g::pan_angle, uint32_t(v));
            } else {
                c.d[4] = put<2>(c.d[4], uint32_t(v));
                if (v > 21600) wrw(g::pan_angle, uint32_t(v));
            }
        } else if (p > 14399) {
            int32_t v = alu68k::wadd(p, 480);
            if (v > 28799) v = p - 28320;
            c.d[4] = put<2>(c.d[4], uint32_t(v));
            wrw(g::pan_angle, uint32_t(v));
        } else {
            const int32_t v = p + 480;
            c.d[4] = put<2>(c.d[4], uint32_t(v));
            if (v <= 7199) wrw(g::pan_angle, uint32_t(v));
        }
        return;
    }
    const uint32_t b2 = rd8(g::heading_control);
    c.d[2] = put<1>(c.d[2], b2);
    if (b2 == 0) return;
    c.d[2] = put<1>(c.d[2], b2 & 8);
    int32_t v;
    if (b2 & 8) {
        v = t - 480;
        if (t < 480) v += 28800;
    } else {
        v = alu68k::wadd(t, 480);
        if (v >= 28800) v = t + 480 - 28800;
    }
    c.d[1] = put<2>(c.d[1], uint32_t(v));
    wrw(g::pan_heading, uint32_t(v));
}

void end_view_sequence() {
    wr8(g::view_sequence, 0);
    wr8(g::sequence_step, 0);
    wrw(g::command_state, rd16(g::command_state) & ~0x0400u);
    wr32(g::step_offset, 0);
    wrw(g::view_rows, 144);
    call_c(g::arm_flight_systems_flags);
}

void view_sequence_39b06() {
    m68k::Cpu& c = cpu();
    const uint32_t k = rd8(g::view_sequence);
    c.d[0] = put<1>(c.d[0], k);
    if (k == 0) return;
    const uint32_t mag = abs_w(rd16(g::sequence_cancel));
    c.d[1] = put<2>(c.d[1], mag);
    if (sext_w(mag) > 14) {
        wr8(g::view_sequence, 0);
        return;
    }
    c.a[0] = g::sequence_table;
    c.d[0] = put<2>(c.d[0], uint32_t(sext_b(k) - 1) * 8);
    c.a[1] = rd32(at(g::sequence_table, sext_w(c.d[0])));
    const uint32_t n = rd8(c.a[1]);
    c.d[1] = put<1>(c.d[1], n);
    if (sext_b(rd8(g::sequence_step)) >= sext_b(n)) {
        end_view_sequence();
        return;
    }
    c.d[2] = put<2>(c.d[2], rd16(g::command_state) & 0x0400);
    if ((c.d[2] & 0xFFFF) == 0) {
        wr8(g::sequence_step, 0);
        wrw(g::command_state, rd16(g::command_state) | 0x0400);
    }
    c.d[0] = put<2>(c.d[0], c.d[0] + 4);
    c.a[1] = rd32(at(g::sequence_table, sext_w(c.d[0])));
    const uint32_t i = rd8(g::sequence_step);
    c.d[2] = put<2>(c.d[2], uint32_t(sext_b(i)));
    const uint32_t v = rd8(at(c.a[1], sext_w(c.d[2])));
    c.d[0] = put<1>(c.d[0], v);
    wr8(g::sequence_step, i + 1);
    c.d[0] = put<2>(c.d[0], uint32_t(sext_b(v)));
    c.d[1] = put<2>(c.d[1], c.d[0] + 144);
    wrw(g::view_rows, c.d[1]);
    wrw(g::step_value, c.d[0]);
    c.d[1] = put<2>(c.d[1], c.d[0] << 3);
    c.d[0] = alu68k::sext<2>(((c.d[1] & 0xFFFF) * 5) & 0xFFF8);
    wr32(g::step_offset, c.d[0]);
    call_c(g::arm_flight_systems_flags);
}

}  // namespace

void hypot_308cc() {
    m68k::Cpu& c = cpu();
    const int32_t a = sext_w(c.d[2]), b = sext_w(c.d[3]);
    uint32_t large, small;
    if (b > a) {
        large = c.d[3] & 0xFFFF;
        small = c.d[2] & 0xFFFF;
        c.d[2] = c.d[3];
    } else {
        large = c.d[2] & 0xFFFF;
        small = c.d[3] & 0xFFFF;
    }
    uint32_t r1 = 0;
    if (small != 0 && large != 0) {
        r1 = alu68k::divu_w(uint32_t(alu68k::lshl(sext_w(small), 8)), large).value;
        r1 = put<2>(r1, r1 + r1);
    }
    const uint32_t t1 = rd16(at(g::ratio_table, sext_w(r1)));
    c.d[3] = (r1 & 0xFFFF0000u) | t1;
    const int32_t p = int32_t(alu68k::mulu_w(t1, large));
    const int32_t q = alu68k::lshl(sext_w(c.d[4]), 14);
    const int32_t hi = p > q ? p : q, lo = p > q ? q : p;
    c.d[2] = uint32_t(hi >> 14);
    int32_t offset = 0;
    if ((c.d[2] & 0xFFFF) == 0) {
        c.d[4] = 0;
    } else {
        uint32_t r2 = alu68k::divu_w(uint32_t(lo), c.d[2]).value;
        r2 = put<2>(r2, uint32_t(sext_w(r2) >> 6) * 2);
        c.d[4] = r2;
        offset = sext_w(r2);
    }
    const uint32_t t2 = rd16(at(g::ratio_table, offset));
    const uint32_t u = alu68k::mulu_w(t2, c.d[2]);
    if (int32_t(u) > 0x1FFFFFFF) {
        c.d[1] = (uint32_t(int32_t(u) >> 14) & 0xFFFF0000u) | 0x7FFF;
        wrw(g::object_eye_range, 0x7FFF);
    } else {
        c.d[1] = uint32_t(int32_t(u) >> 14);
        wrw(g::object_eye_range, c.d[1]);
    }
    alu68k::set_nz<2>(c, c.d[1]);
}

namespace {

Registrar native_reg_hypot_308cc(g::hypot_308cc, "hypot_308cc", hypot_308cc, Conv::Asm, true, true, 0);
Registrar native_reg_isqrt_39bba(g::isqrt_39bba, "isqrt_39bba", isqrt_39bba, Conv::Asm, true, true, 0);
Registrar native_reg_rounded_div_39eec(g::rounded_div_39eec, "rounded_div_39eec", rounded_div_39eec, Conv::Asm, true,
                                       true, 0);
Registrar native_reg_bcd_to_bin_39f2e(g::bcd_to_bin_39f2e, "bcd_to_bin_39f2e", bcd_to_bin_39f2e, Conv::Asm, true, true,
                                      0);
Registrar native_reg_bin_to_bcd_39f74(g::bin_to_bcd_39f74, "bin_to_bcd_39f74", bin_to_bcd_39f74, Conv::Asm, true, true,
                                      0);
Registrar native_reg_scale_vector_regs_39cb6(g::scale_vector_regs_39cb6, "scale_vector_regs_39cb6",
                                             scale_vector_regs_39cb6, Conv::Asm, true, true, 0);
Registrar native_reg_scale_vector_39cc0(g::scale_vector_39cc0, "scale_vector_39cc0", scale_vector_39cc0, Conv::Asm,
                                        true, true, 0);
Registrar native_reg_scale_vector_39d58(g::scale_vector_39d58, "scale_vector_39d58", scale_vector_39d58, Conv::Asm,
                                        true, true, 0);
Registrar native_reg_reset_list_39dd0(g::reset_list_39dd0, "reset_list_39dd0", reset_list_39dd0, Conv::Asm, true, true,
                                      0);
Registrar native_reg_rotate_append_39de2(g::rotate_append_39de2, "rotate_append_39de2", rotate_append_39de2, Conv::Asm,
                                         true, true, 0);
Registrar native_reg_command_flags_39c70(g::command_flags_39c70, "command_flags_39c70", command_flags_39c70, Conv::Asm,
                                         true, true, 0);
Registrar native_reg_view_pan_39e34(g::view_pan_39e34, "view_pan_39e34", view_pan_39e34, Conv::Asm, true, true, 0);
Registrar native_reg_view_sequence_39b06(g::view_sequence_39b06, "view_sequence_39b06", view_sequence_39b06, Conv::Asm,
                                         true, true, 0);

}  // namespace

}  // namespace native
