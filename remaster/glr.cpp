// The OpenGL renderer is not part of this build: set-up always fails with a clear reason, so the
// front end keeps the software path.
#include "remaster/glr.h"

namespace glr {

namespace {
bool g_ready = false;
bool g_enabled = true;
}  // namespace

bool init(void* (* /*get_proc*/)(const char*), std::function<void()> /*make_current*/, std::string& error) {
    error = "OpenGL renderer not built";
    g_ready = false;
    return false;
}

bool ready() { return g_ready; }

bool active() { return g_ready && g_enabled; }

void set_enabled(bool enabled) { g_enabled = enabled; }

}  // namespace glr
