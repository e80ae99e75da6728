// dos: locks and Examine, delete and rename, the folder install, the verbose open lines, disk
// info, directories and time, over the save folder, disk image and data folder of hle_dos_test.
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

TEST_F(Dos, LocksAndExamine) {
    put(save / "Saved.bin", std::string(1500, 's'));
    fs::create_directories(save / "Dir");
    struct Row {
        const char* what;
        std::string name;
        std::string path;  // the lock's path; empty: no lock
        int32_t type;
        uint32_t size;
        std::string fib_name;
    };
    const std::vector<Row> rows = {
        {"bare volume: the save folder", "df0:", save.string(), 2, 0, "save"},
        {"another volume name", "Skylance:", save.string(), 2, 0, "save"},
        {"save-folder file, case folded", "df0:saved.BIN", (save / "Saved.bin").string(), -3, 1500, "Saved.bin"},
        {"save-folder directory", "DIR", (save / "Dir").string(), 2, 0, "Dir"},
        {"image file", "df0:Data/Level1.dat", "adf:df0:Data/Level1.dat", -3, 1000, "Level1.dat"},
        {"image directory", "df0:pics", "adf:df0:pics", 2, 0, "pics"},
        {"empty image file", "Empty", "adf:Empty", -3, 0, "Empty"},
        {"missing", "df0:nothing", "", 0, 0, ""},
        {"missing below a volume", "df0:nothing/", "", 0, 0, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        hle.io_err = 0;
        const uint32_t l = lock(r.name);
        if (r.path.empty()) {
            EXPECT_EQ(l, 0u);
            EXPECT_EQ(dos(kIoErr, 0), 205u);
            continue;
        }
        ASSERT_NE(l, 0u);
        EXPECT_EQ(hle.locks[l], r.path);
        for (uint32_t i = 0; i < 264; ++i) w8(kFib + i, 0xAA);
        EXPECT_EQ(dos(kExamine, l, kFib), 1u);
        EXPECT_EQ(int32_t(r32(kFib + kFibDirEntryType)), r.type);
        EXPECT_EQ(int32_t(r32(kFib + kFibEntryType)), r.type);
        EXPECT_EQ(m.cstr(kFib + 8, 108), r.fib_name);
        EXPECT_EQ(r32(kFib + kFibSize), r.size);
        EXPECT_EQ(r32(kFib + kFibNumBlocks), (r.size + 487) / 488);
        EXPECT_EQ(r32(kFib), 0u);
        EXPECT_EQ(r8(kFib + 259), 0);
        EXPECT_EQ(r8(kFib + 260), 0xAA);
        // DupLock gives a new number for the same path; UnLock ends only the one given.
        const uint32_t dup = dos(kDupLock, l);
        EXPECT_GT(dup, l);
        EXPECT_EQ(hle.locks[dup], r.path);
        dos(kUnLock, l);
        EXPECT_FALSE(hle.locks.count(l));
        EXPECT_EQ(dos(kExamine, l, kFib), 0u);
        EXPECT_EQ(dos(kDupLock, l), 0u);
        EXPECT_TRUE(hle.locks.count(dup));
    }
    // A locked file that has gone since cannot be examined.
    const uint32_t l = lock("Saved.bin");
    fs::remove(save / "Saved.bin");
    hle.io_err = 0;
    EXPECT_EQ(dos(kExamine, l, kFib), 0u);
    EXPECT_EQ(dos(kIoErr, 0), 205u);
    // Handles and locks share one counter and are never reused.
    const uint32_t h = open("Config", kOld);
    const uint32_t l2 = lock("Config");
    EXPECT_EQ(l2, h + 1);
    close(h);
    EXPECT_EQ(open("Config", kOld), l2 + 1);
}

TEST_F(Dos, LocksAreBoundedAsOpenFilesAre) {
    const uint32_t first = lock("df0:Config");
    ASSERT_NE(first, 0u);
    for (size_t i = 1; i < Hle::kMaxLocks; ++i) ASSERT_NE(dos(kDupLock, first), 0u) << i;
    // Past the bound Lock and DupLock fail as AmigaDOS does without memory.
    hle.io_err = 0;
    EXPECT_EQ(dos(kDupLock, first), 0u);
    EXPECT_EQ(dos(kIoErr, 0), uint32_t(amiga::os::kErrorNoFreeStore));
    hle.io_err = 0;
    EXPECT_EQ(lock("df0:"), 0u);
    EXPECT_EQ(dos(kIoErr, 0), uint32_t(amiga::os::kErrorNoFreeStore));
    EXPECT_EQ(hle.locks.size(), Hle::kMaxLocks);
    // An UnLock makes room again; so many locks save and load.
    dos(kUnLock, first);
    EXPECT_NE(lock("df0:"), 0u);
    const std::string slot = (fs::path(root.path()) / "locks.state").string();
    ASSERT_TRUE(m.save_state_now(slot)) << m.status;
    ASSERT_TRUE(m.load_state_now(slot)) << m.status;
    EXPECT_EQ(m.hle->locks.size(), Hle::kMaxLocks);
}

TEST_F(Dos, DeleteAndRenameTouchOnlyTheSaveFolder) {
    // The save folder itself, even empty, is no file to delete.
    put_str(kName1, "df0:");
    EXPECT_EQ(dos(kDeleteFile, kName1), 0u);
    EXPECT_TRUE(fs::is_directory(save));
    put(save / "Old", "old");
    put(save / "Sub/Gone", "gone");
    struct Row {
        const char* what;
        int op;
        std::string a, b;
        bool install_folder;
        uint32_t result;
        int32_t io_err;
    };
    constexpr int32_t kNotFound = amiga::os::kErrorObjectNotFound;
    const std::vector<Row> rows = {
        {"delete a folder that holds something", kDeleteFile, "df0:Sub", "", false, 0,
         amiga::os::kErrorDirectoryNotEmpty},
        {"delete a save file, case folded", kDeleteFile, "df0:sub/GONE", "", false, 1, 0},
        {"delete a folder emptied", kDeleteFile, "df0:SUB", "", false, 1, 0},
        {"delete what is not there", kDeleteFile, "df0:Sub/Gone", "", false, 0, kNotFound},
        {"delete a file only on the image", kDeleteFile, "df0:Config", "", false, 0, kNotFound},
        {"delete the save folder itself", kDeleteFile, "df0:", "", false, 0, kNotFound},
        {"delete a file only in the data folder", kDeleteFile, "df0:Game.dat", "", true, 0, kNotFound},
        // A name that is not there creates nothing on its way.
        {"delete below folders that are not there", kDeleteFile, "df0:Made/Up/file", "", false, 0, kNotFound},
        // A Rename makes no folders.
        {"rename into a folder that is not there", kRename, "old", "df0:New/Name", false, 0, kNotFound},
        {"rename within the save folder", kRename, "old", "df0:Name", false, 1, 0},
        {"rename what is not there", kRename, "old", "other", false, 0, kNotFound},
        {"rename a data-folder file", kRename, "df0:Game.dat", "df0:Stolen", true, 0, kNotFound},
        {"rename the save folder", kRename, "df0:", "df0:x", false, 0, kNotFound},
    };
    put(data / "Game.dat", "the user's file");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.install_folder) folder_install();
        hle.io_err = 0;
        put_str(kName1, r.a);
        put_str(kName2, r.b);
        EXPECT_EQ(dos(r.op, kName1, kName2), r.result);
        EXPECT_EQ(dos(kIoErr, 0), uint32_t(r.io_err));
    }
    // A file the game holds open, for reading or for writing, stays; once closed it goes.
    for (int mode : {kOld, kRdWr}) {
        SCOPED_TRACE(mode);
        put(save / "Held", "held");
        const uint32_t h = open("df0:Held", mode);
        ASSERT_NE(h, 0u);
        put_str(kName1, "df0:held");
        hle.io_err = 0;
        EXPECT_EQ(dos(kDeleteFile, kName1), 0u);
        EXPECT_EQ(dos(kIoErr, 0), uint32_t(amiga::os::kErrorObjectInUse));
        EXPECT_EQ(read(h, 4), "held");
        close(h);
        EXPECT_EQ(dos(kDeleteFile, kName1), 1u);
    }
    EXPECT_EQ(tree(save), (std::map<std::string, std::string>{{"Name", "old"}}));
    EXPECT_FALSE(fs::exists(save / "New"));
    EXPECT_EQ(tree(data), (std::map<std::string, std::string>{{"Game.dat", "the user's file"}}));
    EXPECT_TRUE(fs::is_directory(save));
    EXPECT_EQ(slurp("df0:Config"), std::nullopt) << "folder install: the image is gone";
}

