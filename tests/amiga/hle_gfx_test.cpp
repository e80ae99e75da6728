// graphics and intuition: View/ViewPort/RasInfo/BitMap/ColorMap structures in emulated RAM,
// the copper lists built from them, colour changes, LoadView, the frame and beam waits, and a
// whole frame rendered from a built list compared with the picture the structures describe.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "amiga/custom.h"
#include "tests/fixtures/hle_fixture.h"

namespace {

using amiga::Hle;
using namespace hle_test;
using namespace amiga::custom;

using namespace amiga::lvo::graphics;

constexpr uint16_t kWait = 0xFFFF;  // marks a WAIT in a decoded list (no register has this offset)
constexpr uint16_t kEnd = 0xFFFE;

uint16_t bplptl(int n) { return uint16_t(bplpth(n) + 2); }

// One instruction of a copper list: a MOVE (register, value) or a WAIT (kWait, line) or the end.
struct Ins {
    uint16_t reg;
    uint16_t val;
    bool operator==(const Ins& o) const { return reg == o.reg && val == o.val; }
};
std::ostream& operator<<(std::ostream& os, const Ins& i) {
    if (i.reg == kWait) return os << "WAIT " << i.val;
    if (i.reg == kEnd) return os << "END";
    return os << "MOVE " << std::hex << i.reg << "=" << i.val << std::dec;
}
Ins wait(int line) { return {kWait, uint16_t(line)}; }
Ins mv(uint16_t reg, uint32_t val) { return {reg, uint16_t(val)}; }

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

TEST_F(Gfx, ExampleViewPortBuildsTheListWordForWord) {
    init_view();
    EXPECT_EQ(r16(view + kViewDyOffset), 44);
    EXPECT_EQ(r16(view + kViewDxOffset), 129);
    // A 352-pixel-wide bitmap shown 320 wide: the modulo skips the 4 extra bytes of each row.
    const Vp v = viewport(0, 0, 320, 200, 4, 0, 0, 16, 352);
    EXPECT_EQ(r16(v.bm), 44);
    EXPECT_EQ(r16(v.bm + kBmRows), 200);
    EXPECT_EQ(r8(v.bm + kBmDepth), 4);
    std::vector<uint16_t> colours;
    for (int i = 0; i < 16; ++i) colours.push_back(uint16_t(0x111 * (i % 16) ^ 0x0A5));
    load_rgb4(v.vp, colours);
    mrgcop();

    std::vector<Ins> want = {mv(kBplcon0, 0x0200), wait(43),        mv(kDiwstrt, 0x2C81), mv(kDiwstop, 0xF4C1),
                             mv(kDdfstrt, 0x38),   mv(kDdfstop, 0xD0), mv(kBplcon1, 0),      mv(kBplcon2, 0x24)};
    for (int i = 0; i < 4; ++i)
        for (const Ins& p : plane_moves(r32(v.bm + 8 + 4 * uint32_t(i)), i)) want.push_back(p);
    want.push_back(mv(kBpl1mod, 4));
    want.push_back(mv(kBpl2mod, 4));
    for (int i = 0; i < 16; ++i) want.push_back(mv(uint16_t(color(i)), colours[size_t(i)]));
    want.push_back(mv(kBplcon0, 0x4200));
    want.push_back(wait(244));
    want.push_back(mv(kBplcon0, 0x0200));
    want.push_back({kEnd, 0});
    EXPECT_EQ(decode(), want);

    const uint32_t l = list();
    EXPECT_TRUE(hle.copper_lists.count(l));
    EXPECT_EQ(r32(l), 0u);            // Next
    EXPECT_EQ(r32(l + kCprStart), l + 16);
    EXPECT_EQ(r16(l + kCprMaxCount), want.size());  // end included
    // The colour moves are noted under the ViewPort's DspIns.
    ASSERT_TRUE(hle.color_moves.count(r32(v.vp + kVpDspIns)));
    EXPECT_EQ(hle.color_moves[r32(v.vp + kVpDspIns)].size(), 16u);
    EXPECT_EQ(hle.color_moves[r32(v.vp + kVpDspIns)][0], l + 16 + 4 * 18);
}

TEST_F(Gfx, ViewWithoutViewPortsBuildsTheShortestList) {
    init_view();
    mrgcop();
    EXPECT_EQ(decode(), (std::vector<Ins>{mv(kBplcon0, 0x0200), {kEnd, 0}}));
    EXPECT_EQ(r16(list() + 8), 2);
}

// Geometry of single ViewPorts: display window, fetch, plane pointers with scrolling, modulos and
// BPLCON0 for low and high resolution, dual playfield and odd offsets.
TEST_F(Gfx, ViewPortGeometryTable) {
    struct Row {
        const char* what;
        int16_t dx, dy, dw, dh;
        uint16_t modes;
        int depth, depth2;  // depth2 > 0: a second playfield
        int16_t rx, ry;
        uint32_t bm_width;
        uint16_t diwstrt, diwstop, ddfstrt, ddfstop, bplcon0;
        std::vector<int> regs1, regs2;  // plane registers of the first and second playfield
        int first_wait, last_wait;
    };
    const std::vector<Row> rows = {
        {"lowres 320x200 depth 5", 0, 0, 320, 200, 0, 5, 0, 0, 0, 320, 0x2C81, 0xF4C1, 0x38, 0xD0, 0x5200,
         {0, 1, 2, 3, 4}, {}, 43, 244},
        {"hires 640x200 depth 2", 0, 0, 640, 200, 0x8000, 2, 0, 0, 0, 640, 0x2C81, 0xF4C1, 0x3C, 0xD4, 0xA200,
         {0, 1}, {}, 43, 244},
        {"scrolled lowres window 160x50 at 32,20", 32, 20, 160, 50, 0, 3, 0, 35, 3, 352, 0x40A1, 0x7241, 0x48, 0x90,
         0x3200, {0, 1, 2}, {}, 63, 114},
        {"negative scroll keeps the sign", 0, 10, 320, 100, 0, 1, 0, -16, -1, 320, 0x3681, 0x9AC1, 0x38, 0xD0,
         0x1200, {0}, {}, 53, 154},
        {"dual playfield 3+3", 0, 0, 320, 200, 0x0400, 3, 3, 0, 0, 320, 0x2C81, 0xF4C1, 0x38, 0xD0, 0x6600,
         {0, 2, 4}, {1, 3, 5}, 43, 244},
        {"dual playfield 4+4 stops at the sixth register", 0, 0, 320, 200, 0x0400, 4, 4, 0, 0, 320, 0x2C81, 0xF4C1,
         0x38, 0xD0, 0x0600, {0, 2, 4}, {1, 3, 5}, 43, 244},
        {"HAM and LACE reach kBplcon0, other mode bits do not", 0, 0, 320, 100, 0x0804 | 0x0001, 6, 0, 0, 0, 320,
         0x2C81, 0x90C1, 0x38, 0xD0, 0x6A04, {0, 1, 2, 3, 4, 5}, {}, 43, 144},
        {"window past line 255 clamps the waits, keeps the low bits", 0, 200, 320, 100, 0, 1, 0, 0, 0, 320,
         0xF481, 0x58C1, 0x38, 0xD0, 0x1200, {0}, {}, 243, 255},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fresh();
        init_view();
        const Vp v = viewport(r.dx, r.dy, r.dw, r.dh, r.depth, r.modes, 0, 0, r.bm_width);
        uint32_t bm2 = 0, ri2 = 0;
        if (r.depth2) {
            bm2 = bitmap(r.depth2, r.bm_width, uint32_t(r.dh));
            ri2 = take(12);
            w32(ri2 + kRiBitMap, bm2);
            w16(ri2 + kRiRxOffset, uint16_t(r.rx));
            w16(ri2 + kRiRyOffset, uint16_t(r.ry));
            w32(v.ri, ri2);
        }
        w16(v.ri + kRiRxOffset, uint16_t(r.rx));
        w16(v.ri + kRiRyOffset, uint16_t(r.ry));
        mrgcop();
        const std::vector<Ins> l = decode();
        EXPECT_EQ(values_of(l, kDiwstrt), std::vector<uint16_t>{r.diwstrt});
        EXPECT_EQ(values_of(l, kDiwstop), std::vector<uint16_t>{r.diwstop});
        EXPECT_EQ(values_of(l, kDdfstrt), std::vector<uint16_t>{r.ddfstrt});
        EXPECT_EQ(values_of(l, kDdfstop), std::vector<uint16_t>{r.ddfstop});
        EXPECT_EQ(values_of(l, kBplcon0), (std::vector<uint16_t>{0x0200, r.bplcon0, 0x0200}));
        EXPECT_EQ(waits(l), (std::vector<uint16_t>{uint16_t(r.first_wait), uint16_t(r.last_wait)}));
        const int fw = (r.dw + 15) / 16;
        const uint32_t bpr = ((r.bm_width + 15) >> 4) * 2;
        const uint32_t scroll = uint32_t((r.rx >> 4) * 2) + bpr * uint32_t(int32_t(r.ry));
        // Plane pointers, in the order written, for the registers each playfield may use.
        std::vector<Ins> want_planes;
        for (size_t i = 0; i < r.regs1.size(); ++i)
            for (const Ins& p : plane_moves(r32(v.bm + 8 + 4 * uint32_t(i)) + scroll, r.regs1[i])) want_planes.push_back(p);
        for (size_t i = 0; i < r.regs2.size(); ++i)
            for (const Ins& p : plane_moves(r32(bm2 + 8 + 4 * uint32_t(i)) + scroll, r.regs2[i])) want_planes.push_back(p);
        std::vector<Ins> got_planes;
        for (const Ins& i : l)
            if (i.reg >= kBpl1pth && i.reg < kBplptEnd) got_planes.push_back(i);
        EXPECT_EQ(got_planes, want_planes);
        const uint16_t mod = uint16_t(int(bpr) - 2 * fw);
        EXPECT_EQ(values_of(l, kBpl1mod), std::vector<uint16_t>{mod});
        EXPECT_EQ(values_of(l, kBpl2mod), std::vector<uint16_t>{mod});
        EXPECT_EQ(values_of(l, kBplcon1), std::vector<uint16_t>{0});
        EXPECT_EQ(values_of(l, kBplcon2), std::vector<uint16_t>{0x24});
    }
}

TEST_F(Gfx, ViewPortsAreOrderedByHeightAndWaitsNeverGoBack) {
    init_view();
    // Chain order: 100, 0, then one at 110 overlapping the one at 100.
    const Vp a = viewport(0, 100, 320, 50, 1);
    const Vp b = viewport(0, 0, 320, 120, 1, 0, a.vp);
    const Vp c = viewport(0, 110, 320, 20, 1, 0, b.vp);
    (void)c;
    mrgcop();
    const std::vector<Ins> l = decode();
    // Tops 44, 144, 154; bottoms 164, 194, 174.
    EXPECT_EQ(values_of(l, kDiwstrt), (std::vector<uint16_t>{0x2C81, 0x9081, 0x9A81}));
    EXPECT_EQ(waits(l), (std::vector<uint16_t>{43, 164, 164, 194, 194, 174}));
}

TEST_F(Gfx, HiddenMissingAndSurplusViewPortsContributeNothing) {
    init_view();
    // A hidden one first, then seventeen visible ones at distinct heights; the last is surplus.
    const Vp hidden = viewport(0, 250, 320, 1, 1, 0x2000);
    uint32_t prev = hidden.vp;
    std::vector<Vp> vps;
    for (int i = 0; i < 17; ++i) {
        vps.push_back(viewport(0, int16_t(i * 10), 320, 2, 1, 0, prev));
        prev = vps.back().vp;
    }
    // The third one loses its bitmap: passed over, its place in the order left empty.
    w32(vps[2].ri + kRiBitMap, 0);
    mrgcop();
    std::vector<uint16_t> want;
    for (int i = 0; i < 16; ++i)
        if (i != 2) want.push_back(uint16_t((44 + i * 10) << 8 | 0x81));
    EXPECT_EQ(values_of(decode(), kDiwstrt), want);
}

TEST_F(Gfx, ViewPortChainLinkedIntoACycleEnds) {
    init_view();
    const Vp a = viewport(0, 0, 320, 10, 1, 0x2000);
    const Vp b = viewport(0, 20, 320, 10, 1, 0x2000, a.vp);
    w32(b.vp, a.vp);  // a -> b -> a ...
    mrgcop();
    EXPECT_EQ(decode(), (std::vector<Ins>{mv(kBplcon0, 0x0200), {kEnd, 0}}));
}

TEST_F(Gfx, ColourChangesRewriteOnlyTheirMoves) {
    init_view();
    const Vp v = viewport(0, 0, 320, 200, 3, 0, 0, 8);
    load_rgb4(v.vp, {0x000, 0x111, 0x222, 0x333, 0x444, 0x555, 0x666, 0x777});
    mrgcop();
    load_view(view);
    const uint32_t l = list();
    const auto snapshot = [&] {
        std::vector<uint16_t> words;
        for (uint32_t a = l; a < l + 16 + 4 * 60; a += 2) words.push_back(r16(a));
        return words;
    };
    const std::vector<uint16_t> before = snapshot();
    const uint32_t colour5 = hle.color_moves[r32(v.vp + kVpDspIns)][5];

    m.cpu.a[0] = v.vp;
    m.cpu.d[0] = 5;
    m.cpu.d[1] = 0x1A;  // only the low four bits of each component count
    m.cpu.d[2] = 0x2B;
    m.cpu.d[3] = 0x3C;
    gfx(kSetRGB4);
    EXPECT_EQ(r16(r32(v.cm + kCmColorTable) + 10), 0x0ABC);
    EXPECT_EQ(r16(colour5), color(5));  // still the COLOR05 move
    EXPECT_EQ(r16(colour5 + 2), 0x0ABC);
    std::vector<uint16_t> after = snapshot();
    after[(colour5 + 2 - l) / 2] = before[(colour5 + 2 - l) / 2];
    EXPECT_EQ(after, before);
    EXPECT_EQ(list(), l);
    EXPECT_EQ(m.chip.cop1lc, l + 16);

    // A colour number at or past Count changes nothing.
    m.cpu.d[0] = 8;
    gfx(kSetRGB4);
    EXPECT_EQ(r16(r32(v.cm + kCmColorTable) + 16), 0);

    // LoadRGB4 loads at most Count colours and drops the top nibble.
    load_rgb4(v.vp, {0xF00F, 0x0FFF, 0x1234, 0xFFFF, 0x0001, 0x0002, 0x0003, 0x0004, 0x0BAD, 0x0BAD});
    const std::vector<uint16_t> want = {0x00F, 0xFFF, 0x234, 0xFFF, 0x001, 0x002, 0x003, 0x004};
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(r16(r32(v.cm + kCmColorTable) + 2 * uint32_t(i)), want[i]) << i;
        EXPECT_EQ(r16(hle.color_moves[r32(v.vp + kVpDspIns)][i] + 2), want[i]) << i;
    }
    EXPECT_EQ(r16(v.cm + 8 + 16), 0) << "past the colour table";
}

