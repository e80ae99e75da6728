// The native framework: registration, the C-convention adapter, calls from natives into 68000
// code, installation at boot with its environment switches, and dispatch into a C-convention
// native whose routine begins with LINK and MOVEM.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "native/emu.h"
#include "native/game.h"
#include "native/native.h"
#include "tests/fixtures/m68k_asm.h"
#include "tests/fixtures/machine_kit.h"

namespace {

using amiga::Machine;
using kit::put_words;

// ---- natives registered by this file ----

// The game's natives sit in every test binary, from load_picture (the lowest) up. This file's
// natives and the programs it boots with natives on stay in the load area below that, so they
// meet none.
constexpr uint32_t kOwnEnd = native::game::load_picture;

void asm_first() {}
void asm_second() {}
void asm_low() {}

// Two registrations of one address (the later stands) and one of a lower address made after.
constexpr uint32_t kTwiceAddr = 0x20060;
native::Registrar native_reg_asm_first(kTwiceAddr, "asm_first", asm_first, native::Conv::Asm, false, false, 0);
native::Registrar native_reg_asm_second(kTwiceAddr, "asm_second", asm_second, native::Conv::C, true, true, 2);
native::Registrar native_reg_asm_low(0x20040, "asm_low", asm_low, native::Conv::Asm, false, false, 0);
// Never installed: an odd address, one below the program and one beyond any loaded program.
native::Registrar native_reg_odd(0x20071, "odd", asm_low, native::Conv::Asm, false, false, 0);
native::Registrar native_reg_below(0x1F000, "below", asm_low, native::Conv::Asm, false, false, 0);
native::Registrar native_reg_beyond(0x7F0000, "beyond", asm_low, native::Conv::Asm, false, false, 0);

// The address of the return address that the last sum_native saw.
uint32_t g_sum_arg_base = 0;

// Replaces the routine of DispatchNatives.LinkAndMovemPrologue; clobbers the registers the
// routine saves, as compiled code may.
uint32_t sum_native(uint32_t a, uint32_t b) {
    Machine& m = *native::g_machine;
    g_sum_arg_base = m.arg_base;
    m.write32(kit::kData, a);
    m.cpu.d[2] = m.cpu.d[3] = m.cpu.a[2] = 0xBAD0BAD0;
    return (a + b) * 2;
}
constexpr uint32_t kSumAddr = 0x20100;
native::Registrar native_reg_sum_native(kSumAddr, "sum_native", native::c_adapter<sum_native>, native::Conv::C, true,
                                        true, 2);

uint32_t double_native(uint32_t v) { return v * 2; }
constexpr uint32_t kDoubleAddr = 0x20180;
native::Registrar native_reg_double_native(kDoubleAddr, "double_native", native::c_adapter<double_native>,
                                           native::Conv::C, true, true, 1);

// The addresses of this file's natives that for_each reports, in its order.
std::vector<uint32_t> g_walk;
void note_def(const native::Def& d) {
    if (d.addr >= Machine::kLoadBase && d.addr < kOwnEnd) g_walk.push_back(d.addr);
}

TEST(NativeRegistry, LaterRegistrationReplacesAndWalkIsByAddress) {
    const native::Def* d = native::find(kTwiceAddr);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, "asm_second");
    EXPECT_EQ(d->fn, asm_second);
    EXPECT_EQ(d->conv, native::Conv::C);
    EXPECT_TRUE(d->verifiable);
    EXPECT_TRUE(d->returns_value);
    EXPECT_EQ(d->nargs, 2);
    EXPECT_EQ(d->addr, kTwiceAddr);
    EXPECT_EQ(native::find(kTwiceAddr + 2), nullptr);

    g_walk.clear();
    native::for_each(note_def);
    EXPECT_EQ(g_walk, (std::vector<uint32_t>{0x20040, kTwiceAddr, 0x20071, kSumAddr, kDoubleAddr}));