TEST_F(Dos, FolderInstallReadsTheDataFolderAndCopiesIntoTheSaveFolder) {
    folder_install();
    put(data / "Data/Level1.dat", "unpacked level");
    put(data / "Config", "unpacked config");
    // Reads fall through to the data folder, with case folding there too.
    EXPECT_EQ(slurp("df0:DATA/level1.dat"), "unpacked level");
    // A write to a data-folder file opened for reading moves a copy into the save folder.
    uint32_t h = open("Data/Level1.dat", kOld);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(read(h, 9), "unpacked ");
    EXPECT_EQ(write(h, "LEVEL"), 5u);
    close(h);
    EXPECT_EQ(host(save / "Data/Level1.dat"), "unpacked LEVEL");
    // Read-write brings a copy in first.
    h = open("config", kRdWr);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(write(h, "C"), 1u);
    close(h);
    EXPECT_EQ(host(save / "config"), "Cnpacked config");
    EXPECT_EQ(tree(data), (std::map<std::string, std::string>{{"Data/Level1.dat", "unpacked level"},
                                                              {"Config", "unpacked config"}}));
    // The save folder's copies shadow the data folder's from now on.
    EXPECT_EQ(slurp("Config"), "Cnpacked config");
    EXPECT_EQ(slurp("data/level1.dat"), "unpacked LEVEL");
}

