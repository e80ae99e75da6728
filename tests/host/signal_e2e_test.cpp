// The real program ends on SIGTERM, SIGINT, SIGHUP and SIGXCPU as on any other quit: within a
// moment, with the status of a normal end and its outputs finished; one it was started with
// ignored (nohup) leaves it running; ended at once (SIGKILL, or a second signal),
// it leaves nothing half-made beside them but, where the folder cannot take files with no name,
// an output's hidden temporary. Its game is a 68000 busy loop, so under deterministic timing no
// raster line and no frame ever ends. A signal at an exit held up ends it with the run's status.
// Two signals are sent as two: the second only once the kernel says the first was taken (a
// signal still pending is not queued again), while the program is held stopped where it is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "game_disk.h"
#include "run_program.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/m68k_asm.h"
#include "tests/fixtures/os_asm.h"
#include "tests/fixtures/signals.h"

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

// The WAV at `path` is finished: its header counts the samples it holds.
bool whole_wav(const std::string& path) {
    if (!fs::exists(path)) return false;
    const std::string got = testrun::read_file(path);
    return got.size() >= 44 && got.substr(0, 4) == "RIFF" && le32(got, 4) == got.size() - 8 &&
           got.substr(36, 4) == "data" && le32(got, 40) == got.size() - 44;
}

size_t count_of(const std::string& text, const std::string& in) {
    size_t n = 0;
    for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + text.size())) ++n;
    return n;
}

