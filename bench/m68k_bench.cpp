// Interpreter speed on the shared integer-mix workload (moves through several addressing
// modes, arithmetic, shifts, logic, compares, branches, Scc, BTST, MULU, DBcc, BSR/RTS,
// MOVEM): a fixed number of steps, reported as instructions per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "amiga/read_file.h"
#include "m68k/cpu.h"
#include "tests/fixtures/flat_bus.h"

namespace {

bool load_mix(std::vector<uint8_t>& code) {
    return amiga::read_file(VORN_SHARED_DIR "/bench/mix.bin", code) && !code.empty();
}

void BM_Mix(benchmark::State& state) {
    std::vector<uint8_t> code;
    if (!load_mix(code)) {
        state.SkipWithError("workload " VORN_SHARED_DIR "/bench/mix.bin not found");
        return;
    }
    const int64_t steps = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        // 256 KB of RAM at 0; nothing outside it is touched by the workload.
        fixtures::FlatBus bus(0x40000);
        std::copy(code.begin(), code.end(), bus.ram + 0x1000);
        m68k::Cpu cpu;
        cpu.bus = &bus;
        cpu.pc = 0x1000;
        state.ResumeTiming();
        for (int64_t i = 0; i < steps; ++i) cpu.step();
        benchmark::DoNotOptimize(cpu.d[3]);
    }
    state.SetItemsProcessed(state.iterations() * steps);
}
BENCHMARK(BM_Mix)->Arg(100'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
