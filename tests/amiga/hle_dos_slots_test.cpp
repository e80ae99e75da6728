// dos and the save-state files: the player's states lie at the top of the save folder, which the
// game reaches as its own, but no dos call reads, writes, moves or removes one, nor the hidden
// temporary a save writes beside it, in any letter case, nor the file a slot that is a link leads
// to; the game's own names beside them and below them are its files as ever.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "amiga/state_files.h"
#include "tests/amiga/hle_dos_fixture.h"
#include "tests/fixtures/files.h"

namespace {

using namespace hle_dos_test;
namespace os = amiga::os;

constexpr int32_t kDeleteProtected = 222, kWriteProtected = os::kErrorWriteProtected,
                  kReadProtected = os::kErrorReadProtected;

// Each dos call that names an entry, and the IoErr it leaves as it refuses one (its result is 0).
struct Call {
    const char* what;
    int32_t refused_with;
};
const Call kCalls[] = {
    {"Open 1005", kReadProtected},    {"Open 1004", kWriteProtected},   {"Open 1006", kWriteProtected},
    {"Lock", kReadProtected},         {"DeleteFile", kDeleteProtected}, {"Rename from", kWriteProtected},
    {"Rename onto", kWriteProtected},
};

class DosSlots : public Dos {
protected:
    // Runs `call` on `name`; D0, and IoErr, which starts at 0.
    uint32_t run(const std::string& call, const std::string& name, int32_t& io_err) {
        m.hle->io_err = 0;
        uint32_t d0 = 0;
        if (call == "Open 1005") d0 = open(name, kOld);
        else if (call == "Open 1004") d0 = open(name, kRdWr);
        else if (call == "Open 1006") d0 = open(name, kNew);
        else if (call == "Lock") d0 = lock(name);
        else if (call == "DeleteFile") d0 = delete_file(name);
        else if (call == "Rename from") d0 = rename(name, "df0:moved");
        else if (call == "Rename onto") d0 = rename("df0:mine", name);
        io_err = m.hle->io_err;
        return d0;
    }

