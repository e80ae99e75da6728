// Decoding the world's water polygons from game memory.
#include "remaster/terrain.h"

#include <algorithm>

#include "native/game.h"

namespace terrain {

namespace {

using world::Mem;

constexpr uint16_t kEndOfList = 0xFFFF;

void read_list(const Mem& mem, uint32_t address, Grid grid, int column, int row, std::vector<Polygon>& out) {
    const bool fine = grid == Grid::Fine;
    // Stored coordinates count 1/4096 of a cell: 4096 * 0x1000 is 1 << 24, the width of a fine
    // cell, and 4096 * 0x10000 is 1 << 28, that of a coarse one. Coarse cell 4 starts at world 0,
    // as fine cell 0 does.
    const int64_t unit = fine ? 0x1000 : 0x10000;
    const int64_t ox = fine ? int64_t(column) << 24 : int64_t(column - 4) << 28;
    const int64_t oz = fine ? int64_t(row) << 24 : int64_t(row - 4) << 28;
    int32_t level = 0;
    for (int budget = kMaxListPolygons; budget > 0; --budget) {
        uint16_t word = mem.w(address);
        address += 2;
        if (word == kEndOfList) return;
        // A word that is 0 or has its top bit set is a level, which holds for the polygons after
        // it until the next level; the point count follows it. 0x8019 gives 0x19 * 4 = 100. The
        // end mark has the top bit set too, so it must be tested first.
        if (int16_t(word) <= 0) {
            level = int32_t(word & 0x7FFF) * 4;
            word = mem.w(address);
            address += 2;
        }
        const int n = int16_t(word);
        if (n < 1 || n > kMaxPoints) return;
        Polygon p;
        p.level = level;
        for (int i = 0; i < n; ++i, address += 4) {
            const int64_t x = int16_t(mem.w(address)), z = int16_t(mem.w(address + 2));
            p.points.emplace_back(x * unit + ox, z * unit + oz);
        }
        out.push_back(std::move(p));
    }
}

template <size_t N>
void decode_grid(const Mem& mem, uint32_t table, Grid grid, std::array<std::array<Cell, N>, N>& cells) {
    for (int r = 0; r < int(N); ++r)
        for (int c = 0; c < int(N); ++c) {
            const int16_t offset = int16_t(mem.w(table + uint32_t(2 * N) * uint32_t(r) + 2 * uint32_t(c)));
            if (offset <= 0) continue;
            Cell& cell = cells[size_t(r)][size_t(c)];
            cell.header = table + uint32_t(offset);
            const int32_t linked = int32_t(mem.l(cell.header));
            // A negative link drops the inline list as well; 0 means that there are inline
            // polygons only.
            if (linked < 0) continue;
            read_list(mem, cell.header + 4, grid, c, r, cell.inline_polygons);
            if (linked != 0) read_list(mem, uint32_t(linked), grid, c, r, cell.linked_polygons);
        }
}

}  // namespace

bool decode(const ByteReader& read, Terrain& out) {
    const Mem mem{read};
    decode_grid(mem, native::game::terrain_fine_grid, Grid::Fine, out.fine);
    decode_grid(mem, native::game::terrain_coarse_grid, Grid::Coarse, out.coarse);
    return true;
}

int scaled_altitude(int altitude, uint8_t raw, int16_t scale) {
    // Negated in 32 bits, so the lowest altitude wraps as the game's NEG does.
    const int32_t h = int32_t(0u - uint32_t(altitude));
    if (raw != 0 || h > 0x7FFF0) return h;
    const uint32_t height = uint32_t(h >> 4) & 0xFFFF;
    // With a divisor of at least 2 a zero scale cannot divide by zero, and the largest product,
    // 0xFFFF * 0x4000, fits 32 bits. Altitude -0x1000 with scale 2 gives 0x100 * 0x4000 >> 4 =
    // 0x40000.
    const uint32_t per_unit = uint32_t(0x8000 / std::max<int>(scale, 2));
    return int(height * per_unit >> 4);
}

}  // namespace terrain
