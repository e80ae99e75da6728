// The machine object: what a new one holds, the RAM allocator, string readers, snapshots and
// the host interface's defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "tests/fixtures/machine_kit.h"

namespace {

using amiga::Machine;

TEST(Machine, NewMachineHasItsRamProcessorAndOperatingSystem) {
    Machine m;
    EXPECT_EQ(m.memory.size(), 0x800000u);
    EXPECT_EQ(m.ram, m.memory.data());
    EXPECT_EQ(m.ram_size, 0x800000u);
    EXPECT_EQ(m.frame_buffer.size(), 64000u);
    EXPECT_EQ(m.cpu.bus, &m);
    // Supervisor mode with interrupt level 7, the state of a 68000 after reset.
    EXPECT_EQ(m.cpu.sr(), 0x2700);
    EXPECT_TRUE(m.cpu.trap_hook);
    EXPECT_TRUE(m.cpu.exception_hook);
    ASSERT_NE(m.hle, nullptr);
    EXPECT_EQ(&m.hle->machine, &m);
    EXPECT_EQ(m.cycles_per_line, 455);
    EXPECT_EQ(m.native_mode, 1);
    EXPECT_TRUE(m.use_recomp);
    EXPECT_DOUBLE_EQ(m.filter_coef, 0.4);
    EXPECT_TRUE(m.free_list.empty());
    EXPECT_EQ(m.avail(), 0u);
    // The bus reaches RAM directly and everything above it through the chip set.
    m.write32(0x7FFFFC, 0x11223344);
    // Longs are stored with the highest byte first. 0x7FFFFC is the last long that fits in RAM.
    EXPECT_EQ(m.memory[0x7FFFFC], 0x11);
    EXPECT_EQ(m.read32(0x7FFFFC), 0x11223344u);
}

// One request against a fresh free block that runs from 0x40000 to the end of RAM.
struct AllocCase {
    const char* name;
    uint32_t size;
    uint32_t expect_addr;  // 0: refused
    uint32_t expect_taken;
};

TEST(MachineAllocator, RoundsToEightBytesAndRefusesWhatCannotFit) {
    // Sizes round up to a multiple of 8 and a request for 0 still takes 8. The rounding must not
    // be done blindly in 32 bits: 0xFFFFFFF9 + 7 wraps to 0 and would pass as a tiny request.
    const AllocCase cases[] = {
        {"zero gives 8", 0, 0x40000, 8},
        {"9 gives 16", 9, 0x40000, 16},
        {"exact granule", 24, 0x40000, 24},
        {"all of free RAM", 0x7C0000, 0x40000, 0x7C0000},
        {"one granule more than free", 0x7C0001, 0, 0},
        {"near 4 GB must not wrap to a small block", 0xFFFFFFF9u, 0, 0},
        {"largest 32-bit size", 0xFFFFFFFFu, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        m.ram_top = 0x40000;
        m.free_list = {{0x40000, 0x7C0000}};
        EXPECT_EQ(m.alloc(c.size, false), c.expect_addr);
        // A refused request must leave both the free memory and ram_top as they were.
        EXPECT_EQ(m.avail(), 0x7C0000 - c.expect_taken);
        EXPECT_EQ(m.ram_top, c.expect_addr ? 0x40000 + c.expect_taken : 0x40000u);
    }
}

TEST(MachineAllocator, FirstFitSplitsTheBlockAndClearsOnRequest) {
    Machine m;
    m.ram_top = 0x40000;
    // The sizes differ so that the choice shows: 0x10 cannot hold a request of 0x20, while both
    // later blocks can, and the lower one has to win.
    m.free_list = {{0x40000, 0x10}, {0x50000, 0x1000}, {0x60000, 0x100}};
    std::memset(m.ram + 0x50000, 0xAA, 0x40);
    const uint32_t a = m.alloc(0x20, true);
    EXPECT_EQ(a, 0x50000u);  // the first block is too small
    for (uint32_t i = 0; i < 0x20; ++i) EXPECT_EQ(m.ram[a + i], 0) << i;
    EXPECT_EQ(m.ram[a + 0x20], 0xAA);  // beyond the block nothing is cleared
    // What is left of the split block stays free under its new start: 0x1000 - 0x20 = 0xFE0.
    EXPECT_EQ(m.free_list.at(0x50020), 0xFE0u);
    // ram_top follows the end of the highest block handed out so far.
    EXPECT_EQ(m.ram_top, 0x50020u);
    const uint32_t b = m.alloc(0x20, false);
    EXPECT_EQ(b, 0x50020u);
    EXPECT_EQ(m.ram[b], 0xAA);  // not cleared
    // A lower block never lowers ram_top.
    EXPECT_EQ(m.alloc(8, false), 0x40000u);
    EXPECT_EQ(m.ram_top, 0x50040u);
}

TEST(MachineAllocator, FreeMergesWithNeighboursOnBothSides) {
    Machine m;
    // The hole from 0x40100 to 0x40200 is filled exactly, so all three parts must become one block
    // of 0x300 bytes.
    m.free_list = {{0x40000, 0x100}, {0x40200, 0x100}};
    m.free(0x40100, 0xF9);  // rounds up to 0x100
    ASSERT_EQ(m.free_list.size(), 1u);
    EXPECT_EQ(m.free_list.at(0x40000), 0x300u);
    m.free(0, 0x100);  // address 0 does nothing
    EXPECT_EQ(m.free_list.size(), 1u);
}

TEST(MachineAllocator, FreeIgnoresBadBlocksWithALogLine) {
    // The log text tells the refusals apart: the exact start of a free block counts as a double
    // free, any other contact as an overlap. The end is worked out without wrapping, as 0x60000 +
    // 0xFFFFFFF8 would come out as 0x5FFF8 in 32 bits.
    struct Case {
        const char* name;
        uint32_t addr, size;
        const char* log;
    } cases[] = {
        {"double free", 0x50000, 0x10, "double free 050000\n"},
        {"overlaps the start of a free block", 0x4FFF8, 0x10, "overlaps free memory"},
        {"starts inside a free block", 0x50008, 0x8, "overlaps free memory"},
        {"covers a free block", 0x4FF00, 0x1000, "overlaps free memory"},
        {"ends beyond RAM", 0x7FFFF8, 0x10, "outside RAM"},
        {"starts beyond RAM", 0x900000, 0x10, "outside RAM"},
        {"size that wraps 32 bits", 0x60000, 0xFFFFFFF8u, "outside RAM"},
        {"operating-system memory", 0x400, 16, "below the free memory"},
        {"inside the program", 0x20010, 8, "below the free memory"},
        {"the last granule before the load end", 0x22FF8, 8, "below the free memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        // A program loaded as one hunk of 0x2000 bytes: the load end is 0x23000.
        m.hunk_addrs = {0x20008};
        // The hunk itself ends at 0x22008. Memory from there up to the load end still counts as
        // the program's, which is why 0x22FF8 is refused.
        m.hunk_sizes = {0x2000};
        m.free_list = {{0x50000, 0x100}};
        const std::string log = kit::stderr_of([&] { m.free(c.addr, c.size); });
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
        // Exactly one line for each refusal, and the free list below is unchanged.
        EXPECT_EQ(kit::count_of(log, "\n"), 1) << log;
        ASSERT_EQ(m.free_list.size(), 1u);
        EXPECT_EQ(m.free_list.at(0x50000), 0x100u);
    }
}

TEST(MachineAllocator, MemoryBelowTheLoadEndIsNeverHandedOut) {
    Machine m;
    m.hunk_addrs = {0x20008};
    m.hunk_sizes = {0x2000};
    m.free_list = {{0x23000, 0x100}};
    // The captured text is not looked at; this just keeps the log line out of the test output. Had
    // the free been accepted, the next request would get 0x400.
    kit::stderr_of([&] { m.free(0x400, 16); });
    EXPECT_EQ(m.alloc(16, false), 0x23000u);
    // At the load end a free is taken.
    m.free(0x23000, 16);
    EXPECT_EQ(m.free_list.at(0x23000), 0x100u);
}

TEST(MachineAllocator, ReserveTopCutsZeroedBlocksOffTheTopOnly) {
    // Only a free block that reaches the end of RAM is cut, and at least 0x10000 bytes of it must
    // remain: 0x20000 - 0x10008 = 0xFFF8 is too little. A size of 0x11 becomes 0x18, so the block
    // starts at 0x7FFFE8. An expected address of 0 means refused.
    struct Case {
        const char* name;
        std::map<uint32_t, uint32_t> free_list;
        uint32_t size;
        uint32_t expect;
    } cases[] = {
        {"empty free list", {}, 0x100, 0},
        {"top block ends below the end of RAM", {{0x40000, 0x100000}}, 0x100, 0},
        {"leaves only 0xFFF8 below", {{0x7E0000, 0x20000}}, 0x10008, 0},
        {"leaves exactly 0x10000 below", {{0x7E0000, 0x20000}}, 0x10000, 0x7F0000},
        {"rounds up to 8", {{0x40000, 0x7C0000}}, 0x11, 0x7FFFE8},
        {"size near 4 GB", {{0x40000, 0x7C0000}}, 0xFFFFFFF0u, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        m.ram_top = 0x40000;
        m.free_list = c.free_list;
        // Dirties the top of RAM first, so that the zeros checked below must come from
        // reserve_top().
        std::memset(m.ram + 0x7E0000, 0x55, 0x20000);
        const uint32_t before = m.avail();
        const uint32_t got = m.reserve_top(c.size);
        EXPECT_EQ(got, c.expect);
        // ram_top stays put, so a snapshot, which ends at ram_top, does not take in reserved
        // blocks.
        EXPECT_EQ(m.ram_top, 0x40000u);
        if (got) {
            const uint32_t n = 0x800000 - got;
            EXPECT_EQ(m.avail(), before - n);
            for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(m.ram[got + i], 0) << i;
            // If the block starts at 0x7E0000 or lower, the byte before it was not filled with
            // 0x55.
            if (got > 0x7E0000) {
                EXPECT_EQ(m.ram[got - 1], 0x55);
            }
        } else {
            EXPECT_EQ(m.avail(), before);
        }
    }
}

TEST(MachineAllocator, ReserveTopStacksEachBlockBelowThePreviousOne) {
    Machine m;
    m.ram_top = 0x40000;
    m.free_list = {{0x40000, 0x7C0000}};
    std::memset(m.ram + 0x7FF000, 0x55, 0x1000);
    const uint32_t a = m.reserve_top(0x100);
    // 0x11 rounds up to 0x18, so this block starts at 0x7FFF00 - 0x18 = 0x7FFEE8. The free block
    // now ends below RAM's end, but it still counts as the top one because it meets the previous
    // reservation.
    const uint32_t b = m.reserve_top(0x11);
    const uint32_t c = m.reserve_top(8);
    EXPECT_EQ(a, 0x7FFF00u);
    EXPECT_EQ(b, 0x7FFEE8u);
    EXPECT_EQ(c, 0x7FFEE0u);
    for (uint32_t i = c; i < 0x800000; ++i) ASSERT_EQ(m.ram[i], 0) << std::hex << i;
    EXPECT_EQ(m.ram[c - 1], 0x55) << "nothing below the last block is touched";
    // 0x7FFEE0 - 0x40000 = 0x7BFEE0 bytes remain in one piece.
    EXPECT_EQ(m.free_list, (std::map<uint32_t, uint32_t>{{0x40000, 0x7BFEE0}}));
    // The allocator's own blocks still come from the bottom of the free block.
    EXPECT_EQ(m.alloc(0x20, true), 0x40000u);

    // A free block below the reservations that ends elsewhere is still not carved.
    Machine gap;
    gap.free_list = {{0x40000, 0x7C0000}};
    ASSERT_EQ(gap.reserve_top(0x10), 0x7FFFF0u);
    // This block ends at 0x140000, far below the reservation at 0x7FFFF0, so the request is
    // refused and the block keeps its size.
    gap.free_list = {{0x40000, 0x100000}};
    EXPECT_EQ(gap.reserve_top(0x10), 0u);
    EXPECT_EQ(gap.free_list.begin()->second, 0x100000u);
}

TEST(MachineStrings, CStringStopsAtNulOrBound) {
    Machine m;
    // The length is given because the text has a NUL inside; XY behind it must never be returned.
    std::memcpy(m.ram + 0x1000, "ABCDEF\0XY", 9);
    EXPECT_EQ(m.cstr(0x1000, 4), "ABCD");
    EXPECT_EQ(m.cstr(0x1000, 100), "ABCDEF");
    EXPECT_EQ(m.cstr(0x1000, 0), "");
    // Addresses wrap at 24 bits.
    EXPECT_EQ(m.cstr(0xFF001000, 3), "ABC");
}

TEST(MachineStrings, BcplStringIsLengthThenCharacters) {
    Machine m;
    std::memcpy(m.ram + 0x2000, "\x05HelloXYZ", 9);
    // A BCPL pointer counts longs, so the address is divided by 4: 0x2000 becomes 0x800. The first
    // byte is the length, and XYZ behind the five characters is not read.
    EXPECT_EQ(m.bstr(0x2000 / 4), "Hello");
    m.ram[0x2000] = 0;
    EXPECT_EQ(m.bstr(0x2000 / 4), "");
}

TEST(MachineLog, WritesFormattedLinesToStandardError) {
    Machine m;
    const std::string log = kit::stderr_of([&] { m.log("x %06x %s\n", 0x1234u, "y"); });
    EXPECT_EQ(log, "x 001234 y\n");
}

TEST(MachineHost, DefaultsTakeNoHiresPictureAndReport48000Hz) {
    kit::RecordingHost host;  // overrides neither
    EXPECT_EQ(host.audio_rate(), 48000);
    uint32_t px = 0;
    host.frame_hires(&px, 1, 1);  // the default does nothing and must be callable
}

TEST(MachineSnapshot, RestoresRamUpToRamTopCpuAndChips) {
    Machine m;
    m.ram_top = 0x30000;
    m.ram[0x100] = 1;
    // The first byte beyond the snapshot, which covers the addresses below ram_top.
    m.ram[0x30000] = 1;
    m.cpu.d[3] = 33;
    m.chip.color[0] = 0x0F00;
    Machine::Snapshot s;
    m.take_snapshot(s);
    EXPECT_EQ(s.ram.size(), 0x30000u);
    m.ram[0x100] = 2;
    m.ram[0x30000] = 2;
    m.cpu.d[3] = 44;
    m.chip.color[0] = 0x00F0;
    m.restore_snapshot(s);
    EXPECT_EQ(m.ram[0x100], 1);
    EXPECT_EQ(m.ram[0x30000], 2);  // above the snapshot: untouched
    EXPECT_EQ(m.cpu.d[3], 33u);
    EXPECT_EQ(m.chip.color[0], 0x0F00);
}

TEST(MachineBoot, PatchAddressWalksTheHunks) {
    Machine m;
    // The hunks are not adjacent: the first ends at 0x20108 and the second starts at 0x20110. The
    // argument is an offset into the hunks laid end to end, so 0xFF is the last byte of the first
    // and 0x100 the first byte of the second. At 0x140, the sum of both sizes, the result is 0.
    m.hunk_addrs = {0x20008, 0x20110};
    m.hunk_sizes = {0x100, 0x40};
    EXPECT_EQ(m.patch_address(0), 0x20008u);
    EXPECT_EQ(m.patch_address(0xFF), 0x20107u);
    EXPECT_EQ(m.patch_address(0x100), 0x20110u);
    EXPECT_EQ(m.patch_address(0x13F), 0x2014Fu);
    EXPECT_EQ(m.patch_address(0x140), 0u);
}

TEST(MachineBoot, WithoutALoadedImageTheDiskHasNothing) {
    Machine m;
    EXPECT_FALSE(m.disk_has("anything"));
    EXPECT_TRUE(m.disk_read("anything").empty());
    // -1 and not 0, which keeps a missing file apart from an empty one.
    EXPECT_EQ(m.disk_size("anything"), -1);
}

}  // namespace
