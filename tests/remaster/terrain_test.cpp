// Decoding the water polygons from a byte image laid out at the game's addresses, and the
// camera height in level units.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "remaster/terrain.h"
#include "tests/fixtures/terrain_image.h"

using fixtures::TerrainImage;
using fixtures::WaterList;

namespace {

// Cell sizes in world coordinates. A fine point word is worth 0x1000, so 4096 of them span a fine
// cell; a coarse cell is 16 fine cells wide.
constexpr int64_t kFine = int64_t(1) << 24, kCoarse = int64_t(1) << 28;

std::unique_ptr<terrain::Terrain> decode(const TerrainImage& image) {
    const std::vector<uint8_t> bytes = image.flat();
    auto t = std::make_unique<terrain::Terrain>();
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that returns one.
    EXPECT_TRUE(terrain::decode(world::image_reader(bytes), *t));
    return t;
}

}  // namespace

TEST(Terrain, LevelWordsCountsAndTheEndWord) {
    TerrainImage image;
    // The arguments are row, then column. The column moves the first coordinate of a point and the
    // row the second, so the corner (0, 0) of this cell decodes to (5 * kFine, 3 * kFine). The
    // single level word holds for both polygons.
    image.fine_cell(3, 5,
                    WaterList().level(20).poly({{0, 0}, {1, 0}, {1, 1}}).poly({{0, 0}, {2, 0}, {2, 2}, {0, 2}}).end());
    image.fine_cell(0, 0, WaterList().end());
    // A zero word is a level word of level 0, then the count.
    image.fine_cell(0, 1,
                    WaterList().level(8).poly({{1, 1}, {2, 2}, {3, 1}}).word(0).poly({{4, 4}, {5, 5}, {6, 4}}).end());
    auto t = decode(image);
    const terrain::Cell& c = t->fine[3][5];
    ASSERT_EQ(c.inline_polygons.size(), 2u);
    EXPECT_EQ(c.inline_polygons[0].level, 20);
    EXPECT_EQ(c.inline_polygons[1].level, 20);
    EXPECT_EQ(c.inline_polygons[1].points.size(), 4u);
    EXPECT_EQ(c.inline_polygons[0].points[0], std::make_pair(5 * kFine, 3 * kFine));
    EXPECT_EQ(c.inline_polygons[1].points[2], std::make_pair(2 * 0x1000 + 5 * kFine, 2 * 0x1000 + 3 * kFine));
    EXPECT_TRUE(c.linked_polygons.empty());
    EXPECT_NE(c.header, 0u);
    EXPECT_TRUE(t->fine[0][0].inline_polygons.empty());
    ASSERT_EQ(t->fine[0][1].inline_polygons.size(), 2u);
    EXPECT_EQ(t->fine[0][1].inline_polygons[0].level, 8);
    EXPECT_EQ(t->fine[0][1].inline_polygons[1].level, 0);
    EXPECT_EQ(t->fine[1][1].header, 0u);
}

TEST(Terrain, ABadCountEndsTheListKeepingWhatWasRead) {
    const std::vector<std::pair<int16_t, int16_t>> tri = {{0, 0}, {1, 0}, {0, 1}};
    struct Case {
        const char* name;
        WaterList list;
        size_t polygons;
    };
    // After a level word the next word must be a count, and 18 is the largest accepted. In "two
    // level words" the 8 stands where a count is due, so the polygon after it is lost; in "count 0
    // first" the first zero is a level and the second a bad count.
    std::vector<Case> cases = {
        {"count 19", WaterList().poly(tri).word(19), 1},
        {"count 18 is fine", WaterList().poly(std::vector<std::pair<int16_t, int16_t>>(18, {1, 1})).end(), 1},
        {"zero after a level word", WaterList().poly(tri).level(4).word(0), 1},
        {"two level words", WaterList().poly(tri).poly(tri).level(4).level(8).poly(tri), 2},
        {"count 0 first", WaterList().word(0).word(0), 0},
    };
    // A well-formed list is cut as well: reading stops at 256 polygons, and the 257th is dropped.
    WaterList many;
    for (int i = 0; i < 257; ++i) many.poly(tri);
    cases.push_back({"257 polygons", many.end(), 256});
    for (const Case& k : cases) {
        TerrainImage image;
        image.fine_cell(2, 2, k.list);
        auto t = decode(image);
        EXPECT_EQ(t->fine[2][2].inline_polygons.size(), k.polygons) << k.name;
    }
}

