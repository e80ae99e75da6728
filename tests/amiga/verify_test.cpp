// Native verification: the game's routine and the native run from the same state, their results
// are compared, differences are reported and the game goes on from the routine's result.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "native/def.h"
#include "tests/fixtures/m68k_asm.h"
#include "tests/fixtures/machine_kit.h"

namespace {

using amiga::Machine;
using kit::kCode;
using kit::kData;

// The machine the test natives work on, and what they do there.
Machine* g_m = nullptr;
int g_variant = 0;

constexpr uint32_t kStack = 0x1FF00;
// Where verified routines return to.
constexpr uint32_t kRet = 0x22F00;
// A second routine, called from the first.
constexpr uint32_t kInner = 0x21800;
// The delay routine: the machine's delay trap written over its entry.
constexpr uint32_t kDelay = 0x21C00;

using fixtures::put_code;

std::unique_ptr<Machine> machine_with(const std::string& routine) {
    auto m = kit::booted();
    g_m = m.get();
    m->native_table.assign((kit::kFreeStart - Machine::kLoadBase) / 2, nullptr);
    m->native_mode = 2;
    put_code(*m, kCode, routine);
    m->write16(kDelay, 0xAF02);
    return m;
}

// Enters a verification as the execution loop does: at the routine, return address on the stack.
void verify_at(Machine& m, const native::Def& def) {
    m.cpu.a[7] = kStack;
    m.write32(kStack, kRet);
    m.cpu.pc = def.addr;
    m.verify_native(&def);
}

native::Def asm_def(void (*fn)(), uint32_t addr = kCode, const char* name = "routine_21000") {
    return native::Def{addr, name, fn, native::Conv::Asm, true, false, 0};
}

constexpr const char* kTwoBytes =
    " move.b #0x11,0x30000\n"
    " move.b #0x22,0x30001\n"
    " moveq #7,d0\n"
    " rts\n";

// The two-byte routine with one kind of slip per variant.
void two_bytes_native() {
    Machine& m = *g_m;
    m.write8(0x30000, 0x11);
    m.write8(0x30001, g_variant == 1 ? 0x33 : 0x22);
    m.cpu.d[0] = g_variant == 2 ? 8 : 7;
    if (g_variant == 3) m.cpu.a[3] = 0xABCD;
    // A flag the routine's MOVEQ clears but the native leaves set: never reported.
    m.cpu.n = 1;
}

TEST(Verify, ComparesTheNativeWithTheRoutineAndKeepsTheRoutinesResult) {
    struct Case {
        int variant;
        const char* report;
    } cases[] = {
        {0, ""},
        {1, "native verify MISMATCH routine_21000 (021000), 1 differences: [030001] ref=22 nat=33\n"},
        {2, "native verify MISMATCH routine_21000 (021000), 1 differences: d0 ref=00000007 nat=00000008\n"},
        {3, "native verify MISMATCH routine_21000 (021000), 1 differences: a3 ref=00000000 nat=0000abcd\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        auto m = machine_with(kTwoBytes);
        g_variant = c.variant;
        const native::Def def = asm_def(two_bytes_native);
        const std::string log = kit::stderr_of([&] { verify_at(*m, def); });
        EXPECT_EQ(log, c.report);
        const Machine::NativeStats& st = m->native_stats[&def];
        EXPECT_EQ(st.calls, 1u);
        EXPECT_EQ(st.verified, 1u);
        EXPECT_EQ(st.mismatches, c.report[0] ? 1u : 0u);
        EXPECT_EQ(st.skipped, 0u);
        // The routine's result, whatever the native did; past the routine at its return address.
        EXPECT_EQ(m->read8(0x30001), 0x22);
        EXPECT_EQ(m->cpu.d[0], 7u);
        EXPECT_EQ(m->cpu.a[3], 0u);
        EXPECT_EQ(m->cpu.pc, kRet);
        EXPECT_EQ(m->cpu.a[7], kStack + 4);
        EXPECT_EQ(m->read32(kStack), kRet);
        // Without a difference the native's own state stays, flags included.
        EXPECT_EQ(m->cpu.n, c.report[0] ? 0 : 1);
        EXPECT_FALSE(m->interrupts_blocked);
        EXPECT_FALSE(m->natives_suppressed);
    }
}

void twenty_bytes_native() {
    for (uint32_t i = 0; i < 20; ++i) g_m->write8(0x30100 + i, uint8_t(0x80 + i));
}

TEST(Verify, CountsEveryDifferenceAndListsTheFirstTwelve) {
    auto m = machine_with(" rts\n");
    const native::Def def = asm_def(twenty_bytes_native);
    const std::string log = kit::stderr_of([&] { verify_at(*m, def); });
    std::string want = "native verify MISMATCH routine_21000 (021000), 20 differences:";
    for (uint32_t i = 0; i < 12; ++i) {
        char item[64];
        std::snprintf(item, sizeof item, " [%06x] ref=00 nat=%02x", 0x30100 + i, 0x80 + i);
        want += item;
    }
    EXPECT_EQ(log, want + "\n");
    for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(m->read8(0x30100 + i), 0) << i;
}

TEST(Verify, ReportsAtMostFiveMismatchesOfANativeButCountsThemAll) {
    auto m = machine_with(kTwoBytes);
    g_variant = 1;
    const native::Def def = asm_def(two_bytes_native);
    const std::string log = kit::stderr_of([&] {
        for (int i = 0; i < 7; ++i) verify_at(*m, def);
    });
    EXPECT_EQ(kit::count_of(log, "native verify MISMATCH routine_21000"), 5) << log;
    EXPECT_EQ(m->native_stats[&def].mismatches, 7u);
    EXPECT_EQ(m->native_stats[&def].verified, 7u);
    EXPECT_EQ(m->native_stats[&def].calls, 7u);
}

// A C-convention routine that leaves scratch registers, its argument slot and the stack below
// its entry different from what the native leaves there.
constexpr const char* kCRoutine =
    " moveq #1,d1\n"
    " movea.l #0x100,a0\n"
    " movea.l #0x200,a1\n"
    " move.l #0xAAAA,4(a7)\n"
    " move.l #0xBBBB,-8(a7)\n"
    " moveq #9,d0\n"
    " rts\n";

void c_native() {
    Machine& m = *g_m;
    m.cpu.d[1] = 2;
    m.cpu.a[0] = 0x111;
    m.cpu.a[1] = 0x222;
    m.cpu.d[0] = g_variant == 1 ? 10 : 9;
    if (g_variant == 2) m.cpu.a[2] = 0x333;
}

TEST(Verify, CConventionNativesAreNotJudgedByScratchRegistersArgumentsOrTheStackBelow) {
    struct Case {
        int variant;
        bool returns_value;
        const char* items;
    } cases[] = {
        {0, true, nullptr},
        {1, false, nullptr},
        {1, true, " d0 ref=00000009 nat=0000000a"},
        {2, false, " a2 ref=00000000 nat=00000333"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant * 10 + c.returns_value);
        auto m = machine_with(kCRoutine);
        g_variant = c.variant;
        const native::Def def{kCode, "c_21000", c_native, native::Conv::C, true, c.returns_value, 1};
        const std::string log = kit::stderr_of([&] { verify_at(*m, def); });
        if (c.items)
            EXPECT_EQ(log, std::string("native verify MISMATCH c_21000 (021000), 1 differences:") + c.items + "\n");
        else EXPECT_EQ(log, "");
        EXPECT_EQ(m->native_stats[&def].verified, 1u);
    }
}

// A native that does the routine's work without the routine's looping or stopping.
void store_native() { g_m->write8(0x30000, 0x5A); }

TEST(Verify, AReferenceRunThatNeverReturnsIsSkippedAndTheNativesResultStands) {
    struct Case {
        const char* name;
        const char* routine;
    } cases[] = {
        {"loop", "loop: movem.l (a0),d0-d7/a1-a6\n bra.s loop\n"},
        {"stop", " stop #0x2000\n rts\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = machine_with(c.routine);
        // STOP is privileged.
        m->cpu.s = 1;
        const native::Def def = asm_def(store_native);
        const int64_t cycles = m->cpu.cycles;
        const std::string log = kit::stderr_of([&] { verify_at(*m, def); });
        EXPECT_EQ(log, "");
        const Machine::NativeStats& st = m->native_stats[&def];
        EXPECT_EQ(st.skipped, 1u);
        EXPECT_EQ(st.verified, 0u);
        EXPECT_EQ(st.calls, 1u);
        EXPECT_EQ(m->read8(0x30000), 0x5A);
        EXPECT_EQ(m->cpu.pc, kRet);
        EXPECT_FALSE(m->cpu.stopped);
        // The abandoned run's time is rewound with it.
        EXPECT_EQ(m->cpu.cycles, cycles);
        EXPECT_FALSE(m->interrupts_blocked);
        EXPECT_FALSE(m->natives_suppressed);
    }
}

TEST(Verify, ExecuteVerifiesTheFirstTwoHundredEntriesThenEveryFiftieth) {
    struct Case {
        bool verifiable;
        uint64_t verified;
    } cases[] = {{true, 202}, {false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verifiable);
        auto m = machine_with(kTwoBytes);
        g_variant = 0;
        put_code(*m, 0x21400,
                 " move.w #260,d7\n"
                 "loop: jsr 0x21000\n"
                 " subq.w #1,d7\n"
                 " bne.s loop\n"
                 " stop #0x2700\n");
        m->cpu.pc = 0x21400;
        m->cpu.s = 1;
        const native::Def def{kCode, "routine_21000", two_bytes_native, native::Conv::Asm, c.verifiable, false, 0};
        m->native_table[(kCode - Machine::kLoadBase) / 2] = &def;
        for (int i = 0; i < 100000 && !m->cpu.stopped; ++i) m->run_line();
        ASSERT_TRUE(m->cpu.stopped);
        const Machine::NativeStats& st = m->native_stats[&def];
        EXPECT_EQ(st.calls, 260u);
        // Calls counted before the entry: 0..199, 200 and 250.
        EXPECT_EQ(st.verified, c.verified);
        EXPECT_EQ(st.mismatches, 0u);
    }
}

// The outer native calls the inner routine, whose own native is verified inside the outer one.
bool g_blocked_after_inner = false;
void inner_native() { g_m->cpu.d[0] = 1; }
void outer_native() {
    g_m->call_sub(kInner);
    g_blocked_after_inner = g_m->interrupts_blocked;
}

TEST(Verify, AVerificationInsideAnotherKeepsTheOuterInterruptBlocking) {
    auto m = machine_with(" jsr 0x21800\n rts\n");
    put_code(*m, kInner, " moveq #1,d0\n rts\n");
    const native::Def inner = asm_def(inner_native, kInner, "inner_21800");
    const native::Def outer = asm_def(outer_native);
    m->native_table[(kInner - Machine::kLoadBase) / 2] = &inner;
    g_blocked_after_inner = false;
    const std::string log = kit::stderr_of([&] { verify_at(*m, outer); });
    EXPECT_EQ(log, "");
    EXPECT_TRUE(g_blocked_after_inner);
    EXPECT_EQ(m->native_stats[&inner].verified, 1u);
    EXPECT_EQ(m->native_stats[&outer].verified, 1u);
    EXPECT_FALSE(m->interrupts_blocked);
    EXPECT_FALSE(m->natives_suppressed);
}

// A routine that waits 76 raster lines in the delay routine before its store.
constexpr const char* kWaitingRoutine =
    " move.l #455,-(a7)\n"
    " jsr 0x21C00\n"
    " addq.l #4,a7\n"
    " move.b #1,0x30000\n"
    " rts\n";

void store_one_native() { g_m->write8(0x30000, g_variant == 1 ? 2 : 1); }

TEST(Verify, LinesTheReferenceRunWaitsThroughDoNotStretchTheCurrentLine) {
    for (int variant : {0, 1}) {
        SCOPED_TRACE(variant);
        auto m = machine_with(kWaitingRoutine);
        g_variant = variant;
        m->line_start = 1000;
        m->cpu.cycles = 1100;
        const int64_t left = m->line_start + m->cycles_per_line - m->cpu.cycles;
        const uint64_t lines = m->line_count;
        const native::Def def = asm_def(store_one_native);
        const std::string log = kit::stderr_of([&] { verify_at(*m, def); });
        EXPECT_EQ(kit::count_of(log, "MISMATCH"), variant) << log;
        // The lines waited through have passed; the line the routine was entered in is as long
        // as it was.
        EXPECT_EQ(m->line_count, lines + 76);
        EXPECT_EQ(m->line_start + m->cycles_per_line - m->cpu.cycles, left);
        EXPECT_EQ(m->read8(0x30000), 1);
    }
}

TEST(Verify, AQuitDuringTheReferenceRunLeavesTheOuterFlagsAsTheyWere) {
    for (bool outer_blocked : {false, true}) {
        SCOPED_TRACE(outer_blocked);
        // Long enough to end a frame, where the host quits.
        auto m = machine_with(
            " move.l #200000,-(a7)\n"
            " jsr 0x21C00\n"
            " addq.l #4,a7\n"
            " rts\n");
        kit::RecordingHost host(m.get());
        host.on_frame = [](int) { throw amiga::QuitRequested{}; };
        m->host = &host;
        m->interrupts_blocked = outer_blocked;
        const native::Def def = asm_def(store_native);
        EXPECT_THROW(verify_at(*m, def), amiga::QuitRequested);
        EXPECT_EQ(host.frames, 1);
        EXPECT_EQ(m->interrupts_blocked, outer_blocked);
        EXPECT_FALSE(m->natives_suppressed);
        const Machine::NativeStats& st = m->native_stats[&def];
        EXPECT_EQ(st.calls + st.verified + st.skipped + st.mismatches, 0u);
        EXPECT_EQ(m->read8(0x30000), 0);
    }
}

}  // namespace
