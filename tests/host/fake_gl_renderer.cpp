// The stand-in machine's OpenGL renderer: there is none, so the front end's GL paths fall back as
// they do when a driver offers no usable context.
#include "host/gl_renderer.h"

namespace host {

bool gl_renderer_init(void* (*)(const char*), std::function<void()>, std::string& error) {
    error = "the stand-in machine has no OpenGL renderer";
    return false;
}

bool gl_ready() { return false; }
bool gl_active() { return false; }
void gl_set_enabled(bool) {}

}  // namespace host
