// The model rasteriser: a level framed from its bounding sphere, orbited, projected in
// perspective and drawn with a depth buffer in the colours of the game's four-plane drawing.
#include <algorithm>
#include <cmath>

#include "mesh_viewer/model.h"

namespace mesh_viewer {

const uint16_t kFlightPalette[16] = {0x000, 0x800, 0x888, 0x111, 0x151, 0x447, 0x036, 0x444,
                                     0x555, 0xD92, 0x666, 0x030, 0x333, 0x777, 0x777, 0x333};

namespace {

uint32_t to_pixel(uint16_t rgb) {
    const uint32_t r = (rgb >> 8) & 15, g = (rgb >> 4) & 15, b = rgb & 15;
    return 0xFF000000u | (r * 17) << 16 | (g * 17) << 8 | (b * 17);
}

uint32_t darken(uint32_t p) {
    auto ch = [p](int shift) { return (((p >> shift) & 0xFF) * 136 >> 8) << shift; };
    return 0xFF000000u | ch(16) | ch(8) | ch(0);
}

// Truncation toward zero, kept inside int for positions far off the picture.
int to_int(float v) { return int(std::clamp(v, -1e9f, 1e9f)); }

struct Screen {
    float x, y, depth;
};

struct Raster {
    std::vector<uint32_t>& pixels;
    int w, h;
    std::vector<float> depth;
    float cx = 0, cy = 0, cz = 0;
    float sy_ = 0, cy_ = 1, sp_ = 0, cp_ = 1;
    float dist = 0, focal = 0, near_limit = 0, radius = 1;
    int t = 1;

    // Screen position and (unbiased) depth of a model point.
    Screen project(const Vec3& p) const {
        const float dx = float(p.x) - cx, dy = float(p.y) - cy, dz = float(p.z) - cz;
        const float x1 = dx * cy_ - dz * sy_;
        const float z1 = dz * cy_ + dx * sy_;
        const float y1 = dy * cp_ - z1 * sp_;
        const float z2 = dy * sp_ + z1 * cp_;
        float d = z2 + dist;
        if (d < near_limit) d = near_limit;
        return {float(w) / 2 + x1 * focal / d, float(h) / 2 - y1 * focal / d, d};
    }

    void plot(int x, int y, float z, uint32_t colour) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        float& d = depth[size_t(y) * size_t(w) + size_t(x)];
        if (!(z <= d)) return;
        d = z;
        pixels[size_t(y) * size_t(w) + size_t(x)] = colour;
    }

    void block(int px, int py, int side_lo, int side_hi, float z, uint32_t colour) {
        for (int y = py + side_lo; y <= py + side_hi; ++y)
            for (int x = px + side_lo; x <= px + side_hi; ++x) plot(x, y, z, colour);
    }

    void edge(const Screen& a, const Screen& b, uint32_t colour) {
        const float ddx = b.x - a.x, ddy = b.y - a.y;
        const int steps = to_int(std::max(std::fabs(ddx), std::fabs(ddy))) + 1;
        for (int s = 0; s <= steps; ++s) {
            const float u = float(s) / float(steps);
            const int px = to_int(ddx * u + a.x), py = to_int(ddy * u + a.y);
            const float z = a.depth + (b.depth - a.depth) * u - 0.01f * radius;
            block(px, py, 0, t - 1, z, colour);
        }
    }

    void triangle(const Screen& p0, const Screen& p1, const Screen& p2, uint32_t colour) {
        const float x0 = p0.x, y0 = p0.y, x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y;
        const float area = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0);
        if (std::fabs(area) < 1e-6f) return;
        const int row0 = std::max(0, to_int(std::floor(std::min({y0, y1, y2}))));
        const int row1 = std::min(h - 1, to_int(std::ceil(std::max({y0, y1, y2}))));
        const int col0 = std::max(0, to_int(std::floor(std::min({x0, x1, x2}))));
        const int col1 = std::min(w - 1, to_int(std::ceil(std::max({x0, x1, x2}))));
        for (int y = row0; y <= row1; ++y)
            for (int x = col0; x <= col1; ++x) {
                const float X = float(x) + 0.5f, Y = float(y) + 0.5f;
                const float b0 = ((x1 - X) * (y2 - Y) - (y1 - Y) * (x2 - X)) / area;
                const float b1 = ((y0 - Y) * (x2 - X) - (x0 - X) * (y2 - Y)) / area;
                const float b2 = 1 - b0 - b1;
                if (b0 < 0 || b1 < 0 || b2 < 0) continue;
                plot(x, y, b0 * p0.depth + b1 * p1.depth + b2 * p2.depth, colour);
            }
    }
};

