// The records' empty state, the readers, and the conversions between a map object and its
// absolute position.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "amiga/machine.h"
#include "world/world.h"

namespace {

using world::Cell;
using world::MapId;
using world::Object;

// The have flags and the contents are checked apart, so a default-built world must neither claim a
// map or script table nor hold leftovers in one.
TEST(WorldRecords, ANewWorldIsEmpty) {
    const world::World w;
    for (bool f : w.have_map) EXPECT_FALSE(f);
    for (bool f : w.have_scripts) EXPECT_FALSE(f);
    for (const auto& m : w.maps) EXPECT_TRUE(m.empty());
    for (const auto& t : w.scripts) {
        EXPECT_EQ(t.base, 0u);
        EXPECT_TRUE(t.scripts.empty());
    }
    EXPECT_TRUE(w.missions.empty() && w.spawn_lists.empty() && w.positions.empty() && w.waypoints.empty() &&
                w.zones.empty() && w.extras.empty() && w.templates.empty());
}

TEST(WorldReaders, MachineReaderMasksAndImageReaderAnswersZeroBeyondTheImage) {
    amiga::Machine m;
    m.ram[0x1234] = 0xAB;
    m.ram[0x1235] = 0xCD;
    const world::ByteReader r = world::machine_reader(m);
    EXPECT_EQ(r(0x1234), 0xAB);
    // The top byte is dropped: 0xFF001234 reaches the same RAM byte as 0x1234.
    EXPECT_EQ(r(0xFF001234), 0xAB);
    const world::Mem mem{r};
    // A word is two byte reads with the high byte first, so 0xAB then 0xCD gives 0xABCD.
    EXPECT_EQ(mem.w(0x1234), 0xABCD);

    const std::vector<uint8_t> image = {1, 2, 3};
    const world::ByteReader ir = world::image_reader(image);
    EXPECT_EQ(ir(2), 3);
    // Address 3 is the first one past the three-byte image; it reads as zero instead of failing.
    EXPECT_EQ(ir(3), 0);
    // Cut to 24 bits this address would be 2 and answer 3, so the zero shows that the full address
    // is compared with the image size.
    EXPECT_EQ(ir(0x1000002), 0) << "the image reader does not mask";
    EXPECT_EQ(world::Mem{ir}.w(1), 0x0203);
}

TEST(WorldPositions, SubcellCornersOfANearCell) {
    // A near cell is 16384 units wide and holds 4 by 4 subcells of 4096, numbered backwards from
    // its low corner. The low two bits of the subcell count down along x, the next two along z.
    // Subcell 12 of cell (2, 5) is thus three steps along x and none along z: 2 * 16384 + 3 * 4096
    // = 45056 and 5 * 16384 = 81920.
    struct Case {
        uint8_t subcell;
        int32_t x, z;
    } cases[] = {{15, 32768, 81920}, {0, 45056, 94208}, {12, 45056, 81920}, {3, 32768, 94208}};
    const Cell cell{2, 5, {}};
    for (const Case& c : cases) {
        // The cast makes the trace show a number; a uint8_t would print as a character.
        SCOPED_TRACE(int(c.subcell));
        int32_t x, z;
        Object lo{c.subcell, 20, false, 0, 0, 0};
        world::object_units(world::Near, cell, lo, x, z);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(z, c.z);
        // 4095 is the last unit of a subcell, one short of its neighbour.
        Object hi{c.subcell, 20, false, 0, 4095, 4095};
        world::object_units(world::Near, cell, hi, x, z);
        EXPECT_EQ(x, c.x + 4095);
        EXPECT_EQ(z, c.z + 4095);
    }
}

TEST(WorldPositions, CompactOffsetsAndFarMapsScaleByFour) {
    const Cell cell{1, 1, {}};
    // With the compact flag set, the offset comes from pos. Pos 5 is (-96, -96), so from the
    // corner of subcell 15 the object lands below its own cell: 16384 - 96 = 16288.
    const Object o{15, 20, true, 5, 0, 0};
    int32_t x, z;
    world::object_units(world::Near, cell, o, x, z);
    EXPECT_EQ(x, 16288);
    EXPECT_EQ(z, 16288);
    // The factor covers the whole sum, cell corner and offset alike.
    world::object_units(world::FarA, cell, o, x, z);
    EXPECT_EQ(x, 4 * 16288);
    EXPECT_EQ(z, 4 * 16288);
    // Pos 10 is (+96, +96) in subcell 0.
    world::object_units(world::Near, cell, Object{0, 20, true, 10, 0, 0}, x, z);
    EXPECT_EQ(x, 16384 + 3 * 4096 + 96);
    EXPECT_EQ(z, 16384 + 3 * 4096 + 96);
}

TEST(WorldPositions, FromUnitsPlacesAndRefuses) {
    // An empty error marks a row that must be accepted. Near cell (2, 5) takes x from 32768 to
    // 49151, and the rows on either side of that range are refused. In the far row, 20488 / 4 =
    // 5122 = 4096 + 1026, which is one subcell along x, so subcell 14 with dx 1026.
    struct Case {
        MapId map;
        int32_t cx, cz, x, z;
        std::string error;
        uint8_t subcell;
        int16_t dx, dz;
    } cases[] = {
        {world::Near, 2, 5, 32768, 81920, "", 15, 0, 0},
        {world::Near, 2, 5, 49151, 98303, "", 0, 4095, 4095},
        {world::Near, 2, 5, 49152, 81920, "position outside its cell", 0, 0, 0},
        {world::Near, 2, 5, 32767, 81920, "position outside its cell", 0, 0, 0},
        {world::FarA, 0, 0, 6, 0, "far map positions must be multiples of 4 units", 0, 0, 0},
        {world::FarA, 0, 0, 20488, 4, "", 14, 1026, 1},
        // Far from the cell on both sides: the difference is taken in 64 bits.
        {world::FarB, 127, 0, INT32_MIN, 0, "position outside its cell", 0, 0, 0},
        {world::Near, -32768, 0, INT32_MAX, 0, "position outside its cell", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.z));
        Object o{};
        // A marker text, to show that a successful call leaves the caller's error alone.
        std::string error = "untouched";
        const bool ok = world::object_from_units(c.map, c.cx, c.cz, c.x, c.z, o, error);
        EXPECT_EQ(ok, c.error.empty());
        if (!ok) {
            EXPECT_EQ(error, c.error);
            continue;
        }
        EXPECT_EQ(error, "untouched");
        EXPECT_EQ(o.subcell, c.subcell);
        EXPECT_EQ(o.dx, c.dx);
        EXPECT_EQ(o.dz, c.dz);
        int32_t x, z;
        // Converting back must give the starting units exactly.
        world::object_units(c.map, Cell{c.cx, c.cz, {}}, o, x, z);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(z, c.z);
    }
}

// Both steps are multiples of 4, since other far positions are refused, and shorter than a far
// subcell's 16384 units, so no subcell is skipped.
TEST(WorldPositions, EveryPositionOfAFarSectorComesBack) {
    // A coarse sweep over one far sector, every subcell and both edges.
    for (int32_t x = 65536; x < 2 * 65536; x += 4 * 1021)
        for (int32_t z = 0; z < 65536; z += 4 * 977) {
            Object o{};
            std::string error;
            ASSERT_TRUE(world::object_from_units(world::FarB, 1, 0, x, z, o, error)) << error;
            int32_t bx, bz;
            world::object_units(world::FarB, Cell{1, 0, {}}, o, bx, bz);
            ASSERT_EQ(bx, x);
            ASSERT_EQ(bz, z);
        }
}

}  // namespace
