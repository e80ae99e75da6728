// Devices and input events: keyboard, gameport, input, timer and audio requests, the key and
// fire queues, and the potgo resource.
#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "amiga/custom.h"
#include "amiga/lvo.h"
#include "tests/fixtures/hle_fixture.h"

namespace {

using amiga::Hle;
using namespace hle_test;

class Devices : public Booted {
protected:
    const uint32_t port = kData + 0x400;
    void SetUp() override {
        Booted::SetUp();
        make_port(port, 20);
    }
    // A read request k with its own 22-byte event buffer.
    uint32_t req(int k) { return kData + 0x500 + 0x40 * uint32_t(k); }
    uint32_t buf(int k) { return kData + 0x900 + 0x20 * uint32_t(k); }
    uint32_t send(int k, int dev, uint16_t cmd, uint32_t length = 22) {
        make_req(req(k), hle.bases[dev], cmd, port);
        w32(req(k) + 36, length);
        w32(req(k) + 40, buf(k));
        m.cpu.a[1] = req(k);
        exec(kSendIO);
        return req(k);
    }
    bool done(int k) { return r8(req(k) + 8) == 7; }
};

TEST_F(Devices, KeyEventsCarryTheQualifiersOfTheirMoment) {
    struct Step {
        uint8_t key;
        bool down;
        uint16_t qual_after;
    };
    const Step steps[] = {
        {0x60, true, 0x01}, {0x20, true, 0x01},  {0x63, true, 0x09},  {0x61, true, 0x0B},
        {0x64, true, 0x1B}, {0x65, true, 0x3B},  {0x66, true, 0x7B},  {0x67, true, 0xFB},
        {0x62, true, 0xFB}, {0x60, false, 0xFA}, {0x20, false, 0xFA}, {0x67, false, 0x7A},
    };
    for (const Step& s : steps) m.key_event(s.key, s.down);  // the machine's entry point
    ASSERT_EQ(hle.key_queue.size(), std::size(steps));
    for (size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(hle.key_queue[i].code, steps[i].key) << i;
        EXPECT_EQ(hle.key_queue[i].down, steps[i].down) << i;
        EXPECT_EQ(hle.key_queue[i].qualifiers, steps[i].qual_after) << i;
    }
    EXPECT_EQ(hle.qualifiers, 0x7A);
    // Held now (byte 12 holds keys 0x60-0x67): right shift, caps lock, control, both alts, left Amiga.
    EXPECT_EQ(hle.key_matrix[12], 0x7E);
    EXPECT_EQ(hle.key_matrix[4], 0x00);  // 0x20 released
}

TEST_F(Devices, HighKeyCodesAreQueuedButTouchNothingElse) {
    m.key_event(0x60, true);
    m.key_event(0xE0, true);
    m.key_event(0xE0, false);
    m.key_event(0x80, true);
    EXPECT_EQ(hle.qualifiers, 0x01);
    uint8_t expect[16] = {};
    expect[12] = 0x01;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(hle.key_matrix[i], expect[i]) << i;
    for (int k = 0; k < 4; ++k) send(k, Hle::kKeyboard, 9);
    const uint16_t codes[] = {0x60, 0xE0, 0xE0, 0x80};
    for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(done(k)) << k;
        EXPECT_EQ(r16(buf(k) + 6), codes[k]) << k;
        EXPECT_EQ(r16(buf(k) + 8), 0x01) << k;
    }
}

TEST_F(Devices, QueuesAreCappedAndLaterEventsDropped) {
    for (int i = 0; i < 70; ++i) m.key_event(uint8_t(i), true);
    EXPECT_EQ(hle.key_queue.size(), 64u);
    EXPECT_EQ(hle.key_queue.back().code, 63);
    EXPECT_EQ(hle.key_matrix[8] & 0x3F, 0x3F);  // keys 64..69 still held in the matrix
    for (int i = 0; i < 20; ++i) m.joy_state(false, false, false, false, i % 2 == 0);
    EXPECT_EQ(hle.fire_queue.size(), 16u);
    EXPECT_TRUE(hle.fire_queue.front());
    // Reading some makes room again.
    send(0, Hle::kKeyboard, 9);
    EXPECT_EQ(hle.key_queue.size(), 63u);
    m.key_event(0x45, true);
    EXPECT_EQ(hle.key_queue.size(), 64u);
    EXPECT_EQ(hle.key_queue.back().code, 0x45);
}

