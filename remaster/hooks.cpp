// The hooks on the game's drawing routines: each reads the primitive the game is about to draw
// and hands it to the OpenGL capture, the scene capture and the hi-res layer of the frame.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "amiga/machine.h"
#include "native/emu.h"
#include "native/game.h"
#include "native/render_frame.h"
#include "remaster/glr.h"
#include "remaster/glr_state.h"
#include "remaster/hires.h"
#include "remaster/remaster.h"
#include "remaster/scene.h"

namespace remaster {

namespace {

namespace game = native::game;
namespace frame = native::render::frame;

// Sizes the vertex array on the stack in on_polygon, which ignores a polygon with a larger count
// before it reads any vertex.
constexpr int kMaxPolyVerts = 40;
constexpr int kMaxFillVerts = 60;
// Lies far outside the small negative kinds the other point hooks pass, so on_point can't mistake
// it for one of them.
constexpr int kDotKindByDistance = INT32_MIN;

// The registers and memory of the machine the hooks are on, in the natives' verbs.
native::Emu game_regs() { return native::Emu(*machine); }
// VORN_HORIZON_DEBUG, read once by install.
bool horizon_debug = false;

// The last value only says whether the operation copies a bit; which bits copy_from and copy_to
// name is not passed on.
glr::Ops gl_ops(const PlaneOps& o) { return {o.set_bits, o.clear_bits, o.xor_bits, uint8_t(o.copy_from >= 0)}; }

// Reads the shift, the count and the 6-byte vertices, then feeds three consumers. The OpenGL and
// scene captures come first and take the vertices unshifted along with the shift; the layer path
// needs a frame being drawn and shifts, clips and projects here.
void on_polygon() {
    native::Emu m = game_regs();
    const uint8_t shift_byte = uint8_t(m.u8(game::polygon_buffer));
    const int sw = shift_byte & 31;
    const int count = m.s16(game::polygon_buffer + 2);
    if (count < 3 || count > kMaxPolyVerts) return;
    int16_t v[kMaxPolyVerts][3];
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c)
            v[i][c] = int16_t(m.s16(game::polygon_vertices + 6 * uint32_t(i) + 2 * uint32_t(c)));
    const PlaneOps ops = poly_ops();
    if (glr::active()) glr::note_poly(v, count, sw, gl_ops(ops));
    if (scene::enabled()) {
        scene::Prim p;
        p.kind = 0;
        p.n = uint8_t(count);
        p.shift = shift_byte;
        p.rgba = scene_colour(ops);
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c) p.v[i][c] = v[i][c];
        scene::note_prim(p);
    }
    // The first call in a frame takes the snapshot again and refills the canvas, so it has to come
    // before any drawing on the layer.
    Layer* l = note_primitive();
    if (!l) return;
    // The lists are kept from one polygon to the next: a frame has hundreds of them.
    thread_local std::vector<V3> pts;
    thread_local std::vector<V2> screen;
    pts.resize(static_cast<size_t>(count));
    // Shifts in 32 bits and keeps the low word as a signed number, so large values wrap: 100 with
    // shift 3 gives 800, but 12288 with shift 2 gives 49152, which becomes -16384.
    auto cut = [sw](int16_t c) { return double(int16_t(uint16_t(uint32_t(int32_t(c)) << sw))); };
    for (int i = 0; i < count; ++i) pts[size_t(i)] = {cut(v[i][0]), cut(v[i][1]), cut(v[i][2])};
    // project divides by z, so the near clip must come first; it can leave too few points for a
    // polygon.
    const std::vector<V3> clipped = clip_near(pts);
    if (clipped.size() < 3) return;
    screen.clear();
    for (const V3& q : clipped) screen.push_back(project(q));
    fill_polygon(*l, screen, ops);
}

