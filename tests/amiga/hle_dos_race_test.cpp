// What another program does to the save folder between a lookup and the call that uses it: a
// folder on the way swapped for another fails the call, which then touches neither folder, and a
// name taken just after a Rename found it free is never replaced. The way to an entry holds
// wherever the host refuses the one call that opens several folders at once.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "amiga/host_entries.h"
#include "tests/amiga/change_on_lookup.h"
#include "tests/amiga/entries_seam.h"
#include "tests/amiga/hle_dos_fixture.h"

namespace {

using namespace hle_dos_test;
namespace os = amiga::os;

// What a child that could not filter its calls answers.
const std::string kNoFilter = "<no filter>";

// Runs `body` in a child process where system call `nr` fails with `error` whenever its argument
// `arg` has the bits of `mask` as in `value` (as fixtures::refuse_call), and gives back what it
// answered; kNoFilter, or another result in angle brackets, where it could not run so.
std::string refusing(long nr, int arg, uint64_t mask, uint64_t value, int error,
                     const std::function<std::string()>& body) {
    return fixtures::in_child([&] { return fixtures::refuse_call(nr, arg, mask, value, error) ? body() : kNoFilter; });
}

// `body` in a child where openat2 fails with `error`, as on a kernel without it (ENOSYS) or
// under a container's seccomp profile (EPERM).
std::string without_openat2(int error, const std::function<std::string()>& body) {
    return refusing(SYS_openat2, 0, 0, 0, error, [&] {
        // The filter holds for the very call dos makes, or the test would prove nothing.
        open_how how{};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        if (::syscall(SYS_openat2, AT_FDCWD, ".", &how, sizeof how) != -1 || errno != error)
            return std::string("<openat2 not refused>");
        return body();
    });
}

// Where the host refuses openat2, as a kernel without it or a container's seccomp profile does,
// the calls on names two folders below the save folder work all the same: the folders are
// opened one by one.
TEST_F(Dos, WhereOpenat2IsRefusedCallsTwoFoldersDownStillWork) {
    struct Row {
        const char* what;
        int error;
    } rows[] = {
        {"a container's seccomp profile refuses it", EPERM},
        {"a kernel without it", ENOSYS},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(save);
        put(save / "A/B/file", "the game's");
        put(save / "A/B/gone", "to go");
        const std::string got = without_openat2(r.error, [&] {
            auto answer = [&](const char* call, uint32_t d0) {
                return std::string(call) + ": " + std::to_string(d0 != 0) + "/" + std::to_string(hle.io_err) + "\n";
            };
            std::string out = "Open 1005: " + slurp("A/B/file").value_or("<none>") + "\n";
            hle.io_err = 0;
            out += answer("Open 1006 + Write", make_file("A/B/new", "made"));
            hle.io_err = 0;
            const uint32_t l = lock("A/B/file");
            out += answer("Lock", l);
            if (l) dos(kUnLock, l);
            hle.io_err = 0;
            out += answer("DeleteFile", delete_file("A/B/gone"));
            hle.io_err = 0;
            out += answer("Rename", rename("A/B/file", "A/B/moved"));
            return out;
        });
        if (got == kNoFilter) GTEST_SKIP() << "this process may not filter its system calls (seccomp)";
        EXPECT_EQ(got,
                  "Open 1005: the game's\n"
                  "Open 1006 + Write: 1/0\n"
                  "Lock: 1/0\n"
                  "DeleteFile: 1/0\n"
                  "Rename: 1/0\n");
        EXPECT_EQ(tree(save), (std::map<std::string, std::string>{{"A/B/moved", "the game's"}, {"A/B/new", "made"}}));
    }
}

// The host's entries as the lookups of a call saw them before another program swapped the
// folder at `at` for another of the same layout: every lstat, link and listing at or below
// `at` is answered from `was`, where the folder the lookups saw lies since. The swap is made
// before the call, so it falls between what every lookup of the call saw and what the call uses.
class SeenBeforeTheSwap : public EntriesSeam {
public:
    SeenBeforeTheSwap(amiga::Machine& m, std::string at, std::string was)
        : EntriesSeam(m), at_(std::move(at)), was_(std::move(was)) {
        entries.lstat = [this](const std::string& p, struct stat& st) { return own.lstat(seen(p), st); };
        entries.readlink = [this](const std::string& p, std::string& to) { return own.readlink(seen(p), to); };
        entries.list = [this](const std::string& folder, int fd, const std::function<void(std::string_view)>& each) {
            const std::string s = seen(folder);
            // A descriptor dos opened by the path is on what lies there now: the folder seen is
            // listed by its own path.
            return s == folder ? own.list(folder, fd, each) : own.list(s, -1, each);
        };
    }

private:
    std::string seen(const std::string& p) const {
        if (p.compare(0, at_.size(), at_) != 0 || (p.size() > at_.size() && p[at_.size()] != '/')) return p;
        return was_ + p.substr(at_.size());
    }
    std::string at_, was_;
};

// The host's entries as a lookup saw them that met another program's swap of the folder at
// `at` halfway: that folder itself (its lstat and its listing) as it was, now at `was`, and what
// lies below it as it is now, in the folder put in its place.
class SwappedHalfway : public EntriesSeam {
public:
    SwappedHalfway(amiga::Machine& m, std::string at, std::string was)
        : EntriesSeam(m), at_(std::move(at)), was_(std::move(was)) {
        entries.lstat = [this](const std::string& p, struct stat& st) { return own.lstat(p == at_ ? was_ : p, st); };
        entries.list = [this](const std::string& folder, int fd, const std::function<void(std::string_view)>& each) {
            return folder == at_ ? own.list(was_, -1, each) : own.list(folder, fd, each);
        };
    }

private:
    std::string at_, was_;
};

// The game's names below a folder that another program swaps for another folder of the same
// layout once the call's lookups have seen it.
class DosSwapped : public Dos {
protected:
    struct Place {
        const char* what;
        // the folder swapped, below the save folder (empty: the save folder itself), and the
        // folders below it on the way to the game's entries
        std::string folder, inner;
        std::string names() const { return (folder.empty() ? "" : folder + "/") + inner; }
    };
    static constexpr const char* kCalls[] = {
        "Open 1005", "Open 1004", "Open 1006", "Open 1006 of a free name", "DeleteFile", "Rename from", "Rename into",
    };