TEST_F(Gfx, ColourMapWithoutEntriesOrWithoutTableIsLeftAlone) {
    init_view();
    const Vp v = viewport(0, 0, 320, 20, 1);
    // No ColorMap: LoadRGB4 and SetRGB4 do nothing, and nothing is noted.
    load_rgb4(v.vp, {0x123});
    m.cpu.a[0] = v.vp;
    m.cpu.d[0] = 0;
    gfx(kSetRGB4);
    mrgcop();
    EXPECT_TRUE(values_of(decode(), kColor00).empty());
    ASSERT_TRUE(hle.color_moves.count(r32(v.vp + kVpDspIns)));
    EXPECT_TRUE(hle.color_moves[r32(v.vp + kVpDspIns)].empty());
    // More than 32 entries: only COLOR00..COLOR31 are moved.
    m.cpu.d[0] = 40;
    gfx(kGetColorMap);
    w32(v.vp + kVpColorMap, m.cpu.d[0]);
    mrgcop();
    EXPECT_EQ(values_of(decode(), uint16_t(color(31))).size(), 1u);
    EXPECT_EQ(hle.color_moves[r32(v.vp + kVpDspIns)].size(), 32u);
}

TEST_F(Gfx, RebuildForgetsColourMovesOfViewPortsNoLongerInTheList) {
    init_view();
    const Vp a = viewport(0, 0, 320, 50, 3, 0, 0, 8);
    const Vp b = viewport(0, 60, 320, 50, 2, 0, a.vp, 4);
    mrgcop();
    // a is hidden now: b's moves, waits and end take the places where a's colours were.
    w16(a.vp + kVpModes, 0x2000);
    mrgcop();
    const uint32_t l = list();
    std::vector<uint16_t> before;
    for (uint32_t p = l; p < l + 16 + 4 * 60; p += 2) before.push_back(r16(p));
    m.cpu.a[0] = a.vp;
    m.cpu.d[0] = 1;
    m.cpu.d[1] = 0xF;
    m.cpu.d[2] = 0xF;
    m.cpu.d[3] = 0xF;
    gfx(kSetRGB4);
    std::vector<uint16_t> after;
    for (uint32_t p = l; p < l + 16 + 4 * 60; p += 2) after.push_back(r16(p));
    EXPECT_EQ(after, before);
    EXPECT_FALSE(hle.color_moves.count(r32(a.vp + kVpDspIns)));
    EXPECT_TRUE(hle.color_moves.count(r32(b.vp + kVpDspIns)));
}

