// The per-instruction loop: traps, fatal stops, hooks and natives, diagnostics and the entry of
// natives with the replaced routine's prologue.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "native/def.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/machine_kit.h"

namespace {

using amiga::Machine;
using kit::kCode;
using kit::kData;
using kit::put_words;

// The machine the test natives work on.
Machine* g_m = nullptr;
// test_native and the hooks append their names here, so the string records the order in which the
// loop entered them. It outlives a test, so a test that compares it clears it before its run.
std::string g_order;

std::string slurp(const std::string& path) { return fixtures::read_text(path); }


// The trap word carries the library and the slot: 0xA114 is library 1, slot 0x14 = 20, and 20 * 6
// gives the LVO of -120. The caller in the log is the return address that the six-byte jsr at
// 021000 pushed, not the address of the trap.
TEST(ExecuteTraps, LibraryTrapReachesTheOperatingSystemAndContinuesAfterIt) {
    auto m = kit::booted();
    put_words(*m, kCode,
              {0x4EB9, KIT_LONG(0x22000),      // jsr library slot
               0x23C0, KIT_LONG(kData),        // move.l d0,data
               0x7007, 0xAF01});               // moveq #7,d0; exit
    put_words(*m, 0x22000, {0xA114, 0x4E75});  // dos LVO -120 (not emulated), rts
    // D0 and the data long both start nonzero, so the zero read back at the end can only come from
    // the trap clearing D0 and from the move.l after the jsr storing it.
    m->cpu.d[0] = 0x1234;
    m->write32(kData, 0xFFFFFFFF);
    int rc = -1;
    const std::string log = kit::stderr_of([&] { rc = m->run(); });
    EXPECT_EQ(log, "HLE: unimplemented dos LVO -120 (called from 021006)\n");
    EXPECT_EQ(m->read32(kData), 0u);  // the unimplemented answer is D0 = 0
    EXPECT_EQ(rc, 7);
}

// Boot leaves the address of the exit stub on the stack, so a plain rts from the program lands on
// the 0xAF01 word there. D0 at that moment becomes the result of run().
TEST(ExecuteTraps, ExitTrapEndsTheRunWithD0) {
    auto m = kit::booted();
    put_words(*m, kCode, {0x702A, 0x4E75});  // moveq #42,d0; rts into the exit stub
    EXPECT_EQ(m->run(), 42);
    EXPECT_TRUE(m->quit);
    EXPECT_TRUE(m->cpu.stopped);
    EXPECT_EQ(m->line_count, 0u);  // it ended in the middle of the first line
}

// 0xAF00 is meaningful only while a nested call waits for it; met in the program's own code it
// ends the run with 100. The reported pc is already past the trap word, while op_pc still names
// it. The nine log lines are the headline and eight register rows, D0/A0 to D7/A7.
TEST(ExecuteTraps, ReturnTrapWithNoCallToReturnFromIsAFatalStop) {
    auto m = kit::booted();
    put_words(*m, kCode, {0xAF00});
    int rc = -1;
    const std::string log = kit::stderr_of([&] { rc = m->run(); });
    EXPECT_EQ(rc, 100);
    EXPECT_TRUE(m->quit);
    EXPECT_EQ(kit::count_of(log, "FATAL"), 1) << log;
    EXPECT_EQ(log.rfind("FATAL: return trap at pc=021002 (op_pc=021000)", 0), 0u) << log;
    EXPECT_EQ(kit::count_of(log, "\n"), 9) << log;
}

// Words of the 0xF000 range must not be taken for traps even when their low bytes look like one,
// as 0xFF01 does beside 0xAF01. Unassigned 0xAFxx words are refused too, but through the line-A
// vector. Had the loop skipped the word, the moveq and exit behind it would have returned 5
// instead of 100.
TEST(ExecuteTraps, OnlyLineAWordsAreTraps) {
    struct Case {
        uint16_t op;
        int vector;
    } cases[] = {
        {0xF000, m68k::kVecLineF}, {0xF123, m68k::kVecLineF}, {0xFF01, m68k::kVecLineF}, {0xFF00, m68k::kVecLineF},
        {0xF606, m68k::kVecLineF}, {0xAF03, m68k::kVecLineA}, {0xAFFF, m68k::kVecLineA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        auto m = kit::booted();
        put_words(*m, kCode, {c.op, 0x7005, 0xAF01});
        int rc = -1;
        const std::string log = kit::stderr_of([&] { rc = m->run(); });
        char first[96];
        std::snprintf(first, sizeof first, "FATAL: exception vector %d at pc=021000 (op_pc=021000)\n", c.vector);
        EXPECT_EQ(log.rfind(first, 0), 0u) << log;
        EXPECT_EQ(log.find("HLE"), std::string::npos) << log;
        EXPECT_EQ(rc, 100);
    }
}

// The dump shows the state after the exception was taken: A7 is the supervisor stack, 0xF000 less
// the six bytes of the 68000's frame (status word and pc), which gives 0xEFFA. D0 still holds the
// 1 that boot put there, so the moveq #5 was not reached.
TEST(ExecuteTraps, ExceptionWithoutVectorReportsRegistersAndEndsTheRun) {
    auto m = kit::booted();
    put_words(*m, kCode, {0x4AFC, 0x7005, 0xAF01});  // ILLEGAL
    int rc = -1;
    const std::string log = kit::stderr_of([&] { rc = m->run(); });
    EXPECT_EQ(rc, 100);
    EXPECT_EQ(log.rfind("FATAL: exception vector 4 at pc=021000 (op_pc=021000)\n", 0), 0u) << log;
    EXPECT_NE(log.find("\n  d0=00000001 a0=0000188c\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\n  d7=00000000 a7=0000effa\n"), std::string::npos) << log;
    EXPECT_EQ(kit::count_of(log, "\n"), 9);
    EXPECT_EQ(m->cpu.d[0], 1u);  // nothing after the fault ran
}

// The trap takes its count as a signed long from the stack above the return address, so -1 and
// 0x80000000 idle for no time at all. The expected lines agree with count * 76 / 455 rounded down:
// 6 gives 456 / 455 = 1, 455 gives 76 and 4550 gives 760.
TEST(ExecuteTraps, DelayTrapIdlesItsCountAndReturns) {
    struct Case {
        int32_t count;
        uint64_t lines;
    } cases[] = {{0, 0}, {6, 1}, {455, 76}, {-1, 0}, {int32_t(0x80000000), 0}, {455 * 10, 760}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        auto m = kit::booted();
        put_words(*m, kCode,
                  {0x2F3C, KIT_LONG(c.count),  // move.l #count,-(a7)
                   0x4EB9, KIT_LONG(0x22000),  // jsr delay
                   0x588F,                     // addq.l #4,a7
                   0x7009, 0x4E75});           // moveq #9,d0; rts
        // The trap has to do the return itself. The word behind it is ILLEGAL, so falling through
        // would end the run with 100 rather than 9.
        put_words(*m, 0x22000, {0xAF02, 0x4AFC});
        EXPECT_EQ(m->run(), 9);
        EXPECT_EQ(m->line_count, c.lines);
        // A frame is 262 lines, so only the 760-line case gets past a frame end: 760 / 262 = 2.
        EXPECT_EQ(m->frame_count, c.lines / 262);
    }
}

// A stopped processor executes nothing, so the clock jumps straight to the end of the slice, from
// 100 to 1000. An end that already lies behind, 10 against 100, must not turn the clock back. With
// deterministic timing the clock stays at 100, however far away the end is.
TEST(ExecuteTiming, StoppedProcessorWaitsOutTheLine) {
    struct Case {
        bool det;
        int64_t until, expect;
    } cases[] = {{false, 1000, 1000}, {false, 10, 100}, {true, int64_t(1) << 50, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.until);
        Machine m;
        m.cpu.cycles = 100;
        m.cpu.stopped = true;
        m.det_timing = c.det;
        m.execute(c.until);
        EXPECT_EQ(m.cpu.cycles, c.expect);
    }
}

// Leaves 99 in D0 where the interpreted routines of these tests leave 1, so D0 tells which of the
// two ran. g_m must point at the running machine before the loop can enter it.
void test_native() {
    g_order += "native,";
    g_m->cpu.d[0] = 99;
}

// The hook is independent of the native mode: with natives off it still runs, and the game's
// routine follows. Suppression silences both, even in mode 1. The cases with coverage on repeat
// this on the checked path, which must dispatch in the same way as the fast one.
TEST(ExecuteDispatch, HookRunsBeforeTheNativeAndNeitherDuringSuppression) {
    static const native::Def def{0x22000, "test_native", test_native, native::Conv::Asm, false, false, 0};
    struct Case {
        const char* name;
        int mode;
        bool suppressed;
        bool coverage;  // a diagnostic on: the checked path
        uint32_t d0;
        const char* order;
    } cases[] = {
        {"natives on", 1, false, false, 99, "hook,native,"},
        {"natives off", 0, false, false, 1, "hook,"},
        {"verify mode, native not verifiable", 2, false, false, 99, "hook,native,"},
        {"suppressed", 1, true, false, 1, ""},
        {"natives on, coverage on", 1, false, true, 99, "hook,native,"},
        {"natives off, coverage on", 0, false, true, 1, "hook,"},
        {"suppressed, coverage on", 1, true, true, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = kit::booted();
        g_m = m.get();
        g_order.clear();
        put_words(*m, kCode, {0x4EB9, KIT_LONG(0x22000), 0x23C0, KIT_LONG(kData), 0x7000, 0xAF01});
        put_words(*m, 0x22000, {0x7001, 0x4E75});  // the game's routine: moveq #1,d0; rts
        // The table has one entry for each even address from 0x20000 up, so 0x22000 has index
        // 0x1000. A null entry means that the address is interpreted.
        m->native_table.assign((kit::kFreeStart - 0x20000) / 2, nullptr);
        m->native_table[(0x22000 - 0x20000) / 2] = &def;
        m->add_pc_hook(0x22000, [] { g_order += "hook,"; });
        m->native_mode = c.mode;
        m->natives_suppressed = c.suppressed;
        // Coverage is indexed by the plain address, without the 0x20000 base of the native table,
        // so 0x23000 entries reach past the routine at 0x22000.
        if (c.coverage) m->coverage.assign(0x23000, 0);
        EXPECT_EQ(m->run(), 0);
        if (c.coverage) {
            EXPECT_EQ(m->coverage[0x22000], c.d0 == 1 ? 1 : 0);  // interpreted only without the native
        }
        EXPECT_EQ(m->read32(kData), c.d0);
        EXPECT_EQ(g_order, c.order);
        // The statistics gain an entry for a native when it is entered; a routine that was
        // interpreted leaves no entry, not one with a zero count.
        EXPECT_EQ(m->native_stats.count(&def), c.d0 == 99 ? 1u : 0u);
    }
}

// Halving the offset loses the low bit: 0x22101 and 0x22100 both give index 0x1080. Without a
// check for odd addresses the jsr would enter the native and the hook of the even neighbour. The 1
// stored at kData shows that the bytes at the odd address were interpreted instead.
TEST(ExecuteDispatch, OddAddressNeverEntersNativeOrHook) {
    static const native::Def def{0x22100, "test_native", test_native, native::Conv::Asm, false, false, 0};
    auto m = kit::booted();
    g_m = m.get();
    g_order.clear();
    put_words(*m, kCode, {0x4EB9, KIT_LONG(0x22101), 0x23C0, KIT_LONG(kData), 0x7000, 0xAF01});
    const uint8_t odd_routine[] = {0x00, 0x70, 0x01, 0x4E, 0x75};  // at 0x22101: moveq #1,d0; rts
    for (int i = 0; i < 5; ++i) m->write8(0x22100 + i, odd_routine[i]);
    m->native_table.assign((kit::kFreeStart - 0x20000) / 2, nullptr);
    m->native_table[(0x22100 - 0x20000) / 2] = &def;
    m->add_pc_hook(0x22100, [] { g_order += "hook,"; });
    EXPECT_EQ(m->run(), 0);
    EXPECT_EQ(m->read32(kData), 1u);
    EXPECT_EQ(g_order, "");
}

// An address has room for one hook, so the second registration displaces the first instead of
// joining it. 0x1F000 lies below the game's memory at 0x20000; the attempt is reported in the log
// with its address.
TEST(ExecuteDispatch, LaterHookReplacesEarlierAndGameAddressesOnly) {
    auto m = kit::booted();
    put_words(*m, kCode, {0x4E71, 0x4E71, 0x7000, 0xAF01});
    int first = 0, second = 0;
    m->add_pc_hook(kCode + 2, [&] { ++first; });
    m->add_pc_hook(kCode + 2, [&] { ++second; });
    std::string log = kit::stderr_of([&] { m->add_pc_hook(0x1F000, [&] { ++first; }); });
    EXPECT_NE(log.find("01f000"), std::string::npos) << log;
    EXPECT_EQ(m->run(), 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST(ExecuteDispatch, AHookMayAddHooksAndReplaceItself) {
    auto m = kit::booted();
    // nop; nop; nop; moveq #0,d0; exit.
    put_words(*m, kCode, {0x4E71, 0x4E71, 0x4E71, 0x7000, 0xAF01});
    std::string order;
    auto text = std::make_shared<std::string>("first");
    m->add_pc_hook(kCode, [&m, &order, text] {
        order += *text + ",";
        // Far slots make the table grow (and move); the hook then replaces itself while it runs
        // and uses its own captures afterwards.
        for (uint32_t a = 0x60000; a < 0x70000; a += 0x100) m->add_pc_hook(a, [] {});
        m->add_pc_hook(kCode + 2, [&order] { order += "added,"; });
        m->add_pc_hook(kCode, [&order] { order += "replacement,"; });
        order += *text + " done,";
    });
    // The hook's capture is now the sole owner of the string. If replacing the hook destroyed the
    // running one, its second use of the text would read freed memory.
    text.reset();
    EXPECT_EQ(m->run(), 0);
    EXPECT_EQ(order, "first,first done,added,");
    // The exit trap left quit and stopped set, and the pc behind itself; all three are put back
    // before the machine can run again. The second run shows that the replacement took effect from
    // the next arrival, and that the added hook is still in place.
    m->cpu.pc = kCode;
    m->quit = false;
    m->cpu.stopped = false;
    EXPECT_EQ(m->run(), 0);
    EXPECT_EQ(order, "first,first done,added,replacement,added,");
}

// One pass idles 1800 * 76 / 455 = 300 lines, more than the 262 of a frame, so the frame callback
// fires while the trap is still being executed. The loop must therefore not keep a pointer into
// the hook table across an instruction.
TEST(ExecuteDispatch, HooksAddedInsideAnInstructionAreSafe) {
    auto m = kit::booted();
    // loop: delay trap over one line (a frame end inside it adds hooks); bra.s loop
    put_words(*m, kCode, {0x2F3C, KIT_LONG(6 * 300), 0x4EB9, KIT_LONG(kCode + 0x20), 0x588F, 0x60F0});
    put_words(*m, kCode + 0x20, {0xAF02});
    int loops = 0, added = 0;
    m->add_pc_hook(kCode, [&] { ++loops; });
    kit::RecordingHost host(m.get());
    host.on_frame = [&](int frame) {
        // The table grows (and moves) while the loop that looked into it waits in the trap.
        for (uint32_t a = 0x40000 + 0x20000 * uint32_t(frame); a < 0x41000 + 0x20000 * uint32_t(frame); a += 2)
            m->add_pc_hook(a, [&added] { ++added; });
        // The exception is the way out of an endless program: it unwinds from inside the trap, and
        // run() turns it into a normal return of 0.
        if (frame == 3) throw amiga::QuitRequested{};
    };
    m->host = &host;
    EXPECT_EQ(m->run(), 0);
    EXPECT_GE(loops, 3);
    EXPECT_EQ(added, 0);
}

// What a hook does to the processor decides what happens at its own address: a stop holds the
// instruction back (the line is waited out), a quit lets it run and ends the loop after it; a
// native at the address is still entered after the hook.
TEST(ExecuteDispatch, HookThatStopsOrQuitsActsBeforeTheNextInstruction) {
    static const native::Def def{kCode + 2, "test_native", test_native, native::Conv::Asm, false, false, 0};
    struct Case {
        const char* name;
        bool stop, quit, native;
        uint32_t d0, d2, pc;
    } cases[] = {
        {"hook does nothing", false, false, false, 1, 2, kCode + 8},
        {"hook stops", true, false, false, 0, 0, kCode + 2},
        {"hook quits", false, true, false, 1, 0, kCode + 4},
        {"hook stops, native there", true, false, true, 99, 0, kCode + 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = kit::booted();
        g_m = m.get();
        g_order.clear();
        // nop; moveq #1,d0; moveq #2,d2; exit.  The native returns to the exit trap.
        put_words(*m, kCode, {0x4E71, 0x7001, 0x7402, 0xAF01});
        m->cpu.d[0] = m->cpu.d[2] = 0;
        // The native is reached by falling into its address and not by a jsr, so a return address
        // is pushed by hand for it to pop. In the last case this brings the pc to kCode + 6, where
        // the stop set by the hook holds back the exit trap.
        m->cpu.a[7] -= 4;
        m->write32(m->cpu.a[7], kCode + 6);
        if (c.native) {
            m->native_table.assign((kit::kFreeStart - 0x20000) / 2, nullptr);
            m->native_table[(kCode + 2 - 0x20000) / 2] = &def;
        }
        int calls = 0;
        m->add_pc_hook(kCode + 2, [&] {
            ++calls;
            if (c.stop) m->cpu.stopped = true;
            if (c.quit) m->quit = true;
        });
        // The slice is bounded, so a processor stopped by the hook still comes back from
        // execute(), with its clock moved to exactly this value.
        const int64_t until = m->cpu.cycles + 1000;
        m->execute(until);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(m->cpu.d[0], c.d0);
        EXPECT_EQ(m->cpu.d[2], c.d2);
        EXPECT_EQ(m->cpu.pc, c.pc);
        if (c.stop && !c.native) {
            EXPECT_EQ(m->cpu.cycles, until);
        }
    }
}

// The line is written before its instruction runs: the moveq #5 is listed with D0 still 1, and the
// 5 first shows on the line of the exit trap.
TEST(ExecuteDiagnostics, InstructionTraceLine) {
    auto m = kit::booted();
    put_words(*m, kCode, {0x7005, 0xAF01});
    m->trace = true;
    const std::string log = kit::stderr_of([&] { m->run(); });
    EXPECT_EQ(log,
              "021000  7005  d0=00000001 d1=00000000 a0=0000188c a7=0001ffe8\n"
              "021002  af01  d0=00000005 d1=00000000 a0=0000188c a7=0001ffe8\n");
}

// A hook that switches a diagnostic on runs once; the diagnostic takes over from the steps
// after the hook, at the hook's own instruction.
TEST(ExecuteDiagnostics, SwitchedOnByAHookFromTheHooksInstruction) {
    auto m = kit::booted();
    put_words(*m, kCode, {0x7005, 0x7206, 0xAF01});  // moveq #5,d0; moveq #6,d1; exit
    int calls = 0;
    m->add_pc_hook(kCode + 2, [&] {
        ++calls;
        m->trace = true;
    });
    const std::string log = kit::stderr_of([&] { m->run(); });
    // The hook had already run when the loop changed to the checked path at the same address;
    // entering that path must not call it a second time.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(log,
              "021002  7206  d0=00000005 d1=00000000 a0=0000188c a7=0001ffe8\n"
              "021004  af01  d0=00000005 d1=00000006 a0=0000188c a7=0001ffe8\n");
}

// With D1 starting at 2 the dbra brings the loop head round three times, but a count of 2 allows
// two dumps. They show the registers before the addq: D0 = 0 with D1 = 2, then D0 = 1 with D1 = 1.
// The counter is used up by this and stays at 0 on the third arrival.
TEST(ExecuteDiagnostics, RegisterDumpOnTheFirstArrivalsOnly) {
    auto m = kit::booted();
    // moveq #0,d0; moveq #2,d1; loop: addq.l #1,d0; dbra d1,loop; exit
    put_words(*m, kCode, {0x7000, 0x7202, 0x5280, 0x51C9, 0xFFFC, 0xAF01});
    m->regs_pc = kCode + 4;
    m->regs_count = 2;
    const std::string log = kit::stderr_of([&] { m->run(); });
    EXPECT_EQ(kit::count_of(log, "[regs]"), 2) << log;
    EXPECT_EQ(log.substr(0, log.find('\n') + 1),
              "[regs] pc=021004 frame 0 d: 00000000 00000002 00000000 00000000 00000000 00000000 00000000 00000000"
              " a: 0000188c 00000000 00000000 00000000 00000000 00000000 00000000 0001ffe8\n");
    EXPECT_NE(log.find("[regs] pc=021004 frame 0 d: 00000001 00000001 "), std::string::npos) << log;
    EXPECT_EQ(m->regs_count, 0);
}

// The watch compares values after an instruction instead of catching writes, so the second move.l,
// which stores the same 5, is not reported. op_pc is the instruction at fault and pc the one after
// it, six bytes on.
TEST(ExecuteDiagnostics, WatchReportsAChangeWithTheInstructionThatMadeIt) {
    auto m = kit::booted();
    put_words(*m, kCode, {0x7005, 0x23C0, KIT_LONG(kData), 0x23C0, KIT_LONG(kData), 0xAF01});
    m->watch_addr = kData;
    // This is the value the watch compares with, and it has to match the memory at the start, or
    // the first comparison would report a change no instruction made. A report moves it on to the
    // new value.
    m->watch_value = 0;
    const std::string log = kit::stderr_of([&] { m->run(); });
    EXPECT_EQ(log,
              "[watch] 030000: 00000000 -> 00000005 at pc=021008 (op_pc=021002) frame 0 a7=01ffe8 a6=000000 stack:"
              " 000404 00fff0 000000 000000 000000 000000\n");
    EXPECT_EQ(m->watch_value, 5u);
}

// An x line names the first word of an executed instruction; the operand words at 021004 and
// 021006 are not listed. Storing 00000005 over zeros at 021080 alters a single byte, the last,
// hence the one w line for 021083.
TEST(ExecuteDiagnostics, CoverageFileListsExecutedAndChangedBytes) {
    auto m = kit::booted();
    put_words(*m, kCode, {0x7005, 0x23C0, KIT_LONG(kCode + 0x80), 0xAF01});
    m->coverage.assign(0x22000, 0);
    // The copy is taken after the program was written, so the program's own words do not count as
    // changed bytes.
    m->load_image.assign(m->memory.begin(), m->memory.begin() + 0x22000);
    m->hunk_addrs = {kCode};
    m->hunk_sizes = {0x100};
    const fixtures::TempDir dir;
    m->coverage_path = dir.file("coverage.txt");
    EXPECT_EQ(m->run(), 5);
    EXPECT_EQ(slurp(m->coverage_path), "x 021000\nx 021002\nx 021008\nw 021083 0\n");
}

TEST(ExecuteDiagnostics, UnwritableCoverageFileIsNamedInTheLog) {
    auto m = kit::booted();
    put_words(*m, kCode, {0xAF01});
    m->coverage.assign(0x22000, 0);
    m->coverage_path = "/nonexistent-vorn-dir/coverage.txt";
    const std::string log = kit::stderr_of([&] { m->run(); });
    EXPECT_EQ(log, "coverage: cannot write /nonexistent-vorn-dir/coverage.txt\n");
}

// Stands for a translated routine: it does its work on the processor state and sets the pc itself,
// here past the moveq #6 that the interpreter would have run.
void recompiled(m68k::Cpu& c, int64_t /*until*/) {
    c.d[0] = 77;
    c.pc = kCode + 4;
}

// An empty recompilation table means there is nothing to miss, so the set stays empty although all
// three instructions were interpreted.
TEST(ExecuteRecomp, MissesStayEmptyWithoutRecompiledCode) {
    auto m = kit::booted();
    put_words(*m, kCode, {0x7005, 0x7006, 0xAF01});
    m->misses = new std::set<uint32_t>;
    EXPECT_EQ(m->run(), 6);
    EXPECT_TRUE(m->misses->empty());
}

// The table is indexed like the native table: kCode + 2 is entry 0x801. The addresses on both
// sides have no entry; they are noted as misses and interpreted. The result of 77 shows that the
// routine replaced the moveq #6.
TEST(ExecuteRecomp, RecompiledRoutineRunsAndOtherAddressesAreMisses) {
    auto m = kit::booted();
    put_words(*m, kCode, {0x7005, 0x7006, 0xAF01});
    m->misses = new std::set<uint32_t>;
    m->recomp_table.assign(0x1000, nullptr);
    m->recomp_table[(kCode + 2 - 0x20000) / 2] = recompiled;
    EXPECT_EQ(m->run(), 77);
    EXPECT_EQ(*m->misses, (std::set<uint32_t>{kCode, kCode + 4}));
}

// Entries already in the table must not survive a set-up on a machine with no image loaded: they
// would belong to code that is not there.
TEST(ExecuteRecomp, NoImageMeansNoRecompiledRoutines) {
    Machine m;
    m.recomp_table.assign(8, recompiled);
    m.setup_recomp(0x40000);
    EXPECT_TRUE(m.recomp_table.empty());
}

uint32_t g_arg_base_seen = 0;
uint32_t g_arg_seen = 0;

// arg_base points at the return address, so the first argument is 4 above it. The native
// deliberately ruins D2, D3 and A2, which the replaced routine's prologue may have saved, and D4,
// which it did not.
void c_native() {
    Machine& m = *g_m;
    g_arg_base_seen = m.arg_base;
    g_arg_seen = m.read32(m.arg_base + 4);
    m.cpu.d[2] = m.cpu.d[3] = m.cpu.a[2] = 0xDEAD;
    m.cpu.d[4] = 0x44;
    m.cpu.d[0] = g_arg_seen + 1;
}

// The prologue's words decide what is saved and where. With link, A6 goes to -4, the 8-byte frame
// reaches down to -12, and the movem of three registers fills -24 to -16. Without link the same
// movem fills -12 to -4. Where neither is found nothing is saved, and the native's values in D2,
// D3 and A2 stay.
TEST(ExecuteNatives, CConventionReproducesThePrologueAndEpilogue) {
    constexpr uint32_t kRoutine = 0x22000, kEntrySp = 0x1F000, kRet = 0x21234;
    struct Case {
        const char* name;
        std::initializer_list<uint16_t> prologue;
        // Where D2, D3, A2 and the saved A6 lie relative to the entry stack pointer; 0: not saved.
        int d2, d3, a2, a6;
    } cases[] = {
        {"link and movem", {0x4E56, 0xFFF8, 0x48E7, 0x3020}, -24, -20, -16, -4},
        {"movem only", {0x48E7, 0x3020}, -12, -8, -4, 0},
        {"neither", {0x7000, 0x4E75}, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        static const native::Def def{kRoutine, "c_native", c_native, native::Conv::C, true, true, 1};
        auto m = kit::booted();
        g_m = m.get();
        put_words(*m, kRoutine, c.prologue);
        m->cpu.a[7] = kEntrySp;
        m->write32(kEntrySp, kRet);
        m->write32(kEntrySp + 4, 41);
        m->cpu.d[2] = 0x22;
        m->cpu.d[3] = 0x33;
        m->cpu.a[2] = 0xA2;
        m->cpu.a[6] = 0xA6A6;
        m->cpu.pc = kRoutine;
        m->invoke_native(&def);
        EXPECT_EQ(g_arg_base_seen, kEntrySp);
        EXPECT_EQ(g_arg_seen, 41u);
        EXPECT_EQ(m->cpu.d[0], 42u);
        EXPECT_EQ(m->cpu.d[4], 0x44u);  // outside the saved set: the native's value stays
        const bool saved = c.d2 != 0;
        EXPECT_EQ(m->cpu.d[2], saved ? 0x22u : 0xDEADu);
        EXPECT_EQ(m->cpu.d[3], saved ? 0x33u : 0xDEADu);
        EXPECT_EQ(m->cpu.a[2], saved ? 0xA2u : 0xDEADu);
        EXPECT_EQ(m->cpu.a[6], 0xA6A6u);
        EXPECT_EQ(m->cpu.pc, kRet);
        // The return address is popped and the argument is left, since in the C convention the
        // caller removes it.
        EXPECT_EQ(m->cpu.a[7], kEntrySp + 4);
        // The registers were really written to the stack and not just restored, so memory below
        // the entry stack pointer matches what the replaced routine would have left.
        if (saved) {
            EXPECT_EQ(m->read32(kEntrySp + c.d2), 0x22u);
            EXPECT_EQ(m->read32(kEntrySp + c.d3), 0x33u);
            EXPECT_EQ(m->read32(kEntrySp + c.a2), 0xA2u);
        }
        if (c.a6) {
            EXPECT_EQ(m->read32(kEntrySp + c.a6), 0xA6A6u);
        }
        EXPECT_EQ(m->native_stats[&def].calls, 1u);
    }
}

// With this convention no prologue is read and no register restored: the native's D0 stands, and
// the return address is popped into the pc. A direct invoke_native is counted in the statistics
// just as an entry from the loop is.
TEST(ExecuteNatives, RegisterConventionOnlyReturns) {
    static const native::Def def{0x22000, "test_native", test_native, native::Conv::Asm, false, false, 0};
    auto m = kit::booted();
    g_m = m.get();
    m->cpu.a[7] = 0x1F000;
    m->write32(0x1F000, 0x21234);
    m->cpu.pc = 0x22000;
    m->invoke_native(&def);
    EXPECT_EQ(m->cpu.d[0], 99u);
    EXPECT_EQ(m->cpu.pc, 0x21234u);
    EXPECT_EQ(m->cpu.a[7], 0x1F004u);
    const std::string log = kit::stderr_of([&] { m->print_native_stats(); });
    EXPECT_EQ(log, "native test_native                  022000 calls=1 verified=0 mismatches=0 skipped=0\n");
}

}  // namespace