    // A state of its own (D5 its number) in each of the slots 1 to `count`, through whatever the
    // slots' names lead to, kept as saved.
    std::vector<std::string> slots;
    std::vector<std::optional<std::string>> saved;
    void save_slots(int count) {
        for (int n = 1; n <= count; ++n) {
            slots.push_back(amiga::state_file(save.string(), std::to_string(n)));
            m.cpu.d[5] = uint32_t(n);
            ASSERT_TRUE(m.save_state_now(slots.back())) << m.status;
            saved.push_back(host(slots.back()));
        }
    }
    // Each slot is as the player saved it and loads its own state.
    void expect_each_slot_loads() {
        for (size_t i = 0; i < slots.size(); ++i) {
            SCOPED_TRACE(slots[i]);
            // Compared whole, not shown: a state is megabytes.
            EXPECT_TRUE(host(slots[i]) == saved[i]) << "the slot is not as the player saved it";
            m.cpu.d[5] = 0;
            EXPECT_TRUE(m.load_state_now(slots[i]));
            EXPECT_EQ(m.status, "state loaded");
            EXPECT_EQ(m.cpu.d[5], uint32_t(i + 1));
        }
    }
};

TEST_F(DosSlots, EveryCallThatNamesAStateFileAnswersAsForAProtectedEntry) {
    const std::vector<std::string> names = {
        // the four slots, in the letter case the front end writes them and in others
        "state1.sav",
        "STATE2.SAV",
        "df0:State3.Sav",
        "sys:state4.sav",
        // states a script names, there or not
        "state7.sav",
        "state02.sav",
        // a save's hidden temporary, there or not
        ".state2.sav.Ab12Cd",
        ".STATE1.SAV.xyz789",
        // below a slot's name, as if it were a folder
        "state1.sav/inner",
        // a negative slot a script names
        "state-2.sav",
        // through links of the user's to the save folder itself: relative, absolute, from below
        "ln/state1.sav",
        "LN/State2.sav",
        "abs/state3.sav",
        "sub/up/STATE4.SAV",
        "ln/.state2.sav.Ab12Cd",
        "ln/state1.sav/inner",
        // another name of a slot's file: a link, a hard link, one to the temporary
        "other",
        "hard",
        "sub/hard-temp",
    };
    // Laid out afresh for each call: one the game got through leaves nothing for the next.
    auto lay_out = [&] {
        fs::remove_all(save);
        fs::remove_all(data);
        // The install's own copy of a slot's name is no more the game's than the player's is.
        put(data / "state3.sav", "the install's");
        for (int n = 1; n <= 4; ++n) put(save / ("state" + std::to_string(n) + ".sav"), "slot " + std::to_string(n));
        put(save / ".state2.sav.Ab12Cd", "a save under way");
        put(save / "mine", "mine");
        fs::create_directory_symlink(".", save / "ln");
        fs::create_directory_symlink(save, save / "abs");
        fs::create_directories(save / "sub");
        fs::create_directory_symlink("..", save / "sub/up");
        fs::create_symlink("state1.sav", save / "other");
        fs::create_hard_link(save / "state2.sav", save / "hard");
        fs::create_hard_link(save / ".state2.sav.Ab12Cd", save / "sub/hard-temp");
    };
    for (bool folder : {false, true}) {
        if (folder) folder_install();
        for (const Call& c : kCalls)
            for (const std::string& name : names) {
                SCOPED_TRACE(std::string(folder ? "folder install: " : "image install: ") + c.what + " " + name);
                lay_out();
                const auto files = tree(root.path());
                const auto entries = entries_of(root.path());
                int32_t io_err = -1;
                const uint32_t d0 = run(c.what, name, io_err);
                EXPECT_EQ(d0, 0u);
                EXPECT_EQ(io_err, c.refused_with);
                EXPECT_EQ(tree(root.path()), files);
                EXPECT_EQ(entries_of(root.path()), entries);
                EXPECT_TRUE(m.hle->files.empty());
                EXPECT_TRUE(m.hle->locks.empty());
                EXPECT_TRUE(temp_files().empty());
                if (d0 && c.what == std::string("Lock")) dos(kUnLock, d0);
                else if (d0 && std::string(c.what).rfind("Open", 0) == 0) close(d0);
            }
    }
}

// A slot that is a link of the player's is saved into the file the link names, there or not yet,
// in the save folder or elsewhere, through a hidden temporary beside it; a slot's file may have
// another name in the install. Each is a state file for every call, by whatever name the game
// reaches it, and each slot still loads.
TEST_F(DosSlots, WhatAStateFileLeadsToIsAStateFile) {
    folder_install();
    put(save / "mine", "mine");
    fs::create_directories(save / "keep");
    fs::create_symlink("keep/one.sav", save / "state1.sav");
    fs::create_symlink(data / "two.sav", save / "state2.sav");
    fs::create_symlink("keep/five.sav", save / "state5.sav");
    ASSERT_NO_FATAL_FAILURE(save_slots(3));
    ASSERT_TRUE(fs::is_regular_file(save / "keep/one.sav")) << "saved through the link";
    fs::create_hard_link(save / "state3.sav", data / "three.sav");
    const auto files = digests(root.path());
    const auto entries = entries_of(root.path());

    struct Name {
        std::string name;
        bool save_folder;  // a name of the save folder, which every call reaches; else only a read does
    };
    const Name names[] = {
        {"keep/one.sav", true}, {"KEEP/One.SAV", true}, {"keep/five.sav", true},
        {"two.sav", false},     {"three.sav", false},
        // the hidden temporary a save writes beside the file a link names
        {"keep/.one.sav.Ab12Cd", true}, {"KEEP/.ONE.SAV.xyz789", true},
    };
    for (const Call& c : kCalls)
        for (const Name& n : names) {
            const std::string call = c.what;
            if (!n.save_folder && call != "Open 1005" && call != "Open 1004" && call != "Lock") continue;
            SCOPED_TRACE(call + " " + n.name);
            int32_t io_err = -1;
            const uint32_t d0 = run(call, n.name, io_err);
            EXPECT_EQ(d0, 0u);
            EXPECT_EQ(io_err, c.refused_with);
            EXPECT_TRUE(m.hle->files.empty());
            EXPECT_TRUE(m.hle->locks.empty());
            if (d0 && call == "Lock") dos(kUnLock, d0);
            else if (d0 && call.rfind("Open", 0) == 0) close(d0);
            EXPECT_EQ(digests(root.path()), files);
            EXPECT_EQ(entries_of(root.path()), entries);
        }
    expect_each_slot_loads();
}

// The folders and links on the way, within the save folder, to what a slot leads to are the
// player's way to the slot: the game may read them and keep files of its own in them, but never
// moves or removes one, so each slot still loads.
TEST_F(DosSlots, TheWayToWhatAStateFileLeadsToStays) {
    fs::create_directories(save / "keep");
    fs::create_directories(save / "keep2");
    fs::create_directories(save / "a/b");
    fs::create_symlink("keep/one.sav", save / "state1.sav");
    fs::create_directory_symlink("keep2", save / "ptr");
    fs::create_symlink("ptr/two.sav", save / "state2.sav");
    fs::create_symlink("a/b/three.sav", save / "state3.sav");
    ASSERT_NO_FATAL_FAILURE(save_slots(3));
    struct Row {
        std::string call, name;
    } rows[] = {
        {"Rename from", "keep"}, {"DeleteFile", "keep"},  {"Rename from", "KEEP"}, {"Rename from", "ptr"},
        {"DeleteFile", "ptr"},   {"Rename from", "keep2"}, {"Rename from", "a"},    {"Rename from", "a/b"},
        {"DeleteFile", "a/b"},   {"DeleteFile", "A/B"},
    };
    const auto entries = entries_of(save);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.call + " " + r.name);
        int32_t io_err = -1;
        EXPECT_EQ(run(r.call, r.name, io_err), 0u);
        EXPECT_EQ(io_err, r.call == "DeleteFile" ? kDeleteProtected : kWriteProtected);
        EXPECT_EQ(entries_of(save), entries);
    }
    // Read, and holding the game's own files, which come and go as ever.
    const uint32_t l = lock("keep");
    EXPECT_NE(l, 0u);
    dos(kUnLock, l);
    EXPECT_TRUE(make_file("ptr/mine", "the game's"));
    EXPECT_EQ(rename("ptr/mine", "keep/mine"), 1u);
    EXPECT_EQ(slurp("keep/mine"), "the game's");
    EXPECT_EQ(delete_file("keep/mine"), 1u);
    EXPECT_EQ(entries_of(save), entries);
    expect_each_slot_loads();
}

