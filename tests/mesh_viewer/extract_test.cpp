// Model extraction from executables: the sample models, the scan of the template tables, merging,
// erroring levels, damaged files; and the export of every level.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "mesh_viewer/model.h"
#include "native/game.h"
#include "tests/fixtures/hunk_writer.h"
#include "tests/fixtures/model_image.h"

using namespace mesh_viewer;
using model_builder::selection;

namespace {

namespace g = native::game;

// A triangle model at `base` whose x corner tells it apart; returns its level-table address.
uint32_t triangle(fixtures::ModelImage& img, uint32_t base, int16_t x) {
    model_builder::Model m(base);
    // mesh and lod are offsets from base; addr() turns one into the absolute address that a type
    // entry holds.
    const uint32_t mesh = m.mesh({}, {{0, 0, 0}, {x, 0, 0}, {0, 50, 0}});
    // The position is taken before the chain is written, so that it marks the start of the level
    // table.
    const uint32_t lod = m.here();
    m.chain_end(selection(mesh));
    m.header_single_here();
    m.op(img.op(0x32FFA), {3, 0, 6, 12, 1}, true);
    img.put(m);
    return m.addr(lod);
}

}  // namespace

TEST(Extract, TheSampleModelsInTableOrderWithSharedGeometryMerged) {
    const std::vector<Model> models = load_models(fixtures::sample_models().hunk_exe());
    ASSERT_EQ(models.size(), 3u);
    // One model serves two types here. Negative numbers are scenario objects, and they come before
    // the ordinary types in the list.
    EXPECT_EQ(models[0].types, (std::vector<int32_t>{-1, 0}));
    EXPECT_EQ(models[0].fn, g::entry_31d64);  // the scenario entry's, found first
    EXPECT_EQ(models[0].base, 0x40000u);
    ASSERT_EQ(models[0].lods.size(), 1u);
    ASSERT_EQ(models[0].lods[0].prims.size(), 1u);
    EXPECT_EQ(models[0].lods[0].prims[0].points, (std::vector<Vec3>{{0, 0, 0}, {100, 0, 0}, {0, 100, 0}}));
    EXPECT_EQ(models[0].lods[0].prims[0].colour, 2);

    EXPECT_EQ(models[1].types, (std::vector<int32_t>{1}));
    ASSERT_EQ(models[1].lods.size(), 2u);
    EXPECT_EQ(models[1].lods[0].dist, 0);
    EXPECT_EQ(models[1].lods[1].dist, 500);
    EXPECT_EQ(models[1].lods[0].prims[0].points.size(), 4u);
    EXPECT_EQ(models[1].lods[1].prims[0].points.size(), 3u);
    // Both levels draw from one mesh, but each has its own op list: the near one draws a quad, the
    // one from distance 500 a triangle.
    EXPECT_EQ(models[1].lods[0].mesh, models[1].lods[1].mesh);
    EXPECT_NE(models[1].lods[0].ops, models[1].lods[1].ops);

    EXPECT_TRUE(models[2].ground);
    EXPECT_EQ(models[2].types, (std::vector<int32_t>{2}));
    ASSERT_EQ(models[2].lods.size(), 1u);
    EXPECT_EQ(models[2].lods[0].flags, 2);
    EXPECT_EQ(models[2].lods[0].prims[0].points[2], (Vec3{300, 0, 300}));
}

