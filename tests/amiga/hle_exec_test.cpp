// exec: lists, memory, tasks, signals, messages, ports and device I/O, called as the trap does.
#include <string>
#include <vector>

#include "tests/fixtures/hle_fixture.h"

namespace {

using amiga::Hle;
using hle_test::kData;
using namespace hle_test;

// Each test loads 68000 registers straight into m.cpu, runs a call through exec(offset), then
// checks registers, emulated memory and the fields of hle. Structures are laid out by hand at
// offsets from kData, so a test must keep its own areas from overlapping.
class Exec : public Booted {
protected:
    const uint32_t list = kData;

    // A node at kData + 0x100 + 0x20 k with a priority and a name.
    uint32_t node(int k, int8_t pri = 0) {
        // Slots are 0x20 apart and start 0x100 past the list header, so node(7) lies at kData +
        // 0x1E0 and nothing built here runs into the header.
        const uint32_t n = kData + 0x100 + 0x20 * uint32_t(k);
        // Fourteen bytes cover both links, the type, the priority and the name pointer. Clearing
        // them gives an unlinked node zero links, which the removal of never_linked relies on.
        for (uint32_t i = 0; i < 14; ++i) w8(n + i, 0);
        w8(n + kLnPri, uint8_t(pri));
        return n;
    }
    // The list's nodes head to tail; checks every back link on the way.
    std::vector<uint32_t> nodes(uint32_t l) {
        std::vector<uint32_t> out;
        // The list header doubles as the node before the first one, so the first back link must
        // hold the address of the list itself.
        uint32_t prev = l, n = r32(l);
        // The end marker is the pseudo node at l + 4, whose successor is zero. The guard stops a
        // circular list after 100 steps, and the tail check below then fails instead of the test
        // hanging.
        for (int guard = 0; guard < 100 && r32(n) != 0; ++guard) {
            EXPECT_EQ(r32(n + kLnPred), prev) << "back link of " << std::hex << n;
            out.push_back(n);
            prev = n;
            n = r32(n);
        }
        EXPECT_EQ(n, l + 4) << "list does not end at its tail";
        EXPECT_EQ(r32(l + kLhTailPred), out.empty() ? l : out.back());
        return out;
    }
};

TEST_F(Exec, ListOperationsKeepLinksConsistent) {
    hle.new_list(list);
    const uint32_t a = node(0), b = node(1), c = node(2), d = node(3);
    // A0 is loaded once and must survive the calls, since the later inserts and the head and tail
    // removals use it without reloading.
    m.cpu.a[0] = list;
    m.cpu.a[1] = b;
    exec(kAddTail);
    m.cpu.a[1] = a;
    exec(kAddHead);
    m.cpu.a[1] = d;
    exec(kAddTail);
    EXPECT_EQ(nodes(list), (std::vector<uint32_t>{a, b, d}));
    // Insert after b, at the head (no predecessor) and after the last node.
    m.cpu.a[1] = c;
    m.cpu.a[2] = b;
    exec(kInsert);
    EXPECT_EQ(nodes(list), (std::vector<uint32_t>{a, b, c, d}));
    const uint32_t e = node(4), f = node(5);
    m.cpu.a[1] = e;
    // A zero predecessor in A2 means insertion at the head.
    m.cpu.a[2] = 0;
    exec(kInsert);
    m.cpu.a[1] = f;
    // Because d is the last node, inserting after it must also move the header's tail predecessor
    // to f, which nodes() verifies.
    m.cpu.a[2] = d;
    exec(kInsert);
    EXPECT_EQ(nodes(list), (std::vector<uint32_t>{e, a, b, c, d, f}));

    m.cpu.a[1] = c;
    exec(kRemove);
    exec(kRemove);  // a second removal changes nothing
    EXPECT_EQ(nodes(list), (std::vector<uint32_t>{e, a, b, d, f}));
    exec(kRemHead);
    EXPECT_EQ(m.cpu.d[0], e);
    exec(kRemTail);
    EXPECT_EQ(m.cpu.d[0], f);
    EXPECT_EQ(nodes(list), (std::vector<uint32_t>{a, b, d}));
    const uint32_t never_linked = node(7);
    m.cpu.a[1] = never_linked;
    exec(kRemove);
    EXPECT_EQ(nodes(list), (std::vector<uint32_t>{a, b, d}));
}

TEST_F(Exec, RemoveFromEmptyListGivesZeroAndLeavesIt) {
    hle.new_list(list);
    for (int off : {int(kRemHead), int(kRemTail)}) {
        m.cpu.a[0] = list;
        // D0 starts as all ones, so the zero checked below has to come from the call.
        m.cpu.d[0] = 0xFFFFFFFF;
        exec(off);
        EXPECT_EQ(m.cpu.d[0], 0u) << off;
        // An empty list has its head pointing at list + 4, a zero tail, and a tail predecessor
        // pointing back at the header.
        EXPECT_EQ(r32(list), list + 4);
        EXPECT_EQ(r32(list + kLhTail), 0u);
        EXPECT_EQ(r32(list + kLhTailPred), list);
    }
    // The same empty case through GetMsg, on the list embedded in a message port.
    const uint32_t port = kData + 0x400;
    make_port(port, 20);
    m.cpu.a[0] = port;
    exec(kGetMsg);
    EXPECT_EQ(m.cpu.d[0], 0u);
    EXPECT_EQ(r32(port + kMpMsgList + kLhHead), port + kMpMsgList + kLhTail);
}

TEST_F(Exec, EnqueueOrdersByPriorityAndKeepsArrivalOrderAmongEquals) {
    hle.new_list(list);
    // Priorities are signed bytes: -3 is stored as 0xFD and would sort ahead of 5 if compared
    // unsigned. The expected order is 127, 5, 5, 0, 0, -3, -128, with the earlier arrival first in
    // each pair.
    const int8_t pris[] = {0, 5, 0, -3, 5, 127, -128};
    std::vector<uint32_t> n;
    for (int k = 0; k < 7; ++k) {
        n.push_back(node(k, pris[k]));
        m.cpu.a[0] = list;
        m.cpu.a[1] = n.back();
        exec(kEnqueue);
    }
    EXPECT_EQ(nodes(list), (std::vector<uint32_t>{n[5], n[1], n[4], n[0], n[2], n[3], n[6]}));
}

TEST_F(Exec, FindNameWalksFromListOrNode) {
    hle.new_list(list);
    const char* names[] = {"alpha", "beta", "gamma", "beta"};
    std::vector<uint32_t> n;
    for (int k = 0; k < 4; ++k) {
        n.push_back(node(k));
        const uint32_t name = kData + 0x800 + 0x10 * uint32_t(k);
        put_str(name, names[k]);
        // Offset 10 in a node is its name pointer.
        w32(n.back() + 10, name);
        hle.add_tail(list, n.back());
    }
    // The search key is a separate copy at another address, so a match has to come from comparing
    // characters, not pointers.
    put_str(kData + 0x900, "beta");
    put_str(kData + 0x910, "Beta");
    m.cpu.a[0] = list;
    m.cpu.a[1] = kData + 0x900;
    exec(kFindName);
    EXPECT_EQ(m.cpu.d[0], n[1]);
    // n[1] is itself called "beta", so getting n[3] proves that the starting node is skipped.
    m.cpu.a[0] = n[1];  // from a node: the search starts at its successor
    exec(kFindName);
    EXPECT_EQ(m.cpu.d[0], n[3]);
    m.cpu.a[0] = list;
    m.cpu.a[1] = kData + 0x910;  // case matters
    exec(kFindName);
    EXPECT_EQ(m.cpu.d[0], 0u);
}

TEST_F(Exec, AllocSignalHandsOutHighBitsThenFails) {
    // D0 = -1 asks for any free signal. Sixteen calls hand out 31 down to 16, which means the low
    // sixteen bits are already taken when the test begins.
    for (int want = 31; want >= 16; --want) {
        m.cpu.d[0] = 0xFFFFFFFF;
        exec(kAllocSignal);
        ASSERT_EQ(int32_t(m.cpu.d[0]), want);
    }
    // As a signed byte 0xFF is again -1, a request for any signal, but all 32 bits are now in use.
    m.cpu.d[0] = 0xFF;
    exec(kAllocSignal);
    EXPECT_EQ(int32_t(m.cpu.d[0]), -1);
    // Freeing 20 makes it the only one left; a specific number already taken fails.
    m.cpu.d[0] = 20;
    exec(kFreeSignal);
    m.cpu.d[0] = 21;
    exec(kAllocSignal);
    EXPECT_EQ(int32_t(m.cpu.d[0]), -1);
    // The bit is made pending by hand while signal 20 is free, so the allocation has something to
    // clear.
    hle.sig_recvd = 1u << 20;
    m.cpu.d[0] = 20;
    exec(kAllocSignal);
    EXPECT_EQ(m.cpu.d[0], 20u);
    EXPECT_EQ(hle.sig_recvd, 0u);  // a fresh signal starts clear
    m.cpu.d[0] = 0x80;             // a negative low byte frees nothing
    exec(kFreeSignal);
    EXPECT_EQ(hle.sig_alloc, 0xFFFFFFFFu);
}

TEST_F(Exec, SignalsAndWaitWithoutIdling) {
    // The line counter serves as the emulated clock; comparing it later shows that no Wait here
    // let time pass.
    const uint64_t lines = m.line_count;
    // Waiting on an empty mask returns 0 at once instead of blocking forever.
    m.cpu.d[0] = 0;
    exec(kWait);
    EXPECT_EQ(m.cpu.d[0], 0u);

    m.cpu.a[1] = hle.input_task;  // another task: dropped
    m.cpu.d[0] = 0x00100000;
    exec(kSignal);
    EXPECT_EQ(hle.sig_recvd, 0u);
    m.cpu.a[1] = hle.process;
    m.cpu.d[0] = 0x00300000;
    exec(kSignal);
    m.cpu.a[1] = 0;  // 0 means the caller
    m.cpu.d[0] = 0x01000000;
    exec(kSignal);
    EXPECT_EQ(hle.sig_recvd, 0x01300000u);

    // Of the two bits waited for only 0x00100000 is pending. Wait returns and clears just that
    // one, so 0x01300000 becomes 0x01200000.
    m.cpu.d[0] = 0x00100000 | 0x00800000;
    exec(kWait);  // already received: no line passes
    EXPECT_EQ(m.cpu.d[0], 0x00100000u);
    EXPECT_EQ(hle.sig_recvd, 0x01200000u);
    EXPECT_EQ(m.line_count, lines);

    // D0 holds the new values and D1 the mask of bits to change: bit 24 is cleared, bits 8 to 11
    // are set, and bit 21 lies outside the mask and stays. That gives 0x00200F00, while D0 returns
    // the old 0x01200000.
    m.cpu.d[0] = 0x00000F00;
    m.cpu.d[1] = 0x01000F00;
    exec(kSetSignal);
    EXPECT_EQ(m.cpu.d[0], 0x01200000u);
    EXPECT_EQ(hle.sig_recvd, 0x00200F00u);
}

TEST_F(Exec, PutMsgSignalsOnlyPortsOfThisTaskThatAskForIt) {
    // In the task column 0 selects the default owner that make_port uses, and 0xFFFFFFFF marks the
    // row whose port has no task at all.
    struct Row {
        const char* what;
        uint32_t task;
        uint8_t flags;
        bool signals;
    };
    const Row rows[] = {
        {"own task, PA_SIGNAL", 0, 0, true}, {"no task, PA_SIGNAL", 0xFFFFFFFF, 0, true},
        {"other task", 0x181C, 0, false},    {"PA_SOFTINT", 0, 1, false},
        {"PA_IGNORE", 0, 2, false},
    };
    int k = 0;
    for (const Row& r : rows) {
        const uint32_t port = kData + 0x1000 + 0x40 * uint32_t(k), msg = kData + 0x2000 + 0x40 * uint32_t(k);
        ++k;
        make_port(port, 21, r.task == 0 ? 0 : r.task, r.flags);
        // Passing 0 to make_port means the default owner, so a truly null task has to be written
        // afterwards.
        if (r.task == 0xFFFFFFFF) w32(port + kMpSigTask, 0);
        hle.sig_recvd = 0;
        m.cpu.a[0] = port;
        m.cpu.a[1] = msg;
        exec(kPutMsg);
        // The message is queued and typed in every row; only the signal depends on the task and
        // the flags.
        EXPECT_EQ(port_msgs(port), std::vector<uint32_t>{msg}) << r.what;
        EXPECT_EQ(r8(msg + kLnType), kNtMessage) << r.what;
        EXPECT_EQ(hle.sig_recvd, r.signals ? 1u << 21 : 0u) << r.what;
    }
}

TEST_F(Exec, ReplyMsgWithAndWithoutReplyPort) {
    const uint32_t port = kData + 0x400, msg = kData + 0x500, lone = kData + 0x600;
    make_port(port, 22);
    // Clearing the header leaves lone with a null reply port, and the zero links let the test see
    // that nothing queued it.
    for (uint32_t i = 0; i < 20; ++i) w8(msg + i, 0), w8(lone + i, 0);
    w32(msg + kMnReplyPort, port);
    m.cpu.a[1] = msg;
    exec(kReplyMsg);
    EXPECT_EQ(port_msgs(port), std::vector<uint32_t>{msg});
    EXPECT_EQ(r8(msg + kLnType), kNtReplyMsg);
    EXPECT_EQ(hle.sig_recvd, 1u << 22);
    // Without a reply port the message is still marked as replied, but it is put on no list.
    m.cpu.a[1] = lone;
    exec(kReplyMsg);
    EXPECT_EQ(r8(lone + kLnType), kNtReplyMsg);
    EXPECT_EQ(r32(lone), 0u);
    EXPECT_EQ(port_msgs(port), std::vector<uint32_t>{msg});
    // GetMsg takes it off; WaitPort of a port holding a message returns it without taking it.
    m.cpu.a[0] = port;
    exec(kWaitPort);
    EXPECT_EQ(m.cpu.d[0], msg);
    EXPECT_EQ(port_msgs(port), std::vector<uint32_t>{msg});
    // A0 still holds the port from WaitPort.
    exec(kGetMsg);
    EXPECT_EQ(m.cpu.d[0], msg);
    EXPECT_TRUE(port_msgs(port).empty());
}

TEST_F(Exec, AllocMemClearsAvailMemReportsTotalOrLargest) {
    // The area is filled with 0xAA so that the zeros checked below must come from the clear flag,
    // 0x10000 in D1.
    for (uint32_t a = kFreeStart; a < kFreeStart + 0x100; ++a) w8(a, 0xAA);
    m.cpu.d[0] = 0;
    m.cpu.d[1] = 0x10002;
    exec(kAllocMem);
    EXPECT_EQ(m.cpu.d[0], 0u);
    m.cpu.d[0] = 100;
    exec(kAllocMem);
    const uint32_t block = m.cpu.d[0];
    // Getting the very start of free memory also shows that the zero-sized request before it
    // consumed nothing.
    EXPECT_EQ(block, kFreeStart);
    for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(r8(block + i), 0) << i;

    // Two free blocks: the total and the largest differ.
    m.free_list.clear();
    // The free list maps a block's address to its size: 0x1000 + 0x3000 gives the total 0x4000,
    // and the larger block alone gives 0x3000.
    m.free_list[0x100000] = 0x1000;
    m.free_list[0x200000] = 0x3000;
    m.cpu.d[1] = 0;
    exec(kAvailMem);
    EXPECT_EQ(m.cpu.d[0], 0x4000u);
    // 0x20000 asks for the largest block instead of the total. D1 keeps it for the empty list
    // below.
    m.cpu.d[1] = 0x20000;
    exec(kAvailMem);
    EXPECT_EQ(m.cpu.d[0], 0x3000u);
    m.free_list.clear();
    exec(kAvailMem);
    EXPECT_EQ(m.cpu.d[0], 0u);

    // With the free list empty AllocAbs returns 0; the FreeMem after it then enters the 16 bytes
    // under their address.
    m.cpu.d[0] = 16;
    m.cpu.a[1] = 0x100000;
    exec(kAllocAbs);
    EXPECT_EQ(m.cpu.d[0], 0u);
    m.cpu.a[1] = 0x100000;
    m.cpu.d[0] = 16;
    exec(kFreeMem);
    EXPECT_EQ(m.free_list.at(0x100000), 16u);
}

TEST_F(Exec, FreeMemOfABlockOutsideRamIsIgnored) {
    m.free_list.clear();
    // This block ends at 0x7FF800, short of every address freed below, so a wrongly accepted block
    // would appear as a second entry.
    m.free_list[0x7FF000] = 0x800;
    struct Row {
        uint32_t addr;
        uint32_t size;
    };
    // The rows cover a block that crosses the end of RAM, one that starts at the end, one in the
    // custom chip registers, and one whose end wraps in 32 bits: 0x7FF900 + 0xFFFFFFF0 is
    // 0x7FF8F0, which looks in range unless the overflow is noticed.
    const Row rows[] = {
        {0x7FFF00, 0x200}, {0x800000, 0x100}, {amiga::custom::kCustomBase, 0x10}, {0x7FF900, 0xFFFFFFF0}};
    for (const Row& r : rows) {
        m.cpu.a[1] = r.addr;
        m.cpu.d[0] = r.size;
        testing::internal::CaptureStderr();
        exec(kFreeMem);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(m.free_list.size(), 1u) << std::hex << r.addr;
    }
    // Nothing handed out later lies past the end of RAM.
    m.cpu.d[0] = 0x1000;
    exec(kAllocMem);
    EXPECT_EQ(m.cpu.d[0], 0u);
    // A block that ends exactly at the end of RAM is fine.
    m.cpu.a[1] = 0x7FFF00;
    m.cpu.d[0] = 0x100;
    exec(kFreeMem);
    // 0x7FFF00 + 0x100 is exactly 0x800000. The block does not touch the one ending at 0x7FF800,
    // so it gets its own entry.
    EXPECT_EQ(m.free_list.count(0x7FFF00), 1u);
}

TEST_F(Exec, CopyMemCopiesUpwardAndStopsAtTheEndOfRam) {
    for (uint32_t i = 0; i < 8; ++i) w8(kData + i, uint8_t(0x10 + i));
    m.cpu.a[0] = kData;
    m.cpu.a[1] = kData + 1;  // overlapping: the first byte runs through
    m.cpu.d[0] = 4;
    exec(kCopyMem);
    // Each copied byte becomes the source of the next, so 0x10 fills offsets 0 to 4 and offset 5
    // keeps its 0x15.
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(r8(kData + i), 0x10) << i;
    EXPECT_EQ(r8(kData + 5), 0x15);

    m.cpu.a[0] = kData + 0x100;
    m.cpu.a[1] = kData + 0x200;
    m.cpu.d[0] = 0;
    w8(kData + 0x100, 0x77);
    exec(kCopyMemQuick);
    EXPECT_EQ(r8(kData + 0x200), 0);

    // A size far past the end of RAM: copying ends at the last RAM byte.
    for (uint32_t i = 0; i < 16; ++i) w8(kData + 0x300 + i, uint8_t(0xC0 + i));
    m.cpu.a[0] = kData + 0x300;
    // Only eight bytes of RAM remain from here, so the copy stops after 0xC0 to 0xC7.
    m.cpu.a[1] = amiga::Machine::kRamSize - 8;
    m.cpu.d[0] = 0xFFFFFFFF;
    exec(kCopyMem);
    EXPECT_EQ(r8(amiga::Machine::kRamSize - 8), 0xC0);
    EXPECT_EQ(r8(amiga::Machine::kRamSize - 1), 0xC7);
    // A source outside RAM copies nothing.
    m.cpu.a[0] = amiga::custom::kCustomBase;
    m.cpu.a[1] = kData + 0x400;
    m.cpu.d[0] = 0x100;
    w8(kData + 0x400, 0x5A);
    exec(kCopyMem);
    EXPECT_EQ(r8(kData + 0x400), 0x5A);
}

TEST_F(Exec, OpenLibraryFindsEveryBaseByName) {
    // index is the position in hle.bases; -1 marks a name that must not be found. "DOS.library" is
    // such a row because the comparison is case-sensitive.
    struct Row {
        const char* name;
        int index;
    };
    const Row rows[] = {{"exec.library", 0}, {"dos.library", 1},      {"graphics.library", 2}, {"intuition.library", 3},
                        {"timer.device", 6}, {"generic.resource", 9}, {"DOS.library", -1},     {"mathffp.library", -1}};
    for (const Row& r : rows)
        for (int off : {int(kOpenLibrary), int(kOldOpenLibrary)}) {
            put_str(kData, r.name);
            m.cpu.a[1] = kData;
            // D0 carries the minimum version for OpenLibrary; OldOpenLibrary takes no version.
            m.cpu.d[0] = 33;
            testing::internal::CaptureStderr();
            exec(off);
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(m.cpu.d[0], r.index < 0 ? 0u : hle.bases[r.index]) << r.name;
            // A successful open must print nothing.
            EXPECT_EQ(err, r.index < 0 ? "OpenLibrary(" + std::string(r.name) + ") failed\n" : "") << r.name;
        }
}

TEST_F(Exec, OpenDeviceFillsTheRequestOrFails) {
    const uint32_t req = kData + 0x100, name = kData;
    put_str(name, "keyboard.device");
    make_req(req, 0, 0, 0, 64);
    // A nonzero error byte is planted so that the zero afterwards has to be written by the open.
    w8(req + kIoError, 0x55);
    m.cpu.a[0] = name;
    m.cpu.a[1] = req;
    m.cpu.d[0] = 3;
    m.cpu.d[1] = 0;
    exec(kOpenDevice);
    EXPECT_EQ(m.cpu.d[0], 0u);
    EXPECT_EQ(r32(req + kIoDevice), hle.bases[Hle::kKeyboard]);
    EXPECT_EQ(r32(req + kIoUnit), 3u);
    EXPECT_EQ(r8(req + kIoError), 0);

    // audio.device grants the first channel mask asked for.
    put_str(name, "audio.device");
    w32(req + kIoaData, kData + 0x80);
    // The request's data pointer leads to a table of channel masks and its length counts them. The
    // one entry, 0x0C, comes back as the unit together with allocation key 1.
    w8(kData + 0x80, 0x0C);
    w32(req + kIoaLength, 1);
    m.cpu.d[0] = 0;
    exec(kOpenDevice);
    EXPECT_EQ(m.cpu.d[0], 0u);
    EXPECT_EQ(r32(req + kIoUnit), 0x0Cu);
    EXPECT_EQ(r16(req + kIoaAllocKey), 1);
    // With a length of zero no mask is asked for, so the unit becomes 0 even though the data
    // pointer still leads to 0x0C.
    w32(req + kIoaLength, 0);
    exec(kOpenDevice);
    EXPECT_EQ(r32(req + kIoUnit), 0u);

    // Libraries and unknown names are not devices.
    for (const char* bad : {"serial.device", "exec.library"}) {
        put_str(name, bad);
        make_req(req, 0, 0, 0, 64);
        testing::internal::CaptureStderr();
        exec(kOpenDevice);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "OpenDevice(" + std::string(bad) + ") failed\n");
        EXPECT_EQ(int32_t(m.cpu.d[0]), -1);
        // The error byte is the same -1 that D0 returns in 32 bits.
        EXPECT_EQ(r8(req + kIoError), 0xFF);
        EXPECT_EQ(r32(req + kIoDevice), 0u);
    }
}

