// Processor state, exception entry, interrupts, STOP, the line-A/F hook, the bus and
// effective addressing, and the cycle model.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using namespace m68k_test;

// The processor is built bare here, so the values checked are the ones the constructor leaves.
// Tests that use Rig start from the same state plus a 1 MB bus, pc at 0x1000, a supervisor stack
// at 0x8000 and a user stack at 0x7000. Rig also fills vectors 2 to 63 with 0x3000 + 4 * vector,
// so the pc after an exception tells which vector was taken.
TEST(CpuState, NewProcessorIsSupervisorWithAllInterruptsMasked) {
    m68k::Cpu cpu;
    EXPECT_EQ(cpu.sr(), 0x2700);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(cpu.cycles, 0);
    EXPECT_FALSE(cpu.stopped);
    EXPECT_FALSE(cpu.trap_hook);
    EXPECT_FALSE(cpu.exception_hook);
}

TEST(CpuState, SrPackingAndLoading) {
    Rig r;
    r.cpu.set_sr(0xFFFF);  // bits 5..7, 11, 12, 14 read as 0
    EXPECT_EQ(r.cpu.sr(), 0xA71F);
    // set_ccr replaces the five flag bits and leaves the rest of SR: 0xA71F becomes 0xA70A, so
    // trace, supervisor and mask keep their values.
    r.cpu.set_ccr(0x0A);
    EXPECT_EQ(r.cpu.sr(), 0xA70A);
    EXPECT_EQ(r.cpu.t, 1);
    EXPECT_EQ(r.cpu.ipl, 7);
}

TEST(CpuExceptions, EntryFromUserModeSwitchesToTheSupervisorStack) {
    Rig r;
    r.cpu.set_sr(0x0013);  // user mode: a[7] and alt_sp exchange
    // Both stack pointers are assigned after set_sr, because clearing the supervisor bit exchanges
    // them. From here a[7] is the user stack and alt_sp the supervisor stack.
    r.cpu.a[7] = 0x1FFE8;
    r.cpu.alt_sp = 0xF000;
    r.cpu.pc = 0x12344;
    r.cpu.exception(m68k::kVecTrap0);
    EXPECT_EQ(r.cpu.alt_sp, 0x1FFE8u);
    // The six-byte frame goes on the supervisor stack: 0xF000 - 6 = 0xEFFA. The SR word lies at
    // the lowest address and the return pc two bytes above it; the user stack pointer moves to
    // alt_sp unchanged.
    EXPECT_EQ(r.cpu.a[7], 0xEFFAu);
    EXPECT_EQ(r.r16(0xEFFA), 0x0013);
    EXPECT_EQ(r.r32(0xEFFC), 0x12344u);
    EXPECT_EQ(r.cpu.sr(), 0x2013);
    EXPECT_EQ(r.cpu.pc, kHandlers + 4 * m68k::kVecTrap0);
}

TEST(CpuExceptions, EntryInSupervisorModeKeepsTheStacksAndClearsTrace) {
    Rig r;
    // 0xA504 is trace, supervisor, mask 5 and Z. The frame must hold this value as it was before
    // entry, while the live SR loses only the trace bit and becomes 0x2504.
    r.cpu.set_sr(0xA504);
    r.cpu.pc = 0x2222;
    r.cpu.exception(m68k::kVecZeroDivide);
    EXPECT_EQ(r.cpu.a[7], 0x8000u - 6);
    EXPECT_EQ(r.cpu.alt_sp, 0x7000u);
    EXPECT_EQ(r.r16(0x7FFA), 0xA504);
    EXPECT_EQ(r.r32(0x7FFC), 0x2222u);
    EXPECT_EQ(r.cpu.sr(), 0x2504);  // interrupt mask unchanged
}

