#pragma once
// The Amiga 500 chip set by name: custom-register offsets from kCustomBase, the bits of the
// DMA, interrupt, display and blitter control registers, the CIA addresses the game reads, and
// the raster timing of an NTSC frame. Offsets are byte offsets as a MOVE to $DFFxxx or a copper
// MOVE gives them; `shadow` holds register r at index r / 2.
#include <cstdint>

namespace amiga::custom {

// ---- address space ----
// The custom chips' register page, and the part of an address that selects a register.
constexpr uint32_t kCustomBase = 0xDFF000;
constexpr uint32_t kPageMask = 0xFFF000;
constexpr uint32_t kRegMask = 0x1FE;
// CIA-A (odd addresses; port A holds the left mouse button and the joystick fire button) and
// CIA-B (even addresses), one register per 0x100 bytes.
constexpr uint32_t kCiaAPage = 0xBFE000;
constexpr uint32_t kCiaAPra = 0xBFE001;
constexpr uint32_t kCiaBPage = 0xBFD000;
// CIA-A PRA bits, low while the button is held.
constexpr uint8_t kCiaAMouseLeft = 0x40;
constexpr uint8_t kCiaAJoyFire = 0x80;

// ---- read-only registers ----
constexpr uint32_t kDmaconr = 0x002;
constexpr uint32_t kVposr = 0x004;
constexpr uint32_t kVhposr = 0x006;
constexpr uint32_t kJoy0dat = 0x00A;
constexpr uint32_t kJoy1dat = 0x00C;
constexpr uint32_t kAdkconr = 0x010;
constexpr uint32_t kPotgor = 0x016;
constexpr uint32_t kSerdatr = 0x018;
constexpr uint32_t kIntenar = 0x01C;
constexpr uint32_t kIntreqr = 0x01E;

// ---- paddle and blitter ----
constexpr uint32_t kPotgo = 0x034;
constexpr uint32_t kBltcon0 = 0x040;
constexpr uint32_t kBltcon1 = 0x042;
constexpr uint32_t kBltafwm = 0x044;
constexpr uint32_t kBltalwm = 0x046;
constexpr uint32_t kBltcpth = 0x048;
constexpr uint32_t kBltcptl = 0x04A;
constexpr uint32_t kBltbpth = 0x04C;
constexpr uint32_t kBltbptl = 0x04E;
constexpr uint32_t kBltapth = 0x050;
constexpr uint32_t kBltaptl = 0x052;
constexpr uint32_t kBltdpth = 0x054;
constexpr uint32_t kBltdptl = 0x056;
constexpr uint32_t kBltsize = 0x058;
constexpr uint32_t kBltcmod = 0x060;
constexpr uint32_t kBltbmod = 0x062;
constexpr uint32_t kBltamod = 0x064;
constexpr uint32_t kBltdmod = 0x066;
constexpr uint32_t kBltcdat = 0x070;
constexpr uint32_t kBltbdat = 0x072;
constexpr uint32_t kBltadat = 0x074;

// ---- copper, display window, DMA and interrupt control ----
constexpr uint32_t kCop1lch = 0x080;
constexpr uint32_t kCop1lcl = 0x082;
constexpr uint32_t kCop2lch = 0x084;
constexpr uint32_t kCop2lcl = 0x086;
constexpr uint32_t kCopjmp1 = 0x088;
constexpr uint32_t kCopjmp2 = 0x08A;
constexpr uint32_t kDiwstrt = 0x08E;
constexpr uint32_t kDiwstop = 0x090;
constexpr uint32_t kDdfstrt = 0x092;
constexpr uint32_t kDdfstop = 0x094;
constexpr uint32_t kDmacon = 0x096;
constexpr uint32_t kIntena = 0x09A;
constexpr uint32_t kIntreq = 0x09C;
constexpr uint32_t kAdkcon = 0x09E;

// ---- audio: four channels of 0x10 bytes from kAud0lch ----
constexpr uint32_t kAud0lch = 0x0A0;
constexpr uint32_t kAudStride = 0x010;
constexpr int kAudChannels = 4;
constexpr uint32_t kAudEnd = kAud0lch + kAudStride * kAudChannels;
// Register offsets inside one channel's block.
constexpr uint32_t kAudLch = 0x0;
constexpr uint32_t kAudLcl = 0x2;
constexpr uint32_t kAudLen = 0x4;
constexpr uint32_t kAudPer = 0x6;
constexpr uint32_t kAudVol = 0x8;
constexpr uint32_t kAudDat = 0xA;
// Register `reg` (kAudLch .. kAudDat) of channel n.
constexpr uint32_t aud(int n, uint32_t reg) { return kAud0lch + kAudStride * uint32_t(n) + reg; }

// ---- bitplanes: six pointers of two words from kBpl1pth ----
constexpr uint32_t kBpl1pth = 0x0E0;
constexpr uint32_t kBpl1ptl = 0x0E2;
constexpr uint32_t kBplptStride = 4;
constexpr int kBitplanes = 6;
constexpr uint32_t kBplptEnd = kBpl1pth + kBplptStride * kBitplanes;
// High-word register of plane n's pointer (0 = BPL1PTH); the low word follows it.
constexpr uint32_t bplpth(int n) { return kBpl1pth + kBplptStride * uint32_t(n); }
constexpr uint32_t kBplcon0 = 0x100;
constexpr uint32_t kBplcon1 = 0x102;
constexpr uint32_t kBplcon2 = 0x104;
constexpr uint32_t kBpl1mod = 0x108;
constexpr uint32_t kBpl2mod = 0x10A;

// ---- palette: 32 colour registers from kColor00 ----
constexpr uint32_t kColor00 = 0x180;
constexpr int kColors = 32;
constexpr uint32_t kColorEnd = kColor00 + 2 * kColors;
constexpr uint32_t color(int n) { return kColor00 + 2 * uint32_t(n); }
// The last register: a write there does nothing (a copper filler MOVE).
constexpr uint32_t kNoop = 0x1FE;

// The copper may not write below this offset; trying halts it for the frame.
constexpr uint32_t kCopperFirstWritable = 0x040;
// The copper's end-of-list instruction: a WAIT for a beam position that never comes.
constexpr uint16_t kCopperEndW1 = 0xFFFF;
constexpr uint16_t kCopperEndW2 = 0xFFFE;

// ---- set/clear registers (DMACON, INTENA, INTREQ, ADKCON) ----
// Bit 15 of a write: set the other bits given (else clear them).
constexpr uint16_t kSetClr = 0x8000;
constexpr uint16_t kSetClrBits = 0x7FFF;

// ---- DMACON bits ----
// DMACONR only: the last blit produced only zero words.
constexpr uint16_t kDmaBzero = 0x2000;
// Master DMA enable, then bitplane, copper, blitter, sprite and disk DMA.
constexpr uint16_t kDmaEn = 0x0200;
constexpr uint16_t kDmaBpl = 0x0100;
constexpr uint16_t kDmaCop = 0x0080;
constexpr uint16_t kDmaBlt = 0x0040;
constexpr uint16_t kDmaSpr = 0x0020;
constexpr uint16_t kDmaDsk = 0x0010;
// Audio channel n's DMA is bit n.
constexpr uint16_t kDmaAud0 = 0x0001;
constexpr uint16_t kDmaAud1 = 0x0002;
constexpr uint16_t kDmaAud2 = 0x0004;
constexpr uint16_t kDmaAud3 = 0x0008;
// The bits DMACONR reports from DMACON.
constexpr uint16_t kDmaconrMask = 0x07FF;

// ---- INTENA / INTREQ bits ----
// INTENA only: master interrupt enable.
constexpr uint16_t kIntEn = 0x4000;
constexpr uint16_t kIntExter = 0x2000;
constexpr uint16_t kIntDsksyn = 0x1000;
constexpr uint16_t kIntRbf = 0x0800;
// Audio channel n is bit 7 + n.
constexpr uint16_t kIntAud0 = 0x0080;
constexpr uint16_t kIntAud1 = 0x0100;
constexpr uint16_t kIntAud2 = 0x0200;
constexpr uint16_t kIntAud3 = 0x0400;
constexpr uint16_t kIntBlit = 0x0040;
constexpr uint16_t kIntVertb = 0x0020;
constexpr uint16_t kIntCoper = 0x0010;
constexpr uint16_t kIntPorts = 0x0008;
constexpr uint16_t kIntSoft = 0x0004;
constexpr uint16_t kIntDskblk = 0x0002;
constexpr uint16_t kIntTbe = 0x0001;
// Every request bit (0..13), and the number of them.
constexpr uint16_t kIntAll = 0x3FFF;
constexpr int kIntBits = 14;
// The request bits of each 68000 interrupt level (levels 1..6).
constexpr uint16_t kIntLevel6 = kIntExter;
constexpr uint16_t kIntLevel5 = kIntDsksyn | kIntRbf;
constexpr uint16_t kIntLevel4 = kIntAud0 | kIntAud1 | kIntAud2 | kIntAud3;
constexpr uint16_t kIntLevel3 = kIntBlit | kIntVertb | kIntCoper;
constexpr uint16_t kIntLevel2 = kIntPorts;
constexpr uint16_t kIntLevel1 = kIntSoft | kIntDskblk | kIntTbe;

// ---- BPLCON0 / BPLCON2 bits ----
constexpr uint16_t kBplHires = 0x8000;
// Bits 12..14: the number of bitplanes.
constexpr int kBplDepthShift = 12;
constexpr uint16_t kBplHam = 0x0800;
constexpr uint16_t kBplDblpf = 0x0400;
// Colour burst on: what every BPLCON0 the OS writes carries.
constexpr uint16_t kBplColor = 0x0200;
// BPLCON2: playfield 2 in front of playfield 1.
constexpr uint16_t kBplPf2pri = 0x0040;

// ---- BLTCON0 / BLTCON1 bits ----
// BLTCON0: the channels a blit uses (bits 12..15 are the A shift, bits 0..7 the minterm).
constexpr uint16_t kBltUseA = 0x0800;
constexpr uint16_t kBltUseB = 0x0400;
constexpr uint16_t kBltUseC = 0x0200;
constexpr uint16_t kBltUseD = 0x0100;
// BLTCON1, area mode (bits 12..15 are the B shift).
constexpr uint16_t kBltEfe = 0x0010;
constexpr uint16_t kBltIfe = 0x0008;
constexpr uint16_t kBltFci = 0x0004;
constexpr uint16_t kBltDesc = 0x0002;
constexpr uint16_t kBltLine = 0x0001;
// BLTCON1, line mode.
constexpr uint16_t kBltSign = 0x0040;
constexpr uint16_t kBltSud = 0x0010;
constexpr uint16_t kBltSul = 0x0008;
constexpr uint16_t kBltAul = 0x0004;
constexpr uint16_t kBltSing = 0x0002;

// ---- raster timing of an NTSC frame ----
constexpr int kLinesPerFrame = 262;
constexpr int kLastLine = kLinesPerFrame - 1;
// CPU cycles of one raster line at the stock speed (two per colour clock).
constexpr int64_t kCyclesPerLine = 455;
// The largest horizontal beam position VHPOSR reports.
constexpr int kLastHpos = 226;
constexpr uint64_t kLinesPerSecond = 15720;
// Colour clocks per second, the audio channels' period unit.
constexpr double kColourClock = 3579545.0;

}  // namespace amiga::custom
