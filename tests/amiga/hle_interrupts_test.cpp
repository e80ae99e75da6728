// Interrupts and time: servers and vectors run as 68000 calls, Disable/Enable, the OS clock and
// the timer device.
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/fixtures/hle_fixture.h"
#include "tests/fixtures/os_asm.h"

namespace {

using amiga::Hle;
using namespace hle_test;

// Interrupt code. `common` records into the 24-byte slot at A1 (is_Data): the running sequence
// number kept at kData, D1, A0, A6, A5 and INTREQR as the code sees them. `srv_z` returns with Z
// set (the chain goes on), `srv_nz` with Z clear (the chain ends); a vector handler is `common`.
constexpr uint32_t kIntCode = 0x21000;
constexpr uint32_t kCommon = kIntCode, kSrvZ = kIntCode + 0x26, kSrvNz = kIntCode + 0x2C;
const std::initializer_list<uint16_t> kIntCodeWords = {
    0x52B9, 0x0003, 0x0000,          // common: addq.l #1,$30000
    0x22B9, 0x0003, 0x0000,          //         move.l $30000,(a1)
    0x2341, 0x0004,                  //         move.l d1,4(a1)
    0x2348, 0x0008,                  //         move.l a0,8(a1)
    0x234E, 0x000C,                  //         move.l a6,12(a1)
    0x234D, 0x0010,                  //         move.l a5,16(a1)
    0x3379, 0x00DF, 0xF01E, 0x0014,  //         move.w $dff01e,20(a1)   (INTREQR)
    0x4E75,                          //         rts
    0x61D8, 0x7000, 0x4E75,          // srv_z:  bsr.s common; moveq #0,d0; rts
    0x61D2, 0x7001, 0x4E75,          // srv_nz: bsr.s common; moveq #1,d0; rts
};

class Interrupts : public Booted {
protected:
    void SetUp() override {
        Booted::SetUp();
        put_words(kIntCode, kIntCodeWords);
        w32(kData, 0);
    }
    // Interrupt structure k with its record slot.
    uint32_t is(int k) { return kData + 0x100 + 0x20 * uint32_t(k); }
    uint32_t slot(int k) { return kData + 0x400 + 0x20 * uint32_t(k); }
    uint32_t make_is(int k, uint32_t code, int8_t pri) {
        for (uint32_t i = 0; i < 0x20; ++i) w8(is(k) + i, 0), w8(slot(k) + i, 0);
        w8(is(k) + kLnType, 2);  // NT_INTERRUPT
        kit::put_interrupt(m, is(k), code, pri, slot(k));
        return is(k);
    }
    void add_server(int bit, uint32_t interrupt) {
        m.cpu.d[0] = uint32_t(bit);
        m.cpu.a[1] = interrupt;
        exec(kAddIntServer);
    }
    // Order in which slot k's code ran (0: not at all).
    uint32_t ran(int k) { return r32(slot(k)); }
};

TEST(Clock, MicrosFollowRasterLines) {
    struct Row {
        uint64_t lines;
        bool vbl_time;
        uint64_t micros;
    };
    const Row rows[] = {
        {0, false, 0},           {1, false, 63},         {261, false, 16603},    {262, false, 16666},
        {15720, false, 1000000}, {15719, false, 999936}, {1, true, 0},           {261, true, 0},
        {262, true, 16666},      {300, true, 16666},     {523, true, 16666},     {524, true, 33333},
        {786, true, 50000},      {15720, true, 1000000}, {15721, true, 1000000},
    };
    amiga::Machine m;
    for (const Row& r : rows) {
        m.line_count = r.lines;
        m.vbl_time = r.vbl_time;
        EXPECT_EQ(m.hle->micros(), r.micros) << r.lines << (r.vbl_time ? " vbl" : "");
    }
}

TEST_F(Interrupts, ServersRunInPriorityOrderAndZClearEndsTheChain) {
    add_server(5, make_is(0, kSrvZ, 0));
    add_server(5, make_is(1, kSrvNz, 10));
    add_server(5, make_is(2, kSrvZ, 20));
    add_server(5, make_is(3, kSrvZ, -5));
    add_server(5, make_is(4, kSrvZ, 10));  // behind the first of equal priority
    EXPECT_EQ(hle.servers[5], (std::vector<uint32_t>{is(2), is(1), is(4), is(0), is(3)}));

    m.chip.intreq = 0x0020;
    const m68k::Cpu before = m.cpu;
    hle.interrupt(3);
    EXPECT_EQ(ran(2), 1u);
    EXPECT_EQ(ran(1), 2u);
    EXPECT_EQ(ran(4), 0u);  // after the one that returned Z clear
    EXPECT_EQ(ran(0), 0u);
    EXPECT_EQ(ran(3), 0u);
    EXPECT_EQ(hle.int_level, 0);
    // The interrupted program's registers are back.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(m.cpu.d[i], before.d[i]) << i;
        EXPECT_EQ(m.cpu.a[i], before.a[i]) << i;
    }
    EXPECT_EQ(m.cpu.pc, before.pc);
}

