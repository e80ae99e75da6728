// SIGINT, SIGTERM, SIGHUP and SIGXCPU set the run's quit flag while the guard lives; once the run
// is ending only a second SIGINT meets its default action, every other signal is caught again; an
// ignored signal stays ignored; after the guard's end they end the process at once with the
// status it was about to exit with; the handler leaves errno as it found it, and a write it
// interrupts goes on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/quit_on_signals.h"
#include "host/wav.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/signals.h"

namespace {

using Handler = void (*)(int);

Handler action_of(int sig) {
    struct sigaction a = {};
    sigaction(sig, nullptr, &a);
    return a.sa_handler;
}

void set_action(int sig, Handler h) {
    struct sigaction a = {};
    a.sa_handler = h;
    sigemptyset(&a.sa_mask);
    sigaction(sig, &a, nullptr);
}

// The test's own handler, there before the guard.
void before_guard(int) {}

}  // namespace

TEST(QuitOnSignals, EachSignalSetsTheFlagAndOnlySigintThenHasItsDefaultAction) {
    // An interrupt, a polite end, a closed terminal and a CPU-time limit.
    const int caught[] = {SIGINT, SIGTERM, SIGHUP, SIGXCPU};
    for (int sig : caught) {
        SCOPED_TRACE(strsignal(sig));
        for (int s : caught) set_action(s, before_guard);
        std::atomic<bool> quit = false;
        {
            const host::QuitOnSignals guard(quit);
            for (int s : caught) EXPECT_NE(action_of(s), before_guard) << strsignal(s);
            ASSERT_EQ(raise(sig), 0);
            EXPECT_TRUE(quit);
            for (int s : caught) {
                if (s == SIGINT && sig == SIGINT) EXPECT_EQ(action_of(s), SIG_DFL);
                else EXPECT_NE(action_of(s), SIG_DFL) << strsignal(s);
            }
        }
        // The guard's end leaves them as they were at its end.
        for (int s : caught) {
            if (s == SIGINT && sig == SIGINT) EXPECT_EQ(action_of(s), SIG_DFL);
            else EXPECT_NE(action_of(s), before_guard) << strsignal(s);
        }
    }
    for (int s : caught) set_action(s, SIG_DFL);
}

// Signals raised one after another in a child that holds the guard, then `after` it has ended
// (with `status` when one is given): how many it lives through, and the signal that ends it or its
// exit status (0 when it lives through all of them, with the flag set by each while the guard
// lives and by none after).
struct Outcome {
    int lived_through;
    int ended_by;
    int status = 0;
};

constexpr int kNoStatus = -1;

Outcome raise_in_child(const std::vector<int>& signals, const std::vector<int>& after = {}, int status = kNoStatus) {
    int fds[2];
    if (::pipe(fds) != 0) return {-1, -1};
    const pid_t pid = ::fork();
    if (pid < 0) return {-1, -1};
    if (pid == 0) {
        ::close(fds[0]);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGXCPU}) set_action(s, SIG_DFL);
        std::atomic<bool> quit = false;
        {
            host::QuitOnSignals guard(quit);
            for (int sig : signals) {
                raise(sig);
                if (!quit) _exit(3);
                if (::write(fds[1], "x", 1) != 1) _exit(4);
            }
            if (status != kNoStatus && guard.exit_with(status) != status) _exit(6);
        }
        quit = false;
        for (int sig : after) {
            raise(sig);
            if (quit) _exit(5);
            if (::write(fds[1], "x", 1) != 1) _exit(4);
        }
        _exit(0);
    }
    ::close(fds[1]);
    int lived = 0;
    char c;
    while (::read(fds[0], &c, 1) == 1) ++lived;
    ::close(fds[0]);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    if (WIFSIGNALED(wstatus)) return {lived, WTERMSIG(wstatus)};
    return {lived, 0, WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1};
}

