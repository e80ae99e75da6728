#pragma once
// The access layer the model byte-code routines are written over: registers, condition codes,
// 24-bit big-endian memory, calls out of the routine and the few machine services they need.
// The routines are templates on the layer, so one text of each serves the emulated machine
// (EmuAccess, below) and any other memory a model is read from. Every member is inline and the
// machine's layer holds nothing but the processor, so the machine's path costs what direct
// calls of the bus would.
//
//   native::EmuAccess m;            // the emulated machine of native::g_machine
//   m.d(0) = alu68k::put<2>(m.d(0), m.rd16(m.a(2)));
//   m.call(game::polygon_38c0a);    // a JSR sharing the current registers
//
// A layer provides: d(i), a(i) (uint32_t&), set_nzvc(n, z, v, c), rd8/rd16/rd32(addr),
// wr8/wr16/wr32(addr, value), call(addr), [[noreturn]] div_zero(fmt), and pass() for walks
// over model data that may not end.
#include <cstdint>

#include "amiga/machine.h"
#include "native/alu68k.h"
#include "native/native.h"

namespace native {

struct EmuAccess {
    m68k::Cpu& cpu = g_machine->cpu;

    uint32_t& d(int i) { return cpu.d[i]; }
    uint32_t& a(int i) { return cpu.a[i]; }
    // D0..D7 then A0..A7, as MOVEM counts them.
    uint32_t& r(int i) { return i < 8 ? cpu.d[i] : cpu.a[i - 8]; }
    void set_nzvc(uint8_t n, uint8_t z, uint8_t v, uint8_t c) {
        cpu.n = n;
        cpu.z = z;
        cpu.v = v;
        cpu.c = c;
    }
    uint8_t flag_n() const { return cpu.n; }
    uint8_t flag_z() const { return cpu.z; }
    uint8_t flag_v() const { return cpu.v; }

    uint32_t rd8(uint32_t addr) { return g_machine->read8(addr & 0xFFFFFF); }
    uint32_t rd16(uint32_t addr) { return g_machine->read16(addr & 0xFFFFFF); }
    uint32_t rd32(uint32_t addr) { return g_machine->read32(addr & 0xFFFFFF); }
    void wr8(uint32_t addr, uint32_t v) { g_machine->write8(addr & 0xFFFFFF, uint8_t(v)); }
    void wr16(uint32_t addr, uint32_t v) { g_machine->write16(addr & 0xFFFFFF, uint16_t(v)); }
    void wr32(uint32_t addr, uint32_t v) { g_machine->write32(addr & 0xFFFFFF, v); }

    // A routine of the game (or the native registered there), called as a JSR would.
    void call(uint32_t addr) { call_c(addr); }
    [[noreturn]] void div_zero(const char* fmt) { fatal_division(fmt); }

    // One pass of a walk over model data: free for 65,536 passes, then a raster line each, so a
    // cyclic link in the data still lets interrupts and a quit through.
    LongLoop loop;
    void pass() { loop.pass(); }
};

}  // namespace native