    // The replaced registration is kept on record with what it was.
    static std::vector<native::Def> replaced;
    replaced.clear();
    native::for_each_replaced([](const native::Def& r) {
        if (r.addr >= Machine::kLoadBase && r.addr < kOwnEnd) replaced.push_back(r);
    });
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_STREQ(replaced[0].name, "asm_first");
    EXPECT_EQ(replaced[0].conv, native::Conv::Asm);
}

// ---- the adapter ----

int64_t g_seen[3];
int16_t take_s16(int16_t v) {
    g_seen[0] = v;
    return 0;
}
void take_u16(uint16_t v) { g_seen[0] = v; }
void take_s8(int8_t v) { g_seen[0] = v; }
void take_three(uint32_t a, uint16_t b, int32_t c) {
    g_seen[0] = a;
    g_seen[1] = b;
    g_seen[2] = c;
}
int16_t give_s16() { return -2; }
int32_t give_s32() { return -2; }
uint8_t give_u8() { return 5; }
void give_nothing() {}

TEST(NativeAdapter, ParametersTakeTheLowPartWithTheirSignedness) {
    struct Case {
        const char* name;
        void (*adapter)();
        uint32_t arg;
        int64_t want;
    } cases[] = {
        {"signed 16", native::c_adapter<take_s16>, 0x0001FFFF, -1},
        {"unsigned 16", native::c_adapter<take_u16>, 0x0001FFFF, 0xFFFF},
        {"signed 8", native::c_adapter<take_s8>, 0x12345680, -128},
        {"signed 16 positive", native::c_adapter<take_s16>, 0xFFFF7FFF, 0x7FFF},
    };
    auto m = kit::booted();
    native::g_machine = m.get();
    m->arg_base = 0x1F000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_seen[0] = 12345;
        m->write32(0x1F004, c.arg);
        c.adapter();
        EXPECT_EQ(g_seen[0], c.want);
    }

    // Argument k is the long at arg_base + 4 + 4k.
    m->write32(0x1F000, 0x99999999);  // the return address is not an argument
    m->write32(0x1F004, 0x11111111);
    m->write32(0x1F008, 0x22223333);
    m->write32(0x1F00C, 0xFFFFFFFC);
    native::c_adapter<take_three>();
    EXPECT_EQ(g_seen[0], 0x11111111);
    EXPECT_EQ(g_seen[1], 0x3333);
    EXPECT_EQ(g_seen[2], -4);
}

TEST(NativeAdapter, ResultFillsD0WithItsOwnWidth) {
    struct Case {
        const char* name;
        void (*adapter)();
        uint32_t want_d0;
    } cases[] = {
        {"16-bit -2 keeps the high word", native::c_adapter<give_s16>, 0xA5A5FFFE},
        {"32-bit -2 fills D0", native::c_adapter<give_s32>, 0xFFFFFFFE},
        {"8-bit 5 changes the low byte", native::c_adapter<give_u8>, 0xA5A5A505},
        {"void leaves D0 alone", native::c_adapter<give_nothing>, 0xA5A5A5A5},
    };
    auto m = kit::booted();
    native::g_machine = m.get();
    m->arg_base = 0x1F000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m->cpu.d[0] = 0xA5A5A5A5;
        m->cpu.d[1] = 0x11111111;
        m->cpu.z = 1;
        c.adapter();
        EXPECT_EQ(m->cpu.d[0], c.want_d0);
        EXPECT_EQ(m->cpu.d[1], 0x11111111u);
        EXPECT_EQ(m->cpu.z, 1);
    }
}

// ---- calls into 68000 code ----

constexpr uint32_t kProbe = 0x21000;
constexpr uint32_t kOut = kit::kData + 0x100;

// Records A7 and the three longs from A7 up at kOut, sets D3 = 7 and returns.
void put_probe(Machine& m) {
    put_words(m, kProbe,
              {0x23CF, KIT_LONG(kOut),               // move.l a7,kOut
               0x23D7, KIT_LONG(kOut + 4),           // move.l (a7),kOut+4
               0x23EF, 0x0004, KIT_LONG(kOut + 8),   // move.l 4(a7),kOut+8
               0x23EF, 0x0008, KIT_LONG(kOut + 12),  // move.l 8(a7),kOut+12
               0x7607,                               // moveq #7,d3
               0x7063,                               // moveq #99,d0
               0x4E75});                             // rts
}

