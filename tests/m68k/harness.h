#pragma once
// A processor on a 1 MB RAM bus whose I/O handlers answer with fixed patterns and record
// every access, with helpers to place code and data and to run one instruction.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "m68k/cpu.h"
#include "tests/fixtures/flat_bus.h"

namespace m68k_test {

// 1 MB of RAM by default; every access beyond it is recorded in `io`.
struct RecordingBus : fixtures::FlatBus {
    explicit RecordingBus(uint32_t size = 0x100000) : FlatBus(size) {}
};

// Handlers of the exception vectors sit at kHandlers + 4 * vector.
constexpr uint32_t kHandlers = 0x3000;
constexpr uint32_t kCode = 0x1000;

struct Rig {
    RecordingBus bus;
    m68k::Cpu cpu;

    Rig() {
        cpu.bus = &bus;
        cpu.pc = kCode;
        cpu.a[7] = 0x8000;    // supervisor stack
        cpu.alt_sp = 0x7000;  // user stack
        for (uint32_t v = 2; v < 64; ++v) bus.write32(v * 4, kHandlers + 4 * v);
    }
    // Places words at addr (the code address by default).
    void code(const std::vector<uint16_t>& words, uint32_t addr = kCode) {
        for (uint16_t w : words) {
            bus.write16(addr, w);
            addr += 2;
        }
    }
    // Runs one instruction; returns the cycles it was charged.
    int64_t step() {
        const int64_t before = cpu.cycles;
        cpu.step();
        return cpu.cycles - before;
    }
    // Enters user mode: the current supervisor stack becomes the inactive one.
    void user_mode() { cpu.set_sr(uint16_t(cpu.sr() & ~0x2000)); }
    uint8_t r8(uint32_t a) { return bus.read8(a); }
    uint16_t r16(uint32_t a) { return bus.read16(a); }
    uint32_t r32(uint32_t a) { return bus.read32(a); }
    uint16_t ccr() const { return cpu.sr() & 0x1F; }
};

// CCR bits.
constexpr uint16_t X = 0x10, N = 0x08, Z = 0x04, V = 0x02, C = 0x01;

}  // namespace m68k_test