TEST(CpuExceptions, ZeroVectorGoesToTheHookWhenOneIsSet) {
    Rig r;
    // A zero vector entry is what diverts the exception to exception_hook. Rig fills this slot, so
    // it has to be cleared by hand.
    r.bus.write32(m68k::kVecTrace * 4, 0);
    int seen = -1;
    r.cpu.exception_hook = [&](m68k::Cpu&, int vector) { seen = vector; };
    r.cpu.pc = 0x1234;
    r.cpu.exception(m68k::kVecTrace);
    EXPECT_EQ(seen, m68k::kVecTrace);
    // When the hook takes over, the 34 cycles of exception entry are not charged and pc stays
    // where it was, so the hook decides where execution goes on. The next test shows the same
    // vector without a hook: pc becomes 0 and the 34 cycles are counted.
    EXPECT_EQ(r.cpu.cycles, 0);
    EXPECT_EQ(r.cpu.pc, 0x1234u);
    EXPECT_EQ(r.cpu.a[7], 0x8000u - 6);  // the frame is pushed all the same
}

TEST(CpuExceptions, ZeroVectorWithoutHookJumpsToZero) {
    Rig r;
    r.bus.write32(m68k::kVecTrace * 4, 0);
    r.cpu.pc = 0x1234;
    r.cpu.exception(m68k::kVecTrace);
    EXPECT_EQ(r.cpu.pc, 0u);
    EXPECT_EQ(r.cpu.cycles, 34);
}

TEST(CpuExceptions, FramePushedThroughTheIoHandlersOutsideRam) {
    Rig r;
    r.cpu.a[7] = 0x200000;  // above the 1 MB of RAM
    r.cpu.pc = 0x00ABCDEF;
    r.cpu.set_sr(0x2701);
    r.cpu.exception(m68k::kVecTrap0);
    // The log also fixes the order of the writes: the return pc first, as two words with the high
    // half at the lower address, then SR below it. The vector itself is read from RAM and so
    // leaves no entry.
    const std::vector<std::string> want = {"w16 1ffffc=ab", "w16 1ffffe=cdef", "w16 1ffffa=2701"};
    EXPECT_EQ(r.bus.io, want);
}

TEST(CpuInterrupts, LevelAboveMaskOrSevenIsTaken) {
    struct Row {
        int ipl, level;
        bool taken;
    };
    // A level is taken when it is greater than the mask, and level 7 even when the mask is 7. The
    // pair 3/3 shows that an equal level is otherwise refused.
    const Row rows[] = {{7, 7, true}, {3, 3, false}, {3, 4, true}, {0, 1, true}, {6, 2, false}};
    for (const Row& row : rows) {
        Rig r;
        r.cpu.ipl = uint8_t(row.ipl);
        // Each row starts stopped, so it also shows that an accepted interrupt wakes the processor
        // and a refused one leaves it stopped, with the pc and the stack unmoved.
        r.cpu.stopped = true;
        r.cpu.pc = 0x1500;
        EXPECT_EQ(r.cpu.interrupt(row.level), row.taken) << row.ipl << " " << row.level;
        if (row.taken) {
            EXPECT_FALSE(r.cpu.stopped);
            EXPECT_EQ(r.cpu.ipl, row.level);
            // The 68000 numbers its autovectors 24 + level, so level 4 uses vector 28 and lands at
            // 0x3000 + 4 * 28 = 0x3070.
            EXPECT_EQ(r.cpu.pc, kHandlers + 4 * uint32_t(m68k::autovector(row.level)));
            EXPECT_EQ(r.r32(r.cpu.a[7] + 2), 0x1500u);
            EXPECT_EQ(r.r16(r.cpu.a[7]) >> 8 & 7, row.ipl);  // the old mask is in the frame
        } else {
            EXPECT_TRUE(r.cpu.stopped);
            EXPECT_EQ(r.cpu.ipl, row.ipl);
            EXPECT_EQ(r.cpu.pc, 0x1500u);
            EXPECT_EQ(r.cpu.a[7], 0x8000u);
        }
    }
}

TEST(CpuStop, StoppedProcessorOnlyCountsTime) {
    Rig r;
    r.code({0x4E72, 0x2000, 0x7001});  // STOP #$2000; MOVEQ #1,D0
    r.step();
    ASSERT_TRUE(r.cpu.stopped);
    const int64_t before = r.cpu.cycles;
    for (int i = 0; i < 10; ++i) r.cpu.step();
    // Ten steps at 4 cycles each make 40. The MOVEQ after STOP is not fetched in that time, which
    // is why D0 stays 0 and pc rests just past the STOP operand.
    EXPECT_EQ(r.cpu.cycles - before, 40);
    EXPECT_EQ(r.cpu.d[0], 0u);
    EXPECT_EQ(r.cpu.pc, kCode + 4);
}