// The shared end of both line hooks. It makes no visibility test of its own and projects the ends
// as given, so the callers must have turned away ends that project can't divide by.
void line_common(const V3& a, const V3& b) {
    const PlaneOps ops = line_ops();
    if (glr::active()) {
        const double pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z};
        glr::note_line(pa, pb, gl_ops(ops));
    }
    if (scene::enabled()) {
        scene::Prim p;
        p.kind = 1;
        p.n = 2;
        p.rgba = scene_colour(ops);
        const V3* e[2] = {&a, &b};
        for (int i = 0; i < 2; ++i) {
            // The ends come from line_end, which reads signed words, so the narrowing loses
            // nothing.
            p.v[i][0] = int16_t(e[i]->x);
            p.v[i][1] = int16_t(e[i]->y);
            p.v[i][2] = int16_t(e[i]->z);
        }
        scene::note_prim(p);
    }
    if (Layer* l = note_primitive()) draw_line(*l, project(a), project(b), ops);
}

// End i is three signed words, x y z, 6 bytes apart in line_buffer: end 1 starts at byte 6.
V3 line_end(int i) {
    native::Emu m = game_regs();
    const uint32_t base = game::line_buffer + 6 * uint32_t(i);
    return {double(m.s16(base)), double(m.s16(base + 2)), double(m.s16(base + 4))};
}

// The near clip serves only as a test here: unless it returns exactly two points the line is
// dropped, and the ends passed on are the ones read.
void on_line() {
    const V3 a = line_end(0), b = line_end(1);
    if (clip_near({a, b}).size() != 2) return;
    line_common(a, b);
}

// Drops the whole line when either end lies outside the view pyramid. The border itself is
// accepted: with z 100, an x of 100 passes and 101 does not.
void on_line_noclip() {
    const V3 a = line_end(0), b = line_end(1);
    for (const V3& e : {a, b})
        if (!(e.z > 0) || std::fabs(e.x) > e.z || std::fabs(e.y) > e.z) return;
    line_common(a, b);
}

// Turns a kind into a shape: 0 to 2 are small rectangles, 3 is a disc with its radius in `size`.
// The position comes from the low words of D0 to D2, and unlike the line test, a point exactly on
// the border of the view is dropped.
void on_point(int kind) {
    native::Emu m = game_regs();
    const int x = m.sw(0), y = m.sw(1), z = m.sw(2);
    if (z <= 0 || std::abs(x) >= z || std::abs(y) >= z) return;
    int shape = -1, size = 0;
    if (kind == kDotKindByDistance) {
        // A negative unit_shift is itself the kind and goes through the switch below; zero or more
        // chooses the shape by distance.
        const int e = m.get(game::unit_shift);
        if (e < 0) {
            kind = e;
        } else {
            // The game shifts by the word; beyond 31 every limit is 0 already. The distance is
            // the object renderer's, in its frame at A6.
            const int sh = std::min(e, 31);
            // The limits shrink with the shift: at shift 1 they are 24 and 40, so a distance of 24
            // gives shape 2, 30 gives shape 1 and 41 gives shape 0.
            const int f = m.fsw(frame::kDetail);
            shape = f <= (48 >> sh) ? 2 : f <= (80 >> sh) ? 1 : 0;
        }
    }
    if (shape < 0) {
        switch (kind) {
        case -1: shape = 0; break;
        case -2: shape = 1; break;
        case -3: shape = 2; break;
        case -4:
            shape = 3;
            // The radius comes from D6 and is held to 1..127, so a disc is never empty or
            // inverted.
            size = std::clamp(int(m.sw(6)), 1, 127);
            break;
        default: return;
        }
    }
    const PlaneOps lops = line_ops();
    // Only the disc is drawn with the polygon operation; the rectangles take that of lines.
    const PlaneOps ops = shape == 3 ? poly_ops() : lops;
    if (glr::active()) {
        const double p[3] = {double(x), double(y), double(z)};
        glr::note_point(p, shape, size, gl_ops(ops));
    }
    if (scene::enabled()) {
        scene::Prim p;
        p.kind = 2;
        p.n = 1;
        // In the scene prim a disc is marked by -4, with its radius in the x of the second vertex,
        // while n stays 1.
        p.sel = int16_t(shape == 3 ? -4 : shape);
        p.rgba = scene_colour(lops);
        p.v[0][0] = int16_t(x);
        p.v[0][1] = int16_t(y);
        p.v[0][2] = int16_t(z);
        if (shape == 3) p.v[1][0] = int16_t(size);
        scene::note_prim(p);
    }
    Layer* l = note_primitive();
    if (!l) return;
    const V2 s = project({double(x), double(y), double(z)});
    // A point straight ahead projects to (159, 89), which makes the centre (159.5, 90.5), the
    // middle of a stock pixel one row down.
    const double cx = s.x + 0.5, cy = s.y + 1.5;
    switch (shape) {
    case 0: fill_rect(*l, cx, cy, 1, 1, ops); break;
    // Two pixels wide, so it is centred on the pixel edge s.x instead of cx: at 159 it spans 158
    // to 160, two whole columns.
    case 1: fill_rect(*l, s.x, cy, 2, 1, ops); break;
    case 2: fill_rect(*l, cx, cy, 2, 2, ops); break;
    default: {
        // The circle becomes a polygon of 48 corners, 7.5 degrees apart, with the radius in stock
        // pixels.
        std::vector<V2> disc(48);
        for (int i = 0; i < 48; ++i) {
            const double a = 2 * M_PI * i / 48;
            disc[size_t(i)] = {cx + size * std::cos(a), cy + size * std::sin(a)};
        }
        fill_polygon(*l, disc, ops);
    }
    }
}

