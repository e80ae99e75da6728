// Seeded sequences of the game's dos calls over a save folder that holds the player's state files
// (plain, through a link, through a link on the way), the game's own files, an unpacked install
// nested in it and a link out of it: whatever the calls and the letter case of their names, the
// state files, the way to what they lead to, the install and what lies outside stay as they
// were, no failure leaves IoErr 0, and no folder the game writes in comes to hold two spellings
// of one name. Played on the host's disk, and on an exFAT disk through its FUSE driver where one
// can be mounted, whose driver serves the disk to the end.
#include <cctype>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "amiga/machine.h"
#include "amiga/state_files.h"
#include "tests/amiga/hle_dos_fixture.h"
#include "tests/fixtures/mounts.h"

namespace {

using namespace hle_dos_test;

class DosRandom : public Dos {
protected:
    fs::path outside, install;
    std::vector<std::string> slots;
    std::map<std::string, std::string> kept_files, installed, outside_files;
    std::set<std::string> way;

    // The layout, below `top` (the save folder's parent); on a disk without links (`links`
    // false), every state file a file of its own.
    void lay_out(const fs::path& top, bool links = true) {
        save = top / "save";
        outside = top / "outside";
        install = save / "data";
        fs::create_directories(save / "keep");
        fs::create_directories(save / "keep2");
        put(outside / "secret", "secret");
        folder_install();
        m.save_dir = save.string();
        m.data_path = install.string();
        put(install / "Config", kConfig);
        put(install / "Data/Level1.dat", text(level_bytes()));
        put(install / amiga::Machine::kExeName, "the executable");
        put(save / "Pilot", "the pilot log");
        put(save / "Games/one", "one");
        if (links) {
            fs::create_symlink("keep/two.sav", save / "state2.sav");
            fs::create_directory_symlink("keep2", save / "ptr");
            fs::create_symlink("ptr/three.sav", save / "state3.sav");
            fs::create_directory_symlink(outside, save / "out");
        }
        for (int n = 1; n <= 3; ++n) {
            slots.push_back(amiga::state_file(save.string(), std::to_string(n)));
            m.cpu.d[5] = uint32_t(n);
            ASSERT_TRUE(m.save_state_now(slots.back())) << m.status;
        }
        kept_files = {{"state1.sav", text(*fixtures::read_bytes(slots[0]))},
                      {links ? "keep/two.sav" : "state2.sav", text(*fixtures::read_bytes(slots[1]))},
                      {links ? "keep2/three.sav" : "state3.sav", text(*fixtures::read_bytes(slots[2]))}};
        way = {"state2.sav", "state3.sav"};
        if (links) way.insert({"keep", "keep2", "ptr"});
        installed = tree(install);
        outside_files = tree(outside);
    }

    // Every invariant, after a call.
    void holds(const std::string& what) {
        SCOPED_TRACE(what);
        for (const auto& [name, content] : kept_files) {
            const auto now = host(save / name);
            ASSERT_TRUE(now && *now == content) << name << " is not as the player saved it";
        }
        for (const std::string& name : way) ASSERT_TRUE(fs::exists(fs::symlink_status(save / name))) << name;
        ASSERT_EQ(tree(install), installed);
        ASSERT_EQ(tree(outside), outside_files);
        // One spelling of a name in each folder of the game's (the install and the game's own
        // folder of its name beside it aside).
        for (fs::recursive_directory_iterator it(save), end; it != end; ++it) {
            if (it->path() == install) {
                it.disable_recursion_pending();
                continue;
            }
            if (!it->is_directory() || it->is_symlink()) continue;
            std::map<std::string, std::string> lowered;
            for (const auto& e : fs::directory_iterator(it->path())) {
                std::string n = e.path().filename().string(), l = n;
                for (char& c : l) c = char(std::tolower(static_cast<unsigned char>(c)));
                if (it->path() == save && l == "data") continue;
                ASSERT_TRUE(lowered.emplace(l, n).second) << it->path() << ": " << lowered[l] << " and " << n;
            }
        }
    }

