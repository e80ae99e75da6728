// The OpenGL renderer's cost per layer on llvmpipe: a synthetic scene of sky and ground, 256
// water triangles, 300 polygons (half in the ground pass) and 100 lines, rendered and read back at
// hi-res scales 1 to 8; the same-sized bare clear plus read-back as the floor; and the set-up's
// water triangulation. Only render_layer is timed (manual time), not the capture.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "amiga/machine.h"
#include "native/game.h"
#include "remaster/glr.h"
#include "remaster/glr_state.h"
#include "remaster/remaster.h"
#include "tests/fixtures/egl_context.h"
#include "tests/fixtures/terrain_image.h"

namespace game = native::game;

namespace {

// Scale 1 is 320 by 180 pixels, so scale 8 is 2560 by 1440.
constexpr int kRows = 180;
constexpr uint32_t kFrame = 0x30000, kGroundMesh = 0x31000, kNearMesh = 0x31100;

using Clock = std::chrono::steady_clock;

// The machine lives on the heap, so the pointer kept in remaster::machine stays valid when the
// World is returned from the set-up lambda.
struct World {
    std::unique_ptr<amiga::Machine> m = std::make_unique<amiga::Machine>();
    bool ok = false;
};

// The first call builds the scene and every later call returns the same World, so the benchmarks
// share one machine and one renderer. Memory is filled before glr::init, whose set-up triangulates
// the water. Without a renderer ok is false and the benchmarks skip themselves.
World& world() {
    static World w = [] {
        World w;
        amiga::Machine& m = *w.m;
        remaster::machine = &m;
        // 128 water squares of one point word, two triangles each, in front of the camera.
        fixtures::WaterList list;
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 8; ++j) {
                // Squares are one unit wide and start two units apart, so they never touch: x runs
                // from -16 to 14 and z from 1 to 15.
                const int16_t x = int16_t(2 * i - 16), z = int16_t(1 + 2 * j);
                list.poly({{x, z}, {int16_t(x + 1), z}, {int16_t(x + 1), int16_t(z + 1)}, {x, int16_t(z + 1)}});
            }
        fixtures::TerrainImage image;
        image.fine_cell(0, 0, list.end());
        image.write(m);
        for (int i = 0; i < 9; ++i) m.write16(game::view_matrix + 2 * i, i % 4 == 0 ? 256 : 0);
        game::set(m, game::camera_y, -4000);
        game::set(m, game::eye_offset_vertical, -1000);
        game::set(m, game::height_scale_off, 1);
        m.cpu.a[6] = kFrame;
        m.write16(kFrame - 8, uint16_t(-8));
        m.write16(kFrame - 6, 8);
        // kNearMesh gets no such byte; this is the difference set up here between the two meshes
        // that capture_scene alternates.
        m.write8(kGroundMesh + 7, 2);
        const fixtures::EglContext& c = fixtures::egl_context(false);
        std::string error;
        w.ok = c.ok && glr::init(c.get_proc, c.make_current, error);
        if (!w.ok) std::fprintf(stderr, "bench: no OpenGL renderer (%s%s)\n", c.why.c_str(), error.c_str());
        return w;
    }();
    remaster::machine = w.m.get();
    return w;
}

// Seeds its own generator with the same number on each call, so every frame captures the same
// scene and timings can be compared. Ten objects of 30 quads and 10 lines give the 300 polygons
// and 100 lines; the five odd-numbered objects use the ground mesh.
void capture_scene() {
    uint32_t s = 7;
    auto rnd = [&](int n) {
        s = s * 1103515245u + 12345u;
        // Drops the eight lowest bits, which repeat with short periods in this kind of generator,
        // and gives 0 to n - 1.
        return int((s >> 8) % uint32_t(n));
    };
    glr::scene_begin();
    for (int o = 0; o < 10; ++o) {
        glr::begin_object(o % 2 ? kGroundMesh : kNearMesh, 0, false);
        for (int k = 0; k < 30; ++k) {
            // Depth runs from 500 to 4499, and the ranges of x and y and the size grow with it, so
            // quads look about equally large in perspective at any depth: z = 1200 gives w = 100.
            // The largest x + w stays below 5000, inside int16_t.
            const int z = 500 + rnd(4000), x = rnd(2 * z) - z, y = rnd(z) - z / 2, w = z / 12;
            const int16_t pts[4][3] = {{int16_t(x), int16_t(y), int16_t(z)},
                                       {int16_t(x + w), int16_t(y), int16_t(z)},
                                       {int16_t(x + w), int16_t(y + w), int16_t(z)},
                                       {int16_t(x), int16_t(y + w), int16_t(z)}};
            glr::Ops ops;
            ops.set_bits = uint8_t(rnd(16));
            glr::note_poly(pts, 4, 0, ops);
        }
        for (int k = 0; k < 10; ++k) {
            const double z = 500 + rnd(4000);
            const double a[3] = {double(rnd(2000) - 1000), double(rnd(1000) - 500), z};
            const double b[3] = {a[0] + 300, a[1] + 100, z + 200};
            glr::Ops ops;
            ops.set_bits = uint8_t(rnd(16));
            glr::note_line(a, b, ops);
        }
    }
}

