// One synthetic frame of the 3D view: 32 objects of a 24-vertex, 12-polygon model drawn through
// entry_31d64 from a 68000 loop, the game's drawing routines as RTS stubs (time per frame,
// target 1 ms). The calls out of natives (op handlers through the op table, the drawing
// routines) are counted once with program-counter hooks and timed alone in the same run, so
// `call_c_share` is the part of the frame spent in native::call_c.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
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

constexpr uint32_t kBase = natives_kit::kScratch;
constexpr int kObjects = 32;

using fixtures::put_code;

using bench_kit::seconds_of;

// Ops of every family of the model byte-code beside the polygons: a line, a line list, a
// constructed quad, a quad list, derived vertices, a light point, an eye-facing triangle and the
// ground shadow (last: its early exits consume no operands).
void every_family(mb::Model& mdl, const mb::OpTable& ops) {
    mdl.op(ops.offset(g::op_3372c), {6, 12, 7});
    mdl.op(ops.offset(g::op_34a3c), {7, 18, 24, 30, uint16_t(0x8000 | 36)});
    mdl.op(ops.offset(g::op_34b2a), {5, 6, 12, 18, 24});
    mdl.op(ops.offset(g::op_347ec), {6, 12, 18, 24, 30, 36, 42, 48, 0x8000});
    mdl.op(ops.offset(g::op_35684));
    mdl.op(ops.offset(g::op_357d0), {42, 9, 40});
    mdl.op(ops.offset(g::op_33d22), {0x0003, 0x0004});
    mdl.op(ops.offset(g::op_33936), {0, 3, 1, 0, 6, 12, 0x8000}, true);
}

// The model: the ring model and, when asked, the other op families after it.
uint32_t lay_out_model(amiga::Machine& m, const mb::OpTable& ops, bool families = false) {
    mb::Model mdl(kBase);
    const uint32_t chain = mb::ring_model(mdl, ops, families);
    if (families) every_family(mdl, ops);
    mdl.write(m);
    return kBase + chain;
}

void frame_of_32(benchmark::State& state, bool families) {
    if (bench_kit::no_assembler(state)) return;
    natives_kit::Kit kit;
    amiga::Machine& m = kit.m;
    const mb::OpTable ops = mb::OpTable::install(m);
    for (uint32_t a : {g::polygon_38c0c, g::polygon_38c0a, g::line_43a56, g::line_noclip_4397c, g::op_35884})
        kit.rts(a);
    for (uint32_t i = 0; i < 9; ++i) m.write16(g::view_matrix + 2 * i, i % 4 == 0 ? 256 : 0);
    g::set(m, g::height_scale_off, 1);
    g::set(m, g::eye_offset_vertical, -1000);
    m.write16(g::sorted_list, 0xFFFF);
    g::set(m, g::object_eye_lz, 800 * 256);
    g::set(m, g::object_eye_range, 300);
    const uint32_t chain = lay_out_model(m, ops, families);
    char src[1024];
    std::snprintf(src, sizeof src, R"(
        move.w  #%d,d6
    1:  move.l  d6,-(sp)
        lea     0x%x,a0
        move.l  #0x%x,model_ops
        jsr     entry_31d64
        move.l  (sp)+,d6
        dbra    d6,1b
        rts
    )",
                  kObjects - 1, kBase, chain);
    put_code(m, natives_kit::kDriver, fixtures::game_names() + src);

    // Calls out of natives per frame: op handlers and drawing routines, counted once.
    // (The hooks stay installed, idle, while the frame is timed.)
    uint64_t calls = 0;
    bool counting = true;
    for (uint32_t a : {g::op_32ffa, g::polygon_38c0a, g::op_33936})
        m.add_pc_hook(a, [&calls, &counting] {
            if (counting) ++calls;
        });
    m.call_sub(natives_kit::kDriver);
    counting = false;
    const uint64_t polygons = calls;
    // Each object: 12 polygon ops and their 12 polygons, then (with the families) at least its shadow op.
    if (families ? polygons < uint64_t(kObjects) * 25 : polygons != uint64_t(kObjects) * 24) {
        state.SkipWithError("the frame did not draw every polygon");
        return;
    }
    // A lone call_c of an RTS stub, timed in bulk.
    put_code(m, natives_kit::kDriver + 0x200, "rts\n");
    auto call_cost = [&] {
        constexpr int kN = 5000;
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kN; ++i) native::call_c(natives_kit::kDriver + 0x200);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / kN;
    };
    double frame = 0, per_call = 0;
    for (auto _ : state) {
        frame += seconds_of(m, natives_kit::kDriver);
        per_call += call_cost();
    }
    const double n = double(state.iterations());
    state.counters["frame_ms"] = benchmark::Counter(1e3 * frame / n);
    state.counters["calls"] = benchmark::Counter(double(polygons));
    state.counters["call_c_us"] = benchmark::Counter(1e6 * per_call / n);
    state.counters["call_c_share"] = benchmark::Counter(double(polygons) * (per_call / n) / (frame / n));
}
void BM_RenderFrameOf32Objects(benchmark::State& state) { frame_of_32(state, false); }
BENCHMARK(BM_RenderFrameOf32Objects)->Unit(benchmark::kMillisecond);
void BM_RenderFrameEveryOpFamily(benchmark::State& state) { frame_of_32(state, true); }
BENCHMARK(BM_RenderFrameEveryOpFamily)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