// Where the save folder cannot tell what a slot leads to, a call on a name that may be it is
// refused with the host's cause: with no descriptors left, and with a slot's link into a folder
// that may not be searched, which leaves any file of more than one name in doubt.
TEST_F(DosSlots, AStateFileWhoseFileCannotBeToldKeepsWhatMayBeIt) {
    fs::create_directories(save / "keep");
    fs::create_directories(save / "locked");
    fs::create_symlink("keep/one.sav", save / "state1.sav");
    fs::create_symlink("locked/two.sav", save / "state2.sav");
    ASSERT_NO_FATAL_FAILURE(save_slots(2));
    fs::create_hard_link(save / "locked/two.sav", save / "hard");
    const auto files = digests(save);
    const std::string answers = (fs::path(root.path()) / "answers").string();
    struct Row {
        const char* what;
        bool starved;  // every host descriptor taken; else `locked` may not be searched
        std::string call, name;
        std::string want;  // result/IoErr
    } rows[] = {
        {"no descriptors left", true, "DeleteFile", "keep/one.sav", "0/103"},
        {"no descriptors left", true, "Rename from", "keep/one.sav", "0/103"},
        {"a slot's folder that may not be searched", false, "Open 1004", "hard", "0/223"},
        {"a slot's folder that may not be searched", false, "Open 1006", "hard", "0/223"},
        {"a slot's folder that may not be searched", false, "Open 1005", "hard", "0/224"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.what) + ": " + r.call + " " + r.name);
        fs::remove(answers);
        auto child = [&] {
            std::vector<int> taken;
            if (r.starved) {
                for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) taken.push_back(fd);
            } else {
                if (!fixtures::become_unprivileged(root.path())) _exit(2);
                ::chmod((save / "locked").c_str(), 0);
            }
            int32_t io_err = -1;
            const uint32_t d0 = run(r.call, r.name, io_err);
            for (int fd : taken) ::close(fd);
            // A handle that did open writes into what it opened.
            if (d0 && r.call.rfind("Open", 0) == 0) write(d0, "GAME"), close(d0);
            const std::string got = std::to_string(d0 ? 1 : 0) + "/" + std::to_string(io_err);
            _exit(fixtures::write_bytes(answers, bytes(got)) ? 0 : 3);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
        ::chmod((save / "locked").c_str(), 0755);
        EXPECT_EQ(host(answers), r.want);
        EXPECT_EQ(digests(save), files);
    }
    expect_each_slot_loads();
}

