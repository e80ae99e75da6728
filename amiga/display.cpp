// The copper and the display: at frame end the copper list is replayed line by line and
// every raster line is drawn from the bitplanes into the 320x200 picture.
#include <algorithm>
#include <array>
#include <cstring>

#include "amiga/custom.h"
#include "amiga/machine.h"
#include "amiga/upper.h"

namespace amiga {

using namespace custom;

namespace {

constexpr int kWidth = 320;
constexpr int kRows = 200;
constexpr int kFirstRow = 42;
constexpr int kCopperBudget = 4096;
// First and last beam position (low-resolution pixels) of the picture's columns.
constexpr int kFirstX = 129;
constexpr int kLastX = 448;
// Room for 64 words of 16 pixels plus the largest scroll delay.
constexpr int kLineBuffer = 1056;

uint32_t rgb(uint16_t c) {
    return uint32_t((c >> 8) & 0xF) * 0x11 << 16 | uint32_t((c >> 4) & 0xF) * 0x11 << 8 | uint32_t(c & 0xF) * 0x11;
}

// spread[b] holds the 8 bits of b as 8 bytes of 0 or 1, bit 7 first, for OR-ing a plane's
// word into the per-pixel buffer 8 pixels at a time.
struct Spread {
    uint64_t v[256];
    Spread() {
        for (int b = 0; b < 256; ++b) {
            uint8_t bytes[8];
            for (int i = 0; i < 8; ++i) bytes[i] = (b >> (7 - i)) & 1;
            std::memcpy(&v[b], bytes, 8);
        }
    }
};
const Spread kSpread;

void or_bits(uint8_t* dst, uint8_t byte, int plane) {
    if (!byte) return;
    uint64_t cur;
    std::memcpy(&cur, dst, 8);
    cur |= kSpread.v[byte] << plane;
    std::memcpy(dst, &cur, 8);
}

bool copper_enabled(uint16_t dmacon) { return (dmacon & (kDmaEn | kDmaCop)) == (kDmaEn | kDmaCop); }

}  // namespace

void Machine::copper_reset() {
    chip.cop_pc = chip.cop1lc;
    chip.cop_waiting = 0;
    chip.cop_halted = 0;
}

void Machine::render_frame() {
    copper_reset();
    for (int line = 0; line < kLinesPerFrame; ++line) {
        copper_run_until(line, 16);
        render_line(line);
        copper_run_until(line, kLastHpos);
    }
}

void Machine::copper_run_until(int line, int hpos) {
    if (!copper_enabled(chip.dmacon)) return;
    for (int executed = 0; executed < kCopperBudget && !chip.cop_halted;) {
        if (chip.cop_waiting) {
            uint16_t beam;
            if (chip.cop_wait_vp < 128 && line >= 256) {
                beam = 0xFFFF;
            } else {
                beam = uint16_t((((chip.cop_mask_vp | 0x80) & line) << 8) | (chip.cop_mask_hp & hpos));
            }
            const uint16_t target =
                uint16_t((((chip.cop_mask_vp | 0x80) & chip.cop_wait_vp) << 8) | (chip.cop_wait_hp & chip.cop_mask_hp));
            if (beam < target) return;
            chip.cop_waiting = 0;
        }
        const uint16_t w1 = read16(chip.cop_pc);
        const uint16_t w2 = read16(chip.cop_pc + 2);
        chip.cop_pc += 4;
        if (w1 & 1) {
            if (w1 == kCopperEndW1 && w2 == kCopperEndW2) {
                chip.cop_halted = 1;
                return;
            }
            chip.cop_wait_vp = w1 >> 8;
            chip.cop_wait_hp = w1 & 0xFE;
            chip.cop_mask_vp = (w2 >> 8) & 0x7F;
            chip.cop_mask_hp = w2 & 0xFE;
            if (!(w2 & 1)) {
                chip.cop_waiting = 1;
            } else {
                const unsigned vmask = chip.cop_mask_vp | 0x80;
                const unsigned beam = ((vmask & unsigned(line)) << 8) | (w2 & 0xFE & unsigned(hpos));
                const unsigned target = (((w1 >> 8) & vmask) << 8) | (w1 & 0xFE & w2 & 0xFE);
                if (beam >= target) chip.cop_pc += 4;
            }
        } else {
            const uint32_t reg = w1 & kRegMask;
            // The copper may not touch the registers below BLTCON0; trying stops it for the frame.
            if (reg < kCopperFirstWritable) {
                chip.cop_halted = 1;
                return;
            }
            custom_write(reg, w2);
        }
        ++executed;
    }
}

void Machine::render_line(int line) {
    const bool has_row = line >= kFirstRow && line < kFirstRow + kRows;
    const int r = line - kFirstRow;

    const unsigned bpu = (chip.bplcon0 >> kBplDepthShift) & 7;
    const bool hires = chip.bplcon0 & kBplHires;
    int planes = int(bpu);
    if (hires && planes > 4) planes = 4;
    // Seven planes at low resolution: the chip fetches four, and there are only six pointers.
    if (planes > 6) planes = 4;
    const bool dma = (chip.dmacon & (kDmaEn | kDmaBpl)) == (kDmaEn | kDmaBpl);
    const int vstart = chip.diwstrt >> 8;
    const int vstop = (chip.diwstop >> 8) + ((chip.diwstop & 0x8000) ? 0 : 256);
    const bool active = dma && planes > 0 && line >= vstart && line < vstop;

    const int fetch_span = int(chip.ddfstop) - int(chip.ddfstrt);
    const int n = hires ? fetch_span / 4 + 2 : fetch_span / 8 + 1;
    const auto modulo = [this](int plane) -> uint32_t {
        return uint32_t(int32_t((plane & 1) ? chip.bpl2mod : chip.bpl1mod));
    };

    if (!has_row) {
        if (active) {
            for (int i = 0; i < planes; ++i) chip.bplpt[i] += 2 * uint32_t(n) + modulo(i);
        }
        return;
    }

    if (frame_buffer.size() < size_t(kWidth * kRows)) frame_buffer.resize(kWidth * kRows);
    uint32_t* out = frame_buffer.data() + size_t(r) * kWidth;
    std::fill(out, out + kWidth, rgb(chip.color[0]));

    const bool record = hires_scale > 0 || (g_upper.scene_render_on && g_upper.scene_render_on());
    uint8_t* index_row = nullptr;
    if (record) {
        if (pixel_index.size() < size_t(kWidth * kRows)) pixel_index.resize(kWidth * kRows, 0);
        if (line_plane.size() < size_t(kRows)) line_plane.resize(kRows, 0);
        if (line_palette.size() < size_t(kRows * kColors)) line_palette.resize(kRows * kColors, 0);
        index_row = pixel_index.data() + size_t(r) * kWidth;
        std::memset(index_row, 0, kWidth);
        line_plane[r] = 0;
        for (int i = 0; i < kColors; ++i) line_palette[size_t(r) * kColors + i] = rgb(chip.color[i]);
        if (!active) return;
        line_plane[r] = chip.bplpt[0];
    } else if (!active) {
        return;
    }

    // Fetch: each plane's words spread over the per-pixel buffer, bit i of a byte = plane i.
    alignas(8) uint8_t buf[kLineBuffer + 8];
    std::memset(buf, 0, sizeof buf);
    const bool sane_fetch = n >= 1 && n <= 64;
    const int words = sane_fetch ? n : 20;
    for (int i = 0; i < planes; ++i) {
        const int delay = (i & 1) ? (chip.bplcon1 >> 4) & 0xF : chip.bplcon1 & 0xF;
        uint32_t pt = chip.bplpt[i];
        uint8_t* dst = buf + delay;
        for (int j = 0; j < words; ++j, pt += 2, dst += 16) {
            const uint16_t w = read16(pt);
            or_bits(dst, uint8_t(w >> 8), i);
            or_bits(dst + 8, uint8_t(w), i);
        }
        chip.bplpt[i] += 2 * uint32_t(words) + modulo(i);
    }

    // Colour modes; hires lines know only dual playfield and plain colours.
    const bool dual = chip.bplcon0 & kBplDblpf;
    const bool ham = !hires && planes == 6 && (chip.bplcon0 & kBplHam);
    const bool half_brite = !hires && planes == 6 && !(chip.bplcon0 & (kBplHam | kBplDblpf));
    // Only the fetched planes set bits in the buffer, so only their values need colours.
    uint32_t lut[64];
    if (!ham) {
        const bool pf2_first = chip.bplcon2 & kBplPf2pri;
        const unsigned values = 1u << planes;
        for (unsigned v = 0; v < values; ++v) {
            uint16_t c;
            if (dual) {
                const unsigned pf1 = (v & 1) | ((v >> 1) & 2) | ((v >> 2) & 4);
                const unsigned pf2 = ((v >> 1) & 1) | ((v >> 2) & 2) | ((v >> 3) & 4);
                if (pf1 && pf2) c = pf2_first ? chip.color[pf2 + 8] : chip.color[pf1];
                else if (pf1) c = chip.color[pf1];
                else if (pf2) c = chip.color[pf2 + 8];
                else c = chip.color[0];
            } else {
                c = chip.color[v & 0x1F];
                if (half_brite && (v & 0x20)) c = (c >> 1) & 0x777;
            }
            lut[v] = rgb(c);
        }
    }

    // Placement: beam position x of buffer pixel l (every second one at high resolution).
    const int fetched = sane_fetch ? n * 16 : 320;
    const int hstart = chip.diwstrt & 0xFF;
    const int hstop = (chip.diwstop & 0xFF) | 0x100;
    const int x_lo = std::max(hstart, kFirstX);
    const int x_hi = std::min(hstop - 1, kLastX);
    const int base = hires ? 2 * int(chip.ddfstrt) + 9 : 2 * int(chip.ddfstrt) + 17;
    const int count = hires ? (fetched + 1) / 2 : fetched;
    const int stride = hires ? 2 : 1;
    // Buffer pixel slots m (pixel m * stride) whose x lies inside the window and the picture.
    const int m_lo = std::max(0, x_lo - base);
    const int m_hi = std::min(count - 1, x_hi - base);
    if (m_lo > m_hi) return;

    if (ham) {
        uint16_t held = chip.color[0];
        for (int m = m_lo; m <= m_hi; ++m) {
            const uint8_t v = buf[m];
            const uint16_t d = v & 0xF;
            switch ((v >> 4) & 3) {
            case 0: held = chip.color[d]; break;
            case 1: held = uint16_t((held & 0xFF0) | d); break;
            case 2: held = uint16_t((held & 0x0FF) | d << 8); break;
            default: held = uint16_t((held & 0xF0F) | d << 4); break;
            }
            const int x = base + m - kFirstX;
            out[x] = rgb(held);
            if (index_row) index_row[x] = v & 0x1F;
        }
        return;
    }
    for (int m = m_lo; m <= m_hi; ++m) {
        const uint8_t v = buf[m * stride];
        const int x = base + m - kFirstX;
        out[x] = lut[v & 0x3F];
        if (index_row) index_row[x] = v & 0x1F;
    }
}

}  // namespace amiga
