#pragma once
// What the benchmarks that run hand-assembled 68000 code share.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "amiga/machine.h"
#include "tests/fixtures/m68k_asm.h"

namespace bench_kit {

// True, with the benchmark marked skipped, when the 68000 assembler is not installed.
inline bool no_assembler(benchmark::State& state) {
    if (fixtures::have_m68k_as()) return false;
    state.SkipWithError("m68k-linux-gnu-as not installed");
    return true;
}

// Wall-clock seconds of one call of the 68000 routine at addr.
inline double seconds_of(amiga::Machine& m, uint32_t addr) {
    const auto t0 = std::chrono::steady_clock::now();
    m.call_sub(addr);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace bench_kit
