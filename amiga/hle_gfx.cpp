// graphics.library and intuition.library: views, viewports and the copper lists built from them,
// colour changes, frame and beam waits, and the few intuition calls the game makes.
#include <algorithm>
#include <cstring>
#include <vector>

#include "amiga/custom.h"
#include "amiga/hle.h"
#include "amiga/lvo.h"
#include "amiga/machine.h"
#include "amiga/os_layout.h"

namespace amiga {

using namespace custom;
using namespace os;

namespace {

// ViewPort modes: the BPLCON0 bits of hires and dual playfield.
constexpr uint16_t kVpHires = kBplHires, kVpDualpf = kBplDblpf;
// The ViewPort mode bits that go into BPLCON0 as they are (hires, HAM, dual playfield, lace).
constexpr uint16_t kVpBplcon0Modes = 0x8C04;
// What InitView puts in a View's offsets: the display window of a standard NTSC screen.
constexpr int16_t kStdDyOffset = 44, kStdDxOffset = 129;

// A copper-list block: header, then room for 1024 instructions.
constexpr uint32_t kListBytes = Hle::kCopperListBytes;
constexpr uint32_t kListHeader = 16;
static_assert(Hle::kMaxColorMoves == size_t(kColors), "a ViewPort's colour moves are one a colour");
// A ViewPort chain that the game has linked into a cycle must not hang the emulator.
constexpr int kMaxChainWalk = 1 << 16;

int16_t s16(Machine& m, uint32_t addr) { return int16_t(m.read16(addr)); }

// Appends copper instructions to a list under construction.
struct CopperWriter {
    Machine& m;
    uint32_t ip;
    uint32_t count = 0;