TEST_F(Interrupts, QuitUnwindingThroughAServerLeavesNoLevelBlocked) {
    // A server that never returns; the host quits at the next frame end, inside the server.
    kit::RecordingHost host;
    host.on_frame = [](int) { throw amiga::QuitRequested{}; };
    constexpr uint32_t kSpin = kIntCode + 0x40;
    put_words(kSpin, {0x60FE});  // bra.s *
    add_server(5, make_is(0, kSpin, 0));
    m.host = &host;
    m.chip.intreq = 0x0020;
    EXPECT_THROW(hle.interrupt(3), amiga::QuitRequested);
    EXPECT_EQ(hle.int_level, 0);
}

TEST_F(Interrupts, ServerSeesItsRegistersAndAClearedRequest) {
    add_server(5, make_is(0, kSrvZ, 0));
    m.chip.intena = 0x4020 | 0x0040;
    m.chip.intreq = 0x0020 | 0x0040;
    hle.interrupt(3);
    EXPECT_EQ(ran(0), 1u);
    EXPECT_EQ(r32(slot(0) + 4), 0x0060u);  // D1: pending = INTENA & INTREQ
    EXPECT_EQ(r32(slot(0) + 8), amiga::custom::kCustomBase);
    EXPECT_EQ(r32(slot(0) + 12), hle.bases[Hle::kExec]);
    EXPECT_EQ(r32(slot(0) + 16), kSrvZ);
    EXPECT_EQ(r16(slot(0) + 20) & 0x20, 0);  // cleared before the first server ran
    // BLIT is level 3 as well but has no server: its request is cleared all the same.
    EXPECT_EQ(m.chip.intreq, 0u);
}

TEST_F(Interrupts, VectorHandlerLeavesTheRequestToTheGame) {
    add_server(5, make_is(1, kSrvZ, 0));
    m.cpu.d[0] = 5;
    m.cpu.a[1] = make_is(0, kCommon, 0);
    exec(kSetIntVector);
    EXPECT_EQ(m.cpu.d[0], 0u);
    m.chip.intena = 0x4020;
    m.chip.intreq = 0x0020;
    hle.interrupt(3);
    EXPECT_EQ(ran(0), 1u);
    EXPECT_EQ(ran(1), 0u);  // a vector replaces the server chain
    EXPECT_EQ(r16(slot(0) + 20) & 0x20, 0x20);
    EXPECT_EQ(m.chip.intreq, 0x0020);
    // Replacing the vector returns the old one; 0 removes it.
    m.cpu.d[0] = 0x25;  // only the low four bits count
    m.cpu.a[1] = 0;
    exec(kSetIntVector);
    EXPECT_EQ(m.cpu.d[0], is(0));
    EXPECT_EQ(hle.int_vectors[5], 0u);
}

TEST_F(Interrupts, OnlyTheLevelAskedForIsDelivered) {
    add_server(4, make_is(0, kSrvZ, 0));   // COPER, level 3
    add_server(3, make_is(1, kSrvZ, 0));   // PORTS, level 2
    add_server(13, make_is(2, kSrvZ, 0));  // EXTER, level 6
    m.chip.intreq = 0x2018;
    hle.interrupt(2);
    EXPECT_EQ(ran(1), 1u);
    EXPECT_EQ(ran(0), 0u);
    EXPECT_EQ(ran(2), 0u);
    EXPECT_EQ(m.chip.intreq, 0x2010);
    // A level that is already being delivered, or a lower one, does not nest.
    hle.int_level = 6;
    hle.interrupt(6);
    hle.interrupt(3);
    EXPECT_EQ(ran(0), 0u);
    EXPECT_EQ(ran(2), 0u);
    hle.int_level = 0;
    hle.interrupt(6);
    EXPECT_EQ(ran(2), 2u);
}

