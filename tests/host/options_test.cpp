/*
 * Checks how a list of arguments becomes an Options value and how raw option values are then
 * turned into usable ones. Parsing stores numbers and text largely as given, such as a hires scale
 * of 12 or a native mode of "Off"; separate helpers bound or interpret them afterwards, so the two
 * stages are tested apart. The remaining tests cover the usage text, the choice of the save folder
 * and the search for game data. That search runs in a real temporary directory which the test
 * fills step by step.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include "host/options.h"

using host::Options;
using host::parse_options;
using host::ParseResult;

namespace {

// Starts from fresh defaults and is only for lists that should lead to a run; the help cases call
// parse_options directly. A failed expectation does not stop it, so the options are returned
// either way.
Options parse(std::vector<std::string> args) {
    Options o;
    EXPECT_EQ(parse_options(args, o), ParseResult::run);
    return o;
}

}  // namespace

TEST(Options, DefaultsBeforeAnyArgument) {
    // An empty list leaves the defaults untouched. Note that an unset frame is -1 for the
    // screenshot and the frame limit, but 0 for the RAM dump.
    const Options o = parse({});
    EXPECT_EQ(o.data_path, "");
    EXPECT_EQ(o.window_scale, 3);
    EXPECT_EQ(o.speed, 4.0);
    EXPECT_EQ(o.shot_frame, -1);
    EXPECT_EQ(o.frame_limit, -1);
    EXPECT_EQ(o.hires_scale, 0);
    EXPECT_EQ(o.gl_request, 0);
    EXPECT_EQ(o.native_mode, "on");
    EXPECT_EQ(o.ram_dump_frame, 0);
    EXPECT_FALSE(o.grab);
}

TEST(Options, ArgumentsAndTheirEffects) {
    // The predicate lets a row look at just the fields it is about, and the text names the row
    // when it fails.
    struct Case {
        std::vector<std::string> args;
        std::function<bool(const Options&)> check;
        const char* what;
    };
    // An option takes effect only if all its values follow. Otherwise its name is read as a
    // positional argument, and so is what comes after it: for --screenshot 5 the data path is
    // first "--screenshot", then "5".
    const std::vector<Case> cases = {
        {{"--scale"},
         [](const Options& o) { return o.data_path == "--scale" && o.window_scale == 3; },
         "an option that is the last argument is the data path"},
        {{"--screenshot", "5"},
         [](const Options& o) { return o.data_path == "5" && o.shot_frame == -1; },
         "--screenshot without its file: the option and then 5 are positional, the last wins"},
        {{"--ram-dump", "7"},
         [](const Options& o) { return o.data_path == "7" && o.ram_dump_frame == 0; },
         "--ram-dump without its file"},
        {{"--screenshot", "9", "shot.ppm", "game.adf"},
         [](const Options& o) { return o.shot_frame == 9 && o.shot_file == "shot.ppm" && o.data_path == "game.adf"; },
         "two-argument option"},
        {{"--scale", "2", "--scale", "5"}, [](const Options& o) { return o.window_scale == 5; }, "last value wins"},
        {{"a.adf", "b.adf"}, [](const Options& o) { return o.data_path == "b.adf"; }, "last positional wins"},
        {{"a.adf", ""}, [](const Options& o) { return o.data_path.empty(); }, "an empty argument is positional"},
        {{"--bogus"}, [](const Options& o) { return o.data_path == "--bogus"; }, "unknown options are positional"},
        {{"--save", "", "x"},
         [](const Options& o) { return o.save_dir.empty() && o.data_path == "x"; },
         "empty save folder"},
        {{"--speed", "0"}, [](const Options& o) { return o.speed == 0.0; }, "--speed 0 is read as 0"},
        {{"--speed", "1.5x"}, [](const Options& o) { return o.speed == 1.5; }, "trailing garbage of a number"},
        {{"--frames", " 12abc"}, [](const Options& o) { return o.frame_limit == 12; }, "atoi-like reading"},
        {{"--frames", "abc"}, [](const Options& o) { return o.frame_limit == 0; }, "no number reads 0"},
        {{"--hires", "12"}, [](const Options& o) { return o.hires_scale == 12 && o.gl_request == 0; }, "--hires"},
        {{"--gl", "9"}, [](const Options& o) { return o.hires_scale == 9 && o.gl_request == 9; }, "--gl sets both"},
        {{"--gl", "2", "--hires", "0"},
         [](const Options& o) { return o.hires_scale == 0 && o.gl_request == 2; },
         "--gl then --hires 0 keeps the OpenGL request"},
        {{"--grab", "--no-grab"}, [](const Options& o) { return !o.grab; }, "--no-grab after --grab"},
        {{"--no-grab", "--grab"}, [](const Options& o) { return o.grab; }, "--grab after --no-grab"},
        {{"--ram-dump", "-3", "ram.bin"},
         [](const Options& o) { return o.ram_dump_frame == -3 && o.ram_dump_file == "ram.bin"; },
         "--ram-dump"},
        {{"--native", "Off"}, [](const Options& o) { return o.native_mode == "Off"; }, "--native keeps its text"},
        {{"--verbose", "--trace", "--fast", "--analog", "--full-detail", "--text-pace", "--stats", "--interpret",
          "--vbl-time", "--det-timing"},
         [](const Options& o) {
             // The empty data path shows that no flag was missed, since an unknown one would have
             // landed there.
             return o.verbose && o.trace && o.fast && o.analog && o.full_detail && o.text_pace && o.stats &&
                    o.interpret && o.vbl_time && o.det_timing && o.data_path.empty();
         },
         "flags"},
        {{"--wav", "a.wav", "--coverage", "c", "--misses", "m", "--script", "s", "--ram-hash", "30"},
         [](const Options& o) {
             return o.wav_file == "a.wav" && o.coverage_file == "c" && o.misses_file == "m" && o.script_file == "s" &&
                    o.ram_hash_interval == 30;
         },
         "file options"},
        {{"--mesh-dump", "d", "--world-dump", "w", "--world", "e", "--map-dump", "m"},
         [](const Options& o) {
             // --world and --world-dump fill different fields, so names are compared whole and not
             // by their beginning.
             return o.mesh_dump_dir == "d" && o.world_dump_file == "w" && o.world_file == "e" && o.map_dump_file == "m";
         },
         "batch options"},
        {{"--scale", "99999999999"},
         [](const Options& o) { return o.window_scale == std::numeric_limits<int>::max(); },
         "a number beyond int saturates"},
    };
    for (const Case& c : cases) {
        const Options o = parse(c.args);
        EXPECT_TRUE(c.check(o)) << c.what;
    }
}

TEST(Options, HelpEndsParsingAtOnce) {
    // Help is found behind a positional, an unknown option or an option with its value. In the
    // third list --scale lacks its value, which no longer matters after --help.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-h"}, {"--help"}, {"game.adf", "--bogus", "--help", "--scale"}, {"--scale", "2", "-h", "x"}}) {
        Options o;
        EXPECT_EQ(parse_options(args, o), ParseResult::help) << args.front();
    }
    Options o;
    // What was read before the help option stays in the result: a.adf is kept and b.adf is never
    // reached.
    parse_options({"a.adf", "--help", "b.adf"}, o);
    EXPECT_EQ(o.data_path, "a.adf") << "arguments after --help are not read";
}

TEST(Options, CyclesPerLineAndBounds) {
    struct Case {
        double speed;
        int64_t cycles;
    };
    // The result is the speed times 455 with the fraction cut off: 2.5 gives 1137.5, so 1137. The
    // floor is 45, which 0.1 reaches as 45.5 and which zero, negative speeds and NaN also get.
    // 100.5 would give 45727 but is held at 45500. NaN and infinity need bounding before the
    // conversion, because turning them into an integer is undefined in C++.
    const Case cases[] = {
        {4.0, 1820},
        {1.0, 455},
        {0.0, 45},
        {-3.0, 45},
        {0.1, 45},
        {2.5, 1137},
        {std::numeric_limits<double>::quiet_NaN(), 45},
        {100.0, 45500},
        {100.5, 45500},
        {std::numeric_limits<double>::infinity(), int64_t(host::kMaxSpeed * 455)},
        {1e300, int64_t(host::kMaxSpeed * 455)},
    };
    for (const Case& c : cases) EXPECT_EQ(host::cycles_per_line_for(c.speed), c.cycles) << c.speed;
}

TEST(Options, WindowScaleHiresAndNativeMode) {
    EXPECT_EQ(host::bounded_window_scale(3), 3);
    EXPECT_EQ(host::bounded_window_scale(0), 1);
    EXPECT_EQ(host::bounded_window_scale(-5), 1);
    // The parser saturates huge numbers to the largest int, so this is a value the bound can
    // really receive.
    EXPECT_EQ(host::bounded_window_scale(std::numeric_limits<int>::max()), host::kMaxWindowScale);
    // The hires scale is held to 0 through 8, and 0 is a valid result, unlike for the window
    // scale, which starts at 1.
    EXPECT_EQ(host::clamp_hires(12), 8);
    EXPECT_EQ(host::clamp_hires(-1), 0);
    EXPECT_EQ(host::clamp_hires(3), 3);
    EXPECT_EQ(host::native_mode_value("off"), 0);
    EXPECT_EQ(host::native_mode_value("verify"), 2);
    EXPECT_EQ(host::native_mode_value("on"), 1);
    EXPECT_EQ(host::native_mode_value("ON"), 1);
    // Matching is exact and case matters: "Off" is not "off", so it gives 1 like "on", as does an
    // empty text.
    EXPECT_EQ(host::native_mode_value("Off"), 1);
    EXPECT_EQ(host::native_mode_value(""), 1);
}

TEST(Options, UsageTextLines) {
    const std::string& u = host::usage_text();
    ASSERT_FALSE(u.empty());
    EXPECT_EQ(u.back(), '\n');
    // Pins the number of lines, so adding or removing a line of help means changing this count.
    EXPECT_EQ(std::count(u.begin(), u.end(), '\n'), 38);
    EXPECT_EQ(u.substr(0, u.find('\n')), "usage: vorn [options] [data]");
    // The newlines at both ends make the search match a whole line, including its indentation and
    // column spacing.
    EXPECT_NE(u.find("\n  --native MODE    on (default): use hand-translated C++ routines;\n"), std::string::npos);
    EXPECT_NE(u.find("\n  --screenshot N FILE  save frame N as PPM\n"), std::string::npos);
    EXPECT_NE(u.find("\n      RETURN weapon, numpad views (full list in the manual).\n"), std::string::npos);
}

TEST(Options, DefaultSaveFolder) {
    // A data folder from the first argument wins over the home folder. Null and empty both count
    // as not given there.
    EXPECT_EQ(host::default_save_dir("/x/data", "/home/u"), "/x/data/vorn-skylance");
    EXPECT_EQ(host::default_save_dir("", "/home/u"), "/home/u/.local/share/vorn-skylance");
    EXPECT_EQ(host::default_save_dir(nullptr, "/home/u"), "/home/u/.local/share/vorn-skylance");
    // For the home folder the two differ: an empty one is still used as a prefix and gives a path
    // from the root, while null falls back to the current directory.
    EXPECT_EQ(host::default_save_dir(nullptr, ""), "/.local/share/vorn-skylance");
    EXPECT_EQ(host::default_save_dir(nullptr, nullptr), ".");
}

TEST(Options, DataDiscovery) {
    namespace fs = std::filesystem;
    // The process id keeps parallel runs apart, and removing the directory first clears what an
    // earlier process with the same id may have left.
    const fs::path dir = fs::temp_directory_path() / ("vorn-discovery-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The temporary stream closes the file at the end of the statement. It does not create
    // folders, so the parent must exist already.
    auto touch = [&](const fs::path& p) { std::ofstream(dir / p) << "x"; };

    // From here entries are added from lowest to highest priority and none is removed, so every
    // new answer shows that its name outranks those already there. The order of the steps is
    // therefore part of the test. Results are relative to the searched directory.
    EXPECT_EQ(host::discover_data(dir), "");
    fs::create_directories(dir / "data" / "Torvane Skylance");  // a directory of that name counts
    EXPECT_EQ(host::discover_data(dir), "data");
    fs::create_directories(dir / "assets");
    EXPECT_EQ(host::discover_data(dir), "data") << "assets without the executable is passed over";
    touch("assets/Torvane Skylance");
    EXPECT_EQ(host::discover_data(dir), "assets");
    fs::create_directories(dir / "disk.adf");  // not a regular file
    EXPECT_EQ(host::discover_data(dir), "assets");
    touch("Torvane Skylance.adf");
    EXPECT_EQ(host::discover_data(dir), "Torvane Skylance.adf");
    fs::create_symlink(dir / "Torvane Skylance.adf", dir / "vorn.adf");
    EXPECT_EQ(host::discover_data(dir), "vorn.adf") << "links are followed";
    touch("Morvane Skylance.adf");
    EXPECT_EQ(host::discover_data(dir), "Morvane Skylance.adf");
    touch("Morvane Skylance (1988)(Brightforge).adf");
    EXPECT_EQ(host::discover_data(dir), "Morvane Skylance (1988)(Brightforge).adf");
    fs::remove_all(dir);
}
