// OS emulation core: the low-memory layout built by boot, the jump tables of trap words, the
// registers a started program sees, and call dispatch with its log lines.
#include <string>

#include "amiga/custom.h"
#include "amiga/lvo.h"
#include "tests/fixtures/hle_fixture.h"

namespace {

using amiga::Hle;
using hle_test::Booted;
using hle_test::kCaller;
using hle_test::kCode;
using namespace amiga::lvo::exec;
using namespace amiga::os;

// The jump table lies below the base, six bytes a slot, and the fields of pos_size bytes above it,
// followed by 64 bytes that hold the name. So dos.library is at 0x714 + 640 + 64 + 40 * 6 = 0xAC4,
// and a changed size moves every block after it.
struct LibRow {
    int index;
    const char* name;
    uint32_t base;
    int entries;
    uint32_t pos_size;
    uint8_t type;
};

// Every address follows from the sizes and the order of the blocks before it.
const LibRow kLibs[] = {
    {0, "exec.library", 0x714, 130, 640, 9},     {1, "dos.library", 0xAC4, 40, 64, 9},
    {2, "graphics.library", 0xDD8, 110, 512, 9}, {3, "intuition.library", 0x11BC, 70, 96, 9},
    {4, "input.device", 0x128C, 8, 64, 3},       {5, "keyboard.device", 0x133C, 8, 64, 3},
    {6, "timer.device", 0x1404, 12, 64, 3},      {7, "gameport.device", 0x14B4, 8, 64, 3},
    {8, "audio.device", 0x1564, 8, 64, 3},       {9, "generic.resource", 0x1614, 8, 64, 9},
};

class Core : public Booted {};

// Later blocks are placed behind earlier ones, so one changed size shows up here as a run of wrong
// addresses. The first wrong row is the one to look at. The command name is a BCPL pointer, the
// byte address divided by 4, which is why its string must start on a multiple of 4.
TEST_F(Core, LowMemoryAddressesAreFixed) {
    struct Row {
        const char* what;
        uint32_t got;
        uint32_t want;
    };
    const Row rows[] = {
        {"return stub", hle.return_stub, 0x400},
        {"exit stub", hle.exit_stub, 0x404},
        {"ExecBase at 4", r32(4), 0x714},
        {"process", hle.process, 0x1694},
        {"process name", r32(hle.process + kLnName), 0x1794},
        {"cli", hle.cli, 0x17B4},
        {"command name BSTR", r32(hle.cli + kCliCommandName), 0x17F4 >> 2},
        {"input task", hle.input_task, 0x181C},
        {"input task name", r32(hle.input_task + kLnName), 0x187C},
        {"command line (A0)", m.cpu.a[0], 0x188C},
        {"low_next", hle.low_next, 0x1890},
        {"return trap word", r16(0x400), 0xAF00},
        {"exit trap word", r16(0x404), 0xAF01},
    };
    for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
    for (const LibRow& l : kLibs) EXPECT_EQ(hle.bases[l.index], l.base) << l.name;
}

TEST_F(Core, LibraryBlocksHoldTrapsAndLibraryFields) {
    for (const LibRow& l : kLibs) {
        SCOPED_TRACE(l.name);
        // Slots count from 1, because offset 0 is the base itself. A slot is the trap word, an rts
        // and a nop to fill six bytes. For dos slot 20 that puts 0xA114 at 0xAC4 - 120 = 0xA4C.
        for (int i = 1; i <= l.entries; ++i) {
            const uint32_t slot = l.base - 6 * uint32_t(i);
            ASSERT_EQ(r16(slot), 0xA000 | l.index << 8 | i) << "slot " << i;
            ASSERT_EQ(r16(slot + 2), 0x4E75) << "slot " << i;
            ASSERT_EQ(r16(slot + 4), 0x4E71) << "slot " << i;
        }
        // The block starts right below the last slot: nothing of an earlier block is there.
        EXPECT_EQ(r8(l.base + kLnType), l.type);
        EXPECT_EQ(r32(l.base + kLnName), l.base + l.pos_size);
        EXPECT_EQ(m.cstr(r32(l.base + kLnName), 256), l.name);
        EXPECT_EQ(r16(l.base + kLibNegSize), 6 * l.entries);
        EXPECT_EQ(r16(l.base + kLibPosSize), l.pos_size);
        EXPECT_EQ(r16(l.base + kLibVersion), 34);
        EXPECT_EQ(r16(l.base + kLibRevision), 5);
        // The id string shares the name's address; there is no second text in the block.
        EXPECT_EQ(r32(l.base + kLibIdString), l.base + l.pos_size);
    }
    // Spot checks named by address.
    EXPECT_EQ(r16(0x714 - 6), 0xA001);
    // 780 / 6 = 130 = 0x82, the last slot of exec. It lies at 0x408, directly above the exit stub,
    // so one more entry would move the base and everything behind it.
    EXPECT_EQ(r16(0x714 - 780), 0xA082);
}

// The message list is empty but must still be linked: the head points at the tail field, the tail
// is zero and the tail predecessor points back at the head. Zeros throughout would send a walk of
// the list to address 0. Segment list and CLI are BCPL pointers, divided by 4. The stack size is
// the distance between the bounds, 0x1FFF0 - 0x10000 = 0xFFF0.
TEST_F(Core, ExecGraphicsAndProcessFields) {
    struct Field {
        const char* what;
        uint32_t addr;
        int width;
        uint32_t want;
    };
    const uint32_t eb = 0x714, gb = 0xDD8, pr = hle.process;
    const Field fields[] = {
        {"VBlankFrequency", eb + kEbVBlankFrequency, 1, 60},
        {"PowerSupplyFrequency", eb + kEbPowerSupplyFrequency, 1, 60},
        {"AttnFlags", eb + kEbAttnFlags, 2, 0},
        {"ThisTask", eb + kEbThisTask, 4, 0x1694},
        {"gfx cia", gb + kGbCia, 4, amiga::custom::kCiaAPra},
        {"gfx blitter", gb + kGbBlitter, 4, amiga::custom::kCustomBase},
        {"DisplayFlags", gb + kGbDisplayFlags, 2, 1},
        {"MaxDisplayRow", gb + kGbMaxDisplayRow, 2, 261},
        {"MaxDisplayColumn", gb + kGbMaxDisplayColumn, 2, 455},
        {"NormalDisplayRows", gb + kGbNormalDisplayRows, 2, 200},
        {"NormalDisplayColumns", gb + kGbNormalDisplayColumns, 2, 640},
        {"MicrosPerLine", gb + kGbMicrosPerLine, 2, 63},
        {"process ln_Type", pr + kLnType, 1, kNtProcess},
        {"tc_State", pr + kTcState, 1, kTsRun},
        {"tc_SigAlloc", pr + kTcSigAlloc, 4, 0xFFFF},
        {"tc_SPLower", pr + kTcSpLower, 4, 0x10000},
        {"tc_SPUpper", pr + kTcSpUpper, 4, 0x1FFF0},
        {"port ln_Type", pr + kPrMsgPort + kLnType, 1, kNtMsgPort},
        {"mp_SigBit", pr + kPrMsgPort + kMpSigBit, 1, 8},
        {"mp_SigTask", pr + kPrMsgPort + kMpSigTask, 4, 0x1694},
        {"lh_Head", pr + kPrMsgPort + kMpMsgList + kLhHead, 4, pr + kPrMsgPort + kMpMsgList + kLhTail},
        {"lh_Tail", pr + kPrMsgPort + kMpMsgList + kLhTail, 4, 0},
        {"lh_TailPred", pr + kPrMsgPort + kMpMsgList + kLhTailPred, 4, pr + kPrMsgPort + kMpMsgList},
        {"pr_SegList", pr + kPrSegList, 4, (kCode - 4) / 4},
        {"pr_StackSize", pr + kPrStackSize, 4, 0xFFF0},
        {"pr_CurrentDir", pr + kPrCurrentDir, 4, 0},
        {"pr_CLI", pr + kPrCli, 4, 0x17B4 >> 2},
        {"cli_Module", hle.cli + kCliModule, 4, (kCode - 4) / 4},
        {"command name length", 0x17F4, 1, 16},
        {"input task ln_Type", hle.input_task + kLnType, 1, kNtTask},
        {"input task ln_Pri", hle.input_task + kLnPri, 1, 20},
        {"command line", 0x188C, 1, 0x0A},
        {"stack size above the return", 0x1FFEC, 4, 0xFFF0},
    };
    for (const Field& f : fields) {
        // The width selects the read, so that a byte or word field is compared without the bytes
        // of its neighbours.
        const uint32_t got = f.width == 1 ? r8(f.addr) : f.width == 2 ? r16(f.addr) : r32(f.addr);
        EXPECT_EQ(got, f.want) << f.what;
    }
    EXPECT_EQ(m.cstr(0x1794, 32), "Torvane Skylance");
    // The same text is kept twice, as a zero-terminated task name and as a BCPL string behind a
    // length byte, the 16 checked above.
    EXPECT_EQ(m.bstr(0x17F4 >> 2), "Torvane Skylance");
    EXPECT_EQ(m.cstr(0x187C, 16), "input.device");
}

// The program starts in user mode with the supervisor stack set aside at 0xF000. A7 is 8 below the
// upper bound of 0x1FFF0: the stack size lies in the upper long and the exit stub's address in the
// lower. D0 is the length of the command line at A0, a single newline. Registers that boot has no
// value for keep what they held.
TEST(CoreBoot, RegistersOfAStartedCliProgram) {
    amiga::Machine m;
    m.cpu.d[3] = 0x33333333;
    m.cpu.a[4] = 0x44444444;
    m.hle->boot(0x20008, (0x20008 - 4) / 4);
    const m68k::Cpu& c = m.cpu;
    EXPECT_EQ(c.s, 0);
    EXPECT_EQ(c.alt_sp, 0xF000u);
    EXPECT_EQ(c.a[7], 0x1FFE8u);
    EXPECT_EQ(m.read32(0x1FFE8), 0x404u);  // returns into the exit trap
    EXPECT_EQ(c.d[0], 1u);
    EXPECT_EQ(c.a[0], 0x188Cu);
    EXPECT_EQ(c.ipl, 0);
    EXPECT_EQ(c.pc, 0x20008u);
    EXPECT_EQ(c.d[3], 0x33333333u);  // untouched
    EXPECT_EQ(c.a[4], 0x44444444u);
}

// Rounding happens on the start of a block: after 3 bytes at 0x400 the next free byte is 0x403, so
// the second block starts at 0x404. The 0xEE fill shows how far the clearing goes. A request past
// the limit, here 0xDFF0 + 0x20 = 0xE010, is a warning and not a failure, so the caller still gets
// an address.
TEST(CoreLowAlloc, AlignsClearsAndWarnsPastTheLimit) {
    amiga::Machine m;
    Hle& h = *m.hle;
    for (uint32_t a = 0x400; a < 0x420; ++a) m.write8(a, 0xEE);
    EXPECT_EQ(h.low_alloc(3), 0x400u);
    EXPECT_EQ(h.low_alloc(4), 0x404u);  // 0x403 rounded up
    EXPECT_EQ(m.read32(0x404), 0u);
    EXPECT_EQ(m.read8(0x408), 0xEE);  // only the asked-for bytes are cleared
    h.low_next = 0xDFF0;
    testing::internal::CaptureStderr();
    const uint32_t p = h.low_alloc(0x20);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(p, 0xDFF0u);  // still placed
    EXPECT_EQ(err, "low memory exhausted\n");
}

// The offset is passed as a positive number and logged with its minus sign. A library number
// outside the table, such as 12, is printed as a question mark instead of indexing past the names.
// D0 is the sole result cleared; D1 and A1 come back as they were.
TEST_F(Core, UnimplementedCallsLogAndClearD0) {
    struct Row {
        int lib;
        int offset;
        const char* line;
    };
    const Row rows[] = {
        {Hle::kTimer, 6, "HLE: unimplemented timer.device LVO -6 (called from 0204a6)\n"},
        {Hle::kResource, 30, "HLE: unimplemented resource LVO -30 (called from 0204a6)\n"},
        {Hle::kExec, 6, "HLE: unimplemented exec LVO -6 (called from 0204a6)\n"},
        {Hle::kInput, 42, "HLE: unimplemented input.device LVO -42 (called from 0204a6)\n"},
        {12, 42, "HLE: unimplemented ? LVO -42 (called from 0204a6)\n"},
    };
    for (const Row& r : rows) {
        m.cpu.d[0] = 0x12345678;
        m.cpu.d[1] = 0x11111111;
        m.cpu.a[1] = 0x22222222;
        testing::internal::CaptureStderr();
        hle.call(r.lib, r.offset);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.line);
        EXPECT_EQ(m.cpu.d[0], 0u);
        EXPECT_EQ(m.cpu.d[1], 0x11111111u);
        EXPECT_EQ(m.cpu.a[1], 0x22222222u);
    }
}

