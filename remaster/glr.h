#pragma once
// The OpenGL renderer of the 3D view: set-up on a context the front end makes, capture of the
// game's polygons, lines and dots in a common view space while the game draws them, and the
// off-screen drawing of a captured scene into a canvas of 4-bit colour indices.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace glr {

// The colour operation of a primitive on the 4-bit index of every pixel it covers:
// ((i & ~clear_bits) | set_bits) ^ xor_bits.
struct Ops {
    uint8_t set_bits = 0;
    uint8_t clear_bits = 0;
    uint8_t xor_bits = 0;
    // 1 when the game copies one bit plane into another instead (never captured)
    uint8_t plane_copy = 0;
};

// One point of the capture, in view units.
struct P3 {
    double x = 0, y = 0, z = 0;
};

// Sets up the renderer: makes the context current through `make_current` (kept for every later
// layer), looks up its entry points through `get_proc`, builds its shaders and the world's water
// triangles and prints its start-up line. False with the reason in `error`.
bool init(void* (*get_proc)(const char*), std::function<void()> make_current, std::string& error);
// True once set-up has succeeded.
bool ready();
// Ready and enabled.
bool active();
// The enabled flag (true at program start); gates capture and rendering only.
void set_enabled(bool enabled);

// Starts the capture of one scene (the per-frame hook, before the game draws).
void scene_begin();
// Starts one object: `mesh` its mesh address (A1 of the object renderer), `op_list` its model
// operations (unused), `distant` whether the far-object renderer draws it.
void begin_object(uint32_t mesh, uint32_t op_list, bool distant);
// One filled polygon: `count` (x, y, z) triples of the current object's view coordinates, scaled
// by 2^shift.
void note_poly(const int16_t (*points)[3], int count, int shift, const Ops& ops);
// One line segment.
void note_line(const double a[3], const double b[3], const Ops& ops);
// One dot: shape 3 a disc of radius `size` low-resolution pixels, shape 0 one pixel wide, any
// other shape two pixels wide.
void note_point(const double p[3], int shape, int size, const Ops& ops);
// Clips the list in place at the near plane z = 64, as a polygon when `closed`, else as a polyline.
void clip_near(std::vector<P3>& list, bool closed);

// Draws the captured scene into `canvas` (resized to width x height colour indices, row 0 at the
// top); `scale` is the layer's hi-res scale. False when nothing was drawn: not ready or not
// enabled, no scene captured since the last call, or no usable framebuffer.
bool render_layer(std::vector<uint8_t>& canvas, int width, int height, int scale);

}  // namespace glr
