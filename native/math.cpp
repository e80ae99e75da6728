// The game's small arithmetic routines, its vector scaler and rotated-point list, and three
// routines of view and command state. All work on the emulated registers and condition codes
// as the game's routines leave them, 68000 division rules included.
#include <cstdint>

#include "native/alu68k.h"
#include "native/emu.h"
#include "native/game.h"
#include "native/math.h"
#include "native/native.h"
#include "native/stops.h"

namespace native {

namespace {

namespace g = game;
using alu68k::abs_w;
using alu68k::put;
using alu68k::sext_b;
using alu68k::sext_w;

constexpr const char* kDivZero = "native math: division by zero at %06x\n";
constexpr const char* kDivsZero = "native math: divs by zero at %06x\n";

// ---- length, square root, rounded division, BCD --------------------------------------------------

// The register value of the last DIVU of the iteration; the root is in its low word.
uint32_t newton(Emu& m, uint32_t a) {
    // Above $C7FFFF the DIVU #200 overflows and the start value stays a.
    uint32_t g = alu68k::divu_w(a, 200).value;
    g = put<2>(g, g + 2);
    for (;;) {
        if ((g & 0xFFFF) == 0) fatal_division(kDivZero);
        const uint32_t r = alu68k::divu_w(a, g).value;
        const uint32_t diff = (r - g - 2) & 0xFFFF;
        if (diff >= 0xFFFD) return r;
        g = put<2>(g, ((r + g) & 0xFFFF) >> 1);
        m.pass();
    }
}

// The integer square root of isqrt_input into isqrt_result, large inputs scaled down first.
void isqrt_39bba() {
    Emu m;
    const int32_t sa = m.get(g::isqrt_input);
    const uint32_t a = uint32_t(sa);
    uint32_t result;
    if (sa <= 0x63F000) result = newton(m, a) & 0xFFFF;
    else if (sa <= 0x63F0000) result = (newton(m, a >> 4) << 2) & 0xFFFF;
    else result = (newton(m, a >> 8) << 4) & 0xFFFF;
    m.set(g::isqrt_result, int16_t(result));
    m.set_nz<2>(result);
}

// div_dividend / div_divisor rounded half away from zero into div_result.
void rounded_div_39eec() {
    Emu m;
    const uint32_t n = uint32_t(m.get(g::div_dividend));
    const int32_t d = m.get(g::div_divisor);
    const uint32_t dw = uint32_t(d) & 0xFFFF;
    if (d == 0) fatal_division(kDivsZero);
    const int32_t h = d < 0 ? sext_w(alu68k::neg<2>(dw)) >> 1 : d >> 1;
    const uint32_t q = alu68k::divs_w(n, dw).value;
    // The remainder (or, after an overflow, the dividend's high word) against half the divisor.
    uint32_t rem = q >> 16;
    if (sext_w(rem) < 0) rem = alu68k::neg<2>(rem);
    uint32_t word = q & 0xFFFF;
    if (!(sext_w(rem) < h)) word = (sext_w(word) < 0 ? word - 1 : word + 1) & 0xFFFF;
    m.set(g::div_result, int16_t(word));
    m.set_nz<2>(word);
}

// The eight packed decimal digits of bcd_packed as a binary long in bcd_binary.
void bcd_to_bin_39f2e() {
    Emu m;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t byte = m.u8(g::bcd_packed + (i >> 1));
        const uint32_t digit = i & 1 ? byte & 0xF : byte >> 4;
        sum += alu68k::mul32(digit, m.u32(g::digit_weights + 4 * i));
    }
    m.set(g::bcd_binary, sum);
    m.set_nz<4>(sum);
}

// The binary long in bcd_binary as eight packed decimal digits in bcd_packed.
void bin_to_bcd_39f74() {
    Emu m;
    uint32_t v = m.get(g::bcd_binary);
    uint32_t result = 0;
    uint32_t e = 0x10000000;
    uint32_t t = g::digit_weights;
    // Counts per digit go past 9 and carry upward, as the game's loop does; the weights are game
    // data, so a zero weight would make this loop endless.
    for (;;) {
        const uint32_t w = m.u32(t);
        if (v >= w) {
            v -= w;
            result += e;
        } else {
            e >>= 4;
            if (e == 0) break;
            t += 4;
        }
        m.pass();
    }
    m.w32(g::bcd_packed, result);
    m.set_nz<4>(result);
}

// ---- vector scaler and rotated-point list -----------------------------------------------------

void store_vector_tail(Emu& m) {
    m.w16(g::scaled_vector, m.d(5));
    m.w16(g::scaled_vector + 2, m.d(6));
    m.w16(g::scaled_vector + 4, m.d(7));
    for (int r = 5; r <= 7; ++r) m.d(r) = alu68k::sext<2>(m.d(r));
    m.set_nz<4>(m.d(7));
}

void clear_vector_words(Emu& m) {
    for (int r = 5; r <= 7; ++r) m.set_w(r, 0);
}

void scale_vector(Emu& m, uint32_t flags, uint32_t start_shift, bool zero_allowed) {
    if (m.uw(0) == 0) {
        if (!zero_allowed) error_loop(21);
        clear_vector_words(m);
        store_vector_tail(m);
        return;
    }
    if (m.sw(0) < 0) m.set_w(0, alu68k::neg<2>(m.d(0)));
    m.set_w(2, abs_w(m.d(5)));
    m.set_w(3, abs_w(m.d(6)));
    m.set_w(4, abs_w(m.d(7)));
    hypot_308cc();
    if (zero_allowed && m.uw(1) == 0) {
        clear_vector_words(m);
        store_vector_tail(m);
        return;
    }
    int32_t h = m.sw(0);
    const int32_t len = int32_t(m.d(1));
    uint32_t s = start_shift & 0xFFFF;
    // A length word of $8000 stays negative, so h runs to 0 and stays there: the game hangs
    // here, and so does the native, but with time passing so that a quit still ends it.
    while (h <= len) {
        s = (s + 2) & 0xFFFF;
        h = alu68k::lshl(h, 2);
        if (h == 0) {
            m.machine().idle_lines(1);
            if (m.machine().quit) throw amiga::QuitRequested{};
        }
    }
    while (sext_w(s - 2) > 1 && len < (h >> 2)) {
        h >>= 2;
        s = (s - 2) & 0xFFFF;
    }
    m.d(2) = s;
    m.d(0) = uint32_t(alu68k::lshl(h, 8)) & 0xFFFFFC00u;
    if (m.uw(1) == 0) fatal_division(kDivZero);
    m.d(0) = alu68k::divu_w(m.d(0), m.d(1)).value;
    const uint32_t factor = m.d(0);
    for (int r = 5; r <= 7; ++r) m.d(r) = alu68k::asr<4>(alu68k::muls_w(m.d(r), factor), s);
    if (flags & 0x8000)
        for (int r = 5; r <= 7; ++r) m.set_w(r, alu68k::neg<2>(m.d(r)));
    store_vector_tail(m);
}

// The vector (D5.w, D6.w, D7.w) scaled to the length D0.w, from the registers; bit 15 of D0
// negates it.
void scale_vector_regs_39cb6() {
    Emu m;
    scale_vector(m, m.uw(0), 8, true);
}

// The two stack entries: D0, D5, D6, D7 from the four longs above the return address.
void load_stack_arguments(Emu& m) {
    const uint32_t sp = m.a(7);
    m.d(0) = m.u32(sp + 4);
    m.d(5) = m.u32(sp + 8);
    m.d(6) = m.u32(sp + 12);
    m.d(7) = m.u32(sp + 16);
}

// The vector scaler from four stack longs (length, x, y, z); bit 31 of the length negates.
void scale_vector_39cc0() {
    Emu m;
    load_stack_arguments(m);
    scale_vector(m, m.d(0) >> 16, 8, true);
}

// The vector scaler from four stack longs with a start shift of 3; a zero length is the game's
// error stop 21.
void scale_vector_39d58() {
    Emu m;
    load_stack_arguments(m);
    scale_vector(m, m.d(0) >> 16, 3, false);
}

// Empties the rotated-point list.
void reset_list_39dd0() {
    Emu m;
    m.set(g::point_list_count, 0);
    m.set(g::point_list_ptr, g::point_list);
    m.set_nzvc(0, 0, 0, 0);
}

// The sum of three products >> 8, then shifted left by a register count (0 from 32 on).
uint32_t rotated(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t count) {
    const uint32_t sum = p0 + p1 + p2;
    return alu68k::lsl<4>(alu68k::asr<4>(sum, 8), count);
}

// Appends the point (D2.w, D3.w, D4.w), turned by rows 0 and 2 of point_matrix and shifted by
// D1, with the tag D7.w to the rotated-point list.
void rotate_append_39de2() {
    Emu m;
    const uint32_t p = m.get(g::point_list_ptr);
    const uint32_t x = m.d(2), y = m.d(3), z = m.d(4);
    const uint32_t tag = m.uw(7);
    const uint32_t mat = g::point_matrix;
    m.d(5) = alu68k::muls_w(m.u16(mat + 0), x);
    m.d(6) = alu68k::muls_w(m.u16(mat + 2), y);
    m.d(7) = alu68k::muls_w(m.u16(mat + 4), z);
    const uint32_t first = rotated(m.d(5), m.d(6), m.d(7), m.d(1));
    m.d(2) = alu68k::muls_w(m.u16(mat + 12), x);
    m.d(3) = alu68k::muls_w(m.u16(mat + 14), y);
    m.d(4) = alu68k::muls_w(m.u16(mat + 16), z);
    const uint32_t second = rotated(m.d(2), m.d(3), m.d(4), m.d(1));
    m.d(4) = second;
    m.w32(p, first);
    m.w32(p + 4, 0);
    m.w32(p + 8, second);
    m.w16(p + 12, tag);
    m.d(7) = first;
    m.set_w(7, tag);
    m.w32(p + 16, 0);
    m.w32(p + 20, 0);
    m.w32(p + 24, 0);
    m.set(g::point_list_ptr, p + 16);
    m.a(0) = mat + 18;
    m.a(3) = p + 16;
    m.set_nz<4>(p + 16);
}

// ---- view pan, view sequence, command flags ------------------------------------------------------

// Posts the command word D0.w and sets or clears bit 13 of view_flags by its high byte.
void command_flags_39c70() {
    Emu m;
    const uint32_t code = m.uw(0);
    m.w16(g::command_word, code);
    m.set_bits(g::command_state, g::kCommandPosted);
    m.d(0) &= 0xFFFFFF00u;
    if (code & 0x2000) m.set(g::view_flags, (m.get(g::view_flags) & 0x5FFF) | g::kCommandStepping);
    else if (((code >> 8) & 0xF7) == 0x40) m.clr_bits(g::view_flags, g::kCommandStepping);
    m.set_nz<2>(m.d(1));
}

// One step of the outside view's pan or view heading, as the pan and heading control bytes ask.
void view_pan_39e34() {
    Emu m;
    if (m.get(g::outside_view) == 0 || m.get(g::shot_sound_off) || m.get(g::stick_apply) || m.get(g::aim_gradual))
        return;
    const int32_t p = m.get(g::pan_angle);
    const int32_t t = m.get(g::pan_heading);
    const uint32_t b1 = m.get(g::pan_control);
    m.set_w(4, uint32_t(p));
    m.set_w(1, uint32_t(t));
    m.set_b(2, b1);
    if (b1) {
        m.set_b(2, b1 & 0x20);
        if (b1 & 0x20) {
            int32_t v = p - 480;
            if (p < 14400) {
                if (p < 480) v = p + 28320;
                m.set_w(4, uint32_t(v));
                m.set(g::pan_angle, uint32_t(v));
            } else {
                m.set_w(4, uint32_t(v));
                if (v > 21600) m.set(g::pan_angle, uint32_t(v));
            }
        } else if (p > 14399) {
            int32_t v = alu68k::wadd(p, 480);
            if (v > 28799) v = p - 28320;
            m.set_w(4, uint32_t(v));
            m.set(g::pan_angle, uint32_t(v));
        } else {
            const int32_t v = p + 480;
            m.set_w(4, uint32_t(v));
            if (v <= 7199) m.set(g::pan_angle, uint32_t(v));
        }
        return;
    }
    const uint32_t b2 = m.get(g::heading_control);
    m.set_b(2, b2);
    if (b2 == 0) return;
    m.set_b(2, b2 & 8);
    int32_t v;
    if (b2 & 8) {
        v = t - 480;
        if (t < 480) v += 28800;
    } else {
        v = alu68k::wadd(t, 480);
        if (v >= 28800) v = t + 480 - 28800;
    }
    m.set_w(1, uint32_t(v));
    m.set(g::pan_heading, uint32_t(v));
}

void end_view_sequence(Emu& m) {
    m.set(g::view_sequence, 0);
    m.set(g::sequence_step, 0);
    m.clr_bits(g::command_state, g::kViewSequence);
    m.set(g::step_offset, 0);
    m.set(g::view_rows, 144);
    m.call(g::arm_flight_systems_flags);
}

// The next step of the running view sequence: the view's row count and step offset, or the
// sequence's end.
void view_sequence_39b06() {
    Emu m;
    const uint32_t k = m.get(g::view_sequence);
    m.set_b(0, k);
    if (k == 0) return;
    const uint32_t mag = abs_w(m.get(g::sequence_cancel));
    m.set_w(1, mag);
    if (sext_w(mag) > 14) {
        m.set(g::view_sequence, 0);
        return;
    }
    m.a(0) = g::sequence_table;
    m.set_w(0, uint32_t(sext_b(k) - 1) * 8);
    m.a(1) = m.u32(g::sequence_table + uint32_t(m.sw(0)));
    const uint32_t n = m.u8(m.a(1));
    m.set_b(1, n);
    if (m.get(g::sequence_step) >= sext_b(n)) {
        end_view_sequence(m);
        return;
    }
    m.set_w(2, m.get(g::command_state) & g::kViewSequence);
    if (m.uw(2) == 0) {
        m.set(g::sequence_step, 0);
        m.set_bits(g::command_state, g::kViewSequence);
    }
    m.set_w(0, m.d(0) + 4);
    m.a(1) = m.u32(g::sequence_table + uint32_t(m.sw(0)));
    const int8_t i = m.get(g::sequence_step);
    m.set_w(2, uint32_t(int32_t(i)));
    const uint32_t v = m.u8(m.a(1) + uint32_t(m.sw(2)));
    m.set_b(0, v);
    m.set(g::sequence_step, int8_t(i + 1));
    m.set_w(0, uint32_t(sext_b(v)));
    m.set_w(1, m.d(0) + 144);
    m.set(g::view_rows, m.d(1));
    m.set(g::step_value, m.d(0));
    m.set_w(1, m.d(0) << 3);
    m.d(0) = alu68k::sext<2>((m.uw(1) * 5) & 0xFFF8);
    m.set(g::step_offset, int32_t(m.d(0)));
    m.call(g::arm_flight_systems_flags);
}

}  // namespace

