// dos: handles and locks follow their file, not their name: through a Rename, across a state
// saved and loaded, onto the save folder's file when a name moves there; a Rename onto a name
// only the disk has shadows it; and every handle of a file reads what the others wrote.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/amiga/hle_dos_fixture.h"

namespace {

using namespace hle_dos_test;

// The careful replace of AmigaDOS programs: the new content under a new name, the old file
// deleted, the new one renamed into its place. Whichever home the old file had, the name reads
// the new content from then on, and so do the handles that read the old one.
TEST_F(Dos, TheCarefulReplaceWorksInEveryHomeOfTheFile) {
    struct Row {
        const char* what;
        bool folder_install;
        std::optional<std::string> player;  // the save folder's file before, if any
        std::string old_content;            // what the name read before
        std::string delete_answer;          // DeleteFile's result/IoErr
    } rows[] = {
        {"the save folder and the disk", false, "PLAYER-CONFIG", "PLAYER-CONFIG", "1/0"},
        {"the disk only", false, std::nullopt, kConfig, "0/205"},
        {"the data folder of an unpacked install", true, std::nullopt, "unpacked-config", "0/205"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(save);
        fs::create_directories(save);
        if (r.folder_install) {
            folder_install();
            put(data / "Config", "unpacked-config");
        }
        if (r.player) put(save / "Config", *r.player);
        EXPECT_EQ(slurp("df0:Config"), r.old_content);
        // A handle and a lock of the name held through it, where nothing stops the delete.
        const uint32_t reader = r.player ? 0 : open("df0:Config", kOld);
        const uint32_t l = r.player ? 0 : lock("df0:Config");
        if (reader) {
            EXPECT_EQ(read(reader, 4), r.old_content.substr(0, 4));
        }

        EXPECT_TRUE(make_file("df0:Config.new", "NEW-CONTENT"));
        hle.io_err = 0;
        const uint32_t deleted = delete_file("df0:Config");
        EXPECT_EQ(std::to_string(deleted) + "/" + std::to_string(dos(kIoErr, 0)), r.delete_answer);
        hle.io_err = 0;
        EXPECT_EQ(rename("df0:Config.new", "df0:Config"), 1u);
        EXPECT_EQ(dos(kIoErr, 0), 0u);

        EXPECT_EQ(slurp("df0:Config"), "NEW-CONTENT");
        EXPECT_EQ(tree(save), (std::map<std::string, std::string>{{"Config", "NEW-CONTENT"}}));
        if (reader) {
            EXPECT_EQ(read(reader, 4), "CONT") << "the handle reads the renamed file at its position";
            close(reader);
        }
        if (l) {
            EXPECT_EQ(hle.locks[l], (save / "Config").string());
            EXPECT_EQ(delete_file("df0:Config"), 0u) << "the lock holds the renamed file";
            dos(kUnLock, l);
        }
    }
}

// A Rename moves the handles and locks on what it renames, and on everything below a folder it
// renames: their Writes, Examines, DeleteFile's protection and a state's reopening follow.
TEST_F(Dos, HandlesAndLocksFollowARename) {
    // Within a run: a read handle's first Write goes to its own file, not to the new file that
    // bears its old name.
    put(save / "d/f", "original");
    const uint32_t w = open("d/f", kRdWr), r = open("d/f", kOld);
    ASSERT_NE(w, 0u);
    ASSERT_NE(r, 0u);
    ASSERT_EQ(rename("d", "e"), 1u);
    EXPECT_TRUE(make_file("d/f", "NEW!"));
    EXPECT_EQ(read(r, 2), "or");
    EXPECT_EQ(write(r, "R"), 1u);
    EXPECT_EQ(write(w, "W"), 1u);
    close(r);
    close(w);
    EXPECT_EQ(tree(save), (std::map<std::string, std::string>{{"d/f", "NEW!"}, {"e/f", "WrRginal"}}));

    // Locks: Examine tells the renamed entry, and DeleteFile spares it.
    put(save / "l.txt", "locked");
    const uint32_t l = lock("l.txt");
    ASSERT_EQ(rename("l.txt", "l2.txt"), 1u);
    EXPECT_EQ(dos(kExamine, l, kFib), 1u);
    EXPECT_EQ(m.cstr(kFib + kFibFileName, 108), "l2.txt");
    EXPECT_EQ(r32(kFib + kFibSize), 6u);
    hle.io_err = 0;
    EXPECT_EQ(delete_file("l2.txt"), 0u);
    EXPECT_EQ(dos(kIoErr, 0), uint32_t(amiga::os::kErrorObjectInUse));
    dos(kUnLock, l);

    // Across a state: a handle renamed while held reopens its own file, whether or not a new
    // file has its old name by then, and whatever spelling of the save folder the state of the
    // handle was saved under before (the same folder through a link, or a relative path).
    const std::string slot = (fs::path(root.path()) / "slot.state").string();
    const std::string as_saved = m.save_dir;
    fs::create_directory_symlink(save, fs::path(root.path()) / "save-link");
    const std::string relative = fs::relative(save).string();
    ASSERT_FALSE(fs::path(relative).is_absolute());
    struct Row {
        int mode;
        bool new_file;
        std::string loaded_under;  // the save folder's spelling from the first load on
    } rows[] = {
        {kRdWr, true, as_saved},
        {kRdWr, false, as_saved},
        {kOld, true, as_saved},
        {kOld, true, (fs::path(root.path()) / "save-link").string()},
        {kRdWr, true, (fs::path(root.path()) / "save-link").string()},
        {kOld, true, relative},
        {kRdWr, false, relative},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.mode) + (r.new_file ? ", a new file by the old name" : ", nothing by it") +
                     ", loaded under " + r.loaded_under);
        m.save_dir = as_saved;
        fs::remove_all(save);
        fs::create_directories(save);
        put(save / "r.txt", "held-file");
        const uint32_t held = open("r.txt", r.mode);
        ASSERT_NE(held, 0u);
        EXPECT_EQ(read(held, 5), "held-");
        ASSERT_TRUE(m.save_state_now(slot)) << m.status;
        m.save_dir = r.loaded_under;
        ASSERT_TRUE(m.load_state_now(slot)) << m.status;
        ASSERT_EQ(rename("r.txt", "r2.txt"), 1u);
        if (r.new_file) {
            EXPECT_TRUE(make_file("r.txt", "NEW!"));
        }
        ASSERT_TRUE(m.save_state_now(slot)) << m.status;
        ASSERT_TRUE(m.load_state_now(slot)) << m.status;
        EXPECT_EQ(m.status, "state loaded");
        EXPECT_EQ(write(held, "ZZZZ"), 4u);
        close(held);
        std::map<std::string, std::string> want{{"r2.txt", "held-ZZZZ"}};
        if (r.new_file) want["r.txt"] = "NEW!";
        EXPECT_EQ(tree(save), want);
    }
    m.save_dir = as_saved;

