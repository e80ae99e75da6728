#pragma once
// The register file of the emulated machine: the processor and the bus of native::g_machine,
// with the verbs of native/access.h. It holds nothing but references to the machine and its
// processor and the guard of long walks, so a native makes one where it starts and passes it
// down. A reader of another machine's registers and memory (the remastered renderers' hooks)
// names the machine; calls, stops and the walk guard always go through native::g_machine.
//
//   void update_x() {
//       Emu m;
//       m.set_w(0, m.get(g::state_countdown));
//       m.call(g::polygon_38c0c);               // a JSR sharing the current registers
//       const uint32_t d0 = m.call(g::open_stub, {name, 1005});   // C arguments, D0 back
//   }
#include <cstdint>
#include <initializer_list>

#include "amiga/machine.h"
#include "native/access.h"
#include "native/native.h"
#include "native/stops.h"

namespace native {

struct Emu : Verbs<Emu> {
    Emu() : Emu(*g_machine) {}
    explicit Emu(amiga::Machine& m) : mach(m), cpu(m.cpu) {}

    amiga::Machine& mach;
    m68k::Cpu& cpu;

    uint32_t& d(int i) { return cpu.d[i]; }
    uint32_t& a(int i) { return cpu.a[i]; }
    uint8_t& x() { return cpu.x; }
    uint8_t& n() { return cpu.n; }
    uint8_t& z() { return cpu.z; }
    uint8_t& v() { return cpu.v; }
    uint8_t& c() { return cpu.c; }

    uint32_t u8(uint32_t addr) { return mach.read8(addr & 0xFFFFFF); }
    uint32_t u16(uint32_t addr) { return mach.read16(addr & 0xFFFFFF); }
    uint32_t u32(uint32_t addr) { return mach.read32(addr & 0xFFFFFF); }
    void w8(uint32_t addr, uint32_t v) { mach.write8(addr & 0xFFFFFF, uint8_t(v)); }
    void w16(uint32_t addr, uint32_t v) { mach.write16(addr & 0xFFFFFF, uint16_t(v)); }
    void w32(uint32_t addr, uint32_t v) { mach.write32(addr & 0xFFFFFF, v); }

    // A routine of the game (or the native registered there), called as a JSR would: with no
    // arguments it shares the current registers; with arguments they are pushed last first as
    // longs, and D0 comes back.
    uint32_t call(uint32_t addr, std::initializer_list<uint32_t> args = {}) { return call_c(addr, args); }
    [[noreturn]] void div_zero(const char* fmt) { fatal_division(fmt); }

    // One pass of a walk over game data: free for 65,536 passes, then a raster line each, so a
    // cyclic link in the data still lets interrupts and a quit through.
    LongLoop loop;
    void pass() { loop.pass(); }

    // The machine's own services (time, the log, the front end's requests).
    amiga::Machine& machine() { return mach; }
};

static_assert(Access<Emu>);

}  // namespace native
