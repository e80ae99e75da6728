// One flight-path game_frame with every routine it calls by address a bare RTS (and $3ADD8 and
// the GetMsg glue value stubs answering 0): the driver's own cost, its calls into 68000 code
// included. The frame word is held at 3, so the every-routine object step runs at its usual
// thinned pace and no routine of the frame-word schedule is due.
#include <benchmark/benchmark.h>

#include <memory>

#include "amiga/hle.h"
#include "amiga/host.h"
#include "amiga/machine.h"
#include "native/game.h"
#include "native/native.h"

namespace {

namespace g = native::game;

class NullHost : public amiga::Host {
public:
    void frame(const uint32_t*) override {}
    void audio(const int16_t*, unsigned) override {}
};

constexpr uint32_t kState = 0x6C000;

const uint32_t kStubs[] = {
    kState,  0x241F0, 0x3A312, 0x2F596, 0x3A310, 0x4217C, 0x2F4A6, 0x39A54, 0x243FA, 0x2F7B8, 0x39B06, 0x39DD0,
    0x42F48, 0x3F284, 0x43306, 0x2FA90, 0x3C1BC, 0x272E4, 0x2FC14, 0x23D54, 0x24AA8, 0x46B50, 0x46C1E, 0x46ABA,
    0x46EF2, 0x45368, 0x455BA, 0x45E2A, 0x47EC0, 0x45D2E, 0x45B7C, 0x46D7C, 0x46D2E, 0x4551C, 0x44C42, 0x474AC,
    0x45604, 0x46DD6, 0x46E64, 0x466D0, 0x45938, 0x46668, 0x45760, 0x2439A, 0x46B4E, 0x3FD48, 0x3987E, 0x69528,
    0x4418A, 0x3FBA6, 0x440A4, 0x4677A, 0x478F2, 0x69224,
};

void stub(amiga::Machine& m, uint32_t addr, bool value) {
    m.native_table[(addr - amiga::Machine::kLoadBase) / 2] = nullptr;
    if (value) {
        m.write16(addr, 0x7000);  // moveq #0,d0
        addr += 2;
    }
    m.write16(addr, 0x4E75);
}

void BM_FlightFrame(benchmark::State& state) {
    NullHost host;
    auto m = std::make_unique<amiga::Machine>();
    m->ram_top = 0x70000;
    m->free_list = {{0x70000, amiga::Machine::kRamSize - 0x70000}};
    m->hle->boot(amiga::Machine::kLoadBase, 0);
    m->setup_native();
    m->host = &host;
    for (uint32_t a : kStubs) stub(*m, a, false);
    stub(*m, g::draw_order_3add8, true);
    stub(*m, g::get_msg_glue, true);
    m->write32(g::current_state, kState);
    m->write8(g::in_flight_flag, 1);
    m->write8(g::arm_countdown_5ab2f, 0xFF);
    m->write8(g::game_paused, 1);
    m->write16(g::frame_word, 3);
    g::set(*m, g::tail_routines_on, 1);
    for (auto _ : state) native::call_c(g::game_frame);
    state.SetLabel("one flight-path game_frame over stubs");
}
BENCHMARK(BM_FlightFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
