// dos where the save folder and the data folder of an unpacked install nest, either way, through
// links and through a second mount of one in the other: the inner folder is none of the outer folder's entries for the
// game. A name that meets the inner folder's host name exactly answers as for a protected entry; one in other letter
// case is the game's own entry beside it. No call reaches the install through the save folder,
// nor the save folder's files through the install, within a run or across a state.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "amiga/machine.h"
#include "tests/amiga/hle_dos_fixture.h"
#include "tests/fixtures/mounts.h"

namespace {

using namespace hle_dos_test;
namespace os = amiga::os;

constexpr int32_t kDeleteProtected = 222;

class DosNest : public Dos {
protected:
    fs::path install;
    std::map<std::string, std::string> installed;

    // The game unpacked at `where` below the save folder: its disk's files and its executable.
    void nest_install(const std::string& where) {
        folder_install();
        install = save / where;
        m.data_path = install.string();
        put(install / "Config", kConfig);
        put(install / "Data/Level1.dat", text(level_bytes()));
        put(install / amiga::Machine::kExeName, "the executable");
        installed = tree(install);
    }

    // With the save folder (`save_dir`, which holds a slot and a file of the game's) reached as
    // "save" in the data folder, and through a link there: no lookup in the data folder reaches
    // any of it, in the folder's own spelling (protected) or another (not there).
    void reads_none_of_the_save_folder_through_the_install() {
        const fs::path own = m.save_dir;
        put(data / "Config", kConfig);
        put(own / "state1.sav", "slot 1");
        put(own / "mine", "mine");
        fs::create_directory_symlink("save", data / "ln");
        struct Row {
            std::string name;
            int32_t refused_with;
        } rows[] = {
            {"save/state1.sav", os::kErrorReadProtected},
            {"save/mine", os::kErrorReadProtected},
            {"ln/state1.sav", os::kErrorReadProtected},
            {"SAVE/State1.sav", os::kErrorObjectNotFound},
        };
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            hle.io_err = 0;
            EXPECT_EQ(open(r.name, kOld), 0u);
            EXPECT_EQ(hle.io_err, r.refused_with);
            hle.io_err = 0;
            EXPECT_EQ(lock(r.name), 0u);
            EXPECT_EQ(hle.io_err, r.refused_with);
        }
        EXPECT_EQ(slurp("Config"), kConfig) << "the install's own files are read as ever";
        EXPECT_EQ(slurp("mine"), "mine") << "the save folder's, by the game's names in it";
        EXPECT_EQ(host(own / "state1.sav"), "slot 1");
    }
};

// The player keeps everything in one folder and unpacks the game into its "data": the game's own
// Data folder, which the host would find there ignoring case, is a folder of its own beside the
// install; the install, the executable included, is as it was unpacked, and starts again.
TEST_F(DosNest, TheGamesDataFolderLivesBesideAnInstallInsideTheSaveFolder) {
    nest_install("data");
    const std::string level = text(level_bytes());
    EXPECT_EQ(slurp("Data/Level1.dat"), level) << "read from the install";
    const uint32_t h = open("df0:Data/Level1.dat", kRdWr);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(write(h, "!"), 1u);
    close(h);
    EXPECT_TRUE(make_file("Pilot", "the pilot log"));
    EXPECT_EQ(rename("Pilot", "Data/Pilot"), 1u);
    EXPECT_EQ(slurp("DATA/pilot"), "the pilot log");
    EXPECT_EQ(rename("Data", "Data.old"), 1u);
    EXPECT_EQ(tree(install), installed);
    std::map<std::string, std::string> want = {{"Data.old/Level1.dat", "!" + level.substr(1)},
                                               {"Data.old/Pilot", "the pilot log"}};
    for (const auto& [path, content] : installed) want["data/" + path] = content;
    EXPECT_EQ(tree(save), want);
    // The next start finds its executable where it was unpacked.
    EXPECT_EQ(host(install / amiga::Machine::kExeName), "the executable");
}

