// The colour operations of the game's planar drawing, and the rasterisers the drawing hooks feed:
// lines, rectangles and polygons into a layer's canvas, behind the near clip and the projection.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "amiga/machine.h"
#include "native/game.h"
#include "remaster/hires.h"
#include "remaster/raster_scan.h"
#include "remaster/remaster.h"
#include "remaster/scene.h"

namespace remaster {

namespace game = native::game;

namespace {

using scan::clamp_int;
using scan::fceil;
using scan::ffloor;

inline void mark_covered(Layer& l, int r0, int r1, int c0, int c1) {
    r0 = std::max(r0, 0);
    r1 = std::min(r1, l.rows - 1);
    c0 = std::max(c0, 0);
    c1 = std::min(c1, 319);
    if (r0 > r1 || c0 > c1) return;
    const size_t n = size_t(c1 - c0 + 1);
    for (int r = r0; r <= r1; ++r) {
        uint8_t* p = l.covered.data() + size_t(r) * 320 + size_t(c0);
        // Most ranges are a few dozen pixels: two overlapping stores of eight or sixteen ones.
        constexpr uint64_t kOnes = 0x0101010101010101ull;
        if (n >= 8 && n <= 16) {
            std::memcpy(p, &kOnes, 8);
            std::memcpy(p + n - 8, &kOnes, 8);
        } else if (n > 16 && n <= 32) {
            const uint64_t ones[2] = {kOnes, kOnes};
            std::memcpy(p, ones, 16);
            std::memcpy(p + n - 16, ones, 16);
        } else {
            std::memset(p, 1, n);
        }
    }
}

// Canvas pixels hold four bits, so the 16-entry table is the operation. Spans go sixteen pixels
// at a time: clear, set and toggle are bytewise, and the copy moves one bit within each byte, so
// one 64-bit shift and mask do it for eight.
struct SpanOps {
    std::array<uint8_t, 16> table;
    // a copy between bits outside the byte: the table alone gives its result
    bool table_only;
    // every index gives the same result (the primitive's colour on all four planes): a fill
    bool constant;
    bool copy;
    int copy_shift;
    uint64_t copy_mask, keep, set, xr;
    static constexpr uint64_t bytes(unsigned b) { return 0x0101010101010101ull * (b & 0xFF); }
    explicit SpanOps(const PlaneOps& o)
        : table(o.table()),
          table_only(o.copy_from >= 8 || (o.copy_from >= 0 && o.copy_to >= 8)),
          constant(std::all_of(table.begin(), table.end(), [this](uint8_t v) { return v == table[0]; })),
          copy(o.copy_from >= 0 && !table_only),
          copy_shift(copy ? int(o.copy_from) - int(o.copy_to) : 0),
          copy_mask(copy ? bytes(1u << o.copy_to) : 0),
          keep(bytes(uint8_t(~o.clear_bits))),
          set(bytes(o.set_bits)),
          xr(bytes(o.xor_bits)) {}
};

// Sixteen canvas pixels as two 64-bit lanes or as sixteen bytes; the compilers turn these into
// the target's vector instructions.
typedef uint64_t Lanes __attribute__((vector_size(16)));
typedef int8_t Bytes __attribute__((vector_size(16)));

// Pixels x0..x1 of a canvas row, in the aligned sixteen-byte blocks that hold them: each block is
// changed whole and merged back under the mask of its pixels in the span. Canvas rows are whole
// blocks apart from an aligned start, so every block lies inside its row. The copy's direction
// is fixed per span, so each form is a loop of its own without branches.
template <int kCopy>
void apply_blocks(uint8_t* row, int x0, int x1, const SpanOps& t) {
    const Lanes keep = {t.keep, t.keep}, set = {t.set, t.set}, xr = {t.xr, t.xr}, cm = {t.copy_mask, t.copy_mask};
    const int sh = t.copy_shift >= 0 ? t.copy_shift : -t.copy_shift;
    auto op = [&](Lanes v) {
        if (kCopy > 0) v = (v & ~cm) | ((v >> sh) & cm);
        if (kCopy < 0) v = (v & ~cm) | ((v << sh) & cm);
        return ((v & keep) | set) ^ xr;
    };
    // The block at b with only its pixels from x0 - b to x1 - b, limited to the block's 0..15.
    auto masked = [&](int b) {
        static const Bytes iota = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        const int8_t lo = int8_t(std::max(x0 - b, 0)), hi = int8_t(std::min(x1 - b, 15));
        const Lanes in = (Lanes)((iota >= lo) & (iota <= hi));
        Lanes v;
        std::memcpy(&v, row + b, 16);
        v = (v & ~in) | (op(v) & in);
        std::memcpy(row + b, &v, 16);
    };
    const int first = x0 & ~15, last = x1 & ~15;
    masked(first);
    if (first == last) return;
    for (int b = first + 16; b < last; b += 16) {
        Lanes v;
        std::memcpy(&v, row + b, 16);
        v = op(v);
        std::memcpy(row + b, &v, 16);
    }
    masked(last);
}

inline void apply_span(uint8_t* row, int x0, int x1, const SpanOps& t) {
    if (t.constant) {
        std::memset(row + x0, t.table[0], size_t(x1 - x0 + 1));
        return;
    }
    if (t.table_only || (reinterpret_cast<uintptr_t>(row) & 15) != 0) {
        for (uint8_t *p = row + x0, *e = row + x1 + 1; p < e; ++p) *p = t.table[*p & 15];
        return;
    }
    if (!t.copy) apply_blocks<0>(row, x0, x1, t);
    else if (t.copy_shift >= 0) apply_blocks<1>(row, x0, x1, t);
    else apply_blocks<-1>(row, x0, x1, t);
}

}  // namespace

// ---- colour operations -----------------------------------------------------------------------

PlaneOps line_ops() {
    PlaneOps ops;
    amiga::Machine* m = machine;
    if (!m) return ops;
    const unsigned planes = m->read16(game::draw_state) & 15;
    const uint16_t w1 = m->read16(game::draw_state + 2);
    const unsigned value = (w1 & 0x8000) ? m->read8(game::draw_colour + 1) : w1;
    for (unsigned k = 0; k < 4; ++k) {
        if (!(planes >> k & 1)) continue;
        if (value >> k & 1) ops.set_bits |= uint8_t(1u << k);
        else ops.clear_bits |= uint8_t(1u << k);
    }
    return ops;
}

PlaneOps poly_ops() {
    PlaneOps ops;
    amiga::Machine* m = machine;
    if (!m) return ops;
    const unsigned planes = m->read16(game::draw_state) & 15;
    const uint16_t w1 = m->read16(game::draw_state + 2);
    const uint16_t w2 = m->read16(game::draw_state + 4);
    if (!(w1 & 0x8000)) {
        if (m->read16(game::draw_state + 6) != 0) {
            ops.copy_from = 3;
            ops.copy_to = 2;
            return ops;
        }
        for (unsigned k = 0; k < 4; ++k) {
            if (!(planes >> k & 1)) continue;
            const uint8_t bit = uint8_t(1u << k);
            if (w2 >> k & 1) ops.xor_bits |= bit;
            else if (w1 >> k & 1) ops.set_bits |= bit;
            else ops.clear_bits |= bit;
        }
    } else if (w2 & 1) {
        ops.xor_bits = uint8_t(planes);
    } else {
        const unsigned c = m->read8(game::draw_colour + 1);
        ops.set_bits = uint8_t(planes & c);
        ops.clear_bits = uint8_t(planes & ~c & 15);
    }
    return ops;
}

uint32_t scene_colour(const PlaneOps& ops) {
    int index = (ops.set_bits ^ ops.xor_bits) & 0x1F;
    if (ops.copy_from >= 0) index = machine ? machine->read8(game::draw_colour + 1) & 15 : 0;
    return scene::rgba_from_color_reg(index);
}

void horizon_colours(bool want_ground, uint32_t& sky, uint32_t& ground) {
    static uint64_t sky_injected_for = ~uint64_t(0);
    amiga::Machine* m = machine;
    auto expand = [](uint16_t c) {
        return uint32_t((c >> 8) & 15) * 17 << 16 | uint32_t((c >> 4) & 15) * 17 << 8 | uint32_t(c & 15) * 17;
    };
    sky = scene::kDefaultSky;
    if (m && expand(m->chip.color[0]) != 0) sky = 0xFF000000u | expand(m->chip.color[0]);
    ground = scene::kDefaultGround;
    if (want_ground && m) {
        static constexpr int kOrder[14] = {2, 3, 6, 7, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15};
        const int sr = int(sky >> 16 & 0xFF), sg = int(sky >> 8 & 0xFF), sb = int(sky & 0xFF);
        int64_t best = -1;
        for (int n : kOrder) {
            const uint32_t c = expand(m->chip.color[n]);
            if (c == 0) continue;
            const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
            int64_t d = int64_t(r - sr) * (r - sr) + int64_t(g - sg) * (g - sg) + int64_t(b - sb) * (b - sb);
            if (b > r) d += int64_t(b - r) * (b - r);
            if (d > best) {
                ground = 0xFF000000u | c;
                best = d;
            }
        }
    }
    scene::note_env_colours(sky, want_ground ? ground : 0);
    const uint64_t f = scene::current().frame;
    if (f != sky_injected_for) {
        sky_injected_for = f;
        const int16_t rows = int16_t(m ? view_rows_plus_one(*m) : 200);
        scene::Prim p;
        p.kind = 3;
        p.n = 4;
        p.sel = 2;
        p.obj = -1;
        p.rgba = sky;
        const int16_t v[4][2] = {{0, 0}, {320, 0}, {320, rows}, {0, rows}};
        for (int i = 0; i < 4; ++i) {
            p.v[i][0] = v[i][0];
            p.v[i][1] = v[i][1];
        }
        scene::note_prim(p);
    }
}

// ---- rasterisers -----------------------------------------------------------------------------

std::vector<V3> clip_near(const std::vector<V3>& v) {
    std::vector<V3> out;
    const size_t n = v.size();
    for (size_t k = 0; k < n; ++k) {
        const V3& a = v[k];
        const V3& b = v[(k + 1) % n];
        if (a.z >= 1) out.push_back(a);
        if ((a.z >= 1) != (b.z >= 1)) {
            const double t = (1 - a.z) / (b.z - a.z);
            out.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), 1.0});
        }
    }
    return out;
}

