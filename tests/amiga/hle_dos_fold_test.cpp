// dos where the save folder and an unpacked install nest on a disk that finds names ignoring
// letter case (FAT, exFAT, casefold folders, network shares): there the game's own folder cannot
// live beside the install under the install's name in other letter case, so the game's writes
// through such a name answer as for a protected entry, and its reads find the install's files.
// The install stays as it was unpacked, and the install's lookups read no state file of a save
// folder inside it. Played on a real exFAT disk where one can be mounted, and always on a disk
// that does not fold, shown to dos as one that does.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "amiga/host_entries.h"
#include "amiga/machine.h"
#include "amiga/state_files.h"
#include "tests/amiga/entries_seam.h"
#include "tests/amiga/hle_dos_fixture.h"
#include "tests/fixtures/mounts.h"

namespace {

using namespace hle_dos_test;
namespace os = amiga::os;

constexpr int32_t kDeleteProtected = 222;

// The host's entries as a disk that folds letter case shows them to dos, below `root`: a name
// finds the entry that equals it ignoring case. A spelling other than the entry's own has an
// inode number of its own, as the FUSE exFAT driver gives (`own_inodes`), or the entry's, as the
// kernel's FAT, exFAT and casefold drivers keep. Only the lookups see it so: the files dos then
// opens are the disk's own, so the game's names are given in the disk's spelling where a call
// is to reach a file.
class FoldingDisk : public EntriesSeam {
public:
    FoldingDisk(amiga::Machine& m, const fs::path& root, bool own_inodes)
        : EntriesSeam(m), root_(fs::canonical(root).string()), own_inodes_(own_inodes) {
        entries.lstat = [this](const std::string& path, struct stat& st) {
            const std::string real = fold(path);
            if (::lstat(real.c_str(), &st) != 0) return -1;
            if (own_inodes_ && real != path)
                st.st_ino = inodes_.try_emplace(path, 1000000000 + inodes_.size()).first->second;
            return 0;
        };
        entries.readlink = [this](const std::string& path, std::string& target) {
            return own.readlink(fold(path), target);
        };
        entries.list = [this](const std::string& folder, int fd, const std::function<void(std::string_view)>& each) {
            return own.list(fold(folder), fd, each);
        };
    }

private:
    // The path of the entry the disk finds for `path`.
    std::string fold(const std::string& path) const {
        if (path.compare(0, root_.size(), root_) != 0 || (path.size() > root_.size() && path[root_.size()] != '/'))
            return path;
        std::string out = root_;
        for (size_t at = root_.size(); at < path.size();) {
            size_t next = path.find('/', at + 1);
            if (next == std::string::npos) next = path.size();
            std::string comp = path.substr(at + 1, next - at - 1);
            struct stat st {};
            if (::lstat((out + "/" + comp).c_str(), &st) != 0)
                if (DIR* dir = ::opendir(out.c_str())) {
                    while (const dirent* e = ::readdir(dir))
                        if (::strcasecmp(e->d_name, comp.c_str()) == 0) {
                            comp = e->d_name;
                            break;
                        }
                    ::closedir(dir);
                }
            out += "/" + comp;
            at = next;
        }
        return out;
    }
    std::string root_;
    bool own_inodes_;
    std::map<std::string, ino_t> inodes_;
};

class DosFold : public Dos {
protected:
    const std::string exe = amiga::Machine::kExeName;

    uint32_t io_err() { return dos(kIoErr, 0); }

    // `--save G` with the game unpacked in G/data: the game's Data folder is the install there,
    // which it reads but neither writes, renames nor deletes from; its files beside are its own.
    void plays_with_the_install_in_the_save_folder(const fs::path& g) {
        SCOPED_TRACE("the install in the save folder's data");
        const fs::path install = g / "data";
        folder_install();
        m.save_dir = g.string();
        m.data_path = install.string();
        const std::string level = text(level_bytes());
        put(install / "Config", kConfig);
        put(install / "Data/Level1.dat", level);
        put(install / exe, "the executable");
        const auto unpacked = digests(install);

        EXPECT_EQ(slurp("Data/Level1.dat"), level) << "read from the install";
        writes_none_of_the_install("Data", "DATA");
        // The game's own files beside the install are its own as ever.
        EXPECT_TRUE(make_file("Pilot", "the pilot log"));
        EXPECT_EQ(slurp("Pilot"), "the pilot log");
        EXPECT_EQ(rename("Pilot", "Pilot.old"), 1u);

        EXPECT_EQ(digests(install), unpacked);
        EXPECT_TRUE(fs::is_regular_file(install / exe)) << "the next start finds its executable";
    }

