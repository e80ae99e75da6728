#pragma once
// The hi-res renderer as the machine sees it: hook installation, the composed picture, reset.
#include <cstdint>
#include <vector>

namespace amiga {
class Machine;
}

namespace remaster {

// Set once the renderer's program-counter hooks are installed.
extern bool scene_hooks;
// The machine the hooks were installed on, kept by install; null until then. The hooks, the
// layers, the scene capture, its software renderer and the GL renderer read the game through it.
extern amiga::Machine* machine;

// Installs the renderer's program-counter hooks on the machine, once per process.
void install(amiga::Machine& machine);
// The native sky routine's outcome: whether it left a horizon polygon in the 2D fill buffer.
void sky_quad_done(bool found);
// The hi-res picture of the frame just rendered, (320 x scale) x (200 x scale) pixels
// 0x00RRGGBB; false when the scale is 0 or the machine keeps no per-line tables.
bool compose(amiga::Machine& machine, std::vector<uint32_t>& out);
// Drops every layer, so the next frame builds its layers afresh.
void reset();
// The 3D scene's bracket as the scene draw calls it.
void scene_begin();
void scene_end();

}  // namespace remaster
