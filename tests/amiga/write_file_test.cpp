// The output writer: regular and new files written with no name and named once complete, so a
// killed writer leaves nothing beside its outputs (where the host cannot make or name a file with
// no name, a hidden temporary and a rename, which a kill leaves behind), links kept as links with
// their targets written, devices and pipes written in place and never replaced.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "amiga/write_file.h"
#include "tests/fixtures/files.h"

namespace {

namespace fs = std::filesystem;

bool write_text(const std::string& path, const std::string& text, std::string& why) {
    return amiga::write_file(path, text.data(), text.size(), why);
}

// The names in `dir`, sorted: the test's own, and any temporary left beside them.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The names in `dir` as `names_in` gives them, with the six random characters of each hidden
// temporary (".<target>.XXXXXX") shown as XXXXXX.
std::vector<std::string> shapes_in(const std::string& dir) {
    std::vector<std::string> names = names_in(dir);
    for (std::string& name : names)
        if (name[0] == '.' && name.size() > 8 && name[name.size() - 7] == '.')
            name.replace(name.size() - 6, 6, "XXXXXX");
    std::sort(names.begin(), names.end());
    return names;
}

// As on a file system that cannot make a file with no name; for a child process only.
bool refuse_unnamed_files() {
    return fixtures::refuse_call(__NR_openat, 2, O_TMPFILE & ~O_DIRECTORY, O_TMPFILE & ~O_DIRECTORY, EOPNOTSUPP);
}

TEST(OutputFile, RegularNewAndLinkedFilesAreReplacedWholeAndLinksStayLinks) {
    fixtures::TempDir dir, other;
    std::string why;
    // A new file gets the usual permissions, not the temporary's owner-only mode.
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(write_text(dir.file("new.txt"), "one", why)) << why;
    ::umask(mask);
    EXPECT_EQ(fixtures::read_text(dir.file("new.txt")), "one");
    EXPECT_EQ(fs::status(dir.file("new.txt")).permissions(), fs::perms(0644));
    // An existing file is replaced and keeps its mode.
    fs::permissions(dir.file("new.txt"), fs::perms(0600));
    ASSERT_TRUE(write_text(dir.file("new.txt"), "two", why)) << why;
    EXPECT_EQ(fixtures::read_text(dir.file("new.txt")), "two");
    EXPECT_EQ(fs::status(dir.file("new.txt")).permissions(), fs::perms(0600));
    // A link to a file elsewhere, and a dangling link: the targets are written, the links stay.
    ASSERT_TRUE(write_text(other.file("target.txt"), "old", why)) << why;
    fs::create_symlink(other.file("target.txt"), dir.file("link.txt"));
    fs::create_symlink("made.txt", other.file("dangling.txt"));
    fs::create_symlink(other.file("dangling.txt"), dir.file("chain.txt"));
    ASSERT_TRUE(write_text(dir.file("link.txt"), "new", why)) << why;
    ASSERT_TRUE(write_text(dir.file("chain.txt"), "made", why)) << why;
    EXPECT_TRUE(fs::is_symlink(dir.file("link.txt")));
    EXPECT_TRUE(fs::is_symlink(dir.file("chain.txt")));
    EXPECT_TRUE(fs::is_symlink(other.file("dangling.txt")));
    EXPECT_EQ(fixtures::read_text(other.file("target.txt")), "new");
    EXPECT_EQ(fixtures::read_text(other.file("made.txt")), "made");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"chain.txt", "link.txt", "new.txt"}));
    EXPECT_EQ(names_in(other.path()), (std::vector<std::string>{"dangling.txt", "made.txt", "target.txt"}));
}

