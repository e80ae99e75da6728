// The program entry, and the one place that wires the real machine to the front end. Where SDL
// has no platform glue of its own (as on Linux), main hands the command line to SDL_main, whose
// result is the exit status.
#include <SDL.h>
#include <SDL_main.h>

#include <memory>

#include "host/front_end.h"
#include "host/machine_emulation.h"

int SDL_main(int argc, char* argv[]) {
    return host::front_end(argc, argv, [] { return std::make_unique<host::MachineEmulation>(); });
}

#if !defined(SDL_MAIN_NEEDED) && !defined(SDL_MAIN_AVAILABLE)
int main(int argc, char* argv[]) {
    SDL_SetMainReady();
    return SDL_main(argc, argv);
}
#endif