TEST_F(Core, VerboseLogsEveryCallButWaitBlitAndWaitBovp) {
    m.verbose = true;
    m.cpu.d[0] = 0;  // Wait(0) returns at once
    testing::internal::CaptureStderr();
    hle.call(Hle::kExec, kWait);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[hle] exec -318 from 0204a6\n");
    for (int offset : {amiga::lvo::graphics::kWaitBlit, amiga::lvo::graphics::kWaitBOVP}) {
        testing::internal::CaptureStderr();
        hle.call(Hle::kGraphics, offset);
        // Only the call line is looked for, so other output from these two calls would not fail
        // the test.
        EXPECT_EQ(testing::internal::GetCapturedStderr().find("[hle]"), std::string::npos) << offset;
    }
}

// Both calls take the request from A1, which is loaded once, so BeginIO has to leave it unchanged.
// AbortIO removes the read from the queue and also replies it, with the error set; without the
// reply a program waiting for the request would wait on.
TEST_F(Core, DeviceVectorsDispatchBeginAndAbortIo) {
    // A keyboard read queued through the device's own BeginIO vector, then taken back by AbortIO.
    const uint32_t req = hle_test::kData, port = hle_test::kData + 0x100;
    make_port(port, 20);
    make_req(req, hle.bases[Hle::kKeyboard], kKbdReadEvent, port);
    m.cpu.a[1] = req;
    hle.call(Hle::kKeyboard, amiga::lvo::device::kBeginIO);
    ASSERT_EQ(hle.kbd_reads.size(), 1u);
    hle.call(Hle::kKeyboard, amiga::lvo::device::kAbortIO);
    EXPECT_TRUE(hle.kbd_reads.empty());
    // The error code is negative and stored in a byte, so it is read back as signed before the
    // comparison.
    EXPECT_EQ(int8_t(r8(req + kIoError)), kIoErrAborted);
    EXPECT_EQ(r8(req + kLnType), kNtReplyMsg);
}

