#pragma once
// The 3D-scene recorder and its debug software renderer, as the machine sees them.
#include <cstdint>
#include <vector>

namespace scene {

// Whether the scene capture is on (VORN_SCENE_DUMP, VORN_SCENE_CAPTURE or VORN_SCENE_RENDER
// set); read on the first call and kept.
bool enabled();
// True while the debug software scene renderer exists.
bool software_render_enabled();
// The software renderer's last picture (w x h, 0x00RRGGBB); false when there is none.
bool compose_software(std::vector<uint32_t>& out, int& w, int& h);

}  // namespace scene
