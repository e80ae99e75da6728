// The real program's model dump on generated disks: the synthetic model executable, and one whose
// model tables are damaged.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mesh_viewer/model.h"
#include "run_program.h"
#include "tests/fixtures/adf_writer.h"
#include "tests/fixtures/model_image.h"

namespace fs = std::filesystem;

namespace {

class MeshProgram : public testing::Test {
protected:
    std::string disk(const std::vector<uint8_t>& exe) {
        fixtures::AdfWriter w(fixtures::AdfWriter::ffs_disk);
        w.add_file("Torvane Skylance", exe);
        const std::vector<uint8_t> image = w.build();
        const std::string path = tmp / "models.adf";
        testrun::write_file(path, std::string(image.begin(), image.end()));
        return path;
    }
    testrun::Result dump(const std::vector<uint8_t>& exe) {
        testrun::Launch s;
        s.program = VORN_PROGRAM;
        s.args = {"--mesh-dump", "out", disk(exe)};
        s.cwd = tmp.path();
        fs::create_directories(tmp / "home");
        s.env = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", tmp / "home"}};
        s.timeout_s = 120;
        return testrun::run(s);
    }
    testrun::TempDir tmp{"mesh-e2e"};
};

}  // namespace

TEST_F(MeshProgram, TheDumpListsEveryLevelAndWritesItsPicture) {
    const fixtures::ModelImage img = fixtures::sample_models();
    const testrun::Result r = dump(img.hunk_exe());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "model  1 type S1,0     fn $31d64 lod 0 dist     0 mesh $40000 flags 00 verts   3    1 polys   0 lines  0 points\n"
              "model  2 type 1        fn $31d64 lod 0 dist     0 mesh $41000 flags 00 verts   4    1 polys   0 lines  0 points\n"
              "model  2 type 1        fn $31d64 lod 1 dist   500 mesh $41000 flags 00 verts   4    1 polys   0 lines  0 points\n"
              "model  3 type 2        fn $32d64 lod 0 dist     0 mesh $42000 flags 02 verts   4    1 polys   0 lines  0 points\n");
    const std::vector<mesh_viewer::Model> models = mesh_viewer::load_models(img.hunk_exe());
    const char* files[] = {"model001_lod0.ppm", "model002_lod0.ppm", "model002_lod1.ppm", "model003_lod0.ppm"};
    int k = 0;
    std::vector<uint32_t> px(480 * 360);
    for (const mesh_viewer::Model& m : models)
        for (const mesh_viewer::Lod& l : m.lods) {
            mesh_viewer::render_model(px, 480, 360, l, 0.7f, 0.45f, 1.0f, true, mesh_viewer::kFlightPalette);
            std::string want = "P6\n480 360\n255\n";
            for (uint32_t p : px) want += {char(p >> 16), char(p >> 8), char(p)};
            EXPECT_TRUE(testrun::read_file(fs::path(tmp / "out") / files[k]) == want) << files[k];
            ++k;
        }
    EXPECT_EQ(k, 4);
}

TEST_F(MeshProgram, ADiskWhoseModelTablesAreDamagedFails) {
    fixtures::ModelImage img = fixtures::sample_models();
    // Every template's level table points outside the model memory.
    for (uint32_t e : {fixtures::ModelImage::kScenarioTable, fixtures::ModelImage::kTypeTable,
                       fixtures::ModelImage::kTypeTable + 20, fixtures::ModelImage::kTypeTable + 40})
        img.put32(e + 8, 0x00F00000);
    const testrun::Result r = dump(img.hunk_exe());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("mesh-dump: no models written to out"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(fs::path(tmp / "out") / "model001_lod0.ppm"));
}