// A device is recognised by its base address. The libraries at 0 to 3 and the resource at 9 have
// bases too, but give -1, as does a null pointer.
TEST_F(Core, LibForDeviceKnowsOnlyTheFiveDevices) {
    for (int i = 0; i < Hle::kLibCount; ++i)
        EXPECT_EQ(hle.lib_for_device(hle.bases[i]), i >= 4 && i <= 8 ? i : -1) << i;
    EXPECT_EQ(hle.lib_for_device(0), -1);
}

// With lines of 2^50 cycles no line ends by itself, so a program that polls GetMsg or CheckIO
// would see time stand still. These calls therefore let one line pass even when they have nothing
// to wait for. PutMsg and GetCC take none, which keeps the line count tied to waiting.
TEST_F(Core, DeterministicTimingLetsOneLinePassBeforeWaitingCalls) {
    m.det_timing = true;
    m.cycles_per_line = int64_t(1) << 50;
    const uint32_t port = hle_test::kData;
    make_port(port, 20);
    struct Row {
        int lib;
        int offset;
        uint64_t lines;
    };
    // Register set-up: D0 = 0 (Wait returns at once), A0 = an empty port, A1 = a replied message.
    w8(hle_test::kData + 0x100 + kLnType, kNtReplyMsg);
    const Row rows[] = {
        {Hle::kExec, kWait, 1},   {Hle::kExec, kGetMsg, 1}, {Hle::kExec, kCheckIO, 1},
        {Hle::kExec, kWaitIO, 1}, {Hle::kExec, kPutMsg, 0},  // does not wait
        {Hle::kExec, kGetCC, 0},
    };
    for (const Row& r : rows) {
        m.cpu.d[0] = 0;
        m.cpu.a[0] = port;
        m.cpu.a[1] = hle_test::kData + 0x100;
        // PutMsg gets a message of its own, because queueing the one at 0x100 would disturb the
        // replied state that CheckIO and WaitIO rely on.
        if (r.offset == kPutMsg) m.cpu.a[1] = hle_test::kData + 0x200;
        const uint64_t before = m.line_count;
        exec(r.offset);
        EXPECT_EQ(m.line_count - before, r.lines) << r.offset;
    }
    // Without deterministic timing the same calls take no line.
    m.det_timing = false;
    m.cycles_per_line = amiga::custom::kCyclesPerLine;
    const uint64_t before = m.line_count;
    m.cpu.d[0] = 0;
    exec(kWait);
    m.cpu.a[0] = port;
    exec(kGetMsg);
    EXPECT_EQ(m.line_count, before);
}

}  // namespace
