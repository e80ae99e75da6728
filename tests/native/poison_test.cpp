// Register poisoning before calls from natives into 68000 code. The settings are read once per
// process, so every case runs in a fresh copy of this program (threadsafe death-test style).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "native/native.h"
#include "tests/fixtures/machine_kit.h"

namespace {

constexpr uint32_t kRoutine = 0x21234;

// Calls the routine (a bare RTS) with D0..A6 preset and reports the registers it left.
[[noreturn]] void probe(const char* poison, const char* seed) {
    if (poison) setenv("VORN_POISON", poison, 1);
    else unsetenv("VORN_POISON");
    if (seed) setenv("VORN_POISON_SEED", seed, 1);
    else unsetenv("VORN_POISON_SEED");
    auto m = kit::booted();
    native::g_machine = m.get();
    kit::put_words(*m, kRoutine, {0x4E75});
    for (int i = 0; i < 8; ++i) m->cpu.d[i] = 0x11;
    for (int i = 0; i < 7; ++i) m->cpu.a[i] = 0x22;
    m->cpu.a[7] = 0x1F000;
    native::call_c(kRoutine, {});
    std::fprintf(stderr, "d0=%08x d7=%08x a0=%08x a6=%08x a7=%08x\n", m->cpu.d[0], m->cpu.d[7], m->cpu.a[0],
                 m->cpu.a[6], m->cpu.a[7]);
    std::exit(0);
}

TEST(NativePoison, RegistersArePoisonedOnlyWhereAsked) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        const char* poison;
        const char* seed;
        const char* regs;
    } cases[] = {
        {"off", nullptr, nullptr, "d0=00000011 d7=00000011 a0=00000022 a6=00000022 a7=0001f000"},
        {"all, default seed", "all", nullptr, "d0=dead0000 d7=dead0007 a0=002d0100 a6=002d0118 a7=0001f000"},
        {"listed address", "1000,21234", nullptr, "d0=dead0000 d7=dead0007 a0=002d0100 a6=002d0118 a7=0001f000"},
        {"other address", "1234", nullptr, "d0=00000011 d7=00000011 a0=00000022 a6=00000022 a7=0001f000"},
        {"listed with 0x does not match", "0x21234", nullptr,
         "d0=00000011 d7=00000011 a0=00000022 a6=00000022 a7=0001f000"},
        {"hexadecimal seed", "all", "0x1000", "d0=00001000 d7=00001007 a0=00001100 a6=00001118 a7=0001f000"},
        {"octal seed", "all", "010", "d0=00000008 d7=0000000f a0=00000108 a6=00000120 a7=0001f000"},
        {"decimal seed", "all", "4096", "d0=00001000 d7=00001007 a0=00001100 a6=00001118 a7=0001f000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(probe(c.poison, c.seed), testing::ExitedWithCode(0), std::string("^") + c.regs + "\n$");
    }
}

}  // namespace