    // A reader of the disk's file that went over to the save folder's file of its name, within
    // the run or at a load, is that file's from then on: renamed, its first Write goes with it,
    // not to a new file of its old name.
    for (bool at_load : {false, true}) {
        SCOPED_TRACE(at_load ? "moved at a load" : "taken over within the run");
        fs::remove_all(save);
        fs::create_directories(save);
        const uint32_t reader = open("df0:Config", kOld);
        ASSERT_NE(reader, 0u);
        EXPECT_EQ(read(reader, 5), kConfig.substr(0, 5));
        if (at_load) {
            ASSERT_TRUE(m.save_state_now(slot)) << m.status;
            put(save / "Config", kConfig);
            ASSERT_TRUE(m.load_state_now(slot)) << m.status;
        } else {
            close(open("df0:Config", kRdWr));
        }
        ASSERT_EQ(rename("Config", "Kept"), 1u);
        EXPECT_TRUE(make_file("Config", "NEW!"));
        EXPECT_EQ(write(reader, "!"), 1u);
        close(reader);
        EXPECT_EQ(tree(save), (std::map<std::string, std::string>{
                                  {"Config", "NEW!"}, {"Kept", kConfig.substr(0, 5) + "!" + kConfig.substr(6)}}));
    }
}

// A Rename moves the handles and locks of the entry it renames, and only those: not those of
// another name the user gave the same file, and those of a path through a link of the user's to
// a renamed folder.
TEST_F(Dos, ARenameMovesWhatItRenamedAndOnlyThat) {
    const std::string slot = (fs::path(root.path()) / "slot.state").string();
    // A hard link of the user's to the game's file, renamed by the game: the game's handles and
    // lock stay on their name. Afterwards the user puts a file of their own by the new name.
    put(save / "a", "aaaa");
    const uint32_t r = open("a", kOld), w = open("a", kRdWr), l = lock("a");
    ASSERT_NE(r, 0u);
    ASSERT_NE(w, 0u);
    ASSERT_NE(l, 0u);
    fs::create_hard_link(save / "a", save / "b");
    ASSERT_EQ(rename("b", "c"), 1u);
    EXPECT_EQ(dos(kExamine, l, kFib), 1u);
    EXPECT_EQ(m.cstr(kFib + kFibFileName, 108), "a");
    fs::remove(save / "c");
    put(save / "c", "the user's");
    ASSERT_TRUE(m.save_state_now(slot)) << m.status;
    ASSERT_TRUE(m.load_state_now(slot)) << m.status;
    EXPECT_EQ(write(w, "W"), 1u);
    EXPECT_EQ(read(r, 2), "Wa");
    EXPECT_EQ(write(r, "R"), 1u);
    m.hle->io_err = 0;
    EXPECT_EQ(delete_file("a"), 0u) << "the lock is on it";
    EXPECT_EQ(dos(kIoErr, 0), uint32_t(amiga::os::kErrorObjectInUse));
    close(r);
    close(w);
    dos(kUnLock, l);
    EXPECT_EQ(tree(save), (std::map<std::string, std::string>{{"a", "WaRa"}, {"c", "the user's"}}));

    // A reader whose file the user replaces from outside does not write the user's file.
    fs::remove_all(save);
    put(save / "f", "the game's");
    const uint32_t replaced = open("f", kOld);
    EXPECT_EQ(read(replaced, 4), "the ");
    fs::remove(save / "f");
    put(save / "f", "the user's");
    m.hle->io_err = 0;
    EXPECT_EQ(write(replaced, "!"), kFail);
    EXPECT_EQ(dos(kIoErr, 0), uint32_t(amiga::os::kErrorObjectNotFound));
    close(replaced);
    EXPECT_EQ(tree(save), (std::map<std::string, std::string>{{"f", "the user's"}}));

    // A handle opened through the user's link to a folder the game then renames: it reaches the
    // renamed folder, and follows it.
    fs::remove_all(save);
    put(save / "d/f", "held");
    fs::create_directory_symlink("d", save / "link");
    const uint32_t h = open("link/f", kRdWr);
    ASSERT_NE(h, 0u);
    ASSERT_EQ(rename("d", "e"), 1u);
    EXPECT_TRUE(make_file("d/f", "NEW!"));
    ASSERT_TRUE(m.save_state_now(slot)) << m.status;
    ASSERT_TRUE(m.load_state_now(slot)) << m.status;
    EXPECT_EQ(write(h, "W"), 1u);
    close(h);
    EXPECT_EQ(tree(save), (std::map<std::string, std::string>{{"d/f", "NEW!"}, {"e/f", "Weld"}}));
}

