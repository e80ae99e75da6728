/*
 * Makes an OpenGL or OpenGL ES context through EGL without a window or surface, so that tests can
 * run where there is no display server. Any step that fails returns early with its reason in why,
 * and ok is set only after the last one. The result is made on the first call and kept for the
 * process.
 */
#include "gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace gltest {

namespace {

void* lookup(const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); }

Context make(bool es) {
    Context c;
    auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!get_display) {
        c.why = "eglGetPlatformDisplayEXT missing";
        return c;
    }
    EGLDisplay display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        c.why = "no surfaceless EGL display";
        return c;
    }
    if (!eglBindAPI(es ? EGL_OPENGL_ES_API : EGL_OPENGL_API)) {
        c.why = "eglBindAPI failed";
        return c;
    }
    const EGLint desktop[] = {EGL_CONTEXT_MAJOR_VERSION, 2, EGL_CONTEXT_MINOR_VERSION, 1, EGL_NONE};
    const EGLint gles[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, es ? gles : desktop);
    if (context == EGL_NO_CONTEXT) {
        c.why = "eglCreateContext failed";
        return c;
    }
    c.ok = true;
    c.get_proc = lookup;
    // Without a surface there is no default framebuffer, so drawing needs a framebuffer object.
    // The handles are captured by value because the lambda outlives make.
    c.make_current = [display, context] { eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context); };
    return c;
}

}  // namespace

const Context& context(bool es) {
    static const Context c = make(es);
    return c;
}

}  // namespace gltest
