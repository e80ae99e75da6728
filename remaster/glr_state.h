#pragma once
// The OpenGL renderer's one state object and its water triangulation, visible to the renderer's
// own files and to its tests; nothing else reaches into them.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "remaster/glr.h"

namespace glr {

struct State {
    // One draw record of the capture.
    struct Prim {
        // GL primitive: 0 points, 1 lines, 4 triangles
        uint32_t mode = 0;
        // first vertex in verts (three floats each)
        int32_t first = 0;
        int32_t count = 0;
        Ops ops;
        // point-size factor, 1 or 2
        float size = 1.0f;
        // depth bias: the object's primitive index x 2e-6
        float bias = 0.0f;
        // drawn in the ground pass
        bool ground = false;
    };
    // One water triangle in world units.
    struct WaterTri {
        double x[3] = {};
        double z[3] = {};
        int32_t level = 0;
    };

    bool ready = false;
    bool enabled = true;
    std::function<void()> make_current;
    uint32_t program = 0;
    uint32_t fbo = 0;
    uint32_t colour_rb = 0;
    // depth, or the combined depth-and-stencil renderbuffer
    uint32_t depth_rb = 0;
    // separate stencil renderbuffer; 0 with the combined format
    uint32_t stencil_rb = 0;
    uint32_t vbo = 0;
    int32_t fbo_width = 0, fbo_height = 0;
    int32_t loc_view = -1, loc_param = -1, loc_colour = -1;
    // a scene is being captured
    bool in_scene = false;
    int32_t object_index = -1;
    bool distant = false;
    bool ground = false;
    int32_t prim_index = 0;
    // captured vertices, x y z each, in view units
    std::vector<float> verts;
    std::vector<Prim> prims;
    std::vector<WaterTri> water;
    // set-up had no machine to read the water from
    bool water_owed = false;
    // per layer: the ground quad, the visible water triangles and the primitives, with their looks
    std::vector<float> layer_verts;
    uint64_t debug_frames = 0;
    bool debug = false;
};

// The renderer's state, read-only.
const State& state();

// Appends the booted game's water triangles to the state (set-up does this once); false when
// there is no machine to read them from yet.
bool build_terrain();
// The water set-up could not build for want of a machine, built once the hooks are installed on
// one: the debug menu sets the renderer up before its first hi-res scale installs them.
void build_owed_terrain();

// Cuts a polygon of (x, z) points into triangles by ear clipping (a fan when no ear is left) and
// appends them to `out` with `level`.
void triangulate(const std::vector<std::pair<double, double>>& points, int32_t level,
                 std::vector<State::WaterTri>& out);

}  // namespace glr
