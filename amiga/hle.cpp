// Stand-in operating-system emulation: the trap stubs, the registers a started program sees,
// interrupt delivery to servers and vectors, and the "unimplemented" answer for every library
// call. The libraries and devices replace the answers as they are built.
#include "amiga/hle.h"

#include <utility>

#include "amiga/machine.h"

namespace amiga {

namespace {

const char* lib_name(int lib) {
    static const char* const names[] = {"exec",           "dos",          "graphics",        "intuition",
                                        "input.device",   "keyboard.device", "timer.device", "gameport.device",
                                        "audio.device",   "resource"};
    return lib >= 0 && lib <= 9 ? names[lib] : "?";
}

}  // namespace

Hle::Hle(Machine& m) : machine(m) {}

uint32_t Hle::low_alloc(uint32_t len) {
    const uint32_t p = (low_next + 3) & ~3u;
    low_next = p + len;
    if (low_next > 0xE000) machine.log("low memory exhausted\n");
    for (uint32_t i = 0; i < len; ++i) machine.write8(p + i, 0);
    return p;
}

void Hle::boot(uint32_t entry, uint32_t /*seglist*/) {
    m68k::Cpu& c = machine.cpu;
    return_stub = low_alloc(4);
    machine.write16(return_stub, 0xAF00);
    exit_stub = low_alloc(4);
    machine.write16(exit_stub, 0xAF01);
    const uint32_t command_line = low_alloc(4);
    machine.write8(command_line, 0x0A);

    // A freshly started CLI command: user mode, stack size on the stack, the exit stub as
    // return address, the command line in D0/A0.
    if (c.s) {
        c.s = 0;
        std::swap(c.a[7], c.alt_sp);
    }
    c.alt_sp = 0xF000;
    c.a[7] = 0x1FFEC;
    machine.write32(c.a[7], 0xFFF0);
    c.a[7] = 0x1FFE8;
    machine.write32(c.a[7], exit_stub);
    c.d[0] = 1;
    c.a[0] = command_line;
    c.ipl = 0;
    c.pc = entry;
}

void Hle::call(int lib, int offset) { unknown(lib, offset); }

void Hle::unknown(int lib, int offset) {
    m68k::Cpu& c = machine.cpu;
    machine.log("HLE: unimplemented %s LVO -%d (called from %06x)\n", lib_name(lib), offset,
                machine.read32(c.a[7]) & 0xFFFFFF);
    c.d[0] = 0;
}

void Hle::line_tick(int /*vpos*/) {}

void Hle::frame_tick() {}

void Hle::interrupt(int level) {
    // Interrupt level of each INTREQ bit 0..13.
    static const int lvl[14] = {1, 1, 1, 2, 3, 3, 3, 4, 4, 4, 4, 5, 5, 6};
    if (int_level >= level) return;
    const int32_t old_level = int_level;
    int_level = level;
    const uint16_t pending = machine.chip.intena & machine.chip.intreq;
    for (int i = 0; i < 14; ++i) {
        if (lvl[i] != level || !(pending & (1u << i))) continue;
        uint32_t d[8] = {0, pending, 0, 0, 0, 0, 0, 0};
        uint32_t a[8] = {0xDFF000, 0, 0, 0, 0, 0, bases[0], 0};
        if (int_vectors[i]) {
            a[1] = machine.read32(int_vectors[i] + 14);
            a[5] = machine.read32(int_vectors[i] + 18);
            machine.call68k(a[5], d, a);
            continue;
        }
        machine.chip.intreq &= uint16_t(~(1u << i));
        // A copy: a server may add or remove servers while the chain runs.
        const std::vector<uint32_t> chain = servers[i];
        for (uint32_t is : chain) {
            a[1] = machine.read32(is + 14);
            a[5] = machine.read32(is + 18);
            machine.call68k(a[5], d, a);
            if (!machine.last_z) break;
        }
    }
    int_level = old_level;
}

bool Hle::interrupts_disabled() const { return disable_count > 0 || machine.cpu.ipl > 2; }

void Hle::key_event(uint8_t /*raw_key*/, bool /*down*/) {}

void Hle::joy_fire(bool /*down*/) {}

}  // namespace amiga