TEST_F(Exec, StatusRegisterAndTaskQueries) {
    m68k::Cpu& c = m.cpu;
    c.s = 0, c.t = 0, c.ipl = 0;
    // X, Z and C are set, which reads as 0x10 + 0x04 + 0x01 = 0x15. The zero mask in D1 makes the
    // first SetSR a pure read.
    c.x = 1, c.n = 0, c.z = 1, c.v = 0, c.c = 1;
    c.d[0] = 0, c.d[1] = 0;
    exec(kSetSR);
    EXPECT_EQ(c.d[0], 0x15u);
    EXPECT_EQ(c.x + c.z + c.c, 3);
    // Only the condition codes of the new value count; S, T and the mask stay.
    c.d[0] = 0xA70A;
    c.d[1] = 0xFFFF;
    exec(kSetSR);
    EXPECT_EQ(c.d[0], 0x15u);
    EXPECT_EQ(c.s, 0);
    EXPECT_EQ(c.t, 0);
    EXPECT_EQ(c.ipl, 0);
    EXPECT_EQ(c.sr(), 0x000A);
    exec(kGetCC);
    EXPECT_EQ(c.d[0], 0x0Au);
    exec(kSuperState);
    EXPECT_EQ(c.d[0], 0xF000u);
    EXPECT_EQ(c.s, 0);
    exec(kTypeOfMem);
    EXPECT_EQ(c.d[0], 3u);

    // A null name asks for the calling task.
    c.a[1] = 0;
    exec(kFindTask);
    EXPECT_EQ(c.d[0], hle.process);
    put_str(kData, "input.device");
    c.a[1] = kData;
    exec(kFindTask);
    EXPECT_EQ(c.d[0], hle.input_task);
    put_str(kData, "trackdisk.device");
    exec(kFindTask);
    EXPECT_EQ(c.d[0], 0u);

    // The old priority 0xFB comes back sign-extended as 0xFFFFFFFB, and the new one is only the
    // low byte of 0x1234.
    w8(hle.process + kLnPri, uint8_t(-5));
    c.a[1] = hle.process;
    c.d[0] = 0x1234;
    exec(kSetTaskPri);
    EXPECT_EQ(c.d[0], 0xFFFFFFFBu);
    EXPECT_EQ(r8(hle.process + kLnPri), 0x34);

    // The buffer still says "trackdisk.device", yet the generic resource base is returned.
    c.a[1] = kData;
    exec(kOpenResource);
    EXPECT_EQ(c.d[0], hle.bases[Hle::kResource]);
    c.d[0] = 1;
    exec(kFindPort);
    EXPECT_EQ(c.d[0], 0u);
}