// The fill2d_buffer points as pixel centres, and the first 40 of them as a 2D-fill scene prim.
int read_fill(std::vector<V2>& pts, scene::Prim& p) {
    native::Emu m = game_regs();
    const int count = m.s16(game::fill2d_buffer);
    // A count outside 3..60 returns 0 before pts or p is touched, and the callers then do nothing.
    if (count < 3 || count > kMaxFillVerts) return 0;
    pts.resize(size_t(count));
    p.kind = 3;
    p.n = uint8_t(std::min(count, scene::kMaxPrimVerts));
    for (int i = 0; i < count; ++i) {
        const int16_t x = int16_t(m.s16(game::fill2d_buffer + 2 + 4 * uint32_t(i)));
        const int16_t y = int16_t(m.s16(game::fill2d_buffer + 4 + 4 * uint32_t(i)));
        pts[size_t(i)] = {x + 0.5, y + 0.5};
        // The scene prim has room for fewer points than the layer list: a 60-point outline reaches
        // the layer whole but the scene cut to kMaxPrimVerts.
        if (i < scene::kMaxPrimVerts) {
            p.v[i][0] = x;
            p.v[i][1] = y;
        }
    }
    return count;
}

void on_fill2d() {
    native::Emu m = game_regs();
    // At the routine's entry the long at A7 is the return address, which tells who called; fills
    // from this one caller are not mirrored.
    if (m.u32(m.a(7)) == game::unmirrored_fill_caller_392d2) return;
    thread_local std::vector<V2> pts;
    scene::Prim p;
    if (!read_fill(pts, p)) return;
    const PlaneOps ops = poly_ops();
    if (scene::enabled()) {
        p.sel = 0;
        p.rgba = scene_colour(ops);
        scene::note_prim(p);
    }
    if (Layer* l = note_primitive()) fill_polygon(*l, pts, ops);
}

