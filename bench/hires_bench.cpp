// One frame of the hi-res software renderer: the frame start, sky and ground fills, 300
// polygons, 100 lines of 300 stock pixels, one line ending near z = 1, the scene end and the
// composition of the host picture; the near-z line alone at scale 8; and the frame's pieces.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

#include "amiga/machine.h"
#include "native/game.h"
#include "remaster/hires.h"
#include "remaster/remaster.h"

namespace game = native::game;
using remaster::PlaneOps;
using remaster::V2;

namespace {

constexpr uint32_t kTable = 0x30000, kPlanes = 0x50000;

amiga::Machine& machine(int scale) {
    static std::unique_ptr<amiga::Machine> m;
    if (!m) {
        m = std::make_unique<amiga::Machine>();
        remaster::machine = m.get();
        m->write32(game::plane_table, kTable);
        for (int k = 0; k < 4; ++k) m->write32(kTable + 12 - 4 * uint32_t(k), kPlanes + 0x2000 * uint32_t(k));
        game::set(*m, game::view_rows, 179);
        m->frame_buffer.assign(320 * 200, 0x102030);
        m->pixel_index.assign(320 * 200, 0);
        m->line_plane.assign(200, 0);
        m->line_palette.assign(200 * 32, 0x405060);
        for (int r = 0; r < 180; ++r) m->line_plane[size_t(r)] = kPlanes + 40 * uint32_t(r);
    }
    m->hires_scale = scale;
    return *m;
}

PlaneOps ops(uint8_t set, uint8_t clear) {
    PlaneOps o;
    o.set_bits = set;
    o.clear_bits = clear;
    return o;
}

void near_line(remaster::Layer& l) {
    remaster::draw_line(l, remaster::project({100, -50, 400}), remaster::project({-32767, -30, 1}), ops(4, 0));
}

void frame(amiga::Machine& m, std::vector<uint32_t>& out) {
    ++m.frame_count;
    remaster::do_begin();
    remaster::Layer* l = remaster::note_primitive();
    remaster::fill_polygon(*l, {{0, 0}, {320, 0}, {320, 90}, {0, 90}}, ops(3, 12));
    remaster::note_primitive();
    remaster::fill_polygon(*l, {{0, 90}, {320, 85}, {320, 180}, {0, 180}}, ops(6, 9));
    for (int i = 0; i < 300; ++i) {
        remaster::note_primitive();
        const double cx = (i * 37) % 300 + 10, cy = (i * 53) % 160 + 10, r = 4 + i % 12;
        remaster::fill_polygon(
            *l, {{cx - r, cy - r}, {cx + r, cy - r * 0.5}, {cx + r * 0.7, cy + r}, {cx - r, cy + r * 0.8}},
            ops(uint8_t(i % 16), uint8_t(~i & 15)));
    }
    for (int i = 0; i < 100; ++i) {
        remaster::note_primitive();
        const double y = (i * 7) % 170 + 5;
        remaster::draw_line(*l, {10, y}, {310, y + (i % 9)}, ops(uint8_t(i % 16), 0));
    }
    remaster::note_primitive();
    near_line(*l);
    remaster::scene_end();
    remaster::compose(m, out);
}

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void BM_HiresFrame(benchmark::State& state) {
    amiga::Machine& m = machine(int(state.range(0)));
    remaster::reset();
    std::vector<uint32_t> out;
    // The first frame at a scale makes the layer's lists and the picture (some 20 MB at scale 8,
    // touched for the first time): a one-off when the scale changes, shown on its own.
    const auto f0 = std::chrono::steady_clock::now();
    frame(m, out);
    state.counters["first_frame_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - f0).count();
    // The slowest single frame as well as the mean: a frame must fit its 60 Hz slot every time.
    // In CPU time too, since on a busy machine the wall clock also counts other programs' turns.
    double slowest = 0, slowest_cpu = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = thread_cpu_ms();
        frame(m, out);
        benchmark::DoNotOptimize(out.data());
        slowest_cpu = std::max(slowest_cpu, thread_cpu_ms() - c0);
        slowest =
            std::max(slowest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["slowest_ms"] = slowest;
    state.counters["slowest_cpu_ms"] = slowest_cpu;
}
BENCHMARK(BM_HiresFrame)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(false);

void BM_NearZLine(benchmark::State& state) {
    machine(8);
    remaster::reset();
    remaster::do_begin();
    remaster::Layer* l = remaster::note_primitive();
    for (auto _ : state) near_line(*l);
}
BENCHMARK(BM_NearZLine)->Unit(benchmark::kMillisecond);

}  // namespace

// The frame's pieces alone at scale 8, to see where its time goes: 0 the sky fill, 1 the 300
// polygons, 2 the 100 lines, 3 the composition, 4 the first primitive's snapshot and canvas fill.
void BM_FramePiece(benchmark::State& state) {
    static const char* const kNames[] = {"sky fill", "300 polygons", "100 lines", "compose", "first primitive"};
    state.SetLabel(kNames[state.range(0)]);
    amiga::Machine& m = machine(8);
    remaster::reset();
    std::vector<uint32_t> out;
    frame(m, out);
    ++m.frame_count;
    remaster::do_begin();
    remaster::Layer* l = remaster::note_primitive();
    for (auto _ : state) {
        // clang-format off
        switch (state.range(0)) {
        case 0: remaster::fill_polygon(*l, {{0, 0}, {320, 0}, {320, 90}, {0, 90}}, ops(3, 12)); break;
        case 1:
            for (int i = 0; i < 300; ++i) {
                const double cx = (i * 37) % 300 + 10, cy = (i * 53) % 160 + 10, r = 4 + i % 12;
                remaster::fill_polygon(*l, {{cx - r, cy - r}, {cx + r, cy - r * 0.5}, {cx + r * 0.7, cy + r}, {cx - r, cy + r * 0.8}},
                                       ops(uint8_t(i % 16), uint8_t(~i & 15)));
            }
            break;
        case 2:
            for (int i = 0; i < 100; ++i) {
                const double y = (i * 7) % 170 + 5;
                remaster::draw_line(*l, {10, y}, {310, y + (i % 9)}, ops(uint8_t(i % 16), 0));
            }
            break;
        case 3: remaster::compose(m, out); break;
        case 4: remaster::note_primitive(); l->prim_count = 0; break;
        }
        // clang-format on
    }
}
BENCHMARK(BM_FramePiece)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
