// Custom-chip registers, DMA and interrupt control, the CIA ports and the input entry points.
#include <cstring>

#include "amiga/hle.h"
#include "amiga/machine.h"

namespace amiga {

namespace {

constexpr uint32_t kCustomPage = 0xDFF000;
constexpr uint32_t kCiaAPage = 0xBFE000;
constexpr uint32_t kCiaBPage = 0xBFD000;

constexpr uint16_t kDmaEnable = 0x0200;

// Set/clear registers: bit 15 chooses between setting and clearing the other bits.
uint16_t set_clear(uint16_t reg, uint16_t value) {
    if (value & 0x8000) return uint16_t(reg | (value & 0x7FFF));
    return uint16_t(reg & ~value);
}

// DMA pointers are 21-bit even addresses, written as a high and a low word.
void set_high(uint32_t& ptr, uint16_t value) { ptr = (ptr & 0x0000FFFF) | (uint32_t(value & 0x1F) << 16); }
void set_low(uint32_t& ptr, uint16_t value) { ptr = (ptr & 0xFFFF0000) | (value & 0xFFFE); }

bool audio_enabled(uint16_t dmacon, int channel) {
    return (dmacon & kDmaEnable) && (dmacon & (1u << channel));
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
    const uint32_t page = address & 0xFFF000;
    if (page == kCustomPage) {
        const uint16_t r = custom_read(address & 0x1FE);
        return (address & 1) ? uint8_t(r) : uint8_t(r >> 8);
    }
    if (page == kCiaAPage) {
        if (!(address & 1)) return 0;
        if (((address >> 8) & 0xF) == 0) {
            uint8_t pra = 0xFF;
            if (mouse_left) pra &= uint8_t(~0x40);
            if (joy_fire) pra &= uint8_t(~0x80);
            return pra;
        }
        return 0xFF;
    }
    if (page == kCiaBPage) return 0xFF;
    return 0;
}

uint16_t Machine::io_read16(uint32_t address) {
    if ((address & 0xFFF000) == kCustomPage) return custom_read(address & 0x1FE);
    return uint16_t(io_read8(address) << 8 | io_read8((address + 1) & m68k::Bus::kAddrMask));
}

void Machine::io_write8(uint32_t address, uint8_t value) {
    // The chips see a byte write as the byte on both halves of the data bus.
    if ((address & 0xFFF000) == kCustomPage) custom_write(address & 0x1FE, uint16_t(value * 0x0101));
}

void Machine::io_write16(uint32_t address, uint16_t value) {
    if ((address & 0xFFF000) == kCustomPage) {
        custom_write(address & 0x1FE, value);
        return;
    }
    io_write8(address, uint8_t(value >> 8));
    io_write8((address + 1) & m68k::Bus::kAddrMask, uint8_t(value));
}

uint16_t Machine::custom_read(uint32_t offset) {
    switch (offset & 0x1FE) {
    case 0x002:
        return uint16_t((chip.bzero ? 1u : 0u) << 13 | (chip.dmacon & 0x7FF));
    case 0x004:
        return uint16_t(0x1000 | ((vpos >> 8) & 1));
    case 0x006: {
        int64_t h = 0;
        if (cycles_per_line > 0) h = ((cpu.cycles - line_start) * 455 / cycles_per_line) / 2;
        if (h < 0) h = 0;
        if (h > 226) h = 226;
        return uint16_t(uint32_t(vpos) << 8 | uint32_t(h));
    }
    case 0x00A:
        return uint16_t((mouse_y & 0xFF) << 8 | (mouse_x & 0xFF));
    case 0x00C: {
        const unsigned l = joy_left, r = joy_right, u = joy_up, d = joy_down;
        return uint16_t(l << 9 | (u ^ l) << 8 | r << 1 | (d ^ r));
    }
    case 0x010:
        return chip.adkcon;
    case 0x016:
        return mouse_right ? 0xFB00 : 0xFF00;
    case 0x018:
        return 0x3000;
    case 0x01C:
        return chip.intena;
    case 0x01E:
        return chip.intreq;
    default:
        return 0;
    }
}

void Machine::custom_write(uint32_t offset, uint16_t value) {
    offset &= 0x1FE;
    chip.shadow[offset / 2] = value;

    if (offset >= 0x0A0 && offset < 0x0E0) {
        AudChannel& ch = chip.aud[(offset - 0x0A0) >> 4];
        switch (offset & 0xF) {
        case 0x0: set_high(ch.lc, value); break;
        case 0x2: set_low(ch.lc, value); break;
        case 0x4: ch.len = value; break;
        case 0x6: ch.per = value; break;
        case 0x8: ch.vol = value & 0x7F; break;
        case 0xA: ch.dat = value; break;
        default: break;
        }
        return;
    }
    if (offset >= 0x0E0 && offset < 0x0F8) {
        uint32_t& pt = chip.bplpt[(offset - 0x0E0) >> 2];
        if (offset & 2) set_low(pt, value);
        else set_high(pt, value);
        return;
    }
    if (offset >= 0x180 && offset < 0x1C0) {
        chip.color[(offset - 0x180) >> 1] = value & 0xFFF;
        return;
    }

    switch (offset) {
    case 0x034: chip.potgo = value; break;
    case 0x040: chip.bltcon0 = value; break;
    case 0x042: chip.bltcon1 = value; break;
    case 0x044: chip.bltafwm = value; break;
    case 0x046: chip.bltalwm = value; break;
    case 0x048: set_high(chip.bltcpt, value); break;
    case 0x04A: set_low(chip.bltcpt, value); break;
    case 0x04C: set_high(chip.bltbpt, value); break;
    case 0x04E: set_low(chip.bltbpt, value); break;
    case 0x050: set_high(chip.bltapt, value); break;
    case 0x052: set_low(chip.bltapt, value); break;
    case 0x054: set_high(chip.bltdpt, value); break;
    case 0x056: set_low(chip.bltdpt, value); break;
    case 0x058: blit(); break;
    case 0x060: chip.bltcmod = int16_t(value & 0xFFFE); break;
    case 0x062: chip.bltbmod = int16_t(value & 0xFFFE); break;
    case 0x064: chip.bltamod = int16_t(value & 0xFFFE); break;
    case 0x066: chip.bltdmod = int16_t(value & 0xFFFE); break;
    case 0x070: chip.bltcdat = value; break;
    case 0x072: chip.bltbdat = value; break;
    case 0x074: chip.bltadat = value; break;
    case 0x080: set_high(chip.cop1lc, value); break;
    case 0x082: set_low(chip.cop1lc, value); break;
    case 0x084: set_high(chip.cop2lc, value); break;
    case 0x086: set_low(chip.cop2lc, value); break;
    case 0x088:
    case 0x08A:
        chip.cop_pc = offset == 0x088 ? chip.cop1lc : chip.cop2lc;
        chip.cop_waiting = 0;
        chip.cop_halted = 0;
        break;
    case 0x08E: chip.diwstrt = value; break;
    case 0x090: chip.diwstop = value; break;
    case 0x092: chip.ddfstrt = value & 0xFC; break;
    case 0x094: chip.ddfstop = value & 0xFC; break;
    case 0x096: {
        const uint16_t before = chip.dmacon;
        chip.dmacon = set_clear(chip.dmacon, value);
        for (int n = 0; n < 4; ++n) {
            const bool was = audio_enabled(before, n), is = audio_enabled(chip.dmacon, n);
            if (!was && is) audio_dma_start(n);
            else if (was && !is) chip.aud[n].active = 0;
        }
        break;
    }
    case 0x09A:
        chip.intena = set_clear(chip.intena, value);
        check_interrupts();
        break;
    case 0x09C:
        chip.intreq = set_clear(chip.intreq, value);
        check_interrupts();
        break;
    case 0x09E: chip.adkcon = set_clear(chip.adkcon, value); break;
    case 0x100: chip.bplcon0 = value; break;
    case 0x102: chip.bplcon1 = value; break;
    case 0x104: chip.bplcon2 = value; break;
    case 0x108: chip.bpl1mod = int16_t(value & 0xFFFE); break;
    case 0x10A: chip.bpl2mod = int16_t(value & 0xFFFE); break;
    default: break;
    }
}

void Machine::mouse_move(int dx, int dy) {
    mouse_x = (mouse_x + dx) & 0xFF;
    mouse_y = (mouse_y + dy) & 0xFF;
}

void Machine::mouse_button(int button, bool down) {
    if (button == 0) mouse_left = down;
    else mouse_right = down;
}

void Machine::joy_state(bool up, bool down, bool left, bool right, bool fire) {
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