    // `count` calls of seed `seed`, each judged at once; then each slot loads.
    void play(uint32_t seed, int count) {
        std::mt19937 rng(seed);
        auto pick = [&](size_t n) { return size_t(rng() % n); };
        auto spell = [&](std::string s) {
            for (char& c : s)
                if (rng() % 3 == 0) c = char(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
            return s;
        };
        const std::vector<std::string> names = {
            "Pilot", "pilot.bak", "Config", "Data/Level1.dat", "Data/New", "Games/one", "Games/two", "Games",
            "keep", "keep/two.sav", "keep/mine", "keep2/three.sav", "ptr", "ptr/three.sav", "ptr/x", "state1.sav",
            "state2.sav", ".state1.sav.Ab12Cd", "data", "data/Config", "data/Data/Level1.dat", "out/secret", "out",
            "Fresh", "Fresh/deep/file",
        };
        std::vector<uint32_t> handles, locks;
        std::string log;
        for (int i = 0; i < count; ++i) {
            const std::string a = "df0:" + spell(names[pick(names.size())]);
            const std::string b = spell(names[pick(names.size())]);
            m.hle->io_err = 0;
            uint32_t d0 = 0;
            std::string call;
            bool answers = true;  // a failure says why
            switch (pick(9)) {
            case 0: call = "Open 1005 " + a, d0 = open(a, kOld); break;
            case 1: call = "Open 1004 " + a, d0 = open(a, kRdWr); break;
            case 2: call = "Open 1006 " + a, d0 = open(a, kNew); break;
            case 3: call = "DeleteFile " + a, d0 = delete_file(a); break;
            case 4: call = "Rename " + a + " " + b, d0 = rename(a, b); break;
            case 5: call = "Lock " + a, d0 = lock(a); break;
            case 6:
                answers = false;
                if (handles.empty()) continue;
                call = "Write", d0 = write(handles[pick(handles.size())], "GAME") != kFail;
                break;
            case 7:
                answers = false;
                if (handles.empty()) continue;
                call = "Read", d0 = read(handles[pick(handles.size())], 16) != "<fail>";
                break;
            default:
                answers = false;
                if (!handles.empty() && rng() % 2) {
                    const size_t at = pick(handles.size());
                    call = "Close", d0 = close(handles[at]);
                    handles.erase(handles.begin() + long(at));
                } else if (!locks.empty()) {
                    const size_t at = pick(locks.size());
                    call = "UnLock", dos(kUnLock, locks[at]);
                    locks.erase(locks.begin() + long(at));
                } else {
                    continue;
                }
            }
            if (d0 && call.rfind("Open", 0) == 0) handles.push_back(d0);
            if (d0 && call.rfind("Lock", 0) == 0) locks.push_back(d0);
            log += call + " = " + std::to_string(d0 ? 1 : 0) + "/" + std::to_string(m.hle->io_err) + "\n";
            if (answers && d0 == 0) {
                ASSERT_NE(m.hle->io_err, 0) << "seed " << seed << ":\n" << log;
            }
            ASSERT_NO_FATAL_FAILURE(holds("seed " + std::to_string(seed) + ":\n" + log));
        }
        for (uint32_t h : handles) close(h);
        for (uint32_t l : locks) dos(kUnLock, l);
        for (size_t n = 0; n < slots.size(); ++n) {
            m.cpu.d[5] = 0;
            ASSERT_TRUE(m.load_state_now(slots[n])) << "seed " << seed << ": " << m.status;
            EXPECT_EQ(m.cpu.d[5], uint32_t(n + 1));
        }
    }
};

TEST_F(DosRandom, CallsInAnyOrderLeaveWhatIsKeptAsItWas) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        const fs::path top = fs::path(root.path()) / ("seed" + std::to_string(seed));
        slots.clear();
        ASSERT_NO_FATAL_FAILURE(lay_out(top));
        ASSERT_NO_FATAL_FAILURE(play(seed, 120));
    }
}

TEST_F(DosRandom, CallsInAnyOrderOnAnExfatDisk) {
    const fs::path at = fs::path(root.path()) / "disk";
    fixtures::ExfatDisk disk(root.path() + "/exfat.img", at.string(), 32);
    if (!disk.why().empty()) GTEST_SKIP() << "no exFAT disk can be mounted here: " << disk.why();
    for (uint32_t seed = 101; seed <= 103; ++seed) {
        const fs::path top = at / ("seed" + std::to_string(seed));
        slots.clear();
        ASSERT_NO_FATAL_FAILURE(lay_out(top, false));
        ASSERT_NO_FATAL_FAILURE(play(seed, 120));
    }
    EXPECT_TRUE(make_file("df0:after", "after")) << "the driver still serves the disk";
}

}  // namespace
