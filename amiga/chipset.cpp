// Custom-chip registers, DMA and interrupt control, the CIA ports and the input entry points.
#include <cstring>

#include "amiga/custom.h"
#include "amiga/hle.h"
#include "amiga/machine.h"

namespace amiga {

using namespace custom;

namespace {

// Set/clear registers: bit 15 chooses between setting and clearing the other bits.
uint16_t set_clear(uint16_t reg, uint16_t value) {
    // Bits that are 0 in value are left alone: from 0x0003, writing 0x8004 gives 0x0007 and
    // writing 0x0001 gives 0x0002.
    if (value & kSetClr) return uint16_t(reg | (value & kSetClrBits));
    return uint16_t(reg & ~value);
}

// DMA pointers are 21-bit even addresses, written as a high and a low word.
void set_high(uint32_t& ptr, uint16_t value) { ptr = (ptr & 0x0000FFFF) | (uint32_t(value & 0x1F) << 16); }
void set_low(uint32_t& ptr, uint16_t value) { ptr = (ptr & 0xFFFF0000) | (value & 0xFFFE); }

bool audio_enabled(uint16_t dmacon, int channel) {
    return (dmacon & kDmaEn) && (dmacon & (unsigned(kDmaAud0) << channel));
}

}  // namespace

Machine::ChipState Machine::initial_chip_state() {
    ChipState s;
    // Zero every byte, reserved ones included: the record is compared and stored raw.
    std::memset(&s, 0, sizeof s);
    s.diwstrt = 0x2C81;
    s.diwstop = 0xF4C1;
    s.ddfstrt = 0x0038;
    s.ddfstop = 0x00D0;
    s.bltafwm = 0xFFFF;
    s.bltalwm = 0xFFFF;
    s.bzero = 1;
    return s;
}

uint8_t Machine::io_read8(uint32_t address) {
    const uint32_t page = address & kPageMask;
    if (page == kCustomBase) {
        const uint16_t r = custom_read(address & kRegMask);
        return (address & 1) ? uint8_t(r) : uint8_t(r >> 8);
    }
    if (page == kCiaAPage) {
        // CIA A answers on odd addresses only, and address bits 8 to 11 choose its register.
        if (!(address & 1)) return 0;
        if (((address >> 8) & 0xF) == 0) {
            // Buttons are active low: a pressed one clears its bit, and the other bits read as 1.
            uint8_t pra = 0xFF;
            if (mouse_left) pra &= uint8_t(~kCiaAMouseLeft);
            if (joy_fire) pra &= uint8_t(~kCiaAJoyFire);
            return pra;
        }
        return 0xFF;
    }
    if (page == kCiaBPage) return 0xFF;
    return 0;
}

uint16_t Machine::io_read16(uint32_t address) {
    if ((address & kPageMask) == kCustomBase) return custom_read(address & kRegMask);
    return uint16_t(io_read8(address) << 8 | io_read8((address + 1) & m68k::Bus::kAddrMask));
}

// Only the custom chips take writes; a byte for any other page, the CIAs included, is dropped.
// 0x12 reaches the register as 0x1212.
void Machine::io_write8(uint32_t address, uint8_t value) {
    // The chips see a byte write as the byte on both halves of the data bus.
    if ((address & kPageMask) == kCustomBase) custom_write(address & kRegMask, uint16_t(value * 0x0101));
}

void Machine::io_write16(uint32_t address, uint16_t value) {
    if ((address & kPageMask) == kCustomBase) {
        custom_write(address & kRegMask, value);
        return;
    }
    io_write8(address, uint8_t(value >> 8));
    io_write8((address + 1) & m68k::Bus::kAddrMask, uint8_t(value));
}

uint16_t Machine::custom_read(uint32_t offset) {
    switch (offset & kRegMask) {
    // Blits finish inside the BLTSIZE write, so the zero flag read here is already that of the
    // last blit.
    case kDmaconr: return uint16_t((chip.bzero ? kDmaBzero : 0u) | (chip.dmacon & kDmaconrMask));
    case kVposr: return uint16_t(0x1000 | ((vpos >> 8) & 1));
    case kVhposr: {
        int64_t h = 0;
        // Scales the cycles spent in this line to the nominal line length, two cycles to a
        // position. Multiplying first keeps the fraction that an early division would lose.
        if (cycles_per_line > 0) h = ((cpu.cycles - line_start) * kCyclesPerLine / cycles_per_line) / 2;
        // The clamp matters because the cycle count can run past the line, as when a blit books
        // all its cycles at once.
        if (h < 0) h = 0;
        if (h > kLastHpos) h = kLastHpos;
        return uint16_t(uint32_t(vpos) << 8 | uint32_t(h));
    }
    case kJoy0dat: return uint16_t((mouse_y & 0xFF) << 8 | (mouse_x & 0xFF));
    case kJoy1dat: {
        // The vertical directions are coded as an exclusive or with the horizontal ones: up alone
        // gives 0x0100, up with left 0x0200.
        const unsigned l = joy_left, r = joy_right, u = joy_up, d = joy_down;
        return uint16_t(l << 9 | (u ^ l) << 8 | r << 1 | (d ^ r));
    }
    case kAdkconr: return chip.adkcon;
    case kPotgor: return mouse_right ? 0xFB00 : 0xFF00;
    case kSerdatr: return 0x3000;
    case kIntenar: return chip.intena;
    case kIntreqr: return chip.intreq;
    default: return 0;
    }
}

void Machine::custom_write(uint32_t offset, uint16_t value) {
    offset &= kRegMask;
    // Stored before the switch because blit reads its size from here; a register without a case
    // below keeps its value only in this table.
    chip.shadow[offset / 2] = value;

    if (offset >= kAud0lch && offset < kAudEnd) {
        // A new address or length waits until the channel starts or its count runs out, when both
        // are reloaded; period and volume count from the next mix.
        AudChannel& ch = chip.aud[(offset - kAud0lch) / kAudStride];
        switch (offset % kAudStride) {
        case kAudLch: set_high(ch.lc, value); break;
        case kAudLcl: set_low(ch.lc, value); break;
        case kAudLen: ch.len = value; break;
        case kAudPer: ch.per = value; break;
        case kAudVol: ch.vol = value & 0x7F; break;
        case kAudDat: ch.dat = value; break;
        default: break;
        }
        return;
    }
    if (offset >= kBpl1pth && offset < kBplptEnd) {
        uint32_t& pt = chip.bplpt[(offset - kBpl1pth) / kBplptStride];
        if (offset & 2) set_low(pt, value);
        else set_high(pt, value);
        return;
    }
    if (offset >= kColor00 && offset < kColorEnd) {
        chip.color[(offset - kColor00) / 2] = value & 0xFFF;
        return;
    }

    switch (offset) {
    case kPotgo: chip.potgo = value; break;
    case kBltcon0: chip.bltcon0 = value; break;
    case kBltcon1: chip.bltcon1 = value; break;
    case kBltafwm: chip.bltafwm = value; break;
    case kBltalwm: chip.bltalwm = value; break;
    case kBltcpth: set_high(chip.bltcpt, value); break;
    case kBltcptl: set_low(chip.bltcpt, value); break;
    case kBltbpth: set_high(chip.bltbpt, value); break;
    case kBltbptl: set_low(chip.bltbpt, value); break;
    case kBltapth: set_high(chip.bltapt, value); break;
    case kBltaptl: set_low(chip.bltapt, value); break;
    case kBltdpth: set_high(chip.bltdpt, value); break;
    case kBltdptl: set_low(chip.bltdpt, value); break;
    // Writing the size starts the blit, so the other blitter registers must be set before it.
    case kBltsize: blit(); break;
    // Modulos are signed, and the dropped bit 0 keeps the pointers even: 0xFFFF becomes -2.
    case kBltcmod: chip.bltcmod = int16_t(value & 0xFFFE); break;
    case kBltbmod: chip.bltbmod = int16_t(value & 0xFFFE); break;
    case kBltamod: chip.bltamod = int16_t(value & 0xFFFE); break;
    case kBltdmod: chip.bltdmod = int16_t(value & 0xFFFE); break;
    case kBltcdat: chip.bltcdat = value; break;
    case kBltbdat: chip.bltbdat = value; break;
    case kBltadat: chip.bltadat = value; break;
    case kCop1lch: set_high(chip.cop1lc, value); break;
    case kCop1lcl: set_low(chip.cop1lc, value); break;
    case kCop2lch: set_high(chip.cop2lc, value); break;
    case kCop2lcl: set_low(chip.cop2lc, value); break;
    case kCopjmp1:
    case kCopjmp2:
        // The value written does not matter. Clearing the wait and halt flags lets a copper that
        // had stopped run from the new address.
        chip.cop_pc = offset == kCopjmp1 ? chip.cop1lc : chip.cop2lc;
        chip.cop_waiting = 0;
        chip.cop_halted = 0;
        break;
    case kDiwstrt: chip.diwstrt = value; break;
    case kDiwstop: chip.diwstop = value; break;
    case kDdfstrt: chip.ddfstrt = value & 0xFC; break;
    case kDdfstop: chip.ddfstop = value & 0xFC; break;
    case kDmacon: {
        // Only a change from off to on starts a channel, so setting a bit that is already set does
        // not restart its sound. Since the master enable counts too, turning it off stops all the
        // channels.
        const uint16_t before = chip.dmacon;
        chip.dmacon = set_clear(chip.dmacon, value);
        for (int n = 0; n < kAudChannels; ++n) {
            const bool was = audio_enabled(before, n), is = audio_enabled(chip.dmacon, n);
            if (!was && is) audio_dma_start(n);
            else if (was && !is) chip.aud[n].active = 0;
        }
        break;
    }
    case kIntena:
        chip.intena = set_clear(chip.intena, value);
        // A request may be pending already, so enabling needs the check as much as raising one
        // does.
        check_interrupts();
        break;
    case kIntreq:
        chip.intreq = set_clear(chip.intreq, value);
        check_interrupts();
        break;
    case kAdkcon: chip.adkcon = set_clear(chip.adkcon, value); break;
    case kBplcon0: chip.bplcon0 = value; break;
    case kBplcon1: chip.bplcon1 = value; break;
    case kBplcon2: chip.bplcon2 = value; break;
    case kBpl1mod: chip.bpl1mod = int16_t(value & 0xFFFE); break;
    case kBpl2mod: chip.bpl2mod = int16_t(value & 0xFFFE); break;
    default: break;
    }
}

void Machine::mouse_move(int dx, int dy) {
    // The counters wrap at 8 bits, as JOY0DAT shows them: from 0, a move of -1 gives 255.
    mouse_x = (mouse_x + dx) & 0xFF;
    mouse_y = (mouse_y + dy) & 0xFF;
}

void Machine::mouse_button(int button, bool down) {
    if (button == 0) mouse_left = down;
    else mouse_right = down;
}

void Machine::joy_state(bool up, bool down, bool left, bool right, bool fire) {
    // Compared before joy_fire is overwritten, so hle hears only of changes, while register reads
    // take the button and directions from the fields.
    const bool fire_changed = fire != joy_fire;
    joy_up = up;
    joy_down = down;
    joy_left = left;
    joy_right = right;
    joy_fire = fire;
    if (fire_changed && hle) hle->joy_fire(fire);
}

void Machine::key_event(uint8_t raw_key, bool down) {
    if (hle) hle->key_event(raw_key, down);
}

}  // namespace amiga