// Waits until the child's standard error holds `text` (`times` times); false when it never does,
// or the child ends first.
bool wait_for_err(const testrun::Child& child, const std::string& text, double timeout_s, size_t times = 1) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < timeout_s) {
        if (count_of(text, child.err_so_far()) >= times) return true;
        const std::optional<fixtures::SignalSets> sets = fixtures::signal_sets(child.pid());
        if (!sets || sets->state == 'Z') return count_of(text, child.err_so_far()) >= times;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Waits until the child holds a file of `dir` open; false when it never does, or ends first.
bool wait_for_open_in(const testrun::Child& child, const std::string& dir, double timeout_s) {
    const std::string fds = "/proc/" + std::to_string(child.pid()) + "/fd";
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < timeout_s) {
        std::error_code ec;
        for (fs::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code gone;
            if (fs::read_symlink(it->path(), gone).string().rfind(dir + "/", 0) == 0) return true;
        }
        const std::optional<fixtures::SignalSets> sets = fixtures::signal_sets(child.pid());
        if (!sets || sets->state == 'Z') return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Runs a case until its second signal comes while the run is ending (`one` says whether it did): a
// run that was over before the signal could be sent is run again, up to five times.
template <typename Run>
void until_met(Run one) {
    constexpr int kAttempts = 5;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        bool met = false;
        one(met);
        if (met || ::testing::Test::HasFatalFailure()) return;
        std::printf("The run was over before the second signal came; once more.\n");
    }
    ADD_FAILURE() << "in " << kAttempts << " runs the second signal never came while the run was ending";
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

struct BusyCase {
    std::vector<int> sigs;
    bool det_timing;
    int ignored = 0;
};

// One run of `c`: `met` says whether a second signal came while the run was ending (always so
// for one signal).
void run_busy_case(const TempDir& tmp, const std::string& adf, const BusyCase& c, bool& met) {
    // The recording in a folder of its own, so that its opening shows among the descriptors.
    const std::string recordings = tmp / "recordings", wav = recordings + "/run.wav", misses = tmp / "misses.txt";
    fs::remove_all(recordings);
    fs::create_directories(recordings);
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
    fixtures::SignalSender sender(program.pid());
    if (c.det_timing) {
        // The recording is opened last before the game runs.
        ASSERT_TRUE(wait_for_open_in(program, recordings, 30)) << program.err_so_far();
    } else {
        ASSERT_TRUE(wait_for_err(program, "[frame 60]", 30)) << program.err_so_far();
    }

    if (c.ignored) {
        const size_t frames = count_of("[frame ", program.err_so_far());
        ASSERT_TRUE(sender.send(c.ignored));
        // The kernel drops it as it comes, and the run goes on: frames keep ending after it.
        const std::optional<fixtures::SignalSets> sets = fixtures::signal_sets(program.pid());
        ASSERT_TRUE(sets);
        EXPECT_TRUE(sets->has(sets->ignored, c.ignored));
        EXPECT_FALSE(sets->has(sets->caught, c.ignored));
        ASSERT_TRUE(wait_for_err(program, "[frame ", 30, frames + 1)) << "the run did not go on\n"
                                                                      << program.err_so_far();
    }
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(sender.send(c.sigs[0]));
    met = c.sigs.size() == 1;
    if (c.sigs.size() == 2) {
        // The second comes once the first was taken, with the ending held where it is: before the
        // outputs are named, the run is still ending.
        ASSERT_TRUE(fixtures::wait_until_taken(program.pid(), c.sigs[0], 10)) << "the first signal was never taken";
        if (sender.hold()) {
            met = !fs::exists(misses);
            ASSERT_TRUE(sender.send(c.sigs[1]));
            sender.release();
        }
    }
    const Result r = program.wait(10);
    const double s_to_end = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_FALSE(r.timed_out) << "still running 10 s after the signal";
    EXPECT_EQ(r.status, 0) << "ended by signal " << r.signal << "\n" << r.err;
    EXPECT_LT(s_to_end, 2.0);

    // The recording is finished: its header counts the samples the file holds, whole frames of
    // 800 stereo samples. Without a frame end it holds none.
    const std::string got = fs::exists(wav) ? testrun::read_file(wav) : std::string();
    // The misses list is written after the run, as at any other end.
    EXPECT_TRUE(fs::exists(misses));
    EXPECT_GE(got.size(), 44u) << "no recording";
    if (got.size() < 44) return;
    EXPECT_EQ(got.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(got, 4), got.size() - 8);
    EXPECT_EQ(got.substr(36, 4), "data");
    EXPECT_EQ(le32(got, 40), got.size() - 44);
    EXPECT_EQ((got.size() - 44) % (800 * 4), 0u);
    if (c.det_timing) EXPECT_EQ(got.size(), 44u);
    else EXPECT_GE(got.size(), 44u + 60 * 800 * 4);
}

// Each case of `cases` on the busy game's disk in a folder tagged `tag`.
void run_busy_cases(const std::string& tag, const std::vector<BusyCase>& cases) {
    TempDir tmp{tag};
    const std::string adf = busy_disk(tmp);
    // The child inherits ignored signals; these must reach it with their default action.
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGXCPU}) std::signal(sig, SIG_DFL);
    for (const BusyCase& c : cases) {
        std::string names;
        for (int sig : c.sigs) names += std::string(names.empty() ? "" : " then ") + strsignal(sig);
        SCOPED_TRACE(names + (c.det_timing ? ", deterministic timing" : "") +
                     (c.ignored ? std::string(", after an ignored ") + strsignal(c.ignored) : ""));
        until_met([&](bool& met) { run_busy_case(tmp, adf, c, met); });
        if (::testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace

// Under deterministic timing the signal comes while the game's loop runs; without it, once frames
// have ended (the verbose frame-rate line of frame 60). A closed terminal sends SIGHUP, a CPU-time
// limit SIGXCPU. Under nohup the program starts with SIGHUP ignored: a hang-up before the signal
// leaves the run going.
TEST(SignalEnd, BusyGameEndsOnTheSignalWithItsOutputsFinished) {
    run_busy_cases("signal", {{{SIGTERM}, true},
                              {{SIGINT}, true},
                              {{SIGHUP}, true},
                              {{SIGXCPU}, true},
                              {{SIGTERM}, false},
                              {{SIGHUP}, false},
                              {{SIGTERM}, false, SIGHUP}});
}

// A second signal comes while the run is ending: a closed terminal sends SIGHUP twice (the shell's
// and the kernel's), a logout SIGHUP and SIGTERM, a CPU-time limit SIGXCPU each second. The run
// ends as the first asked, its outputs whole.
TEST(SignalEnd, ASecondSignalWhileTheRunIsEndingLeavesItsOutputsFinished) {
    run_busy_cases("second-signal", {{{SIGHUP, SIGHUP}, false},
                                     {{SIGHUP, SIGTERM}, false},
                                     {{SIGTERM, SIGTERM}, false},
                                     {{SIGHUP, SIGXCPU}, false}});
}

// Signals that keep coming until the process is gone (a hang-up repeated by every process of a
// closing session, a logout, a CPU-time limit each second) meet the ending at every step, its
// last milliseconds included, after the outputs are finished: the run still exits with its own
// status, its outputs whole, and SIGXCPU dumps no core.
TEST(SignalEnd, SignalsUntilTheProcessIsGoneLeaveItsOwnStatus) {
    TempDir tmp{"storm"};
    const std::string adf = busy_disk(tmp);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGXCPU}) std::signal(sig, SIG_DFL);
    const std::vector<int> rows[] = {{SIGHUP}, {SIGTERM}, {SIGXCPU}, {SIGHUP, SIGTERM, SIGXCPU}};
    for (const std::vector<int>& sigs : rows) {
        std::string names;
        for (int sig : sigs) names += std::string(names.empty() ? "" : ", ") + strsignal(sig);
        SCOPED_TRACE(names);
        const std::string wav = tmp / "run.wav", misses = tmp / "misses.txt";
        fs::remove(wav);
        fs::remove(misses);
        Launch s;
        s.program = VORN_PROGRAM;
        s.args = {"--native", "off", "--verbose", "--wav", wav, "--misses", misses, adf};
        s.cwd = tmp.path();
        s.env = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", tmp / "home"}};
        testrun::Child program(s);
        fixtures::SignalSender sender(program.pid());
        ASSERT_TRUE(wait_for_err(program, "[frame 60]", 30)) << program.err_so_far();

        // Until the process has exited (looked at without reaping it, so its pid stays its own).
        const auto t0 = std::chrono::steady_clock::now();
        size_t sent = 0;
        for (;;) {
            siginfo_t info{};
            if (::waitid(P_PID, id_t(program.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
                break;
            if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(10)) break;
            ASSERT_TRUE(sender.send(sigs[sent++ % sigs.size()]));
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        const Result r = program.wait(10);
        ASSERT_FALSE(r.timed_out) << "still running 10 s after the first signal";
        EXPECT_EQ(r.status, 0) << "ended by signal " << r.signal << " after " << sent << " signals\n" << r.err;
        EXPECT_GE(sent, 2u);
        EXPECT_TRUE(whole_wav(wav)) << "the recording is lost or cut";
        EXPECT_TRUE(fs::exists(misses));
    }
}

namespace {

// One run ended at once by `signals` while it records into `out`: `met` says whether it was still
// running when the last of them was sent.
void run_ended_at_once(const TempDir& tmp, const std::string& adf, const std::vector<int>& signals, bool& met) {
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
    fixtures::SignalSender sender(program.pid());
    ASSERT_TRUE(wait_for_err(program, "[frame 60]", 30)) << program.err_so_far();
    ASSERT_TRUE(sender.send(signals[0]));
    met = signals.size() == 1;
    if (signals.size() == 2) {
        // Ctrl-C pressed again while the run is ending: once the first is taken the kernel has
        // given SIGINT back its default action, and the ending is held where it is.
        ASSERT_TRUE(fixtures::wait_until_taken(program.pid(), signals[0], 10)) << "the first signal was never taken";
        const std::optional<fixtures::SignalSets> sets = fixtures::signal_sets(program.pid());
        met = sets && sender.hold();
        if (!met) return;
        EXPECT_FALSE(sets->has(sets->caught, SIGINT));
        ASSERT_TRUE(sender.send(signals[1]));
        sender.release();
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
    // The second SIGINT cuts the ending short: the run ends by it, not as the first asked.
    EXPECT_EQ(r.signal, signals.back()) << "status " << r.status << "\n" << r.err;
    if (signals.size() == 1) {
        EXPECT_EQ(shapes_in(out), unnamed ? std::vector<std::string>{} : std::vector<std::string>{".run.wav.XXXXXX"});
    }
}

}  // namespace

// A run ended at once, by SIGKILL or by a second SIGINT while it is ending, as it records: beside
// its outputs nothing is left, and each is there whole or not at all. (A recording is named when
// it is finished, so without the end of the run there is none.) Where the folder cannot take
// files with no name, each output is a hidden temporary beside it until it is finished, which an
// end at once leaves: SIGKILL leaves the recording's and nothing else.
TEST(SignalEnd, ARunEndedAtOnceLeavesNothingHalfMadeBesideItsOutputs) {
    TempDir tmp{"killed"};
    const std::string adf = busy_disk(tmp);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);

    for (const std::vector<int>& signals : {std::vector<int>{SIGKILL}, std::vector<int>{SIGINT, SIGINT}}) {
        SCOPED_TRACE(signals.size() == 1 ? "SIGKILL" : "SIGINT twice");
        until_met([&](bool& met) { run_ended_at_once(tmp, adf, signals, met); });
        if (::testing::Test::HasFatalFailure()) return;
    }
}

namespace {

// Reads what the terminal shows until it holds `text` (or the time runs out); false if it never
// does.
bool read_until(int master, const std::string& text, double timeout_s, std::string& shown) {
    const auto start = std::chrono::steady_clock::now();
    while (shown.find(text) == std::string::npos) {
        const double left = timeout_s - std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (left <= 0) return false;
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, int(left * 1000) + 1) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) return false;
        shown.append(buf, size_t(n));
    }
    return true;
}

// Ends what is left of the session `sid`: a program that outlived its terminal's test.
void kill_session(pid_t sid) {
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = testrun::read_file(e.path() / "stat");
        // pid (comm) state ppid pgrp session ...
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        int ppid = 0, pgrp = 0, session = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d %d %d", &state, &ppid, &pgrp, &session) == 4 &&
            session == sid)
            ::kill(pid_t(std::stol(name)), SIGKILL);
    }
}

}  // namespace