TEST(CpuStop, RunStopsAtTheDeadlineOrWhenStopped) {
    Rig r;
    // The displacement 0xFC is -4, counted from the address after the branch word: 0x1004 - 4 =
    // 0x1000, the ADDQ. The loop has no exit of its own, so only the deadline can end the run.
    r.code({0x5280, 0x60FC});  // ADDQ.L #1,D0; BRA.S back
    r.cpu.run(100);
    EXPECT_GE(r.cpu.cycles, 100);
    // The deadline is checked between instructions, not inside one, so the count may pass 100 by
    // part of the last instruction.
    EXPECT_LT(r.cpu.cycles, 100 + 10);
    Rig s;
    // STOP ends this run long before its deadline. D0 is 1 because the second ADDQ lies after the
    // STOP and must not execute.
    s.code({0x5280, 0x4E72, 0x2700, 0x5280});
    s.cpu.run(1000);
    EXPECT_TRUE(s.cpu.stopped);
    EXPECT_EQ(s.cpu.d[0], 1u);
}

// A processor on a small RAM, so whole memories can be compared after every opcode.
struct SmallRig {
    // 8 KB keeps the sweep affordable: comparing the RAM once for each of the 65536 opcodes covers
    // 512 MB in total, where Rig's 1 MB would make it 64 GB.
    RecordingBus bus{0x2000};
    m68k::Cpu cpu;

    // The same start for every opcode: patterned memory, registers that point into RAM, the
    // opcode at 0x1000 followed by small extension words.
    void reset(uint16_t op, uint32_t pc = 0x1000) {
        // The image is built once, on the first call, and copied in by every reset. This undoes
        // whatever the previous opcode wrote without computing the pattern again.
        static const std::vector<uint8_t> pattern = [] {
            RecordingBus b{0x2000};
            // The bytes run 3, 10, 17 and so on modulo 256. As 7 is odd, each block of 256 bytes
            // holds every value once, so a read from a slightly wrong address gives a different
            // value.
            for (uint32_t i = 0; i < b.ram_size; ++i) b.ram[i] = uint8_t(i * 7 + 3);
            // All 64 vectors are nonzero and point into RAM, the last to 0x1C00 + 4 * 63 = 0x1CFC,
            // so an exception neither jumps to zero nor leaves the memory.
            for (uint32_t v = 0; v < 64; ++v) b.write32(v * 4, 0x1C00 + 4 * v);
            const uint16_t words[] = {0, 0x0012, 0x0834, 0x8056, 0x0078, 0x009A};
            for (int i = 0; i < 6; ++i) b.write16(0x1000 + 2 * i, words[i]);
            return std::vector<uint8_t>(b.ram, b.ram + b.ram_size);
        }();
        std::memcpy(bus.ram, pattern.data(), pattern.size());
        // This must follow the memcpy, which would otherwise put the pattern's zero word back at
        // 0x1000. The opcode is written there even when pc starts elsewhere.
        bus.write16(0x1000, op);
        bus.io.clear();
        // A fresh processor drops the stopped flag, flags and counters of the last opcode. It
        // drops the bus pointer and the hook as well, so both are set again below.
        cpu = m68k::Cpu{};
        cpu.bus = &bus;
        for (int i = 0; i < 8; ++i) cpu.d[i] = 0x80010003u * uint32_t(i + 1) ^ uint32_t(i << 12);
        // A3 alone gets an odd address, 0x0800 + 0x180 + 1 = 0x0981, so word and long operands
        // through it exercise the bytewise path.
        for (int i = 0; i < 7; ++i) cpu.a[i] = 0x0800 + 0x80 * uint32_t(i) + (i == 3 ? 1 : 0);
        cpu.a[7] = 0x1F00;
        cpu.alt_sp = 0x1E80;
        // The flags come from the low five bits of the opcode, so conditional instructions meet
        // different flag states during the sweep; 0x4E71 starts with SR 0x2711. The supervisor bit
        // stays set, so the stacks assigned above are not exchanged.
        cpu.set_sr(uint16_t(0x2700 | (op & 0x1F)));
        cpu.pc = pc;
        cpu.cycles = 1000;
        // Handles some line-A and line-F words, declines the rest.
        cpu.trap_hook = [](m68k::Cpu& c, uint16_t w) {
            // Bit 8 decides: 0xA100 is handled and 0xA000 is declined, so the sweep covers both
            // the hook's success and the exception that follows a refusal.
            if ((w & 0x0100) == 0) return false;
            c.d[0] = w;
            return true;
        };
    }
};