TEST_F(Interrupts, AddIntServerEnablesTheBitAndRemIntServerRemovesEveryCopy) {
    m.chip.intena = 0;
    add_server(5, make_is(0, kSrvZ, 0));
    EXPECT_EQ(m.chip.intena, 0x4020);
    add_server(5, is(0));
    add_server(5, make_is(1, kSrvZ, 0));
    m.cpu.d[0] = 5;
    m.cpu.a[1] = is(0);
    exec(kRemIntServer);
    EXPECT_EQ(hle.servers[5], std::vector<uint32_t>{is(1)});
    EXPECT_EQ(m.chip.intena, 0x4020);
}

TEST_F(Interrupts, AChainHoldsAsManyServersAsTheRamHoldsInterrupts) {
    // An Interrupt is 22 bytes of the 8 MiB of RAM; the chain holds others made by hand.
    constexpr size_t kMost = (8u << 20) / 22;
    std::vector<uint32_t>& chain = hle.servers[5];
    for (uint32_t i = 0; i < kMost; ++i) chain.push_back(0x100000 + 2 * i);
    m.chip.intena = 0;
    testing::internal::CaptureStderr();
    add_server(5, make_is(0, kSrvZ, 0));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(chain.size(), kMost);
    EXPECT_EQ(std::count(chain.begin(), chain.end(), is(0)), 0);
    EXPECT_EQ(m.chip.intena, 0);
    EXPECT_NE(said.find("not added"), std::string::npos) << said;
    // Another interrupt's chain is not full.
    add_server(4, is(0));
    EXPECT_EQ(hle.servers[4], std::vector<uint32_t>{is(0)});
    // Room for one more: it goes in by its priority.
    chain.pop_back();
    add_server(5, is(0));
    EXPECT_EQ(chain.size(), kMost);
    EXPECT_EQ(chain.back(), is(0));
    EXPECT_EQ(m.chip.intena, 0x4030);
}

TEST_F(Interrupts, EnableDeliversWhatBecamePendingWhileDisabled) {
    add_server(5, make_is(0, kSrvZ, 0));
    exec(kDisable);
    exec(kDisable);
    EXPECT_TRUE(hle.interrupts_disabled());
    m.chip.intreq = 0x0020;
    m.check_interrupts();
    EXPECT_EQ(ran(0), 0u);
    exec(kEnable);
    EXPECT_EQ(ran(0), 0u);  // still one level deep
    exec(kEnable);
    EXPECT_EQ(ran(0), 1u);
    EXPECT_EQ(hle.disable_count, 0);
    // Enable without a Disable still looks for pending interrupts.
    m.chip.intreq = 0x0020;
    exec(kEnable);
    EXPECT_EQ(ran(0), 2u);
    EXPECT_EQ(hle.disable_count, 0);
    // Forbid and Permit only count.
    exec(kForbid);
    EXPECT_EQ(hle.forbid_count, 1);
    exec(kPermit);
    exec(kPermit);
    EXPECT_EQ(hle.forbid_count, 0);
    EXPECT_FALSE(hle.interrupts_disabled());
    m.cpu.ipl = 3;
    EXPECT_TRUE(hle.interrupts_disabled());
}

TEST_F(Interrupts, CauseRunsAtOnceEvenWhenDisabled) {
    exec(kDisable);
    m.cpu.a[1] = make_is(0, kCommon, 0);
    exec(kCause);
    EXPECT_EQ(ran(0), 1u);
    EXPECT_EQ(r32(slot(0) + 8), 0u);  // A0
    EXPECT_EQ(r32(slot(0) + 12), hle.bases[Hle::kExec]);
    EXPECT_EQ(r32(slot(0) + 16), kCommon);
    EXPECT_EQ(m.cpu.a[1], is(0));  // the caller's registers are restored
}