TEST_F(Exec, SupervisorIsRefusedWithALine) {
    // A5 would hold the routine to run in supervisor mode; the unchanged PC and S bit show that it
    // is not entered.
    m.cpu.a[5] = 0x20100;
    const uint32_t pc = m.cpu.pc;
    testing::internal::CaptureStderr();
    exec(kSupervisor);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Supervisor() called\n");
    EXPECT_EQ(m.cpu.pc, pc);
    EXPECT_EQ(m.cpu.s, 0);
}

TEST_F(Exec, DoIoOfAnImmediateCommandReturnsAtOnceAndUnlinksIt) {
    const uint32_t port = kData + 0x400, req = kData + 0x500;
    make_port(port, 20);
    make_req(req, hle.bases[Hle::kTimer], kTrGetSysTime, port);
    // At 15720 lines per second this is three seconds and one line, and a line lasts 1000000 /
    // 15720 = 63 microseconds, rounded down.
    m.line_count = 15720 * 3 + 1;
    m.cpu.a[1] = req;
    exec(kDoIO);
    EXPECT_EQ(m.cpu.d[0], 0u);
    EXPECT_EQ(r32(req + kTvSecs), 3u);
    EXPECT_EQ(r32(req + kTvMicro), 63u);
    EXPECT_EQ(r8(req + kLnType), kNtReplyMsg);
    EXPECT_EQ(r8(req + kIoFlags) & kIofQuick, 0);  // cleared by the completion
    // DoIO takes the completed request off the reply port itself, so a later GetMsg would not see
    // it.
    EXPECT_TRUE(port_msgs(port).empty());
    EXPECT_EQ(m.line_count, 15720u * 3 + 1);

    m.cpu.a[1] = req;
    exec(kCheckIO);
    EXPECT_EQ(m.cpu.d[0], req);
    // CheckIO goes by the node type: a request marked as replied is returned, one marked as a
    // plain message gives 0.
    w8(req + kLnType, kNtMessage);
    exec(kCheckIO);
    EXPECT_EQ(m.cpu.d[0], 0u);
}

