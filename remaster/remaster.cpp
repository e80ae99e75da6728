// The hi-res renderer's outer frame. No game primitive is redrawn at high resolution yet, so the
// composed picture is the stock picture scaled up, and there are no layers to keep.
#include "remaster/remaster.h"

#include "amiga/machine.h"

namespace remaster {

bool scene_hooks = false;

void install(amiga::Machine& /*machine*/) { scene_hooks = true; }

bool compose(amiga::Machine& m, std::vector<uint32_t>& out) {
    const int scale = m.hires_scale;
    if (scale <= 0 || m.pixel_index.empty() || m.line_plane.empty() || m.line_palette.empty()) return false;
    const int w = 320 * scale, h = 200 * scale;
    if (m.frame_buffer.size() < 320u * 200u) return false;
    out.resize(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const uint32_t* src = m.frame_buffer.data() + size_t(y / scale) * 320;
        uint32_t* dst = out.data() + size_t(y) * w;
        for (int x = 0; x < w; ++x) dst[x] = src[x / scale];
    }
    return true;
}

void reset() {}

void scene_begin() {}

void scene_end() {}

void sky_quad_done(bool /*built*/) {}

}  // namespace remaster