TEST_F(Interrupts, CauseFromCausedCodeStopsAtABoundedDepth) {
    if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as not installed (binutils-m68k-linux-gnu)";
    // The code counts its runs in the long after the Interrupt structure (its is_Data is the
    // structure itself) and causes itself again.
    constexpr uint32_t kCount = 22;
    const uint32_t self = 0x21100;
    kit::load_asm(m, self, R"(
        addq.l  #1,22(a1)
        jsr     _LVOCause(a6)
        rts
)");
    const uint32_t s = make_is(0, self, 0);
    w32(s + kIsData, s);
    w32(s + kCount, 0);
    m.cpu.a[1] = s;
    testing::internal::CaptureStderr();
    exec(kCause);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r32(s + kCount), 64u);
    EXPECT_NE(err.find("nested too deep"), std::string::npos) << err;
    EXPECT_EQ(m.callback_depth, 0);
    EXPECT_EQ(m.cpu.a[1], s);
}

class Timer : public Booted {
protected:
    const uint32_t port = kData + 0x400;
    void SetUp() override {
        Booted::SetUp();
        make_port(port, 20);
    }
    uint32_t add_request(uint32_t req, uint32_t secs, uint32_t micro) {
        make_req(req, hle.bases[Hle::kTimer], 9, port, 40);
        w32(req + kTvSecs, secs);
        w32(req + kTvMicro, micro);
        m.cpu.a[1] = req;
        exec(kSendIO);
        return req;
    }
};

TEST_F(Timer, OneSecondCompletesAfterExactly15720Lines) {
    const uint32_t req = add_request(kData + 0x500, 1, 0);
    m.idle_lines(15719);
    EXPECT_EQ(r8(req + kLnType), kNtMessage);
    EXPECT_TRUE(port_msgs(port).empty());
    m.idle_lines(1);
    EXPECT_EQ(r8(req + kLnType), kNtReplyMsg);
    EXPECT_EQ(r8(req + kIoError), 0);
    EXPECT_EQ(port_msgs(port), std::vector<uint32_t>{req});
    EXPECT_EQ(hle.sig_recvd & (1u << 20), 1u << 20);
    EXPECT_TRUE(hle.timer_reqs.empty());
}

TEST_F(Timer, DueRequestsCompleteAtTheNextLineInTheOrderQueued) {
    m.line_count = 1000;
    const uint32_t a = add_request(kData + 0x500, 0, 0);
    const uint32_t b = add_request(kData + 0x540, 0, 30);  // due within the same line
    const uint32_t c = add_request(kData + 0x580, 0, 64);  // one line later still
    EXPECT_EQ(r8(a + kLnType), kNtMessage);                // not inside the call that queued it
    m.idle_lines(1);
    EXPECT_EQ(port_msgs(port), (std::vector<uint32_t>{a, b}));
    m.idle_lines(1);
    EXPECT_EQ(port_msgs(port), (std::vector<uint32_t>{a, b, c}));
}

TEST_F(Timer, GetSysTimeAndAbort) {
    m.line_count = 15720 * 2 + 262;
    const uint32_t t = kData + 0x600;
    make_req(t, hle.bases[Hle::kTimer], 10, port, 40);
    m.cpu.a[1] = t;
    exec(kDoIO);
    EXPECT_EQ(m.cpu.d[0], 0u);
    EXPECT_EQ(r32(t + kTvSecs), 2u);
    EXPECT_EQ(r32(t + kTvMicro), 16666u);

    const uint32_t req = add_request(kData + 0x500, 5, 0);
    m.cpu.a[1] = req;
    exec(kAbortIO);
    EXPECT_EQ(int8_t(r8(req + kIoError)), kIoErrAborted);
    EXPECT_EQ(port_msgs(port), std::vector<uint32_t>{req});
    EXPECT_TRUE(hle.timer_reqs.empty());
    // A request that is no longer pending is not replied again.
    exec(kAbortIO);
    EXPECT_EQ(port_msgs(port), std::vector<uint32_t>{req});
}