// A lock or handle on the disk's entry of a name is on the save folder's file once the name has
// one: DeleteFile spares it, Examine tells of it, and a handle restored from a state keeps its
// offset there as a live one does.
TEST_F(Dos, LocksAndRestoredHandlesFollowANameIntoTheSaveFolder) {
    const uint32_t l = lock("df0:Config");
    ASSERT_NE(l, 0u);
    EXPECT_EQ(hle.locks[l], "adf:df0:Config");
    EXPECT_TRUE(make_file("df0:Config", "short"));
    EXPECT_EQ(dos(kExamine, l, kFib), 1u);
    EXPECT_EQ(r32(kFib + kFibSize), 5u);
    hle.io_err = 0;
    EXPECT_EQ(delete_file("df0:Config"), 0u);
    EXPECT_EQ(dos(kIoErr, 0), uint32_t(amiga::os::kErrorObjectInUse));
    dos(kUnLock, l);

    // Saved while the handle read the disk at offset 20, loaded once the save folder's file of
    // the name is 5 bytes long: offset 20 still, and nothing said of a shorter file.
    fs::remove(save / "Config");
    const uint32_t a = open("df0:Config", kOld);
    EXPECT_EQ(read(a, 20), kConfig.substr(0, 20));
    const std::string slot = (fs::path(root.path()) / "slot.state").string();
    ASSERT_TRUE(m.save_state_now(slot)) << m.status;
    put(save / "Config", "short");
    ASSERT_TRUE(m.load_state_now(slot)) << m.status;
    EXPECT_EQ(m.status, "state loaded");
    EXPECT_EQ(dos(kSeek, a, 0, 0), 20u);
    close(a);
    // The same live: the handle moves at its offset when another handle writes the name.
    fs::remove(save / "Config");
    const uint32_t c = open("df0:Config", kOld);
    EXPECT_EQ(read(c, 20), kConfig.substr(0, 20));
    EXPECT_TRUE(make_file("df0:Config", "short"));
    EXPECT_EQ(dos(kSeek, c, 0, 0), 20u);
    close(c);

    // Locks of a state on the disk's entry, or the data folder's file, of a name the save folder
    // has by the time of the load: on the save folder's file, as the handles are; a lock of the
    // data folder's file duplicated as well, and one of a version-4 state, which tells them by
    // their paths. A lock let go before the save leaves no mark of the data folder behind.
    for (const char* from : {"the disk's entry", "the data folder's file", "the data folder's file, version 4"}) {
        SCOPED_TRACE(from);
        const bool folder = from != std::string("the disk's entry");
        if (folder) {
            folder_install();
            put(data / "Config", kConfig);
        }
        fs::remove(save / "Config");
        const uint32_t kept = lock("df0:Config"), let_go = lock("df0:Config");
        ASSERT_NE(kept, 0u);
        const uint32_t dup = dos(kDupLock, kept);
        ASSERT_NE(dup, 0u);
        dos(kUnLock, let_go);
        ASSERT_TRUE(m.save_state_now(slot)) << m.status;
        if (from == std::string("the data folder's file, version 4")) {
            ASSERT_TRUE(fixtures::write_bytes(slot, as_version4(*fixtures::read_bytes(slot), {}, 2)));
        }
        put(save / "Config", "short");
        ASSERT_TRUE(m.load_state_now(slot)) << m.status;
        for (uint32_t l : {kept, dup}) {
            EXPECT_EQ(dos(kExamine, l, kFib), 1u);
            EXPECT_EQ(r32(kFib + kFibSize), 5u);
        }
        m.hle->io_err = 0;
        EXPECT_EQ(delete_file("df0:Config"), 0u);
        EXPECT_EQ(dos(kIoErr, 0), uint32_t(amiga::os::kErrorObjectInUse));
        dos(kUnLock, kept);
        dos(kUnLock, dup);
        EXPECT_EQ(host(save / "Config"), "short");
    }
}

