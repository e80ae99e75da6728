// The top-down map picture, compared with a picture the test draws itself from the rules: land,
// water squares, the XOR grid of fine cells, and 3 x 3 object dots.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "host/ppm.h"
#include "remaster/terrain.h"
#include "world/world.h"

namespace fs = std::filesystem;

namespace {

// At size 256 a fine cell is 8 pixels and a point word 1/512 pixel.
constexpr int kSize = 256;
constexpr int64_t kCell = int64_t(1) << 24, kWord = 0x1000;

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

terrain::Polygon square(int row, int column, int w0, int w1, int level) {
    terrain::Polygon p;
    p.level = level;
    const int64_t ox = column * kCell, oz = row * kCell;
    for (auto [a, b] : {std::pair{w0, w0}, {w1, w0}, {w1, w1}, {w0, w1}})
        p.points.emplace_back(ox + a * kWord, oz + b * kWord);
    return p;
}

world::Cell cell(int x, int z, std::initializer_list<world::Object> objects) {
    world::Cell c;
    c.x = x;
    c.z = z;
    c.objects = objects;
    return c;
}

world::Object object(uint8_t subcell, int16_t dx, int16_t dz) {
    world::Object o;
    o.subcell = subcell;
    o.type = 20;
    o.dx = dx;
    o.dz = dz;
    return o;
}

class Map : public testing::Test {
protected:
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // The file against the picture, naming the first pixel that differs (not the whole file).
    void expect_picture(const std::string& name, const std::vector<uint32_t>& img, int size) const {
        const std::vector<uint8_t> b = host::ppm_bytes(img.data(), size, size);
        const std::string want(b.begin(), b.end()), got = read_file(path(name));
        ASSERT_EQ(got.size(), want.size()) << name;
        const size_t header = want.size() - img.size() * 3;
        EXPECT_EQ(got.substr(0, header), want.substr(0, header));
        for (size_t i = header; i < want.size(); ++i)
            if (got[i] != want[i]) {
                const size_t p = (i - header) / 3;
                ADD_FAILURE() << name << ": pixel (" << p % size_t(size) << ", " << p / size_t(size) << ") differs";
                return;
            }
    }
    fs::path dir_ = fs::temp_directory_path() / ("vorn-map-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir_); }
    void TearDown() override { fs::remove_all(dir_); }
};

// Land with the grid: columns and rows k * size / 32 XORed, crossings XORed twice.
std::vector<uint32_t> land_and_grid(int size) {
    std::vector<uint32_t> img(size_t(size) * size_t(size), 0x115511);
    for (int k = 0; k < 32; ++k) {
        const int g = k * size / 32;
        for (int i = 0; i < size; ++i) {
            img[size_t(i) * size_t(size) + size_t(g)] ^= 0x101010;
            img[size_t(g) * size_t(size) + size_t(i)] ^= 0x101010;
        }
    }
    return img;
}

void fill(std::vector<uint32_t>& img, int size, int x0, int x1, int y0, int y1, uint32_t c) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (x >= 0 && y >= 0 && x < size && y < size) img[size_t(y) * size_t(size) + size_t(x)] = c;
}

}  // namespace

