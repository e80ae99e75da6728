#include "host/gl_renderer.h"

#ifdef VORN_HAVE_REMASTER
#include "remaster/glr.h"
#endif

namespace host {

bool gl_renderer_init(void* (*get_proc)(const char*), std::function<void()> make_current, std::string& error) {
#ifdef VORN_HAVE_REMASTER
    return glr::init(get_proc, std::move(make_current), error);
#else
    (void)get_proc;
    (void)make_current;
    error = "this build has no OpenGL renderer";
    return false;
#endif
}

#ifdef VORN_HAVE_REMASTER
bool gl_ready() { return glr::ready(); }
bool gl_active() { return glr::active(); }
void gl_set_enabled(bool enabled) { glr::set_enabled(enabled); }
#else
bool gl_ready() { return false; }
bool gl_active() { return false; }
void gl_set_enabled(bool) {}
#endif

}  // namespace host
