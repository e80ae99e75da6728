// Small 68000 programs that reach the OS emulation only through the real jump tables (the long
// at 4, JSR into the library's negative offsets), run by the machine's own run loop.
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "tests/fixtures/hle_fixture.h"

namespace {

using amiga::Hle;
using namespace hle_test;

constexpr uint32_t kPort = 0x30100;

class Program : public Booted {
protected:
    void SetUp() override {
        Booted::SetUp();
        program_stack();
    }
    void load(std::initializer_list<uint16_t> words) { put_words(kCode, words); }
    // The run loop until the program returns into the exit trap; its D0 is the exit code.
    int run() { return m.run(); }
};

// start:  movea.l 4.w,a6
//         lea     tname(pc),a0
//         moveq   #0,d0
//         lea     $30200,a1
//         moveq   #0,d1
//         jsr     -444(a6)          ; OpenDevice("timer.device", 0, req, 0)
//         move.l  d0,$30000
//         lea     $30200,a1
//         move.w  #9,28(a1)         ; TR_ADDREQUEST
//         move.l  #1,32(a1)         ; one second
//         clr.l   36(a1)
//         jsr     -456(a6)          ; DoIO
//         move.l  d0,$30004
//         rts
// tname:  dc.b    "timer.device",0
TEST_F(Program, DoIoOfOneSecondReturnsAfterExactly15720Lines) {
    load({0x2C78, 0x0004, 0x41FA, 0x003A, 0x7000, 0x43F9, 0x0003, 0x0200, 0x7200, 0x4EAE,
          0xFE44, 0x23C0, 0x0003, 0x0000, 0x43F9, 0x0003, 0x0200, 0x337C, 0x0009, 0x001C,
          0x237C, 0x0000, 0x0001, 0x0020, 0x42A9, 0x0024, 0x4EAE, 0xFE38, 0x23C0, 0x0003,
          0x0004, 0x4E75, 0x7469, 0x6D65, 0x722E, 0x6465, 0x7669, 0x6365, 0x0000});
    make_port(kPort, 20);
    make_req(0x30200, 0, 0, kPort, 40);
    w32(0x30000, 0xFFFFFFFF);
    w32(0x30004, 0xFFFFFFFF);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(m.line_count, 15720u);
    EXPECT_EQ(r32(0x30000), 0u);  // OpenDevice
    EXPECT_EQ(r32(0x30004), 0u);  // DoIO's io_Error
    EXPECT_EQ(r32(0x30200 + 20), hle.bases[Hle::kTimer]);
    EXPECT_EQ(r8(0x30200 + 8), 7);
    EXPECT_TRUE(port_msgs(kPort).empty());  // DoIO took it off the port again
    EXPECT_TRUE(hle.timer_reqs.empty());
}

// start:  movea.l 4.w,a6
//         moveq   #-1,d0
//         jsr     -330(a6)          ; AllocSignal(-1)
//         move.l  d0,$30000
//         lea     $30100,a0
//         move.b  d0,15(a0)         ; the port signals on it
//         suba.l  a1,a1
//         jsr     -294(a6)          ; FindTask(0)
//         lea     $30100,a0
//         move.l  d0,16(a0)
//         lea     $30200,a1
//         jsr     -462(a6)          ; SendIO(timer request, 50000 us)
//         move.l  $30000,d1
//         moveq   #0,d0
//         bset    d1,d0
//         jsr     -318(a6)          ; Wait(1 << signal)
//         move.l  d0,$30004
//         lea     $30100,a0
//         jsr     -384(a6)          ; WaitPort: the message is there already
//         move.l  d0,$30008
//         lea     $30100,a0
//         jsr     -372(a6)          ; GetMsg
//         move.l  d0,$3000C
//         lea     $30100,a0
//         jsr     -372(a6)          ; GetMsg of the empty port
//         move.l  d0,$30010
//         lea     $30300,a1
//         jsr     -462(a6)          ; SendIO(second request, 20000 us)
//         lea     $30100,a0
//         jsr     -384(a6)          ; WaitPort idles until it arrives
//         move.l  d0,$30014
//         moveq   #0,d0
//         rts
TEST_F(Program, WaitAndWaitPortEndWithTheDeviceCompletions) {
    load({0x2C78, 0x0004, 0x70FF, 0x4EAE, 0xFEB6, 0x23C0, 0x0003, 0x0000, 0x41F9, 0x0003,
          0x0100, 0x1140, 0x000F, 0x93C9, 0x4EAE, 0xFEDA, 0x41F9, 0x0003, 0x0100, 0x2140,
          0x0010, 0x43F9, 0x0003, 0x0200, 0x4EAE, 0xFE32, 0x2239, 0x0003, 0x0000, 0x7000,
          0x03C0, 0x4EAE, 0xFEC2, 0x23C0, 0x0003, 0x0004, 0x41F9, 0x0003, 0x0100, 0x4EAE,
          0xFE80, 0x23C0, 0x0003, 0x0008, 0x41F9, 0x0003, 0x0100, 0x4EAE, 0xFE8C, 0x23C0,
          0x0003, 0x000C, 0x41F9, 0x0003, 0x0100, 0x4EAE, 0xFE8C, 0x23C0, 0x0003, 0x0010,
          0x43F9, 0x0003, 0x0300, 0x4EAE, 0xFE32, 0x41F9, 0x0003, 0x0100, 0x4EAE, 0xFE80,
          0x23C0, 0x0003, 0x0014, 0x7000, 0x4E75});
    make_port(kPort, 0);
    make_req(0x30200, hle.bases[Hle::kTimer], 9, kPort, 40);
    w32(0x30200 + 36, 50000);
    make_req(0x30300, hle.bases[Hle::kTimer], 9, kPort, 40);
    w32(0x30300 + 36, 20000);
    for (uint32_t a = 0x30000; a < 0x30018; a += 4) w32(a, 0xDEADBEEF);
    EXPECT_EQ(run(), 0);
    struct Row {
        uint32_t addr;
        uint32_t want;
        const char* what;
    };
    const Row rows[] = {
        {0x30000, 31, "AllocSignal"},        {0x30004, 0x80000000, "Wait"},
        {0x30008, 0x30200, "first WaitPort"}, {0x3000C, 0x30200, "GetMsg"},
        {0x30010, 0, "GetMsg when empty"},   {0x30014, 0x30300, "second WaitPort"},
    };
    for (const Row& r : rows) EXPECT_EQ(r32(r.addr), r.want) << r.what;
    // 50000 us end at line 786; the second request, made then, at 70000 us: line 1101.
    EXPECT_EQ(m.line_count, 1101u);
    EXPECT_EQ(port_msgs(kPort), std::vector<uint32_t>{0x30300});
    EXPECT_EQ(hle.sig_recvd, 0x80000000u);  // the second reply's signal, not waited for
}

// start:  movea.l 4.w,a6
//         lea     $30100,a1         ; Interrupt structure
//         lea     server(pc),a0
//         move.l  a0,18(a1)         ; is_Code
//         move.l  #$30000,14(a1)    ; is_Data: the counter
//         moveq   #5,d0
//         jsr     -168(a6)          ; AddIntServer(INTB_VERTB)
// loop:   cmpi.l  #10,$30000
//         bne.s   loop
//         move.l  $30000,d0
//         rts
// server: addq.l  #1,(a1)
//         moveq   #0,d0
//         rts
TEST_F(Program, VerticalBlankServerCountsTenFramesAsTen) {
    load({0x2C78, 0x0004, 0x43F9, 0x0003, 0x0100, 0x41FA, 0x0028, 0x2348, 0x0012, 0x237C,
          0x0003, 0x0000, 0x000E, 0x7005, 0x4EAE, 0xFF58, 0x0CB9, 0x0000, 0x000A, 0x0003,
          0x0000, 0x66F4, 0x2039, 0x0003, 0x0000, 0x4E75, 0x5291, 0x7000, 0x4E75});
    for (uint32_t i = 0; i < 22; ++i) w8(0x30100 + i, 0);
    w32(0x30000, 0);
    EXPECT_EQ(run(), 10);
    EXPECT_EQ(m.frame_count, 10u);
    EXPECT_EQ(m.chip.intena & 0x4020, 0x4020);
    EXPECT_EQ(m.chip.intreq & 0x20, 0);
}

// start:  movea.l 4.w,a6
//         lea     kname(pc),a0
//         moveq   #0,d0
//         lea     $30200,a1
//         moveq   #0,d1
//         jsr     -444(a6)          ; OpenDevice("keyboard.device")
//         lea     $30200,a1
//         move.w  #9,28(a1)         ; KBD_READEVENT
//         move.l  #$30400,40(a1)    ; io_Data
//         move.l  #22,36(a1)
//         jsr     -456(a6)          ; DoIO: idles until a key arrives
//         move.l  $30406,$30000     ; ie_Code and ie_Qualifier
//         lea     $30200,a1
//         jsr     -456(a6)          ; DoIO: the next event
//         move.l  $30406,$30004
//         move.l  $3040E,$30008     ; time stamp
//         move.l  $30412,$3000C
//         moveq   #0,d0
//         rts
// kname:  dc.b    "keyboard.device",0
TEST_F(Program, KeysFromTheMachineArriveInKeyboardReadsWithQualifiers) {
    load({0x2C78, 0x0004, 0x41FA, 0x0066, 0x7000, 0x43F9, 0x0003, 0x0200, 0x7200, 0x4EAE,
          0xFE44, 0x43F9, 0x0003, 0x0200, 0x337C, 0x0009, 0x001C, 0x237C, 0x0003, 0x0400,
          0x0028, 0x237C, 0x0000, 0x0016, 0x0024, 0x4EAE, 0xFE38, 0x23F9, 0x0003, 0x0406,
          0x0003, 0x0000, 0x43F9, 0x0003, 0x0200, 0x4EAE, 0xFE38, 0x23F9, 0x0003, 0x0406,
          0x0003, 0x0004, 0x23F9, 0x0003, 0x040E, 0x0003, 0x0008, 0x23F9, 0x0003, 0x0412,
          0x0003, 0x000C, 0x7000, 0x4E75, 0x6B65, 0x7962, 0x6F61, 0x7264, 0x2E64, 0x6576,
          0x6963, 0x6500});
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
// start:  movea.l 4.w,a6
//         moveq   #-1,d0
//         jsr     -6(a6)            ; exec's first vector
//         addq.l  #7,d0
//         rts
TEST_F(Program, UnimplementedVectorReturnsZeroAndTheProgramGoesOn) {
    load({0x2C78, 0x0004, 0x70FF, 0x4EAE, 0xFFFA, 0x5E80, 0x4E75});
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
