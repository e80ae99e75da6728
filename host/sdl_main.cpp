// The C entry of every program of the front end: where SDL has no platform glue of its own (as on
// Linux), main hands the command line to the program's SDL_main, whose result is the exit status.
#include <SDL.h>
#include <SDL_main.h>

#if !defined(SDL_MAIN_NEEDED) && !defined(SDL_MAIN_AVAILABLE)
int main(int argc, char* argv[]) {
    SDL_SetMainReady();
    return SDL_main(argc, argv);
}
#endif