TEST(Terrain, HeadersOffsetsAndTheCoarseGrid) {
    TerrainImage image;
    const WaterList tri = WaterList().poly({{-1, 2}, {0, 0}, {1, 0}}).end();
    const uint32_t linked = image.list(WaterList().level(12).poly({{0, 0}, {3, 0}, {3, 3}}).end());
    // A positive header is the address of a second list, decoded into linked_polygons apart from
    // the cell's own.
    image.fine_cell(4, 4, tri, int32_t(linked));
    image.fine_cell(5, 5, tri, -1);  // negative header: no polygons, header kept
    image.fine_cell(6, 6, tri);
    // The list was already placed, but the negative offset keeps the cell from being read, so even
    // its header stays 0.
    image.fine_offset(6, 6, -4);  // negative offset: no data
    image.coarse_cell(0, 7, tri);
    auto t = decode(image);
    ASSERT_EQ(t->fine[4][4].inline_polygons.size(), 1u);
    ASSERT_EQ(t->fine[4][4].linked_polygons.size(), 1u);
    EXPECT_EQ(t->fine[4][4].linked_polygons[0].level, 12);
    EXPECT_TRUE(t->fine[5][5].inline_polygons.empty());
    EXPECT_NE(t->fine[5][5].header, 0u);
    EXPECT_EQ(t->fine[6][6].header, 0u);
    EXPECT_TRUE(t->fine[6][6].inline_polygons.empty());
    ASSERT_EQ(t->coarse[0][7].inline_polygons.size(), 1u);
    // Coarse point words are worth 0x10000, and the grid is centred by taking 4 from row and
    // column: column 7 gives 3 * kCoarse, row 0 gives -4 * kCoarse.
    EXPECT_EQ(t->coarse[0][7].inline_polygons[0].points[0],
              std::make_pair(-0x10000 + 3 * kCoarse, 0x20000 - 4 * kCoarse));
}

TEST(Terrain, ScaledAltitude) {
    struct Case {
        int altitude;
        uint8_t raw;
        int16_t scale;
        int want;
    };
    // The altitude is negated first, and a non-zero raw returns it at that point. Otherwise it is
    // shifted right by 4, cut to 16 bits, multiplied by 0x8000 / scale and shifted right by 4
    // again. With scale 128 the factor is 256: 0x12345 becomes 0x1234, then 0x123400, then
    // 0x12340, losing its lowest digit. A positive altitude of 0x10000 turns into 0xF000 in 16
    // bits and ends as 0xF0000.
    const Case cases[] = {
        {-0x10000, 0, 128, 0x10000},
        {-0x12345, 1, 128, 0x12345},
        {-0x80000, 0, 128, 0x80000},  // above 0x7FFF0: unchanged
        {-0x7FFF0, 0, 128, 0x7FFF0},
        {-0x12345, 0, 128, 0x12340},
        {-0x10000, 0, 1, 0x1000 * 0x4000 >> 4},  // a scale below 2 counts as 2
        {-0x10000, 0, -5, 0x1000 * 0x4000 >> 4},
        {0x10000, 0, 128, int(uint32_t((-0x10000 >> 4) & 0xFFFF) * 256 >> 4)},
        {INT_MIN, 0, 128, int(uint32_t((INT_MIN >> 4) & 0xFFFF) * 256 >> 4)},  // negation wraps
        {INT_MIN, 1, 128, INT_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(terrain::scaled_altitude(c.altitude, c.raw, c.scale), c.want)
            << c.altitude << " " << int(c.raw) << " " << c.scale;
}