// The state a step leaves, for comparison: registers, flags, counters and memory.
std::string state_of(const SmallRig& r) {
    // RAM is not part of this string, although the bus log is; same_state compares the memory
    // separately.
    const m68k::Cpu& c = r.cpu;
    std::string s;
    char buf[64];
    for (int i = 0; i < 8; ++i) {
        std::snprintf(buf, sizeof buf, "d%d=%08x a%d=%08x ", i, c.d[i], i, c.a[i]);
        s += buf;
    }
    // The fixed text and the three addresses take 49 characters, so the 64-byte buffer holds a
    // cycle count of up to 14 digits. The sweep starts at 1000 and takes one step, far below that.
    std::snprintf(buf, sizeof buf, "usp/ssp=%08x pc=%08x op_pc=%08x cyc=%lld ", c.alt_sp, c.pc, c.op_pc,
                  (long long)c.cycles);
    s += buf;
    // Each value becomes one character after '0'. The largest is the interrupt mask, at most 7, so
    // each field stays a single digit.
    const uint8_t flags[] = {c.s, c.t, c.ipl, c.x, c.n, c.z, c.v, c.c, uint8_t(c.stopped)};
    for (uint8_t f : flags) s += char('0' + f);
    for (const std::string& a : r.bus.io) s += " " + a;
    return s;
}

bool same_state(const SmallRig& a, const SmallRig& b) {
    return state_of(a) == state_of(b) && std::memcmp(a.bus.ram, b.bus.ram, a.bus.ram_size) == 0;
}

TEST(CpuStepRunning, EveryOpcodeDoesExactlyWhatStepDoes) {
    SmallRig a, b;
    int differing = 0;
    // The counter is wider than an opcode on purpose: a 16-bit one would wrap from 0xFFFF to 0 and
    // the loop would never end.
    for (uint32_t op = 0; op < 0x10000; ++op) {
        a.reset(uint16_t(op));
        b.reset(uint16_t(op));
        a.cpu.step();
        b.cpu.step_running();
        // The short circuit counts only opcodes that differ and names the first five, so a
        // widespread mismatch does not flood the output. The total is checked after the loop.
        if (!same_state(a, b) && ++differing <= 5) ADD_FAILURE() << "opcode " << std::hex << op;
    }
    EXPECT_EQ(differing, 0);
    // Opcode words outside RAM come through the I/O handlers, as in step; the pc is masked
    // to 24 bits for the fetch.
    const struct {
        uint32_t pc;
        bool through_io;
    } pcs[] = {{0x2000, true}, {0x1FFF, true}, {0xDFF000, true}, {0x1001000, false}};
    // 0x2000 is the first address past RAM, and the word at 0x1FFF has only its first byte inside,
    // so both need the handlers. 0x1001000 masks to 0x1000, where the NOP lies, and must leave the
    // log empty.
    for (const auto& p : pcs) {
        a.reset(0x4E71, p.pc);
        b.reset(0x4E71, p.pc);
        a.cpu.step();
        b.cpu.step_running();
        EXPECT_EQ(state_of(a), state_of(b)) << std::hex << p.pc;
        EXPECT_TRUE(same_state(a, b)) << std::hex << p.pc;
        EXPECT_EQ(!b.bus.io.empty(), p.through_io) << std::hex << p.pc;
    }
}

