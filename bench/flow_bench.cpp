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
#include "tests/fixtures/frame_driver.h"

namespace {

namespace g = native::game;

class NullHost : public amiga::Host {
public:
    void frame(const uint32_t*) override {}
    void audio(const int16_t*, unsigned) override {}
};

constexpr uint32_t kState = 0x6C000;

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
    for (uint32_t a : fixtures::kFrameDriverCalls) stub(*m, a, false);
    for (uint32_t a : {kState, g::send_io_glue}) stub(*m, a, false);
    stub(*m, g::draw_order_3add8, true);
    stub(*m, g::get_msg_glue, true);
    g::set(*m, g::current_state, kState);
    g::set(*m, g::in_flight_flag, 1);
    g::set(*m, g::object_step_countdown, -1);
    g::set(*m, g::game_paused, 1);
    g::set(*m, g::frame_word, 3);
    g::set(*m, g::tail_routines_on, 1);
    for (auto _ : state) native::call_c(g::game_frame);
    state.SetLabel("one flight-path game_frame over stubs");
}
BENCHMARK(BM_FlightFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