    // The game's writes into the install, the save folder's "data" by the names `a` and `b` the
    // game gives it, answer as for a protected entry.
    void writes_none_of_the_install(const std::string& a, const std::string& b) {
        m.hle->io_err = 0;
        const uint32_t rw = open(a + "/Level1.dat", kRdWr);
        EXPECT_EQ(rw, 0u);
        EXPECT_EQ(io_err(), uint32_t(os::kErrorWriteProtected));
        if (rw) {
            write(rw, "!");
            close(rw);
        }
        m.hle->io_err = 0;
        EXPECT_FALSE(make_file(b + "/Config2", "the game's"));
        EXPECT_EQ(io_err(), uint32_t(os::kErrorWriteProtected));
        m.hle->io_err = 0;
        EXPECT_EQ(rename(a, a + ".old"), 0u);
        EXPECT_EQ(io_err(), uint32_t(os::kErrorWriteProtected));
        m.hle->io_err = 0;
        EXPECT_EQ(delete_file(b + "/" + exe), 0u);
        EXPECT_EQ(io_err(), uint32_t(kDeleteProtected));
    }

    // `--save G` with the game unpacked in G/data but given to dos in another spelling of G: the
    // install is the same folder, which the game writes no more than when given as it is spelled.
    // The game's names are the disk's own, so that each reaches the install's entry itself.
    void writes_none_of_an_install_given_in_another_spelling(const fs::path& g, const fs::path& given) {
        SCOPED_TRACE("the install in the save folder's data, given in another spelling");
        folder_install();
        m.save_dir = g.string();
        m.data_path = (given / "data").string();
        put(g / "data/Config", kConfig);
        put(g / "data/Level1.dat", text(level_bytes()));
        put(g / "data" / exe, "the executable");
        const auto unpacked = digests(g / "data");
        writes_none_of_the_install("data", "data");
        EXPECT_EQ(digests(g / "data"), unpacked);
    }

    // `--save inst/save`: none of the save folder is the install's, the state files least of all,
    // in any spelling of its name.
    void plays_with_the_save_folder_in_the_install(const fs::path& inst) {
        SCOPED_TRACE("the save folder in the install");
        folder_install();
        m.data_path = inst.string();
        m.save_dir = (inst / "save").string();
        put(inst / "Config", kConfig);
        put(inst / "save/mine", "mine");
        const std::string slot = amiga::state_file(m.save_dir, "1");
        m.cpu.d[5] = 0x5107;
        ASSERT_TRUE(m.save_state_now(slot)) << m.status;
        for (const std::string name : {"SAVE/state1.sav", "Save/State1.sav", "save/state1.sav", "SAVE/mine"}) {
            SCOPED_TRACE(name);
            hle.io_err = 0;
            EXPECT_EQ(open(name, kOld), 0u);
            EXPECT_EQ(io_err(), uint32_t(os::kErrorReadProtected));
            hle.io_err = 0;
            EXPECT_EQ(lock(name), 0u);
            EXPECT_EQ(io_err(), uint32_t(os::kErrorReadProtected));
        }
        EXPECT_TRUE(hle.files.empty());
        EXPECT_EQ(slurp("Config"), kConfig) << "the install's own files are read as ever";
        EXPECT_EQ(slurp("mine"), "mine") << "the save folder's, by the game's names in it";
        m.cpu.d[5] = 0;
        EXPECT_TRUE(m.load_state_now(slot));
        EXPECT_EQ(m.status, "state loaded");
        EXPECT_EQ(m.cpu.d[5], 0x5107u);
    }
};

TEST_F(DosFold, NestedOnADiskThatFindsNamesIgnoringCase) {
    for (bool own_inodes : {false, true}) {
        SCOPED_TRACE(own_inodes ? "each spelling an inode of its own" : "one inode for every spelling");
        const fs::path at = fs::path(root.path()) / (own_inodes ? "own" : "one");
        fs::create_directories(at);
        FoldingDisk disk(m, at, own_inodes);
        plays_with_the_install_in_the_save_folder(at / "G");
        plays_with_the_save_folder_in_the_install(at / "inst");
        writes_none_of_an_install_given_in_another_spelling(at / "H", at / "h");
    }
}

TEST_F(DosFold, NestedOnAnExfatDisk) {
    const fs::path at = fs::path(root.path()) / "disk";
    fixtures::ExfatDisk disk(root.path() + "/exfat.img", at.string());
    if (!disk.why().empty()) GTEST_SKIP() << "no exFAT disk can be mounted here: " << disk.why();
    // The premise: the disk finds the install under the game's spelling of its name.
    put(at / "probe/data/file", "x");
    ASSERT_TRUE(fs::exists(at / "probe/DATA/file"));
    plays_with_the_install_in_the_save_folder(at / "G");
    plays_with_the_save_folder_in_the_install(at / "inst");
    writes_none_of_an_install_given_in_another_spelling(at / "H", at / "h");
}

}  // namespace
