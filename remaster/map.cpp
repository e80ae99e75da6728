// The top-down map picture: water polygons of the fine grid on land, the fine-cell grid and the
// objects of the three object maps, as a binary PPM.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "amiga/write_file.h"
#include "remaster/terrain.h"

namespace terrain {

namespace {

constexpr uint32_t kLand = 0x115511;
constexpr uint32_t kDeepWater = 0x003366;  // level 0 or below
constexpr uint32_t kWater = 0x3080C0;
// XORed into a pixel, so the lines show on land and water alike: land 0x115511 becomes 0x014501. A
// second XOR restores the colour, so pixels where a row line meets a column line keep their
// original one.
constexpr uint32_t kGridXor = 0x101010;
// Object dots, by map: near, farA, farB.
constexpr uint32_t col[world::kMapCount] = {0xFFFF60, 0xFF6060, 0xFFFFFF};
// The picture covers the fine grid, 0 .. 2^29 world units on both axes.
constexpr double kWorldSpan = 536870912.0;

// Pixel coordinates are clamped before they become integers, so far-off points cannot overflow.
int pixel(double v, int size) { return int(std::trunc(std::clamp(v, -2.0, double(size) + 2.0))); }

// Even-odd scanline fill: each pixel row is sampled at its centre, the edge crossings are sorted,
// and the pixels between each pair are painted. f scales world units to pixels.
void fill_polygon(std::vector<uint32_t>& img, int size, const Polygon& p, double f) {
    const size_t n = p.points.size();
    if (n < 3) return;
    std::vector<std::pair<double, double>> pts;
    pts.reserve(n);
    for (const auto& [x, z] : p.points) pts.emplace_back(double(x) * f, double(z) * f);
    double miny = pts[0].second, maxy = pts[0].second;
    for (const auto& q : pts) {
        miny = std::min(miny, q.second);
        maxy = std::max(maxy, q.second);
    }
    const uint32_t colour = p.level <= 0 ? kDeepWater : kWater;
    std::vector<double> xs;
    const int y_end = std::min(size - 1, pixel(maxy, size));
    // The clamped bounds keep y inside the picture; a polygon wholly outside it gives an empty
    // range.
    for (int y = std::max(0, pixel(miny, size)); y <= y_end; ++y) {
        const double yc = y + 0.5;
        xs.clear();
        for (size_t i = 0; i < n; ++i) {
            const auto& a = pts[i];
            const auto& b = pts[(i + 1) % n];
            // The half-open test counts a vertex lying exactly on the row centre once for an edge
            // passing through, so crossings stay paired. It also skips horizontal edges, so the
            // division never meets a zero height.
            if ((a.second <= yc) != (b.second <= yc))
                xs.push_back(a.first + (yc - a.second) * (b.first - a.first) / (b.second - a.second));
        }
        std::sort(xs.begin(), xs.end());
        for (size_t i = 0; i + 1 < xs.size(); i += 2) {
            // Adding a half before truncating picks pixels by their centres: crossings at 2.3 and
            // 5.7 give 2 and 6, so pixels 2 to 5 are filled. x1 is exclusive, so polygons sharing
            // an edge don't both paint a pixel there.
            const int x0 = std::max(0, pixel(xs[i] + 0.5, size));
            const int x1 = std::min(size, pixel(xs[i + 1] + 0.5, size));
            for (int x = x0; x < x1; ++x) img[size_t(y) * size_t(size) + size_t(x)] = colour;
        }
    }
}

bool save(const std::vector<uint32_t>& img, int size, const std::string& path, std::string& why) {
    std::string bytes = "P6\n" + std::to_string(size) + " " + std::to_string(size) + "\n255\n";
    const size_t header = bytes.size();
    bytes.resize(header + img.size() * 3);
    for (size_t i = 0; i < img.size(); ++i) {
        bytes[header + 3 * i] = char(img[i] >> 16);
        bytes[header + 3 * i + 1] = char(img[i] >> 8);
        bytes[header + 3 * i + 2] = char(img[i]);
    }
    return amiga::write_file(path, bytes.data(), bytes.size(), why);
}

}  // namespace

// Layers are painted in order: land, water, grid, then objects, each over the last. A null world
// leaves out the objects.
bool write_map(const Terrain& terrain, const world::World* world, const std::string& path, int size, std::string* why) {
    std::string cause;
    // Gives messages a place to go when the caller passes no why.
    std::string& reason = why ? *why : cause;
    // The picture is one list of pixels.
    if (size < 0 || int64_t(size) * size > 0x1FFFFFFF) {
        // The largest side accepted is 23170; zero passes and yields a header without pixels.
        reason = "a picture of " + std::to_string(size) + " x " + std::to_string(size) + " pixels";
        return false;
    }
    std::vector<uint32_t> img(size_t(size) * size_t(size), kLand);
    // Pixels per world unit: at size 1024 one pixel spans 524288 units.
    const double f = double(size) / kWorldSpan;
    for (const auto& row : terrain.fine)
        for (const Cell& cell : row)
            for (const Polygon& p : cell.inline_polygons) fill_polygon(img, size, p, f);
    for (int k = 0; k < kFineCells && size > 0; ++k) {
        const int g = k * size / kFineCells;
        for (int i = 0; i < size; ++i) {
            img[size_t(i) * size_t(size) + size_t(g)] ^= kGridXor;
            img[size_t(g) * size_t(size) + size_t(i)] ^= kGridXor;
        }
    }
    if (world) {
        for (int m = 0; m < world::kMapCount; ++m)
            for (const world::Cell& cell : world->maps[size_t(m)])
                for (const world::Object& o : cell.objects) {
                    int32_t x = 0, z = 0;
                    world::object_units(world::MapId(m), cell, o, x, z);
                    // The product is taken in double, as x * 256 could overflow int32_t. At size
                    // 1024, x = 1048576 lands on pixel 512.
                    const int px = pixel(x * 256.0 * f, size), pz = pixel(z * 256.0 * f, size);
                    // A 3 x 3 dot. Points far outside are clamped to -2 or size + 2, where even
                    // the dot's edge misses the picture.
                    for (int dz = -1; dz <= 1; ++dz)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int c = px + dx, r = pz + dz;
                            if (c >= 0 && c < size && r >= 0 && r < size)
                                img[size_t(r) * size_t(size) + size_t(c)] = col[m];
                        }
                }
    }
    return save(img, size, path, reason);
}

}  // namespace terrain