// Every call that names an entry, on names that run through the install a second time (in its
// own spelling: refused as protected, unless a read finds the name in the data folder; in
// another: the game's own entry), with the install inside the save folder, deeper inside it, and
// reached through a link of the user's.
TEST_F(DosNest, NoCallReachesTheInstallThroughTheSaveFolder) {
    struct Row {
        std::string where;  // the install, below the save folder
        std::string link;   // a link of the user's to it at the save folder's top, or none
        std::string name;
        bool own;  // the name meets the install (or what holds it) in its own spelling
        // the data folder has the name (in other letter case): a read finds it there
        bool data_has = false;
    };
    const std::string exe = amiga::Machine::kExeName;
    const std::vector<Row> rows = {
        {"data", "", "data/Config", true},          {"data", "", "sys:data/Config", true},
        {"data", "", "data/Data/Level1.dat", true}, {"data", "", "data/" + exe, true},
        {"data", "", "data", true, true},           {"data", "", "DATA/Config2", false},
        {"data", "", "Data", false, true},          {"games/data", "", "games/data/Config", true},
        {"games/data", "", "games", true},          {"games/data", "", "Games/Data/Config", false},
        {"data", "ln", "ln/Config", true},          {"data", "ln", "ln", true},
        {"data", "ln", "LN/Config", false},
    };
    const std::vector<std::string> calls = {"Open 1005",  "Lock",        "Open 1006",  "Open 1004",
                                            "DeleteFile", "Rename from", "Rename onto"};
    for (const Row& r : rows)
        for (const std::string& call : calls) {
            SCOPED_TRACE(r.where + (r.link.empty() ? "" : " through " + r.link) + ": " + call + " " + r.name);
            fs::remove_all(save);
            fs::create_directories(save);
            nest_install(r.where);
            if (!r.link.empty()) fs::create_directory_symlink(r.where, save / r.link);
            put(save / "mine", "mine");
            const auto entries = entries_of(save);
            hle.io_err = 0;
            uint32_t d0 = 0;
            int32_t refused_with = os::kErrorWriteProtected;
            const bool reading = call == "Open 1005" || call == "Lock";
            if (reading) {
                refused_with = os::kErrorReadProtected;
                d0 = call == "Lock" ? lock(r.name) : open(r.name, kOld);
                if (d0 && call == "Lock") {
                    // Only ever on the data folder's own entry of the name.
                    EXPECT_TRUE(r.data_has);
                    EXPECT_EQ(hle.locks.at(d0), (install / "Data").string());
                    dos(kUnLock, d0);
                }
                if (d0 && call == "Open 1005") close(d0);
            } else if (call == "DeleteFile") {
                d0 = delete_file(r.name);
                refused_with = kDeleteProtected;
            } else if (call == "Rename from") {
                d0 = rename(r.name, "moved");
            } else if (call == "Rename onto") {
                d0 = rename("mine", r.name);
            } else {
                const uint32_t h = open(r.name, call == "Open 1006" ? kNew : kRdWr);
                d0 = h && write(h, "game") == 4u;
                close(h);
            }
            EXPECT_EQ(tree(install), installed);
            EXPECT_TRUE(fs::is_directory(install / "Data"));
            if (r.own && !(reading && r.data_has)) {
                EXPECT_EQ(d0, 0u);
                EXPECT_EQ(hle.io_err, refused_with);
                EXPECT_EQ(entries_of(save), entries) << "nothing made or moved";
            }
        }
}

// The save folder itself is the game's disk however deep it holds the install: a Lock of the
// volume is on the save folder, which Examine tells as a folder.
TEST_F(DosNest, TheVolumeIsTheSaveFolderWithTheInstallInsideIt) {
    for (const std::string where : {"data", "games/data"})
        for (const std::string name : {":", "df0:", ""}) {
            SCOPED_TRACE(where + ": Lock \"" + name + "\"");
            fs::remove_all(save);
            fs::create_directories(save);
            nest_install(where);
            hle.io_err = 0;
            const uint32_t l = lock(name);
            ASSERT_NE(l, 0u) << "IoErr " << hle.io_err;
            EXPECT_EQ(hle.locks.at(l), save.string());
            EXPECT_EQ(dos(kExamine, l, kFib), 1u);
            EXPECT_EQ(int32_t(r32(kFib + kFibDirEntryType)), 2);
            dos(kUnLock, l);
        }
}

// The save folder inside the install: the data folder's lookup reaches none of it, the slots
// included, in the folder's own spelling (protected) or another (not there).
TEST_F(DosNest, NoCallReachesTheSaveFolderThroughTheInstall) {
    folder_install();
    m.save_dir = (data / "save").string();
    reads_none_of_the_save_folder_through_the_install();
}

// The same with the save folder reached through a second mount of it in the install (a bind
// mount): the folder is known by what it is, not by its path.
TEST_F(DosNest, NoCallReachesTheSaveFolderThroughASecondMountOfItInTheInstall) {
    folder_install();
    const fs::path own = fs::path(root.path()) / "own-save";
    m.save_dir = own.string();
    fs::create_directories(own);
    fixtures::BindMount mount(own.string(), (data / "save").string());
    if (!mount.why().empty()) GTEST_SKIP() << "no second mount can be made here: " << mount.why();
    reads_none_of_the_save_folder_through_the_install();
}

