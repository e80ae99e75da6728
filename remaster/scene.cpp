// The scene recorder's switches. The debug software renderer is not part of this build, so it
// never exists and never has a picture.
#include "remaster/scene.h"

#include <cstdlib>

namespace scene {

bool enabled() {
    static const bool on = std::getenv("VORN_SCENE_DUMP") || std::getenv("VORN_SCENE_CAPTURE") ||
                           std::getenv("VORN_SCENE_RENDER");
    return on;
}

bool software_render_enabled() { return false; }

bool compose_software(std::vector<uint32_t>& /*out*/, int& /*w*/, int& /*h*/) { return false; }

}  // namespace scene
