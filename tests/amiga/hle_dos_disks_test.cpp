// dos sees a folder as it is now whoever changes it and whatever the disk keeps of times: on a
// disk of whole-second times (ext4 with 128-byte inodes) a change within the second of the last
// one, and a folder removed and made again in that second on the same inode, are seen, and so is
// a change after which a tool set the folder's times back; behind a FUSE mount, a change made to
// the folder itself, which never passes the mount, is seen; and in seeded sequences of the game's
// calls with another program adding, removing, renaming, replacing and exchanging entries, and
// making second spellings of their names, between them, every answer is what a fresh look at the
// folder gives; on a tmpfs, which lists a name made again at a new place, too.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/amiga/hle_dos_fixture.h"
#include "tests/fixtures/mounts.h"

namespace {

using namespace hle_dos_test;
namespace os = amiga::os;

std::string lowered(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::string> components(const std::string& name) {
    std::vector<std::string> out;
    for (size_t at = 0; at <= name.size();) {
        size_t slash = name.find('/', at);
        if (slash == std::string::npos) slash = name.size();
        if (slash > at) out.push_back(name.substr(at, slash - at));
        at = slash + 1;
    }
    return out;
}

// The entry a game's name finds below `base` by a fresh look at each folder on its way: for each
// component the entry of its spelling, else the first the host lists that equals it ignoring
// case; none where a folder has none.
std::optional<fs::path> look(const fs::path& base, const std::string& name) {
    fs::path p = base;
    for (const std::string& comp : components(name)) {
        std::error_code ec;
        if (!fs::is_directory(fs::symlink_status(p, ec))) return std::nullopt;
        std::optional<fs::path> hit;
        for (const auto& e : fs::directory_iterator(p)) {
            const std::string entry = e.path().filename().string();
            if (entry == comp || (!hit && lowered(entry) == lowered(comp))) hit = e.path();
            if (entry == comp) break;
        }
        if (!hit) return std::nullopt;
        p = *hit;
    }
    return p;
}

// How many spellings each name has in each folder below `base`, by the folder's inode (a folder
// the game renames keeps its own) and the lowered name.
std::map<std::string, int> spellings(const fs::path& base) {
    std::map<std::string, int> out;
    for (fs::recursive_directory_iterator it(base), end; it != end; ++it) {
        struct stat st {};
        if (::lstat(it->path().parent_path().c_str(), &st) != 0) continue;
        ++out[std::to_string(st.st_ino) + "/" + lowered(it->path().filename().string())];
    }
    return out;
}

class DosDisks : public Dos {
protected:
    uint32_t io_err() { return dos(kIoErr, 0); }
    std::string answer(uint32_t d0) { return std::to_string(d0 ? 1 : 0) + "/" + std::to_string(io_err()); }

    // The change that a copy or sync tool makes beside the game, in the same second as the
    // folder's last change: a file that is there is found, and the game's data goes into it.
    void sees_changes_within_a_second(const fs::path& top) {
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(round);
            const fs::path g = top / numbered("round", round);
            fs::create_directories(g);
            m.save_dir = g.string();
            put(g / "Notes", "notes");
            hle.io_err = 0;
            EXPECT_EQ(answer(lock("Hi")), "0/205");
            put(g / "hi", "the player's");
            const uint32_t h = open("Hi", kOld);
            EXPECT_NE(h, 0u);
            EXPECT_EQ(read(h, 100), "the player's");
            close(h);
            EXPECT_TRUE(make_file("HI", "the game's"));
            EXPECT_EQ(tree(g), (std::map<std::string, std::string>{{"Notes", "notes"}, {"hi", "the game's"}}));
        }
    }

    // A folder removed and made again at once, as a restore does (on such a disk, most often on
    // the inode it had, in the same second): what it holds now is what the game finds.
    void sees_a_folder_made_again(const fs::path& top) {
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(round);
            const fs::path g = top / numbered("again", round);
            m.save_dir = g.string();
            put(g / "sub/One", "one");
            EXPECT_EQ(slurp("SUB/one"), "one");
            fs::remove_all(g / "sub");
            put(g / "sub/Two", "two");
            EXPECT_EQ(slurp("Sub/two"), "two");
            EXPECT_EQ(slurp("sub/ONE"), std::nullopt);
        }
    }

