#include "host/x_errors.h"

#include <SDL.h>

#if __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>
#define VORN_HAVE_XLIB 1
#endif

namespace host {

namespace {

unsigned g_count = 0;
std::string g_last;

#ifdef VORN_HAVE_XLIB
// The program does not link the X library (SDL loads it when it uses X), so its functions are
// looked up in the library SDL has loaded.
decltype(&XGetErrorText) g_error_text = nullptr;

int record(Display* display, XErrorEvent* e) {
    ++g_count;
    char text[128] = "";
    if (g_error_text) g_error_text(display, e->error_code, text, sizeof text);
    g_last = "X error " + (text[0] ? std::string(text) : std::to_string(e->error_code)) + " in request " +
             std::to_string(e->request_code) + "." + std::to_string(e->minor_code);
    return 0;
}
#endif

}  // namespace

void keep_x_errors_from_ending_the_program() {
#ifdef VORN_HAVE_XLIB
    static bool done = false;
    if (done) return;
    done = true;
    void* lib = SDL_LoadObject("libX11.so.6");
    if (!lib) {
        SDL_ClearError();
        return;
    }
    const auto set = reinterpret_cast<decltype(&XSetErrorHandler)>(SDL_LoadFunction(lib, "XSetErrorHandler"));
    g_error_text = reinterpret_cast<decltype(&XGetErrorText)>(SDL_LoadFunction(lib, "XGetErrorText"));
    // SDL keeps the handler it finds as the one its own handlers hand errors on to.
    if (set) set(record);
#endif
}

unsigned x_error_count() { return g_count; }

const std::string& last_x_error() { return g_last; }

}  // namespace host