// A slot's link into a folder the player may search but not list (mode 0311): the walk tells what
// the slot leads to all the same, so its file stays kept by any of its names and the game's own
// files of more than one name are its files as ever, at every call.
TEST_F(DosSlots, AStateFileInAFolderThatMayBeSearchedButNotListedIsKnownByItsWalk) {
    if (const std::string why = fixtures::unprivileged_cannot_reach(root.path()); !why.empty()) GTEST_SKIP() << why;
    fs::create_directories(save / "searched");
    fs::create_symlink("searched/one.sav", save / "state1.sav");
    ASSERT_NO_FATAL_FAILURE(save_slots(1));
    fs::create_hard_link(save / "searched/one.sav", save / "hard");
    put(save / "Pilot", "the pilot log");
    fs::create_hard_link(save / "Pilot", save / "Pilot.bak");
    const std::string got = fixtures::in_child([&] {
        if (!fixtures::become_unprivileged(root.path())) return std::string("<still privileged>");
        if (::chmod((save / "searched").c_str(), 0311) != 0) return std::string("<no chmod>");
        std::string out;
        for (int round = 0; round < 2; ++round) {
            int32_t io_err = 0;
            const uint32_t slot = run("Open 1005", "hard", io_err);
            out += "hard " + std::to_string(slot ? 1 : 0) + "/" + std::to_string(io_err);
            if (slot) close(slot);
            out += ", pilot " + slurp("PILOT").value_or("<none>") + "; ";
        }
        return out;
    });
    ::chmod((save / "searched").c_str(), 0755);
    const std::string each = "hard 0/" + std::to_string(kReadProtected) + ", pilot the pilot log; ";
    EXPECT_EQ(got, each + each);
    expect_each_slot_loads();
}

// A slot into a folder that may be searched but not listed is still known by that folder: once
// the player's save puts a new file in the slot's place there and the player gives the new file
// another name elsewhere in the save folder, that name is the slot's too.
TEST_F(DosSlots, AStateFileInAFolderThatMayNotBeListedIsFoundAgainOnceItsFileIsReplaced) {
    if (const std::string why = fixtures::unprivileged_cannot_reach(root.path()); !why.empty()) GTEST_SKIP() << why;
    fs::create_directories(save / "searched");
    fs::create_directories(save / "sub");
    fs::create_symlink("searched/one.sav", save / "state1.sav");
    ASSERT_NO_FATAL_FAILURE(save_slots(1));
    put(save / "Pilot", "the pilot log");
    const std::string got = fixtures::in_child([&] {
        if (!fixtures::become_unprivileged(root.path())) return std::string("<still privileged>");
        if (::chmod((save / "searched").c_str(), 0311) != 0) return std::string("<no chmod>");
        if (slurp("PILOT") != "the pilot log") return std::string("<the pilot log not read>");
        std::error_code ec;
        if (!fixtures::write_bytes((save / "searched/.one.sav.new").string(), bytes("saved again")) ||
            (fs::rename(save / "searched/.one.sav.new", save / "searched/one.sav", ec), ec) ||
            (fs::create_hard_link(save / "searched/one.sav", save / "sub/mine", ec), ec))
            return std::string("<not saved again>");
        int32_t io_err = 0;
        const uint32_t slot = run("Open 1005", "sub/mine", io_err);
        if (slot) close(slot);
        return "sub/mine " + std::to_string(slot ? 1 : 0) + "/" + std::to_string(io_err);
    });
    ::chmod((save / "searched").c_str(), 0755);
    EXPECT_EQ(got, "sub/mine 0/" + std::to_string(kReadProtected));
}