TEST_F(Devices, PendingReadIsServedAtTheFrameEnd) {
    send(0, Hle::kKeyboard, 9);
    send(1, Hle::kKeyboard, 9);
    EXPECT_EQ(hle.kbd_reads.size(), 2u);
    m.line_count = 15720 + 1;
    m.key_event(0x60, true);
    m.key_event(0x33, true);
    m.key_event(0x40, true);
    EXPECT_FALSE(done(0));  // nothing before the frame end
    hle.frame_tick();
    ASSERT_TRUE(done(0));
    ASSERT_TRUE(done(1));
    EXPECT_EQ(port_msgs(port), (std::vector<uint32_t>{req(0), req(1)}));
    EXPECT_EQ(hle.key_queue.size(), 1u);  // one request, one event
    // The event as written: 22 bytes of a raw-key InputEvent.
    const uint32_t b = buf(1);
    EXPECT_EQ(r32(b), 0u);
    EXPECT_EQ(r8(b + kIeClass), kIeClassRawKey);
    EXPECT_EQ(r8(b + kIeSubClass), 0);
    EXPECT_EQ(r16(b + kIeCode), 0x33);
    EXPECT_EQ(r16(b + kIeQualifier), 0x01);
    EXPECT_EQ(r32(b + kIeX), 0u);  // x and y
    EXPECT_EQ(r32(b + kIeTvSecs), 1u);
    EXPECT_EQ(r32(b + kIeTvMicro), 63u);
    EXPECT_EQ(r32(req(1) + 32), 22u);
    EXPECT_EQ(r8(req(1) + 31), 0);
    // A release is the code with the up prefix.
    m.key_event(0x33, false);
    send(2, Hle::kKeyboard, 9);
    send(3, Hle::kKeyboard, 9);
    EXPECT_EQ(r16(buf(2) + 6), 0x40);
    EXPECT_EQ(r16(buf(3) + 6), 0xB3);
}

TEST_F(Devices, ReadMatrixCopiesAtMostSixteenBytes) {
    m.key_event(0x00, true);
    m.key_event(0x1F, true);
    m.key_event(0x7F, true);
    for (uint32_t len : {4u, 100u}) {
        for (uint32_t i = 0; i < 32; ++i) w8(buf(0) + i, 0xEE);
        send(0, Hle::kKeyboard, 10, len);
        const uint32_t n = len < 16 ? len : 16;
        EXPECT_TRUE(done(0));
        EXPECT_EQ(r32(req(0) + 32), n);
        EXPECT_EQ(r8(buf(0)), 0x01);
        EXPECT_EQ(r8(buf(0) + 3), 0x80);
        if (n == 16) {
            EXPECT_EQ(r8(buf(0) + 15), 0x80);
        }
        EXPECT_EQ(r8(buf(0) + n), 0xEE) << "byte after the copy, length " << len;
    }
}

TEST_F(Devices, AbortReplaysNothingTwiceAndLeavesTheKeyQueue) {
    send(0, Hle::kKeyboard, 9);
    send(1, Hle::kGameport, 9);
    m.cpu.a[1] = req(0);
    exec(kAbortIO);
    EXPECT_EQ(int8_t(r8(req(0) + 31)), -2);
    EXPECT_TRUE(done(0));
    m.cpu.a[1] = req(1);
    exec(kCloseDevice);
    EXPECT_EQ(int8_t(r8(req(1) + 31)), -2);
    EXPECT_TRUE(hle.kbd_reads.empty());
    EXPECT_TRUE(hle.gameport_reads.empty());
    EXPECT_EQ(port_msgs(port), (std::vector<uint32_t>{req(0), req(1)}));
    m.cpu.a[1] = req(0);
    exec(kAbortIO);
    EXPECT_EQ(port_msgs(port), (std::vector<uint32_t>{req(0), req(1)}));
    // Events that come later wait for the next read.
    m.key_event(0x10, true);
    hle.frame_tick();
    EXPECT_EQ(hle.key_queue.size(), 1u);
}

