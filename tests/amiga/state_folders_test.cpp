// A state of a game that holds files, loaded after the player has renamed or moved the save
// folder or the install, or typed their names in other letter case on a disk that finds names
// ignoring it: each file and lock the game holds is found again by its name below its folder,
// under the folders of the run that loads it, and goes on where it stood. One that is truly gone
// is named by the load, and the game's calls on it fail as on a file that is not there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "amiga/state_files.h"
#include "tests/amiga/hle_dos_fixture.h"
#include "tests/fixtures/mounts.h"
#include "tests/fixtures/state_bytes.h"

namespace {

using namespace hle_dos_test;

class StateFolders : public Dos {
protected:
    std::string slot;
    const std::string level = text(level_bytes());
    // What the game holds while it is saved: its pilot log open for writing, its configuration
    // in the save folder and a level of the install open for reading, a lock on a folder of the
    // save folder and one on a file of the install.
    uint32_t pilot = 0, config = 0, stage = 0, logs = 0, stage_lock = 0;

    void SetUp() override {
        Dos::SetUp();
        slot = root.path() + "/slot.state";
    }

    uint32_t io_err() { return dos(kIoErr, 0); }

    // A game unpacked in `install` with the save folder `saves`, saved while it holds its files
    // part read and part written.
    void saved_holding(const fs::path& saves, const fs::path& install) {
        folder_install();
        m.save_dir = saves.string();
        m.data_path = install.string();
        put(install / "Data/Level1.dat", level);
        put(saves / "Config", kConfig);
        pilot = open("Logs/Pilot", kNew);
        ASSERT_NE(pilot, 0u);
        ASSERT_EQ(write(pilot, "abc"), 3u);
        config = open("Config", kOld);
        ASSERT_EQ(read(config, 4), kConfig.substr(0, 4));
        stage = open("Data/Level1.dat", kOld);
        ASSERT_EQ(read(stage, 3), level.substr(0, 3));
        logs = lock("Logs");
        stage_lock = lock("Data/Level1.dat");
        ASSERT_NE(logs, 0u);
        ASSERT_NE(stage_lock, 0u);
        ASSERT_TRUE(m.save_state_now(slot)) << m.status;
    }

    void load_under(const fs::path& saves, const fs::path& install) {
        m.save_dir = saves.string();
        m.data_path = install.string();
        ASSERT_TRUE(m.load_state_now(slot)) << m.status;
    }

