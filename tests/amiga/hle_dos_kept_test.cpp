// What dos keeps of the host's folders from one call to the next: a folder's listing stands
// exactly while nothing has changed the folder, whatever its times say; the changes, dos's own
// among them, are written into it, so it is listed once, and after them it holds what the folder
// holds (two names exchanged, a spelling of a name removed, two spellings of a name in the host's
// order); a removal that cannot be judged lets the listing go, and many in one read list the
// folder afresh; a folder mounted over a kept one is listed as it is; where the kernel cannot say
// every change (no watch to be had), a folder is listed at every call; a child process leaves the
// run's changes to it; what is kept is bounded in all, the least used going first; and what a
// state file leads to is found again where its way may have changed unseen.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "amiga/folder_listings.h"
#include "amiga/host_entries.h"
#include "amiga/state_files.h"
#include "tests/amiga/entries_seam.h"
#include "tests/amiga/hle_dos_fixture.h"
#include "tests/fixtures/mounts.h"

namespace {

using namespace hle_dos_test;
namespace os = amiga::os;
using amiga::FolderCache;

// The host's entries as the host has them, but that the save folder shows the times `shown`
// (when set), whatever changes in it, and that the listings of each folder are counted.
class ShownTimes : public EntriesSeam {
public:
    ShownTimes(amiga::Machine& m, const fs::path& folder) : EntriesSeam(m), folder_(fs::canonical(folder).string()) {
        entries.lstat = [this](const std::string& p, struct stat& st) {
            const int r = own.lstat(p, st);
            if (r == 0 && p == folder_ && shown) st.st_mtim = st.st_ctim = {*shown, 0};
            return r;
        };
        entries.list = [this](const std::string& folder, int fd, const std::function<void(std::string_view)>& each) {
            ++listed[folder];
            return own.list(folder, fd, each);
        };
    }

    std::optional<time_t> shown;
    std::map<std::string, int> listed;
    int listings() { return listed[folder_]; }

private:
    std::string folder_;
};

// A folder is listed once for all the calls that look into it, however they change it and
// whoever does: the player's change shows at the next call, the game's own at once.
TEST_F(Dos, AFolderIsListedOnceWhateverChangesIt) {
    put(save / "Pilot.dat", "pilot");
    ShownTimes host(m, save);
    EXPECT_EQ(slurp("pilot.dat"), "pilot");
    if (hle.folder_cache.folders() == 0)
        GTEST_SKIP()
            << "the kernel cannot tell every change of the temporary folder's disk: it is listed at every call";
    EXPECT_EQ(slurp("PILOT.DAT"), "pilot");
    const uint32_t l = lock("Pilot.Dat");
    EXPECT_NE(l, 0u);
    dos(kUnLock, l);
    // The player's own file, in other letter case than the game's name, just after the listing;
    // and one that goes, and one renamed.
    put(save / "CONFIG", "the player's");
    EXPECT_EQ(slurp("df0:Config"), "the player's");
    put(save / "Gone", "gone");
    EXPECT_EQ(slurp("gone"), "gone");
    fs::remove(save / "Gone");
    EXPECT_EQ(slurp("gone"), std::nullopt);
    fs::rename(save / "CONFIG", save / "Settings");
    EXPECT_EQ(slurp("SETTINGS"), "the player's");
    EXPECT_EQ(slurp("df0:Config"), kConfig) << "the disk's again";
    // The game's own changes, each seen by the very next call.
    EXPECT_TRUE(make_file("New1", "new"));
    EXPECT_EQ(slurp("NEW1"), "new");
    EXPECT_EQ(rename("new1", "Renamed"), 1u);
    EXPECT_EQ(slurp("RENAMED"), "new");
    EXPECT_EQ(slurp("new1"), std::nullopt);
    EXPECT_EQ(delete_file("renamed"), 1u);
    EXPECT_EQ(slurp("Renamed"), std::nullopt);
    EXPECT_TRUE(make_file("RENAMED", "again"));
    EXPECT_TRUE(make_file("Sub/Deep/File", "deep"));
    EXPECT_EQ(slurp("sub/deep/file"), "deep");
    // Another program's replace by rename (an editor's, a sync tool's), an entry's times set, and
    // two names exchanged: none costs a listing.
    put(save / ".Pilot.dat.part", "pilot, synced");
    fs::rename(save / ".Pilot.dat.part", save / "Pilot.dat");
    EXPECT_EQ(slurp("PILOT.DAT"), "pilot, synced");
    const timespec long_ago[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (save / "Settings").c_str(), long_ago, 0), 0);
    EXPECT_EQ(slurp("settings"), "the player's");
    if (::renameat2(AT_FDCWD, (save / "Settings").c_str(), AT_FDCWD, (save / "RENAMED").c_str(), RENAME_EXCHANGE) ==
        0) {
        EXPECT_EQ(slurp("settings"), "again");
        EXPECT_EQ(slurp("renamed"), "the player's");
        fs::rename(save / "Settings", save / "Swap");
        fs::rename(save / "RENAMED", save / "Settings");
        fs::rename(save / "Swap", save / "RENAMED");
    }
    EXPECT_EQ(tree(save), (std::map<std::string, std::string>{{"Settings", "the player's"},
                                                               {"Pilot.dat", "pilot, synced"},
                                                               {"RENAMED", "again"},
                                                               {"Sub/Deep/File", "deep"}}));
    EXPECT_EQ(host.listings(), 1);
}