TEST_F(Map, WaterGridAndObjectsMatchAPictureDrawnFromTheRules) {
    auto t = std::make_unique<terrain::Terrain>();
    // Cell (row 1, column 2): words 1024..3072 are pixels 2..6 of the cell.
    t->fine[1][2].inline_polygons.push_back(square(1, 2, 1024, 3072, 4));
    t->fine[3][3].inline_polygons.push_back(square(3, 3, 512, 3584, 0));
    t->fine[3][3].inline_polygons.push_back(square(3, 3, 1024, 2048, -8));  // later paints over
    // Not drawn: linked lists and the coarse grid.
    t->fine[5][5].linked_polygons.push_back(square(5, 5, 0, 4096, 4));
    t->coarse[4][4].inline_polygons.push_back(square(0, 0, 0, 4096, 4));
    world::World w;
    // Near cell (1, 2), subcell 15, offsets (100, 200): X = 16484, Z = 32968 map units, pixel (2, 4).
    w.maps[world::Near].push_back(cell(1, 2, {object(15, 100, 200)}));
    // farA cell (0, 0), subcell 0: X = Z = 49152 map units, pixel (6, 6), over the near dot's corner.
    w.maps[world::FarA].push_back(cell(0, 0, {object(0, 0, 0)}));
    // farB cell (3, 2), subcell 5 (column 2, row 2): X = 4 x 57344, Z = 4 x 40960: pixel (28, 20).
    w.maps[world::FarB].push_back(cell(3, 2, {object(5, 0, 0)}));
    ASSERT_TRUE(terrain::write_map(*t, &w, path("map.ppm"), kSize));

    std::vector<uint32_t> want(size_t(kSize) * kSize, 0x115511);
    fill(want, kSize, 16 + 2, 16 + 6, 8 + 2, 8 + 6, 0x3080C0);
    fill(want, kSize, 24 + 1, 24 + 7, 24 + 1, 24 + 7, 0x003366);
    fill(want, kSize, 24 + 2, 24 + 4, 24 + 2, 24 + 4, 0x003366);
    const std::vector<uint32_t> grid = land_and_grid(kSize);
    for (size_t i = 0; i < want.size(); ++i) want[i] ^= grid[i] ^ 0x115511;
    fill(want, kSize, 1, 4, 3, 6, 0xFFFF60);
    fill(want, kSize, 5, 8, 5, 8, 0xFF6060);
    fill(want, kSize, 27, 30, 19, 22, 0xFFFFFF);
    expect_picture("map.ppm", want, kSize);
    EXPECT_FALSE(fs::exists(path("map.ppm.tmp")));
}

TEST_F(Map, ADefaultSizedMapWithoutWaterOrWorldIsLandWithTheGrid) {
    auto t = std::make_unique<terrain::Terrain>();
    ASSERT_TRUE(terrain::write_map(*t, nullptr, path("grid.ppm"), 1024));
    const std::vector<uint32_t> want = land_and_grid(1024);
    EXPECT_EQ(want[size_t(1) * 1024 + 32], 0x115511u ^ 0x101010u);
    EXPECT_EQ(want[size_t(32) * 1024 + 992], 0x115511u);
    EXPECT_EQ(want[size_t(33) * 1024 + 1023], 0x115511u);
    expect_picture("grid.ppm", want, 1024);
}

TEST_F(Map, SliversEdgesSizeZeroAndBadPaths) {
    auto t = std::make_unique<terrain::Terrain>();
    // A triangle between two row centres (rows 10.1 .. 10.4 at size 256): no pixel.
    terrain::Polygon sliver;
    sliver.level = 4;
    const int64_t row = int64_t(1) << 21;  // one pixel at size 256
    sliver.points = {{20 * row, row * 101 / 10}, {30 * row, row * 104 / 10}, {25 * row, row * 102 / 10}};
    t->fine[1][2].inline_polygons.push_back(sliver);
    world::World w;
    // A dot at pixel (0, 0) and one at the far corner: only their parts inside are drawn.
    w.maps[world::Near].push_back(cell(0, 0, {object(15, 0, 0)}));
    w.maps[world::Near].push_back(cell(127, 127, {object(0, 4095, 4095)}));  // X = Z = 2^21 - 1: pixel 255
    ASSERT_TRUE(terrain::write_map(*t, &w, path("edge.ppm"), kSize));
    std::vector<uint32_t> want = land_and_grid(kSize);
    fill(want, kSize, 0, 2, 0, 2, 0xFFFF60);
    fill(want, kSize, 254, 256, 254, 256, 0xFFFF60);
    expect_picture("edge.ppm", want, kSize);

    ASSERT_TRUE(terrain::write_map(*t, &w, path("zero.ppm"), 0));
    EXPECT_EQ(read_file(path("zero.ppm")), "P6\n0 0\n255\n");

    EXPECT_FALSE(terrain::write_map(*t, &w, path("no/such/folder/map.ppm"), kSize));
    EXPECT_FALSE(fs::exists(path("no")));
    // A folder in the way of the rename: the old content stays, no temporary file is left.
    fs::create_directories(path("taken"));
    EXPECT_FALSE(terrain::write_map(*t, &w, path("taken"), kSize));
    EXPECT_TRUE(fs::is_directory(path("taken")));
    EXPECT_FALSE(fs::exists(path("taken.tmp")));
    // A file replaced by a new map.
    { std::ofstream(path("old.ppm")) << "old"; }
    ASSERT_TRUE(terrain::write_map(*t, nullptr, path("old.ppm"), 8));
    EXPECT_EQ(read_file(path("old.ppm")).substr(0, 7), "P6\n8 8\n");
}