// The install reached through a second mount of it in the save folder (a bind mount): the install
// itself for every call, whatever its path. A name that runs through the mount in its own spelling
// answers as for a protected entry, one in other letter case is the game's own entry beside it;
// the install stays as it was unpacked, its executable included.
TEST_F(DosNest, AnInstallMountedInTheSaveFolderIsTheInstall) {
    folder_install();
    install = fs::path(root.path()) / "elsewhere/inst";
    m.data_path = install.string();
    const std::string exe = amiga::Machine::kExeName, level = text(level_bytes());
    put(install / "Config", kConfig);
    put(install / "Data/Level1.dat", level);
    put(install / exe, "the executable");
    installed = tree(install);
    fixtures::BindMount mount(install.string(), (save / "data").string());
    if (!mount.why().empty()) GTEST_SKIP() << "no second mount can be made here: " << mount.why();
    struct Row {
        std::string call, name;
        int32_t refused_with;
    };
    const std::vector<Row> rows = {
        {"Open 1005", "data/Config", os::kErrorReadProtected},
        {"Lock", "data/Data", os::kErrorReadProtected},
        {"Open 1004", "data/Config", os::kErrorWriteProtected},
        {"Open 1004", "data/Data/Level1.dat", os::kErrorWriteProtected},
        {"Open 1006", "data/Config2", os::kErrorWriteProtected},
        {"DeleteFile", "data/" + exe, kDeleteProtected},
        {"Rename from", "data/Config", os::kErrorWriteProtected},
        {"Rename from", "data", os::kErrorWriteProtected},
        {"Rename onto", "data/Config2", os::kErrorWriteProtected},
    };
    put(save / "mine", "mine");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.call + " " + r.name);
        hle.io_err = 0;
        uint32_t d0 = 0;
        if (r.call == "Open 1005") d0 = open(r.name, kOld);
        else if (r.call == "Lock") d0 = lock(r.name);
        else if (r.call == "DeleteFile") d0 = delete_file(r.name);
        else if (r.call == "Rename from") d0 = rename(r.name, "moved");
        else if (r.call == "Rename onto") d0 = rename("mine", r.name);
        else d0 = open(r.name, r.call == "Open 1006" ? kNew : kRdWr);
        EXPECT_EQ(d0, 0u);
        EXPECT_EQ(hle.io_err, r.refused_with);
        EXPECT_TRUE(hle.files.empty());
        EXPECT_TRUE(hle.locks.empty());
        EXPECT_EQ(tree(install), installed);
    }
    // The game's own Data folder, beside the mount.
    const uint32_t h = open("Data/Level1.dat", kRdWr);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(write(h, "!"), 1u);
    close(h);
    EXPECT_EQ(host(save / "Data/Level1.dat"), "!" + level.substr(1));
    EXPECT_EQ(tree(install), installed);
    EXPECT_EQ(host(install / exe), "the executable") << "the next start finds its executable";
}

// A state of a handle on an install inside the save folder: saved by version 4 (which tells the
// data folder's files by their paths), or by version 5 with the mark of the data folder left 0.
// Either way the handle is the install's, and its first Write copies it into the save folder.
TEST_F(DosNest, AStateOfAHandleOnTheNestedInstallNeverWritesIt) {
    nest_install("data");
    const std::string slot = (fs::path(root.path()) / "slot.state").string();
    const std::string name = "Data/Level1.dat", level = text(level_bytes());
    for (bool version4 : {true, false}) {
        SCOPED_TRACE(version4 ? "version 4" : "version 5, unmarked");
        fs::remove_all(save / "Data");
        const uint32_t h = open(name, kOld);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(read(h, 2), level.substr(0, 2));
        ASSERT_TRUE(m.save_state_now(slot)) << m.status;
        std::vector<uint8_t> state = *fixtures::read_bytes(slot);
        if (version4) {
            state = as_version4(state, {name}, 0);
        } else {
            const auto at = std::find_end(state.begin(), state.end(), name.begin(), name.end());
            const auto mark = at + long(name.size() + 1 + 8 + 1 + 8);
            ASSERT_EQ(*mark, 1) << "marked by the save";
            *mark = 0;
        }
        ASSERT_TRUE(fixtures::write_bytes(slot, state));
        ASSERT_TRUE(m.load_state_now(slot)) << m.status;
        EXPECT_EQ(write(h, "!"), 1u);
        close(h);
        EXPECT_EQ(tree(install), installed);
        EXPECT_EQ(host(save / "Data/Level1.dat"), level.substr(0, 2) + "!" + level.substr(3));
    }
}

}  // namespace
