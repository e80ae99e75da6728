// Environment switches of the machine. Those read once per process run in a child process of
// their own, so what one test sets cannot leak into another.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "remaster/remaster.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/machine_kit.h"

namespace {

using amiga::Machine;
using kit::kCode;
using kit::put_words;

std::string slurp(const std::string& path) { return fixtures::read_text(path); }

// Exits the child with 0 when `ok`, else prints why and exits with 1.
[[noreturn]] void child_result(bool ok, const std::string& why) {
    // The text goes to standard error, which the death test shows when the exit code is wrong.
    // Assertions inside the child would not reach the parent, hence the exit code. std::exit does
    // not unwind the child's local objects, so its machine is not destroyed.
    if (!ok) std::fprintf(stderr, "child check failed: %s\n", why.c_str());
    std::exit(ok ? 0 : 1);
}

// Passes frame 0 in a delay of one frame, then exits: code in frames 0 and 1.
void put_two_frame_program(Machine& m) {
    // With the program at 0x21000, the jsr at 0x21006 returns to 0x2100C. The addq removes the
    // pushed argument, and the 9 in d0 becomes the exit code of run().
    put_words(m, kCode,
              {0x2F3C, KIT_LONG(1569),     // move.l #1569,-(a7): 262 lines
               0x4EB9, KIT_LONG(0x22000),  // jsr delay
               0x588F, 0x7009, 0x4E75});   // addq.l #4,a7; moveq #9,d0; rts
    put_words(m, 0x22000, {0xAF02});
}

TEST(MachineEnvironment, CallTraceWritesTheChosenFramesToItsFile) {
    // In this style the child starts the test program anew and runs the test up to its
    // EXPECT_EXIT, so settings read once per process are still unread there. The child also
    // repeats the lines above, including the remove, before it writes the file.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = testing::TempDir() + "vorn-calltrace.txt";
    std::remove(path.c_str());
    EXPECT_EXIT(
        {
            setenv("VORN_CALLTRACE", ("1,1," + path).c_str(), 1);
            auto m = kit::booted();
            put_two_frame_program(*m);
            m->setup_native();
            const int rc = m->run();
            child_result(m->calltrace && rc == 9, "calltrace off or wrong exit code");
        },
        testing::ExitedWithCode(0), "");
    // Each line has the frame, the address and three longs from the stack, which fit the places 4,
    // 8 and 12 bytes above a7. At 02100c the 1569 is still on top and thus not shown. After the
    // addq the return address 404 is on top and drops out of view in turn.
    EXPECT_EQ(slurp(path),
              "1 02100c 00000404 0000fff0 00000000\n"
              "1 02100e 0000fff0 00000000 00000000\n"
              "1 021010 0000fff0 00000000 00000000\n"
              "1 000404 00000000 00000000 00000000\n");
}

TEST(MachineEnvironment, UnwritableCallTraceFileIsNamedAndTheTraceTurnsOff) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("VORN_CALLTRACE", "0,5,/nonexistent-vorn-dir/trace.txt", 1);
            auto m = kit::booted();
            put_two_frame_program(*m);
            m->setup_native();
            const int rc = m->run();
            child_result(!m->calltrace && rc == 9, "trace still on or the run did not finish");
        },
        testing::ExitedWithCode(0), "call trace: cannot write '/nonexistent-vorn-dir/trace.txt'");
}

TEST(MachineEnvironment, SceneCaptureInstallsTheRendererHooksAtScaleZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("VORN_SCENE_CAPTURE", "1", 1);
            Machine m;
            m.set_hires_scale(0);
            child_result(remaster::scene_hooks && m.hires_scale == 0, "hooks not installed");
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            unsetenv("VORN_SCENE_CAPTURE");
            unsetenv("VORN_SCENE_DUMP");
            unsetenv("VORN_SCENE_RENDER");
            Machine m;
            m.set_hires_scale(0);
            child_result(!remaster::scene_hooks, "hooks installed without a reason");
        },
        testing::ExitedWithCode(0), "");
}

TEST(MachineEnvironment, RegisterDumpAndWatchSettingsAreReadAtNativeSetUp) {
    struct Case {
        const char* regs;
        const char* watch;
        uint32_t regs_pc;
        int regs_count;
        uint32_t watch_addr;
    } cases[] = {
        {"2112C,3", nullptr, 0x2112C, 3, 0},
        {"0x2112c", nullptr, 0x2112C, 20, 0},
        {nullptr, "30000", 0, 0, 0x30000},
        {nullptr, "0x030000", 0, 0, 0x30000},
    };
    // These settings are read again at each setup_native(), so the rows can share this process.
    // Addresses are hexadecimal with or without 0x, and a register dump without a count gets 20.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.regs ? c.regs : c.watch);
        if (c.regs) setenv("VORN_REGS", c.regs, 1);
        if (c.watch) setenv("VORN_WATCH", c.watch, 1);
        auto m = kit::booted();
        // Must come before setup_native(), which takes the starting value of the watched address
        // from memory.
        m->write32(0x30000, 0xCAFEF00D);
        m->setup_native();
        // Unset at once, so that neither the next row nor another test sees them.
        unsetenv("VORN_REGS");
        unsetenv("VORN_WATCH");
        EXPECT_EQ(m->regs_pc, c.regs_pc);
        EXPECT_EQ(m->regs_count, c.regs_count);
        EXPECT_EQ(m->watch_addr, c.watch_addr);
        EXPECT_EQ(m->watch_value, c.watch_addr ? 0xCAFEF00Du : 0u);
        EXPECT_FALSE(m->calltrace);
        // One entry for each 16-bit word from 0x20000 up to the start of free memory.
        EXPECT_EQ(m->native_table.size(), (kit::kFreeStart - 0x20000) / 2);
    }
}

}  // namespace
