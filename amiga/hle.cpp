// Operating-system emulation core: low-memory layout, library blocks, boot and call dispatch.
#include "amiga/hle.h"

#include <cstring>

#include "amiga/custom.h"
#include "amiga/lvo.h"
#include "amiga/machine.h"
#include "amiga/os_layout.h"

namespace amiga {

using namespace os;

// Lays out a small AmigaOS in low emulated memory and routes the program's library traps to host
// code. boot carves its blocks with low_alloc, and make_library gives each library a jump table of
// trap words and records its base in bases. When a trap fires, call takes the library index and
// offset, settles whether a saved wait is being re-entered, and hands over to that library's
// handler. Device calls pass through device, which leaves whatever it does not know to unknown.
// lib_for_device matches nothing until boot has filled in the bases.
static_assert(Hle::kRamBytes == Machine::kRamSize, "the lists' bounds follow the RAM the game has");

namespace {

const char* lib_name(int index) {
    static const char* const names[Hle::kLibCount] = {
        "exec",         "dos",
        "graphics",     "intuition",
        "input.device", "keyboard.device",
        "timer.device", "gameport.device",
        "audio.device", "resource",
    };
    // The index comes from a trap word's nibble, which can hold values above the last library.
    if (index < 0 || index >= Hle::kLibCount) return "?";
    return names[index];
}

// Calls that wait for something; under deterministic timing each lets one line pass first so the
// game's polling loops advance time.
bool is_waiting_call(int lib, int offset) {
    switch (lib) {
    case Hle::kExec: {
        using namespace lvo::exec;
        return offset == kWait || offset == kGetMsg || offset == kWaitPort || offset == kDoIO || offset == kCheckIO ||
               offset == kWaitIO;
    }
    case Hle::kGraphics: return offset == lvo::graphics::kWaitTOF || offset == lvo::graphics::kWaitBOVP;
    case Hle::kDos: return offset == lvo::dos::kDelay;
    default: return false;
    }
}

// Writes no ending zero: callers pass a room one short of a freshly cleared block, so the byte
// after the text is already zero.
void write_name(Machine& m, uint32_t addr, const char* text, uint32_t room) {
    for (uint32_t i = 0; text[i] && i < room; ++i) m.write8(addr + i, uint8_t(text[i]));
}

}  // namespace

void clear_ram(Machine& m, uint32_t addr, uint64_t len) {
    addr &= m68k::Bus::kAddrMask;
    if (addr >= m.ram_size) return;
    // With 0x800000 bytes of RAM, addr 0x7FFFF0 and len 0x100 leave 0x10 bytes to clear. Comparing
    // against the remainder avoids an addr + len sum that could overflow.
    if (len > m.ram_size - addr) len = m.ram_size - addr;
    std::memset(m.ram + addr, 0, size_t(len));
}

Hle::Hle(Machine& m) : machine(m) {}

uint32_t Hle::low_alloc(uint32_t len) {
    // Rounds up to a multiple of four, so 0x40D becomes 0x410. The BPTRs and the BSTR made in boot
    // rely on this, as they drop the low two bits.
    const uint32_t p = (low_next + 3) & ~3u;
    low_next = p + len;
    if (low_next > kLowEnd) machine.log("low memory exhausted\n");
    clear_ram(machine, p, len);
    return p;
}

uint32_t Hle::make_library(int index, const char* name, int entries, uint32_t pos_size) {
    const uint32_t neg = 6u * uint32_t(entries);
    // The base sits between the jump table below it and the structure above it, with 64 more bytes
    // for the name. For exec, 130 entries take 780 bytes, so a block at 0x408 has its base at
    // 0x714.
    const uint32_t base = low_alloc(neg + pos_size + 64) + neg;
    for (int i = 1; i <= entries; ++i) {
        const uint32_t slot = base - 6u * uint32_t(i);
        // The word carries the library in its middle nibble and the entry number in its low byte:
        // graphics (2), entry 45 gives 0xA22D at base - 270. An entry number must fit in eight
        // bits.
        machine.write16(slot, uint16_t(0xA000 | (index & 0xF) << 8 | (i & 0xFF)));
        // Once the host has answered the trap, this returns to the game's caller; the NOP below
        // fills the slot to its six bytes.
        machine.write16(slot + 2, 0x4E75);  // RTS
        machine.write16(slot + 4, 0x4E71);  // NOP
    }
    const uint32_t name_addr = base + pos_size;
    write_name(machine, name_addr, name, 63);
    machine.write8(base + kLnType, index >= kInput && index <= kAudio ? kNtDevice : kNtLibrary);
    machine.write32(base + kLnName, name_addr);
    machine.write16(base + kLibNegSize, uint16_t(neg));
    machine.write16(base + kLibPosSize, uint16_t(pos_size));
    machine.write16(base + kLibVersion, 34);
    machine.write16(base + kLibRevision, 5);
    machine.write32(base + kLibIdString, name_addr);
    if (index >= 0 && index < kLibCount) bases[index] = base;
    return base;
}

void Hle::boot(uint32_t entry, uint32_t seglist) {
    Machine& m = machine;
    return_stub = low_alloc(4);
    // Library nibble 15 lies beyond every library index, so the two stub words cannot be mistaken
    // for a jump table entry.
    m.write16(return_stub, 0xAF00);
    exit_stub = low_alloc(4);
    m.write16(exit_stub, 0xAF01);

    const uint32_t exec_base = make_library(kExec, "exec.library", 130, 640);
    // Programs find exec by reading the long word at address 4.
    m.write32(4, exec_base);
    m.write8(exec_base + kEbVBlankFrequency, 60);
    m.write8(exec_base + kEbPowerSupplyFrequency, 60);
    m.write16(exec_base + kEbAttnFlags, 0);  // a plain 68000

    make_library(kDos, "dos.library", 40, 64);

    const uint32_t gfx_base = make_library(kGraphics, "graphics.library", 110, 512);
    m.write32(gfx_base + kGbCia, custom::kCiaAPra);
    m.write32(gfx_base + kGbBlitter, custom::kCustomBase);
    m.write16(gfx_base + kGbDisplayFlags, 1);  // NTSC
    m.write16(gfx_base + kGbMaxDisplayRow, custom::kLastLine);
    m.write16(gfx_base + kGbMaxDisplayColumn, 455);
    m.write16(gfx_base + kGbNormalDisplayRows, 200);
    m.write16(gfx_base + kGbNormalDisplayColumns, 640);
    m.write16(gfx_base + kGbMicrosPerLine, 63);

    make_library(kIntuition, "intuition.library", 70, 96);
    make_library(kInput, "input.device", 8, 64);
    make_library(kKeyboard, "keyboard.device", 8, 64);
    make_library(kTimer, "timer.device", 12, 64);
    make_library(kGameport, "gameport.device", 8, 64);
    make_library(kAudio, "audio.device", 8, 64);
    make_library(kResource, "generic.resource", 8, 64);

    const char* const kProgram = Machine::kExeName;
    process = low_alloc(256);
    const uint32_t proc_name = low_alloc(32);
    write_name(m, proc_name, kProgram, 31);
    m.write8(process + kLnType, kNtProcess);
    m.write32(process + kLnName, proc_name);
    m.write8(process + kTcState, kTsRun);
    m.write32(process + kTcSigAlloc, sig_alloc);
    m.write32(process + kTcSpLower, 0x10000);
    m.write32(process + kTcSpUpper, 0x1FFF0);
    const uint32_t port = process + kPrMsgPort;
    m.write8(port + kLnType, kNtMsgPort);
    // Bit 8 is among the low 16 signals that sig_alloc starts with as taken, so the game is not
    // handed it as a free one.
    m.write8(port + kMpSigBit, 8);
    m.write32(port + kMpSigTask, process);
    new_list(port + kMpMsgList);
    m.write32(process + kPrSegList, seglist);
    m.write32(process + kPrStackSize, 0xFFF0);
    m.write32(process + kPrCurrentDir, 0);

    cli = low_alloc(64);
    const uint32_t cmd_name = low_alloc(40);
    // A BSTR starts with its length byte, and the text follows.
    m.write8(cmd_name, uint8_t(std::strlen(kProgram)));
    write_name(m, cmd_name + 1, kProgram, 39);
    m.write32(cli + kCliCommandName, cmd_name >> 2);  // a BSTR
    m.write32(cli + kCliModule, seglist);
    m.write32(process + kPrCli, cli >> 2);  // a BPTR
    m.write32(exec_base + kEbThisTask, process);

    input_task = low_alloc(96);
    const uint32_t task_name = low_alloc(16);
    write_name(m, task_name, "input.device", 15);
    m.write8(input_task + kLnType, kNtTask);
    m.write8(input_task + kLnPri, 20);
    m.write32(input_task + kLnName, task_name);

    const uint32_t cmdline = low_alloc(4);
    m.write8(cmdline, 0x0A);

    // Enter the program as a CLI command: user mode, the stack size above the return address.
    m68k::Cpu& c = m.cpu;
    c.s = 0;
    // In user mode the alternate stack pointer is the supervisor's. It starts above the low-memory
    // area and grows down, clear of the program's stack, which begins at 0x10000.
    c.alt_sp = 0xF000;
    c.a[7] = 0x1FFEC;
    m.write32(c.a[7], 0xFFF0);
    c.a[7] = 0x1FFE8;
    // A program that ends with a plain RTS lands on the exit trap.
    m.write32(c.a[7], exit_stub);
    // D0 is the length of the argument line in A0: a lone newline, meaning no arguments.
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
    // The trap is reached by a JSR into the jump table, so the top of the stack holds the caller's
    // return address.
    machine.log("HLE: unimplemented %s LVO -%d (called from %06x)\n", lib_name(lib), offset,
                machine.read32(machine.cpu.a[7]) & m68k::Bus::kAddrMask);
    machine.cpu.d[0] = 0;
}

void Hle::device(int lib, int offset) {
    switch (offset) {
    case lvo::device::kBeginIO: begin_io(machine.cpu.a[1]); break;
    case lvo::device::kAbortIO: abort_io(machine.cpu.a[1]); break;
    default: unknown(lib, offset); break;
    }
}

bool Hle::take_resume(uint32_t pc, uint64_t& value) {
    const bool resuming = resume_pc != 0 && resume_pc == (pc & m68k::Bus::kAddrMask);
    value = resuming ? resume_value : 0;
    // Cleared even without a match, so a later call from the same address cannot pick up a stale
    // deadline.
    resume_pc = 0;
    resume_value = 0;
    return resuming;
}

void Hle::call(int lib, int offset) {
    Machine& m = machine;
    const bool waits = is_waiting_call(lib, offset);
    uint64_t resumed = 0;
    // Asked on every call, waiting or not, because the first trap must use up the mark.
    const bool resuming = take_resume(m.cpu.op_pc, resumed);
    // A wait the game's own code enters outside every nested call can be restarted from its
    // trap; a state saved inside it re-enters it there.
    Machine::WaitScope scope(m, waits && !m.nested() ? m.cpu.op_pc & m68k::Bus::kAddrMask : 0, resumed);
    // The re-entered wait already had its first line.
    if (m.det_timing && waits && !resuming) m.idle_lines(1);
    // The frame and blitter waits come too often to log.
    if (machine.verbose &&
        !(lib == kGraphics && (offset == lvo::graphics::kWaitBlit || offset == lvo::graphics::kWaitBOVP)))
        machine.log("[hle] %s -%d from %06x\n", lib_name(lib), offset,
                    machine.read32(machine.cpu.a[7]) & m68k::Bus::kAddrMask);
    switch (lib) {
    case kExec: exec(offset); break;
    case kDos: dos(offset); break;
    case kGraphics: gfx(offset); break;
    case kIntuition: intuition(offset); break;
    case kResource: resource(offset); break;
    // Indexes 4 to 8, the devices, share one handler.
    default: device(lib, offset); break;
    }
}

}  // namespace amiga
