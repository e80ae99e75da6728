#pragma once
// The program's whole course from its command line (the entry's SDL_main hands it over): options,
// game data, save folder, the machine's configuration and boot, the batch modes, the SDL host, the
// run and its finish.
#include <functional>
#include <memory>

#include "host/emulation.h"

namespace host {

// Returns the exit status. `make_emulation` makes the emulation once the options call for one.
int front_end(int argc, char* argv[], const std::function<std::unique_ptr<Emulation>()>& make_emulation);

}  // namespace host
