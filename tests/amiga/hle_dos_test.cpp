// dos: the game's files over a temporary save folder, a generated disk image and an unpacked
// data folder: which copy is read, where writes land, handles, temporary files and the names
// that must never reach outside their folder.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "amiga/adf.h"
#include "tests/amiga/hle_dos_fixture.h"
#include "tests/fixtures/adf_writer.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/hle_fixture.h"

namespace {

using namespace hle_dos_test;

// Opens one name after placing files in the save folder, optionally reads, seeks and writes,
// closes, and checks what was read, what the save folder holds and the temporary files.
TEST_F(Dos, WhichCopyIsReadAndWhereWritesLand) {
    const std::string level = text(level_bytes());
    struct Row {
        const char* what;
        std::map<std::string, std::string> save_before;
        std::string name;
        int mode;
        uint32_t read_first;  // bytes read before writing
        std::string write;    // written after that read (empty: nothing)
        bool opens;
        std::string read_back;  // what the first read gave
        std::map<std::string, std::string> save_after;
        bool from_image;                    // an image-backed handle: read from memory, no host file
        std::optional<std::string> reread;  // a fresh mode-1005 open of the name afterwards
    };
    std::string level_written = level;
    level_written.replace(10, 2, "ZZ");
    const std::vector<Row> rows = {
        // clang-format off
        {"image file from memory", {}, "df0:Data/Level1.dat", kOld, 1000, "", true, level, {}, true, level},
        {"empty image file", {}, "df0:Empty", kOld, 10, "", true, "", {}, true, ""},
        {"save folder shadows the image", {{"Data/Level1.dat", "saved"}}, "df0:Data/Level1.dat", kOld, 100, "", true,
         "saved", {{"Data/Level1.dat", "saved"}}, false, "saved"},
        {"case folding of folder and file", {{"data/LEVEL1.DAT", "folded"}}, "DF0:DATA/level1.Dat", kOld, 100, "",
         true, "folded", {{"data/LEVEL1.DAT", "folded"}}, false, "folded"},
        {"new file with its parent folders", {}, "df0:New/Deep/file.txt", kNew, 0, "abc", true, "",
         {{"New/Deep/file.txt", "abc"}}, false, "abc"},
        {"new file truncates and then shadows the image", {}, "Config", kNew, 0, "new", true, "", {{"Config", "new"}},
         false, "new"},
        {"new file lands in an existing folder of other case", {{"data/x", "x"}}, "df0:DATA/made", kNew, 0, "m", true,
         "", {{"data/x", "x"}, {"data/made", "m"}}, false, "m"},
        {"read-write copies the image file in", {}, "df0:Config", kRdWr, 0, "XY", true, "",
         {{"Config", "XYnfig-on-disk-0123456789"}}, false, "XYnfig-on-disk-0123456789"},
        {"read-write keeps the save folder's copy", {{"Config", "local"}}, "df0:Config", kRdWr, 1, "L", true, "l",
         {{"Config", "lLcal"}}, false, "lLcal"},
        {"read-write of a new name starts empty", {}, "df0:Fresh", kRdWr, 5, "f", true, "", {{"Fresh", "f"}}, false,
         "f"},
        {"write to a read-only image file moves it in", {}, "df0:Data/Level1.dat", kOld, 10, "ZZ", true,
         level.substr(0, 10), {{"Data/Level1.dat", level_written}}, true, level_written},
        {"write to a read-only save file writes in place", {{"Config", "abcdef"}}, "Config", kOld, 2, "!", true, "ab",
         {{"Config", "ab!def"}}, false, "ab!def"},
        {"missing everywhere", {}, "df0:nothing", kOld, 0, "", false, "", {}, false, std::nullopt},
        {"missing below an image folder", {}, "df0:Pics/new", kOld, 0, "", false, "", {}, false,
         std::nullopt},
        // clang-format on
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(save);
        fs::create_directories(save);
        for (const auto& [p, c] : r.save_before) put(save / p, c);
        hle.io_err = 0;
        const uint32_t h = open(r.name, r.mode);
        EXPECT_EQ(h != 0, r.opens);
        if (!h) {
            EXPECT_EQ(dos(kIoErr, 0), 205u);
            EXPECT_EQ(tree(save), r.save_after);
            EXPECT_TRUE(temp_files().empty());
            continue;
        }
        ASSERT_TRUE(hle.files.count(h));
        EXPECT_EQ(hle.files[h].image != nullptr, r.from_image);
        EXPECT_EQ(hle.files[h].host.empty(), r.from_image);
        EXPECT_EQ(read(h, r.read_first), r.read_back);
        if (!r.write.empty()) {
            EXPECT_EQ(write(h, r.write), r.write.size());
            // Once the content is in the save folder the copy in memory has no use left.
            EXPECT_EQ(hle.files[h].image, nullptr);
        }
        EXPECT_EQ(close(h), 1u);
        EXPECT_FALSE(hle.files.count(h));
        EXPECT_EQ(tree(save), r.save_after);
        EXPECT_EQ(slurp(r.name), r.reread);
        // No file of the temporary folder ever stands for an entry of the image.
        EXPECT_TRUE(temp_files().empty());
    }
}

// Names that would leave the save folder or the data folder are refused for every operation:
// nothing is read, created, removed or renamed outside, and the disk image is not consulted
// under a name the host would read differently.
TEST_F(Dos, NamesThatWouldLeaveTheirFolderAreRefused) {
    put(fs::path(root.path()) / "outside.txt", "outside");
    put(data / "inside.txt", "inside");
    const std::vector<std::string> names = {
        // clang-format off
        "df0:../outside.txt", "../outside.txt", "df0:a/../../outside.txt", "df0:./../outside.txt",
        "df0:/outside.txt",   "df0://outside.txt", "df0:..",               "df0:a//outside.txt",
        "df0:..\\outside.txt", "df0:a\\..\\..\\outside.txt", "df0:x:../outside.txt", "df0:.",
        "/" + root.path() + "/outside.txt",
        // clang-format on
    };
    const auto outside_before = tree(root.path());
    for (bool folder : {false, true}) {
        if (folder) folder_install();
        for (const std::string& name : names) {
            SCOPED_TRACE((folder ? "folder install: " : "image install: ") + name);
            EXPECT_EQ(open(name, kOld), 0u);
            EXPECT_EQ(open(name, kNew), 0u);
            EXPECT_EQ(open(name, kRdWr), 0u);
            put_str(kName1, name);
            EXPECT_EQ(dos(kDeleteFile, kName1), 0u);
            put_str(kName2, "df0:moved");
            EXPECT_EQ(dos(kRename, kName1, kName2), 0u);
            put_str(kName2, name);
            put(save / "mine", "mine");
            put_str(kName1, "df0:mine");
            EXPECT_EQ(dos(kRename, kName1, kName2), 0u);
            EXPECT_EQ(host(save / "mine"), "mine");
            EXPECT_EQ(lock(name), 0u);
            EXPECT_EQ(tree(root.path()), [&] {
                auto t = outside_before;
                t["save/mine"] = "mine";
                return t;
            }());
        }
    }
}

TEST_F(Dos, ReadSeekAndWriteOnHandles) {
    put(save / "f", "0123456789");
    const uint32_t h = open("f", kOld);
    ASSERT_NE(h, 0u);
    struct Step {
        const char* what;
        int op;  // kRead or kSeek
        uint32_t a, b;
        uint32_t result;
        std::string got;
    };
    const std::vector<Step> steps = {
        {"read 3", kRead, 3, 0, 3, "012"},
        {"seek relative to the end returns the old position", kSeek, uint32_t(-2), 1, 3, ""},
        {"read to the end", kRead, 10, 0, 2, "89"},
        {"seek from the beginning", kSeek, 4, uint32_t(-1), 10, ""},
        {"read from there", kRead, 2, 0, 2, "45"},
        {"seek 0 from the end gives the position and moves to the end", kSeek, 0, 1, 6, ""},
        {"nothing left", kRead, 5, 0, 0, ""},
        {"seek from the current position", kSeek, uint32_t(-3), 0, 10, ""},
        {"read after it", kRead, 1, 0, 1, "7"},
        {"seek before the start fails", kSeek, uint32_t(-5), uint32_t(-1), kFail, ""},
        {"a length with its top bit set is refused", kRead, 0x80000000u, 0, kFail, ""},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.op == kRead) {
            for (uint32_t i = 0; i < 16; ++i) w8(kBuf + i, 0);
            EXPECT_EQ(dos(kRead, h, kBuf, s.a), s.result);
            std::string got;
            for (uint32_t i = 0; s.result != kFail && i < s.result; ++i) got.push_back(char(r8(kBuf + i)));
            EXPECT_EQ(got, s.got);
            EXPECT_EQ(r8(kBuf + uint32_t(s.got.size())), 0);
        } else {
            EXPECT_EQ(dos(kSeek, h, s.a, s.b), s.result);
        }
    }
    close(h);