// As a player has it: an interactive shell in a terminal runs the program, and the terminal window
// is closed. The shell passes the hang-up on to its job and the kernel sends its own, which may
// come while the run is ending; the recording and the misses list are whole all the same. (One run
// may miss the race; the rows with two signals above are the ones that meet it every time.)
TEST(SignalEnd, AClosedTerminalKeepsTheRecording) {
    TempDir tmp{"closed-tty"};
    const std::string adf = busy_disk(tmp);
    if (!fs::exists("/bin/bash")) GTEST_SKIP() << "no /bin/bash for the interactive shell";
    const std::string out = tmp / "out";
    fs::create_directories(out);

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0) << std::strerror(errno);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    const pid_t shell = ::fork();
    ASSERT_GE(shell, 0);
    if (shell == 0) {
        // A session of its own whose controlling terminal is the pseudo-terminal, as a terminal
        // window starts its shell.
        ::setsid();
        const int tty = ::open(slave.c_str(), O_RDWR);
        if (tty < 0) _exit(125);
        ::dup2(tty, 0);
        ::dup2(tty, 1);
        ::dup2(tty, 2);
        ::close(master);
        for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGXCPU, SIGTTOU, SIGTTIN, SIGTSTP}) ::signal(sig, SIG_DFL);
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        ::setenv("HOME", (tmp / "home").c_str(), 1);
        ::setenv("PS1", "$ ", 1);
        ::unsetenv("HISTFILE");
        if (::chdir(tmp.path().c_str()) != 0) _exit(126);
        ::execl("/bin/bash", "bash", "--norc", "--noprofile", "-i", static_cast<char*>(nullptr));
        _exit(127);
    }

    std::string shown;
    const std::string command = std::string("'") + VORN_PROGRAM + "' --native off --verbose --wav out/run.wav" +
                                " --misses out/misses.txt '" + adf + "'\n";
    ASSERT_EQ(::write(master, command.data(), command.size()), ssize_t(command.size()));
    const bool running = read_until(master, "[frame 60]", 30, shown);
    // The terminal window closes.
    ::close(master);
    int shell_status = 0;
    ::waitpid(shell, &shell_status, 0);
    ASSERT_TRUE(running) << shown;

    // The shell has gone; the program finishes its ending on its own and names its outputs.
    const auto t0 = std::chrono::steady_clock::now();
    while (!(whole_wav(out + "/run.wav") && fs::exists(out + "/misses.txt")) &&
           std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill_session(shell);
    EXPECT_TRUE(whole_wav(out + "/run.wav")) << "the recording is lost or cut";
    EXPECT_TRUE(fs::exists(out + "/misses.txt"));
}

