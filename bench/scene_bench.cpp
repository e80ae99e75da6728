// One flight frame of the synthetic world (BM_FlightFrame, below, with the scene refresh and the
// terrain pass as well): a near scene build over three rows of cells holding
// 40 map objects and four moving objects, then the scene draw of the resulting lists with every
// object's draw routine a 68000 stub, entered from a 68000 driver (time per frame, target
// 0.5 ms); BM_FlightFrameRendered draws 32 of the map objects through the object renderer
// (target 2 ms).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/bench_kit.h"
#include "native/game.h"
#include "tests/fixtures/flight_world.h"
#include "tests/fixtures/game_asm.h"
#include "tests/fixtures/m68k_asm.h"
#include "tests/fixtures/natives_kit.h"
#include "tests/fixtures/scene_world.h"

namespace {

namespace g = native::game;
namespace sw = scene_world;

constexpr uint32_t kDrawStub = natives_kit::kDriver + 0x400;

void BM_SceneBuildAndDraw(benchmark::State& state) {
    if (bench_kit::no_assembler(state)) return;
    natives_kit::Kit kit;
    amiga::Machine& m = kit.m;
    natives_kit::ratio_table(m);
    kit.rts(g::error_wait_2f216);
    kit.rts(g::rotate_append_39de2);
    sw::Maps w(m);
    w.script(sw::neighbours_script());
    // The flight world's 40 objects, with a few compact records.
    flight_world::map_objects(w, true);
    for (uint32_t t = 0; t < 128; ++t) m.write32(g::object_type_table + 20 * t, kDrawStub);
    fixtures::put_code(m, kDrawStub, "moveq #1,d0\n rts\n");
    fixtures::put_code(m, natives_kit::kDriver, fixtures::game_names() + R"(
        ori.b   #0x10,object_table+512*1+1
        ori.b   #0x10,object_table+512*2+1
        ori.b   #0x10,object_table+512*3+1
        ori.b   #0x10,object_table+512*4+1
        move.b  #1,scene_near
        jsr     scene_build
        addq.w  #1,frame_word
        jsr     draw_scene_2fc14
        rts
    )");
    g::set(m, g::outside_view, 0);
    m.native_mode = 1;
    m.call_sub(natives_kit::kDriver);
    const uint32_t entries = uint16_t(g::get(m, g::list_count));
    for (auto _ : state) m.call_sub(natives_kit::kDriver);
    state.counters["entries"] = benchmark::Counter(double(entries));
}
BENCHMARK(BM_SceneBuildAndDraw)->Unit(benchmark::kMicrosecond);

// One flight frame of the same world: the scene refresh with one near build (its depth sort
// and visibility pass), the terrain pass and the scene draw, from a driver with the per-frame
// driver's frame; every object drawn by the stub, or (rendered) 32 map objects through the object
// renderer with a 24-vertex, 12-polygon model, all inside the view.
void flight_frame(benchmark::State& state, bool rendered) {
    if (bench_kit::no_assembler(state)) return;
    natives_kit::Kit kit;
    amiga::Machine& m = kit.m;
    flight_world::lay_out(kit);
    if (rendered) flight_world::renderer_model(kit);
    m.native_mode = 1;
    natives_kit::PcRecorder seen(m);
    for (uint32_t a : {g::polygon_38c0c, g::scene_build, g::entry_31d64, g::polygon_38c0a}) seen.watch(a);
    // Two frames, so a second build over what the first frame's drawing left is checked too;
    // an error stop would wait for ever, its waits end it instead.
    auto waits = natives_kit::quit_after_waits(kit, 64);
    try {
        m.call_sub(flight_world::kDriver);
        seen.hits.clear();
        m.call_sub(flight_world::kDriver);
    } catch (const amiga::QuitRequested&) {
        state.SkipWithError("the frame stopped on an error");
        return;
    }
    const uint32_t entries = uint16_t(g::get(m, g::list_count));
    const size_t water = seen.count(g::polygon_38c0c), builds = seen.count(g::scene_build),
                 objects = seen.count(g::entry_31d64), polygons = seen.count(g::polygon_38c0a);
    if (water == 0 || builds != 1 || *waits != 0) {
        state.SkipWithError("the frame drew no water polygon, did not build once or waited on an error");
        return;
    }
    if (rendered && (objects != 32 || polygons == 0)) {
        state.SkipWithError("the renderer did not draw its 32 objects");
        return;
    }
    for (auto _ : state) m.call_sub(flight_world::kDriver);
    state.counters["entries"] = benchmark::Counter(double(entries));
    state.counters["polygons"] = benchmark::Counter(double(water));
    if (rendered) {
        state.counters["objects"] = benchmark::Counter(double(objects));
        state.counters["object_polygons"] = benchmark::Counter(double(polygons));
    }
}
void BM_FlightFrame(benchmark::State& state) { flight_frame(state, false); }
BENCHMARK(BM_FlightFrame)->Unit(benchmark::kMicrosecond);
void BM_FlightFrameRendered(benchmark::State& state) { flight_frame(state, true); }
BENCHMARK(BM_FlightFrameRendered)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
