// The 6x10 font's cell rules and the shared text drawing at any scale.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "host/font6x10.h"

namespace {

// The test compares this in both directions, so a character missing from the list must have rows
// 10 and 11 blank.
bool descends(char c) { return std::string(",;gjpqy").find(c) != std::string::npos; }

}  // namespace

TEST(Font6x10, GlyphCells) {
    std::set<std::vector<uint8_t>> seen;
    for (int c = 32; c <= 126; ++c) {
        const uint8_t* g = font6x10::glyphs[c - 32];
        EXPECT_EQ(g[0] | g[1], 0) << "rows 0 and 1 stay blank: '" << char(c) << "'";
        bool any = false;
        for (int r = 0; r < 12; ++r) {
            // Bit 5 (0x20) is the leftmost column and bit 0 the rightmost, which leaves the top
            // two bits unused.
            EXPECT_EQ(g[r] & 0xC0, 0) << "only six columns: '" << char(c) << "' row " << r;
            any = any || g[r] != 0;
        }
        EXPECT_EQ(any, c != ' ') << "'" << char(c) << "'";
        // Bodies sit in rows 2..9; only letters and marks with descenders reach below.
        EXPECT_EQ((g[10] | g[11]) != 0, descends(char(c))) << "'" << char(c) << "'";
        // The set holds copies of the twelve rows, so insertion fails when two characters have the
        // same shape.
        EXPECT_TRUE(seen.insert(std::vector<uint8_t>(g, g + 12)).second) << "'" << char(c) << "' looks like another";
    }
    EXPECT_EQ(font6x10::glyph('?'), font6x10::glyphs['?' - 32]);
    // 31 and 127 are the codes just outside the table's range of 32 to 126.
    for (int c : {0, 9, 31, 127, 128, 200, 255})
        EXPECT_EQ(font6x10::glyph(static_cast<unsigned char>(c)), font6x10::glyph('?')) << c;
}

TEST(Font6x10, DrawTextScalesClipsAndLeavesUnsetPixels) {
    struct Case {
        int w, h, x, y, s;
        std::string text;
    };
    // "XYZ" at x = 12 in a width of 20 cuts Y after two columns and drops Z; "W" at (-7, -4) with
    // scale 3 loses its left, top and bottom edges. The split literal keeps the hex escape from
    // taking in the "a".
    const Case cases[] = {
        {40, 20, 1, 2, 1, "Hi!"},
        {80, 40, 3, 1, 2, "Ag"},
        {20, 15, 12, 5, 1, "XYZ"},
        {30, 30, -7, -4, 3, "W"},
        {50, 30, 0, 0, 2,
         "\x7f"
         "a"},
        {10, 10, 0, 0, 1, ""},
    };
    const uint32_t bg = 0x11223344, ink = 0xFFABCDEF;
    for (const Case& c : cases) {
        std::vector<uint32_t> px(size_t(c.w) * size_t(c.h), bg);
        font6x10::draw_text(px.data(), c.w, c.h, c.x, c.y, c.text, c.s, ink);
        // Each picture pixel is the ink exactly when it lies in a set font pixel's block.
        for (int py = 0; py < c.h; ++py) {
            for (int pxx = 0; pxx < c.w; ++pxx) {
                bool set = false;
                const int dx = pxx - c.x, dy = py - c.y;
                // Negative offsets must be refused before dividing: division truncates toward
                // zero, so dx = -1 would count as character 0.
                if (dx >= 0 && dy >= 0 && dy < 12 * c.s) {
                    const size_t n = size_t(dx / (6 * c.s));
                    if (n < c.text.size()) {
                        const int k = (dx % (6 * c.s)) / c.s, r = dy / c.s;
                        // For "Ag" at (3, 1) with scale 2, pixel (20, 6) has dx = 17 and dy = 5: n
                        // = 17 / 12 = 1 picks "g", k = 5 / 2 = 2 and r = 2, so row 2 is tested
                        // with 0x08.
                        set = font6x10::glyph(static_cast<unsigned char>(c.text[n]))[r] & (0x20 >> k);
                    }
                }
                ASSERT_EQ(px[size_t(py) * size_t(c.w) + size_t(pxx)], set ? ink : bg)
                    << c.text << " at " << pxx << "," << py << " scale " << c.s;
            }
        }
    }
}
