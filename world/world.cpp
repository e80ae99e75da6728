// The readers over game memory and the conversions between a map object and its absolute
// position.
#include "world/world.h"

#include "m68k/bus.h"
#include "world/internal.h"

namespace world {

namespace {

// Offsets of a compact entry by its pos index: offset-x, offset-z.
constexpr int8_t kCompactOffsets[16][2] = {
    {-32, -32}, {-96, -32}, {96, -32}, {32, -32}, {-32, -96}, {-96, -96}, {96, -96}, {32, -96},
    {-32, 96},  {-96, 96},  {96, 96},  {32, 96},  {-32, 32},  {-96, 32},  {96, 32},  {32, 32},
};

}  // namespace

// The lambda keeps a reference to the bus, so the bus must outlive the reader.
ByteReader machine_reader(m68k::Bus& bus) {
    return [&bus](uint32_t address) { return bus.read8(address); };
}

ByteReader image_reader(const std::vector<uint8_t>& image) {
    return [&image](uint32_t address) -> uint8_t { return address < image.size() ? image[address] : 0; };
}

// Works in 64 bits so that no cell column can overflow, even after the far-map scaling.
void object_units64(MapId map, const Cell& cell, const Object& object, int64_t& x, int64_t& z) {
    int64_t ox = object.dx, oz = object.dz;
    if (object.compact) {
        // A compact entry ignores dx and dz; the mask keeps the index inside the 16-row table.
        ox = kCompactOffsets[object.hi & 15][0];
        oz = kCompactOffsets[object.hi & 15][1];
    }
    // Subcells count down from the low corner: 15 is column 0, row 0, and 6 is column 1, row 2.
    const int64_t column = 3 - (object.subcell & 3), row = 3 - ((object.subcell >> 2) & 3);
    x = (4 * int64_t(cell.x) + column) * 4096 + ox;
    z = (4 * int64_t(cell.z) + row) * 4096 + oz;
    // Far maps scale cell, subcell and offset alike, so a far cell spans 65536 units.
    if (map != Near) {
        x *= 4;
        z *= 4;
    }
}

void object_units(MapId map, const Cell& cell, const Object& object, int32_t& x, int32_t& z) {
    int64_t x64, z64;
    object_units64(map, cell, object, x64, z64);
    // Only cells whose column the game could never draw reach beyond 32 bits; they wrap.
    x = int32_t(x64);
    z = int32_t(z64);
}

bool object_from_units(MapId map, int32_t cell_x, int32_t cell_z, int32_t x, int32_t z, Object& object,
                       std::string& error) {
    const int64_t square = map == Near ? 16384 : 65536, sub = square / 4;
    // Widened before multiplying, since a large cell number times the square would overflow 32
    // bits.
    const int64_t c = int64_t(x) - int64_t(cell_x) * square, d = int64_t(z) - int64_t(cell_z) * square;
    // A negative offset in column or row 0 puts an object before its cell, so such a position from
    // object_units is refused here.
    if (c < 0 || d < 0 || c >= square || d >= square) {
        error = "position outside its cell";
        return false;
    }
    // Inverse of the countdown in object_units64: column 1, row 2 gives 15 - 1 - 8 = 6.
    object.subcell = uint8_t(15 - c / sub - 4 * (d / sub));
    const int64_t rx = c % sub, rz = d % sub;
    if (map != Near) {
        if (rx % 4 != 0 || rz % 4 != 0) {
            error = "far map positions must be multiples of 4 units";
            return false;
        }
        // Offsets come out as 0..4095 on every map, so they fit; an object stored with a negative
        // offset returns in the preceding subcell, -32 becoming 4064.
        object.dx = int16_t(rx / 4);
        object.dz = int16_t(rz / 4);
    } else {
        object.dx = int16_t(rx);
        object.dz = int16_t(rz);
    }
    return true;
}

}  // namespace world
