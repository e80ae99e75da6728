// The real program on generated disks: the model dump of the synthetic model executable and of one
// whose model tables are damaged, and the model viewer opened and closed in a window.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "mesh_viewer/model.h"
#include "native/game.h"
#include "run_program.h"
#include "tests/fixtures/adf_writer.h"
#include "tests/fixtures/m68k_asm.h"
#include "tests/fixtures/model_image.h"
#include "x_harness.h"

namespace fs = std::filesystem;

namespace {

// Runs the real program on disk images built in a temporary folder and compares its output with
// models loaded and rendered inside the test. The dump tests share one path: disk() packs an
// executable into an image, dump() runs the program on it, and the test checks status, listing and
// picture files. The window test puts the same kind of disk in a child under a private X server,
// sends it keys and compares captured pixels with a frame rendered in-process.
class MeshProgram : public testing::Test {
protected:
    // Returns the path of the image. The path is the same on each call, so a second disk in one
    // test replaces the first.
    std::string disk(const std::vector<uint8_t>& exe) {
        fixtures::AdfWriter w(fixtures::AdfWriter::ffs_disk);
        w.add_file("Torvane Skylance", exe);
        const std::vector<uint8_t> image = w.build();
        const std::string path = tmp / "models.adf";
        testrun::write_file(path, std::string(image.begin(), image.end()));
        return path;
    }
    // The program runs in the temporary folder, so the relative name "out" becomes tmp/out, where
    // the tests look for pictures. HOME points there as well, which keeps the user's own settings
    // out of the run.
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
    // Compared as a whole, so spacing and order count too. Model 2 has two levels, at distances 0
    // and 500, which makes four lines for three models.
    EXPECT_EQ(r.out,
              "model  1 type S1,0     fn $31d64 lod 0 dist     0 mesh $40000 flags 00 verts   3    1 polys   0 lines  "
              "0 points\n"
              "model  2 type 1        fn $31d64 lod 0 dist     0 mesh $41000 flags 00 verts   4    1 polys   0 lines  "
              "0 points\n"
              "model  2 type 1        fn $31d64 lod 1 dist   500 mesh $41000 flags 00 verts   4    1 polys   0 lines  "
              "0 points\n"
              "model  3 type 2        fn $32d64 lod 0 dist     0 mesh $42000 flags 02 verts   4    1 polys   0 lines  "
              "0 points\n");
    const std::vector<mesh_viewer::Model> models = mesh_viewer::load_models(img.hunk_exe());
    const char* files[] = {"model001_lod0.ppm", "model002_lod0.ppm", "model002_lod1.ppm", "model003_lod0.ppm"};
    // Runs through the file names in the order of the listing: by model, then by level.
    int k = 0;
    std::vector<uint32_t> px(480 * 360);
    for (const mesh_viewer::Model& m : models)
        for (const mesh_viewer::Lod& l : m.lods) {
            // Uses the program's own renderer with fixed angles and zoom. This shows that the dump
            // picks the right level and view and writes it intact; it does not judge the rendering
            // itself.
            mesh_viewer::render_model(px, 480, 360, l, 0.7f, 0.45f, 1.0f, true, mesh_viewer::kFlightPalette);
            std::string want = "P6\n480 360\n255\n";
            // A binary PPM holds three bytes per pixel, red first, so the top byte of each pixel
            // is dropped.
            for (uint32_t p : px) want += {char(p >> 16), char(p >> 8), char(p)};
            EXPECT_TRUE(testrun::read_file(fs::path(tmp / "out") / files[k]) == want) << files[k];
            ++k;
        }
    // Without this, a loader that returned no models would pass with nothing compared.
    EXPECT_EQ(k, 4);
}

TEST_F(MeshProgram, PicturesGoThroughLinksAndAFailureSaysHowManyWereWritten) {
    const fixtures::ModelImage img = fixtures::sample_models();
    // The first picture's name links to a file elsewhere; the second lies where a folder is.
    fs::create_directories(tmp / "out/model002_lod0.ppm");
    fs::create_directories(tmp / "elsewhere");
    // Old contents that must be gone afterwards, to prove that the writing went through the link.
    testrun::write_file(tmp / "elsewhere/first.ppm", "old");
    fs::create_symlink(tmp / "elsewhere/first.ppm", tmp / "out/model001_lod0.ppm");
    const testrun::Result r = dump(img.hunk_exe());
    EXPECT_EQ(r.status, 1) << r.err;
    // The leading line break pins the message to the start of a line. One picture is counted
    // because the first was written before the second met the folder.
    EXPECT_NE(r.err.find("\nmesh-dump: cannot write out/model002_lod0.ppm: a folder\n"
                         "mesh-dump: only 1 picture written to out\n"),
              std::string::npos)
        << r.err;
    // The link must survive: replacing it with a plain file would leave the file elsewhere at
    // "old".
    EXPECT_TRUE(fs::is_symlink(tmp / "out/model001_lod0.ppm"));
    EXPECT_EQ(testrun::read_file(tmp / "elsewhere/first.ppm").substr(0, 15), "P6\n480 360\n255\n");
    // The header is 3 + 8 + 4 = 15 bytes and the pixels 480 * 360 * 3 = 518400, so a complete
    // picture has 518415 bytes.
    EXPECT_EQ(fs::file_size(tmp / "elsewhere/first.ppm"), 15u + 480 * 360 * 3);
    // The listing stops at the level whose picture failed.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
}

TEST_F(MeshProgram, ADiskWhoseModelTablesAreDamagedFails) {
    fixtures::ModelImage img = fixtures::sample_models();
    // Every template's level table points outside the model memory.
    for (uint32_t e : {native::game::scenario_object_table, native::game::object_type_table,
                       native::game::object_type_table + 20, native::game::object_type_table + 40})
        img.put32(e + 8, 0x00F00000);
    const testrun::Result r = dump(img.hunk_exe());
    // Damaged tables must end in an ordinary error status and a message, and no picture may be
    // left behind.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("mesh-dump: no models written to out"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(fs::path(tmp / "out") / "model001_lod0.ppm"));
}

namespace {

// The game's picture while the models wait: every chip-set DMA off, no bit planes, and the
// background colour written over and over.
constexpr uint32_t kGamePixel = 0xFF00FF;
// The colour register takes four bits per channel, so 0x0f0f is full red, no green and full blue,
// which reaches the window as kGamePixel. The endless loop keeps the program busy, so the picture
// stays the same until a key arrives.
const char* const kPaintLoop = R"(
        move.w  #0x7fff,0xdff096        | DMACON: all off
        move.w  #0x0200,0xdff100        | BPLCON0: colour, no planes
loop:   move.w  #0x0f0f,0xdff180        | COLOR00
        bra.s   loop
)";

}  // namespace