TEST_F(Gfx, LoadViewStartsTheListAndCountsFrames) {
    init_view();
    viewport(0, 0, 320, 200, 2, 0, 0, 4);
    // The View's list pointer is not one of ours: LoadView builds a list first.
    w32(view + kViewLofCprList, 0x00ABCDE0);
    m.chip.dmacon = 0;
    const uint64_t frames = m.game_frames;
    load_view(view);
    const uint32_t l = list();
    EXPECT_NE(l, 0x00ABCDE0u);
    EXPECT_TRUE(hle.copper_lists.count(l));
    EXPECT_EQ(m.chip.cop1lc, l + 16);
    EXPECT_EQ(r32(gfx_base() + 34), view);    // ActiView
    EXPECT_EQ(r32(gfx_base() + 50), l + 16);  // LOFlist
    EXPECT_EQ(m.chip.dmacon & 0x0380, 0x0380);
    EXPECT_EQ(hle.current_view, view);
    EXPECT_EQ(m.game_frames, frames + 1);
    // A second LoadView reuses the list; MrgCop of the shown View rebuilds it in place.
    load_view(view);
    EXPECT_EQ(list(), l);
    mrgcop();
    EXPECT_EQ(list(), l);
    EXPECT_EQ(m.chip.cop1lc, l + 16);

    load_view(0);
    EXPECT_EQ(m.chip.cop1lc, 0u);
    EXPECT_EQ(m.chip.bplcon0, 0x0200);
    EXPECT_EQ(r32(gfx_base() + 34), 0u);
    EXPECT_EQ(hle.current_view, 0u);
    EXPECT_EQ(m.game_frames, frames + 3);
}

