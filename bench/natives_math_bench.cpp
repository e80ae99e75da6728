// Natives against the interpreter: a 68000 loop that calls the vector length and the square root
// 10,000 times, once with the natives and once with their hand-assembled 68000 twins, timed in
// the same run (counter `speedup` = twins' time / natives' time); and one flight frame of
// sixteen synthetic objects through the control input, the speed step, the vertical step and
// the aiming routine, entered from 68000 code (time per frame).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/bench_kit.h"
#include "native/game.h"
#include "native/records.h"
#include "tests/fixtures/game_asm.h"
#include "tests/fixtures/m68k_asm.h"
#include "tests/fixtures/math_twins.h"
#include "tests/fixtures/natives_kit.h"

namespace {

namespace g = native::game;
namespace obj = native::obj;

using fixtures::put_code;

using bench_kit::seconds_of;

// The twins sit at the addresses the driver calls, so one driver serves both timings: native_mode
// 1 lets the natives take those calls, and 0 runs the 68000 code.
void BM_MathNativesAgainstTwins(benchmark::State& state) {
    if (bench_kit::no_assembler(state)) return;
    natives_kit::Kit kit;
    amiga::Machine& m = kit.m;
    natives_kit::ratio_table(m);
    put_code(m, g::hypot_308cc, math_twins::kHypot);
    put_code(m, g::isqrt_39bba, math_twins::kIsqrt);
    // dbra ends the loop when d6 passes from 0 to -1, so starting at 9999 gives 10,000 rounds;
    // both routines must leave d6 alone. The root's input is d6 squared as a 32-bit product, at
    // most 9999 * 9999 = 99,980,001, so the exact root is d6 itself.
    put_code(m, natives_kit::kDriver, fixtures::game_names() + R"(
        move.w  #9999,d6
    1:  move.w  d6,d2
        move.w  #400,d3
        move.w  #1200,d4
        jsr     hypot_308cc
        moveq   #0,d0
        move.w  d6,d0
        mulu.w  d6,d0
        move.l  d0,isqrt_input
        jsr     isqrt_39bba
        dbra    d6,1b
        rts
    )");
    double on = 0, off = 0;
    for (auto _ : state) {
        m.native_mode = 1;
        on += seconds_of(m, natives_kit::kDriver);
        m.native_mode = 0;
        off += seconds_of(m, natives_kit::kDriver);
    }
    state.counters["natives_ms"] = benchmark::Counter(1e3 * on / double(state.iterations()));
    state.counters["twins_ms"] = benchmark::Counter(1e3 * off / double(state.iterations()));
    // Both sums cover the same number of iterations, so the count cancels out; 2 would mean the
    // natives take half the time.
    state.counters["speedup"] = benchmark::Counter(off / on);
}
BENCHMARK(BM_MathNativesAgainstTwins)->Unit(benchmark::kMillisecond);

void BM_FlightFrameOf16Objects(benchmark::State& state) {
    if (bench_kit::no_assembler(state)) return;
    natives_kit::Kit kit;
    amiga::Machine& m = kit.m;
    natives_kit::ratio_table(m);
    natives_kit::digit_weights(m);
    for (uint32_t i = 0; i <= 256; ++i) {
        // Entry i is atan(i / 256) with 3600 units to a full turn: i = 256 gives 450, an eighth of
        // a turn, and i = 128 gives 266.
        m.write16(g::atan_table + 2 * i, uint16_t(std::lround(std::atan(i / 256.0) * 3600.0 / (2 * M_PI))));
        m.write16(g::response_table_first + 2 * i, uint16_t(100 + i));
        m.write16(g::response_table_other + 2 * i, uint16_t(100 + i));
    }
    // Bare returns for these routines keep their work out of the measured frame.
    for (uint32_t a : {g::speed_follow_3ac1c, g::ground_contact_3f842, g::refresh_system_time, g::stopped_2f156,
                       g::player_flag_set_2f11a, g::missile_sound})
        kit.rts(a);
    g::set(m, g::command_state, g::kFlightRunning);
    g::set(m, g::drag_reference, 2000000);
    for (uint32_t n = 0; n < 16; ++n) {
        const uint32_t r = obj::record(n);
        m.write16(r + obj::matrix + 0, 16384);
        m.write16(r + obj::matrix + 8, 11585);
        m.write16(r + obj::matrix + 14, 11585);
        m.write16(r + obj::matrix + 16, 11585);
        m.write16(r + obj::matrix + 4, 4000);
        m.write8(r + obj::kind, uint8_t(32 + n));
        m.write8(r + obj::throttle, uint8_t(60 + n));
        m.write16(r + obj::speed, uint16_t(3000 + 100 * n));
        m.write16(r + obj::speed_derived, uint16_t(3000 + 100 * n));
        m.write32(r + obj::fuel, 900000);
        m.write32(r + obj::pos_y, 500000 + 1000 * n);
        // The controls cycle with periods 5, 3 and 4, so the sixteen objects get different mixes.
        // The aileron goes down to -2, stored as the byte 0xFE.
        m.write8(r + obj::in_elevator, uint8_t(n % 5));
        m.write8(r + obj::in_aileron, uint8_t(-int(n % 3)));
        m.write8(r + obj::in_rudder, uint8_t(n % 4));
        m.write16(r + obj::pitch, uint16_t(300 * n));
        m.write16(r + obj::bank, uint16_t(1000 * n));
    }
    // Arguments go on the stack last first and the caller removes them: two longs take 8 bytes,
    // six take 24. The object number lives in memory, so the loop does not depend on a register
    // surviving the calls, and it starts again at 0 on every frame.
    put_code(m, natives_kit::kDriver, fixtures::game_names() + R"(
        move.w  #0,current_object_number
    1:  jsr     process_control_input
        clr.l   -(sp)
        jsr     update_aircraft_speed
        clr.l   -(sp)
        jsr     update_vertical
        addq.l  #8,sp
        move.l  #100,-(sp)
        move.l  #3000,-(sp)
        move.l  #-2000,-(sp)
        move.l  #500,-(sp)
        move.l  #1000,-(sp)
        move.l  #2000,-(sp)
        jsr     look_angles
        lea     24(sp),sp
        addq.w  #1,current_object_number
        cmpi.w  #16,current_object_number
        bne.s   1b
        rts
    )");
    m.native_mode = 1;
    // The records are not refilled between frames, so whatever a frame changes in them carries
    // into the next.
    for (auto _ : state) m.call_sub(natives_kit::kDriver);
}
BENCHMARK(BM_FlightFrameOf16Objects)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
