#pragma once
// The model byte-code routines' register file over the emulated machine: native::Emu with the
// older spellings the handler texts still use (rd16, wr16, flag_n), kept until they move to the
// verbs of native/access.h.
#include <cstdint>

#include "native/emu.h"

namespace native {

struct EmuAccess : Emu {
    uint32_t rd8(uint32_t addr) { return u8(addr); }
    uint32_t rd16(uint32_t addr) { return u16(addr); }
    uint32_t rd32(uint32_t addr) { return u32(addr); }
    void wr8(uint32_t addr, uint32_t v) { w8(addr, v); }
    void wr16(uint32_t addr, uint32_t v) { w16(addr, v); }
    void wr32(uint32_t addr, uint32_t v) { w32(addr, v); }
    uint8_t flag_n() const { return cpu.n; }
    uint8_t flag_z() const { return cpu.z; }
    uint8_t flag_v() const { return cpu.v; }
};

}  // namespace native
