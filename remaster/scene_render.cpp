// The debug software scene renderer: each ended scene frame redrawn from its captured primitives
// alone, so the capture can be judged by eye, and the host picture made from it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "amiga/machine.h"
#include "native/game.h"
#include "remaster/hires.h"
#include "remaster/raster_scan.h"
#include "remaster/remaster.h"
#include "remaster/scene.h"

namespace scene {

namespace {

namespace game = native::game;

// The two backdrop colours painted under the primitives; the frame's own sky and ground colours
// are used just for 2D fills without a usable colour.
constexpr uint32_t kBackground = 0xFF003366;
constexpr uint32_t kGround = 0xFF115511;
// Sort keys of the 2D fills: above every 3D depth (a shifted polygon's mean z reaches 2^46), the
// other fills (the sky rectangle among them) first, then the horizon fills.
constexpr int64_t kFillDepth = INT64_MAX;
constexpr int64_t kHorizonDepth = INT64_MAX - 1;
// Limits on the attitude trace: at most this many lines in a process, none before the frame number
// below.
constexpr int kAttitudeLines = 50;
constexpr uint64_t kAttitudeFrom = 3000;

// Points on the stock screen and in view space, the near clip and the projection: the hi-res
// renderer's own.
using remaster::clip_near;
using remaster::project;
using remaster::V2;
using remaster::V3;

// A primitive with its sort key and the mesh number for its fallback colour. It points into the
// frame's list, so it is good only while on_scene runs.
struct DrawItem {
    const Prim* prim;
    uint16_t mesh;
    int64_t depth;
};

bool g_checked = false;
// Points at the static instance in ensure_software_renderer, null when no renderer was asked for.
SoftwareSceneRenderer* g_soft = nullptr;

struct Image {
    std::vector<uint32_t>& px;
    int scale, width, height;
    // Drops pixels outside the image, so callers may pass squares that hang over an edge.
    void set(int x, int y, uint32_t c) {
        if (x >= 0 && y >= 0 && x < width && y < height) px[size_t(y) * size_t(width) + size_t(x)] = c;
    }
};

// A line of scale x scale squares. The step positions are monotone in the step index along each
// axis, so only the index range whose squares can reach the image is stepped; a line ending near
// the eye would otherwise take tens of millions of steps outside it.
void draw_line(Image& im, V2 a, V2 b, uint32_t c) {
    const int s = im.scale;
    const double dx = b.x - a.x, dy = b.y - a.y;
    // The longer axis sets the step count, so neighbouring steps lie at most one pixel apart and
    // the line has no gaps.
    const double ext = std::max(std::fabs(s * dx), std::fabs(s * dy));
    // Written as a negation so that a NaN extent is refused too; the limit keeps the conversion to
    // int64_t in range.
    if (!(ext < 1e15) || !std::isfinite(a.x) || !std::isfinite(a.y)) return;
    // The added one keeps n at 1 or more, so a line of no length still divides by a non-zero count
    // and draws its square.
    const int64_t n = int64_t(std::ceil(ext)) + 1;
    const double nd = double(n);
    auto px = [&](int64_t i) { return std::floor(s * (a.x + dx * (double(i) / nd))); };
    auto py = [&](int64_t i) { return std::floor(s * (a.y + dy * (double(i) / nd))); };
    // At scale 3 the square at p covers p - 1 to p + 1; at scale 2 it covers p - 1 to p.
    const int half = s / 2;
    int64_t lo = 0, hi = n;
    // A square at p covers p - half .. p - half + s - 1: it reaches 0 .. limit - 1 when
    // half - s + 1 <= p <= limit - 1 + half.
    const double vlo = half - s + 1;
    remaster::scan::narrow_steps(lo, hi, px, dx >= 0, vlo, im.width - 1 + half);
    if (lo > hi) return;
    remaster::scan::narrow_steps(lo, hi, py, dy >= 0, vlo, im.height - 1 + half);
    for (int64_t i = lo; i <= hi; ++i) {
        const int x = int(px(i)) - half, y = int(py(i)) - half;
        for (int yy = y; yy < y + s; ++yy)
            for (int xx = x; xx < x + s; ++xx) im.set(xx, yy, c);
    }
}

// polygon_spans walks the polygon and calls back into the sink, which supplies the edge crossings
// and does the painting.
void fill_polygon(Image& im, const std::vector<V2>& p, uint32_t c) {
    struct ImageSink {
        Image& im;
        const std::vector<V2>& p;
        uint32_t c;
        void outline() {
            // The modulus joins the last vertex to the first and closes the outline.
            for (size_t i = 0; i < p.size(); ++i) draw_line(im, p[i], p[(i + 1) % p.size()], c);
        }
        void begin(int, int, double, double) {}
        // Linear interpolation along the edge: from (0,0) to (10,20) at yc = 5 it gives 2.5. The
        // ends must differ in y, or this divides by zero.
        static double crossing(V2 a, V2 b, double yc) { return a.x + (b.x - a.x) * (yc - a.y) / (b.y - a.y); }
        // Both ends are included and nothing is clipped here, so j, x0 and x1 must already lie
        // inside the image.
        void span(int j, int x0, int x1) {
            uint32_t* row = im.px.data() + size_t(j) * size_t(im.width);
            std::fill(row + x0, row + x1 + 1, c);
        }
    };
    ImageSink sink{im, p, c};
    remaster::scan::polygon_spans(p, im.scale, im.width, im.height, sink);
}

// Zero and very dark colours such as 0xFF0F0F0F are turned down, and draw_item then picks a
// fallback.
bool usable(uint32_t rgba) { return rgba != 0 && (rgba & 0xFFFFFF) >= 0x101010; }

// The colour of a 3D primitive that carries none, from its object's mesh; 0 for kinds not drawn.
uint32_t mesh_colour(uint16_t mesh, uint8_t kind) {
    // Scatters neighbouring mesh numbers over different colours; the result depends on the number
    // alone, so a mesh keeps its colour from frame to frame.
    const uint32_t h = uint32_t(mesh) * 0x9E3779B9u + 0x7F4A7C15u;
    const uint32_t u = h ^ (h >> 16);
    // Seven bits a channel leave room for the base: 127 + 0x78 is 247, so no sum carries into the
    // next channel.
    const uint32_t r = u & 0x7F, g = (u >> 8) & 0x7F, b = (h >> 16) & 0x7F;
    auto lift = [&](uint32_t base) { return 0xFF000000u | (r + base) << 16 | (g + base) << 8 | (b + base); };
    switch (kind) {
    case 0: return lift(0x50);
    case 1: return lift(0x78);
    case 2: return 0xFFFFFFFFu;
    default: return 0;
    }
}

// Mean z of the vertices, larger meaning farther. A polygon's shift is applied first to put it on
// the same measure as the rest: z of 100, 200 and 300 with shift 3 sum to 4800 and give 1600. A
// result of 0 makes on_scene use the object's distance.
int64_t depth_of(const Prim& p) {
    if (p.kind == 3) return p.sel == 1 ? kHorizonDepth : kFillDepth;
    if (p.n == 0) return 0;
    const int n = std::min<int>(p.n, kMaxPrimVerts);
    int64_t sum = 0;
    for (int i = 0; i < n; ++i) {
        int64_t z = p.v[i][2];
        if (p.kind == 0) z *= int64_t(1) << (p.shift & 31);
        sum += z;
    }
    return sum / n;
}

void draw_item(Image& im, const SceneFrame& f, const DrawItem& it) {
    const Prim& p = *it.prim;
    const int n = std::min<int>(p.n, kMaxPrimVerts);
    uint32_t c = p.rgba;
    if (p.kind == 3) {
        // Only the sky rectangle falls back on the sky colour; the other fills take the ground
        // colour. The fixed defaults step in when the frame's colour is 0.
        if (!usable(c))
            c = p.sel == 2 ? (f.sky_rgba ? f.sky_rgba : kDefaultSky) : (f.ground_rgba ? f.ground_rgba : kDefaultGround);
        if (n < 3) return;
        std::vector<V2> pts(static_cast<size_t>(n));
        // Fills are already in screen pixels and skip the projection; the half moves each vertex
        // to the centre of its pixel.
        for (int i = 0; i < n; ++i) pts[size_t(i)] = {p.v[i][0] + 0.5, p.v[i][1] + 0.5};
        fill_polygon(im, pts, c);
        return;
    }
    if (!usable(c)) c = mesh_colour(it.mesh, p.kind);
    if (c == 0) return;
    if (p.kind == 0) {
        if (n < 3) return;
        std::vector<V3> pts(static_cast<size_t>(n));
        // 64 bits wide, because a 16-bit coordinate shifted by up to 31 does not fit in 32.
        const int64_t k = int64_t(1) << (p.shift & 31);
        for (int i = 0; i < n; ++i)
            pts[size_t(i)] = {double(p.v[i][0] * k), double(p.v[i][1] * k), double(p.v[i][2] * k)};
        // Clipping has to come before the projection, and it can remove vertices, so the count is
        // checked again.
        const std::vector<V3> clipped = clip_near(pts);
        if (clipped.size() < 3) return;
        std::vector<V2> scr;
        scr.reserve(clipped.size());
        for (const V3& q : clipped) scr.push_back(project(q));
        fill_polygon(im, scr, c);
    } else if (p.kind == 1) {
        if (n < 2) return;
        const std::vector<V3> clipped = clip_near({{double(p.v[0][0]), double(p.v[0][1]), double(p.v[0][2])},
                                                   {double(p.v[1][0]), double(p.v[1][1]), double(p.v[1][2])}});
        if (clipped.size() < 2) return;
        draw_line(im, project(clipped[0]), project(clipped[1]), c);
    } else if (p.kind == 2) {
        // Points do not go through clip_near, so one nearer than z = 1 is dropped here.
        if (n == 0 || p.v[0][2] < 1) return;
        const V2 centre = project({double(p.v[0][0]), double(p.v[0][1]), double(p.v[0][2])});
        const double cx = centre.x + 0.5, cy = centre.y + 1.5;
        if (p.sel == -4) {
            // The radius is added after the projection, so it is in stock pixels and does not
            // shrink with distance; it is at least 1.
            const double r = std::max<int>(p.v[1][0], 1);
            std::vector<V2> disc(48);
            for (int k = 0; k < 48; ++k)
                disc[size_t(k)] = {cx + r * std::cos(2 * M_PI * k / 48), cy + r * std::sin(2 * M_PI * k / 48)};
            fill_polygon(im, disc, c);
            return;
        }
        // Half sizes in stock pixels: class 0 is 1 x 1, class 1 is 2 x 1 and shifted half a pixel
        // left, class 2 is 2 x 2. At scale 4, class 1 with cx = 10.5 runs from 4 * 9 = 36 to 4 *
        // 11 = 44, eight pixels wide.
        double hw = 0.5, hh = 0.5, o = 0;
        if (p.sel == 1) {
            hw = 1;
            o = -0.5;
        } else if (p.sel >= 2) {
            hw = 1;
            hh = 1;
        }
        const int s = im.scale;
        // Limited before the conversion: a point near the eye projects far outside.
        auto edge = [](double v) { return int(std::clamp(std::floor(v + 0.5), -1e6, 1e6)); };
        const int x0 = edge(s * (cx + o - hw)), y0 = edge(s * (cy - hh));
        int x1 = edge(s * (cx + o + hw)), y1 = edge(s * (cy + hh));
        if (x1 <= x0) x1 = x0 + 1;
        if (y1 <= y0) y1 = y0 + 1;
        for (int y = std::max(y0, 0); y < std::min(y1, im.height); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, im.width); ++x) im.set(x, y, c);
    }
}

// Prints a line only when the horizon row or the tilt differs from the last one printed; a change
// of pan alone prints nothing. The starting values match no real row, so the first eligible frame
// prints.
void attitude_line(const SceneFrame& f) {
    static int dumps = 0;
    static int last_tilt = -99999;
    static int last_h = -999;
    amiga::Machine* m = remaster::machine;
    if (!std::getenv("VORN_ATTITUDE_DUMP") || !m || dumps >= kAttitudeLines || f.frame < kAttitudeFrom) return;
    int hrow = -1;
    // Looks down the middle column for the first row whose colour index is not 6; hrow stays -1
    // when there is none or the index picture is too small.
    if (m->pixel_index.size() >= 320u * 200u)
        for (int r = 0; r < 180 && hrow < 0; ++r)
            if (m->pixel_index[size_t(r) * 320 + 160] != 6) hrow = r;
    const int tilt = game::get(*m, game::pan_angle), pan = game::get(*m, game::pan_heading);
    if (hrow == last_h && tilt == last_tilt) return;
    last_h = hrow;
    last_tilt = tilt;
    ++dumps;
    std::fprintf(stderr, "[hz] f=%llu aa7d=%d 5ac7c=%d tilt=%d pan=%d hrow=%d c1=(%d,%d,%d) c2=(%d,%d,%d)\n",
                 static_cast<unsigned long long>(f.frame), int(game::get(*m, game::outside_view)),
                 int(uint16_t(game::get(*m, game::view_rows))), tilt, pan, hrow, f.matrix[1], f.matrix[4], f.matrix[7],
                 f.matrix[2], f.matrix[5], f.matrix[8]);
}

void stats_line(const SceneFrame& f, const SoftwareSceneRenderer& r) {
    if (!std::getenv("VORN_SCENE_RENDER_STATS")) return;
    size_t kinds[4] = {};
    for (const Prim& p : f.prims)
        if (p.kind <= 3) ++kinds[p.kind];
    std::fprintf(
        stderr,
        "[scene-render] frame %llu objects=%zu prims=%zu (fill=%zu poly=%zu line=%zu point=%zu) scale=%d %dx%d ",
        static_cast<unsigned long long>(f.frame), f.objects.size(), f.prims.size(), kinds[3], kinds[0], kinds[1],
        kinds[2], r.scale, r.width, r.height);
    if (f.has_matrix)
        std::fprintf(stderr, "M=[%d %d %d / %d %d %d / %d %d %d]\n", f.matrix[0], f.matrix[1], f.matrix[2], f.matrix[3],
                     f.matrix[4], f.matrix[5], f.matrix[6], f.matrix[7], f.matrix[8]);
    else std::fprintf(stderr, "M=none\n");
}

}  // namespace

