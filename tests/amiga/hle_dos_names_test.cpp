// dos: one file per name for every handle of a run, the disk standing in only for a name the save
// folder has no entry of, renames and deletes of names in use answered as AmigaDOS answers them,
// and the bounds no call gets around: image copies and Seek.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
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

// The content a handle sees once bytes are written at a position: a small model of one file.
std::string written(std::string content, size_t at, const std::string& bytes) {
    if (content.size() < at + bytes.size()) content.resize(at + bytes.size(), '\0');
    content.replace(at, bytes.size(), bytes);
    return content;
}

TEST_F(Dos, TheDiskStandsInOnlyForANameTheSaveFolderLacks) {
    if (const std::string why = fixtures::unprivileged_cannot_reach(root.path()); !why.empty()) GTEST_SKIP() << why;
    // Every call that resolves `name`, as "result/IoErr" (a handle as "h"): the three Opens
    // (each handle closed again), a Lock (held on through the rest), the first Write of
    // `reader`, a handle opened on the name while it still read the disk, a Rename of the
    // save folder's "Mine" onto the name and a DeleteFile.
    auto calls = [&](const std::string& name, uint32_t reader) {
        auto answer = [&](const char* call, uint32_t result) {
            const std::string r = result == 0 ? "0" : result == 1 ? "1" : result == kFail ? "-1" : "h";
            return std::string(call) + " " + r + "/" + std::to_string(dos(kIoErr, 0));
        };
        std::string out;
        for (int mode : {kOld, kRdWr, kNew}) {
            hle.io_err = 0;
            const uint32_t h = open(name, mode);
            out += answer(mode == kOld ? "Open 1005" : mode == kRdWr ? ", 1004" : ", 1006", h);
            if (h) close(h);
        }
        hle.io_err = 0;
        const uint32_t l = lock(name);
        out += answer(", Lock", l);
        hle.io_err = 0;
        if (reader) out += answer(", first Write", write(reader, "!"));
        hle.io_err = 0;
        out += answer(", Rename onto", rename("df0:Mine", name));
        hle.io_err = 0;
        out += answer(", DeleteFile", delete_file(name));
        if (l) dos(kUnLock, l);
        return out;
    };
    // Runs `body` in a child and gives back what it answered.
    const std::string answers = (fs::path(root.path()) / "answers").string();
    auto in_child = [&](const std::function<std::string()>& body) {
        fs::remove(answers);
        auto child = [&] {
            const std::string got = body();
            _exit(fixtures::write_bytes(answers, bytes(got)) ? 0 : 2);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
        return host(answers).value_or("<no answers>");
    };
    // The player's file and the image's entry of one name; the player's stashed aside while
    // `reader` opens the name on the disk, as before the player made it.
    struct Row {
        const char* what;
        std::string player;  // the player's file, below the save folder
        std::string name;
        std::string want;
    };
    auto lay_out = [&](const Row& r, uint32_t& reader) {
        fs::remove_all(save);
        put(save / "Mine", "mine");
        put(save / r.player, "PLAYER");
        fs::rename(save / r.player, fs::path(root.path()) / "stash");
        reader = open(r.name, kOld);
        fs::rename(fs::path(root.path()) / "stash", save / r.player);
        return tree(save);
    };

    // With every host descriptor taken, the player's file cannot be opened, nor can its folder
    // be listed for the name in other letter case or for what the player's state files lead to:
    // the calls fail as without memory rather than hand out the disk's bytes under the name (or
    // make a second file in the game's case). The descriptors come back before anything is
    // written, so a handle that did open would write its bytes into the player's file.
    // clang-format off
    const std::vector<Row> starved = {
        {"the player's file in the game's letter case", "Config", "df0:Config",
         "Open 1005 0/103, 1004 0/103, 1006 0/103, Lock 0/103, first Write -1/103, Rename onto 0/103, DeleteFile 0/103"},
        {"the player's file in other letter case", "config", "df0:Config",
         "Open 1005 0/103, 1004 0/103, 1006 0/103, Lock 0/103, first Write -1/103, Rename onto 0/103, DeleteFile 0/103"},
    };
    // clang-format on
    for (const Row& r : starved) {
        SCOPED_TRACE(r.what);
        uint32_t reader = 0;
        const auto before = lay_out(r, reader);
        EXPECT_EQ(in_child([&] {
                      std::vector<int> taken;
                      for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) taken.push_back(fd);
                      const uint32_t h = open(r.name, kOld);
                      const std::string got = calls(r.name, reader);
                      for (int fd : taken) ::close(fd);
                      if (h) write(h, "!");
                      return got;
                  }),
                  r.want);
        EXPECT_EQ(tree(save), before);
    }

    // A file the player has protected, and a folder the player made unsearchable or unlistable,
    // are refused as AmigaDOS refuses what is protected: the disk is not read in their place.
    // clang-format off
    const std::vector<std::pair<Row, mode_t>> protected_rows = {
        {{"a protected file", "Config", "df0:Config",
          "Open 1005 0/224, 1004 0/223, 1006 0/223, Lock h/0, first Write -1/223, Rename onto 0/203, DeleteFile 0/202"},
         0},
        {{"a folder that may not be searched", "Data/level1.dat", "df0:Data/Level1.dat",
          "Open 1005 0/224, 1004 0/223, 1006 0/223, Lock 0/224, first Write -1/223, Rename onto 0/223, DeleteFile 0/223"},
         0},
        {{"a folder that may not be listed, the file in other letter case", "Data/level1.dat", "df0:Data/Level1.dat",
          "Open 1005 0/224, 1004 0/223, 1006 0/223, Lock 0/224, first Write -1/223, Rename onto 0/223, DeleteFile 0/223"},
         0333},
    };
    // clang-format on
    for (const auto& [row, folder_mode] : protected_rows) {
        const Row& r = row;
        const mode_t mode = folder_mode;
        SCOPED_TRACE(r.what);
        uint32_t reader = 0;
        const auto before = lay_out(r, reader);
        const fs::path locked = save / fs::path(r.player).begin()->string();
        EXPECT_EQ(in_child([&] {
                      if (!fixtures::become_unprivileged(root.path())) return std::string("<still privileged>");
                      ::chmod(locked.c_str(), mode);
                      std::string got = calls(r.name, reader);
                      // A name the save folder lacks still reads the disk.
                      if (slurp("df0:Empty") != "") got += ", and df0:Empty did not read";
                      return got;
                  }),
                  r.want);
        ::chmod(locked.c_str(), fs::is_directory(locked) ? 0755 : 0644);
        EXPECT_EQ(tree(save), before);
        close(reader);
    }

    // Names the save folder refuses are no names of the disk either, though the image's own
    // lookup would fold them onto an entry.
    fs::remove_all(save);
    put(save / "Config", "PLAYERCF");
    put(save / "Data/Level1.dat", "PLAYERLV");
    put(save / "Mine", "mine");
    const auto before = tree(save);
    for (const std::string name : {"df0:Config/", "df0:/Config", "Data//Level1.dat", "Data\\Level1.dat"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(calls(name, 0),
                  "Open 1005 0/205, 1004 0/205, 1006 0/205, Lock 0/205, Rename onto 0/205, DeleteFile 0/205");
    }
    EXPECT_EQ(tree(save), before);
}

// A lookup in either folder that cannot tell whether the name is there, for an entry the user made
// unsearchable or unlistable or a loop of links, is said as the save folder's own is: nothing else
// stands in for the entry (not the disk, nor an empty copy that would hide the install's file for
// good once the loop is mended).
TEST_F(Dos, AnEntryThatCannotBeLookedAtIsNotTakenForNone) {
    if (const std::string why = fixtures::unprivileged_cannot_reach(root.path()); !why.empty()) GTEST_SKIP() << why;
    struct Row {
        const char* what;
        bool folder_install;
        std::string link;      // a link made to `file`, below the save folder or the data folder
        std::string file;      // the file, below the same folder
        std::string unusable;  // the folder made so, below the same folder
        mode_t mode;
        std::string name;
        std::string want;
        bool loop = false;  // `link` leads to itself, and no `file` is made
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"a loop of links in the save folder", false, "Config", "", "", 0, "df0:Config",
         "Open 1005 0/205, 1004 0/205, 1006 0/205, Lock 0/205", true},
        {"a loop of links in the data folder", true, "Config", "", "", 0, "df0:Config",
         "Open 1005 0/205, 1004 0/205, 1006 0/205, Lock 0/205", true},
        {"a link of the save folder into a folder that may not be searched", false, "Config", "locked/config",
         "locked", 0, "df0:Config", "Open 1005 0/224, 1004 0/223, 1006 0/223, Lock 0/224"},
        {"a link of the data folder into a folder that may not be searched", true, "Config", "locked/config",
         "locked", 0, "df0:Config", "Open 1005 0/224, 1004 0/223, 1006 0/223, Lock 0/224"},
        {"a folder of the data folder that may not be listed, the file in other letter case", true, "",
         "Data/level1.dat", "Data", 0333, "df0:Data/Level1.dat", "Open 1005 0/224, 1004 0/223, 1006 0/223, Lock 0/224"},
    };
    // clang-format on
    const std::string answers = (fs::path(root.path()) / "answers").string();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(save);
        fs::remove_all(data);
        fs::create_directories(save);
        fs::create_directories(data);
        if (r.folder_install) folder_install();
        const fs::path home = r.folder_install ? data : save;
        if (r.loop) fs::create_symlink(r.link, home / r.link);
        else put(home / r.file, "the player's");
        if (!r.link.empty() && !r.loop) fs::create_symlink(r.file, home / r.link);
        const std::set<std::string> before = entries_of(save);
        fs::remove(answers);
        auto child = [&] {
            if (!fixtures::become_unprivileged(root.path())) _exit(2);
            if (!r.unusable.empty()) ::chmod((home / r.unusable).c_str(), r.mode);
            std::string got;
            for (int mode : {kOld, kRdWr, kNew}) {
                hle.io_err = 0;
                const uint32_t h = open(r.name, mode);
                got += std::string(mode == kOld    ? "Open 1005 "
                                   : mode == kRdWr ? ", 1004 "
                                                   : ", 1006 ") +
                       (h ? "h" : "0") + "/" + std::to_string(dos(kIoErr, 0));
            }
            hle.io_err = 0;
            const uint32_t l = lock(r.name);
            got += std::string(", Lock ") + (l ? "h" : "0") + "/" + std::to_string(dos(kIoErr, 0));
            _exit(fixtures::write_bytes(answers, bytes(got)) ? 0 : 3);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
        if (!r.unusable.empty()) ::chmod((home / r.unusable).c_str(), 0755);
        EXPECT_EQ(host(answers), r.want);
        EXPECT_EQ(entries_of(save), before) << "nothing made";
        if (!r.loop) {
            EXPECT_EQ(host(home / r.file), "the player's");
        }
    }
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
        int32_t io_err;       // 0: renamed
        std::string lands;    // the save folder's name of the renamed file
        bool folder = false;  // a folder renamed, holding the file
    } rows[] = {
        // (The rows of the disk come first: the install is a folder from the first row of one on.)
        {"onto a file of the save folder", "df0:Other", false, kExists, "Mine"},
        {"onto a file of the save folder the game holds open", "df0:Other", false, kExists, "Mine"},
        {"onto a folder of the disk", "df0:pics", false, kExists, "Mine"},
        {"onto itself in other letter case", "df0:MINE", false, 0, "MINE"},
        {"onto a free name", "df0:Fresh", false, 0, "Fresh"},
        // Shadowed as a new file of the name shadows it.
        {"onto a file only the disk has", "df0:Config", false, 0, "Config"},
        // A folder stands in front of no file: the handles of the name read on what they read.
        {"a folder onto a file only the disk has", "df0:Config", false, 0, "Config/inside", true},
        {"onto a folder of the data folder", "Levels", true, kExists, "Mine"},
        {"onto a file only the data folder has", "Game.dat", true, 0, "Game.dat"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(save);
        fs::create_directories(save);
        put(save / (r.folder ? "Mine/inside" : "Mine"), "mine");
        put(save / "Other", "other");
        const uint32_t held = std::string(r.what).find("open") != std::string::npos ? open("df0:Other", kOld) : 0;
        const uint32_t reader = r.folder ? open(r.to, kOld) : 0;
        if (r.folder) {
            ASSERT_NE(reader, 0u);
            EXPECT_EQ(read(reader, 4), kConfig.substr(0, 4));
        }
        if (r.folder_install) {
            folder_install();
            put(data / "Game.dat", "game");
            fs::create_directories(data / "Levels");
        }
        hle.io_err = 0;
        EXPECT_EQ(rename("df0:Mine", r.to), r.io_err ? 0u : 1u);
        EXPECT_EQ(dos(kIoErr, 0), uint32_t(r.io_err));
        EXPECT_EQ(tree(save), (std::map<std::string, std::string>{{r.lands, "mine"}, {"Other", "other"}}));
        if (held) {
            EXPECT_EQ(read(held, 10), "other");
            close(held);
        }
        if (reader) {
            EXPECT_EQ(read(reader, 4), kConfig.substr(4, 4));
            close(reader);
        }
    }

    // A file the game holds open, only locked, or a locked folder, is not deleted; a link the
    // user left in the save folder goes itself, not the folder it leads to.
    put(save / "Held", "held");
    fs::create_directories(save / "Empty");
    put(save / "Full/inside", "inside");
    fs::create_symlink("Full", save / "ToFull");
    fs::create_symlink("Full", save / "LockedLink");
    auto delete_answer = [&](const std::string& name) {
        hle.io_err = 0;
        const uint32_t result = delete_file(name);
        return std::make_pair(result, int32_t(dos(kIoErr, 0)));
    };
    for (const std::string name : {"Held", "Empty", "LockedLink"}) {
        SCOPED_TRACE(name);
        const uint32_t l = lock(name);
        ASSERT_NE(l, 0u);
        EXPECT_EQ(delete_answer(name), std::make_pair(0u, kInUse));
        dos(kUnLock, l);
        EXPECT_EQ(delete_answer(name), std::make_pair(1u, 0));
        EXPECT_FALSE(fs::exists(fs::symlink_status(save / name)));
    }
    // A lock on the folder a link leads to is none on the link.
    const uint32_t on_target = lock("Full");
    EXPECT_EQ(delete_answer("ToFull"), std::make_pair(1u, 0));
    EXPECT_FALSE(fs::exists(fs::symlink_status(save / "ToFull")));
    dos(kUnLock, on_target);
    EXPECT_EQ(host(save / "Full/inside"), "inside");
    EXPECT_EQ(delete_answer("Full"), std::make_pair(0u, amiga::os::kErrorDirectoryNotEmpty));
}

