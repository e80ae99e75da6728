#pragma once
// The hi-res software renderer's inside: the layers that mirror the game's draw buffers, the
// colour operation of a primitive, the rasterisers and the frame bracket. Shared by the layer
// code, the rasterisers, the composition, the drawing hooks, the software scene renderer (for
// the near clip and the projection) and their tests.
#include <array>
#include <cstdint>
#include <vector>

namespace amiga {
class Machine;
}

namespace remaster {

// The hi-res mirror of one of the game's draw buffers.
struct Layer {
    // bitplane 0 of the draw buffer mirrored
    uint32_t key = 0;
    // rows of the 3D view, 1..200
    int rows = 0;
    // the hires scale the layer was last begun with
    int scale = 1;
    // colour indices, scale*320 x scale*rows
    std::vector<uint8_t> canvas;
    // lores colour indices when the scene ended / when the frame (or its first primitive) began
    std::vector<uint8_t> after;
    std::vector<uint8_t> before;
    // lores pixels a hi-res primitive drew on or next to
    std::vector<uint8_t> covered;
    // lores pixels the game changed with no hi-res primitive near them; empty while drawing
    std::vector<uint8_t> unexplained;
    uint64_t frame = 0;
    bool done = false;
    int prim_count = 0;
    // the canvas still waits for its fill from `before`
    bool prefill_pending = false;
};

// The change a primitive makes to the colour index of every pixel it covers.
struct PlaneOps {
    uint8_t set_bits = 0;
    uint8_t clear_bits = 0;
    uint8_t xor_bits = 0;
    int8_t copy_from = -1;
    uint8_t copy_to = 255;

    uint8_t apply(uint8_t v) const {
        if (copy_from >= 0) v = uint8_t((v & ~(1u << copy_to)) | (((v >> copy_from) & 1u) << copy_to));
        return uint8_t(((v & ~clear_bits) | set_bits) ^ xor_bits);
    }
    // The result for every 4-bit index; canvas pixels never hold more than four bits.
    std::array<uint8_t, 16> table() const {
        std::array<uint8_t, 16> t{};
        for (int v = 0; v < 16; ++v) t[size_t(v)] = apply(uint8_t(v));
        return t;
    }
};

struct V2 {
    double x = 0, y = 0;
};
struct V3 {
    double x = 0, y = 0, z = 0;
};

// Module state.
extern std::vector<Layer> layers;
extern Layer* cur;
extern bool in_scene;
extern bool gf_begun;

// Rows of the 3D view: view_rows + 1, at most 200.
int view_rows_plus_one(amiga::Machine& m);

// Begins a frame: picks or recycles the layer of the current draw buffer and snapshots it.
void do_begin();
// Scene bracket, called by the scene draw.
void scene_begin();
void scene_end();
// Counts a primitive of the frame being drawn; the first one re-takes the snapshot. Returns the
// layer to draw into, or null when no frame is being drawn.
Layer* note_primitive();

PlaneOps line_ops();
PlaneOps poly_ops();
// Sky and ground colours for the scene capture (0xAARRGGBB).
void horizon_colours(bool want_ground, uint32_t& sky, uint32_t& ground);
// The scene colour of an operation.
uint32_t scene_colour(const PlaneOps& ops);

// Projection of a view-space point onto the stock screen.
inline V2 project(const V3& p) { return {159.0 - 160.0 * p.x / p.z, 89.0 - 90.0 * p.y / p.z}; }
std::vector<V3> clip_near(const std::vector<V3>& v);
void draw_line(Layer& l, V2 a, V2 b, const PlaneOps& ops);
void fill_rect(Layer& l, double cx, double cy, double w, double h, const PlaneOps& ops);
void fill_polygon(Layer& l, const std::vector<V2>& p, const PlaneOps& ops);

}  // namespace remaster
