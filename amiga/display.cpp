// The copper and the display: the frame is drawn line by line at frame end.
#include "amiga/machine.h"

namespace amiga {

void Machine::render_frame() { copper_reset(); }
void Machine::render_line(int) {}
void Machine::copper_run_until(int, int) {}
void Machine::copper_reset() {
    chip.cop_pc = chip.cop1lc;
    chip.cop_waiting = 0;
    chip.cop_halted = 0;
}

}  // namespace amiga