TEST(CpuTraps, LineAAndLineFGoToTheHookFirst) {
    struct Row {
        uint16_t op;
        bool hook_set, hook_takes;
        int vector;  // 0: the hook handled it
    };
    // A missing hook and a hook that returns false must end alike, in the line-A or line-F
    // exception. Only a true return suppresses it.
    const Row rows[] = {{0xA123, true, false, m68k::kVecLineA},
                        {0xA123, false, false, m68k::kVecLineA},
                        {0xF000, true, false, m68k::kVecLineF},
                        {0xF000, false, false, m68k::kVecLineF},
                        {0xAF00, true, true, 0}};
    for (const Row& row : rows) {
        Rig r;
        r.code({row.op});
        uint16_t seen = 0;
        uint32_t pc_seen = 0;
        if (row.hook_set)
            r.cpu.trap_hook = [&](m68k::Cpu& c, uint16_t op) {
                seen = op;
                pc_seen = c.pc;
                if (row.hook_takes) c.d[0] = 0x55;
                return row.hook_takes;
            };
        r.step();
        if (row.hook_set) {
            EXPECT_EQ(seen, row.op);
            // The hook sees pc already past the opcode word, while a frame pushed after a refusal
            // holds the opcode's own address. A handler that wants the opcode back must therefore
            // look at pc - 2.
            EXPECT_EQ(pc_seen, kCode + 2);
        }
        if (row.vector) {
            EXPECT_EQ(r.cpu.pc, kHandlers + 4 * uint32_t(row.vector)) << std::hex << row.op;
            EXPECT_EQ(r.r32(r.cpu.a[7] + 2), kCode);  // the opcode's own address
        } else {
            EXPECT_EQ(r.cpu.pc, kCode + 2);
            EXPECT_EQ(r.cpu.d[0], 0x55u);
            // An unmoved stack pointer shows that no frame was pushed for a word the hook handled.
            EXPECT_EQ(r.cpu.a[7], 0x8000u);
        }
    }
}

TEST(CpuSr, MoveToSrExchangesStacksOnlyWhenSupervisorBitChanges) {
    Rig r;
    r.code({0x46FC, 0x0000});  // MOVE #$0000,SR
    r.step();
    EXPECT_EQ(r.cpu.s, 0);
    EXPECT_EQ(r.cpu.a[7], 0x7000u);
    EXPECT_EQ(r.cpu.alt_sp, 0x8000u);
    Rig s;
    // 0x2000 lowers the mask from 7 to 0 but keeps the supervisor bit, so the stacks must stay
    // put.
    s.code({0x46FC, 0x2000});
    s.step();
    EXPECT_EQ(s.cpu.a[7], 0x8000u);
    EXPECT_EQ(s.cpu.alt_sp, 0x7000u);
}

// ---- Bus ----

TEST(Bus, LongStraddlingTheEndOfRamSplitsIntoHalves) {
    RecordingBus bus(0x10000);
    bus.write16(0xFFFE, 0x1234);
    // The high half comes from the last two bytes of RAM and the low half from the handler, which
    // answers 0xBEEF. Treating the access as wholly inside or wholly outside would change the
    // value or the log.
    EXPECT_EQ(bus.read32(0xFFFE), 0x1234BEEFu);
    EXPECT_EQ(bus.io, std::vector<std::string>{"r16 10000"});
}

TEST(Bus, LongAtTheTopOfTheSpaceWrapsToZero) {
    RecordingBus bus(0x10000);
    bus.write16(0, 0x5678);
    // Here only the high half is outside RAM. The low half's address, 0x1000000, masks to 0 and
    // reads the word stored there.
    EXPECT_EQ(bus.read32(0xFFFFFE), 0xBEEF5678u);
    EXPECT_EQ(bus.io, std::vector<std::string>{"r16 fffffe"});
}

TEST(Bus, AddressesAreMaskedTo24Bits) {
    RecordingBus bus;
    bus.write8(0xFF000010, 0x42);
    EXPECT_EQ(bus.read8(0x10), 0x42);
    bus.write16(0x01000020, 0xCAFE);
    EXPECT_EQ(bus.read16(0x20), 0xCAFE);
    EXPECT_TRUE(bus.io.empty());
}

TEST(Bus, OddWordAndLongAccessesWorkBytewise) {
    Rig r;
    r.code({0x3010, 0x2211, 0x3482});  // MOVE.W (A0),D0; MOVE.L (A1),D1; MOVE.W D2,(A2)
    // The operand starts at an odd address, where a real 68000 raises an address error; this
    // processor completes the access in big-endian byte order.
    r.bus.write32(0x2001, 0x11223344);
    r.cpu.a[0] = 0x2001;
    r.cpu.a[1] = 0x2001;
    r.cpu.a[2] = 0x2101;
    r.cpu.d[2] = 0xABCD;
    r.step();
    r.step();
    r.step();
    EXPECT_EQ(r.cpu.d[0], 0x1122u);
    EXPECT_EQ(r.cpu.d[1], 0x11223344u);
    EXPECT_EQ(r.r8(0x2101), 0xAB);
    EXPECT_EQ(r.r8(0x2102), 0xCD);
    EXPECT_EQ(r.cpu.pc, kCode + 6);  // no exception
}

