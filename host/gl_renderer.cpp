/*
 * Passes each call straight on to the glr renderer, which holds the state; nothing is kept or
 * checked here.
 */
#include "host/gl_renderer.h"

#include "remaster/glr.h"

namespace host {

bool gl_renderer_init(void* (*get_proc)(const char*), std::function<void()> make_current, std::string& error) {
    return glr::init(get_proc, std::move(make_current), error);
}

bool gl_ready() { return glr::ready(); }
bool gl_active() { return glr::active(); }
void gl_set_enabled(bool enabled) { glr::set_enabled(enabled); }

}  // namespace host
