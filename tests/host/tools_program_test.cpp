// Scripted runs of the program on the stand-in machine with SDL's dummy drivers: keys and
// screenshots by frame, the debug-menu picture of VORN_MENU_SHOT against a golden image, and
// scripts that cannot be used.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "fake_machine.h"
#include "host/ppm.h"
#include "host/script.h"
#include "run_program.h"

namespace fs = std::filesystem;
using testrun::Launch;
using testrun::Result;
using testrun::TempDir;

namespace {

class ScriptedProgram : public ::testing::Test {
protected:
    ScriptedProgram() {
        fs::create_directories(tmp / "home");
        testrun::write_file(tmp / "game.adf", "stand-in disk");
    }
    // The script always goes to script.txt in the temporary folder, so a second call in the same
    // test replaces the first one. AScriptThatCannotBeUsedFailsTheRun relies on that fixed path in
    // its expected messages.
    Result run(const std::string& script, std::map<std::string, std::optional<std::string>> env = {}) {
        // clang-format off
        testrun::write_file(tmp / "script.txt", script);
        Launch s;
        s.program = VORN_FAKE_PROGRAM;
        // The scripts meant to succeed quit by frame 11, far below the 600 passed here.
        s.args = {"--frames", "600", "--script", tmp / "script.txt", tmp / "game.adf"};
        s.cwd = tmp.path();
        s.env = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", tmp / "home"},
                 {"XDG_DATA_HOME", std::nullopt}, {"VORN_MENU_SHOT", std::nullopt}};
        // Applied after the defaults so that a test's value wins, as when VORN_MENU_SHOT replaces
        // the empty entry above.
        for (auto& [k, v] : env) s.env[k] = v;
        return testrun::run(s);
        // clang-format on
    }
    // Encodes the expected pixels as a complete PPM file, so the comparisons cover the header as
    // well as the picture, byte for byte.
    static std::string ppm(const std::vector<uint32_t>& px, int w, int h) {
        const std::vector<uint8_t> b = host::ppm_bytes(px.data(), w, h);
        return std::string(b.begin(), b.end());
    }

    TempDir tmp{"scripted"};
};

}  // namespace

TEST_F(ScriptedProgram, KeysAndScreenshotsByFrame) {
    // clang-format off
    // Every key press inverts the stand-in's picture from its next frame on.
    const Result r = run("# invert, capture, invert back, capture with the overlay\n"
                         "3 key a\n"
                         "+2 shot " + tmp / "s1.ppm" + "\n"
                         "+2 key b\n"
                         "+1 shot " + tmp / "s2.ppm" + "\n"
                         "+1 stats on\n"
                         "+1 shot " + tmp / "s3.ppm" + "\n"
                         "+1 quit\n");
    // A frame with a plus counts from the previous command: key a at 3, s1 at 5, key b at 7, s2 at
    // 8, stats on at 9, s3 at 10 and quit at 11. One key press lies before s1 and two before s2,
    // hence inverted and then normal bars.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testrun::read_file(tmp / "s1.ppm"), ppm(fake::bars(true), 320, 200));
    EXPECT_EQ(testrun::read_file(tmp / "s2.ppm"), ppm(fake::bars(false), 320, 200));
    EXPECT_EQ(testrun::read_file(tmp / "s3.ppm"), ppm(fake::bars(false), 320, 200));
    // Outside a flight the overlay has no lines: the composite is the picture at 960x720.
    const std::vector<uint32_t> bars = fake::bars(false);
    // An all-zero overlay stands for one without lines, which leaves just the enlarged picture.
    const std::vector<uint32_t> comp =
        host::composite(bars.data(), 320, 200, std::vector<uint32_t>(size_t(host::kOverlayW) * host::kOverlayH, 0));
    EXPECT_EQ(testrun::read_file(tmp / "s3.ppm.stats.ppm"), ppm(comp, host::kOverlayW, host::kOverlayH));
    // The second file belongs to shots taken with the overlay on, and s1 was taken before "stats
    // on".
    EXPECT_FALSE(fs::exists(tmp / "s1.ppm.stats.ppm"));
    // clang-format on
}

