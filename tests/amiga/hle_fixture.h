#pragma once
// A machine whose operating-system emulation is booted without a disk: the program area and the
// free RAM are set up by hand, so tests can place structures and 68000 code where they like.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "amiga/hle.h"
#include "amiga/machine.h"
#include "tests/amiga/support/machine_kit.h"

namespace hle_test {

// Where the tests put their program, their structures and where free RAM begins.
constexpr uint32_t kCode = 0x20008;
constexpr uint32_t kData = 0x30000;
constexpr uint32_t kFreeStart = 0x40000;
// A return address that the log lines must show (the caller's JSR into the jump table).
constexpr uint32_t kCaller = 0x0204A6;
constexpr uint32_t kCallerStack = 0x1FF00;

// Library vector offsets used by the tests.
enum Lvo : int {
    kDisable = 120, kEnable = 126, kForbid = 132, kPermit = 138, kSetSR = 144, kSuperState = 150,
    kSetIntVector = 162, kAddIntServer = 168, kRemIntServer = 174, kCause = 180,
    kAllocMem = 198, kAllocAbs = 204, kFreeMem = 210, kAvailMem = 216,
    kInsert = 234, kAddHead = 240, kAddTail = 246, kRemove = 252, kRemHead = 258, kRemTail = 264,
    kEnqueue = 270, kFindName = 276, kFindTask = 294, kSetTaskPri = 300, kSetSignal = 306,
    kWait = 318, kSignal = 324, kAllocSignal = 330, kFreeSignal = 336,
    kPutMsg = 366, kGetMsg = 372, kReplyMsg = 378, kWaitPort = 384, kFindPort = 390,
    kOldOpenLibrary = 408, kOpenDevice = 444, kCloseDevice = 450, kDoIO = 456, kSendIO = 462,
    kCheckIO = 468, kWaitIO = 474, kAbortIO = 480, kOpenResource = 498, kGetCC = 528,
    kTypeOfMem = 534, kOpenLibrary = 552, kCopyMem = 624, kCopyMemQuick = 630,
};

class Booted : public ::testing::Test {
protected:
    amiga::Machine m;
    amiga::Hle& hle = *m.hle;

    void SetUp() override {
        m.free_list.clear();
        m.free_list[kFreeStart] = amiga::Machine::kRamSize - kFreeStart;
        m.ram_top = kFreeStart;
        hle.boot(kCode, (kCode - 4) / 4);
        // Direct calls look as if made from kCaller, on a stack below the program's own, so the
        // program's return into the exit trap stays in place.
        m.cpu.a[7] = kCallerStack;
        m.write32(kCallerStack, kCaller);
    }
    // Back to the stack a started program sees, for tests that run one.
    void program_stack() { m.cpu.a[7] = 0x1FFE8; }

    uint32_t r32(uint32_t a) { return m.read32(a); }
    uint16_t r16(uint32_t a) { return m.read16(a); }
    uint8_t r8(uint32_t a) { return m.read8(a); }
    void w32(uint32_t a, uint32_t v) { m.write32(a, v); }
    void w16(uint32_t a, uint16_t v) { m.write16(a, v); }
    void w8(uint32_t a, uint8_t v) { m.write8(a, v); }

    void put_words(uint32_t addr, std::initializer_list<uint16_t> words) { kit::put_words(m, addr, words); }
    void put_str(uint32_t addr, const std::string& s) {
        for (size_t i = 0; i <= s.size(); ++i) m.write8(addr + uint32_t(i), i < s.size() ? uint8_t(s[i]) : 0);
    }

    // An exec call as the trap hook makes it; the registers are whatever the test has set.
    void exec(int offset) { hle.call(amiga::Hle::kExec, offset); }

    // A message port in emulated memory that signals the game's task on `sigbit`.
    void make_port(uint32_t port, int sigbit, uint32_t task = 0, uint8_t flags = 0) {
        for (uint32_t i = 0; i < 34; ++i) w8(port + i, 0);
        w8(port + 8, 4);  // NT_MSGPORT
        w8(port + 14, flags);
        w8(port + 15, uint8_t(sigbit));
        w32(port + 16, task ? task : hle.process);
        hle.new_list(port + 20);
    }
    // Messages on a port, first to last, following the links.
    std::vector<uint32_t> port_msgs(uint32_t port) {
        std::vector<uint32_t> out;
        uint32_t n = r32(port + 20);
        for (int guard = 0; guard < 100 && r32(n) != 0; ++guard) {
            out.push_back(n);
            n = r32(n);
        }
        return out;
    }
    // An IO request of `size` bytes for a device base, with a reply port.
    void make_req(uint32_t req, uint32_t device_base, uint16_t cmd, uint32_t reply_port, uint32_t size = 48) {
        for (uint32_t i = 0; i < size; ++i) w8(req + i, 0);
        w32(req + 14, reply_port);
        w32(req + 20, device_base);
        w16(req + 28, cmd);
    }
};

}  // namespace hle_test