    // Times set back after each change, as a tool that restores them does (cp -a, rsync -a, tar),
    // in a folder of its own each round: a listing taken just after one is not trusted past the
    // next change.
    void sees_through_times_set_back(const fs::path& top) {
        m.save_dir = top.string();
        const time_t long_ago = ::time(nullptr) - 3600;
        auto set_back = [&](const fs::path& folder) {
            timespec times[2] = {};
            times[0].tv_sec = times[1].tv_sec = long_ago;
            ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
        };
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(round);
            const std::string sub = numbered("back", round);
            put(top / sub / "One", "one");
            ASSERT_NO_FATAL_FAILURE(set_back(top / sub));
            EXPECT_EQ(slurp(sub + "/one"), "one");
            put(top / sub / "Two", "two");
            ASSERT_NO_FATAL_FAILURE(set_back(top / sub));
            EXPECT_EQ(slurp(sub + "/TWO"), "two");
            fs::remove(top / sub / "One");
            ASSERT_NO_FATAL_FAILURE(set_back(top / sub));
            EXPECT_EQ(slurp(sub + "/ONE"), std::nullopt);
        }
    }

    // `count` of the game's calls of seed `seed` on the save folder `g`, with 0 to 2 changes of
    // another program's before each: each answer judged against a fresh look at the folder.
    void play_beside(const fs::path& g, uint32_t seed, int count) {
        fs::create_directories(g);
        m.save_dir = g.string();
        std::mt19937 rng(seed);
        auto pick = [&](size_t n) { return size_t(rng() % n); };
        auto spell = [&](std::string s) {
            for (char& c : s)
                if (rng() % 2)
                    c = char(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
            return s;
        };
        // None of them on the disk image, so the save folder alone answers.
        const std::vector<std::string> files = {"Hi", "Notes", "Pilot", "Log.1", "sub/One", "sub/Two", "sub/Hi"};
        std::string log;
        auto all_files = [&] {
            std::vector<fs::path> out;
            for (fs::recursive_directory_iterator it(g), end; it != end; ++it)
                if (it->is_regular_file()) out.push_back(it->path());
            return out;
        };
        // Where a new entry of `name` goes: its folder as it is found now, the last component
        // spelled anew; none where its folder is not there or the name is.
        auto free_place = [&](const std::string& name) -> std::optional<fs::path> {
            if (look(g, name)) return std::nullopt;
            const std::vector<std::string> c = components(name);
            std::optional<fs::path> folder = c.size() > 1 ? look(g, c[0]) : std::optional<fs::path>(g);
            if (!folder || !fs::is_directory(*folder)) return std::nullopt;
            return *folder / spell(c.back());
        };
        int made = 0;
        auto other_program = [&] {
            const std::string content = numbered("other ", made++);
            const std::vector<fs::path> there = all_files();
            switch (pick(8)) {
            case 0:
                if (const auto at = free_place(files[pick(files.size())])) {
                    put(*at, content);
                    log += "  other: adds " + at->lexically_relative(g).string() + "\n";
                }
                break;
            case 1:
                if (!there.empty()) {
                    const fs::path& p = there[pick(there.size())];
                    fs::remove(p);
                    log += "  other: removes " + p.lexically_relative(g).string() + "\n";
                }
                break;
            case 2:
                if (!there.empty()) {
                    const fs::path& p = there[pick(there.size())];
                    if (const auto at = free_place(files[pick(files.size())])) {
                        fs::rename(p, *at);
                        log += "  other: renames " + p.lexically_relative(g).string() + " to " +
                               at->lexically_relative(g).string() + "\n";
                    }
                }
                break;
            case 3:
                if (!there.empty()) {
                    const fs::path& p = there[pick(there.size())];
                    put(p.parent_path() / ".incoming", content);
                    fs::rename(p.parent_path() / ".incoming", p);
                    log += "  other: replaces " + p.lexically_relative(g).string() + "\n";
                }
                break;
            case 4: {
                // Two entries exchanged in one step, files or a file and the sub folder, in one
                // folder or across two.
                std::vector<fs::path> both = there;
                if (const auto sub = look(g, "sub")) both.push_back(*sub);
                if (both.size() < 2) break;
                const fs::path& p = both[pick(both.size())];
                const fs::path& q = both[pick(both.size())];
                // Neither within the other.
                auto inside = [](const fs::path& x, const fs::path& y) {
                    const std::string rel = x.lexically_relative(y).string();
                    return rel == "." || (!rel.empty() && rel.rfind("..", 0) != 0);
                };
                if (inside(p, q) || inside(q, p)) break;
                ASSERT_EQ(::renameat2(AT_FDCWD, p.c_str(), AT_FDCWD, q.c_str(), RENAME_EXCHANGE), 0)
                    << std::strerror(errno);
                log += "  other: exchanges " + p.lexically_relative(g).string() + " and " +
                       q.lexically_relative(g).string() + "\n";
                break;
            }
            case 5:
                // Another spelling of a file's name beside it (a tool that keeps the case it was
                // given), where the host orders the two. Not of the sub folder's name, which the
                // sub folder takes again below.
                if (!there.empty()) {
                    const fs::path& p = there[pick(there.size())];
                    const fs::path at = p.parent_path() / spell(p.filename().string());
                    if (lowered(at.filename().string()) == "sub" || fs::exists(fs::symlink_status(at))) break;
                    put(at, content);
                    log += "  other: adds " + at.lexically_relative(g).string() + " beside " +
                           p.filename().string() + "\n";
                }
                break;
            default:
                // The sub folder removed and made again, with a file or none in it.
                if (const auto sub = look(g, "sub")) {
                    fs::remove_all(*sub);
                    const fs::path again = g / spell("sub");
                    fs::create_directories(again);
                    if (rng() % 2) put(again / spell("Two"), content);
                    log += "  other: makes sub again as " + again.filename().string() + "\n";
                } else {
                    fs::create_directories(g / spell("sub"));
                    log += "  other: makes sub\n";
                }
            }
        };
        for (int i = 0; i < count; ++i) {
            for (size_t k = pick(3); k > 0; --k) other_program();
            const std::string a = spell(files[pick(files.size())]), b = spell(files[pick(files.size())]);
            const std::optional<fs::path> found = look(g, a);
            const bool file = found && fs::is_regular_file(fs::symlink_status(*found));
            // A folder at one of the files' names, exchanged there with the sub folder.
            const bool folder_there = found && fs::is_directory(fs::symlink_status(*found));
            const std::string mine = numbered("game ", i);
            const std::map<std::string, int> before_call = spellings(g);
            hle.io_err = 0;
            std::string call;
            bool ok = true, want = false;
            switch (pick(5)) {
            case 0: {
                call = "Open 1005 " + a;
                const std::optional<std::string> got = slurp(a);
                want = file;
                ok = bool(got) == want && (!got || *got == *host(*found));
                break;
            }
            case 1: {
                call = "Lock " + a;
                const uint32_t l = lock(a);
                want = found.has_value();
                ok = (l != 0) == want;
                if (l) dos(kUnLock, l);
                break;
            }
            case 2: {
                call = "Open 1006 " + a;
                const std::vector<std::string> c = components(a);
                const std::optional<fs::path> folder = c.size() > 1 ? look(g, c[0]) : std::optional<fs::path>(g);
                want = file || (!found && (!folder || fs::is_directory(*folder)));
                const bool wrote = make_file(a, mine);
                const std::optional<fs::path> now = look(g, a);
                ok = wrote == want && (!wrote || (now && host(*now) == mine && (!found || *now == *found)));
                break;
            }
            case 3: {
                call = "DeleteFile " + a;
                // An empty folder is removed as a file is. Another spelling of the name stays.
                want = file || (folder_there && fs::is_empty(*found));
                ok = (delete_file(a) != 0) == want && (!want || !fs::exists(fs::symlink_status(*found)));
                break;
            }
            default: {
                call = "Rename " + a + " " + b;
                const std::vector<std::string> c = components(b);
                const std::optional<fs::path> folder = c.size() > 1 ? look(g, c[0]) : std::optional<fs::path>(g);
                // A name renamed to another letter case of itself takes that case; one that is
                // another spelling the folder has is another entry.
                const bool itself = lowered(a) == lowered(b) && look(g, b) == found;
                want = (file || folder_there) && (itself || (!look(g, b) && folder && fs::is_directory(*folder)));
                const std::optional<std::string> before = file ? host(*found) : std::nullopt;
                const bool renamed = rename(a, b) != 0;
                const std::optional<fs::path> now = look(g, b);
                ok =
                    renamed == want &&
                    (!renamed || (now && host(*now) == before &&
                                  (itself ? now->filename() == c.back() : !fs::exists(fs::symlink_status(*found)))));
            }
            }
            log += call + " = " + std::to_string(want) + "\n";
            ASSERT_TRUE(ok) << "seed " << seed << ": not as a fresh look at the folder says:\n" << log;
            if (!want) {
                ASSERT_NE(hle.io_err, 0) << "seed " << seed << ":\n" << log;
            }
            // The game's call adds no spelling to a name that has one.
            for (const auto& [name, count] : spellings(g)) {
                const auto was = before_call.find(name);
                ASSERT_LE(count, std::max(1, was == before_call.end() ? 0 : was->second))
                    << "seed " << seed << ": another spelling of " << name << " (folder inode/name):\n"
                    << log;
            }
        }
    }

    // Every case above below the folder `top`, and twelve seeds of 150 calls.
    void sees_every_change(const fs::path& top) {
        ASSERT_NO_FATAL_FAILURE(sees_changes_within_a_second(top));
        ASSERT_NO_FATAL_FAILURE(sees_a_folder_made_again(top));
        ASSERT_NO_FATAL_FAILURE(sees_through_times_set_back(top));
        for (uint32_t seed = 1; seed <= 12; ++seed)
            ASSERT_NO_FATAL_FAILURE(play_beside(top / numbered("seed", seed), seed, 150));
    }
};