    // Lays out the save folder and a folder of the same layout as `p.folder`, and puts that one
    // in its place; `at` and `was` receive where the folder lies and where the one the lookups
    // see lies since.
    void swap(const Place& p, std::string& at, std::string& was) {
        const fs::path other = fs::path(root.path()) / "other", seen = fs::path(root.path()) / "seen";
        fs::remove_all(save);
        fs::remove_all(other);
        fs::remove_all(seen);
        const fs::path folder = p.folder.empty() ? save : save / p.folder;
        put(save / "Top", "the game's top");
        put(folder / p.inner / "one", "the game's");
        put(other / p.inner / "one", "another's");
        if (p.folder.empty()) put(other / "Top", "another's top");
        at = fs::canonical(folder).string();
        was = (fs::canonical(root.path()) / "seen").string();
        fs::rename(folder, seen);
        fs::rename(other, folder);
    }

    // The call `call` on the names of `p` while its lookups see the folder as it was (or, with
    // `halfway`, that folder as it was and what lies below it as it is now): its result and
    // IoErr, and what it read.
    std::string answer(const std::string& call, const Place& p, const std::string& at, const std::string& was,
                       bool halfway = false) {
        std::optional<SeenBeforeTheSwap> before;
        std::optional<SwappedHalfway> met;
        if (halfway) met.emplace(m, at, was);
        else before.emplace(m, at, was);
        const std::string one = p.names() + "one";
        hle.io_err = 0;
        uint32_t d0 = 0;
        if (call == "Open 1005" || call == "Open 1004" || call == "Open 1006")
            d0 = open(one, call == "Open 1005" ? kOld : call == "Open 1004" ? kRdWr : kNew);
        else if (call == "Open 1006 of a free name") d0 = open(p.names() + "new", kNew);
        else if (call == "DeleteFile") d0 = delete_file(one);
        else if (call == "Rename from") d0 = rename(one, p.names() + "moved");
        else d0 = rename("Top", p.names() + "moved");
        std::string out = std::to_string(d0 != 0) + "/" + std::to_string(hle.io_err);
        if (d0 && call.rfind("Open", 0) == 0) {
            if (call == "Open 1005") out += ", read " + read(d0, 100);
            else write(d0, "GAME");
            close(d0);
        }
        return out;
    }