// The save folder may hold the unpacked install itself: a file dos found in the data folder is
// the install's, wherever that lies, and its first Write copies it into the save folder as from
// any data folder, for the handles, locks and states of the name alike.
TEST_F(Dos, AnInstallInsideTheSaveFolderIsNeverWritten) {
    folder_install();
    const fs::path install = save / "data";
    m.data_path = install.string();
    put(install / "Config", kConfig);
    const std::string slot = (fs::path(root.path()) / "slot.state").string();
    const std::string written = kConfig.substr(0, 4) + "!" + kConfig.substr(5);
    for (bool across_a_load : {false, true}) {
        SCOPED_TRACE(across_a_load ? "written after a state of the handles is loaded" : "written within the run");
        fs::remove(save / "Config");
        const uint32_t a = open("Config", kOld), b = open("Config", kOld), l = lock("Config");
        ASSERT_NE(a, 0u);
        ASSERT_NE(b, 0u);
        ASSERT_NE(l, 0u);
        EXPECT_EQ(read(a, 2), kConfig.substr(0, 2));
        EXPECT_EQ(read(b, 4), kConfig.substr(0, 4));
        if (across_a_load) {
            ASSERT_TRUE(m.save_state_now(slot)) << m.status;
            ASSERT_TRUE(m.load_state_now(slot)) << m.status;
        }
        EXPECT_EQ(write(b, "!"), 1u);
        EXPECT_EQ(host(install / "Config"), kConfig) << "the install is never written";
        EXPECT_EQ(host(save / "Config"), written);
        // The other handle and the lock are on the save folder's file from now on.
        EXPECT_EQ(read(a, 4), written.substr(2, 4));
        EXPECT_EQ(m.hle->locks[l], (save / "Config").string());
        m.hle->io_err = 0;
        EXPECT_EQ(delete_file("Config"), 0u);
        EXPECT_EQ(dos(kIoErr, 0), uint32_t(amiga::os::kErrorObjectInUse));
        EXPECT_EQ(write(a, "?"), 1u);
        close(a);
        close(b);
        dos(kUnLock, l);
        EXPECT_EQ(host(save / "Config"), written.substr(0, 6) + "?" + written.substr(7));
        EXPECT_EQ(host(install / "Config"), kConfig);
    }
}

TEST_F(Dos, VerboseOpenLines) {
    m.verbose = true;
    testing::internal::CaptureStderr();
    const uint32_t a = open("df0:Config", kOld);
    const uint32_t b = open("df0:made", kNew);
    open("df0:nothing", kOld);
    open("df0:../x", kNew);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string want = "[hle] dos -30 from 0204a6\nOpen(df0:Config, 1005) = " + std::to_string(a) +
                             " [adf]\n[hle] dos -30 from 0204a6\nOpen(df0:made, 1006) = " + std::to_string(b) +
                             "\n[hle] dos -30 from 0204a6\nOpen(df0:nothing) failed ()\n"
                             "[hle] dos -30 from 0204a6\nOpen(df0:../x) failed ()\n";
    EXPECT_EQ(err, want);
}

TEST_F(Dos, DiskInfoDirectoriesAndTime) {
    for (uint32_t i = 0; i < 40; ++i) w8(kBuf + i, 0xAA);
    EXPECT_EQ(dos(kInfo, 0, kBuf), 1u);
    const std::vector<uint32_t> want = {0, 0, 82, 1758, 900, 488, 0x444F5300, 1, 0};
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(r32(kBuf + 4 * uint32_t(i)), want[i]) << "long " << i;
    EXPECT_EQ(r8(kBuf + 36), 0xAA);

    const uint32_t l = lock("df0:");
    hle.io_err = 0;
    EXPECT_EQ(dos(kExNext, l, kFib), 0u);
    EXPECT_EQ(dos(kIoErr, 0), 232u);
    EXPECT_EQ(dos(kCurrentDir, l), 0u);

    // Delay counts ticks of 1/50 second: 50 of them are a second of OS time, 15720 raster lines.
    const uint64_t lines = m.line_count, us = hle.micros();
    dos(kDelay, 50);
    EXPECT_GE(hle.micros() - us, 1000000u);
    EXPECT_EQ(m.line_count - lines, 15720u);
    const uint64_t lines2 = m.line_count;
    dos(kDelay, 0);
    EXPECT_EQ(m.line_count, lines2);
}

}  // namespace

// A name whose folder lies outside the save folder through a link of the user's is none of the
// save folder's to delete, though its entry leads back in: neither the entry outside nor the
// file it leads to goes.
TEST_F(Dos, DeleteFileRemovesNothingThroughAFolderOutside) {
    const fs::path outside = fs::path(root.path()) / "outside";
    fs::create_directories(outside);
    put(save / "Pilot", "pilot");
    fs::create_directory_symlink(outside, save / "out");
    fs::create_symlink(save / "Pilot", outside / "back");
    hle.io_err = 0;
    EXPECT_EQ(delete_file("out/back"), 0u);
    EXPECT_EQ(dos(kIoErr, 0), uint32_t(amiga::os::kErrorObjectNotFound));
    EXPECT_TRUE(fs::is_symlink(outside / "back"));
    EXPECT_EQ(host(save / "Pilot"), "pilot");
}