TEST_F(Gfx, ListBlockLeftWithoutMemoryWritesNothing) {
    init_view();
    w32(view + kViewLofCprList, 0);
    m.free_list.clear();
    mrgcop();
    EXPECT_EQ(list(), 0u);
    EXPECT_TRUE(hle.copper_lists.empty());
    m.chip.cop1lc = 0x1234;
    load_view(view);
    EXPECT_EQ(m.chip.cop1lc, 0x1234u);
    // GetColorMap and MakeVPort have nothing to give either.
    m.cpu.d[0] = 16;
    gfx(kGetColorMap);
    EXPECT_EQ(m.cpu.d[0], 0u);
    const uint32_t vp = take(40);
    m.cpu.a[1] = vp;
    gfx(kMakeVPort);
    EXPECT_EQ(r32(vp + kVpDspIns), 0u);
}

// The whole path: structures in RAM, MrgCop and LoadView, then the frame the copper and the
// display produce from them, pixel for pixel against the picture the structures describe.
TEST_F(Gfx, RenderedFrameMatchesThePictureTheViewDescribes) {
    struct Pane {
        int16_t dx, dy, dw, dh;
        int depth;
        uint32_t bm_width, bm_height;
        int16_t rx, ry;
        std::vector<uint16_t> palette;
    };
    std::vector<Pane> panes = {
        {16, 4, 256, 80, 3, 288, 90, 16, 3, {0x102, 0xF00, 0x0F0, 0x00F, 0xFF0, 0x0FF, 0xF0F, 0xFFF}},
        {0, 100, 320, 90, 4, 320, 90, 0, 0,
         {0x000, 0x111, 0x222, 0x333, 0x444, 0x555, 0x666, 0x777, 0x888, 0x999, 0xAAA, 0xBBB, 0xCCC, 0xDDD, 0xEEE,
          0xFFF}},
    };
    // Colour index of bitmap pixel (x, y): changes every 8 pixels and every row.
    const auto index_at = [](const Pane& p, int x, int y) { return (x / 8 + y * 3) % (1 << p.depth); };

    init_view();
    std::vector<Vp> vps;
    for (const Pane& p : panes) {
        vps.push_back(viewport(p.dx, p.dy, p.dw, p.dh, p.depth, 0, vps.empty() ? 0 : vps.back().vp,
                               uint32_t(p.palette.size()), p.bm_width));
        const Vp& v = vps.back();
        // InitBitMap above was told dh rows; the bitmap itself is taller when it scrolls.
        for (int i = 0; i < p.depth; ++i) w32(v.bm + 8 + 4 * uint32_t(i), alloc_raster(p.bm_width, p.bm_height));
        w16(v.ri + kRiRxOffset, uint16_t(p.rx));
        w16(v.ri + kRiRyOffset, uint16_t(p.ry));
        const uint32_t bpr = r16(v.bm);
        for (uint32_t y = 0; y < p.bm_height; ++y)
            for (uint32_t x = 0; x < p.bm_width; ++x) {
                const int ci = index_at(p, int(x), int(y));
                for (int i = 0; i < p.depth; ++i) {
                    if (!((ci >> i) & 1)) continue;
                    const uint32_t at = r32(v.bm + 8 + 4 * uint32_t(i)) + y * bpr + x / 8;
                    w8(at, uint8_t(r8(at) | (0x80 >> (x & 7))));
                }
            }
        load_rgb4(v.vp, p.palette);
    }
    mrgcop();
    load_view(view);

    const auto rgb = [](uint16_t c) {
        return uint32_t((c >> 8) & 0xF) * 0x11 << 16 | uint32_t((c >> 4) & 0xF) * 0x11 << 8 | uint32_t(c & 0xF) * 0x11;
    };
    // Picture row r shows beam line r + 42 and column x beam position x + 129. Each pane's colours
    // arrive on the line before its top; the background is the last loaded colour 0.
    const auto golden = [&](uint16_t first_background) {
        std::vector<uint32_t> px(320 * 200);
        for (int row = 0; row < 200; ++row) {
            const int line = row + 42;
            uint16_t bg = first_background;
            for (const Pane& p : panes)
                if (line >= p.dy + 44 - 1) bg = p.palette[0];
            for (int x = 0; x < 320; ++x) {
                uint32_t c = rgb(bg);
                for (const Pane& p : panes) {
                    const int top = p.dy + 44, left = p.dx;
                    if (line >= top && line < top + p.dh && x >= left && x < left + p.dw)
                        c = rgb(p.palette[size_t(index_at(p, x - left + p.rx, line - top + p.ry))]);
                }
                px[size_t(row) * 320 + size_t(x)] = c;
            }
        }
        return px;
    };
    const auto compare = [&](const std::vector<uint32_t>& want) {
        int bad = 0;
        for (size_t i = 0; i < want.size() && bad < 5; ++i)
            if (m.frame_buffer[i] != want[i]) {
                ADD_FAILURE() << "pixel " << i % 320 << "," << i / 320 << ": " << std::hex << m.frame_buffer[i]
                              << " want " << want[i];
                ++bad;
            }
        return bad == 0;
    };

    m.chip.color[0] = 0x0F0F;
    m.render_frame();
    EXPECT_TRUE(compare(golden(0x0F0F)));

    // A colour change shows in the next frame without a rebuild.
    m.cpu.a[0] = vps[1].vp;
    m.cpu.d[0] = 3;
    m.cpu.d[1] = 0xC;
    m.cpu.d[2] = 0x4;
    m.cpu.d[3] = 0x2;
    gfx(kSetRGB4);
    m.chip.color[0] = 0x0F0F;
    m.render_frame();
    panes[1].palette[3] = 0xC42;
    EXPECT_TRUE(compare(golden(0x0F0F)));

    // LoadView (0) leaves only the background.
    load_view(0);
    m.chip.color[0] = 0x0123;
    m.render_frame();
    EXPECT_TRUE(compare(std::vector<uint32_t>(320 * 200, rgb(0x0123))));
}

