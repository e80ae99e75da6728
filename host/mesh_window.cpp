// The mesh-viewer window is not part of this build yet.
#include "host/sdl_host.h"

void SdlHost::run_mesh_viewer_standalone(const uint32_t* /*pixels*/, int /*w*/, int /*h*/) {
    status = "mesh viewer: not in this build";
}
