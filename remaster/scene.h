#pragma once
// The 3D-scene recorder: what the game drew into its 3D view during one frame (camera, view
// matrix, sky and ground colours, objects, primitives), switched on by environment variables,
// printed on standard error and handed to an installed consumer. Also, as the machine sees it,
// the debug software renderer's picture.
#include <cstdint>
#include <vector>

namespace scene {

// Which walk of the scene draw captured an object.
enum class ObjectList : uint8_t {
    // the scene-list walk (dump word "scen")
    Scene = 0,
    // the depth-sorted walk (dump word "sort")
    Sorted = 1,
};

// One object the game drew.
struct ObjectDraw {
    // address of the object's data as the scene walk found it
    uint32_t base = 0;
    // 0 for the scene walk; the address of the object's sorted-list entry minus 2
    uint32_t sort_entry = 0;
    // emulated A2 at capture: the object's draw routine
    uint32_t draw_routine = 0;
    // model_ops at capture
    uint32_t ops_list = 0;
    // the long after model_ops at capture
    uint32_t ops_list2 = 0;
    // current_object_number at capture
    uint16_t type = 0;
    // equal to type; set to type again when the renderer reports a mesh address
    uint16_t mesh = 0;
    // mesh address reported by the object renderer, 0 until then
    uint32_t render_ptr = 0;
    // 0 for the scene walk; slot x 512 for the sorted walk
    uint16_t slot_offset = 0;
    ObjectList list = ObjectList::Scene;
    // the three words of object_eye_state at capture
    uint16_t eye_words[3] = {};
    // the three longs after them
    uint32_t eye_longs[3] = {};
    // range word at capture, replaced by the renderer's distance
    int16_t distance = 0;
    // set when the object renderer has reported this object
    bool rendered = false;
    // primitives counted against this object, saturating at 0xFFFF
    uint16_t prim_count = 0;
};

// Most vertices a captured primitive holds.
constexpr int kMaxPrimVerts = 40;

// The sky and ground colours of a frame whose colour registers give none.
constexpr uint32_t kDefaultSky = 0xFF5080C0;
constexpr uint32_t kDefaultGround = 0xFF206080;

// One captured primitive.
struct Prim {
    // 0 polygon, 1 line, 2 point, 3 2D fill
    uint8_t kind = 0;
    // vertices used, at most kMaxPrimVerts
    uint8_t n = 0;
    // polygons: the game's coordinate shift (low five bits count); 0 otherwise
    uint8_t shift = 0;
    // 2D fills: 0 2D polygon, 1 horizon or ground, 2 sky rectangle; points: size class 0..2 or -4 (disc)
    int16_t sel = 0;
    // index into the frame's objects; negative leaves the choice to note_prim
    int16_t obj = -1;
    // 0xAARRGGBB, 0 = none
    uint32_t rgba = 0;
    // 3D kinds in the game's view space, 2D fills in stock screen pixels; a disc keeps its radius in v[1].x
    int16_t v[kMaxPrimVerts][3] = {};
};

// One captured frame.
struct SceneFrame {
    // the machine's frame counter passed to begin_frame
    uint64_t frame = 0;
    // camera_pos x, y, z
    int32_t camera[3] = {};
    // the view matrix, row order, signed 8.8
    int16_t matrix[9] = {};
    bool has_matrix = false;
    uint32_t sky_rgba = 0xFF4060A0;
    uint32_t ground_rgba = 0xFF204060;
    std::vector<ObjectDraw> objects;
    std::vector<Prim> prims;
    // set by end_frame
    bool ended = false;
};

// A consumer of ended frames.
class ISceneRenderer {
public:
    virtual ~ISceneRenderer() = default;
    virtual void on_scene(const SceneFrame& frame) = 0;
};

// Whether the capture is on (VORN_SCENE_DUMP, VORN_SCENE_CAPTURE or VORN_SCENE_RENDER set); the
// switches are read on the first call of any operation below and kept.
bool enabled();
// The frame being (or last) captured.
const SceneFrame& current();
// Installs the consumer of ended frames, replacing any earlier one (none: nullptr).
void set_renderer(ISceneRenderer* r);
ISceneRenderer* renderer();
// Colour register n & 31 as 0xFF000000 | RRGGBB (each 4-bit channel times 17); 0 without a machine.
uint32_t rgba_from_color_reg(int n);

// Starts the capture of frame `frame_number`; a second begin of an open frame with the same
// number keeps what was captured.
void begin_frame(uint64_t frame_number);
// Copies the camera and the view matrix from game memory.
void note_camera();
// Non-zero arguments replace the frame's sky and ground colours.
void note_env_colours(uint32_t sky, uint32_t ground);
// Appends a drawn object and makes it the one later primitives belong to.
void note_object(const ObjectDraw& object);
// Records the mesh and distance the object renderer drew with.
void note_render_object(uint32_t mesh, int16_t distance);
// Appends a primitive and counts it against its object.
void note_prim(const Prim& prim);
// Ends the frame, prints it (VORN_SCENE_DUMP) and hands it to the consumer.
void end_frame();

// The debug software scene renderer: redraws each ended frame from its captured primitives
// alone, at `scale` times the stock resolution, into `image` (0xAARRGGBB).
class SoftwareSceneRenderer : public ISceneRenderer {
public:
    explicit SoftwareSceneRenderer(int scale);
    ~SoftwareSceneRenderer() override;
    void on_scene(const SceneFrame& frame) override;

    // 1..8
    int scale;
    // scale x 320, scale x rows
    int width = 0;
    int height = 0;
    // rows of the 3D view in stock pixels
    int rows = 200;
    std::vector<uint32_t> image;
    // frame number of the last rendered scene
    uint64_t frame = 0;
    bool has_frame = false;
};

// The scale a VORN_SCENE_RENDER value asks for: its leading decimal number clamped to 1..8, or 0
// (no renderer) when the value is missing or empty.
int software_render_scale(const char* value);
// Makes and installs the software renderer when VORN_SCENE_RENDER asks for it; once per process,
// right after the recorder has read its switches.
void ensure_software_renderer();
// True while the debug software scene renderer exists.
bool software_render_enabled();
// The software renderer's last scene over the stock picture's rows below the 3D view, w x h
// pixels; false when there is no renderer, no rendered scene, no machine or no stock picture.
bool compose_software(std::vector<uint32_t>& out, int& w, int& h);

}  // namespace scene