double render_once(int scale, std::vector<uint8_t>& canvas) {
    capture_scene();
    const auto t0 = Clock::now();
    glr::render_layer(canvas, 320 * scale, kRows * scale, scale);
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A framebuffer of the layer's size, cleared and read back, with nothing drawn.
struct Bare {
    using GenFn = void (*)(int, unsigned*);
    using BindFn = void (*)(unsigned, unsigned);
    using StorageFn = void (*)(unsigned, unsigned, int, int);
    using AttachFn = void (*)(unsigned, unsigned, unsigned, unsigned);
    using ClearFn = void (*)(unsigned);
    using ReadFn = void (*)(int, int, int, int, unsigned, unsigned, void*);
    using ViewportFn = void (*)(int, int, int, int);
    int w = 0, h = 0;
    std::vector<uint8_t> pixels;
    ClearFn clear = nullptr;
    ReadFn read = nullptr;
    BindFn bind_fb = nullptr;
    unsigned fbo = 0;

    // Builds an 8-bit RGBA colour buffer and one combined depth and stencil buffer, which is
    // attached at both points. The entry points are looked up after make_current, and framebuffer
    // 0 is bound again at the end so that later code does not draw into this one by accident.
    Bare(int width, int height) : w(width), h(height), pixels(size_t(width) * size_t(height) * 4) {
        const fixtures::EglContext& c = fixtures::egl_context(false);
        c.make_current();
        auto gen_fb = reinterpret_cast<GenFn>(c.get_proc("glGenFramebuffers"));
        auto gen_rb = reinterpret_cast<GenFn>(c.get_proc("glGenRenderbuffers"));
        bind_fb = reinterpret_cast<BindFn>(c.get_proc("glBindFramebuffer"));
        auto bind_rb = reinterpret_cast<BindFn>(c.get_proc("glBindRenderbuffer"));
        auto storage = reinterpret_cast<StorageFn>(c.get_proc("glRenderbufferStorage"));
        auto attach = reinterpret_cast<AttachFn>(c.get_proc("glFramebufferRenderbuffer"));
        auto viewport = reinterpret_cast<ViewportFn>(c.get_proc("glViewport"));
        clear = reinterpret_cast<ClearFn>(c.get_proc("glClear"));
        read = reinterpret_cast<ReadFn>(c.get_proc("glReadPixels"));
        unsigned rb[2];
        gen_fb(1, &fbo);
        bind_fb(0x8D40, fbo);
        gen_rb(1, &rb[0]);
        bind_rb(0x8D41, rb[0]);
        storage(0x8D41, 0x8058, w, h);
        attach(0x8D40, 0x8CE0, 0x8D41, rb[0]);
        gen_rb(1, &rb[1]);
        bind_rb(0x8D41, rb[1]);
        storage(0x8D41, 0x88F0, w, h);
        attach(0x8D40, 0x8D00, 0x8D41, rb[1]);
        attach(0x8D40, 0x8D20, 0x8D41, rb[1]);
        viewport(0, 0, w, h);
        bind_fb(0x8D40, 0);
    }
    // The read-back into client memory cannot finish before the clear has, so the time covers both
    // without a separate wait.
    double once() {
        const auto t0 = Clock::now();
        bind_fb(0x8D40, fbo);
        // One call clears colour, depth and stencil: the bits 0x4000, 0x100 and 0x400 together.
        clear(0x4500);
        read(0, 0, w, h, 0x1908, 0x1401, pixels.data());
        bind_fb(0x8D40, 0);
        return std::chrono::duration<double>(Clock::now() - t0).count();
    }
};

void BM_RenderLayer(benchmark::State& state) {
    if (!world().ok) return state.SkipWithError("no OpenGL renderer");
    const int scale = int(state.range(0));
    std::vector<uint8_t> canvas;
    for (auto _ : state) state.SetIterationTime(render_once(scale, canvas));
    // Read after the loop, so it describes the last capture.
    state.counters["prims"] = double(glr::state().prims.size());
    state.counters["water_tris"] = double(glr::state().water.size());
}
BENCHMARK(BM_RenderLayer)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_BareClearAndReadBack(benchmark::State& state) {
    if (!world().ok) return state.SkipWithError("no OpenGL renderer");
    const int scale = int(state.range(0));
    Bare bare(320 * scale, kRows * scale);
    for (auto _ : state) state.SetIterationTime(bare.once());
}
BENCHMARK(BM_BareClearAndReadBack)
    ->Arg(4)
    ->Arg(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Both in one loop, alternating, so machine noise hits them alike; the ratio is the figure.
void BM_RenderOverBare(benchmark::State& state) {
    if (!world().ok) return state.SkipWithError("no OpenGL renderer");
    const int scale = int(state.range(0));
    Bare bare(320 * scale, kRows * scale);
    std::vector<uint8_t> canvas;
    std::vector<double> render, floor;
    for (auto _ : state) {
        render.push_back(render_once(scale, canvas));
        floor.push_back(bare.once());
        // Only the render time becomes the iteration time; the bare figure shows up just in the
        // counters.
        state.SetIterationTime(render.back());
    }
    // Takes a copy because it sorts. With 60 samples it picks index 30, the upper of the two
    // middle ones; a few slow frames hardly move a median. No samples give 0, and the ratio below
    // then stays 0 instead of dividing by it.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["render_ms"] = median(render) * 1e3;
    state.counters["bare_ms"] = median(floor) * 1e3;
    state.counters["ratio"] = median(floor) > 0 ? median(render) / median(floor) : 0;
}
BENCHMARK(BM_RenderOverBare)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

// Last: every run appends to the renderer's water list.
void BM_BuildTerrain(benchmark::State& state) {
    if (!world().ok) return state.SkipWithError("no OpenGL renderer");
    for (auto _ : state) glr::build_terrain();
}
// A fixed count bounds how far the water list grows: 256 triangles a run come to 5120 over 20
// runs.
BENCHMARK(BM_BuildTerrain)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
