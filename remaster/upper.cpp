// The remaster's part of the machine's seam: the hi-res picture, the debug scene renderer's
// picture, the scene capture's switch and the reset after a state load.
#include "amiga/upper.h"
#include "remaster/remaster.h"
#include "remaster/scene.h"

namespace remaster {

namespace {

[[maybe_unused]] const bool lent = [] {
    amiga::Upper& u = amiga::g_upper;
    u.install_hires = install;
    u.scene_capture_on = scene::enabled;
    u.compose_hires = compose;
    u.scene_render_on = scene::software_render_enabled;
    u.compose_scene = scene::compose_software;
    u.reset_hires = reset;
    return true;
}();

}  // namespace

}  // namespace remaster
