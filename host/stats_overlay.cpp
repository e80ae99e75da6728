// The overlay's lines are not part of this build yet: it shows nothing.
#include "host/stats_overlay.h"

namespace stats_overlay {

std::vector<Line> build(amiga::Machine& /*machine*/) { return {}; }

}  // namespace stats_overlay
