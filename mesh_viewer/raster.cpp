// The model rasteriser: a level framed from its bounding sphere, orbited, projected in
// perspective and drawn with a depth buffer in the colours of the game's four-plane drawing.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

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

// Four lanes for the fills and the edge steps (the compiler's generic vectors: SSE on x86-64). Each
// lane rounds as the one-pixel arithmetic does; the build keeps multiply-adds unfused here.
constexpr int kLanes = 4;
typedef float F __attribute__((vector_size(4 * kLanes)));
typedef int32_t I __attribute__((vector_size(4 * kLanes)));
typedef uint32_t U __attribute__((vector_size(4 * kLanes)));
constexpr I kLaneIndex = {0, 1, 2, 3};

// to_int of each lane.
I to_int(F v) {
    v = v < -1e9f ? F{} - 1e9f : v;
    v = v > 1e9f ? F{} + 1e9f : v;
    return __builtin_convertvector(v, I);
}

// n values from p on set to v, four at a time (a plain loop of single stores costs more than the
// stores' memory traffic here).
template <typename T, typename V>
void fill(T* p, size_t n, T v) {
    static_assert(sizeof(V) == 4 * sizeof(T));
    const V lanes = V{} + v;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) std::memcpy(p + i, &lanes, sizeof lanes);
    for (; i < n; ++i) p[i] = v;
}

struct Screen {
    float x, y, depth;
};

// The columns of each row of a triangle's box that can pass the fill's coverage test, widened by
// the largest error that test's float arithmetic can make, so that the fill tests fewer pixels and
// still covers exactly the same ones. In exact arithmetic each barycentric numerator of the test is
// an affine function of the sample point; where it is of the wrong sign by more than the test's
// rounding error, no rounding lets the float test cover the pixel.
class Spans {
public:
    // Vertices as the fill sees them (each coordinate below 1e5 in size), its float area (not
    // zero) and its clipped box.
    Spans(const float (&x)[3], const float (&y)[3], float area, int col0, int col1, int row0, int row1)
        : col0_(col0), col1_(col1) {
        constexpr double u = 1.0 / 16777216;  // half an ulp of 1.0f: one rounding's relative error
        constexpr double tiny = 1e-44;        // below this a float quotient rounds to (signed) zero
        constexpr double du = 1e-15;          // this bound's own double arithmetic, generously
        const double A = std::fabs(double(area)), sa = area < 0 ? -1.0 : 1.0;
        const double X[2] = {double(col0) + 0.5, double(col1) + 0.5};
        const double Y[2] = {double(row0) + 0.5, double(row1) + 0.5};
        // Numerator i at (X, Y) = k[i] + m[i] Y + s[i] X; its float evaluation errs by at most
        // 5u times term[i], which like |numerator i| is greatest at a corner of the box.
        double term[3], peak[3], size[3];
        for (int i = 0; i < 3; ++i) {
            const int j = (i + 1) % 3, k = (i + 2) % 3;
            const double xj = x[j], xk = x[k], yj = y[j], yk = y[k];
            k_[i] = xj * yk - xk * yj;
            m_[i] = xk - xj;
            s_[i] = yj - yk;
            term[i] = peak[i] = 0;
            for (double cx : X)
                for (double cy : Y) {
                    term[i] = std::max(
                        term[i], std::fabs(xj - cx) * std::fabs(yk - cy) + std::fabs(yj - cy) * std::fabs(xk - cx));
                    peak[i] = std::max(peak[i], std::fabs(k_[i] + m_[i] * cy + s_[i] * cx));
                }
            size[i] = std::fabs(k_[i]) + std::fabs(m_[i]) * Y[1] + std::fabs(s_[i]) * X[1];
        }
        // The float area differs from the exact one, and the third weight is 1 - b0 - b1 in floats.
        const double area_err = 5 * u *
                                (std::fabs((double(x[1]) - x[0]) * (double(y[2]) - y[0])) +
                                 std::fabs((double(y[1]) - y[0]) * (double(x[2]) - x[0])));
        double slack[3];
        for (int i = 0; i < 2; ++i) slack[i] = 8 * u * term[i] + A * tiny;
        const double b0_max = (peak[0] + 8 * u * term[0]) / A + tiny;
        slack[2] = A * u * (1 + b0_max) + area_err + A * 2 * tiny;
        for (int i = 0; i < 2; ++i) slack[2] += 8 * u * term[i] + u * (peak[i] + 8 * u * term[i]);
        for (int i = 0; i < 3; ++i) {
            // Covered needs sa (k + m Y + s X) >= -slack, doubled, and the double error on top.
            const double margin = 2 * slack[i] + du * size[i];
            k_[i] = sa * k_[i] + margin;
            m_[i] *= sa;
            s_[i] *= sa;
            inv_[i] = s_[i] == 0 ? 0 : 1 / s_[i];
        }
    }

