// The scene recorder: the frame the game's 3D view draws, as objects and primitives.
#include "remaster/scene.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "amiga/machine.h"
#include "native/game.h"
#include "native/records.h"
#include "remaster/remaster.h"

namespace scene {

namespace {

namespace game = native::game;

// Frames between two detailed dumps, and how much of a frame one shows.
constexpr uint64_t kDetailEvery = 60;
constexpr size_t kDetailObjects = 24;
constexpr size_t kDetailPrims = 12;

// Goes up before the rest of read_switches runs, so a call that comes back here through
// ensure_software_renderer returns at once instead of recursing.
bool env_checked = false;
bool dump_on = false;
bool capture_on = false;
// Index in frame.objects of the object noted last, -1 while the frame has none; note_prim falls
// back on it for a primitive with a negative obj.
int current_object_ = -1;
ISceneRenderer* renderer_ = nullptr;
// Number of the last frame dumped in detail. As it starts at 0, frames 0 to 59 print just their
// summary line and frame 60 is the first that can show its objects.
uint64_t last_detail = 0;
SceneFrame frame;

// For the capture only the presence of a variable counts, so an empty VORN_SCENE_RENDER still
// turns it on, though software_render_scale then asks for no renderer.
void read_switches() {
    if (env_checked) return;
    env_checked = true;
    dump_on = std::getenv("VORN_SCENE_DUMP") != nullptr;
    capture_on = dump_on || std::getenv("VORN_SCENE_CAPTURE") || std::getenv("VORN_SCENE_RENDER");
    ensure_software_renderer();
}

bool on() {
    read_switches();
    return capture_on;
}

// The top four bits are ignored: 0xF000 counts as black.
bool black(uint16_t colour) { return (colour & 0xFFF) == 0; }

// Times 17 spreads 0..15 exactly over 0..255: 0x0F80 gives 15 * 17 = 255, 8 * 17 = 136 and 0, so
// 0xFFFF8800.
uint32_t convert(uint16_t c) {
    const uint32_t r = (c >> 8) & 15, g = (c >> 4) & 15, b = c & 15;
    return 0xFF000000u | (r * 17) << 16 | (g * 17) << 8 | (b * 17);
}

// The register that stands out most from the sky; blue over red counts extra, so water-blue ground
// beats a red one.
uint32_t pick_ground(const amiga::Machine& m, uint32_t sky) {
    // The order settles ties, because a later register must be strictly better to win. Register 0
    // is left out, as begin_frame takes the sky from it.
    static constexpr int kOrder[15] = {2, 3, 6, 7, 4, 5, 1, 8, 9, 10, 11, 12, 13, 14, 15};
    const int sr = int(sky >> 16 & 0xFF), sg = int(sky >> 8 & 0xFF), sb = int(sky & 0xFF);
    // Below any distance, so even a colour equal to the sky is accepted; the default ground
    // survives only when all fifteen registers are black.
    int64_t best = -1;
    uint32_t ground = kDefaultGround;
    for (int n : kOrder) {
        const uint16_t c = m.chip.color[n];
        if (black(c)) continue;
        const uint32_t rgba = convert(c);
        const int r = int(rgba >> 16 & 0xFF), g = int(rgba >> 8 & 0xFF), b = int(rgba & 0xFF);
        int64_t d = int64_t(r - sr) * (r - sr) + int64_t(g - sg) * (g - sg) + int64_t(b - sb) * (b - sb);
        // Against a sky of (136,136,136), pure red and pure blue both score 51153; the extra 255 *
        // 255 lifts blue to 116178, so it wins.
        if (b > r) d += int64_t(b - r) * (b - r);
        if (d > best) {
            best = d;
            ground = rgba;
        }
    }
    return ground;
}

const char* kind_word(uint8_t kind) {
    static const char* const kWords[4] = {"poly", "line", "point", "fill2d"};
    return kind < 4 ? kWords[kind] : "?";
}

void dump_frame() {
    std::fprintf(stderr, "[scene] frame %llu camera=(%d,%d,%d) objects=%zu prims=%zu sky=%06x ground=%06x\n",
                 static_cast<unsigned long long>(frame.frame), frame.camera[0], frame.camera[1], frame.camera[2],
                 frame.objects.size(), frame.prims.size(), unsigned(frame.sky_rgba & 0xFFFFFF),
                 unsigned(frame.ground_rgba & 0xFFFFFF));
    if (frame.frame < last_detail + kDetailEvery) return;
    last_detail = frame.frame;
    const size_t nobj = std::min(frame.objects.size(), kDetailObjects);
    for (size_t i = 0; i < nobj; ++i) {
        const ObjectDraw& o = frame.objects[i];
        std::fprintf(stderr, "  obj[%zu] %s base=%06x type=%u mesh=%u ptr=%06x dist=%d prims=%u%s\n", i,
                     o.list == ObjectList::Sorted ? "sort" : "scen", unsigned(o.base), unsigned(o.type),
                     unsigned(o.mesh), unsigned(o.render_ptr), int(o.distance), unsigned(o.prim_count),
                     o.rendered ? "" : " (no render)");
    }
    if (frame.objects.size() > kDetailObjects)
        std::fprintf(stderr, "  ... +%zu objects\n", frame.objects.size() - kDetailObjects);
    const size_t nprim = std::min(frame.prims.size(), kDetailPrims);
    for (size_t i = 0; i < nprim; ++i) {
        const Prim& p = frame.prims[i];
        std::fprintf(stderr, "  prim %s n=%u obj=%d sel=%d", kind_word(p.kind), unsigned(p.n), int(p.obj), int(p.sel));
        if (p.rgba != 0) std::fprintf(stderr, " rgba=%06x", unsigned(p.rgba & 0xFFFFFF));
        if (p.n != 0) std::fprintf(stderr, " v0=(%d,%d,%d)", int(p.v[0][0]), int(p.v[0][1]), int(p.v[0][2]));
        std::fputc('\n', stderr);
    }
    if (frame.prims.size() > kDetailPrims)
        std::fprintf(stderr, "  ... +%zu prims\n", frame.prims.size() - kDetailPrims);
}

}  // namespace

bool enabled() { return on(); }

// The reference is to the one static frame, so what it shows changes with the next begin_frame.
const SceneFrame& current() { return frame; }

// The pointer is kept but not owned: the consumer must outlive its installation, or be replaced
// before it goes.
void set_renderer(ISceneRenderer* r) { renderer_ = r; }

ISceneRenderer* renderer() { return renderer_; }

uint32_t rgba_from_color_reg(int n) {
    if (!remaster::machine) return 0;
    return convert(remaster::machine->chip.color[n & 31]);
}

void begin_frame(uint64_t frame_number) {
    if (!on()) return;
    // Only an open frame is kept; beginning an ended frame again under the same number clears it
    // and captures afresh.
    if (frame_number == frame.frame && !frame.ended) return;
    std::fill(std::begin(frame.camera), std::end(frame.camera), 0);
    std::fill(std::begin(frame.matrix), std::end(frame.matrix), int16_t(0));
    frame.has_matrix = false;
    // Swapping with an empty temporary releases the memory, which clear() would hold on to.
    // Pointers into the previous frame's objects and primitives end here.
    std::vector<ObjectDraw>().swap(frame.objects);
    std::vector<Prim>().swap(frame.prims);
    frame.ended = false;
    frame.frame = frame_number;
    current_object_ = -1;
    const amiga::Machine* m = remaster::machine;
    if (!m) {
        frame.sky_rgba = kDefaultSky;
        frame.ground_rgba = kDefaultGround;
        return;
    }
    // The sky has to be settled first, since pick_ground measures every candidate against it.
    frame.sky_rgba = black(m->chip.color[0]) ? kDefaultSky : convert(m->chip.color[0]);
    frame.ground_rgba = pick_ground(*m, frame.sky_rgba);
}

void note_camera() {
    if (!on() || !remaster::machine) return;
    amiga::Machine& m = *remaster::machine;
    for (int i = 0; i < 3; ++i) frame.camera[i] = int32_t(m.read32(game::camera_pos + 4 * uint32_t(i)));
    bool all_zero = true;
    for (int i = 0; i < 9; ++i) {
        frame.matrix[i] = int16_t(m.read16(game::view_matrix + 2 * uint32_t(i)));
        all_zero = all_zero && frame.matrix[i] == 0;
    }
    if (all_zero) {
        // The view is attached to an object: its own orientation stands in for the camera's.
        const int32_t w = game::get(m, game::view_object_offset);
        // The view object's value is a byte offset into the object table, added without scaling.
        const uint32_t base = game::object_table + native::obj::matrix + uint32_t(w);
        for (int i = 0; i < 9; ++i) frame.matrix[i] = int16_t(m.read16(base + 2 * uint32_t(i)));
    }
    frame.has_matrix = true;
}

// Has to follow begin_frame, which overwrites both colours.
void note_env_colours(uint32_t sky, uint32_t ground) {
    if (!on()) return;
    if (sky != 0) frame.sky_rgba = sky;
    if (ground != 0) frame.ground_rgba = ground;
}

void note_object(const ObjectDraw& object) {
    if (!on()) return;
    frame.objects.push_back(object);
    current_object_ = int(frame.objects.size()) - 1;
}

// Reports are matched from the back: with B and C both waiting, the first report goes to C and the
// next to B. Once none is waiting, a report overwrites the newest object.
void note_render_object(uint32_t mesh, int16_t distance) {
    if (!on() || frame.objects.empty()) return;
    auto it =
        std::find_if(frame.objects.rbegin(), frame.objects.rend(), [](const ObjectDraw& o) { return !o.rendered; });
    ObjectDraw& target = it != frame.objects.rend() ? *it : frame.objects.back();
    target.distance = distance;
    target.render_ptr = mesh;
    if (mesh != 0) target.mesh = target.type;
    target.rendered = true;
}

void note_prim(const Prim& prim) {
    if (!on()) return;
    int o = prim.obj;
    // Narrowed just as the stored field is, so the object counted below and the index kept in the
    // frame agree.
    if (o < 0) o = int16_t(current_object_);
    // An index outside the list is counted nowhere but still stored, so a consumer must check obj
    // before using it.
    if (o >= 0 && size_t(o) < frame.objects.size() && frame.objects[size_t(o)].prim_count != 0xFFFF)
        ++frame.objects[size_t(o)].prim_count;
    frame.prims.push_back(prim);
    frame.prims.back().obj = int16_t(o);
}

// The consumer gets a reference to the live frame and must copy whatever it needs after the next
// begin_frame.
void end_frame() {
    if (!on()) return;
    frame.ended = true;
    if (dump_on) dump_frame();
    if (renderer_) renderer_->on_scene(frame);
}

}  // namespace scene
