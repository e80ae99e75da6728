#pragma once
// The statistics overlay: coloured text lines about the running flight, read from game memory.
#include <cstdint>
#include <string>
#include <vector>

namespace m68k {
class Bus;
}

namespace stats_overlay {

struct Line {
    std::string text;
    // 0xAARRGGBB
    uint32_t colour = 0;
};

// The lines about the running flight, in display order; none outside a flight. `memory` is the
// machine's bus.
std::vector<Line> build(m68k::Bus& memory);

// printf into a 256-byte buffer: at most 255 characters survive.
std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Draws the lines onto a cleared 960x720 0xAARRGGBB canvas: a translucent box behind them and
// one 6x12 glyph cell per character.
void draw(std::vector<uint32_t>& canvas, const std::vector<Line>& lines);

}  // namespace stats_overlay