// A scale of at least 1 keeps the image from having no width and the divisions by scale in
// on_scene defined.
SoftwareSceneRenderer::SoftwareSceneRenderer(int s) : scale(std::clamp(s, 1, 8)) {}

SoftwareSceneRenderer::~SoftwareSceneRenderer() = default;

void SoftwareSceneRenderer::on_scene(const SceneFrame& f) {
    amiga::Machine* m = remaster::machine;
    // Read anew for each scene, so the image height can change from one frame to the next.
    rows = m ? remaster::view_rows_plus_one(*m) : 200;
    width = scale * 320;
    height = scale * rows;
    image.assign(size_t(width) * size_t(height), kBackground);
    if (!f.has_matrix) {
        // Without a matrix the horizon is simply put at half height.
        std::fill(image.begin() + ptrdiff_t(height / 2) * width, image.end(), kGround);
    } else {
        const double m1 = f.matrix[1], m4 = f.matrix[4], m7 = f.matrix[7];
        for (int j = 0; j < height; ++j) {
            const double i = (90 - (j + 0.5) / scale) / 90;
            for (int k = 0; k < width; ++k) {
                const double jj = (159 - (k + 0.5) / scale) / 160;
                // The sign of a linear expression in the pixel's position splits the picture along
                // a straight horizon. With m1 = m7 = 0, m4 = -256 and scale 1, row 89 has i
                // slightly above 0 and stays background, while row 90 has it below 0 and becomes
                // ground.
                if (m1 * jj + m4 * i + m7 > 0) image[size_t(j) * size_t(width) + size_t(k)] = kGround;
            }
        }
    }
    std::vector<DrawItem> items;
    items.reserve(f.prims.size());
    for (const Prim& p : f.prims) {
        DrawItem it{&p, 0, depth_of(p)};
        if (p.obj >= 0 && size_t(p.obj) < f.objects.size()) {
            const ObjectDraw& o = f.objects[size_t(p.obj)];
            it.mesh = o.mesh;
            // Fills carry huge keys, so this reaches only 3D primitives whose own depth came out
            // as 0.
            if (it.depth == 0) it.depth = o.distance;
        }
        items.push_back(it);
    }
    // Farthest first, so nearer primitives paint over farther ones. The sort must be stable: equal
    // depths, as among the 2D fills, keep the order in which they were captured.
    std::stable_sort(items.begin(), items.end(),
                     [](const DrawItem& a, const DrawItem& b) { return a.depth > b.depth; });
    Image im{image, scale, width, height};
    for (const DrawItem& it : items) draw_item(im, f, it);
    has_frame = true;
    frame = f.frame;
    attitude_line(f);
    stats_line(f, *this);
}

