// One flight frame of the synthetic world (BM_FlightFrame, below, with the scene refresh and the
// terrain pass as well): a near scene build over three rows of cells holding
// 40 map objects and four moving objects, then the scene draw of the resulting lists with every
// object's draw routine a 68000 stub, entered from a 68000 driver (time per frame).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "native/game.h"
#include "tests/fixtures/m68k_asm.h"
#include "tests/fixtures/natives_kit.h"
#include "tests/fixtures/scene_world.h"

namespace {

namespace g = native::game;
namespace sw = scene_world;

constexpr uint32_t kDrawStub = natives_kit::kDriver + 0x400;

void BM_SceneBuildAndDraw(benchmark::State& state) {
    if (!fixtures::have_m68k_as()) {
        state.SkipWithError("m68k-linux-gnu-as not installed");
        return;
    }
    natives_kit::Kit kit;
    amiga::Machine& m = kit.m;
    natives_kit::ratio_table(m);
    kit.rts(g::error_wait_2f216);
    kit.rts(g::rotate_append_39de2);
    sw::Maps w(m);
    // Nine steps: the camera's cell and its eight neighbours, all sixteen subcells each.
    std::vector<uint8_t> all;
    for (uint8_t s = 0; s < 16; ++s) all.push_back(s);
    std::vector<sw::Step> steps;
    for (uint8_t code : {0, 1, 3, 2, 4, 7, 8, 9, 10}) steps.push_back({code, all});
    w.script(steps);
    // 40 objects over rows 19..21, cells 9..11, with a few compact records.
    int n = 0;
    for (uint32_t z = 19; z <= 21; ++z)
        for (uint32_t x = 9; x <= 11; ++x) {
            std::vector<sw::Obj> objs;
            const int here = (z == 20 && x == 10) ? 8 : 4;
            for (int i = 0; i < here && n < 40; ++i, ++n) {
                sw::Obj o{uint8_t((i * 5) & 15), uint8_t(1 + n % 20), int16_t(8 * i), int16_t(12 * i)};
                if (i == 3) o.compact = i;
                objs.push_back(o);
            }
            w.cell(x, z, objs);
        }
    for (uint32_t s = 1; s <= 4; ++s) w.mover(sw::record(s), uint16_t(9 + s % 3), 20, uint8_t(s * 3));
    for (uint32_t t = 0; t < 128; ++t) m.write32(g::object_type_table + 20 * t, kDrawStub);
    const std::vector<uint8_t> code = fixtures::assemble_flat("moveq #1,d0\n rts\n", kDrawStub);
    for (size_t i = 0; i < code.size(); ++i) m.write8(kDrawStub + uint32_t(i), code[i]);
    const std::vector<uint8_t> driver = fixtures::assemble_flat(R"(
        ori.b   #0x10,0x5B67D
        ori.b   #0x10,0x5B87D
        ori.b   #0x10,0x5BA7D
        ori.b   #0x10,0x5BC7D
        move.b  #1,0x5AB5C
        jsr     0x30064
        addq.w  #1,0x5ABD2
        jsr     0x2FC14
        rts
    )", natives_kit::kDriver);
    for (size_t i = 0; i < driver.size(); ++i) m.write8(natives_kit::kDriver + uint32_t(i), driver[i]);
    m.write8(g::outside_view, 0);
    m.native_mode = 1;
    m.call_sub(natives_kit::kDriver);
    const uint32_t entries = m.read16(g::list_count);
    for (auto _ : state) m.call_sub(natives_kit::kDriver);
    state.counters["entries"] = benchmark::Counter(double(entries));
}
BENCHMARK(BM_SceneBuildAndDraw)->Unit(benchmark::kMicrosecond);

// The water map of the terrain pass: three fine cells around the eye with two quads each, the
// visit list of its height and octant, every other list empty.
void terrain_map(amiga::Machine& m) {
    constexpr uint32_t kFineGrid = 0x58168, kCells = kFineGrid + 0x800;
    for (uint32_t a = 0x3E6E8; a < 0x3F490 + 64; ++a) m.write8(a, 0xFF);
    const int8_t steps[][2] = {{0, 0}, {1, 0}, {-1, 0}};
    for (int k = 0; k < 3; ++k) m.write8(0x3E6E8 + 2 * k, uint8_t(steps[k][0])), m.write8(0x3E6E9 + 2 * k, uint8_t(steps[k][1]));
    const uint8_t visit[] = {0, 1, 2, 0xFF};
    for (uint32_t i = 0; i < 4; ++i) m.write8(0x3EFC4 + i, visit[i]);
    uint32_t at = kCells;
    for (int k = 0; k < 3; ++k) {
        const uint32_t header = at;
        m.write32(header, header + 4 + 2 * 19);  // the far list: the second quad only
        const int16_t near[] = {4, 0, 0, 0x400, 0, 0x400, 0x400, 0, 0x400, 4, 0x400, 0, 0x800, 0, 0x800, 0x400, 0x400, 0x400, -1};
        for (int i = 0; i < 19; ++i) m.write16(header + 4 + 2 * uint32_t(i), uint16_t(near[i]));
        for (int i = 0; i < 10; ++i) m.write16(header + 4 + 38 + 2 * uint32_t(i), uint16_t(near[9 + i]));
        m.write16(kFineGrid + 2 * uint32_t(10 + steps[k][0]) + 64 * 20, uint16_t(header - kFineGrid));
        at += 4 + 38 + 20;
    }
    const int16_t vm[9] = {256, 0, 0, 0, 256, 0, 0, 0, 256};
    for (int i = 0; i < 9; ++i) m.write16(g::view_matrix + 2 * uint32_t(i), uint16_t(vm[i]));
}

// One flight frame of the same world: the scene refresh with one near build (its depth sort
// and visibility pass), the terrain pass and the scene draw, from a driver with the per-frame
// driver's frame.
void BM_FlightFrame(benchmark::State& state) {
    if (!fixtures::have_m68k_as()) {
        state.SkipWithError("m68k-linux-gnu-as not installed");
        return;
    }
    natives_kit::Kit kit;
    amiga::Machine& m = kit.m;
    natives_kit::ratio_table(m);
    kit.rts(g::error_wait_2f216);
    kit.rts(g::rotate_append_39de2);
    kit.rts(g::polygon_38c0c);
    // The sky and ground tables are not part of this world.
    kit.rts(g::sky_ground_33120);
    kit.rts(g::sky_ground_33140);
    sw::Maps w(m);
    std::vector<uint8_t> all;
    for (uint8_t s = 0; s < 16; ++s) all.push_back(s);
    std::vector<sw::Step> steps;
    for (uint8_t code : {0, 1, 3, 2, 4, 7, 8, 9, 10}) steps.push_back({code, all});
    w.script(steps);
    int n = 0;
    for (uint32_t z = 19; z <= 21; ++z)
        for (uint32_t x = 9; x <= 11; ++x) {
            std::vector<sw::Obj> objs;
            const int here = (z == 20 && x == 10) ? 8 : 4;
            for (int i = 0; i < here && n < 40; ++i, ++n) objs.push_back({uint8_t((i * 5) & 15), uint8_t(1 + n % 20), int16_t(8 * i), int16_t(12 * i)});
            w.cell(x, z, objs);
        }
    for (uint32_t s = 1; s <= 4; ++s) w.mover(sw::record(s), uint16_t(9 + s % 3), 20, uint8_t(s * 3));
    for (uint32_t t = 0; t < 128; ++t) m.write32(g::object_type_table + 20 * t, kDrawStub);
    const std::vector<uint8_t> code = fixtures::assemble_flat("moveq #1,d0\n rts\n", kDrawStub);
    for (size_t i = 0; i < code.size(); ++i) m.write8(kDrawStub + uint32_t(i), code[i]);
    for (uint32_t i = 0; i < 22; ++i) m.write16(g::sort_work + 44 + 2 * i, uint16_t(i));
    terrain_map(m);
    m.write8(g::height_scale_off, 1);
    m.write8(g::outside_view, 1);
    m.write32(g::world_origin, 10u << 24);
    m.write32(g::world_origin + 8, 20u << 24);
    const std::vector<uint8_t> driver = fixtures::assemble_flat(R"(
        link    a6,#-64
        move.b  #0x0C,0x5AB50
        jsr     0x2F7B8
        jsr     0x3F284
        addq.w  #1,0x5ABD2
        jsr     0x2FC14
        unlk    a6
        rts
    )", natives_kit::kDriver);
    for (size_t i = 0; i < driver.size(); ++i) m.write8(natives_kit::kDriver + uint32_t(i), driver[i]);
    m.native_mode = 1;
    natives_kit::PcRecorder seen(m);
    seen.watch(g::polygon_38c0c);
    seen.watch(g::scene_build);
    m.call_sub(natives_kit::kDriver);
    const uint32_t entries = m.read16(g::list_count);
    const size_t polygons = seen.count(g::polygon_38c0c), builds = seen.count(g::scene_build);
    if (polygons == 0 || builds != 1) {
        state.SkipWithError("the frame drew no water polygon or did not build once");
        return;
    }
    for (auto _ : state) m.call_sub(natives_kit::kDriver);
    state.counters["entries"] = benchmark::Counter(double(entries));
    state.counters["polygons"] = benchmark::Counter(double(polygons));
}
BENCHMARK(BM_FlightFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
