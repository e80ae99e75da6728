// Audio: the four DMA channels mixed line by line into stereo frames.
#include "amiga/machine.h"

namespace amiga {

void Machine::audio_line() {}
void Machine::audio_advance(double, int16_t*, int) {}
void Machine::audio_dma_start(int) {}

}  // namespace amiga
