#pragma once
// Sets a flag from SDL's timer thread after a delay, as a signal handler on another thread sets
// the run's quit flag.
#include <SDL.h>

#include <atomic>

namespace testsdl {

// The timer, for SDL_RemoveTimer once the test no longer needs it.
inline SDL_TimerID set_later(Uint32 ms, std::atomic<bool>& flag) {
    SDL_InitSubSystem(SDL_INIT_TIMER);
    return SDL_AddTimer(
        ms,
        [](Uint32, void* f) -> Uint32 {
            static_cast<std::atomic<bool>*>(f)->store(true);
            return 0;
        },
        &flag);
}

}  // namespace testsdl