    // Handles that are not open, and the Input handle.
    EXPECT_EQ(dos(kInput, 0), 0xFFFEu);
    EXPECT_EQ(dos(kOutput, 0), 0xFFFFu);
    for (uint32_t bad : {h, 0xFFFEu, 0u, 12345u}) {
        EXPECT_EQ(dos(kRead, bad, kBuf, 4), kFail) << bad;
        EXPECT_EQ(dos(kSeek, bad, 0, 0), kFail) << bad;
        EXPECT_EQ(dos(kClose, bad), 1u) << bad;
    }
    EXPECT_EQ(write(12345, "x"), kFail);
    EXPECT_EQ(write(0xFFFE, "x"), kFail);

    // The Output handle writes to standard output.
    testing::internal::CaptureStdout();
    const uint32_t n = write(0xFFFF, "hello, out\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "hello, out\n");
    EXPECT_EQ(n, 11u);
}

TEST_F(Dos, AFullHostDiskIsAFullDisk) {
    // In a child whose files may not grow past 4 bytes: the written bytes cannot all reach the
    // file, and the game hears that its disk is full, for a Write and for the copies a
    // read-write Open and a first Write make.
    auto child = [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{};
        lim.rlim_cur = lim.rlim_max = 4;
        setrlimit(RLIMIT_FSIZE, &lim);
        auto full = [&] { return hle.io_err == amiga::os::kErrorDiskFull; };
        const uint32_t h = open("full", kNew);
        hle.io_err = 0;
        if (!h || write(h, "will not fit") != kFail || !full()) _exit(3);
        close(h);
        hle.io_err = 0;
        if (open("df0:Config", kRdWr) != 0 || !full()) _exit(4);
        const uint32_t r = open("df0:Config", kOld);
        hle.io_err = 0;
        if (!r || write(r, "x") != kFail || !full()) _exit(5);
        if (read(r, 6) != kConfig.substr(0, 6)) _exit(6);
        // A copy into a folder it makes takes the folder away again.
        const uint32_t deep = open("df0:Data/Level1.dat", kOld);
        hle.io_err = 0;
        if (!deep || write(deep, "x") != kFail || !full()) _exit(7);
        hle.io_err = 0;
        if (open("df0:Data/Level1.dat", kRdWr) != 0 || !full()) _exit(8);
        _exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(entries_of(save), std::set<std::string>{"full"}) << "nothing of a copy cut short, nor its folders";
}

// A Write that the host cuts short fails, whatever its size: the game's own code takes any
// answer but -1 as written. What reached the disk stays there, as on AmigaDOS.
TEST_F(Dos, AWriteCutShortFailsWhateverItsSize) {
    constexpr long kLimit = 65536;
    // Around the 4 KiB a stream buffers: below it the bytes wait in the buffer, from it on they
    // go to the file at once.
    const uint32_t sizes[] = {10, 100, 4095, 4096, 8192, 65536};
    std::string answers;
    auto child = [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{};
        lim.rlim_cur = lim.rlim_max = kLimit;
        setrlimit(RLIMIT_FSIZE, &lim);
        std::string got;
        for (uint32_t size : sizes) {
            const uint32_t h = open("full" + std::to_string(size), kNew);
            dos(kSeek, h, uint32_t(kLimit - 10), uint32_t(-1));
            hle.io_err = 0;
            const uint32_t wrote = dos(kWrite, h, kBuf, size);
            got += std::to_string(size) + ": " + (wrote == kFail ? "-1" : std::to_string(wrote)) + "/" +
                   std::to_string(dos(kIoErr, 0)) + " ";
            close(h);
        }
        _exit(fixtures::write_bytes(root.path() + "/answers", bytes(got)) ? 0 : 2);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(host(root.path() + "/answers"),
              "10: 10/0 100: -1/221 4095: -1/221 4096: -1/221 8192: -1/221 65536: -1/221 ");
    for (uint32_t size : sizes) EXPECT_EQ(fs::file_size(save / ("full" + std::to_string(size))), uintmax_t(kLimit));
}

// A host file system that is mounted read-only is a write-protected disk.
TEST_F(Dos, AReadOnlyHostDiskIsAWriteProtectedDisk) {
    put(save / "Saved", "saved");
    auto child = [&] {
        // Every open for writing fails as on a read-only mount.
        if (!fixtures::refuse_call(__NR_openat, 2, O_ACCMODE, O_WRONLY, EROFS) ||
            !fixtures::refuse_call(__NR_openat, 2, O_ACCMODE, O_RDWR, EROFS))
            _exit(77);
        const uint32_t reader = open("df0:Config", kOld);
        for (int mode : {kNew, kRdWr}) {
            hle.io_err = 0;
            if (open("df0:Saved", mode) != 0 || hle.io_err != amiga::os::kErrorDiskWriteProtected) _exit(3);
        }
        hle.io_err = 0;
        if (write(reader, "x") != kFail || hle.io_err != amiga::os::kErrorDiskWriteProtected) _exit(4);
        _exit(slurp("df0:Saved") == "saved" ? 0 : 5);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(tree(save), (std::map<std::string, std::string>{{"Saved", "saved"}}));
}

// A call that brings a name into the save folder either moves every handle of the name onto the
// new file or changes nothing: with one host descriptor left, there is a stream for the new
// file but none for the other handle.
TEST_F(Dos, AMoveThatCannotTakeEveryHandleAlongChangesNothing) {
    struct Row {
        const char* what;
        std::string name;
        std::string first_read;  // what the handle already open read
    } rows[] = {
        {"a file of the save folder's own folder", "df0:Config", kConfig},
        {"a file in a folder the save folder lacks", "df0:Data/Level1.dat", text(level_bytes())},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(save);
        put(save / "Mine", "mine");
        // Seen without a descriptor: "Mine" is there and nothing of the name.
        const std::string made = (save / fs::path(r.name.substr(4)).begin()->string()).string();
        auto untouched = [&] {
            struct stat st {};
            return ::lstat((save / "Mine").c_str(), &st) == 0 && ::lstat(made.c_str(), &st) != 0;
        };
        auto child = [&] {
            const uint32_t a = open(r.name, kOld), b = open(r.name, kOld);
            if (read(a, 3) != r.first_read.substr(0, 3)) _exit(2);
            std::vector<int> taken;
            for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) taken.push_back(fd);
            ::close(taken.back());
            // A read-write Open, the first Write of the second handle, and a Rename onto the name.
            hle.io_err = 0;
            if (open(r.name, kRdWr) != 0 || hle.io_err != amiga::os::kErrorNoFreeStore) _exit(3);
            if (!untouched()) _exit(4);
            hle.io_err = 0;
            if (write(b, "!") != kFail || hle.io_err != amiga::os::kErrorNoFreeStore) _exit(5);
            if (!untouched()) _exit(6);
            hle.io_err = 0;
            if (r.name == "df0:Config" &&
                (rename("df0:Mine", r.name) != 0 || hle.io_err != amiga::os::kErrorNoFreeStore))
                _exit(7);
            if (!untouched()) _exit(8);
            // Both still read the disk, each at its position.
            if (read(a, 4) != r.first_read.substr(3, 4) || read(b, 2) != r.first_read.substr(0, 2)) _exit(9);
            // A new file of the name that the player has made meanwhile: it is not cut.
            if (r.name == "df0:Config") {
                const fs::path player = save / "Config";
                if (!fixtures::write_bytes(player.string(), bytes("the player's"))) _exit(10);
                hle.io_err = 0;
                if (open(r.name, kNew) != 0 || hle.io_err != amiga::os::kErrorNoFreeStore) _exit(11);
                if (host(player) != "the player's" || read(a, 2) != r.first_read.substr(7, 2)) _exit(12);
                fs::remove(player);
            }
            _exit(0);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
        EXPECT_EQ(entries_of(save), std::set<std::string>{"Mine"});
    }
}

// Links in the save folder or the data folder that lead out of it are never followed, by any
// call; links that stay inside are.
TEST_F(Dos, LinksOutOfTheirFolderAreNeverFollowed) {
    const fs::path out = fs::path(root.path()) / "outside";
    put(out / "secret", "secret");
    put(out / "etc/passwd", "root:x:0:0");
    put(save / "mine", "mine");
    put(save / "Sub/deep", "deep");
    fs::create_symlink(out / "secret", save / "sec");
    fs::create_symlink(out / "etc", save / "etc");
    fs::create_symlink(out / "new", save / "dangling");
    fs::create_symlink("../outside/secret", save / "climb");
    // The image's Config is shadowed by nothing: a link in its place leads out.
    fs::create_symlink(out / "secret", save / "Config");
    fs::create_symlink("mine", save / "in");
    fs::create_symlink("Sub", save / "SubLink");
    const auto outside_before = tree(out);
    for (const std::string name : {"sec", "etc/passwd", "etc/made", "dangling", "climb", "DANGLING", "Etc/Passwd"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(open(name, kOld), 0u);
        EXPECT_EQ(open(name, kNew), 0u);
        EXPECT_EQ(open(name, kRdWr), 0u);
        EXPECT_EQ(lock(name), 0u);
        put_str(kName1, name);
        EXPECT_EQ(dos(kDeleteFile, kName1), 0u);
        put_str(kName2, "df0:moved");
        EXPECT_EQ(dos(kRename, kName1, kName2), 0u);
        put(save / "mine2", "mine2");
        put_str(kName1, "df0:mine2");
        put_str(kName2, name);
        EXPECT_EQ(dos(kRename, kName1, kName2), 0u);
        EXPECT_EQ(host(save / "mine2"), "mine2");
    }
    EXPECT_EQ(slurp("df0:Config"), kConfig) << "the image's copy, not the link's target";
    EXPECT_EQ(tree(out), outside_before);
    EXPECT_FALSE(fs::exists(out / "new"));
    EXPECT_FALSE(fs::exists(save / "moved"));

    // A file opened for reading whose save-folder copy is then replaced by a link out: its first
    // Write may not move it there.
    fs::remove(save / "Config");
    const uint32_t cfg = open("df0:Config", kOld);
    ASSERT_NE(cfg, 0u);
    fs::create_symlink(out / "secret", save / "Config");
    hle.io_err = 0;
    EXPECT_EQ(write(cfg, "overwrite"), kFail);
    EXPECT_EQ(dos(kIoErr, 0), uint32_t(amiga::os::kErrorObjectNotFound));
    close(cfg);
    // A lock whose file is replaced by a link out cannot be examined.
    const uint32_t l = lock("mine2");
    ASSERT_NE(l, 0u);
    fs::remove(save / "mine2");
    fs::create_symlink(out / "secret", save / "mine2");
    for (uint32_t i = 0; i < 260; ++i) w8(kFib + i, 0);
    EXPECT_EQ(dos(kExamine, l, kFib), 0u);
    EXPECT_EQ(r32(kFib + kFibSize), 0u);
    EXPECT_EQ(tree(out), outside_before);

    // Links that stay inside work as the files they lead to.
    EXPECT_EQ(slurp("in"), "mine");
    const uint32_t w = open("in", kNew);
    ASSERT_NE(w, 0u);
    EXPECT_EQ(write(w, "through"), 7u);
    close(w);
    EXPECT_EQ(host(save / "mine"), "through");
    EXPECT_EQ(slurp("sublink/DEEP"), "deep");
    const uint32_t sl = lock("SubLink");
    ASSERT_NE(sl, 0u);
    EXPECT_EQ(dos(kExamine, sl, kFib), 1u);
    EXPECT_EQ(int32_t(r32(kFib + kFibDirEntryType)), 2);

    // In the data folder of an unpacked install the same holds.
    folder_install();
    fs::create_symlink(out / "secret", data / "Level");
    put(data / "Real", "real");
    fs::create_symlink("Real", data / "Alias");
    EXPECT_EQ(slurp("Level"), std::nullopt);
    EXPECT_EQ(lock("Level"), 0u);
    // Read-write takes it for a new name: nothing of the link's target is copied in.
    const uint32_t rw = open("Level", kRdWr);
    EXPECT_EQ(read(rw, 100), "");
    close(rw);
    EXPECT_EQ(host(save / "Level"), "");
    EXPECT_EQ(slurp("Alias"), "real");
    EXPECT_EQ(tree(out), outside_before);
}

// The save folder's own entries that are neither files nor folders are not used: a pipe would
// block the game's Open, a device never end its reads.
TEST_F(Dos, PipesInTheSaveFolderAreNotOpened) {
    ASSERT_EQ(mkfifo((save / "pipe").c_str(), 0600), 0);
    auto child = [&] {
        alarm(20);
        const bool refused = open("pipe", kOld) == 0 && open("pipe", kNew) == 0 && open("pipe", kRdWr) == 0;
        _exit(refused ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// Handle and lock numbers come from one counter that passes over the numbers of Input and
// Output, and over numbers still in use once it has started again.
TEST_F(Dos, HandleNumbersPassOverInputOutputAndNumbersInUse) {
    // 65,533 numbers handed out (one lock, then duplicates given back) bring the counter to Input's.
    const uint32_t first = lock("df0:");
    ASSERT_EQ(first, 1u);
    for (int i = 1; i < 65533; ++i) dos(kUnLock, dos(kDupLock, first));
    ASSERT_EQ(hle.next_handle, Hle::kInputHandle);
    const uint32_t h = open("df0:log", kNew);
    EXPECT_EQ(h, 0x10000u);
    EXPECT_EQ(dos(kDupLock, first), 0x10001u);
    EXPECT_EQ(dos(amiga::lvo::dos::kInput, 0), Hle::kInputHandle);
    EXPECT_EQ(dos(kOutput, 0), Hle::kOutputHandle);
    // Output still reaches standard output, not the game's file, and Input is still no file.
    testing::internal::CaptureStdout();
    EXPECT_EQ(write(Hle::kOutputHandle, "to stdout"), 9u);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to stdout");
    EXPECT_EQ(dos(kRead, Hle::kInputHandle, kBuf, 4), kFail);
    close(h);
    EXPECT_EQ(host(save / "log"), "");

    // At the end of what a state can hold the numbers start again, passing over those still
    // held (lock 1).
    hle.next_handle = Hle::kHandleEnd - 1;
    EXPECT_EQ(lock("df0:"), Hle::kHandleEnd - 1);
    const uint32_t held = open("df0:log", kOld);
    EXPECT_EQ(held, 2u);
    // So does a counter past the end, as an older build could leave it.
    hle.next_handle = 0xFFFFFFFF;
    EXPECT_EQ(lock("df0:"), 3u) << "past lock 1 and file 2";
    EXPECT_EQ(hle.next_handle, 4u);
    close(held);
}

TEST_F(Dos, CloseRemovesNoFile) {
    // A save folder whose own path looks like an older build's temporary file keeps its files.
    save = fs::path(root.path()) / "vorn-adf-save" / "vorn-adf-Config.tmp";
    fs::create_directories(save);
    m.save_dir = save.string();
    put(save / "vorn-adf-x.tmp", "keep");
    put(save / "Config", "keep too");
    for (const std::string name : {"vorn-adf-x.tmp", "Config"}) {
        SCOPED_TRACE(name);
        for (int mode : {kOld, kRdWr}) {
            const uint32_t h = open(name, mode);
            ASSERT_NE(h, 0u);
            EXPECT_EQ(close(h), 1u);
        }
        const uint32_t h = open(name, kOld);
        EXPECT_EQ(write(h, "k"), 1u);
        EXPECT_EQ(close(h), 1u);
    }
    EXPECT_EQ(host(save / "vorn-adf-x.tmp"), "keep");
    EXPECT_EQ(host(save / "Config"), "keep too");
}

// Another user of the machine can make any name in the shared temporary folder: none of them
// stands for an entry of the image, and without a usable temporary folder the image still reads.
TEST_F(Dos, NothingOfTheTemporaryFolderStandsForAnImageEntry) {
    if (const std::string why = fixtures::unprivileged_cannot_reach(root.path()); !why.empty()) GTEST_SKIP() << why;
    const fs::path secret = fs::path(root.path()) / "secret";
    put(secret, "SECRET");
    // Under every name an older build gave the copy of df0:Config: a pipe that would block the
    // Open, a file and a link that would be read as the disk's bytes.
    const std::string pid = std::to_string(getpid());
    const std::vector<std::string> planted = {"vorn-adf-df0_Config.tmp", "vorn-adf-df0_Config-" + pid + "-abc123.tmp",
                                              "vorn-adf-df0_Config-" + pid + "-XXXXXX.tmp"};
    ASSERT_EQ(mkfifo((tmp / planted[0]).c_str(), 0666), 0);
    put(tmp / planted[1], "EVIL");
    fs::create_symlink(secret, tmp / planted[2]);
    std::vector<uint32_t> handles;
    for (int i = 0; i < 3; ++i) {
        const uint32_t h = open("df0:Config", kOld);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(read(h, 100), kConfig);
        handles.push_back(h);
    }
    for (uint32_t h : handles) close(h);
    std::vector<std::string> left = temp_files(), want = planted;
    std::sort(left.begin(), left.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(left, want) << "nothing made, nothing removed";
    EXPECT_EQ(host(tmp / planted[1]), "EVIL");

    // A temporary folder that is missing, a file, empty, a device, unwritable or full.
    const fs::path plain = tmp / "plain";
    put(plain, "x");
    auto reads_the_image = [&](const std::string& tmpdir) {
        setenv("TMPDIR", tmpdir.c_str(), 1);
        const std::optional<std::string> config = slurp("df0:Config"), empty = slurp("df0:Empty");
        return config == kConfig && empty == std::string();
    };
    for (const std::string& t : {(tmp / "missing").string(), plain.string(), std::string(), std::string("/dev/null")})
        EXPECT_TRUE(reads_the_image(t)) << "TMPDIR=" << t;
    auto unwritable = [&] {
        if (!fixtures::become_unprivileged(root.path())) _exit(2);
        ::chmod(tmp.c_str(), 0500);
        _exit(reads_the_image(tmp.string()) ? 0 : 1);
    };
    EXPECT_EXIT(unwritable(), ::testing::ExitedWithCode(0), "");
    auto full = [&] {
        // No file may grow at all, as on a full disk.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{};
        setrlimit(RLIMIT_FSIZE, &lim);
        _exit(reads_the_image(tmp.string()) ? 0 : 1);
    };
    EXPECT_EXIT(full(), ::testing::ExitedWithCode(0), "");
    setenv("TMPDIR", tmp.c_str(), 1);
}

// How many copies of image entries an emulation's open files read.
size_t copies(const Hle& h) {
    std::set<const Hle::ImageCopy*> out;
    for (const auto& entry : h.files)
        if (entry.second.image) out.insert(entry.second.image.get());
    return out.size();
}

TEST_F(Dos, HandlesOfOneEntryShareOneCopyAndOpenFilesAreBounded) {
    // Every handle on one entry of the image reads the one copy in memory, each at its own
    // position, and holds no host descriptor; the copy goes with the last of them. (Counted once
    // a first call has made the run's one queue of folder changes.)
    dos(kUnLock, lock("df0:Data"));
    const size_t descriptors = fixtures::open_descriptors();
    std::vector<uint32_t> handles;
    for (size_t i = 0; i < Hle::kMaxOpenFiles; ++i) {
        const uint32_t h = open(i % 2 ? "df0:Data/Level1.dat" : "DF0:data/level1.DAT", kOld);
        ASSERT_NE(h, 0u) << i;
        handles.push_back(h);
    }
    EXPECT_EQ(fixtures::open_descriptors(), descriptors);
    EXPECT_EQ(copies(hle), 1u);
    const std::string level = text(level_bytes());
    EXPECT_EQ(read(handles[0], 10), level.substr(0, 10));
    EXPECT_EQ(read(handles[1], 5), level.substr(0, 5));
    EXPECT_EQ(read(handles[0], 5), level.substr(10, 5));
    // Seeks as on a regular file: from the end, past it, and not before the start.
    EXPECT_EQ(dos(kSeek, handles[3], uint32_t(-4), 1), 0u);
    EXPECT_EQ(read(handles[3], 10), level.substr(996));
    EXPECT_EQ(dos(kSeek, handles[3], 50, 0), 1000u);
    EXPECT_EQ(read(handles[3], 10), "");
    EXPECT_EQ(dos(kSeek, handles[3], uint32_t(-2000), 0), kFail);
    EXPECT_EQ(dos(kSeek, handles[3], 0, 0), 1050u);

    // One more is refused as AmigaDOS refuses an Open it has no memory for, whatever the name.
    for (const char* name : {"df0:Config", "df0:Data/Level1.dat", "df0:Fresh"}) {
        SCOPED_TRACE(name);
        hle.io_err = 0;
        EXPECT_EQ(open(name, kOld), 0u);
        EXPECT_EQ(dos(kIoErr, 0), uint32_t(amiga::os::kErrorNoFreeStore));
        EXPECT_EQ(open(name, kNew), 0u);
    }
    EXPECT_FALSE(fs::exists(save / "Fresh"));
    // A Close makes room again; a write moves the entry into the save folder, where every handle
    // on it then reads, and the copy goes.
    for (int i = 0; i < 2; ++i) {
        close(handles.back());
        handles.pop_back();
    }
    const uint32_t again = open("df0:Config", kOld), again2 = open("df0:config", kOld);
    EXPECT_NE(again, 0u);
    EXPECT_NE(again2, 0u);
    EXPECT_EQ(read(again2, 3), kConfig.substr(0, 3));
    EXPECT_EQ(write(handles[1], "!!"), 2u);
    const std::string moved = level.substr(0, 5) + "!!" + level.substr(7);
    EXPECT_EQ(host(save / "Data/Level1.dat"), moved);
    EXPECT_EQ(read(handles[2], 7), moved.substr(0, 7));
    EXPECT_EQ(hle.files[handles[1]].image, nullptr);
    EXPECT_EQ(hle.files[handles[2]].image, nullptr);
    EXPECT_EQ(copies(hle), 1u);

    // A state of them comes back sharing one copy per entry as well, whatever the temporary
    // folder is.
    const std::string slot = (fs::path(root.path()) / "slot.state").string();
    ASSERT_TRUE(m.save_state_now(slot)) << m.status;
    {
        setenv("TMPDIR", "/nonexistent", 1);
        amiga::Machine other;
        kit::boot(other);
        other.adf = std::make_unique<amiga::Adf>();
        ASSERT_TRUE(other.adf->load_bytes(m.adf->image));
        other.from_image = true;
        other.save_dir = save.string();
        ASSERT_TRUE(other.load_state_now(slot)) << other.status;
        const Hle::File& first = other.hle->files.at(handles[0]);
        const Hle::File& config = other.hle->files.at(again2);
        EXPECT_EQ(copies(*other.hle), 1u);
        EXPECT_NE(config.image, hle.files[again2].image);
        char got[5] = {};
        ASSERT_EQ(std::fread(got, 1, 5, first.fp), 5u);
        EXPECT_EQ(std::string(got, 5), moved.substr(15, 5));
        ASSERT_EQ(std::fread(got, 1, 5, config.fp), 5u);
        EXPECT_EQ(std::string(got, 5), kConfig.substr(3, 5));
        setenv("TMPDIR", tmp.c_str(), 1);
    }
    std::weak_ptr<Hle::ImageCopy> copy = hle.files[again].image;
    close(again);
    close(again2);
    for (uint32_t h : handles) close(h);
    EXPECT_TRUE(copy.expired());
    EXPECT_TRUE(temp_files().empty());
}

TEST_F(Dos, AWritePastTheBoundOfASaveFolderFileIsRefusedWhole) {
    constexpr int64_t kBound = Hle::kMaxSaveFileBytes;
    const uint32_t h = open("big", kNew);
    ASSERT_NE(h, 0u);
    // The one Write that would put 2 GiB into the file writes nothing.
    hle.io_err = 0;
    EXPECT_EQ(dos(kWrite, h, kBuf, 0x7FFFFFFF), kFail);
    EXPECT_EQ(dos(kIoErr, 0), uint32_t(amiga::os::kErrorDiskFull));
    EXPECT_EQ(fs::file_size(save / "big"), 0u);
    // Up to the bound is fine, a byte past it is not.
    EXPECT_EQ(dos(kSeek, h, uint32_t(kBound - 4), uint32_t(-1)), 0u);
    EXPECT_EQ(write(h, "last"), 4u);
    EXPECT_EQ(fs::file_size(save / "big"), uint64_t(kBound));
    EXPECT_EQ(write(h, "x"), kFail);
    EXPECT_EQ(dos(kSeek, h, uint32_t(kBound - 2), uint32_t(-1)), uint32_t(kBound));
    EXPECT_EQ(write(h, "abc"), kFail);
    EXPECT_EQ(write(h, "ab"), 2u);
    EXPECT_EQ(fs::file_size(save / "big"), uint64_t(kBound));
    close(h);
    // A file opened for reading is not moved into the save folder by a write that is refused.
    const uint32_t r = open("df0:Config", kOld);
    EXPECT_EQ(dos(kWrite, r, kBuf, uint32_t(kBound + 1)), kFail);
    EXPECT_FALSE(fs::exists(save / "Config"));
    close(r);
}

TEST_F(Dos, AnOpenWithoutHostDescriptorsFailsAsWithoutMemory) {
    put(save / "Saved", "s");
    auto child = [&] {
        // Every descriptor this process may have taken. Only files of the save folder are
        // tried: an entry of the image needs none, but the sanitizers' own checks do.
        while (::open("/dev/null", O_RDONLY) >= 0) {
        }
        for (int mode : {kOld, kNew, kRdWr}) {
            hle.io_err = 0;
            if (open("df0:Saved", mode) != 0 || hle.io_err != amiga::os::kErrorNoFreeStore) _exit(1);
        }
        _exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Dos, WhatARunAddsToTheSaveFolderIsBounded) {
    constexpr int64_t kFile = Hle::kMaxSaveFileBytes;
    // A file of the largest size, made sparse: a Seek to its last bytes and one Write.
    auto fill = [&](const std::string& name, int64_t size) {
        const uint32_t h = open(name, kNew);
        if (!h) return kFail;
        dos(kSeek, h, uint32_t(size - 4), uint32_t(-1));
        const uint32_t w = write(h, "last");
        close(h);
        return w;
    };
    // Every file and folder takes a block besides its bytes: three such files fit, a fourth not.
    constexpr int64_t kCost = kFile + amiga::SaveBudget::kEntryBytes;
    ASSERT_EQ(Hle::kMaxSaveAddedBytes / kCost, 3);
    for (const char* name : {"big0", "big1", "big2"}) EXPECT_EQ(fill(name, kFile), 4u) << name;
    hle.io_err = 0;
    EXPECT_EQ(fill("big3", kFile), kFail);
    EXPECT_EQ(dos(kIoErr, 0), uint32_t(amiga::os::kErrorDiskFull));
    EXPECT_EQ(fs::file_size(save / "big3"), 0u) << "refused whole";
    // A file rewritten takes no more room than it had, one removed gives its room back.
    EXPECT_EQ(fill("big1", kFile), 4u);
    put_str(kName1, "big0");
    EXPECT_EQ(dos(kDeleteFile, kName1), 1u);
    EXPECT_EQ(fill("big3", kFile), 4u);
    // Files renamed while open take their room as any other: with room for 150 bytes, one of
    // them takes 100 and the other gets none.
    const uint32_t k1 = open("k1", kNew), k2 = open("k2", kNew);
    ASSERT_NE(k1, 0u);
    ASSERT_NE(k2, 0u);
    constexpr int64_t kBlock = amiga::SaveBudget::kEntryBytes;
    EXPECT_EQ(fill("rest", Hle::kMaxSaveAddedBytes - 3 * kCost - 3 * kBlock - 150), 4u);
    for (const char* name : {"k1", "k2"}) {
        put_str(kName1, name);
        put_str(kName2, std::string(name) + "-renamed");
        EXPECT_EQ(dos(kRename, kName1, kName2), 1u);
    }
    const std::string hundred(100, 'h');
    EXPECT_EQ(write(k1, hundred), 100u);
    EXPECT_EQ(write(k2, hundred), kFail);
    EXPECT_EQ(write(k2, std::string(50, 'h')), 50u);
    close(k1);
    close(k2);
    // The room taken to the last byte: no new file or folder is made either.
    EXPECT_EQ(dos(kIoErr, 0), uint32_t(amiga::os::kErrorDiskFull));
    EXPECT_EQ(open("New/Deep/file", kNew), 0u);
    EXPECT_EQ(dos(kIoErr, 0), uint32_t(amiga::os::kErrorDiskFull));
    EXPECT_FALSE(fs::exists(save / "New"));
    EXPECT_EQ(open("df0:Config", kRdWr), 0u) << "no room for the image's copy";
    EXPECT_FALSE(fs::exists(save / "Config"));
    // What the run had is the run's across a load of a state.
    const std::string slot = (fs::path(root.path()) / "slot.state").string();
    ASSERT_TRUE(m.save_state_now(slot)) << m.status;
    ASSERT_TRUE(m.load_state_now(slot)) << m.status;
    EXPECT_EQ(fill("rest2", 4), kFail);
    const uint32_t h = open("big2", kOld);
    EXPECT_EQ(read(h, 4), std::string(4, '\0'));
    close(h);
}

// A file and the folders a call makes for it are checked against the bound as one: each may fit
// alone where both do not.
TEST_F(Dos, TheFoldersACallMakesCountWithItsFile) {
    constexpr int64_t kBlock = amiga::SaveBudget::kEntryBytes;
    struct Row {
        const char* what;
        bool one_used;  // a file made before takes a block of the two the bound has
        std::string name;
        int how;  // a mode to open with, or 0: the first Write of a handle that read the disk
        bool fits;
        uint32_t at = 0;     // where the first Write goes
        bool there = false;  // the save folder has the name's file before the Open (5 bytes)
    } rows[] = {
        {"a new file in a new folder, a block left", true, "c/x", kNew, false},
        {"a new file alone, a block left", true, "x", kNew, true},
        {"a new file below three new folders, two blocks left", false, "a/b/c/x", kNew, false},
        {"a new file in a new folder, two blocks left", false, "c/x", kNew, true},
        {"the disk's file copied into a new folder", false, "df0:Data/Level1.dat", kRdWr, false},
        {"the disk's file moved into a new folder by a Write", false, "df0:Data/Level1.dat", 0, false},
        {"the disk's file moved into the save folder's own folder by a Write", false, "df0:Config", 0, true},
        // The first Write's own growth counts: of the copy it makes, and of a file there already.
        {"the disk's file moved in by a Write that grows it past the room", false, "df0:Config", 0, false, 2 * kBlock},
        {"the disk's file moved in by a Write that grows it to the room", false, "df0:Config", 0, true, kBlock - 1},
        {"the save folder's file grown by a first Write past the room", false, "df0:Config", 0, false, 2 * kBlock + 5,
         true},
        {"the save folder's file grown by a first Write to the room", false, "df0:Config", 0, true, 2 * kBlock + 4,
         true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(save);
        fs::create_directories(save);
        hle.host_use.save = amiga::SaveBudget(2 * kBlock);
        if (r.one_used) {
            ASSERT_TRUE(make_file("used", ""));
        }
        if (r.there) put(save / "Config", "short");
        const auto before = entries_of(save);
        hle.io_err = 0;
        const uint32_t h = open(r.name, r.how ? r.how : kOld);
        if (r.at) dos(kSeek, h, r.at, uint32_t(-1));
        const uint32_t result = r.how ? h : write(h, "!");
        EXPECT_EQ(result != 0 && result != kFail, r.fits);
        EXPECT_EQ(dos(kIoErr, 0), r.fits ? 0u : uint32_t(amiga::os::kErrorDiskFull));
        close(h);
        if (!r.fits) {
            EXPECT_EQ(entries_of(save), before) << "nothing made";
        }
        EXPECT_LE(hle.host_use.save.added(), 2 * kBlock);
    }
}

TEST_F(Dos, CopiesIntoTheSaveFolderAreBoundedAsItsFilesAre) {
    folder_install();
    constexpr int64_t kFile = Hle::kMaxSaveFileBytes;
    for (int64_t size : {kFile + 1, int64_t(1) << 30}) {
        SCOPED_TRACE(size);
        put(data / "huge.dat", "");
        fs::resize_file(data / "huge.dat", uintmax_t(size));
        // Read-write copies it in first; the first Write after a read-only Open moves it in.
        hle.io_err = 0;
        EXPECT_EQ(open("huge.dat", kRdWr), 0u);
        EXPECT_EQ(dos(kIoErr, 0), uint32_t(amiga::os::kErrorDiskFull));
        const uint32_t h = open("huge.dat", kOld);
        ASSERT_NE(h, 0u);
        hle.io_err = 0;
        EXPECT_EQ(write(h, "x"), kFail);
        EXPECT_EQ(dos(kIoErr, 0), uint32_t(amiga::os::kErrorDiskFull));
        EXPECT_EQ(read(h, 3), std::string(3, '\0')) << "still reading the data folder's file";
        close(h);
        EXPECT_TRUE(fs::is_empty(save)) << "nothing of a refused copy is left";
    }
    // At the bound the copy is made.
    fs::resize_file(data / "huge.dat", uintmax_t(kFile));
    const uint32_t h = open("huge.dat", kOld);
    EXPECT_EQ(write(h, "x"), 1u);
    close(h);
    EXPECT_EQ(fs::file_size(save / "huge.dat"), uint64_t(kFile));
}

TEST_F(Dos, WhatARunWritesToOutputIsBounded) {
    // In a child whose standard output goes nowhere.
    auto child = [&] {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, 1) < 0) _exit(2);
        if (dos(kWrite, Hle::kOutputHandle, kBuf, uint32_t(Hle::kMaxOutputBytes + 1)) != kFail) _exit(3);
        if (dos(kWrite, Hle::kOutputHandle, kBuf, uint32_t(Hle::kMaxOutputBytes - 3)) != Hle::kMaxOutputBytes - 3)
            _exit(4);
        if (write(Hle::kOutputHandle, "abc") != 3) _exit(5);
        if (write(Hle::kOutputHandle, "d") != kFail || write(Hle::kOutputHandle, "e") != kFail) _exit(6);
        // As the save folder's bound: the disk is full.
        if (hle.io_err != amiga::os::kErrorDiskFull) _exit(7);
        _exit(0);
    };
    // One line says so, once.
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0),
                "^dos: the game's output has reached 64 MiB; later writes to it fail\n$");
}

TEST_F(Dos, AFolderOpensAsNoFile) {
    put(save / "Saved/file", "x");
    fs::create_directories(data / "Unpacked");
    struct Row {
        std::string name;
        bool folder_install;
    } rows[] = {
        {"df0:Saved", false},  // a folder of the save folder
        {"df0:", false},       // the save folder itself
        {"df0:Pics", false},   // a folder of the disk image
        {"df0:Unpacked", true},
    };
    for (const Row& r : rows) {
        for (int mode : {kOld, kNew, kRdWr}) {
            SCOPED_TRACE(r.name + " " + std::to_string(mode));
            if (r.folder_install) folder_install();
            // Not even a new file: the save folder stands in front of the disk, and a file there
            // by a folder's name would hide the folder.
            hle.io_err = 0;
            EXPECT_EQ(open(r.name, mode), 0u);
            EXPECT_EQ(dos(kIoErr, 0), uint32_t(amiga::os::kErrorObjectWrongType));
        }
    }
    EXPECT_EQ(tree(save), (std::map<std::string, std::string>{{"Saved/file", "x"}}));
    EXPECT_FALSE(fs::exists(save / "Pics"));
    EXPECT_FALSE(fs::exists(save / "Unpacked"));
    // A file the save folder already has by a folder's name of the disk is a file.
    put(save / "Unpacked", "shadow");
    for (int mode : {kOld, kNew, kRdWr}) {
        const uint32_t h = open("df0:unpacked", mode);
        EXPECT_NE(h, 0u) << mode;
        close(h);
    }
}

// The child half of the next test: opens an image file and ends, or is killed, without closing it.
TEST(DosChild, DISABLED_OpenAndLeave) {
    const char* save = std::getenv("VORN_DOS_CHILD_SAVE");
    if (!save) GTEST_SKIP() << "run by AKilledRunLeavesNothingBehind";
    amiga::Machine m;
    fixtures::AdfWriter w(fixtures::AdfWriter::ffs_disk);
    w.add_file("Config", bytes(kConfig));
    m.adf = std::make_unique<amiga::Adf>();
    ASSERT_TRUE(m.adf->load_bytes(w.build()));
    m.from_image = true;
    m.save_dir = save;
    kit::boot(m);
    for (size_t i = 0; i <= 10; ++i) m.write8(kName1 + uint32_t(i), uint8_t("df0:Config"[i]));
    m.cpu.d[1] = kName1;
    m.cpu.d[2] = kOld;
    m.hle->call(Hle::kDos, kOpen);
    ASSERT_NE(m.cpu.d[0], 0u);
    std::printf("opened %u, host '%s'\n", m.cpu.d[0], m.hle->files[m.cpu.d[0]].host.c_str());
    std::fflush(stdout);
    // Killed, a run cleans nothing up.
    if (std::getenv("VORN_DOS_CHILD_KILLED")) std::raise(SIGKILL);
}

// Runs the child above; what it printed.
std::string run_child(const fs::path& tmp, const fs::path& save, bool killed) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    self[n] = 0;
    const fixtures::RunResult r = fixtures::run(
        "TMPDIR=" + fixtures::shell_quote(tmp.string()) +
        " VORN_DOS_CHILD_SAVE=" + fixtures::shell_quote(save.string()) + (killed ? " VORN_DOS_CHILD_KILLED=1 " : " ") +
        fixtures::shell_quote(self) + " --gtest_also_run_disabled_tests --gtest_filter=DosChild.DISABLED_OpenAndLeave");
    EXPECT_EQ(r.status == 0, !killed) << r.out;
    const size_t at = r.out.find("opened ");
    return at == std::string::npos ? std::string() : r.out.substr(at, r.out.find('\n', at) - at);
}

TEST_F(Dos, AKilledRunLeavesNothingBehind) {
    // Files an older build left, of runs killed or still going, and another program's: a run
    // neither uses nor removes any of them.
    const std::vector<std::string> kept = {
        "vorn-adf-df0_Config.tmp", "vorn-adf-df0_Config-1-abcdef.tmp", "vorn-adf-df0_Config-999999999-abcdef.tmp",
        "vorn-adf-x-" + std::to_string(getpid()) + "-abcdef.tmp", "other-df0_Config-999999999-abcdef.tmp"};
    for (const std::string& k : kept) put(tmp / k, "keep");
    for (bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed" : "ended");
        EXPECT_EQ(run_child(tmp, save, killed), "opened 1, host ''");
        std::vector<std::string> now = temp_files(), want = kept;
        std::sort(now.begin(), now.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(now, want);
        EXPECT_TRUE(fs::is_empty(save));
    }
}

}  // namespace