// A writer killed by SIGKILL halfway through (its outputs open, written and flushed, neither
// committed) leaves the old file whole. Where files with no name can be made and named, the
// outputs have none while they are written, and nothing is left beside them; where not (as the
// host is, or as a filter makes it), each output is a hidden temporary beside its target, which
// the kill leaves holding what was written. The writer's process asks which, after any filter.
TEST(OutputFile, AWriterKilledHalfwayLeavesNothingBesideItsOutputs) {
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "files with no name refused" : "the host as it is");
        fixtures::TempDir dir;
        std::string why;
        ASSERT_TRUE(write_text(dir.file("kept.txt"), "old", why)) << why;
        fs::create_symlink("kept.txt", dir.file("link.txt"));
        // The folder while the outputs are written and after the kill (the link's output goes
        // beside its target).
        const auto expected = [](bool unnamed) {
            return unnamed ? std::vector<std::string>{"kept.txt", "link.txt"}
                           : std::vector<std::string>{".kept.txt.XXXXXX", ".kept.txt.XXXXXX", ".new.txt.XXXXXX",
                                                      "kept.txt", "link.txt"};
        };
        const std::string big(1 << 20, 'x');
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            if (refused && !refuse_unnamed_files()) _exit(77);
            std::string lacks;
            const bool unnamed = fixtures::unnamed_files_work(dir.path(), lacks);
            if (!unnamed && !refused)
                std::printf("This host lacks %s: hidden temporaries are expected.\n", lacks.c_str());
            std::fflush(stdout);
            amiga::OutputFile kept, made, linked;
            std::string cause;
            if (!kept.open(dir.file("kept.txt"), cause) || !made.open(dir.file("new.txt"), cause) ||
                !linked.open(dir.file("link.txt"), cause))
                _exit(2);
            for (amiga::OutputFile* out : {&kept, &made, &linked})
                if (std::fwrite(big.data(), 1, big.size(), out->stream()) != big.size() ||
                    std::fflush(out->stream()) != 0)
                    _exit(3);
            const char report[2] = {unnamed ? 'u' : 'h', shapes_in(dir.path()) == expected(unnamed) ? 'y' : 'n'};
            if (::write(ready[1], report, 2) != 2) _exit(4);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char report[2] = {};
        const bool written = ::read(ready[0], report, 2) == 2;
        ::close(ready[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
            GTEST_SKIP() << "this process may not filter its system calls";
        ASSERT_TRUE(written) << "the child ended with status " << status;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        const bool unnamed = report[0] == 'u';
        EXPECT_FALSE(refused && unnamed) << "files with no name are refused, yet the probe found them";
        EXPECT_EQ(report[1], 'y') << (unnamed ? "an output being written has a name in the folder"
                                              : "an output being written is not a hidden temporary beside its target");
        EXPECT_EQ(shapes_in(dir.path()), expected(unnamed));
        EXPECT_EQ(fixtures::read_text(dir.file("kept.txt")), "old");
        // What a kill leaves is what was written, and nothing else.
        for (const std::string& name : names_in(dir.path())) {
            if (name[0] == '.') {
                EXPECT_TRUE(fixtures::read_text(dir.file(name)) == big) << name;
            }
        }
    }
}

// An output is named when it is committed, whatever took the target's name meanwhile: a file or
// a link made there is replaced (the link itself, not its target), and nothing else is left.
// Where no file with no name can be made (as the host is, or as a filter makes it), a hidden
// temporary beside the target serves, with the same results.
TEST(OutputFile, AnOutputIsNamedOnCommitAndAHiddenTemporaryServesWhereNoneCanBeUnnamed) {
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "files with no name refused" : "the host as it is");
        fixtures::TempDir dir, other;
        auto child = [&] {
            if (refused && !refuse_unnamed_files()) _exit(77);
            std::string lacks;
            const bool unnamed = fixtures::unnamed_files_work(dir.path(), lacks);
            if (refused && unnamed) _exit(12);
            std::string cause;
            // Hidden names beside the target while the outputs are written: none, or one each.
            const auto hidden = [&] {
                size_t n = 0;
                for (const std::string& name : names_in(dir.path())) n += name[0] == '.';
                return n;
            };
            amiga::OutputFile a, b, c;
            if (!a.open(dir.file("a.txt"), cause) || !b.open(dir.file("b.txt"), cause) ||
                !c.open(dir.file("c.txt"), cause))
                _exit(2);
            if (hidden() != (unnamed ? 0u : 3u)) _exit(3);
            std::fputs("made", a.stream());
            std::fputs("replaces a file", b.stream());
            std::fputs("replaces a link", c.stream());
            // Names taken after the open.
            if (!write_text(dir.file("b.txt"), "intruder", cause)) _exit(4);
            if (!write_text(other.file("aside.txt"), "aside", cause)) _exit(5);
            ::symlink(other.file("aside.txt").c_str(), dir.file("c.txt").c_str());
            if (!a.commit(cause) || !b.commit(cause) || !c.commit(cause)) _exit(6);
            if (fixtures::read_text(dir.file("a.txt")) != "made" ||
                fixtures::read_text(dir.file("b.txt")) != "replaces a file" ||
                fixtures::read_text(dir.file("c.txt")) != "replaces a link" || fs::is_symlink(dir.file("c.txt")) ||
                fixtures::read_text(other.file("aside.txt")) != "aside")
                _exit(7);
            // Replacing keeps the mode; an abandoned output leaves nothing.
            ::chmod(dir.file("a.txt").c_str(), 0640);
            if (!write_text(dir.file("a.txt"), "again", cause) || fixtures::read_text(dir.file("a.txt")) != "again")
                _exit(8);
            struct stat st {};
            if (::stat(dir.file("a.txt").c_str(), &st) != 0 || (st.st_mode & 07777) != 0640) _exit(9);
            {
                amiga::OutputFile d;
                if (!d.open(dir.file("d.txt"), cause)) _exit(10);
                std::fputs("never committed", d.stream());
            }
            if (names_in(dir.path()) != std::vector<std::string>{"a.txt", "b.txt", "c.txt"}) _exit(11);
            _exit(0);
        };
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) child();
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "this process may not filter its system calls";
        EXPECT_NE(WEXITSTATUS(status), 12) << "files with no name are refused, yet the probe found them";
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

