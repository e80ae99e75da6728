// dos: one file per name for every handle of a run, the disk standing in only for a name the save
// folder has no entry of, renames and deletes of names in use answered as AmigaDOS answers them,
// and the bounds no call gets around: image copies and Seek.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "amiga/adf.h"
#include "tests/amiga/hle_dos_fixture.h"
#include "tests/fixtures/adf_writer.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/hle_fixture.h"

namespace {

using namespace hle_dos_test;

// The content a handle sees once bytes are written at a position: a small model of one file.
std::string written(std::string content, size_t at, const std::string& bytes) {
    if (content.size() < at + bytes.size()) content.resize(at + bytes.size(), '\0');
    content.replace(at, bytes.size(), bytes);
    return content;
}

TEST_F(Dos, TheDiskStandsInOnlyForANameTheSaveFolderLacks) {
    put(save / "Config", "PLAYERCF");
    // With every host descriptor taken, the player's file cannot be opened: the Open fails as
    // without memory, in every mode, rather than hand out the disk's bytes under its name. The
    // descriptors are given back before anything is written, so a handle that did open (on the
    // disk's bytes) would then overwrite the player's file.
    auto no_descriptors = [&] {
        std::vector<int> taken;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) taken.push_back(fd);
        std::vector<uint32_t> opened;
        int code = 0;
        for (int mode : {kOld, kRdWr, kNew}) {
            hle.io_err = 0;
            const uint32_t h = open("df0:Config", mode);
            if (h) opened.push_back(h);
            if ((h || hle.io_err != amiga::os::kErrorNoFreeStore) && !code) code = 10 + mode - kRdWr;
        }
        for (int fd : taken) ::close(fd);
        for (uint32_t h : opened) {
            write(h, "!");
            close(h);
        }
        _exit(code);
    };
    EXPECT_EXIT(no_descriptors(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(host(save / "Config"), "PLAYERCF");

    // A file the player has protected is refused as AmigaDOS refuses one, in every mode.
    auto protected_file = [&] {
        if (!fixtures::become_unprivileged(root.path())) _exit(2);
        ::chmod((save / "Config").c_str(), 0);
        const std::pair<int, int32_t> want[] = {{kOld, amiga::os::kErrorReadProtected},
                                                {kRdWr, amiga::os::kErrorWriteProtected},
                                                {kNew, amiga::os::kErrorWriteProtected}};
        for (const auto& [mode, error] : want) {
            hle.io_err = 0;
            const uint32_t h = open("df0:Config", mode);
            if (h || hle.io_err != error) _exit(10 + mode - kRdWr);
        }
        // A name the save folder lacks still reads the disk.
        _exit(slurp("df0:Data/Level1.dat") == text(level_bytes()) ? 0 : 3);
    };
    EXPECT_EXIT(protected_file(), ::testing::ExitedWithCode(0), "");
    ::chmod((save / "Config").c_str(), 0644);
    EXPECT_EQ(host(save / "Config"), "PLAYERCF");
}

// Handles of one name, opened while the name was read from the disk image (or the data folder of
// an unpacked install): once any of them, or a new Open, brings the name into the save folder,
// every handle reads and writes that one file, each at its own position.
TEST_F(Dos, EveryHandleOfANameReadsAndWritesItsOneFile) {
    const std::string disk = kConfig;
    for (bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "folder install" : "image install");
        fs::remove_all(save);
        fs::create_directories(save);
        if (folder) {
            folder_install();
            put(data / "Config", disk);
        }
        const fs::path file = save / "Config";

        // A second handle's Write moves the name in; the first reads it and writes into it.
        // The first handle's name differs in letter case: the file takes the case of the name
        // that first writes it.
        uint32_t a = open("DF0:config", kOld), b = open("df0:Config", kOld);
        ASSERT_NE(a, 0u);
        ASSERT_NE(b, 0u);
        EXPECT_EQ(write(b, "WXYZ"), 4u);
        close(b);
        std::string model = written(disk, 0, "WXYZ");
        EXPECT_EQ(host(file), model);
        EXPECT_EQ(m.hle->files[a].image, nullptr) << "the copy in memory has no reader left";
        EXPECT_EQ(read(a, 4), "WXYZ");
        EXPECT_EQ(dos(kSeek, a, 8, uint32_t(-1)), 4u);
        EXPECT_EQ(write(a, "abcd"), 4u);
        close(a);
        model = written(model, 8, "abcd");
        EXPECT_EQ(host(file), model);

        // The name written anew while an older handle still read the disk's copy.
        fs::remove(file);
        a = open("df0:Config", kOld);
        EXPECT_EQ(read(a, 2), disk.substr(0, 2));
        const uint32_t n = open("df0:Config", kNew);
        ASSERT_NE(n, 0u);
        EXPECT_EQ(write(n, "new!"), 4u);
        close(n);
        EXPECT_EQ(read(a, 10), "w!");
        EXPECT_EQ(write(a, "#"), 1u);
        close(a);
        EXPECT_EQ(host(file), "new!#");

        // A read-write Open that brings its copy in.
        fs::remove(file);
        a = open("df0:Config", kOld);
        const uint32_t rw = open("df0:Config", kRdWr);
        ASSERT_NE(rw, 0u);
        EXPECT_EQ(write(rw, "RW"), 2u);
        close(rw);
        EXPECT_EQ(read(a, 4), "RW" + disk.substr(2, 2));
        EXPECT_EQ(write(a, "!"), 1u);
        close(a);
        EXPECT_EQ(host(file), written(written(disk, 0, "RW"), 4, "!"));

        // A state saved while a handle read the disk's copy, loaded after the name came into the
        // save folder: the handle reads the save folder's file, at its saved offset.
        fs::remove(file);
        a = open("df0:Config", kOld);
        EXPECT_EQ(read(a, 3), disk.substr(0, 3));
        const std::string slot = (fs::path(root.path()) / "slot.state").string();
        ASSERT_TRUE(m.save_state_now(slot)) << m.status;
        b = open("df0:Config", kOld);
        EXPECT_EQ(write(b, "saved by the player"), 19u);
        close(b);
        ASSERT_TRUE(m.load_state_now(slot)) << m.status;
        EXPECT_EQ(read(a, 5), std::string("saved by the player").substr(3, 5));
        close(a);
        EXPECT_TRUE(temp_files().empty());
    }
}

TEST_F(Dos, ARenameNeverReplacesAndADeleteSparesWhatIsInUse) {
    constexpr int32_t kExists = amiga::os::kErrorObjectExists, kInUse = amiga::os::kErrorObjectInUse;
    struct Row {
        const char* what;
        std::string to;
        bool folder_install;
        uint32_t result;
        int32_t io_err;
    } rows[] = {
        {"onto a file of the save folder", "df0:Other", false, 0, kExists},
        {"onto a file only the disk has", "df0:Config", false, 0, kExists},
        {"onto a folder of the disk", "df0:pics", false, 0, kExists},
        {"onto itself in other letter case", "df0:MINE", false, 1, 0},
        {"onto a free name", "df0:Fresh", false, 1, 0},
        {"onto a file of the data folder", "Game.dat", true, 0, kExists},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(save);
        fs::create_directories(save);
        put(save / "Mine", "mine");
        put(save / "Other", "other");
        if (r.folder_install) {
            folder_install();
            put(data / "Game.dat", "game");
        }
        hle.io_err = 0;
        put_str(kName1, "df0:Mine");
        put_str(kName2, r.to);
        EXPECT_EQ(dos(kRename, kName1, kName2), r.result);
        EXPECT_EQ(dos(kIoErr, 0), uint32_t(r.io_err));
        auto want = r.result && r.to == "df0:Fresh"
                        ? std::map<std::string, std::string>{{"Fresh", "mine"}, {"Other", "other"}}
                        : std::map<std::string, std::string>{{"Mine", "mine"}, {"Other", "other"}};
        EXPECT_EQ(tree(save), want);
    }

    // A file the game holds open, only locked, or a locked folder, is not deleted; a link the
    // user left in the save folder goes itself, not the folder it leads to.
    put(save / "Held", "held");
    fs::create_directories(save / "Empty");
    put(save / "Full/inside", "inside");
    fs::create_symlink("Full", save / "ToFull");
    fs::create_symlink("Full", save / "LockedLink");
    auto delete_file = [&](const std::string& name) {
        hle.io_err = 0;
        put_str(kName1, name);
        const uint32_t result = dos(kDeleteFile, kName1);
        return std::make_pair(result, int32_t(dos(kIoErr, 0)));
    };
    for (const std::string name : {"Held", "Empty", "LockedLink"}) {
        SCOPED_TRACE(name);
        const uint32_t l = lock(name);
        ASSERT_NE(l, 0u);
        EXPECT_EQ(delete_file(name), std::make_pair(0u, kInUse));
        dos(kUnLock, l);
        EXPECT_EQ(delete_file(name), std::make_pair(1u, 0));
        EXPECT_FALSE(fs::exists(fs::symlink_status(save / name)));
    }
    EXPECT_EQ(delete_file("ToFull"), std::make_pair(1u, 0));
    EXPECT_FALSE(fs::exists(fs::symlink_status(save / "ToFull")));
    EXPECT_EQ(host(save / "Full/inside"), "inside");
    EXPECT_EQ(delete_file("Full"), std::make_pair(0u, amiga::os::kErrorDirectoryNotEmpty));
}

// Renames onto files the game holds open gave back their room while the open handles still wrote
// into them; the bound holds whatever the game renames.
TEST_F(Dos, RenamesGetAroundNoBound) {
    constexpr int64_t kFile = Hle::kMaxSaveFileBytes;
    constexpr int64_t kCost = kFile + amiga::SaveBudget::kEntryBytes;
    std::vector<uint32_t> held;
    std::vector<uint32_t> writes;
    for (int i = 0; i < 5; ++i) {
        const std::string name = "f" + std::to_string(i);
        const uint32_t h = open(name, kNew);
        ASSERT_NE(h, 0u);
        held.push_back(h);
        dos(kSeek, h, uint32_t(kFile - 4), uint32_t(-1));
        writes.push_back(write(h, "last"));
        close(open("s", kNew));
        hle.io_err = 0;
        put_str(kName1, "s");
        put_str(kName2, name);
        EXPECT_EQ(dos(kRename, kName1, kName2), 0u) << name;
        EXPECT_EQ(dos(kIoErr, 0), uint32_t(amiga::os::kErrorObjectExists)) << name;
    }
    const int64_t fit = Hle::kMaxSaveAddedBytes / kCost;
    for (size_t i = 0; i < writes.size(); ++i) EXPECT_EQ(writes[i], int64_t(i) < fit ? 4u : kFail) << i;
    for (uint32_t h : held) close(h);
    uintmax_t total = 0;
    for (const auto& e : fs::directory_iterator(save)) total += e.file_size();
    EXPECT_LE(int64_t(total), Hle::kMaxSaveAddedBytes);
}

// A damaged image whose many file headers share one data chain: each name is a copy of its own,
// and the run holds copies only up to a bound.
TEST_F(Dos, ImageCopiesAreBoundedInAll) {
    constexpr size_t kSize = 1700000;
    constexpr int kNames = 44;
    fixtures::AdfWriter w(fixtures::AdfWriter::ffs_disk, fixtures::AdfWriter::hd_blocks);
    w.add_file("Big", std::vector<uint8_t>(kSize, 'b'));
    for (int i = 1; i < kNames; ++i) w.add_file("n" + std::to_string(i), {'n'});
    std::vector<uint8_t> image = w.build();
    const int big = w.placed("Big").header;
    // Every other header takes the big file's size, data-block table and extension chain.
    for (int i = 1; i < kNames; ++i) {
        const int h = w.placed("n" + std::to_string(i)).header;
        for (uint32_t off = 8; off < 312; off += 4)
            if (off != 20) fixtures::put_be32(image, h, off, fixtures::get_be32(image, big, off));
        fixtures::put_be32(image, h, 324, fixtures::get_be32(image, big, 324));
        fixtures::put_be32(image, h, 504, fixtures::get_be32(image, big, 504));
        fixtures::fix_block_checksum(image, h);
    }
    m.adf = std::make_unique<amiga::Adf>();
    ASSERT_TRUE(m.adf->load_bytes(image));
    ASSERT_EQ(m.disk_read("n1").size(), kSize);
    const size_t fit = size_t(Hle::kMaxImageCopyBytes) / kSize;
    ASSERT_LT(fit, size_t(kNames));
    std::vector<uint32_t> handles;
    for (int i = 0; i < kNames; ++i) {
        const std::string name = i ? "n" + std::to_string(i) : "Big";
        hle.io_err = 0;
        const uint32_t h = open(name, kOld);
        EXPECT_EQ(h != 0, size_t(i) < fit) << name;
        if (h) handles.push_back(h);
        else EXPECT_EQ(dos(kIoErr, 0), uint32_t(amiga::os::kErrorNoFreeStore)) << name;
    }
    // Another handle on a name already held shares its copy; a Close makes room for one more.
    const uint32_t again = open("Big", kOld);
    EXPECT_NE(again, 0u);
    EXPECT_EQ(read(again, 3), "bbb");
    const std::string next = "n" + std::to_string(fit);
    EXPECT_EQ(open(next, kOld), 0u);
    close(handles.back());
    EXPECT_NE(open(next, kOld), 0u);
}

TEST_F(Dos, ASeekStaysWithinWhatAStateCanHold) {
    const std::string slot = (fs::path(root.path()) / "slot.state").string();
    put(save / "saved", "0123456789");
    for (const char* name : {"df0:Config", "df0:saved"}) {
        SCOPED_TRACE(name);
        const uint32_t h = open(name, kOld);
        ASSERT_NE(h, 0u);
        const uint32_t size = uint32_t(slurp(name)->size());
        EXPECT_EQ(read(h, 5).size(), 5u);
        struct Step {
            const char* what;
            uint32_t offset, mode;
            uint32_t result;
        } steps[] = {
            {"past what a state can hold from the end", 0x7FFFFFFF, 1, kFail},
            {"before the start", uint32_t(-6), 0, kFail},
            {"to the last position a state holds", 0x7FFFFFFF - size, 1, 5},
            {"one past it", 1, 0, kFail},
            {"back to the start", 0, uint32_t(-1), 0x7FFFFFFF},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            hle.io_err = 0;
            EXPECT_EQ(dos(kSeek, h, s.offset, s.mode), s.result);
            EXPECT_EQ(dos(kIoErr, 0), uint32_t(s.result == kFail ? amiga::os::kErrorSeekError : 0));
        }
        ASSERT_TRUE(m.save_state_now(slot)) << m.status;
        close(h);
    }
    // Reading a file of the user's past that position: the save says which file it is.
    put(save / "huge", "");
    fs::resize_file(save / "huge", uintmax_t(3) << 30);
    const uint32_t h = open("df0:huge", kOld);
    EXPECT_EQ(dos(kSeek, h, 0x7FFFFFFF, uint32_t(-1)), 0u);
    EXPECT_EQ(read(h, 1), std::string(1, '\0'));
    EXPECT_FALSE(m.save_state_now(slot));
    EXPECT_EQ(m.status, "save failed: df0:huge is at a position past 2 GiB");
    close(h);
    EXPECT_TRUE(m.save_state_now(slot)) << m.status;
}

}  // namespace