TEST(Extract, TheTypeScanSkipsLeadingEmptyEntriesAndStopsAtTheFirstGap) {
    fixtures::ModelImage img;
    // The x corners differ (10, 20, 30), so the three models cannot merge and each type list shows
    // which entries the scan reached.
    const uint32_t a = triangle(img, 0x40000, 10), b = triangle(img, 0x41000, 20), c = triangle(img, 0x42000, 30);
    // Types 0 and 1 stay empty: gaps before the first used entry do not end the scan.
    img.type(2, g::entry_31d64, 0x40000, a);
    img.type(3, g::entry_31d64, 0x41000, b);
    img.type(5, g::entry_31d64, 0x42000, c);  // behind the gap at 4
    // Reduces the models to their type lists, so that one comparison covers the number of models,
    // their order and the merging.
    auto types = [](const std::vector<Model>& models) {
        std::vector<std::vector<int32_t>> out;
        for (const Model& m : models) out.push_back(m.types);
        return out;
    };
    using T = std::vector<std::vector<int32_t>>;
    EXPECT_EQ(types(load_models(img.hunk_exe())), (T{{2}, {3}}));
    // A draw routine that is not a model routine ends the scan as well.
    img.type(4, 0x20100, 0, 0);
    EXPECT_EQ(types(load_models(img.hunk_exe())), (T{{2}, {3}}));
    // Identical geometry at the same mesh merges in type order; another draw routine does not matter.
    img.type(4, g::entry_31c9c, 0x41000, b);
    // Type 4 now uses the level table of type 3 and joins its model. It also closes the gap, so
    // the scan goes on to type 5, which was out of reach in both earlier checks.
    EXPECT_EQ(types(load_models(img.hunk_exe())), (T{{2}, {3, 4}, {5}}));
}

TEST(Extract, LevelsThatFailKeepTheirNoteOrAreDroppedBeforeAMesh) {
    fixtures::ModelImage img;
    // Type 0: its op list lies outside the model memory: the level keeps its mesh and the note.
    model_builder::Model m(0x40000);
    const uint32_t mesh = m.mesh({}, {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}});
    const uint32_t lod = m.here();
    m.chain_end(selection(mesh));
    // The op list pointer is the only bad part of this model; its mesh and level table are sound,
    // so the level is kept up to the point of failure.
    m.header_single_long(0x90000);
    img.put(m);
    img.type(0, g::entry_31d64, m.base(), m.addr(lod));
    // Type 1: its level table lies outside: no level, no model.
    img.type(1, g::entry_31d64, 0x40000, 0x80000);
    const std::vector<Model> models = load_models(img.hunk_exe());
    // Type 1 leaves no trace, not even a model without levels.
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].types, (std::vector<int32_t>{0}));
    ASSERT_EQ(models[0].lods.size(), 1u);
    // The mesh address was already known when the op list failed, so it is reported in full: base
    // plus the offset from the builder.
    EXPECT_EQ(models[0].lods[0].mesh, 0x40000u + mesh);
    EXPECT_TRUE(models[0].lods[0].prims.empty());
    EXPECT_EQ(models[0].lods[0].notes, (std::vector<std::string>{"access outside model memory"}));
}

TEST(Extract, FilesThatCannotBeLaidOutGiveNoModels) {
    // Exactly up to $6EF00 still lays out; one long more does not.
    fixtures::ModelImage fits = fixtures::sample_models();
    // Writing the byte at 0x6EEFF makes the image end at exactly 0x6EF00.
    fits.put8(0x6EEFF, 0);
    EXPECT_EQ(load_models(fits.hunk_exe()).size(), 3u);
    fixtures::ModelImage big = fixtures::sample_models();
    // 0x6EF03 is the last byte of the next long, so the image grows by just four bytes beyond the
    // limit.
    big.put8(0x6EF03, 0);
    EXPECT_TRUE(load_models(big.hunk_exe()).empty());

    const fixtures::ModelImage img = fixtures::sample_models();
    fixtures::HunkSpec code{fixtures::HunkSpec::code, {}};
    // The hunk holds the image from kImageStart on, so the relocation offsets below count from
    // there and not from address 0.
    code.bytes.assign(img.mem.begin() + fixtures::kImageStart, img.mem.end());
    fixtures::HunkSpec outside = code;
    // The size is rounded up to whole longs, as hunks are stored. With 10 bytes the hunk takes 12,
    // the offset is 10, and the four-byte relocation would end at 14.
    outside.relocs[0] = {uint32_t(((code.bytes.size() + 3) & ~size_t(3)) - 2)};  // the long reaches past the hunk
    EXPECT_TRUE(load_models(fixtures::hunk_file({outside})).empty());
    fixtures::HunkSpec missing = code;
    // The key is the number of the target hunk. This file has only hunk 0, so a relocation against
    // hunk 3 has no target.
    missing.relocs[3] = {0};
    EXPECT_TRUE(load_models(fixtures::hunk_file({missing})).empty());
    fixtures::HunkSpec fine = code;
    // The counterpart of the two cases above: a relocation inside the hunk and against an existing
    // hunk loads all three models, so it is the bad offset and the bad target that are refused.
    fine.relocs[0] = {0x100};
    EXPECT_EQ(load_models(fixtures::hunk_file({fine})).size(), 3u);
    EXPECT_TRUE(load_models({1, 2, 3}).empty());
    EXPECT_TRUE(load_models({}).empty());
}