    // Each call on each place, run by `run` (given the call, the place and the two folders),
    // fails as for an entry that is gone and changes nothing.
    void every_call_fails(const std::vector<Place>& places,
                          const std::function<std::string(const std::string&, const Place&, const std::string&,
                                                          const std::string&)>& run) {
        const fs::path seen = fs::path(root.path()) / "seen";
        for (const Place& p : places) {
            for (const char* call : kCalls) {
                SCOPED_TRACE(std::string(p.what) + ": " + call);
                std::string at, was;
                swap(p, at, was);
                const auto files = tree(save), seen_files = tree(seen);
                const auto names = entries_of(save), seen_names = entries_of(seen);
                const std::string got = run(call, p, at, was);
                if (got == kNoFilter) GTEST_SKIP() << "this process may not filter its system calls (seccomp)";
                EXPECT_EQ(got, "0/" + std::to_string(os::kErrorObjectNotFound)) << "the call used the other folder";
                EXPECT_EQ(tree(save), files);
                EXPECT_EQ(entries_of(save), names);
                EXPECT_EQ(tree(seen), seen_files);
                EXPECT_EQ(entries_of(seen), seen_names);
            }
        }
    }
};

// A folder on the way to the game's entry, or the save folder itself, swapped after the lookup:
// the call fails, and neither folder is read, written or changed.
TEST_F(DosSwapped, ACallOnAFolderSwappedAfterItsLookupFails) {
    every_call_fails(
        {
            {"the one folder below the save folder", "Games", ""},
            {"the upper of two folders below the save folder", "A", "B/"},
            {"the lower of two folders below the save folder", "A/B", ""},
            {"the save folder itself", "", ""},
        },
        [&](const std::string& call, const Place& p, const std::string& at, const std::string& was) {
            return answer(call, p, at, was);
        });
}

// A lookup that met the swap of a folder above the last one on the way (it saw that folder as it
// was, and the folders below it in the one put in its place): the call fails all the same, though
// the last folder is the one the lookup saw.
TEST_F(DosSwapped, ACallWhoseLookupMetASwapHalfwayFails) {
    every_call_fails({{"the upper of two folders below the save folder", "A", "B/"},
                      {"three folders above the last", "A", "B/C/D/"}},
                     [&](const std::string& call, const Place& p, const std::string& at, const std::string& was) {
                         return answer(call, p, at, was, true);
                     });
}

// Where openat2 is refused (a kernel without it), the folders are opened one by one, and each is
// taken only as the one the lookup found.
TEST_F(DosSwapped, WithoutOpenat2ACallOnAFolderSwappedAfterItsLookupFails) {
    every_call_fails(
        {
            {"the upper of two folders below the save folder", "A", "B/"},
            {"the lower of two folders below the save folder", "A/B", ""},
        },
        [&](const std::string& call, const Place& p, const std::string& at, const std::string& was) {
            return without_openat2(ENOSYS, [&] { return answer(call, p, at, was); });
        });
}

// A Rename never replaces what another program puts on the new name just after dos found it
// free (here: just after dos looked up the file renamed): it fails as onto a name that is taken,
// and both files stay as they are; on a file system that has no RENAME_NOREPLACE too.
TEST_F(Dos, ARenameNeverReplacesANameTakenJustAfterItsLookup) {
    struct Row {
        const char* what;
        std::string from, to;
        // the host refuses RENAME_NOREPLACE as such a file system does (EINVAL)
        bool no_noreplace = false;
    } rows[] = {
        {"in one folder", "Config", "moved"},
        {"from a folder below into the save folder", "Saves/Config", "moved"},
        {"on a file system without RENAME_NOREPLACE", "Config", "moved", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(save);
        put(save / r.from, "the game's");
        const std::string from = (fs::canonical(save) / r.from).string();
        auto call = [&] {
            ChangeOnLookup change(m, from, [&] { put(save / r.to, "another program's"); });
            hle.io_err = 0;
            const uint32_t d0 = rename(r.from, r.to);
            return std::to_string(d0) + "/" + std::to_string(hle.io_err);
        };
        // In a child where renameat2 with RENAME_NOREPLACE fails as on such a file system.
        auto without_noreplace = [&] {
            return refusing(SYS_renameat2, 4, RENAME_NOREPLACE, RENAME_NOREPLACE, EINVAL, [&] {
                // The filter holds for the call dos makes.
                const bool refused =
                    ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, from.c_str(), RENAME_NOREPLACE) == -1 &&
                    errno == EINVAL;
                return refused ? call() : std::string("<renameat2 not refused>");
            });
        };
        const std::string got = r.no_noreplace ? without_noreplace() : call();
        if (got == kNoFilter) GTEST_SKIP() << "this process may not filter its system calls (seccomp)";
        EXPECT_EQ(got, "0/" + std::to_string(os::kErrorObjectExists));
        EXPECT_EQ(tree(save),
                  (std::map<std::string, std::string>{{r.from, "the game's"}, {r.to, "another program's"}}));
    }
}

// A Rename to another letter case of itself never replaces a file another program makes of
// that spelling just after the lookup: on a disk that tells the two apart, that is another file.
TEST_F(Dos, ARenameToAnotherLetterCaseNeverReplacesAFileOfThatSpelling) {
    put(save / "mine", "the game's");
    if (fs::exists(save / "MINE")) GTEST_SKIP() << "the temporary folder finds names ignoring letter case";
    ChangeOnLookup change(m, (fs::canonical(save) / "mine").string(), [&] { put(save / "MINE", "another program's"); });
    hle.io_err = 0;
    EXPECT_EQ(rename("mine", "MINE"), 0u);
    EXPECT_EQ(hle.io_err, os::kErrorObjectExists);
    EXPECT_EQ(tree(save), (std::map<std::string, std::string>{{"mine", "the game's"}, {"MINE", "another program's"}}));
}

}  // namespace