TEST_F(Exec, ErrorsOfDoIoAreSignExtended) {
    const uint32_t port = kData + 0x400, req = kData + 0x500;
    make_port(port, 20);
    make_req(req, 0x123456, 1, port);  // not a device of ours
    m.cpu.a[1] = req;
    testing::internal::CaptureStderr();
    exec(kDoIO);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "BeginIO on unknown device 123456 cmd 1\n");
    // The error is a signed byte in the request, 0xFD, and must reach D0 as 0xFFFFFFFD rather than
    // 0x000000FD.
    EXPECT_EQ(int32_t(m.cpu.d[0]), -3);
    EXPECT_TRUE(port_msgs(port).empty());
}

TEST_F(Exec, RequestWithoutReplyPortIsCompletedWithoutFollowingStaleLinks) {
    // The request was once on a list (its links still point there) and now has no reply port.
    const uint32_t other = kData + 0x300, req = kData + 0x500;
    hle.new_list(other);
    const uint32_t a = kData + 0x600, b = kData + 0x640;
    hle.add_tail(other, a);
    hle.add_tail(other, b);
    make_req(req, hle.bases[Hle::kTimer], 10, 0);
    // Unlinking along these would drop node a from the other list.
    w32(req + kLnSucc, b);  // stale
    w32(req + kLnPred, other);
    // WaitIO then runs on the request DoIO has already completed, with the stale links still in
    // place.
    for (int off : {int(kDoIO), int(kWaitIO)}) {
        m.cpu.a[1] = req;
        exec(off);
        EXPECT_EQ(m.cpu.d[0], 0u);
        EXPECT_EQ(r8(req + kLnType), kNtReplyMsg);
        EXPECT_EQ(r32(other), a) << off;  // the other list is untouched
        EXPECT_EQ(r32(b + kLnPred), a) << off;
    }
}

}  // namespace
