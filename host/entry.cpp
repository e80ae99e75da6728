// The program entry, and the one place that wires the real machine to the front end.
#include <SDL.h>
#include <SDL_main.h>

#include <memory>

#include "host/front_end.h"
#include "host/machine_emulation.h"

int SDL_main(int argc, char* argv[]) {
    return host::front_end(argc, argv, [] { return std::make_unique<host::MachineEmulation>(); });
}