// Only those names, and only at the save folder's top: the game's names that come close are its own.
TEST_F(DosSlots, TheGamesNamesBesideAndBelowThemAreItsFiles) {
    put(save / "state1.sav", "slot 1");
    fs::create_directory_symlink(".", save / "ln");
    const std::vector<std::string> names = {
        "Data/state1.sav",   "state1.sav.bak",      "mystate1.sav", "state.sav",
        "statex.sav",        "state-.sav",          ".state1.sav",  "state1.savx",
        ".state1.sav.12345", ".state1.sav.1234567", "ln/ours.dat",  "ln/Data/state1.sav",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(make_file(name, "the game's")) << "IoErr " << m.hle->io_err;
        EXPECT_EQ(slurp(name), "the game's");
        const uint32_t l = lock(name);
        EXPECT_NE(l, 0u);
        dos(kUnLock, l);
        EXPECT_EQ(rename(name, "df0:renamed"), 1u);
        EXPECT_EQ(delete_file("df0:renamed"), 1u);
    }
    EXPECT_EQ(host(save / "state1.sav"), "slot 1");
}

// A game that goes after every slot: a DeleteFile, an Open 1006 and Write, a Rename and an
// Open 1004 and Write. Each slot still loads its state, as the player saved it.
TEST_F(DosSlots, AGameThatGoesAfterTheSlotsLeavesEachOneLoading) {
    ASSERT_NO_FATAL_FAILURE(save_slots(4));

    EXPECT_EQ(delete_file("state1.sav"), 0u);
    const uint32_t two = open("STATE2.SAV", kNew);
    EXPECT_EQ(two, 0u);
    if (two) write(two, "the game's"), close(two);
    EXPECT_EQ(rename("state3.sav", "gone.sav"), 0u);
    const uint32_t four = open("state4.sav", kRdWr);
    EXPECT_EQ(four, 0u);
    if (four) write(four, "the game's"), close(four);

    expect_each_slot_loads();
    EXPECT_FALSE(fs::exists(save / "gone.sav"));
}

// A handle dos could never have opened on a state file's name (a state of another build, a file
// edited by hand): its first Write moves nothing over the slot, and no state keeps it, or takes it
// up again.
TEST_F(DosSlots, NoHandleOnAStateFileIsWrittenSavedOrRestored) {
    folder_install();
    put(data / "state1.sav", "the install's");
    put(data / "xtate1.sav", "the install's");
    put(save / "state1.sav", "slot 1");
    const std::string slot = (fs::path(root.path()) / "other.sav").string();

    // A read-only handle of the data folder's file of the name.
    const uint32_t h = open("xtate1.sav", kOld);
    ASSERT_NE(h, 0u);
    Hle::File& f = m.hle->files.at(h);
    f.name = "state1.sav";
    ASSERT_EQ(read(h, 4), "the ");
    m.hle->io_err = 0;
    EXPECT_EQ(write(h, "GAME"), kFail);
    EXPECT_EQ(m.hle->io_err, kWriteProtected);
    EXPECT_EQ(host(save / "state1.sav"), "slot 1");
    EXPECT_EQ(host(data / "state1.sav"), "the install's");
    EXPECT_EQ(host(data / "xtate1.sav"), "the install's");

    EXPECT_FALSE(m.save_state_now(slot));
    EXPECT_EQ(m.status, "save failed: the running machine holds values a state cannot keep (file handle " +
                            std::to_string(h) + " on a state file)");
    EXPECT_FALSE(fs::exists(slot));

    // Saved under its own name, then given the slot's in the file (the name comes after the host
    // path, which ends in the same letters): the load refuses it whole.
    f.name = "xtate1.sav";
    ASSERT_TRUE(m.save_state_now(slot)) << m.status;
    std::vector<uint8_t> state = *fixtures::read_bytes(slot);
    const std::string own = "xtate1.sav";
    auto at = std::find_end(state.begin(), state.end(), own.begin(), own.end());
    ASSERT_NE(at, state.end());
    *at = 's';
    ASSERT_TRUE(fixtures::write_bytes(slot, state));
    EXPECT_FALSE(m.load_state_now(slot));
    EXPECT_EQ(m.status, "load failed: damaged state file");
    EXPECT_EQ(m.hle->files.at(h).name, "xtate1.sav");
}