TEST(QuitOnSignals, OnceTheRunIsEndingOnlyASecondSigintEndsItAtOnce) {
    // A closed terminal sends SIGHUP twice, a logout SIGHUP and SIGTERM together, a CPU-time limit
    // SIGXCPU once a second: all are taken as said already. Ctrl-C pressed again ends the process.
    struct Case {
        std::vector<int> signals;
        Outcome expected;
    } cases[] = {
        {{SIGHUP, SIGHUP}, {2, 0}},
        {{SIGHUP, SIGTERM}, {2, 0}},
        {{SIGTERM, SIGTERM}, {2, 0}},
        {{SIGHUP, SIGXCPU}, {2, 0}},
        {{SIGXCPU, SIGXCPU, SIGXCPU}, {3, 0}},
        {{SIGTERM, SIGINT}, {2, 0}},
        {{SIGINT, SIGHUP, SIGTERM, SIGXCPU}, {4, 0}},
        {{SIGINT, SIGINT}, {1, SIGINT}},
        {{SIGHUP, SIGINT, SIGTERM, SIGINT}, {3, SIGINT}},
    };
    for (const Case& c : cases) {
        std::string names;
        for (int sig : c.signals) names += std::string(names.empty() ? "" : " then ") + strsignal(sig);
        SCOPED_TRACE(names);
        const Outcome got = raise_in_child(c.signals);
        EXPECT_EQ(got.lived_through, c.expected.lived_through);
        EXPECT_EQ(got.ended_by, c.expected.ended_by) << (got.ended_by ? strsignal(got.ended_by) : "lived");
        EXPECT_EQ(got.status, 0);
    }
}

// The program finishes its outputs and only then lets the guard go, with the status it is about
// to exit with: a signal from then on (a repeat late in the ending, a hang-up that comes as the run
// ends on its own, `timeout` at an exit held up by a full pipe) ends the process at once with that
// status, never by the signal, nor with a core dump for SIGXCPU. Only Ctrl-C pressed a second time
// still meets its default action.
TEST(QuitOnSignals, OnceTheGuardHasGoneASignalEndsTheProcessWithTheRunsStatus) {
    struct Case {
        std::vector<int> during, after;
        int status;
        Outcome expected;
    } cases[] = {
        {{}, {SIGTERM}, 9, {0, 0, 9}},
        {{}, {SIGHUP, SIGHUP}, 9, {0, 0, 9}},
        {{}, {SIGXCPU}, 9, {0, 0, 9}},
        {{}, {SIGINT}, 0, {0, 0, 0}},
        {{SIGHUP}, {SIGTERM, SIGXCPU}, 9, {1, 0, 9}},
        {{SIGTERM}, {SIGINT, SIGHUP}, 9, {1, 0, 9}},
        {{SIGINT}, {SIGHUP, SIGINT}, 9, {1, 0, 9}},
        {{SIGINT}, {SIGINT}, 9, {1, SIGINT}},
        // A guard unwound without a status: the run did not end as it should.
        {{}, {SIGTERM}, kNoStatus, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        std::string names;
        for (int sig : c.during) names += std::string(names.empty() ? "" : " then ") + strsignal(sig);
        names += " | status " + std::to_string(c.status) + ", after the guard:";
        for (int sig : c.after) names += std::string(" ") + strsignal(sig);
        SCOPED_TRACE(names);
        const Outcome got = raise_in_child(c.during, c.after, c.status);
        EXPECT_EQ(got.lived_through, c.expected.lived_through);
        EXPECT_EQ(got.ended_by, c.expected.ended_by) << (got.ended_by > 0 ? strsignal(got.ended_by) : "no signal");
        EXPECT_EQ(got.status, c.expected.status);
    }
}

TEST(QuitOnSignals, AnIgnoredSignalStaysIgnored) {
    // As under nohup, which starts the program with SIGHUP ignored, or a shell's background job.
    for (int ignored : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(ignored));
        set_action(ignored, SIG_IGN);
        set_action(SIGTERM, SIG_DFL);
        std::atomic<bool> quit = false;
        {
            const host::QuitOnSignals guard(quit);
            ASSERT_EQ(raise(ignored), 0);
            EXPECT_FALSE(quit);
            ASSERT_EQ(raise(SIGTERM), 0);
            EXPECT_TRUE(quit);
            EXPECT_EQ(action_of(ignored), SIG_IGN);
        }
        EXPECT_EQ(action_of(ignored), SIG_IGN);
        EXPECT_NE(action_of(SIGTERM), SIG_DFL);
        set_action(ignored, SIG_DFL);
    }
    set_action(SIGTERM, SIG_DFL);
}