    // Every handle and lock goes on where it stood, on the files under the folders of the load:
    // the pilot log is written on at `pilot_now` there.
    void goes_on(const fs::path& pilot_now) {
        EXPECT_EQ(m.status, "state loaded");
        EXPECT_EQ(read(config, 100), kConfig.substr(4));
        EXPECT_EQ(read(stage, 3), level.substr(3, 3));
        EXPECT_EQ(write(pilot, "def"), 3u);
        EXPECT_EQ(dos(kExamine, logs, kFib), 1u);
        EXPECT_EQ(r32(kFib + kFibDirEntryType), kStDir);
        EXPECT_EQ(dos(kExamine, stage_lock, kFib), 1u);
        EXPECT_EQ(r32(kFib + kFibSize), 1000u);
        for (uint32_t h : {pilot, config, stage}) close(h);
        for (uint32_t l : {logs, stage_lock}) dos(kUnLock, l);
        EXPECT_EQ(host(pilot_now), "abcdef");
    }
};

TEST_F(StateFolders, HeldFilesComeBackUnderTheFoldersOfTheLoad) {
    // Each change made below a folder of its own, which holds the save folder "save" and the
    // install "data" at the save.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> renamed;
        std::string saves_now, install_now, pilot_now;
    } cases[] = {
        {"the save folder renamed in other letter case", {{"save", "Save"}}, "Save", "data", "Save/Logs/Pilot"},
        {"the install moved to another folder", {{"data", "games/vorn"}}, "save", "games/vorn", "save/Logs/Pilot"},
        {"both moved", {{"save", "b/save"}, {"data", "b/data"}}, "b/save", "b/data", "b/save/Logs/Pilot"},
        {"the game's folder renamed in other letter case",
         {{"save/Logs", "save/LOGS"}},
         "save",
         "data",
         "save/LOGS/Pilot"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path base = fs::path(root.path()) / ("case" + std::to_string(n++));
        ASSERT_NO_FATAL_FAILURE(saved_holding(base / "save", base / "data"));
        for (const auto& [from, to] : c.renamed) {
            fs::create_directories((base / to).parent_path());
            fs::rename(base / from, base / to);
        }
        ASSERT_NO_FATAL_FAILURE(load_under(base / c.saves_now, base / c.install_now));
        goes_on(base / c.pilot_now);
    }
}

// A disk whose driver finds a name in any letter case and gives each spelling an entry of its
// own: the player starts the game with the folders typed otherwise than when it saved.
TEST_F(StateFolders, HeldFilesComeBackWhereAnExfatDiskFindsTheFoldersTypedInOtherLetterCase) {
    const fs::path at = fs::path(root.path()) / "disk";
    fixtures::ExfatDisk disk(root.path() + "/exfat.img", at.string());
    if (!disk.why().empty()) GTEST_SKIP() << "no exFAT disk can be mounted here: " << disk.why();
    ASSERT_NO_FATAL_FAILURE(saved_holding(at / "save", at / "data"));
    // The premise: the other spelling finds the folder, and the host takes it for another entry.
    struct stat one {
    }, other{};
    ASSERT_EQ(::stat((at / "save").c_str(), &one), 0);
    ASSERT_EQ(::stat((at / "SAVE").c_str(), &other), 0);
    ASSERT_NE(one.st_ino, other.st_ino);
    ASSERT_NO_FATAL_FAILURE(load_under(at / "SAVE", at / "DATA"));
    // Read back in the run's spelling: the driver's cache of the other spelling's entry lags.
    goes_on(at / "SAVE/Logs/Pilot");
}

// A held file the player has turned into one of the state files (a link to one, another name
// of one) is no file of the game's any more: it did not come back, as one truly gone.
TEST_F(StateFolders, AFileThatIsTrulyGoneIsNamedAndItsCallsFailAsOnOneThatIsNotThere) {
    enum class Change { remove, link_to_slot, name_of_slot };
    struct Case {
        const char* what;
        const char* changed;
        Change change;
        const char* status;
        bool lock_gone;
    } cases[] = {
        {"the pilot log", "Logs/Pilot", Change::remove, "state loaded (Logs/Pilot did not come back)", false},
        {"with its folder", "Logs", Change::remove, "state loaded (Logs/Pilot and 1 more did not come back)", true},
        {"the pilot log now a link to a state file", "Logs/Pilot", Change::link_to_slot,
         "state loaded (Logs/Pilot did not come back)", false},
        {"the pilot log now another name of a state file", "Logs/Pilot", Change::name_of_slot,
         "state loaded (Logs/Pilot did not come back)", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path base = fs::path(root.path()) / ("case" + std::to_string(n++));
        ASSERT_NO_FATAL_FAILURE(saved_holding(base / "save", base / "data"));
        // One of the player's states in the save folder, saved while the game held the same.
        const std::string player_slot = amiga::state_file((base / "save").string(), "1");
        ASSERT_TRUE(m.save_state_now(player_slot)) << m.status;
        const auto player_state = fixtures::read_bytes(player_slot);
        const fs::path changed = base / "save" / c.changed;
        fs::remove_all(changed);
        if (c.change == Change::link_to_slot) fs::create_symlink(player_slot, changed);
        if (c.change == Change::name_of_slot) fs::create_hard_link(player_slot, changed);
        ASSERT_NO_FATAL_FAILURE(load_under(base / "save", base / "data"));
        EXPECT_EQ(m.status, c.status);
        for (int offset : {kRead, kWrite, kSeek}) {
            SCOPED_TRACE(offset);
            m.hle->io_err = 0;
            EXPECT_EQ(dos(offset, pilot, kBuf, 4), kFail);
            EXPECT_EQ(io_err(), uint32_t(kErrorObjectNotFound));
        }
        m.hle->io_err = 0;
        EXPECT_EQ(dos(kExamine, logs, kFib), c.lock_gone ? 0u : 1u);
        EXPECT_EQ(io_err(), c.lock_gone ? uint32_t(kErrorObjectNotFound) : 0u);
        // What is there goes on; the lost handle closes as any other.
        EXPECT_EQ(read(config, 100), kConfig.substr(4));
        EXPECT_EQ(read(stage, 3), level.substr(3, 3));
        EXPECT_EQ(close(pilot), 1u);
        EXPECT_EQ(m.hle->files.count(pilot), 0u);
        if (c.change == Change::remove) {
            EXPECT_FALSE(fs::exists(base / "save/Logs/Pilot")) << "nothing made in its place";
        }
        EXPECT_EQ(fixtures::read_bytes(player_slot), player_state) << "the player's state as it was";
        for (uint32_t h : {config, stage}) close(h);
        for (uint32_t l : {logs, stage_lock}) dos(kUnLock, l);
    }
}

// A lookup under the folder of the load that cannot tell whether the file is there (a folder of
// the user's that cannot be listed, the name in other letter case) lets nothing stand in for it:
// the load is refused with the host's cause.
TEST_F(StateFolders, ALoadWhoseLookupCannotTellIsRefusedWithItsCause) {
    ASSERT_NO_FATAL_FAILURE(saved_holding(save, data));
    fs::rename(save / "Logs", save / "logs");
    auto child = [&] {
        if (!fixtures::become_unprivileged(root.path())) _exit(2);
        ::chmod(save.c_str(), 0333);
        const bool refused =
            !m.load_state_now(slot) && m.status == "load failed: cannot reopen Logs/Pilot (Permission denied)";
        if (!refused) std::fprintf(stderr, "%s\n", m.status.c_str());
        _exit(refused ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// The folders a state names only say what its paths' names below them are: an edited state that
// names another folder, with a file of the held file's name in it, has the file found below this
// run's save folder, never there; a path below none of its folders is no file.
TEST_F(StateFolders, AFileComesBackFromTheFoldersOfTheRunNeverFromOnesTheStateNames) {
    const fs::path elsewhere = fs::path(root.path()) / "elsewhere";
    put(elsewhere / "Config", "not the game's");
    ASSERT_NO_FATAL_FAILURE(saved_holding(save, data));
    std::vector<uint8_t> state = *fixtures::read_bytes(slot);
    ASSERT_TRUE(fixtures::replace_stored(state, save.string(), elsewhere.string())) << "the header's save folder";
    ASSERT_TRUE(fixtures::replace_stored(state, (save / "Config").string(), (elsewhere / "Config").string()));
    ASSERT_TRUE(fixtures::write_bytes(slot, state));
    ASSERT_NO_FATAL_FAILURE(load_under(save, data));
    EXPECT_EQ(m.status, "state loaded (Logs/Pilot and 1 more did not come back)");
    EXPECT_EQ(read(config, 100), kConfig.substr(4));
    EXPECT_EQ(read(stage, 3), level.substr(3, 3));
}

// A state of the format before: its files are found by the paths it holds, where they were.
TEST_F(StateFolders, AStateOfVersion5FindsItsFilesWhereTheyWere) {
    ASSERT_NO_FATAL_FAILURE(saved_holding(save, data));
    ASSERT_TRUE(fixtures::write_bytes(slot, fixtures::as_version5(*fixtures::read_bytes(slot))));
    // Its paths tell nothing of the folders they lie in: moved, the save folder's files do not
    // come back, and the load says so.
    const fs::path moved = fs::path(root.path()) / "Save";
    fs::rename(save, moved);
    ASSERT_NO_FATAL_FAILURE(load_under(moved, data));
    EXPECT_EQ(m.status, "state loaded (Logs/Pilot and 2 more did not come back)");
    EXPECT_EQ(read(stage, 3), level.substr(3, 3));
    fs::rename(moved, save);
    ASSERT_NO_FATAL_FAILURE(load_under(save, data));
    goes_on(save / "Logs/Pilot");
}

// A state of the format before names its folders as its run did: through a link, the path of a
// lock on the install's file still stands for its name there, which the save folder has since.
TEST_F(StateFolders, AStateOfVersion5WhoseRunNamedTheInstallThroughALinkTakesItsLocksOnByName) {
    const fs::path link = fs::path(root.path()) / "Install";
    fs::create_directory_symlink(data, link);
    ASSERT_NO_FATAL_FAILURE(saved_holding(save, link));
    ASSERT_TRUE(fixtures::write_bytes(slot, fixtures::as_version5(*fixtures::read_bytes(slot))));
    put(save / "Data/Level1.dat", "seven b");
    ASSERT_NO_FATAL_FAILURE(load_under(save, data));
    EXPECT_EQ(m.status, "state loaded");
    EXPECT_EQ(dos(kExamine, stage_lock, kFib), 1u);
    EXPECT_EQ(r32(kFib + kFibSize), 7u) << "the save folder's file of the name";
}

}  // namespace