TEST_F(Timer, WaitIoIdlesUntilTheRequestIsDone) {
    const uint32_t req = add_request(kData + 0x500, 0, 100000);
    m.cpu.a[1] = req;
    exec(kWaitIO);
    // 100000 us is reached at line 1572.
    EXPECT_EQ(m.line_count, 1572u);
    EXPECT_EQ(m.cpu.d[0], 0u);
    EXPECT_TRUE(port_msgs(port).empty());
}

// Timer requests sent, sent again, aborted and left to come due in a seeded order, judged against
// a model of the device: a request is pending once, from its last sending, for the time it was
// sent with; every line completes the due ones in the order they were sent; an abort replies a
// pending one with IOERR_ABORTED. The replies on the port and the pending list follow the model.
TEST_F(Timer, SendsAbortsAndLinesInAnyOrderFollowTheModel) {
    struct Pending {
        uint32_t req;
        uint64_t deadline;
    };
    const uint32_t delays[] = {0, 30, 63, 64, 100, 1000, 16666, 100000, 5000000};
    const uint64_t lines_of[] = {1, 1, 2, 10, 300};
    auto micros = [](uint64_t lines) { return lines * 1000000 / 15720; };
    // One run of the device, each seed's steps after the last one's.
    std::vector<Pending> model;
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        for (int step = 0; step < 300; ++step) {
            SCOPED_TRACE(step);
            const uint32_t req = kData + 0x500 + 0x40 * uint32_t(rng() % 8);
            std::vector<std::pair<uint32_t, int8_t>> want;
            auto take = [&](uint32_t r) {
                for (auto it = model.begin(); it != model.end(); ++it) {
                    if (it->req != r) continue;
                    model.erase(it);
                    return true;
                }
                return false;
            };
            switch (rng() % 3) {
            case 0: {
                const uint32_t delay = delays[rng() % std::size(delays)];
                take(req);
                model.push_back({req, micros(m.line_count) + delay});
                add_request(req, delay / 1000000, delay % 1000000);
                break;
            }
            case 1:
                if (take(req)) want.push_back({req, kIoErrAborted});
                m.cpu.a[1] = req;
                exec(kAbortIO);
                break;
            default:
                for (uint64_t n = lines_of[rng() % std::size(lines_of)]; n > 0; --n) {
                    const uint64_t now = micros(m.line_count + 1);
                    for (size_t i = 0; i < model.size();) {
                        if (now < model[i].deadline) {
                            ++i;
                            continue;
                        }
                        want.push_back({model[i].req, 0});
                        model.erase(model.begin() + long(i));
                    }
                    m.idle_lines(1);
                }
                break;
            }
            std::vector<std::pair<uint32_t, int8_t>> got;
            for (uint32_t r = hle.rem_head(port + kMpMsgList); r != 0; r = hle.rem_head(port + kMpMsgList))
                got.push_back({r, int8_t(r8(r + kIoError))});
            ASSERT_EQ(got, want);
            ASSERT_EQ(hle.timer_reqs.size(), model.size());
            for (size_t i = 0; i < model.size(); ++i) {
                ASSERT_EQ(hle.timer_reqs[i].req, model[i].req) << i;
                ASSERT_EQ(hle.timer_reqs[i].deadline, model[i].deadline) << i;
            }
        }
    }
}