TEST_F(Devices, GameportControllerTypeAndFireEvents) {
    w8(buf(0), 1);
    send(0, Hle::kGameport, 11);  // GPD_SETCTYPE
    EXPECT_EQ(hle.controller_type, 1);
    w8(buf(1), 0x55);
    send(1, Hle::kGameport, 10);  // GPD_ASKCTYPE
    EXPECT_EQ(r8(buf(1)), 1);
    EXPECT_TRUE(done(0) && done(1));

    send(2, Hle::kGameport, 9);
    send(3, Hle::kGameport, 9);
    m.joy_state(false, false, false, false, true);
    m.joy_state(true, false, false, false, true);  // no fire change: nothing queued
    m.joy_state(false, false, false, false, false);
    EXPECT_EQ(hle.fire_queue.size(), 2u);
    hle.frame_tick();
    ASSERT_TRUE(done(2) && done(3));
    EXPECT_EQ(r8(buf(2) + 4), 2);
    EXPECT_EQ(r16(buf(2) + 6), 0x68);
    EXPECT_EQ(r16(buf(3) + 6), 0xE8);
    EXPECT_EQ(r16(buf(3) + 8), 0);
    EXPECT_EQ(r32(req(3) + 32), 22u);
}

TEST_F(Devices, InputHandlersAreRecordedAndOtherCommandsComplete) {
    const uint32_t h1 = kData + 0x200, h2 = kData + 0x220;
    make_req(req(0), hle.bases[Hle::kInput], 9, port);
    w32(req(0) + 40, h1);
    m.cpu.a[1] = req(0);
    exec(kDoIO);
    w32(req(0) + 40, h2);
    exec(kDoIO);
    w32(req(0) + 40, h1);
    exec(kDoIO);
    w16(req(0) + 28, 10);  // IND_REMHANDLER: the first one only
    exec(kDoIO);
    EXPECT_EQ(hle.input_handlers, (std::vector<uint32_t>{h2, h1}));

    struct Row {
        int dev;
        uint16_t cmd;
    };
    const Row rows[] = {{Hle::kInput, 3},    {Hle::kKeyboard, 5}, {Hle::kTimer, 1},
                        {Hle::kGameport, 2}, {Hle::kAudio, 3},    {Hle::kAudio, 9}};
    for (const Row& r : rows) {
        make_req(req(1), hle.bases[r.dev], r.cmd, port);
        m.cpu.a[1] = req(1);
        exec(kDoIO);
        EXPECT_EQ(m.cpu.d[0], 0u) << r.dev << " " << r.cmd;
        EXPECT_EQ(r8(req(1) + 8), 7);
    }
    m.verbose = true;
    make_req(req(1), hle.bases[Hle::kAudio], 3, port);
    m.cpu.a[1] = req(1);
    testing::internal::CaptureStderr();
    hle.begin_io(req(1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[audio.device] cmd 3\n");
}

TEST_F(Devices, PotgoResource) {
    m.cpu.d[0] = 0xC000;
    hle.call(Hle::kResource, amiga::lvo::potgo::kAllocPotBits);  // grants everything asked for
    EXPECT_EQ(m.cpu.d[0], 0xC000u);
    hle.call(Hle::kResource, amiga::lvo::potgo::kFreePotBits);
    m.chip.potgo = 0x1234;
    m.cpu.d[0] = 0xFFFF;
    m.cpu.d[1] = 0x0F01;
    hle.call(Hle::kResource, amiga::lvo::potgo::kWritePotgo);
    EXPECT_EQ(m.chip.potgo, 0x0F01);
    testing::internal::CaptureStderr();
    hle.call(Hle::kResource, 24);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "HLE: unimplemented resource LVO -24 (called from 0204a6)\n");
    m.cpu.a[1] = kData;
    exec(kOpenResource);
    EXPECT_EQ(m.cpu.d[0], hle.bases[Hle::kResource]);
}

TEST_F(Devices, ARequestSentAgainWhileItWaitsIsPendingOnceForItsNewCommand) {
    // A timer request sent again before it is due waits once, for its new time, and is replied
    // once.
    send(0, Hle::kTimer, 9, 5000000);
    send(0, Hle::kTimer, 9, 0);
    EXPECT_EQ(hle.timer_reqs.size(), 1u);
    m.idle_lines(1);
    EXPECT_TRUE(done(0));
    m.idle_lines(15720 * 5);
    EXPECT_EQ(port_msgs(port), std::vector<uint32_t>{req(0)});
    EXPECT_TRUE(hle.timer_reqs.empty());
    // A read sent again takes one event.
    send(1, Hle::kKeyboard, 9);
    send(1, Hle::kKeyboard, 9);
    EXPECT_EQ(hle.kbd_reads.size(), 1u);
    m.key_event(0x20, true);
    m.key_event(0x21, true);
    hle.frame_tick();
    EXPECT_EQ(port_msgs(port), (std::vector<uint32_t>{req(0), req(1)}));
    EXPECT_EQ(hle.key_queue.size(), 1u);
    // A pending timer request sent again as a read waits for an event alone.
    send(2, Hle::kTimer, 9, 100);
    send(2, Hle::kGameport, 9);
    EXPECT_TRUE(hle.timer_reqs.empty());
    EXPECT_EQ(hle.gameport_reads, std::deque<uint32_t>{req(2)});
    m.idle_lines(10);
    EXPECT_FALSE(done(2));
}

TEST_F(Devices, ADeviceWhoseListIsFullAnswersUnitBusy) {
    // What 8 MiB of RAM holds of a request: an IOStdReq of 48 bytes, a timerequest of 40; of an
    // input handler, an Interrupt of 22. The list holds other requests made by hand.
    auto fill = [](auto& list, size_t n, auto make) {
        list.clear();
        for (uint32_t i = 0; i < n; ++i) list.push_back(make(0x100000 + 2 * i));
    };
    auto address = [](uint32_t a) { return a; };
    struct Row {
        const char* what;
        int dev;
        size_t most;
        std::function<void(Hle&, size_t)> hold;
        std::function<size_t(Hle&)> size;
    };
    const Row rows[] = {
        {"keyboard reads", Hle::kKeyboard, (8u << 20) / 48, [&](Hle& h, size_t n) { fill(h.kbd_reads, n, address); },
         [](Hle& h) { return h.kbd_reads.size(); }},
        {"gameport reads", Hle::kGameport, (8u << 20) / 48,
         [&](Hle& h, size_t n) { fill(h.gameport_reads, n, address); }, [](Hle& h) { return h.gameport_reads.size(); }},
        {"timer requests", Hle::kTimer, (8u << 20) / 40,
         [&](Hle& h, size_t n) { fill(h.timer_reqs, n, [](uint32_t a) {
                                     return Hle::TimerReq{a, 1ull << 40};
                                 }); },
         [](Hle& h) { return h.timer_reqs.size(); }},
        {"input handlers", Hle::kInput, (8u << 20) / 22, [&](Hle& h, size_t n) { fill(h.input_handlers, n, address); },
         [](Hle& h) { return h.input_handlers.size(); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        r.hold(hle, r.most);
        send(0, r.dev, 9, 100);
        EXPECT_TRUE(done(0));
        EXPECT_EQ(int8_t(r8(req(0) + kIoError)), -6);
        EXPECT_EQ(r.size(hle), r.most);
        // With room for one more it is taken: pending, or recorded and replied.
        r.hold(hle, r.most - 1);
        send(1, r.dev, 9, 100);
        EXPECT_EQ(r.size(hle), r.most);
        EXPECT_EQ(done(1), r.dev == Hle::kInput);
        EXPECT_EQ(r8(req(1) + kIoError), 0);
        r.hold(hle, 0);
        hle.rem_head(port + kMpMsgList);
        hle.rem_head(port + kMpMsgList);
    }
}

TEST_F(Devices, AGameportReadSentAgainWhileItWaitsTakesOneFireChangeAndIsRepliedOnce) {
    // Sent twice before any change: it waits once, takes the press alone and is on its port once;
    // the release waits for the next read.
    send(0, Hle::kGameport, 9);
    send(0, Hle::kGameport, 9);
    EXPECT_EQ(hle.gameport_reads, std::deque<uint32_t>{req(0)});
    m.joy_state(false, false, false, false, true);
    m.joy_state(false, false, false, false, false);
    hle.frame_tick();
    EXPECT_EQ(port_msgs(port), std::vector<uint32_t>{req(0)});
    EXPECT_EQ(r16(buf(0) + kIeCode), kIeCodeLButton);
    EXPECT_EQ(hle.fire_queue, std::deque<bool>{false});
    send(1, Hle::kGameport, 9);
    EXPECT_EQ(r16(buf(1) + kIeCode), kIeCodeLButton | kIeCodeUpPrefix);
    EXPECT_EQ(port_msgs(port), (std::vector<uint32_t>{req(0), req(1)}));
}

TEST_F(Devices, APendingRequestSentAgainWhenItsListIsFullWaitsOnceForItsNewCommand) {
    // The list holds other requests made by hand, one short of its bound; the request sent fills
    // it. Sent again it still waits, once, at the end of the list, unanswered: it was pending, so
    // it takes no more room than it held.
    struct Row {
        const char* what;
        int dev;
        size_t most;
        std::function<void(Hle&, size_t)> hold;
        std::function<std::vector<uint32_t>(Hle&)> pending;
    };
    auto addresses = [](const auto& list) { return std::vector<uint32_t>(list.begin(), list.end()); };
    const Row rows[] = {
        {"keyboard reads", Hle::kKeyboard, (8u << 20) / 48,
         [](Hle& h, size_t n) {
             for (uint32_t i = 0; i < n; ++i) h.kbd_reads.push_back(0x100000 + 2 * i);
         },
         [&](Hle& h) { return addresses(h.kbd_reads); }},
        {"gameport reads", Hle::kGameport, (8u << 20) / 48,
         [](Hle& h, size_t n) {
             for (uint32_t i = 0; i < n; ++i) h.gameport_reads.push_back(0x100000 + 2 * i);
         },
         [&](Hle& h) { return addresses(h.gameport_reads); }},
        {"timer requests", Hle::kTimer, (8u << 20) / 40,
         [](Hle& h, size_t n) {
             for (uint32_t i = 0; i < n; ++i) h.timer_reqs.push_back({0x100000 + 2 * i, 1ull << 40});
         },
         [](Hle& h) {
             std::vector<uint32_t> out;
             for (const Hle::TimerReq& t : h.timer_reqs) out.push_back(t.req);
             return out;
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        r.hold(hle, r.most - 1);
        send(0, r.dev, 9, 100);
        send(0, r.dev, 9, 5000000);
        EXPECT_FALSE(done(0));
        EXPECT_EQ(int(int8_t(r8(req(0) + kIoError))), 0);
        const std::vector<uint32_t> pending = r.pending(hle);
        EXPECT_EQ(pending.size(), r.most);
        EXPECT_EQ(std::count(pending.begin(), pending.end(), req(0)), 1);
        EXPECT_EQ(pending.back(), req(0));
        if (r.dev == Hle::kTimer) {
            // For the time it was sent with last: 5 s from now.
            EXPECT_EQ(hle.timer_reqs.back().deadline, hle.micros() + 5000000);
        }
        EXPECT_TRUE(port_msgs(port).empty());
        hle.kbd_reads.clear();
        hle.gameport_reads.clear();
        hle.timer_reqs.clear();
    }
}

}  // namespace
