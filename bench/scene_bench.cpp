// One flight frame of the synthetic world: a near scene build over three rows of cells holding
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

}  // namespace

BENCHMARK_MAIN();
