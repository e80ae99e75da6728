// The real program ends on SIGTERM, SIGINT, SIGHUP and SIGXCPU as on any other quit: within a
// moment, with the status of a normal end and its outputs finished; one it was started with
// ignored (nohup) leaves it running; ended at once (SIGKILL, or a second signal),
// it leaves nothing half-made beside them but, where the folder cannot take files with no name,
// an output's hidden temporary. Its game is a 68000 busy loop, so under deterministic timing no
// raster line and no frame ever ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "game_disk.h"
#include "run_program.h"
#include "tests/fixtures/files.h"

namespace fs = std::filesystem;
using testrun::Launch;
using testrun::Result;
using testrun::TempDir;

namespace {

// The busy game's disk in `tmp`, and a home folder beside it; the disk's path.
std::string busy_disk(const TempDir& tmp) {
    fs::create_directories(tmp / "home");
    return testrun::game_disk(tmp, testrun::busy_loop_exe());
}

uint32_t le32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

// Waits until the child's standard error holds `text`.
bool wait_for_err(const testrun::Child& child, const std::string& text, double timeout_s) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < timeout_s) {
        if (child.err_so_far().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The names in `dir`, sorted, with the six random characters of each hidden temporary
// (".<output>.XXXXXX") shown as XXXXXX.
std::vector<std::string> shapes_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (name[0] == '.' && name.size() > 8 && name[name.size() - 7] == '.')
            name.replace(name.size() - 6, 6, "XXXXXX");
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(SignalEnd, BusyGameEndsOnTheSignalWithItsOutputsFinished) {
    TempDir tmp{"signal"};
    const std::string adf = busy_disk(tmp);
    // The child inherits ignored signals; these must reach it with their default action.
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGXCPU}) std::signal(sig, SIG_DFL);

    // Under deterministic timing the signal comes while the game's loop runs; without it, once
    // frames have ended (the verbose frame-rate line of frame 60). A closed terminal sends SIGHUP,
    // a CPU-time limit SIGXCPU. Under nohup the program starts with SIGHUP ignored: a hang-up
    // before the signal leaves the run going.
    struct Case {
        int sig;
        bool det_timing;
        int ignored = 0;
    } cases[] = {{SIGTERM, true},  {SIGINT, true},  {SIGHUP, true},          {SIGXCPU, true},
                 {SIGTERM, false}, {SIGHUP, false}, {SIGTERM, false, SIGHUP}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.det_timing ? ", deterministic timing" : "") +
                     (c.ignored ? std::string(", after an ignored ") + strsignal(c.ignored) : ""));
        const std::string wav = tmp / "run.wav", misses = tmp / "misses.txt";
        fs::remove(wav);
        fs::remove(misses);
        Launch s;
        s.program = VORN_PROGRAM;
        s.args = {"--native", "off", "--wav", wav, "--misses", misses};
        s.args.push_back(c.det_timing ? "--det-timing" : "--verbose");
        s.args.push_back(adf);
        s.cwd = tmp.path();
        s.env = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", tmp / "home"}};
        if (c.ignored) s.ignored = {c.ignored};
        testrun::Child program(s);
        if (c.det_timing) {
            // The line comes right before the window opens; a moment later the game runs.
            ASSERT_TRUE(wait_for_err(program, "running ", 30)) << program.err_so_far();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        } else {
            ASSERT_TRUE(wait_for_err(program, "[frame 60]", 30)) << program.err_so_far();
        }

        if (c.ignored) {
            ASSERT_EQ(::kill(program.pid(), c.ignored), 0);
            // Ended by it, the run would be gone well before this.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        ASSERT_EQ(::kill(program.pid(), c.sig), 0);
        const auto t0 = std::chrono::steady_clock::now();
        const Result r = program.wait(10);
        const double s_to_end = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ASSERT_FALSE(r.timed_out) << "still running 10 s after the signal";
        EXPECT_EQ(r.status, 0) << "ended by signal " << r.signal << "\n" << r.err;
        EXPECT_LT(s_to_end, 2.0);

        // The recording is finished: its header counts the samples the file holds, whole frames of
        // 800 stereo samples. Without a frame end it holds none.
        const std::string got = testrun::read_file(wav);
        ASSERT_GE(got.size(), 44u);
        EXPECT_EQ(got.substr(0, 4), "RIFF");
        EXPECT_EQ(le32(got, 4), got.size() - 8);
        EXPECT_EQ(got.substr(36, 4), "data");
        EXPECT_EQ(le32(got, 40), got.size() - 44);
        EXPECT_EQ((got.size() - 44) % (800 * 4), 0u);
        if (c.det_timing) EXPECT_EQ(got.size(), 44u);
        else EXPECT_GE(got.size(), 44u + 60 * 800 * 4);
        // The misses list is written after the run, as at any other end.
        EXPECT_TRUE(fs::exists(misses));
    }
}

// A run ended at once, by SIGKILL or by a second SIGINT right after the first, while it records:
// beside its outputs nothing is left, and each is there whole or not at all. (A recording is
// named when it is finished, so without the end of the run there is none.) Where the folder
// cannot take files with no name, each output is a hidden temporary beside it until it is
// finished, which an end at once leaves: SIGKILL leaves the recording's and nothing else.
TEST(SignalEnd, ARunEndedAtOnceLeavesNothingHalfMadeBesideItsOutputs) {
    TempDir tmp{"killed"};
    const std::string adf = busy_disk(tmp);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);

    for (const std::vector<int>& signals : {std::vector<int>{SIGKILL}, std::vector<int>{SIGINT, SIGINT}}) {
        SCOPED_TRACE(signals.size() == 1 ? "SIGKILL" : "SIGINT twice");
        const std::string out = tmp / "out";
        fs::remove_all(out);
        fs::create_directories(out);
        std::string lacks;
        const bool unnamed = fixtures::unnamed_files_work(out, lacks);
        if (!unnamed) std::printf("This host lacks %s: hidden temporaries are expected.\n", lacks.c_str());
        Launch s;
        s.program = VORN_PROGRAM;
        s.args = {"--native", "off", "--verbose", "--wav", out + "/run.wav", "--misses", out + "/misses.txt", adf};
        s.cwd = tmp.path();
        s.env = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", tmp / "home"}};
        testrun::Child program(s);
        ASSERT_TRUE(wait_for_err(program, "[frame 60]", 30)) << program.err_so_far();
        for (size_t k = 0; k < signals.size(); ++k) {
            // Apart, so that the second is not merged into the first while that one waits.
            if (k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_EQ(::kill(program.pid(), signals[k]), 0);
        }
        const Result r = program.wait(10);
        ASSERT_FALSE(r.timed_out) << "still running 10 s after the signals";

        std::vector<std::string> allowed = {"misses.txt", "run.wav"};
        if (!unnamed) allowed.insert(allowed.end(), {".misses.txt.XXXXXX", ".run.wav.XXXXXX"});
        for (const std::string& name : shapes_in(out))
            EXPECT_TRUE(std::find(allowed.begin(), allowed.end(), name) != allowed.end()) << name;
        if (fs::exists(out + "/run.wav")) {
            const std::string got = testrun::read_file(out + "/run.wav");
            ASSERT_GE(got.size(), 44u);
            EXPECT_EQ(le32(got, 4), got.size() - 8);
            EXPECT_EQ(le32(got, 40), got.size() - 44);
        }
        if (signals.size() == 1) {
            EXPECT_EQ(shapes_in(out),
                      unnamed ? std::vector<std::string>{} : std::vector<std::string>{".run.wav.XXXXXX"});
        }
    }
}
