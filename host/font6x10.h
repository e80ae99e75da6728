#pragma once
// The 6x10 bitmap font: glyphs for characters 32..126, 12 rows each, bit 0x20 the leftmost column.
#include <cstdint>

namespace font6x10 {

extern const uint8_t glyphs[95][12];

}  // namespace font6x10