TEST_F(Dos, AFailedRenameSaysWhyAndMakesNothing) {
    const fs::path outside = fs::path(root.path()) / "outside";
    fs::create_directories(outside);
    put(save / "d1/y", "y");
    put(save / "d2/sub/z", "z");
    fs::create_symlink(outside, save / "out");
    const auto before = entries_of(save);
    struct Row {
        const char* what;
        std::string from, to;
        int32_t io_err;
        bool starved = false;  // with every host descriptor taken
    } rows[] = {
        {"a source that is not there", "df0:nothing", "df0:x", amiga::os::kErrorObjectNotFound},
        {"a target folder that is not there", "df0:d1/y", "df0:d3/y", amiga::os::kErrorObjectNotFound},
        {"a target below folders that are not there", "df0:d1/y", "df0:d3/d4/y", amiga::os::kErrorObjectNotFound},
        {"a target that leads out of the save folder", "df0:d1/y", "df0:out/y", amiga::os::kErrorObjectNotFound},
        {"a folder into a folder below it", "df0:d2", "df0:d2/sub/x", amiga::os::kErrorObjectInUse},
        {"a folder into itself", "df0:d2", "df0:D2/x", amiga::os::kErrorObjectInUse},
        {"a folder below itself, into a folder not there", "df0:d2", "df0:d2/new/x", amiga::os::kErrorObjectNotFound},
        // The source is found only by listing its folder, for which no descriptor is left.
        {"a source in other letter case, no descriptors left", "df0:D1/y", "df0:x", amiga::os::kErrorNoFreeStore, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        hle.io_err = 0;
        if (r.starved) {
            auto child = [&] {
                while (::open("/dev/null", O_RDONLY) >= 0) {
                }
                const uint32_t renamed = rename(r.from, r.to);
                _exit(renamed == 0 && hle.io_err == r.io_err ? 0 : 1);
            };
            EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
        } else {
            EXPECT_EQ(rename(r.from, r.to), 0u);
            EXPECT_EQ(dos(kIoErr, 0), uint32_t(r.io_err));
        }
        EXPECT_EQ(entries_of(save), before);
        EXPECT_TRUE(fs::is_empty(outside));
    }
}

// A DeleteFile the host refuses says why, as a Rename does; a folder that cannot be listed is
// left to the host to judge, which removes it only when it is empty.
TEST_F(Dos, ADeleteTheHostRefusesSaysWhy) {
    if (const std::string why = fixtures::unprivileged_cannot_reach(root.path()); !why.empty()) GTEST_SKIP() << why;
    struct Row {
        const char* what;
        std::string entry;  // made below the save folder: a file, or a folder when it ends in '/'
        std::string unusable;
        mode_t mode;
        bool read_only_disk;
        std::string name;  // deleted
        std::string want;  // result/IoErr
        bool gone;
    } rows[] = {
        {"a file in a folder the user made read-only", "ro/f", "ro", 0555, false, "ro/f", "0/223", false},
        {"a file on a read-only host disk", "f", "", 0, true, "f", "0/214", false},
        {"an empty folder that cannot be listed", "e/", "e", 0, false, "e", "1/0", true},
        {"a folder that cannot be listed, with a file in it", "full/x", "full", 0, false, "full", "0/216", false},
    };
    const std::string answers = (fs::path(root.path()) / "answers").string();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(save);
        if (r.entry.back() == '/') fs::create_directories(save / r.entry);
        else put(save / r.entry, "kept");
        fs::remove(answers);
        auto child = [&] {
            if (!fixtures::become_unprivileged(root.path())) _exit(2);
            if (!r.unusable.empty()) ::chmod((save / r.unusable).c_str(), r.mode);
            if (r.read_only_disk && (!fixtures::refuse_call(__NR_unlink, 0, 0, 0, EROFS) ||
                                     !fixtures::refuse_call(__NR_unlinkat, 0, 0, 0, EROFS)))
                _exit(77);
            hle.io_err = 0;
            const uint32_t deleted = delete_file(r.name);
            const std::string got = std::to_string(deleted) + "/" + std::to_string(dos(kIoErr, 0));
            _exit(fixtures::write_bytes(answers, bytes(got)) ? 0 : 3);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
        if (!r.unusable.empty() && fs::exists(save / r.unusable)) ::chmod((save / r.unusable).c_str(), 0755);
        EXPECT_EQ(host(answers), r.want);
        EXPECT_EQ(!fs::exists(save / r.name), r.gone);
    }
}

// A Rename onto a file the game holds open would give back that file's room while its handle
// still wrote into it; the bound holds whatever the game renames.
TEST_F(Dos, NoRenameGetsAroundTheBound) {
    constexpr int64_t kFile = Hle::kMaxSaveFileBytes;
    constexpr int64_t kCost = kFile + amiga::SaveBudget::kEntryBytes;
    std::vector<uint32_t> held;
    std::vector<uint32_t> writes;
    for (int i = 0; i < 5; ++i) {
        const std::string name = numbered("f", i);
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
    for (int i = 1; i < kNames; ++i) w.add_file(numbered("n", i), {'n'});
    std::vector<uint8_t> image = w.build();
    const int big = w.placed("Big").header;
    // Every other header takes the big file's size, data-block table and extension chain.
    for (int i = 1; i < kNames; ++i) {
        const int h = w.placed(numbered("n", i)).header;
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
        const std::string name = i ? numbered("n", i) : "Big";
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
    const std::string next = numbered("n", int64_t(fit));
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
