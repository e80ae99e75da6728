#pragma once
// The command line: option values, the usage text, game-data discovery and the save folder.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace host {

struct Options {
    std::string data_path;
    int window_scale = 3;
    std::string save_dir;
    double speed = 4.0;
    bool verbose = false;
    bool trace = false;
    int shot_frame = -1;
    std::string shot_file;
    int frame_limit = -1;
    bool fast = false;
    bool analog = false;
    bool full_detail = false;
    bool text_pace = false;
    bool stats = false;
    int hires_scale = 0;
    int gl_request = 0;
    std::string wav_file;
    std::string coverage_file;
    std::string misses_file;
    std::string script_file;
    bool interpret = false;
    bool vbl_time = false;
    bool det_timing = false;
    int ram_hash_interval = 0;
    int ram_dump_frame = 0;
    std::string ram_dump_file;
    std::string native_mode = "on";
    std::string mesh_dump_dir;
    std::string world_dump_file;
    std::string world_file;
    std::string map_dump_file;
    bool grab = false;
};

enum class ParseResult { run, help };

// Reads the arguments after the program name. Later options overwrite earlier ones; an option
// whose arguments are missing is taken as the data path. Stops at -h/--help.
ParseResult parse_options(const std::vector<std::string>& args, Options& out);

// Whole usage text, every line ending in a newline.
const std::string& usage_text();

// atoi-like reading (leading blanks, trailing garbage, 0 for no number) that saturates at the
// int range instead of overflowing.
int read_int(const std::string& s);

// Bounded forms of the values that feed arithmetic: the window scale, and the CPU cycles per raster
// line for a speed factor (at least 0.1 x 455; infinite or huge factors stop at the upper bound).
constexpr int kMaxWindowScale = 16;
int bounded_window_scale(int scale);
// At 100 a frame holds 11.9 million cycles, about what the interpreter runs in a sixtieth of a
// second on a fast desktop: a larger factor cannot make the game faster, only each frame longer
// (a game that never waits would show no frame, and take no key or quit, for minutes).
constexpr double kMaxSpeed = 100.0;
int64_t cycles_per_line_for(double speed);
// 0 off, 2 verify, 1 anything else.
int native_mode_value(const std::string& text);
int clamp_hires(int n);

// Candidate game data in `dir` (the current folder in the program): the first existing disk image
// name, else a folder holding the game executable. Returns the name relative to dir, or empty.
std::string discover_data(const std::filesystem::path& dir);

// Default save folder from the environment values (null = unset).
std::string default_save_dir(const char* xdg_data_home, const char* home);

}  // namespace host
