// One frame of 64 ground models through the distant renderer's entry $32D64, entered from a
// 68000 loop: each model an 8-vertex flat mesh and four polygon ops, the polygon routine a
// 68000 stub that counts its calls (counters: thread CPU time per frame, polygons per frame, and the share
// of the frame that as many call_c round trips into an RTS take).
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdint>
#include <vector>

#include "bench/bench_kit.h"
#include "native/game.h"
#include "native/native.h"
#include "tests/fixtures/game_asm.h"
#include "tests/fixtures/m68k_asm.h"
#include "tests/fixtures/model_builder.h"
#include "tests/fixtures/natives_kit.h"

namespace {

namespace g = native::game;
namespace mb = model_builder;

constexpr uint32_t kModel = natives_kit::kScratch + 0x1000;
constexpr uint32_t kCounter = natives_kit::kScratch + 0x3F00;  // long: polygons drawn
constexpr uint32_t kRts = natives_kit::kScratch + 0x3F10;
constexpr int kModels = 64, kOpsPerModel = 4;

// Thread CPU time: the machine is shared with other work, so wall time is noisy.
double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

using fixtures::put_code;

void BM_DistantFrameOf64GroundModels(benchmark::State& state) {
    if (bench_kit::no_assembler(state)) return;
    natives_kit::Kit kit;
    amiga::Machine& m = kit.m;
    const mb::OpTable ops = mb::OpTable::install(m);
    put_code(m, g::polygon_38c0a, "addq.l #1,0x6FF00\n rts\n");
    put_code(m, kRts, "rts\n");
    for (uint32_t i = 0; i < 9; ++i) m.write16(g::view_matrix + 2 * i, i % 4 == 0 ? 256 : 0);
    g::set(m, g::object_eye_range, 200);
    g::set(m, g::camera_y, 0x2000);

    mb::Model md(kModel);
    const uint32_t mesh =
        md.distant_mesh({{-50, 100}, {50, 100}, {50, 200}, {-50, 200}, {-30, 120}, {30, 120}, {30, 180}, {-30, 180}});
    const uint32_t chain = md.here();
    md.distant_end(md.addr(mesh));
    for (int k = 0; k < kOpsPerModel; ++k) {
        const uint16_t a = uint16_t(6 * (k % 2 ? 4 : 0));
        md.op(ops.offset(g::op_32ffa), {4, a, uint16_t(a + 6), uint16_t(a + 12), uint16_t(a + 18), uint16_t(k + 1)},
              k == kOpsPerModel - 1);
    }
    md.write(m);
    put_code(m, natives_kit::kDriver,
             fixtures::game_names() + R"(
        move.w  #63,d6
    1:  move.l  #)" +
                 std::to_string(md.addr(chain)) + R"(,model_ops
        lea     )" +
                 std::to_string(kModel) + R"(,a0
        move.l  d6,-(sp)
        jsr     entry_32d64
        move.l  (sp)+,d6
        dbra    d6,1b
        rts
    )");
    m.native_mode = 1;
    double frames = 0, calls = 0;
    uint32_t polygons = 0;
    for (auto _ : state) {
        m.write32(kCounter, 0);
        const double t0 = cpu_seconds();
        m.call_sub(natives_kit::kDriver);
        const double t1 = cpu_seconds();
        polygons = m.read32(kCounter);
        // As many call_c round trips as the frame made: one per handler and one per polygon.
        const uint32_t n = uint32_t(kModels * kOpsPerModel) + polygons;
        for (uint32_t i = 0; i < n; ++i) native::call_c(kRts);
        const double t2 = cpu_seconds();
        frames += t1 - t0;
        calls += t2 - t1;
    }
    state.counters["frame_ms"] = benchmark::Counter(1e3 * frames / double(state.iterations()));
    state.counters["polygons"] = benchmark::Counter(double(polygons));
    state.counters["call_c_share"] = benchmark::Counter(calls / frames);
}
BENCHMARK(BM_DistantFrameOf64GroundModels)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
