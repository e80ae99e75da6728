/*
 * Checks the 6 by 12 font table and the text overlay drawn from it. The overlay tests draw into a
 * 960 by 720 canvas, read character cells back as row masks and compare them with the font's own
 * rows, so no picture has to be stored.
 */
#include <gtest/gtest.h>

#include "host/font6x10.h"
#include "host/ppm.h"
#include "host/stats_overlay.h"

namespace {

// The drawn cell of one character, as 12 row masks.
std::array<uint8_t, 12> cell(const std::vector<uint32_t>& canvas, int x0, int y0, uint32_t colour) {
    // The leftmost pixel becomes bit 0x20 and the sixth 0x01, the same layout as a font row, so
    // the two arrays compare directly.
    std::array<uint8_t, 12> rows{};
    for (int r = 0; r < 12; ++r)
        for (int k = 0; k < 6; ++k)
            if (canvas[size_t(y0 + r) * 960 + size_t(x0 + k)] == colour) rows[size_t(r)] |= uint8_t(0x20 >> k);
    return rows;
}

// The table starts at the space, so c must lie between 32 and 126.
std::array<uint8_t, 12> glyph(char c) {
    std::array<uint8_t, 12> g{};
    for (int r = 0; r < 12; ++r) g[size_t(r)] = font6x10::glyphs[c - 32][r];
    return g;
}

}  // namespace

TEST(Font, CellMetrics) {
    for (int c = 0; c < 95; ++c) {
        EXPECT_EQ(font6x10::glyphs[c][0], 0) << c;
        EXPECT_EQ(font6x10::glyphs[c][1], 0) << c;
        int set = 0;
        for (int r = 0; r < 12; ++r) {
            // Six pixels use the low six bits, so the top two must stay clear.
            EXPECT_EQ(font6x10::glyphs[c][r] & 0xC0, 0) << c;
            set += font6x10::glyphs[c][r] != 0;
        }
        EXPECT_EQ(set == 0, c == 0) << "only the blank is empty: " << char(c + 32);
    }
    int descenders = 0;
    // These letters must reach into the last two rows, below the others' baseline.
    for (char c : std::string("gjpqy"))
        descenders += (font6x10::glyphs[c - 32][10] | font6x10::glyphs[c - 32][11]) != 0;
    EXPECT_EQ(descenders, 5);
}

TEST(Overlay, BoxTextAndClipping) {
    std::vector<uint32_t> canvas;
    stats_overlay::draw(canvas, {});
    ASSERT_EQ(canvas.size(), size_t(960) * 720);
    EXPECT_EQ(std::count(canvas.begin(), canvas.end(), 0u), 960 * 720) << "no lines: all transparent";

    const uint32_t red = 0xFFFF0000, green = 0xFF00FF00;
    // The line is three characters long and so sets the box width; its last two bytes have no
    // glyph.
    const std::string odd = std::string("A") + char(200) + char(10);
    stats_overlay::draw(canvas, {{"Hg", red}, {odd, green}});
    // Box: 6 * 3 + 8 = 26 wide, 12 * 2 + 8 = 32 high.
    EXPECT_EQ(canvas[0], 0xA0000000u);
    EXPECT_EQ(canvas[25], 0xA0000000u);
    EXPECT_EQ(canvas[26], 0u);
    EXPECT_EQ(canvas[size_t(31) * 960], 0xA0000000u);
    EXPECT_EQ(canvas[size_t(32) * 960], 0u);
    EXPECT_EQ(cell(canvas, 4, 4, red), glyph('H'));
    EXPECT_EQ(cell(canvas, 10, 4, red), glyph('g'));
    // The second line starts one cell lower, at 4 + 12 = 16.
    EXPECT_EQ(cell(canvas, 4, 16, green), glyph('A'));
    EXPECT_EQ(cell(canvas, 10, 16, green), glyph('?')) << "bytes above 126 draw as ?";
    EXPECT_EQ(cell(canvas, 16, 16, green), glyph('?')) << "control bytes draw as ?";

    // A line longer than the canvas: the box stops at 960 and nothing wraps.
    stats_overlay::draw(canvas, {{std::string(200, 'W'), red}});
    EXPECT_EQ(canvas[959], 0xA0000000u);
    // Character 155 starts at 934 and ends at 939, still wholly inside the canvas.
    EXPECT_EQ(cell(canvas, 4 + 6 * 155, 4, red), glyph('W'));
    EXPECT_EQ(canvas[size_t(4 + 12) * 960 + 0], 0xA0000000u) << "row below the text is background";
    for (int y = 0; y < 40; ++y) EXPECT_NE(canvas[size_t(y) * 960 + 0], red) << "no wrap into column 0";
}
