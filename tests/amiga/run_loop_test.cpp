// The run loop: lines and frames, interrupts, idling, calls into 68000 code, quitting, the frame
// end's picture, sound and diagnostics, and state requests.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "native/def.h"
#include "native/game.h"
#include "native/native.h"
#include "remaster/remaster.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/machine_kit.h"

namespace {

using amiga::Machine;
using kit::kCode;
using kit::kData;
using kit::put_words;

// The natives below are plain functions without arguments, so they reach their machine through
// this pointer. A test that installs one sets the pointer to its own machine before it runs any
// code.
Machine* g_m = nullptr;

// A busy loop: addq.l #1,d0; bra.s loop.
void put_busy_loop(Machine& m, uint32_t at = kCode) { put_words(m, at, {0x5280, 0x60FC}); }

// The host ends the run inside picture number `n`.
void quit_at_frame(kit::RecordingHost& host, int n) {
    // The number is captured by value because the callback outlives this call. Throwing from
    // inside the picture call means that whatever the frame end does after the picture is skipped
    // for frame `n`, so a run ended here has handed over the sound of `n - 1` frames.
    host.on_frame = [n](int frame) {
        if (frame == n) throw amiga::QuitRequested{};
    };
}

// Counters move on before the host sees the picture: the third picture call throws, yet three
// frames and 3 * 262 = 786 lines are already counted and the line position is back at 0.
TEST(RunLoop, FramesEndEvery262LinesAndReachTheHost) {
    auto m = kit::booted();
    put_busy_loop(*m);
    m->cycles_per_line = 1820;
    kit::RecordingHost host(m.get());
    quit_at_frame(host, 3);
    m->host = &host;
    EXPECT_EQ(m->run(), 0);
    EXPECT_EQ(m->frame_count, 3u);
    EXPECT_EQ(m->line_count, 3u * 262);
    EXPECT_EQ(m->vpos, 0);
    EXPECT_EQ(host.frames, 3);
    EXPECT_EQ(host.audio_calls, 2);  // the third frame's picture call quit before its sound
    // The bound leaves one line of slack: 785 lines of 1820 cycles are 1428700 cycles. It shows
    // that the run loop went by the line length set above and not by the usual 455.
    EXPECT_GE(m->cpu.cycles, int64_t(3 * 262 - 1) * 1820);
    EXPECT_GT(m->cpu.d[0], 1000u);  // the loop ran
}

// Steps the lines by hand, without the run loop. After 261 steps the position is on the last line,
// 261, and the frame is still open; the 262nd step closes it. The line start moves in whole lines,
// so it ends at exactly 262 * 455 = 119210 even where an instruction runs across a line boundary.
TEST(RunLoop, FirstFrameEndsAfter262LineSteps) {
    auto m = kit::booted();
    put_busy_loop(*m);
    kit::RecordingHost host(m.get());
    m->host = &host;
    for (int i = 0; i < 261; ++i) m->run_line();
    EXPECT_EQ(m->frame_count, 0u);
    EXPECT_EQ(m->vpos, 261);
    m->run_line();
    EXPECT_EQ(m->frame_count, 1u);
    EXPECT_EQ(host.frames, 1);
    EXPECT_EQ(m->line_start, 262 * 455);
}

// The fourth picture call quits before its sound, which leaves three sound hand-overs. At 48000
// samples a second and 60 frames a second each holds about 800 samples; the tolerance of 2 allows
// for a frame that is not a whole number of samples long.
TEST(RunLoop, SoundOfEachFrameIsHandedOverAndEmptied) {
    auto m = kit::booted();
    m->cpu.stopped = true;
    kit::RecordingHost host(m.get());
    quit_at_frame(host, 4);
    m->host = &host;
    m->run();
    ASSERT_EQ(host.audio_frames.size(), 3u);
    EXPECT_TRUE(host.audio_matches_buffer);
    for (unsigned n : host.audio_frames) EXPECT_NEAR(n, 48000.0 / 60.0, 2.0);
    // Without a host the sound is dropped at frame end all the same.
    Machine quiet;
    quiet.cpu.stopped = true;
    for (int i = 0; i < 262; ++i) quiet.run_line();
    EXPECT_EQ(quiet.frame_count, 1u);
    EXPECT_TRUE(quiet.audio_buffer.empty());
}

// An interrupt server at `code` that appends `level` to the byte log whose pointer is at kData.
void put_level_server(Machine& m, uint32_t code, uint8_t level) {
    // The long at kData must point to the log before the server first runs, or its byte lands at a
    // stray address; the tests write kData + 0x10 there. The pointer is stored back after each
    // byte, so several servers can share one log in the order they ran.
    put_words(m, code,
              {0x2079, KIT_LONG(kData),  // movea.l log_ptr,a0
               0x10FC, level,            // move.b #level,(a0)+
               0x23C8, KIT_LONG(kData),  // move.l a0,log_ptr
               0x7000, 0x4E75});         // moveq #0,d0 (Z set: chain goes on); rts
}

// Turns the logged bytes into digits, oldest first, from the fixed start kData + 0x10 up to the
// stored pointer. A log nobody wrote to gives an empty string. One character stands for one byte,
// so only levels 0 to 9 come out readable.
std::string level_log(Machine& m) {
    std::string s;
    for (uint32_t p = kData + 0x10; p < m.read32(kData); ++p) s += char('0' + m.read8(p));
    return s;
}

// The request value 0x3899 has bits 0, 3, 4, 7, 11, 12 and 13 set, which are levels 1, 2, 3, 4, 5,
// 5 and 6 in the tables below. The expected "64321" is that set from the top down without level 5.
// Bit 14 of the enable word is the master switch: 0x3FFF lacks it and nothing is delivered. A
// processor mask of 2 holds back nothing, not even level 1, while a mask of 3 holds back even
// level 6.
TEST(RunLoopInterrupts, LevelsAreDeliveredHighestFirstAndLevelFiveNever) {
    struct Case {
        const char* name;
        uint16_t intena, intreq;
        uint8_t ipl;
        int disable_count;
        bool blocked;
        const char* delivered;
    } cases[] = {
        {"all pending", 0x7FFF, 0x3899, 0, 0, false, "64321"},
        {"audio and serial only", 0x7FFF, 0x0101, 0, 0, false, "41"},
        {"pending bit without a server", 0x7FFF, 0x0004, 0, 0, false, ""},
        {"level five only", 0x7FFF, 0x1800, 0, 0, false, ""},
        {"master enable clear", 0x3FFF, 0x3899, 0, 0, false, ""},
        {"enabled bits only", 0x4000 | 0x0010, 0x3899, 0, 0, false, "3"},
        {"processor mask above 2", 0x7FFF, 0x3899, 3, 0, false, ""},
        {"processor mask 2", 0x7FFF, 0x3899, 2, 0, false, "64321"},
        {"Disable in force", 0x7FFF, 0x3899, 0, 1, false, ""},
        {"blocked", 0x7FFF, 0x3899, 0, 0, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = kit::booted();
        put_busy_loop(*m);
        m->write32(kData, kData + 0x10);
        // Paired by index with the levels below: bit 8 shares level 4 with bit 7, and bits 11 and
        // 12 share level 5. Level 5 gets servers too, so its absence from the log comes from the
        // delivery rule and not from an empty server list.
        const int bits[] = {0, 3, 4, 7, 8, 11, 12, 13};
        const uint8_t levels[] = {1, 2, 3, 4, 4, 5, 5, 6};
        for (int i = 0; i < 8; ++i) {
            // Each server routine takes ten words, 0x14 bytes, so steps of 0x40 keep the routines
            // from overwriting one another.
            const uint32_t is = 0x23000 + 0x20 * i, code = 0x24000 + 0x40 * i;
            kit::put_interrupt(*m, is, code);
            put_level_server(*m, code, levels[i]);
            m->hle->servers[bits[i]].push_back(is);
        }
        m->chip.intena = c.intena;
        m->chip.intreq = c.intreq;
        m->cpu.ipl = c.ipl;
        m->hle->disable_count = c.disable_count;
        m->interrupts_blocked = c.blocked;
        const m68k::Cpu before = m->cpu;
        // Called directly and not through a line step, so the busy loop executes nothing in
        // between and the program counter and D0 can be compared exactly.
        m->check_interrupts();
        EXPECT_EQ(level_log(*m), c.delivered);
        // The interrupted code's registers are as they were.
        EXPECT_EQ(m->cpu.pc, before.pc);
        EXPECT_EQ(m->cpu.a[7], before.a[7]);
        EXPECT_EQ(m->cpu.d[0], before.d[0]);
        EXPECT_EQ(m->callback_depth, 0);
        // Holds only for the cases that serve the full set: 0x3899 less the served bits 0x2099
        // leaves 0x1800, the two level 5 bits.
        if (std::string(c.delivered).find('6') != std::string::npos) {
            EXPECT_EQ(m->chip.intreq, 0x1800);  // served bits cleared, level 5 left pending
        }
    }
}

// The enable word 0x4020 is the master bit and bit 5. The host's callback samples the log and the
// request word in the middle of the frame end, and the checks after the loop sample them once the
// line step is over; together they fix the order of picture, request, server.
TEST(RunLoopInterrupts, VerticalBlankComesAfterThePictureInTheSameLineStep) {
    auto m = kit::booted();
    put_busy_loop(*m);
    m->write32(kData, kData + 0x10);
    kit::put_interrupt(*m, 0x23000, 0x24000);
    put_level_server(*m, 0x24000, 3);
    m->hle->servers[5].push_back(0x23000);
    m->chip.intena = 0x4020;
    kit::RecordingHost host(m.get());
    std::string seen_at_picture;
    // Starts with all bits set, so the check on bit 5 fails if the picture callback never runs.
    uint16_t intreq_at_picture = 0xFFFF;
    host.on_frame = [&](int) {
        seen_at_picture = level_log(*m);
        intreq_at_picture = m->chip.intreq;
    };
    m->host = &host;
    for (int i = 0; i < 262; ++i) m->run_line();
    EXPECT_EQ(host.frames, 1);
    EXPECT_EQ(seen_at_picture, "");
    EXPECT_EQ(intreq_at_picture & 0x20, 0);
    EXPECT_EQ(level_log(*m), "3");
    EXPECT_EQ(m->chip.intreq & 0x20, 0);  // served and cleared within the line step
}

// A routine that reports D1 and A2 as it found them and then changes registers.
void put_reporting_routine(Machine& m, uint32_t at) {
    // The stores come first, so the longs at kData and kData + 4 hold what the caller passed in.
    // The four registers are changed only afterwards, which lets a test tell registers that were
    // kept from registers that were restored.
    put_words(m, at,
              {0x23C1, KIT_LONG(kData),      // move.l d1,data
               0x23CA, KIT_LONG(kData + 4),  // move.l a2,data+4
               0x702A,                       // moveq #42,d0
               0x72FF,                       // moveq #-1,d1
               0x243C, KIT_LONG(0x55),       // move.l #$55,d2
               0x247C, KIT_LONG(0x1234),     // movea.l #$1234,a2
               0x4E75});
}

// Arguments and results travel in the processor's own registers here, with no saving around the
// call. Only the stack pointer has to come back to where it was, as the return address is taken
// off again.
TEST(RunLoopCalls, CallSubKeepsTheRoutinesRegisterEffects) {
    auto m = kit::booted();
    put_reporting_routine(*m, 0x22000);
    m->cpu.d[1] = 0x1111;
    m->cpu.a[2] = 0x2222;
    const uint32_t sp = m->cpu.a[7];
    m->call_sub(0x22000);
    EXPECT_EQ(m->read32(kData), 0x1111u);
    EXPECT_EQ(m->read32(kData + 4), 0x2222u);
    EXPECT_EQ(m->cpu.d[0], 42u);
    EXPECT_EQ(m->cpu.d[1], 0xFFFFFFFFu);
    EXPECT_EQ(m->cpu.d[2], 0x55u);
    EXPECT_EQ(m->cpu.a[2], 0x1234u);
    EXPECT_EQ(m->cpu.a[7], sp);
}

// The processor holds 0x101 in D1 and 0x202 in A2, while the arrays pass 0x7777 and 0x8888. The
// routine must report the passed values and the processor must end with its own, so the four
// numbers are all different.
TEST(RunLoopCalls, Call68kRestoresEveryRegisterAndReturnsD0) {
    auto m = kit::booted();
    put_reporting_routine(*m, 0x22000);
    for (int i = 0; i < 8; ++i) m->cpu.d[i] = 0x100 + i;
    for (int i = 0; i < 7; ++i) m->cpu.a[i] = 0x200 + i;
    // Sets all five condition flags. The routine's moves clear N, Z, V and C, so a status register
    // that was not restored would show.
    m->cpu.set_ccr(0x1F);
    const m68k::Cpu before = m->cpu;
    const uint32_t d[8] = {0, 0x7777, 0, 0, 0, 0, 0, 0};
    const uint32_t a[8] = {0, 0, 0x8888, 0, 0, 0, 0, 0};
    EXPECT_EQ(m->call68k(0x22000, d, a), 42u);
    EXPECT_EQ(m->read32(kData), 0x7777u);
    EXPECT_EQ(m->read32(kData + 4), 0x8888u);
    EXPECT_EQ(std::vector<uint32_t>(m->cpu.d, m->cpu.d + 8), std::vector<uint32_t>(before.d, before.d + 8));
    EXPECT_EQ(std::vector<uint32_t>(m->cpu.a, m->cpu.a + 8), std::vector<uint32_t>(before.a, before.a + 8));
    EXPECT_EQ(m->cpu.sr(), before.sr());
    EXPECT_EQ(m->cpu.pc, before.pc);
    EXPECT_EQ(m->cpu.alt_sp, before.alt_sp);
    EXPECT_EQ(m->callback_depth, 0);
    // Without register sets the routine sees the current ones.
    m->call68k(0x22000, nullptr, nullptr);
    // With null for both arrays the routine reports 0x101 and 0x202, the values the first call had
    // put back.
    EXPECT_EQ(m->read32(kData), before.d[1]);
    EXPECT_EQ(m->read32(kData + 4), before.a[2]);
}

// A routine that stops never reaches its RTS, so the call is given up with a log line. The result
// is still D0 as the routine left it, 3, while the caller gets its own D0 back. The stopped flag
// must be cleared as well, or the interrupted code would stay halted.
TEST(RunLoopCalls, Call68kAbandonsARoutineThatStops) {
    auto m = kit::booted();
    put_words(*m, 0x22000, {0x7003, 0x4E72, 0x2000});  // moveq #3,d0; stop #$2000
    m->cpu.set_sr(0x2000);                             // STOP needs supervisor mode
    const m68k::Cpu before = m->cpu;
    uint32_t r = 0;
    const std::string log = kit::stderr_of([&] { r = m->call68k(0x22000, nullptr, nullptr); });
    EXPECT_EQ(log, "call68k: cpu stopped in callback 022000\n");
    EXPECT_EQ(r, 3u);
    EXPECT_FALSE(m->cpu.stopped);
    EXPECT_EQ(m->cpu.sr(), before.sr());
    EXPECT_EQ(m->cpu.a[7], before.a[7]);
    EXPECT_EQ(m->cpu.d[0], before.d[0]);
}

// The call returns normally and puts the registers back even though the run is over. The end is
// passed on only through the quit flag and the exit code, so code that uses this call has to look
// at the flag itself.
TEST(RunLoopCalls, Call68kFinishesWithoutThrowingWhenTheRunEnds) {
    auto m = kit::booted();
    put_words(*m, 0x22000, {0x4AFC});  // a fatal fault inside the call
    const m68k::Cpu before = m->cpu;
    kit::stderr_of([&] { m->call68k(0x22000, nullptr, nullptr); });
    EXPECT_TRUE(m->quit);
    EXPECT_EQ(m->exit_code, 100);
    EXPECT_EQ(m->cpu.a[7], before.a[7]);
    EXPECT_EQ(m->cpu.pc, before.pc);
    EXPECT_EQ(m->callback_depth, 0);
}

// An Asm native that calls the routine at 0x22000 and notes the registers between.
uint32_t g_inner_d0 = 0;
void calling_native() { g_m->call_sub(0x22000); }
void noting_native() {
    // The call must return here with the routine's 42 in D0 before the outer routine goes on.
    // Adding 1 afterwards shows that the native's own tail ran too.
    g_m->call_sub(0x22000);
    g_inner_d0 = g_m->cpu.d[0];
    g_m->cpu.d[0] += 1;
}

// Two calls are open at once: the outer routine, entered by the test, and the inner one, entered
// by the native. The inner return must end only the inner call. Were both ended together, the
// native's addition and the outer routine's doubling would be lost.
TEST(RunLoopCalls, ReturnTrapEndsTheCallWithoutTimePassingAndEachLevelGetsItsOwn) {
    static const native::Def def{0x22100, "noting_native", noting_native, native::Conv::Asm, false, false, 0};
    for (const bool det : {false, true}) {
        SCOPED_TRACE(det ? "deterministic timing" : "stock timing");
        auto m = kit::booted();
        g_m = m.get();
        // With a line of 2^50 cycles, waiting for a line to end before noticing the return would
        // break the limit of 200 cycles below by far.
        if (det) m->cycles_per_line = int64_t(1) << 50;
        m->det_timing = det;
        put_words(*m, 0x22000, {0x702A, 0x4E75});  // moveq #42,d0; rts
        // The outer routine calls the native, then doubles what it left.
        put_words(*m, 0x22200, {0x4EB9, KIT_LONG(0x22100), 0xD080, 0x4E75});  // jsr; add.l d0,d0; rts
        m->native_table.assign((kit::kFreeStart - 0x20000) / 2, nullptr);
        // The table has one entry for each word from 0x20000 on, so address 0x22100 is entry
        // 0x1080. It stores a pointer to the definition, which therefore has to outlive the
        // machine; being static, it does.
        m->native_table[(0x22100 - 0x20000) / 2] = &def;
        const uint32_t sp = m->cpu.a[7];
        const int64_t cycles = m->cpu.cycles;
        m->call_sub(0x22200);
        EXPECT_EQ(g_inner_d0, 42u);
        // The inner routine leaves 42, the native makes it 43 and the outer routine doubles it to
        // 86. A step left out or run twice gives another number.
        EXPECT_EQ(m->cpu.d[0], 86u);
        EXPECT_EQ(m->cpu.a[7], sp);
        EXPECT_FALSE(m->cpu.stopped);
        // Only the instructions' own cycles passed: no line was waited out.
        EXPECT_EQ(m->line_count, 0u);
        EXPECT_LT(m->cpu.cycles - cycles, 200);
        // The return trap is spent: the next instruction goes on normally.
        m->cpu.pc = 0x22000;
        m->cpu.step();
        EXPECT_EQ(m->cpu.pc, 0x22002u);
    }
}

// The routine is an endless loop without an RTS, so the exception is its only way out. The hook
// fires each time the loop comes back to 0x22000 and throws on the third pass, before that pass's
// instruction changes anything more.
TEST(RunLoopCalls, ReturnFromCallThrownByHostCodeStillEndsTheCall) {
    auto m = kit::booted();
    put_busy_loop(*m, 0x22000);
    int n = 0;
    m->add_pc_hook(0x22000, [&] {
        if (++n == 3) throw amiga::ReturnFromCall{};
    });
    m->call_sub(0x22000);
    EXPECT_EQ(n, 3);
    // call68k restores the registers whichever way the call ended.
    const m68k::Cpu before = m->cpu;
    n = 0;
    m->call68k(0x22000, nullptr, nullptr);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(m->cpu.pc, before.pc);
    EXPECT_EQ(m->cpu.a[7], before.a[7]);
    EXPECT_EQ(m->callback_depth, 0);
}

// The run is several levels deep when it ends: run loop, native, called routine. Both ways of
// ending must leave all of them at once, without going back into the 68000 code that called the
// native.
TEST(RunLoopQuit, QuitUnwindsThroughNestedCalls) {
    static const native::Def def{0x22100, "calling_native", calling_native, native::Conv::Asm, false, false, 0};
    struct Case {
        const char* name;
        bool host_quits;  // else the called routine executes the exit trap
        int rc;
    } cases[] = {{"host quits", true, 0}, {"exit trap inside the call", false, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = kit::booted();
        g_m = m.get();
        // After the call the program would load 1 into D0 and take the exit trap itself. An
        // unwinding that stopped too early would therefore return 1 and not the expected 0 or 9.
        put_words(*m, kCode, {0x4EB9, KIT_LONG(0x22100), 0x7001, 0xAF01});
        // The NOP keeps the hooked address out of the loop: the branch goes back to 0x22002, so
        // the hook at 0x22000 counts the one entry and not the passes.
        if (c.host_quits) put_words(*m, 0x22000, {0x4E71, 0x5280, 0x60FC});  // nop; loop: addq.l #1,d0; bra.s loop
        else put_words(*m, 0x22000, {0x7009, 0xAF01});
        m->native_table.assign((kit::kFreeStart - 0x20000) / 2, nullptr);
        m->native_table[(0x22100 - 0x20000) / 2] = &def;
        int hook_calls = 0;
        m->add_pc_hook(0x22000, [&] { ++hook_calls; });  // hooks fire for calls made by natives
        kit::RecordingHost host(m.get());
        quit_at_frame(host, 2);
        m->host = &host;
        EXPECT_EQ(m->run(), c.rc);
        EXPECT_EQ(hook_calls, 1);
        EXPECT_EQ(m->frame_count, c.host_quits ? 2u : 0u);
        // The return trap has no call left to return to: a later one is a fatal stop.
        m->quit = false;
        m->cpu.stopped = false;
        m->cpu.pc = m->hle->return_stub;
        const std::string log = kit::stderr_of([&] { m->run(); });
        EXPECT_EQ(log.rfind("FATAL: return trap", 0), 0u) << log;
    }
}

// A line of 2^20 cycles is far longer than 100 passes of the loop, so no line end can help the run
// to stop. The count staying at exactly 100 shows that the flag is seen before the loop comes
// round again.
TEST(RunLoopQuit, RunLeavesMidLineWhenQuitIsSet) {
    auto m = kit::booted();
    put_busy_loop(*m);
    m->cycles_per_line = 1 << 20;
    int n = 0;
    m->add_pc_hook(kCode, [&] {
        if (++n == 100) m->quit = true;
    });
    EXPECT_EQ(m->run(), 0);
    EXPECT_EQ(n, 100);
    EXPECT_EQ(m->line_count, 0u);
}

// A condition that already holds costs no line and no cycle. Otherwise whole lines pass until it
// holds: five lines bring the count to 5 * 455 = 2275. Once the quit flag is set, an unmet
// condition ends in an exception before another line passes, as the wait could otherwise last for
// ever.
TEST(RunLoopIdle, IdleUntilAsksBeforeAnyTimePasses) {
    auto m = kit::booted();
    m->idle_until([] { return true; });
    EXPECT_EQ(m->line_count, 0u);
    EXPECT_EQ(m->cpu.cycles, 0);
    m->idle_until([&] { return m->line_count == 5; });
    EXPECT_EQ(m->line_count, 5u);
    EXPECT_EQ(m->cpu.cycles, 5 * 455);
    EXPECT_EQ(m->line_start, 5 * 455);
    m->quit = true;
    EXPECT_THROW(m->idle_until([] { return false; }), amiga::QuitRequested);
    EXPECT_EQ(m->line_count, 5u);
}

// Zero and negative counts pass no lines. A run that is already over passes none either, but here
// the call simply returns, without the exception that the conditional wait throws. The case of 300
// lines crosses one frame end, 300 / 262 = 1.
TEST(RunLoopIdle, IdleLinesCountsLinesAndStopsOnceTheRunIsOver) {
    struct Case {
        int n;
        bool det;
        bool quit;
        uint64_t lines;
    } cases[] = {{0, false, false, 0},     {-3, false, false, 0}, {3, false, false, 3},
                 {300, false, false, 300}, {3, true, false, 3},   {5, false, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        auto m = kit::booted();
        m->det_timing = c.det;
        if (c.det) m->cycles_per_line = int64_t(1) << 50;
        // A start that is no multiple of 455 shows how the count moves: three lines end at 3 * 455
        // = 1365, on the line grid, and not at 1000 + 1365.
        m->cpu.cycles = 1000;
        m->quit = c.quit;
        m->idle_lines(c.n);
        EXPECT_EQ(m->line_count, c.lines);
        EXPECT_EQ(m->frame_count, c.lines / 262);
        // Deterministic idle lines end at the current count; otherwise the count jumps.
        EXPECT_EQ(m->cpu.cycles, c.det || c.lines == 0 ? 1000 : int64_t(c.lines) * 455);
    }
}

// Under deterministic timing a line is too long for running code to fill, so 100000 passes of the
// loop leave both counters at 0. Lines pass only where the game waits.
TEST(RunLoopDeterministic, BusyGameNeverEndsALine) {
    auto m = kit::booted();
    put_busy_loop(*m);
    m->det_timing = true;
    m->cycles_per_line = int64_t(1) << 50;
    int n = 0;
    m->add_pc_hook(kCode, [&] {
        if (++n == 100000) m->quit = true;
    });
    m->run();
    EXPECT_EQ(m->line_count, 0u);
    EXPECT_EQ(m->frame_count, 0u);
}

TEST(RunLoopDeterministic, BusyGameEndsWhenAnotherThreadSetsQuit) {
    // As a signal handler sets it, on whichever thread the signal meets: no line ever ends, and
    // the run still ends before the next instruction.
    auto m = kit::booted();
    put_busy_loop(*m);
    m->det_timing = true;
    m->cycles_per_line = int64_t(1) << 50;
    // The run goes on a thread of its own, so that one that never ends fails the test in time.
    auto ended = std::make_shared<std::promise<int>>();
    std::future<int> rc = ended->get_future();
    // The thread shares ownership of the promise, so it can still deliver its result after the
    // test has given up on it. The machine is passed as a bare pointer, so it must stay alive
    // until the thread is joined, or be released for good.
    std::thread runner([machine = m.get(), ended] { ended->set_value(machine->run()); });
    // Gives the run time to get going, so that the flag is set in the middle of it; the check that
    // D0 is above 0 relies on this.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    m->quit = true;
    if (rc.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the run goes on 10 s after the quit flag was set";
        // It may never end: it keeps its machine, and the test goes on without it.
        runner.detach();
        static_cast<void>(m.release());
        return;
    }
    // Joining comes before the counters are read, so that no other thread still writes to the
    // machine.
    runner.join();
    EXPECT_EQ(rc.get(), 0);
    EXPECT_EQ(m->line_count, 0u);
    EXPECT_GT(m->cpu.d[0], 0u);
}

// If each stopped line added its 2^50 cycles, the signed 64-bit count would overflow after 2^13 =
// 8192 lines. The run passes 40 * 262 = 10480, and the count must stay below 2^40, less than a
// single such line.
TEST(RunLoopDeterministic, StoppedProcessorPassesLinesWithoutRunningTheCounterAway) {
    auto m = kit::booted();
    put_words(*m, kCode, {0x4E72, 0x2000});  // stop #$2000
    m->cpu.set_sr(0x2000);
    m->det_timing = true;
    m->cycles_per_line = int64_t(1) << 50;
    kit::RecordingHost host(m.get());
    quit_at_frame(host, 40);  // 10480 lines: far beyond 2^63 / 2^50
    m->host = &host;
    m->run();
    EXPECT_EQ(m->line_count, 40u * 262);
    EXPECT_GE(m->cpu.cycles, 0);
    EXPECT_LT(m->cpu.cycles, int64_t(1) << 40);
}

// The hash covers the bytes from 0x20000 up to, but not including, the RAM top: 0x20006 takes in
// just the six letters. A top at or below the start gives the hash of no bytes, so 0x20000 and
// 0x10000 log the same value. An interval of 2 logs frame 2 out of three, and 0 turns the log off.
TEST(RunLoopFrameEnd, RamHashOfAKnownImage) {
    struct Case {
        uint32_t ram_top;
        int interval;
        int frames;
        const char* log;
    } cases[] = {
        {0x20006, 1, 2, "[ramhash] frame 1 85944171f73967e8\n[ramhash] frame 2 85944171f73967e8\n"},
        {0x20000, 1, 1, "[ramhash] frame 1 cbf29ce484222325\n"},
        {0x10000, 1, 1, "[ramhash] frame 1 cbf29ce484222325\n"},
        {0x20006, 2, 3, "[ramhash] frame 2 85944171f73967e8\n"},
        {0x20006, 0, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        Machine m;
        std::memcpy(m.ram + 0x20000, "foobar", 6);
        m.ram_top = c.ram_top;
        m.ram_hash_interval = c.interval;
        m.cpu.stopped = true;
        const std::string log = kit::stderr_of([&] {
            for (int i = 0; i < 262 * c.frames; ++i) m.run_line();
        });
        EXPECT_EQ(log, c.log);
    }
}

// The dump starts at address 0, unlike the hash: its size equals the RAM top, 0x20010, and its
// last byte is the one at 0x2000F.
TEST(RunLoopFrameEnd, RamDumpAtTheChosenFrame) {
    Machine m;
    m.ram_top = 0x20010;
    m.ram[0x2000F] = 0x5A;
    m.cpu.stopped = true;
    m.ram_dump_frame = 1;
    const fixtures::TempDir dir;
    m.ram_dump_path = dir.file("dump.bin");
    for (int i = 0; i < 262; ++i) m.run_line();
    const std::vector<uint8_t> bytes = fixtures::read_bytes(m.ram_dump_path).value_or(std::vector<uint8_t>());
    ASSERT_EQ(bytes.size(), 0x20010u);
    EXPECT_EQ(bytes.back(), 0x5A);

    // A dump that cannot be written costs one log line, and the lines go on passing.
    Machine bad;
    bad.cpu.stopped = true;
    bad.ram_top = 0x100;
    bad.ram_dump_frame = 1;
    bad.ram_dump_path = "/nonexistent-vorn-dir/ram.bin";
    const std::string log = kit::stderr_of([&] {
        for (int i = 0; i < 262; ++i) bad.run_line();
    });
    EXPECT_EQ(log, "RAM dump: cannot write /nonexistent-vorn-dir/ram.bin\n");
}

// The rate is the growth of the game's frame counter since the last report, with a report every 60
// frames. The first goes from 0 to 30 and shows 30; the second goes from 30 to 75 and shows 45,
// not 75.
TEST(RunLoopFrameEnd, VerboseFrameRateLineEverySixtyFrames) {
    Machine m;
    m.cpu.stopped = true;
    m.verbose = true;
    m.cpu.pc = 0x21234;
    m.game_frames = 30;
    std::string log = kit::stderr_of([&] {
        for (int i = 0; i < 262 * 60; ++i) m.run_line();
    });
    EXPECT_EQ(log, "[frame 60] pc=021234 game fps=30\n");
    m.game_frames = 75;
    log = kit::stderr_of([&] {
        for (int i = 0; i < 262 * 60; ++i) m.run_line();
    });
    EXPECT_EQ(log, "[frame 120] pc=021234 game fps=45\n");
}

// A scale of 0 hands the host the stock picture, and a larger one only the hi-res picture. A host
// that cannot take hi-res gets no picture at all, yet the sound reaches it in every case.
TEST(RunLoopFrameEnd, PictureChoice) {
    struct Case {
        const char* name;
        int scale;
        bool hires_host;
        int frames, hires_frames;
    } cases[] = {
        {"stock picture", 0, true, 1, 0},
        {"hi-res picture", 2, true, 0, 1},
        {"host without hi-res sees no picture", 3, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        m.cpu.stopped = true;
        m.set_hires_scale(c.scale);
        m.chip.color[0] = 0x0F80;  // the background shows in every pixel
        kit::HiresHost hires(&m);
        kit::RecordingHost plain(&m);
        kit::RecordingHost& host = c.hires_host ? hires : plain;
        m.host = &host;
        for (int i = 0; i < 262; ++i) m.run_line();
        EXPECT_EQ(host.frames, c.frames);
        EXPECT_EQ(host.hires_frames, c.hires_frames);
        EXPECT_EQ(host.audio_calls, 1);
        if (c.frames) {
            // Each 4-bit colour part is doubled into 8 bits: F, 8, 0 become FF, 88, 00.
            EXPECT_EQ(host.last_pixel0, 0xFF8800u);
        }
        if (c.hires_frames) {
            // A scale of 2 gives 640 by 400 pixels. With nothing but background on screen, the
            // first and last pixels must equal those of the stock buffer, which shows that the
            // picture is filled to its very end.
            EXPECT_EQ(hires.width, 320 * c.scale);
            EXPECT_EQ(hires.height, 200 * c.scale);
            EXPECT_TRUE(hires.matches);
            ASSERT_EQ(m.hires_frame.size(), size_t(320 * c.scale) * (200 * c.scale));
            EXPECT_EQ(m.hires_frame[0], m.frame_buffer[0]);
            EXPECT_EQ(m.hires_frame.back(), m.frame_buffer.back());
        }
    }
}

// Scales below 0 become 0 and those above 8 become 8, while 5 and 8 pass unchanged. The hooks
// belong to no single machine, so they are checked after the loop, when its machines are gone.
TEST(RunLoopFrameEnd, HiresScaleIsClampedAndInstallsTheRendererOnce) {
    const int cases[][2] = {{-3, 0}, {0, 0}, {5, 5}, {8, 8}, {12, 8}};
    for (const auto& c : cases) {
        Machine m;
        m.set_hires_scale(c[0]);
        EXPECT_EQ(m.hires_scale, c[1]) << c[0];
    }
    EXPECT_TRUE(remaster::scene_hooks);
}

// Neither path can be opened, so each request leaves one log line, and their positions give the
// order. A failed request is cleared like any other and is not tried again.
TEST(RunLoopState, SaveRequestIsCarriedOutBeforeTheLoadRequest) {
    Machine m;
    m.save_request = "/nonexistent-vorn-dir/a.state";
    m.load_request = "/nonexistent-vorn-dir/b.state";
    const std::string log = kit::stderr_of([&] { m.apply_state_requests(); });
    const size_t save = log.find("[state] save failed: cannot write /nonexistent-vorn-dir/a.state");
    const size_t load = log.find("[state] no saved state");
    ASSERT_NE(save, std::string::npos) << log;
    ASSERT_NE(load, std::string::npos) << log;
    EXPECT_LT(save, load);
    EXPECT_EQ(kit::count_of(log, "\n"), 2);
    EXPECT_TRUE(m.save_request.empty());
    EXPECT_TRUE(m.load_request.empty());
}

TEST(RunLoopState, RequestsAreCarriedOutInTheOrderAsked) {
    Machine m;
    m.request_load("/nonexistent-vorn-dir/1.state");
    m.request_save("/nonexistent-vorn-dir/2.state");
    m.request_load("/nonexistent-vorn-dir/3.state");
    // Set directly, they follow the queue: the save first.
    m.load_request = "/nonexistent-vorn-dir/5.state";
    m.save_request = "/nonexistent-vorn-dir/4.state";
    const std::string log = kit::stderr_of([&] { m.apply_state_requests(); });
    // The load lines name no file, so the order shows in how they alternate with the saves: queued
    // load, save, load, then the directly set save and load.
    EXPECT_EQ(log,
              "[state] no saved state\n"
              "[state] save failed: cannot write /nonexistent-vorn-dir/2.state (No such file or directory)\n"
              "[state] no saved state\n"
              "[state] save failed: cannot write /nonexistent-vorn-dir/4.state (No such file or directory)\n"
              "[state] no saved state\n");
    EXPECT_FALSE(m.state_request_pending());
}

// Before the main loop the run loop takes the request itself, logs the missing state and clears
// it. With the main loop flag set it leaves the request alone: no log line, and the path is still
// there when the run ends.
TEST(RunLoopState, LoadBeforeTheMainLoopIsCarriedOutByTheRunLoopOnly) {
    struct Case {
        bool in_main_loop;
        int state_lines;
    } cases[] = {{false, 1}, {true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in_main_loop);
        auto m = kit::booted();
        put_busy_loop(*m);
        // After the load the run loop enters the game's main loop; the routines each pass
        // calls are RTS here.
        native::g_machine = m.get();
        namespace g = native::game;
        for (uint32_t r : {g::select_hud_buffers_44160, g::frame_begin_glue, g::game_frame, g::frame_end_glue,
                           g::wait_bovp_glue, g::load_view_glue})
            m->write16(r, 0x4E75);
        m->in_main_loop = c.in_main_loop;
        m->load_request = "/nonexistent-vorn-dir/slot1.state";
        kit::RecordingHost host(m.get());
        quit_at_frame(host, 2);
        m->host = &host;
        int rc = -1;
        const std::string log = kit::stderr_of([&] { rc = m->run(); });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(kit::count_of(log, "[state] no saved state"), c.state_lines) << log;
        EXPECT_EQ(m->load_request.empty(), !c.in_main_loop);
        EXPECT_FALSE(m->resume_pending);
        // Frames go on after the load: the second picture ends the run.
        EXPECT_EQ(m->frame_count, 2u);
    }
}

}  // namespace
