// dos hands the host one name per file and uses the entry its lookup found: where a folder lists an
// entry equal to the game's name ignoring case, every call reaches that entry by its own spelling,
// and a call opens, makes, removes or renames the entry it checked, never what a path names by
// the time it acts.
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "tests/amiga/change_on_lookup.h"
#include "tests/amiga/hle_dos_fixture.h"
#include "tests/fixtures/mounts.h"

namespace {

using namespace hle_dos_test;
namespace os = amiga::os;

// What a lookup found is what the call uses: an entry put in the place of the one a lookup saw
// (a link to a file outside the save folder, another file), or on a name it found free, is never
// read, written, cut or removed in its stead.
TEST_F(Dos, ACallUsesTheEntryItsLookupFound) {
    const fs::path outside = fs::path(root.path()) / "outside";
    struct Row {
        const char* what;
        std::string call;
        bool taken;          // the name is free when looked up, and taken at once by a link to outside
        bool link = true;    // put in place: a link to outside, else another file of the save folder
    } rows[] = {
        {"Open 1005, a link put in place", "Open 1005", false},
        {"Open 1005, another file put in place", "Open 1005", false, false},
        {"Open 1004, a link put in place", "Open 1004", false},
        {"Open 1006, a link put in place", "Open 1006", false},
        {"Open 1006, another file put in place", "Open 1006", false, false},
        {"DeleteFile, another file put in place", "DeleteFile", false, false},
        {"Rename from, another file put in place", "Rename from", false, false},
        {"Open 1006 of a free name, a link put on it", "Open 1006", true},
        {"a first Write of the disk's copy, a link put on its name", "first Write", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(save);
        fs::create_directories(save);
        put(outside / "secret", "secret");
        if (!r.taken) put(save / "Config", "the game's");
        put(save / "swap", "another");
        const uint32_t reader = r.call == "first Write" ? open("df0:Config", kOld) : 0;
        const std::string watched = r.taken ? save.string() : (save / "Config").string();
        ChangeOnLookup change(m, watched, [&] {
            if (r.link) fs::create_symlink(outside / "secret", save / "swap.link"), fs::rename(save / "swap.link", save / "Config");
            else fs::rename(save / "swap", save / "Config");
        });
        std::string got;
        uint32_t d0 = 0;
        if (r.call == "Open 1005") {
            d0 = open("Config", kOld);
            if (d0) got = read(d0, 100);
        } else if (r.call == "Open 1004" || r.call == "Open 1006") {
            d0 = open("Config", r.call == "Open 1004" ? kRdWr : kNew);
            if (d0) write(d0, "GAME");
        } else if (r.call == "DeleteFile") {
            d0 = delete_file("Config");
        } else if (r.call == "Rename from") {
            d0 = rename("Config", "moved");
        } else {
            d0 = write(reader, "GAME") == 4u;
        }
        if (d0 && r.call.rfind("Open", 0) == 0) close(d0);
        if (reader) close(reader);
        EXPECT_EQ(d0, 0u) << "the call used what was put in place";
        EXPECT_EQ(got, "");
        EXPECT_EQ(host(outside / "secret"), "secret");
        if (r.link) {
            EXPECT_TRUE(fs::is_symlink(save / "Config"));
        } else {
            EXPECT_EQ(host(save / "Config"), "another");
        }
    }
}

// A save folder that has gone since the run began is made again by the game's first write, with
// the folders above it that went with it.
TEST_F(Dos, AWriteMakesASaveFolderThatIsGoneAgain) {
    m.save_dir = (fs::path(root.path()) / "gone/save").string();
    EXPECT_TRUE(make_file("df0:Data/Pilot", "the pilot log"));
    EXPECT_EQ(host(fs::path(m.save_dir) / "Data/Pilot"), "the pilot log");
    EXPECT_EQ(slurp("DATA/pilot"), "the pilot log");
}

// A Rename of a name to another letter case of itself changes its case, as AmigaDOS does.
TEST_F(Dos, ARenameToAnotherLetterCaseOfItselfChangesItsCase) {
    put(save / "Mine", "mine");
    put(save / "Dir/inside", "inside");
    EXPECT_EQ(rename("df0:Mine", "df0:MINE"), 1u);
    EXPECT_EQ(rename("dir", "DIR"), 1u);
    EXPECT_EQ(tree(save), (std::map<std::string, std::string>{{"MINE", "mine"}, {"DIR/inside", "inside"}}));
    EXPECT_EQ(slurp("mine"), "mine");
}

// On a disk that finds names ignoring letter case and gives each spelling of a name an inode of
// its own (exFAT through its FUSE driver), every call reaches a file by the spelling its folder
// lists: a file open or locked under another spelling is in use, a name deleted or renamed in
// another spelling leaves no ghost of its own behind, a Rename changes a name's case, the
// handles of one file read what each writes, and the driver serves the disk to the end.
TEST_F(Dos, OnAnExfatDiskEveryCallReachesAFileByItsOwnName) {
    const fs::path at = fs::path(root.path()) / "disk";
    fixtures::ExfatDisk disk(root.path() + "/exfat.img", at.string());
    if (!disk.why().empty()) GTEST_SKIP() << "no exFAT disk can be mounted here: " << disk.why();
    m.save_dir = (at / "save").string();
    fs::create_directories(m.save_dir);
    const fs::path g = m.save_dir;
    auto answer = [&](uint32_t d0) { return std::to_string(d0 ? 1 : 0) + "/" + std::to_string(dos(kIoErr, 0)); };

    ASSERT_TRUE(make_file("new1", "held"));
    const uint32_t h = open("NEW1", kOld);
    ASSERT_NE(h, 0u);
    hle.io_err = 0;
    EXPECT_EQ(answer(delete_file("new1")), "0/202") << "open as NEW1";
    ASSERT_TRUE(make_file("Locked", "locked"));
    const uint32_t l = lock("LOCKED");
    ASSERT_NE(l, 0u);
    hle.io_err = 0;
    EXPECT_EQ(answer(delete_file("locked")), "0/202") << "locked as LOCKED";
    dos(kUnLock, l);
    EXPECT_EQ(read(h, 10), "held");
    close(h);
    EXPECT_EQ(delete_file("NEW1"), 1u);

    // No ghost of a spelling: the name is free again for a new file.
    ASSERT_TRUE(make_file("Foo", "foo"));
    EXPECT_EQ(slurp("Foo"), "foo");
    EXPECT_EQ(delete_file("FOO"), 1u);
    EXPECT_TRUE(make_file("Foo", "again"));
    EXPECT_EQ(slurp("Foo"), "again");
    ASSERT_TRUE(make_file("Bar", "bar"));
    EXPECT_EQ(slurp("Bar"), "bar");
    EXPECT_EQ(rename("BAR", "baz"), 1u);
    EXPECT_TRUE(make_file("Bar", "bar again"));
    EXPECT_EQ(slurp("bar"), "bar again");

    // A Rename to another letter case of itself.
    ASSERT_TRUE(make_file("Mine", "mine"));
    EXPECT_EQ(rename("Mine", "MINE"), 1u);
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(g)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"Foo", "baz", "Bar", "MINE", "Locked"}));

    // Two handles of one file in two spellings: each reads what the other writes.
    const uint32_t a = open("mine", kOld), b = open("Mine", kRdWr);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(read(a, 2), "mi");
    EXPECT_EQ(dos(kSeek, b, 2, uint32_t(-1)), 0u);
    EXPECT_EQ(write(b, "NE"), 2u);
    EXPECT_EQ(read(a, 2), "NE");
    close(a);
    close(b);

    // The driver still serves the disk.
    EXPECT_TRUE(make_file("after", "after"));
    EXPECT_EQ(host(g / "after"), "after");
    EXPECT_EQ(host(g / "MINE"), "miNE");
}

}  // namespace