TEST(NativeCalls, CallCPushesLastArgumentFirstAndRestoresA7) {
    auto m = kit::booted();
    native::g_machine = m.get();
    put_probe(*m);
    m->cpu.a[7] = 0x1F000;
    const uint32_t d0 = native::call_c(kProbe, {1, 2});
    EXPECT_EQ(d0, 99u);
    const uint32_t entry = m->read32(kOut);
    EXPECT_EQ(entry, 0x1F000u - 12);
    EXPECT_EQ(m->read32(kOut + 4), m->hle->return_stub);
    EXPECT_EQ(m->read32(kOut + 8), 1u);  // lower address, directly above the return address
    EXPECT_EQ(m->read32(kOut + 12), 2u);
    EXPECT_EQ(m->cpu.a[7], 0x1F000u);
    EXPECT_EQ(m->cpu.d[3], 7u);  // register effects reach the caller

    // Without arguments: a plain JSR.
    m->cpu.d[3] = 0;
    native::call_c(kProbe, {});
    EXPECT_EQ(m->read32(kOut), 0x1F000u - 4);
    EXPECT_EQ(m->cpu.d[3], 7u);
    EXPECT_EQ(m->cpu.a[7], 0x1F000u);
}

TEST(NativeCalls, CallCEntersANativeRegisteredAtTheTarget) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        auto m = kit::booted();
        unsetenv("VORN_NATIVE_ONLY");
        unsetenv("VORN_NATIVE_SKIP");
        m->setup_native();
        m->native_mode = mode;
        put_words(*m, kDoubleAddr, {0x70FF, 0x4E75});  // the routine as game code: moveq #-1,d0; rts
        m->cpu.a[7] = 0x1F000;
        EXPECT_EQ(native::call_c(kDoubleAddr, {21}), mode ? 42u : 0xFFFFFFFFu);
        EXPECT_EQ(m->cpu.a[7], 0x1F000u);
    }
}

TEST(NativeCalls, CallAsmSetsAndReturnsRegistersWithTheCallersA7) {
    auto m = kit::booted();
    native::g_machine = m.get();
    put_words(*m, kProbe,
              {0x5280,                    // addq.l #1,d0
               0x2E00,                    // move.l d0,d7
               0x207C, KIT_LONG(0x1234),  // movea.l #0x1234,a0
               0x2C48,                    // movea.l a0,a6
               0x2F17,                    // move.l (a7),-(a7): returns with A7 4 lower
               0x4E75});
    m->cpu.a[7] = 0x1F000;
    native::Regs in{};
    for (int i = 0; i < 8; ++i) {
        in.d[i] = 0x100 + uint32_t(i);
        in.a[i] = 0x200 + uint32_t(i);
    }
    in.a[7] = 0xDEAD;  // not used
    const native::Regs out = native::call_asm(kProbe, in);
    EXPECT_EQ(out.d[0], 0x101u);
    EXPECT_EQ(out.d[7], 0x101u);
    EXPECT_EQ(out.d[5], 0x105u);
    EXPECT_EQ(out.a[0], 0x1234u);
    EXPECT_EQ(out.a[6], 0x1234u);
    EXPECT_EQ(out.a[3], 0x203u);
    EXPECT_EQ(out.a[7], 0x1F000u);
    EXPECT_EQ(m->cpu.a[7], 0x1F000u);
}

TEST(NativeCalls, AWordWriteReachesTheChipRegistersAsOneWordWrite) {
    auto m = kit::booted();
    native::g_machine = m.get();
    native::Emu e;
    e.w16(amiga::custom::kCustomBase + amiga::custom::kColor00, 0x10F00);  // the low 16 bits
    EXPECT_EQ(m->chip.color[0], 0x0F00);
    e.w16(0x1000030, 0xABCD);  // masked to 24 bits: RAM at 0x30
    EXPECT_EQ(m->read16(0x30), 0xABCD);
}

