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
    const size_t box_w = std::min<size_t>(6 * longest + 8, kOverlayW);
    const size_t box_h = std::min<size_t>(12 * lines.size() + 8, kOverlayH);
    for (size_t y = 0; y < box_h; ++y)
        std::fill_n(canvas.begin() + std::ptrdiff_t(y * kOverlayW), box_w, 0xA0000000u);
    for (size_t n = 0; n < lines.size(); ++n) {
        const size_t y0 = 4 + 12 * n;
        const std::string& text = lines[n].text;
        for (size_t i = 0; i < text.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            const uint8_t* g = font6x10::glyphs[(c >= 32 && c <= 126) ? c - 32 : '?' - 32];
            const size_t x0 = 4 + 6 * i;
            for (size_t r = 0; r < 12; ++r) {
                for (size_t k = 0; k < 6; ++k) {
                    if (!(g[r] & (0x20 >> k))) continue;
                    const size_t x = x0 + k, y = y0 + r;
                    if (x < size_t(kOverlayW) && y < size_t(kOverlayH)) canvas[y * kOverlayW + x] = lines[n].colour;
                }
            }
        }
    }
}

}  // namespace stats_overlay