// A handle or lock that leads to a slot by its host path, whatever it is named: through a link to
// the save folder, or as another name of the slot's file. No state keeps one; a state that holds
// one (edited so, or its file made one of the slots since) has it come back as no file, named in
// the status, its slot left as it was.
TEST_F(DosSlots, NoHandleOrLockThatLeadsToAStateFileIsSavedOrRestored) {
    put(save / "state1.sav", "slot 1");
    put(save / "mine.dat", "mine");
    fs::create_directory_symlink(".", save / "ln");
    fs::create_hard_link(save / "state1.sav", save / "hard");
    put(save / "keep/two.sav", "slot 2");
    fs::create_symlink("keep/two.sav", save / "state2.sav");
    const std::string slot = (fs::path(root.path()) / "other.sav").string();
    const std::string mine = (save / "mine.dat").string();
    // A stored string: its length, then its bytes.
    auto stored = [](const std::string& s) {
        std::vector<uint8_t> b(4);
        const uint32_t n = uint32_t(s.size());
        std::memcpy(b.data(), &n, 4);
        b.insert(b.end(), s.begin(), s.end());
        return b;
    };
    for (bool handle : {true, false}) {
        const uint32_t held = handle ? open("mine.dat", kOld) : lock("mine.dat");
        ASSERT_NE(held, 0u);
        const std::string what = (handle ? "file handle " : "lock ") + std::to_string(held);
        for (const char* below : {"state1.sav", "ln/state1.sav", "hard", "keep/two.sav"}) {
            const std::string to = (save / below).string();
            SCOPED_TRACE(what + " on " + to);
            // Live: the machine holds values a state cannot keep.
            if (handle) m.hle->files.at(held).host = to;
            else m.hle->locks.at(held) = to;
            EXPECT_FALSE(m.save_state_now(slot));
            EXPECT_EQ(m.status, "save failed: the running machine holds values a state cannot keep (" + what +
                                    " on a state file)");
            if (handle) m.hle->files.at(held).host = mine;
            else m.hle->locks.at(held) = mine;
            // Edited into a state: damaged.
            ASSERT_TRUE(m.save_state_now(slot)) << m.status;
            std::vector<uint8_t> state = *fixtures::read_bytes(slot);
            const std::vector<uint8_t> from = stored(mine), onto = stored(to);
            const auto at = std::search(state.begin(), state.end(), from.begin(), from.end());
            ASSERT_NE(at, state.end());
            const auto after = state.erase(at, at + long(from.size()));
            state.insert(after, onto.begin(), onto.end());
            ASSERT_TRUE(fixtures::write_bytes(slot, state));
            EXPECT_TRUE(m.load_state_now(slot)) << m.status;
            EXPECT_EQ(m.status, "state loaded (" + (handle ? std::string("mine.dat") : below) + " did not come back)");
            m.hle->io_err = 0;
            if (handle) {
                EXPECT_EQ(write(held, "GAME"), kFail);
            } else {
                EXPECT_EQ(dos(kExamine, held, kFib), 0u);
            }
            EXPECT_EQ(dos(kIoErr, 0), uint32_t(amiga::os::kErrorObjectNotFound));
            EXPECT_EQ(host(save / "state1.sav"), "slot 1");
            EXPECT_EQ(host(save / "keep/two.sav"), "slot 2");
        }
        if (handle) close(held);
        else dos(kUnLock, held);
    }
}

}  // namespace
