// Fast-forward through the front end: the machine at speed 4 (1820 cycles per line) with natives
// off runs a busy 68000 program that shows copper colour bands and loops a tone on audio
// channel 0; every frame goes through the SDL host (texture upload, render, event poll) with
// SDL's dummy drivers. Reported as emulated frames per second.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "amiga/hle.h"
#include "amiga/machine.h"
#include "host/machine_emulation.h"
#include "host/sdl_host.h"

namespace {

constexpr uint32_t kEntry = 0x30000;
constexpr uint32_t kCopper = 0x31000;
constexpr uint32_t kSample = 0x32000;
constexpr uint32_t kLoadEnd = 0x40000;

void put(amiga::Machine& m, uint32_t addr, const std::vector<uint16_t>& words) {
    for (uint16_t w : words) {
        m.write16(addr, w);
        addr += 2;
    }
}

std::unique_ptr<amiga::Machine> make_machine() {
    auto m = std::make_unique<amiga::Machine>();
    put(*m, kEntry,
        {
            // clang-format off
            0x4BF9, 0x00DF, 0xF000,                  // lea $dff000,a5
            0x3B7C, 0x7FFF, 0x0096,                  // move.w #$7fff,DMACON(a5)
            0x3B7C, 0x0200, 0x0100,                  // move.w #$0200,BPLCON0(a5)
            0x2B7C, uint16_t(kCopper >> 16), uint16_t(kCopper), 0x0080,  // move.l #copper,COP1LC(a5)
            0x3B7C, 0x0000, 0x0088,                  // move.w #0,COPJMP1(a5)
            0x2B7C, uint16_t(kSample >> 16), uint16_t(kSample), 0x00A0,  // move.l #sample,AUD0LC(a5)
            0x3B7C, 0x0010, 0x00A4,                  // move.w #16,AUD0LEN(a5)
            0x3B7C, 0x00E0, 0x00A6,                  // move.w #224,AUD0PER(a5)
            0x3B7C, 0x0040, 0x00A8,                  // move.w #64,AUD0VOL(a5)
            0x3B7C, 0x8281, 0x0096,                  // move.w #$8281,DMACON(a5)
            0x5280,                                  // loop: addq.l #1,d0
            0x60FC,                                  // bra.s loop
                     // clang-format on
        });
    std::vector<uint16_t> copper;
    const uint16_t bands[8] = {0xFFF, 0xFF0, 0x0FF, 0x0F0, 0xF0F, 0xF00, 0x00F, 0x000};
    for (int i = 0; i < 8; ++i) {
        copper.insert(copper.end(), {uint16_t((42 + 25 * i) << 8 | 1), 0xFFFE, 0x0180, bands[i]});
    }
    copper.insert(copper.end(), {0xFFFF, 0xFFFE});
    put(*m, kCopper, copper);
    std::vector<uint16_t> sample(16);
    for (int i = 0; i < 16; ++i) sample[size_t(i)] = i < 8 ? 0x4040 : 0xC0C0;
    put(*m, kSample, sample);
    m->ram_top = kLoadEnd;
    m->free_list = {{kLoadEnd, amiga::Machine::kRamSize - kLoadEnd}};
    m->cycles_per_line = 1820;
    m->native_mode = 0;
    m->hle->boot(kEntry, 0);
    return m;
}

void BM_FastForward(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const int frames = int(state.range(0));
    int64_t total = 0;
    for (auto _ : state) {
        auto m = make_machine();
        host::MachineEmulation emulation(*m);
        SdlHost host(&emulation);
        host.fast = true;
        host.frame_limit = frames;
        if (host.setup(3, 0, false) != 0) {  // the default window scale
            state.SkipWithError("SDL set-up failed");
            break;
        }
        const auto t0 = std::chrono::steady_clock::now();
        emulation.run(host);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        total += host.frame_count;
        host.release();
        SDL_Quit();
    }
    state.SetItemsProcessed(total);
    state.SetLabel("emulated frames (items/s = frames per second)");
}
BENCHMARK(BM_FastForward)->Arg(600)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
