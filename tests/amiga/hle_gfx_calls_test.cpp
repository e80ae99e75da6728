// graphics and intuition: a whole frame rendered from a built list compared with the picture the
// structures describe, the frame and beam waits, the structure initialisers and small calls.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "amiga/custom.h"
#include "tests/amiga/hle_gfx_fixture.h"
#include "tests/fixtures/hle_fixture.h"

namespace {

using namespace hle_gfx_test;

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
        {0,
         100,
         320,
         90,
         4,
         320,
         90,
         0,
         0,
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
        int start;  // beam line when called
        int end;    // beam line when it returns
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