TEST(Bus, ProcessorAccessesOutsideRamReachTheHandlersWithStateWritten) {
    Rig r;
    r.code({0x3010, 0x3080});  // MOVE.W (A0),D0; MOVE.W D0,(A0)
    r.cpu.a[0] = 0xDFF006;
    r.step();
    EXPECT_EQ(r.cpu.d[0], 0xBEEFu);
    r.step();
    // One read and one write are logged in all, so MOVE to memory does not read its destination
    // first. That matters for device registers, where a read can have effects.
    const std::vector<std::string> want = {"r16 dff006", "w16 dff006=beef"};
    EXPECT_EQ(r.bus.io, want);
}

// ---- Effective addressing ----

TEST(Addressing, ModeSideEffectsAndRegisterWidths) {
    struct Row {
        const char* what;
        uint16_t op;
        int reg;  // set before: 0..7 D, 8..15 A
        uint32_t before;
        int check;  // read after
        uint32_t want;
    };
    const Row rows[] = {
        {"MOVE.B (A7)+,D0 steps A7 by 2", 0x101F, 15, 0x6000, 15, 0x6002},
        {"MOVE.B (A0)+,D0 steps A0 by 1", 0x1018, 8, 0x6000, 8, 0x6001},
        {"MOVE.B -(A7),D0 steps A7 by 2", 0x1027, 15, 0x6000, 15, 0x5FFE},
        {"MOVE.L (A3)+,D0 steps A3 by 4", 0x201B, 11, 0x6000, 11, 0x6004},
        {"MOVE.W D0,A1 sign-extends", 0x3240, 0, 0x00008000, 9, 0xFFFF8000},
        {"MOVE.B D1,D0 keeps the upper bytes", 0x1001, 1, 0xAB, 0, 0x123456AB},
        {"MOVE.W D1,D0 keeps the upper word", 0x3001, 1, 0xABCD, 0, 0x1234ABCD},
    };
    for (const Row& row : rows) {
        Rig r;
        r.code({row.op});
        // The seed must come before row.before is stored, since the row with reg 0 replaces D0. In
        // the rows that write a byte or word to D0, the seed's upper digits show what was kept.
        r.cpu.d[0] = 0x12345678;
        (row.reg < 8 ? r.cpu.d[row.reg] : r.cpu.a[row.reg - 8]) = row.before;
        r.step();
        EXPECT_EQ(row.check < 8 ? r.cpu.d[row.check] : r.cpu.a[row.check - 8], row.want) << row.what;
    }
}

TEST(Addressing, IndexedOperandUsesSignExtendedWordIndexAndByteDisplacement) {
    Rig r;
    // MOVE.W -2(A0,A2.W),D0 with extension word 0xA0FE.
    r.code({0x3030, 0xA0FE});
    r.cpu.a[0] = 0x20000;
    // The low word 0x8000 counts as -0x8000 and the high word is ignored. Used as a long index, A2
    // would give 0x37FFE instead of 0x17FFE.
    r.cpu.a[2] = 0x00018000;
    const uint32_t addr = 0x20000 + 0xFFFF8000u - 2;  // 0x17FFE
    r.bus.write16(addr, 0x4321);
    r.step();
    EXPECT_EQ(r.cpu.d[0], 0x4321u);
    EXPECT_EQ(r.cpu.pc, kCode + 4);
}

