#pragma once
// The emulated 24-bit address space: a flat big-endian RAM array plus virtual I/O handlers
// for everything outside it. RAM accesses stay inline; only chip and unmapped addresses
// reach the handlers.
#include <cstdint>

namespace m68k {

class Bus {
public:
    // RAM bytes, indexed by the 24-bit address, big-endian data.
    uint8_t* ram = nullptr;
    // Number of RAM bytes.
    uint32_t ram_size = 0;

    virtual ~Bus() = default;
    // I/O handlers: receive addresses already masked to 24 bits.
    virtual uint8_t io_read8(uint32_t address) = 0;
    virtual uint16_t io_read16(uint32_t address) = 0;
    virtual void io_write8(uint32_t address, uint8_t value) = 0;
    virtual void io_write16(uint32_t address, uint16_t value) = 0;
    // Never called; kept for the interface's shape.
    virtual void ram_written(uint32_t /*address*/) {}

    static constexpr uint32_t kAddrMask = 0xFFFFFF;

    uint8_t read8(uint32_t address) {
        const uint32_t m = address & kAddrMask;
        if (m < ram_size) return ram[m];
        return io_read8(m);
    }
    uint16_t read16(uint32_t address) {
        const uint32_t m = address & kAddrMask;
        if (m + 1 < ram_size) return uint16_t(ram[m] << 8 | ram[m + 1]);
        return io_read16(m);
    }
    // Two 16-bit halves, each routed on its own (a long straddling the end of RAM splits).
    uint32_t read32(uint32_t address) {
        const uint32_t m = address & kAddrMask;
        if (m + 3 < ram_size)
            return uint32_t(ram[m]) << 24 | uint32_t(ram[m + 1]) << 16 | uint32_t(ram[m + 2]) << 8 | ram[m + 3];
        return uint32_t(read16(m)) << 16 | read16(address + 2);
    }
    void write8(uint32_t address, uint8_t value) {
        const uint32_t m = address & kAddrMask;
        if (m < ram_size) ram[m] = value;
        else io_write8(m, value);
    }
    void write16(uint32_t address, uint16_t value) {
        const uint32_t m = address & kAddrMask;
        if (m + 1 < ram_size) {
            ram[m] = uint8_t(value >> 8);
            ram[m + 1] = uint8_t(value);
        } else {
            io_write16(m, value);
        }
    }
    void write32(uint32_t address, uint32_t value) {
        const uint32_t m = address & kAddrMask;
        if (m + 3 < ram_size) {
            ram[m] = uint8_t(value >> 24);
            ram[m + 1] = uint8_t(value >> 16);
            ram[m + 2] = uint8_t(value >> 8);
            ram[m + 3] = uint8_t(value);
        } else {
            write16(m, uint16_t(value >> 16));
            write16(address + 2, uint16_t(value));
        }
    }
};

}  // namespace m68k
