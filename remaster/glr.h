#pragma once
// The OpenGL renderer of the 3D view, as the front end sees it.
#include <functional>
#include <string>

namespace glr {

// Sets up the renderer on the current context; false with a description in error.
bool init(void* (*get_proc)(const char*), std::function<void()> make_current, std::string& error);
// True once set-up has succeeded.
bool ready();
// Ready and enabled.
bool active();
// The enabled flag (true at program start).
void set_enabled(bool enabled);

}  // namespace glr
