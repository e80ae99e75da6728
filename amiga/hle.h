#pragma once
// High-level emulation of the AmigaOS libraries and devices the game calls.
// (Minimal form: the machine-facing entry points and the state they use; the libraries and
// devices fill it in. Members keep the order in which a state file stores them.)
#include <cstdint>
#include <vector>

namespace amiga {

class Machine;

class Hle {
public:
    // Address of the return-trap word 0xAF00; pushed as return address of host-initiated calls.
    uint32_t return_stub = 0;
    // Address of the exit-trap word 0xAF01; the game program's return address.
    uint32_t exit_stub = 0;
    Machine& machine;
    // Bump pointer of the low-memory allocator.
    uint32_t low_next = 0x400;
    // Library, device and resource bases by index (0 exec .. 9 resource).
    uint32_t bases[10] = {};
    // The game's Process, the input.device task and the CLI structure.
    uint32_t process = 0;
    uint32_t input_task = 0;
    uint32_t cli = 0;
    // Allocated and received signal masks of the game's task.
    uint32_t sig_alloc = 0xFFFF;
    uint32_t sig_recvd = 0;
    // Nesting depths of exec Disable and Forbid.
    int32_t disable_count = 0;
    int32_t forbid_count = 0;
    // Interrupt level being delivered, 0 when none.
    int32_t int_level = 0;
    // Per INTREQ bit: Interrupt structures of AddIntServer, highest priority first.
    std::vector<uint32_t> servers[16];
    // Per INTREQ bit: the Interrupt structure of SetIntVector, 0 when none.
    uint32_t int_vectors[16] = {};

    explicit Hle(Machine& m);

    // Zero-filled bump allocation in low memory.
    uint32_t low_alloc(uint32_t len);
    // Builds the operating system in low memory and prepares the 68000 to enter the program.
    void boot(uint32_t entry, uint32_t seglist);
    // One library trap: library index and function offset (LVO).
    void call(int lib, int offset);
    // The answer to a library function that is not emulated: a log line and D0 = 0.
    void unknown(int lib, int offset);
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
