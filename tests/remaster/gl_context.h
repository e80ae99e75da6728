#pragma once
// An OpenGL context for the renderer's tests, made with EGL on Mesa's surfaceless platform (no
// window system): desktop OpenGL 2.1 or OpenGL ES 2.0. When none can be made the tests skip,
// unless CI is set, where they fail.
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace gltest {

struct Context {
    bool ok = false;
    // why no context could be made
    std::string why;
    // the renderer's arguments
    void* (*get_proc)(const char*) = nullptr;
    std::function<void()> make_current;
};

// The process's one context (made on the first call).
const Context& context(bool es);

}  // namespace gltest

#define GLTEST_REQUIRE_CONTEXT(ctx)                                                   \
    do {                                                                              \
        if (!(ctx).ok) {                                                              \
            if (std::getenv("CI")) FAIL() << "no EGL context on CI: " << (ctx).why;   \
            GTEST_SKIP() << "no EGL context (" << (ctx).why << "); GL tests skipped"; \
        }                                                                             \
    } while (0)