    // The widened span [lo, hi] of the row whose sample points lie at `Y`; false when it is empty.
    bool row(float Y, int& lo, int& hi) const {
        double from = double(col0_) - 0.5, to = double(col1_) + 1.5;
        for (int i = 0; i < 3; ++i) {
            const double b = k_[i] + m_[i] * double(Y);
            if (s_[i] == 0) {
                if (b < 0) return false;
            } else if (s_[i] > 0) {
                from = std::max(from, -b * inv_[i]);
            } else {
                to = std::min(to, -b * inv_[i]);
            }
        }
        if (!(from <= to)) return false;
        // Sample point X = x + 0.5; truncated, and one more pixel either side for good measure.
        lo = std::max(col0_, int(from - 0.5) - 1);
        hi = std::min(col1_, int(to - 0.5) + 1);
        return lo <= hi;
    }

    Spans() = default;

private:
    int col0_ = 0, col1_ = -1;
    double k_[3] = {}, m_[3] = {}, s_[3] = {}, inv_[3] = {};
};

// A triangle to fill: its projected vertices, float area and clipped box.
struct Triangle {
    Screen p0, p1, p2;
    float area;
    int row0, row1, col0, col1;
    bool bounded;
    Spans spans;
    uint32_t colour;
};

// A dot's square of one depth and colour, clipped to the picture.
struct Block {
    int x0, x1, y0, y1;
    float z;
    uint32_t colour;
};

// An edge line from a to b (an outline edge or a line).
struct Edge {
    Screen a, b;
    uint32_t colour;
};

// The primitives become triangles, dots and edges in drawing order; then the picture is drawn one
// band of rows at a time, every band with each of them that reaches it, in that order. Each pixel
// sees the same depth tests in the same order as when drawn all at once, while the band's pixels
// and depths stay in the processor's cache.
struct Raster {
    std::vector<uint32_t>& pixels;
    int w, h;
    float cx = 0, cy = 0, cz = 0;
    float sy_ = 0, cy_ = 1, sp_ = 0, cp_ = 1;
    float dist = 0, focal = 0, near_limit = 0, radius = 1;
    int t = 1;

    // rows per band: a band's depths fill about 256 KB
    int band_rows = 1;
    struct Work {
        std::vector<Triangle> triangles;
        std::vector<Block> blocks;
        std::vector<Edge> edges;
        // per band, the triangles (index x 4), dots (x 4 + 1) and edges (x 4 + 2) reaching it, in
        // drawing order
        std::vector<std::vector<uint32_t>> bands;
        // one depth buffer per drawing thread
        std::vector<std::vector<float>> depths;
    };
    Work& work;
    // the band being drawn: its rows and its depths (row y at depth + (y - band_lo) x w)
    int band_lo = 0, band_hi = -1;
    float* depth = nullptr;

    Raster(std::vector<uint32_t>& pixels_, int w_, int h_, Work& work_) : pixels(pixels_), w(w_), h(h_), work(work_) {
        band_rows = std::max(1, 65536 / w);
        work.triangles.clear();
        work.blocks.clear();
        work.edges.clear();
        const size_t n_bands = size_t((h + band_rows - 1) / band_rows);
        if (work.bands.size() < n_bands) work.bands.resize(n_bands);
        for (size_t b = 0; b < n_bands; ++b) work.bands[b].clear();
    }

