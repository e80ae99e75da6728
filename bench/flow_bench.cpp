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
    // clang-format off
    kState, g::handle_view_toggles, g::stub_3a312, g::view_change_flags, g::stub_3a310, g::view_4217c,
    g::camera_position, g::heading_octant, g::update_heading_alerts, g::scene_update, g::view_sequence_39b06,
    g::reset_list_39dd0, g::flight_42f48, g::terrain_3f284, g::flight_43306, g::text_stream_2fa90, g::flight_3c1bc,
    g::update_effects, g::draw_scene_2fc14, g::decode_cockpit_command, g::update_sounds, g::object_46b50,
    g::object_46c1e, g::object_46aba, g::object_46ef2, g::object_45368, g::object_455ba, g::object_45e2a,
    g::object_47ec0, g::object_45d2e, g::object_45b7c, g::object_46d7c, g::object_46d2e, g::object_4551c,
    g::object_44c42, g::object_474ac, g::object_45604, g::object_46dd6, g::object_46e64, g::object_466d0,
    g::object_45938, g::object_46668, g::object_45760, g::leave_disallowed_subview, g::flight_46b4e, g::flight_3fd48,
    g::flight_3987e, g::free_sprite_glue, g::flight_4418a, g::frame_tail_3fba6, g::tail_440a4, g::tail_4677a,
    g::text_step_478f2, g::send_io_glue,
    // clang-format on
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
    g::set(*m, g::current_state, kState);
    g::set(*m, g::in_flight_flag, 1);
    m->write8(g::arm_countdown_5ab2f.addr, 0xFF);
    g::set(*m, g::game_paused, 1);
    g::set(*m, g::frame_word, 3);
    g::set(*m, g::tail_routines_on, 1);
    for (auto _ : state) native::call_c(g::game_frame);
    state.SetLabel("one flight-path game_frame over stubs");
}
BENCHMARK(BM_FlightFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
