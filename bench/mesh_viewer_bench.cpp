// The mesh viewer's two costs: a viewer frame (it runs 60 a second; with and without outlines and
// text) and the model extraction when the viewer opens or the dump starts.
#include <benchmark/benchmark.h>

#include <cmath>

#include "host/font6x10.h"
#include "mesh_viewer/model.h"
#include "native/game.h"
#include "tests/fixtures/model_image.h"

namespace {

// A closed band of 250 quads around a sphere-like shape, each quad as two triangles.
mesh_viewer::Lod big_level() {
    mesh_viewer::Lod lod;
    constexpr int kAround = 25, kRows = 10;
    // The half step and the divisor kRows + 1 keep v strictly between 0 and pi for j = 0 to 10, so
    // no end ring shrinks to a point: j = 0 gives sin(v) of about 0.142, a ring of radius 142.
    auto at = [](int i, int j) {
        const double u = 2 * 3.14159265358979 * i / kAround, v = 3.14159265358979 * (j + 0.5) / (kRows + 1);
        return mesh_viewer::Vec3{int32_t(1000 * std::cos(u) * std::sin(v)), int32_t(1000 * std::cos(v)),
                                 int32_t(1000 * std::sin(u) * std::sin(v))};
    };
    // Row j joins ring j to ring j + 1, so ten rows use eleven rings. At i = 24 the index i + 1 is
    // 25, a full turn, which closes the band.
    for (int j = 0; j < kRows; ++j)
        for (int i = 0; i < kAround; ++i)
            for (int half = 0; half < 2; ++half) {
                mesh_viewer::Prim p;
                p.kind = mesh_viewer::Prim::Kind::Polygon;
                p.colour = uint8_t((i + j) & 15);
                p.mask = half ? 15 : 3;
                p.points = half ? std::vector<mesh_viewer::Vec3>{at(i, j), at(i + 1, j), at(i + 1, j + 1)}
                                : std::vector<mesh_viewer::Vec3>{at(i, j), at(i + 1, j + 1), at(i, j + 1)};
                lod.prims.push_back(p);
            }
    return lod;
}

// Has font_text's signature but draws nothing, so a frame can be timed without the cost of glyphs.
void text(std::vector<uint32_t>&, int, int, int, int, const std::string&, int, uint32_t) {}
// The viewer window's own text lines.
void font_text(std::vector<uint32_t>& px, int w, int h, int x, int y, const std::string& s, int scale, uint32_t c) {
    font6x10::draw_text(px.data(), w, h, x, y, s, scale, c);
}

void BM_ViewerFrame(benchmark::State& state) {
    std::vector<mesh_viewer::Model> models(1);
    models[0].types = {1};
    models[0].lods = {big_level()};
    std::vector<uint32_t> px(1280 * 720);
    mesh_viewer::ViewState vs;
    vs.outline = state.range(0) != 0;
    const mesh_viewer::TextFn fn = state.range(1) != 0 ? font_text : text;
    for (auto _ : state) {
        mesh_viewer::render_frame(px, 1280, 720, models, vs, nullptr, fn);
        vs.yaw += 0.01f;
        benchmark::DoNotOptimize(px.data());
    }
    // Counts triangles, so this reads 500 for the 250 quads.
    state.counters["polygons"] = double(models[0].lods[0].prims.size());
}
// (outline, text lines drawn in the viewer's font)
BENCHMARK(BM_ViewerFrame)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Unit(benchmark::kMillisecond);

// 176 objects (16 scenario objects and 160 types), each of four levels, every level a small mesh.
std::vector<uint8_t> many_models() {
    fixtures::ModelImage img;
    const uint16_t polygon = img.op(native::game::op_32ffa);
    for (int obj = 0; obj < 176; ++obj) {
        model_builder::Model m(0x40000 + 0x200 * uint32_t(obj));
        uint32_t mesh[4];
        for (int l = 0; l < 4; ++l) {
            // Steps of 10 per object and 1 per level give all 704 meshes different sizes, from 100
            // to 1853.
            const int16_t s = int16_t(100 + 10 * obj + l);
            mesh[l] = m.mesh({}, {{0, 0, 0}, {s, 0, 0}, {0, s, 0}, {s, s, 0}});
        }
        const uint32_t lod = m.here();
        uint32_t headers[3];
        for (int l = 0; l < 3; ++l) {
            headers[l] = m.chain_short(uint16_t(1000 * (l + 1)), model_builder::selection(mesh[l]), 0);
        }
        m.chain_end(model_builder::selection(mesh[3]));
        const uint32_t last_header = m.here();
        m.w(0);
        const uint32_t list = m.here();
        // The operands after the count are byte offsets of vertices, six bytes apart: 0, 6, 18, 12
        // visits vertices 0, 1, 3, 2, which walks round the square. In storage order the outline
        // would cross itself.
        m.op(polygon, {4, 0, 6, 18, 12, uint16_t(obj & 15)}, true);
        // All four levels point at this one list; only their meshes differ. The OR keeps the
        // offset whole as long as it stays below 0x2000.
        for (int l = 0; l < 3; ++l) m.set_w(headers[l] + 4, uint16_t(0xA000 | list));
        m.set_w(last_header, uint16_t(0xA000 | list));
        img.put(m);
        // The first 16 objects fill the scenario slots; the rest become types 0 to 159.
        if (obj < 16) img.scenario(obj, native::game::entry_31d64, m.base(), m.addr(lod));
        else img.type(obj - 16, native::game::entry_31d64, m.base(), m.addr(lod));
    }
    return img.hunk_exe();
}

// The image is built once outside the loop, so the time covers load_models, the level count and
// the release of the result.
void BM_LoadModels(benchmark::State& state) {
    const std::vector<uint8_t> exe = many_models();
    size_t models = 0, levels = 0;
    for (auto _ : state) {
        const std::vector<mesh_viewer::Model> m = mesh_viewer::load_models(exe);
        models = m.size();
        levels = 0;
        for (const auto& x : m) levels += x.lods.size();
    }
    state.counters["models"] = double(models);
    state.counters["levels"] = double(levels);
}
BENCHMARK(BM_LoadModels)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
