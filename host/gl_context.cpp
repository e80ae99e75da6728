/*
 * Makes a hidden window and an OpenGL context through SDL and hands both to the emulation's
 * renderer. init_gl asks try_context for one profile and then the other; the first that yields a
 * context ends the search. Window and context stay in file-level pointers and are not freed here.
 * When no context comes, or the renderer refuses it, one line goes to stderr and the result is
 * false.
 */
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "host/emulation.h"
#include "host/sdl_host.h"
#include "host/x_errors.h"

bool gl_failed = false;

namespace {

SDL_Window* g_gl_window = nullptr;
SDL_GLContext g_gl_context = nullptr;

// The attributes go in first because SDL reads them when it makes the window and the context. A
// window made by the first try serves the second as well.
bool try_context(bool es, std::string& error) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, es ? SDL_GL_CONTEXT_PROFILE_ES : 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, es ? 0 : 1);
    if (!g_gl_window) {
        g_gl_window = SDL_CreateWindow("vorn gl", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!g_gl_window) {
            error = SDL_GetError();
            return false;
        }
    }
    g_gl_context = SDL_GL_CreateContext(g_gl_window);
    if (!g_gl_context) {
        error = SDL_GetError();
        return false;
    }
    return true;
}

}  // namespace

bool init_gl(host::Emulation& emulation) {
    std::string error;
    // Only the presence of VORN_GLES counts, not its value: set, the order is ES then desktop;
    // unset, desktop then ES.
    const bool es_first = std::getenv("VORN_GLES") != nullptr;
    bool have_context = false;
    for (bool es : {es_first, !es_first}) {
        if (try_context(es, error)) {
            have_context = true;
            break;
        }
    }
    if (have_context) {
        SDL_Window* window = g_gl_window;
        SDL_GLContext context = g_gl_context;
        if (emulation.gl_init([](const char* name) { return SDL_GL_GetProcAddress(name); },
                              [window, context] { SDL_GL_MakeCurrent(window, context); }, error))
            return true;
    }
    // A driver that failed with an X error may leave SDL without a text of its own.
    if (error.empty()) error = host::last_x_error();
    std::fprintf(stderr, "gl: not available (%s); using the software hi-res renderer\n", error.c_str());
    return false;
}