uint32_t prim_colour(const Prim& p, const uint16_t* palette) {
    const int index = ((p.colour | ((~p.mask | p.xor_bits) & 4)) ^ p.xor_bits) & 15;
    return to_pixel(palette[index]);
}

}  // namespace

void render_model(std::vector<uint32_t>& pixels, int w, int h, const Lod& lod, float yaw, float pitch, float zoom,
                  bool outline, const uint16_t* palette) {
    std::fill(pixels.begin(), pixels.end(), to_pixel(palette[5]));
    if (lod.prims.empty() || w <= 0 || h <= 0) return;

    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    bool any = false;
    for (const Prim& p : lod.prims)
        for (const Vec3& v : p.points) {
            const float c[3] = {float(v.x), float(v.y), float(v.z)};
            for (int i = 0; i < 3; ++i) {
                lo[i] = std::min(lo[i], c[i]);
                hi[i] = std::max(hi[i], c[i]);
            }
            any = true;
        }
    float centre[3] = {0, 0, 0};
    if (any)
        for (int i = 0; i < 3; ++i) centre[i] = (lo[i] + hi[i]) * 0.5f;
    float radius = 1.0f;
    for (const Prim& p : lod.prims)
        for (const Vec3& v : p.points) {
            const float dx = float(v.x) - centre[0], dy = float(v.y) - centre[1], dz = float(v.z) - centre[2];
            const float m = std::max({std::fabs(dx), std::fabs(dy), std::fabs(dz)});
            if (m == 0) continue;
            const float a = dx / m, b = dy / m, c = dz / m;
            radius = std::max(radius, m * std::sqrt(a * a + b * b + c * c));
        }

    Raster r{pixels, w, h, std::vector<float>(size_t(w) * size_t(h), 1e30f)};
    r.cx = centre[0];
    r.cy = centre[1];
    r.cz = centre[2];
    r.sp_ = std::sin(pitch);
    r.cp_ = std::cos(pitch);
    r.sy_ = std::sin(yaw);
    r.cy_ = std::cos(yaw);
    const int s = std::min(w, h);
    r.dist = 3.0f * radius;
    r.focal = 1.2f * float(s) * zoom;
    r.near_limit = 0.05f * radius;
    r.radius = radius;
    r.t = s <= 599 ? 1 : s / 300;

    std::vector<Screen> verts;
    auto polygon = [&](const Prim& p, float bias) {
        const uint32_t colour = prim_colour(p, palette);
        verts.clear();
        for (const Vec3& v : p.points) {
            Screen q = r.project(v);
            q.depth -= bias;
            verts.push_back(q);
        }
        const size_t n = verts.size();
        for (size_t k = 2; k < n; ++k) r.triangle(verts[0], verts[k - 1], verts[k], colour);
        if (outline)
            for (size_t i = 0; i < n; ++i) r.edge(verts[i], verts[(i + 1) % n], darken(colour));
    };
    for (const Prim& p : lod.prims)
        if (p.kind == Prim::Kind::Polygon && p.xor_bits == 0 && p.mask == 15) polygon(p, 0.0f);
    for (const Prim& p : lod.prims)
        if (p.kind == Prim::Kind::Polygon && !(p.xor_bits == 0 && p.mask == 15)) polygon(p, 0.005f * radius);
    for (const Prim& p : lod.prims) {
        if (p.kind == Prim::Kind::Polygon || p.points.empty()) continue;
        const uint32_t colour = prim_colour(p, palette);
        const Screen a = r.project(p.points[0]);
        if (p.kind == Prim::Kind::Line && p.points.size() >= 2) {
            r.edge(a, r.project(p.points[1]), colour);
            continue;
        }
        const int px = to_int(a.x), py = to_int(a.y);
        r.block(px, py, -r.t - 1, r.t + 1, a.depth - 0.01f * radius, colour);
    }
}

}  // namespace mesh_viewer
