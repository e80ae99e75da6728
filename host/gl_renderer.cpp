#include "host/gl_renderer.h"

#ifdef VORN_HAVE_REMASTER
namespace glr {
bool init(void* (*get_proc)(const char*), std::function<void()> make_current, std::string& error);
}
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

}  // namespace host