TEST_F(MeshProgram, F10OpensTheViewerOverTheGameAndEscapeBringsTheGameBack) {
    const std::string missing = testrun::XServer::missing_tools();
    if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (Debian: xvfb xdotool imagemagick)";
    if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as not installed (binutils-m68k-linux-gnu)";
    fixtures::ModelImage img = fixtures::sample_models();
    const std::vector<uint8_t> code = fixtures::assemble_flat(kPaintLoop, fixtures::kImageStart);
    // Puts the loop over the start of the program image, so the game runs it, while the model
    // tables further on stay for the viewer to read.
    for (size_t i = 0; i < code.size(); ++i) img.put8(fixtures::kImageStart + uint32_t(i), code[i]);
    const std::vector<uint8_t> exe = img.hunk_exe();

    // The viewer's first frame at the game's 320 x 200, without its text lines.
    constexpr int kW = 320, kH = 200;
    const std::vector<mesh_viewer::Model> models = mesh_viewer::load_models(exe);
    ASSERT_FALSE(models.empty());
    std::vector<uint32_t> want(kW * kH);
    mesh_viewer::ViewState start;
    // The two null pointers leave out the text lines, which is why the rows near the top and
    // bottom are not compared later.
    mesh_viewer::render_frame(want, kW, kH, models, start, nullptr, nullptr);
    // The corner pixel lies outside the model, so its colour stands for the background.
    const uint32_t background = want[0] & 0xFFFFFF;

    testrun::XServer x;
    ASSERT_FALSE(x.display().empty()) << x.server_errors();
    testrun::Launch s;
    s.program = VORN_PROGRAM;
    // The frame limit is only a backstop that lets the program end by itself if the keys never
    // reach it.
    s.args = {"--scale", "2", "--frames", "36000", disk(exe)};
    s.cwd = tmp.path();
    fs::create_directories(tmp / "home");
    s.env = {
        {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", tmp / "home"}, {"DISPLAY", x.display()}};
    s.timeout_s = 120;
    testrun::Child program(s);
    const std::string window = x.find_window("Corvane Skylance");
    ASSERT_FALSE(window.empty()) << program.err_so_far();

    // The 320 x 200 frame fills the 640 x 480 window: frame pixel (fx, fy) covers window columns
    // 2fx, 2fx + 1 and the rows round 2.4 fy + 1.2. Only pixels whose eight neighbours share their
    // colour are compared, away from the text lines at the top and the bottom.
    struct Spot {
        int x, y;
        uint32_t rgb;
    };
    std::vector<Spot> model_spots, background_spots;
    // Starts at 1 and stops one short of the edge, so the neighbour test never reads outside the
    // frame.
    for (int fy = 46; fy < kH - 42; ++fy)
        for (int fx = 1; fx < kW - 1; ++fx) {
            const uint32_t c = want[size_t(fy) * kW + size_t(fx)];
            bool flat = true;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) flat = flat && want[size_t(fy + dy) * kW + size_t(fx + dx)] == c;
            if (!flat) continue;
            // Takes the middle of the stretched pixel: frame pixel (10, 100) is looked up at
            // column 21 and row 241, from 100 * 2.4 + 1.2 = 241.2. The flat surroundings absorb
            // rounding and smoothing in the stretch.
            const Spot spot{2 * fx + 1, int(float(fy) * 2.4f + 1.2f), c & 0xFFFFFF};
            (spot.rgb == background ? background_spots : model_spots).push_back(spot);
        }
    // The comparisons below pass on an empty list, so there must be enough points for them to mean
    // something.
    ASSERT_GT(model_spots.size(), 100u);
    ASSERT_GT(background_spots.size(), 1000u);

    // Polls, because the window changes some time after the key is sent. On success img holds the
    // capture that passed, which the caller uses further.
    auto capture = [&](auto&& good, testrun::Image& img) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (x.capture(window, img) && img.w == 640 && img.h == 480 && good(img)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    };
    auto all_game = [](const testrun::Image& i) {
        // Samples a grid of every fifth column and seventh row, which is enough to tell the plain
        // game picture from the viewer.
        for (int y = 0; y < i.h; y += 7)
            for (int x = 0; x < i.w; x += 5)
                if (i.at(x, y) != kGamePixel) return false;
        return true;
    };
    auto shows = [](const std::vector<Spot>& spots) {
        // Captures the list by reference, so the list must outlive the returned test; both lists
        // last until the end of this function.
        return [&spots](const testrun::Image& i) {
            for (const Spot& p : spots)
                if (i.at(p.x, p.y) != p.rgb) return false;
            return true;
        };
    };
    testrun::Image before, viewer, after;
    ASSERT_TRUE(capture(all_game, before)) << "the game's picture never came\n" << program.err_so_far();

    // Keys go to the focused window, and the focus has to be set before the first one is sent.
    ASSERT_EQ(x.tool("xdotool", {"windowfocus", "--sync", window}).status, 0);
    ASSERT_EQ(x.tool("xdotool", {"key", "F10"}).status, 0);
    EXPECT_TRUE(capture(shows(model_spots), viewer)) << "the model is not where it must be";
    // Checks the capture that already showed the model, so both lists are matched against one and
    // the same picture.
    EXPECT_TRUE(shows(background_spots)(viewer)) << "the viewer's background is not round the model";

    ASSERT_EQ(x.tool("xdotool", {"key", "Escape"}).status, 0);
    // Compares every pixel with the capture taken before F10, so anything left over from the
    // viewer would show.
    EXPECT_TRUE(capture([&](const testrun::Image& i) { return i.rgb == before.rgb; }, after))
        << "the game's picture did not return";

    ASSERT_EQ(x.tool("xdotool", {"key", "alt+F4"}).status, 0);
    // Waits for the child to end after the close key; a clean exit shows that the viewer left the
    // program able to shut down normally.
    const testrun::Result r = program.wait(20);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.err;
}
