// Chip-set costs per emulated frame: render_frame of a 320x200 five-plane low-resolution picture
// driven by a 200-instruction copper list, and the audio mix of the frame's 262 raster lines with
// all four channels playing.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "amiga/machine.h"

namespace {

constexpr uint32_t kPlanes = 0x20000;
constexpr uint32_t kPlaneSize = 0x2000;
constexpr uint32_t kCopper = 0x10000;

void setup_picture(amiga::Machine& m) {
    uint32_t s = 1;
    for (uint32_t a = kPlanes; a < kPlanes + 5 * kPlaneSize; a += 2) {
        s = s * 1103515245u + 12345u;
        m.write16(a, uint16_t(s >> 16));
    }
    // The copper list: plane pointers and modes (24 instructions), then a WAIT and a COLOR00
    // change on 87 lines (174), an END (1), padded to 200 with moves to COLOR31 before the end.
    uint32_t at = kCopper;
    int count = 0;
    const auto ins = [&](uint16_t w1, uint16_t w2) {
        m.write16(at, w1);
        m.write16(at + 2, w2);
        at += 4;
        ++count;
    };
    for (int i = 0; i < 5; ++i) {
        const uint32_t p = kPlanes + uint32_t(i) * kPlaneSize;
        ins(uint16_t(0x0E0 + 4 * i), uint16_t(p >> 16));
        ins(uint16_t(0x0E2 + 4 * i), uint16_t(p));
    }
    ins(0x100, 0x5000);
    ins(0x102, 0x0000);
    ins(0x104, 0x0024);
    ins(0x108, 0x0000);
    ins(0x10A, 0x0000);
    ins(0x08E, 0x2C81);
    ins(0x090, 0xF4C1);
    ins(0x092, 0x0038);
    ins(0x094, 0x00D0);
    for (int n = 1; n < 6; ++n) ins(uint16_t(0x180 + 2 * n), uint16_t(n * 0x111));
    for (int l = 0; l < 87; ++l) {
        const int line = 44 + 2 * l;
        ins(uint16_t(line << 8 | 0x01), 0xFFFE);
        ins(0x180, uint16_t(l & 0xFFF));
    }
    while (count < 199) ins(0x1BE, 0x0FFF);
    ins(0xFFFF, 0xFFFE);
    m.custom_write(0x080, uint16_t(kCopper >> 16));
    m.custom_write(0x082, uint16_t(kCopper));
    m.custom_write(0x096, 0x8380);
    for (int n = 6; n < 32; ++n) m.custom_write(uint16_t(0x180 + 2 * n), uint16_t(n * 0x135 & 0xFFF));
}

void BM_RenderFrame(benchmark::State& state) {
    amiga::Machine m;
    setup_picture(m);
    for (auto _ : state) {
        m.render_frame();
        benchmark::DoNotOptimize(m.frame_buffer.data());
    }
}
BENCHMARK(BM_RenderFrame)->Unit(benchmark::kMicrosecond);

void BM_AudioFrame(benchmark::State& state) {
    amiga::Machine m;
    for (uint32_t a = 0x30000; a < 0x40000; a += 2) m.write16(a, uint16_t(a * 40503u));
    const uint16_t periods[4] = {124, 254, 428, 180};
    for (int n = 0; n < 4; ++n) {
        const uint16_t base = uint16_t(0x0A0 + 0x10 * n);
        m.custom_write(base, 0x0003);
        m.custom_write(uint16_t(base + 2), uint16_t(0x1000 * n));
        m.custom_write(uint16_t(base + 4), 0x0800);
        m.custom_write(uint16_t(base + 6), periods[n]);
        m.custom_write(uint16_t(base + 8), 48);
    }
    m.custom_write(0x096, 0x820F);
    for (auto _ : state) {
        for (int line = 0; line < amiga::Machine::kLinesPerFrame; ++line) m.audio_line();
        benchmark::DoNotOptimize(m.audio_buffer.data());
        m.audio_buffer.clear();
    }
}
BENCHMARK(BM_AudioFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
