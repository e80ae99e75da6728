// The output writer: regular and new files through a temporary and a rename, links kept as links
// with their targets written, devices and pipes written in place and never replaced.
#include <sys/stat.h>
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

// Only the names the test made itself: no temporary is ever left behind.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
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

TEST(OutputFile, AProtectedFileStaysAsItIsAndAWrittenOneKeepsItsModeAndOwner) {
    fixtures::TempDir dir;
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