TEST(OutputFile, AProtectedFileStaysAsItIsAndAWrittenOneKeepsItsModeAndOwner) {
    fixtures::TempDir dir;
    if (const std::string why = fixtures::unprivileged_cannot_reach(dir.path()); !why.empty()) GTEST_SKIP() << why;
    std::string why;
    // As root this process may give a file away: a file of another user stays that user's.
    if (::geteuid() == 0) {
        ASSERT_TRUE(write_text(dir.file("theirs.txt"), "theirs", why)) << why;
        ASSERT_EQ(::chown(dir.file("theirs.txt").c_str(), 65534, 65534), 0);
        fs::permissions(dir.file("theirs.txt"), fs::perms(0640));
        ASSERT_TRUE(write_text(dir.file("theirs.txt"), "new", why)) << why;
        struct stat st {};
        ASSERT_EQ(::stat(dir.file("theirs.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(fixtures::read_text(dir.file("theirs.txt")), "new");
    }
    // In a child where permissions hold: a read-only file (and one reached through a link) is
    // refused before anything is made beside it; its content, mode and hard links stay.
    auto child = [&] {
        if (!fixtures::become_unprivileged(dir.path())) _exit(2);
        std::string cause;
        if (!write_text(dir.file("ro.txt"), "protected", cause)) _exit(3);
        ::chmod(dir.file("ro.txt").c_str(), 0444);
        ::link(dir.file("ro.txt").c_str(), dir.file("hard.txt").c_str());
        ::symlink("ro.txt", dir.file("to-ro.txt").c_str());
        for (const char* name : {"ro.txt", "to-ro.txt"}) {
            if (write_text(dir.file(name), "replaced", cause) || cause != "Permission denied") _exit(4);
        }
        struct stat st {};
        if (::stat(dir.file("ro.txt").c_str(), &st) != 0 || (st.st_mode & 07777) != 0444 || st.st_nlink != 2) _exit(5);
        if (fixtures::read_text(dir.file("hard.txt")) != "protected") _exit(6);
        if (names_in(dir.path()) != std::vector<std::string>{"hard.txt", "ro.txt", "theirs.txt", "to-ro.txt"} &&
            names_in(dir.path()) != std::vector<std::string>{"hard.txt", "ro.txt", "to-ro.txt"})
            _exit(7);
        _exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST(OutputFile, AnAbandonedOrRefusedOutputLeavesNothingBehind) {
    fixtures::TempDir dir;
    std::string why;
    ASSERT_TRUE(write_text(dir.file("kept.txt"), "kept", why)) << why;
    {
        amiga::OutputFile out;
        ASSERT_TRUE(out.open(dir.file("kept.txt"), why)) << why;
        EXPECT_FALSE(out.in_place());
        std::fputs("half", out.stream());
    }  // never committed
    EXPECT_EQ(fixtures::read_text(dir.file("kept.txt")), "kept");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"kept.txt"});
    fs::create_directory(dir.file("sub"));
    EXPECT_FALSE(write_text(dir.file("sub"), "x", why));
    EXPECT_EQ(why, "a folder");
    EXPECT_FALSE(write_text(dir.file("none/x.txt"), "x", why));
    EXPECT_EQ(why, "No such file or directory");
    fs::create_symlink("loop", dir.file("loop"));
    EXPECT_FALSE(write_text(dir.file("loop"), "x", why));
    EXPECT_TRUE(fs::is_directory(dir.file("sub")));
    EXPECT_TRUE(fs::is_symlink(dir.file("loop")));
}

TEST(OutputFile, DevicesAndPipesAreWrittenInPlace) {
    fixtures::TempDir dir;
    std::string why;
    // A device that fails every write: the failure is reported and the device stays a device.
    EXPECT_FALSE(write_text("/dev/full", std::string(100000, 'x'), why));
    EXPECT_EQ(why, "No space left on device");
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    // A pipe with a reader gets the bytes; one without a reader is an error, not a hang.
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(write_text(fifo, "x", why));
    EXPECT_EQ(why, "a pipe that nobody reads");
    std::string got;
    std::thread reader([&] { got = fixtures::read_text(fifo); });
    // The reader may not have opened its end yet: try until it has.
    bool written = false;
    for (int tries = 0; tries < 500 && !written; ++tries) {
        written = write_text(fifo, "through the pipe", why);
        if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reader.join();
    EXPECT_TRUE(written) << why;
    EXPECT_EQ(got, "through the pipe");
    EXPECT_TRUE(fs::is_fifo(fifo));
}

}  // namespace