TEST(Addressing, LongIndexAndPcRelativeModes) {
    Rig r;
    // MOVE.W 8(PC),D0 ; MOVE.W 4(PC,D1.L),D2
    r.code({0x303A, 0x0008, 0x343B, 0x1804, 0x0000, 0x7777, 0x8888});
    r.cpu.d[1] = 0x2;
    r.step();
    // The extension word is at 0x1002, so the operand is at 0x100A, the sixth word. The next
    // instruction has its extension at 0x1006, and 0x1006 + 4 + 2 = 0x100C is the seventh.
    EXPECT_EQ(r.cpu.d[0], 0x7777u);  // the extension word's address + 8
    r.step();
    EXPECT_EQ(r.cpu.d[2], 0x8888u);  // the extension word's address + 4 + D1
}

TEST(Addressing, WriteToAnImmediateIsDiscardedButConsumesItsWords) {
    Rig r;
    // MOVE.W D1,#imm and ADDQ.W #1,#imm (destination mode 7 register 4), then MOVEQ #5,D0.
    r.code({0x39C1, 0x1111, 0x527C, 0x2222, 0x7005});
    r.step();
    EXPECT_EQ(r.cpu.pc, kCode + 4);
    r.step();
    EXPECT_EQ(r.cpu.pc, kCode + 8);
    // The immediate words in the code must be unchanged, and the MOVEQ that follows shows that pc
    // stayed in step with the instructions.
    EXPECT_EQ(r.r16(kCode + 2), 0x1111);
    EXPECT_EQ(r.r16(kCode + 6), 0x2222);
    r.step();
    EXPECT_EQ(r.cpu.d[0], 5u);
}

TEST(Addressing, ModeSevenRegistersFiveToSevenAreAnImmediateZero) {
    Rig r;
    r.code({0x303D, 0x7201});  // MOVE.W mode 7 reg 5,D0 ; MOVEQ #1,D1
    r.cpu.d[0] = 0xFFFFFFFF;
    r.step();
    EXPECT_EQ(r.cpu.d[0], 0xFFFF0000u);
    // No extension word is consumed. Had the next word been taken as an immediate, D0 would end in
    // 0x7201 and pc would be two bytes further.
    EXPECT_EQ(r.cpu.pc, kCode + 2);
    EXPECT_EQ(r.ccr() & (Z | N), Z);
}

TEST(Addressing, AddressOfARegisterOperandIsZero) {
    Rig r;
    r.code({0x41C1});  // LEA D1,A0 (not a 68000 form)
    r.cpu.a[0] = 0x1234;
    r.step();
    EXPECT_EQ(r.cpu.a[0], 0u);
}

// ---- Cycle model: one row per event of the table ----