// ---- installation ----

struct InstallCase {
    const char* name;
    const char* skip;  // null: unset
    const char* only;
    std::vector<const char*> installed;
};

void set_or_unset(const char* var, const char* value) {
    if (value) setenv(var, value, 1);
    else unsetenv(var);
}

TEST(NativeInstall, SkipAndOnlyListsChooseTheInstalledNatives) {
    const std::vector<const char*> all = {"asm_low", "asm_second", "sum_native", "double_native"};
    const InstallCase cases[] = {
        {"no lists", nullptr, nullptr, all},
        {"skip one", "sum_native", nullptr, {"asm_low", "asm_second", "double_native"}},
        {"skip names differing in case skips nothing", "SUM_NATIVE,Asm_low", nullptr, all},
        {"skip matches whole names only", "sum,native,asm", nullptr, all},
        {"empty skip", "", nullptr, all},
        {"only two", nullptr, "asm_low,double_native", {"asm_low", "double_native"}},
        {"empty only installs nothing", nullptr, "", {}},
        {"only and skip", "asm_low", "asm_low,sum_native", {"sum_native"}},
        {"spaces are not removed", nullptr, "asm_low, sum_native", {"asm_low"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_or_unset("VORN_NATIVE_SKIP", c.skip);
        set_or_unset("VORN_NATIVE_ONLY", c.only);
        auto m = kit::booted();
        m->ram_top = 0x30000;
        m->native_table.assign(3, nullptr);  // replaced whole
        m->setup_native();
        EXPECT_EQ(native::g_machine, m.get());
        ASSERT_EQ(m->native_table.size(), (0x30000u - 0x20000u) / 2);
        std::vector<std::string> got;
        for (const native::Def* d : m->native_table)
            if (d && d->addr < kOwnEnd) got.push_back(d->name);
        std::vector<std::string> want(c.installed.begin(), c.installed.end());
        EXPECT_EQ(got, want);
        if (m->native_table[(kTwiceAddr - 0x20000) / 2]) {
            EXPECT_EQ(m->native_table[(kTwiceAddr - 0x20000) / 2], native::find(kTwiceAddr));
        }
    }
    unsetenv("VORN_NATIVE_SKIP");
    unsetenv("VORN_NATIVE_ONLY");

    auto m = kit::booted();
    m->ram_top = 0x20000;  // nothing loaded: no table
    m->setup_native();
    EXPECT_TRUE(m->native_table.empty());
}

TEST(NativeInstall, DiagnosticSwitchesAreReadFromTheEnvironment) {
    struct Case {
        const char* name;
        const char* calltrace;
        const char* regs;
        const char* watch;
        bool want_calltrace;
        uint32_t want_regs_pc;
        int want_regs_count;
        uint32_t want_watch;
    } cases[] = {
        {"all unset", nullptr, nullptr, nullptr, false, 0, 0, 0},
        {"regs with a count", "1,2,trace.txt", "2112C,3", "30010", true, 0x2112C, 3, 0x30010},
        {"regs without a count", nullptr, "0x2112c", nullptr, false, 0x2112C, 20, 0},
        {"empty values stay off", "", "", "", false, 0, 20, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_or_unset("VORN_CALLTRACE", c.calltrace);
        set_or_unset("VORN_REGS", c.regs);
        set_or_unset("VORN_WATCH", c.watch);
        auto m = kit::booted();
        m->write32(0x30010, 0x5EED5EED);
        m->setup_native();
        EXPECT_EQ(m->calltrace, c.want_calltrace);
        EXPECT_EQ(m->regs_pc, c.want_regs_pc);
        EXPECT_EQ(m->regs_count, c.want_regs_count);
        EXPECT_EQ(m->watch_addr, c.want_watch);
        EXPECT_EQ(m->watch_value, c.want_watch ? 0x5EED5EEDu : 0u);
    }
    unsetenv("VORN_CALLTRACE");
    unsetenv("VORN_REGS");
    unsetenv("VORN_WATCH");
}

// ---- dispatch into a C-convention native with the routine's prologue ----

const char* kSumSource = R"(
        link    a6,#-8
        movem.l d2-d3/a2,-(a7)
        move.l  8(a6),d2
        move.l  12(a6),d3
        lea     0x30000,a2
        move.l  d2,(a2)
        move.l  d2,d0
        add.l   d3,d0
        add.l   d0,d0
        movem.l (a7)+,d2-d3/a2
        unlk    a6
        rts
)";

struct Outcome {
    uint32_t d0, d2, d3, a2, a6, a7;
    std::vector<uint8_t> stack;
    uint32_t data;
    uint64_t native_calls;
};

Outcome run_sum(int native_mode) {
    auto m = kit::booted();
    unsetenv("VORN_NATIVE_ONLY");
    unsetenv("VORN_NATIVE_SKIP");
    m->setup_native();
    m->native_mode = native_mode;
    fixtures::put_code(*m, kSumAddr, kSumSource);
    for (uint32_t a = 0x1EF00; a < 0x1F000; a += 4) m->write32(a, 0x5A5A0000 | a);
    m->cpu.d[2] = 0x22;
    m->cpu.d[3] = 0x33;
    m->cpu.a[2] = 0xA2;
    m->cpu.a[6] = 0xA6A6;
    m->cpu.a[7] = 0x1F000;
    Outcome o;
    o.d0 = native::call_c(kSumAddr, {3, 4});
    o.d2 = m->cpu.d[2];
    o.d3 = m->cpu.d[3];
    o.a2 = m->cpu.a[2];
    o.a6 = m->cpu.a[6];
    o.a7 = m->cpu.a[7];
    o.stack.assign(m->memory.begin() + 0x1EF00, m->memory.begin() + 0x1F010);
    o.data = m->read32(kit::kData);
    const native::Def* def = native::find(kSumAddr);
    o.native_calls = m->native_stats.count(def) ? m->native_stats[def].calls : 0;
    return o;
}

TEST(DispatchNatives, LinkAndMovemPrologueLeavesWhatTheRoutineWould) {
    if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as not installed";
    const Outcome game = run_sum(0);
    g_sum_arg_base = 0;
    const Outcome nat = run_sum(1);
    EXPECT_EQ(game.native_calls, 0u);
    EXPECT_EQ(nat.native_calls, 1u);
    EXPECT_EQ(game.d0, 14u);
    EXPECT_EQ(nat.d0, 14u);

    // The entry stack pointer E holds the return address; call_c pushed 4, 3 and the stub.
    constexpr uint32_t kEntry = 0x1F000 - 12;
    EXPECT_EQ(g_sum_arg_base, kEntry);
    for (const Outcome* o : {&game, &nat}) {
        SCOPED_TRACE(o == &game ? "game routine" : "native");
        EXPECT_EQ(o->d2, 0x22u);
        EXPECT_EQ(o->d3, 0x33u);
        EXPECT_EQ(o->a2, 0xA2u);
        EXPECT_EQ(o->a6, 0xA6A6u);
        EXPECT_EQ(o->a7, 0x1F000u);
        EXPECT_EQ(o->data, 3u);
        auto at = [o](uint32_t addr) {
            const size_t i = addr - 0x1EF00;
            return uint32_t(o->stack[i]) << 24 | uint32_t(o->stack[i + 1]) << 16 | uint32_t(o->stack[i + 2]) << 8 |
                   o->stack[i + 3];
        };
        EXPECT_EQ(at(kEntry - 4), 0xA6A6u);  // A6 pushed below the return address
        EXPECT_EQ(at(kEntry - 24), 0x22u);   // then 8 bytes of locals, then D2, D3, A2 upward
        EXPECT_EQ(at(kEntry - 20), 0x33u);
        EXPECT_EQ(at(kEntry - 16), 0xA2u);
        EXPECT_EQ(at(kEntry - 12), 0x5A5A0000u | (kEntry - 12));  // locals untouched
    }
    EXPECT_EQ(game.stack, nat.stack);
}

}  // namespace
