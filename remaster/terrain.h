#pragma once
// The world's water polygons: the game keeps them as polygon lists in a fine grid of 32 x 32
// cells over the playing area and a coarse grid of 8 x 8 cells, each 16 times as wide, around
// it. Decoded from game memory into plain polygons in world units; also the camera height in
// the units of the polygons' levels, and the top-down map picture.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "world/world.h"

namespace terrain {

using world::ByteReader;

constexpr int kFineCells = 32;
constexpr int kCoarseCells = 8;
// Most polygons one list yields, and most points of one polygon.
constexpr int kMaxListPolygons = 256;
constexpr int kMaxPoints = 18;

enum class Grid { Fine = 0, Coarse = 1 };

struct Polygon {
    // (x, z) in world units, in stored order
    std::vector<std::pair<int64_t, int64_t>> points;
    // the list's level when the polygon was read
    int32_t level = 0;
};

struct Cell {
    std::vector<Polygon> inline_polygons;
    std::vector<Polygon> linked_polygons;
    // address of the cell header; 0 when the offset table gives none
    uint32_t header = 0;
};

struct Terrain {
    // [row][column]
    std::array<std::array<Cell, kFineCells>, kFineCells> fine;
    std::array<std::array<Cell, kCoarseCells>, kCoarseCells> coarse;
};

// Appends the water polygons that `read` sees to `out`; malformed data only ends a list early or
// leaves a cell empty. Always true.
bool decode(const ByteReader& read, Terrain& out);
// The camera height in level units, from the vertical eye offset (the negated height), the
// height-scale byte and the altitude scale.
int scaled_altitude(int altitude, uint8_t raw, int16_t scale);

}  // namespace terrain

namespace terrain {

// Writes the top-down map of the fine grid as a size x size binary PPM: the water polygons on
// land, the grid of fine cells, and a dot for every object of the world's three maps (none
// without a world). The file goes through the one writer of output files, so a failed write
// leaves an existing file as it was. False when it cannot be written, with the cause in `why`
// when given.
bool write_map(const Terrain& terrain, const world::World* world, const std::string& path, int size,
               std::string* why = nullptr);

}  // namespace terrain
