// Operating-system emulation core: low-memory layout, library blocks, boot and call dispatch.
#include "amiga/hle.h"

#include <cstring>

#include "amiga/custom.h"
#include "amiga/machine.h"

namespace amiga {

namespace {

const char* lib_name(int index) {
    static const char* const names[Hle::kLibCount] = {
        "exec",         "dos",          "graphics",        "intuition",       "input.device",
        "keyboard.device", "timer.device", "gameport.device", "audio.device", "resource",
    };
    if (index < 0 || index >= Hle::kLibCount) return "?";
    return names[index];
}

// Calls that wait for something; under deterministic timing each lets one line pass first so the
// game's polling loops advance time.
bool is_waiting_call(int lib, int offset) {
    switch (lib) {
        case Hle::kExec:
            return offset == 318 || offset == 372 || offset == 384 || offset == 456 || offset == 468 ||
                   offset == 474;
        case Hle::kGraphics:
            return offset == 270 || offset == 402;
        case Hle::kDos:
            return offset == 198;
        default:
            return false;
    }
}

void write_name(Machine& m, uint32_t addr, const char* text, uint32_t room) {
    for (uint32_t i = 0; text[i] && i < room; ++i) m.write8(addr + i, uint8_t(text[i]));
}

}  // namespace

void clear_ram(Machine& m, uint32_t addr, uint64_t len) {
    addr &= m68k::Bus::kAddrMask;
    if (addr >= m.ram_size) return;
    if (len > m.ram_size - addr) len = m.ram_size - addr;
    std::memset(m.ram + addr, 0, size_t(len));
}

Hle::Hle(Machine& m) : machine(m) {}

uint32_t Hle::low_alloc(uint32_t len) {
    const uint32_t p = (low_next + 3) & ~3u;
    low_next = p + len;
    if (low_next > kLowEnd) machine.log("low memory exhausted\n");
    clear_ram(machine, p, len);
    return p;
}

uint32_t Hle::make_library(int index, const char* name, int entries, uint32_t pos_size) {
    const uint32_t neg = 6u * uint32_t(entries);
    const uint32_t base = low_alloc(neg + pos_size + 64) + neg;
    for (int i = 1; i <= entries; ++i) {
        const uint32_t slot = base - 6u * uint32_t(i);
        machine.write16(slot, uint16_t(0xA000 | (index & 0xF) << 8 | (i & 0xFF)));
        machine.write16(slot + 2, 0x4E75);  // RTS
        machine.write16(slot + 4, 0x4E71);  // NOP
    }
    const uint32_t name_addr = base + pos_size;
    write_name(machine, name_addr, name, 63);
    machine.write8(base + 8, index >= kInput && index <= kAudio ? 3 : 9);  // ln_Type: device or library
    machine.write32(base + 10, name_addr);                                 // ln_Name
    machine.write16(base + 16, uint16_t(neg));                             // lib_NegSize
    machine.write16(base + 18, uint16_t(pos_size));                        // lib_PosSize
    machine.write16(base + 20, 34);                                        // lib_Version
    machine.write16(base + 22, 5);                                         // lib_Revision
    machine.write32(base + 24, name_addr);                                 // lib_IdString
    if (index >= 0 && index < kLibCount) bases[index] = base;
    return base;
}

void Hle::boot(uint32_t entry, uint32_t seglist) {
    Machine& m = machine;
    return_stub = low_alloc(4);
    m.write16(return_stub, 0xAF00);
    exit_stub = low_alloc(4);
    m.write16(exit_stub, 0xAF01);

    const uint32_t exec_base = make_library(kExec, "exec.library", 130, 640);
    m.write32(4, exec_base);
    m.write8(exec_base + 530, 60);  // VBlankFrequency
    m.write8(exec_base + 531, 60);  // PowerSupplyFrequency
    m.write16(exec_base + 296, 0);  // AttnFlags: a plain 68000

    make_library(kDos, "dos.library", 40, 64);

    const uint32_t gfx_base = make_library(kGraphics, "graphics.library", 110, 512);
    m.write32(gfx_base + 42, custom::kCiaAPra);     // cia
    m.write32(gfx_base + 46, custom::kCustomBase);  // blitter
    m.write16(gfx_base + 206, 1);        // DisplayFlags: NTSC
    m.write16(gfx_base + 212, custom::kLastLine);  // MaxDisplayRow
    m.write16(gfx_base + 214, 455);      // MaxDisplayColumn
    m.write16(gfx_base + 216, 200);      // NormalDisplayRows
    m.write16(gfx_base + 218, 640);      // NormalDisplayColumns
    m.write16(gfx_base + 232, 63);       // MicrosPerLine

    make_library(kIntuition, "intuition.library", 70, 96);
    make_library(kInput, "input.device", 8, 64);
    make_library(kKeyboard, "keyboard.device", 8, 64);
    make_library(kTimer, "timer.device", 12, 64);
    make_library(kGameport, "gameport.device", 8, 64);
    make_library(kAudio, "audio.device", 8, 64);
    make_library(kResource, "generic.resource", 8, 64);

    static const char kProgram[] = "Torvane Skylance";
    process = low_alloc(256);
    const uint32_t proc_name = low_alloc(32);
    write_name(m, proc_name, kProgram, 31);
    m.write8(process + 8, 13);  // ln_Type: NT_PROCESS
    m.write32(process + 10, proc_name);
    m.write8(process + 15, 2);  // tc_State: TS_RUN
    m.write32(process + 18, sig_alloc);
    m.write32(process + 58, 0x10000);  // tc_SPLower
    m.write32(process + 62, 0x1FFF0);  // tc_SPUpper
    const uint32_t port = process + 92;  // pr_MsgPort
    m.write8(port + 8, 4);               // NT_MSGPORT
    m.write8(port + 15, 8);              // mp_SigBit
    m.write32(port + 16, process);       // mp_SigTask
    new_list(port + 20);
    m.write32(process + 128, seglist);  // pr_SegList
    m.write32(process + 132, 0xFFF0);   // pr_StackSize
    m.write32(process + 152, 0);        // pr_CurrentDir

    cli = low_alloc(64);
    const uint32_t cmd_name = low_alloc(40);
    m.write8(cmd_name, uint8_t(sizeof kProgram - 1));
    write_name(m, cmd_name + 1, kProgram, 39);
    m.write32(cli + 16, cmd_name >> 2);  // cli_CommandName (BSTR)
    m.write32(cli + 60, seglist);        // cli_Module
    m.write32(process + 172, cli >> 2);  // pr_CLI (BPTR)
    m.write32(exec_base + 276, process); // ThisTask

    input_task = low_alloc(96);
    const uint32_t task_name = low_alloc(16);
    write_name(m, task_name, "input.device", 15);
    m.write8(input_task + 8, 1);  // NT_TASK
    m.write8(input_task + 9, 20);
    m.write32(input_task + 10, task_name);

    const uint32_t cmdline = low_alloc(4);
    m.write8(cmdline, 0x0A);

    // Enter the program as a CLI command: user mode, the stack size above the return address.
    m68k::Cpu& c = m.cpu;
    c.s = 0;
    c.alt_sp = 0xF000;
    c.a[7] = 0x1FFEC;
    m.write32(c.a[7], 0xFFF0);
    c.a[7] = 0x1FFE8;
    m.write32(c.a[7], exit_stub);
    c.d[0] = 1;
    c.a[0] = cmdline;
    c.ipl = 0;
    c.pc = entry;
}

int Hle::lib_for_device(uint32_t device_base) const {
    for (int i = kInput; i <= kAudio; ++i)
        if (bases[i] != 0 && bases[i] == device_base) return i;
    return -1;
}

void Hle::unknown(int lib, int offset) {
    machine.log("HLE: unimplemented %s LVO -%d (called from %06x)\n", lib_name(lib), offset,
                machine.read32(machine.cpu.a[7]) & m68k::Bus::kAddrMask);
    machine.cpu.d[0] = 0;
}

void Hle::device(int lib, int offset) {
    if (offset == 30) begin_io(machine.cpu.a[1]);
    else if (offset == 36) abort_io(machine.cpu.a[1]);
    else unknown(lib, offset);
}

bool Hle::take_resume(uint32_t pc, uint64_t& value) {
    const bool resuming = resume_pc != 0 && resume_pc == (pc & m68k::Bus::kAddrMask);
    value = resuming ? resume_value : 0;
    resume_pc = 0;
    resume_value = 0;
    return resuming;
}

void Hle::call(int lib, int offset) {
    Machine& m = machine;
    const bool waits = is_waiting_call(lib, offset);
    uint64_t resumed = 0;
    const bool resuming = take_resume(m.cpu.op_pc, resumed);
    // A wait the game's own code enters outside every nested call can be restarted from its
    // trap; a state saved inside it re-enters it there.
    Machine::WaitScope scope(m, waits && !m.nested() ? m.cpu.op_pc & m68k::Bus::kAddrMask : 0, resumed);
    // The re-entered wait already had its first line.
    if (m.det_timing && waits && !resuming) m.idle_lines(1);
    if (machine.verbose && !(lib == kGraphics && (offset == 228 || offset == 402)))
        machine.log("[hle] %s -%d from %06x\n", lib_name(lib), offset,
                    machine.read32(machine.cpu.a[7]) & m68k::Bus::kAddrMask);
    switch (lib) {
        case kExec: exec(offset); break;
        case kDos: dos(offset); break;
        case kGraphics: gfx(offset); break;
        case kIntuition: intuition(offset); break;
        case kResource: resource(offset); break;
        default: device(lib, offset); break;
    }
}

}  // namespace amiga
