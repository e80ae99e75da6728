/*
 * Draws the text lines on a translucent black box in the canvas's top left corner, leaving the
 * rest transparent.
 */
#include <algorithm>
#include <cstddef>

#include "host/font6x10.h"
#include "host/ppm.h"
#include "host/stats_overlay.h"

namespace stats_overlay {

void draw(std::vector<uint32_t>& canvas, const std::vector<Line>& lines) {
    using host::kOverlayH;
    using host::kOverlayW;
    canvas.assign(size_t(kOverlayW) * kOverlayH, 0);
    if (lines.empty()) return;
    size_t longest = 0;
    for (const Line& l : lines) longest = std::max(longest, l.text.size());
    // Six pixels a character and twelve a line, plus a margin of 4 on each side: 10 characters and
    // 3 lines give 68 x 44. The caps keep the fill inside the canvas.
    const size_t box_w = std::min<size_t>(6 * longest + 8, kOverlayW);
    const size_t box_h = std::min<size_t>(12 * lines.size() + 8, kOverlayH);
    for (size_t y = 0; y < box_h; ++y) std::fill_n(canvas.begin() + std::ptrdiff_t(y * kOverlayW), box_w, 0xA0000000u);
    for (size_t n = 0; n < lines.size(); ++n)
        font6x10::draw_text(canvas.data(), kOverlayW, kOverlayH, 4, int(4 + 12 * n), lines[n].text, 1, lines[n].colour);
}

}  // namespace stats_overlay
