#pragma once
// The decoded models: plain records the viewer draws and lists without running game code.
#include <cstdint>
#include <string>
#include <vector>

namespace mesh_viewer {

// A point in the game's model units (y upwards).
struct Vec3 {
    int32_t x = 0, y = 0, z = 0;
    bool operator==(const Vec3&) const = default;
};

// One primitive a model routine drew, in drawing order.
struct Prim {
    enum class Kind : uint8_t { Polygon = 0, Line = 1, Dot = 2 };
    Kind kind = Kind::Polygon;
    // the bit planes set among those written
    uint8_t colour = 0;
    // the bit planes written (15: all four)
    uint8_t mask = 0;
    // the bit planes complemented instead
    uint8_t xor_bits = 0;
    // polygon 2..40 points, line 2, dot 1
    std::vector<Vec3> points;
    bool operator==(const Prim&) const = default;
};

// One level of detail, decoded at one distance.
struct Lod {
    int32_t dist = 0;
    uint32_t mesh = 0;
    uint32_t ops = 0;
    uint8_t flags = 0;
    int32_t verts = 0;
    std::vector<Prim> prims;
    // decoder remarks, each once, then the text of the error the run stopped on
    std::vector<std::string> notes;
};

// One drawable model, shared by every object of identical geometry.
struct Model {
    // object type t >= 0, or scenario object n as -n
    std::vector<int32_t> types;
    uint32_t fn = 0;
    uint32_t base = 0;
    uint32_t lod_table = 0;
    bool ground = false;
    std::vector<Lod> lods;
};

// Every distinct model of a game executable's bytes; empty on any failure.
std::vector<Model> load_models(const std::vector<uint8_t>& exe);

// The viewer's built-in palette, 12-bit 0x0RGB.
extern const uint16_t kFlightPalette[16];

// Draws one level into `pixels` (w x h, 0xAARRGGBB), framed from its bounding sphere.
void render_model(std::vector<uint32_t>& pixels, int w, int h, const Lod& lod, float yaw, float pitch, float zoom,
                  bool outline, const uint16_t* palette);

// The interactive viewer's state, kept by the front end between openings.
struct ViewState {
    int32_t model = 0;
    int32_t lod = 0;
    float yaw = 0.7f;
    float pitch = 0.45f;
    float zoom = 1.0f;
    bool outline = false;
    bool live_palette = false;
};

// Draws one line of text at (x, y), clipped to the w x h image.
using TextFn = void (*)(std::vector<uint32_t>& pixels, int w, int h, int x, int y, const std::string& text, int scale,
                        uint32_t colour);

// One viewer frame: the selected level, then the information and help lines.
void render_frame(std::vector<uint32_t>& pixels, int w, int h, const std::vector<Model>& models, ViewState& state,
                  const uint16_t* live_palette, TextFn text);

// The model's ids joined by ",", scenario objects as "S" and their number.
std::string type_list(const Model& model);

// Lists every level on standard output and writes one PPM per level into `folder`. False when
// nothing was decoded or a picture could not be written (the export stops there, after one line on
// standard error); `written`, when given, counts the pictures written either way.
bool dump_models(const std::vector<uint8_t>& exe, const std::string& folder, size_t* written = nullptr);

}  // namespace mesh_viewer
