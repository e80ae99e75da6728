// The machine at the default speed (1820 cycles per line): whole emulated frames of a busy
// 68000 program with the native table sized for the game, one program-counter hook installed
// and the stand-in operating system; and execute's per-instruction checks against bare
// m68k::Cpu::step on the same program and cycle budget; and the calls natives make into 68000
// code, into a routine that is a bare RTS.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "amiga/hle.h"
#include "amiga/host.h"
#include "amiga/machine.h"
#include "amiga/read_file.h"
#include "native/game.h"
#include "native/native.h"

namespace {

constexpr uint32_t kEntry = 0x30000;
// Where the renderer hooks the game's polygon routine.
constexpr uint32_t kHookAddr = native::game::polygon_38c0c;
// The load end of a 300 KB program.
constexpr uint32_t kLoadEnd = amiga::Machine::kLoadBase + ((300 * 1024 + 0xFFF) & ~0xFFF);
constexpr int64_t kCyclesPerLine = 1820;

class NullHost : public amiga::Host {
public:
    void frame(const uint32_t*) override {}
    void audio(const int16_t*, unsigned) override {}
};

// The shared integer mix when present (position-independent, data at 0x10000 and 0x20000),
// else a small loop of its own.
std::vector<uint8_t> workload() {
    std::vector<uint8_t> code;
    if (!amiga::read_file(VORN_SHARED_DIR "/bench/mix.bin", code)) code.clear();
    if (code.empty()) {
        // lea $10000,a0; loop: move.l (a0)+,d1; add.l d1,d0; move.w d0,-2(a0); lsl.l #2,d0;
        // cmpa.l #$18000,a0; bne.s loop; lea $10000,a0; bra.s loop
        const uint16_t words[] = {0x41F9, 0x0001, 0x0000, 0x2218, 0xD081, 0x3140, 0xFFFE, 0xE588,
                                  0xB1FC, 0x0001, 0x8000, 0x66EE, 0x41F9, 0x0001, 0x0000, 0x60E6};
        for (uint16_t w : words) {
            code.push_back(uint8_t(w >> 8));
            code.push_back(uint8_t(w));
        }
    }
    return code;
}

std::unique_ptr<amiga::Machine> make_machine(NullHost& host) {
    auto m = std::make_unique<amiga::Machine>();
    const std::vector<uint8_t> code = workload();
    std::copy(code.begin(), code.end(), m->memory.begin() + kEntry);
    m->ram_top = kLoadEnd;
    m->free_list = {{kLoadEnd, amiga::Machine::kRamSize - kLoadEnd}};
    m->cycles_per_line = kCyclesPerLine;
    m->hle->boot(kEntry, 0);
    m->cpu.set_sr(0x2000);  // the mix sets its own stack pointer and expects supervisor mode
    m->setup_native();
    m->add_pc_hook(kHookAddr, [] {});
    m->host = &host;
    // Past the mix's table fill, into its steady loop.
    for (int i = 0; i < 262 * 4; ++i) m->run_line();
    return m;
}

void BM_Frame(benchmark::State& state) {
    NullHost host;
    auto m = make_machine(host);
    for (auto _ : state)
        for (int i = 0; i < amiga::Machine::kLinesPerFrame; ++i) m->run_line();
    state.counters["native_slots"] = double(m->native_table.size());
    state.counters["frames"] = double(m->frame_count);
    state.SetLabel("one emulated frame");
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);

// One frame's cycles of interpretation: execute with its checks, or bare steps.
constexpr int64_t kBudget = kCyclesPerLine * amiga::Machine::kLinesPerFrame;

int64_t instructions_per_budget(amiga::Machine& m) {
    const int64_t until = m.cpu.cycles + kBudget;
    int64_t n = 0;
    while (m.cpu.cycles < until) {
        m.cpu.step();
        ++n;
    }
    return n;
}

void BM_ExecuteChecks(benchmark::State& state) {
    NullHost host;
    auto m = make_machine(host);
    const int64_t per = instructions_per_budget(*m);
    for (auto _ : state) m->execute(m->cpu.cycles + kBudget);
    state.SetItemsProcessed(int64_t(state.iterations()) * per);
}
BENCHMARK(BM_ExecuteChecks)->Unit(benchmark::kMicrosecond);

void BM_BareStep(benchmark::State& state) {
    NullHost host;
    auto m = make_machine(host);
    const int64_t per = instructions_per_budget(*m);
    for (auto _ : state) {
        const int64_t until = m->cpu.cycles + kBudget;
        while (m->cpu.cycles < until) m->cpu.step();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * per);
}
BENCHMARK(BM_BareStep)->Unit(benchmark::kMicrosecond);

// Both of the above in alternation on one machine, so machine-wide noise hits both alike;
// reports the extra time of execute over bare steps in percent.
void BM_CheckOverhead(benchmark::State& state) {
    NullHost host;
    auto m = make_machine(host);
    double bare = 0, checked = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        const int64_t until = m->cpu.cycles + kBudget;
        while (m->cpu.cycles < until) m->cpu.step();
        auto t1 = std::chrono::steady_clock::now();
        m->execute(m->cpu.cycles + kBudget);
        auto t2 = std::chrono::steady_clock::now();
        bare += std::chrono::duration<double>(t1 - t0).count();
        checked += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["overhead_pct"] = bare > 0 ? 100.0 * (checked - bare) / bare : 0.0;
}
BENCHMARK(BM_CheckOverhead)->Unit(benchmark::kMicrosecond);

// A routine that only returns, well away from the workload.
constexpr uint32_t kRtsAddr = 0x2F000;

// From host code, as a native calls: the nested run, the return trap and the way back.
void BM_CallC(benchmark::State& state) {
    NullHost host;
    auto m = make_machine(host);
    m->write16(kRtsAddr, 0x4E75);
    for (auto _ : state) benchmark::DoNotOptimize(native::call_c(kRtsAddr));
    state.SetLabel("call_c into RTS");
}
BENCHMARK(BM_CallC)->Unit(benchmark::kNanosecond);

void BM_CallCArgs(benchmark::State& state) {
    NullHost host;
    auto m = make_machine(host);
    m->write16(kRtsAddr, 0x4E75);
    for (auto _ : state) benchmark::DoNotOptimize(native::call_c(kRtsAddr, {1, 2, 3}));
    state.SetLabel("call_c with three arguments into RTS");
}
BENCHMARK(BM_CallCArgs)->Unit(benchmark::kNanosecond);

void BM_CallAsm(benchmark::State& state) {
    NullHost host;
    auto m = make_machine(host);
    m->write16(kRtsAddr, 0x4E75);
    native::Regs in{};
    for (auto _ : state) {
        native::Regs out = native::call_asm(kRtsAddr, in);
        benchmark::DoNotOptimize(out);
    }
    state.SetLabel("call_asm into RTS");
}
BENCHMARK(BM_CallAsm)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
