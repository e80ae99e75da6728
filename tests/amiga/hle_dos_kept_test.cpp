// What dos keeps of the host's folders from one call to the next: a folder's listing stands while
// the folder's times say it is as it was, and was taken late enough after the folder's last
// change to tell; dos's own changes drop it; the player's state files found from the save
// folder's listing are found again once what one leads to may have changed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>

#include "amiga/host_entries.h"
#include "amiga/state_files.h"
#include "tests/amiga/hle_dos_fixture.h"

namespace {

using namespace hle_dos_test;
namespace os = amiga::os;

// The host's entries as the host has them, but that the save folder shows the times `shown`
// (when set), whatever changes in it, and that the listings of each folder are counted.
class ShownTimes {
public:
    ShownTimes(amiga::Machine& m, const fs::path& folder) : m_(m), folder_(fs::canonical(folder).string()) {
        const amiga::HostEntries& own = amiga::HostEntries::host();
        entries_.lstat = [this, &own](const std::string& p, struct stat& st) {
            const int r = own.lstat(p, st);
            if (r == 0 && p == folder_ && shown) st.st_mtim = st.st_ctim = {*shown, 0};
            return r;
        };
        entries_.readlink = own.readlink;
        entries_.list = [this, &own](const std::string& folder, const std::function<void(std::string_view)>& each) {
            ++listed[folder];
            return own.list(folder, each);
        };
        before_ = m_.hle->host_entries;
        m_.hle->host_entries = &entries_;
    }
    ~ShownTimes() { m_.hle->host_entries = before_; }
    ShownTimes(const ShownTimes&) = delete;
    ShownTimes& operator=(const ShownTimes&) = delete;

    std::optional<time_t> shown;
    std::map<std::string, int> listed;
    int listings() { return listed[folder_]; }

private:
    amiga::Machine& m_;
    std::string folder_;
    amiga::HostEntries entries_;
    const amiga::HostEntries* before_ = nullptr;
};

// Sets a folder's times to a minute ago, as a folder not changed since the run began.
void age(const fs::path& folder) {
    timespec times[2] = {};
    times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - 60;
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
}

// A folder that stays as it was is listed once for every call that looks into it; the player's
// change shows at the next call, however little time its times say passed.
TEST_F(Dos, AFolderIsListedOnceWhileItsTimesSayItIsAsItWas) {
    put(save / "Pilot.dat", "pilot");
    ASSERT_NO_FATAL_FAILURE(age(save));
    ShownTimes host(m, save);
    EXPECT_EQ(slurp("pilot.dat"), "pilot");
    EXPECT_EQ(slurp("PILOT.DAT"), "pilot");
    const uint32_t l = lock("Pilot.Dat");
    EXPECT_NE(l, 0u);
    dos(kUnLock, l);
    EXPECT_EQ(host.listings(), 1);
    // The player's own file, in other letter case than the game's name, just after the listing.
    put(save / "CONFIG", "the player's");
    EXPECT_EQ(slurp("df0:Config"), "the player's");
    EXPECT_EQ(host.listings(), 2);
}

// Where the folder's times cannot tell a change (kept in steps of two seconds as FAT keeps them,
// or by a share whose clock runs ahead), a listing taken within that time of them is taken again
// at every call; and dos's own changes are seen by the next call whatever the times say.
TEST_F(Dos, AFolderWhoseTimesCannotTellIsListedAfresh) {
    put(save / "Pilot.dat", "pilot");
    ShownTimes host(m, save);
    // Times a minute ahead: every change looks as if made at the time the listing was taken.
    host.shown = ::time(nullptr) + 60;
    EXPECT_EQ(slurp("pilot.dat"), "pilot");
    put(save / "CONFIG", "the player's");
    EXPECT_EQ(slurp("df0:Config"), "the player's") << "the player's file, its folder's times unchanged";
    // Times of long ago that never change: only dos's own changes show.
    host.shown = ::time(nullptr) - 3600;
    EXPECT_EQ(slurp("pilot.dat"), "pilot");
    EXPECT_TRUE(make_file("New1", "new"));
    EXPECT_EQ(slurp("NEW1"), "new");
    EXPECT_EQ(rename("new1", "Renamed"), 1u);
    EXPECT_EQ(slurp("RENAMED"), "new");
    EXPECT_EQ(delete_file("renamed"), 1u);
    EXPECT_EQ(slurp("Renamed"), std::nullopt);
    EXPECT_TRUE(make_file("RENAMED", "again"));
    EXPECT_EQ(tree(save), (std::map<std::string, std::string>{
                              {"CONFIG", "the player's"}, {"Pilot.dat", "pilot"}, {"RENAMED", "again"}}));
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

}  // namespace