// The length of the vector (D2.w, D3.w, D4.w) into D1 and object_eye_range, through two
// right-triangle steps of the ratio table.
void hypot_308cc() {
    Emu m;
    const int32_t a = m.sw(2), b = m.sw(3);
    uint32_t large, small;
    if (b > a) {
        large = m.uw(3);
        small = m.uw(2);
        m.d(2) = m.d(3);
    } else {
        large = m.uw(2);
        small = m.uw(3);
    }
    uint32_t r1 = 0;
    if (small != 0 && large != 0) {
        r1 = alu68k::divu_w(uint32_t(alu68k::lshl(sext_w(small), 8)), large).value;
        r1 = put<2>(r1, r1 + r1);
    }
    const uint32_t t1 = m.u16(g::ratio_table + uint32_t(sext_w(r1)));
    m.d(3) = r1;
    m.set_w(3, t1);
    const int32_t p = int32_t(alu68k::mulu_w(t1, large));
    const int32_t q = alu68k::lshl(m.sw(4), 14);
    const int32_t hi = p > q ? p : q, lo = p > q ? q : p;
    m.d(2) = uint32_t(hi >> 14);
    int32_t offset = 0;
    if (m.uw(2) == 0) {
        m.d(4) = 0;
    } else {
        uint32_t r2 = alu68k::divu_w(uint32_t(lo), m.d(2)).value;
        r2 = put<2>(r2, uint32_t(sext_w(r2) >> 6) * 2);
        m.d(4) = r2;
        offset = sext_w(r2);
    }
    const uint32_t t2 = m.u16(g::ratio_table + uint32_t(offset));
    const uint32_t u = alu68k::mulu_w(t2, m.d(2));
    if (int32_t(u) > 0x1FFFFFFF) {
        m.d(1) = uint32_t(int32_t(u) >> 14);
        m.set_w(1, 0x7FFF);
        m.set(g::object_eye_range, 0x7FFF);
    } else {
        m.d(1) = uint32_t(int32_t(u) >> 14);
        m.set(g::object_eye_range, m.d(1));
    }
    m.set_nz<2>(m.d(1));
}

namespace {

VORN_NATIVE_ASM(g::hypot_308cc, hypot_308cc, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::isqrt_39bba, isqrt_39bba, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::rounded_div_39eec, rounded_div_39eec, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::bcd_to_bin_39f2e, bcd_to_bin_39f2e, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::bin_to_bcd_39f74, bin_to_bcd_39f74, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::scale_vector_regs_39cb6, scale_vector_regs_39cb6, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::scale_vector_39cc0, scale_vector_39cc0, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::scale_vector_39d58, scale_vector_39d58, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::reset_list_39dd0, reset_list_39dd0, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::rotate_append_39de2, rotate_append_39de2, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::command_flags_39c70, command_flags_39c70, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::view_pan_39e34, view_pan_39e34, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::view_sequence_39b06, view_sequence_39b06, kVerifiable | kReturnsValue);

}  // namespace

}  // namespace native
