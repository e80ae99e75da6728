#pragma once
// Hands a made OpenGL context to the OpenGL renderer and asks after its state (bound at link
// time: the program links the renderer when it has one; without it there is no OpenGL path).
#include <functional>
#include <string>

namespace host {

bool gl_renderer_init(void* (*get_proc)(const char*), std::function<void()> make_current, std::string& error);
// Set up and ready to draw.
bool gl_ready();
// Ready and chosen for the 3D view.
bool gl_active();
void gl_set_enabled(bool enabled);

}  // namespace host