TEST_F(Gfx, WaitTofReturnsAfterTheNextFrameEnd) {
    m.idle_lines(100);
    const uint64_t frame = m.frame_count, lines = m.line_count;
    gfx(kWaitTOF);
    EXPECT_EQ(m.frame_count, frame + 1);
    EXPECT_EQ(m.line_count - lines, 162u);
    gfx(kVBeamPos);
    EXPECT_EQ(m.cpu.d[0], uint32_t(m.vpos));
}

TEST_F(Gfx, WaitBovpWaitsForTheViewPortsBottomLine) {
    struct Row {
        const char* what;
        int16_t view_dy;  // < 0: no current View
        int16_t dy, dh;
        int start;        // beam line when called
        int end;          // beam line when it returns
    };
    const std::vector<Row> rows = {
        {"no view: 44 above the ViewPort", -1, 10, 100, 0, 154},
        {"the current View's offset", 30, 10, 100, 20, 140},
        {"at most line 261", -1, 200, 100, 5, 261},
        {"already past: at once", -1, 10, 100, 200, 200},
        {"negative height, already past", 30, 0, -50, 3, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const uint32_t vp = take(40);
        m.cpu.a[0] = vp;
        gfx(kInitVPort);
        w16(vp + kVpDyOffset, uint16_t(r.dy));
        w16(vp + kVpDHeight, uint16_t(r.dh));
        if (r.view_dy >= 0) {
            init_view();
            w16(view + kViewDyOffset, uint16_t(r.view_dy));
            hle.current_view = view;
        } else {
            hle.current_view = 0;
        }
        m.idle_lines(r.start - m.vpos + (m.vpos > r.start ? 262 : 0));
        ASSERT_EQ(m.vpos, r.start);
        const uint64_t frame = m.frame_count;
        m.cpu.a[0] = vp;
        gfx(kWaitBOVP);
        EXPECT_EQ(m.vpos, r.end);
        EXPECT_EQ(m.frame_count, frame);
    }
}

TEST_F(Gfx, StructureInitialisersAndSmallCalls) {
    // InitRastPort: 100 bytes cleared, then its pens and pattern.
    const uint32_t rp = take(104);
    for (uint32_t i = 0; i < 104; ++i) w8(rp + i, 0x5A);
    m.cpu.a[1] = rp;
    gfx(kInitRastPort);
    for (uint32_t i = 0; i < 100; ++i) {
        uint8_t want = 0;
        if (i == 24 || i == 25 || i == 27 || i == 34 || i == 35) want = 0xFF;
        if (i == 28) want = 1;
        EXPECT_EQ(r8(rp + i), want) << "rastport byte " << i;
    }
    EXPECT_EQ(r8(rp + kRpSize), 0x5A);

    // InitVPort clears 40 bytes, InitView 18 and sets its offsets.
    const uint32_t vp = take(44), v = take(20);
    for (uint32_t i = 0; i < 44; ++i) w8(vp + i, 0x77);
    for (uint32_t i = 0; i < 20; ++i) w8(v + i, 0x77);
    m.cpu.a[0] = vp;
    gfx(kInitVPort);
    m.cpu.a[1] = v;
    gfx(kInitView);
    for (uint32_t i = 0; i < kVpSize; ++i) EXPECT_EQ(r8(vp + i), 0) << i;
    EXPECT_EQ(r8(vp + kVpSize), 0x77);
    EXPECT_EQ(r32(v), 0u);
    EXPECT_EQ(r32(v + kViewLofCprList), 0u);
    EXPECT_EQ(r32(v + 8), 0u);
    EXPECT_EQ(r16(v + kViewDyOffset), 44);
    EXPECT_EQ(r16(v + kViewDxOffset), 129);
    EXPECT_EQ(r16(v + 16), 0);
    EXPECT_EQ(r8(v + kViewSize), 0x77);

    // InitBitMap rounds the width up to whole words and leaves the plane pointers alone.
    const uint32_t bm = take(40);
    for (uint32_t i = 0; i < 40; ++i) w8(bm + i, 0x33);
    m.cpu.a[0] = bm;
    m.cpu.d[0] = 5;
    m.cpu.d[1] = 321;
    m.cpu.d[2] = 256;
    gfx(kInitBitMap);
    EXPECT_EQ(r16(bm), 42);
    EXPECT_EQ(r16(bm + kBmRows), 256);
    EXPECT_EQ(r8(bm + kBmFlags), 0);
    EXPECT_EQ(r8(bm + kBmDepth), 5);
    EXPECT_EQ(r16(bm + kBmPad), 0);
    EXPECT_EQ(r32(bm + kBmPlanes), 0x33333333u);

    // GetColorMap: count and table right behind its header; MakeVPort gives DspIns once.
    m.cpu.d[0] = 32;
    gfx(kGetColorMap);
    const uint32_t cm = m.cpu.d[0];
    ASSERT_NE(cm, 0u);
    EXPECT_EQ(r16(cm + kCmCount), 32);
    EXPECT_EQ(r32(cm + kCmColorTable), cm + 8);
    m.cpu.a[1] = vp;
    gfx(kMakeVPort);
    const uint32_t dsp = r32(vp + kVpDspIns);
    EXPECT_NE(dsp, 0u);
    gfx(kMakeVPort);
    EXPECT_EQ(r32(vp + kVpDspIns), dsp);

    // AllocRaster and FreeRaster: rows of whole words, zero-filled, given back.
    const uint32_t before = m.avail();
    m.cpu.d[0] = 17;
    m.cpu.d[1] = 10;
    gfx(kAllocRaster);
    const uint32_t raster = m.cpu.d[0];
    ASSERT_NE(raster, 0u);
    EXPECT_EQ(before - m.avail(), 40u);
    m.cpu.a[0] = raster;
    m.cpu.d[0] = 17;
    m.cpu.d[1] = 10;
    gfx(kFreeRaster);
    EXPECT_EQ(m.avail(), before);
    // A raster whose size does not fit in 32 bits is refused, not wrapped to a small block.
    m.cpu.d[0] = 0xFFFFFFF0;
    m.cpu.d[1] = 0x10000;
    gfx(kAllocRaster);
    EXPECT_EQ(m.cpu.d[0], 0u);
    EXPECT_EQ(m.avail(), before);

    gfx(kGetSprite);
    EXPECT_EQ(m.cpu.d[0], 0xFFFFFFFFu);
    for (int offset : {int(kWaitBlit), 414, 456, 462, 540, 564, 576}) {
        m.cpu.d[0] = 0x1234;
        gfx(offset);
        EXPECT_EQ(m.cpu.d[0], 0x1234u) << offset;
    }
}

TEST_F(Gfx, BltClearCountsBytesOrRowsAndStopsAtTheEndOfRam) {
    struct Row {
        const char* what;
        uint32_t d0, d1;
        uint32_t cleared;
    };
    const std::vector<Row> rows = {
        {"a byte count", 100, 0, 100},
        {"rows times bytes per row", 3 << 16 | 40, 2, 120},
        {"bit 1 clear: D0 is the count", 3 << 16 | 40, 1, 0x30000 + 40},
    };
    const uint32_t at = 0x100000;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        for (uint32_t i = 0; i < r.cleared + 16; ++i) w8(at + i, 0xEE);
        m.cpu.a[1] = at;
        m.cpu.d[0] = r.d0;
        m.cpu.d[1] = r.d1;
        gfx(kBltClear);
        EXPECT_EQ(r8(at + r.cleared - 1), 0);
        EXPECT_EQ(r8(at), 0);
        EXPECT_EQ(r8(at + r.cleared), 0xEE);
    }
    // Near the end of RAM only what lies inside it is cleared.
    const uint32_t end = amiga::Machine::kRamSize;
    w8(end - 1, 0xEE);
    m.cpu.a[1] = end - 8;
    m.cpu.d[0] = 0x7FFFFFFF;
    m.cpu.d[1] = 0;
    gfx(kBltClear);
    EXPECT_EQ(r8(end - 1), 0);
}

TEST_F(Gfx, IntuitionCalls) {
    struct Row {
        int offset;
        uint32_t d0;
    };
    for (const Row& r : std::vector<Row>{{78, 1}, {210, 1}, {288, 0x55}, {294, 0x55}}) {
        m.cpu.d[0] = 0x55;
        hle.call(Hle::kIntuition, r.offset);
        EXPECT_EQ(m.cpu.d[0], r.d0) << r.offset;
    }
    m.cpu.d[0] = 0x55;
    testing::internal::CaptureStderr();
    hle.call(Hle::kIntuition, 66);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "HLE: unimplemented intuition LVO -66 (called from 0204a6)\n");
    EXPECT_EQ(m.cpu.d[0], 0u);
}

}  // namespace