    void note(int y0, int y1, uint32_t code) {
        for (int b = y0 / band_rows; b <= y1 / band_rows; ++b) work.bands[size_t(b)].push_back(code);
    }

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

    void dot(int px, int py, int side_lo, int side_hi, float z, uint32_t colour) {
        const Block b{std::max(px + side_lo, 0),
                      std::min(px + side_hi, w - 1),
                      std::max(py + side_lo, 0),
                      std::min(py + side_hi, h - 1),
                      z,
                      colour};
        if (b.x0 > b.x1 || b.y0 > b.y1) return;
        note(b.y0, b.y1, uint32_t(work.blocks.size()) * 4 + 1);
        work.blocks.push_back(b);
    }

    void edge(const Screen& a, const Screen& b, uint32_t colour) {
        // The steps' rows run from that of the first to that of the last (u = 1) step.
        const int first = to_int(a.y), last = to_int((b.y - a.y) * 1.0f + a.y);
        const int y0 = std::max(0, std::min(first, last)), y1 = std::min(h - 1, std::max(first, last) + t - 1);
        if (y0 > y1) return;
        note(y0, y1, uint32_t(work.edges.size()) * 4 + 2);
        work.edges.push_back({a, b, colour});
    }

    void triangle(const Screen& p0, const Screen& p1, const Screen& p2, uint32_t colour) {
        const float x0 = p0.x, y0 = p0.y, x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y;
        const float area = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0);
        if (std::fabs(area) < 1e-6f) return;
        const int row0 = std::max(0, to_int(std::floor(std::min({y0, y1, y2}))));
        const int row1 = std::min(h - 1, to_int(std::ceil(std::max({y0, y1, y2}))));
        const int col0 = std::max(0, to_int(std::floor(std::min({x0, x1, x2}))));
        const int col1 = std::min(w - 1, to_int(std::ceil(std::max({x0, x1, x2}))));
        if (row0 > row1 || col0 > col1) return;
        // The spans' error bound holds for positions of a sane size (a model seen from its orbit
        // stays within a few picture widths); anything else is scanned box-wide.
        const float xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        bool bounded = true;
        for (int i = 0; i < 3; ++i) bounded = bounded && std::fabs(xs[i]) < 1e5f && std::fabs(ys[i]) < 1e5f;
        note(row0, row1, uint32_t(work.triangles.size()) * 4);
        work.triangles.push_back({p0, p1, p2, area, row0, row1, col0, col1, bounded,
                                  bounded ? Spans(xs, ys, area, col0, col1, row0, row1) : Spans(), colour});
    }

    void draw(const Block& b) {
        for (int y = std::max(b.y0, band_lo); y <= std::min(b.y1, band_hi); ++y) {
            float* drow = depth + size_t(y - band_lo) * size_t(w);
            uint32_t* prow = pixels.data() + size_t(y) * size_t(w);
            for (int x = b.x0; x <= b.x1; ++x) {
                if (!(b.z <= drow[x])) continue;
                drow[x] = b.z;
                prow[x] = b.colour;
            }
        }
    }

    // t x t blocks along the edge, each through the depth test.
    void draw(const Edge& e) {
        const Screen &a = e.a, &b = e.b;
        const float ddx = b.x - a.x, ddy = b.y - a.y;
        const int steps = to_int(std::max(std::fabs(ddx), std::fabs(ddy))) + 1;
        const float n = float(steps), dz = b.depth - a.depth, bias = 0.01f * radius;
        // A block row of up to four pixels, wholly inside its picture row, in one go: the lanes past
        // the block write back what they read.
        const I in_block = kLaneIndex < t;
        const U colour = U{} + e.colour;
        auto step = [&](int px, int py, float z) {
            const bool lanes = t <= kLanes && px >= 0 && px + kLanes <= w;
            for (int y = std::max(py, band_lo); y <= std::min(py + t - 1, band_hi); ++y) {
                float* drow = depth + size_t(y - band_lo) * size_t(w);
                uint32_t* prow = pixels.data() + size_t(y) * size_t(w);
                if (lanes) {
                    F d;
                    U p;
                    std::memcpy(&d, drow + px, sizeof d);
                    std::memcpy(&p, prow + px, sizeof p);
                    const I pass = in_block & (z <= d);
                    d = F((pass & I(F{} + z)) | (I(d) & ~pass));
                    p = (U(pass) & colour) | (p & U(~pass));
                    std::memcpy(drow + px, &d, sizeof d);
                    std::memcpy(prow + px, &p, sizeof p);
                    continue;
                }
                for (int x = std::max(px, 0); x <= std::min(px + t - 1, w - 1); ++x) {
                    const float d = drow[x];
                    const bool pass = z <= d;
                    drow[x] = pass ? z : d;
                    prow[x] = pass ? e.colour : prow[x];
                }
            }
        };
        // A step's row moves one way only as s grows: the steps reaching the band are one run.
        auto row_of = [&](int k) { return to_int(ddy * (float(k) / n) + a.y); };
        auto in_band = [&](int k) {
            const int py = row_of(k);
            return py + t - 1 >= band_lo && py <= band_hi;
        };
        auto before = [&](int k) {
            const int py = row_of(k);
            return ddy >= 0 ? py + t - 1 < band_lo : py > band_hi;
        };
        // the first step not before the band, then the last one in it
        int lo = 0, hi = steps + 1;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (before(mid)) lo = mid + 1;
            else hi = mid;
        }
        const int first = lo;
        hi = steps + 1;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (in_band(mid)) lo = mid + 1;
            else hi = mid;
        }
        const int last = lo - 1;
        // The steps' positions four at a time, each lane the arithmetic of one step alone.
        int s = first;
        for (; s + kLanes - 1 <= last; s += kLanes) {
            const F u = __builtin_convertvector(I{} + s + kLaneIndex, F) / n;
            const I px = to_int(ddx * u + a.x), py = to_int(ddy * u + a.y);
            const F z = a.depth + dz * u - bias;
            for (int k = 0; k < kLanes; ++k) step(px[k], py[k], z[k]);
        }
        for (; s <= last; ++s) {
            const float u = float(s) / n;
            step(to_int(ddx * u + a.x), to_int(ddy * u + a.y), a.depth + dz * u - bias);
        }
    }

    void draw(const Triangle& tri) {
        const Screen &p0 = tri.p0, &p1 = tri.p1, &p2 = tri.p2;
        const float x0 = p0.x, y0 = p0.y, x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y, area = tri.area;
        const uint32_t colour = tri.colour;
        for (int y = std::max(tri.row0, band_lo); y <= std::min(tri.row1, band_hi); ++y) {
            const float Y = float(y) + 0.5f;
            int lo = tri.col0, hi = tri.col1;
            if (tri.bounded && !tri.spans.row(Y, lo, hi)) continue;
            const float dy0 = y0 - Y, dy1 = y1 - Y, dy2 = y2 - Y;
            float* drow = depth + size_t(y - band_lo) * size_t(w);
            uint32_t* prow = pixels.data() + size_t(y) * size_t(w);
            // Lanes of kLanes pixels, each lane the same float operations in the same order as one
            // pixel alone (IEEE division and comparison per lane), then the pixels left over.
            int x = lo;
            const F area_v = F{} + area, z0 = F{} + p0.depth, z1 = F{} + p1.depth, z2 = F{} + p2.depth;
            for (; x + kLanes - 1 <= hi; x += kLanes) {
                const F X = __builtin_convertvector(I{} + x + kLaneIndex, F) + 0.5f;
                const F b0 = ((x1 - X) * dy2 - dy1 * (x2 - X)) / area_v;
                const F b1 = (dy0 * (x2 - X) - (x0 - X) * dy2) / area_v;
                const F b2 = 1 - b0 - b1;
                const F z = b0 * z0 + b1 * z1 + b2 * z2;
                F d;
                U p;
                std::memcpy(&d, drow + x, sizeof d);
                std::memcpy(&p, prow + x, sizeof p);
                // covered (no weight below 0) and in front; all ones in a passing lane
                const I pass = ~((b0 < 0) | (b1 < 0) | (b2 < 0)) & (z <= d);
                const U keep = U(~pass);
                d = F((pass & I(z)) | (I(d) & ~pass));
                p = (U(pass) & colour) | (p & keep);
                std::memcpy(drow + x, &d, sizeof d);
                std::memcpy(prow + x, &p, sizeof p);
            }
            for (; x <= hi; ++x) {
                const float X = float(x) + 0.5f;
                const float b0 = ((x1 - X) * dy2 - dy1 * (x2 - X)) / area;
                const float b1 = (dy0 * (x2 - X) - (x0 - X) * dy2) / area;
                const float b2 = 1 - b0 - b1;
                if (b0 < 0 || b1 < 0 || b2 < 0) continue;
                const float z = b0 * p0.depth + b1 * p1.depth + b2 * p2.depth;
                if (!(z <= drow[x])) continue;
                drow[x] = z;
                prow[x] = colour;
            }
        }
    }

    // Draws bands first, first + step, ... of everything noted, each band's rows starting from the
    // background, with `depths` as the band's depth buffer.
    void draw_bands(int first, int step, std::vector<float>& depths, uint32_t background) {
        for (int b = first; b * band_rows < h; b += step) {
            band_lo = b * band_rows;
            band_hi = std::min(h - 1, band_lo + band_rows - 1);
            const size_t n = size_t(band_hi - band_lo + 1) * size_t(w);
            if (depths.size() < n) depths.resize(n);
            depth = depths.data();
            fill<float, F>(depth, n, 1e30f);
            fill<uint32_t, U>(pixels.data() + size_t(band_lo) * size_t(w), n, background);
            for (uint32_t code : work.bands[size_t(b)]) {
                switch (code & 3) {
                case 0: draw(work.triangles[code >> 2]); break;
                case 1: draw(work.blocks[code >> 2]); break;
                default: draw(work.edges[code >> 2]); break;
                }
            }
        }
    }

    // Draws everything noted. The bands share nothing but the list of what reaches them, so a
    // picture of the window's size is dealt out band by band to a few threads: one core cannot
    // fill 1280 x 720 pixels with depths sixty times a second beside the emulator.
    void finish(uint32_t background) {
        const int n_bands = (h + band_rows - 1) / band_rows;
        const int cores = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
        const int threads = size_t(w) * size_t(h) >= 256u * 1024u ? std::min(n_bands, cores) : 1;
        if (work.depths.size() < size_t(threads)) work.depths.resize(size_t(threads));
        std::vector<std::thread> workers;
        for (int k = 1; k < threads; ++k) {
            try {
                workers.emplace_back([this, k, threads, background] {
                    Raster part = *this;
                    part.draw_bands(k, threads, work.depths[size_t(k)], background);
                });
            } catch (const std::system_error&) {
                Raster part = *this;  // no thread to be had: these bands here
                part.draw_bands(k, threads, work.depths[size_t(k)], background);
            }
        }
        draw_bands(0, threads, work.depths[0], background);
        for (std::thread& t : workers) t.join();
    }
};

uint32_t prim_colour(const Prim& p, const uint16_t* palette) {
    const int index = ((p.colour | ((~p.mask | p.xor_bits) & 4)) ^ p.xor_bits) & 15;
    return to_pixel(palette[index]);
}

}  // namespace

void render_model(std::vector<uint32_t>& pixels, int w, int h, const Lod& lod, float yaw, float pitch, float zoom,
                  bool outline, const uint16_t* palette) {
    const uint32_t background = to_pixel(palette[5]);
    if (lod.prims.empty() || w <= 0 || h <= 0) {
        std::fill(pixels.begin(), pixels.end(), background);
        return;
    }
    // (the picture's rows are filled band by band below)
    std::fill(pixels.begin() + std::ptrdiff_t(size_t(w) * size_t(h)), pixels.end(), background);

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

    // The working memory is kept from one call to the next: fresh buffers would cost the viewer's
    // 60 frames a second the kernel's zeroing of every page.
    thread_local Raster::Work work;
    Raster r(pixels, w, h, work);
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
        r.dot(px, py, -r.t - 1, r.t + 1, a.depth - 0.01f * radius, colour);
    }
    r.finish(background);
}

}  // namespace mesh_viewer