// A handle reading the disk's copy of a name reads the save folder's file from the call that
// makes it, whatever letter case that call gives the name: a new file, a read-write Open that
// brings the copy in, a Rename onto the name and another handle's first Write.
TEST_F(Dos, AHandleOfTheDisksCopyGoesOverToTheFileMadeOfItsNameInOtherLetterCase) {
    // A Write of "XYZW" at offset 4 through a handle of "CONFIG" opened in `mode`.
    auto write_at_4 = [&](int mode) {
        const uint32_t h = open("df0:CONFIG", mode);
        EXPECT_EQ(dos(kSeek, h, 4, uint32_t(-1)), 0u);
        EXPECT_EQ(write(h, "XYZW"), 4u);
        close(h);
    };
    struct Row {
        const char* what;
        std::function<void()> make;  // makes "CONFIG" and puts "XYZW" at its offset 4
    } rows[] = {
        {"Open 1006", [&] { EXPECT_TRUE(make_file("df0:CONFIG", kConfig.substr(0, 4) + "XYZW")); }},
        {"Open 1004", [&] { write_at_4(kRdWr); }},
        {"Rename onto it",
         [&] {
             EXPECT_TRUE(make_file("df0:Mine", kConfig.substr(0, 4) + "XYZW"));
             EXPECT_EQ(rename("df0:Mine", "df0:CONFIG"), 1u);
         }},
        {"another handle's first Write", [&] { write_at_4(kOld); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(save);
        fs::create_directories(save);
        const uint32_t reader = open("df0:Config", kOld);
        ASSERT_NE(reader, 0u);
        EXPECT_EQ(read(reader, 4), kConfig.substr(0, 4));
        r.make();
        EXPECT_EQ(read(reader, 4), "XYZW") << "the handle reads the save folder's file";
        close(reader);
    }
}

// A load whose lookup of a name in the save folder cannot tell whether the save folder has it
// (a folder of the user's that cannot be listed, the name in other letter case) lets no other
// copy stand in: refused with the host's cause, for a handle and a lock of the name alike.
TEST_F(Dos, ALoadWhoseLookupFailsIsRefusedWithItsCause) {
    if (const std::string why = fixtures::unprivileged_cannot_reach(root.path()); !why.empty()) GTEST_SKIP() << why;
    const std::string slot = (fs::path(root.path()) / "slot.state").string();
    for (bool handle : {true, false}) {
        SCOPED_TRACE(handle ? "a handle" : "a lock");
        fs::remove_all(save);
        fs::create_directories(save);
        const uint32_t held = handle ? open("df0:Data/Level1.dat", kOld) : lock("df0:Data/Level1.dat");
        ASSERT_NE(held, 0u);
        ASSERT_TRUE(m.save_state_now(slot)) << m.status;
        if (handle) close(held);
        else dos(kUnLock, held);
        put(save / "data/level1.dat", "the player's");
        auto child = [&] {
            if (!fixtures::become_unprivileged(root.path())) _exit(2);
            ::chmod((save / "data").c_str(), 0333);
            const bool refused = !m.load_state_now(slot) &&
                                 m.status == "load failed: cannot reopen df0:Data/Level1.dat (Permission denied)";
            if (!refused) std::fprintf(stderr, "%s\n", m.status.c_str());
            _exit(refused ? 0 : 1);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
        ::chmod((save / "data").c_str(), 0755);
    }
}

// A link of the user's in the save folder whose file is not there yet stands for no file: the
// disk's entry is read, and copied through the link where the game first writes the name.
TEST_F(Dos, ALinkToAFileNotThereYetIsCopiedThrough) {
    struct Row {
        const char* what;
        bool folder_install;
        int mode;
        bool cut_short = false;  // the host lets no file grow past 4 bytes
    } rows[] = {
        // (The rows of the disk come first: the install is a folder from the first row of one on.)
        {"the disk's entry, a first Write", false, kOld},
        {"the disk's entry, a read-write Open", false, kRdWr},
        // A copy that fails leaves nothing where the link leads, and the link as it was.
        {"the disk's entry, a first Write, the copy cut short", false, kOld, true},
        {"the data folder's file, a first Write", true, kOld},
        {"the data folder's file, a read-write Open", true, kRdWr},
        {"the data folder's file, a first Write, the copy cut short", true, kOld, true},
        {"the data folder's file, a read-write Open, the copy cut short", true, kRdWr, true},
    };
    for (const auto& [what, from_data, mode, cut_short] : rows) {
        SCOPED_TRACE(what);
        if (from_data) {
            folder_install();
            put(data / "Config", kConfig);
        }
        fs::remove_all(save);
        fs::create_directories(save);
        fs::create_symlink("kept/config", save / "Config");
        fs::create_directories(save / "kept");
        if (cut_short) {
            auto child = [&, mode = mode] {
                std::signal(SIGXFSZ, SIG_IGN);
                rlimit lim{};
                lim.rlim_cur = lim.rlim_max = 4;
                setrlimit(RLIMIT_FSIZE, &lim);
                const uint32_t h = open("df0:Config", mode);
                const bool failed =
                    mode == kOld ? h && read(h, 6) == kConfig.substr(0, 6) && write(h, "!") == kFail : h == 0;
                _exit(failed && hle.io_err == amiga::os::kErrorDiskFull ? 0 : 1);
            };
            EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
            EXPECT_TRUE(fs::is_symlink(save / "Config"));
            EXPECT_EQ(entries_of(save), (std::set<std::string>{"Config", "kept"}));
            continue;
        }
        const uint32_t h = open("df0:Config", mode);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(read(h, 6), kConfig.substr(0, 6));
        EXPECT_EQ(write(h, "!"), 1u);
        close(h);
        EXPECT_TRUE(fs::is_symlink(save / "Config"));
        EXPECT_EQ(
            tree(save),
            (std::map<std::string, std::string>{{"kept/config", kConfig.substr(0, 6) + "!" + kConfig.substr(7)}}));
    }
}

// Every handle of a run on one file reads what the others wrote, however much it read ahead.
TEST_F(Dos, AReadSeesWhatAnotherHandleWrote) {
    put(save / "f", std::string(100, '.'));
    const uint32_t h1 = open("f", kOld), h2 = open("f", kRdWr);
    EXPECT_EQ(read(h1, 4), "....");
    EXPECT_EQ(dos(kSeek, h2, 8, uint32_t(-1)), 0u);
    EXPECT_EQ(write(h2, "XXXX"), 4u);
    EXPECT_EQ(dos(kSeek, h1, 8, uint32_t(-1)), 4u);
    EXPECT_EQ(read(h1, 4), "XXXX");
    // Read on, without a Seek.
    EXPECT_EQ(write(h2, "YYYY"), 4u);
    EXPECT_EQ(read(h1, 4), "YYYY");
    close(h1);
    close(h2);

    // A reader that met the end reads on once another handle adds to the file.
    put(save / "g", "0123456789");
    const uint32_t g1 = open("g", kOld), g2 = open("g", kRdWr);
    EXPECT_EQ(read(g1, 100), "0123456789");
    EXPECT_EQ(read(g1, 4), "");
    EXPECT_EQ(dos(kSeek, g2, 0, 1), 0u);
    EXPECT_EQ(write(g2, "MORE"), 4u);
    EXPECT_EQ(read(g1, 4), "MORE");
    close(g1);
    close(g2);

    // A new file of the name cuts the file for every reader of it, as a Write changes it for them.
    put(save / "c", "ABCDEFGHIJ");
    const uint32_t c1 = open("c", kOld);
    EXPECT_EQ(read(c1, 2), "AB");
    const uint32_t cut = open("c", kNew);
    ASSERT_NE(cut, 0u);
    EXPECT_EQ(read(c1, 4), "");
    EXPECT_EQ(write(cut, "new content"), 11u);
    EXPECT_EQ(read(c1, 4), "w co");
    close(cut);
    close(c1);

    // Two handles on the disk's entry, moved by the first Write of one of them.
    const std::string level = text(level_bytes());
    const uint32_t a = open("df0:Data/Level1.dat", kOld), b = open("df0:Data/Level1.dat", kOld);
    EXPECT_EQ(read(b, 100), level.substr(0, 100));
    EXPECT_EQ(dos(kSeek, a, 40, uint32_t(-1)), 0u);
    EXPECT_EQ(write(a, "AAAA"), 4u);
    EXPECT_EQ(dos(kSeek, b, 40, uint32_t(-1)), 100u);
    EXPECT_EQ(read(b, 6), "AAAA" + level.substr(44, 2));
    close(a);
    close(b);
}

}  // namespace