// The line's steps, S * (a + d * i / n) floored, are monotone in i along each axis, so the steps
// whose pen or covered block can reach the layer form one index range, found by bisection; only
// those are stepped. Consecutive steps move at most one pixel per axis, so the pens of the steps
// that share a row band join into one span per canvas row, and each pixel is drawn once.
void draw_line(Layer& l, V2 a, V2 b, const PlaneOps& ops) {
    const int s = l.scale;
    const int w = s * 320, h = s * l.rows;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double ext = std::max(std::fabs(s * dx), std::fabs(s * dy));
    if (!(ext < 1e12)) return;
    const int64_t n = int64_t(std::ceil(ext)) + 1;
    const double nd = double(n);
    auto fx = [&](int64_t i) { return ffloor(s * (a.x + dx * (double(i) / nd))); };
    auto fy = [&](int64_t i) { return ffloor(s * (a.y + dy * (double(i) / nd))); };
    // The steps whose covered block meets the layer (the pen reaches no farther).
    const double xlo = -2.0 * s + 1, xhi = 321.0 * s - 1;
    const double ylo = -2.0 * s + 1, yhi = double(l.rows + 1) * s - 1;
    int64_t lo = 0, hi = n;
    scan::narrow_steps(lo, hi, fx, dx >= 0, xlo, xhi);
    if (lo > hi) return;
    scan::narrow_steps(lo, hi, fy, dy >= 0, ylo, yhi);
    if (lo > hi) return;

    const int p = s / 2;
    const SpanOps table(ops);
    // Groups of consecutive steps on one hi-res row: the row and its column range.
    struct Group {
        int y, x0, x1;
    };
    thread_local std::vector<Group> group_store;
    std::vector<Group>& groups = group_store;
    groups.clear();
    // Every step lies between the ends, so when both are well inside int64 the floor is a
    // truncation corrected for negative values.
    const double bound = 4.0e15;
    const bool small = std::fabs(s * a.x) < bound && std::fabs(s * a.y) < bound && std::fabs(s * b.x) < bound &&
                       std::fabs(s * b.y) < bound;
    auto floor_int = [small](double v) {
        if (!small) return int(ffloor(v));
        const int64_t t = int64_t(v);
        return int(t - (double(t) > v));
    };
    auto step_x = [&](int64_t i) { return floor_int(s * (a.x + dx * (double(i) / nd))); };
    auto step_y = [&](int64_t i) { return floor_int(s * (a.y + dy * (double(i) / nd))); };
    groups.reserve(size_t(std::min<int64_t>(hi - lo + 1, 4096)));
    if (std::fabs(dx) > std::fabs(dy)) {
        // Shallow: many steps share a row. The row is monotone in the step, so a row's steps are
        // one run, found by galloping and bisection; the column is monotone too, so the run's
        // ends give its column range.
        for (int64_t i = lo; i <= hi;) {
            const int y = step_y(i);
            int64_t last = i, bad = -1;
            // Where the line leaves the row, worked out from its slope: only a first guess,
            // checked against the steps themselves, so its rounding does not matter.
            if (dy != 0) {
                const double edge = (dy > 0 ? y + 1.0 : double(y)) / s;
                const double guess = (edge - a.y) / dy * nd;
                if (guess > double(i) + 1 && guess < double(hi) + 1) {
                    const int64_t g = int64_t(guess);
                    if (step_y(g) == y) last = g;
                    else if (step_y(g - 1) == y) last = g - 1, bad = g;
                    else bad = g - 1;
                }
            }
            for (int64_t stride = 1; bad < 0 && last < hi; stride *= 2) {
                const int64_t t = std::min(hi, last + stride);
                if (step_y(t) != y) bad = t;
                else last = t;
            }
            if (bad >= 0)
                while (bad - last > 1) {
                    const int64_t mid = last + (bad - last) / 2;
                    (step_y(mid) == y ? last : bad) = mid;
                }
            const int xa = step_x(i), xb = last == i ? xa : step_x(last);
            groups.push_back({y, std::min(xa, xb), std::max(xa, xb)});
            i = last + 1;
        }
    } else {
        for (int64_t i = lo; i <= hi; ++i) {
            const int x = step_x(i), y = step_y(i);
            if (!groups.empty() && groups.back().y == y) {
                groups.back().x0 = std::min(groups.back().x0, x);
                groups.back().x1 = std::max(groups.back().x1, x);
            } else {
                groups.push_back({y, x, x});
            }
        }
    }
    // Each group covers the 3 x 3 lores block around its pixels. Consecutive groups on one lores
    // row have touching column ranges, so they are marked as one range.
    int ymin = groups.front().y, ymax = groups.front().y;
    int band = groups.front().y / s, c0 = groups.front().x0 / s - 1, c1 = groups.front().x1 / s + 1;
    for (const Group& g : groups) {
        ymin = std::min(ymin, g.y);
        ymax = std::max(ymax, g.y);
        const int b = g.y / s, g0 = g.x0 / s - 1, g1 = g.x1 / s + 1;
        if (b == band && g1 >= c0 - 1 && g0 <= c1 + 1) {
            c0 = std::min(c0, g0);
            c1 = std::max(c1, g1);
            continue;
        }
        mark_covered(l, band - 1, band + 1, c0, c1);
        band = b;
        c0 = g0;
        c1 = g1;
    }
    mark_covered(l, band - 1, band + 1, c0, c1);
    const int r0 = std::max(ymin - p, 0), r1 = std::min(ymax - p + s - 1, h - 1);
    if (r0 > r1) return;
    thread_local std::vector<int> span0_store, span1_store;
    std::vector<int>& span0 = span0_store;
    std::vector<int>& span1 = span1_store;
    span0.assign(size_t(r1 - r0 + 1), INT32_MAX);
    span1.assign(size_t(r1 - r0 + 1), INT32_MIN);
    for (const Group& g : groups)
        for (int r = std::max(g.y - p, r0); r <= std::min(g.y - p + s - 1, r1); ++r) {
            span0[size_t(r - r0)] = std::min(span0[size_t(r - r0)], g.x0 - p);
            span1[size_t(r - r0)] = std::max(span1[size_t(r - r0)], g.x1 - p + s - 1);
        }
    // Every row's span is known now: fetching them all first lets the cache misses overlap.
    for (int r = r0; r <= r1; ++r) {
        const int x0 = std::max(span0[size_t(r - r0)], 0), x1 = std::min(span1[size_t(r - r0)], w - 1);
        for (int x = x0 & ~63; x <= x1; x += 64) __builtin_prefetch(l.canvas.data() + size_t(r) * w + size_t(x), 1);
    }
    for (int r = r0; r <= r1; ++r) {
        const int x0 = std::max(span0[size_t(r - r0)], 0), x1 = std::min(span1[size_t(r - r0)], w - 1);
        if (x0 <= x1) apply_span(l.canvas.data() + size_t(r) * w, x0, x1, table);
    }
}

