// The natives kit itself: the machine it prepares, its stubs and its recorders.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "amiga/hle.h"
#include "amiga/host.h"
#include "native/game.h"
#include "native/native.h"
#include "tests/fixtures/m68k_asm.h"
#include "tests/fixtures/natives_kit.h"

namespace {

namespace g = native::game;

using natives_kit::Kit;

// A native of this file, below the game's natives.
constexpr uint32_t kOwnNative = 0x20120;
// Shared by the tests of this file and kept for the whole process, so a test that counts calls
// sets it to 0 first.
uint32_t g_own_calls = 0;
void own_native() { ++g_own_calls; }
// Registered during static initialisation, before a test builds its Kit, so the native is already
// in the registry when a machine's table is filled.
native::Registrar native_reg_own(kOwnNative, "kit_test_own", own_native, native::Conv::Asm, false, false, 0);

TEST(NativesKit, MachineIsBootedWithTheNativesInstalled) {
    Kit kit;
    EXPECT_EQ(native::g_machine, &kit.m);
    EXPECT_EQ(kit.m.native_mode, 1);
    EXPECT_EQ(kit.m.ram_top, natives_kit::kRamInUse);
    // One slot for each even address from 0x20000 up to the RAM in use, as 68000 code starts on
    // even addresses. A native's slot is therefore (address - 0x20000) / 2.
    EXPECT_EQ(kit.m.native_table.size(), (natives_kit::kRamInUse - 0x20000u) / 2);
    EXPECT_NE(kit.m.hle->bases[amiga::Hle::kDos], 0u);
    // Allocations come from above the RAM in use.
    const uint32_t block = kit.m.alloc(64, true);
    EXPECT_GE(block, natives_kit::kRamInUse);
    // Every registered native inside the table sits in its slot.
    static int missing;
    // Static, so the lambda can count into it without a capture. It keeps its value between runs
    // of the test, hence the reset.
    missing = 0;
    native::for_each([](const native::Def& d) {
        const auto& t = native::g_machine->native_table;
        const uint32_t i = (d.addr - 0x20000) / 2;
        // Below 0x20000 the unsigned subtraction wraps, so the address is tested before the index
        // is used. Odd addresses and those past the table have no slot and are not counted.
        if (d.addr >= 0x20000 && !(d.addr & 1) && i < t.size() && t[i] != &d) ++missing;
    });
    EXPECT_EQ(missing, 0);
    EXPECT_FALSE(kit.data_dir().path().empty());
    EXPECT_NE(kit.data_dir().path(), kit.save_dir().path());
}

TEST(NativesKit, ValueStubAndRtsRunAsGameCode) {
    Kit kit;
    kit.value(0x30000, 0x12345678);
    kit.rts(0x30010);
    kit.m.cpu.d[0] = 7;
    EXPECT_EQ(native::call_c(0x30000, {1, 2}), 0x12345678u);
    // The result of call_c is D0. The first stub overwrote the 7 with 0x12345678, and the bare rts
    // leaves that in place.
    EXPECT_EQ(native::call_c(0x30010), 0x12345678u);  // D0 left as it was
}

TEST(NativesKit, RecorderLogsArgumentsAndRegistersAndAnswersScriptedD0) {
    Kit kit;
    natives_kit::Recorder& r = kit.record(0x30000);
    r.results = {5, 6};
    // With no scripted results this recorder answers 0. The reference r is still used afterwards,
    // so adding a recorder must not move the earlier ones.
    kit.record(0x30100);
    kit.m.cpu.d[3] = 0x33;
    kit.m.cpu.a[2] = 0xA2;
    const uint32_t sp = kit.m.cpu.a[7];
    EXPECT_EQ(native::call_c(0x30000, {10, 20, 30}), 5u);
    EXPECT_EQ(native::call_c(0x30100), 0u);
    EXPECT_EQ(native::call_c(0x30000, {11}), 6u);
    EXPECT_EQ(native::call_c(0x30000, {12}), 6u);  // the last value repeats
    EXPECT_EQ(kit.m.cpu.a[7], sp);
    ASSERT_EQ(r.calls.size(), 3u);
    EXPECT_EQ(r.calls[0].addr, 0x30000u);
    EXPECT_EQ(r.calls[0].arg(0), 10u);
    EXPECT_EQ(r.calls[0].arg(1), 20u);
    EXPECT_EQ(r.calls[0].arg(2), 30u);
    EXPECT_EQ(r.calls[1].arg(0), 11u);
    EXPECT_EQ(r.calls[0].regs.d[3], 0x33u);
    EXPECT_EQ(r.calls[0].regs.a[2], 0xA2u);
    EXPECT_EQ(r.calls[0].regs.a[7], sp - 16);  // three arguments and the return address
    // The sequence is one log across the recorders in call order, while each recorder's calls hold
    // only its own.
    EXPECT_EQ(kit.sequence(), (std::vector<uint32_t>{0x30000, 0x30100, 0x30000, 0x30000}));

    // An action sees the call and may keep its own D0.
    natives_kit::Recorder& w = kit.record(0x30200);
    // Keeps the D0 that the action writes as the result: 7 * 3 = 21.
    w.keep_d0 = true;
    w.action = [&kit](const natives_kit::Call& c) { kit.m.cpu.d[0] = c.arg(0) * 3; };
    EXPECT_EQ(native::call_c(0x30200, {7}), 21u);
}

TEST(NativesKit, QuitOnTheNthCallThrowsQuitRequested) {
    Kit kit;
    natives_kit::Recorder& r = kit.quit_on(0x30000, 3);
    native::call_c(0x30000);
    native::call_c(0x30000);
    EXPECT_THROW(native::call_c(0x30000), amiga::QuitRequested);
    // The call that throws is logged too.
    EXPECT_EQ(r.calls.size(), 3u);
}

TEST(NativesKit, StubsReplaceARegisteredNativeOnlyInThisMachine) {
    const uint32_t slot = (kOwnNative - 0x20000) / 2;
    Kit kit;
    g_own_calls = 0;
    native::call_c(kOwnNative);
    EXPECT_EQ(g_own_calls, 1u);
    // The stub empties the native's slot, here (0x20120 - 0x20000) / 2 = 0x90, so the call runs
    // the stub and the native's count stays at 1.
    kit.value(kOwnNative, 99);
    EXPECT_EQ(kit.m.native_table[slot], nullptr);
    EXPECT_EQ(native::call_c(kOwnNative), 99u);
    EXPECT_EQ(g_own_calls, 1u);
    kit.record(kOwnNative);
    native::call_c(kOwnNative);
    EXPECT_EQ(g_own_calls, 1u);
    EXPECT_NE(native::find(kOwnNative), nullptr);  // the registry keeps it
    EXPECT_TRUE(kit.restore_native(kOwnNative));
    EXPECT_EQ(kit.m.native_table[slot], native::find(kOwnNative));
    native::call_c(kOwnNative);
    EXPECT_EQ(g_own_calls, 2u);
}

TEST(NativesKit, DataFolderFilesOpenThroughDos) {
    Kit kit;
    kit.put_file("pic", {1, 2, 3});
    // 1005 is MODE_OLDFILE, which opens an existing file and creates none, so the missing name
    // below gives 0.
    EXPECT_NE(kit.m.hle->dos_open("pic", 1005), 0u);
    EXPECT_EQ(kit.m.hle->dos_open("missing", 1005), 0u);
}

TEST(NativesKit, GlueReachesTheOsEmulation) {
    Kit kit;
    amiga::Machine& m = kit.m;
    // AllocMem(size, flags) and AvailMem through the glue.
    const uint32_t before = native::call_c(g::avail_mem_stub, {2});
    // 0x10002 asks for cleared chip memory. AvailMem is asked with 2, chip memory, so both figures
    // measure the pool this block comes from.
    const uint32_t block = native::call_c(g::alloc_mem_stub, {100, 0x10002});
    EXPECT_GE(block, natives_kit::kRamInUse);
    EXPECT_LT(native::call_c(g::avail_mem_stub, {2}), before);
    // FreeMem takes the size from the caller, so it must match the 100 bytes allocated.
    native::call_c(g::free_mem_stub, {block, 100});
    EXPECT_EQ(native::call_c(g::avail_mem_stub, {2}), before);

    // Open, Seek and Read a data-folder file.
    kit.put_file("pic", {9, 8, 7, 6, 5});
    kit.put_str(natives_kit::kScratch, "pic");
    const uint32_t h = native::call_c(g::open_stub, {natives_kit::kScratch, 1005});
    ASSERT_NE(h, 0u);
    native::call_c(g::seek_glue, {h, 0, 1});
    // Seek returns the position before the move. The call above went to the end (mode 1), so this
    // one, back to the start (mode -1), returns the length, 5.
    EXPECT_EQ(native::call_c(g::seek_glue, {h, 0, 0xFFFFFFFF}), 5u);
    EXPECT_EQ(native::call_c(g::read_stub, {h, natives_kit::kScratch + 16, 5}), 5u);
    EXPECT_EQ(kit.bytes(natives_kit::kScratch + 16, 5), (std::vector<uint8_t>{9, 8, 7, 6, 5}));
    native::call_c(g::close_stub, {h});

    // OpenLibrary(name, version); A6 comes back as it was.
    kit.put_str(natives_kit::kScratch, "graphics.library");
    // Library calls take their base in A6, so the glue has to save and restore the caller's value.
    m.cpu.a[6] = 0x1234;
    EXPECT_EQ(native::call_c(g::open_library_glue, {natives_kit::kScratch, 29}), m.hle->bases[amiga::Hle::kGraphics]);
    EXPECT_EQ(m.cpu.a[6], 0x1234u);

    // InitBitMap(bitmap, depth, width, height).
    native::call_c(g::init_bitmap_glue, {natives_kit::kScratch + 64, 5, 319, 200});
    // Rows are rounded up to whole words: 319 pixels need 20 words, 40 bytes.
    EXPECT_EQ(m.read16(natives_kit::kScratch + 64), 40);
    EXPECT_EQ(m.read16(natives_kit::kScratch + 66), 200);
    EXPECT_EQ(m.read8(natives_kit::kScratch + 69), 5);
}

TEST(NativesKit, PortAndRequestGlueBuildTheStructures) {
    Kit kit;
    amiga::Machine& m = kit.m;
    const uint32_t port = native::call_c(g::create_port_glue, {0, 0});
    ASSERT_NE(port, 0u);
    EXPECT_EQ(m.read8(port + 8), 4);
    EXPECT_EQ(m.read32(port + 16), m.hle->process);
    // An empty Exec list has its head pointing at its own tail field, four bytes further on.
    EXPECT_EQ(m.read32(port + 20), port + 24);  // an empty list
    const uint32_t req = native::call_c(g::create_std_io_glue, {port});
    ASSERT_NE(req, 0u);
    EXPECT_EQ(m.read32(req + 14), port);
    EXPECT_EQ(native::call_c(g::create_std_io_glue, {0}), 0u);
    native::call_c(g::delete_std_io_glue, {req});
    native::call_c(g::delete_port_glue, {port});
    // The request refused for a null port is logged as well, so create_std_io_glue appears twice.
    EXPECT_EQ(kit.sequence(), (std::vector<uint32_t>{g::create_port_glue, g::create_std_io_glue, g::create_std_io_glue,
                                                     g::delete_std_io_glue, g::delete_port_glue}));
    // A non-zero filler, so the check below passes only if the glue wrote the head.
    kit.m.write32(natives_kit::kScratch, 0xDEAD);
    native::call_c(g::new_list_glue, {natives_kit::kScratch});
    EXPECT_EQ(m.read32(natives_kit::kScratch), natives_kit::kScratch + 4);
}

// A run over seeded cases counts every case whose twin differs and reports the first three; the
// native here leaves the registers alone, the twin sets D0 = 1, so the cases differ where the
// seeded D0 is 0.
TEST(NativesKit, TwinRunCountsTheDifferingCasesAndReportsTheFirstThree) {
    if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as not installed";
    struct Case {
        const char* source;
        bool differs;
    } cases[] = {{"    rts\n", false}, {"    moveq   #1,d0\n    rts\n", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        Kit kit;
        natives_kit::Twin twin = natives_kit::twin(kit, kOwnNative, c.source);
        g_own_calls = 0;
        const natives_kit::TwinRun run = twin.run(77, 40, [&](amiga::Machine& m, natives_kit::Seeded& r) {
            EXPECT_EQ(&m, &kit.m);
            m.cpu.d[0] = r.next() & 1;
            // moveq #1 clears N, Z, V and C and leaves X alone. Starting from clear flags, both
            // sides end with the same ones and only D0 can differ.
            m.cpu.set_ccr(0);
        });
        EXPECT_EQ(g_own_calls, 40u);
        // The same seed replays the draws of the run, one per case, so the expected count and text
        // are worked out independently of the twin.
        natives_kit::Seeded r(77);
        int zeros = 0;
        std::string first;
        // zeros goes up on every 0 drawn, but text is added only for the first three.
        for (int i = 0; i < 40; ++i)
            if ((r.next() & 1) == 0 && zeros++ < 3)
                first += "case " + std::to_string(i) + ": d0 ref=00000001 nat=00000000\n";
        // Without more than three differing cases, the limit on reported cases would go untested.
        ASSERT_GT(zeros, 3);
        EXPECT_EQ(run.differing, c.differs ? zeros : 0);
        EXPECT_EQ(run.first, c.differs ? first : "");
    }
}

}  // namespace
