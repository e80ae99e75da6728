#pragma once
// What a run adds to its save folder, counted so that a game cannot fill the host's disk. Each
// entry (file or folder) costs a block besides its bytes, so many small files count too. A
// file's use counts from what it took when the run first met it, and by the file itself rather
// than its name, so a file rewritten, moved or removed gives back what it took.
//
//   if (!budget.allows(path, new_size)) ...;   // refuse: the disk is full as far as the game goes
//   ... change the file ...
//   budget.settle(path);                       // what it takes now
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace amiga {

class SaveBudget {
public:
    // What an entry costs besides its bytes: a block of a usual file system.
    static constexpr int64_t kEntryBytes = 4096;
    // The file at a path: its device and inode, or none.
    using Id = std::pair<dev_t, ino_t>;

    explicit SaveBudget(int64_t limit) : limit_(limit) {}

    // What the run has added so far (less than 0 when it has freed more than it added).
    int64_t added() const { return added_; }
    // Whether the entry at `path` (links followed; absent: a new file) may become a file of
    // `size` bytes within the bound, with `folders` new folders made for it. Meets the entry, so
    // that a later settle counts from here.
    bool allows(const std::string& path, int64_t size, size_t folders = 0);
    // The same for the file open on descriptor `fd`, whatever its name is now.
    bool allows(int fd, int64_t size);
    // Meets the entry at `path` before the run changes it: the one it is, or none when absent.
    Id meet(const std::string& path);
    // Takes note of what the entry at `path`, or open on `fd`, takes now that the run has
    // changed it.
    void settle(const std::string& path);
    void settle(int fd);
    // Takes note that an entry met before is gone.
    void gone(const Id& id);

private:
    struct Use {
        int64_t first = 0;
        int64_t now = 0;
    };
    // What `stat` or `fstat` found (`found` false: nothing), met and asked about or settled.
    Id meet(bool found, const struct stat& st, int64_t& cost);
    bool allows(bool found, const struct stat& st, int64_t size, size_t folders);
    void settle(bool found, const struct stat& st);
    void set(const Id& id, int64_t cost);

    int64_t limit_;
    int64_t added_ = 0;
    std::map<Id, Use> uses_;
};

}  // namespace amiga
