#pragma once
// graphics on a booted machine: View, ViewPort, RasInfo, BitMap and ColorMap structures made in
// emulated RAM through the library's own calls, and the copper list they build, decoded.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "amiga/custom.h"
#include "tests/fixtures/hle_fixture.h"

namespace hle_gfx_test {

using amiga::Hle;
using namespace hle_test;
using namespace amiga::custom;

using namespace amiga::lvo::graphics;

constexpr uint16_t kWait = 0xFFFF;  // marks a WAIT in a decoded list (no register has this offset)
constexpr uint16_t kEnd = 0xFFFE;

inline uint16_t bplptl(int n) { return uint16_t(bplpth(n) + 2); }

// One instruction of a copper list: a MOVE (register, value) or a WAIT (kWait, line) or the end.
struct Ins {
    uint16_t reg;
    uint16_t val;
    bool operator==(const Ins& o) const { return reg == o.reg && val == o.val; }
};
inline std::ostream& operator<<(std::ostream& os, const Ins& i) {
    if (i.reg == kWait) return os << "WAIT " << i.val;
    if (i.reg == kEnd) return os << "END";
    return os << "MOVE " << std::hex << i.reg << "=" << i.val << std::dec;
}
inline Ins wait(int line) { return {kWait, uint16_t(line)}; }
inline Ins mv(uint16_t reg, uint32_t val) { return {reg, uint16_t(val)}; }

// A ViewPort and its RasInfo, BitMap and ColorMap at fixed places.
struct Vp {
    uint32_t vp, ri, bm, ri2 = 0, bm2 = 0, cm = 0;
};

class Gfx : public Booted {
protected:
    const uint32_t view = kData;
    uint32_t next_struct = kData + 0x40;

    uint32_t gfx_base() const { return hle.bases[Hle::kGraphics]; }
    void gfx(int offset) { hle.call(Hle::kGraphics, offset); }
    uint32_t take(uint32_t size) {
        const uint32_t p = next_struct;
        next_struct += (size + 3) & ~3u;
        return p;
    }
    // Free RAM and the structure area as at the start, for one more row of a table.
    void fresh() {
        m.free_list.clear();
        m.free_list[kFreeStart] = amiga::Machine::kRamSize - kFreeStart;
        next_struct = kData + 0x40;
    }
    void init_view() {
        m.cpu.a[1] = view;
        gfx(kInitView);
    }
    uint32_t alloc_raster(uint32_t w, uint32_t h) {
        m.cpu.d[0] = w;
        m.cpu.d[1] = h;
        gfx(kAllocRaster);
        return m.cpu.d[0];
    }
    uint32_t bitmap(int depth, uint32_t width, uint32_t height) {
        const uint32_t bm = take(40);
        m.cpu.a[0] = bm;
        m.cpu.d[0] = uint32_t(depth);
        m.cpu.d[1] = width;
        m.cpu.d[2] = height;
        gfx(kInitBitMap);
        for (int i = 0; i < depth; ++i) w32(bm + 8 + 4 * uint32_t(i), alloc_raster(width, height));
        return bm;
    }
    // A ViewPort with its own bitmap and a colour map of `colours` entries; chained after `after`
    // (or as the View's first when 0). MakeVPort gives it a DspIns.
    Vp viewport(int16_t dx, int16_t dy, int16_t dw, int16_t dh, int depth, uint16_t modes = 0, uint32_t after = 0,
                uint32_t colours = 0, uint32_t bm_width = 0) {
        Vp v{};
        v.vp = take(40);
        m.cpu.a[0] = v.vp;
        gfx(kInitVPort);
        v.ri = take(12);
        v.bm = bitmap(depth, bm_width ? bm_width : uint32_t(dw), uint32_t(dh));
        w32(v.ri + kRiBitMap, v.bm);
        w16(v.vp + kVpDWidth, uint16_t(dw));
        w16(v.vp + kVpDHeight, uint16_t(dh));
        w16(v.vp + kVpDxOffset, uint16_t(dx));
        w16(v.vp + kVpDyOffset, uint16_t(dy));
        w16(v.vp + kVpModes, modes);
        w32(v.vp + kVpRasInfo, v.ri);
        if (colours) {
            m.cpu.d[0] = colours;
            gfx(kGetColorMap);
            v.cm = m.cpu.d[0];
            w32(v.vp + kVpColorMap, v.cm);
        }
        if (after) w32(after, v.vp);
        else w32(view, v.vp);
        m.cpu.a[0] = view;
        m.cpu.a[1] = v.vp;
        gfx(kMakeVPort);
        return v;
    }
    void load_rgb4(uint32_t vp, const std::vector<uint16_t>& colours) {
        const uint32_t table = take(uint32_t(colours.size()) * 2);
        for (size_t i = 0; i < colours.size(); ++i) w16(table + 2 * uint32_t(i), colours[i]);
        m.cpu.a[0] = vp;
        m.cpu.a[1] = table;
        m.cpu.d[0] = uint32_t(colours.size());
        gfx(kLoadRGB4);
    }
    void mrgcop() {
        m.cpu.a[1] = view;
        gfx(kMrgCop);
    }
    void load_view(uint32_t v) {
        m.cpu.a[1] = v;
        gfx(kLoadView);
    }
    uint32_t list() { return r32(view + kViewLofCprList); }
    // The built list's instructions from its start field to the end instruction.
    std::vector<Ins> decode() {
        std::vector<Ins> out;
        uint32_t ip = r32(list() + 4);
        for (int guard = 0; guard < 1100; ++guard, ip += 4) {
            const uint16_t w1 = r16(ip), w2 = r16(ip + 2);
            if (w1 == 0xFFFF && w2 == 0xFFFE) {
                out.push_back({kEnd, 0});
                break;
            }
            if (w1 & 1) {
                EXPECT_EQ(w1 & 0xFF, 0x07) << "WAIT at " << std::hex << ip;
                EXPECT_EQ(w2, 0xFFFE) << "WAIT at " << std::hex << ip;
                out.push_back(wait(w1 >> 8));
            } else {
                out.push_back({w1, w2});
            }
        }
        return out;
    }
    // The moves of one register in a decoded list.
    static std::vector<uint16_t> values_of(const std::vector<Ins>& l, uint16_t reg) {
        std::vector<uint16_t> v;
        for (const Ins& i : l)
            if (i.reg == reg) v.push_back(i.val);
        return v;
    }
    static std::vector<uint16_t> waits(const std::vector<Ins>& l) { return values_of(l, kWait); }
    std::vector<Ins> plane_moves(uint32_t address, int reg) {
        return {mv(uint16_t(bplpth(reg)), address >> 16), mv(bplptl(reg), address & 0xFFFF)};
    }
};

}  // namespace hle_gfx_test