namespace {

// Reads the whole file as bytes, without newline translation. A file that cannot be opened gives
// an empty string, so the comparisons below fail instead of throwing.
std::string read(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

TEST(Export, EveryLevelIsListedAndWrittenAsTheRasterisersPicture) {
    // The process id keeps test processes that run at the same time out of each other's folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vorn_mesh_dump_" + std::to_string(getpid()));
    // A folder left by an earlier process with the same id could hold old pictures that would hide
    // a missing export.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::vector<uint8_t> exe = fixtures::sample_models().hunk_exe();
    // A value inherited from the shell would add primitive lines and break the exact comparison of
    // the listing.
    unsetenv("VORN_MESH_PRIMS");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(dump_models(exe, dir.string()));
    const std::string out = testing::internal::GetCapturedStdout();
    // The verts column counts the vertices of the mesh, not the corners drawn: level 1 of model 2
    // shows 4 although its only polygon is a triangle.
    EXPECT_EQ(out,
              "model  1 type S1,0     fn $31d64 lod 0 dist     0 mesh $40000 flags 00 verts   3    1 polys   0 lines  "
              "0 points\n"
              "model  2 type 1        fn $31d64 lod 0 dist     0 mesh $41000 flags 00 verts   4    1 polys   0 lines  "
              "0 points\n"
              "model  2 type 1        fn $31d64 lod 1 dist   500 mesh $41000 flags 00 verts   4    1 polys   0 lines  "
              "0 points\n"
              "model  3 type 2        fn $32d64 lod 0 dist     0 mesh $42000 flags 02 verts   4    1 polys   0 lines  "
              "0 points\n");
    const std::vector<Model> models = load_models(exe);
    std::vector<uint32_t> px(480 * 360);
    // The same size, view values and palette as the export uses, so the file must match byte for
    // byte. File names count models from 1 and levels from 0: models[1].lods[1] is model002_lod1.
    render_model(px, 480, 360, models[1].lods[1], 0.7f, 0.45f, 1.0f, true, kFlightPalette);
    std::string want = "P6\n480 360\n255\n";
    // Pixels are 0xAARRGGBB. PPM has no alpha, so the top byte is dropped: 0xFF444477 becomes 44
    // 44 77.
    for (uint32_t p : px) want += {char(p >> 16), char(p >> 8), char(p)};
    EXPECT_EQ(read(dir / "model002_lod1.ppm"), want);
    // For the other levels only the size is checked: 15 header bytes plus 480 * 360 * 3 pixel
    // bytes, 518415 in all.
    for (const char* f : {"model001_lod0.ppm", "model002_lod0.ppm", "model003_lod0.ppm"})
        EXPECT_EQ(read(dir / f).size(), want.size()) << f;

    setenv("VORN_MESH_PRIMS", "", 1);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(dump_models(exe, dir.string()));
    const std::string prims = testing::internal::GetCapturedStdout();
    unsetenv("VORN_MESH_PRIMS");
    // With the variable set, the listing also shows primitives. This one is the triangle of the
    // first sample model, with colour 2 and its three corners.
    EXPECT_NE(prims.find("\n   P c 2 m15 x 0 (0,0,0) (100,0,0) (0,100,0)\n"), std::string::npos) << prims;

    // A folder that cannot be written, and an executable without models.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The parent folder is missing as well, and the export must report that instead of creating
    // the path.
    EXPECT_FALSE(dump_models(exe, (dir / "no" / "such").string()));
    // Ends the capture and drops the text; a capture left open would swallow the output that
    // follows.
    testing::internal::GetCapturedStdout();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot write"), std::string::npos);
    EXPECT_FALSE(dump_models({}, dir.string()));
    std::filesystem::remove_all(dir);
}