// The code a signal interrupts may read errno right after: the handler keeps it, even when its
// own calls fail (here, in a child, every query of a signal's action is refused).
TEST(QuitOnSignals, TheHandlerKeepsErrno) {
    set_action(SIGINT, SIG_DFL);
    set_action(SIGTERM, SIG_DFL);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::atomic<bool> quit = false;
        const host::QuitOnSignals guard(quit);
        if (!fixtures::refuse_call(__NR_rt_sigaction, 1, ~uint64_t(0), 0, EPERM)) _exit(77);
        struct sigaction now = {};
        if (sigaction(SIGTERM, nullptr, &now) == 0 || errno != EPERM) _exit(2);  // the filter holds
        errno = EDOM;
        if (raise(SIGTERM) != 0 || !quit) _exit(3);
        _exit(errno == EDOM ? 0 : errno == EPERM ? 4 : 5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "this process may not filter its system calls";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "4: errno is the handler's own";
}

namespace {

// Everything written to the FIFO whose reading end is `fd` until its last writer closes it; gives
// up after `timeout_s`.
std::string drain(int fd, double timeout_s) {
    std::string got;
    for (int left_ms = int(timeout_s * 1000); left_ms > 0; left_ms -= 100) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[65536];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n > 0) got.append(buf, size_t(n));
    }
    return got;
}

}  // namespace

// A recording into a pipe whose reader has fallen behind: a signal that comes while a write waits
// for room leaves that write to go on once there is room, so the run that the signal ends loses
// no sound and its recording does not fail for the signal.
TEST(QuitOnSignals, AWriteThatWaitsForRoomInAPipeGoesOnWhenASignalComes) {
    const fixtures::TempDir dir;
    const std::string fifo = dir.file("rec.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    set_action(SIGTERM, SIG_DFL);
    // Frame ends' worth of sound, twice what the pipe holds: the writes wait for the reader.
    constexpr unsigned kFrames = 800, kBlocks = 40;
    constexpr uint64_t kBytes = uint64_t(kFrames) * 4 * kBlocks;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::atomic<bool> quit = false;
        const host::QuitOnSignals guard(quit);
        host::WavRecorder wav;
        std::string error;
        if (!wav.open(fifo, error)) _exit(2);
        const std::vector<int16_t> block(kFrames * 2, 0x1234);
        for (unsigned i = 0; i < kBlocks; ++i) wav.write(block.data(), kFrames);
        // A pipe cannot take the sizes at the start; all else was written.
        wav.finish(error);
        _exit(!quit ? 3 : wav.data_bytes() == kBytes ? 0 : 4);
    }
    // The child waits for room inside a write, where the signal meets it.
    const bool waits = fixtures::wait_until_in_call(pid, SYS_write, 30);
    if (waits) {
        EXPECT_EQ(::kill(pid, SIGTERM), 0);
        EXPECT_TRUE(fixtures::wait_until_taken(pid, SIGTERM, 10));
    }
    const std::string got = drain(reader, 30);
    ::close(reader);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(waits) << "the child never waited in a write";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: the signal was not taken; 4: part of the sound was not written";
    EXPECT_EQ(got.size(), 44 + kBytes);
}