// Two names another program exchanges in one step (mv --exchange, a tool that swaps files
// atomically): the kernel tells it as each name moved away and moved back, and both are there
// after it, wherever the two lie and whatever they are. Each call on the file that is now at one
// of the names answers as a fresh look at its folder does.
TEST_F(Dos, TwoNamesExchangedByAnotherProgramAreBothThere) {
    struct Layout {
        const char* what;
        // the entries exchanged, the second a folder holding `Inside` where `folder`
        std::string a, b;
        bool folder;
        // the file at one of the two names after it (beside `Other`), and what it holds
        std::string file, holds;
    } layouts[] = {
        {"two files at the save folder's top", "Pilot", "Notes", false, "Notes", "pilot"},
        {"two files in two kept folders", "One/Pilot", "Two/Notes", false, "Two/Notes", "pilot"},
        {"a file and a folder", "Pilot", "Notes", true, "Notes", "pilot"},
    };
    const char* calls[] = {
        "Open 1005",   "Open 1006 and Write", "Open 1006 in other letter case and Write", "Rename onto it",
        "DeleteFile",  "Lock after 50 calls", "Lock after another program's new file",
    };
    auto upper = [](std::string s) {
        for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    auto lower = [](std::string s) {
        for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    for (const Layout& l : layouts) {
        for (const std::string call : calls) {
            SCOPED_TRACE(std::string(l.what) + ": " + call);
            fs::remove_all(save);
            put(save / l.a, "pilot");
            if (l.folder) put(save / l.b / "Inside", "inside");
            else put(save / l.b, "notes");
            const fs::path file(l.file);
            const std::string in = file.has_parent_path() ? file.parent_path().string() + "/" : "";
            const std::string name = file.filename().string();
            put(save / in / "Other", "other");
            // Both looked up by the game first, so that both folders' listings are kept.
            EXPECT_EQ(slurp(l.a), "pilot");
            EXPECT_EQ(slurp(l.folder ? l.b + "/inside" : l.b), l.folder ? "inside" : "notes");
            if (::renameat2(AT_FDCWD, (save / l.a).c_str(), AT_FDCWD, (save / l.b).c_str(), RENAME_EXCHANGE) != 0)
                GTEST_SKIP() << "the temporary folder's disk cannot exchange two names: " << std::strerror(errno);
            std::map<std::string, std::string> want = tree(save);
            hle.io_err = 0;
            if (call == "Open 1005") {
                EXPECT_EQ(slurp(in + name), l.holds);
                EXPECT_EQ(slurp(in + upper(name)), l.holds);
            } else if (call == "Open 1006 and Write" || call == "Open 1006 in other letter case and Write") {
                EXPECT_TRUE(make_file(in + (call == "Open 1006 and Write" ? name : upper(name)), "the game's"));
                want[l.file] = "the game's";
            } else if (call == "Rename onto it") {
                EXPECT_EQ(rename(in + "Other", in + upper(name)), 0u);
                EXPECT_EQ(hle.io_err, os::kErrorObjectExists);
            } else if (call == "DeleteFile") {
                EXPECT_EQ(delete_file(in + lower(name)), 1u);
                want.erase(l.file);
            } else {
                if (call == "Lock after 50 calls")
                    for (int i = 0; i < 50; ++i) EXPECT_EQ(slurp(in + "other"), "other");
                else put(save / in / "Fresh", "fresh"), want[in + "Fresh"] = "fresh";
                const uint32_t got = lock(in + name);
                EXPECT_NE(got, 0u);
                dos(kUnLock, got);
            }
            EXPECT_EQ(tree(save), want);
            if (l.folder) {
                EXPECT_EQ(slurp(l.a + "/INSIDE"), "inside") << "the folder under its new name";
            }
        }
    }
}

// The folder's times tell nothing: neither times that never change, nor times ahead of this
// machine's clock (a share's).
TEST_F(Dos, AFolderIsSeenAsItIsWhateverItsTimesSay) {
    put(save / "Pilot.dat", "pilot");
    {
        ShownTimes host(m, save);
        host.shown = ::time(nullptr) + 60;
        EXPECT_EQ(slurp("pilot.dat"), "pilot");
        put(save / "CONFIG", "the player's");
        EXPECT_EQ(slurp("df0:Config"), "the player's") << "its folder's times a minute ahead";
        host.shown = ::time(nullptr) - 3600;
        fs::remove(save / "CONFIG");
        EXPECT_EQ(slurp("df0:Config"), kConfig) << "its folder's times long ago, unchanged";
    }
}

// The state files are found from the save folder's listing, which stands while the save folder
// is as it was: what a slot's link leads to is found again once its folder has changed, so a new
// file put there by the player's save is the slot's, by any name.
TEST_F(Dos, WhatAStateFileLeadsToIsFoundAgainOnceItsFolderChanged) {
    put(save / "keep/one.sav", "slot 1");
    fs::create_symlink("keep/one.sav", save / "state1.sav");
    put(save / "Pilot.dat", "pilot");
    fs::create_directories(save / "sub");
    ShownTimes host(m, save);
    host.shown = ::time(nullptr) - 3600;
    EXPECT_EQ(slurp("Pilot.dat"), "pilot");
    // A new file in the slot's place, as a save writes it, and another name of it below.
    put(save / "keep/.one.sav.new", "slot 1, saved again");
    fs::rename(save / "keep/.one.sav.new", save / "keep/one.sav");
    fs::create_hard_link(save / "keep/one.sav", save / "sub/mine");
    hle.io_err = 0;
    EXPECT_EQ(slurp("sub/mine"), std::nullopt);
    EXPECT_EQ(dos(kIoErr, 0), uint32_t(os::kErrorReadProtected));
    EXPECT_EQ(host.listings(), 1) << "the save folder as it was";
}

// A child process shares the run's queue of changes: it leaves it unread, so the run misses none
// of the changes made before the child's calls.
TEST_F(Dos, AChildProcessLeavesTheRunsChangesToIt) {
    put(save / "Pilot.dat", "pilot");
    EXPECT_EQ(slurp("Pilot.dat"), "pilot");
    put(save / "Notes", "the player's");
    EXPECT_EQ(fixtures::in_child([&] { return slurp("pilot.dat").value_or("<none>"); }), "pilot");
    EXPECT_EQ(slurp("NOTES"), "the player's");
}

// A folder the player makes unlistable after it was listed is not listed any more: a name in
// other letter case than its entry's cannot be told there.
TEST_F(Dos, AFolderThatMayNoLongerBeListedIsNotListed) {
    if (const std::string why = fixtures::unprivileged_cannot_reach(root.path()); !why.empty()) GTEST_SKIP() << why;
    put(save / "Pilot.dat", "pilot");
    const std::string got = fixtures::in_child([&] {
        if (!fixtures::become_unprivileged(root.path())) return "not unprivileged";
        if (slurp("PILOT.DAT") != "pilot") return "not read before";
        if (::chmod(save.c_str(), 0333) != 0) return "no chmod";
        hle.io_err = 0;
        const bool refused = !slurp("PILOT.DAT") && hle.io_err == os::kErrorReadProtected;
        return refused ? "" : "read through the old listing";
    });
    EXPECT_EQ(got, "");
}

// More changes than the kernel queues between two calls: the listings are taken afresh.
TEST_F(Dos, ChangesPastWhatTheKernelQueuesAreNotMissed) {
    std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
    long limit = 0;
    if (!(limit_file >> limit) || limit <= 0 || limit > 200000)
        GTEST_SKIP() << "the kernel's queue of changes holds " << limit << " here";
    put(save / "Pilot.dat", "pilot");
    EXPECT_EQ(slurp("Pilot.dat"), "pilot");
    for (long i = 0; i <= limit; ++i) {
        const int fd = ::open((save / numbered("f", i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    put(save / "Late", "late");
    EXPECT_EQ(slurp("LATE"), "late");
    EXPECT_EQ(slurp(numbered("F", limit)), "");
}

// Where the kernel gives no watch (no queue of changes, or no watch left), a folder is listed at
// every call, and so every change is seen.
TEST_F(Dos, WithNoWatchAFolderIsListedAtEveryCall) {
    struct Row {
        const char* what;
        long call;
        int error;
    } rows[] = {
        {"no queue of changes", __NR_inotify_init1, EMFILE},
        {"no watch left", __NR_inotify_add_watch, ENOSPC},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(save);
        put(save / "Pilot.dat", "pilot");
        const std::string got = fixtures::in_child([&] {
            if (!fixtures::refuse_call(r.call, 0, 0, 0, r.error)) return "no filter";
            ShownTimes host(m, save);
            host.shown = ::time(nullptr) - 3600;
            if (slurp("pilot.dat") != "pilot") return "not read";
            put(save / "Notes", "the player's");
            if (slurp("NOTES") != "the player's") return "a change missed";
            fs::rename(save / "Notes", save / "Journal");
            if (slurp("notes") || slurp("journal") != "the player's") return "a change missed";
            return host.listings() >= 4 ? "" : "listed too few times";
        });
        EXPECT_EQ(got, "");
    }
}

// What the run keeps is bounded: folders by number, and their listings in all by what they take.
TEST_F(Dos, KeptListingsAreBoundedInAll) {
    for (size_t i = 0; i < FolderCache::kMaxFolders + 6; ++i) {
        const std::string sub = numbered("d", int64_t(i));
        put(save / sub / "File", sub);
        EXPECT_EQ(slurp(sub + "/file"), sub);
    }
    EXPECT_LE(hle.folder_cache.folders(), FolderCache::kMaxFolders);
    // Folders of long names, more of them in all than the bound: the least used listings go.
    const std::string tail(240, 'n');
    constexpr int kFolders = 5, kEach = 11000;
    for (int f = 0; f < kFolders; ++f) {
        const fs::path folder = save / numbered("big", f);
        fs::create_directories(folder);
        for (int i = 0; i < kEach; ++i) {
            const int fd = ::open((folder / (numbered("e", i) + tail)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
        put(folder / "Last", "last");
    }
    for (int f = 0; f < kFolders; ++f) EXPECT_EQ(slurp(numbered("big", f) + "/LAST"), "last");
    EXPECT_LE(hle.folder_cache.bytes(), FolderCache::kMaxBytes);
    EXPECT_EQ(slurp("big0/" + numbered("E", kEach - 1) + tail), "") << "found again once its listing went";
}


// The host's entries as the host has them, but that each folder lists its names in the order of
// their bytes (one host's order among others: a fresh listing gives the host's), and that the
// listings of each folder are counted.
class Sorted : public EntriesSeam {
public:
    explicit Sorted(amiga::Machine& m) : EntriesSeam(m) {
        entries.list = [this](const std::string& folder, int fd, const std::function<void(std::string_view)>& each) {
            ++listed[folder];
            std::vector<std::string> names;
            const bool ok = own.list(folder, fd, [&](std::string_view n) { names.emplace_back(n); });
            std::sort(names.begin(), names.end());
            for (const std::string& n : names) each(n);
            return ok;
        };
    }
    std::map<std::string, int> listed;
};

// A folder bound onto a kept folder's path (an automounter, a share mounted during play) tells
// the kernel's watch of the kept one nothing: the walk, which finds another folder there, does.
TEST_F(Dos, AFolderMountedOverAKeptOneIsListedAsItIs) {
    put(save / "Games/one", "the game's");
    const fs::path other = fs::path(root.path()) / "other";
    put(other / "Two", "the share's");
    EXPECT_EQ(slurp("games/ONE"), "the game's");
    hle.io_err = 0;
    EXPECT_EQ(slurp("games/two"), std::nullopt);
    fixtures::BindMount mount(other.string(), (save / "Games").string());
    if (!mount.why().empty()) GTEST_SKIP() << "no folder can be mounted here: " << mount.why();
    EXPECT_EQ(slurp("games/two"), "the share's");
    EXPECT_EQ(slurp("games/one"), std::nullopt);
}

// Another spelling of a name that a kept listing holds: where it falls among the others is the
// host's to say, so the game's name in a third spelling finds what a fresh listing finds first.
TEST_F(Dos, ASecondSpellingOfANameIsFoundAsAFreshListingOrdersIt) {
    Sorted host(m);
    EXPECT_TRUE(make_file("name1", "the game's"));
    put(save / "NAME1", "the player's");
    EXPECT_EQ(slurp("Name1"), "the player's");
    EXPECT_EQ(slurp("name1"), "the game's");
}

// The entry a fresh look at `folder` finds for the game's `name`: the first of its spellings in
// the host's order; none where the folder has none.
std::optional<fs::path> first_spelling(const fs::path& folder, const std::string& name) {
    for (const auto& e : fs::directory_iterator(folder))
        if (amiga::listing_key(e.path().filename().string()) == amiga::listing_key(name)) return e.path();
    return std::nullopt;
}

// Two spellings of one name on a tmpfs, which lists a name made again or moved in at a new place
// among the others: whatever another program does to the spelling made first, the game's name in
// a third spelling reads what a fresh listing gives first.
TEST_F(Dos, TwoSpellingsOfANameStayInTheHostsOrderWhateverChangesOne) {
    const fs::path disk_at = fs::path(root.path()) / "tmpfs";
    fixtures::Tmpfs disk(disk_at.string());
    if (!disk.why().empty()) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.why();
    struct Row {
        const char* what;
        std::function<void(const fs::path&)> change;
    } rows[] = {
        {"deletes it and writes it again",
         [&](const fs::path& g) {
             fs::remove(g / "TWO");
             put(g / "TWO", "TWO, written again");
         }},
        {"renames it away and back",
         [](const fs::path& g) {
             fs::rename(g / "TWO", g / "Away");
             fs::rename(g / "Away", g / "TWO");
         }},
        {"exchanges it with another name",
         [](const fs::path& g) {
             ASSERT_EQ(::renameat2(AT_FDCWD, (g / "TWO").c_str(), AT_FDCWD, (g / "Other").c_str(), RENAME_EXCHANGE), 0)
                 << std::strerror(errno);
         }},
        {"renames another file over it", [](const fs::path& g) { fs::rename(g / "Other", g / "TWO"); }},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const fs::path g = disk_at / numbered("row", n++);
        m.save_dir = g.string();
        put(g / "TWO", "TWO");
        put(g / "two", "two");
        put(g / "Other", "other");
        EXPECT_EQ(slurp("Two"), host(*first_spelling(g, "Two")));
        if (hle.folder_cache.folders() == 0) GTEST_SKIP() << "the kernel keeps no listing of a tmpfs folder here";
        ASSERT_NO_FATAL_FAILURE(r.change(g));
        EXPECT_EQ(slurp("Two"), host(*first_spelling(g, "Two")));
        EXPECT_EQ(slurp("two"), "two") << "its own spelling";
    }
}

// A spelling another program removes and makes again while the call judges the removal, the
// new one's event not read yet: found still there beside another spelling, it may be in a new
// place among them, and the game reads what a fresh listing gives first.
TEST_F(Dos, ASpellingMadeAgainAsItsRemovalIsJudgedIsWhereAFreshListingPutsIt) {
    const fs::path g = fs::path(root.path()) / "tmpfs";
    fixtures::Tmpfs disk(g.string());
    if (!disk.why().empty()) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.why();
    m.save_dir = g.string();
    put(g / "TWO", "TWO");
    put(g / "two", "two");
    const std::string got = fixtures::in_child([&] {
        // The child's own listing: it lets the run's go.
        if (slurp("Two") != host(*first_spelling(g, "Two"))) return std::string("<not read as listed>");
        if (hle.folder_cache.folders() == 0) return std::string("<no listing kept>");
        fs::remove(g / "TWO");
        // Made again as the removal is looked at: just as the folder is opened for the look.
        if (!fixtures::before_call(SYS_openat, 2, O_PATH, O_PATH,
                                   [&] { fixtures::write_bytes((g / "TWO").string(), bytes("TWO again")); }))
            return std::string("<no call can be held here>");
        const std::optional<std::string> read = slurp("Two");
        return read == host(*first_spelling(g, "Two")) ? std::string() : "read " + read.value_or("<none>");
    });
    if (got == "<no call can be held here>" || got == "<no listing kept>") GTEST_SKIP() << got;
    EXPECT_EQ(got, "");
}

// Every spelling of a name another program removes goes from the listing, whatever others the
// name had: a folder it leaves empty is empty to the game.
TEST_F(Dos, EverySpellingRemovedGoesFromTheListing) {
    put(save / "Old/File", "one");
    put(save / "Old/FILE", "two");
    EXPECT_TRUE(slurp("old/file").has_value());
    fs::remove(save / "Old/File");
    fs::remove(save / "Old/FILE");
    hle.io_err = 0;
    EXPECT_EQ(delete_file("old"), 1u) << "IoErr " << hle.io_err;
    EXPECT_FALSE(fs::exists(save / "Old"));
}

// An entry that goes from a kept folder while the folder's path names another (a folder above it
// moved away and one of its name made in its place): the folder listed is the one whose entries
// are judged, so once it is back at its path it holds what it holds.
TEST_F(Dos, ARemovalIsJudgedInTheFolderListedNotWhereItsPathLeadsNow) {
    put(save / "Pilot", "pilot");
    put(save / "A/Games/One", "one");
    EXPECT_EQ(slurp("a/games/one"), "one");
    fs::remove(save / "A/Games/One");
    fs::rename(save / "A", save / "B");
    put(save / "A/Games/One", "another's");
    EXPECT_EQ(slurp("PILOT"), "pilot");
    fs::rename(save / "A", save / "C");
    fs::rename(save / "B", save / "A");
    hle.io_err = 0;
    EXPECT_EQ(delete_file("a/games"), 1u) << "IoErr " << hle.io_err;
    EXPECT_FALSE(fs::exists(save / "A/Games"));
}

// Whether `a` and `b` were exchanged in one step; the test skips where the disk cannot.
bool exchanged(const fs::path& a, const fs::path& b) {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// A removal that cannot be judged where the folder listed lies (a folder above it moved away,
// none or another folder at its path by the next call) lets the listing go, and takes no name for
// gone: once the folder is back, each name reads what it holds.
TEST_F(Dos, ARemovalThatCannotBeJudgedLetsTheListingGo) {
    for (const bool another : {false, true}) {
        SCOPED_TRACE(another ? "another folder at its path" : "nothing at its path");
        fs::remove_all(save);
        put(save / "Pilot", "pilot");
        put(save / "A/Games/One", "one");
        put(save / "A/Games/Two", "two");
        EXPECT_EQ(slurp("a/games/one"), "one");
        fs::rename(save / "A", save / "B");
        if (!exchanged(save / "B/Games/One", save / "B/Games/Two"))
            GTEST_SKIP() << "the temporary folder's disk cannot exchange two names: " << std::strerror(errno);
        if (another) fs::create_directories(save / "A/Games");
        EXPECT_EQ(slurp("PILOT"), "pilot");
        if (another) fs::remove_all(save / "A");
        fs::rename(save / "B", save / "A");
        hle.io_err = 0;
        EXPECT_EQ(slurp("a/games/one"), "two") << "IoErr " << hle.io_err;
        EXPECT_EQ(slurp("a/games/TWO"), "one") << "IoErr " << hle.io_err;
    }
}

// The look at a removed name takes a link for the entry it is, whatever it leads to: the player's
// file and a link that leads nowhere exchanged by way of a third name, the last two steps made
// as the first is judged (their events not read yet), leave the link at the file's name, which
// DeleteFile removes.
TEST_F(Dos, ANameExchangedWithABrokenLinkAsItsRemovalIsJudgedIsThatLink) {
    put(save / "Pilot", "pilot");
    fs::create_symlink("nowhere", save / "Link");
    const std::string got = fixtures::in_child([&] {
        // The child's own listing: it lets the run's go.
        if (slurp("pilot") != "pilot") return std::string("<not read>");
        if (hle.folder_cache.folders() == 0) return std::string("<no listing kept>");
        fs::rename(save / "Pilot", save / "Away");
        if (!fixtures::before_call(SYS_openat, 2, O_PATH, O_PATH, [&] {
                fs::rename(save / "Link", save / "Pilot");
                fs::rename(save / "Away", save / "Link");
            }))
            return std::string("<no call can be held here>");
        hle.io_err = 0;
        const uint32_t deleted = delete_file("PILOT");
        return std::to_string(deleted) + "/" + std::to_string(hle.io_err);
    });
    if (got == "<no call can be held here>" || got == "<no listing kept>") GTEST_SKIP() << got;
    EXPECT_EQ(got, "1/0");
    EXPECT_FALSE(fs::exists(fs::symlink_status(save / "Pilot")));
    EXPECT_EQ(host(save / "Link"), "pilot");
}

// Rounds of another program's exchanges in two kept folders, each read of the queue telling of
// both in turn: the looks at the names leave no descriptor open, and the names they find still
// there stay counted in what the listings take.
TEST_F(Dos, ExchangesLeaveNoDescriptorOpenAndTheListingsBytesAsTheyWere) {
    for (const char* folder : {"One", "Two"}) {
        put(save / folder / "A", "a");
        put(save / folder / "B", "b");
    }
    EXPECT_EQ(slurp("one/a"), "a");
    EXPECT_EQ(slurp("two/a"), "a");
    if (hle.folder_cache.folders() == 0) GTEST_SKIP() << "the temporary folder's disk keeps no listing";
    const size_t descriptors = fixtures::open_descriptors(), bytes = hle.folder_cache.bytes();
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        for (int twice = 0; twice < 2; ++twice)
            for (const char* folder : {"One", "Two"})
                if (!exchanged(save / folder / "A", save / folder / "B"))
                    GTEST_SKIP() << "the temporary folder's disk cannot exchange two names: " << std::strerror(errno);
        // One more in each, so that A and B change places.
        ASSERT_TRUE(exchanged(save / "One/A", save / "One/B"));
        ASSERT_TRUE(exchanged(save / "Two/A", save / "Two/B"));
        const std::string a = round % 2 ? "a" : "b";
        EXPECT_EQ(slurp("ONE/A"), a);
        EXPECT_EQ(slurp("TWO/A"), a);
        EXPECT_EQ(fixtures::open_descriptors(), descriptors);
        EXPECT_EQ(hle.folder_cache.bytes(), bytes);
    }
}

// More removals in one read of the queue than listing the folder costs (another program clearing
// out a folder, or renaming all of it): the folder is listed afresh at its next lookup, once,
// rather than each name looked at; a few are looked at and the listing kept. Either way every
// name answers as a fresh look at the folder says.
TEST_F(Dos, ManyRemovalsInOneReadCostOneFreshListing) {
    struct Row {
        const char* what;
        int removed;
        int listings;
    } rows[] = {
        {"a few of its names", 8, 0},
        {"most of its names", 300, 1},
    };
    constexpr int kEntries = 400;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(save);
        const fs::path many = save / "Many";
        for (int i = 0; i < kEntries; ++i) put(many / numbered("f", i), numbered("f", i));
        for (int i = 3; i < kEntries; i += 4) put(many / numbered("x", i), numbered("x", i));
        ShownTimes counted(m, many);
        EXPECT_EQ(slurp("many/f0"), "f0");
        if (hle.folder_cache.folders() == 0) GTEST_SKIP() << "the temporary folder's disk keeps no listing";
        const int listed = counted.listings();
        // Removed four ways: deleted, renamed away, deleted and written again, exchanged.
        for (int i = 0; i < r.removed; ++i) {
            const fs::path f = many / numbered("f", i);
            switch (i % 4) {
            case 0: fs::remove(f); break;
            case 1: fs::rename(f, many / numbered("g", i)); break;
            case 2:
                fs::remove(f);
                put(f, "written again");
                break;
            default:
                if (!exchanged(f, many / numbered("x", i)))
                    GTEST_SKIP() << "the temporary folder's disk cannot exchange two names: " << std::strerror(errno);
            }
        }
        for (const char* stem : {"F", "G", "X"}) {
            for (int i = 0; i < kEntries; ++i) {
                const std::string name = numbered(stem, i);
                hle.io_err = 0;
                ASSERT_EQ(slurp("many/" + name), host(many / amiga::listing_key(name))) << name;
            }
        }
        EXPECT_EQ(counted.listings() - listed, r.listings);
    }
}

// Listings another program grows in place past what the run may keep in all come back within it
// at the next call, and what went is found again afresh.
TEST_F(Dos, ListingsGrownPastTheBoundComeBackWithinIt) {
    constexpr int kFolders = 4, kEach = 12500;
    const std::string tail(240, 'n');
    std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
    long limit = 0;
    if (!(limit_file >> limit) || limit <= kEach)
        GTEST_SKIP() << "the kernel's queue of changes holds " << limit << " here, fewer than a round makes";
    put(save / "Pilot", "pilot");
    for (int f = 0; f < kFolders; ++f) {
        put(save / numbered("big", f) / "First", "first");
        EXPECT_EQ(slurp(numbered("big", f) + "/first"), "first");
    }
    if (hle.folder_cache.folders() == 0) GTEST_SKIP() << "the temporary folder's disk keeps no listing";
    for (int f = 0; f < kFolders; ++f) {
        SCOPED_TRACE(f);
        const fs::path folder = save / numbered("big", f);
        for (int i = 0; i < kEach; ++i) {
            const int fd = ::open((folder / (numbered("e", i) + tail)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
        EXPECT_EQ(slurp("PILOT"), "pilot");
        EXPECT_LE(hle.folder_cache.bytes(), FolderCache::kMaxBytes);
    }
    for (int f = 0; f < kFolders; ++f) EXPECT_EQ(slurp(numbered("big", f) + "/" + numbered("E", kEach - 1) + tail), "");
}

// Past the bound on folders the least used listing goes, not one a call has just used.
TEST_F(Dos, TheLeastUsedListingGoesFirst) {
    Sorted host(m);
    const std::string top = fs::canonical(save).string();
    // The save folder's own listing and one for each folder below it: the bound in all.
    const int below = int(FolderCache::kMaxFolders) - 1;
    for (int i = 0; i <= below; ++i) put(save / numbered("d", i) / "File", numbered("d", i));
    for (int i = 0; i < below; ++i) EXPECT_EQ(slurp(numbered("d", i) + "/file"), numbered("d", i));
    if (hle.folder_cache.folders() == 0) GTEST_SKIP() << "the temporary folder's disk keeps no listing";
    EXPECT_EQ(slurp("d0/file"), "d0");
    EXPECT_EQ(slurp(numbered("d", below) + "/file"), numbered("d", below));
    EXPECT_EQ(slurp("d0/file"), "d0");
    EXPECT_EQ(slurp("d1/file"), "d1");
    EXPECT_EQ(host.listed[top + "/d0"], 1);
    EXPECT_EQ(host.listed[top], 1);
    EXPECT_EQ(host.listed[top + "/d1"], 2) << "the least used";
}

// What a state file leads to is found again where the way there may have changed unseen: a
// folder of its file's replaced whole by a move (a new listing of its path is a new one), and a
// link on its way below the save folder's top pointed elsewhere (no folder of that link is kept).
TEST_F(Dos, WhatAStateFileLeadsToIsFoundAgainOnceItsWayChanged) {
    struct Row {
        const char* what;
        std::string link;
        std::function<void()> lay_out, change;
        // the slot's file after the change, by a name the game reaches it by
        std::string slot;
    } rows[] = {
        {"its folder replaced whole by a move", "keep/inner/one.sav",
         [&] {
             put(save / "keep/inner/one.sav", "slot 1");
             put(save / "keep/new/one.sav", "slot 1, made elsewhere");
         },
         [&] {
             fs::rename(save / "keep/inner", save / "keep/old");
             fs::rename(save / "keep/new", save / "keep/inner");
             fs::create_hard_link(save / "keep/inner/one.sav", save / "sub/mine");
         },
         "sub/mine"},
        {"a link on its way pointed elsewhere", "a/ptr/one.sav",
         [&] {
             put(save / "keep/one.sav", "slot 1");
             put(save / "keep2/one.sav", "slot 1, made elsewhere");
             fs::create_directories(save / "a");
             fs::create_directory_symlink("../keep", save / "a/ptr");
         },
         [&] {
             fs::remove(save / "a/ptr");
             fs::create_directory_symlink("../keep2", save / "a/ptr");
         },
         "keep2/one.sav"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(save);
        put(save / "Pilot.dat", "pilot");
        fs::create_directories(save / "sub");
        r.lay_out();
        EXPECT_EQ(slurp("Pilot.dat"), "pilot");
        // The state file made once the save folder is kept, so that its listing has changed
        // before what it leads to is first found.
        fs::create_symlink(r.link, save / "state1.sav");
        hle.io_err = 0;
        EXPECT_EQ(slurp("state1.sav"), std::nullopt);
        EXPECT_EQ(slurp("Pilot.dat"), "pilot");
        r.change();
        hle.io_err = 0;
        EXPECT_EQ(slurp(r.slot), std::nullopt);
        EXPECT_EQ(hle.io_err, os::kErrorReadProtected);
    }
}

}  // namespace
