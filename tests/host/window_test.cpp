// A real window: the program (on the stand-in machine) under an X server of the test's own, found
// with xdotool, sent keys, and captured with ImageMagick's import.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "fake_machine.h"
#include "run_program.h"
#include "x_harness.h"

namespace fs = std::filesystem;
using testrun::Child;
using testrun::Launch;
using testrun::Result;
using testrun::TempDir;

namespace {

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = testrun::XServer::missing_tools();
        if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (Debian: xvfb xdotool imagemagick)";
        x = std::make_unique<testrun::XServer>();
        ASSERT_FALSE(x->display().empty()) << "Xvfb did not start: " << x->server_errors();
    }

    // Polls captures until the bars (inverted or not) fill the window.
    bool shows_bars(const std::string& window, bool inverted, testrun::Image& img) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (x->capture(window, img) && img.w == 640 && img.h == 480) {
                bool all = true;
                for (int bar = 0; bar < 8 && all; ++bar)
                    for (int y : {20, 240, 460})
                        all = all && img.at(bar * 80 + 40, y) == (fake::kBarColours[bar] ^ (inverted ? 0xFFFFFFu : 0));
                if (all) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // The stand-in program on its disk in a window of the test's X server, with extra arguments.
    Launch stand_in(std::vector<std::string> args) {
        testrun::write_file(tmp / "game.adf", "stand-in disk");
        fs::create_directories(tmp / "home");
        Launch s;
        s.program = VORN_FAKE_PROGRAM;
        s.args = std::move(args);
        s.args.push_back(tmp / "game.adf");
        s.env = {{"DISPLAY", x->display()},
                 {"SDL_AUDIODRIVER", "dummy"},
                 {"SDL_VIDEODRIVER", "x11"},
                 {"HOME", tmp / "home"}};
        return s;
    }

    std::unique_ptr<testrun::XServer> x;
    TempDir tmp{"window"};
};

uint32_t le32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

}  // namespace

TEST_F(WindowTest, ShowsThePictureTakesKeysAndQuitsWithAltF4) {
    Child program(stand_in({"--scale", "2", "--frames", "3600", "--wav", tmp / "rec.wav"}));

    const std::string window = x->find_window("Corvane Skylance");
    ASSERT_FALSE(window.empty()) << "window not found: " << program.err_so_far();

    testrun::Image img;
    ASSERT_TRUE(shows_bars(window, false, img)) << "window " << img.w << "x" << img.h << " without the bars";

    // Any key the stand-in machine receives inverts its picture.
    ASSERT_EQ(x->tool("xdotool", {"windowfocus", "--sync", window}).status, 0);
    ASSERT_EQ(x->tool("xdotool", {"key", "--clearmodifiers", "a"}).status, 0);
    EXPECT_TRUE(shows_bars(window, true, img)) << "the key press did not reach the machine";

    ASSERT_EQ(x->tool("xdotool", {"key", "alt+F4"}).status, 0);
    const Result r = program.wait(20);
    ASSERT_FALSE(r.timed_out) << "Alt+F4 did not end the run";
    EXPECT_EQ(r.status, 0) << r.err;

    // The recording of a run ended by a quit is complete.
    const std::string wav = testrun::read_file(tmp / "rec.wav");
    ASSERT_GE(wav.size(), 44u);
    const uint32_t data = le32(wav, 40);
    EXPECT_EQ(wav.size(), 44u + data);
    EXPECT_EQ(le32(wav, 4), data + 36);
    EXPECT_GT(data, 0u);
    EXPECT_EQ(data % 3200, 0u) << "whole frames of sound";
}

TEST_F(WindowTest, ABrokenOpenGLDriverNeverEndsTheProgram) {
    // Two ways a driver breaks: none can be loaded at all, or the one loaded cannot start.
    const std::pair<const char*, const char*> drivers[] = {{"LIBGL_DRIVERS_PATH", "/nonexistent"},
                                                           {"GALLIUM_DRIVER", "bogus"}};
    for (const auto& [var, value] : drivers) {
        for (bool gl : {false, true}) {
            SCOPED_TRACE(std::string(var) + "=" + value + (gl ? " --gl 2" : ""));
            std::vector<std::string> args = {"--scale", "2", "--frames", "3600"};
            if (gl) args.insert(args.end(), {"--gl", "2"});
            Launch s = stand_in(args);
            s.env[var] = value;
            Child program(s);
            const std::string window = x->find_window("Corvane Skylance");
            ASSERT_FALSE(window.empty()) << "window not found: " << program.err_so_far();
            testrun::Image img;
            EXPECT_TRUE(shows_bars(window, false, img)) << "window " << img.w << "x" << img.h << " without the bars";
            ASSERT_EQ(x->tool("xdotool", {"windowfocus", "--sync", window}).status, 0);
            ASSERT_EQ(x->tool("xdotool", {"key", "alt+F4"}).status, 0);
            const Result r = program.wait(20);
            ASSERT_FALSE(r.timed_out) << r.err;
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err.find("X Error"), std::string::npos) << r.err;
            // Asked for, OpenGL says why it is not there and the run goes on without it.
            EXPECT_EQ(r.err.find("gl: not available (") != std::string::npos, gl) << r.err;
        }
    }
}
