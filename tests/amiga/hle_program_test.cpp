// Small 68000 programs that reach the OS emulation only through the real jump tables (the long
// at 4, JSR into the library's negative offsets), run by the machine's own run loop.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/fixtures/hle_fixture.h"
#include "tests/fixtures/os_asm.h"

namespace {

using amiga::Hle;
using namespace hle_test;
using namespace amiga::custom;

constexpr uint32_t kPort = 0x30100;

class Program : public Booted {
protected:
    void SetUp() override {
        if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as not installed (binutils-m68k-linux-gnu)";
        Booted::SetUp();
        program_stack();
    }
    // The program, in assembler source with the kit's names, at kCode.
    void load(const std::string& source) { kit::load_asm(m, kCode, source); }
    // The run loop until the program returns into the exit trap; its D0 is the exit code.
    int run() { return m.run(); }
};

TEST_F(Program, DoIoOfOneSecondReturnsAfterExactly15720Lines) {
    load(R"(
start:  movea.l 4.w,a6
        lea     tname(pc),a0
        moveq   #0,d0
        lea     0x30200,a1
        moveq   #0,d1
        jsr     _LVOOpenDevice(a6)              | OpenDevice("timer.device", 0, req, 0)
        move.l  d0,0x30000
        lea     0x30200,a1
        move.w  #kTrAddRequest,kIoCommand(a1)
        move.l  #1,kTvSecs(a1)                  | one second
        clr.l   kTvMicro(a1)
        jsr     _LVODoIO(a6)
        move.l  d0,0x30004
        rts
tname:  .asciz  "timer.device"
)");
    make_port(kPort, 20);
    make_req(0x30200, 0, 0, kPort, 40);
    w32(0x30000, 0xFFFFFFFF);
    w32(0x30004, 0xFFFFFFFF);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(m.line_count, 15720u);
    EXPECT_EQ(r32(0x30000), 0u);  // OpenDevice
    EXPECT_EQ(r32(0x30004), 0u);  // DoIO's io_Error
    EXPECT_EQ(r32(0x30200 + kIoDevice), hle.bases[Hle::kTimer]);
    EXPECT_EQ(r8(0x30200 + kLnType), kNtReplyMsg);
    EXPECT_TRUE(port_msgs(kPort).empty());  // DoIO took it off the port again
    EXPECT_TRUE(hle.timer_reqs.empty());
}

TEST_F(Program, WaitAndWaitPortEndWithTheDeviceCompletions) {
    load(R"(
start:  movea.l 4.w,a6
        moveq   #-1,d0
        jsr     _LVOAllocSignal(a6)             | AllocSignal(-1)
        move.l  d0,0x30000
        lea     0x30100,a0
        move.b  d0,kMpSigBit(a0)                | the port signals on it
        suba.l  a1,a1
        jsr     _LVOFindTask(a6)                | FindTask(0)
        lea     0x30100,a0
        move.l  d0,kMpSigTask(a0)
        lea     0x30200,a1
        jsr     _LVOSendIO(a6)                  | the timer request, 50000 us
        move.l  0x30000,d1
        moveq   #0,d0
        bset    d1,d0
        jsr     _LVOWait(a6)                    | Wait(1 << signal)
        move.l  d0,0x30004
        lea     0x30100,a0
        jsr     _LVOWaitPort(a6)                | the message is there already
        move.l  d0,0x30008
        lea     0x30100,a0
        jsr     _LVOGetMsg(a6)
        move.l  d0,0x3000C
        lea     0x30100,a0
        jsr     _LVOGetMsg(a6)                  | of the empty port
        move.l  d0,0x30010
        lea     0x30300,a1
        jsr     _LVOSendIO(a6)                  | the second request, 20000 us
        lea     0x30100,a0
        jsr     _LVOWaitPort(a6)                | idles until it arrives
        move.l  d0,0x30014
        moveq   #0,d0
        rts
)");
    make_port(kPort, 0);
    make_req(0x30200, hle.bases[Hle::kTimer], kTrAddRequest, kPort, 40);
    w32(0x30200 + kTvMicro, 50000);
    make_req(0x30300, hle.bases[Hle::kTimer], kTrAddRequest, kPort, 40);
    w32(0x30300 + kTvMicro, 20000);
    for (uint32_t a = 0x30000; a < 0x30018; a += 4) w32(a, 0xDEADBEEF);
    EXPECT_EQ(run(), 0);
    struct Row {
        uint32_t addr;
        uint32_t want;
        const char* what;
    };
    const Row rows[] = {
        {0x30000, 31, "AllocSignal"}, {0x30004, 0x80000000, "Wait"},     {0x30008, 0x30200, "first WaitPort"},
        {0x3000C, 0x30200, "GetMsg"}, {0x30010, 0, "GetMsg when empty"}, {0x30014, 0x30300, "second WaitPort"},
    };
    for (const Row& r : rows) EXPECT_EQ(r32(r.addr), r.want) << r.what;
    // 50000 us end at line 786; the second request, made then, at 70000 us: line 1101.
    EXPECT_EQ(m.line_count, 1101u);
    EXPECT_EQ(port_msgs(kPort), std::vector<uint32_t>{0x30300});
    EXPECT_EQ(hle.sig_recvd, 0x80000000u);  // the second reply's signal, not waited for
}

TEST_F(Program, VerticalBlankServerCountsTenFramesAsTen) {
    load(R"(
start:  movea.l 4.w,a6
        lea     0x30100,a1                      | Interrupt structure
        lea     server(pc),a0
        move.l  a0,kIsCode(a1)
        move.l  #0x30000,kIsData(a1)            | the counter
        moveq   #5,d0
        jsr     _LVOAddIntServer(a6)            | INTB_VERTB
loop:   cmpi.l  #10,0x30000
        bne.s   loop
        move.l  0x30000,d0
        rts
server: addq.l  #1,(a1)
        moveq   #0,d0
        rts
)");
    for (uint32_t i = 0; i < 22; ++i) w8(0x30100 + i, 0);
    w32(0x30000, 0);
    EXPECT_EQ(run(), 10);
    EXPECT_EQ(m.frame_count, 10u);
    EXPECT_EQ(m.chip.intena & (kIntEn | kIntVertb), kIntEn | kIntVertb);
    EXPECT_EQ(m.chip.intreq & kIntVertb, 0);
}

TEST_F(Program, KeysFromTheMachineArriveInKeyboardReadsWithQualifiers) {
    load(R"(
start:  movea.l 4.w,a6
        lea     kname(pc),a0
        moveq   #0,d0
        lea     0x30200,a1
        moveq   #0,d1
        jsr     _LVOOpenDevice(a6)              | OpenDevice("keyboard.device")
        lea     0x30200,a1
        move.w  #kKbdReadEvent,kIoCommand(a1)
        move.l  #0x30400,kIoData(a1)
        move.l  #kIeSize,kIoLength(a1)
        jsr     _LVODoIO(a6)                    | idles until a key arrives
        move.l  0x30400+kIeCode,0x30000         | ie_Code and ie_Qualifier
        lea     0x30200,a1
        jsr     _LVODoIO(a6)                    | the next event
        move.l  0x30400+kIeCode,0x30004
        move.l  0x30400+kIeTvSecs,0x30008       | time stamp
        move.l  0x30400+kIeTvMicro,0x3000C
        moveq   #0,d0
        rts
kname:  .asciz  "keyboard.device"
)");
    make_port(kPort, 20);
    make_req(0x30200, 0, 0, kPort, 48);
    kit::RecordingHost host;
    host.on_frame = [this](int n) {
        if (n == 3) {
            m.key_event(0x60, true);  // left shift held, then a key
            m.key_event(0x20, true);
        }
    };
    m.host = &host;
    EXPECT_EQ(run(), 0);
    m.host = nullptr;
    EXPECT_EQ(m.frame_count, 3u);
    EXPECT_EQ(r32(0x30000), 0x00600001u);  // left shift, with its own qualifier
    EXPECT_EQ(r32(0x30004), 0x00200001u);  // the key, shifted
    EXPECT_EQ(r32(0x30008), 0u);           // delivered at the end of frame 3: line 786, 50000 us
    EXPECT_EQ(r32(0x3000C), 50000u);
    EXPECT_TRUE(hle.key_queue.empty());
    EXPECT_TRUE(hle.kbd_reads.empty());
}

// A call to a vector that is not emulated returns with D0 = 0 and the program goes on.
TEST_F(Program, UnimplementedVectorReturnsZeroAndTheProgramGoesOn) {
    load(R"(
start:  movea.l 4.w,a6
        moveq   #-1,d0
        jsr     -6(a6)                          | exec's first vector, not emulated
        addq.l  #7,d0
        rts
)");
    testing::internal::CaptureStderr();
    const int code = run();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 7);
    // The return address is the one after the JSR, 10 bytes into the program.
    char want[64];
    std::snprintf(want, sizeof want, "HLE: unimplemented exec LVO -6 (called from %06x)\n", kCode + 10);
    EXPECT_NE(err.find(want), std::string::npos) << err;
}

}  // namespace