void fill_rect(Layer& l, double cx, double cy, double wd, double ht, const PlaneOps& ops) {
    const int s = l.scale;
    const int w = s * 320, h = s * l.rows;
    int x0 = clamp_int(ffloor(s * (cx - wd / 2) + 0.5)), x1 = clamp_int(ffloor(s * (cx + wd / 2) + 0.5));
    int y0 = clamp_int(ffloor(s * (cy - ht / 2) + 0.5)), y1 = clamp_int(ffloor(s * (cy + ht / 2) + 0.5));
    int xe = std::max(x1 - 1, x0), ye = std::max(y1 - 1, y0);
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    xe = std::min(xe, w - 1);
    ye = std::min(ye, h - 1);
    if (x0 > xe || y0 > ye) return;
    const SpanOps table(ops);
    for (int y = y0; y <= ye; ++y) apply_span(l.canvas.data() + size_t(y) * w, x0, xe, table);
    mark_covered(l, y0 / s, ye / s, x0 / s, xe / s);
}

void fill_polygon(Layer& l, const std::vector<V2>& p, const PlaneOps& ops) {
    // The spans of one layer: each drawn with the operation, the lores blocks it covers marked.
    // The lores column ranges the spans of the current lores row band cover are each grown by the
    // spans that overlap or touch it; the rows of one band mostly repeat or widen their spans, so
    // the covered blocks are marked once per range when the band is left: the same pixels as
    // marking every span's block.
    struct LayerSink {
        Layer& l;
        const std::vector<V2>& p;
        const PlaneOps& ops;
        const SpanOps table;
        const int s, w;
        // x div S for 0 <= x < 2^20 without a division: (x + 1/2) / S lies at least 1/16 inside
        // its unit interval, far beyond the rounding of the product.
        const double inv_s;
        int j1 = 0, band = -1;
        std::vector<std::pair<int, int>>& marked;

        int lores(int x) const { return int((x + 0.5) * inv_s); }
        void outline() {
            for (size_t i = 0; i < p.size(); ++i) draw_line(l, p[i], p[(i + 1) % p.size()], ops);
        }
        // The first rows get no fetch ahead from the rows above them: fetch them now, across the
        // polygon's width.
        void begin(int j0, int last, double xmin, double xmax) {
            j1 = last;
            const int xa = std::max(0, clamp_int(ffloor(s * xmin))) & ~63,
                      xb = std::min(clamp_int(fceil(s * xmax)), w - 1);
            for (int j = j0; j < std::min(j0 + 8, j1 + 1); ++j)
                for (int x = xa; x <= xb; x += 64) __builtin_prefetch(l.canvas.data() + size_t(j) * w + size_t(x), 1);
        }
        static double crossing(V2 a, V2 b, double yc) { return a.x + ((yc - a.y) / (b.y - a.y)) * (b.x - a.x); }
        void span(int j, int xa, int xb) {
            if (lores(j) != band) {
                flush();
                band = lores(j);
            }
            uint8_t* row = l.canvas.data() + size_t(j) * w;
            // The rows below lie a canvas width apart, beyond what the cache fetches ahead.
            if (j + 8 <= j1)
                for (int x = std::max(xa - 64, 0) & ~63; x <= std::min(xb + 64, w - 1); x += 64)
                    __builtin_prefetch(row + 8 * size_t(w) + size_t(x), 1);
            apply_span(row, xa, xb, table);
            const int c0 = lores(xa) - 1, c1 = lores(xb) + 1;
            for (auto& m : marked) {
                if (c1 < m.first - 1 || c0 > m.second + 1) continue;
                m.first = std::min(m.first, c0);
                m.second = std::max(m.second, c1);
                return;
            }
            marked.emplace_back(c0, c1);
        }
        void flush() {
            for (const auto& m : marked) mark_covered(l, band - 1, band + 1, m.first, m.second);
            marked.clear();
        }
    };
    thread_local std::vector<std::pair<int, int>> marked_store;
    marked_store.clear();
    const int s = l.scale;
    LayerSink sink{l, p, ops, SpanOps(ops), s, s * 320, 1.0 / s, 0, -1, marked_store};
    scan::polygon_spans(p, s, s * 320, s * l.rows, sink);
    sink.flush();
}

}  // namespace remaster
