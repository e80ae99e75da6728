// The natives' 68000 arithmetic against the interpreter: every row runs once through the header
// and once as the real instruction on the emulated processor (with X clear and with X set), and
// both must leave the same register and the same X N Z V C. Also the game's fatal stop and the
// guard of unbounded loops.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "native/alu68k.h"
#include "native/native.h"
#include "native/stops.h"
#include "tests/fixtures/machine_kit.h"

namespace {

namespace alu = native::alu68k;

enum class Op { Divu, Divs, Mulu, Muls, Asl, Asr, Lsl, Lsr, Rol, Ror, Neg, Add, Sub, Ext, Move, Tst };

const char* op_name(Op op) {
    static const char* const names[] = {"divu", "divs", "mulu", "muls", "asl", "asr", "lsl",  "lsr",
                                        "rol",  "ror",  "neg",  "add",  "sub", "ext", "move", "tst"};
    return names[int(op)];
}

int size_bits(int size) { return size == 1 ? 0 : size == 2 ? 1 : 2; }

// The instruction word of the row's operation with D0 the destination and D1 the source or
// the shift count.
uint16_t opcode(Op op, int size) {
    const uint16_t ss = uint16_t(size_bits(size) << 6);
    auto shift = [&](int type, bool left) {
        return uint16_t(0xE000 | 1 << 9 | (left ? 1 : 0) << 8 | ss | 1 << 5 | type << 3);
    };
    switch (op) {
    case Op::Divu: return 0x80C1;
    case Op::Divs: return 0x81C1;
    case Op::Mulu: return 0xC0C1;
    case Op::Muls: return 0xC1C1;
    case Op::Asl: return shift(0, true);
    case Op::Asr: return shift(0, false);
    case Op::Lsl: return shift(1, true);
    case Op::Lsr: return shift(1, false);
    case Op::Rol: return shift(3, true);
    case Op::Ror: return shift(3, false);
    case Op::Neg: return uint16_t(0x4400 | ss);
    case Op::Add: return uint16_t(0xD001 | ss);
    case Op::Sub: return uint16_t(0x9001 | ss);
    case Op::Ext: return size == 2 ? 0x4880 : 0x48C0;
    case Op::Move: return size == 1 ? 0x1001 : size == 2 ? 0x3001 : 0x2001;
    case Op::Tst: return uint16_t(0x4A00 | ss);
    }
    return 0;
}

template <int N>
uint32_t shifted(Op op, uint32_t v, uint32_t cnt, alu::Ccr* f) {
    switch (op) {
    case Op::Asl: return alu::asl<N>(v, cnt, f);
    case Op::Asr: return alu::asr<N>(v, cnt, f);
    case Op::Lsl: return alu::lsl<N>(v, cnt, f);
    case Op::Lsr: return alu::lsr<N>(v, cnt, f);
    case Op::Rol: return alu::rol<N>(v, cnt, f);
    default: return alu::ror<N>(v, cnt, f);
    }
}

template <int N>
uint32_t sized(Op op, uint32_t d0, uint32_t d1, alu::Ccr& f) {
    switch (op) {
    case Op::Neg: return alu::put<N>(d0, alu::neg<N>(d0, &f));
    case Op::Add: return alu::put<N>(d0, alu::add<N>(d0, d1, &f));
    case Op::Sub: return alu::put<N>(d0, alu::sub<N>(d0, d1, &f));
    case Op::Move: alu::set_nz<N>(f, d1); return alu::put<N>(d0, d1);
    case Op::Tst: alu::set_nz<N>(f, d0); return d0;
    case Op::Ext: {
        // EXT.W extends the low byte into the word, EXT.L the low word into the long.
        const uint32_t r = N == 2 ? alu::put<2>(d0, alu::sext<1>(d0)) : alu::sext<2>(d0);
        alu::set_nz<N>(f, r);
        return r;
    }
    default: {
        const uint32_t cnt = d1 & 63;  // a register count, modulo 64
        return alu::put<N>(d0, shifted<N>(op, d0, cnt, &f));
    }
    }
}

// The header's answer: the new D0, the codes (X as given on entry) and whether it traps.
struct Outcome {
    uint32_t d0;
    alu::Ccr f;
    bool trap = false;
};

Outcome by_header(Op op, int size, uint32_t d0, uint32_t d1, uint8_t x, alu::Ccr before) {
    Outcome o{d0, before};
    o.f.x = x;
    switch (op) {
    case Op::Divu:
    case Op::Divs: {
        const alu::Div q = op == Op::Divu ? alu::divu_w(d0, d1, &o.f) : alu::divs_w(d0, d1, &o.f);
        o.d0 = q.value;
        o.trap = q.by_zero;
        return o;
    }
    case Op::Mulu: o.d0 = alu::mulu_w(d0, d1, &o.f); return o;
    case Op::Muls: o.d0 = alu::muls_w(d0, d1, &o.f); return o;
    default:
        o.d0 = size == 1   ? sized<1>(op, d0, d1, o.f)
               : size == 2 ? sized<2>(op, d0, d1, o.f)
                           : sized<4>(op, d0, d1, o.f);
        return o;
    }
}

Outcome by_interpreter(amiga::Machine& m, Op op, int size, uint32_t d0, uint32_t d1, uint8_t x, alu::Ccr before) {
    const m68k::Cpu saved = m.cpu;
    // The divide-by-zero trap goes to a handler of its own, so it shows as a jump there.
    constexpr uint32_t kHandler = kit::kCode + 0x100;
    m.write32(5 * 4, kHandler);
    m.write16(kit::kCode, opcode(op, size));
    m.write16(kit::kCode + 2, 0x4E71);
    m.cpu.d[0] = d0;
    m.cpu.d[1] = d1;
    m.cpu.x = x;
    m.cpu.n = before.n;
    m.cpu.z = before.z;
    m.cpu.v = before.v;
    m.cpu.c = before.c;
    m.cpu.pc = kit::kCode;
    m.quit = false;
    m.cpu.step();
    Outcome o{m.cpu.d[0], {m.cpu.x, m.cpu.n, m.cpu.z, m.cpu.v, m.cpu.c}};
    o.trap = m.cpu.pc == kHandler;
    EXPECT_TRUE(o.trap || m.cpu.pc == kit::kCode + 2);
    m.cpu = saved;
    return o;
}

struct Row {
    Op op;
    int size;
    uint32_t d0, d1;
};

std::vector<Row> rows() {
    std::vector<Row> r = {
        // Division: overflow keeps the register, the one quotient C++ cannot form, the edges of
        // the quotient range of both signs, zero divisors.
        {Op::Divs, 2, 0x80000000, 0xFFFF},
        {Op::Divs, 2, 0xFFFF8000, 0xFFFF},  // -$8000 / -1 = $8000: overflow
        {Op::Divs, 2, 0x00008000, 0x0001},  // +$8000: overflow
        {Op::Divs, 2, 0xFFFF8000, 0x0001},  // -$8000 fits
        {Op::Divs, 2, 0x00007FFF, 0x0001},
        {Op::Divs, 2, 0xFFFFFFF9, 0x0002},  // -7 / 2: -3 remainder -1
        {Op::Divs, 2, 0x00000007, 0xFFFE},  // 7 / -2: -3 remainder 1
        {Op::Divs, 2, 0x12345678, 0x0000},
        {Op::Divs, 2, 0x00000000, 0x0005},
        {Op::Divu, 2, 0x80000000, 0xFFFF},      // overflow
        {Op::Divu, 2, 0x00008000, 0x0001},      // $8000 fits unsigned, N from the quotient
        {Op::Divu, 2, 0xFFFEFFFF, 0xFFFF},      // largest quotient that fits: $FFFF
        {Op::Divu, 2, 0xFFFF0000, 0xFFFF},      // one more: overflow
        {Op::Divu, 2, 0x00000007, 0x00010002},  // the divisor is the low word only
        {Op::Divu, 2, 0xDEADBEEF, 0x0000},
        {Op::Divu, 2, 0x00000000, 0x0007},
        // Multiplication.
        {Op::Mulu, 2, 0x1234FFFF, 0x5678FFFF},  // $FFFF squared
        {Op::Muls, 2, 0x00008000, 0x00008000},
        {Op::Muls, 2, 0x00008000, 0x00007FFF},
        {Op::Muls, 2, 0x00000000, 0x00001234},
        // Negation, sums with overflow and carry.
        {Op::Neg, 2, 0x12348000, 0},
        {Op::Neg, 2, 0x12340000, 0},
        {Op::Neg, 1, 0x00000080, 0},
        {Op::Neg, 4, 0x80000000, 0},
        {Op::Neg, 4, 0x00000001, 0},
        {Op::Add, 2, 0x00007FFF, 0x00000001},
        {Op::Add, 2, 0x0000FFFF, 0x00000001},
        {Op::Add, 4, 0x7FFFFFFF, 0x00000001},
        {Op::Add, 4, 0x80000000, 0x80000000},
        {Op::Add, 1, 0x000000FF, 0x00000080},
        {Op::Sub, 2, 0x00008000, 0x00000001},
        {Op::Sub, 2, 0x00000000, 0x00000001},
        {Op::Sub, 4, 0x80000000, 0x00000001},
        {Op::Sub, 4, 0x00000005, 0x00000005},
        {Op::Sub, 1, 0x0000007F, 0x000000FF},
        // Sign extension, sized writes, tests.
        {Op::Ext, 2, 0x12345680, 0},
        {Op::Ext, 2, 0x1234567F, 0},
        {Op::Ext, 4, 0x12348000, 0},
        {Op::Ext, 4, 0x12340000, 0},
        {Op::Move, 2, 0xAAAAAAAA, 0x12348001},
        {Op::Move, 1, 0xAAAAAAAA, 0x00000000},
        {Op::Move, 4, 0xAAAAAAAA, 0x80000000},
        {Op::Tst, 2, 0xFFFF0000, 0},
        {Op::Tst, 1, 0x00000080, 0},
        {Op::Tst, 4, 0x80000000, 0},
    };
    // Every shift kind and size through the register counts that matter, on values with the top
    // and bottom bits set (so C, X and V show) and on a positive one.
    const uint32_t counts[] = {0, 1, 15, 16, 31, 32, 33, 63, 64, 65, 0xFFFFFFC1};
    const uint32_t values[] = {0x80000001, 0x40008001, 0x00000081, 0x12345678};
    for (Op op : {Op::Asl, Op::Asr, Op::Lsl, Op::Lsr, Op::Rol, Op::Ror})
        for (int size : {1, 2, 4})
            for (uint32_t c : counts)
                for (uint32_t v : values) r.push_back({op, size, v, c});
    return r;
}

TEST(Alu68k, EveryRowMatchesTheInterpretersInstruction) {
    auto m = kit::booted();
    native::g_machine = m.get();
    for (const Row& row : rows()) {
        for (uint8_t x : {0, 1}) {
            for (alu::Ccr before : {alu::Ccr{0, 0, 0, 0, 0}, alu::Ccr{0, 1, 1, 1, 1}}) {
                SCOPED_TRACE(std::string(op_name(row.op)) + "." + "?bw?l"[row.size] + " d0=" + std::to_string(row.d0) +
                             " d1=" + std::to_string(row.d1) + " x=" + std::to_string(x) +
                             " nzvc=" + std::to_string(before.n));
                const Outcome h = by_header(row.op, row.size, row.d0, row.d1, x, before);
                const Outcome i = by_interpreter(*m, row.op, row.size, row.d0, row.d1, x, before);
                EXPECT_EQ(h.trap, i.trap);
                EXPECT_EQ(h.d0, i.d0);
                if (h.trap) continue;  // the trap's own flags belong to the exception
                EXPECT_EQ(h.f.x, i.f.x);
                EXPECT_EQ(h.f.n, i.f.n);
                EXPECT_EQ(h.f.z, i.f.z);
                EXPECT_EQ(h.f.v, i.f.v);
                EXPECT_EQ(h.f.c, i.f.c);
            }
        }
    }
}

TEST(Alu68k, DivisionReportsOverflowAndZeroToTheCaller) {
    alu::Div q = alu::divs_w(0x80000000, 0xFFFF);
    EXPECT_TRUE(q.overflow);
    EXPECT_FALSE(q.by_zero);
    EXPECT_EQ(q.value, 0x80000000u);
    q = alu::divs_w(0xFFFFFFF9, 2);  // -7 / 2
    EXPECT_FALSE(q.overflow);
    EXPECT_EQ(q.value, 0xFFFFFFFDu);  // remainder -1, quotient -3
    q = alu::divu_w(5, 0);
    EXPECT_TRUE(q.by_zero);
    EXPECT_EQ(q.value, 5u);
    EXPECT_EQ(alu::mulu_w(0xFFFF, 0xFFFF), 0xFFFE0001u);
    EXPECT_EQ(alu::put<2>(0x12345678, 0xABCDEF01), 0x1234EF01u);
    EXPECT_EQ(alu::put<1>(0x12345678, 0xFF), 0x123456FFu);
    EXPECT_EQ(alu::asr_l(INT32_MIN, 33), -1);
    EXPECT_EQ(alu::lshl(0x40000000, 2), 0);
}

// The absolute values, the word exchange and the address sums the natives share, on values
// where a wrong width or sign shows.
TEST(Alu68k, AbsoluteValuesSwapAndAddressSums) {
    const struct {
        uint32_t v, abs_w, abs_l;
    } abs[] = {
        {0x00000005, 0x0005, 0x00000005}, {0xFFFFFFFB, 0x0005, 0x00000005},
        {0x1234FFFB, 0x0005, 0x1234FFFB},  // a negative low word in a positive long
        {0xFFFF7FFF, 0x7FFF, 0x00008001},  // a positive low word in a negative long
        {0x00008000, 0x8000, 0x00008000},  // NEG.W of $8000 is $8000
        {0x80000000, 0x0000, 0x80000000},  // NEG.L of $80000000 is $80000000
    };
    for (const auto& c : abs) {
        EXPECT_EQ(alu::abs_w(c.v), c.abs_w) << std::hex << c.v;
        EXPECT_EQ(alu::abs_l(c.v), c.abs_l) << std::hex << c.v;
    }
    EXPECT_EQ(alu::swap(0x12345678), 0x56781234u);
    EXPECT_EQ(alu::plus_w(0x50000, 0xFFFE), 0x4FFFEu);
    EXPECT_EQ(alu::plus_w(0x50000, 0xABCD0002), 0x50002u);  // only the low word counts
    EXPECT_EQ(alu::plus_w(0x10, 0x8000), 0xFFFF8010u);      // and the sum keeps all 32 bits
    EXPECT_EQ(alu::addr24(0xFF012345), 0x012345u);
    EXPECT_EQ(alu::addr24(0x10, -0x20), 0xFFFFF0u);
    EXPECT_EQ(alu::addr24(0xFFFFFE, 4), 0x000002u);
}

// ---- the fatal stop and the loop guard ----

// A wait routine that counts its calls and ends the run after the third.
int g_waits = 0;
uint64_t g_lines_at_wait[4] = {};

TEST(Alu68k, ErrorLoopWritesTheCodeAndWaitsWithTimePassingUntilQuit) {
    auto m = kit::booted();
    native::g_machine = m.get();
    // RTS at the wait routine, with a hook that counts and then asks to quit.
    m->write16(native::game::error_wait_2f216, 0x4E75);
    g_waits = 0;
    m->add_pc_hook(native::game::error_wait_2f216, [&] {
        g_lines_at_wait[g_waits & 3] = m->line_count;
        if (++g_waits == 3) throw amiga::QuitRequested{};
    });
    native::game::set(*m, native::game::game_error, 0);
    m->cpu.d[3] = 0x1234;
    EXPECT_THROW(native::error_loop(21), amiga::QuitRequested);
    EXPECT_EQ(native::game::get(*m, native::game::game_error), 21);
    EXPECT_EQ(g_waits, 3);
    // One raster line between two waits.
    EXPECT_EQ(g_lines_at_wait[1] - g_lines_at_wait[0], 1u);
    EXPECT_EQ(g_lines_at_wait[2] - g_lines_at_wait[1], 1u);
    EXPECT_EQ(m->cpu.d[3], 0x1234u);
}

TEST(Alu68k, LongLoopIdlesALinePerPassAfter65536Passes) {
    auto m = kit::booted();
    native::g_machine = m.get();
    native::LongLoop loop;
    const uint64_t start = m->line_count;
    for (int i = 0; i < 65536; ++i) loop.pass();
    EXPECT_EQ(m->line_count, start);
    loop.pass();
    loop.pass();
    EXPECT_EQ(m->line_count, start + 2);
    m->quit = true;
    EXPECT_THROW(loop.pass(), amiga::QuitRequested);
}

TEST(Alu68kDeath, FatalDivisionPrintsTheProgramCounter) {
    auto m = kit::booted();
    native::g_machine = m.get();
    m->cpu.op_pc = 0x39BCA;
    EXPECT_DEATH(native::fatal_division("native math: division by zero at %06x\n"),
                 "native math: division by zero at 039bca");
}

}  // namespace
