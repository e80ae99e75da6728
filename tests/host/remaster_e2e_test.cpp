// The real program on generated game disks: the map dump of a disk whose one hunk lays synthetic
// world tables and water polygons at the game's addresses (also the world dump, both onto links,
// pipes and devices), the OpenGL renderer's start-up through SDL's offscreen video driver (an
// OpenGL context over EGL, no window system), and a game that never waits at any speed asked for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/ppm.h"
#include "native/game.h"
#include "run_program.h"
#include "tests/fixtures/adf_writer.h"
#include "tests/fixtures/hunk_writer.h"
#include "tests/fixtures/terrain_image.h"

namespace fs = std::filesystem;
namespace g = native::game;
using testrun::Launch;
using testrun::Result;
using testrun::TempDir;

namespace {

// The boot lays the one hunk out after its 8-byte segment header.
constexpr uint32_t kHunkStart = g::load_base + 8;
constexpr uint32_t kImageEnd = 0x60000;

void put16(std::vector<uint8_t>& mem, uint32_t a, uint16_t w) {
    mem[a] = uint8_t(w >> 8);
    mem[a + 1] = uint8_t(w);
}
void put32(std::vector<uint8_t>& mem, uint32_t a, uint32_t v) {
    put16(mem, a, uint16_t(v >> 16));
    put16(mem, a + 2, uint16_t(v));
}

// Game memory with a world of one near object and one water square (fine cell row 2, column 3,
// point words 1024..3072).
std::vector<uint8_t> game_memory() {
    fixtures::TerrainImage water;
    water.fine_cell(
        2, 3, fixtures::WaterList().level(4).poly({{1024, 1024}, {3072, 1024}, {3072, 3072}, {1024, 3072}}).end());
    std::vector<uint8_t> mem = water.flat();
    mem.resize(kImageEnd, 0);
    // Object maps: an empty row points at an $FFFF word.
    constexpr uint32_t kEmptyRow = g::map_row_area, kNearRow2 = 0x57CD0, kObjects = 0x57CE0;
    put16(mem, kEmptyRow, 0xFFFF);
    for (uint32_t base : {g::far_map_a, g::far_map_b, g::near_map})
        for (uint32_t z = 0; z < 128; ++z) put16(mem, base + 2 * z, uint16_t(kEmptyRow - base));
    put16(mem, g::near_map + 2 * 2, uint16_t(kNearRow2 - g::near_map));
    put16(mem, kNearRow2, 2);  // one cell: x 1, its object list
    put16(mem, kNearRow2 + 2, 1);
    put32(mem, kNearRow2 + 4, kObjects);
    // Subcell 15, type 20, offsets (100, 200): X 16484, Z 32968 map units.
    const uint8_t entry[] = {0x0F, 0x14, 0x00, 0x64, 0x00, 0xC8, 0xFF};
    for (size_t i = 0; i < sizeof entry; ++i) mem[kObjects + i] = entry[i];
    // Script tables: every script empty.
    const uint32_t tables[3] = {g::script_table_0, g::script_table_1, g::script_table_2};
    const int counts[3] = {4, 32, 64};
    for (int t = 0; t < 3; ++t) {
        for (int e = 0; e < counts[t]; ++e) put16(mem, tables[t] + 2 * uint32_t(e), uint16_t(2 * counts[t]));
        mem[tables[t] + 2 * uint32_t(counts[t])] = 0xFF;
    }
    // No zones.
    put32(mem, g::zone_table, 0xFFFF0000);
    return mem;
}

std::vector<uint8_t> map_exe() {
    const std::vector<uint8_t> mem = game_memory();
    fixtures::HunkSpec code{fixtures::HunkSpec::code, std::vector<uint8_t>(mem.begin() + kHunkStart, mem.end())};
    return fixtures::hunk_file({code});
}

// A program that only spins (bra.s to itself); the loader's delay trap at 0x8DA stays inside it.
std::vector<uint8_t> spin_exe() {
    std::vector<uint8_t> bytes(0x900, 0);
    bytes[0] = 0x60;
    bytes[1] = 0xFE;
    return fixtures::hunk_file({fixtures::HunkSpec{fixtures::HunkSpec::code, bytes}});
}

// The expected map: land, grid, the square (level 4) and the object's 3 x 3 dot at (8, 16).
std::vector<uint32_t> golden_map() {
    constexpr int n = 1024;
    std::vector<uint32_t> img(size_t(n) * n, 0x115511);
    for (int y = 64 + 8; y < 64 + 24; ++y)
        for (int x = 96 + 8; x < 96 + 24; ++x) img[size_t(y) * n + size_t(x)] = 0x3080C0;
    for (int k = 0; k < 32; ++k)
        for (int i = 0; i < n; ++i) {
            img[size_t(i) * n + size_t(32 * k)] ^= 0x101010;
            img[size_t(32 * k) * n + size_t(i)] ^= 0x101010;
        }
    for (int y = 15; y <= 17; ++y)
        for (int x = 7; x <= 9; ++x) img[size_t(y) * n + size_t(x)] = 0xFFFF60;
    return img;
}

class RemasterProgram : public testing::Test {
protected:
    std::string disk(const std::string& name, const std::vector<uint8_t>& exe) {
        fixtures::AdfWriter w(fixtures::AdfWriter::ffs_disk);
        w.add_file("Torvane Skylance", exe);
        const std::vector<uint8_t> image = w.build();
        const std::string path = tmp / name;
        testrun::write_file(path, std::string(image.begin(), image.end()));
        return path;
    }
    Launch launch(const std::string& adf, std::vector<std::string> args, const char* video = "dummy",
                  bool gles = false) {
        Launch s;
        s.program = VORN_PROGRAM;
        s.args = std::move(args);
        s.args.push_back(adf);
        s.cwd = tmp.path();
        fs::create_directories(tmp / "home");
        s.env = {{"SDL_VIDEODRIVER", video}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", tmp / "home"}};
        if (gles) s.env.emplace("VORN_GLES", "1");
        else s.env.emplace("VORN_GLES", std::nullopt);
        s.timeout_s = 120;
        return s;
    }
    TempDir tmp{"remaster-e2e"};
};

}  // namespace

TEST_F(RemasterProgram, MapDumpWritesTheMapOfTheBootedGame) {
    const std::string adf = disk("map.adf", map_exe());
    const Result r = testrun::run(launch(adf, {"--map-dump", "map.ppm"}));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint32_t> g = golden_map();
    const std::vector<uint8_t> want = host::ppm_bytes(g.data(), 1024, 1024);
    const std::string got = testrun::read_file(tmp / "map.ppm");
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == std::string(want.begin(), want.end())) << "the map differs from the golden picture";
}