TEST_F(ScriptedProgram, MenuPictureMatchesTheGoldenImage) {
    const std::string file = tmp / "menu.ppm";
    const Result r = run("5 menu\n6 quit\n", {{"VORN_MENU_SHOT", file}});
    // Asserted before the golden image may be rewritten, so a failed run cannot replace it.
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string got = testrun::read_file(file);
    const std::string golden = std::string(VORN_SOURCE_DIR) + "/tests/host/golden/menu-bars-320x200.ppm";
    // Only the variable's presence counts; any value, even 0, rewrites the image in the source
    // tree and skips the comparison.
    if (std::getenv("VORN_UPDATE_GOLDEN")) {
        testrun::write_file(golden, got);
        GTEST_SKIP() << "golden image rewritten: " << golden;
    }
    const std::string want = testrun::read_file(golden);
    // Without this, an empty golden image would match an empty picture and the test would pass.
    ASSERT_FALSE(want.empty()) << "missing " << golden;
    // Compared as a plain bool because EXPECT_EQ would print both binary images on a mismatch.
    EXPECT_TRUE(got == want) << "the menu picture differs from " << golden << " (kept in " << file
                             << "; VORN_UPDATE_GOLDEN=1 rewrites the golden image after a deliberate change)";
}

TEST_F(ScriptedProgram, AMenuPictureThatCannotBeWrittenFailsTheRun) {
    // The parent folders are never created, so opening the file has to fail even though the script
    // itself is valid.
    const std::string file = tmp / "no/such/folder/menu.ppm";
    const Result r = run("5 menu\n6 quit\n", {{"VORN_MENU_SHOT", file}});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("cannot create " + file), std::string::npos) << r.err;
}

TEST_F(ScriptedProgram, AScriptThatCannotBeUsedFailsTheRun) {
    const std::string script = tmp / "script.txt";
    struct Case {
        const char* text;
        std::string message;
    };
    const Case cases[] = {
        {"10 key a\n20 kye b\n", "vorn: script " + script + ":2: unknown command \"kye\""},
        {"10 savestate ../../elsewhere\n", "vorn: script " + script + ":1: the state slot"},
        {" # indented note\n", "vorn: script " + script + ":1: the frame field \"#\""},
    };
    for (const Case& c : cases) {
        const Result r = run(c.text);
        EXPECT_EQ(r.status, 1) << c.text << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST_F(ScriptedProgram, AScriptThatIsNoFileOrTooLargeIsRefusedUnread) {
    // A FIFO nobody writes, a link to an endless device, and a file far over the bound (sparse):
    // each ends the start at once with one line, before any window opens or a frame runs.
    ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", tmp / "zero");
    testrun::write_file(tmp / "huge.txt", "10 quit\n");
    // The cast keeps the shift out of int, where 3 << 30 would overflow. The file still begins
    // with a valid command, so its size must be the reason for the refusal.
    fs::resize_file(tmp / "huge.txt", uintmax_t(3) << 30);
    const std::pair<std::string, std::string> cases[] = {
        {tmp / "fifo", "not a regular file"},
        {tmp / "zero", "not a regular file"},
        {tmp / "huge.txt", "larger than " + std::to_string(kMaxScriptBytes) + " bytes"},
    };
    // Launched directly because run() would pass its own script.txt instead of these paths.
    for (const auto& [script, why] : cases) {
        Launch s;
        s.program = VORN_FAKE_PROGRAM;
        s.args = {"--frames", "600", "--script", script, tmp / "game.adf"};
        s.cwd = tmp.path();
        s.env = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", tmp / "home"}};
        // Opening a FIFO without a writer normally blocks, and /dev/zero never reaches an end; the
        // limit turns such a hang into a failure of the timed_out check.
        s.timeout_s = 20;
        const Result r = testrun::run(s);
        EXPECT_FALSE(r.timed_out) << script;
        EXPECT_EQ(r.status, 1) << r.err;
        const std::string line = "vorn: cannot read the script file " + script + ": " + why + "\n";
        EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
        // The first and last occurrence coincide only when the message appears once; the check
        // before it already rules out that it is absent.
        EXPECT_EQ(r.err.find("cannot read"), r.err.rfind("cannot read")) << r.err;
    }
}
