#pragma once
// High-level emulation of the AmigaOS libraries and devices the game calls.
// (Minimal form: the machine-facing entry points; the libraries and devices fill it in.)
#include <cstdint>

namespace amiga {

class Machine;

class Hle {
public:
    // Address of the return-trap word 0xAF00; pushed as return address of host-initiated calls.
    uint32_t return_stub = 0;
    // Address of the exit-trap word 0xAF01; the game program's return address.
    uint32_t exit_stub = 0;
    Machine& machine;

    explicit Hle(Machine& m);

    // Builds the operating system in low memory and prepares the 68000 to enter the program.
    void boot(uint32_t entry, uint32_t seglist);
    // One library trap: library index and function offset (LVO).
    void call(int lib, int offset);
    // Once per raster line (timers), with the new vertical position.
    void line_tick(int vpos);
    // Once per frame: queued key and gameport events reach the game.
    void frame_tick();
    // Delivers one interrupt level to the game's servers and vectors.
    void interrupt(int level);
    // True while the game has interrupts disabled.
    bool interrupts_disabled() const;
    // Input from the machine's entry points.
    void key_event(uint8_t raw_key, bool down);
    void joy_fire(bool down);
};

}  // namespace amiga