    void move(uint32_t reg, uint32_t value) {
        m.write16(ip, uint16_t(reg));
        m.write16(ip + 2, uint16_t(value));
        ip += 4;
        ++count;
    }
    void wait(int line) {
        m.write16(ip, uint16_t(line << 8 | 0x07));
        m.write16(ip + 2, kCopperEndW2);
        ip += 4;
        ++count;
    }
    void end() {
        m.write16(ip, kCopperEndW1);
        m.write16(ip + 2, kCopperEndW2);
        ip += 4;
        ++count;
    }
};

int clamp_line(int line) { return std::min(std::max(line, 0), 255); }

}  // namespace

void Hle::build_copper(uint32_t view) {
    Machine& m = machine;
    uint32_t list = m.read32(view + kViewLofCprList);
    if (!copper_lists.count(list)) {
        // No memory left, or as many lists as the RAM holds blocks (a game that freed some and
        // was given overlapping ones): the View keeps whatever list it had, nothing is written.
        if (copper_lists.size() >= kMaxCopperLists) return;
        list = m.alloc(kListBytes, true);
        if (list == 0) return;
        copper_lists.insert(list);
    }
    // Colour moves noted for an earlier build of this block point at instructions that are about
    // to be rewritten; a later colour change must not land on whatever replaces them.
    for (auto it = color_moves.begin(); it != color_moves.end();) {
        const bool inside = std::any_of(it->second.begin(), it->second.end(),
                                        [list](uint32_t a) { return a >= list && a < list + kListBytes; });
        it = inside ? color_moves.erase(it) : std::next(it);
    }

    const int vdy = s16(m, view + kViewDyOffset);
    const int vdx = s16(m, view + kViewDxOffset);

    std::vector<uint32_t> vps;
    uint32_t vp = m.read32(view + kViewViewPort);
    for (int steps = 0; vp != 0 && vps.size() < kMaxViewPorts && steps < kMaxChainWalk; ++steps) {
        if (!(m.read16(vp + kVpModes) & kVpHide)) vps.push_back(vp);
        vp = m.read32(vp + kVpNext);
    }
    std::stable_sort(vps.begin(), vps.end(),
                     [&m](uint32_t a, uint32_t b) { return s16(m, a + kVpDyOffset) < s16(m, b + kVpDyOffset); });

    CopperWriter w{m, list + kListHeader};
    w.move(kBplcon0, kBplColor);
    int prev_end = 0;
    for (uint32_t v : vps) {
        const uint32_t ri = m.read32(v + kVpRasInfo);
        const uint32_t bm = ri ? m.read32(ri + kRiBitMap) : 0;
        if (ri == 0 || bm == 0) continue;
        const uint16_t modes = m.read16(v + kVpModes);
        const bool hires = modes & kVpHires;
        int depth = m.read8(bm + kBmDepth);
        const uint32_t ri2 = m.read32(ri + kRiNext);
        const uint32_t bm2 = ri2 ? m.read32(ri2 + kRiBitMap) : 0;
        const bool dual = (modes & kVpDualpf) && ri2 != 0 && bm2 != 0;
        if (dual) depth += m.read8(bm2 + kBmDepth);

        const int dw = s16(m, v + kVpDWidth), dh = s16(m, v + kVpDHeight);
        const int dx = s16(m, v + kVpDxOffset), dy = s16(m, v + kVpDyOffset);
        const int width = hires ? dw / 2 : dw;
        const int x = dx + vdx;
        const int top = dy + vdy;

        w.wait(clamp_line(std::max(top - 1, prev_end)));

        const int fw = (dw + 15) / 16;
        int ddfstrt, ddfstop;
        if (hires) {
            ddfstrt = ((x - 9) / 2) & 0xFC;
            ddfstop = ddfstrt - 8 + 4 * fw;
        } else {
            ddfstrt = ((x - 17) / 2) & 0xFC;
            ddfstop = ddfstrt - 8 + 8 * fw;
        }
        w.move(kDiwstrt, (uint32_t(top) << 8 | (uint32_t(x) & 0xFF)) & 0xFFFF);
        prev_end = top + dh;
        w.move(kDiwstop, (uint32_t(prev_end) << 8 | (uint32_t(x + width) & 0xFF)) & 0xFFFF);
        w.move(kDdfstrt, uint32_t(ddfstrt));
        w.move(kDdfstop, uint32_t(ddfstop) & 0xFFFF);
        w.move(kBplcon1, 0);
        w.move(kBplcon2, 0x0024);

        // Plane pointers of one playfield: first register s, stepping by k, at most BPL6PT.
        const auto planes = [&](uint32_t b, uint32_t r, int s, int k) {
            const int n = m.read8(b + kBmDepth);
            const uint32_t scroll = uint32_t(int32_t(s16(m, r + kRiRxOffset) >> 4) * 2) +
                                    uint32_t(m.read16(b + kBmBytesPerRow)) * uint32_t(int32_t(s16(m, r + kRiRyOffset)));
            for (int i = 0; i < n && s + k * i <= 5; ++i) {
                const uint32_t addr = m.read32(b + kBmPlanes + 4 * uint32_t(i)) + scroll;
                const uint32_t reg = bplpth(s + k * i);
                w.move(reg, addr >> 16);
                w.move(reg + 2, addr & 0xFFFF);
            }
        };
        const auto modulo = [&](uint32_t b) { return uint32_t(int(m.read16(b + kBmBytesPerRow)) - 2 * fw); };
        if (!dual) {
            planes(bm, ri, 0, 1);
            w.move(kBpl1mod, modulo(bm));
            w.move(kBpl2mod, modulo(bm));
        } else {
            planes(bm, ri, 0, 2);
            w.move(kBpl1mod, modulo(bm));
            planes(bm2, ri2, 1, 2);
            w.move(kBpl2mod, modulo(bm2));
        }

        std::vector<uint32_t> noted;
        const uint32_t cm = m.read32(v + kVpColorMap);
        const uint16_t count = cm ? m.read16(cm + kCmCount) : 0;
        if (count != 0) {
            const uint32_t table = m.read32(cm + kCmColorTable);
            for (uint32_t i = 0; i < std::min<uint32_t>(count, kColors); ++i) {
                noted.push_back(w.ip);
                w.move(color(int(i)), m.read16(table + 2 * i));
            }
        }
        // A ViewPort new to the moves past their bound is not noted: as many as the lists the RAM
        // holds can show at once (a game that leaves ViewPorts behind, or a state, fills it).
        const uint32_t dsp = m.read32(v + kVpDspIns);
        if (dsp != 0 && (color_moves.count(dsp) || color_moves.size() < kMaxColorMoveLists))
            color_moves[dsp] = std::move(noted);

        w.move(kBplcon0, uint32_t((depth & 7) << kBplDepthShift | (modes & kVpBplcon0Modes) | kBplColor));
        w.wait(clamp_line(prev_end));
        w.move(kBplcon0, kBplColor);
    }
    w.end();

    m.write32(list + kCprNext, 0);
    m.write32(list + kCprStart, list + kListHeader);
    m.write16(list + kCprMaxCount, uint16_t(w.count));
    m.write32(view + kViewLofCprList, list);
    if (view == current_view) m.chip.cop1lc = list + kListHeader;
}

void Hle::poke_colors(uint32_t viewport) {
    Machine& m = machine;
    const auto it = color_moves.find(m.read32(viewport + kVpDspIns));
    const uint32_t cm = m.read32(viewport + kVpColorMap);
    if (it == color_moves.end() || cm == 0) return;
    const uint32_t table = m.read32(cm + kCmColorTable);
    for (size_t i = 0; i < it->second.size(); ++i) m.write16(it->second[i] + 2, m.read16(table + 2 * uint32_t(i)));
}

void Hle::load_view(uint32_t view) {
    Machine& m = machine;
    ++m.game_frames;
    current_view = view;
    const uint32_t gfx_base = bases[kGraphics];
    if (gfx_base) m.write32(gfx_base + kGbActiView, view);
    if (view == 0) {
        m.chip.cop1lc = 0;
        m.chip.bplcon0 = kBplColor;
        return;
    }
    if (!copper_lists.count(m.read32(view + kViewLofCprList))) build_copper(view);
    const uint32_t list = m.read32(view + kViewLofCprList);
    // A list that could not be built (no memory) is not ours to start.
    if (!copper_lists.count(list)) return;
    const uint32_t start = m.read32(list + kCprStart);
    m.chip.cop1lc = start;
    if (gfx_base) m.write32(gfx_base + kGbLofList, start);
    m.chip.dmacon |= kDmaEn | kDmaBpl | kDmaCop;
}

void Hle::load_rgb4() {
    Machine& m = machine;
    const uint32_t vp = m.cpu.a[0], colours = m.cpu.a[1];
    const uint32_t cm = m.read32(vp + kVpColorMap);
    if (cm == 0) return;
    const uint32_t n = std::min<uint32_t>(m.read16(cm + kCmCount), m.cpu.d[0] & 0xFFFF);
    const uint32_t table = m.read32(cm + kCmColorTable);
    for (uint32_t i = 0; i < n; ++i) m.write16(table + 2 * i, m.read16(colours + 2 * i) & 0x0FFF);
    poke_colors(vp);
}

void Hle::init_rast_port() {
    Machine& m = machine;
    const uint32_t rp = m.cpu.a[1];
    clear_ram(m, rp, kRpSize);
    m.write8(rp + kRpMask, 0xFF);
    m.write8(rp + kRpFgPen, 0xFF);
    m.write8(rp + kRpAOlPen, 0xFF);
    m.write8(rp + kRpDrawMode, kJam2);
    m.write16(rp + kRpLinePtrn, 0xFFFF);
}

void Hle::make_vport() {
    Machine& m = machine;
    const uint32_t vp = m.cpu.a[1];
    if (m.read32(vp + kVpDspIns) == 0) {
        const uint32_t block = m.alloc(16, true);
        if (block != 0) m.write32(vp + kVpDspIns, block);
    }
}

void Hle::wait_tof() {
    Machine& m = machine;
    const uint64_t t = m.frame_count;
    m.idle_until([&m, t] { return m.frame_count != t; });
}

void Hle::set_rgb4() {
    Machine& m = machine;
    const uint32_t* const d = m.cpu.d;
    const uint32_t vp = m.cpu.a[0];
    const uint32_t cm = m.read32(vp + kVpColorMap);
    if (cm == 0 || d[0] >= m.read16(cm + kCmCount)) return;
    const uint32_t table = m.read32(cm + kCmColorTable);
    m.write16(table + 2 * d[0], uint16_t((d[1] & 15) << 8 | (d[2] & 15) << 4 | (d[3] & 15)));
    poke_colors(vp);
}

void Hle::blt_clear() {
    // Bit 1 of the flags: the size is rows << 16 | bytes per row.
    Machine& m = machine;
    const uint32_t* const d = m.cpu.d;
    const uint64_t n = (d[1] & 2) ? uint64_t(d[0] & 0xFFFF) * (d[0] >> 16) : d[0];
    clear_ram(m, m.cpu.a[1], n);
}

void Hle::init_view() {
    Machine& m = machine;
    const uint32_t view = m.cpu.a[1];
    clear_ram(m, view, kViewSize);
    m.write16(view + kViewDyOffset, uint16_t(kStdDyOffset));
    m.write16(view + kViewDxOffset, uint16_t(kStdDxOffset));
}

void Hle::init_bitmap() {
    Machine& m = machine;
    const uint32_t* const d = m.cpu.d;
    const uint32_t bm = m.cpu.a[0];
    m.write16(bm + kBmBytesPerRow, uint16_t(((uint64_t(d[1]) + 15) >> 4) * 2));
    m.write16(bm + kBmRows, uint16_t(d[2]));
    m.write8(bm + kBmFlags, 0);
    m.write8(bm + kBmDepth, uint8_t(d[0]));
    m.write16(bm + kBmPad, 0);
}

void Hle::wait_bovp() {
    Machine& m = machine;
    const uint32_t vp = m.cpu.a[0];
    int target = s16(m, vp + kVpDyOffset) + s16(m, vp + kVpDHeight);
    target += current_view ? s16(m, current_view + kViewDyOffset) : kStdDyOffset;
    target = std::min(target, kLastLine);
    m.idle_until([&m, target] { return m.vpos >= target; });
}

void Hle::alloc_raster() {
    Machine& m = machine;
    uint32_t* const d = m.cpu.d;
    const uint64_t size = ((uint64_t(d[0]) + 15) >> 4) * 2 * d[1];
    d[0] = size > 0xFFFFFFFFu ? 0 : m.alloc(uint32_t(size), true);
}

void Hle::free_raster() {
    Machine& m = machine;
    const uint32_t* const d = m.cpu.d;
    const uint64_t size = ((uint64_t(d[0]) + 15) >> 4) * 2 * d[1];
    if (size <= 0xFFFFFFFFu) m.free(m.cpu.a[0], uint32_t(size));
}

void Hle::get_color_map() {
    Machine& m = machine;
    uint32_t* const d = m.cpu.d;
    const uint32_t cm = m.alloc((d[0] & 0xFFFF) * 2 + 8, true);
    if (cm != 0) {
        m.write16(cm + kCmCount, uint16_t(d[0]));
        m.write32(cm + kCmColorTable, cm + 8);
    }
    d[0] = cm;
}

void Hle::gfx(int offset) {
    using namespace lvo::graphics;
    Machine& m = machine;
    uint32_t* const d = m.cpu.d;
    uint32_t* const a = m.cpu.a;
    switch (offset) {
    case kLoadRGB4: load_rgb4(); break;
    case kInitRastPort: init_rast_port(); break;
    case kInitVPort: clear_ram(m, a[0], kVpSize); break;
    case kMrgCop: build_copper(a[1]); break;
    case kMakeVPort: make_vport(); break;
    case kLoadView: load_view(a[1]); break;
    case kWaitBlit: break;  // blits finish when they start
    case kWaitTOF: wait_tof(); break;
    case kSetRGB4: set_rgb4(); break;
    case kBltClear: blt_clear(); break;
    case kInitView: init_view(); break;
    case kVBeamPos: d[0] = uint32_t(m.vpos); break;
    case kInitBitMap: init_bitmap(); break;
    case kWaitBOVP: wait_bovp(); break;
    case kGetSprite: d[0] = 0xFFFFFFFF; break;
    case kFreeSprite:
    case kOwnBlitter:
    case kDisownBlitter:
    case kFreeVPortCopLists:
    case kFreeCprList:
    case kFreeColorMap: break;
    case kAllocRaster: alloc_raster(); break;
    case kFreeRaster: free_raster(); break;
    case kGetColorMap: get_color_map(); break;
    default: unknown(kGraphics, offset); break;
    }
}

void Hle::intuition(int offset) {
    using namespace lvo::intuition;
    uint32_t* const d = machine.cpu.d;
    switch (offset) {
    case kCloseWorkBench:
    case kOpenWorkBench: d[0] = 1; break;
    case kSizeWindow:
    case kViewAddress: break;  // D0 keeps its value
    default: unknown(kIntuition, offset); break;
    }
}

}  // namespace amiga
