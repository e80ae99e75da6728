#pragma once
// The 6x10 bitmap font: glyphs for characters 32..126, 12 rows each, bit 0x20 the leftmost column.
#include <cstdint>
#include <string>

namespace font6x10 {

extern const uint8_t glyphs[95][12];

// The glyph of a character; characters outside 32..126 use the glyph of '?'.
const uint8_t* glyph(unsigned char c);

// Draws text with its top-left corner at (x, y) into a w x h picture: the nth character fills the
// cell from (x + 6s*n, y), every set font pixel an s x s block of colour. Unset pixels are left
// alone, and pixels outside the picture are skipped.
void draw_text(uint32_t* pixels, int w, int h, int x, int y, const std::string& text, int s, uint32_t colour);

}  // namespace font6x10
