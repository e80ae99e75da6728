// The viewer frame and the model export.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "amiga/write_file.h"
#include "mesh_viewer/model.h"

namespace mesh_viewer {

namespace {

struct Counts {
    int polygons = 0, lines = 0, points = 0;
};

// Whatever is neither a polygon nor a line is counted as a point.
Counts count(const Lod& lod) {
    Counts c;
    for (const Prim& p : lod.prims) {
        if (p.kind == Prim::Kind::Polygon) ++c.polygons;
        else if (p.kind == Prim::Kind::Line) ++c.lines;
        else ++c.points;
    }
    return c;
}

// printf into a 160-byte line, as every text of the frame is.
template <typename... A>
std::string line(const char* format, A... args) {
    // Longer text is cut to 159 characters and still terminated, so a long type list or note loses
    // its tail.
    char buf[160];
    std::snprintf(buf, sizeof buf, format, args...);
    return buf;
}

}  // namespace

// Ids {-3, 12} give "S3,12".
std::string type_list(const Model& model) {
    std::string out;
    for (size_t i = 0; i < model.types.size(); ++i) {
        if (i) out += ',';
        const int32_t t = model.types[i];
        // (appended piece by piece: "S" + to_string trips a false -Wrestrict of gcc 12 at -O3)
        if (t < 0) out += 'S';
        // Widened before the sign change, so that even the lowest int32_t can be negated.
        out += std::to_string(t < 0 ? -int64_t(t) : int64_t(t));
    }
    return out;
}

// The corrected model and level indexes are written back to `state`, so the caller may step them
// past either end without checking.
void render_frame(std::vector<uint32_t>& pixels, int w, int h, const std::vector<Model>& models, ViewState& state,
                  const uint16_t* live_palette, TextFn text) {
    if (models.empty()) {
        // (with a model, the rasteriser repaints every pixel itself)
        std::fill(pixels.begin(), pixels.end(), 0xFF181820u);
        if (text) text(pixels, w, h, 16, 16, "No models decoded", 2, 0xFFFF6060u);
        return;
    }
    const int32_t n_models = int32_t(models.size());
    // Wraps both ways. With 5 models, -1 gives (5 - 1) % 5 = 4, and 5 gives 0. The inner remainder
    // alone would stay negative.
    state.model = (n_models + state.model % n_models) % n_models;
    const Model& model = models[size_t(state.model)];
    const int32_t n_lods = int32_t(model.lods.size());
    // Levels stop at the ends instead of wrapping, and a level number left over from a model with
    // more levels falls to the last one here.
    state.lod = std::min(std::max(state.lod, 0), n_lods - 1);
    const Lod& lod = model.lods[size_t(state.lod)];
    // The live palette needs both the user's switch and a palette from the caller; otherwise the
    // built-in one is used.
    const uint16_t* palette = state.live_palette && live_palette ? live_palette : kFlightPalette;
    // Must come before the text, because it repaints the whole picture.
    render_model(pixels, w, h, lod, state.yaw, state.pitch, state.zoom, state.outline, palette);
    if (!text) return;

    // The text scale follows the width in whole steps: 639 gives 1, 640 gives 2 and 1280 gives 4.
    const int s = w > 639 ? w / 320 : 1;
    const Counts c = count(lod);
    // Looking at the first id is enough: load_models decodes scenario objects first, so in a
    // merged model their negative ids precede the object types.
    const char* tag = !model.types.empty() && model.types[0] < 0 ? "(scenario object)" : model.ground ? "(ground)" : "";
    text(pixels, w, h, 8 * s, 8 * s,
         line("MODEL %d/%d  type %s  %s", state.model + 1, n_models, type_list(model).c_str(), tag), s, 0xFFFFD040u);
    text(pixels, w, h, 8 * s, 20 * s,
         line("LOD %d/%d  dist %d  mesh $%x  %d verts", state.lod + 1, n_lods, lod.dist, lod.mesh, lod.verts), s,
         0xFFB0B0B0u);
    text(pixels, w, h, 8 * s, 32 * s, line("%d polygons  %d lines  %d points", c.polygons, c.lines, c.points), s,
         0xFFB0B0B0u);
    // Only the first note is shown, so the text of an error that ended the run can be hidden
    // behind an earlier remark.
    if (!lod.notes.empty())
        text(pixels, w, h, 8 * s, 44 * s, line("note: %s", lod.notes.front().c_str()), s, 0xFFFF8060u);
    // The keys in lines of at most 44 characters: 8 + 6 x 44 pixels fit the 320-pixel picture.
    text(pixels, w, h, 8 * s, h - 40 * s, "Left/Right model  Up/Down LOD", s, 0xFF808090u);
    text(pixels, w, h, 8 * s, h - 28 * s, "WASD/stick orbit  +/- zoom", s, 0xFF808090u);
    text(pixels, w, h, 8 * s, h - 16 * s,
         line("Tab outline  P palette (%s)  Esc/B close", state.live_palette ? "live" : "flight"), s, 0xFF808090u);
}

bool dump_models(const std::vector<uint8_t>& exe, const std::string& folder, size_t* written) {
    size_t count_written = 0;
    // Counts into the caller's variable or a local one, so the loop needs no null test. It is
    // zeroed before decoding and so is valid on every return.
    size_t& pictures = written ? *written : count_written;
    pictures = 0;
    const std::vector<Model> models = load_models(exe);
    if (models.empty()) return false;
    constexpr int kW = 480, kH = 360;
    std::vector<uint32_t> pixels(size_t(kW) * kH, 0);
    std::string file = "P6\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
    // All pictures have the same size, so the header is written once and only the 480 x 360 x 3 =
    // 518400 bytes after it change.
    const size_t header = file.size();
    file.resize(header + pixels.size() * 3);
    for (size_t i = 0; i < models.size(); ++i) {
        const Model& model = models[i];
        for (size_t l = 0; l < model.lods.size(); ++l) {
            const Lod& lod = model.lods[l];
            const Counts c = count(lod);
            const bool noted = !lod.notes.empty();
            std::printf(
                "model %2zu type %-8s fn $%x lod %zu dist %5d mesh $%05x flags %02x verts %3d  %3d polys %3d "
                "lines %2d points%s%s\n",
                i + 1, type_list(model).c_str(), model.fn, l, lod.dist, lod.mesh, lod.flags, lod.verts, c.polygons,
                c.lines, c.points, noted ? "  note: " : "", noted ? lod.notes.front().c_str() : "");
            // Being set is enough; the variable's value is not looked at.
            if (std::getenv("VORN_MESH_PRIMS")) {
                for (const Prim& p : lod.prims) {
                    static const char kLetters[] = {'P', 'L', 'D'};
                    std::printf("   %c c%2d m%2d x%2d", kLetters[int(p.kind) % 3], p.colour, p.mask, p.xor_bits);
                    for (const Vec3& v : p.points) std::printf(" (%d,%d,%d)", v.x, v.y, v.z);
                    std::printf("\n");
                }
            }
            // The viewer's starting angles and zoom, but with outlines on.
            render_model(pixels, kW, kH, lod, 0.7f, 0.45f, 1.0f, true, kFlightPalette);
            for (size_t k = 0; k < pixels.size(); ++k) {
                // Pixels are 0xAARRGGBB and PPM wants red, green, blue: 0xFFD99922 is stored as D9
                // 99 22, and the alpha is dropped.
                file[header + 3 * k] = char(pixels[k] >> 16);
                file[header + 3 * k + 1] = char(pixels[k] >> 8);
                file[header + 3 * k + 2] = char(pixels[k]);
            }
            // Only the file name goes through line(), so a long folder is not cut. Models count
            // from 1 as in the listing and levels from 0: /model001_lod0.ppm.
            const std::string path = folder + line("/model%03zu_lod%zu.ppm", i + 1, l);
            std::string why;
            if (!amiga::write_file(path, file.data(), file.size(), why)) {
                // Flushed first so that the buffered listing comes out ahead of the error line.
                std::fflush(stdout);
                std::fprintf(stderr, "mesh-dump: cannot write %s: %s\n", path.c_str(), why.c_str());
                return false;
            }
            // Reached only after a successful write, so a failed picture is not counted while the
            // earlier ones are.
            ++pictures;
        }
    }
    std::fflush(stdout);
    return true;
}

}  // namespace mesh_viewer
