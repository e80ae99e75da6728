/*
 * Runs a private X server as a child process and drives it with command-line tools. The
 * constructor learns the display number from the server's output; each later tool call passes that
 * number on as DISPLAY. Captures go through a PPM file, which is parsed into packed RGB bytes for
 * pixel checks.
 */
#include "x_harness.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace testrun {

std::string find_tool(const std::string& name) {
    // The error-code form of the file check lets an unreadable folder count as a miss instead of
    // throwing.
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::filesystem::path p = std::filesystem::path(dir) / name;
        std::error_code ec;
        if (std::filesystem::is_regular_file(p, ec)) return p.string();
    }
    return {};
}

// Gives 0xRRGGBB from rows stored top to bottom; x and y must lie inside the image.
uint32_t Image::at(int x, int y) const {
    const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
    return uint32_t(uint8_t(rgb[i])) << 16 | uint32_t(uint8_t(rgb[i + 1])) << 8 | uint8_t(rgb[i + 2]);
}

bool parse_ppm(const std::string& bytes, Image& img) {
    std::istringstream in(bytes);
    std::string magic;
    int maxval = 0;
    in >> magic >> img.w >> img.h >> maxval;
    if (magic != "P6" || maxval != 255 || img.w <= 0 || img.h <= 0) return false;
    // Exactly one whitespace byte ends the header; skipping more could eat pixels that look like
    // blanks.
    in.get();
    img.rgb = bytes.substr(size_t(in.tellg()));
    return img.rgb.size() == size_t(img.w) * size_t(img.h) * 3;
}

std::string XServer::missing_tools() {
    std::string missing;
    for (const char* t : {"Xvfb", "xdotool", "import"})
        if (find_tool(t).empty()) missing += std::string(missing.empty() ? "" : ", ") + t;
    return missing;
}

XServer::XServer() {
    Launch s;
    s.program = find_tool("Xvfb");
    if (s.program.empty()) return;
    // -displayfd 1: the server picks a free display and writes its number to standard output.
    s.args = {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"};
    server_ = std::make_unique<Child>(s);
    // Waits up to 400 * 25 ms = 10 s, and for the newline, since a number may arrive in pieces.
    for (int i = 0; i < 400 && display_.empty(); ++i) {
        const std::string out = server_->out_so_far();
        if (out.find('\n') != std::string::npos) display_ = std::string(":").append(out, 0, out.find('\n'));
        else std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

Result XServer::tool(const std::string& name, std::vector<std::string> args, double timeout) {
    Launch s;
    s.program = find_tool(name);
    s.args = std::move(args);
    s.env = {{"DISPLAY", display_}};
    s.timeout_s = timeout;
    return run(s);
}

std::string XServer::find_window(const std::string& title) {
    // The anchors make the match exact, but the title is still read as a regular expression.
    const Result r = tool("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^" + title + "$"});
    if (r.status != 0) return {};
    return r.out.substr(0, r.out.find('\n'));
}

bool XServer::capture(const std::string& window, Image& img) {
    const std::string file = tmp_ / "capture.ppm";
    // The depth of 8 yields the maximum value 255 that parse_ppm insists on.
    const Result r = tool("import", {"-window", window, "-depth", "8", "ppm:" + file});
    return r.status == 0 && parse_ppm(read_file(file), img);
}

}  // namespace testrun