namespace {

// The game says one line on its standard output and ends with status 3.
std::vector<uint8_t> saying_exe() {
    return fixtures::assemble_program(kit::os_names() + kit::dos_start() + R"(
        jsr     _LVOOutput(%a6)
        move.l  %d0,%d1
        move.l  #line,%d2
        moveq   #13,%d3
        jsr     _LVOWrite(%a6)
        moveq   #3,%d0
        rts
dosname: .asciz "dos.library"
line:   .ascii  "mission over\n"
        .even
        | The loader writes its delay trap at offset 0x8DA of the program: keep that inside this hunk.
        .space  0x900
)")
        .exe();
}

// Fills the pipe's buffer to the last byte.
void fill(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const std::vector<char> page(4096, 'x');
    while (::write(fd, page.data(), page.size()) > 0) {
    }
    while (::write(fd, page.data(), 1) > 0) {
    }
    ::fcntl(fd, F_SETFL, flags);
}

}  // namespace

// The game's last line of standard output waits, at the process's exit, for room in a pipe that
// nobody reads: the run and its outputs are over. A signal then (`timeout` sends SIGTERM, a
// closed terminal SIGHUP, a CPU-time limit SIGXCPU, the player Ctrl-C once) ends the process at
// once, with the status the run ended with.
TEST(SignalEnd, ALateSignalEndsAnExitHeldUpByAFullPipeWithTheRunsStatus) {
    if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as not installed (binutils-m68k-linux-gnu)";
    TempDir tmp{"held-up"};
    fs::create_directories(tmp / "home");
    const std::string adf = testrun::game_disk(tmp, saying_exe());
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGXCPU}) std::signal(sig, SIG_DFL);
    for (int sig : {SIGTERM, SIGHUP, SIGXCPU, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        int pipe_fds[2];
        ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
        fill(pipe_fds[1]);
        Launch s;
        s.program = VORN_PROGRAM;
        s.args = {"--native", "off", adf};
        s.cwd = tmp.path();
        s.env = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", tmp / "home"}};
        s.out_fd = pipe_fds[1];
        testrun::Child program(s);
        ::close(pipe_fds[1]);
        fixtures::SignalSender sender(program.pid());
        // The line is flushed only at the exit, the game's output being far smaller than the
        // stream's buffer: the one write that can wait.
        const bool held_up = fixtures::wait_until_in_call(program.pid(), SYS_write, 30);
        if (!held_up) ::close(pipe_fds[0]);
        ASSERT_TRUE(held_up) << program.err_so_far();
        ASSERT_TRUE(sender.send(sig));
        const Result r = program.wait(10);
        ::close(pipe_fds[0]);
        ASSERT_FALSE(r.timed_out) << "still held up 10 s after the signal";
        EXPECT_EQ(r.signal, 0) << strsignal(r.signal);
        EXPECT_EQ(r.status, 3) << r.err;
    }
}