TEST_F(Timer, ARequestThatAReplysCodeSendsFallsDueAtItsOwnTime) {
    // A reply runs the game's code where the reply port's list ends on a message over the chip
    // registers: linking the reply after it writes the reply's address into INTENA and INTREQ.
    // The first request's address clears two bits of INTENA no server uses and, its low word
    // having bit 15 set, raises PORTS, whose server sends the second request with no time while
    // a third waits for a second.
    const uint32_t chip_port = kData + 0x600, server = kData + 0x100, first = kData + 0x8008;
    const uint32_t sent = kData + 0x540, later = kData + 0x580;
    make_port(chip_port, 21);
    w32(chip_port + kMpMsgList + kLhTailPred, amiga::custom::kCustomBase + amiga::custom::kIntena);
    put_words(kCode, {
                         0x4EAE, 0xFE32,  // jsr _LVOSendIO(a6)   (a1: is_Data)
                         0x7000,          // moveq #0,d0
                         0x4E75,          // rts
                     });
    kit::put_interrupt(m, server, kCode, 0, sent);
    m.cpu.d[0] = 3;  // PORTS
    m.cpu.a[1] = server;
    exec(kAddIntServer);
    make_req(sent, hle.bases[Hle::kTimer], 9, port, 40);
    m.line_count = 1000;
    add_request(later, 1, 0);
    make_req(first, hle.bases[Hle::kTimer], 9, chip_port, 40);
    m.cpu.a[1] = first;
    exec(kSendIO);
    m.idle_lines(1);
    ASSERT_EQ(r8(first + kLnType), kNtReplyMsg);
    ASSERT_NE(r8(sent + kLnType), 0) << "the server did not send its request";
    // Due at once, it is replied by the next line.
    m.idle_lines(1);
    EXPECT_EQ(port_msgs(port), std::vector<uint32_t>{sent});
    // The third at its own second, 15720 lines after it was sent.
    m.idle_lines(15720 - 3);
    EXPECT_EQ(port_msgs(port), std::vector<uint32_t>{sent});
    m.idle_lines(1);
    EXPECT_EQ(port_msgs(port), (std::vector<uint32_t>{sent, later}));
}

// As many timer requests as a run may hold, made by hand (so the pump looks at them at its next
// line), each replied to the fixture's port. They lie 32 bytes apart, overlapping by their times,
// which are not read again.
class ManyTimers : public Timer {
protected:
    static constexpr uint32_t kFirst = 0x100000, kApart = 32;
    static constexpr size_t kMost = (8u << 20) / 40;
    static uint32_t at(size_t i) { return kFirst + kApart * uint32_t(i); }
    void hold(uint64_t deadline) {
        for (size_t i = 0; i < kMost; ++i) {
            w32(at(i) + kMnReplyPort, port);
            hle.timer_reqs.push_back({at(i), deadline});
        }
        hle.timer_due = 0;
    }
    // The requests replied so far, taken off the port in their order.
    std::vector<uint32_t> replied() {
        std::vector<uint32_t> out;
        for (uint32_t r = hle.rem_head(port + kMpMsgList); r != 0; r = hle.rem_head(port + kMpMsgList))
            out.push_back(r);
        return out;
    }
};

TEST_F(ManyTimers, ALineLooksAtThePendingRequestsOnlyWhenOneMayBeDue) {
    // Due a second on, but for the first ten, due 100 lines on. The pump looks at every pending
    // request at its first line, which knows nothing of them, and at the line where the ten fall
    // due; at no other line of the frame. Looking at every line would be a frame's lines over all.
    m.line_count = 1000;
    hold(hle.micros() + 1000000);
    for (size_t i = 0; i < 10; ++i) hle.timer_reqs[i].deadline = hle.micros() + 100 * 1000000 / 15720;
    m.idle_lines(amiga::Machine::kLinesPerFrame);
    EXPECT_EQ(hle.timer_looks, 2 * kMost);
    std::vector<uint32_t> ten;
    for (size_t i = 0; i < 10; ++i) ten.push_back(at(i));
    EXPECT_EQ(replied(), ten);
    EXPECT_EQ(hle.timer_reqs.size(), kMost - 10);
    // The rest fall due together, a second after they were sent: then once more.
    m.idle_lines(15720 - amiga::Machine::kLinesPerFrame);
    EXPECT_EQ(hle.timer_looks, 3 * kMost - 10);
    EXPECT_EQ(replied().size(), kMost - 10);
    EXPECT_TRUE(hle.timer_reqs.empty());
}

TEST_F(ManyTimers, OneLineCompletesThemAllDueAtOnceInAFractionOfASecond) {
    // Taken out of the list in one pass they take about 7 ms here (60 ms under the sanitizers);
    // taken out one at a time, each moving the rest of the list along, about 5 s.
    hold(0);
    const auto start = std::chrono::steady_clock::now();
    m.idle_lines(1);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(2));
    const std::vector<uint32_t> got = replied();
    ASSERT_EQ(got.size(), kMost);
    for (size_t i = 0; i < kMost; ++i) ASSERT_EQ(got[i], at(i)) << i;
    EXPECT_TRUE(hle.timer_reqs.empty());
}

}  // namespace
