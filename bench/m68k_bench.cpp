// Interpreter speed on the shared integer-mix workload (moves through several addressing
// modes, arithmetic, shifts, logic, compares, branches, Scc, BTST, MULU, DBcc, BSR/RTS,
// MOVEM): a fixed number of steps, reported as instructions per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "m68k/cpu.h"

namespace {

// 256 KB of RAM at 0; nothing outside it is touched by the workload.
class BenchBus : public m68k::Bus {
public:
    BenchBus() : mem_(0x40000, 0) {
        ram = mem_.data();
        ram_size = uint32_t(mem_.size());
    }
    uint8_t io_read8(uint32_t) override { return 0; }
    uint16_t io_read16(uint32_t) override { return 0; }
    void io_write8(uint32_t, uint8_t) override {}
    void io_write16(uint32_t, uint16_t) override {}
    std::vector<uint8_t> mem_;
};

bool load_mix(std::vector<uint8_t>& code) {
    std::FILE* f = std::fopen(VORN_SHARED_DIR "/bench/mix.bin", "rb");
    if (!f) return false;
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) code.insert(code.end(), buf, buf + n);
    std::fclose(f);
    return !code.empty();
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
        BenchBus bus;
        std::copy(code.begin(), code.end(), bus.mem_.begin() + 0x1000);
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
