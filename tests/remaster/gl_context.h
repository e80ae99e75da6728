#pragma once
// The renderer tests' OpenGL context: when none can be made the tests skip, unless CI is set,
// where they fail.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/fixtures/egl_context.h"

#define GLTEST_REQUIRE_CONTEXT(ctx)                                                   \
    do {                                                                              \
        if (!(ctx).ok) {                                                              \
            if (std::getenv("CI")) FAIL() << "no EGL context on CI: " << (ctx).why;   \
            GTEST_SKIP() << "no EGL context (" << (ctx).why << "); GL tests skipped"; \
        }                                                                             \
    } while (0)
