// The debug menu in a real window: the program on the stand-in machine under a private X server,
// F9 and the menu keys sent with xdotool, the window captured.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "fake_machine.h"
#include "run_program.h"
#include "x_harness.h"

namespace fs = std::filesystem;

namespace {

// Polls captures of the 640x480 window until the test holds.
bool wait_for(testrun::XServer& x, const std::string& window, const std::function<bool(const testrun::Image&)>& test) {
    testrun::Image img;
    for (int attempt = 0; attempt < 60; ++attempt) {
        if (x.capture(window, img) && img.w == 640 && img.h == 480 && test(img)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool any_in(const testrun::Image& img, int x0, int y0, int x1, int y1, uint32_t colour) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (img.at(x, y) == colour) return true;
    return false;
}

// The window shows the 320x200 frame stretched to 640x480: frame row r covers window rows 2.4r on.
int window_row(int frame_row) { return frame_row * 12 / 5; }

bool shows_bars(const testrun::Image& img) {
    for (int bar = 0; bar < 8; ++bar)
        if (img.at(bar * 80 + 40, 240) != fake::kBarColours[bar]) return false;
    return true;
}

bool shows_menu(const testrun::Image& img, int selected) {
    // The right half holds only the darkened bars.
    if (img.at(6 * 80 + 40, 240) != (fake::kBarColours[6] >> 1 & 0x7F7F7F)) return false;
    if (img.at(5 * 80 + 40, 460) != (fake::kBarColours[5] >> 1 & 0x7F7F7F)) return false;
    if (!any_in(img, 0, window_row(8), 200, window_row(20), 0xFFD040)) return false;
    // The white text is the selected item's.
    const int top = window_row(24 + 14 * selected), bottom = window_row(24 + 14 * selected + 12);
    return any_in(img, 0, top, 440, bottom, 0xFFFFFF) && !any_in(img, 0, 0, 640, top, 0xFFFFFF) &&
           !any_in(img, 0, bottom, 640, 480, 0xFFFFFF);
}

// The stand-in program in a window of its own X server, showing its bars, with the focus on it.
class MenuWindow : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = testrun::XServer::missing_tools();
        if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (Debian: xvfb xdotool imagemagick)";
        x = std::make_unique<testrun::XServer>();
        ASSERT_FALSE(x->display().empty()) << "Xvfb did not start: " << x->server_errors();
        // The stand-in's disk holds no executable: the model viewer has nothing to show.
        testrun::write_file(tmp / "game.adf", "stand-in disk");
        fs::create_directories(tmp / "home");
        testrun::Launch s;
        s.program = VORN_FAKE_PROGRAM;
        s.args = {"--scale", "2", "--frames", "3600", tmp / "game.adf"};
        s.env = {{"DISPLAY", x->display()},
                 {"SDL_AUDIODRIVER", "dummy"},
                 {"SDL_VIDEODRIVER", "x11"},
                 {"HOME", tmp / "home"},
                 {"VORN_MENU_SHOT", std::nullopt}};
        program = std::make_unique<testrun::Child>(s);
        window = x->find_window("Corvane Skylance");
        ASSERT_FALSE(window.empty()) << "window not found: " << program->err_so_far();
        ASSERT_TRUE(wait_for(*x, window, shows_bars)) << "no game picture";
        ASSERT_EQ(x->tool("xdotool", {"windowfocus", "--sync", window}).status, 0);
    }
    bool key(const std::string& name) { return x->tool("xdotool", {"key", name}).status == 0; }
    bool shows(const std::function<bool(const testrun::Image&)>& test) { return wait_for(*x, window, test); }
    // Alt+F4 ends the run with success.
    void quit() {
        ASSERT_TRUE(key("alt+F4"));
        const testrun::Result r = program->wait(20);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 0) << r.err;
    }

    testrun::TempDir tmp{"menu-window"};
    std::unique_ptr<testrun::XServer> x;
    std::unique_ptr<testrun::Child> program;
    std::string window;
};

}  // namespace

TEST_F(MenuWindow, F9OpensTheMenuOverTheGameAndEscapeClosesIt) {
    ASSERT_TRUE(key("F9"));
    EXPECT_TRUE(shows([](const testrun::Image& img) { return shows_menu(img, 0); })) << "F9 did not show the menu";
    ASSERT_TRUE(key("Down"));
    EXPECT_TRUE(shows([](const testrun::Image& img) { return shows_menu(img, 1); }))
        << "Down did not select the next item";
    ASSERT_TRUE(key("Escape"));
    EXPECT_TRUE(shows(shows_bars)) << "Escape did not close the menu";
    quit();
}

TEST_F(MenuWindow, TheViewersStatusShowsInItsPictureAndInTheMenusStatusRow) {
    // F10: the viewer stays open and says why it has no model (frame rows 48 to 60), with the key
    // that closes it at the bottom (rows 184 to 196), all inside the 200-row picture.
    ASSERT_TRUE(key("F10"));
    EXPECT_TRUE(shows([](const testrun::Image& img) {
        return any_in(img, 0, window_row(16), 640, window_row(40), 0xFF6060) &&
               any_in(img, 0, window_row(48), 640, window_row(60), 0xB0B0B0) &&
               !any_in(img, 0, window_row(60), 640, 480, 0xB0B0B0) &&
               any_in(img, 0, window_row(184), 640, window_row(196), 0x808090);
    })) << "the viewer did not show its status";
    ASSERT_TRUE(key("Escape"));
    EXPECT_TRUE(shows(shows_bars)) << "Escape did not close the viewer";

    // The menu then shows the same status in its last row, below the last item (the text covers
    // the bottom of the darkened bars that shows_menu looks at).
    ASSERT_TRUE(key("F9"));
    EXPECT_TRUE(shows([](const testrun::Image& img) {
        return any_in(img, 0, window_row(8), 200, window_row(20), 0xFFD040) &&
               any_in(img, 0, window_row(190), 640, 480, 0x60FF60) &&
               !any_in(img, 0, 0, 640, window_row(188), 0x60FF60);
    })) << "the menu does not show the status";
    ASSERT_TRUE(key("Escape"));
    EXPECT_TRUE(shows(shows_bars));
    quit();
}
