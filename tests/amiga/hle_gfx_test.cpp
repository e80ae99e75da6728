// graphics: View/ViewPort/RasInfo/BitMap/ColorMap structures in emulated RAM, the copper lists
// built from them, colour changes and LoadView.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "amiga/custom.h"
#include "tests/amiga/hle_gfx_fixture.h"
#include "tests/fixtures/hle_fixture.h"

namespace {

using namespace hle_gfx_test;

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

    std::vector<Ins> want = {mv(kBplcon0, 0x0200), wait(43),           mv(kDiwstrt, 0x2C81), mv(kDiwstop, 0xF4C1),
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
    EXPECT_EQ(r32(l), 0u);  // Next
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
        // clang-format off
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
        // clang-format on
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
            for (const Ins& p : plane_moves(r32(v.bm + 8 + 4 * uint32_t(i)) + scroll, r.regs1[i]))
                want_planes.push_back(p);
        for (size_t i = 0; i < r.regs2.size(); ++i)
            for (const Ins& p : plane_moves(r32(bm2 + 8 + 4 * uint32_t(i)) + scroll, r.regs2[i]))
                want_planes.push_back(p);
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

TEST_F(Gfx, ListsAndColourMovesStayWithinWhatTheRamHoldsOfThem) {
    // A copper list is a block of 4112 bytes of the 8 MiB of RAM, and a built one notes the colour
    // moves of 16 ViewPorts: as many lists and noted ViewPorts made by hand.
    constexpr size_t kLists = (8u << 20) / 4112, kNoted = 16 * kLists;
    for (uint32_t i = 0; i < kLists; ++i) hle.copper_lists.insert(0x100000 + 4112 * i);
    init_view();
    const Vp v = viewport(0, 0, 320, 20, 1, 0, 0, 4);
    const uint32_t dsp = r32(v.vp + kVpDspIns);
    ASSERT_NE(dsp, 0u);
    // No block for a new list: nothing is built, nothing allocated.
    const auto free_before = m.free_list;
    mrgcop();
    EXPECT_EQ(list(), 0u);
    EXPECT_EQ(hle.copper_lists.size(), kLists);
    EXPECT_EQ(m.free_list, free_before);
    // With room for one, it is built; once full again, it is rebuilt in place.
    hle.copper_lists.erase(hle.copper_lists.begin());
    mrgcop();
    const uint32_t built = list();
    EXPECT_NE(built, 0u);
    EXPECT_EQ(hle.copper_lists.size(), kLists);
    EXPECT_EQ(hle.color_moves[dsp].size(), 4u);
    // Noted ViewPorts at their bound: a new one is not noted, one already noted is noted anew.
    hle.color_moves.erase(dsp);
    for (uint32_t i = 0; hle.color_moves.size() < kNoted; ++i) hle.color_moves[0x600000 + 16 * i] = {};
    mrgcop();
    EXPECT_EQ(list(), built);
    EXPECT_EQ(hle.color_moves.count(dsp), 0u);
    EXPECT_EQ(hle.color_moves.size(), kNoted);
    hle.color_moves.erase(hle.color_moves.begin());
    hle.color_moves[dsp] = {0x700000};
    mrgcop();
    EXPECT_EQ(hle.color_moves.size(), kNoted);
    ASSERT_EQ(hle.color_moves[dsp].size(), 4u);
    EXPECT_EQ(r16(hle.color_moves[dsp][0]), uint16_t(color(0)));
}

}  // namespace