int software_render_scale(const char* value) {
    // A value without a leading number reads as 0 and is raised to 1, so "abc" gives scale 1, "4x"
    // gives 4 and "12" gives 8.
    if (!value || !*value) return 0;
    // strtol saturates where the number is too long, so the clamp still sees it as large.
    return int(std::clamp(std::strtol(value, nullptr, 10), 1L, 8L));
}

void ensure_software_renderer() {
    if (g_checked) return;
    g_checked = true;
    const int s = software_render_scale(std::getenv("VORN_SCENE_RENDER"));
    if (s == 0) return;
    // Static, so the pointers kept in g_soft and by the recorder stay valid after this function
    // returns.
    static SoftwareSceneRenderer instance(s);
    g_soft = &instance;
    set_renderer(g_soft);
    // The hooks feed the recorder, so they are installed here if the machine is known and they are
    // not in place yet.
    if (remaster::machine && !remaster::scene_hooks) remaster::install(*remaster::machine);
}

bool software_render_enabled() { return g_soft != nullptr; }

bool compose_software(std::vector<uint32_t>& out, int& w, int& h) {
    amiga::Machine* m = remaster::machine;
    if (!g_soft || !g_soft->has_frame || !m) return false;
    const int s = g_soft->scale;
    const size_t ow = size_t(s) * 320;
    w = int(ow);
    out.assign(ow * size_t(s) * 200, 0xFF000000u);
    // By now out and w are already written but h is not, so the results count only when the call
    // returns true.
    if (m->frame_buffer.size() < 320u * 200u) return false;
    // A view taller than 200 rows is cut to the output; the image is as wide as the output, so its
    // rows can be copied in one run.
    const size_t image_rows = std::min<size_t>(size_t(g_soft->height), size_t(s) * 200);
    std::copy_n(g_soft->image.begin(), std::min(g_soft->image.size(), image_rows * ow), out.begin());
    for (int y = g_soft->rows; y < 200; ++y)
        for (int k = 0; k < s; ++k) {
            // Each stock row is repeated scale times: at scale 3, row 150 with k = 1 lands on
            // output row 451.
            uint32_t* dst = out.data() + (size_t(y) * size_t(s) + size_t(k)) * ow;
            const uint32_t* src = m->frame_buffer.data() + size_t(y) * 320;
            for (int x = 0; x < 320; ++x) std::fill_n(dst + size_t(x) * size_t(s), s, src[x]);
        }
    h = s * 200;
    return true;
}

}  // namespace scene
