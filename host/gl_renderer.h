#pragma once
// Hands a made OpenGL context to the OpenGL renderer (bound at link time: the program links the
// renderer when it has one).
#include <functional>
#include <string>

namespace host {

bool gl_renderer_init(void* (*get_proc)(const char*), std::function<void()> make_current, std::string& error);

}  // namespace host