TEST_F(DosDisks, OnADiskOfWholeSecondTimes) {
    const fs::path at = fs::path(root.path()) / "disk";
    fixtures::Ext4Disk disk(root.path() + "/ext4.img", at.string());
    if (!disk.why().empty()) GTEST_SKIP() << "no ext4 disk of 128-byte inodes can be mounted here: " << disk.why();
    ASSERT_NO_FATAL_FAILURE(sees_every_change(at));
}

TEST_F(DosDisks, OnTheLocalDisk) { ASSERT_NO_FATAL_FAILURE(sees_every_change(fs::path(root.path()) / "local")); }

TEST_F(DosDisks, OnATmpfs) {
    const fs::path at = fs::path(root.path()) / "tmpfs";
    fixtures::Tmpfs disk(at.string());
    if (!disk.why().empty()) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.why();
    ASSERT_NO_FATAL_FAILURE(sees_every_change(at));
}

// A FUSE driver shows a folder whose changes need not pass the mount (its source changed by
// another program, a share's other machine): each call lists it afresh.
TEST_F(DosDisks, BehindAFuseMount) {
    const fs::path source = fs::path(root.path()) / "source", at = fs::path(root.path()) / "mount";
    fs::create_directories(source / "save");
    fixtures::FuseBind mount(source.string(), at.string());
    if (!mount.why().empty()) GTEST_SKIP() << "no FUSE mount can be made here: " << mount.why();
    m.save_dir = (at / "save").string();
    put(source / "save/Pilot", "pilot");
    EXPECT_EQ(slurp("PILOT"), "pilot");
    hle.io_err = 0;
    EXPECT_EQ(answer(lock("Notes")), "0/205");
    put(source / "save/NOTES", "the player's");
    EXPECT_EQ(slurp("Notes"), "the player's") << "made behind the mount";
    fs::rename(source / "save/NOTES", source / "save/Journal");
    EXPECT_EQ(slurp("JOURNAL"), "the player's") << "renamed behind the mount";
    EXPECT_TRUE(make_file("journal", "the game's"));
    EXPECT_EQ(tree(source / "save"),
              (std::map<std::string, std::string>{{"Pilot", "pilot"}, {"Journal", "the game's"}}));
}

}  // namespace
