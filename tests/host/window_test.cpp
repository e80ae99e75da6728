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

namespace fs = std::filesystem;
using testrun::Child;
using testrun::Result;
using testrun::Spec;
using testrun::TempDir;

namespace {

std::string find_tool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const fs::path p = fs::path(dir) / name;
        std::error_code ec;
        if (fs::is_regular_file(p, ec)) return p.string();
    }
    return {};
}

struct Image {
    int w = 0, h = 0;
    std::string rgb;
    uint32_t at(int x, int y) const {
        const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
        return uint32_t(uint8_t(rgb[i])) << 16 | uint32_t(uint8_t(rgb[i + 1])) << 8 | uint8_t(rgb[i + 2]);
    }
};

bool parse_ppm(const std::string& bytes, Image& img) {
    std::istringstream in(bytes);
    std::string magic;
    int maxval = 0;
    in >> magic >> img.w >> img.h >> maxval;
    if (magic != "P6" || maxval != 255 || img.w <= 0 || img.h <= 0) return false;
    in.get();
    img.rgb = bytes.substr(size_t(in.tellg()));
    return img.rgb.size() == size_t(img.w) * size_t(img.h) * 3;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        xvfb = find_tool("Xvfb");
        xdotool = find_tool("xdotool");
        import = find_tool("import");
        if (xvfb.empty() || xdotool.empty() || import.empty())
            GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import (Debian: xvfb xdotool imagemagick)";
        Spec s;
        s.program = xvfb;
        s.args = {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"};
        server = std::make_unique<Child>(s);
        for (int i = 0; i < 400 && display.empty(); ++i) {
            const std::string out = server->out_so_far();
            if (out.find('\n') != std::string::npos) display = ":" + out.substr(0, out.find('\n'));
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        ASSERT_FALSE(display.empty()) << "Xvfb did not start: " << server->err_so_far();
    }

    Result tool(const std::string& program, std::vector<std::string> args, double timeout = 20) {
        Spec s;
        s.program = program;
        s.args = std::move(args);
        s.env = {{"DISPLAY", display}};
        s.timeout_s = timeout;
        return testrun::run(s);
    }

    bool capture(const std::string& window, Image& img) {
        const std::string file = tmp / "capture.ppm";
        const Result r = tool(import, {"-window", window, "-depth", "8", "ppm:" + file});
        return r.status == 0 && parse_ppm(testrun::read_file(file), img);
    }

    // Polls captures until the bars (inverted or not) fill the window.
    bool shows_bars(const std::string& window, bool inverted, Image& img) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (capture(window, img) && img.w == 640 && img.h == 480) {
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

    std::string xvfb, xdotool, import, display;
    std::unique_ptr<Child> server;
    TempDir tmp{"window"};
};

uint32_t le32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

}  // namespace

TEST_F(WindowTest, ShowsThePictureTakesKeysAndQuitsWithAltF4) {
    testrun::write_file(tmp / "game.adf", "stand-in disk");
    fs::create_directories(tmp / "home");
    Spec s;
    s.program = VORN_FAKE_PROGRAM;
    s.args = {"--scale", "2", "--frames", "3600", "--wav", tmp / "rec.wav", tmp / "game.adf"};
    s.env = {{"DISPLAY", display}, {"SDL_AUDIODRIVER", "dummy"}, {"SDL_VIDEODRIVER", "x11"}, {"HOME", tmp / "home"}};
    Child program(s);

    const Result found = tool(xdotool, {"search", "--sync", "--onlyvisible", "--name", "^Corvane Skylance$"});
    ASSERT_EQ(found.status, 0) << "window not found: " << program.err_so_far();
    const std::string window = found.out.substr(0, found.out.find('\n'));

    Image img;
    ASSERT_TRUE(shows_bars(window, false, img)) << "window " << img.w << "x" << img.h << " without the bars";

    // Any key the stand-in machine receives inverts its picture.
    ASSERT_EQ(tool(xdotool, {"windowfocus", "--sync", window}).status, 0);
    ASSERT_EQ(tool(xdotool, {"key", "--clearmodifiers", "a"}).status, 0);
    EXPECT_TRUE(shows_bars(window, true, img)) << "the key press did not reach the machine";

    ASSERT_EQ(tool(xdotool, {"key", "alt+F4"}).status, 0);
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
