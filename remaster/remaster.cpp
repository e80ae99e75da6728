// The hi-res software renderer: layers that mirror the game's draw buffers at S times the
// resolution, the colour operations the game's planar drawing applies, the rasterisers the
// drawing hooks feed, and the composition of the host picture from the finished layers.
#include "remaster/remaster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "amiga/machine.h"
#include "native/game.h"
#include "remaster/glr.h"
#include "remaster/hires.h"
#include "remaster/scene.h"

namespace remaster {

namespace game = native::game;

bool scene_hooks = false;
amiga::Machine* machine = nullptr;
std::vector<Layer> layers;
Layer* cur = nullptr;
bool in_scene = false;
bool gf_begun = false;

namespace {

constexpr int kMaxLayers = 4;
constexpr uint32_t kDefaultSky = 0xFF5080C0;
constexpr uint32_t kDefaultGround = 0xFF206080;

int view_rows_plus_one(amiga::Machine& m) { return std::min(int(m.read16(game::view_rows)) + 1, 200); }

// Bitplane k (colour-index bit k) of the current draw buffer.
void plane_addresses(amiga::Machine& m, uint32_t planes[4]) {
    const uint32_t table = m.read32(game::plane_table);
    for (int k = 0; k < 4; ++k) planes[k] = m.read32(table + 12 - 4 * uint32_t(k));
}

// A plane byte spread over eight pixels, the leftmost pixel in the lowest byte: bit 7 - i of
// the plane byte becomes bit 0 of pixel byte i.
struct Spread {
    uint64_t t[256];
    constexpr Spread() : t() {
        for (int b = 0; b < 256; ++b)
            for (int i = 0; i < 8; ++i)
                if (b >> (7 - i) & 1) t[b] |= uint64_t(1) << (8 * i);
    }
};
constexpr Spread kSpread;

void read_bitmap(amiga::Machine& m, int rows, std::vector<uint8_t>& out) {
    uint32_t planes[4];
    plane_addresses(m, planes);
    out.resize(size_t(rows) * 320);
    uint8_t line[4][40];
    for (int y = 0; y < rows; ++y) {
        // A plane row wholly in RAM is read in place, as the bus would; any other byte by byte.
        const uint8_t* src[4];
        for (int k = 0; k < 4; ++k) {
            const uint32_t a = (planes[k] + 40 * uint32_t(y)) & 0xFFFFFF;
            if (m.ram && a + 40 <= m.ram_size) {
                src[k] = m.ram + a;
            } else {
                for (uint32_t c = 0; c < 40; ++c) line[k][c] = m.read8((a + c) & 0xFFFFFF);
                src[k] = line[k];
            }
        }
        for (int c = 0; c < 40; ++c) {
            const uint64_t px = kSpread.t[src[0][c]] | kSpread.t[src[1][c]] << 1 | kSpread.t[src[2][c]] << 2 |
                                kSpread.t[src[3][c]] << 3;
            uint8_t* dst = out.data() + size_t(y) * 320 + size_t(c) * 8;
            for (int i = 0; i < 8; ++i) dst[i] = uint8_t(px >> (8 * i));
        }
    }
}

// 320 lores pixels, each repeated S times; without a call per pixel, which at S = 8 would be
// most of the canvas fill's time.
template <int kS>
void expand_row_of(uint8_t* row, const uint8_t* src) {
    for (int x = 0; x < 320; ++x) {
        uint64_t v = uint64_t(src[x]) * 0x0101010101010101ull;
        std::memcpy(row + size_t(x) * kS, &v, kS);
    }
}

void expand_row(uint8_t* row, const uint8_t* src, int s) {
    switch (s) {
    case 1: std::memcpy(row, src, 320); break;
    case 2: expand_row_of<2>(row, src); break;
    case 3: expand_row_of<3>(row, src); break;
    case 4: expand_row_of<4>(row, src); break;
    case 5: expand_row_of<5>(row, src); break;
    case 6: expand_row_of<6>(row, src); break;
    case 7: expand_row_of<7>(row, src); break;
    case 8: expand_row_of<8>(row, src); break;
    default:
        for (int x = 0; x < 320; ++x) std::memset(row + size_t(x) * s, src[x], size_t(s));
        break;
    }
}

// The canvas as the game's picture scaled up: one hi-res row per lores row, copied S - 1 times.
void prefill(Layer& l) {
    const int s = l.scale;
    const size_t w = size_t(s) * 320;
    for (int y = 0; y < l.rows; ++y) {
        uint8_t* row = l.canvas.data() + size_t(y) * s * w;
        const uint8_t* src = l.before.data() + size_t(y) * 320;
        expand_row(row, src, s);
        for (int k = 1; k < s; ++k) std::memcpy(row + size_t(k) * w, row, w);
    }
    l.prefill_pending = false;
}

// The before-snapshot. The canvas fill may wait: the first primitive takes the snapshot again
// and fills then, so a frame start need not fill a canvas that is refilled moments later.
void init_from_bitmap(Layer& l, bool defer_fill) {
    amiga::Machine* m = machine;
    const int s = l.scale;
    l.canvas.resize(size_t(s) * 320 * size_t(s) * size_t(l.rows), 0);
    l.covered.assign(size_t(l.rows) * 320, 0);
    l.unexplained.clear();
    if (m)
        read_bitmap(*m, l.rows, l.before);
    else
        l.before.assign(size_t(l.rows) * 320, 0);
    l.prefill_pending = false;
    if (glr::active()) return;
    if (defer_fill)
        l.prefill_pending = true;
    else
        prefill(l);
}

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
    if (!t.copy)
        apply_blocks<0>(row, x0, x1, t);
    else if (t.copy_shift >= 0)
        apply_blocks<1>(row, x0, x1, t);
    else
        apply_blocks<-1>(row, x0, x1, t);
}

// floor and ceil without the library call the baseline instruction set needs for them; exact,
// since a double of this size converts to int64 without loss.
inline double ffloor(double v) {
    if (!(std::fabs(v) < 4.0e15)) return std::floor(v);
    const double t = double(int64_t(v));
    return t > v ? t - 1 : t;
}
inline double fceil(double v) {
    if (!(std::fabs(v) < 4.0e15)) return std::ceil(v);
    const double t = double(int64_t(v));
    return t < v ? t + 1 : t;
}

// A double as an int, held well inside int's range.
inline int clamp_int(double v) {
    if (!(v > -1e9)) return -1000000000;
    if (v > 1e9) return 1000000000;
    return int(v);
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
        if (value >> k & 1)
            ops.set_bits |= uint8_t(1u << k);
        else
            ops.clear_bits |= uint8_t(1u << k);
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
            if (w2 >> k & 1)
                ops.xor_bits |= bit;
            else if (w1 >> k & 1)
                ops.set_bits |= bit;
            else
                ops.clear_bits |= bit;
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
    sky = kDefaultSky;
    if (m && expand(m->chip.color[0]) != 0) sky = 0xFF000000u | expand(m->chip.color[0]);
    ground = kDefaultGround;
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

// ---- frames ----------------------------------------------------------------------------------

void do_begin() {
    amiga::Machine* m = machine;
    if (scene::enabled()) scene::begin_frame(m ? m->frame_count : 0);
    if (!m || m->hires_scale <= 0) return;
    const uint32_t key = m->read32((m->read32(game::plane_table) + 12) & 0xFFFFFF);
    Layer* l = nullptr;
    for (Layer& x : layers)
        if (x.key == key) l = &x;
    if (!l) {
        if (layers.size() >= size_t(kMaxLayers)) {
            l = &layers[0];
            for (Layer& x : layers)
                if (x.frame < l->frame) l = &x;
        } else {
            layers.reserve(kMaxLayers);
            layers.emplace_back();
            l = &layers.back();
        }
    }
    l->key = key;
    l->scale = m->hires_scale;
    l->rows = view_rows_plus_one(*m);
    l->frame = m->frame_count;
    l->done = false;
    l->prim_count = 0;
    init_from_bitmap(*l, true);
    cur = l;
    in_scene = true;
}

void scene_begin() {
    if (gf_begun && in_scene) {
        gf_begun = false;
        return;
    }
    do_begin();
}

Layer* note_primitive() {
    if (!in_scene || !cur) return nullptr;
    if (cur->prim_count++ == 0) init_from_bitmap(*cur, false);
    return cur;
}

void scene_end() {
    if (!in_scene || !cur) return;
    in_scene = false;
    Layer& l = *cur;
    amiga::Machine* m = machine;
    if (m)
        read_bitmap(*m, l.rows, l.after);
    else
        l.after.assign(size_t(l.rows) * 320, 0);
    if (l.prefill_pending) prefill(l);
    l.unexplained.resize(l.after.size());
    for (size_t i = 0; i < l.after.size(); ++i)
        l.unexplained[i] = uint8_t(l.after[i] != l.before[i] && l.covered[i] == 0);
    const int s = l.scale;
    bool ok = true;
    if (glr::active()) ok = glr::render_layer(l.canvas, s * 320, s * l.rows, s);
    // Without a drawn canvas the layer stays unused, so its buffer shows the stock picture.
    l.done = ok;
    if (std::getenv("VORN_HIRES_STATS")) {
        int changed = 0, explained = 0, unexplained = 0;
        for (size_t i = 0; i < l.after.size(); ++i) {
            const bool c = l.after[i] != l.before[i];
            changed += c;
            explained += c && l.covered[i];
            unexplained += l.unexplained[i];
        }
        std::fprintf(stderr, "[hires] frame %llu changed=%d explained=%d unexplained=%d\n",
                     static_cast<unsigned long long>(m ? m->frame_count : 0), changed, explained, unexplained);
    }
}

void reset() {
    std::vector<Layer>().swap(layers);
    gf_begun = false;
    cur = nullptr;
    in_scene = false;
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
    auto narrow = [&](auto f, bool up, double vlo, double vhi) {
        // up: f non-decreasing in i. First index with f >= vlo (up) or f <= vhi (down).
        auto first = [&](auto pred) {
            int64_t l0 = lo, h0 = hi + 1;
            while (l0 < h0) {
                const int64_t mid = l0 + (h0 - l0) / 2;
                if (pred(mid))
                    h0 = mid;
                else
                    l0 = mid + 1;
            }
            return l0;
        };
        if (up) {
            const int64_t f0 = first([&](int64_t i) { return f(i) >= vlo; });
            const int64_t f1 = first([&](int64_t i) { return f(i) > vhi; }) - 1;
            lo = std::max(lo, f0);
            hi = std::min(hi, f1);
        } else {
            const int64_t f0 = first([&](int64_t i) { return f(i) <= vhi; });
            const int64_t f1 = first([&](int64_t i) { return f(i) < vlo; }) - 1;
            lo = std::max(lo, f0);
            hi = std::min(hi, f1);
        }
    };
    narrow(fx, dx >= 0, xlo, xhi);
    if (lo > hi) return;
    narrow(fy, dy >= 0, ylo, yhi);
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
                    if (step_y(g) == y)
                        last = g;
                    else if (step_y(g - 1) == y)
                        last = g - 1, bad = g;
                    else
                        bad = g - 1;
                }
            }
            for (int64_t stride = 1; bad < 0 && last < hi; stride *= 2) {
                const int64_t t = std::min(hi, last + stride);
                if (step_y(t) != y)
                    bad = t;
                else
                    last = t;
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
    const size_t n = p.size();
    if (n < 3) return;
    const int s = l.scale;
    const int w = s * 320, h = s * l.rows;
    double xmin = p[0].x, xmax = p[0].x, ymin = p[0].y, ymax = p[0].y;
    for (const V2& v : p) {
        xmin = std::min(xmin, v.x);
        xmax = std::max(xmax, v.x);
        ymin = std::min(ymin, v.y);
        ymax = std::max(ymax, v.y);
    }
    if (std::min(xmax - xmin, ymax - ymin) < 1.5)
        for (size_t i = 0; i < n; ++i) draw_line(l, p[i], p[(i + 1) % n], ops);
    const int j0 = std::max(0, clamp_int(ffloor(s * ymin)));
    const int j1 = std::min(clamp_int(fceil(s * ymax)), h - 1);
    if (j0 > j1) return;
    const SpanOps table(ops);
    // The edges once, each with the rows it crosses: row j's centre yc = (j + 1/2) / S grows with
    // j, so an edge crosses the rows from the first whose centre reaches its lower y to the first
    // whose centre reaches its upper y, exclusive. The guess from the product is checked against
    // the exact comparison, so its rounding does not matter. The crossing is computed as the
    // plain form has it.
    struct Edge {
        double ax, ay, bx, by;
        int ja, jb;
    };
    auto centre = [s](int j) { return (j + 0.5) / s; };
    auto first_reaching = [&](double y) {
        int g = std::min(std::max(clamp_int(fceil(y * s - 0.5)), j0), j1 + 1);
        while (g > j0 && centre(g - 1) >= y) --g;
        while (g <= j1 && !(centre(g) >= y)) ++g;
        return g;
    };
    thread_local std::vector<Edge> edge_store;
    thread_local std::vector<double> xs_store;
    thread_local std::vector<int> event_store;
    std::vector<Edge>& edges = edge_store;
    std::vector<int>& events = event_store;
    edges.clear();
    events.clear();
    for (size_t k = 0; k < n; ++k) {
        const V2& a = p[k];
        const V2& b = p[k + 1 == n ? 0 : k + 1];
        const int ja = first_reaching(std::min(a.y, b.y)), jb = first_reaching(std::max(a.y, b.y));
        if (ja >= jb) continue;
        edges.push_back({a.x, a.y, b.x, b.y, ja, jb});
        events.push_back(ja);
        events.push_back(jb);
    }
    if (edges.empty()) return;
    std::sort(events.begin(), events.end());
    events.erase(std::unique(events.begin(), events.end()), events.end());
    xs_store.resize(edges.size());
    double* const xs = xs_store.data();
    // The lores column ranges the spans of the current lores row band cover, each grown by the
    // spans that overlap or touch it. The rows of one band mostly repeat or widen their spans, so
    // the covered blocks are marked once per range when the band is left: the same pixels as
    // marking every span's block.
    thread_local std::vector<std::pair<int, int>> marked_store;
    std::vector<std::pair<int, int>>& marked = marked_store;
    marked.clear();
    // x div S for 0 <= x < 2^20 without a division: (x + 1/2) / S lies at least 1/16 inside its
    // unit interval, far beyond the rounding of the product.
    const double inv_s = 1.0 / s;
    auto lores = [inv_s](int x) { return int((x + 0.5) * inv_s); };
    int band = -1;
    auto flush = [&] {
        for (const auto& m : marked) mark_covered(l, band - 1, band + 1, m.first, m.second);
        marked.clear();
    };
    uint8_t* const canvas = l.canvas.data();
    auto crossing = [](const Edge& e, double yc) { return e.ax + ((yc - e.ay) / (e.by - e.ay)) * (e.bx - e.ax); };
    // One span of row j from crossing xl to crossing xr.
    auto span = [&](int j, double xl, double xr) {
        const int xa = std::max(0, clamp_int(ffloor(s * xl)));
        const int xb = std::min(clamp_int(fceil(s * xr)) - 1, w - 1);
        if (xa > xb) return;
        if (lores(j) != band) {
            flush();
            band = lores(j);
        }
        uint8_t* row = canvas + size_t(j) * w;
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
    };
    // The first rows get no fetch ahead from the rows above them: fetch them now, across the
    // polygon's width.
    {
        const int xa = std::max(0, clamp_int(ffloor(s * xmin))) & ~63, xb = std::min(clamp_int(fceil(s * xmax)), w - 1);
        for (int j = j0; j < std::min(j0 + 8, j1 + 1); ++j)
            for (int x = xa; x <= xb; x += 64) __builtin_prefetch(canvas + size_t(j) * w + size_t(x), 1);
    }
    // Between two consecutive edge ends the same edges cross every row; with two of them (every
    // convex polygon) each row has one span, from the lesser crossing to the greater.
    for (size_t q = 0; q + 1 < events.size(); ++q) {
        const int ya = events[q], yb = events[q + 1];
        size_t na = 0;
        const Edge* active[2] = {nullptr, nullptr};
        for (const Edge& e : edges)
            if (e.ja <= ya && ya < e.jb) {
                if (na < 2) active[na] = &e;
                ++na;
            }
        if (na < 2) continue;
        if (na == 2) {
            const Edge& e0 = *active[0];
            const Edge& e1 = *active[1];
            for (int j = ya; j < yb; ++j) {
                const double yc = centre(j);
                const double x0 = crossing(e0, yc), x1 = crossing(e1, yc);
                const bool swap = x1 < x0;
                span(j, swap ? x1 : x0, swap ? x0 : x1);
            }
            continue;
        }
        for (int j = ya; j < yb; ++j) {
            const double yc = centre(j);
            size_t nx = 0;
            for (const Edge& e : edges)
                if (e.ja <= j && j < e.jb) xs[nx++] = crossing(e, yc);
            std::sort(xs, xs + nx);
            for (size_t k = 0; k + 1 < nx; k += 2) span(j, xs[k], xs[k + 1]);
        }
    }
    flush();
}

// ---- composition -----------------------------------------------------------------------------

namespace {

// One display row that shows a layer row: its S canvas rows and what they are made from.
struct MatchedRow {
    const uint8_t* canvas;
    const uint8_t* index;
    const uint8_t* trusted;
    const uint32_t* pal;
    const uint32_t* stock;
    bool debug;
};

// Finished picture pixels into the picture. The picture is far larger than the caches and is
// not read again here, so where the target allows it goes around them, leaving the cache to the
// canvas the next frame draws into.
void emit_row(uint32_t* dst, const uint32_t* src, size_t n) {
#if defined(__SSE2__)
    if ((reinterpret_cast<uintptr_t>(dst) & 15) == 0 && (reinterpret_cast<uintptr_t>(src) & 15) == 0 && n % 4 == 0) {
        auto* d = reinterpret_cast<__m128i*>(dst);
        const auto* q = reinterpret_cast<const __m128i*>(src);
        for (size_t i = 0; i < n / 4; ++i) _mm_stream_si128(d + i, _mm_load_si128(q + i));
        return;
    }
#endif
    std::memcpy(dst, src, n * sizeof(uint32_t));
}

void emit_done() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

// Picture row k of a matched display row, built in `line`, which holds row k - 1 on entry (for
// k > 0). The trust test is made once per lores pixel (the caller's `trusted`); an S pixel block
// whose canvas bytes repeat those of the row above repeats its colours too, so it is left as it
// is, and so are the untrusted blocks, which are the same on every row. kS is the scale when
// fixed at compile time, else 0. Returns the pixels whose colour differs from stock (counted at
// scale 1 only).
template <int kS>
int compose_matched(const MatchedRow& m, int scale, int k, uint32_t* line, uint32_t* dst) {
    const int s = kS ? kS : scale;
    const size_t w = size_t(s) * 320;
    const uint8_t* src = m.canvas + size_t(k) * w;
    if (k > 0 && std::memcmp(src, src - w, w) == 0) {
        emit_row(dst, line, w);
        return 0;
    }
    const uint32_t fallback = 0xFF00FF;
    int mismatch = 0;
    // Each group of eight blocks goes to the picture as soon as it is built, so that building
    // the next one overlaps with the writing.
    for (int g = 0; g < 320; g += 8) {
        if (g > 0) emit_row(dst + size_t(g - 8) * s, line + size_t(g - 8) * s, size_t(8) * s);
        // Eight blocks at once when none of them differs from the row above, as is usual away
        // from the primitives' edges: 8 S bytes, whole 64-bit words.
        if (k > 0) {
            const uint8_t* v = src + size_t(g) * s;
            uint64_t diff = 0;
            for (int q = 0; q < s; ++q) {
                uint64_t a, b;
                std::memcpy(&a, v + 8 * q, 8);
                std::memcpy(&b, v + 8 * q - w, 8);
                diff |= a ^ b;
            }
            if (diff == 0) continue;
        }
        for (int c = g; c < g + 8; ++c) {
            uint32_t* d = line + size_t(c) * s;
            const uint8_t* v = src + size_t(c) * s;
            if (k > 0 && (!m.trusted[c] || std::memcmp(v, v - w, size_t(s)) == 0)) continue;
            if (!m.trusted[c]) {
                std::fill_n(d, s, m.debug ? fallback : m.stock[c]);
                continue;
            }
            const uint32_t* pal = m.pal + (m.index[c] & 16);
            if (kS > 1) {
                // Inside a primitive the S pixels of a block are mostly one index: one look-up.
                bool one = true;
#pragma GCC unroll 8
                for (int q = 1; q < kS; ++q) one &= v[q] == v[0];
                if (one) {
                    std::fill_n(d, kS, pal[v[0] & 15]);
                    continue;
                }
#pragma GCC unroll 8
                for (int q = 0; q < kS; ++q) d[q] = pal[v[q] & 15];
                continue;
            }
            for (int q = 0; q < s; ++q) d[q] = pal[v[q] & 15];
            if (s == 1 && d[0] != m.stock[c]) ++mismatch;
        }
    }
    emit_row(dst + size_t(312) * s, line + size_t(312) * s, size_t(8) * s);
    return mismatch;
}

}  // namespace

bool compose(amiga::Machine& m, std::vector<uint32_t>& out) {
    const int s = m.hires_scale;
    if (s <= 0) return false;
    const size_t w = size_t(s) * 320;
    out.resize(w * size_t(s) * 200);
    if (m.pixel_index.size() < 320u * 200u || m.line_plane.size() < 200u || m.line_palette.size() < 200u * 32u ||
        m.frame_buffer.size() < 320u * 200u)
        return false;
    if (std::getenv("VORN_HIRES_KEYS") && m.frame_count % 400 == 0) {
        std::fprintf(stderr, "[hires] frame %llu key0=%06x key50=%06x key100=%06x layers:",
                     static_cast<unsigned long long>(m.frame_count), unsigned(m.line_plane[0]),
                     unsigned(m.line_plane[50]), unsigned(m.line_plane[100]));
        for (const Layer& l : layers) std::fprintf(stderr, " %06x(rows=%d done=%d)", unsigned(l.key), l.rows, int(l.done));
        std::fputc('\n', stderr);
    }
    const bool debug = std::getenv("VORN_HIRES_DEBUG") != nullptr;
    // Display rows r0, r0 + step, ... with `line` as the picture row being built (16-byte
    // aligned for emit_row). Each display row starts afresh, so the rows are independent.
    auto compose_rows = [&](int r0, int step, uint32_t* line) {
        int mismatch = 0;
        uint8_t trusted[320];
        for (int r = r0; r < 200; r += step) {
            const uint32_t plane = m.line_plane[size_t(r)];
            const Layer* match = nullptr;
            int lrow = 0;
            for (const Layer& l : layers) {
                // A layer drawn at another scale cannot be read at this one; its rows stay stock.
                if (!l.done || l.scale != s || plane < l.key || (plane - l.key) % 40 != 0) continue;
                const uint32_t row = (plane - l.key) / 40;
                if (row >= uint32_t(l.rows) || l.after.size() < size_t(l.rows) * 320 ||
                    l.unexplained.size() < size_t(l.rows) * 320 || l.canvas.size() < w * size_t(s) * size_t(l.rows))
                    continue;
                match = &l;
                lrow = int(row);
                break;
            }
            const uint32_t* stock = m.frame_buffer.data() + size_t(r) * 320;
            uint32_t* first = out.data() + size_t(r) * s * w;
            if (!match) {
                for (int c = 0; c < 320; ++c) std::fill_n(line + size_t(c) * s, s, stock[c]);
                for (int k = 0; k < s; ++k) emit_row(first + size_t(k) * w, line, w);
                continue;
            }
            const uint8_t* index = m.pixel_index.data() + size_t(r) * 320;
            const uint8_t* after = match->after.data() + size_t(lrow) * 320;
            const uint8_t* unexpl = match->unexplained.data() + size_t(lrow) * 320;
            const uint32_t* pal = m.line_palette.data() + size_t(r) * 32;
            for (int c = 0; c < 320; ++c) trusted[c] = after[c] == (index[c] & 15) && unexpl[c] == 0;
            const uint8_t* canvas = match->canvas.data() + size_t(s) * size_t(lrow) * w;
            const MatchedRow row{canvas, index, trusted, pal, stock, debug};
            for (int k = 0; k < s; ++k) {
                switch (s) {
                case 1: mismatch += compose_matched<1>(row, 1, k, line, first + size_t(k) * w); break;
                case 2: compose_matched<2>(row, 2, k, line, first + size_t(k) * w); break;
                case 3: compose_matched<3>(row, 3, k, line, first + size_t(k) * w); break;
                case 4: compose_matched<4>(row, 4, k, line, first + size_t(k) * w); break;
                case 5: compose_matched<5>(row, 5, k, line, first + size_t(k) * w); break;
                case 6: compose_matched<6>(row, 6, k, line, first + size_t(k) * w); break;
                case 7: compose_matched<7>(row, 7, k, line, first + size_t(k) * w); break;
                case 8: compose_matched<8>(row, 8, k, line, first + size_t(k) * w); break;
                default: compose_matched<0>(row, s, k, line, first + size_t(k) * w); break;
                }
            }
        }
        emit_done();
        return mismatch;
    };
    // From S = 4 on the picture is megabytes a frame, more than one core can write in a frame
    // beside the emulator: the rows are dealt out to a few threads in turn, so that sky, ground
    // and primitives share out evenly. Mismatches are only counted at S = 1.
    const unsigned cores = std::thread::hardware_concurrency();
    const int bands = s >= 4 ? int(std::clamp(cores, 1u, 8u)) : 1;
    const size_t stride = (w + 4 + 3) & ~size_t(3);
    thread_local std::vector<uint32_t> line_store;
    line_store.resize(stride * size_t(bands) + 4);
    uint32_t* const lines =
        line_store.data() + (4 - (reinterpret_cast<uintptr_t>(line_store.data()) / sizeof(uint32_t)) % 4) % 4;
    std::vector<std::thread> workers;
    for (int b = 1; b < bands; ++b) {
        uint32_t* const line = lines + stride * size_t(b);
        try {
            workers.emplace_back(compose_rows, b, bands, line);
        } catch (const std::system_error&) {
            compose_rows(b, bands, line);  // no thread to be had: these rows here
        }
    }
    const int mismatch = compose_rows(0, bands, lines);
    for (std::thread& t : workers) t.join();
    if (s == 1 && std::getenv("VORN_HIRES_STATS"))
        std::fprintf(stderr, "[hires-diff] frame %llu mismatch=%d\n", static_cast<unsigned long long>(m.frame_count),
                     mismatch);
    return true;
}

}  // namespace remaster
