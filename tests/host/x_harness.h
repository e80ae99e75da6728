#pragma once
// A private X server (Xvfb) for window tests, with xdotool and ImageMagick's import to find,
// drive and capture windows.
#include <memory>
#include <string>
#include <vector>

#include "run_program.h"

namespace testrun {

// Full path of a program on PATH, or empty.
std::string find_tool(const std::string& name);

struct Image {
    int w = 0, h = 0;
    std::string rgb;
    uint32_t at(int x, int y) const;
};
bool parse_ppm(const std::string& bytes, Image& img);

class XServer {
public:
    // Empty when a tool is missing (the caller skips with that text).
    static std::string missing_tools();
    // Starts Xvfb on a free display; display() is empty when it did not come up.
    XServer();
    const std::string& display() const { return display_; }
    std::string server_errors() const { return server_ ? server_->err_so_far() : std::string(); }

    Result tool(const std::string& name, std::vector<std::string> args, double timeout = 20);
    // The first visible window with exactly this title, waiting for it; empty when none came.
    std::string find_window(const std::string& title);
    bool capture(const std::string& window, Image& img);

private:
    std::unique_ptr<Child> server_;
    std::string display_;
    TempDir tmp_{"xserver"};
};

}  // namespace testrun
