// The blitter: area blits (minterms, shifts, masks, fill, modulos, sizes) and line mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "amiga/custom.h"
#include "amiga/machine.h"

namespace {

using namespace amiga::custom;

class BlitterTest : public ::testing::Test {
protected:
    amiga::Machine m;

    // Registers are written through the bus, the way the processor reaches them.
    void reg(uint16_t offset, uint16_t value) { m.write16(kCustomBase + offset, value); }
    void ptr(uint16_t high, uint32_t addr) {
        reg(high, uint16_t(addr >> 16));
        reg(uint16_t(high + 2), uint16_t(addr));
    }
    void words(uint32_t addr, const std::vector<uint16_t>& v) {
        for (size_t i = 0; i < v.size(); ++i) m.write16(addr + 2 * uint32_t(i), v[i]);
    }
    uint16_t rd(uint32_t addr) { return m.read16(addr); }
    static uint16_t size(int height, int width) { return uint16_t((height & 0x3FF) << 6 | (width & 0x3F)); }
};

TEST_F(BlitterTest, EveryMintermOverFixedSources) {
    // A, B and C cover all eight input combinations twice per word, so D spells the minterm byte twice.
    words(0x1000, {0xF0F0, 0xCCCC, 0xAAAA});
    for (int lf = 0; lf < 256; ++lf) {
        ptr(kBltapth, 0x1000);
        ptr(kBltbpth, 0x1002);
        ptr(kBltcpth, 0x1004);
        ptr(kBltdpth, 0x2000 + 2 * lf);
        reg(kBltcon0, uint16_t(kBltUseA | kBltUseB | kBltUseC | kBltUseD | lf));
        reg(kBltcon1, 0);
        reg(kBltsize, size(1, 1));
        EXPECT_EQ(rd(0x2000 + 2 * lf), lf * 0x0101) << "minterm " << lf;
        EXPECT_EQ(m.chip.bzero, lf == 0 ? 1 : 0) << "minterm " << lf;
    }
    // The same from the data registers with A, B and C switched off.
    reg(kBltadat, 0xF0F0);
    reg(kBltbdat, 0xCCCC);
    reg(kBltcdat, 0xAAAA);
    for (int lf = 0; lf < 256; ++lf) {
        ptr(kBltdpth, 0x3000 + 2 * lf);
        reg(kBltcon0, uint16_t(kBltUseD | lf));
        reg(kBltsize, size(1, 1));
        EXPECT_EQ(rd(0x3000 + 2 * lf), lf * 0x0101) << "minterm " << lf << " from data registers";
    }
}

struct ShiftCase {
    const char* name;
    bool desc;
    bool channel_b;
    int shift;
    int height, width;
    std::vector<uint16_t> src;
    std::vector<uint16_t> expected;
};

TEST_F(BlitterTest, ShiftsAscendingAndDescending) {
    const ShiftCase cases[] = {
        {"asc A by 4", false, false, 4, 1, 2, {0x1234, 0x5678}, {0x0123, 0x4567}},
        {"asc A by 0", false, false, 0, 1, 2, {0x1234, 0x5678}, {0x1234, 0x5678}},
        {"asc A by 15", false, false, 15, 1, 2, {0x8001, 0x0003}, {0x0001, 0x0002}},
        {"asc A carries between rows", false, false, 4, 2, 1, {0x1234, 0x5678}, {0x0123, 0x4567}},
        {"asc B by 8", false, true, 8, 1, 2, {0x1234, 0x5678}, {0x0012, 0x3456}},
        // Descending: the first word processed is at the highest address.
        {"desc A by 4", true, false, 4, 1, 2, {0x1234, 0x5678}, {0x2340, 0x6781}},
        {"desc A by 0", true, false, 0, 1, 2, {0x1234, 0x5678}, {0x1234, 0x5678}},
        {"desc B by 4", true, true, 4, 1, 2, {0x1234, 0x5678}, {0x2340, 0x6781}},
    };
    for (const ShiftCase& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t src = 0x1000, dst = 0x2000;
        const int n = int(c.src.size());
        // Lay the words out in processing order: upward when ascending, downward when descending.
        for (int i = 0; i < n; ++i) m.write16(c.desc ? src + 2 * uint32_t(n - 1 - i) : src + 2 * uint32_t(i), c.src[i]);
        for (int i = 0; i < n; ++i) m.write16(dst + 2 * uint32_t(i), 0xDEAD);
        const uint32_t first_src = c.desc ? src + 2 * uint32_t(n - 1) : src;
        const uint32_t first_dst = c.desc ? dst + 2 * uint32_t(n - 1) : dst;
        ptr(c.channel_b ? kBltbpth : kBltapth, first_src);
        ptr(kBltdpth, first_dst);
        reg(kBltamod, 0);
        reg(kBltbmod, 0);
        reg(kBltdmod, 0);
        if (c.channel_b) {
            reg(kBltcon0, uint16_t(kBltUseB | kBltUseD | 0xCC));
            reg(kBltcon1, uint16_t(c.shift << 12 | (c.desc ? kBltDesc : 0)));
        } else {
            reg(kBltcon0, uint16_t(c.shift << 12 | kBltUseA | kBltUseD | 0xF0));
            reg(kBltcon1, c.desc ? kBltDesc : 0);
        }
        reg(kBltsize, size(c.height, c.width));
        for (int i = 0; i < n; ++i) {
            const uint32_t at = c.desc ? dst + 2 * uint32_t(n - 1 - i) : dst + 2 * uint32_t(i);
            EXPECT_EQ(rd(at), c.expected[i]) << "word " << i;
        }
    }
}

TEST_F(BlitterTest, FirstAndLastWordMasks) {
    reg(kBltafwm, 0xFF00);
    reg(kBltalwm, 0x0FF0);
    // A one-word row takes both masks.
    words(0x1000, {0xFFFF});
    ptr(kBltapth, 0x1000);
    ptr(kBltdpth, 0x2000);
    reg(kBltcon0, kBltUseA | kBltUseD | 0xF0);
    reg(kBltcon1, 0);
    reg(kBltsize, size(1, 1));
    EXPECT_EQ(rd(0x2000), 0x0F00);

    // With A off, the stored kBltadat is masked per word position, on every row.
    reg(kBltadat, 0xFFFF);
    ptr(kBltdpth, 0x2100);
    reg(kBltcon0, kBltUseD | 0xF0);
    reg(kBltsize, size(2, 3));
    const uint16_t expected[] = {0xFF00, 0xFFFF, 0x0FF0, 0xFF00, 0xFFFF, 0x0FF0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(rd(0x2100 + 2 * i), expected[i]) << "word " << i;
    EXPECT_EQ(m.chip.bltadat, 0xFFFF);

    // Masks apply before the shift: the masked-off bits of the last word do not come back.
    reg(kBltafwm, 0xFFFF);
    reg(kBltalwm, 0xFF00);
    words(0x1100, {0xFFFF, 0xFFFF});
    ptr(kBltapth, 0x1100);
    ptr(kBltdpth, 0x2200);
    reg(kBltcon0, 4 << 12 | kBltUseA | kBltUseD | 0xF0);
    reg(kBltsize, size(1, 2));
    EXPECT_EQ(rd(0x2200), 0x0FFF);
    EXPECT_EQ(rd(0x2202), 0xFFF0);
}

struct FillCase {
    const char* name;
    uint16_t con1;
    int height, width;
    std::vector<uint16_t> d;
    std::vector<uint16_t> expected;
};

TEST_F(BlitterTest, InclusiveAndExclusiveFill) {
    const FillCase cases[] = {
        {"exclusive", kBltEfe, 1, 1, {0x0810}, {0x07F0}},
        {"inclusive", kBltIfe, 1, 1, {0x0810}, {0x0FF0}},
        {"exclusive, carry in", kBltEfe | kBltFci, 1, 1, {0x0810}, {0xF80F}},
        {"inclusive, carry in", kBltIfe | kBltFci, 1, 1, {0x0810}, {0xF81F}},
        {"exclusive wins over inclusive", kBltEfe | kBltIfe, 1, 1, {0x0810}, {0x07F0}},
        {"carry runs across the words of a row", kBltEfe, 1, 2, {0x0001, 0x8000}, {0xFFFF, 0x7FFF}},
        {"inclusive across words", kBltIfe, 1, 2, {0x0001, 0x8000}, {0xFFFF, 0xFFFF}},
        {"carry restarts on every row", kBltEfe, 2, 1, {0x0100, 0x0100}, {0xFF00, 0xFF00}},
        {"no fill bits", 0, 1, 1, {0x0810}, {0x0810}},
        {"descending exclusive", kBltEfe | kBltDesc, 1, 1, {0x0810}, {0x07F0}},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        const bool desc = c.con1 & kBltDesc;
        const int n = int(c.d.size());
        words(0x1000, c.d);
        ptr(kBltcpth, desc ? 0x1000 + 2 * uint32_t(n - 1) : 0x1000);
        ptr(kBltdpth, desc ? 0x2000 + 2 * uint32_t(n - 1) : 0x2000);
        reg(kBltcmod, 0);
        reg(kBltdmod, 0);
        reg(kBltcon0, kBltUseC | kBltUseD | 0xAA);
        reg(kBltcon1, c.con1);
        reg(kBltsize, size(c.height, c.width));
        for (int i = 0; i < n; ++i) EXPECT_EQ(rd(0x2000 + 2 * uint32_t(i)), c.expected[i]) << "word " << i;
    }
}

TEST_F(BlitterTest, ModulosAndFinalPointers) {
    // Ascending, 2 rows of 2 words: A rows 6 bytes apart (modulo 2), D rows 8 bytes apart (modulo 4).
    words(0x1000, {0x1111, 0x2222, 0xEEEE, 0x3333, 0x4444});
    ptr(kBltapth, 0x1000);
    ptr(kBltdpth, 0x2000);
    reg(kBltamod, 2);
    reg(kBltdmod, 4);
    reg(kBltcon0, kBltUseA | kBltUseD | 0xF0);
    reg(kBltcon1, 0);
    reg(kBltsize, size(2, 2));
    EXPECT_EQ(rd(0x2000), 0x1111);
    EXPECT_EQ(rd(0x2002), 0x2222);
    EXPECT_EQ(rd(0x2008), 0x3333);
    EXPECT_EQ(rd(0x200A), 0x4444);
    EXPECT_EQ(m.chip.bltapt, 0x100Cu);
    EXPECT_EQ(m.chip.bltdpt, 0x2010u);

    // Descending subtracts the modulos; a modulo written as 0xFFFF is -2.
    words(0x3000, {0x5555, 0x6666, 0xEEEE, 0x7777, 0x8888});
    ptr(kBltapth, 0x3008);
    ptr(kBltdpth, 0x4008);
    reg(kBltamod, 2);
    reg(kBltdmod, 0xFFFF);
    EXPECT_EQ(m.chip.bltdmod, -2);
    reg(kBltcon1, kBltDesc);
    reg(kBltsize, size(2, 2));
    // Row 1 reads 0x3008, 0x3006 and writes 0x4008, 0x4006; A skips 2 bytes, D steps back up by 2,
    // so row 2 reads 0x3002, 0x3000 and writes 0x4006, 0x4004.
    EXPECT_EQ(rd(0x4008), 0x8888);
    EXPECT_EQ(rd(0x4006), 0x6666);
    EXPECT_EQ(rd(0x4004), 0x5555);
    EXPECT_EQ(m.chip.bltapt, 0x2FFCu);
    EXPECT_EQ(m.chip.bltdpt, 0x4004u);
}

TEST_F(BlitterTest, SizeZeroBlitsAThousandAndTwentyFourRowsOfSixtyFourWords) {
    m.write16(0x30000, 0x1234);
    ptr(kBltdpth, 0x10000);
    reg(kBltdmod, 0);
    reg(kBltcon0, kBltUseD | 0xFF);
    reg(kBltcon1, 0);
    const int64_t before = m.cpu.cycles;
    reg(kBltsize, 0);
    EXPECT_EQ(rd(0x10000), 0xFFFF);
    EXPECT_EQ(rd(0x2FFFE), 0xFFFF);
    EXPECT_EQ(rd(0x30000), 0x1234);
    EXPECT_EQ(m.chip.bltdpt, 0x30000u);
    EXPECT_EQ(m.cpu.cycles - before, 2 * 64 * 1024);
}

TEST_F(BlitterTest, EveryBlitRequestsItsInterruptAndChargesCycles) {
    struct {
        uint16_t size;
        int64_t cycles;
    } const cases[] = {
        {size(1, 1), 2}, {size(10, 3), 60}, {size(0, 5), 2 * 1024 * 5}, {size(7, 0), 2 * 7 * 64}, {0, 2 * 1024 * 64},
    };
    reg(kBltcon0, 0);
    reg(kBltcon1, 0);
    for (const auto& c : cases) {
        m.chip.intreq = 0;
        const int64_t before = m.cpu.cycles;
        reg(kBltsize, c.size);
        EXPECT_EQ(m.chip.intreq, 0x0040) << "size " << c.size;
        EXPECT_EQ(m.cpu.cycles - before, c.cycles) << "size " << c.size;
    }
}

TEST_F(BlitterTest, ZeroFlagCountsUnwrittenResults) {
    // D off: nothing is written, but the flag still reports what D would have been.
    m.write16(0x2000, 0xAAAA);
    ptr(kBltdpth, 0x2000);
    reg(kBltadat, 0xFFFF);
    reg(kBltcon0, 0x00);
    reg(kBltsize, size(4, 4));
    EXPECT_EQ(m.chip.bzero, 1);
    EXPECT_EQ(m.custom_read(kDmaconr) & kDmaBzero, kDmaBzero);
    reg(kBltcon0, 0xF0);
    reg(kBltsize, size(4, 4));
    EXPECT_EQ(m.chip.bzero, 0);
    EXPECT_EQ(m.custom_read(kDmaconr) & kDmaBzero, 0);
    EXPECT_EQ(rd(0x2000), 0xAAAA);
}

TEST_F(BlitterTest, BlitWritingItsOwnSizeRegisterDoesNotStartAnotherBlit) {
    // D aimed at kBltsize (register writes keep pointers in 21 bits, so only a pointer set in the
    // record, as a state file holds it, gets there): the written word is stored, but a blit inside
    // the blit would write the same register again and recurse without end.
    m.chip.bltdpt = kCustomBase + kBltsize;
    reg(kBltdmod, 0);
    reg(kBltcon0, kBltUseD | 0xFF);
    reg(kBltcon1, 0);
    const int64_t before = m.cpu.cycles;
    reg(kBltsize, size(1, 1));
    EXPECT_EQ(m.chip.shadow[kBltsize / 2], 0xFFFF);
    EXPECT_EQ(m.cpu.cycles - before, 2);
    EXPECT_EQ(m.chip.bltdpt, kCustomBase + kBltsize + 2);
    // The next blit from the processor runs normally.
    ptr(kBltdpth, 0x2000);
    reg(kBltsize, size(1, 1));
    EXPECT_EQ(rd(0x2000), 0xFFFF);
}

// ---- line mode ----

constexpr uint32_t kBitmap = 0x8000;
constexpr int kRowBytes = 40;
constexpr int kBitmapRows = 100;

class LineTest : public BlitterTest {
protected:
    void SetUp() override {
        for (uint32_t a = kBitmap; a < kBitmap + kRowBytes * kBitmapRows; a += 2) m.write16(a, 0);
    }
    bool pixel(int x, int y) {
        const uint16_t w = rd(kBitmap + uint32_t(y * kRowBytes + (x >> 4) * 2));
        return (w >> (15 - (x & 15))) & 1;
    }
    int count() {
        int n = 0;
        for (int y = 0; y < kBitmapRows; ++y)
            for (int x = 0; x < kRowBytes * 8; ++x) n += pixel(x, y);
        return n;
    }
    // The usual line set-up: octant bits chosen from the major axis and the directions.
    void line(int x0, int y0, int x1, int y1, bool single = false, uint16_t texture = 0xFFFF, uint8_t lf = 0xCA) {
        const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
        const bool x_major = dx >= dy;
        const int dmax = x_major ? dx : dy, dmin = x_major ? dy : dx;
        uint16_t octant;
        if (x_major) octant = uint16_t(0x10 | (x1 < x0 ? 0x04 : 0) | (y1 < y0 ? 0x08 : 0));
        else octant = uint16_t((y1 < y0 ? 0x04 : 0) | (x1 < x0 ? 0x08 : 0));
        const int e = 4 * dmin - 2 * dmax;
        const uint32_t start = kBitmap + uint32_t(y0 * kRowBytes + (x0 >> 4) * 2);
        reg(kBltafwm, 0xFFFF);
        reg(kBltalwm, 0xFFFF);
        reg(kBltadat, 0x8000);
        reg(kBltbdat, texture);
        reg(kBltamod, uint16_t(4 * (dmin - dmax)));
        reg(kBltbmod, uint16_t(4 * dmin));
        reg(kBltcmod, kRowBytes);
        reg(kBltdmod, kRowBytes);
        ptr(kBltapth, uint32_t(uint16_t(e)));
        ptr(kBltcpth, start);
        ptr(kBltdpth, start);
        reg(kBltcon0, uint16_t((x0 & 15) << 12 | kBltUseA | kBltUseC | kBltUseD | lf));
        reg(kBltcon1, uint16_t(15 << 12 | octant | (e < 0 ? 0x40 : 0) | (single ? 0x02 : 0) | 0x01));
        reg(kBltsize, uint16_t((dmax + 1) << 6 | 2));
    }
};

TEST_F(LineTest, AllEightOctantsReachTheEndpointWithAConnectedLine) {
    const int cx = 160, cy = 50;
    const struct {
        int dx, dy;
    } ends[] = {{30, 11}, {11, 30},   {-11, 30}, {-30, 11}, {-30, -11}, {-11, -30}, {11, -30}, {30, -11},
                {25, 25}, {-25, -25}, {40, 0},   {-40, 0},  {0, 33},    {0, -33},   {1, 0},    {0, 0}};
    for (const auto& c : ends) {
        SetUp();
        SCOPED_TRACE(testing::Message() << "to (" << c.dx << ", " << c.dy << ")");
        const int x1 = cx + c.dx, y1 = cy + c.dy;
        line(cx, cy, x1, y1);
        const int major = std::max(std::abs(c.dx), std::abs(c.dy));
        EXPECT_TRUE(pixel(cx, cy)) << "start";
        EXPECT_TRUE(pixel(x1, y1)) << "end";
        EXPECT_EQ(count(), major + 1);
        // One pixel per step of the major axis, each next to the previous one and at most half a
        // pixel from the ideal line.
        const bool x_major = std::abs(c.dx) >= std::abs(c.dy);
        int prev = x_major ? cy : cx;
        for (int s = 0; s <= major; ++s) {
            const int along = (x_major ? cx : cy) + (x_major ? (c.dx < 0 ? -s : s) : (c.dy < 0 ? -s : s));
            std::vector<int> hits;
            for (int across = 0; across < (x_major ? kBitmapRows : kRowBytes * 8); ++across)
                if (x_major ? pixel(along, across) : pixel(across, along)) hits.push_back(across);
            ASSERT_EQ(hits.size(), 1u) << "step " << s;
            EXPECT_LE(std::abs(hits[0] - prev), 1) << "step " << s;
            const double t = major ? double(s) / major : 0.0;
            const double ideal = x_major ? cy + c.dy * t : cx + c.dx * t;
            EXPECT_LE(std::fabs(hits[0] - ideal), 0.5 + 1e-9) << "step " << s;
            prev = hits[0];
        }
        EXPECT_EQ(m.chip.bltcpt, m.chip.bltdpt);
        EXPECT_EQ(m.chip.intreq & 0x0040, 0x0040);
    }
}

TEST_F(LineTest, SingleModeWritesOnlyTheFirstPixelOfEachRow) {
    line(10, 5, 50, 13, true, 0xFFFF, 0x4A);
    EXPECT_EQ(count(), 9);
    for (int y = 5; y <= 13; ++y) {
        int in_row = 0, first = -1;
        for (int x = 0; x < kRowBytes * 8; ++x)
            if (pixel(x, y)) {
                ++in_row;
                if (first < 0) first = x;
            }
        EXPECT_EQ(in_row, 1) << "row " << y;
    }
    EXPECT_TRUE(pixel(10, 5));
}

TEST_F(LineTest, TextureBitsCountDownFromTheStartBit) {
    // Texture 0xFF00 from bit 15: the first eight pixels are drawn, the next eight are not.
    line(0, 0, 15, 0, false, 0xFF00);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(pixel(x, 0), x < 8) << "x " << x;
    // Bits 12..15 of kBltcon1 hold the texture index after the last pixel: 15 - 16 = 15 (mod 16).
    EXPECT_EQ(m.chip.bltcon1 >> 12, 15);
    // The pixel position moved one beyond the end: word 1, bit position 0.
    EXPECT_EQ(m.chip.bltcon0 >> 12, 0);
    EXPECT_EQ(m.chip.bltcpt, kBitmap + 2);
}

}  // namespace