// Reached from several horizon hooks. The scene gets the fill as a ground prim (sel 1) whatever
// horizon_fill_flag says; the layer is drawn only when the flag is not zero.
void capture_horizon_fill() {
    std::vector<V2> pts;
    scene::Prim p;
    if (!read_fill(pts, p)) return;
    if (scene::enabled()) {
        uint32_t sky = 0, ground = 0;
        horizon_colours(true, sky, ground);
        p.sel = 1;
        p.rgba = ground;
        if (horizon_debug) {
            std::fprintf(stderr, "[horizon] capture n=%d rgba=%08x verts:", int(p.n), unsigned(p.rgba));
            for (int i = 0; i < std::min(int(p.n), 8); ++i) std::fprintf(stderr, " (%d,%d)", p.v[i][0], p.v[i][1]);
            std::fputc('\n', stderr);
        }
        scene::note_prim(p);
    }
    if (game_regs().get(game::horizon_fill_flag) == 0) return;
    // Clears bit 1 of each covered colour index and leaves the other bits: 7 becomes 5, and 5
    // stays 5.
    PlaneOps clear_bit1;
    clear_bit1.clear_bits = 2;
    if (Layer* l = note_primitive()) fill_polygon(*l, pts, clear_bit1);
}

void on_horizon_poly_ready() {
    native::Emu m = game_regs();
    if (horizon_debug)
        std::fprintf(stderr, "[horizon] poly_ready n=%d ab93=%d camY=%d\n", int(m.s16(game::fill2d_buffer)),
                     int(m.get(game::horizon_fill_flag)), int(m.get(game::camera_y)));
    capture_horizon_fill();
}

// Prints without testing horizon_debug, so its callers must do so.
void on_horizon_poly_fail() {
    native::Emu m = game_regs();
    const uint32_t f = game::crossing_block;
    std::fprintf(stderr, "[horizon] FAIL camY=%d flags=%d,%d,%d,%d\n", int(m.get(game::camera_y)), int(m.s16(f)),
                 int(m.s16(f + 2)), int(m.s16(f + 4)), int(m.s16(f + 6)));
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t a = game::fill2d_buffer + 32 * c;
        std::fprintf(stderr, "  corner%u view=(%d,%d,%d)\n", unsigned(c), int(m.s16(a)), int(m.s16(a + 2)),
                     int(m.s16(a + 4)));
    }
}

// Captures for the scene only and has no test for it, so the hook checks scene::enabled() first.
// The ground becomes a quad over the full width and all rows of the view.
void on_simple_horizon() {
    native::Emu m = game_regs();
    const uint16_t w = uint16_t(m.u16(game::simple_horizon_word));
    const uint8_t f = m.get(game::horizon_fill_flag);
    if (horizon_debug) std::fprintf(stderr, "[horizon] simple abca=%04x ab93=%d\n", unsigned(w), int(f));
    // With this bit set nothing is captured, whatever the flag says.
    if (w & 0x2000) return;
    uint32_t sky = 0, ground = 0;
    horizon_colours(f != 0, sky, ground);
    if (f == 0) return;
    scene::Prim p;
    p.kind = 3;
    p.n = 4;
    p.sel = 1;
    p.rgba = ground;
    const int16_t r = int16_t(view_rows_plus_one(*machine));
    const int16_t v[4][2] = {{0, 0}, {320, 0}, {320, r}, {0, r}};
    for (int i = 0; i < 4; ++i) {
        p.v[i][0] = v[i][0];
        p.v[i][1] = v[i][1];
    }
    scene::note_prim(p);
}

int trace_3f284 = 0;
int trace_42f6a = 0;

}  // namespace

