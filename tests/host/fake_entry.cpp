// The program on the stand-in machine: the front end's whole course with fake::Machine in place of
// the real one, for the tests that run the program as a child process.
#include <SDL.h>
#include <SDL_main.h>

#include <memory>

#include "fake_machine.h"
#include "host/front_end.h"

int SDL_main(int argc, char* argv[]) {
    return host::front_end(argc, argv, [] { return std::make_unique<fake::Machine>(); });
}
