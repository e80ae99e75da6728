#pragma once
// The machine's stops for natives: a division by zero where the 68000 would trap, the game's own
// fatal stop, and the guard of loops over game data without a fixed bound.
#include <cstdint>
#include <cstdlib>

#include "amiga/host.h"
#include "amiga/machine.h"
#include "native/game.h"
#include "native/native.h"

namespace native {

// A division by zero where the 68000 would trap: one line with the emulated program counter
// (the format carries "%06x" and its newline), then the process ends.
[[noreturn]] inline void fatal_division(const char* fmt) {
    g_machine->log(fmt, g_machine->cpu.op_pc & 0xFFFFFF);
    std::abort();
}

// The game's fatal stop: its error word is written and the game waits in its wait routine for
// ever. Time passes inside every wait, so a quit still ends it.
[[noreturn]] inline void error_loop(uint16_t code) {
    game::set(*g_machine, game::game_error, code);
    for (;;) {
        call_c(game::error_wait_2f216);
        g_machine->idle_lines(1);
        if (g_machine->quit) throw amiga::QuitRequested{};
    }
}

// For loops that wait on or walk game data without a fixed bound: after 65,536 passes each
// further pass lets one raster line go by, so interrupts and a quit still get their turn.
struct LongLoop {
    uint32_t passes = 0;
    void pass() {
        if (passes < 65536) {
            ++passes;
            return;
        }
        g_machine->idle_lines(1);
        if (g_machine->quit) throw amiga::QuitRequested{};
    }
};

}  // namespace native