// While scene_hooks is set a further call returns at once, so the hooks go on only once and
// `machine` stays the one they are on.
void install(amiga::Machine& m) {
    if (scene_hooks) return;
    scene_hooks = true;
    machine = &m;
    horizon_debug = std::getenv("VORN_HORIZON_DEBUG") != nullptr;
    // Reads the water from the machine, so `machine` must be set before this.
    glr::build_owed_terrain();
    m.add_pc_hook(game::game_frame, [] {
        glr::scene_begin();
        do_begin();
        // Tells the scene_begin that follows that the frame is already begun, so it doesn't begin
        // it twice. If do_begin found no hi-res scale and no scene was open, the flag stays false
        // and scene_begin tries again.
        gf_begun = in_scene;
    });
    m.add_pc_hook(game::polygon_38c0c, [] { on_polygon(); });
    m.add_pc_hook(game::line_43a56, [] { on_line(); });
    m.add_pc_hook(game::line_noclip_4397c, [] { on_line_noclip(); });
    m.add_pc_hook(game::fill2d_44b50, [] { on_fill2d(); });
    m.add_pc_hook(game::horizon_fill_44b00, [] {
        if (game_regs().d(0) == 0) capture_horizon_fill();
    });
    m.add_pc_hook(game::horizon_fill_44f46, [] {
        native::Emu r = game_regs();
        if (r.sw(0) == 8 && r.sw(3) == 0) capture_horizon_fill();
    });
    // Skipped with the scene capture off, because the capture behind it would also draw on the
    // layer.
    m.add_pc_hook(game::horizon_ready_432aa, [] {
        if (scene::enabled()) on_horizon_poly_ready();
    });
    m.add_pc_hook(game::horizon_fail_432b6, [] {
        if (horizon_debug) on_horizon_poly_fail();
    });
    m.add_pc_hook(game::simple_horizon_44994, [] {
        if (scene::enabled()) on_simple_horizon();
    });
    m.add_pc_hook(game::horizon_4506e, [] {
        if (!horizon_debug) return;
        native::Emu r = game_regs();
        std::fprintf(stderr, "[horizon] 4506e d0=%d d3=%d d4=%d ab93=%d\n", int(r.sw(0)), int(r.sw(3)), int(r.sw(4)),
                     int(r.get(game::horizon_fill_flag)));
    });
    m.add_pc_hook(game::terrain_3f284, [] {
        if (horizon_debug && trace_3f284 < 5) {
            ++trace_3f284;
            std::fprintf(stderr, "[horizon] 3f284 terrain enter\n");
        }
    });
    m.add_pc_hook(game::fill_44dfe, [] {
        native::Emu r = game_regs();
        // This fill routine has other callers; only a return address of the sea fill leads to a
        // capture.
        if (r.u32(r.a(7)) != game::sea_fill_caller_44b00) return;
        if (horizon_debug)
            std::fprintf(stderr, "[horizon] SEA n=%d ab93=%d\n", int(r.s16(game::fill2d_buffer)),
                         int(r.get(game::horizon_fill_flag)));
        if (scene::enabled()) capture_horizon_fill();
    });
    m.add_pc_hook(game::sky_42f6a, [] {
        if (horizon_debug && trace_42f6a < 5) {
            ++trace_42f6a;
            native::Emu r = game_regs();
            std::fprintf(stderr, "[horizon] 42f6a enter camY=%d M0=%d\n", int(r.get(game::camera_y)),
                         int(r.s16(game::view_matrix)));
        }
    });
    m.add_pc_hook(game::sky_42f62, [] {
        if (horizon_debug) std::fprintf(stderr, "[horizon] 42f62 enter (alt matrix)\n");
    });
    // The entry points differ only in the kind they hand to on_point; this one leaves the choice
    // to unit_shift and the distance.
    m.add_pc_hook(game::project_438a0, [] { on_point(kDotKindByDistance); });
    m.add_pc_hook(game::project_438a8, [] { on_point(-4); });
    m.add_pc_hook(game::project_438ac, [] { on_point(-3); });
    m.add_pc_hook(game::project_438b0, [] { on_point(-2); });
    m.add_pc_hook(game::project_438b4, [] { on_point(-1); });
    m.add_pc_hook(game::project_4389c, [] { on_point(-5); });
}

// Gives the same results as the horizon_ready and horizon_fail hooks, but by a direct call. It
// needs the hooks installed, since game_regs dereferences `machine`.
void sky_quad_done(bool found) {
    if (!scene_hooks || !machine) return;
    if (found) {
        if (scene::enabled()) on_horizon_poly_ready();
    } else if (horizon_debug) {
        on_horizon_poly_fail();
    }
}

}  // namespace remaster