TEST_F(RemasterProgram, MapDumpToAnUnwritablePathFails) {
    const std::string adf = disk("map.adf", map_exe());
    const std::string file = tmp / "no/such/folder/map.ppm";
    const Result r = testrun::run(launch(adf, {"--map-dump", file}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("map: cannot write " + file + ": No such file or directory\n"), std::string::npos) << r.err;
}

TEST_F(RemasterProgram, DumpsGoThroughLinksIntoPipesAndLeaveDevicesInPlace) {
    const std::string adf = disk("map.adf", map_exe());
    fs::create_directories(tmp / "elsewhere");
    for (const std::string dump : {"world", "map"}) {
        SCOPED_TRACE(dump);
        const std::string option = "--" + dump + "-dump";
        // A regular file: what every other target must receive.
        Result r = testrun::run(launch(adf, {option, tmp / (dump + ".plain")}));
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string want = testrun::read_file(tmp / (dump + ".plain"));
        ASSERT_GT(want.size(), 1000u);

        // A link into another folder: its target is written, the link stays a link.
        const std::string link = tmp / (dump + ".link"), target = tmp / ("elsewhere/" + dump);
        testrun::write_file(target, "old");
        fs::create_symlink(target, link);
        r = testrun::run(launch(adf, {option, link}));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_TRUE(testrun::read_file(target) == want);

        // A pipe with a reader gets the bytes and stays a pipe.
        const std::string fifo = tmp / (dump + ".fifo");
        {
            testrun::FifoReader reader(fifo);
            testrun::Child program(launch(adf, {option, fifo}));
            const std::string got = reader.wait();
            r = program.wait(120);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(got == want) << got.size() << " bytes of " << want.size();
        }
        EXPECT_TRUE(fs::is_fifo(fifo));

        // A device that takes no byte: the failure is reported and the device is not replaced.
        const std::string device = testrun::full_device(tmp.path());
        r = testrun::run(launch(adf, {option, device}));
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(dump + ": cannot write " + device + ": No space left on device\n"), std::string::npos)
            << r.err;
        EXPECT_TRUE(fs::is_character_file(device));
    }
}

TEST_F(RemasterProgram, MapDumpOfAGameWithoutItsWorldTablesSaysWhy) {
    const Result r = testrun::run(launch(disk("spin.adf", spin_exe()), {"--map-dump", "map.ppm"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("map: near: row 0 has offset <= 0\n"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(tmp / "map.ppm"));
}

TEST_F(RemasterProgram, TheOpenGLRendererStartsOnTheOffscreenDriver) {
    const std::string adf = disk("spin.adf", spin_exe());
    for (bool es : {false, true}) {
        const Result r = testrun::run(launch(adf, {"--gl", "2", "--frames", "30"}, "offscreen", es));
        if (r.err.find("gl: not available") != std::string::npos && !std::getenv("CI"))
            GTEST_SKIP() << "no OpenGL context through SDL's offscreen driver: " << r.err;
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("gl: not available"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(", 0 water triangles\n"), std::string::npos) << (es ? "ES: " : "") << r.err;
        if (es) {
            EXPECT_NE(r.err.find("gl: OpenGL ES"), std::string::npos) << r.err;
        }
    }
}

TEST_F(RemasterProgram, ASpeedPastWhatTheFrontEndCanUseIsClampedAndSaysSo) {
    // The game only spins: every raster line runs its whole cycle budget. Unclamped, 1e6 would make
    // a line of 455 million cycles and five frames would take hours.
    const std::string adf = disk("spin.adf", spin_exe());
    for (const char* speed : {"1000000", "inf"}) {
        SCOPED_TRACE(speed);
        Launch s = launch(adf, {"--speed", speed, "--frames", "5"});
        s.timeout_s = 60;
        const Result r = testrun::run(s);
        ASSERT_FALSE(r.timed_out) << r.err;
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string line = std::string("vorn: --speed ") + (speed[0] == 'i' ? "inf" : "1e+06") +
                                 " is more than the front end can use; running at 100\n";
        EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    }
}