TEST(Cycles, OneRowPerEvent) {
    // Each row runs one instruction, and its sum shows where the cycles come from: 4 per
    // instruction word fetched, 4 per byte or word of data, 8 per long, plus any internal charge.
    // These are the model's own costs; stack traffic of JSR, RTS or PEA adds nothing.
    struct Row {
        const char* event;
        std::vector<uint16_t> code;
        int64_t cycles;
        uint16_t ccr = 0;
        uint32_t d0 = 0, d1 = 0;
    };
    // Division costs a flat 136, overflow included, and division by zero adds the 34 of exception
    // entry. A register shift takes its count modulo 64: 67 becomes 3 and costs 4 + 2 * 3 + 2 =
    // 12, while 64 becomes 0 and costs 6.
    const Row rows[] = {
        {"opcode fetch (NOP)", {0x4E71}, 4},
        {"16-bit immediate", {0x303C, 0x1234}, 8},
        {"byte immediate", {0x103C, 0x0012}, 8},
        {"absolute short", {0x3038, 0x2000}, 12},
        {"d16(An)", {0x3028, 0x0004}, 12},
        {"Bcc.W taken", {0x6700, 0x0010}, 10, Z},
        {"Bcc.W not taken", {0x6700, 0x0010}, 8},
        {"BSR.W", {0x6100, 0x0010}, 8},
        {"DBcc", {0x51C8, 0x0010}, 8},
        {"LINK", {0x4E56, 0xFFF8}, 8},
        {"MOVEM register mask (to memory, one long)", {0x48D0, 0x0001}, 16},
        {"STOP operand", {0x4E72, 0x2700}, 8},
        {"static bit number (BTST on Dn)", {0x0800, 0x0003}, 10},
        {"MOVEP displacement and transfers", {0x0108, 0x0002}, 16},
        {"32-bit immediate", {0x203C, 0x1234, 0x5678}, 12},
        {"absolute long", {0x3039, 0x0000, 0x2000}, 16},
        {"brief extension word", {0x3030, 0x0000}, 14},
        {"brief extension word, PC relative", {0x303B, 0x0000}, 14},
        {"predecrement, word", {0x3020}, 10},
        {"predecrement, both operands (ADDX.W -(A1),-(A0))", {0xD149}, 4 + 2 + 4 + 2 + 4 + 4},
        {"data read of a byte", {0x1010}, 8},
        {"data write of a word", {0x3080}, 8},
        {"data read of a long", {0x2010}, 12},
        {"data write of a long", {0x2080}, 12},
        {"read-modify-write (ADDQ.L to memory)", {0x5290}, 4 + 8 + 8},
        {"CLR reads its memory operand", {0x4250}, 4 + 4 + 4},
        {"Scc on a register costs nothing more", {0x50C0}, 4},
        {"Scc on memory writes only", {0x50D0}, 8},
        {"MOVE does not read its destination", {0x3081}, 8},
        {"exception entry (TRAP)", {0x4E43}, 4 + 34},
        {"MULU", {0xC0C1}, 4 + 50},
        {"MULS from memory", {0xC1D0}, 4 + 4 + 50},
        {"DIVU", {0x80C1}, 4 + 136, 0, 100, 7},
        {"DIVU overflow", {0x80C1}, 4 + 136, 0, 0x10000, 1},
        {"DIVU by zero", {0x80C1}, 4 + 136 + 34, 0, 5, 0},
        {"ADDA", {0xD0C1}, 8},
        {"SUBA.L", {0x91C1}, 8},
        {"CMPA from memory", {0xB1D0}, 4 + 8 + 4},
        {"BTST on a data register", {0x0300}, 6},
        {"BSET on memory (read and write)", {0x03D0}, 12},
        {"shift by immediate 8 (count field 0)", {0xE188}, 4 + 18},
        {"shift by immediate 1", {0xE388}, 4 + 4},
        {"shift by register, count modulo 64", {0xE3A8}, 4 + 2 * 3 + 2, 0, 0, 67},
        {"shift by register count 0", {0xE3A8}, 4 + 2, 0, 0, 64},
        {"memory shift", {0xE3D0}, 4 + 4 + 4},
        {"Bcc.S taken", {0x6702}, 6, Z},
        {"Bcc.S not taken", {0x6702}, 4},
        {"BRA.S", {0x6002}, 6},
        {"BSR.S", {0x6102}, 4},
        {"MOVEM memory to registers", {0x4CD0, 0x0003}, 4 + 4 + 8 + 8 + 4},
        {"MOVEM.W memory to registers, postincrement", {0x4C98, 0x0001}, 4 + 4 + 4 + 4},
        {"MOVEM to -(An) has no predecrement charge", {0x48E0, 0x8000}, 4 + 4 + 8},
        {"JSR: stack traffic free", {0x4E90}, 4},
        {"RTS", {0x4E75}, 4},
        {"RTE", {0x4E73}, 4},
        {"PEA", {0x4850}, 4},
        {"UNLK", {0x4E5E}, 4},
        {"EXG, SWAP, EXT, MOVEQ", {0xC141}, 4},
        {"ADDQ to an address register", {0x5288}, 4},
        {"LEA absolute long", {0x41F9, 0x0000, 0x2000}, 12},
        {"register to register", {0xD081}, 4},
    };
    for (const Row& row : rows) {
        Rig r;
        r.code(row.code);
        // The address registers point into RAM, so memory operands do not go through the I/O
        // handlers.
        r.cpu.a[0] = r.cpu.a[1] = 0x2000;
        r.cpu.a[6] = 0x2100;
        r.cpu.a[7] = 0x6000;
        r.cpu.d[0] = row.d0;
        r.cpu.d[1] = row.d1;
        r.cpu.set_ccr(uint8_t(row.ccr));
        EXPECT_EQ(r.step(), row.cycles) << row.event;
    }
}

TEST(Cycles, StoppedStepCountsFour) {
    Rig r;
    // Setting the flag directly avoids the cost of a STOP instruction, leaving only the idle
    // charge to measure.
    r.cpu.stopped = true;
    EXPECT_EQ(r.step(), 4);
}

}  // namespace
